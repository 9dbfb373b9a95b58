// The dialog bar: a child dialog template as a control bar.
#include "afxext.h"

IMPLEMENT_DYNAMIC(CDialogBar, CControlBar)

namespace {

// The template's dialog procedure: the bar's message map and the dialog manager do the work; the
// focus stays where it is (a bar does not take it when made).
INT_PTR CALLBACK DialogBarProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

}  // namespace

CDialogBar::CDialogBar() { SetBorders(0, 0, 0, 0); }

BOOL CDialogBar::Create(CWnd* pParentWnd, UINT nIDTemplate, UINT nStyle, UINT nID) {
  return Create(pParentWnd, MAKEINTRESOURCEW(nIDTemplate), nStyle, nID);
}

BOOL CDialogBar::Create(CWnd* pParentWnd, LPCWSTR lpszTemplateName, UINT nStyle, UINT nID) {
  if (m_hWnd || !pParentWnd || !pParentWnd->m_hWnd) return FALSE;
  m_dwStyle = nStyle & CBRS_ALL;
  AfxHookWindowCreate(this);
  HWND h = ::CreateDialogParamW(AfxGetResourceHandle(), lpszTemplateName, pParentWnd->m_hWnd, &DialogBarProc, 0);
  if (!AfxUnhookWindowCreate()) return FALSE;  // no window: nothing was made
  if (!h) return FALSE;
  // Only a child template can live in the frame's layout.
  if (!(GetStyle() & WS_CHILD)) {
    DestroyWindow();
    return FALSE;
  }
  SetDlgCtrlID(static_cast<int>(nID));
  CRect r;
  GetWindowRect(&r);
  m_sizeDefault = r.Size();
  if (nStyle & WS_VISIBLE) ShowWindow(SW_SHOWNOACTIVATE);
  if (m_pDockSite) m_pDockSite->RecalcLayout();
  return TRUE;
}

CSize CDialogBar::CalcFixedLayout(BOOL bStretch, BOOL bHorz) {
  if (!bStretch) return m_sizeDefault;
  return bHorz ? CSize(32767, m_sizeDefault.cy) : CSize(m_sizeDefault.cx, 32767);
}

void CDialogBar::OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) {
  UpdateDialogControls(pTarget, bDisableIfNoHndler);
}
