// The client library's procedural core: start-up and clean-up of the connection to the service
// provider, the dispatch thread that reads every frame the provider writes, status events to the
// host (exported callback or posted message), attaching to a server, sending messages,
// synchronous calls, the receive queue and the provider's control requests.
//
// Every entry point sets the process-wide last error (0 = success) and never throws.
// Callbacks and posted messages come from the dispatch thread: a callback must not call entry
// points that wait for a reply.
#pragma once

#include <cstdint>
#include <string>

#include "win32/types.h"
#include "win32/winuser.h"

namespace tpx {

// Event codes: wParam of a posted message, first argument of a callback.
enum TpxEventWParam : std::uint32_t {
  TPX_RECEIVED_DOCUMENT = 0,
  TPX_RECEIVED_FETCHED_DOCUMENT = 1,
  TPX_RECEIVED_REPORT = 2,
  TPX_RECEIVED_DBSYNC = 3,
  TPX_RECEIVED_TRANSACTION = 4,
  TPX_RECEIVED_TRANSACTION_REPLY = 5,
  TPX_ERROR_IPC = 6,  // connection to the provider lost; value = error code
  TPX_SOFTWARE_UPDATE_VERSION_CHANGED = 7,
  TPX_SOFTWARE_UPDATE_PROCESSED_FILE = 8,
  TPX_SOFTWARE_UPDATE_FINISHED = 9,
  TPX_WARNING = 10,          // warning from the provider; value = error code
  TPX_WARNING_CLEARED = 11,  // the warning is over; value = error code
  TPX_DBSYNC_PROGRESS = 12,  // database-sync progress
};

// Where message mode posts: to the thread when thread_id is non-zero, else to the window.
struct MessageTarget {
  HWND window = nullptr;
  DWORD thread_id = 0;
  UINT message = 0;

  bool Empty() const { return !window && !thread_id && !message; }
  void Post(std::uint32_t code, std::uint32_t value) const;
};

// The host's status callback, exported as "APL_PrivStatusReceive".
using StatusReceiveProc = void (*)(std::uint32_t code, std::uint32_t error);

// API states.
inline constexpr int kNotStarted = 0;
inline constexpr int kStarted = 1;
inline constexpr int kAttached = 2;

// Start-up: finds or starts the provider, connects, announces the program and starts the
// dispatch thread. applet: the program's name (null: its file name; 64 or more characters: 87).
// module: where the host's callbacks are looked up (null: the program).
bool startup(const char* applet, HWND window, UINT message, HMODULE module);
bool startup(const char* applet, DWORD thread_id, UINT message, HMODULE module);
bool startup(const char* applet, HWND window, UINT message, const std::string& text,
             HMODULE module);
bool startup(const char* applet, DWORD thread_id, UINT message, const std::string& text,
             HMODULE module);
bool startup(const char* applet, HMODULE module);
// Orderly shut-down; true when the last error is 0.
bool cleanup();
bool set_transaction_mode(HMODULE module, HWND window, UINT message);

int state();
std::uint32_t last_error();
// Sets the last error; true for 0.
bool set_last_error(std::uint32_t code);
void start_logging();
void stop_logging();

// The target and the applet name given to start-up.
MessageTarget target();
std::string applet_name();

// Attaches the program to a server (state 1 → 2); the provider's result is the last error.
bool attach(const char* server);
// Detaches (state → 1). With force nothing is written (the connection is gone).
bool detach(bool force);

// Hands one SMI message to the provider and waits for its acknowledgement. id: the internal
// call id to send with a request, 0 to allocate one.
bool send(const void* message, std::uint32_t id);
// Sends a request and waits for its answer (a 4096-byte buffer, or one already holding a
// message whose size limits the copy). timeout_ms 0 means 30000; keep-alives from the provider
// for the call stretch it.
bool call(const void* request, void* answer, std::uint32_t timeout_ms);
// The oldest received message nobody else took, into a 4096-byte buffer. timeout_ms 0 = 30000.
bool receive(void* buffer, std::uint32_t timeout_ms);
// A control request to the provider. flag must be 0.
bool ioctl(std::uint32_t code, const void* input, std::uint32_t input_length, void* output,
           std::uint32_t output_size, std::uint32_t* out_length, std::uint32_t flag);
// The server entry at index (20 bytes: char[16] name, u32 filled); 259 past the last.
bool serverenum(std::uint32_t index, void* entry);

}  // namespace tpx
