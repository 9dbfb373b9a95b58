// Request code 1 without a configured program: the older client, reached by DDE, is asked to
// send the file ("AC_AutoSend"); it is started first when it does not answer.
#include <string>

#include "../rc/launcher_ids.h"
#include "launcher/launcher.h"
#include "launcher/send.h"
#include "win32/ddeml.h"
#include "win32/dialog.h"
#include "win32/eventlog.h"
#include "win32/handles.h"
#include "win32/module.h"
#include "win32/scoped_generic.h"
#include "win32/process.h"
#include "win32/registry.h"
#include "win32/resources.h"
#include "win32/utf.h"
#include "win32/winuser.h"

namespace launcher {
namespace {

// After the older client is started, up to 9 connects are tried with 3000 ms after each failed
// one, so at most 27 seconds are spent waiting.
constexpr int kConnectRetries = 9;
constexpr DWORD kConnectPauseMs = 3000;

HDDEDATA CALLBACK DdeSkipAll(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) { return nullptr; }

// Starts the older client's command line with its window shown.
bool StartOlderClient(const std::string& commandLine) {
  // CreateProcessW may write to its command line, so it gets a buffer of its own instead of a
  // constant string.
  std::u16string line = win32::Utf8ToUtf16(commandLine);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_SHOW;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  win32::ScopedHandle process(pi.hProcess), thread(pi.hThread);  // the thread's closed first
  return true;
}

INT_PTR CALLBACK SendErrorDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      // The lParam is the text pointer given to DialogBoxParamW; the string must live until the
      // dialog ends.
      SetDlgItemTextW(dialog, IDC_SEND_PROGRAM_PATH, reinterpret_cast<LPCWSTR>(lParam));
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(dialog, IDOK);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

// On success both the instance and the conversation are set, and the caller has to end them with
// DdeDisconnectClient. On failure both are zero, so that call is then harmless.
bool DdeConnectClient(DdeClient& client) {
  client = DdeClient{};
  if (DdeInitializeA(&client.instance, DdeSkipAll, APPCMD_CLIENTONLY | CBF_SKIP_ALLNOTIFICATIONS, 0) !=
      DMLERR_NO_ERROR) {
    client.instance = 0;
    return false;
  }
  HSZ service = DdeCreateStringHandleA(client.instance, "VELDRA", CP_WINANSI);
  HSZ topic = DdeCreateStringHandleA(client.instance, "TOPIC", CP_WINANSI);
  client.conversation = DdeConnect(client.instance, service, topic, nullptr);
  if (!client.conversation) {
    const std::string program = ReadSettingText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelbrin\\Veldra32\\CurrentVersion",
                                                "AppPath", 256);
    // The program path is quoted, so a path with blanks names that one program and no other.
    const std::string quoted = !program.empty() && program[0] != '"' ? '"' + program + '"' : program;
    if (!program.empty() && StartOlderClient(quoted + " -nologin")) {
      for (int i = 0; i < kConnectRetries && !client.conversation; ++i) {
        client.conversation = DdeConnect(client.instance, service, topic, nullptr);
        if (!client.conversation) SendWait(kConnectPauseMs);
      }
    } else {
      // Reached when AppPath is empty or the program does not start. Retries that run out show no
      // dialog and just return false.
      const std::u16string shown = win32::Utf8ToUtf16(program);
      DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_SEND_ERROR), nullptr, SendErrorDlgProc,
                      reinterpret_cast<LPARAM>(shown.c_str()));
    }
  }
  // The string handles belong to the DDE instance, so they are freed before it is uninitialized.
  if (service) DdeFreeStringHandle(client.instance, service);
  if (topic) DdeFreeStringHandle(client.instance, topic);
  if (!client.conversation) {
    DdeUninitialize(client.instance);
    client.instance = 0;
  }
  return client.conversation != nullptr;
}

bool DdeExecute(const DdeClient& client, const std::string& path) {
  if (!client.conversation) return false;
  std::string command = "AC_AutoSend(" + path + ")";
  DWORD transaction = 0;
  // The length counts the terminating zero. With TIMEOUT_ASYNC the call returns at once, so true
  // means that the transaction was begun, not that the client has carried it out.
  return DdeClientTransaction(reinterpret_cast<LPBYTE>(command.data()), static_cast<DWORD>(command.size() + 1),
                              client.conversation, nullptr, 0, XTYP_EXECUTE, TIMEOUT_ASYNC, &transaction) != nullptr;
}

void DdeDisconnectClient(DdeClient& client) {
  // The conversation lives inside the instance and therefore goes first. The reset makes a second
  // call do nothing.
  if (client.conversation) DdeDisconnect(client.conversation);
  if (client.instance) DdeUninitialize(client.instance);
  client = DdeClient{};
}

void SendByDde(const std::string& path) {
  DdeClient client;
  if (!DdeConnectClient(client)) ReportLauncherEvent(EVENTLOG_ERROR_TYPE, kEvDdeConnect);
  // Without a conversation DdeExecute returns false, so a failed connect logs both events. The
  // file is deleted in either case.
  if (!DdeExecute(client, path)) ReportLauncherEvent(EVENTLOG_ERROR_TYPE, kEvDdeCommand);
  DdeDisconnectClient(client);
  DeleteFaxFile(path);
}

}  // namespace launcher
