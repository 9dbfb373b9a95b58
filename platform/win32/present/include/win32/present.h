// The presenter: shows every visible top-level window of the process (dialogs, frames, popups,
// menus, tooltips, drop-down lists) as a window on an X display and feeds the X pointer,
// keyboard, window manager and clipboard back to the window core as the same input and messages
// the test driver produces. Without it (the default) the program is headless.
//
// A program asks for it once, before its first window:
//     win32::present::StartIfDisplay(argc, argv);
// which shows the windows when a display is set (VELDRA_DISPLAY, else DISPLAY) and neither the
// argument "--headless" nor VELDRA_HEADLESS=1 asks for headless mode.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "win32/winuser.h"

namespace win32::present {

// Connects to display (empty: the display named by the environment), registers the presenter
// with the window core and starts the thread that reads the X events. False, with the reason in
// *error, when no display is named or it cannot be opened; the program then stays headless.
bool Start(const std::string& display, std::string* error = nullptr);
// Whether the environment and arguments ask for the presenter (see above), and Start if so.
bool StartIfDisplay(int argc = 0, char** argv = nullptr, std::string* error = nullptr);
// Unregisters the presenter, destroys its X windows and closes the connection.
void Stop();
bool Running();

// The X window showing a top-level window (0: none).
std::uint32_t XWindowOf(HWND root);
// Makes the calling thread take the X events meant for its windows now (what its message loop
// does whenever it would otherwise wait); returns the number of events handled.
int HandlePendingInput();
// Waits until the X server has handled every request made so far (a round trip).
bool Sync();
// Whether the pictures go to the X server through shared memory (MIT-SHM): where the server
// offers it on a local socket and lets the presenter attach its segment; else they go in plain
// requests (a remote display, a server without the extension or in another IPC namespace).
bool SharedMemoryInUse();

// ---- The desktop's system tray (the freedesktop system tray protocol): each icon is a small X
// window of its own that the tray embeds (XEmbed), offered to the tray's manager when it is there
// and again whenever a tray starts; without a tray it waits, unseen.
// Shows the icon of (hwnd, id) or changes its picture (a copy of `icon` is kept) and its tip (the
// X window's name, and a tooltip window while the pointer is on the icon).
void ShowTrayIcon(HWND hwnd, UINT id, HICON icon, const std::u16string& tip);
void RemoveTrayIcon(HWND hwnd, UINT id);
// The X window of the icon (0: none); *docked whether a tray holds it.
std::uint32_t TrayIconWindow(HWND hwnd, UINT id, bool* docked = nullptr);
// What a mouse button on an icon in the tray does (button 0 left, 1 right, 2 middle; the second
// press of a double click, and its release, with doubleClick), called on the presenter's event
// thread with the pointer's screen position (which GetCursorPos then gives).
using TrayPressHandler =
    std::function<void(HWND hwnd, UINT id, int button, bool down, bool doubleClick, POINT screen)>;
void SetTrayPressHandler(TrayPressHandler handler);

// ---- Balloons on the desktop's notification service (org.freedesktop.Notifications on the
// session bus that DBUS_SESSION_BUS_ADDRESS names; none is ever started for the program). Without
// a bus or a service nothing shows and nothing comes back.
// Shows the balloon of (hwnd, id), replacing the one shown before for the icon: its title as the
// summary, its text as the body, NIIF_* flags as the icon name and urgency, and the time it stays.
void ShowBalloon(HWND hwnd, UINT id, const std::u16string& title, const std::u16string& text, DWORD flags,
                 UINT timeoutMs);
// Takes the icon's balloon off the desktop (no end is told for it).
void CloseBalloon(HWND hwnd, UINT id);
// How a shown balloon ended: clicked (the notification's default action), else it expired or the
// person dismissed it. Called once per balloon, on the notifier's own thread.
using BalloonEndHandler = std::function<void(HWND hwnd, UINT id, bool clicked)>;
void SetBalloonEndHandler(BalloonEndHandler handler);
// Closes the connection to the bus (the next balloon opens it again).
void StopBalloons();

}  // namespace win32::present
