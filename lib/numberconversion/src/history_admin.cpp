/*
 * Appends history entries to log files, one per NCO, client or connect point, on the thread of a
 * message queue. The Log methods check an entry's names and post it; OnMessage later builds the
 * path under m_directory, and WriteEntry opens the file, cuts it to size and appends one line.
 * m_started gates posting, m_pending counts entries not yet finished, and m_pathAvailable tells
 * OnMessage whether the folders exist. m_directory has no lock, so it changes only while the queue
 * is stopped.
 */
#include "numberconversion/history_admin.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/lockreadwrite.h"
#include "foundation/ref_holder.h"
#include "numberconversion/global_settings.h"
#include "numberconversion/library_logger.h"
#include "numberconversion/main_tree.h"
#include "share_access.h"
#include "win32/errors.h"
#include "win32/file.h"
#include "win32/formatmessage.h"
#include "win32/handles.h"
#include "win32/scoped_generic.h"

namespace Vo::NumberConversion {

namespace {

constexpr char16_t kHistoryDirectoryName[] = u"NCOHistory";
constexpr char16_t kHistoryNCODirectory[] = u"NCO";
constexpr char16_t kHistoryClientDirectory[] = u"Client";
constexpr char16_t kHistoryExtension[] = u"log";

// Holds a plain pointer and no ownership: whoever registers an admin must set this back to null
// before destroying it, as the destructor does not.
std::atomic<HistoryAdmin*> g_engineHistoryAdmin{nullptr};

Vo::ANSIString HistorySystemErrorText(DWORD code) {
  char buffer[512] = {};
  if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK, nullptr,
                     code, 0, buffer, sizeof buffer, nullptr) == 0)
    return Vo::ANSIString("unknown error");
  std::string text(buffer);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return Vo::ANSIString(text);
}

bool HistorySeek(HANDLE file, std::int64_t distance, DWORD method) {
  LARGE_INTEGER to{};
  to.QuadPart = distance;
  return SetFilePointerEx(file, to, nullptr, method) != FALSE;
}

// Reads or writes the whole buffer in pieces a DWORD can count.
bool HistoryReadAll(HANDLE file, char* data, std::uint64_t size) {
  while (size > 0) {
    const DWORD part = static_cast<DWORD>(std::min<std::uint64_t>(size, 1u << 30));
    DWORD done = 0;
    // ReadFile reports success at the end of the file with fewer bytes than asked, so a short
    // count has to be treated as failure too.
    if (!ReadFile(file, data, part, &done, nullptr) || done != part) return false;
    data += done;
    size -= done;
  }
  return true;
}

bool HistoryWriteAll(HANDLE file, const char* data, std::uint64_t size) {
  while (size > 0) {
    const DWORD part = static_cast<DWORD>(std::min<std::uint64_t>(size, 1u << 30));
    DWORD done = 0;
    if (!WriteFile(file, data, part, &done, nullptr) || done != part) return false;
    data += done;
    size -= done;
  }
  return true;
}

bool HistoryIsReservedDeviceName(const std::u16string& name) {
  // Windows reserves a device name whatever extension follows, so the test looks at the part
  // before the first dot: com1.txt is refused as COM1, while COM10 and COM0 pass.
  std::u16string base = name.substr(0, name.find(u'.'));
  for (auto& c : base)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  for (const char16_t* reserved : {u"CON", u"PRN", u"AUX", u"NUL"})
    if (base == reserved) return true;
  if (base.size() == 4 && (base.compare(0, 3, u"COM") == 0 || base.compare(0, 3, u"LPT") == 0) && base[3] >= u'1' &&
      base[3] <= u'9')
    return true;
  return false;
}

// Keeps the newest half of an over-long history file, from the first line that starts in it.
// False when the file cannot be read or rewritten.
bool HistoryLimitFileSize(HANDLE file, const Vo::Path& path, std::uint64_t maxBytes) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) return false;
  const auto current = static_cast<std::uint64_t>(size.QuadPart);
  if (current <= maxBytes) return true;
  GetLibraryLogger().DbgInfo1("HistoryAdmin: file size of file '%S' is to big, deleting old history entries from file.",
                              path.GetFullPath().GetBuffer());
  // With a limit of 1000 and a file of 1500 bytes, the last 500 are read from offset 1000. If
  // their first line break is at index 19, from becomes 20 and 480 bytes are written back.
  const std::uint64_t keep = maxBytes / 2;
  std::vector<char> tail(static_cast<std::size_t>(keep));
  if (!HistorySeek(file, static_cast<std::int64_t>(current - keep), FILE_BEGIN) ||
      !HistoryReadAll(file, tail.data(), keep))
    return false;
  // The kept part starts after the first line break in it; a part without one is all a cut line.
  const auto lineEnd = std::find(tail.begin(), tail.end(), '\n');
  const std::size_t from = lineEnd == tail.end() ? tail.size() : static_cast<std::size_t>(lineEnd - tail.begin()) + 1;
  // The tail is completely in memory before the file is overwritten from its start. SetEndOfFile
  // cuts at the current position, so it must directly follow the write.
  return HistorySeek(file, 0, FILE_BEGIN) && HistoryWriteAll(file, tail.data() + from, tail.size() - from) &&
         SetEndOfFile(file);
}

// The whole text names a folder, with or without a closing backslash.
void HistorySetDirectoryOf(Vo::Path& target, const Vo::String& directory) {
  Vo::String text = directory;
  target.SetDirectoryPath(Vo::Path::AppendBackslash(text));
}

}  // namespace

void SetEngineHistoryAdmin(HistoryAdmin* history) { g_engineHistoryAdmin = history; }
HistoryAdmin* GetEngineHistoryAdmin() { return g_engineHistoryAdmin; }

// ---- LogParam

HistoryAdmin::LogParam::LogParam(LogEntry* entry, std::atomic<std::size_t>* pending) : m_entry(entry), m_pending(pending) {
  // The count follows the object's life: an entry stays pending until its LogParam is destroyed,
  // whether it was written or dropped, so no exit path in OnMessage has to count down.
  ++*m_pending;
}

HistoryAdmin::LogParam::~LogParam() { --*m_pending; }

// ---- HistoryAdmin

HistoryAdmin::HistoryAdmin(const Vo::String& rootPath, bool start) : m_queue(std::make_unique<Vo::MsgQueueDelegate>()) {
  HistorySetDirectoryOf(m_directory, rootPath);
  m_directory.AppendDirectory(Vo::String(kHistoryDirectoryName));
  using Delegate = Vo::DelegateMember_Two<HistoryAdmin, int, Vo::RefCountable*>;
  m_queue->SetDelegate(Vo::RefHolder<Delegate>::Adopt(new Delegate(this, &HistoryAdmin::OnMessage)).Get());
  if (start) Start();
}

HistoryAdmin::~HistoryAdmin() {
  Stop();
  // The queue goes first, while m_pending and the other members still exist, because a LogParam it
  // still held would count down m_pending on destruction.
  m_queue.reset();
}

// True from the three Log methods means that the entry was queued, not that it reached the file.
bool HistoryAdmin::LogNCO(LogEntry& entry) { return Post(LogNCOMessage, entry); }
bool HistoryAdmin::LogClient(LogEntry& entry) { return Post(LogClientMessage, entry); }
bool HistoryAdmin::LogConnectPoint(LogEntry& entry) { return Post(LogConnectPointMessage, entry); }

bool HistoryAdmin::Post(int message, LogEntry& entry) {
  // Nothing would ever take entries off a queue whose thread does not run.
  if (!m_started) return false;
  if (!HasUsableNames(message, entry)) return false;
  if (m_pending >= m_maxPending) {
    GetLibraryLogger().DbgWrn("HistoryAdmin: %u history entries are waiting, entry dropped.",
                              static_cast<unsigned>(m_pending.load()));
    return false;
  }
  auto param = Vo::RefHolder<LogParam>::Adopt(new LogParam(&entry, &m_pending));
  m_queue->PostMessage(message, kPostPriority, param.Get());
  return true;
}

bool HistoryAdmin::Flush() {
  if (!m_started) return false;
  // The message carries nothing. Its use is its place behind entries already posted, so it is sent
  // at their priority.
  return m_queue->SendMessage(kFlushMessage, kPostPriority, nullptr);
}

void HistoryAdmin::Start() {
  // Missing folders do not stop the start; OnMessage then discards the entries. m_pathAvailable is
  // set before Restart because the queue thread reads it, and m_started comes last so that Post
  // accepts nothing earlier.
  m_pathAvailable = CreateHistoryDirectories();
  if (!m_pathAvailable)
    GetLibraryLogger().DbgWrn("HistoryAdmin: unable to create path '%S', history logging will not be available.",
                              m_directory.GetFullPath().GetBuffer());
  m_queue->Restart();
  m_started = true;
}

void HistoryAdmin::Stop() {
  m_started = false;
  m_queue->Shutdown(INFINITE);
}

void HistoryAdmin::SetHistoryRoot(const Vo::String& path) {
  // Stop clears m_started, so the earlier state is saved first. The queue thread reads m_directory
  // without a lock, hence the stop before the path changes.
  const bool wasStarted = m_started;
  Stop();
  HistorySetDirectoryOf(m_directory, path);
  if (wasStarted) Start();
}

void HistoryAdmin::SetMaxFileSizeSource(MaxFileSizeSource source) {
  std::lock_guard<std::mutex> lock(m_maxFileSizeLock);
  m_maxFileSize = std::move(source);
}

HistoryAdmin::MaxFileSizeSource HistoryAdmin::MainTreeMaxFileSize(NCMainTree& tree) {
  // The source keeps a reference to the tree, so the tree must outlive it. The queue thread takes
  // the tree's lock here, so a thread holding that lock for writing must not wait in Stop.
  return [&tree] {
    Vo::GuardRead guard(tree.GetLock());
    return tree.GetGlobalSettings().GetMaxHistoryFileSize();
  };
}

std::uint64_t HistoryAdmin::MaxFileSizeBytes() const {
  MaxFileSizeSource source;
  {
    std::lock_guard<std::mutex> lock(m_maxFileSizeLock);
    // The source is copied under the lock and called outside it, so m_maxFileSizeLock is not held
    // while the source takes the tree's lock.
    source = m_maxFileSize;
  }
  std::uint32_t kilobytes = source ? source() : 0;
  if (kilobytes == 0) kilobytes = kDefaultMaxFileSizeKB;
  // Widening first matters: 4194304 KB times 1024 is 2^32, which would wrap to 0 in 32 bits.
  return std::uint64_t{kilobytes} * 1024;
}

bool HistoryAdmin::HasUsableNames(int message, const LogEntry& entry) {
  const bool usable = message == LogNCOMessage
                          ? IsSafeName(entry.GetNCO())
                          : IsSafeName(entry.GetClient()) &&
                                (message != LogConnectPointMessage || IsSafeName(entry.GetConnectPoint()));
  if (!usable)
    GetLibraryLogger().DbgWrn("HistoryAdmin: refused history entry with unusable name (NCO '%S', client '%S', connect point '%S').",
                              entry.GetNCO().GetBuffer(), entry.GetClient().GetBuffer(),
                              entry.GetConnectPoint().GetBuffer());
  return usable;
}

bool HistoryAdmin::IsSafeName(const Vo::String& name) {
  const std::u16string& text = name.Str();
  // Names become parts of a path, so two dots in a row and, below, separators are refused;
  // otherwise a name could lead out of the history folder. A single dot passes.
  if (text.empty() || text.find(u"..") != std::u16string::npos) return false;
  for (char16_t c : text)
    if (c < 0x20 || c == 0x7F || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos) return false;
  return !HistoryIsReservedDeviceName(text);
}

namespace {

// Makes a history folder; one this process makes is shared with the share's group, like the
// rest of the share, so that every account of the group writes history.
bool MakeSharedDirectory(const Vo::Path& dir) {
  if (dir.Exists()) return true;
  if (!dir.CreateDirectories()) return false;
  ShareWithGroup(dir.GetFullPath(), true);
  return true;
}

}  // namespace

bool HistoryAdmin::CreateHistoryDirectories() {
  if (!MakeSharedDirectory(m_directory)) return false;
  for (const char16_t* sub : {kHistoryNCODirectory, kHistoryClientDirectory}) {
    Vo::Path dir = m_directory;
    if (!dir.AppendDirectory(Vo::String(sub)) || !MakeSharedDirectory(dir)) return false;
  }
  return true;
}

void HistoryAdmin::OnMessage(int message, Vo::RefCountable* parameter) {
  // Handled ahead of the path check, so a flush with no folders is not logged as a lost entry.
  if (message == kFlushMessage) return;
  if (!m_pathAvailable) {
    GetLibraryLogger().DbgInfo1("HistoryAdmin: unable to write history to file, path does not exist.");
    return;
  }
  auto* param = dynamic_cast<LogParam*>(parameter);
  if (!param) {
    GetLibraryLogger().DbgWrn("HistoryAdmin: unknown message '%d' received.", message);
    return;
  }
  const LogEntry& entry = param->GetEntry();
  // The entry may have changed since it was posted: the names are checked again before any
  // folder is made from them.
  if (message >= LogNCOMessage && message <= LogConnectPointMessage && !HasUsableNames(message, entry)) return;
  // A path that would grow too long comes back empty: such an entry is dropped, never written
  // relative to the current directory.
  Vo::Path path = m_directory;
  Vo::String name;
  bool built = false;
  // With NCO n1, client acme and connect point p1, the three cases lead to NCO\n1.log,
  // Client\acme\acme.log and Client\acme\p1.log below m_directory.
  switch (message) {
    case LogNCOMessage:
      built = path.AppendDirectory(Vo::String(kHistoryNCODirectory));
      name = entry.GetNCO();
      break;
    case LogClientMessage:
      built = path.AppendDirectory(Vo::String(kHistoryClientDirectory)) && path.AppendDirectory(entry.GetClient());
      if (built) MakeSharedDirectory(path);  // a failure shows when the file is opened
      name = entry.GetClient();
      break;
    case LogConnectPointMessage:
      built = path.AppendDirectory(Vo::String(kHistoryClientDirectory)) && path.AppendDirectory(entry.GetClient());
      name = entry.GetConnectPoint();
      break;
    default:
      GetLibraryLogger().DbgWrn("HistoryAdmin: unknown message '%d' received.", message);
      return;
  }
  if (!built) {
    GetLibraryLogger().DbgWrn("HistoryAdmin: history path for '%S' is too long, entry dropped.", name.GetBuffer());
    return;
  }
  path.SetName(name);
  path.SetExtension(Vo::String(kHistoryExtension));
  WriteEntry(path, entry);
}

void HistoryAdmin::WriteEntry(const Vo::Path& path, const LogEntry& entry) {
  const Vo::String fullPath = path.GetFullPath();
  // The file is opened anew for each entry. Others may read it meanwhile but not write it; read
  // access is needed here for the trimming.
  win32::ScopedHandle file(CreateFileA(path.GetFullPathANSI().GetBuffer(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr));
  if (!file.is_valid()) {
    const DWORD error = GetLastError();
    GetLibraryLogger().DbgWrn("HistoryAdmin: unable to open/create file '%S'. Error code '%d'", fullPath.GetBuffer(),
                              static_cast<int>(error));
    GetLibraryLogger().DbgWrn("   error message: '%s'", HistorySystemErrorText(error).GetBuffer());
    return;
  }
  // With OPEN_ALWAYS a successful open still sets ERROR_ALREADY_EXISTS when the file was there, so
  // just a new file is shared. The test must follow the open closely.
  if (GetLastError() != ERROR_ALREADY_EXISTS) ShareWithGroup(fullPath, false);
  if (!HistoryLimitFileSize(file.get(), path, MaxFileSizeBytes())) {
    GetLibraryLogger().DbgWrn(
        "HistoryAdmin: unable to adjust file size of file '%S'. No more history entries will be written to this file.",
        fullPath.GetBuffer());
    return;
  }
  // When no trimming was needed the position is still 0, and the line would overwrite old entries.
  if (!HistorySeek(file.get(), 0, FILE_END)) {
    GetLibraryLogger().DbgWrn("HistoryAdmin: unable to set file position of file '%S' to 'end'. Error code '%d'.",
                              fullPath.GetBuffer(), static_cast<int>(GetLastError()));
    return;
  }
  Vo::String line = entry.ToString();
  line += u"\r\n";
  const Vo::ANSIString bytes(line);
  if (!HistoryWriteAll(file.get(), bytes.GetBuffer(), bytes.GetLength()))
    GetLibraryLogger().DbgWrn("HistoryAdmin: error while writing to file '%S'. Error code '%d'.", fullPath.GetBuffer(),
                              static_cast<int>(GetLastError()));
}

}  // namespace Vo::NumberConversion
