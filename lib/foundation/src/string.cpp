/*
 * Implements wide and ANSI strings in one template, BasicString, whose character type selects the
 * matching system call through overloads such as CollateOf and PrintOf. Widen and Narrow convert
 * between the two through the ANSI code page and throw when the system refuses. Modifying methods
 * change text_ and return self(), so calls can be chained. String and ANSIString add constructors
 * and assignments, and the two instantiations after the template produce its code.
 */
#include "foundation/string.h"

#include <algorithm>
#include <cctype>
#include <ostream>
#include <type_traits>
#include <vector>

#include "foundation/exception.h"
#include "win32/codepage.h"
#include "win32/crt_printf.h"
#include "win32/crt_text.h"
#include "win32/errors.h"
#include "win32/formatmessage.h"
#include "win32/localmem.h"
#include "win32/utf.h"

namespace Vo {
namespace {

// A static inside a function is built on first use, so strings made during the start of the
// program can rely on it.
const std::u16string& TrueText() {
  static const std::u16string t = u"true";
  return t;
}
const std::u16string& FalseText() {
  static const std::u16string f = u"false";
  return f;
}

// The message is a wide literal and needs no conversion, so a failure in Widen or Narrow cannot
// lead back here.
[[noreturn]] void ThrowEmpty() { throw Exception(String(u"empty message")); }

// Reads a number with the scanner of its type (the same rules for wide and narrow text).
template <class T, class C>
bool ScanNumber(const C* text, T& v) {
  if constexpr (std::is_same_v<T, float>)
    return win32::ScanFloat(text, v);
  else if constexpr (std::is_same_v<T, std::int32_t>)
    return win32::ScanInt32(text, v);
  else
    return win32::ScanUInt32(text, v);
}

template <class T, class C>
T ScanOrThrow(const C* text) {
  // v has no value until the scan succeeds, so it may be returned only after the check.
  T v;
  if (!ScanNumber(text, v)) ThrowEmpty();
  return v;
}

template <class T, class C>
T ScanOr(const C* text, T defaultValue) {
  T v;
  return ScanNumber(text, v) ? v : defaultValue;
}

// Narrow (ANSI code page) -> wide; throws "empty message" when the system conversion fails.
std::u16string Widen(const char* text, std::size_t length) {
  // The system call treats a length of zero as an error, so an empty text has to be answered
  // before it.
  if (length == 0) return {};
  // The system takes the length as an int, and 0x7FFFFFFF is the largest; a greater one would turn
  // negative in the cast.
  if (length > 0x7FFFFFFF) ThrowEmpty();
  // The first call only measures. Because the length is given, zero characters inside the text are
  // converted too and n includes no terminator.
  int n = ::MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0);
  if (n <= 0) ThrowEmpty();
  std::vector<char16_t> buffer(static_cast<std::size_t>(n));
  int done = ::MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), buffer.data(), n);
  if (done <= 0) ThrowEmpty();
  return std::u16string(buffer.data(), static_cast<std::size_t>(done));
}

// Mirrors Widen. Characters that the code page lacks do not fail: without a default character
// passed in, the system puts its own in their place.
std::string Narrow(const char16_t* text, std::size_t length) {
  if (length == 0) return {};
  if (length > 0x7FFFFFFF) ThrowEmpty();
  int n = ::WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0, nullptr,
                                nullptr);
  if (n <= 0) ThrowEmpty();
  std::vector<char> buffer(static_cast<std::size_t>(n));
  int done = ::WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), buffer.data(), n,
                                   nullptr, nullptr);
  if (done <= 0) ThrowEmpty();
  return std::string(buffer.data(), static_cast<std::size_t>(done));
}

int Sign(int v) {
  return v < 0 ? -1 : v > 0 ? 1 : 0;
}

// Returns the first index from start at which the texts differ, or npos if they are equal from
// there on. "abcd" and "abxd" give 2; "ab" and "abc" also give 2, the end of the shorter one. A
// start beyond the shorter text comes back unchanged.
template <class Str>
typename Str::size_type FirstDifference(const Str& a, const Str& b, typename Str::size_type start) {
  auto m = std::min(a.size(), b.size());
  auto i = start;
  while (i < m && a[i] == b[i]) ++i;
  if (a.size() == b.size() && i >= m && start <= m) return Str::npos;
  return i;
}

template <class Str>
Str RightOf(const Str& s, typename Str::size_type count) {
  // Asking for more than there is gives the whole text; without the test, the unsigned subtraction
  // would wrap. "abc" with count 2 gives "bc".
  return count >= s.size() ? s : s.substr(s.size() - count);
}

// An empty set means white space as judged by isSpace; otherwise exactly the characters of the set
// are removed.
template <class Str, class IsSpace>
void TrimLeftOf(Str& s, const Str& set, IsSpace isSpace) {
  typename Str::size_type i = 0;
  if (set.empty()) {
    while (i < s.size() && isSpace(s[i])) ++i;
  } else {
    i = s.find_first_not_of(set);
    if (i == Str::npos) i = s.size();
  }
  s.erase(0, i);
}

template <class Str, class IsSpace>
void TrimRightOf(Str& s, const Str& set, IsSpace isSpace) {
  if (set.empty()) {
    auto end = s.size();
    while (end > 0 && isSpace(s[end - 1])) --end;
    s.erase(end);
  } else {
    auto last = s.find_last_not_of(set);
    // For "ab--" and the set "-", the last character to keep is at 1, so erasing starts at 2. If
    // no character is to be kept, erasing starts at 0.
    s.erase(last == Str::npos ? 0 : last + 1);
  }
}

// The cast is needed because isspace is undefined for negative values, which characters above 0x7F
// have where char is signed.
bool NarrowSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Applies f to the text up to its first zero character.
template <class Str, class F>
void OnTerminated(Str& s, F f) {
  auto end = s.find(typename Str::value_type(0));
  if (end == Str::npos) end = s.size();
  f(s.data(), s.data() + end);
}

}  // namespace

namespace {

// Formats into a buffer of 2 x format length + 256 units, doubling it while the text and
// its terminator do not fit.
template <class Ch, class F>
bool FormatGrowing(const Ch* format, va_list args, F vsnprintf, std::basic_string<Ch>& out) {
  if (!format) return false;
  std::size_t capacity = 2 * std::char_traits<Ch>::length(format) + 256;
  for (;;) {
    std::vector<Ch> buffer(capacity);
    va_list copy;
    // A call uses up its va_list, so each attempt works on a fresh copy and args stays usable for
    // the next round.
    va_copy(copy, args);
    int n = vsnprintf(buffer.data(), capacity, format, copy);
    va_end(copy);
    // The function returns -1 when the text does not fit, and exactly capacity when only the
    // terminator has no room. A format of 2 characters starts with 260 units; a result of 260 is
    // therefore tried again with 520.
    if (n == -1 || static_cast<std::size_t>(n) >= capacity) {
      // A format that can never succeed may return -1 as well, so this limit is what ends the
      // loop.
      if (capacity > (std::size_t(1) << 30)) return false;
      capacity *= 2;
      continue;
    }
    if (n < 0) return false;
    out.assign(buffer.data(), static_cast<std::size_t>(n));
    return true;
  }
}

// The message of a FormatMessage format with the inserts in `args`; an empty format, or inserts
// that make an empty text, give the empty text. `formatMessage` is the system call of the
// character type; throws "empty message" when it fails.
template <class Ch, class F>
void FormatMessageInto(const Ch* format, va_list args, F formatMessage, std::basic_string<Ch>& text) {
  // FormatMessage returns 0 both for an empty text and for a failure, so the empty format is
  // settled before the call.
  if (format && !*format) {
    text.clear();
    return;
  }
  Ch* buffer = nullptr;
  va_list copy;
  va_copy(copy, args);
  // The system allocates the buffer and stores its address in the variable; it must be released
  // with LocalFree on every way out.
  DWORD n = formatMessage(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER, format, &buffer, &copy);
  va_end(copy);
  if (n == 0 || !buffer) {
    if (buffer) LocalFree(buffer);
    // This error code marks a valid message that came out empty, which is not a failure.
    if (n == 0 && GetLastError() == ERROR_NO_DATA) {
      text.clear();
      return;
    }
    ThrowEmpty();
  }
  text.assign(buffer, n);
  LocalFree(buffer);
}

}  // namespace

namespace {

// What differs between the two character types: collation, case, white space and the system's
// formatting calls.
int CollateOf(const std::u16string& a, const std::u16string& b) { return crt::wcscoll(a.c_str(), b.c_str()); }
// Narrow text is collated by character value, not by locale as wide text is. It also compares past
// zero characters, where the wide function stops.
int CollateOf(const std::string& a, const std::string& b) { return a.compare(b); }
int CollateNoCaseOf(const std::u16string& a, const std::u16string& b) { return _wcsicoll(a.c_str(), b.c_str()); }
int CollateNoCaseOf(const std::string& a, const std::string& b) { return _stricoll(a.c_str(), b.c_str()); }
// The C functions stop at the first zero character, so texts that differ only after one are equal
// here, while Compare tells them apart.
int CompareNoCaseOf(const std::u16string& a, const std::u16string& b) { return _wcsicmp(a.c_str(), b.c_str()); }
int CompareNoCaseOf(const std::string& a, const std::string& b) { return _stricmp(a.c_str(), b.c_str()); }
char16_t LowerOf(char16_t c) { return towlower16(c); }
char LowerOf(char c) { return tolower_acp(c); }
char16_t UpperOf(char16_t c) { return towupper16(c); }
char UpperOf(char c) { return toupper_acp(c); }
bool SpaceOf(char16_t c) { return iswspace16(c); }
bool SpaceOf(char c) { return NarrowSpace(c); }
int PrintOf(char16_t* buffer, std::size_t count, const char16_t* format, va_list args) {
  return _vsnwprintf(buffer, count, format, args);
}
int PrintOf(char* buffer, std::size_t count, const char* format, va_list args) {
  return _vsnprintf(buffer, count, format, args);
}
// With FORMAT_MESSAGE_ALLOCATE_BUFFER the system expects the address of a pointer where the
// signature asks for a buffer, hence the cast. The size is then only a minimum, so 0 will do.
DWORD FormatMessageOf(DWORD flags, const char16_t* format, char16_t** buffer, va_list* args) {
  return ::FormatMessageW(flags, format, 0, 0, reinterpret_cast<LPWSTR>(buffer), 0, args);
}
DWORD FormatMessageOf(DWORD flags, const char* format, char** buffer, va_list* args) {
  return ::FormatMessageA(flags, format, 0, 0, reinterpret_cast<LPSTR>(buffer), 0, args);
}

}  // namespace

// ---- BasicString ------------------------------------------------------------------------

template <class Ch, class Self>
BasicString<Ch, Self>::~BasicString() = default;

template <class Ch, class Self>
int BasicString<Ch, Self>::Collate(const Self& other) const { return Sign(CollateOf(text_, other.text_)); }
template <class Ch, class Self>
int BasicString<Ch, Self>::CollateNoCase(const Self& other) const { return Sign(CollateNoCaseOf(text_, other.text_)); }
template <class Ch, class Self>
int BasicString<Ch, Self>::Compare(const Self& other) const { return Sign(text_.compare(other.text_)); }
template <class Ch, class Self>
int BasicString<Ch, Self>::CompareNoCase(const Self& other) const { return Sign(CompareNoCaseOf(text_, other.text_)); }
// No terminator is written; the result is the number of characters copied. An offset beyond the
// end throws std::out_of_range.
template <class Ch, class Self>
auto BasicString<Ch, Self>::Copy(Ch* dest, size_type count, size_type offset) const -> size_type {
  return text_.copy(dest, count, offset);
}
template <class Ch, class Self>
auto BasicString<Ch, Self>::Find(const Self& other, size_type start) const -> size_type {
  return text_.find(other.text_, start);
}
template <class Ch, class Self>
auto BasicString<Ch, Self>::FindFirstNotOf(const Self& set, size_type start) const -> size_type {
  return text_.find_first_not_of(set.text_, start);
}
template <class Ch, class Self>
auto BasicString<Ch, Self>::FindFirstOf(const Self& set, size_type start) const -> size_type {
  return text_.find_first_of(set.text_, start);
}
// start is the last index at which a match may begin: in "abcabc", searching for "abc" gives 0
// from start 2 and 3 from start 3.
template <class Ch, class Self>
auto BasicString<Ch, Self>::ReverseFind(const Self& other, size_type start) const -> size_type {
  return text_.rfind(other.text_, start);
}
template <class Ch, class Self>
auto BasicString<Ch, Self>::FindLastNotOf(const Self& set, size_type start) const -> size_type {
  return text_.find_last_not_of(set.text_, start);
}
template <class Ch, class Self>
auto BasicString<Ch, Self>::FindLastOf(const Self& set, size_type start) const -> size_type {
  return text_.find_last_of(set.text_, start);
}
template <class Ch, class Self>
auto BasicString<Ch, Self>::FindFirstDifference(const Self& other, size_type start) const -> size_type {
  return FirstDifference(text_, other.text_, start);
}
template <class Ch, class Self>
auto BasicString<Ch, Self>::GetLength() const -> size_type { return text_.size(); }
template <class Ch, class Self>
bool BasicString<Ch, Self>::IsEmpty() const { return text_.empty(); }
template <class Ch, class Self>
Self BasicString<Ch, Self>::Left(size_type count) const { return Self(text_.substr(0, count)); }
template <class Ch, class Self>
Self BasicString<Ch, Self>::operator+(const Self& other) const { return Self(text_ + other.text_); }
// The index is checked: the length itself, where the terminator stands, already throws
// std::out_of_range.
template <class Ch, class Self>
Ch& BasicString<Ch, Self>::operator[](size_type index) { return text_.at(index); }
template <class Ch, class Self>
Ch BasicString<Ch, Self>::GetAt(size_type index) const { return text_.at(index); }
// The pointer holds only until the text is changed or destroyed.
template <class Ch, class Self>
const Ch* BasicString<Ch, Self>::GetBuffer() const { return text_.c_str(); }
template <class Ch, class Self>
Self BasicString<Ch, Self>::Right(size_type count) const { return Self(RightOf(text_, count)); }
// A count that is too large is cut to the rest of the text. pos may equal the length, which gives
// an empty text; beyond that, std::out_of_range is thrown.
template <class Ch, class Self>
Self BasicString<Ch, Self>::Mid(size_type pos, size_type count) const { return Self(text_.substr(pos, count)); }

// "true" and "false" are read as wide text: a narrow string is widened first.
template <class Ch, class Self>
bool BasicString<Ch, Self>::ToBool() const {
  if constexpr (std::is_same_v<Ch, char>) {
    return String(self()).ToBool();
  } else {
    // Case does not matter, but the whole text must match: "TRUE" is accepted, while "1" or "
    // true" ends in the exception below.
    if (CompareNoCase(String(TrueText())) == 0) return true;
    if (CompareNoCase(String(FalseText())) == 0) return false;
    ThrowEmpty();
  }
}
template <class Ch, class Self>
bool BasicString<Ch, Self>::ToBool(bool defaultValue) const {
  if constexpr (std::is_same_v<Ch, char>) {
    return String(self()).ToBool(defaultValue);
  } else {
    if (CompareNoCase(String(TrueText())) == 0) return true;
    if (CompareNoCase(String(FalseText())) == 0) return false;
    return defaultValue;
  }
}
template <class Ch, class Self>
float BasicString<Ch, Self>::ToFloat() const { return ScanOrThrow<float>(text_.c_str()); }
template <class Ch, class Self>
float BasicString<Ch, Self>::ToFloat(float defaultValue) const { return ScanOr(text_.c_str(), defaultValue); }
// Text that the scanner rejects throws; the overload with a default returns that default instead.
template <class Ch, class Self>
std::int32_t BasicString<Ch, Self>::ToInt() const { return ScanOrThrow<std::int32_t>(text_.c_str()); }
template <class Ch, class Self>
std::int32_t BasicString<Ch, Self>::ToInt(std::int32_t defaultValue) const {
  return ScanOr(text_.c_str(), defaultValue);
}
template <class Ch, class Self>
std::uint32_t BasicString<Ch, Self>::ToDWord() const { return ScanOrThrow<std::uint32_t>(text_.c_str()); }
template <class Ch, class Self>
std::uint32_t BasicString<Ch, Self>::ToDWord(std::uint32_t defaultValue) const {
  return ScanOr(text_.c_str(), defaultValue);
}

template <class Ch, class Self>
Self& BasicString<Ch, Self>::Clear() {
  text_.clear();
  return self();
}
template <class Ch, class Self>
Self& BasicString<Ch, Self>::Format(const Ch* format, ...) {
  va_list args;
  va_start(args, format);
  // va_end has to run before the function is left, also when FormatV throws, so the exception is
  // caught and passed on.
  try {
    FormatV(format, args);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
  return self();
}
template <class Ch, class Self>
Self& BasicString<Ch, Self>::FormatV(const Ch* format, va_list args) {
  // The result is built apart from text_, so the arguments may point into this very string, and a
  // failure leaves it unchanged.
  Text out;
  // The lambda is needed because PrintOf is overloaded and cannot be passed by name; the type Ch
  // picks the overload.
  if (!FormatGrowing(format, args, [](Ch* b, std::size_t n, const Ch* f, va_list a) { return PrintOf(b, n, f, a); },
                     out))
    throw Exception(String(u"Unknown error in ") + self().GetTypeName() + String(u"::Format occured."));
  text_ = std::move(out);
  return self();
}
template <class Ch, class Self>
Self& BasicString<Ch, Self>::FormatMessage(const Ch* format, ...) {
  va_list args;
  va_start(args, format);
  try {
    FormatMessageV(format, args);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
  return self();
}
template <class Ch, class Self>
Self& BasicString<Ch, Self>::FormatMessageV(const Ch* format, va_list args) {
  // text_ is assigned only once the system call has finished, so inserts may point into it, and an
  // exception leaves the old text.
  FormatMessageInto(format, args, [](DWORD flags, const Ch* f, Ch** buffer, va_list* a) {
    return FormatMessageOf(flags, f, buffer, a);
  }, text_);
  return self();
}
template <class Ch, class Self>
Self& BasicString<Ch, Self>::Insert(size_type pos, const Self& other) {
  text_.insert(pos, other.text_);
  return self();
}
template <class Ch, class Self>
Self& BasicString<Ch, Self>::MakeLower() {
  // Characters are mapped one by one, so the length does not change. Anything after an embedded
  // zero character keeps its case.
  OnTerminated(text_, [](Ch* b, Ch* e) { std::transform(b, e, b, [](Ch c) { return LowerOf(c); }); });
  return self();
}
template <class Ch, class Self>
Self& BasicString<Ch, Self>::MakeReverse() {
  // Reverses single code units up to the first zero character; what follows it stays in place.
  OnTerminated(text_, [](Ch* b, Ch* e) { std::reverse(b, e); });
  return self();
}
template <class Ch, class Self>
Self& BasicString<Ch, Self>::MakeUpper() {
  OnTerminated(text_, [](Ch* b, Ch* e) { std::transform(b, e, b, [](Ch c) { return UpperOf(c); }); });
  return self();
}
template <class Ch, class Self>
Self& BasicString<Ch, Self>::operator+=(const Self& other) {
  text_ += other.text_;
  return self();
}
template <class Ch, class Self>
Self& BasicString<Ch, Self>::Delete(size_type pos, size_type count) {
  text_.erase(pos, count);
  return self();
}
// A count beyond the end is cut to what is there, but a pos beyond the length throws
// std::out_of_range, as in Insert and Delete.
template <class Ch, class Self>
Self& BasicString<Ch, Self>::Replace(size_type pos, size_type count, const Self& other) {
  text_.replace(pos, count, other.text_);
  return self();
}
template <class Ch, class Self>
void BasicString<Ch, Self>::Reserve(size_type count) { text_.reserve(count); }
template <class Ch, class Self>
Self& BasicString<Ch, Self>::Trim(const Self& set) {
  TrimLeft(set);
  return TrimRight(set);
}
template <class Ch, class Self>
Self& BasicString<Ch, Self>::TrimLeft(const Self& set) {
  TrimLeftOf(text_, set.text_, [](Ch c) { return SpaceOf(c); });
  return self();
}
template <class Ch, class Self>
Self& BasicString<Ch, Self>::TrimRight(const Self& set) {
  TrimRightOf(text_, set.text_, [](Ch c) { return SpaceOf(c); });
  return self();
}

// The member bodies are in this source file, so other files can link only the instantiations named
// here. They must come after the definitions, or those members would not be generated.
template class BasicString<char16_t, String>;
template class BasicString<char, ANSIString>;

// ---- String ----------------------------------------------------------------------------

String::String() = default;
// Only the text is copied. narrow_ stays with its owner, so a pointer from other.ToANSI() does not
// depend on this string.
String::String(const String& other) : BasicString(other) {}
String::String(String&& other) noexcept : BasicString(std::move(other)) {}
String::String(const char16_t* text) : BasicString(text ? text : u"") {}
// A null text gives an empty string whatever the length says; otherwise exactly length units are
// taken, zeros included.
String::String(const char16_t* text, size_type length)
    : BasicString(text ? std::u16string(text, length) : std::u16string()) {}
String::String(const std::u16string& text) : BasicString(text) {}
String::String(std::u16string&& text) : BasicString(std::move(text)) {}
String::String(bool value) : BasicString(value ? TrueText() : FalseText()) {}
String::String(char c) : BasicString(Widen(&c, 1)) {}
String::String(const ANSIString& text) : BasicString(Widen(text.Str().data(), text.Str().size())) {}
String::String(const char* text) : BasicString(text ? Widen(text, std::char_traits<char>::length(text)) : u"") {}
String::String(const char* text, size_type length) : BasicString(text && length ? Widen(text, length) : u"") {}
String::String(const std::string& text) : BasicString(Widen(text.data(), text.size())) {}
String::String(std::int32_t value) { Format(u"%d", value); }
String::String(std::uint32_t value) { Format(u"%u", value); }
// Six digits follow the point, so a float can lose precision: 12345678 is written as 1.234568 with
// the exponent 7.
String::String(float value) { Format(u"%e", static_cast<double>(value)); }
String::~String() = default;

String String::GetTypeName() const { return String(u"String"); }

String String::operator+(char16_t c) const { return String(text_ + c); }
String& String::operator+=(char16_t c) {
  text_ += c;
  return *this;
}

// The narrow copy is kept in narrow_ and refreshed by each call. The pointer holds until the next
// call or the end of this string, and later changes to the text do not show in it. Although const,
// the method writes to the object, so threads sharing a string must not call it at the same time.
const char* String::ToANSI() const {
  if (!narrow_)
    narrow_ = std::make_unique<ANSIString>(*this);
  else
    *narrow_ = ANSIString(*this);
  return narrow_->GetBuffer();
}

String& String::operator=(const String& other) {
  if (this != &other) text_ = other.text_;
  return *this;
}
String& String::operator=(String&& other) noexcept {
  text_ = std::move(other.text_);
  return *this;
}

String& String::AssignAny(std::u16string_view text) {
  text_.assign(text);
  return *this;
}
// The bytes go through WidenLatin1 and not the ANSI code page, one unit for each byte. Null bytes
// give an empty text whatever the count. The new text is built aside and swapped in, so a failed
// allocation leaves the old one.
String& String::AssignLatin1Any(const char* bytes, size_type count) {
  std::u16string text(bytes ? count : 0, u'\0');
  WidenLatin1(text.data(), bytes, text.size());
  text_.swap(text);
  return *this;
}

// A member operator cannot have a plain pointer on its left, so this is a free function; a null
// text counts as empty.
String operator+(const char16_t* text, const String& s) { return String(text) + s; }

// ---- ANSIString ------------------------------------------------------------------------

ANSIString::ANSIString() = default;
ANSIString::ANSIString(const ANSIString& other) : BasicString(other) {}
ANSIString::ANSIString(ANSIString&& other) noexcept : BasicString(std::move(other)) {}
ANSIString::ANSIString(const char* text) : BasicString(text ? text : "") {}
ANSIString::ANSIString(const char* text, size_type length)
    : BasicString(text ? std::string(text, length) : std::string()) {}
ANSIString::ANSIString(const std::string& text) : BasicString(text) {}
ANSIString::ANSIString(std::string&& text) : BasicString(std::move(text)) {}
ANSIString::ANSIString(bool value) : BasicString(value ? "true" : "false") {}
ANSIString::ANSIString(char c) : BasicString(std::string(1, c)) {}
ANSIString::ANSIString(const char16_t* text)
    : BasicString(text ? Narrow(text, std::char_traits<char16_t>::length(text)) : std::string()) {}
ANSIString::ANSIString(const char16_t* text, size_type length)
    : BasicString(text ? Narrow(text, length) : std::string()) {}
// Passing the size keeps zero characters inside the text, whereas the constructor from a bare
// pointer ends at the first one.
ANSIString::ANSIString(const String& text) : BasicString(Narrow(text.Str().data(), text.Str().size())) {}
ANSIString::ANSIString(std::int32_t value) { Format("%d", value); }
ANSIString::ANSIString(std::uint32_t value) { Format("%u", value); }
ANSIString::ANSIString(float value) { Format("%e", static_cast<double>(value)); }
ANSIString::~ANSIString() = default;

String ANSIString::GetTypeName() const { return String(u"ANSIString"); }

ANSIString& ANSIString::operator=(const ANSIString& other) {
  if (this != &other) text_ = other.text_;
  return *this;
}
ANSIString& ANSIString::operator=(ANSIString&& other) noexcept {
  text_ = std::move(other.text_);
  return *this;
}

ANSIString operator+(const char* text, const ANSIString& s) { return ANSIString(text) + s; }

// GoogleTest finds PrintTo through the argument's namespace and uses it to show values in failed
// checks. Both overloads write UTF-8; the narrow one widens its text first, so the output does not
// depend on the code page.
void PrintTo(const String& s, std::ostream* os) { *os << '"' << win32::Utf16ToUtf8(s.Str()) << '"'; }
void PrintTo(const ANSIString& s, std::ostream* os) {
  *os << '"' << win32::Utf16ToUtf8(String(s).Str()) << '"';
}

}  // namespace Vo
