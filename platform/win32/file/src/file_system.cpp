/*
 * Works on files, folders and volumes by Windows path: attributes, creating, copying, moving,
 * deleting, temporary names and free space. Names are mapped to native paths, and operations that
 * remove or replace a file test its read-only state and its share locks before the Linux call.
 * CopyFileW and GetTempFileNameW go through CreateFileW, so they meet the same share checks as
 * other openers. GetCurrentDirectoryW, GetFullPathNameW and GetTempPathW return their text through
 * CopyOut.
 */
#include "win32/file_system.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <system_error>

#include "dos_attributes.h"
#include "fs_util.h"
#include "profile.h"
#include "share_lock.h"
#include "win32/path_map.h"
#include "win32/scoped_generic.h"
#include "win32/utf.h"

namespace {

using win32::Fail;
using win32::FailFromErrno;
using win32::detail::FailNative;

// Copies `text` into a caller's buffer of `size` characters the Windows way: the length
// without terminator, or the size needed with it when the buffer is too small.
DWORD CopyOut(const std::u16string& text, DWORD size, LPWSTR buffer) {
  // The seven characters of C:\Temp need size 8: size 7 returns 8 and copies nothing, size 8
  // copies and returns 7.
  if (!buffer || size <= text.size()) return static_cast<DWORD>(text.size() + 1);
  text.copy(buffer, text.size());
  buffer[text.size()] = 0;
  return static_cast<DWORD>(text.size());
}

bool StatPath(LPCWSTR name, std::string& native, struct stat& st) {
  if (!name) return Fail(ERROR_INVALID_PARAMETER);
  if (!win32::MapPath(name, native)) return false;
  // stat follows symbolic links, so callers see the link's target. st may be used only after a
  // true result.
  if (stat(native.c_str(), &st) != 0) return FailNative(native);
  return true;
}

bool IsReadOnly(const std::string& native, const struct stat& st) {
  return win32::detail::ReadAttributes(native, st) & FILE_ATTRIBUTE_READONLY;
}

}  // namespace

DWORD GetFileAttributesW(LPCWSTR name) {
  std::string native;
  struct stat st;
  if (!StatPath(name, native, st)) return INVALID_FILE_ATTRIBUTES;
  return win32::detail::ReadAttributes(native, st);
}

BOOL GetFileAttributesExW(LPCWSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID info) {
  if (level != GetFileExInfoStandard || !info) return Fail(ERROR_INVALID_PARAMETER);
  std::string native;
  struct stat st;
  if (!StatPath(name, native, st)) return FALSE;
  auto* d = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(info);
  d->dwFileAttributes = win32::detail::ReadAttributes(native, st);
  // Times come from a second lookup by path, because statx can report a birth time and struct stat
  // cannot.
  if (!win32::detail::ReadTimes(-1, native, &d->ftCreationTime, &d->ftLastAccessTime,
                                &d->ftLastWriteTime))
    return FALSE;
  std::uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
  d->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  d->nFileSizeLow = static_cast<DWORD>(size);
  return TRUE;
}

BOOL SetFileAttributesW(LPCWSTR name, DWORD attributes) {
  std::string native;
  struct stat st;
  if (!StatPath(name, native, st)) return FALSE;
  return win32::detail::WriteAttributes(native, attributes);
}

BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES) {
  std::string native;
  if (!name) return Fail(ERROR_INVALID_PARAMETER);
  if (!win32::MapPath(name, native)) return FALSE;
  if (mkdir(native.c_str(), 0777) != 0) {
    // mkdir makes just the last component, so ENOENT means that a parent folder is missing.
    if (errno == ENOENT || errno == ENOTDIR) return Fail(ERROR_PATH_NOT_FOUND);
    return FailFromErrno();
  }
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR name) {
  std::string native;
  struct stat st;
  if (!StatPath(name, native, st)) return FALSE;
  if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY);
  if (IsReadOnly(native, st)) return Fail(ERROR_ACCESS_DENIED);
  // Openers are identified by device and inode, as in CreateFileW, not by the spelling of the
  // path.
  if (!win32::ShareLock::MayDelete(st.st_dev, st.st_ino)) return FALSE;
  if (rmdir(native.c_str()) != 0) {
    if (errno == ENOTEMPTY || errno == EEXIST) return Fail(ERROR_DIR_NOT_EMPTY);
    return FailFromErrno();
  }
  return TRUE;
}

DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer) {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) {
    SetLastError(win32::ErrnoToWin32(ec.value()));
    return 0;
  }
  return CopyOut(win32::NativeToWindows(cwd.string()), size, buffer);
}

BOOL SetCurrentDirectoryW(LPCWSTR name) {
  std::string native;
  struct stat st;
  if (!StatPath(name, native, st)) return FALSE;
  if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY);
  if (chdir(native.c_str()) != 0) return FailNative(native);
  return TRUE;
}

DWORD GetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* filePart) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string full;
  if (!win32::FullWindowsPath(name, full)) return 0;
  DWORD n = CopyOut(full, size, buffer);
  if (filePart) {
    *filePart = nullptr;
    // A length equal to full.size() shows that the buffer was filled. In C:\a\b.txt the last
    // backslash is at 4, so filePart points to index 5, b.txt; a path ending in a backslash has no
    // file part.
    if (n == full.size() && full.back() != u'\\') {
      std::size_t cut = full.find_last_of(u'\\');
      *filePart = buffer + cut + 1;
    }
  }
  return n;
}

BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists) {
  if (!from || !to) return Fail(ERROR_INVALID_PARAMETER);
  std::string nativeFrom;
  struct stat st;
  if (!StatPath(from, nativeFrom, st)) return FALSE;
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  DWORD attributes = win32::detail::ReadAttributes(nativeFrom, st);
  win32::ScopedHandle src(CreateFileW(from, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!src.is_valid()) return FALSE;
  // Read-only is held back and applied by path at the end, once the target has been filled and
  // closed.
  win32::ScopedHandle dst(CreateFileW(to, GENERIC_WRITE, 0, nullptr, failIfExists ? CREATE_NEW : CREATE_ALWAYS,
                           attributes & ~FILE_ATTRIBUTE_READONLY, nullptr));
  if (!dst.is_valid()) {
    DWORD err = GetLastError();
    src.reset();
    return Fail(err);
  }
  int in = win32::FileDescriptor(src.get()), out = win32::FileDescriptor(dst.get());
  bool ok = true;
  DWORD err = 0;
  for (;;) {
    // Null offsets make the call advance both file positions, so each round continues where the
    // last stopped, and the read and write fallback below can take over part way.
    ssize_t n = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n == 0) break;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
      char buf[1 << 16];
      ssize_t r;
      while ((r = read(in, buf, sizeof buf)) > 0) {
        // write may accept fewer bytes than offered, so the rest of the block is sent in further
        // rounds.
        for (ssize_t off = 0; off < r;) {
          ssize_t w = write(out, buf + off, r - off);
          if (w < 0 && errno == EINTR) continue;
          if (w < 0) {
            ok = false;
            break;
          }
          off += w;
        }
        if (!ok) break;
      }
      if (r < 0) ok = false;
      break;
    }
    ok = false;
    break;
  }
  // errno must be read before the calls below can overwrite it.
  if (!ok) err = win32::ErrnoToWin32(errno);
  struct stat times;
  if (ok && fstat(in, &times) == 0) {
    // Set after the copying, because writing data would change the modification time again.
    struct timespec ts[2] = {times.st_atim, times.st_mtim};
    futimens(out, ts);
  }
  std::string nativeTo;
  win32::MapPath(to, nativeTo);
  src.reset();
  dst.reset();
  if (!ok) {
    unlink(nativeTo.c_str());  // no half-copied target is left behind
    return Fail(err);
  }
  if (attributes & FILE_ATTRIBUTE_READONLY)
    win32::detail::WriteAttributes(nativeTo, (attributes | FILE_ATTRIBUTE_ARCHIVE) & ~FILE_ATTRIBUTE_NORMAL);
  return TRUE;
}

BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
  if (!from || !to) return Fail(ERROR_INVALID_PARAMETER);
  std::string nativeFrom, nativeTo;
  struct stat st, dt;
  if (!StatPath(from, nativeFrom, st)) return FALSE;
  if (!win32::MapPath(to, nativeTo)) return FALSE;
  if (!win32::ShareLock::MayDelete(st.st_dev, st.st_ino)) return FALSE;
  // lstat makes a symbolic link count as an existing target even if it points nowhere.
  bool targetExists = lstat(nativeTo.c_str(), &dt) == 0;
  if (targetExists && dt.st_dev == st.st_dev && dt.st_ino == st.st_ino) {
    // The same file under another spelling (a change of case): rename to the name as written.
    std::u16string full;
    if (!win32::FullWindowsPath(to, full)) return FALSE;
    // Moving readme.txt to README.txt can find one file under both names, so the last component is
    // taken from the caller's text and put after the native folder.
    std::string name = win32::Utf16ToUtf8(full.substr(full.find_last_of(u'\\') + 1));
    nativeTo = nativeTo.substr(0, nativeTo.find_last_of('/') + 1) + name;
    if (rename(nativeFrom.c_str(), nativeTo.c_str()) != 0) return FailFromErrno();
    return TRUE;
  }
  if (targetExists) {
    if (!(flags & MOVEFILE_REPLACE_EXISTING)) return Fail(ERROR_ALREADY_EXISTS);
    if (S_ISDIR(dt.st_mode) || S_ISDIR(st.st_mode) || IsReadOnly(nativeTo, dt))
      return Fail(ERROR_ACCESS_DENIED);
    if (!win32::ShareLock::MayDelete(dt.st_dev, dt.st_ino)) return FALSE;
  }
  // RENAME_NOREPLACE makes the kernel refuse an existing target, which covers one that appears
  // after the lstat above.
  int r = (flags & MOVEFILE_REPLACE_EXISTING)
              ? rename(nativeFrom.c_str(), nativeTo.c_str())
              : renameat2(AT_FDCWD, nativeFrom.c_str(), AT_FDCWD, nativeTo.c_str(), RENAME_NOREPLACE);
  if (r == 0) return TRUE;
  if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
  // rename cannot cross file systems. A file is then copied and its source unlinked, if the caller
  // allows it; a folder is refused.
  if (errno == EXDEV) {
    if (!(flags & MOVEFILE_COPY_ALLOWED) || S_ISDIR(st.st_mode)) return Fail(ERROR_NOT_SAME_DEVICE);
    if (!CopyFileW(from, to, !(flags & MOVEFILE_REPLACE_EXISTING))) return FALSE;
    if (unlink(nativeFrom.c_str()) != 0) return FailFromErrno();
    return TRUE;
  }
  // The source was found earlier, so ENOENT is taken as a missing target folder.
  if (errno == ENOENT) return Fail(ERROR_PATH_NOT_FOUND);
  return FailFromErrno();
}

BOOL MoveFileW(LPCWSTR from, LPCWSTR to) { return MoveFileExW(from, to, MOVEFILE_COPY_ALLOWED); }

BOOL DeleteFileW(LPCWSTR name) {
  std::string native;
  struct stat st;
  if (!name) return Fail(ERROR_INVALID_PARAMETER);
  if (!win32::MapPath(name, native)) return FALSE;
  // lstat and unlink act on a symbolic link itself, so its target's read-only state does not
  // matter here.
  if (lstat(native.c_str(), &st) != 0) return FailNative(native);
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (!S_ISLNK(st.st_mode) && IsReadOnly(native, st)) return Fail(ERROR_ACCESS_DENIED);
  if (!win32::ShareLock::MayDelete(st.st_dev, st.st_ino)) return FALSE;
  if (unlink(native.c_str()) != 0) return FailNative(native);
  return TRUE;
}

DWORD GetTempPathW(DWORD size, LPWSTR buffer) {
  std::u16string dir;
  // The first variable that is set, not empty and convertible to a full path wins; whether that
  // folder exists is not checked. Failing all three, the profile's Temp folder is used and created
  // if need be.
  for (const char* var : {"TMP", "TEMP", "USERPROFILE"}) {
    if (const char* v = std::getenv(var); v && *v) {
      if (win32::FullWindowsPath(win32::Utf8ToUtf16(v), dir)) break;
      dir.clear();
    }
  }
  if (dir.empty()) {
    dir = win32::detail::ProfileDirectory() + u"\\AppData\\Local\\Temp";
    std::string native;
    std::error_code ec;
    if (win32::MapPath(dir, native)) std::filesystem::create_directories(native, ec);
  }
  if (dir.back() != u'\\') dir += u'\\';
  return CopyOut(dir, size, buffer);
}

UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR tempFileName) {
  if (!path || !tempFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string dir(path);
  // The limit is 246 characters: with a backslash, 3 of prefix, 4 hex digits, .tmp and the
  // terminator that makes 259, within MAX_PATH. tempFileName comes without a size, so the caller
  // must provide that much room.
  if (dir.size() > static_cast<std::size_t>(MAX_PATH) - 14) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return 0;
  }
  if (!dir.empty() && dir.back() != u'\\' && dir.back() != u'/') dir += u'\\';
  std::u16string pre;
  for (int i = 0; prefix && prefix[i] && i < 3; ++i) pre += prefix[i];
  auto nameFor = [&](UINT u) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%X", u & 0xFFFFu);
    return dir + pre + win32::Utf8ToUtf16(hex) + u".tmp";
  };
  auto give = [&](const std::u16string& name, UINT u) -> UINT {
    name.copy(tempFileName, name.size());
    tempFileName[name.size()] = 0;
    SetLastError(NO_ERROR);
    return u;
  };
  // A number given by the caller just builds the name; no file is created and none is looked for.
  if (unique != 0) return give(nameFor(unique), unique & 0xFFFFu);
  DWORD attr = GetFileAttributesW(dir.empty() ? u"." : dir.c_str());
  if (attr == INVALID_FILE_ATTRIBUTES) return 0;
  if (!(attr & FILE_ATTRIBUTE_DIRECTORY)) {
    SetLastError(ERROR_DIRECTORY);
    return 0;
  }
  // Seeding with clock and process id makes it likely that processes and threads start at
  // different numbers and seldom meet on a name.
  static thread_local std::minstd_rand rng(static_cast<unsigned>(
      std::chrono::steady_clock::now().time_since_epoch().count() ^ (getpid() << 16)));
  UINT start = rng() & 0xFFFFu;
  for (UINT i = 0; i < 0xFFFFu; ++i) {
    // The numbers run round once from a random start: start 5 tries 6 first, while start 0xFFFE
    // tries FFFF and then wraps to 1.
    UINT u = ((start + i) % 0xFFFFu) + 1;  // 1..FFFF: 0 means failure
    std::u16string name = nameFor(u);
    // CREATE_NEW tests and claims the name in one step; the empty file stays behind to keep it
    // reserved.
    win32::ScopedHandle h(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (h.is_valid()) {
      h.reset();
      return give(name, u);
    }
    DWORD err = GetLastError();
    // These three count as a clash on this name and lead to the next number; another error ends
    // the search.
    if (err != ERROR_FILE_EXISTS && err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION)
      return 0;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

namespace {

bool VolumeOf(LPCWSTR name, struct statvfs& vfs) {
  std::u16string dir = name ? std::u16string(name) : u".";
  std::string native;
  if (!win32::MapPath(dir, native)) return false;
  struct stat st;
  if (stat(native.c_str(), &st) != 0) {
    // Two leading slashes mark a network path, whose absence gets its own error.
    if (dir.size() >= 2 && (dir[0] == u'\\' || dir[0] == u'/') && (dir[1] == u'\\' || dir[1] == u'/'))
      return Fail(ERROR_BAD_NETPATH);
    return Fail(ERROR_PATH_NOT_FOUND);
  }
  if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY);
  if (statvfs(native.c_str(), &vfs) != 0) return FailFromErrno();
  return true;
}

// GetDiskFreeSpaceW reports 32-bit counts, so larger volumes show the maximum instead of a
// wrapped, much smaller number.
DWORD Clamp(std::uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(v); }

}  // namespace

BOOL GetDiskFreeSpaceW(LPCWSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                       LPDWORD freeClusters, LPDWORD totalClusters) {
  struct statvfs vfs;
  if (!VolumeOf(root, vfs)) return FALSE;
  // f_blocks and f_bavail are counted in f_frsize units, so that is the cluster size. A 4096-byte
  // unit gives 512-byte sectors and 8 of them per cluster.
  std::uint64_t cluster = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  DWORD sector = cluster >= 512 ? 512 : static_cast<DWORD>(cluster);
  if (sectorsPerCluster) *sectorsPerCluster = static_cast<DWORD>(cluster / sector);
  if (bytesPerSector) *bytesPerSector = sector;
  if (freeClusters) *freeClusters = Clamp(vfs.f_bavail);
  if (totalClusters) *totalClusters = Clamp(vfs.f_blocks);
  return TRUE;
}

BOOL GetDiskFreeSpaceExW(LPCWSTR directory, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                         PULARGE_INTEGER totalFree) {
  struct statvfs vfs;
  if (!VolumeOf(directory, vfs)) return FALSE;
  std::uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  if (freeToCaller) freeToCaller->QuadPart = unit * vfs.f_bavail;
  if (total) total->QuadPart = unit * vfs.f_blocks;
  // f_bfree includes blocks reserved for privileged processes, which f_bavail leaves out.
  if (totalFree) totalFree->QuadPart = unit * vfs.f_bfree;
  return TRUE;
}

int _waccess(const WCHAR* path, int mode) {
  DWORD a = path ? GetFileAttributesW(path) : INVALID_FILE_ATTRIBUTES;
  if (a == INVALID_FILE_ATTRIBUTES) {
    errno = ENOENT;
    return -1;
  }
  // Read-only blocks a write request on files but not on folders, where it does not stop entries
  // being created. Other mode bits are not examined once the path is found.
  if ((mode & 2) && (a & FILE_ATTRIBUTE_READONLY) && !(a & FILE_ATTRIBUTE_DIRECTORY)) {
    errno = EACCES;
    return -1;
  }
  return 0;
}
