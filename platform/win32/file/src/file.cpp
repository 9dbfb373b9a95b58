/*
 * Opens files and folders as Windows handles and carries out reads, writes, seeks, sizes and times
 * on them. CreateFileW maps the name, opens a descriptor, obtains a share lock for the requested
 * rights and wraps both in a FileObject behind a handle. The other calls turn the handle back into
 * a shared pointer to that object and work on its descriptor, whose kernel file offset serves as
 * the Windows file pointer. Closing and delete-on-close happen in the object's destructor.
 */
#include "win32/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "dos_attributes.h"
#include "file_object.h"
#include "fs_util.h"
#include "win32/ipc_names.h"
#include "win32/path_map.h"

namespace win32::detail {

FileObject::FileObject(int fd, std::unique_ptr<ShareLock> lock, std::string native, bool directory,
                       bool deleteOnClose, bool appendOnly)
    : fd_(fd), lock_(std::move(lock)), native_(std::move(native)), directory_(directory),
      deleteOnClose_(deleteOnClose), appendOnly_(appendOnly) {}

// The name is removed while the descriptor is still open. lock_ is a member and so is released
// after this body, when the descriptor is already closed.
FileObject::~FileObject() {
  if (deleteOnClose_) {
    if (directory_)
      rmdir(native_.c_str());
    else
      unlink(native_.c_str());
  }
  close(fd_);
}

BOOL FileObject::Read(void* buffer, DWORD size, DWORD* done, LPOVERLAPPED ov) {
  *done = 0;
  if (directory_) return Fail(ERROR_INVALID_FUNCTION);
  auto* p = static_cast<char*>(buffer);
  // Without an OVERLAPPED, -1 selects a plain read at the current file pointer. With one, the two
  // halves form a 64-bit offset for pread.
  off_t at = ov ? static_cast<off_t>((std::uint64_t(ov->OffsetHigh) << 32) | ov->Offset) : -1;
  while (*done < size) {
    ssize_t n = at >= 0 ? pread(fd_, p + *done, size - *done, at + *done)
                        : read(fd_, p + *done, size - *done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EBADF) return Fail(ERROR_ACCESS_DENIED);  // handle lacks read access
      return FailFromErrno();
    }
    // End of file is success with a short count: 50 bytes asked for at offset 100 of a 120-byte
    // file give done = 20.
    if (n == 0) break;
    *done += static_cast<DWORD>(n);
  }
  // pread leaves the file offset alone, so it is moved by hand to the end of the bytes read, where
  // the next plain read continues.
  if (at >= 0) lseek(fd_, at + *done, SEEK_SET);
  return TRUE;
}

BOOL FileObject::Write(const void* buffer, DWORD size, DWORD* done, LPOVERLAPPED ov) {
  *done = 0;
  if (directory_) return Fail(ERROR_INVALID_FUNCTION);
  const auto* p = static_cast<const char*>(buffer);
  off_t at = ov ? static_cast<off_t>((std::uint64_t(ov->OffsetHigh) << 32) | ov->Offset) : -1;
  // Append-only handles ignore the caller's offset and seek to the end before each write.
  if (appendOnly_) at = -1;
  while (*done < size) {
    if (appendOnly_) lseek(fd_, 0, SEEK_END);
    ssize_t n = at >= 0 ? pwrite(fd_, p + *done, size - *done, at + *done)
                        : write(fd_, p + *done, size - *done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EBADF) return Fail(ERROR_ACCESS_DENIED);
      return FailFromErrno();
    }
    *done += static_cast<DWORD>(n);
  }
  if (at >= 0) lseek(fd_, at + *done, SEEK_SET);
  // The archive bit is handled once per open file, at the first successful nonempty write, which
  // spares later writes the extended attribute calls.
  if (size) std::call_once(archived_, [this] { MarkArchive(fd_); });
  return TRUE;
}

BOOL FileObject::Flush() {
  // fsync gives EINVAL for objects that cannot be synchronised; that counts as flushed.
  if (fsync(fd_) != 0 && errno != EINVAL) {
    if (errno == EBADF) return Fail(ERROR_ACCESS_DENIED);
    return FailFromErrno();
  }
  return TRUE;
}

}  // namespace win32::detail

using win32::detail::FileObject;

namespace {

// The shared pointer keeps the object and its descriptor alive for the rest of the caller's work,
// even if another thread closes the handle meanwhile.
std::shared_ptr<FileObject> LookupFile(HANDLE h) {
  return win32::LookupHandleAs<FileObject>(h);
}

bool IsReadOnlyFile(const std::string& native, const struct stat& st) {
  return (win32::detail::ReadAttributes(native, st) & FILE_ATTRIBUTE_READONLY) != 0;
}

// Set before main by the IPC family; read afterwards.
win32::IpcNameOpener& IpcOpener() {
  static win32::IpcNameOpener opener = nullptr;
  return opener;
}

}  // namespace

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                   DWORD disposition, DWORD flags, HANDLE /*templateFile*/) {
  using namespace win32;
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // Mailslots and pipes belong to the IPC family.
  if (HANDLE ipc; IpcOpener() && IpcOpener()(name, access, disposition, ipc)) return ipc;
  std::string native;
  if (!MapPath(name, native)) return INVALID_HANDLE_VALUE;

  bool deleteOnClose = flags & FILE_FLAG_DELETE_ON_CLOSE;
  // The requested access is expressed in FILE_SHARE_ flags, the form ShareLock takes. Deleting on
  // close counts as a claim to delete.
  DWORD rights = ShareLock::RightsOf(access) | (deleteOnClose ? FILE_SHARE_DELETE : 0);
  bool wantRead = rights & FILE_SHARE_READ;
  bool wantWrite = rights & FILE_SHARE_WRITE;
  bool appendOnly = (access & FILE_APPEND_DATA) && !(access & (FILE_WRITE_DATA | GENERIC_WRITE | GENERIC_ALL));
  if (disposition == TRUNCATE_EXISTING && !wantWrite) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }

  struct stat st;
  bool existed = stat(native.c_str(), &st) == 0;
  if (existed && S_ISDIR(st.st_mode)) {
    // Folders open only for their attributes and times, and only with backup semantics.
    if (!(flags & FILE_FLAG_BACKUP_SEMANTICS) || wantWrite ||
        disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) {
      SetLastError(disposition == CREATE_NEW ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    int fd = open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      detail::FailNative(native);
      return INVALID_HANDLE_VALUE;
    }
    std::unique_ptr<ShareLock> lock;
    // An open that claims no read, write or delete rights takes no share lock.
    if (rights) {
      lock = ShareLock::Acquire(st.st_dev, st.st_ino, rights, share);
      if (!lock) {
        close(fd);
        return INVALID_HANDLE_VALUE;
      }
    }
    auto obj = std::make_shared<FileObject>(fd, std::move(lock), native, true, deleteOnClose, false);
    SetLastError(disposition == OPEN_ALWAYS ? ERROR_ALREADY_EXISTS : NO_ERROR);
    return InsertHandle(obj, sa && sa->bInheritHandle);
  }
  // Checked here as well as by open, since a root process is not stopped by a missing write
  // permission.
  if (existed && wantWrite && IsReadOnlyFile(native, st)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  if (existed && disposition == CREATE_ALWAYS && IsReadOnlyFile(native, st)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }

  int mode = wantWrite ? (wantRead ? O_RDWR : O_WRONLY) : O_RDONLY;
  if (disposition == CREATE_ALWAYS && !wantWrite) mode = O_RDWR;  // emptying needs a writable fd
  mode |= O_CLOEXEC | O_NOCTTY;
  // The umask still reduces these modes. 0444 does not hinder the creating open itself, because a
  // creation mode applies to later opens.
  mode_t perm = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  int fd = -1;
  bool created = false;
  // Opening and creating are separate steps so that created is known for certain. If open gives
  // ENOENT and the exclusive create then gives EEXIST, the next round opens the file that
  // appeared; eight rounds bound the loop if it keeps coming and going.
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    if (disposition == CREATE_NEW) {
      fd = open(native.c_str(), mode | O_CREAT | O_EXCL, perm);
      created = fd >= 0;
      if (fd < 0 && errno == EEXIST) {
        SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
      }
      break;
    }
    fd = open(native.c_str(), mode);
    if (fd >= 0 || errno != ENOENT) break;
    if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) break;
    fd = open(native.c_str(), mode | O_CREAT | O_EXCL, perm);
    created = fd >= 0;
    if (fd < 0 && errno != EEXIST) break;  // EEXIST: another opener created it, open that
  }
  if (fd < 0) {
    if (errno == EACCES && !wantWrite && !wantRead) {
      // O_PATH needs no permission on the file itself, which suits a caller who asked for neither
      // reading nor writing.
      fd = open(native.c_str(), O_PATH | O_CLOEXEC);  // attribute-only access
    }
    if (fd < 0) {
      detail::FailNative(native);
      return INVALID_HANDLE_VALUE;
    }
  }
  // Identity for the share lock comes from the descriptor, as the path may have come to name
  // another file since the first stat.
  if (fstat(fd, &st) != 0) {
    FailFromErrno();
    close(fd);
    return INVALID_HANDLE_VALUE;
  }
  std::unique_ptr<ShareLock> lock;
  if (rights) {
    lock = ShareLock::Acquire(st.st_dev, st.st_ino, rights, share);
    if (!lock) {
      DWORD err = GetLastError();
      close(fd);
      SetLastError(err);
      return INVALID_HANDLE_VALUE;
    }
  }
  // Emptying an existing file only after the share check, so a refused opener changes nothing.
  if (!created && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING)) {
    if (ftruncate(fd, 0) != 0) {
      FailFromErrno();
      close(fd);
      return INVALID_HANDLE_VALUE;
    }
  }
  // CREATE_ALWAYS replaces the stored attributes of an existing file too. The mask drops the
  // FILE_FLAG_ values, which lie above the low 16 bits.
  if (created || disposition == CREATE_ALWAYS)
    detail::StoreNewFileAttributes(fd, flags & 0xFFFF);
  auto obj = std::make_shared<FileObject>(fd, std::move(lock), native, false, deleteOnClose, appendOnly);
  HANDLE h = InsertHandle(obj, sa && sa->bInheritHandle);
  // Success still sets the error code: ERROR_ALREADY_EXISTS tells the caller that the file was
  // there before.
  SetLastError(!created && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)
                   ? ERROR_ALREADY_EXISTS
                   : NO_ERROR);
  return h;
}

DWORD SetFilePointer(HANDLE h, LONG distance, PLONG distanceHigh, DWORD method) {
  LARGE_INTEGER d, pos;
  // The low half is cast to unsigned first, or a negative value would spread its sign over the
  // high half. High 1 and low -1 give 0x1FFFFFFFF; without a high half, -1 stays a signed distance
  // of -1.
  d.QuadPart = distanceHigh ? static_cast<LONGLONG>((std::uint64_t(static_cast<DWORD>(*distanceHigh)) << 32) |
                                                    static_cast<DWORD>(distance))
                            : static_cast<LONGLONG>(distance);
  if (!SetFilePointerEx(h, d, &pos, method)) return INVALID_SET_FILE_POINTER;
  if (distanceHigh) {
    *distanceHigh = pos.u.HighPart;
  } else if (pos.QuadPart > 0xFFFFFFFFLL) {
    SetLastError(ERROR_INVALID_PARAMETER);  // the position does not fit the answer
    return INVALID_SET_FILE_POINTER;
  }
  // A valid low half can equal INVALID_SET_FILE_POINTER, so NO_ERROR marks success.
  SetLastError(NO_ERROR);
  return pos.u.LowPart;
}

BOOL SetFilePointerEx(HANDLE h, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method) {
  auto f = LookupFile(h);
  if (!f) return FALSE;
  int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR
             : method == FILE_END ? SEEK_END : -1;
  if (whence < 0) return win32::Fail(ERROR_INVALID_PARAMETER);
  // The target is worked out before the final seek so that a negative position gets its own error.
  // From the end of a 100-byte file, -20 gives 80.
  off_t base = whence == SEEK_SET ? 0 : lseek(f->fd(), 0, whence);
  if (base < 0) return win32::FailFromErrno();
  if (base + distance.QuadPart < 0) return win32::Fail(ERROR_NEGATIVE_SEEK);
  off_t r = lseek(f->fd(), base + distance.QuadPart, SEEK_SET);
  if (r < 0) return win32::FailFromErrno();
  if (newPosition) newPosition->QuadPart = r;
  return TRUE;
}

BOOL SetEndOfFile(HANDLE h) {
  auto f = LookupFile(h);
  if (!f) return FALSE;
  // The file pointer becomes the file's length: at 10 a 100-byte file is cut to 10, at 200 it
  // grows with zero bytes.
  off_t pos = lseek(f->fd(), 0, SEEK_CUR);
  if (pos < 0) return win32::FailFromErrno();
  if (ftruncate(f->fd(), pos) != 0) {
    // ftruncate may report either code for a descriptor that is not open for writing.
    if (errno == EBADF || errno == EINVAL) return win32::Fail(ERROR_ACCESS_DENIED);
    return win32::FailFromErrno();
  }
  return TRUE;
}

BOOL GetFileSizeEx(HANDLE h, PLARGE_INTEGER size) {
  auto f = LookupFile(h);
  if (!f) return FALSE;
  struct stat st;
  if (fstat(f->fd(), &st) != 0) return win32::FailFromErrno();
  size->QuadPart = f->directory() ? 0 : st.st_size;
  return TRUE;
}

DWORD GetFileSize(HANDLE h, LPDWORD sizeHigh) {
  LARGE_INTEGER s;
  if (!GetFileSizeEx(h, &s)) return INVALID_FILE_SIZE;
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(s.u.HighPart);
  // A size whose low half is 0xFFFFFFFF looks like INVALID_FILE_SIZE; NO_ERROR tells them apart.
  SetLastError(NO_ERROR);
  return s.u.LowPart;
}

BOOL GetFileTime(HANDLE h, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite) {
  auto f = LookupFile(h);
  if (!f) return FALSE;
  return win32::detail::ReadTimes(f->fd(), f->native(), creation, lastAccess, lastWrite) ? TRUE : FALSE;
}

BOOL SetFileTime(HANDLE h, const FILETIME* creation, const FILETIME* lastAccess,
                 const FILETIME* lastWrite) {
  auto f = LookupFile(h);
  if (!f) return FALSE;
  // A null time or 0 leaves the time unchanged; 0xFFFFFFFF:0xFFFFFFFF too (no later updates
  // to suppress here).
  auto given = [](const FILETIME* t) {
    return t && !(t->dwLowDateTime == 0 && t->dwHighDateTime == 0) &&
           !(t->dwLowDateTime == 0xFFFFFFFFu && t->dwHighDateTime == 0xFFFFFFFFu);
  };
  struct timespec ts[2];
  // UTIME_OMIT makes futimens leave that time as it is, so one can be set without the other.
  ts[0].tv_nsec = UTIME_OMIT;
  ts[1].tv_nsec = UTIME_OMIT;
  if (given(lastAccess)) ts[0] = win32::detail::FromFileTime(*lastAccess);
  if (given(lastWrite)) ts[1] = win32::detail::FromFileTime(*lastWrite);
  if ((given(lastAccess) || given(lastWrite)) && futimens(f->fd(), ts) != 0)
    return win32::FailFromErrno();
  if (given(creation) && !win32::detail::StoreCreationTime(f->fd(), *creation))
    return win32::FailFromErrno();
  return TRUE;
}

DWORD GetFileType(HANDLE h) {
  if (LookupFile(h)) return FILE_TYPE_DISK;
  return FILE_TYPE_UNKNOWN;
}

namespace win32 {
void SetIpcNameOpener(IpcNameOpener opener) { IpcOpener() = opener; }

// The descriptor stays owned by the object, so the caller must keep the handle open for as long as
// it uses the number.
int FileDescriptor(HANDLE h) {
  auto f = LookupFile(h);
  return f ? f->fd() : -1;
}
}  // namespace win32
