// The installed directory session and the plain session of values.
#include "directory/session.h"

namespace directory {
namespace {
std::atomic<DirectorySession*>& Installed() {
  // The pointer is not owned: whoever installs a session has to keep it alive while others may
  // still use it.
  static std::atomic<DirectorySession*> session{nullptr};
  return session;
}
}  // namespace

DirectorySession* Session() { return Installed().load(); }
void InstallSession(DirectorySession* session) { Installed().store(session); }

// Node SYS gives "SYS/$SYSTEM"; with no session installed the node part is empty and "/$SYSTEM"
// remains.
std::string SystemDatabase() {
  DirectorySession* s = Session();
  return (s ? s->NodeName() : std::string()) + "/$SYSTEM";
}

// Index 0 is the node and index 1 the private database, such as "SYS/PRIV", which exists only when
// a private tag is set. Other indexes give an empty string.
std::string SessionState::DatabaseName(int index) const {
  std::lock_guard g(lock_);
  if (index == 0) return node_;
  if (index == 1 && !privateTag_.empty()) return node_ + "/" + privateTag_;
  return {};
}
std::string SessionState::NodeName() const {
  std::lock_guard g(lock_);
  return node_;
}
std::string SessionState::UserName() const {
  std::lock_guard g(lock_);
  return user_;
}
bool SessionState::HasPrivilege(client::Privilege privilege) const {
  std::lock_guard g(lock_);
  return privileges_.count(privilege) != 0;
}
// On a miss record keeps its old content. A hit copies the entry and leaves it pending, so it can
// be found again.
bool SessionState::FindPendingSend(std::uint32_t mid, EntryBytes& record) const {
  std::lock_guard g(lock_);
  const auto it = pending_.find(mid);
  if (it == pending_.end()) return false;
  record = it->second;
  return true;
}
std::string SessionState::GetMidFile(std::uint32_t mid) const {
  std::lock_guard g(lock_);
  const auto it = midFiles_.find(mid);
  return it == midFiles_.end() ? std::string() : it->second;
}
void SessionState::RemoveMid(std::uint32_t mid) {
  std::lock_guard g(lock_);
  midFiles_.erase(mid);
  // The id is noted even when it had no file, and once more for each repeated call, so RemovedMids
  // gives the calls in their order.
  removed_.push_back(mid);
}
std::string SessionState::Tenant() const {
  std::lock_guard g(lock_);
  return tenant_;
}
void SessionState::SetTenant(std::string tenant) {
  std::lock_guard g(lock_);
  tenant_ = std::move(tenant);
}
void SessionState::SetNames(std::string node, std::string user, std::string privateTag) {
  // One lock for all three names, so DatabaseName cannot combine a new node with an old private
  // tag. A caller that asks for node and user in two calls may still see a change in between.
  std::lock_guard g(lock_);
  node_ = std::move(node);
  user_ = std::move(user);
  privateTag_ = std::move(privateTag);
}
void SessionState::SetPrivilege(client::Privilege privilege, bool held) {
  std::lock_guard g(lock_);
  if (held)
    privileges_.insert(privilege);
  else
    privileges_.erase(privilege);
}
void SessionState::AddPendingSend(std::uint32_t mid, const EntryBytes& record) {
  std::lock_guard g(lock_);
  // A second record for the same id replaces the first.
  pending_[mid] = record;
}
void SessionState::SetMidFile(std::uint32_t mid, std::string path) {
  std::lock_guard g(lock_);
  midFiles_[mid] = std::move(path);
}
std::vector<std::uint32_t> SessionState::RemovedMids() const {
  std::lock_guard g(lock_);
  return removed_;
}

}  // namespace directory
