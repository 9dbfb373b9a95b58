// Compound files as IStorage/IStream objects. The whole file is read into a tree of nodes when
// it is opened; every change works on that tree, and a commit (or, in direct mode, the release of
// the last object of the file) writes the file anew beside the old one and renames it into
// place, so that a failed write never leaves a damaged file behind.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "cfb_format.h"
#include "com/objidl.h"
#include "com/ref_counted.h"
#include "com/taskmem.h"
#include "win32/path_map.h"
#include "win32/systime.h"

namespace {

using com::cfb::Node;
using NodePtr = std::shared_ptr<Node>;

// The access mode is a value in the two low bits, not a set of flags: STGM_READ is 0, STGM_WRITE 1
// and STGM_READWRITE 2. It has to be compared after masking, since testing for STGM_READ with a
// plain bit test would match nothing. The value 3 is no access mode, and the entry points that
// take a mode refuse it.
constexpr DWORD kStgAccessMask = 0x3;
// Sharing is a masked value too: exclusive is 0x10, deny-write 0x20, deny-read 0x30 and deny-none
// 0x40. Deny-read contains the bits of the first two, so compare for equality and don't test
// single bits.
constexpr DWORD kStgShareMask = 0x70;

FILETIME StgNow() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  return ft;
}

// STGM_READWRITE (2) differs from both STGM_WRITE and STGM_READ, so it passes this test and the
// next one. The value 3 would pass both as well, which is why callers reject it first.
bool StgCanRead(DWORD mode) { return (mode & kStgAccessMask) != STGM_WRITE; }
bool StgCanWrite(DWORD mode) { return (mode & kStgAccessMask) != STGM_READ; }

// Turns an errno into the storage error a COM caller expects. Codes without a case of their own,
// such as EIO, end as STG_E_WRITEFAULT, even when the failing call was an open for reading.
HRESULT StgFromErrno(int e) {
  switch (e) {
    case ENOENT: return STG_E_FILENOTFOUND;
    case ENOTDIR: return STG_E_PATHNOTFOUND;
    case EACCES: case EPERM: case EISDIR: return STG_E_ACCESSDENIED;
    case EROFS: return STG_E_DISKISWRITEPROTECTED;
    case ENOSPC: case EDQUOT: case EFBIG: return STG_E_MEDIUMFULL;
    case EMFILE: case ENFILE: return STG_E_TOOMANYOPENFILES;
    case ENOMEM: return STG_E_INSUFFICIENTMEMORY;
    default: return STG_E_WRITEFAULT;
  }
}

// Opens a file for reading; a missing folder gives STG_E_PATHNOTFOUND, a missing file
// STG_E_FILENOTFOUND.
HRESULT StgOpenForRead(const std::string& path, int& fd) {
  fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) return S_OK;
  const int e = errno;
  // open gives ENOENT both for a missing file and for a missing folder on the way, so the parent
  // folder is looked at to tell the two apart. The errno was saved before this, because the
  // directory check makes system calls of its own.
  if (e == ENOENT && !std::filesystem::is_directory(std::filesystem::path(path).parent_path()))
    return STG_E_PATHNOTFOUND;
  return StgFromErrno(e);
}

// Loads the file into memory for the parser. Folders, devices and pipes are refused with
// STG_E_ACCESSDENIED, since st_size says how much to read for regular files only.
HRESULT StgReadFile(const std::string& path, std::vector<std::uint8_t>& out) {
  int fd;
  if (HRESULT hr = StgOpenForRead(path, fd); FAILED(hr)) return hr;
  struct stat st {};
  HRESULT hr = S_OK;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    hr = STG_E_ACCESSDENIED;
  } else {
    // The allocation failure is caught here, not left to the caller, so that fd is still closed
    // below.
    try {
      out.resize(static_cast<std::size_t>(st.st_size));
      std::size_t done = 0;
      while (done < out.size()) {
        const ssize_t n = read(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      // Cuts the buffer to what was read, so that a file that shrank after fstat leaves no zero
      // bytes at the end.
      out.resize(done);
    } catch (const std::bad_alloc&) {
      hr = STG_E_INSUFFICIENTMEMORY;
    }
  }
  close(fd);
  return hr;
}

// Gives the new file the old one's user attributes (the file layer keeps DOS attributes and
// the creation time there). Best effort: a file system without them has nothing to copy.
void StgCopyUserAttributes(const std::string& from, int to) {
  std::vector<char> names(4096);
  const ssize_t n = listxattr(from.c_str(), names.data(), names.size());
  // listxattr returns the names back to back, each ended by a zero byte, so the step is the name's
  // length plus one. For "user.a" followed by "user.bc" the second name starts at offset 7. A
  // failed call gives n = -1 and the loop doesn't run.
  for (ssize_t at = 0; n > 0 && at < n; at += static_cast<ssize_t>(std::strlen(names.data() + at)) + 1) {
    const char* name = names.data() + at;
    // Other namespaces, such as security or system, are not the file layer's and may need rights
    // this process lacks.
    if (std::strncmp(name, "user.", 5) != 0) continue;
    char value[256];
    const ssize_t len = getxattr(from.c_str(), name, value, sizeof value);
    if (len >= 0) fsetxattr(to, name, value, static_cast<std::size_t>(len), 0);
  }
}

// Writes bytes to a new file beside path, flushes it and renames it over path.
HRESULT StgReplaceFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // The temporary file has to be in the same folder: rename works within one file system only, and
  // there it swaps the name in one step.
  std::string temp = path + ".~stgXXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return StgFromErrno(errno);
  struct stat st {};
  mode_t perm;
  // An existing file passes its permissions and user attributes on to its replacement. Without
  // this a rewrite would change them, because rename puts a new inode under the old name.
  if (stat(path.c_str(), &st) == 0) {
    perm = st.st_mode & 07777;
    StgCopyUserAttributes(path, fd);
  } else {
    // The umask can be read only by setting it, so it is set to 0 and put back at once.
    const mode_t mask = umask(0);
    umask(mask);
    // A new file gets the permissions an ordinary create would give: with a umask of 022, 0666
    // becomes 0644. mkstemp itself makes the file with 0600.
    perm = 0666 & ~mask;
  }
  int err = 0;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      break;
    }
    // write may take fewer bytes than asked, so the loop goes on from what was accepted.
    done += static_cast<std::size_t>(n);
  }
  // The permissions are set after the writes, because writing to a file can clear its set-user-ID
  // and set-group-ID bits.
  if (!err && fchmod(fd, perm) != 0) err = errno;
  // The data must reach the disk before the rename; otherwise a crash could leave the final name
  // pointing at an incomplete file. EINVAL means that the file system can't sync this kind of
  // file, which is not treated as a failure.
  if (!err && fsync(fd) != 0 && errno != EINVAL) err = errno;
  // close can report a write error that was held back until now, so its result counts too. An
  // earlier error is kept, as it is the cause.
  if (close(fd) != 0 && !err) err = errno;
  if (!err && rename(temp.c_str(), path.c_str()) != 0) err = errno;
  // Whichever step failed, path still names the old file, and removing the temporary one restores
  // the folder.
  if (err) {
    unlink(temp.c_str());
    return StgFromErrno(err);
  }
  return S_OK;
}

// Marks a node and everything below it as gone for the objects that still hold them.
void StgDetach(Node& node) {
  node.detached = true;
  for (auto& c : node.children) StgDetach(*c);
}

// Tells whether target is root itself or lies below it. Nodes are compared by address, not by
// name, so a deep copy of a tree doesn't count as part of it.
bool StgWithin(const Node& root, const Node* target) {
  if (&root == target) return true;
  for (const auto& c : root.children)
    if (StgWithin(*c, target)) return true;
  return false;
}

// One open compound file, shared by its root storage and every element opened in it.
struct StgFile {
  // Recursive because the methods nest: MoveElementTo holds it while it calls DestroyElement, and
  // while the copy calls CreateStream on a destination that may belong to the same file. Releasing
  // an element opened there locks it once more.
  std::recursive_mutex mutex;
  std::string nativePath;
  std::u16string windowsPath;
  DWORD mode = 0;
  bool transacted = false;
  // Set for temporary files and for STGM_DELETEONRELEASE. It wins over unsaved changes: the
  // destructor then unlinks the file and writes nothing.
  bool deleteOnRelease = false;
  // The working tree. A root Revert replaces this pointer, so the root storage looks it up on each
  // call and doesn't keep a node of its own.
  NodePtr root;
  NodePtr committed;  // transacted: the tree as last written
  // Set by changes to the tree and cleared by a successful Flush or a root Revert. A commit with
  // nothing dirty doesn't touch the disk.
  bool dirty = false;
  // These are bare addresses used as keys. An entry stays valid because the object that inserted
  // it also holds a NodePtr to the node and erases the entry when it is destroyed, so the address
  // can't be given to a new node in the meantime.
  std::set<const Node*> open;  // elements with an open object (not counting clones)

  bool writable() const { return StgCanWrite(mode); }

  // Writes the whole working tree. On failure dirty stays set, so a later Commit tries again and,
  // in direct mode, so does the destructor.
  HRESULT Flush() {
    HRESULT hr;
    try {
      hr = StgReplaceFile(nativePath, com::cfb::Serialize(*root));
    } catch (const std::bad_alloc&) {
      hr = STG_E_INSUFFICIENTMEMORY;
    }
    if (SUCCEEDED(hr)) dirty = false;
    return hr;
  }

  // Runs when the last object that shares the file lets go of it. In transacted mode, changes the
  // root hasn't committed are dropped here without a write.
  ~StgFile() {
    if (deleteOnRelease) {
      unlink(nativePath.c_str());
    } else if (!transacted && writable() && dirty) {
      // Direct mode keeps its changes; there is nobody left to report a failure to, and the
      // file on disk stays as it was.
      Flush();
    }
  }
};

// Files open in this process, for the sharing modes.
std::mutex g_stgOpenMutex;
// Keyed by native path. It is a multimap because compatible opens of one path each have their own
// StgFile and tree. The pointers are weak, so that the list doesn't keep a file open, and with it
// put off the write on release, after its last object is gone.
std::multimap<std::string, std::weak_ptr<StgFile>> g_stgOpenFiles;

// Deny-none (0x40) and a mode with no sharing bits at all refuse nothing, both here and in
// StgDeniesWrite.
bool StgDeniesRead(DWORD mode) {
  const DWORD share = mode & kStgShareMask;
  return share == STGM_SHARE_EXCLUSIVE || share == STGM_SHARE_DENY_READ;
}
bool StgDeniesWrite(DWORD mode) {
  const DWORD share = mode & kStgShareMask;
  return share == STGM_SHARE_EXCLUSIVE || share == STGM_SHARE_DENY_WRITE;
}
// The test goes both ways: what the held open denies against what the new one wants, and the
// reverse. If a file is held read-write with deny-write, a reader with deny-none gets in, but a
// reader with deny-write is refused, because the holder can already write.
bool StgConflicts(DWORD held, DWORD wanted) {
  return (StgDeniesRead(held) && StgCanRead(wanted)) ||
         (StgDeniesWrite(held) && StgCanWrite(wanted)) ||
         (StgDeniesRead(wanted) && StgCanRead(held)) ||
         (StgDeniesWrite(wanted) && StgCanWrite(held));
}

// Registers file under its path unless a file open there refuses its mode.
HRESULT StgRegisterOpen(const std::shared_ptr<StgFile>& file) {
  std::lock_guard lock(g_stgOpenMutex);
  auto [first, last] = g_stgOpenFiles.equal_range(file->nativePath);
  // The loop header has no step because erase already returns the next entry. Entries of files
  // since closed are removed here, when their path is opened again, and not when they close.
  for (auto it = first; it != last;) {
    auto other = it->second.lock();
    if (!other) {
      it = g_stgOpenFiles.erase(it);
      continue;
    }
    // The check and the insertion below happen under one lock, so two conflicting opens can't both
    // pass.
    if (StgConflicts(other->mode, file->mode)) return STG_E_SHAREVIOLATION;
    ++it;
  }
  g_stgOpenFiles.emplace(file->nativePath, file);
  return S_OK;
}

// The copy comes from the COM task allocator because the caller of Stat or Next frees it with
// CoTaskMemFree. The extra character is for the terminating zero.
HRESULT StgCopyName(std::u16string_view name, LPOLESTR* out) {
  auto* p = static_cast<OLECHAR*>(CoTaskMemAlloc((name.size() + 1) * sizeof(OLECHAR)));
  if (!p) return STG_E_INSUFFICIENTMEMORY;
  std::copy(name.begin(), name.end(), p);
  p[name.size()] = 0;
  *out = p;
  return S_OK;
}

// Shared by the Stat methods and the enumerator. The structure is cleared first, so pwcsName is
// null when STATFLAG_NONAME is given or when the name can't be allocated.
HRESULT StgFillStat(const Node& node, std::u16string_view name, std::uint64_t size, DWORD mode,
                    DWORD flag, STATSTG* st) {
  if (!st) return STG_E_INVALIDPOINTER;
  *st = STATSTG{};
  st->type = node.type;
  st->cbSize.QuadPart = size;
  st->mtime = node.mtime;
  st->ctime = node.ctime;
  st->grfMode = mode;
  st->clsid = node.clsid;
  st->grfStateBits = node.stateBits;
  if (flag & STATFLAG_NONAME) return S_OK;
  return StgCopyName(name, &st->pwcsName);
}

HRESULT StgCheckName(const OLECHAR* name, std::u16string& out) {
  if (!name) return STG_E_INVALIDPOINTER;
  out = name;
  return com::cfb::IsValidName(out) ? S_OK : STG_E_INVALIDNAME;
}

// Element modes: exclusive sharing is required, and no access beyond the parent's.
HRESULT StgCheckElementMode(DWORD mode, DWORD parentMode) {
  // An element can't be shared, so a mode without STGM_SHARE_EXCLUSIVE is invalid, even for
  // reading.
  if ((mode & kStgAccessMask) == kStgAccessMask || (mode & kStgShareMask) != STGM_SHARE_EXCLUSIVE)
    return STG_E_INVALIDFLAG;
  if (mode & (STGM_DELETEONRELEASE | STGM_CONVERT | STGM_PRIORITY)) return STG_E_INVALIDFUNCTION;
  // Rights can only narrow on the way down: in a storage opened with STGM_READ an element can't be
  // opened with STGM_READWRITE, and in one opened with STGM_WRITE it can't be opened with
  // STGM_READ.
  if (StgCanWrite(mode) && !StgCanWrite(parentMode)) return STG_E_ACCESSDENIED;
  if (StgCanRead(mode) && !StgCanRead(parentMode)) return STG_E_ACCESSDENIED;
  return S_OK;
}

// Reference counting and QueryInterface for the objects below: Derived::Answers says which
// interfaces besides IUnknown it hands out as I.
template <class Derived, class I>
class StgUnknown : public com::RefCounted<I> {
 public:
  // The interface comes back with a reference added, which the caller must release. An unknown
  // interface sets *ppv to null.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || Derived::Answers(riid)) {
      *ppv = static_cast<I*>(this);
      this->AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
};

// A stream object is a position over a node's bytes. It works straight on the node, so what it
// writes is at once visible to its clones. Once the node is detached, its methods that reach the
// data answer STG_E_REVERTED.
class StgStream final : public StgUnknown<StgStream, IStream> {
 public:
  StgStream(std::shared_ptr<StgFile> file, NodePtr node, DWORD mode, bool counted)
      : file_(std::move(file)), node_(std::move(node)), mode_(mode), counted_(counted) {
    // A clone is not counted. The set holds one entry per node, so releasing a clone would
    // otherwise remove the entry while the original is still open.
    if (counted_) file_->open.insert(node_.get());
  }

  static bool Answers(REFIID riid) { return riid == IID_ISequentialStream || riid == IID_IStream; }

  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    std::lock_guard lock(file_->mutex);
    if (pcbRead) *pcbRead = 0;
    if (node_->detached) return STG_E_REVERTED;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    if (!StgCanRead(mode_)) return STG_E_ACCESSDENIED;
    const auto& data = node_->data;
    // The position may lie past the end after a Seek or a SetSize; the test keeps the unsigned
    // subtraction from wrapping around.
    const std::uint64_t avail = pos_ < data.size() ? data.size() - pos_ : 0;
    // A short read is a success: with 100 bytes, position 90 and cb 64, 10 bytes are copied, and
    // the next call returns S_OK with 0. Callers see the end by the count, not by the result.
    const auto n = static_cast<ULONG>(std::min<std::uint64_t>(cb, avail));
    // With nothing to copy pv may be null, which memcpy must not be given.
    if (n) std::memcpy(pv, data.data() + pos_, n);
    pos_ += n;
    if (pcbRead) *pcbRead = n;
    return S_OK;
  }

  HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    std::lock_guard lock(file_->mutex);
    if (pcbWritten) *pcbWritten = 0;
    if (node_->detached) return STG_E_REVERTED;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    if (!StgCanWrite(mode_)) return STG_E_ACCESSDENIED;
    if (cb == 0) return S_OK;
    if (pos_ + cb > com::cfb::kMaxStreamSize) return STG_E_MEDIUMFULL;
    auto& data = node_->data;
    try {
      // Grows the stream when the write ends past it and fills a gap with zeros. With 10 bytes of
      // data, position 15 and cb 5 the size becomes 20, and bytes 10 to 14 are zero. If the memory
      // can't be had, data and position are unchanged.
      if (data.size() < pos_ + cb) data.resize(static_cast<std::size_t>(pos_ + cb), 0);
    } catch (const std::bad_alloc&) {
      return STG_E_INSUFFICIENTMEMORY;
    }
    std::memcpy(data.data() + pos_, pv, cb);
    pos_ += cb;
    file_->dirty = true;
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
  }

  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPos) override {
    std::lock_guard lock(file_->mutex);
    if (node_->detached) return STG_E_REVERTED;
    std::int64_t base;
    // STREAM_SEEK_END counts from the end, so a move of -4 in a 100-byte stream gives 96. A target
    // past the end is accepted and doesn't change the size; a later Write does that.
    switch (origin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = static_cast<std::int64_t>(pos_); break;
      case STREAM_SEEK_END: base = static_cast<std::int64_t>(node_->data.size()); break;
      default: return STG_E_INVALIDFUNCTION;
    }
    const std::int64_t target = base + move.QuadPart;
    if ((move.QuadPart < 0 && target > base) || target < 0) return STG_E_INVALIDFUNCTION;
    pos_ = static_cast<std::uint64_t>(target);
    if (newPos) newPos->QuadPart = pos_;
    return S_OK;
  }

  // Cuts the stream or extends it with zeros. The positions of this object and its clones don't
  // move, so they may end up past the new end.
  HRESULT SetSize(ULARGE_INTEGER size) override {
    std::lock_guard lock(file_->mutex);
    if (node_->detached) return STG_E_REVERTED;
    if (!StgCanWrite(mode_)) return STG_E_ACCESSDENIED;
    if (size.QuadPart > com::cfb::kMaxStreamSize) return STG_E_MEDIUMFULL;
    try {
      node_->data.resize(static_cast<std::size_t>(size.QuadPart), 0);
    } catch (const std::bad_alloc&) {
      return STG_E_INSUFFICIENTMEMORY;
    }
    file_->dirty = true;
    return S_OK;
  }

  // Copies from the current position in pieces of up to 64 KB and moves the position along,
  // because it goes through Read. cb may be larger than what is left.
  HRESULT CopyTo(IStream* dest, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                 ULARGE_INTEGER* pcbWritten) override {
    if (pcbRead) pcbRead->QuadPart = 0;
    if (pcbWritten) pcbWritten->QuadPart = 0;
    if (!dest) return STG_E_INVALIDPOINTER;
    std::uint64_t left = cb.QuadPart, readTotal = 0, writtenTotal = 0;
    std::vector<std::uint8_t> buf(64 * 1024);
    HRESULT hr = S_OK;
    while (left > 0) {
      ULONG got = 0, put = 0;
      hr = Read(buf.data(), static_cast<ULONG>(std::min<std::uint64_t>(left, buf.size())), &got);
      // Reaching the end before cb bytes are copied is not an error: hr is still S_OK, and the
      // totals tell how much there was.
      if (FAILED(hr) || got == 0) break;
      readTotal += got;
      hr = dest->Write(buf.data(), got, &put);
      writtenTotal += put;
      if (FAILED(hr)) break;
      // A destination that reports success but took fewer bytes is treated as full; going on would
      // leave a hole in the copy.
      if (put != got) {
        hr = STG_E_MEDIUMFULL;
        break;
      }
      left -= got;
    }
    if (pcbRead) pcbRead->QuadPart = readTotal;
    if (pcbWritten) pcbWritten->QuadPart = writtenTotal;
    return hr;
  }

  // Streams have no transactions of their own: their bytes are the storage's.
  HRESULT Commit(DWORD) override { return node_->detached ? STG_E_REVERTED : S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }

  HRESULT Stat(STATSTG* st, DWORD flag) override {
    std::lock_guard lock(file_->mutex);
    if (node_->detached) return STG_E_REVERTED;
    return StgFillStat(*node_, node_->name, node_->data.size(), mode_, flag, st);
  }

  // The clone shares the node and its bytes but has its own position, which starts at this
  // stream's current one.
  HRESULT Clone(IStream** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    std::lock_guard lock(file_->mutex);
    *out = nullptr;
    if (node_->detached) return STG_E_REVERTED;
    auto* c = new (std::nothrow) StgStream(file_, node_, mode_, false);
    if (!c) return STG_E_INSUFFICIENTMEMORY;
    c->pos_ = pos_;
    *out = c;
    return S_OK;
  }

 private:
  friend class StgUnknown<StgStream, IStream>;
  ~StgStream() {
    // The open set is shared by the whole file, so it is changed under the mutex. The guard ends
    // with this body, before the member file_ is released; that matters because the release may
    // destroy the StgFile and the mutex in it.
    std::lock_guard lock(file_->mutex);
    if (counted_) file_->open.erase(node_.get());
  }

  std::shared_ptr<StgFile> file_;
  NodePtr node_;
  DWORD mode_;
  bool counted_;
  std::uint64_t pos_ = 0;
};

// One element as the enumerator hands it out.
struct StgEnumItem {
  Node fields;  // the element's name, type, class, bits and times, without its contents
  std::uint64_t size = 0;
};

// Walks a snapshot taken by EnumElements. Clones share the list, which isn't changed after it is
// built, and keep separate positions. Elements added or destroyed later don't show up here.
class StgEnum final : public StgUnknown<StgEnum, IEnumSTATSTG> {
 public:
  explicit StgEnum(std::shared_ptr<std::vector<StgEnumItem>> items) : items_(std::move(items)) {}

  static bool Answers(REFIID riid) { return riid == IID_IEnumSTATSTG; }

  HRESULT Next(ULONG celt, STATSTG* rgelt, ULONG* fetched) override {
    if (fetched) *fetched = 0;
    if (!rgelt) return STG_E_INVALIDPOINTER;
    // Without the count, a caller asking for several elements couldn't tell how many entries were
    // filled.
    if (celt > 1 && !fetched) return STG_E_INVALIDPARAMETER;
    ULONG n = 0;
    for (; n < celt && pos_ < items_->size(); ++n, ++pos_) {
      const StgEnumItem& item = (*items_)[pos_];
      if (FAILED(StgFillStat(item.fields, item.fields.name, item.size, 0, STATFLAG_DEFAULT,
                             &rgelt[n]))) {
        // On failure the caller gets no elements, so the names already handed out in this call are
        // freed here.
        for (ULONG i = 0; i < n; ++i) CoTaskMemFree(rgelt[i].pwcsName);
        return STG_E_INSUFFICIENTMEMORY;
      }
    }
    if (fetched) *fetched = n;
    // Fewer elements than asked for is S_FALSE: with 5 items, position 3 and celt 4, two are
    // returned and fetched is 2.
    return n == celt ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG celt) override {
    const std::size_t left = items_->size() - pos_;
    // Stops at the end: with 2 items left, Skip(3) moves past both and returns S_FALSE, while
    // Skip(2) returns S_OK.
    pos_ += std::min<std::size_t>(celt, left);
    return celt <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    pos_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumSTATSTG** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    auto* c = new (std::nothrow) StgEnum(items_);
    if (!c) return STG_E_INSUFFICIENTMEMORY;
    c->pos_ = pos_;
    *out = c;
    return S_OK;
  }

 private:
  friend class StgUnknown<StgEnum, IEnumSTATSTG>;
  ~StgEnum() = default;

  std::shared_ptr<std::vector<StgEnumItem>> items_;
  std::size_t pos_ = 0;
};

HRESULT StgCopyInto(const Node& src, IStorage* dest, bool skipStorages, bool skipStreams,
                    SNB exclude);
HRESULT StgCopyElement(const Node& element, IStorage* dest, const OLECHAR* name, bool merge);

// A storage object is the root or one element. Its methods take the file's mutex, check Gone and
// then work on Self, which is the file's root, the element's node or, for a transacted element, a
// private copy. Commit and Revert differ for these three cases.
class StgStorage final : public StgUnknown<StgStorage, IStorage> {
 public:
  // A root storage (node empty: the file's current root) or an element opened in parent. A
  // transacted element works on a copy of itself that its Commit puts in the parent's place.
  StgStorage(std::shared_ptr<StgFile> file, NodePtr node, DWORD mode, NodePtr parent = nullptr)
      : file_(std::move(file)), node_(std::move(node)), mode_(mode) {
    // For a transacted element, published_ keeps the node in the parent's tree and node_ becomes
    // the private copy. In direct mode parent isn't kept, and changes go straight into the
    // parent's tree.
    if (node_ && parent && (mode & STGM_TRANSACTED)) {
      published_ = node_;
      parent_ = std::move(parent);
      node_ = com::cfb::DeepCopy(*published_);
    }
    // The root is not entered: it has no node of its own here, and its sharing is settled by
    // StgRegisterOpen.
    if (node_) file_->open.insert(Registered());
  }

  static bool Answers(REFIID riid) { return riid == IID_IStorage; }

  HRESULT CreateStream(const OLECHAR* name, DWORD mode, DWORD, DWORD, IStream** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    std::lock_guard lock(file_->mutex);
    NodePtr node;
    if (HRESULT hr = CreateElement(name, mode, STGTY_STREAM, node); FAILED(hr)) return hr;
    try {
      *out = new StgStream(file_, node, mode & ~STGM_CREATE, true);
    } catch (const std::bad_alloc&) {
      return STG_E_INSUFFICIENTMEMORY;
    }
    return S_OK;
  }

  HRESULT OpenStream(const OLECHAR* name, void*, DWORD mode, DWORD, IStream** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    std::lock_guard lock(file_->mutex);
    NodePtr node;
    if (HRESULT hr = OpenElement(name, mode, STGTY_STREAM, node); FAILED(hr)) return hr;
    try {
      *out = new StgStream(file_, node, mode, true);
    } catch (const std::bad_alloc&) {
      return STG_E_INSUFFICIENTMEMORY;
    }
    return S_OK;
  }

  HRESULT CreateStorage(const OLECHAR* name, DWORD mode, DWORD, DWORD, IStorage** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    std::lock_guard lock(file_->mutex);
    NodePtr node;
    if (HRESULT hr = CreateElement(name, mode, STGTY_STORAGE, node); FAILED(hr)) return hr;
    // Storages get their times here. Streams don't, as the format has no place for them.
    node->ctime = node->mtime = StgNow();
    try {
      *out = new StgStorage(file_, node, mode & ~STGM_CREATE, SelfPtr());
    } catch (const std::bad_alloc&) {
      return STG_E_INSUFFICIENTMEMORY;
    }
    return S_OK;
  }

  HRESULT OpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD,
                      IStorage** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (priority || exclude) return STG_E_INVALIDFUNCTION;
    std::lock_guard lock(file_->mutex);
    NodePtr node;
    if (HRESULT hr = OpenElement(name, mode, STGTY_STORAGE, node); FAILED(hr)) return hr;
    try {
      *out = new StgStorage(file_, node, mode, SelfPtr());
    } catch (const std::bad_alloc&) {
      return STG_E_INSUFFICIENTMEMORY;
    }
    return S_OK;
  }

  HRESULT CopyTo(DWORD ciidExclude, const IID* rgiidExclude, SNB exclude, IStorage* dest) override {
    if (!dest || (ciidExclude && !rgiidExclude)) return STG_E_INVALIDPOINTER;
    std::lock_guard lock(file_->mutex);
    if (Gone()) return STG_E_REVERTED;
    Node* self = Self();
    // Another implementation's storage can't be looked into, so this check covers objects of this
    // class only.
    if (auto* ours = dynamic_cast<StgStorage*>(dest)) {
      // Copying a storage into itself or below itself would never end.
      std::lock_guard destLock(ours->file_->mutex);
      if (StgWithin(*self, ours->Self())) return STG_E_ACCESSDENIED;
    }
    bool skipStorages = false, skipStreams = false;
    for (DWORD i = 0; i < ciidExclude; ++i) {
      if (rgiidExclude[i] == IID_IStorage) skipStorages = true;
      if (rgiidExclude[i] == IID_IStream) skipStreams = true;
    }
    // The class and state bits come first, then the members. The copy merges: members of dest with
    // no counterpart here stay as they are.
    if (HRESULT hr = dest->SetClass(self->clsid); FAILED(hr)) return hr;
    if (HRESULT hr = dest->SetStateBits(self->stateBits, 0xFFFFFFFFu); FAILED(hr)) return hr;
    // Exclusions apply to this storage's own members; nested storages are copied whole.
    return StgCopyInto(*self, dest, skipStorages, skipStreams, skipStorages ? nullptr : exclude);
  }

  HRESULT MoveElementTo(const OLECHAR* name, IStorage* dest, const OLECHAR* newName,
                        DWORD flags) override {
    if (!dest || !newName) return STG_E_INVALIDPOINTER;
    if (flags != STGMOVE_MOVE && flags != STGMOVE_COPY) return STG_E_INVALIDFLAG;
    std::lock_guard lock(file_->mutex);
    std::u16string key, newKey;
    if (HRESULT hr = StgCheckName(name, key); FAILED(hr)) return hr;
    if (HRESULT hr = StgCheckName(newName, newKey); FAILED(hr)) return hr;
    if (Gone()) return STG_E_REVERTED;
    Node* self = Self();
    if (flags == STGMOVE_MOVE && !file_->writable()) return STG_E_ACCESSDENIED;
    auto it = Find(*self, key);
    if (it == self->children.end()) return STG_E_FILENOTFOUND;
    // Holds the element for the length of the copy. If dest is this same storage, adding the copy
    // changes the children list and makes the iterator useless.
    const NodePtr element = *it;
    if (auto* ours = dynamic_cast<StgStorage*>(dest)) {
      std::lock_guard destLock(ours->file_->mutex);
      // Into itself, or over itself under the same name, would destroy what is being copied.
      if (StgWithin(*element, ours->Self()) ||
          (ours->Self() == self && com::cfb::CompareNames(key, newKey) == 0))
        return STG_E_ACCESSDENIED;
    }
    // The copy comes first and the original is destroyed only after it succeeded, so a failed move
    // doesn't lose the element. DestroyElement looks the name up again for the same reason that
    // the element is held above.
    const HRESULT hr = StgCopyElement(*element, dest, newName, false);
    if (FAILED(hr) || flags == STGMOVE_COPY) return hr;
    return DestroyElement(name);
  }

  HRESULT Commit(DWORD) override {
    std::lock_guard lock(file_->mutex);
    if (Gone()) return STG_E_REVERTED;
    // The three kinds part here: a transacted element hands its copy to the parent, a direct
    // element has nothing to do because its changes are already in the parent's tree, and the root
    // writes the file.
    if (published_) return CommitToParent();
    if (node_ || !file_->writable()) return S_OK;
    if (!file_->dirty) return S_OK;
    HRESULT hr = file_->Flush();
    if (SUCCEEDED(hr) && file_->transacted) {
      try {
        // A later Revert goes back to this state. It must be a separate copy, since root goes on
        // being changed.
        file_->committed = com::cfb::DeepCopy(*file_->root);
      } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
      }
    }
    return hr;
  }

  HRESULT Revert() override {
    std::lock_guard lock(file_->mutex);
    if (Gone()) return STG_E_REVERTED;
    if (published_) {
      try {
        // The copy is made before anything is detached, so running out of memory leaves the
        // working tree in use. Detaching the old tree makes the objects opened in it answer
        // STG_E_REVERTED.
        NodePtr fresh = com::cfb::DeepCopy(*published_);
        StgDetach(*node_);
        node_ = std::move(fresh);
      } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
      }
      return S_OK;
    }
    if (node_ || !file_->transacted) return S_OK;
    try {
      // committed stays untouched and a copy of it becomes the root, so that Revert can be called
      // again after further changes.
      NodePtr fresh = com::cfb::DeepCopy(*file_->committed);
      StgDetach(*file_->root);
      file_->root = std::move(fresh);
    } catch (const std::bad_alloc&) {
      return STG_E_INSUFFICIENTMEMORY;
    }
    file_->dirty = false;
    return S_OK;
  }

  HRESULT EnumElements(DWORD, void*, DWORD, IEnumSTATSTG** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    std::lock_guard lock(file_->mutex);
    if (Gone()) return STG_E_REVERTED;
    Node* self = Self();
    try {
      auto items = std::make_shared<std::vector<StgEnumItem>>();
      for (const auto& c : self->children) {
        items->push_back(StgEnumItem{com::cfb::Fields(*c), c->data.size()});
      }
      // The children list is in the order of insertion, so the snapshot is sorted to give the
      // caller the order of CompareNames.
      std::sort(items->begin(), items->end(), [](const StgEnumItem& a, const StgEnumItem& b) {
        return com::cfb::CompareNames(a.fields.name, b.fields.name) < 0;
      });
      *out = new StgEnum(std::move(items));
    } catch (const std::bad_alloc&) {
      return STG_E_INSUFFICIENTMEMORY;
    }
    return S_OK;
  }

  HRESULT DestroyElement(const OLECHAR* name) override {
    std::lock_guard lock(file_->mutex);
    std::u16string key;
    if (HRESULT hr = StgCheckName(name, key); FAILED(hr)) return hr;
    if (Gone()) return STG_E_REVERTED;
    Node* self = Self();
    if (!StgCanWrite(mode_)) return STG_E_ACCESSDENIED;
    auto it = Find(*self, key);
    if (it == self->children.end()) return STG_E_FILENOTFOUND;
    // An open element can be destroyed; its objects keep the node alive and answer STG_E_REVERTED
    // from then on. Marking comes before the erase, which invalidates the iterator and may free
    // the node.
    StgDetach(**it);
    self->children.erase(it);
    Touch(*self);
    return S_OK;
  }

  HRESULT RenameElement(const OLECHAR* oldName, const OLECHAR* newName) override {
    std::lock_guard lock(file_->mutex);
    std::u16string from, to;
    if (HRESULT hr = StgCheckName(oldName, from); FAILED(hr)) return hr;
    if (HRESULT hr = StgCheckName(newName, to); FAILED(hr)) return hr;
    if (Gone()) return STG_E_REVERTED;
    Node* self = Self();
    if (!StgCanWrite(mode_)) return STG_E_ACCESSDENIED;
    auto it = Find(*self, from);
    if (it == self->children.end()) return STG_E_FILENOTFOUND;
    auto existing = Find(*self, to);
    // When the new name compares equal to the element's own, Find returns the same element, and
    // the rename goes ahead with the new spelling.
    if (existing != self->children.end() && existing != it) return STG_E_FILEALREADYEXISTS;
    if (file_->open.count(it->get())) return STG_E_ACCESSDENIED;
    (*it)->name = to;
    Touch(*self);
    return S_OK;
  }

  HRESULT SetElementTimes(const OLECHAR* name, const FILETIME* ctime, const FILETIME*,
                          const FILETIME* mtime) override {
    std::lock_guard lock(file_->mutex);
    if (Gone()) return STG_E_REVERTED;
    Node* self = Self();
    if (!StgCanWrite(mode_)) return STG_E_ACCESSDENIED;
    // A null name means this storage itself. The access time is ignored.
    Node* target = self;
    if (name) {
      std::u16string key;
      if (HRESULT hr = StgCheckName(name, key); FAILED(hr)) return hr;
      auto it = Find(*self, key);
      if (it == self->children.end()) return STG_E_FILENOTFOUND;
      target = it->get();
    }
    if (target->type == STGTY_STREAM) return S_OK;  // the format keeps no times for streams
    if (ctime) target->ctime = *ctime;
    if (mtime) target->mtime = *mtime;
    // Sets dirty directly and doesn't call Touch, which would overwrite the modification time just
    // set.
    file_->dirty = true;
    return S_OK;
  }

  HRESULT SetClass(REFCLSID clsid) override {
    std::lock_guard lock(file_->mutex);
    if (Gone()) return STG_E_REVERTED;
    Node* self = Self();
    if (!StgCanWrite(mode_)) return STG_E_ACCESSDENIED;
    self->clsid = clsid;
    file_->dirty = true;
    return S_OK;
  }

  HRESULT SetStateBits(DWORD bits, DWORD mask) override {
    std::lock_guard lock(file_->mutex);
    if (Gone()) return STG_E_REVERTED;
    Node* self = Self();
    if (!StgCanWrite(mode_)) return STG_E_ACCESSDENIED;
    // Bits outside mask keep their value. With state 1100, bits 0011 and mask 0110 in binary, 1000
    // is kept and 0010 is added, which gives 1010.
    self->stateBits = (self->stateBits & ~mask) | (bits & mask);
    file_->dirty = true;
    return S_OK;
  }

  HRESULT Stat(STATSTG* st, DWORD flag) override {
    std::lock_guard lock(file_->mutex);
    if (Gone()) return STG_E_REVERTED;
    Node* self = Self();
    // An element reports its own name, the root the full Windows path of the file. The size of a
    // storage is given as 0.
    return StgFillStat(*self, node_ ? std::u16string_view(self->name) : file_->windowsPath, 0,
                       mode_, flag, st);
  }

  // Write takes a 32-bit count, so the data goes out in pieces of up to 1 GiB: 2.5 GiB takes three
  // calls, the last of 0.5 GiB. It is public because StgCopyElement uses it.
  static HRESULT StgWriteAll(IStream* s, const std::vector<std::uint8_t>& data) {
    std::size_t done = 0;
    while (done < data.size()) {
      const auto chunk = static_cast<ULONG>(std::min<std::size_t>(data.size() - done, 1u << 30));
      ULONG written = 0;
      if (HRESULT hr = s->Write(data.data() + done, chunk, &written); FAILED(hr)) return hr;
      if (written != chunk) return STG_E_MEDIUMFULL;
      done += chunk;
    }
    return S_OK;
  }

 private:
  friend class StgUnknown<StgStorage, IStorage>;
  ~StgStorage() {
    std::lock_guard lock(file_->mutex);
    if (node_) file_->open.erase(Registered());
  }

  // The pointer is good while the mutex is held. Revert puts another node in its place, so don't
  // keep it between calls.
  Node* Self() const { return node_ ? node_.get() : file_->root.get(); }
  NodePtr SelfPtr() const { return node_ ? node_ : file_->root; }
  // The node the parent lists for this storage: the one marked open.
  const Node* Registered() const { return published_ ? published_.get() : node_.get(); }
  // Destroyed, replaced or reverted from above.
  bool Gone() const { return Self()->detached || (published_ && published_->detached); }

  // Returns children.end() when there is no match. The result is valid until the children list is
  // next changed.
  static std::vector<NodePtr>::iterator Find(Node& parent, std::u16string_view name) {
    return std::find_if(parent.children.begin(), parent.children.end(), [&](const NodePtr& c) {
      return com::cfb::CompareNames(c->name, name) == 0;
    });
  }

  // Puts a copy of the working tree in the parent in place of the last committed one.
  HRESULT CommitToParent() {
    if (!StgCanWrite(mode_)) return S_OK;
    // Looks for the node by address. Under the same name there could by now be another element.
    auto it = std::find(parent_->children.begin(), parent_->children.end(), published_);
    if (it == parent_->children.end()) return STG_E_REVERTED;
    try {
      // The parent gets a copy, so that later changes in the working tree stay private until the
      // next commit. The open set must follow the swap, or the new node would look free to open
      // and the destructor would erase the wrong entry.
      NodePtr fresh = com::cfb::DeepCopy(*node_);
      file_->open.erase(published_.get());
      file_->open.insert(fresh.get());
      *it = fresh;
      published_ = std::move(fresh);
    } catch (const std::bad_alloc&) {
      return STG_E_INSUFFICIENTMEMORY;
    }
    // This changes the parent's tree in memory. The disk is written when the root commits or, in
    // direct mode, when the file is released.
    Touch(*parent_);
    return S_OK;
  }

  void Touch(Node& storage) {
    storage.mtime = StgNow();
    file_->dirty = true;
  }

  // Adds an empty node of the given type and returns it in out. With STGM_CREATE an element of
  // that name is replaced whatever its type, so creating a stream can remove a storage with its
  // contents.
  HRESULT CreateElement(const OLECHAR* name, DWORD mode, DWORD type, NodePtr& out) {
    std::u16string key;
    if (HRESULT hr = StgCheckName(name, key); FAILED(hr)) return hr;
    if (Gone()) return STG_E_REVERTED;
    Node* self = Self();
    if (HRESULT hr = StgCheckElementMode(mode & ~STGM_CREATE, mode_); FAILED(hr)) return hr;
    if (!StgCanWrite(mode_) || !StgCanWrite(mode)) return STG_E_ACCESSDENIED;
    auto it = Find(*self, key);
    if (it != self->children.end()) {
      if (!(mode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
      // An element with an open object is not replaced.
      if (file_->open.count(it->get())) return STG_E_ACCESSDENIED;
      // Though the element itself isn't open, something below it may still be: a stream can
      // outlive the storage object it was opened from. Such objects have to learn that they are
      // gone.
      StgDetach(**it);
      self->children.erase(it);
    }
    try {
      out = std::make_shared<Node>();
      out->name = key;
      out->type = type;
      self->children.push_back(out);
    } catch (const std::bad_alloc&) {
      return STG_E_INSUFFICIENTMEMORY;
    }
    Touch(*self);
    return S_OK;
  }

  HRESULT OpenElement(const OLECHAR* name, DWORD mode, DWORD type, NodePtr& out) {
    std::u16string key;
    if (HRESULT hr = StgCheckName(name, key); FAILED(hr)) return hr;
    if (Gone()) return STG_E_REVERTED;
    Node* self = Self();
    if (mode & STGM_CREATE) return STG_E_INVALIDFLAG;
    if (HRESULT hr = StgCheckElementMode(mode, mode_); FAILED(hr)) return hr;
    auto it = Find(*self, key);
    // An element of the other type counts as not found. StgCopyElement relies on this to replace a
    // stream by a storage.
    if (it == self->children.end() || (*it)->type != type) return STG_E_FILENOTFOUND;
    // Exclusive sharing within the file: a second open fails until the first object is released.
    if (file_->open.count(it->get())) return STG_E_ACCESSDENIED;
    out = *it;
    return S_OK;
  }

  std::shared_ptr<StgFile> file_;
  NodePtr node_;
  DWORD mode_;
  NodePtr published_;  // transacted element: its last committed state, in the parent's tree
  NodePtr parent_;
};

HRESULT StgCopyInto(const Node& src, IStorage* dest, bool skipStorages, bool skipStreams,
                    SNB exclude) {
  // Members are listed first: a destination inside the same file may change src's list.
  const std::vector<NodePtr> members = src.children;
  for (const NodePtr& c : members) {
    bool skip = c->type == STGTY_STREAM ? skipStreams : skipStorages;
    // exclude is a list of names ended by a null pointer and may itself be null. The loop stops at
    // the first match.
    for (SNB p = exclude; p && *p && !skip; ++p) skip = com::cfb::CompareNames(*p, c->name) == 0;
    if (skip) continue;
    if (HRESULT hr = StgCopyElement(*c, dest, c->name.c_str(), true); FAILED(hr)) return hr;
  }
  return S_OK;
}

// Copies one element into dest under name: a stream replaces what is there; a storage is
// merged into one of that name (merge) or replaces it.
HRESULT StgCopyElement(const Node& element, IStorage* dest, const OLECHAR* name, bool merge) {
  // StgCheckElementMode demands exclusive sharing. The mode is not transacted, so what is copied
  // goes into the destination without a commit on the new element.
  constexpr DWORD kRw = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
  HRESULT hr;
  if (element.type == STGTY_STREAM) {
    IStream* s = nullptr;
    hr = dest->CreateStream(name, kRw | STGM_CREATE, 0, 0, &s);
    if (SUCCEEDED(hr)) {
      hr = StgStorage::StgWriteAll(s, element.data);
      // Released even when the write failed; a stream left open would keep its element from being
      // opened or replaced.
      s->Release();
    }
    return hr;
  }
  IStorage* d = nullptr;
  // With merge an existing storage is opened and keeps its other members. Without it, or when
  // there is none of that name, the next line creates an empty one, which replaces a stream of
  // that name too.
  hr = merge ? dest->OpenStorage(name, nullptr, kRw, nullptr, 0, &d) : STG_E_FILENOTFOUND;
  if (hr == STG_E_FILENOTFOUND) hr = dest->CreateStorage(name, kRw | STGM_CREATE, 0, 0, &d);
  if (SUCCEEDED(hr)) {
    hr = d->SetClass(element.clsid);
    if (SUCCEEDED(hr)) hr = d->SetStateBits(element.stateBits, 0xFFFFFFFFu);
    // Goes down one level without exclusions. d stays open meanwhile and is released after its
    // members are done.
    if (SUCCEEDED(hr)) hr = StgCopyInto(element, d, false, false, nullptr);
    d->Release();
  }
  return hr;
}

// The native path of a Windows path, and its full Windows form for Stat.
HRESULT StgMapPath(const WCHAR* name, std::string& native, std::u16string& full) {
  if (!win32::FullWindowsPath(name, full) || !win32::MapPath(full, native))
    return STG_E_INVALIDNAME;
  return S_OK;
}

// The root storage object of a file registered as open.
IStorage* StgNewRoot(std::shared_ptr<StgFile> file) {
  if (file->transacted) file->committed = com::cfb::DeepCopy(*file->root);
  // Read before file is moved into the constructor call, after which the pointer is empty. The
  // null node marks the new object as the root.
  const DWORD mode = file->mode;
  return new StgStorage(std::move(file), nullptr, mode);
}

}  // namespace

HRESULT StgCreateDocfile(const WCHAR* pwcsName, DWORD grfMode, DWORD, IStorage** ppstgOpen) {
  if (!ppstgOpen) return STG_E_INVALIDPOINTER;
  *ppstgOpen = nullptr;
  if ((grfMode & kStgAccessMask) == kStgAccessMask) return STG_E_INVALIDFLAG;
  if (!StgCanWrite(grfMode)) return STG_E_INVALIDFLAG;
  if (grfMode & STGM_CONVERT) return STG_E_INVALIDFLAG;
  try {
    auto file = std::make_shared<StgFile>();
    // These two flags govern the creation and the release, not the access, so they are kept out of
    // the mode that sharing checks and Stat use.
    file->mode = grfMode & ~(STGM_CREATE | STGM_DELETEONRELEASE);
    file->transacted = (grfMode & STGM_TRANSACTED) != 0;
    file->root = std::make_shared<Node>();
    file->root->name = u"Root Entry";
    file->root->type = STGTY_STORAGE;
    file->root->mtime = StgNow();
    if (pwcsName) {
      if (HRESULT hr = StgMapPath(pwcsName, file->nativePath, file->windowsPath); FAILED(hr))
        return hr;
      struct stat st {};
      if (stat(file->nativePath.c_str(), &st) == 0) {
        if (!(grfMode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
        // The file is replaced by a rename, which needs rights to the folder and not to the file.
        // A read-only file would therefore be overwritten if its write bit weren't checked here.
        if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR)) return STG_E_ACCESSDENIED;
      } else if (!std::filesystem::is_directory(std::filesystem::path(file->nativePath).parent_path())) {
        return STG_E_PATHNOTFOUND;
      }
      file->deleteOnRelease = (grfMode & STGM_DELETEONRELEASE) != 0;
    } else {
      std::string temp = (std::filesystem::temp_directory_path() / "veldra-stg-XXXXXX").string();
      // mkstemp creates the file, which reserves the name. Flush then replaces it and carries its
      // owner-only permissions over.
      const int fd = mkstemp(temp.data());
      if (fd < 0) return StgFromErrno(errno);
      close(fd);
      file->nativePath = temp;
      file->windowsPath = win32::NativeToWindows(temp);
      file->deleteOnRelease = true;
    }
    const bool deleteOnRelease = file->deleteOnRelease;
    file->deleteOnRelease = false;  // until the file is ours: a refused one stays as it is
    if (HRESULT hr = StgRegisterOpen(file); FAILED(hr)) return hr;
    // An empty compound file is written at once, so the file exists from the start, and a full
    // disk or a missing right is reported by this call.
    if (HRESULT hr = file->Flush(); FAILED(hr)) {
      // deleteOnRelease is still off here, so the destructor would leave the temporary file
      // behind.
      if (!pwcsName) unlink(file->nativePath.c_str());
      return hr;
    }
    file->deleteOnRelease = deleteOnRelease;
    *ppstgOpen = StgNewRoot(std::move(file));
    return S_OK;
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  }
}

HRESULT StgOpenStorage(const WCHAR* pwcsName, IStorage* pstgPriority, DWORD grfMode,
                       SNB snbExclude, DWORD, IStorage** ppstgOpen) {
  if (!ppstgOpen) return STG_E_INVALIDPOINTER;
  *ppstgOpen = nullptr;
  if (!pwcsName) return STG_E_INVALIDNAME;
  if (pstgPriority || snbExclude) return STG_E_INVALIDFUNCTION;
  if ((grfMode & kStgAccessMask) == kStgAccessMask) return STG_E_INVALIDFLAG;
  // These flags belong to StgCreateDocfile; opening an existing file doesn't take them.
  if (grfMode & (STGM_CREATE | STGM_CONVERT | STGM_DELETEONRELEASE)) return STG_E_INVALIDFLAG;
  try {
    auto file = std::make_shared<StgFile>();
    file->mode = grfMode;
    file->transacted = (grfMode & STGM_TRANSACTED) != 0;
    if (HRESULT hr = StgMapPath(pwcsName, file->nativePath, file->windowsPath); FAILED(hr))
      return hr;
    std::vector<std::uint8_t> bytes;
    if (HRESULT hr = StgReadFile(file->nativePath, bytes); FAILED(hr)) return hr;
    struct stat st {};
    // A read-only file (no owner write bit) opens for reading only.
    if (file->writable() && (stat(file->nativePath.c_str(), &st) != 0 || !(st.st_mode & S_IWUSR)))
      return STG_E_ACCESSDENIED;
    // A file that can't be parsed is turned away before it is registered, so it doesn't stand in
    // the way of other opens.
    if (HRESULT hr = com::cfb::Parse(bytes, file->root); FAILED(hr)) return hr;
    if (HRESULT hr = StgRegisterOpen(file); FAILED(hr)) return hr;
    *ppstgOpen = StgNewRoot(std::move(file));
    return S_OK;
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  }
}

HRESULT StgIsStorageFile(const WCHAR* pwcsName) {
  if (!pwcsName) return STG_E_INVALIDNAME;
  std::string native;
  std::u16string full;
  if (HRESULT hr = StgMapPath(pwcsName, native, full); FAILED(hr)) return hr;
  int fd;
  if (HRESULT hr = StgOpenForRead(native, fd); FAILED(hr)) return hr;
  // Reads up to the 8 bytes of the signature and doesn't parse further, so S_OK doesn't mean that
  // the file can be opened.
  std::uint8_t head[8] = {};
  std::size_t got = 0;
  while (got < sizeof head) {
    const ssize_t n = read(fd, head + got, sizeof head - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  // Passes on only the bytes that were read, so a file shorter than 8 bytes is judged by its real
  // length and not by the zeros in head.
  return com::cfb::HasSignature(std::span<const std::uint8_t>(head, got)) ? S_OK : S_FALSE;
}
