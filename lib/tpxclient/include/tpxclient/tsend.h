// The send record `t_send`: the fixed 2024-byte record that describes one document or report on
// its way through store-and-forward (object tag 1 of SMI_SEND requests, the journals' record).
// The record is kept as its wire bytes, with typed accessors for the fields the library uses, so
// that fields owned by the servers and the host programs travel unchanged. Also here: the
// consistency checks and repair, the code-page conversion of its texts, and the small message
// builders that carry it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/smi_date.h"

// Field offsets and sizes.
namespace tsend_offset {
inline constexpr std::size_t kMid = 0;
inline constexpr std::size_t kOwnerOriginator = 36;
inline constexpr std::size_t kOriginator = 100;
inline constexpr std::size_t kOrgOriginator = 164;
inline constexpr std::size_t kOwnerRecipient = 228;
inline constexpr std::size_t kRecipient = 292;
inline constexpr std::size_t kOrgRecipient = 356;
inline constexpr std::size_t kTransOriginator = 420;
inline constexpr std::size_t kTransRecipient = 484;
inline constexpr std::size_t kAddressSize = 64;
inline constexpr std::size_t kText548 = 548;  // char[16]
inline constexpr std::size_t kCallerBlock = 564;
inline constexpr std::size_t kCallerBlockSize = 128;
inline constexpr std::size_t kText692 = 692;  // char[32]
inline constexpr std::size_t kText724 = 724;  // char[32]
inline constexpr std::size_t kDocType = 756;
inline constexpr std::size_t kSuccessCode = 758;
inline constexpr std::size_t kTOri = 764;
inline constexpr std::size_t kTRec = 772;
inline constexpr std::size_t kField780 = 780;
inline constexpr std::size_t kField784 = 784;
inline constexpr std::size_t kTRrec = 788;
inline constexpr std::size_t kStatusText = 796;
inline constexpr std::size_t kStatusTextSize = 80;
inline constexpr std::size_t kOptions = 876;
inline constexpr std::size_t kField880 = 880;
inline constexpr std::size_t kField884 = 884;
inline constexpr std::size_t kField888 = 888;
inline constexpr std::size_t kKostenstelle = 892;
inline constexpr std::size_t kKostenstelleSize = 64;
inline constexpr std::size_t kTNst = 956;
inline constexpr std::size_t kMaxReps = 996;
inline constexpr std::size_t kRepx = 1004;  // u16[5]
inline constexpr std::size_t kRept = 1014;  // u16[5]
inline constexpr std::size_t kReport = 1024;  // u32[5]
inline constexpr std::size_t kField1044 = 1044;
inline constexpr std::size_t kField1048 = 1048;
inline constexpr std::size_t kFilename = 1056;
inline constexpr std::size_t kFilenameSize = 128;
inline constexpr std::size_t kFormat = 1184;
inline constexpr std::size_t kLength = 1196;
inline constexpr std::size_t kPriority = 1200;
inline constexpr std::size_t kField1202 = 1202;
inline constexpr std::size_t kText1204 = 1204;  // char[64]
inline constexpr std::size_t kText1268 = 1268;  // char[64]
inline constexpr std::size_t kField1332 = 1332;
inline constexpr std::size_t kField1344 = 1344;
inline constexpr std::size_t kAttachmentKind = 1356;
inline constexpr std::size_t kAttachment = 1360;
inline constexpr std::size_t kAttachmentSize = 256;
inline constexpr std::size_t kCondFlag = 1616;
inline constexpr std::size_t kField1684 = 1684;
inline constexpr std::size_t kSubject = 1688;
inline constexpr std::size_t kSubjectSize = 80;
inline constexpr std::size_t kFilename2 = 1768;
inline constexpr std::size_t kFilename2Size = 128;
inline constexpr std::size_t kStatusId = 1896;
inline constexpr std::size_t kStatusMark = 1898;
inline constexpr std::size_t kStatusArgs = 1900;
inline constexpr std::size_t kStatusArgsSize = 124;
inline constexpr std::size_t kStatusBlock = 1896;
inline constexpr std::size_t kStatusBlockSize = 128;
}  // namespace tsend_offset

inline constexpr std::uint16_t TS_DOCTYPE_DOCUMENT = 1;
inline constexpr std::uint16_t TS_DOCTYPE_REPORT = 2;
inline constexpr std::uint32_t TS_OPTION_SEND_MID = 0x400;   // the mid travels with a send
inline constexpr std::uint16_t TS_ATTACHMENT_PMF = 5915;    // attachment block names a container
inline constexpr std::uint32_t TS_FORMAT_MULTI_OBJECTS = 0x40000;
inline constexpr std::uint16_t TS_STATUS_MARK = 0xFC02;

struct t_send {
  static constexpr std::size_t kSize = 2024;
  std::array<std::uint8_t, kSize> bytes{};

  // Raw access to any field.
  std::uint8_t* field(std::size_t offset) { return bytes.data() + offset; }
  const std::uint8_t* field(std::size_t offset) const { return bytes.data() + offset; }
  std::uint16_t u16(std::size_t offset) const;
  std::uint32_t u32(std::size_t offset) const;
  void set_u16(std::size_t offset, std::uint16_t v);
  void set_u32(std::size_t offset, std::uint32_t v);
  // A text field up to its first zero (at most `size` characters).
  std::string text(std::size_t offset, std::size_t size) const;
  // Writes a text into a field, zero-padded, cut to size - 1 characters so that it stays
  // terminated.
  void set_text(std::size_t offset, std::size_t size, const std::string& value);
  // An 8-byte date field (t_ori, t_rec, t_rrec, t_nst).
  SmiDate date(std::size_t offset) const;
  void set_date(std::size_t offset, const SmiDate& value);

  std::uint32_t mid() const { return u32(tsend_offset::kMid); }
  void set_mid(std::uint32_t v) { set_u32(tsend_offset::kMid, v); }
  std::string originator() const { return text(tsend_offset::kOriginator, 64); }
  void set_originator(const std::string& v) { set_text(tsend_offset::kOriginator, 64, v); }
  std::string recipient() const { return text(tsend_offset::kRecipient, 64); }
  void set_recipient(const std::string& v) { set_text(tsend_offset::kRecipient, 64, v); }
  std::uint16_t doc_type() const { return u16(tsend_offset::kDocType); }
  void set_doc_type(std::uint16_t v) { set_u16(tsend_offset::kDocType, v); }
  std::string filename() const { return text(tsend_offset::kFilename, 128); }
  void set_filename(const std::string& v) { set_text(tsend_offset::kFilename, 128, v); }
  std::string filename2() const { return text(tsend_offset::kFilename2, 128); }
  void set_filename2(const std::string& v) { set_text(tsend_offset::kFilename2, 128, v); }
  std::uint32_t length() const { return u32(tsend_offset::kLength); }
  void set_length(std::uint32_t v) { set_u32(tsend_offset::kLength, v); }
  std::uint32_t format() const { return u32(tsend_offset::kFormat); }
  void set_format(std::uint32_t v) { set_u32(tsend_offset::kFormat, v); }
  std::uint16_t attachment_kind() const { return u16(tsend_offset::kAttachmentKind); }
  std::string subject() const { return text(tsend_offset::kSubject, 80); }
  void set_subject(const std::string& v) { set_text(tsend_offset::kSubject, 80, v); }
  std::string status_text() const { return text(tsend_offset::kStatusText, 80); }
};

// --- Checks (reports go to the trace hook of the procedural text functions) ------------------

// True when the `size`-byte field holds a clean text: terminated within the field, only the bytes
// 0x15 and 0x20 to 0xFF before the terminator, only zeros after it. Otherwise false, with the
// reason ("Field <name>: ...") in `reason` when given.
bool TSendCheckText(std::size_t size, std::string* reason, const char* name,
                    const std::uint8_t* bytes);
// True when the address field is a clean text that is empty or a parseable address.
bool TSendCheckAddress(const char* name, const t_send& record, const std::uint8_t* field,
                       std::size_t size, int level);
// TSendCheckText with the failure reported at `level`.
bool TSendCheckField(const char* name, const t_send& record, const std::uint8_t* field,
                     std::size_t size, int level);
// True when all eight address fields pass.
bool TSendCheck(const t_send& record);
// True when the record passes or could be repaired in place.
bool TSendRepair(t_send& record);
// TSendCheck, a mid other than 0 and a document type of 1 or 2.
bool TSendCheckSemantics(const t_send& record);
// Convert the text fields between the ANSI and the OEM code page in place.
void TSendAnsiToOem(t_send& record);
void TSendOemToAnsi(t_send& record);

// --- Message builders (new malloc'ed SMI messages, or null) -----------------------------------

std::uint8_t* TSendBuildDocumentMessage(const t_send& record);
std::uint8_t* TSendBuildReportMessage(const t_send& record);
std::uint8_t* TSendBuildRecordMessage(const t_send& record);
std::uint8_t* TSendBuildJournalMessage(const t_send& record);
inline constexpr std::size_t SMI_BUSYLINE_SIZE = 76;
std::uint8_t* SmiBuildBusyLineRequest(const std::uint8_t block[SMI_BUSYLINE_SIZE]);
