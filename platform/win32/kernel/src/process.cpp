/*
 * Runs Linux processes behind Win32 process handles. CreateProcessW splits the command line, maps
 * the program path, spawns the child and wraps its pidfd in a ProcessState, which the process
 * handle, the thread handle and later OpenProcess calls on that child share. Waits and exit-code
 * queries go through Ended, which polls the pidfd, reaps a child once and keeps its code. Exit
 * codes above 255 travel through a file that ExitProcess writes and the parent reads when it
 * reaps. Children still running when their state is destroyed go to an orphan list that the next
 * CreateProcessW sweeps.
 */
#include "win32/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "win32/path_map.h"
#include "win32/root.h"
#include "win32/synch.h"
#include "win32/thread.h"
#include "win32/utf.h"

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

extern char** environ;

namespace win32 {
namespace {

int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

int PidfdSendSignal(int pidfd, int sig) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

// Where a process leaves an exit code wider than the byte Linux passes on.
std::filesystem::path WideExitCodeFile(pid_t pid) {
  return win32::SystemRoot() / "run" / "exitcodes" / std::to_string(pid);
}

// The full exit code a child left, when its low byte is the status it ended with.
DWORD FullExitCode(pid_t pid, DWORD status) {
  const auto file = WideExitCodeFile(pid);
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return status;
  unsigned long long full = status;
  std::ifstream(file) >> full;
  std::filesystem::remove(file, ec);
  // The file counts only if its low byte matches the real status. ExitProcess(1000) ends with
  // status 232 and leaves 1000 in the file; 1000 & 255 is 232, so 1000 is returned. The same file
  // beside status 0 would be ignored.
  return (full & 0xFFu) == status ? static_cast<DWORD>(full) : status;
}

// Children whose last handle was closed while they still ran; reaped at the next start.
std::mutex g_orphanLock;
std::vector<pid_t>& Orphans() {
  static auto* v = new std::vector<pid_t>;
  return *v;
}

void ReapOrphans() {
  std::lock_guard g(g_orphanLock);
  // waitpid gives 0 while the child still runs, so its pid stays listed. A reaped child, or an
  // error because it can no longer be waited for, drops out.
  std::erase_if(Orphans(), [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
}

// What every handle to one process shares: its pidfd and, once it has ended, its exit code.
class ProcessState {
 public:
  ProcessState(pid_t pid, int pidfd, bool child) : pid_(pid), pidfd_(pidfd), child_(child) {}
  ~ProcessState() {
    if (child_ && !ended_) {
      // Zeroed because waitid with WNOHANG also succeeds when the child is still running; si_pid
      // left at 0 tells that case apart. A child that has ended is reaped right here and needs no
      // place in the orphan list.
      siginfo_t info{};
      if (::waitid(static_cast<idtype_t>(P_PIDFD), pidfd_, &info, WEXITED | WNOHANG) != 0 ||
          info.si_pid == 0) {
        std::lock_guard g(g_orphanLock);
        Orphans().push_back(pid_);
      }
    }
    if (pidfd_ >= 0) ::close(pidfd_);
  }

  // Whether the process has ended; reaps a child and records its code. Wait lock held.
  bool Ended() {
    // The answer is final once true, so the child is waited for only once. A state without a pidfd
    // stands for the calling process, which is reported as running.
    if (ended_ || pidfd_ < 0) return ended_;
    pollfd p{pidfd_, POLLIN, 0};
    // A pidfd becomes readable when its process ends. The zero timeout keeps this a mere check,
    // and a poll error counts as still running.
    if (::poll(&p, 1, 0) <= 0) return false;
    ended_ = true;
    if (child_) {
      siginfo_t info{};
      if (::waitid(static_cast<idtype_t>(P_PIDFD), pidfd_, &info, WEXITED) == 0) {
        // A normal exit may have a wider code in the file. Death by a signal gives 128 plus its
        // number, so signal 11 reads as 139.
        if (info.si_code == CLD_EXITED)
          code_ = FullExitCode(pid_, static_cast<DWORD>(info.si_status));
        else
          code_ = 128u + static_cast<DWORD>(info.si_status);
      }
    }
    // Comes last so that the code passed to Terminate replaces the 137 (128 + 9) that SIGKILL
    // would otherwise give.
    if (terminated_) code_ = terminateCode_;
    return true;
  }

  DWORD ExitCode() {
    auto lock = LockWaitState();
    return Ended() ? code_ : STILL_ACTIVE;
  }

  BOOL Terminate(UINT code) {
    auto lock = LockWaitState();
    if (pidfd_ < 0) {  // this process
      // _exit ends the process at once, without the atexit handlers and static destructors that
      // ExitProcess runs through std::exit.
      lock.unlock();
      ::_exit(static_cast<int>(code));
    }
    if (Ended()) return Fail(ERROR_ACCESS_DENIED);
    // Signalling through the pidfd rather than the pid cannot hit an unrelated process that has
    // since been given the same number.
    if (PidfdSendSignal(pidfd_, SIGKILL) != 0) return FailFromErrno();
    // Set only after the signal was sent, so a failed attempt does not alter the exit code
    // reported later.
    terminated_ = true;
    terminateCode_ = code;
    return TRUE;
  }

  pid_t Pid() const { return pid_; }
  int Fd() const { return pidfd_; }

 private:
  const pid_t pid_;
  const int pidfd_;  // -1 for this process
  // Only a parent can wait for a process. For one that is not a child, Ended still notices the
  // end, but code_ stays 0 unless Terminate supplied a code.
  const bool child_;
  bool ended_ = false;  // these under the wait lock
  bool terminated_ = false;
  DWORD terminateCode_ = 0;
  DWORD code_ = 0;
};

// Process states by pid, so that OpenProcess of a child shares its reaped exit code.
std::map<pid_t, std::weak_ptr<ProcessState>>& States() {
  // Weak pointers, so the table does not keep a state alive: closing the last handle still runs
  // the destructor, which reaps or orphans the child.
  static auto* m = new std::map<pid_t, std::weak_ptr<ProcessState>>;
  return *m;
}
std::mutex g_statesLock;

void Remember(const std::shared_ptr<ProcessState>& s) {
  std::lock_guard g(g_statesLock);
  // Dropping dead entries at each insertion keeps the table from growing with every process ever
  // started.
  std::erase_if(States(), [](auto& kv) { return kv.second.expired(); });
  States()[s->Pid()] = s;
}

// The handle-table object for a process. Several may exist for one process, each with the same
// ProcessState, so it makes no difference which handle first sees the end.
class ProcessObject : public KernelObject {
 public:
  explicit ProcessObject(std::shared_ptr<ProcessState> s) : state(std::move(s)) {}
  const char* TypeName() const override { return "Process"; }
  bool IsWaitable() const override { return true; }
  bool IsSignaled(DWORD) override { return state->Ended(); }
  // Lets a wait sleep on the pidfd, which turns readable when the process ends.
  WaitSource GetWaitSource() override { return {state->Fd(), POLLIN, -1}; }
  std::shared_ptr<ProcessState> state;
};

// The main thread of a child: signalled with the process.
class ChildThreadObject : public ProcessObject {
 public:
  using ProcessObject::ProcessObject;
  const char* TypeName() const override { return "Thread"; }
};

std::shared_ptr<ProcessState> SelfState() {
  // Built once and never freed, so it stays usable while static destructors run at exit. The pidfd
  // of -1 is what marks it as the calling process.
  static auto* s = new std::shared_ptr<ProcessState>(
      std::make_shared<ProcessState>(::getpid(), -1, false));
  return *s;
}

// The native path of a program: a bare name stays as it is (PATH is searched), a path is mapped
// like any file name. "X.exe" falls back to X when only X exists.
bool ResolveProgram(std::u16string_view program, std::string& native, bool& search) {
  // Any slash, backslash or colon makes it a path; "tool" is searched for in PATH, while ".\tool"
  // is mapped.
  search = program.find_first_of(u"\\/:") == std::u16string_view::npos;
  if (search) {
    native = Utf16ToUtf8(program);
    return true;
  }
  if (!MapPath(program, native)) return false;
  // The given name wins if it exists. Otherwise "bin/Tool.EXE" is cut to "bin/Tool", and that is
  // used only if it exists; failing both, the first name is kept and the spawn reports the error.
  if (::access(native.c_str(), F_OK) != 0 && native.size() > 4) {
    std::string ext = native.substr(native.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string bare = native.substr(0, native.size() - 4);
    if (ext == ".exe" && ::access(bare.c_str(), F_OK) == 0) native = bare;
  }
  return true;
}

std::shared_ptr<ProcessState> LookupProcess(HANDLE h) {
  if (h == GetCurrentProcess()) return SelfState();
  auto p = LookupHandleAs<ProcessObject>(h);
  // A child's thread object derives from ProcessObject, so the lookup accepts it; the second test
  // keeps a thread handle from passing as a process handle.
  if (!p || dynamic_cast<ChildThreadObject*>(p.get())) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return p->state;
}

// Reads a double-zero-terminated environment block into "NAME=value" strings.
template <class Ch>
std::vector<std::string> ReadEnvironment(const Ch* block) {
  std::vector<std::string> out;
  // Each entry ends in a zero, and the empty entry after the last one stops the loop. "A=1", zero,
  // "B=2", zero, zero gives two strings.
  while (*block) {
    std::basic_string_view<Ch> entry(block);
    if constexpr (sizeof(Ch) == 2)
      out.push_back(Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(entry.data()),
                                                    entry.size())));
    else
      out.emplace_back(entry);
    block += entry.size() + 1;
  }
  return out;
}

// posix_spawn's attribute and file-action objects, destroyed on every path.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

// Splits by the usual Windows rules, under which the program name is read differently from the
// arguments after it. Blank input gives an empty list, and a quote left open runs to the end of
// the text.
std::vector<std::u16string> SplitCommandLine(std::u16string_view s) {
  std::vector<std::u16string> args;
  std::size_t i = 0;
  const std::size_t n = s.size();
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
  while (i < n && blank(s[i])) ++i;
  if (i >= n) return args;

  // The program name: quotes delimit, backslashes are literal.
  std::u16string prog;
  if (s[i] == u'"') {
    ++i;
    while (i < n && s[i] != u'"') prog += s[i++];
    if (i < n) ++i;
  } else {
    while (i < n && !blank(s[i])) prog += s[i++];
  }
  args.push_back(std::move(prog));

  for (;;) {
    while (i < n && blank(s[i])) ++i;
    if (i >= n) break;
    std::u16string arg;
    bool quoted = false;
    while (i < n && (quoted || !blank(s[i]))) {
      if (s[i] == u'\\') {
        std::size_t count = 0;
        while (i < n && s[i] == u'\\') ++count, ++i;
        if (i < n && s[i] == u'"') {
          // Backslashes are special only before a quote: each pair gives one, and an odd one makes
          // the quote literal. Two and a quote give one backslash and leave the quote to open or
          // close a section; three and a quote give one backslash and a literal quote.
          arg.append(count / 2, u'\\');
          if (count % 2) {
            arg += u'"';
            ++i;
          }
        } else {
          arg.append(count, u'\\');
        }
      } else if (s[i] == u'"') {
        // Inside quotes, a doubled quote is one literal quote and the section stays open.
        if (quoted && i + 1 < n && s[i + 1] == u'"') {
          arg += u'"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg += s[i++];
      }
    }
    // Also reached for a bare pair of quotes, which yields an empty argument rather than none.
    args.push_back(std::move(arg));
  }
  return args;
}

// The inverse of SplitCommandLine. An empty result means there were no arguments or the program
// name holds a quote, which cannot be written because backslashes do not escape anything in that
// position.
std::u16string JoinCommandLine(const std::vector<std::u16string>& argv) {
  std::u16string line;
  if (argv.empty()) return line;
  if (argv[0].find(u'"') != std::u16string::npos) return line;
  line = u'"' + argv[0] + u'"';
  for (std::size_t k = 1; k < argv.size(); ++k) {
    const std::u16string& a = argv[k];
    line += u' ';
    // Without blanks or quotes an argument goes in unchanged, even with backslashes, since those
    // are literal when no quote follows. An empty one needs the quotes or it would vanish.
    if (!a.empty() && a.find_first_of(u" \t\"") == std::u16string::npos) {
      line += a;
      continue;
    }
    line += u'"';
    std::size_t slashes = 0;
    for (char16_t c : a) {
      if (c == u'\\') {
        ++slashes;
      } else if (c == u'"') {
        // Doubles the backslashes waiting before the quote and adds one to escape it: one
        // backslash and a quote become three backslashes and a quote.
        line.append(slashes * 2 + 1, u'\\');
        slashes = 0;
      } else {
        line.append(slashes, u'\\');
        slashes = 0;
      }
      if (c != u'\\') line += c;
    }
    // Trailing backslashes now stand before the closing quote, so they are doubled too. The
    // argument "a b\" is written with two backslashes at its end; with one, the closing quote
    // would be read as text.
    line.append(slashes * 2, u'\\');
    line += u'"';
  }
  return line;
}

std::shared_ptr<KernelObject> CurrentProcessObject() {
  static auto* obj = new std::shared_ptr<KernelObject>(std::make_shared<ProcessObject>(SelfState()));
  return *obj;
}

}  // namespace win32

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES,
                    LPSECURITY_ATTRIBUTES, BOOL, DWORD creationFlags, LPVOID environment,
                    LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION pi) {
  using namespace win32;
  if (!pi || (!applicationName && !commandLine)) return Fail(ERROR_INVALID_PARAMETER);
  // posix_spawn starts the child running straight away, so a start in the suspended state is
  // refused instead of being ignored.
  if (creationFlags & (CREATE_SUSPENDED | DEBUG_PROCESS)) return Fail(ERROR_NOT_SUPPORTED);
  ReapOrphans();

  std::vector<std::u16string> args;
  if (commandLine) args = SplitCommandLine(commandLine);
  // applicationName chooses the file to run, while the child's argv still comes from the command
  // line, so argv[0] may differ from the program started.
  std::u16string program = applicationName ? std::u16string(applicationName)
                                           : (args.empty() ? std::u16string() : args[0]);
  if (program.empty()) return Fail(ERROR_FILE_NOT_FOUND);
  if (args.empty()) args.push_back(program);

  std::string path;
  bool search = false;
  if (!ResolveProgram(program, path, search)) return FALSE;
  std::vector<std::string> argStrings;
  // All strings are stored before any pointer is taken, because a growing vector moves its strings
  // and would leave argv dangling. The same holds for envStrings and envp below.
  for (auto& a : args) argStrings.push_back(Utf16ToUtf8(a));
  std::vector<char*> argv;
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStrings;
  std::vector<char*> envp;
  char** env = environ;
  if (environment) {
    envStrings = (creationFlags & CREATE_UNICODE_ENVIRONMENT)
                     ? ReadEnvironment(static_cast<const char16_t*>(environment))
                     : ReadEnvironment(static_cast<const char*>(environment));
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    env = envp.data();
  }

  SpawnSetup setup;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // A blocked signal mask and ignored signals survive exec, so both are reset; otherwise the child
  // would start with the calling thread's mask and this process's ignored signals.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  if (creationFlags & (CREATE_NEW_PROCESS_GROUP | DETACHED_PROCESS)) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 means a new group named after the child's own pid, so signals sent to the parent's
    // group no longer reach it.
    posix_spawnattr_setpgroup(&setup.attr, 0);
  }
  posix_spawnattr_setflags(&setup.attr, flags);

  std::string cwd;
  if (currentDirectory && currentDirectory[0]) {
    if (!MapPath(currentDirectory, cwd)) return FALSE;
    posix_spawn_file_actions_addchdir_np(&setup.actions, cwd.c_str());
  }
  std::vector<std::shared_ptr<KernelObject>> stdObjects;  // keep descriptors open until spawned
  if (startupInfo && (startupInfo->dwFlags & STARTF_USESTDHANDLES)) {
    HANDLE std[3] = {startupInfo->hStdInput, startupInfo->hStdOutput, startupInfo->hStdError};
    for (int i = 0; i < 3; ++i) {
      std::shared_ptr<KernelObject> o;
      if (std[i] && std[i] != INVALID_HANDLE_VALUE) o = LookupHandle(std[i]);
      // A handle that is null, invalid, unknown or without a descriptor becomes /dev/null, so the
      // child has all three standard descriptors open.
      if (o && o->NativeFd() >= 0) {
        posix_spawn_file_actions_adddup2(&setup.actions, o->NativeFd(), i);
        stdObjects.push_back(std::move(o));
      } else {
        posix_spawn_file_actions_addopen(&setup.actions, i, "/dev/null", i == 0 ? O_RDONLY : O_WRONLY,
                                         0);
      }
    }
  } else if (creationFlags & DETACHED_PROCESS) {
    // No console: a detached child must not hold the parent's terminal or pipes open.
    for (int i = 0; i < 3; ++i)
      posix_spawn_file_actions_addopen(&setup.actions, i, "/dev/null", i == 0 ? O_RDONLY : O_WRONLY,
                                       0);
  }

  pid_t pid = 0;
  int rc = !search ? posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attr, argv.data(), env)
               : posix_spawnp(&pid, path.c_str(), &setup.actions, &setup.attr, argv.data(), env);
  // Both spawn calls return the error number as their result, so rc is read here and not errno.
  if (rc != 0) return Fail(rc == ENOEXEC ? ERROR_BAD_EXE_FORMAT : ErrnoToWin32(rc));

  // The pid cannot be reused before the child is waited for, so this opens the right process even
  // if it has already ended.
  int pidfd = PidfdOpen(pid);
  if (pidfd < 0) {
    // Saved before kill and waitpid, which may overwrite errno. Without a pidfd the child could
    // not be tracked, so it is killed and reaped.
    int err = errno;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return Fail(ErrnoToWin32(err));
  }
  ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
  auto state = std::make_shared<ProcessState>(pid, pidfd, true);
  Remember(state);
  pi->hProcess = InsertHandle(std::make_shared<ProcessObject>(state));
  pi->hThread = InsertHandle(std::make_shared<ChildThreadObject>(state));
  pi->dwProcessId = static_cast<DWORD>(pid);
  // On Linux a process's main thread has the pid as its thread id.
  pi->dwThreadId = static_cast<DWORD>(pid);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }

DWORD GetProcessId(HANDLE h) {
  auto s = win32::LookupProcess(h);
  return s ? static_cast<DWORD>(s->Pid()) : 0;
}

BOOL QueryFullProcessImageNameW(HANDLE h, DWORD flags, LPWSTR exeName, LPDWORD size) {
  if (flags != 0 || !exeName || !size) return win32::Fail(ERROR_INVALID_PARAMETER);
  auto s = win32::LookupProcess(h);
  if (!s) return FALSE;
  if (s->Ended()) return win32::Fail(ERROR_ACCESS_DENIED);
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(s->Pid()) + "/exe", ec);
  if (ec || exe.empty()) return win32::Fail(ERROR_ACCESS_DENIED);
  std::string native = exe.string();
  // Linux adds this 10-character suffix to the link when the program's file has been removed or
  // replaced since it started.
  if (native.ends_with(" (deleted)")) native.resize(native.size() - 10);
  const std::u16string path = win32::NativeToWindows(native);
  // On input the size counts the terminator, on success it does not: a path of 11 units needs room
  // for 12 and reports 11.
  if (path.size() + 1 > *size) return win32::Fail(ERROR_INSUFFICIENT_BUFFER);
  std::copy(path.begin(), path.end(), exeName);
  exeName[path.size()] = 0;
  *size = static_cast<DWORD>(path.size());
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE h, LPDWORD exitCode) {
  auto s = win32::LookupProcess(h);
  if (!s) return FALSE;
  if (!exitCode) return win32::Fail(ERROR_INVALID_PARAMETER);
  *exitCode = s->ExitCode();
  return TRUE;
}

void ExitProcess(UINT exitCode) {
  const pid_t pid = ::getpid();
  std::error_code ec;
  if (exitCode > 0xFFu) {
    const auto file = win32::WideExitCodeFile(pid);
    std::filesystem::create_directories(file.parent_path(), ec);
    // The temporary stream is closed, and so flushed, at the end of this statement, before the
    // exit lets the parent look for the file.
    std::ofstream(file) << exitCode;
  } else {
    // Pids are reused: a leftover 256 beside an exit with 0 would pass the low-byte check and be
    // reported as 256.
    std::filesystem::remove(win32::WideExitCodeFile(pid), ec);  // a stale one of an earlier process
  }
  std::exit(static_cast<int>(exitCode & 0xFFu));
}

BOOL TerminateProcess(HANDLE h, UINT exitCode) {
  auto s = win32::LookupProcess(h);
  if (!s) return FALSE;
  return s->Terminate(exitCode);
}

HANDLE OpenProcess(DWORD, BOOL, DWORD processId) {
  using namespace win32;
  if (processId == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (processId == GetCurrentProcessId()) return InsertHandle(std::make_shared<ProcessObject>(SelfState()));
  {
    std::lock_guard g(g_statesLock);
    // A child started here must share its existing state. A second state could not learn the exit
    // code once the first had reaped the child.
    auto it = States().find(static_cast<pid_t>(processId));
    if (it != States().end())
      if (auto s = it->second.lock()) return InsertHandle(std::make_shared<ProcessObject>(s));
  }
  int fd = PidfdOpen(static_cast<pid_t>(processId));
  if (fd < 0) {
    // Win32 reports a process id that does not exist as an invalid parameter.
    SetLastError(errno == ESRCH ? ERROR_INVALID_PARAMETER : ErrnoToWin32(errno));
    return nullptr;
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return InsertHandle(std::make_shared<ProcessObject>(
      std::make_shared<ProcessState>(static_cast<pid_t>(processId), fd, false)));
}
