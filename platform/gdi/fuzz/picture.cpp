// Fuzz target: picture files and icon resources from outside bytes.
#include <cstddef>
#include <cstdint>

#include "win32/gdi_image.h"
#include "win32/gdi_objects.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (HBITMAP b = LoadPictureFromMemory(data, size)) DeleteObject(b);
  if (HICON i = CreateIconFromResourceEx(data, DWORD(size), TRUE, 0x30000, 0, 0, 0)) DestroyIcon(i);
  if (HICON c = CreateIconFromResourceEx(data, DWORD(size), FALSE, 0x30000, 0, 0, 0)) DestroyIcon(c);
  return 0;
}
