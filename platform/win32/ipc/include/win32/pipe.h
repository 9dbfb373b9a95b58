// Anonymous pipes: CreatePipe gives a read end and a write end whose handles work with ReadFile,
// WriteFile and CloseHandle, can be handed to a child as standard handles, and can be duplicated
// into another process (DuplicateHandle). A read returns what is there (possibly less than
// asked), fails with ERROR_BROKEN_PIPE once every write end is closed, and a read blocked in one
// thread ends with ERROR_OPERATION_ABORTED when another thread closes its handle. A write to a
// pipe whose read ends are all closed fails with ERROR_NO_DATA.
#pragma once

#include "win32/handles.h"
#include "win32/stream.h"
#include "win32/types.h"

// size: the buffer size wanted (0 for the system's default).
BOOL CreatePipe(PHANDLE readPipe, PHANDLE writePipe, LPSECURITY_ATTRIBUTES sa, DWORD size);

// Looks at a pipe's read end without taking anything: up to size bytes into buffer (if given),
// the number of bytes waiting in totalAvailable. bytesLeftThisMessage is always 0 (byte mode).
BOOL PeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD size, LPDWORD bytesRead,
                   LPDWORD totalAvailable, LPDWORD bytesLeftThisMessage);

namespace win32 {
// Waits up to `milliseconds` (INFINITE: no limit) until a read of the pipe's read end would not
// block: data waits or no write end is left. WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED with
// the last error (ERROR_OPERATION_ABORTED once a handle of this end has been closed).
DWORD WaitForPipeData(HANDLE readPipe, DWORD milliseconds);
}  // namespace win32
