// The controller's calls: records in the registry, running services through the manager.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "scm_wire.h"
#include "service_records.h"
#include "win32/errors.h"
#include "win32/helper_program.h"
#include "win32/winsvc.h"

// What an SC_HANDLE points to. A handle keeps the service's name rather than its record, so each
// call reads the current record again. The access bits are those asked for at opening, and later
// calls check against them.
struct ScHandleData {
  bool manager = false;
  DWORD access = 0;
  std::string name;  // services only
};

namespace {

std::mutex g_scHandlesLock;
// Holds every handle not yet closed. Membership is decided by address alone, so a stale or made-up
// handle can be refused without touching its memory.
std::set<SC_HANDLE> g_scHandles;

SC_HANDLE NewScHandle(bool manager, DWORD access, std::string name) {
  auto* h = new ScHandleData{manager, access, std::move(name)};
  std::lock_guard g(g_scHandlesLock);
  g_scHandles.insert(h);
  return h;
}

// The handle when it is live and of the kind wanted; null with ERROR_INVALID_HANDLE otherwise.
ScHandleData* LiveScHandle(SC_HANDLE h, bool manager) {
  std::lock_guard g(g_scHandlesLock);
  // The order matters: h is dereferenced only once the set has shown that it is live. Null is
  // never in the set and fails here too, as does a service handle passed where a manager handle is
  // wanted.
  if (!g_scHandles.count(h) || h->manager != manager) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return h;
}

// Sets the error and gives the false result in one expression. FALSE converts to bool, so the bool
// functions here use it as well.
BOOL ScFail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// One connection to the manager, closed by the destructor on every path. Connect or ConnectOrStart
// must have succeeded before Ask. Requests are tab-separated text, one per packet, and
// SOCK_SEQPACKET keeps the packet boundaries.
class ManagerConnection {
 public:
  ~ManagerConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Connects to the running manager; false (with the error) when none listens.
  bool Connect() {
    const std::string folder = win32::service::ManagerFolder();
    if (folder.empty()) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = win32::service::ManagerSocketPath(folder);
    if (path.size() >= sizeof addr.sun_path) return ScFail(ERROR_FILENAME_EXCED_RANGE);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return win32::FailFromErrno();
    // Any connect failure, whether a missing socket file or a refused connection, becomes
    // ERROR_SERVICE_NOT_ACTIVE. ConnectOrStart, QueryStatus and the calls in namespace win32 rely
    // on that code to mean that no manager is running.
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
      ::close(fd_);
      fd_ = -1;
      return ScFail(ERROR_SERVICE_NOT_ACTIVE);
    }
    if (!win32::service::PeerTrusted(fd_)) return ScFail(ERROR_ACCESS_DENIED);
    return true;
  }
  // Starts the manager when none listens, then connects.
  bool ConnectOrStart() {
    if (Connect()) return true;
    // Only an absent manager is worth starting. Other errors, such as a peer that fails the check,
    // are passed on unchanged.
    if (GetLastError() != ERROR_SERVICE_NOT_ACTIVE) return false;
    if (!StartManager()) return false;
    return Connect();
  }
  // One request and its answer: the fields after the leading error code, or false with the code.
  bool Ask(const std::string& request, std::vector<std::string>& answer, int timeoutMs = 60000) {
    std::string reply;
    if (!win32::service::SendRecord(fd_, request) ||
        !win32::service::RecvRecord(fd_, reply, timeoutMs))
      return ScFail(ERROR_SERVICE_REQUEST_TIMEOUT);
    // The fields are stored before the code is examined, so a failed request can still hand back
    // data. A reply of "1062", tab, status leaves the status in answer[0] and returns false with
    // 1062, which ControlService makes use of. When sending or receiving fails, answer is left as
    // it was.
    answer = win32::service::SplitFields(reply);
    const DWORD code = static_cast<DWORD>(std::strtoul(answer[0].c_str(), nullptr, 10));
    answer.erase(answer.begin());
    if (code != 0) return ScFail(code);
    return true;
  }

 private:
  // Starts the manager detached from this process and waits until it (or another one) listens.
  static bool StartManager() {
    return win32::StartHelperProgram(win32::HelperProgram(win32::service::kProgramEnv, "veldra-scm"),
                                     "veldra-scm");
  }

  int fd_ = -1;
};

bool StatusFromAnswer(const std::vector<std::string>& answer, SERVICE_STATUS& s, DWORD* pid = nullptr) {
  if (answer.empty() || !win32::service::ParseStatus(answer[0], s)) return ScFail(ERROR_INVALID_DATA);
  // The process id is an optional second field; 0 stands for none.
  if (pid) *pid = answer.size() > 1 ? static_cast<DWORD>(std::strtoul(answer[1].c_str(), nullptr, 10)) : 0;
  return true;
}

// The status of a service; a stopped one when the manager does not run or does not know it.
bool QueryStatus(const std::string& name, SERVICE_STATUS& s, DWORD* pid) {
  ManagerConnection m;
  std::vector<std::string> answer;
  if (m.Connect() && m.Ask("query\t" + name, answer)) return StatusFromAnswer(answer, s, pid);
  // The code may come from Connect or from the manager's own answer, and both lead to the record
  // below. Any other failure, such as a timeout or a refused peer, is returned as an error,
  // because it does not show that the service is stopped.
  if (GetLastError() != ERROR_SERVICE_NOT_ACTIVE) return false;
  win32::service::ServiceRecord rec;
  if (const DWORD r = win32::service::ReadServiceRecord(name, rec)) return ScFail(r);
  // The interactive flag is an option and not part of the reported type: 0x110 is reported as
  // 0x10, SERVICE_WIN32_OWN_PROCESS.
  s = SERVICE_STATUS{rec.type & ~SERVICE_INTERACTIVE_PROCESS, SERVICE_STOPPED, 0, 0, 0, 0, 0};
  if (pid) *pid = 0;
  return true;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Reads the Windows list format, strings each ended by a zero with an empty string closing the
// list: "A\0B\0\0" gives A and B. Null and "" both give an empty list, so a caller for whom null
// means "unchanged" must test for it first.
std::vector<std::string> DependencyList(LPCSTR block) {
  std::vector<std::string> out;
  if (!block) return out;
  for (const char* p = block; *p; p += std::strlen(p) + 1) out.emplace_back(p);
  return out;
}

}  // namespace

SC_HANDLE OpenSCManagerA(LPCSTR machine, LPCSTR database, DWORD access) {
  if (machine && *machine) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  if (database && std::strcmp(database, SERVICES_ACTIVE_DATABASEA) != 0) {
    SetLastError(ERROR_DATABASE_DOES_NOT_EXIST);
    return nullptr;
  }
  // The right to create is tested when the manager is opened, so a caller without write access to
  // the services key learns it here and not at CreateServiceA. Other access bits are merely
  // recorded in the handle.
  if ((access & SC_MANAGER_CREATE_SERVICE) && !win32::service::ServicesKeyWritable()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return NewScHandle(true, access, {});
}

SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR name, DWORD access) {
  if (!LiveScHandle(manager, true)) return nullptr;
  if (!name || !win32::service::ValidServiceName(name)) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  win32::service::ServiceRecord rec;
  if (const DWORD r = win32::service::ReadServiceRecord(name, rec)) {
    SetLastError(r);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  // The name is taken from the record that was read, not from the caller's argument, and later
  // requests to the manager use it.
  return NewScHandle(false, access, rec.name);
}

SC_HANDLE CreateServiceA(SC_HANDLE manager, LPCSTR name, LPCSTR displayName, DWORD access,
                         DWORD serviceType, DWORD startType, DWORD errorControl, LPCSTR binaryPath,
                         LPCSTR /*loadOrderGroup*/, LPDWORD tagId, LPCSTR dependencies,
                         LPCSTR account, LPCSTR password) {
  ScHandleData* m = LiveScHandle(manager, true);
  if (!m) return nullptr;
  if (!(m->access & SC_MANAGER_CREATE_SERVICE)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (!name || !win32::service::ValidServiceName(name)) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  const DWORD baseType = serviceType & ~SERVICE_INTERACTIVE_PROCESS;
  // Options that cannot be honoured are refused rather than ignored: a tag id, a password, or an
  // account other than LocalSystem. An empty account or password counts as not given.
  if (!binaryPath || !*binaryPath || tagId ||
      (baseType != SERVICE_WIN32_OWN_PROCESS && baseType != SERVICE_WIN32_SHARE_PROCESS) ||
      startType > SERVICE_DISABLED || errorControl > SERVICE_ERROR_CRITICAL ||
      (account && *account && std::strcmp(account, "LocalSystem") != 0) || (password && *password)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  win32::service::ServiceRecord rec;
  rec.name = name;
  rec.displayName = displayName && *displayName ? displayName : name;
  rec.imagePath = binaryPath;
  rec.type = serviceType;
  rec.start = startType;
  rec.errorControl = errorControl;
  rec.dependencies = DependencyList(dependencies);
  // Only a direct dependency on itself is detected here; longer cycles through other services are
  // not followed.
  for (const std::string& d : rec.dependencies)
    if (EqualNoCase(d, rec.name)) {
      SetLastError(ERROR_CIRCULAR_DEPENDENCY);
      return nullptr;
    }
  // Names are compared without regard to case. If "Spooler" exists with the display name "Print
  // Spooler", a new "spooler" fails with ERROR_SERVICE_EXISTS, while a new service displayed as
  // "Spooler" or "Print Spooler" fails with ERROR_DUPLICATE_SERVICE_NAME. A record that cannot be
  // read is checked by its key name against the new name only.
  for (const std::string& other : win32::service::ServiceNames()) {
    if (EqualNoCase(other, rec.name)) {
      SetLastError(ERROR_SERVICE_EXISTS);
      return nullptr;
    }
    win32::service::ServiceRecord o;
    if (win32::service::ReadServiceRecord(other, o) == ERROR_SUCCESS &&
        (EqualNoCase(o.displayName, rec.displayName) || EqualNoCase(other, rec.displayName))) {
      SetLastError(ERROR_DUPLICATE_SERVICE_NAME);
      return nullptr;
    }
  }
  // The record is written before the systemd unit is installed, so a failed write leaves no unit
  // behind for a service that was not created.
  if (const DWORD r = win32::service::WriteServiceRecord(rec)) {
    SetLastError(r);
    return nullptr;
  }
  win32::service::InstallSystemdUnit(rec);
  SetLastError(ERROR_SUCCESS);
  return NewScHandle(false, access, rec.name);
}

BOOL ChangeServiceConfigA(SC_HANDLE service, DWORD serviceType, DWORD startType,
                          DWORD errorControl, LPCSTR binaryPath, LPCSTR /*loadOrderGroup*/,
                          LPDWORD tagId, LPCSTR dependencies, LPCSTR account, LPCSTR password,
                          LPCSTR displayName) {
  ScHandleData* s = LiveScHandle(service, false);
  if (!s) return FALSE;
  if (!(s->access & SERVICE_CHANGE_CONFIG)) return ScFail(ERROR_ACCESS_DENIED);
  win32::service::ServiceRecord rec;
  if (const DWORD r = win32::service::ReadServiceRecord(s->name, rec)) return ScFail(r);
  if (rec.deleteFlag) return ScFail(ERROR_SERVICE_MARKED_FOR_DELETE);
  if (tagId || (password && *password) || (account && *account && std::strcmp(account, "LocalSystem") != 0))
    return ScFail(ERROR_INVALID_PARAMETER);
  // Changes are gathered in the local record and written once, so a call refused above alters
  // nothing. SERVICE_NO_CHANGE and null pointers keep the old values; an empty dependency list is
  // not null and clears the dependencies.
  if (serviceType != SERVICE_NO_CHANGE) rec.type = serviceType;
  if (startType != SERVICE_NO_CHANGE) rec.start = startType;
  if (errorControl != SERVICE_NO_CHANGE) rec.errorControl = errorControl;
  if (binaryPath) rec.imagePath = binaryPath;
  if (dependencies) rec.dependencies = DependencyList(dependencies);
  if (displayName) rec.displayName = displayName;
  if (const DWORD r = win32::service::WriteServiceRecord(rec)) return ScFail(r);
  win32::service::InstallSystemdUnit(rec);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL DeleteService(SC_HANDLE service) {
  ScHandleData* s = LiveScHandle(service, false);
  if (!s) return FALSE;
  if (!(s->access & SERVICE_DELETE)) return ScFail(ERROR_ACCESS_DENIED);
  win32::service::ServiceRecord rec;
  if (const DWORD r = win32::service::ReadServiceRecord(s->name, rec)) return ScFail(r);
  if (rec.deleteFlag) return ScFail(ERROR_SERVICE_MARKED_FOR_DELETE);
  SERVICE_STATUS st{};
  // A service that is still running keeps its record, marked for deletion, because the manager
  // still needs it. The mark also makes a second DeleteService or a later ChangeServiceConfigA
  // fail with ERROR_SERVICE_MARKED_FOR_DELETE.
  if (QueryStatus(s->name, st, nullptr) && st.dwCurrentState != SERVICE_STOPPED) {
    // The manager deletes the record when the service has stopped.
    if (const DWORD r = win32::service::MarkServiceForDelete(s->name)) return ScFail(r);
  } else if (const DWORD r = win32::service::DeleteServiceRecord(s->name)) {
    return ScFail(r);
  }
  win32::service::RemoveSystemdUnit(s->name);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
  {
    std::lock_guard g(g_scHandlesLock);
    // Erasing from the set decides who frees the object: of two closes of the same handle only one
    // gets a count of 1 and reaches the delete, and the other fails with ERROR_INVALID_HANDLE.
    if (!g_scHandles.erase(handle)) return ScFail(ERROR_INVALID_HANDLE);
  }
  delete handle;
  return TRUE;
}

BOOL StartServiceA(SC_HANDLE service, DWORD /*argc*/, LPCSTR* /*argv*/) {
  ScHandleData* s = LiveScHandle(service, false);
  if (!s) return FALSE;
  if (!(s->access & SERVICE_START)) return ScFail(ERROR_ACCESS_DENIED);
  win32::service::ServiceRecord rec;
  // The record itself is not used; reading it makes a start of a deleted service fail before a
  // manager is launched for nothing.
  if (const DWORD r = win32::service::ReadServiceRecord(s->name, rec)) return ScFail(r);
  ManagerConnection m;
  std::vector<std::string> answer;
  // This is the one call here that starts a manager when none listens; the others treat its
  // absence as "nothing is running".
  if (!m.ConnectOrStart() || !m.Ask("start\t" + s->name, answer)) return FALSE;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status) {
  ScHandleData* s = LiveScHandle(service, false);
  if (!s) return FALSE;
  // User-defined controls, 128 to 255, keep this default right. Other codes outside the switch are
  // refused before the access check, so 127 gives ERROR_INVALID_PARAMETER whatever the handle's
  // rights.
  DWORD needed = SERVICE_USER_DEFINED_CONTROL;
  switch (control) {
    case SERVICE_CONTROL_STOP: needed = SERVICE_STOP; break;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE: needed = SERVICE_PAUSE_CONTINUE; break;
    case SERVICE_CONTROL_INTERROGATE: needed = SERVICE_INTERROGATE; break;
    default:
      if (control < 128 || control > 255) return ScFail(ERROR_INVALID_PARAMETER);
  }
  if (!(s->access & needed)) return ScFail(ERROR_ACCESS_DENIED);
  ManagerConnection m;
  std::vector<std::string> answer;
  if (!m.Connect()) return FALSE;  // no manager: nothing runs (ERROR_SERVICE_NOT_ACTIVE)
  const bool ok = m.Ask("control\t" + s->name + "\t" + std::to_string(control), answer);
  // The code is kept because the parsing that follows may replace the last error.
  const DWORD code = ok ? 0 : GetLastError();
  // The status comes back with the failures that concern the service's state too.
  SERVICE_STATUS st{};
  if (!answer.empty() && win32::service::ParseStatus(answer[0], st) && status) *status = st;
  if (!ok) return ScFail(code);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status) {
  ScHandleData* s = LiveScHandle(service, false);
  if (!s) return FALSE;
  if (!(s->access & SERVICE_QUERY_STATUS)) return ScFail(ERROR_ACCESS_DENIED);
  if (!status) return ScFail(ERROR_INVALID_PARAMETER);
  SERVICE_STATUS st{};
  if (!QueryStatus(s->name, st, nullptr)) return FALSE;
  *status = st;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL QueryServiceStatusEx(SC_HANDLE service, SC_STATUS_TYPE level, LPBYTE buffer, DWORD size,
                          LPDWORD needed) {
  ScHandleData* s = LiveScHandle(service, false);
  if (!s) return FALSE;
  if (level != SC_STATUS_PROCESS_INFO) return ScFail(ERROR_INVALID_LEVEL);
  if (!(s->access & SERVICE_QUERY_STATUS)) return ScFail(ERROR_ACCESS_DENIED);
  // The size is reported before the buffer is checked, so a caller can pass a null buffer, read
  // the size needed from *needed and call again.
  if (needed) *needed = sizeof(SERVICE_STATUS_PROCESS);
  if (!buffer || size < sizeof(SERVICE_STATUS_PROCESS)) return ScFail(ERROR_INSUFFICIENT_BUFFER);
  SERVICE_STATUS st{};
  DWORD pid = 0;
  if (!QueryStatus(s->name, st, &pid)) return FALSE;
  SERVICE_STATUS_PROCESS p{st.dwServiceType, st.dwCurrentState, st.dwControlsAccepted,
                           st.dwWin32ExitCode, st.dwServiceSpecificExitCode, st.dwCheckPoint,
                           st.dwWaitHint, pid, 0};
  // Copied as bytes because the caller's buffer is a plain BYTE pointer and need not be aligned
  // for the structure.
  std::memcpy(buffer, &p, sizeof p);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

namespace win32 {

BOOL QueryServiceStatusHistory(SC_HANDLE service, std::vector<SERVICE_STATUS>& history) {
  ScHandleData* s = LiveScHandle(service, false);
  if (!s) return FALSE;
  history.clear();
  ManagerConnection m;
  std::vector<std::string> answer;
  // The history comes from the manager, so without one the result is an empty history and success,
  // not an error.
  if (!m.Connect()) return GetLastError() == ERROR_SERVICE_NOT_ACTIVE ? TRUE : FALSE;
  if (!m.Ask("history\t" + s->name, answer)) return FALSE;
  for (const std::string& a : answer) {
    SERVICE_STATUS st{};
    // Entries that do not parse are skipped, so the result may be shorter than the answer.
    if (service::ParseStatus(a, st)) history.push_back(st);
  }
  return TRUE;
}

bool StopServiceManager() {
  ManagerConnection m;
  std::vector<std::string> answer;
  // With no manager running there is nothing to stop, which counts as success; any other
  // connection failure returns false.
  if (!m.Connect()) return GetLastError() == ERROR_SERVICE_NOT_ACTIVE;
  return m.Ask("quit", answer);
}

}  // namespace win32
