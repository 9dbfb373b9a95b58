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

class ANSIString;

class String : public Object {
 public:
  using size_type = std::u16string::size_type;
  static constexpr size_type npos = std::u16string::npos;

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

  virtual int Collate(const String& other) const;
  virtual int CollateNoCase(const String& other) const;
  virtual int Compare(const String& other) const;
  virtual int CompareNoCase(const String& other) const;
  // Copies at most count characters from offset, without terminator; returns the number copied.
  virtual size_type Copy(char16_t* dest, size_type count, size_type offset = 0) const;
  virtual size_type Find(const String& other, size_type start = 0) const;
  virtual size_type FindFirstNotOf(const String& set, size_type start = 0) const;
  virtual size_type FindFirstOf(const String& set, size_type start = 0) const;
  virtual size_type ReverseFind(const String& other, size_type start = npos) const;
  virtual size_type FindLastNotOf(const String& set, size_type start = npos) const;
  virtual size_type FindLastOf(const String& set, size_type start = npos) const;
  // Index of the first differing character at or after start; the shorter length when one
  // text is a prefix of the other; npos for equal texts.
  virtual size_type FindFirstDifference(const String& other, size_type start = 0) const;
  virtual size_type GetLength() const;
  virtual bool IsEmpty() const;
  virtual String Left(size_type count) const;
  virtual bool operator!=(const char16_t* text) const;
  virtual bool operator!=(const String& other) const;
  virtual String operator+(char16_t c) const;
  virtual String operator+(const String& other) const;
  virtual bool operator<(const String& other) const;
  virtual bool operator<=(const String& other) const;
  virtual bool operator==(const char16_t* text) const;
  virtual bool operator==(const String& other) const;
  virtual bool operator>(const String& other) const;
  virtual bool operator>=(const String& other) const;
  virtual char16_t& operator[](size_type index);
  virtual char16_t GetAt(size_type index) const;
  virtual const char16_t* GetBuffer() const;
  virtual String Right(size_type count) const;
  virtual String Mid(size_type pos, size_type count = npos) const;
  // Only "true" and "false", ignoring case.
  virtual bool ToBool() const;
  virtual bool ToBool(bool defaultValue) const;
  // The text in the ANSI code page; valid until the next ToANSI or the string's end.
  virtual const char* ToANSI() const;
  virtual float ToFloat() const;
  virtual float ToFloat(float defaultValue) const;
  virtual std::int32_t ToInt() const;
  virtual std::int32_t ToInt(std::int32_t defaultValue) const;
  virtual std::uint32_t ToDWord() const;
  virtual std::uint32_t ToDWord(std::uint32_t defaultValue) const;
  virtual String& Clear();
  virtual String& Format(const char16_t* format, ...);
  virtual String& FormatV(const char16_t* format, va_list args);
  virtual String& FormatMessage(const char16_t* format, ...);
  virtual String& FormatMessageV(const char16_t* format, va_list args);
  virtual String& Insert(size_type pos, const String& other);
  virtual String& MakeLower();
  virtual String& MakeReverse();
  virtual String& MakeUpper();
  virtual String& operator+=(char16_t c);
  virtual String& operator+=(const String& other);
  virtual String& operator=(const String& other);
  virtual String& Delete(size_type pos, size_type count);
  virtual String& Replace(size_type pos, size_type count, const String& other);
  virtual void Reserve(size_type count);
  // An empty set means white space.
  virtual String& Trim(const String& set);
  virtual String& TrimLeft(const String& set);
  virtual String& TrimRight(const String& set);

  String& operator=(String&& other) noexcept;
  String& Trim() { return Trim(String()); }
  String& TrimLeft() { return TrimLeft(String()); }
  String& TrimRight() { return TrimRight(String()); }

  // The underlying text.
  const std::u16string& Str() const { return text_; }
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

  std::u16string text_;
  mutable std::unique_ptr<ANSIString> narrow_;
};

String operator+(const char16_t* text, const String& s);

class ANSIString : public Object {
 public:
  using size_type = std::string::size_type;
  static constexpr size_type npos = std::string::npos;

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

  virtual int Collate(const ANSIString& other) const;
  virtual int CollateNoCase(const ANSIString& other) const;
  virtual int Compare(const ANSIString& other) const;
  virtual int CompareNoCase(const ANSIString& other) const;
  virtual size_type Copy(char* dest, size_type count, size_type offset = 0) const;
  virtual size_type Find(const ANSIString& other, size_type start = 0) const;
  virtual size_type FindFirstNotOf(const ANSIString& set, size_type start = 0) const;
  virtual size_type FindFirstOf(const ANSIString& set, size_type start = 0) const;
  virtual size_type ReverseFind(const ANSIString& other, size_type start = npos) const;
  virtual size_type FindLastNotOf(const ANSIString& set, size_type start = npos) const;
  virtual size_type FindLastOf(const ANSIString& set, size_type start = npos) const;
  virtual size_type FindFirstDifference(const ANSIString& other, size_type start = 0) const;
  virtual size_type GetLength() const;
  virtual bool IsEmpty() const;
  virtual ANSIString Left(size_type count) const;
  virtual bool operator!=(const char* text) const;
  virtual bool operator!=(const ANSIString& other) const;
  virtual ANSIString operator+(const ANSIString& other) const;
  virtual bool operator<(const ANSIString& other) const;
  virtual bool operator<=(const ANSIString& other) const;
  virtual bool operator==(const char* text) const;
  virtual bool operator==(const ANSIString& other) const;
  virtual bool operator>(const ANSIString& other) const;
  virtual bool operator>=(const ANSIString& other) const;
  virtual char& operator[](size_type index);
  virtual char GetAt(size_type index) const;
  virtual const char* GetBuffer() const;
  virtual ANSIString Right(size_type count) const;
  virtual ANSIString Mid(size_type pos, size_type count = npos) const;
  virtual bool ToBool() const;
  virtual bool ToBool(bool defaultValue) const;
  virtual float ToFloat() const;
  virtual float ToFloat(float defaultValue) const;
  virtual std::int32_t ToInt() const;
  virtual std::int32_t ToInt(std::int32_t defaultValue) const;
  virtual std::uint32_t ToDWord() const;
  virtual std::uint32_t ToDWord(std::uint32_t defaultValue) const;
  virtual ANSIString& Clear();
  virtual ANSIString& Format(const char* format, ...);
  virtual ANSIString& FormatV(const char* format, va_list args);
  virtual ANSIString& FormatMessage(const char* format, ...);
  virtual ANSIString& FormatMessageV(const char* format, va_list args);
  virtual ANSIString& Insert(size_type pos, const ANSIString& other);
  virtual ANSIString& MakeLower();
  virtual ANSIString& MakeReverse();
  virtual ANSIString& MakeUpper();
  virtual ANSIString& operator+=(const ANSIString& other);
  virtual ANSIString& operator=(const ANSIString& other);
  virtual ANSIString& Delete(size_type pos, size_type count);
  virtual ANSIString& Replace(size_type pos, size_type count, const ANSIString& other);
  virtual void Reserve(size_type count);
  virtual ANSIString& Trim(const ANSIString& set);
  virtual ANSIString& TrimLeft(const ANSIString& set);
  virtual ANSIString& TrimRight(const ANSIString& set);

  ANSIString& operator=(ANSIString&& other) noexcept;
  ANSIString& Trim() { return Trim(ANSIString()); }
  ANSIString& TrimLeft() { return TrimLeft(ANSIString()); }
  ANSIString& TrimRight() { return TrimRight(ANSIString()); }

  const std::string& Str() const { return text_; }

 private:
  std::string text_;
};

ANSIString operator+(const char* text, const ANSIString& s);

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
