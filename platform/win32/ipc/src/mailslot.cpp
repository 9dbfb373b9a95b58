/*
 * Carries mailslot messages as Unix datagrams, which keep each message whole. A name is folded to
 * lower case and mapped to a socket path; the server binds there under an exclusive file lock, and
 * clients connect to it and send. Reads wait on the server's socket through wake_, which also lets
 * them end early, and take the writer's process id from the credentials that the kernel attaches.
 * OpenIpcName directs mailslot and pipe names to their client open functions.
 */
#include "win32/mailslot.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "handle_service.h"
#include "mailslot_object.h"
#include "named_pipe_object.h"
#include "win32/access.h"
#include "win32/errors.h"
#include "win32/file.h"
#include "win32/utf.h"

namespace win32::ipc {
namespace {

constexpr std::u16string_view kMailslotPrefix = u"\\\\.\\mailslot\\";

// Ignores case for ASCII letters only. The length test comes first, so the loop never indexes past
// the end of s.
bool HasPrefix(std::u16string_view s, std::u16string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (LowerAscii(s[i]) != LowerAscii(prefix[i])) return false;
  return true;
}

// The socket path of a mailslot (names are not case-sensitive); empty with the error set.
std::string MailslotPath(std::u16string_view name) {
  if (!HasPrefix(name, kMailslotPrefix)) {
    SetLastError(ERROR_INVALID_NAME);
    return {};
  }
  std::u16string bare(name.substr(kMailslotPrefix.size()));
  // Counted in UTF-16 units after the prefix: 256 pass, 257 fail with ERROR_FILENAME_EXCED_RANGE.
  if (bare.empty() || bare.size() > 256) {
    SetLastError(bare.empty() ? ERROR_INVALID_NAME : ERROR_FILENAME_EXCED_RANGE);
    return {};
  }
  // Server and client both come through here, so "Log" and "LOG" lead to the same socket.
  for (auto& c : bare) c = LowerAscii(c);
  std::string dir = RunFolder("mailslot");
  if (dir.empty()) return {};
  return dir + "/" + NameKey(Utf16ToUtf8(bare));
}

}  // namespace

// Runs before the members are destroyed, so the name disappears while the server still holds its
// lock, and a successor's new socket file cannot be removed by mistake.
MailslotServer::~MailslotServer() { ::unlink(path_.c_str()); }

BOOL MailslotServer::Read(void* buffer, DWORD size, DWORD* done, LPOVERLAPPED) {
  DWORD sender = 0;
  return ReadFrom(buffer, size, done, &sender);
}

// Takes one message from the queue. done stays 0 on every failure, while senderPid may already be
// set when the message turns out too long.
BOOL MailslotServer::ReadFrom(void* buffer, DWORD size, DWORD* done, DWORD* senderPid) {
  *done = 0;
  *senderPid = 0;
  // Read once, so SetMailslotInfo affects later reads and not one that already waits.
  DWORD timeout = readTimeout_;
  // MAILSLOT_WAIT_FOREVER becomes -1, no limit. Other values are capped to fit an int: 3000000000
  // becomes 2147483647, and 0 stays 0.
  int ms = timeout == MAILSLOT_WAIT_FOREVER ? -1 : static_cast<int>(std::min<DWORD>(timeout, INT32_MAX));
  for (;;) {
    int w = wake_.WaitFor(sock_.get(), POLLIN, ms);
    // 0 means the wait was ended from outside, negative a time-out or an error told apart by
    // errno, positive that the socket is readable.
    if (w == 0) return Fail(ERROR_OPERATION_ABORTED);
    if (w < 0) return errno == ETIMEDOUT ? Fail(ERROR_SEM_TIMEOUT) : FailFromErrno();
    // MSG_TRUNC reports the whole length of the message, which is taken in any case. The
    // socket has SO_PASSCRED, so every message comes with its writer's credentials.
    iovec iov{buffer, size};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // MSG_DONTWAIT matters when several threads read: the one that finds the message already taken
    // goes back to the wait above, where it can still be aborted or time out.
    ssize_t n = ::recvmsg(sock_.get(), &msg, MSG_DONTWAIT | MSG_TRUNC | MSG_CMSG_CLOEXEC);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;  // another reader was first
    if (n < 0) return FailFromErrno();
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
          c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
        ucred cred;
        // Copied out because control data need not be aligned for ucred.
        std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
        *senderPid = cred.pid > 0 ? static_cast<DWORD>(cred.pid) : 0;
      }
    }
    // n is the full length, not the bytes stored: a 300-byte message read into 100 bytes gives 300
    // and fails here, already off the queue.
    if (static_cast<std::size_t>(n) > size) return Fail(ERROR_INSUFFICIENT_BUFFER);
    *done = static_cast<DWORD>(n);
    // An empty message also ends here, as TRUE with done 0.
    return TRUE;
  }
}

BOOL MailslotServer::Write(const void*, DWORD, DWORD* done, LPOVERLAPPED) {
  *done = 0;
  return Fail(ERROR_ACCESS_DENIED);
}

BOOL MailslotServer::GetInfo(DWORD* maxMessage, DWORD* nextSize, DWORD* count, DWORD* timeout) {
  if (maxMessage) *maxMessage = maxMessage_;
  if (timeout) *timeout = readTimeout_;
  char probe;
  // Peeking with MSG_TRUNC gives the whole length from a one-byte buffer and leaves the message
  // queued. A waiting 40-byte message gives size 40 and count 1, an empty one size 0 and count 1.
  ssize_t n = ::recv(sock_.get(), &probe, 1, MSG_PEEK | MSG_DONTWAIT | MSG_TRUNC);
  if (n < 0 && errno != EAGAIN) return FailFromErrno();
  if (nextSize) *nextSize = n < 0 ? MAILSLOT_NO_MESSAGE : static_cast<DWORD>(n);
  if (count) *count = n < 0 ? 0 : 1;
  return TRUE;
}

BOOL MailslotClient::Read(void*, DWORD, DWORD* done, LPOVERLAPPED) {
  *done = 0;
  return Fail(ERROR_ACCESS_DENIED);
}

BOOL MailslotClient::Write(const void* buffer, DWORD size, DWORD* done, LPOVERLAPPED) {
  *done = 0;
  ssize_t n;
  do n = ::send(sock_.get(), buffer, size, MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  if (n < 0) {
    // The server's socket has gone since this client connected; the client does not reconnect by
    // itself.
    if (errno == ECONNREFUSED || errno == ENOTCONN) return Fail(ERROR_HANDLE_EOF);
    // A datagram goes out whole or not at all, so an oversized message is refused and nothing of
    // it is sent.
    if (errno == EMSGSIZE) return Fail(ERROR_INVALID_PARAMETER);
    return FailFromErrno();
  }
  *done = static_cast<DWORD>(n);
  return TRUE;
}

HANDLE OpenMailslotClient(std::u16string_view name, DWORD access, DWORD disposition) {
  if (disposition != OPEN_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // Clients only write; asking for read access fails here and not at the first ReadFile.
  if (access & (GENERIC_READ | FILE_READ_DATA)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  std::string path = MailslotPath(name);
  sockaddr_un addr;
  socklen_t len;
  if (path.empty() || !SocketAddress(path, addr, len)) return INVALID_HANDLE_VALUE;
  Fd s(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!s) {
    FailFromErrno();
    return INVALID_HANDLE_VALUE;
  }
  // Whatever the reason the connection failed, the caller is told that no server has the name.
  if (::connect(s.get(), reinterpret_cast<sockaddr*>(&addr), len) < 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // Messages up to 64 KB must fit in one datagram.
  int buf = 256 * 1024;
  ::setsockopt(s.get(), SOL_SOCKET, SO_SNDBUF, &buf, sizeof buf);
  SetLastError(ERROR_SUCCESS);
  return InsertHandle(std::make_shared<MailslotClient>(std::move(s)));
}

}  // namespace win32::ipc

HANDLE CreateMailslotW(LPCWSTR name, DWORD maxMessageSize, DWORD readTimeout,
                       LPSECURITY_ATTRIBUTES sa) {
  using namespace win32::ipc;
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string path = MailslotPath(name);
  sockaddr_un addr;
  socklen_t len;
  if (path.empty() || !SocketAddress(path, addr, len)) return INVALID_HANDLE_VALUE;
  // The server holds an exclusive lock for the life of the mailslot; a dead server's socket
  // file is replaced. A link or FIFO planted under the lock's name is refused.
  bool created = false;
  Fd lock = OpenRunFile(path + ".lock", 0666, created);
  if (!lock) return INVALID_HANDLE_VALUE;
  // Must come before the unlink and bind below: only the lock holder may replace the socket file,
  // or a second create would cut off a live server. The kernel drops the lock when its holder
  // dies, so a leftover lock file does not block the name.
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) < 0) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return INVALID_HANDLE_VALUE;
  }
  Fd s(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!s) {
    win32::FailFromErrno();
    return INVALID_HANDLE_VALUE;
  }
  ::unlink(path.c_str());
  // bind fails on an existing file, even one nobody listens on, hence the unlink just before it.
  if (::bind(s.get(), reinterpret_cast<sockaddr*>(&addr), len) < 0) {
    win32::FailFromErrno();
    return INVALID_HANDLE_VALUE;
  }
  ::chmod(path.c_str(), 0666);
  // Asks for room to queue messages between reads. The kernel may grant less, and the result is
  // not checked because a smaller queue still works.
  int buf = 1024 * 1024;
  ::setsockopt(s.get(), SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
  int on = 1;
  // ReadFrom depends on this for the sender's process id, so unlike the buffer size a failure here
  // ends the create.
  if (::setsockopt(s.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on) < 0) {
    win32::FailFromErrno();
    return INVALID_HANDLE_VALUE;
  }
  // The mailslot works without the service, so its result does not matter here. It may change the
  // last error, which is why that is set afterwards.
  StartHandleService();
  SetLastError(ERROR_SUCCESS);
  // The object takes over the socket and the lock, so both last until the mailslot itself is
  // destroyed.
  return win32::InsertHandle(
      std::make_shared<MailslotServer>(std::move(s), std::move(lock), path, maxMessageSize, readTimeout),
      sa && sa->bInheritHandle);
}

HANDLE CreateMailslotA(LPCSTR name, DWORD maxMessageSize, DWORD readTimeout,
                       LPSECURITY_ATTRIBUTES sa) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // The converted string is a temporary that lives until the call returns.
  return CreateMailslotW(win32::Utf8ToUtf16(name).c_str(), maxMessageSize, readTimeout, sa);
}

BOOL GetMailslotInfo(HANDLE mailslot, LPDWORD maxMessageSize, LPDWORD nextSize,
                     LPDWORD messageCount, LPDWORD readTimeout) {
  auto m = win32::LookupHandleAs<win32::ipc::MailslotServer>(mailslot);
  if (!m) return FALSE;
  return m->GetInfo(maxMessageSize, nextSize, messageCount, readTimeout);
}

BOOL SetMailslotInfo(HANDLE mailslot, DWORD readTimeout) {
  auto m = win32::LookupHandleAs<win32::ipc::MailslotServer>(mailslot);
  if (!m) return FALSE;
  m->SetReadTimeout(readTimeout);
  return TRUE;
}

namespace win32 {

BOOL ReadMailslotMessage(HANDLE mailslot, void* buffer, DWORD size, DWORD* done,
                         DWORD* senderProcessId) {
  // ReadFrom writes through both pointers before anything else, so neither may be null.
  if (!done || !senderProcessId) return Fail(ERROR_INVALID_PARAMETER);
  auto m = LookupHandleAs<ipc::MailslotServer>(mailslot);
  if (!m) return FALSE;
  return m->ReadFrom(buffer, size, done, senderProcessId);
}

bool OpenIpcName(std::u16string_view name, DWORD access, DWORD disposition, HANDLE& result) {
  if (ipc::HasPrefix(name, ipc::kMailslotPrefix)) {
    result = ipc::OpenMailslotClient(name, access, disposition);
    return true;
  }
  // The comparison ignores case, so "\\.\PIPE\x" comes here as well.
  if (ipc::HasPrefix(name, u"\\\\.\\pipe\\")) {
    result = ipc::OpenNamedPipeClient(name);
    return true;
  }
  return false;
}

}  // namespace win32
