/*
 * Checks on a folder: an exclusive lock held through an open marker file, a trial write, and a
 * grading of free disk space whose source can be replaced under a mutex.
 */
#include "tpxprogram/directory_checks.h"

#include <mutex>

#include "win32/errors.h"
#include "win32/file.h"
#include "win32/file_system.h"
#include "win32/handles.h"

namespace tpxprog {
namespace {

std::string InFolder(const std::string& folder, const char* name) {
  std::string path = folder;
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  return path + name;
}

bool SystemFreeSpace(const std::string& folder, std::uint64_t& freeBytes) {
  ULARGE_INTEGER avail{}, total{}, all{};
  if (!GetDiskFreeSpaceExA(folder.c_str(), &avail, &total, &all)) return false;
  freeBytes = avail.QuadPart;
  return true;
}

std::mutex g_sourceLock;
FreeSpaceSource g_source;

}  // namespace

bool DirectoryLock::Take(const std::string& folder) {
  if (handle_) return false;
  // Share mode 0 makes a second open of "$lock$" fail while the handle is held, and closing the
  // handle deletes the file.
  HANDLE h = CreateFileA(InFolder(folder, "$lock$").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  handle_.reset(h);
  return true;
}

void DirectoryLock::Release() {
  handle_.reset();
}

bool FolderWriteTest(const std::string& folder) {
  std::string path = InFolder(folder, "$create$");
  win32::ScopedHandle h(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return false;
  // The file was opened without sharing, so it must be closed before it can be deleted.
  h.reset();
  return DeleteFileA(path.c_str()) != FALSE;
}

int FreeSpaceLevel(const std::string& folder, std::uint64_t critical, std::uint64_t low) {
  if (folder.empty()) return kDiskFine;
  // The source is copied under the lock and called outside it, so a slow source does not block
  // SetFreeSpaceSource.
  FreeSpaceSource source;
  {
    std::lock_guard g(g_sourceLock);
    source = g_source;
  }
  std::uint64_t freeBytes = 0;
  bool ok = source ? source(folder, freeBytes) : SystemFreeSpace(folder, freeBytes);
  // Free space that cannot be read counts as fine.
  if (!ok) return kDiskFine;
  if (freeBytes < critical) return kDiskCritical;
  if (freeBytes < low) return kDiskLow;
  return kDiskFine;
}

FreeSpaceSource SetFreeSpaceSource(FreeSpaceSource source) {
  std::lock_guard g(g_sourceLock);
  std::swap(g_source, source);
  return source;
}

}  // namespace tpxprog
