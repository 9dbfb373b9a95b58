// The packed-DIB reader of bitmap resources on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "bitmap_resource.h"
#include "win32/gdi_objects.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (HBITMAP bmp = win32::comctl::BitmapFromPackedDib(data, size)) DeleteObject(bmp);
  return 0;
}
