// The update client's window "Client Updates": hidden until there is something to show, with its
// tray icon and menu, the checked update list, the installation progress and the one timer whose
// interval carries the update rhythm. Also the program's start (command line, single instance).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "tpxautoupdate/application.h"
#include "win32/types.h"

namespace tpxautoupdate {

inline constexpr char16_t kMainTitle[] = u"Client Updates";
inline constexpr UINT kTrayMessage = 0x8000 + 17;  // WM_APP + 17
inline constexpr UINT kTrayId = 1;

// Control and menu ids.
enum : int {
  IDC_GROUP = 100, IDC_PICICON, IDC_LBLTITLE, IDC_LBLMESSAGE1, IDC_LBLMESSAGE2, IDC_LBLUPDATELIST, IDC_LBUPDATES,
  IDC_LBTASKS, IDC_PROGRESS, IDC_BTNINSTALL, IDC_BTNCANCEL,
  IDM_SHOWUPDATES = 201, IDM_EXIT = 202,
};

// Interval rules (milliseconds).
inline constexpr UINT kHour = 3600000;
inline constexpr UINT kRetry = 1800000;
inline constexpr UINT kAfterClose = 10800000;
inline constexpr UINT kAfterDetect = 5;
inline constexpr UINT kShowNow = 1;

class MainForm {
 public:
  explicit MainForm(Application& app);
  ~MainForm();
  MainForm(const MainForm&) = delete;
  MainForm& operator=(const MainForm&) = delete;

  // Makes the hidden window with its controls and arms the timer; false when it cannot.
  bool Create();
  HWND hwnd() const { return hwnd_; }
  HWND Control(int id) const;

  void PostInitialize();
  void FillUpdateList();
  // The checked state of each update list item.
  std::vector<bool> Checked() const;

  void btnInstall_Click();
  void btnCancel_Click();
  void menuExit_Click();
  void menuShowUpdates_Click();
  void lbUpdates_ItemCheck();
  void timer_Tick();

  UINT TimerInterval() const { return interval_; }
  bool TrayShown() const { return trayShown_; }

  // What ends the program's message loop (PostQuitMessage by default).
  void SetExitHandler(std::function<void()> onExit) { onExit_ = std::move(onExit); }
  // The draw of the first tick's minutes (60..179); a pseudo-random one by default.
  static void SetFirstTickMinutes(std::function<int()> draw);

  bool really_closing_ = false;
  bool updates_available_ = false;
  bool updates_installed_ = false;
  bool reboot_required_ = false;
  bool update_now_ = false;
  int searches_ = 0;

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam);
  void SetInterval(UINT ms);
  void ShowTray(bool balloon);
  void HideTray();
  void ShowAndActivate();
  void TrayNotice(UINT notice);
  void Exit();
  void SetText(int id, const std::string& text);
  void Show(int id, bool visible);
  void Enable(int id, bool enabled);

  Application& app_;
  HWND hwnd_ = nullptr;
  HMENU menu_ = nullptr;
  UINT interval_ = 0;
  bool trayShown_ = false;
  bool filling_ = false;
  std::function<void()> onExit_;
};

// The program's start (after RunProgram has started the trace log): command line, single
// instance, then the update flow. True when the program goes on to its message loop with `form`
// made.
bool InitInstance(Application& app, int argc, const char* const* argv, std::unique_ptr<MainForm>& form);
int RunProgram(int argc, char** argv);

}  // namespace tpxautoupdate
