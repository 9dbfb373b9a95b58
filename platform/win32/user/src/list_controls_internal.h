// Window procedures of the text and list controls (Edit, ListBox, ComboBox and the combo's
// drop-down list), for the system class table, and the private messages between a combo box
// and its list.
#pragma once

#include "win32/winuser.h"

namespace win32::user {

LRESULT CALLBACK EditWndProc(HWND h, UINT m, WPARAM w, LPARAM l);
LRESULT CALLBACK ListBoxWndProc(HWND h, UINT m, WPARAM w, LPARAM l);
LRESULT CALLBACK ComboBoxWndProc(HWND h, UINT m, WPARAM w, LPARAM l);
LRESULT CALLBACK ComboBoxExWndProc(HWND h, UINT m, WPARAM w, LPARAM l);

// List -> combo box: a list notification (wParam LBN_* code, lParam the list).
inline constexpr UINT kComboListNotify = 0x01C0;
// Combo box -> list: lParam is the combo box the list reports to.
inline constexpr UINT kListAttachCombo = 0x01C1;
// Combo box -> list: selects the item under a client point of the list (lParam); returns it,
// or LB_ERR when the point is outside the items.
inline constexpr UINT kListTrackAt = 0x01C2;

}  // namespace win32::user
