// The spooler as tests and tools see it: every job with its state and spool file, the answers
// to the property dialogs, the CUPS server in use and the spooler's own thread.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "win32/winspool.h"

namespace win32::spooler {

// A job of either back end; finished and cancelled jobs of the root's spool stay listed here
// (not in EnumJobsW) until the root goes.
struct JobRecord {
  DWORD id = 0;
  std::u16string printer, document, user, machine, datatype, output;
  uid_t owner = 0;
  DWORD status = 0;  // JOB_STATUS_*
  DWORD pages = 0;
  DWORD size = 0;
  short copies = 1;
  ULONGLONG submitted = 0;  // FILETIME ticks
  bool cups = false;        // a job of a CUPS queue
  DWORD cupsJob = 0;        // its id in CUPS (the id EnumJobsW shows for the queue)
  std::filesystem::path data;  // the spool file while the job is queued
  std::filesystem::path delivered;  // the file a "PDF:" or output-file job became
};
std::vector<JobRecord> Jobs();
std::optional<JobRecord> FindJob(DWORD id);
// The spool folder of the root ($VELDRA_ROOT/spool), made 0700 when missing.
std::filesystem::path SpoolFolder();

// Adds a printer of the root's spool (or changes it): port ("PDF:", "FILE:" or a monitor's port),
// paper in tenths of a millimetre, resolution and a directory for "PDF:" output ("" = temp).
bool AddLocalPrinter(const std::u16string& name, const std::u16string& port, long paperWidth = 2100,
                     long paperLength = 2970, int dpi = 300, const std::u16string& directory = u"");

// The property dialogs, answered by a test (the UI driver) or left unanswered (cancelled).
enum class PrinterDialog { DocumentProperties, PrinterProperties, Print };
struct PrinterDialogRequest {
  PrinterDialog kind;
  std::u16string printer;
  DEVMODEW devmode;  // what the dialog shows; the answer may change it
};
// Answers true for OK (with the changed devmode), false for Cancel. An empty answer cancels.
using PrinterDialogAnswer = std::function<bool(PrinterDialogRequest& request)>;
void SetPrinterDialogAnswer(PrinterDialogAnswer answer);
// Every dialog asked for, oldest first.
std::vector<PrinterDialogRequest> PrinterDialogRequests();

// The CUPS server: the HKLM "...\Control\Print" value "CupsServer" (a socket path or host:port;
// "none" turns CUPS off), else $CUPS_SERVER, else the local socket /run/cups/cups.sock when it
// exists. Empty when CUPS is not used.
std::string CupsServer();
// True when the server answers (asked once per server name and root).
bool CupsAvailable();

// Runs `task` on the spooler's thread and waits for it (monitor calls run there).
void RunOnSpoolerThread(const std::function<void()>& task);

}  // namespace win32::spooler
