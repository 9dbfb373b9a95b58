#include "share_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "win32/access.h"
#include "win32/errors.h"
#include "win32/file.h"
#include "win32/root.h"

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

int OpenLockFile(dev_t dev, ino_t ino, bool create) {
  std::string path = LockPath(dev, ino);
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
  if (fd < 0 && create && errno == ENOENT) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_CREAT, 0666);
  }
  return fd;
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
  int fd = OpenLockFile(dev, ino, true);
  if (fd < 0) {
    FailFromErrno();
    return nullptr;
  }
  std::unique_ptr<ShareLock> lock(new ShareLock(fd));
  Gate gate(fd);
  if (!gate.ok) {
    FailFromErrno();
    return nullptr;
  }
  for (int i = 0; i < 3; ++i) {
    bool uses = rights & kRights[i], denies = !(share & kRights[i]);
    if ((uses && Held(fd, kDenies + i)) || (denies && Held(fd, kUses + i))) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return nullptr;
    }
  }
  for (int i = 0; i < 3; ++i) {
    bool uses = rights & kRights[i], denies = !(share & kRights[i]);
    if ((uses && !Lock(fd, F_RDLCK, kUses + i, false)) ||
        (denies && !Lock(fd, F_RDLCK, kDenies + i, false))) {
      FailFromErrno();
      return nullptr;
    }
  }
  return lock;
}

bool ShareLock::MayDelete(dev_t dev, ino_t ino) {
  int fd = OpenLockFile(dev, ino, false);
  if (fd < 0) return true;  // never opened through the layer
  bool held;
  {
    Gate gate(fd);
    held = Held(fd, kDenies + 2);
  }
  close(fd);
  if (held) SetLastError(ERROR_SHARING_VIOLATION);
  return !held;
}

ShareLock::~ShareLock() { close(fd_); }

}  // namespace win32
