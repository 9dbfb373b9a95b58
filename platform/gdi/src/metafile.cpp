// Enhanced and Windows metafiles as recorded rasters with their frame (see gdi_metafile.h).
#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "win32/byte_order.h"
#include "win32/errors.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_metafile.h"
#include "win32/gdi_objects.h"
#include "win32/utf.h"
#include "win32/read_file.h"

namespace {

// Stores each metafile as one raster with a frame instead of a list of drawing calls. Recording
// hands out a memory DC over a white DIB section, and closing it turns those pixels into a
// MetaPicture; parsing takes the first readable stretched DIB from the records and passes over the
// rest. Handles of both kinds are MetaPicture addresses held in a live set, and MetaFind checks
// each one and its kind before use. The byte builders write a minimal file around the raster,
// unless the picture still holds the bytes it was read from in that same format.
constexpr int kMetafileMaxSide = 16384;
// 67,108,864 pixels, a tighter bound than two full sides would give.
constexpr std::size_t kMetafileMaxPixels = std::size_t{1} << 26;

// One picture: its raster (top-down, 0x00RRGGBB words) and frame, and the bytes it was read from
// when it came from bytes (handed out again unchanged).
struct MetaPicture {
  // Tells the two kinds of handle apart: MetaFind and MetaRemove refuse a picture of the other
  // kind.
  bool enhanced = true;
  int width = 0;
  int height = 0;
  // In hundredths of a millimetre, the unit MetaFrameOf computes.
  RECTL frame{};
  std::vector<std::uint32_t> pixels;
  std::vector<BYTE> bytes;
};

// State of one open recording, from CreateEnhMetaFileW until CloseEnhMetaFile. The memory at bits
// belongs to bitmap, so it must be read before the bitmap is deleted. An empty file name means the
// picture is kept in memory only.
struct MetaRecording {
  HBITMAP bitmap = nullptr;
  HGDIOBJ oldBitmap = nullptr;
  void* bits = nullptr;
  int width = 0;
  int height = 0;
  RECTL frame{};
  std::u16string file;
};

// One mutex serves both the live set and the recordings map.
std::mutex& MetaLock() {
  static std::mutex m;
  return m;
}
// Owns the pictures: each was allocated by MetaAdd and is freed by MetaRemove.
std::set<MetaPicture*>& MetaLive() {
  static std::set<MetaPicture*> live;
  return live;
}
std::map<HDC, MetaRecording>& MetaRecordings() {
  static std::map<HDC, MetaRecording> r;
  return r;
}

MetaPicture* MetaFind(const void* h, bool enhanced) {
  std::lock_guard<std::mutex> lock(MetaLock());
  auto* p = static_cast<MetaPicture*>(const_cast<void*>(h));
  // The set lookup has to come before the read of enhanced, because a stale or foreign pointer
  // must not be dereferenced.
  if (!p || !MetaLive().count(p) || p->enhanced != enhanced) return nullptr;
  return p;
}

// Takes the picture by value, so callers move theirs in and the returned address becomes the
// handle.
MetaPicture* MetaAdd(MetaPicture pic) {
  auto* p = new MetaPicture(std::move(pic));
  std::lock_guard<std::mutex> lock(MetaLock());
  MetaLive().insert(p);
  return p;
}

bool MetaRemove(void* h, bool enhanced) {
  auto* p = static_cast<MetaPicture*>(h);
  {
    std::lock_guard<std::mutex> lock(MetaLock());
    if (!p || !MetaLive().count(p) || p->enhanced != enhanced) return false;
    // Leaving the set under the lock makes a second delete of the handle fail; the memory is freed
    // after the lock is released.
    MetaLive().erase(p);
  }
  delete p;
  return true;
}

int MetaDeviceDpi(HDC ref) {
  // Without a reference DC a temporary memory DC is asked, and only that one is deleted here.
  HDC dc = ref ? ref : CreateCompatibleDC(nullptr);
  int dpi = GetDeviceCaps(dc, LOGPIXELSX);
  if (!ref) DeleteDC(dc);
  return dpi > 0 ? dpi : 96;
}

// Appends the low 16 bits, low byte first; higher bits are dropped.
void Put16(std::vector<BYTE>& out, std::uint32_t v) {
  out.push_back(static_cast<BYTE>(v));
  out.push_back(static_cast<BYTE>(v >> 8));
}
void Put32(std::vector<BYTE>& out, std::uint32_t v) {
  // Low half first, so 0x12345678 becomes 78 56 34 12.
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// A bottom-up 32-bpp packed DIB (header and rows) of the raster.
std::vector<BYTE> MetaPackedDib(const MetaPicture& pic) {
  std::vector<BYTE> dib;
  Put32(dib, 40);
  Put32(dib, static_cast<std::uint32_t>(pic.width));
  Put32(dib, static_cast<std::uint32_t>(pic.height));
  Put16(dib, 1);
  Put16(dib, 32);
  Put32(dib, BI_RGB);
  // Rows of 32-bit pixels need no padding: a 2 by 3 picture has 24 bytes of pixels and a DIB of 64
  // with the header.
  Put32(dib, static_cast<std::uint32_t>(pic.width * pic.height * 4));
  // Pixels per metre, about 96 dpi.
  Put32(dib, 3780);
  Put32(dib, 3780);
  Put32(dib, 0);
  Put32(dib, 0);
  for (int y = pic.height - 1; y >= 0; --y)
    for (int x = 0; x < pic.width; ++x) Put32(dib, pic.pixels[static_cast<std::size_t>(y) * pic.width + x]);
  return dib;
}

// Reads a packed 24- or 32-bpp uncompressed DIB of at most `size` bytes into the picture's raster.
bool MetaReadDib(const BYTE* p, std::size_t size, MetaPicture* pic) {
  // All checks come before the first write to pic, so a failed read leaves it unchanged.
  if (size < 40) return false;
  std::uint32_t headerSize = win32::GetLe32(p);
  auto width = static_cast<std::int32_t>(win32::GetLe32(p + 4));
  auto height = static_cast<std::int32_t>(win32::GetLe32(p + 8));
  std::uint32_t bpp = win32::GetLe16(p + 14), compression = win32::GetLe32(p + 16);
  if (headerSize < 40 || headerSize > size || (bpp != 24 && bpp != 32) || compression != BI_RGB) return false;
  bool topDown = height < 0;
  // Widened first, since negating the smallest 32-bit value would overflow.
  std::int64_t h = topDown ? -static_cast<std::int64_t>(height) : height;
  // The sides are bounded before they are multiplied, which keeps the product small.
  if (width <= 0 || h <= 0 || width > kMetafileMaxSide || h > kMetafileMaxSide ||
      static_cast<std::size_t>(width) * static_cast<std::size_t>(h) > kMetafileMaxPixels)
    return false;
  // Rows are padded to 4 bytes: width 5 at 24 bpp has 120 bits and takes 16 bytes.
  std::size_t stride = ((static_cast<std::size_t>(width) * bpp + 31) / 32) * 4;
  // The subtraction cannot wrap, because headerSize was checked against size above.
  if (size - headerSize < stride * static_cast<std::size_t>(h)) return false;
  pic->width = width;
  pic->height = static_cast<int>(h);
  pic->pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(h), 0);
  const BYTE* rows = p + headerSize;
  for (int y = 0; y < pic->height; ++y) {
    // The raster is top-down, so a bottom-up source is read from its end: at height 3, y 0 comes
    // from stored row 2.
    const BYTE* row = rows + stride * static_cast<std::size_t>(topDown ? y : pic->height - 1 - y);
    for (int x = 0; x < width; ++x) {
      const BYTE* px = row + static_cast<std::size_t>(x) * (bpp / 8);
      // Stored as blue, green, red; a fourth byte is ignored, leaving the top byte of the word
      // zero.
      pic->pixels[static_cast<std::size_t>(y) * width + x] = px[0] | (px[1] << 8) | (px[2] << 16);
    }
  }
  return true;
}

std::vector<BYTE> MetaEnhancedBytes(const MetaPicture& pic) {
  // Bytes that came in as an enhanced metafile go out unchanged, including records that the raster
  // does not reflect.
  if (!pic.bytes.empty() && pic.enhanced) return pic.bytes;
  std::vector<BYTE> dib = MetaPackedDib(pic);
  // The record has 80 fixed bytes before the DIB. For a 2 by 3 picture the DIB is 64 bytes, the
  // record 144 and the file 88 + 144 + 20 = 252.
  const std::uint32_t stretchSize = 80 + static_cast<std::uint32_t>(dib.size());
  const std::uint32_t total = 88 + stretchSize + 20;
  std::vector<BYTE> out;
  out.reserve(total);
  // Header record.
  Put32(out, EMR_HEADER);
  Put32(out, 88);
  // Bounds include their last pixel, hence the minus one.
  Put32(out, 0), Put32(out, 0), Put32(out, pic.width - 1), Put32(out, pic.height - 1);
  Put32(out, pic.frame.left), Put32(out, pic.frame.top), Put32(out, pic.frame.right), Put32(out, pic.frame.bottom);
  Put32(out, ENHMETA_SIGNATURE);
  Put32(out, 0x10000);
  Put32(out, total);
  // Header, raster and end record; this must change if a record is added below.
  Put32(out, 3);
  // Handle count, then a reserved word.
  Put16(out, 1), Put16(out, 0);
  Put32(out, 0), Put32(out, 0), Put32(out, 0);
  Put32(out, 1024), Put32(out, 768);  // reference device pixels and millimetres (96 dpi)
  Put32(out, 271), Put32(out, 203);
  // The raster, stretched to the picture's bounds.
  Put32(out, EMR_STRETCHDIBITS);
  Put32(out, stretchSize);
  Put32(out, 0), Put32(out, 0), Put32(out, pic.width - 1), Put32(out, pic.height - 1);
  Put32(out, 0), Put32(out, 0);  // xDest, yDest
  Put32(out, 0), Put32(out, 0);  // xSrc, ySrc
  Put32(out, pic.width), Put32(out, pic.height);
  // Offsets count from the start of the record: the DIB header follows the 80 fixed bytes, and the
  // pixels start at 80 + 40 = 120.
  Put32(out, 80), Put32(out, 40);  // offBmiSrc, cbBmiSrc
  Put32(out, 120), Put32(out, static_cast<std::uint32_t>(dib.size() - 40));
  Put32(out, DIB_RGB_COLORS);
  Put32(out, SRCCOPY);
  Put32(out, pic.width), Put32(out, pic.height);
  out.insert(out.end(), dib.begin(), dib.end());
  // End record.
  Put32(out, EMR_EOF);
  Put32(out, 20);
  // No palette entries, and the record's size repeated as its last field.
  Put32(out, 0), Put32(out, 16), Put32(out, 20);
  return out;
}

// Succeeds once the end record is reached, even when no raster could be read; pixels then stays
// empty and PlayEnhMetaFile draws nothing.
bool MetaParseEnhanced(const BYTE* p, std::size_t size, MetaPicture* pic) {
  if (!p || size < 88 || win32::GetLe32(p) != EMR_HEADER || win32::GetLe32(p + 40) != ENHMETA_SIGNATURE) return false;
  std::size_t headerSize = win32::GetLe32(p + 4);
  if (headerSize < 88 || headerSize > size || headerSize % 4) return false;
  pic->frame = {static_cast<LONG>(win32::GetLe32(p + 24)), static_cast<LONG>(win32::GetLe32(p + 28)),
                static_cast<LONG>(win32::GetLe32(p + 32)), static_cast<LONG>(win32::GetLe32(p + 36))};
  bool sawEnd = false;
  for (std::size_t off = headerSize; off + 8 <= size;) {
    std::uint32_t type = win32::GetLe32(p + off), recSize = win32::GetLe32(p + off + 4);
    // A minimum of 8 makes the loop advance, and the last test keeps the record within the buffer
    // without an overflowing sum.
    if (recSize < 8 || recSize % 4 || recSize > size - off) return false;
    const BYTE* rec = p + off;
    // Takes the first DIB that can be read. If one fails, pixels is still empty and the next such
    // record gets its turn.
    if (type == EMR_STRETCHDIBITS && pic->pixels.empty() && recSize >= 80) {
      std::uint32_t offBmi = win32::GetLe32(rec + 48), cbBmi = win32::GetLe32(rec + 52), offBits = win32::GetLe32(rec + 56),
                    cbBits = win32::GetLe32(rec + 60);
      // The pixels must directly follow the header, because MetaReadDib expects one packed block.
      // The order of the tests keeps each subtraction from wrapping.
      if (offBmi >= 80 && cbBmi >= 40 && offBmi <= recSize && cbBmi <= recSize - offBmi &&
          offBits == offBmi + cbBmi && cbBits <= recSize - offBits) {
        MetaPicture raster;
        // A header as long as the whole info block leaves no room for a colour table or masks
        // between it and the pixels.
        if (win32::GetLe32(rec + offBmi) == cbBmi && MetaReadDib(rec + offBmi, cbBmi + cbBits, &raster)) {
          pic->width = raster.width;
          pic->height = raster.height;
          pic->pixels = std::move(raster.pixels);
        }
      }
    }
    off += recSize;
    if (type == EMR_EOF) {
      sawEnd = true;
      break;
    }
  }
  // A file that stops before its end record is rejected.
  return sawEnd;
}

// Windows metafile: header, window origin and extent, one stretched DIB and the end record.
std::vector<BYTE> MetaWindowsBytes(const MetaPicture& pic) {
  if (!pic.bytes.empty() && !pic.enhanced) return pic.bytes;
  std::vector<BYTE> dib = MetaPackedDib(pic);
  std::vector<BYTE> body;
  auto record = [&body](std::uint32_t function, std::initializer_list<std::uint32_t> words,
                        const std::vector<BYTE>* tail) {
    // Each record has a 6-byte prefix, and its size is written in 16-bit words: two parameters
    // give (6 + 4) / 2 = 5.
    std::size_t bytes = 6 + words.size() * 2 + (tail ? tail->size() : 0);
    Put32(body, static_cast<std::uint32_t>(bytes / 2));
    Put16(body, function);
    for (std::uint32_t w : words) Put16(body, w);
    if (tail) body.insert(body.end(), tail->begin(), tail->end());
  };
  record(0x020B, {0, 0}, nullptr);  // SetWindowOrg(y, x)
  // Window extent, height before width, as this format stores parameters in reverse order.
  record(0x020C, {static_cast<std::uint32_t>(pic.height), static_cast<std::uint32_t>(pic.width)}, nullptr);
  // The stretched DIB. Its 11 parameter words take 22 bytes, so the DIB starts at byte 28 of the
  // record, where MetaParseWindows looks for it.
  record(0x0F43,
         {static_cast<std::uint32_t>(SRCCOPY & 0xFFFF), static_cast<std::uint32_t>(SRCCOPY >> 16), DIB_RGB_COLORS,
          static_cast<std::uint32_t>(pic.height), static_cast<std::uint32_t>(pic.width), 0, 0,
          static_cast<std::uint32_t>(pic.height), static_cast<std::uint32_t>(pic.width), 0, 0},
         &dib);
  // The DIB record is the largest one. For a 2 by 3 picture it has (6 + 22 + 64) / 2 = 46 words.
  std::uint32_t maxRecord = static_cast<std::uint32_t>((6 + 22 + dib.size()) / 2);
  record(0x0000, {}, nullptr);
  std::vector<BYTE> out;
  Put16(out, 1);
  // Header length in words, the 18 bytes used in the total below.
  Put16(out, 9);
  Put16(out, 0x300);
  // Total length in words, header included: the 2 by 3 picture has a body of 10 + 10 + 92 + 6 =
  // 118 bytes, so 68 words.
  Put32(out, static_cast<std::uint32_t>((18 + body.size()) / 2));
  Put16(out, 0);
  Put32(out, maxRecord);
  Put16(out, 0);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Fills in the raster only and leaves the frame to the caller, even when a placeable header is
// present. As with enhanced files, missing pixels are no error but a missing end record is.
bool MetaParseWindows(const BYTE* p, std::size_t size, MetaPicture* pic) {
  if (!p) return false;
  std::size_t start = 0;
  if (size >= 22 && win32::GetLe32(p) == 0x9AC6CDD7u) start = 22;  // placeable header
  if (size < start + 18) return false;
  const BYTE* h = p + start;
  if ((win32::GetLe16(h) != 1 && win32::GetLe16(h) != 2) || win32::GetLe16(h + 2) != 9) return false;
  for (std::size_t off = start + 18; off + 6 <= size;) {
    // Widened to 64 bits, because doubling a 32-bit word count can overflow.
    std::uint64_t recSize = static_cast<std::uint64_t>(win32::GetLe32(p + off)) * 2;
    std::uint32_t function = win32::GetLe16(p + off + 4);
    // Tested before the size, so the end record is accepted whatever length it states.
    if (function == 0) return true;
    if (recSize < 6 || recSize > size - off) return false;
    // More than 28 bytes means that something follows the prefix and the 11 parameters.
    if (function == 0x0F43 && pic->pixels.empty() && recSize > 28) {
      MetaPicture raster;
      if (MetaReadDib(p + off + 28, static_cast<std::size_t>(recSize - 28), &raster)) {
        pic->width = raster.width;
        pic->height = raster.height;
        pic->pixels = std::move(raster.pixels);
      }
    }
    off += static_cast<std::size_t>(recSize);
  }
  return false;
}

// An inch is 2540 hundredths of a millimetre, so 96 pixels at 96 dpi give 2540, and 100 pixels
// give 2645 after truncation. The product is taken in 64 bits.
RECTL MetaFrameOf(int width, int height, int dpi) {
  return {0, 0, static_cast<LONG>(static_cast<std::int64_t>(width) * 2540 / dpi),
          static_cast<LONG>(static_cast<std::int64_t>(height) * 2540 / dpi)};
}

bool MetaWriteFile(const std::u16string& name, const std::vector<BYTE>& bytes) {
  std::ofstream f(win32::Utf16ToUtf8(name), std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the stream is tested only afterwards to catch late write errors
  // too.
  f.close();
  if (!f) SetLastError(ERROR_WRITE_FAULT);
  return static_cast<bool>(f);
}

}  // namespace

// The rectangle is the frame in hundredths of a millimetre and must not be empty. The description
// parameter is ignored.
HDC CreateEnhMetaFileW(HDC hdcRef, LPCWSTR lpFilename, const RECT* lprc, LPCWSTR) {
  if (!lprc || lprc->right <= lprc->left || lprc->bottom <= lprc->top) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const int dpi = MetaDeviceDpi(hdcRef);
  // Adding half of 2540 rounds to the nearest pixel: 1000 units at 96 dpi are 37.8 pixels and
  // become 38.
  const std::int64_t w = (static_cast<std::int64_t>(lprc->right - lprc->left) * dpi + 1270) / 2540;
  const std::int64_t h = (static_cast<std::int64_t>(lprc->bottom - lprc->top) * dpi + 1270) / 2540;
  if (w <= 0 || h <= 0 || w > kMetafileMaxSide || h > kMetafileMaxSide) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  MetaRecording rec;
  rec.width = static_cast<int>(w);
  rec.height = static_cast<int>(h);
  rec.frame = {lprc->left, lprc->top, lprc->right, lprc->bottom};
  if (lpFilename) rec.file = lpFilename;
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = rec.width;
  // A negative height makes the rows top-down, the order MetaPicture uses.
  bmi.bmiHeader.biHeight = -rec.height;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  HDC dc = CreateCompatibleDC(hdcRef);
  if (!dc) return nullptr;
  rec.bitmap = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &rec.bits, nullptr, 0);
  if (!rec.bitmap) {
    DeleteDC(dc);
    return nullptr;
  }
  rec.oldBitmap = SelectObject(dc, rec.bitmap);
  // Parts that are never drawn on stay white in the finished picture.
  PatBlt(dc, 0, 0, rec.width, rec.height, WHITENESS);
  std::lock_guard<std::mutex> lock(MetaLock());
  // Registered last, so a failed creation leaves no entry behind.
  MetaRecordings()[dc] = rec;
  return dc;
}

HENHMETAFILE CloseEnhMetaFile(HDC hdc) {
  MetaRecording rec;
  {
    std::lock_guard<std::mutex> lock(MetaLock());
    auto it = MetaRecordings().find(hdc);
    if (it == MetaRecordings().end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    rec = it->second;
    // Once the entry is gone, closing the same DC again reports an invalid handle.
    MetaRecordings().erase(it);
  }
  MetaPicture pic;
  pic.width = rec.width;
  pic.height = rec.height;
  pic.frame = rec.frame;
  const auto* src = static_cast<const std::uint32_t*>(rec.bits);
  pic.pixels.resize(static_cast<std::size_t>(rec.width) * rec.height);
  // Copied while the bitmap still exists; the unused top byte is cleared to keep the 0x00RRGGBB
  // form.
  for (std::size_t i = 0; i < pic.pixels.size(); ++i) pic.pixels[i] = src[i] & 0x00FFFFFFu;
  // The old bitmap goes back first, since a bitmap cannot be deleted while selected into a DC.
  SelectObject(hdc, rec.oldBitmap);
  DeleteObject(rec.bitmap);
  DeleteDC(hdc);
  // The DC is already gone here, so a failed write loses the recording and yields no handle.
  if (!rec.file.empty() && !MetaWriteFile(rec.file, MetaEnhancedBytes(pic))) return nullptr;
  return reinterpret_cast<HENHMETAFILE>(MetaAdd(std::move(pic)));
}

BOOL DeleteEnhMetaFile(HENHMETAFILE hemf) { return MetaRemove(hemf, true) ? TRUE : FALSE; }

HENHMETAFILE CopyEnhMetaFileW(HENHMETAFILE hemf, LPCWSTR lpFilename) {
  MetaPicture* p = MetaFind(hemf, true);
  if (!p) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The kept bytes are copied too, so a copy of a parsed metafile writes the same file as its
  // source.
  MetaPicture copy = *p;
  if (lpFilename && !MetaWriteFile(lpFilename, MetaEnhancedBytes(copy))) return nullptr;
  return reinterpret_cast<HENHMETAFILE>(MetaAdd(std::move(copy)));
}

BOOL PlayEnhMetaFile(HDC hdc, HENHMETAFILE hmf, const RECT* lprect) {
  MetaPicture* p = MetaFind(hmf, true);
  if (!p || !lprect) {
    SetLastError(p ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (p->pixels.empty()) return TRUE;  // nothing this library can draw
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = p->width;
  // Negative again, as the stored rows run from the top down.
  bmi.bmiHeader.biHeight = -p->height;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  int old = SetStretchBltMode(hdc, HALFTONE);
  int lines = StretchDIBits(hdc, lprect->left, lprect->top, lprect->right - lprect->left, lprect->bottom - lprect->top,
                            0, 0, p->width, p->height, p->pixels.data(), &bmi, DIB_RGB_COLORS, SRCCOPY);
  // The caller's stretch mode is put back whether or not the drawing worked.
  SetStretchBltMode(hdc, old);
  return lines != 0 ? TRUE : FALSE;
}

UINT GetEnhMetaFileBits(HENHMETAFILE hEMF, UINT nSize, LPBYTE lpData) {
  MetaPicture* p = MetaFind(hEMF, true);
  if (!p) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  std::vector<BYTE> bytes = MetaEnhancedBytes(*p);
  // A null buffer asks for the size; the other byte getters follow the same two-call pattern.
  if (!lpData) return static_cast<UINT>(bytes.size());
  if (nSize < bytes.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(lpData, bytes.data(), bytes.size());
  return static_cast<UINT>(bytes.size());
}

HENHMETAFILE SetEnhMetaFileBits(UINT nSize, const BYTE* pb) {
  MetaPicture pic;
  if (!MetaParseEnhanced(pb, nSize, &pic)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  // Kept so that GetEnhMetaFileBits returns exactly what was passed in.
  pic.bytes.assign(pb, pb + nSize);
  return reinterpret_cast<HENHMETAFILE>(MetaAdd(std::move(pic)));
}

UINT GetEnhMetaFileHeader(HENHMETAFILE hemf, UINT nSize, LPENHMETAHEADER lpEnhMetaHeader) {
  MetaPicture* p = MetaFind(hemf, true);
  if (!p) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (!lpEnhMetaHeader) return sizeof(ENHMETAHEADER);
  if (nSize < sizeof(ENHMETAHEADER)) return 0;
  ENHMETAHEADER h{};
  // Built only to learn the size for nBytes.
  std::vector<BYTE> bytes = MetaEnhancedBytes(*p);
  h.iType = EMR_HEADER;
  h.nSize = 88;
  h.rclBounds = {0, 0, p->width - 1, p->height - 1};
  h.rclFrame = p->frame;
  h.dSignature = ENHMETA_SIGNATURE;
  h.nVersion = 0x10000;
  h.nBytes = static_cast<DWORD>(bytes.size());
  h.nRecords = 3;
  h.nHandles = 1;
  h.szlDevice = {1024, 768};
  h.szlMillimeters = {271, 203};
  *lpEnhMetaHeader = h;
  return sizeof(ENHMETAHEADER);
}

HENHMETAFILE GetEnhMetaFileW(LPCWSTR lpName) {
  if (!lpName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<BYTE> bytes;
  if (!win32::ReadWholeFile(win32::Utf16ToUtf8(lpName), bytes)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  // The content is checked there, so a malformed file reports invalid data while an unreadable one
  // reports file not found.
  return SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data());
}

HMETAFILE SetMetaFileBitsEx(UINT cbBuffer, const BYTE* lpData) {
  MetaPicture pic;
  // Set before MetaAdd, so that only the Windows metafile functions accept the handle.
  pic.enhanced = false;
  if (!MetaParseWindows(lpData, cbBuffer, &pic)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  // The parser supplies no frame, so it is derived from the raster's size at 96 dpi.
  pic.frame = MetaFrameOf(pic.width, pic.height, 96);
  pic.bytes.assign(lpData, lpData + cbBuffer);
  return reinterpret_cast<HMETAFILE>(MetaAdd(std::move(pic)));
}

UINT GetMetaFileBitsEx(HMETAFILE hMF, UINT cbBuffer, LPVOID lpData) {
  MetaPicture* p = MetaFind(hMF, false);
  if (!p) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  std::vector<BYTE> bytes = MetaWindowsBytes(*p);
  if (!lpData) return static_cast<UINT>(bytes.size());
  if (cbBuffer < bytes.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(lpData, bytes.data(), bytes.size());
  return static_cast<UINT>(bytes.size());
}

BOOL DeleteMetaFile(HMETAFILE hmf) { return MetaRemove(hmf, false) ? TRUE : FALSE; }

HENHMETAFILE SetWinMetaFileBits(UINT nSize, const BYTE* lpMeta16Data, HDC hdcRef, const METAFILEPICT* lpMFP) {
  MetaPicture pic;
  if (!MetaParseWindows(lpMeta16Data, nSize, &pic)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  // Positive extents become the frame as they are; otherwise it follows from the raster's size and
  // the reference DC's resolution.
  if (lpMFP && lpMFP->xExt > 0 && lpMFP->yExt > 0)
    pic.frame = {0, 0, lpMFP->xExt, lpMFP->yExt};
  else
    pic.frame = MetaFrameOf(pic.width, pic.height, MetaDeviceDpi(hdcRef));
  // The result is an enhanced picture and the source bytes are not kept, so later reads build an
  // enhanced file from the raster.
  return reinterpret_cast<HENHMETAFILE>(MetaAdd(std::move(pic)));
}

UINT GetWinMetaFileBits(HENHMETAFILE hemf, UINT cbData16, LPBYTE pData16, INT, HDC) {
  MetaPicture* p = MetaFind(hemf, true);
  if (!p) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // Works on a copy, so the stored picture keeps its enhanced bytes. The Windows form is built
  // from the raster each time, and the last two parameters are ignored.
  MetaPicture plain = *p;
  plain.bytes.clear();
  std::vector<BYTE> bytes = MetaWindowsBytes(plain);
  if (!pData16) return static_cast<UINT>(bytes.size());
  if (cbData16 < bytes.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(pData16, bytes.data(), bytes.size());
  return static_cast<UINT>(bytes.size());
}
