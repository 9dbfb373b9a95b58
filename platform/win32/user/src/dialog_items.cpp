// Reaching a dialog's controls by id: text, numbers, buttons and messages.
#include <cstdint>
#include <string>

#include "dialog_internal.h"
#include "win32/button.h"
#include "win32/codepage.h"
#include "win32/message.h"
#include "win32/window.h"
#include "win32/windowpos.h"

namespace win32::user {

namespace {

bool DlgItemBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// The value of text as GetDlgItemInt reads it; false when it is not a number in range.
bool ParseDlgItemInt(const std::u16string& s, bool isSigned, UINT* value) {
  std::size_t i = 0, end = s.size();
  while (i < end && DlgItemBlank(s[i])) ++i;
  while (end > i && DlgItemBlank(s[end - 1])) --end;
  bool negative = false;
  // A sign is taken only in signed mode and must touch the digits. "-5" read as unsigned, or "- 5"
  // in either mode, fails in the digit loop below.
  if (isSigned && i < end && (s[i] == u'-' || s[i] == u'+')) negative = s[i++] == u'-';
  // Empty text, blanks alone and a lone sign all end here, so the digit loop has at least one
  // character to read.
  if (i == end) return false;
  std::uint64_t v = 0;
  for (; i < end; ++i) {
    if (s[i] < u'0' || s[i] > u'9') return false;
    v = v * 10 + static_cast<unsigned>(s[i] - u'0');
    // Testing after each digit keeps v within 32 bits before the next multiplication, so even a
    // very long run of digits cannot wrap the 64-bit total.
    if (v > 0xFFFFFFFFull) return false;
  }
  if (isSigned) {
    // The negative side reaches one further: "-2147483648" is accepted while "2147483648" is
    // refused in signed mode.
    if (negative ? v > 0x80000000ull : v > 0x7FFFFFFFull) return false;
    // Negating in 64 bits lets 0x80000000 change sign without overflow. The result travels as a
    // bit pattern: "-5" gives 0xFFFFFFFB, which the caller casts back to int.
    const std::int64_t sv = negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
    *value = static_cast<UINT>(static_cast<std::int32_t>(sv));
    return true;
  }
  *value = static_cast<UINT>(v);
  return true;
}

}  // namespace

}  // namespace win32::user

HWND GetDlgItem(HWND hDlg, int nIDDlgItem) {
  if (!IsWindow(hDlg)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // Looks at direct children only, in z-order, so the first of several controls sharing an id
  // wins. The stored id is cut to int before comparing, which lets a search for -1 match.
  for (HWND c = GetWindow(hDlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (static_cast<int>(GetWindowLongPtrW(c, GWLP_ID)) == nIDDlgItem) return c;
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

int GetDlgCtrlID(HWND hWnd) {
  if (!IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // For a window without WS_CHILD the id slot holds a menu handle, so 0 is returned instead of
  // reading it.
  if (!(GetWindowLongW(hWnd, GWL_STYLE) & WS_CHILD)) return 0;
  return static_cast<int>(GetWindowLongPtrW(hWnd, GWLP_ID));
}

UINT GetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax) {
  // Ending the buffer first means a failed lookup leaves an empty string rather than stale text.
  if (lpString && cchMax > 0) lpString[0] = 0;
  HWND c = GetDlgItem(hDlg, nIDDlgItem);
  if (!c || !lpString || cchMax <= 0) return 0;
  return static_cast<UINT>(SendMessageW(c, WM_GETTEXT, static_cast<WPARAM>(cchMax), reinterpret_cast<LPARAM>(lpString)));
}

UINT GetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPSTR lpString, int cchMax) {
  if (lpString && cchMax > 0) lpString[0] = 0;
  HWND c = GetDlgItem(hDlg, nIDDlgItem);
  if (!c || !lpString || cchMax <= 0) return 0;
  const int len = GetWindowTextLengthW(c);
  std::u16string w(static_cast<std::size_t>(len) + 1, u'\0');
  w.resize(static_cast<std::size_t>(GetWindowTextW(c, w.data(), len + 1)));
  std::string s = win32::WideToMultiByte(w);
  // cchMax counts the terminator. With cchMax 5, the five bytes of "Hello" are cut to "Hell",
  // leaving room for the zero.
  if (s.size() >= static_cast<std::size_t>(cchMax)) s.resize(static_cast<std::size_t>(cchMax) - 1);
  s.copy(lpString, s.size());
  lpString[s.size()] = 0;
  return static_cast<UINT>(s.size());
}

BOOL SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString) {
  HWND c = GetDlgItem(hDlg, nIDDlgItem);
  return c ? SetWindowTextW(c, lpString) : FALSE;
}

BOOL SetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPCSTR lpString) {
  HWND c = GetDlgItem(hDlg, nIDDlgItem);
  return c ? SetWindowTextA(c, lpString) : FALSE;
}

UINT GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL bSigned) {
  // Cleared before any early return. A result of 0 is also a valid number, so this flag is what
  // tells "0" from a missing control or unreadable text.
  if (lpTranslated) *lpTranslated = FALSE;
  HWND c = GetDlgItem(hDlg, nIDDlgItem);
  if (!c) return 0;
  const int len = GetWindowTextLengthW(c);
  std::u16string w(static_cast<std::size_t>(len) + 1, u'\0');
  w.resize(static_cast<std::size_t>(GetWindowTextW(c, w.data(), len + 1)));
  UINT v = 0;
  if (!win32::user::ParseDlgItemInt(w, bSigned != FALSE, &v)) return 0;
  if (lpTranslated) *lpTranslated = TRUE;
  return v;
}

BOOL SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned) {
  // bSigned picks the reading of the same bits: 0xFFFFFFFF is written as "-1" when signed and
  // "4294967295" when not.
  const std::string s = bSigned ? std::to_string(static_cast<std::int32_t>(uValue)) : std::to_string(uValue);
  const std::u16string w(s.begin(), s.end());
  return SetDlgItemTextW(hDlg, nIDDlgItem, w.c_str());
}

LRESULT SendDlgItemMessageW(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam) {
  HWND c = GetDlgItem(hDlg, nIDDlgItem);
  // A missing control also yields 0, so callers cannot tell it from a control that answered 0,
  // except through the error GetDlgItem sets.
  return c ? SendMessageW(c, Msg, wParam, lParam) : 0;
}

LRESULT SendDlgItemMessageA(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam) {
  HWND c = GetDlgItem(hDlg, nIDDlgItem);
  return c ? SendMessageA(c, Msg, wParam, lParam) : 0;
}

BOOL CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck) {
  HWND c = GetDlgItem(hDlg, nIDButton);
  if (!c) return FALSE;
  SendMessageW(c, BM_SETCHECK, uCheck, 0);
  // TRUE means the control was found; the button's own answer is not looked at.
  return TRUE;
}

UINT IsDlgButtonChecked(HWND hDlg, int nIDButton) {
  HWND c = GetDlgItem(hDlg, nIDButton);
  return c ? static_cast<UINT>(SendMessageW(c, BM_GETCHECK, 0, 0)) : 0;
}

BOOL CheckRadioButton(HWND hDlg, int nIDFirstButton, int nIDLastButton, int nIDCheckButton) {
  if (!IsWindow(hDlg)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  for (HWND c : win32::user::DialogControls(hDlg)) {
    const int id = static_cast<int>(GetWindowLongPtrW(c, GWLP_ID));
    // The range is inclusive at both ends. If nIDCheckButton lies outside it, every control in the
    // range is unchecked and none is checked.
    if (id < nIDFirstButton || id > nIDLastButton) continue;
    SendMessageW(c, BM_SETCHECK, id == nIDCheckButton ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  return TRUE;
}
