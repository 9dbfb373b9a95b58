// Owners of a socket and of a socket event (see win32/scoped_generic.h).
#pragma once

#include "win32/scoped_generic.h"
#include "win32/winsock.h"
#include "win32/winsock_events.h"

namespace win32 {

struct SocketTraits {
  static SOCKET InvalidValue() { return INVALID_SOCKET; }
  static void Free(SOCKET s) { closesocket(s); }
};
using ScopedSocket = ScopedGeneric<SOCKET, SocketTraits>;

struct WsaEventTraits {
  static WSAEVENT InvalidValue() { return WSA_INVALID_EVENT; }
  static void Free(WSAEVENT e) { WSACloseEvent(e); }
};
using ScopedWsaEvent = ScopedGeneric<WSAEVENT, WsaEventTraits>;

}  // namespace win32
