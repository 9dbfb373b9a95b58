// An ACD peer for the test server: answers the agent panel's requests ("QUERY CAPABILITIES",
// AGENT, MONAGENT, CAMPREG, FORURL, CAMPQUERY, CAMPSTATE, CALLCLASS, PHONECALL) from a small
// agent table, and sends unsolicited state texts (MONAGENTSTATUS and any other) to the address an
// agent registered with REPLY=. Campaign items assigned with CAMPGET stay with the agent until
// CAMPCHN takes them back or a CAMPSTATE reports them done; CAMPQUERY sends them all again (one
// CAMPGET each, before its answer); a scripted reply replaces the next answer to a verb.
//
//   testing_server::AcdService acd;
//   acd.SetPhoneOwner("201", "BOB");
//   acd.Serve(server);                               // before or after Start
//   ...
//   acd.PushMonitorStatus("ALICE", "ALIVE", block);  // to ALICE's monitor registration
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "testing_server/messaging_server.h"

namespace testing_server {

class AcdService {
 public:
  struct Agent {
    std::string state = "INACTIVE";
    std::string messages = "ON";   // OFSTATE
    std::string campaigns = "OFF";  // CAMPSTATE
    std::string device;
    std::string monitor_address;  // from MONAGENT ... REPLY=, empty when not monitored
    std::uint32_t session = 0;
    bool after_call = false;  // the BAC flag
  };

  // Installs the request handlers on the server; the service must outlive it.
  void Serve(MessagingServer& server);

  // Whether "QUERY CAPABILITIES" is answered with status 1 (the default) or 0.
  void SetCapabilities(bool supported);
  // The device is held by another agent: an AGENT ... DEVICE= naming it is refused.
  void SetPhoneOwner(const std::string& device, const std::string& agent);
  void SetAgentState(const std::string& user, const std::string& state, bool after_call = false);
  std::optional<Agent> FindAgent(const std::string& user) const;
  // Every request text received, in order.
  std::vector<std::string> Requests() const;

  // Sends "MONAGENTSTATUS USER="<user>" CAUSE=<cause> DEVICE=.. STATE=.. OFSTATE=.. CAMPSTATE=..
  // [-BAC ]" with the block as attachment to the agent's monitor address. False when the agent
  // is not monitored or the send failed.
  bool PushMonitorStatus(const std::string& user, const std::string& cause,
                         const std::string& block = {});
  // Sends any text (with an optional attachment) to the agent's monitor address.
  bool PushText(const std::string& user, const std::string& text, const std::string& block = {});

  struct CampaignItem {
    std::string campaign;
    std::string item;
    std::string comment;
    std::string mode;      // "POWER" or empty
    std::string schedule;  // "c,y,m,d,h,m[,s]" or empty
    bool operator==(const CampaignItem&) const = default;
  };
  // Assigns an item to the agent: CAMPGET to its monitor address.
  bool PushCampaignItem(const std::string& user, const CampaignItem& item);
  // Takes an item back: CAMPCHN to the monitor address.
  bool PushCampaignGone(const std::string& user, const std::string& item);
  // The items assigned to the agent and not yet done, in order.
  std::vector<CampaignItem> CampaignItems(const std::string& user) const;
  // The next answer to `verb` is `text` with status 1, once.
  void ScriptReply(const std::string& verb, const std::string& text);

  // A script line: "status USER CAUSE", "state USER STATE [bac]", "send USER TEXT...",
  // "vars USER CAUSE NAME=VALUE..." (a MONAGENTSTATUS with a variable block: NWC, NWS, NACA,
  // NCEP, NLWT, NSFV, NSFF, NSFE numbers; SCEA, SRDI texts; LAID, LCEA lists of ';'-separated
  // elements; AWT a number shown as the pair's second value), "item USER CAMPAIGN ITEM [POWER]",
  // "gone USER ITEM", "reply VERB TEXT...". False for a line it does not understand or a push
  // that failed.
  bool Run(const std::string& line);

 private:
  TransactionReply Handle(const TransactionRequest& r);
  std::string MonitorText(const std::string& user, const Agent& a, const std::string& cause) const;
  static std::string CampaignGetText(const std::string& user, const CampaignItem& item);
  void ResendCampaignItems(const std::string& query);

  MessagingServer* server_ = nullptr;
  mutable std::mutex lock_;
  bool capabilities_ = true;
  std::map<std::string, Agent> agents_;            // by upper-case user
  std::map<std::string, std::string> phone_owner_;  // device -> upper-case agent
  std::vector<std::string> requests_;
  std::map<std::string, std::vector<CampaignItem>> items_;  // by upper-case user
  std::map<std::string, std::vector<std::string>> scripted_;  // verb -> next answers
};

}  // namespace testing_server
