// Address solving over the shared (public) and the private directory database: a server address
// ("ZVK:" protocol ["." class] "/" user part) or a display name turned into the directory object
// behind it. One solver serves every caller: the main client's directory objects and lists (one
// process-wide solver over the session's databases) and the addressing control's directory (one
// per directory object over its own databases).
//
// The look-ups:
// - SolveAddress: user parts "GRP:", "PGRP:" and "LST:" name groups and lists without a read;
//   VOICE, PHONE and SMS numbers are searched under PHONE, PRIVTEL, SMS, GSM, VOICE (a multi-valued
//   key with its numbered values), the shared database first; SMTP values in upper, then lower case,
//   then as a group's ADDRESS; the session's node and MAILBOX give the user part as user id;
//   any other protocol is searched as a USER key, the shared database first.
// - SolveRealName: the USER whose NAME is the text, the private database first.
// - UsersNamed: every shared USER whose NAME is the text, for a choice among several.
//
// Four caches keep the answers of SolveAddressOrName (and GetAddressDisplayName), GetRealNameCached,
// SolveRealName (hits only) and SolvePhoneNumber until RemoveCaches, because list views ask for
// the same few addresses for every painted row. Every cache access happens under the solver's
// lock, held only for the map operation and never across a directory read; the solver may be used
// from any thread. Two threads that miss on the same key may both read the directory; the later
// insert replaces the earlier entry.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dba {

// Where a solver looks: the shared database's domain (empty: the default domain), the private
// database's (empty: none) and the session's node (empty: none).
struct SolverDatabases {
  std::string shared;
  std::string privateDb;
  std::string node;
};

// The outcome of one solving. `id` is the user id (the class value of its USER object), or the
// group or list name; `key` the key that matched in a phone-number search.
struct SolvedAddress {
  std::string id;
  bool found = false;      // a user was found
  bool isPrivate = false;  // found in the private database
  bool group = false;
  bool list = false;
  std::string protocol;  // upper case, at most 15 characters
  std::string user;      // the user part, at most 63 characters
  std::string key;
  bool Any() const { return found || group || list; }
};

// The cached answers. An entry is never changed in place: RemoveCaches drops them all.
class CAddress {
 public:
  virtual ~CAddress() = default;
  std::string text;  // the user id, group or list name
  bool found = false;
  bool isPrivate = false;
  bool group = false;
  bool list = false;
};
class CName {
 public:
  virtual ~CName() = default;
  std::string text;
  bool a = false;
  bool b = false;
  std::uint32_t value = 0;
};

// Statistics of SolveAddress: lookups counted and their milliseconds summed.
struct SolveStatistics {
  std::uint64_t calls = 0;
  std::uint64_t milliseconds = 0;
};

class AddressSolver {
 public:
  // The databases are asked at each look-up (a session's may change at login).
  explicit AddressSolver(std::function<SolverDatabases()> databases);
  ~AddressSolver();
  AddressSolver(const AddressSolver&) = delete;
  AddressSolver& operator=(const AddressSolver&) = delete;

  // Solves without any cache. An unparseable address leaves everything empty.
  void SolveAddress(const char* address, SolvedAddress& out);
  // Looks the value up under each key in turn, the shared database first, then the private one.
  // `key` (may be null) receives the key that matched. Returns found.
  bool FindUserByKeys(const char* value, const char* const* keys, int keyCount, std::string& id, std::string* key,
                      bool& isPrivate);
  // The ids of the shared database's users whose NAME is the text, in key order.
  std::vector<std::string> UsersNamed(const std::string& name);

  // Cached: true when the address stands for a user, a group or a distribution list. Protocol and
  // user part (may be null) are parsed from the address again on a hit.
  bool SolveAddressOrName(const char* address, std::string& id, bool& isPrivate, bool& group, bool& list,
                          std::string* protocol = nullptr, std::string* user = nullptr);
  // Cached: the name to show for an address; false when none was found.
  bool GetAddressDisplayName(const char* address, std::string& name);
  // Cached: the NAME of the user; an unknown id gives the id itself and false.
  bool GetRealNameCached(const char* id, std::string& name);
  // Cached on success only: the user whose NAME is the text, private database first.
  bool SolveRealName(const char* name, std::string& id, bool& isPrivate);
  // Cached: the user who owns the number (searched as "ZVK:VOICE/" + number).
  bool SolvePhoneNumber(const char* number, std::string& id, bool& isPrivate, std::string* key = nullptr);

  // Empties the four caches.
  void RemoveCaches();
  SolveStatistics Statistics();
  // The millisecond clock of the statistics (null: the system's tick count).
  void SetClock(std::function<std::uint64_t()> clock);

 private:
  struct State;
  std::function<SolverDatabases()> databases_;
  std::unique_ptr<State> state_;
};

}  // namespace dba
