// Window procedures of the text and list controls (Edit, ListBox, ComboBox and the combo's
// drop-down list), for the system class table.
#pragma once

#include "win32/winuser.h"

namespace win32::user {

LRESULT CALLBACK EditWndProc(HWND h, UINT m, WPARAM w, LPARAM l);

}  // namespace win32::user
