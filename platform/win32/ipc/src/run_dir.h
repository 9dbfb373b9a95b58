// Where the IPC objects of this layer live under the system root: the per-namespace folders of
// named objects, mailslots, named pipes and the handle services, and the socket addresses in them.
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "win32/byte_order.h"
#include "win32/types.h"

namespace win32::ipc {

// Creates (if needed) and returns run/<sub> under the system root; empty with the last error set
// on failure. This account's session folder is its own (0700); the others are shared, sticky
// folders where processes of other accounts (a service and its clients) meet, each entry its
// maker's; access is checked on the peer.
std::string RunFolder(std::string_view sub);

// A short file name for an object name of any length: 16 hex digits of a 64-bit FNV-1a hash.
std::string NameKey(std::string_view name);

// ASCII lower case; pipe and mailslot names compare without regard to case.
inline char16_t LowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c; }

// Fills addr with a filesystem socket path; false with ERROR_FILENAME_EXCED_RANGE if too long.
bool SocketAddress(const std::string& path, sockaddr_un& addr, socklen_t& len);

// Splits an object name into its namespace folder ("global" for "Global\", the session folder
// for "Local\" or no prefix) and the bare name. False with ERROR_INVALID_NAME or
// ERROR_FILENAME_EXCED_RANGE for a name that cannot name an object.
bool SplitObjectName(std::u16string_view name, std::string& folder, std::string& bare);

// Closes a descriptor on scope exit.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int get() const { return fd_; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Opens a file of a run folder for reading and writing, never through a link. A missing file is
// made exclusively with exactly `mode` (created = true); an existing entry must be a regular file
// with one link (a planted link, hard link, FIFO or socket fails with ERROR_ACCESS_DENIED). st, if
// given, receives the file's status. Invalid with the last error set on failure.
Fd OpenRunFile(const std::string& path, mode_t mode, bool& created, struct stat* st = nullptr);

// Opens an existing file of a run folder as OpenRunFile does, without making it; invalid with
// errno ENOENT when there is none, EACCES when the entry is no regular file of one link.
Fd OpenExistingRunFile(const std::string& path);

// Little-endian field access for the records this family writes to files and sockets.
inline void PutU32(unsigned char* p, std::uint32_t v) { win32::PutLe32(p, v); }
inline std::uint32_t GetU32(const unsigned char* p) { return win32::GetLe32(p); }

inline std::uint32_t HandleValue(HANDLE h) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(h));
}
inline HANDLE HandleFromValue(std::uint32_t v) {
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(v));
}

}  // namespace win32::ipc
