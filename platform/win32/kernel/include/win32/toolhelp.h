// A snapshot of the running processes (Toolhelp), the process's bitness, and the account name.
#pragma once

#include "win32/errors.h"
#include "win32/types.h"

inline constexpr DWORD TH32CS_SNAPPROCESS = 0x00000002;

typedef struct tagPROCESSENTRY32W {
  DWORD dwSize;
  DWORD cntUsage;
  DWORD th32ProcessID;
  ULONG_PTR th32DefaultHeapID;
  DWORD th32ModuleID;
  DWORD cntThreads;
  DWORD th32ParentProcessID;
  LONG pcPriClassBase;
  DWORD dwFlags;
  WCHAR szExeFile[MAX_PATH];
} PROCESSENTRY32W, *LPPROCESSENTRY32W;
using PROCESSENTRY32 = PROCESSENTRY32W;

// TH32CS_SNAPPROCESS only (others: ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE). The snapshot
// is read from /proc when it is made: first the processes of this system root (this process and
// those started with the same $VELDRA_ROOT), then the rest, each with its executable's file
// name (the kernel's short command name when the executable cannot be read). Close it with
// CloseHandle.
HANDLE CreateToolhelp32Snapshot(DWORD dwFlags, DWORD th32ProcessID);
// dwSize must be sizeof(PROCESSENTRY32W); past the last entry: FALSE with ERROR_NO_MORE_FILES.
BOOL Process32FirstW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe);
BOOL Process32NextW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe);
inline BOOL Process32First(HANDLE h, LPPROCESSENTRY32W e) { return Process32FirstW(h, e); }
inline BOOL Process32Next(HANDLE h, LPPROCESSENTRY32W e) { return Process32NextW(h, e); }

// No emulation layer here: always FALSE.
BOOL IsWow64Process(HANDLE hProcess, BOOL* Wow64Process);

inline constexpr DWORD UNLEN = 256;
// The name of the account the process runs as. *pcbBuffer is the buffer's size in characters
// and becomes the length with the terminator; too small: ERROR_INSUFFICIENT_BUFFER with the size
// needed.
BOOL GetUserNameW(LPWSTR lpBuffer, LPDWORD pcbBuffer);
