// A host for the telephony tests: records posted events, wave commands and transactions, and
// answers the session and directory questions from tables the test fills.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "telephony/telephony_host.h"

namespace telephony {

// Lets phone code run against plain data: each action called through the host interface is
// appended to a public vector, and each question is answered from a constant, a public field or a
// map. A test sets the fields and maps first, makes the calls, then compares the vectors, which
// keep call order. Nothing here empties them, so records from earlier steps stay until the test
// clears them. There is no locking, so calls and checks belong on one thread.
struct FakeTelephonyHost : TelephonyHost {
  struct Event {
    std::uint32_t code;
    std::uintptr_t value;
    std::string text;
    bool operator==(const Event&) const = default;
  };
  struct Sent {
    std::string recipient;
    std::string text;
    bool simple;
    bool operator==(const Sent&) const = default;
  };

  void PostEvent(std::uint32_t code, std::uintptr_t value) override {
    events.push_back({code, value, {}});
  }
  void PostEventText(std::uint32_t code, const std::string& text) override {
    // Value 0 fills the unused slot, so an empty text gives a record equal to PostEvent(code, 0).
    events.push_back({code, 0, text});
  }
  bool SendWaveCommand(const std::string& text) override {
    // Recorded before the result is chosen, so a refused command still shows up in wave.
    wave.push_back(text);
    return has_wave;
  }
  void ClearWindowText(void* window) override { cleared.push_back(window); }
  bool TransactionSend(const std::string& recipient, std::uint32_t number,
                       const std::string& text) override {
    // Only this overload adds a number, so indexes differ once simple sends are mixed in: after
    // one simple and one numbered send, sent[1] belongs to numbers[0].
    numbers.push_back(number);
    sent.push_back({recipient, text, false});
    return accept_sends;
  }
  bool TransactionSendSimple(const std::string& recipient, const std::string& text) override {
    sent.push_back({recipient, text, true});
    return accept_sends;
  }
  // Holds the same node and user as SessionNode and SessionUser; change the three together.
  std::string LocalNetworkAddress() const override { return "ZVK:NODE/ME"; }
  std::string ComputerName() const override { return computer; }
  std::string SessionUser() const override { return "ME"; }
  std::string SessionNode() const override { return "NODE"; }
  std::string OwnPhoneNumber() const override { return own_phone; }
  std::string VoiceBoxNumber() const override { return voice_box; }
  bool TelephoneMonitorEnabled() const override { return monitor_enabled; }
  bool IsPresenceActive() const override { return presence_active; }
  std::optional<std::string> IdleNotifyUserId(const std::string& user) override {
    const auto it = notify_users.find(user);
    // A missing user gives nullopt, while a user mapped to "" gives a present but empty id.
    if (it == notify_users.end()) return std::nullopt;
    return it->second;
  }
  std::string PhoneDatabase() const override { return phone_db; }
  std::string UserPhoneNumber(const std::string& user) override {
    const auto it = user_phones.find(user);
    return it == user_phones.end() ? std::string() : it->second;
  }
  std::optional<std::string> SolvePhoneNumber(const std::string& number) override {
    // The map is walked in key order and the match is exact: if ANN and BOB both have 201, ANN is
    // returned, and 0201 finds nobody.
    for (const auto& [user, phone] : user_phones) {
      if (phone == number) return user;
    }
    return std::nullopt;
  }
  std::string RealNameCached(const std::string& user) override {
    const auto it = real_names.find(user);
    return it == real_names.end() ? std::string() : it->second;
  }
  std::string LocalizeNumberForUser(const std::string& number) override { return "0" + number; }

  std::vector<std::uint32_t> Codes() const {
    std::vector<std::uint32_t> codes;
    for (const Event& e : events) codes.push_back(e.code);
    return codes;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const Sent& s : sent) texts.push_back(s.text);
    return texts;
  }

  std::vector<Event> events;
  std::vector<std::string> wave;
  // Pointers are stored and not dereferenced here, so any distinct value can serve as a window.
  std::vector<void*> cleared;
  std::vector<Sent> sent;
  std::vector<std::uint32_t> numbers;
  bool has_wave = true;
  bool accept_sends = true;
  bool monitor_enabled = true;
  bool presence_active = false;
  std::string computer = "PC1";
  std::string own_phone = "200";
  std::string voice_box = "299";
  std::string phone_db = "correlphone";
  std::map<std::string, std::string> notify_users;  // user -> presence user id
  std::map<std::string, std::string> user_phones;   // user -> PHONE
  std::map<std::string, std::string> real_names;    // user -> display name
};

}  // namespace telephony
