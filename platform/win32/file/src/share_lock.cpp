#include "share_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "win32/access.h"
#include "win32/errors.h"
#include "win32/file.h"
#include "win32/root.h"
#include "win32/run_folders.h"

namespace win32 {
namespace {

constexpr off_t kGate = 0;
constexpr off_t kUses = 1;   // + 0 read, 1 write, 2 delete
constexpr off_t kDenies = 4; // + 0 read, 1 write, 2 delete
constexpr DWORD kRights[3] = {FILE_SHARE_READ, FILE_SHARE_WRITE, FILE_SHARE_DELETE};

std::string LockPath(dev_t dev, ino_t ino) {
  char name[64];
  std::snprintf(name, sizeof name, "%llx-%llx", static_cast<unsigned long long>(dev),
                static_cast<unsigned long long>(ino));
  return (SystemRoot() / "run" / "files" / name).string();
}

int OpenLockFile(const std::string& path, bool create) {
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
  if (fd < 0 && create && errno == ENOENT && !SharedRunFolder("files").empty())
    fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_CREAT, 0666);
  return fd;
}

// Whether the open lock file is still the one under its name (the last holder removes it).
bool StillLinked(int fd, const std::string& path) {
  struct stat a, b;
  return fstat(fd, &a) == 0 && a.st_nlink > 0 && stat(path.c_str(), &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool Lock(int fd, short type, off_t at, bool wait) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  for (;;) {
    if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// Whether another open file description holds any lock on the byte.
bool Held(int fd, off_t at) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return true;
  return fl.l_type != F_UNLCK;
}

struct Gate {
  int fd;
  bool ok;
  explicit Gate(int f) : fd(f), ok(Lock(f, F_WRLCK, kGate, true)) {}
  ~Gate() {
    if (ok) Lock(fd, F_UNLCK, kGate, false);
  }
};

// Opens the lock file and holds its gate; retries when the file was removed meanwhile by its
// last holder. -1 (errno set) on failure, or when `create` is false and there is none.
int OpenGated(const std::string& path, bool create, std::unique_ptr<Gate>& gate) {
  for (;;) {
    int fd = OpenLockFile(path, create);
    if (fd < 0) return -1;
    gate = std::make_unique<Gate>(fd);
    if (!gate->ok) {
      int err = errno;
      gate.reset();
      close(fd);
      errno = err;
      return -1;
    }
    if (StillLinked(fd, path)) return fd;
    gate.reset();
    close(fd);
  }
}

}  // namespace

DWORD ShareLock::RightsOf(DWORD access) {
  DWORD r = 0;
  if (access & (GENERIC_ALL | MAXIMUM_ALLOWED)) return FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  if (access & (GENERIC_READ | GENERIC_EXECUTE | FILE_READ_DATA | FILE_EXECUTE)) r |= FILE_SHARE_READ;
  if (access & (GENERIC_WRITE | FILE_WRITE_DATA | FILE_APPEND_DATA)) r |= FILE_SHARE_WRITE;
  if (access & DELETE) r |= FILE_SHARE_DELETE;
  return r;
}

std::unique_ptr<ShareLock> ShareLock::Acquire(dev_t dev, ino_t ino, DWORD rights, DWORD share) {
  std::string path = LockPath(dev, ino);
  std::unique_ptr<Gate> gate;
  int fd = OpenGated(path, true, gate);
  if (fd < 0) {
    FailFromErrno();
    return nullptr;
  }
  // Check and claim under the gate; the gate is let go before the descriptor can be closed.
  DWORD error = NO_ERROR;
  for (int i = 0; i < 3 && error == NO_ERROR; ++i) {
    bool uses = rights & kRights[i], denies = !(share & kRights[i]);
    if ((uses && Held(fd, kDenies + i)) || (denies && Held(fd, kUses + i)))
      error = ERROR_SHARING_VIOLATION;
  }
  for (int i = 0; i < 3 && error == NO_ERROR; ++i) {
    bool uses = rights & kRights[i], denies = !(share & kRights[i]);
    if ((uses && !Lock(fd, F_RDLCK, kUses + i, false)) ||
        (denies && !Lock(fd, F_RDLCK, kDenies + i, false)))
      error = ErrnoToWin32(errno);
  }
  gate.reset();
  std::unique_ptr<ShareLock> lock(new ShareLock(fd, path));
  if (error != NO_ERROR) {
    lock.reset();  // drops any claims made and, when no one else holds it, the lock file
    SetLastError(error);
    return nullptr;
  }
  return lock;
}

bool ShareLock::MayDelete(dev_t dev, ino_t ino) {
  std::unique_ptr<Gate> gate;
  int fd = OpenGated(LockPath(dev, ino), false, gate);
  if (fd < 0) return true;  // no opener holds it
  bool held = Held(fd, kDenies + 2);
  gate.reset();
  close(fd);
  if (held) SetLastError(ERROR_SHARING_VIOLATION);
  return !held;
}

ShareLock::~ShareLock() {
  // The last holder removes the lock file, under the gate, so that run/files/ does not fill up
  // with one file per file ever opened. Openers that still hold the old file's descriptor find
  // it unlinked after taking the gate and start again.
  {
    Gate gate(fd_);
    if (gate.ok) {
      for (off_t b = kUses; b < kDenies + 3; ++b) Lock(fd_, F_UNLCK, b, false);
      bool others = false;
      for (off_t b = kUses; b < kDenies + 3 && !others; ++b) others = Held(fd_, b);
      if (!others && StillLinked(fd_, path_)) unlink(path_.c_str());
    }
  }
  close(fd_);
}

}  // namespace win32
