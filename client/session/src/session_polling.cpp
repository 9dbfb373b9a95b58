#include "client_session/session_polling.h"

#include <utility>

namespace session {
namespace {

struct PollIntervals {
  int inbox;
  int sync;
};

PollIntervals BasePollIntervals(std::uint32_t rate) {
  switch (rate) {
    case 0: return {40, 40};
    case 1: return {60, 60};
    case 2: return {90, 120};
    case 4: return {240, 720};
    default: return {120, 480};
  }
}

bool IdlePollStretch(std::uint32_t rate, int idleSeconds) { return idleSeconds > 600 && rate > 2; }

std::mutex oldBoxLock;
OldBoxReading oldBoxReading;

}  // namespace

void SetOldBoxReading(OldBoxReading reading) {
  std::lock_guard<std::mutex> g(oldBoxLock);
  oldBoxReading = std::move(reading);
}

void ReadOldBox(bool inbox) {
  OldBoxReading r;
  {
    std::lock_guard<std::mutex> g(oldBoxLock);
    r = oldBoxReading;
  }
  std::mutex* mutex = inbox ? r.boxMutex : r.outboxMutex;
  {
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

int InboxPollInterval(std::uint32_t rate, int idleSeconds) {
  const int base = BasePollIntervals(rate).inbox;
  return IdlePollStretch(rate, idleSeconds) ? base * 2 : base;
}

int SyncPollInterval(std::uint32_t rate, int idleSeconds) {
  const int base = BasePollIntervals(rate).sync;
  return IdlePollStretch(rate, idleSeconds) ? base * 3 : base;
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
