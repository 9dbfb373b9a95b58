// Device-context wrappers: selection bookkeeping, the handle maps, window and paint DCs.
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "afxwin.h"
#include "win32/scoped_gdi.h"

// Wraps device contexts in objects that remember which pen, brush, font, bitmap and palette a DC
// held before the caller's own were selected, and put them back when the DC is let go. Attach
// enters the wrapper in a process-wide map under its handle, Detach restores the selections and
// takes it out, and FromHandle looks there before making a temporary wrapper that owns nothing.
// The window and paint classes obtain their DC in the constructor and must detach it in the
// destructor, before the base destructor would delete it. Drawing goes to m_hDC, while queries
// such as GetTextExtent read m_hAttribDC.
IMPLEMENT_DYNCREATE(CDC, CObject)
IMPLEMENT_DYNAMIC(CClientDC, CDC)
IMPLEMENT_DYNAMIC(CWindowDC, CDC)
IMPLEMENT_DYNAMIC(CPaintDC, CDC)

namespace {

// Temporary DC wrappers let their DC go without touching it: it belongs to whoever made it.
struct DcTempDeleter {
  // With both handles null, ~CDC skips Detach and DeleteDC. Otherwise clearing the temporary map
  // would delete a DC owned elsewhere, and Detach would wait on the lock that DeleteTempMap
  // already holds.
  void operator()(CDC* p) const {
    p->m_hDC = p->m_hAttribDC = nullptr;
    delete p;
  }
};

struct DcHandleMaps {
  std::mutex lock;
  std::unordered_map<HDC, CDC*> permanent;
  std::unordered_map<HDC, std::unique_ptr<CDC, DcTempDeleter>> temporary;
};

DcHandleMaps& DcMaps() {
  static auto* maps = new DcHandleMaps;  // never destroyed: wrappers may outlive static destruction
  return *maps;
}

// The slot of m_original for an object kind; -1 for kinds a DC does not hold.
int DcSelectionSlot(HGDIOBJ h) {
  switch (::GetObjectType(h)) {
    case OBJ_PEN: case OBJ_EXTPEN: return 0;
    case OBJ_BRUSH: return 1;
    case OBJ_FONT: return 2;
    case OBJ_BITMAP: return 3;
    case OBJ_PAL: return 4;
    default: return -1;
  }
}

// A brush of alternating pixels, for drag frames that stay visible on any background.
HBRUSH DcHalftoneBrush() {
  static const WORD pattern[8] = {0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA};
  const win32::ScopedGdiObject bits(::CreateBitmap(8, 8, 1, 1, pattern));
  return bits ? ::CreatePatternBrush(bits.get()) : nullptr;
}

// PATINVERT is an exclusive or, so drawing the same frame again with the same brush removes it.
// The side strips leave out the corners, which would otherwise be inverted twice and vanish: for a
// 100 by 50 rectangle and a size of 2 by 2, the top and bottom are 100 by 2 and the sides 2 by 46.
void DcInvertFrame(HDC hdc, const RECT& r, SIZE size, HBRUSH brush) {
  HGDIOBJ old = ::SelectObject(hdc, brush);
  const int w = r.right - r.left, h = r.bottom - r.top;
  ::PatBlt(hdc, r.left, r.top, w, size.cy, PATINVERT);
  ::PatBlt(hdc, r.left, r.bottom - size.cy, w, size.cy, PATINVERT);
  ::PatBlt(hdc, r.left, r.top + size.cy, size.cx, h - 2 * size.cy, PATINVERT);
  ::PatBlt(hdc, r.right - size.cx, r.top + size.cy, size.cx, h - 2 * size.cy, PATINVERT);
  ::SelectObject(hdc, old);
}

}  // namespace

CDC::~CDC() {
  if (m_hDC) {
    HDC h = Detach();
    ::DeleteDC(h);
  }
}

// An unknown handle gets a temporary wrapper, valid only until DeleteTempMap runs, so callers must
// not keep it. The same holds for the wrappers that the SelectObject overloads return.
CDC* CDC::FromHandle(HDC hDC) {
  if (!hDC) return nullptr;
  DcHandleMaps& maps = DcMaps();
  std::lock_guard g(maps.lock);
  const auto found = maps.permanent.find(hDC);
  if (found != maps.permanent.end()) return found->second;
  auto& slot = maps.temporary[hDC];
  if (!slot) {
    slot.reset(new CDC);
    slot->m_hDC = slot->m_hAttribDC = hDC;
  }
  return slot.get();
}

void CDC::DeleteTempMap() {
  {
    DcHandleMaps& maps = DcMaps();
    std::lock_guard g(maps.lock);
    maps.temporary.clear();
  }
  AfxDeleteTempGdiObjects();
}

BOOL CDC::Attach(HDC hDC) {
  if (!hDC || m_hDC) return FALSE;
  m_hDC = m_hAttribDC = hDC;
  m_original.fill(nullptr);
  DcHandleMaps& maps = DcMaps();
  std::lock_guard g(maps.lock);
  maps.permanent[hDC] = this;
  return TRUE;
}

HDC CDC::Detach() {
  if (!m_hDC) return nullptr;
  // Must come before m_hDC is cleared, since restoring needs the handle, and before the DC is
  // deleted or released.
  RestoreSelections();
  {
    DcHandleMaps& maps = DcMaps();
    std::lock_guard g(maps.lock);
    const auto found = maps.permanent.find(m_hDC);
    // The entry may belong to another wrapper: a later Attach of the same handle overwrites it,
    // and a temporary wrapper was never entered.
    if (found != maps.permanent.end() && found->second == this) maps.permanent.erase(found);
  }
  m_hAttribDC = nullptr;
  return std::exchange(m_hDC, nullptr);
}

BOOL CDC::CreateCompatibleDC(CDC* pDC) { return Attach(::CreateCompatibleDC(pDC ? pDC->m_hDC : nullptr)); }

BOOL CDC::CreateDC(LPCWSTR lpszDriverName, LPCWSTR lpszDeviceName, LPCWSTR lpszOutput, const void* lpInitData) {
  return Attach(::CreateDCW(lpszDriverName, lpszDeviceName, lpszOutput, lpInitData));
}

BOOL CDC::DeleteDC() {
  if (!m_hDC) return FALSE;
  return ::DeleteDC(Detach());
}

// Only the first object replaced in each slot is kept, as that is the one the DC started with.
// Selecting pen A returns the original pen P and stores it in slot 0; selecting pen B then returns
// A, and slot 0 keeps P.
void CDC::NoteSelection(HGDIOBJ hOld) {
  if (!hOld) return;
  const int slot = DcSelectionSlot(hOld);
  if (slot >= 0 && !m_original[static_cast<std::size_t>(slot)]) m_original[static_cast<std::size_t>(slot)] = hOld;
}

void CDC::RestoreSelections() {
  if (!m_hDC) return;
  for (std::size_t i = 0; i < m_original.size(); ++i) {
    if (!m_original[i]) continue;
    // Palettes can't be selected with SelectObject, so slot 4 needs its own call.
    if (i == 4) {
      ::SelectPalette(m_hDC, m_original[i], FALSE);
    } else {
      ::SelectObject(m_hDC, m_original[i]);
    }
    m_original[i] = nullptr;
  }
}

HGDIOBJ CDC::SelectObject(HGDIOBJ hObject) {
  if (!m_hDC || !hObject) return nullptr;
  HGDIOBJ old = ::SelectObject(m_hDC, hObject);
  NoteSelection(old);
  return old;
}

CPen* CDC::SelectObject(CPen* pPen) { return CPen::FromHandle(SelectObject(CGdiObject::SafeHandleOf(pPen))); }
CBrush* CDC::SelectObject(CBrush* pBrush) { return CBrush::FromHandle(SelectObject(CGdiObject::SafeHandleOf(pBrush))); }
CFont* CDC::SelectObject(CFont* pFont) { return CFont::FromHandle(SelectObject(CGdiObject::SafeHandleOf(pFont))); }
CBitmap* CDC::SelectObject(CBitmap* pBitmap) { return CBitmap::FromHandle(SelectObject(CGdiObject::SafeHandleOf(pBitmap))); }
int CDC::SelectObject(CRgn* pRgn) { return ::SelectClipRgn(m_hDC, CGdiObject::SafeHandleOf(pRgn)); }

CGdiObject* CDC::SelectObject(CGdiObject* pObject) {
  return CGdiObject::FromHandle(SelectObject(CGdiObject::SafeHandleOf(pObject)));
}

CGdiObject* CDC::SelectStockObject(int nIndex) { return CGdiObject::FromHandle(SelectObject(::GetStockObject(nIndex))); }

CPalette* CDC::SelectPalette(CPalette* pPalette, BOOL bForceBackground) {
  if (!m_hDC) return nullptr;
  HPALETTE old = ::SelectPalette(m_hDC, CGdiObject::SafeHandleOf(pPalette), bForceBackground);
  if (old && !m_original[4]) m_original[4] = old;
  return CPalette::FromHandle(old);
}

CPoint CDC::SetBrushOrg(int x, int y) {
  // Zeroed first, so a failed call returns (0, 0), which can't be told from a real origin there.
  // The other origin, extent and position methods do the same.
  POINT old{0, 0};
  ::SetBrushOrgEx(m_hDC, x, y, &old);
  return old;
}

CPoint CDC::SetViewportOrg(int x, int y) {
  POINT old{0, 0};
  ::SetViewportOrgEx(m_hDC, x, y, &old);
  return old;
}

CPoint CDC::GetViewportOrg() const {
  POINT p{0, 0};
  ::GetViewportOrgEx(m_hAttribDC, &p);
  return p;
}

CPoint CDC::OffsetViewportOrg(int nWidth, int nHeight) {
  POINT old{0, 0};
  ::OffsetViewportOrgEx(m_hDC, nWidth, nHeight, &old);
  return old;
}

CPoint CDC::SetWindowOrg(int x, int y) {
  POINT old{0, 0};
  ::SetWindowOrgEx(m_hDC, x, y, &old);
  return old;
}

CPoint CDC::GetWindowOrg() const {
  POINT p{0, 0};
  ::GetWindowOrgEx(m_hAttribDC, &p);
  return p;
}

CPoint CDC::OffsetWindowOrg(int nWidth, int nHeight) {
  POINT old{0, 0};
  ::OffsetWindowOrgEx(m_hDC, nWidth, nHeight, &old);
  return old;
}

CSize CDC::SetViewportExt(int cx, int cy) {
  SIZE old{0, 0};
  ::SetViewportExtEx(m_hDC, cx, cy, &old);
  return old;
}

CSize CDC::SetWindowExt(int cx, int cy) {
  SIZE old{0, 0};
  ::SetWindowExtEx(m_hDC, cx, cy, &old);
  return old;
}

CPoint CDC::MoveTo(int x, int y) {
  POINT old{0, 0};
  ::MoveToEx(m_hDC, x, y, &old);
  return old;
}

CPoint CDC::GetCurrentPosition() const {
  POINT p{0, 0};
  ::GetCurrentPositionEx(m_hAttribDC, &p);
  return p;
}

void CDC::DrawDragRect(LPCRECT lpRect, SIZE size, LPCRECT lpRectLast, SIZE sizeLast, CBrush* pBrush,
                       CBrush* pBrushLast) {
  if (!m_hDC) return;
  const win32::ScopedGdiObject halftone((!pBrush || (lpRectLast && !pBrushLast)) ? DcHalftoneBrush() : nullptr);
  HBRUSH brush = pBrush ? CGdiObject::SafeHandleOf(pBrush) : halftone.get();
  // The old frame is erased by inverting it again, which works only if the caller passes the
  // rectangle, size and brush it was drawn with. Without pBrushLast, the brush of the new frame is
  // taken.
  if (lpRectLast) DcInvertFrame(m_hDC, *lpRectLast, sizeLast, pBrushLast ? CGdiObject::SafeHandleOf(pBrushLast) : brush);
  if (lpRect) DcInvertFrame(m_hDC, *lpRect, size, brush);
}

CSize CDC::GetTextExtent(LPCWSTR lpszString, int nCount) const {
  SIZE s{0, 0};
  ::GetTextExtentPoint32W(m_hAttribDC, lpszString, nCount, &s);
  return s;
}

CSize CDC::GetOutputTextExtent(LPCWSTR lpszString, int nCount) const {
  SIZE s{0, 0};
  ::GetTextExtentPoint32W(m_hDC, lpszString, nCount, &s);
  return s;
}

int CDC::GetTextFace(CString& rString) const {
  WCHAR face[LF_FACESIZE] = {};
  const int n = ::GetTextFaceW(m_hAttribDC, LF_FACESIZE, face);
  rString = face;
  return n;
}

CClientDC::CClientDC(HWND hWnd) : m_hWnd(hWnd) {
  if (!Attach(::GetDC(hWnd))) AfxThrowResourceException();
}

CClientDC::~CClientDC() {
  // A DC from GetDC has to be released, not deleted. Detach runs first as the argument, putting
  // the original objects back and leaving ~CDC a null handle.
  if (m_hDC) ::ReleaseDC(m_hWnd, Detach());
}

CWindowDC::CWindowDC(HWND hWnd) : m_hWnd(hWnd) {
  if (!Attach(::GetWindowDC(hWnd))) AfxThrowResourceException();
}

CWindowDC::~CWindowDC() {
  if (m_hDC) ::ReleaseDC(m_hWnd, Detach());
}

CPaintDC::CPaintDC(HWND hWnd) : m_hWnd(hWnd) {
  if (!Attach(::BeginPaint(hWnd, &m_ps))) AfxThrowResourceException();
}

CPaintDC::~CPaintDC() {
  if (m_hDC) {
    // EndPaint takes the DC from m_ps, so the handle Detach returns isn't needed; m_ps must stay
    // as BeginPaint filled it.
    Detach();
    ::EndPaint(m_hWnd, &m_ps);
  }
}
