// The agent panel's behaviour (`CQueueAgentDlg`): the agent's ACD state and the commands that
// change it, server availability, monitoring, the queue figures and indicators of the agent's
// groups, the offered call, the panel's timers, the automatic wrap-up countdown, the campaign
// items with their Finished and Error menus, dialling and rescheduling.
//
// The panel keeps what it shows (texts, indicators, page, menus, items) as state; the windows
// that render it, the message boxes and the message window are reached through `AgentPanelView`.
// State changes come only from the server's reports: a command sends a request and the state
// follows the next report. Runs on the panel's thread only; timers are driven by the caller
// (ids 100, 101 and the wrap-up window's 4711) on whatever clock it runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agentpanel/acd_requests.h"
#include "agentpanel/tpx_connection.h"
#include "agentpanel/tpx_events.h"
#include "foundation/smi_date.h"

namespace agentpanel {

// Control and command identifiers of the panel.
enum AgentPanelId : int {
  kIdLogin = 1006,
  kIdLogout = 1008,
  kIdConfigure = 1015,
  kIdReady = 1033,
  kIdNotReady = 1034,
  kIdWrapUp = 1035,
  kIdBreak = 1036,
  kIdFirstUserState = 1037,
  kIdMessages = 1099,
  kIdCampaigns = 1100,
  kIdDial = 1101,
  kIdFinished = 1102,
  kIdFailed = 1103,
  kIdReschedule = 1104,
  kIdClassList = 1121,
  kIdClassSend = 1122,
  kIdFaxIndicator = 1059,
  kIdVoiceIndicator = 1060,
  kIdMailIndicator = 1061,
  kIdCampaignIndicator = 1063,
  kIdAcdIndicator = 1062,
  kIdDirectionIcon = 1058,
  kIdSyncPane = 104,
  kIdFinishedServerFirst = 1123,
  kIdFinishedUserFirst = 1155,
  kIdFinishedCustomize = 1187,
  kIdFailedServerFirst = 1188,
  kIdFailedUserFirst = 1220,
  kIdFailedCustomize = 1252,
};

inline constexpr int kTimerAnimation = 100;
inline constexpr int kTimerSecond = 101;
inline constexpr int kResyncSeconds = 600;
inline constexpr std::size_t kCampaignTextsMax = 32;
inline constexpr std::size_t kCampaignTextMax = 64;

// The panel's settings (the store's record: `LoadAgentPanelSettings`, `SaveAgentPanelSettings`).
struct AgentPanelSettings {
  bool auto_login = false;
  bool auto_page_flip = true;
  bool auto_show_icon = false;
  bool show_auto_wrap_up = true;
  bool transparent_auto_wrap_up = false;
  bool auto_logout = false;
  bool confirm_close = true;
  int watchdog_timeout_minutes = 10;
  std::vector<std::string> campaign_ready;   // user-defined finished texts
  std::vector<std::string> campaign_failed;  // user-defined failed texts
  // The language of the server's numbered texts; empty: the running language's (text 200).
  std::string language;
  bool always_on_top = false;
  bool fixed_profile = false;  // the login asks for the profile
  std::string profile;
  std::optional<std::pair<int, int>> position;  // left and top of the panel's window
  std::vector<int> column_widths;               // of the campaign list, in pixels
};

// The panel's settings record under HKEY_CURRENT_USER "software\Vantorel AG\QueueAgent\Settings".
// A missing value, or one of another type, keeps the store's default (AlwaysOnTop, AutoLogout,
// AutoPageFlip, AutoShowIcon, ConfirmClose, ShowAutoWrapUp and FixedProfile on, WatchdogTimeout
// 10). The finished and failed texts are one text joined by line feeds (REG_MULTI_SZ); read back,
// empty texts are skipped and at most 32 kept.
AgentPanelSettings LoadAgentPanelSettings();
// False when the key cannot be created or a value not written.
bool SaveAgentPanelSettings(const AgentPanelSettings& s);
// Writes one number of the record at once (the sheet's TransparentAutoWrapUp); false on failure.
bool WriteAgentPanelNumber(const char* name, std::uint32_t value);

// Start with Windows: the value "QueueAgent" under HKEY_CURRENT_USER
// "Software\Microsoft\Windows\CurrentVersion\Run", holding the module's full path.
bool AgentStartsWithWindows();
// Sets the value to `module_path`, or deletes it; false on failure.
bool SetAgentStartsWithWindows(bool on, const std::string& module_path);

// The values of the settings sheet's pages (Configure). The ACD page exists only when the client
// library is started; its directory fields are "X" for yes.
struct AgentGeneralPage {
  bool always_on_top = false, start_with_windows = false, auto_login = false,
       auto_logout = false, auto_page_flip = false, confirm_close = false,
       show_auto_wrap_up = false, transparent_auto_wrap_up = false, auto_show_icon = false;
};
struct AgentAcdPage {
  std::string phone;     // the display form of the agent's number
  std::string cti_text;  // text 1008 with the user's PHONE, empty without one
  int wrap_up_seconds = 0;
  bool display = false, auto_answer = false, power_dial = false, url_support = false,
       url_std_web = false;
  bool prompt_profile = false;  // else "Always log in with this profile"
  std::string profile;
  std::vector<std::string> profiles;  // the stored login profiles to choose from
  bool privileged = false;  // SYS_ADVUSER or SYS_SUPERVISOR: the ACD values can be changed
  bool roaming = false;     // the phone number can be changed
};
struct AgentConfiguration {
  AgentGeneralPage general;
  std::optional<AgentAcdPage> acd;
};

enum class IndicatorImage { kNotLoggedIn, kNone, kWaiting, kAlarm, kDisabled };

struct MenuEntry {
  int id = 0;  // 0: separator
  std::string text;
  bool checked = false;
  bool operator==(const MenuEntry&) const = default;
};

struct CampaignItem {
  int attempts = 0;
  bool power = false;
  std::string campaign;
  std::string item;  // the number to call
  std::string schedule;
  std::string comment;
  std::string display;
  std::uint32_t context = 0;  // the requests' context: a serial number, never an address
};

struct ActiveCall {
  bool exists = false;
  std::int32_t id = 0;
  int direction = 0;  // 0 none, 1 incoming, 2 outgoing
  std::string calling;
  std::string called;
  bool class_allowed = false;
  bool shown = false;
};

// The texts the panel shows (controls by their identifiers).
struct AgentPanelTexts {
  std::string groups;                  // 1010
  std::string unassigned_calls = "0";  // 1048
  std::string unassigned_messages = "0";  // 1067
  std::string average_wait;            // 1049
  std::string caller_label = "Caller:";  // 1077
  std::string caller;                  // 1065
  std::string group;                   // 1055
  std::string waiting_time;            // 1056
  std::string priority;                // 1057
  std::string client;                  // 1105
  int priority_bar = 0;                // 1066, 0..100
  bool priority_bar_visible = false;
};

// The automatic wrap-up window's countdown: the time in tenths of seconds from the start tick.
class CPostProcessingDlg {
 public:
  void Open(int seconds, const std::string& caller, std::uint32_t now_ms);
  // Timer 4711; false when the time is up (the window closes itself).
  bool Tick(std::uint32_t now_ms);
  int TotalTenths() const { return total_tenths_; }
  int ElapsedTenths() const { return elapsed_tenths_; }
  const std::string& Notice() const { return notice_; }        // text 110
  const std::string& Remaining() const { return remaining_; }  // text 109

 private:
  int total_tenths_ = 0;
  int elapsed_tenths_ = 0;
  std::uint32_t start_ = 0;
  std::string notice_;
  std::string remaining_;
};

// What the panel's windows do for it.
// The agent's answer to the question before the panel closes.
struct ConfirmCloseAnswer {
  bool yes = false;    // Yes: the panel closes
  bool never = false;  // "Never show this dialog again." was checked
};

class AgentPanelView {
 public:
  virtual ~AgentPanelView() = default;
  // A numbered message box; for a question, true on Yes.
  virtual bool MessageBox(int id, const std::string& text, AgentMessageIcon icon) { return false; }
  // The modeless top-most message window; a second message replaces the first.
  virtual void ShowMessageWindow(int id, const std::string& text, bool exclamation) {}
  virtual void SelectPage(int page) {}
  virtual bool Minimised() { return false; }
  virtual void RestoreAndFocus() {}
  // The wrap-up window opened (or restarted) and closed.
  virtual void WrapUpOpened(const CPostProcessingDlg&) {}
  virtual void WrapUpClosed() {}
  // Texts, indicators, buttons or menus changed.
  virtual void Refresh() {}
  // The reschedule dialog for the selected item; its OK calls `CQueueAgentDlg::Reschedule`.
  virtual void OpenReschedule() {}
  // The customise dialog of the user's finished (true) or failed texts; its OK calls
  // `CQueueAgentDlg::SetUserCampaignTexts`.
  virtual void OpenCustomize(bool finished) {}
  // The settings sheet (Configure); its OK applies through `CQueueAgentDlg::ApplyConfiguration`.
  virtual void OpenConfiguration() {}
  // The question before the panel closes; without an answer the panel stays.
  virtual ConfirmCloseAnswer ConfirmClose() { return {}; }
  // A web page the ACD sends (URLSTATUS) in the panel's one browser window, made for the first
  // page and reused after; false when the page cannot be shown.
  virtual bool NavigateBrowser(const std::string& url) { return false; }
};

class CQueueAgentDlg : public AgentPanelEvents {
 public:
  class CPriorityDesignator {
   public:
    int threshold = 0;
    std::string name;
  };

  CQueueAgentDlg(CTpx& tpx, AgentPanelView& view, AgentPanelSettings settings,
                 std::function<std::uint32_t()> tick = {});
  ~CQueueAgentDlg() override;

  // The registered message of the client library.
  void OnTpxApi(std::uint32_t code, std::uint32_t value) { dispatch_.OnTpxApi(code, value); }
  void OnTimer(int id);
  // A command of the panel (buttons, Not Ready, Finished and Error menu entries).
  void OnCommand(int id);
  bool CommandEnabled(int id) const;
  bool MenuChecked(int id) const;
  std::string TooltipText(int id) const;

  void SendState(int state);
  void LoadAcdTexts();
  void StartMonitoring() override;
  void SendMonitorRequest();
  void StopMonitoring();
  void ResetConnection() override;
  void SendCampaignState(CampaignOutcome outcome, std::optional<std::string> status);
  // Reads the store's record into the panel (watchdog limit, profile and prompt flag of the
  // connection while not logged in); the panel then writes its record back when it goes.
  void LoadSettings();
  // The settings sheet: its pages' values from the panel, its store and the user's directory
  // record (the client library is started first when it is not; without it, no ACD page).
  AgentConfiguration ReadConfiguration();
  // OK of the sheet. A wrap-up time outside 0 to 300 seconds (text 1023) or an empty phone
  // number (text 1003, or 1020 for a user who may not assign numbers) is refused with its
  // message and nothing changes (false). Otherwise the flags are taken, TransparentAutoWrapUp
  // is stored, Start with Windows set to `module_path` or removed; with the ACD page the prompt
  // flag is taken, a privileged user's wrap-up time and directory fields are written and URL
  // registration follows the box; the phone number (normalised) is sent for a privileged or
  // roaming user; a changed profile resets the connection and logs in with it, else the
  // database is synchronised again.
  bool ApplyConfiguration(const AgentConfiguration& c, const std::string& module_path);
  // Writes the panel's record (WatchdogTimeout from the watchdog limit).
  bool SaveSettings() const;
  // The window's place and the campaign list's column widths, for the record.
  void SetWindowLayout(std::optional<std::pair<int, int>> position, std::vector<int> widths);
  // Registers for web pages (FORURL) when URL support is on, or unregisters a registration.
  // `support` below 0: read from the user's field ACD_URLSUPPORT ("X" is on).
  void RegisterUrl(bool reg, int support);
  bool UrlRegistered() const { return url_registered_; }
  // The reschedule dialog's OK: the local date and time in the user's zone. False (nothing sent,
  // an error shown) when the time cannot be converted.
  bool Reschedule(const SmiDate& local);
  // The agent's time zone by user name; UTC_GetUserTimeZone unless replaced.
  void SetUserZoneLookup(std::function<std::int32_t(const std::string&)> lookup) {
    user_zone_ = std::move(lookup);
  }
  // The customise dialog's OK for the finished (true) or failed (false) texts.
  void SetUserCampaignTexts(bool finished, std::vector<std::string> texts);
  // Windows asks before the session ends: refused when the default handling refuses; otherwise,
  // with AutoLogout, the agent logs out of the ACD, monitoring stops and the answer is yes.
  bool OnQueryEndSession(bool default_allows);
  // Cancel (Escape): true when the panel may close. With ConfirmClose on the agent is asked;
  // the "never" box switches ConfirmClose off whatever the answer, and only Yes closes.
  bool OnCancel();
  // The wrap-up window's Finished button.
  void OnWrapUpFinished();
  // The class list's selection (0: "Not classified").
  void SelectCallClass(int index);
  void SelectCampaignItem(std::optional<std::size_t> index) { selected_item_ = index; }
  void SetPage(int page) { page_ = page; }

  // AgentPanelEvents
  void OnAnyEvent() override;
  bool ShowMessage(int id, const std::string& text, AgentMessageIcon icon) override;
  void OnOwnDatabaseSynced(const AgentOwnSettings& s) override;
  void ReloadServiceTexts() override { LoadAcdTexts(); }
  bool AcdServerDown() override { return server_down_; }
  void OnMonitorReport(const CTransactionParser& p, const CVarData& v) override;
  void OnMonitorReply(const CTransactionParser& p) override;
  void OnCampaignItem(const CTransactionParser& p) override;
  void OnCampaignItemGone(const CTransactionParser& p) override;
  void OnUrl(const CTransactionParser& p) override;
  void OnCampaignStateReply(std::uint32_t context, bool done) override;
  void OnPhoneCallReply(std::uint32_t context, bool ok) override;

  int State() const { return state_; }
  bool AcdAvailable() const { return acd_available_; }
  bool AcdUp() const { return acd_available_ && !server_down_; }
  bool MessagesOn() const { return messages_on_; }
  bool CampaignsOn() const { return campaigns_on_; }
  bool PowerDial() const { return power_dial_; }
  const std::string& Phone() const { return phone_; }
  int Page() const { return page_; }
  const AgentPanelTexts& Texts() const { return texts_; }
  const ActiveCall& Call() const { return call_; }
  const std::vector<CampaignItem>& Items() const { return items_; }
  IndicatorImage Indicator(int id) const;
  const std::vector<MenuEntry>& NotReadyMenu() const { return not_ready_menu_; }
  const std::vector<MenuEntry>& FinishedMenu() const { return finished_menu_; }
  const std::vector<MenuEntry>& FailedMenu() const { return failed_menu_; }
  const std::vector<std::string>& CallClasses() const { return call_classes_; }
  int CallClass() const { return call_class_; }
  const std::vector<CPriorityDesignator>& Priorities() const { return priorities_; }
  const CPostProcessingDlg* WrapUp() const { return wrap_up_ ? &*wrap_up_ : nullptr; }
  int AutoWrapUpState() const { return auto_wrap_up_; }
  bool Synchronising() const { return synchronising_; }
  int AnimationFrame() const { return animation_frame_; }
  bool TimerRunning(int id) const;
  const AgentPanelSettings& Settings() const { return settings_; }
  const std::string& Title() const { return title_; }

 private:
  void OnStateReport(const CTransactionParser& p);
  void ApplyVariables(const CVarData& v);
  void ChooseActiveCall(const std::vector<VarListElement>& laid);
  void ChoosePage();
  void SwitchCampaignsOff();
  void RemoveItemAt(std::size_t index);
  std::optional<std::size_t> ItemByContext(std::uint32_t context) const;
  void RebuildNotReadyMenu();
  void RebuildCampaignMenu(bool finished);
  std::string NumberText(const std::string& stored);
  std::string GroupName(const std::string& group);
  void OpenWrapUp();
  void CloseWrapUp();
  void Send(const std::optional<std::string>& request, std::uint32_t context = 0,
            const std::string& address = kAcdAddress);
  void Refresh() { view_.Refresh(); }
  bool AcdLoggedIn() const { return state_ > kAgentStateLogout; }
  bool LoggedIn() const { return tpx_.ClientState() == 2; }
  bool MayConfigureNumbers();
  std::vector<std::string> ReadSeries(const std::string& prefix, std::size_t max);
  // The language of the server's numbered texts: the setting, else the running language's.
  std::string ServerTextLanguage() const;

  CTpx& tpx_;
  AgentPanelView& view_;
  AgentPanelSettings settings_;
  std::function<std::uint32_t()> tick_;
  std::function<std::int32_t(const std::string&)> user_zone_;
  AgentEventDispatch dispatch_;

  int state_ = kAgentStateInactive;
  bool acd_available_ = false;
  bool server_down_ = false;
  bool first_init_ = true;
  bool messages_on_ = true;
  bool campaigns_on_ = true;
  bool power_dial_ = false;
  bool device_known_ = false;
  bool no_device_warned_ = false;
  bool device_error_shown_ = false;
  std::string phone_;
  int wrap_up_seconds_ = 0;
  int auto_wrap_up_ = 0;
  int unassigned_calls_ = 0;
  int voice_mails_ = 0;
  int faxes_ = 0;
  int emails_ = 0;
  int max_wait_alarm_ = -1;
  bool synchronising_ = false;
  int animation_frame_ = 0;
  int resync_countdown_ = kResyncSeconds;
  int watchdog_count_ = 0;
  int watchdog_limit_ = 600;
  bool second_timer_ = false;
  bool alarm_phase_ = false;
  bool monitoring_ = false;  // the variable store exists
  bool url_registered_ = false;
  bool persist_ = false;  // the settings came from the store and go back there
  std::string title_;  // the title text until the database names the agent
  ActiveCall call_;
  AgentPanelTexts texts_;
  std::vector<std::string> not_ready_texts_;
  std::vector<std::string> call_classes_;
  std::vector<std::string> finished_texts_;
  std::vector<std::string> failed_texts_;
  std::vector<CPriorityDesignator> priorities_;
  std::vector<MenuEntry> not_ready_menu_;
  std::vector<MenuEntry> finished_menu_;
  std::vector<MenuEntry> failed_menu_;
  int call_class_ = 0;
  int page_ = 0;
  IndicatorImage acd_indicator_ = IndicatorImage::kNotLoggedIn;
  std::vector<CampaignItem> items_;
  std::optional<std::size_t> selected_item_;
  std::uint32_t next_context_ = 1;
  std::optional<CPostProcessingDlg> wrap_up_;
};

// The priority names of a text of threshold,name pairs ("0,Highest,5,High,...").
std::vector<CQueueAgentDlg::CPriorityDesignator> ParsePriorityNames(const std::string& text);
// The schedule text of a CAMPGET SCHEDULE value (century, year, month, day, hour, minute
// [, second]): the long date and the time without seconds; empty with fewer than six numbers.
std::string CampaignScheduleText(const std::string& schedule);

}  // namespace agentpanel
