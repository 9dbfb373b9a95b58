// Strings: CStringT over UTF-16 (CStringW, CString) and ANSI code-page text (CStringA), with
// value semantics. The buffer functions (GetBuffer/ReleaseBuffer) hand out the string's own
// storage, as callers of C-style APIs expect.
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "win32/charcase.h"
#include "win32/codepage.h"
#include "win32/crt_printf.h"
#include "win32/crt_text.h"
#include "win32/resources.h"
#include "win32/types.h"

template <class Ch>
class CStringT;

// The platform calls behind CStringT, one overload per character width.
namespace afxstr_detail {

inline std::string FormatV(const char* format, va_list args) { return win32::FormatTextV(format, args); }
inline std::u16string FormatV(const WCHAR* format, va_list args) { return win32::FormatTextV(format, args); }
template <class Ch>
std::basic_string<Ch> FormatVariadic(const Ch* format, ...) {
  va_list args;
  va_start(args, format);
  std::basic_string<Ch> text = FormatV(format, args);
  va_end(args);
  return text;
}

// Strings pass through the variadic formatter as their character pointer, as the class library's
// one-pointer string does; everything else passes unchanged.
template <class T>
const T& FormatArg(const T& value) {
  return value;
}
template <class C>
const C* FormatArg(const CStringT<C>& value) {
  return value.GetString();
}

inline void Upper(char* s, std::size_t n) { CharUpperBuffA(s, static_cast<DWORD>(n)); }
inline void Upper(WCHAR* s, std::size_t n) { CharUpperBuffW(s, static_cast<DWORD>(n)); }
inline void Lower(char* s, std::size_t n) { CharLowerBuffA(s, static_cast<DWORD>(n)); }
inline void Lower(WCHAR* s, std::size_t n) { CharLowerBuffW(s, static_cast<DWORD>(n)); }
inline int CompareNoCase(const char* a, const char* b) { return _stricmp(a, b); }
inline int CompareNoCase(const WCHAR* a, const WCHAR* b) { return _wcsicmp(a, b); }
inline int Collate(const char* a, const char* b) { return std::strcmp(a, b); }
inline int Collate(const WCHAR* a, const WCHAR* b) { return crt::wcscoll(a, b); }
inline int CollateNoCase(const char* a, const char* b) { return _stricoll(a, b); }
inline int CollateNoCase(const WCHAR* a, const WCHAR* b) { return _wcsicoll(a, b); }

// Text of the other width through the ANSI code page.
inline std::string Convert(std::string_view s, const char*) { return std::string(s); }
inline std::u16string Convert(std::u16string_view s, const WCHAR*) { return std::u16string(s); }
inline std::string Convert(std::u16string_view s, const char*) { return win32::WideToMultiByte(s, CP_ACP); }
inline std::u16string Convert(std::string_view s, const WCHAR*) { return win32::MultiByteToWide(s, CP_ACP); }

// String resource `id` of a module (the current resource module when null); false when missing.
inline bool Load(HINSTANCE module, UINT id, std::u16string& out) {
  const WCHAR* text = nullptr;
  const int n = LoadStringW(module ? module : win32::ResourceModule(), id, reinterpret_cast<LPWSTR>(&text), 0);
  if (n <= 0 || !text) return false;
  out.assign(text, static_cast<std::size_t>(n));
  return true;
}

}  // namespace afxstr_detail

template <class Ch>
class CStringT {
 public:
  using XCHAR = Ch;
  using PXSTR = Ch*;
  using PCXSTR = const Ch*;
  using StringType = std::basic_string<Ch>;
  // The character type of the other width.
  using YCHAR = std::conditional_t<std::is_same_v<Ch, char>, WCHAR, char>;

  CStringT() = default;
  CStringT(const CStringT&) = default;
  CStringT(CStringT&&) noexcept = default;
  CStringT(PCXSTR psz) : s_(psz ? psz : EmptyText()) {}  // NOLINT(google-explicit-constructor)
  CStringT(PCXSTR pch, int nLength) : s_(pch ? StringType(pch, static_cast<std::size_t>(std::max(nLength, 0))) : StringType()) {}
  CStringT(Ch ch, int nRepeat = 1) : s_(static_cast<std::size_t>(std::max(nRepeat, 0)), ch) {}  // NOLINT
  CStringT(const StringType& s) : s_(s) {}  // NOLINT(google-explicit-constructor)
  CStringT(std::basic_string_view<Ch> s) : s_(s) {}  // NOLINT(google-explicit-constructor)
  CStringT(std::nullptr_t) {}  // NOLINT(google-explicit-constructor): no text, as a null pointer
  // Text of the other width, converted through the ANSI code page.
  CStringT(const YCHAR* psz) : s_(psz ? afxstr_detail::Convert(std::basic_string_view<YCHAR>(psz), EmptyText()) : StringType()) {}  // NOLINT
  CStringT(const CStringT<YCHAR>& s) : s_(afxstr_detail::Convert(std::basic_string_view<YCHAR>(s.Str()), EmptyText())) {}  // NOLINT
  CStringT& operator=(const CStringT&) = default;
  CStringT& operator=(CStringT&&) noexcept = default;
  CStringT& operator=(PCXSTR psz) {
    s_ = psz ? psz : EmptyText();
    return *this;
  }
  CStringT& operator=(Ch ch) {
    s_.assign(1, ch);
    return *this;
  }

  operator PCXSTR() const { return s_.c_str(); }  // NOLINT(google-explicit-constructor)
  PCXSTR GetString() const { return s_.c_str(); }
  const StringType& Str() const { return s_; }
  int GetLength() const { return static_cast<int>(s_.size()); }
  bool IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }

  // Characters by index; an index outside the string is the caller's error and is not read.
  Ch GetAt(int i) const { return InRange(i) ? s_[static_cast<std::size_t>(i)] : Ch(0); }
  Ch operator[](int i) const { return GetAt(i); }
  void SetAt(int i, Ch ch) {
    if (InRange(i)) s_[static_cast<std::size_t>(i)] = ch;
  }

  CStringT& operator+=(const CStringT& s) {
    s_ += s.s_;
    return *this;
  }
  CStringT& operator+=(PCXSTR psz) {
    if (psz) s_ += psz;
    return *this;
  }
  CStringT& operator+=(Ch ch) {
    s_ += ch;
    return *this;
  }
  void Append(PCXSTR psz) { *this += psz; }
  void Append(PCXSTR pch, int n) {
    if (pch && n > 0) s_.append(pch, static_cast<std::size_t>(n));
  }
  void AppendChar(Ch ch) { s_ += ch; }

  int Compare(PCXSTR psz) const { return Sign(s_.compare(psz ? psz : EmptyText())); }

  int Find(Ch ch, int iStart = 0) const { return Pos(iStart < 0 ? StringType::npos : s_.find(ch, static_cast<std::size_t>(iStart))); }
  int Find(PCXSTR psz, int iStart = 0) const {
    if (!psz || iStart < 0) return -1;
    return Pos(s_.find(psz, static_cast<std::size_t>(iStart)));
  }
  int ReverseFind(Ch ch) const { return Pos(s_.rfind(ch)); }
  int FindOneOf(PCXSTR chars) const { return chars ? Pos(s_.find_first_of(chars)) : -1; }

  // Substrings; counts and positions are clamped to the string as the class library does.
  CStringT Left(int n) const { return CStringT(StringType(s_.substr(0, Clamp(n)))); }
  CStringT Right(int n) const {
    const std::size_t k = Clamp(n);
    return CStringT(StringType(s_.substr(s_.size() - k)));
  }
  CStringT Mid(int first) const { return CStringT(StringType(s_.substr(Clamp(first)))); }
  CStringT Mid(int first, int n) const {
    const std::size_t f = Clamp(first);
    return CStringT(StringType(s_.substr(f, std::min(Clamp(n), s_.size() - f))));
  }

  CStringT& TrimLeft() {
    s_.erase(0, LeadingSpace());
    return *this;
  }
  CStringT& TrimRight() {
    while (!s_.empty() && IsSpace(s_.back())) s_.pop_back();
    return *this;
  }
  CStringT& Trim() { return TrimRight().TrimLeft(); }

  // Replaces every occurrence; returns how many there were.
  int Replace(Ch from, Ch to) {
    int n = 0;
    for (auto& c : s_)
      if (c == from) c = to, ++n;
    return n;
  }
  int Replace(PCXSTR from, PCXSTR to) {
    if (!from || !*from) return 0;
    const StringType f(from), t(to ? to : EmptyText());
    int n = 0;
    for (std::size_t p = s_.find(f); p != StringType::npos; p = s_.find(f, p + t.size())) {
      s_.replace(p, f.size(), t);
      ++n;
    }
    return n;
  }
  int Remove(Ch ch) {
    const auto old = s_.size();
    s_.erase(std::remove(s_.begin(), s_.end(), ch), s_.end());
    return static_cast<int>(old - s_.size());
  }
  int Insert(int i, PCXSTR psz) {
    if (psz) s_.insert(Clamp(i), psz);
    return GetLength();
  }
  int Delete(int i, int n = 1) {
    if (i >= 0 && n > 0 && static_cast<std::size_t>(i) < s_.size()) s_.erase(static_cast<std::size_t>(i), static_cast<std::size_t>(n));
    return GetLength();
  }

  // The string's own buffer, at least nMinBufferLength characters plus a terminator. After
  // writing, ReleaseBuffer(-1) takes the length up to the first terminator.
  PXSTR GetBuffer(int nMinBufferLength = 0) {
    if (nMinBufferLength > GetLength()) s_.resize(static_cast<std::size_t>(nMinBufferLength));
    return s_.data();
  }
  PXSTR GetBufferSetLength(int n) {
    s_.resize(static_cast<std::size_t>(std::max(n, 0)));
    return s_.data();
  }
  void ReleaseBufferSetLength(int nNewLength) { ReleaseBuffer(std::max(nNewLength, 0)); }
  void ReleaseBuffer(int nNewLength = -1) {
    if (nNewLength < 0) {
      s_.resize(std::char_traits<Ch>::length(s_.c_str()));
    } else {
      s_.resize(std::min(static_cast<std::size_t>(nNewLength), s_.size()));
    }
  }

  // Microsoft printf rules through the platform's formatter. CStringT arguments may be passed as
  // they are; they format as their text.
  template <class... Args>
  void Format(PCXSTR format, const Args&... args) {
    s_ = format ? afxstr_detail::FormatVariadic(format, afxstr_detail::FormatArg(args)...) : StringType();
  }
  // The format is string resource nFormatID (empty when missing).
  template <class... Args>
  void Format(UINT nFormatID, const Args&... args) {
    CStringT format;
    format.LoadString(nFormatID);
    Format(format.GetString(), args...);
  }
  template <class... Args>
  void AppendFormat(PCXSTR format, const Args&... args) {
    if (format) s_ += afxstr_detail::FormatVariadic(format, afxstr_detail::FormatArg(args)...);
  }
  void FormatV(PCXSTR format, va_list args) { s_ = format ? afxstr_detail::FormatV(format, args) : StringType(); }
  void AppendFormatV(PCXSTR format, va_list args) {
    if (format) s_ += afxstr_detail::FormatV(format, args);
  }

  // String resource nID of the current resource module (or of hInstance); FALSE, and the string
  // unchanged, when there is none.
  BOOL LoadString(UINT nID) { return LoadString(nullptr, nID); }
  BOOL LoadString(HINSTANCE hInstance, UINT nID) {
    std::u16string text;
    if (!afxstr_detail::Load(hInstance, nID, text)) return FALSE;
    s_ = afxstr_detail::Convert(std::u16string_view(text), EmptyText());
    return TRUE;
  }

  // Case through the platform's mapping (narrow text through the ANSI code page).
  CStringT& MakeUpper() {
    afxstr_detail::Upper(s_.data(), s_.size());
    return *this;
  }
  CStringT& MakeLower() {
    afxstr_detail::Lower(s_.data(), s_.size());
    return *this;
  }
  CStringT& MakeReverse() {
    std::reverse(s_.begin(), s_.end());
    return *this;
  }
  int CompareNoCase(PCXSTR psz) const { return Sign(afxstr_detail::CompareNoCase(s_.c_str(), psz ? psz : EmptyText())); }
  int Collate(PCXSTR psz) const { return Sign(afxstr_detail::Collate(s_.c_str(), psz ? psz : EmptyText())); }
  int CollateNoCase(PCXSTR psz) const { return Sign(afxstr_detail::CollateNoCase(s_.c_str(), psz ? psz : EmptyText())); }

  // The leading run of characters in (or not in) the set.
  CStringT SpanIncluding(PCXSTR chars) const { return Left(static_cast<int>(chars ? SpanLength(chars, true) : 0)); }
  CStringT SpanExcluding(PCXSTR chars) const { return chars ? Left(static_cast<int>(SpanLength(chars, false))) : *this; }

  // The next token from iStart, skipping leading delimiters; iStart moves past the token's
  // delimiter. At the end the result is empty and iStart is -1.
  CStringT Tokenize(PCXSTR pszTokens, int& iStart) const {
    if (iStart < 0 || static_cast<std::size_t>(iStart) > s_.size()) {
      iStart = -1;
      return CStringT();
    }
    const StringType delims(pszTokens ? pszTokens : EmptyText());
    if (delims.empty()) {
      if (static_cast<std::size_t>(iStart) < s_.size()) {
        CStringT rest = Mid(iStart);
        iStart = GetLength();
        return rest;
      }
      iStart = -1;
      return CStringT();
    }
    const std::size_t from = s_.find_first_not_of(delims, static_cast<std::size_t>(iStart));
    if (from == StringType::npos) {
      iStart = -1;
      return CStringT();
    }
    std::size_t to = s_.find_first_of(delims, from);
    if (to == StringType::npos) to = s_.size();
    iStart = static_cast<int>(to == s_.size() ? to : to + 1);
    return CStringT(StringType(s_.substr(from, to - from)));
  }

  // Trimming of one character or of any character of a set.
  CStringT& TrimLeft(Ch ch) {
    const Ch set[2] = {ch, Ch(0)};
    return TrimLeft(set);
  }
  CStringT& TrimRight(Ch ch) {
    const Ch set[2] = {ch, Ch(0)};
    return TrimRight(set);
  }
  CStringT& TrimLeft(PCXSTR chars) {
    if (chars && *chars) s_.erase(0, std::min(s_.find_first_not_of(chars), s_.size()));
    return *this;
  }
  CStringT& TrimRight(PCXSTR chars) {
    if (chars && *chars) {
      const std::size_t last = s_.find_last_not_of(chars);
      s_.erase(last == StringType::npos ? 0 : last + 1);
    }
    return *this;
  }
  CStringT& Trim(Ch ch) { return TrimRight(ch).TrimLeft(ch); }
  CStringT& Trim(PCXSTR chars) { return TrimRight(chars).TrimLeft(chars); }

  friend CStringT operator+(const CStringT& a, const CStringT& b) { return CStringT(a.s_ + b.s_); }
  friend CStringT operator+(const CStringT& a, PCXSTR b) { return CStringT(a.s_ + (b ? b : EmptyText())); }
  friend CStringT operator+(PCXSTR a, const CStringT& b) { return CStringT((a ? a : EmptyText()) + b.s_); }
  friend CStringT operator+(const CStringT& a, Ch b) { return CStringT(a.s_ + b); }
  friend bool operator==(const CStringT& a, const CStringT& b) { return a.s_ == b.s_; }
  friend bool operator==(const CStringT& a, PCXSTR b) { return a.Compare(b) == 0; }
  friend bool operator<(const CStringT& a, const CStringT& b) { return a.s_ < b.s_; }
  friend bool operator>(const CStringT& a, const CStringT& b) { return b.s_ < a.s_; }
  friend bool operator<=(const CStringT& a, const CStringT& b) { return !(b.s_ < a.s_); }
  friend bool operator>=(const CStringT& a, const CStringT& b) { return !(a.s_ < b.s_); }
  friend bool operator==(const CStringT& a, Ch b) { return a.s_.size() == 1 && a.s_[0] == b; }

 private:
  static PCXSTR EmptyText() {
    static const Ch empty[1] = {Ch(0)};
    return empty;
  }
  static bool IsSpace(Ch c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
  std::size_t LeadingSpace() const {
    std::size_t i = 0;
    while (i < s_.size() && IsSpace(s_[i])) ++i;
    return i;
  }
  bool InRange(int i) const { return i >= 0 && static_cast<std::size_t>(i) < s_.size(); }
  std::size_t Clamp(int n) const { return static_cast<std::size_t>(std::clamp(n, 0, GetLength())); }
  static int Pos(std::size_t p) { return p == StringType::npos ? -1 : static_cast<int>(p); }
  static int Sign(int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; }
  std::size_t SpanLength(PCXSTR chars, bool including) const {
    const std::size_t p = including ? s_.find_first_not_of(chars) : s_.find_first_of(chars);
    return p == StringType::npos ? s_.size() : p;
  }

  StringType s_;
};

using CStringW = CStringT<WCHAR>;
using CStringA = CStringT<char>;
using CString = CStringW;
