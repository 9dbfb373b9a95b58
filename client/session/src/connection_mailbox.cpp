// The session object as the mailbox code sees it: the box readers and reading threads
// (mailbox::MailboxSession) and the frame's received-document, report and notice logic
// (mailbox::ReceivingSession). Both forward to the one Connection; they are installed with it.
#include <cstring>
#include <memory>

#include "client_framework/login_state.h"
#include "client_mailbox/box_reader.h"
#include "client_mailbox/mailbox_session.h"
#include "client_session/connection.h"
#include "client_session/session_polling.h"
#include "connection_state.h"
#include "directory/journal_cache.h"
#include "mailbox/receiving_session.h"

namespace {

// PendingSends below copies the record as raw bytes; if the size of either type changes, the build
// stops here.
static_assert(sizeof(t_send) == sizeof(directory::EntryBytes), "a pending send's record is a send record");

// The last update ids read per box and the highest inbox message id: process-wide, from 0 at
// program start.
std::atomic<std::uint32_t> g_lastInboxUpdate{0}, g_lastOutboxUpdate{0}, g_highestInboxId{0};

// "ZVK:<node>/<user>" from the login names (also before the user-database step has run).
std::string MailboxUserAddress(const Connection& c) {
  // The cast makes the name lookup start in DirectorySession, so a member of the same name in
  // Connection cannot hide the one wanted here.
  return static_cast<const directory::DirectorySession&>(c).UserAddress();
}

// Translates between the session's types and those of the mailbox code and keeps no data but the
// reference. The update ids and the highest inbox id are in the atomics above, so instances share
// them and they outlast a login.
class ConnectionMailboxSession : public mailbox::MailboxSession {
 public:
  explicit ConnectionMailboxSession(Connection& c) : c_(c) {}
  bool LoggedIn() const override { return client::IsLoginState(1); }
  bool LoggingOut() const override { return c_.Sequences().LoggingOut(); }
  std::string UserAddress() const override { return MailboxUserAddress(c_); }
  std::string SettingsFile() const override { return c_.UserSettingsFile(); }
  std::uint32_t LastUpdateId(mailbox::Box box) const override { return Slot(box); }
  // One read or one write is atomic, but a read followed by a write is not a single step; callers
  // that compute a new id from the old one must keep others out themselves.
  void SetLastUpdateId(mailbox::Box box, std::uint32_t id) override { Slot(box) = id; }
  std::uint32_t HighestInboxId() const override { return g_highestInboxId; }
  void SetHighestInboxId(std::uint32_t id) override { g_highestInboxId = id; }
  bool FirstSyncDone() const override { return c_.FirstSyncDone(); }
  // Signed values become unsigned here and are turned back in SetNewMailCounters: a folder id of
  // -1 goes out as 4294967295 and comes back as -1.
  std::vector<mailbox::BoxNewMails> NewMailCounters() const override {
    std::vector<mailbox::BoxNewMails> out;
    for (const BOX_NEW_MAILS& e : c_.NewMailCounters())
      out.push_back({static_cast<std::uint32_t>(e.folderId), static_cast<std::uint32_t>(e.count),
                     static_cast<std::uint32_t>(e.previousCount)});
    return out;
  }
  // Replaces the whole list. BoxNewMails has no counterpart for the fourth member of
  // BOX_NEW_MAILS, so each entry gets 1 there, whatever it held when the counters were read.
  void SetNewMailCounters(std::vector<mailbox::BoxNewMails> counters) override {
    std::vector<BOX_NEW_MAILS> list;
    for (const mailbox::BoxNewMails& e : counters)
      list.push_back({static_cast<std::int32_t>(e.folder), static_cast<std::int32_t>(e.count),
                      static_cast<std::int32_t>(e.previous), 1});
    c_.SetNewMailCounters(std::move(list));
  }
  void UpdateBoxList() override { c_.UpdateBoxList(); }
  void StartDatabaseCheck() override { c_.StartDatabaseCheck(); }
  std::vector<std::uint32_t> PendingSendIds() const override {
    std::vector<std::uint32_t> ids;
    for (const LOCALT_SEND& job : c_.PendingSends()) ids.push_back(job.mid);
    return ids;
  }

 private:
  // Any box other than Inbox ends up in the outbox slot, so a further kind of box would need a
  // slot of its own here.
  static std::atomic<std::uint32_t>& Slot(mailbox::Box box) {
    return box == mailbox::Box::Inbox ? g_lastInboxUpdate : g_lastOutboxUpdate;
  }
  Connection& c_;
};

class ConnectionReceivingSession : public mailbox::ReceivingSession {
 public:
  explicit ConnectionReceivingSession(Connection& c) : c_(c) {}
  std::string SystemDatabaseName() const override { return c_.CorrelSys(); }
  std::string CorrelDatabaseName() const override { return c_.Correl(); }
  std::string PrivateDatabaseName() const override { return c_.CorrelPrivate(); }
  std::string PhoneDatabaseName() const override { return c_.CorrelPhone(); }
  // The mailbox database goes by the user's address, hence the same answer as UserAddress.
  std::string MailboxDatabaseName() const override { return MailboxUserAddress(c_); }
  std::string UserAddress() const override { return MailboxUserAddress(c_); }
  std::string UserName() const override { return c_.UserName(); }
  std::string InboundFolder() const override { return c_.InboundFolder(); }
  void SetMidFile(std::uint32_t mid, const std::string& path) override {
    c_.SetMidFile(static_cast<std::int32_t>(mid), path);
  }
  std::vector<mailbox::PendingSend> PendingSends() const override {
    std::vector<mailbox::PendingSend> out;
    for (const LOCALT_SEND& job : c_.PendingSends()) {
      mailbox::PendingSend p;
      p.localMid = job.mid;
      // The length is that of the source record, so the target must be at least as large; the
      // assertion at the top guards the record size.
      std::memcpy(p.record.bytes.data(), job.record.data(), job.record.size());
      out.push_back(p);
    }
    return out;
  }
  bool RemovePendingSend(std::uint32_t localMid) override { return c_.RemovePendingSend(localMid); }
  bool AliasKnown() const override { return c_.User().AliasKnown(); }
  void SetCtiJournal(bool create) override { c_.SetCtiJournal(create); }
  void SyncCorrel() override { c_.SyncCorrel(); }
  void SyncCorrelPrivate() override { c_.SyncCorrelPrivate(); }
  void SyncCorrelPhone() override { c_.SyncCorrelPhone(); }

 private:
  Connection& c_;
};

}  // namespace

// Reads the mailbox code's process-wide flags, not a member of the session; ClearSessionFlags
// resets them at logout, and the answer is false again until the next first synchronisation.
bool Connection::FirstSyncDone() const { return mailbox::SyncFlags().firstSync.load(); }

void Connection::SetNewMailCounters(std::vector<BOX_NEW_MAILS> counters) {
  mailbox_.SetNewMailCounters(std::move(counters));
}

bool Connection::RemovePendingSend(std::uint32_t mid) { return mailbox_.RemovePendingSend(mid); }

// Connects the mailbox code to this session in both directions: the two adapters are installed
// there, and the check and the old-box reader are handed back as functions. Both functions hold
// the shared adapter and so keep it alive, but the adapters refer to this Connection, which must
// outlive them all.
void Connection::InstallMailboxSessions() {
  // The static object outlives every worker, so the shared pointer owns nothing.
  auto mailboxSession = std::make_shared<ConnectionMailboxSession>(*this);
  mailbox::InstallSession(mailboxSession);
  // Built once, on the first call; a repeated call installs the same object again, still bound to
  // the Connection of the first call.
  static ConnectionReceivingSession receiving(*this);
  mailbox::InstallReceivingSession(&receiving);
  // The database check recounts the inbox folders through the box reader.
  SetNewMailCheck([mailboxSession](bool first) {
    // The reader is made anew for each check, and the main window is looked up at that moment, not
    // at installation.
    mailbox::BoxReader(mailboxSession, session_detail::MainWindow()).CheckInboxFolders(first);
  });
  // The old-box readers at login read the whole box into its map under the map's lock.
  session::OldBoxReading reading;
  reading.readOldBox = [mailboxSession](int boxKind) {
    // Taken before the reader starts and held until the function returns, so others who take this
    // lock do not see a half-filled map. Any kind other than kListInbox locks the outbox map.
    directory::JournalMapLock lock(boxKind == mailbox::kListInbox ? directory::JournalMap::Inbox
                                                                  : directory::JournalMap::Outbox);
    mailbox::BoxReader(mailboxSession, session_detail::MainWindow()).ReadBoxJournal(boxKind);
  };
  // Looks at the logout flag each time it is asked, so a logout that begins during the reading is
  // noticed.
  reading.shuttingDown = [this] { return sequences_.LoggingOut(); };
  session::SetOldBoxReading(std::move(reading));
}
