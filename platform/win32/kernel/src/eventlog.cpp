/*
 * Records Windows event reports as text: each event goes to syslog and is appended as one line to
 * a log file per source under the system root. A handle carries nothing but the source's name, so
 * each report finds its message files, builds its text and opens its log afresh. The W and A entry
 * points convert their arguments to UTF-8 and share the same inner path. A source must be
 * registered before it can report, and its handle stays valid until it is deregistered.
 */
#include "win32/eventlog.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

#include "win32/codepage.h"
#include "win32/environment.h"
#include "win32/formatmessage.h"
#include "win32/handles.h"
#include "win32/localmem.h"
#include "win32/module.h"
#include "win32/registry.h"
#include "win32/root.h"
#include "win32/scoped_hkey.h"
#include "win32/utf.h"

namespace {

class EventSource : public win32::KernelObject {
 public:
  explicit EventSource(std::string n) : name(std::move(n)) {}
  const char* TypeName() const override { return "EventSource"; }
  std::string name;  // UTF-8
};

// Null marks an unknown type, which Report rejects before anything is logged.
const char* TypeName(WORD type) {
  switch (type) {
    case EVENTLOG_SUCCESS: return "SUCCESS";
    case EVENTLOG_ERROR_TYPE: return "ERROR";
    case EVENTLOG_WARNING_TYPE: return "WARNING";
    case EVENTLOG_INFORMATION_TYPE: return "INFORMATION";
    case EVENTLOG_AUDIT_SUCCESS: return "AUDIT_SUCCESS";
    case EVENTLOG_AUDIT_FAILURE: return "AUDIT_FAILURE";
    default: return nullptr;
  }
}

// The default covers success, information and audit success; unknown types have already been
// refused by Report.
int SyslogPriority(WORD type) {
  switch (type) {
    case EVENTLOG_ERROR_TYPE:
    case EVENTLOG_AUDIT_FAILURE: return LOG_ERR;
    case EVENTLOG_WARNING_TYPE: return LOG_WARNING;
    default: return LOG_INFO;
  }
}

HANDLE Register(LPCWSTR server, std::string source) {
  // A null or empty server means this computer. The comma discards Fail's result, so the caller
  // gets a null handle with the last error set.
  if (server && *server) return win32::Fail(ERROR_INVALID_NETNAME), nullptr;
  if (source.empty()) return win32::Fail(ERROR_INVALID_PARAMETER), nullptr;
  return win32::InsertHandle(std::make_shared<EventSource>(std::move(source)));
}

// The source's message files: the value EventMessageFile of its key under the application log,
// environment variables expanded, names separated by ';'.
std::vector<std::u16string> MessageFiles(const std::string& source) {
  const std::u16string key = u"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\" + win32::Utf8ToUtf16(source);
  win32::ScopedHKey k;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, k.receive()) != ERROR_SUCCESS) return {};
  char16_t value[1024] = {};
  // The size offered is one character short of the zeroed array, so the value stays terminated
  // even if it was stored without a terminator. A value over 2046 bytes makes the query fail, and
  // the source then counts as having no message files.
  DWORD type = 0, size = sizeof value - sizeof(char16_t);
  if (RegQueryValueExW(k.get(), u"EventMessageFile", nullptr, &type, reinterpret_cast<LPBYTE>(value), &size) !=
          ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return {};
  std::u16string names = value;
  // The first call asks for the size, terminator included. If the second does not return the same
  // count, the unexpanded names are kept; taking c_str() drops the terminator from the result.
  if (const DWORD n = ExpandEnvironmentStringsW(value, nullptr, 0); n > 0) {
    std::u16string expanded(n, u'\0');
    if (ExpandEnvironmentStringsW(value, expanded.data(), n) == n) names = expanded.c_str();
  }
  std::vector<std::u16string> files;
  // Empty names are skipped: "a.dll;;b.dll" has separators at 5 and 6 and gives two files. Moving
  // to end + 1 after the last name (13, with size 12) ends the loop.
  for (std::size_t at = 0; at <= names.size();) {
    std::size_t end = names.find(u';', at);
    if (end == std::u16string::npos) end = names.size();
    if (end > at) files.push_back(names.substr(at, end - at));
    at = end + 1;
  }
  return files;
}

// The event's text from the source's message files, its inserts %1 ... %99 replaced by the
// strings (an insert without a string stays as it is); false when no file has the message.
// Only modules the program already holds are read: a message file never loads code.
bool MessageText(const std::string& source, DWORD eventId, const std::vector<std::string>& strings,
                 std::string& text) {
  for (const std::u16string& file : MessageFiles(source)) {
    HMODULE module = GetModuleHandleW(file.c_str());
    if (!module) continue;
    LPWSTR found = nullptr;
    // Inserts are left in place because the loop below fills them from a vector. With
    // ALLOCATE_BUFFER the call stores a buffer of its own in found, hence the cast and the
    // LocalFree.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS |
                                       FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                   module, eventId, 0, reinterpret_cast<LPWSTR>(&found), 0, nullptr);
    if (!n) continue;
    const std::string message = win32::Utf16ToUtf8(std::u16string_view(found, n));
    LocalFree(found);
    text.clear();
    for (std::size_t i = 0; i < message.size(); ++i) {
      // An insert number has one or two digits and does not start with 0: "%12" takes strings[11],
      // and "%100" is insert 10 followed by "0". With only three strings "%12" stays whole rather
      // than becoming insert 1 and a "2". Replaced text is not scanned again, so a percent sign
      // inside a string is kept.
      if (message[i] == '%' && i + 1 < message.size() && message[i + 1] >= '1' && message[i + 1] <= '9') {
        std::size_t j = i + 1;
        std::size_t number = static_cast<std::size_t>(message[j++] - '0');
        if (j < message.size() && message[j] >= '0' && message[j] <= '9') number = number * 10 + static_cast<std::size_t>(message[j++] - '0');
        if (number <= strings.size()) {
          text += strings[number - 1];
          i = j - 1;
          continue;
        }
      }
      text += message[i];
    }
    return true;
  }
  return false;
}

// The event's binary data, kept on its line after the text as "[data <hex bytes>]".
std::string DataText(const void* data, DWORD size) {
  if (!data || size == 0) return {};
  static const char kDigits[] = "0123456789abcdef";
  std::string out = "[data ";
  const auto* p = static_cast<const unsigned char*>(data);
  // High half first: the bytes 0x0a 0xff give "[data 0aff]".
  for (DWORD i = 0; i < size; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
  return out + "]";
}

BOOL Report(HANDLE h, WORD type, WORD category, DWORD eventId, const std::vector<std::string>& strings,
            const std::string& data) {
  auto src = win32::LookupHandleAs<EventSource>(h);
  if (!src) return FALSE;
  const char* typeName = TypeName(type);
  if (!typeName) return win32::Fail(ERROR_INVALID_PARAMETER);
  std::string text;
  // Without a message the strings alone are logged, as in "disk1 | full"; text is still empty here
  // because MessageText changes it only on success.
  if (!MessageText(src->name, eventId, strings, text)) {
    for (size_t i = 0; i < strings.size(); ++i) {
      if (i) text += " | ";
      text += strings[i];
    }
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // Inner line breaks become spaces, so that one event stays one line in the file.
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  if (!data.empty()) text += (text.empty() ? "" : " ") + data;

  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t secs = system_clock::to_time_t(now);
  // Seconds and milliseconds come from the same clock reading, so they cannot disagree across a
  // second boundary.
  auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&secs, &tm);
  // The longest head has a 24-character time, a 13-letter type, a 5-digit category and a 10-digit
  // id: 55 characters with the spaces.
  char head[96];
  std::snprintf(head, sizeof head, "%04d-%02d-%02d %02d:%02d:%02d.%03d %s %u %u ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms),
                typeName, static_cast<unsigned>(category), static_cast<unsigned>(eventId));
  std::string line = head + text + "\n";

  // Syslog comes first, so an event whose file cannot be written is still sent there although the
  // caller gets FALSE.
  syslog(LOG_USER | SyslogPriority(type), "%s: %s", src->name.c_str(), text.c_str());

  auto path = win32::EventLogFile(src->name);
  std::error_code ec;
  // The error is not checked here: if the folder is missing, open fails and reports it.
  std::filesystem::create_directories(path.parent_path(), ec);
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return win32::FailFromErrno();
  // One write per event with O_APPEND: lines of several processes never interleave.
  ssize_t n = write(fd, line.data(), line.size());
  // Saved because close may change errno.
  int err = errno;
  close(fd);
  if (n != static_cast<ssize_t>(line.size())) {
    // A short write sets no errno, so it is reported as a full disk.
    errno = n < 0 ? err : ENOSPC;
    return win32::FailFromErrno();
  }
  return TRUE;
}

}  // namespace

namespace win32 {
std::filesystem::path EventLogFile(const std::string& source) {
  std::string safe;
  // The unsigned type keeps isalnum's argument in range and lets UTF-8 bytes from 0x80 up pass
  // unchanged. A slash becomes "_", so "My/App" is logged in "My_App.log" and not in a subfolder.
  for (unsigned char c : source)
    safe += (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == ' ' || c >= 0x80) ? static_cast<char>(c) : '_';
  // The prefix keeps a name from being empty or starting with a dot: ".." becomes "_..".
  if (safe.empty() || safe[0] == '.') safe.insert(safe.begin(), '_');
  return SystemRoot() / "eventlog" / (safe + ".log");
}
}  // namespace win32

HANDLE RegisterEventSourceW(LPCWSTR server, LPCWSTR source) {
  if (!source) return win32::Fail(ERROR_INVALID_PARAMETER), nullptr;
  return Register(server, win32::Utf16ToUtf8(source));
}

HANDLE RegisterEventSourceA(LPCSTR server, LPCSTR source) {
  if (!source) return win32::Fail(ERROR_INVALID_PARAMETER), nullptr;
  // A null server becomes an empty string, which Register also takes as this computer.
  std::u16string srv = server ? win32::MultiByteToWide(server, CP_ACP) : std::u16string();
  return Register(srv.c_str(), win32::Utf16ToUtf8(win32::MultiByteToWide(source, CP_ACP)));
}

BOOL DeregisterEventSource(HANDLE eventLog) {
  // The lookup checks the kind of handle first, so a handle to some other object is not closed
  // here.
  if (!win32::LookupHandleAs<EventSource>(eventLog)) return FALSE;
  return CloseHandle(eventLog);
}

BOOL ReportEventW(HANDLE eventLog, WORD type, WORD category, DWORD eventId, PSID /*user*/,
                  WORD numStrings, DWORD dataSize, LPCWSTR* strings, LPVOID rawData) {
  if (numStrings && !strings) return win32::Fail(ERROR_INVALID_PARAMETER);
  std::vector<std::string> texts;
  // A null entry becomes an empty string instead of being dropped, so the later strings keep their
  // insert numbers.
  for (WORD i = 0; i < numStrings; ++i) texts.push_back(strings[i] ? win32::Utf16ToUtf8(strings[i]) : "");
  return Report(eventLog, type, category, eventId, texts, DataText(rawData, dataSize));
}

BOOL ReportEventA(HANDLE eventLog, WORD type, WORD category, DWORD eventId, PSID /*user*/,
                  WORD numStrings, DWORD dataSize, LPCSTR* strings, LPVOID rawData) {
  if (numStrings && !strings) return win32::Fail(ERROR_INVALID_PARAMETER);
  std::vector<std::string> texts;
  for (WORD i = 0; i < numStrings; ++i)
    texts.push_back(strings[i] ? win32::Utf16ToUtf8(win32::MultiByteToWide(strings[i], CP_ACP)) : "");
  return Report(eventLog, type, category, eventId, texts, DataText(rawData, dataSize));
}
