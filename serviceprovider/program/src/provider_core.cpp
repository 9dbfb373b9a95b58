/*
 * Drives the provider's life on its main thread: Run calls Start, then ticks until the stop event
 * is signalled, then calls Shutdown. Start proves that the database opens and the server list
 * loads; each failure is posted to the window and ends Run early. Between ticks the code keeps the
 * published provider state in step with disk space and carries out requested database erasures.
 * lowDisk_ remembers between checks that applets were warned or closed.
 */
#include "tpxprogram/provider_core.h"

#include <algorithm>

#include "foundation/unified_log_cfg.h"
#include "tpxprogram/directory_checks.h"
#include "win32/synch.h"

namespace tpxprog {
namespace {

// Must be whole seconds and divide 60 evenly: Run adds kLoopMs / 1000 per pass, and Tick's minute
// work needs an exact multiple of 60, here every 12th pass.
constexpr DWORD kLoopMs = 5000;
constexpr DWORD kAcceptWaitMs = 8000;

}  // namespace

ProviderCore::ProviderCore(ProviderParts& parts, HANDLE stop, Poster post, std::string inbound,
                           std::uint64_t criticalBytes, std::uint64_t lowBytes)
    : parts_(parts), stop_(stop), post_(std::move(post)), inbound_(std::move(inbound)),
      critical_(criticalBytes), low_(lowBytes) {}

void ProviderCore::SetState(std::uint32_t state) { parts_.SetProviderState(state); }

int ProviderCore::DiskLevel() {
  // max picks the worse level, which works only while the level constants rise with severity.
  return std::max(FreeSpaceLevel(inbound_, critical_, low_), parts_.DatabaseDiskLevel());
}

bool ProviderCore::Start() {
  if (parts_.DatabaseIsDirty()) {
    log_.warning("The database is dirty - starting repair");
    post_(kWmRepairStarted);
    // Set before the accept thread starts, so the first client already sees the busy state.
    SetState(kStateDatabaseBusy);
    // Clients that come now are told to retry instead of timing out.
    acceptStarted_ = parts_.StartAcceptThread();
  }
  if (!parts_.DatabaseOpen()) {
    post_(kWmDatabaseFailed);
    return false;
  }
  parts_.DatabaseClose(false);  // servers open it again when their first applet attaches
  post_(kWmDatabaseOpen);

  if (!parts_.UpdateServers()) {
    post_(kWmServersFailed);
    return false;
  }
  post_(kWmServerReady);
  // A merely low level still starts as ready; the first CheckDiskSpace, at 60 counted seconds,
  // reports it.
  SetState(DiskLevel() < kDiskCritical ? kStateReady : kStateLowDisk);
  if (!parts_.AcceptThreadRunning()) {
    if (parts_.StartAcceptThread())
      acceptStarted_ = true;
    else
      log_.error("accept thread could not be started");
  }
  return true;
}

void ProviderCore::CheckDiskSpace() {
  switch (DiskLevel()) {
    case kDiskFine:
      // Warnings are withdrawn once, on the change back to fine, not at every check.
      if (lowDisk_) {
        log_.info("low-diskspace condition cleared");
        parts_.ClearAllWarnings(kStateLowDisk);
        lowDisk_ = false;
      }
      SetState(kStateReady);
      break;
    case kDiskLow:
      log_.warning("encountered non-critical low-diskspace condition");
      lowDisk_ = true;
      SetState(kStateLowDisk);
      parts_.WarnAllApplets(kStateLowDisk);
      break;
    default:
      log_.error("encountered critical low-diskspace condition");
      lowDisk_ = true;
      SetState(kStateLowDisk);
      parts_.CloseAllApplets(kStateLowDisk);
      break;
  }
}

void ProviderCore::EraseDatabase() {
  log_.error("the database seems to be corrupted and must be erased");
  SetState(kStateDatabaseBusy);
  // Applets go first and the forced close follows, so nothing is using the database when it is
  // erased.
  parts_.CloseAllApplets(kReasonDatabaseErased);
  log_.debug("forcibly stopping database...");
  parts_.DatabaseClose(true);
  log_.debug("erasing database...");
  parts_.DatabaseErase();
  log_.debug("database erased");
  SetState(kStateReady);
}

void ProviderCore::Tick(std::uint32_t seconds) {
  if (seconds % 3600 == 0) return;
  if (seconds % 60 == 0) {
    CheckDiskSpace();
    VoUnifiedLogCfg cfg;
    if (cfg.getLogFilter() != 0) CZyqClient::SetLevelMask(cfg.getLogFilter());
    return;
  }
  // Reached at 5 to 55 seconds of a minute; a request made just before 60 waits for the tick at
  // 65.
  if (parts_.DatabaseEraseRequested()) EraseDatabase();
}

// Expects stop_ to be signalled already, since that is what ends the accept thread. The database
// closes last because the servers work on it.
void ProviderCore::Shutdown() {
  SetState(kStateDatabaseBusy);
  log_.debug("waiting for accept thread");
  if (!parts_.WaitAcceptThread(kAcceptWaitMs)) log_.warning("accept thread did not finish in time");
  log_.debug("accept thread finished");
  parts_.CloseServers();
  log_.debug("stopping server mgr");
  parts_.CloseServers();
  log_.debug("server mgr stopped");
  log_.debug("stopping database");
  parts_.DatabaseClose(true);
  log_.debug("database stopped");
}

void ProviderCore::Run() {
  if (!Start()) {
    // The window quits on the failure message; the instance event is this provider's own stop
    // signal and also ends an accept thread that was started for a repair.
    SetEvent(stop_);
    if (!parts_.WaitAcceptThread(kAcceptWaitMs)) log_.warning("accept thread did not finish in time");
    return;
  }
  std::uint32_t seconds = 0;
  // Any result but a timeout, even a failed wait, ends the loop.
  while (WaitForSingleObject(stop_, kLoopMs) == WAIT_TIMEOUT) {
    seconds += kLoopMs / 1000;
    Tick(seconds);
  }
  Shutdown();
}

}  // namespace tpxprog
