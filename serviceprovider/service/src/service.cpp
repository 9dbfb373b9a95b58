/*
 * Runs a service under the service control manager and keeps the manager and the event log
 * informed of its state. Run publishes the object in instance_ and enters the dispatcher, which
 * calls back through the static entry functions. ServiceMain starts the service with OnStart,
 * waits on stopEvent_, calls OnStop and reports STOPPED. Meanwhile the control handler, on another
 * thread, performs pause and continue itself but just signals stopEvent_ for a stop. Both threads
 * change status_ under statusLock_, and errorCode_ carries a failure to the final report.
 */
#include "tpxservice/service.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "tpxservice/console.h"
#include "win32/crt_printf.h"
#include "win32/handles.h"
#include "win32/module.h"
#include "win32/synch.h"
#include "win32/wincon.h"

namespace tpxsvc {

namespace {

constexpr DWORD kAcceptedAll = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE | SERVICE_ACCEPT_SHUTDOWN;

// In these states SetStatus reports a check point and a wait hint; in the others it sets both to
// 0.
bool ServicePendingState(DWORD state) {
  return state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING ||
         state == SERVICE_CONTINUE_PENDING || state == SERVICE_PAUSE_PENDING;
}

std::string ServiceModulePath() {
  char path[261] = {};
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  // A path that does not fit makes the call return the buffer size, 261; 260 characters are then
  // kept. A failed call returns 0 and gives an empty string.
  return std::string(path, n < sizeof path ? n : sizeof path - 1);
}

}  // namespace

void WriteConsoleLine(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  const int n = _vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // _vsnprintf returns a negative number for text that is too long, and adds no terminator when
  // the text fills the buffer exactly. The output goes by length, so it needs no terminator.
  const DWORD length = n < 0 || n >= static_cast<int>(sizeof buffer) ? sizeof buffer : static_cast<DWORD>(n);
  DWORD written = 0;
  WriteConsoleA(GetStdHandle(STD_OUTPUT_HANDLE), buffer, length, &written, nullptr);
}

// The callbacks that Windows calls here receive no object pointer, so they find the service
// through this one.
std::atomic<CService*> CService::instance_{nullptr};

CService::CService(const char* serviceName, const char* displayName)
    : serviceName_(serviceName ? serviceName : ""),
      eventLog_(serviceName_),
      displayName_(displayName && *displayName ? displayName : serviceName_),
      programPath_(ServiceModulePath()) {}

CService::~CService() {
  CService* self = this;
  // Clears the pointer just when it refers to this object, so destroying another service leaves
  // the running one registered. A failed exchange overwrites self, which is why it is a local
  // copy.
  instance_.compare_exchange_strong(self, nullptr);
}

void CService::ReportError(DWORD id, DWORD code) { eventLog_.Report(id, CEventStrings(code)); }

bool CService::Run() {
  // The dispatch table wants a writable string. This copy lives until the dispatcher returns.
  std::string name = serviceName_;
  SERVICE_TABLE_ENTRYA table[] = {{name.data(), &CService::ServiceMainEntry}, {nullptr, nullptr}};
  // instance_ stays set after Run returns, so a second call on the same object throws as well.
  CService* expected = nullptr;
  if (!instance_.compare_exchange_strong(expected, this))
    throw std::logic_error("Singleton CService already instantiated");
  eventLog_.Register();
  // Blocks until the service has stopped. Control requests are handled on this thread while
  // ServiceMain runs on one of its own.
  const BOOL ok = StartServiceCtrlDispatcherA(table);
  if (!ok) ReportError(kEvNoDispatcher, GetLastError());
  eventLog_.Deregister();
  return ok != FALSE;
}

void CService::ServiceMainEntry(DWORD argc, LPSTR* argv) {
  if (CService* s = instance_.load()) s->ServiceMain(argc, argv);
}
void CService::HandlerEntry(DWORD control) {
  if (CService* s = instance_.load()) s->_svc_handler(control);
}
BOOL CService::ConsoleHandlerEntry(DWORD event) {
  CService* s = instance_.load();
  return s ? s->ConsoleHandler(event) : FALSE;
}

// Each failure skips the inner steps and falls through to the closing lines, which log the end and
// report STOPPED if there is a status handle. If OnStart returns 7, errorCode_ becomes 7, OnStop
// is not called, and STOPPED carries 7 as the service-specific exit code.
void CService::ServiceMain(DWORD, LPSTR*) {
  // The event must exist before the control handler is registered, because the handler signals it.
  // It is a manual-reset event, so a signal given before the wait begins is not lost.
  stopEvent_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!stopEvent_) {
    CEventStrings s("Event");
    s.AddNumber(GetLastError());
    eventLog_.Report(kEvNoResource, s);
  } else {
    statusHandle_ = RegisterServiceCtrlHandlerA(serviceName_.c_str(), &CService::HandlerEntry);
    if (!statusHandle_) {
      ReportError(kEvNoCtrlHandler, GetLastError());
    } else {
      {
        std::lock_guard g(statusLock_);
        status_.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
        status_.dwServiceSpecificExitCode = 0;
      }
      if (SetStatus(SERVICE_START_PENDING, 0)) {
        const int started = OnStart();
        if (started != 0) {
          errorCode_ = static_cast<DWORD>(started);
          ReportError(kEvStartFailed, static_cast<DWORD>(started));
          SetStatus(SERVICE_START_PENDING, static_cast<DWORD>(started));
        } else {
          if (!SetConsoleCtrlHandler(&CService::ConsoleHandlerEntry, TRUE))
            ReportError(kEvNoConsoleHandler, GetLastError());
          {
            std::lock_guard g(statusLock_);
            status_.dwControlsAccepted = kAcceptedAll;
            if (status_.dwCurrentState != SERVICE_RUNNING) {
              status_.dwCheckPoint = 0;
              status_.dwWaitHint = 0;
            }
            status_.dwCurrentState = SERVICE_RUNNING;
            if (!SetServiceStatus(statusHandle_, &status_)) {
              errorCode_ = GetLastError();
              // "4" is the value of SERVICE_RUNNING, in the place where SetStatus puts the state's
              // number.
              CEventStrings s("4");
              s.AddNumber(errorCode_);
              eventLog_.Report(kEvNoStatus, s);
            }
          }
          eventLog_.Report(kEvStarted);
          // Ends on a stop, a shutdown, a console shutdown or a failed resume. A failed wait is
          // logged and also leads to OnStop.
          if (WaitForSingleObject(stopEvent_.get(), INFINITE) == WAIT_FAILED) ReportError(kEvWaitFailed, GetLastError());
          OnStop(shutdown_ || consoleShutdown_);
          // The console handler signals stopEvent_, so it is removed before the event is closed
          // below.
          SetConsoleCtrlHandler(&CService::ConsoleHandlerEntry, FALSE);
        }
      }
    }
  }
  // Logged before STOPPED is reported, because the dispatcher can return after that report and Run
  // then deregisters the source.
  eventLog_.Report(shutdown_ ? kEvShutDown : consoleShutdown_ ? kEvConsoleShutDown : kEvStopped);
  if (statusHandle_) SetStatus(SERVICE_STOPPED, errorCode_);
  stopEvent_.reset();
}

// The check point and wait hint are reset on a change of state alone, so repeating a state keeps
// the values set by ReportProgress. Entering START_PENDING gives check point 1 and 5000 ms;
// ReportProgress(3000) then makes them 2 and 3000. A code of 0 leaves an exit code set earlier in
// place.
bool CService::SetStatus(DWORD state, DWORD code) {
  std::lock_guard g(statusLock_);
  // No controls are accepted during the start, so the manager sends no stop or pause before the
  // service is ready for it.
  status_.dwControlsAccepted = state == SERVICE_START_PENDING ? 0 : kAcceptedAll;
  if (state != status_.dwCurrentState) {
    const bool pending = ServicePendingState(state);
    status_.dwCheckPoint = pending ? 1 : 0;
    status_.dwWaitHint = pending ? 5000 : 0;
  }
  status_.dwCurrentState = state;
  if (code != 0) {
    status_.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
    status_.dwServiceSpecificExitCode = code;
  }
  if (!SetServiceStatus(statusHandle_, &status_)) {
    errorCode_ = GetLastError();
    CEventStrings s(state);
    s.AddNumber(errorCode_);
    eventLog_.Report(kEvNoStatus, s);
    return false;
  }
  return true;
}

// The check point has to grow for the manager to see progress. SetStatus takes statusLock_ again
// on the same thread, which is why the mutex is recursive.
void CService::ReportProgress(DWORD waitHint) {
  std::lock_guard g(statusLock_);
  // State 0 means that nothing has been reported yet, so there is no state to repeat.
  if (status_.dwCurrentState == 0) return;
  ++status_.dwCheckPoint;
  status_.dwWaitHint = waitHint;
  SetStatus(status_.dwCurrentState, 0);
}

DWORD CService::currentState() {
  std::lock_guard g(statusLock_);
  return status_.dwCurrentState;
}

void CService::_svc_handler(DWORD control) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
      WriteConsoleLine("_svc_handler(): received SERVICE_CONTROL_STOP\n");
      // Reported before the event is set; otherwise ServiceMain could report STOPPED first and
      // this call would turn it back into STOP_PENDING.
      SetStatus(SERVICE_STOP_PENDING, 0);
      SetEvent(stopEvent_.get());
      return;
    case SERVICE_CONTROL_SHUTDOWN:
      WriteConsoleLine("_svc_handler(): received SERVICE_CONTROL_SHUTDOWN\n");
      SetStatus(SERVICE_STOP_PENDING, 0);
      // Must be set before the event, because ServiceMain reads it as soon as it wakes.
      shutdown_ = true;
      SetEvent(stopEvent_.get());
      return;
    case SERVICE_CONTROL_PAUSE:
      WriteConsoleLine("_svc_handler(): received SERVICE_CONTROL_PAUSE\n");
      if (currentState() == SERVICE_RUNNING) {
        SetStatus(SERVICE_PAUSE_PENDING, 0);
        OnPause();
        eventLog_.Report(kEvPaused);
        SetStatus(SERVICE_PAUSED, 0);
        return;
      }
      break;
    case SERVICE_CONTROL_CONTINUE:
      WriteConsoleLine("_svc_handler(): received SERVICE_CONTROL_CONTINUE\n");
      if (currentState() == SERVICE_PAUSED) {
        SetStatus(SERVICE_CONTINUE_PENDING, 0);
        const int r = OnContinue();
        if (r != 0) {
          ReportError(kEvResumeFailed, static_cast<DWORD>(r));
          // Stored before the signal so that ServiceMain reports it with STOPPED. Until then the
          // state remains CONTINUE_PENDING.
          errorCode_ = static_cast<DWORD>(r);
          SetEvent(stopEvent_.get());
          return;
        }
        eventLog_.Report(kEvResumed);
        SetStatus(SERVICE_RUNNING, 0);
        return;
      }
      break;
    case SERVICE_CONTROL_INTERROGATE:
      WriteConsoleLine("_svc_handler(): received SERVICE_CONTROL_INTERROGATE\n");
      break;
    default:
      WriteConsoleLine("_svc_handler(): received unknown control code. Code = %u\n", control);
      break;
  }
  // Interrogation, unknown codes and a pause or continue out of place report the state as it is
  // (never RUNNING for a paused or stopping service).
  SetStatus(currentState(), 0);
}

// Returning FALSE passes other console events on to the next handler. The separate flag lets the
// final log entry tell this route from a shutdown request by the manager, although OnStop receives
// true for both.
BOOL CService::ConsoleHandler(DWORD event) {
  if (event != CTRL_SHUTDOWN_EVENT) return FALSE;
  consoleShutdown_ = true;
  SetEvent(stopEvent_.get());
  return TRUE;
}

}  // namespace tpxsvc
