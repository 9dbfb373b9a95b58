// Modal windows without a screen. A modal dialog (DialogBox*, a modal property sheet) calls the
// process's modal hook once it is created, initialised and shown, before its loop takes the first
// message; the test driver installs a hook that checks the dialog against its script and acts on
// it (input, EndDialog). Without a hook the dialog's loop runs until something ends it.
#pragma once

#include <functional>
#include <string>

#include "win32/winuser.h"

namespace win32 {

struct ModalDialogInfo {
  HWND dialog = nullptr;
  WORD templateId = 0;          // the template's numeric id, or 0 for a named template
  std::u16string templateName;  // the template's name when it has one
};

using ModalDialogHook = std::function<void(const ModalDialogInfo&)>;

// Installs the hook (an empty function removes it); returns the previous one.
ModalDialogHook SetModalDialogHook(ModalDialogHook hook);

// Called by a modal loop when its dialog is ready; does nothing without a hook.
void NotifyModalDialog(const ModalDialogInfo& info);

}  // namespace win32
