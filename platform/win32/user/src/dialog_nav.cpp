// The keyboard interface of dialogs (IsDialogMessage) and the walks over their controls.
#include <algorithm>
#include <string>

#include "dialog_internal.h"
#include "user_internal.h"
#include "window_table.h"
#include "win32/button.h"
#include "win32/input.h"
#include "win32/message.h"
#include "win32/static.h"
#include "win32/window.h"
#include "win32/windowpos.h"

namespace win32::user {

namespace {

DWORD NavStyleOf(HWND h) { return static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)); }

// Controls that Tab, arrows and mnemonics may move to: shown (by their own style; the dialog
// may still be hidden) and enabled.
bool NavReachable(HWND h) {
  const DWORD s = NavStyleOf(h);
  return (s & WS_VISIBLE) && !(s & WS_DISABLED);
}

// The result is signed so that -1 can mean "not in the walk"; callers must test for it or fold it
// into their modular arithmetic.
std::ptrdiff_t NavIndexOf(const std::vector<HWND>& v, HWND h) {
  auto it = std::find(v.begin(), v.end(), h);
  return it == v.end() ? -1 : it - v.begin();
}

// [first, last) of the WS_GROUP group holding index i.
void NavGroupBounds(const std::vector<HWND>& v, std::ptrdiff_t i, std::ptrdiff_t* first, std::ptrdiff_t* last) {
  const auto n = static_cast<std::ptrdiff_t>(v.size());
  // A group runs from the nearest WS_GROUP control at or before i, or from the start of the list,
  // up to the next WS_GROUP control. With six controls and the style on 0 and 3, index 4 gives [3,
  // 6).
  std::ptrdiff_t f = i;
  while (f > 0 && !(NavStyleOf(v[static_cast<std::size_t>(f)]) & WS_GROUP)) --f;
  std::ptrdiff_t l = i + 1;
  while (l < n && !(NavStyleOf(v[static_cast<std::size_t>(l)]) & WS_GROUP)) ++l;
  *first = f;
  *last = l;
}

// The mnemonic character of a control text ("&x"; "&&" is a literal ampersand), or 0.
char16_t DialogMnemonicChar(const std::u16string& text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'&') continue;
    // Both ampersands are stepped over together, so in "Save && E&xit" the second one is not taken
    // for a prefix and the answer is 'x'. An ampersand at the very end has nothing after it and is
    // ignored.
    if (text[i + 1] == u'&') {
      ++i;
      continue;
    }
    return text[i + 1];
  }
  return 0;
}

std::u16string NavTextOf(HWND h) {
  // The extra character is for the terminator; the resize below drops it, along with any length
  // the window reported but did not fill.
  std::u16string s(static_cast<std::size_t>(std::max(0, GetWindowTextLengthW(h))) + 1, u'\0');
  const int n = GetWindowTextW(h, s.data(), static_cast<int>(s.size()));
  s.resize(static_cast<std::size_t>(std::max(0, n)));
  return s;
}

// Sixteen characters are enough: a longer class name is cut to fifteen, which still cannot equal
// the six of "STATIC".
bool NavIsStaticClass(HWND h) {
  WCHAR cls[16];
  const int n = GetClassNameW(h, cls, 16);
  return FoldedName(std::u16string_view(cls, static_cast<std::size_t>(std::max(0, n)))) == u"STATIC";
}

// Acts on the control whose mnemonic is ch, searching after the focus; false when none has it.
bool DialogMnemonic(HWND dlg, HWND focus, char16_t ch) {
  const std::vector<HWND> controls = DialogNavControls(dlg);
  const auto n = static_cast<std::ptrdiff_t>(controls.size());
  if (!n) return false;
  // This is -1 when no control has the focus, and the index below then starts at 0: (-1 + 1 + n) %
  // n.
  const std::ptrdiff_t at = NavIndexOf(controls, focus);
  const char16_t want = FoldNameChar(ch);
  // Running k up to n tests the focused control last, so repeated presses of a mnemonic shared by
  // several controls move on through them before coming back.
  for (std::ptrdiff_t k = 1; k <= n; ++k) {
    const HWND c = controls[static_cast<std::size_t>((at + k + n) % n)];
    if (!NavReachable(c)) continue;
    const LRESULT code = DialogCodeOf(c);
    if (code & DLGC_WANTCHARS) continue;  // edits and the like: their text is data
    // The class is checked first because the low style bits mean different things to each class. A
    // group box also answers DLGC_STATIC, yet its bit of the same value is not SS_NOPREFIX.
    if ((code & DLGC_STATIC) && NavIsStaticClass(c) && (NavStyleOf(c) & SS_NOPREFIX)) continue;
    const char16_t m = DialogMnemonicChar(NavTextOf(c));
    if (!m || FoldNameChar(m) != want) continue;
    if (code & DLGC_STATIC) {
      // A label or group box: the focus goes to the control that follows it.
      const std::ptrdiff_t ci = NavIndexOf(controls, c);
      for (std::ptrdiff_t j = 1; j < n; ++j) {
        const HWND next = controls[static_cast<std::size_t>((ci + j) % n)];
        if (!NavReachable(next) || (DialogCodeOf(next) & DLGC_STATIC)) continue;
        DialogSetFocus(dlg, CheckedRadioOfGroup(dlg, next));
        return true;
      }
      // The mnemonic was matched, so the key counts as used even when no control can take the
      // focus.
      return true;
    }
    // Push buttons are clicked without a focus move from here. Other buttons, such as check boxes
    // and radio buttons, get the focus first and then the click.
    if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
      SendMessageW(c, BM_CLICK, 0, 0);
    } else if (code & DLGC_BUTTON) {
      DialogSetFocus(dlg, c);
      SendMessageW(c, BM_CLICK, 0, 0);
    } else {
      DialogSetFocus(dlg, c);
    }
    return true;
  }
  return false;
}

void DialogPressButton(HWND dlg, int id) {
  HWND button = GetDlgItem(dlg, id);
  // A disabled button only beeps. An id with no control still sends WM_COMMAND, with a null
  // handle, which is how Escape can reach a dialog that has no cancel button.
  if (button && !IsWindowEnabled(button)) {
    MessageBeep(0);
    return;
  }
  SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

}  // namespace

std::vector<HWND> DialogControls(HWND dlg) {
  std::vector<HWND> v;
  for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) v.push_back(c);
  return v;
}

namespace {

// Appends to out in z-order, depth first. The depth limit bounds the recursion: a container met at
// depth 16 is listed as a plain control instead of being opened.
void CollectNavControls(HWND parent, std::vector<HWND>* out, int depth) {
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    // A child dialog (WS_EX_CONTROLPARENT) lends its controls to the walk in its place.
    if ((GetWindowLongW(c, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) && depth < 16) {
      // A hidden or disabled child dialog takes its whole subtree out of the walk, even though the
      // controls inside may have visible and enabled styles of their own.
      if (NavReachable(c)) CollectNavControls(c, out, depth + 1);
      continue;
    }
    out->push_back(c);
  }
}

}  // namespace

std::vector<HWND> DialogNavControls(HWND dlg) {
  std::vector<HWND> v;
  CollectNavControls(dlg, &v, 0);
  return v;
}

HWND DialogNavControlOf(HWND dlg, HWND focus) {
  if (!focus || !IsChild(dlg, focus)) return nullptr;
  const std::vector<HWND> v = DialogNavControls(dlg);
  // The focus may sit in a window inside a control, such as the edit of a combo box. Climbing the
  // parents finds the control that the walk does list.
  for (HWND c = focus; c && c != dlg; c = GetParent(c))
    if (std::find(v.begin(), v.end(), c) != v.end()) return c;
  return nullptr;
}

LRESULT DialogCodeOf(HWND control, WPARAM key, LPMSG msg) {
  return control ? SendMessageW(control, WM_GETDLGCODE, key, reinterpret_cast<LPARAM>(msg)) : 0;
}

bool SameDialogGroup(HWND dlg, HWND a, HWND b) {
  const std::vector<HWND> v = DialogNavControls(dlg);
  const std::ptrdiff_t ia = NavIndexOf(v, a), ib = NavIndexOf(v, b);
  // A control outside the walk belongs to no group, so the answer is false even when a and b are
  // the same window.
  if (ia < 0 || ib < 0) return false;
  std::ptrdiff_t f, l;
  NavGroupBounds(v, ia, &f, &l);
  return ib >= f && ib < l;
}

HWND CheckedRadioOfGroup(HWND dlg, HWND radio) {
  // Anything but a radio button, null included, comes back unchanged, so callers can pass a focus
  // target through without testing its kind.
  if (!radio || !(DialogCodeOf(radio) & DLGC_RADIOBUTTON)) return radio;
  const std::vector<HWND> v = DialogNavControls(dlg);
  const std::ptrdiff_t i = NavIndexOf(v, radio);
  if (i < 0) return radio;
  std::ptrdiff_t f, l;
  NavGroupBounds(v, i, &f, &l);
  for (std::ptrdiff_t j = f; j < l; ++j) {
    const HWND c = v[static_cast<std::size_t>(j)];
    if (NavReachable(c) && (DialogCodeOf(c) & DLGC_RADIOBUTTON) && SendMessageW(c, BM_GETCHECK, 0, 0) == BST_CHECKED)
      return c;
  }
  return radio;
}

}  // namespace win32::user

using win32::user::DialogCodeOf;
using win32::user::DialogNavControls;

HWND GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious) {
  if (!IsWindow(hDlg)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  const std::vector<HWND> v = DialogNavControls(hDlg);
  const auto n = static_cast<std::ptrdiff_t>(v.size());
  if (!n) return nullptr;
  std::ptrdiff_t at = win32::user::NavIndexOf(v, hCtl);
  if (at < 0) at = bPrevious ? 0 : n - 1;  // so that the walk starts at the first (last) one
  for (std::ptrdiff_t k = 1; k <= n; ++k) {
    // Adding n * 2 keeps the left operand of % from going negative. With n = 4 and at = 0, a
    // backward step gives (0 - 1 + 8) % 4 = 3, the last control.
    const std::ptrdiff_t i = bPrevious ? (at - k + n * 2) % n : (at + k) % n;
    const HWND c = v[static_cast<std::size_t>(i)];
    // The last round, k == n, returns to the starting control, so a sole tab stop is its own
    // successor.
    if ((win32::user::NavStyleOf(c) & WS_TABSTOP) && win32::user::NavReachable(c)) return c;
  }
  return hCtl;
}

HWND GetNextDlgGroupItem(HWND hDlg, HWND hCtl, BOOL bPrevious) {
  if (!IsWindow(hDlg)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  const std::vector<HWND> v = DialogNavControls(hDlg);
  const std::ptrdiff_t at = win32::user::NavIndexOf(v, hCtl);
  if (at < 0) return v.empty() ? nullptr : v.front();
  std::ptrdiff_t f, l;
  win32::user::NavGroupBounds(v, at, &f, &l);
  const std::ptrdiff_t size = l - f;
  for (std::ptrdiff_t k = 1; k < size; ++k) {
    // The position is taken relative to the group's start so that it wraps inside the group. For
    // the group [2, 5) and at = 2, going back gives 2 + (0 - 1 + 6) % 3 = 4.
    const std::ptrdiff_t i = f + (bPrevious ? (at - f - k + size * 2) % size : (at - f + k) % size);
    const HWND c = v[static_cast<std::size_t>(i)];
    if (win32::user::NavReachable(c)) return c;
  }
  return hCtl;
}

BOOL IsDialogMessageW(HWND hDlg, LPMSG lpMsg) {
  if (!lpMsg || !hDlg || !IsWindow(hDlg)) return FALSE;
  // Messages for other windows are left to the caller's own loop. Once past this test the result
  // is TRUE on every path, so the caller must not dispatch the message again.
  if (lpMsg->hwnd != hDlg && !IsChild(hDlg, lpMsg->hwnd)) return FALSE;
  const UINT m = lpMsg->message;
  if (m == WM_KEYDOWN || m == WM_CHAR || m == WM_SYSCHAR) {
    // The control the keys are for: the one of the dialog's controls holding the focus.
    HWND control = win32::user::DialogNavControlOf(hDlg, GetFocus());
    // The message goes along with the query so that a control can answer for this particular key.
    // Keys sent to the dialog window itself have no such claims on them.
    const LRESULT code = lpMsg->hwnd == hDlg ? 0 : DialogCodeOf(lpMsg->hwnd, lpMsg->wParam, lpMsg);
    if (!(code & DLGC_WANTALLKEYS)) {
      if (m == WM_KEYDOWN) {
        switch (static_cast<int>(lpMsg->wParam)) {
          case VK_TAB:
            // This break leaves the switch only; the key then reaches the dispatch at the end and
            // the control handles it.
            if (code & DLGC_WANTTAB) break;
            {
              const BOOL back = GetKeyState(VK_SHIFT) < 0;
              HWND next = GetNextDlgTabItem(hDlg, control, back);
              // A radio group is one stop: pass over the rest of the group we are leaving.
              if (control && (DialogCodeOf(control) & DLGC_RADIOBUTTON)) {
                // The walk may never return to control, for instance when the focused radio button
                // has no WS_TABSTOP but others in its group do. The guard ends the loop in that
                // case.
                for (int guard = 0; next && next != control && guard < 4096 &&
                                    (DialogCodeOf(next) & DLGC_RADIOBUTTON) &&
                                    win32::user::SameDialogGroup(hDlg, control, next);
                     ++guard)
                  next = GetNextDlgTabItem(hDlg, next, back);
              }
              // Entering a radio group lands on its checked button, whichever member the tab walk
              // found first.
              win32::user::DialogSetFocus(hDlg, win32::user::CheckedRadioOfGroup(hDlg, next));
            }
            return TRUE;
          case VK_LEFT: case VK_UP: case VK_RIGHT: case VK_DOWN:
            if (code & DLGC_WANTARROWS) break;
            {
              const int vk = static_cast<int>(lpMsg->wParam);
              HWND next = GetNextDlgGroupItem(hDlg, control, vk == VK_LEFT || vk == VK_UP);
              // With nowhere else to go in the group the arrow key does nothing, but it is still
              // consumed.
              if (next && next != control) {
                win32::user::DialogSetFocus(hDlg, next);
                // The click comes after the focus move, so that arrows select radio buttons as
                // they pass over them; other controls only receive the focus.
                if (DialogCodeOf(next) & DLGC_RADIOBUTTON) SendMessageW(next, BM_CLICK, 0, 0);
              }
            }
            return TRUE;
          case VK_RETURN: {
            // A default push button that receives Enter itself is pressed by its own id, without
            // asking the dialog.
            if (code & DLGC_DEFPUSHBUTTON) {
              win32::user::DialogPressButton(hDlg, GetDlgCtrlID(lpMsg->hwnd));
              return TRUE;
            }
            const LRESULT def = SendMessageW(hDlg, DM_GETDEFID, 0, 0);
            // The low word is an id only when the high word is DC_HASDEFID; otherwise Enter stands
            // for IDOK.
            win32::user::DialogPressButton(hDlg, HIWORD(static_cast<DWORD>(def)) == DC_HASDEFID ? LOWORD(static_cast<DWORD>(def)) : IDOK);
            return TRUE;
          }
          case VK_ESCAPE:
            win32::user::DialogPressButton(hDlg, IDCANCEL);
            return TRUE;
          default:
            break;
        }
      } else if (m == WM_SYSCHAR || !(code & DLGC_WANTCHARS)) {
        const auto ch = static_cast<char16_t>(lpMsg->wParam);
        // Space and control characters are never mnemonics; they go on to the control, as does a
        // character that no control claims.
        if (ch > u' ' && win32::user::DialogMnemonic(hDlg, control, ch)) return TRUE;
      }
    }
  }
  // Translation is what turns an ordinary WM_KEYDOWN into the WM_CHAR or a system key into the
  // WM_SYSCHAR that this function later tests for mnemonics.
  TranslateMessage(lpMsg);
  DispatchMessageW(lpMsg);
  return TRUE;
}

BOOL IsDialogMessageA(HWND hDlg, LPMSG lpMsg) { return IsDialogMessageW(hDlg, lpMsg); }
