/*
 * A combo box that counts focus in its child windows, such as the edit field, as its own and
 * leaves creation and message translation to CComboBox.
 */
#include "faxview/flat_combo.h"

IMPLEMENT_DYNAMIC(CCJFlatComboBox, CComboBox)

BEGIN_MESSAGE_MAP(CCJFlatComboBox, CComboBox)
ON_WM_CREATE()
END_MESSAGE_MAP()

BOOL CCJFlatComboBox::HasFocus() const {
  HWND focus = ::GetFocus();
  return focus && (focus == m_hWnd || ::IsChild(m_hWnd, focus));
}

BOOL CCJFlatComboBox::PreTranslateMessage(MSG* pMsg) { return CComboBox::PreTranslateMessage(pMsg); }

int CCJFlatComboBox::OnCreate(LPCREATESTRUCT cs) { return CComboBox::OnCreate(cs) == -1 ? -1 : 0; }
