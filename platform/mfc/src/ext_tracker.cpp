// The rectangle tracker: drawing, hit tests over its handles, and the mouse loops that move, size
// or sweep the rectangle.
#include <algorithm>
#include <cstdlib>

#include "afxext.h"
#include "afxgdi_.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_draw.h"
#include "win32/gdi_objects.h"
#include "win32/input.h"
#include "win32/message.h"
#include "win32/paint.h"
#include "win32/windowpos.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_window_dc.h"

namespace {

// Draws a rectangle with optional outline, hatching and up to eight handles, and lets the mouse
// move, size or sweep it. GetHandleMask decides which handles exist and GetHandleRect where they
// stand; Draw and HitTest both use them, so what is drawn matches what can be hit. Track passes a
// hit to TrackHandle, a message loop of its own that holds the mouse capture, changes m_rect and
// calls AdjustRect and OnChangedRect. Meanwhile m_rectLast and m_bErase remember the outline on
// the screen so it can be taken away. m_rect may be inverted, so drawing works on normalised
// copies and NormalizeHit maps handles back to real edges.
bool TrackerSameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Which edges a handle moves: -1 none, else 0 left / 1 top / 2 right / 3 bottom for x and y.
struct TrackerEdges {
  int x, y;
};
// Indexed by handle number, so the rows must keep the order of the hit codes.
constexpr TrackerEdges kTrackerEdges[] = {
    {0, 1},    // hitTopLeft
    {2, 1},    // hitTopRight
    {2, 3},    // hitBottomRight
    {0, 3},    // hitBottomLeft
    {-1, 1},   // hitTop
    {2, -1},   // hitRight
    {-1, 3},   // hitBottom
    {0, -1},   // hitLeft
};

// Returns a reference, so callers can both read and move the edge. A value of -1 would land on the
// bottom edge: check for it first.
LONG& TrackerEdge(RECT& r, int edge) {
  switch (edge) {
    case 0: return r.left;
    case 1: return r.top;
    case 2: return r.right;
    default: return r.bottom;
  }
}

}  // namespace

int CRectTracker::GetHandleSize(LPCRECT lpRect) const {
  const CRect r = lpRect ? CRect(*lpRect) : m_rect;
  int size = m_nHandleSize;
  if (!(m_nStyle & resizeOutside)) {
    // Inside handles never take more than half of a small rectangle.
    const int side = std::min(std::abs(r.Width()), std::abs(r.Height()));
    // With a handle size of 6, a rectangle 40 by 5 gets handles of 2. The lower bound of 1 keeps
    // them visible when the side is 0 or 1.
    size = std::min(size, std::max(1, side / 2));
  }
  return size;
}

UINT CRectTracker::GetHandleMask() const {
  UINT mask = 0x0F;  // the corners
  const int size = m_nHandleSize * 3;
  // Side handles appear only where there is room between the corners. With a handle size of 6, a
  // width of 23 leaves 5 and shows them, while 22 leaves 4 and does not.
  if (std::abs(m_rect.Width()) - size > 4) mask |= (1u << hitTop) | (1u << hitBottom);
  if (std::abs(m_rect.Height()) - size > 4) mask |= (1u << hitLeft) | (1u << hitRight);
  return mask;
}

void CRectTracker::GetHandleRect(int nHandle, CRect* pHandleRect) const {
  CRect r = m_rect;
  r.NormalizeRect();
  const int size = GetHandleSize();
  // Outside handles stand just beyond the rectangle; inside ones just within it.
  if (m_nStyle & resizeOutside) r.InflateRect(size - 1, size - 1);
  // Centres the handle along each side: left 0, width 50 and size 6 give 22 to 28.
  const int midX = r.left + (r.Width() - size) / 2, midY = r.top + (r.Height() - size) / 2;
  int x = r.left, y = r.top;
  switch (nHandle) {
    case hitTopLeft: break;
    case hitTopRight: x = r.right - size; break;
    case hitBottomRight: x = r.right - size, y = r.bottom - size; break;
    case hitBottomLeft: y = r.bottom - size; break;
    case hitTop: x = midX; break;
    case hitRight: x = r.right - size, y = midY; break;
    case hitBottom: x = midX, y = r.bottom - size; break;
    case hitLeft: y = midY; break;
    default: break;
  }
  pHandleRect->SetRect(x, y, x + size, y + size);
}

void CRectTracker::GetTrueRect(LPRECT lpTrueRect) const {
  CRect r = m_rect;
  r.NormalizeRect();
  // The same growth as in GetHandleRect, so the result encloses the outside handles; an outline
  // needs at least the one unit that Draw adds.
  int grow = (m_nStyle & (resizeOutside | hatchedBorder)) ? GetHandleSize() - 1 : 0;
  if (m_nStyle & (solidLine | dottedLine)) grow = std::max(grow, 1);
  r.InflateRect(grow, grow);
  *lpTrueRect = r;
}

int CRectTracker::HitTest(CPoint point) const {
  if (m_nStyle & (resizeInside | resizeOutside)) {
    // Handles are tried before the body because inside handles lie on top of it. Corners come
    // first in the numbering, so they win over side handles.
    const UINT mask = GetHandleMask();
    for (int h = hitTopLeft; h <= hitLeft; ++h) {
      if (!(mask & (1u << h))) continue;
      CRect hr;
      GetHandleRect(h, &hr);
      if (hr.PtInRect(point)) return NormalizeHit(h);
    }
  }
  CRect inside;
  GetTrueRect(&inside);
  return inside.PtInRect(point) ? hitMiddle : hitNothing;
}

int CRectTracker::NormalizeHit(int nHandle) const {
  // Codes for the middle or for nothing name no edge and pass through unchanged.
  if (nHandle < hitTopLeft || nHandle > hitLeft) return nHandle;
  // Handles were found on the normalised rectangle: mirror them where m_rect is inverted.
  TrackerEdges e = kTrackerEdges[nHandle];
  // Swaps 0 with 2 and 1 with 3. If right is less than left, the handle seen at the top left, {0,
  // 1}, becomes {2, 1}, which is hitTopRight: the edge that m_rect really has there.
  if (m_rect.right < m_rect.left && e.x >= 0) e.x = 2 - e.x;
  if (m_rect.bottom < m_rect.top && e.y >= 0) e.y = 4 - e.y;
  for (int h = hitTopLeft; h <= hitLeft; ++h)
    if (kTrackerEdges[h].x == e.x && kTrackerEdges[h].y == e.y) return h;
  return nHandle;
}

void CRectTracker::Draw(CDC* pDC) const {
  if (!pDC || !pDC->m_hDC) return;
  HDC dc = pDC->m_hDC;
  CRect r = m_rect;
  r.NormalizeRect();
  const int saved = ::SaveDC(dc);
  ::SetBkMode(dc, TRANSPARENT);
  if (m_nStyle & (solidLine | dottedLine)) {
    // Declared before the selections and so destroyed after them: a pen should not be deleted
    // while it is selected into a device context.
    const win32::ScopedGdiObject pen(::CreatePen((m_nStyle & dottedLine) ? PS_DOT : PS_SOLID, 0, RGB(0, 0, 0)));
    const win32::ScopedSelectObject with_pen(dc, pen.get());
    // Rectangle also fills its inside; the null brush leaves the contents visible.
    const win32::ScopedSelectObject with_brush(dc, ::GetStockObject(NULL_BRUSH));
    CRect line = r;
    line.InflateRect(1, 1);
    ::Rectangle(dc, line.left, line.top, line.right, line.bottom);
  }
  if (m_nStyle & (hatchInside | hatchedBorder)) {
    const win32::ScopedGdiObject owned_hatch(::CreateHatchBrush(HS_BDIAGONAL, RGB(0, 0, 0)));
    const HBRUSH hatch = owned_hatch.get();
    if (m_nStyle & hatchInside) ::FillRect(dc, &r, hatch);
    if (m_nStyle & hatchedBorder) {
      const int size = GetHandleSize() - 1;
      // The top and bottom bands take the corners and the side bands fill the height between, so
      // no area is hatched twice.
      const RECT bands[] = {{r.left - size, r.top - size, r.right + size, r.top},
                            {r.left - size, r.bottom, r.right + size, r.bottom + size},
                            {r.left - size, r.top, r.left, r.bottom},
                            {r.right, r.top, r.right + size, r.bottom}};
      for (const RECT& band : bands) ::FillRect(dc, &band, hatch);
    }
  }
  if (m_nStyle & (resizeInside | resizeOutside)) {
    const UINT mask = GetHandleMask();
    HBRUSH black = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
    for (int h = hitTopLeft; h <= hitLeft; ++h) {
      if (!(mask & (1u << h))) continue;
      CRect hr;
      GetHandleRect(h, &hr);
      ::FillRect(dc, &hr, black);
    }
  }
  ::RestoreDC(dc, saved);
}

BOOL CRectTracker::SetCursor(CWnd* pWnd, UINT nHitTest) const {
  if (nHitTest != HTCLIENT || !pWnd) return FALSE;
  POINT p;
  ::GetCursorPos(&p);
  ::ScreenToClient(pWnd->GetSafeHwnd(), &p);
  const int hit = HitTest(CPoint(p.x, p.y));
  // FALSE tells the caller that no cursor was set here.
  if (hit < 0) return FALSE;
  LPCWSTR cursor = IDC_SIZEALL;
  // HitTest has already mirrored the handle for an inverted rectangle. Mirroring again undoes
  // that, so the arrow fits the corner as it is seen.
  switch (NormalizeHit(hit)) {
    case hitTopLeft: case hitBottomRight: cursor = IDC_SIZENWSE; break;
    case hitTopRight: case hitBottomLeft: cursor = IDC_SIZENESW; break;
    case hitTop: case hitBottom: cursor = IDC_SIZENS; break;
    case hitLeft: case hitRight: cursor = IDC_SIZEWE; break;
    default: break;
  }
  ::SetCursor(::LoadCursorW(nullptr, cursor));
  return TRUE;
}

void CRectTracker::DrawTrackerRect(LPCRECT lpRect, CWnd* pWndClipTo, CDC*, CWnd* pWnd) {
  // The outline is drawn inverting, so drawing it again at the same place takes it away.
  HWND h = (pWndClipTo ? pWndClipTo : pWnd)->GetSafeHwnd();
  CRect r(*lpRect);
  r.NormalizeRect();
  {
    const win32::ScopedGetDC dc(h);
    // On the first call of a drag m_bErase is false, as there is no outline to remove yet.
    if (m_bErase) ::DrawFocusRect(dc.get(), &m_rectLast);
    ::DrawFocusRect(dc.get(), &r);
  }
  // Stores exactly what was drawn, since only the same rectangle cancels it.
  m_rectLast = r;
  m_bErase = true;
}

// Empty hooks for derived classes: AdjustRect may change the proposed rectangle before it is
// drawn, OnChangedRect hears of a change afterwards.
void CRectTracker::AdjustRect(int, LPRECT) {}
void CRectTracker::OnChangedRect(const CRect&) {}

BOOL CRectTracker::Track(CWnd* pWnd, CPoint point, BOOL bAllowInvert, CWnd* pWndClipTo) {
  const int hit = HitTest(point);
  if (hit < 0) return FALSE;
  return TrackHandle(hit, pWnd, point, pWndClipTo, bAllowInvert);
}

// Sweeps a new rectangle by dragging the bottom right corner of an empty one at the point. The
// previous m_rect is lost even when the sweep is cancelled, and a sweep without width or height
// returns FALSE.
BOOL CRectTracker::TrackRubberBand(CWnd* pWnd, CPoint point, BOOL bAllowInvert) {
  m_rect.SetRect(point.x, point.y, point.x, point.y);
  const CSize keep = m_sizeMin;
  // A minimum size would make the rectangle jump to that size at the first movement, so it is
  // lifted for the sweep and put back afterwards.
  m_sizeMin = CSize(0, 0);
  const BOOL moved = TrackHandle(hitBottomRight, pWnd, point, nullptr, bAllowInvert);
  m_sizeMin = keep;
  m_rect.NormalizeRect();
  return moved && !m_rect.IsRectEmpty();
}

BOOL CRectTracker::TrackHandle(int nHandle, CWnd* pWnd, CPoint point, CWnd* pWndClipTo, BOOL bAllowInvert) {
  HWND h = pWnd ? pWnd->GetSafeHwnd() : nullptr;
  // Capture already held by a window of this thread means another drag is running.
  if (!h || ::GetCapture()) return FALSE;
  const CRect saved = m_rect;
  // Distances from the pointer to the edges it drags, kept while it moves.
  const TrackerEdges edges = nHandle == hitMiddle ? TrackerEdges{-1, -1} : kTrackerEdges[nHandle];
  // Pressing at x 13 on a left edge at 10 keeps 3, so a pointer at 20 puts the edge at 17 and it
  // does not jump to the pointer.
  const int dxEdge = edges.x >= 0 ? point.x - TrackerEdge(m_rect, edges.x) : 0;
  const int dyEdge = edges.y >= 0 ? point.y - TrackerEdge(m_rect, edges.y) : 0;
  ::SetCapture(h);
  m_bErase = false;
  bool moved = false, accepted = false;
  MSG msg{};
  // Losing the capture to another window ends the loop without acceptance, which restores the old
  // rectangle.
  while (::GetCapture() == h) {
    if (!::GetMessageW(&msg, nullptr, 0, 0)) {
      ::PostQuitMessage(static_cast<int>(msg.wParam));  // the program's loop still has to see it
      break;
    }
    if (msg.message == WM_LBUTTONUP || msg.message == WM_MOUSEMOVE) {
      // Captured coordinates can be negative, left of or above the window. The cast to short
      // restores the sign: 65531 becomes -5.
      const CPoint p(static_cast<short>(LOWORD(msg.lParam)), static_cast<short>(HIWORD(msg.lParam)));
      const CRect old = m_rect;
      if (nHandle == hitMiddle) {
        // Moves start from the saved rectangle each time, so corrections made by AdjustRect do not
        // add up.
        m_rect = saved;
        m_rect.OffsetRect(p.x - point.x, p.y - point.y);
      } else {
        if (edges.x >= 0) TrackerEdge(m_rect, edges.x) = p.x - dxEdge;
        if (edges.y >= 0) TrackerEdge(m_rect, edges.y) = p.y - dyEdge;
        if (!bAllowInvert) {
          // The dragged edge stops where the rectangle would become smaller than m_sizeMin.
          if (edges.x == 0) m_rect.left = std::min<LONG>(m_rect.left, m_rect.right - m_sizeMin.cx);
          // With left at 10 and a minimum of 8, dragging right to 12 gives 18.
          if (edges.x == 2) m_rect.right = std::max<LONG>(m_rect.right, m_rect.left + m_sizeMin.cx);
          if (edges.y == 1) m_rect.top = std::min<LONG>(m_rect.top, m_rect.bottom - m_sizeMin.cy);
          if (edges.y == 3) m_rect.bottom = std::max<LONG>(m_rect.bottom, m_rect.top + m_sizeMin.cy);
        }
      }
      // Runs after the minimum size is applied, so an override has the last word.
      AdjustRect(nHandle, &m_rect);
      if (!TrackerSameRect(old, m_rect)) {
        moved = true;
        DrawTrackerRect(&m_rect, pWndClipTo, nullptr, pWnd);
        OnChangedRect(old);
      }
      // The release is handled as a move first, so its position counts too.
      if (msg.message == WM_LBUTTONUP) {
        accepted = true;
        break;
      }
    } else if ((msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) || msg.message == WM_RBUTTONDOWN) {
      break;
    } else if (msg.message != WM_KEYDOWN && msg.message != WM_KEYUP && msg.message != WM_CHAR) {
      ::DispatchMessageW(&msg);
    }
  }
  if (::GetCapture() == h) ::ReleaseCapture();
  // The last outline is still on the screen however the loop ended; drawing it once more removes
  // it.
  if (m_bErase) {
    HWND clip = (pWndClipTo ? pWndClipTo : pWnd)->GetSafeHwnd();
    ::DrawFocusRect(win32::ScopedGetDC(clip).get(), &m_rectLast);
    m_bErase = false;
  }
  if (!accepted || !moved) {
    const CRect old = m_rect;
    m_rect = saved;
    // Changes were reported during the drag, so going back to the saved rectangle is reported as
    // well.
    if (!TrackerSameRect(old, saved)) OnChangedRect(old);
    return FALSE;
  }
  return TRUE;
}
