// What the received-document, report and database-notice logic of the main frame needs of the
// session: the database names the notices are compared with, the user's address and inbound
// folder, the pending send jobs, the message-id files and the synchronisation requests. The
// session object implements it and installs itself; tests install their own. Also here: the six
// synchronisation flags of a login and the one-shot flags of its first synchronisation.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "tpxclient/tsend.h"

namespace mailbox {

// A document handed to the service provider whose report has not come yet: the local mid it got
// in the outbox, and its send record.
struct PendingSend {
  std::uint32_t localMid = 0;
  t_send record;
};

class ReceivingSession {
 public:
  virtual ~ReceivingSession() = default;

  // The databases the synchronisation notices name: the system database (correlsys), the
  // correlation database (correl), the private one (correlprivate), the phone one (correlphone),
  // and the user's mailbox database (the inbound and outbound journals).
  virtual std::string SystemDatabaseName() const = 0;
  virtual std::string CorrelDatabaseName() const = 0;
  virtual std::string PrivateDatabaseName() const = 0;
  virtual std::string PhoneDatabaseName() const = 0;
  virtual std::string MailboxDatabaseName() const = 0;

  // The user's own address, "ZVK:<node>/<user>", and the user (for number normalisation).
  virtual std::string UserAddress() const = 0;
  virtual std::string UserName() const = 0;
  // The folder fetched documents are stored in.
  virtual std::string InboundFolder() const = 0;
  // Records the local file of a message: the session's message-id map and the key of the mid in
  // the "MidList" section of the user's settings file.
  virtual void SetMidFile(std::uint32_t mid, const std::string& path) = 0;

  // The pending send jobs in the order they were sent, and the removal of one. Callers hold the
  // outbox mutex (directory::JournalMapLock of the outbox).
  virtual std::vector<PendingSend> PendingSends() const = 0;
  virtual bool RemovePendingSend(std::uint32_t localMid) = 0;

  // The user's alias in the system database is known (the CTI journal can be set up).
  virtual bool AliasKnown() const = 0;
  virtual void SetCtiJournal(bool create) = 0;
  // Synchronisation requests of the correlation, the private and the phone database.
  virtual void SyncCorrel() = 0;
  virtual void SyncCorrelPrivate() = 0;
  virtual void SyncCorrelPhone() = 0;
};

// The installed session; null while none is.
ReceivingSession* InstalledReceivingSession();
void InstallReceivingSession(ReceivingSession* session);

// The databases of a login that must have synchronised before the client works.
enum class SyncedDb { System, Correl, Private, Phone, Inbound, Outbound };

// The synchronisation flags of the running login (process-wide, see SyncFlags). Every flag is
// atomic: the notices set them on the user-interface thread, the polling and login code read them
// from theirs.
class DbSyncFlags {
 public:
  void Set(SyncedDb db) { flags_[Index(db)] = 1; }
  bool IsSet(SyncedDb db) const { return flags_[Index(db)] == 1; }
  // The flag itself: 0 while a request is out, 1 once answered (the polling code sets it to 0 when
  // it asks, and to 1 when no request could be sent).
  std::atomic<std::int32_t>& Flag(SyncedDb db) { return flags_[Index(db)]; }
  // How many of the six flags are set; the number of databases (always 6); whether all are.
  std::int32_t SyncedDbCount() const;
  static constexpr std::int32_t DbCount() { return kDbCount; }
  bool AllSynced() const { return SyncedDbCount() == kDbCount; }

  // All six synchronised once in this login.
  std::atomic<bool> firstSync{false};
  // One-shot steps of the first synchronisation.
  std::atomic<bool> inboxThreadStarted{false};
  std::atomic<bool> outboxThreadStarted{false};
  std::atomic<bool> correlStepDone{false};
  // The frame's steps after the first synchronisation have run in this login.
  std::atomic<bool> firstSyncStepsDone{false};

  // Clears every flag (a new login; the logout).
  void Reset();

 private:
  static constexpr std::int32_t kDbCount = 6;
  static constexpr std::size_t Index(SyncedDb db) { return static_cast<std::size_t>(db); }
  std::array<std::atomic<std::int32_t>, kDbCount> flags_{};
};

// The flags of the process's login.
DbSyncFlags& SyncFlags();

}  // namespace mailbox
