// Temporary folders for the benchmarks that go away however a run ends: through the owner's
// destructor, through exit(), and through a handler when the process dies of SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, SIGABRT (std::abort, a failed check or assert, std::terminate) or a crash
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL). The handler then restores the default action and raises the
// signal again, so the run still ends as it would have (status, core dump).
//
// The handler does only async-signal-safe work: atomics, getpid, open/openat, getdents64,
// lseek, unlinkat, rmdir, close, sigaction and raise. Limits: SIGKILL and _exit() cannot be
// caught; a signal whose disposition is not the default when the first folder is made (ignored,
// or handled by the program or a sanitizer) is left alone; the handler removes folders nested
// at most kMaxDepth deep below a root; a crash from stack exhaustion has no stack to clean on.
// Folders are only removed by the process that made them, never by a forked child.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace bench {

namespace temp_root_detail {

constexpr int kSlots = 32;
constexpr int kMaxDepth = 16;
enum : int { kFree, kFilling, kLive, kRemoving };

struct Slot {
  std::atomic<int> state{kFree};
  pid_t owner = 0;
  char path[PATH_MAX] = {};
};
static_assert(std::atomic<int>::is_always_lock_free);

inline std::array<Slot, kSlots> g_slots;
constexpr std::array<int, 9> kSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT,
                                         SIGSEGV, SIGBUS, SIGFPE, SIGILL};
inline std::atomic<bool> g_installed{false};

// The kernel's directory entry as getdents64 fills it.
struct Entry {
  std::uint64_t ino;
  std::int64_t off;
  unsigned short reclen;
  unsigned char type;
  char name[1];
};

// Removes everything inside the open folder `dir` without following symbolic links. Entries
// are read again after each pass that removed some, as removing while reading may skip names.
inline bool RemoveEntries(int dir, int depth) {
  if (depth > kMaxDepth) return false;
  alignas(8) char buffer[1024];
  for (;;) {
    bool seen = false, removed = false;
    if (lseek(dir, 0, SEEK_SET) < 0) return false;
    for (;;) {
      const long n = syscall(SYS_getdents64, dir, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) break;
      for (long at = 0; at < n;) {
        const Entry* e = reinterpret_cast<const Entry*>(buffer + at);
        at += e->reclen;
        const char* name = e->name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        seen = true;
        if (unlinkat(dir, name, 0) == 0) {
          removed = true;
          continue;
        }
        if (errno != EISDIR && errno != EPERM) continue;
        const int sub = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) continue;
        RemoveEntries(sub, depth + 1);
        close(sub);
        if (unlinkat(dir, name, AT_REMOVEDIR) == 0) removed = true;
      }
    }
    if (!seen) return true;
    if (!removed) return false;
  }
}

// Removes the folder `path` and what it holds; a symbolic link at `path` is not followed.
// Answers true when nothing is left.
inline bool RemoveTree(const char* path) {
  const int dir = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return errno == ENOENT;
  RemoveEntries(dir, 0);
  close(dir);
  return rmdir(path) == 0 || errno == ENOENT;
}

// Removes every folder this process still has registered.
inline void RemoveLive() {
  const pid_t self = getpid();
  for (Slot& s : g_slots) {
    int live = kLive;
    if (s.state.load(std::memory_order_acquire) != kLive || s.owner != self) continue;
    if (!s.state.compare_exchange_strong(live, kRemoving, std::memory_order_acq_rel)) continue;
    RemoveTree(s.path);
    s.state.store(kFree, std::memory_order_release);
  }
}

inline void OnSignal(int sig) {
  const int saved = errno;
  RemoveLive();
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(sig, &fallback, nullptr);
  errno = saved;
  // Pending until the handler returns (the signal is blocked meanwhile); a fault recurs anyway.
  raise(sig);
}

inline void Install() {
  if (g_installed.exchange(true)) return;
  std::atexit(RemoveLive);
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : kSignals) sigaddset(&action.sa_mask, sig);
  for (int sig : kSignals) {
    struct sigaction current = {};
    if (sigaction(sig, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
        current.sa_handler == SIG_DFL)
      sigaction(sig, &action, nullptr);
  }
}

// Takes a free slot for a folder about to be made or guarded; aborts when none is left.
inline Slot& Claim() {
  Install();
  for (Slot& s : g_slots) {
    int free = kFree;
    if (s.state.compare_exchange_strong(free, kFilling, std::memory_order_acq_rel)) return s;
  }
  std::fprintf(stderr, "bench: more than %d temporary roots at once\n", kSlots);
  std::abort();
}

inline void Publish(Slot& s) {
  s.owner = getpid();
  s.state.store(kLive, std::memory_order_release);
}

// Gives up the slot unless a handler is removing its folder at this moment.
inline void Release(Slot& s) {
  int live = kLive;
  s.state.compare_exchange_strong(live, kFree, std::memory_order_acq_rel);
}

}  // namespace temp_root_detail

// Keeps an existing folder (made by someone else, who also removes it normally) registered for
// removal should the process end before the guard is destroyed.
class RootGuard {
 public:
  explicit RootGuard(const std::filesystem::path& folder) : slot_(temp_root_detail::Claim()) {
    const std::string p = folder.string();
    if (p.size() >= sizeof slot_.path) {
      std::fprintf(stderr, "bench: temporary root path too long: %s\n", p.c_str());
      std::abort();
    }
    std::memcpy(slot_.path, p.c_str(), p.size() + 1);
    temp_root_detail::Publish(slot_);
  }
  ~RootGuard() { temp_root_detail::Release(slot_); }
  RootGuard(const RootGuard&) = delete;
  RootGuard& operator=(const RootGuard&) = delete;

 private:
  temp_root_detail::Slot& slot_;
};

// A fresh folder $TMPDIR/<prefix>-XXXXXX for as long as the object lives (and no longer than the
// process). A folder that cannot be made ends the run with a message.
class TempRoot {
 public:
  explicit TempRoot(const char* prefix = "veldra-bench") : slot_(temp_root_detail::Claim()) {
    const std::string t = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (t.size() >= sizeof slot_.path) {
      std::fprintf(stderr, "bench: temporary root path too long: %s\n", t.c_str());
      std::abort();
    }
    std::memcpy(slot_.path, t.c_str(), t.size() + 1);
    // Made while the slot is still filling: a signal now leaves at most this empty folder.
    if (!mkdtemp(slot_.path)) {
      std::fprintf(stderr, "bench: cannot make %s: %s\n", t.c_str(), std::strerror(errno));
      std::abort();
    }
    path_ = slot_.path;
    temp_root_detail::Publish(slot_);
  }
  // Removed while still registered: a signal meanwhile finishes the removal (it may run twice).
  ~TempRoot() {
    temp_root_detail::RemoveTree(path_.c_str());
    temp_root_detail::Release(slot_);
  }
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::string& path() const { return path_; }
  // A name inside the folder.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Makes the folder the system root ($VELDRA_ROOT) of this process and the programs it starts.
  const TempRoot& AsSystemRoot() const {
    setenv("VELDRA_ROOT", path_.c_str(), 1);
    return *this;
  }

 private:
  temp_root_detail::Slot& slot_;
  std::string path_;
};

}  // namespace bench
