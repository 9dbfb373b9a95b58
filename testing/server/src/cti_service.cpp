// The CTI peer of the test server. Commands are read with a small reader of its own (blank-
// separated NAME=VALUE items, no quoting: the client's command texts carry none), so that the
// client's parser is not judged by itself.
#include "testing_server/cti_service.h"

#include <cctype>
#include <sstream>
#include <utility>

namespace testing_server {

namespace {

// Plays a telephony server for tests: it keeps devices with their calls, answers client commands
// and reports call changes to whoever monitors a device. Serve routes the verbs to Handle, while a
// test drives the other side through Ring, Connect, Hold, Clear and PushText, or through text
// lines given to Run. Both sides change state under lock_, copy the report text, address and
// session, and send through Push after the lock is released. Methods ending in Locked expect the
// caller to hold lock_.
std::string CtiPeerUpper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The value of NAME= among the blank-separated items after the verb; "" when absent.
std::string CtiPeerValue(const std::string& query, const std::string& name) {
  std::istringstream in(query);
  std::string item;
  in >> item;  // the verb
  while (in >> item) {
    const auto eq = item.find('=');
    // The item's name is upper-cased but the wanted name is not, so callers must pass it in
    // capitals. Only the first '=' splits: "a=b=c" has the name "A" and the value "b=c".
    if (eq != std::string::npos && CtiPeerUpper(item.substr(0, eq)) == name) {
      return item.substr(eq + 1);
    }
  }
  return {};
}

// Matches a whole item exactly, case included: "OFF" is found in "HOLD ID=3 OFF", but not in "HOLD
// ID=3 off" or "HOLD MODE=OFF".
bool CtiPeerHasWord(const std::string& query, const std::string& word) {
  std::istringstream in(query);
  std::string item;
  while (in >> item) {
    if (item == word) return true;
  }
  return false;
}

// The device of a CTI address "ZVK:CTI/<device>"; nothing for any other recipient.
std::optional<std::string> CtiPeerDevice(const std::string& recipient) {
  // The prefix is compared without regard to case, so "zvk:cti/201" gives "201". A match proves at
  // least eight characters, which keeps the substr below in range.
  if (CtiPeerUpper(recipient.substr(0, 8)) != "ZVK:CTI/") return std::nullopt;
  return recipient.substr(8);
}

std::uint32_t CtiPeerId(const std::string& text) {
  try {
    // Leading digits are enough, so "12x" gives 12. Text without a number makes stoul throw and
    // ends as 0, which callers treat as "no call".
    return static_cast<std::uint32_t>(std::stoul(text));
  } catch (...) {
    return 0;
  }
}

// A report copied out under the lock, so that it can be sent later without looking at the device
// again.
struct CtiPeerPush {
  std::string device, address, text;
  std::uint32_t session = 0;
};

}  // namespace

void CtiService::Serve(MessagingServer& server, TransactionHandler fallback) {
  {
    // The fallback is stored before the handlers are registered, so the first request already
    // finds it. The handlers capture this object, which must outlive their use.
    std::lock_guard g(lock_);
    server_ = &server;
    fallback_ = std::move(fallback);
  }
  for (const char* verb : {"QUERY", "MONITOR", "PHONESTATE", "PHONECALL", "ANSWERCALL", "HOLD",
                           "ALTERNATE", "FORWARD", "CONSULTATION", "CONFERENCE", "DEFLECT",
                           "DISCONNECT"}) {
    server.SetTransactionHandler(verb, [this](const TransactionRequest& r) { return Handle(r); });
  }
}

void CtiService::AddDevice(const std::string& device) {
  std::lock_guard g(lock_);
  // Indexing creates an empty entry if there is none; adding a known device again keeps its calls
  // and monitor.
  devices_[device];
}

void CtiService::SetCapabilities(const std::string& words) {
  std::lock_guard g(lock_);
  capabilities_ = words;
}

void CtiService::SetCallCapabilities(const std::string& hex) {
  std::lock_guard g(lock_);
  devcapa_ = hex;
}

void CtiService::ScriptReply(const std::string& verb, std::uint32_t status,
                             const std::string& text) {
  std::lock_guard g(lock_);
  // Replies queue up per verb, and Handle uses one for each matching request, oldest first. The
  // verb is stored in capitals to match that lookup.
  scripted_[CtiPeerUpper(verb)].push_back({status, text, std::nullopt});
}

std::optional<CtiService::Device> CtiService::FindDevice(const std::string& device) const {
  std::lock_guard g(lock_);
  const auto it = devices_.find(device);
  if (it == devices_.end()) return std::nullopt;
  // Returns a copy, which does not follow later changes.
  return it->second;
}

std::vector<std::string> CtiService::Requests() const {
  std::lock_guard g(lock_);
  return requests_;
}

std::string CtiService::ReportLocked(const std::string& device, const Call& call) const {
  std::string text = "MONITORSTATUS DEVICE=" + device + " ID=" + std::to_string(call.id) +
                     " CALLER=" + call.caller + " CALLEE=" + call.callee + " STATE=" +
                     call.state + " DEVCAPA=" + devcapa_;
  if (!call.conference_list.empty()) text += " CONFERENCELIST=" + call.conference_list;
  return text;
}

// Sets the state of one call and fills the three outputs for a report. For an unknown device or
// call it returns false and leaves the outputs untouched.
bool CtiService::ChangeLocked(const std::string& device, std::uint32_t id,
                              const std::string& state, std::string* text, std::string* address,
                              std::uint32_t* session) {
  const auto it = devices_.find(device);
  if (it == devices_.end()) return false;
  auto& calls = it->second.calls;
  for (auto call = calls.begin(); call != calls.end(); ++call) {
    if (call->id != id) continue;
    call->state = state;
    *text = ReportLocked(device, *call);
    *address = it->second.monitor_address;
    *session = it->second.session;
    // An idle call is removed, but only after its report has been built from it. Returning at once
    // keeps the erased iterator from being used.
    if (state == "IDLE") calls.erase(call);
    return true;
  }
  return false;
}

bool CtiService::Push(const std::string& device, const std::string& address,
                      std::uint32_t session, const std::string& text) {
  // An empty address means that nobody monitors the device.
  if (address.empty() || server_ == nullptr) return false;
  return server_->Send(session, TransactionMessage("ZVK:CTI/" + device, address, text));
}

// False can also mean that the state did change but the report was not sent, for example on an
// unmonitored device.
bool CtiService::Change(const std::string& device, std::uint32_t id, const std::string& state) {
  std::string text, address;
  std::uint32_t session = 0;
  {
    std::lock_guard g(lock_);
    if (!ChangeLocked(device, id, state, &text, &address, &session)) return false;
  }
  return Push(device, address, session, text);
}

std::uint32_t CtiService::Ring(const std::string& device, const std::string& caller) {
  std::string text, address;
  std::uint32_t session = 0, id = 0;
  {
    std::lock_guard g(lock_);
    const auto it = devices_.find(device);
    // An unmonitored device gets no call at all, and no call number is used up.
    if (it == devices_.end() || it->second.monitor_address.empty()) return 0;
    Call call{next_call_++, caller, device, "ALERTING", {}};
    id = call.id;
    // The report must be built before the call is moved into the list.
    text = ReportLocked(device, call);
    it->second.calls.push_back(std::move(call));
    address = it->second.monitor_address;
    session = it->second.session;
  }
  return Push(device, address, session, text) ? id : 0;
}

bool CtiService::Connect(const std::string& device, std::uint32_t id) {
  return Change(device, id, "CONNECTED");
}
bool CtiService::Hold(const std::string& device, std::uint32_t id) {
  return Change(device, id, "HOLD");
}
bool CtiService::Clear(const std::string& device, std::uint32_t id) {
  return Change(device, id, "IDLE");
}

// Sends the text to the monitor as it stands, without touching any call.
bool CtiService::PushText(const std::string& device, const std::string& text) {
  std::string address;
  std::uint32_t session = 0;
  {
    std::lock_guard g(lock_);
    const auto it = devices_.find(device);
    if (it == devices_.end()) return false;
    address = it->second.monitor_address;
    session = it->second.session;
  }
  return Push(device, address, session, text);
}

TransactionReply CtiService::Handle(const TransactionRequest& r) {
  const std::optional<std::string> target = CtiPeerDevice(r.recipient);
  TransactionHandler fallback;
  std::vector<CtiPeerPush> pushes;
  // Unless a branch below changes it, the reply is status 1 with the request text echoed.
  TransactionReply reply{1, r.query, std::nullopt};
  {
    std::lock_guard g(lock_);
    // Queries and calls not sent to a CTI address belong to the earlier handler, if there is one.
    // It is copied here and called after unlocking; such requests are not recorded.
    if (!target && (r.verb == "QUERY" || r.verb == "PHONECALL") && fallback_) {
      fallback = fallback_;
    } else {
      requests_.push_back(r.query);
      auto scripted = scripted_.find(r.verb);
      if (scripted != scripted_.end() && !scripted->second.empty()) {
        // A scripted reply replaces the normal handling entirely: no call changes and nothing is
        // pushed. An empty text echoes the request.
        reply = scripted->second.front();
        scripted->second.pop_front();
        if (reply.query.empty()) reply.query = r.query;
        return reply;
      }
      // DEVICE= wins over the address: "HOLD ID=3" sent to "ZVK:CTI/201" acts on 201. MONITOR and
      // PHONESTATE never fall back to the address, and PHONECALL looks up CALLER= instead.
      const std::string device =
          r.verb == "MONITOR" || r.verb == "PHONESTATE" || CtiPeerValue(r.query, "DEVICE") != ""
              ? CtiPeerValue(r.query, "DEVICE")
              : target.value_or(std::string());
      auto dev = devices_.find(r.verb == "PHONECALL" ? CtiPeerValue(r.query, "CALLER") : device);
      // Reports a state change of one of the device's calls after the lock is released.
      auto change = [&](std::uint32_t id, const std::string& state) {
        // Dereferences dev, so it may be called only in the branches after the unknown-device
        // check.
        CtiPeerPush p;
        p.device = dev->first;
        if (ChangeLocked(dev->first, id, state, &p.text, &p.address, &p.session)) {
          pushes.push_back(std::move(p));
          return true;
        }
        return false;
      };
      const std::uint32_t id = CtiPeerId(CtiPeerValue(r.query, "ID"));
      // Tested before the device check, so capabilities can be queried without a known device.
      if (r.verb == "QUERY") {
        reply.query = "QUERY " + capabilities_;
      } else if (dev == devices_.end()) {
        reply.status = 8;  // unknown device
      } else if (r.verb == "MONITOR") {
        if (CtiPeerHasWord(r.query, "OFF")) {
          dev->second.monitor_address.clear();
        } else {
          // One monitor per device: a new request replaces the previous address and session.
          dev->second.monitor_address = CtiPeerValue(r.query, "REPLY");
          dev->second.session = r.session;
        }
      } else if (r.verb == "PHONESTATE") {
        const std::string state =
            dev->second.calls.empty() ? "IDLE" : dev->second.calls.front().state;
        reply.query = "PHONESTATE DEVICE=" + dev->first + " STATE=" + state;
      } else if (r.verb == "PHONECALL") {
        Call call{next_call_++, dev->first, CtiPeerValue(r.query, "CALLEE"), "DIALING", {}};
        dev->second.calls.push_back(call);
        // The call is already DIALING; this only queues the report of it.
        change(call.id, "DIALING");
      } else if (r.verb == "ANSWERCALL") {
        if (!change(id, "CONNECTED")) reply.status = 3;
      } else if (r.verb == "HOLD") {
        if (!change(id, CtiPeerHasWord(r.query, "OFF") ? "CONNECTED" : "HOLD")) reply.status = 3;
      } else if (r.verb == "DISCONNECT") {
        // Without a usable ID every call of the device is cleared. The loop ends because each
        // change to IDLE erases the front call.
        if (id != 0) {
          if (!change(id, "IDLE")) reply.status = 3;
        } else {
          while (!dev->second.calls.empty()) change(dev->second.calls.front().id, "IDLE");
        }
      } else if (r.verb == "CONFERENCE") {
        const std::uint32_t held = CtiPeerId(CtiPeerValue(r.query, "HOLDID"));
        // Without HOLDID= no call changes and the request is just echoed.
        if (held != 0) {
          change(held, "CONFERENCED");
          if (!change(id, "CONFERENCED")) reply.status = 3;
        }
      } else if (r.verb == "FORWARD" || r.verb == "DEFLECT") {
        // The call leaves this device, so it ends here as IDLE. ALTERNATE and CONSULTATION have no
        // branch and only get the echo.
        if (!change(id, "IDLE")) reply.status = 3;
      }
    }
  }
  if (fallback) return fallback(r);
  // Reports go out in the order of the changes, before the reply is returned.
  for (const CtiPeerPush& p : pushes) Push(p.device, p.address, p.session, p.text);
  return reply;
}

// Takes lines such as "ring 201 305", "connect 201 3" or "send 201 some text"; commands must be in
// lower case.
bool CtiService::Run(const std::string& line) {
  std::istringstream in(line);
  std::string command, device;
  in >> command >> device;
  if (device.empty()) return false;
  if (command == "ring") {
    std::string caller;
    in >> caller;
    return !caller.empty() && Ring(device, caller) != 0;
  }
  if (command == "send") {
    std::string text;
    // Skips the blanks before the text, then keeps the rest of the line with its inner blanks.
    std::getline(in >> std::ws, text);
    return !text.empty() && PushText(device, text);
  }
  std::string id_text;
  in >> id_text;
  const std::uint32_t id = CtiPeerId(id_text);
  if (id == 0) return false;
  if (command == "connect") return Connect(device, id);
  if (command == "hold") return Hold(device, id);
  if (command == "clear") return Clear(device, id);
  return false;
}

}  // namespace testing_server
