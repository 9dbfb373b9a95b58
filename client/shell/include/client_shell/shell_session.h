// The session as the value parser, the presence and the telephony code see it: the login user's
// privileges, the databases, the tenant and whether presence is active. The session object
// installs itself; tests install a `SettableShellSession`.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>

class ShellSession {
 public:
  virtual ~ShellSession() = default;

  // The login user holds the privilege (SYS_SUPERVISOR, SND_BROADCAST, ...).
  virtual bool HasPrivilege(const std::string& name) const = 0;
  // 0: the shared correl database, 1: the user's private database.
  virtual std::string GetDatabaseName(int index) const = 0;
  virtual std::string GetTenant() const = 0;
  virtual std::string GetUserId() const = 0;
  // The presence client exists and its login state is not 0, 5 or 11.
  virtual bool IsPresenceActive() const = 0;
  bool IsSupervisor() const { return HasPrivilege("SYS_SUPERVISOR") || HasPrivilege("SYS_ACDSUPER"); }

  // The installed session; null when none is installed.
  static ShellSession* Get();
  // Installs (or with null removes) the session; the caller keeps ownership.
  static void Set(ShellSession* connection);
};

// Whether a presence login state counts as active presence.
bool IsActivePresenceLoginState(int login_state);

// A session whose values are set directly; also the stand-in of tests.
class SettableShellSession : public ShellSession {
 public:
  bool HasPrivilege(const std::string& name) const override;
  std::string GetDatabaseName(int index) const override;
  std::string GetTenant() const override;
  std::string GetUserId() const override;
  // With a login-state source: IsActivePresenceLoginState of its value; otherwise false.
  bool IsPresenceActive() const override;

  void SetPrivileges(std::set<std::string> names);
  void SetDatabaseNames(std::string shared, std::string own);
  void SetTenant(std::string tenant);
  void SetUserId(std::string user);
  // The presence client's login state, or a negative value when there is no presence client.
  void SetPresenceLoginStateSource(std::function<int()> source);

 private:
  mutable std::mutex lock_;
  std::set<std::string> privileges_;
  std::string databases_[2] = {"correl", ""};
  std::string tenant_;
  std::string user_;
  std::function<int()> presence_state_;
};

// The time-zone id configured for the client, loaded once (under a lock) by the loader; 0 when
// none can be loaded. The default loader takes the logged-in user's zone from the time-zone
// catalog.
std::int32_t GetClientTimeZone();
// Replaces the loader and forgets the loaded value (tests).
void SetClientTimeZoneLoader(std::function<std::int32_t()> loader);
