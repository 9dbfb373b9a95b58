// Scrolling views: scroll bars over a total size, and the origin of the DC at the scroll
// position. Sizes are in pixels (MM_TEXT); other mapping modes are set on the DC as given.
#include <algorithm>

#include "afxwin.h"

// Keeps a scroll offset within a total size and turns it into window scroll bars and a shifted DC
// origin. SetScrollSizes stores the sizes; UpdateBars, which also runs on WM_SIZE, fits the bars
// and the offset to the client area. Scroll messages pass through ScrollAxis, which works out a
// new offset, to ScrollToPosition, which clamps it, stores it and repaints. OnPrepareDC then
// applies m_ptScroll, so drawing code can work in unscrolled coordinates.
IMPLEMENT_DYNAMIC(CScrollView, CView)

BEGIN_MESSAGE_MAP(CScrollView, CView)
  ON_WM_SIZE()
  ON_WM_HSCROLL()
  ON_WM_VSCROLL()
END_MESSAGE_MAP()

const SIZE CScrollView::sizeDefault = {0, 0};

CScrollView::CScrollView() = default;

void CScrollView::SetScrollSizes(int nMapMode, SIZE sizeTotal, const SIZE& sizePage, const SIZE& sizeLine) {
  m_nMapMode = nMapMode;
  m_totalLog = CSize(std::max(0L, static_cast<long>(sizeTotal.cx)), std::max(0L, static_cast<long>(sizeTotal.cy)));
  // A page of {0, 0} becomes a tenth of the total and a line of {0, 0} a hundredth: 1000 by 500
  // gives pages of 100 by 50 and lines of 10 by 5. If one member is nonzero, the pair is taken as
  // given.
  m_pageDev = sizePage.cx || sizePage.cy ? CSize(sizePage) : CSize(m_totalLog.cx / 10, m_totalLog.cy / 10);
  m_lineDev = sizeLine.cx || sizeLine.cy ? CSize(sizeLine) : CSize(m_totalLog.cx / 100, m_totalLog.cy / 100);
  // Totals under 100 divide to 0, and with a step of 0 the arrow buttons would do nothing.
  if (m_lineDev.cx <= 0) m_lineDev.cx = 1;
  if (m_lineDev.cy <= 0) m_lineDev.cy = 1;
  if (m_hWnd) {
    UpdateBars();
    Invalidate(TRUE);
  }
}

void CScrollView::GetDeviceScrollSizes(int& nMapMode, SIZE& sizeTotal, SIZE& sizePage, SIZE& sizeLine) const {
  nMapMode = m_nMapMode;
  sizeTotal = m_totalLog;
  sizePage = m_pageDev;
  sizeLine = m_lineDev;
}

void CScrollView::UpdateBars() {
  if (!m_hWnd) return;
  // Showing one bar narrows the other axis: the second pass sees the final client area.
  for (int pass = 0; pass < 2; ++pass) UpdateBarsOnce();
}

void CScrollView::UpdateBarsOnce() {
  CRect client;
  GetClientRect(&client);
  const long extent[2] = {client.Width(), client.Height()};
  const long total[2] = {m_totalLog.cx, m_totalLog.cy};
  LONG* pos[2] = {&m_ptScroll.x, &m_ptScroll.y};
  const int bars[2] = {SB_HORZ, SB_VERT};
  for (int i = 0; i < 2; ++i) {
    // A total of 500 in a client extent of 200 allows offsets 0 to 300. Content that fits allows
    // just 0, which pulls an old offset back after the window grows.
    const long maxPos = std::max(0L, total[i] - extent[i]);
    *pos[i] = std::clamp(static_cast<long>(*pos[i]), 0L, maxPos);
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    si.nMin = 0;
    // nMax is inclusive and Windows stops the thumb at nMax - nPage + 1: 499 - 200 + 1 = 300, the
    // same as maxPos.
    si.nMax = maxPos > 0 ? static_cast<int>(total[i] - 1) : 0;
    si.nPage = maxPos > 0 ? static_cast<UINT>(extent[i]) : 0;
    si.nPos = static_cast<int>(*pos[i]);
    SetScrollInfo(bars[i], &si, TRUE);
    ShowScrollBar(static_cast<UINT>(bars[i]), maxPos > 0);
  }
}

void CScrollView::ScrollToPosition(POINT pt) {
  CRect client;
  if (m_hWnd) GetClientRect(&client);
  const CPoint old = m_ptScroll;
  m_ptScroll.x = std::clamp(static_cast<long>(pt.x), 0L, std::max(0L, static_cast<long>(m_totalLog.cx - client.Width())));
  m_ptScroll.y = std::clamp(static_cast<long>(pt.y), 0L, std::max(0L, static_cast<long>(m_totalLog.cy - client.Height())));
  if (!m_hWnd || (old.x == m_ptScroll.x && old.y == m_ptScroll.y)) return;
  SetScrollPos(SB_HORZ, m_ptScroll.x);
  SetScrollPos(SB_VERT, m_ptScroll.y);
  Invalidate(TRUE);
}

void CScrollView::OnPrepareDC(CDC* pDC, CPrintInfo* pInfo) {
  if (m_nMapMode) pDC->SetMapMode(m_nMapMode);
  // On screen the DC's origin follows the scroll position; printed pages start at the origin.
  if (!pInfo) pDC->SetViewportOrg(-m_ptScroll.x, -m_ptScroll.y);
  CView::OnPrepareDC(pDC, pInfo);
}

void CScrollView::OnSize(UINT nType, int cx, int cy) {
  CView::OnSize(nType, cx, cy);
  UpdateBars();
}

void CScrollView::ScrollAxis(int nBar, UINT nSBCode, UINT nPos) {
  const bool horz = nBar == SB_HORZ;
  const long line = horz ? m_lineDev.cx : m_lineDev.cy;
  CRect client;
  GetClientRect(&client);
  // An axis whose page size is 0 scrolls by the client extent instead.
  const long pageSize = horz ? (m_pageDev.cx ? m_pageDev.cx : client.Width()) : (m_pageDev.cy ? m_pageDev.cy : client.Height());
  const long page = std::max(1L, pageSize);
  long value = horz ? m_ptScroll.x : m_ptScroll.y;
  switch (nSBCode) {
    case SB_LINEUP: value -= line; break;
    case SB_LINEDOWN: value += line; break;
    case SB_PAGEUP: value -= page; break;
    case SB_PAGEDOWN: value += page; break;
    case SB_TOP: value = 0; break;
    // This lies past the last valid offset; ScrollToPosition cuts it back.
    case SB_BOTTOM: value = horz ? m_totalLog.cx : m_totalLog.cy; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: value = static_cast<long>(nPos); break;
    // SB_ENDSCROLL ends up here, as it carries no new position.
    default: return;
  }
  ScrollToPosition(horz ? CPoint(value, m_ptScroll.y) : CPoint(m_ptScroll.x, value));
}

void CScrollView::OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar) {
  if (pScrollBar) return;  // a scroll bar control inside the view
  ScrollAxis(SB_HORZ, nSBCode, nPos);
}

void CScrollView::OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar) {
  if (pScrollBar) return;
  ScrollAxis(SB_VERT, nSBCode, nPos);
}
