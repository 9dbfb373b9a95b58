// Strings: CStringT over UTF-16 (CStringW, CString) and ANSI code-page text (CStringA), with
// value semantics. The buffer functions (GetBuffer/ReleaseBuffer) hand out the string's own
// storage, as callers of C-style APIs expect.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "win32/types.h"

template <class Ch>
class CStringT {
 public:
  using XCHAR = Ch;
  using PXSTR = Ch*;
  using PCXSTR = const Ch*;
  using StringType = std::basic_string<Ch>;

  CStringT() = default;
  CStringT(const CStringT&) = default;
  CStringT(CStringT&&) noexcept = default;
  CStringT(PCXSTR psz) : s_(psz ? psz : EmptyText()) {}  // NOLINT(google-explicit-constructor)
  CStringT(PCXSTR pch, int nLength) : s_(pch ? StringType(pch, static_cast<std::size_t>(std::max(nLength, 0))) : StringType()) {}
  CStringT(Ch ch, int nRepeat = 1) : s_(static_cast<std::size_t>(std::max(nRepeat, 0)), ch) {}  // NOLINT
  CStringT(const StringType& s) : s_(s) {}  // NOLINT(google-explicit-constructor)
  CStringT(std::basic_string_view<Ch> s) : s_(s) {}  // NOLINT(google-explicit-constructor)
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
  void ReleaseBuffer(int nNewLength = -1) {
    if (nNewLength < 0) {
      s_.resize(std::char_traits<Ch>::length(s_.c_str()));
    } else {
      s_.resize(std::min(static_cast<std::size_t>(nNewLength), s_.size()));
    }
  }

  friend CStringT operator+(const CStringT& a, const CStringT& b) { return CStringT(a.s_ + b.s_); }
  friend CStringT operator+(const CStringT& a, PCXSTR b) { return CStringT(a.s_ + (b ? b : EmptyText())); }
  friend CStringT operator+(PCXSTR a, const CStringT& b) { return CStringT((a ? a : EmptyText()) + b.s_); }
  friend CStringT operator+(const CStringT& a, Ch b) { return CStringT(a.s_ + b); }
  friend bool operator==(const CStringT& a, const CStringT& b) { return a.s_ == b.s_; }
  friend bool operator==(const CStringT& a, PCXSTR b) { return a.Compare(b) == 0; }
  friend bool operator<(const CStringT& a, const CStringT& b) { return a.s_ < b.s_; }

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

  StringType s_;
};

using CStringW = CStringT<WCHAR>;
using CStringA = CStringT<char>;
using CString = CStringW;
