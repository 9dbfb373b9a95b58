// Named pipes ("\\.\pipe\<name>") in message mode on this machine: a server creates instances
// with CreateNamedPipe and waits for a client with ConnectNamedPipe; clients open the name with
// CreateFile (ERROR_FILE_NOT_FOUND when no server has it) and may first WaitNamedPipe. Each
// WriteFile is one message; a ReadFile whose buffer is too small for the message fails with
// ERROR_MORE_DATA and the next ReadFile returns the rest. The server learns the client's process
// id and account from the connection's checked credentials.
#pragma once

#include <sys/types.h>

#include <vector>

#include "win32/handles.h"
#include "win32/stream.h"
#include "win32/types.h"

inline constexpr DWORD PIPE_ACCESS_INBOUND = 0x1;
inline constexpr DWORD PIPE_ACCESS_OUTBOUND = 0x2;
inline constexpr DWORD PIPE_ACCESS_DUPLEX = 0x3;
inline constexpr DWORD PIPE_TYPE_BYTE = 0x0;
inline constexpr DWORD PIPE_TYPE_MESSAGE = 0x4;
inline constexpr DWORD PIPE_READMODE_BYTE = 0x0;
inline constexpr DWORD PIPE_READMODE_MESSAGE = 0x2;
inline constexpr DWORD PIPE_WAIT = 0x0;
inline constexpr DWORD PIPE_NOWAIT = 0x1;
inline constexpr DWORD PIPE_UNLIMITED_INSTANCES = 255;
inline constexpr DWORD NMPWAIT_WAIT_FOREVER = 0xFFFFFFFFu;
inline constexpr DWORD NMPWAIT_USE_DEFAULT_WAIT = 0;
// Open mode: fail with ERROR_ACCESS_DENIED when any instance of the name exists already.
inline constexpr DWORD FILE_FLAG_FIRST_PIPE_INSTANCE = 0x00080000;

namespace win32 {
// The access list of a pipe, passed as SECURITY_ATTRIBUTES::lpSecurityDescriptor to the call that
// creates the first instance: only the listed accounts and root (the local system account) may
// open the pipe; a client of any other account is turned away before the server sees it. A null
// descriptor admits every account.
struct PipeAccessList {
  static constexpr DWORD kTag = 0x4C434150;  // tells the list from other descriptors
  DWORD tag = kTag;
  std::vector<uid_t> accounts;
};
}  // namespace win32

// Byte-type pipes (PIPE_TYPE_BYTE) are not offered: ERROR_NOT_SUPPORTED. A second server
// process for a name that another live process serves fails with ERROR_ACCESS_DENIED; more
// instances than maxInstances fail with ERROR_PIPE_BUSY.
HANDLE CreateNamedPipeW(LPCWSTR name, DWORD openMode, DWORD pipeMode, DWORD maxInstances,
                        DWORD outBufferSize, DWORD inBufferSize, DWORD defaultTimeout,
                        LPSECURITY_ATTRIBUTES sa);
HANDLE CreateNamedPipeA(LPCSTR name, DWORD openMode, DWORD pipeMode, DWORD maxInstances,
                        DWORD outBufferSize, DWORD inBufferSize, DWORD defaultTimeout,
                        LPSECURITY_ATTRIBUTES sa);
inline HANDLE CreateNamedPipe(LPCWSTR n, DWORD o, DWORD p, DWORD m, DWORD out, DWORD in, DWORD t,
                              LPSECURITY_ATTRIBUTES sa) {
  return CreateNamedPipeW(n, o, p, m, out, in, t, sa);
}

// Blocks until a client connects (TRUE), or fails with ERROR_PIPE_CONNECTED when one already is
// (as Windows reports a client that came first), or ERROR_OPERATION_ABORTED when the handle is
// closed meanwhile. Overlapped use is not offered.
BOOL ConnectNamedPipe(HANDLE pipe, LPOVERLAPPED ov);
BOOL DisconnectNamedPipe(HANDLE pipe);
// TRUE once a server of that name exists; ERROR_SEM_TIMEOUT after the time-out.
BOOL WaitNamedPipeW(LPCWSTR name, DWORD timeout);
BOOL WaitNamedPipeA(LPCSTR name, DWORD timeout);
inline BOOL WaitNamedPipe(LPCWSTR n, DWORD t) { return WaitNamedPipeW(n, t); }
// Only PIPE_READMODE_MESSAGE | PIPE_WAIT (or null) is accepted for the mode.
BOOL SetNamedPipeHandleState(HANDLE pipe, LPDWORD mode, LPDWORD maxCollectionCount,
                             LPDWORD collectDataTimeout);
BOOL TransactNamedPipe(HANDLE pipe, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                       LPDWORD read, LPOVERLAPPED ov);
// Opens the pipe, waiting up to timeout ms (as WaitNamedPipe) while it is busy; with no server
// of the name it fails at once with ERROR_FILE_NOT_FOUND. Then it writes one message, reads one
// message (ERROR_MORE_DATA when it was longer than outSize; the start is in out) and closes it.
BOOL CallNamedPipeW(LPCWSTR name, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                    LPDWORD read, DWORD timeout);
BOOL CallNamedPipeA(LPCSTR name, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                    LPDWORD read, DWORD timeout);
inline BOOL CallNamedPipe(LPCWSTR n, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                          LPDWORD read, DWORD timeout) {
  return CallNamedPipeW(n, in, inSize, out, outSize, read, timeout);
}
BOOL GetNamedPipeClientProcessId(HANDLE pipe, ULONG* clientProcessId);
inline constexpr DWORD ERROR_CANNOT_IMPERSONATE = 1368;
// The calling thread acts for the connected client's account (its credentials as the connection
// checked them: user, group and supplementary groups) until RevertToSelf: the files it opens are
// checked, those it creates owned, as the client's. ERROR_CANNOT_IMPERSONATE without a client;
// ERROR_PRIVILEGE_NOT_HELD when this process may not take the client's identity (it then acts
// for nobody).
BOOL ImpersonateNamedPipeClient(HANDLE pipe);
