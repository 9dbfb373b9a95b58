/*
 * Opens a modal dialog on a second thread and drives it from the test thread with blocking sends;
 * a promise filled by the modal-dialog hook carries the dialog's handle across.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "data/dialog_ids.h"
#include "win32/dialog.h"
#include "win32/message.h"
#include "win32/modal.h"
#include "win32/resources.h"
#include "win32/window.h"

namespace {

INT_PTR CALLBACK ProbeDialogProc(HWND h, UINT m, WPARAM w, LPARAM) {
  if (m == WM_APP + 2) {
    // A dialog procedure returns whether it handled the message, so the answer itself travels in
    // DWLP_MSGRESULT: 21 sent gives 42.
    SetWindowLongPtrW(h, DWLP_MSGRESULT, static_cast<LONG_PTR>(w * 2));
    return TRUE;
  }
  if (m == WM_COMMAND && LOWORD(w) == IDOK) {
    EndDialog(h, 7);
    return TRUE;
  }
  return m == WM_INITDIALOG;
}

// Another thread's SendMessage reaches a dialog whose thread sits in its modal loop, is
// answered there, and can end the dialog.
TEST(DialogThreads, SendsReachAThreadInAModalLoop) {
  std::promise<HWND> shown;
  win32::SetModalDialogHook([&shown](const win32::ModalDialogInfo& info) { shown.set_value(info.dialog); });
  INT_PTR result = 0;
  std::thread modal([&result] {
    result = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(IDD_CONFIRM), nullptr, ProbeDialogProc, 0);
  });
  const HWND d = shown.get_future().get();
  EXPECT_EQ(SendMessageW(d, WM_APP + 2, 21, 0), 42);
  WCHAR caption[32];
  EXPECT_GT(GetWindowTextW(d, caption, 32), 0);
  SendMessageW(d, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
  // The join puts the modal thread's write to result before the read below.
  modal.join();
  EXPECT_EQ(result, 7);
  EXPECT_FALSE(IsWindow(d));
  win32::SetModalDialogHook({});
}

}  // namespace
