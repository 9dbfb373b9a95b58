// The port record and helpers shared by the monitor's entry points and its hand-off.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "faxmon/driver_stream.h"
#include "faxmon/port_monitor.h"
#include "win32/file.h"
#include "win32/scoped_generic.h"
#include "win32/winspool.h"

namespace faxmon {

// What differs between the two builds.
struct BuildInfo {
  Build build;
  const char16_t* port;
  const char16_t* monitor;
  const char16_t* description;
  const char16_t* settingsKey;
  const char16_t* traceKey;
  int settingsRequest;  // request code of the settings exchange
};
const BuildInfo& InfoOf(Build b);

// The job's output file as the coders' sink.
class HandleSink : public FaxSink {
 public:
  explicit HandleSink(HANDLE h) : handle_(h) {}
  bool Append(const std::uint8_t* data, std::size_t size) override;
  bool WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size) override;
  bool Raw(const std::uint8_t* data, std::size_t size) { return Append(data, size); }

 private:
  bool WriteHere(std::uint64_t offset, const std::uint8_t* data, std::size_t size);
  HANDLE handle_;
  std::uint64_t end_ = 0;
};

struct PipePort;

struct PortRecord {
  explicit PortRecord(Build b);
  const BuildInfo& info;
  DWORD signature = 0x4F56;
  std::u16string portName, monitorName;
  win32::ScopedHandle output;
  std::unique_ptr<HandleSink> sink;
  DriverStream stream;
  std::u16string printerName;
  HANDLE printer = nullptr;
  DWORD jobId = 0;
  DWORD sendMethod = 1;
  OutputFormat format = OutputFormat::Fax;
  bool textSeen = false;
  bool writeFailed = false;
  std::u16string baseName, outputPath, directory, extension;
  // The pipe port: 0x4 requested, 0x8 started, 0x2000 active (0x4000 is cleared with it).
  DWORD flags = 0;
  std::shared_ptr<PipePort> pipePort;
  std::u16string nonspooledDevice, nonspooledTarget;  // defined while a job runs on the pipe port
};

// Trace lines (debugger output and the configured trace file) and event messages.
void TraceLine(Build b, const std::string& text);
void TraceLine(Build b, const std::string& text, const std::u16string& more);
void ReportFaxEvent(DWORD id);

// Settings of the machine for the build: a string (environment variables expanded) or a number.
bool ReadSetting(Build b, const char16_t* name, std::u16string& value);
bool ReadSetting(Build b, const char16_t* name, DWORD& value);
std::u16string ExpandEnvironment(const std::u16string& s);

// Signals the named event "<prefix><printer>" of the server's fax application.
void SignalFaxEvent(Build b, const char* prefix, const std::u16string& printer);

// The hand-off at the end of a job: true when the receiver took the file or there is none.
bool MailIt(PortRecord& rec);
// Server build, after an abort: the server is told that the job ended.
void QuitQelServerConnection(PortRecord& rec);
// Server build, a PostScript job: whether the mail application's pipe can be reached.
bool MailPipeReachable(PortRecord& rec);
BOOL ConfigureFaxPort(Build b, LPWSTR serverName, HWND window, LPWSTR portName);

// The channel in use and the hand-off bounds.
LauncherChannel& Channel();
SpoolerCalls& Spooler();
const HandOffTiming& Timing();
std::string ToAnsi(const std::u16string& s);

}  // namespace faxmon
