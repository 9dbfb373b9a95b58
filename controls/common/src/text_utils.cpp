/*
 * Provides text helpers for narrow and wide characters: bounded copies, number parsing and
 * formatting, rough address tests, and splitting of paths. Most public functions are templates
 * that pass their work to the Tu helpers, so null input, truncation and termination are handled in
 * one place. Nothing here keeps state between calls. Buffer functions write into memory the caller
 * owns, while the CString ones return a new string.
 */
#include "uicommon/text_utils.h"

#include <climits>
#include <string>

#include "win32/charcase.h"

namespace {

template <class Ch>
std::size_t TuLength(const Ch* text) {
  return text ? std::char_traits<Ch>::length(text) : 0;
}

template <class Ch>
int TuHexValue(Ch c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parsing stops at the first character that is not a digit, and null or digitless text gives 0. A
// single minus anywhere among the leading spaces and signs makes the result negative, so "--5" is
// -5.
template <class Ch>
LONG TuParse(const Ch* text, int base) {
  if (!text) return 0;
  bool negative = false;
  const Ch* p = text;
  while (*p == ' ' || *p == '+' || *p == '-') {
    if (*p == '-') negative = true;
    ++p;
  }
  long long value = 0;
  for (; *p; ++p) {
    // An x is skipped while the value is still zero, which lets "0x1F" give 31; after a nonzero
    // digit, as in "1x2", the whole result is 0.
    if (base == 16 && (*p == 'x' || *p == 'X')) {
      if (value != 0) return 0;
      continue;
    }
    const int d = base == 16 ? TuHexValue(*p) : (*p >= '0' && *p <= '9' ? *p - '0' : -1);
    if (d < 0) break;
    // Growth stops once the value is past the 32-bit range, so long input cannot overflow the long
    // long. "99999999999" stops at 9999999999 and is then clamped to 2147483647; hex "FFFFFFFF" is
    // clamped to the same value and does not become -1.
    if (value <= static_cast<long long>(INT32_MAX) + 1) value = value * base + d;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<LONG>(value);
}

// Only the text is folded, and only for A to Z, so the prefix must be given in lower case.
template <class Ch>
bool TuStartsNoCase(const Ch* text, const char* prefix) {
  for (; *prefix; ++prefix, ++text) {
    if (!*text) return false;
    Ch c = *text;
    if (c >= 'A' && c <= 'Z') c = static_cast<Ch>(c - 'A' + 'a');
    if (c != static_cast<Ch>(*prefix)) return false;
  }
  return true;
}

// A string_view must not be built from a null pointer, so null becomes an empty string with static
// lifetime.
template <class Ch>
const Ch* TuOrEmpty(const Ch* text) {
  static const Ch kEmpty[1] = {0};
  return text ? text : kEmpty;
}

// The size counts the terminator: "report" into 4 characters gives "rep". A null buffer or zero
// size is returned untouched; otherwise the result is terminated.
template <class Ch>
Ch* TuCopyOut(Ch* buffer, std::size_t size, const Ch* from, std::size_t n) {
  if (!buffer || size == 0) return buffer;
  if (n > size - 1) n = size - 1;
  if (n) std::char_traits<Ch>::copy(buffer, from, n);
  buffer[n] = 0;
  return buffer;
}

}  // namespace

template <class Ch>
Ch* StrCopyTrunc(Ch* dest, const Ch* text, std::size_t size) {
  return TuCopyOut(dest, size, text, TuLength(text));
}

template <class Ch>
Ch* StrCopyN(Ch* dest, const Ch* text, std::size_t size) {
  return TuCopyOut(dest, size, text, TuLength(text));
}

template <class Ch>
LONG ParseDecimal(const Ch* text) {
  return TuParse(text, 10);
}

template <class Ch>
LONG ParseHex(const Ch* text) {
  return TuParse(text, 16);
}

// A positive width pads with spaces on the left, a negative one with zeros after the sign: -42
// gives "  -42" for width 5 and "-0042" for width -5. Returns the length without the terminator.
template <class Ch>
int FormatPaddedNumber(Ch* buffer, std::size_t size, int width, long number) {
  std::string digits = std::to_string(number < 0 ? -static_cast<long long>(number) : static_cast<long long>(number));
  std::string text;
  if (width < 0) {
    // Widened before negation, because the smallest int has no positive counterpart.
    const std::size_t columns = static_cast<std::size_t>(-static_cast<long long>(width));
    const std::size_t used = digits.size() + (number < 0 ? 1 : 0);
    text = (number < 0 ? "-" : "") + std::string(columns > used ? columns - used : 0, '0') + digits;
  } else {
    text = (number < 0 ? "-" : "") + digits;
    if (static_cast<std::size_t>(width) > text.size()) text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
  }
  // A number is not cut short, since missing digits would read as another value; the buffer is
  // emptied and -1 returned.
  if (!buffer || text.size() + 1 > size) {
    if (buffer && size) buffer[0] = 0;
    return -1;
  }
  for (std::size_t i = 0; i < text.size(); ++i) buffer[i] = static_cast<Ch>(text[i]);
  buffer[text.size()] = 0;
  return static_cast<int>(text.size());
}

// A test of shape only: at least one character before the first @ and a dot somewhere after it.
template <class Ch>
BOOL IsEmailAddress(const Ch* text) {
  if (!text) return FALSE;
  const std::basic_string_view<Ch> t(text);
  const auto at = t.find(static_cast<Ch>('@'));
  if (at == std::basic_string_view<Ch>::npos || at == 0) return FALSE;
  return t.find(static_cast<Ch>('.'), at + 1) != std::basic_string_view<Ch>::npos;
}

template <class Ch>
BOOL IsWebAddress(const Ch* text) {
  if (!text) return FALSE;
  for (const char* p : {"http://www.", "http://www2.", "www.", "www2."})
    if (TuStartsNoCase(text, p)) return TRUE;
  return FALSE;
}

// Drops spaces and both slashes and raises the rest to upper case, so "a b/c" becomes "ABC". The
// length leaves out the terminator, so the buffer needs length + 1 characters.
template <class Ch>
Ch* StripToKey(const Ch* text, Ch* buffer, std::size_t length) {
  if (!buffer) return buffer;
  std::size_t n = 0;
  for (const Ch* p = text; p && *p && n < length; ++p) {
    if (*p == ' ' || *p == '/' || *p == '\\') continue;
    buffer[n++] = ToUpperChar(*p);
  }
  buffer[n] = 0;
  return buffer;
}

char ToLowerChar(char c) {
  // CharLowerA changes terminated text in place, hence the one-character string.
  char s[2] = {c, 0};
  CharLowerA(s);
  return s[0];
}

char ToUpperChar(char c) {
  char s[2] = {c, 0};
  CharUpperA(s);
  return s[0];
}

WCHAR ToLowerChar(WCHAR c) {
  WCHAR s[2] = {c, 0};
  CharLowerW(s);
  return s[0];
}

WCHAR ToUpperChar(WCHAR c) {
  WCHAR s[2] = {c, 0};
  CharUpperW(s);
  return s[0];
}

// Cuts or pads on the right to exactly the given length: "ab" to 4 with '.' gives "ab..". A
// negative length counts as 0.
CString FitString(LPCTSTR text, int length, TCHAR fill) {
  if (length < 0) length = 0;
  std::u16string s = text ? std::u16string(text) : std::u16string();
  s.resize(static_cast<std::size_t>(length), fill);
  return CString(s);
}

// The result points into the caller's path and lives only as long as it does. A path ending in a
// slash gives an empty string, and null gives null.
template <class Ch>
const Ch* FileNamePart(const Ch* path) {
  if (!path) return path;
  const Ch* name = path;
  for (const Ch* p = path; *p; ++p)
    if (*p == '\\' || *p == '/') name = p + 1;
  return name;
}

// Keeps the extension. It cuts after the last backslash, or after the last colon if there is none,
// so "C:a.txt" gives "a.txt"; unlike FileNamePart it does not split at forward slashes.
template <class Ch>
Ch* FileNameOnly(Ch* buffer, std::size_t size, const Ch* path) {
  const std::basic_string_view<Ch> t(TuOrEmpty(path));
  auto cut = t.rfind(static_cast<Ch>('\\'));
  if (cut == std::basic_string_view<Ch>::npos) cut = t.rfind(static_cast<Ch>(':'));
  const auto name = cut == std::basic_string_view<Ch>::npos ? t : t.substr(cut + 1);
  return TuCopyOut(buffer, size, name.data(), name.size());
}

template <class Ch>
Ch* FileExtensionPart(Ch* buffer, std::size_t size, const Ch* path) {
  const std::basic_string_view<Ch> t(TuOrEmpty(path));
  const auto dot = t.rfind(static_cast<Ch>('.'));
  const auto ext = dot == std::basic_string_view<Ch>::npos ? t.substr(t.size()) : t.substr(dot + 1);
  return TuCopyOut(buffer, size, ext.data(), ext.size());
}

CString FileTitle(LPCTSTR path) {
  std::u16string name = path ? std::u16string(FileNamePart(path)) : std::u16string();
  // Only the last extension goes: "a.tar.gz" becomes "a.tar".
  if (auto dot = name.rfind(u'.'); dot != std::u16string::npos) name.resize(dot);
  return CString(name);
}

CString FileExtension(LPCTSTR path) {
  // The folder part is removed first, so a dot in a folder name is not taken for the start of an
  // extension.
  const std::u16string name = path ? std::u16string(FileNamePart(path)) : std::u16string();
  const auto dot = name.rfind(u'.');
  return CString(dot == std::u16string::npos ? std::u16string() : name.substr(dot + 1));
}

// The template bodies are in a source file, so callers elsewhere can link only to the versions
// instantiated here. A new public template needs its own line in this list.
#define UICOMMON_TEXT_INSTANTIATE(Ch)                                                \
  template Ch* StrCopyTrunc<Ch>(Ch*, const Ch*, std::size_t);                        \
  template Ch* StrCopyN<Ch>(Ch*, const Ch*, std::size_t);                            \
  template LONG ParseDecimal<Ch>(const Ch*);                                          \
  template LONG ParseHex<Ch>(const Ch*);                                              \
  template int FormatPaddedNumber<Ch>(Ch*, std::size_t, int, long);                  \
  template BOOL IsEmailAddress<Ch>(const Ch*);                                        \
  template BOOL IsWebAddress<Ch>(const Ch*);                                          \
  template Ch* StripToKey<Ch>(const Ch*, Ch*, std::size_t);                          \
  template const Ch* FileNamePart<Ch>(const Ch*);                                     \
  template Ch* FileNameOnly<Ch>(Ch*, std::size_t, const Ch*);                        \
  template Ch* FileExtensionPart<Ch>(Ch*, std::size_t, const Ch*);
UICOMMON_TEXT_INSTANTIATE(char)
UICOMMON_TEXT_INSTANTIATE(WCHAR)
#undef UICOMMON_TEXT_INSTANTIATE
