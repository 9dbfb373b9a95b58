// What the directory and journal code of the client needs of the session: the names of the
// user, the node and the two directory databases, the privileges, the first-synchronisation flag,
// the user's time zone, and the session's pending sends and message-id files. The list workers
// use these as well as the user-interface thread, so every implementation answers from any
// thread (the plain SessionState below keeps its fields under one lock). The session object
// implements the interface and installs itself; until then SessionState stands in.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "client_framework/services.h"

namespace directory {

inline constexpr std::size_t kEntrySize = 2024;
using EntryBytes = std::array<std::uint8_t, kEntrySize>;

class DirectorySession {
 public:
  virtual ~DirectorySession() = default;

  // 0: the public (correl) database, the node name; 1: the user's private one.
  virtual std::string DatabaseName(int index) const = 0;
  virtual std::string NodeName() const = 0;
  virtual std::string UserName() const = 0;
  // The user's own address, "ZVK:<node>/<user>".
  std::string UserAddress() const { return "ZVK:" + NodeName() + "/" + UserName(); }
  virtual bool HasPrivilege(client::Privilege privilege) const = 0;
  bool IsSupervisor() const {
    return HasPrivilege(client::Privilege::Supervisor) || HasPrivilege(client::Privilege::AcdSuper);
  }
  // Whether all databases have been synchronised once in this login.
  virtual bool FirstSyncDone() const = 0;
  // The session's time-zone id (for journal dates in the user's zone).
  virtual std::int32_t TimeZoneId() const = 0;
  // The user is an ACD agent of this session.
  virtual bool IsAcdAgent() const = 0;

  // A document handed to the service provider and not yet in the outbox journal.
  virtual bool FindPendingSend(std::uint32_t mid, EntryBytes& record) const = 0;
  // The local file of a message ("" when it has none), and its removal together with the file.
  virtual std::string GetMidFile(std::uint32_t mid) const = 0;
  virtual void RemoveMid(std::uint32_t mid) = 0;

  // The session's tenant ("" when none is set): lists filtered by tenant show only its users.
  virtual std::string Tenant() const { return {}; }
  // Logout has begun: list workers stop at their next entry.
  virtual bool LogoutBegun() const { return false; }
};

// The installed session; null while none is.
DirectorySession* Session();
void InstallSession(DirectorySession* session);

// A session of plain values (tests, and programs without a session object).
class SessionState : public DirectorySession {
 public:
  std::string DatabaseName(int index) const override;
  std::string NodeName() const override;
  std::string UserName() const override;
  bool HasPrivilege(client::Privilege privilege) const override;
  bool FirstSyncDone() const override { return firstSync_; }
  std::int32_t TimeZoneId() const override { return timeZone_; }
  bool IsAcdAgent() const override { return acdAgent_; }
  bool FindPendingSend(std::uint32_t mid, EntryBytes& record) const override;
  std::string GetMidFile(std::uint32_t mid) const override;
  void RemoveMid(std::uint32_t mid) override;
  std::string Tenant() const override;
  bool LogoutBegun() const override { return logoutBegun_; }

  void SetNames(std::string node, std::string user, std::string privateTag);
  void SetPrivilege(client::Privilege privilege, bool held);
  void SetFirstSyncDone(bool done) { firstSync_ = done; }
  void SetTimeZone(std::int32_t zone) { timeZone_ = zone; }
  void SetAcdAgent(bool agent) { acdAgent_ = agent; }
  void SetTenant(std::string tenant);
  void SetLogoutBegun(bool begun) { logoutBegun_ = begun; }
  void AddPendingSend(std::uint32_t mid, const EntryBytes& record);
  void SetMidFile(std::uint32_t mid, std::string path);
  // The ids RemoveMid was called with, in order.
  std::vector<std::uint32_t> RemovedMids() const;

 private:
  mutable std::mutex lock_;
  std::string node_, user_, privateTag_;
  std::set<client::Privilege> privileges_;
  std::atomic<bool> firstSync_{false};
  std::atomic<std::int32_t> timeZone_{0};
  std::atomic<bool> acdAgent_{false};
  std::atomic<bool> logoutBegun_{false};
  std::string tenant_;
  std::map<std::uint32_t, EntryBytes> pending_;
  std::map<std::uint32_t, std::string> midFiles_;
  std::vector<std::uint32_t> removed_;
};

// The installed session's system database, "<node>/$SYSTEM" ("/$SYSTEM" without a session).
std::string SystemDatabase();

// Installs a session for a scope and restores the previous one after.
class ScopedSession {
 public:
  explicit ScopedSession(DirectorySession* session) : previous_(Session()) { InstallSession(session); }
  ~ScopedSession() { InstallSession(previous_); }
  ScopedSession(const ScopedSession&) = delete;
  ScopedSession& operator=(const ScopedSession&) = delete;

 private:
  DirectorySession* previous_;
};

}  // namespace directory
