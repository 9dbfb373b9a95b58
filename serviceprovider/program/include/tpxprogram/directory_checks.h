// The checks the provider makes on its working folders: the lock marker that keeps a second
// provider off a folder, the write test, and the free-space level of a folder's drive. The
// free-space figure comes from a replaceable source so that tests can lower it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "win32/scoped_generic.h"
#include "win32/types.h"

namespace tpxprog {

// Holds the hidden marker "$lock$" in a folder, opened without sharing and deleted when closed.
class DirectoryLock {
 public:
  DirectoryLock() = default;
  ~DirectoryLock() { Release(); }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  // False when the marker cannot be created, also when it is held already (by any process).
  bool Take(const std::string& folder);
  void Release();
  bool held() const { return handle_.is_valid(); }

 private:
  win32::ScopedHandle handle_;
};

// Creates "$create$" (new, exclusive) in the folder and deletes it; false when either step fails.
bool FolderWriteTest(const std::string& folder);

// Disk levels.
inline constexpr int kDiskFine = 0;
inline constexpr int kDiskLow = 2;
inline constexpr int kDiskCritical = 3;

// 3 when the free space of the folder's drive is below `critical` bytes, else 2 when below `low`,
// else 0; 0 also when the folder is empty or the query fails.
int FreeSpaceLevel(const std::string& folder, std::uint64_t critical, std::uint64_t low);

// Where free-space figures come from: true with the free bytes available to the caller.
using FreeSpaceSource = std::function<bool(const std::string& folder, std::uint64_t& freeBytes)>;
// Replaces the source (an empty one restores the system's); returns the previous one.
FreeSpaceSource SetFreeSpaceSource(FreeSpaceSource source);

}  // namespace tpxprog
