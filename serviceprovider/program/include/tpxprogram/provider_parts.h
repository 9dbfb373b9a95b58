// What the provider's main thread drives: the accept thread, the server list, the transport
// instance and the local database. The program wires the real parts; tests substitute their own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win32/types.h"

namespace tpxprog {

class ProviderParts {
 public:
  virtual ~ProviderParts() = default;

  // The value every accept reply carries (0 ready, 21 database busy or shutting down, 112 low
  // disk space).
  virtual void SetProviderState(std::uint32_t state) = 0;

  // The accept thread; it ends by itself once the instance event is set.
  virtual bool StartAcceptThread() = 0;
  virtual bool AcceptThreadRunning() = 0;
  // True when the accept thread has ended within `ms` (or never ran).
  virtual bool WaitAcceptThread(DWORD ms) = 0;
  virtual std::size_t AppletCount() = 0;

  // The one transport instance of the process.
  virtual bool CreateTransport() = 0;
  virtual void DestroyTransport() = 0;

  // The server list.
  virtual bool UpdateServers() = 0;
  virtual void CloseServers() = 0;
  virtual void CloseAllApplets(std::uint32_t reason) = 0;
  virtual void WarnAllApplets(std::uint32_t reason) = 0;
  virtual void ClearAllWarnings(std::uint32_t reason) = 0;

  // The local database. The defaults stand for parts without one: always clean and open, never
  // asking to be erased, taking no disk space of its own.
  virtual bool DatabaseIsDirty() { return false; }
  virtual bool DatabaseOpen() { return true; }
  virtual void DatabaseClose(bool force) {}
  virtual bool DatabaseEraseRequested() { return false; }
  virtual void DatabaseErase() {}
  virtual int DatabaseDiskLevel() { return 0; }
  virtual bool DatabaseInitialSetup() { return true; }
};

}  // namespace tpxprog
