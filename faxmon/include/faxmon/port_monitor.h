// The fax print-port monitor: a port monitor module with the classic named exports, built twice
// from one source. "FaxSpoolPort.dll" (port "ZBFAX:") hands finished fax files to the launcher of
// the job's owner; "FaxSpoolPort64.dll" (port "QEL:") hands them to the messaging server's pipes
// and splits PostScript jobs into their documents.
//
// Settings: HKLM "Software\Zelbrin\FaxMon" (server: "Software\Wow6432Node\Zelbrin\FaxMon") with
// SendMethod, DefaultDir, LotusDir, BackupPSFile and Dispator_FaxPipe_Host. An empty DefaultDir
// puts the files into the temporary folder of the process (not the root of a drive).
#pragma once

#include <cstdint>
#include <string>

#include "win32/types.h"

namespace faxmon {

enum class Build { Client, Server };

// The one record of the launcher's pipe, 268 bytes both ways.
#pragma pack(push, 1)
struct LauncherRecord {
  std::int32_t command = 0;
  char path[260] = {};
  std::int32_t status = 0;
};
#pragma pack(pop)
static_assert(sizeof(LauncherRecord) == 268);

// How the monitor reaches a receiver's pipe. The default sends the record over the named pipe
// (waiting at most busyWaitMs while it is busy) after checking that the pipe's server runs as
// `owner` when one is named; tests put a stand-in in its place.
class LauncherChannel {
 public:
  virtual ~LauncherChannel() = default;
  // True with the answer; false with a system error code (ERROR_ACCESS_DENIED when the server
  // is not the owner).
  virtual bool Call(const std::u16string& pipe, const std::u16string& owner, const LauncherRecord& request,
                    LauncherRecord& answer, DWORD busyWaitMs, DWORD& error) = 0;
  // Whether a client could open the pipe now (waiting at most waitMs while it is busy).
  virtual bool Reachable(const std::u16string& pipe, DWORD waitMs, DWORD& error) = 0;
};
LauncherChannel& NamedPipeChannel();
// The channel the monitor uses (null: the named pipe).
void SetLauncherChannel(LauncherChannel* channel);

// The bounds of a hand-off: attempts, the pause between them and the wait for a busy pipe.
struct HandOffTiming {
  int attempts = 40;
  DWORD pauseMs = 3000;
  DWORD busyWaitMs = 60000;
};
void SetHandOffTiming(const HandOffTiming& timing);

// What the monitor asks of the spooler that drives it: the printer of a job, the job's owner and
// the report that the job went to the printer (which also closes the printer). The default is
// the platform's spooler; the CUPS backend puts its own in place.
class SpoolerCalls {
 public:
  virtual ~SpoolerCalls() = default;
  virtual bool OpenJobPrinter(const std::u16string& name, HANDLE& printer) = 0;
  virtual std::u16string JobOwner(HANDLE printer, DWORD job) = 0;
  virtual void JobSent(HANDLE printer, DWORD job) = 0;
  // The job's fax file was deleted instead of handed on: its writing failed (writeFailed) or no
  // receiver took it. Called before JobSent; a spooler that can try the job again may.
  virtual void JobDropped(HANDLE, DWORD, bool /*writeFailed*/) {}
  // Whether the spooler lists a port of that name (ignoring case); false when the list cannot be
  // read. The default asks the platform's spooler.
  virtual bool PortExists(const std::u16string& port, bool& exists);
};
// The spooler in use (null: the platform's).
void SetSpoolerCalls(SpoolerCalls* calls);

// Registers both modules with their exports, so that the spooler may load them by name.
void RegisterFaxMonitorModules();
inline constexpr char16_t kClientModule[] = u"FaxSpoolPort.dll";
inline constexpr char16_t kServerModule[] = u"FaxSpoolPort64.dll";

// PostScript jobs of the server build: the documents of a job end at an "@@END" marker inside a
// PostScript string.
// The number of markers in the file; 0 when it cannot be read.
int GetNPecEND(const std::string& path);
// Writes document `part` (from 0) of `source` to `destination`: the job's header up to
// %%EndSetup for every part after the first, the document with its marker blanked, then
// "\r\n%%EOF\r\n" and the end-of-job byte. False when either file cannot be opened.
bool ExtractPartFromPS(int part, const std::string& source, const std::string& destination);

}  // namespace faxmon
