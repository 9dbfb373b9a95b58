// An ACD peer for the test server: answers the agent panel's requests ("QUERY CAPABILITIES",
// AGENT, MONAGENT, CAMPREG, FORURL, CAMPQUERY, CAMPSTATE, CALLCLASS, PHONECALL) from a small
// agent table, and sends unsolicited state texts (MONAGENTSTATUS and any other) to the address an
// agent registered with REPLY=.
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

  // A script line: "status USER CAUSE", "state USER STATE [bac]", "send USER TEXT...".
  // False for a line it does not understand or a push that failed.
  bool Run(const std::string& line);

 private:
  TransactionReply Handle(const TransactionRequest& r);
  std::string MonitorText(const std::string& user, const Agent& a, const std::string& cause) const;

  MessagingServer* server_ = nullptr;
  mutable std::mutex lock_;
  bool capabilities_ = true;
  std::map<std::string, Agent> agents_;            // by upper-case user
  std::map<std::string, std::string> phone_owner_;  // device -> upper-case agent
  std::vector<std::string> requests_;
};

}  // namespace testing_server
