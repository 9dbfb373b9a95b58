/*
 * Keeps the process-wide state of the receiving side: an atomic pointer to the installed session,
 * null until one is set and not owned here, and one set of sync flags built on first use.
 */
#include "mailbox/receiving_session.h"

namespace mailbox {
namespace {
std::atomic<ReceivingSession*> g_receivingSession{nullptr};
}  // namespace

ReceivingSession* InstalledReceivingSession() { return g_receivingSession.load(); }
void InstallReceivingSession(ReceivingSession* session) { g_receivingSession = session; }

std::int32_t DbSyncFlags::SyncedDbCount() const {
  std::int32_t count = 0;
  for (const auto& flag : flags_) count += flag == 1 ? 1 : 0;
  return count;
}

void DbSyncFlags::Reset() {
  for (auto& flag : flags_) flag = 0;
  firstSync = false;
  inboxThreadStarted = false;
  outboxThreadStarted = false;
  correlStepDone = false;
  firstSyncStepsDone = false;
}

DbSyncFlags& SyncFlags() {
  static DbSyncFlags flags;
  return flags;
}

}  // namespace mailbox
