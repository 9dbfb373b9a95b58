// Windows Sockets names over the BSD sockets of Linux. The socket calls themselves (socket, bind,
// listen, accept, connect, send, recv, sendto, recvfrom, select, setsockopt, getsockname, ...)
// are the system's own and keep their names; this header adds what Windows code calls beyond
// them: SOCKET and its sentinels, WSAStartup/WSACleanup, closesocket, ioctlsocket, and
// WSAGetLastError, which reads the failed call's errno through one errno -> WSA code table.
#pragma once

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include "win32/errors.h"
#include "win32/types.h"

using SOCKET = int;
inline constexpr SOCKET INVALID_SOCKET = -1;
inline constexpr int SOCKET_ERROR = -1;
using u_long = unsigned long;
using u_short = unsigned short;

inline constexpr int SD_RECEIVE = SHUT_RD;
inline constexpr int SD_SEND = SHUT_WR;
inline constexpr int SD_BOTH = SHUT_RDWR;

struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[257];
  char szSystemStatus[129];
};
using LPWSADATA = WSADATA*;

// Accepts versions up to 2.2. Also makes a send on a connection the peer has closed fail with an
// error instead of ending the process (SIGPIPE is ignored), as it does on Windows.
int WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData);
int WSACleanup();

int closesocket(SOCKET s);
// FIONBIO (non-blocking on/off) and FIONREAD (bytes waiting).
int ioctlsocket(SOCKET s, long cmd, u_long* argp);

// The WSA code of the calling thread's last socket failure (from errno).
int WSAGetLastError();
void WSASetLastError(int code);

namespace win32 {

// The WSA code for an errno value of a socket call, and back (0 <-> 0).
DWORD ErrnoToWsa(int err);
int WsaToErrno(DWORD code);
// The WSA code for a getaddrinfo/gethostbyname failure (EAI_* or h_errno values).
DWORD ResolverErrorToWsa(int eaiError);

// The local IPv4 address this machine would use toward dest (the route's source address),
// found with a connected UDP socket; no packet is sent. False with the WSA code as last error.
bool LocalAddressToward(const in_addr& dest, in_addr& local);

}  // namespace win32
