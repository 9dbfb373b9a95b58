/*
 * Offers file-system operations that answer failure with a plain value instead of an exception. A
 * path is turned into its native form by NativePath for the Boost calls, or into UTF-16 by
 * WidePath for the Win32 calls, and the work runs inside Guard, which maps an exception to the
 * operation's failure value. The overloads taking char text convert it to a path and forward to
 * the path versions. FsIsFile is the exception: it lets errors through.
 */
#include "foundation/fs_operations.h"

#include <boost/filesystem/operations.hpp>
#include <boost/system/error_code.hpp>
#include <ctime>

#include "fs_native.h"
#include "win32/codepage.h"
#include "win32/file.h"
#include "win32/file_system.h"
#include "win32/path_map.h"
#include "win32/scoped_generic.h"
#include "win32/utf.h"

namespace bfs = boost::filesystem;

namespace Vo {
namespace detail {

// Takes the path's narrow string to be UTF-8; the path builders below keep to that by converting
// to UTF-8 first.
std::u16string WidePath(const bfs::path& path) { return win32::Utf8ToUtf16(path.string()); }

bfs::path NativePath(const bfs::path& path) {
  std::string native;
  if (!win32::MapPath(WidePath(path), native))
    throw bfs::filesystem_error("invalid path", path,
                                boost::system::error_code(EINVAL, boost::system::generic_category()));
  return bfs::path(native);
}

}  // namespace detail

using detail::NativePath;
using detail::WidePath;

namespace {

// Runs an operation and answers `onError` for any exception it raises.
template <class T, class F>
T Guard(T onError, F&& f) {
  try {
    return f();
  } catch (...) {
    return onError;
  }
}

}  // namespace

FsPath FsPathFromText(const char* text) {
  if (!text) return FsPath();
  // Goes from the ANSI code page over UTF-16 to UTF-8, the form WidePath expects. Null text gives
  // an empty path.
  return FsPath(win32::Utf16ToUtf8(win32::MultiByteToWide(text)));
}

FsPath FsPathFromWide(std::u16string_view text) { return FsPath(win32::Utf16ToUtf8(text)); }

bool FsExists(const FsPath& path) {
  // A false answer means either "not there" or "could not be found out", because Guard also
  // catches refused paths and access errors.
  return Guard(false, [&] { return !path.empty() && bfs::exists(NativePath(path)); });
}

bool FsFileExists(const FsPath& path) {
  return Guard(false, [&] {
    if (path.empty()) return false;
    bfs::path n = NativePath(path);
    return bfs::exists(n) && !bfs::is_directory(n);
  });
}

bool FsDirectoryExists(const FsPath& path) {
  return Guard(false, [&] { return bfs::is_directory(NativePath(path)); });
}

bool FsCreateDirectories(const FsPath& path) {
  // Boost answers false when it created nothing, so a folder that already exists gives false as
  // well. Callers that just need it to be there should ask FsDirectoryExists afterwards.
  return Guard(false, [&] { return !path.empty() && bfs::create_directories(NativePath(path)); });
}

bool FsCreateDirectory(const FsPath& path) {
  return Guard(false, [&] { return bfs::create_directory(NativePath(path)); });
}

bool FsRemove(const FsPath& path) {
  return Guard(false, [&] {
    // The result of remove is dropped on purpose of the answer: a path that was already missing
    // counts as success. A folder that is not empty raises an error and gives false.
    bfs::remove(NativePath(path));
    return true;
  });
}

bool FsDeleteFile(const FsPath& path) { return FsRemove(path); }
bool FsDeleteFile(const char* path) { return FsRemove(path); }

bool FsRemoveAll(const FsPath& path) {
  // Differs from FsRemove in that a missing path removes nothing and so gives false.
  return Guard(false, [&] { return bfs::remove_all(NativePath(path)) > 0; });
}

bool FsCopyFile(const FsPath& from, const FsPath& to, bool failIfExists) {
  return Guard(false, [&] {
    bfs::path src = NativePath(from), dst = NativePath(to);
    // copy_file is called without an overwrite option, so an existing file must go first. A folder
    // as target is left in place and makes the copy fail.
    if (!failIfExists && bfs::exists(dst) && !bfs::is_directory(dst)) bfs::remove(dst);
    bfs::copy_file(src, dst);  // refuses an existing target
    return true;
  });
}

bool FsMoveFile(const FsPath& from, const FsPath& to) {
  return Guard(false, [&] {
    bfs::path src = NativePath(from), dst = NativePath(to);
    if (bfs::exists(dst)) {
      // A folder is not replaced; a file in the way is removed before the rename.
      if (bfs::is_directory(dst)) return false;
      bfs::remove(dst);
    }
    bfs::rename(src, dst);
    return true;
  });
}

std::int32_t FsGetFileSize(const FsPath& path) {
  return Guard<std::int32_t>(-1, [&] {
    // Keeps the low 32 bits and reads them as signed: 3,221,225,472 bytes (3 GiB) come back as
    // -1,073,741,824. FsGetFileSize64 gives the full number, and reports failure apart from it.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bfs::file_size(NativePath(path))));
  });
}

bool FsGetFileSize64(const FsPath& path, std::uint64_t& size) {
  return Guard(false, [&] {
    size = bfs::file_size(NativePath(path));
    return true;
  });
}

std::int32_t FsGetLastWriteTime(const FsPath& path) {
  return Guard<std::int32_t>(0, [&] {
    // Seconds since 1970. 0 stands for failure, and FsDeleteOldFilesIn relies on that to keep a
    // file whose time is unknown.
    return static_cast<std::int32_t>(bfs::last_write_time(NativePath(path)));
  });
}

bool FsTouch(const FsPath& path) {
  return Guard(false, [&] {
    bfs::last_write_time(NativePath(path), std::time(nullptr));
    return true;
  });
}

namespace {

std::int32_t ReadAttributes(const FsPath& path) {
  DWORD a = GetFileAttributesW(WidePath(path).c_str());
  // A path the system cannot query gives -1, which passes through both FsGetAttributes overloads.
  // They differ for an exception: the path version answers 0, the text version -1.
  if (a == INVALID_FILE_ATTRIBUTES) return -1;
  std::int32_t bits = static_cast<std::int32_t>(
      a & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
           FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE));
  // The normal flag is translated between the system's constant and kFsNormal, here and in
  // FsSetAttributes; the other flags keep their bit values.
  if (a & FILE_ATTRIBUTE_NORMAL) bits |= kFsNormal;
  return bits;
}

}  // namespace

std::int32_t FsGetAttributes(const FsPath& path) {
  return Guard<std::int32_t>(0, [&] { return ReadAttributes(path); });
}

std::int32_t FsGetAttributes(const char* path) {
  return Guard<std::int32_t>(-1, [&] { return ReadAttributes(FsPathFromText(path)); });
}

bool FsSetAttributes(const FsPath& path, std::int32_t attributes) {
  // -1 is the failure answer of FsGetAttributes. Passed on as flags it would select each bit of
  // the mask.
  if (attributes == -1) return false;
  return Guard(false, [&] {
    DWORD a = static_cast<DWORD>(attributes) &
              (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
               FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE);
    if (attributes & kFsNormal) a |= FILE_ATTRIBUTE_NORMAL;
    return SetFileAttributesW(WidePath(path).c_str(), a) != FALSE;
  });
}

bool FsHasReadWriteAccess(const FsPath& path) {
  // Mode 6 is 4 for reading plus 2 for writing.
  return Guard(false, [&] { return _waccess(WidePath(path).c_str(), 6) == 0; });
}

bool FsIsWritable(const FsPath& path) {
  return Guard(false, [&] {
    // Really opens the file, so a file that another process holds without sharing also counts as
    // not writable. OPEN_EXISTING keeps the test from creating anything, and the handle closes at
    // the end of the scope.
    const win32::ScopedHandle h(CreateFileW(WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                            0, nullptr));
    return h.is_valid();
  });
}

bool FsGetDiskFreeSpace(const FsPath& path, std::uint64_t& freeBytes) {
  return Guard(false, [&] {
    std::u16string text = WidePath(path), root;
    auto sep = [](char16_t c) { return c == u'\\' || c == u'/'; };
    // Finds the volume root that the system call wants. "C:\data\x" gives "C:\"; a path with
    // neither a drive nor a server and share, such as a relative one, gives false.
    if (text.size() >= 2 && ((text[0] >= u'A' && text[0] <= u'Z') || (text[0] >= u'a' && text[0] <= u'z')) &&
        text[1] == u':') {
      root = text.substr(0, 2) + u"\\";
    } else if (text.size() > 2 && sep(text[0]) && sep(text[1])) {
      // For "\\srv\share\dir" cut stops at 5 and end at 11, which gives "\\srv\share\". An empty
      // server or share name is refused.
      std::size_t server = 2, cut = server;
      while (cut < text.size() && !sep(text[cut])) ++cut;
      if (cut == server || cut >= text.size()) return false;
      std::size_t share = cut + 1, end = share;
      while (end < text.size() && !sep(text[end])) ++end;
      if (end == share) return false;
      root = u"\\\\" + text.substr(server, cut - server) + u"\\" + text.substr(share, end - share) + u"\\";
    } else {
      return false;
    }
    DWORD spc = 0, bps = 0, freeClusters = 0, total = 0;
    if (!GetDiskFreeSpaceW(root.c_str(), &spc, &bps, &freeClusters, &total)) return false;
    // Widening the first factor makes the whole product 64-bit: 8 sectors of 512 bytes in
    // 2,000,000 free clusters are 8,192,000,000 bytes, beyond 32 bits.
    freeBytes = std::uint64_t(spc) * bps * freeClusters;
    return true;
  });
}

bool FsIsFile(const FsPath& path) {
  // Runs without Guard, so a refused path raises filesystem_error here, where FsFileExists would
  // answer false.
  bfs::path n = NativePath(path);
  return bfs::exists(n) && !bfs::is_directory(n);
}

// Text forms: the text becomes a path first.
bool FsExists(const char* p) { return Guard(false, [&] { return FsExists(FsPathFromText(p)); }); }
// The outer Guard covers the text conversion, which runs before the path version's own Guard is
// entered. Each failure value here must match that of the path version.
bool FsFileExists(const char* p) { return Guard(false, [&] { return FsFileExists(FsPathFromText(p)); }); }
bool FsDirectoryExists(const char* p) { return Guard(false, [&] { return FsDirectoryExists(FsPathFromText(p)); }); }
bool FsCreateDirectories(const char* p) { return Guard(false, [&] { return FsCreateDirectories(FsPathFromText(p)); }); }
bool FsCreateDirectory(const char* p) { return Guard(false, [&] { return FsCreateDirectory(FsPathFromText(p)); }); }
bool FsRemove(const char* p) { return Guard(false, [&] { return FsRemove(FsPathFromText(p)); }); }
bool FsRemoveAll(const char* p) { return Guard(false, [&] { return FsRemoveAll(FsPathFromText(p)); }); }
bool FsCopyFile(const char* f, const FsPath& t, bool x) {
  return Guard(false, [&] { return FsCopyFile(FsPathFromText(f), t, x); });
}
bool FsCopyFile(const FsPath& f, const char* t, bool x) {
  return Guard(false, [&] { return FsCopyFile(f, FsPathFromText(t), x); });
}
bool FsCopyFile(const char* f, const char* t, bool x) {
  return Guard(false, [&] { return FsCopyFile(FsPathFromText(f), FsPathFromText(t), x); });
}
bool FsMoveFile(const char* f, const FsPath& t) { return Guard(false, [&] { return FsMoveFile(FsPathFromText(f), t); }); }
bool FsMoveFile(const FsPath& f, const char* t) { return Guard(false, [&] { return FsMoveFile(f, FsPathFromText(t)); }); }
bool FsMoveFile(const char* f, const char* t) {
  return Guard(false, [&] { return FsMoveFile(FsPathFromText(f), FsPathFromText(t)); });
}
std::int32_t FsGetFileSize(const char* p) { return Guard<std::int32_t>(-1, [&] { return FsGetFileSize(FsPathFromText(p)); }); }
bool FsGetFileSize64(const char* p, std::uint64_t& s) { return Guard(false, [&] { return FsGetFileSize64(FsPathFromText(p), s); }); }
std::int32_t FsGetLastWriteTime(const char* p) { return Guard<std::int32_t>(0, [&] { return FsGetLastWriteTime(FsPathFromText(p)); }); }
bool FsTouch(const char* p) { return Guard(false, [&] { return FsTouch(FsPathFromText(p)); }); }
bool FsSetAttributes(const char* p, std::int32_t a) {
  if (a == -1) return false;
  return Guard(false, [&] { return FsSetAttributes(FsPathFromText(p), a); });
}
bool FsHasReadWriteAccess(const char* p) { return Guard(false, [&] { return FsHasReadWriteAccess(FsPathFromText(p)); }); }
bool FsIsWritable(const char* p) { return Guard(false, [&] { return FsIsWritable(FsPathFromText(p)); }); }
bool FsGetDiskFreeSpace(const char* p, std::uint64_t& f) {
  return Guard(false, [&] { return FsGetDiskFreeSpace(FsPathFromText(p), f); });
}

}  // namespace Vo
