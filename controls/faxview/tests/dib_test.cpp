// Bitmap blocks: layout, grey ramps, flipping, refusals, and grey scaling judged by ImageMagick
// (the blocks written as .bmp files) and by a NumPy count of the source pixels of every cell.
#include "faxview/dib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "testing/python_tool.h"
#include "win32/paint.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_window_dc.h"
#include "testing/run_command.h"

namespace {

struct DibDeleter {
  void operator()(BYTE* p) const { FreeDib(p); }
};
using DibPtr = std::unique_ptr<BYTE, DibDeleter>;

BITMAPINFOHEADER HeaderOf(const BYTE* block) {
  BITMAPINFOHEADER h;
  std::memcpy(&h, block, sizeof h);
  return h;
}

// The block as a .bmp file: a file header in front of header, table and rows.
std::string WriteBmp(const BYTE* block, const std::string& name) {
  const BITMAPINFOHEADER h = HeaderOf(block);
  const DWORD pixels = DibStride(block) * static_cast<DWORD>(std::abs(h.biHeight));
  const DWORD offset = 14 + 40 + DibPaletteSize(block);
  const DWORD size = offset + pixels;
  std::string file = "BM";
  auto put32 = [&file](DWORD v) {
    for (int i = 0; i < 4; ++i) file += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put32(size);
  put32(0);
  put32(offset);
  file.append(reinterpret_cast<const char*>(block), offset - 14 + pixels);
  const std::string path = (std::filesystem::temp_directory_path() /
                            (name + "-" + std::to_string(getpid()) + ".bmp")).string();
  std::ofstream(path, std::ios::binary) << file;
  return path;
}

// A deterministic page with runs and noise, rows padded to 32 bits.
std::vector<BYTE> TestPage(int width, int height) {
  const size_t stride = static_cast<size_t>(width + 31) / 32 * 4;
  std::vector<BYTE> bits(stride * static_cast<size_t>(height));
  unsigned state = 12345;
  for (size_t i = 0; i < bits.size(); ++i) {
    state = state * 1103515245u + 12345u;
    const size_t band = i / stride / 8 % 4;  // bands of 8 rows: white, black, noise, noise
    bits[i] = band == 0 ? 0xFF : band == 1 ? 0x00 : static_cast<BYTE>(state >> 16);
  }
  return bits;
}

TEST(Dib, LayoutOfCreatedBlocks) {
  DibPtr mono(CreateMonoDib(100, 10, nullptr));
  ASSERT_TRUE(mono);
  EXPECT_EQ(DibStride(mono.get()), 16u) << "100 pixels padded to 128";
  EXPECT_EQ(DibBits(mono.get()), mono.get() + 48);
  const BYTE* px = DibBits(mono.get());
  EXPECT_TRUE(std::all_of(px, px + 160, [](BYTE b) { return b == 0xFF; })) << "white without bits";
  EXPECT_EQ(HeaderOf(mono.get()).biClrUsed, 2u);

  DibPtr aligned(CreateDib(TRUE, 50, 1, 100));
  ASSERT_TRUE(aligned);
  EXPECT_EQ(HeaderOf(aligned.get()).biWidth, 128);
  EXPECT_EQ(HeaderOf(aligned.get()).biHeight, 64);
  DibPtr exact(CreateDibExact(13, 7, 0, 4));
  ASSERT_TRUE(exact);
  SIZE size{};
  GetDibSize(exact.get(), &size);
  EXPECT_EQ(size.cx, 16);
  EXPECT_EQ(size.cy, 7);
  GetDibSize(nullptr, &size);
  EXPECT_EQ(size.cx, 0);

  // Unsupported depths and sizes give no block.
  for (int bits : {0, 2, 16, 24, 32}) EXPECT_EQ(CreateDibExact(10, 10, 0, bits), nullptr) << bits;
  EXPECT_EQ(CreateMonoDib(0, 10, nullptr), nullptr);

  // A block like an 8-bit model with 5 colours used: its table, filled with the last entry.
  DibPtr model(CreateDibExact(8, 8, 0, 8));
  BITMAPINFOHEADER mh = HeaderOf(model.get());
  mh.biClrUsed = 5;
  std::memcpy(model.get(), &mh, sizeof mh);
  FillGreyRamp(reinterpret_cast<RGBQUAD*>(model.get() + 40), 5);
  DibPtr like(CreateDibLike(9, 3, 0, model.get(), 0, FALSE));
  ASSERT_TRUE(like);
  EXPECT_EQ(HeaderOf(like.get()).biClrUsed, 5u);
  EXPECT_EQ(DibBits(like.get()), like.get() + 40 + 20) << "pixels after the 5 used entries";
  EXPECT_EQ(DibBits(like.get())[0], 4);
  EXPECT_EQ(DibBits(like.get())[DibStride(like.get()) * 3 - 1], 4) << "padding included";
}

TEST(Dib, GreyRampEndsWhiteForEveryCount) {
  const struct {
    int n;
    std::vector<BYTE> expect;  // the first entries
  } cases[] = {{2, {0, 255}}, {5, {0, 63, 127, 191, 255}}, {10, {0, 27}}, {16, {0, 16}}, {17, {0, 15, 31}}, {256, {0, 0, 1}}};
  for (const auto& c : cases) {
    std::vector<RGBQUAD> table(static_cast<size_t>(c.n));
    FillGreyRamp(table.data(), c.n);
    for (size_t i = 0; i < c.expect.size(); ++i) EXPECT_EQ(table[i].rgbRed, c.expect[i]) << c.n << " entry " << i;
    EXPECT_EQ(table.back().rgbRed, 255) << c.n;
    EXPECT_EQ(table.back().rgbBlue, 255) << c.n;
    for (size_t i = 1; i < table.size(); ++i) EXPECT_GE(table[i].rgbGreen, table[i - 1].rgbGreen) << c.n;
  }
}

TEST(Dib, FlipAndRotationRoom) {
  // Flip: row k swaps with row rows - 1 - k; an odd middle row stays.
  const struct {
    int width, rows;
  } flips[] = {{32, 4}, {64, 5}, {8, 1}, {128, 2}};
  for (const auto& f : flips) {
    const size_t stride = static_cast<size_t>(f.width) / 8;
    std::vector<BYTE> rows(stride * static_cast<size_t>(f.rows));
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<BYTE>(i / stride);
    FlipDibRows(rows.data(), f.width, f.rows);
    for (int r = 0; r < f.rows; ++r)
      EXPECT_EQ(rows[static_cast<size_t>(r) * stride + stride - 1], f.rows - 1 - r) << f.width << "x" << f.rows;
  }
  // The block holds the image turned by 90 degrees: the larger of both orientations' rows fit.
  const struct {
    int width, height, bits;
  } blocks[] = {{1728, 2290, 1}, {100, 50, 4}, {33, 1000, 8}, {5, 3, 1}};
  for (const auto& b : blocks) {
    for (BOOL align : {FALSE, TRUE}) {
      DibPtr block(CreateDib(align, b.height, b.bits, b.width));
      ASSERT_TRUE(block);
      const BITMAPINFOHEADER h = HeaderOf(block.get());
      const size_t upright = (static_cast<size_t>(h.biWidth) * b.bits + 31) / 32 * 4 * h.biHeight;
      const size_t turned = (static_cast<size_t>(h.biHeight) * b.bits + 31) / 32 * 4 * h.biWidth;
      // Writing both extents must stay inside the block (ASan reports any overrun).
      BYTE* px = DibBits(block.get());
      std::memset(px, 0xA5, std::max(upright, turned));
    }
  }
}

TEST(Dib, GreyScalingRefusesWhatItCannotIndex) {
  DibPtr page(CreateMonoDib(256, 256, nullptr));
  const double refused[] = {0.0, -0.5, 1.0 / 16, 1.0 / 20, 1.5, std::numeric_limits<double>::quiet_NaN()};
  for (double f : refused) {
    BYTE* out = reinterpret_cast<BYTE*>(1);
    ScaleDibGrey(page.get(), out, f, FALSE);
    EXPECT_EQ(out, nullptr) << f;
  }
  BYTE* out = reinterpret_cast<BYTE*>(1);
  ScaleDibGrey(nullptr, out, 0.5, FALSE);
  EXPECT_EQ(out, nullptr);
  DibPtr grey(CreateDibExact(8, 8, 0, 8));
  ScaleDibGrey(grey.get(), out, 0.5, FALSE);
  EXPECT_EQ(out, nullptr) << "only 1-bit sources";
  // Factor 1 copies the page as black and white.
  ScaleDibGrey(page.get(), out, 1.0, FALSE);
  DibPtr copy(out);
  ASSERT_TRUE(copy);
  EXPECT_EQ(HeaderOf(copy.get()).biBitCount, 1);
  EXPECT_EQ(std::memcmp(DibBits(copy.get()), DibBits(page.get()), 32 * 256), 0);
}

// Bitmaps of the window system become blocks (bottom-up or flipped), packed global blocks, and are
// drawn back with a stretch.
TEST(Dib, BitmapsToBlocksAndBack) {
  // 16 x 4 at 1 bit, rows of 2 bytes padded to 2 bytes: row y has byte y in its first half.
  const BYTE rows[] = {0x00, 0xFF, 0x0F, 0xFF, 0xF0, 0xFF, 0xFF, 0x00};
  const win32::ScopedGdiObject owned_bitmap(CreateBitmap(16, 4, 1, 1, rows));
  const HBITMAP bitmap = owned_bitmap.get();
  ASSERT_TRUE(bitmap);
  DibPtr upright(DibFromBitmap(bitmap));
  DibPtr flipped(DibFromBitmapFlipped(bitmap));
  ASSERT_TRUE(upright);
  ASSERT_TRUE(flipped);
  EXPECT_EQ(HeaderOf(upright.get()).biBitCount, 1);
  const DWORD stride = DibStride(upright.get());
  ASSERT_EQ(stride, 4u);
  for (int y = 0; y < 4; ++y) {
    // The block is bottom-up: its first row is the bitmap's last.
    EXPECT_EQ(DibBits(upright.get())[stride * (3 - y)], rows[2 * y]) << y;
    EXPECT_EQ(DibBits(flipped.get())[stride * y], rows[2 * y]) << y;
  }
  EXPECT_EQ(DibFromBitmap(nullptr), nullptr);

  HGLOBAL packed = GlobalDibFromBitmap(bitmap);
  ASSERT_TRUE(packed);
  const BYTE* p = static_cast<const BYTE*>(GlobalLock(packed));
  EXPECT_EQ(HeaderOf(p).biWidth, 16);
  EXPECT_EQ(HeaderOf(p).biSizeImage, 16u) << "4 rows of 4 bytes";
  GlobalUnlock(packed);

  // Drawn back 1:1 and doubled onto a 24-bit surface: black stays black, white white.
  {
    const win32::ScopedGetDC screen(nullptr);
    const win32::ScopedDC memory(CreateCompatibleDC(screen.get()));
    const HDC mem = memory.get();
    const win32::ScopedGdiObject target(CreateCompatibleBitmap(screen.get(), 32, 8));
    const win32::ScopedSelectObject with_target(mem, target.get());
    EXPECT_NE(StretchDibHandle(mem, 0, 0, 32, 8, packed, 0, 0, 16, 4, SRCCOPY), 0);
    EXPECT_EQ(GetPixel(mem, 0, 0), RGB(0, 0, 0)) << "row 0 starts black";
    EXPECT_EQ(GetPixel(mem, 20, 0), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(mem, 0, 6), RGB(255, 255, 255)) << "row 3 starts white";
    // Without a block the raster operation alone fills the rectangle.
    EXPECT_NE(StretchDibHandle(mem, 0, 0, 32, 8, nullptr, 0, 0, 0, 0, BLACKNESS), 0);
    EXPECT_EQ(GetPixel(mem, 20, 0), RGB(0, 0, 0));
  }
  GlobalFree(packed);
}

// The ImageMagick and NumPy views of the created and scaled blocks.
TEST(Dib, ScaledPagesReadByIndependentTools) {
  constexpr int kWidth = 96, kHeight = 64;
  const std::vector<BYTE> bits = TestPage(kWidth, kHeight);
  DibPtr page(CreateMonoDib(kWidth, kHeight, bits.data()));
  ASSERT_TRUE(page);
  const std::string source = WriteBmp(page.get(), "faxview-page");

  const struct {
    double factor;
    int cell, depth, levels;
  } cases[] = {{0.5, 2, 4, 5}, {0.25, 4, 8, 17}};
  std::vector<std::string> files = {source};
  for (const auto& c : cases) {
    BYTE* out = nullptr;
    ScaleDibGrey(page.get(), out, c.factor, FALSE);
    DibPtr grey(out);
    ASSERT_TRUE(grey) << c.factor;
    const BITMAPINFOHEADER h = HeaderOf(grey.get());
    EXPECT_EQ(h.biBitCount, c.depth);
    EXPECT_EQ(h.biClrUsed, static_cast<DWORD>(c.levels));
    EXPECT_EQ(DibBits(grey.get()), grey.get() + 40 + 4 * c.levels) << "one offset rule";
    const std::string path = WriteBmp(grey.get(), "faxview-grey" + std::to_string(c.cell));
    files.push_back(path);

    // ImageMagick reads the size and the depth.
    const auto [rc, text] = testing_support::RunCommand("identify -format '%w %h %z' " + path + " 2>&1");
    ASSERT_EQ(rc, 0) << "identify (Debian package imagemagick): " << text;
    EXPECT_EQ(text, std::to_string(kWidth / c.cell) + " " + std::to_string(kHeight / c.cell) + " " +
                        std::to_string(c.depth));

    // NumPy: every result index is the number of set (white) source pixels of its cell.
    const std::string script = R"(
import numpy as np, struct, sys
def load(p):
    b = open(p, 'rb').read()
    off, = struct.unpack_from('<I', b, 10)
    w, h, _, bpp = struct.unpack_from('<iiHH', b, 18)
    stride = (w * bpp + 31) // 32 * 4
    rows = np.frombuffer(b, np.uint8, stride * h, off).reshape(h, stride)
    if bpp == 1: px = np.unpackbits(rows, axis=1)
    elif bpp == 4: px = np.stack([rows >> 4, rows & 15], axis=2).reshape(h, -1)
    else: px = rows
    return px[:, :w].astype(int), w, h, bpp
src, sw, sh, _ = load(')" + source + R"(')
dst, dw, dh, bpp = load(')" + path + R"(')
d = )" + std::to_string(c.cell) + R"(
counts = src[:dh * d, :dw * d].reshape(dh, d, dw, d).sum(axis=(1, 3))
print(bpp, dw, dh, int((counts == dst).all()), int(counts.min()), int(counts.max()))
)";
    const std::string answer = testing_support::RunPython(script);
    ASSERT_FALSE(answer.empty()) << "NumPy (Debian package python3-numpy) did not answer";
    std::istringstream fields(answer);
    int depth = 0, width = 0, height = 0, same = 0, lowest = -1, highest = -1;
    fields >> depth >> width >> height >> same >> lowest >> highest;
    EXPECT_EQ(depth, c.depth);
    EXPECT_EQ(width, kWidth / c.cell);
    EXPECT_EQ(height, kHeight / c.cell);
    EXPECT_EQ(same, 1) << "every index equals its cell's count: " << answer;
    EXPECT_EQ(lowest, 0) << "the page has all-black cells";
    EXPECT_EQ(highest, c.levels - 1) << "and all-white ones";
  }
  const auto [rc, text] = testing_support::RunCommand("identify -format '%w %h %z' " + source);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(text, "96 64 1");
  for (const auto& f : files) std::filesystem::remove(f);
}

}  // namespace
