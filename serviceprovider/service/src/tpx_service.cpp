/*
 * Runs the provider as a service and sets up or clears its persistent state at installation and
 * removal. Starting goes through settings, the lock on the inbound directory, the provider parts,
 * the core and finally the maintenance thread; stopping ends the threads first and then releases
 * the objects in reverse. One stop event is shared by the parts, the core and the maintenance
 * thread. Clients are turned away with a code through HeldParts while the service starts, pauses
 * or stops, and are admitted when the hold is lifted.
 */
#include "tpxservice/tpx_service.h"

#include <cstdio>

#include "foundation/fs_operations.h"
#include "foundation/unified_log_cfg.h"
#include "serviceprovider/registry_tree.h"
#include "serviceprovider/smi_object.h"
#include "tpxclient/registry_key.h"
#include "tpxprogram/installer.h"
#include "tpxprogram/provider_settings.h"
#include "win32/registry.h"
#include "win32/synch.h"

namespace tpxsvc {

namespace {

// Stays below the 10000 ms that OnStop announces, so that waiting for the accept thread alone
// cannot use up the announced time.
constexpr DWORD kAcceptEndMs = 8000;
constexpr std::uint32_t kCodeBusy = tpxprog::kStateDatabaseBusy;

}  // namespace

// --- HeldParts ---

HeldParts::HeldParts(std::unique_ptr<tpxprog::ProviderParts> inner) : inner_(std::move(inner)) {}

// The code goes straight to the inner parts and leaves wanted_ alone. If the core sets state 5
// during a hold, only wanted_ becomes 5, and Lift then passes that 5 on. The lock keeps the flag
// and the forwarded state in step between threads.
void HeldParts::Hold(std::uint32_t code) {
  std::lock_guard g(lock_);
  held_ = true;
  inner_->SetProviderState(code);
}

void HeldParts::Lift() {
  std::lock_guard g(lock_);
  held_ = false;
  inner_->SetProviderState(wanted_);
}

void HeldParts::SetProviderState(std::uint32_t state) {
  std::lock_guard g(lock_);
  wanted_ = state;
  if (!held_) inner_->SetProviderState(state);
}

// --- CTpxSvc ---

CTpxSvc& CTpxSvc::GetInstance() {
  // Created on the first call and never deleted, so no destructor runs for it at process exit.
  static CTpxSvc* service = new CTpxSvc("TpxSvc", "Qel Service Provider Service (TpxSvc)");
  return *service;
}

CTpxSvc::CTpxSvc(const char* serviceName, const char* displayName, tpxprog::PartsFactory factory)
    : CService(serviceName, displayName), factory_(std::move(factory)) {
  // No dependency: the network client service that the original platform names has no
  // counterpart here, and a dependency on a missing service would keep this one from starting.
}

CTpxSvc::~CTpxSvc() {
  // Destroying a std::thread that is still joinable ends the process, so the thread is told to
  // stop and joined first.
  if (maintenance_.joinable()) {
    SetEvent(threadsStop_.get());
    maintenance_.join();
  }
}

int CTpxSvc::OnStart() {
  CZyqClient::SetDebugOutput(true);
  log_.SetTopic("TpxSvc");
  // A manual-reset event: one SetEvent releases every waiter and stays set. It is kept for later
  // starts, so it must be cleared here, or the new maintenance thread would end at once.
  if (!threadsStop_) threadsStop_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ResetEvent(threadsStop_.get());
  ReportProgress(5000);

  settings_ = tpxprog::ProviderSettings{};
  settings_.runLogName = "tpxsvc.run.log";
  settings_.minDiskFreeDefaults = {100, 50};
  if (!tpxprog::Initialise(tpxprog::InitMode::kStart, false, settings_, log_)) return StartFailed();
  log_.info("*** This is the tpxsvc run logfile which traces all activity ***");
  if (!inboundLock_.Take(settings_.inbound)) {
    log_.error("Error %u while locking directory <%s>", GetLastError(), settings_.inbound.c_str());
    return StartFailed();
  }
  if (const std::size_t stale = sp::SmiRemoveStaleTempFiles())
    log_.info("%u temporary files of an earlier run removed", static_cast<unsigned>(stale));

  tpxprog::PartsContext context;
  context.instanceEvent = threadsStop_.get();
  context.busyWaitMs = busyWaitMs_;
  context.acceptFinished = [](DWORD code) {
    // Captures nothing and logs through an object of its own, so the callback does not depend on
    // this service's members.
    if (code) CZyqClient("AcceptThread").error("Accept thread finished (%u)", code);
  };
  std::unique_ptr<tpxprog::ProviderParts> inner = factory_(settings_, context);
  if (!inner || !inner->CreateTransport()) {
    log_.error("transport could not be created");
    return StartFailed();
  }
  parts_ = std::make_unique<HeldParts>(std::move(inner));
  // Clients that come during the start-up are told that the database is not ready.
  parts_->Hold(kCodeBusy);
  if (!parts_->StartAcceptThread()) {
    log_.error("accept thread could not be started (%u)", GetLastError());
    return StartFailed();
  }

  // The hint is announced before the core starts, since a dirty database may make that step slow:
  // 120 seconds instead of 5.
  DWORD waitHint = 5000;
  if (parts_->DatabaseIsDirty()) {
    eventLog().Report(kEvDatabaseDirty, CEventStrings("120"));
    log_.warning("The database is dirty. This may cause the service startup to timeout.");
    waitHint = 120000;
  }
  ReportProgress(waitHint);
  // The core is handed *parts_, so both teardown paths reset core_ before parts_.
  core_ = std::make_unique<tpxprog::ProviderCore>(
      *parts_, threadsStop_.get(), [this](UINT message) { log_.debug("provider core: message %u", message); },
      settings_.inbound, settings_.criticalBytes, settings_.lowBytes);
  if (!core_->Start()) return StartFailed();
  {
    RegistryKey key;
    if (!key.Open(settings_.root, tpxprog::kServiceProviderKey, true)) {
      log_.error("Cannot create registry hive HKEY_LOCAL_MACHINE\\%s", tpxprog::kServiceProviderKey);
      // The core is already running here, so it is shut down before StartFailed destroys it.
      // Passing false leaves out the event log entry.
      SetEvent(threadsStop_.get());
      core_->Shutdown();
      return StartFailed(false);
    }
    // The applet in the system folder is registered again at every start.
    tpxprog::RegisterConfigDll(key, log_);
  }
  // Set before the thread exists, because the thread reads it first. The thread comes last because
  // it uses parts_ and core_ without checking them.
  paused_ = false;
  maintenance_ = std::thread(&CTpxSvc::MaintenanceThread, this);
  return 0;
}

// Undoes a start that broke off at any stage, so the event and the parts may still be null here.
// Returns 1 for OnStart to pass on.
int CTpxSvc::StartFailed(bool report) {
  if (report) {
    const std::string logFile = CZyqClient::GetLogFileName();
    eventLog().Report(kEvInitFailed, CEventStrings(logFile.c_str()));
    log_.debug("Closing logfile %s", logFile.c_str());
  }
  if (threadsStop_) SetEvent(threadsStop_.get());
  if (parts_ && !parts_->WaitAcceptThread(kAcceptEndMs)) log_.warning("accept thread did not finish in time");
  core_.reset();
  parts_.reset();
  inboundLock_.Release();
  return 1;
}

void CTpxSvc::MaintenanceThread() {
  CZyqClient log("Maintenance");
  log.debug("Started");
  if (!paused_) parts_->Lift();  // clients are admitted from now on
  std::uint32_t seconds = 0;
  // The wait is both timer and stop signal: a timeout leads to the next tick, and the event ends
  // the loop without sitting out the interval.
  while (WaitForSingleObject(threadsStop_.get(), stepMs_) == WAIT_TIMEOUT) {
    // Tick receives 5, 10, 15 and so on. This counts steps and does not measure time, so it
    // matches real seconds only if stepMs_ is 5000.
    seconds += 5;
    core_->Tick(seconds);
  }
  log.debug("Maintenance thread finished");
}

void CTpxSvc::OnPause() {
  ReportProgress(5000);
  // A maintenance thread that reads the flag after this point skips its initial Lift.
  paused_ = true;
  // The hold comes before the closing, so that an applet that reconnects at once finds the busy
  // code.
  parts_->Hold(kCodeBusy);
  parts_->CloseAllApplets(kCodeClosing);
}

int CTpxSvc::OnContinue() {
  ReportProgress(1000);
  paused_ = false;
  parts_->Lift();
  return 0;
}

void CTpxSvc::OnStop(bool shutdown) {
  CZyqClient::SetDebugOutput(true);
  ReportProgress(10000);
  const std::uint32_t reason = shutdown ? kCodeShutdown : kCodeClosing;
  parts_->Hold(reason);
  parts_->CloseAllApplets(reason);
  SetEvent(threadsStop_.get());
  if (!parts_->WaitAcceptThread(kAcceptEndMs)) log_.warning("accept thread did not finish in time");
  // Must be finished before the core is shut down and reset, because the thread calls core_->Tick.
  if (maintenance_.joinable()) maintenance_.join();
  core_->Shutdown();
  core_.reset();
  parts_.reset();  // applets still connected are cut off before the servers and the transport go
  inboundLock_.Release();
  CZyqClient::OpenLogFile(false, false);
}

// The stages are chained through ok: after the first failure the remaining ones are skipped, and
// the user is pointed to the log file. Progress goes to stderr, details to the log.
bool CTpxSvc::OnInstall() {
  VoUnifiedLogCfg cfg;
  const std::string folder = tpxprog::LogFolder(cfg.getLogPath());
  if (!folder.empty()) Vo::FsCreateDirectories(folder.c_str());
  const std::string logFile = folder + "tpxsvc.install.log";
  CZyqClient::SetLogFileName(logFile);
  if (cfg.getLogFilter() != 0) CZyqClient::SetLevelMask(cfg.getLogFilter());
  if (cfg.getLogActive()) CZyqClient::OpenLogFile(true, false);
  CZyqClient log("Installation");

  std::fputs("Installing Service Provider Internals...", stderr);
  tpxprog::ProviderSettings settings;
  bool ok = tpxprog::Initialise(tpxprog::InitMode::kInstall, false, settings, log);
  if (ok) {
    RegistryKey key;
    const std::uint32_t one = 1;
    if (!key.Open(settings.root, tpxprog::kServiceProviderKey, true)) {
      log.error("Cannot create registry hive HKEY_LOCAL_MACHINE\\%s", tpxprog::kServiceProviderKey);
      ok = false;
    } else {
      // A value that cannot be written is only logged; the installation goes on.
      if (!key.SetValue("Service", REG_DWORD, &one, sizeof one)) log.error("Value name <Service> cannot be set to 1");
      if (!key.SetString("MinDiskFree", "50,100"))
        log.error("Value name <MinDiskFree> cannot be set to <%s>", "50,100");
    }
  }
  if (ok) {
    std::fputs("\nCreating Database...", stderr);
    std::unique_ptr<tpxprog::ProviderParts> parts = factory_(settings, tpxprog::PartsContext{});
    ok = parts && parts->DatabaseInitialSetup();
  }
  if (ok) {
    std::fputs("\nInstalling Servers...", stderr);
    sp::SetProviderRegistryRoot(settings.root);
    ok = sp::create_server_key();
  }
  if (ok) {
    std::fputs("\nInstalling Network Support (this may take some time)...", stderr);
    ok = tpxprog::SetupTransportKey(settings.root, "", log);
  }
  if (ok) {
    std::fputs("\nFinished.\n", stderr);
  } else {
    std::fprintf(stderr,
                 " Failed.\n\nQel Service Provider Service Installation failed.\nSee installation logfile %s "
                 "for detailed information\n",
                 logFile.c_str());
  }
  CZyqClient::OpenLogFile(false, false);
  return ok;
}

// Both results are ignored, so keys that are already gone do not stop the removal.
void CTpxSvc::OnRemove() {
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Vantorel AG\\Tpx");
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Vantorel AG\\Tpx");
}

}  // namespace tpxsvc
