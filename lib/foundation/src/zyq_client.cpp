#include "foundation/zyq_client.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>

#include "foundation/plain_critical_section.h"
#include "win32/codepage.h"
#include "win32/crt_printf.h"
#include "win32/debug_output.h"
#include "win32/eventlog.h"
#include "win32/module.h"
#include "win32/path_map.h"
#include "win32/systime.h"
#include "win32/thread.h"
#include "win32/utf.h"


namespace {

constexpr size_t kMaxLine = 255;
constexpr size_t kPrefixChars = 32;

struct ZyqTopic {
  std::string name;
  std::int32_t references;
};

// Plain process-wide values, read without a lock (constant-initialised, so usable at any time).
std::atomic<int> g_fd{-1};  // the open trace file; written under the write lock
std::atomic<unsigned> g_levelMask{0xFFF};
std::atomic<bool> g_debugOutput{false};
std::atomic<bool> g_consoleOutput{false};
std::atomic<bool> g_loggingStarted{false};

// Process-wide state. Created on first use and never destroyed, so that global trace objects
// may still write and release their topics while the program ends.
struct TraceState {
  VoPlainCriticalSection writeLock;
  VoPlainCriticalSection topicLock;
  std::map<std::int32_t, ZyqTopic> topics;
  std::int32_t counter = 0;
  std::string fileName;
  std::atomic<int>& fd = g_fd;
};

TraceState& state() {
  static TraceState* s = new TraceState;  // never destroyed
  return *s;
}

char LetterOf(unsigned level) {
  switch (level) {
    case 1: return 'F';
    case 2: return 'E';
    case 4: return 'W';
    case 8: return 'I';
    case 16: return 'D';
    case 32: return '1';
    case 64: return '2';
    case 128: return '3';
    case 256: return '4';
    default: return '*';
  }
}

// The event-log type of a level, or 0 for levels that do not go there.
WORD EventTypeOf(unsigned level) {
  switch (level) {
    case 1:
    case 2: return EVENTLOG_ERROR_TYPE;
    case 4: return EVENTLOG_WARNING_TYPE;
    case 8: return EVENTLOG_INFORMATION_TYPE;
    default: return (level & 0xF) ? EVENTLOG_INFORMATION_TYPE : 0;
  }
}

// The program's file name without folder, its extension replaced by ".log".
std::string DefaultLogName() {
  char path[1024];
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string name(path, std::min<DWORD>(n, sizeof path - 1));
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name + ".log";
}

// Trace file names are Windows paths ("D:\\logs\\x.log"), mapped under the system root; an
// unmappable name is used as written.
std::string NativePath(const std::string& path) {
  std::string native;
  if (win32::MapPath(win32::MultiByteToWide(path), native)) return native;
  return path;
}

// Opens the stored file name; the caller holds the write lock. Lines are appended with single
// writes, so that lines of several processes sharing the file never interleave.
void OpenFileLocked(TraceState& s, bool truncate) {
  int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (truncate ? O_TRUNC : 0);
  s.fd = open(NativePath(s.fileName).c_str(), flags, 0644);
}

void CloseFileLocked(TraceState& s) {
  int fd = s.fd.exchange(-1);
  if (fd >= 0) close(fd);
}

// The line head "DD.hh:mm:ss.mmm <topic padded to 33> L 0xTTTTTTTT " (as printf's
// "%02i.%02i:%02i:%02i.%03i %-33.33s %c 0x%08X " writes it), without the printf engine: every
// line pays for it. Returns its length (64 characters).
size_t FormatTraceHead(char* out, const SYSTEMTIME& st, const char* topic, char letter, unsigned thread) {
  char* p = out;
  const auto two = [&p](unsigned v) {
    *p++ = static_cast<char>('0' + v / 10 % 10);
    *p++ = static_cast<char>('0' + v % 10);
  };
  two(st.wDay);
  *p++ = '.';
  two(st.wHour);
  *p++ = ':';
  two(st.wMinute);
  *p++ = ':';
  two(st.wSecond);
  *p++ = '.';
  *p++ = static_cast<char>('0' + st.wMilliseconds / 100 % 10);
  two(st.wMilliseconds % 100);
  *p++ = ' ';
  size_t n = 0;
  for (; n < 33 && topic[n]; ++n) *p++ = topic[n];
  for (; n < 33; ++n) *p++ = ' ';
  *p++ = ' ';
  *p++ = letter;
  *p++ = ' ';
  *p++ = '0';
  *p++ = 'x';
  for (int shift = 28; shift >= 0; shift -= 4) *p++ = "0123456789ABCDEF"[(thread >> shift) & 0xF];
  *p++ = ' ';
  return static_cast<size_t>(p - out);
}

void WriteFileLocked(TraceState& s, const char* text, size_t len) {
  if (s.fd < 0) return;
  while (len > 0) {
    ssize_t n = write(s.fd, text, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a full disk loses the line, not the program
    text += n;
    len -= static_cast<size_t>(n);
  }
}

}  // namespace

CZyqClient::CZyqClient(const char* topic) {
  if (topic) topic_ = RegisterTopic(topic, &eventSource_);
}

CZyqClient::CZyqClient(const std::string& topic) { topic_ = RegisterTopic(topic, &eventSource_); }

CZyqClient::CZyqClient(const CZyqClient& other) : topic_(AddTopicRef(other.topic_)), prefix_(other.prefix_) {}

CZyqClient& CZyqClient::operator=(const CZyqClient& other) {
  if (this == &other) return *this;
  // Take the new reference before dropping the old one: both may name the same topic.
  int taken = AddTopicRef(other.topic_);
  ReleaseTopic(topic_);
  topic_ = taken;
  prefix_ = other.prefix_;
  return *this;
}

CZyqClient::~CZyqClient() {
  if (eventSource_) DeregisterEventSource(eventSource_);
  ReleaseTopic(topic_);
}

void CZyqClient::SetTopic(const char* topic) {
  if (topic) SetTopic(std::string(topic));
}

int CZyqClient::SetTopic(const std::string& topic) {
  ReleaseTopic(topic_);
  topic_ = RegisterTopic(topic, &eventSource_);
  return topic_;
}

void CZyqClient::SetPrefix(const char* prefix) {
  if (prefix) prefix_ = prefix;
}

bool CZyqClient::Verbose() const { return g_debugOutput || g_consoleOutput || g_fd >= 0; }

#define ZYQ_FORWARD(level)           \
  do {                               \
    va_list args;                    \
    va_start(args, format);          \
    Write((level), format, args);    \
    va_end(args);                    \
  } while (0)

void CZyqClient::fatal(const char* format, ...) { ZYQ_FORWARD(kFatal); }
void CZyqClient::error(const char* format, ...) { ZYQ_FORWARD(kError); }
void CZyqClient::warning(const char* format, ...) { ZYQ_FORWARD(kWarning); }

void CZyqClient::info(const char* format, ...) {
  if (!Verbose()) return;
  ZYQ_FORWARD(kInfo);
}

void CZyqClient::debug(const char* format, ...) {
  if (!Verbose()) return;
  ZYQ_FORWARD(kDebug);
}

void CZyqClient::dbg(int detail, const char* format, ...) {
  if (!Verbose()) return;
  static const unsigned kLevels[] = {kDebug, kDetail1, kDetail2, kDetail3, kDetail4};
  unsigned level = detail <= 0 ? kDebug : kLevels[std::min(detail, 4)];
  ZYQ_FORWARD(level);
}

#undef ZYQ_FORWARD

void CZyqClient::Write(unsigned level, const char* format, va_list args) {
  TraceState& s = state();
  if (!(level & g_levelMask)) return;

  SYSTEMTIME st;
  GetSystemTime(&st);
  // The whole line is built on the stack: disabled or busy tracing allocates nothing.
  char topic[34];
  CopyTopicName(topic_, topic, sizeof topic);
  char line[kMaxLine + 2];
  size_t len = FormatTraceHead(line, st, topic, LetterOf(level), static_cast<unsigned>(GetCurrentThreadId()));
  if (!prefix_.empty()) {
    const size_t n = std::min(prefix_.size(), kPrefixChars);
    line[len++] = '[';
    std::memcpy(line + len, prefix_.data(), n);
    len += n;
    line[len++] = ']';
    line[len++] = ' ';
  }
  if (format) {
    // The Microsoft formatter returns -1 when the text does not fit (no terminator then).
    int n = _vsnprintf(line + len, kMaxLine - len, format, args);
    len = (n < 0 || len + static_cast<size_t>(n) > kMaxLine) ? kMaxLine : len + static_cast<size_t>(n);
  }
  line[len++] = '\n';
  line[len] = '\0';

  WORD eventType = EventTypeOf(level);
  VoCriticalSectionLock guard(&s.writeLock);
  OutputDebugStringA(line);
  if (eventLog_ && eventSource_ && (level & 0xF) && eventType) {
    LPCSTR strings[] = {line};
    ReportEventA(eventSource_, eventType, 0, 0, nullptr, 1, 0, strings, nullptr);
  }
  WriteFileLocked(s, line, len);
  if (g_consoleOutput) {
    const char* p = line;
    size_t left = len;
    while (left > 0) {
      ssize_t n = write(2, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      p += n;
      left -= static_cast<size_t>(n);
    }
  }
}

int CZyqClient::RegisterTopic(const std::string& name, HANDLE* eventSource) {
  TraceState& s = state();
  int number;
  {
    VoCriticalSectionLock guard(&s.topicLock);
    for (auto& [number, topic] : s.topics) {
      if (topic.name == name) {
        ++topic.references;
        return number;
      }
    }
    ++s.counter;
    number = s.counter;
    s.topics[number] = ZyqTopic{name, 1};
  }
  if (eventSource) {
    if (*eventSource) DeregisterEventSource(*eventSource);
    *eventSource = RegisterEventSourceA(nullptr, name.c_str());  // null on failure: no event log
  }
  return number;
}

int CZyqClient::AddTopicRef(int topic) {
  if (topic == 0) return 0;
  TraceState& s = state();
  VoCriticalSectionLock guard(&s.topicLock);
  auto it = s.topics.find(topic);
  if (it == s.topics.end()) return 0;
  ++it->second.references;
  return topic;
}

void CZyqClient::ReleaseTopic(int topic) {
  if (topic == 0) return;
  TraceState& s = state();
  VoCriticalSectionLock guard(&s.topicLock);
  auto it = s.topics.find(topic);
  if (it == s.topics.end()) return;
  if (--it->second.references <= 0) s.topics.erase(it);
}

void CZyqClient::CopyTopicName(int topic, char* out, size_t size) {
  TraceState& s = state();
  VoCriticalSectionLock guard(&s.topicLock);
  auto it = topic ? s.topics.find(topic) : s.topics.end();
  const char* name = it == s.topics.end() ? "<No Topic>" : it->second.name.c_str();
  if (size == 0) return;
  const size_t n = strnlen(name, size - 1);
  std::memcpy(out, name, n);
  out[n] = '\0';
}

std::string CZyqClient::GetTopicName(int topic) {
  TraceState& s = state();
  VoCriticalSectionLock guard(&s.topicLock);
  auto it = topic ? s.topics.find(topic) : s.topics.end();
  return it == s.topics.end() ? std::string("<No Topic>") : it->second.name;
}

bool CZyqClient::OpenLogFile(bool open, bool truncate) {
  TraceState& s = state();
  VoCriticalSectionLock guard(&s.writeLock);
  if (!open) {
    CloseFileLocked(s);
    return true;
  }
  if (s.fd >= 0) return true;
  if (s.fileName.empty()) s.fileName = DefaultLogName();
  OpenFileLocked(s, truncate);
  return s.fd >= 0;
}

std::string CZyqClient::SetLogFileName(const std::string& path) {
  TraceState& s = state();
  VoCriticalSectionLock guard(&s.writeLock);
  s.fileName = path;
  if (s.fd >= 0) {
    CloseFileLocked(s);
    OpenFileLocked(s, false);
  }
  return s.fileName;
}

std::string CZyqClient::GetLogFileName() {
  TraceState& s = state();
  VoCriticalSectionLock guard(&s.writeLock);
  return s.fileName;
}

bool CZyqClient::IsLogFileOpen() { return g_fd >= 0; }
void CZyqClient::SetLevelMask(unsigned mask) { g_levelMask = mask; }
unsigned CZyqClient::GetLevelMask() { return g_levelMask; }
void CZyqClient::SetDebugOutput(bool on) { g_debugOutput = on; }
void CZyqClient::SetConsoleOutput(bool on) { g_consoleOutput = on; }
void CZyqClient::SetLoggingStarted(bool started) { g_loggingStarted = started; }
bool CZyqClient::IsLoggingStarted() { return g_loggingStarted; }

void CZyqClient::WriteToLogFile(const char* text) {
  if (!text) return;
  TraceState& s = state();
  VoCriticalSectionLock guard(&s.writeLock);
  WriteFileLocked(s, text, std::strlen(text));
}
