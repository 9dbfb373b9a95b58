/*
 * Collects the insertion strings and raw bytes of a report, writes reports to the Windows event
 * log, and renders the same messages as English text. CEventLog::Report takes the strings from a
 * CEventStrings, derives the event type from the identifier through EventTypeOf and passes both to
 * ReportEventA. Register must have succeeded first, since Report needs its handle. Configure works
 * on the registry alone and needs no handle. EventMessage uses neither the log nor the registry,
 * but the table inside it.
 */
#include "tpxservice/event_log.h"

#include <cstring>

#include "tpxservice/console.h"
#include "win32/eventlog.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"

namespace tpxsvc {

CEventStrings::CEventStrings(const char* text, const void* data, std::uint32_t size) {
  Add(text);
  // The bytes are copied, so the caller's buffer need not outlive the object. A null pointer or a
  // size of 0 leaves the data empty.
  if (data && size) data_.assign(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + size);
}

CEventStrings::CEventStrings(std::uint32_t number) { AddNumber(number); }

void CEventStrings::Add(const char* text) {
  if (strings_.size() >= kCapacity) return;
  // A null text still takes a place as an empty string, so the strings after it keep their %n
  // numbers.
  strings_.emplace_back(text ? text : "");
}

// Radixes outside 2..32 must not reach digitsOf: base 0 would divide by zero, base 1 would never
// end, and the digit table has 32 entries. They take the hexadecimal branch instead. For example,
// 255 with radix 16 gives "0xff", 8 with radix 8 gives "010", and 5 with radix 2 gives
// "101(base:2)".
void CEventStrings::AddNumber(std::uint32_t value, unsigned radix) {
  static const char digits[] = "0123456789abcdefghijklmnopqrstuv";
  // Captures value by reference and divides it down to 0, so it can be used once per call of
  // AddNumber.
  auto digitsOf = [&](unsigned base) {
    std::string out;
    // The body runs before the test, so that 0 yields the digit "0" and not an empty string.
    do {
      out.insert(out.begin(), digits[value % base]);
      value /= base;
    } while (value);
    return out;
  };
  if (radix == 10) {
    Add(digitsOf(10).c_str());
  } else if (radix == 16 || radix < 2 || radix > 32) {
    Add(("0x" + digitsOf(16)).c_str());
  } else if (radix == 8) {
    Add(("0" + digitsOf(8)).c_str());
  } else {
    Add((digitsOf(radix) + "(base:" + std::to_string(radix) + ")").c_str());
  }
}

void CEventStrings::Clear() {
  strings_.clear();
  data_.clear();
}

// keyPath_ is built from source_, because sourceName has been moved from by then. This relies on
// source_ being declared before keyPath_ in the class.
CEventLog::CEventLog(std::string sourceName)
    : source_(std::move(sourceName)),
      keyPath_("SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\" + source_) {}

CEventLog::~CEventLog() { Deregister(); }

bool CEventLog::Configure(const std::string& messageFile) {
  win32::ScopedHKey key;
  // Opens the key if it already exists, so a repeated call overwrites the values of an earlier
  // one.
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                      key.receive(), nullptr) != ERROR_SUCCESS)
    return false;
  // The 7 is the sum of the event type bits for error (1), warning (2) and information (4).
  const DWORD types = 7, debug = 0;
  // The size of a REG_SZ value includes the terminating null, hence the + 1.
  RegSetValueExA(key.get(), "EventMessageFile", 0, REG_SZ,
                 reinterpret_cast<const BYTE*>(messageFile.c_str()),
                 static_cast<DWORD>(messageFile.size() + 1));
  RegSetValueExA(key.get(), "TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types), 4);
  RegSetValueExA(key.get(), "DebugMode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&debug), 4);
  return true;
}

bool CEventLog::Register() {
  if (source_.empty()) return false;
  // Releases the handle of an earlier call, which would otherwise be lost when handle_ is
  // overwritten.
  Deregister();
  handle_ = RegisterEventSourceA(nullptr, source_.c_str());
  if (!handle_) {
    WriteConsoleLine("RegisterEventSource() failed\r\n");
    return false;
  }
  return true;
}

// Clearing the handle makes a second call harmless, such as the destructor's after an explicit
// Deregister, and makes Report drop what follows.
void CEventLog::Deregister() {
  if (handle_) DeregisterEventSource(handle_);
  handle_ = nullptr;
}

void CEventLog::Report(DWORD id) { Report(id, CEventStrings()); }

void CEventLog::Report(DWORD id, const CEventStrings& strings) {
  if (!handle_) return;
  // These pointers refer to the text held by the caller's object. They need to last just for the
  // ReportEventA call, so nothing is copied.
  std::vector<LPCSTR> texts;
  for (const std::string& s : strings.strings()) texts.push_back(s.c_str());
  const auto& data = strings.data();
  ReportEventA(handle_, EventTypeOf(id), 0, id, nullptr, strings.count(),
               static_cast<DWORD>(data.size()), texts.empty() ? nullptr : texts.data(),
               data.empty() ? nullptr : const_cast<unsigned char*>(data.data()));
}

// Shifting the unsigned identifier by 30 leaves its two severity bits: 0x8002000C gives 2, a
// warning, and 0xC0020002 gives 3, an error.
WORD EventTypeOf(DWORD id) {
  switch (id >> 30) {
    case 0: return EVENTLOG_SUCCESS;
    case 1: return EVENTLOG_INFORMATION_TYPE;
    case 2: return EVENTLOG_WARNING_TYPE;
    default: return EVENTLOG_ERROR_TYPE;
  }
}

// Matches the whole identifier, not just the message number: kEvInstalled and kEvStarted both have
// number 1 and differ in the facility. With the strings "Event" and "8", kEvNoResource yields "A
// system resource of type Event could not be allocated." and then "The specific error code is 8."
std::string EventMessage(DWORD id, const std::vector<std::string>& strings) {
  struct Entry {
    DWORD id;
    const char* text;
  };
  // An identifier added to the header needs an entry here too, or EventMessage returns an empty
  // string for it.
  static const Entry table[] = {
      {kEvInstalled, "The service has been created and installed in the service control manager database.\r\n"},
      {kEvStarted, "The service has been started.\r\n"},
      {kEvStopped, "The service has been stopped.\r\n"},
      {kEvShutDown, "The service has been shut down.\r\n"},
      {kEvConsoleShutDown,
       "The service has been shut down by the console handler.\r\n(See Microsoft Knowledge Base Q230449: "
       "Service Control Handler May Not Receive SERVICE_CONTROL_SHUTDOWN Notification Bug Fix)\r\n"},
      {kEvPaused, "The service has been paused.\r\n"},
      {kEvResumed, "The service has been resumed.\r\n"},
      {kEvFileLogging, "File logging is active. All log messages will be written to file '%1'.\r\n"},
      {kEvNoConsoleHandler,
       "The ServiceMain function could not set the console control handler.\r\nThe specific error code is %1.\r\n"},
      {kEvDatabaseDirty,
       "The database was not properly closed and requires a rebuild.\r\nThe wait hint to the service control "
       "manager has been set to %1\r\nseconds. It is nevertheless possible that the service startup\r\ntimes "
       "out. In this case you will need to stop the service,\r\ndelete all files in the database directory and "
       "start the service\r\nagain.\r\n"},
      {kEvNoDispatcher,
       "The service control dispatcher could not connect the main thread of the\r\nservice process to the "
       "service control manager.\r\nThe specific error code is %1.\r\n"},
      {kEvNoCtrlHandler,
       "The 'ServiceMain' function of the service could not register the control handler\r\nfunction with the "
       "control dispatcher.\r\nThe specific error code is %1.\r\n"},
      {kEvNoResource, "A system resource of type %1 could not be allocated.\r\nThe specific error code is %2.\r\n"},
      {kEvWaitFailed,
       "An error occurred while waiting for the termination signal of the service.\r\nThe specific error code "
       "is %1.\r\n"},
      {kEvNoStatus,
       "The service could not notify the service control manager of its status '%1'. \r\nThe specific error "
       "code is %2.\r\n"},
      {kEvStartFailed, "The service could not be started.\r\nThe internal error code of the service is %1.\r\n"},
      {kEvStartFailedText,
       "The service could not be started.\r\nThe internal error code of the service is %1.\r\nThe error "
       "description: %2\r\n"},
      {kEvResumeFailed,
       "The service could not be resumed and will be aborted.\r\nThe internal error code of the service is "
       "%1.\r\n"},
      {kEvInitFailed,
       "The service or one of its subsystems failed to initialize.\r\nPlease refer to log file '%1' for "
       "detailed information.\r\n"},
      {kEvLogFileFailed,
       "The service could not open log file %1.\r\nTpxSvc is a service and runs in SYSTEM context.\r\nPlease "
       "check that SYSTEM has sufficient privileges in the log file directory.\r\n"},
      {kEvFolderMissing, "The required directory '%1' does not exist.\r\n"},
  };
  for (const Entry& e : table) {
    if (e.id != id) continue;
    std::string out;
    for (const char* p = e.text; *p; ++p) {
      // One digit is read, so "%12" would mean %1 followed by a 2. At the end of the text p[1] is
      // the terminating null, which fails the test.
      if (p[0] == '%' && p[1] >= '1' && p[1] <= '9') {
        const std::size_t n = static_cast<std::size_t>(p[1] - '1');
        // A placeholder without a matching string vanishes from the output. Inserted text is not
        // scanned for further placeholders.
        if (n < strings.size()) out += strings[n];
        // Skips the digit; the loop's own increment then moves on to the next character.
        ++p;
      } else {
        out += *p;
      }
    }
    return out;
  }
  return {};
}

}  // namespace tpxsvc
