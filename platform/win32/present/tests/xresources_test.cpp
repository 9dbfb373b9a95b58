#include <gtest/gtest.h>

#include <string>

#include "xresources.h"

namespace {

// Xft.dpi among other resources, as xrdb writes them; a value that is no DPI leaves the default.
TEST(XResources, DpiIsXftDpiWhenItIsOne) {
  struct Case {
    std::string resources;
    int dpi;
  };
  const Case cases[] = {
      {"", 96},
      {"Xcursor.size:\t24\nXft.dpi:\t144\nXft.antialias:\t1\n", 144},
      {"Xft.dpi: 120.6", 121},                  // no final new line; a fraction rounds
      {"Xft.dpi:\t96\nXft.dpi:\t192\n", 192},   // the last one counts
      {"Xft.dpi:\tlarge\n", 96},
      {"Xft.dpi:\t0\n", 96},
      {"Xft.dpi:\t100000\n", 96},
      {"Xft.dpi:\tnan\n", 96},
      {"*Xft.dpi:\t144\nXft.dpis:\t144\n", 96},  // other names
  };
  for (const Case& c : cases) EXPECT_EQ(win32::present::DpiFromResources(c.resources, 96), c.dpi) << c.resources;
}

}  // namespace
