// The client's copy of one journal entry (`JRNREC`): a kind word telling where the copy came
// from, a spare word, and the 2024-byte entry as the service provider returns it. Fields are read
// and written by byte offset, little-endian, with explicit sizes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/smi_date.h"

namespace directory {

// Kind words.
inline constexpr std::uint32_t kKindAsk = 39;      // put in before asking: look everywhere
inline constexpr std::uint32_t kKindInbox = 41;    // the inbox map
inline constexpr std::uint32_t kKindOutbox = 42;   // the outbox map or the pending sends
inline constexpr std::uint32_t kKindJournal = 43;  // read from the journal on demand

// Byte offsets in the record (the entry starts at 8).
namespace jrn {
inline constexpr std::size_t kKind = 0;
inline constexpr std::size_t kSpare = 4;
inline constexpr std::size_t kEntry = 8;
inline constexpr std::size_t kMid = 8;
inline constexpr std::size_t kUpdateId = 12;
inline constexpr std::size_t kDeletedBy = 16;
inline constexpr std::size_t kOriginator = 44;
inline constexpr std::size_t kOriginatorTransport = 108;
inline constexpr std::size_t kRecipient = 236;
inline constexpr std::size_t kRecipientTransport = 300;
inline constexpr std::size_t kAltRecipient = 364;
inline constexpr std::size_t kTransportState = 766;
inline constexpr std::size_t kFirstDate = 772;
inline constexpr std::size_t kSecondDate = 788;
inline constexpr std::size_t kStatusText = 804;
inline constexpr std::size_t kReadFlags = 884;
inline constexpr std::size_t kEntryFlags = 888;
inline constexpr std::size_t kSize = 892;
inline constexpr std::size_t kPages = 896;
inline constexpr std::size_t kText17 = 900;
inline constexpr std::size_t kField20 = 1004;
inline constexpr std::size_t kField19 = 1006;
inline constexpr std::size_t kFileName = 1064;
inline constexpr std::size_t kFormat = 1192;
inline constexpr std::size_t kLength = 1204;
inline constexpr std::size_t kPriority = 1208;
inline constexpr std::size_t kForward = 1344;
inline constexpr std::size_t kReadReport1 = 1352;
inline constexpr std::size_t kReadReport2 = 1356;
inline constexpr std::size_t kReadReport3 = 1360;
inline constexpr std::size_t kSubjectMark = 1364;
inline constexpr std::size_t kSubKind = 1366;
inline constexpr std::size_t kSubjectMore = 1388;
inline constexpr std::size_t kExtendedFlags = 1518;
inline constexpr std::size_t kFolder = 1624;
inline constexpr std::size_t kContent = 1692;
inline constexpr std::size_t kSubject = 1696;
inline constexpr std::size_t kStatusBlock = 1904;
}  // namespace jrn

inline constexpr std::int16_t kExtendedSubjectMark = 5933;

struct JRNREC {
  static constexpr std::size_t kRecordSize = 2032;
  std::array<std::uint8_t, kRecordSize> bytes{};

  // A record prepared for asking: kind 39, spare 0, entry zeroed.
  static JRNREC Ask();

  std::uint8_t* entry() { return bytes.data() + jrn::kEntry; }
  const std::uint8_t* entry() const { return bytes.data() + jrn::kEntry; }

  std::uint16_t u16(std::size_t offset) const;
  std::uint32_t u32(std::size_t offset) const;
  std::int16_t i16(std::size_t offset) const { return static_cast<std::int16_t>(u16(offset)); }
  void set_u16(std::size_t offset, std::uint16_t v);
  void set_u32(std::size_t offset, std::uint32_t v);
  // The text of a field up to its first zero, at most `size` characters.
  std::string text(std::size_t offset, std::size_t size) const;
  // Writes a text zero-padded, cut to size - 1 characters.
  void set_text(std::size_t offset, std::size_t size, const std::string& value);
  SmiDate date(std::size_t offset) const;

  std::uint32_t kind() const { return u32(jrn::kKind); }
  void set_kind(std::uint32_t k) { set_u32(jrn::kKind, k); }
  std::uint32_t mid() const { return u32(jrn::kMid); }
  std::uint32_t read_flags() const { return u32(jrn::kReadFlags); }
  std::uint32_t entry_flags() const { return u32(jrn::kEntryFlags); }
  std::uint16_t transport_state() const { return u16(jrn::kTransportState); }
  std::string originator() const { return text(jrn::kOriginator, 64); }
  std::string recipient() const { return text(jrn::kRecipient, 64); }
  std::string subject() const { return text(jrn::kSubject, 80); }
  bool unread() const { return (read_flags() & 1) == 0; }
};
static_assert(sizeof(JRNREC) == JRNREC::kRecordSize);

}  // namespace directory
