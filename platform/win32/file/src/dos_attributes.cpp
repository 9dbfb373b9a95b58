/*
 * Translates between Windows file attributes and times and what a Linux file system can hold.
 * Stored and Store move attribute bits as decimal text in an extended attribute, through the
 * descriptor when fd is 0 or more and by path otherwise, and the public functions combine those
 * bits with the file's mode. Times pass through ToFileTime and FromFileTime; a creation time kept
 * by StoreCreationTime is what ReadTimes looks for first.
 */
#include "dos_attributes.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "win32/errors.h"
#include "win32/file.h"

namespace win32::detail {
namespace {

constexpr const char* kAttrName = "user.dosattrib";
constexpr const char* kCreationName = "user.doscreation";
constexpr DWORD kStored = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                          FILE_ATTRIBUTE_TEMPORARY;
constexpr std::int64_t kEpochDelta = 116444736000000000LL;  // 1601-01-01 to 1970-01-01 in 100 ns

// A failed read arrives as n = -1 and yields 0, the same as a file with nothing stored. The
// attribute has no terminator, so the bytes are copied into a zeroed array before strtoul; n below
// 16 leaves room for it. The text 34 gives hidden (2) plus archive (32).
DWORD Parse(const char* buf, ssize_t n) {
  if (n <= 0 || n >= 16) return 0;
  char text[16] = {};
  for (ssize_t i = 0; i < n; ++i) text[i] = buf[i];
  return static_cast<DWORD>(std::strtoul(text, nullptr, 10));
}

DWORD Stored(int fd, const std::string& native) {
  char buf[16];
  ssize_t n = fd >= 0 ? fgetxattr(fd, kAttrName, buf, sizeof buf)
                      : getxattr(native.c_str(), kAttrName, buf, sizeof buf);
  return Parse(buf, n);
}

bool Store(int fd, const std::string& native, DWORD bits) {
  // No bits means no attribute: it is removed, and ENODATA counts as success because the file
  // already had none.
  if (bits == 0) {
    int r = fd >= 0 ? fremovexattr(fd, kAttrName) : removexattr(native.c_str(), kAttrName);
    return r == 0 || errno == ENODATA;
  }
  char text[16];
  int n = std::snprintf(text, sizeof text, "%u", bits);
  return (fd >= 0 ? fsetxattr(fd, kAttrName, text, n, 0)
                  : setxattr(native.c_str(), kAttrName, text, n, 0)) == 0;
}

}  // namespace

DWORD ReadAttributes(const std::string& native, const struct stat& st) {
  DWORD stored = Stored(-1, native);
  DWORD a = stored & kStored;
  if (S_ISDIR(st.st_mode)) {
    // Folders take read-only from the stored bits, since write permission on a folder governs
    // creating and removing entries in it.
    a |= FILE_ATTRIBUTE_DIRECTORY | (stored & FILE_ATTRIBUTE_READONLY);
  } else if (!(st.st_mode & S_IWUSR)) {
    a |= FILE_ATTRIBUTE_READONLY;
  }
  return a ? a : FILE_ATTRIBUTE_NORMAL;
}

BOOL WriteAttributes(const std::string& native, DWORD attributes) {
  struct stat st;
  if (stat(native.c_str(), &st) != 0) return FailFromErrno();
  DWORD bits = attributes & kStored;
  bool ro = attributes & FILE_ATTRIBUTE_READONLY;
  if (S_ISDIR(st.st_mode)) {
    if (ro) bits |= FILE_ATTRIBUTE_READONLY;
  } else {
    mode_t mode = st.st_mode & 07777;
    if (ro) {
      mode &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
    } else if (!(mode & S_IWUSR)) {
      // The umask is read by setting it, so it is put straight back. With umask 022, a file of
      // mode 0444 becomes 0644: group and others stay without write permission.
      mode_t mask = umask(0);
      umask(mask);
      mode |= (S_IWUSR | S_IWGRP | S_IWOTH) & ~mask;
    }
    if (mode != (st.st_mode & 07777) && chmod(native.c_str(), mode) != 0) return FailFromErrno();
  }
  if (!Store(-1, native, bits)) {
    if (errno == ENOTSUP) return Fail(ERROR_NOT_SUPPORTED);
    return FailFromErrno();
  }
  return TRUE;
}

void MarkArchive(int fd) {
  DWORD bits = Stored(fd, {});
  if (!(bits & FILE_ATTRIBUTE_ARCHIVE)) Store(fd, {}, bits | FILE_ATTRIBUTE_ARCHIVE);
}

void StoreNewFileAttributes(int fd, DWORD attributes) {
  // Archive is always added, so the value is not 0 and Store writes instead of removing.
  Store(fd, {}, (attributes & kStored) | FILE_ATTRIBUTE_ARCHIVE);
}

FILETIME ToFileTime(const struct timespec& ts) {
  std::int64_t v = static_cast<std::int64_t>(ts.tv_sec) * 10000000 + ts.tv_nsec / 100 + kEpochDelta;
  // Times before 1601 have no FILETIME value and become 0.
  if (v < 0) v = 0;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(v & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(v) >> 32);
  return ft;
}

struct timespec FromFileTime(const FILETIME& ft) {
  std::int64_t v = static_cast<std::int64_t>((std::uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) - kEpochDelta;
  struct timespec ts;
  ts.tv_sec = v / 10000000;
  ts.tv_nsec = (v % 10000000) * 100;
  // Division truncates toward zero, so a time before 1970 can leave a negative remainder, which
  // tv_nsec may not hold. For v = -1 the quotient is 0 and the remainder -100 ns; the borrow gives
  // -1 s and 999999900 ns.
  if (ts.tv_nsec < 0) {
    ts.tv_nsec += 1000000000;
    ts.tv_sec -= 1;
  }
  return ts;
}

bool StoreCreationTime(int fd, const FILETIME& ft) {
  char text[32];
  int n = std::snprintf(text, sizeof text, "%llu",
                        static_cast<unsigned long long>((std::uint64_t(ft.dwHighDateTime) << 32) |
                                                        ft.dwLowDateTime));
  return fsetxattr(fd, kCreationName, text, n, 0) == 0;
}

// Null outputs are skipped. Without a stored creation time the birth time is used, or the last
// write time where statx reports no birth time.
bool ReadTimes(int fd, const std::string& native, FILETIME* creation, FILETIME* access,
               FILETIME* write) {
  struct statx sx;
  int r = fd >= 0 ? statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx)
                  : statx(AT_FDCWD, native.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx);
  if (r != 0) return FailFromErrno();
  auto conv = [](const struct statx_timestamp& t) {
    struct timespec ts{static_cast<time_t>(t.tv_sec), static_cast<long>(t.tv_nsec)};
    return ToFileTime(ts);
  };
  if (access) *access = conv(sx.stx_atime);
  if (write) *write = conv(sx.stx_mtime);
  if (creation) {
    char buf[32];
    // One byte is kept back for the terminator written below.
    ssize_t n = fd >= 0 ? fgetxattr(fd, kCreationName, buf, sizeof buf - 1)
                        : getxattr(native.c_str(), kCreationName, buf, sizeof buf - 1);
    if (n > 0) {
      buf[n] = 0;
      std::uint64_t v = std::strtoull(buf, nullptr, 10);
      creation->dwLowDateTime = static_cast<DWORD>(v);
      creation->dwHighDateTime = static_cast<DWORD>(v >> 32);
    } else {
      *creation = conv((sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime);
    }
  }
  return true;
}

}  // namespace win32::detail
