// GDI object wrappers: ownership of handles, the permanent and temporary handle maps.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "afxwin.h"
#include "win32/byte_order.h"
#include "win32/resources.h"
#include "win32/scoped_window_dc.h"

// Gives pens, brushes, fonts, bitmaps, regions and palettes wrapper objects that own a GDI handle
// and delete it with themselves. Attach records the owner in the permanent map; Detach and
// DeleteObject take it out again. FromHandle prefers that owner and otherwise hands out a cached
// temporary wrapper that owns nothing and lasts until AfxDeleteTempGdiObjects. One lock guards
// both maps. Fonts sized in points and bitmaps from resources are converted first, before their
// handle is attached.
IMPLEMENT_DYNCREATE(CGdiObject, CObject)
IMPLEMENT_DYNAMIC(CPen, CGdiObject)
IMPLEMENT_DYNAMIC(CBrush, CGdiObject)
IMPLEMENT_DYNAMIC(CFont, CGdiObject)
IMPLEMENT_DYNAMIC(CBitmap, CGdiObject)
IMPLEMENT_DYNAMIC(CRgn, CGdiObject)
IMPLEMENT_DYNAMIC(CPalette, CGdiObject)

namespace {

// Temporary wrappers give their handle back before they go: the handle is not theirs.
struct GdiTempDeleter {
  // The null handle makes ~CGdiObject do nothing. Otherwise it would delete a borrowed handle and,
  // through GdiForget, try to take the lock AfxDeleteTempGdiObjects is holding.
  void operator()(CGdiObject* p) const {
    p->m_hObject = nullptr;
    delete p;
  }
};

struct GdiHandleMaps {
  std::mutex lock;
  std::unordered_map<HGDIOBJ, CGdiObject*> permanent;  // objects that own their handle
  // Keyed by class as well as handle, since one handle may be asked for as a CGdiObject and as a
  // CPen, and each needs an object of its own type.
  std::map<std::pair<const CRuntimeClass*, HGDIOBJ>, std::unique_ptr<CGdiObject, GdiTempDeleter>> temporary;
};

GdiHandleMaps& GdiMaps() {
  static auto* maps = new GdiHandleMaps;  // never destroyed: wrappers may outlive static destruction
  return *maps;
}

template <class T>
T* GdiFromHandle(HGDIOBJ h, const CRuntimeClass* klass) {
  if (!h) return nullptr;
  GdiHandleMaps& maps = GdiMaps();
  std::lock_guard g(maps.lock);
  const auto found = maps.permanent.find(h);
  // The class check keeps the cast valid: an owner attached as a plain CGdiObject isn't returned
  // as a CPen, and the caller gets a temporary CPen instead.
  if (found != maps.permanent.end() && found->second->IsKindOf(klass)) return static_cast<T*>(found->second);
  auto& slot = maps.temporary[{klass, h}];
  if (!slot) {
    slot.reset(new T);
    slot->m_hObject = h;
  }
  return static_cast<T*>(slot.get());
}

void GdiForget(CGdiObject* object) {
  if (!object->m_hObject) return;
  GdiHandleMaps& maps = GdiMaps();
  std::lock_guard g(maps.lock);
  const auto found = maps.permanent.find(object->m_hObject);
  if (found != maps.permanent.end() && found->second == object) maps.permanent.erase(found);
}

}  // namespace

void AfxDeleteTempGdiObjects() {
  GdiHandleMaps& maps = GdiMaps();
  std::lock_guard g(maps.lock);
  maps.temporary.clear();
}

CGdiObject::~CGdiObject() { DeleteObject(); }

CGdiObject* CGdiObject::FromHandle(HGDIOBJ hObject) { return GdiFromHandle<CGdiObject>(hObject, RUNTIME_CLASS(CGdiObject)); }

BOOL CGdiObject::Attach(HGDIOBJ hObject) {
  if (!hObject || m_hObject) return FALSE;
  m_hObject = hObject;
  GdiHandleMaps& maps = GdiMaps();
  std::lock_guard g(maps.lock);
  maps.permanent[hObject] = this;
  return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
  GdiForget(this);
  return std::exchange(m_hObject, nullptr);
}

// Detaching first takes the handle out of the map before Windows can give the same value to a new
// object.
BOOL CGdiObject::DeleteObject() {
  if (!m_hObject) return FALSE;
  return ::DeleteObject(Detach());
}

CPen::CPen(int nPenStyle, int nWidth, COLORREF crColor) {
  if (!CreatePen(nPenStyle, nWidth, crColor)) AfxThrowResourceException();
}
CPen* CPen::FromHandle(HPEN hPen) { return GdiFromHandle<CPen>(hPen, RUNTIME_CLASS(CPen)); }

CBrush::CBrush(COLORREF crColor) {
  if (!CreateSolidBrush(crColor)) AfxThrowResourceException();
}
CBrush::CBrush(int nIndex, COLORREF crColor) {
  if (!CreateHatchBrush(nIndex, crColor)) AfxThrowResourceException();
}
CBrush::CBrush(CBitmap* pBitmap) {
  if (!CreatePatternBrush(pBitmap)) AfxThrowResourceException();
}
CBrush* CBrush::FromHandle(HBRUSH hBrush) { return GdiFromHandle<CBrush>(hBrush, RUNTIME_CLASS(CBrush)); }
BOOL CBrush::CreatePatternBrush(CBitmap* pBitmap) {
  return pBitmap && Attach(::CreatePatternBrush(CGdiObject::SafeHandleOf(pBitmap)));
}

CFont* CFont::FromHandle(HFONT hFont) { return GdiFromHandle<CFont>(hFont, RUNTIME_CLASS(CFont)); }

BOOL CFont::CreatePointFont(int nPointSize, LPCWSTR lpszFaceName, CDC* pDC) {
  LOGFONTW lf{};
  lf.lfCharSet = DEFAULT_CHARSET;
  // The height is still in tenths of a point here, so 120 means 12 points; CreatePointFontIndirect
  // converts it.
  lf.lfHeight = nPointSize;
  for (int i = 0; lpszFaceName && lpszFaceName[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = lpszFaceName[i];
  return CreatePointFontIndirect(&lf, pDC);
}

BOOL CFont::CreatePointFontIndirect(const LOGFONTW* lpLogFont, CDC* pDC) {
  if (!lpLogFont) return FALSE;
  const win32::ScopedGetDC screen(nullptr, pDC ? nullptr : ::GetDC(nullptr));
  const HDC hDC = pDC ? pDC->m_hAttribDC : screen.get();
  if (!hDC) return FALSE;
  // Tenths of a point to device pixels (rounded), then to logical units of the DC.
  LOGFONTW lf = *lpLogFont;
  const long long dpi = ::GetDeviceCaps(hDC, LOGPIXELSY);
  // Adding 360, half of 720, rounds to nearest: 95 tenths at 96 dpi give (9120 + 360) / 720 = 13
  // pixels. The 64-bit dpi keeps the product from overflowing.
  POINT pt{0, static_cast<LONG>((dpi * lf.lfHeight + 360) / 720)};
  POINT origin{0, 0};
  ::DPtoLP(hDC, &pt, 1);
  ::DPtoLP(hDC, &origin, 1);
  // Subtracting the converted origin removes any window or viewport offset, leaving a pure height.
  // The negative sign asks for character height rather than cell height.
  lf.lfHeight = -std::abs(pt.y - origin.y);
  return CreateFontIndirect(&lf);
}

CBitmap* CBitmap::FromHandle(HBITMAP hBitmap) { return GdiFromHandle<CBitmap>(hBitmap, RUNTIME_CLASS(CBitmap)); }

BOOL CBitmap::LoadBitmap(UINT nIDResource) {
  return LoadBitmap(MAKEINTRESOURCEW(static_cast<WORD>(nIDResource)));
}

namespace {

// A bitmap resource is a packed DIB (the .bmp file without its 14-byte file header): put the
// header back, with the offset of the pixels after the info header and colour table, and let the
// platform's picture reader check and read it. Null for a malformed resource.
HBITMAP BitmapFromPackedDib(const BYTE* dib, std::size_t size) {
  if (size < 12) return nullptr;
  const std::uint32_t headerSize = win32::GetLe32(dib);
  // A 12-byte header is the old core form; other forms need at least 40 bytes, and all of them
  // present, before the fields below are read.
  if (headerSize != 12 && (headerSize < 40 || headerSize > size)) return nullptr;
  std::size_t tableBytes = 0;
  if (headerSize == 12) {
    const std::uint32_t bpp = win32::GetLe16(dib + 10);
    tableBytes = bpp <= 8 ? (std::size_t{1} << bpp) * 3 : 0;
  } else {
    const std::uint32_t bpp = win32::GetLe16(dib + 14), compression = win32::GetLe32(dib + 16), used = win32::GetLe32(dib + 32);
    if (used > 256) return nullptr;
    // Zero used entries means a full table up to 8 bits per pixel and none above. With a 40-byte
    // header and 8 bits, that is 1024 bytes, so the pixels start at 14 + 40 + 1024 = 1078.
    tableBytes = std::size_t{used ? used : (bpp <= 8 ? 1u << bpp : 0u)} * 4;
    // The three colour masks follow a 40-byte header separately, while longer headers contain
    // them.
    if (compression == BI_BITFIELDS && headerSize == 40) tableBytes += 12;
  }
  if (headerSize + tableBytes > size) return nullptr;
  std::vector<BYTE> file(14 + size);
  const std::uint32_t fileSize = static_cast<std::uint32_t>(file.size());
  const std::uint32_t offBits = static_cast<std::uint32_t>(14 + headerSize + tableBytes);
  const BYTE header[14] = {'B', 'M',
                           BYTE(fileSize), BYTE(fileSize >> 8), BYTE(fileSize >> 16), BYTE(fileSize >> 24),
                           0, 0, 0, 0,
                           BYTE(offBits), BYTE(offBits >> 8), BYTE(offBits >> 16), BYTE(offBits >> 24)};
  std::memcpy(file.data(), header, 14);
  std::memcpy(file.data() + 14, dib, size);
  return ::LoadPictureFromMemory(file.data(), file.size());
}

}  // namespace

BOOL CBitmap::LoadBitmap(LPCWSTR lpszResourceName) {
  // The platform's LoadImage reads bitmap files only; the resource is read here.
  HMODULE module = AfxGetResourceHandle();
  HRSRC found = ::FindResourceW(module, lpszResourceName, RT_BITMAP);
  if (!found) return FALSE;
  const auto* dib = static_cast<const BYTE*>(::LockResource(::LoadResource(module, found)));
  if (!dib) return FALSE;
  // A null bitmap from a malformed resource is refused by Attach, so the result is FALSE. The
  // resource memory belongs to the module and isn't freed.
  return Attach(BitmapFromPackedDib(dib, ::SizeofResource(module, found)));
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* pDC, int nWidth, int nHeight) {
  return Attach(::CreateCompatibleBitmap(CDC::SafeHdcOf(pDC), nWidth, nHeight));
}

CRgn* CRgn::FromHandle(HRGN hRgn) { return GdiFromHandle<CRgn>(hRgn, RUNTIME_CLASS(CRgn)); }
CPalette* CPalette::FromHandle(HPALETTE hPalette) { return GdiFromHandle<CPalette>(hPalette, RUNTIME_CLASS(CPalette)); }
