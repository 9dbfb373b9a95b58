// The process environment through the Windows calls: names are found ignoring case, values
// changed here are inherited by child processes.
#pragma once

#include "win32/types.h"

// Answer the length without terminator, or the size needed with it when the buffer is too
// small, or 0 with ERROR_ENVVAR_NOT_FOUND.
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
// A null value removes the variable.
BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);
BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value);
// Replaces every %NAME% of a defined variable; unknown references stay as written. Answers the
// size needed including the terminator (also when the buffer is too small), 0 on failure.
DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR buffer, DWORD size);
DWORD ExpandEnvironmentStringsA(LPCSTR source, LPSTR buffer, DWORD size);
