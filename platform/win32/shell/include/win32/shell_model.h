// What the shell does behind win32/shellapi.h, as models a program or a test reads and replaces:
// the table that turns a ShellExecute request into a command, the hook that starts it and the
// record of every request; the tray icons with their balloons; the application bars, the task
// bar and the work area they leave. All of it is process-wide and safe to call from any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "win32/shellapi.h"

namespace win32 {

// ---- Execution.
struct ShellExecuteRequest {
  HWND hwnd = nullptr;
  std::u16string verb;  // as given ("" for none)
  std::u16string file;
  std::u16string parameters;
  std::u16string directory;
  int show = 0;
  ULONG mask = 0;
  std::u16string className;  // SEE_MASK_CLASSNAME: ".ext" or ProgID
};

enum class ShellTarget {
  Refused,   // not done: error says why (bad verb, scheme, "runas", missing file, ...)
  Url,       // http, https, file or an allowed scheme without its own association
  Mail,      // mailto:
  Document,  // a file opened by its association or by the desktop's opener
  Folder,
  Program,   // a program under the system root
  Print,     // handed to the print hook
};

// A command is never a shell line: the program and each argument are kept apart, and a file
// name is always exactly one argument.
struct ShellCommand {
  ShellTarget target = ShellTarget::Refused;
  std::u16string program;                // Windows path, native path ("/usr/bin/xdg-open") or bare name
  std::vector<std::u16string> arguments;  // after the program
  std::u16string directory;              // the new process's current directory, or empty
  int show = 0;
};

// The table. The verb must be "open", "explore", "print", "runas" or none, else
// ERROR_NO_ASSOCIATION; "runas" asks the elevation hook (the user's consent): refused, or with no
// hook set, it is ERROR_CANCELLED; with consent the request goes on as "open".
// - A URL: http, https and the allowed schemes (AllowShellScheme) go to xdg-open, mailto: to
//   xdg-email, both started by full path; a scheme with an association of its own in
//   HKCR\<scheme>\shell\open\command uses it; file: URLs are opened as the file they name; other
//   schemes are refused with ERROR_NO_ASSOCIATION. "www.x" counts as "http://www.x".
// - A file (relative names are taken in `directory`; a bare program name is also looked for in
//   C:\Windows\System32 and C:\Windows): missing gives ERROR_FILE_NOT_FOUND (or
//   ERROR_PATH_NOT_FOUND when its folder is missing too).
//   A folder opens (or explores) with xdg-open. A program (.exe, .com, or an executable file
//   without extension) under the system root starts with the parameters split as a Windows
//   command line; elsewhere it is refused with ERROR_ACCESS_DENIED. A document opens by its
//   association (HKCR\.ext -> ProgID -> shell\<verb>\command, "%1" the file, "%*" the
//   parameters), else with xdg-open of the native path; "print" goes to the print hook. An
//   Internet shortcut (".url" without an association) opens the URL it holds, by these rules.
// Answers ERROR_SUCCESS and fills `command`, or the error (command.target Refused).
DWORD ResolveShellRequest(const ShellExecuteRequest& request, ShellCommand& command);

// Schemes beyond http, https, mailto and file that URLs may use (the client's own).
void AllowShellScheme(std::u16string_view scheme);

// Starts a command. Answers ERROR_SUCCESS or the error; `process` (may be null) receives the
// process handle when the command started one, which the caller closes.
using ShellStartHook = std::function<DWORD(const ShellCommand& command, HANDLE* process)>;
// An empty hook restores the default, StartShellCommand.
void SetShellStartHook(ShellStartHook hook);
// The default: CreateProcessW with a command line quoted so that the new process gets exactly
// these arguments.
DWORD StartShellCommand(const ShellCommand& command, HANDLE* process);

// The elevation prompt of "runas": true when the user consents. Empty: every request is refused.
using ShellElevationHook = std::function<bool(const ShellExecuteRequest& request)>;
void SetShellElevationHook(ShellElevationHook hook);

// The print path ("print" of a document): answers ERROR_SUCCESS or an error. Until one is set
// printing answers ERROR_NO_ASSOCIATION (SE_ERR_NOASSOC). The path is the file's Windows path.
using ShellPrintHook = std::function<DWORD(const ShellExecuteRequest& request, const std::u16string& path)>;
void SetShellPrintHook(ShellPrintHook hook);

struct ShellExecuteRecord {
  ShellExecuteRequest request;
  ShellCommand command;  // what the table chose (target Refused when nothing was)
  DWORD error = 0;       // ERROR_SUCCESS when started
  UINT_PTR result = 0;   // what ShellExecute returned
};
// Every request, oldest first (the last 1000 are kept).
std::vector<ShellExecuteRecord> ShellExecuteRecords();

// ShellExecute's result for an error code (above 32 for ERROR_SUCCESS).
UINT_PTR ShellExecuteResult(DWORD error);

// ---- Tray icons.
struct TrayBalloon {
  std::u16string title;
  std::u16string text;
  DWORD flags = 0;       // NIIF_*
  UINT timeout = 0;      // ms, after clamping
  ULONGLONG shownAt = 0;  // tick clock
};
struct TrayIconInfo {
  HWND hwnd = nullptr;
  UINT id = 0;
  UINT callbackMessage = 0;
  HICON icon = nullptr;
  std::u16string tip;
  DWORD state = 0;
  UINT version = 0;
  bool hasBalloon = false;
  TrayBalloon balloon;
};
std::vector<TrayIconInfo> TrayIcons();
// Where the task bar shows a visible icon (the centre of its 16-pixel picture, in screen
// coordinates): in the order the icons came, from the task bar's right end leftwards. False when
// there is no such icon or it is hidden.
bool TrayIconPosition(HWND hwnd, UINT id, POINT* where);
// What a user does on an icon: `mouseMessage` (WM_LBUTTONUP, WM_RBUTTONUP, WM_LBUTTONDBLCLK,
// WM_CONTEXTMENU, ...) or a NIN_* notice goes to the icon's window as its callback message
// (posted). False when there is no such icon or it has no callback message.
bool SendTrayNotice(HWND hwnd, UINT id, UINT notice, POINT screen = {});
// A click on the icon's balloon: NIN_BALLOONUSERCLICK and the balloon goes. False without one.
bool ClickTrayBalloon(HWND hwnd, UINT id);
// The balloon closed without a click (the desktop's notification timed out or was dismissed):
// NIN_BALLOONTIMEOUT and the balloon goes. False without one.
bool TimeOutTrayBalloon(HWND hwnd, UINT id);
// A mouse button on the icon where the desktop's tray shows it (button 0 left, 1 right, 2
// middle; doubleClick for the second press of a double click): the button's message goes to the
// icon's window, and after a single click's release a version 4 icon also gets NIN_SELECT (left)
// or WM_CONTEXTMENU (right). False when there is no such icon or it has no callback message.
bool PressTrayIcon(HWND hwnd, UINT id, int button, bool down, bool doubleClick, POINT screen);

// What the desktop's own tray and notification service hear: the icon as it is after a change,
// and what changed (kTray* bits). Called on the thread that made the change, with no lock of the
// shell held: after every Shell_NotifyIcon call that changed something, a balloon's end (timed
// out on the tick clock, clicked, replaced) and an icon's removal (NIM_DELETE, its window gone,
// the task bar restarted). Setting one tells it the icons already there; empty: none.
inline constexpr unsigned kTrayIconChanged = 1;   // added, or its picture, tip or state changed
inline constexpr unsigned kTrayIconRemoved = 2;
inline constexpr unsigned kTrayBalloonShown = 4;  // a new balloon (icon.balloon)
inline constexpr unsigned kTrayBalloonGone = 8;   // the balloon shown before is gone
using TrayObserver = std::function<void(const TrayIconInfo& icon, unsigned changes)>;
void SetTrayObserver(TrayObserver observer);
// Times out the balloons whose time has run out on the tick clock (also done whenever a hand
// clock is moved and at every Shell_NotifyIcon call).
void ExpireTrayBalloons();

// ---- Task bar and application bars.
// The task bar window (class "Shell_TrayWnd"), made on first use along the screen edge that the
// work area leaves free (the bottom by default); it paints the visible tray icons.
HWND TaskbarWindow();
struct AppBarInfo {
  HWND hwnd = nullptr;
  UINT callbackMessage = 0;
  UINT edge = ABE_TOP;
  RECT rect{};
  bool placed = false;  // ABM_SETPOS seen
  bool autoHide = false;
};
std::vector<AppBarInfo> AppBars();
// Sends every registered bar its callback message with `notice` (ABN_*) and `lParam`.
void NotifyAppBars(UINT notice, LPARAM lParam);
// The task bar restarts: it forgets its icons and bars (the work area returns to what it was
// before the first bar), and "TaskbarCreated" goes to every top-level window.
void RestartTaskbar();

// Back to a fresh shell: no records, icons, bars or help requests, default hooks, and the task
// bar window destroyed. For tests.
void ResetShell();

}  // namespace win32
