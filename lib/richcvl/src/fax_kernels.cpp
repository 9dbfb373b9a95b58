// Bitmap kernels: a byte or a 64-bit word at a time, with 8x8 bit-block transposition for the
// one-bit quarter turns.
#include "richcvl/fax_kernels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "cheapcvl/file_names.h"
#include "win32/byte_order.h"

namespace {

// Turns, flips and shrinks fax pages held as packed pixel rows, leftmost pixel in the highest bits
// of a byte. A rotation becomes a whole-buffer byte reversal for 180 degrees, 8x8 block
// transposition for one-bit quarter turns, or a pixel loop for grey pages. Shrinking first derives
// a plan (depth, size, stride, grey range), then counts set source bits per output pixel, through
// table-driven shortcuts for exact halves and quarters or a general loop otherwise. Run lists can
// be rescaled without touching pixels. The lookup tables are function statics, filled on first use
// and then only read.
const std::array<std::uint8_t, 256>& KernelReverseTable() {
  static const std::array<std::uint8_t, 256> table = [] {
    std::array<std::uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = cvl_ReverseBits(static_cast<std::uint8_t>(i));
    return t;
  }();
  return table;
}

// Transposes an 8x8 bit block held as 8 bytes (byte r = row r, MSB = column 0) in a 64-bit word.
inline std::uint64_t KernelTranspose8(std::uint64_t x) {
  std::uint64_t t;
  // A shift of 7 is one byte up less one bit, so bit 1 of byte 0 trades places with bit 0 of byte
  // 1, and the mask picks one bit of each such pair. The next two steps do the same for 2x2 and
  // 4x4 groups with shifts 14 and 28. Together they move bit k of byte r to bit r of byte k.
  t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x = x ^ t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x = x ^ t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  x = x ^ t ^ (t << 28);
  return x;
}

// Halves go upward for both signs: 2.5 gives 3 and -2.5 gives -2.
inline int KernelRoundHalfUp(double v) { return static_cast<int>(std::floor(v + 0.5)); }

inline unsigned KernelGetPixel(const std::uint8_t* row, int x, int bpp) {
  if (bpp == 8) return row[x];
  // Any depth other than 8 is read as 4 bits, with the even column in the high nibble: pixel 5 is
  // the low nibble of byte 2.
  const std::uint8_t b = row[x >> 1];
  return (x & 1) ? (b & 0x0F) : (b >> 4);
}
inline void KernelSetPixel(std::uint8_t* row, int x, int bpp, unsigned v) {
  if (bpp == 8) {
    row[x] = static_cast<std::uint8_t>(v);
    return;
  }
  std::uint8_t& b = row[x >> 1];
  // Two pixels share the byte, so the other nibble is read back and kept.
  b = (x & 1) ? static_cast<std::uint8_t>((b & 0xF0) | (v & 0x0F))
              : static_cast<std::uint8_t>((b & 0x0F) | (v << 4));
}

// Clockwise quarter turn: source pixel (x, y) goes to target row x, column h8 - 1 - y, where h8 is
// the height rounded up to 8. With height 10, h8 is 16 and source row 0 fills column 15. Rows past
// the height are read as zero bits, and the target needs `width` rows.
void KernelRotate1Bit90(const std::uint8_t* src, std::uint8_t* dst, int width, int height,
                        bool align16) {
  const std::size_t ss = cvl_BitmapStride(width, 1, align16);
  const std::size_t ts = cvl_BitmapStride(height, 1, align16);
  const int h8 = (height + 7) & ~7;
  const int srcBytes = (width + 7) / 8;
  for (int y0 = 0; y0 < h8; y0 += 8) {
    // Source rows y0..y0+7 land in target byte column (h8 - 8 - y0) / 8, reversed in order.
    const std::size_t tcol = static_cast<std::size_t>(h8 - 8 - y0) / 8;
    for (int xb = 0; xb < srcBytes; ++xb) {
      std::uint64_t block = 0;
      for (int r = 0; r < 8; ++r) {
        const int y = y0 + r;
        const std::uint8_t v = y < height ? src[ss * static_cast<std::size_t>(y) + xb] : 0;
        // Row r goes to bit 7 - r of the target byte (MSB first): row 0 in the low byte.
        block |= static_cast<std::uint64_t>(v) << (8 * r);
      }
      const std::uint64_t tr = KernelTranspose8(block);
      for (int c = 0; c < 8; ++c) {
        const int x = xb * 8 + c;
        // When the width is not a multiple of 8, the spare bits of the last source byte would
        // otherwise be written as target rows past the end.
        if (x >= width) break;
        dst[ts * static_cast<std::size_t>(x) + tcol] = static_cast<std::uint8_t>(tr >> (8 * (7 - c)));
      }
    }
  }
}

// Counter-clockwise quarter turn: source column c goes to target row w32 - 1 - c, so the target
// needs w32 rows, not `width`. For width 100, w32 is 128: column 0 lands in row 127 and the 28
// padding columns fill rows 0 to 27.
void KernelRotate1Bit270(const std::uint8_t* src, std::uint8_t* dst, int width, int height) {
  const std::size_t ss = cvl_BitmapStride(width, 1);
  const std::size_t ts = cvl_BitmapStride(height, 1);
  const int w32 = (width + 31) & ~31;
  const int h8 = (height + 7) & ~7;
  for (int y0 = 0; y0 < h8; y0 += 8) {
    const std::size_t tcol = static_cast<std::size_t>(y0) / 8;
    for (int xb = 0; xb < w32 / 8; ++xb) {
      std::uint64_t block = 0;
      for (int r = 0; r < 8; ++r) {
        const int y = y0 + r;
        const std::uint8_t v = y < height ? src[ss * static_cast<std::size_t>(y) + xb] : 0;
        // Row 0 goes into the high byte here, the reverse of the clockwise turn, so that after
        // transposition it becomes the leftmost bit of the target byte.
        block |= static_cast<std::uint64_t>(v) << (8 * (7 - r));
      }
      const std::uint64_t tr = KernelTranspose8(block);
      for (int c = 0; c < 8; ++c) {
        const int trow = w32 - 1 - (xb * 8 + c);
        if (tcol < ts) dst[ts * static_cast<std::size_t>(trow) + tcol] =
            static_cast<std::uint8_t>(tr >> (8 * (7 - c)));
      }
    }
  }
}

// Four 2-pixel column counts (0..2) of a source byte, one per byte of the result, MSB first.
const std::array<std::uint32_t, 256>& KernelPairCounts() {
  // For example 0xD0, bit pairs 11 01 00 00, gives 0x02010000.
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b)
      for (unsigned k = 0; k < 4; ++k)
        t[b] |= static_cast<std::uint32_t>(__builtin_popcount((b >> (6 - 2 * k)) & 3)) << (24 - 8 * k);
    return t;
  }();
  return table;
}

// Halving: every output pixel counts a 2 x 2 block, a source byte at a time through a table.
void KernelHalve(const std::uint8_t* source, std::uint8_t* target, int width, int height,
                 const FaxGreyPlan& plan) {
  // The caller has checked that the width is a multiple of 8 and the height is even. Adding two
  // table words adds four counters at once; no byte exceeds 4, so nothing carries into its
  // neighbour.
  const auto& pairs = KernelPairCounts();
  const std::size_t ss = cvl_BitmapStride(width, 1);
  const int bytes = width / 8;
  for (int j = 0; j < height / 2; ++j) {
    const std::uint8_t* a = source + ss * static_cast<std::size_t>(2 * j);
    const std::uint8_t* b = a + ss;
    std::uint8_t* out = target + plan.stride * static_cast<std::size_t>(j);
    for (int k = 0; k < bytes; ++k) {
      const std::uint32_t sum = pairs[a[k]] + pairs[b[k]];  // four counts 0..4, one per byte
      if (plan.bitsPerPixel == 4) {
        // Packs the four counts into nibbles, leftmost first: a sum of 0x04010200 is stored as
        // 0x41, 0x20.
        out[2 * k] = static_cast<std::uint8_t>((sum >> 20 & 0xF0) | (sum >> 16 & 0x0F));
        out[2 * k + 1] = static_cast<std::uint8_t>((sum >> 4 & 0xF0) | (sum & 0x0F));
      } else {
        // The leftmost count sits in the high byte of sum, so the swap makes the little-endian
        // store put it first in memory.
        win32::PutLe32(out + 4 * k, __builtin_bswap32(sum));
      }
    }
  }
}

// A 25 % reduction of a page whose width is a multiple of 8 and height of 4, to 8 bits a pixel:
// each output pixel is the count of set bits in its 4 x 4 block (grey 0..16), two per source byte.
void KernelQuarter(const std::uint8_t* source, std::uint8_t* target, int width, int height,
                   const FaxGreyPlan& plan) {
  // The high byte counts the left four pixels and the low byte the right four, so 0xF1 gives
  // 0x0401. Four rows add up to at most 16 in either half, which leaves no carry between them.
  static const std::array<std::uint16_t, 256> nibbles = [] {
    std::array<std::uint16_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v)
      t[v] = static_cast<std::uint16_t>((__builtin_popcount(v >> 4) << 8) | __builtin_popcount(v & 15));
    return t;
  }();
  const std::size_t ss = cvl_BitmapStride(width, 1);
  const int bytes = width / 8;
  for (int j = 0; j < height / 4; ++j) {
    const std::uint8_t* r = source + ss * static_cast<std::size_t>(4 * j);
    std::uint8_t* out = target + plan.stride * static_cast<std::size_t>(j);
    for (int k = 0; k < bytes; ++k) {
      const unsigned sum = nibbles[r[k]] + nibbles[r[k + ss]] + nibbles[r[k + 2 * ss]] + nibbles[r[k + 3 * ss]];
      out[2 * k] = static_cast<std::uint8_t>(sum >> 8);
      out[2 * k + 1] = static_cast<std::uint8_t>(sum & 0xFF);
    }
  }
}

}  // namespace

// Fills a 40-byte Windows BITMAPINFOHEADER for one plane of one bit a pixel, followed by two
// 4-byte palette entries, so h must have room for 48 bytes. The fields not set here stay zero,
// which for the compression field means uncompressed. By the format's convention a positive height
// means the bottom row is stored first.
void cvl_InitMonoDibHeader(std::uint8_t* h, std::int32_t width, std::int32_t height) {
  std::memset(h, 0, 48);
  win32::PutLe32(h, 40);
  win32::PutLe32(h + 4, static_cast<std::uint32_t>(width));
  win32::PutLe32(h + 8, static_cast<std::uint32_t>(height));
  win32::PutLe16(h + 12, 1);
  win32::PutLe16(h + 14, 1);
  win32::PutLe32(h + 32, 2);
  win32::PutLe32(h + 36, 2);
  h[44] = h[45] = h[46] = 255;  // entry 1 white; entry 0 stays black
}

// Bytes per row. One-bit rows round up to 32 bits, or to 16 with align16, so width 100 takes 16 or
// 14 bytes; align16 has no effect on the grey depths. A negative width counts as 0, and an
// unsupported depth gives 0.
std::size_t cvl_BitmapStride(int width, int bitsPerPixel, bool align16) {
  const std::size_t w = static_cast<std::size_t>(std::max(width, 0));
  switch (bitsPerPixel) {
    case 1: return align16 ? (w + 15) / 16 * 2 : (w + 31) / 32 * 4;
    case 4: return (w + 7) / 8 * 4;
    case 8: return (w + 3) / 4 * 4;
    default: return 0;
  }
}

// Reverses the row order of a one-bit bitmap in place by swapping rows from both ends inward. With
// 5 rows, two pairs are swapped and row 2 stays where it is.
void cvl_FlipBitmap(std::uint8_t* bits, int width, int height) {
  const std::size_t s = cvl_BitmapStride(width, 1);
  std::vector<std::uint8_t> tmp(s);
  for (int i = 0; i < height / 2; ++i) {
    std::uint8_t* a = bits + s * static_cast<std::size_t>(i);
    std::uint8_t* b = bits + s * static_cast<std::size_t>(height - 1 - i);
    std::memcpy(tmp.data(), a, s);
    std::memcpy(a, b, s);
    std::memcpy(b, tmp.data(), s);
  }
}

// Returns false, with the target untouched, for any other angle or depth or an empty size. Source
// and target must be separate buffers, because pixels are written while others are still to be
// read. align16 affects only the one-bit 90 degree turn.
bool cvl_RotateBitmap(const std::uint8_t* source, std::uint8_t* target, int width, int height,
                      int angle, int bpp, bool align16) {
  if ((angle != 90 && angle != 180 && angle != 270) || (bpp != 1 && bpp != 4 && bpp != 8) ||
      width <= 0 || height <= 0)
    return false;
  if (angle == 180) {
    // Reversing the whole buffer swaps both row order and column order in one pass; the pixels
    // inside each byte then need reversing too, which the table or the nibble swap does. Row
    // padding is reversed along with the pixels and ends up at the left.
    const std::size_t n = cvl_BitmapStride(width, bpp) * static_cast<std::size_t>(height);
    const auto& rev = KernelReverseTable();
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t b = source[i];
      target[n - 1 - i] = bpp == 1   ? rev[b]
                          : bpp == 4 ? static_cast<std::uint8_t>((b << 4) | (b >> 4))
                                     : b;
    }
    return true;
  }
  if (bpp == 1) {
    if (angle == 90)
      KernelRotate1Bit90(source, target, width, height, align16);
    else
      KernelRotate1Bit270(source, target, width, height);
    return true;
  }
  // 4 and 8 bits: the display's grey pages, pixel by pixel.
  const std::size_t ss = cvl_BitmapStride(width, bpp);
  // Width and height trade places, so the target stride comes from the height. In a source 3 wide
  // and 2 high, pixel (0, 0) goes to row 0, column 1 at 90 degrees and to row 2, column 0 at 270.
  const std::size_t ts = cvl_BitmapStride(height, bpp);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = source + ss * static_cast<std::size_t>(y);
    for (int x = 0; x < width; ++x) {
      const unsigned v = KernelGetPixel(row, x, bpp);
      if (angle == 90)
        KernelSetPixel(target + ts * static_cast<std::size_t>(x), height - 1 - y, bpp, v);
      else
        KernelSetPixel(target + ts * static_cast<std::size_t>(width - 1 - x), y, bpp, v);
    }
  }
  return true;
}

FaxGreyPlan cvl_GreyScalePlan(int width, int height, double factor, bool force8) {
  FaxGreyPlan p;
  // Written as !(factor > 0) so that a NaN factor is refused as well.
  if (!(factor > 0) || factor >= 1 || width <= 0 || height <= 0) return p;
  const double step = 1.0 / factor;
  // n is the nominal side of the source block behind one output pixel. The floor of 2 keeps the n
  // - 1 divisors in cvl_ScaleBitmap above zero for factors near 1.
  p.n = std::max(2, KernelRoundHalfUp(step));
  if (std::ceil(step) > 16) return p;  // row runs above 16 source rows
  p.maxGrey = p.n * p.n;
  // Grey runs from 0 to n * n, so n = 3 needs 10 levels and fits 4 bits, while n = 4 needs 17 and
  // takes 8.
  p.bitsPerPixel = (p.maxGrey + 1 <= 16 && !force8) ? 4 : 8;
  p.width = KernelRoundHalfUp(width * factor);
  p.height = KernelRoundHalfUp(height * factor);
  if (p.width <= 0 || p.height <= 0) return p;
  p.stride = cvl_BitmapStride(p.width, p.bitsPerPixel);
  p.valid = true;
  return p;
}

bool cvl_ScaleBitmap(const std::uint8_t* source, std::uint8_t* target, int width, int height,
                     int outputKind, double factor, bool force8) {
  const FaxGreyPlan plan = cvl_GreyScalePlan(width, height, factor, force8);
  if (!plan.valid || outputKind <= 1) return false;
  // Only an exact factor with whole source blocks may take the shortcuts, since they have no
  // handling for a partial byte or row at the edge.
  if (factor == 0.5 && width % 8 == 0 && height % 2 == 0) {
    KernelHalve(source, target, width, height, plan);
    return true;
  }
  if (factor == 0.25 && width % 8 == 0 && height % 4 == 0 && plan.bitsPerPixel == 8) {
    KernelQuarter(source, target, width, height, plan);
    return true;
  }
  const double step = 1.0 / factor;
  const int n = plan.n, G = plan.maxGrey;
  // Column and row runs: boundaries at the multiples of step, rounded half up.
  auto runs = [&](int count, int limit) {
    // Entry i is where output pixel i starts and entry i + 1 where it ends. With step 2.5 the
    // boundaries are 0, 3, 5, 8, 10, so the runs alternate between 3 and 2 source pixels.
    std::vector<int> start(static_cast<std::size_t>(count) + 1);
    for (int i = 0; i <= count; ++i) start[static_cast<std::size_t>(i)] = std::min(limit, KernelRoundHalfUp(step * i));
    return start;
  };
  const std::vector<int> cs = runs(plan.width, width), rs = runs(plan.height, height);
  // Blocks with one or both sides a pixel short of n hold fewer pixels, so these tables stretch
  // their counts to the full grey range. For n = 3, a maps 0..6 to 0, 1, 3, 4, 6, 7, 9 and b maps
  // 0..4 to 0, 2, 4, 6, 9.
  std::vector<int> a(static_cast<std::size_t>(n * (n - 1)) + 1), b(static_cast<std::size_t>((n - 1) * (n - 1)) + 1);
  for (std::size_t k = 0; k < a.size(); ++k) a[k] = std::min(G, G * static_cast<int>(k) / (n * (n - 1)));
  for (std::size_t k = 0; k < b.size(); ++k) b[k] = std::min(G, G * static_cast<int>(k) / ((n - 1) * (n - 1)));
  const std::size_t ss = cvl_BitmapStride(width, 1);
  // The 4-byte load below can reach past the end of a row, so rows are copied in front of spare
  // zero bytes.
  std::vector<std::uint8_t> padded(ss + 16, 0);
  std::vector<int> count(static_cast<std::size_t>(plan.width));
  for (int j = 0; j < plan.height; ++j) {
    const int r0 = rs[static_cast<std::size_t>(j)], r1 = rs[static_cast<std::size_t>(j) + 1];
    const int v = r1 - r0;
    if (v <= 0) continue;  // the output row stays as the caller left it
    std::fill(count.begin(), count.end(), 0);
    for (int y = r0; y < r1; ++y) {
      std::memcpy(padded.data(), source + ss * static_cast<std::size_t>(y), ss);
      const std::uint8_t* row = padded.data();
      for (int i = 0; i < plan.width; ++i) {
        const int c0 = cs[static_cast<std::size_t>(i)], u = cs[static_cast<std::size_t>(i) + 1] - c0;
        if (u <= 0) continue;
        // For c0 = 10 and u = 3 the load starts at byte 1, the left shift of 2 drops columns 8 and
        // 9, and the right shift of 29 leaves columns 10 to 12. Skipping u <= 0 above keeps that
        // last shift below 32.
        const std::uint64_t w = win32::GetBe32(row + (c0 >> 3));
        // u is at most 17 columns, so 32 bits from the start byte hold them.
        const std::uint32_t bits = static_cast<std::uint32_t>((w << (c0 & 7)) & 0xFFFFFFFFu) >> (32 - u);
        count[static_cast<std::size_t>(i)] += __builtin_popcount(bits);
      }
    }
    std::uint8_t* out = target + plan.stride * static_cast<std::size_t>(j);
    for (int i = 0; i < plan.width; ++i) {
      const int u = cs[static_cast<std::size_t>(i) + 1] - cs[static_cast<std::size_t>(i)];
      const int c = count[static_cast<std::size_t>(i)];
      int value;
      // A run clamped to nothing at the edge has count 0 and comes out as grey 0 on each of these
      // paths.
      if (u >= n && v >= n)
        value = c;
      else if (u >= n || v >= n)
        value = a[std::min<std::size_t>(static_cast<std::size_t>(c), a.size() - 1)];
      else
        value = b[std::min<std::size_t>(static_cast<std::size_t>(c), b.size() - 1)];
      KernelSetPixel(out, i, plan.bitsPerPixel, static_cast<unsigned>(std::min(value, G)));
    }
  }
  return true;
}

// Maps the change columns of a row through table, which must cover each column below the closing
// width. out is cleared before runs is read, so they must be different lists.
void cvl_ScaleRunsDown(int, int newWidth, const FaxRunList& runs, const int* table, FaxRunList& out) {
  out.clear();
  for (int c : runs) {
    if (c >= runs.back()) break;  // the closing width entries
    const int m = std::min(table[c], newWidth);
    // Two changes landing on one column enclose an empty run; dropping both keeps the white/black
    // alternation by index. Changes 5, 6, 9 mapped to 2, 2, 4 leave just 4.
    if (!out.empty() && out.back() == m)
      out.pop_back();
    else
      out.push_back(m);
  }
  for (int k = 0; k < 4; ++k) out.push_back(newWidth);
}

// As cvl_ScaleRunsDown, but without cancelling: changes that map to the same column both stay, as
// a run of length 0.
void cvl_ScaleRunsUp(int, int newWidth, const FaxRunList& runs, const int* table, FaxRunList& out) {
  out.clear();
  for (int c : runs) {
    if (c >= runs.back()) break;
    out.push_back(std::min(table[c], newWidth));
  }
  // The two-dimensional coder reads a few entries beyond the last change, so the list is closed
  // with four widths.
  for (int k = 0; k < 4; ++k) out.push_back(newWidth);
}
