// The layout of control bars in their parent and the frame's list of bars.
#include <algorithm>

#include "afxwin.h"

void CWnd::RepositionBars(UINT nIDFirst, UINT nIDLast, UINT nIDLeftOver, UINT nFlag, LPRECT lpRectParam,
                          LPCRECT lpRectClient, BOOL bStretch) {
  AFX_SIZEPARENTPARAMS layout;
  layout.bStretch = bStretch;
  if (lpRectClient)
    layout.rect = *lpRectClient;
  else
    ::GetClientRect(m_hWnd, &layout.rect);
  HWND leftOver = nullptr;
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    const UINT id = static_cast<UINT>(::GetDlgCtrlID(child));
    if (id == nIDLeftOver)
      leftOver = child;
    else if (id >= nIDFirst && id <= nIDLast)
      ::SendMessageW(child, WM_SIZEPARENT, 0, reinterpret_cast<LPARAM>(&layout));
  }
  if ((nFlag & ~reposNoPosLeftOver) == reposQuery) {
    if (lpRectParam) {
      if (bStretch)
        *lpRectParam = layout.rect;
      else
        *lpRectParam = RECT{0, 0, layout.sizeTotal.cx, layout.sizeTotal.cy};
    }
    return;
  }
  if ((nFlag & ~reposNoPosLeftOver) == reposExtra && lpRectParam) {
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
  if (std::find(m_listControlBars.begin(), m_listControlBars.end(), pBar) == m_listControlBars.end())
    m_listControlBars.push_back(pBar);
}

void CFrameWnd::RemoveControlBar(CControlBar* pBar) {
  std::erase(m_listControlBars, pBar);
}

CControlBar* CFrameWnd::GetControlBar(UINT) { return nullptr; }
void CFrameWnd::ShowControlBar(CControlBar*, BOOL, BOOL) {}
void CFrameWnd::EnableDocking(DWORD dwDockStyle) { m_dwDockStyle = dwDockStyle; }
void CFrameWnd::DockControlBar(CControlBar*, UINT, LPCRECT) {}
BOOL CFrameWnd::OnBarCheck(UINT) { return FALSE; }
void CFrameWnd::OnUpdateControlBarMenu(CCmdUI* pCmdUI) { pCmdUI->ContinueRouting(); }
CWnd* CFrameWnd::GetMessageBar() { return GetDescendantWindow(AFX_IDW_STATUS_BAR, TRUE); }
void CFrameWnd::SetMessageText(LPCWSTR) {}
void CFrameWnd::SetMessageText(UINT) {}
