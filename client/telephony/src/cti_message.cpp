/*
 * Reads the text messages of the telephony server. CtiMessage::Parse tells the kind from the
 * opening word, then splits the rest into NAME=value items and stores those whose names are in a
 * table. The fields stay text, apart from the call id and the OFF mark; callers turn them into
 * codes, flags or a mask with the separate functions that follow. Nothing is shared between calls,
 * and malformed text leads to empty or default fields, not to an error.
 */
#include "telephony/cti_message.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "tpxclient/string_resources.h"
#include "win32/types.h"

namespace telephony {

namespace {

// Changes ASCII letters only, so the result does not depend on the locale.
char CtiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool CtiStartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (CtiUpper(text[i]) != CtiUpper(prefix[i])) return false;
  }
  return true;
}

bool CtiEqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CtiStartsWithNoCase(a, b);
}

// Blanks between items; a carriage return also ends an item so that a CRLF-terminated text does
// not leave "\r" in its last value.
bool CtiIsSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int CtiHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// kOff marks a word that counts by its presence alone; kIgnored marks a known name whose value is
// not kept.
enum class CtiField { kCallee, kCaller, kCause, kConferenceList, kDevCapa, kDevice, kError, kId,
                      kLine, kState, kOff, kIgnored };

struct CtiName {
  std::string_view name;
  CtiField field;
};

// Matching is by prefix, so a new name must not begin another one: "CALL" would catch both CALLEE
// and CALLER, depending on its place.
constexpr std::array<CtiName, 10> kCtiCallTable{{
    {"CALLEE", CtiField::kCallee}, {"CALLER", CtiField::kCaller},
    {"CAUSE", CtiField::kCause}, {"CONFERENCELIST", CtiField::kConferenceList},
    {"DEVCAPA", CtiField::kDevCapa}, {"DEVICE", CtiField::kDevice},
    {"ERROR", CtiField::kError}, {"ID", CtiField::kId},
    {"LINE", CtiField::kLine}, {"STATE", CtiField::kState},
}};

constexpr std::array<CtiName, 4> kCtiMonitorTable{{
    {"DEVICE", CtiField::kDevice}, {"OFF", CtiField::kOff},
    {"REPLY", CtiField::kIgnored}, {"Status", CtiField::kIgnored},
}};

// A table name matches every item name that begins with it (case ignored). The names of each
// table are not prefixes of one another, so at most one matches.
template <std::size_t N>
const CtiName* CtiLookUp(const std::array<CtiName, N>& table, std::string_view name) {
  for (const CtiName& entry : table) {
    if (CtiStartsWithNoCase(name, entry.name)) return &entry;
  }
  return nullptr;
}

// A longer value is cut to the limit without notice.
void CtiStoreText(std::string& target, std::string value, std::size_t limit) {
  if (value.size() > limit) value.resize(limit);
  target = std::move(value);
}

// Unsigned decimal; a value that does not fit 32 bits counts as no id.
std::uint32_t CtiParseId(std::string_view value) {
  // Stops at the first character that is no digit: "12a" gives 12, and a text without digits gives
  // 0. Testing after each digit keeps the 64-bit sum from overflowing.
  std::uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') break;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    if (n > std::numeric_limits<std::uint32_t>::max()) return 0;
  }
  return static_cast<std::uint32_t>(n);
}

}  // namespace

// Resolves C-style escapes in a quoted value. The result is never longer than the input, and it
// may contain a NUL, at which Parse then cuts.
std::string DecodeCtiEscapes(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  for (std::size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    // A backslash that is the last character has nothing to escape and is kept.
    if (c != '\\' || i + 1 >= body.size()) {
      out.push_back(c);
      continue;
    }
    c = body[++i];
    switch (c) {
      case 'a': out.push_back('\a'); break;
      case 'b': out.push_back('\b'); break;
      case 'e': out.push_back('\x1b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      // Takes at most two hex digits: \x41B gives "A" and then a plain "B". With no digit after
      // it, the x itself is kept.
      case 'x': {
        int value = 0;
        int digits = 0;
        while (digits < 2 && i + 1 < body.size() && CtiHexDigit(body[i + 1]) >= 0) {
          value = value * 16 + CtiHexDigit(body[++i]);
          ++digits;
        }
        out.push_back(digits == 0 ? 'x' : static_cast<char>(value));
        break;
      }
      default:
        // Octal, at most three digits: \101 gives 65, "A". Three digits can exceed a byte, so \777
        // (511) is masked to 255.
        if (c >= '0' && c <= '7') {
          int value = c - '0';
          for (int digits = 1; digits < 3 && i + 1 < body.size() && body[i + 1] >= '0' &&
                               body[i + 1] <= '7';
               ++digits) {
            value = value * 8 + (body[++i] - '0');
          }
          out.push_back(static_cast<char>(value & 0xFF));
        } else {
          // Any other character stands for itself, which is how an escaped quote or backslash is
          // resolved.
          out.push_back(c);
        }
    }
  }
  return out;
}

// Clears the fields first, so nothing remains of an earlier message; the text must therefore not
// point into this object's own strings. When a name occurs twice, the later value wins.
CtiKind CtiMessage::Parse(std::string_view text) {
  *this = CtiMessage{};

  // A text with no known opening word keeps kNone, but its items are still read from the first
  // character with the call table.
  CtiKind kind = CtiKind::kNone;
  std::size_t start = 0;
  std::size_t limit = 10;
  bool monitor_table = false;
  // Ten characters are compared but 14 are skipped, the length of MONITORSTATUS and one separator.
  // The starts below likewise cover the opening word and the separator behind it.
  if (CtiStartsWithNoCase(text, "MONITORSTA")) {
    kind = CtiKind::kMonitorStatus;
    start = 14;
  } else if (CtiStartsWithNoCase(text, "PHONESTATE")) {
    kind = CtiKind::kPhoneState;
    start = 11;
  } else if (CtiStartsWithNoCase(text, "QUERY")) {
    kind = CtiKind::kCapabilities;
    start = 6;
  } else if (CtiStartsWithNoCase(text, "MONITOR ")) {
    // The blank is part of the prefix and keeps this kind apart from MONITORSTA. The limit of four
    // equals the size of its table.
    kind = CtiKind::kMonitorReply;
    start = 8;
    limit = 4;
    monitor_table = true;
  }
  // A text shorter than its fixed prefix has no items (never read past its end).
  std::size_t pos = start < text.size() ? start : text.size();

  // Unknown names count towards the limit too, so an item beyond it is lost even if it is a known
  // one.
  for (std::size_t items = 0; items < limit; ++items) {
    while (pos < text.size() && CtiIsSeparator(text[pos])) ++pos;
    if (pos >= text.size()) break;

    const std::size_t name_start = pos;
    while (pos < text.size() && text[pos] != '=' && !CtiIsSeparator(text[pos])) ++pos;
    // A name without '=' keeps an empty value, which is enough for OFF. An empty name matches no
    // table entry.
    const std::string_view name = text.substr(name_start, pos - name_start);

    std::string value;
    if (pos < text.size() && text[pos] == '=') {
      // Blanks after '=' are skipped: "CALLER= 204" gives 204. An empty value followed by more
      // items therefore has to be quoted, as in CALLER="".
      ++pos;
      while (pos < text.size() && CtiIsSeparator(text[pos])) ++pos;
      if (pos < text.size() && text[pos] == '"') {
        // Quoted: up to the next quote that is not escaped, or the end; blanks belong to it.
        const std::size_t body_start = ++pos;
        // A backslash and the character after it are stepped over together, so an escaped quote
        // does not end the value. A backslash at the very end moves one step only, which keeps pos
        // within the text.
        while (pos < text.size() && text[pos] != '"') {
          pos += (text[pos] == '\\' && pos + 1 < text.size()) ? 2 : 1;
        }
        value = DecodeCtiEscapes(text.substr(body_start, pos - body_start));
        // There is no closing quote to skip when the text ended first.
        if (pos < text.size()) ++pos;
        // A decoded NUL ends the value, as it would end any stored text.
        if (const std::size_t nul = value.find('\0'); nul != std::string::npos) value.resize(nul);
        // Whatever follows the closing quote up to the next separator belongs to no item.
        while (pos < text.size() && !CtiIsSeparator(text[pos])) ++pos;
      } else {
        const std::size_t value_start = pos;
        while (pos < text.size() && !CtiIsSeparator(text[pos])) ++pos;
        value.assign(text.substr(value_start, pos - value_start));
        if (const std::size_t nul = value.find('\0'); nul != std::string::npos) value.resize(nul);
      }
    }

    const CtiName* entry = monitor_table ? CtiLookUp(kCtiMonitorTable, name)
                                         : CtiLookUp(kCtiCallTable, name);
    // The item has been consumed by now, so skipping an unknown name leaves pos at the next one.
    if (entry == nullptr) continue;
    switch (entry->field) {
      case CtiField::kCallee: CtiStoreText(callee, std::move(value), kMaxValue); break;
      case CtiField::kCaller: CtiStoreText(caller, std::move(value), kMaxValue); break;
      case CtiField::kCause: CtiStoreText(cause, std::move(value), kMaxValue); break;
      case CtiField::kConferenceList:
        CtiStoreText(conference_list, std::move(value), kMaxConferenceList);
        break;
      case CtiField::kDevCapa: CtiStoreText(devcapa, std::move(value), kMaxValue); break;
      case CtiField::kDevice: CtiStoreText(device, std::move(value), kMaxValue); break;
      case CtiField::kError: CtiStoreText(error, std::move(value), kMaxValue); break;
      case CtiField::kId: call_id = CtiParseId(value); break;
      case CtiField::kLine: CtiStoreText(line, std::move(value), kMaxValue); break;
      case CtiField::kState: CtiStoreText(state, std::move(value), kMaxValue); break;
      case CtiField::kOff: off = 1; break;
      case CtiField::kIgnored: break;
    }
  }
  return kind;
}

// Compares the whole word, ignoring case, unlike the prefix match of item names. A word with
// anything added is kStateUnknown.
int CtiStateCode(std::string_view word) {
  struct StateWord {
    std::string_view word;
    int code;
  };
  static constexpr std::array<StateWord, 11> kWords{{
      {"IDLE", kStateIdle}, {"DEAD", kStateDead}, {"CONNECTING", kStateConnecting},
      {"CONNECTED", kStateConnected}, {"CONFERENCED", kStateConferenced},
      {"ALERTING", kStateAlerting}, {"BUSY", kStateBusy}, {"RINGING", kStateRinging},
      {"HOLD", kStateHold}, {"HELD", kStateHeld}, {"DIALING", kStateDialing},
  }};
  for (const StateWord& w : kWords) {
    if (CtiEqualsNoCase(word, w.word)) return w.code;
  }
  return kStateUnknown;
}

// Four states are shown as fixed words; the others come from the string resources. An unknown code
// gives an empty text.
std::string CallStateText(int code) {
  struct StateString {
    int code;
    UINT id;
    const char* english;
  };
  static constexpr std::array<StateString, 7> kStrings{{
      {kStateHeld, 11101, "Being held"}, {kStateDialing, 11095, "Dialing"},
      {kStateRinging, 11096, "Rings"}, {kStateHold, 11100, "On hold"},
      {kStateBusy, 11097, "Phone is busy"}, {kStateConnected, 11098, "Connected"},
      {kStateConferenced, 11099, "Conference"},
  }};
  switch (code) {
    case kStateDead: return "DEAD";
    case kStateIdle: return "IDLE";
    case kStateAlerting: return "ALERTING";
    case kStateConnecting: return "CONNECTING";
    default: break;
  }
  for (const StateString& s : kStrings) {
    if (s.code != code) continue;
    std::string text = loadstring(s.id);
    if (!text.empty()) return text;
    // With no string in the current language, US English (0x0409) is tried next.
    char english[256] = {};
    if (LoadStringByLanguage(0x0409, s.id, english, sizeof english) && english[0] != '\0') {
      return english;
    }
    // A program without the strings still shows the English words.
    return s.english;
  }
  return {};
}

// Searches for the words anywhere in the text, and case matters here. HOLDOFF contains HOLD, so it
// sets both bits.
std::uint32_t QueryFlagsOf(std::string_view text) {
  struct QueryWord {
    std::string_view word;
    std::uint32_t bit;
  };
  static constexpr std::array<QueryWord, 9> kWords{{
      {"CONFERENCE", kQueryConference}, {"ANSWERCALL", kQueryAnswerCall},
      {"ALTERNATE", kQueryAlternate}, {"DEFLECT", kQueryDeflect},
      {"FORWARD", kQueryForward}, {"CONSULTATION", kQueryConsultation},
      {"DISCONNECT", kQueryDisconnect}, {"HOLD", kQueryHold}, {"HOLDOFF", kQueryHoldOff},
  }};
  std::uint32_t flags = 0;
  for (const QueryWord& w : kWords) {
    if (text.find(w.word) != std::string_view::npos) flags |= w.bit;
  }
  return flags;
}

// Reads a hex mask after optional blanks and an optional 0x: "0x1F" gives 31. Reading stops at the
// first other character. Without any digit it returns false and leaves mask unchanged.
bool ParseDevCapa(std::string_view value, std::uint64_t& mask) {
  std::size_t i = 0;
  while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
  // The prefix is skipped only when a hex digit follows; a lone "0x" is read as the digit 0.
  if (i + 2 < value.size() && value[i] == '0' && (value[i + 1] == 'x' || value[i + 1] == 'X') &&
      CtiHexDigit(value[i + 2]) >= 0) {
    i += 2;
  }
  std::uint64_t result = 0;
  bool any = false;
  for (; i < value.size(); ++i) {
    const int d = CtiHexDigit(value[i]);
    if (d < 0) break;
    any = true;
    // More than 64 bits saturate to all ones instead of losing the upper digits, and further
    // digits leave that value as it is.
    result = result > (std::numeric_limits<std::uint64_t>::max() >> 4)
                 ? std::numeric_limits<std::uint64_t>::max()
                 : (result << 4) | static_cast<std::uint64_t>(d);
  }
  if (!any) return false;
  mask = result;
  return true;
}

// substr shortens itself on a short text, which then simply compares unequal. Unlike the opening
// words in Parse, case matters here.
bool IsPlayWaveText(std::string_view text) { return text.substr(0, 8) == "PLAYWAVE"; }
bool IsScriptStartText(std::string_view text) { return text.substr(0, 11) == "SCRIPTSTART"; }

}  // namespace telephony
