// The packed-DIB reader of bitmap resources on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "bitmap_resource.h"
#include "win32/gdi_objects.h"
#include "win32/scoped_gdi.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const win32::ScopedGdiObject bmp(win32::comctl::BitmapFromPackedDib(data, size));
  return 0;
}
