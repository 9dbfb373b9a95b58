// The layout of control bars in their parent and the frame's members that manage its bars.
#include <algorithm>

#include "afxext.h"

void CWnd::RepositionBars(UINT nIDFirst, UINT nIDLast, UINT nIDLeftOver, UINT nFlag, LPRECT lpRectParam,
                          LPCRECT lpRectClient, BOOL bStretch) {
  AFX_SIZEPARENTPARAMS layout;
  layout.bStretch = bStretch;
  const UINT how = nFlag & ~reposNoPosLeftOver;
  // Bars move only when the layout is carried out; a query measures.
  layout.hDWP = how == reposQuery ? nullptr : &layout;
  if (lpRectClient)
    layout.rect = *lpRectClient;
  else
    ::GetClientRect(m_hWnd, &layout.rect);
  HWND leftOver = nullptr;
  // Children from the top of the z-order down, which is their creation order (a new child goes
  // below its siblings): the first bar made takes the outermost strip of its side.
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    const UINT id = static_cast<UINT>(::GetDlgCtrlID(child));
    if (id == nIDLeftOver)
      leftOver = child;
    else if (id >= nIDFirst && id <= nIDLast)
      ::SendMessageW(child, WM_SIZEPARENT, 0, reinterpret_cast<LPARAM>(&layout));
  }
  if (how == reposQuery) {
    if (lpRectParam) {
      if (bStretch)
        *lpRectParam = layout.rect;
      else
        *lpRectParam = RECT{0, 0, layout.sizeTotal.cx, layout.sizeTotal.cy};
    }
    return;
  }
  if (how == reposExtra && lpRectParam) {
    layout.rect.left += lpRectParam->left;
    layout.rect.top += lpRectParam->top;
    layout.rect.right -= lpRectParam->right;
    layout.rect.bottom -= lpRectParam->bottom;
  }
  if (leftOver && !(nFlag & reposNoPosLeftOver)) {
    const RECT& r = layout.rect;
    ::SetWindowPos(leftOver, nullptr, r.left, r.top, std::max(0L, static_cast<long>(r.right - r.left)),
                   std::max(0L, static_cast<long>(r.bottom - r.top)), SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void CFrameWnd::AddControlBar(CControlBar* pBar) {
  if (pBar && std::find(m_listControlBars.begin(), m_listControlBars.end(), pBar) == m_listControlBars.end())
    m_listControlBars.push_back(pBar);
}

void CFrameWnd::RemoveControlBar(CControlBar* pBar) { std::erase(m_listControlBars, pBar); }

CControlBar* CFrameWnd::GetControlBar(UINT nID) {
  for (CControlBar* bar : m_listControlBars)
    if (bar->m_hWnd && static_cast<UINT>(::GetDlgCtrlID(bar->m_hWnd)) == nID) return bar;
  return nullptr;
}

void CFrameWnd::ShowControlBar(CControlBar* pBar, BOOL bShow, BOOL bDelay) {
  if (!pBar || !pBar->m_hWnd) return;
  pBar->ShowWindow(bShow ? SW_SHOWNOACTIVATE : SW_HIDE);
  // A floating bar shows and hides with its tool window.
  if (pBar->IsFloating()) ::ShowWindow(::GetParent(pBar->m_hWnd), bShow ? SW_SHOWNOACTIVATE : SW_HIDE);
  if (bDelay)
    pBar->m_bDelayedLayout = TRUE;
  else
    RecalcLayout();
}

void CFrameWnd::EnableDocking(DWORD dwDockStyle) { m_dwDockStyle = dwDockStyle & CBRS_ALIGN_ANY; }

void CFrameWnd::DockControlBar(CControlBar* pBar, UINT nDockBarID, LPCRECT) {
  if (!pBar || !pBar->m_hWnd) return;
  // The sides both the frame and the bar allow; a named side must be one of them.
  const DWORD allowed = m_dwDockStyle & (pBar->m_dwDockStyle ? pBar->m_dwDockStyle : CBRS_ALIGN_ANY);
  DWORD side = 0;
  switch (nDockBarID) {
    case AFX_IDW_DOCKBAR_TOP: side = CBRS_ALIGN_TOP; break;
    case AFX_IDW_DOCKBAR_BOTTOM: side = CBRS_ALIGN_BOTTOM; break;
    case AFX_IDW_DOCKBAR_LEFT: side = CBRS_ALIGN_LEFT; break;
    case AFX_IDW_DOCKBAR_RIGHT: side = CBRS_ALIGN_RIGHT; break;
    default:
      for (DWORD s : {CBRS_ALIGN_TOP, CBRS_ALIGN_BOTTOM, CBRS_ALIGN_LEFT, CBRS_ALIGN_RIGHT})
        if (allowed & s) {
          side = s;
          break;
        }
  }
  if (!(side & allowed)) return;  // docking not enabled on that side: the bar stays as it is
  pBar->EndFloating(this);
  // A bar with border lines keeps the one towards the pane.
  DWORD style = pBar->GetBarStyle();
  DWORD border = 0;
  if (style & CBRS_BORDER_ANY)
    border = side == CBRS_ALIGN_TOP      ? CBRS_BORDER_BOTTOM
             : side == CBRS_ALIGN_BOTTOM ? CBRS_BORDER_TOP
             : side == CBRS_ALIGN_LEFT   ? CBRS_BORDER_RIGHT
                                         : CBRS_BORDER_LEFT;
  pBar->SetBarStyle((style & ~(CBRS_ALIGN_ANY | CBRS_BORDER_ANY)) | side | border);
  RecalcLayout();
}

BOOL CFrameWnd::OnBarCheck(UINT nID) {
  CControlBar* bar = GetControlBar(nID);
  if (!bar) return FALSE;
  ShowControlBar(bar, !bar->IsVisible(), FALSE);
  return TRUE;
}

void CFrameWnd::OnUpdateControlBarMenu(CCmdUI* pCmdUI) {
  if (CControlBar* bar = GetControlBar(pCmdUI->m_nID)) {
    pCmdUI->SetCheck(bar->IsVisible() ? 1 : 0);
    return;
  }
  pCmdUI->ContinueRouting();
}

CWnd* CFrameWnd::GetMessageBar() { return GetDescendantWindow(AFX_IDW_STATUS_BAR, TRUE); }

void CFrameWnd::SetMessageText(LPCWSTR lpszText) {
  if (CWnd* bar = GetMessageBar()) {
    bar->SetWindowText(lpszText ? lpszText : u"");
    bar->UpdateWindow();
  }
}

void CFrameWnd::SetMessageText(UINT nID) {
  // The prompt is the text before the line break (after it comes the tooltip).
  CString prompt;
  const UINT id = nID ? nID : AFX_IDS_IDLEMESSAGE;
  if (!prompt.LoadString(id) && id == AFX_IDS_IDLEMESSAGE) prompt = u"Ready";
  const int lineBreak = prompt.Find(u'\n');
  if (lineBreak >= 0) prompt = prompt.Left(lineBreak);
  SetMessageText(prompt);
}
