// Journal field formatting.
#include "directory/journal_format.h"

#include <algorithm>
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "dba/date_texts.h"
#include "dba/entries.h"
#include "dba/timezone_catalog.h"
#include "directory/address_solving.h"
#include "directory/session.h"
#include "tpxclient/address.h"
#include "tpxclient/report_status.h"
#include "tpxclient/tsend.h"

namespace directory {
namespace {

// Pairs the node name of an address with the service bit that ServiceOfAddress returns for it.
struct ServiceName {
  std::uint32_t bit;
  const char* name;
};
// The service table, in search order.
constexpr ServiceName kServices[] = {
    {1, "EMAIL"},      {0x10000, "SMTP"}, {32, "FAXG3"},       {64, "FAXG4"},      {128, "VOICE"},   {8, "SMS"},
    {2, "EFT"},        {4, "TXSF"},       {16, "ISDNTTX"},     {2048, "CIT"},      {4096, "FAXG3REV"},
    {0x4000, "EFTREV"},
};

// There are two overloads so that the argument has the type %lu or %ld expects; a mismatch would
// be undefined behaviour.
std::string Number(const char* format, unsigned long value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}
std::string Number(const char* format, long value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// Lays the number out low byte first on any machine: 0x1234 becomes 34 12 00 00.
std::string RawU32(std::uint32_t v) {
  std::string raw(4, '\0');
  for (int i = 0; i < 4; ++i) raw[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return raw;
}

// Passing the length keeps zero bytes, which a conversion from a C string would cut off at. Offset
// and length must lie within the record.
std::string RawBytes(const JRNREC& r, std::size_t offset, std::size_t n) {
  return std::string(reinterpret_cast<const char*>(r.bytes.data() + offset), n);
}

// The name to show for one of the record's address pairs.
std::string PeerName(const JRNREC& r, std::size_t address, std::size_t transport) {
  const std::string first = r.text(address, 64);
  const std::string tried = first.empty() ? r.text(transport, 128) : first;
  std::string name;
  // The directory's display name wins. Without one, the text after the first slash is used, so
  // NODE/DESK falls back to DESK, cut to 63 characters and passed on to FormatAddressText.
  if (!tried.empty() && GetAddressDisplayName(tried.c_str(), name)) return name;
  const std::size_t slash = tried.find('/');
  std::string text = (slash == std::string::npos ? tried : tried.substr(slash + 1)).substr(0, 63);
  FormatAddressText(text, tried.c_str());
  return text;
}

std::string Subject(const JRNREC& r) {
  std::string subject = r.subject();
  // The continuation is added only to a subject of exactly 79 characters whose record bears the
  // mark; without the mark the bytes at kSubjectMore are not taken for subject text.
  if (subject.size() == 79 && r.i16(jrn::kSubjectMark) == kExtendedSubjectMark)
    subject += r.text(jrn::kSubjectMore, JRNREC::kRecordSize - jrn::kSubjectMore);
  return subject.substr(0, 255);
}

void ReadStateIcon(const JRNREC& r, FieldResult& out) {
  // The extended flags are read only when the mark is present. This icon comes without text and
  // overrides everything below.
  if (r.i16(jrn::kSubjectMark) == kExtendedSubjectMark && (r.bytes[jrn::kExtendedFlags] & 0x4)) {
    out.icon = 59;
    return;
  }
  const bool read = (r.read_flags() & 1) != 0;
  const std::uint32_t kind = r.kind();
  // Read and unread entries have parallel sets of icons, and within each a report wins over a
  // forward when both are set.
  const auto pick = [&](bool report, bool forwarded) {
    if (read) {
      if (report) out = {"ReadRep", 11, {}};
      else if (forwarded) out = {"ReadFor", 54, {}};
      else out = {"Read", 5, {}};
    } else {
      if (report) out = {"UnreadRep", 12, {}};
      else if (forwarded) out = {"UnreadFor", 53, {}};
      else out = {"Unread", 4, {}};
    }
  };
  if (kind == kKindOutbox) {
    // An outbox entry with this bit, which FormatStateText words as a document copy, gets an icon
    // without text, and its reports and forwards are not looked at.
    if (r.read_flags() & 0x10) {
      out.icon = read ? 55 : 25;
      return;
    }
    // The outbox tells forwarding by an entry flag, while the last branch uses the kForward field;
    // the report fields differ as well.
    pick(r.u32(jrn::kReadReport1) != 0, (r.entry_flags() & 0x200000) != 0);
  } else if (kind == kKindJournal) {
    pick(false, false);
  } else {
    pick(r.u32(jrn::kReadReport2) != 0 || r.u32(jrn::kReadReport3) != 0, r.u32(jrn::kForward) != 0);
  }
}

void ServiceIcon(const JRNREC& r, FieldResult& out) {
  const std::uint32_t flags = r.entry_flags();
  if ((flags & 0x1000) && (flags & 0xF00)) {
    // The lowest bit wins, so flags 0x1300 give icon 45. The test above ensures that one of the
    // four bits is set, which leaves 47 for 0x800 alone.
    out.icon = (flags & 0x100) ? 45 : (flags & 0x200) ? 44 : (flags & 0x400) ? 46 : 47;
    return;
  }
  const std::uint32_t content = r.u32(jrn::kContent);
  const std::uint32_t service = GetJournalEntryService(r.kind(), r);
  if (service == 8) out = {"sms", 43, {}};
  else if (service == 128) out = {"voice", 37, {}};
  else if (service == kServiceSmtp) {
    // The order of the content tests matters, as several bits may be set: 0x2400 gives att1 and
    // not voice.
    if (content & 0x2000) out = {"att1", 58, {}};
    else if (content & 0x400) out = {"voice", 37, {}};
    else if (content & 0x800) out = {"fax", 40, {}};
    else out = {"e-mail-smtp", 39, {}};
  } else if (service == 32 || service == 64 || service == 4096) {
    out = {"fax", 40, {}};
  } else {
    if (content & 0x2000) out = {"att2", 57, {}};
    else if (content & 0x400) out = {"voice", 37, {}};
    else if (content & 0x800) out = {"fax", 40, {}};
    else out = {"e-mail", 38, {}};
  }
}

// Guards the string behind FieldLanguage(). Both are function statics, so they are built on first
// use and do not depend on the initialization order of other files.
std::mutex& FieldLanguageLock() {
  static std::mutex lock;
  return lock;
}
std::string& FieldLanguage() {
  static std::string language = "ENGLISH";
  return language;
}

}  // namespace

// Prints the date as given, with no time zone shift; field 99 converts to local time before it
// calls this.
std::string FormatJournalDate(const SmiDate& date, int style) {
  // As the date becomes a time: a year outside 1990-2037 is the current year, a month or day out
  // of range is 1.
  int year = date.century * 100 + date.year;
  if (year < 1990 || year > 2037) {
    // The replacement year is taken from UTC, so close to New Year it can differ from the local
    // one.
    const std::time_t now = UTC_ClockNow();
    std::tm tm{};
    gmtime_r(&now, &tm);
    year = tm.tm_year + 1900;
  }
  const int month = date.month >= 1 && date.month <= 12 ? date.month : 1;
  const int day = date.day >= 1 && date.day <= 31 ? date.day : 1;
  char buffer[48];
  // Style 0 includes seconds, as in 05.03.2024 14:07:09; any other style stops at the minutes.
  if (style == 0)
    std::snprintf(buffer, sizeof buffer, "%02d.%02d.%04d %02d:%02d:%02d", day, month, year, date.hour, date.minute,
                  date.second);
  else
    std::snprintf(buffer, sizeof buffer, "%02d.%02d.%04d %02d:%02d", day, month, year, date.hour, date.minute);
  return buffer;
}

// Class 2 covers the dates, 1 the numeric fields and 3 the rest. The char* form of
// FormatJournalField uses the class to choose between raw bytes and text, so a change here also
// changes what that form copies out.
int GetSortClass(int field) {
  switch (field) {
    case 2: case 3: case 99: return 2;
    case 4: case 16: case 18: case 19: case 20: case 21: case 22: case 24: case 25: return 1;
    default: return 3;
  }
}

// Returns 0 only for an address that is null or does not parse; a node name found nowhere in the
// table counts as e-mail.
std::uint32_t ServiceOfAddress(const char* address) {
  char node[64] = {};
  if (!address || !Adress_Parse(address, node, nullptr, nullptr)) return 0;
  DirectorySession* session = Session();
  // The user's own node is checked before the table, so a node that happens to bear a service name
  // such as SMS still counts as e-mail.
  if (session && strcasecmp(node, session->NodeName().c_str()) == 0) return kServiceEmail;
  for (const ServiceName& s : kServices)
    if (strcasecmp(node, s.name) == 0) return s.bit;
  return kServiceEmail;
}

std::uint32_t GetJournalEntryService(std::uint32_t kind, const JRNREC& r) {
  const std::string originator = r.text(jrn::kOriginatorTransport, 128);
  const std::string recipient = r.text(jrn::kRecipientTransport, 64);
  if (kind == kKindInbox || kind == kKindJournal) return ServiceOfAddress(originator.c_str());
  if (kind == kKindOutbox) return ServiceOfAddress(recipient.c_str());
  // For other kinds the originator decides unless it is plain e-mail. If an e-mail user writes to
  // a FAXG3 address, the first lookup gives e-mail and the recipient then yields 32.
  const std::uint32_t s = ServiceOfAddress(originator.c_str());
  return s == kServiceEmail ? ServiceOfAddress(recipient.c_str()) : s;
}

// Expects a single service bit; a combination such as 32 + 64 = 96 gives "Unknown".
std::string GetJournalServiceText(std::uint32_t service) {
  switch (service) {
    case 1: return "E-mail";
    case 2: return "EFT";
    case 4: return "Telex";
    case 8: return "SMS Message";
    case 16: return "Teletex";
    case 32: return "Fax G3";
    case 64: return "Fax G4";
    case 128: return "Voice mail";
    case 2048: return "CIT";
    case 4096: return "Fax on Demand";
    case 0x4000: return "EFT Polling";
    case 0x10000: return "Internet";
    default: return "Unknown";
  }
}

std::string GetTransportStateText(std::uint32_t state) {
  static const char* const kStates[] = {"Undefined", "Unknown", "OK", "Failure", "Rejected", "Repeated", "In Mailbox"};
  // The comparison keeps the index within the seven entries; 6 is the last valid state.
  return state < 7 ? kStates[state] : "Invalid";
}

// Smaller numbers are more urgent, and only these exact values have a name. The 5000 that
// PutJournalRecord sets shows as "Normal".
std::string GetPriorityText(std::uint32_t priority) {
  switch (priority) {
    case 1000: return "Urgent";
    case 4000: return "High";
    case 5000: return "Normal";
    case 6000: return "Low";
    case 10000: return "Overnight";
    default: return "Unknown";
  }
}

// The value is compared whole and not bit by bit, so two formats together, such as 1 + 2 = 3, give
// "Unknown".
std::string GetDocumentFormatText(std::uint32_t format) {
  switch (format) {
    case 1: return "Telex";
    case 2: return "DOS Text";
    case 4: return "Windows Text";
    case 16: return "Fax G3";
    case 32: return "Fax G4";
    case 64: return "Windows Audio";
    case 128: return "ISDN Audio";
    case 256: return "Binary";
    case 512: return "Text 7bit";
    case 1024: return "Windows-Fax";
    case 2048: return "HP PCL";
    case 4096: return "PostScript";
    case 8192: return "Compressed Audio";
    case 0x4000: return "DIB Monochrome";
    case 0x8000: return "TIFF Fax";
    case 0x10000: return "TIFF DIB";
    case 0x20000: return "Internet MIME";
    case 0x40000: return "Zovaderoriviza Message";
    case 0x80000: return "MIME Text";
    case 0x100000: return "DIB Color";
    case 0x200000: return "JPEG";
    case 0x400000: return "Apple Audio";
    case 0x800000: return "Sun Audio";
    case 0x2000000: case 0x10000000: return "Windows ISDN Audio";
    case 0x4000000: return "Fax G3 TIFF";
    case 0x8000000: return "Fax G4 TIFF";
    case 0x20000000: return "Compressed Audio";
    case 0x80000000: return "Windows Audio";
    default: return "Unknown";
  }
}

void FormatDeletedBy(std::uint16_t word, std::string& out, bool sentence) {
  // The mask 0x0B is 1 + 2 + 8, the three bits that have a text below; a word with only other bits
  // set adds nothing.
  if (!(word & 0x0B)) return;
  if (sentence) out += "Deleted by: ";
  // Must be tested before the single bits, because 0xFFFF has them all set and would list all
  // three parties.
  if (word == 0xFFFF) {
    out += sentence ? "server" : "Server";
  } else {
    bool first = true;
    // Puts a comma before each part but the first: as a sentence, word 3 gives "Deleted by:
    // originator, recipient. ".
    const auto part = [&](const std::string& text) {
      if (!first) out += ", ";
      out += text;
      first = false;
    };
    if (word & 1) part(sentence ? "originator" : "Originator");
    if (word & 2) part(sentence ? "recipient" : "Recipient");
    if (word & 8) part("POP3 Client");
  }
  if (sentence) out += ". ";
}

std::string GetEntryStatusText(const JRNREC& r) {
  t_send record;
  // The journal entry is read as a t_send by copying its first t_send::kSize bytes, so the two
  // layouts have to agree over that length.
  std::memcpy(record.bytes.data(), r.entry(), t_send::kSize);
  char text[256] = {};
  // When no text can be rendered, the status text stored in the record is used instead.
  if (MST_RenderReportStatus(record, text, sizeof text) != MST_OK) return record.status_text().substr(0, 255);
  return text;
}

std::string FormatStateText(const JRNREC& r) {
  const std::string status = GetEntryStatusText(r);
  const std::uint32_t read = r.read_flags();
  std::string out;
  if (r.kind() == kKindInbox || r.kind() == kKindJournal) {
    out = (read & 1) ? "Read" : "New Document";
    if (read & 2) out += ", Archived";
    if (read & 0x10) out += ", Document copy";
    // A received entry shows its delivery status only in state 3, the one GetTransportStateText
    // calls "Failure".
    if (r.transport_state() == 3) out += ", " + status;
    return out;
  }
  const std::uint16_t state = r.transport_state();
  // The state's name appears only when the state is 0 or there is no status text: state 0 with
  // "busy" gives "Undefined: busy", state 3 with "busy" gives just "busy", and state 2 without
  // text gives "OK".
  if (state == 0 || status.empty()) out = GetTransportStateText(state);
  if (!status.empty()) out += (out.empty() ? "" : ": ") + status;
  if (read & 1) out += ", Read";
  if (read & 2) out += ", Archived";
  if (read & 0x10) out += ", Document copy";
  return out;
}

// Leaves out what FormatStateText says about reading and copies, so a received entry that is
// neither archived nor failed gives an empty text.
std::string FormatShortStateText(const JRNREC& r) {
  const std::string status = GetEntryStatusText(r);
  const std::uint32_t read = r.read_flags();
  std::string out;
  const auto add = [&](const std::string& part, const char* separator) {
    // An empty part returns before the separator is added, so no stray colon or comma appears.
    if (part.empty()) return;
    out += (out.empty() ? "" : separator) + part;
  };
  if (r.kind() == kKindInbox || r.kind() == kKindJournal) {
    if (read & 2) add("Archived", ", ");
    if (r.transport_state() == 3) add(status, ", ");
    return out;
  }
  const std::uint16_t state = r.transport_state();
  if (state == 0 || status.empty()) out = GetTransportStateText(state);
  add(status, ": ");
  if (read & 2) add("Archived", ", ");
  return out;
}

bool IsInOutboxList(int listKind, const JRNREC& r) {
  const std::uint16_t state = r.transport_state();
  switch (listKind) {
    // Flag 0x2000 keeps an entry out of this list and puts it in list 63 whatever its state. List
    // 8 ignores the flag, so an entry in state 2 with the flag belongs to both 8 and 63.
    case 64: return !(r.entry_flags() & 0x2000) && (state == 0 || state == 1 || state == 4 || state == 5);
    case 8: return state == 2 || state == 3 || state == 6;
    case 63: return (r.entry_flags() & 0x2000) != 0;
    default: return false;
  }
}

FieldResult FormatJournalField(int field, const JRNREC& r, bool rawMode) {
  FieldResult out;
  // In raw mode dates and numbers come back as record bytes in place of text; a field without a
  // case here goes on to the text formatting below.
  if (rawMode) {
    switch (field) {
      case 2: out.raw = RawBytes(r, jrn::kSecondDate, 8); return out;
      case 3: case 99: out.raw = RawBytes(r, jrn::kFirstDate, 8); return out;
      case 4: out.raw = RawU32(r.mid()); return out;
      case 16: out.raw = RawU32(r.u32(jrn::kSize)); return out;
      case 18: out.raw = RawU32(r.u32(jrn::kPages)); return out;
      // Fields 19 and 20 have 16 bits in the record and are widened, so that they give four raw
      // bytes like the other numbers.
      case 19: out.raw = RawU32(r.u16(jrn::kField19)); return out;
      case 20: out.raw = RawU32(r.u16(jrn::kField20)); return out;
      case 21: out.raw = RawU32(r.u32(jrn::kUpdateId)); return out;
      case 24: out.raw = RawU32(r.u32(jrn::kLength)); return out;
      case 22: return out;
      default: break;
    }
  }
  // Passing through a 32-bit signed type keeps the sign where long has 64 bits: 0xFFFFFFFF becomes
  // -1 and not 4294967295.
  const auto s32 = [&](std::size_t offset) { return static_cast<long>(static_cast<std::int32_t>(r.u32(offset))); };
  switch (field) {
    case 0: out.text = PeerName(r, jrn::kOriginator, jrn::kOriginatorTransport); break;
    case 1: out.text = PeerName(r, jrn::kRecipient, jrn::kRecipientTransport); break;
    case 95: {
      // The alternative recipient is shown only when it has a display name; otherwise the field
      // equals field 1.
      const std::string alt = r.text(jrn::kAltRecipient, 64);
      if (alt.empty() || !GetAddressDisplayName(alt.c_str(), out.text))
        out.text = PeerName(r, jrn::kRecipient, jrn::kRecipientTransport);
      break;
    }
    case 98: {
      const std::string a = r.originator();
      // Gives the address itself with no name lookup, unlike field 0.
      out.text = (a.empty() ? r.text(jrn::kOriginatorTransport, 128) : a).substr(0, 63);
      break;
    }
    case 2: out.text = FormatJournalDate(r.date(jrn::kSecondDate), 2); break;
    case 3: out.text = FormatJournalDate(r.date(jrn::kFirstDate), 2); break;
    case 99: {
      SmiDate local{};
      DirectorySession* session = Session();
      const SmiDate utc = r.date(jrn::kFirstDate);
      // Without a session, or when the conversion fails, the date is shown in UTC. Fields 2 and 3
      // print their dates as stored.
      out.text = FormatJournalDate(session && UTC_ToLocal(session->TimeZoneId(), utc, local) ? local : utc, 0);
      break;
    }
    // Ids and lengths are unsigned: a message id above 2^31 is shown as it is, not negative.
    case 4: out.text = Number("%lu", static_cast<unsigned long>(r.mid())); break;
    case 21: out.text = Number("%lu", static_cast<unsigned long>(r.u32(jrn::kUpdateId))); break;
    case 24: out.text = Number("%lu", static_cast<unsigned long>(r.u32(jrn::kLength))); break;
    case 16: out.text = Number("%ld", s32(jrn::kSize)); break;
    case 18: out.text = Number("%ld", s32(jrn::kPages)); break;
    case 19: out.text = Number("%3ld", static_cast<long>(static_cast<std::int16_t>(r.u16(jrn::kField19)))); break;
    case 20: out.text = Number("%3ld", static_cast<long>(static_cast<std::int16_t>(r.u16(jrn::kField20)))); break;
    case 5: out.text = Subject(r); break;
    case 17: out.text = r.text(jrn::kText17, 104).substr(0, 255); break;
    case 6: FormatDeletedBy(r.u16(jrn::kDeletedBy), out.text, false); break;
    case 7: ReadStateIcon(r, out); break;
    case 8:
      // States 2 and 6 share one icon, as do 1, 4 and 5; a state above 6 leaves text and icon at
      // their defaults.
      switch (r.transport_state()) {
        case 0: out = {"   Unknown", 9, {}}; break;
        case 2: case 6: out = {"   Ok", 6, {}}; break;
        case 3: out = {"   Error", 7, {}}; break;
        case 1: case 4: case 5: out = {"   Transporting", 8, {}}; break;
        default: break;
      }
      break;
    case 9: out.text = FormatStateText(r); break;
    case 10: out.text = FormatShortStateText(r); break;
    case 11: ServiceIcon(r, out); break;
    case 12: out = (r.entry_flags() & 0x200000) ? FieldResult{"   CCopied", 25, {}} : FieldResult{"", 0, {}}; break;
    case 13: out = r.u32(jrn::kForward) ? FieldResult{"HCCopies", 25, {}} : FieldResult{"", 0, {}}; break;
    case 14: out = (r.read_flags() & 0x4) ? FieldResult{"   Printed", 10, {}} : FieldResult{"", 0, {}}; break;
    case 15: out = (r.read_flags() & 0x8000000) ? FieldResult{"   Flagged", 22, {}} : FieldResult{"", 0, {}}; break;
    case 22:
      out.text = " ";
      out.icon = r.kind() == kKindInbox ? 1 : r.kind() == kKindOutbox ? 2 : 0;
      break;
    case 23: out.text = GetDocumentFormatText(r.u32(jrn::kFormat)); break;
    case 25: {
      out.text = " ";
      const std::uint16_t p = r.u16(jrn::kPriority);
      out.icon = (p == 1000 || p == 4000) ? 41 : (p == 6000 || p == 10000) ? 42 : 0;
      const std::uint32_t flags = r.entry_flags();
      // The flags override the icon chosen by priority: 0xC0 gives 41 and 0x40 alone gives 42,
      // even for priority 1000. With 0x80 alone the priority's icon stays.
      if ((flags & 0xC0) == 0xC0) out.icon = 41;
      else if (flags & 0x40) out.icon = 42;
      break;
    }
    // Joins other fields into one description, such as "Fax G3 from 'A' to 'B' at 05.03.2024
    // 14:07:09. Deleted by: originator. OK [Offer]". The calls for fields 0 and 1 do not come back
    // to this case, so the recursion ends after one level.
    case 100: {
      std::string& t = out.text;
      t = GetJournalServiceText(GetJournalEntryService(r.kind(), r));
      t += " from '" + FormatJournalField(0, r).text + "' to '" + FormatJournalField(1, r).text + "' at ";
      t += FormatJournalDate(r.date(jrn::kFirstDate), 0) + ". ";
      FormatDeletedBy(r.u16(jrn::kDeletedBy), t, true);
      t += FormatStateText(r);
      const std::string subject = r.subject();
      if (!subject.empty()) t += " [" + subject + "]";
      break;
    }
    default: break;
  }
  return out;
}

// For text, out needs room for 256 bytes: up to 255 characters and the ending null. A null out is
// allowed when only the icon is wanted.
char* FormatJournalField(int field, const JRNREC& record, char* out, int* icon, bool rawMode) {
  const FieldResult r = FormatJournalField(field, record, rawMode);
  if (icon) *icon = r.icon;
  if (!out) return out;
  if (rawMode && GetSortClass(field) != 3) {
    // Raw bytes are copied without an ending null, so the caller has to know the length from the
    // field: eight for a date, four for a number.
    std::memcpy(out, r.raw.data(), r.raw.size());
    return out;
  }
  const std::size_t n = std::min<std::size_t>(r.text.size(), 255);
  std::memcpy(out, r.text.data(), n);
  out[n] = '\0';
  return out;
}

void SetFieldDescriptionLanguage(const std::string& language) {
  std::lock_guard g(FieldLanguageLock());
  FieldLanguage() = language.empty() ? "ENGLISH" : language;
}

std::string GetFieldDescription(const char* fieldName) {
  const std::string name = std::string(fieldName ? fieldName : "").substr(0, 15);
  std::string language;
  {
    std::lock_guard g(FieldLanguageLock());
    // Copied under the lock, so that the database read below runs without holding it.
    language = FieldLanguage();
  }
  const std::string system = SystemDatabase();
  char value[64] = {};
  if (!name.empty() && DBA_DCorrelReadEntryA(system.c_str(), "FIELDDESC", name.c_str(), language.c_str(), value,
                                             nullptr, 1))
    return value;
  std::string fallback = name;
  // Starts at 1 to leave the first letter alone, so PRIORITY becomes "Priority". The cast matters
  // because tolower is undefined for negative values.
  for (std::size_t i = 1; i < fallback.size(); ++i)
    fallback[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(fallback[i])));
  return fallback;
}

std::string GetFieldCaption(const char* fieldName) {
  if (!fieldName) return {};
  // A companion (DNO) key is captioned as its field with "#" after the description.
  std::string caption = GetFieldDescription(fieldName);
  // The flags are looked up under the full field name, not under the 15 characters that
  // GetFieldDescription cuts it to.
  if (dba::KeyFlags(fieldName, "USER") & dba::kKeyCompanion) caption += '#';
  return caption;
}

}  // namespace directory
