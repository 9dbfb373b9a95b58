/*
 * Supplies the shared pieces of session polling: replaceable hooks for reading an old box, the
 * session's trace object, the poll intervals and helpers for the sync flags. ReadOldBox reads
 * under the box's mutex, then checks for shutdown and refreshes the list views.
 */
#include "client_session/session_polling.h"

#include <utility>

#include "client_mailbox/reading_threads.h"

namespace session {
namespace {

std::mutex oldBoxLock;
OldBoxReading oldBoxReading;

}  // namespace

// Returns the previous hooks, so a caller can put them back later.
OldBoxReading SetOldBoxReading(OldBoxReading reading) {
  std::lock_guard<std::mutex> g(oldBoxLock);
  std::swap(oldBoxReading, reading);
  return reading;
}

void ReadOldBox(bool inbox) {
  OldBoxReading r;
  {
    std::lock_guard<std::mutex> g(oldBoxLock);
    // Works on a copy, so the hooks run without oldBoxLock and may replace themselves.
    r = oldBoxReading;
  }
  std::mutex* mutex = inbox ? r.boxMutex : r.outboxMutex;
  {
    // Without a mutex the lock object is empty and the read runs unguarded.
    std::unique_lock<std::mutex> hold = mutex ? std::unique_lock<std::mutex>(*mutex) : std::unique_lock<std::mutex>();
    SessionTrace().debug(inbox ? "GetInboxOld()" : "GetOutboxOld()");
    if (r.readOldBox) r.readOldBox(inbox ? 6 : 8);
  }
  SessionTrace().debug(inbox ? "GetInboxOld() 2" : "GetOutboxOld()");
  if (r.shuttingDown && r.shuttingDown()) {
    SessionTrace().debug(inbox ? "GetInboxOldThread() stopped for shutdown" : "GetOutboxOldThread() stopped for shutdown");
    return;
  }
  if (r.refreshListViews) r.refreshListViews(inbox);
}

CZyqClient& SessionTrace() {
  static CZyqClient trace("session");
  return trace;
}

// The table is the reading threads' (one table for both).
int InboxPollInterval(std::uint32_t rate, int idleSeconds) {
  // A negative idle time would become a huge unsigned value, so it counts as 0.
  return mailbox::InboxPollInterval(static_cast<int>(rate), idleSeconds > 0 ? static_cast<unsigned>(idleSeconds) : 0u);
}

int SyncPollInterval(std::uint32_t rate, int idleSeconds) {
  return mailbox::SyncPollInterval(static_cast<int>(rate), idleSeconds > 0 ? static_cast<unsigned>(idleSeconds) : 0u);
}

void SetAllSyncFlags(PollingHost& host, int value) {
  for (int i = 0; i < kSyncDbCount; ++i) host.Flag(static_cast<SyncDb>(i)) = value;
}

int SyncedDbCount(PollingHost& host) {
  int n = 0;
  for (int i = 0; i < kSyncDbCount; ++i) n += host.Flag(static_cast<SyncDb>(i)) == 1 ? 1 : 0;
  return n;
}

}  // namespace session
