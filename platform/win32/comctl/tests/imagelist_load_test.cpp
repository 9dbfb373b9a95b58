// Image lists and toolbar images from bitmap strips: a bitmap resource (an 8-bit strip made by
// PIL, three 16-pixel cells of red, green and blue squares on magenta) and a .bmp file.
#include "win32/imagelist_load.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bitmap_resource.h"

#include "control_host.h"
#include "data/propsheet_res.h"
#include "testing/python_tool.h"
#include "win32/gdi_bitmap.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_draw.h"
#include "win32/gdi_image.h"
#include "win32/gdi_objects.h"
#include "win32/module.h"
#include "win32/resources.h"
#include "win32/toolbar.h"
#include "win32/scoped_gdi.h"

namespace {

// Indexed by image number, so a probe of image i must give kCells[i] at its centre; the .bmp test
// reuses entry 1 for its green square.
constexpr COLORREF kCells[] = {RGB(200, 0, 0), RGB(0, 160, 0), RGB(0, 0, 200)};
constexpr COLORREF kWhite = RGB(255, 255, 255), kMagenta = RGB(255, 0, 255);

// Draws image i on white and reads its centre and corner.
void Probe(HIMAGELIST il, int i, COLORREF* centre, COLORREF* corner) {
  const win32::ScopedDC screen(CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr));
  const win32::ScopedDC memory(CreateCompatibleDC(screen.get()));
  const HDC mem = memory.get();
  // The bitmap is made from the screen DC because a new memory DC holds a monochrome 1x1 bitmap,
  // and one compatible with that could not keep colours.
  const win32::ScopedGdiObject bmp(CreateCompatibleBitmap(screen.get(), 16, 16));
  // Destructors run in reverse order, so the bitmap is deselected before it is deleted and before
  // its DC goes.
  const win32::ScopedSelectObject with_bmp(mem, bmp.get());
  FillSolidRect(mem, {0, 0, 16, 16}, kWhite);
  // Masked pixels leave the white fill showing, while an image without a mask covers it, so the
  // corner tells the two apart.
  ImageList_Draw(il, i, mem, 0, 0, ILD_TRANSPARENT);
  *centre = GetPixel(mem, 8, 8) & 0xFFFFFF;
  *corner = GetPixel(mem, 0, 0) & 0xFFFFFF;
}

TEST(ImageListLoad, FromABitmapResourceWithMaskColours) {
  // CLR_DEFAULT takes the mask colour from the strip's top-left pixel, here magenta, so it must
  // match the explicit magenta case; CLR_NONE makes no mask and the magenta is drawn as it is.
  struct {
    COLORREF mask;
    COLORREF corner;  // what shows at the magenta corner
  } cases[] = {{kMagenta, kWhite}, {CLR_DEFAULT, kWhite}, {CLR_NONE, kMagenta}};
  for (const auto& c : cases) {
    // The image count is not passed in but follows from the strip: 48 pixels cut into cells of 16
    // give the 3 images expected below.
    HIMAGELIST il = ImageList_LoadBitmap(nullptr, MAKEINTRESOURCEW(IDB_TB_STRIP), 16, 0, c.mask);
    ASSERT_NE(il, nullptr);
    EXPECT_EQ(ImageList_GetImageCount(il), 3);
    int cx = 0, cy = 0;
    ImageList_GetIconSize(il, &cx, &cy);
    EXPECT_EQ(cx, 16);
    EXPECT_EQ(cy, 16);
    for (int i = 0; i < 3; ++i) {
      COLORREF centre = 0, corner = 0;
      Probe(il, i, &centre, &corner);
      EXPECT_EQ(centre, kCells[i]) << "image " << i << ", mask " << c.mask;
      EXPECT_EQ(corner, c.corner) << "image " << i << ", mask " << c.mask;
    }
    ImageList_Destroy(il);
  }
  // Missing bitmaps and other image types give no list.
  EXPECT_EQ(ImageList_LoadBitmap(nullptr, MAKEINTRESOURCEW(1), 16, 0, kMagenta), nullptr);
  EXPECT_EQ(ImageList_LoadImageW(nullptr, MAKEINTRESOURCEW(IDB_TB_STRIP), 16, 0, kMagenta, IMAGE_ICON, 0), nullptr);
}

TEST(ImageListLoad, FromABmpFileWrittenByPil) {
  // The process id keeps test processes that run at the same time from writing the same file.
  const auto path = std::filesystem::temp_directory_path() / ("veldra-strip-" + std::to_string(getpid()) + ".bmp");
  // The rectangle's ends are inclusive. Cells of 20 pixels put it in image 1 at x 2 to 17 and y 5
  // to 14, so the probe finds green at (8, 8) and masked magenta at (0, 0).
  testing_support::RunPython("from PIL import Image, ImageDraw\nim = Image.new('RGB', (40, 20), (255, 0, 255))\n"
                             "ImageDraw.Draw(im).rectangle((22, 5, 37, 14), fill=(0, 160, 0))\nim.save('" +
                                 path.string() + "')\n",
                             "");
  ASSERT_TRUE(std::filesystem::exists(path)) << "PIL needs the Debian package python3-pil";
  // The temporary UTF-16 string lives until the end of the full expression, so the pointer stays
  // valid for the whole call.
  HIMAGELIST il = ImageList_LoadImageW(nullptr, reinterpret_cast<LPCWSTR>(path.u16string().c_str()), 20, 0, kMagenta,
                                       IMAGE_BITMAP, LR_LOADFROMFILE);
  // Removed before the assertions, so a failed load leaves no file behind.
  std::filesystem::remove(path);
  ASSERT_NE(il, nullptr);
  EXPECT_EQ(ImageList_GetImageCount(il), 2);
  COLORREF centre = 0, corner = 0;
  Probe(il, 1, &centre, &corner);
  EXPECT_EQ(centre, kCells[1]);
  EXPECT_EQ(corner, kWhite);
  ImageList_Destroy(il);
}

// The packed DIBs of the reader's fuzz corpus: what is read, and what is refused.
TEST(ImageListLoad, PackedDibsAreReadWithinTheirBounds) {
  struct {
    const char* file;
    bool read;
    POINT probe;
    COLORREF colour;
  } cases[] = {{"strip_8bit.dib", true, {24, 8}, RGB(0, 160, 0)},
               {"rgb24_2x2.dib", true, {1, 0}, RGB(0, 255, 0)},
               {"bitfields_topdown.dib", true, {0, 0}, RGB(0x30, 0x20, 0x10)},
               {"bitfields_v4_header.dib", true, {0, 0}, RGB(0x30, 0x20, 0x10)},
               {"bitfields_short_header.dib", true, {0, 0}, RGB(255, 0, 0)},
               {"truncated_rows.dib", false, {}, 0},
               {"too_many_colours.dib", false, {}, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::ifstream in(std::string(VELDRA_SOURCE_DIR) + "/platform/win32/comctl/fuzz/corpus/packed_dib/" + c.file,
                     std::ios::binary);
    const std::vector<BYTE> bytes{std::istreambuf_iterator<char>(in), {}};
    // A missing corpus file would give no bytes and could pass for a refused DIB in the last two
    // cases.
    ASSERT_FALSE(bytes.empty());
    const win32::ScopedGdiObject bmp(win32::comctl::BitmapFromPackedDib(bytes.data(), bytes.size()));
    ASSERT_EQ(bmp.is_valid(), c.read);
    if (!bmp) continue;
    const win32::ScopedDC screen(CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr));
    const win32::ScopedDC mem(CreateCompatibleDC(screen.get()));
    const win32::ScopedSelectObject with_bmp(mem.get(), bmp.get());
    EXPECT_EQ(GetPixel(mem.get(), c.probe.x, c.probe.y) & 0xFFFFFF, c.colour);
  }
}

class ToolbarBitmaps : public ctltest::HostTest {};

TEST_F(ToolbarBitmaps, AddBitmapFromAResourceOrAHandle) {
  HWND tb = Child(TOOLBARCLASSNAMEW, CCS_NODIVIDER, {0, 0, 200, 30});
  // The cell size is set before bitmaps are added; the 32-pixel bitmap below then counts as two
  // images.
  SendMessageW(tb, TB_SETBITMAPSIZE, 0, MAKELONG(16, 16));
  TBADDBITMAP ab{GetModuleHandleW(nullptr), IDB_TB_STRIP};
  EXPECT_EQ(SendMessageW(tb, TB_ADDBITMAP, 3, reinterpret_cast<LPARAM>(&ab)), 0);
  const win32::ScopedGdiObject extra(CreateBitmap(32, 16, 1, 32, nullptr));
  // With a null instance the second field is a bitmap handle instead of a resource id.
  TBADDBITMAP handle{nullptr, reinterpret_cast<UINT_PTR>(extra.get())};
  EXPECT_EQ(SendMessageW(tb, TB_ADDBITMAP, 2, reinterpret_cast<LPARAM>(&handle)), 3) << "appended after the first three";
  const auto il = reinterpret_cast<HIMAGELIST>(SendMessageW(tb, TB_GETIMAGELIST, 0, 0));
  ASSERT_NE(il, nullptr);
  EXPECT_EQ(ImageList_GetImageCount(il), 5);
  TBADDBITMAP missing{GetModuleHandleW(nullptr), 1};
  EXPECT_EQ(SendMessageW(tb, TB_ADDBITMAP, 1, reinterpret_cast<LPARAM>(&missing)), -1);
  DestroyWindow(tb);  // frees the list it made
}

}  // namespace
