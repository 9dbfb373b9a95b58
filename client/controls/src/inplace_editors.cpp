/*
 * Ends in-place editing and reports it to the target that InplaceEditorTarget picks. The combo box
 * polls the focus with a timer, while the edit reacts to losing the focus and to keys. The end
 * command is sent before the editor hides, so the owner has handled it by then; moves to another
 * row are posted and follow later. A choice in a rule field goes directly to the dialog two levels
 * up.
 */
#include "client_controls/inplace_editors.h"

#include <algorithm>


CWnd* InplaceEditorTarget(const CWnd* editor, CWnd* given) {
  // A given window counts only while its handle is live; after that the owner or parent takes
  // over.
  if (given != nullptr && ::IsWindow(given->m_hWnd)) return given;
  if (HWND owner = ::GetWindow(editor->m_hWnd, GW_OWNER)) return CWnd::FromHandle(owner);
  return editor->GetParent();
}

namespace {

void SendCommand(const CWnd* editor, CWnd* given, UINT command) {
  if (CWnd* target = InplaceEditorTarget(editor, given)) target->SendMessage(WM_COMMAND, command, 0);
}

void PostCommand(const CWnd* editor, CWnd* given, UINT command) {
  if (CWnd* target = InplaceEditorTarget(editor, given)) target->PostMessage(WM_COMMAND, command, 0);
}

}  // namespace

// ---- CAutokillComboBox

IMPLEMENT_DYNAMIC(CAutokillComboBox, CComboBox)

BEGIN_MESSAGE_MAP(CAutokillComboBox, CComboBox)
  ON_WM_TIMER()
  ON_WM_SETCURSOR()
  ON_CONTROL_REFLECT_EX(CBN_SELCHANGE, OnSelChange)
END_MESSAGE_MAP()

bool CAutokillComboBox::IsRuleField(int controlId) {
  return std::find(std::begin(CRuleFieldSink::kRuleFieldIds), std::end(CRuleFieldSink::kRuleFieldIds), controlId) !=
         std::end(CRuleFieldSink::kRuleFieldIds);
}

void CAutokillComboBox::Show(int nCmdShow) {
  if (nCmdShow != SW_HIDE)
    SetTimer(kFocusTimer, kFocusPeriod, nullptr);
  else
    KillTimer(kFocusTimer);
  ShowWindow(nCmdShow);
}

bool CAutokillComboBox::HoldsFocus() const {
  HWND focus = ::GetFocus();
  // In a combo box with an edit field the focus sits in that child, so the parent of the focused
  // window is compared too.
  return focus != nullptr && (focus == m_hWnd || ::GetParent(focus) == m_hWnd);
}

void CAutokillComboBox::StopAndHide() {
  KillTimer(kFocusTimer);
  ShowWindow(SW_HIDE);
}

void CAutokillComboBox::OnTimer(UINT_PTR nIDEvent) {
  if (nIDEvent != kFocusTimer) {
    CComboBox::OnTimer(nIDEvent);
    return;
  }
  if (!IsWindowVisible() || HoldsFocus()) return;
  // SendMessage returns only after the owner has handled the command, so the value is read before
  // the combo box hides.
  SendCommand(this, m_pNotifyWnd, kCmdInplaceEditEnd);
  StopAndHide();
}

BOOL CAutokillComboBox::OnSelChange() {
  CWnd* parent = GetParent();
  CWnd* grandparent = parent != nullptr ? parent->GetParent() : nullptr;
  // Only the permanent map returns the object the program created; a temporary wrapper would be a
  // plain CWnd and the cast would fail.
  auto* rules = grandparent != nullptr ? dynamic_cast<CRuleFieldSink*>(CWnd::FromHandlePermanent(grandparent->m_hWnd))
                                       : nullptr;
  const int id = GetDlgCtrlID();
  if (rules != nullptr && IsRuleField(id)) {
    CString value;
    const int sel = GetCurSel();
    if (sel >= 0) GetLBText(sel, value);
    rules->OnRuleFieldChosen(id, value);
  }
  // A choice hides the combo box without sending the end command, and stops the timer so that no
  // later tick sends it.
  StopAndHide();
  // FALSE lets the parent handle the selection change as well.
  return FALSE;
}

BOOL CAutokillComboBox::OnSetCursor(CWnd*, UINT, UINT) {
  ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
  return TRUE;
}

// ---- CAutokillEdit

IMPLEMENT_DYNAMIC(CAutokillEdit, CEdit)

BEGIN_MESSAGE_MAP(CAutokillEdit, CEdit)
  ON_WM_SETFOCUS()
  ON_WM_KILLFOCUS()
  ON_WM_KEYDOWN()
END_MESSAGE_MAP()

int CAutokillEdit::ParseValue(const CString& text) {
  int i = 0;
  const int n = text.GetLength();
  while (i < n && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < n && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  long long value = 0;
  // Capping at 1000000 at each digit keeps long input from overflowing and still leaves it above
  // the maximum.
  for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i) value = std::min(value * 10 + (text[i] - u'0'), 1000000LL);
  if (negative) value = -value;
  // "150" and "-5" both give 100, "7x" gives 7, and "abc" gives 0.
  return value > kMaxValue || value < 0 ? kMaxValue : static_cast<int>(value);
}

void CAutokillEdit::SetValue(int n) {
  // Stored as given, without the range check that ParseValue makes.
  m_nValue = n;
  CString text;
  text.Format(u"%d", n);
  SetWindowText(text);
}

void CAutokillEdit::GetValue(BOOL& changed, int& record) {
  CString text;
  GetWindowText(text);
  const int value = ParseValue(text);
  // Compared with the last stored value: after SetValue(55), typing 42 reports a change, and
  // reading again does not.
  changed = value != m_nValue;
  if (changed) m_nValue = value;
  record = value;
}

void CAutokillEdit::OnSetFocus(CWnd* pOldWnd) {
  CEdit::OnSetFocus(pOldWnd);
  ShowWindow(SW_SHOW);
}

void CAutokillEdit::OnKillFocus(CWnd* pNewWnd) {
  CEdit::OnKillFocus(pNewWnd);
  SendCommand(this, m_pNotifyWnd, kCmdInplaceEditEnd);
  ShowWindow(SW_HIDE);
}

void CAutokillEdit::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) {
  CEdit::OnKeyDown(nChar, nRepCnt, nFlags);
  switch (nChar) {
    case VK_RETURN:
      SendCommand(this, m_pNotifyWnd, kCmdInplaceEditEnd);
      break;
    case VK_DOWN:
      SendCommand(this, m_pNotifyWnd, kCmdInplaceEditEnd);
      // Posted, so the owner has finished with this row before it hears of the move.
      PostCommand(this, m_pNotifyWnd, kCmdInplaceNextRow);
      break;
    case VK_UP:
      SendCommand(this, m_pNotifyWnd, kCmdInplaceEditEnd);
      PostCommand(this, m_pNotifyWnd, kCmdInplacePrevRow);
      break;
    case VK_ESCAPE:
      // Sends no command here, but still reaches the hiding below.
      break;
    default:
      // Other keys leave the editor open.
      return;
  }
  ShowWindow(SW_HIDE);
}
