// Presentation streams and media of cached pictures.
#include "ole_pres.h"

#include <algorithm>
#include <cstring>

#include "com/taskmem.h"

#include "win32/byte_order.h"
#include "win32/clipboard.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_objects.h"
#include "win32/global_copy.h"
#include "win32/globalmem.h"
#include "win32/scoped_gdi.h"

namespace com::pres {

namespace {

// Appends v low byte first whatever the host's byte order, so 0x0102 goes out as 02 01 00 00.
void PresPut32(std::vector<BYTE>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}

// Offset of the pixel rows of a packed DIB, or 0 when the header, colour table or rows do not fit.
std::size_t PresDibBitsOffset(const BYTE* p, std::size_t size) {
  // The fixed fields read below lie within the first 40 bytes. An empty buffer also stops here,
  // before p is touched.
  if (size < 40) return 0;
  std::uint32_t headerSize = win32::GetLe32(p);
  auto width = static_cast<std::int32_t>(win32::GetLe32(p + 4));
  auto height = static_cast<std::int32_t>(win32::GetLe32(p + 8));
  std::uint32_t bpp = p[14] | (p[15] << 8);
  std::uint32_t compression = win32::GetLe32(p + 16), used = win32::GetLe32(p + 32);
  // A width of at least 1 also keeps stride from being zero in the division at the end.
  if (headerSize < 40 || headerSize > size || width <= 0 || height == 0 || width > 32768) return 0;
  // A negative height marks rows stored top to bottom. Widening before the negation lets even the
  // lowest 32-bit value turn positive, and the next check then refuses it.
  std::int64_t rows = height < 0 ? -static_cast<std::int64_t>(height) : height;
  if (rows > 32768) return 0;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return 0;
  if (compression != BI_RGB && compression != BI_BITFIELDS) return 0;
  // A used count of 0 means a full table, so 8 bpp gives 256 entries of four bytes. Greater depths
  // count no table here.
  std::size_t colours = bpp <= 8 ? (used ? used : (std::size_t{1} << bpp)) : 0;
  if (colours > 256) return 0;
  // With a plain 40-byte header the three colour masks follow it as separate DWORDs; longer
  // headers hold them inside.
  std::size_t masks = (compression == BI_BITFIELDS && headerSize == 40) ? 12 : 0;
  std::size_t offset = headerSize + masks + colours * 4;
  // Rows are padded to whole DWORDs: 3 pixels at 24 bpp are 72 bits, which round up to 12 bytes.
  std::size_t stride = ((static_cast<std::size_t>(width) * bpp + 31) / 32) * 4;
  // The offset is compared first because size - offset is unsigned and would wrap. Dividing the
  // remaining space by the stride avoids a product that could overflow.
  if (offset > size || (size - offset) / stride < static_cast<std::size_t>(rows)) return 0;
  return offset;
}

}  // namespace

// The three digits replace characters 8 to 10, after the control character and the seven letters:
// index 12 ends in 012. Only 0 to 999 give distinct names, as 1000 wraps to 000.
std::u16string StreamName(int index) {
  std::u16string name = u"\x02OlePres000";
  name[8] = static_cast<char16_t>(u'0' + index / 100 % 10);
  name[9] = static_cast<char16_t>(u'0' + index / 10 % 10);
  name[10] = static_cast<char16_t>(u'0' + index % 10);
  return name;
}

bool IsPictureFormat(CLIPFORMAT cf) { return cf == CF_ENHMETAFILE || cf == CF_METAFILEPICT || cf == CF_DIB; }

DWORD TymedOf(CLIPFORMAT cf) {
  if (cf == CF_ENHMETAFILE) return TYMED_ENHMF;
  if (cf == CF_METAFILEPICT) return TYMED_MFPICT;
  return TYMED_HGLOBAL;
}

// Writes ten 32-bit fields, 40 bytes, and then the data, so a 100-byte picture makes a 140-byte
// stream. Parse reads the same order, and the two must change together.
std::vector<BYTE> Serialize(const Presentation& p) {
  std::vector<BYTE> out;
  PresPut32(out, 0xFFFFFFFFu);
  PresPut32(out, p.format);
  PresPut32(out, 4);  // no target device
  PresPut32(out, p.aspect);
  PresPut32(out, static_cast<std::uint32_t>(p.lindex));
  PresPut32(out, p.advf);
  PresPut32(out, 0);
  PresPut32(out, static_cast<std::uint32_t>(p.size.cx));
  PresPut32(out, static_cast<std::uint32_t>(p.size.cy));
  PresPut32(out, static_cast<std::uint32_t>(p.data.size()));
  out.insert(out.end(), p.data.begin(), p.data.end());
  return out;
}

// Assigns to *out only after every check has passed, so a false result leaves it as it was. Bytes
// after the counted data are ignored.
bool Parse(const BYTE* data, std::size_t size, Presentation* out) {
  std::size_t pos = 0;
  // Takes the next little-endian field. pos never passes size, so the unsigned difference cannot
  // wrap.
  auto next = [&](std::uint32_t* v) {
    if (size - pos < 4) return false;
    *v = win32::GetLe32(data + pos);
    pos += 4;
    return true;
  };
  std::uint32_t marker = 0, format = 0, tdSize = 0, aspect = 0, lindex = 0, advf = 0, reserved = 0, cx = 0, cy = 0,
                length = 0;
  if (!data || !next(&marker) || (marker != 0xFFFFFFFFu && marker != 0xFFFFFFFEu) || !next(&format)) return false;
  // The device size counts its own four bytes: 4 means no device, and 20 means 16 more bytes to
  // skip. A value under 4 would wrap in the subtraction.
  if (!next(&tdSize) || tdSize < 4 || tdSize - 4 > size - pos) return false;
  pos += tdSize - 4;
  if (!next(&aspect) || !next(&lindex) || !next(&advf) || !next(&reserved) || !next(&cx) || !next(&cy) ||
      !next(&length) || length > size - pos)
    return false;
  // The cast keeps only the low 16 bits, so 0x10003 would pass for CF_METAFILEPICT (3) without the
  // range check.
  if (!IsPictureFormat(static_cast<CLIPFORMAT>(format)) || format > 0xFFFF) return false;
  out->format = static_cast<CLIPFORMAT>(format);
  out->aspect = aspect;
  out->lindex = static_cast<LONG>(lindex);
  out->advf = advf;
  out->size = {static_cast<LONG>(cx), static_cast<LONG>(cy)};
  out->data.assign(data + pos, data + pos + length);
  return true;
}

// Fills only format, size and data; aspect, lindex and advf keep what the caller put there. The
// format is set even when the result is false.
bool FromMedium(CLIPFORMAT cf, const STGMEDIUM& medium, Presentation* out) {
  out->format = cf;
  if (cf == CF_ENHMETAFILE && medium.tymed == TYMED_ENHMF) {
    auto emf = static_cast<HENHMETAFILE>(medium.hEnhMetaFile);
    // With a null buffer the call only returns the number of bytes needed.
    UINT n = GetEnhMetaFileBits(emf, 0, nullptr);
    ENHMETAHEADER header{};
    if (!n || !GetEnhMetaFileHeader(emf, sizeof header, &header)) return false;
    out->data.resize(n);
    GetEnhMetaFileBits(emf, n, out->data.data());
    // rclFrame is already in .01 mm, the unit of Presentation::size, so no conversion is needed.
    out->size = {header.rclFrame.right - header.rclFrame.left, header.rclFrame.bottom - header.rclFrame.top};
    return true;
  }
  if (cf == CF_METAFILEPICT && medium.tymed == TYMED_MFPICT && medium.hMetaFilePict) {
    auto* mfp = static_cast<METAFILEPICT*>(GlobalLock(medium.hMetaFilePict));
    if (!mfp) return false;
    // Copying the structure lets the block be unlocked at once. The metafile it names still
    // belongs to the medium.
    METAFILEPICT pict = *mfp;
    GlobalUnlock(medium.hMetaFilePict);
    UINT n = GetMetaFileBitsEx(pict.hMF, 0, nullptr);
    if (!n) return false;
    out->data.resize(n);
    GetMetaFileBitsEx(pict.hMF, n, out->data.data());
    out->size = {pict.xExt, pict.yExt};
    return true;
  }
  if (cf == CF_DIB && medium.tymed == TYMED_HGLOBAL && medium.hGlobal) {
    // GlobalSize may be larger than the size first asked for, so the copied data can end in a few
    // spare bytes.
    const SIZE_T n = GlobalSize(medium.hGlobal);
    const auto* p = static_cast<const BYTE*>(GlobalLock(medium.hGlobal));
    if (!p) return false;
    bool ok = PresDibBitsOffset(p, n) != 0;
    if (ok) {
      out->data.assign(p, p + n);
      auto width = static_cast<std::int32_t>(win32::GetLe32(p + 4));
      auto height = static_cast<std::int32_t>(win32::GetLe32(p + 8));
      auto xppm = static_cast<std::int32_t>(win32::GetLe32(p + 24)), yppm = static_cast<std::int32_t>(win32::GetLe32(p + 28));
      // PresDibBitsOffset has limited both sides to 32768, so neither this negation nor the 32-bit
      // products with 2540 can overflow. 192 pixels become 5080 without a resolution and 5079 at
      // 3780 pixels per metre.
      if (height < 0) height = -height;
      // Metres per pixel to .01 mm; 96 dpi when the bitmap names no resolution.
      out->size.cx = xppm > 0 ? static_cast<LONG>(std::int64_t{width} * 100000 / xppm) : width * 2540 / 96;
      out->size.cy = yppm > 0 ? static_cast<LONG>(std::int64_t{height} * 100000 / yppm) : height * 2540 / 96;
    }
    GlobalUnlock(medium.hGlobal);
    return ok;
  }
  return false;
}

// The medium is cleared first, so after a failure it holds no handle to release. On success it
// owns a new handle that does not depend on p.
HRESULT ToMedium(const Presentation& p, STGMEDIUM* medium) {
  *medium = STGMEDIUM{};
  if (p.format == CF_ENHMETAFILE) {
    HENHMETAFILE emf = SetEnhMetaFileBits(static_cast<UINT>(p.data.size()), p.data.data());
    if (!emf) return DV_E_FORMATETC;
    medium->tymed = TYMED_ENHMF;
    medium->hEnhMetaFile = emf;
    return S_OK;
  }
  if (p.format == CF_METAFILEPICT) {
    HMETAFILE wmf = SetMetaFileBitsEx(static_cast<UINT>(p.data.size()), p.data.data());
    if (!wmf) return DV_E_FORMATETC;
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, sizeof(METAFILEPICT));
    auto* mfp = h ? static_cast<METAFILEPICT*>(GlobalLock(h)) : nullptr;
    // Until the medium takes them, the block and the metafile belong to this function, so a
    // failure here has to free both.
    if (!mfp) {
      if (h) GlobalFree(h);
      DeleteMetaFile(wmf);
      return E_OUTOFMEMORY;
    }
    *mfp = {MM_ANISOTROPIC, p.size.cx, p.size.cy, wmf};
    GlobalUnlock(h);
    medium->tymed = TYMED_MFPICT;
    medium->hMetaFilePict = h;
    return S_OK;
  }
  if (p.format == CF_DIB) {
    HGLOBAL h = win32::GlobalCopyOf(p.data.data(), p.data.size());
    if (!h) return E_OUTOFMEMORY;
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = h;
    return S_OK;
  }
  return DV_E_FORMATETC;
}

// Both metafile kinds become a temporary enhanced metafile, which is played into r and deleted. A
// DIB is stretched straight from the stored bytes.
bool Draw(const Presentation& p, HDC hdc, const RECT& r) {
  if (p.format == CF_ENHMETAFILE || p.format == CF_METAFILEPICT) {
    HENHMETAFILE emf = nullptr;
    if (p.format == CF_ENHMETAFILE) {
      emf = SetEnhMetaFileBits(static_cast<UINT>(p.data.size()), p.data.data());
    } else {
      // Only the mapping mode and the extents matter to the conversion, so the handle stays null.
      // hdc serves as the reference device.
      METAFILEPICT mfp{MM_ANISOTROPIC, p.size.cx, p.size.cy, nullptr};
      emf = SetWinMetaFileBits(static_cast<UINT>(p.data.size()), p.data.data(), hdc, &mfp);
    }
    if (!emf) return false;
    BOOL ok = PlayEnhMetaFile(hdc, emf, &r);
    DeleteEnhMetaFile(emf);
    return ok != FALSE;
  }
  if (p.format == CF_DIB) {
    // The header is checked again because Parse accepts the picture bytes without looking inside
    // them.
    std::size_t bits = PresDibBitsOffset(p.data.data(), p.data.size());
    if (!bits) return false;
    auto width = static_cast<std::int32_t>(win32::GetLe32(p.data.data() + 4));
    auto height = static_cast<std::int32_t>(win32::GetLe32(p.data.data() + 8));
    // The caller's stretch mode is put back after the drawing.
    int old = SetStretchBltMode(hdc, HALFTONE);
    // The source height is passed as a positive number, while the header keeps its sign and so
    // tells GDI the row order.
    int lines = StretchDIBits(hdc, r.left, r.top, r.right - r.left, r.bottom - r.top, 0, 0, width,
                              height < 0 ? -height : height, p.data.data() + bits,
                              reinterpret_cast<const BITMAPINFO*>(p.data.data()), DIB_RGB_COLORS, SRCCOPY);
    SetStretchBltMode(hdc, old);
    return lines != 0;
  }
  return false;
}

// The size from Stat is held against limit before anything is allocated. Reading starts at the
// current seek position, so a stream not at its start comes up short and gives false.
bool ReadStream(IStream* stm, std::vector<BYTE>* out, std::size_t limit) {
  STATSTG st{};
  if (FAILED(stm->Stat(&st, STATFLAG_NONAME)) || st.cbSize.QuadPart > limit) return false;
  out->resize(static_cast<std::size_t>(st.cbSize.QuadPart));
  ULONG got = 0;
  // An empty stream succeeds without a Read. A short read counts as failure even when the call
  // reports success.
  if (!out->empty() && (FAILED(stm->Read(out->data(), static_cast<ULONG>(out->size()), &got)) || got != out->size()))
    return false;
  return true;
}

HRESULT WriteStream(IStorage* stg, const std::u16string& name, const std::vector<BYTE>& bytes) {
  IStream* stm = nullptr;
  // STGM_CREATE replaces an existing stream of this name.
  HRESULT hr = stg->CreateStream(name.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stm);
  if (FAILED(hr)) return hr;
  ULONG written = 0;
  hr = bytes.empty() ? S_OK : stm->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  // A write that succeeds but stores fewer bytes is turned into an error.
  if (SUCCEEDED(hr) && written != bytes.size()) hr = STG_E_WRITEFAULT;
  stm->Release();
  return hr;
}

// The view need not be zero-terminated, so the terminator is added here. The caller frees the
// result with CoTaskMemFree.
LPOLESTR TaskString(std::u16string_view text) {
  auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
  if (!out) return nullptr;
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = 0;
  return out;
}

}  // namespace com::pres

// Plays the metafile into a 32-bit memory bitmap and returns a header followed by the pixels in a
// movable block the caller owns, or null on failure.
HGLOBAL com::PackedDibOfEnhMetaFile(HENHMETAFILE emf) {
  ENHMETAHEADER h{};
  if (!GetEnhMetaFileHeader(emf, sizeof h, &h)) return nullptr;
  // The bounds are inclusive, so a right edge of 99 gives a width of 100. The left and top edges
  // are not subtracted.
  const LONG w = h.rclBounds.right + 1, ht = h.rclBounds.bottom + 1;
  BITMAPINFO bmi{};
  // At 32 bpp rows need no padding: 100 by 50 pixels take 20000 bytes. 3780 pixels per metre is
  // about 96 dpi, and the positive height means bottom-up rows.
  bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, ht, 1, 32, BI_RGB, static_cast<DWORD>(w * ht * 4), 3780, 3780, 0, 0};
  void* bits = nullptr;
  // Declared before the bitmap and therefore destroyed after it.
  const win32::ScopedDC memory(CreateCompatibleDC(nullptr));
  const HDC dc = memory.get();
  const win32::ScopedGdiObject bmp(CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0));
  HGLOBAL g = nullptr;
  if (bmp) {
    {
      const win32::ScopedSelectObject with_bmp(dc, bmp.get());
      RECT r{0, 0, w, ht};
      PlayEnhMetaFile(dc, emf, &r);
    }
    g = GlobalAlloc(GMEM_MOVEABLE, sizeof(BITMAPINFOHEADER) + bmi.bmiHeader.biSizeImage);
    if (auto* p = g ? static_cast<BYTE*>(GlobalLock(g)) : nullptr) {
      std::memcpy(p, &bmi.bmiHeader, sizeof(BITMAPINFOHEADER));
      // A 32-bit BI_RGB picture has no colour table or masks, so the pixels start right behind the
      // header.
      std::memcpy(p + sizeof(BITMAPINFOHEADER), bits, bmi.bmiHeader.biSizeImage);
      GlobalUnlock(g);
    } else if (g) {
      GlobalFree(g);
      g = nullptr;
    }
  }
  return g;
}
