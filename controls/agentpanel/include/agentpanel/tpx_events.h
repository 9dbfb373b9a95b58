// Dispatch of the client library's registered message ("wm_TPXAPI") in the agent panel: database
// synchronisation notices, received transactions (acknowledged after handling), replies to the
// panel's requests, provider errors and warnings. What the panel does with each report is left to
// an `AgentPanelEvents` implementation; the protocol decisions (whose report it is, which reply
// parser takes a text, the number take-over question) are made here.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

#include "agentpanel/transaction_parser.h"
#include "agentpanel/tpx_connection.h"
#include "agentpanel/var_data.h"

namespace agentpanel {

enum class AgentMessageIcon { kWarning, kError, kQuestion };

// The USER record values the panel takes when its own database has been synchronised.
struct AgentOwnSettings {
  std::string title;                       // "ACD Agent - <NAME>"
  int wrap_up_seconds = 0;                 // ACD_BRAFTERCALL
  bool power_dial = false;                 // ACD_POWERDIAL == "X"
  std::string phone;                       // ACD_PHONE
  std::optional<std::string> max_wait_alarm;  // ACDPARA/GLOBAL MAXWAITALARM, when present
};

class AgentPanelEvents {
 public:
  virtual ~AgentPanelEvents() = default;
  // Every registered message: the watchdog count restarts.
  virtual void OnAnyEvent() {}
  // A numbered message box; for a question the result is true on Yes.
  virtual bool ShowMessage(int id, const std::string& text, AgentMessageIcon icon) { return false; }
  virtual void OnOwnDatabaseSynced(const AgentOwnSettings&) {}
  virtual void ReloadServiceTexts() {}
  virtual void ResetConnection() {}
  virtual void StartMonitoring() {}
  virtual bool AcdServerDown() { return false; }
  virtual void OnMonitorReport(const CTransactionParser&, const CVarData&) {}
  virtual void OnMonitorReply(const CTransactionParser&) {}
  virtual void OnCampaignItem(const CTransactionParser&) {}
  virtual void OnCampaignItemGone(const CTransactionParser&) {}
  virtual void OnUrl(const CTransactionParser&) {}
  // The CAMPSTATE reply for a context item: done when STATE is set and DESCRIPTION is "OK".
  virtual void OnCampaignStateReply(std::uint32_t context, bool done) {}
  virtual void OnPhoneCallReply(std::uint32_t context, bool ok) {}
};

// The first %s (or %d) of a message text replaced in turn by the arguments.
std::string AgentTextFormat(std::string text, std::initializer_list<std::string> args);

// Whether the logged-in user may assign phone numbers: SYS_ADVUSER, SYS_SUPERVISOR, or roaming
// agents ("ROAMING_AGENTS" of ACDPARA/GLOBAL is "2").
bool MayAssignNumbers(CTpx& tpx);

// The agent's phone device among the user's entries that `read` gives: the panel's own
// "ACD_PHONE" first, else "ACD_PHONE#", which the configurator writes; empty when neither holds one.
std::string AgentPhoneDevice(const std::function<std::optional<std::string>(const std::string& field)>& read);

class AgentEventDispatch {
 public:
  AgentEventDispatch(CTpx& tpx, AgentPanelEvents& panel);

  // The registered message: event code and value.
  void OnTpxApi(std::uint32_t code, std::uint32_t value);

  bool AcdAvailable() const { return acd_available_; }
  const CVarData& Variables() const { return variables_; }

  // The AGENT reply (DESCRIPTION, ERRORSTR, DEVICE): the number take-over rules.
  void HandleAgentReply(const CTransactionParser& reply);

 private:
  void OnDbSync();
  void OnTransactions();
  void OnReply();
  void OnProviderError(std::uint32_t code);
  void HandleTransaction(const AgentServiceClient::Transaction& t);
  bool ForOwnUser(const CTransactionParser& p) const;

  CTpx& tpx_;
  AgentPanelEvents& panel_;
  bool acd_available_ = false;
  bool unsupported_shown_ = false;
  CVarData variables_;
  CTransactionParser monitor_status_{"MONAGENTSTATUS"};
  CTransactionParser agent_{"AGENT"};
  CTransactionParser monitor_{"MONAGENT"};
  CTransactionParser campaign_get_{"CAMPGET"};
  CTransactionParser campaign_state_{"CAMPSTATE"};
  CTransactionParser campaign_change_{"CAMPCHN"};
  CTransactionParser phone_call_{"PHONECALL"};
  CTransactionParser url_status_{"URLSTATUS"};
};

}  // namespace agentpanel
