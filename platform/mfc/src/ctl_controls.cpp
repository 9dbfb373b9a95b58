// Control wrappers: run-time classes and the members that do more than send one message.
#include "afx_internal.h"

// Ties the basic control wrappers to their run-time classes, fetches item texts for list and combo
// boxes, and routes owner drawing. Both text getters go through AfxControlItemText with their own
// pair of messages. The OnChildNotify overrides take drawing messages that the parent hands back
// and leave the others to CWnd.
IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CListBox, CWnd)
IMPLEMENT_DYNAMIC(CComboBox, CWnd)
IMPLEMENT_DYNAMIC(CScrollBar, CWnd)

CString AfxControlItemText(HWND h, UINT lenMsg, UINT textMsg, int index) {
  // The length excludes the terminator, hence the extra element below; a bad index answers a
  // negative value and yields an empty string.
  const LRESULT n = ::SendMessageW(h, lenMsg, static_cast<WPARAM>(index), 0);
  if (n < 0) return CString();
  std::u16string text(static_cast<std::size_t>(n) + 1, u'\0');
  const LRESULT got = ::SendMessageW(h, textMsg, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  // The count actually copied decides the final length, and an error between the two calls becomes
  // 0.
  text.resize(static_cast<std::size_t>(std::max<LRESULT>(got, 0)));
  return CString(text);
}

namespace {

// Owner drawing goes to the control's own DrawItem/MeasureItem when its parent passes it on.
template <class Control>
BOOL CtlOwnerDrawNotify(Control* control, UINT message, LPARAM lParam, LRESULT* pResult) {
  if (message == WM_DRAWITEM) {
    control->DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
  } else if (message == WM_MEASUREITEM) {
    control->MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam));
  } else {
    // FALSE tells the caller that the message is still unhandled and must go to the base class.
    return FALSE;
  }
  // pResult may be null when the sender doesn't want the result.
  if (pResult) *pResult = TRUE;
  return TRUE;
}

}  // namespace

BOOL CButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  // Only drawing is taken here; WM_MEASUREITEM goes on to CWnd, unlike in the list and combo
  // boxes.
  if (message == WM_DRAWITEM) {
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    if (pResult) *pResult = TRUE;
    return TRUE;
  }
  return CWnd::OnChildNotify(message, wParam, lParam, pResult);
}

BOOL CListBox::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  if (CtlOwnerDrawNotify(this, message, lParam, pResult)) return TRUE;
  return CWnd::OnChildNotify(message, wParam, lParam, pResult);
}

BOOL CComboBox::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  if (CtlOwnerDrawNotify(this, message, lParam, pResult)) return TRUE;
  return CWnd::OnChildNotify(message, wParam, lParam, pResult);
}

void CListBox::GetText(int nIndex, CString& rString) const { rString = AfxControlItemText(m_hWnd, LB_GETTEXTLEN, LB_GETTEXT, nIndex); }

void CComboBox::GetLBText(int nIndex, CString& rString) const {
  rString = AfxControlItemText(m_hWnd, CB_GETLBTEXTLEN, CB_GETLBTEXT, nIndex);
}
