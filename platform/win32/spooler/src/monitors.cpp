// Port monitors: modules named under HKLM "...\Print\Monitors\<name>" ("Driver"), loaded through
// InitializePrintMonitor2 (or the older named exports), their ports, the settings exchange, and
// the spooler thread on which every monitor call runs, with the job owner's file-system identity.
#include <grp.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

#include "handles_internal.h"
#include "spool_internal.h"
#include "win32/module.h"
#include "win32/path_map.h"
#include "win32/utf.h"

namespace win32::spooler {
namespace {

// ---- The spooler thread.
class SpoolerThread {
 public:
  // The thread starts inside the constructor and is detached at once, so nothing ever joins it.
  // That fits an object that TheSpoolerThread never deletes; destroying one would leave Loop
  // running on dead members.
  SpoolerThread() : thread_([this] { Loop(); }) { thread_.detach(); }

  // id_ is written by Loop under the same mutex. Until that has happened it holds the default id,
  // which equals no running thread's, so the answer is false for every caller.
  bool Current() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::this_thread::get_id() == id_;
  }

  // Runs the task on the spooler thread and returns when it has finished. A call made from that
  // thread runs the task directly: queued, it would wait for a loop that is busy running the
  // caller. So monitor calls may nest, as when an XcvSession is closed from inside another task.
  void Run(const std::function<void()>& task) {
    if (Current()) {
      task();
      return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    bool done = false;
    // Capturing by reference is sound because Run does not return before done is set, so task and
    // done outlive the queued closure. The task runs without mutex_ held, which leaves other
    // threads free to queue work and lets a nested Run take the lock in Current.
    queue_.push_back([&] {
      task();
      std::lock_guard<std::mutex> l(mutex_);
      done = true;
      doneCv_.notify_all();
    });
    cv_.notify_all();
    // All waiting callers share doneCv_, hence notify_all above and a flag of its own for each
    // caller: a wake-up meant for another caller finds done still false and goes back to waiting.
    // The wait also releases mutex_, without which Loop could not take the task.
    doneCv_.wait(lock, [&] { return done; });
  }

 private:
  // Publishes the thread's id, then takes tasks in the order they were queued, one at a time, for
  // the life of the process. Each is moved out of the queue and the lock dropped before it runs.
  void Loop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      id_ = std::this_thread::get_id();
    }
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return !queue_.empty(); });
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_, doneCv_;
  std::deque<std::function<void()>> queue_;
  std::thread::id id_;
  // Must stay the last member. Members are built in declaration order, and the new thread uses the
  // mutex, the condition variables, the queue and id_ immediately.
  std::thread thread_;
};

SpoolerThread& TheSpoolerThread() {
  static auto* thread = new SpoolerThread;  // lives as long as the process
  return *thread;
}

// For the length of a job's monitor calls the spooler thread's file-system identity is the job
// owner's (a spooler running as root writes the monitor's files as the user who printed).
class OwnerIdentity {
 public:
  // On Linux the file-system ids belong to the calling thread, so this object must be created and
  // destroyed on the thread that makes the monitor calls. Nothing changes when the process is not
  // root or the job belongs to root. When the owner's passwd entry cannot be read, the group falls
  // back to the number of the user id: owner 1000 gets group 1000.
  explicit OwnerIdentity(uid_t owner) {
    if (geteuid() != 0 || owner == 0) return;
    struct passwd pw, *res = nullptr;
    char buf[1024];
    gid_t gid = getpwuid_r(owner, &pw, buf, sizeof buf, &res) == 0 && res ? res->pw_gid : gid_t(owner);
    setfsgid(gid);
    setfsuid(owner);
    switched_ = true;
  }
  ~OwnerIdentity() {
    if (!switched_) return;
    setfsuid(0);
    setfsgid(0);
  }
  OwnerIdentity(const OwnerIdentity&) = delete;
  OwnerIdentity& operator=(const OwnerIdentity&) = delete;

 private:
  // Set only after a real switch, so that the destructor does not touch the ids in a process that
  // is not root.
  bool switched_ = false;
};

// The older export set of a monitor module, called without a monitor handle.
struct ClassicMonitor {
  // Each entry is null when the module lacks that export. LoadMonitor insists on the six needed to
  // list ports and print; readPort, addPort, configurePort and deletePort may stay null and have
  // to be tested before use.
  BOOL (*enumPorts)(LPWSTR, DWORD, LPBYTE, DWORD, LPDWORD, LPDWORD) = nullptr;
  BOOL (*openPort)(LPWSTR, PHANDLE) = nullptr;
  BOOL (*startDocPort)(HANDLE, LPWSTR, DWORD, DWORD, LPBYTE) = nullptr;
  BOOL (*writePort)(HANDLE, LPBYTE, DWORD, LPDWORD) = nullptr;
  BOOL (*readPort)(HANDLE, LPBYTE, DWORD, LPDWORD) = nullptr;
  BOOL (*endDocPort)(HANDLE) = nullptr;
  BOOL (*closePort)(HANDLE) = nullptr;
  BOOL (*addPort)(LPWSTR, HWND, LPWSTR) = nullptr;
  BOOL (*configurePort)(LPWSTR, HWND, LPWSTR) = nullptr;
  BOOL (*deletePort)(LPWSTR, HWND, LPWSTR) = nullptr;
};

struct Monitor {
  std::u16string name, driver;
  HMODULE module = nullptr;
  HANDLE handle = nullptr;       // the monitor's own handle (InitializePrintMonitor2)
  // Null for a classic monitor, so isClassic has to be tested before anything is reached through
  // it.
  const MONITOR2* table = nullptr;
  ClassicMonitor classic;
  bool isClassic = false;
  win32::ScopedHKey key;  // the monitor's registry root, kept open while it is loaded

  // The wrappers from here to ClosePort hide which of the two interfaces a module offers, and
  // report FALSE for an entry it does not have. They do not change threads themselves: callers
  // wrap them in RunOnSpoolerThread.
  BOOL EnumPorts(DWORD level, LPBYTE out, DWORD cb, LPDWORD needed, LPDWORD returned) {
    if (isClassic) return classic.enumPorts && classic.enumPorts(nullptr, level, out, cb, needed, returned);
    return table->pfnEnumPorts && table->pfnEnumPorts(handle, nullptr, level, out, cb, needed, returned);
  }
  BOOL OpenPort(const std::u16string& port, HANDLE* h) {
    // The entry takes a writable string, so it gets a private copy and cannot alter the caller's
    // name. StartDocPort takes its printer name by value for the same reason.
    std::u16string p = port;
    if (isClassic) return classic.openPort && classic.openPort(p.data(), h);
    return table->pfnOpenPort && table->pfnOpenPort(handle, p.data(), h);
  }
  BOOL StartDocPort(HANDLE h, std::u16string printer, DWORD job, DOC_INFO_1W& doc) {
    auto* fn = isClassic ? classic.startDocPort : table->pfnStartDocPort;
    return fn && fn(h, printer.data(), job, 1, reinterpret_cast<LPBYTE>(&doc));
  }
  BOOL WritePort(HANDLE h, LPBYTE data, DWORD n, LPDWORD written) {
    auto* fn = isClassic ? classic.writePort : table->pfnWritePort;
    return fn && fn(h, data, n, written);
  }
  BOOL EndDocPort(HANDLE h) {
    auto* fn = isClassic ? classic.endDocPort : table->pfnEndDocPort;
    return fn && fn(h);
  }
  BOOL ClosePort(HANDLE h) {
    auto* fn = isClassic ? classic.closePort : table->pfnClosePort;
    return fn && fn(h);
  }
  // The isClassic test comes first because table is null for those monitors. The close entry is
  // not required here; XcvSession tests for it itself.
  bool HasXcv() const { return !isClassic && table->pfnXcvOpenPort && table->pfnXcvDataPort; }
};

// Guards monitorList and monitorRoot. It is not recursive, so code holding it must not call
// Monitors or anything built on it, such as MonitorNamed.
std::mutex monitorMutex;
std::vector<std::shared_ptr<Monitor>> monitorList;
std::filesystem::path monitorRoot;  // the root the list was loaded for

// The cast is unchecked: Fn has to match the export's real signature. A missing export gives a
// null pointer, which LoadMonitor relies on to tell the two interfaces apart.
template <class Fn>
Fn ExportOf(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(GetProcAddress(module, name));
}

// Loads one monitor module; null when it is missing or offers no monitor interface.
std::shared_ptr<Monitor> LoadMonitor(const std::u16string& name, const std::u16string& driver) {
  auto m = std::make_shared<Monitor>();
  m->name = name;
  m->driver = driver;
  m->module = LoadLibraryW(driver.c_str());
  if (!m->module) return nullptr;
  std::u16string keyPath = std::u16string(kMonitorsKey) + u"\\" + name;
  RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, m->key.receive(), nullptr);
  // The choice rests on which export exists, not on which one succeeds: a module whose
  // InitializePrintMonitor2 fails is given up and its InitializeMonitor is not tried.
  if (auto init = ExportOf<PFN_InitializePrintMonitor2>(m->module, "InitializePrintMonitor2")) {
    MONITORINIT mi{sizeof(MONITORINIT), reinterpret_cast<HANDLE>(1), m->key.get(), nullptr, TRUE, nullptr};
    m->table = init(&mi, &m->handle);
    if (m->table && m->table->cbSize >= offsetof(MONITOR2, pfnXcvOpenPort)) return m;
  } else if (auto initOld = ExportOf<BOOL (*)(LPWSTR)>(m->module, "InitializeMonitor")) {
    std::u16string root = keyPath;
    m->isClassic = true;
    auto& c = m->classic;
    c.enumPorts = ExportOf<decltype(c.enumPorts)>(m->module, "EnumPortsW");
    c.openPort = ExportOf<decltype(c.openPort)>(m->module, "OpenPort");
    c.startDocPort = ExportOf<decltype(c.startDocPort)>(m->module, "StartDocPort");
    c.writePort = ExportOf<decltype(c.writePort)>(m->module, "WritePort");
    c.readPort = ExportOf<decltype(c.readPort)>(m->module, "ReadPort");
    c.endDocPort = ExportOf<decltype(c.endDocPort)>(m->module, "EndDocPort");
    c.closePort = ExportOf<decltype(c.closePort)>(m->module, "ClosePort");
    c.addPort = ExportOf<decltype(c.addPort)>(m->module, "AddPortW");
    c.configurePort = ExportOf<decltype(c.configurePort)>(m->module, "ConfigurePortW");
    c.deletePort = ExportOf<decltype(c.deletePort)>(m->module, "DeletePortW");
    // The module is initialised first and then judged by its exports, so one that initialises well
    // but lacks, say, ClosePort is still turned down. The optional entries are not looked at here.
    if (initOld(root.data()) && c.enumPorts && c.openPort && c.startDocPort && c.writePort && c.endDocPort &&
        c.closePort)
      return m;
  }
  m->key.reset();
  FreeLibrary(m->module);
  return nullptr;
}

// The monitors of the current root, loaded on first use on the spooler thread.
std::vector<std::shared_ptr<Monitor>> Monitors() {
  std::lock_guard<std::mutex> lock(monitorMutex);
  std::filesystem::path root = SpoolFolder();
  if (root != monitorRoot) {
    monitorList.clear();
    monitorRoot = root;
    SpoolKey key(HKEY_LOCAL_MACHINE, kMonitorsKey, true);
    for (DWORD i = 0; key; ++i) {
      WCHAR name[256];
      // Set afresh on every pass, because the call takes the buffer size in n and overwrites it
      // with the length of the name, without the terminator.
      DWORD n = 256;
      if (RegEnumKeyExW(key.get(), i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      std::u16string monitorName(name, n);
      SpoolKey mk(HKEY_LOCAL_MACHINE, std::u16string(kMonitorsKey) + u"\\" + monitorName, false);
      std::u16string driver = mk.String(u"Driver");
      // A subkey without a "Driver" value is passed over, as is a module that fails to load;
      // neither stops the others from loading.
      if (driver.empty()) continue;
      std::shared_ptr<Monitor> m;
      RunOnSpoolerThread([&] { m = LoadMonitor(monitorName, driver); });
      if (m) monitorList.push_back(m);
    }
  }
  return monitorList;
}

std::shared_ptr<Monitor> MonitorNamed(const std::u16string& name) {
  for (auto& m : Monitors())
    if (NamesEqualIgnoreCase(m->name, name)) return m;
  return nullptr;
}

// The ports of one monitor (level 2, else level 1).
std::vector<PortEntry> MonitorPorts(Monitor& m) {
  std::vector<PortEntry> out;
  RunOnSpoolerThread([&] {
    DWORD needed = 0, count = 0;
    for (DWORD level : {2u, 1u}) {
      // The first call passes no buffer and only asks for the size. Zero means that this level is
      // not offered or there is nothing to list, so the next level is tried.
      m.EnumPorts(level, nullptr, 0, &needed, &count);
      if (!needed) continue;
      std::vector<BYTE> buf(needed);
      if (!m.EnumPorts(level, buf.data(), needed, &needed, &count)) continue;
      for (DWORD i = 0; i < count; ++i) {
        PortEntry e;
        if (level == 2) {
          // The record's strings are pointers that the monitor filled in, usually into buf, so
          // they are copied into the entry before buf goes away. Null pointers become empty
          // strings, and a port without a name is dropped below.
          auto& r = reinterpret_cast<PORT_INFO_2W*>(buf.data())[i];
          e.name = r.pPortName ? r.pPortName : u"";
          e.description = r.pDescription ? r.pDescription : u"";
          e.type = r.fPortType;
        } else {
          auto& r = reinterpret_cast<PORT_INFO_1W*>(buf.data())[i];
          e.name = r.pName ? r.pName : u"";
        }
        e.monitor = m.name;
        if (!e.name.empty()) out.push_back(e);
      }
      // Leaves only the task. The first level that succeeds settles the result, so ports are not
      // listed twice.
      return;
    }
  });
  return out;
}

// Asks the monitors for their ports anew on every call, so a port added or deleted since is seen
// at once, at the cost of an enumeration per lookup. Names match without regard to case, and if
// two monitors list the same port the one loaded first wins.
std::shared_ptr<Monitor> MonitorOfPort(const std::u16string& port) {
  for (auto& m : Monitors())
    for (auto& p : MonitorPorts(*m))
      if (NamesEqualIgnoreCase(p.name, port)) return m;
  return nullptr;
}

// The built-in monitor, which has no Monitor object. AllPorts and EnumMonitorsW add it by hand and
// AddMonitorW refuses its name; MonitorNamed and MonitorOfPort search loaded modules only.
const char16_t kLocalMonitor[] = u"Local Port";

}  // namespace

void RunOnSpoolerThread(const std::function<void()>& task) { TheSpoolerThread().Run(task); }

bool OnSpoolerThread() { return TheSpoolerThread().Current(); }

std::vector<PortEntry> AllPorts() {
  std::vector<PortEntry> ports = {{u"PDF:", kLocalMonitor, u"Local Port", PORT_TYPE_WRITE},
                                  {u"FILE:", kLocalMonitor, u"Local Port", PORT_TYPE_WRITE}};
  for (auto& m : Monitors())
    for (auto& p : MonitorPorts(*m)) ports.push_back(p);
  return ports;
}

bool IsMonitorPort(const std::u16string& port) { return MonitorOfPort(port) != nullptr; }

// Prints a spooled file through the port's monitor in the order open, start document, write, end
// document, close. Once the port is open, each way out closes it. The caller is blocked until the
// whole file has been handed over.
bool SendToMonitorPort(const std::u16string& port, const JobRecord& job, const std::filesystem::path& data) {
  auto m = MonitorOfPort(port);
  if (!m) {
    SetLastError(ERROR_UNKNOWN_PORT);
    return false;
  }
  // Opened before the identity switch, so the spool file is read with the spooler's own rights
  // even if the job owner could not open it.
  std::ifstream in(data, std::ios::binary);
  if (!in) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  bool ok = false;
  // The last error is kept per thread. The task stores its failure here so that it can be set
  // again on the calling thread afterwards.
  DWORD error = ERROR_SUCCESS;
  RunOnSpoolerThread([&] {
    // Declared first in the task so that it is destroyed last: ClosePort still runs as the owner,
    // and every return restores the spooler's identity.
    OwnerIdentity identity(job.owner);
    HANDLE h = nullptr;
    if (!m->OpenPort(port, &h)) {
      error = ERROR_UNKNOWN_PORT;
      return;
    }
    std::u16string doc = job.document, output = job.output, datatype = job.datatype;
    DOC_INFO_1W info{doc.data(), output.empty() ? nullptr : output.data(), datatype.data()};
    if (!m->StartDocPort(h, job.printer, job.id, info)) {
      error = GetLastError() ? GetLastError() : ERROR_GEN_FAILURE;
      m->ClosePort(h);
      return;
    }
    ok = true;
    std::vector<char> chunk(4096);
    // A 10000-byte file is sent as 4096, 4096 and 1808 bytes; the short read sets the end-of-file
    // state and ends the loop. A file of exactly 8192 bytes takes a third read that yields
    // nothing, for which the inner loop does not run.
    while (ok && in) {
      in.read(chunk.data(), std::streamsize(chunk.size()));
      DWORD n = DWORD(in.gcount()), done = 0;
      // Counts writes that succeed but take no bytes. Within one chunk 100 are tolerated and the
      // 101st fails the job, so a stuck port cannot hold the spooler thread in this loop forever.
      // The count starts again with the next chunk.
      int stalls = 0;
      while (ok && done < n) {
        DWORD written = 0;
        if (!m->WritePort(h, reinterpret_cast<LPBYTE>(chunk.data()) + done, n - done, &written) ||
            (written == 0 && ++stalls > 100)) {
          error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
          ok = false;
        }
        // A monitor may claim more bytes than it was given. The cap keeps done from passing n,
        // since n - done is unsigned and the next length and pointer are built from it.
        done += std::min(written, n - done);
      }
    }
    // The call stands left of && so that a started document is ended even after a failed write. If
    // only this call fails, error is still ERROR_SUCCESS and the fallback below reports
    // ERROR_WRITE_FAULT.
    ok = m->EndDocPort(h) && ok;
    m->ClosePort(h);
  });
  if (!ok) SetLastError(error ? error : ERROR_WRITE_FAULT);
  return ok;
}

struct XcvSession {
  std::shared_ptr<Monitor> monitor;
  HANDLE handle = nullptr;
  // A null handle means the open never succeeded, and then there is nothing to close. The
  // session's shared pointer keeps the Monitor and its table pointer available until this has run.
  ~XcvSession() {
    if (!handle || !monitor->table->pfnXcvClosePort) return;
    RunOnSpoolerThread([&] { monitor->table->pfnXcvClosePort(handle); });
  }
};

// With port set, object is a port name and its monitor is looked up; otherwise it is the monitor's
// own name. The same string goes on to the monitor's open entry.
std::shared_ptr<XcvSession> OpenXcv(const std::u16string& object, bool port) {
  auto m = port ? MonitorOfPort(object) : MonitorNamed(object);
  if (!m || !m->HasXcv()) {
    // A monitor that was found but has no settings exchange gives ERROR_NOT_SUPPORTED. When none
    // was found, the error depends on which kind of name was asked for.
    SetLastError(m ? ERROR_NOT_SUPPORTED : port ? ERROR_UNKNOWN_PORT : ERROR_INVALID_PRINT_MONITOR);
    return nullptr;
  }
  auto s = std::make_shared<XcvSession>();
  s->monitor = m;
  BOOL ok = FALSE;
  RunOnSpoolerThread([&] { ok = m->table->pfnXcvOpenPort(m->handle, object.c_str(), SERVER_ACCESS_ADMINISTER, &s->handle); });
  if (!ok) {
    // Clears whatever a failed open may have left in the handle, so that the session's destructor
    // does not try to close it.
    s->handle = nullptr;
    if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return s;
}

// The monitor's status is returned as a value and not through the last error; RunPortCall and
// XcvDataW each turn it into their own convention. The session must come from OpenXcv, which has
// checked that the data entry exists.
DWORD XcvData(XcvSession& s, LPCWSTR dataName, PBYTE in, DWORD cbIn, PBYTE out, DWORD cbOut, PDWORD needed) {
  DWORD status = ERROR_INVALID_FUNCTION;
  RunOnSpoolerThread(
      [&] { status = s.monitor->table->pfnXcvDataPort(s.handle, dataName, in, cbIn, out, cbOut, needed); });
  return status;
}

namespace {

// A port operation: through the settings exchange when the monitor has one, else its own entry.
BOOL RunPortCall(const std::shared_ptr<Monitor>& m, const char16_t* xcvName, const std::u16string& argument,
                 const std::function<BOOL()>& direct) {
  // When the exchange exists, direct is not called at all, so a window handle captured in it does
  // not reach the monitor. The session is opened on the monitor's name even for a call about a
  // port, and closes when s goes out of scope.
  if (m->HasXcv()) {
    auto s = OpenXcv(m->name, false);
    if (!s) return FALSE;
    DWORD needed = 0;
    std::u16string arg = argument;
    // The size is in bytes and includes the terminating null: "COM1:" has 5 characters, so (5 + 1)
    // * 2 = 12 bytes are passed.
    DWORD status = XcvData(*s, xcvName, reinterpret_cast<PBYTE>(arg.data()), DWORD((arg.size() + 1) * 2), nullptr,
                           0, &needed);
    if (status != ERROR_SUCCESS) {
      SetLastError(status);
      return FALSE;
    }
    return TRUE;
  }
  BOOL ok = FALSE;
  RunOnSpoolerThread([&] { ok = direct(); });
  if (!ok && GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_NOT_SUPPORTED);
  return ok;
}

}  // namespace

}  // namespace win32::spooler

namespace {

using win32::spooler::Monitor;
using win32::spooler::PortEntry;

// Adds the last error that MonitorOfPort leaves unset, so callers can simply return FALSE on null.
std::shared_ptr<Monitor> PortMonitorFor(const std::u16string& port) {
  auto m = win32::spooler::MonitorOfPort(port);
  if (!m) SetLastError(ERROR_UNKNOWN_PORT);
  return m;
}

const char16_t kDosDevicesKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\DOS Devices";

// A device's targets, newest first, kept as one string separated by line breaks.
std::vector<std::u16string> DosTargets(const std::u16string& device) {
  win32::spooler::SpoolKey key(HKEY_LOCAL_MACHINE, kDosDevicesKey, true);
  std::u16string all = key.String(device.c_str());
  std::vector<std::u16string> out;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find(u'\n', start);
    if (end == std::u16string::npos) end = all.size();
    if (end > start) out.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Refusing characters below 0x20 also keeps line breaks out of targets. One with a line break
// inside would come back from DosTargets as two.
bool ValidDosName(const std::u16string& s) {
  if (s.empty() || s.size() > 260) return false;
  for (char16_t c : s)
    if (c < 0x20) return false;
  return true;
}

}  // namespace

BOOL EnumPortsW(LPWSTR, DWORD level, LPBYTE out, DWORD cb, LPDWORD needed, LPDWORD returned) {
  if (!needed || !returned) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto ports = win32::spooler::AllPorts();
  if (level == 1)
    return win32::spooler::PackRecords<PORT_INFO_1W>(out, cb, ports.size(), needed, returned,
                                                     [&](size_t i, PORT_INFO_1W& r, win32::spooler::Packer& pack) {
                                                       r.pName = pack.Put(ports[i].name);
                                                     });
  if (level == 2)
    return win32::spooler::PackRecords<PORT_INFO_2W>(out, cb, ports.size(), needed, returned,
                                                     [&](size_t i, PORT_INFO_2W& r, win32::spooler::Packer& pack) {
                                                       r.pPortName = pack.Put(ports[i].name);
                                                       r.pMonitorName = pack.Put(ports[i].monitor);
                                                       r.pDescription = pack.Put(ports[i].description);
                                                       r.fPortType = ports[i].type;
                                                     });
  SetLastError(ERROR_INVALID_LEVEL);
  return FALSE;
}

BOOL EnumMonitorsW(LPWSTR, DWORD level, LPBYTE out, DWORD cb, LPDWORD needed, LPDWORD returned) {
  if (!needed || !returned) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The built-in monitor leads the list, followed by the loaded modules. A registered monitor
  // whose module failed to load does not appear.
  std::vector<std::pair<std::u16string, std::u16string>> list = {{win32::spooler::kLocalMonitor, u"localspl.dll"}};
  for (auto& m : win32::spooler::Monitors()) list.emplace_back(m->name, m->driver);
  if (level == 1)
    return win32::spooler::PackRecords<MONITOR_INFO_1W>(out, cb, list.size(), needed, returned,
                                                        [&](size_t i, MONITOR_INFO_1W& r, win32::spooler::Packer& pack) {
                                                          r.pName = pack.Put(list[i].first);
                                                        });
  if (level == 2)
    return win32::spooler::PackRecords<MONITOR_INFO_2W>(out, cb, list.size(), needed, returned,
                                                        [&](size_t i, MONITOR_INFO_2W& r, win32::spooler::Packer& pack) {
                                                          r.pName = pack.Put(list[i].first);
                                                          r.pEnvironment = pack.Put(u"Windows x64");
                                                          r.pDLLName = pack.Put(list[i].second);
                                                        });
  SetLastError(ERROR_INVALID_LEVEL);
  return FALSE;
}

BOOL AddMonitorW(LPWSTR, DWORD level, LPBYTE info) {
  if (level != 2 || !info) {
    SetLastError(level != 2 ? ERROR_INVALID_LEVEL : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto* mi = reinterpret_cast<const MONITOR_INFO_2W*>(info);
  std::u16string name = mi->pName ? mi->pName : u"", driver = mi->pDLLName ? mi->pDLLName : u"";
  if (!win32::spooler::ValidName(name) || driver.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // MonitorNamed also brings the list up to date for the current root. Without that, the new entry
  // could be appended to a list that the next Monitors call throws away.
  if (win32::spooler::MonitorNamed(name) || win32::NamesEqualIgnoreCase(name, win32::spooler::kLocalMonitor)) {
    SetLastError(ERROR_PRINT_MONITOR_ALREADY_INSTALLED);
    return FALSE;
  }
  std::shared_ptr<Monitor> m;
  // Loaded before "Driver" is written, so a module that cannot be used is not recorded. A subkey
  // left by the attempt has no "Driver" value if it is new, and Monitors passes over it.
  win32::spooler::RunOnSpoolerThread([&] { m = win32::spooler::LoadMonitor(name, driver); });
  if (!m) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  win32::spooler::SpoolKey key(HKEY_LOCAL_MACHINE, std::u16string(win32::spooler::kMonitorsKey) + u"\\" + name, true);
  if (!key.SetString(u"Driver", driver)) return FALSE;
  // Taken only now, because MonitorNamed above locks the same mutex through Monitors.
  std::lock_guard<std::mutex> lock(win32::spooler::monitorMutex);
  win32::spooler::monitorList.push_back(m);
  return TRUE;
}

BOOL AddPortW(LPWSTR, HWND hwnd, LPWSTR monitorName) {
  auto m = monitorName ? win32::spooler::MonitorNamed(monitorName) : nullptr;
  if (!m) {
    SetLastError(ERROR_INVALID_PRINT_MONITOR);
    return FALSE;
  }
  // The registered spelling of the name is passed on, which may differ in case from what the
  // caller typed.
  std::u16string mon = m->name;
  if (m->isClassic || m->table->pfnAddPort)
    return win32::spooler::RunPortCall(m, u"AddPort", mon, [&] {
      return m->isClassic ? (m->classic.addPort && m->classic.addPort(nullptr, hwnd, mon.data()))
                          : m->table->pfnAddPort(m->handle, nullptr, hwnd, mon.data());
    });
  return win32::spooler::RunPortCall(m, u"AddPort", mon, [] { return FALSE; });
}

BOOL ConfigurePortW(LPWSTR, HWND hwnd, LPWSTR portName) {
  std::u16string port = portName ? portName : u"";
  auto m = PortMonitorFor(port);
  if (!m) return FALSE;
  return win32::spooler::RunPortCall(m, u"ConfigurePort", port, [&] {
    return m->isClassic ? (m->classic.configurePort && m->classic.configurePort(nullptr, hwnd, port.data()))
                        : (m->table->pfnConfigurePort && m->table->pfnConfigurePort(m->handle, nullptr, hwnd, port.data()));
  });
}

BOOL DeletePortW(LPWSTR, HWND hwnd, LPWSTR portName) {
  std::u16string port = portName ? portName : u"";
  auto m = PortMonitorFor(port);
  if (!m) return FALSE;
  return win32::spooler::RunPortCall(m, u"DeletePort", port, [&] {
    return m->isClassic ? (m->classic.deletePort && m->classic.deletePort(nullptr, hwnd, port.data()))
                        : (m->table->pfnDeletePort && m->table->pfnDeletePort(m->handle, nullptr, hwnd, port.data()));
  });
}

// TRUE means only that the request reached the monitor. Whether the monitor carried it out is in
// *status, so callers have to check both.
BOOL XcvDataW(HANDLE handle, LPCWSTR dataName, PBYTE in, DWORD cbIn, PBYTE out, DWORD cbOut, PDWORD needed,
              PDWORD status) {
  auto h = win32::spooler::FindPrinterHandle(handle, win32::spooler::PrinterHandle::Xcv);
  if (!h) return FALSE;
  if (!dataName || !needed || !status) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *status = win32::spooler::XcvData(*h->xcv, dataName, in, cbIn, out, cbOut, needed);
  return TRUE;
}

// Definitions of a device form a stack, newest first. With "B" and "A" stored, adding "C" stores
// "C", "B", "A"; a removal without a target then takes "C" off again. A target is required for
// adding but may be left out for removing.
BOOL DefineDosDeviceW(DWORD flags, LPCWSTR deviceName, LPCWSTR targetPath) {
  std::u16string device = deviceName ? deviceName : u"", target = targetPath ? targetPath : u"";
  if (!ValidDosName(device) || device.find(u'\\') != std::u16string::npos ||
      (!(flags & DDD_REMOVE_DEFINITION) && !ValidDosName(target))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto targets = DosTargets(device);
  if (flags & DDD_REMOVE_DEFINITION) {
    // Without a target the newest definition goes, unless an exact match is demanded; the empty
    // target then matches nothing and the call fails. A given target must equal the stored one in
    // full, including case. With no definitions, begin() equals end() and the check below catches
    // it.
    auto it = target.empty() && !(flags & DDD_EXACT_MATCH_ON_REMOVE) ? targets.begin()
                                                                     : std::find(targets.begin(), targets.end(), target);
    if (it == targets.end()) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return FALSE;
    }
    targets.erase(it);
  } else {
    targets.insert(targets.begin(), target);
  }
  win32::spooler::SpoolKey key(HKEY_LOCAL_MACHINE, kDosDevicesKey, true);
  // Removing the last definition deletes the value itself. An empty value left behind would still
  // be listed by QueryDosDeviceW as a device name.
  if (targets.empty()) return RegDeleteValueW(key.get(), device.c_str()) == ERROR_SUCCESS;
  std::u16string all;
  for (auto& t : targets) all += (all.empty() ? u"" : u"\n") + t;
  return key.SetString(device.c_str(), all) ? TRUE : FALSE;
}

// Returns the targets of one device, or all device names when deviceName is null, as
// null-terminated strings with one more null at the end. Targets "A" and "BC" take 2 + 3 + 1 = 6
// characters, and 6 is returned. With no devices defined the list is a single null and the result
// is 1.
DWORD QueryDosDeviceW(LPCWSTR deviceName, LPWSTR buffer, DWORD max) {
  std::vector<std::u16string> items;
  if (deviceName) {
    items = DosTargets(deviceName);
    if (items.empty()) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return 0;
    }
  } else {
    win32::spooler::SpoolKey key(HKEY_LOCAL_MACHINE, kDosDevicesKey, true);
    for (DWORD i = 0;; ++i) {
      WCHAR name[512];
      // Reset on each pass, since the call replaces it with the name's length. The buffer has room
      // for any name DefineDosDeviceW accepts, as ValidDosName stops at 260 characters.
      DWORD n = 512;
      if (RegEnumValueW(key.get(), i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      items.emplace_back(name, n);
    }
  }
  std::u16string all;
  for (auto& t : items) all += t + u'\0';
  all += u'\0';
  // max counts characters, not bytes, and must cover the closing null as well. Nothing is copied
  // when the list does not fit.
  if (!buffer || max < all.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(all.begin(), all.end(), buffer);
  return DWORD(all.size());
}
