// Common control wrappers: run-time classes and the members that build records.
#include "afx_internal.h"
#include "afxcmn.h"

// Ties the common control wrappers to their run-time classes and supplies the members that must
// build a record or size a buffer before sending a message. The tool tip members start from
// ToolInfo, whose window handle and id together name a tool, so a tool can later be changed or
// deleted only with the same pWnd and nIDTool that AddTool received. The status bar member asks
// for the length of a pane's text before it fetches the text.
IMPLEMENT_DYNAMIC(CComboBoxEx, CComboBox)
IMPLEMENT_DYNAMIC(CTabCtrl, CWnd)
IMPLEMENT_DYNAMIC(CProgressCtrl, CWnd)
IMPLEMENT_DYNAMIC(CSliderCtrl, CWnd)
IMPLEMENT_DYNAMIC(CSpinButtonCtrl, CWnd)
IMPLEMENT_DYNAMIC(CDateTimeCtrl, CWnd)
IMPLEMENT_DYNAMIC(CMonthCalCtrl, CWnd)
IMPLEMENT_DYNAMIC(CToolTipCtrl, CWnd)
IMPLEMENT_DYNAMIC(CStatusBarCtrl, CWnd)
IMPLEMENT_DYNAMIC(CHeaderCtrl, CWnd)
IMPLEMENT_DYNAMIC(CAnimateCtrl, CWnd)

CComboBox* CComboBoxEx::ComboFromHandle(HWND h) { return AfxControlFromHandle<CComboBox>(h); }
CEdit* CComboBoxEx::EditFromHandle(HWND h) { return AfxControlFromHandle<CEdit>(h); }

// An nIDTool of 0 stands for the whole window, with the handle itself as the id; other values name
// an area inside pWnd.
TTTOOLINFOW CToolTipCtrl::ToolInfo(CWnd* pWnd, UINT_PTR nIDTool) {
  TTTOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.hwnd = AfxSafeHwnd(pWnd);
  if (nIDTool == 0) {
    // The window itself is the tool.
    ti.uFlags = TTF_IDISHWND;
    ti.uId = reinterpret_cast<UINT_PTR>(ti.hwnd);
  } else {
    ti.uId = nIDTool;
  }
  return ti;
}

BOOL CToolTipCtrl::AddTool(CWnd* pWnd, LPCWSTR lpszText, LPCRECT lpRectTool, UINT_PTR nIDTool) {
  TTTOOLINFOW ti = ToolInfo(pWnd, nIDTool);
  // TTF_SUBCLASS lets the tip watch the window's mouse messages itself. Area tools don't get the
  // flag, so their mouse messages have to be relayed to the tip.
  if (nIDTool == 0) ti.uFlags |= TTF_SUBCLASS;
  // Without a rectangle the client area at the time of this call is taken; a later resize needs
  // SetToolRect.
  if (lpRectTool) ti.rect = *lpRectTool;
  else if (pWnd) ::GetClientRect(pWnd->m_hWnd, &ti.rect);
  ti.lpszText = const_cast<LPWSTR>(lpszText);
  return AFX_CTL_SEND(BOOL, TTM_ADDTOOLW, 0, &ti);
}

BOOL CToolTipCtrl::AddTool(CWnd* pWnd, UINT nIDText, LPCRECT lpRectTool, UINT_PTR nIDTool) {
  TTTOOLINFOW ti = ToolInfo(pWnd, nIDTool);
  if (nIDTool == 0) ti.uFlags |= TTF_SUBCLASS;
  if (lpRectTool) ti.rect = *lpRectTool;
  else if (pWnd) ::GetClientRect(pWnd->m_hWnd, &ti.rect);
  ti.hinst = AfxGetResourceHandle();
  // The string id travels in the pointer argument, and the control loads the text from hinst.
  ti.lpszText = reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(nIDText));
  return AFX_CTL_SEND(BOOL, TTM_ADDTOOLW, 0, &ti);
}

void CToolTipCtrl::DelTool(CWnd* pWnd, UINT_PTR nIDTool) {
  TTTOOLINFOW ti = ToolInfo(pWnd, nIDTool);
  SendMessage(TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

void CToolTipCtrl::UpdateTipText(LPCWSTR lpszText, CWnd* pWnd, UINT_PTR nIDTool) {
  TTTOOLINFOW ti = ToolInfo(pWnd, nIDTool);
  ti.lpszText = const_cast<LPWSTR>(lpszText);
  SendMessage(TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
}

void CToolTipCtrl::GetText(CString& str, CWnd* pWnd, UINT_PTR nIDTool) const {
  TTTOOLINFOW ti = ToolInfo(pWnd, nIDTool);
  // The capacity goes along in wParam; the buffer starts zeroed, so a tool without text gives an
  // empty string.
  std::u16string buffer(1024, u'\0');
  ti.lpszText = buffer.data();
  SendMessage(TTM_GETTEXTW, buffer.size(), reinterpret_cast<LPARAM>(&ti));
  str = CString(buffer.c_str());
}

void CToolTipCtrl::SetToolRect(CWnd* pWnd, UINT_PTR nIDTool, LPCRECT lpRect) {
  TTTOOLINFOW ti = ToolInfo(pWnd, nIDTool);
  ti.rect = *lpRect;
  SendMessage(TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&ti));
}

CString CStatusBarCtrl::GetText(int nPane, int* pType) const {
  const int n = GetTextLength(nPane);
  std::u16string buffer(static_cast<std::size_t>(n) + 1, u'\0');
  const DWORD r = AFX_CTL_SEND(DWORD, SB_GETTEXTW, nPane, buffer.data());
  if (pType) *pType = HIWORD(r);
  // The low word of the reply is the length and the high word the drawing type. The minimum keeps
  // the terminator out and bounds the length: "Ready" has n = 5, a buffer of 6 and a result of 5.
  buffer.resize(std::min<std::size_t>(LOWORD(r), static_cast<std::size_t>(n)));
  return CString(buffer);
}
