// Pictures, BMP writing, icons and image lists; files made and judged by Python's PIL.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gdi_fixture.h"
#include "testing/python_tool.h"
#include "win32/errors.h"
#include "win32/gdi_image.h"
#include "win32/imagelist.h"

namespace {

std::filesystem::path TempFile(const std::string& name) {
  return std::filesystem::temp_directory_path() / ("veldra-img-" + std::to_string(getpid()) + "-" + name);
}

// Makes a 4x2 picture with PIL: top row red, green, blue, white; bottom row black.
std::filesystem::path MakePicture(const std::string& format, const std::string& ext) {
  auto path = TempFile("pic." + ext);
  std::string script =
      "from PIL import Image\nim = Image.new('RGB', (4, 2), (0, 0, 0))\n"
      "for x, c in enumerate([(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)]):\n"
      "    im.putpixel((x, 0), c)\n"
      "im.save('" + path.string() + "', '" + format + "'" + (format == "JPEG" ? ", quality=100, subsampling=0" : "") + ")\nprint('ok')\n";
  EXPECT_EQ(testing_support::RunPython(script), "ok\n") << "needs the Debian package python3-pil";
  return path;
}

COLORREF At(HBITMAP b, int x, int y) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, b);
  COLORREF c = GetPixel(dc, x, y);
  SelectObject(dc, old);
  DeleteDC(dc);
  return c;
}

bool Near(COLORREF a, COLORREF b, int tol) {
  return std::abs(GetRValue(a) - GetRValue(b)) <= tol && std::abs(GetGValue(a) - GetGValue(b)) <= tol &&
         std::abs(GetBValue(a) - GetBValue(b)) <= tol;
}

TEST(Pictures, DecodeEachFormat) {
  struct Case {
    const char* format;
    const char* ext;
    int tolerance;
  } cases[] = {{"PNG", "png", 0}, {"BMP", "bmp", 0}, {"GIF", "gif", 0}, {"JPEG", "jpg", 40}};
  for (const Case& k : cases) {
    auto path = MakePicture(k.format, k.ext);
    HBITMAP b = LoadPictureFile(path.string().c_str());
    ASSERT_NE(b, nullptr) << k.format;
    BITMAP bm;
    GetObject(b, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 4) << k.format;
    EXPECT_EQ(bm.bmHeight, 2) << k.format;
    EXPECT_TRUE(Near(At(b, 0, 0), kRed, k.tolerance)) << k.format;
    EXPECT_TRUE(Near(At(b, 2, 0), kBlue, k.tolerance)) << k.format;
    EXPECT_TRUE(Near(At(b, 3, 0), kWhite, k.tolerance)) << k.format;
    EXPECT_TRUE(Near(At(b, 1, 1), kBlack, k.tolerance)) << k.format;
    DeleteObject(b);
    std::filesystem::remove(path);
  }
}

TEST(Pictures, BadBytesAreRefused) {
  auto bmp = MakePicture("BMP", "bmp");
  std::ifstream in(bmp, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  std::filesystem::remove(bmp);
  for (size_t cut : {size_t(10), size_t(40), bytes.size() - 1}) {
    SetLastError(0);
    EXPECT_EQ(LoadPictureFromMemory(bytes.data(), cut), nullptr) << cut;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA) << cut;
  }
  const char junk[] = "\x89PNG\r\n\x1a\nnot really a png at all";
  EXPECT_EQ(LoadPictureFromMemory(junk, sizeof junk), nullptr);
  EXPECT_EQ(LoadPictureFile("/nonexistent/picture.png"), nullptr);
}

TEST(Pictures, BmpWritingReadByPil) {
  for (int bpp : {1, 8, 24, 32}) {
    Canvas c(5, 3, bpp);
    SetPixel(c.dc, 0, 0, kBlack);
    SetPixel(c.dc, 4, 2, kBlack);
    auto path = TempFile("out" + std::to_string(bpp) + ".bmp");
    SelectObject(c.dc, c.old);
    ASSERT_TRUE(SaveBitmapBmp(c.bmp, path.string().c_str()));
    SelectObject(c.dc, c.bmp);
    std::string out = testing_support::RunPython(
        "from PIL import Image\nim = Image.open('" + path.string() + "').convert('RGB')\n"
        "print(im.size, im.getpixel((0, 0)), im.getpixel((1, 0)), im.getpixel((4, 2)))\n");
    EXPECT_EQ(out, "(5, 3) (0, 0, 0) (255, 255, 255) (0, 0, 0)\n") << bpp;
    HBITMAP back = LoadPictureFile(path.string().c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(At(back, 4, 2), kBlack);
    EXPECT_EQ(At(back, 3, 2), kWhite);
    DeleteObject(back);
    std::filesystem::remove(path);
  }
  EXPECT_FALSE(SaveBitmapBmp(GetStockObject(WHITE_BRUSH), "/tmp/x.bmp"));
}

TEST(Icons, IcoFileDrawsWithItsMask) {
  // A 16x16 icon: red square in the middle, transparent around it.
  auto path = TempFile("icon.ico");
  std::string script =
      "from PIL import Image\nim = Image.new('RGBA', (16, 16), (0, 0, 0, 0))\n"
      "for y in range(4, 12):\n    for x in range(4, 12):\n        im.putpixel((x, y), (255, 0, 0, 255))\n"
      "im.save('" + path.string() + "', sizes=[(16, 16)], bitmap_format='bmp')\nprint('ok')\n";
  ASSERT_EQ(testing_support::RunPython(script), "ok\n");
  std::u16string wpath;
  for (char ch : path.string()) wpath += char16_t(ch);
  HICON icon = static_cast<HICON>(LoadImageW(nullptr, wpath.c_str(), IMAGE_ICON, 16, 16, LR_LOADFROMFILE));
  ASSERT_NE(icon, nullptr);
  Canvas c(20, 20);
  RECT all{0, 0, 20, 20};
  HBRUSH blue = CreateSolidBrush(kBlue);
  FillRect(c.dc, &all, blue);
  DeleteObject(blue);
  ASSERT_TRUE(DrawIconEx(c.dc, 2, 2, icon, 0, 0, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(GetPixel(c.dc, 2 + 8, 2 + 8), kRed);
  EXPECT_EQ(GetPixel(c.dc, 2 + 1, 2 + 1), kBlue);  // transparent: the background shows
  // The same through an image list, and back out as an icon.
  HIMAGELIST il = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 1);
  EXPECT_EQ(ImageList_AddIcon(il, icon), 0);
  HICON again = ImageList_GetIcon(il, 0, ILD_NORMAL);
  ASSERT_NE(again, nullptr);
  Canvas d(16, 16);
  DrawIconEx(d.dc, 0, 0, again, 0, 0, 0, nullptr, DI_NORMAL);
  EXPECT_EQ(GetPixel(d.dc, 8, 8), kRed);
  EXPECT_EQ(GetPixel(d.dc, 1, 1), kWhite);
  DestroyIcon(again);
  DestroyIcon(icon);
  EXPECT_FALSE(DestroyIcon(icon));
  ImageList_Destroy(il);
  std::filesystem::remove(path);
}

TEST(ImageLists, MaskedDrawSelectionAndOverlay) {
  // Two 4x4 images in one 8x4 strip: green with a magenta (transparent) corner, and black.
  Canvas strip(8, 4);
  RECT a{0, 0, 4, 4}, b{4, 0, 8, 4};
  HBRUSH green = CreateSolidBrush(kGreen), black = CreateSolidBrush(kBlack);
  FillRect(strip.dc, &a, green);
  FillRect(strip.dc, &b, black);
  SetPixel(strip.dc, 0, 0, RGB(255, 0, 255));
  SetPixel(strip.dc, 4, 0, RGB(255, 0, 255));
  DeleteObject(green);
  DeleteObject(black);
  SelectObject(strip.dc, strip.old);
  HIMAGELIST il = ImageList_Create(4, 4, ILC_COLOR32 | ILC_MASK, 2, 2);
  EXPECT_EQ(ImageList_AddMasked(il, strip.bmp, RGB(255, 0, 255)), 0);
  EXPECT_EQ(ImageList_GetImageCount(il), 2);
  SelectObject(strip.dc, strip.bmp);

  Canvas c(12, 4);
  HBRUSH red = CreateSolidBrush(kRed);
  RECT all{0, 0, 12, 4};
  FillRect(c.dc, &all, red);
  DeleteObject(red);
  ImageList_Draw(il, 0, c.dc, 0, 0, ILD_TRANSPARENT);
  EXPECT_EQ(GetPixel(c.dc, 0, 0), kRed);  // masked out
  EXPECT_EQ(GetPixel(c.dc, 2, 2), kGreen);
  ImageList_SetBkColor(il, kBlue);
  ImageList_Draw(il, 0, c.dc, 4, 0, ILD_NORMAL);
  EXPECT_EQ(GetPixel(c.dc, 4, 0), kBlue);  // the list's background colour
  // Image 1 as overlay 1 over image 0.
  ASSERT_TRUE(ImageList_SetOverlayImage(il, 1, 1));
  ImageList_SetBkColor(il, CLR_NONE);
  ImageList_Draw(il, 0, c.dc, 8, 0, ILD_TRANSPARENT | INDEXTOOVERLAYMASK(1));
  EXPECT_EQ(GetPixel(c.dc, 10, 2), kBlack);
  EXPECT_EQ(GetPixel(c.dc, 8, 0), kRed);
  EXPECT_TRUE(ImageList_Remove(il, 0));
  EXPECT_EQ(ImageList_GetImageCount(il), 1);
  EXPECT_TRUE(ImageList_Destroy(il));
  EXPECT_FALSE(ImageList_Destroy(il));
}

}  // namespace
