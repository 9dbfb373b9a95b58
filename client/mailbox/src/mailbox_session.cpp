// The plain-value mailbox session and the installed one.
#include "client_mailbox/mailbox_session.h"

#include <memory>
#include <mutex>
#include <utility>

namespace mailbox {
namespace {
struct InstalledMailboxSession {
  std::mutex lock;
  std::shared_ptr<MailboxSession> session;
};
InstalledMailboxSession& InstalledMailbox() {
  static InstalledMailboxSession installed;
  return installed;
}
}  // namespace

std::shared_ptr<MailboxSession> Session() {
  std::lock_guard g(InstalledMailbox().lock);
  return InstalledMailbox().session;
}
void InstallSession(std::shared_ptr<MailboxSession> session) {
  std::lock_guard g(InstalledMailbox().lock);
  InstalledMailbox().session = std::move(session);
}

std::string MailboxSessionState::SettingsFile() const {
  std::lock_guard g(lock_);
  return settingsFile_;
}
std::string MailboxSessionState::UserAddress() const {
  std::lock_guard g(lock_);
  return userAddress_;
}
std::vector<BoxNewMails> MailboxSessionState::NewMailCounters() const {
  std::lock_guard g(lock_);
  return counters_;
}
void MailboxSessionState::SetNewMailCounters(std::vector<BoxNewMails> counters) {
  std::lock_guard g(lock_);
  counters_ = std::move(counters);
}
std::vector<std::uint32_t> MailboxSessionState::PendingSendIds() const {
  std::lock_guard g(lock_);
  return pending_;
}
void MailboxSessionState::SetSettingsFile(std::string path) {
  std::lock_guard g(lock_);
  settingsFile_ = std::move(path);
}
void MailboxSessionState::SetUserAddress(std::string address) {
  std::lock_guard g(lock_);
  userAddress_ = std::move(address);
}
void MailboxSessionState::SetPendingSendIds(std::vector<std::uint32_t> ids) {
  std::lock_guard g(lock_);
  pending_ = std::move(ids);
}

}  // namespace mailbox
