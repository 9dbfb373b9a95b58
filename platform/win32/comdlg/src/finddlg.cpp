// The Find and Replace dialogs: modeless, each request reported to the owner with the registered
// FINDMSGSTRING message and the caller's FINDREPLACEW filled in.
#include <algorithm>
#include <string>

#include "comdlg_common.h"
#include "win32/button.h"
#include "win32/edit.h"
#include "win32/input.h"
#include "win32/message.h"
#include "win32/static.h"
#include "win32/window.h"
#include "win32/windowpos.h"

namespace win32::comdlg {

namespace {

// FindTextW and ReplaceTextW both go through FindDlgCreate, which checks the caller's structure,
// builds the dialog template in memory and hands a heap-allocated FindDlgState to FindDlgProc. The
// procedure keeps that state in DWLP_USER from WM_INITDIALOG to WM_NCDESTROY, where it deletes it.
// Button clicks lead to FindDlgReport, which writes the control values into the caller's
// FINDREPLACEW before sending it to the owner. The structure is used by pointer for the dialog's
// whole life, so the caller must keep it and its buffers alive that long.
constexpr WORD kFindMinBuffer = 80;
// One-shot request bits: FindDlgReport clears them before setting the current one, so an earlier
// FR_FINDNEXT can't linger beside a new FR_REPLACE.
constexpr DWORD kFindRequestFlags = FR_FINDNEXT | FR_REPLACE | FR_REPLACEALL | FR_DIALOGTERM;
// Options the controls decide afresh on each report. Flags outside the two masks, such as
// FR_ENABLEHOOK, pass through untouched.
constexpr DWORD kFindOptionFlags = static_cast<DWORD>(FR_DOWN | FR_MATCHCASE | FR_WHOLEWORD);

struct FindDlgState {
  FINDREPLACEW* fr = nullptr;
  bool replace = false;
  bool* adopted = nullptr;  // set when the dialog takes the state over (it frees it when it goes)
};

// Copies what the user set into the caller's structure and tells the owner.
void FindDlgReport(HWND dlg, FindDlgState& st, DWORD request) {
  FINDREPLACEW& fr = *st.fr;
  std::u16string what = ControlText(dlg, edt1);
  // Leaves room for the terminator: with wFindWhatLen 80, at most 79 units are copied and the zero
  // lands at index 79 or lower. FindDlgCreate refuses lengths under kFindMinBuffer, which keeps
  // the subtraction from wrapping.
  what.resize(std::min<size_t>(what.size(), fr.wFindWhatLen - 1u));
  std::copy(what.begin(), what.end(), fr.lpstrFindWhat);
  fr.lpstrFindWhat[what.size()] = 0;
  // The replacement text goes out with every request from a Replace dialog, Find Next and closing
  // included. The length test keeps the subtraction below from wrapping at zero.
  if (st.replace && fr.lpstrReplaceWith && fr.wReplaceWithLen > 0) {
    std::u16string with = ControlText(dlg, edt2);
    with.resize(std::min<size_t>(with.size(), fr.wReplaceWithLen - 1u));
    std::copy(with.begin(), with.end(), fr.lpstrReplaceWith);
    fr.lpstrReplaceWith[with.size()] = 0;
  }
  // For example, FR_ENABLEHOOK | FR_MATCHCASE | FR_FINDNEXT is cut to FR_ENABLEHOOK here; a
  // Replace All with only the whole-word box checked then yields FR_ENABLEHOOK | FR_WHOLEWORD |
  // FR_DOWN | FR_REPLACEALL.
  DWORD flags = fr.Flags & ~(kFindRequestFlags | kFindOptionFlags);
  if (IsDlgButtonChecked(dlg, chx1) == BST_CHECKED) flags |= FR_WHOLEWORD;
  if (IsDlgButtonChecked(dlg, chx2) == BST_CHECKED) flags |= FR_MATCHCASE;
  // The Replace dialog has no direction: it always searches down.
  if (st.replace || IsDlgButtonChecked(dlg, rad2) == BST_CHECKED) flags |= FR_DOWN;
  fr.Flags = flags | request;
  // SendMessageW returns only after the owner has handled the request, so the buffers and flags
  // must be complete before it.
  SendMessageW(fr.hwndOwner, RegisterWindowMessageW(FINDMSGSTRINGW), 0, reinterpret_cast<LPARAM>(&fr));
}

// Runs at start-up and on each EN_CHANGE of the search text. One loop serves both dialogs: Find
// has no psh1 or psh2, so GetDlgItem gives null and they are skipped.
void FindDlgUpdateButtons(HWND dlg, const FindDlgState& st) {
  const bool any = GetWindowTextLengthW(GetDlgItem(dlg, edt1)) > 0;
  for (int id : {IDOK, psh1, psh2})
    if (HWND b = GetDlgItem(dlg, id)) EnableWindow(b, any && (id == IDOK || st.replace));
}

// FR_NO* disables an option, FR_HIDE* hides it.
void FindDlgOption(HWND dlg, int id, DWORD flags, DWORD disable, DWORD hide) {
  HWND h = GetDlgItem(dlg, id);
  // The Replace dialog has no rad1 or rad2, yet WM_INITDIALOG asks for them in both dialogs.
  if (!h) return;
  if (flags & disable) EnableWindow(h, FALSE);
  if (flags & hide) ShowWindow(h, SW_HIDE);
}

INT_PTR CALLBACK FindDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Null until WM_INITDIALOG stores the pointer and again once WM_NCDESTROY has cleared it;
  // messages outside that span leave at the null check below.
  auto* st = reinterpret_cast<FindDlgState*>(GetWindowLongPtrW(dlg, DWLP_USER));
  if (msg == WM_INITDIALOG) {
    st = reinterpret_cast<FindDlgState*>(lParam);
    // Stored before the controls are filled, because setting the edit text can send EN_CHANGE back
    // into this procedure, which needs the state.
    SetWindowLongPtrW(dlg, DWLP_USER, lParam);
    *st->adopted = true;
    FINDREPLACEW& fr = *st->fr;
    SendDlgItemMessageW(dlg, edt1, EM_LIMITTEXT, fr.wFindWhatLen - 1u, 0);
    SetDlgItemTextW(dlg, edt1, fr.lpstrFindWhat);
    if (st->replace) {
      SendDlgItemMessageW(dlg, edt2, EM_LIMITTEXT, fr.wReplaceWithLen > 0 ? fr.wReplaceWithLen - 1u : 0, 0);
      SetDlgItemTextW(dlg, edt2, fr.lpstrReplaceWith);
    }
    CheckDlgButton(dlg, chx1, (fr.Flags & FR_WHOLEWORD) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dlg, chx2, (fr.Flags & FR_MATCHCASE) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dlg, rad1, (fr.Flags & FR_DOWN) ? BST_UNCHECKED : BST_CHECKED);
    CheckDlgButton(dlg, rad2, (fr.Flags & FR_DOWN) ? BST_CHECKED : BST_UNCHECKED);
    FindDlgOption(dlg, chx1, fr.Flags, FR_NOWHOLEWORD, FR_HIDEWHOLEWORD);
    FindDlgOption(dlg, chx2, fr.Flags, FR_NOMATCHCASE, FR_HIDEMATCHCASE);
    for (int id : {rad1, rad2}) FindDlgOption(dlg, id, fr.Flags, FR_NOUPDOWN, FR_HIDEUPDOWN);
    FindDlgUpdateButtons(dlg, *st);
    // The hook gets the FINDREPLACEW here, not the FindDlgState that lParam carries, and runs
    // after the controls are set so that it can change them. Its result is ignored for this
    // message.
    if ((fr.Flags & FR_ENABLEHOOK) && fr.lpfnHook) fr.lpfnHook(dlg, msg, wParam, reinterpret_cast<LPARAM>(&fr));
    SetFocus(GetDlgItem(dlg, edt1));
    SendDlgItemMessageW(dlg, edt1, EM_SETSEL, 0, -1);
    // FALSE tells the dialog manager to leave the focus where it was just set.
    return FALSE;
  }
  if (!st) return FALSE;
  FINDREPLACEW& fr = *st->fr;
  // The hook hears every message first; WM_NCDESTROY is the last it hears.
  if (msg == WM_NCDESTROY) {
    if ((fr.Flags & FR_ENABLEHOOK) && fr.lpfnHook) fr.lpfnHook(dlg, msg, wParam, lParam);
    // Cleared before the delete so that a later message finds null instead of a freed state.
    SetWindowLongPtrW(dlg, DWLP_USER, 0);
    delete st;
    return FALSE;
  }
  if ((fr.Flags & FR_ENABLEHOOK) && fr.lpfnHook && fr.lpfnHook(dlg, msg, wParam, lParam)) return TRUE;
  if (msg == WM_CLOSE) {
    // Closing from the caption takes the Cancel path, so the owner still gets FR_DIALOGTERM and
    // the hook sees the command.
    SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return TRUE;
  }
  if (msg != WM_COMMAND) return FALSE;
  const int id = LOWORD(wParam);
  if (id == edt1 && HIWORD(wParam) == EN_CHANGE) {
    FindDlgUpdateButtons(dlg, *st);
    return TRUE;
  }
  if (HIWORD(wParam) != BN_CLICKED) return FALSE;
  switch (id) {
    case IDOK:
      // Tests the text again instead of relying on the disabled button, since the command can also
      // be sent by code.
      if (GetWindowTextLengthW(GetDlgItem(dlg, edt1)) > 0) FindDlgReport(dlg, *st, FR_FINDNEXT);
      return TRUE;
    case psh1:
    case psh2:
      if (st->replace && GetWindowTextLengthW(GetDlgItem(dlg, edt1)) > 0)
        FindDlgReport(dlg, *st, id == psh1 ? FR_REPLACE : FR_REPLACEALL);
      return TRUE;
    case IDCANCEL:
      FindDlgReport(dlg, *st, FR_DIALOGTERM);
      DestroyWindow(dlg);
      return TRUE;
    default:
      return FALSE;
  }
}

HWND FindDlgCreate(LPFINDREPLACEW fr, bool replace) {
  if (!CallStart(fr)) return nullptr;
  if (!fr->hwndOwner || !IsWindow(fr->hwndOwner) || !fr->lpstrFindWhat || fr->wFindWhatLen < kFindMinBuffer ||
      (replace && (!fr->lpstrReplaceWith || fr->wReplaceWithLen == 0))) {
    CallFailed(CDERR_INITIALIZATION);
    return nullptr;
  }
  // Only the layout built below is supported, so a caller's own template is refused rather than
  // silently ignored.
  if (fr->Flags & (FR_ENABLETEMPLATE | FR_ENABLETEMPLATEHANDLE)) {
    CallFailed(CDERR_NOTEMPLATE);
    return nullptr;
  }
  if ((fr->Flags & FR_ENABLEHOOK) && !fr->lpfnHook) {
    CallFailed(CDERR_NOHOOK);
    return nullptr;
  }
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME | DS_3DLOOK;
  DialogTemplateWriter t(style, 236, replace ? 94 : 62, replace ? u"Replace" : u"Find");
  // The order of the Add calls is the tab order, and a label has to come right before its edit for
  // its mnemonic to move the focus there.
  t.Add(DlgClass::Static, -1, u"Fi&nd what:", SS_LEFT | WS_VISIBLE, 7, 9, 48, 8);
  t.Add(DlgClass::Edit, edt1, u"", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE, 58, 7, 114, 12);
  // Top of the check boxes: they sit at 26 and 40 in Find, and at 58 and 72 in Replace, below the
  // second edit.
  short y = 26;
  if (replace) {
    t.Add(DlgClass::Static, -1, u"Re&place with:", SS_LEFT | WS_VISIBLE, 7, 26, 48, 8);
    t.Add(DlgClass::Edit, edt2, u"", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE, 58, 24, 114, 12);
    y = 58;
  }
  t.Add(DlgClass::Button, chx1, u"Match &whole word only", BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE, 7, y, 100, 10);
  t.Add(DlgClass::Button, chx2, u"Match &case", BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE, 7,
        static_cast<short>(y + 14), 100, 10);
  if (!replace) {
    t.Add(DlgClass::Button, -1, u"Direction", BS_GROUPBOX | WS_VISIBLE, 110, 24, 62, 28);
    // WS_GROUP starts the radio group here and rad2 follows without it, so checking one clears the
    // other.
    t.Add(DlgClass::Button, rad1, u"&Up", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 114, 36, 26, 10);
    t.Add(DlgClass::Button, rad2, u"&Down", BS_AUTORADIOBUTTON | WS_VISIBLE, 142, 36, 28, 10);
  }
  t.Add(DlgClass::Button, IDOK, u"&Find Next", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 178, 5, 52, 14);
  if (replace) {
    t.Add(DlgClass::Button, psh1, u"&Replace", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 178, 22, 52, 14);
    t.Add(DlgClass::Button, psh2, u"Replace &All", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 178, 39, 52, 14);
  }
  t.Add(DlgClass::Button, IDCANCEL, u"Cancel", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 178, replace ? 56 : 22, 52, 14);
  bool adopted = false;
  // The state points at a local, so the dialog may write through adopted only while the create
  // call below is running, which is when WM_INITDIALOG arrives.
  auto* st = new FindDlgState{fr, replace, &adopted};
  HWND dlg = CreateDialogIndirectParamW(nullptr, t.Get(), fr->hwndOwner, &FindDlgProc, reinterpret_cast<LPARAM>(st));
  // Without WM_INITDIALOG the state still belongs to this function. Once adopted, WM_NCDESTROY
  // frees it, even if creation fails afterwards, so a delete here would be a second one.
  if (!adopted) delete st;
  if (!dlg) CallFailed(CDERR_DIALOGFAILURE);
  return dlg;
}

}  // namespace

}  // namespace win32::comdlg

HWND FindTextW(LPFINDREPLACEW lpfr) { return win32::comdlg::FindDlgCreate(lpfr, false); }
HWND ReplaceTextW(LPFINDREPLACEW lpfr) { return win32::comdlg::FindDlgCreate(lpfr, true); }
