// What the dialog manager's files share: the per-dialog state kept beside the window, focus
// moves that keep the default push button in step, and the walk over a dialog's controls.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "win32/dialog.h"
#include "win32/handles.h"

namespace win32::user {

struct DialogState {
  HFONT font = nullptr;     // the dialog's font (WM_SETFONT/WM_GETFONT)
  bool ownsFont = false;    // made from the template: deleted with the dialog
  int unitX = 0, unitY = 0;  // average character width and height of the font (base units)
  WORD defId = 0;           // DM_SETDEFID's id; 0 when none
  HWND savedFocus = nullptr;  // the control that had the focus when the dialog was deactivated
  bool modal = false;
  HWND disabledOwner = nullptr;  // the owner a modal loop disabled
  std::atomic<bool> ended{false};
  std::atomic<INT_PTR> result{0};
};

// The state of a dialog window (made on first use for any window run by DefDlgProc); null for
// other windows when create is false.
std::shared_ptr<DialogState> DialogStateOf(HWND dlg, bool create);
void ForgetDialogState(HWND dlg);

// Direct children of a window in z-order (the template order for dialogs).
std::vector<HWND> DialogControls(HWND dlg);
// The controls Tab, arrows and mnemonics walk: as DialogControls, with each child dialog
// (WS_EX_CONTROLPARENT) replaced by its own controls.
std::vector<HWND> DialogNavControls(HWND dlg);
// The walked control that is focus or holds it; null when the focus is not in the dialog.
HWND DialogNavControlOf(HWND dlg, HWND focus);
LRESULT DialogCodeOf(HWND control, WPARAM key = 0, LPMSG msg = nullptr);
// Focus to a control as the dialog manager does it: edits get all their text selected, and the
// default push button look follows the focus.
void DialogSetFocus(HWND dlg, HWND control);
// The focus moved to focus (or out of the dialog's push buttons): the default look follows.
// Does nothing for windows that are not dialogs.
void DialogFocusMoved(HWND dlg, HWND focus);
// The checked radio button of the group holding radio, or radio itself when none is checked.
HWND CheckedRadioOfGroup(HWND dlg, HWND radio);
// Whether two controls are in the same WS_GROUP group of the dialog.
bool SameDialogGroup(HWND dlg, HWND a, HWND b);

}  // namespace win32::user

namespace win32::user {

// The classic colours of a control kind when its parent gives none (sets them in dc too).
HBRUSH DefaultControlColor(UINT ctlColorMsg, HDC dc);

// The classes of the dialog manager's files, for the system class table.
WNDCLASSEXW DialogClassInfo();
WNDCLASSEXW ButtonClassInfo();
WNDCLASSEXW StaticClassInfo();

}  // namespace win32::user
