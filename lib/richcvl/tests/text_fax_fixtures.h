// Synthetic data files for the text-to-fax renderer: bitmap fonts whose glyphs follow a formula
// (so a test can compute every ink pixel of a page), the telex strip, the presence-only files,
// and old-format fax logos with place-holders, text areas and a G3-coded background.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "richcvl/fax_convert.h"
#include "richcvl/fax_page.h"
#include "richcvl/g3_codec.h"
#include "fax_test_util.h"
#include "win32/byte_order.h"

namespace text_fax_test {

// Pages of a fax file as our readers decode them (up to the first that fails).
inline std::vector<FaxPageBitmap> DecodePages(const std::string& path, std::uint32_t mask) {
  std::vector<FaxPageBitmap> pages;
  FaxFileReader r;
  if (r.Open(path, mask) != 0) return pages;
  for (int n = 0; n < r.PageCount(); ++n) {
    FaxCodedPage c;
    FaxPageBitmap p;
    if (r.ReadPage(n, c) != 0 || cvl_DecodeCodedPage(c, p) != 0) break;
    pages.push_back(std::move(p));
  }
  return pages;
}

// Ink of glyph c of the font `id` at (x, y) of its cell: none for blanks and control codes.
inline bool GlyphInk(int id, int c, int x, int y) {
  if (c <= 32 || c == 127) return false;
  if (y == 0) return x < 8 && ((c >> (7 - x)) & 1);  // the top row spells the code
  return (x * 5 + y * 3 + c * 7 + id) % 4 == 0 || (c & 1 ? x == 1 : y == 2);
}

// Writes a ".fnt" file: width at 86, height at 88, 256 glyph records of (B + 1) x H bytes from
// 1690, ink as set bits. Bits beyond the width and the unused last strip carry junk ink, which
// the renderer must not draw.
inline void WriteFont(const std::string& path, int width, int height, int id) {
  const int strips = (width + 7) / 8;
  std::vector<std::uint8_t> f(1690 + 256 * static_cast<std::size_t>(strips + 1) * height, 0);
  win32::PutLe16(f.data() + 86, static_cast<std::uint16_t>(width));
  win32::PutLe16(f.data() + 88, static_cast<std::uint16_t>(height));
  for (int g = 0; g < 256; ++g) {
    std::uint8_t* rec = f.data() + 1690 + static_cast<std::size_t>(g) * (strips + 1) * height;
    for (int s = 0; s <= strips; ++s)
      for (int r = 0; r < height; ++r) {
        std::uint8_t b = 0;
        for (int bit = 0; bit < 8; ++bit) {
          const int x = s * 8 + bit;
          const bool ink = x < width ? GlyphInk(id, g, x, r) : ((x + r) & 1) != 0;
          if (ink) b |= static_cast<std::uint8_t>(0x80 >> bit);
        }
        rec[s * height + r] = b;
      }
  }
  fax_test::WriteFile(path, std::string(f.begin(), f.end()));
}

// Glyph height of each body font width.
inline int FontHeight(int width) {
  switch (width) {
    case 16: return 30;
    case 18: return 34;
    case 20: return 38;
    case 24: return 44;
    case 27: return 50;
    case 30: return 56;
    case 32: return 60;
    default: return 90;
  }
}

// Font ids: the cut's place in this list, so that a page drawn with a wrong cut differs.
inline int FontId(const std::string& cut) {
  static const char* cuts[] = {"16", "16f", "16a", "16fa", "18", "18f", "18a", "18fa", "20",
                               "20f", "20a", "20fa", "24a", "24fa", "27a", "27fa", "30a", "30fa",
                               "32a", "32fa", "48a", "48fa", "tlx16", "tlx18", "tlx20"};
  for (int n = 0; n < 25; ++n)
    if (cut == cuts[n]) return n + 1;
  return 0;
}

// Telex strip row r (8 bytes, set bit white).
inline std::uint8_t StripByte(int row, int k) { return static_cast<std::uint8_t>(row * 7 + k * 31); }

// Writes the 29 data files into dir (which must exist).
inline void WriteDataFiles(const std::string& dir, const std::string& family = "kvlu") {
  for (int w : {16, 18, 20})
    for (const char* s : {"", "f", "a", "fa"}) {
      const std::string cut = std::to_string(w) + s;
      WriteFont(dir + "/" + family + cut + ".fnt", w, FontHeight(w), FontId(cut));
    }
  for (int w : {24, 27, 30, 32, 48})
    for (const char* s : {"a", "fa"}) {
      const std::string cut = std::to_string(w) + s;
      WriteFont(dir + "/" + family + cut + ".fnt", w, FontHeight(w), FontId(cut));
    }
  for (int w : {16, 18, 20})
    WriteFont(dir + "/kvtlx" + std::to_string(w) + ".fnt", w, FontHeight(w),
              FontId("tlx" + std::to_string(w)));
  std::string bmp(62, '\0');
  for (int r = 0; r < 624; ++r)
    for (int k = 0; k < 8; ++k) bmp.push_back(static_cast<char>(StripByte(r, k)));
  fax_test::WriteFile(dir + "/kvtelex.bmp", bmp);
  for (const char* name : {"kvttx.fnt", "ph_germ.inf", "ph_germ.dat"})
    fax_test::WriteFile(dir + "/" + name, "x");
}

// Draws one glyph the slow way, pixel by pixel, into an expected page (clear bit = black).
inline void ExpectGlyph(FaxPageBitmap& page, int id, int width, int height, int c, int x0, int y0) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (GlyphInk(id, c, x, y) && x0 + x < page.width && y0 + y < page.height)
        page.Row(y0 + y)[(x0 + x) >> 3] &= static_cast<std::uint8_t>(~(0x80u >> ((x0 + x) & 7)));
}

// Draws text lines of one font at (x0, y0 + k * height).
inline void ExpectLines(FaxPageBitmap& page, const std::string& cut, int width, int x0, int y0,
                        const std::vector<std::string>& lines) {
  const int h = FontHeight(width);
  for (std::size_t k = 0; k < lines.size(); ++k)
    for (std::size_t n = 0; n < lines[k].size(); ++n)
      ExpectGlyph(page, FontId(cut), width, h, static_cast<std::uint8_t>(lines[k][n]),
                  x0 + static_cast<int>(n) * width, y0 + static_cast<int>(k) * h);
}

// Reads back the characters of a line of cells by matching each cell against every glyph
// (blank when nothing matches), trailing blanks dropped.
inline std::string ReadCells(const FaxPageBitmap& page, const std::string& cut, int width, int x0,
                             int y0, int cells) {
  const int h = FontHeight(width), id = FontId(cut);
  std::string out;
  for (int n = 0; n < cells && x0 + (n + 1) * width <= page.width; ++n) {
    char found = ' ';
    for (int c = 33; c < 127 && found == ' '; ++c) {
      bool same = true;
      for (int y = 0; y < h && same; ++y)
        for (int x = 0; x < width && same; ++x) {
          const int px = x0 + n * width + x;
          const bool black = !(page.Row(y0 + y)[px >> 3] & (0x80u >> (px & 7)));
          same = black == GlyphInk(id, c, x, y);
        }
      if (same) found = static_cast<char>(c);
    }
    out.push_back(found);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// A one-bit BMP whose pixel (x, y) (y from the top) is black when black(x, y); rows bottom-up
// unless topDown; with whiteFirst the palette's first entry is white.
template <class Black>
std::string MakeBmp(int width, int height, Black black, bool whiteFirst, bool topDown, int bpp = 1) {
  const int stride = (width * bpp + 31) / 32 * 4;
  std::string f(62, '\0');
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) f[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
  };
  f[0] = 'B';
  f[1] = 'M';
  put32(2, static_cast<std::uint32_t>(62 + stride * height));
  put32(10, 62);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(width));
  put32(22, static_cast<std::uint32_t>(topDown ? -height : height));
  f[26] = 1;
  f[28] = static_cast<char>(bpp);
  const char white[4] = {'\xff', '\xff', '\xff', 0}, dark[4] = {0, 0, 0, 0};
  std::memcpy(&f[54], whiteFirst ? white : dark, 4);
  std::memcpy(&f[58], whiteFirst ? dark : white, 4);
  for (int r = 0; r < height; ++r) {
    const int y = topDown ? r : height - 1 - r;
    std::string row(static_cast<std::size_t>(stride), '\0');
    for (int x = 0; x < width; ++x)
      if (black(x, y) == whiteFirst) row[x >> 3] = static_cast<char>(row[x >> 3] | (0x80 >> (x & 7)));
    f += row;
  }
  return f;
}

// One place-holder record of an old logo.
struct LogoField {
  std::string name;
  int size = 18, perLine = 20, lines = 1, x = 0, y = 0;
  bool bold = false;
  int kind = 0;
};

// An old-format logo: version 2 (text rows top..bottom) or 3 (areas x1, y1, x2, y2, cell width),
// a background of width x height whose pixel (x, y) is black when background(x, y).
struct LogoArea {
  int x1, y1, x2, y2, cell;
  bool bold = false;
};
template <class Background>
std::string MakeLogo(int version, const std::vector<LogoField>& fields,
                     const std::vector<LogoArea>& areas, int textTop, int textBottom, int width,
                     int height, Background background) {
  std::string f(20, '\0');
  auto put16 = [](std::string& s, std::size_t at, int v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
  };
  auto put32 = [&](std::string& s, std::size_t at, std::uint32_t v) {
    put16(s, at, static_cast<int>(v & 0xFFFF));
    put16(s, at + 2, static_cast<int>(v >> 16));
  };
  put32(f, 4, static_cast<std::uint32_t>(version));
  put16(f, 8, textTop);
  put16(f, 10, textBottom);
  put32(f, 16, static_cast<std::uint32_t>(fields.size()));
  for (const auto& fl : fields) {
    std::string r(56, '\0');
    std::memcpy(r.data(), fl.name.data(), std::min<std::size_t>(fl.name.size(), 21));
    put16(r, 22, 1);
    put16(r, 24, fl.size);
    put16(r, 28, fl.perLine);
    put16(r, 30, fl.lines);
    put16(r, 32, fl.x);
    put16(r, 34, fl.y);
    r[36] = fl.bold ? 1 : 0;
    put16(r, 44, fl.kind);
    f += r;
  }
  const std::size_t header = f.size();
  f += std::string(28, '\0');
  const int stride = (width + 15) / 16 * 2;
  put16(f, header + 2, width);
  put16(f, header + 4, height);
  put16(f, header + 6, stride);
  put16(f, header + 8, 1);
  put16(f, header + 10, 1);
  // G3 blocks of 100 rows.
  std::vector<std::string> blocks;
  for (int top = 0; top < height; top += 100) {
    FaxPageBitmap b;
    b.Reset(width, std::min(100, height - top));
    for (int y = 0; y < b.height; ++y)
      for (int x = 0; x < width; ++x)
        if (background(x, top + y)) b.Row(y)[x >> 3] &= static_cast<std::uint8_t>(~(0x80u >> (x & 7)));
    std::vector<std::uint8_t> coded;
    cvl_EncodeFaxPage(b, CVL_COD_G3_FINE, coded);
    blocks.emplace_back(coded.begin(), coded.end());
  }
  const std::size_t table = f.size();
  put32(f, header + 12, static_cast<std::uint32_t>(table));
  f += std::string(4 * (blocks.size() + 1), '\0');
  for (std::size_t b = 0; b <= blocks.size(); ++b) {
    put32(f, table + 4 * b, static_cast<std::uint32_t>(f.size()));
    if (b < blocks.size()) f += blocks[b];
  }
  if (version == 3) {
    put32(f, 12, static_cast<std::uint32_t>(f.size()));
    std::string t(2, '\0');
    put16(t, 0, static_cast<int>(areas.size()));
    for (const auto& a : areas) {
      std::string r(84, '\0');
      put16(r, 0, 11);
      put16(r, 2, a.x1);
      put16(r, 4, a.y1);
      put16(r, 6, a.x2);
      put16(r, 8, a.y2);
      put16(r, 22 + 2, a.cell);
      put16(r, 22 + 8, a.bold ? 700 : 0);
      t += r;
    }
    f += t;
  }
  return f;
}

}  // namespace text_fax_test
