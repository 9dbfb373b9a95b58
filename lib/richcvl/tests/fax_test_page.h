// A deterministic fax page of "text" and graphics, shared by the fax tests and the fax coding
// benchmark, and the writing of test pages into a TIFF.
#pragma once

#include <algorithm>
#include <cstdint>

#include <string>
#include <vector>

#include "richcvl/fax_page.h"
#include "richcvl/g3_codec.h"
#include "richcvl/tiff_file.h"

namespace fax_test {

// A deterministic page of "text" (rows of small glyph blocks of varied shapes) and graphics
// (frames, diagonal lines, a filled disc, a bar across the full width).
inline FaxPageBitmap MakeTestPage(int width, int height, unsigned seed) {
  FaxPageBitmap p;
  p.Reset(width, height);
  auto black = [&](int x, int y) {
    if (x >= 0 && y >= 0 && x < width && y < height)
      p.Row(y)[x >> 3] &= static_cast<std::uint8_t>(~(0x80u >> (x & 7)));
  };
  std::uint32_t s = seed * 2654435761u + 1;
  auto rnd = [&]() { return (s = s * 1103515245u + 12345u) >> 8; };
  const int lineHeight = 28;
  for (int y0 = 60; y0 + lineHeight < height * 2 / 3; y0 += lineHeight) {
    for (int x0 = 80; x0 + 16 < width - 80;) {
      const unsigned r = rnd();
      if (r % 11 == 0) {
        x0 += 14;  // a blank between words
        continue;
      }
      const int w = 8 + static_cast<int>(r % 7), h = 12 + static_cast<int>((r >> 4) % 9);
      const unsigned shape = (r >> 8) % 4;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const bool ink = shape == 0 ? (x < 2 || y < 2 || y >= h - 2)
                           : shape == 1 ? ((x + y) % 5 < 2)
                           : shape == 2 ? (x == w / 2 || y == h / 2)
                                        : ((x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2) < w * w / 4);
          if (ink) black(x0 + x, y0 + lineHeight - h + y);
        }
      x0 += w + 3;
    }
  }
  const int gy = height * 2 / 3;
  for (int x = 40; x < width - 40; ++x)
    for (int t = 0; t < 3; ++t) black(x, gy + t), black(x, height - 40 + t);
  for (int y = gy; y < height - 40; ++y)
    for (int t = 0; t < 3; ++t) black(40 + t, y), black(width - 43 + t, y);
  for (int i = 0; i < height / 3 - 60; ++i) black(60 + i * 2, gy + 10 + i), black(61 + i * 2, gy + 10 + i);
  const int cx = width * 3 / 4, cy = gy + (height - gy) / 2, rad = std::min(width, height) / 10;
  for (int y = -rad; y <= rad; ++y)
    for (int x = -rad; x <= rad; ++x)
      if (x * x + y * y <= rad * rad) black(cx + x, cy + y);
  for (int y = 0; y < 20 && y < height; ++y)
    for (int x = 0; x < width; ++x) black(x, y);
  return p;
}

// Writes pages into a multi-page TIFF with our writer, coded in the coding (bitmaps as they are);
// the first failing status, else 0.
inline int WriteFaxTiff(const std::string& path, const std::vector<FaxPageBitmap>& pages, unsigned coding) {
  FaxTiffWriter w;
  int rc = w.Open(path);
  for (std::size_t i = 0; rc == 0 && i < pages.size(); ++i) {
    const FaxPageBitmap& p = pages[i];
    FaxCodedPage c;
    c.coding = static_cast<std::uint16_t>(coding);
    c.width = p.width;
    c.height = p.height;
    c.resolution = 200;
    if (cvl_IsBitmapCoding(coding))
      c.data = p.bits;
    else
      rc = cvl_EncodeFaxPage(p, coding, c.data);
    if (rc == 0) rc = w.AppendPage(c);
  }
  const int closed = w.Close();
  return rc ? rc : closed;
}

}  // namespace fax_test
