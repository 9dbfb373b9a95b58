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
#include "win32/resources.h"

namespace {

// Checks picture loading, BMP saving, icons and image lists by reading single pixels from a memory
// DC. Python scripts write files that the loaders must decode, and read back what SaveBitmapBmp
// wrote, so a reader and writer that share one mistake cannot pass by agreeing. Those files sit in
// the temporary directory with the process id in their names, which keeps test processes running
// at once apart, and the tests remove them after use. The later icon tests use resources, system
// icons and directories built in memory instead of files.
std::filesystem::path TempFile(const std::string& name) {
  return std::filesystem::temp_directory_path() / ("veldra-img-" + std::to_string(getpid()) + "-" + name);
}

// Makes a 4x2 picture with PIL: top row red, green, blue, white; bottom row black.
std::filesystem::path MakePicture(const std::string& format, const std::string& ext) {
  auto path = TempFile("pic." + ext);
  // The script prints "ok" last, so an error on the way shows as different output. For JPEG, full
  // quality without chroma subsampling keeps the one-pixel colours from running into each other.
  std::string script =
      "from PIL import Image\nim = Image.new('RGB', (4, 2), (0, 0, 0))\n"
      "for x, c in enumerate([(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)]):\n"
      "    im.putpixel((x, 0), c)\n"
      "im.save('" + path.string() + "', '" + format + "'" + (format == "JPEG" ? ", quality=100, subsampling=0" : "") + ")\nprint('ok')\n";
  // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
  // After a failure the path is still returned.
  EXPECT_EQ(testing_support::RunPython(script), "ok\n") << "needs the Debian package python3-pil";
  return path;
}

// Reads one pixel through a temporary DC. A bitmap can be selected into only one DC at a time, so
// b must not be selected elsewhere; it stays the caller's to delete.
COLORREF At(HBITMAP b, int x, int y) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, b);
  COLORREF c = GetPixel(dc, x, y);
  SelectObject(dc, old);
  DeleteDC(dc);
  return c;
}

// Compares channel by channel; a tolerance of 0 asks for equal colours.
bool Near(COLORREF a, COLORREF b, int tol) {
  return std::abs(GetRValue(a) - GetRValue(b)) <= tol && std::abs(GetGValue(a) - GetGValue(b)) <= tol &&
         std::abs(GetBValue(a) - GetBValue(b)) <= tol;
}

TEST(Pictures, DecodeEachFormat) {
  struct Case {
    const char* format;
    const char* ext;
    // Largest difference allowed per channel. GIF can be exact because the picture's five colours
    // fit its palette; JPEG is lossy and gets 40.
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
    // Black at (1, 1) also proves the row order: with the rows swapped this pixel would be green.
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
  // The cuts fall inside the 14-byte file header, inside the 40-byte info header after it, and one
  // byte before the end.
  for (size_t cut : {size_t(10), size_t(40), bytes.size() - 1}) {
    // Cleared each time, so that an error left by the previous cut cannot satisfy the check.
    SetLastError(0);
    EXPECT_EQ(LoadPictureFromMemory(bytes.data(), cut), nullptr) << cut;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA) << cut;
  }
  // Begins with a correct PNG signature, so recognising the format is not enough; what follows is
  // plain text.
  const char junk[] = "\x89PNG\r\n\x1a\nnot really a png at all";
  EXPECT_EQ(LoadPictureFromMemory(junk, sizeof junk), nullptr);
  EXPECT_EQ(LoadPictureFile("/nonexistent/picture.png"), nullptr);
}

// A GIF's stated sizes are allocated before its pixels are read: a screen or frame beyond the
// picture limit, or a frame its data cannot fill, is refused; a large plain picture still loads.
TEST(Pictures, GifSizesAreBounded) {
  auto big = TempFile("big.gif");
  // A single colour compresses well, so a small file describes 4096 * 4096 = 16,777,216 pixels.
  ASSERT_EQ(testing_support::RunPython("from PIL import Image\nImage.new('P', (4096, 4096), 1).save('" +
                                       big.string() + "')\nprint('ok')\n"),
            "ok\n");
  HBITMAP b = LoadPictureFile(big.string().c_str());
  EXPECT_NE(b, nullptr);
  DeleteObject(b);
  std::filesystem::remove(big);

  auto gif = MakePicture("GIF", "gif");
  std::ifstream in(gif, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  std::filesystem::remove(gif);
  // Goes through unsigned char because a plain char may be signed, and uses at() so that a walk
  // past the end throws.
  auto byte = [&](size_t i) { return size_t(static_cast<unsigned char>(bytes.at(i))); };
  // The signature and screen descriptor take 13 bytes. Bit 7 of byte 10 announces a colour table,
  // and its low three bits n give 2^(n+1) entries of 3 bytes: n = 2 adds 3 << 3 = 24, so the next
  // block starts at 37.
  size_t frame = 13 + ((byte(10) & 0x80) ? size_t(3) << ((byte(10) & 7) + 1) : 0);
  while (byte(frame) == 0x21) {  // extensions before the frame
    // Skips the introducer and the label. Sub-blocks follow, each led by its length, up to a zero
    // length: an extension with one 4-byte sub-block takes 2 + 5 + 1 = 8 bytes.
    frame += 2;
    while (byte(frame) != 0) frame += byte(frame) + 1;
    // Steps over the zero that ended the loop.
    ++frame;
  }
  // 0x2C opens the frame's descriptor; the offset used for its size below relies on standing here.
  ASSERT_EQ(byte(frame), 0x2Cu);
  // Returns a copy of the file with the width and height at this offset replaced, low byte first:
  // 8000 is 0x1F40, stored as 0x40, 0x1F. The pixel data stays that of the 4x2 picture.
  auto sized = [&](size_t at, int w, int h) {
    std::vector<char> v = bytes;
    v[at] = char(w & 0xFF), v[at + 1] = char(w >> 8), v[at + 2] = char(h & 0xFF), v[at + 3] = char(h >> 8);
    return v;
  };
  // The screen size is at offset 6. The frame's size follows its marker byte and two 2-byte
  // positions, hence + 5.
  const std::vector<char> refused[] = {sized(6, 16384, 16384), sized(frame + 5, 8000, 8000)};
  for (const auto& v : refused) {
    SetLastError(0);
    EXPECT_EQ(LoadPictureFromMemory(v.data(), v.size()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  }
}

TEST(Pictures, BmpWritingReadByPil) {
  for (int bpp : {1, 8, 24, 32}) {
    // The grey colour table for 1 and 8 bpp holds exact black and white, so one expected text
    // serves every depth.
    Canvas c(5, 3, bpp);
    SetPixel(c.dc, 0, 0, kBlack);
    SetPixel(c.dc, 4, 2, kBlack);
    auto path = TempFile("out" + std::to_string(bpp) + ".bmp");
    // The bitmap leaves its DC while it is saved and goes back afterwards, as the Canvas
    // destructor expects it.
    SelectObject(c.dc, c.old);
    ASSERT_TRUE(SaveBitmapBmp(c.bmp, path.string().c_str()));
    SelectObject(c.dc, c.bmp);
    std::string out = testing_support::RunPython(
        "from PIL import Image\nim = Image.open('" + path.string() + "').convert('RGB')\n"
        "print(im.size, im.getpixel((0, 0)), im.getpixel((1, 0)), im.getpixel((4, 2)))\n");
    // Black at the first pixel of the top row and the last of the bottom row, with white beside
    // the first, shows swapped rows or wrong row padding.
    EXPECT_EQ(out, "(5, 3) (0, 0, 0) (255, 255, 255) (0, 0, 0)\n") << bpp;
    HBITMAP back = LoadPictureFile(path.string().c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(At(back, 4, 2), kBlack);
    EXPECT_EQ(At(back, 3, 2), kWhite);
    DeleteObject(back);
    std::filesystem::remove(path);
  }
  // A brush handle is no bitmap and must be refused.
  EXPECT_FALSE(SaveBitmapBmp(GetStockObject(WHITE_BRUSH), "/tmp/x.bmp"));
}

TEST(Icons, IcoFileDrawsWithItsMask) {
  // A 16x16 icon: red square in the middle, transparent around it.
  auto path = TempFile("icon.ico");
  // The opaque square covers 4..11 both ways; the rest has alpha 0. The bmp option stores the
  // image as a bitmap rather than as a PNG inside the icon.
  std::string script =
      "from PIL import Image\nim = Image.new('RGBA', (16, 16), (0, 0, 0, 0))\n"
      "for y in range(4, 12):\n    for x in range(4, 12):\n        im.putpixel((x, y), (255, 0, 0, 255))\n"
      "im.save('" + path.string() + "', sizes=[(16, 16)], bitmap_format='bmp')\nprint('ok')\n";
  ASSERT_EQ(testing_support::RunPython(script), "ok\n");
  std::u16string wpath;
  // Widens each byte to one UTF-16 unit, which is correct for ASCII paths.
  for (char ch : path.string()) wpath += char16_t(ch);
  HICON icon = static_cast<HICON>(LoadImageW(nullptr, wpath.c_str(), IMAGE_ICON, 16, 16, LR_LOADFROMFILE));
  ASSERT_NE(icon, nullptr);
  Canvas c(20, 20);
  RECT all{0, 0, 20, 20};
  // Blue differs from both the icon's red and the canvas's white, so a transparent pixel can be
  // told from one painted white.
  HBRUSH blue = CreateSolidBrush(kBlue);
  FillRect(c.dc, &all, blue);
  DeleteObject(blue);
  // With zero width and height and no DI_DEFAULTSIZE the icon keeps its own size, so icon pixel
  // (8, 8) lands on (10, 10).
  ASSERT_TRUE(DrawIconEx(c.dc, 2, 2, icon, 0, 0, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(GetPixel(c.dc, 2 + 8, 2 + 8), kRed);
  EXPECT_EQ(GetPixel(c.dc, 2 + 1, 2 + 1), kBlue);  // transparent: the background shows
  // The same through an image list, and back out as an icon.
  HIMAGELIST il = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 1);
  EXPECT_EQ(ImageList_AddIcon(il, icon), 0);
  // Makes a new icon that the test has to destroy, separate from the one that was added.
  HICON again = ImageList_GetIcon(il, 0, ILD_NORMAL);
  ASSERT_NE(again, nullptr);
  Canvas d(16, 16);
  DrawIconEx(d.dc, 0, 0, again, 0, 0, 0, nullptr, DI_NORMAL);
  EXPECT_EQ(GetPixel(d.dc, 8, 8), kRed);
  EXPECT_EQ(GetPixel(d.dc, 1, 1), kWhite);
  DestroyIcon(again);
  DestroyIcon(icon);
  // The handle is already gone, so the second call must report failure.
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
  // One magenta corner per image: strip column 4 is column 0 of the second image.
  SetPixel(strip.dc, 0, 0, RGB(255, 0, 255));
  SetPixel(strip.dc, 4, 0, RGB(255, 0, 255));
  DeleteObject(green);
  DeleteObject(black);
  // The strip must not be selected into a DC while the list reads it; it goes back below for the
  // Canvas destructor.
  SelectObject(strip.dc, strip.old);
  HIMAGELIST il = ImageList_Create(4, 4, ILC_COLOR32 | ILC_MASK, 2, 2);
  // The strip is cut by the list's image width, 8 / 4 = 2 images, and the result is the index of
  // the first.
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
  // With a background colour set, ILD_NORMAL paints the masked pixels too, so the corner turns
  // blue instead of staying red.
  ImageList_Draw(il, 0, c.dc, 4, 0, ILD_NORMAL);
  EXPECT_EQ(GetPixel(c.dc, 4, 0), kBlue);  // the list's background colour
  // Image 1 as overlay 1 over image 0.
  ASSERT_TRUE(ImageList_SetOverlayImage(il, 1, 1));
  ImageList_SetBkColor(il, CLR_NONE);
  // Overlay numbers are separate from image indices; the macro puts overlay 1 into the style bits.
  // The black image covers the green at (10, 2), while (8, 0) is masked out in both and stays red.
  ImageList_Draw(il, 0, c.dc, 8, 0, ILD_TRANSPARENT | INDEXTOOVERLAYMASK(1));
  EXPECT_EQ(GetPixel(c.dc, 10, 2), kBlack);
  EXPECT_EQ(GetPixel(c.dc, 8, 0), kRed);
  EXPECT_TRUE(ImageList_Remove(il, 0));
  EXPECT_EQ(ImageList_GetImageCount(il), 1);
  EXPECT_TRUE(ImageList_Destroy(il));
  // Destroying a list twice must fail the second time.
  EXPECT_FALSE(ImageList_Destroy(il));
}

}  // namespace

namespace {

// tests/data/icons.rc: icon 7 and icon "PANEL", both two_sizes.ico (16 x 16 green, 32 x 32 blue
// with a red pixel at (20, 10), each with a transparent 4 x 4 top-left corner).
struct DrawnIcon {
  int width = 0, height = 0;
  COLORREF inside = 0, corner = 0, marker = 0;
};

// Measures the icon through its colour bitmap, then draws it unscaled at the origin and samples
// three pixels. The icon stays the caller's. If GetIconInfo fails, the zeros come back and the
// size checks fail.
DrawnIcon Draw(HICON icon) {
  DrawnIcon d;
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return d;
  BITMAP bm{};
  GetObjectW(info.hbmColor, sizeof bm, &bm);
  // GetIconInfo hands out new bitmaps, which the caller has to delete.
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  d.width = bm.bmWidth;
  d.height = bm.bmHeight;
  Canvas c(40, 40);
  RECT all{0, 0, 40, 40};
  FillRect(c.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  DrawIconEx(c.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
  d.inside = GetPixel(c.dc, 8, 8);
  d.corner = GetPixel(c.dc, 1, 1);
  // In a 16 x 16 icon this point is outside the image, so the canvas's white is expected there.
  d.marker = GetPixel(c.dc, 20, 10);
  return d;
}

TEST(Icons, ResourceIconsOfTwoSizes) {
  const COLORREF green = RGB(0, 160, 0), blue = RGB(0, 0, 200), white = RGB(255, 255, 255);
  // The images are loaded while the table is built, and the checks after the loop pick rows 0, 1,
  // 4, 5 and 6 by index, so a new row belongs at the end. The spellings of "panel" show that names
  // match without regard to case.
  struct Case {
    const char* what;
    HANDLE image;
    // The size of the stored image that gets chosen, not the size asked for: 20 is 4 away from 16
    // and 12 from 32, so it gives 16.
    int size;
    COLORREF inside, marker;
  } cases[] = {
      {"LoadIconW by id", LoadIconW(nullptr, MAKEINTRESOURCEW(7)), 32, blue, RGB(255, 0, 0)},
      {"LoadIconW by name", LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(u"panel")), 32, blue, RGB(255, 0, 0)},
      {"LoadIconA by name", LoadIconA(nullptr, "Panel"), 32, blue, RGB(255, 0, 0)},
      {"LoadIconA by id", LoadIconA(nullptr, MAKEINTRESOURCEA(7)), 32, blue, RGB(255, 0, 0)},
      {"small through LoadImageW", LoadImageW(nullptr, MAKEINTRESOURCEW(7), IMAGE_ICON, 16, 16, 0), 16, green, white},
      {"nearest to 20", LoadImageW(nullptr, MAKEINTRESOURCEW(7), IMAGE_ICON, 20, 20, 0), 16, green, white},
      {"nearest to 48", LoadImageW(nullptr, reinterpret_cast<LPCWSTR>(u"PANEL"), IMAGE_ICON, 48, 48, 0), 32, blue, RGB(255, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.image, nullptr);
    const DrawnIcon d = Draw(static_cast<HICON>(c.image));
    EXPECT_EQ(d.width, c.size);
    EXPECT_EQ(d.height, c.size);
    EXPECT_EQ(d.inside, c.inside);
    EXPECT_EQ(d.corner, white);  // transparent: the background shows
    EXPECT_EQ(d.marker, c.marker);
  }
  // LoadIcon hands out one shared icon that survives DestroyIcon; a plain load is the caller's.
  HICON shared = LoadIconW(nullptr, MAKEINTRESOURCEW(7));
  EXPECT_EQ(shared, cases[0].image);
  EXPECT_EQ(LoadIconA(nullptr, "PANEL"), cases[1].image);
  EXPECT_TRUE(DestroyIcon(shared));
  // Still draws after DestroyIcon reported success, so the shared icon was kept.
  EXPECT_EQ(Draw(shared).inside, blue);
  // Row 4 came from LoadImageW without a sharing flag, so the first call frees it and the second
  // must fail.
  EXPECT_TRUE(DestroyIcon(static_cast<HICON>(cases[4].image)));
  EXPECT_FALSE(DestroyIcon(static_cast<HICON>(cases[4].image)));
  DestroyIcon(static_cast<HICON>(cases[5].image));
  DestroyIcon(static_cast<HICON>(cases[6].image));
}

// The system's icons, drawn over white: the marks and grounds at their places, transparent
// corners; one shared handle per kind (IDI_WARNING is IDI_EXCLAMATION) that DestroyIcon keeps.
TEST(Icons, SystemIconsOfEveryKind) {
  const COLORREF white = RGB(255, 255, 255), black = RGB(0, 0, 0), yellow = RGB(0xF2, 0xC8, 0x11),
                 blue = RGB(0x1F, 0x5F, 0xBF), red = RGB(0xCC, 0x22, 0x22), grey = RGB(0x50, 0x50, 0x50);
  const struct {
    const char* what;
    LPCWSTR id;
    // Counted from the icon's top left corner; the icon is drawn at the origin of a 32 x 32
    // canvas, so these are canvas coordinates too.
    POINT at;
    COLORREF colour;
  } cases[] = {
      {"warning ground", IDI_EXCLAMATION, {16, 27}, yellow}, {"warning mark", IDI_WARNING, {16, 15}, black},
      {"warning dot", IDI_EXCLAMATION, {16, 24}, black},     {"warning corner", IDI_EXCLAMATION, {1, 1}, white},
      {"error ground", IDI_HAND, {16, 4}, red},              {"error cross", IDI_ERROR, {16, 16}, white},
      {"information dot", IDI_ASTERISK, {16, 8}, white},     {"information ground", IDI_INFORMATION, {16, 12}, blue},
      {"information bar", IDI_ASTERISK, {16, 20}, white},    {"question dot", IDI_QUESTION, {16, 24}, white},
      {"question ground", IDI_QUESTION, {4, 16}, blue},      {"application title", IDI_APPLICATION, {16, 7}, blue},
      {"application frame", IDI_APPLICATION, {2, 16}, grey}, {"application corner", IDI_APPLICATION, {0, 0}, white},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HICON icon = LoadIconW(nullptr, c.id);
    ASSERT_NE(icon, nullptr);
    // A second load must return the same handle, not an equal copy.
    EXPECT_EQ(LoadIconW(nullptr, c.id), icon);
    Canvas canvas(32, 32);
    RECT all{0, 0, 32, 32};
    FillRect(canvas.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    ASSERT_TRUE(DrawIconEx(canvas.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(GetPixel(canvas.dc, c.at.x, c.at.y), c.colour);
  }
  HICON warning = LoadIconW(nullptr, IDI_WARNING);
  EXPECT_TRUE(DestroyIcon(warning));
  // The handle must still describe a 32-pixel icon after DestroyIcon.
  EXPECT_EQ(Draw(warning).width, 32);
  EXPECT_NE(LoadIconW(nullptr, IDI_HAND), warning);
  EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(32519)), nullptr);  // no such system icon, nor resource
}

// Bitmap 8 of tests/data/icons.rc: a red and a blue pixel.
TEST(Icons, BitmapResourceThroughLoadImage) {
  // Zero width and height without LR_DEFAULTSIZE ask for the bitmap's own size.
  const auto b = static_cast<HBITMAP>(LoadImageW(nullptr, MAKEINTRESOURCEW(8), IMAGE_BITMAP, 0, 0, 0));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(At(b, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(At(b, 1, 0), RGB(0, 0, 255));
  DeleteObject(b);
  EXPECT_EQ(LoadImageW(nullptr, MAKEINTRESOURCEW(7), IMAGE_BITMAP, 0, 0, 0), nullptr);  // an icon's id
}

TEST(Icons, MissingAndBrokenIconResources) {
  SetLastError(0);
  // Number 8 exists as a bitmap, but resources are looked up by type as well as by id.
  EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(8)), nullptr);
  EXPECT_NE(GetLastError(), 0u);
  EXPECT_EQ(LoadIconA(nullptr, "NOSUCHICON"), nullptr);
  // 9 is none of the image types bitmap, icon and cursor, so the call fails on its argument even
  // though icon 7 exists.
  EXPECT_EQ(LoadImageW(nullptr, MAKEINTRESOURCEW(7), 9, 16, 16, 0), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  // Directories: a cursor directory asked as an icon, an empty one, one entry pointing at image 9.
  BYTE cursor[] = {0, 0, 2, 0, 1, 0, 16, 0, 32, 0, 1, 0, 32, 0, 0, 0, 0, 0, 9, 0};
  BYTE empty[] = {0, 0, 1, 0, 0, 0};
  BYTE one[] = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0, 9, 0};
  // The second argument says whether an icon or a cursor is wanted and must agree with the
  // directory: the same bytes give 0 for an icon and 9 for a cursor.
  EXPECT_EQ(LookupIconIdFromDirectoryEx(cursor, TRUE, 16, 16, 0), 0);
  EXPECT_EQ(LookupIconIdFromDirectoryEx(cursor, FALSE, 16, 16, 0), 9);
  EXPECT_EQ(LookupIconIdFromDirectoryEx(empty, TRUE, 16, 16, 0), 0);
  EXPECT_EQ(LookupIconIdFromDirectory(one, TRUE), 9);
  // A group whose image is missing loads nothing.
  const win32::ResourceEntry broken[] = {{RT_GROUP_ICON, MAKEINTRESOURCEW(900), 0x0409, one, sizeof one}};
  win32::RegisterResources(nullptr, broken, 1);
  EXPECT_EQ(LoadImageW(nullptr, MAKEINTRESOURCEW(900), IMAGE_ICON, 16, 16, 0), nullptr);
}

}  // namespace
