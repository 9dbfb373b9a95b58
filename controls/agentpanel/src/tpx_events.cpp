/*
 * Turns notifications from the connection into calls on the agent panel. OnTpxApi picks a handler
 * by code; the handler fetches the waiting notice, reply or transactions from CTpx, and parser
 * members match the text and hold its values for the panel call that follows. Start-up runs as a
 * chain: the sync notice for the own node delivers the settings and sends the capability query,
 * and a positive reply to that query starts monitoring. Variable blocks that come with monitor
 * reports are collected in one CVarData that lives as long as the dispatcher.
 */
#include "agentpanel/tpx_events.h"

#include <charconv>
#include <initializer_list>
#include <string_view>

#include "agentpanel/acd_requests.h"
#include "agentpanel/panel_texts.h"

namespace agentpanel {

namespace {

constexpr const char* kEventDashes = "----------------------------------------";

}  // namespace

// Fills placeholders by position: each is '%' plus one following character, and that character is
// not looked at. "%1 used by %2" with {"201", "BOB"} becomes "201 used by BOB". Surplus arguments
// are dropped, and a lone '%' at the end of the text stays.
std::string AgentTextFormat(std::string text, std::initializer_list<std::string> args) {
  std::size_t from = 0;
  for (const std::string& a : args) {
    const std::size_t at = text.find('%', from);
    if (at == std::string::npos || at + 1 >= text.size()) break;
    text.replace(at, 2, a);
    // Searching goes on behind the inserted text, so a '%' inside an argument is not taken for a
    // placeholder.
    from = at + a.size();
  }
  return text;
}

// The privileges are tested first; the global parameter is read only when the user holds neither
// of them.
bool MayAssignNumbers(CTpx& tpx) {
  return tpx.HasPrivilege("SYS_ADVUSER") || tpx.HasPrivilege("SYS_SUPERVISOR") ||
         tpx.ReadParameter("ACDPARA", "GLOBAL", "ROAMING_AGENTS") == "2";
}

// The log callback holds a reference to tpx, as tpx_ does, so the connection must outlive the
// dispatcher.
AgentEventDispatch::AgentEventDispatch(CTpx& tpx, AgentPanelEvents& panel)
    : tpx_(tpx), panel_(panel), variables_([&tpx](const std::string& s) { tpx.Log(s); }) {}

void AgentEventDispatch::OnTpxApi(std::uint32_t code, std::uint32_t value) {
  panel_.OnAnyEvent();
  switch (code) {
    case 0: tpx_.Log(">>> TPX_RECEIVED_DOCUMENT"); break;
    case 1: tpx_.Log(">>> TPX_RECEIVED_FETCHED_DOCUMENT"); break;
    case 2: tpx_.Log(">>> TPX_RECEIVED_REPORT"); break;
    case 3: OnDbSync(); break;
    case 4: OnTransactions(); break;
    case 5: OnReply(); break;
    case 6: OnProviderError(value); break;
    case 10:
    case 11:
      tpx_.Log(kEventDashes);
      tpx_.Log(std::string(code == 10 ? "TPX send a warning: " : "TPX send a cleared warning: ") +
               std::to_string(static_cast<std::int32_t>(value)));
      tpx_.Log(kEventDashes);
      break;
    default:
      tpx_.Log(kEventDashes);
      tpx_.Log("OnTpxApi: unhandled message " + std::to_string(code));
      tpx_.Log(kEventDashes);
      break;
  }
}

// An empty ACD_PHONE counts the same as a missing one, and both lead to ACD_PHONE#. The result is
// empty when neither field has a value.
std::string AgentPhoneDevice(const std::function<std::optional<std::string>(const std::string& field)>& read) {
  std::string phone = read("ACD_PHONE").value_or("");
  if (phone.empty()) phone = read("ACD_PHONE#").value_or("");
  return phone;
}

void AgentEventDispatch::OnDbSync() {
  auto notice = tpx_.NextDbSync();
  if (!notice) {
    tpx_.Log(">>> OnTpxApi: TPX_RECEIVED_DBSYNC (unknown)");
    return;
  }
  tpx_.Log(">>> OnTpxApi: TPX_RECEIVED_DBSYNC (" + notice->name + ", p: " +
           std::to_string(notice->processed) + ", id: " + std::to_string(notice->id) + ")");
  // Notices of other types are logged and then dropped; they neither refresh the settings nor mark
  // the database as synchronised.
  if (notice->type != 1) return;
  const std::string& node = tpx_.ServerNode();
  if (notice->name == node) {
    const std::string& user = tpx_.UserName();
    AgentOwnSettings s;
    s.title = AgentText(kTextTitle) + " - " + tpx_.ReadUserAttribute(user, "NAME").value_or("");
    tpx_.SetDbSynchronised(true);
    const std::string wrap = tpx_.ReadUserAttribute(user, "ACD_BRAFTERCALL").value_or("");
    int seconds = 0;
    // The result is not checked because seconds keeps its 0 when the text is empty, does not start
    // with a number or overflows. "30s" gives 30.
    std::from_chars(wrap.data(), wrap.data() + wrap.size(), seconds);
    s.wrap_up_seconds = seconds;
    s.power_dial = tpx_.ReadUserAttribute(user, "ACD_POWERDIAL").value_or("") == "X";
    s.phone = AgentPhoneDevice([&](const std::string& field) { return tpx_.ReadUserAttribute(user, field); });
    tpx_.Log(" ACD phone number: " + s.phone);
    // Left as an optional, unlike the fields above, so the panel can tell a missing parameter from
    // an empty one.
    s.max_wait_alarm = tpx_.ReadParameter("ACDPARA", "GLOBAL", "MAXWAITALARM");
    panel_.OnOwnDatabaseSynced(s);
    // Sent after the panel has its settings, since the reply leads to StartMonitoring. Once the
    // ACD is known to be available, later syncs do not ask again.
    if (!acd_available_ && !tpx_.Send(acd_request::QueryCapabilities()))
      tpx_.Log("query of capabilities failed!");
  } else if (notice->name == node + "/$SYSTEM") {
    panel_.ReloadServiceTexts();
  }
}

bool AgentEventDispatch::ForOwnUser(const CTransactionParser& p) const {
  return AcdEqualNoCase(p.GetValue("USER"), tpx_.UserName());
}

// The first parser that matches decides, and its values are read from that same member right after
// Match. Transactions for another user do not reach the panel; only monitor reports leave a log
// line about it.
void AgentEventDispatch::HandleTransaction(const AgentServiceClient::Transaction& t) {
  if (monitor_status_.Match(t.text)) {
    if (!ForOwnUser(monitor_status_)) {
      tpx_.Log("The unknown agent <" + monitor_status_.GetValue("USER") + "> has been reported.");
      return;
    }
    // A damaged block does not hold back the report. Records read before the damage are already
    // stored, and slots the block did not reach keep their values from earlier reports.
    if (!variables_.Parse(t.data.data(), t.data.size()))
      tpx_.Log("CVarData: the variable block of the report is damaged");
    panel_.OnMonitorReport(monitor_status_, variables_);
  } else if (campaign_get_.Match(t.text)) {
    if (ForOwnUser(campaign_get_)) panel_.OnCampaignItem(campaign_get_);
  } else if (campaign_change_.Match(t.text)) {
    if (ForOwnUser(campaign_change_)) panel_.OnCampaignItemGone(campaign_change_);
  } else if (url_status_.Match(t.text)) {
    if (ForOwnUser(url_status_)) panel_.OnUrl(url_status_);
  }
}

void AgentEventDispatch::OnTransactions() {
  // Empties the queue on one event. Each transaction is acknowledged after it was handled,
  // including those that matched no parser or belonged to another user.
  while (auto t = tpx_.NextTransaction()) {
    tpx_.Log(">>> received transaction: " + t->text);
    HandleTransaction(*t);
    tpx_.Acknowledge(t->handle);
  }
}

void AgentEventDispatch::OnReply() {
  auto reply = tpx_.NextReply();
  if (!reply) return;
  tpx_.Log(">>> received reply: (" + std::to_string(reply->status) + ") " + reply->text);
  // Replies to the capability query are recognised by their text before any parser sees them, and
  // only status 1 counts as available.
  if (AcdStartsNoCase(reply->text, "QUERY ")) {
    acd_available_ = reply->status == 1;
    if (acd_available_) {
      // The message is held back while the panel reports the server as down, and
      // unsupported_shown_ keeps it from appearing again on later replies.
      panel_.StartMonitoring();
    } else if (!panel_.AcdServerDown() && !unsupported_shown_) {
      unsupported_shown_ = true;
      panel_.ShowMessage(1009, AgentText(1009), AgentMessageIcon::kWarning);
    }
    return;
  }
  if (agent_.Match(reply->text)) {
    HandleAgentReply(agent_);
  } else if (monitor_.Match(reply->text)) {
    panel_.OnMonitorReply(monitor_);
  } else if (campaign_state_.Match(reply->text)) {
    // Success needs both a STATE value and the description OK; an OK without a state is reported
    // to the panel as not done.
    const bool done = !campaign_state_.GetValue("STATE").empty() &&
                      AcdEqualNoCase(campaign_state_.GetValue("DESCRIPTION"), "OK");
    panel_.OnCampaignStateReply(reply->context, done);
  } else if (phone_call_.Match(reply->text)) {
    panel_.OnPhoneCallReply(reply->context,
                            AcdEqualNoCase(phone_call_.GetValue("DESCRIPTION"), "OK"));
  }
}

// Handles one error in particular: a telephone that another agent occupies. The user may then log
// that agent out and take over the number. Other errors are logged and shown, while a reply with
// description OK or without an error text ends here silently.
void AgentEventDispatch::HandleAgentReply(const CTransactionParser& reply) {
  if (reply.GetValue("DESCRIPTION") == "OK") return;
  const std::string error = reply.GetValue("ERRORSTR");
  if (error.empty()) return;
  const std::string upper = AcdUpper(error);
  static constexpr std::string_view kHead = "TELEPHONE '";
  static constexpr std::string_view kInUse = "' ALREADY IN USE BY AGENT ";
  const std::size_t marker = upper.find(kInUse);
  // In TELEPHONE '201' ALREADY IN USE BY AGENT "BOB" the head is 11 characters long and the marker
  // stands at 14, so the number is the 3 characters between them. A marker above 12 means the
  // number has at least two characters.
  if (upper.starts_with(kHead) && marker != std::string::npos && marker > 12) {
    const std::string device = tpx_.DisplayNumber(reply.GetValue("DEVICE"));
    if (!MayAssignNumbers(tpx_)) {
      panel_.ShowMessage(1004, AgentTextFormat(AgentText(1004), {device}),
                         AgentMessageIcon::kWarning);
      return;
    }
    const std::string number = upper.substr(kHead.size(), marker - kHead.size());
    std::string other = upper.substr(marker + kInUse.size());
    // Drops the first and last character, which enclose the name: "BOB" with its quotes becomes
    // BOB. Fewer than two characters give an empty name, which ends the dialogue below.
    other = other.size() >= 2 ? other.substr(1, other.size() - 2) : std::string();
    if (other.empty()) {
      tpx_.Log("server reported error \"" + error + "\"");
      return;
    }
    std::string other_name = tpx_.ReadUserAttribute(other, "NAME").value_or("");
    if (other_name.empty()) other_name = other;
    const bool yes = panel_.ShowMessage(
        1260, AgentTextFormat(AgentText(1260), {device, other_name}), AgentMessageIcon::kQuestion);
    if (!yes) return;
    // A name or number that does not fit a request text is not sent on.
    auto logout = acd_request::AgentLogoutOther(other);
    // Both requests are built before either is sent, so the other agent is not logged out when the
    // number cannot be assigned. The logout goes first because it is what should release the
    // device.
    auto assign = acd_request::AgentDevice(tpx_.UserName(), number);
    if (!logout || !assign) {
      tpx_.Log("server reported an agent or number that cannot be sent back: " + error);
      return;
    }
    tpx_.Send(*logout);
    tpx_.Send(*assign);
    return;
  }
  tpx_.Log("server reported error \"" + error + "\"");
  panel_.ShowMessage(1012, AgentTextFormat(AgentText(1012), {error}), AgentMessageIcon::kWarning);
}

void AgentEventDispatch::OnProviderError(std::uint32_t code) {
  panel_.ResetConnection();
  // Code 0 is not looked up. It gets the general message 1019, as does a code for which no text is
  // found.
  const std::string text = code == 0 ? std::string() : tpx_.ErrorText(code);
  if (text.empty()) {
    panel_.ShowMessage(1019, AgentText(1019), AgentMessageIcon::kWarning);
    return;
  }
  panel_.ShowMessage(
      1018,
      AgentTextFormat(AgentText(1018), {text, std::to_string(static_cast<std::int32_t>(code))}),
      AgentMessageIcon::kWarning);
}

}  // namespace agentpanel
