// The launcher: a windowless program, one per logged-on user, that serves the per-user pipe on
// which the fax monitor hands over finished fax files and asks for the port settings dialog.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

#include "launcher/record.h"
#include "win32/types.h"

namespace launcher {

// Event ids of the launcher's messages (source "Launcher").
inline constexpr DWORD kEvMapiLoad = 0xC0020001;
inline constexpr DWORD kEvMapiSendMailProc = 0xC0020002;
inline constexpr DWORD kEvDdeConnect = 0xC0020003;
inline constexpr DWORD kEvDdeCommand = 0xC0020004;
inline constexpr DWORD kEvNoMemory = 0xC0020005;
inline constexpr DWORD kEvSecurity = 0xC0020006;
inline constexpr DWORD kEvCreatePipe = 0xC0020007;
inline constexpr DWORD kEvUnknownMethod = 0xC0020008;
inline constexpr DWORD kEvMapiSendMail = 0xC0020009;
inline constexpr DWORD kEvProgramStart = 0xC002000A;
inline constexpr DWORD kEvMapiLogoff = 0xC002000B;

// The English text of an event id; empty for an id that is not the launcher's.
const char* LauncherEventText(DWORD id);

// One event-log entry under "Launcher", the source registered for it and deregistered after;
// nothing happens when the source cannot be registered.
void ReportLauncherEvent(WORD type, DWORD id);
void ReportLauncherEventData(WORD type, DWORD id, const void* data, DWORD size);

// What serves the requests that leave the pipe thread. A send routine runs on a thread of its
// own and owns its copy of the record (its path ended within its 260 bytes). The port settings
// routine runs on the pipe thread and returns the dialog's result.
using SendRoutine = std::function<void(const LauncherRecord&)>;
using PortSettingsRoutine = std::function<std::int32_t(const std::string& path, std::int32_t code)>;
// Installs the routine for a send code (1, 2, 6, 7 or 8) or, with code 9, for the dialogs;
// null puts back the built-in one. A code without a routine is answered as unknown.
void SetSendRoutine(std::int32_t code, SendRoutine routine);
void SetPortSettingsRoutine(PortSettingsRoutine routine);

// The answer to one request of the given bytes, and whether it asks the server to stop. Send
// requests are started from here; the dialog runs here.
LauncherRecord AnswerRequest(const void* bytes, std::size_t size, bool& stop);

// Serves the pipe until a stop request was answered.
void ServeLauncherPipe(HANDLE pipe);

// Sends one record to the launcher of this user and reads the answer; false when no launcher
// answered within timeoutMs. The record goes only to a server of this account: a pipe of the
// name served by another account fails with ERROR_ACCESS_DENIED and that account in *squatter.
bool CallLauncher(LauncherRecord& record, DWORD timeoutMs, uid_t* squatter = nullptr);

// Runs a message loop on the calling thread's own queue (no window) until WM_QUIT; each
// WM_QUERYENDSESSION or WM_ENDSESSION taken out sends a stop request to this user's launcher
// before it is dispatched. `ready` is called with the thread's id once its queue exists.
void EndSessionWatcher(const std::function<void(DWORD threadId)>& ready = {});

// The program's entry: "-kill" anywhere in the command line stops the running launcher;
// otherwise the launcher serves its pipe unless one already does. Returns 0 in every case.
int LauncherMain(const std::string& commandLine);

}  // namespace launcher
