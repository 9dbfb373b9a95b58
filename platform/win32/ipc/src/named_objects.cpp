#include "win32/named_objects.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "run_dir.h"
#include "win32/errors.h"
#include "win32/named_pipe.h"

namespace win32 {
namespace {

using ipc::Fd;

enum Kind : std::uint32_t { kEvent = 1, kSemaphore = 2, kMutex = 3 };

constexpr std::uint32_t kMagic = 0x314F4E56;  // "VNO1"
constexpr std::size_t kRecordSize = 32;
constexpr int kRecheckMs = 500;  // safety net behind the wake sockets

// The shared record of one named object, kept in <key>.state.
struct State {
  std::uint32_t kind = 0;
  std::int32_t a = 0;  // event: signalled; semaphore: count
  std::int32_t b = 0;  // event: manual reset; semaphore: maximum
  std::uint32_t ownerPid = 0, ownerTid = 0, recursion = 0, abandoned = 0;
};

bool ReadState(int fd, State& s) {
  unsigned char r[kRecordSize];
  if (::pread(fd, r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) return false;
  if (ipc::GetU32(r) != kMagic) return false;
  s.kind = ipc::GetU32(r + 4);
  s.a = static_cast<std::int32_t>(ipc::GetU32(r + 8));
  s.b = static_cast<std::int32_t>(ipc::GetU32(r + 12));
  s.ownerPid = ipc::GetU32(r + 16);
  s.ownerTid = ipc::GetU32(r + 20);
  s.recursion = ipc::GetU32(r + 24);
  s.abandoned = ipc::GetU32(r + 28);
  return s.kind >= kEvent && s.kind <= kMutex;
}

bool WriteState(int fd, const State& s) {
  unsigned char r[kRecordSize];
  ipc::PutU32(r, kMagic);
  ipc::PutU32(r + 4, s.kind);
  ipc::PutU32(r + 8, static_cast<std::uint32_t>(s.a));
  ipc::PutU32(r + 12, static_cast<std::uint32_t>(s.b));
  ipc::PutU32(r + 16, s.ownerPid);
  ipc::PutU32(r + 20, s.ownerTid);
  ipc::PutU32(r + 24, s.recursion);
  ipc::PutU32(r + 28, s.abandoned);
  return ::pwrite(fd, r, sizeof r, 0) == static_cast<ssize_t>(sizeof r);
}

// Exclusive flock on the state file for one read-modify-write.
class StateLock {
 public:
  explicit StateLock(int fd) : fd_(fd) {
    while (::flock(fd_, LOCK_EX) < 0 && errno == EINTR) {
    }
  }
  ~StateLock() { ::flock(fd_, LOCK_UN); }
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;

 private:
  int fd_;
};

std::uint32_t Self() { return static_cast<std::uint32_t>(::getpid()); }

// A mutex's owner is named by a holder id, not a process id: each process that holds the
// mutex keeps an exclusive flock on "<key>.l<id>" for as long as it holds it. The kernel drops
// that lock the moment the process dies (reaped or not), and a reused process id names nobody.
struct LifeFile {
  LifeFile() = default;
  LifeFile(LifeFile&&) = default;
  LifeFile& operator=(LifeFile&&) = default;
  ~LifeFile() {
    if (fd) ::unlink(path.c_str());
  }
  std::uint32_t id = 0;
  std::string path;
  Fd fd;
};

std::string LifePath(const std::string& base, std::uint32_t id) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", id);
  return base + ".l" + hex;
}

// Creates and locks a life file under a fresh random id; id 0 on failure (last error set).
LifeFile MakeLifeFile(const std::string& base) {
  LifeFile life;
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::uint32_t id = 0;
    if (::getrandom(&id, sizeof id, 0) != sizeof id || id == 0) continue;
    std::string path = LifePath(base, id);
    Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd) {
      if (errno == EEXIST) continue;
      FailFromErrno();
      return life;
    }
    while (::flock(fd.get(), LOCK_EX) < 0 && errno == EINTR) {
    }
    life.id = id;
    life.path = std::move(path);
    life.fd = std::move(fd);
    return life;
  }
  SetLastError(ERROR_GEN_FAILURE);
  return life;
}

// True when the holder with this id has ended: its life file is gone or nobody locks it (a
// stale file is removed).
bool HolderGone(const std::string& base, std::uint32_t id) {
  if (id == 0) return false;
  std::string path = LifePath(base, id);
  Fd probe = ipc::OpenExistingRunFile(path);
  if (!probe) return errno == ENOENT;
  if (::flock(probe.get(), LOCK_EX | LOCK_NB) < 0) return false;
  ::unlink(path.c_str());
  return true;
}

// True when no process keeps a shared lock on the holder file.
bool NoHolders(const std::string& holdPath) {
  Fd probe = ipc::OpenExistingRunFile(holdPath);
  if (!probe) return errno == ENOENT;
  if (::flock(probe.get(), LOCK_EX | LOCK_NB) == 0) {
    ::flock(probe.get(), LOCK_UN);
    return true;
  }
  return false;
}

// Removes the files of an object nobody holds (called with its state lock held).
void RemoveFiles(const std::string& folder, const std::string& key) {
  std::string base = folder + "/" + key;
  ::unlink((base + ".hold").c_str());
  if (DIR* d = ::opendir(folder.c_str())) {
    std::string wakes = key + ".w", lives = key + ".l";
    while (dirent* e = ::readdir(d))
      if (std::strncmp(e->d_name, wakes.c_str(), wakes.size()) == 0 ||
          std::strncmp(e->d_name, lives.c_str(), lives.size()) == 0)
        ::unlinkat(::dirfd(d), e->d_name, 0);
    ::closedir(d);
  }
  ::unlink((base + ".state").c_str());
}

class NamedObject : public NamedSyncObject {
 public:
  NamedObject(Kind kind, std::string folder, std::string key, Fd state, Fd hold, LifeFile life, mode_t mode)
      : kind_(kind), folder_(std::move(folder)), key_(std::move(key)), state_(std::move(state)),
        hold_(std::move(hold)), life_(std::move(life)) {
    // A datagram socket that releasers in other processes poke, so waits need not poll.
    wakePath_ = folder_ + "/" + key_ + ".w" + std::to_string(Self());
    sockaddr_un addr;
    socklen_t len;
    if (ipc::SocketAddress(wakePath_, addr, len)) {
      Fd s(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      ::unlink(wakePath_.c_str());
      if (s && ::bind(s.get(), reinterpret_cast<sockaddr*>(&addr), len) == 0) {
        ::chmod(wakePath_.c_str(), mode);  // the entry is ours: the folder is sticky
        wake_ = std::move(s);
      }
    }
  }

  ~NamedObject() override {
    StateLock lock(state_.get());
    State s;
    if (kind_ == kMutex && ReadState(state_.get(), s) && s.ownerPid == Me()) {
      s.ownerPid = s.ownerTid = s.recursion = 0;
      s.abandoned = 1;
      WriteState(state_.get(), s);
    }
    if (wake_) ::unlink(wakePath_.c_str());
    ::flock(hold_.get(), LOCK_UN);
    if (NoHolders(folder_ + "/" + key_ + ".hold"))
      RemoveFiles(folder_, key_);
    else if (kind_ == kMutex)
      PokeOthers();
  }

  Kind kind() const { return kind_; }
  const char* TypeName() const override {
    return kind_ == kEvent ? "Event" : kind_ == kSemaphore ? "Semaphore" : "Mutex";
  }
  bool IsWaitable() const override { return true; }

  bool IsSignaled(DWORD tid) override {
    DrainWake();
    switch (kind_) {
      case kSemaphore: {
        if (pendingTokens_ > 0) return true;
        StateLock lock(state_.get());
        State s;
        if (!ReadState(state_.get(), s) || s.a <= 0) return false;
        --s.a;
        if (!WriteState(state_.get(), s)) return false;
        ++pendingTokens_;
        return true;
      }
      case kEvent: {
        if (pendingTokens_ > 0) return true;
        StateLock lock(state_.get());
        State s;
        if (!ReadState(state_.get(), s) || !s.a) return false;
        if (s.b) return true;  // manual reset: stays signalled
        s.a = 0;
        if (!WriteState(state_.get(), s)) return false;
        pendingTokens_ = 1;
        return true;
      }
      case kMutex: {
        if (pendingTid_ == tid) return true;
        StateLock lock(state_.get());
        State s;
        if (!ReadState(state_.get(), s)) return false;
        if (s.ownerPid == Me() && s.ownerTid == tid) return true;
        if (pendingTid_ != 0) return false;  // taken for another thread of this process
        bool dead = s.ownerPid != Me() && HolderGone(folder_ + "/" + key_, s.ownerPid);
        if (s.ownerPid != 0 && !dead) return false;
        pendingAbandoned_ = dead || s.abandoned;
        s.ownerPid = Me();
        s.ownerTid = tid;
        s.recursion = 0;
        s.abandoned = 0;
        if (!WriteState(state_.get(), s)) return false;
        pendingTid_ = tid;
        return true;
      }
    }
    return false;
  }

  bool Acquire(DWORD tid) override {
    switch (kind_) {
      case kSemaphore:
      case kEvent:
        if (pendingTokens_ > 0) --pendingTokens_;
        return false;
      case kMutex: {
        StateLock lock(state_.get());
        State s;
        if (ReadState(state_.get(), s)) {
          ++s.recursion;
          WriteState(state_.get(), s);
        }
        bool abandoned = pendingTid_ == tid && pendingAbandoned_;
        if (pendingTid_ == tid) pendingTid_ = 0;
        return abandoned;
      }
    }
    return false;
  }

  WaitSource GetWaitSource() override {
    GiveBack();  // what a wait-all took but could not use goes back before the thread sleeps
    return {wake_ ? wake_.get() : -1, POLLIN, kRecheckMs};
  }

  BOOL SetEvent() override {
    if (kind_ != kEvent) return Fail(ERROR_INVALID_HANDLE);
    auto wl = LockWaitState();
    if (!Update([](State& s) { s.a = 1; return true; })) return FALSE;
    Signalled();
    return TRUE;
  }

  BOOL ResetEvent() override {
    if (kind_ != kEvent) return Fail(ERROR_INVALID_HANDLE);
    auto wl = LockWaitState();
    pendingTokens_ = 0;
    return Update([](State& s) { s.a = 0; return true; });
  }

  // Waiters of this process are released; other processes see a pulse only if they look at the
  // state before it is reset again.
  BOOL PulseEvent() override {
    if (kind_ != kEvent) return Fail(ERROR_INVALID_HANDLE);
    auto wl = LockWaitState();
    if (!Update([](State& s) { s.a = 1; return true; })) return FALSE;
    WakeWaiters(*this);
    pendingTokens_ = 0;
    return Update([](State& s) { s.a = 0; return true; });
  }

  BOOL ReleaseSemaphore(LONG count, LONG* previous) override {
    if (kind_ != kSemaphore) return Fail(ERROR_INVALID_HANDLE);
    if (count <= 0) return Fail(ERROR_INVALID_PARAMETER);
    auto wl = LockWaitState();
    LONG prev = 0;
    DWORD err = 0;
    bool ok = Update([&](State& s) {
      long long total = static_cast<long long>(s.a) + pendingTokens_ + count;
      if (total > s.b) {
        err = ERROR_TOO_MANY_POSTS;
        return false;
      }
      prev = s.a + pendingTokens_;
      s.a += count;
      return true;
    });
    if (!ok) return Fail(err ? err : ERROR_GEN_FAILURE);
    if (previous) *previous = prev;
    Signalled();
    return TRUE;
  }

  // Only the owner of the state file (and root) can write it once others lose write access.
  BOOL RestrictToOwner() {
    struct stat st {};
    if (::fstat(state_.get(), &st) < 0) return FailFromErrno();
    if (st.st_uid != ::geteuid()) return Fail(ERROR_ACCESS_DENIED);
    if (::fchmod(state_.get(), 0644) < 0) return FailFromErrno();
    return TRUE;
  }

  BOOL ReleaseMutex() override {
    if (kind_ != kMutex) return Fail(ERROR_INVALID_HANDLE);
    auto wl = LockWaitState();
    DWORD tid = CurrentThreadId();
    bool freed = false;
    DWORD err = 0;
    bool ok = Update([&](State& s) {
      if (s.ownerPid != Me() || s.ownerTid != tid || s.recursion == 0) {
        err = ERROR_NOT_OWNER;
        return false;
      }
      if (--s.recursion == 0) {
        s.ownerPid = s.ownerTid = 0;
        freed = true;
      }
      return true;
    });
    if (!ok) return Fail(err ? err : ERROR_GEN_FAILURE);
    if (freed) Signalled();
    return TRUE;
  }

 private:
  // This process's holder id for a mutex (its life file), 0 for the other kinds.
  std::uint32_t Me() const { return life_.id; }

  template <class F>
  bool Update(F change) {
    StateLock lock(state_.get());
    State s;
    if (!ReadState(state_.get(), s)) return false;
    if (!change(s)) return false;
    return WriteState(state_.get(), s);
  }

  // Called with the wait lock held after the object became signalled.
  void Signalled() {
    WakeWaiters(*this);
    PokeOthers();
  }

  void GiveBack() {
    if (kind_ == kMutex) {
      if (!pendingTid_) return;
      Update([this](State& s) {
        if (s.ownerPid == Me() && s.recursion == 0) s.ownerPid = s.ownerTid = 0;
        return true;
      });
      pendingTid_ = 0;
    } else {
      if (pendingTokens_ <= 0) return;
      int n = pendingTokens_;
      pendingTokens_ = 0;
      Update([&](State& s) {
        if (kind_ == kSemaphore)
          s.a += n;
        else
          s.a = 1;
        return true;
      });
    }
    PokeOthers();
  }

  void DrainWake() {
    if (!wake_) return;
    char buf[64];
    while (::recv(wake_.get(), buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
  }

  // Wakes the waits of other holding processes; removes sockets of processes that are gone.
  void PokeOthers() {
    DIR* d = ::opendir(folder_.c_str());
    if (!d) return;
    std::string prefix = key_ + ".w";
    std::string own = key_ + ".w" + std::to_string(Self());
    Fd s(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    while (dirent* e = ::readdir(d)) {
      if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0 || own == e->d_name) continue;
      std::string path = folder_ + "/" + e->d_name;
      sockaddr_un addr;
      socklen_t len;
      if (!s || !ipc::SocketAddress(path, addr, len)) continue;
      char one = 1;
      if (::sendto(s.get(), &one, 1, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&addr), len) < 0 &&
          errno == ECONNREFUSED)
        ::unlink(path.c_str());
    }
    ::closedir(d);
  }

  const Kind kind_;
  const std::string folder_, key_;
  Fd state_, hold_, wake_;
  LifeFile life_;
  std::string wakePath_;
  // Taken from the shared state by IsSignaled for the wait about to be satisfied; under the
  // wait lock.
  int pendingTokens_ = 0;
  DWORD pendingTid_ = 0;
  bool pendingAbandoned_ = false;
};

std::mutex g_tableLock;
std::map<std::string, std::weak_ptr<NamedObject>>& Table() {
  static auto* t = new std::map<std::string, std::weak_ptr<NamedObject>>;
  return *t;
}

struct Request {
  Kind kind;
  bool create;
  State initial;  // for a create
  const SECURITY_ATTRIBUTES* sa = nullptr;
};

// The mode of a new object's files: open to every account unless the security attributes carry
// an access list of this account alone.
mode_t ModeFor(const SECURITY_ATTRIBUTES* sa) {
  const auto* list = sa ? static_cast<const PipeAccessList*>(sa->lpSecurityDescriptor) : nullptr;
  if (!list || list->tag != PipeAccessList::kTag) return 0666;
  for (uid_t u : list->accounts)
    if (u != ::getuid()) return 0666;
  return 0600;
}

// Removes another account's entry left by an object nobody holds, where this account may (the
// folder is sticky: only root can); true when the name is free or this account's own.
bool ClearForeign(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) < 0 || st.st_uid == ::geteuid()) return true;
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

HANDLE OpenOrCreate(const Request& rq, LPCWSTR name) {
  std::string folderName, bare;
  if (!name || !ipc::SplitObjectName(name, folderName, bare)) {
    if (!name) SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard g(g_tableLock);
  std::string key = ipc::NameKey(bare);
  std::string tableKey = folderName + "/" + key;
  if (auto it = Table().find(tableKey); it != Table().end()) {
    if (auto obj = it->second.lock()) {
      if (obj->kind() != rq.kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
      }
      HANDLE h = InsertHandle(obj);
      SetLastError(rq.create ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
      return h;
    }
  }

  std::string folder = ipc::RunFolder(folderName);
  if (folder.empty()) return nullptr;
  std::string base = folder + "/" + key;
  LifeFile life;
  if (rq.kind == kMutex) {
    life = MakeLifeFile(base);
    if (!life.id) return nullptr;
  }
  const mode_t mode = ModeFor(rq.sa);
  const std::string statePath = base + ".state", holdPath = base + ".hold";
  for (int attempt = 0; attempt < 100; ++attempt) {
    // A planted link, hard link or FIFO is refused; nothing is opened through it.
    bool created = false;
    struct stat a {}, b {};
    Fd state;
    if (rq.create) {
      state = ipc::OpenRunFile(statePath, mode, created, &a);
      if (!state) return nullptr;
    } else {
      // An open makes nothing: no state file, no object.
      state = ipc::OpenExistingRunFile(statePath);
      if (!state || ::fstat(state.get(), &a) < 0) {
        if (errno == ENOENT) SetLastError(ERROR_FILE_NOT_FOUND);
        else FailFromErrno();
        return nullptr;
      }
    }
    StateLock lock(state.get());
    // The last holder of an earlier object may have removed the files while we waited.
    if (::lstat(statePath.c_str(), &b) < 0 || a.st_ino != b.st_ino || a.st_dev != b.st_dev) continue;

    bool existed = !NoHolders(base + ".hold");
    State s;
    if (existed && !ReadState(state.get(), s)) existed = false;
    if (existed && s.kind != rq.kind) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    if (!existed) {
      if (!rq.create) {
        // State of processes that died holding the object is discarded here.
        if (::lseek(state.get(), 0, SEEK_END) > 0) RemoveFiles(folder, key);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
      }
      if (!created && a.st_uid != ::geteuid()) {
        // Another account's leftovers are neither changed nor written: removed, or refused.
        if (!ClearForeign(statePath)) {
          SetLastError(ERROR_ACCESS_DENIED);
          return nullptr;
        }
        continue;
      }
      if (!ClearForeign(holdPath)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
      }
      ::fchmod(state.get(), mode);  // our own file: a restriction of an earlier object ends with it
      State initial = rq.initial;
      if (initial.kind == kMutex && initial.ownerPid != 0) initial.ownerPid = life.id;
      if (::ftruncate(state.get(), 0) < 0 || !WriteState(state.get(), initial)) {
        FailFromErrno();
        return nullptr;
      }
    }
    bool holdCreated = false;
    Fd hold = ipc::OpenRunFile(holdPath, mode, holdCreated);
    if (!hold) return nullptr;
    while (::flock(hold.get(), LOCK_SH) < 0 && errno == EINTR) {
    }
    auto obj = std::make_shared<NamedObject>(rq.kind, folder, key, Fd(::dup(state.get())),
                                             std::move(hold), std::move(life), mode);
    Table()[tableKey] = obj;
    HANDLE h = InsertHandle(obj);
    SetLastError(existed && rq.create ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
  }
  SetLastError(ERROR_GEN_FAILURE);
  return nullptr;
}

}  // namespace

HANDLE CreateNamedEvent(bool manualReset, bool initialState, LPCWSTR name, const SECURITY_ATTRIBUTES* sa) {
  State s;
  s.kind = kEvent;
  s.a = initialState ? 1 : 0;
  s.b = manualReset ? 1 : 0;
  return OpenOrCreate({kEvent, true, s, sa}, name);
}

HANDLE CreateNamedSemaphore(LONG initialCount, LONG maximumCount, LPCWSTR name, const SECURITY_ATTRIBUTES* sa) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  State s;
  s.kind = kSemaphore;
  s.a = initialCount;
  s.b = maximumCount;
  return OpenOrCreate({kSemaphore, true, s, sa}, name);
}

BOOL RestrictNamedObjectToOwner(HANDLE h) {
  auto obj = std::dynamic_pointer_cast<NamedObject>(LookupHandle(h));
  if (!obj) return Fail(ERROR_INVALID_HANDLE);
  return obj->RestrictToOwner();
}

HANDLE CreateNamedMutex(bool initialOwner, LPCWSTR name, const SECURITY_ATTRIBUTES* sa) {
  State s;
  s.kind = kMutex;
  if (initialOwner) {
    s.ownerPid = 1;  // replaced by the creator's holder id
    s.ownerTid = CurrentThreadId();
    s.recursion = 1;
  }
  return OpenOrCreate({kMutex, true, s, sa}, name);
}

}  // namespace win32

HANDLE OpenEventW(DWORD, BOOL, LPCWSTR name) {
  return win32::OpenOrCreate({win32::kEvent, false, {}}, name);
}
HANDLE OpenSemaphoreW(DWORD, BOOL, LPCWSTR name) {
  return win32::OpenOrCreate({win32::kSemaphore, false, {}}, name);
}
HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR name) {
  return win32::OpenOrCreate({win32::kMutex, false, {}}, name);
}
