#include "agentpanel/agent_panel_window.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "win32/button.h"
#include "win32/commctrl.h"
#include "win32/dialog.h"
#include "win32/input.h"
#include "win32/listview.h"
#include "win32/menu.h"
#include "win32/message.h"
#include "win32/msgbox.h"
#include "win32/progress.h"
#include "win32/sysmsg.h"
#include "win32/updown.h"
#include "win32/windowpos.h"
#include "win32/edit.h"
#include "win32/syscolor.h"
#include "win32/window.h"

#include "../res/agentpanel_res.h"

namespace agentpanel {

namespace {

constexpr char kPanelWindowClass[] = "VeldraQueueAgentPanel";

struct PanelRow {
  int label_id;
  const char* label;
  int text_id;
  bool edit;
};

// The General page: label and text per row, and the agent's state on top.
constexpr PanelRow kPanelRows[] = {
    {1301, "State:", kIdStateText, false},
    {1073, "Groups:", 1010, true},
    {1074, "Unassigned calls:", 1048, false},
    {1076, "Unassigned messages:", 1067, false},
    {1075, "Average waiting time:", 1049, false},
};

// The state buttons under the figures.
struct PanelButton {
  int id;
  const char* text;
};
constexpr PanelButton kPanelButtons[] = {
    {kIdReady, "&Ready"}, {kIdNotReady, "&Not Ready..."}, {kIdWrapUp, "&Wrap-up"}};
// The campaign page: the item list and its buttons.
constexpr int kIdCampaignList = 1098;
constexpr PanelButton kCampaignButtons[] = {{kIdDial, "&Dial"},
                                            {kIdReschedule, "Re&schedule"},
                                            {kIdFinished, "&Finished"},
                                            {kIdFailed, "&Error"}};


thread_local std::map<HWND, QueueAgentWindow*> tls_panel_windows;

constexpr UINT kPanelAboutCommand = 16;
constexpr unsigned long kPanelVersion[] = {1, 0, 0};
constexpr int kPanelReleaseBuild = 1;
constexpr char kPanelNotice[] = "Part of the Veldra unified messaging client.";

// Registers a window class of the panel once per process (by name).
bool PanelRegisterClass(const char* name, WNDPROC proc) {
  static std::mutex lock;
  static std::map<std::string, bool> registered;
  std::lock_guard guard(lock);
  auto it = registered.find(name);
  if (it != registered.end()) return it->second;
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<LONG_PTR>(COLOR_BTNFACE + 1));
  wc.lpszClassName = name;
  return registered[name] = RegisterClassExA(&wc) != 0;
}

}  // namespace

QueueAgentWindow::~QueueAgentWindow() {
  if (!window_) return;
  tls_panel_windows.erase(window_);
  DestroyWindow(window_);
}

LRESULT CALLBACK QueueAgentWindow::Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  auto it = tls_panel_windows.find(h);
  if (it != tls_panel_windows.end() && m == WM_SYSCOMMAND) {
    if (w == kPanelAboutCommand) {
      // A narrow about box: the product, its version and the notice.
      char text[256];
      std::snprintf(text, sizeof text,
                    "ACD Agent\nVersion %lu.%02lu.%lu (WIN-%s) Release Build %i\n%s",
                    kPanelVersion[0], kPanelVersion[1], kPanelVersion[2], "NT",
                    kPanelReleaseBuild, kPanelNotice);
      ::MessageBoxA(h, text, "About ACD Agent", MB_OK | MB_ICONINFORMATION);
      return 0;
    }
    if ((w & 0xFFF0) == SC_CLOSE) return 0;  // the panel is not closed from its system menu
  }
  if (it != tls_panel_windows.end() && m == WM_TIMER &&
      (w == static_cast<WPARAM>(kTimerSecond) || w == static_cast<WPARAM>(kTimerAnimation))) {
    it->second->panel_.OnTimer(static_cast<int>(w));  // each does nothing while not due
    return 0;
  }
  if (it != tls_panel_windows.end() &&
      ((m == WM_KEYDOWN && w == VK_ESCAPE) || (m == WM_COMMAND && LOWORD(w) == IDCANCEL))) {
    it->second->OnCancel();
    return 0;
  }
  if (it != tls_panel_windows.end() && m == WM_COMMAND && HIWORD(w) == BN_CLICKED) {
    it->second->OnCommand(LOWORD(w));
    return 0;
  }
  return DefWindowProcA(h, m, w, l);
}

void QueueAgentWindow::OnCancel() {
  if (!panel_.OnCancel()) return;
  tls_panel_windows.erase(window_);
  DestroyWindow(std::exchange(window_, nullptr));
}

INT_PTR CConfirmCloseDlg::DoModal() {
  return DialogBoxParamW(nullptr, MAKEINTRESOURCEW(IDD_AGENT_CONFIRM_CLOSE), owner_, &Proc,
                         reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CConfirmCloseDlg::Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_INITDIALOG) {
    auto* self = reinterpret_cast<CConfirmCloseDlg*>(l);
    SetWindowLongPtrW(h, DWLP_USER, l);
    CheckDlgButton(h, IDC_AGENT_NEVER_SHOW, self->m_bNeverShow ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
  }
  if (m != WM_COMMAND) return FALSE;
  const int id = LOWORD(w);
  if (id != IDYES && id != IDNO && id != IDCANCEL) return FALSE;
  auto* self = reinterpret_cast<CConfirmCloseDlg*>(GetWindowLongPtrW(h, DWLP_USER));
  if (self) self->m_bNeverShow = IsDlgButtonChecked(h, IDC_AGENT_NEVER_SHOW) == BST_CHECKED;
  EndDialog(h, id == IDYES ? IDYES : IDNO);
  return TRUE;
}

ConfirmCloseAnswer AgentPanelWindows::ConfirmClose() {
  CConfirmCloseDlg dlg(figures_ ? figures_->Handle() : nullptr);
  const INT_PTR result = dlg.DoModal();
  return {result == IDYES, result != -1 && dlg.m_bNeverShow};
}

void QueueAgentWindow::OnCommand(int id) {
  // The list's selection is the panel's selected item.
  const HWND list = GetDlgItem(window_, kIdCampaignList);
  const int row = static_cast<int>(
      SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  panel_.SelectCampaignItem(row >= 0 ? std::optional<std::size_t>(row) : std::nullopt);
  const std::vector<MenuEntry>* entries = id == kIdNotReady  ? &panel_.NotReadyMenu()
                                          : id == kIdFinished ? &panel_.FinishedMenu()
                                          : id == kIdFailed   ? &panel_.FailedMenu()
                                                              : nullptr;
  if (!entries) {
    panel_.OnCommand(id);
    Sync();
    return;
  }
  // A menu button drops its menu under itself; only a chosen entry acts.
  HMENU menu = CreatePopupMenu();
  for (const MenuEntry& e : *entries) {
    if (e.id == 0)
      AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    else
      AppendMenuA(menu,
                  MF_STRING | (panel_.MenuChecked(e.id) ? MF_CHECKED : MF_UNCHECKED) |
                      (panel_.CommandEnabled(e.id) || id == kIdNotReady ? MF_ENABLED : MF_GRAYED),
                  static_cast<UINT_PTR>(e.id), e.text.c_str());
  }
  RECT r{};
  GetWindowRect(GetDlgItem(window_, id), &r);
  const UINT chosen = static_cast<UINT>(
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN, r.left, r.bottom, 0,
                     window_, nullptr));
  DestroyMenu(menu);
  if (chosen) panel_.OnCommand(static_cast<int>(chosen));
  Sync();
}

bool QueueAgentWindow::Create(int x, int y) {
  if (window_ || !PanelRegisterClass(kPanelWindowClass, &QueueAgentWindow::Proc)) return false;
  window_ = CreateWindowExA(0, kPanelWindowClass, panel_.Title().c_str(),
                            WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | WS_CLIPCHILDREN, x, y, 400,
                            400, nullptr,
                            nullptr, nullptr, nullptr);
  if (!window_) return false;
  tls_panel_windows[window_] = this;
  HMENU system = GetSystemMenu(window_, FALSE);
  AppendMenuA(system, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(system, MF_STRING, kPanelAboutCommand, "&About ACD Agent...");
  EnableMenuItem(system, static_cast<UINT>(SC_CLOSE), MF_BYCOMMAND | MF_GRAYED);
  SetTimer(window_, kTimerSecond, 1000, nullptr);
  SetTimer(window_, kTimerAnimation, 200, nullptr);
  int top = 10;
  for (const PanelRow& row : kPanelRows) {
    CreateWindowExA(0, "STATIC", row.label, WS_CHILD | WS_VISIBLE, 10, top, 180, 20, window_,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(row.label_id)), nullptr,
                    nullptr);
    CreateWindowExA(row.edit ? WS_EX_CLIENTEDGE : 0, row.edit ? "EDIT" : "STATIC", "",
                    WS_CHILD | WS_VISIBLE | (row.edit ? ES_READONLY | ES_AUTOHSCROLL : 0), 200,
                    top, 180, 20, window_,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(row.text_id)), nullptr,
                    nullptr);
    top += 28;
  }
  int left = 10;
  for (const PanelButton& b : kPanelButtons) {
    CreateWindowExA(0, "BUTTON", b.text, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, left, top, 120,
                    26, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(b.id)), nullptr,
                    nullptr);
    left += 128;
  }
  InitCommonControls();
  const HWND list = CreateWindowExW(
      WS_EX_CLIENTEDGE, WC_LISTVIEWW, u"",
      WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 10, top + 34, 372,
      100, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdCampaignList)), nullptr,
      nullptr);
  const char16_t* columns[] = {u"Attempts", u"Item", u"Scheduled", u"Comment"};
  for (int i = 0; i < 4; ++i) {
    LVCOLUMNW c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    c.fmt = i == 0 ? LVCFMT_RIGHT : 0;
    c.cx = i == 0 ? 60 : 100;
    c.pszText = const_cast<LPWSTR>(columns[i]);
    SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&c));
  }
  left = 10;
  for (const PanelButton& b : kCampaignButtons) {
    CreateWindowExA(0, "BUTTON", b.text, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, left, top + 142,
                    90, 26, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(b.id)),
                    nullptr, nullptr);
    left += 94;
  }
  Sync();
  return true;
}

void QueueAgentWindow::Sync() {
  if (!window_) return;
  const AgentPanelTexts& t = panel_.Texts();
  std::string state = AgentStateName(panel_.State());
  const std::pair<int, std::string> texts[] = {
      {kIdStateText, state}, {1010, t.groups}, {1048, t.unassigned_calls},
      {1067, t.unassigned_messages}, {1049, t.average_wait}};
  for (const auto& [id, text] : texts) SetWindowTextA(GetDlgItem(window_, id), text.c_str());
  for (const PanelButton& b : kPanelButtons)
    EnableWindow(GetDlgItem(window_, b.id), panel_.CommandEnabled(b.id));
  // The item list follows the panel's items; the selected row stays when it still exists.
  const HWND list = GetDlgItem(window_, kIdCampaignList);
  const int selected = static_cast<int>(
      SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  const std::vector<CampaignItem>& items = panel_.Items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::u16string cells[] = {AgentWide(std::to_string(items[i].attempts)),
                                    AgentWide(items[i].display), AgentWide(items[i].schedule),
                                    AgentWide(items[i].comment)};
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(i);
    item.pszText = const_cast<LPWSTR>(cells[0].c_str());
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    for (int c = 1; c < 4; ++c) {
      item.iSubItem = c;
      item.pszText = const_cast<LPWSTR>(cells[c].c_str());
      SendMessageW(list, LVM_SETITEMTEXTW, i, reinterpret_cast<LPARAM>(&item));
    }
  }
  if (selected >= 0 && static_cast<std::size_t>(selected) < items.size()) {
    LVITEMW state{};
    state.stateMask = state.state = LVIS_SELECTED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(selected),
                 reinterpret_cast<LPARAM>(&state));
  }
  panel_.SelectCampaignItem(selected >= 0 && static_cast<std::size_t>(selected) < items.size()
                                ? std::optional<std::size_t>(selected)
                                : std::nullopt);
  for (const PanelButton& b : kCampaignButtons) {
    // Finished and Error act through their menus: enabled as their entries are.
    const int rule = b.id == kIdFinished || b.id == kIdFailed ? kIdReschedule : b.id;
    EnableWindow(GetDlgItem(window_, b.id), panel_.CommandEnabled(rule));
  }
  SetWindowTextA(window_, panel_.Title().c_str());
}

// ---------------------------------------------------------------------------------------------
// The panel's view.

namespace {

constexpr char kPanelPopupClass[] = "VeldraQueueAgentPopup";
constexpr int kWrapUpNotice = 1001, kWrapUpRemaining = 1002, kWrapUpBar = 1003;
constexpr int kMessageText = 1004;
constexpr int kRescheduleText = 1005, kRescheduleDate = 1119, kRescheduleSpin = 1120;
constexpr int kCustomizeAdd = 1253, kCustomizeEdit = 1254, kCustomizeDelete = 1255,
              kCustomizeList = 1256;
constexpr UINT_PTR kWrapUpTimer = 4711;

thread_local std::map<HWND, AgentPanelWindows*> tls_panel_popups;

HWND PanelChild(const char* cls, const char* text, DWORD style, int x, int y, int w, int h,
                HWND parent, int id) {
  return CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
}

}  // namespace

AgentPanelWindows::~AgentPanelWindows() {
  reschedule_date_.reset();
  for (HWND h : {message_, wrap_up_, reschedule_, customize_}) {
    if (!h) continue;
    tls_panel_popups.erase(h);
    DestroyWindow(h);
  }
}

bool AgentPanelWindows::MessageBox(int id, const std::string& text, AgentMessageIcon icon) {
  const UINT type = icon == AgentMessageIcon::kQuestion ? MB_YESNO | MB_ICONQUESTION
                    : icon == AgentMessageIcon::kError  ? MB_OK | MB_ICONERROR
                                                        : MB_OK | MB_ICONWARNING;
  const HWND owner = figures_ ? figures_->Handle() : nullptr;
  return ::MessageBoxA(owner, text.c_str(), "ACD Agent", type) == IDYES;
}

void AgentPanelWindows::ShowMessageWindow(int id, const std::string& text, bool exclamation) {
  if (!message_ && PanelRegisterClass(kPanelPopupClass, &AgentPanelWindows::Proc)) {
    message_ = CreateWindowExA(WS_EX_TOPMOST | WS_EX_DLGMODALFRAME, kPanelPopupClass, "ACD Agent",
                               WS_POPUP | WS_CAPTION | WS_SYSMENU, 120, 120, 420, 130, nullptr,
                               nullptr, nullptr, nullptr);
    if (!message_) return;
    tls_panel_popups[message_] = this;
    PanelChild("STATIC", "", 0, 16, 16, 380, 70, message_, kMessageText);
  }
  if (!message_) return;
  SetWindowTextA(GetDlgItem(message_, kMessageText), text.c_str());
  SetWindowPos(message_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  MessageBeep(MB_ICONEXCLAMATION);
}

void AgentPanelWindows::WrapUpOpened(const CPostProcessingDlg& d) {
  // The window takes the focus only from the panel, never from another program's window.
  const HWND panel_window = figures_ ? figures_->Handle() : nullptr;
  const HWND focus = GetFocus();
  const bool panel_had_focus =
      panel_window && focus && (focus == panel_window || IsChild(panel_window, focus));
  if (!wrap_up_ && PanelRegisterClass(kPanelPopupClass, &AgentPanelWindows::Proc)) {
    const bool transparent = panel_ && panel_->Settings().transparent_auto_wrap_up;
    wrap_up_ = CreateWindowExA(WS_EX_TOPMOST | (transparent ? WS_EX_LAYERED : 0),
                               kPanelPopupClass, "Automatic Wrap-Up",
                               WS_POPUP | WS_CAPTION | WS_VISIBLE, 100, 100, 420, 150, nullptr,
                               nullptr, nullptr, nullptr);
    if (!wrap_up_) return;
    tls_panel_popups[wrap_up_] = this;
    if (transparent) SetLayeredWindowAttributes(wrap_up_, 0, 192, LWA_ALPHA);
    InitCommonControls();  // the progress bar's class
    PanelChild("STATIC", "", 0, 12, 10, 390, 36, wrap_up_, kWrapUpNotice);
    PanelChild("STATIC", "", 0, 12, 50, 390, 18, wrap_up_, kWrapUpRemaining);
    CreateWindowExW(0, PROGRESS_CLASS, u"", WS_CHILD | WS_VISIBLE, 12, 72, 390, 16, wrap_up_,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kWrapUpBar)), nullptr, nullptr);
    PanelChild("BUTTON", "Finished", BS_DEFPUSHBUTTON, 160, 96, 100, 24, wrap_up_, IDOK);
  }
  if (!wrap_up_) return;
  // Opening again restarts the countdown with the new time and caller.
  SendMessageA(GetDlgItem(wrap_up_, kWrapUpBar), PBM_SETRANGE32, 0, d.TotalTenths());
  SetWindowTextA(GetDlgItem(wrap_up_, kWrapUpNotice), d.Notice().c_str());
  ShowCountdown();
  SetTimer(wrap_up_, kWrapUpTimer, 20, nullptr);
  if (panel_had_focus) {
    SetActiveWindow(wrap_up_);
    SetFocus(GetDlgItem(wrap_up_, IDOK));
  }
}

void AgentPanelWindows::ShowCountdown() {
  const CPostProcessingDlg* d = panel_ ? panel_->WrapUp() : nullptr;
  if (!wrap_up_ || !d) return;
  SetWindowTextA(GetDlgItem(wrap_up_, kWrapUpRemaining), d->Remaining().c_str());
  SendMessageA(GetDlgItem(wrap_up_, kWrapUpBar), PBM_SETPOS, static_cast<WPARAM>(d->ElapsedTenths()),
               0);
}

void AgentPanelWindows::WrapUpClosed() {
  if (!wrap_up_) return;
  const HWND h = wrap_up_;
  wrap_up_ = nullptr;
  KillTimer(h, kWrapUpTimer);
  tls_panel_popups.erase(h);
  DestroyWindow(h);
}

void AgentPanelWindows::OpenReschedule() {
  if (reschedule_ || !PanelRegisterClass(kPanelPopupClass, &AgentPanelWindows::Proc)) return;
  reschedule_ = CreateWindowExA(WS_EX_DLGMODALFRAME, kPanelPopupClass, "Reschedule Campaign Item",
                                WS_POPUP | WS_CAPTION | WS_VISIBLE, 140, 140, 360, 160, nullptr,
                                nullptr, nullptr, nullptr);
  if (!reschedule_) return;
  tls_panel_popups[reschedule_] = this;
  InitCommonControls();
  PanelChild("STATIC",
             "Please enter the date and time when this campaign item should be processed again.",
             0, 12, 8, 330, 36, reschedule_, kRescheduleText);
  HWND edit = PanelChild("EDIT", "", WS_BORDER, 12, 50, 200, 22, reschedule_, kRescheduleDate);
  CreateUpDownControl(WS_CHILD | WS_VISIBLE, 214, 50, 16, 22, reschedule_, kRescheduleSpin,
                      nullptr, nullptr, 0, 100, 50);  // the default range: up steps down
  PanelChild("BUTTON", "OK", BS_DEFPUSHBUTTON, 150, 90, 90, 24, reschedule_, IDOK);
  PanelChild("BUTTON", "Cancel", 0, 250, 90, 90, 24, reschedule_, IDCANCEL);
  reschedule_date_ = std::make_unique<CDateTimeEdit>();
  reschedule_date_->Attach(edit);
  SetFocus(edit);
}

void AgentPanelWindows::CloseReschedule(bool ok) {
  if (!reschedule_) return;
  if (ok && panel_) {
    const COleDateTime v = reschedule_date_->GetValue();
    SmiDate local{};  // no date: the panel refuses it with its message
    if (v.GetStatus() == COleDateTime::valid) {
      local = SmiDate{static_cast<std::int8_t>(v.GetYear() / 100),
                      static_cast<std::int8_t>(v.GetYear() % 100),
                      static_cast<std::int8_t>(v.GetMonth()), static_cast<std::int8_t>(v.GetDay()),
                      static_cast<std::int8_t>(v.GetHour()), static_cast<std::int8_t>(v.GetMinute()),
                      static_cast<std::int8_t>(v.GetSecond()), kSmiDateLocal};
    }
    panel_->Reschedule(local);
  }
  reschedule_date_.reset();
  const HWND h = reschedule_;
  reschedule_ = nullptr;
  tls_panel_popups.erase(h);
  DestroyWindow(h);
}

void AgentPanelWindows::OpenCustomize(bool finished) {
  if (customize_ || !panel_ || !PanelRegisterClass(kPanelPopupClass, &AgentPanelWindows::Proc))
    return;
  customize_finished_ = finished;
  customize_ = CreateWindowExA(WS_EX_DLGMODALFRAME, kPanelPopupClass,
                               finished ? "Customize user-defined 'Finished' states"
                                        : "Customize user-defined 'Failed' states",
                               WS_POPUP | WS_CAPTION | WS_VISIBLE, 160, 100, 380, 260, nullptr,
                               nullptr, nullptr, nullptr);
  if (!customize_) return;
  tls_panel_popups[customize_] = this;
  InitCommonControls();
  const HWND list = CreateWindowExW(
      WS_EX_CLIENTEDGE, WC_LISTVIEWW, u"",
      WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_EDITLABELS | LVS_SHOWSELALWAYS, 10, 10, 250, 200,
      customize_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kCustomizeList)), nullptr, nullptr);
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH;
  column.cx = 240;
  ListView_InsertColumn(list, 0, &column);
  const std::vector<std::string>& texts =
      finished ? panel_->Settings().campaign_ready : panel_->Settings().campaign_failed;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::u16string text = AgentWide(texts[i]);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(i);
    item.pszText = const_cast<LPWSTR>(text.c_str());
    ListView_InsertItem(list, &item);
  }
  const PanelButton buttons[] = {{kCustomizeAdd, "&Add"}, {kCustomizeEdit, "&Edit"},
                                 {kCustomizeDelete, "&Delete"}, {IDOK, "OK"},
                                 {IDCANCEL, "Cancel"}};
  int top = 10;
  for (const PanelButton& b : buttons) {
    PanelChild("BUTTON", b.text, b.id == IDOK ? BS_DEFPUSHBUTTON : 0, 270, top, 90, 24,
               customize_, b.id);
    top += b.id == kCustomizeDelete ? 90 : 30;
  }
}

void AgentPanelWindows::EditCustomizeRow(int row) {
  const HWND list = GetDlgItem(customize_, kCustomizeList);
  if (row < 0 || row >= static_cast<int>(kCampaignTextsMax)) return;  // beyond the 32nd: no edit
  SetFocus(list);
  if (HWND edit = ListView_EditLabel(list, row))
    SendMessageW(edit, EM_LIMITTEXT, kCampaignTextMax, 0);
}

LRESULT AgentPanelWindows::OnCustomizeNotify(const NMHDR& n) {
  if (n.code != LVN_ENDLABELEDITW) return 0;
  const auto& info = reinterpret_cast<const NMLVDISPINFOW&>(n);
  const HWND list = GetDlgItem(customize_, kCustomizeList);
  char16_t current[kCampaignTextMax + 2] = {};
  ListView_GetItemText(list, info.item.iItem, 0, current, kCampaignTextMax + 2);
  // Ending with an empty text, or cancelling the edit of an empty entry, removes the entry.
  const bool empty = info.item.pszText ? info.item.pszText[0] == 0 : current[0] == 0;
  if (empty) {
    ListView_DeleteItem(list, info.item.iItem);
    return FALSE;
  }
  return info.item.pszText ? TRUE : FALSE;
}

void AgentPanelWindows::CloseCustomize(bool ok) {
  if (!customize_) return;
  const HWND h = customize_;
  if (ok && panel_) {
    const HWND list = GetDlgItem(h, kCustomizeList);
    std::vector<std::string> texts;
    const int rows = ListView_GetItemCount(list);
    for (int i = 0; i < rows && texts.size() < kCampaignTextsMax; ++i) {
      char16_t text[kCampaignTextMax + 2] = {};
      ListView_GetItemText(list, i, 0, text, kCampaignTextMax + 2);
      std::string narrow;
      for (const char16_t* c = text; *c; ++c) narrow += *c < 0x100 ? static_cast<char>(*c) : '?';
      texts.push_back(narrow);
    }
    panel_->SetUserCampaignTexts(customize_finished_, std::move(texts));
  }
  CFaderWnd::Create(h, 200, 255, 20);  // frees itself when faded
  customize_ = nullptr;
  tls_panel_popups.erase(h);
  DestroyWindow(h);
}

void AgentPanelWindows::Refresh() {
  if (figures_) figures_->Sync();
}

LRESULT CALLBACK AgentPanelWindows::Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  auto it = tls_panel_popups.find(h);
  AgentPanelWindows* self = it == tls_panel_popups.end() ? nullptr : it->second;
  if (self && self->panel_ && h == self->wrap_up_) {
    if (m == WM_TIMER && w == kWrapUpTimer) {
      self->panel_->OnTimer(kWrapUpTimer);  // may close the window
      self->ShowCountdown();
      return 0;
    }
    if (m == WM_COMMAND && LOWORD(w) == IDOK) {
      self->panel_->OnWrapUpFinished();
      return 0;
    }
  }
  if (self && h == self->reschedule_) {
    // Each step of the up-down is a key press in the edit; its own position stays.
    if (m == WM_NOTIFY && reinterpret_cast<const NMHDR*>(l)->code == UDN_DELTAPOS) {
      const auto* n = reinterpret_cast<const NMUPDOWN*>(l);
      PostMessageW(GetDlgItem(h, kRescheduleDate), WM_KEYDOWN, n->iDelta < 0 ? VK_UP : VK_DOWN, 0);
      return 1;
    }
    if (m == WM_COMMAND && (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL)) {
      self->CloseReschedule(LOWORD(w) == IDOK);
      return 0;
    }
  }
  if (self && h == self->customize_) {
    if (m == WM_NOTIFY) return self->OnCustomizeNotify(*reinterpret_cast<const NMHDR*>(l));
    if (m == WM_COMMAND && HIWORD(w) == BN_CLICKED) {
      const HWND list = GetDlgItem(h, kCustomizeList);
      switch (LOWORD(w)) {
        case IDOK:
        case IDCANCEL: self->CloseCustomize(LOWORD(w) == IDOK); return 0;
        case kCustomizeAdd: {
          LVITEMW item{};
          item.mask = LVIF_TEXT;
          item.iItem = ListView_GetItemCount(list);
          item.pszText = const_cast<LPWSTR>(u"");
          self->EditCustomizeRow(ListView_InsertItem(list, &item));
          return 0;
        }
        case kCustomizeEdit:
          if (ListView_GetSelectedCount(list) == 1)
            self->EditCustomizeRow(ListView_GetNextItem(list, -1, LVNI_SELECTED));
          return 0;
        case kCustomizeDelete:
          for (int i = ListView_GetItemCount(list) - 1; i >= 0; --i)
            if (ListView_GetItemState(list, i, LVIS_SELECTED)) ListView_DeleteItem(list, i);
          return 0;
        default: break;
      }
    }
  }
  if (self && h == self->message_ && m == WM_CLOSE) {
    tls_panel_popups.erase(h);
    self->message_ = nullptr;
    DestroyWindow(h);
    return 0;
  }
  return DefWindowProcA(h, m, w, l);
}

}  // namespace agentpanel
