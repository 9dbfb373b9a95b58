/*
 * Converts SMI messages between objects in memory, the flat form, in which a file object holds a
 * path, and the stream form, in which it carries the file's content. WriteStream reads each named
 * file into the stream; ReadStream stores incoming content in temporary files and keeps their
 * paths. For a message from a peer, CheckFileAccess comes before WriteStream and leaves opened
 * files on the objects, which are then sent in place of whatever the paths lead to later. On the
 * receiving side CSmiBasic::read takes the event words first and ReadStream goes on from there.
 * Malformed messages throw smi_exception, a stream that ends early returns false, and a full disk
 * refuses one message while keeping the stream in step.
 */
#include "serviceprovider/smi_object.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <utility>

#include "serviceprovider/coding_stream.h"
#include "foundation/zyq_client.h"
#include "tpxclient/wire.h"
#include "win32/file.h"
#include "win32/errors.h"
#include "win32/file_system.h"
#include "win32/find_file.h"
#include "win32/scoped_generic.h"

namespace sp {

using tpx::wire::GetU16;
using tpx::wire::GetU32;
using tpx::wire::PutU16;
using tpx::wire::PutU32;

namespace {

// File content moves in pieces of this size: few reads and writes, and still small beside a
// session's other memory.
constexpr std::size_t kChunk = 256 * 1024;
// Longest exception text; the buffer in Format has one byte more for the NUL.
constexpr std::size_t kMaxText = 511;

// Process-wide settings for the files that incoming objects are stored in. Readers copy both
// strings under the lock and work on the copies, so no file operation runs while it is held.
struct TempSettings {
  std::mutex lock;
  std::string directory;
  std::string prefix = "tpx";
};
TempSettings& Temp() {
  static TempSettings settings;
  return settings;
}

// Calls the progress callback at most once a second until it answers false.
class ProgressGate {
 public:
  // The clock starts here, so a transfer that takes less than a second reports nothing. The
  // callback and the address text are only referred to and must outlive the gate.
  ProgressGate(const SmiProgress& progress, void* value, const char* address, std::uint32_t call_id)
      : progress_(progress), value_(value), address_(address), call_id_(call_id),
        last_(std::chrono::steady_clock::now()) {}
  void Report(std::uint32_t done, std::uint32_t total) {
    if (!progress_ || stopped_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::seconds(1)) return;
    last_ = now;
    // A false answer ends the reports, not the transfer.
    if (!progress_(value_, address_, call_id_, done, total)) stopped_ = true;
  }

 private:
  const SmiProgress& progress_;
  void* value_;
  const char* address_;
  std::uint32_t call_id_;
  std::chrono::steady_clock::time_point last_;
  bool stopped_ = false;
};

std::string AddressText(const std::array<char, SMI_ADDRESS_SIZE>& field) { return SmiHeader::Text(field); }

// The stream form's fixed parts, each moved in one read or write: the body's head (three
// addresses, value, request type, mode, status, call id, object count) and an object's head.
constexpr std::size_t kBodyHeadSize = SMI_HEADER_SIZE - smi_offset::kRecipient;

// Length and flags are passed separately because a file object is sent with the file's current
// size and without its temporary flag.
void PutObjectHead(std::uint8_t* b, const CSmiObj& o, std::uint32_t length, std::uint16_t flags) {
  SmiObjectHead{o.moid(), o.tag(), length, o.type(), flags}.Write(b);
}

// The peer's groups (primary and supplementary); only the uid itself when it has no account.
std::vector<gid_t> GroupsOf(uid_t uid) {
  std::vector<gid_t> groups;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  // With an empty list only the owner and the "other" permission bits can apply to this uid.
  if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr) return groups;
  int count = 64;
  groups.resize(static_cast<std::size_t>(count));
  // A negative result means more than 64 groups; count then holds the number needed, and the
  // second call has room for them.
  if (getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count);
  }
  groups.resize(static_cast<std::size_t>(count));
  return groups;
}

// want: a combination of 4 (read), 2 (write), 1 (search/execute).
bool Permits(const struct stat& st, uid_t uid, const std::vector<gid_t>& groups, unsigned want) {
  // Root may read and write whatever the mode says, but may execute a file only if some execute
  // bit is set.
  if (uid == 0) return (want & 1) == 0 || S_ISDIR(st.st_mode) || (st.st_mode & 0111) != 0;
  unsigned bits;
  // The first class that matches decides alone, as in the kernel: an owner whose own bits refuse
  // is not helped by the group or other bits. With mode 0640 the owner gets 6, the group 4 and
  // others 0, so a group member may read (4) but not write (2).
  if (st.st_uid == uid) {
    bits = (st.st_mode >> 6) & 7;
  } else if (std::find(groups.begin(), groups.end(), st.st_gid) != groups.end()) {
    bits = (st.st_mode >> 3) & 7;
  } else {
    bits = st.st_mode & 7;
  }
  return (bits & want) == want;
}

// Every directory from the root down to dir (resolved, absolute) can be searched by the peer.
bool CanReach(const std::filesystem::path& dir, uid_t uid, const std::vector<gid_t>& groups) {
  std::filesystem::path walk;
  // For "/a/b" this tests "/", "/a" and "/a/b" in turn.
  for (const auto& part : dir) {
    walk /= part;
    struct stat st {};
    if (stat(walk.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (!Permits(st, uid, groups, 1)) return false;
  }
  return true;
}

// The folder must exist for its links to be resolved; an empty path stands for failure, and
// callers test for it.
std::filesystem::path Resolved(const std::string& path) {
  std::error_code ec;
  auto p = std::filesystem::canonical(path, ec);
  return ec ? std::filesystem::path() : p;
}

// Whether the peer may remove an entry of a folder: write and search on the folder, and, in a
// sticky folder, ownership of the entry or the folder.
bool MayRemoveEntry(const struct stat& dir, const struct stat& entry, uid_t uid, const std::vector<gid_t>& groups) {
  // 3 is write (2) plus search (1); removing a name changes the folder, so the file's own mode
  // does not count.
  if (!Permits(dir, uid, groups, 3)) return false;
  return !(dir.st_mode & S_ISVTX) || uid == 0 || entry.st_uid == uid || dir.st_uid == uid;
}

using Descriptor = win32::ScopedFd;

// Opens the folder (absolute, without links) component by component from the root, never
// following a link, and only while the peer may search each folder on the way.
Descriptor OpenFolderForPeer(const std::filesystem::path& dir, uid_t uid, const std::vector<gid_t>& groups) {
  Descriptor at(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (!at || ::fstat(at.get(), &st) != 0 || !Permits(st, uid, groups, 1)) return Descriptor();
  for (const auto& part : dir.relative_path()) {
    // Each step starts from the descriptor just checked, not from a path, so renaming a folder
    // meanwhile cannot lead the walk elsewhere. A link put in place of a folder makes the open
    // fail.
    Descriptor next(::openat(at.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next || ::fstat(next.get(), &st) != 0 || !Permits(st, uid, groups, 1)) return Descriptor();
    at = std::move(next);
  }
  return at;
}

}  // namespace

// ---- files checked for a peer

class CheckedFile {
 public:
  // The device and inode numbers identify the opened file for the later removal, whatever its name
  // leads to by then.
  CheckedFile(Descriptor folder, Descriptor file, std::string name, const struct stat& st)
      : folder_(std::move(folder)), file_(std::move(file)), name_(std::move(name)), dev_(st.st_dev), ino_(st.st_ino) {}

  // Opens the file for the peer; null when the peer may not read it (or, with `for_delete`,
  // not delete it), when it is no regular file, or when the name is a link.
  static std::shared_ptr<const CheckedFile> Open(const std::string& path, uid_t uid, bool for_delete) {
    const std::filesystem::path name(path);
    const std::string leaf = name.filename().string();
    // A path that ends in a slash has an empty last part and names no file.
    if (leaf.empty() || leaf == "." || leaf == "..") return nullptr;
    // Only links in the folder part are resolved; a link as the last part is refused by O_NOFOLLOW
    // below. A bare name is looked for in the process's current directory.
    const auto dir = Resolved(name.has_parent_path() ? name.parent_path().string() : ".");
    if (dir.empty()) return nullptr;
    const auto groups = GroupsOf(uid);
    Descriptor folder = OpenFolderForPeer(dir, uid, groups);
    if (!folder) return nullptr;
    // O_NONBLOCK keeps the open from waiting when the name is a pipe without a writer; the regular
    // file test then turns it away.
    Descriptor file(::openat(folder.get(), leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {}, dirst {};
    // The tests look at the opened descriptor, so the file that passes them is the very file that
    // is read later.
    if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || !Permits(st, uid, groups, 4))
      return nullptr;
    if (for_delete && (::fstat(folder.get(), &dirst) != 0 || !MayRemoveEntry(dirst, st, uid, groups))) return nullptr;
    return std::make_shared<const CheckedFile>(std::move(folder), std::move(file), leaf, st);
  }

  // Gives the size at this moment, which may differ from the one at the time of the check.
  bool Size(std::uint64_t& size) const {
    struct stat st {};
    if (::fstat(file_.get(), &st) != 0) return false;
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
  }
  // Reads at an offset (the descriptor is shared by the message's copies: no file position).
  bool Read(void* buffer, std::size_t want, std::uint64_t offset, std::size_t& got) const {
    ssize_t n;
    // A signal may interrupt the read before any data came, and it is then repeated. At the end of
    // the file the call succeeds with got at 0.
    do n = ::pread(file_.get(), buffer, want, static_cast<off_t>(offset));
    while (n < 0 && errno == EINTR);
    if (n < 0) return false;
    got = static_cast<std::size_t>(n);
    return true;
  }
  // Removes the name when it still leads to the file that was checked; a name that now leads
  // elsewhere (a link or another file put in its place) is left alone.
  bool RemoveIfUnchanged() const {
    struct stat now {};
    // Looks at the name itself without following it, so a link put there shows its own inode and
    // fails the comparison.
    if (::fstatat(folder_.get(), name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (now.st_dev != dev_ || now.st_ino != ino_) return false;
    return ::unlinkat(folder_.get(), name_.c_str(), 0) == 0;
  }

 private:
  Descriptor folder_, file_;
  std::string name_;
  dev_t dev_;
  ino_t ino_;
};

// ---- errors and names

smi_exception::smi_exception(const std::string& text)
    : std::runtime_error(text.size() > kMaxText ? text.substr(0, kMaxText) : text) {}

smi_exception smi_exception::Format(const char* format, ...) {
  char text[kMaxText + 1];
  va_list args;
  va_start(args, format);
  // Longer text is cut to 511 characters, and the result is terminated in any case.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return smi_exception(text);
}

const char* SmiRequestTypeName(std::uint32_t request_type) {
  // The client library's table has no name for the directory synchronisation request.
  if (request_type == SMI_DS_DIRSYNC) return "SMI_DS_DIRSYNC";
  const char* name = SMI_RequestName(request_type);
  // A name without the "SMI_" start is replaced, so callers get one fixed text for types the table
  // does not know.
  return std::strncmp(name, "SMI_", 4) == 0 ? name : "SMI_???";
}

const char* SmiObjectTagName(std::uint32_t tag) {
  switch (tag) {
// Each use becomes a case that returns the constant's own spelling. The results are literals, so
// callers may keep the pointers.
#define SP_TAG(n) \
  case n:         \
    return #n;
    SP_TAG(SMI_OBJTAG_SEND) SP_TAG(SMI_OBJTAG_DOC) SP_TAG(SMI_OBJTAG_ROUTINFO)
    SP_TAG(SMI_OBJTAG_DBAWRITE) SP_TAG(SMI_OBJTAG_DBAREAD) SP_TAG(SMI_OBJTAG_DBADEL)
    SP_TAG(SMI_OBJTAG_DBAUPDATE) SP_TAG(SMI_OBJTAG_CAPABIL) SP_TAG(SMI_OBJTAG_FETCH)
    SP_TAG(SMI_OBJTAG_STORNO) SP_TAG(SMI_OBJTAG_LOGIN) SP_TAG(SMI_OBJTAG_LOGOUT)
    SP_TAG(SMI_OBJTAG_LST) SP_TAG(SMI_OBJTAG_SFTDIR) SP_TAG(SMI_OBJTAG_SFTCMD)
    SP_TAG(SMI_OBJTAG_SFTKEY) SP_TAG(SMI_OBJTAG_BUSYLINE) SP_TAG(SMI_OBJTAG_GXC)
    SP_TAG(SMI_OBJTAG_XCAPABIL) SP_TAG(SMI_OBJTAG_DIRSYNC) SP_TAG(SMI_OBJTAG_DBALOCK)
    SP_TAG(SMI_OBJTAG_APLCAPABILITY) SP_TAG(SMI_OBJTAG_REPLINFO) SP_TAG(SMI_OBJTAG_TRANSACTION)
    SP_TAG(SMI_OBJTAG_BINARYBLOB) SP_TAG(SMI_OBJTAG_SESSION_START) SP_TAG(SMI_OBJTAG_PWD_CHANGE)
#undef SP_TAG
    default:
      return "SMI_OBJTAG_???";
  }
}

void SmiSetTempPath(const std::string& directory, const std::string& prefix) {
  std::lock_guard<std::mutex> g(Temp().lock);
  Temp().directory = directory;
  // GetTempFileNameA uses at most three characters of a prefix; cutting it here keeps the search
  // pattern in SmiRemoveStaleTempFiles in line with the names made.
  Temp().prefix = prefix.substr(0, 3);
}

// Goes by name alone and cannot tell a leftover from a file that a live message still refers to,
// so it belongs before messages are received.
std::size_t SmiRemoveStaleTempFiles() {
  std::string dir, prefix;
  {
    std::lock_guard<std::mutex> g(Temp().lock);
    dir = Temp().directory;
    prefix = Temp().prefix;
  }
  // Without a configured directory nothing is searched, although ReadBody then stores its files in
  // the system's temporary directory.
  if (dir.empty()) return 0;
  if (dir.back() != '/' && dir.back() != '\\') dir += '\\';
  std::size_t removed = 0;
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((dir + prefix + "*.tmp").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return 0;
  do {
    // In a do loop, continue goes to the condition, so the search still moves on to the next
    // entry.
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (DeleteFileA((dir + found.cFileName).c_str())) ++removed;
  } while (FindNextFileA(find, &found));
  FindClose(find);
  return removed;
}

// ---- access checks

bool PeerMayRead(const std::string& path, uid_t uid) { return CheckedFile::Open(path, uid, false) != nullptr; }

// Judges by names and keeps nothing open, so the answer holds for this moment only. Unlike
// CheckedFile::Open it asks neither for read permission nor for a regular file.
bool PeerMayDelete(const std::string& path, uid_t uid) {
  const std::filesystem::path name(path);
  if (name.filename().empty()) return false;
  const auto dir = Resolved(name.has_parent_path() ? name.parent_path().string() : ".");
  if (dir.empty()) return false;
  struct stat entry {}, dirst {};
  const auto full = dir / name.filename();
  // The entry is examined without following it, as deleting a link removes the link and not its
  // target.
  if (lstat(full.c_str(), &entry) != 0 || stat(dir.c_str(), &dirst) != 0) return false;
  const auto groups = GroupsOf(uid);
  return CanReach(dir, uid, groups) && MayRemoveEntry(dirst, entry, uid, groups);
}

// ---- CSmiBasic

SmiScan SmiScanPlain(const std::uint8_t* p, std::size_t have, std::size_t& length) {
  // The event words come first and are enough to recognise a message of another kind. kPart asks
  // for more bytes, and length is set only with kWhole.
  if (have < smi_offset::kHeaderId) return SmiScan::kPart;
  if (GetU16(p + smi_offset::kEventType) != EVENT_SMI || GetU16(p + smi_offset::kEventClass) != EVENT_CLASS_SF)
    return SmiScan::kOther;
  if (have < smi_offset::kRecipient) return SmiScan::kPart;
  // A low flag byte of 1 marks a packed body, whose object lengths cannot be read from the raw
  // bytes.
  if ((GetU16(p + smi_offset::kFlags) & 0xFF) == 1) return SmiScan::kOther;
  if (have < SMI_HEADER_SIZE) return SmiScan::kPart;
  const std::uint32_t count = GetU32(p + smi_offset::kObjectCount);
  std::size_t at = SMI_HEADER_SIZE;
  for (std::uint32_t i = 0; i < count; ++i) {
    // The position does not pass have, so the subtraction cannot wrap, whereas adding a large
    // length to the position first might.
    if (have - at < SMI_OBJECT_HEAD_SIZE) return SmiScan::kPart;
    const SmiObjectHead head = SmiObjectHead::Read(p + at);
    // File objects and oversized lengths are left to ReadBody, which stores the former and throws
    // for the latter.
    if (head.type != SMI_OBJTYPE_DATA || head.length > SMI_MAX_SIZE) return SmiScan::kOther;
    at += SMI_OBJECT_HEAD_SIZE;
    if (have - at < head.length) return SmiScan::kPart;
    at += head.length;
  }
  // Two data objects of 10 and 0 bytes give the header size plus two object heads plus 10.
  length = at;
  return SmiScan::kWhole;
}

CSmiBasic::CSmiBasic(std::uint16_t event_type, std::uint16_t event_class, bool check)
    : event_type_(event_type), event_class_(event_class) {
  if (check) Check(event_type, event_class);
}

void CSmiBasic::Check(std::uint16_t event_type, std::uint16_t event_class) {
  if (event_type != EVENT_SMI) throw smi_exception::Format("Unknown event type 0x%04X", event_type);
  if (event_class != EVENT_CLASS_SF)
    throw smi_exception::Format("Unknown event class 0x%04X for event type 0x%04X", event_class, event_type);
}

void CSmiBasic::write(std::ostream& out) const {
  std::uint8_t b[4];
  PutU16(b, event_type_);
  PutU16(b + 2, event_class_);
  out.write(reinterpret_cast<const char*>(b), sizeof b);
}

void CSmiBasic::read(std::istream& in) {
  std::uint8_t b[4];
  // A short read leaves the event words as they were and does not throw; the caller learns of it
  // from the stream's state.
  if (!in.read(reinterpret_cast<char*>(b), sizeof b)) return;
  event_type_ = tpx::wire::GetU16(b);
  event_class_ = tpx::wire::GetU16(b + 2);
  // Checked after storing, so when this throws the object already holds the unknown values.
  Check(event_type_, event_class_);
}

// ---- CSmiObj

CSmiObj::CSmiObj(std::uint32_t tag, std::uint16_t type, const void* bytes, std::uint32_t length)
    : tag_(tag), type_(type) {
  if (type == SMI_OBJTYPE_DATA) {
    if (length > SMI_MAX_SIZE) throw smi_exception::Format("Invalid object length %u", length);
    if (length > 0) payload_.assign(static_cast<const char*>(bytes), length);
    // For data the payload's own size is the length; length_ has a meaning only for file objects.
    length_ = 0;
  } else if (type == SMI_OBJTYPE_FILE) {
    const char* path = bytes ? static_cast<const char*>(bytes) : "";
    // Here bytes is a path and length the size of the file's content. A null path counts as empty,
    // and the path must leave room for its NUL in the fixed name field.
    const std::size_t n = strnlen(path, SMI_FILENAME_SIZE);
    if (n >= SMI_FILENAME_SIZE) throw smi_exception::Format("Invalid filename length %zu", std::strlen(path));
    payload_.assign(path, n);
    length_ = length;
  } else {
    throw smi_exception("Invalid type to construct CSmiObj");
  }
}

// Takes over the string's buffer, which spares a copy of large content that the constructor would
// make.
std::unique_ptr<CSmiObj> CSmiObj::Data(std::uint32_t tag, std::string bytes) {
  if (bytes.size() > SMI_MAX_SIZE) throw smi_exception::Format("Invalid object length %zu", bytes.size());
  std::unique_ptr<CSmiObj> obj(new CSmiObj);
  obj->tag_ = tag;
  obj->payload_ = std::move(bytes);
  return obj;
}

std::unique_ptr<CSmiObj> CSmiObj::FromFlat(const std::uint8_t* flat, std::size_t available) {
  std::unique_ptr<CSmiObj> obj(new CSmiObj);
  obj->ReadFlat(flat, available);
  return obj;
}

// The available bytes are counted from this object's head to the end of the message. A throw may
// leave the object partly overwritten.
void CSmiObj::ReadFlat(const std::uint8_t* flat, std::size_t available) {
  if (available < SMI_OBJECT_HEAD_SIZE) throw smi_exception("Object runs past the end of the message");
  const SmiObjectHead head = SmiObjectHead::Read(flat);
  if (head.moid != SMI_MOID) throw smi_exception::Format("Unknown MOID 0x%08X", head.moid);
  moid_ = head.moid;
  tag_ = head.tag;
  type_ = head.type;
  flags_ = head.flags;
  length_ = 0;
  // The object may be reused for another message and must not keep the file that was checked for
  // the last one.
  checked_.reset();
  if (head.type == SMI_OBJTYPE_DATA) {
    // The head's size was tested above, so the subtraction cannot wrap. With 10 bytes after the
    // head, a length of 12 throws.
    if (head.length > SMI_MAX_SIZE || head.length > available - SMI_OBJECT_HEAD_SIZE)
      throw smi_exception::Format("Invalid object length %u", head.length);
    payload_.assign(reinterpret_cast<const char*>(flat + SMI_OBJECT_HEAD_SIZE), head.length);
  } else {
    // In the flat form a file object takes up the whole name field, however short its path is.
    if (available - SMI_OBJECT_HEAD_SIZE < SMI_FILENAME_SIZE) throw smi_exception("Object runs past the end of the message");
    const auto* name = flat + SMI_OBJECT_HEAD_SIZE;
    payload_ = tpx::wire::GetFieldText(name, SMI_FILENAME_SIZE - 1);
    length_ = head.length;
  }
}

// Writes FlatSize() bytes without a check of its own; CSmiHdr::WriteFlat compares the total with
// the buffer before it calls this.
void CSmiObj::WriteFlat(std::uint8_t* out) const {
  SmiObjectHead head;
  head.moid = moid_;
  head.tag = tag_;
  head.length = is_file() ? length_ : static_cast<std::uint32_t>(payload_.size());
  head.type = type_;
  head.flags = flags_;
  head.Write(out);
  if (is_file()) {
    tpx::wire::PutFieldText(out + SMI_OBJECT_HEAD_SIZE, SMI_FILENAME_SIZE, std::string_view(payload_));
  } else if (!payload_.empty()) {
    std::memcpy(out + SMI_OBJECT_HEAD_SIZE, payload_.data(), payload_.size());
  }
}

// Copies the first n bytes and accepts a longer payload, so a caller can take just the leading
// field of an object.
bool CSmiObj::CopyData(void* out, std::size_t n) const {
  if (is_file() || payload_.size() < n) return false;
  if (n > 0) std::memcpy(out, payload_.data(), n);
  return true;
}

bool CSmiObj::CopyPath(char* out, std::size_t size) const {
  // The NUL needs room too: a path of 10 characters needs a size of 11.
  if (!is_file() || payload_.size() + 1 > size) return false;
  std::memcpy(out, payload_.c_str(), payload_.size() + 1);
  return true;
}

// ---- CSmiHdr

CSmiHdr::CSmiHdr() : CSmiBasic(EVENT_SMI, EVENT_CLASS_SF, false) {}

CSmiHdr::CSmiHdr(const CSmiHdr& other)
    : CSmiBasic(other), fields_(other.fields_), refused_(other.refused_), store_files_(other.store_files_) {
  // Each copy owns its objects, so adding or dropping objects in one leaves the other alone; only
  // a checked file is shared between them.
  for (const auto& o : other.objects_) objects_.push_back(std::make_unique<CSmiObj>(*o));
}

CSmiHdr::~CSmiHdr() = default;

std::unique_ptr<CSmiHdr> CSmiHdr::FromStoreFlat(const void* message, std::size_t length) {
  const auto* p = static_cast<const std::uint8_t*>(message);
  if (length < SMI_HEADER_SIZE) throw smi_exception("Message shorter than its header");
  // Messages from the store must carry the right header id, while FromAppletFlat keeps whatever id
  // the applet sent.
  if (GetU16(p + smi_offset::kHeaderId) != SMI_MHID) throw smi_exception("Invalid SMI_MHID");
  return FromFlat(p, length);
}

std::unique_ptr<CSmiHdr> CSmiHdr::FromAppletFlat(const void* message, std::size_t length) {
  std::unique_ptr<CSmiHdr> hdr;
  FromAppletFlat(message, length, hdr);
  return hdr;
}

// Fills a header passed in and makes one only when it is null, so a caller can use one for many
// messages. After a throw from the object part its fields already belong to the new message.
void CSmiHdr::FromAppletFlat(const void* message, std::size_t length, std::unique_ptr<CSmiHdr>& header) {
  const auto* p = static_cast<const std::uint8_t*>(message);
  if (length < SMI_HEADER_SIZE) throw smi_exception("Message shorter than its header");
  Check(GetU16(p + smi_offset::kEventType), GetU16(p + smi_offset::kEventClass));
  if (!header) header = std::make_unique<CSmiHdr>();
  header->ReadFlat(p, length);
}

std::unique_ptr<CSmiHdr> CSmiHdr::FromFlat(const std::uint8_t* p, std::size_t length) {
  auto hdr = std::make_unique<CSmiHdr>();
  hdr->ReadFlat(p, length);
  return hdr;
}

void CSmiHdr::ReadFlat(const std::uint8_t* p, std::size_t length) {
  // SmiHeader::Read insists on the id; the applet's variant takes it unchecked.
  std::uint8_t head[SMI_HEADER_SIZE];
  // The caller has made sure of a full header. The id is replaced in this copy only, and the real
  // one is put back into the fields after the read.
  std::memcpy(head, p, SMI_HEADER_SIZE);
  const std::uint16_t id = GetU16(head + smi_offset::kHeaderId);
  tpx::wire::PutU16(head + smi_offset::kHeaderId, SMI_MHID);
  SmiHeader::Read(head, SMI_HEADER_SIZE, fields_);
  fields_.header_id = id;
  event_type_ = fields_.event_type;
  event_class_ = fields_.event_class;
  // A reused header may still carry the refusal or the storage setting of an earlier message.
  refused_ = 0;
  store_files_ = true;

  const std::uint32_t count = fields_.object_count;
  std::size_t offset = SMI_HEADER_SIZE;
  // The objects a header read before holds are read anew (their buffers kept); more are made.
  std::size_t i = 0;
  for (; i < count; ++i) {
    // The count comes from the message, so each head must fit before its object is made; a count
    // that is too large ends at the first missing head.
    if (offset + SMI_OBJECT_HEAD_SIZE > length)
      throw smi_exception::Format("Invalid object count %i in SMI_HEADER", static_cast<int>(i));
    const SmiObjectHead head16 = SmiObjectHead::Read(p + offset);
    if (head16.moid != SMI_MOID) throw smi_exception::Format("Invalid object id MOID in object %u", static_cast<unsigned>(i));
    // Tested here because CSmiObj::ReadFlat treats whatever is not data as a file.
    if (head16.type != SMI_OBJTYPE_FILE && head16.type != SMI_OBJTYPE_DATA)
      throw smi_exception::Format("Invalid object type in object %u", static_cast<unsigned>(i));
    if (i < objects_.size())
      objects_[i]->ReadFlat(p + offset, length - offset);
    else
      objects_.push_back(CSmiObj::FromFlat(p + offset, length - offset));
    offset += objects_[i]->FlatSize();
  }
  // Drops what an earlier, longer message left: a header that held five objects and now reads
  // three loses the last two.
  objects_.resize(i);
}

CSmiObj* CSmiHdr::Object(std::size_t index) const {
  return index < objects_.size() ? objects_[index].get() : nullptr;
}

// Returns the first object with this tag or null; the header keeps ownership.
CSmiObj* CSmiHdr::FindObject(std::uint32_t tag) const {
  for (const auto& o : objects_)
    if (o->tag() == tag) return o.get();
  return nullptr;
}

void CSmiHdr::AddObject(std::unique_ptr<CSmiObj> object) { objects_.push_back(std::move(object)); }

std::size_t CSmiHdr::FlatSize() const {
  std::size_t size = SMI_HEADER_SIZE;
  for (const auto& o : objects_) size += o->FlatSize();
  return size;
}

void CSmiHdr::WriteFlat(void* out, std::size_t capacity) const {
  const std::size_t size = FlatSize();
  // The whole size is tested before the first byte is written, so a buffer that is too small stays
  // untouched.
  if (size > capacity) throw smi_exception::Format("Message of %zu bytes exceeds %zu bytes", size, capacity);
  auto* p = static_cast<std::uint8_t*>(out);
  SmiHeader h = fields_;
  h.event_type = event_type_;
  h.event_class = event_class_;
  // Counted from the list, because AddObject does not update the count in the fields.
  h.object_count = static_cast<std::uint32_t>(objects_.size());
  h.Write(p);
  std::size_t offset = SMI_HEADER_SIZE;
  for (const auto& o : objects_) {
    o->WriteFlat(p + offset);
    offset += o->FlatSize();
  }
}

// Ignores the temporary flag, so it suits messages whose files ReadStream made. Objects read
// without storing have an empty path and are skipped.
void CSmiHdr::DeleteFiles() const {
  for (const auto& o : objects_)
    if (o->is_file() && !o->payload().empty()) DeleteFileA(o->payload().c_str());
}

void CSmiHdr::CheckFileAccess(uid_t peer) {
  for (const auto& o : objects_) {
    if (!o->is_file()) continue;
    const std::string& path = o->payload();
    // A file flagged as temporary is removed after sending, so the peer must also have the right
    // to delete it.
    auto checked = CheckedFile::Open(path, peer, (o->flags() & SMI_OBJFLAG_TEMPFILE) != 0);
    if (!checked) throw smi_exception::Format("Access denied to file <%s>", path.c_str());
    // Keeps the file open from here until WriteBody sends it. When a later object is denied, the
    // throw leaves the earlier ones checked, but the message as a whole is not cleared for
    // sending.
    o->checked_ = std::move(checked);
  }
}

// ---- stream form

void CSmiHdr::WriteStream(std::ostream& out, const SmiProgress& progress, void* value) {
  // These eight bytes go out unpacked even when the body is packed, because the reader needs the
  // flags to choose how to read the rest.
  std::uint8_t head[8];
  tpx::wire::PutU16(head, event_type_);
  tpx::wire::PutU16(head + 2, event_class_);
  tpx::wire::PutU16(head + 4, fields_.header_id);
  tpx::wire::PutU16(head + 6, fields_.flags);
  out.write(reinterpret_cast<const char*>(head), sizeof head);
  if ((fields_.flags & 0xFF) == 1) {
    gen::ipc::costream coded(out, gen::ipc::kCodingPackBits);
    WriteBody(coded, progress, value);
    // Pushes out what the packing stream still holds before it is destroyed.
    coded.flush();
  } else {
    WriteBody(out, progress, value);
  }
}

void CSmiHdr::WriteBody(std::ostream& out, const SmiProgress& progress, void* value) {
  std::uint8_t head[kBodyHeadSize];
  std::memcpy(head, fields_.recipient.data(), SMI_ADDRESS_SIZE);
  std::memcpy(head + SMI_ADDRESS_SIZE, fields_.sender.data(), SMI_ADDRESS_SIZE);
  std::memcpy(head + 2 * SMI_ADDRESS_SIZE, fields_.third_address.data(), SMI_ADDRESS_SIZE);
  std::uint8_t* at = head + 3 * SMI_ADDRESS_SIZE;
  tpx::wire::PutU32(at, fields_.value);
  tpx::wire::PutU32(at + 4, fields_.request_type);
  tpx::wire::PutU16(at + 8, fields_.mode);
  tpx::wire::PutU16(at + 10, fields_.status);
  tpx::wire::PutU32(at + 12, fields_.call_id);
  tpx::wire::PutU32(at + 16, static_cast<std::uint32_t>(objects_.size()));
  out.write(reinterpret_cast<const char*>(head), sizeof head);
  std::vector<char> chunk;
  std::string sender;  // for progress reports of file objects
  for (const auto& o : objects_) {
    // A failed stream ends the loop without an exception; the caller has to look at the stream's
    // state.
    if (!out.good()) return;
    std::uint8_t object_head[SMI_OBJECT_HEAD_SIZE];
    if (!o->is_file()) {
      PutObjectHead(object_head, *o, static_cast<std::uint32_t>(o->payload().size()), o->flags());
      out.write(reinterpret_cast<const char*>(object_head), sizeof object_head);
      if (!o->payload().empty() && out.good()) out.write(o->payload().data(), static_cast<std::streamsize>(o->payload().size()));
      continue;
    }
    if (sender.empty()) sender = AddressText(fields_.sender);
    const std::string& path = o->payload();
    // A file a peer named was opened and checked before: that file is sent, and removed
    // afterwards (flag bit 0) only while its name still leads to it. Files of the provider's own
    // messages are opened by name here.
    const CheckedFile* checked = o->checked_.get();
    const bool remove = (o->flags() & SMI_OBJFLAG_TEMPFILE) != 0;
    // The destructor runs when this object is done, also after a throw or a failed stream, so the
    // temporary file goes even if sending did not succeed.
    struct RemoveWhenDone {
      const CheckedFile* file;
      ~RemoveWhenDone() {
        if (file) file->RemoveIfUnchanged();
      }
    } remove_when_done{remove ? checked : nullptr};
    win32::ScopedHandle file;
    std::uint64_t size = 0;
    if (checked) {
      if (!checked->Size(size)) throw smi_exception::Format("Cannot read from file <%s> (%u)", path.c_str(), 30u);
    } else {
      DWORD extra = FILE_FLAG_SEQUENTIAL_SCAN;
      // Gives the provider's own files the same treatment: the file goes when the handle closes,
      // however the loop is left.
      if (remove) extra |= FILE_FLAG_DELETE_ON_CLOSE;
      file.reset(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, extra, nullptr));
      if (!file.is_valid()) throw smi_exception::Format("Cannot open file <%s> (%u)", path.c_str(), GetLastError());
      LARGE_INTEGER large{};
      if (!GetFileSizeEx(file.get(), &large) || large.QuadPart < 0)
        throw smi_exception::Format("Cannot read from file <%s> (%u)", path.c_str(), GetLastError());
      size = static_cast<std::uint64_t>(large.QuadPart);
    }
    // The object head has 32 bits for the length, so 4 GiB less one byte is the most that can be
    // announced.
    if (size > 0xFFFFFFFFull) throw smi_exception::Format("Cannot read from file <%s> (%u)", path.c_str(), 223u);
    const auto total = static_cast<std::uint32_t>(size);
    // The temporary flag concerns the local file only and is not passed on to the receiver.
    PutObjectHead(object_head, *o, total, static_cast<std::uint16_t>(o->flags() & ~SMI_OBJFLAG_TEMPFILE));
    out.write(reinterpret_cast<const char*>(object_head), sizeof object_head);
    ProgressGate gate(progress, value, sender.c_str(), fields_.call_id);
    chunk.resize(kChunk);
    std::uint32_t done = 0;
    while (done < total && out.good()) {
      // A file of 600000 bytes goes in pieces of 262144, 262144 and 75712. Bytes added to the file
      // after its size was taken are not sent.
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(kChunk, total - done));
      DWORD got = 0;
      if (checked) {
        std::size_t n = 0;
        if (!checked->Read(chunk.data(), want, done, n))
          throw smi_exception::Format("Cannot read from file <%s> (%u)", path.c_str(), 30u);
        got = static_cast<DWORD>(n);
      } else if (!ReadFile(file.get(), chunk.data(), want, &got, nullptr)) {
        throw smi_exception::Format("Cannot read from file <%s> (%u)", path.c_str(), GetLastError());
      }
      // The size was announced already: a file that shrank cannot be completed.
      if (got == 0) throw smi_exception::Format("Cannot read from file <%s> (%u)", path.c_str(), 38u);
      const std::uint32_t owed = total - done;
      out.write(chunk.data(), got);
      done += got;
      gate.Report(done, owed);
    }
  }
}

// Goes on where CSmiBasic::read stopped, so the event words must have been read before. A refused
// message still returns true, as the stream stands at the next message.
bool CSmiHdr::ReadStream(std::istream& in, const SmiProgress& progress, void* value) {
  std::uint8_t head[4];
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return false;
  fields_.header_id = tpx::wire::GetU16(head);
  fields_.flags = tpx::wire::GetU16(head + 2);
  fields_.event_type = event_type_;
  fields_.event_class = event_class_;
  bool complete;
  try {
    if ((fields_.flags & 0xFF) == 1) {
      gen::ipc::cistream coded(in, gen::ipc::kCodingPackBits);
      complete = ReadBody(coded, progress, value);
    } else {
      complete = ReadBody(in, progress, value);
    }
  } catch (...) {
    // Objects read before the failure may have left files that nobody else knows of; they go
    // before the list that names them is cleared.
    DeleteFiles();
    objects_.clear();
    throw;
  }
  if (!complete) {
    // The message is dropped: nothing it brought may stay behind.
    DeleteFiles();
    objects_.clear();
  } else if (refused_ != 0 && fields_.mode == SMI_ANSWER) {
    // The caller waiting for this answer gets the reason instead.
    fields_.status = kSmiStatusError;
    fields_.value = refused_;
  }
  return complete;
}

// Reads and discards count bytes in pieces, which keeps the stream in step; false means that it
// ended first.
bool CSmiHdr::Skip(std::istream& in, std::uint32_t count) {
  std::vector<char> sink(std::min<std::size_t>(kChunk, count));
  while (count > 0) {
    const auto want = static_cast<std::streamsize>(std::min<std::size_t>(sink.size(), count));
    if (!in.read(sink.data(), want)) return false;
    count -= static_cast<std::uint32_t>(want);
  }
  return true;
}

void CSmiHdr::Refuse(std::uint32_t error, const char* format, ...) {
  // Only the first refusal of a message is logged. The text is written before the objects are
  // cleared.
  if (refused_ == 0) {
    va_list args;
    va_start(args, format);
    CZyqClient("SMI").Write(CZyqClient::kError, format, args);
    va_end(args);
  }
  refused_ = error;
  DeleteFiles();  // what earlier objects of the message brought
  objects_.clear();
}

// Reads what WriteBody writes, field for field. False means the stream ended, an exception that
// the message cannot be used, and a set refused_ that it was read to its end but not kept.
bool CSmiHdr::ReadBody(std::istream& in, const SmiProgress& progress, void* value) {
  objects_.clear();
  refused_ = 0;
  std::uint8_t head[kBodyHeadSize];
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return false;
  std::memcpy(fields_.recipient.data(), head, SMI_ADDRESS_SIZE);
  std::memcpy(fields_.sender.data(), head + SMI_ADDRESS_SIZE, SMI_ADDRESS_SIZE);
  std::memcpy(fields_.third_address.data(), head + 2 * SMI_ADDRESS_SIZE, SMI_ADDRESS_SIZE);
  const std::uint8_t* at = head + 3 * SMI_ADDRESS_SIZE;
  fields_.value = tpx::wire::GetU32(at);
  fields_.request_type = tpx::wire::GetU32(at + 4);
  fields_.mode = tpx::wire::GetU16(at + 8);
  fields_.status = tpx::wire::GetU16(at + 10);
  fields_.call_id = tpx::wire::GetU32(at + 12);
  const std::uint32_t count = tpx::wire::GetU32(at + 16);
  fields_.object_count = count;
  std::string recipient;  // for progress reports of file objects
  std::vector<char> chunk;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t object_head[SMI_OBJECT_HEAD_SIZE];
    if (!in.read(reinterpret_cast<char*>(object_head), sizeof object_head)) return false;
    const SmiObjectHead h = SmiObjectHead::Read(object_head);
    std::unique_ptr<CSmiObj> obj(new CSmiObj);
    obj->moid_ = h.moid;
    obj->tag_ = h.tag;
    obj->length_ = h.length;
    obj->type_ = h.type;
    obj->flags_ = h.flags;
    if (obj->type_ == SMI_OBJTYPE_DATA) {
      // Tested before the payload is sized, so the announced length cannot claim more memory than
      // the limit.
      if (obj->length_ > SMI_MAX_SIZE) throw smi_exception("Received invalid object (object too large)");
      obj->payload_.resize(obj->length_);
      if (obj->length_ > 0 && !in.read(obj->payload_.data(), obj->length_)) return false;
      obj->length_ = 0;
      // After a refusal the bytes of data objects are still read, but the objects are dropped.
      if (refused_ == 0) objects_.push_back(std::move(obj));
      continue;
    }
    const std::uint32_t total = obj->length_;
    if (refused_ != 0) {
      // The message is refused already: the rest of it is read only to reach the next one.
      if (!Skip(in, total)) return false;
      continue;
    }
    if (!store_files_) {
      if (!Skip(in, total)) return false;
      // The object is kept with its length and an empty path, so the caller sees that a file was
      // there and how large it was.
      objects_.push_back(std::move(obj));
      continue;
    }
    std::string dir, prefix;
    {
      std::lock_guard<std::mutex> g(Temp().lock);
      dir = Temp().directory;
      prefix = Temp().prefix;
    }
    if (dir.empty()) dir = std::filesystem::temp_directory_path().string();
    if (dir.back() != '/') dir += '/';  // keeps the generated name a plain POSIX path
    ULARGE_INTEGER available{};
    // If the free space cannot be found out, the transfer goes ahead and a full disk shows up at
    // the write below.
    if (GetDiskFreeSpaceExA(dir.c_str(), &available, nullptr, nullptr) && available.QuadPart < total) {
      // Not even room for this object: refused before a byte is written.
      Refuse(ERROR_DISK_FULL, "no room for a file object of %u bytes in <%s>", total, dir.c_str());
      if (!Skip(in, total)) return false;
      continue;
    }
    char name[4096];
    // With 0 as its number the call also creates an empty file to reserve the name, so each
    // failure from here on has to delete it.
    if (GetTempFileNameA(dir.c_str(), prefix.c_str(), 0, name) == 0)
      throw smi_exception::Format("Cannot create file <%s> (%u)", dir.c_str(), GetLastError());
    // The path must later fit the fixed name field of the flat form together with its NUL.
    if (std::strlen(name) >= SMI_FILENAME_SIZE) {
      DeleteFileA(name);
      throw smi_exception::Format("Cannot create file <%s> (%u)", name, 206u);
    }
    win32::ScopedHandle file(CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.is_valid()) {
      const DWORD error = GetLastError();
      DeleteFileA(name);
      throw smi_exception::Format("Cannot create file <%s> (%u)", name, error);
    }
    if (recipient.empty()) recipient = AddressText(fields_.recipient);
    ProgressGate gate(progress, value, recipient.c_str(), fields_.call_id);
    chunk.resize(kChunk);
    std::uint32_t done = 0;
    while (done < total) {
      const auto want = static_cast<std::streamsize>(std::min<std::size_t>(kChunk, total - done));
      in.read(chunk.data(), want);
      if (in.gcount() != want) {
        // The handle is closed before the partial file is deleted. Files of earlier objects are
        // removed by ReadStream when it sees the false result.
        file.reset();
        DeleteFileA(name);
        return false;
      }
      // Counted before the write, because these bytes have left the stream even if they cannot be
      // stored. If the second piece of 600000 bytes fails, done is 524288 and the remaining 75712
      // are skipped.
      done += static_cast<std::uint32_t>(want);
      DWORD written = 0;
      if (!WriteFile(file.get(), chunk.data(), static_cast<DWORD>(want), &written, nullptr) || written != want) {
        // A full disk costs this message only: its partial file goes, the rest of the object
        // is read past, and the stream stays in step for the messages after it.
        const DWORD error = GetLastError();
        file.reset();
        DeleteFileA(name);
        Refuse(ERROR_DISK_FULL, "cannot write to file <%s> (%u)", name, error);
        if (!Skip(in, total - done)) return false;
        break;
      }
      gate.Report(done, total);
    }
    // The break above left only the inner loop; this drops the object whose file is already gone.
    if (refused_ != 0) continue;
    // From here the payload is the path of the stored file, while length_ keeps the size of its
    // content.
    obj->payload_ = name;
    objects_.push_back(std::move(obj));
  }
  return true;
}

}  // namespace sp
