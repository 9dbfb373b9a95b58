/*
 * Answers mail calls from a script and logs each as one line of text, without sending anything.
 * InstallStandIn registers three functions as module exports, so a program reaches them through
 * the normal module lookup. Script and log are globals shared under one mutex. Logon and send
 * append their line first and then take their result from the script, so failed calls are logged
 * too.
 */
#include "mapi/mapi_standin.h"

#include <mutex>

#include "win32/module.h"

namespace mapi {
namespace {

constexpr LHANDLE kSession = 77;

std::mutex g_mapiLock;
StandInScript g_mapiScript;
std::vector<std::string> g_mapiCalls;

std::string MapiText(const char* s) { return s ? s : "(null)"; }
void MapiRecord(std::string call) {
  std::lock_guard g(g_mapiLock);
  g_mapiCalls.push_back(std::move(call));
}
// Returns a copy, so the caller can read its fields after the lock is released.
StandInScript MapiScript() {
  std::lock_guard g(g_mapiLock);
  return g_mapiScript;
}

ULONG MapiLogon(ULONG_PTR, LPSTR profile, LPSTR password, FLAGS flags, ULONG, LHANDLE* session) {
  MapiRecord("logon " + MapiText(profile) + " " + MapiText(password) + " " + std::to_string(flags));
  const ULONG result = MapiScript().logonResult;
  *session = result == SUCCESS_SUCCESS ? kSession : 0;
  return result;
}
ULONG MapiSendMail(LHANDLE session, ULONG_PTR, MapiMessage* m, FLAGS flags, ULONG) {
  std::string call = "send " + std::to_string(session) + " " + std::to_string(flags) +
                     " subject=" + MapiText(m->lpszSubject) + " text=" + MapiText(m->lpszNoteText) +
                     " recips=" + std::to_string(m->nRecipCount) + " msgflags=" + std::to_string(m->flFlags);
  // A position is cast to int before it is printed, so 0xFFFFFFFF is logged as -1 and not as
  // 4294967295.
  for (ULONG i = 0; i < m->nFileCount; ++i)
    call += " file=" + MapiText(m->lpFiles[i].lpszPathName) + "|" + MapiText(m->lpFiles[i].lpszFileName) + "|" +
            std::to_string(static_cast<long>(static_cast<int>(m->lpFiles[i].nPosition)));
  MapiRecord(std::move(call));
  return MapiScript().sendResult;
}
ULONG MapiLogoff(LHANDLE session, ULONG_PTR, FLAGS, ULONG) {
  MapiRecord("logoff " + std::to_string(session));
  return SUCCESS_SUCCESS;
}

}  // namespace

void InstallStandIn(const StandInScript& script) {
  // The initializer runs on the first call only; later calls keep the exports and just replace the
  // script and empty the log below.
  static const bool registered = [] {
    HMODULE m = win32::RegisterResourceModule("MAPI32.DLL");
    win32::RegisterModuleExport(m, "MAPILogon", reinterpret_cast<FARPROC>(&MapiLogon));
    win32::RegisterModuleExport(m, "MAPISendMail", reinterpret_cast<FARPROC>(&MapiSendMail));
    win32::RegisterModuleExport(m, "MAPILogoff", reinterpret_cast<FARPROC>(&MapiLogoff));
    return true;
  }();
  (void)registered;
  std::lock_guard g(g_mapiLock);
  g_mapiScript = script;
  g_mapiCalls.clear();
}

std::vector<std::string> StandInCalls() {
  std::lock_guard g(g_mapiLock);
  return g_mapiCalls;
}

}  // namespace mapi
