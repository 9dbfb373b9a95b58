// The provider's main thread: opens the database, builds the server list, starts the accept
// thread, watches free disk space and database health every 5 seconds until the instance event is
// set, then shuts everything down in order. It talks to the window only through posted messages.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/zyq_client.h"
#include "tpxprogram/provider_parts.h"
#include "win32/types.h"

namespace tpxprog {

// Messages the main thread and the accept thread post to the provider's window.
inline constexpr UINT kWmTpxQuit = 0x0400 + 1;         // the accept thread ended
inline constexpr UINT kWmRepairStarted = 0x0400 + 2;   // database repair runs
inline constexpr UINT kWmDatabaseOpen = 0x0400 + 3;    // database opened
inline constexpr UINT kWmDatabaseFailed = 0x0400 + 4;  // database could not be opened
inline constexpr UINT kWmServerReady = 0x0400 + 5;     // server list ready
inline constexpr UINT kWmServersFailed = 0x0400 + 6;   // server list could not be built

// Provider states.
inline constexpr std::uint32_t kStateReady = 0;
inline constexpr std::uint32_t kStateDatabaseBusy = 21;
inline constexpr std::uint32_t kStateLowDisk = 112;
inline constexpr std::uint32_t kReasonDatabaseErased = 20015;

class ProviderCore {
 public:
  using Poster = std::function<void(UINT message)>;

  // `stop` is the instance event; `inbound` with its two thresholds is the folder watched for free
  // space (together with the database's own level).
  ProviderCore(ProviderParts& parts, HANDLE stop, Poster post, std::string inbound,
               std::uint64_t criticalBytes, std::uint64_t lowBytes);

  // The whole main thread: start, the 5-second loop, shut-down.
  void Run();

  // Start-up; false when the provider cannot run (the window was told why).
  bool Start();
  // One pass of the 5-second loop; `seconds` counts from the start of the loop.
  void Tick(std::uint32_t seconds);
  void Shutdown();

  // The higher of the inbound folder's and the database's disk levels.
  int DiskLevel();
  bool lowDiskFlagged() const { return lowDisk_; }
  // Whether this provider ever started its accept thread (whose end then quits the window).
  bool acceptStarted() const { return acceptStarted_; }

 private:
  void SetState(std::uint32_t state);
  void CheckDiskSpace();
  void EraseDatabase();

  ProviderParts& parts_;
  HANDLE stop_;
  Poster post_;
  std::string inbound_;
  std::uint64_t critical_, low_;
  bool lowDisk_ = false;
  bool acceptStarted_ = false;
  CZyqClient log_{"Tpx"};
};

}  // namespace tpxprog
