// How the client library's interfaces (transactions, database sync, store-and-forward, software
// update, the session of the logged-in user) plug into start-up, clean-up, the dispatch thread
// and a lost connection. Each registers one object once; the core calls every registered
// interface in registration order.
#pragma once

#include <cstdint>
#include <string>

#include "tpxclient/tpx_api.h"

namespace tpx {

struct StartupContext {
  HMODULE module = nullptr;  // where the host's callbacks are looked up
  MessageTarget target;
  std::string applet;
  std::string text;  // the text given to start-up (software update)
};

class ClientInterface {
 public:
  virtual ~ClientInterface() = default;
  // Opened at start-up before the provider is contacted, closed at clean-up.
  virtual void Open(const StartupContext&) {}
  virtual void Close() {}
  // Creates the interface's delivery queue; false fails start-up with tpx::last_error().
  virtual bool CreateQueue() { return true; }
  virtual void CleanupQueue() {}
  // A received request of this type from the dispatch thread; true when the interface took it
  // (otherwise it goes to the receive queue).
  virtual bool Take(std::uint32_t request_type, const std::uint8_t* message) {
    (void)request_type;
    (void)message;
    return false;
  }
  // Runs at the end of every start-up attempt (server list, profile store).
  virtual void AfterStartup() {}
  // The session's part of a logout; forced when the connection is gone. Runs under the API lock.
  virtual void Logout(bool forced) { (void)forced; }
  // Re-opens the interface for a new target (set_transaction_mode); only the transaction
  // interface needs it.
  virtual void Retarget(const StartupContext&) {}
};

// Registers an interface for the life of the process (the object is not owned).
void RegisterInterface(ClientInterface* iface);
void UnregisterInterface(ClientInterface* iface);

}  // namespace tpx
