// Notifications from a control to its parent.
#include "win32/notify.h"

#include "win32/message.h"
#include "win32/window.h"

namespace win32 {

LRESULT SendCommandToParent(HWND control, WORD code) {
  const HWND parent = GetParent(control);
  if (!parent) return 0;
  // WM_COMMAND carries the id in the low word of wParam and the code in the high word, so an id of
  // 0x12345 arrives as 0x2345.
  const auto id = static_cast<WORD>(GetWindowLongPtrW(control, GWLP_ID));
  return SendMessageW(parent, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
}

LRESULT SendNotifyToParent(HWND control, NMHDR* header, UINT code) {
  const HWND parent = GetParent(control);
  if (!parent || !header) return 0;
  // Only these three fields are overwritten; the sender's header must live until SendMessageW
  // returns.
  header->hwndFrom = control;
  header->idFrom = static_cast<UINT_PTR>(GetWindowLongPtrW(control, GWLP_ID));
  header->code = code;
  return SendMessageW(parent, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header));
}

}  // namespace win32
