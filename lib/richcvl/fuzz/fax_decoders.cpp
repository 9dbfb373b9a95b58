// Decodes arbitrary bytes as G3 (one- and two-dimensional), G4 and PCX page data. The first
// four bytes choose the width, the coding and the rows per strip.
#include <cstddef>
#include <cstdint>

#include "richcvl/g3_codec.h"
#include "richcvl/pcx_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  static constexpr unsigned kCodings[] = {1, 2, 4, 8, 16, 32};
  const int width = 1 + ((data[0] | data[1] << 8) % 3456);
  const unsigned coding = kCodings[data[2] % 6];
  const unsigned options = (data[2] & 0x80) ? unsigned{CVL_DECODE_G3_2D} : 0u;
  const int height = (data[3] & 0x80) ? data[3] & 0x7F : 0;
  const int rowsPerStrip = (data[3] & 0x40) ? 1 + (data[3] & 0x0F) : 0;
  FaxPageBitmap page;
  cvl_DecodeFaxPage(data + 4, size - 4, coding, width, height, page, options, rowsPerStrip);
  cvl_DecodePcxPage(data + 4, size - 4, width, 1 + data[3] % 64, (width + 7) / 8 + (data[2] & 3), page);
  return 0;
}
