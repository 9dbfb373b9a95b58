// Process snapshots over /proc, the process's bitness and the account name.
#include "win32/toolhelp.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "win32/handles.h"
#include "win32/root.h"
#include "win32/scoped_generic.h"
#include "win32/text_buffer.h"
#include "win32/utf.h"

namespace {

struct ToolhelpProcess {
  DWORD pid = 0;
  DWORD parent = 0;
  DWORD threads = 0;
  std::u16string exe;
};

class ToolhelpSnapshot : public win32::KernelObject {
 public:
  const char* TypeName() const override { return "Toolhelp32Snapshot"; }
  std::mutex lock;
  std::vector<ToolhelpProcess> processes;
  // The read position belongs to the snapshot, not the caller: users of the same handle advance it
  // together, under lock.
  std::size_t next = 0;
};

// The whole file, or what could be read of it: a /proc file of a process that ends meanwhile
// fails its read (ESRCH), which ends the text there rather than the snapshot.
std::string ToolhelpReadFile(const std::filesystem::path& p) {
  std::string text;
  const win32::ScopedFd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return text;
  char chunk[4096];
  // Reads to the end instead of asking for the size first, since /proc files report a size of 0.
  for (;;) {
    const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
    // A signal interrupted the read before any data came; this is neither the end nor an error.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  return text;
}

// The process's $VELDRA_ROOT, or empty when it has none or its environment cannot be read.
std::string ToolhelpRootOf(const std::filesystem::path& dir) {
  const std::string env = ToolhelpReadFile(dir / "environ");
  std::size_t pos = 0;
  while (pos < env.size()) {
    // Entries are separated by NUL bytes. In "A=1", NUL, "B=2" the first ends at 3 and the next
    // starts at 4; a last entry without a NUL ends at the text's end.
    const std::size_t end = std::min(env.find('\0', pos), env.size());
    const std::string_view var(env.data() + pos, end - pos);
    // 12 is the length of "VELDRA_ROOT=", so what remains is the value. The first match wins.
    if (var.starts_with("VELDRA_ROOT=")) return std::string(var.substr(12));
    pos = end + 1;
  }
  return {};
}

// Expects ours to be canonical already. Resolving the other path lets two spellings of one
// directory, for example through a symlink, compare equal. An empty or unresolvable root counts as
// different.
bool ToolhelpSameRoot(const std::string& root, const std::filesystem::path& ours) {
  if (root.empty()) return false;
  std::error_code ec;
  const auto theirs = std::filesystem::weakly_canonical(root, ec);
  return !ec && theirs == ours;
}

// One /proc/<pid> entry; false when the process went away meanwhile.
bool ToolhelpReadProcess(const std::filesystem::path& dir, DWORD pid, ToolhelpProcess* out) {
  const std::string stat = ToolhelpReadFile(dir / "stat");
  // "pid (comm) state ppid ..." — the command may hold spaces and parentheses: the last ')' ends it.
  const auto open = stat.find('('), close = stat.rfind(')');
  // Also catches the empty text left by a process that has ended or whose file could not be
  // opened.
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  std::istringstream rest(stat.substr(close + 1));
  std::vector<std::string> fields{std::istream_iterator<std::string>(rest), std::istream_iterator<std::string>()};
  // After the command: state(0) ppid(1) ... num_threads(17).
  if (fields.size() < 18) return false;
  out->pid = pid;
  out->parent = static_cast<DWORD>(std::strtoul(fields[1].c_str(), nullptr, 10));
  out->threads = static_cast<DWORD>(std::strtoul(fields[17].c_str(), nullptr, 10));
  std::error_code ec;
  // The link gives the full file name, but reading it can fail, for example for another user's
  // process or a kernel thread.
  std::string exe = std::filesystem::read_symlink(dir / "exe", ec).string();
  if (!ec && !exe.empty()) {
    // Linux appends this 10-character suffix when the program file was removed or replaced while
    // running.
    if (exe.ends_with(" (deleted)")) exe.resize(exe.size() - 10);
    exe = std::filesystem::path(exe).filename().string();
  } else {
    // In "7 (sh) S" open is 2 and close is 5, so the 2 characters from index 3 are taken.
    exe = stat.substr(open + 1, close - open - 1);  // the kernel's short name
  }
  out->exe = win32::Utf8ToUtf16(exe);
  return true;
}

// The index must be within the list; ToolhelpStep checks that and holds the snapshot's lock during
// the call.
void ToolhelpFill(const std::shared_ptr<ToolhelpSnapshot>& snap, std::size_t i, LPPROCESSENTRY32W e) {
  const ToolhelpProcess& p = snap->processes[i];
  *e = PROCESSENTRY32W{};
  e->dwSize = sizeof *e;
  e->th32ProcessID = p.pid;
  e->cntThreads = p.threads;
  e->th32ParentProcessID = p.parent;
  e->pcPriClassBase = 8;  // normal priority
  win32::CopyToBuffer(e->szExeFile, MAX_PATH, p.exe);
}

BOOL ToolhelpStep(HANDLE h, LPPROCESSENTRY32W e, bool first) {
  // The caller must set dwSize before each walk, as in Win32; a structure of another size is
  // refused before anything is written.
  if (!e || e->dwSize != sizeof *e) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto snap = win32::LookupHandleAs<ToolhelpSnapshot>(h);
  if (!snap) return FALSE;
  std::lock_guard g(snap->lock);
  // Process32FirstW rewinds, so one snapshot can be walked repeatedly.
  if (first) snap->next = 0;
  // The position stays at the end, so further Process32NextW calls keep failing this way until a
  // rewind. An empty list fails on the first step.
  if (snap->next >= snap->processes.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  ToolhelpFill(snap, snap->next++, e);
  return TRUE;
}

}  // namespace

HANDLE CreateToolhelp32Snapshot(DWORD dwFlags, DWORD) {
  // Only process lists are offered; other flags are ignored as long as this one is set. Failure is
  // INVALID_HANDLE_VALUE, not null.
  if (!(dwFlags & TH32CS_SNAPPROCESS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto snap = std::make_shared<ToolhelpSnapshot>();
  std::error_code ec;
  const auto ours = std::filesystem::weakly_canonical(win32::SystemRoot(), ec);
  const DWORD self = static_cast<DWORD>(::getpid());
  // Processes that share this one's root, and this process itself, are listed ahead of the rest,
  // so a search by name meets them first.
  std::vector<ToolhelpProcess> mine, others;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    // /proc also holds entries such as "meminfo"; only all-digit names are processes.
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    ToolhelpProcess p;
    const auto pid = static_cast<DWORD>(std::strtoul(name.c_str(), nullptr, 10));
    // A process may end between the listing and the read; it is left out and the snapshot goes on.
    if (!ToolhelpReadProcess(entry.path(), pid, &p)) continue;
    (pid == self || ToolhelpSameRoot(ToolhelpRootOf(entry.path()), ours) ? mine : others).push_back(std::move(p));
  }
  // Fails only if listing /proc reported an error and nothing was collected; a partial list is
  // still returned.
  if (ec && mine.empty() && others.empty()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  snap->processes = std::move(mine);
  snap->processes.insert(snap->processes.end(), others.begin(), others.end());
  return win32::InsertHandle(snap);
}

BOOL Process32FirstW(HANDLE h, LPPROCESSENTRY32W e) { return ToolhelpStep(h, e, true); }
BOOL Process32NextW(HANDLE h, LPPROCESSENTRY32W e) { return ToolhelpStep(h, e, false); }

// Answers FALSE for any non-null handle; the handle is not looked up.
BOOL IsWow64Process(HANDLE hProcess, BOOL* wow64) {
  if (!hProcess || !wow64) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *wow64 = FALSE;
  return TRUE;
}

BOOL GetUserNameW(LPWSTR buffer, LPDWORD size) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string name;
  // getpwuid_r puts the strings that pw points to in here, so it must live until the name is
  // copied. An entry too large for it makes the call fail, and USER is tried instead.
  std::vector<char> scratch(16384);
  passwd pw{};
  passwd* found = nullptr;
  // Uses the effective user id, so a process running under another identity reports that account.
  if (getpwuid_r(::geteuid(), &pw, scratch.data(), scratch.size(), &found) == 0 && found && found->pw_name)
    name = found->pw_name;
  else if (const char* user = std::getenv("USER"))
    name = user;
  if (name.empty()) {
    SetLastError(ERROR_NOT_FOUND);
    return FALSE;
  }
  const std::u16string wide = win32::Utf8ToUtf16(name);
  // The size counts UTF-16 units with the terminator, on failure and on success alike, unlike
  // GetComputerNameW: "ann" needs 4, and *size is 4 in both cases.
  if (!buffer || *size <= wide.size()) {
    *size = static_cast<DWORD>(wide.size() + 1);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::copy(wide.begin(), wide.end(), buffer);
  buffer[wide.size()] = 0;
  *size = static_cast<DWORD>(wide.size() + 1);
  return TRUE;
}
