/*
 * Builds the text lines printed at the head of a fax from up to three user templates whose "%"
 * keywords are replaced by values of one journal record and its source data. ReadHeaderTemplates
 * loads the templates from the registry, FillFaxHeader expands them into fixed ANSI buffers, and
 * ToHeaderFooterInfo widens the result for the printing side. The index of the line holding the
 * recipients travels along, so that this line alone can be marked for wrapping.
 */
#include "message/fax_header.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "afx.h"
#include "directory/journal_format.h"
#include "message/message_journal.h"
#include "uicommon/registry_keys.h"

namespace message {

namespace jrn = directory::jrn;

namespace {

// Fields of the record that only the header names (offsets from the record's start).
constexpr std::size_t kOriginatorId = 700;  // char[32]
constexpr std::size_t kRecipientId = 732;   // char[32]
constexpr std::size_t kCostId = jrn::kText17;  // char[64]
// Cost and units are read from the slots the journal layout calls size and pages, so moving those
// offsets changes these header values too.
constexpr std::size_t kCost = jrn::kSize;
constexpr std::size_t kUnits = jrn::kPages;

std::string Number(const char* format, unsigned long v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// The separator depends on the text so far, not on the position: empty items at the front leave no
// separator, but "a", "", "b" gives "a; ; b".
std::string Join(const std::vector<std::string>& items, const char* separator) {
  std::string out;
  for (const auto& s : items) {
    if (!out.empty()) out += separator;
    out += s;
  }
  return out;
}

// The keywords in the order they are tried: the first whose letters begin the text wins, so
// "costid" stands before "cost".
enum class Key { Mid, Serv, Org, Porg, Oorg, Oid, Rec, Att, Prec, Orec, Rid, Succ, Do, Stat, Costid,
                 Cost, Units, Frm, Len, Subj, To };
struct Keyword {
  const char* text;
  Key key;
};
constexpr Keyword kKeywords[] = {
    {"mid", Key::Mid},     {"serv", Key::Serv},   {"org", Key::Org},   {"porg", Key::Porg},
    {"oorg", Key::Oorg},   {"oid", Key::Oid},     {"rec", Key::Rec},   {"att", Key::Att},
    {"prec", Key::Prec},   {"orec", Key::Orec},   {"rid", Key::Rid},   {"succ", Key::Succ},
    {"do", Key::Do},       {"stat", Key::Stat},   {"costid", Key::Costid}, {"cost", Key::Cost},
    {"units", Key::Units}, {"frm", Key::Frm},     {"len", Key::Len},   {"subj", Key::Subj},
    {"to", Key::To},
};

std::string Value(Key key, const HeaderSource& src, int lineIndex, std::int32_t* recipientLine) {
  // Stands in for a missing record, so the record keywords need no null check of their own.
  static const directory::JRNREC kEmpty{};
  const directory::JRNREC& r = src.record ? *src.record : kEmpty;
  switch (key) {
    case Key::Mid: return Number("%lu", r.mid());
    case Key::Serv:
      return directory::GetJournalServiceText(directory::GetJournalEntryService(r.kind(), r));
    case Key::Org: return src.sender.empty() ? "<unknown>" : src.sender;
    case Key::Porg: return r.originator();
    case Key::Oorg: return r.text(jrn::kOriginatorTransport, 64);
    case Key::Oid: return r.text(kOriginatorId, 32);
    case Key::Rec: {
      // Reports the line that holds the recipients; when several lines use "%rec", the last one
      // expanded wins.
      if (recipientLine) *recipientLine = lineIndex;
      const std::string to = src.toText.empty() ? "<unknown>" : src.toText;
      return src.ccText.empty() ? to : to + " (CC: " + src.ccText + ")";
    }
    case Key::Att: return Join(src.attachments, "; ");
    case Key::Prec: return r.recipient();
    case Key::Orec: return r.text(jrn::kRecipientTransport, 64);
    case Key::Rid: return r.text(kRecipientId, 32);
    case Key::Succ: return ResultCodeText(r.transport_state());
    case Key::Do:
      return src.dateText.empty() ? directory::FormatJournalField(99, r).text : src.dateText;
    case Key::Stat: return directory::FormatStateText(r).substr(0, 256);
    case Key::Costid: return r.text(kCostId, 64);
    case Key::Cost: {
      char buf[16];
      // Printed as signed: a stored 0xFFFFFFFF appears as -1.
      std::snprintf(buf, sizeof buf, "%d", static_cast<int>(r.u32(kCost)));
      return buf;
    }
    case Key::Units: return Number("%lu", r.u32(kUnits));
    case Key::Frm: return directory::GetDocumentFormatText(r.u32(jrn::kFormat));
    case Key::Len: return Number("%lu", r.u32(jrn::kLength));
    case Key::Subj: return r.subject();
    // The keyword is consumed and yields nothing; without its table entry "%to" would print as
    // "to".
    case Key::To: return {};
  }
  return {};
}

}  // namespace

const char* ResultCodeText(std::uint32_t code) {
  static const char* const kTexts[] = {"Undefined", "Unknown", "OK", "Failure",
                                       "Rejected", "Repeated", "In Mailbox"};
  // The bound must equal the number of texts: 2 gives "OK", 7 and above "Invalid".
  return code < 7 ? kTexts[code] : "Invalid";
}

int ExpandHeaderTemplate(char* out, const char* tmpl, int size, const HeaderSource& source,
                         int lineIndex, std::int32_t* recipientLine) {
  if (!out || size <= 0) return 0;
  out[0] = '\0';
  if (size < 2 || !tmpl) return 0;
  // One byte is kept for the terminator. With size 8, "Id %mid" and id 12345, three characters are
  // copied and four digits still fit: "Id 1234".
  const int limit = size - 1;
  int n = 0;
  auto put = [&](const std::string& s) {
    for (char c : s) {
      if (n >= limit) break;
      out[n++] = c;
    }
  };
  for (const char* p = tmpl; *p && n < limit;) {
    if (*p != '%') {
      out[n++] = *p++;
      continue;
    }
    ++p;
    // A lone "%" at the end of the template is dropped.
    if (*p == '\0') break;
    bool matched = false;
    for (const Keyword& k : kKeywords) {
      const std::size_t len = std::strlen(k.text);
      if (strncasecmp(p, k.text, len) == 0) {
        put(Value(k.key, source, lineIndex, recipientLine));
        p += len;
        matched = true;
        break;
      }
    }
    if (matched) continue;
    // Reached only after the keywords, so "%prec" is the recipient and not a page mark. Unlike
    // keywords, these two letters are case-sensitive.
    if (*p == 'p') put(std::string(1, '\x01'));
    else if (*p == 'P') put(std::string(1, '\x02'));
    else put(std::string(1, *p));  // also "%%"
    ++p;
  }
  out[n] = '\0';
  return n;
}

void ReadHeaderTemplates(HeaderSettings& settings) {
  CAppKey key;
  const bool open = key.Open(HKEY_CURRENT_USER, u"GUI", KEY_ALL_ACCESS);
  static const LPCTSTR kNames[] = {u"FaxLine1", u"FaxLine2", u"FaxLine3"};
  for (int i = 0; i < 3; ++i) {
    // Cleared first, so a missing key or value gives an empty template, which FillFaxHeader skips.
    settings.templates[i].clear();
    CString text;
    if (open && key.GetString(text, kNames[i])) settings.templates[i] = CStringA(text).GetString();
  }
}

// The result tells whether there is a message, not whether a header is printed: with prHdrSet 0 it
// is 1 while active stays 0 and the other fields keep their old content.
int FillFaxHeader(FaxHeaderLines& header, const HeaderSource& source, const HeaderSettings& settings) {
  header.active = 0;
  if (!source.record || source.record->mid() == 0) return 0;
  if (settings.prHdrSet != 0) {
    header.active = 1;
    header.headerSet = settings.prHdrSet == 1 ? 1 : 0;
    header.overprint = settings.overprint ? 1 : 0;
    header.lineCount = 0;
    header.recipientLine = -1;
    std::memset(header.lines, 0, sizeof header.lines);
    for (const std::string& t : settings.templates) {
      if (t.empty()) continue;
      char* line = header.lines[header.lineCount];
      // The index passed is the output slot, not the template number. An empty first template
      // followed by "%subj" and "%rec" fills slots 0 and 1 if the subject has text, and
      // recipientLine becomes 1. A template that expands to nothing leaves its slot to the next.
      if (ExpandHeaderTemplate(line, t.c_str(), sizeof header.lines[0], source, header.lineCount,
                               &header.recipientLine) > 0)
        ++header.lineCount;
      else
        line[0] = '\0';
    }
  }
  return 1;
}

int RequestFaxHeader(FaxHeaderLines& header, const HeaderSource& source, const HeaderSettings& settings,
                     MessageJournal& journal) {
  const int answer = FillFaxHeader(header, source, settings);
  // Runs whatever the answer was, and only after the lines are filled.
  journal.ToggleJournalFlag(kPrintedFlag, false);
  return answer;
}

HeaderFooterInfo ToHeaderFooterInfo(const FaxHeaderLines& header) {
  HeaderFooterInfo info;
  info.kind = 1;
  if (!header.active) return info;
  info.lineCount = header.lineCount < 0 ? 0 : (header.lineCount > 3 ? 3 : header.lineCount);
  for (int i = 0; i < info.lineCount; ++i) {
    // The lines are ANSI text; the page placeholders 1 and 2 pass through unchanged.
    const CString wide(header.lines[i]);
    // At most 511 characters of a line are taken over; the loop writes no terminator itself.
    const int len = wide.GetLength() < 511 ? wide.GetLength() : 511;
    for (int j = 0; j < len; ++j) info.lines[i][j] = wide[j];
  }
  // An index outside the clamped count becomes -1, the value for no wrapped line: 2 with two lines
  // gives -1.
  info.wrapLine = header.recipientLine < info.lineCount ? header.recipientLine : -1;
  return info;
}

}  // namespace message
