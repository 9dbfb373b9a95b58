/*
 * Reads, checks, repairs and packs fixed-size send records. Accessors reach a field by its byte
 * offset, and the checks build on each other: raw text first, then a single address, then the
 * whole record. TSendRepair and TSendCheckSemantics both start from that whole-record check. The
 * message builders wrap the record, and for documents and journals also a file reference, in
 * object descriptors and hand them to SMI_GenObject; they do not run the checks themselves, so a
 * caller who wants a checked record must do that first.
 */
#include "tpxclient/tsend.h"

#include <atomic>
#include <cstring>

#include "tpxclient/address.h"
#include "tpxclient/smi.h"
#include "tpxclient/wire.h"
#include "trace.h"
#include "win32/codepage.h"
#include "win32/file_system.h"

namespace wire = tpx::wire;
namespace off = tsend_offset;
using tpx::detail::kTraceDebug;
using tpx::detail::kTraceDetail;
using tpx::detail::kTraceInfo;
using tpx::detail::kTraceWarning;

std::uint16_t t_send::u16(std::size_t offset) const { return wire::GetU16(field(offset)); }
std::uint32_t t_send::u32(std::size_t offset) const { return wire::GetU32(field(offset)); }
void t_send::set_u16(std::size_t offset, std::uint16_t v) { wire::PutU16(field(offset), v); }
void t_send::set_u32(std::size_t offset, std::uint32_t v) { wire::PutU32(field(offset), v); }

std::string t_send::text(std::size_t offset, std::size_t size) const {
  return wire::GetFieldText(field(offset), size);
}

// Cuts the value to size - 1 bytes, so a 64-byte field takes at most 63 and keeps room for the
// terminator. The size must be at least 1: with 0 the subtraction would wrap and nothing would be
// cut.
void t_send::set_text(std::size_t offset, std::size_t size, const std::string& value) {
  wire::PutFieldText(field(offset), size, std::string_view(value).substr(0, size - 1));
}

SmiDate t_send::date(std::size_t offset) const {
  const std::uint8_t* p = field(offset);
  return SmiDate{static_cast<std::int8_t>(p[0]), static_cast<std::int8_t>(p[1]),
                 static_cast<std::int8_t>(p[2]), static_cast<std::int8_t>(p[3]),
                 static_cast<std::int8_t>(p[4]), static_cast<std::int8_t>(p[5]),
                 static_cast<std::int8_t>(p[6]), static_cast<std::int8_t>(p[7])};
}

// Stores century, year, month, day, hour, minute, second and mark as one byte each, the order in
// which date() reads them back. Nothing is range-checked here; the bytes go through unchanged.
void t_send::set_date(std::size_t offset, const SmiDate& d) {
  const std::int8_t bytes8[8] = {d.century, d.year, d.month, d.day, d.hour, d.minute, d.second, d.mark};
  std::uint8_t* p = field(offset);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(bytes8[i]);
}

namespace {

// A 64-byte field as a terminated text, for log lines and generator arguments.
struct Text64 {
  // One byte longer than the field and zeroed, so the text ends even when all 64 field bytes are
  // used.
  char text[65] = {};
  // Copies 64 bytes whatever the text length, so the pointer must lead to at least that many
  // readable bytes.
  explicit Text64(const std::uint8_t* field) { std::memcpy(text, field, 64); }
};

// One address field to check; the level applies to the log lines of its failures and has no
// influence on the result.
struct AddressField {
  const char* name;
  std::size_t offset;
  int level;
};

// The order in which the checks run.
constexpr AddressField kAddressChecks[] = {
    {"recipient", off::kRecipient, kTraceDetail},
    {"org_recipient", off::kOrgRecipient, kTraceDetail},
    {"owner_recipient", off::kOwnerRecipient, kTraceDetail},
    {"trans_recipient", off::kTransRecipient, kTraceDetail},
    {"originator", off::kOriginator, kTraceInfo},
    {"org_originator", off::kOrgOriginator, kTraceDetail},
    {"owner_originator", off::kOwnerOriginator, kTraceDetail},
    {"trans_originator", off::kTransOriginator, kTraceDetail},
};

// Shared by all threads; once set it stays set, which limits the consistency notice to one per
// process.
std::atomic<bool> consistency_reported{false};

}  // namespace

// Accepts a field whose text ends within its size, holds no control character except 0x15 and is
// followed by zeros only. An empty text passes. With size 4, the bytes 'a' 'b' 0 0 pass, while 'a'
// 0 'b' 0 fail as garbage. The reason is written only on failure.
bool TSendCheckText(std::size_t size, std::string* reason, const char* name,
                    const std::uint8_t* bytes) {
  auto fail = [&](const std::string& why) {
    if (reason != nullptr) *reason = std::string("Field ") + (name ? name : "") + ": " + why;
    return false;
  };
  if (size == 0 || bytes == nullptr) return fail("string exceeds fieldsize");
  // A zero in the last byte guarantees that the scan below stops inside the field.
  if (bytes[size - 1] != 0) return fail("string exceeds fieldsize");
  std::size_t i = 0;
  for (; bytes[i] != 0; ++i) {
    const std::uint8_t c = bytes[i];
    // The byte is unsigned, so code-page characters from 0x80 up pass this test.
    if (c != 0x15 && c < 0x20) {
      char why[48];
      std::snprintf(why, sizeof why, "illegal char 0x%02x in string", c);
      return fail(why);
    }
  }
  // Goes on from the terminator the scan found. The last byte is left out because it was tested
  // above; a text of size - 1 characters leaves nothing to look at.
  for (; i < size - 1; ++i)
    if (bytes[i] != 0) return fail("garbage after terminating 0");
  return true;
}

// Checks the raw text first, because only a terminated field may be handed to the parser, then the
// address form, then the length and characters of its system part. Each failure writes one log
// line that names the record's originator and recipient.
bool TSendCheckAddress(const char* name, const t_send& record, const std::uint8_t* field,
                       std::size_t size, int level) {
  const Text64 org(record.field(off::kOriginator)), rec(record.field(off::kRecipient));
  const unsigned long mid = record.mid();
  std::string reason;
  if (!TSendCheckText(size, &reason, name, field)) {
    CUtil_Trace(level, nullptr, "t_send mid=%lu org=%s rec=%s ERROR=%s", mid, org.text, rec.text,
                reason.c_str());
    return false;
  }
  // An unused address is valid; a record need not fill all its address fields.
  if (field[0] == 0) return true;
  // The field is terminated within its size (checked above).
  const char* content = reinterpret_cast<const char*>(field);
  // Zeroed because the system name is checked as a field below, where leftover bytes after its end
  // would count as garbage.
  char system[ADDRESS_SIZE] = {}, user[ADDRESS_SIZE] = {};
  if (!Adress_Parse(content, system, nullptr, user)) {
    CUtil_Trace(level, nullptr, "t_send mid=%lu content='%s' fieldname=%s ERROR=%s (org=%s rec=%s)",
                mid, content, name, "bad address type", org.text, rec.text);
    return false;
  }
  // Looks at the first 16 bytes of the buffer, so a system name may have at most 15 characters; a
  // longer one has a nonzero byte 15 and is refused.
  if (!TSendCheckText(16, &reason, "system", reinterpret_cast<const std::uint8_t*>(system))) {
    CUtil_Trace(level, nullptr, "t_send mid=%lu content='%s' ERROR=%s - corrupt (org=%s rec=%s)",
                mid, content, reason.c_str(), org.text, rec.text);
    return false;
  }
  return true;
}

// Checks plain text without parsing it as an address. The log copies of originator and recipient
// are made only after a failure.
bool TSendCheckField(const char* name, const t_send& record, const std::uint8_t* field,
                     std::size_t size, int level) {
  std::string reason;
  if (TSendCheckText(size, &reason, name, field)) return true;
  const Text64 org(record.field(off::kOriginator)), rec(record.field(off::kRecipient));
  CUtil_Trace(level, nullptr, "t_send mid=%lu org=%s rec=%s ERROR=%s",
              static_cast<unsigned long>(record.mid()), org.text, rec.text, reason.c_str());
  return false;
}

// True when all address fields pass. The other text fields are checked for the log alone, so a
// record with a bad subject can still return true.
bool TSendCheck(const t_send& record) {
  bool ok = true;
  // The call stands to the left of "&& ok" so that it runs for each field; the other way round,
  // the first failure would keep later fields from being checked and logged.
  for (const AddressField& a : kAddressChecks)
    ok = TSendCheckAddress(a.name, record, record.field(a.offset), off::kAddressSize, a.level) && ok;
  // Reported only; they do not decide the result.
  TSendCheckField("subject", record, record.field(off::kSubject), off::kSubjectSize, kTraceDetail);
  TSendCheckField("statustext", record, record.field(off::kStatusText), off::kStatusTextSize,
                  kTraceDetail);
  TSendCheckField("kostenstelle", record, record.field(off::kKostenstelle),
                  off::kKostenstelleSize, kTraceDetail);
  TSendCheckField("filename", record, record.field(off::kFilename), off::kFilenameSize,
                  kTraceDetail);
  // exchange returns the old value, so when several threads fail at once just one of them gets
  // false and writes the notice. A record that passes does not touch the flag.
  if (!ok && !consistency_reported.exchange(true)) {
    CUtil_Trace(kTraceInfo, nullptr,
                "Software consistency check: FAILURE - this can be an internal error");
    CUtil_Trace(kTraceDebug, nullptr, "Consistency: please inform Zelbrin development if possible");
  }
  return ok;
}

// Returns true at once for a record that already passes. Otherwise it rewrites the texts in a copy
// and checks that, so on a false return the caller's record is unchanged.
bool TSendRepair(t_send& record) {
  if (TSendCheck(record)) return true;
  // A text that fills its field cannot be repaired without losing characters.
  struct Limit {
    std::size_t offset, size;
  };
  // Covers more than the fields rewritten below: an unterminated status text or second file name
  // also stops the repair.
  static constexpr Limit kLimits[] = {
      {off::kOwnerOriginator, 64}, {off::kOriginator, 64},     {off::kOrgOriginator, 64},
      {off::kOwnerRecipient, 64},  {off::kRecipient, 64},      {off::kOrgRecipient, 64},
      {off::kTransOriginator, 64}, {off::kTransRecipient, 64}, {off::kText548, 16},
      {off::kText692, 32},         {off::kText724, 32},        {off::kStatusText, 80},
      {off::kFilename, 128},       {off::kFilename2, 128},
  };
  // A length equal to the field size means there is no terminator: in a 64-byte field 63
  // characters are accepted and 64 are refused.
  for (const Limit& l : kLimits)
    if (wire::FieldTextLength(record.field(l.offset), l.size) >= l.size) return false;
  t_send copy = record;
  static constexpr std::size_t kRewritten[] = {
      off::kOwnerOriginator, off::kOriginator,      off::kOrgOriginator,   off::kOwnerRecipient,
      off::kRecipient,       off::kOrgRecipient,    off::kTransOriginator, off::kTransRecipient,
  };
  // Only the text is carried over, not the bytes behind its terminator. Characters within the text
  // stay, so an illegal one or a malformed address is still caught by the next check.
  for (std::size_t o : kRewritten) copy.set_text(o, 64, record.text(o, 64));
  copy.set_text(off::kFilename, off::kFilenameSize, record.text(off::kFilename, off::kFilenameSize));
  // Checks the copy before it replaces the record; a failure here can log the same fields a second
  // time.
  if (!TSendCheck(copy)) return false;
  CUtil_Trace(kTraceInfo, nullptr, "Successfully fixed t_send");
  record = copy;
  return true;
}

// Adds two rules to the structural check: the mid must not be zero, and the document type must be
// document or report. It stops at the first rule broken.
bool TSendCheckSemantics(const t_send& record) {
  if (!TSendCheck(record)) return false;
  const Text64 org(record.field(off::kOriginator)), rec(record.field(off::kRecipient));
  if (record.mid() == 0) {
    CUtil_Trace(kTraceWarning, nullptr, "TS semantics: mid is zero. (org=%s, rec=%s)", org.text,
                rec.text);
    return false;
  }
  const std::uint16_t type = record.doc_type();
  if (type != TS_DOCTYPE_DOCUMENT && type != TS_DOCTYPE_REPORT) {
    CUtil_Trace(kTraceWarning, nullptr,
                "TS semantics mid=%lu: document type is invalid (org=%s, rec=%s)",
                static_cast<unsigned long>(record.mid()), org.text, rec.text);
    return false;
  }
  return true;
}

// --- Message builders --------------------------------------------------------------------------

namespace {

// The descriptor points into the record and copies nothing, so the record must stay alive and
// unchanged until the message is built.
SMI_OBJDESC RecordObject(const t_send& record) {
  SMI_OBJDESC d;
  d.tag = SMI_OBJTAG_SEND;
  d.length = static_cast<std::uint32_t>(t_send::kSize);
  d.type = SMI_OBJTYPE_DATA;
  d.data = record.bytes.data();
  return d;
}

// The length is the size of the file's content as the caller gives it, not the length of the name.
// The name is held by pointer and must outlive the descriptor.
SMI_OBJDESC FileObject(const char* name, std::uint32_t length) {
  SMI_OBJDESC d;
  d.tag = SMI_OBJTAG_DOC;
  d.length = length;
  d.type = SMI_OBJTYPE_FILE;
  d.data = name;
  return d;
}

// Both address pointers must lead to full 64-byte fields, which are copied into terminated texts
// for the generator.
std::uint8_t* Build(const std::uint8_t* sender, const std::uint8_t* recipient, int count,
                    const SMI_OBJDESC* objects) {
  const Text64 from(sender), to(recipient);
  return SMI_GenObject(from.text, to.text, 0, SMI_SEND, SMI_REQUEST, 0, count, objects);
}

// Size of a local file (a Windows path), 0 when it cannot be read.
std::uint32_t FileSizeOrZero(const std::string& name) {
  // Room for one unit per byte plus the terminator, which the -1 below includes in the conversion.
  std::u16string wide(name.size() + 1, u'\0');
  if (MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, wide.data(),
                          static_cast<int>(wide.size())) == 0)
    return 0;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return 0;
  // A file of 4 GiB or more does not fit the 32-bit result and gives 0, as a directory does;
  // callers cannot tell these from an empty file.
  if (data.nFileSizeHigh != 0 || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return 0;
  return data.nFileSizeLow;
}

// The name with its extension replaced by "pmf" (".pmf" appended when it has none).
std::string WithPmfExtension(const std::string& name) {
  // A dot counts as the start of an extension only after the last separator: C:\a.b\doc becomes
  // C:\a.b\doc.pmf, and C:\a\doc.txt becomes C:\a\doc.pmf.
  const std::size_t sep = name.find_last_of("\\/:");
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && (sep == std::string::npos || dot > sep))
    return name.substr(0, dot + 1) + "pmf";
  return name + ".pmf";
}

}  // namespace

// Sends the record and its file from originator to recipient. The file length comes from the
// record; the disk is not asked.
std::uint8_t* TSendBuildDocumentMessage(const t_send& record) {
  // Kept in a local because the file descriptor points at its characters until Build returns.
  const std::string file = record.filename();
  const SMI_OBJDESC objects[2] = {RecordObject(record), FileObject(file.c_str(), record.length())};
  return Build(record.field(off::kOriginator), record.field(off::kRecipient), 2, objects);
}

// The address fields are swapped, since a report travels back from the recipient to the
// originator.
std::uint8_t* TSendBuildReportMessage(const t_send& record) {
  const SMI_OBJDESC object = RecordObject(record);
  return Build(record.field(off::kRecipient), record.field(off::kOriginator), 1, &object);
}

std::uint8_t* TSendBuildRecordMessage(const t_send& record) {
  const SMI_OBJDESC object = RecordObject(record);
  return Build(record.field(off::kOriginator), record.field(off::kRecipient), 1, &object);
}

// Sends a copy of the record, adjusted for PMF attachments, with a file. The second file name
// takes precedence and its size is read from disk; without it, the first name and the record's own
// length are used.
std::uint8_t* TSendBuildJournalMessage(const t_send& record) {
  t_send copy = record;
  // The format changes for each PMF attachment, even if the new name turns out too long to store.
  if (record.attachment_kind() == TS_ATTACHMENT_PMF) {
    copy.set_format(TS_FORMAT_MULTI_OBJECTS);
    const std::string renamed =
        WithPmfExtension(record.text(off::kAttachment, off::kAttachmentSize));
    // A name that would no longer fit the block keeps its old form.
    if (renamed.size() < off::kAttachmentSize)
      copy.set_text(off::kAttachment, off::kAttachmentSize, renamed);
  }
  std::string file = record.filename2();
  std::uint32_t length;
  if (!file.empty()) {
    // An unreadable file gives length 0 here and the message is still built.
    length = FileSizeOrZero(file);
  } else {
    file = record.filename();
    length = record.length();
  }
  const SMI_OBJDESC objects[2] = {RecordObject(copy), FileObject(file.c_str(), length)};
  return Build(record.field(off::kOriginator), record.field(off::kRecipient), 2, objects);
}

// Returns null for a null block. The array size in the parameter is not enforced by the language,
// so the caller must supply SMI_BUSYLINE_SIZE bytes.
std::uint8_t* SmiBuildBusyLineRequest(const std::uint8_t block[SMI_BUSYLINE_SIZE]) {
  if (block == nullptr) return nullptr;
  SMI_OBJDESC d;
  d.tag = SMI_OBJTAG_BUSYLINE;
  d.length = static_cast<std::uint32_t>(SMI_BUSYLINE_SIZE);
  d.type = SMI_OBJTYPE_DATA;
  d.data = block;
  return SMI_GenObject("APL", "ZVK:NRT", 0, SMI_BUSYLINE, SMI_REQUEST, 0, 1, &d);
}
