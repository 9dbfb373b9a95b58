// The process's modal hook.
#include "win32/modal.h"

#include <mutex>

namespace {

std::mutex& ModalHookLock() {
  static auto* m = new std::mutex;
  return *m;
}

win32::ModalDialogHook& ModalHookSlot() {
  static auto* h = new win32::ModalDialogHook;
  return *h;
}

}  // namespace

namespace win32 {

ModalDialogHook SetModalDialogHook(ModalDialogHook hook) {
  std::lock_guard g(ModalHookLock());
  std::swap(ModalHookSlot(), hook);
  return hook;
}

void NotifyModalDialog(const ModalDialogInfo& info) {
  ModalDialogHook hook;
  {
    std::lock_guard g(ModalHookLock());
    hook = ModalHookSlot();
  }
  if (hook) hook(info);  // called unlocked: the hook may open further modal dialogs
}

}  // namespace win32
