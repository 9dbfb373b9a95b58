// The resizing anchors of the presence windows' controls.
#pragma once

#include <initializer_list>
#include <utility>

#include "afxwin.h"
#include "client_framework/wnd_ext.h"

namespace presence_ui {

// Attaches `window` to the window extension and gives each control its alignment bits, so that
// the controls keep their distances to the chosen edges when the window is resized (a sheet
// growing its page, the user sizing a dialog). Missing controls are skipped.
inline void AnchorControls(CWnd& window, std::initializer_list<std::pair<int, DWORD>> anchors) {
  WndExt{&window};
  for (auto [id, bits] : anchors)
    if (CWnd* control = window.GetDlgItem(id)) WndExt(control).SetAlignment(bits);
}

}  // namespace presence_ui
