// The rebar bar: bands holding bars or other windows, over the rebar control.
#include <algorithm>

#include "afxext.h"

// Wraps the rebar control as a control bar whose bands hold other windows. Both AddBar forms start
// a band description with a style and either a bitmap or colours; AddBarBand then adds the child,
// its minimum size, id and text, and appends the band. A successful insertion makes the dock site
// lay out again, because the control's height, which CalcFixedLayout reads, may have changed.
IMPLEMENT_DYNAMIC(CReBar, CControlBar)

CReBar::CReBar() { SetBorders(0, 0, 0, 0); }

BOOL CReBar::Create(CWnd* pParentWnd, DWORD dwCtrlStyle, DWORD dwStyle, UINT nID) {
  if (m_hWnd) return FALSE;
  // The low word of a window style belongs to the control class, so only those bits of dwCtrlStyle
  // are let in.
  const DWORD windowStyle = PrepareBarStyle(dwStyle) | (dwCtrlStyle & 0xFFFF);
  if (!RegisterBarClasses(ICC_COOL_CLASSES | ICC_BAR_CLASSES)) return FALSE;
  return CWnd::Create(REBARCLASSNAMEW, nullptr, windowStyle, CRect(0, 0, 0, 0), pParentWnd, nID);
}

CReBarCtrl& CReBar::GetReBarCtrl() const {
  m_ctrl.m_hWnd = m_hWnd;
  return m_ctrl;
}

int CReBar::GetCount() const { return m_hWnd ? static_cast<int>(SendMessage(RB_GETBANDCOUNT)) : 0; }

BOOL CReBar::AddBar(CWnd* pBar, LPCWSTR pszText, CBitmap* pbmp, DWORD dwStyle) {
  REBARBANDINFOW info{};
  info.fMask = RBBIM_STYLE;
  info.fStyle = dwStyle;
  if (pbmp) {
    info.fMask |= RBBIM_BACKGROUND;
    info.hbmBack = static_cast<HBITMAP>(pbmp->GetSafeHandle());
  }
  return AddBarBand(pBar, info, pszText);
}

BOOL CReBar::AddBar(CWnd* pBar, COLORREF clrFore, COLORREF clrBack, LPCWSTR pszText, DWORD dwStyle) {
  REBARBANDINFOW info{};
  info.fMask = RBBIM_STYLE | RBBIM_COLORS;
  info.fStyle = dwStyle;
  info.clrFore = clrFore;
  info.clrBack = clrBack;
  return AddBarBand(pBar, info, pszText);
}

BOOL CReBar::AddBarBand(CWnd* pBar, REBARBANDINFOW& info, LPCWSTR pszText) {
  if (!m_hWnd || !pBar || !pBar->m_hWnd) return FALSE;
  // A bar in a band is sized by the band: its own layout only gives the band's minimum.
  CSize size;
  // A bar is measured unstretched, and as horizontal unless its style has vertical alignment bits
  // alone; with no alignment it counts as horizontal.
  if (auto* bar = dynamic_cast<CControlBar*>(pBar)) {
    size = bar->CalcFixedLayout(FALSE, (bar->GetBarStyle() & CBRS_ORIENT_HORZ) != 0 ||
                                           !(bar->GetBarStyle() & CBRS_ORIENT_VERT));
  } else {
    CRect r;
    pBar->GetWindowRect(&r);
    size = r.Size();
  }
  info.cbSize = sizeof info;
  info.fMask |= RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_SIZE | RBBIM_ID;
  info.hwndChild = pBar->m_hWnd;
  // A negative size cast to UINT would become a huge minimum.
  info.cxMinChild = static_cast<UINT>(std::max<LONG>(size.cx, 0));
  info.cyMinChild = static_cast<UINT>(std::max<LONG>(size.cy, 0));
  info.cx = info.cxMinChild;
  info.wID = static_cast<UINT>(pBar->GetDlgCtrlID());
  if (pszText) {
    info.fMask |= RBBIM_TEXT;
    info.lpText = const_cast<LPWSTR>(pszText);
  }
  if (!SendMessage(RB_INSERTBANDW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&info))) return FALSE;
  if (m_pDockSite) m_pDockSite->RecalcLayout();
  return TRUE;
}

CSize CReBar::CalcFixedLayout(BOOL bStretch, BOOL bHorz) {
  CSize size = CControlBar::CalcFixedLayout(bStretch, bHorz);
  // The control's height runs across its bands, so it adds to cy when horizontal and to cx when
  // vertical.
  const int height = m_hWnd ? static_cast<int>(SendMessage(RB_GETBARHEIGHT)) : 0;
  if (bHorz)
    size.cy += height;
  else
    size.cx += height;
  return size;
}
