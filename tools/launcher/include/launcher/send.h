// The send methods behind the launcher's send requests.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "launcher/record.h"
#include "win32/ddeml.h"
#include "win32/registry.h"
#include "win32/types.h"

namespace launcher {

// The configured program of request code 1 split as the settings give it: the program, and the
// leading parameters before the fax file's path.
struct ProgramCommand {
  std::string program;
  std::vector<std::string> parameters;
};
// Splits `Command`: a quoted program is the text between the quotes, else the text before the
// first blank; the rest are the leading parameters, split at blanks. The file's path is added
// after them as one argument of its own, never split or read by a shell.
ProgramCommand SplitProgramCommand(const std::string& command);

// Request code 1: the configured program (registry value `Command` of the fax monitor's key),
// else the older client by DDE. After a configured program was started the file is deleted 30
// seconds later unless `DoNotRemoveFaxes` is set.
void SendByCommand(const LauncherRecord& record);

// The older client's DDE conversation of one request (its own instance, never shared).
struct DdeClient {
  DWORD instance = 0;
  HCONV conversation = nullptr;
};
// Connects to service "VELDRA", topic "TOPIC". When nobody answers, the older client (`AppPath`
// of its key, with " -nologin") is started and asked again up to nine times, 3 s apart; when it
// cannot be started, the "Send error" dialog names it. False (the instance ended) when no
// conversation came about.
bool DdeConnectClient(DdeClient& client);
// Sends "AC_AutoSend(<path>)", its NUL included, as an execute without waiting for its outcome;
// false without a conversation or when it cannot be delivered.
bool DdeExecute(const DdeClient& client, const std::string& path);
// Ends the conversation and the instance.
void DdeDisconnectClient(DdeClient& client);
// The DDE path of request code 1: connect, execute, disconnect (events 0xC0020003 and
// 0xC0020004 for what failed), then the file is deleted at once.
void SendByDde(const std::string& path);

// The text (REG_SZ or REG_EXPAND_SZ, at most `maxBytes` bytes) of a value; empty when the key or
// value is missing.
std::string ReadSettingText(HKEY root, const char* key, const char* value, std::size_t maxBytes);

// The waits of the send methods (before a started program's file is deleted, while Outlook
// settles); tests put a clock of their own here. Null puts back the real wait.
void SetSendWait(std::function<void(DWORD milliseconds)> wait);
void SendWait(DWORD milliseconds);
bool SendWaitInjected();

// Request code 7: calls `SendDocument` of the main client's automation object (in this process
// or a running one of another) with the path, then deletes the file; a failure writes event
// 0xC0020004.
void SendToMainClient(const LauncherRecord& record);

// Request code 2: the file as the attachment of a new message shown by the Simple MAPI library
// ("MAPI32.DLL"); then this thread's windows are destroyed, the file deleted and the library
// unloaded. A missing library or function writes its event and keeps the file.
void SendBySimpleMapi(const LauncherRecord& record);
// Destroys the top-level windows of the calling thread (those a send dialog left behind).
void DestroyOwnWindows();

// Request code 8: a new item of the fax form ("IPM.Note.QEL.form_fax") in the Outlook inbox
// with the file attached, shown to the user; a failure shows a message box. The file is deleted
// in every case. Its trace lines go to the unified trace log under the topic "Outlook".
void SendByOutlook(const LauncherRecord& record);
// Dispatches this thread's messages for about `milliseconds` (at most 500 passes).
void PumpMessagesFor(DWORD milliseconds);

// Deletes a fax file given by its Windows or native path.
void DeleteFaxFile(const std::string& path);

// Puts the built-in send methods in the launcher's table.
void InstallSendMethods();

}  // namespace launcher
