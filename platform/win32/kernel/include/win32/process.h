// Processes: CreateProcess of a program with a Windows command line, waitable process handles,
// exit codes, OpenProcess, TerminateProcess and the current-process pseudo-handle. A child is
// started with posix_spawn and watched through a pidfd, so it can join any wait.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "win32/handles.h"
#include "win32/types.h"

inline constexpr DWORD DEBUG_PROCESS = 0x00000001u;
inline constexpr DWORD DETACHED_PROCESS = 0x00000008u;
inline constexpr DWORD CREATE_NEW_CONSOLE = 0x00000010u;
inline constexpr DWORD CREATE_NEW_PROCESS_GROUP = 0x00000200u;
inline constexpr DWORD CREATE_UNICODE_ENVIRONMENT = 0x00000400u;
inline constexpr DWORD CREATE_DEFAULT_ERROR_MODE = 0x04000000u;
inline constexpr DWORD CREATE_NO_WINDOW = 0x08000000u;
inline constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020u;

inline constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001u;
inline constexpr DWORD STARTF_USESTDHANDLES = 0x00000100u;

inline constexpr DWORD PROCESS_TERMINATE = 0x0001u;
inline constexpr DWORD PROCESS_DUP_HANDLE = 0x0040u;
inline constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400u;
inline constexpr DWORD PROCESS_QUERY_LIMITED_INFORMATION = 0x1000u;
inline constexpr DWORD PROCESS_ALL_ACCESS = 0x001FFFFFu;

typedef struct _STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;
using STARTUPINFO = STARTUPINFOW;
using LPSTARTUPINFO = LPSTARTUPINFOW;

typedef struct _PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;  // waitable; signalled when the process ends
  DWORD dwProcessId;
  DWORD dwThreadId;  // the child's main thread id, which on Linux equals its process id
} PROCESS_INFORMATION, *LPPROCESS_INFORMATION;

// The program is applicationName, or else the first word of commandLine. A bare name is searched
// in PATH; a path is mapped like any file name (win32/path_map.h), and "X.exe" is started as
// the program X when no X.exe exists (programs built here have no extension). commandLine is
// split by the Windows rules into the child's argv (argv[0] included); the current directory
// is mapped too.
// Supported: an environment block (narrow, or wide with CREATE_UNICODE_ENVIRONMENT), a current
// directory, standard handles of file-like objects (STARTF_USESTDHANDLES; a missing one becomes
// /dev/null), CREATE_NEW_PROCESS_GROUP. DETACHED_PROCESS gives the child no console: without
// STARTF_USESTDHANDLES its standard handles are /dev/null (never the parent's), and it runs in
// a process group of its own. CREATE_SUSPENDED and DEBUG_PROCESS fail with ERROR_NOT_SUPPORTED;
// the other console and error-mode flags are accepted and have no effect.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processSa,
                    LPSECURITY_ATTRIBUTES threadSa, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation);
inline BOOL CreateProcess(LPCWSTR a, LPWSTR c, LPSECURITY_ATTRIBUTES ps, LPSECURITY_ATTRIBUTES ts,
                          BOOL i, DWORD f, LPVOID e, LPCWSTR d, LPSTARTUPINFOW si,
                          LPPROCESS_INFORMATION pi) {
  return CreateProcessW(a, c, ps, ts, i, f, e, d, si, pi);
}

DWORD GetCurrentProcessId();
// The pseudo-handle (-1) that names the calling process; it need not be closed.
HANDLE GetCurrentProcess();
DWORD GetProcessId(HANDLE h);
// STILL_ACTIVE while the process runs; then its exit status, the code given to TerminateProcess,
// or 128 + the signal number for a process ended by a signal. The code of a process that is not
// a child of this one is not known and reads as 0.
BOOL GetExitCodeProcess(HANDLE h, LPDWORD exitCode);
// Ends this process with a 32-bit exit code. Linux passes only the low byte to the parent, so a
// larger code is also left in the system root (run/exitcodes/<pid>) for GetExitCodeProcess of a
// parent on this layer, which reads it back in full.
[[noreturn]] void ExitProcess(UINT exitCode);
// Kills the process (SIGKILL); its exit code becomes exitCode. Fails with ERROR_ACCESS_DENIED
// once the process has ended.
BOOL TerminateProcess(HANDLE h, UINT exitCode);
// Opens a running process by id (ERROR_INVALID_PARAMETER when there is none). The access rights
// are accepted, not enforced.
HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
// The Windows path of the process's program (flags 0 only). *size is the buffer's length in
// characters and becomes the path's length without the terminator; too small:
// ERROR_INSUFFICIENT_BUFFER. A process whose program cannot be read (ended, or another
// account's): ERROR_ACCESS_DENIED.
BOOL QueryFullProcessImageNameW(HANDLE process, DWORD flags, LPWSTR exeName, LPDWORD size);

namespace win32 {

// Splits a command line as the Windows run-time library does: blanks and tabs separate words;
// a double quote starts or ends a quoted part ("" inside one is a literal quote); 2n
// backslashes before a quote give n backslashes, 2n+1 give n and a literal quote; other
// backslashes are literal. The first word (the program) ends at the next quote or blank with no
// escapes.
std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine);

// The command line that SplitCommandLine splits back into exactly `argv`: every word quoted
// where it holds a blank, a tab or a quote (or is empty), backslashes doubled before a quote.
// The program (argv[0]) cannot hold a quote; it is refused (empty result) when it does.
std::u16string JoinCommandLine(const std::vector<std::u16string>& argv);

// The process object of this process (what the pseudo-handle names); never signalled.
std::shared_ptr<KernelObject> CurrentProcessObject();

}  // namespace win32
