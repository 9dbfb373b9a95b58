// Pictures (PNG through libpng, JPEG through libjpeg, GIF through giflib, BMP read here), BMP
// writing, and icons and cursors.
#include "win32/gdi_image.h"

#include <cstdio>
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "gdi_internal.h"
#include "icon_file.h"
#include "win32/byte_order.h"
#include "win32/gdi_draw.h"
#include "win32/resources.h"
#include "win32/utf.h"

namespace win32::gdi {
namespace {

constexpr int kIconType = 100;  // not a GDI object type: icons belong to the window system
constexpr long long kMaxPictureBytes = 1LL << 30;
// Pictures from outside bytes are refused beyond 64 M pixels (8192 x 8192): their stated size is
// what is allocated, before any pixel data has been read.
constexpr long long kMaxPicturePixels = 1LL << 26;

class Icon : public GdiObject {
 public:
  Icon() : GdiObject(kIconType) {}
  ~Icon() override {
    if (color) DeleteObject(color);
    if (mask) DeleteObject(mask);
  }
  bool isIcon = true;
  bool shared = false;  // loaded with LR_SHARED: lives as long as the program
  POINT hotspot{0, 0};
  HBITMAP color = nullptr;  // 32 bpp; null for a monochrome icon
  HBITMAP mask = nullptr;   // 1 bpp (twice the height for a monochrome icon)
};

HBITMAP NewBitmap(int w, int h, int bpp, std::shared_ptr<Bitmap>* out) {
  auto b = std::make_shared<Bitmap>(w, h, bpp);
  if (out) *out = b;
  return Insert(b);
}

// A 32-bpp bitmap from RGBA pixels composed over white.
HBITMAP FromRgba(const uint8_t* rgba, int w, int h) {
  std::shared_ptr<Bitmap> b;
  HBITMAP hb = NewBitmap(w, h, 32, &b);
  for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
    const uint8_t* p = rgba + 4 * i;
    auto over = [&](uint8_t c) { return uint32_t((c * p[3] + 255 * (255 - p[3]) + 127) / 255); };
    b->px[i] = (over(p[0]) << 16) | (over(p[1]) << 8) | over(p[2]);
  }
  return hb;
}

HBITMAP DecodePng(const uint8_t* data, size_t size) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, data, size)) return nullptr;
  img.format = PNG_FORMAT_RGBA;
  if ((long long)img.width * img.height > kMaxPicturePixels) {
    png_image_free(&img);
    return nullptr;
  }
  std::vector<uint8_t> buf(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr)) {
    png_image_free(&img);
    return nullptr;
  }
  return FromRgba(buf.data(), int(img.width), int(img.height));
}

struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

// libjpeg reports a corrupt stream by the error exit's longjmp out of this frame: it holds no object
// with a destructor, and its buffers are malloc'ed and freed on either way out. RGBA rows in *out.
bool DecodeJpegRgba(const uint8_t* data, size_t size, uint8_t** out, int* width, int* height) {
  jpeg_decompress_struct cinfo{};
  JpegError err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = [](j_common_ptr c) { longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); };
  err.mgr.output_message = [](j_common_ptr) {};
  uint8_t* volatile rgba = nullptr;
  uint8_t* volatile row = nullptr;
  if (setjmp(err.jump)) {
    std::free(rgba);
    std::free(row);
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK ||
      (long long)cinfo.image_width * cinfo.image_height > kMaxPicturePixels) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  const size_t w = cinfo.output_width, h = cinfo.output_height;
  rgba = static_cast<uint8_t*>(std::malloc(w * h * 4 + 1));
  row = static_cast<uint8_t*>(std::malloc(w * 3 + 1));
  if (!rgba || !row) longjmp(err.jump, 1);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW r = row;
    const size_t y = cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &r, 1);
    for (size_t x = 0; x < w; ++x) {
      uint8_t* p = &rgba[(y * w + x) * 4];
      p[0] = row[3 * x], p[1] = row[3 * x + 1], p[2] = row[3 * x + 2], p[3] = 255;
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::free(row);
  *out = rgba;
  *width = int(w);
  *height = int(h);
  return true;
}

HBITMAP DecodeJpeg(const uint8_t* data, size_t size) {
  uint8_t* rgba = nullptr;
  int w = 0, h = 0;
  if (!DecodeJpegRgba(data, size, &rgba, &w, &h)) return nullptr;
  HBITMAP b = FromRgba(rgba, w, h);
  std::free(rgba);
  return b;
}

struct GifSource {
  const uint8_t* data;
  size_t size, pos;
};

// Whether the frames of a GIF can be read into memory: giflib allocates each frame's stated size
// before decoding it, so the frames together must stay within the picture limit, and each one's
// LZW data must be able to fill it (a code of at least 2 bits yields at most 4096 pixels).
bool GifFramesFit(const uint8_t* p, size_t n) {
  if (n < 13) return false;
  auto colorTable = [](uint8_t flags) { return (flags & 0x80) ? size_t(3) << ((flags & 7) + 1) : 0; };
  size_t pos = 13 + colorTable(p[10]);
  // Skips a chain of data sub-blocks and its terminator; false when the bytes end first.
  auto subBlocks = [&](size_t* bytes) {
    while (pos < n) {
      const size_t len = p[pos++];
      if (len == 0) return true;
      pos += len;
      *bytes += len;
    }
    return false;
  };
  long long pixels = 0;
  while (pos < n && p[pos] != 0x3B) {
    const uint8_t kind = p[pos++];
    size_t bytes = 0;
    if (kind == 0x21) {  // extension: label, then sub-blocks
      if (++pos > n || !subBlocks(&bytes)) return false;
      continue;
    }
    if (kind != 0x2C || n - pos < 10) return false;
    const long long area = (long long)win32::GetLe16(p + pos + 4) * win32::GetLe16(p + pos + 6);
    pos += 9 + colorTable(p[pos + 8]) + 1;  // descriptor, local table, LZW code size
    if (!subBlocks(&bytes)) return false;
    pixels += area;
    if (pixels > kMaxPicturePixels || area > (long long)bytes * 16384) return false;
  }
  return true;
}

HBITMAP DecodeGif(const uint8_t* data, size_t size) {
  if (!GifFramesFit(data, size)) return nullptr;
  GifSource src{data, size, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&src, [](GifFileType* g, GifByteType* out, int n) -> int {
    auto* s = static_cast<GifSource*>(g->UserData);
    size_t k = std::min(size_t(n < 0 ? 0 : n), s->size - s->pos);
    std::memcpy(out, s->data + s->pos, k);
    s->pos += k;
    return int(k);
  }, &error);
  if (!gif) return nullptr;
  HBITMAP result = nullptr;
  if (DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0 && gif->SWidth > 0 && gif->SHeight > 0 &&
      (long long)gif->SWidth * gif->SHeight <= kMaxPicturePixels) {
    const SavedImage& frame = gif->SavedImages[0];
    ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
    int transparent = -1;
    GraphicsControlBlock gcb;
    if (DGifSavedExtensionToGCB(gif, 0, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
    int w = gif->SWidth, h = gif->SHeight;
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4, 255);  // white where the frame does not reach
    const GifImageDesc& d = frame.ImageDesc;
    for (int y = 0; map && y < d.Height; ++y)
      for (int x = 0; x < d.Width; ++x) {
        int tx = d.Left + x, ty = d.Top + y;
        if (tx < 0 || ty < 0 || tx >= w || ty >= h) continue;
        int idx = frame.RasterBits[size_t(y) * d.Width + x];
        uint8_t* p = &rgba[(size_t(ty) * w + tx) * 4];
        if (idx == transparent || idx >= map->ColorCount) continue;
        p[0] = map->Colors[idx].Red, p[1] = map->Colors[idx].Green, p[2] = map->Colors[idx].Blue;
      }
    result = FromRgba(rgba.data(), w, h);
  }
  DGifCloseFile(gif, &error);
  return result;
}

// A DIB (header, colour table, bits) held in n bytes; bits at bitsOffset when given.
std::shared_ptr<Bitmap> ParseDib(const uint8_t* p, size_t n, size_t bitsOffset = 0, LONG heightOverride = 0) {
  if (n < 40) return nullptr;
  uint32_t hsize = win32::GetLe32(p);
  if (hsize < 40 || hsize > n) return nullptr;
  BITMAPINFOHEADER h{hsize, LONG(win32::GetLe32(p + 4)), LONG(win32::GetLe32(p + 8)), win32::GetLe16(p + 12), win32::GetLe16(p + 14), win32::GetLe32(p + 16),
                     win32::GetLe32(p + 20), LONG(win32::GetLe32(p + 24)), LONG(win32::GetLe32(p + 28)), win32::GetLe32(p + 32), win32::GetLe32(p + 36)};
  if (heightOverride) h.biHeight = heightOverride;
  if (h.biBitCount > 32 || h.biClrUsed > 256) return nullptr;
  // A header of 52 bytes and more holds the bit-field masks itself; no table follows it then.
  const bool masksInHeader = h.biCompression == BI_BITFIELDS && hsize >= 52;
  const size_t table = size_t(ColorTableSize(h)) * 4;
  const size_t after = masksInHeader ? 0 : table;
  if (hsize + after > n) return nullptr;
  // Masks taken from the header must lie within it (a table for fewer bits than the masks' is no DIB).
  if (masksInHeader && 40 + table > hsize) return nullptr;
  // An aligned copy of header and table, as the DIB functions expect.
  std::vector<uint32_t> info((sizeof(BITMAPINFOHEADER) + table + 3) / 4 + 1);
  h.biSize = sizeof(BITMAPINFOHEADER);
  std::memcpy(info.data(), &h, sizeof h);
  std::memcpy(reinterpret_cast<uint8_t*>(info.data()) + sizeof h, masksInHeader ? p + 40 : p + hsize, table);
  size_t off = bitsOffset ? bitsOffset : hsize + after;
  if (off > n) return nullptr;
  long long absH = h.biHeight < 0 ? -(long long)h.biHeight : h.biHeight;
  long long stride = ((long long)h.biWidth * h.biBitCount + 31) / 32 * 4;
  if (h.biWidth <= 0 || absH <= 0 || stride * absH > (long long)(n - off)) return nullptr;
  return BitmapFromDib(reinterpret_cast<const BITMAPINFO*>(info.data()), p + off, n - off, DIB_RGB_COLORS, nullptr);
}

HBITMAP DecodeBmp(const uint8_t* data, size_t size) {
  if (size < 14 + 40 || data[0] != 'B' || data[1] != 'M') return nullptr;
  uint32_t offBits = win32::GetLe32(data + 10);
  if (offBits < 14 || offBits > size) return nullptr;
  auto b = ParseDib(data + 14, size - 14, offBits - 14);
  if (!b) return nullptr;
  b->bpp = 32;  // pictures are handed out at 32 bpp
  b->colors.clear();
  auto hb = Insert(b);
  return hb;
}

// A 32-bpp bitmap and 1-bpp mask from an icon image (DIB with XOR and AND halves, or PNG).
bool IconImage(const uint8_t* p, size_t n, HBITMAP* color, HBITMAP* mask) {
  if (n >= 8 && std::memcmp(p, "\x89PNG", 4) == 0) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, p, n)) return false;
    img.format = PNG_FORMAT_RGBA;
    if (img.width > 1024 || img.height > 1024) {
      png_image_free(&img);
      return false;
    }
    std::vector<uint8_t> buf(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr)) return false;
    int w = int(img.width), h = int(img.height);
    std::shared_ptr<Bitmap> c, m;
    *color = NewBitmap(w, h, 32, &c);
    *mask = NewBitmap(w, h, 1, &m);
    for (size_t i = 0; i < size_t(w) * h; ++i) {
      const uint8_t* q = &buf[4 * i];
      bool opaque = q[3] >= 128;
      c->px[i] = opaque ? (uint32_t(q[0]) << 16) | (uint32_t(q[1]) << 8) | q[2] : 0;
      m->px[i] = opaque ? 0 : 0xFFFFFF;
    }
    return true;
  }
  if (n < 40) return false;
  LONG height2 = LONG(win32::GetLe32(p + 8));
  LONG h = height2 / 2;
  LONG w = LONG(win32::GetLe32(p + 4));
  if (w <= 0 || h <= 0 || w > 1024 || h > 1024) return false;
  auto xorPart = ParseDib(p, n, 0, h);
  if (!xorPart) return false;
  // The AND mask follows the XOR bits: 1 bpp rows, bottom-up.
  uint32_t hsize = win32::GetLe32(p);
  BITMAPINFOHEADER hdr{};
  hdr.biBitCount = win32::GetLe16(p + 14);
  hdr.biClrUsed = win32::GetLe32(p + 32);
  size_t xorBytes = size_t(((w * hdr.biBitCount + 31) / 32) * 4) * size_t(h);
  size_t andOff = hsize + size_t(ColorTableSize(hdr)) * 4 + xorBytes;
  size_t andStride = size_t(((w + 31) / 32) * 4);
  std::shared_ptr<Bitmap> m;
  *mask = NewBitmap(w, h, 1, &m);
  if (andOff + andStride * size_t(h) <= n) {
    for (LONG y = 0; y < h; ++y) {
      const uint8_t* row = p + andOff + size_t(h - 1 - y) * andStride;
      for (LONG x = 0; x < w; ++x) m->px[size_t(y) * w + x] = ((row[x >> 3] >> (7 - (x & 7))) & 1) ? 0xFFFFFF : 0;
    }
  }
  if (hdr.biBitCount == 32) {
    // 32-bpp images carry their transparency in the alpha bytes (the AND mask may be empty).
    const uint8_t* bits = p + hsize + size_t(ColorTableSize(hdr)) * 4;
    bool anyAlpha = false;
    for (size_t i = 0; i < size_t(w) * size_t(h) && !anyAlpha; ++i) anyAlpha = bits[4 * i + 3] != 0;
    for (LONG y = 0; anyAlpha && y < h; ++y)
      for (LONG x = 0; x < w; ++x) {
        bool clear = bits[(size_t(h - 1 - y) * size_t(w) + size_t(x)) * 4 + 3] < 128;
        m->px[size_t(y) * w + x] = clear ? 0xFFFFFF : 0;
        if (clear) xorPart->px[size_t(y) * w + x] = 0;
      }
  }
  xorPart->bpp = 32;
  xorPart->colors.clear();
  *color = Insert(xorPart);
  return true;
}

HICON NewIcon(bool isIcon, POINT hot, HBITMAP color, HBITMAP mask) {
  auto icon = std::make_shared<Icon>();
  icon->isIcon = isIcon;
  icon->hotspot = hot;
  icon->color = color;
  icon->mask = mask;
  return Insert(icon);
}

// The entry of an icon or cursor directory that suits cx x cy best: nearest size, then most
// colours. Entries are `stride` bytes apart, each starting with width and height bytes (0 means
// 256) and holding its colour depth at `bppAt` (-1: a cursor, taken as 32 bpp).
int NearestIconEntry(const uint8_t* first, int count, size_t stride, int bppAt, int cx, int cy) {
  int best = -1;
  long bestScore = 0;
  for (int i = 0; i < count; ++i) {
    const uint8_t* e = first + stride * size_t(i);
    int w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
    int bpp = bppAt >= 0 ? win32::GetLe16(e + bppAt) : 32;
    long score = (long(std::abs(w - cx)) + std::abs(h - cy)) * 1000 - bpp;
    if (best < 0 || score < bestScore) best = i, bestScore = score;
  }
  return best;
}

}  // namespace

HICON IconFromFile(const uint8_t* f, size_t n, int cx, int cy, bool wantIcon) {
  if (!f || n < 6 || win32::GetLe16(f) != 0) return nullptr;
  uint16_t type = win32::GetLe16(f + 2), count = win32::GetLe16(f + 4);
  if ((type != 1 && type != 2) || count == 0 || 6 + size_t(count) * 16 > n) return nullptr;
  const uint8_t* e = f + 6 + 16 * NearestIconEntry(f + 6, count, 16, type == 1 ? 6 : -1, cx, cy);
  uint32_t size = win32::GetLe32(e + 8), off = win32::GetLe32(e + 12);
  if (off > n || size > n - off) return nullptr;
  HBITMAP color, mask;
  if (!IconImage(f + off, size, &color, &mask)) return nullptr;
  POINT hot = type == 2 ? POINT{win32::GetLe16(e + 4), win32::GetLe16(e + 6)} : POINT{0, 0};
  return NewIcon(type == 1 && wantIcon, hot, color, mask);
}

namespace {

bool ReadFile(const char* path, std::vector<uint8_t>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  std::streamoff n = in.tellg();
  if (n < 0 || n > kMaxPictureBytes) return false;
  in.seekg(0);
  out->resize(size_t(n));
  return bool(in.read(reinterpret_cast<char*>(out->data()), n));
}

void Put16(std::vector<uint8_t>& v, uint16_t x) { v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8)}); }
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)});
}

}  // namespace
}  // namespace win32::gdi

using namespace win32::gdi;

HBITMAP LoadPictureFromMemory(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  HBITMAP b = nullptr;
  if (p && size >= 8) {
    if (std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0) b = DecodePng(p, size);
    else if (p[0] == 0xFF && p[1] == 0xD8) b = DecodeJpeg(p, size);
    else if (std::memcmp(p, "GIF8", 4) == 0) b = DecodeGif(p, size);
    else if (p[0] == 'B' && p[1] == 'M') b = DecodeBmp(p, size);
  }
  if (!b) SetLastError(ERROR_INVALID_DATA);
  return b;
}

HBITMAP LoadPictureFile(const char* path) {
  std::vector<uint8_t> bytes;
  if (!path || !ReadFile(path, &bytes)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  return LoadPictureFromMemory(bytes.data(), bytes.size());
}

BOOL SaveBitmapBmp(HBITMAP hbm, const char* path) {
  auto b = Lookup<Bitmap>(hbm);
  if (!b || !path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  b->LoadAll();
  int bpp = b->bpp == 16 ? 24 : b->bpp;
  std::vector<RGBQUAD> pal = bpp <= 8 ? b->colors : std::vector<RGBQUAD>{};
  if (bpp <= 8) pal.resize(size_t(1) << bpp, RGBQUAD{0, 0, 0, 0});
  uint32_t stride = uint32_t(((b->width * bpp + 31) / 32) * 4);
  uint32_t offBits = 14 + 40 + uint32_t(pal.size()) * 4;
  std::vector<uint8_t> out;
  out.reserve(offBits + size_t(stride) * b->height);
  out.insert(out.end(), {'B', 'M'});
  Put32(out, offBits + stride * uint32_t(b->height));
  Put32(out, 0);
  Put32(out, offBits);
  Put32(out, 40);
  Put32(out, uint32_t(b->width));
  Put32(out, uint32_t(b->height));  // bottom-up
  Put16(out, 1);
  Put16(out, uint16_t(bpp));
  Put32(out, BI_RGB);
  Put32(out, stride * uint32_t(b->height));
  Put32(out, 3780);  // 96 dpi
  Put32(out, 3780);
  Put32(out, uint32_t(pal.size()));
  Put32(out, 0);
  for (const RGBQUAD& q : pal) out.insert(out.end(), {q.rgbBlue, q.rgbGreen, q.rgbRed, 0});
  std::vector<uint8_t> row(stride);
  for (int y = b->height - 1; y >= 0; --y) {
    std::fill(row.begin(), row.end(), 0);
    EncodeRow(&b->px[size_t(y) * b->width], b->width, bpp, pal.data(), int(pal.size()), row.data());
    out.insert(out.end(), row.begin(), row.end());
  }
  return WriteFileWhole(path, [&](FILE* f) { return std::fwrite(out.data(), 1, out.size(), f) == out.size(); });
}

// Icons ------------------------------------------------------------------------------------------

static std::shared_ptr<Icon> LookupIcon(HICON h) {
  auto obj = Lookup<GdiObject>(h);
  if (!obj || obj->Type() != kIconType) {
    SetLastError(ERROR_INVALID_HANDLE);  // ERROR_INVALID_CURSOR_HANDLE on Windows
    return nullptr;
  }
  return std::static_pointer_cast<Icon>(obj);
}

static HBITMAP CopyBitmap(HBITMAP h) {
  auto b = h ? Lookup<Bitmap>(h) : nullptr;
  if (!b) return nullptr;
  b->LoadAll();
  auto c = std::make_shared<Bitmap>(b->width, b->height, b->bpp == 1 ? 1 : 32);
  c->px = b->px;
  return Insert(c);
}

HICON CreateIconIndirect(PICONINFO ii) {
  if (!ii || !ii->hbmMask) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HBITMAP mask = CopyBitmap(ii->hbmMask);
  HBITMAP color = ii->hbmColor ? CopyBitmap(ii->hbmColor) : nullptr;
  if (!mask) return nullptr;
  return NewIcon(ii->fIcon != 0, POINT{LONG(ii->xHotspot), LONG(ii->yHotspot)}, color, mask);
}

BOOL GetIconInfo(HICON h, PICONINFO ii) {
  auto icon = LookupIcon(h);
  if (!icon || !ii) return FALSE;
  ii->fIcon = icon->isIcon;
  ii->xHotspot = DWORD(icon->hotspot.x);
  ii->yHotspot = DWORD(icon->hotspot.y);
  ii->hbmMask = CopyBitmap(icon->mask);
  ii->hbmColor = icon->color ? CopyBitmap(icon->color) : nullptr;
  return TRUE;
}

BOOL DestroyIcon(HICON h) {
  auto icon = LookupIcon(h);
  if (!icon) return FALSE;
  if (icon->shared) return TRUE;  // the program keeps its shared icons
  RemoveObject(h);
  return TRUE;
}

HICON CopyIcon(HICON h) {
  auto icon = LookupIcon(h);
  if (!icon) return nullptr;
  return NewIcon(icon->isIcon, icon->hotspot, icon->color ? CopyBitmap(icon->color) : nullptr, CopyBitmap(icon->mask));
}

HICON CreateIconFromResourceEx(const BYTE* bits, DWORD size, BOOL fIcon, DWORD, int, int, UINT) {
  if (!bits) return nullptr;
  POINT hot{0, 0};
  if (!fIcon) {
    // A cursor resource starts with its hot spot.
    if (size < 4) return nullptr;
    hot = POINT{win32::GetLe16(bits), win32::GetLe16(bits + 2)};
    bits += 4;
    size -= 4;
  }
  HBITMAP color, mask;
  if (!IconImage(bits, size, &color, &mask)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return NewIcon(fIcon != 0, hot, color, mask);
}

BOOL DrawIconEx(HDC hdc, int x, int y, HICON h, int cx, int cy, UINT, HBRUSH bg, UINT flags) {
  auto icon = LookupIcon(h);
  if (!icon || !LookupDC(hdc)) return FALSE;
  BITMAP bm{};
  GetObjectW(icon->mask, sizeof bm, &bm);
  int w = bm.bmWidth, hgt = icon->color ? bm.bmHeight : bm.bmHeight / 2;
  if (cx == 0 || (flags & DI_DEFAULTSIZE)) cx = w;
  if (cy == 0 || (flags & DI_DEFAULTSIZE)) cy = hgt;
  if (bg) {
    RECT r{x, y, x + cx, y + cy};
    FillRect(hdc, &r, bg);
  }
  HDC mem = CreateCompatibleDC(hdc);
  HGDIOBJ old = SelectObject(mem, icon->mask);
  COLORREF text = SetTextColor(hdc, RGB(0, 0, 0)), back = SetBkColor(hdc, RGB(255, 255, 255));
  // AND with the mask, then XOR the image: the classic icon drawing.
  if (flags & DI_MASK) StretchBlt(hdc, x, y, cx, cy, mem, 0, 0, w, hgt, (flags & DI_IMAGE) ? SRCAND : SRCCOPY);
  if (flags & DI_IMAGE) {
    if (icon->color) {
      SelectObject(mem, icon->color);
      StretchBlt(hdc, x, y, cx, cy, mem, 0, 0, w, hgt, (flags & DI_MASK) ? SRCINVERT : SRCCOPY);
    } else {
      StretchBlt(hdc, x, y, cx, cy, mem, 0, hgt, w, hgt, (flags & DI_MASK) ? SRCINVERT : SRCCOPY);
    }
  }
  SetTextColor(hdc, text);
  SetBkColor(hdc, back);
  SelectObject(mem, old);
  DeleteDC(mem);
  return TRUE;
}

BOOL DrawIcon(HDC hdc, int x, int y, HICON h) { return DrawIconEx(hdc, x, y, h, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE); }

namespace {

// The shared icons and cursors (LR_SHARED, LoadIcon): one per module, type, name and size.
struct SharedImages {
  std::mutex lock;
  std::map<std::tuple<HMODULE, UINT, std::u16string, int, int>, HICON> loaded;
};
SharedImages& Shared() {
  static auto* s = new SharedImages;  // shared icons live as long as the program
  return *s;
}

std::u16string ResourceKey(LPCWSTR name) {
  if (IS_INTRESOURCE(name)) return u"#" + std::u16string(1, char16_t(reinterpret_cast<ULONG_PTR>(name)));
  std::u16string key;
  for (const char16_t* c = reinterpret_cast<const char16_t*>(name); *c; ++c)
    key += (*c >= u'a' && *c <= u'z') ? char16_t(*c - 32) : *c;
  return key;
}

// The bytes of a resource of the module, or null with the lookup's error.
const BYTE* ResourceBytes(HINSTANCE module, LPCWSTR name, LPCWSTR type, DWORD* size) {
  HRSRC found = FindResourceW(module, name, type);
  if (!found) return nullptr;
  *size = SizeofResource(module, found);
  return static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
}

// An icon or cursor of a module's resources: the group's entry nearest the size, then its image.
HICON IconFromResources(HINSTANCE module, LPCWSTR name, bool icon, int cx, int cy) {
  DWORD size = 0;
  const BYTE* group = ResourceBytes(module, name, icon ? RT_GROUP_ICON : RT_GROUP_CURSOR, &size);
  if (!group) return nullptr;
  const int id = size >= 6 && 6 + size_t(win32::GetLe16(group + 4)) * 14 <= size
                     ? LookupIconIdFromDirectoryEx(const_cast<BYTE*>(group), icon, cx, cy, 0)
                     : 0;
  const BYTE* image = id ? ResourceBytes(module, MAKEINTRESOURCEW(WORD(id)), icon ? RT_ICON : RT_CURSOR, &size) : nullptr;
  HICON h = image ? CreateIconFromResourceEx(image, size, icon, 0x30000, cx, cy, 0) : nullptr;
  if (!h) SetLastError(ERROR_INVALID_DATA);
  return h;
}

// A bitmap as LoadImage hands it out: converted to the display's 32 bits unless a DIB section
// was asked for (monochrome stays as it is).
HANDLE InsertLoadedBitmap(std::shared_ptr<Bitmap> b, UINT load) {
  if (!b) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  if (!(load & LR_CREATEDIBSECTION) && b->bpp > 1) {
    b->bpp = 32;
    b->colors.clear();
  }
  return Insert(b);
}

HANDLE LoadResourceImage(HINSTANCE module, LPCWSTR name, UINT type, int cx, int cy, UINT load) {
  if (type == IMAGE_BITMAP) {
    DWORD size = 0;
    const BYTE* dib = ResourceBytes(module, name, RT_BITMAP, &size);
    if (!dib) return nullptr;
    auto b = ParseDib(dib, size, 0);
    return InsertLoadedBitmap(std::move(b), load);
  }
  if (type != IMAGE_ICON && type != IMAGE_CURSOR) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  cx = cx ? cx : 32;
  cy = cy ? cy : 32;
  if (!(load & LR_SHARED)) return IconFromResources(module, name, type == IMAGE_ICON, cx, cy);
  SharedImages& s = Shared();
  std::lock_guard g(s.lock);
  HICON& h = s.loaded[{module, type, ResourceKey(name), cx, cy}];
  if (!h) {
    h = IconFromResources(module, name, type == IMAGE_ICON, cx, cy);
    if (auto icon = h ? LookupIcon(h) : nullptr) icon->shared = true;
  }
  return h;
}

}  // namespace

int LookupIconIdFromDirectoryEx(BYTE* dir, BOOL fIcon, int cx, int cy, UINT) {
  if (!dir || win32::GetLe16(dir) != 0 || win32::GetLe16(dir + 2) != (fIcon ? 1 : 2) || win32::GetLe16(dir + 4) == 0) {
    SetLastError(ERROR_INVALID_DATA);
    return 0;
  }
  // Entries of 14 bytes: width, height (a cursor's holds both halves), colours, reserved,
  // planes, bit count, bytes, and the image's id last.
  const int count = win32::GetLe16(dir + 4);
  const uint8_t* first = dir + 6;
  if (fIcon) {
    const int best = NearestIconEntry(first, count, 14, 6, cx ? cx : 32, cy ? cy : 32);
    return win32::GetLe16(first + 14 * size_t(best) + 12);
  }
  // Cursor entries hold 16-bit width and height (doubled); compare them as bytes of one image.
  int best = -1;
  long bestScore = 0;
  for (int i = 0; i < count; ++i) {
    const uint8_t* e = first + 14 * size_t(i);
    long score = long(std::abs(win32::GetLe16(e) - (cx ? cx : 32))) + std::abs(win32::GetLe16(e + 2) / 2 - (cy ? cy : 32));
    if (best < 0 || score < bestScore) best = i, bestScore = score;
  }
  return win32::GetLe16(first + 14 * size_t(best) + 12);
}

namespace {

// The colour of a system icon's pixel (x, y of 32 x 32, sampled at the pixel's centre), or -1
// where it is transparent: the application window, the error's red disc with a white cross, the
// question's and information's blue discs with their white marks, the warning's yellow triangle
// with a black exclamation mark, the four coloured panes and the shield.
long SystemIconPixel(WORD id, int x, int y) {
  const double px = x + 0.5, py = y + 0.5, dx = px - 16, dy = py - 16;
  const bool disc = dx * dx + dy * dy <= 14.5 * 14.5;
  const auto in = [&](double l, double t, double r, double b) { return px >= l && px < r && py >= t && py < b; };
  constexpr long kWhite = 0xFFFFFF, kBlack = 0x000000, kBlue = 0x1F5FBF, kRed = 0xCC2222, kYellow = 0xF2C811,
                 kGrey = 0x505050;
  switch (id) {
    case 32512:  // application
      if (!in(2, 4, 30, 28)) return -1;
      if (!in(3, 5, 29, 27)) return kGrey;
      return in(3, 5, 29, 10) ? kBlue : kWhite;
    case 32513: {  // hand, error
      if (!disc) return -1;
      const bool cross = std::abs(dx) < 7.5 && std::abs(dy) < 7.5 && (std::abs(dx - dy) < 2.5 || std::abs(dx + dy) < 2.5);
      return cross ? kWhite : kRed;
    }
    case 32514: {  // question
      if (!disc) return -1;
      const double rx = px - 16, ry = py - 12.5, ring = std::sqrt(rx * rx + ry * ry);
      const bool hook = ring >= 3 && ring <= 6 && (ry < 1 || rx > 0);
      const bool mark = hook || in(14.5, 16.5, 17.5, 20.5) || in(14.5, 22.5, 17.5, 25.5);
      return mark ? kWhite : kBlue;
    }
    case 32515: {  // exclamation, warning
      // The triangle (16, 2), (30.5, 29), (1.5, 29); its outline one pixel wide.
      const auto inside = [&](double inset) {
        return py <= 29 - inset && py >= 2 + inset * 2 && std::abs(dx) <= (py - 2) * 14.5 / 27 - inset;
      };
      if (!inside(0)) return -1;
      if (!inside(1.2)) return kGrey;
      return in(14.5, 10, 17.5, 21) || in(14.5, 23, 17.5, 26) ? kBlack : kYellow;
    }
    case 32516:  // asterisk, information
      if (!disc) return -1;
      return in(14, 7, 18, 11) || in(14, 13, 18, 26) ? kWhite : kBlue;
    case 32517:  // the four panes
      if (!in(3, 3, 29, 29) || in(15, 3, 17, 29) || in(3, 15, 29, 17)) return -1;
      return px < 16 ? (py < 16 ? 0xE04020 : 0x2070E0) : (py < 16 ? 0x30B040 : 0xF0C020);
    case 32518: {  // shield
      const bool shield = std::abs(dx) <= 12 && py >= 3 && (py <= 17 || std::abs(dx) <= (29 - py) * 12 / 12);
      if (!shield) return -1;
      return (dx < 0) == (py < 16) ? kBlue : kYellow;
    }
    default:
      return -2;
  }
}

// The system's icon of an IDI_ id, painted once and shared; null for another id.
HICON SystemIcon(WORD id) {
  if (SystemIconPixel(id, 0, 0) == -2) return nullptr;
  static std::mutex lock;
  static auto* icons = new std::map<WORD, HICON>;  // live as long as the program
  std::lock_guard g(lock);
  HICON& h = (*icons)[id];
  if (h) return h;
  std::shared_ptr<Bitmap> color, mask;
  HBITMAP hColor = NewBitmap(32, 32, 32, &color), hMask = NewBitmap(32, 32, 1, &mask);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const long c = SystemIconPixel(id, x, y);
      color->At(x, y) = c < 0 ? 0 : uint32_t(c);
      mask->At(x, y) = c < 0 ? 0xFFFFFF : 0;
    }
  h = NewIcon(true, POINT{0, 0}, hColor, hMask);
  if (auto icon = LookupIcon(h)) icon->shared = true;
  return h;
}

}  // namespace

HICON LoadIconW(HINSTANCE module, LPCWSTR name) {
  // No module and a predefined id: the system's icons.
  if (!module && name && IS_INTRESOURCE(name))
    if (HICON h = SystemIcon(WORD(reinterpret_cast<ULONG_PTR>(name)))) return h;
  return static_cast<HICON>(LoadImageW(module, name, IMAGE_ICON, 32, 32, LR_SHARED));
}

HICON LoadIconA(HINSTANCE module, LPCSTR name) {
  if (!name || IS_INTRESOURCE(name)) return LoadIconW(module, reinterpret_cast<LPCWSTR>(name));
  const std::u16string wide = win32::Utf8ToUtf16(name);
  return LoadIconW(module, reinterpret_cast<LPCWSTR>(wide.c_str()));
}

HANDLE LoadImageW(HINSTANCE module, LPCWSTR name, UINT type, int cx, int cy, UINT load) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!(load & LR_LOADFROMFILE)) return LoadResourceImage(module, name, type, cx, cy, load);
  std::string path = win32::Utf16ToUtf8(name);
  std::vector<uint8_t> bytes;
  if (!ReadFile(path.c_str(), &bytes)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  if (type == IMAGE_BITMAP) {
    if (bytes.size() < 14 + 40 || bytes[0] != 'B' || bytes[1] != 'M') {
      SetLastError(ERROR_INVALID_DATA);
      return nullptr;
    }
    uint32_t offBits = win32::GetLe32(bytes.data() + 10);
    auto b = offBits >= 14 && offBits <= bytes.size() ? ParseDib(bytes.data() + 14, bytes.size() - 14, offBits - 14) : nullptr;
    return InsertLoadedBitmap(std::move(b), load);
  }
  if (type == IMAGE_ICON || type == IMAGE_CURSOR) {
    HICON icon = IconFromFile(bytes.data(), bytes.size(), cx ? cx : 32, cy ? cy : 32, type == IMAGE_ICON);
    if (!icon) SetLastError(ERROR_INVALID_DATA);
    return icon;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}
