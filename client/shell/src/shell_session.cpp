/*
 * Holds the process-wide session pointer, a session object whose values are set at run time, and
 * the cached time zone of the client. The getters and setters of that session share one lock, so a
 * reader gets a whole copy of a value while another thread replaces it. The time zone has its own
 * state and lock: it is loaded on the first request and kept until a new loader is installed.
 */
#include "client_shell/shell_session.h"

#include <atomic>
#include <optional>

#include "dba/timezone_catalog.h"
#include "tpxclient/tpx_login.h"

namespace {

// Only the pointer is exchanged atomically; storing a new session neither deletes the old one nor
// extends the life of either.
std::atomic<ShellSession*> g_shell_session{nullptr};

struct ClientTimeZoneState {
  std::mutex lock;
  std::function<std::int32_t()> loader;
  std::optional<std::int32_t> zone;
};

ClientTimeZoneState& ClientTimeZone() {
  static ClientTimeZoneState state;
  return state;
}

std::int32_t LoadClientTimeZoneOfUser() {
  const std::string user = tpx::user(false);
  if (user.empty()) return 0;
  const std::int32_t zone = UTC_GetUserTimeZone(user.c_str());
  return zone > 0 ? zone : 0;
}

}  // namespace

ShellSession* ShellSession::Get() { return g_shell_session.load(); }
void ShellSession::Set(ShellSession* session) { g_shell_session.store(session); }

bool IsActivePresenceLoginState(int login_state) {
  return login_state != 0 && login_state != 5 && login_state != 11;
}

bool SettableShellSession::HasPrivilege(const std::string& name) const {
  std::lock_guard<std::mutex> lock(lock_);
  return privileges_.count(name) != 0;
}

std::string SettableShellSession::GetDatabaseName(int index) const {
  std::lock_guard<std::mutex> lock(lock_);
  return index == 0 || index == 1 ? databases_[index] : std::string();
}

std::string SettableShellSession::GetTenant() const {
  std::lock_guard<std::mutex> lock(lock_);
  return tenant_;
}

std::string SettableShellSession::GetUserId() const {
  std::lock_guard<std::mutex> lock(lock_);
  return user_;
}

bool SettableShellSession::IsPresenceActive() const {
  // The source is copied under the lock but called after it is released, so it may itself use this
  // session without a deadlock.
  std::function<int()> source;
  {
    std::lock_guard<std::mutex> lock(lock_);
    source = presence_state_;
  }
  if (!source) return false;
  const int state = source();
  // A negative state needs its own test, since IsActivePresenceLoginState(-1) would return true.
  return state >= 0 && IsActivePresenceLoginState(state);
}

void SettableShellSession::SetPrivileges(std::set<std::string> names) {
  std::lock_guard<std::mutex> lock(lock_);
  privileges_ = std::move(names);
}

void SettableShellSession::SetDatabaseNames(std::string shared, std::string own) {
  std::lock_guard<std::mutex> lock(lock_);
  databases_[0] = std::move(shared);
  databases_[1] = std::move(own);
}

void SettableShellSession::SetTenant(std::string tenant) {
  std::lock_guard<std::mutex> lock(lock_);
  tenant_ = std::move(tenant);
}

void SettableShellSession::SetUserId(std::string user) {
  std::lock_guard<std::mutex> lock(lock_);
  user_ = std::move(user);
}

void SettableShellSession::SetPresenceLoginStateSource(std::function<int()> source) {
  std::lock_guard<std::mutex> lock(lock_);
  presence_state_ = std::move(source);
}

std::int32_t GetClientTimeZone() {
  ClientTimeZoneState& state = ClientTimeZone();
  std::lock_guard<std::mutex> lock(state.lock);
  // The loader runs with the lock held, so simultaneous first callers load once; it must not call
  // back into these functions. A result of 0 is cached too.
  if (!state.zone) state.zone = state.loader ? state.loader() : LoadClientTimeZoneOfUser();
  return *state.zone;
}

void SetClientTimeZoneLoader(std::function<std::int32_t()> loader) {
  ClientTimeZoneState& state = ClientTimeZone();
  std::lock_guard<std::mutex> lock(state.lock);
  state.loader = std::move(loader);
  state.zone.reset();
}
