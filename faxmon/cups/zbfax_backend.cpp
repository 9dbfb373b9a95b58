// CUPS backend "zbfax": codes a fax queue's token stream (from zbfax-rastertofax) into a fax file
// through the fax monitor's own entry points, as the spooler would, and hands the file to the
// launcher of the user who printed.
//   zbfax                                      lists the device for lpinfo
//   zbfax job user title copies options [file] prints one job
// DEVICE_URI "zbfax:/ZBFAX:?printer=Fax%20Tiff": the printer name (else the queue's name) picks
// the format as a printer name does on the monitor's port; the title is the document's name.
// Installed mode 0700, CUPS runs it as root: it reads the machine's settings as root, then
// creates the files as the job's owner. A fax that is not handed to the owner's launcher (none
// answers) makes the job retried later (CUPS_BACKEND_RETRY); one that cannot be written fails it.
#include <cups/backend.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "faxmon/port_monitor.h"
#include "win32/module.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"
#include "win32/utf.h"
#include "win32/winspool.h"

namespace {

// The job as CUPS gave it: no printer of the platform's spooler, the owner from the arguments.
class CupsJob : public faxmon::SpoolerCalls {
 public:
  explicit CupsJob(std::u16string owner) : owner_(std::move(owner)) {}
  bool OpenJobPrinter(const std::u16string&, HANDLE& printer) override {
    printer = reinterpret_cast<HANDLE>(this);
    return true;
  }
  std::u16string JobOwner(HANDLE, DWORD) override { return owner_; }
  void JobSent(HANDLE, DWORD) override {}
  void JobDropped(HANDLE, DWORD, bool writeFailed) override {
    dropped_ = true;
    writeFailed_ = writeFailed;
  }
  bool dropped() const { return dropped_; }
  bool writeFailed() const { return writeFailed_; }

 private:
  std::u16string owner_;
  bool dropped_ = false, writeFailed_ = false;
};

// The monitor's machine settings, read once while the process is still root: the owner's
// identity may not open the machine registry (its files are root's). The registry keeps the
// opened store for the later reads of the monitor.
HKEY OpenMachineSettings() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Zelbrin\\FaxMon", 0, KEY_READ, &key) != ERROR_SUCCESS) return nullptr;
  DWORD type = 0, size = 0;
  RegQueryValueExW(key, u"DefaultDir", nullptr, &type, nullptr, &size);
  return key;
}

int FromHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The "printer" parameter of the device URI, percent-decoded; empty when there is none.
std::string PrinterOfUri(const std::string& uri) {
  size_t q = uri.find('?');
  if (q == std::string::npos) return {};
  std::string query = uri.substr(q + 1);
  for (size_t pos = 0; pos < query.size();) {
    size_t amp = query.find('&', pos);
    std::string part = query.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
    pos = amp == std::string::npos ? query.size() : amp + 1;
    if (part.rfind("printer=", 0) != 0) continue;
    std::string out;
    for (size_t i = 8; i < part.size(); ++i) {
      int hi, lo;
      if (part[i] == '%' && i + 2 < part.size() && (hi = FromHex(part[i + 1])) >= 0 &&
          (lo = FromHex(part[i + 2])) >= 0) {
        out += char(hi * 16 + lo);
        i += 2;
      } else {
        out += part[i] == '+' ? ' ' : part[i];
      }
    }
    return out;
  }
  return {};
}

template <class Fn>
Fn Export(HMODULE m, const char* name) {
  return reinterpret_cast<Fn>(GetProcAddress(m, name));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) {
    std::printf("direct zbfax \"Unknown\" \"Zelbrin Fax\"\n");
    return 0;
  }
  if (argc < 6 || argc > 7) {
    std::fprintf(stderr, "Usage: %s job user title copies options [file]\n", argv[0]);
    return CUPS_BACKEND_FAILED;
  }
  const char* uri = std::getenv("DEVICE_URI");
  std::string printer = PrinterOfUri(uri ? uri : "");
  if (printer.empty() && std::getenv("PRINTER")) printer = std::getenv("PRINTER");
  if (printer.empty()) {
    std::fprintf(stderr, "ERROR: zbfax: no printer name in the device URI\n");
    return 1;
  }
  int fd = argc == 7 ? open(argv[6], O_RDONLY) : 0;
  if (fd < 0) {
    std::perror("ERROR: zbfax");
    return CUPS_BACKEND_FAILED;
  }
  win32::ScopedHKey settings(OpenMachineSettings());
  // As root, the files are made with the owner's file-system identity.
  if (geteuid() == 0) {
    struct passwd pw, *res = nullptr;
    char buf[1024];
    if (getpwnam_r(argv[2], &pw, buf, sizeof buf, &res) != 0 || !res) {
      std::fprintf(stderr, "ERROR: zbfax: unknown user %s\n", argv[2]);
      return 1;
    }
    setfsgid(pw.pw_gid);
    setfsuid(pw.pw_uid);
  }
  CupsJob job(win32::Utf8ToUtf16(argv[2]));
  faxmon::SetSpoolerCalls(&job);
  // CUPS tries a job again later, so the hand-off need not wait long for a launcher here.
  faxmon::SetHandOffTiming({5, 1000, 60000});
  faxmon::RegisterFaxMonitorModules();
  HMODULE m = LoadLibraryW(faxmon::kClientModule);
  auto init = Export<BOOL (*)(LPWSTR)>(m, "InitializeMonitor");
  auto openPort = Export<BOOL (*)(LPWSTR, PHANDLE)>(m, "OpenPort");
  auto startDoc = Export<BOOL (*)(HANDLE, LPWSTR, DWORD, DWORD, LPBYTE)>(m, "StartDocPort");
  auto writePort = Export<BOOL (*)(HANDLE, LPBYTE, DWORD, LPDWORD)>(m, "WritePort");
  auto endDoc = Export<BOOL (*)(HANDLE)>(m, "EndDocPort");
  auto closePort = Export<BOOL (*)(HANDLE)>(m, "ClosePort");
  std::u16string port = u"ZBFAX:", printerName = win32::Utf8ToUtf16(printer), title = win32::Utf8ToUtf16(argv[3]);
  HANDLE h = nullptr;
  if (!init || !init(nullptr) || !openPort(port.data(), &h)) {
    std::fprintf(stderr, "ERROR: zbfax: the fax port cannot be opened\n");
    return 1;
  }
  DOC_INFO_1W doc{title.data(), nullptr, nullptr};
  if (!startDoc(h, printerName.data(), DWORD(std::atol(argv[1])), 1, reinterpret_cast<LPBYTE>(&doc))) {
    std::fprintf(stderr, "ERROR: zbfax: the fax file cannot be created\n");
    closePort(h);
    return 1;
  }
  std::vector<BYTE> chunk(65536);
  bool ok = true;
  for (;;) {
    ssize_t n = read(fd, chunk.data(), chunk.size());
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    DWORD written = 0;
    if (!writePort(h, chunk.data(), DWORD(n), &written)) {
      ok = false;
      break;
    }
  }
  endDoc(h);
  closePort(h);
  settings.reset();
  if (!ok || job.writeFailed()) {
    std::fprintf(stderr, "ERROR: zbfax: the fax file could not be written\n");
    return CUPS_BACKEND_FAILED;
  }
  if (job.dropped()) {
    std::fprintf(stderr, "ERROR: zbfax: the fax could not be handed to the launcher of %s; the job is tried again later\n",
                 argv[2]);
    return CUPS_BACKEND_RETRY;
  }
  return CUPS_BACKEND_OK;
}
