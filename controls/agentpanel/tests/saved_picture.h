// The pixels of a window's picture as the UI test driver saves it (a PNG read back).
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ui_driver/driver.h"
#include "win32/gdi_bitmap.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_image.h"
#include "win32/gdi_objects.h"
#include "win32/scoped_gdi.h"
#include "win32/window.h"
#include "win32/windowpos.h"

namespace agentpanel::testing {

// The pixels of a rectangle (screen coordinates) of the window's saved picture, row by row;
// empty when the picture cannot be saved or read.
inline std::vector<COLORREF> SavedPixels(const ui::Driver& driver, HWND window, const RECT& screen) {
  std::vector<COLORREF> out;
  const std::string shot = (std::filesystem::temp_directory_path() /
                            ("veldra-agentpanel-" + std::to_string(getpid()) + ".png"))
                               .string();
  if (!driver.SavePng(window, shot)) return out;
  const win32::ScopedGdiObject saved(LoadPictureFile(shot.c_str()));
  std::filesystem::remove(shot);
  if (!saved) return out;
  RECT frame{};
  GetWindowRect(window, &frame);
  const win32::ScopedDC mem(CreateCompatibleDC(nullptr));
  const win32::ScopedSelectObject with_saved(mem.get(), saved.get());
  for (LONG y = screen.top; y < screen.bottom; ++y)
    for (LONG x = screen.left; x < screen.right; ++x)
      out.push_back(GetPixel(mem.get(), x - frame.left, y - frame.top));
  return out;
}

}  // namespace agentpanel::testing
