// The client program's link to the local service provider: the client settings in the registry,
// starting the provider (or waiting for the one that runs) through the accept semaphore, the
// mailslot handshake that yields the two anonymous pipes, and moving bytes over those pipes.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "win32/types.h"

namespace win32 {
class KernelObject;
class Stream;
}  // namespace win32

namespace tpx {

// Registry paths of the client settings.
inline constexpr char kTpxKey[] = "Software\\Vantorel AG\\Tpx";
inline constexpr char kProviderKey[] = "Software\\Vantorel AG\\Tpx\\ServiceProvider";
inline constexpr char kProviderKey32[] = "Software\\Wow6432Node\\Vantorel AG\\Tpx\\ServiceProvider";
inline constexpr char kAppletsKey[] = "Software\\Vantorel AG\\Tpx\\Applets";

// How long start-up waits for the provider to release the accept semaphore. The DWORD value
// "StartTimeout" (milliseconds, non-zero) in the provider key under HKCU, then HKLM, overrides
// the default.
inline constexpr std::uint32_t kDefaultStartTimeoutMs = 120000;
std::uint32_t start_timeout_ms();

// True when the accept semaphore can be opened: a provider runs (or a client is starting one).
bool running();
// True when the value "Module" can be read.
bool installed();
// True when the provider is installed as a Windows service (value "Service" non-zero).
bool is_service();
bool netware_login_only();
// Read once per process.
bool check_network();
bool profile_editing();
// Read once per process; empty when none.
std::string product_flavor();

// The accept semaphore's name: "tpx.accept.sem", with "Global\" when kernel objects take the
// machine-wide name space.
const char* accept_semaphore_name();

class ServiceProvider {
 public:
  // Makes sure a provider runs and is ready for this program's accept request; false with the
  // start error set.
  static bool start();
  static std::uint32_t start_error();
  static void set_start_error(std::uint32_t code);
  // The value "Module": full path of the provider program. False with the start error set to
  // the registry error.
  static bool ReadModule(std::string& path);
  // The folder where the provider keeps files it received for its clients (value "Inbound"),
  // or empty when it is not known.
  static std::string InboundFolder();
};

// The two pipe ends of this process's connection; one instance per process.
class TpxConnection {
 public:
  class exception {
   public:
    explicit exception(std::uint32_t code) : code_(code) {}
    std::uint32_t code() const { return code_; }

   private:
    std::uint32_t code_;
  };

  static TpxConnection* CreateInstance();
  static TpxConnection* Instance();  // null when none
  static void DestroyInstance();

  // The mailslot handshake; false with last_error() set.
  bool connect();
  // Reads exactly n bytes or throws the system error (232 when the pipe gives no more bytes).
  // One thread reads: each pipe read takes what is there (usually whole frames) and the
  // following calls are served from it.
  void read(void* buffer, std::uint32_t n);
  // The same, appended to `out`.
  void read_append(std::vector<std::uint8_t>& out, std::uint32_t n);
  // The next n bytes when they have been read ahead already (null otherwise), left in place
  // until skip(n) takes them; valid until the next read.
  const std::uint8_t* peek(std::uint32_t n) const {
    return read_ahead_end_ - read_ahead_pos_ >= n ? read_ahead_.data() + read_ahead_pos_ : nullptr;
  }
  void skip(std::uint32_t n) { read_ahead_pos_ += std::min(n, read_ahead_end_ - read_ahead_pos_); }
  // Bytes have been read ahead: the next read takes them without waiting.
  bool buffered() const { return read_ahead_pos_ < read_ahead_end_; }
  // Unless bytes have been read ahead, reads what the pipe holds (waiting for some) into the
  // read-ahead; throws as read() does.
  void fill();
  // Waits up to `milliseconds` (INFINITE: no limit) until a read would not block. WAIT_OBJECT_0,
  // WAIT_TIMEOUT, or WAIT_FAILED with the system error (the pipe was closed meanwhile).
  DWORD wait_readable(DWORD milliseconds);
  // One write of n bytes; false with last_error() set.
  bool write(const void* buffer, std::uint32_t n);
  // Closes both pipe ends; a read blocked in another thread then ends with an error.
  void close();

  std::uint32_t last_error() const { return last_error_; }

 private:
  TpxConnection() = default;
  void CloseHandles();
  // One read of the pipe (what is there, up to size); FALSE with the last error set.
  BOOL ReadPipe(void* buffer, DWORD size, DWORD* done);
  // One read of the pipe into the emptied read-ahead: the bytes read (0: the pipe gave none);
  // throws the system error of a failed read.
  std::uint32_t ReadAhead();

  std::atomic<std::uint32_t> last_error_{0};
  // Closed by one thread while another may be blocked reading or writing.
  std::atomic<HANDLE> read_end_{nullptr};
  std::atomic<HANDLE> write_end_{nullptr};
  // The objects behind the two ends, found once at connect: a read or write goes to them
  // directly instead of through the handle table. They live as long as the connection, so the
  // descriptors close when it is destroyed; close() ends the calls on them at once.
  std::shared_ptr<win32::KernelObject> read_object_, write_object_;
  win32::Stream* read_stream_ = nullptr;
  win32::Stream* write_stream_ = nullptr;
  // Bytes read ahead of the frame being parsed: [read_ahead_pos_, read_ahead_end_).
  std::vector<std::uint8_t> read_ahead_;
  std::uint32_t read_ahead_pos_ = 0;
  std::uint32_t read_ahead_end_ = 0;
};

// The running provider's process id, found by the program file named in "Module"; throws
// TpxConnection::exception (1168 when no such process runs).
std::uint32_t GetTPXProcessId();
// Whether this process runs as LocalSystem (root here).
bool IsLocalSystem();

}  // namespace tpx
