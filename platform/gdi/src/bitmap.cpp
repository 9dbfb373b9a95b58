// Bitmaps and DIB sections: pixel storage, DIB row formats, DIB transfer and pixel access.
#include <algorithm>
#include <array>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "gdi_internal.h"
#include "win32/gdi_region.h"

namespace win32::gdi {

namespace {

// Keeps the pixels of every bitmap as 32-bit 0x00RRGGBB values, top row first, whatever its
// nominal depth, and converts them to and from packed DIB rows of 1 to 32 bits. A DIB section has
// a second copy of its picture in memory the program can write directly, so Load copies those bits
// into the pixels before they are read and Store quantizes drawn pixels and writes them back.
// Foreign headers are checked by DibRows::Open, on which BitmapFromDib, CreateDIBSection and
// SetDIBits rest. The handle functions in the second half look up a bitmap or device context, then
// work through these conversions.
constexpr long long kMaxPixels = 1LL << 28;  // refuses absurd sizes from outside headers

// Leaves out the reserved byte, so the result compares equal to a pixel masked with 0xFFFFFF.
uint32_t QuadRgb(const RGBQUAD& q) {
  return (uint32_t(q.rgbRed) << 16) | (uint32_t(q.rgbGreen) << 8) | q.rgbBlue;
}

// Searches the whole palette for the smallest squared RGB distance. The strict comparison gives
// ties to the lowest index, an exact match ends the search, and an empty palette yields 0. With
// black and white, 0x808080 is 3 * 128 * 128 = 49152 from black and 3 * 127 * 127 = 48387 from
// white, so the answer is 1.
int Nearest(const RGBQUAD* pal, int n, uint32_t rgb) {
  int r = int((rgb >> 16) & 0xFF), g = int((rgb >> 8) & 0xFF), b = int(rgb & 0xFF);
  int best = 0;
  long bestD = 1L << 30;
  for (int i = 0; i < n; ++i) {
    long dr = r - pal[i].rgbRed, dg = g - pal[i].rgbGreen, db = b - pal[i].rgbBlue;
    long d = dr * dr + dg * dg + db * db;
    if (d < bestD) {
      bestD = d;
      best = i;
      if (d == 0) break;
    }
  }
  return best;
}

// Counts the zero bits below the lowest set bit: 0x7E0 gives 5. The test of m itself ends the loop
// for a zero mask, which gives 0.
int MaskShift(DWORD m) {
  int s = 0;
  while (m && !(m & 1)) {
    m >>= 1;
    ++s;
  }
  return s;
}

// Scales a masked field to 0..255. With mask 0x7E0 the shift is 5 and the field's maximum 63, so a
// field value of 32 becomes 32 * 255 / 63 = 129 and 63 becomes 255. A zero mask returns early
// because the maximum is the divisor.
uint32_t FromMask(DWORD v, DWORD mask) {
  if (!mask) return 0;
  int s = MaskShift(mask);
  DWORD m = mask >> s;
  return uint32_t(((v & mask) >> s) * 255 / m);
}

// BI_BITFIELDS masks: inside a header long enough to hold them (52 bytes and more), else right after it.
void ReadMasks(const BITMAPINFO* bmi, DWORD masks[3]) {
  const DWORD size = bmi->bmiHeader.biSize;
  std::memcpy(masks, reinterpret_cast<const uint8_t*>(bmi) + (size >= 52 ? 40 : size), 3 * sizeof(DWORD));
}

}  // namespace

// Gives 2 entries for 1 bit, 16 for 4 bits and 256 for 8 bits; other depths get an empty table,
// which stands for no palette.
std::vector<RGBQUAD> DefaultColorTable(int bpp) {
  static const BYTE vga[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                  {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                                  {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                  {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
  std::vector<RGBQUAD> t;
  auto add = [&](BYTE r, BYTE g, BYTE b) { t.push_back(RGBQUAD{b, g, r, 0}); };
  if (bpp == 1) {
    add(0, 0, 0);
    add(255, 255, 255);
  } else if (bpp == 4 || bpp == 8) {
    for (auto& c : vga) add(c[0], c[1], c[2]);
    if (bpp == 8) {
      for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
          for (int b = 0; b < 6; ++b) add(BYTE(r * 51), BYTE(g * 51), BYTE(b * 51));
      // Greys fill what is left after 16 fixed colours and the 6 * 6 * 6 = 216 cube: 24 entries,
      // from 8 up to 8 + 23 * 10 = 238.
      for (int i = 0; t.size() < 256; ++i) add(BYTE(8 + i * 10), BYTE(8 + i * 10), BYTE(8 + i * 10));
    }
  }
  return t;
}

// Counts the entries that follow the header, not bytes. A 4-bit DIB with biClrUsed 5 has 5
// entries, with biClrUsed 0 the full 16.
int ColorTableSize(const BITMAPINFOHEADER& h) {
  if (h.biBitCount <= 8) {
    int max = 1 << h.biBitCount;
    return h.biClrUsed && int(h.biClrUsed) < max ? int(h.biClrUsed) : max;
  }
  return h.biCompression == BI_BITFIELDS ? 3 : 0;  // three DWORD masks
}

namespace {

// Pixels x0..x1-1 of a DIB row as 0x00RRGGBB, out[0] being pixel x0.
void DecodeRange(const uint8_t* row, int bpp, const RGBQUAD* pal, int npal, const DWORD* masks, int x0,
                 int x1, uint32_t* out) {
  // A table may be shorter than the depth allows, so an index past its end reads as black instead
  // of running off the palette.
  auto palColor = [&](int i) { return i < npal ? QuadRgb(pal[i]) : 0u; };
  // Moves the base back so the loops below can use the absolute pixel number for both the row and
  // the output.
  out -= x0;
  switch (bpp) {
    case 1: {
      const uint32_t c[2] = {palColor(0), palColor(1)};
      int x = x0;
      // Single pixels up to the next byte boundary. With x0 = 5 these are pixels 5, 6 and 7, from
      // bits 2, 1 and 0 of the first byte; whole bytes then start at pixel 8.
      for (; x < x1 && (x & 7); ++x) out[x] = c[(row[x >> 3] >> (7 - (x & 7))) & 1];
      for (; x + 8 <= x1; x += 8) {  // whole bytes
        const unsigned b = row[x >> 3];
#ifdef __SSE2__
        // Pixel k is bit 7 - k: a lane is c1 where its bit is set, else c0.
        const __m128i bits = _mm_set1_epi32(int(b)), v0 = _mm_set1_epi32(int(c[0])), v1 = _mm_set1_epi32(int(c[1]));
        // The comparison with zero gives all ones where the bit is clear, so the mask picks v0 and
        // its complement picks v1.
        const __m128i hi = _mm_cmpeq_epi32(_mm_and_si128(bits, _mm_setr_epi32(0x80, 0x40, 0x20, 0x10)), _mm_setzero_si128());
        const __m128i lo = _mm_cmpeq_epi32(_mm_and_si128(bits, _mm_setr_epi32(8, 4, 2, 1)), _mm_setzero_si128());
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                         _mm_or_si128(_mm_and_si128(hi, v0), _mm_andnot_si128(hi, v1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4),
                         _mm_or_si128(_mm_and_si128(lo, v0), _mm_andnot_si128(lo, v1)));
#else
        for (int k = 0; k < 8; ++k) out[x + k] = c[(b >> (7 - k)) & 1];
#endif
      }
      // The pixels left over when the range does not end on a byte boundary.
      for (; x < x1; ++x) out[x] = c[(row[x >> 3] >> (7 - (x & 7))) & 1];
      break;
    }
    case 4:
      // The even pixel is in the high nibble, the odd one in the low nibble.
      for (int x = x0; x < x1; ++x) out[x] = palColor((row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF);
      break;
    case 8:
      for (int x = x0; x < x1; ++x) out[x] = palColor(row[x]);
      break;
    case 16:
      for (int x = x0; x < x1; ++x) {
        DWORD v = DWORD(row[2 * x]) | (DWORD(row[2 * x + 1]) << 8);
        // Without masks the layout is 5-5-5, each field widened by 255 / 31, so 31 becomes 255 and
        // 16 becomes 131.
        if (masks)
          out[x] = (FromMask(v, masks[0]) << 16) | (FromMask(v, masks[1]) << 8) | FromMask(v, masks[2]);
        else
          out[x] = (((v >> 10) & 31) * 255 / 31 << 16) | (((v >> 5) & 31) * 255 / 31 << 8) |
                   ((v & 31) * 255 / 31);
      }
      break;
    case 24:
      for (int x = x0; x < x1; ++x)
        out[x] = (uint32_t(row[3 * x + 2]) << 16) | (uint32_t(row[3 * x + 1]) << 8) | row[3 * x];
      break;
    case 32:
      for (int x = x0; x < x1; ++x) {
        DWORD v = DWORD(row[4 * x]) | (DWORD(row[4 * x + 1]) << 8) | (DWORD(row[4 * x + 2]) << 16) |
                  (DWORD(row[4 * x + 3]) << 24);
        // The top byte is dropped without masks, because palette searches and comparisons expect
        // plain 0x00RRGGBB.
        out[x] = masks ? (FromMask(v, masks[0]) << 16) | (FromMask(v, masks[1]) << 8) |
                             FromMask(v, masks[2])
                       : (v & 0xFFFFFF);
      }
      break;
  }
}

// The nearest palette index of colours as a bitmap's pixels bring them: the colour of the pixel
// before, then a small direct-mapped table, then the search of the palette.
class NearestCache {
 public:
  // Keeps only a pointer to the palette and remembers answers, so the palette must outlive the
  // cache and stay unchanged meanwhile. Filling the keys with kNone marks all slots empty.
  NearestCache(const RGBQUAD* pal, int n) : pal_(pal), n_(n) { keys_.fill(kNone); }
  // Callers clear the top byte first; 0xFFFFFFFF would match the empty marker and return an index
  // that was never searched for.
  int operator()(uint32_t rgb) {
    if (rgb == lastKey_) return lastIndex_;
    // Multiplicative hashing: the product wraps at 32 bits and its top 6 bits choose one of the 64
    // slots.
    const size_t slot = (rgb * 0x9E3779B1u) >> (32 - kBits);
    // Two colours that share a slot simply replace each other, which costs a new search but never
    // gives a wrong index.
    if (keys_[slot] != rgb) {
      keys_[slot] = rgb;
      index_[slot] = Nearest(pal_, n_, rgb);
    }
    lastKey_ = rgb;
    return lastIndex_ = index_[slot];
  }

 private:
  static constexpr int kBits = 6;
  static constexpr uint32_t kNone = 0xFFFFFFFFu;  // never a 0x00RRGGBB colour
  const RGBQUAD* pal_;
  int n_;
  uint32_t lastKey_ = kNone;
  int lastIndex_ = 0;
  std::array<uint32_t, 1u << kBits> keys_;
  std::array<int, 1u << kBits> index_{};
};

// kReversedBits[v]: the eight bits of v in the opposite order.
constexpr std::array<uint8_t, 256> kReversedBits = [] {
  std::array<uint8_t, 256> t{};
  for (unsigned v = 0; v < 256; ++v) {
    unsigned r = 0;
    // Bit k moves to bit 7 - k, so 0x03 becomes 0xC0.
    for (int k = 0; k < 8; ++k) r |= ((v >> k) & 1u) << (7 - k);
    t[v] = uint8_t(r);
  }
  return t;
}();

// Whether the eight pixels at p all hold k0 or k1 (their top byte aside); if so their top bytes
// are cleared and bit k of *isK1 tells that pixel k holds k1.
inline bool TwoColourByte(uint32_t* p, uint32_t k0, uint32_t k1, unsigned* isK1) {
#ifdef __SSE2__
  const __m128i rgb = _mm_set1_epi32(0xFFFFFF), c0 = _mm_set1_epi32(int(k0)), c1 = _mm_set1_epi32(int(k1));
  const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), rgb);
  const __m128i b = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4)), rgb);
  const __m128i a1 = _mm_cmpeq_epi32(a, c1), b1 = _mm_cmpeq_epi32(b, c1);
  // Each comparison lane contributes its sign bit: the first four pixels give bits 0 to 3, the
  // second four bits 4 to 7. Only 0xFF means that all eight pixels are one of the two colours.
  const int known = _mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(_mm_cmpeq_epi32(a, c0), a1))) |
                    (_mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(_mm_cmpeq_epi32(b, c0), b1))) << 4);
  // Leaves before anything is stored, so the caller's pixel-by-pixel path still finds the original
  // values.
  if (known != 0xFF) return false;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4), b);
  *isK1 = unsigned(_mm_movemask_ps(_mm_castsi128_ps(a1)) | (_mm_movemask_ps(_mm_castsi128_ps(b1)) << 4));
  return true;
#else
  unsigned ones = 0;
  for (int k = 0; k < 8; ++k) {
    const uint32_t c = p[k] & 0xFFFFFF;
    if (c != k0 && c != k1) return false;
    ones |= unsigned(c == k1) << k;
  }
  // A separate pass after the check, so that a failed test leaves all eight pixels untouched.
  for (int k = 0; k < 8; ++k) p[k] &= 0xFFFFFF;
  *isK1 = ones;
  return true;
#endif
}

}  // namespace

void DecodeRow(const uint8_t* row, int bpp, const RGBQUAD* pal, int npal, const DWORD* masks,
               int width, uint32_t* out) {
  DecodeRange(row, bpp, pal, npal, masks, 0, width, out);
}

// Writes only the bytes that hold pixels, not the padding up to the row's stride. The palette is
// used just for 1, 4 and 8 bits and may be null for deeper formats; the input's top byte is
// ignored.
void EncodeRow(const uint32_t* in, int width, int bpp, const RGBQUAD* pal, int npal, uint8_t* row) {
  uint32_t lastRgb = 0xFFFFFFFFu;
  int lastIdx = 0;
  auto index = [&](uint32_t rgb) {
    // Runs of one colour are common in drawn rows, so the last answer spares most palette searches
    // there. The start value cannot equal a masked colour.
    if (rgb != lastRgb) {
      lastRgb = rgb;
      lastIdx = Nearest(pal, npal, rgb);
    }
    return lastIdx;
  };
  switch (bpp) {
    case 1:
      // Cleared first because the loop only sets bits; a pixel with index 0 writes nothing.
      std::memset(row, 0, size_t((width + 7) / 8));
      for (int x = 0; x < width; ++x)
        if (index(in[x] & 0xFFFFFF)) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
      break;
    case 4:
      // Both nibbles are combined with OR, so the bytes must start at zero.
      std::memset(row, 0, size_t((width + 1) / 2));
      for (int x = 0; x < width; ++x) row[x >> 1] |= uint8_t(index(in[x] & 0xFFFFFF) << ((x & 1) ? 0 : 4));
      break;
    case 8:
      for (int x = 0; x < width; ++x) row[x] = uint8_t(index(in[x] & 0xFFFFFF));
      break;
    case 16:
      for (int x = 0; x < width; ++x) {
        uint32_t c = in[x];
        // Keeps the top five bits of each channel: 0xFF8040 gives 31, 16 and 8, packed as 0x7E08.
        WORD v = WORD((((c >> 19) & 31) << 10) | (((c >> 11) & 31) << 5) | ((c >> 3) & 31));
        row[2 * x] = BYTE(v & 0xFF);
        row[2 * x + 1] = BYTE(v >> 8);
      }
      break;
    case 24:
      for (int x = 0; x < width; ++x) {
        row[3 * x] = BYTE(in[x] & 0xFF);
        row[3 * x + 1] = BYTE((in[x] >> 8) & 0xFF);
        row[3 * x + 2] = BYTE((in[x] >> 16) & 0xFF);
      }
      break;
    case 32:
      for (int x = 0; x < width; ++x) {
        row[4 * x] = BYTE(in[x] & 0xFF);
        row[4 * x + 1] = BYTE((in[x] >> 8) & 0xFF);
        row[4 * x + 2] = BYTE((in[x] >> 16) & 0xFF);
        row[4 * x + 3] = 0;
      }
      break;
  }
}

// Starts with black pixels. Up to 8 bits it also gets the default palette, which callers with a
// palette of their own replace afterwards.
Bitmap::Bitmap(int w, int h, int b, bool shareable)
    : GdiObject(OBJ_BITMAP), width(w), height(h), bpp(b), px(PixelAllocator<uint32_t>(shareable)) {
  px.assign(size_t(w) * size_t(h), 0);
  if (bpp <= 8) colors = DefaultColorTable(bpp);
}

Bitmap::~Bitmap() {
  // The surface points into px without owning it, so it has to go here, before the members are
  // destroyed.
  if (surface_) cairo_surface_destroy(surface_);
}

// Creates the cairo surface on first use directly over px, so cairo drawing lands in the same
// pixels that the rest of this code reads. The bitmap keeps ownership: callers must not destroy
// the surface, nor hold it across Resize.
cairo_surface_t* Bitmap::Surface() {
  if (!surface_)
    surface_ = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(px.data()),
                                                   CAIRO_FORMAT_RGB24, width, height, width * 4);
  return surface_;
}

// Keeps the overlapping top left part and gives the rest the fill colour: from 100x50 to 80x60, 50
// rows of 80 pixels are copied and 10 new rows are filled.
void Bitmap::Resize(int w, int h, uint32_t fill) {
  // The old allocator is passed on so that the new pixels are allocated in the same way, shareable
  // or not.
  Pixels next(static_cast<size_t>(w) * static_cast<size_t>(h), fill, px.get_allocator());
  for (int y = 0; y < std::min(h, height); ++y)
    std::copy_n(px.begin() + size_t(y) * width, std::min(w, width), next.begin() + size_t(y) * w);
  px = std::move(next);
  width = w;
  height = h;
  // The surface still refers to the old pixel memory and size; the next Surface call makes a new
  // one.
  if (surface_) cairo_surface_destroy(surface_);
  surface_ = nullptr;
}

int Bitmap::NearestIndex(uint32_t rgb) const { return Nearest(colors.data(), int(colors.size()), rgb); }

// Tells which colour the bitmap would really hold for rgb. Up to 8 bits the palette must not be
// empty.
uint32_t Bitmap::Quantize(uint32_t rgb) const {
  rgb &= 0xFFFFFF;
  if (bpp <= 8) return QuadRgb(colors[size_t(NearestIndex(rgb))]);
  if (bpp == 16) {
    // Reduces to five bits and widens with the same 255 / 31 that decoding uses, so a value
    // already quantized stays as it is: 0x808080 becomes 0x838383, and that gives 0x838383 again.
    uint32_t r = (rgb >> 19) & 31, g = (rgb >> 11) & 31, b = (rgb >> 3) & 31;
    return ((r * 255 / 31) << 16) | ((g * 255 / 31) << 8) | (b * 255 / 31);
  }
  return rgb;
}

// Maps a top-down y to the DIB's own row order. In a bottom-up section of height 10, y = 0 is the
// tenth row in memory.
uint8_t* Bitmap::DibRow(int y) const {
  return dibBits.get() + size_t(topDown ? y : height - 1 - y) * size_t(Stride());
}

// Refreshes the pixels in r0 from a DIB section's bits, which the program may have changed through
// its own pointer. Other bitmaps have no second copy and are left alone. The rectangle is clipped
// to the bitmap, so one wholly outside does nothing.
void Bitmap::Load(const RECT& r0) {
  if (!isDib) return;
  RECT r = Intersect(Normalized(r0), RECT{0, 0, width, height});
  if (IsEmpty(r)) return;
  for (LONG y = r.top; y < r.bottom; ++y)
    DecodeRange(DibRow(y), bpp, colors.data(), int(colors.size()), nullptr, r.left, r.right, &At(r.left, y));
  // The pixels changed behind cairo's back; it has to be told before it uses the surface again.
  if (surface_) cairo_surface_mark_dirty(surface_);
}

// The counterpart of Load, to be called after pixels were changed. It reduces them to colours the
// depth can hold and, for a DIB section, writes them to its bits. With inFormat the caller states
// that the pixels already have such colours.
void Bitmap::Store(const RECT& r0, bool inFormat) {
  RECT r = Intersect(Normalized(r0), RECT{0, 0, width, height});
  if (IsEmpty(r)) return;
  // Completes drawing that cairo still holds back, so that the loops below read finished pixels.
  if (surface_) cairo_surface_flush(surface_);
  const size_t n = size_t(r.right - r.left);
  // Pixels already in format and no second copy to update: nothing is left to do.
  if (inFormat && !isDib) return;
  if (bpp <= 8) {
    if (colors.empty()) return;
    // Each pixel becomes its nearest palette colour; a DIB section's bits get that index.
    NearestCache nearest(colors.data(), int(colors.size()));
    std::vector<uint32_t> rgbOf(colors.size());
    for (size_t i = 0; i < colors.size(); ++i) rgbOf[i] = QuadRgb(colors[i]);
    const unsigned mask = (1u << bpp) - 1;
    if (bpp == 1 && isDib) {
      // A byte of bits at a time; the bytes at the ends keep their bits outside r. Eight pixels
      // that all hold one of the two palette colours (nearly all of a drawn page) need no search.
      const uint32_t k0 = rgbOf[0], k1 = rgbOf.size() > 1 ? rgbOf[1] : rgbOf[0];
      // Looked up instead of taken as 0 and 1: when both entries are the same colour, the search
      // answers 0 for both, and this path must write the same index as the slow one.
      const unsigned i0 = unsigned(nearest(k0)), i1 = unsigned(nearest(k1));
      for (LONG y = r.top; y < r.bottom; ++y) {
        uint32_t* p = &At(0, y);
        uint8_t* dst = DibRow(y);
        // Walks the bytes that r touches. For pixels 5 to 17 these are bytes 0 to 2, covering
        // 5..7, 8..15 and 16..17; only the middle one is whole.
        for (LONG b = r.left >> 3; b <= (r.right - 1) >> 3; ++b) {
          const LONG x0 = std::max<LONG>(b * 8, r.left), x1 = std::min<LONG>(b * 8 + 8, r.right);
          if (x1 - x0 == 8) {
            unsigned isK1 = 0;  // bit k: pixel x0 + k holds k1
            if (TwoColourByte(p + x0, k0, k1, &isK1)) {
              // Each pixel keeps its colour (the nearest entry of a palette colour is itself).
              const unsigned first = kReversedBits[isK1];  // the DIB's first pixel is the high bit
              // Bits of k1 pixels come from first, bits of k0 pixels from its complement, each
              // only if that colour's index is 1. The final mask removes the high bits that the
              // complement sets.
              dst[b] = uint8_t(((i1 ? first : 0) | (i0 ? ~first : 0)) & 0xFF);
              continue;
            }
          }
          unsigned bits = 0, keep = 0xFF;
          for (LONG x = x0; x < x1; ++x) {
            const int idx = nearest(p[x] & 0xFFFFFF);
            p[x] = rgbOf[size_t(idx)];
            bits |= unsigned(idx) << (7 - (x & 7));
            // Collects the bits about to be replaced. For pixels 5 to 7 of a byte keep ends as
            // 0xF8, so the five pixels to their left survive.
            keep &= ~(1u << (7 - (x & 7)));
          }
          dst[b] = uint8_t((dst[b] & keep) | bits);
        }
      }
      return;
    }
    for (LONG y = r.top; y < r.bottom; ++y) {
      uint32_t* p = &At(r.left, y);
      // Without DIB bits only the pixels themselves are brought to palette colours.
      uint8_t* dst = isDib ? DibRow(y) : nullptr;
      for (size_t i = 0; i < n; ++i) {
        const int idx = nearest(p[i] & 0xFFFFFF);
        p[i] = rgbOf[size_t(idx)];
        if (!dst) continue;
        if (bpp == 8) {
          dst[size_t(r.left) + i] = uint8_t(idx);
        } else {
          // Finds the pixel inside its byte. At 4 bits, pixel 3 starts at bit 12: byte 1, shift 8
          // - 4 - 4 = 0, the low nibble. The other nibble is kept because it may lie outside r.
          const size_t bit = (size_t(r.left) + i) * size_t(bpp);
          const int shift = 8 - bpp - int(bit % 8);
          dst[bit / 8] = uint8_t((dst[bit / 8] & ~(mask << shift)) | (unsigned(idx) << shift));
        }
      }
    }
    return;
  }
  if (!inFormat && (bpp == 16 || bpp == 32))
    for (LONG y = r.top; y < r.bottom; ++y) {
      uint32_t* p = &At(r.left, y);
      // At 32 bits only the top byte, which carries no colour here, has to be cleared; at 16 bits
      // each channel is reduced.
      if (bpp == 32)
        for (size_t i = 0; i < n; ++i) p[i] &= 0xFFFFFF;
      else
        for (size_t i = 0; i < n; ++i) p[i] = Quantize(p[i]);
    }
  if (!isDib) return;
  // From 16 bits up a pixel fills whole bytes, so encoding can start right at the left edge
  // without merging with neighbours.
  const size_t bytes = size_t(bpp / 8);
  for (LONG y = r.top; y < r.bottom; ++y)
    EncodeRow(&At(r.left, y), int(n), bpp, nullptr, 0, DibRow(y) + size_t(r.left) * bytes);
}

// Checks a DIB header and gathers its size, palette or masks; null means a format or size that is
// not handled. The bits are not copied, so they must outlive the result. A bitsSize of 0 means the
// size is unknown and skips the length check; it never covers the colour table, for which the
// caller must vouch.
std::unique_ptr<DibRows> DibRows::Open(const BITMAPINFO* bmi, const void* bits, size_t bitsSize, UINT usage,
                                       DC* dc) {
  if (!bmi || bmi->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) return nullptr;
  const BITMAPINFOHEADER& h = bmi->bmiHeader;
  int bpp = h.biBitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return nullptr;
  if (h.biCompression != BI_RGB && !(h.biCompression == BI_BITFIELDS && (bpp == 16 || bpp == 32)))
    return nullptr;
  // Widened before the sign change, because the smallest 32-bit height has no positive counterpart
  // in 32 bits.
  long long w = h.biWidth, hh = h.biHeight < 0 ? -(long long)h.biHeight : h.biHeight;
  if (w <= 0 || hh <= 0 || w * hh > kMaxPixels) return nullptr;
  auto d = std::make_unique<DibRows>();
  d->width = int(w);
  d->height = int(hh);
  d->bpp = bpp;
  // Rows are padded to four bytes: 10 pixels of 24 bits are 240 bits, which take 8 DWORDs or 32
  // bytes.
  d->stride = ((int(w) * bpp + 31) / 32) * 4;
  d->topDown = h.biHeight < 0;
  d->bitfields = h.biCompression == BI_BITFIELDS;
  d->bits = static_cast<const uint8_t*>(bits);
  if (bits && bitsSize && bitsSize < size_t(d->stride) * size_t(hh)) return nullptr;
  const uint8_t* tableBytes = reinterpret_cast<const uint8_t*>(bmi) + h.biSize;
  int ncolors = ColorTableSize(h);
  if (bpp <= 8) {
    for (int i = 0; i < ncolors; ++i) {
      // Here the table holds 16-bit indexes into the device context's palette instead of colours.
      // Without a context, or with an index past the palette's end, the entry becomes black.
      if (usage == DIB_PAL_COLORS) {
        WORD idx;
        std::memcpy(&idx, tableBytes + 2 * i, 2);
        const auto& entries = dc ? dc->st.palette->entries : std::vector<PALETTEENTRY>{};
        PALETTEENTRY e = idx < entries.size() ? entries[idx] : PALETTEENTRY{0, 0, 0, 0};
        d->pal.push_back(RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0});
      } else {
        RGBQUAD q;
        std::memcpy(&q, tableBytes + 4 * i, 4);
        d->pal.push_back(q);
      }
    }
  } else if (d->bitfields) {
    ReadMasks(bmi, d->masks);
  }
  return d;
}

// Decodes row y counted from the top, whichever way the DIB is stored. Needs non-null bits, y
// below height and room for width pixels.
void DibRows::Decode(int y, uint32_t* out) const {
  const uint8_t* row = bits + size_t(topDown ? y : height - 1 - y) * size_t(stride);
  DecodeRow(row, bpp, pal.data(), int(pal.size()), bitfields ? masks : nullptr, width, out);
}

// Builds an ordinary bitmap from a DIB. With null bits it stays black but has the DIB's size,
// depth and palette, which is how CreateDIBSection and SetDIBits use it to read a header.
std::shared_ptr<Bitmap> BitmapFromDib(const BITMAPINFO* bmi, const void* bits, size_t bitsSize,
                                      UINT usage, DC* dc) {
  auto dib = DibRows::Open(bmi, bits, bitsSize, usage, dc);
  if (!dib) return nullptr;
  auto b = std::make_shared<Bitmap>(dib->width, dib->height, dib->bpp);
  // The DIB's table replaces the default one and may have fewer entries than the depth allows.
  if (dib->bpp <= 8) b->colors = dib->pal;
  if (bits)
    for (int y = 0; y < dib->height; ++y) dib->Decode(y, &b->px[size_t(y) * dib->width]);
  return b;
}

}  // namespace win32::gdi

using namespace win32::gdi;

static HBITMAP InsertBitmap(std::shared_ptr<Bitmap> b) { return Insert(std::move(b)); }

HBITMAP CreateBitmap(int w, int h, UINT planes, UINT bpp, const void* bits) {
  if (w < 0 || h < 0 || planes != 1 || (long long)w * h > kMaxPixels ||
      (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (w == 0 || h == 0) return DefaultBitmap()->handle;  // the stock 1x1 monochrome bitmap
  auto b = std::make_shared<Bitmap>(w, h, int(bpp));
  if (bpp == 1) b->px.assign(b->px.size(), 0);
  // Inserted before the bits are set, since SetBitmapBits finds the bitmap through its handle.
  HBITMAP hb = InsertBitmap(b);
  // Source rows are padded to 16 bits here, not 32 as in a DIB: 10 monochrome pixels take 2 bytes
  // per row.
  if (bits) SetBitmapBits(hb, DWORD(((w * bpp + 15) / 16) * 2 * h), bits);
  return hb;
}

HBITMAP CreateBitmapIndirect(const BITMAP* bm) {
  if (!bm) return nullptr;
  return CreateBitmap(bm->bmWidth, bm->bmHeight, bm->bmPlanes, bm->bmBitsPixel, bm->bmBits);
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
  auto dc = LookupDC(hdc);
  if (!dc) return nullptr;
  // A memory DC still holding its 1x1 default bitmap is monochrome, so is its compatible bitmap.
  int bpp = 32;
  if (dc->kind == DcKind::Memory && dc->bitmap) bpp = dc->bitmap->bpp == 1 ? 1 : 32;
  // An empty colour bitmap is answered with the stock bitmap, by way of CreateBitmap's zero-size
  // case.
  if (bpp == 32 && (cx <= 0 || cy <= 0)) return CreateBitmap(0, 0, 1, 1, nullptr);
  return CreateBitmap(cx, cy, 1, UINT(bpp), nullptr);
}

// Creates a bitmap with a second, program-visible copy of its picture. The memory behind *ppvBits
// belongs to the bitmap and ends with it. The section handle and offset are ignored.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* bmi, UINT usage, void** ppvBits, HANDLE, DWORD) {
  // Cleared first so that the caller gets a null pointer on every failure.
  if (ppvBits) *ppvBits = nullptr;
  auto dc = hdc ? LookupDC(hdc) : nullptr;
  auto b = BitmapFromDib(bmi, nullptr, 0, usage, dc.get());
  if (!b) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Must be set, like topDown and dibBits, before LoadAll, which does nothing for a bitmap that is
  // no DIB section.
  b->isDib = true;
  b->topDown = bmi->bmiHeader.biHeight < 0;
  if (b->bpp == 16) b->colors.clear();
  size_t size = size_t(b->Stride()) * size_t(b->height);
  b->dibBits.reset(new uint8_t[size]());
  // Zeroed bits are colour index 0 (or black): make the pixels agree.
  b->LoadAll();
  if (ppvBits) *ppvBits = b->dibBits.get();
  return InsertBitmap(b);
}

HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* bmih, DWORD init, const void* bits,
                       const BITMAPINFO* bmi, UINT usage) {
  if (!bmih) return nullptr;
  LONG h = bmih->biHeight < 0 ? -bmih->biHeight : bmih->biHeight;
  // A 1-bit header gives a monochrome bitmap, any other depth a 32-bit one; the pixels are
  // converted by SetDIBits.
  HBITMAP hb = bmih->biBitCount == 1 ? CreateBitmap(bmih->biWidth, h, 1, 1, nullptr)
                                      : CreateBitmap(bmih->biWidth, h, 1, 32, nullptr);
  if (hb && (init & CBM_INIT) && bits && bmi) SetDIBits(hdc, hb, 0, UINT(h), bits, bmi, usage);
  return hb;
}

LONG GetBitmapBits(HBITMAP hb, LONG cb, LPVOID out) {
  auto b = Lookup<Bitmap>(hb);
  if (!b) return 0;
  b->LoadAll();
  int wb = ((b->width * b->bpp + 15) / 16) * 2;
  LONG total = LONG(wb) * b->height;
  // A null buffer asks for the size needed.
  if (!out) return total;
  std::vector<uint8_t> row(static_cast<size_t>(((b->width * b->bpp + 31) / 32) * 4));
  LONG n = 0;
  // Copies only whole rows, top row first: with 2-byte rows and cb = 5, two rows are written and 4
  // is returned.
  for (int y = 0; y < b->height && n + wb <= cb; ++y, n += wb) {
    EncodeRow(&b->px[size_t(y) * b->width], b->width, b->bpp, b->colors.data(), int(b->colors.size()),
              row.data());
    std::memcpy(static_cast<uint8_t*>(out) + n, row.data(), size_t(wb));
  }
  return n;
}

LONG SetBitmapBits(HBITMAP hb, DWORD cb, const void* bits) {
  auto b = hb ? Lookup<Bitmap>(hb) : nullptr;
  if (!b || !bits) return 0;
  int wb = ((b->width * b->bpp + 15) / 16) * 2;
  LONG n = 0;
  // Source rows are padded to 16 bits only, so each is copied to a buffer of full DIB width before
  // decoding.
  std::vector<uint8_t> row(size_t(((b->width * b->bpp + 31) / 32) * 4) + 4);
  for (int y = 0; y < b->height && DWORD(n + wb) <= cb; ++y, n += wb) {
    std::memcpy(row.data(), static_cast<const uint8_t*>(bits) + n, size_t(wb));
    DecodeRow(row.data(), b->bpp, b->colors.data(), int(b->colors.size()), nullptr, b->width,
              &b->px[size_t(y) * b->width]);
  }
  // Brings the decoded pixels to the bitmap's own colours and, for a DIB section, into its bits.
  b->StoreAll();
  return n;
}

BOOL GetBitmapDimensionEx(HBITMAP hb, LPSIZE s) {
  auto b = Lookup<Bitmap>(hb);
  // No dimensions are stored with a bitmap, so a valid one is answered with 0 by 0.
  if (!b || !s) return FALSE;
  *s = SIZE{0, 0};
  return TRUE;
}

// Works in three ways: with biBitCount 0 it fills in the header only, with null bits it also gives
// the colour table or masks and returns the height, and otherwise it writes scan lines and returns
// how many.
int GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO bmi, UINT usage) {
  auto b = Lookup<Bitmap>(hbm);
  if (!b || !bmi || bmi->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  BITMAPINFOHEADER& h = bmi->bmiHeader;
  if (h.biBitCount == 0) {
    // Only the header is asked for.
    h.biWidth = b->width;
    h.biHeight = b->height;
    h.biPlanes = 1;
    h.biBitCount = WORD(b->bpp);
    h.biCompression = BI_RGB;
    h.biSizeImage = DWORD(b->Stride() * b->height);
    h.biClrUsed = 0;
    return 1;
  }
  int bpp = h.biBitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (h.biWidth != b->width) h.biWidth = b->width;
  LONG absH = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  // A zero height means the bitmap's own, bottom-up; otherwise the caller's height and its sign,
  // which sets the row order, are kept.
  if (absH == 0) absH = b->height;
  h.biHeight = h.biHeight < 0 ? -absH : absH;
  int stride = ((b->width * bpp + 31) / 32) * 4;
  h.biSizeImage = DWORD(stride * absH);
  h.biPlanes = 1;
  if (h.biCompression != BI_BITFIELDS) h.biCompression = BI_RGB;
  std::vector<RGBQUAD> pal;
  if (bpp <= 8) {
    pal = b->bpp == bpp ? b->colors : DefaultColorTable(bpp);
    // The table is always written in full, so at 8 bits the caller needs room for 256 entries, or
    // 1024 bytes, after the header.
    pal.resize(size_t(1) << bpp, RGBQUAD{0, 0, 0, 0});
    h.biClrUsed = 0;
    std::memcpy(bmi->bmiColors, pal.data(), pal.size() * sizeof(RGBQUAD));
  } else if (h.biCompression == BI_BITFIELDS) {
    // The masks describe what EncodeRow writes: 5-5-5 at 16 bits, plain RGB otherwise.
    DWORD masks[3] = {bpp == 16 ? 0x7C00u : 0xFF0000u, bpp == 16 ? 0x3E0u : 0xFF00u,
                      bpp == 16 ? 0x1Fu : 0xFFu};
    std::memcpy(bmi->bmiColors, masks, sizeof masks);
  }
  if (!bits) return int(absH);
  b->LoadAll();
  UINT done = 0;
  for (UINT i = 0; i < lines; ++i) {
    LONG scan = LONG(start + i);  // scan 0 is the bottom row of a bottom-up DIB
    if (scan >= absH || scan >= b->height) break;
    LONG y = h.biHeight < 0 ? scan : b->height - 1 - scan;
    // When the heights differ, rows count from the requested height: with biHeight 4 on a bitmap
    // of height 10, scan 0 is y = 3, so the top four rows are delivered.
    if (h.biHeight > 0 && absH != b->height) y = absH - 1 - scan;
    if (y < 0 || y >= b->height) break;
    // The buffer begins with scan line start, so rows are placed by i and not by scan.
    uint8_t* row = static_cast<uint8_t*>(bits) + size_t(i) * size_t(stride);
    // Gives the padding bytes a defined value, since EncodeRow leaves them alone.
    std::memset(row, 0, size_t(stride));
    EncodeRow(&b->px[size_t(y) * b->width], b->width, bpp, pal.data(), int(pal.size()), row);
    ++done;
  }
  return int(done);
}

int SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT lines, const void* bits, const BITMAPINFO* bmi, UINT usage) {
  auto b = Lookup<Bitmap>(hbm);
  auto dc = hdc ? LookupDC(hdc) : nullptr;
  if (!b || !bits || !bmi) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Only the header and colour table are read here; rows are decoded one at a time below.
  auto src = BitmapFromDib(bmi, nullptr, 0, usage, dc.get());
  if (!src) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const BITMAPINFOHEADER& h = bmi->bmiHeader;
  int stride = ((src->width * src->bpp + 31) / 32) * 4;
  LONG absH = src->height;
  DWORD masks[3] = {};
  if (h.biCompression == BI_BITFIELDS) ReadMasks(bmi, masks);
  // StoreAll below rewrites all DIB bits from the pixels, so anything the program wrote directly
  // must be picked up first or it would be lost in the rows not set here.
  b->LoadAll();
  // Holds a full source row, which may be wider than the target bitmap.
  std::vector<uint32_t> tmp(static_cast<size_t>(src->width));
  UINT done = 0;
  for (UINT i = 0; i < lines; ++i) {
    LONG scan = LONG(start + i);
    if (scan >= absH) break;
    // Counted from the source's height. Rows below the target's bottom edge are skipped but still
    // included in the returned count.
    LONG y = h.biHeight < 0 ? scan : absH - 1 - scan;
    const uint8_t* row = static_cast<const uint8_t*>(bits) + size_t(i) * size_t(stride);
    DecodeRow(row, src->bpp, src->colors.data(), int(src->colors.size()),
              h.biCompression == BI_BITFIELDS ? masks : nullptr, src->width, tmp.data());
    if (y < b->height)
      std::copy(tmp.begin(), tmp.begin() + std::min(src->width, b->width), b->px.begin() + size_t(y) * b->width);
    ++done;
  }
  b->StoreAll();
  return int(done);
}

UINT GetDIBColorTable(HDC hdc, UINT start, UINT n, RGBQUAD* out) {
  auto dc = LookupDC(hdc);
  if (!dc || !dc->bitmap || !dc->bitmap->isDib || dc->bitmap->bpp > 8 || !out) return 0;
  auto& c = dc->bitmap->colors;
  UINT k = 0;
  // Stops at the end of the table, so fewer than n entries may be returned.
  for (; k < n && start + k < c.size(); ++k) out[k] = c[start + k];
  return k;
}

UINT SetDIBColorTable(HDC hdc, UINT start, UINT n, const RGBQUAD* in) {
  auto dc = LookupDC(hdc);
  if (!dc || !dc->bitmap || !dc->bitmap->isDib || dc->bitmap->bpp > 8 || !in) return 0;
  auto& b = *dc->bitmap;
  UINT k = 0;
  // Replaces existing entries only; the table never grows.
  for (; k < n && start + k < b.colors.size(); ++k) b.colors[start + k] = in[k];
  b.LoadAll();  // the same indexes now show the new colours
  return k;
}

// Pixel access ------------------------------------------------------------------------------

static bool PixelPoint(DC& dc, int x, int y, POINT* out) {
  // Pixels can be reached only where the context draws on a bitmap and not on an output device.
  if (!dc.bitmap || dc.device) return false;
  POINT p = dc.ToDevice(POINT{x, y});
  // Adds the context's origin to get from device to bitmap coordinates, in which the visible
  // region is tested.
  p.x += dc.origin.x;
  p.y += dc.origin.y;
  if (!dc.Visible().Contains(p.x, p.y)) return false;
  *out = p;
  return true;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
  auto dc = LookupDC(hdc);
  POINT p;
  if (!dc) return CLR_INVALID;
  // Runs before the point is computed, because the hook receives the context itself and can change
  // what PixelPoint reads.
  if (dc->prepare) dc->prepare(*dc);
  if (!PixelPoint(*dc, x, y, &p)) return CLR_INVALID;
  // Refreshes just the one pixel rather than the whole DIB section.
  dc->bitmap->Load(RECT{p.x, p.y, p.x + 1, p.y + 1});
  return FromRgb(dc->bitmap->At(p.x, p.y));
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
  auto dc = LookupDC(hdc);
  POINT p;
  if (!dc) return CLR_INVALID;
  if (dc->prepare) dc->prepare(*dc);
  if (!PixelPoint(*dc, x, y, &p)) return CLR_INVALID;
  RECT r{p.x, p.y, p.x + 1, p.y + 1};
  PixelAccess access(*dc, r);
  // Stored as the nearest colour the bitmap can hold, and that colour is returned: grey 0x808080
  // on a black and white bitmap comes back as white.
  access.bmp.At(p.x, p.y) = access.bmp.Quantize(ToRgb(color));
  return FromRgb(access.bmp.At(p.x, p.y));
}

BOOL SetPixelV(HDC hdc, int x, int y, COLORREF color) { return SetPixel(hdc, x, y, color) != CLR_INVALID; }

// Palettes ----------------------------------------------------------------------------------

HPALETTE CreatePalette(const LOGPALETTE* lp) {
  // Empty palettes are refused, and 0x300 is the only version accepted.
  if (!lp || lp->palNumEntries == 0 || lp->palVersion != 0x300) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto p = std::make_shared<Palette>();
  p->entries.assign(lp->palPalEntry, lp->palPalEntry + lp->palNumEntries);
  return Insert(p);
}

HPALETTE SelectPalette(HDC hdc, HPALETTE hpal, BOOL) {
  auto dc = LookupDC(hdc);
  auto p = dc ? Lookup<Palette>(hpal) : nullptr;
  // An unknown context or palette changes nothing and returns null.
  if (!p) return nullptr;
  HPALETTE old = dc->st.palette->handle;
  // The old palette's count falls before the pointer is replaced, and the new one's rises after,
  // so selecting the palette already in place leaves its count unchanged.
  --dc->st.palette->selectedCount;
  dc->st.palette = p;
  ++p->selectedCount;
  return old;
}

// Every device here shows true colour: realising a palette maps nothing.
UINT RealizePalette(HDC hdc) { return LookupDC(hdc) ? 0 : UINT(-1); }

UINT GetPaletteEntries(HPALETTE h, UINT start, UINT n, LPPALETTEENTRY out) {
  auto p = Lookup<Palette>(h);
  if (!p) return 0;
  // A null buffer asks for the number of entries.
  if (!out) return UINT(p->entries.size());
  UINT k = 0;
  for (; k < n && start + k < p->entries.size(); ++k) out[k] = p->entries[start + k];
  return k;
}

UINT GetNearestPaletteIndex(HPALETTE h, COLORREF c) {
  auto p = Lookup<Palette>(h);
  if (!p) return CLR_INVALID;
  std::vector<RGBQUAD> q;
  // Palette entries store red first and RGBQUAD blue first, so they are converted to share the DIB
  // colour search. Equal distances therefore give the lowest index here too.
  for (auto& e : p->entries) q.push_back(RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0});
  return UINT(Nearest(q.data(), int(q.size()), ToRgb(c)));
}
