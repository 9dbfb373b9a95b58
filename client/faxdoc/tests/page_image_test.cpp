// Page image objects: decoding netpbm's G3 data, the display cache across zooms and rotations
// (judged by Pillow), painting onto a raster device context, and the archive record.
#include "faxdoc/page_image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "afx.h"
#include "faxdoc/page_bitmaps.h"
#include "richcvl/fax_page.h"
#include "archive_bytes.h"
#include "dib_header.h"
#include "testing/python_tool.h"
#include "testing/run_command.h"
#include "win32/paint.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_window_dc.h"

namespace {

std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()))).string();
}

constexpr int kPageWidth = 1728, kPageHeight = 200;

// A fine G3 page made by netpbm from a Pillow picture: white with a black 300 x 40 block at
// (100, 20) from the top left. Answers the G3 bytes; `pbm` gets the picture's path.
std::string G3Fixture(std::string& pbm) {
  pbm = TempPath("faxdoc-page") + ".pbm";
  testing_support::RunPython(R"(
from PIL import Image, ImageDraw
im = Image.new('1', ()" + std::to_string(kPageWidth) + ", " + std::to_string(kPageHeight) + R"(), 1)
ImageDraw.Draw(im).rectangle([100, 20, 399, 59], fill=0)
im.save(')" + pbm + R"(')
)");
  const auto [rc, g3] = testing_support::RunCommand("pbmtog3 " + pbm + " 2>/dev/null");
  EXPECT_EQ(rc, 0) << "pbmtog3 (Debian package netpbm)";
  return g3;
}

class PageImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g3_ = G3Fixture(pbm_);
    ASSERT_FALSE(g3_.empty());
    page_.SetPageData({kPageWidth, kPageHeight}, CVL_COD_G3_FINE, 2, reinterpret_cast<const BYTE*>(g3_.data()),
                      static_cast<UINT>(g3_.size()), 196, 0, 1);
  }
  void TearDown() override { std::filesystem::remove(pbm_); }

  // Pillow's judgement of a display copy against the source picture scaled by `scale` and turned
  // clockwise by `rotation`: "same" when every pixel is on the same side of mid-grey.
  std::string SameAsPicture(const BYTE* block, double scale, int rotation) {
    const std::string bmp = testing_support::WriteDibFile(block, "faxdoc-display");
    const std::string answer = testing_support::RunPython(R"(
from PIL import Image
src = Image.open(')" + pbm_ + R"(').convert('L')
src = src.resize((round(src.size[0] * )" + std::to_string(scale) + R"(), round(src.size[1] * )" +
                                                          std::to_string(scale) + R"()), Image.BOX)
src = src.rotate(-)" + std::to_string(rotation) + R"(, expand=True)
got = Image.open(')" + bmp + R"(').convert('L')
if got.size != src.size:
    print('size', got.size, src.size)
else:
    a, b = src.point(lambda v: v > 127), got.point(lambda v: v > 127)
    print('same' if list(a.getdata()) == list(b.getdata()) else 'differs')
)");
    std::filesystem::remove(bmp);
    return answer;
  }

  std::string g3_, pbm_;
  CDrawBitmap page_;
};

TEST_F(PageImageTest, DecodesOnDemandToTheNetpbmPicture) {
  EXPECT_EQ(page_.Image(), nullptr) << "nothing decoded before it is asked for";
  ASSERT_EQ(page_.LoadImage(), 0);
  ASSERT_TRUE(page_.Image());
  BITMAPINFOHEADER h;
  std::memcpy(&h, page_.Image(), sizeof h);
  EXPECT_EQ(h.biBitCount, 1);
  EXPECT_EQ(h.biWidth, kPageWidth);
  EXPECT_EQ(h.biHeight, kPageHeight) << "bottom-up rows";
  EXPECT_EQ(SameAsPicture(page_.Image(), 1.0, 0), "same\n");
  const SIZE full = page_.GetSizeAtScale(100);
  EXPECT_EQ(full.cx, kPageWidth);
  EXPECT_EQ(full.cy, kPageHeight);
  const SIZE half = page_.GetSizeAtScale(50);
  EXPECT_EQ(half.cx, kPageWidth / 2);
  EXPECT_EQ(half.cy, kPageHeight / 2);
  page_.FreeImage();
  EXPECT_EQ(page_.Image(), nullptr);
  EXPECT_EQ(page_.Display(), nullptr);
}

// Zoom and rotation sequences: what the display copy is, how it was reached, and that it shows
// the page scaled and turned as Pillow makes it.
TEST_F(PageImageTest, DisplayCacheAcrossZoomsAndRotations) {
  int zoom = 98;
  ASSERT_TRUE(page_.PrepareDisplay(zoom, 0));
  EXPECT_EQ(zoom, 100) << "from 97 up the page is shown at 100";
  EXPECT_EQ(page_.Display(), page_.Image());

  zoom = 50;
  ASSERT_TRUE(page_.PrepareDisplay(zoom, 90));
  EXPECT_EQ(SameAsPicture(page_.Display(), 0.5, 90), "same\n");
  // 90 to 270: the cached grey copy turns by 180, still made for 50.
  ASSERT_TRUE(page_.PrepareDisplay(zoom, 270));
  EXPECT_EQ(page_.CachedRotation(), 270);
  EXPECT_EQ(page_.DisplayScale(), 50);
  EXPECT_EQ(SameAsPicture(page_.Display(), 0.5, 270), "same\n");
  // Unchanged zoom and rotation keep the very same copy.
  const BYTE* cached = page_.Display();
  ASSERT_TRUE(page_.PrepareDisplay(zoom, 270));
  EXPECT_EQ(page_.Display(), cached);

  // At 100 turned: a separate copy, the image stays upright; turning back shows the image.
  zoom = 100;
  ASSERT_TRUE(page_.PrepareDisplay(zoom, 180));
  EXPECT_NE(page_.Display(), page_.Image());
  EXPECT_EQ(SameAsPicture(page_.Display(), 1.0, 180), "same\n");
  EXPECT_EQ(SameAsPicture(page_.Image(), 1.0, 0), "same\n");
  ASSERT_TRUE(page_.PrepareDisplay(zoom, 90));
  EXPECT_EQ(SameAsPicture(page_.Display(), 1.0, 90), "same\n");
  zoom = 25;
  ASSERT_TRUE(page_.PrepareDisplay(zoom, 0));
  EXPECT_EQ(SameAsPicture(page_.Display(), 0.25, 0), "same\n");

  EXPECT_THROW(page_.PrepareDisplay(zoom, 45), CDrawBitmap::CException);
  EXPECT_STREQ(CDrawBitmap::CException(0, {}).what(), "CVL_BitmapRotate");
}

// Painting at 50 % turned by 90 into a 32-bit raster: the black block lands where the turned
// page has it, the rest is white.
TEST_F(PageImageTest, PaintsTheTurnedGreyCopy) {
  const win32::ScopedGetDC screen(nullptr);
  const win32::ScopedDC memory(CreateCompatibleDC(screen.get()));
  const win32::ScopedGdiObject target(CreateCompatibleBitmap(screen.get(), 120, 900));
  const win32::ScopedSelectObject with_target(memory.get(), target.get());
  const RECT all{0, 0, 120, 900};
  const win32::ScopedGdiObject red(CreateSolidBrush(RGB(255, 0, 0)));
  FillRect(memory.get(), &all, static_cast<HBRUSH>(red.get()));
  int zoom = 50;
  page_.Paint(memory.get(), zoom, 90);
  // The block (50..199, 10..29) of the 864 x 100 copy turned clockwise: x' = 99 - y, y' = x.
  EXPECT_EQ(GetPixel(memory.get(), 80, 120), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(memory.get(), 40, 120), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(memory.get(), 80, 500), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(memory.get(), 110, 120), RGB(255, 0, 0)) << "nothing painted beyond the page";
  // No device context: nothing happens.
  page_.Paint(nullptr, zoom, 0);
  EXPECT_EQ(page_.CachedRotation(), 90);
}

// A page whose sides are no multiple of the row padding turns at full size without padding
// reaching the picture: a white page of 1000 x 203 with a black corner block, turned each way.
TEST(PageImage, OddSizedPageTurnsExactly) {
  const std::string pbm = TempPath("faxdoc-odd") + ".pbm";
  testing_support::RunPython(R"(
from PIL import Image, ImageDraw
im = Image.new('1', (1000, 203), 1)
ImageDraw.Draw(im).rectangle([0, 0, 29, 9], fill=0)
im.save(')" + pbm + R"(')
)");
  const auto [rc, g3] = testing_support::RunCommand("pbmtog3 " + pbm + " 2>/dev/null");
  ASSERT_EQ(rc, 0);
  CDrawBitmap page;
  page.SetPageData({1000, 203}, CVL_COD_G3_FINE, 0, reinterpret_cast<const BYTE*>(g3.data()),
                   static_cast<UINT>(g3.size()), 196, 0, 1);
  for (const int rotation : {90, 180, 270}) {
    int zoom = 100;
    ASSERT_TRUE(page.PrepareDisplay(zoom, rotation));
    const std::string bmp = testing_support::WriteDibFile(page.Display(), "faxdoc-odd-display");
    const std::string answer = testing_support::RunPython(R"(
from PIL import Image
src = Image.open(')" + pbm + R"(').convert('L').rotate(-)" + std::to_string(rotation) + R"(, expand=True)
got = Image.open(')" + bmp + R"(').convert('L')
print('same' if got.size == src.size and list(got.getdata()) == list(src.getdata()) else 'differs %s %s' % (got.size, src.size))
)");
    std::filesystem::remove(bmp);
    EXPECT_EQ(answer, "same\n") << rotation;
  }
  std::filesystem::remove(pbm);
}

TEST(PageImage, PagesWithoutCodedData) {
  // Coding 0: an empty image, size (0, 0), nothing to paint.
  CDrawBitmap empty;
  EXPECT_EQ(empty.LoadImage(), 0);
  EXPECT_EQ(empty.GetSizeAtScale(100).cx, 0);
  EXPECT_EQ(empty.GetSizeAtScale(100).cy, 0);
  int zoom = 100;
  EXPECT_FALSE(empty.PrepareDisplay(zoom, 0) && empty.GetSizeAtScale(100).cx > 0);
  // A new page: white, its coding kept, no coded data until it is written to a file.
  CDrawBitmap fresh({1728, 2300}, CVL_COD_G3_FINE, 1, 196);
  EXPECT_TRUE(fresh.CodedData().empty());
  ASSERT_TRUE(fresh.Image());
  EXPECT_EQ(fresh.GetSizeAtScale(100).cy, 2300);
  EXPECT_EQ(DibBits(fresh.Image())[0], 0xFF);
}

// The record: five fields then the data, little-endian (read back by Python's struct), and
// crafted records that fail with an archive error.
TEST(PageImage, ArchiveRecord) {
  const BYTE data[] = {1, 2, 3, 4, 5};
  CDrawBitmap page;
  page.SetPageData({1728, 1100}, 16, 0, data, sizeof data, 98, 8, 3);
  const std::vector<BYTE> bytes = StoreBytes(page);
  const std::string decoded = testing_support::RunPython(R"(
import struct, sys
b = sys.stdin.buffer.read()
base = struct.unpack_from('<4iH4IH3I', b)
n, w, h, c, r = struct.unpack_from('<IIIHI', b, 48)
print(len(b), base, n, w, h, c, r, list(b[66:66 + n]))
)", std::string(bytes.begin(), bytes.end()));
  // The base record of an object first (rectangle, pen and brush all zero), then the page.
  EXPECT_EQ(decoded, "71 (0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0) 5 1728 1100 16 98 [1, 2, 3, 4, 5]\n");

  CDrawBitmap back;
  ASSERT_EQ(LoadCause(back, bytes), -1);
  EXPECT_EQ(back.CodedData(), std::vector<BYTE>(data, data + 5));
  EXPECT_EQ(back.Size().cx, 1728);
  EXPECT_EQ(back.Coding(), 16);
  EXPECT_EQ(back.Resolution(), 98u);

  CDrawBitmap target;
  auto cause = [&target](std::vector<BYTE> record) { return LoadCause(target, std::move(record)); };
  EXPECT_EQ(cause({bytes.begin(), bytes.begin() + 20}), CArchiveException::endOfFile) << "short base record";
  EXPECT_EQ(cause({bytes.begin(), bytes.begin() + 58}), CArchiveException::endOfFile) << "short size block";
  EXPECT_EQ(cause({bytes.begin(), bytes.end() - 1}), CArchiveException::endOfFile) << "short data";
  std::vector<BYTE> huge = bytes;
  huge[48 + 3] = 0x7F;  // a length of about 2 GB
  EXPECT_EQ(cause(huge), CArchiveException::badIndex);
}

}  // namespace
