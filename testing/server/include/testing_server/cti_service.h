// A CTI peer for the test server: telephones that ring, connect, hold and clear. It answers the
// client's CTI commands (sent to "ZVK:CTI/<device>": QUERY CAPABILITIES, MONITOR, PHONESTATE,
// PHONECALL, ANSWERCALL, HOLD, ALTERNATE, FORWARD, CONSULTATION, CONFERENCE, DEFLECT,
// DISCONNECT) and reports every change of a device's calls as an unsolicited
// "MONITORSTATUS DEVICE=.. ID=.. CALLER=.. CALLEE=.. STATE=.. DEVCAPA=.." to the address that
// monitors the device. Scripted failure statuses and replies replace the next answer of a verb.
//
//   testing_server::CtiService cti;
//   cti.AddDevice("200");
//   cti.Serve(server);                       // QUERY/PHONECALL not for ZVK:CTI/ go to `fallback`
//   std::uint32_t id = cti.Ring("200", "301");   // ALERTING to 200's monitor
//   cti.Connect("200", id); cti.Hold("200", id); cti.Clear("200", id);
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "testing_server/messaging_server.h"

namespace testing_server {

class CtiService {
 public:
  struct Call {
    std::uint32_t id = 0;
    std::string caller;
    std::string callee;
    std::string state;
    std::string conference_list;
  };
  struct Device {
    std::string monitor_address;  // from MONITOR ... REPLY=, empty when not monitored
    std::uint32_t session = 0;
    std::vector<Call> calls;
  };

  // Installs the handlers of the CTI verbs. A QUERY or PHONECALL whose recipient is not a CTI
  // address goes to `fallback` (e.g. another peer's handler) when one is given.
  void Serve(MessagingServer& server, TransactionHandler fallback = {});

  // A device the service knows; MONITOR of any other device is answered with status 8.
  void AddDevice(const std::string& device);
  // The words of the QUERY CAPABILITIES answer (all nine by default).
  void SetCapabilities(const std::string& words);
  // The DEVCAPA value of every call report (hexadecimal; "3e1" by default).
  void SetCallCapabilities(const std::string& hex);
  // The next request of the verb is answered with this status and text instead (text empty: the
  // request's own text). Several scripted answers of one verb are used in order.
  void ScriptReply(const std::string& verb, std::uint32_t status, const std::string& text = {});

  std::optional<Device> FindDevice(const std::string& device) const;
  std::vector<std::string> Requests() const;  // every query text received, in order

  // Device events; each pushes the call's MONITORSTATUS. Ring returns the new call id (0 when
  // the device is unknown or not monitored).
  std::uint32_t Ring(const std::string& device, const std::string& caller);
  bool Connect(const std::string& device, std::uint32_t id);
  bool Hold(const std::string& device, std::uint32_t id);
  bool Clear(const std::string& device, std::uint32_t id);
  // Any text to the device's monitor address.
  bool PushText(const std::string& device, const std::string& text);

  // A script line: "ring DEV CALLER", "connect DEV ID", "hold DEV ID", "clear DEV ID",
  // "send DEV TEXT...". False for a line it does not understand or an event that failed.
  bool Run(const std::string& line);

 private:
  TransactionReply Handle(const TransactionRequest& r);
  // Sets the call's state and pushes its report; false when there is no such call.
  bool ChangeLocked(const std::string& device, std::uint32_t id, const std::string& state,
                    std::string* text, std::string* address, std::uint32_t* session);
  bool Push(const std::string& device, const std::string& address, std::uint32_t session,
            const std::string& text);
  std::string ReportLocked(const std::string& device, const Call& call) const;
  bool Change(const std::string& device, std::uint32_t id, const std::string& state);

  MessagingServer* server_ = nullptr;
  TransactionHandler fallback_;
  mutable std::mutex lock_;
  std::map<std::string, Device> devices_;
  std::map<std::string, std::deque<TransactionReply>> scripted_;
  std::vector<std::string> requests_;
  std::string capabilities_ =
      "CONFERENCE ANSWERCALL ALTERNATE FORWARD CONSULTATION DEFLECT DISCONNECT HOLD HOLDOFF";
  std::string devcapa_ = "3e1";
  std::uint32_t next_call_ = 1;
};

}  // namespace testing_server
