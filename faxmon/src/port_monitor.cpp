// The monitor's entry points: the port record, the ports it reports, and the course of a job from
// StartDocPort to EndDocPort (see port_monitor.h).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "monitor_internal.h"
#include "win32/debug_output.h"
#include "win32/environment.h"
#include "win32/eventlog.h"
#include "win32/file_system.h"
#include "win32/input.h"
#include "win32/inifile.h"
#include "win32/module.h"
#include "win32/named_pipe.h"
#include "win32/named_objects.h"
#include "win32/path_map.h"
#include "win32/registry.h"
#include "win32/scoped_generic.h"
#include "win32/scoped_hkey.h"
#include "win32/security.h"
#include "win32/synch.h"
#include "win32/thread.h"
#include "win32/systime.h"
#include "win32/utf.h"
#include "win32/window.h"
#include "win32/winspool.h"

namespace faxmon {
namespace {

// SetEvent needs no more than this right on the handle, so SignalFaxEvent asks for nothing else.
constexpr DWORD kEventModifyState = 0x0002;
// The one-shot overrides live in the profile's [Fax Monitor] section.
constexpr char16_t kProfileFile[] = u"C:\\Windows\\win.ini";
constexpr char16_t kOverrideSection[] = u"Fax Monitor";

// InfoOf takes row 0 for the client and row 1 for the server, so the order of the rows matters.
// Each PortRecord keeps a reference to its row, which holds because the table lives as long as the
// process.
const BuildInfo kBuildInfo[2] = {
    {Build::Client, u"ZBFAX:", u"Zelbrin Fax Monitor", u"Zelbrin Fax Port", u"Software\\Zelbrin\\FaxMon",
     u"Software\\Zelbrin\\QEL\\QEL Globals\\Converter", 9},
    {Build::Server, u"QEL:", u"QEL Server Fax Monitor", u"QEL Server Fax Port",
     u"Software\\Wow6432Node\\Zelbrin\\FaxMon", u"Software\\Wow6432Node\\Zelbrin\\QEL\\QEL Globals\\Converter", 10},
};

// The global lock and the port record of each build.
struct MonitorState {
  // StartDocPort and EndDocPort take this only for short steps on printerName and the NONSPOOLED
  // names, never around file writes or the hand-off.
  std::mutex lock;
  // Null before InitializeMonitor and after DeletePort. Its address is the port handle that
  // OpenPort gives out.
  std::unique_ptr<PortRecord> record;
};
MonitorState& StateOf(Build b) {
  static MonitorState states[2];
  return states[b == Build::Client ? 0 : 1];
}

// The trace file of each build, opened at the first trace.
struct TraceState {
  // Taken after MonitorState::lock where both are held, since entry points trace while holding
  // that one. Keep this order, or two threads can block each other.
  std::mutex lock;
  // Means "tried", not "succeeded": it is set even when no file could be opened.
  bool opened = false;
  // Null when no trace file is in use; the lines then go to the debugger output alone.
  std::FILE* file = nullptr;
};
TraceState& TraceOf(Build b) {
  static TraceState states[2];
  return states[b == Build::Client ? 0 : 1];
}

// Runs with t.lock held by TraceLine. It must not trace anything itself, because the mutex is not
// recursive and the thread would block on its own lock.
void PmOpenTraceFile(Build b, TraceState& t) {
  // Set before the first step that can fail, so that a failure is not retried with a registry
  // access for every trace line.
  t.opened = true;
  win32::ScopedHKey key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, InfoOf(b).traceKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.receive(),
                      nullptr) != ERROR_SUCCESS)
    return;
  WCHAR buf[MAX_PATH] = {};
  // One character less than the buffer: the last one stays zero and ends the string even if the
  // value was stored without a terminator.
  DWORD type = 0, size = sizeof buf - sizeof(WCHAR);
  if (RegQueryValueExW(key.get(), u"FaxMonitorLogfile", nullptr, &type, reinterpret_cast<LPBYTE>(buf), &size) !=
      ERROR_SUCCESS) {
    RegSetValueExW(key.get(), u"FaxMonitorLogfile", 0, REG_SZ, reinterpret_cast<const BYTE*>(u""), 2);
  }
  std::u16string name(buf);
  std::string native;
  if (name.empty() || !win32::MapPath(name, native)) return;
  std::error_code ec;
  // The copy must come before the open, since "w+" empties the file. Errors go to ec, so a first
  // run with nothing to copy does not throw.
  std::filesystem::copy_file(native, native + ".1", std::filesystem::copy_options::overwrite_existing, ec);
  t.file = std::fopen(native.c_str(), "w+");
}

// The name of a job's file from its document name: what follows the last blank or backslash, up
// to the first "."; empty unless it has 1 to 15 plain characters.
std::u16string PmBaseName(const std::u16string& doc) {
  // "Memo - Report.v2.doc" gives "Report": the last blank is at 6, the rest is "Report.v2.doc",
  // and the cut falls at its first dot. "Report.doc" has neither blank nor backslash and gives an
  // empty name, so PmCreateJobFile numbers the file instead.
  size_t blank = doc.rfind(u' '), slash = doc.rfind(u'\\');
  if (blank == std::u16string::npos && slash == std::u16string::npos) return {};
  // npos is the largest size_t, so std::max alone would choose the separator that is absent, and
  // adding 1 would wrap to 0. Hence the two cases with only one separator are handled first.
  size_t start = 1 + (blank == std::u16string::npos   ? slash
                      : slash == std::u16string::npos ? blank
                                                      : std::max(blank, slash));
  std::u16string base = doc.substr(start);
  base = base.substr(0, base.find(u'.'));
  if (base.empty() || base.size() > 15) return {};
  // One unwanted character rejects the whole name; nothing is replaced or left out.
  for (char16_t c : base)
    if (c < 32 || c > 127 || std::u16string_view(u"@%^&*(){}+=|?/<>,:").find(c) != std::u16string_view::npos)
      return {};
  return base;
}

// The width is a minimum, filled with zeros: (42, 5) gives "00042" and (42, 1) gives "42".
std::u16string PmNumber(unsigned n, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*u", width, n);
  return win32::Utf8ToUtf16(buf);
}

// Creates the job's file as a new file; a name already taken is tried with the next name.
HANDLE PmCreateNew(const std::u16string& path) {
  // CREATE_NEW checks and creates in one step, so two jobs cannot both get the same name. Others
  // may read the file while it is being written, but not write to it.
  return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_FLAG_SEQUENTIAL_SCAN,
                     nullptr);
}
// Reads the last error, so it must directly follow the failed PmCreateNew. Any other error, such
// as a missing directory, ends the search, because another name would not help.
bool PmTaken() {
  DWORD e = GetLastError();
  return e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS;
}

// Needs rec.directory and rec.extension to be set. It leaves the last name tried in baseName and
// outputPath even when it fails, and StartDocPort traces that path.
HANDLE PmCreateJobFile(PortRecord& rec) {
  const std::u16string& dir = rec.directory;
  if (!rec.baseName.empty()) {
    std::u16string base = rec.baseName;
    rec.outputPath = dir + u"\\" + base + u"." + rec.extension;
    HANDLE h = PmCreateNew(rec.outputPath);
    // The name with its digits stays within 16 characters. "Quarterly-PlanX" has 15: counter 7
    // gives "Quarterly-PlanX7", and counter 12 cuts it to 14 for "Quarterly-Plan12". Each round
    // starts from the untouched base, so digits do not pile up.
    for (unsigned counter = 1; h == INVALID_HANDLE_VALUE && PmTaken() && counter < 100000; ++counter) {
      std::u16string digits = PmNumber(counter, 1);
      std::u16string cut = base.substr(0, std::min(base.size(), 16 - digits.size()));
      rec.baseName = cut + digits;
      rec.outputPath = dir + u"\\" + rec.baseName + u"." + rec.extension;
      h = PmCreateNew(rec.outputPath);
    }
    return h;
  }
  // The tick count only chooses where the search begins. The number runs from 0 to 99998 and
  // wraps, so 99999 tries visit each number once. With the extension "FAX" and number 4217 the
  // file is "FAX04217.FAX".
  unsigned n = GetTickCount() % 99999;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int tries = 0; tries < 99999; ++tries, n = (n + 1) % 99999) {
    rec.baseName = rec.extension + PmNumber(n, 5);
    rec.outputPath = dir + u"\\" + rec.baseName + u"." + rec.extension;
    h = PmCreateNew(rec.outputPath);
    if (h != INVALID_HANDLE_VALUE || !PmTaken()) break;
  }
  return h;
}

// Reads one override value of the profile and deletes it.
std::u16string PmTakeOverride(const char16_t* name, DWORD size) {
  // The extra character is for the terminator. The call returns the length without it, and the
  // resize trims the buffer to that.
  std::u16string buf(size + 1, u'\0');
  DWORD n = GetPrivateProfileStringW(kOverrideSection, name, u"", buf.data(), size + 1, kProfileFile);
  buf.resize(n);
  // A null value deletes the entry, so an override serves one job. It is used up here even if
  // StartDocPort then rejects what it read.
  if (!buf.empty()) WritePrivateProfileStringW(kOverrideSection, name, nullptr, kProfileFile);
  return buf;
}

std::u16string PmDefaultDir(Build b) {
  std::u16string dir;
  // The result can be ignored: ReadSetting leaves dir untouched when it fails, and the empty
  // string leads to the temporary directory.
  ReadSetting(b, u"DefaultDir", dir);
  if (dir.empty()) {
    WCHAR temp[MAX_PATH] = {};
    if (GetTempPathW(MAX_PATH, temp)) dir = temp;
  }
  // Callers put their own backslash between directory and name, so "C:\Temp\" must become
  // "C:\Temp".
  if (!dir.empty() && (dir.back() == u'\\' || dir.back() == u'/')) dir.pop_back();
  return dir;
}

// The targets of a DOS device, newest first.
std::vector<std::u16string> PmDosTargets(const std::u16string& device) {
  // QueryDosDeviceW fills the buffer with strings that each end in a null, and an empty string
  // closes the list. On failure it returns 0, so the result is empty, which callers read as "no
  // such device".
  std::vector<WCHAR> buf(4096);
  DWORD n = QueryDosDeviceW(device.c_str(), buf.data(), DWORD(buf.size()));
  std::vector<std::u16string> out;
  for (DWORD i = 0; i < n && buf[i];) {
    std::u16string t(buf.data() + i);
    i += DWORD(t.size() + 1);
    out.push_back(t);
  }
  return out;
}

// A job of the pipe port on the default printer (the "device" entry of the profile's
// [windows] section, up to its first comma), its spool file opened for writing. The printer is
// opened and the job added while acting for the pipe's client, so that the job is the client's:
// its monitor calls then write the job's files as that account. A client whose identity this
// process cannot take gets no job. The spool file is the spooler's own and is written as such.
bool PmStartPipeJob(Build b, HANDLE pipe, HANDLE& printer, DWORD& job, std::ofstream& spool) {
  // Windows allows this only after something has been read from the pipe, which is why
  // PmServePipePort calls this function after its first successful read and not on connection.
  if (!ImpersonateNamedPipeClient(pipe)) {
    TraceLine(b, "MonitorThread: cannot act for the pipe client");
    return false;
  }
  // Covers each early return. The serving thread goes on to other clients and must not keep the
  // identity of this one.
  struct Revert {
    ~Revert() { RevertToSelf(); }
  } revert;
  WCHAR device[512] = {};
  GetPrivateProfileStringW(u"windows", u"device", u"", device, 512, kProfileFile);
  std::u16string name = device;
  // "Office,winspool,Ne01:" gives "Office". Without a comma, find returns npos and the whole entry
  // is taken.
  name = name.substr(0, name.find(u','));
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
  if (name.empty() || !OpenPrinterW(name.data(), &printer, &defaults)) {
    TraceLine(b, "MonitorThread: no default printer");
    printer = nullptr;
    return false;
  }
  DWORD needed = 0;
  // This call is expected to fail; it only reports the size needed for the job record and its
  // path.
  AddJobW(printer, 1, nullptr, 0, &needed);
  std::vector<BYTE> buf(std::max<DWORD>(needed, sizeof(ADDJOB_INFO_1W)));
  // On failure the printer is closed and set to null again, because PmServePipePort takes a
  // non-null printer as the sign that there is a job to schedule.
  if (!AddJobW(printer, 1, buf.data(), DWORD(buf.size()), &needed)) {
    ClosePrinter(printer);
    printer = nullptr;
    return false;
  }
  auto* info = reinterpret_cast<ADDJOB_INFO_1W*>(buf.data());
  job = info->JobId;
  // Back to the process's own account before the spool file is opened. The guard's later call then
  // has nothing left to undo.
  RevertToSelf();
  // Path points into buf, so it has to be used before buf goes out of scope.
  spool.open(win32::Utf16ToUtf8(info->Path), std::ios::binary | std::ios::trunc);
  return true;
}

}  // namespace

// The pipe port: the port's DOS device redirected to a pipe whose clients' bytes become jobs.
struct PipePort {
  // The device name has no colon. The target is kept because removing the redirection later needs
  // exactly the same string.
  std::u16string device, target;
  win32::ScopedHandle owner;         // closed by ClosePort, or when the last user lets go
  HANDLE pipe = INVALID_HANDLE_VALUE;  // its value, as the serving thread uses it
  // Atomic because ClosePort sets it from another thread while the serving thread tests it.
  std::atomic<bool> stop{false};
};

namespace {

// Serves one client at a time, and a connection becomes at most one job. The job is started at the
// first bytes, so a client that connects and leaves without writing creates none.
void PmServePipePort(Build b, const std::shared_ptr<PipePort>& pp) {
  while (!pp->stop) {
    // ERROR_PIPE_CONNECTED means that a client arrived before this call, which counts as a
    // connection. Any other failure, such as a closed pipe, ends the thread.
    if (!ConnectNamedPipe(pp->pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) break;
    HANDLE printer = nullptr;
    DWORD job = 0;
    std::ofstream spool;
    BYTE piece[100];
    for (;;) {
      DWORD n = 0;
      BOOL ok = ReadFile(pp->pipe, piece, sizeof piece, &n, nullptr);
      // A message longer than the buffer comes in parts: 250 bytes arrive as 100 and 100 with
      // ERROR_MORE_DATA, then 50 with success. Treating that error as the end would cut the job
      // short.
      if ((!ok && GetLastError() != ERROR_MORE_DATA) || n == 0) break;
      if (!printer && !PmStartPipeJob(b, pp->pipe, printer, job, spool)) break;
      spool.write(reinterpret_cast<const char*>(piece), n);
    }
    if (printer) {
      // Closing writes out what the stream still buffers. It must happen before ScheduleJob, after
      // which the spooler may read the file.
      spool.close();
      ScheduleJob(printer, job);
      ClosePrinter(printer);
    }
    // Frees the pipe instance for the next client; without it the next ConnectNamedPipe would
    // fail.
    DisconnectNamedPipe(pp->pipe);
  }
  // Exact matching removes this one redirection and leaves the device's other targets in place.
  // The target is a raw NT path here, as it was when defined.
  DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE | DDD_RAW_TARGET_PATH, pp->device.c_str(),
                   pp->target.c_str());
  TraceLine(b, "Calling MonitorThread End return");
}

// Starts the pipe port once, when the port's name (without its colon) is a DOS device. Only this
// process may serve the pipe's name; other local accounts may connect as clients.
void PmStartPipePort(Build b, PortRecord& rec) {
  // Set before anything can fail, so a port record gets one attempt: OpenPort tests this flag and
  // does not call again.
  rec.flags |= 0x4;
  std::u16string device = rec.portName;
  if (!device.empty() && device.back() == u':') device.pop_back();
  if (PmDosTargets(device).empty()) {
    TraceLine(b, "Calling MonitorThread End return");
    return;
  }
  auto pp = std::make_shared<PipePort>();
  pp->device = device;
  // The NT form of the pipe name created below; "\\.\pipe\Spooler\QEL" and
  // "\Device\NamedPipe\Spooler\QEL" name the same pipe.
  pp->target = u"\\Device\\NamedPipe\\Spooler\\" + device;
  pp->owner.reset(CreateNamedPipeW((u"\\\\.\\pipe\\Spooler\\" + device).c_str(), PIPE_ACCESS_DUPLEX,
                                   PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 10, 4096, 65536, 0,
                                   nullptr));
  pp->pipe = pp->owner.get();
  if (!pp->owner) {
    TraceLine(b, "MonitorThread: the pipe cannot be made");
    return;
  }
  // The new target goes in front of the existing ones, so opening the device now reaches the pipe.
  // The pipe is created first, so the name does not lead to nothing in between.
  DefineDosDeviceW(DDD_RAW_TARGET_PATH, device.c_str(), pp->target.c_str());
  // 0x2000 is set only on full success, together with pipePort. ClosePort relies on this when it
  // uses pipePort without testing it.
  rec.flags |= 0x8 | 0x2000;
  rec.pipePort = pp;
  // The thread is never joined. Its own shared_ptr keeps the PipePort alive even after DeletePort
  // has destroyed the record.
  std::thread([b, pp] { PmServePipePort(b, pp); }).detach();
}

// While a job runs on an active pipe port, "NONSPOOLED_<device>" names the device's own target.
void PmDefineNonspooled(PortRecord& rec) {
  // The caller holds the monitor lock, which guards flags, pipePort and the two names.
  if (!(rec.flags & 0x2000) || !rec.pipePort) return;
  auto targets = PmDosTargets(rec.pipePort->device);
  // The newest target is normally this monitor's own pipe. Were it kept, the NONSPOOLED name would
  // lead back into the pipe port instead of to the device.
  if (!targets.empty() && targets[0] == rec.pipePort->target) targets.erase(targets.begin());
  if (targets.empty()) return;
  rec.nonspooledDevice = u"NONSPOOLED_" + rec.pipePort->device;
  rec.nonspooledTarget = targets[0];
  DefineDosDeviceW(0, rec.nonspooledDevice.c_str(), rec.nonspooledTarget.c_str());
}

void PmRemoveNonspooled(PortRecord& rec) {
  // An empty name means that nothing is defined, so this may be called for jobs without a pipe
  // port and more than once.
  if (rec.nonspooledDevice.empty()) return;
  DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, rec.nonspooledDevice.c_str(),
                   rec.nonspooledTarget.c_str());
  rec.nonspooledDevice.clear();
  rec.nonspooledTarget.clear();
}

// The event source's message file is the module itself, unless an installation named one.
void PmRegisterEventTexts(Build b) {
  win32::ScopedHKey key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\FaxMonitor", 0,
                      nullptr, 0, KEY_ALL_ACCESS, nullptr, key.receive(), nullptr) != ERROR_SUCCESS)
    return;
  if (RegQueryValueExW(key.get(), u"EventMessageFile", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) return;
  const std::u16string file = b == Build::Client ? kClientModule : kServerModule;
  // The sum of the event types error (1), warning (2) and information (4).
  const DWORD types = 7;
  // The length counts bytes and includes the terminator, as REG_SZ data requires.
  RegSetValueExW(key.get(), u"EventMessageFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(file.c_str()),
                 DWORD((file.size() + 1) * sizeof(char16_t)));
  RegSetValueExW(key.get(), u"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types), sizeof types);
}

template <Build B>
struct Exports {
  static BOOL InitializeMonitor(LPWSTR) {
    auto& s = StateOf(B);
    std::lock_guard<std::mutex> lock(s.lock);
    {
      // A monitor that is loaded again reads its trace settings again at its first trace.
      TraceState& t = TraceOf(B);
      std::lock_guard<std::mutex> traceLock(t.lock);
      if (t.file) std::fclose(t.file);
      t.file = nullptr;
      t.opened = false;
    }
    // The first trace after the reset above, so it is the one that reads the trace setting and
    // opens the file.
    TraceLine(B, "Calling InitializeMonitor");
    PmRegisterEventTexts(B);
    // Replaces any earlier record. The new one is built before the old one is freed, so their
    // addresses differ and RecordOf rejects handles from before.
    s.record = std::make_unique<PortRecord>(B);
    return TRUE;
  }

  // Follows the spooler's two-call pattern: a call without a buffer, or with one too small, fails
  // but leaves the required size in *needed for the next call.
  static BOOL EnumPortsW(LPWSTR, DWORD level, LPBYTE ports, DWORD cb, LPDWORD needed, LPDWORD returned) {
    auto& s = StateOf(B);
    std::lock_guard<std::mutex> lock(s.lock);
    TraceLine(B, "Calling EnumPorts");
    const BuildInfo& info = InfoOf(B);
    // returned may be null only while no buffer is passed.
    if (level > 2 || !needed || (ports && !returned)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    auto bytes = [](const char16_t* s) { return DWORD((std::char_traits<char16_t>::length(s) + 1) * 2); };
    const char16_t* strings[3] = {info.port, info.monitor, info.description};
    const int count = level == 2 ? 3 : level == 1 ? 1 : 0;
    // Level 1 of the client on a 64-bit system: 8 bytes for the structure and 14 for "ZBFAX:" with
    // its terminator, 22 in all.
    DWORD size = level == 2 ? sizeof(PORT_INFO_2W) : level == 1 ? sizeof(PORT_INFO_1W) : 0;
    for (int i = 0; i < count; ++i) size += bytes(strings[i]);
    *needed = size;
    if (level == 0) {
      if (returned) *returned = 1;
      return TRUE;
    }
    if (!ports || cb < size) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    // The strings are packed at the end of the caller's buffer.
    LPBYTE end = ports + cb;
    LPWSTR placed[3] = {};
    for (int i = 0; i < count; ++i) {
      // cb has been checked against the full size, so the strings, placed downwards from the end,
      // cannot reach the structure at the start.
      end -= bytes(strings[i]);
      std::memcpy(end, strings[i], bytes(strings[i]));
      placed[i] = reinterpret_cast<LPWSTR>(end);
    }
    if (level == 1) {
      reinterpret_cast<PORT_INFO_1W*>(ports)->pName = placed[0];
    } else {
      auto* p = reinterpret_cast<PORT_INFO_2W*>(ports);
      *p = PORT_INFO_2W{placed[0], placed[1], placed[2], PORT_TYPE_WRITE, 0};
    }
    *returned = 1;
    return TRUE;
  }

  static BOOL AddPortW(LPWSTR, HWND window, LPWSTR monitorName) {
    TraceLine(B, "Calling AddPort\n");
    // The name is compared with the build's description, not with its monitor name.
    if (!monitorName || !win32::NamesEqualIgnoreCase(monitorName, InfoOf(B).description)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // Nothing is added: the one port exists while the monitor is loaded. Only a failed lookup
    // of the spooler's ports fails the call. The lookup runs attached to the input of the
    // calling window's thread, so that what it shows shares that window's focus and activation.
    const DWORD me = GetCurrentThreadId();
    const DWORD caller = window ? GetWindowThreadProcessId(window, nullptr) : 0;
    // The result is kept so that only an attachment that was really made is undone. Without a
    // window, caller is 0 and nothing is attached.
    const bool attached = caller && caller != me && AttachThreadInput(me, caller, TRUE);
    bool exists = false;
    const bool looked = Spooler().PortExists(InfoOf(B).port, exists);
    if (attached) AttachThreadInput(me, caller, FALSE);
    return looked ? TRUE : FALSE;
  }

  static BOOL ConfigurePortW(LPWSTR server, HWND window, LPWSTR port) {
    return ConfigureFaxPort(B, server, window, port);
  }

  static BOOL DeletePortW(LPWSTR, HWND, LPWSTR) {
    auto& s = StateOf(B);
    std::lock_guard<std::mutex> lock(s.lock);
    TraceLine(B, "Calling DeletePort");
    if (!s.record) return FALSE;
    // Handles given out earlier become invalid, and OpenPort fails until InitializeMonitor makes a
    // new record.
    s.record.reset();
    return TRUE;
  }

  static BOOL OpenPort(LPWSTR name, PHANDLE handle) {
    auto& s = StateOf(B);
    std::lock_guard<std::mutex> lock(s.lock);
    TraceLine(B, "Calling OpenPort");
    if (!s.record) {
      ReportFaxEvent(kEvtOpenPortFailed);
      return FALSE;
    }
    if (!name || !handle || !win32::NamesEqualIgnoreCase(name, s.record->portName)) return FALSE;
    *handle = s.record.get();
    // The pipe port starts with the first successful open, under the monitor lock, so two openers
    // cannot start it twice.
    if (!(s.record->flags & 0x4)) PmStartPipePort(B, *s.record);
    return TRUE;
  }

  static PortRecord* RecordOf(HANDLE h) {
    auto* rec = static_cast<PortRecord*>(h);
    // The handle is compared with the live record before its signature is read, so a stale or
    // foreign pointer is not dereferenced.
    if (!rec || rec != StateOf(B).record.get() || rec->signature != 0x4F56) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    return rec;
  }

  static BOOL StartDocPort(HANDLE port, LPWSTR printerName, DWORD jobId, DWORD level, LPBYTE docInfo) {
    PortRecord* rec = RecordOf(port);
    if (!rec || !printerName) return FALSE;
    TraceLine(B, "Calling StartDocPort");
    std::u16string printer = printerName;
    auto has = [&](const char16_t* s) { return printer.find(s) != std::u16string::npos; };
    // The order of the tests decides: a client printer named "Office Tiff G4" gets Tiff and "TIF",
    // not "FG4". The blank in " EC" keeps a name such as "SPEC" from matching.
    if (has(u"Tiff")) {
      rec->format = OutputFormat::Tiff;
      rec->extension = B == Build::Client ? u"TIF" : u"FAX";
    } else if (has(u" EC")) {
      rec->format = OutputFormat::RawPs;
      rec->extension = u"PS";
    } else if (has(u"Text Only")) {
      rec->format = OutputFormat::RawText;
      rec->extension = u"TXT";
    } else {
      rec->format = OutputFormat::Fax;
      // "FG4" changes only the file's extension; the format stays Fax.
      rec->extension = B == Build::Client && has(u"G4") ? u"FG4" : u"FAX";
    }
    // Tested before the printer is opened, so a refusal has nothing to release.
    if (B == Build::Server && rec->format == OutputFormat::RawPs && !MailPipeReachable(*rec)) return FALSE;
    rec->textSeen = rec->writeFailed = false;
    rec->jobId = jobId;
    TraceLine(B, "StartDocPort " + win32::Utf16ToUtf8(printer) + ", " + std::to_string(jobId) + ", " +
                     std::to_string(level) + ", " + win32::Utf16ToUtf8(rec->extension));
    {
      std::lock_guard<std::mutex> lock(StateOf(B).lock);
      // Kept until EndDocPort, because the page-one event sent during WritePort is named after
      // this printer.
      rec->printerName = printer;
    }
    if (B == Build::Server && rec->format != OutputFormat::RawPs)
      SignalFaxEvent(B, "EVENT: Start printing on: ", printer);
    // From here on the job holds an open printer, and a later failure must give it back through
    // JobSent.
    if (!Spooler().OpenJobPrinter(printer, rec->printer)) {
      rec->printer = nullptr;
      rec->printerName.clear();
      TraceLine(B, "INVALID HANDLE");
      ReportFaxEvent(kEvtOutputFileFailed);
      return FALSE;
    }
    {
      std::lock_guard<std::mutex> lock(StateOf(B).lock);
      PmDefineNonspooled(*rec);
    }
    // The name: one-shot overrides of the client build, else the document's name.
    std::u16string overrideFile;
    rec->directory = PmDefaultDir(B);
    if (B == Build::Client) {
      overrideFile = PmTakeOverride(u"OverrideFilename", 529);
      // The code below splits the path at its last backslash, so a bare file name cannot be used
      // and is dropped.
      if (overrideFile.find(u'\\') == std::u16string::npos) overrideFile.clear();
      if (overrideFile.empty()) {
        std::u16string dir = PmTakeOverride(u"OverrideDirectory", 264);
        if (!dir.empty()) rec->directory = dir;
        if (!rec->directory.empty() && rec->directory.back() == u'\\') rec->directory.pop_back();
      }
    }
    // The document name is read only at level 1. Otherwise the base name is empty and the file
    // gets a number.
    const auto* doc = level == 1 && docInfo ? reinterpret_cast<DOC_INFO_1W*>(docInfo) : nullptr;
    HANDLE h;
    if (!overrideFile.empty()) {
      size_t slash = overrideFile.rfind(u'\\');
      rec->directory = overrideFile.substr(0, slash);
      // For "C:\out\a.tif" the directory is "C:\out" and the base name "a.tif". Unlike the names
      // from PmCreateJobFile, this one includes the extension.
      rec->baseName = overrideFile.substr(slash + 1);
      rec->outputPath = overrideFile;
      // CREATE_ALWAYS: an override names one exact file, so an existing one is replaced and no
      // other name is tried.
      h = CreateFileW(overrideFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                      FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    } else {
      rec->baseName = PmBaseName(doc && doc->pDocName ? doc->pDocName : u"");
      h = PmCreateJobFile(*rec);
    }
    TraceLine(B, "StartDocPort: filename: ", rec->outputPath);
    if (h == INVALID_HANDLE_VALUE) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "> <0x%08x>", unsigned(GetLastError()));
      TraceLine(B, "Failed to create file <" + win32::Utf16ToUtf8(rec->outputPath) + buf);
      // Job number 0 makes JobSent close the printer without marking the job as sent.
      Spooler().JobSent(rec->printer, 0);
      rec->printer = nullptr;
      {
        std::lock_guard<std::mutex> lock(StateOf(B).lock);
        PmRemoveNonspooled(*rec);
        rec->printerName.clear();
      }
      ReportFaxEvent(kEvtOutputFileFailed);
      return FALSE;
    }
    TraceLine(B, "Valid file handle");
    // output owns the handle; the sink only borrows it. A new sink per job also starts its end
    // offset at 0 again.
    rec->output.reset(h);
    rec->sink = std::make_unique<HandleSink>(h);
    // Every job starts the parser's job state, so that no flag of an earlier job reaches this
    // one's hand-off (raw jobs never feed it).
    rec->stream.StartJob(rec->format, rec->sink.get());
    return TRUE;
  }

  static BOOL WritePort(HANDLE port, LPBYTE data, DWORD size, LPDWORD written) {
    PortRecord* rec = RecordOf(port);
    if (!rec || !written) return FALSE;
    *written = 0;
    if (size == 0) return TRUE;
    // An invalid output means that no job is running: StartDocPort has not succeeded or EndDocPort
    // has already closed the file.
    if (!data || !rec->output.is_valid()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    bool ok;
    if (rec->format == OutputFormat::RawPs || rec->format == OutputFormat::RawText) {
      // Raw text bypasses the parser, so no page end is detected. The first write stands in for
      // it, and textSeen limits the event to one per job.
      if (rec->format == OutputFormat::RawText && !rec->textSeen) {
        rec->textSeen = true;
        if (B == Build::Server) SignalFaxEvent(B, "EVENT: End page one on: ", rec->printerName);
      }
      ok = rec->sink->Raw(data, size);
      if (!ok) ReportFaxEvent(kEvtWriteFailed);
    } else {
      ok = rec->stream.Write(data, size);
    }
    if (!ok) {
      // Stays set until the next StartDocPort, so one failed write makes EndDocPort delete the
      // file even if later writes succeed.
      rec->writeFailed = true;
      return FALSE;
    }
    *written = size;
    return TRUE;
  }

  static BOOL ReadPort(HANDLE, LPBYTE, DWORD, LPDWORD read) {
    if (read) *read = 0;
    SetLastError(ERROR_INVALID_HANDLE);  // the port has no redirection to read from
    return FALSE;
  }

  static BOOL EndDocPort(HANDLE port) {
    PortRecord* rec = RecordOf(port);
    if (!rec) return FALSE;
    TraceLine(B, "Calling EndDocPort");
    {
      std::lock_guard<std::mutex> lock(StateOf(B).lock);
      PmRemoveNonspooled(*rec);
    }
    if (rec->output.is_valid()) {
      // Must run while the file and the sink still exist, since finishing the job may write
      // through the sink the stream was given.
      if (!rec->stream.EndJob()) rec->writeFailed = true;  // the coded file could not be finished
      // Closed before the hand-off and the possible deletion: the handle does not share delete
      // access, so DeleteFileW would fail while it is open.
      rec->output.reset();
      rec->sink.reset();
      // A file whose writing failed is not handed on; the hand-off runs without the global lock,
      // so that a slow receiver holds up no other call of the monitor.
      if (rec->writeFailed || !MailIt(*rec)) {
        TraceLine(B, "DeleteFile");
        DeleteFileW(rec->outputPath.c_str());
        // Comes before JobSent, which closes the printer handle used here.
        if (rec->printer) Spooler().JobDropped(rec->printer, rec->jobId, rec->writeFailed);
      }
    }
    {
      std::lock_guard<std::mutex> lock(StateOf(B).lock);
      rec->printerName.clear();
    }
    if (rec->printer) {
      Spooler().JobSent(rec->printer, rec->jobId);
      rec->printer = nullptr;
    }
    // A dropped job also ends with TRUE; FALSE is returned only for an invalid handle.
    return TRUE;
  }

  static BOOL ClosePort(HANDLE port) {
    TraceLine(B, "Calling ClosePort");
    PortRecord* rec = RecordOf(port);
    if (rec && (rec->flags & 0x2000)) {
      std::lock_guard<std::mutex> lock(StateOf(B).lock);
      // 0x4 and 0x8 stay set and the record itself is kept, so the port can be opened again, but
      // its pipe port is not started a second time.
      rec->flags &= ~DWORD(0x2000 | 0x4000);
      // The serving thread ends when its pipe goes; it removes the redirection itself.
      rec->pipePort->stop = true;
      // stop is set first, so that the thread finds it when closing the pipe wakes it.
      rec->pipePort->owner.reset();
    }
    return TRUE;
  }

  static void Register(const char16_t* moduleName) {
    // The template gives each build its own set of functions, registered under the same export
    // names on its own module, so both can live in one process.
    HMODULE m = win32::RegisterResourceModule(win32::Utf16ToUtf8(moduleName));
    const std::pair<const char*, FARPROC> exports[] = {
        {"InitializeMonitor", reinterpret_cast<FARPROC>(&InitializeMonitor)},
        {"EnumPortsW", reinterpret_cast<FARPROC>(&EnumPortsW)},
        {"AddPortW", reinterpret_cast<FARPROC>(&AddPortW)},
        {"ConfigurePortW", reinterpret_cast<FARPROC>(&ConfigurePortW)},
        {"DeletePortW", reinterpret_cast<FARPROC>(&DeletePortW)},
        {"OpenPort", reinterpret_cast<FARPROC>(&OpenPort)},
        {"StartDocPort", reinterpret_cast<FARPROC>(&StartDocPort)},
        {"WritePort", reinterpret_cast<FARPROC>(&WritePort)},
        {"ReadPort", reinterpret_cast<FARPROC>(&ReadPort)},
        {"EndDocPort", reinterpret_cast<FARPROC>(&EndDocPort)},
        {"ClosePort", reinterpret_cast<FARPROC>(&ClosePort)}};
    for (auto& [name, fn] : exports) win32::RegisterModuleExport(m, name, fn);
  }
};

// The platform's spooler.
class PlatformSpooler : public SpoolerCalls {
 public:
  // OpenPrinterW takes a non-const string, hence the copy.
  bool OpenJobPrinter(const std::u16string& name, HANDLE& printer) override {
    std::u16string n = name;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
    printer = nullptr;
    return OpenPrinterW(n.data(), &printer, &defaults);
  }
  std::u16string JobOwner(HANDLE printer, DWORD job) override {
    DWORD needed = 0;
    // Asks only for the size; if it stays 0 there is no job to read and the owner is empty.
    GetJobW(printer, job, 1, nullptr, 0, &needed);
    if (!needed) return {};
    std::vector<BYTE> buf(needed);
    if (!GetJobW(printer, job, 1, buf.data(), needed, &needed)) return {};
    auto* info = reinterpret_cast<JOB_INFO_1W*>(buf.data());
    // pUserName points into buf, so the text is copied into the result before buf is released.
    return info->pUserName ? info->pUserName : u"";
  }
  void JobSent(HANDLE printer, DWORD job) override {
    if (job) SetJobW(printer, job, 0, nullptr, JOB_CONTROL_SENT_TO_PRINTER);
    ClosePrinter(printer);
  }
};

// Null selects the platform's spooler. A pointer set through SetSpoolerCalls is not owned and must
// stay valid while it is in use.
SpoolerCalls* spoolerInUse = nullptr;

}  // namespace

// The return value says whether the lookup worked; whether the port was found is in exists. A port
// that is absent is not a failure.
bool SpoolerCalls::PortExists(const std::u16string& port, bool& exists) {
  exists = false;
  std::vector<BYTE> buf(1000);
  DWORD needed = 0, count = 0;
  // Most lists fit the first buffer. If not, it grows to the reported size and the call is
  // repeated once; a second failure ends the lookup.
  if (!::EnumPortsW(nullptr, 1, buf.data(), DWORD(buf.size()), &needed, &count)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
    buf.resize(needed);
    if (!::EnumPortsW(nullptr, 1, buf.data(), DWORD(buf.size()), &needed, &count)) return false;
  }
  const auto* ports = reinterpret_cast<const PORT_INFO_1W*>(buf.data());
  for (DWORD i = 0; i < count && !exists; ++i)
    exists = ports[i].pName && win32::NamesEqualIgnoreCase(ports[i].pName, port.c_str());
  return true;
}

SpoolerCalls& Spooler() {
  static PlatformSpooler platform;
  return spoolerInUse ? *spoolerInUse : platform;
}
void SetSpoolerCalls(SpoolerCalls* calls) { spoolerInUse = calls; }

const BuildInfo& InfoOf(Build b) { return kBuildInfo[b == Build::Client ? 0 : 1]; }

PortRecord::PortRecord(Build b)
    : info(InfoOf(b)),
      portName(info.port),
      monitorName(info.monitor),
      stream(StreamReports{[b](const std::string& t) { TraceLine(b, t); }, [](std::uint32_t id) { ReportFaxEvent(id); }}) {
  if (b == Build::Server) {
    // The callbacks capture this, so a record must stay at its address; MonitorState holds it by
    // pointer. The printer name is read when the event fires, not now.
    stream.onFirstPage = [this, b] { SignalFaxEvent(b, "EVENT: End page one on: ", printerName); };
    stream.onAbort = [this] { QuitQelServerConnection(*this); };
  }
}

// Sets the position for each write, so appends and corrections at earlier offsets can be mixed
// freely.
bool HandleSink::WriteHere(std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
  LARGE_INTEGER at;
  at.QuadPart = LONGLONG(offset);
  if (!SetFilePointerEx(handle_, at, nullptr, FILE_BEGIN)) return false;
  while (size > 0) {
    // WriteFile takes a 32-bit count, so large data goes in pieces of at most 1 GiB: 2.5 GiB
    // becomes writes of 1, 1 and 0.5 GiB.
    DWORD n = DWORD(std::min<std::size_t>(size, 1u << 30)), done = 0;
    // A success that wrote nothing counts as a failure; otherwise the loop would not end.
    if (!WriteFile(handle_, data, n, &done, nullptr) || done == 0) return false;
    data += done;
    size -= done;
  }
  return true;
}

bool HandleSink::Append(const std::uint8_t* data, std::size_t size) {
  // end_ moves only after a complete write, so whatever a failed append left behind is overwritten
  // by the next one.
  if (!WriteHere(end_, data, size)) return false;
  end_ += size;
  return true;
}

bool HandleSink::WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
  // Only bytes already appended can be changed. With end_ at 100, 4 bytes at offset 96 are
  // accepted and 5 are refused.
  return offset + size <= end_ && WriteHere(offset, data, size);
}

void TraceLine(Build b, const std::string& text) {
  OutputDebugStringA(text.c_str());
  TraceState& t = TraceOf(b);
  std::lock_guard<std::mutex> lock(t.lock);
  if (!t.opened) PmOpenTraceFile(b, t);
  if (!t.file) return;
  SYSTEMTIME st;
  GetSystemTime(&st);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02i:%02i:%02i.%03i    ", st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
  // The stamp is cut to 14 characters: 12 for a time such as "09:05:07.042" and two of its four
  // blanks. The time is UTC.
  std::fprintf(t.file, "%.14s%s\n", stamp, text.c_str());
  // Flushed line by line, so that the trace is complete up to the last line if the process ends
  // abruptly.
  std::fflush(t.file);
}

void TraceLine(Build b, const std::string& text, const std::u16string& more) {
  TraceLine(b, text + win32::Utf16ToUtf8(more));
}

void ReportFaxEvent(DWORD id) {
  HANDLE log = RegisterEventSourceW(nullptr, u"FaxMonitor");
  if (!log) return;
  ReportEventW(log, EVENTLOG_ERROR_TYPE, 0, id, nullptr, 0, 0, nullptr, nullptr);
  DeregisterEventSource(log);
}

std::u16string ExpandEnvironment(const std::u16string& s) {
  // The size includes the terminator. If "%TEMP%\fax" expands to "C:\T\fax", n is 9 and the resize
  // below leaves 8 characters. If this call fails, the text is returned unexpanded.
  DWORD n = ExpandEnvironmentStringsW(s.c_str(), nullptr, 0);
  if (n == 0) return s;
  std::u16string out(n, u'\0');
  n = ExpandEnvironmentStringsW(s.c_str(), out.data(), n);
  out.resize(n ? n - 1 : 0);
  return out;
}

bool ReadSetting(Build b, const char16_t* name, std::u16string& value) {
  win32::ScopedHKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, InfoOf(b).settingsKey, 0, KEY_READ, key.receive()) != ERROR_SUCCESS) return false;
  WCHAR buf[1024] = {};
  DWORD type = 0, size = sizeof buf - sizeof(WCHAR);
  // Text of more than 1023 characters does not fit and counts as not found, as does a value of
  // another type. The caller's value then stays as it was, so it can hold a default.
  bool ok = RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<LPBYTE>(buf), &size) == ERROR_SUCCESS &&
            (type == REG_SZ || type == REG_EXPAND_SZ);
  if (ok) value = ExpandEnvironment(buf);
  return ok;
}

bool ReadSetting(Build b, const char16_t* name, DWORD& value) {
  win32::ScopedHKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, InfoOf(b).settingsKey, 0, KEY_READ, key.receive()) != ERROR_SUCCESS) return false;
  DWORD v = 0, type = 0, size = sizeof v;
  // A number stored as text is refused, not converted.
  bool ok = RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<LPBYTE>(&v), &size) == ERROR_SUCCESS &&
            type == REG_DWORD;
  if (ok) value = v;
  return ok;
}

void SignalFaxEvent(Build b, const char* prefix, const std::u16string& printer) {
  std::u16string name = win32::Utf8ToUtf16(prefix) + printer;
  // Opens the event but does not create it: if no process has made one of this name, the signal is
  // traced as failed and dropped. For a printer "Office" the name could be "EVENT: Start printing
  // on: Office".
  win32::ScopedHandle e(OpenEventW(kEventModifyState, FALSE, name.c_str()));
  const std::string which = " <" + win32::Utf16ToUtf8(name) + ">";
  if (!e) {
    TraceLine(b, "OpenEvent failed" + which);
    return;
  }
  TraceLine(b, "OpenEvent succeedded" + which);
  SetEvent(e.get());
}

void RegisterFaxMonitorModules() {
  Exports<Build::Client>::Register(kClientModule);
  Exports<Build::Server>::Register(kServerModule);
}

}  // namespace faxmon
