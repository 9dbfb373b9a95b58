// The desktop shell as a test sees it: ShellExecute requests recorded (in a program with the
// driver nothing is started unless a test asks), tray icons with their tips and balloons and
// the user's gestures on them, application bars and the work area, and help requests.
#pragma once

#include <optional>
#include <vector>

#include "ui_driver/driver.h"
#include "win32/help.h"
#include "win32/shell_model.h"

namespace ui {

class Shell {
 public:
  // Starts from a fresh shell (win32::ResetShell). Programs with the driver start nothing through
  // ShellExecute (requests are recorded and answered as started) unless `startProcesses`, which
  // lets this object's lifetime start the real commands. The shell is reset again at the end.
  explicit Shell(Driver& driver, bool startProcesses = false);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // ---- ShellExecute requests, oldest first, with what the table chose and the result.
  std::vector<win32::ShellExecuteRecord> Executions() const;

  // ---- Tray icons. A missing icon fails the test.
  std::vector<win32::TrayIconInfo> TrayIcons() const;
  std::optional<win32::TrayIconInfo> TrayIcon(HWND hwnd, UINT id) const;
  // The mouse messages a click gives, each as the icon's callback message, then a pump.
  void ClickTrayIcon(HWND hwnd, UINT id);
  void DoubleClickTrayIcon(HWND hwnd, UINT id);
  // Button down and up (and WM_CONTEXTMENU for version 4); a popup menu the window tracks then
  // goes through the driver's popup answering (Driver::ExpectPopupMenu).
  void RightClickTrayIcon(HWND hwnd, UINT id);
  void ClickBalloon(HWND hwnd, UINT id);
  // Moves the clock on to the end of the icon's balloon time and pumps.
  void TimeOutBalloon(HWND hwnd, UINT id);
  // The task bar restarts ("TaskbarCreated" to every top-level window), then a pump.
  void RestartTaskbar();

  // ---- Application bars and the work area they leave.
  std::vector<win32::AppBarInfo> AppBars() const;
  static RECT WorkArea();

  // ---- Help requests, oldest first.
  std::vector<win32::HelpRequest> HelpRequests() const;
  // Presses F1 on the focus window (`window` takes the focus first); the window core turns it
  // into WM_HELP at the pointer's position.
  void HelpKey(HWND window = nullptr);

 private:
  // Where the task bar shows the icon (the anchor point of version-4 notices).
  POINT TrayPoint(HWND hwnd, UINT id) const;
  void Notice(HWND hwnd, UINT id, UINT notice);
  // A single click of the button (0 left, 1 right) on the icon, as the desktop's tray reports it.
  void Press(HWND hwnd, UINT id, int button);

  Driver& driver_;
};

}  // namespace ui
