// Request code 2: the fax file as the attachment of a new message of the Simple MAPI mail program.
#include <cstring>
#include <vector>

#include "launcher/launcher.h"
#include "launcher/send.h"
#include "mapi/mapi.h"
#include "win32/eventlog.h"
#include "win32/module.h"
#include "win32/registry.h"
#include "win32/thread.h"
#include "win32/window.h"
#include "win32/windowpos.h"

namespace launcher {
namespace {

BOOL CALLBACK DestroyOwnWindow(HWND window, LPARAM) {
  DestroyWindow(window);
  // TRUE keeps the enumeration going to the next window.
  return TRUE;
}

}  // namespace

// DestroyWindow works only on windows of the calling thread, so this must run on the thread that
// called the mail program.
void DestroyOwnWindows() { EnumThreadWindows(GetCurrentThreadId(), DestroyOwnWindow, 0); }

void SendBySimpleMapi(const LauncherRecord& record) {
  using namespace mapi;
  const std::string path = RecordPath(record);
  HMODULE library = LoadLibraryA("MAPI32.DLL");
  if (!library) {
    ReportLauncherEvent(EVENTLOG_ERROR_TYPE, kEvMapiLoad);
    return;
  }
  auto sendMail = reinterpret_cast<LPMAPISENDMAIL>(GetProcAddress(library, "MAPISendMail"));
  auto logon = reinterpret_cast<LPMAPILOGON>(GetProcAddress(library, "MAPILogon"));
  auto logoff = reinterpret_cast<LPMAPILOGOFF>(GetProcAddress(library, "MAPILogoff"));
  if (!sendMail || !logon || !logoff) {
    FreeLibrary(library);
    ReportLauncherEvent(EVENTLOG_ERROR_TYPE, kEvMapiSendMailProc);
    return;
  }
  // `C:\fax\a.tif` gives `a.tif`, which serves as both attachment name and subject.
  const std::size_t slash = path.find_last_of('\\');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string full = path;
  MapiFileDesc file{};
  // In Simple MAPI, -1 means that the attachment has no set place in the message text.
  file.nPosition = static_cast<ULONG>(-1);
  // The MAPI structures hold bare pointers, so these local strings must outlive the sendMail call.
  file.lpszPathName = full.data();
  file.lpszFileName = name.data();
  std::string subject = name;
  MapiMessage message{};
  message.lpszSubject = subject.data();
  message.flFlags = MAPI_UNREAD;
  message.nFileCount = 1;
  message.lpFiles = &file;

  std::string profile = ReadSettingText(
      HKEY_CURRENT_USER, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles",
      "DefaultProfile", 128);
  LHANDLE session = 0;
  const ULONG logged = logon(0, profile.empty() ? nullptr : profile.data(), nullptr, MAPI_PASSWORD_UI, 0, &session);
  ULONG sent;
  if (logged != SUCCESS_SUCCESS) {
    // Without a session of its own, the launcher passes 0 and lets MAPISendMail log on with its
    // own dialog.
    sent = sendMail(0, 0, &message, MAPI_LOGON_UI | MAPI_DIALOG, 0);
  } else {
    sent = sendMail(session, 0, &message, MAPI_DIALOG, 0);
    try {
      logoff(session, 0, 0, 0);
    } catch (...) {
      ReportLauncherEvent(EVENTLOG_ERROR_TYPE, kEvMapiLogoff);
    }
  }
  if (sent != SUCCESS_SUCCESS) {
    const std::uint32_t code = sent;
    ReportLauncherEventData(EVENTLOG_ERROR_TYPE, kEvMapiSendMail, &code, sizeof code);
  }
  DestroyOwnWindows();
  // The file goes whatever sendMail returned; the early returns above leave it in place.
  DeleteFaxFile(path);
  FreeLibrary(library);
}

}  // namespace launcher
