// The console: the standard handles, WriteConsole, and the console control handlers.
//
// Signals become console control events: SIGINT is CTRL_C_EVENT, SIGHUP CTRL_CLOSE_EVENT and
// SIGTERM CTRL_SHUTDOWN_EVENT (what a system going down sends to every process). Once a handler
// is installed, the signals are caught and a thread of the layer calls the handlers, the last
// installed first, until one returns TRUE; when none does, the process ends as its default
// handler would (exit code 128 + the signal).
#pragma once

#include "win32/types.h"

inline constexpr DWORD STD_INPUT_HANDLE = static_cast<DWORD>(-10);
inline constexpr DWORD STD_OUTPUT_HANDLE = static_cast<DWORD>(-11);
inline constexpr DWORD STD_ERROR_HANDLE = static_cast<DWORD>(-12);

inline constexpr DWORD CTRL_C_EVENT = 0;
inline constexpr DWORD CTRL_BREAK_EVENT = 1;
inline constexpr DWORD CTRL_CLOSE_EVENT = 2;
inline constexpr DWORD CTRL_LOGOFF_EVENT = 5;
inline constexpr DWORD CTRL_SHUTDOWN_EVENT = 6;

using PHANDLER_ROUTINE = BOOL (*)(DWORD ctrlType);

// Pseudo handles of the three standard streams; WriteConsole takes them.
HANDLE GetStdHandle(DWORD which);
// Writes the characters to the stream; ERROR_INVALID_HANDLE for anything but a standard handle.
BOOL WriteConsoleA(HANDLE console, const void* buffer, DWORD count, LPDWORD written,
                   LPVOID reserved);
// Adds or removes a handler. A null handler with add TRUE makes CTRL_C_EVENT ignored, with add
// FALSE handled again.
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add);
