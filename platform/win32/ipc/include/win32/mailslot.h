// Mailslots ("\\.\mailslot\<name>"): one server per name reads messages that any number of
// clients write, one WriteFile per message, each message kept whole. The server's handle comes
// from CreateMailslot and is read with ReadFile; clients open the name with CreateFile
// (OPEN_EXISTING, GENERIC_WRITE; ERROR_FILE_NOT_FOUND when no server has it). A message longer
// than the reader's buffer fails that ReadFile with ERROR_INSUFFICIENT_BUFFER and is dropped;
// the next message is read as usual. A read that finds nothing within the read time-out fails
// with ERROR_SEM_TIMEOUT.
#pragma once

#include <string_view>

#include "win32/handles.h"
#include "win32/stream.h"
#include "win32/types.h"

inline constexpr DWORD MAILSLOT_WAIT_FOREVER = 0xFFFFFFFFu;
inline constexpr DWORD MAILSLOT_NO_MESSAGE = 0xFFFFFFFFu;

// maxMessageSize 0: any size. readTimeout in ms, 0 to return at once, or MAILSLOT_WAIT_FOREVER.
// Fails (INVALID_HANDLE_VALUE) with ERROR_ALREADY_EXISTS when a live server has the name.
HANDLE CreateMailslotW(LPCWSTR name, DWORD maxMessageSize, DWORD readTimeout,
                       LPSECURITY_ATTRIBUTES sa);
HANDLE CreateMailslotA(LPCSTR name, DWORD maxMessageSize, DWORD readTimeout,
                       LPSECURITY_ATTRIBUTES sa);
inline HANDLE CreateMailslot(LPCWSTR n, DWORD m, DWORD t, LPSECURITY_ATTRIBUTES sa) {
  return CreateMailslotW(n, m, t, sa);
}

// nextSize is MAILSLOT_NO_MESSAGE when nothing waits; messageCount is 1 when something waits
// (the number beyond the first is not known) and 0 otherwise.
BOOL GetMailslotInfo(HANDLE mailslot, LPDWORD maxMessageSize, LPDWORD nextSize,
                     LPDWORD messageCount, LPDWORD readTimeout);
BOOL SetMailslotInfo(HANDLE mailslot, DWORD readTimeout);

namespace win32 {

// ReadFile on a mailslot server handle that also tells which process wrote the message: its
// process id as the kernel vouches for it, or 0 when that is not known.
BOOL ReadMailslotMessage(HANDLE mailslot, void* buffer, DWORD size, DWORD* done,
                         DWORD* senderProcessId);

// CreateFile's way into this family: for "\\.\mailslot\..." and "\\.\pipe\..." names it opens
// the object (result set, INVALID_HANDLE_VALUE with the last error on failure) and returns true;
// for any other name it returns false and touches nothing.
bool OpenIpcName(std::u16string_view name, DWORD access, DWORD disposition, HANDLE& result);

}  // namespace win32
