/*
 * Holds the state behind the agent's panel and turns commands into requests and reports into
 * display. A state command only sends a request; the new state arrives later through
 * OnMonitorReport and OnStateReport, and the variables of the same report then update the call,
 * the texts and the page. StartMonitoring has to run before variables are applied, and
 * StopMonitoring withdraws what it registered. Campaign items are matched to their replies by a
 * context number. A one-second timer drives the waiting alarm, the periodic synchronisation and
 * the watchdog.
 */
#include "agentpanel/agent_panel.h"
#include "agentpanel/panel_texts.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "dba/timezone_catalog.h"
#include "win32/datefmt.h"
#include "win32/systime.h"

namespace agentpanel {

namespace {

constexpr const char* kPanelDashes = "----------------------------------------";
constexpr int kPanelAnimationFrames = 8;
constexpr std::uint32_t kPanelContextMax = 0x7FFFFFFF;

// Variables of set 1 the panel reads.
enum PanelVar : int {
  kVarScea = 7,
  kVarLaid = 16,
  kVarLcea = 17,
  kVarNlwt = 18,
  kVarNwc = 19,
  kVarNcep = 20,
  kVarNsfv = 21,
  kVarNsff = 22,
  kVarNsfe = 23,
  kVarNws = 24,
  kVarAwt = 25,
  kVarNaca = 28,
  kVarSrdi = 29,
};


// Reads a leading number and ignores what follows, so "12abc" gives 12. Empty text, text without a
// leading number and a value too large for int give the fallback.
int PanelNumber(std::string_view text, int fallback = 0) {
  int v = fallback;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  return r.ec == std::errc() ? v : fallback;
}

// Keeps empty fields, so positions stay meaningful: "a,,b" gives three parts, and an empty text
// gives one empty part.
std::vector<std::string> PanelSplit(std::string_view text, char separator) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = text.find(separator, from);
    out.emplace_back(text.substr(from, at == std::string_view::npos ? text.npos : at - from));
    if (at == std::string_view::npos) break;
    from = at + 1;
  }
  return out;
}

// A counted text: "No ...", "One ..." or "%d ..." by the count (texts first, first + 1, first + 2).
std::string PanelCounted(int count, int first) {
  if (count == 0) return AgentText(first);
  if (count == 1) return AgentText(first + 1);
  return AgentTextFormat(AgentText(first + 2), {std::to_string(count)});
}

}  // namespace

// The text is a list of threshold and name pairs: "50,High,100,Low" gives two entries, and an
// unpaired last part is dropped. ApplyVariables takes the first entry that fits, so the thresholds
// have to be in ascending order.
std::vector<CQueueAgentDlg::CPriorityDesignator> ParsePriorityNames(const std::string& text) {
  std::vector<CQueueAgentDlg::CPriorityDesignator> out;
  const std::vector<std::string> parts = PanelSplit(text, ',');
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2)
    out.push_back({PanelNumber(parts[i]), parts[i + 1]});
  return out;
}

// Expects century, year, month, day, hour, minute and an optional second: "20,24,5,6,14,30" is 6
// May 2024, 14:30, written in the user's locale. Text that cannot be read that way gives an empty
// result.
std::string CampaignScheduleText(const std::string& schedule) {
  if (schedule.empty() || schedule.size() > 79) return {};
  std::vector<int> n;
  for (const std::string& part : PanelSplit(schedule, ',')) {
    int v = 0;
    const auto r = std::from_chars(part.data(), part.data() + part.size(), v);
    // Unlike PanelNumber, this demands that the whole part is a number, so "5x" or an empty part
    // rejects the schedule.
    if (r.ec != std::errc() || r.ptr != part.data() + part.size()) return {};
    n.push_back(v);
  }
  if (n.size() < 6) return {};
  // Century and year within it are two digits each; anything else is no date.
  if (n[0] < 0 || n[0] > 99 || n[1] < 0 || n[1] > 99) return {};
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(n[0] * 100 + n[1]);
  // From the month on there is no range check here; the formatting calls below refuse an
  // impossible value such as month 13, and the result is then empty.
  st.wMonth = static_cast<WORD>(n[2]);
  st.wDay = static_cast<WORD>(n[3]);
  st.wHour = static_cast<WORD>(n[4]);
  st.wMinute = static_cast<WORD>(n[5]);
  st.wSecond = static_cast<WORD>(n.size() > 6 ? n[6] : 0);
  char date[128] = {};
  char time[64] = {};
  if (!GetDateFormatA(LOCALE_USER_DEFAULT, DATE_LONGDATE, &st, nullptr, date, sizeof date) ||
      !GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &st, nullptr, time, sizeof time))
    return {};
  return std::string(date) + ", " + time;
}

// ---------------------------------------------------------------------------------------------
// The automatic wrap-up window's countdown.

void CPostProcessingDlg::Open(int seconds, const std::string& caller, std::uint32_t now_ms) {
  // Kept in tenths of a second. A negative time counts as 0, for which the first Tick already
  // returns false.
  total_tenths_ = std::max(seconds, 0) * 10;
  elapsed_tenths_ = 0;
  start_ = now_ms;
  notice_ = AgentTextFormat(AgentText(kTextWrapUpNotice),
                            {caller, std::to_string(std::max(seconds, 0))});
  remaining_ = AgentTextFormat(AgentText(kTextRemaining), {std::to_string(std::max(seconds, 0))});
}

bool CPostProcessingDlg::Tick(std::uint32_t now_ms) {
  // The unsigned subtraction stays right when the millisecond counter wraps: from 0xFFFFFF00 to
  // 0x64 it gives 356 ms, which is 3 tenths.
  elapsed_tenths_ = static_cast<int>((now_ms - start_) / 100);
  if (elapsed_tenths_ >= total_tenths_) return false;
  // The + 1 counts the second that is still running: with 95 of 100 tenths gone, 5 / 10 + 1 shows
  // 1, so the text does not reach 0 while the window is open.
  remaining_ = AgentTextFormat(AgentText(kTextRemaining),
                               {std::to_string((total_tenths_ - elapsed_tenths_) / 10 + 1)});
  return true;
}

// ---------------------------------------------------------------------------------------------
// The panel.

CQueueAgentDlg::CQueueAgentDlg(CTpx& tpx, AgentPanelView& view, AgentPanelSettings settings,
                               std::function<std::uint32_t()> tick)
    : tpx_(tpx),
      view_(view),
      settings_(std::move(settings)),
      tick_(tick ? std::move(tick) : std::function<std::uint32_t()>([] { return GetTickCount(); })),
      dispatch_(tpx, *this) {
  title_ = AgentText(kTextTitle);
  // Held in seconds and never below one minute; with a limit of 0 the watchdog in OnTimer would
  // fire on every tick.
  watchdog_limit_ = std::max(settings_.watchdog_timeout_minutes, 1) * 60;
  priorities_ = ParsePriorityNames(AgentText(kTextPriorityNames));
  if (settings_.campaign_ready.size() > kCampaignTextsMax)
    settings_.campaign_ready.resize(kCampaignTextsMax);
  if (settings_.campaign_failed.size() > kCampaignTextsMax)
    settings_.campaign_failed.resize(kCampaignTextsMax);
  // Entry 0 stands for "not classified", so the server's classes start at index 1 and the index
  // equals the number that CallClass sends.
  call_classes_ = {AgentText(kTextNotClassified)};
  RebuildNotReadyMenu();
  RebuildCampaignMenu(true);
  RebuildCampaignMenu(false);
}

CQueueAgentDlg::~CQueueAgentDlg() {
  CloseWrapUp();
  StopMonitoring();
  if (settings_.auto_logout) OnCommand(kIdLogout);
  // Only LoadSettings sets persist_, so a panel that merely got its settings through the
  // constructor does not overwrite the stored ones.
  if (persist_) SaveSettings();
}

// The one place where a request that could not be composed is reported; nothing is sent then, and
// the caller is not told. Callers acting on a campaign item pass its context, by which the reply
// handlers find the item again.
void CQueueAgentDlg::Send(const std::optional<std::string>& request, std::uint32_t context,
                          const std::string& address) {
  if (!request) {
    // A value the agent typed or the directory holds does not fit the request text.
    view_.MessageBox(1021, AgentText(1021), AgentMessageIcon::kWarning);
    return;
  }
  tpx_.Send(*request, context, address);
}

// Restarts the count of silent seconds for the watchdog. It also sets second_timer_, without which
// OnTimer ignores the one-second tick.
void CQueueAgentDlg::OnAnyEvent() {
  watchdog_count_ = 0;
  second_timer_ = true;
}

bool CQueueAgentDlg::ShowMessage(int id, const std::string& text, AgentMessageIcon icon) {
  return view_.MessageBox(id, text, icon);
}

void CQueueAgentDlg::OnOwnDatabaseSynced(const AgentOwnSettings& s) {
  title_ = s.title;
  wrap_up_seconds_ = s.wrap_up_seconds;
  power_dial_ = s.power_dial;
  phone_ = s.phone;
  device_known_ = !phone_.empty();
  // -1 switches the waiting alarm off in OnTimer; it stands for a missing as well as an unreadable
  // setting.
  max_wait_alarm_ = s.max_wait_alarm ? PanelNumber(*s.max_wait_alarm, -1) : -1;
  synchronising_ = false;
  animation_frame_ = 0;
  Refresh();
}

// The agent's own setting wins, then the language named by the panel's texts, then ENGLISH.
std::string CQueueAgentDlg::ServerTextLanguage() const {
  if (!settings_.language.empty()) return settings_.language;
  const std::string running = AgentText(kTextServerLanguage);
  return running.empty() ? "ENGLISH" : running;
}

// Reads prefix1, prefix2 and so on and stops at the first missing text, so a gap hides all later
// ones: with 1 and 3 present, only 1 is returned. A text that exists but is empty is kept.
std::vector<std::string> CQueueAgentDlg::ReadSeries(const std::string& prefix,
                                                                   std::size_t max) {
  const std::string language = ServerTextLanguage();
  std::vector<std::string> out;
  for (std::size_t n = 1; n <= max; ++n) {
    auto text = tpx_.ReadServiceText(prefix + std::to_string(n), language);
    if (!text) break;
    out.push_back(*text);
  }
  return out;
}

void CQueueAgentDlg::LoadAcdTexts() {
  std::vector<std::string> classes = {AgentText(kTextNotClassified)};
  for (std::string& t : ReadSeries("CALLCLASS", 128)) classes.push_back(std::move(t));
  // Lists are replaced only when they differ, so an unchanged reload keeps the menus as they are.
  // The chosen class survives as long as its index still exists in the new list.
  if (classes != call_classes_) {
    call_classes_ = std::move(classes);
    if (call_class_ >= static_cast<int>(call_classes_.size())) call_class_ = 0;
  }
  if (auto ready = ReadSeries("CAMPREADY", kCampaignTextsMax); ready != finished_texts_) {
    finished_texts_ = std::move(ready);
    RebuildCampaignMenu(true);
  }
  if (auto failed = ReadSeries("CAMPERROR", kCampaignTextsMax); failed != failed_texts_) {
    failed_texts_ = std::move(failed);
    RebuildCampaignMenu(false);
  }
  // USERDEF1..USERDEF9 are the states 8..16; USERDEF0, when present, is state 17.
  std::vector<std::string> user = ReadSeries("USERDEF", 9);
  // Pads the series with empty texts so that USERDEF0 lands at index 9 however many texts were
  // found; the index has to stay 8 below the state number.
  user.resize(9);
  user.push_back(tpx_.ReadServiceText("USERDEF0", ServerTextLanguage()).value_or(""));
  if (user != not_ready_texts_) {
    not_ready_texts_ = std::move(user);
    RebuildNotReadyMenu();
  }
  Refresh();
}

void CQueueAgentDlg::RebuildNotReadyMenu() {
  not_ready_menu_ = {{kIdBreak, AgentText(kTextBreak), false}};
  bool separator = false;
  for (std::size_t i = 0; i < not_ready_texts_.size(); ++i) {
    // An empty text gets no entry, yet the index keeps counting, so the identifiers of later
    // entries still match their states.
    if (not_ready_texts_[i].empty()) continue;
    // Added together with the first user-defined entry, so the menu does not end in a separator
    // when there is none.
    if (!separator) not_ready_menu_.push_back({0, "", false});
    separator = true;
    // Entry identifier minus 1029 is the state: USERDEFn is 7 + n, USERDEF0 (last) is 17.
    not_ready_menu_.push_back({kIdFirstUserState + static_cast<int>(i), not_ready_texts_[i]});
  }
}

// Serves both the finished and the failed menu. Entry i of a list gets the first identifier of its
// block plus i, and OnCommand subtracts the same base to find the text again; the two must change
// together.
void CQueueAgentDlg::RebuildCampaignMenu(bool finished) {
  const std::vector<std::string>& server = finished ? finished_texts_ : failed_texts_;
  const std::vector<std::string>& user =
      finished ? settings_.campaign_ready : settings_.campaign_failed;
  const int server_first = finished ? kIdFinishedServerFirst : kIdFailedServerFirst;
  const int user_first = finished ? kIdFinishedUserFirst : kIdFailedUserFirst;
  std::vector<MenuEntry>& menu = finished ? finished_menu_ : failed_menu_;
  menu.clear();
  for (std::size_t i = 0; i < server.size() && i < kCampaignTextsMax; ++i)
    menu.push_back({server_first + static_cast<int>(i), server[i]});
  // A default entry acts as separator and follows only a list that has texts. The customise entry
  // comes last and is there even when both lists are empty.
  if (!server.empty()) menu.push_back({});
  for (std::size_t i = 0; i < user.size() && i < kCampaignTextsMax; ++i)
    menu.push_back({user_first + static_cast<int>(i), user[i]});
  if (!user.empty()) menu.push_back({});
  menu.push_back({finished ? kIdFinishedCustomize : kIdFailedCustomize, AgentText(kTextCustomize)});
}

void CQueueAgentDlg::SetUserCampaignTexts(bool finished, std::vector<std::string> texts) {
  std::vector<std::string> kept;
  for (std::string& t : texts) {
    // Counts the texts kept, not those passed in, so empty ones do not use up places. Longer texts
    // are cut to kCampaignTextMax.
    if (kept.size() == kCampaignTextsMax) break;
    if (t.empty()) continue;
    if (t.size() > kCampaignTextMax) t.resize(kCampaignTextMax);
    kept.push_back(std::move(t));
  }
  (finished ? settings_.campaign_ready : settings_.campaign_failed) = std::move(kept);
  RebuildCampaignMenu(finished);
  Refresh();
}

// ---------------------------------------------------------------------------------------------
// Monitoring.

void CQueueAgentDlg::StartMonitoring() {
  acd_available_ = true;  // the server confirmed ACD support
  if (monitoring_) return;
  // Has to be set before SendMonitorRequest, which does nothing while it is false. The test above
  // makes a repeated confirmation from the server harmless: it registers nothing twice.
  monitoring_ = true;
  SendMonitorRequest();
  Send(acd_request::CampaignRegister(tpx_.UserName(), tpx_.ReplyAddress()));
}

// Also called from the periodic synchronisation in OnTimer to renew the monitor, which is why it
// is separate from StartMonitoring and repeats the URL registration.
void CQueueAgentDlg::SendMonitorRequest() {
  if (!monitoring_) return;
  Send(acd_request::MonitorOn(tpx_.UserName(), tpx_.ReplyAddress()));
  RegisterUrl(true, -1);
}

// A negative support value means "look it up in the directory", 0 means off and anything else on.
// The value only counts when registering; withdrawing depends on url_registered_ alone, so it
// sends nothing if no registration was made.
void CQueueAgentDlg::RegisterUrl(bool reg, int support) {
  const std::string user = tpx_.UserName();
  if (!reg) {
    if (!url_registered_) return;
    url_registered_ = false;
    Send(acd_request::UrlUnregister(user, tpx_.ReplyAddress()));
    return;
  }
  const bool on = support < 0 ? tpx_.ReadUserAttribute(user, "ACD_URLSUPPORT").value_or("") == "X"
                              : support != 0;
  if (!on) return;
  url_registered_ = true;
  Send(acd_request::UrlRegister(user, tpx_.ReplyAddress()));
}

void CQueueAgentDlg::LoadSettings() {
  settings_ = LoadAgentPanelSettings();
  title_ = AgentText(kTextTitle);
  watchdog_limit_ = std::max(settings_.watchdog_timeout_minutes, 1) * 60;
  tpx_.SetPromptFlag(settings_.fixed_profile);
  // The stored profile is applied only while nobody is logged in, so a running session keeps its
  // own.
  if (!settings_.profile.empty() && !LoggedIn()) tpx_.SetProfile(settings_.profile);
  RebuildCampaignMenu(true);
  RebuildCampaignMenu(false);
  persist_ = true;
}

bool CQueueAgentDlg::SaveSettings() const {
  AgentPanelSettings s = settings_;
  // Turns the limit back into minutes. As it was raised to at least 60 seconds, a stored 0 is
  // saved as 1.
  s.watchdog_timeout_minutes = watchdog_limit_ / 60;
  s.fixed_profile = tpx_.PromptFlag();
  // An empty current profile leaves the stored one in place.
  if (!tpx_.Profile().empty()) s.profile = tpx_.Profile();
  return SaveAgentPanelSettings(s);
}

void CQueueAgentDlg::SetWindowLayout(std::optional<std::pair<int, int>> position,
                                     std::vector<int> widths) {
  settings_.position = position;
  settings_.column_widths = std::move(widths);
}

// The counterpart of StartMonitoring. The state is set to logout here at once instead of waiting
// for a report. A second call does nothing, so the destructor and ResetConnection can call it
// without testing first.
void CQueueAgentDlg::StopMonitoring() {
  if (!monitoring_) return;
  monitoring_ = false;
  Send(acd_request::MonitorOff(tpx_.UserName(), tpx_.ReplyAddress()));
  Send(acd_request::CampaignUnregister(tpx_.UserName(), tpx_.ReplyAddress()));
  RegisterUrl(false, 0);
  state_ = kAgentStateLogout;
}

void CQueueAgentDlg::ResetConnection() {
  // The requests that withdraw the registrations need the connection, so this must come before
  // Logout.
  StopMonitoring();
  tpx_.Logout();
  title_ = AgentText(kTextTitle);
  acd_available_ = false;
  device_known_ = false;
  no_device_warned_ = false;
  server_down_ = false;
  device_error_shown_ = false;
  not_ready_texts_.clear();
  call_classes_ = {AgentText(kTextNotClassified)};
  call_class_ = 0;
  finished_texts_.clear();
  failed_texts_.clear();
  RebuildNotReadyMenu();
  RebuildCampaignMenu(true);
  RebuildCampaignMenu(false);
  texts_ = AgentPanelTexts{};
  texts_.caller_label.clear();
  texts_.unassigned_calls.clear();
  texts_.unassigned_messages.clear();
  call_ = ActiveCall{};
  acd_indicator_ = IndicatorImage::kNotLoggedIn;
  items_.clear();
  selected_item_.reset();
  unassigned_calls_ = 0;
  Refresh();
}

// ---------------------------------------------------------------------------------------------
// Reports.

void CQueueAgentDlg::OnMonitorReply(const CTransactionParser& p) {
  OnStateReport(p);
}

void CQueueAgentDlg::OnMonitorReport(const CTransactionParser& p, const CVarData& v) {
  const std::string cause = p.GetValue("CAUSE");
  // With the server gone the rest of the report is ignored. server_down_ remembers the loss, so
  // that the next ALIVE announces the return once.
  if (AcdEqualNoCase(cause, "DEAD")) {
    acd_available_ = false;
    Refresh();
    server_down_ = true;
    view_.ShowMessageWindow(1010, AgentText(1010), true);
    return;
  }
  const bool alive = AcdEqualNoCase(cause, "ALIVE");
  if (alive && server_down_) {
    server_down_ = false;
    acd_available_ = true;
    if (device_known_)
      view_.ShowMessageWindow(1011, AgentText(1011), false);
  }
  OnStateReport(p);

  phone_ = p.GetValue("DEVICE");
  device_known_ = !phone_.empty();
  if (device_known_) {
    // Re-arms the warning: the agent is told once per loss of the device, not with every report
    // that lacks one.
    no_device_warned_ = false;
  } else if (!no_device_warned_) {
    no_device_warned_ = true;
    if (MayAssignNumbers(tpx_))
      view_.MessageBox(1003, AgentText(1003), AgentMessageIcon::kWarning);
    else
      view_.MessageBox(1020, AgentText(1020), AgentMessageIcon::kWarning);
  }

  // Relies on OnStateReport having set state_ above. Automatic login happens only with the first
  // INIT; a later one, as after a renewed monitor request, must not log in an agent who has logged
  // out on purpose.
  if (AcdEqualNoCase(cause, "INIT")) {
    if (state_ == kAgentStateLogout && settings_.auto_login && first_init_)
      SendState(kAgentStateLogin);
    first_init_ = false;
  } else if (alive) {
    acd_available_ = true;
  }
  Refresh();
  // OnStateReport stops the monitoring when the state is INACTIVE, so the flag is tested again
  // here and the variables of such a report are dropped.
  if (monitoring_) ApplyVariables(v);
}

// Takes over the agent's state first and the message and campaign switches after it, because the
// switches are judged by the new state. A report without STATE keeps the old one and still updates
// the switches.
void CQueueAgentDlg::OnStateReport(const CTransactionParser& p) {
  const std::string name = p.GetValue("STATE");
  if (!name.empty()) {
    if (AcdEqualNoCase(name, "INACTIVE")) {
      StopMonitoring();
      view_.MessageBox(1016, AgentText(1016), AgentMessageIcon::kWarning);
      Refresh();
      return;
    }
    const int next = AgentStateFromName(name);
    if (next == kAgentStateNone) {
      tpx_.Log("Undefined state <" + name + "> has been reported.");
      view_.MessageBox(1005, AgentTextFormat(AgentText(1005), {name}),
                       AgentMessageIcon::kWarning);
    } else {
      const bool bac = p.HasFlag("BAC");
      // A repeated state changes nothing, with one exception: WORKNOTREADY with BAC and without it
      // count as different, so a change from automatic to chosen wrap-up is noticed and closes the
      // window.
      const bool unchanged =
          next == state_ &&
          (next != kAgentStateWorkNotReady || bac == (auto_wrap_up_ != 0));
      if (!unchanged) {
        if (next == kAgentStateWorkNotReady && bac) {
          // Keeps the state from before the automatic wrap-up, which OnWrapUpFinished requests
          // again: an agent in READY stores 4. It therefore has to be read before state_ is
          // overwritten. 0 means that no automatic wrap-up is running.
          auto_wrap_up_ = state_;
          if (settings_.show_auto_wrap_up) OpenWrapUp();
        } else {
          CloseWrapUp();
          auto_wrap_up_ = 0;
        }
        const int previous = state_;
        state_ = next;
        // The flag pairs the two windows: the all-clear appears only if the error was shown, and
        // each of them once per failure.
        if (state_ == kAgentStateDevError && !device_error_shown_) {
          device_error_shown_ = true;
          view_.ShowMessageWindow(1006, AgentText(1006), true);
        } else if (previous == kAgentStateDevError && state_ != kAgentStateDevError &&
                   device_error_shown_) {
          device_error_shown_ = false;
          view_.ShowMessageWindow(1014, AgentText(1014), false);
        }
      }
    }
  }

  // Without server, login or a working device both switches are forced off, whatever the report
  // says about them.
  if (!AcdUp() || !AcdLoggedIn() || state_ == kAgentStateDevError) {
    messages_on_ = false;
    SwitchCampaignsOff();
  } else {
    const std::string messages = p.GetValue("OFSTATE");
    // A missing value leaves the switch as it is. An unknown one is logged and shown to the agent
    // but changes nothing.
    if (AcdEqualNoCase(messages, "ON")) {
      messages_on_ = true;
    } else if (AcdEqualNoCase(messages, "OFF")) {
      messages_on_ = false;
    } else if (!messages.empty()) {
      tpx_.Log("Undefined offline state <" + messages + "> has been reported.");
      view_.MessageBox(1007, AgentTextFormat(AgentText(1007), {messages}),
                       AgentMessageIcon::kWarning);
    }
    const std::string campaigns = p.GetValue("CAMPSTATE");
    if (AcdEqualNoCase(campaigns, "ONPOWER")) {
      campaigns_on_ = true;
      power_dial_ = true;
    } else if (AcdEqualNoCase(campaigns, "ON")) {
      campaigns_on_ = true;
      power_dial_ = false;
    } else if (AcdEqualNoCase(campaigns, "OFF")) {
      SwitchCampaignsOff();
    } else if (!campaigns.empty()) {
      tpx_.Log("Undefined offline state <" + campaigns + "> has been reported.");
      view_.MessageBox(1015, AgentTextFormat(AgentText(1015), {campaigns}),
                       AgentMessageIcon::kWarning);
    }
  }
  Refresh();
}

// Dropping the items means dropping the selection as well, since it is an index into them.
void CQueueAgentDlg::SwitchCampaignsOff() {
  campaigns_on_ = false;
  power_dial_ = false;
  items_.clear();
  selected_item_.reset();
}

// Gives the name with the number in brackets, falling back to the user's identifier when NAME is
// empty: user ann at a number displayed as 201 becomes "ann (201)". A number that belongs to no
// user stays alone.
std::string CQueueAgentDlg::NumberText(const std::string& stored) {
  const std::string display = tpx_.DisplayNumber(stored);
  const auto user = tpx_.FindUserByNumber(stored);
  if (!user) return display;
  std::string name = tpx_.ReadUserAttribute(*user, "NAME").value_or("");
  if (name.empty()) name = *user;
  return name + " (" + display + ")";
}

std::string CQueueAgentDlg::GroupName(const std::string& group) {
  const std::string name = tpx_.ReadGroupAttribute(group, "NAME").value_or("");
  return name.empty() ? group : name;
}

// Counters and texts whose variable is missing keep their last value, so a report may carry only
// part of them. The call list is the exception: a missing list means that there is no call. The
// order matters, as the call must be chosen before its texts are filled, and the page last.
void CQueueAgentDlg::ApplyVariables(const CVarData& v) {
  if (auto awt = v.GetPair(kVarAwt))
    texts_.average_wait = AgentTextFormat(AgentText(kTextAverageWait), {std::to_string(awt->second)});
  if (auto n = v.GetNumber(kVarNsfv)) voice_mails_ = *n;
  if (auto n = v.GetNumber(kVarNsff)) faxes_ = *n;
  if (auto n = v.GetNumber(kVarNsfe)) emails_ = *n;
  if (auto n = v.GetNumber(kVarNws)) texts_.unassigned_messages = std::to_string(*n);
  if (auto n = v.GetNumber(kVarNwc)) {
    unassigned_calls_ = *n;
    texts_.unassigned_calls = std::to_string(*n);
  }
  if (auto groups = v.GetList(kVarLcea)) {
    std::string text;
    for (const VarListElement& e : *groups) {
      if (!text.empty()) text += ", ";
      text += GroupName(e.text);
    }
    texts_.groups = text;
  }
  if (auto srdi = v.GetText(kVarSrdi)) {
    const std::string number = srdi->substr(0, 63);
    tpx_.Log("redirected number of current call is \"" + number + "\"");
    texts_.client = number.empty() ? std::string() : NumberText(number);
  }
  // More items counted than the panel holds means that some have not arrived, so they are asked
  // for.
  if (auto naca = v.GetNumber(kVarNaca); naca && *naca > static_cast<std::int32_t>(items_.size()))
    Send(acd_request::CampaignQuery(tpx_.UserName(), tpx_.ReplyAddress()));

  ChooseActiveCall(v.GetList(kVarLaid).value_or(std::vector<VarListElement>{}));
  if (call_.exists) {
    texts_.caller_label = AgentTextPiece(kTextCallerLabels, call_.direction == 2 ? 1 : 0, '\n');
    // Direction 2 is an outgoing call, so the other party is the called number; otherwise it is
    // the calling one. The label above is chosen by the same test.
    const std::string& number = call_.direction == 2 ? call_.called : call_.calling;
    texts_.caller = number.empty() ? AgentText(kTextUnknownCaller) : NumberText(number);
    const std::int32_t p = v.GetNumber(kVarNcep).value_or(0);
    for (const CPriorityDesignator& d : priorities_) {
      // Takes the first name whose threshold is not below the priority: with 50 and 100, a
      // priority of 60 gets the second. If none reaches it, the previous text stays.
      if (d.threshold >= p) {
        texts_.priority = d.name;
        break;
      }
    }
    call_.class_allowed = p < 200;
    // From 200 on the call cannot be classified and the bar is hidden. Clearing shown lets
    // ChoosePage treat the call as not yet brought up.
    if (p >= 200) {
      texts_.priority_bar = 0;
      call_.shown = false;
    } else {
      // The bar runs 0..100: a priority below 0 fills it (computed wide, as p may be INT_MIN).
      texts_.priority_bar = static_cast<int>(std::clamp<std::int64_t>(100 - std::int64_t{p}, 0, 100));
    }
    texts_.priority_bar_visible = call_.class_allowed;
    tpx_.Log(kPanelDashes);
    tpx_.Log("priority is " + std::to_string(static_cast<std::uint32_t>(p)));
    tpx_.Log(kPanelDashes);
    const std::string group = v.GetText(kVarScea).value_or("").substr(0, 127);
    texts_.group = group.empty() ? group : GroupName(group);
    texts_.waiting_time = AgentTextFormat(
        AgentText(kTextWaitingTime),
        {std::to_string(static_cast<std::uint32_t>(v.GetNumber(kVarNlwt).value_or(0)))});
  } else {
    texts_.caller.clear();
    texts_.priority.clear();
    texts_.group.clear();
    texts_.waiting_time.clear();
    texts_.priority_bar_visible = false;
    call_ = ActiveCall{};
  }
  // A running alarm is left to OnTimer, which blinks it; setting the image here would disturb the
  // rhythm.
  if (acd_available_ && AcdLoggedIn() && acd_indicator_ != IndicatorImage::kAlarm)
    acd_indicator_ = unassigned_calls_ ? IndicatorImage::kWaiting : IndicatorImage::kNone;
  // Uses the call and the group text set above, so it cannot move further up.
  ChoosePage();
  Refresh();
}

// Picks one call from the list and carries over what must survive repeated reports about the same
// call. The identifier 0 stands for "no previous call".
void CQueueAgentDlg::ChooseActiveCall(const std::vector<VarListElement>& laid) {
  const std::int32_t previous = call_.exists ? call_.id : 0;
  std::optional<std::vector<std::string>> chosen;
  int chosen_state = -1;
  for (const VarListElement& e : laid) {
    std::vector<std::string> f = PanelSplit(e.text, ',');
    // An entry holds identifier, direction, calling number, called number, a field not used here
    // and the state; a shorter one is skipped.
    if (f.size() < 6) continue;
    const int state = PanelNumber(f[5]);
    if (state == 0 || state == 2) continue;
    // State 4 beats every other, and among several the last one wins. Without a 4 the highest
    // state wins and the first keeps its place on a tie: states 1, 5, 3 give the 5, while 5, 4
    // give the 4.
    if (state == 4 || (chosen_state != 4 && chosen_state < state)) {
      chosen = std::move(f);
      chosen_state = state;
    }
  }
  if (!chosen) {
    call_.exists = false;
    return;
  }
  const bool shown = call_.shown;
  call_ = ActiveCall{};
  call_.exists = true;
  call_.id = PanelNumber((*chosen)[0]);
  call_.direction = PanelNumber((*chosen)[1]);
  call_.calling = (*chosen)[2];
  call_.called = (*chosen)[3];
  // Kept only for the same call, so that further reports about it do not bring the window up
  // again.
  call_.shown = call_.id == previous && shown;
  if (call_.id != previous) call_class_ = 0;
}

// Shows page 1 during a call. When the call ends it leaves page 1 for the campaign items on page 2
// or, if there are none, for page 0; an agent on another page stays there.
void CQueueAgentDlg::ChoosePage() {
  int target = page_;
  if (call_.exists)
    target = 1;
  else if (page_ == 1)
    target = items_.empty() ? 0 : 2;
  if (settings_.auto_page_flip && target != page_) {
    page_ = target;
    view_.SelectPage(page_);
  }
  if (settings_.auto_show_icon && !texts_.group.empty()) {
    // The window is restored at most once for a call: shown is set even if nothing had to be done,
    // so an agent who minimises the panel during the call is left in peace.
    if (target == 1 && view_.Minimised() && !call_.shown) view_.RestoreAndFocus();
    call_.shown = true;
  }
}

// ---------------------------------------------------------------------------------------------
// Campaign items.

void CQueueAgentDlg::OnCampaignItem(const CTransactionParser& p) {
  CampaignItem item;
  item.campaign = p.GetValue("CAMPAIGN");
  item.item = p.GetValue("ITEM");
  item.comment = p.GetValue("COMMENT");
  item.power = p.GetValue("MODE") == "POWER";
  item.schedule = CampaignScheduleText(p.GetValue("SCHEDULE"));
  item.display = NumberText(item.item);
  // An item reported again is ignored. The test comes before a context is taken, so a duplicate
  // uses up no number.
  for (const CampaignItem& i : items_) {
    if (i.item == item.item && i.campaign == item.campaign) return;
  }
  // A power item cannot be dialled from the panel, so it starts with one attempt; otherwise its
  // result commands would stay disabled outside power dialling.
  if (item.power) item.attempts = 1;
  item.context = next_context_;
  // After the maximum the numbering restarts at 1, not 0.
  next_context_ = next_context_ >= kPanelContextMax ? 1 : next_context_ + 1;
  items_.push_back(std::move(item));
  // Flips only from page 0, so a new item does not take the call page away.
  if (settings_.auto_page_flip && page_ == 0) {
    page_ = 2;
    view_.SelectPage(page_);
  }
  Refresh();
}

void CQueueAgentDlg::OnCampaignItemGone(const CTransactionParser& p) {
  const std::string item = p.GetValue("ITEM");
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].item == item) {
      RemoveItemAt(i);
      tpx_.Log("campaign item '" + item + "' deleted successfully");
      return;
    }
  }
  tpx_.Log("deletion of unknown campaign item '" + item + "' failed");
}

void CQueueAgentDlg::OnUrl(const CTransactionParser& p) {
  tpx_.Log("DispatchUrlStatus");
  const std::string url = p.GetValue("URL");
  tpx_.Log("DispatchUrlStatus get url: " + url);
  // A page without an address opens nothing.
  if (url.empty() || !view_.NavigateBrowser(url)) tpx_.Log("Can't navigate browser to:[" + url + "]!");
  tpx_.Log("URL status '" + url + "' received ");
}

// The selection is an index and has to follow the shift: with 3 selected, removing 1 makes it 2,
// removing 3 clears it and removing 5 leaves it.
void CQueueAgentDlg::RemoveItemAt(std::size_t index) {
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  if (selected_item_) {
    if (*selected_item_ == index)
      selected_item_.reset();
    else if (*selected_item_ > index)
      --*selected_item_;
  }
  Refresh();
}

// Requests carry this number instead of the index, because the list may change before the reply
// arrives. It finds nothing when the item is already gone, and the callers accept that.
std::optional<std::size_t> CQueueAgentDlg::ItemByContext(std::uint32_t context) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i].context == context) return i;
  return std::nullopt;
}

// The item leaves the list here, on the server's confirmation, and not when the result is sent; a
// refused request keeps it, so the agent can try again.
void CQueueAgentDlg::OnCampaignStateReply(std::uint32_t context, bool done) {
  if (!done) return;
  auto index = ItemByContext(context);
  if (!index) return;
  RemoveItemAt(*index);
  if (settings_.auto_page_flip && page_ == 2 && items_.empty()) {
    page_ = 0;
    view_.SelectPage(page_);
  }
}

void CQueueAgentDlg::OnPhoneCallReply(std::uint32_t context, bool ok) {
  // A failed call counts as an attempt too, which enables the result and reschedule commands for
  // the item.
  if (auto index = ItemByContext(context)) ++items_[*index].attempts;
  if (!ok)
    view_.MessageBox(1017, AgentText(1017), AgentMessageIcon::kWarning);
  Refresh();
}

void CQueueAgentDlg::SendCampaignState(CampaignOutcome outcome,
                                       std::optional<std::string> status) {
  if (!selected_item_ || *selected_item_ >= items_.size()) return;
  const CampaignItem& item = items_[*selected_item_];
  Send(acd_request::CampaignItemDone(item.campaign, item.item, outcome, tpx_.UserName(),
                                     status ? std::optional<std::string_view>(*status)
                                            : std::nullopt),
       item.context);
}

// Sends the chosen local time as UTC. True means that the request was passed to Send, not that the
// server accepted it; the reply comes later under the item's context.
bool CQueueAgentDlg::Reschedule(const SmiDate& local) {
  if (!selected_item_ || *selected_item_ >= items_.size()) return false;
  const CampaignItem& item = items_[*selected_item_];
  SmiDate in = local;
  in.mark = kSmiDateLocal;
  SmiDate utc{};
  const std::int32_t zone = user_zone_ ? user_zone_(tpx_.UserName())
                                       : UTC_GetUserTimeZone(tpx_.UserName().c_str());
  // The order matters: the conversion runs only with a valid zone and a century that is set. Any
  // failure shows one message and sends nothing.
  if (zone < 0 || in.century == 0 || !UTC_FromLocal(zone, in, utc)) {
    view_.MessageBox(1022, AgentText(1022), AgentMessageIcon::kError);
    return false;
  }
  Send(acd_request::CampaignReschedule(
           item.campaign, item.item,
           {utc.century, utc.year, utc.month, utc.day, utc.hour, utc.minute, utc.second}),
       item.context);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Commands.

void CQueueAgentDlg::SendState(int state) {
  const std::string name = AgentStateName(state);
  if (name.empty()) {
    Refresh();
    return;
  }
  Send(acd_request::AgentState(tpx_.UserName(), name));
}

void CQueueAgentDlg::SelectCallClass(int index) {
  if (index >= 0 && index < static_cast<int>(call_classes_.size())) call_class_ = index;
}

void CQueueAgentDlg::OnCommand(int id) {
  const std::string& user = tpx_.UserName();
  // One test covers both menus, which relies on the identifiers of the finished entries all lying
  // below those of the failed ones, and the server's below the agent's own within each.
  if (id >= kIdFinishedServerFirst && id <= kIdFailedCustomize) {
    const bool finished = id <= kIdFinishedCustomize;
    if (id == kIdFinishedCustomize || id == kIdFailedCustomize) {
      view_.OpenCustomize(finished);
      return;
    }
    if (!CommandEnabled(id)) return;
    const int server_first = finished ? kIdFinishedServerFirst : kIdFailedServerFirst;
    const int user_first = finished ? kIdFinishedUserFirst : kIdFailedUserFirst;
    const std::vector<std::string>& server = finished ? finished_texts_ : failed_texts_;
    const std::vector<std::string>& own =
        finished ? settings_.campaign_ready : settings_.campaign_failed;
    std::optional<std::string> status;
    if (id < user_first && static_cast<std::size_t>(id - server_first) < server.size())
      status = server[id - server_first];
    else if (id >= user_first && static_cast<std::size_t>(id - user_first) < own.size())
      status = own[id - user_first];
    // An identifier past the end of its list, for example after the texts were reloaded, does
    // nothing.
    if (!status) return;
    SendCampaignState(finished ? CampaignOutcome::kReady : CampaignOutcome::kFailed, status);
    return;
  }
  if (id >= kIdBreak && id <= kIdFirstUserState + 9) {
    SendState(id == kIdBreak ? kAgentStateBreak : id - 1029);
    return;
  }
  switch (id) {
    case kIdLogin:
      // The client has to be logged in before the agent's state can be requested.
      if (tpx_.ClientState() != 2) tpx_.Login();
      SendState(kAgentStateLogin);
      break;
    case kIdConfigure:
      if (tpx_.DbSynchronised()) view_.OpenConfiguration();
      break;
    case kIdLogout:
      if (!LoggedIn()) break;
      tpx_.Log("Logging off");
      SendState(kAgentStateLogout);
      Refresh();
      break;
    case kIdReady:
      if (state_ != kAgentStateReady) SendState(kAgentStateReady);
      break;
    case kIdWrapUp:
      // During an automatic wrap-up the command stays open, so the agent can turn it into a chosen
      // one.
      if (state_ != kAgentStateWorkNotReady || auto_wrap_up_ != 0)
        SendState(kAgentStateWorkNotReady);
      break;
    case kIdMessages:
      // Hands over the present value, and the request asks for its opposite. messages_on_ itself
      // changes when the report arrives.
      Send(acd_request::AgentMessages(user, messages_on_));
      Refresh();
      break;
    case kIdCampaigns:
      // Read from the directory each time, so a change of the setting takes effect with the next
      // switch.
      power_dial_ = tpx_.ReadUserAttribute(user, "ACD_POWERDIAL").value_or("") == "X";
      Send(acd_request::AgentCampaigns(user, campaigns_on_, power_dial_));
      Refresh();
      break;
    case kIdReschedule:
      if (CommandEnabled(kIdReschedule)) view_.OpenReschedule();
      break;
    case kIdClassSend:
      if (CommandEnabled(kIdClassSend)) Send(acd_request::CallClass(call_.id, call_class_));
      break;
    case kIdDial:
      if (CommandEnabled(kIdDial)) {
        // CommandEnabled has checked that the selection exists and lies within the list, so it can
        // be used here directly.
        const CampaignItem& item = items_[*selected_item_];
        Send(acd_request::PhoneCall(phone_, item.item), item.context, kCtiAddress);
      }
      break;
    default:
      break;
  }
}

// Decides what the view may offer; several commands in OnCommand ask it as well, so a condition
// loosened here also lets the request through.
bool CQueueAgentDlg::CommandEnabled(int id) const {
  const bool logged_in = tpx_.ClientState() == 2;
  const bool item = selected_item_ && *selected_item_ < items_.size();
  // A result can be given only after at least one attempt or with power dialling on. The index is
  // used only after the selection test to its left.
  const bool item_ready =
      item && (items_[*selected_item_].attempts > 0 || power_dial_);
  if (id >= kIdFinishedServerFirst && id <= kIdFailedCustomize) {
    if (id == kIdFinishedCustomize || id == kIdFailedCustomize) return true;
    return AcdUp() && logged_in && AcdLoggedIn() && item_ready;
  }
  // The break and the ten user-defined states share the conditions of the not-ready button.
  if (id >= kIdBreak && id <= kIdFirstUserState + 9) id = kIdNotReady;
  switch (id) {
    case kIdLogout: return AcdUp() && logged_in && AcdLoggedIn();
    // Login is refused while a logged-in client has not finished synchronising; before the
    // client's login it is allowed.
    case kIdLogin: return AcdUp() && !(logged_in && !tpx_.DbSynchronised());
    case kIdConfigure: return tpx_.DbSynchronised();
    case kIdReady:
    case kIdNotReady:
    case kIdWrapUp:
      return AcdUp() && device_known_ && AcdLoggedIn() && state_ != kAgentStateDevError;
    case kIdMessages:
    case kIdCampaigns: return AcdUp() && AcdLoggedIn();
    case kIdClassList: return call_.exists && call_.class_allowed;
    // Class 0 is "not classified" and cannot be sent.
    case kIdClassSend: return call_.exists && call_.class_allowed && call_class_ > 0;
    case kIdDial:
      return AcdUp() && logged_in && AcdLoggedIn() && item && !items_[*selected_item_].power;
    case kIdReschedule: return AcdUp() && logged_in && AcdLoggedIn() && item_ready;
    default: return false;
  }
}

bool CQueueAgentDlg::MenuChecked(int id) const {
  if (id == kIdBreak) return state_ == kAgentStateBreak;
  if (id >= kIdFirstUserState && id <= kIdFirstUserState + 9) return id == state_ + 1029;
  return false;
}

IndicatorImage CQueueAgentDlg::Indicator(int id) const {
  // A switched-off service shows as disabled even if its counter still holds a value.
  auto counted = [](bool on, int count) {
    if (!on) return IndicatorImage::kDisabled;
    return count ? IndicatorImage::kWaiting : IndicatorImage::kNone;
  };
  switch (id) {
    case kIdAcdIndicator:
      if (!acd_available_ || !AcdLoggedIn()) return IndicatorImage::kNotLoggedIn;
      return acd_indicator_;
    case kIdFaxIndicator: return counted(messages_on_, faxes_);
    case kIdVoiceIndicator: return counted(messages_on_, voice_mails_);
    case kIdMailIndicator: return counted(messages_on_, emails_);
    case kIdCampaignIndicator: return counted(campaigns_on_, static_cast<int>(items_.size()));
    default: return IndicatorImage::kNone;
  }
}

std::string CQueueAgentDlg::TooltipText(int id) const {
  tpx_.Log("tooltip requested for id " + std::to_string(id));
  const auto messages = [&](int count, int first) {
    return messages_on_ ? PanelCounted(count, first) : AgentText(kTextMessagesOff);
  };
  switch (id) {
    case kIdSyncPane: return AgentText(synchronising_ ? kTextSynchronising : kTextSynchronised);
    case kIdDirectionIcon:
      return AgentText(call_.direction == 2 ? kTextOutgoingCall : kTextIncomingCall);
    case kIdClassSend: return AgentText(kTextClassSend);
    case kIdFaxIndicator:
    case 1110: return messages(faxes_, kTextFaxes);
    case kIdVoiceIndicator:
    case 1111: return messages(voice_mails_, kTextVoiceMails);
    case kIdMailIndicator:
    case 1112: return messages(emails_, kTextEmails);
    case kIdAcdIndicator:
    case 1114: return PanelCounted(unassigned_calls_, kTextAcdCalls);
    case kIdCampaignIndicator:
    case 1113:
      if (!campaigns_on_) return AgentText(kTextCampaignsOff);
      return PanelCounted(static_cast<int>(items_.size()), kTextCampaignItems);
    default: return {};
  }
}

// ---------------------------------------------------------------------------------------------
// Timers and the wrap-up window.

bool CQueueAgentDlg::TimerRunning(int id) const {
  if (id == kTimerAnimation) return synchronising_;
  if (id == kTimerSecond) return second_timer_;
  if (id == 4711) return wrap_up_.has_value();
  return false;
}

void CQueueAgentDlg::OnTimer(int id) {
  if (id == kTimerAnimation) {
    if (!synchronising_) return;
    animation_frame_ = (animation_frame_ + 1) % kPanelAnimationFrames;
    Refresh();
    return;
  }
  if (id == 4711) {
    // When the time is up only the window closes; no state is requested here.
    if (wrap_up_ && !wrap_up_->Tick(tick_())) CloseWrapUp();
    return;
  }
  if (id != kTimerSecond || !second_timer_) return;
  if (acd_available_ && AcdLoggedIn()) {
    const IndicatorImage before = acd_indicator_;
    // The test for waiting calls keeps a limit of 0 from raising the alarm on an empty queue.
    // While it lasts, the image alternates between alarm and waiting with each tick.
    if (max_wait_alarm_ >= 0 && unassigned_calls_ > 0 && unassigned_calls_ >= max_wait_alarm_) {
      alarm_phase_ = !alarm_phase_;
      acd_indicator_ = alarm_phase_ ? IndicatorImage::kAlarm : IndicatorImage::kWaiting;
    } else {
      alarm_phase_ = false;
      acd_indicator_ = unassigned_calls_ ? IndicatorImage::kWaiting : IndicatorImage::kNone;
    }
    if (before != acd_indicator_) Refresh();
  }
  if (--resync_countdown_ <= 0) {
    tpx_.Log("Database resyncronisation and resetting of monitor point");
    if (LoggedIn() && tpx_.DbSynchronised()) {
      synchronising_ = true;
      animation_frame_ = 0;
      tpx_.StartDbSync();
      SendMonitorRequest();
    }
    // Restarted even when the work was skipped, so an agent who was not logged in waits a full
    // period for the next attempt.
    resync_countdown_ = kResyncSeconds;
  }
  // Counts seconds without OnAnyEvent. At the limit a query goes out and the count restarts, so
  // the query is repeated once per period for as long as the silence lasts.
  if (++watchdog_count_ >= watchdog_limit_) {
    tpx_.Log("Gotcha! No messages for the last " + std::to_string(watchdog_count_) +
             " seconds.");
    tpx_.Send(acd_request::QueryCapabilities());
    watchdog_count_ = 0;
  }
}

// An open window is reused, and its countdown starts again from the full time.
void CQueueAgentDlg::OpenWrapUp() {
  if (!wrap_up_) wrap_up_.emplace();
  wrap_up_->Open(wrap_up_seconds_, texts_.caller, tick_());
  view_.WrapUpOpened(*wrap_up_);
}

// Does nothing without a window, so each change of state can call it.
void CQueueAgentDlg::CloseWrapUp() {
  if (!wrap_up_) return;
  wrap_up_.reset();
  view_.WrapUpClosed();
}

bool CQueueAgentDlg::OnCancel() {
  if (!settings_.confirm_close) return true;
  const ConfirmCloseAnswer answer = view_.ConfirmClose();
  // The choice not to be asked again is kept even if the agent answers no this time.
  if (answer.never) settings_.confirm_close = false;
  return answer.yes;
}

bool CQueueAgentDlg::OnQueryEndSession(bool default_allows) {
  // A refusal by the default handling stands, and then neither logout nor anything else happens.
  if (!default_allows) return false;
  if (settings_.auto_logout) {
    OnCommand(kIdLogout);
    StopMonitoring();
  }
  return true;
}

void CQueueAgentDlg::OnWrapUpFinished() {
  // Returns to the state from before the automatic wrap-up. If the agent has already left the
  // wrap-up state, only the window is closed, so the newer choice is not overridden.
  if (state_ == kAgentStateWorkNotReady) SendState(auto_wrap_up_);
  CloseWrapUp();
}

}  // namespace agentpanel
