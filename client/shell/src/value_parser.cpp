// Table-driven parsing of name=value reply lists, the item splitter, value unquoting and the
// read-receipt mode.
#include "client_shell/value_parser.h"

#include <strings.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "client_shell/shell_session.h"
#include "cutil/text_buffer.h"
#include "dba/entries.h"
#include "tpxclient/vo_ptime.h"

namespace {

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

const char* SkipWhite(const char* p) {
  while (*p && IsWhite(*p)) ++p;
  return p;
}

// Bits 4 and 5 of the field select the number base, and the low four bits hold the value kind used
// by Reset and Convert.
int BaseOf(std::uint16_t kind_base) {
  switch ((kind_base >> 4) & 3) {
    case kBaseOctal: return 8;
    case kBaseHex: return 16;
    case kBaseBinary: return 2;
    default: return 10;
  }
}

// The value times 100: the integer part, then up to two decimal places after "." or ",";
// further places are cut off, the sign applies to both parts.
std::int32_t ParseHundredths(const char* text) {
  const char* p = SkipWhite(text);
  // The sign is kept apart from the number because a whole part of 0 cannot carry it: -0.5 has to
  // give -50.
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long long whole = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    whole = whole * 10 + (*p - '0');
    if (whole > INT_MAX) whole = INT_MAX;  // saturate rather than wrap
  }
  long long fraction = 0;
  if (*p == '.' || *p == ',') {
    ++p;
    for (int place = 0; place < 2; ++place) {
      // Both places are counted even if digits are missing, so 3.5 gives 5, then 50, and in total
      // 350. With 3,149 the third digit is not read and the result is 314.
      fraction *= 10;
      if (std::isdigit(static_cast<unsigned char>(*p))) fraction += *p++ - '0';
    }
  }
  long long value = whole * 100 + fraction;
  // Limiting the size before the sign is applied keeps both results in range, as the negative of
  // INT_MAX also fits in 32 bits.
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<std::int32_t>(negative ? -value : value);
}

void StoreFlag(const ValueKey& key, std::int32_t value) {
  switch (key.size) {
    case 1: *static_cast<std::int8_t*>(key.destination) = static_cast<std::int8_t>(value); break;
    case 2: *static_cast<std::int16_t*>(key.destination) = static_cast<std::int16_t>(value); break;
    case 4: *static_cast<std::int32_t*>(key.destination) = value; break;
    default: break;  // no other flag width exists
  }
}

// The kind decides the type to which the destination is cast, so a table entry must name the kind
// that matches its variable. Text buffers have no case here and keep their content until a value
// is assigned.
void Reset(const ValueKey& key) {
  if (!key.destination) return;
  switch (key.kind_base & 0xF) {
    case kValueInt8: *static_cast<std::int8_t*>(key.destination) = 0; break;
    case kValueInt16: *static_cast<std::int16_t*>(key.destination) = 0; break;
    case kValueInt32:
    case kValueHundredths: *static_cast<std::int32_t*>(key.destination) = 0; break;
    case kValueUInt32: *static_cast<std::uint32_t*>(key.destination) = 0; break;
    case kValueChars: std::memset(key.destination, 0, key.size); break;
    case kValueCopy: static_cast<std::optional<std::string>*>(key.destination)->reset(); break;
    case kValueDate: *static_cast<SmiDate*>(key.destination) = SmiDate{}; break;
    case kValueTime: static_cast<std::optional<VoPtime>*>(key.destination)->reset(); break;
    case kValueFlag: StoreFlag(key, 0); break;
    default: break;
  }
}

void Convert(const ValueKey& key, const char* value) {
  // An entry may have no destination; its name is then recognised and counted by Apply, but
  // nothing is stored.
  if (!key.destination) return;
  const int base = BaseOf(key.kind_base);
  switch (key.kind_base & 0xF) {
    case kValueText: static_cast<TextBuffer*>(key.destination)->Assign(value); break;
    case kValueInt8:
      *static_cast<std::int8_t*>(key.destination) = static_cast<std::int8_t>(std::strtol(value, nullptr, base));
      break;
    case kValueInt16:
      *static_cast<std::int16_t*>(key.destination) = static_cast<std::int16_t>(std::strtol(value, nullptr, base));
      break;
    case kValueInt32:
      *static_cast<std::int32_t*>(key.destination) = static_cast<std::int32_t>(std::strtol(value, nullptr, base));
      break;
    case kValueUInt32:
      *static_cast<std::uint32_t*>(key.destination) =
          static_cast<std::uint32_t>(std::strtoul(value, nullptr, base));
      break;
    case kValueChars:
      if (key.size > 0) {
        char* out = static_cast<char*>(key.destination);
        // strncpy adds no terminator when the value fills the space, so the last byte is set
        // separately. A size of 4 stores abcdef as abc.
        std::strncpy(out, value, key.size - 1);
        out[key.size - 1] = '\0';
      }
      break;
    case kValueCopy: *static_cast<std::optional<std::string>*>(key.destination) = std::string(value); break;
    case kValueDate: {
      SmiDate date{};
      // The date is written only after a full parse, so a malformed value leaves the destination
      // as it was.
      if (ReadValueDate(value, true, date)) *static_cast<SmiDate*>(key.destination) = date;
      break;
    }
    case kValueTime: {
      SmiDate date{};
      auto* out = static_cast<std::optional<VoPtime>*>(key.destination);
      if (!ReadValueDate(value, false, date)) break;
      try {
        out->emplace(date);
      } catch (const std::exception&) {
        out->reset();  // an impossible date (31.02.) stays the empty time
      }
      break;
    }
    case kValueHundredths: *static_cast<std::int32_t*>(key.destination) = ParseHundredths(value); break;
    // The value text is ignored: naming the flag sets it, and even NAME=0 stores 1.
    case kValueFlag: StoreFlag(key, 1); break;
    default: break;
  }
}

// Binary search, so the table must be sorted by name without regard to case. The comparison stops
// after name_length characters: with a length of 2 the entry ID also matches IDX, while a length
// of 3 includes the terminator and matches ID alone.
const ValueKey* Find(const char* name, const ValueKey* table, int count) {
  int low = 0, high = count - 1;
  while (low <= high) {
    const int middle = low + (high - low) / 2;
    const int order = strncasecmp(name, table[middle].name, table[middle].name_length);
    if (order == 0) return &table[middle];
    if (order < 0) high = middle - 1;
    else low = middle + 1;
  }
  return nullptr;
}

bool Apply(const char* name, const char* value, const ValueKey* table, int count) {
  const ValueKey* key = Find(name, table, count);
  if (!key) return false;
  Convert(*key, value);
  return true;
}

// Reads up to `width` decimal digits; false when there is none.
bool ReadField(const char*& p, int width, int& out) {
  // The pointer moves past the digits that were read, and the caller checks what follows. With a
  // width of 2, the text 123 gives 12 and leaves the 3.
  int digits = 0;
  out = 0;
  while (digits < width && std::isdigit(static_cast<unsigned char>(*p))) {
    out = out * 10 + (*p++ - '0');
    ++digits;
  }
  return digits > 0;
}

bool Expect(const char*& p, char c) {
  if (*p != c) return false;
  ++p;
  return true;
}

}  // namespace

bool ReadValueDate(const char* text, bool with_seconds, SmiDate& date) {
  const char* p = SkipWhite(text);
  int day, month, year, hour, minute, second = 0;
  if (!ReadField(p, 2, day) || !Expect(p, '.') || !ReadField(p, 2, month) || !Expect(p, '.') ||
      !ReadField(p, 2, year) || !Expect(p, ' ') || !ReadField(p, 2, hour) || !Expect(p, ':') ||
      !ReadField(p, 2, minute))
    return false;
  if (with_seconds && (!Expect(p, ':') || !ReadField(p, 2, second))) return false;
  date = SmiDate{20, static_cast<std::int8_t>(year), static_cast<std::int8_t>(month), static_cast<std::int8_t>(day),
                 static_cast<std::int8_t>(hour), static_cast<std::int8_t>(minute), static_cast<std::int8_t>(second),
                 kSmiDateUtc};
  return true;
}

// Copies a value with its escapes resolved and returns the position after the closing quote, where
// the caller continues. The opening quote is optional.
const char* UnquoteValue(const char* source, char* destination, std::size_t size, char quote) {
  const char* p = source;
  if (*p == quote) ++p;
  std::size_t n = 0;
  auto put = [&](char c) {
    // One byte stays reserved for the terminator. Characters that do not fit are dropped while the
    // source is still read to its end, so the returned position is right even for a cut value.
    if (n + 1 < size) destination[n++] = c;
  };
  while (*p && *p != quote) {
    if (*p != '\\') {
      put(*p++);
      continue;
    }
    ++p;
    const char c = *p;
    // A lone backslash at the end of the text is dropped; stepping over the terminator would read
    // past the text.
    if (!c) break;
    ++p;
    switch (c) {
      case 'a': put(7); break;
      case 'b': put(8); break;
      case 'e': put(27); break;
      case 'f': put(12); break;
      case 'n': put(10); break;
      case 'r': put(13); break;
      case 't': put(9); break;
      case 'x': {
        // Takes up to two hex digits: \x41 gives 4 * 16 + 1 = 65, the letter A. Without any digit
        // the result is a zero byte, which ends the value for readers of C strings.
        int value = 0;
        for (int i = 0; i < 2 && std::isxdigit(static_cast<unsigned char>(*p)); ++i, ++p)
          value = value * 16 + (std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : (std::tolower(*p) - 'a' + 10));
        put(static_cast<char>(value));
        break;
      }
      default:
        // Up to three octal digits form one character: \101 gives 1, 8, then 65. Any other
        // character after a backslash stands for itself, which is how a quote or a backslash gets
        // into a value.
        if (c >= '0' && c <= '7') {
          int value = c - '0';
          for (int i = 0; i < 2 && *p >= '0' && *p <= '7'; ++i, ++p) value = value * 8 + (*p - '0');
          put(static_cast<char>(value));
        } else {
          put(c);
        }
    }
  }
  if (size > 0) destination[n] = '\0';
  if (*p == quote) ++p;
  return p;
}

int ParseValueList(const char* text, const ValueKey* table, int count) {
  // All entries are reset first, even for a null text, so values from an earlier call do not
  // remain for names that are now absent.
  for (int i = 0; i < count; ++i) Reset(table[i]);
  if (!text) return 0;
  // Names and values are terminated in place, so the work is done on a copy and the caller's text
  // stays unchanged.
  std::vector<char> buffer(text, text + std::strlen(text) + 1);
  char* p = const_cast<char*>(SkipWhite(buffer.data()));
  int matches = 0;
  while (*p) {
    char* name = p;
    p += std::strcspn(p, "= \t");
    const char* value = "";
    if (*p == '=') {
      *p++ = '\0';
      // Blanks after "=" are skipped, so A= 5 gives A the value 5. For the same reason A= B=1
      // gives A the value B=1 instead of an empty one.
      p = const_cast<char*>(SkipWhite(p));
      if (*p == '"' || *p == '\'') {
        // Unquoting never makes the value longer, so it is written over its own text.
        char* out = p;
        // The room is measured before the text is overwritten. The skipped opening quote keeps
        // writing at least one byte behind reading, so the terminator cannot destroy the closing
        // quote that is checked last.
        const std::size_t room = std::strlen(p) + 1;
        p = const_cast<char*>(UnquoteValue(p, out, room, *p));
        value = out;
      } else {
        // An unquoted value ends at a blank or tab but not at a line end; ParseNameValues turns
        // line ends into blanks beforehand for texts of several lines.
        value = p;
        p += std::strcspn(p, " \t");
        if (*p) *p++ = '\0';
      }
    } else if (*p) {
      *p++ = '\0';
    }
    // The result counts recognised items, not distinct names: a name given twice counts twice, and
    // the later value is converted over the earlier one.
    if (Apply(name, value, table, count)) ++matches;
    p = const_cast<char*>(SkipWhite(p));
  }
  return matches;
}

// Takes a null-terminated array with one item per element. Nothing is reset here, unlike in
// ParseValueList, so destinations whose names are absent keep what the caller put there.
int ParseValueArgs(const char* const* items, const ValueKey* table, int count) {
  if (!items) return 0;
  int matches = 0;
  for (; *items; ++items) {
    const char* item = *items;
    const char* equals = std::strchr(item, '=');
    std::string name, value;
    if (!equals) {
      name = item;
    } else {
      name.assign(item, equals);
      const char* v = SkipWhite(equals + 1);
      // Only double quotes are resolved here. An unquoted value runs to the end of its item and
      // may contain blanks or further equals signs.
      if (*v == '"') {
        // As long as the item: a quoted value is never cut.
        std::vector<char> out(std::strlen(v) + 1);
        UnquoteValue(v, out.data(), out.size(), '"');
        value = out.data();
      } else {
        value = v;
      }
    }
    if (Apply(name.c_str(), value.c_str(), table, count)) ++matches;
  }
  return matches;
}

// Cuts the text in place; the items point into it and live as long as it does. The array needs
// room for maximum + 1 pointers because of the closing null. Quotes get special treatment only if
// separators contains the double quote.
int SplitItems(char** items, int maximum, char* text, const char* separators) {
  int n = 0;
  char* p = text;
  while (p && *p && n < maximum) {
    while (*p && IsWhite(*p)) ++p;
    if (!*p) break;
    char* item = p;
    char* end = std::strpbrk(p, separators);
    if (end && *end == '"') {
      if (end == item) {
        // An item that starts with a quote loses both quotes and may contain separators. If the
        // closing quote is missing, it runs to the end and the loop stops on the null pointer.
        item = end + 1;
        end = std::strchr(item, '"');
        if (end) *end++ = '\0';
        p = end;
      } else {
        // A quote inside an item protects the separators up to its partner and is kept: x="a b" c
        // gives x="a b" and c. The character after the closing quote is overwritten by the
        // terminator, whatever it is.
        char* closing = std::strchr(end + 1, '"');
        if (closing && closing[1]) {
          closing[1] = '\0';
          p = closing + 2;
        } else {
          p = nullptr;  // the item runs to the end of the text
        }
      }
    } else if (end) {
      *end = '\0';
      // Continuing right after the separator means that two in a row enclose an empty item: with a
      // comma as separator, a,,b gives three items.
      p = end + 1;
    } else {
      p = nullptr;
    }
    items[n++] = item;
  }
  items[n] = nullptr;
  return n;
}

namespace {

std::string ReadReceiptDomain() {
  ShellSession* session = ShellSession::Get();
  return session ? session->GetDatabaseName(0) : std::string();
}

}  // namespace

// Reads the mode stored for the user in the shared database of the current session. False covers a
// missing user, session, database name or entry as well as an invalid one; mode is then left
// unchanged.
bool GetReadReceiptMode(const char* user, int& mode) {
  if (!user || !*user) return false;
  const std::string domain = ReadReceiptDomain();
  if (domain.empty()) return false;
  char value[64] = {};
  T_CORREL record{};
  if (!DBA_DCorrelReadEntryA(domain.c_str(), "USER", user, "READRCPT_MODE", value, &record, 1)) return false;
  // Exactly one digit from 0 to 2 is accepted; an empty entry or a longer one such as 12 is
  // refused.
  if (value[0] < '0' || value[0] > '2' || value[1] != '\0') return false;
  mode = value[0] - '0';
  return true;
}

bool SetReadReceiptMode(const char* user, int mode) {
  if (!user || !*user || mode < 0 || mode > 2) return false;
  int stored = -1;
  // An unchanged mode is not written again. If the read fails, for example because no entry exists
  // yet, the write below goes ahead.
  if (GetReadReceiptMode(user, stored) && stored == mode) return true;
  const std::string domain = ReadReceiptDomain();
  if (domain.empty()) return false;
  const char value[2] = {static_cast<char>('0' + mode), '\0'};
  return DBA_DCorrelWriteEntryA(domain.c_str(), "USER", user, "READRCPT_MODE", value);
}
