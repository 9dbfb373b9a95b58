#include <gtest/gtest.h>

#include <cstdlib>

#include "testing/root_fixture.h"
#include "win32/root.h"

namespace {

TEST(SystemRoot, FollowsTheEnvironment) {
  {
    testing_support::ScopedRoot root;
    EXPECT_EQ(win32::SystemRoot(), root.path());
  }
  const char* saved = std::getenv("VELDRA_ROOT");
  std::string keep = saved ? saved : "";
  unsetenv("VELDRA_ROOT");
  const char* home = std::getenv("HOME");
  if (home && *home) {
    EXPECT_EQ(win32::SystemRoot(), std::filesystem::path(home) / ".veldra");
  }
  if (saved) setenv("VELDRA_ROOT", keep.c_str(), 1);
}

}  // namespace
