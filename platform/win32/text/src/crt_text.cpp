/*
 * Implements the runtime's text functions for 16-bit strings, and the narrow ones that depend on
 * the ANSI code page. Case changes rest on ICU's simple mappings, with bytes beyond ASCII taking a
 * detour through their Unicode character, and the case-insensitive compares fold both sides with
 * the same functions. Wide numbers are parsed by copying their ASCII prefix for the C library's
 * narrow parsers and mapping the stop position back to the wide text. Number output and the Scan
 * functions are templates shared by both character widths.
 */
#include "win32/crt_text.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string>

#include "win32/codepage.h"

using namespace crt;

namespace crt {

std::size_t wcslen(const WCHAR* s) { return std::char_traits<char16_t>::length(s); }

// The length is tested before the read, so text of max units without a terminator is not read past
// its end.
std::size_t wcsnlen(const WCHAR* s, std::size_t max) {
  std::size_t n = 0;
  while (n < max && s[n]) ++n;
  return n;
}

int wcscmp(const WCHAR* a, const WCHAR* b) {
  for (;; ++a, ++b) {
    // WCHAR is unsigned, so the order is that of the 16-bit units: a surrogate sorts before U+E000
    // even though its character has the higher code point.
    if (*a != *b) return *a < *b ? -1 : 1;
    if (!*a) return 0;
  }
}

int wcsncmp(const WCHAR* a, const WCHAR* b, std::size_t n) {
  for (; n > 0; --n, ++a, ++b) {
    if (*a != *b) return *a < *b ? -1 : 1;
    if (!*a) return 0;
  }
  return 0;
}

WCHAR* wcscpy(WCHAR* dst, const WCHAR* src) {
  WCHAR* d = dst;
  // The assignment is also the condition, so the terminator is copied before it ends the loop.
  while ((*d++ = *src++)) {
  }
  return dst;
}

WCHAR* wcsncpy(WCHAR* dst, const WCHAR* src, std::size_t n) {
  std::size_t i = 0;
  for (; i < n && src[i]; ++i) dst[i] = src[i];
  // Pads with zeros up to n. When src has n or more units nothing is left to pad, and dst gets no
  // terminator.
  for (; i < n; ++i) dst[i] = 0;
  return dst;
}

WCHAR* wcscat(WCHAR* dst, const WCHAR* src) {
  wcscpy(dst + wcslen(dst), src);
  return dst;
}

const WCHAR* wcschr(const WCHAR* s, WCHAR c) {
  for (;; ++s) {
    // Comparing before the end test lets a search for 0 return the position of the terminator.
    if (*s == c) return s;
    if (!*s) return nullptr;
  }
}

WCHAR* wcschr(WCHAR* s, WCHAR c) {
  return const_cast<WCHAR*>(wcschr(static_cast<const WCHAR*>(s), c));
}

const WCHAR* wcsrchr(const WCHAR* s, WCHAR c) {
  const WCHAR* found = nullptr;
  for (;; ++s) {
    if (*s == c) found = s;
    if (!*s) return found;
  }
}

const WCHAR* wcsstr(const WCHAR* s, const WCHAR* find) {
  std::u16string_view hay(s), needle(find);
  std::size_t p = hay.find(needle);
  // An empty search text is found at position 0, so the result is then s itself.
  return p == std::u16string_view::npos ? nullptr : s + p;
}

int wcscoll(const WCHAR* a, const WCHAR* b) { return wcscmp(a, b); }

}  // namespace crt

WCHAR towupper16(WCHAR c) {
  // Half of a surrogate pair is no character by itself and passes unchanged, so characters beyond
  // U+FFFF keep their case.
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  UChar32 u = u_toupper(c);
  // A mapping that needs more than one unit cannot be stored in place, so the character stays as
  // it is.
  return u <= 0xFFFF ? static_cast<WCHAR>(u) : c;
}

WCHAR towlower16(WCHAR c) {
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  UChar32 u = u_tolower(c);
  return u <= 0xFFFF ? static_cast<WCHAR>(u) : c;
}

bool iswspace16(WCHAR c) { return u_isUWhiteSpace(c) != 0; }
bool iswdigit16(WCHAR c) { return c >= u'0' && c <= u'9'; }
bool iswalpha16(WCHAR c) { return u_isalpha(c) != 0; }
bool iswalnum16(WCHAR c) { return u_isalnum(c) != 0; }

namespace {

// Goes from byte to character, to mapped character, and back to a byte. On page 1252 the byte 0xE4
// is U+00E4, whose upper case U+00C4 is byte 0xC4. The micro sign 0xB5 maps to U+039C, which that
// page lacks, so it keeps its byte.
char MapByte(char c, WCHAR (*map)(WCHAR)) {
  auto b = static_cast<unsigned char>(c);
  if (b < 0x80) {
    // ASCII needs no table and works alike on UTF-8; comparing the function pointer tells which
    // direction is wanted.
    if (map == towupper16) return (b >= 'a' && b <= 'z') ? static_cast<char>(b - 32) : c;
    return (b >= 'A' && b <= 'Z') ? static_cast<char>(b + 32) : c;
  }
  const char16_t* table = win32::SingleByteTable(CP_ACP);
  if (!table) return c;  // UTF-8 bytes beyond ASCII are left alone
  int mapped = win32::SingleByteFromWide(CP_ACP, map(table[b]));
  return mapped < 0 ? c : static_cast<char>(mapped);
}

template <class Ch, class Fold>
int FoldCompare(const Ch* a, const Ch* b, std::size_t n, Fold fold) {
  for (; n > 0; --n, ++a, ++b) {
    // Folding to lower case decides where the characters between 'Z' and 'a' sort: '_' (0x5F)
    // comes before 'A', which is compared as 0x61.
    int x = fold(*a), y = fold(*b);
    if (x != y) return x < y ? -1 : 1;
    // Testing one side is enough: the folded values are equal and no other character folds to
    // zero, so both texts end here.
    if (!*a) return 0;
  }
  return 0;
}

int FoldWide(WCHAR c) { return towlower16(c); }
// The unsigned cast makes bytes from 0x80 up sort after ASCII instead of becoming negative.
int FoldNarrow(char c) { return static_cast<unsigned char>(tolower_acp(c)); }

}  // namespace

char toupper_acp(char c) { return MapByte(c, towupper16); }
char tolower_acp(char c) { return MapByte(c, towlower16); }

int _wcsicmp(const WCHAR* a, const WCHAR* b) { return FoldCompare(a, b, SIZE_MAX, FoldWide); }
int _wcsnicmp(const WCHAR* a, const WCHAR* b, std::size_t n) {
  return FoldCompare(a, b, n, FoldWide);
}
int _stricmp(const char* a, const char* b) { return FoldCompare(a, b, SIZE_MAX, FoldNarrow); }
int _strnicmp(const char* a, const char* b, std::size_t n) {
  return FoldCompare(a, b, n, FoldNarrow);
}
int _wcsicoll(const WCHAR* a, const WCHAR* b) { return _wcsicmp(a, b); }
int _stricoll(const char* a, const char* b) { return _stricmp(a, b); }

WCHAR* _wcslwr(WCHAR* s) {
  for (WCHAR* p = s; *p; ++p) *p = towlower16(*p);
  return s;
}

WCHAR* _wcsupr(WCHAR* s) {
  for (WCHAR* p = s; *p; ++p) *p = towupper16(*p);
  return s;
}

WCHAR* _wcsrev(WCHAR* s) {
  // The range stops before the terminator, which stays in place.
  std::reverse(s, s + wcslen(s));
  return s;
}

char* _strlwr(char* s) {
  for (char* p = s; *p; ++p) *p = tolower_acp(*p);
  return s;
}

char* _strupr(char* s) {
  for (char* p = s; *p; ++p) *p = toupper_acp(*p);
  return s;
}

char* _strrev(char* s) {
  std::reverse(s, s + std::char_traits<char>::length(s));
  return s;
}

namespace {

// Copies the leading ASCII characters of wide text so that the C library's narrow parsers
// can read them; returns the copy and maps its end back to the wide text.
std::string AsciiPrefix(const WCHAR* s) {
  // One char per unit keeps offsets in the copy equal to offsets in s, which the mapping of the
  // end position relies on.
  std::string out;
  for (; *s && *s < 0x80; ++s) out.push_back(static_cast<char>(*s));
  return out;
}

template <class T, class F>
T ParseWide(const WCHAR* s, WCHAR** end, F parse) {
  std::string text = AsciiPrefix(s);
  char* stop = nullptr;
  T v = parse(text.c_str(), &stop);
  // For "42€" the copy is "42" and the parser stops at offset 2, so *end points at the euro sign.
  // When nothing was parsed the offset is 0 and *end is s.
  if (end) *end = const_cast<WCHAR*>(s + (stop - text.c_str()));
  return v;
}

}  // namespace

namespace crt {

std::int32_t wcstol(const WCHAR* s, WCHAR** end, int base) {
  // Windows' long is 32 bits.
  long long v = wcstoll(s, end, base);
  // Clamping after a 64-bit parse leaves *end behind the entire number: "3000000000" gives
  // 2147483647 with ERANGE and an end after its ten digits.
  if (v > INT32_MAX) {
    errno = ERANGE;
    return INT32_MAX;
  }
  if (v < INT32_MIN) {
    errno = ERANGE;
    return INT32_MIN;
  }
  return static_cast<std::int32_t>(v);
}

std::uint32_t wcstoul(const WCHAR* s, WCHAR** end, int base) {
  WCHAR* stop = nullptr;
  std::string text = AsciiPrefix(s);
  // strtoull returns a number with a minus sign negated modulo 2^64, so the sign is looked up in
  // the text to recover the magnitude for the range test.
  bool negative = text.find_first_not_of(" \t\n\v\f\r") != std::string::npos &&
                  text[text.find_first_not_of(" \t\n\v\f\r")] == '-';
  unsigned long long v = wcstoull(s, &stop, base);
  if (end) *end = stop;
  // "-1" arrives as 2^64 - 1; its magnitude 1 is in range and the low 32 bits give 0xFFFFFFFF.
  // "-4294967296" has the magnitude 2^32 and is clamped.
  std::uint64_t mag = negative ? 0 - v : v;
  if (mag > UINT32_MAX) {
    errno = ERANGE;
    return UINT32_MAX;
  }
  return static_cast<std::uint32_t>(v);
}

long long wcstoll(const WCHAR* s, WCHAR** end, int base) {
  return ParseWide<long long>(s, end,
                              [base](const char* t, char** e) { return std::strtoll(t, e, base); });
}

unsigned long long wcstoull(const WCHAR* s, WCHAR** end, int base) {
  return ParseWide<unsigned long long>(
      s, end, [base](const char* t, char** e) { return std::strtoull(t, e, base); });
}

double wcstod(const WCHAR* s, WCHAR** end) {
  return ParseWide<double>(s, end, [](const char* t, char** e) { return std::strtod(t, e); });
}

}  // namespace crt

std::int64_t _wcstoi64(const WCHAR* s, WCHAR** end, int base) { return wcstoll(s, end, base); }
std::uint64_t _wcstoui64(const WCHAR* s, WCHAR** end, int base) { return wcstoull(s, end, base); }
// Text without a leading number gives 0, and a number outside 32 bits is clamped by wcstol.
int _wtoi(const WCHAR* s) { return static_cast<int>(wcstol(s, nullptr, 10)); }
std::int32_t _wtol(const WCHAR* s) { return static_cast<std::int32_t>(wcstol(s, nullptr, 10)); }
std::int64_t _wtoi64(const WCHAR* s) { return wcstoll(s, nullptr, 10); }
double _wtof(const WCHAR* s) { return wcstod(s, nullptr); }

namespace {

template <class Ch>
Ch* ToText(std::uint64_t magnitude, bool negative, Ch* buffer, int radix) {
  if (!buffer) return buffer;
  if (radix < 2 || radix > 36) {
    buffer[0] = Ch(0);
    return buffer;
  }
  // The longest case is 64 binary digits; sign and terminator go straight into the caller's
  // buffer.
  Ch digits[65];
  int n = 0;
  // Digits arrive lowest first and are copied out backwards: 26 in radix 16 yields 'a', then '1',
  // and becomes "1a". Testing at the end of the loop makes zero come out as "0" rather than as
  // empty text.
  do {
    digits[n++] = static_cast<Ch>("0123456789abcdefghijklmnopqrstuvwxyz"[magnitude % radix]);
    magnitude /= radix;
  } while (magnitude);
  Ch* p = buffer;
  if (negative) *p++ = Ch('-');
  while (n) *p++ = digits[--n];
  *p = Ch(0);
  return buffer;
}

template <class Ch>
Ch* SignedToText(std::int64_t value, int bits, Ch* buffer, int radix) {
  // Negating in unsigned arithmetic also gives the right magnitude for the smallest 64-bit value,
  // whose positive counterpart does not fit the signed type.
  if (radix == 10 && value < 0)
    return ToText(0 - static_cast<std::uint64_t>(value), true, buffer, radix);
  // A 32-bit value has been sign-extended on its way here and must be cut back: -1 in radix 16 is
  // "ffffffff", not sixteen digits.
  std::uint64_t bitsOf = bits == 64 ? static_cast<std::uint64_t>(value)
                                    : static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
  return ToText(bitsOf, false, buffer, radix);
}

}  // namespace

char* _itoa(int value, char* buffer, int radix) { return SignedToText(value, 32, buffer, radix); }
char* _ltoa(std::int32_t value, char* buffer, int radix) {
  return SignedToText(value, 32, buffer, radix);
}
char* _ultoa(std::uint32_t value, char* buffer, int radix) {
  return ToText(value, false, buffer, radix);
}
char* _i64toa(std::int64_t value, char* buffer, int radix) {
  return SignedToText(value, 64, buffer, radix);
}
char* _ui64toa(std::uint64_t value, char* buffer, int radix) {
  return ToText(value, false, buffer, radix);
}
WCHAR* _itow(int value, WCHAR* buffer, int radix) { return SignedToText(value, 32, buffer, radix); }
WCHAR* _ltow(std::int32_t value, WCHAR* buffer, int radix) {
  return SignedToText(value, 32, buffer, radix);
}
WCHAR* _ultow(std::uint32_t value, WCHAR* buffer, int radix) {
  return ToText(value, false, buffer, radix);
}
WCHAR* _i64tow(std::int64_t value, WCHAR* buffer, int radix) {
  return SignedToText(value, 64, buffer, radix);
}
WCHAR* _ui64tow(std::uint64_t value, WCHAR* buffer, int radix) {
  return ToText(value, false, buffer, radix);
}

char* _strdup(const char* s) {
  if (!s) return nullptr;
  std::size_t n = std::char_traits<char>::length(s) + 1;
  auto* copy = static_cast<char*>(std::malloc(n));
  if (copy) std::copy_n(s, n, copy);
  return copy;
}

WCHAR* _wcsdup(const WCHAR* s) {
  if (!s) return nullptr;
  // The count includes the terminator, so the copy below carries it along.
  std::size_t n = std::char_traits<char16_t>::length(s) + 1;
  auto* copy = static_cast<WCHAR*>(std::malloc(n * sizeof(WCHAR)));
  if (copy) std::copy_n(s, n, copy);
  return copy;
}

namespace win32 {
namespace {

template <class Ch>
bool IsScanSpace(Ch c) {
  // The range covers 0x09 to 0x0D. Unlike iswspace16 this leaves out Unicode spaces such as
  // U+00A0, so such a character before a number makes the scan fail.
  return c == Ch(' ') || (c >= Ch('\t') && c <= Ch('\r'));
}

// Reads [sign] digits with wrap-around, as the runtime's scanner does.
template <class Ch>
bool ScanInteger(const Ch* s, std::uint64_t& value) {
  if (!s) return false;
  while (IsScanSpace(*s)) ++s;
  bool negative = false;
  if (*s == Ch('+') || *s == Ch('-')) negative = *s++ == Ch('-');
  // A digit must follow the optional sign directly, so "-" and "- 5" are refused.
  if (!(*s >= Ch('0') && *s <= Ch('9'))) return false;
  std::uint64_t v = 0;
  // Wrapping modulo 2^64 keeps the low 32 bits right however long the number is: "4294967297" ends
  // as 1 in the 32-bit callers.
  for (; *s >= Ch('0') && *s <= Ch('9'); ++s) v = v * 10 + static_cast<std::uint64_t>(*s - Ch('0'));
  value = negative ? 0 - v : v;
  return true;
}

// Collects the characters that belong to the number in an ASCII copy and lets strtod convert that.
// What counts as a number is thus decided here: "0x10" is read as 0, since the scan stops at the
// 'x'.
template <class Ch>
bool ScanFloating(const Ch* s, float& value) {
  if (!s) return false;
  while (IsScanSpace(*s)) ++s;
  std::string text;
  const Ch* p = s;
  if (*p == Ch('+') || *p == Ch('-')) text.push_back(static_cast<char>(*p++));
  auto digit = [](Ch c) { return c >= Ch('0') && c <= Ch('9'); };
  auto lower = [](Ch c) { return (c >= Ch('A') && c <= Ch('Z')) ? Ch(c + 32) : c; };
  // inf, infinity, nan
  for (const char* word : {"infinity", "inf", "nan"}) {
    // The terminator matches no letter, so the comparison stops at the end of a short text.
    // Letters after the word do not matter: "nancy" is read as nan.
    std::size_t i = 0;
    while (word[i] && lower(p[i]) == Ch(word[i])) ++i;
    if (!word[i]) {
      text += word;
      value = static_cast<float>(std::strtod(text.c_str(), nullptr));
      return true;
    }
  }
  // One digit on either side of the point is enough: "5." and ".5" are numbers, "." is not.
  bool any = false;
  for (; digit(*p); ++p, any = true) text.push_back(static_cast<char>(*p));
  if (*p == Ch('.')) {
    text.push_back('.');
    for (++p; digit(*p); ++p, any = true) text.push_back(static_cast<char>(*p));
  }
  if (!any) return false;
  if (*p == Ch('e') || *p == Ch('E')) {
    const Ch* q = p + 1;
    // The exponent is held apart until a digit confirms it, so "1e+" is read as 1 and "1e+2" as
    // 100.
    std::string exp = "e";
    if (*q == Ch('+') || *q == Ch('-')) exp.push_back(static_cast<char>(*q++));
    if (digit(*q)) {
      for (; digit(*q); ++q) exp.push_back(static_cast<char>(*q));
      text += exp;
    }
  }
  value = static_cast<float>(std::strtod(text.c_str(), nullptr));
  return true;
}

}  // namespace

bool ScanInt32(const WCHAR* s, std::int32_t& value) {
  std::uint64_t v;
  // On failure the caller's value is left unchanged.
  if (!ScanInteger(s, v)) return false;
  // Keeping the low 32 bits and reading them as signed turns "4294967295" into -1.
  value = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  return true;
}

bool ScanInt32(const char* s, std::int32_t& value) {
  std::uint64_t v;
  if (!ScanInteger(s, v)) return false;
  value = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  return true;
}

bool ScanUInt32(const WCHAR* s, std::uint32_t& value) {
  std::uint64_t v;
  if (!ScanInteger(s, v)) return false;
  // A minus sign wraps here as well: "-1" gives 4294967295.
  value = static_cast<std::uint32_t>(v);
  return true;
}

bool ScanUInt32(const char* s, std::uint32_t& value) {
  std::uint64_t v;
  if (!ScanInteger(s, v)) return false;
  value = static_cast<std::uint32_t>(v);
  return true;
}

bool ScanFloat(const WCHAR* s, float& value) { return ScanFloating(s, value); }
bool ScanFloat(const char* s, float& value) { return ScanFloating(s, value); }

}  // namespace win32
