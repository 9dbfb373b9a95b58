// Whether the X screen shows a window's own picture over its rectangle: the window's PNG
// (SaveWindowPng) against a screenshot of the root window (ImageMagick's import), compared by
// Pillow. "same\n", or what differs.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "testing/python_tool.h"
#include "testing/run_command.h"
#include "win32/gdi_snapshot.h"
#include "win32/window.h"

namespace present_test {

inline std::string ScreenAgainstWindow(HWND window) {
  RECT wr{};
  GetWindowRect(window, &wr);
  const auto dir = std::filesystem::temp_directory_path() / ("veldra-present-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string own = (dir / "window.png").string(), screen = (dir / "screen.png").string();
  if (!SaveWindowPng(window, own.c_str())) return "the window's picture was not saved";
  if (testing_support::RunCommand("import -window root " + screen + " 2>&1").first != 0) return "import failed";
  const std::string verdict = testing_support::RunPython(
      "from PIL import Image, ImageChops\n"
      "own = Image.open('" + own + "').convert('RGB')\n"
      "screen = Image.open('" + screen + "').convert('RGB')\n"
      "part = screen.crop((" + std::to_string(wr.left) + ", " + std::to_string(wr.top) + ", " +
      std::to_string(wr.right) + ", " + std::to_string(wr.bottom) + "))\n"
      "print('same' if own.size == part.size and ImageChops.difference(own, part).getbbox() is None "
      "else 'differ %s %s %s' % (own.size, part.size, ImageChops.difference(own, part).getbbox()))\n");
  std::filesystem::remove_all(dir);
  return verdict;
}

}  // namespace present_test
