// The service provider's front door: the accept thread that answers client handshakes on the
// mailslot and the accept semaphore, the process-wide list of live applet connections, and the
// provider state that decides whether new clients are accepted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "win32/duplicate_handle.h"
#include "win32/types.h"

namespace sp {

class AppletConnection;

// --- Provider state ------------------------------------------------------------------------------

// 0 ready; otherwise the code a new client is refused with (21 database not ready or shutting
// down, 112 low disk space). Written by the main thread, read by the accept thread.
std::uint32_t GetProviderState();
void SetProviderState(std::uint32_t state);

// --- What applet connections call on --------------------------------------------------------

struct AppletServices {
  std::function<void()> request_erase;  // marks the local database for erasure (control 3000)
};
// Set before the accept thread starts (reader threads read it without a lock).
void SetAppletServices(const AppletServices& services);
const AppletServices& GetAppletServices();

// --- Accept thread ---------------------------------------------------------------------------

struct AcceptSettings {
  HANDLE instance_event = nullptr;  // set: the thread finishes the request in hand and ends
  // Called once as the thread ends, with 0 or the fatal error (the main window's quit message).
  // Not called when the security descriptor cannot be built.
  std::function<void(DWORD code)> finished;
  DWORD poll_ms = 1000;          // longest wait for a mailslot message before the event is looked at
  DWORD busy_wait_ms = 5000;     // wait for a database repair before a client is told 21
  DWORD startup_limit_ms = 5000; // a client's start-up record must arrive within this time
  // A token taken without a request following within this time is handed on (its taker died).
  DWORD token_limit_ms = 5000;
};

// The thread body (argument: AcceptSettings*, owned by the caller until the thread ends).
// Returns the final code.
unsigned accept_thread(void* settings);
// Starts accept_thread on a copy of the settings; the thread handle, or null with the last error.
HANDLE StartAcceptThread(const AcceptSettings& settings);
// Writes an empty mailslot message so that a waiting accept thread looks at its instance event
// now rather than after its poll time.
void WakeAcceptThread();

// --- Applet list ---------------------------------------------------------------------------

// Creates the connection for a handshake that succeeded and starts its reader thread, which runs
// the start-up exchange first; appends it to the applet list. False (the caller keeps and closes
// both handles) when the connection could not be started. `peer` is the checked identity of the
// client process, or null when it is not known.
bool spawn_applet(HANDLE read_handle, HANDLE write_handle, int version,
                  const win32::PeerIdentity* peer);
// Removes the applet from the list and deletes it. Called by the applet's reader thread last.
void bury_applet(AppletConnection* applet);

std::size_t AppletCount();
// Calls fn with the started applet of that id, under the list lock (the applet cannot be buried
// meanwhile); false when there is none.
bool WithApplet(std::uint32_t id, const std::function<void(AppletConnection&)>& fn);
// Closes every applet with status 0 and the reason (recv_error with tell).
void CloseAllApplets(std::uint32_t reason);
// Closes the pipes of every applet, which ends their reader threads without a word to them.
void AbortAllApplets();
// Waits until the applet list is empty; false after `ms` milliseconds.
bool WaitForNoApplets(DWORD ms);
// Ends the start-up exchanges that have waited longer than `limit_ms` (the accept thread calls
// it on every pass).
void AbortLateStartups(DWORD limit_ms);

}  // namespace sp
