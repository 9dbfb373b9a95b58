// PNG output of bitmaps through libpng.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gdi_internal.h"
#include "win32/gdi_snapshot.h"

using namespace win32::gdi;

namespace {

// Encodes a rectangle of a bitmap as 8-bit RGB PNG, to a file or into a string. Both public calls
// check their input and run LoadAll before WritePng, which expects a non-empty rectangle inside
// the bitmap. Pixels are 0xRRGGBB, so 0x112233 becomes the bytes 11, 22, 33. libpng reports errors
// by jumping back to setjmp; row is constructed before that point, so its memory is still released
// on the failure return.
bool WritePng(FILE* f, const Bitmap& b, const RECT& r) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  std::vector<png_byte> row(static_cast<size_t>(r.right - r.left) * 3);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(r.right - r.left), png_uint_32(r.bottom - r.top), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (LONG y = r.top; y < r.bottom; ++y) {
    for (LONG x = r.left; x < r.right; ++x) {
      uint32_t c = b.px[size_t(y) * b.width + x];
      size_t i = size_t(x - r.left) * 3;
      row[i] = png_byte(c >> 16);
      row[i + 1] = png_byte(c >> 8);
      row[i + 2] = png_byte(c);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

namespace win32::gdi {

// Writes under a temporary name and renames at the end, so a failed write leaves an existing file
// at path as it was.
BOOL WriteFileWhole(const char* path, const std::function<bool(std::FILE*)>& write) {
  std::string tmp = std::string(path) + ".part";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  bool ok = write(f);
  // fclose comes first in the expression so that the file is closed even after a failed write; a
  // failed final flush counts as an error too.
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(tmp.c_str(), path) != 0) {
    std::remove(tmp.c_str());
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
  }
  return TRUE;
}

}  // namespace win32::gdi

BOOL SaveBitmapPng(HBITMAP hbm, const RECT* part, const char* path) {
  auto b = Lookup<Bitmap>(hbm);
  if (!b || !path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  b->LoadAll();
  RECT all{0, 0, b->width, b->height};
  // Clipping keeps WritePng's pixel index in range: {-5, 0, 10, 10} on an 8 by 8 bitmap becomes
  // {0, 0, 8, 8}.
  RECT r = part ? Intersect(Normalized(*part), all) : all;
  if (IsEmpty(r)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return WriteFileWhole(path, [&](FILE* f) { return WritePng(f, *b, r); });
}

BOOL EncodeBitmapPng(HBITMAP hbm, std::string* out) {
  auto b = Lookup<Bitmap>(hbm);
  if (!b || !out || b->width <= 0 || b->height <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  b->LoadAll();
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  if (!f) return FALSE;
  const bool ok = WritePng(f, *b, RECT{0, 0, b->width, b->height});
  // The stream sets buf and len for good when it is closed, so they are read after this. The
  // buffer belongs to the caller and is freed on failure too, while out stays unchanged then.
  const bool closed = std::fclose(f) == 0;
  if (ok && closed) out->assign(buf, len);
  std::free(buf);
  return ok && closed ? TRUE : FALSE;
}
