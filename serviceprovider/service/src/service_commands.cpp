// The command words of the service program and the SCM context they run in.
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "tpxservice/console.h"
#include "tpxservice/service.h"

namespace tpxsvc {

namespace {
constexpr DWORD kErrorDupName = 52;  // ERROR_DUP_NAME
}  // namespace

// The text is copied into the exception's own fixed buffer, so it stays readable after the
// caller's string is gone. snprintf cuts a longer text to the buffer size and always ends it with
// a null; a null message becomes an empty string.
system_error::system_error(DWORD code, const char* message) : code_(code) {
  std::snprintf(message_, sizeof message_, "%s", message ? message : "");
}

// One access mask serves twice: here for the service control manager and later in Open for the
// service itself, so a command passes every right it will need at construction. If this throws,
// the destructor does not run, but no handle is open at that point either.
CServiceControl::CServiceControl(const CService& service, DWORD access)
    : access_(access),
      serviceName_(service.serviceName()),
      displayName_(service.displayName()),
      programPath_(service.programPath()),
      dependencies_(service.dependencies()) {
  scm_ = OpenSCManagerA(nullptr, SERVICES_ACTIVE_DATABASEA, access_);
  if (!scm_) {
    // The error code is fetched before anything else, because later API calls may overwrite it.
    const DWORD e = GetLastError();
    Fail(e, e == ERROR_ACCESS_DENIED ? "The requested access to the service control manager database was denied"
            : e == ERROR_DATABASE_DOES_NOT_EXIST ? "The SERVICES_ACTIVE_DATABASE does not exist"
                                                 : "The service control manager database could not be opened");
  }
  lastError_ = 0;
}

// Either handle may be null: a command can fail after the manager was opened but before Open or
// Create stored a service handle. The service handle is closed before the manager it was obtained
// from.
CServiceControl::~CServiceControl() {
  if (service_) CloseServiceHandle(service_);
  if (scm_) CloseServiceHandle(scm_);
}

// This never returns. Callers rely on that: the code after an error branch runs only on success,
// without an else or a return.
void CServiceControl::Fail(DWORD code, const char* message) {
  lastError_ = code;
  throw system_error(code, message);
}

// The new handle goes into a local first and replaces the old one only after success, so a failed
// Open leaves an earlier handle in place. The methods that act on the service need a successful
// Open or Create before them.
void CServiceControl::Open() {
  SC_HANDLE h = OpenServiceA(scm_, serviceName_.c_str(), access_);
  if (!h) {
    const DWORD e = GetLastError();
    Fail(e, e == ERROR_ACCESS_DENIED ? "The specified service control manager database handle does not have access to the service"
            : e == ERROR_INVALID_NAME            ? "The specified service name is invalid"
            : e == ERROR_SERVICE_DOES_NOT_EXIST  ? "The specified service does not exist"
                                                 : "The service could not be opened");
  }
  if (service_) CloseServiceHandle(service_);
  service_ = h;
  lastError_ = 0;
}

// Registers the service and keeps the returned handle, so that Install can call Delete on the same
// object without an Open in between.
void CServiceControl::Create() {
  // CreateService takes the dependencies as one block of null-terminated names closed by an extra
  // null. The names A and B give the five characters A, 0, B, 0, 0. The nulls are part of the
  // string's length, so c_str() still reaches the whole block.
  std::string block;
  for (const std::string& d : dependencies_) block += d + '\0';
  block += '\0';
  // A quoted path, so that blanks in it cannot name another program; no desktop access.
  const std::string path = "\"" + programPath_ + "\"";
  // The handle is requested with SERVICE_ALL_ACCESS and not with access_, which covers the
  // deletion Install may need. An empty dependency list is passed as a null pointer instead of an
  // empty block. Without an account name the service runs as LocalSystem.
  SC_HANDLE h = CreateServiceA(scm_, serviceName_.c_str(), displayName_.c_str(), SERVICE_ALL_ACCESS,
                               SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                               path.c_str(), nullptr, nullptr,
                               dependencies_.empty() ? nullptr : block.c_str(), nullptr, nullptr);
  if (!h) {
    const DWORD e = GetLastError();
    Fail(e, e == ERROR_ACCESS_DENIED ? "The handle to the specified service control manager database does not have SC_MANAGER_CREATE_SERVICE access"
            : e == kErrorDupName || e == ERROR_DUPLICATE_SERVICE_NAME
                ? "The display name already exists in the service control manager database either as a service name or as another display name"
            : e == ERROR_INVALID_NAME        ? "The specified service name is invalid"
            : e == ERROR_CIRCULAR_DEPENDENCY ? "A circular service dependency was specified"
            : e == ERROR_SERVICE_EXISTS      ? "The service already exists in the service control manager database"
                                             : "The service could not be created");
  }
  if (service_) CloseServiceHandle(service_);
  service_ = h;
  lastError_ = 0;
}

// DeleteService only marks the record. The manager drops it once the service has stopped and the
// last open handle to it is closed, which for this object happens in the destructor.
void CServiceControl::Delete() {
  if (!DeleteService(service_)) {
    const DWORD e = GetLastError();
    Fail(e, e == ERROR_ACCESS_DENIED ? "The specified handle was not opened with DELETE access"
            : e == ERROR_INVALID_HANDLE            ? "The specified handle is invalid"
            : e == ERROR_SERVICE_MARKED_FOR_DELETE ? "The specified service has already been marked for deletion"
                                                   : "The service could not be deleted");
  }
  lastError_ = 0;
}

// Success means that the manager accepted the request, not that the service is running;
// WaitForState finds that out afterwards. The service's main function gets no extra arguments.
void CServiceControl::SendStart() {
  if (!StartServiceA(service_, 0, nullptr)) {
    const DWORD e = GetLastError();
    const char* m = "The service could not be started";
    switch (e) {
      case ERROR_PATH_NOT_FOUND: m = "The service binary file could not be found"; break;
      case ERROR_ACCESS_DENIED: m = "The specified handle was not opened with SERVICE_START access"; break;
      case ERROR_INVALID_HANDLE: m = "The specified handle is invalid"; break;
      case ERROR_SERVICE_REQUEST_TIMEOUT: m = "The service did not respond to the start request in a timely fashion"; break;
      case ERROR_SERVICE_NO_THREAD: m = "A thread could not be created for the service"; break;
      case ERROR_SERVICE_DATABASE_LOCKED: m = "The database is locked"; break;
      case ERROR_SERVICE_ALREADY_RUNNING: m = "An instance of the service is already running"; break;
      case ERROR_SERVICE_DISABLED: m = "The service has been disabled"; break;
      case ERROR_SERVICE_DEPENDENCY_FAIL: m = "The service depends on another service that has failed to start"; break;
      case ERROR_SERVICE_LOGON_FAILED: m = "The service could not be logged on"; break;
      case ERROR_SERVICE_MARKED_FOR_DELETE: m = "The service has been marked for deletion"; break;
      case ERROR_SERVICE_DEPENDENCY_DELETED: m = "The service depends on a service that does not exist or has been marked for deletion"; break;
      default: break;
    }
    Fail(e, m);
  }
  lastError_ = 0;
}

void CServiceControl::SendStop() {
  // ControlService insists on filling a status, but it is not used: a caller that waits polls the
  // state anew through QueryState.
  SERVICE_STATUS status{};
  if (!ControlService(service_, SERVICE_CONTROL_STOP, &status)) {
    const DWORD e = GetLastError();
    const char* m = "The service could not be stopped";
    switch (e) {
      case ERROR_ACCESS_DENIED: m = "The specified handle was not opened with the necessary access"; break;
      case ERROR_DEPENDENT_SERVICES_RUNNING: m = "The service cannot be stopped because other running services are dependent on it"; break;
      case ERROR_INVALID_SERVICE_CONTROL: m = "The requested control code is not valid, or it is unacceptable to the service"; break;
      case ERROR_SERVICE_REQUEST_TIMEOUT: m = "The service did not respond to the start request in a timely fashion"; break;
      case ERROR_SERVICE_CANNOT_ACCEPT_CTRL: m = "The requested control code cannot be sent to the service because the state of the service is SERVICE_STOPPED, SERVICE_START_PENDING, or SERVICE_STOP_PENDING"; break;
      case ERROR_SERVICE_NOT_ACTIVE: m = "The service has not been started"; break;
      default: break;
    }
    Fail(e, m);
  }
  lastError_ = 0;
}

// Returns the current state and never 0. WaitForState depends on this, since it uses 0 to mean
// that no state has been seen yet.
DWORD CServiceControl::QueryState() {
  SERVICE_STATUS status{};
  if (!QueryServiceStatus(service_, &status) || status.dwCurrentState == 0) {
    // A successful call that delivers state 0 may leave no error code behind. In that case
    // ERROR_INVALID_DATA stands in, so that the exception does not carry the code for success. If
    // the call itself failed, its own code is used.
    const DWORD e = status.dwCurrentState == 0 && GetLastError() == 0 ? ERROR_INVALID_DATA : GetLastError();
    Fail(e, e == ERROR_ACCESS_DENIED ? "The specified handle was not opened with SERVICE_QUERY_STATUS access"
            : e == ERROR_INVALID_HANDLE ? "The specified handle is invalid"
                                        : "The service status could not be queried");
  }
  lastError_ = 0;
  return status.dwCurrentState;
}

const char* CServiceControl::StateName(DWORD state) {
  switch (state) {
    case SERVICE_STOPPED: return "SERVICE_STOPPED";
    case SERVICE_START_PENDING: return "SERVICE_START_PENDING";
    case SERVICE_STOP_PENDING: return "SERVICE_STOP_PENDING";
    case SERVICE_RUNNING: return "SERVICE_RUNNING";
    case SERVICE_CONTINUE_PENDING: return "SERVICE_CONTINUE_PENDING";
    case SERVICE_PAUSE_PENDING: return "SERVICE_PAUSE_PENDING";
    case SERVICE_PAUSED: return "SERVICE_PAUSED";
    default: return "undefined";
  }
}

// Throws a plain string instead of a system_error, so RunServiceCommand prints the sentence
// without an error number. A failed query counts as a mismatch: its exception is swallowed, and
// the caller learns only that the state is not confirmed.
void CServiceControl::RequireState(DWORD state) {
  bool same = false;
  try {
    same = QueryState() == state;
  } catch (const system_error&) {
  }
  if (!same) {
    // The range test works because the seven state constants are consecutive, from SERVICE_STOPPED
    // (1) to SERVICE_PAUSED (7). Any other value reads "required" instead of the "undefined" that
    // StateName would return.
    const char* name = state >= SERVICE_STOPPED && state <= SERVICE_PAUSED ? StateName(state) : "required";
    throw std::string("The service is not in the ") + name + " status";
  }
}

namespace {

// The pending states end in dots because WaitForState adds one more dot to the same line for each
// poll. An unlisted state prints nothing.
const char* ServiceProgressText(DWORD state) {
  switch (state) {
    case SERVICE_STOPPED: return "-> SERVICE_STOPPED";
    case SERVICE_START_PENDING: return "-> SERVICE_START_PENDING...";
    case SERVICE_STOP_PENDING: return "-> SERVICE_STOP_PENDING...";
    case SERVICE_RUNNING: return "-> SERVICE_RUNNING";
    case SERVICE_CONTINUE_PENDING: return "-> SERVICE_CONTINUE_PENDING...";
    case SERVICE_PAUSE_PENDING: return "-> SERVICE_PAUSE_PENDING...";
    case SERVICE_PAUSED: return "-> SERVICE_PAUSED";
    default: return "";
  }
}

// Runs one command body and prints what it throws; false after a caught exception.
template <class Body>
bool RunServiceCommand(Body&& body) {
  // The body's locals, and with them the service handles, are destroyed before a handler runs. The
  // number printed is therefore the one stored in the exception, not a fresh GetLastError.
  // Exceptions of other types pass through to the caller.
  try {
    return body();
  } catch (const system_error& e) {
    WriteConsoleLine("%s (%u)\r\n", e.what(), e.code());
  } catch (const std::string& text) {
    WriteConsoleLine("%s\r\n", text.c_str());
  }
  return false;
}

}  // namespace

// Polls until the service settles or stays too long in one state, and prints the progress. With
// SERVICE_RUNNING as target and the states START_PENDING, START_PENDING, RUNNING, it prints "->
// SERVICE_START_PENDING" with five dots (three from the text, one for each of two polls), then "->
// SERVICE_RUNNING" on a new line, and returns true.
bool CService::WaitForState(CServiceControl& control, DWORD target) {
  DWORD previous = 0;
  unsigned counter = 0;
  for (;;) {
    const DWORD state = control.QueryState();
    if (state != previous) {
      if (previous != 0) WriteConsoleLine("\r\n");
      WriteConsoleLine("%s", ServiceProgressText(state));
      // These three states do not change by themselves, so the wait ends here whether or not the
      // target was met. A service that fails during its start arrives at SERVICE_STOPPED and is
      // reported at once, without using up the poll limit.
      if (state == SERVICE_STOPPED || state == SERVICE_RUNNING || state == SERVICE_PAUSED) {
        WriteConsoleLine("\r\n");
        return state == target;
      }
      // The limit applies to each state separately, so a service that keeps moving through its
      // states gets more time in total.
      counter = 0;
    }
    if (state == target) {
      WriteConsoleLine("\r\n");
      return true;
    }
    WriteConsoleLine(".");
    std::this_thread::sleep_for(std::chrono::milliseconds(pollMs_));
    previous = state;
    // With a limit of 3, an unchanged state is polled three times, with a pause after each, before
    // the wait gives up.
    if (++counter >= pollLimit_) return false;
  }
}

bool CService::Install() {
  return RunServiceCommand([&] {
    CServiceControl c(*this, SC_MANAGER_CREATE_SERVICE | SERVICE_DELETE);
    c.Create();
    // The event source has to be configured and opened before OnInstall, because success is
    // reported through it right afterwards.
    if (!eventLog_.Configure(programPath_)) {
      WriteConsoleLine("Could not create event log configuration. (%u)\r\n", GetLastError());
      return false;
    }
    if (!eventLog_.Register()) {
      WriteConsoleLine("Could not open event log. (%u)\r\n", GetLastError());
      return false;
    }
    if (OnInstall()) {
      eventLog_.Report(kEvInstalled);
      WriteConsoleLine("\r\nThe service has been installed.\r\n");
      return true;
    }
    WriteConsoleLine("\r\nThe service installation failed.\r\n");
    // A failed deletion is handled here and not in RunServiceCommand, so its message appears in
    // addition to the one about the failed installation.
    try {
      c.Delete();
    } catch (const system_error& e) {
      WriteConsoleLine("%s (%u)\r\n", e.what(), e.code());
      OnRemove();
    }
    return false;
  });
}

// The order matters: the state is checked before OnRemove, so a running service keeps its settings
// and its record. SERVICE_QUERY_STATUS is requested only for that check.
bool CService::Remove() {
  return RunServiceCommand([&] {
    CServiceControl c(*this, SERVICE_DELETE | SERVICE_QUERY_STATUS);
    c.Open();
    c.RequireState(SERVICE_STOPPED);
    OnRemove();
    c.Delete();
    WriteConsoleLine("\r\nThe service has been removed.\r\n");
    return true;
  });
}

// Without wait, true means no more than that the manager took the request. The query right is
// added only for waiting, because only WaitForState reads the status.
bool CService::Start(bool wait) {
  return RunServiceCommand([&] {
    CServiceControl c(*this, wait ? SERVICE_START | SERVICE_QUERY_STATUS : SERVICE_START);
    c.Open();
    c.SendStart();
    if (!wait) {
      WriteConsoleLine("The service control manager is now starting the service\r\n");
      return true;
    }
    if (WaitForState(c, SERVICE_RUNNING)) {
      WriteConsoleLine("The service has been started\r\n");
      return true;
    }
    WriteConsoleLine("The service failed to start\r\n");
    return false;
  });
}

bool CService::Stop(bool wait) {
  return RunServiceCommand([&] {
    CServiceControl c(*this, wait ? SERVICE_STOP | SERVICE_QUERY_STATUS : SERVICE_STOP);
    c.Open();
    c.SendStop();
    if (!wait) {
      WriteConsoleLine("The service control manager is now stopping the service\r\n");
      return true;
    }
    if (WaitForState(c, SERVICE_STOPPED)) {
      WriteConsoleLine("The service has been stopped\r\n");
      return true;
    }
    WriteConsoleLine("The service failed to stop\r\n");
    return false;
  });
}

// Success means that the state could be read, whatever it is; a stopped service also gives exit
// code 0.
bool CService::Status() {
  return RunServiceCommand([&] {
    CServiceControl c(*this, SERVICE_QUERY_STATUS);
    c.Open();
    WriteConsoleLine("The service is in the %s status\r\n", CServiceControl::StateName(c.QueryState()));
    return true;
  });
}

int ServiceProgramMain(CService& service, int argc, char** argv) {
  // Create registers the bare program path, so the service manager starts the program without a
  // command word and ends up in this branch. The hint is meant for someone who typed the name at a
  // prompt.
  if (argc < 2) {
    std::fputs("If you intended to start the service, press CTRL-C now (or wait some seconds)\n"
               "and then start the service by entering 'tpxsvc start' (w/o the quotes) at the\n"
               "command line.\nEnter 'tpxsvc ?' for further assistance.\n\n",
               stderr);
    return service.Run() ? 0 : 1;
  }
  std::string word = argv[1];
  // tolower is undefined for negative values other than EOF, and a plain char may be negative,
  // hence the detour through unsigned char. STARTWAIT and startwait are the same command.
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  bool ok;
  if (word == "install") ok = service.Install();
  else if (word == "remove" || word == "qremove") ok = service.Remove();
  else if (word == "start") ok = service.Start(false);
  else if (word == "startwait") ok = service.Start(true);
  else if (word == "stop") ok = service.Stop(false);
  else if (word == "stopwait") ok = service.Stop(true);
  else if (word == "status") ok = service.Status();
  else {
    // Asked for help, the usage goes to standard output and the program succeeds.
    const bool help = word == "--help" || word == "-h" || word == "?" || word == "/?";
    std::fputs("USAGE: TpxSvc <cmd>\n\nwhere cmd can be one of the following:\n"
               "  install   - install the service\n"
               "  remove    - remove the service\n"
               "  start     - start the service\n"
               "  startwait - start the service and wait until status = SERVICE_RUNNING\n"
               "  stop      - stop the service\n"
               "  stopwait  - stop the service and wait until status = SERVICE_STOPPED\n"
               "  status    - query the service status\n",
               help ? stdout : stderr);
    return help ? 0 : 1;
  }
  std::fflush(stdout);
  return ok ? 0 : 1;
}

}  // namespace tpxsvc
