// Recording fakes of the client library, the directory and the number conversion for the agent
// panel's connection tests.
#pragma once

#include <deque>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "agentpanel/tpx_connection.h"

namespace agentpanel::testing {

// Stands in for the agent service, the user directory and the number rules, so that panel tests
// can run without any of them. Tests set the public fields first, the code under test calls
// through the base interfaces, and the tests then read back what was recorded. Session calls and
// sync sends share one log, which therefore also shows their order, while transactions are kept
// apart with their full arguments. Incoming notices, transactions and replies are queued by the
// test and handed out one per poll.
class FakeAgentClient : public AgentServiceClient {
 public:
  // 0 before startup and after cleanup, 1 once started or logged out, 2 while logged in.
  int state = 0;
  bool startup_ok = true;
  std::optional<LoginResult> login_result = LoginResult{"Default", "ALICE", "SRV1"};
  std::optional<std::string> reply_address = "ZVK:SRV1/ALICE.QueueAgent";
  std::vector<std::string> calls;
  std::vector<std::tuple<std::string, std::uint32_t, std::string>> sent;
  std::vector<void*> acknowledged;
  std::deque<DbSyncNotice> dbsync;
  std::deque<Transaction> transactions;
  std::deque<Reply> replies;
  std::map<std::uint32_t, std::string> error_texts;

  int State() override { return state; }
  bool Startup(const std::string& applet, std::uint32_t, const std::string&) override {
    // Logged before the outcome is decided, so a refused startup still appears in the log but
    // leaves the state as it was.
    calls.push_back("startup " + applet);
    if (startup_ok) state = 1;
    return startup_ok;
  }
  bool Cleanup() override {
    calls.push_back("cleanup");
    state = 0;
    return true;
  }
  std::optional<LoginResult> Login(bool silent, const std::string& profile) override {
    calls.push_back(std::string("login ") + (silent ? "silent " : "dialog ") + profile);
    // An empty login_result plays a failed or cancelled login: the state does not advance.
    if (login_result) state = 2;
    return login_result;
  }
  bool Logout() override {
    calls.push_back("logout");
    state = 1;
    return true;
  }
  std::vector<std::string> stored_profiles;
  // Before startup the list is empty whatever the test stored.
  std::vector<std::string> StoredProfiles() override { return state ? stored_profiles : std::vector<std::string>{}; }
  std::optional<std::string> ReplyAddress() override { return reply_address; }
  bool TransactionSend(const std::string& address, std::uint32_t context,
                       const std::string& text) override {
    sent.emplace_back(address, context, text);
    return true;
  }
  bool TransactionReplySimple(void* handle, const std::string& text,
                              std::uint32_t status) override {
    // Only an empty text with status 1 counts as an acknowledgement; other replies succeed without
    // being recorded.
    if (text.empty() && status == 1) acknowledged.push_back(handle);
    return true;
  }
  bool DbSyncSend(std::uint32_t type, const std::string& name) override {
    calls.push_back("dbsync " + std::to_string(type) + " " + name);
    return true;
  }
  // Takes the oldest entry first; an empty queue gives nullopt, which tells a polling caller that
  // nothing is waiting.
  template <typename T>
  static std::optional<T> Pop(std::deque<T>& q) {
    if (q.empty()) return std::nullopt;
    T v = q.front();
    q.pop_front();
    return v;
  }
  std::optional<DbSyncNotice> DbSyncGet() override { return Pop(dbsync); }
  std::optional<Transaction> TransactionGet() override { return Pop(transactions); }
  std::optional<Reply> TransactionGetReply() override { return Pop(replies); }
  std::string ErrorText(std::uint32_t code) override {
    auto it = error_texts.find(code);
    return it == error_texts.end() ? std::string() : it->second;
  }
};

class FakeAgentDirectory : public AgentDirectory {
 public:
  // "database/user/field" and "class/value/key"
  std::map<std::string, std::string> fields;
  std::map<std::string, std::vector<std::string>> privileges;

  std::optional<std::string> Get(const std::string& key) {
    auto it = fields.find(key);
    if (it == fields.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> ReadUserField(const std::string& db, const std::string& user,
                                           const std::string& field) override {
    return Get(db + "/" + user + "/" + field);
  }
  bool WriteUserField(const std::string& db, const std::string& user, const std::string& field,
                      const std::string& value) override {
    fields[db + "/" + user + "/" + field] = value;
    return true;
  }
  std::optional<std::string> ReadGroupField(const std::string& db, const std::string& group,
                                            const std::string& field) override {
    // Group fields share the map with user fields, so a test must store them with the GROUPATTR:
    // prefix in the user's place.
    return Get(db + "/GROUPATTR:" + group + "/" + field);
  }
  std::optional<std::string> ReadCorrelation(const std::string& cls, const std::string& value,
                                             const std::string& key) override {
    return Get(cls + "/" + value + "/" + key);
  }
  bool UserHasPrivilege(const std::string& user, const std::string& privilege) override {
    // operator[] adds an empty list for an unknown user, so a mere query can enlarge the map.
    for (const auto& p : privileges[user])
      if (p == privilege) return true;
    return false;
  }
  // Scans in key order, so of several users with the same value the one sorting first wins.
  std::optional<std::string> FindUserByField(const std::string& db, const std::string& field,
                                             const std::string& value) override {
    for (const auto& [key, v] : fields) {
      const std::string suffix = "/" + field;
      // Cuts the user out from between prefix and suffix: for "DB/ALICE/Tel" with db "DB" and
      // field "Tel", it takes 12 - 2 - 1 - 4 = 5 characters from position 3, "ALICE".
      if (v == value && key.starts_with(db + "/") && key.ends_with(suffix))
        return key.substr(db.size() + 1, key.size() - db.size() - 1 - suffix.size());
    }
    return std::nullopt;
  }
};

// Display form "+49 89 ..." from the stored "+4989..."; anything without "+" throws.
class FakeAgentNumbers : public AgentNumberFormat {
 public:
  // "+4989201" becomes "089201"; any other country code throws, which lets tests reach the
  // caller's failure path.
  std::string Localize(const std::string& n) override {
    if (!n.starts_with("+49")) throw std::runtime_error("no rule");
    return "0" + n.substr(3);
  }
  // The reverse: "089201" becomes "+4989201". A number already in the "+49" form throws, as it
  // does not start with 0.
  std::string Normalize(const std::string& n) override {
    if (!n.starts_with("0")) throw std::runtime_error("no rule");
    return "+49" + n.substr(1);
  }
  std::string Canonical(const std::string& n) override { return Normalize(n); }
};

}  // namespace agentpanel::testing
