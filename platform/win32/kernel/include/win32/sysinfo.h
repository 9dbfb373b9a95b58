// The computer's name as the system reports it.
#pragma once

#include "win32/errors.h"
#include "win32/types.h"

inline constexpr DWORD MAX_COMPUTERNAME_LENGTH = 15;

// The host name's first label in capitals, at most MAX_COMPUTERNAME_LENGTH characters. *nSize is
// the buffer's size in characters; on success it becomes the length without the terminator.
// A buffer too small fails with ERROR_BUFFER_OVERFLOW and *nSize set to the size needed.
BOOL GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize);
BOOL GetComputerNameA(LPSTR lpBuffer, LPDWORD nSize);
