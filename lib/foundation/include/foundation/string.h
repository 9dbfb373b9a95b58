// Vo::String (UTF-16 text, the string of every class interface) and Vo::ANSIString (narrow
// text in the system ANSI code page), with comparison, search, parsing, printf- and
// message-style formatting, case changes and trimming.
//
// Narrow <-> wide conversions go through the ANSI code page (GetACP); characters without a
// narrow form become '?'. Positions beyond the text raise std::out_of_range; failed
// conversions and parses raise Vo::Exception "empty message". Format/FormatV use the
// Microsoft printf rules of win32/crt_printf.h (in a wide format %s is wide, %S narrow);
// FormatMessage uses the inserts of win32/formatmessage.h. Neither class locks.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/object.h"

namespace Vo {

class String;
class ANSIString;

// The text operations String and ANSIString share, written once over the text of their
// character type. `Self` is the string class itself: the operations take and answer it.
template <class Ch, class Self>
class BasicString : public Object {
 public:
  using Text = std::basic_string<Ch>;
  using size_type = typename Text::size_type;
  static constexpr size_type npos = Text::npos;

  ~BasicString() override;

  virtual int Collate(const Self& other) const;
  virtual int CollateNoCase(const Self& other) const;
  virtual int Compare(const Self& other) const;
  virtual int CompareNoCase(const Self& other) const;
  // Copies at most count characters from offset, without terminator; returns the number copied.
  virtual size_type Copy(Ch* dest, size_type count, size_type offset = 0) const;
  virtual size_type Find(const Self& other, size_type start = 0) const;
  virtual size_type FindFirstNotOf(const Self& set, size_type start = 0) const;
  virtual size_type FindFirstOf(const Self& set, size_type start = 0) const;
  virtual size_type ReverseFind(const Self& other, size_type start = npos) const;
  virtual size_type FindLastNotOf(const Self& set, size_type start = npos) const;
  virtual size_type FindLastOf(const Self& set, size_type start = npos) const;
  // Index of the first differing character at or after start; the shorter length when one
  // text is a prefix of the other; npos for equal texts.
  virtual size_type FindFirstDifference(const Self& other, size_type start = 0) const;
  virtual size_type GetLength() const;
  virtual bool IsEmpty() const;
  virtual Self Left(size_type count) const;
  virtual Self operator+(const Self& other) const;
  // Comparisons by the texts (friends, so that neither side needs a conversion to the base); a
  // null text compares as the empty one.
  friend bool operator==(const Self& a, const Ch* text) { return text ? a.Str() == text : a.Str().empty(); }
  friend bool operator!=(const Self& a, const Ch* text) { return !(a == text); }
  friend bool operator==(const Self& a, const Self& b) { return a.Str() == b.Str(); }
  friend bool operator!=(const Self& a, const Self& b) { return a.Str() != b.Str(); }
  friend bool operator<(const Self& a, const Self& b) { return a.Str() < b.Str(); }
  friend bool operator<=(const Self& a, const Self& b) { return a.Str() <= b.Str(); }
  friend bool operator>(const Self& a, const Self& b) { return a.Str() > b.Str(); }
  friend bool operator>=(const Self& a, const Self& b) { return a.Str() >= b.Str(); }
  virtual Ch& operator[](size_type index);
  virtual Ch GetAt(size_type index) const;
  virtual const Ch* GetBuffer() const;
  virtual Self Right(size_type count) const;
  virtual Self Mid(size_type pos, size_type count = npos) const;
  // Only "true" and "false", ignoring case.
  virtual bool ToBool() const;
  virtual bool ToBool(bool defaultValue) const;
  virtual float ToFloat() const;
  virtual float ToFloat(float defaultValue) const;
  virtual std::int32_t ToInt() const;
  virtual std::int32_t ToInt(std::int32_t defaultValue) const;
  virtual std::uint32_t ToDWord() const;
  virtual std::uint32_t ToDWord(std::uint32_t defaultValue) const;
  virtual Self& Clear();
  virtual Self& Format(const Ch* format, ...);
  virtual Self& FormatV(const Ch* format, va_list args);
  virtual Self& FormatMessage(const Ch* format, ...);
  virtual Self& FormatMessageV(const Ch* format, va_list args);
  virtual Self& Insert(size_type pos, const Self& other);
  virtual Self& MakeLower();
  virtual Self& MakeReverse();
  virtual Self& MakeUpper();
  virtual Self& operator+=(const Self& other);
  virtual Self& Delete(size_type pos, size_type count);
  virtual Self& Replace(size_type pos, size_type count, const Self& other);
  virtual void Reserve(size_type count);
  // An empty set means white space.
  virtual Self& Trim(const Self& set);
  virtual Self& TrimLeft(const Self& set);
  virtual Self& TrimRight(const Self& set);

  Self& Trim() { return Trim(Self()); }
  Self& TrimLeft() { return TrimLeft(Self()); }
  Self& TrimRight() { return TrimRight(Self()); }

  // The underlying text.
  const Text& Str() const { return text_; }

 protected:
  BasicString() = default;
  explicit BasicString(Text text) : text_(std::move(text)) {}
  BasicString(const BasicString& other) : Object(other), text_(other.text_) {}
  BasicString(BasicString&& other) noexcept : text_(std::move(other.text_)) {}
  BasicString& operator=(const BasicString&) = default;
  Self& self() { return static_cast<Self&>(*this); }
  const Self& self() const { return static_cast<const Self&>(*this); }

  Text text_;
};

class String : public BasicString<char16_t, String> {
 public:
  String();
  String(const String& other);  // copies the text, not the narrow cache
  String(String&& other) noexcept;
  String(const char16_t* text);  // null gives an empty string
  String(const char16_t* text, size_type length);  // null gives an empty string
  String(const std::u16string& text);
  String(std::u16string&& text);
  explicit String(bool value);  // "true" / "false"
  explicit String(char c);      // one character, converted from the ANSI code page
  String(const ANSIString& text);
  String(const char* text);  // null gives an empty string
  String(const char* text, size_type length);  // the first length bytes; null gives an empty string
  String(const std::string& text);
  explicit String(std::int32_t value);   // "%d"
  explicit String(std::uint32_t value);  // "%u"
  explicit String(float value);          // "%e"
  ~String() override;

  String GetTypeName() const override;

  using BasicString::operator+;
  using BasicString::operator+=;
  virtual String operator+(char16_t c) const;
  virtual String& operator+=(char16_t c);
  // The text in the ANSI code page; valid until the next ToANSI or the string's end.
  virtual const char* ToANSI() const;
  virtual String& operator=(const String& other);
  String& operator=(String&& other) noexcept;

  // Replaces the text, keeping the storage when it is large enough.
  String& Assign(std::u16string_view text) {
    // A text from outside the storage that fits it is written in place: resize only sets the
    // length (and clears a character or two when growing), without the checks of a general
    // replace. Texts from this string's own storage take the replace, which handles overlaps.
    const size_type size = text.size();
    const auto at = reinterpret_cast<std::uintptr_t>(text.data());
    const auto storage = reinterpret_cast<std::uintptr_t>(text_.data());
    if (size <= text_.capacity() &&
        (at + size * sizeof(char16_t) <= storage || at > storage + text_.capacity() * sizeof(char16_t))) {
      text_.resize(size);
      CopyChars(text_.data(), text.data(), size);
      return *this;
    }
    return AssignAny(text);
  }
  // Replaces the text with `count` bytes read as Latin-1: each byte becomes the character of the
  // same value (no ANSI code page involved). Widened straight into the storage when it is large
  // enough and the bytes lie outside it; null gives an empty string.
  String& AssignLatin1(const char* bytes, size_type count) {
    const auto at = reinterpret_cast<std::uintptr_t>(bytes);
    const auto storage = reinterpret_cast<std::uintptr_t>(text_.data());
    if (at != 0 && count <= text_.capacity() &&
        (at + count <= storage || at >= storage + (text_.capacity() + 1) * sizeof(char16_t))) {
      text_.resize(count);
      WidenLatin1(text_.data(), bytes, count);
      return *this;
    }
    return AssignLatin1Any(bytes, count);
  }
  // Writes `count` bytes as characters of the same value: eight a step where the processor
  // widens eight at once, the last step writing some again (8 to 16 bytes, the usual numbers and
  // names, in two steps without a loop), else one by one.
  static void WidenLatin1(char16_t* to, const char* from, size_type count) {
#if defined(__SSE2__)
    if (count >= 8) {
      const auto step = [&](size_type at) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
      };
      step(0);
      if (count > 16)
        for (size_type at = 8; at + 8 < count; at += 8) step(at);
      step(count - 8);
      return;
    }
#endif
    for (size_type i = 0; i < count; ++i) to[i] = static_cast<unsigned char>(from[i]);
  }
  String& Append(std::u16string_view text) {
    text_.append(text);
    return *this;
  }

 private:
  // Assign's general case, out of line so that its fast path stays small enough to inline.
  String& AssignAny(std::u16string_view text);
  // AssignLatin1's general case: growth, null, bytes inside the storage.
  String& AssignLatin1Any(const char* bytes, size_type count);
  // Copies `count` characters between storages that do not overlap: texts of up to 16
  // characters with two fixed-size copies that may overlap each other, longer ones with memcpy.
  static void CopyChars(char16_t* to, const char16_t* from, size_type count) {
    if (count >= 8 && count <= 16) {
      __builtin_memcpy(to, from, 16);
      __builtin_memcpy(to + count - 8, from + count - 8, 16);
    } else if (count >= 4 && count < 8) {
      __builtin_memcpy(to, from, 8);
      __builtin_memcpy(to + count - 4, from + count - 4, 8);
    } else if (count > 0) {
      __builtin_memcpy(to, from, count * sizeof(char16_t));
    }
  }

  mutable std::unique_ptr<ANSIString> narrow_;
};

String operator+(const char16_t* text, const String& s);

class ANSIString : public BasicString<char, ANSIString> {
 public:
  ANSIString();
  ANSIString(const ANSIString& other);
  ANSIString(ANSIString&& other) noexcept;
  ANSIString(const char* text);                    // null gives an empty string
  ANSIString(const char* text, size_type length);  // null gives an empty string
  ANSIString(const std::string& text);
  ANSIString(std::string&& text);
  explicit ANSIString(bool value);
  explicit ANSIString(char c);
  ANSIString(const char16_t* text);  // converted to the ANSI code page; null gives empty
  ANSIString(const char16_t* text, size_type length);
  ANSIString(const String& text);
  explicit ANSIString(std::int32_t value);
  explicit ANSIString(std::uint32_t value);
  explicit ANSIString(float value);
  ~ANSIString() override;

  String GetTypeName() const override;

  virtual ANSIString& operator=(const ANSIString& other);
  ANSIString& operator=(ANSIString&& other) noexcept;
};

ANSIString operator+(const char* text, const ANSIString& s);

extern template class BasicString<char16_t, String>;
extern template class BasicString<char, ANSIString>;

// For test output.
void PrintTo(const String& s, std::ostream* os);
void PrintTo(const ANSIString& s, std::ostream* os);

}  // namespace Vo

template <>
struct std::hash<Vo::String> {
  std::size_t operator()(const Vo::String& s) const noexcept {
    return std::hash<std::u16string>()(s.Str());
  }
};

template <>
struct std::hash<Vo::ANSIString> {
  std::size_t operator()(const Vo::ANSIString& s) const noexcept {
    return std::hash<std::string>()(s.Str());
  }
};
