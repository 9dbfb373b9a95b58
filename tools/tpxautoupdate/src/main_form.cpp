// The update client's window and the program's start.
#include "tpxautoupdate/main_form.h"

#include <malloc.h>

#include <random>
#include <string>

#include "foundation/unified_log_cfg.h"
#include "tpxautoupdate/texts.h"
#include "tpxautoupdate/util.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/tpx_connection.h"
#include "tpxclient/tpx_softwareupdate.h"
#include "win32/gdi_image.h"
#include "win32/button.h"
#include "win32/commctrl.h"
#include "win32/gdi_objects.h"
#include "win32/input.h"
#include "win32/listbox.h"
#include "win32/listview.h"
#include "win32/menu.h"
#include "win32/message.h"
#include "win32/msgbox.h"
#include "win32/progress.h"
#include "win32/shellapi.h"
#include "win32/static.h"
#include "win32/syscolor.h"
#include "win32/synch.h"
#include "win32/utf.h"
#include "win32/window.h"
#include "win32/windowpos.h"
#include "win32/winuser.h"

namespace tpxautoupdate {

namespace {

// Runs the update client's window, tray icon and message loop. RunProgram calls InitInstance,
// which admits one running instance, builds the form and does the first login and search, and then
// dispatches messages until the quit message. One timer drives timer_Tick, which searches while
// nothing is pending and otherwise reminds the user through the tray. Search results come back as
// WM_TPX_NOTIFY messages that fill the list. The flags updates_available_, updates_installed_ and
// reboot_required_ are shared by the timer, the buttons and the message handlers and decide what
// each does next.
constexpr char16_t kFormClass[] = u"TpxAutoUpdateForm";
constexpr UINT_PTR kTimerId = 1;
constexpr UINT BCM_SETSHIELD = 5644;

// Holds the optional replacement for the random first delay. It is returned by reference so that
// SetFirstTickMinutes can assign to it; while it is empty, FormFirstTickMinutes draws a number
// itself.
std::function<int()>& FirstTickDraw() {
  static std::function<int()> draw;
  return draw;
}

// Both bounds are included, so the first tick comes 60 to 179 minutes after the start, which
// spreads out clients that start together. The engine is seeded once per process.
int FormFirstTickMinutes() {
  if (FirstTickDraw()) return FirstTickDraw()();
  static std::minstd_rand engine(std::random_device{}());
  return std::uniform_int_distribution<int>(60, 179)(engine);
}

// Cuts the text to fit and ends it with a zero. The size must be at least 1, because size - 1
// would wrap at zero; with size 64 at most 63 characters are copied and the terminator lands in
// out[63] at the latest.
void FormCopy(WCHAR* out, std::size_t size, std::u16string_view text) {
  const std::size_t n = std::min(size - 1, text.size());
  for (std::size_t i = 0; i < n; ++i) out[i] = text[i];
  out[n] = 0;
}

}  // namespace

void MainForm::SetFirstTickMinutes(std::function<int()> draw) { FirstTickDraw() = std::move(draw); }

MainForm::MainForm(Application& app) : app_(app), onExit_([] { PostQuitMessage(0); }) {}

// The tray icon goes first, since it is identified by the window handle. Clearing the user data
// before DestroyWindow makes Proc send the closing messages to the default handler instead of to a
// form that is being destroyed.
MainForm::~MainForm() {
  HideTray();
  if (menu_) DestroyMenu(menu_);
  if (hwnd_ && IsWindow(hwnd_)) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

bool MainForm::Create() {
  // The static initializer registers the class once per process; later forms reuse the result,
  // including a failure.
  static const bool registered = [] {
    InitCommonControls();
    WNDCLASSW wc{};
    wc.lpfnWndProc = &MainForm::Proc;
    wc.lpszClassName = kFormClass;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    return RegisterClassW(&wc) != 0;
  }();
  if (!registered) return false;
  // The form's own pointer travels as the creation parameter. Proc stores it at WM_NCCREATE and
  // sets hwnd_, so messages that arrive before this call returns already find a usable form.
  hwnd_ = CreateWindowExW(0, kFormClass, kMainTitle, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 100, 100, 460, 340, nullptr,
                          nullptr, nullptr, this);
  if (!hwnd_) return false;
  // For a child window the menu argument carries the control id, which is how Control finds it
  // later. WS_VISIBLE is left to the caller, so the task list and the progress bar start hidden.
  auto make = [&](const char16_t* cls, const char16_t* text, DWORD style, int x, int y, int w, int h, int id) {
    CreateWindowExW(0, cls, text, WS_CHILD | style, x, y, w, h, hwnd_,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  };
  make(u"STATIC", u"", WS_VISIBLE | SS_ICON, 18, 20, 32, 32, IDC_PICICON);
  make(u"STATIC", u"There are new updates available", WS_VISIBLE, 60, 20, 370, 20, IDC_LBLTITLE);
  make(u"STATIC", u"Please choose below the updates you would like to install.", WS_VISIBLE, 60, 46, 370, 18,
       IDC_LBLMESSAGE1);
  make(u"STATIC", u"It is recomended to install all updates.", WS_VISIBLE, 60, 66, 370, 18, IDC_LBLMESSAGE2);
  make(u"STATIC", u"Update list:", WS_VISIBLE, 18, 92, 200, 16, IDC_LBLUPDATELIST);
  make(WC_LISTVIEWW, u"", WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_LIST | LVS_SINGLESEL, 18, 110, 416, 140,
       IDC_LBUPDATES);
  // Shares its area with the update list; btnInstall_Click swaps the two for the length of an
  // installation.
  make(u"LISTBOX", u"", WS_BORDER | LBS_NOSEL, 18, 92, 416, 130, IDC_LBTASKS);
  make(PROGRESS_CLASSW, u"", 0, 18, 228, 416, 18, IDC_PROGRESS);
  make(u"BUTTON", u"Install", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 268, 276, 84, 26, IDC_BTNINSTALL);
  make(u"BUTTON", u"Cancel", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 360, 276, 84, 26, IDC_BTNCANCEL);
  // The frame around the rest goes below it in the z-order.
  make(u"BUTTON", u"", WS_VISIBLE | BS_GROUPBOX, 8, 4, 436, 260, IDC_GROUP);
  SendMessageW(Control(IDC_LBUPDATES), LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
  ListView_SetColumnWidth(Control(IDC_LBUPDATES), 0, 400);
  // The dialog font everywhere but the title, which keeps the bold system font.
  const HGDIOBJ font = GetStockObject(DEFAULT_GUI_FONT);
  // Walks the ids as consecutive numbers, so the constants from IDC_LBLMESSAGE1 to IDC_BTNCANCEL
  // must stay in one ascending range, with the title's id outside it.
  for (int id = IDC_LBLMESSAGE1; id <= IDC_BTNCANCEL; ++id)
    SendMessageW(Control(id), WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);

  menu_ = CreatePopupMenu();
  AppendMenuW(menu_, MF_STRING, IDM_SHOWUPDATES, u"Show &Updates...");
  AppendMenuW(menu_, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu_, MF_STRING, IDM_EXIT, u"&Exit");
  // Has to come after the controls are made, because it changes their texts and states by id.
  PostInitialize();
  return true;
}

HWND MainForm::Control(int id) const { return GetDlgItem(hwnd_, id); }
void MainForm::SetText(int id, const std::string& text) {
  SetWindowTextW(Control(id), win32::Utf8ToUtf16(text).c_str());
}
void MainForm::Show(int id, bool visible) { ShowWindow(Control(id), visible ? SW_SHOW : SW_HIDE); }
void MainForm::Enable(int id, bool enabled) { EnableWindow(Control(id), enabled ? TRUE : FALSE); }

// Setting a timer with the same id replaces the running one, so each call starts the wait anew.
// The value is kept in interval_ so that btnInstall_Click can start the timer again after stopping
// it.
void MainForm::SetInterval(UINT ms) {
  interval_ = ms;
  SetTimer(hwnd_, kTimerId, ms, nullptr);
}

void MainForm::PostInitialize() {
  really_closing_ = updates_available_ = updates_installed_ = reboot_required_ = update_now_ = false;
  searches_ = 0;
  // Minutes to milliseconds: the longest draw, 179, gives 10,740,000, well inside a UINT.
  SetInterval(static_cast<UINT>(FormFirstTickMinutes()) * 60000u);
  SetText(IDC_BTNCANCEL, Text("btnClose.Text"));
  const bool vista = util::IsVistaOrGreater();
  // Only before Vista does a missing administrator right lock the controls. From Vista on the
  // button stays usable and shows the elevation shield.
  if (!app_.isAdmin_ && !vista) {
    Enable(IDC_BTNINSTALL, false);
    Enable(IDC_LBUPDATES, false);
    SetText(IDC_LBLMESSAGE1, Text("lblMessage1.NoAdmin.Text"));
    SetText(IDC_LBLMESSAGE2, Text("lblMessage2.NoAdmin.Text"));
  }
  if (vista) SendMessageW(Control(IDC_BTNINSTALL), BCM_SETSHIELD, 0, TRUE);
  // A restart still owed from an earlier run puts the form straight into its restart state: the
  // Install button restarts the computer, the tick reminds instead of searching, and the random
  // first delay is replaced by kAfterDetect.
  if (config::GetFlag("RebootRequired")) {
    reboot_required_ = updates_installed_ = true;
    SetInterval(kAfterDetect);
    Show(IDC_LBUPDATES, false);
    Show(IDC_LBLUPDATELIST, false);
    SetText(IDC_LBLMESSAGE1, Text("RestartComputer.Text"));
    SetText(IDC_LBLMESSAGE2, "");
    SetText(IDC_BTNINSTALL, Text("btnRestart.Text"));
    if (vista) SendMessageW(Control(IDC_BTNINSTALL), BCM_SETSHIELD, 0, FALSE);
  }
}

// Rebuilds the list from app_.Clients and records each client's row in its index, or -1 when it is
// not listed. With clients A, B and C, of which only A and C are to be installed, the indexes
// become 0, -1 and 1. Rows start checked. While filling_ is set, WndProc ignores the change
// notices these calls raise, so the Install button is not recomputed for a half-filled list.
void MainForm::FillUpdateList() {
  const HWND list = Control(IDC_LBUPDATES);
  filling_ = true;
  ListView_DeleteAllItems(list);
  for (Client& c : app_.Clients) {
    c.index = -1;
    if (!c.to_install) continue;
    const std::u16string text = win32::Utf8ToUtf16(c.fullName + " (" + c.availVersion + ")");
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = ListView_GetItemCount(list);
    item.pszText = const_cast<LPWSTR>(text.c_str());
    c.index = ListView_InsertItem(list, &item);
    ListView_SetCheckState(list, c.index, TRUE);
  }
  filling_ = false;
}

// Gives one entry per list row, not per client; a client's index is its position here.
std::vector<bool> MainForm::Checked() const {
  const HWND list = Control(IDC_LBUPDATES);
  std::vector<bool> checked;
  for (int i = 0, n = ListView_GetItemCount(list); i < n; ++i) checked.push_back(ListView_GetCheckState(list, i) != 0);
  return checked;
}

void MainForm::ShowTray(bool balloon) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = hwnd_;
  data.uID = kTrayId;
  data.uFlags = NIF_MESSAGE | NIF_TIP | NIF_ICON;
  data.uCallbackMessage = kTrayMessage;
  data.hIcon = LoadIconW(nullptr, IDI_EXCLAMATION);  // the system's exclamation icon
  FormCopy(data.szTip, 128, kMainTitle);
  // The icon is added once. A failed add leaves trayShown_ false, so the next call tries again.
  if (!trayShown_) trayShown_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
  if (balloon) {
    // With NIF_INFO alone the modify call touches just the balloon and leaves icon, tip and
    // callback as they were added.
    data.uFlags = NIF_INFO;
    data.uTimeout = 5;
    data.dwInfoFlags = NIIF_INFO;
    FormCopy(data.szInfoTitle, 64, u"There are new updates available");
    FormCopy(data.szInfo, 256, u"Click here to see these updates");
    Shell_NotifyIconW(NIM_MODIFY, &data);
  }
}

void MainForm::HideTray() {
  if (!trayShown_) return;
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = hwnd_;
  data.uID = kTrayId;
  Shell_NotifyIconW(NIM_DELETE, &data);
  trayShown_ = false;
}

void MainForm::ShowAndActivate() {
  ShowWindow(hwnd_, SW_SHOW);
  SetForegroundWindow(hwnd_);
}

// Ends the program without destroying the window: the default onExit_ posts the quit message, and
// RunProgram frees the form after its loop. really_closing_ is set first so that a later WM_CLOSE
// is no longer turned into hiding.
void MainForm::Exit() {
  really_closing_ = true;
  HideTray();
  KillTimer(hwnd_, kTimerId);
  ShowWindow(hwnd_, SW_HIDE);
  if (onExit_) onExit_();
}

// A failed login only changes the wait to kRetry, while a client that is not enabled ends the
// program. Past both checks the interval becomes kHour, which also replaces the random first
// delay.
void MainForm::timer_Tick() {
  if (!app_.loggedIn_ && !app_.DoLogin()) {
    SetInterval(kRetry);
    return;
  }
  if (!app_.CheckIfEnabled()) {
    Exit();
    return;
  }
  SetInterval(kHour);
  // Searches go on after an installation that needs no restart. Known updates or a pending restart
  // lead to the reminder instead, which is shown only while the window is hidden and notifications
  // are on.
  if (!updates_available_ && !(updates_installed_ && reboot_required_)) {
    app_.SearchInstalledClients();
    // Every sixth search made from the timer also triggers an audit; searches started elsewhere do
    // not count.
    if (++searches_ == 6) {
      searches_ = 0;
      app_.Audit(true);
    }
    app_.StartWatchdog();
  } else if (!IsWindowVisible(hwnd_) && app_.notificationEnabled_) {
    ShowTray(true);
  }
}

// Closing only hides the window and the program keeps running. The tray icon goes too once the
// updates are in and no restart is owed, as there is nothing left to remind of.
void MainForm::btnCancel_Click() {
  ShowWindow(hwnd_, SW_HIDE);
  if (updates_installed_ && !reboot_required_) HideTray();
  SetInterval(kAfterClose);
}

void MainForm::menuShowUpdates_Click() { ShowWindow(hwnd_, SW_SHOW); }

// With a restart pending the user is told and the program ends without a question; otherwise it
// ends only on Yes.
void MainForm::menuExit_Click() {
  const std::u16string caption = win32::Utf8ToUtf16(Text("MainTitle.Text"));
  if (reboot_required_) {
    MessageBoxW(hwnd_, win32::Utf8ToUtf16(Text("RestartComputer.Text")).c_str(), caption.c_str(), MB_ICONINFORMATION);
    Exit();
    return;
  }
  if (MessageBoxW(hwnd_, win32::Utf8ToUtf16(Text("WantClose.Text")).c_str(), caption.c_str(),
                  MB_YESNO | MB_ICONQUESTION) == IDYES)
    Exit();
}

void MainForm::lbUpdates_ItemCheck() {
  int checked = 0;
  for (bool c : Checked()) checked += c ? 1 : 0;
  Enable(IDC_BTNINSTALL, checked > 0);
}

// The same button installs or restarts, depending on the flags. If Reboot reports failure the form
// stays open so that the user can try again.
void MainForm::btnInstall_Click() {
  if (updates_installed_ || reboot_required_) {
    if (app_.Reboot()) Exit();
    return;
  }
  SetText(IDC_LBLTITLE, Text("UpdatesAreInstalled.Text"));
  SetText(IDC_LBLMESSAGE1, "");
  SetText(IDC_LBLMESSAGE2, "");
  Show(IDC_LBUPDATES, false);
  Show(IDC_LBLUPDATELIST, false);
  Show(IDC_LBTASKS, true);
  Show(IDC_PROGRESS, true);
  // The progress callback below dispatches messages in the middle of the installation. Disabling
  // both buttons and stopping the timer keeps a click or a tick from starting a second run inside
  // the first.
  Enable(IDC_BTNINSTALL, false);
  Enable(IDC_BTNCANCEL, false);
  KillTimer(hwnd_, kTimerId);
  reboot_required_ = false;
  const HWND tasks = Control(IDC_LBTASKS), progress = Control(IDC_PROGRESS);
  const int rows = static_cast<int>(app_.Clients.size());
  SendMessageW(progress, PBM_SETRANGE32, 0, rows);
  const HCURSOR before = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  // The callback rewrites the whole task list from the run so far, then empties the message queue
  // so that the window repaints while InstallChecked is still busy.
  const InstallRun run = app_.InstallChecked(Checked(), [&](int ordinal, const InstallRun& sofar) {
    SendMessageW(progress, PBM_SETPOS, static_cast<WPARAM>(ordinal), 0);
    SendMessageW(tasks, LB_RESETCONTENT, 0, 0);
    for (const InstallTask& t : sofar.tasks)
      SendMessageW(tasks, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(win32::Utf8ToUtf16(t.line).c_str()));
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  });
  // Fills the bar even if the last reported ordinal was below the number of clients.
  SendMessageW(progress, PBM_SETPOS, static_cast<WPARAM>(rows), 0);
  SetCursor(before);
  Enable(IDC_BTNCANCEL, true);
  reboot_required_ = run.rebootRequired;
  // A needed restart takes precedence over failures. btnInstall_Click tests either flag, so
  // reboot_required_ alone is enough to turn the next click into a restart.
  if (reboot_required_) {
    SetText(IDC_LBLTITLE, Text("InstallationCompleted.Text"));
    SetText(IDC_LBLMESSAGE1, Text("RestartComputer.Text"));
    SetText(IDC_BTNINSTALL, Text("btnRestart.Text"));
    Enable(IDC_BTNINSTALL, true);
    if (util::IsVistaOrGreater()) SendMessageW(Control(IDC_BTNINSTALL), BCM_SETSHIELD, 0, FALSE);
  } else if (run.failures == 0) {
    SetText(IDC_LBLTITLE, Text("InstallationCompleted.Text"));
    updates_installed_ = true;
    updates_available_ = false;
    Show(IDC_LBLMESSAGE1, false);
    Show(IDC_BTNINSTALL, false);
  } else {
    // After a failure the list is built again from the clients' present to_install marks, with its
    // rows checked, and the button is ready for another attempt.
    updates_installed_ = false;
    updates_available_ = true;
    SetText(IDC_LBLMESSAGE1, Text("lblMessage1.Text"));
    SetText(IDC_LBLMESSAGE2, Text("lblMessage2.Text"));
    SendMessageW(tasks, LB_RESETCONTENT, 0, 0);
    Show(IDC_LBUPDATES, true);
    Show(IDC_LBLUPDATELIST, true);
    Show(IDC_BTNINSTALL, true);
    Enable(IDC_BTNINSTALL, true);
    FillUpdateList();
  }
  Show(IDC_LBTASKS, false);
  Show(IDC_PROGRESS, false);
  // Stopping the timer left interval_ untouched, so the wait starts over with the length last set.
  SetInterval(interval_);
}

void MainForm::TrayNotice(UINT notice) {
  switch (notice) {
    case WM_LBUTTONUP:
    case WM_MBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case NIN_BALLOONUSERCLICK:
      ShowAndActivate();
      break;
    case WM_RBUTTONUP:
    case WM_CONTEXTMENU: {
      POINT at{};
      GetCursorPos(&at);
      // The window must be in the foreground before the menu opens, or the menu would stay up when
      // the user clicks elsewhere. TPM_RETURNCMD hands back the chosen id directly; a dismissed
      // menu gives 0, which matches neither command.
      SetForegroundWindow(hwnd_);
      const UINT command = static_cast<UINT>(TrackPopupMenu(menu_, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, hwnd_, nullptr));
      if (command == IDM_SHOWUPDATES) menuShowUpdates_Click();
      if (command == IDM_EXIT) menuExit_Click();
      break;
    }
    default:
      break;
  }
}

// Messages that come before WM_NCCREATE, or after the destructor cleared the user data, find no
// form and get default handling. hwnd_ is filled in here because WndProc relies on it while
// CreateWindowExW is still running.
LRESULT CALLBACK MainForm::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* form = reinterpret_cast<MainForm*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!form) return DefWindowProcW(hwnd, message, wParam, lParam);
  if (!form->hwnd_) form->hwnd_ = hwnd;
  return form->WndProc(message, wParam, lParam);
}

// A case that returns 0 has dealt with the message; one that breaks falls through to
// DefWindowProcW. WM_QUERYENDSESSION depends on this, since the default answer lets the session
// end.
LRESULT MainForm::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_STOP_NOW:
    case WM_QUERYENDSESSION:
      app_.zyq_.debug(message == WM_STOP_NOW ? "Forced exit" : "Shutdown/logoff exit");
      Exit();
      break;
    case WM_DETECT_NOW:
      app_.zyq_.debug("Immediate update detection requested");
      if (!app_.loggedIn_) app_.DoLogin();
      // With nothing pending, a search runs at once between stopping and starting the watchdog,
      // and update_now_ makes the result show up after kAfterDetect instead of kHour. If something
      // is already pending, only the timer is shortened, so the next tick brings the reminder.
      if (app_.loggedIn_ && !updates_available_ && !updates_installed_ && !reboot_required_) {
        update_now_ = true;
        app_.zyq_.debug("StopWatchdog");
        app_.StopWatchdog();
        app_.SearchInstalledClients();
        app_.StartWatchdog();
        return 0;
      }
      if (updates_available_ || (updates_installed_ && reboot_required_)) SetInterval(kShowNow);
      break;
    case WM_GC_NOW:
      // The heap hands what is no longer used back to the system.
      malloc_trim(0);
      return 0;
    case WM_TPX_NOTIFY:
      if (wParam == 7 && lParam == 0) {
        app_.zyq_.debug("StopWatchdog");
        app_.StopWatchdog();
        app_.StartDownloads();
      } else if (wParam == 9) {
        FillUpdateList();
        // FillUpdateList checks the rows it adds, so this becomes true as soon as the list has one
        // row. Clearing the other two flags makes the button install again instead of restarting.
        updates_available_ = false;
        for (bool c : Checked()) updates_available_ = updates_available_ || c;
        updates_installed_ = reboot_required_ = false;
        SetInterval(update_now_ ? kAfterDetect : kHour);
        Enable(IDC_BTNINSTALL, updates_available_ && (app_.isAdmin_ || util::IsVistaOrGreater()));
        SetText(IDC_LBLTITLE, Text("lblTitle.Text"));
        SetText(IDC_BTNINSTALL, Text("btnInstall.Text"));
      }
      return 0;
    case WM_TIMER:
      if (wParam == kTimerId) {
        timer_Tick();
        return 0;
      }
      break;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_BTNINSTALL: btnInstall_Click(); return 0;
        case IDC_BTNCANCEL: btnCancel_Click(); return 0;
        default: break;
      }
      break;
    case WM_NOTIFY: {
      const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
      if (hdr && hdr->idFrom == IDC_LBUPDATES && hdr->code == LVN_ITEMCHANGED && !filling_) {
        const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
        // The check mark is kept in the state image bits. Unchecked is 0x1000 and checked 0x2000,
        // so a click gives 0x3000 after the XOR, while a mere selection change leaves these bits
        // at zero and is ignored.
        if ((change->uChanged & LVIF_STATE) && ((change->uNewState ^ change->uOldState) & LVIS_STATEIMAGEMASK))
          lbUpdates_ItemCheck();
      }
      break;
    }
    case WM_CLOSE:
      if (!really_closing_) {
        SetInterval(kAfterClose);
        ShowWindow(hwnd_, SW_HIDE);
        return 0;
      }
      break;
    default:
      if (message == kTrayMessage) {
        TrayNotice(static_cast<UINT>(lParam));
        return 0;
      }
      break;
  }
  return DefWindowProcW(hwnd_, message, wParam, lParam);
}

// Returns true only when the message loop should run. False covers errors as well as a command
// that was passed on to the running instance.
bool InitInstance(Application& app, int argc, const char* const* argv, std::unique_ptr<MainForm>& form) {
  app.isAdmin_ = util::IsAdmin();
  app.zyq_.info("%s - %s v%s (Build %s)", "tpxautoupdate", "TPX Automatic Update Client", "8.11.0", "18296");
  app.zyq_.info("Copyright Vantorel AG. All rights reserved.");
  app.ParseArgs(argc, argv);

  // One instance per system root and user: the first holds the named mutex for its lifetime.
  win32::ScopedHandle mine(CreateMutexW(nullptr, FALSE, u"TpxAutoUpdate.Instance"));
  // CreateMutexW succeeds even if the name exists, so the last error tells the two cases apart and
  // must be read before another call can change it.
  const bool another = mine && GetLastError() == ERROR_ALREADY_EXISTS;
  if (another) {
    mine.reset();
    if (!app.stop_ && !app.detect_now_ && !app.gc_now_) {
      app.zyq_.fatal("tpxautoupdate is already running");
      return false;
    }
    app.zyq_.debug("Find main window '%s'", "Client Updates");
    const HWND other = FindWindowW(nullptr, kMainTitle);
    if (other) {
      app.zyq_.debug("'%s' 0x%x", "Client Updates", static_cast<unsigned>(reinterpret_cast<UINT_PTR>(other)));
      // Stop wins over memory release, and that over detection: with stop_ and detect_now_ both
      // set, WM_STOP_NOW is posted. Posting does not wait for the other process.
      PostMessageW(other, app.stop_ ? WM_STOP_NOW : app.gc_now_ ? WM_GC_NOW : WM_DETECT_NOW, 0, 0);
    } else {
      app.zyq_.debug("Main window (%s) not found", "Client Updates");
    }
    return false;
  }
  if (app.stop_) {
    mine.reset();
    app.zyq_.fatal("Stop command");
    return false;
  }
  app.instance_ = std::move(mine);
  // Must precede the form's creation, because PostInitialize reads this flag and would enter the
  // restart state.
  if (app.boot_) config::ClearFlag("RebootRequired");

  if (!tpx::installed()) {
    app.zyq_.fatal("TPX is not installed");
    return false;
  }
  RegisterStatusExport();
  app.FillClientTable();
  form = std::make_unique<MainForm>(app);
  if (!form->Create()) return false;
  app.hwndMainForm_ = form->hwnd();
  // A failed login is no reason to quit: the form stays and timer_Tick tries again.
  if (app.DoLogin()) {
    if (!app.CheckIfEnabled()) return false;
    app.SearchInstalledClients();
    app.Audit(false);
    if (app.detect_now_ || config::GetFlag("Installing")) {
      app.zyq_.info("Posting WM_DETECT_NOW");
      // Posted, not sent, so it is handled once RunProgram's loop is running.
      PostMessageW(form->hwnd(), WM_DETECT_NOW, 0, 0);
    }
  }
  return true;
}

int RunProgram(int argc, char** argv) {
  tpx::start_logging();
  {
    // Trace lines also on standard error when the log settings ask for it.
    VoUnifiedLogCfg cfg;
    cfg.readCurrentSettings();
    CZyqClient::SetConsoleOutput(cfg.getLogConsole());
  }
  Application& app = theApp();
  std::unique_ptr<MainForm> form;
  if (InitInstance(app, argc, argv, form)) {
    MSG msg;
    // Stops on the quit message, which gives 0, and on an error, which gives -1.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  app.zyq_.debug("ExitInstance");
  SuCloseInterface();
  form.reset();
  tpx::cleanup();
  return 0;
}

}  // namespace tpxautoupdate
