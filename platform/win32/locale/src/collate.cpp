#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "locale_table.h"
#include "win32/codepage.h"
#include "win32/errors.h"
#include "win32/locale.h"

namespace {

namespace ld = win32::locale_detail;

constexpr DWORD kIgnoreCase = NORM_IGNORECASE | LINGUISTIC_IGNORECASE;
constexpr DWORD kIgnoreAccents = NORM_IGNORENONSPACE | LINGUISTIC_IGNOREDIACRITIC;
// The flags that change a collator; the rest of the accepted ones change nothing here.
constexpr DWORD kCollatorFlags = kIgnoreCase | kIgnoreAccents | NORM_IGNORESYMBOLS |
                                 SORT_DIGITSASNUMBERS | NORM_IGNOREWIDTH;
constexpr DWORD kCompareFlags = kCollatorFlags | SORT_STRINGSORT | NORM_IGNOREKANATYPE |
                                NORM_LINGUISTIC_CASING;

// Under NORM_IGNOREWIDTH with case kept, ICU would still tell full-width letters from the
// others at the third level: fold them first. (Ignoring case already ignores width in ICU.)
bool CollateFoldsWidth(DWORD flags) {
  return (flags & NORM_IGNOREWIDTH) && !(flags & (kIgnoreCase | kIgnoreAccents));
}

std::u16string CollateFoldWidth(const char16_t* s, int n) {
  std::u16string out(s, static_cast<std::size_t>(n));
  for (auto& c : out) {
    if (c >= 0xFF01 && c <= 0xFF5E) c = static_cast<char16_t>(c - 0xFF01 + 0x21);
    else if (c == 0x3000) c = u' ';
  }
  return out;
}

UCollator* CollateOpen(const ld::Entry& e, DWORD flags) {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* c = ucol_open(e.icu, &status);
  if (U_FAILURE(status)) return nullptr;
  UColAttributeValue strength = UCOL_TERTIARY;
  if (flags & kIgnoreAccents) {
    strength = UCOL_PRIMARY;
    if (!(flags & kIgnoreCase)) ucol_setAttribute(c, UCOL_CASE_LEVEL, UCOL_ON, &status);
  } else if (flags & kIgnoreCase) {
    strength = UCOL_SECONDARY;
  }
  ucol_setAttribute(c, UCOL_STRENGTH, strength, &status);
  if (flags & NORM_IGNORESYMBOLS) ucol_setAttribute(c, UCOL_ALTERNATE_HANDLING, UCOL_SHIFTED, &status);
  if (flags & SORT_DIGITSASNUMBERS) ucol_setAttribute(c, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
  if (U_FAILURE(status)) {
    ucol_close(c);
    return nullptr;
  }
  return c;
}

// One collator per locale and flag set, made on first use and kept for the program's life;
// compare calls share it (ICU collators compare from several threads at once). Each thread
// remembers its last few so that a run of comparisons takes no lock.
UCollator* CollatorFor(const ld::Entry& e, DWORD flags) {
  flags &= kCollatorFlags;
  struct Hit {
    LCID lcid = 0;
    DWORD flags = 0;
    UCollator* collator = nullptr;
  };
  thread_local std::array<Hit, 4> recent;
  thread_local std::size_t next = 0;
  for (const auto& h : recent)
    if (h.collator && h.lcid == e.lcid && h.flags == flags) return h.collator;
  static std::mutex lock;
  static auto* all = new std::map<std::pair<LCID, DWORD>, UCollator*>;
  UCollator* c;
  {
    std::lock_guard g(lock);
    auto& slot = (*all)[{e.lcid, flags}];
    if (!slot) slot = CollateOpen(e, flags);
    c = slot;
  }
  if (c) {
    recent[next] = {e.lcid, flags, c};
    next = (next + 1) % recent.size();
  }
  return c;
}

// Whether a locale names itself rather than the user's or the system's default.
bool CollateNamed(LCID locale) {
  const WORD lang = LANGIDFROMLCID(locale);
  return lang != LOCALE_NEUTRAL && lang != LOCALE_USER_DEFAULT && lang != LOCALE_SYSTEM_DEFAULT &&
         lang != LOCALE_CUSTOM_DEFAULT;
}

// The collator of a call, or null with the last error set. A named locale always stands for
// the same collator: the thread's last one is reused without resolving the locale again. A
// default locale is resolved on each call (the user's setting may change), and the thread's last
// collator serves while it resolves to the same locale.
UCollator* CollateSetUp(LCID locale, DWORD flags, DWORD allowed) {
  if (flags & ~allowed) {
    SetLastError(ERROR_INVALID_FLAGS);
    return nullptr;
  }
  const bool named = CollateNamed(locale);
  struct Last {
    LCID key = 0;  // the locale named, or the locale a default one resolved to
    DWORD flags = 0;
    UCollator* collator = nullptr;
  };
  thread_local Last lastNamed, lastDefault;
  // A default locale's last collator serves while nothing it depends on has changed.
  thread_local LCID lastDefaultAsked = 0;
  thread_local ld::SettingsStamp defaultStamp;
  Last& last = named ? lastNamed : lastDefault;
  if (named && last.collator && last.key == locale && last.flags == flags) return last.collator;
  ld::SettingsStamp stamp;
  if (!named) {
    stamp = ld::CurrentStamp();
    if (last.collator && last.flags == flags && lastDefaultAsked == locale && stamp == defaultStamp)
      return last.collator;
  }
  const LCID resolved = win32::ResolveLocale(locale);
  UCollator* c = nullptr;
  if (!named && last.collator && last.key == resolved && last.flags == flags) {
    c = last.collator;
  } else {
    const ld::Entry* e = ld::Find(resolved);
    c = e ? CollatorFor(*e, flags) : nullptr;
    if (!c) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    last = {named ? locale : resolved, flags, c};
  }
  if (!named) {
    lastDefaultAsked = locale;
    defaultStamp = stamp;
  }
  return c;
}

int CollateLength(const char16_t* s, int cch) { return cch < 0 ? u_strlen(s) : cch; }

// Turkish and Azeri dotted and dotless i under LCMAP_LINGUISTIC_CASING; other letters take the
// simple (length-keeping) mapping.
UChar32 CollateMapCase(UChar32 c, bool upper, bool turkic) {
  if (turkic) {
    if (upper && c == u'i') return 0x0130;
    if (!upper && c == u'I') return 0x0131;
  }
  return upper ? u_toupper(c) : u_tolower(c);
}

std::u16string CollateMap(const ld::Entry& e, DWORD flags, const char16_t* s, int n) {
  const bool turkic = (flags & LCMAP_LINGUISTIC_CASING) &&
                      (std::string(e.icu).rfind("tr", 0) == 0 || std::string(e.icu).rfind("az", 0) == 0);
  std::u16string out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n;) {
    UChar32 c;
    U16_NEXT(s, i, n, c);
    if (flags & LCMAP_UPPERCASE) c = CollateMapCase(c, true, turkic);
    if (flags & LCMAP_LOWERCASE) c = CollateMapCase(c, false, turkic);
    if ((flags & LCMAP_HALFWIDTH) && c >= 0xFF01 && c <= 0xFF5E) c = c - 0xFF01 + 0x21;
    if ((flags & LCMAP_HALFWIDTH) && c == 0x3000) c = u' ';
    if ((flags & LCMAP_FULLWIDTH) && c >= 0x21 && c <= 0x7E) c = c - 0x21 + 0xFF01;
    if ((flags & LCMAP_FULLWIDTH) && c == u' ') c = 0x3000;
    if ((flags & LCMAP_KATAKANA) && c >= 0x3041 && c <= 0x3096) c += 0x60;
    if ((flags & LCMAP_HIRAGANA) && c >= 0x30A1 && c <= 0x30F6) c -= 0x60;
    char16_t units[2];
    int len = 0;
    U16_APPEND_UNSAFE(units, len, c);
    out.append(units, static_cast<std::size_t>(len));
  }
  if (flags & LCMAP_BYTEREV)
    for (auto& c : out) c = static_cast<char16_t>((c >> 8) | (c << 8));
  return out;
}

}  // namespace

int CompareStringW(LCID locale, DWORD flags, LPCWSTR s1, int cch1, LPCWSTR s2, int cch2) {
  if (!s1 || !s2 || cch1 < -1 || cch2 < -1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A named locale with the flags of this thread's last comparison in it: its collator at once.
  thread_local LCID namedLocale = 0;
  thread_local DWORD namedFlags = 0;
  thread_local UCollator* namedCollator = nullptr;
  UCollator* c = namedCollator && locale == namedLocale && flags == namedFlags
                     ? namedCollator
                     : CollateSetUp(locale, flags, kCompareFlags);
  if (!c) return 0;
  if ((c != namedCollator || locale != namedLocale || flags != namedFlags) && CollateNamed(locale)) {
    namedLocale = locale;
    namedFlags = flags;
    namedCollator = c;
  }
  const int n1 = CollateLength(s1, cch1), n2 = CollateLength(s2, cch2);
  if (CollateFoldsWidth(flags)) {
    const std::u16string a = CollateFoldWidth(s1, n1), b = CollateFoldWidth(s2, n2);
    return ucol_strcoll(c, a.data(), n1, b.data(), n2) + 2;
  }
  return ucol_strcoll(c, s1, n1, s2, n2) + 2;
}

int CompareStringA(LCID locale, DWORD flags, LPCSTR s1, int cch1, LPCSTR s2, int cch2) {
  if (!s1 || !s2 || cch1 < -1 || cch2 < -1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const ld::Entry* e = ld::Find(win32::ResolveLocale(locale));
  const UINT codePage = (flags & LOCALE_USE_CP_ACP) || !e ? CP_ACP : e->ansiCodePage;
  const std::u16string a = win32::MultiByteToWide(cch1 < 0 ? std::string_view(s1) : std::string_view(s1, static_cast<std::size_t>(cch1)), codePage);
  const std::u16string b = win32::MultiByteToWide(cch2 < 0 ? std::string_view(s2) : std::string_view(s2, static_cast<std::size_t>(cch2)), codePage);
  return CompareStringW(locale, flags & ~LOCALE_USE_CP_ACP, a.c_str(), static_cast<int>(a.size()),
                        b.c_str(), static_cast<int>(b.size()));
}

int CompareStringEx(LPCWSTR locale, DWORD flags, LPCWSTR s1, int cch1, LPCWSTR s2, int cch2,
                    void* version, void* reserved, LPARAM param) {
  if (version || reserved || param) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const LCID lcid = ld::LcidOfName(locale);
  return lcid ? CompareStringW(lcid, flags, s1, cch1, s2, cch2) : 0;
}

int lstrcmpW(LPCWSTR s1, LPCWSTR s2) {
  return CompareStringW(GetThreadLocale(), 0, s1 ? s1 : u"", -1, s2 ? s2 : u"", -1) - 2;
}

int lstrcmpiW(LPCWSTR s1, LPCWSTR s2) {
  return CompareStringW(GetThreadLocale(), NORM_IGNORECASE, s1 ? s1 : u"", -1, s2 ? s2 : u"", -1) - 2;
}

int LCMapStringW(LCID locale, DWORD flags, LPCWSTR src, int cchSrc, LPWSTR dest, int cchDest) {
  if (!src || cchSrc == 0 || cchSrc < -1 || cchDest < 0 || (cchDest > 0 && !dest)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const ld::Entry* e = ld::Find(win32::ResolveLocale(locale));
  if (!e) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const int n = CollateLength(src, cchSrc);
  if (flags & LCMAP_SORTKEY) {
    UCollator* c = CollateSetUp(e->lcid, flags & ~LCMAP_SORTKEY, kCompareFlags);
    if (!c) return 0;
    const std::u16string folded = CollateFoldsWidth(flags) ? CollateFoldWidth(src, n) : std::u16string();
    const char16_t* text = folded.empty() ? src : folded.data();
    auto* bytes = reinterpret_cast<uint8_t*>(dest);
    const int needed = ucol_getSortKey(c, text, n, nullptr, 0);
    if (cchDest == 0) return needed;
    if (needed > cchDest) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    return ucol_getSortKey(c, text, n, bytes, cchDest);
  }
  const DWORD mapFlags = LCMAP_LOWERCASE | LCMAP_UPPERCASE | LCMAP_BYTEREV | LCMAP_HIRAGANA |
                         LCMAP_KATAKANA | LCMAP_HALFWIDTH | LCMAP_FULLWIDTH | LCMAP_LINGUISTIC_CASING;
  const auto both = [flags](DWORD a, DWORD b) { return (flags & a) && (flags & b); };
  if ((flags & ~mapFlags) || !(flags & ~LCMAP_LINGUISTIC_CASING) ||
      both(LCMAP_LOWERCASE, LCMAP_UPPERCASE) || both(LCMAP_HIRAGANA, LCMAP_KATAKANA) ||
      both(LCMAP_HALFWIDTH, LCMAP_FULLWIDTH)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  // A count of -1 maps the terminator too and counts it.
  std::u16string out = CollateMap(*e, flags, src, n);
  if (cchSrc < 0) out.push_back(0);
  const int needed = static_cast<int>(out.size());
  if (cchDest == 0) return needed;
  if (needed > cchDest) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(out.begin(), out.end(), dest);  // dest may be src: the result was built aside
  return needed;
}

int LCMapStringEx(LPCWSTR locale, DWORD flags, LPCWSTR src, int cchSrc, LPWSTR dest, int cchDest,
                  void* version, void* reserved, LPARAM param) {
  if (version || reserved || param) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const LCID lcid = ld::LcidOfName(locale);
  return lcid ? LCMapStringW(lcid, flags, src, cchSrc, dest, cchDest) : 0;
}
