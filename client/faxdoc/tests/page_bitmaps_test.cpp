// Grey display copies, bitmaps shaped like others and packed global copies, read back by Pillow
// from the blocks written as .bmp files.
#include "faxdoc/page_bitmaps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "dib_header.h"
#include "testing/python_tool.h"
#include "win32/paint.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_window_dc.h"

namespace {

struct DibDeleter {
  void operator()(BYTE* p) const { FreeDib(p); }
};
using DibPtr = std::unique_ptr<BYTE, DibDeleter>;


// Pillow's reading of a .bmp: "w h min max" of the palette indexes (or of the grey values with
// `grey`) and the grey values at the listed picture points.
std::string PillowRead(const std::string& path, bool grey, const std::string& points) {
  return testing_support::RunPython(R"(
from PIL import Image
im = Image.open(')" + path + R"(')
im.load()
g = im.convert('L')
lo, hi = (g if )" + (grey ? "True" : "False") + R"( else im).getextrema()
print(im.size[0], im.size[1], lo, hi, *[g.getpixel(p) for p in [)" + points + R"(]])
)");
}

constexpr int kWidth = 96, kHeight = 64;

// A white page with a black 32 x 16 block at the picture's top left, as a one-bit block whose
// rows are stored bottom-up or top-down.
DibPtr CornerPage(bool topDown) {
  const size_t stride = kWidth / 8;
  std::vector<BYTE> bits(stride * kHeight, 0xFF);
  for (int y = 0; y < 16; ++y) {
    const int row = topDown ? y : kHeight - 1 - y;
    std::memset(bits.data() + stride * row, 0x00, 4);
  }
  DibPtr page(CreateMonoDib(kWidth, kHeight, bits.data()));
  if (page && topDown) {
    LONG h = -kHeight;
    std::memcpy(page.get() + 8, &h, 4);
  }
  return page;
}

// The reduction decides one cell size, the grey levels, the depth and the table.
TEST(PageBitmaps, GreyCopyLevelsDepthAndTable) {
  const DibPtr page = CornerPage(false);
  const struct {
    double scale;
    int depth, levels, width, height;
  } cases[] = {
      {0.5, 4, 5, 48, 32},    // n 2
      {0.25, 8, 17, 24, 16},  // n 4
      {0.34, 4, 10, 33, 22},  // 1 / 0.34 = 2.94: n 3; sizes rounded as the scaler writes them
  };
  for (const auto& c : cases) {
    BYTE* out = reinterpret_cast<BYTE*>(1);
    ScaleToGrey(page.get(), out, c.scale, FALSE);
    DibPtr grey(out);
    ASSERT_TRUE(grey) << c.scale;
    const BITMAPINFOHEADER h = HeaderOf(grey.get());
    EXPECT_EQ(h.biBitCount, c.depth) << c.scale;
    EXPECT_EQ(h.biClrUsed, static_cast<DWORD>(c.levels)) << c.scale;
    EXPECT_EQ(h.biClrImportant, static_cast<DWORD>(c.levels)) << c.scale;
    const RGBQUAD* table = reinterpret_cast<const RGBQUAD*>(grey.get() + 40);
    EXPECT_EQ(table[0].rgbBlue, 0) << c.scale;
    EXPECT_EQ(table[c.levels - 1].rgbBlue, 255) << c.scale;
    if (c.scale == 0.5) {
      const BYTE ramp[] = {0, 63, 127, 191, 255};
      for (int i = 0; i < 5; ++i) EXPECT_EQ(table[i].rgbRed, ramp[i]) << i;
    }
    // Pillow: the size, and indexes that run from black to white and never past the table.
    const std::string path = testing_support::WriteDibFile(grey.get(), "faxdoc-grey");
    std::istringstream answer(PillowRead(path, false, "(0, 0)"));
    int w = 0, hh = 0, lo = -1, hi = -1, corner = -1;
    answer >> w >> hh >> lo >> hi >> corner;
    EXPECT_EQ(w, c.width) << c.scale;
    EXPECT_EQ(hh, c.height) << c.scale;
    EXPECT_EQ(lo, 0) << c.scale;
    EXPECT_EQ(hi, c.levels - 1) << c.scale;
    EXPECT_EQ(corner, 0) << "black corner at " << c.scale;
    std::filesystem::remove(path);
  }
}

// Whatever order the source's rows are stored in, the copy in either order shows the page the
// same way up (Pillow follows the header's height sign).
TEST(PageBitmaps, GreyCopyKeepsThePageUpright) {
  for (const bool sourceTopDown : {false, true}) {
    const DibPtr page = CornerPage(sourceTopDown);
    for (const BOOL topDown : {FALSE, TRUE}) {
      for (const double scale : {0.5, 1.0}) {
        const std::string what = "source top-down " + std::to_string(sourceTopDown) + ", result top-down " +
                                 std::to_string(topDown) + ", scale " + std::to_string(scale);
        BYTE* out = nullptr;
        ScaleToGrey(page.get(), out, scale, topDown);
        DibPtr copy(out);
        ASSERT_TRUE(copy) << what;
        EXPECT_EQ(HeaderOf(copy.get()).biHeight < 0, topDown != FALSE) << what;
        const int w = static_cast<int>(kWidth * scale), h = static_cast<int>(kHeight * scale);
        // Inside the black block, just right of it, just below it, and the far corner.
        const std::string points = "(0, 0), (" + std::to_string(w / 3 + 2) + ", 0), (0, " +
                                   std::to_string(h / 4 + 2) + "), (" + std::to_string(w - 1) + ", " +
                                   std::to_string(h - 1) + ")";
        const std::string path = testing_support::WriteDibFile(copy.get(), "faxdoc-upright");
        std::istringstream answer(PillowRead(path, true, points));
        int pw = 0, ph = 0, lo = 0, hi = 0, inside = -1, right = -1, below = -1, far = -1;
        answer >> pw >> ph >> lo >> hi >> inside >> right >> below >> far;
        EXPECT_EQ(pw, w) << what;
        EXPECT_EQ(ph, h) << what;
        EXPECT_EQ(inside, 0) << what;
        EXPECT_EQ(right, 255) << what;
        EXPECT_EQ(below, 255) << what;
        EXPECT_EQ(far, 255) << what;
        std::filesystem::remove(path);
      }
    }
  }
}

TEST(PageBitmaps, GreyCopyRefusals) {
  const DibPtr page = CornerPage(false);
  BYTE* out = reinterpret_cast<BYTE*>(1);
  ScaleToGrey(nullptr, out, 0.5, FALSE);
  EXPECT_EQ(out, nullptr);
  // More than 256 levels, enlargements and non-one-bit sources have no grey copy.
  for (const double scale : {1.0 / 16, 0.0, 2.0}) {
    out = reinterpret_cast<BYTE*>(1);
    ScaleToGrey(page.get(), out, scale, FALSE);
    EXPECT_EQ(out, nullptr) << scale;
  }
  const DibPtr grey(CreateDibExact(16, 16, 0, 8));
  out = reinterpret_cast<BYTE*>(1);
  ScaleToGrey(grey.get(), out, 0.5, FALSE);
  EXPECT_EQ(out, nullptr);
}

// A bitmap shaped like a grey copy or a one-bit page takes its depth and table, its used-colour
// count, the asked size and order, and starts in the table's last colour (white).
TEST(PageBitmaps, BitmapLikeAnother) {
  const DibPtr page = CornerPage(false);
  BYTE* out = nullptr;
  ScaleToGrey(page.get(), out, 0.34, FALSE);
  const DibPtr grey(out);
  ASSERT_TRUE(grey);
  for (const BYTE* source : {static_cast<const BYTE*>(grey.get()), static_cast<const BYTE*>(page.get())}) {
    const BITMAPINFOHEADER s = HeaderOf(source);
    for (const BOOL topDown : {FALSE, TRUE}) {
      // The exchanged size, as a rotation by 90 degrees wants it.
      const int w = std::abs(s.biHeight), h = s.biWidth;
      const DibPtr like(CreateBitmapLike(w, h, source, topDown));
      ASSERT_TRUE(like) << s.biBitCount;
      const BITMAPINFOHEADER l = HeaderOf(like.get());
      EXPECT_EQ(l.biWidth, w);
      EXPECT_EQ(l.biHeight, topDown ? -h : h);
      EXPECT_EQ(l.biBitCount, s.biBitCount);
      EXPECT_EQ(l.biClrUsed, s.biClrUsed);
      EXPECT_EQ(l.biClrImportant, s.biClrUsed);
      EXPECT_EQ(std::memcmp(like.get() + 40, source + 40, DibPaletteSize(source)), 0) << "same table";
      const std::string path = testing_support::WriteDibFile(like.get(), "faxdoc-like");
      std::istringstream answer(PillowRead(path, true, "(0, 0)"));
      int pw = 0, ph = 0, lo = -1, hi = -1;
      answer >> pw >> ph >> lo >> hi;
      EXPECT_EQ(pw, w);
      EXPECT_EQ(ph, h);
      EXPECT_EQ(lo, 255) << "all white";
      std::filesystem::remove(path);
    }
  }
  EXPECT_EQ(CreateBitmapLike(8, 8, nullptr, FALSE), nullptr);
}

// A colour bitmap of the screen's depth becomes a packed block in global memory that Pillow reads
// with its colours.
TEST(PageBitmaps, ColourBitmapToGlobalBlock) {
  const win32::ScopedGetDC screen(nullptr);
  const win32::ScopedDC memory(CreateCompatibleDC(screen.get()));
  const win32::ScopedGdiObject bitmap(CreateCompatibleBitmap(screen.get(), 20, 10));
  ASSERT_TRUE(bitmap.get());
  {
    const win32::ScopedSelectObject with_bitmap(memory.get(), bitmap.get());
    const RECT all{0, 0, 20, 10}, left{0, 0, 5, 10};
    const win32::ScopedGdiObject white(CreateSolidBrush(RGB(255, 255, 255)));
    const win32::ScopedGdiObject red(CreateSolidBrush(RGB(255, 0, 0)));
    FillRect(memory.get(), &all, static_cast<HBRUSH>(white.get()));
    FillRect(memory.get(), &left, static_cast<HBRUSH>(red.get()));
  }
  HGLOBAL block = BitmapToGlobalDib(static_cast<HBITMAP>(bitmap.get()));
  ASSERT_TRUE(block);
  const BYTE* p = static_cast<const BYTE*>(GlobalLock(block));
  ASSERT_TRUE(p);
  const BITMAPINFOHEADER h = HeaderOf(p);
  EXPECT_EQ(h.biSize, 40u);
  EXPECT_EQ(h.biWidth, 20);
  EXPECT_EQ(std::abs(h.biHeight), 10);
  EXPECT_GE(GlobalSize(block), 40 + h.biSizeImage);
  const std::string path = testing_support::WriteDibFile(p, "faxdoc-global");
  GlobalUnlock(block);
  GlobalFree(block);
  const std::string answer = testing_support::RunPython(R"(
from PIL import Image
im = Image.open(')" + path + R"(').convert('RGB')
print(im.size, im.getpixel((2, 5)), im.getpixel((15, 5)))
)");
  EXPECT_EQ(answer, "(20, 10) (255, 0, 0) (255, 255, 255)\n");
  EXPECT_EQ(BitmapToGlobalDib(nullptr), nullptr);
  std::filesystem::remove(path);
}

}  // namespace
