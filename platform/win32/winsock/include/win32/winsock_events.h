// Winsock event objects: WSACreateEvent, WSAEventSelect, WSAEnumNetworkEvents,
// WSAWaitForMultipleEvents. A WSAEVENT is a manual-reset event handle of the kernel family and
// joins every wait function. Selecting network events for a socket makes the socket
// non-blocking; while one of the selected conditions holds (readable, writable, connect done,
// peer closed, connection waiting), the event counts as signalled. FD_CONNECT and FD_CLOSE are
// reported once by WSAEnumNetworkEvents, as on Windows; FD_READ, FD_WRITE and FD_ACCEPT are
// reported while the condition lasts.
#pragma once

#include "win32/synch.h"
#include "win32/winsock.h"

using WSAEVENT = HANDLE;
inline const WSAEVENT WSA_INVALID_EVENT = nullptr;

inline constexpr long FD_READ = 0x01;
inline constexpr long FD_WRITE = 0x02;
inline constexpr long FD_OOB = 0x04;
inline constexpr long FD_ACCEPT = 0x08;
inline constexpr long FD_CONNECT = 0x10;
inline constexpr long FD_CLOSE = 0x20;
inline constexpr int FD_READ_BIT = 0;
inline constexpr int FD_WRITE_BIT = 1;
inline constexpr int FD_OOB_BIT = 2;
inline constexpr int FD_ACCEPT_BIT = 3;
inline constexpr int FD_CONNECT_BIT = 4;
inline constexpr int FD_CLOSE_BIT = 5;
inline constexpr int FD_MAX_EVENTS = 10;

struct WSANETWORKEVENTS {
  long lNetworkEvents;
  int iErrorCode[FD_MAX_EVENTS];
};
using LPWSANETWORKEVENTS = WSANETWORKEVENTS*;

inline constexpr DWORD WSA_WAIT_EVENT_0 = WAIT_OBJECT_0;
inline constexpr DWORD WSA_WAIT_TIMEOUT = WAIT_TIMEOUT;
inline constexpr DWORD WSA_WAIT_FAILED = WAIT_FAILED;
inline constexpr DWORD WSA_INFINITE = INFINITE;
inline constexpr DWORD WSA_MAXIMUM_WAIT_EVENTS = MAXIMUM_WAIT_OBJECTS;

// A new manual-reset, non-signalled event, or WSA_INVALID_EVENT.
WSAEVENT WSACreateEvent();
BOOL WSACloseEvent(WSAEVENT e);
BOOL WSASetEvent(WSAEVENT e);
BOOL WSAResetEvent(WSAEVENT e);
// Associates `e` with the events in `mask` of socket s (0 ends the association) and makes the
// socket non-blocking. 0, or SOCKET_ERROR with the WSA code as last error.
int WSAEventSelect(SOCKET s, WSAEVENT e, long mask);
// The selected events that hold for s now, with per-event error codes (FD_CONNECT: the
// connect's result); resets `e` when it is given.
int WSAEnumNetworkEvents(SOCKET s, WSAEVENT e, LPWSANETWORKEVENTS events);
DWORD WSAWaitForMultipleEvents(DWORD count, const WSAEVENT* events, BOOL waitAll, DWORD timeout,
                               BOOL alertable);
