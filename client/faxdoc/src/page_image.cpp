/*
 * Keeps a fax page in up to three forms: the coded data, a one-bit DIB decoded from it on first
 * need, and a display DIB at the zoom and turn last painted. SetPageData or loading from an
 * archive replaces the coded data and drops both DIBs; PrepareDisplay later decodes, scales and
 * turns, and Paint sends the result to the device. displayScale_ and cachedRotation describe
 * display_, so a repaint at the same zoom and turn reuses it. At full size display_ can be the
 * same pointer as image_, so it must be released through FreeDisplay.
 */
#include "faxdoc/page_image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "afxgdi_.h"
#include "faxdoc/fax_document.h"
#include "faxdoc/fax_view.h"
#include "faxdoc/page_bitmaps.h"
#include "richcvl/fax_convert.h"
#include "richcvl/fax_kernels.h"
#include "win32/scoped_gdi.h"

namespace {

// Header width and absolute height; (0, 0) without a block.
SIZE HeaderSize(const BYTE* block) {
  if (!block) return {0, 0};
  BITMAPINFOHEADER h;
  std::memcpy(&h, block, sizeof h);
  return {h.biWidth, std::abs(h.biHeight)};
}

// biBitCount lies at byte 14 of the BITMAPINFOHEADER; the block must not be null.
WORD BitCount(const BYTE* block) {
  WORD b = 0;
  std::memcpy(&b, block + 14, 2);
  return b;
}

std::string RotateText(int number, const std::string& cause) {
  std::string text = "CVL_BitmapRotate";
  if (number != 0) text += " " + std::to_string(number);
  if (!cause.empty()) text += ": " + cause;
  return text;
}

}  // namespace

IMPLEMENT_SERIAL(CDrawBitmap, CFaxObj, 0)

// The turn works on whole padded rows: the width is taken rounded up to the row padding, and the
// one-bit quarter turn to the right puts the rows at a width rounded up to 8.
BYTE* CDrawBitmap::Turn(const BYTE* block, int d) {
  const SIZE s = HeaderSize(block);
  const int bits = BitCount(block);
  if (s.cx <= 0 || s.cy <= 0) return nullptr;
  // The kernel turns rows as they lie in memory, first row on top: the picture of a bottom-up
  // block turns the other way.
  LONG rawHeight = 0;
  std::memcpy(&rawHeight, block + 8, 4);
  if (bits == 1 && rawHeight > 0) {
    // One-bit pages turn pixel for pixel into their exact turned size.
    const SIZE target = d == 180 ? s : SIZE{s.cy, s.cx};
    // The new block is marked bottom-up, the row order TurnMonoBits assumes for both of its
    // buffers.
    BYTE* turned = CreateBitmapLike(target.cx, target.cy, block, FALSE);
    if (!turned) return nullptr;
    TurnMonoBits(DibBits(block), s.cx, s.cy, DibBits(turned), d);
    return turned;
  }
  // A bottom-up block swaps the quarter turns: 90 becomes 270 and 270 becomes 90, while 180 stays
  // 180.
  if (rawHeight > 0) d = (360 - d) % 360;
  SIZE padded{0, 0};
  GetDibSize(block, &padded);
  const int width = bits == 1 || d == 180 ? padded.cx : s.cx;
  SIZE target{width, s.cy};
  // Quarter turns swap the sides. For a one-bit block turned by 90, a height of 1001 rows becomes
  // a width of 1008.
  if (d != 180) target = {bits == 1 && d == 90 ? (s.cy + 7) / 8 * 8 : s.cy, width};
  BYTE* turned = CreateBitmapLike(target.cx, target.cy, block, FALSE);
  if (!turned) return nullptr;
  if (!cvl_RotateBitmap(DibBits(block), DibBits(turned), width, s.cy, d, bits)) {
    // The block is still a raw pointer here, so it has to be released before the exception leaves.
    FreeDib(turned);
    throw CDrawBitmap::CException(0, {});
  }
  return turned;
}

CDrawBitmap::CException::CException(int number, const std::string& cause)
    : std::runtime_error(RotateText(number, cause)), number_(number) {}

CDrawBitmap::CDrawBitmap() {
  pen.lopnWidth = {0, 0};
  hasPen = hasBrush = FALSE;
}

// The image exists from the start, so LoadImage returns at once and decodes nothing for such a
// page until SetPageData or loading from an archive drops the image.
CDrawBitmap::CDrawBitmap(SIZE size, short coding, UINT pageIndex, UINT resolution)
    : size_(size), coding_(coding), pageIndex_(pageIndex), resolution_(resolution) {
  pen.lopnWidth = {0, 0};
  hasPen = hasBrush = FALSE;
  image_ = CreateMonoDib(size.cx, size.cy, nullptr);
}

CDrawBitmap::~CDrawBitmap() { FreeImage(); }

void CDrawBitmap::SetPageData(SIZE size, short coding, UINT pageIndex, const BYTE* codedData, UINT codedLength,
                              UINT resolution, UINT rowsPerStrip, UINT stripCount) {
  FreeImage();
  size_ = size;
  coding_ = coding;
  pageIndex_ = pageIndex;
  // With a null codedData both ends of the range are null, so the page gets empty data whatever
  // codedLength says.
  coded_.assign(codedData, codedData ? codedData + codedLength : codedData);
  resolution_ = resolution;
  this->rowsPerStrip = static_cast<int>(rowsPerStrip);
  this->stripCount = static_cast<int>(stripCount);
  displayScale_ = 0;
  cachedRotation = 0;
  // Pages are counted here only while the document's format is still unknown.
  if (document && document->format == kFaxKindUnknown) ++document->pageCount;
}

// Decodes the page unless an image is already held. Returns 0 on success, 2 when memory for the
// bitmap cannot be had, and otherwise the decoder's own code.
int CDrawBitmap::LoadImage() {
  if (image_) return 0;
  if (coding_ == 0) {
    // A page without coding gets an empty 0 x 0 bitmap: 40 bytes of header and two 4-byte colour
    // entries.
    image_ = new (std::nothrow) BYTE[48];
    if (!image_) return 2;
    cvl_InitMonoDibHeader(image_, 0, 0);
    return 0;
  }
  FaxCodedPage in;
  in.data = coded_;
  in.coding = static_cast<std::uint16_t>(coding_);
  in.width = size_.cx;
  in.height = size_.cy;
  in.resolution = static_cast<std::int32_t>(resolution_);
  in.rowsPerStrip = static_cast<std::uint32_t>(rowsPerStrip);
  in.stripCount = static_cast<std::uint32_t>(stripCount);
  FaxPageBitmap page;
  const int rc = tif_DecodePage(in, true, page);
  if (rc != 0) return rc;
  // The decoder's size replaces the one the page was given, since the two can differ.
  size_ = {page.width, page.height};
  // The decoder's rows are padded to 16 bits, the bitmap's to 32.
  const size_t stride = cvl_BitmapStride(page.width, 1);
  // Prefilling with 0xFF leaves the extra padding bytes set. At a width of 1000 the decoder's row
  // has 126 bytes and the bitmap's 128, so the last two keep 0xFF.
  std::vector<BYTE> rows(stride * static_cast<size_t>(page.height), 0xFF);
  for (int y = 0; y < page.height; ++y)
    std::memcpy(rows.data() + stride * static_cast<size_t>(y), page.Row(y), page.Stride());
  image_ = CreateMonoDib(page.width, page.height, rows.data());
  return image_ ? 0 : 2;
}

void CDrawBitmap::FreeDisplay() {
  // At full size display_ may be image_ itself; then only the pointer is dropped and the image
  // stays alive.
  if (display_ != image_) FreeDib(display_);
  display_ = nullptr;
}

void CDrawBitmap::FreeImage() {
  // This must come before image_ is freed and cleared, because FreeDisplay compares the two
  // pointers; the other way round a shared block would be freed twice.
  FreeDisplay();
  FreeDib(image_);
  image_ = nullptr;
}

// Reports the size at a zoom, making the scaled copy if the cached one has another scale. At 100
// it reads image_ and gives (0, 0) while nothing is decoded, as it does not call LoadImage.
SIZE CDrawBitmap::GetSizeAtScale(int scale) {
  if (scale == 100) return HeaderSize(image_);
  if (displayScale_ != scale) {
    FreeDisplay();
    ScaleToGrey(image_, display_, scale / 100.0, FALSE);
    cachedRotation = 0;
  }
  // The scale is recorded even if scaling gave no block; PrepareDisplay also tests display_ for
  // null and so tries again.
  displayScale_ = scale;
  return HeaderSize(display_);
}

// Brings display_ to the wanted zoom and rotation, redoing only what changed. A zoom of 97 or more
// is written back to the caller as 100. Returns false if decoding, scaling or turning yields no
// block, and throws CException for an angle or bit depth the turn does not handle.
bool CDrawBitmap::PrepareDisplay(int& zoomPercent, int rotation) {
  if (LoadImage() != 0) return false;
  if (zoomPercent >= 97) {
    zoomPercent = 100;
    // The copy made at 100 (the image, or the image turned) is kept.
    if (displayScale_ != 100 || !display_) {
      FreeDisplay();
      display_ = image_;
      cachedRotation = 0;
    }
  } else if (zoomPercent != displayScale_ || !display_) {
    FreeDisplay();
    ScaleToGrey(image_, display_, zoomPercent / 100.0, FALSE);
    cachedRotation = 0;
  }
  if (!display_) return false;
  if (rotation != cachedRotation) {
    // display_ already carries cachedRotation, so only the difference is turned. From 270 to 0 the
    // difference is -270, which becomes a turn by 90.
    int d = rotation - cachedRotation;
    if (d < 0) d += 360;
    else if (d >= 360) d -= 360;
    if (d != 0) {
      const int bits = BitCount(display_);
      if ((d != 90 && d != 180 && d != 270) || (bits != 1 && bits != 4 && bits != 8))
        throw CException(0, "no rotation by " + std::to_string(d) + " at " + std::to_string(bits) + " bits");
      BYTE* turned = nullptr;
      // Grey rows whose width is not a whole number of padded bytes are turned by two quarter
      // turns: the half turn reverses whole rows, padding included, and would shift the picture.
      SIZE padded{0, 0};
      GetDibSize(display_, &padded);
      if (d == 180 && bits != 1 && padded.cx != HeaderSize(display_).cx) {
        BYTE* half = Turn(display_, 90);
        turned = half ? Turn(half, 90) : nullptr;
        FreeDib(half);
      } else {
        turned = Turn(display_, d);
      }
      if (!turned) return false;
      // The old copy goes only after the turn has succeeded. If it was image_ itself, FreeDisplay
      // merely lets go of it, so the decoded image stays unturned for later scaling.
      FreeDisplay();
      display_ = turned;
    }
    cachedRotation = rotation;
  }
  displayScale_ = zoomPercent;
  return true;
}

void CDrawBitmap::Paint(HDC dc, int& zoomPercent, int rotation) {
  if (!dc) return;
  if (!PrepareDisplay(zoomPercent, rotation)) return;
  const SIZE s = HeaderSize(display_);
  if (s.cx <= 0 || s.cy <= 0) return;
  // The colour count sizes the palette below, so a bitmap without a colour table, or with more
  // than 256 colours, is not drawn.
  const UINT colours = BitCount(display_) == 1 ? 2 : DibColorCount(display_);
  if (colours == 0 || colours > 256) return;
  std::vector<BYTE> store(sizeof(LOGPALETTE) + colours * sizeof(PALETTEENTRY));
  LOGPALETTE* lp = reinterpret_cast<LOGPALETTE*>(store.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = static_cast<WORD>(colours);
  const RGBQUAD* table = reinterpret_cast<const RGBQUAD*>(display_ + 40);
  // RGBQUAD stores blue first and PALETTEENTRY red first, so the channels are copied by name and
  // not as a block.
  for (UINT i = 0; i < colours; ++i)
    lp->palPalEntry[i] = PALETTEENTRY{table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0};
  const win32::ScopedGdiObject owned(CreatePalette(lp));
  const HPALETTE palette = static_cast<HPALETTE>(owned.get());
  HPALETTE old = palette ? SelectPalette(dc, palette, TRUE) : nullptr;
  if (palette) RealizePalette(dc);
  // Pixels go to the device one to one, without stretching; the zoom is already contained in
  // display_.
  SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(s.cx), static_cast<DWORD>(s.cy), 0, 0, 0,
                    static_cast<UINT>(s.cy), DibBits(display_), reinterpret_cast<const BITMAPINFO*>(display_),
                    DIB_RGB_COLORS);
  if (palette) SelectPalette(dc, old, TRUE);  // selected out before the owner deletes it
}

SIZE CDrawBitmap::GetSize() {
  const CFaxView* v = document ? document->GetView() : nullptr;
  return GetSizeAtScale(v ? static_cast<int>(v->zoomPercent) : 100);
}

void CDrawBitmap::Paint(CDC* dc) {
  CFaxView* v = document ? document->GetView() : nullptr;
  int zoom = v ? static_cast<int>(v->zoomPercent) : 100;
  Paint(CDC::SafeHdcOf(dc), zoom, v ? v->rotation : 0);
  // Paint rounds only the local integer zoom, so the view's own value is brought to 100 here by
  // the same limit.
  if (v && v->zoomPercent >= 97) v->zoomPercent = 100;
}

// Stores the coded data with its size, coding and resolution, not the decoded image. The order of
// reading must match the order of writing, because the archive carries no field names.
void CDrawBitmap::Serialize(CArchive& ar) {
  CFaxObj::Serialize(ar);
  if (ar.IsStoring()) {
    ar << static_cast<DWORD>(coded_.size()) << static_cast<DWORD>(size_.cx) << static_cast<DWORD>(size_.cy)
       << static_cast<WORD>(coding_) << static_cast<DWORD>(resolution_);
    if (!coded_.empty()) ar.Write(coded_.data(), static_cast<UINT>(coded_.size()));
    return;
  }
  DWORD length = 0, width = 0, height = 0, resolution = 0;
  WORD coding = 0;
  ar >> length >> width >> height >> coding >> resolution;
  // The sizes are checked before they are used: width and height must fit a signed LONG, and the
  // length has a fixed limit.
  if (length > kMaxCodedLength || width > 0x7fffffffu || height > 0x7fffffffu)
    AfxThrowArchiveException(CArchiveException::badIndex, ar.m_strFileName);
  // Read in slices, so that a length beyond the data claims memory only as far as the data goes.
  std::vector<BYTE> data;
  while (data.size() < length) {
    const size_t at = data.size();
    const size_t n = std::min<size_t>(length - at, 1u << 16);
    data.resize(at + n);
    if (ar.Read(data.data() + at, static_cast<UINT>(n)) != n)
      AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_strFileName);
  }
  // The page's own fields change only from here on, after all reads have succeeded, so a short
  // archive throws before the old image is dropped.
  FreeImage();
  coded_ = std::move(data);
  size_ = {static_cast<LONG>(width), static_cast<LONG>(height)};
  coding_ = static_cast<short>(coding);
  resolution_ = resolution;
  displayScale_ = 0;
  cachedRotation = 0;
  if (document && document->format == kFaxKindUnknown) ++document->pageCount;
}
