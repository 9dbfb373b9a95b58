// What the spooler's files share: job records, printer definitions, the buffer packer of the
// enumeration functions, monitors and the CUPS back end.
#pragma once

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "win32/gdi_spool.h"
#include "win32/scoped_hkey.h"
#include "win32/spooler_model.h"
#include "win32/winspool.h"

namespace win32::spooler {

// The spooler's own identity for its own files (job records, spool files, the registry) while
// the spooler thread acts as a job's owner for a monitor: a monitor's calls back into the
// spooler read and write what only the spooler may.
class SpoolerFiles {
 public:
  SpoolerFiles();
  ~SpoolerFiles();
  SpoolerFiles(const SpoolerFiles&) = delete;
  SpoolerFiles& operator=(const SpoolerFiles&) = delete;

 private:
  int uid_ = -1, gid_ = -1;
};

// ---- Job records of the root's spool ($VELDRA_ROOT/spool/<id>.job, data in <id>.spl).
DWORD NewJobId();
std::filesystem::path JobDataPath(DWORD id);
bool SaveJob(const JobRecord& job);
std::optional<JobRecord> LoadJob(DWORD id);
std::vector<JobRecord> LoadJobs();
// Queued: neither finished nor cancelled.
bool JobQueued(const JobRecord& job);
ULONGLONG NowFileTime();
std::u16string CurrentUserName();
std::u16string UserNameOf(uid_t uid);
// Creates a file only its owner may read and write (O_EXCL); -1 on failure.
int CreatePrivateFile(const std::filesystem::path& path);

// ---- Printers.
struct PrinterDef {
  std::u16string name, port, driver, comment, location;
  gdi::PrinterPaper paper;
  DWORD status = 0;  // PRINTER_STATUS_*
  bool cups = false;
  DEVMODEW defaults{};
};
std::optional<PrinterDef> FindPrinter(const std::u16string& name);
// Printer and port names from outside: no separators, control characters, or overlong names.
bool ValidName(const std::u16string& name);
// The printer's default DEVMODE merged with the fields `in` names (null: none).
DEVMODEW MergeDevMode(const PrinterDef& printer, const DEVMODEW* in);
// Asks the dialog answer (recorded); false for Cancel.
bool AskPrinterDialog(PrinterDialog kind, const std::u16string& printer, DEVMODEW& devmode);

// ---- Jobs: hand a spooled job to its printer (port monitor, output file, "PDF:" folder, CUPS).
// Updates and saves the record; false with the last error set when it failed.
bool DeliverJob(JobRecord& job);
// Every held job of the printer goes out (after the printer or the job resumes).
void ReleaseHeldJobs(const std::u16string& printer);

// ---- Ports and monitors.
bool IsMonitorPort(const std::u16string& port);
// True on the spooler's own thread (where monitors call back into the spooler).
bool OnSpoolerThread();
// Sends the file through the port's monitor, on the spooler thread as the job's owner.
bool SendToMonitorPort(const std::u16string& port, const JobRecord& job, const std::filesystem::path& data);
struct PortEntry {
  std::u16string name, monitor, description;
  DWORD type = PORT_TYPE_WRITE;
};
std::vector<PortEntry> AllPorts();
// Settings exchange on a monitor (",XcvMonitor <name>") or a port (",XcvPort <port>").
struct XcvSession;
std::shared_ptr<XcvSession> OpenXcv(const std::u16string& object, bool port);
DWORD XcvData(XcvSession& session, LPCWSTR dataName, PBYTE in, DWORD cbIn, PBYTE out, DWORD cbOut,
              PDWORD needed);

// ---- CUPS.
std::vector<PrinterDef> CupsPrinters();
std::optional<PrinterDef> FindCupsPrinter(const std::u16string& name);
// Submits the job's file as a CUPS job (held when `hold`); the record gets the CUPS job id.
bool CupsSubmit(JobRecord& job, const std::filesystem::path& data, bool hold);
std::vector<JobRecord> CupsJobs(const std::u16string& printer);
bool CupsControlJob(const std::u16string& printer, DWORD id, DWORD command);
bool CupsControlPrinter(const std::u16string& printer, DWORD command);

// ---- Packing of records and their strings into a caller's buffer, as the spooler lays them
// out: the records first, then strings and blobs from the end of the buffer downwards.
class Packer {
 public:
  Packer(LPBYTE out, size_t cb, size_t fixed) : out_(out), cb_(cb), fixed_(fixed), top_(cb) {}
  // Measuring when the buffer is null or short: the pointers are null.
  bool filling() const { return out_ && cb_ >= needed_; }
  LPWSTR Put(const std::u16string& s) {
    size_t n = (s.size() + 1) * sizeof(WCHAR);
    return static_cast<LPWSTR>(PutBytes(s.c_str(), n, alignof(WCHAR)));
  }
  void* PutBytes(const void* data, size_t n, size_t align) {
    used_ += n + align;
    if (!filling()) return nullptr;
    top_ -= n;
    top_ &= ~(align - 1);
    std::memcpy(out_ + top_, data, n);
    return out_ + top_;
  }
  size_t used() const { return fixed_ + used_; }
  void SetNeeded(size_t n) { needed_ = n; }

 private:
  LPBYTE out_;
  size_t cb_, fixed_, top_, needed_ = SIZE_MAX, used_ = 0;
};

// Packs `count` records of `Rec` filled by fill(index, rec, packer): measures, then fills when
// the buffer holds them. The Win32 answer: FALSE with ERROR_INSUFFICIENT_BUFFER when short.
template <class Rec, class Fill>
BOOL PackRecords(LPBYTE out, DWORD cb, size_t count, LPDWORD needed, LPDWORD returned, Fill fill) {
  size_t fixed = sizeof(Rec) * count;
  Packer measure(nullptr, 0, fixed);
  for (size_t i = 0; i < count; ++i) {
    Rec scratch{};
    fill(i, scratch, measure);
  }
  size_t total = measure.used();
  if (needed) *needed = DWORD(total);
  if (returned) *returned = 0;
  if (total == 0) return TRUE;
  if (!out || cb < total) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memset(out, 0, total);
  Packer pack(out, total, fixed);
  pack.SetNeeded(0);
  auto* recs = reinterpret_cast<Rec*>(out);
  for (size_t i = 0; i < count; ++i) {
    recs[i] = Rec{};
    fill(i, recs[i], pack);
  }
  if (returned) *returned = DWORD(count);
  return TRUE;
}

}  // namespace win32::spooler

namespace win32::spooler {

// A registry key of the spooler, closed when it goes.
class SpoolKey {
 public:
  SpoolKey(HKEY root, const std::u16string& path, bool create);
  ~SpoolKey();
  SpoolKey(const SpoolKey&) = delete;
  SpoolKey& operator=(const SpoolKey&) = delete;
  explicit operator bool() const { return key_.is_valid(); }
  HKEY get() const { return key_.get(); }
  std::u16string String(const char16_t* name, const std::u16string& fallback = u"") const;
  DWORD Dword(const char16_t* name, DWORD fallback) const;
  bool SetString(const char16_t* name, const std::u16string& value);
  bool SetDword(const char16_t* name, DWORD value);

 private:
  win32::ScopedHKey key_;
};

inline constexpr char16_t kPrintKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print";
inline constexpr char16_t kMonitorsKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors";

}  // namespace win32::spooler

namespace win32::spooler {
std::u16string PrinterKeyPath(const std::u16string& name);
DEVMODEW DefaultDevMode(const std::u16string& name, const gdi::PrinterPaper& paper, short orientation, short color);
void SpoolCopyName(WCHAR* to, size_t n, const std::u16string& s);
BOOL PackPrintersAt(DWORD level, const std::vector<PrinterDef>& list, LPBYTE out, DWORD cb, LPDWORD needed,
                    LPDWORD returned);
}  // namespace win32::spooler

namespace win32::spooler {
bool PrinterPaused(const std::u16string& printer);
bool OutputPathUsable(const std::u16string& output);
std::optional<JobRecord> NewSpoolJob(const PrinterDef& printer, const std::u16string& document,
                                     const std::u16string& output, const std::u16string& datatype, short copies);
// Ends spooling: the job goes out unless it or its printer is held; false when it failed.
bool EndSpooling(JobRecord& job);
// Cancels the job: its spool file goes, the record stays as deleted.
void CancelJob(JobRecord& job);
void CountRawPage(DWORD id);
// The shell's "print" of a document file (a Windows or native path) on the default printer.
DWORD PrintDocumentFile(const std::u16string& path);
// The printer DC's jobs, for the seam of gdi_spool.h.
int StartDcJob(const std::u16string& printer, const DOCINFOW& doc, const DEVMODEW* devmode, std::string& pdfPath);
void DcPageDone(int id, int pages);
bool EndDcJob(int id, int pages, bool completed);
}  // namespace win32::spooler
