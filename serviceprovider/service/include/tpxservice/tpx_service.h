// The service provider as a machine service: the provider's core (the same parts and main loop as
// the Tpx program) started, paused and stopped by the service control manager, with the accept
// error code that refused clients get, and the service's installation and removal.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "foundation/zyq_client.h"
#include "tpxprogram/directory_checks.h"
#include "tpxprogram/provider_core.h"
#include "tpxprogram/tpx_program.h"
#include "tpxservice/service.h"

namespace tpxsvc {

// Accept error codes besides those of the core.
inline constexpr std::uint32_t kCodeClosing = 232;
inline constexpr std::uint32_t kCodeShutdown = 1115;

// The provider's parts as the service drives them: every call goes to the inner parts, except
// that while a hold is set (start-up, pause, stop) clients keep getting the held code; the state
// the core asks for meanwhile is applied when the hold is lifted.
class HeldParts : public tpxprog::ProviderParts {
 public:
  explicit HeldParts(std::unique_ptr<tpxprog::ProviderParts> inner);

  void Hold(std::uint32_t code);
  // Lifts the hold: clients are admitted and the state the core last asked for is applied.
  void Lift();
  std::uint32_t wanted() const { return wanted_; }

  void SetProviderState(std::uint32_t state) override;
  bool StartAcceptThread() override { return inner_->StartAcceptThread(); }
  bool AcceptThreadRunning() override { return inner_->AcceptThreadRunning(); }
  bool WaitAcceptThread(DWORD ms) override { return inner_->WaitAcceptThread(ms); }
  std::size_t AppletCount() override { return inner_->AppletCount(); }
  bool CreateTransport() override { return inner_->CreateTransport(); }
  void DestroyTransport() override { inner_->DestroyTransport(); }
  bool UpdateServers() override { return inner_->UpdateServers(); }
  void CloseServers() override { inner_->CloseServers(); }
  void CloseAllApplets(std::uint32_t reason) override { inner_->CloseAllApplets(reason); }
  void WarnAllApplets(std::uint32_t reason) override { inner_->WarnAllApplets(reason); }
  void ClearAllWarnings(std::uint32_t reason) override { inner_->ClearAllWarnings(reason); }
  bool DatabaseIsDirty() override { return inner_->DatabaseIsDirty(); }
  bool DatabaseOpen() override { return inner_->DatabaseOpen(); }
  void DatabaseClose(bool force) override { inner_->DatabaseClose(force); }
  bool DatabaseEraseRequested() override { return inner_->DatabaseEraseRequested(); }
  void DatabaseErase() override { inner_->DatabaseErase(); }
  int DatabaseDiskLevel() override { return inner_->DatabaseDiskLevel(); }
  bool DatabaseInitialSetup() override { return inner_->DatabaseInitialSetup(); }

 private:
  std::unique_ptr<tpxprog::ProviderParts> inner_;
  std::mutex lock_;
  bool held_ = false;
  std::uint32_t wanted_ = 0;
};

class CTpxSvc : public CService {
 public:
  // The process's service ("TpxSvc").
  static CTpxSvc& GetInstance();

  CTpxSvc(const char* serviceName, const char* displayName,
          tpxprog::PartsFactory factory = tpxprog::MakeProviderParts);
  ~CTpxSvc() override;

  // One step of the maintenance loop (5 seconds of its clock) and the wait of a client that asks
  // while the database is busy; tests shorten both.
  void SetTiming(DWORD stepMs, DWORD busyWaitMs) {
    stepMs_ = stepMs;
    busyWaitMs_ = busyWaitMs;
  }

 protected:
  int OnStart() override;
  void OnStop(bool shutdown) override;
  void OnPause() override;
  int OnContinue() override;
  bool OnInstall() override;
  void OnRemove() override;

 private:
  // Ends a failed start: reports the failure with the log file's name (unless `report` is
  // false), stops what was started and returns 1.
  int StartFailed(bool report = true);
  void MaintenanceThread();

  tpxprog::PartsFactory factory_;
  CZyqClient log_{"TpxSvc"};
  tpxprog::ProviderSettings settings_;
  std::unique_ptr<HeldParts> parts_;
  std::unique_ptr<tpxprog::ProviderCore> core_;
  tpxprog::DirectoryLock inboundLock_;
  win32::ScopedHandle threadsStop_;
  std::thread maintenance_;
  std::atomic<bool> paused_{false};
  DWORD stepMs_ = 5000, busyWaitMs_ = 5000;
};

}  // namespace tpxsvc
