// The tests' port monitor (see test_monitor.h).
#include "test_monitor.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace spooler_test {
namespace {

// The thread's file-system user: the fourth field of "Uid:" in its status.
uid_t ThreadFsUid() {
  // The file-system user belongs to a thread, not to the whole process, so the calling thread's
  // own status is read; /proc/self would show the main thread's.
  std::ifstream in("/proc/thread-self/status");
  std::string key;
  while (in >> key) {
    if (key == "Uid:") {
      uid_t r, e, s, f;
      in >> r >> e >> s >> f;
      return f;
    }
    // Skips the rest of the line so that the next read starts at the following key; key serves
    // only as scratch space here.
    std::getline(in, key);
  }
  // Reached when the status cannot be read or has no such line; the value equals the one a reset
  // log holds.
  return uid_t(-1);
}

// Takes and releases the log's mutex itself. The mutex is not recursive, so a callback must call
// Note before it locks the log, or it would block on itself.
void Note(const std::string& call) {
  auto& log = Log();
  std::lock_guard<std::mutex> lock(log.mutex);
  log.calls.push_back(call);
  log.thread = std::this_thread::get_id();
}

// Fixed non-null values that serve as handles; the callbacks neither read through them nor compare
// them, so no state hangs on them.
HANDLE const kMonitor = reinterpret_cast<HANDLE>(0x7001);
HANDLE const kPort = reinterpret_cast<HANDLE>(0x7002);
HANDLE const kXcv = reinterpret_cast<HANDLE>(0x7003);

BOOL TmEnumPorts(HANDLE, LPWSTR, DWORD level, LPBYTE out, DWORD cb, LPDWORD needed, LPDWORD returned) {
  static const char16_t name[] = u"TEST:", monitor[] = u"Test Monitor", desc[] = u"Test Port";
  size_t fixed = level == 1 ? sizeof(PORT_INFO_1W) : sizeof(PORT_INFO_2W);
  // The sizes of the arrays include the terminating nulls: "TEST:" takes 12 bytes, and level 2
  // adds 26 for the monitor name and 20 for the description.
  size_t total = fixed + sizeof name + (level == 2 ? sizeof monitor + sizeof desc : 0);
  *needed = DWORD(total);
  // The needed size is already stored at this point, so a caller that passes no buffer learns how
  // much to allocate.
  if (!out || cb < total) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // The strings follow the fixed record in the same buffer, so the record's pointers stay valid as
  // long as the caller keeps it.
  auto* s = reinterpret_cast<WCHAR*>(out + fixed);
  // Copies one string with its null, answers where it begins and moves s behind it; bytes are
  // halved because a WCHAR is two bytes.
  auto put = [&](const char16_t* text, size_t bytes) {
    std::memcpy(s, text, bytes);
    WCHAR* at = s;
    s += bytes / 2;
    return at;
  };
  if (level == 1) {
    reinterpret_cast<PORT_INFO_1W*>(out)->pName = put(name, sizeof name);
  } else {
    auto* r = reinterpret_cast<PORT_INFO_2W*>(out);
    r->pPortName = put(name, sizeof name);
    r->pMonitorName = put(monitor, sizeof monitor);
    r->pDescription = put(desc, sizeof desc);
    r->fPortType = PORT_TYPE_WRITE;
    r->Reserved = 0;
  }
  *returned = 1;
  return TRUE;
}

BOOL TmOpenPort(HANDLE, LPWSTR name, PHANDLE h) {
  Note("OpenPort");
  *h = kPort;
  // The call is noted and the handle set before the name is compared, so a refused port also shows
  // up in the log.
  return std::u16string(name) == u"TEST:";
}

BOOL TmStartDocPort(HANDLE, LPWSTR printer, DWORD job, DWORD level, LPBYTE info) {
  Note("StartDocPort");
  auto& log = Log();
  std::lock_guard<std::mutex> lock(log.mutex);
  log.printer = printer;
  log.job = job;
  // Read inside the callback because it must describe the thread on which the spooler runs the
  // monitor.
  log.fsuid = ThreadFsUid();
  if (level == 1 && info) log.document = reinterpret_cast<DOC_INFO_1W*>(info)->pDocName;
  // The file is created under the thread's current identity, so its owner, or its absence, shows
  // what that identity may do in the folder. The temporary stream closes it at the end of the
  // statement.
  if (!log.writeDir.empty()) std::ofstream(log.writeDir + "/job" + std::to_string(job) + ".out") << "fax";
  // The log is filled in before this chosen failure, so a test can still see which job was
  // refused.
  if (log.failStartDoc) SetLastError(ERROR_ACCESS_DENIED);
  return !log.failStartDoc;
}

BOOL TmWritePort(HANDLE, LPBYTE data, DWORD n, LPDWORD written) {
  Note("WritePort");
  // A buffer of 2500 bytes is thus taken as 1000, 1000 and 500, provided the caller comes back
  // with the rest after each short write. The chunks record these steps and data joins them again.
  DWORD take = std::min<DWORD>(n, 1000);  // a slow device takes part of each buffer
  auto& log = Log();
  std::lock_guard<std::mutex> lock(log.mutex);
  log.data.append(reinterpret_cast<const char*>(data), take);
  log.chunks.push_back(take);
  *written = take;
  return TRUE;
}

BOOL TmEndDocPort(HANDLE) {
  Note("EndDocPort");
  // The monitor tells the spooler the job went to the device.
  std::u16string printer;
  DWORD job = 0;
  {
    // The printer and job are copied out so that the lock is free during the spooler calls below;
    // a callback that reached Note while it was held would block.
    std::lock_guard<std::mutex> lock(Log().mutex);
    printer = Log().printer;
    job = Log().job;
  }
  HANDLE h = nullptr;
  if (OpenPrinterW(printer.data(), &h, nullptr)) {
    std::vector<BYTE> buf(4096);
    DWORD needed = 0;
    std::u16string owner;
    // If the job cannot be read, owner stays empty, and the report that the job was sent is made
    // all the same.
    if (GetJobW(h, job, 1, buf.data(), DWORD(buf.size()), &needed))
      owner = reinterpret_cast<JOB_INFO_1W*>(buf.data())->pUserName;
    bool reported = SetJobW(h, job, 0, nullptr, JOB_CONTROL_SENT_TO_PRINTER);
    ClosePrinter(h);
    // Locked again only to store the results, once the printer handle is closed.
    std::lock_guard<std::mutex> lock(Log().mutex);
    Log().owner = owner;
    Log().reported = reported;
  }
  return TRUE;
}

BOOL TmClosePort(HANDLE) {
  Note("ClosePort");
  return TRUE;
}

BOOL TmXcvOpenPort(HANDLE, LPCWSTR object, ACCESS_MASK, PHANDLE h) {
  Note("XcvOpenPort");
  std::lock_guard<std::mutex> lock(Log().mutex);
  Log().xcvObject = object;
  *h = kXcv;
  return TRUE;
}

DWORD TmXcvDataPort(HANDLE, LPCWSTR name, PBYTE in, DWORD cbIn, PBYTE, DWORD, PDWORD needed) {
  Note("XcvDataPort");
  std::lock_guard<std::mutex> lock(Log().mutex);
  Log().xcvData = name;
  // Input shorter than one UTF-16 unit is logged as empty, so the pointer is not read when the
  // caller passes no data.
  Log().xcvInput = cbIn >= 2 ? std::u16string(reinterpret_cast<const char16_t*>(in)) : u"";
  *needed = 0;
  // The answer is an error code and not a BOOL, so ERROR_SUCCESS, which is zero, means success.
  // The name "Unknown" lets a test see a failing command.
  return std::u16string(name) == u"Unknown" ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

BOOL TmXcvClosePort(HANDLE) {
  Note("XcvClosePort");
  return TRUE;
}

LPMONITOR2 TmInitialize(PMONITORINIT init, PHANDLE monitor) {
  // A question mark in the log tells a test that the structure had the wrong size or no registry
  // root; initialization goes on regardless.
  Note(init && init->cbSize == sizeof(MONITORINIT) && init->hckRegistryRoot ? "Initialize" : "Initialize?");
  // The caller keeps using the table after this function returns, so it has static storage and is
  // built once, on the first call.
  static MONITOR2 table = [] {
    // Callbacks that are not assigned below stay null.
    MONITOR2 t{};
    t.cbSize = sizeof t;
    t.pfnEnumPorts = TmEnumPorts;
    t.pfnOpenPort = TmOpenPort;
    t.pfnStartDocPort = TmStartDocPort;
    t.pfnWritePort = TmWritePort;
    t.pfnEndDocPort = TmEndDocPort;
    t.pfnClosePort = TmClosePort;
    t.pfnXcvOpenPort = TmXcvOpenPort;
    t.pfnXcvDataPort = TmXcvDataPort;
    t.pfnXcvClosePort = TmXcvClosePort;
    return t;
  }();
  *monitor = kMonitor;
  return &table;
}

// The older export set: the same monitor without a monitor handle, its one port "OLD:".
BOOL ClInitializeMonitor(LPWSTR registryRoot) {
  Note(registryRoot && *registryRoot ? "InitializeMonitor" : "InitializeMonitor?");
  return TRUE;
}

BOOL ClEnumPorts(LPWSTR, DWORD level, LPBYTE out, DWORD cb, LPDWORD needed, LPDWORD returned) {
  static const char16_t name[] = u"OLD:";
  // This export set describes its port at level 1 only and refuses other levels before it reports
  // any size.
  if (level != 1) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  *needed = DWORD(sizeof(PORT_INFO_1W) + sizeof name);
  if (!out || cb < *needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(out + sizeof(PORT_INFO_1W), name, sizeof name);
  reinterpret_cast<PORT_INFO_1W*>(out)->pName = reinterpret_cast<LPWSTR>(out + sizeof(PORT_INFO_1W));
  *returned = 1;
  return TRUE;
}

BOOL ClOpenPort(LPWSTR name, PHANDLE h) {
  // Hands out the same port handle as the newer monitor, which lets both share the callbacks for
  // documents, writing and closing.
  Note("OpenPort");
  *h = kPort;
  return std::u16string(name) == u"OLD:";
}

BOOL ClConfigurePort(LPWSTR, HWND, LPWSTR port) {
  Note("ConfigurePort");
  std::lock_guard<std::mutex> lock(Log().mutex);
  // The port name goes into the field that otherwise holds the XcvData input, so a test reads it
  // from there.
  Log().xcvInput = port;
  return TRUE;
}

}  // namespace

MonitorLog& Log() {
  // Created on first use and shared by the callbacks and the tests; the fixture clears it before
  // each test.
  static MonitorLog log;
  return log;
}

void RegisterTestMonitorModule() {
  HMODULE m = win32::RegisterResourceModule("testmon.dll");
  // One export is enough here, since the table it returns carries the other callbacks.
  win32::RegisterModuleExport(m, "InitializePrintMonitor2", reinterpret_cast<FARPROC>(&TmInitialize));
  HMODULE old = win32::RegisterResourceModule("classicmon.dll");
  // The older interface finds each function by its export name. Those that work on an open port
  // take the same arguments in both, so the Tm versions are registered again.
  const std::pair<const char*, FARPROC> exports[] = {
      {"InitializeMonitor", reinterpret_cast<FARPROC>(&ClInitializeMonitor)},
      {"EnumPortsW", reinterpret_cast<FARPROC>(&ClEnumPorts)},
      {"OpenPort", reinterpret_cast<FARPROC>(&ClOpenPort)},
      {"StartDocPort", reinterpret_cast<FARPROC>(&TmStartDocPort)},
      {"WritePort", reinterpret_cast<FARPROC>(&TmWritePort)},
      {"EndDocPort", reinterpret_cast<FARPROC>(&TmEndDocPort)},
      {"ClosePort", reinterpret_cast<FARPROC>(&TmClosePort)},
      {"ConfigurePortW", reinterpret_cast<FARPROC>(&ClConfigurePort)}};
  for (auto& [name, fn] : exports) win32::RegisterModuleExport(old, name, fn);
}

}  // namespace spooler_test
