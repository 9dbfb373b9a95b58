/*
 * Lets a test act as the desktop shell: it reads what the program under test asked of the shell
 * and plays the user's part on tray icons, balloons, the taskbar and the help key. The state lives
 * behind the win32 functions, not in the Shell object, so construction and destruction both reset
 * it. Input goes out as notices or key presses, and the tray actions then pump the driver so that
 * the program can react.
 */
#include "ui_driver/shell.h"

#include <gtest/gtest.h>

#include "win32/input.h"
#include "win32/menu.h"
#include "win32/sysmetrics.h"

namespace ui {

namespace {

// A test program starts nothing through ShellExecute unless a test asks (ui::Shell with
// startProcesses): requests are recorded and answered as started.
void RecordOnly() {
  win32::SetShellStartHook([](const win32::ShellCommand&, HANDLE*) { return static_cast<DWORD>(ERROR_SUCCESS); });
}

}  // namespace

Shell::Shell(Driver& driver, bool startProcesses) : driver_(driver) {
  win32::ResetShell();
  // Installed after the reset, so that the reset cannot undo it.
  if (!startProcesses) RecordOnly();
}

Shell::~Shell() {
  win32::ResetShell();
  // Recording is put back even after a Shell that started real processes, so later code starts
  // none.
  RecordOnly();
}

std::vector<win32::ShellExecuteRecord> Shell::Executions() const { return win32::ShellExecuteRecords(); }

std::vector<win32::TrayIconInfo> Shell::TrayIcons() const { return win32::TrayIcons(); }

std::optional<win32::TrayIconInfo> Shell::TrayIcon(HWND hwnd, UINT id) const {
  for (const win32::TrayIconInfo& icon : win32::TrayIcons())
    if (icon.hwnd == hwnd && icon.id == id) return icon;
  return std::nullopt;
}

POINT Shell::TrayPoint(HWND hwnd, UINT id) const {
  POINT where{};
  win32::TrayIconPosition(hwnd, id, &where);
  return where;
}

void Shell::Notice(HWND hwnd, UINT id, UINT notice) {
  if (!win32::SendTrayNotice(hwnd, id, notice, TrayPoint(hwnd, id)))
    ADD_FAILURE() << "no tray icon with a callback message for window " << hwnd << ", id " << id;
}

void Shell::Press(HWND hwnd, UINT id, int button) {
  const POINT at = TrayPoint(hwnd, id);
  // Sends button down, then up, at one point; if the down is refused, the up is not sent.
  if (!win32::PressTrayIcon(hwnd, id, button, true, false, at) || !win32::PressTrayIcon(hwnd, id, button, false, false, at))
    ADD_FAILURE() << "no tray icon with a callback message for window " << hwnd << ", id " << id;
  driver_.Pump();
}

void Shell::ClickTrayIcon(HWND hwnd, UINT id) { Press(hwnd, id, 0); }

void Shell::DoubleClickTrayIcon(HWND hwnd, UINT id) {
  // In a Windows double click, WM_LBUTTONDBLCLK takes the place of the second WM_LBUTTONDOWN.
  Notice(hwnd, id, WM_LBUTTONDOWN);
  Notice(hwnd, id, WM_LBUTTONUP);
  Notice(hwnd, id, WM_LBUTTONDBLCLK);
  Notice(hwnd, id, WM_LBUTTONUP);
  driver_.Pump();
}

void Shell::RightClickTrayIcon(HWND hwnd, UINT id) { Press(hwnd, id, 1); }

void Shell::ClickBalloon(HWND hwnd, UINT id) {
  if (!win32::ClickTrayBalloon(hwnd, id)) ADD_FAILURE() << "no balloon on tray icon " << id;
  driver_.Pump();
}

void Shell::TimeOutBalloon(HWND hwnd, UINT id) {
  const std::optional<win32::TrayIconInfo> icon = TrayIcon(hwnd, id);
  if (!icon || !icon->hasBalloon) {
    ADD_FAILURE() << "no balloon on tray icon " << id;
    return;
  }
  const ULONGLONG end = icon->balloon.shownAt + icon->balloon.timeout;
  // Moves the driver's clock to the balloon's end: shown at 1000 with timeout 5000 and now 4000,
  // it advances 2000. Past the end it advances 0, as the unsigned subtraction would wrap to a huge
  // value.
  driver_.Advance(end > driver_.Now() ? end - driver_.Now() : 0);
}

void Shell::RestartTaskbar() {
  win32::RestartTaskbar();
  driver_.Pump();
}

std::vector<win32::AppBarInfo> Shell::AppBars() const { return win32::AppBars(); }

RECT Shell::WorkArea() {
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  return work;
}

std::vector<win32::HelpRequest> Shell::HelpRequests() const { return win32::HelpRequests(); }

void Shell::HelpKey(HWND window) {
  // A null window leaves the focus where it is; F1 needs some window to have it.
  if (window) SetFocus(window);
  if (!GetFocus()) {
    ADD_FAILURE() << "no window has the focus for F1";
    return;
  }
  driver_.Press(VK_F1);
}

}  // namespace ui

// Kept by the linker in every program with the driver (see CMakeLists.txt), so that the start
// hook is replaced before main.
extern "C" {
extern const int veldra_ui_shell_record_only;
// The comma expression runs RecordOnly during static initialization and then yields 0. The extern
// declaration above gives the constant external linkage, which a const lacks by default in C++.
const int veldra_ui_shell_record_only = (ui::RecordOnly(), 0);
}
