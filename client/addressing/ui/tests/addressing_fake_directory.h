// A small directory for the window tests: a few users in the correl database and one private
// contact, seen both by resolution and by the name search.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client_addressing/name_resolution.h"
#include "client_addressing/name_search.h"

namespace veldra::addressing::testing {

// Answers both name resolution and the name search from one in-memory user list, so the two sides
// agree on who exists. Lookups and searches scan that list in order, compare case-sensitively and
// hand back copies; the searches give nothing for the private side. FindByName also logs each call
// with its thread, and ShowMessage keeps the message ids, so a test can check afterwards what was
// asked. The mutex covers the call log alone, so the user list must not change while another
// thread resolves.
class WindowTestDirectory : public ResolutionDirectory, public SearchDirectory {
 public:
  WindowTestDirectory() {
    users = {
        {"SMITH", {{"NAME", "Smith"}, {"SMTP", "smith@example.org"}}},
        {"JOHNSON", {{"NAME", "Johnson"}, {"PREFERRED", "SMTP"}, {"SMTP", "jo@example.org"}}},
        {"JONES", {{"NAME", "Jones"}, {"PREFERRED", "FAXG3"}, {"FAXG3", "030 1234567"}, {"VOICE", "030 7654321"}}},
        {"MILLER", {{"NAME", "Miller"}, {"PRIVTEL", "089 555"}, {"VOICE", "089 556"}, {"PREFERRED", "SMTP"},
                    {"SMTP", "m@example.org"}}},
        {"NOMAIL", {{"NAME", "Jonathan"}, {"FAXG3", "040 1"}}},
    };
  }

  // ---- SearchDirectory
  std::vector<SearchHit> PeopleByPrefix(bool isPrivate, std::string_view prefix, std::string_view tenant,
                                        std::size_t limit, const std::atomic<bool>*) override {
    return UsersByKeyPrefix(isPrivate, "NAME", prefix, tenant, limit);
  }
  // The tenant and the limit are ignored, for PeopleByPrefix too. Prefix "Jo" on NAME gives
  // Johnson, Jones and Jonathan in list order, "jo" gives none, and an empty prefix gives each
  // user that has the key.
  std::vector<SearchHit> UsersByKeyPrefix(bool isPrivate, std::string_view key, std::string_view prefix,
                                          std::string_view, std::size_t) override {
    std::vector<SearchHit> out;
    if (isPrivate) return out;
    for (const auto& u : users)
      if (const std::string* v = u.Value(std::string(key)); v && v->compare(0, prefix.size(), prefix) == 0)
        out.push_back({*v, u.id, false});
    return out;
  }
  void WalkUsers(bool isPrivate, const std::function<bool(const DirectoryRecord&)>& visit,
                 const std::atomic<bool>*) override {
    if (isPrivate) return;
    for (const auto& u : users)
      if (const std::string* n = u.Value("NAME"); n && !visit({u.id, *n, "", true})) return;
  }

  // ---- ResolutionDirectory
  std::optional<DirectoryUser> FindByName(std::string_view name, bool) override {
    {
      // The inner block releases the lock before the scan, so the lock is held just for the
      // append.
      std::lock_guard lock(callsMutex);
      findByNameCalls.emplace_back(std::string(name), std::this_thread::get_id());
    }
    for (const auto& u : users)
      if (const std::string* n = u.Value("NAME"); n && *n == name) return u;
    return std::nullopt;
  }
  std::optional<DirectoryUser> FindUserId(std::string_view id) override {
    for (const auto& u : users)
      if (u.id == id) return u;
    return std::nullopt;
  }
  std::optional<std::string> FindGroup(std::string_view, GroupKind) override { return std::nullopt; }
  bool IsRegisteredNode(std::string_view) override { return false; }
  bool IsNumberField(std::string_view key) override {
    return key == "FAXG3" || key == "VOICE" || key == "PRIVTEL" || key == "PHONE" || key == "GSM";
  }
  std::string NormalizeNumber(std::string_view number) override {
    // Only digits are kept, then one leading zero becomes +49: "030 1234567" turns into
    // "+49301234567". A lone "0" stays as it is.
    std::string digits;
    for (char c : number)
      if (c >= '0' && c <= '9') digits += c;
    return digits.size() > 1 && digits[0] == '0' ? "+49" + digits.substr(1) : digits;
  }
  std::optional<DirectoryUser> UserOfNumber(std::string_view) override { return std::nullopt; }
  std::string SessionNode() override { return "NODE1"; }
  void ShowMessage(int id, const std::vector<std::string>&) override { messages.push_back(id); }

  std::vector<DirectoryUser> users;
  std::vector<int> messages;
  std::mutex callsMutex;  // FindByName may be called by the control's resolving thread
  // Take callsMutex to read this while a resolving thread may still run.
  std::vector<std::pair<std::string, std::thread::id>> findByNameCalls;
};

}  // namespace veldra::addressing::testing
