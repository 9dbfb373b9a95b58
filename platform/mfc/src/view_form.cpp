// Form views: a child dialog from a template as the view, with data exchange.
#include "afx_internal.h"

IMPLEMENT_DYNAMIC(CFormView, CScrollView)

CFormView::CFormView(UINT nIDTemplate) : m_lpszTemplateName(MAKEINTRESOURCEW(static_cast<WORD>(nIDTemplate))) {}

CFormView::CFormView(LPCWSTR lpszTemplateName) : m_lpszTemplateName(lpszTemplateName) {}

BOOL CFormView::Create(LPCWSTR, LPCWSTR, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID,
                       CCreateContext* pContext) {
  // The creation context reaches WM_CREATE as the dialog's parameter: the view joins its document.
  AfxHookWindowCreate(this);
  HWND h = ::CreateDialogParamW(AfxGetResourceHandle(), m_lpszTemplateName, AfxSafeHwnd(pParentWnd), &AfxDlgProc,
                                reinterpret_cast<LPARAM>(pContext));
  if (!AfxUnhookWindowCreate()) {
    PostNcDestroy();  // no window came: the object goes as if destroyed
    return FALSE;
  }
  if (!h) return FALSE;
  if (!(::GetWindowLongW(h, GWL_STYLE) & WS_CHILD)) {
    // A form is a pane of its frame: a template for a pop-up window is refused.
    ::DestroyWindow(h);
    return FALSE;
  }
  ::SetWindowLongPtrW(h, GWLP_ID, static_cast<LONG_PTR>(nID));
  CRect client;
  ::GetClientRect(h, &client);
  SetScrollSizes(MM_TEXT, client.Size());
  if (rect.right > rect.left || rect.bottom > rect.top)
    ::SetWindowPos(h, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
  if (dwStyle & WS_VISIBLE) ::ShowWindow(h, SW_SHOWNA);
  return TRUE;
}

BOOL CFormView::UpdateData(BOOL bSaveAndValidate) {
  return AfxRunDataExchange(this, bSaveAndValidate, [this](CDataExchange* pDX) { DoDataExchange(pDX); });
}

void CFormView::OnInitialUpdate() {
  UpdateData(FALSE);
  CScrollView::OnInitialUpdate();
}

BOOL CFormView::PreTranslateMessage(MSG* pMsg) {
  if (!m_hWnd || pMsg->message < WM_KEYFIRST || pMsg->message > WM_KEYLAST) return FALSE;
  // The frames' accelerators come first: the dialog keyboard interface would take every key.
  for (CFrameWnd* frame = GetParentFrame(); frame; frame = frame->GetParentFrame())
    if (frame->PreTranslateMessage(pMsg)) return TRUE;
  // The form's controls get the dialog keyboard interface (Tab, arrows, Enter).
  return ::IsDialogMessageW(m_hWnd, pMsg);
}
