/*
 * Serves one user's requests over a named pipe and also holds the client side that sends them.
 * LauncherMain stops a running launcher, finds one by a ping, or creates the pipe and hands it to
 * ServeLauncherPipe, which passes what it reads to AnswerRequest and writes the reply. Routines
 * come from a table shared under a lock: send routines run on detached threads, port settings on
 * the serving thread. The table has to be filled before serving starts, since a code without a
 * routine is answered as unknown. A second thread turns the end of the session into a stop request
 * on the same pipe.
 */
#include "launcher/launcher.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "foundation/unified_log_cfg.h"
#include "foundation/zyq_client.h"
#include "win32/duplicate_handle.h"
#include "win32/eventlog.h"
#include "win32/file.h"
#include "win32/input.h"
#include "win32/message.h"
#include "win32/named_pipe.h"
#include "win32/scoped_generic.h"
#include "win32/thread.h"

namespace launcher {
namespace {

// `lock` guards both members; AnswerRequest copies a routine out under it and calls the copy after
// letting go, so a long routine does not hold up the setters.
struct Routines {
  std::mutex lock;
  std::map<std::int32_t, SendRoutine> send;
  PortSettingsRoutine portSettings;
};
// Created on first use and never freed, so the table stays usable while static objects are
// destroyed.
Routines& Table() {
  static auto* t = new Routines;
  return *t;
}

// Milliseconds CallLauncher lets WaitNamedPipeA wait for a busy pipe.
constexpr DWORD kCallWaitMs = 5000;

}  // namespace

const char* LauncherEventText(DWORD id) {
  switch (id) {
    case kEvMapiLoad: return "The MAPI32.DLL library could not be loaded.\r\n";
    case kEvMapiSendMailProc: return "The function pointer to MAPISendMail could not be loaded.\r\n";
    case kEvDdeConnect: return "Failed to set up a connection to ZVK.\r\n";
    case kEvDdeCommand: return "Failed to send DDE command to ZVK.\r\n";
    case kEvNoMemory: return "Cannot allocate memory.\r\n";
    case kEvSecurity: return "Cannot initialize security attributes.\r\n";
    case kEvCreatePipe: return "Cannot create the IPC communication pipe.\r\n";
    case kEvUnknownMethod: return "Cannot send the file with this unknown method.\r\n";
    case kEvMapiSendMail: return "Cannot send the file because of a MAPISendMail Error.\r\n";
    case kEvProgramStart: return "Cannot send the file because QUILLSEND.EXE could not be started.\r\n";
    case kEvMapiLogoff: return "Could not log off from MAPI.\r\n";
    default: return "";
  }
}

// Gives up silently when the event source cannot be opened. A null `data` forces the size to 0,
// and the const_cast is there only because ReportEventA takes a non-const pointer.
void ReportLauncherEventData(WORD type, DWORD id, const void* data, DWORD size) {
  HANDLE source = RegisterEventSourceA(nullptr, "Launcher");
  if (!source) return;
  ReportEventA(source, type, 0, id, nullptr, 0, data ? size : 0, nullptr, const_cast<void*>(data));
  DeregisterEventSource(source);
}

void ReportLauncherEvent(WORD type, DWORD id) { ReportLauncherEventData(type, id, nullptr, 0); }

// An empty routine removes the entry, after which AnswerRequest treats the code like one that was
// never set.
void SetSendRoutine(std::int32_t code, SendRoutine routine) {
  auto& t = Table();
  std::lock_guard g(t.lock);
  if (routine) t.send[code] = std::move(routine);
  else t.send.erase(code);
}

void SetPortSettingsRoutine(PortSettingsRoutine routine) {
  auto& t = Table();
  std::lock_guard g(t.lock);
  t.portSettings = std::move(routine);
}

LauncherRecord AnswerRequest(const void* bytes, std::size_t size, bool& stop) {
  stop = false;
  LauncherRecord r;
  // The smaller size bounds the copy: an oversized message arrives as sizeof r + 1 and must not
  // write past `r`, while a short one leaves the remaining fields at their defaults.
  std::memcpy(&r, bytes, std::min(size, sizeof r));
  if (size != sizeof r) {
    r.status = kWrongSize;
    return r;
  }
  auto& t = Table();
  switch (r.command) {
    case kPing:
      r.status = kAccepted;
      return r;
    case kStop:
      r.status = kAccepted;
      stop = true;
      return r;
    case kSendNotes:
    case kSendOutlook: {
      // These two trace to the launcher's log file: open it when LogActive is set, else close it.
      VoUnifiedLogCfg settings;
      settings.readCurrentSettings();
      CZyqClient::OpenLogFile(settings.getLogActive(), false);
    }
      [[fallthrough]];
    case kSendProgram:
    case kSendMapi:
    case kSendClient: {
      SendRoutine routine;
      {
        std::lock_guard g(t.lock);
        auto it = t.send.find(r.command);
        if (it != t.send.end()) routine = it->second;
      }
      // Leaving the switch here leads to the event and kUnknownCode below, the same end as a code
      // the switch does not list.
      if (!routine) break;
      // The thread owns its copy, the path ended within its 260 bytes.
      auto copy = std::make_unique<LauncherRecord>(r);
      copy->path[sizeof copy->path - 1] = '\0';
      // The client gets its answer without waiting for the send, so kAccepted means that the send
      // was started, not that it succeeded.
      std::thread([routine, copy = std::move(copy)] { routine(*copy); }).detach();
      r.status = kAccepted;
      return r;
    }
    case kPortSettings:
    case kPortDirectory: {
      PortSettingsRoutine routine;
      {
        std::lock_guard g(t.lock);
        routine = t.portSettings;
      }
      if (!routine) break;
      // Runs on the serving thread, so the client is answered only once the dialog has closed; the
      // routine's result travels back in the `command` field.
      r.command = routine(RecordPath(r), r.command);
      r.status = kAccepted;
      return r;
    }
    default:
      break;
  }
  ReportLauncherEvent(EVENTLOG_ERROR_TYPE, kEvUnknownMethod);
  r.status = kUnknownCode;
  return r;
}

// Serves one client at a time, one request per connection. The loop tests `stop` only after the
// answer was written, so the client that asked for the stop still gets its reply.
void ServeLauncherPipe(HANDLE pipe) {
  for (bool stop = false; !stop;) {
    // ERROR_PIPE_CONNECTED means a client connected before this call, which counts as a
    // connection. An aborted operation or an invalid handle ends the serving; other errors reset
    // the pipe and wait again.
    if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
      if (GetLastError() == ERROR_OPERATION_ABORTED || GetLastError() == ERROR_INVALID_HANDLE) return;
      DisconnectNamedPipe(pipe);
      continue;
    }
    LauncherRecord request;
    DWORD got = 0;
    std::size_t size = 0;
    if (ReadFile(pipe, &request, sizeof request, &got, nullptr)) {
      size = got;
    } else if (GetLastError() == ERROR_MORE_DATA) {
      size = sizeof request + 1;  // longer than a record: answered as the wrong size
    } else {
      DisconnectNamedPipe(pipe);  // the client went away: no answer
      continue;
    }
    LauncherRecord answer = AnswerRequest(&request, size, stop);
    DWORD written = 0;
    WriteFile(pipe, &answer, sizeof answer, &written, nullptr);
    DisconnectNamedPipe(pipe);
  }
}

// `record` is replaced only by an answer of the full size and keeps the request on every failure.
// `squatter` is written only when the check of the server's account fails.
bool CallLauncher(LauncherRecord& record, DWORD timeoutMs, uid_t* squatter) {
  const std::string name = LauncherPipeName();
  win32::ScopedHandle h(CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  // The pipe has a single instance, so a second client finds it busy; it waits once and tries once
  // more.
  if (!h && GetLastError() == ERROR_PIPE_BUSY && WaitNamedPipeA(name.c_str(), timeoutMs))
    h.reset(CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!h) return false;
  // The pipe folder is open to every account: only a server of this account is this user's launcher.
  win32::PeerIdentity peer;
  if (!win32::GetPipePeer(h.get(), peer) || peer.uid != ::getuid()) {
    if (squatter) *squatter = peer.uid;
    // Closed before the error is set, so that closing cannot overwrite the code LauncherMain tests
    // for.
    h.reset();
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  LauncherRecord answer;
  // TransactNamedPipe needs the handle in message read mode, and a new client handle starts in
  // byte mode.
  DWORD got = 0, mode = PIPE_READMODE_MESSAGE;
  const bool ok = SetNamedPipeHandleState(h.get(), &mode, nullptr, nullptr) &&
                  TransactNamedPipe(h.get(), &record, sizeof record, &answer, sizeof answer, &got, nullptr) &&
                  got == sizeof answer;
  h.reset();
  if (!ok) return false;
  record = answer;
  return true;
}

// `ready` receives the thread id once the queue exists, so a message posted to that id from then
// on is not lost.
void EndSessionWatcher(const std::function<void(DWORD)>& ready) {
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists before anyone posts to it
  if (ready) ready(GetCurrentThreadId());
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_QUERYENDSESSION || msg.message == WM_ENDSESSION) {
      // The serving thread may be blocked waiting for a client; a stop request through the pipe
      // wakes it and lets it leave its loop normally.
      LauncherRecord stop;
      stop.command = kStop;
      CallLauncher(stop, kCallWaitMs);
    }
    DispatchMessageW(&msg);
  }
}

int LauncherMain(const std::string& commandLine) {
  VoUnifiedLogCfg log;
  log.readCurrentSettings();
  CZyqClient::SetLevelMask(log.getLogFilter());
  CZyqClient::SetLogFileName(log.getLogFile("Launcher.log"));  // opened by the first request that traces
  std::thread([] { EndSessionWatcher(); }).detach();
  LauncherRecord record;
  if (commandLine.find("-kill") != std::string::npos) {
    record.command = kStop;
    CallLauncher(record, kCallWaitMs);
    return 0;
  }
  record.command = kPing;
  uid_t squatter = 0;
  if (CallLauncher(record, kCallWaitMs, &squatter)) {
    MessageBeep(0);  // one launcher per user
    return 0;
  }
  if (GetLastError() == ERROR_ACCESS_DENIED) {
    // Another account serves this user's pipe name: reported (with that account), not taken
    // for a running launcher; the name cannot be served while it holds it.
    const std::uint32_t account = squatter;
    ReportLauncherEventData(EVENTLOG_ERROR_TYPE, kEvCreatePipe, &account, sizeof account);
    return 0;
  }
  // Only this account and root (under which the print monitor runs) may open the pipe; a pipe
  // of this name that another process holds is never joined.
  win32::PipeAccessList access;
  access.accounts = {::getuid()};
  SECURITY_ATTRIBUTES sa{sizeof sa, &access, TRUE};
  const std::string name = LauncherPipeName();
  win32::ScopedHandle pipe(CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                 PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 0, 0,
                                 1000, &sa));
  if (!pipe) {
    ReportLauncherEvent(EVENTLOG_ERROR_TYPE, kEvCreatePipe);
    return 0;
  }
  ServeLauncherPipe(pipe.get());
  return 0;
}

}  // namespace launcher
