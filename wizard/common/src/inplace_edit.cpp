// The in-place cell editors.
#include "wizard/inplace_edit.h"

#include <algorithm>

#include "win32/input.h"
#include "win32/sysmetrics.h"

namespace {

// While an editor of a class sends its end record, further end requests of that class wait
// for nothing: they are dropped.
bool g_inPlaceEditEnding = false;
bool g_inPlaceComboEnding = false;

// Home and End are not in this set, so they keep their normal meaning inside an editor.
bool InPlaceIsNavigationKey(UINT key) {
  return key == VK_PRIOR || key == VK_NEXT || key == VK_LEFT || key == VK_UP || key == VK_RIGHT || key == VK_DOWN;
}

// Sends the end record to the owner (the owner window when set, else the parent).
void InPlaceSendEnd(CWnd* editor, const CString& text) {
  // A child window has no owner, so the lookup below yields null for it and the record goes to the
  // parent.
  HWND h = editor->GetSafeHwnd();
  HWND owner = ::GetWindow(h, GW_OWNER);
  if (!owner) owner = ::GetParent(h);
  // The record carries only a pointer into this string, so it must live until SendMessage returns.
  // A receiver that wants the text later has to copy it.
  const CStringA narrow(text);
  InPlaceEndRecord record{};
  record.hdr.hwndFrom = h;
  record.hdr.idFrom = static_cast<UINT_PTR>(::GetDlgCtrlID(h));
  record.hdr.code = kInPlaceEndLabelEdit;
  record.text = narrow.GetString();
  if (owner) ::SendMessageW(owner, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&record));
}

// Ends the editing by a key: stores it and hands the focus to the parent.
void InPlaceEndByKey(CWnd* editor, UINT& endKey, UINT key) {
  // The key must be stored before the focus moves: SetFocus delivers WM_KILLFOCUS before it
  // returns, and the editor's handler for that can already send the end record.
  endKey = key;
  if (CWnd* parent = editor->GetParent()) parent->SetFocus();
}

}  // namespace

// ---- Edit box.

BEGIN_MESSAGE_MAP(CInPlaceEdit, CEdit)
  ON_WM_KEYDOWN()
  ON_WM_CHAR()
  ON_WM_KILLFOCUS()
  ON_WM_GETDLGCODE()
END_MESSAGE_MAP()

CInPlaceEdit::CInPlaceEdit(CWnd* parent, const RECT& cell, DWORD extraStyles, UINT id, const CString& text,
                           UINT startKey)
    : initialText(text), navigateOut(startKey != 1), cellRect(cell) {
  if (!Create(extraStyles | WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, cell, parent, id)) return;
  if (CFont* font = parent->GetFont()) SetFont(font);
  SetWindowText(text);
  SetFocus();
  const int length = GetWindowTextLength();
  // A start key of 1 also leaves navigateOut false, so the arrow keys then move the caret instead
  // of leaving the cell.
  if (startKey == 1 || startKey == VK_RETURN) {
    SetSel(length, length);
  } else if (startKey == VK_BACK) {
    SetSel(length, length);
    // VK_BACK has the same value as the backspace character, so this removes the last character of
    // the text.
    SendMessage(WM_CHAR, VK_BACK);
  } else if (startKey == VK_TAB || (startKey >= VK_SPACE && startKey <= VK_DOWN)) {
    // This range covers the space bar, Page Up, Page Down, End, Home and the arrows. They only
    // select the text and are not typed into it.
    SetSel(0, -1);
  } else {
    SetSel(0, -1);
    // The key replaces the selected text as if typed: start key 0x41 leaves just "A". It passes
    // through OnChar, so the box can also grow.
    SendMessage(WM_CHAR, startKey);
  }
}

BOOL CInPlaceEdit::PreTranslateMessage(MSG* pMsg) {
  // Returning TRUE drops the message, so Alt with a character neither reaches the box nor is tried
  // as a menu mnemonic.
  if (pMsg->message == WM_SYSCHAR) return TRUE;
  return CEdit::PreTranslateMessage(pMsg);
}

// Without this a dialog would take Tab, Return, Escape and the arrows for itself before OnKeyDown
// and OnChar see them.
UINT CInPlaceEdit::OnGetDlgCode() { return DLGC_WANTALLKEYS; }

void CInPlaceEdit::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) {
  // A negative key state means the key is down. With navigateOut off, Ctrl is needed to leave the
  // cell by an arrow.
  if (InPlaceIsNavigationKey(nChar) && (navigateOut || GetKeyState(VK_CONTROL) < 0)) {
    InPlaceEndByKey(this, endKey, nChar);
    return;
  }
  CEdit::OnKeyDown(nChar, nRepCnt, nFlags);
}

void CInPlaceEdit::OnChar(UINT nChar, UINT nRepCnt, UINT nFlags) {
  if (nChar == VK_ESCAPE) {
    // The text goes back before the focus moves, because End reads it from the window. A cancelled
    // edit therefore still sends a record, holding the initial text.
    SetWindowText(initialText);
    InPlaceEndByKey(this, endKey, VK_ESCAPE);
    return;
  }
  if (nChar == VK_TAB || nChar == VK_RETURN) {
    InPlaceEndByKey(this, endKey, nChar);
    return;
  }
  CEdit::OnChar(nChar, nRepCnt, nFlags);
  // Grow with the text (and two blanks), up to the parent's right edge.
  CString text;
  GetWindowText(text);
  text += u"  ";
  CClientDC dc(this);
  CFont* font = GetFont();
  // A fresh DC holds the system font, so measuring without this would give the wrong width.
  CFont* old = font ? dc.SelectObject(font) : nullptr;
  const int needed = dc.GetTextExtent(text).cx;
  if (old) dc.SelectObject(old);
  RECT r{};
  GetWindowRect(&r);
  CWnd* parent = GetParent();
  if (!parent) return;
  parent->ScreenToClient(&r);
  const int width = r.right - r.left;
  if (needed <= width) return;
  RECT parentClient{};
  parent->GetClientRect(&parentClient);
  // A box from 50 to 150 that needs 130 in a parent ending at 170 gets min(180, 170) = 170, so it
  // becomes 120 wide. Further text scrolls.
  const LONG right = std::min<LONG>(r.right + (needed - width), parentClient.right);
  if (right > r.right) MoveWindow(r.left, r.top, right - r.left, r.bottom - r.top);
}

void CInPlaceEdit::OnKillFocus(CWnd* pNewWnd) {
  CEdit::OnKillFocus(pNewWnd);
  End();
}

void CInPlaceEdit::End() {
  // One end record per editor, even when the focus moves again before the close arrives.
  if (g_inPlaceEditEnding || ended_) return;
  g_inPlaceEditEnding = true;
  // Set before the record is sent, since the owner's handler may move the focus and so enter End
  // again.
  ended_ = true;
  CString text;
  GetWindowText(text);
  InPlaceSendEnd(this, text);
  // Posted rather than destroyed here, because the editor is still inside its own focus handler
  // and its object is deleted along with the window.
  PostMessage(WM_CLOSE);
  g_inPlaceEditEnding = false;
}

// The object deletes itself with its window, so it must be created with new and no pointer to it
// may be used after the close.
void CInPlaceEdit::PostNcDestroy() { delete this; }

// ---- Combo box.

BEGIN_MESSAGE_MAP(CInPlaceComboBox, CComboBox)
  ON_WM_KEYDOWN()
  ON_WM_CHAR()
  ON_WM_KILLFOCUS()
  ON_WM_GETDLGCODE()
  ON_CONTROL_REFLECT(CBN_CLOSEUP, OnCloseUp)
END_MESSAGE_MAP()

CInPlaceComboBox::CInPlaceComboBox(CWnd* parent, const RECT& cell, DWORD extraStyles, UINT id,
                                   const CStringArray& choices, const CString& text, UINT startKey)
    : initialText(text), navigateOut(startKey != 1), cellRect(cell) {
  const int rowHeight = cell.bottom - cell.top;
  RECT r = cell;
  // The height given to a combo box includes its dropped list. With a 20 pixel row, visibleRows at
  // 5 and a 17 pixel scroll bar it is 20 + 17 + 100 = 137.
  r.bottom += GetSystemMetrics(SM_CYHSCROLL) + visibleRows * rowHeight;
  if (!Create(extraStyles | WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | CBS_AUTOHSCROLL, r, parent, id)) return;
  for (INT_PTR i = 0; i < choices.GetSize(); ++i) AddString(choices[i]);
  // Wide enough for the widest choice, two blanks and the list's scroll bar.
  CFont* font = parent->GetFont();
  int widest = 0, blank = 0;
  {
    CClientDC dc(parent);
    CFont* old = font ? dc.SelectObject(font) : nullptr;
    for (INT_PTR i = 0; i < choices.GetSize(); ++i) widest = std::max<int>(widest, dc.GetTextExtent(choices[i]).cx);
    blank = dc.GetTextExtent(CString(u" ")).cx;
    if (old) dc.SelectObject(old);
  }
  const int needed = widest + 2 * blank + GetSystemMetrics(SM_CXVSCROLL);
  // The cell's width is the lower bound; the box only ever gets wider than the cell.
  if (r.right - r.left < needed) r.right = r.left + needed;
  MoveWindow(&r);
  if (font) SetFont(font);
  // Index -1 addresses the selection field, not a list row, so the closed box is fitted to the
  // cell's row height.
  SendMessage(CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), rowHeight);
  SendMessage(CB_SETDROPPEDWIDTH, static_cast<WPARAM>(needed));
  SendMessage(CB_SETHORIZONTALEXTENT, 0);
  SendMessage(CB_SHOWDROPDOWN, TRUE);
  Invalidate();
  const int found = static_cast<int>(SendMessage(CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.GetString())));
  if (found >= 0)
    SetCurSel(found);
  else
    SetWindowText(text);
  SetFocus();
}

BOOL CInPlaceComboBox::PreTranslateMessage(MSG* pMsg) {
  if (pMsg->message == WM_SYSCHAR) return TRUE;
  return CComboBox::PreTranslateMessage(pMsg);
}

UINT CInPlaceComboBox::OnGetDlgCode() { return DLGC_WANTALLKEYS; }

void CInPlaceComboBox::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) {
  // With navigateOut set the arrows leave the cell; otherwise they step through the choices unless
  // Ctrl is held.
  if (InPlaceIsNavigationKey(nChar) && (navigateOut || GetKeyState(VK_CONTROL) < 0)) {
    InPlaceEndByKey(this, endKey, nChar);
    return;
  }
  CComboBox::OnKeyDown(nChar, nRepCnt, nFlags);
}

void CInPlaceComboBox::OnChar(UINT nChar, UINT nRepCnt, UINT nFlags) {
  if (nChar == VK_ESCAPE) {
    SetWindowText(initialText);
    // A list keeps no free text: the initial choice is selected again (or none).
    const int found = static_cast<int>(SendMessage(CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(initialText.GetString())));
    SetCurSel(found);
    InPlaceEndByKey(this, endKey, VK_ESCAPE);
    return;
  }
  if (nChar == VK_TAB || nChar == VK_RETURN) {
    InPlaceEndByKey(this, endKey, nChar);
    return;
  }
  CComboBox::OnChar(nChar, nRepCnt, nFlags);
}

void CInPlaceComboBox::OnCloseUp() {
  const int sel = GetCurSel();
  if (sel >= 0) {
    CString choice;
    GetLBText(sel, choice);
    // End reads the window text, so the choice has to be there first.
    SetWindowText(choice);
  }
  // Closing the list ends the editing even without a choice. Losing the focus closes the list too,
  // so End may be called twice; ended_ lets only the first call through.
  End();
}

void CInPlaceComboBox::OnKillFocus(CWnd* pNewWnd) {
  CComboBox::OnKillFocus(pNewWnd);
  HWND to = pNewWnd ? pNewWnd->GetSafeHwnd() : nullptr;
  // Focus moving to the combo box's own edit field is not leaving the editor.
  if (to == m_hWnd || (to && ::IsChild(m_hWnd, to))) return;
  // The two low style bits hold the combo box type. The other types end when their list closes.
  if ((GetStyle() & 3) == CBS_DROPDOWNLIST) End();
}

void CInPlaceComboBox::End() {
  if (g_inPlaceComboEnding || ended_) return;
  g_inPlaceComboEnding = true;
  ended_ = true;
  CString text;
  GetWindowText(text);
  // A drop-down list with nothing selected has no text, so an empty result is reported as the
  // initial text.
  if (text.IsEmpty()) text = initialText;
  InPlaceSendEnd(this, text);
  PostMessage(WM_CLOSE);
  g_inPlaceComboEnding = false;
}

void CInPlaceComboBox::PostNcDestroy() { delete this; }
