// What the box readers, the reading threads and the message lists need of the session, beyond the
// directory session (names, the first-synchronisation flag, pending sends, message files): the
// login and logout state, the per-user settings file, the last update ids of the two boxes, the
// inbox's new-mail counters, the pending send jobs in list order, and the session's follow-up
// steps. Workers keep the session by shared ownership, so a session that is reset after logout
// stays valid for a worker still running; every implementation answers from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mailbox {

enum class Box { Inbox, Outbox };

// The new-mail count of one inbox folder: its id, the count of the current check and the count
// of the check before.
struct BoxNewMails {
  std::uint32_t folder = 0;
  std::uint32_t count = 0;
  std::uint32_t previous = 0;
};

class MailboxSession {
 public:
  virtual ~MailboxSession() = default;

  virtual bool LoggedIn() const = 0;
  virtual bool LoggingOut() const = 0;
  // The user's own address, "ZVK:<node>/<user>" (names the journal).
  virtual std::string UserAddress() const = 0;
  // The per-user settings file (INI form; the MidText section lives there).
  virtual std::string SettingsFile() const = 0;

  // The update id read last per box, and the highest inbox message id seen.
  virtual std::uint32_t LastUpdateId(Box box) const = 0;
  virtual void SetLastUpdateId(Box box, std::uint32_t id) = 0;
  virtual std::uint32_t HighestInboxId() const = 0;
  virtual void SetHighestInboxId(std::uint32_t id) = 0;

  // Whether all databases have been synchronised once in this login.
  virtual bool FirstSyncDone() const = 0;

  // The new-mail counters of the user's inbox folders (empty until the folder list is read).
  virtual std::vector<BoxNewMails> NewMailCounters() const = 0;
  virtual void SetNewMailCounters(std::vector<BoxNewMails> counters) = 0;
  // Rebuilds the folder list and its counters.
  virtual void UpdateBoxList() = 0;
  // Starts the session's database check (its worker calls CheckInboxFolders).
  virtual void StartDatabaseCheck() = 0;

  // The ids of the session's pending send jobs, in list order.
  virtual std::vector<std::uint32_t> PendingSendIds() const = 0;
};

// A session of plain values (tests, and programs without a session object).
class MailboxSessionState : public MailboxSession {
 public:
  bool LoggedIn() const override { return loggedIn_; }
  bool LoggingOut() const override { return loggingOut_; }
  std::string SettingsFile() const override;
  std::string UserAddress() const override;
  std::uint32_t LastUpdateId(Box box) const override { return lastUpdate_[Slot(box)]; }
  void SetLastUpdateId(Box box, std::uint32_t id) override { lastUpdate_[Slot(box)] = id; }
  std::uint32_t HighestInboxId() const override { return highestInbox_; }
  void SetHighestInboxId(std::uint32_t id) override { highestInbox_ = id; }
  std::vector<BoxNewMails> NewMailCounters() const override;
  void SetNewMailCounters(std::vector<BoxNewMails> counters) override;
  void UpdateBoxList() override { ++boxListUpdates_; }
  void StartDatabaseCheck() override { ++databaseChecks_; }
  std::vector<std::uint32_t> PendingSendIds() const override;
  bool FirstSyncDone() const override { return firstSync_; }

  void SetFirstSyncDone(bool on) { firstSync_ = on; }
  void SetLoggedIn(bool on) { loggedIn_ = on; }
  void SetLoggingOut(bool on) { loggingOut_ = on; }
  void SetSettingsFile(std::string path);
  void SetUserAddress(std::string address);
  void SetPendingSendIds(std::vector<std::uint32_t> ids);
  int BoxListUpdates() const { return boxListUpdates_; }
  int DatabaseChecks() const { return databaseChecks_; }

 private:
  static int Slot(Box box) { return box == Box::Inbox ? 0 : 1; }
  mutable std::mutex lock_;
  std::atomic<bool> loggedIn_{true};
  std::atomic<bool> loggingOut_{false};
  std::atomic<bool> firstSync_{false};
  std::string settingsFile_, userAddress_;
  std::atomic<std::uint32_t> lastUpdate_[2] = {0, 0};
  std::atomic<std::uint32_t> highestInbox_{0};
  std::vector<BoxNewMails> counters_;
  std::vector<std::uint32_t> pending_;
  std::atomic<int> boxListUpdates_{0};
  std::atomic<int> databaseChecks_{0};
};

// The session the user-interface side (message lists, autopreview) uses; the session object
// installs itself. Null while none is installed.
std::shared_ptr<MailboxSession> Session();
void InstallSession(std::shared_ptr<MailboxSession> session);

}  // namespace mailbox
