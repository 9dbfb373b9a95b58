// Image lists: one 32-bpp strip of images and a monochrome mask strip beside it.
#include "win32/imagelist.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "gdi_internal.h"
#include "win32/gdi_image.h"
#include "win32/gdi_draw.h"
#include "win32/gdi_print.h"

// Keeps each list as two strips of equal width, colour and mask, in which image i takes up the
// columns from i * cx to i * cx + cx - 1. Images come in through AddImages or
// ImageList_ReplaceIcon, which size the strips and let Store write the pixels; ImageList_DrawEx
// copies them out through the strips' bitmap handles. A handle is the address of the struct
// itself, and the public functions look it up in a locked registry before touching its fields.
// Both strips must keep the same width and count, because one column offset serves both.
struct _IMAGELIST {
  int cx = 0, cy = 0;
  UINT flags = 0;
  int count = 0;
  COLORREF bk = CLR_NONE;
  int overlays[16] = {};  // overlay number -> image index + 1
  std::shared_ptr<win32::gdi::Bitmap> image;  // count images side by side
  std::shared_ptr<win32::gdi::Bitmap> mask;   // 1 = transparent
  HBITMAP imageHandle = nullptr, maskHandle = nullptr;
};

using namespace win32::gdi;

namespace {

// Guards the registry set only, not the fields of a list.
std::mutex g_lock;
std::set<HIMAGELIST>& Lists() {
  // Never deleted, so the set outlives static destruction at exit.
  static auto* s = new std::set<HIMAGELIST>;
  return *s;
}

bool Valid(HIMAGELIST h) {
  std::lock_guard g(g_lock);
  // The handle is only compared with the registered addresses, never dereferenced, so a destroyed
  // one just yields false.
  return h && Lists().count(h);
}

// The mask strip exists and is filled in either case; this flag decides whether drawing and icon
// extraction use it.
bool HasMask(HIMAGELIST h) { return (h->flags & ILC_MASK) != 0; }

// Takes the new total of images, not an increment.
void Grow(HIMAGELIST h, int count) {
  int w = std::max(1, count * h->cx);
  h->image->Resize(w, h->cy, 0);
  h->mask->Resize(w, h->cy, 0);
}

// Copies one image (and mask) of src bitmaps at index i of the list.
void Store(HIMAGELIST h, int i, const Bitmap& img, int sx, const Bitmap* mask, std::optional<uint32_t> maskColor) {
  for (int y = 0; y < h->cy; ++y)
    for (int x = 0; x < h->cx; ++x) {
      int bx = sx + x;
      // Source pixels outside the bitmap read as black: a 20-pixel bitmap stored at cx 32 leaves
      // columns 20 to 31 black.
      uint32_t c = bx < img.width && y < img.height ? img.px[size_t(y) * img.width + bx] : 0;
      // Set monochrome pixels become full white, so the colour key below compares against real
      // colours.
      if (img.bpp == 1 && !img.isDib) c = c ? 0xFFFFFF : 0;
      bool transparent = false;
      // The colour key wins over a mask bitmap; with neither, the pixel is opaque.
      if (maskColor) transparent = c == *maskColor;
      else if (mask && bx < mask->width && y < mask->height) transparent = mask->px[size_t(y) * mask->width + bx] != 0;
      // Transparent pixels of a masked image are black, so that SRCAND + SRCPAINT compose.
      if (transparent && HasMask(h)) c = 0;
      // With cx 16, i 2 and x 3 this is column 35 of row y; the strip's own width is the stride.
      h->image->px[size_t(y) * h->image->width + size_t(i) * h->cx + x] = c;
      h->mask->px[size_t(y) * h->mask->width + size_t(i) * h->cx + x] = transparent ? 0xFFFFFF : 0;
    }
}

int AddImages(HIMAGELIST h, HBITMAP hbm, HBITMAP hmask, std::optional<uint32_t> maskColor) {
  if (!Valid(h)) return -1;
  auto img = Lookup<Bitmap>(hbm);
  if (!img) return -1;
  img->LoadAll();
  std::shared_ptr<Bitmap> mask = hmask ? Lookup<Bitmap>(hmask) : nullptr;
  if (mask) mask->LoadAll();
  // Only whole images count: width 40 at cx 16 gives 2 and drops the last 8 columns, while width
  // 10 still gives one, padded by Store.
  int n = std::max(1, img->width / h->cx);
  int first = h->count;
  Grow(h, h->count + n);
  for (int k = 0; k < n; ++k) Store(h, first + k, *img, k * h->cx, mask.get(), maskColor);
  // Raised only once the pixels are in place; the index of the first added image is returned.
  h->count += n;
  return first;
}

}  // namespace

// The last two parameters are ignored, as the strips are resized on each add. They start one image
// wide although count is 0.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int, int) {
  if (cx <= 0 || cy <= 0 || cx > 4096 || cy > 4096) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* h = new _IMAGELIST;  // owned by the list registry until ImageList_Destroy
  h->cx = cx;
  h->cy = cy;
  h->flags = flags;
  h->image = std::make_shared<Bitmap>(cx, cy, 32);
  h->mask = std::make_shared<Bitmap>(cx, cy, 1);
  // The handles let ImageList_DrawEx select the strips into a DC, while the shared pointers give
  // direct access to the same pixels.
  h->imageHandle = Insert(h->image);
  h->maskHandle = Insert(h->mask);
  std::lock_guard g(g_lock);
  Lists().insert(h);
  return h;
}

BOOL ImageList_Destroy(HIMAGELIST h) {
  {
    std::lock_guard g(g_lock);
    // Erasing under the lock decides who owns the list, so a second destroy of the same handle
    // returns FALSE and frees nothing.
    if (!h || !Lists().erase(h)) return FALSE;
  }
  DeleteObject(h->imageHandle);
  DeleteObject(h->maskHandle);
  delete h;
  return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST h) { return Valid(h) ? h->count : 0; }

BOOL ImageList_GetIconSize(HIMAGELIST h, int* cx, int* cy) {
  if (!Valid(h) || !cx || !cy) return FALSE;
  *cx = h->cx;
  *cy = h->cy;
  return TRUE;
}

int ImageList_Add(HIMAGELIST h, HBITMAP img, HBITMAP mask) { return AddImages(h, img, mask, std::nullopt); }

int ImageList_AddMasked(HIMAGELIST h, HBITMAP img, COLORREF crMask) {
  // Must precede AddImages, because Store blackens the transparent pixels only when the flag is
  // set.
  if (Valid(h)) h->flags |= ILC_MASK;
  return AddImages(h, img, nullptr, ToRgb(crMask));
}

// An index of -1 appends the icon; any other valid index overwrites that image and leaves count
// alone.
int ImageList_ReplaceIcon(HIMAGELIST h, int i, HICON icon) {
  if (!Valid(h) || i < -1 || i >= h->count) return -1;
  ICONINFO ii{};
  if (!GetIconInfo(icon, &ii)) return -1;
  // The icon drawn at the list's size on black, with its own mask stretched alike.
  HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), h->cx, h->cy, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  HBITMAP colour = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, nullptr, nullptr, 0);
  HBITMAP mask = CreateBitmap(h->cx, h->cy, 1, 1, nullptr);
  HGDIOBJ old = SelectObject(mem, colour);
  PatBlt(mem, 0, 0, h->cx, h->cy, BLACKNESS);
  DrawIconEx(mem, 0, 0, icon, h->cx, h->cy, 0, nullptr, DI_IMAGE);
  SelectObject(mem, mask);
  DrawIconEx(mem, 0, 0, icon, h->cx, h->cy, 0, nullptr, DI_MASK);
  // Both bitmaps must be out of the DC before they are deleted below.
  SelectObject(mem, old);
  int index = i;
  if (i == -1) {
    index = AddImages(h, colour, mask, std::nullopt);
  } else {
    auto c = Lookup<Bitmap>(colour);
    auto m = Lookup<Bitmap>(mask);
    c->LoadAll();
    Store(h, i, *c, 0, m.get(), std::nullopt);
  }
  DeleteObject(colour);
  DeleteObject(mask);
  // GetIconInfo creates these two bitmaps for the caller, who has to delete them.
  DeleteObject(ii.hbmColor);
  DeleteObject(ii.hbmMask);
  DeleteDC(mem);
  DeleteDC(screen);
  return index;
}

BOOL ImageList_Remove(HIMAGELIST h, int i) {
  if (!Valid(h) || i < -1 || i >= h->count) return FALSE;
  if (i == -1) {
    // Only the count is reset; the strips keep their size until the next add.
    h->count = 0;
    return TRUE;
  }
  for (auto* b : {h->image.get(), h->mask.get()})
    for (int y = 0; y < h->cy; ++y) {
      auto row = b->px.begin() + ptrdiff_t(y) * b->width;
      // Closes the gap row by row: with cx 16, count 3 and i 0, columns 16 to 47 move to 0 to 31.
      // A forward copy is right for this overlap, since the target lies before the source.
      std::copy(row + ptrdiff_t(i + 1) * h->cx, row + ptrdiff_t(h->count) * h->cx, row + ptrdiff_t(i) * h->cx);
    }
  --h->count;
  return TRUE;
}

COLORREF ImageList_SetBkColor(HIMAGELIST h, COLORREF c) {
  if (!Valid(h)) return CLR_NONE;
  COLORREF old = h->bk;
  h->bk = c;
  return old;
}

COLORREF ImageList_GetBkColor(HIMAGELIST h) { return Valid(h) ? h->bk : CLR_NONE; }

BOOL ImageList_SetOverlayImage(HIMAGELIST h, int image, int overlay) {
  if (!Valid(h) || overlay < 1 || overlay > 15 || image < 0 || image >= h->count) return FALSE;
  // Stored plus one, so that 0 can mean that no overlay is set.
  h->overlays[overlay] = image + 1;
  return TRUE;
}

BOOL ImageList_DrawEx(HIMAGELIST h, int i, HDC dst, int x, int y, int dx, int dy, COLORREF bk, COLORREF fg, UINT style) {
  if (!Valid(h) || i < 0 || i >= h->count || !LookupDC(dst)) return FALSE;
  // A size of zero or less means the whole image; other sizes crop, since BitBlt does not scale.
  int w = dx > 0 ? dx : h->cx, hh = dy > 0 ? dy : h->cy;
  if (bk == CLR_DEFAULT) bk = h->bk;
  HDC mem = CreateCompatibleDC(dst);
  HGDIOBJ old = SelectObject(mem, h->maskHandle);
  // A monochrome source takes the text colour for 0 bits and the background colour for 1 bits.
  // Opaque pixels thus become black and transparent ones white, so SRCAND clears the shape and
  // keeps the surroundings before SRCPAINT adds the image.
  COLORREF text = SetTextColor(dst, RGB(0, 0, 0)), back = SetBkColor(dst, RGB(255, 255, 255));
  int sx = i * h->cx;
  bool masked = HasMask(h) && (bk == CLR_NONE || (style & ILD_TRANSPARENT));
  if (style & ILD_MASK) {
    BitBlt(dst, x, y, w, hh, mem, sx, 0, SRCCOPY);
  } else if (masked) {
    BitBlt(dst, x, y, w, hh, mem, sx, 0, SRCAND);
    SelectObject(mem, h->imageHandle);
    BitBlt(dst, x, y, w, hh, mem, sx, 0, SRCPAINT);
  } else {
    if (HasMask(h) && bk != CLR_NONE) {
      // Transparent pixels take the background colour.
      HBRUSH b = CreateSolidBrush(bk);
      RECT r{x, y, x + w, y + hh};
      FillRect(dst, &r, b);
      DeleteObject(b);
      BitBlt(dst, x, y, w, hh, mem, sx, 0, SRCAND);
      SelectObject(mem, h->imageHandle);
      BitBlt(dst, x, y, w, hh, mem, sx, 0, SRCPAINT);
    } else {
      // Only lists without a mask get here, so the image is copied as an opaque rectangle.
      SelectObject(mem, h->imageHandle);
      BitBlt(dst, x, y, w, hh, mem, sx, 0, SRCCOPY);
    }
  }
  if (style & (ILD_SELECTED | ILD_BLEND25)) {
    // Selected images are dithered with the highlight colour: every other pixel.
    COLORREF hl = fg == CLR_DEFAULT || fg == CLR_NONE ? RGB(10, 36, 106) : fg;
    for (int yy = 0; yy < hh; ++yy)
      for (int xx = (yy & 1); xx < w; xx += 2) {
        bool transparent = HasMask(h) && h->mask->px[size_t(yy) * h->mask->width + size_t(sx + xx)] != 0;
        if (!transparent) SetPixel(dst, x + xx, y + yy, hl);
      }
  }
  SetTextColor(dst, text);
  SetBkColor(dst, back);
  SelectObject(mem, old);
  DeleteDC(mem);
  // The overlay number sits in bits 8 to 11, so a style of 0x200 selects overlay 2.
  UINT overlay = (style & ILD_OVERLAYMASK) >> 8;
  // The nested call passes no overlay bits, so it goes one level deep. Its result is ignored: an
  // index past count simply draws nothing.
  if (overlay && h->overlays[overlay])
    ImageList_DrawEx(h, h->overlays[overlay] - 1, dst, x, y, dx, dy, CLR_NONE, CLR_NONE, ILD_TRANSPARENT);
  return TRUE;
}

BOOL ImageList_Draw(HIMAGELIST h, int i, HDC dst, int x, int y, UINT style) {
  return ImageList_DrawEx(h, i, dst, x, y, 0, 0, CLR_DEFAULT, CLR_DEFAULT, style);
}

HICON ImageList_GetIcon(HIMAGELIST h, int i, UINT) {
  if (!Valid(h) || i < 0 || i >= h->count) return nullptr;
  HBITMAP colour = CreateBitmap(h->cx, h->cy, 1, 32, nullptr);
  HBITMAP mask = CreateBitmap(h->cx, h->cy, 1, 1, nullptr);
  auto c = Lookup<Bitmap>(colour);
  auto m = Lookup<Bitmap>(mask);
  for (int y = 0; y < h->cy; ++y)
    for (int x = 0; x < h->cx; ++x) {
      c->px[size_t(y) * h->cx + x] = h->image->px[size_t(y) * h->image->width + size_t(i) * h->cx + x];
      // Without a mask, 0 marks each pixel opaque.
      m->px[size_t(y) * h->cx + x] = HasMask(h) ? h->mask->px[size_t(y) * h->mask->width + size_t(i) * h->cx + x] : 0;
    }
  ICONINFO ii{TRUE, 0, 0, mask, colour};
  HICON icon = CreateIconIndirect(&ii);
  // CreateIconIndirect makes its own copies, so these can go.
  DeleteObject(colour);
  DeleteObject(mask);
  return icon;
}
