// Windows share modes between openers of one file, in this and other processes. Each file has a
// lock file under run/files/ of the system root, named by device and inode. Every opener holds
// shared OFD locks on one byte per right it uses (read, write, delete) and one per right it
// denies others; a new opener checks both sets under an exclusive lock on a gate byte. The locks
// vanish with the descriptor, so a crashed opener leaves no stale claim; the last holder removes
// the lock file.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "win32/types.h"

namespace win32 {

class ShareLock {
 public:
  // Rights of an access mask that share modes govern (FILE_SHARE_* bit values).
  static DWORD RightsOf(DWORD access);

  // Registers an opener with `rights` (FILE_SHARE_* values of what it does) and `share`.
  // Null with ERROR_SHARING_VIOLATION (or another error) when that conflicts.
  static std::unique_ptr<ShareLock> Acquire(dev_t dev, ino_t ino, DWORD rights, DWORD share);

  // False with ERROR_SHARING_VIOLATION while an opener denies deleting (or renaming) the file.
  static bool MayDelete(dev_t dev, ino_t ino);

  ~ShareLock();
  ShareLock(const ShareLock&) = delete;
  ShareLock& operator=(const ShareLock&) = delete;

 private:
  ShareLock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

}  // namespace win32
