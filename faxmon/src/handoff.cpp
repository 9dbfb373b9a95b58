// The hand-off of finished files to the launcher or the messaging server, and the exchange of
// the port settings through the launcher's dialog.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <vector>

#include "monitor_internal.h"
#include "win32/codepage.h"
#include "win32/duplicate_handle.h"
#include "win32/file_system.h"
#include "win32/named_pipe.h"
#include "win32/path_map.h"
#include "win32/registry.h"
#include "win32/scoped_generic.h"
#include "win32/scoped_hkey.h"
#include "win32/synch.h"
#include "win32/systime.h"
#include "win32/toolhelp.h"
#include "win32/utf.h"
#include "win32/winspool.h"

namespace faxmon {
namespace {

// Passes the path of a finished file to its receiver as a LauncherRecord over a named pipe, and
// exchanges the port settings with the launcher through a temporary file. MailIt chooses the path
// by build: the client sends to the launcher of the job's owner, the server to a messaging pipe
// after splitting a job at its markers. Both go through HoSend, which retries within the bounds of
// Timing on whatever Channel returns. Channel and timing are plain globals without a lock, so they
// should be set before jobs run.
constexpr char16_t kLauncherPipe[] = u"\\\\.\\pipe\\veldralauncher_";
constexpr char16_t kServerPipe[] = u"\\\\.\\pipe\\qel_faxpipe";
// The command in the launcher's answer on which ConfigureFaxPort reads the settings file back.
constexpr int kSettingsRewritten = 11;

class PipeChannel : public LauncherChannel {
 public:
  // Makes one request and one answer on a fresh connection. The answer may be used when the result
  // is true; otherwise error is set.
  bool Call(const std::u16string& pipe, const std::u16string& owner, const LauncherRecord& request,
            LauncherRecord& answer, DWORD busyWaitMs, DWORD& error) override {
    win32::ScopedHandle h(Open(pipe, busyWaitMs, error));
    if (!h) return false;
    if (!owner.empty()) {
      // The record goes only to a launcher of the owner: anyone else could have made the pipe.
      win32::PeerIdentity peer;
      if (!win32::GetPipePeer(h.get(), peer) || !win32::NamesEqualIgnoreCase(win32::Utf8ToUtf16(peer.userName), owner)) {
        h.reset();
        error = ERROR_ACCESS_DENIED;
        return false;
      }
    }
    // TransactNamedPipe needs the handle in message-read mode, and a client handle starts out in
    // byte mode.
    DWORD mode = PIPE_READMODE_MESSAGE, read = 0;
    LauncherRecord in = request;
    bool ok = SetNamedPipeHandleState(h.get(), &mode, nullptr, nullptr) &&
              TransactNamedPipe(h.get(), &in, sizeof in, &answer, sizeof answer, &read, nullptr) && read == sizeof answer;
    // A short answer fails without a system error, so a general code stands in and the caller does
    // not see 0.
    error = ok ? 0 : (GetLastError() ? GetLastError() : ERROR_GEN_FAILURE);
    return ok;
  }

  // Opens the pipe and closes it again without sending a record.
  bool Reachable(const std::u16string& pipe, DWORD waitMs, DWORD& error) override {
    win32::ScopedHandle h(Open(pipe, waitMs, error));
    if (!h) return false;
    return true;
  }

 private:
  static HANDLE Open(const std::u16string& pipe, DWORD waitMs, DWORD& error) {
    HANDLE h = CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // Waits once for a busy pipe and tries again. Another client may take the free instance first,
    // and then the second error is reported. If the wait itself runs out, the error is
    // ERROR_SEM_TIMEOUT, which MailPipeReachable counts as busy.
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PIPE_BUSY && WaitNamedPipeW(pipe.c_str(), waitMs))
      h = CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) error = GetLastError();
    return h;
  }
};

// Not owned: whoever sets a channel must keep it alive while it is in use.
LauncherChannel* channelInUse = nullptr;
HandOffTiming timingInUse;

std::string HoHex(DWORD v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", unsigned(v));
  return buf;
}

// Sends a request, retrying within the hand-off bounds; one event for the whole hand-off.
bool HoSend(Build b, const std::u16string& pipe, const std::u16string& owner, const LauncherRecord& request,
            LauncherRecord& answer) {
  const HandOffTiming& t = Timing();
  bool reported = false;
  // Each kind of error is retried, a wrong owner included. With the default timing, 40 attempts
  // have 39 pauses of 3 seconds between them, about 117 seconds besides the waits for a busy pipe.
  for (int attempt = 0; attempt < t.attempts; ++attempt) {
    DWORD error = 0;
    if (Channel().Call(pipe, owner, request, answer, t.busyWaitMs, error)) return true;
    TraceLine(b, "CallNamedPipe() failed: " + HoHex(error) + " (try " + std::to_string(attempt) + ")");
    // The trace gets a line for each attempt, the event log one entry for the hand-off.
    if (!reported) ReportFaxEvent(kEvtLauncherUnreachable);
    reported = true;
    if (attempt + 1 < t.attempts && t.pauseMs) Sleep(t.pauseMs);
  }
  TraceLine(b, "CallNamedPipe() ABORTED AFTER " + std::to_string(t.attempts) + " tries");
  return false;
}

// The path into a record: false when it does not fit.
bool HoSetPath(LauncherRecord& r, const std::u16string& path) {
  std::string ansi = ToAnsi(path);
  // One byte is kept for the closing zero, so the longest path that fits has 259 bytes.
  if (ansi.size() >= sizeof r.path) return false;
  // The same record is used again for each part, so the rest of a longer earlier path has to be
  // cleared.
  std::memset(r.path, 0, sizeof r.path);
  std::memcpy(r.path, ansi.data(), ansi.size());
  return true;
}

std::u16string HoMailPipe(Build b) {
  std::u16string host;
  ReadSetting(b, u"Dispator_FaxPipe_Host", host);
  // Only a plain host name goes into the pipe's path.
  bool plain = !host.empty() && host.size() <= 128 &&
               std::all_of(host.begin(), host.end(), [](char16_t c) {
                 return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                        c == u'-' || c == u'.' || c == u'_';
               });
  // A name that is empty, too long or has other characters is replaced by ".", the local machine.
  return u"\\\\" + (plain ? host : u".") + u"\\pipe\\dispator_faxpipe";
}

// A new, empty file "PS_<n>.ps" in the job's folder for one PostScript part; empty when none could
// be made within a bounded number of names.
std::u16string HoCreatePSFile(PortRecord& rec) {
  std::u16string dir = rec.directory;
  TraceLine(rec.info.build, "CreatePSFile: Use DefaultDir path '", dir + u"'.");
  // The job number goes into the seed so that jobs starting in the same clock tick try different
  // names.
  std::minstd_rand rnd(GetTickCount() ^ rec.jobId);
  for (int tries = 0; tries < 100; ++tries) {
    char name[32];
    std::snprintf(name, sizeof name, "\\PS_%05u.ps", unsigned(rnd() % 100000));
    std::u16string path = dir + win32::Utf8ToUtf16(name);
    // CREATE_NEW fails on an existing file, so a name is claimed in one step and no other job's
    // file is overwritten.
    win32::ScopedHandle h(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    if (h.is_valid()) {
      // The handle shares nothing, so it must be closed before ExtractPartFromPS can open the
      // file.
      h.reset();
      TraceLine(rec.info.build, "CreatePSFile: File '", path + u"' created successfully.");
      return path;
    }
    TraceLine(rec.info.build, "CreatePSFile: Error to create file '", path + u"'.");
  }
  return {};
}

// The copy gets a "B" after its name, so "PS_00012.ps" becomes "PS_00012.psB". An earlier copy of
// that name is replaced, and a failure does not stop the job.
void HoBackup(const std::u16string& path) { CopyFileW(path.c_str(), (path + u"B").c_str(), FALSE); }

bool HoServerMailIt(PortRecord& rec) {
  const Build b = rec.info.build;
  // Raw PostScript goes to the configurable mail pipe, other formats to the fixed fax pipe.
  const std::u16string pipe = rec.format == OutputFormat::RawPs ? HoMailPipe(b) : kServerPipe;
  rec.sendMethod = 1;
  TraceLine(b, "", rec.outputPath);
  TraceLine(b, "Mail It Named Pipe");
  DWORD backup = 0;
  ReadSetting(b, u"BackupPSFile", backup);
  if (backup) {
    TraceLine(b, "ExtractPartFromPS: Backup PS file:", rec.outputPath);
    HoBackup(rec.outputPath);
  }
  if (rec.format != OutputFormat::RawPs) SignalFaxEvent(b, "EVENT: End printing on: ", rec.printerName);
  std::string native;
  // Without markers, or when the file cannot be read, the count is 0 and the job is sent as one
  // file.
  int parts = win32::MapPath(rec.outputPath, native) ? GetNPecEND(native) : 0;
  LauncherRecord request, answer;
  request.command = 1;
  request.status = rec.stream.pageMismatch() ? 1 : 0;
  // Every part is made before any is sent; when one cannot be made, the job goes whole.
  std::vector<std::u16string> paths;
  for (int i = 0; i < parts; ++i) {
    std::u16string path = HoCreatePSFile(rec);
    std::string partNative;
    // Removes the part just begun and those made before it. The emptied list then makes the code
    // below send the original.
    if (path.empty() || !win32::MapPath(path, partNative) || !ExtractPartFromPS(i, native, partNative)) {
      TraceLine(b, "MailIt: the parts cannot be made, the job is sent whole");
      if (!path.empty()) DeleteFileW(path.c_str());
      for (auto& p : paths) DeleteFileW(p.c_str());
      paths.clear();
      break;
    }
    TraceLine(b, "MailIt: SubFile created: ", path);
    if (backup) HoBackup(path);
    paths.push_back(path);
  }
  const bool split = !paths.empty();
  if (!split) paths.push_back(rec.outputPath);
  // Parts are sent in document order, each waiting for its answer. A path that does not fit or a
  // failed send leaves before the original is deleted.
  for (const auto& path : paths)
    if (!HoSetPath(request, path) || !HoSend(b, pipe, u"", request, answer)) return false;
  // The parts now stand for the job; a job sent whole keeps its file, because that is what the
  // receiver was given.
  if (split) DeleteFileW(rec.outputPath.c_str());
  return answer.status == 0;
}

bool HoClientMailIt(PortRecord& rec) {
  const Build b = rec.info.build;
  TraceLine(b, "MailIt");
  // The value used when the setting cannot be read.
  rec.sendMethod = 1;
  win32::ScopedHKey key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, rec.info.settingsKey, 0, nullptr, 0, KEY_READ, nullptr, key.receive(), nullptr) ==
      ERROR_SUCCESS) {
    ReadSetting(b, u"SendMethod", rec.sendMethod);
  } else {
    ReportFaxEvent(kEvtConfigUnreadable);
  }
  if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Zelbrin\\FaxMon", 0, nullptr, 0, KEY_WRITE, nullptr, key.receive(),
                      nullptr) == ERROR_SUCCESS) {
    TraceLine(b, "MailIt Write");
    // The size is in bytes and includes the closing zero, as the registry expects for a string.
    RegSetValueExW(key.get(), u"LastFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(rec.outputPath.c_str()),
                   DWORD((rec.outputPath.size() + 1) * 2));
  }
  const DWORD m = rec.sendMethod;
  if (m == 2 || m > 8) return true;  // no hand-off: the file stays
  LauncherRecord request, answer;
  // Setting 0 is sent as command 2, and settings 1 and 3 to 8 go out unchanged. A setting of 2 has
  // already returned above, so command 2 on the pipe means setting 0.
  request.command = m == 0 ? 2 : std::int32_t(m);
  if (rec.stream.pageMismatch()) {
    TraceLine(b, "Sending SND_E_BADDATA because of not matching begin/endpage");
    request.status = 1;
  }
  if (!HoSetPath(request, rec.outputPath)) {
    TraceLine(b, "MailIt: path too long: ", rec.outputPath);
    return false;
  }
  const std::u16string owner = Spooler().JobOwner(rec.printer, rec.jobId);
  TraceLine(b, "", rec.outputPath);
  TraceLine(b, "Mail It Named Pipe");
  if (owner.empty()) {
    // Without the job's owner there is no launcher to trust with the file.
    TraceLine(b, "MailIt: the job's owner is unknown");
    ReportFaxEvent(kEvtLauncherUnreachable);
    return false;
  }
  // The owner is given twice: as part of the pipe's name and as the account its server must run
  // under.
  if (!HoSend(b, kLauncherPipe + owner, owner, request, answer)) return false;
  return answer.status == 0;
}

// The three lines of the port configuration file.
struct HoConfig {
  // These defaults go to the launcher when the registry has no values: a first line of "1" and two
  // empty ones.
  DWORD sendMethod = 1;
  std::u16string defaultDir, lotusDir;
};

std::u16string HoQueryString(HKEY key, const char16_t* name) {
  WCHAR buf[260] = {};
  // One character is held back from the query, because a registry string may be stored without its
  // closing zero. The zeroed buffer then still ends the text.
  DWORD type = 0, size = sizeof buf - sizeof(WCHAR);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buf), &size) != ERROR_SUCCESS) return {};
  std::u16string v = ExpandEnvironment(buf);
  // Expanding variables can lengthen the text, so the limit is applied after it.
  if (v.size() > 259) v.resize(259);
  return v;
}

void HoSetString(HKEY key, const char16_t* name, const std::u16string& v) {
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()), DWORD((v.size() + 1) * 2));
}

}  // namespace

LauncherChannel& NamedPipeChannel() {
  static PipeChannel channel;
  return channel;
}
void SetLauncherChannel(LauncherChannel* channel) { channelInUse = channel; }
LauncherChannel& Channel() { return channelInUse ? *channelInUse : NamedPipeChannel(); }
void SetHandOffTiming(const HandOffTiming& timing) { timingInUse = timing; }
const HandOffTiming& Timing() { return timingInUse; }

// Converts in two passes, first for the size and then for the text. The length is passed
// explicitly, so no closing zero is counted; a failed conversion gives an empty string.
std::string ToAnsi(const std::u16string& s) {
  if (s.empty()) return {};
  int n = WideCharToMultiByte(CP_ACP, 0, s.c_str(), int(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(std::size_t(std::max(n, 0)), '\0');
  if (n > 0) WideCharToMultiByte(CP_ACP, 0, s.c_str(), int(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

bool MailIt(PortRecord& rec) {
  return rec.info.build == Build::Client ? HoClientMailIt(rec) : HoServerMailIt(rec);
}

bool MailPipeReachable(PortRecord& rec) {
  const Build b = rec.info.build;
  const std::u16string pipe = HoMailPipe(b);
  TraceLine(b, "Connecting to named pipe <", pipe + u">");
  const HandOffTiming& t = Timing();
  for (int attempt = 0; attempt < t.attempts; ++attempt) {
    DWORD error = 0;
    if (Channel().Reachable(pipe, t.busyWaitMs, error)) return true;
    // Just a busy pipe is worth waiting for; another error, such as a missing pipe, ends the check
    // at once.
    if (error != ERROR_PIPE_BUSY && error != ERROR_SEM_TIMEOUT) {
      TraceLine(b, "StartDocPort() failed because Dispator PEC named pipe is not available or is not running: <0x" +
                       HoHex(error) + ">");
      return false;
    }
    TraceLine(b, "StartDocPort(): Dispator PEC named pipe is busy. Waiting...");
    // The pause is at most one second here, even when the hand-off timing asks for more.
    if (attempt + 1 < t.attempts && t.pauseMs) Sleep(std::min<DWORD>(t.pauseMs, 1000));
  }
  return false;
}

void QuitQelServerConnection(PortRecord& rec) {
  const Build b = rec.info.build;
  TraceLine(b, "QuitQelServerConnection");
  if (rec.format != OutputFormat::RawPs) {
    SignalFaxEvent(b, "EVENT: Start printing on: ", rec.printerName);
    SignalFaxEvent(b, "EVENT: End page one on: ", rec.printerName);
    SignalFaxEvent(b, "EVENT: End printing on: ", rec.printerName);
  }
  // The output file stays open until EndDocPort; it is emptied now and removed there.
  if (rec.sink) rec.writeFailed = true;
  // The record has command 1 and an empty path, as there is no file to hand over. It is sent once,
  // waiting up to 5 seconds for a busy pipe, without HoSend's retries.
  LauncherRecord request, answer;
  request.command = 1;
  DWORD error = 0;
  if (!Channel().Call(kServerPipe, u"", request, answer, 5000, error)) ReportFaxEvent(kEvtLauncherUnreachable);
}

BOOL ConfigureFaxPort(Build b, LPWSTR, HWND, LPWSTR) {
  const BuildInfo& info = InfoOf(b);
  TraceLine(b, "Calling ConfigurePort()\n");
  LauncherRecord request, answer;
  request.command = info.settingsRequest;
  WCHAR user[128] = {};
  DWORD n = 128;
  if (!GetUserNameW(user, &n)) return FALSE;
  const std::u16string owner = user;
  WCHAR temp[MAX_PATH] = {};
  if (!GetTempPathW(MAX_PATH, temp)) {
    TraceLine(b, "Cannot get Windows TempPath\n");
    return FALSE;
  }
  std::u16string file;
  win32::ScopedHandle h;
  std::minstd_rand rnd(GetTickCount());
  // Tries another random name while the chosen one exists; a different error would repeat for each
  // name and ends the loop.
  for (int tries = 0; tries < 100 && !h; ++tries) {
    char name[32];
    std::snprintf(name, sizeof name, "FX_%05u.CFG", unsigned(rnd() % 100000));
    file = std::u16string(temp) + win32::Utf8ToUtf16(name);
    h.reset(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    if (!h && GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
      break;
  }
  TraceLine(b, "Configuration FileName = ", file);
  if (!HoSetPath(request, file)) {
    if (h) {
      h.reset();
      DeleteFileW(file.c_str());
    }
    return FALSE;
  }
  win32::ScopedHKey key;
  // Without a file the key stays unopened, which later keeps the answer from being read back into
  // the registry.
  if (!h) {
    TraceLine(b, "Cannot create ConfigFile\n");
  } else {
    HoConfig cfg;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, info.settingsKey, 0, KEY_ALL_ACCESS, key.receive()) == ERROR_SUCCESS) {
      DWORD v = 0, type = 0, size = sizeof v;
      if (RegQueryValueExW(key.get(), u"SendMethod", nullptr, &type, reinterpret_cast<LPBYTE>(&v), &size) == ERROR_SUCCESS)
        cfg.sendMethod = v;
      cfg.defaultDir = HoQueryString(key.get(), u"DefaultDir");
      cfg.lotusDir = HoQueryString(key.get(), u"LotusDir");
    } else {
      TraceLine(b, "Cannot Open HKLM FAXMON registry for KEY_ALL_ACCESS \n");
      // On a first run the key does not exist yet. It is created now because the same handle
      // stores the launcher's answer later.
      if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, info.settingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.receive(),
                          nullptr) != ERROR_SUCCESS) {
        TraceLine(b, "Cannot Create HKLM FaxMon registry\n");
        h.reset();
        DeleteFileW(file.c_str());
        return FALSE;
      }
    }
    TraceLine(b, "Save Configuration File for Launcher");
    // Three lines in a fixed order: send method, default folder, Lotus folder. The read-back below
    // relies on the same order.
    std::string text = std::to_string(cfg.sendMethod) + "\r\n" + ToAnsi(cfg.defaultDir) + "\r\n" +
                       ToAnsi(cfg.lotusDir) + "\r\n";
    DWORD written = 0;
    WriteFile(h.get(), text.data(), DWORD(text.size()), &written, nullptr);
    // The file was opened without sharing, so the launcher could not open it until this handle is
    // closed.
    h.reset();
  }
  DWORD error = 0;
  // One attempt without retries, with up to two minutes of waiting for a busy pipe. The owner is
  // the current user, so another account's launcher is refused.
  if (!Channel().Call(kLauncherPipe + owner, owner, request, answer, 120000, error)) {
    TraceLine(b, "PIPE Call Failed!");
    ReportFaxEvent(kEvtLauncherUnreachable);
    DeleteFileW(file.c_str());
    return FALSE;
  }
  BOOL result = answer.status == 0;
  // The registry is touched when the launcher accepted the request, says it rewrote the file, and
  // the key is open.
  if (answer.status == 0 && answer.command == kSettingsRewritten && key.get()) {
    std::string native;
    std::ifstream in;
    if (win32::MapPath(file, native)) in.open(native, std::ios::binary);
    if (!in) {
      TraceLine(b, "Cannot open ConfigFile\n");
      result = FALSE;
    } else {
      std::string lines[3];
      for (auto& l : lines) {
        std::getline(in, l);
        // The file is read in binary mode, so the carriage return is still at the end of the line.
        if (!l.empty() && l.back() == '\r') l.pop_back();
      }
      char* end = nullptr;
      unsigned long method = std::strtoul(lines[0].c_str(), &end, 10);
      // When no number was found, end still points at the start, and the stored method is left as
      // it is.
      if (end != lines[0].c_str()) {
        DWORD v = DWORD(method);
        RegSetValueExW(key.get(), u"SendMethod", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
      }
      // The reverse of ToAnsi, using the same code page; an empty line gives an empty string.
      auto fromAnsi = [](const std::string& s) {
        int m = MultiByteToWideChar(CP_ACP, 0, s.data(), int(s.size()), nullptr, 0);
        std::u16string w(std::size_t(std::max(m, 0)), u'\0');
        if (m > 0) MultiByteToWideChar(CP_ACP, 0, s.data(), int(s.size()), w.data(), m);
        return w;
      };
      // Cut to 259 bytes, the longest value HoQueryString can read back.
      HoSetString(key.get(), u"DefaultDir", fromAnsi(lines[1].substr(0, 259)));
      HoSetString(key.get(), u"LotusDir", fromAnsi(lines[2].substr(0, 259)));
    }
  }
  // The early returns after the file's creation delete it too, so no settings file is left behind.
  DeleteFileW(file.c_str());
  TraceLine(b, "End ConfigurePort()\n");
  return result;
}

}  // namespace faxmon
