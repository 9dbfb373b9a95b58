// The start of a program with windows: what its main calls once, before its first window.
//
//     win32::StartDesktopProgram(argc, argv);
//
// joins the desktop of the program's system root (win32/desktop.h; not with VELDRA_DESKTOP=0), so
// that the clipboard, FindWindow and messages reach the root's other programs, and shows the
// windows on the X display named by VELDRA_DISPLAY or DISPLAY (win32/present.h) unless the
// argument "--headless" or VELDRA_HEADLESS=1 asks for headless mode. Without a display, or when it
// cannot be opened, the program stays headless as before. "--headless" is taken out of the
// arguments so that the program's own parsing never sees it.
//
// On a display, message boxes and popup menus are windows a person answers (a dialog with the
// box's text and buttons; the menu's picture) instead of answering at once as headless; tray
// icons go to the desktop's system tray and balloons to its notification service, and what the
// person does there comes back as the icons' callback messages (win32/present.h).
#pragma once

#include <string>

#include "win32/menu.h"
#include "win32/msgbox.h"

namespace win32 {

struct DesktopStart {
  bool joined = false;  // joined the root's desktop
  bool shown = false;   // the windows are shown on a display
  std::string why;      // when not shown: why the program is headless
};

DesktopStart StartDesktopProgram(int& argc, char** argv);
// Takes the windows off the display (also done when the program exits).
void EndDesktopProgram();

// The message box on the display: a modal dialog with the call's caption, text and buttons; the
// id of the button pressed (Esc and the close box: Cancel, or OK when that is the only button;
// a box with neither does not close by them).
int ShowMessageBoxWindow(const MessageBoxCall& call);
// The popup menu on the display (TrackPopupMenu and the menu bar's popups): the menu's picture in
// a popup window at its place; the command of the item clicked or chosen by arrows and Enter, 0
// for Esc or a click outside. Items that open submenus are not chosen from it.
UINT ShowPopupMenuWindow(const PopupMenuCall& call);

}  // namespace win32
