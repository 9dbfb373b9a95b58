// Fuzz target: .ico/.cur files and icon group directories from outside bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "icon_file.h"
#include "win32/gdi_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (bool icon : {true, false})
    if (HICON h = win32::gdi::IconFromFile(data, size, 16, 16, icon)) DestroyIcon(h);
  // The same bytes as a group directory, when they hold every entry they announce.
  if (size >= 6 && 6 + size_t(data[4] | (data[5] << 8)) * 14 <= size) {
    std::vector<BYTE> dir(data, data + size);
    for (BOOL icon : {TRUE, FALSE}) LookupIconIdFromDirectoryEx(dir.data(), icon, 16, 16, 0);
  }
  return 0;
}
