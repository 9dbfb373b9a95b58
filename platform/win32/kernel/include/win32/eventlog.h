// The event log: RegisterEventSource/ReportEvent append one line per event to
// $VELDRA_ROOT/eventlog/<source>.log and send it to syslog(3).
//
// Line: "YYYY-MM-DD hh:mm:ss.mmm <TYPE> <category> <event id> <text>" in UTC, TYPE one of
// SUCCESS, ERROR, WARNING, INFORMATION, AUDIT_SUCCESS, AUDIT_FAILURE; the text is the strings
// joined by " | ", with line breaks inside them turned into blanks. When the source's key under
// HKLM "SYSTEM\CurrentControlSet\Services\EventLog\Application" names message files
// (EventMessageFile, ';'-separated, environment variables allowed) and a module of that file
// name that the program holds has the event id in its message table, the text is that message
// with its inserts %1 ... %99 replaced by the strings.
#pragma once

#include <filesystem>
#include <string>

#include "win32/errors.h"
#include "win32/types.h"

inline constexpr WORD EVENTLOG_SUCCESS = 0x0000;
inline constexpr WORD EVENTLOG_ERROR_TYPE = 0x0001;
inline constexpr WORD EVENTLOG_WARNING_TYPE = 0x0002;
inline constexpr WORD EVENTLOG_INFORMATION_TYPE = 0x0004;
inline constexpr WORD EVENTLOG_AUDIT_SUCCESS = 0x0008;
inline constexpr WORD EVENTLOG_AUDIT_FAILURE = 0x0010;

using PSID = void*;

// Only the local machine (server null or empty). Returns a handle or null.
HANDLE RegisterEventSourceA(LPCSTR server, LPCSTR source);
HANDLE RegisterEventSourceW(LPCWSTR server, LPCWSTR source);
BOOL DeregisterEventSource(HANDLE eventLog);
BOOL ReportEventA(HANDLE eventLog, WORD type, WORD category, DWORD eventId, PSID user,
                  WORD numStrings, DWORD dataSize, LPCSTR* strings, LPVOID rawData);
BOOL ReportEventW(HANDLE eventLog, WORD type, WORD category, DWORD eventId, PSID user,
                  WORD numStrings, DWORD dataSize, LPCWSTR* strings, LPVOID rawData);
#define RegisterEventSource RegisterEventSourceW
#define ReportEvent ReportEventW

namespace win32 {
// The file that receives the events of a source (unsafe characters of the name become '_').
std::filesystem::path EventLogFile(const std::string& source);
}  // namespace win32
