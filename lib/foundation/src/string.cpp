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

const std::u16string& TrueText() {
  static const std::u16string t = u"true";
  return t;
}
const std::u16string& FalseText() {
  static const std::u16string f = u"false";
  return f;
}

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
  if (length == 0) return {};
  if (length > 0x7FFFFFFF) ThrowEmpty();
  int n = ::MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0);
  if (n <= 0) ThrowEmpty();
  std::vector<char16_t> buffer(static_cast<std::size_t>(n));
  int done = ::MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), buffer.data(), n);
  if (done <= 0) ThrowEmpty();
  return std::u16string(buffer.data(), static_cast<std::size_t>(done));
}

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
  return count >= s.size() ? s : s.substr(s.size() - count);
}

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
    s.erase(last == Str::npos ? 0 : last + 1);
  }
}

bool NarrowSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Applies f to the text up to its first zero character.
template <class Str, class F>
void OnTerminated(Str& s, F f) {
  auto end = s.find(typename Str::value_type(0));
  if (end == Str::npos) end = s.size();
  f(s.data(), s.data() + end);
}

}  // namespace

// ---- String ----------------------------------------------------------------------------

String::String() = default;
String::String(const String& other) : Object(other), text_(other.text_) {}
String::String(String&& other) noexcept : text_(std::move(other.text_)) {}
String::String(const char16_t* text) : text_(text ? text : u"") {}
// A null pointer gives an empty string rather than undefined behaviour.
String::String(const char16_t* text, size_type length)
    : text_(text ? std::u16string(text, length) : std::u16string()) {}
String::String(const std::u16string& text) : text_(text) {}
String::String(std::u16string&& text) : text_(std::move(text)) {}
String::String(bool value) : text_(value ? TrueText() : FalseText()) {}
String::String(char c) : text_(Widen(&c, 1)) {}
String::String(const ANSIString& text) : text_(Widen(text.Str().data(), text.Str().size())) {}
String::String(const char* text) : text_(text ? Widen(text, std::char_traits<char>::length(text)) : u"") {}
String::String(const char* text, size_type length) : text_(text && length ? Widen(text, length) : u"") {}
String::String(const std::string& text) : text_(Widen(text.data(), text.size())) {}
String::String(std::int32_t value) { Format(u"%d", value); }
String::String(std::uint32_t value) { Format(u"%u", value); }
String::String(float value) { Format(u"%e", static_cast<double>(value)); }
String::~String() = default;

String String::GetTypeName() const { return String(u"String"); }

int String::Collate(const String& other) const {
  return Sign(crt::wcscoll(text_.c_str(), other.text_.c_str()));
}
int String::CollateNoCase(const String& other) const {
  return Sign(_wcsicoll(text_.c_str(), other.text_.c_str()));
}
int String::Compare(const String& other) const { return Sign(text_.compare(other.text_)); }
int String::CompareNoCase(const String& other) const {
  return Sign(_wcsicmp(text_.c_str(), other.text_.c_str()));
}
String::size_type String::Copy(char16_t* dest, size_type count, size_type offset) const {
  return text_.copy(dest, count, offset);
}
String::size_type String::Find(const String& other, size_type start) const {
  return text_.find(other.text_, start);
}
String::size_type String::FindFirstNotOf(const String& set, size_type start) const {
  return text_.find_first_not_of(set.text_, start);
}
String::size_type String::FindFirstOf(const String& set, size_type start) const {
  return text_.find_first_of(set.text_, start);
}
String::size_type String::ReverseFind(const String& other, size_type start) const {
  return text_.rfind(other.text_, start);
}
String::size_type String::FindLastNotOf(const String& set, size_type start) const {
  return text_.find_last_not_of(set.text_, start);
}
String::size_type String::FindLastOf(const String& set, size_type start) const {
  return text_.find_last_of(set.text_, start);
}
String::size_type String::FindFirstDifference(const String& other, size_type start) const {
  return FirstDifference(text_, other.text_, start);
}
String::size_type String::GetLength() const { return text_.size(); }
bool String::IsEmpty() const { return text_.empty(); }
String String::Left(size_type count) const { return String(text_.substr(0, count)); }
bool String::operator!=(const char16_t* text) const { return !(*this == text); }
bool String::operator!=(const String& other) const { return text_ != other.text_; }
String String::operator+(char16_t c) const { return String(text_ + c); }
String String::operator+(const String& other) const { return String(text_ + other.text_); }
bool String::operator<(const String& other) const { return text_ < other.text_; }
bool String::operator<=(const String& other) const { return text_ <= other.text_; }
bool String::operator==(const char16_t* text) const { return text_ == (text ? text : u""); }
bool String::operator==(const String& other) const { return text_ == other.text_; }
bool String::operator>(const String& other) const { return text_ > other.text_; }
bool String::operator>=(const String& other) const { return text_ >= other.text_; }
char16_t& String::operator[](size_type index) { return text_.at(index); }
char16_t String::GetAt(size_type index) const { return text_.at(index); }
const char16_t* String::GetBuffer() const { return text_.c_str(); }
String String::Right(size_type count) const { return String(RightOf(text_, count)); }
String String::Mid(size_type pos, size_type count) const { return String(text_.substr(pos, count)); }

bool String::ToBool() const {
  if (CompareNoCase(String(TrueText())) == 0) return true;
  if (CompareNoCase(String(FalseText())) == 0) return false;
  ThrowEmpty();
}
bool String::ToBool(bool defaultValue) const {
  if (CompareNoCase(String(TrueText())) == 0) return true;
  if (CompareNoCase(String(FalseText())) == 0) return false;
  return defaultValue;
}

const char* String::ToANSI() const {
  if (!narrow_)
    narrow_ = std::make_unique<ANSIString>(*this);
  else
    *narrow_ = ANSIString(*this);
  return narrow_->GetBuffer();
}

float String::ToFloat() const { return ScanOrThrow<float>(text_.c_str()); }
float String::ToFloat(float defaultValue) const {
  return ScanOr(text_.c_str(), defaultValue);
}
std::int32_t String::ToInt() const { return ScanOrThrow<std::int32_t>(text_.c_str()); }
std::int32_t String::ToInt(std::int32_t defaultValue) const {
  return ScanOr(text_.c_str(), defaultValue);
}
std::uint32_t String::ToDWord() const { return ScanOrThrow<std::uint32_t>(text_.c_str()); }
std::uint32_t String::ToDWord(std::uint32_t defaultValue) const {
  return ScanOr(text_.c_str(), defaultValue);
}

String& String::Clear() {
  text_.clear();
  return *this;
}

String& String::Format(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  try {
    FormatV(format, args);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
  return *this;
}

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
    va_copy(copy, args);
    int n = vsnprintf(buffer.data(), capacity, format, copy);
    va_end(copy);
    if (n == -1 || static_cast<std::size_t>(n) >= capacity) {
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
  if (format && !*format) {
    text.clear();
    return;
  }
  Ch* buffer = nullptr;
  va_list copy;
  va_copy(copy, args);
  DWORD n = formatMessage(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER, format, &buffer, &copy);
  va_end(copy);
  if (n == 0 || !buffer) {
    if (buffer) LocalFree(buffer);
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

String& String::FormatV(const char16_t* format, va_list args) {
  std::u16string out;
  if (!FormatGrowing(format, args, _vsnwprintf, out))
    throw Exception(String(u"Unknown error in String::Format occured."));
  text_ = std::move(out);
  return *this;
}

String& String::FormatMessage(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  try {
    FormatMessageV(format, args);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
  return *this;
}

String& String::FormatMessageV(const char16_t* format, va_list args) {
  FormatMessageInto(format, args, [](DWORD flags, const char16_t* f, char16_t** buffer, va_list* a) {
    return ::FormatMessageW(flags, f, 0, 0, reinterpret_cast<LPWSTR>(buffer), 0, a);
  }, text_);
  return *this;
}

String& String::Insert(size_type pos, const String& other) {
  text_.insert(pos, other.text_);
  return *this;
}
String& String::MakeLower() {
  OnTerminated(text_, [](char16_t* b, char16_t* e) { std::transform(b, e, b, towlower16); });
  return *this;
}
String& String::MakeReverse() {
  OnTerminated(text_, [](char16_t* b, char16_t* e) { std::reverse(b, e); });
  return *this;
}
String& String::MakeUpper() {
  OnTerminated(text_, [](char16_t* b, char16_t* e) { std::transform(b, e, b, towupper16); });
  return *this;
}
String& String::operator+=(char16_t c) {
  text_ += c;
  return *this;
}
String& String::operator+=(const String& other) {
  text_ += other.text_;
  return *this;
}
String& String::operator=(const String& other) {
  if (this != &other) text_ = other.text_;
  return *this;
}
String& String::operator=(String&& other) noexcept {
  text_ = std::move(other.text_);
  return *this;
}
String& String::Delete(size_type pos, size_type count) {
  text_.erase(pos, count);
  return *this;
}
String& String::Replace(size_type pos, size_type count, const String& other) {
  text_.replace(pos, count, other.text_);
  return *this;
}
void String::Reserve(size_type count) { text_.reserve(count); }

String& String::AssignAny(std::u16string_view text) {
  text_.assign(text);
  return *this;
}
String& String::AssignLatin1Any(const char* bytes, size_type count) {
  std::u16string text(bytes ? count : 0, u'\0');
  WidenLatin1(text.data(), bytes, text.size());
  text_.swap(text);
  return *this;
}
String& String::Trim(const String& set) {
  TrimLeft(set);
  return TrimRight(set);
}
String& String::TrimLeft(const String& set) {
  TrimLeftOf(text_, set.text_, iswspace16);
  return *this;
}
String& String::TrimRight(const String& set) {
  TrimRightOf(text_, set.text_, iswspace16);
  return *this;
}

String operator+(const char16_t* text, const String& s) { return String(text) + s; }

// ---- ANSIString ------------------------------------------------------------------------

ANSIString::ANSIString() = default;
ANSIString::ANSIString(const ANSIString& other) : Object(other), text_(other.text_) {}
ANSIString::ANSIString(ANSIString&& other) noexcept : text_(std::move(other.text_)) {}
ANSIString::ANSIString(const char* text) : text_(text ? text : "") {}
ANSIString::ANSIString(const char* text, size_type length)
    : text_(text ? std::string(text, length) : std::string()) {}
ANSIString::ANSIString(const std::string& text) : text_(text) {}
ANSIString::ANSIString(std::string&& text) : text_(std::move(text)) {}
ANSIString::ANSIString(bool value) : text_(value ? "true" : "false") {}
ANSIString::ANSIString(char c) : text_(1, c) {}
ANSIString::ANSIString(const char16_t* text)
    : text_(text ? Narrow(text, std::char_traits<char16_t>::length(text)) : std::string()) {}
ANSIString::ANSIString(const char16_t* text, size_type length)
    : text_(text ? Narrow(text, length) : std::string()) {}
ANSIString::ANSIString(const String& text) : text_(Narrow(text.Str().data(), text.Str().size())) {}
ANSIString::ANSIString(std::int32_t value) { Format("%d", value); }
ANSIString::ANSIString(std::uint32_t value) { Format("%u", value); }
ANSIString::ANSIString(float value) { Format("%e", static_cast<double>(value)); }
ANSIString::~ANSIString() = default;

String ANSIString::GetTypeName() const { return String(u"ANSIString"); }

int ANSIString::Collate(const ANSIString& other) const { return Sign(text_.compare(other.text_)); }
int ANSIString::CollateNoCase(const ANSIString& other) const {
  return Sign(_stricoll(text_.c_str(), other.text_.c_str()));
}
int ANSIString::Compare(const ANSIString& other) const { return Sign(text_.compare(other.text_)); }
int ANSIString::CompareNoCase(const ANSIString& other) const {
  return Sign(_stricmp(text_.c_str(), other.text_.c_str()));
}
ANSIString::size_type ANSIString::Copy(char* dest, size_type count, size_type offset) const {
  return text_.copy(dest, count, offset);
}
ANSIString::size_type ANSIString::Find(const ANSIString& other, size_type start) const {
  return text_.find(other.text_, start);
}
ANSIString::size_type ANSIString::FindFirstNotOf(const ANSIString& set, size_type start) const {
  return text_.find_first_not_of(set.text_, start);
}
ANSIString::size_type ANSIString::FindFirstOf(const ANSIString& set, size_type start) const {
  return text_.find_first_of(set.text_, start);
}
ANSIString::size_type ANSIString::ReverseFind(const ANSIString& other, size_type start) const {
  return text_.rfind(other.text_, start);
}
ANSIString::size_type ANSIString::FindLastNotOf(const ANSIString& set, size_type start) const {
  return text_.find_last_not_of(set.text_, start);
}
ANSIString::size_type ANSIString::FindLastOf(const ANSIString& set, size_type start) const {
  return text_.find_last_of(set.text_, start);
}
ANSIString::size_type ANSIString::FindFirstDifference(const ANSIString& other,
                                                      size_type start) const {
  return FirstDifference(text_, other.text_, start);
}
ANSIString::size_type ANSIString::GetLength() const { return text_.size(); }
bool ANSIString::IsEmpty() const { return text_.empty(); }
ANSIString ANSIString::Left(size_type count) const { return ANSIString(text_.substr(0, count)); }
bool ANSIString::operator!=(const char* text) const { return !(*this == text); }
bool ANSIString::operator!=(const ANSIString& other) const { return text_ != other.text_; }
ANSIString ANSIString::operator+(const ANSIString& other) const {
  return ANSIString(text_ + other.text_);
}
bool ANSIString::operator<(const ANSIString& other) const { return text_ < other.text_; }
bool ANSIString::operator<=(const ANSIString& other) const { return text_ <= other.text_; }
bool ANSIString::operator==(const char* text) const { return text_ == (text ? text : ""); }
bool ANSIString::operator==(const ANSIString& other) const { return text_ == other.text_; }
bool ANSIString::operator>(const ANSIString& other) const { return text_ > other.text_; }
bool ANSIString::operator>=(const ANSIString& other) const { return text_ >= other.text_; }
char& ANSIString::operator[](size_type index) { return text_.at(index); }
char ANSIString::GetAt(size_type index) const { return text_.at(index); }
const char* ANSIString::GetBuffer() const { return text_.c_str(); }
ANSIString ANSIString::Right(size_type count) const { return ANSIString(RightOf(text_, count)); }
ANSIString ANSIString::Mid(size_type pos, size_type count) const {
  return ANSIString(text_.substr(pos, count));
}
bool ANSIString::ToBool() const { return String(*this).ToBool(); }
bool ANSIString::ToBool(bool defaultValue) const { return String(*this).ToBool(defaultValue); }
float ANSIString::ToFloat() const { return ScanOrThrow<float>(text_.c_str()); }
float ANSIString::ToFloat(float defaultValue) const {
  return ScanOr(text_.c_str(), defaultValue);
}
std::int32_t ANSIString::ToInt() const { return ScanOrThrow<std::int32_t>(text_.c_str()); }
std::int32_t ANSIString::ToInt(std::int32_t defaultValue) const {
  return ScanOr(text_.c_str(), defaultValue);
}
std::uint32_t ANSIString::ToDWord() const { return ScanOrThrow<std::uint32_t>(text_.c_str()); }
std::uint32_t ANSIString::ToDWord(std::uint32_t defaultValue) const {
  return ScanOr(text_.c_str(), defaultValue);
}
ANSIString& ANSIString::Clear() {
  text_.clear();
  return *this;
}
ANSIString& ANSIString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  try {
    FormatV(format, args);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
  return *this;
}
ANSIString& ANSIString::FormatV(const char* format, va_list args) {
  std::string out;
  if (!FormatGrowing(format, args, _vsnprintf, out))
    throw Exception(String(u"Unknown error in ANSIString::Format occured."));
  text_ = std::move(out);
  return *this;
}
ANSIString& ANSIString::FormatMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  try {
    FormatMessageV(format, args);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
  return *this;
}
ANSIString& ANSIString::FormatMessageV(const char* format, va_list args) {
  FormatMessageInto(format, args, [](DWORD flags, const char* f, char** buffer, va_list* a) {
    return ::FormatMessageA(flags, f, 0, 0, reinterpret_cast<LPSTR>(buffer), 0, a);
  }, text_);
  return *this;
}
ANSIString& ANSIString::Insert(size_type pos, const ANSIString& other) {
  text_.insert(pos, other.text_);
  return *this;
}
ANSIString& ANSIString::MakeLower() {
  OnTerminated(text_, [](char* b, char* e) { std::transform(b, e, b, tolower_acp); });
  return *this;
}
ANSIString& ANSIString::MakeReverse() {
  OnTerminated(text_, [](char* b, char* e) { std::reverse(b, e); });
  return *this;
}
ANSIString& ANSIString::MakeUpper() {
  OnTerminated(text_, [](char* b, char* e) { std::transform(b, e, b, toupper_acp); });
  return *this;
}
ANSIString& ANSIString::operator+=(const ANSIString& other) {
  text_ += other.text_;
  return *this;
}
ANSIString& ANSIString::operator=(const ANSIString& other) {
  if (this != &other) text_ = other.text_;
  return *this;
}
ANSIString& ANSIString::operator=(ANSIString&& other) noexcept {
  text_ = std::move(other.text_);
  return *this;
}
ANSIString& ANSIString::Delete(size_type pos, size_type count) {
  text_.erase(pos, count);
  return *this;
}
ANSIString& ANSIString::Replace(size_type pos, size_type count, const ANSIString& other) {
  text_.replace(pos, count, other.text_);
  return *this;
}
void ANSIString::Reserve(size_type count) { text_.reserve(count); }
ANSIString& ANSIString::Trim(const ANSIString& set) {
  TrimLeft(set);
  return TrimRight(set);
}
ANSIString& ANSIString::TrimLeft(const ANSIString& set) {
  TrimLeftOf(text_, set.text_, NarrowSpace);
  return *this;
}
ANSIString& ANSIString::TrimRight(const ANSIString& set) {
  TrimRightOf(text_, set.text_, NarrowSpace);
  return *this;
}

ANSIString operator+(const char* text, const ANSIString& s) { return ANSIString(text) + s; }

void PrintTo(const String& s, std::ostream* os) { *os << '"' << win32::Utf16ToUtf8(s.Str()) << '"'; }
void PrintTo(const ANSIString& s, std::ostream* os) {
  *os << '"' << win32::Utf16ToUtf8(String(s).Str()) << '"';
}

}  // namespace Vo
