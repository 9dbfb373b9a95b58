/*
 * Reads and writes a container file made of a header and fixed-size records, each followed
 * directly by its content if it has any. Records are joined by file positions: the header links
 * the first set, a set's head links the next set, and next links chain the records within a set.
 * Walker follows and checks these links for all reading, and extraction copies contents into new
 * files. WriteFile appends a record with its content at the end and patches the parent's link
 * last, so a failure before that step leaves the existing chains as they were. Adding needs a
 * handle opened for update.
 */
#include "cheapcvl/pmf.h"

#include <errno.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "cheapcvl/cvl_status.h"
#include "cheapcvl/file_names.h"
#include "cheapcvl/format_codes.h"
#include "cheapcvl/safe_names.h"
#include "cheapcvl/text_format.h"
#include "foundation/char_table.h"
#include "pmf_internal.h"
#include "win32/byte_order.h"

namespace {

// Copies `length` bytes from `from` of a file-backed stream to the start of `out` without stdio;
// the stream's own position is left alone. A content that starts on a page boundary is copied in
// the kernel (copy_file_range), as cp does. Any other start would make the kernel splice every
// page in two pieces, which costs more than one read and one write per mebibyte, so such a
// content goes through a buffer, as does one the kernel cannot copy. Answers the bytes copied
// (fewer when the file ends or reading fails first), -1 when the caller copies through the
// stream itself, -2 when writing failed.
std::int64_t FileCopy(CVL_STREAM& in, std::int64_t from, std::int64_t length, std::FILE* out) {
  // The output is flushed because the copying below writes to its descriptor, past the stdio
  // buffer; bytes still waiting there would otherwise land behind the copied ones.
  if ((in.kind != CVL_STREAM_PLAIN && in.kind != CVL_STREAM_BUFFERED) || !in.file || std::fflush(out) != 0) return -1;
  const int source = fileno(in.file), target = fileno(out);
  std::int64_t copied = 0;
  static const long page = sysconf(_SC_PAGESIZE);
  if (page > 0 && from % page == 0) {
    // The kernel advances `at` instead of the source's own offset. The output's offset argument is
    // null, so there the descriptor's offset moves on and the buffer loop could continue from it.
    loff_t at = static_cast<loff_t>(from);
    while (copied < length) {
      const ssize_t n =
          copy_file_range(source, &at, target, nullptr, static_cast<std::size_t>(length - copied), 0);
      if (n < 0 && errno == EINTR) continue;
      // Switching to the buffer is allowed only while nothing has been copied. A later error, or
      // one of another kind, ends the copy as a failed write.
      if (n < 0 && copied == 0 &&
          (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
        break;  // the kernel cannot copy between these files: through the buffer below
      if (n < 0) return -2;
      if (n == 0) return copied;  // the file ends before the content does
      copied += n;
    }
    // After the break above `copied` is still 0 and the buffer loop starts from the beginning. A
    // zero length also returns here.
    if (copied == length) return copied;
  }
  constexpr std::int64_t kBuffer = 1 << 20;
  // Left uninitialised: every byte written out is read into it first.
  const std::unique_ptr<char[]> buffer(new char[static_cast<std::size_t>(std::min(length, kBuffer))]);
  while (copied < length) {
    const std::size_t want = static_cast<std::size_t>(std::min(length - copied, kBuffer));
    // Reading at an explicit offset leaves the source descriptor's position untouched.
    const ssize_t n = pread(source, buffer.get(), want, static_cast<off_t>(from + copied));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return copied;  // the file ends before the content does, or cannot be read
    // write may take only a part, so the rest of the piece is offered again until it is out.
    for (ssize_t written = 0; written < n;) {
      const ssize_t w = write(target, buffer.get() + written, static_cast<std::size_t>(n - written));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return -2;
      written += w;
    }
    copied += n;
  }
  return copied;
}

// Copy pieces for contents; the size is not part of the format.
constexpr std::size_t kCopyPiece = 1 << 16;
// Links, content positions and lengths are stored as signed 32-bit numbers, so no position above
// this can be expressed.
constexpr std::int64_t kMaxPosition = 0x7FFFFFFF;

// Converts in place over the whole field, not just up to the NUL.
void ToOem(char (&field)[PMF_TEXT_SIZE]) { CharTable::AnsiToOemBytes(field, field, PMF_TEXT_SIZE); }
void FromOem(char (&field)[PMF_TEXT_SIZE]) {
  CharTable::OemToAnsiBytes(field, field, PMF_TEXT_SIZE);
}

// Compares all 16 bytes, so whatever follows a shorter name within the field has to match too.
bool SectionIs(const char (&section)[16], const char (&name)[16]) {
  return std::memcmp(section, name, 16) == 0;
}

struct Source {
  CVL_STREAM stream;
  std::int64_t size = 0;
};

}  // namespace

// Clears the whole field first, so no old bytes reach the file behind a shorter text, and cuts at
// PMF_TEXT_SIZE - 1 to keep a NUL. `text` must not point into `field`, because it would be wiped
// before it is copied. Null gives an empty text.
void cvl_SetText(char (&field)[PMF_TEXT_SIZE], const char* text) {
  std::memset(field, 0, PMF_TEXT_SIZE);
  if (text) std::strncpy(field, text, PMF_TEXT_SIZE - 1);
}

// Falls back to the path when no name was given.
const char* cvl_FileInfoName(const CVL_FILESPEC& file) {
  return cvl_FileNamePart(file.name[0] ? file.name : file.path);
}

// The path and name are copied and cut by cvl_SetText, so the result does not depend on the
// caller's strings.
CVL_FILESPEC cvl_MakeFileSpec(const char* path, const char* name, std::uint32_t format,
                              std::uint32_t flags, std::uint16_t tag) {
  CVL_FILESPEC f;
  cvl_SetText(f.path, path);
  cvl_SetText(f.name, name);
  f.format = format;
  f.flags = flags;
  f.tag = tag;
  return f;
}

// Writes each number little-endian at a fixed offset, so the file does not depend on how the
// compiler lays out the struct. The initial clearing makes the gaps, such as bytes 28 to 47 and
// 580 to 587, zero. pmf_DecodeRecord has to use the same offsets, and WriteFile patches the links
// at 20 and 592 directly.
void pmf_EncodeRecord(const PMF_RECORD& r, std::uint8_t (&b)[PMF_RECORD_SIZE]) {
  std::memset(b, 0, PMF_RECORD_SIZE);
  std::memcpy(b, r.section, 16);
  win32::PutLe32(b + 16, static_cast<std::uint32_t>(r.version));
  win32::PutLe32(b + 20, static_cast<std::uint32_t>(r.setLink));
  win32::PutLe32(b + 24, static_cast<std::uint32_t>(r.ownPosition));
  // The path has the 256 bytes from 48 to 304 and the name those from 304 to 560, so a larger
  // PMF_TEXT_SIZE would overwrite the following fields.
  std::memcpy(b + 48, r.path, PMF_TEXT_SIZE);
  std::memcpy(b + 304, r.name, PMF_TEXT_SIZE);
  win32::PutLe32(b + 560, r.format);
  win32::PutLe32(b + 564, r.flags);
  win32::PutLe32(b + 568, r.target);
  win32::PutLe32(b + 572, static_cast<std::uint32_t>(r.contentPosition));
  win32::PutLe32(b + 576, static_cast<std::uint32_t>(r.length));
  win32::PutLe32(b + 588, r.error);
  win32::PutLe32(b + 592, static_cast<std::uint32_t>(r.next));
  win32::PutLe32(b + 596, static_cast<std::uint32_t>(r.index));
  win32::PutLe32(b + 600, static_cast<std::uint32_t>(r.extraInfo));
  win32::PutLe16(b + 604, r.tag);
  win32::PutLe32(b + 608, static_cast<std::uint32_t>(r.used));
  win32::PutLe32(b + 612, r.reserved[0]);
  win32::PutLe32(b + 616, r.reserved[1]);
}

void pmf_DecodeRecord(const std::uint8_t (&b)[PMF_RECORD_SIZE], PMF_RECORD& r) {
  std::memcpy(r.section, b, 16);
  r.version = static_cast<std::int32_t>(win32::GetLe32(b + 16));
  r.setLink = static_cast<std::int32_t>(win32::GetLe32(b + 20));
  r.ownPosition = static_cast<std::int32_t>(win32::GetLe32(b + 24));
  std::memcpy(r.path, b + 48, PMF_TEXT_SIZE);
  // The file may hold a text without a NUL, so the last byte of each text field is forced to one
  // before anything uses it as a string.
  r.path[PMF_TEXT_SIZE - 1] = '\0';
  std::memcpy(r.name, b + 304, PMF_TEXT_SIZE);
  r.name[PMF_TEXT_SIZE - 1] = '\0';
  r.format = win32::GetLe32(b + 560);
  r.flags = win32::GetLe32(b + 564);
  r.target = win32::GetLe32(b + 568);
  r.contentPosition = static_cast<std::int32_t>(win32::GetLe32(b + 572));
  r.length = static_cast<std::int32_t>(win32::GetLe32(b + 576));
  r.error = win32::GetLe32(b + 588);
  r.next = static_cast<std::int32_t>(win32::GetLe32(b + 592));
  r.index = static_cast<std::int32_t>(win32::GetLe32(b + 596));
  r.extraInfo = static_cast<std::int32_t>(win32::GetLe32(b + 600));
  r.tag = win32::GetLe16(b + 604);
  r.used = static_cast<std::int32_t>(win32::GetLe32(b + 608));
  r.reserved[0] = win32::GetLe32(b + 612);
  r.reserved[1] = win32::GetLe32(b + 616);
}

// Closes the file when a handle is dropped without PMF_Close, which includes the early error
// returns of PMF_Create and PMF_Open.
PMF_HANDLE::~PMF_HANDLE() {
  if (file) std::fclose(file);
}

// The caller's handle is emptied first and set only after the header has been written and flushed,
// so on an error it stays null.
int PMF_Create(const char* path, PMF_HANDLE_PTR& handle, bool oem) {
  handle.reset();
  std::FILE* f = cvl_FileOpen(path, CVL_MODE_CREATE);
  if (!f) return CVL_ERR_OPEN;
  auto h = std::make_unique<PMF_HANDLE>();
  h->file = f;
  h->oem = oem;
  h->update = true;
  std::uint8_t header[PMF_HEADER_SIZE] = {};
  std::memcpy(header, PMF_MAGIC, 16);
  win32::PutLe32(header + 16, 1);
  // The first set link is -1, the mark for the end of a chain: a new container has no sets.
  win32::PutLe32(header + 20, 0xFFFFFFFFu);
  if (std::fwrite(header, 1, sizeof header, f) != sizeof header || std::fflush(f) != 0)
    return CVL_ERR_WRITE;
  handle = std::move(h);
  return CVL_OK;
}

// Checks only that the header is complete and starts with the magic bytes. Links and records are
// checked later, when a Walker follows them. On an error the handle stays null.
int PMF_Open(const char* path, PMF_HANDLE_PTR& handle, bool update, bool oem) {
  handle.reset();
  std::FILE* f = cvl_FileOpen(path, update ? CVL_MODE_UPDATE : CVL_MODE_READ);
  if (!f) return CVL_ERR_OPEN;
  auto h = std::make_unique<PMF_HANDLE>();
  h->file = f;
  h->oem = oem;
  h->update = update;
  std::uint8_t header[PMF_HEADER_SIZE];
  if (std::fread(header, 1, sizeof header, f) != sizeof header) return CVL_ERR_READ;
  if (std::memcmp(header, PMF_MAGIC, 16) != 0) return CVL_ERR_NOT_PMF;
  handle = std::move(h);
  return CVL_OK;
}

// `sourceFile` and `line` name the calling place for the trace and for cvl_FileClose. The handle
// is null afterwards in every case, and a handle without a file is only traced, not reported as an
// error.
int PMF_Close(PMF_HANDLE_PTR& handle, const char* sourceFile, int line) {
  if (!handle || !handle->file) {
    cvl_Trace(CVL_TRACE_ERROR, 0, "PMF_Close without open file (%s %d)", sourceFile, line);
  } else {
    cvl_FileClose(handle->file, sourceFile, line);
    // Cleared so that the destructor, run by the reset below, does not close the file a second
    // time.
    handle->file = nullptr;
  }
  handle.reset();
  return CVL_OK;
}

namespace {

// The record check: a known section, the reserved words zero, no set link to itself.
bool RecordPassesCheck(const PMF_RECORD& record) {
  if (!SectionIs(record.section, PMF_SECTION_ORIGINAL) &&
      !SectionIs(record.section, PMF_SECTION_CONVERTED) &&
      !SectionIs(record.section, PMF_SECTION_PROPERTY)) {
    cvl_Trace(CVL_TRACE_ERROR, 0, "PMF file corrupt in a file object");
    return false;
  }
  if (record.reserved[0] != 0 || record.reserved[1] != 0) {
    cvl_Trace(CVL_TRACE_ERROR, 0, "PMF file not zeroed in unused data");
    return false;
  }
  // Catches only a set link that points to its own record. Longer loops are found by Walker::Read,
  // which remembers the positions already visited.
  if (record.setLink == record.ownPosition) {
    cvl_Trace(CVL_TRACE_ERROR, 0, "PMF file corrupt, PMF contains recursive information");
    return false;
  }
  return true;
}

}  // namespace

bool StreamReadHeader(CVL_STREAM& stream, std::uint8_t (&header)[PMF_HEADER_SIZE]) {
  return StreamReadExact(stream, header, sizeof header);
}

// The record is decoded here just for the check and then discarded; the caller gets the raw bytes.
// They are already filled in when the check fails, so the result must be looked at before using
// them.
bool StreamReadRecord(CVL_STREAM& stream, std::uint8_t (&bytes)[PMF_RECORD_SIZE], bool validate) {
  if (!StreamReadExact(stream, bytes, sizeof bytes)) return false;
  if (!validate) return true;
  PMF_RECORD record;
  pmf_DecodeRecord(bytes, record);
  return RecordPassesCheck(record);
}

bool StreamWriteHeader(CVL_STREAM& stream, const std::uint8_t (&header)[PMF_HEADER_SIZE]) {
  return StreamWriteExact(stream, header, sizeof header);
}

bool StreamWriteRecord(CVL_STREAM& stream, const std::uint8_t (&bytes)[PMF_RECORD_SIZE]) {
  return StreamWriteExact(stream, bytes, sizeof bytes);
}

// Reads at the stream's current position. `record` stays unchanged if reading or the check fails.
// For an OEM container the texts are converted here, so the rest of the code works with ANSI texts
// only.
bool PMF_ReadRecord(CVL_STREAM& stream, PMF_RECORD& record, const PMF_HANDLE& handle,
                    bool validate) {
  std::uint8_t bytes[PMF_RECORD_SIZE];
  if (!StreamReadRecord(stream, bytes, validate)) return false;
  pmf_DecodeRecord(bytes, record);
  if (handle.oem) {
    FromOem(record.path);
    FromOem(record.name);
  }
  return true;
}

namespace pmf_detail {

// Works on the handle's open file. The size is taken once, so records appended after this point
// count as outside the file; walk first and append afterwards, or make a new Walker.
Walker::Walker(PMF_HANDLE& handle) : handle_(handle) {
  StreamAttach(stream_, handle.file, handle.update ? CVL_MODE_UPDATE : CVL_MODE_READ);
  fileSize_ = StreamSize(stream_);
}

// The link at header offset 20 leads to the first set, or is -1 if there is none.
int Walker::FirstLink(std::int32_t& link) {
  std::uint8_t header[PMF_HEADER_SIZE];
  if (!StreamSeek(stream_, 0, SEEK_SET)) return CVL_ERR_SEEK;
  if (!StreamReadHeader(stream_, header)) return CVL_ERR_READ;
  link = static_cast<std::int32_t>(win32::GetLe32(header + 20));
  return CVL_OK;
}

// Every position taken from the file passes through here before it is used. `seen` belongs to one
// walk: a position that comes up twice means the chain runs in a circle, which would otherwise
// never end. The sum is made in 64 bits, since a position near the 32-bit limit would overflow.
int Walker::Read(std::int32_t position, PMF_RECORD& record,
                 std::unordered_set<std::int32_t>& seen) {
  if (position < static_cast<std::int32_t>(PMF_HEADER_SIZE) ||
      position + static_cast<std::int64_t>(PMF_RECORD_SIZE) > fileSize_ ||
      !seen.insert(position).second) {
    cvl_Trace(CVL_TRACE_ERROR, 0, "PMF file corrupt, link %ld outside the file or repeated",
              static_cast<long>(position));
    return CVL_ERR_READ;
  }
  if (!StreamSeek(stream_, position, SEEK_SET)) {
    cvl_Trace(CVL_TRACE_DETAIL, 0, "StreamSeek failed (%s %d)", __FILE__, __LINE__);
    return CVL_ERR_SEEK;
  }
  // A record stores its own position, so a link into the middle of other data is noticed even if
  // the bytes there happen to pass the record check.
  if (!PMF_ReadRecord(stream_, record, handle_, true) || record.ownPosition != position)
    return CVL_ERR_READ;
  // A record with content must hold it inside the file; a property block likewise.
  const std::int64_t extent = record.IsError() ? 0 : record.length;
  // Content must begin directly behind its record and end within the file. Error records are
  // exempt from this because they carry none, but negative lengths are refused for them as well.
  // These checks let extraction use the position and length without testing them again.
  if (record.length < 0 || record.used < 0 ||
      (!record.IsError() &&
       (record.contentPosition != position + static_cast<std::int32_t>(PMF_RECORD_SIZE) ||
        record.contentPosition + extent > fileSize_)) ||
      (record.IsProperty() && record.used > record.length)) {
    cvl_Trace(CVL_TRACE_ERROR, 0, "PMF file corrupt, content of record %ld outside the file",
              static_cast<long>(position));
    return CVL_ERR_READ;
  }
  return CVL_OK;
}

// Collects the first record of each set by following the set links from the header until -1.
int Walker::SetHeads(std::vector<PMF_RECORD>& heads) {
  heads.clear();
  std::int32_t link;
  if (int rc = FirstLink(link)) return rc;
  std::unordered_set<std::int32_t> seen;
  while (link != -1) {
    PMF_RECORD r;
    if (int rc = Read(link, r, seen)) return rc;
    heads.push_back(r);
    link = r.setLink;
  }
  // Walks all sets completely, although only the heads are returned. This fills owner_, so a
  // record shared by two sets is found before a caller acts on any set. Damage in one set
  // therefore makes the call fail for the whole container.
  std::vector<PMF_RECORD> records;
  for (const PMF_RECORD& head : heads)
    if (int rc = SetRecords(head, records)) return rc;
  return CVL_OK;
}

// Answers the chain of next links that starts at `head`, including the head itself, so on success
// the list has at least one record.
int Walker::SetRecords(const PMF_RECORD& head, std::vector<PMF_RECORD>& records) {
  records.clear();
  std::unordered_set<std::int32_t> seen;
  for (std::int32_t link = head.ownPosition; link != -1;) {
    PMF_RECORD r;
    // The head has been read already and is taken as it is. Its position still goes into `seen`,
    // so a next link leading back to it is refused.
    if (link == head.ownPosition && records.empty()) {
      seen.insert(link);
      r = head;
    } else if (int rc = Read(link, r, seen)) {
      return rc;
    }
    // owner_ lives as long as the Walker and maps each record to the head it was reached from.
    // Walking the same set again finds the same head and passes; reaching the record from another
    // head is an error.
    const auto [it, fresh] = owner_.emplace(link, head.ownPosition);
    if (!fresh && it->second != head.ownPosition) {
      cvl_Trace(CVL_TRACE_ERROR, 0, "PMF file corrupt, record %ld linked from two sets",
                static_cast<long>(link));
      return CVL_ERR_READ;
    }
    records.push_back(r);
    link = r.next;
  }
  return CVL_OK;
}

// Overwrites a single link in place; the rest of the record stays as it is in the file.
int WriteLink(CVL_STREAM& stream, std::int64_t position, std::int32_t value) {
  if (!StreamSeek(stream, position, SEEK_SET)) {
    cvl_Trace(CVL_TRACE_DETAIL, 0, "StreamSeek failed (%s %d)", __FILE__, __LINE__);
    return CVL_ERR_SEEK;
  }
  return StreamWriteLong(stream, value) ? CVL_OK : CVL_ERR_WRITE;
}

// Converts a copy for an OEM container, so the caller's record keeps its ANSI texts. `ownPosition`
// must be set, as it decides where the record goes. Afterwards the stream stands right behind the
// record, which is where WriteFile puts the content.
int WriteRecordAt(CVL_STREAM& stream, const PMF_HANDLE& handle, const PMF_RECORD& record) {
  PMF_RECORD stored = record;
  if (handle.oem) {
    ToOem(stored.path);
    ToOem(stored.name);
  }
  std::uint8_t bytes[PMF_RECORD_SIZE];
  pmf_EncodeRecord(stored, bytes);
  if (!StreamSeek(stream, record.ownPosition, SEEK_SET)) return CVL_ERR_SEEK;
  return StreamWriteRecord(stream, bytes) ? CVL_OK : CVL_ERR_WRITE;
}

}  // namespace pmf_detail

using pmf_detail::Walker;

namespace {

// What a new record is linked from: the header (position 0) or a record, through its set link
// (a new set's first record, index 0) or its next link.
struct Parent {
  PMF_RECORD* record = nullptr;  // null: the header
  std::int32_t position = 0;
};

// Where a new record's content comes from. A nonzero `error` means none at all, `fromMemory` takes
// `data`, and otherwise the file at file->path is read. `file` must be set in all three cases,
// because path, name, format, flags and tag are taken from it.
struct Content {
  const CVL_FILESPEC* file = nullptr;
  const void* data = nullptr;  // memory content
  std::size_t length = 0;
  bool fromMemory = false;
  std::uint32_t error = 0;
};

// Appends one record with its content at the end of the container and links it.
int WriteFile(PMF_HANDLE& handle, Parent parent, const char (&section)[16], const Content& c,
              std::uint32_t target, std::int32_t index, const std::uint32_t* extraInfo,
              PMF_RECORD* written) {
  Source source;
  std::int64_t length = 0;
  // The source is opened and measured before the container is touched, so a missing file changes
  // nothing there.
  if (c.error == 0) {
    if (c.fromMemory) {
      length = static_cast<std::int64_t>(c.length);
    } else {
      if (StreamOpen(source.stream, c.file->path, CVL_MODE_READ) != CVL_OK) return CVL_ERR_OPEN;
      length = StreamSize(source.stream);
      if (length < 0) return CVL_ERR_READ;
    }
  }
  CVL_STREAM out;
  StreamAttach(out, handle.file, CVL_MODE_UPDATE);
  // Always appends at the very end. Bytes left by an earlier append that failed before linking are
  // simply passed over.
  if (!StreamSeek(out, 0, SEEK_END)) return CVL_ERR_SEEK;
  const std::int64_t position = StreamTell(out);
  // Checked before writing, because the end of the new content must still be expressible as a
  // signed 32-bit position.
  if (position + static_cast<std::int64_t>(PMF_RECORD_SIZE) + length > kMaxPosition) {
    cvl_Trace(CVL_TRACE_ERROR, 0, "PMF container would exceed 2 GB");
    return CVL_ERR_READ;
  }

  PMF_RECORD r;
  std::memcpy(r.section, section, 16);
  r.ownPosition = static_cast<std::int32_t>(position);
  std::memcpy(r.path, c.file->path, PMF_TEXT_SIZE);
  r.path[PMF_TEXT_SIZE - 1] = '\0';
  std::memcpy(r.name, c.file->name, PMF_TEXT_SIZE);
  r.name[PMF_TEXT_SIZE - 1] = '\0';
  r.format = c.file->format;
  r.flags = c.file->flags;
  r.tag = c.file->tag;
  r.index = index;
  r.contentPosition = r.ownPosition + static_cast<std::int32_t>(PMF_RECORD_SIZE);
  r.error = c.error;
  // An original has no conversion target, so a target passed along is not stored for it.
  r.target = SectionIs(section, PMF_SECTION_ORIGINAL) ? 0 : target;
  // The first word selects which of the following ones is kept: the second for one marker, the
  // third for the other. The array must be long enough for the marker it starts with; other
  // markers store nothing.
  if (extraInfo) {
    if (extraInfo[0] == PMF_EXTRA_INFO_2345) r.extraInfo = static_cast<std::int32_t>(extraInfo[1]);
    if (extraInfo[0] == PMF_EXTRA_INFO_2378) r.extraInfo = static_cast<std::int32_t>(extraInfo[2]);
  }
  r.length = static_cast<std::int32_t>(length);
  // The record goes first, with the length measured above, and the content follows without another
  // seek.
  if (int rc = pmf_detail::WriteRecordAt(out, handle, r)) return rc;

  if (c.error == 0 && c.fromMemory) {
    if (!StreamWriteExact(out, c.data, c.length)) return CVL_ERR_WRITE;
  } else if (c.error == 0) {
    std::vector<std::uint8_t> piece(kCopyPiece);
    std::int64_t copied = 0;
    for (;;) {
      const std::size_t n = StreamRead(source.stream, piece.data(), piece.size());
      if (n == 0) break;
      if (!StreamWriteExact(out, piece.data(), n)) return CVL_ERR_WRITE;
      copied += static_cast<std::int64_t>(n);
      // A piece that is not full marks the end of the source.
      if (n < piece.size()) break;
    }
    StreamClose(source.stream);
    // The length is already in the record, so a source that grew or shrank while being copied is
    // an error. The record then stays unlinked and no walk reaches it.
    if (copied != length) return CVL_ERR_READ;
  }

  // Linked only once record and content are complete.
  const std::int64_t link = parent.position + (index == 0 ? 20 : 592);
  // Index 0 patches offset 20, the set link in a record and the first set link in the header,
  // which is why both parents work with one formula. Other indexes patch the next link at 592. A
  // parent at 1000 gets its link written at 1020 for index 0 and at 1592 for index 3.
  if (int rc = pmf_detail::WriteLink(out, link, r.ownPosition)) return rc;
  // Keeps the caller's copy of the parent in step with the file.
  if (parent.record) (index == 0 ? parent.record->setLink : parent.record->next) = r.ownPosition;
  // FileCopy reads the container through its descriptor and would miss bytes still held in the
  // stdio buffer.
  std::fflush(handle.file);
  if (written) *written = r;
  return CVL_OK;
}

// The last record of a set and the number of its records.
int LastOfSet(Walker& walker, const PMF_RECORD& head, PMF_RECORD& last, int& count) {
  // SetRecords puts the head in the list, so back() has an element once it succeeds.
  std::vector<PMF_RECORD> records;
  if (int rc = walker.SetRecords(head, records)) return rc;
  last = records.back();
  count = static_cast<int>(records.size());
  return CVL_OK;
}

// Appends to the first set, which holds the originals. A handle opened for reading only is refused
// with CVL_ERR_READ.
int AddOriginal(PMF_HANDLE& handle, const Content& c) {
  if (!handle.update) return CVL_ERR_READ;
  cvl_Trace(CVL_TRACE_INFO, 0, "PMF original adding file %s '%s' '%s'",
            cvl_FormatShortName(c.file->format), c.file->path, c.file->name);
  Walker walker(handle);
  std::vector<PMF_RECORD> heads;
  int rc = walker.SetHeads(heads);
  if (rc == CVL_OK) {
    if (heads.empty()) {
      // In an empty container the record becomes the head of the first set and is linked from the
      // header.
      rc = WriteFile(handle, Parent{}, PMF_SECTION_ORIGINAL, c, 0, 0, nullptr, nullptr);
    } else {
      PMF_RECORD last;
      int count = 0;
      // The number of records already in the set becomes the new record's index. It is at least 1
      // here, so WriteFile uses the next link and not the set link.
      rc = LastOfSet(walker, heads[0], last, count);
      if (rc == CVL_OK)
        rc = WriteFile(handle, Parent{&last, last.ownPosition}, PMF_SECTION_ORIGINAL, c, 0,
                       count, nullptr, nullptr);
    }
  }
  if (rc != CVL_OK)
    cvl_Trace(CVL_TRACE_ERROR, 0, "Adding original file to pmf file failed ('%s' '%s' '%s')",
              cvl_FormatShortName(c.file->format), c.file->path, c.file->name);
  return rc;
}

bool IsPictureName(const char* name) {
  return cvl_EndsWithNoCase(name, ".png") || cvl_EndsWithNoCase(name, ".gif") ||
         cvl_EndsWithNoCase(name, ".jpg") || cvl_EndsWithNoCase(name, ".jpeg");
}

// Extracts one record's content into a new file.
int ReadInFile(Walker& walker, int index, const char* tmpl, CVL_FILELIST& files,
               const PMF_RECORD& r, bool keepNonPictures) {
  // Finds a name, copies the content and lists the file. Names are tried in this order: the best
  // name for the record, for an embedded part its own name, and a generated one if opening fails.
  std::string path;
  if (!CVL_GetBestFilename(r.name, r.format, path, tmpl, index)) {
    cvl_Trace(CVL_TRACE_ERROR, 0, "PMF: could not create filename with CVL_GetBestFilename");
    return CVL_ERR_OPEN;
  }
  bool byOwnName = false;
  // With `keepNonPictures`, an embedded part that is not a picture by its extension is treated
  // like an ordinary file: it keeps the generated path and appears in the list.
  if ((r.flags & PMF_FLAG_EMBEDDED) && !(keepNonPictures && !IsPictureName(r.name))) {
    // An embedded part is written under its own (safe) name beside the generated path, so that
    // a document referring to it by name finds it.
    const std::size_t sep = path.find_last_of("/\\");
    std::string own;
    if (cvl_SafePathInFolder(sep == std::string::npos ? "." : path.substr(0, sep), r.name, own,
                             PMF_TEXT_SIZE - 1)) {
      cvl_Trace(CVL_TRACE_INFO, 0, "    PMF: embedded image file with original name <%s>", r.name);
      path = own;
      byOwnName = true;
    }
  }
  // A path that would not fit a file spec is not opened, since cvl_SetText would cut it and the
  // list would then name a different file.
  std::FILE* f = path.size() < PMF_TEXT_SIZE ? std::fopen(path.c_str(), "wb") : nullptr;
  if (!f) {
    // The file now has a generated name that no document refers to, so it must be listed after
    // all.
    byOwnName = false;
    if (!CVL_GetFilename(path, tmpl, nullptr, index) || path.size() >= PMF_TEXT_SIZE ||
        !(f = std::fopen(path.c_str(), "wb"))) {
      cvl_Trace(CVL_TRACE_ERROR, 0, "pmf_ReadInFile: Could not create filename, template = %s",
                tmpl ? tmpl : "0");
      return CVL_ERR_OPEN;
    }
  }
  CVL_STREAM& in = walker.stream();
  // Needed for the loop further down, which reads from the current position; FileCopy uses the
  // offset it is given.
  if (!StreamSeek(in, r.contentPosition, SEEK_SET)) {
    std::fclose(f);
    return CVL_ERR_SEEK;
  }
  std::int64_t left = r.length, copied = 0;
  int rc = CVL_OK;
  // Any answer except -1 is final. `left` is then set to 0, so neither the buffer nor the loop
  // below is used. -2 becomes a write error and counts as nothing copied.
  if (const std::int64_t n = FileCopy(in, r.contentPosition, r.length, f); n != -1) {
    if (n == -2) rc = CVL_ERR_WRITE;
    copied = std::max<std::int64_t>(n, 0);
    left = 0;
  }
  std::vector<std::uint8_t> piece(left > 0 ? kCopyPiece : 0);
  while (left > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(left, kCopyPiece));
    const std::size_t n = StreamRead(in, piece.data(), want);
    if (n == 0) break;
    if (std::fwrite(piece.data(), 1, n, f) != n) {
      rc = CVL_ERR_WRITE;
      break;
    }
    copied += static_cast<std::int64_t>(n);
    left -= static_cast<std::int64_t>(n);
    if (n < want) break;
  }
  // Buffered bytes may reach the disk only on closing, so a full disk can show up here. An earlier
  // error keeps precedence.
  if (std::fclose(f) != 0 && rc == CVL_OK) rc = CVL_ERR_WRITE;
  if (rc == CVL_OK && copied != r.length) rc = CVL_ERR_READ;
  if (rc != CVL_OK) {
    // No partly written file is left behind, and it is not added to the list.
    std::remove(path.c_str());
    return rc;
  }
  cvl_Trace(CVL_TRACE_INFO2, 0,
            (r.flags & PMF_FLAG_ALTERNATIVE) ? "PMF reading in an ALTERNATIVE file"
                                             : "PMF reading in NON ALTERNATIVE file");
  // A part written under its own name is left out: it exists on disk for the document that refers
  // to it, but callers going through the list do not see it.
  if (!byOwnName)
    files.push_back(cvl_MakeFileSpec(path.c_str(), r.name, r.format, r.flags, r.tag));
  return CVL_OK;
}

// Stops at the first failure. Files extracted before it stay on disk and in `files`, so a caller
// that wants none of them has to remove them, as PMF_ExtractAlternative does.
int ExtractRecords(Walker& walker, const std::vector<PMF_RECORD>& records, const char* tmpl,
                   CVL_FILELIST& files, std::vector<std::uint16_t>* errors,
                   bool keepNonPictures) {
  int index = 0;
  for (const PMF_RECORD& r : records) {
    if (r.IsProperty()) continue;
    if (r.IsError()) {
      // An error record yields its code instead of a file and does not use up an index.
      if (errors) errors->push_back(static_cast<std::uint16_t>(r.error));
      continue;
    }
    cvl_Trace(CVL_TRACE_INFO2, 0, "    PMF getting original file nr: %d of type %s", index,
              cvl_FormatShortName(r.format));
    if (int rc = ReadInFile(walker, index, tmpl, files, r, keepNonPictures)) return rc;
    ++index;
  }
  return CVL_OK;
}

// Error records count as files here; only property records do not.
bool HasFiles(const std::vector<PMF_RECORD>& records) {
  return std::any_of(records.begin(), records.end(),
                     [](const PMF_RECORD& r) { return !r.IsProperty(); });
}

// Set heads as the callers count them: an original set made only of property records is no set
// unless conversion sets follow it.
int CountedHeads(Walker& walker, std::vector<PMF_RECORD>& heads) {
  if (int rc = walker.SetHeads(heads)) return rc;
  // Only a lone set can be dropped. With two or more heads the first one counts even if it holds
  // nothing but properties, so set numbers stay the same.
  if (heads.size() == 1) {
    std::vector<PMF_RECORD> records;
    if (int rc = walker.SetRecords(heads[0], records)) return rc;
    if (!HasFiles(records)) heads.clear();
  }
  return CVL_OK;
}

}  // namespace

int PMF_AddOriginalFile(PMF_HANDLE& handle, const CVL_FILESPEC& file) {
  Content c;
  c.file = &file;
  return AddOriginal(handle, c);
}

// Stores `length` bytes from memory. The file named by file.path is not opened, but its path is
// still recorded.
int PMF_AddOriginalData(PMF_HANDLE& handle, const CVL_FILESPEC& file, const void* data,
                        std::size_t length) {
  Content c;
  c.file = &file;
  c.data = data;
  c.length = length;
  c.fromMemory = true;
  return AddOriginal(handle, c);
}

// Appends a separate record and a separate copy of the content to each set, conversion sets
// included. In an empty container it acts like PMF_AddOriginalFile.
int PMF_AddOriginalToAllSets(PMF_HANDLE& handle, const CVL_FILESPEC& file) {
  if (!handle.update) return CVL_ERR_READ;
  // The last record of every set is collected before the first append, because the Walker knows
  // only the file size from its construction.
  std::vector<std::pair<PMF_RECORD, int>> lasts;
  {
    Walker walker(handle);
    std::vector<PMF_RECORD> heads;
    if (int rc = walker.SetHeads(heads)) return rc;
    if (heads.empty()) return PMF_AddOriginalFile(handle, file);
    for (const PMF_RECORD& head : heads) {
      PMF_RECORD last;
      int count = 0;
      if (int rc = LastOfSet(walker, head, last, count)) return rc;
      lasts.emplace_back(last, count);
    }
  }
  Content c;
  c.file = &file;
  for (auto& [last, count] : lasts) {
    // A failure here leaves the file in the sets already handled; they are not rolled back.
    if (int rc = WriteFile(handle, Parent{&last, last.ownPosition}, PMF_SECTION_ORIGINAL, c, 0,
                           count, nullptr, nullptr))
      return rc;
  }
  return CVL_OK;
}

// Adds the files as one new set behind `parent`. This must be the head of the last set: its set
// link is overwritten, and any sets linked there would be lost. An empty list succeeds without
// writing and leaves `firstRecord` untouched. If a later file fails, the ones before it remain
// linked.
int pmf_AddConversionSet(PMF_HANDLE& handle, PMF_RECORD& parent, const CVL_FILELIST& files,
                         std::uint32_t targetMask, PMF_RECORD* firstRecord,
                         const std::uint32_t* extraInfo) {
  if (!handle.update) return CVL_ERR_READ;
  PMF_RECORD previous;
  for (std::size_t i = 0; i < files.size(); ++i) {
    cvl_Trace(CVL_TRACE_INFO, 0, "PMF adding conversion file %d '%s' '%s'", static_cast<int>(i),
              files[i].path, files[i].name);
    Content c;
    c.file = &files[i];
    PMF_RECORD written;
    // With two files, the first gets index 0 and hangs on the parent's set link, while the second
    // gets index 1 and hangs on the first one's next link.
    Parent p = i == 0 ? Parent{&parent, parent.ownPosition}
                      : Parent{&previous, previous.ownPosition};
    if (int rc = WriteFile(handle, p, PMF_SECTION_CONVERTED, c, targetMask,
                           static_cast<std::int32_t>(i), extraInfo, &written))
      return rc;
    if (i == 0 && firstRecord) *firstRecord = written;
    previous = written;
  }
  return CVL_OK;
}

namespace {

// Supplies the parent for a new set, which has to be linked from the last head to keep the chain
// whole.
int LastSetHead(PMF_HANDLE& handle, PMF_RECORD& head) {
  Walker walker(handle);
  std::vector<PMF_RECORD> heads;
  if (int rc = walker.SetHeads(heads)) return rc;
  if (heads.empty()) return CVL_ERR_READ;  // a conversion needs originals to hang under
  head = heads.back();
  return CVL_OK;
}

}  // namespace

// Makes a set of one file, with the file's own format as the target.
int PMF_AddConvertedFile(PMF_HANDLE& handle, const CVL_FILESPEC& file) {
  PMF_RECORD head;
  if (int rc = LastSetHead(handle, head)) return rc;
  return pmf_AddConversionSet(handle, head, CVL_FILELIST{file}, file.format, nullptr, nullptr);
}

// Records a failed conversion as a set of its own. Error 0 is refused because WriteFile would take
// it as a normal file and open the path.
int PMF_AddErrorRecord(PMF_HANDLE& handle, const CVL_FILESPEC& file, std::uint16_t error) {
  if (!handle.update || error == 0) return CVL_ERR_READ;
  PMF_RECORD head;
  if (int rc = LastSetHead(handle, head)) return rc;
  CVL_FILESPEC spec = file;
  cvl_SetText(spec.path, "Error");
  Content c;
  c.file = &spec;
  c.error = error;
  return WriteFile(handle, Parent{&head, head.ownPosition}, PMF_SECTION_CONVERTED, c, file.format,
                   0, nullptr, nullptr);
}

// Works only while the container holds exactly one set, so a second conversion is refused. The
// same condition makes heads[0] the last head, as pmf_AddConversionSet needs.
int PMF_AddConversion(PMF_HANDLE& handle, const CVL_FILELIST& files, std::uint32_t targetMask) {
  Walker walker(handle);
  std::vector<PMF_RECORD> heads;
  if (int rc = walker.SetHeads(heads)) return rc;
  if (heads.size() != 1) return CVL_ERR_READ;
  return pmf_AddConversionSet(handle, heads[0], files, targetMask, nullptr, nullptr);
}

// Starts at `first` and uses a new Walker, not the stream passed in. Unlike PMF_ExtractSet it does
// not clear `files` or `errors` but adds to them.
int pmf_ExtractChain(PMF_HANDLE& handle, CVL_STREAM&, CVL_FILELIST& files,
                     const PMF_RECORD& first, const char* tmpl,
                     std::vector<std::uint16_t>* errors, bool keepNonPictures) {
  Walker walker(handle);
  std::vector<PMF_RECORD> records;
  if (int rc = walker.SetRecords(first, records)) return rc;
  return ExtractRecords(walker, records, tmpl, files, errors, keepNonPictures);
}

// Extracts one set by its number from 0. The outputs are cleared first, so nothing from an earlier
// call remains. A number without a set is no error: the call succeeds with an empty list.
int PMF_ExtractSet(PMF_HANDLE& handle, CVL_FILELIST& files, const char* tmpl, int setNumber,
                   std::vector<std::uint16_t>* errors, bool* furtherSet, bool onlyIfFurtherSet,
                   bool keepNonPictures) {
  files.clear();
  if (errors) errors->clear();
  if (furtherSet) *furtherSet = false;
  Walker walker(handle);
  std::vector<PMF_RECORD> heads;
  if (int rc = CountedHeads(walker, heads)) return rc;
  if (setNumber < 0 || static_cast<std::size_t>(setNumber) >= heads.size()) return CVL_OK;
  // With three sets, number 1 has a further one (2 < 3) and number 2 has none.
  const bool further = static_cast<std::size_t>(setNumber) + 1 < heads.size();
  if (furtherSet) *furtherSet = further;
  if (onlyIfFurtherSet && !further) return CVL_OK;
  std::vector<PMF_RECORD> records;
  if (int rc = walker.SetRecords(heads[setNumber], records)) return rc;
  return ExtractRecords(walker, records, tmpl, files, errors, keepNonPictures);
}

// Looks only at the first set and takes real files with at least one bit of `flagMask`, so a mask
// of 0 selects none. Tag 0 accepts every tag. Embedded parts written under their own name exist on
// disk but are not listed.
int PMF_ExtractByFlags(PMF_HANDLE& handle, CVL_FILELIST& files, const char* tmpl,
                       std::uint32_t flagMask, std::uint16_t tag) {
  files.clear();
  Walker walker(handle);
  std::vector<PMF_RECORD> heads, records, chosen;
  if (int rc = walker.SetHeads(heads)) return rc;
  if (heads.empty()) return CVL_OK;
  if (int rc = walker.SetRecords(heads[0], records)) return rc;
  for (const PMF_RECORD& r : records)
    if (!r.IsProperty() && !r.IsError() && (r.flags & flagMask) && (tag == 0 || r.tag == tag))
      chosen.push_back(r);
  return ExtractRecords(walker, chosen, tmpl, files, nullptr, false);
}

// Deletes from disk each file of `all` that `keep` lacks. Paths are compared character by
// character, so both lists must come from the same extraction.
void pmf_RemoveUnlisted(const CVL_FILELIST& all, const CVL_FILELIST& keep) {
  for (const CVL_FILESPEC& f : all) {
    const bool kept = std::any_of(keep.begin(), keep.end(), [&](const CVL_FILESPEC& k) {
      return std::strcmp(k.path, f.path) == 0;
    });
    if (!kept) std::remove(f.path);
  }
}

// Extracts the whole set and then deletes the files not chosen. Embedded parts written under their
// own name are not in the list and therefore stay.
int PMF_ExtractAlternative(PMF_HANDLE& handle, int setNumber, int alternative,
                           CVL_FILELIST& files, const char* tmpl) {
  CVL_FILELIST all;
  files.clear();
  if (int rc = PMF_ExtractSet(handle, all, tmpl, setNumber, nullptr, nullptr, false, false)) {
    // An empty keep list removes everything extracted before the failure.
    pmf_RemoveUnlisted(all, {});
    return rc;
  }
  // A run is a series of flagged files closed by one without the flag. With A and B flagged and C
  // not, alternative 0 picks A, 1 picks B, and 2 or more picks C.
  int run = 0;  // position in the current run of files marked as having an alternative
  for (const CVL_FILESPEC& f : all) {
    if (f.flags & PMF_FLAG_ALTERNATIVE) {
      if (run == alternative) files.push_back(f);
      ++run;
    } else {
      // At the closing file `run` is the number of flagged files before it. For a file without
      // alternatives that is 0, so it is kept for any number from 0 up.
      if (alternative >= run) files.push_back(f);
      run = 0;
    }
  }
  pmf_RemoveUnlisted(all, files);
  return CVL_OK;
}

int PMF_GetSetCount(PMF_HANDLE& handle, int& count) {
  count = 0;
  Walker walker(handle);
  std::vector<PMF_RECORD> heads;
  if (int rc = CountedHeads(walker, heads)) return rc;
  count = static_cast<int>(heads.size());
  return CVL_OK;
}

// Combines the format bits of the first set's files. Error records contribute their format and are
// counted; property records are not.
int PMF_GetOriginalFormats(PMF_HANDLE& handle, std::uint32_t& formats, int* count) {
  formats = 0;
  if (count) *count = 0;
  Walker walker(handle);
  std::vector<PMF_RECORD> heads, records;
  if (int rc = walker.SetHeads(heads)) return rc;
  if (heads.empty()) return CVL_OK;
  if (int rc = walker.SetRecords(heads[0], records)) return rc;
  for (const PMF_RECORD& r : records) {
    if (r.IsProperty()) continue;
    formats |= r.format;
    if (count) ++*count;
  }
  return CVL_OK;
}

// Describes a set without extracting it. Unlike PMF_ExtractSet, a number without a set gives
// CVL_ERR_NO_MATCH. A set with only property records succeeds with the cleared outputs.
int PMF_GetSetInfo(PMF_HANDLE& handle, int setNumber, bool& furtherWithoutError,
                   std::uint32_t& format, int& longestAlternativeRun) {
  furtherWithoutError = false;
  format = 0;
  longestAlternativeRun = 0;
  Walker walker(handle);
  std::vector<PMF_RECORD> heads, records;
  if (int rc = CountedHeads(walker, heads)) return rc;
  if (setNumber < 0 || static_cast<std::size_t>(setNumber) >= heads.size())
    return CVL_ERR_NO_MATCH;
  if (int rc = walker.SetRecords(heads[setNumber], records)) return rc;
  // Property records go first, so that index 0 is the first real file or error record.
  records.erase(std::remove_if(records.begin(), records.end(),
                               [](const PMF_RECORD& r) { return r.IsProperty(); }),
                records.end());
  if (records.empty()) return CVL_OK;
  format = records[0].IsError() ? 0 : records[0].format;
  int run = 0;
  // Starts at the second record; the first one gives only the format. Flags set, set, clear, set
  // on records 1 to 4 make runs of 1, 2, 0, 1 and a longest run of 2.
  for (std::size_t i = 1; i < records.size(); ++i) {
    if (!records[i].IsError()) furtherWithoutError = true;
    run = (records[i].flags & PMF_FLAG_ALTERNATIVE) ? run + 1 : 0;
    longestAlternativeRun = std::max(longestAlternativeRun, run);
  }
  return CVL_OK;
}

// Finds the first set whose files all match, without extracting anything. On success `setCount` is
// that set's number counted from 1; without a match it is the number of all sets.
int PMF_FindSetByFormat(PMF_HANDLE& handle, std::uint32_t formatMask, CVL_FILELIST& files,
                        int& setCount) {
  files.clear();
  setCount = 0;
  Walker walker(handle);
  std::vector<PMF_RECORD> heads;
  if (int rc = CountedHeads(walker, heads)) return rc;
  for (const PMF_RECORD& head : heads) {
    ++setCount;
    // Skipped sets have been counted already, so `setCount` still fits the order in the container.
    if (head.IsProperty() || head.format == CVL_MSK_EML) continue;
    std::vector<PMF_RECORD> records;
    if (int rc = walker.SetRecords(head, records)) return rc;
    // A single error record or one file outside the mask rules out the set, while property records
    // have no say.
    bool all = true;
    for (const PMF_RECORD& r : records)
      if (!r.IsProperty() && (r.IsError() || !(r.format & formatMask))) all = false;
    if (!all) continue;
    // The path stays empty because no file is written; callers get name, format, flags and tag.
    for (const PMF_RECORD& r : records)
      if (!r.IsProperty()) files.push_back(cvl_MakeFileSpec("", r.name, r.format, r.flags, r.tag));
    return CVL_OK;
  }
  return CVL_ERR_NO_MATCH;
}

// Returns the records as stored, property and error records included, with one inner list per set.
// It uses SetHeads, so a lone set of property records appears here although PMF_GetSetCount
// answers 0 for it.
int PMF_ListRecords(PMF_HANDLE& handle, std::vector<std::vector<PMF_RECORD>>& sets) {
  sets.clear();
  Walker walker(handle);
  std::vector<PMF_RECORD> heads;
  if (int rc = walker.SetHeads(heads)) return rc;
  for (const PMF_RECORD& head : heads) {
    sets.emplace_back();
    if (int rc = walker.SetRecords(head, sets.back())) return rc;
  }
  return CVL_OK;
}
