// DuplicateHandle within this process and between processes, and the identity of the process at
// the other end. Every process that may give or take handles runs a small handle service (a
// thread listening on run/handles/<pid>, started by the first CreatePipe, CreateMailslot or
// DuplicateHandle); descriptors travel over it as SCM_RIGHTS and both sides check the peer's
// credentials (same account, or root). Handle values stay 32-bit in every process.
//
// Between processes, pipe ends and mailslot client handles can be duplicated; other kinds fail
// with ERROR_NOT_SUPPORTED. Within the process every handle can be duplicated.
#pragma once

#include <sys/types.h>

#include <string>

#include "win32/handles.h"
#include "win32/types.h"

inline constexpr DWORD DUPLICATE_CLOSE_SOURCE = 0x1;
inline constexpr DWORD DUPLICATE_SAME_ACCESS = 0x2;

// sourceProcess and targetProcess are process handles (GetCurrentProcess() or from OpenProcess).
// The access mask is accepted and not enforced. With DUPLICATE_CLOSE_SOURCE the source handle is
// closed once the copy exists (also when targetHandle is null).
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE sourceHandle, HANDLE targetProcess,
                     LPHANDLE targetHandle, DWORD desiredAccess, BOOL inheritHandle,
                     DWORD options);

namespace win32 {

struct PeerIdentity {
  DWORD processId = 0;
  uid_t uid = 0;
  std::string userName;  // of the uid; the number as text when the account has no name
};

// The process at the other end, by its checked credentials: for an anonymous pipe end that came
// from another process through DuplicateHandle, the process that handed it over; for a named
// pipe, the connected peer. False with ERROR_PIPE_NOT_CONNECTED for a pipe end made in this
// process or an unconnected named pipe, ERROR_INVALID_HANDLE for anything else.
bool GetPipePeer(HANDLE pipe, PeerIdentity& peer);

// The account of a running process. False with ERROR_INVALID_PARAMETER when it does not exist.
bool GetProcessIdentity(DWORD processId, PeerIdentity& identity);

}  // namespace win32
