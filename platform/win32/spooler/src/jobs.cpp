// Jobs of the root's spool and of CUPS queues: raw jobs, jobs of printer DCs, AddJob/ScheduleJob,
// job information and control, and the hand-over of a spooled job to its printer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "handles_internal.h"
#include "spool_internal.h"
#include "win32/path_map.h"
#include "win32/security.h"
#include "win32/systime.h"
#include "win32/utf.h"

namespace win32::spooler {

namespace {
// Carries print jobs from creation to delivery and implements the Win32 job calls on top. Raw jobs
// (StartDocPrinterW, WritePrinter, EndDocPrinter), printer DC jobs and AddJobW jobs all begin in
// NewSpoolJob, which saves a record, and end in EndSpooling, which either keeps the job held or
// passes it to DeliverJob. The saved record is the shared state: steps reload it by id, so a
// cancel or pause made elsewhere is noticed. Handles live in one table under a mutex and keep only
// the ids and the open file of their unfinished jobs.
std::mutex handleMutex;
// Guarded by handleMutex, as is nextHandle. The shared pointers let a call finish with its
// PrinterHandle after another thread has taken it out of the table.
std::map<HANDLE, std::shared_ptr<PrinterHandle>> handleTable;
ULONG_PTR nextHandle = 0x5300;
}  // namespace


// An unknown printer counts as not paused, so the job goes on to DeliverJob, which reports the
// missing printer.
bool PrinterPaused(const std::u16string& printer) {
  auto p = FindPrinter(printer);
  return p && !p->cups && (p->status & PRINTER_STATUS_PAUSED);  // a CUPS queue holds its own jobs
}

// The native path of a document's output file; false for a name that cannot be one or a folder
// that does not exist or cannot be written.
bool OutputPath(const std::u16string& output, std::string& native) {
  // A trailing slash names a folder, not a file.
  if (!MapPath(output, native) || native.empty() || native.back() == '/') return false;
  std::filesystem::path dir = std::filesystem::path(native).parent_path();
  struct stat st;
  // An existing file is accepted and will be replaced; an existing folder is not.
  if (stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return false;
  // Creating a file needs both write and search permission on the folder. A bare file name has no
  // parent path, so the current folder is tested.
  return access(dir.empty() ? "." : dir.c_str(), W_OK | X_OK) == 0;
}

bool OutputPathUsable(const std::u16string& output) {
  std::string native;
  return OutputPath(output, native);
}

// Copies the spool file to `target` through a private temporary beside it, renamed in place.
bool CopyOut(const std::filesystem::path& data, const std::filesystem::path& target) {
  // The temporary lies in the target's folder because rename works only within one file system.
  // Readers of the target thus see the old file or the whole new one, not a half-written copy.
  std::filesystem::path part = target;
  part += ".part";
  std::error_code ec;
  // A leftover from an interrupted copy would make copy_file fail, since it does not overwrite by
  // default.
  std::filesystem::remove(part, ec);
  std::filesystem::copy_file(data, part, ec);
  if (ec || std::rename(part.c_str(), target.c_str()) != 0) {
    std::filesystem::remove(part, ec);
    return false;
  }
  return true;
}

// A new job record of `printer`, spooling, with an empty private spool file.
std::optional<JobRecord> NewSpoolJob(const PrinterDef& printer, const std::u16string& document,
                                const std::u16string& output, const std::u16string& datatype, short copies) {
  JobRecord job;
  job.id = NewJobId();
  // Id 0 means that no id could be had; callers also use 0 for "no job", so it must not reach a
  // record.
  if (!job.id) {
    SetLastError(ERROR_ACCESS_DENIED);
    return std::nullopt;
  }
  job.printer = printer.name;
  job.document = document;
  job.output = output;
  job.datatype = datatype;
  // A thread acting for a client (a pipe port's) spools in the client's name: its monitor calls
  // then run as that account.
  const uid_t owner = win32::ImpersonatedAccount().value_or(geteuid());
  // SetJobW later compares this owner with the caller's account to decide who may control the job.
  job.owner = owner;
  job.user = UserNameOf(owner);
  char host[256] = {};
  // One byte less than the buffer is offered, so the zeroed last byte still ends a truncated name.
  gethostname(host, sizeof host - 1);
  job.machine = u"\\\\" + Utf8ToUtf16(host);
  job.status = JOB_STATUS_SPOOLING;
  // A zero or negative count from the device mode becomes one copy.
  job.copies = copies > 0 ? copies : 1;
  job.submitted = NowFileTime();
  job.data = JobDataPath(job.id);
  {
    SpoolerFiles self;  // the caller may act for another account
    std::error_code ec;
    // Clears a file left under the same id. The new file is created later by whoever writes the
    // job.
    std::filesystem::remove(job.data, ec);
  }
  if (!SaveJob(job)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return std::nullopt;
  }
  return job;
}

// The record holds 32 bits, so sizes from 4 GiB up are shown as 0xFFFFFFFF instead of wrapping; an
// unreadable file counts as 0.
DWORD FileSize(const std::filesystem::path& p) {
  std::error_code ec;
  auto n = std::filesystem::file_size(p, ec);
  return ec ? 0 : DWORD(std::min<std::uintmax_t>(n, 0xFFFFFFFFu));
}

// A job whose spooling ended: it goes out unless it or its printer is held.
bool EndSpooling(JobRecord& job) {
  // The saved record is read again because the job may have been cancelled or paused while its
  // data was being written.
  auto fresh = LoadJob(job.id);
  if (fresh && (fresh->status & JOB_STATUS_DELETED)) {  // cancelled while spooling
    std::filesystem::remove(job.data);
    job = *fresh;
    SetLastError(ERROR_PRINT_CANCELLED);
    return false;
  }
  // Only the pause is merged, so the caller's other fields, such as the page count, are kept.
  if (fresh) job.status |= fresh->status & JOB_STATUS_PAUSED;
  // The data may have been written by a program that was given the path, so the mode is set here
  // to owner only.
  chmod(job.data.c_str(), 0600);
  job.size = FileSize(job.data);
  job.status &= ~JOB_STATUS_SPOOLING;
  // A held job is saved without the spooling flag, which lets ReleaseHeldJobs or a resume deliver
  // it later.
  if ((job.status & JOB_STATUS_PAUSED) || PrinterPaused(job.printer)) return SaveJob(job);
  return DeliverJob(job);
}

// Removes the data but keeps the record, marked as deleted. EndSpooling relies on that mark to
// stop a job whose writer is still at work.
void CancelJob(JobRecord& job) {
  SpoolerFiles self;
  std::error_code ec;
  std::filesystem::remove(job.data, ec);
  job.status = (job.status & ~(JOB_STATUS_SPOOLING | JOB_STATUS_PRINTING)) | JOB_STATUS_DELETED;
  SaveJob(job);
}

// The handle knows only the job's id, so the count is kept in the saved record; a missing record
// is ignored.
void CountRawPage(DWORD id) {
  if (auto job = LoadJob(id)) {
    ++job->pages;
    SaveJob(*job);
  }
}

HANDLE AddPrinterHandle(std::shared_ptr<PrinterHandle> h) {
  std::lock_guard<std::mutex> lock(handleMutex);
  HANDLE v = reinterpret_cast<HANDLE>(nextHandle);
  // Values grow in steps of 4, as 0x5300, 0x5304, 0x5308, so a closed handle's value is not soon
  // given to another printer.
  nextHandle += 4;
  handleTable[v] = std::move(h);
  return v;
}

// A handle of the wrong kind fails just like an unknown one, so a server handle cannot be used for
// printing.
std::shared_ptr<PrinterHandle> FindPrinterHandle(HANDLE handle, PrinterHandle::Kind kind) {
  std::lock_guard<std::mutex> lock(handleMutex);
  auto it = handleTable.find(handle);
  if (it == handleTable.end() || it->second->kind != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second;
}

// Accepts a handle of any kind and leaves the last error alone. The entry goes, but the object
// lives until its last user lets go.
std::shared_ptr<PrinterHandle> TakePrinterHandle(HANDLE handle) {
  std::lock_guard<std::mutex> lock(handleMutex);
  auto it = handleTable.find(handle);
  if (it == handleTable.end()) return nullptr;
  auto h = it->second;
  handleTable.erase(it);
  return h;
}

// The file is closed before its job is cancelled, and both fields are reset so that a new document
// can be started on the handle.
void AbortPrinterJob(PrinterHandle& h) {
  if (h.rawFd >= 0) close(h.rawFd);
  h.rawFd = -1;
  if (auto job = LoadJob(h.rawJob)) CancelJob(*job);
  h.rawJob = 0;
}

// Takes the first route that fits: CUPS queue, output file, monitor port, then the printer's
// folder. The spool file is removed only after success, so a failed job still has its data for a
// restart.
bool DeliverJob(JobRecord& job) {
  auto printer = FindPrinter(job.printer);
  if (!printer) {
    job.status |= JOB_STATUS_ERROR;
    SaveJob(job);
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return false;
  }
  // Marks of an earlier attempt are cleared, and the printing state is saved before the transfer,
  // which may take a while.
  job.status = (job.status & ~(JOB_STATUS_ERROR | JOB_STATUS_RESTART)) | JOB_STATUS_PRINTING;
  SaveJob(job);
  bool ok = false;
  std::string native;
  if (printer->cups) {
    ok = CupsSubmit(job, job.data, false);
  } else if (!job.output.empty()) {
    ok = OutputPath(job.output, native) && CopyOut(job.data, native);
    if (ok) job.delivered = native;
  } else if (IsMonitorPort(printer->port)) {
    ok = SendToMonitorPort(printer->port, job, job.data);
    // The monitor reports through SetJobW, which changes the saved record and not this copy;
    // without the merge the saves below would lose its mark.
    if (auto fresh = LoadJob(job.id)) job.status |= fresh->status & JOB_STATUS_PRINTED;  // the monitor's report
  } else {
    std::filesystem::path dir = printer->paper.directory.empty() ? std::filesystem::temp_directory_path()
                                                                 : std::filesystem::path(Utf16ToUtf8(printer->paper.directory));
    std::string name = gdi::DocumentFileName(job.document);
    // Swaps the last four characters, so "Report.pdf" becomes "Report.prn"; the name must
    // therefore end in a three-letter extension.
    if (job.datatype != u"PDF") name.replace(name.size() - 4, 4, ".prn");
    std::filesystem::path target = dir / name;
    ok = CopyOut(job.data, target);
    if (ok) job.delivered = target;
  }
  job.status &= ~JOB_STATUS_PRINTING;
  if (!ok) {
    job.status |= JOB_STATUS_ERROR;
    SaveJob(job);
    if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_WRITE_FAULT);
    return false;
  }
  job.status |= JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE;
  std::error_code ec;
  std::filesystem::remove(job.data, ec);
  return SaveJob(job);
}

// Jobs still spooling are left to EndSpooling, and jobs paused on their own stay paused although
// the printer runs again.
void ReleaseHeldJobs(const std::u16string& printer) {
  for (auto& job : LoadJobs())
    if (job.printer == printer && JobQueued(job) && !(job.status & (JOB_STATUS_SPOOLING | JOB_STATUS_PAUSED)))
      DeliverJob(job);
}

// ---- The printer DC's jobs (the seam of gdi_spool.h).

int StartDcJob(const std::u16string& printerName, const DOCINFOW& doc, const DEVMODEW* devmode,
               std::string& pdfPath) {
  auto printer = FindPrinter(printerName);
  if (!printer) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return 0;
  }
  std::u16string output = doc.lpszOutput ? doc.lpszOutput : u"";
  std::string native;
  // The output path is tested before a job exists, so a bad name leaves no record behind.
  if (!output.empty() && !OutputPath(output, native)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  DEVMODEW dm = MergeDevMode(*printer, devmode);
  auto job = NewSpoolJob(*printer, doc.lpszDocName ? doc.lpszDocName : u"", output, u"PDF", dm.dmCopies);
  if (!job) return 0;
  pdfPath = job->data.string();
  return int(job->id);
}

// Here pages is the total so far, not an increment, so a repeated call does no harm.
void DcPageDone(int id, int pages) {
  if (auto job = LoadJob(DWORD(id)); job && JobQueued(*job)) {
    job->pages = DWORD(pages);
    SaveJob(*job);
  }
}

// Returns false only when ending the spooling fails; an abandoned document or a missing record
// counts as done.
bool EndDcJob(int id, int pages, bool completed) {
  auto job = LoadJob(DWORD(id));
  if (!job) return true;
  job->pages = DWORD(pages);
  if (!completed) {
    CancelJob(*job);
    return true;
  }
  return EndSpooling(*job);
}

}  // namespace win32::spooler

namespace {

using win32::spooler::FindPrinterHandle;
using win32::spooler::JobRecord;
using win32::spooler::PrinterHandle;

SYSTEMTIME SubmittedTime(ULONGLONG ticks) {
  // FILETIME takes the low half first: 0x01DA000012345678 becomes 0x12345678 and 0x01DA0000.
  FILETIME ft{DWORD(ticks), DWORD(ticks >> 32)};
  SYSTEMTIME st{};
  FileTimeToSystemTime(&ft, &st);
  return st;
}

// Strings go through the packer, which gives the pointers to store in the record. PackJobs picks
// this overload or the next by record type.
void FillJob(const JobRecord& j, DWORD position, JOB_INFO_1W& r, win32::spooler::Packer& pack) {
  r.JobId = j.id;
  r.pPrinterName = pack.Put(j.printer);
  r.pMachineName = pack.Put(j.machine);
  r.pUserName = pack.Put(j.user);
  r.pDocument = pack.Put(j.document);
  r.pDatatype = pack.Put(j.datatype);
  r.pStatus = nullptr;
  r.Status = j.status;
  r.Priority = 1;
  r.Position = position;
  r.TotalPages = j.pages;
  // Progress within a job is not tracked, so this is zero until the job is marked printed and then
  // the full count.
  r.PagesPrinted = (j.status & JOB_STATUS_PRINTED) ? j.pages : 0;
  r.Submitted = SubmittedTime(j.submitted);
}

void FillJob(const JobRecord& j, DWORD position, JOB_INFO_2W& r, win32::spooler::Packer& pack) {
  r.JobId = j.id;
  r.pPrinterName = pack.Put(j.printer);
  r.pMachineName = pack.Put(j.machine);
  r.pUserName = pack.Put(j.user);
  r.pDocument = pack.Put(j.document);
  r.pNotifyName = pack.Put(j.user);
  r.pDatatype = pack.Put(j.datatype);
  r.pPrintProcessor = pack.Put(u"WinPrint");
  r.pParameters = pack.Put(u"");
  r.pDriverName = pack.Put(u"Veldra PDF");
  r.pDevMode = nullptr;
  r.pStatus = nullptr;
  r.Status = j.status;
  r.Priority = 1;
  r.Position = position;
  r.TotalPages = j.pages;
  r.Size = j.size;
  r.Submitted = SubmittedTime(j.submitted);
  r.PagesPrinted = (j.status & JOB_STATUS_PRINTED) ? j.pages : 0;
}

// The queued jobs of the handle's printer, oldest first.
std::vector<JobRecord> QueuedJobsOf(const PrinterHandle& h) {
  if (h.printer.cups) return win32::spooler::CupsJobs(h.printer.name);
  std::vector<JobRecord> out;
  for (auto& j : win32::spooler::LoadJobs())
    if (j.printer == h.printer.name && win32::spooler::JobQueued(j)) out.push_back(j);
  return out;
}

// Positions start at firstPosition and rise by one: with 3, the records get 3, 4, 5.
template <class Rec>
BOOL PackJobs(const std::vector<JobRecord>& jobs, DWORD firstPosition, LPBYTE out, DWORD cb, LPDWORD needed,
              LPDWORD returned) {
  return win32::spooler::PackRecords<Rec>(out, cb, jobs.size(), needed, returned,
                                          [&](size_t i, Rec& r, win32::spooler::Packer& pack) {
                                            FillJob(jobs[i], DWORD(firstPosition + i), r, pack);
                                          });
}

}  // namespace

DWORD StartDocPrinterW(HANDLE handle, DWORD level, LPBYTE info) {
  auto h = FindPrinterHandle(handle, PrinterHandle::Printer);
  if (!h) return 0;
  if (level != 1 || !info) {
    SetLastError(level != 1 ? ERROR_INVALID_LEVEL : ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A handle carries one raw job at a time; the previous one must be ended or aborted first.
  if (h->rawJob) {
    SetLastError(ERROR_INVALID_PRINTER_STATE);
    return 0;
  }
  const auto* doc = reinterpret_cast<const DOC_INFO_1W*>(info);
  // The document's own type wins, then the one set on the handle, then RAW. An empty string counts
  // as not given.
  std::u16string datatype = doc->pDatatype && *doc->pDatatype ? doc->pDatatype
                            : h->datatype.empty()             ? u"RAW"
                                                              : h->datatype;
  if (datatype != u"RAW" && datatype != u"PDF") {
    SetLastError(ERROR_INVALID_DATATYPE);
    return 0;
  }
  std::u16string output = doc->pOutputFile ? doc->pOutputFile : u"";
  if (!output.empty() && !win32::spooler::OutputPathUsable(output)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  auto job = win32::spooler::NewSpoolJob(h->printer, doc->pDocName ? doc->pDocName : u"", output, datatype,
                                       h->devmode.dmCopies);
  if (!job) return 0;
  int fd = win32::spooler::CreatePrivateFile(job->data);
  if (fd < 0) {
    // The record was saved already, so it is cancelled instead of staying in the queue as
    // spooling.
    win32::spooler::CancelJob(*job);
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  // The handle is changed only after both record and file exist, so a failed start leaves it free
  // for another try.
  h->rawJob = job->id;
  h->rawFd = fd;
  return job->id;
}

// Pages need no preparation in a raw job; the call only checks that a document is open, and
// EndPagePrinter does the counting.
BOOL StartPagePrinter(HANDLE handle) {
  auto h = FindPrinterHandle(handle, PrinterHandle::Printer);
  if (!h) return FALSE;
  if (!h->rawJob) {
    SetLastError(ERROR_SPL_NO_STARTDOC);
    return FALSE;
  }
  return TRUE;
}

BOOL EndPagePrinter(HANDLE handle) {
  auto h = FindPrinterHandle(handle, PrinterHandle::Printer);
  if (!h) return FALSE;
  if (!h->rawJob) {
    SetLastError(ERROR_SPL_NO_STARTDOC);
    return FALSE;
  }
  win32::spooler::CountRawPage(h->rawJob);
  return TRUE;
}

BOOL WritePrinter(HANDLE handle, LPVOID buf, DWORD cb, LPDWORD written) {
  // Set before any check, so early failures report zero bytes.
  if (written) *written = 0;
  auto h = FindPrinterHandle(handle, PrinterHandle::Printer);
  if (!h) return FALSE;
  if (!h->rawJob || h->rawFd < 0) {
    SetLastError(ERROR_SPL_NO_STARTDOC);
    return FALSE;
  }
  if (cb && !buf) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const char* p = static_cast<const char*>(buf);
  DWORD done = 0;
  while (done < cb) {
    // A write may take only part of the data: if 6 of 10 bytes go out, the next turn sends the
    // remaining 4 from offset 6.
    ssize_t n = write(h->rawFd, p + done, cb - done);
    if (n < 0) {
      // A signal interrupted the write before any byte went out, so it is simply tried again.
      if (errno == EINTR) continue;
      SetLastError(errno == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
      if (written) *written = done;
      return FALSE;
    }
    done += DWORD(n);
  }
  if (written) *written = done;
  return TRUE;
}

BOOL EndDocPrinter(HANDLE handle) {
  auto h = FindPrinterHandle(handle, PrinterHandle::Printer);
  if (!h) return FALSE;
  if (!h->rawJob) {
    SetLastError(ERROR_SPL_NO_STARTDOC);
    return FALSE;
  }
  // Closing can report a late write error, in which case the data may be incomplete and the job is
  // cancelled below.
  bool closed = close(h->rawFd) == 0;
  h->rawFd = -1;
  DWORD id = h->rawJob;
  // The handle is released before the outcome is known, so a new document can start even after a
  // failed delivery.
  h->rawJob = 0;
  auto job = win32::spooler::LoadJob(id);
  if (!job || !closed) {
    if (job) win32::spooler::CancelJob(*job);
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
  }
  return win32::spooler::EndSpooling(*job) ? TRUE : FALSE;
}

BOOL AbortPrinter(HANDLE handle) {
  auto h = FindPrinterHandle(handle, PrinterHandle::Printer);
  if (!h) return FALSE;
  if (!h->rawJob) {
    SetLastError(ERROR_SPL_NO_STARTDOC);
    return FALSE;
  }
  win32::spooler::AbortPrinterJob(*h);
  return TRUE;
}

BOOL AddJobW(HANDLE handle, DWORD level, LPBYTE out, DWORD cb, LPDWORD needed) {
  auto h = FindPrinterHandle(handle, PrinterHandle::Printer);
  if (!h) return FALSE;
  if (level != 1 || !needed) {
    SetLastError(level != 1 ? ERROR_INVALID_LEVEL : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string path = win32::Utf8ToUtf16(win32::spooler::JobDataPath(99999).string());
  DWORD probe = 0;
  // The size first: a record and the longest spool path.
  if (!win32::spooler::PackRecords<ADDJOB_INFO_1W>(nullptr, 0, 1, needed, &probe,
                                                   [&](size_t, ADDJOB_INFO_1W& r, win32::spooler::Packer& pack) {
                                                     r.Path = pack.Put(path);
                                                   }) &&
      (!out || cb < *needed))
    return FALSE;
  auto job = win32::spooler::NewSpoolJob(h->printer, u"", u"", h->datatype.empty() ? u"RAW" : h->datatype,
                                       h->devmode.dmCopies);
  if (!job) return FALSE;
  int fd = win32::spooler::CreatePrivateFile(job->data);
  if (fd < 0) {
    win32::spooler::CancelJob(*job);
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // The caller writes the file by its path, so the descriptor is not kept; the file exists already
  // with its private mode.
  close(fd);
  // ScheduleJob accepts only ids listed here, which ties the job to the handle that added it.
  h->addedJobs.push_back(job->id);
  path = win32::Utf8ToUtf16(job->data.string());
  DWORD id = job->id;
  return win32::spooler::PackRecords<ADDJOB_INFO_1W>(out, cb, 1, needed, &probe,
                                                     [&](size_t, ADDJOB_INFO_1W& r, win32::spooler::Packer& pack) {
                                                       r.Path = pack.Put(path);
                                                       r.JobId = id;
                                                     });
}

BOOL ScheduleJob(HANDLE handle, DWORD id) {
  auto h = FindPrinterHandle(handle, PrinterHandle::Printer);
  if (!h) return FALSE;
  auto it = std::find(h->addedJobs.begin(), h->addedJobs.end(), id);
  if (it == h->addedJobs.end()) {
    SetLastError(ERROR_SPL_NO_ADDJOB);
    return FALSE;
  }
  // Taken off first, so scheduling the same id twice fails with ERROR_SPL_NO_ADDJOB.
  h->addedJobs.erase(it);
  auto job = win32::spooler::LoadJob(id);
  if (!job) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return win32::spooler::EndSpooling(*job) ? TRUE : FALSE;
}

BOOL GetJobW(HANDLE handle, DWORD id, DWORD level, LPBYTE out, DWORD cb, LPDWORD needed) {
  auto h = FindPrinterHandle(handle, PrinterHandle::Printer);
  if (!h) return FALSE;
  if (!needed) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The whole queue is read even for one job, because its position depends on the jobs before it.
  auto jobs = QueuedJobsOf(*h);
  auto it = std::find_if(jobs.begin(), jobs.end(), [&](const JobRecord& j) { return j.id == id; });
  if (it == jobs.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Positions count from 1, so the job at index 2 is reported as 3.
  DWORD position = DWORD(it - jobs.begin()) + 1, count = 0;
  std::vector<JobRecord> one{*it};
  if (level == 1) return PackJobs<JOB_INFO_1W>(one, position, out, cb, needed, &count);
  if (level == 2) return PackJobs<JOB_INFO_2W>(one, position, out, cb, needed, &count);
  SetLastError(ERROR_INVALID_LEVEL);
  return FALSE;
}

BOOL EnumJobsW(HANDLE handle, DWORD first, DWORD count, DWORD level, LPBYTE out, DWORD cb, LPDWORD needed,
               LPDWORD returned) {
  auto h = FindPrinterHandle(handle, PrinterHandle::Printer);
  if (!h) return FALSE;
  if (!needed || !returned) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto jobs = QueuedJobsOf(*h);
  // A start beyond the end gives an empty list, not an error. Otherwise the range is cut to the
  // queue: first 2 and count 5 of 4 jobs gives indices 2 and 3. The sum is made in size_t so that
  // a count of 0xFFFFFFFF does not wrap at 32 bits.
  if (first >= jobs.size()) jobs.clear();
  else jobs = std::vector<JobRecord>(jobs.begin() + first, jobs.begin() + std::min<size_t>(jobs.size(), size_t(first) + count));
  if (level == 1) return PackJobs<JOB_INFO_1W>(jobs, first + 1, out, cb, needed, returned);
  if (level == 2) return PackJobs<JOB_INFO_2W>(jobs, first + 1, out, cb, needed, returned);
  SetLastError(ERROR_INVALID_LEVEL);
  return FALSE;
}

BOOL SetJobW(HANDLE handle, DWORD id, DWORD level, LPBYTE info, DWORD command) {
  auto h = FindPrinterHandle(handle, PrinterHandle::Printer);
  if (!h) return FALSE;
  // Level 0 carries no record and only runs the command, so info may be null there.
  if (level > 2 || (level > 0 && !info) || command > JOB_CONTROL_LAST_PAGE_EJECTED) {
    SetLastError(level > 2 ? ERROR_INVALID_LEVEL : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (h->printer.cups) {
    // The records of CUPS jobs belong to the server, so only plain commands are passed on, not
    // changed job details.
    if (level || !command) {
      SetLastError(ERROR_NOT_SUPPORTED);
      return FALSE;
    }
    return win32::spooler::CupsControlJob(h->printer.name, id, command) ? TRUE : FALSE;
  }
  auto job = win32::spooler::LoadJob(id);
  // The job must belong to this handle's printer; an id from another queue is treated as unknown.
  if (!job || job->printer != h->printer.name || !win32::spooler::JobQueued(*job)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Another user's job is theirs to control, or an administrator's; the monitors' reports come
  // from the spooler's own thread.
  if (job->owner != geteuid() && !(h->access & PRINTER_ACCESS_ADMINISTER) &&
      !win32::spooler::OnSpoolerThread()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (level == 1 || level == 2) {
    // Of the record's fields only the document name is taken over. It is saved with whatever the
    // command does next, since the same record is passed on.
    LPWSTR doc = level == 1 ? reinterpret_cast<JOB_INFO_1W*>(info)->pDocument : reinterpret_cast<JOB_INFO_2W*>(info)->pDocument;
    if (doc) job->document = doc;
  }
  bool ok = true;
  switch (command) {
    case 0: break;
    case JOB_CONTROL_PAUSE: job->status |= JOB_STATUS_PAUSED; break;
    case JOB_CONTROL_RESUME:
      job->status &= ~JOB_STATUS_PAUSED;
      // A job still spooling only loses its pause here, and EndSpooling will deliver it. On a
      // paused printer it waits for ReleaseHeldJobs.
      if (!(job->status & JOB_STATUS_SPOOLING) && !win32::spooler::PrinterPaused(job->printer))
        return win32::spooler::DeliverJob(*job) ? TRUE : FALSE;
      break;
    case JOB_CONTROL_CANCEL:
    case JOB_CONTROL_DELETE:
      // CancelJob saves the record itself, so the save at the end is skipped.
      win32::spooler::CancelJob(*job);
      return TRUE;
    case JOB_CONTROL_RESTART:
      // Data still being written cannot be sent yet, so a restart changes nothing at this stage.
      if (job->status & JOB_STATUS_SPOOLING) break;
      // The mark stays on a job that must wait; DeliverJob clears it when the new attempt begins.
      job->status |= JOB_STATUS_RESTART;
      if (!(job->status & JOB_STATUS_PAUSED) && !win32::spooler::PrinterPaused(job->printer))
        return win32::spooler::DeliverJob(*job) ? TRUE : FALSE;
      break;
    case JOB_CONTROL_SENT_TO_PRINTER:
    // Used by port monitors to report progress; DeliverJob picks the flag up from the saved
    // record.
    case JOB_CONTROL_LAST_PAGE_EJECTED: job->status |= JOB_STATUS_PRINTED; break;
  }
  ok = win32::spooler::SaveJob(*job);
  return ok ? TRUE : FALSE;
}
