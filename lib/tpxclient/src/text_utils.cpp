/*
 * Text helpers for dates, durations, keyword tables, backslash escapes and encoded mail header
 * words. Dates go through std::tm in local time: formatting expands percent specs, parsing walks a
 * similar format and then corrects the fields before mktime turns them into a time. The keyword
 * functions share a binary search and therefore need sorted tables. Readers that take a cursor
 * advance it past what they consumed, so calls can be chained over one text. The state shared
 * between threads is two atomics, the name language and a plain value; the fallback buffer for
 * formatted times is separate for each thread.
 */
#include "tpxclient/text_utils.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "cheapcvl/mail_text.h"
#include "cheapcvl/text_format.h"
#include "win32/codepage.h"
#include "win32/wallclock.h"

namespace {

// Indexed by language (0 German, 1 English), then by tm_wday, which counts from Sunday.
const char* const kWeekdays[2][7] = {
    {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"},
    {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"}};
// Indexed by language, then by tm_mon from 0. Row 1 also serves TimeText_MonthFromName, so its
// first three letters must stay distinct.
const char* const kMonths[2][12] = {
    {"Januar", "Februar", "Maerz", "April", "Mai", "Juni", "Juli", "August", "September",
     "Oktober", "November", "Dezember"},
    {"January", "February", "March", "April", "May", "June", "July", "August", "September",
     "October", "November", "December"}};

// Used unchecked as a row index into the name tables; TimeText_SetLanguage keeps it at 0 or 1.
std::atomic<int> nameLanguage{0};
std::atomic<int> sharedValue{0};

// Checked before each step, so the text may pass it by one piece. Widths stay below 64, which
// limits the result to 95 + 63 = 158 characters and lets it fit timeTextBuffer.
constexpr std::size_t kTimeTextMax = 96;
// Used when the caller passes no buffer: the next such call on the same thread overwrites the
// text.
thread_local char timeTextBuffer[256];

std::string Upper(const char* s) {
  std::string r(s);
  for (auto& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

// Local offset from UTC in seconds at the given time.
long LocalOffset(std::time_t t, const std::tm& local) {
  std::tm utc{};
  if (!gmtime_r(&t, &utc)) return 0;
  utc.tm_isdst = local.tm_isdst;
  // mktime reads the UTC fields as local time, so the difference is the offset. At UTC+1, 12:00
  // UTC is taken as 12:00 local, which is 11:00 UTC, and the result is 3600. The copied
  // daylight-saving flag keeps both sides on the same rule.
  const std::time_t asLocal = mktime(&utc);
  return static_cast<long>(t - asLocal);
}

}  // namespace

// Expands the format piece by piece into a string and cuts the result to size - 1 characters at
// the end. With the default format, 5 March 2024 at 9:07 gives "5.03.24 9:07".
char* TimeText_Format(char* buffer, std::size_t size, const char* format, std::time_t time) {
  if (!buffer) {
    buffer = timeTextBuffer;
    size = sizeof timeTextBuffer;
  }
  if (size == 0) return buffer;
  if (!format) format = "%D.%02M.%02Y %h:%02m";
  std::string out;
  std::tm tm{};
  if (!localtime_r(&time, &tm)) {
    buffer[0] = '\0';
    return buffer;
  }
  // Read once, so a language change during the call cannot mix names of two languages in one text.
  const int lang = nameLanguage.load();
  for (const char* p = format; *p && out.size() < kTimeTextMax;) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    std::string spec = "%";
    ++p;
    bool broken = false;
    // Flag, width and precision; each number has at most three digits and stays below 64.
    auto readNumber = [&]() {
      int digits = 0, value = 0;
      while (*p >= '0' && *p <= '9') {
        if (digits == 3) {
          // The fourth digit ends the spec and is then taken as its letter, so "%1234D" comes out
          // unchanged.
          broken = true;
          return;
        }
        value = value * 10 + (*p - '0');
        spec += *p++;
        ++digits;
      }
      // The bound keeps a padded number or name within piece.
      if (value >= 64) broken = true;
    };
    if (*p == '-') {
      spec += *p++;
      // A minus sign needs a width after it; "%-D" is copied as it stands.
      if (!(*p >= '0' && *p <= '9')) broken = true;
    }
    if (!broken) readNumber();
    if (!broken && *p == '.') {
      spec += *p++;
      readNumber();
    }
    if (*p == '\0') {
      out += spec;
      break;
    }
    const char letter = *p++;
    char piece[128];
    int n = -1;
    if (!broken) {
      unsigned number = 0;
      const char* name = nullptr;
      bool isNumber = true;
      switch (letter) {
        // Century and year split the date: for 2024 tm_year is 124, so this gives 124 / 100 + 19 =
        // 20, and 'Y' gives 124 % 100 = 24.
        case 'C': number = unsigned(tm.tm_year / 100 + 19); break;
        case 'D': number = unsigned(tm.tm_mday); break;
        case 'M': number = unsigned(tm.tm_mon + 1); break;
        case 'Y': number = unsigned(tm.tm_year); break;
        case 'h': number = unsigned(tm.tm_hour); break;
        case 'm': number = unsigned(tm.tm_min); break;
        case 's': number = unsigned(tm.tm_sec); break;
        case 'N':
        case 'n':
        case 'W':
          isNumber = false;
          name = letter == 'W' ? kWeekdays[lang][tm.tm_wday] : kMonths[lang][tm.tm_mon];
          break;
        case 'z': {
          const long offset = LocalOffset(time, tm);
          const unsigned long a = static_cast<unsigned long>(offset < 0 ? -offset : offset);
          // Written as sign, hours and minutes, without regard to the width in the spec: an offset
          // of -12600 seconds becomes "-0330".
          n = StrFormatN(piece, sizeof piece - 1, "%c%02lu%02lu", offset < 0 ? '-' : '+',
                         a / 3600, (a / 60) % 60);
          isNumber = false;
          break;
        }
        default:
          broken = true;
          break;
      }
      if (!broken && letter != 'z') {
        if (isNumber) {
          // The collected flag, width and precision become a printf format here. The checks above
          // are what keep foreign conversion characters out of it.
          n = StrFormatN(piece, sizeof piece - 1, (spec + "u").c_str(), number % 100);
        } else {
          const std::string text = letter == 'N' ? Upper(name) : std::string(name);
          n = StrFormatN(piece, sizeof piece - 1, (spec + "s").c_str(), text.c_str());
        }
      }
    }
    if (broken) {
      out += spec;
      out += letter;
    } else {
      // A negative count is taken to mean that piece was filled up to its last usable byte.
      out.append(piece, n < 0 ? sizeof piece - 1 : static_cast<std::size_t>(n));
    }
  }
  const std::size_t len = out.size() < size ? out.size() : size - 1;
  std::memcpy(buffer, out.data(), len);
  buffer[len] = '\0';
  return buffer;
}

char* TimeText_FormatNow(char* buffer, std::size_t size, const char* format) {
  return TimeText_Format(buffer, size, format, std::time(nullptr));
}

// Compares three letters without case, in English whatever the name language. Returns 1 to 12, or
// 0 if nothing fits: "MARCH" and "mar" give 3.
int TimeText_MonthFromName(const char* text) {
  if (!text || std::strlen(text) < 3) return 0;
  for (int i = 0; i < 12; ++i)
    if (strncasecmp(text, kMonths[1][i], 3) == 0) return i + 1;
  return 0;
}

// Fills the fields named in the format and takes the date parts it does not name from today, with
// the time at midnight. "%D.%M.%Y" with "5.3.2024" gives day 5, tm_mon 2 and tm_year 124. A day or
// month of 0 replaces the whole result with the local time of the epoch.
void TimeText_Parse(std::tm* out, const char* format, const char* text) {
  if (!out) return;
  const std::time_t now = win32::WallClockTime();
  std::tm tm{};
  localtime_r(&now, &tm);
  // Held from 1 while parsing, like a month read from text, so that 0 can mean an unusable month;
  // corrected back below.
  tm.tm_mon += 1;
  tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  long century = 0;
  if (!format) format = "";
  if (!text) text = "";
  const char* t = SkipBlanks(text);

  for (const char* f = format; *f; ++f) {
    if (*f != '%' || f[1] == '\0') continue;
    const char letter = *++f;
    // The character after the letter delimits the field in the text. Other plain characters of the
    // format are not compared with the text.
    const char literal = f[1];
    std::string field;
    bool convert = true;
    if (literal == '\0') {
      field = t;
      t += field.size();
    } else if (const char* hit = std::strchr(t, literal)) {
      field.assign(t, hit);
      t = SkipBlanks(hit + 1);
    } else {
      // The delimiter is missing, so just a run of digits is taken, and it counts only if it
      // reaches the end of the text. This lets "5.3.2024" satisfy a format that goes on with a
      // time.
      const char* d = t;
      while (*d >= '0' && *d <= '9') ++d;
      field.assign(t, d);
      convert = *d == '\0';
      t = d;
    }
    if (!convert) continue;
    // Skips quotes, brackets and the like before the value. A minus sign goes too, so "-5" reads
    // as 5.
    std::size_t start = 0;
    while (start < field.size() && !std::isalnum(static_cast<unsigned char>(field[start]))) ++start;
    const char* value = field.c_str() + start;
    const long number = std::strtol(value, nullptr, 10);
    switch (letter) {
      case 'C': century = number; break;
      case 'D': tm.tm_mday = int(number); break;
      case 'M': tm.tm_mon = int(number); break;
      case 'Y': tm.tm_year = int(number); break;
      case 'h': tm.tm_hour = int(number); break;
      case 'm': tm.tm_min = int(number); break;
      case 's': tm.tm_sec = int(number); break;
      case 'N':
      case 'n': tm.tm_mon = TimeText_MonthFromName(value); break;
      default: break;
    }
  }

  // The day and the month not read from the text are today's (the month one ahead, as the
  // struct counts from 0): they are corrected like read ones.
  if (tm.tm_mday != 0 && tm.tm_mon != 0) {
    // Accepts a full year beside a short one: 2024 becomes 124.
    if (tm.tm_year >= 1900) tm.tm_year -= 1900;
    if (century >= 20) {
      // A century far beyond any calendar is held where the year arithmetic stays defined.
      const long long year =
          static_cast<long long>(std::min<long>(century, std::numeric_limits<int>::max() / 100)) * 100 +
          tm.tm_year - 1900;
      tm.tm_year = static_cast<int>(
          std::clamp<long long>(year, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() - 1900));
    }
    // Two-digit years below 70 belong to the 2000s: 24 becomes 124, while 70 to 99 stay in the
    // 1900s.
    if (tm.tm_year < 70) tm.tm_year += 100;
    // Back to counting from 0; a month above 12 wraps, so 13 becomes January.
    tm.tm_mon = (tm.tm_mon - 1) % 12;
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int limit = days[tm.tm_mon < 0 ? 0 : tm.tm_mon];
    if (tm.tm_mon == 1 && (tm.tm_year + 1900) % 4 == 0) limit = 29;
    // Without this, mktime would carry the surplus into the next month: 31 April is held at 30
    // April and does not turn into 1 May.
    if (tm.tm_mday > limit) tm.tm_mday = limit;
  } else {
    const std::time_t zero = 0;
    localtime_r(&zero, &tm);
  }
  *out = tm;
}

// Returns 0 for empty text, for a date that could not be used and for one mktime rejects. The same
// value goes to out when it is given.
std::time_t TimeText_ParseToTime(std::time_t* out, const char* format, const char* text) {
  std::time_t result = 0;
  if (text && *text) {
    std::tm tm{};
    TimeText_Parse(&tm, format, text);
    // Recognizes the epoch date that TimeText_Parse puts in for unusable input; a genuine 1
    // January 1970 also ends as 0.
    const bool fallback = tm.tm_year == 70 && tm.tm_mon == 0 && tm.tm_mday <= 1;
    if (!fallback) {
      // The daylight-saving flag is today's: mktime must decide it for the parsed date.
      tm.tm_isdst = -1;
      result = mktime(&tm);
      if (result == -1) result = 0;
    }
  }
  if (out) *out = result;
  return result;
}

int TimeText_SetLanguage(int language) {
  if (language != 0 && language != 1) return -1;
  nameLanguage.store(language);
  return 0;
}

std::time_t TimeText_StartOfDay(std::time_t time) {
  std::tm tm{};
  if (!localtime_r(&time, &tm)) return time;
  tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  // Midnight can lie on the other side of a clock change from the given time, so mktime has to
  // work out the flag anew.
  tm.tm_isdst = -1;
  return mktime(&tm);
}

// Reads [days.]hours:minutes[:seconds] into seconds: "1.02:03:04" gives (24 + 2) * 3600 + 3 * 60 +
// 4 = 93784. Without a colon just the days before a dot count, so "2." gives 172800 and "45" gives
// 0.
long Duration_Parse(const char* text) {
  if (!text) return 0;
  long days = 0;
  const char* p = text;
  if (const char* dot = std::strchr(text, '.')) {
    days = std::strtol(text, nullptr, 10);
    p = dot + 1;
  }
  // Summed in 128 bits: a duration beyond the range of long ends at its limit, as strtol does.
  auto clamped = [](__int128 total) {
    const __int128 low = std::numeric_limits<long>::min(), high = std::numeric_limits<long>::max();
    return static_cast<long>(total < low ? low : total > high ? high : total);
  };
  const char* colon = std::strchr(p, ':');
  if (!colon) return clamped(static_cast<__int128>(days) * 24 * 3600);
  const long hours = std::strtol(p, nullptr, 10);
  const long minutes = std::strtol(colon + 1, nullptr, 10);
  long seconds = 0;
  if (const char* second = std::strchr(colon + 1, ':')) seconds = std::strtol(second + 1, nullptr, 10);
  return clamped((static_cast<__int128>(days) * 24 + hours) * 3600 + static_cast<__int128>(minutes) * 60 +
                 seconds);
}

// Each target may be null. 93784 splits into 1 day, 2 hours, 3 minutes and 4 seconds.
void Duration_Split(unsigned* days, unsigned* hours, unsigned* minutes, unsigned* seconds,
                    unsigned long total) {
  if (days) *days = unsigned(total / 86400);
  if (hours) *hours = unsigned(total / 3600 % 24);
  if (minutes) *minutes = unsigned(total / 60 % 60);
  if (seconds) *seconds = unsigned(total % 60);
}

char* Duration_Format(char* buffer, std::size_t size, unsigned long seconds) {
  unsigned d, h, m, s;
  Duration_Split(&d, &h, &m, &s, seconds);
  // The day part appears when it is not 0, and the hours are padded only behind it: 93784 gives
  // "1.02:03:04", 3661 gives "1:01:01". Duration_Parse reads both forms.
  if (d)
    cvl_FormatBounded(buffer, size, "%u.%02u:%02u:%02u", d, h, m, s);
  else
    cvl_FormatBounded(buffer, size, "%u:%02u:%02u", h, m, s);
  return buffer;
}

// Text must not be null. The terminator is no blank, so the scan ends there at the latest.
const char* SkipBlanks(const char* text) {
  while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') ++text;
  return text;
}

// --- Keyword tables ------------------------------------------------------------------------------

namespace {

// Halves the range [lo, hi) until an entry matches or the range is empty. The table must be sorted
// ascending by the same comparison, without case for the NoCase variants. If several entries
// match, the one a midpoint hits first wins, not necessarily the longest.
template <typename Compare>
const KeywordEntry* Search(const KeywordEntry* table, std::size_t count, const char* key,
                           Compare compare) {
  if (!table || !key) return nullptr;
  std::size_t lo = 0, hi = count;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const int c = compare(key, table[mid]);
    if (c == 0) return &table[mid];
    if (c < 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  return nullptr;
}

// Compares e.length characters, so the key may run on after the keyword: "for" with length 3
// matches "format". The exact variants compare up to the terminator and ignore length.
int PrefixCase(const char* key, const KeywordEntry& e) {
  return std::strncmp(key, e.keyword, e.length);
}
int PrefixNoCase(const char* key, const KeywordEntry& e) {
  return strncasecmp(key, e.keyword, e.length);
}
int ExactCase(const char* key, const KeywordEntry& e) { return std::strcmp(key, e.keyword); }
int ExactNoCase(const char* key, const KeywordEntry& e) { return strcasecmp(key, e.keyword); }

// An entry whose own code is kKeywordNone looks like a miss here; the functions that return the
// entry itself keep the two apart.
std::uint16_t CodeOf(const KeywordEntry* e) { return e ? e->code : kKeywordNone; }

}  // namespace

std::uint16_t Keyword_FindCode(const KeywordEntry* table, std::size_t count, const char* key) {
  return CodeOf(Search(table, count, key, PrefixCase));
}
std::uint16_t Keyword_FindCodeNoCase(const KeywordEntry* table, std::size_t count,
                                     const char* key) {
  return CodeOf(Search(table, count, key, PrefixNoCase));
}
const KeywordEntry* Keyword_Find(const KeywordEntry* table, std::size_t count, const char* key) {
  return Search(table, count, key, PrefixCase);
}
const KeywordEntry* Keyword_FindNoCase(const KeywordEntry* table, std::size_t count,
                                       const char* key) {
  return Search(table, count, key, PrefixNoCase);
}
const KeywordEntry* Keyword_FindExact(const KeywordEntry* table, std::size_t count,
                                      const char* key) {
  return Search(table, count, key, ExactCase);
}
const KeywordEntry* Keyword_FindExactNoCase(const KeywordEntry* table, std::size_t count,
                                            const char* key) {
  return Search(table, count, key, ExactNoCase);
}

std::uint32_t Keyword_FindValueNoCase(const KeywordValueEntry* table, std::size_t count,
                                      const char* key) {
  if (!table || !key) return kKeywordNone;
  std::size_t lo = 0, hi = count;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const int c = strcasecmp(key, table[mid].text);
    if (c == 0) return table[mid].value;
    if (c < 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  return kKeywordNone;
}

// On a hit the cursor moves by the entry's length, so "for(x" with a three-letter keyword leaves
// "(x". On a miss it stays where it was.
std::uint16_t Keyword_Consume(const KeywordEntry* table, std::size_t count, const char** cursor) {
  if (!cursor || !*cursor) return kKeywordNone;
  const KeywordEntry* e = Search(table, count, *cursor, PrefixCase);
  if (!e) return kKeywordNone;
  *cursor += e->length;
  return e->code;
}

std::uint16_t Keyword_ConsumeNoCase(const KeywordEntry* table, std::size_t count,
                                    const char** cursor) {
  if (!cursor || !*cursor) return kKeywordNone;
  const KeywordEntry* e = Search(table, count, *cursor, PrefixNoCase);
  if (!e) return kKeywordNone;
  *cursor += e->length;
  return e->code;
}

// Like Keyword_ConsumeNoCase, but skips leading blanks and passes the rest of the word as well, so
// an abbreviated keyword can match a written-out one.
std::uint16_t Keyword_Scan(const KeywordEntry* table, std::size_t count, const char** cursor) {
  if (!cursor || !*cursor) return kKeywordNone;
  const char* p = SkipBlanks(*cursor);
  const KeywordEntry* e = Search(table, count, p, PrefixNoCase);
  if (!e) return kKeywordNone;
  // With a blank ahead, the cursor goes to the text after it. Otherwise letters following the
  // keyword are skipped: "January-5" with keyword "jan" leaves "-5". Failing both, the cursor goes
  // to the end.
  if (const char* blank = std::strpbrk(p, " \t\r\n")) {
    p = SkipBlanks(blank);
  } else if (std::strlen(p) > e->length &&
             std::isalpha(static_cast<unsigned char>(p[e->length]))) {
    p += e->length;
    while (std::isalpha(static_cast<unsigned char>(*p))) ++p;
  } else {
    p += std::strlen(p);
  }
  *cursor = p;
  // An entry without a code of its own is reported by its position in the table, so the third one
  // gives 2.
  return e->code != kKeywordNone ? e->code : static_cast<std::uint16_t>(e - table);
}

// --- Escapes and numbers ---------------------------------------------------------------------

int Escape_Write(char** cursor, std::size_t room, unsigned char c) {
  if (!cursor || !*cursor) return 0;
  char text[8];
  int n;
  switch (c) {
    case 7: n = StrFormatN(text, sizeof text - 1, "\\a"); break;
    case 8: n = StrFormatN(text, sizeof text - 1, "\\b"); break;
    case 9: n = StrFormatN(text, sizeof text - 1, "\\t"); break;
    case 10: n = StrFormatN(text, sizeof text - 1, "\\n"); break;
    case 12: n = StrFormatN(text, sizeof text - 1, "\\f"); break;
    case 13: n = StrFormatN(text, sizeof text - 1, "\\r"); break;
    // Octal without padding: 27 becomes "\33" and 65 becomes "\101". Printable characters are not
    // exempt, so the caller decides what to escape.
    default: n = StrFormatN(text, sizeof text - 1, "\\%o", unsigned(c)); break;
  }
  // All or nothing: if the escape does not fit, nothing is written and the cursor stays. No
  // terminator is added in either case.
  if (n <= 0 || static_cast<std::size_t>(n) > room) return 0;
  std::memcpy(*cursor, text, static_cast<std::size_t>(n));
  *cursor += n;
  return n;
}

unsigned char HexDigitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<unsigned char>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
  // Marks a character that is no hex digit. The terminator falls under this too, which ends
  // ReadHexDigits at the end of the text.
  return 255;
}

// A negative maxDigits means no limit. Without a digit the result is 0 and the cursor stays; "1F"
// gives 1 * 16 + 15 = 31. Too many digits wrap around, keeping the low bits.
unsigned long ReadHexDigits(const char** cursor, int maxDigits) {
  unsigned long v = 0;
  for (int i = 0; maxDigits < 0 || i < maxDigits; ++i) {
    const unsigned char d = HexDigitValue(static_cast<unsigned char>(**cursor));
    if (d == 255) break;
    v = v * 16 + d;
    ++*cursor;
  }
  return v;
}

unsigned long ReadHex(const char** cursor) { return ReadHexDigits(cursor, -1); }

unsigned long ReadOctalDigits(const char** cursor, int maxDigits) {
  unsigned long v = 0;
  for (int i = 0; (maxDigits < 0 || i < maxDigits) && **cursor >= '0' && **cursor <= '7'; ++i)
    v = v * 8 + static_cast<unsigned long>(*(*cursor)++ - '0');
  return v;
}

unsigned long ReadOctal(const char** cursor) { return ReadOctalDigits(cursor, -1); }

// Takes neither sign nor leading blanks; a value too large for unsigned long wraps around.
unsigned long ReadDecimal(const char** cursor) {
  unsigned long v = 0;
  while (**cursor >= '0' && **cursor <= '9') v = v * 10 + static_cast<unsigned long>(*(*cursor)++ - '0');
  return v;
}

// Expects the cursor just after the backslash. "n" gives 10, "x41" and "101" both give 65, and an
// unknown character stands for itself. At the end of the text it returns 0 without moving, so the
// cursor cannot pass the terminator.
int Escape_Read(const char** cursor) {
  const char c = **cursor;
  if (c == '\0') return 0;
  switch (c) {
    case 'a': ++*cursor; return 7;
    case 'b': ++*cursor; return 8;
    case 'e': ++*cursor; return 27;
    case 'f': ++*cursor; return 12;
    case 'n': ++*cursor; return 10;
    case 'r': ++*cursor; return 13;
    case 't': ++*cursor; return 9;
    case 'x': ++*cursor; return static_cast<int>(ReadHexDigits(cursor, 2));
    default: break;
  }
  // Three octal digits can exceed a byte: "777" gives 511.
  if (c >= '0' && c <= '7') return static_cast<int>(ReadOctalDigits(cursor, 3));
  ++*cursor;
  return static_cast<unsigned char>(c);
}

// --- Encoded words -----------------------------------------------------------------------------

char* MimeDecodeWords(const char* text, char* out, std::size_t size) {
  if (!out || size == 0) return out;
  char* o = out;
  char* const end = out + size - 1;  // the terminator's byte
  const char* p = text ? text : "";
  while (*p && end - o > 0) {
    if (p[0] == '=' && p[1] == '?') {
      // =?charset?X?text?=
      const char* charsetStart = p + 2;
      const char* q1 = std::strchr(charsetStart, '?');
      // Exactly one character must stand between the question marks; anything else is copied as
      // ordinary text. Testing q1[1] first keeps q1[2] within the string.
      const char* q2 = (q1 && q1[1] && q1[2] == '?') ? q1 + 2 : nullptr;
      if (q2) {
        const char* encoded = q2 + 1;
        // The search starts behind the third question mark, so in "?Q?=41?=" that mark and the "="
        // after it are not taken for the close.
        const char* close = std::strstr(encoded, "?=");
        if (!close) break;  // an unclosed word ends the decoding
        const std::string charset(charsetStart, q1);
        const unsigned codePage =
            charset.size() < 256 ? cvl_CharsetCodePage(charset.c_str()) : 0;
        const char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(q1[1])));
        std::string word(encoded, close);
        if (word.size() > 255) word.resize(255);
        // Counts the terminator's byte, unlike end - o.
        const std::size_t room = static_cast<std::size_t>(end - o) + 1;
        std::size_t n;
        if (kind == 'Q') {
          n = cvl_DecodeQCharset(word.c_str(), word.size(), o, room, charset.c_str());
          // The UTF-8 decoder yields code page 1252; the others the charset's own bytes.
          const bool utf8 = codePage == 65001;
          if (utf8 || codePage == 0) {
            if (GetACP() != 1252) {
              const std::string ansi = cvl_ConvertCodePage(std::string(o, n), 1252, CP_ACP);
              // The conversion may change the length, so the room is checked again.
              n = ansi.size() < room ? ansi.size() : room - 1;
              std::memcpy(o, ansi.data(), n);
            }
          } else {
            n = cvl_ConvertToAnsi(codePage, o, n);
          }
        } else {
          // Any kind but Q is decoded as Base64, where 4 characters give up to 3 bytes. A word of
          // 40 characters can give 30, so with 30 or fewer bytes left the decoding ends here and
          // keeps what was written before.
          if (word.size() * 3 >= 4 * static_cast<std::size_t>(end - o)) break;
          std::vector<std::uint8_t> bytes;
          cvl_Base64Decode(word, bytes);
          while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
          // Trailing zero bytes have been dropped by now, so they do not end the text early for a
          // reader of C strings.
          n = bytes.size() < room ? bytes.size() : room - 1;
          if (n) std::memcpy(o, bytes.data(), n);
          n = cvl_ConvertToAnsi(codePage, o, n);
        }
        o += n;
        p = close + 2;
        continue;
      }
    }
    // Control characters are dropped, which joins folded header lines: "a", CR, LF, " b" becomes
    // "a b". The cast keeps bytes from 128 up from counting as negative.
    if (static_cast<unsigned char>(*p) >= ' ') *o++ = *p;
    ++p;
  }
  *o = '\0';
  return o;
}

int TextUtil_GetValue() { return sharedValue.load(); }
// Returns the previous value, swapped in one atomic step, so of two threads setting at once each
// sees a distinct predecessor.
int TextUtil_SetValue(int value) { return sharedValue.exchange(value); }
