// Threads: start (CreateThread, _beginthreadex), waitable thread handles, exit codes, ids and
// stored priorities.
#pragma once

#include <cstdint>
#include <memory>

#include "win32/handles.h"
#include "win32/types.h"

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID);

inline constexpr DWORD STILL_ACTIVE = 259;
inline constexpr DWORD CREATE_SUSPENDED = 0x00000004u;

inline constexpr int THREAD_PRIORITY_IDLE = -15;
inline constexpr int THREAD_PRIORITY_LOWEST = -2;
inline constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr int THREAD_PRIORITY_HIGHEST = 2;
inline constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
inline constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

// The stack size is not honoured (threads get the default stack). CREATE_SUSPENDED is not
// supported (ERROR_NOT_SUPPORTED). *threadId receives the Linux thread id.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES sa, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID param, DWORD creationFlags, LPDWORD threadId);
// The run-time library's form: returns the thread handle, or 0 with errno set.
std::uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned (*start)(void*),
                              void* arg, unsigned initFlag, unsigned* threadId);

DWORD GetCurrentThreadId();
// The pseudo-handle (-2) that names the calling thread; it need not be closed.
HANDLE GetCurrentThread();
DWORD GetThreadId(HANDLE h);
// STILL_ACTIVE while the thread runs, then the value its start routine returned.
BOOL GetExitCodeThread(HANDLE h, LPDWORD exitCode);
// Priorities are stored and read back; the Linux scheduling of the thread is left unchanged.
BOOL SetThreadPriority(HANDLE h, int priority);
int GetThreadPriority(HANDLE h);
// Ends a thread started by this layer at its next blocking call (a wait, a sleep, a read): the
// thread unwinds its stack, its handle is signalled and reports exitCode. A thread in a busy loop
// keeps running until it blocks. Threads not started by this layer are refused
// (ERROR_ACCESS_DENIED).
BOOL TerminateThread(HANDLE h, DWORD exitCode);

namespace win32 {
// The thread object of the calling thread (what the pseudo-handle names).
std::shared_ptr<KernelObject> CurrentThreadObject();
}  // namespace win32
