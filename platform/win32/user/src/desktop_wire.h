// The desktop service's wire: frames over a stream socket in the root's run folder, shared by
// the service program (veldra-desktop) and the processes that join it. A frame is a 32-bit
// little-endian body length, then the body: one byte of operation, a 32-bit sequence number and
// the operation's fields (32/64-bit little-endian numbers, byte strings with a 32-bit length).
// Every size read from the wire is bounded before it is used.
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace win32::desktop {

// The largest frame body, and the largest clipboard format or WM_COPYDATA block it carries.
inline constexpr std::uint32_t kMaxFrame = 64u << 20;
inline constexpr std::uint32_t kMaxBlock = kMaxFrame - 4096;
// Window handles of other processes: this bit and the service's window number. Handles of the
// process's own windows never have it.
inline constexpr std::uint32_t kRemoteBit = 0x80000000u;

enum Op : std::uint8_t {
  // Requests of a process, each answered by kReply with its sequence number; the answer starts
  // with a 32-bit error code (0: done).
  kAddWindow = 1,   // local u64, thread u32, class, title, unlisted u8 -> window number u32
                    //   (unlisted: known by its handle only, left out of kListWindows)
  kRemoveWindow,    // local u64
  kSetTitle,        // local u64, title
  kListWindows,     // -> count u32, then per window: number, pid, thread, mine u8, local u64, class, title
  kWindowInfo,      // number -> pid, thread, mine u8, local u64, class
  kPost,            // number (0xFFFF: every top-level window), msg u32, wParam u64, lParam u64
  kSend,            // number, msg, wParam, lParam, notify u8, timeout u32, copy u8, dwData u64, bytes
                    //   -> result u64 (notify: answered at once)
  kGetText,         // number -> title
  kRegisterMessage, // name -> id u32
  kRegisterFormat,  // name -> id u32
  kFormatName,      // id -> name
  kSetForeground,   // number
  kGetForeground,   // -> number u32
  kAllowForeground, // pid u32 (0xFFFFFFFF: any)
  kClipOpen,        // thread u32, window local u64
  kClipClose,
  kClipEmpty,
  kClipSet,         // format u32, promised u8, bytes
  kClipGet,         // format -> bytes; ERROR_NOT_READY to the owner of a format it promised
  kClipFormats,     // -> count u32, formats u32...
  kClipState,       // -> sequence u32, owner: kind u8 (0 none, 1 mine, 2 other), local u64, number u32
  kClipListen,      // local u64, on u8
  // Operations of the service for a process.
  kReply = 64,
  kDeliver,         // local u64 (0: every top-level window), msg, wParam, lParam, kind u8 (0 post,
                    //   1 send, 2 notify), timeout u32, copy u8, dwData u64, bytes; a send is
                    //   answered by kDone with result u64
  kGiveText,        // local u64 -> kDone with the title
  kRender,          // local u64, format u32 -> kDone when rendered
  kDestroyClip,     // local u64: the window lost the clipboard
  kClipUpdate,      // local u64: the clipboard changed
  // A process's answer to kDeliver, kGiveText and kRender: error u32, fields.
  kDone = 96,
};

// Where the number of a registered window message starts its search for a free number: a hash
// of the case-folded name, so that processes registering the same names mostly agree even
// without a desktop.
inline std::uint32_t RegisteredMessageStart(std::u16string_view folded) {
  std::uint32_t h = 2166136261u;  // FNV-1a over the UTF-16 units
  for (char16_t c : folded) {
    h = (h ^ (c & 0xFF)) * 16777619u;
    h = (h ^ (c >> 8)) * 16777619u;
  }
  return 0xC000 + h % 0x4000;
}

class Writer {
 public:
  Writer& U8(std::uint8_t v) {
    buf_.push_back(static_cast<char>(v));
    return *this;
  }
  Writer& U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) buf_.push_back(static_cast<char>(v >> (8 * i)));
    return *this;
  }
  Writer& U64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) buf_.push_back(static_cast<char>(v >> (8 * i)));
    return *this;
  }
  Writer& Bytes(std::string_view s) {
    U32(static_cast<std::uint32_t>(s.size()));
    buf_.append(s);
    return *this;
  }
  Writer& Text(std::u16string_view s) {
    return Bytes(std::string_view(reinterpret_cast<const char*>(s.data()), s.size() * 2));
  }
  const std::string& str() const { return buf_; }

 private:
  std::string buf_;
};

// Reads fields in order; past the end every read gives 0 or empty and ok() turns false.
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}
  std::uint8_t U8() { return static_cast<std::uint8_t>(Take(1)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Take(4)); }
  std::uint64_t U64() { return Take(8); }
  std::string Bytes() {
    const std::uint32_t n = U32();
    if (!ok_ || n > s_.size() - pos_) {
      ok_ = false;
      return {};
    }
    std::string out(s_.substr(pos_, n));
    pos_ += n;
    return out;
  }
  std::u16string Text() {
    const std::string b = Bytes();
    std::u16string out(b.size() / 2, u'\0');
    if (!out.empty()) std::memcpy(out.data(), b.data(), out.size() * 2);
    return out;
  }
  bool ok() const { return ok_; }

 private:
  std::uint64_t Take(std::size_t n) {
    if (!ok_ || n > s_.size() - pos_) {
      ok_ = false;
      return 0;
    }
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i)
      v |= std::uint64_t(static_cast<unsigned char>(s_[pos_ + i])) << (8 * i);
    pos_ += n;
    return v;
  }
  std::string_view s_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// One frame: the operation, its sequence number and its fields.
struct Frame {
  std::uint8_t op = 0;
  std::uint32_t seq = 0;
  std::string fields;
};

inline bool WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

inline bool ReadAll(int fd, char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t r = ::recv(fd, p, n, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

// The caller serialises writers of one socket.
inline bool SendFrame(int fd, std::uint8_t op, std::uint32_t seq, std::string_view fields) {
  if (fields.size() + 5 > kMaxFrame) return false;
  Writer head;
  head.U32(static_cast<std::uint32_t>(fields.size() + 5)).U8(op).U32(seq);
  std::string all = head.str();
  all.append(fields);
  return WriteAll(fd, all.data(), all.size());
}

// False at the end of the stream, on an error or on a frame out of bounds.
inline bool RecvFrame(int fd, Frame& f) {
  char head[4];
  if (!ReadAll(fd, head, 4)) return false;
  const std::uint32_t len = Reader(std::string_view(head, 4)).U32();
  if (len < 5 || len > kMaxFrame) return false;
  std::string body(len, '\0');
  if (!ReadAll(fd, body.data(), len)) return false;
  Reader r(body);
  f.op = r.U8();
  f.seq = r.U32();
  f.fields = body.substr(5);
  return true;
}

// Takes one whole frame off the front of `buf` (bytes received so far): 1 when one was taken,
// 0 while more bytes are needed, -1 for a frame out of bounds.
inline int TakeFrame(std::string& buf, Frame& f) {
  if (buf.size() < 4) return 0;
  const std::uint32_t len = Reader(std::string_view(buf).substr(0, 4)).U32();
  if (len < 5 || len > kMaxFrame) return -1;
  if (buf.size() - 4 < len) return 0;
  Reader r(std::string_view(buf).substr(4, 5));
  f.op = r.U8();
  f.seq = r.U32();
  f.fields = buf.substr(9, len - 5);
  buf.erase(0, std::size_t(len) + 4);
  return 1;
}

// Whether the process at the other end of a connected Unix socket runs as this process's user.
inline bool PeerIsSameUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::geteuid();
}

inline pid_t PeerPid(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return 0;
  return cred.pid;
}

// The folder (run/desktop-u<uid>, this account's alone) and the socket in it.
inline std::string FolderName() { return "desktop-u" + std::to_string(::geteuid()); }
inline std::string SocketPath(const std::string& folder) { return folder + "/socket"; }
inline std::string LockPath(const std::string& folder) { return folder + "/lock"; }

inline bool FillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// The environment entries: the service program to start, and whether a process joins the
// desktop of its root ("1": joins, starting the service when none runs; "0": never joins;
// otherwise it joins only a service that already runs).
inline constexpr const char* kProgramEnv = "VELDRA_DESKTOP_PROGRAM";
inline constexpr const char* kJoinEnv = "VELDRA_DESKTOP";

}  // namespace win32::desktop
