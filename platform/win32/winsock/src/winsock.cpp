/*
 * Lets Winsock-style callers run on BSD sockets by translating error codes and a few calls. Socket
 * errors live in errno: a failed call leaves it set, WSAGetLastError translates it on each read,
 * and WSASetLastError translates a code back into it. Read the error right after the failure,
 * since a later system call can overwrite errno. LocalAddressToward reports through SetLastError
 * instead.
 */
#include "win32/winsock.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

namespace {

// errno values and the Winsock codes Windows reports for the same condition.
constexpr std::pair<int, DWORD> kErrnoWsa[] = {
    {EINTR, WSAEINTR},
    {EBADF, WSAENOTSOCK},
    {EACCES, WSAEACCES},
    {EPERM, WSAEACCES},
    {EFAULT, WSAEFAULT},
    {EINVAL, WSAEINVAL},
    {EMFILE, WSAEMFILE},
    {ENFILE, WSAEMFILE},
    {EWOULDBLOCK, WSAEWOULDBLOCK},
    {EINPROGRESS, WSAEWOULDBLOCK},  // a non-blocking connect under way reports WOULDBLOCK
    {EALREADY, WSAEALREADY},
    {ENOTSOCK, WSAENOTSOCK},
    {EDESTADDRREQ, WSAEDESTADDRREQ},
    {EMSGSIZE, WSAEMSGSIZE},
    {EPROTOTYPE, WSAEPROTOTYPE},
    {ENOPROTOOPT, WSAENOPROTOOPT},
    {EPROTONOSUPPORT, WSAEPROTONOSUPPORT},
    {EOPNOTSUPP, WSAEOPNOTSUPP},
    {EAFNOSUPPORT, WSAEAFNOSUPPORT},
    {EADDRINUSE, WSAEADDRINUSE},
    {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
    {ENETDOWN, WSAENETDOWN},
    {ENETUNREACH, WSAENETUNREACH},
    {ENETRESET, WSAENETRESET},
    {ECONNABORTED, WSAECONNABORTED},
    {ECONNRESET, WSAECONNRESET},
    {EPIPE, WSAECONNRESET},  // writing to a connection the peer has closed
    {ENOBUFS, WSAENOBUFS},
    {ENOMEM, WSAENOBUFS},
    {EISCONN, WSAEISCONN},
    {ENOTCONN, WSAENOTCONN},
    {ESHUTDOWN, WSAESHUTDOWN},
    {ETIMEDOUT, WSAETIMEDOUT},
    {ECONNREFUSED, WSAECONNREFUSED},
    {EHOSTDOWN, WSAEHOSTDOWN},
    {EHOSTUNREACH, WSAEHOSTUNREACH},
};

}  // namespace

namespace win32 {

DWORD ErrnoToWsa(int err) {
  if (err == 0) return 0;
  for (auto [e, w] : kErrnoWsa)
    if (e == err) return w;
  // An errno without a row becomes WSAEINVAL, so a failure never reads as 0.
  return WSAEINVAL;
}

int WsaToErrno(DWORD code) {
  if (code == 0) return 0;
  // The first match wins, so row order decides where several errno values share a code:
  // WSAENOTSOCK gives EBADF, and WSAECONNRESET gives ECONNRESET rather than EPIPE.
  for (auto [e, w] : kErrnoWsa)
    if (w == code) return e;
  return EINVAL;
}

DWORD ResolverErrorToWsa(int eaiError) {
  switch (eaiError) {
    case 0: return 0;
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
      return WSAHOST_NOT_FOUND;
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_FAIL: return WSANO_RECOVERY;
    case EAI_MEMORY: return WSAENOBUFS;
    // Here errno must still be the resolver's own, so call this before anything else can change
    // it.
    case EAI_SYSTEM: return ErrnoToWsa(errno);
    default: return WSANO_DATA;
  }
}

bool LocalAddressToward(const in_addr& dest, in_addr& local) {
  int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    SetLastError(ErrnoToWsa(errno));
    return false;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(9);  // any port: a UDP connect only chooses the route
  to.sin_addr = dest;
  sockaddr_in me{};
  socklen_t len = sizeof me;
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
            ::getsockname(s, reinterpret_cast<sockaddr*>(&me), &len) == 0;
  // Taken before the close, which may change errno itself. On failure `local` stays untouched.
  DWORD err = ok ? 0 : ErrnoToWsa(errno);
  ::close(s);
  if (!ok) {
    SetLastError(err);
    return false;
  }
  local = me.sin_addr;
  return true;
}

}  // namespace win32

int WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData) {
  // The code is the return value itself; errno is not set.
  if (!lpWSAData) return static_cast<int>(WSAEFAULT);
  std::memset(lpWSAData, 0, sizeof *lpWSAData);
  // A request for 0x0101 is granted as 0x0101, while wHighVersion still shows 0x0202.
  lpWSAData->wVersion = std::min<WORD>(wVersionRequested, 0x0202);
  lpWSAData->wHighVersion = 0x0202;
  std::strcpy(lpWSAData->szDescription, "BSD sockets");
  std::strcpy(lpWSAData->szSystemStatus, "Running");
  // Applies to the whole process, and WSACleanup does not undo it.
  std::signal(SIGPIPE, SIG_IGN);
  return 0;
}

int WSACleanup() { return 0; }

int closesocket(SOCKET s) {
  if (::close(s) == 0) return 0;
  return SOCKET_ERROR;
}

int ioctlsocket(SOCKET s, long cmd, u_long* argp) {
  if (!argp) {
    errno = EFAULT;
    return SOCKET_ERROR;
  }
  if (cmd == static_cast<long>(FIONBIO)) {
    // The ioctl reads an int, but u_long is 8 bytes on 64-bit Linux, so the flag goes through an
    // int; a nonzero value of 5 becomes 1.
    int on = *argp ? 1 : 0;
    return ::ioctl(s, FIONBIO, &on) == 0 ? 0 : SOCKET_ERROR;
  }
  if (cmd == static_cast<long>(FIONREAD)) {
    int n = 0;
    // Again an int on the kernel side; on failure *argp keeps its old value.
    if (::ioctl(s, FIONREAD, &n) != 0) return SOCKET_ERROR;
    *argp = static_cast<u_long>(n);
    return 0;
  }
  errno = EINVAL;
  return SOCKET_ERROR;
}

int WSAGetLastError() { return static_cast<int>(win32::ErrnoToWsa(errno)); }

// Codes outside the table do not survive the round trip: WSAHOST_NOT_FOUND is stored as EINVAL and
// reads back as WSAEINVAL.
void WSASetLastError(int code) { errno = win32::WsaToErrno(static_cast<DWORD>(code)); }
