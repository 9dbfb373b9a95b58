// PCX row coding.
#include "richcvl/pcx_codec.h"

#include <algorithm>
#include <cstring>

#include "cheapcvl/cvl_status.h"

// A count byte is 0xC0 plus a run length of up to 63. A single byte from 0xC0 upwards would be
// read as a count, so it gets a count of 1. The row 05 05 05 C1 07 becomes C3 05 C1 C1 07.
void cvl_PcxEncodeRow(const std::uint8_t* row, int rowBytes, int bytesPerLine,
                      std::vector<std::uint8_t>& out) {
  for (int i = 0; i < rowBytes;) {
    const std::uint8_t b = row[i];
    int n = 1;
    while (i + n < rowBytes && n < 63 && row[i + n] == b) ++n;
    if (n >= 2) {
      out.push_back(static_cast<std::uint8_t>(0xC0 + n));
      out.push_back(b);
    } else if (b >= 0xC0) {
      out.push_back(0xC1);
      out.push_back(b);
    } else {
      out.push_back(b);
    }
    i += n;
  }
  // Fills the line up to bytesPerLine with 0xFF bytes. A gap of 70 gives two runs, 63 and 7, coded
  // FF FF C7 FF.
  for (int rest = bytesPerLine - rowBytes; rest > 0; rest -= 63) {
    out.push_back(static_cast<std::uint8_t>(0xC0 + std::min(rest, 63)));
    out.push_back(0xFF);
  }
}

// Moves p past the bytes used, so the next call goes on with the next row. A count of 0 uses up
// two bytes and yields no pixels.
int cvl_PcxDecodeRow(const std::uint8_t*& p, const std::uint8_t* end, std::uint8_t* row,
                     int bytesPerLine) {
  int x = 0;
  while (x < bytesPerLine) {
    if (p >= end) return CVL_ERR_INPUT_ENDED;
    std::uint8_t b = *p++;
    int n = 1;
    if (b >= 0xC0) {
      n = b & 0x3F;
      if (p >= end) return CVL_ERR_INPUT_ENDED;
      b = *p++;
    }
    // A run never crosses the row's end.
    n = std::min(n, bytesPerLine - x);
    std::memset(row + x, b, static_cast<std::size_t>(n));
    x += n;
  }
  return CVL_OK;
}

void cvl_EncodePcxPage(const FaxPageBitmap& page, std::vector<std::uint8_t>& out) {
  out.clear();
  const int bpl = (page.width + 7) / 8;
  for (int y = 0; y < page.height; ++y) cvl_PcxEncodeRow(page.Row(y), bpl, bpl, out);
}

int cvl_DecodePcxPage(const std::uint8_t* data, std::size_t length, int width, int height,
                      int bytesPerLine, FaxPageBitmap& page) {
  if (width <= 0 || height <= 0 || width > CVL_FAX_MAX_WIDTH || height > CVL_FAX_MAX_HEIGHT ||
      bytesPerLine < (width + 7) / 8 || bytesPerLine > CVL_FAX_MAX_WIDTH)
    return CVL_ERR_READ;
  page.Reset(width, height);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(bytesPerLine));
  const std::uint8_t* p = data;
  const std::uint8_t* end = data + length;
  // bytesPerLine may be larger than the width needs. The full line is decoded into row, and only
  // the bytes that belong to the page are copied.
  const std::size_t keep = static_cast<std::size_t>(width + 7) / 8;
  for (int y = 0; y < height; ++y) {
    const int rc = cvl_PcxDecodeRow(p, end, row.data(), bytesPerLine);
    if (rc != CVL_OK) return rc;
    std::memcpy(page.Row(y), row.data(), keep);
  }
  return CVL_OK;
}
