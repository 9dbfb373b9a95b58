/*
 * Converts text between narrow code pages and UTF-16 and holds the process's ANSI and OEM pages.
 * These start from environment variables and can be replaced at run time, while a thread can set
 * its own ANSI page for CP_THREAD_ACP. Both conversion calls first resolve the pseudo page
 * numbers, then take a UTF-8 path or a table path, and send their units through Output, so a size
 * probe and a real conversion run the same code. The string helpers call them twice, first to
 * measure and then to fill.
 */
#include "win32/codepage.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "codepage_tables.h"
#include "win32/errors.h"

namespace {

using win32::detail::kSingleBytePageCount;
using win32::detail::kSingleBytePages;

const char16_t* FindTable(UINT cp) {
  for (std::size_t i = 0; i < kSingleBytePageCount; ++i)
    if (kSingleBytePages[i].codePage == cp) return kSingleBytePages[i].toUnicode;
  return nullptr;
}

bool Known(UINT cp) { return cp == CP_UTF8 || FindTable(cp) != nullptr; }

UINT FromEnvironment(const char* name, UINT fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  unsigned long cp = std::strtoul(v, &end, 10);
  // Trailing characters, as in "1252x", or a page without support lead to the fallback, so a page
  // taken from the environment is one the conversions can handle.
  if (*end != '\0' || !Known(static_cast<UINT>(cp))) return fallback;
  return static_cast<UINT>(cp);
}

std::atomic<UINT>& AnsiPage() {
  // A local static is initialised on first use and by one thread, so the page can be asked for
  // even while other static objects are being set up.
  static std::atomic<UINT> page{FromEnvironment("VELDRA_ACP", 1252)};
  return page;
}

// The ANSI code page of the thread's locale (SetThreadLocale); 0: the process's.
thread_local UINT t_threadAnsiPage = 0;

std::atomic<UINT>& OemPage() {
  static std::atomic<UINT> page{FromEnvironment("VELDRA_OEMCP", 850)};
  return page;
}

// Reverse tables (UTF-16 unit -> byte or -1), built once on first use of each page.
const std::int16_t* ReverseTable(UINT cp) {
  // Must not be smaller than the number of pages listed: a page at index 32 or above would be
  // found by FindTable but get no reverse table here.
  constexpr std::size_t kMaxPages = 32;
  static std::once_flag once[kMaxPages];
  static std::unique_ptr<std::array<std::int16_t, 65536>> tables[kMaxPages];
  for (std::size_t i = 0; i < kSingleBytePageCount && i < kMaxPages; ++i) {
    if (kSingleBytePages[i].codePage != cp) continue;
    std::call_once(once[i], [i] {
      const char16_t* forward = kSingleBytePages[i].toUnicode;
      auto table = std::make_unique<std::array<std::int16_t, 65536>>();
      // -1 marks the units the page lacks. The element type is wider than a byte so that -1 stays
      // distinct from byte 0xFF.
      table->fill(-1);
      // Lower bytes win when two bytes share a character.
      for (int b = 255; b >= 0; --b) (*table)[forward[b]] = static_cast<std::int16_t>(b);
      tables[i] = std::move(table);
    });
    // call_once has completed the table by now, so reading it needs no lock, and the pointer stays
    // valid because a filled slot is not replaced.
    return tables[i]->data();
  }
  return nullptr;
}

// Decodes one UTF-8 sequence at s[i..n); returns the code point or -1 for an invalid one,
// and advances i past what it consumed (one byte for an invalid lead).
long DecodeUtf8(const unsigned char* s, std::size_t n, std::size_t& i) {
  unsigned char c = s[i];
  if (c < 0x80) {
    ++i;
    return c;
  }
  int extra;
  long cp;
  long min;
  // 0xC0 and 0xC1 could start nothing but overlong forms, so they fall through to the invalid
  // leads together with stray continuation bytes and 0xF5 and above.
  if (c >= 0xC2 && c <= 0xDF) {
    extra = 1, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    extra = 2, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    extra = 3, cp = c & 0x07, min = 0x10000;
  } else {
    ++i;
    return -1;
  }
  std::size_t j = i + 1;
  for (int k = 0; k < extra; ++k, ++j) {
    if (j >= n || (s[j] & 0xC0) != 0x80) {
      i = j;  // the valid prefix is consumed as one bad sequence
      return -1;
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
    // sign.
    cp = (cp << 6) | (s[j] & 0x3F);
  }
  i = j;
  // A well-formed sequence can still be overlong, name a surrogate or lie beyond U+10FFFF. E0 80
  // 80 decodes to 0, below the minimum 0x800, and its three bytes count as one bad sequence
  // because i has already moved on.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  return cp;
}

}  // namespace

UINT GetACP() { return AnsiPage().load(); }
UINT GetOEMCP() { return OemPage().load(); }
BOOL IsValidCodePage(UINT CodePage) { return Known(CodePage) ? TRUE : FALSE; }

namespace win32 {

bool SetAnsiCodePage(UINT codePage) {
  if (!Known(codePage)) return false;
  AnsiPage().store(codePage);
  return true;
}

bool SetThreadAnsiCodePage(UINT codePage) {
  // 0 is allowed because it removes the thread's own page, after which CP_THREAD_ACP follows the
  // process's page again.
  if (codePage != 0 && !Known(codePage)) return false;
  t_threadAnsiPage = codePage;
  return true;
}

bool SetOemCodePage(UINT codePage) {
  if (!Known(codePage)) return false;
  OemPage().store(codePage);
  return true;
}

UINT ResolveCodePage(UINT codePage) {
  switch (codePage) {
    case CP_ACP: return GetACP();
    case CP_THREAD_ACP: return t_threadAnsiPage ? t_threadAnsiPage : GetACP();
    case CP_OEMCP: return GetOEMCP();
    // A real page number passes through unchecked; the callers notice an unsupported one when its
    // table lookup returns null.
    default: return codePage;
  }
}

// The result is null for a page that has no table, so callers must test it before indexing.
const char16_t* SingleByteTable(UINT codePage) { return FindTable(ResolveCodePage(codePage)); }

int SingleByteFromWide(UINT codePage, char16_t c) {
  const std::int16_t* rev = ReverseTable(ResolveCodePage(codePage));
  // -1 has two causes: the page lacks the character, or the page has no reverse table at all.
  return rev ? rev[c] : -1;
}

std::u16string MultiByteToWide(std::string_view text, UINT codePage) {
  // Empty text has to return here, since the call below rejects a length of 0 as an invalid
  // parameter.
  if (text.empty()) return {};
  // With flags 0 malformed UTF-8 becomes U+FFFD instead of failing, so an empty result for
  // non-empty text means that the call itself failed, for example on an unknown page.
  int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::u16string out(static_cast<std::size_t>(n > 0 ? n : 0), u'\0');
  if (n > 0)
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string WideToMultiByte(std::u16string_view text, UINT codePage) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

}  // namespace win32

namespace {

// Collects output units, counting all of them but storing only what fits.
template <class Ch>
struct Output {
  Ch* buf;
  std::size_t cap;  // 0: size probe
  std::size_t count = 0;
  bool overflow = false;
  void Put(Ch c) {
    // With capacity 0 nothing is stored and overflow stays false, so a probe with a null buffer
    // ends in the full count.
    if (cap != 0) {
      if (count < cap)
        buf[count] = c;
      else
        overflow = true;
    }
    ++count;
  }
};

template <class Ch>
int Finish(Output<Ch>& out) {
  // The units that fitted are already in the caller's buffer at this point, although the call
  // reports 0.
  if (out.overflow) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (out.count > 0x7FFFFFFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return static_cast<int>(out.count);
}

}  // namespace

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar) {
  if (!lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (cchWideChar > 0 && !lpWideCharStr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  UINT cp = win32::ResolveCodePage(CodePage);
  // With -1 the terminator is converted as part of the text, so the output is terminated and the
  // count includes it. With an explicit length no terminator is added.
  std::size_t n = cbMultiByte == -1 ? std::char_traits<char>::length(lpMultiByteStr) + 1
                                    : static_cast<std::size_t>(cbMultiByte);
  const auto* s = reinterpret_cast<const unsigned char*>(lpMultiByteStr);
  Output<char16_t> out{lpWideCharStr, static_cast<std::size_t>(cchWideChar)};
  if (cp == CP_UTF8) {
    if (dwFlags & ~MB_ERR_INVALID_CHARS) {
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
    }
    for (std::size_t i = 0; i < n;) {
      long c = DecodeUtf8(s, n, i);
      if (c < 0) {
        if (dwFlags & MB_ERR_INVALID_CHARS) {
          SetLastError(ERROR_NO_UNICODE_TRANSLATION);
          return 0;
        }
        c = 0xFFFD;
      }
      if (c >= 0x10000) {
        // U+1F600 becomes 0xF600 here; its upper ten bits 0x3D give D83D and its lower ten bits
        // 0x200 give DE00.
        c -= 0x10000;
        out.Put(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.Put(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
      } else {
        out.Put(static_cast<char16_t>(c));
      }
    }
    return Finish(out);
  }
  const char16_t* table = FindTable(cp);
  if (!table) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The two composition flags exclude each other. Apart from that the accepted flags have no
  // effect here, since a byte maps to exactly one unit of the table.
  if (dwFlags & ~(MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS) ||
      ((dwFlags & MB_PRECOMPOSED) && (dwFlags & MB_COMPOSITE))) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  for (std::size_t i = 0; i < n; ++i) out.Put(table[s[i]]);
  return Finish(out);
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        LPBOOL lpUsedDefaultChar) {
  if (!lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (cbMultiByte > 0 && !lpMultiByteStr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  UINT cp = win32::ResolveCodePage(CodePage);
  std::size_t n = cchWideChar == -1 ? std::char_traits<char16_t>::length(lpWideCharStr) + 1
                                    : static_cast<std::size_t>(cchWideChar);
  Output<char> out{lpMultiByteStr, static_cast<std::size_t>(cbMultiByte)};
  if (cp == CP_UTF8) {
    // The UTF-8 path has no default character, so passing either pointer is refused rather than
    // ignored.
    if (lpDefaultChar || lpUsedDefaultChar) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    if (dwFlags & ~WC_ERR_INVALID_CHARS) {
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
    }
    for (std::size_t i = 0; i < n; ++i) {
      char32_t c = lpWideCharStr[i];
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && lpWideCharStr[i + 1] >= 0xDC00 &&
          lpWideCharStr[i + 1] <= 0xDFFF) {
        // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra increment
        // then steps over the low half.
        c = 0x10000 + ((c - 0xD800) << 10) + (lpWideCharStr[i + 1] - 0xDC00);
        ++i;
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        // A half without its partner, such as a high one at the very end of the input, is an error
        // in strict mode and otherwise becomes U+FFFD, the bytes EF BF BD.
        if (dwFlags & WC_ERR_INVALID_CHARS) {
          SetLastError(ERROR_NO_UNICODE_TRANSLATION);
          return 0;
        }
        c = 0xFFFD;
      }
      if (c < 0x80) {
        out.Put(static_cast<char>(c));
      } else if (c < 0x800) {
        out.Put(static_cast<char>(0xC0 | (c >> 6)));
        out.Put(static_cast<char>(0x80 | (c & 0x3F)));
      } else if (c < 0x10000) {
        out.Put(static_cast<char>(0xE0 | (c >> 12)));
        out.Put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.Put(static_cast<char>(0x80 | (c & 0x3F)));
      } else {
        out.Put(static_cast<char>(0xF0 | (c >> 18)));
        out.Put(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.Put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.Put(static_cast<char>(0x80 | (c & 0x3F)));
      }
    }
    return Finish(out);
  }
  const std::int16_t* rev = ReverseTable(cp);
  if (!rev) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // These flags are accepted but change nothing below: a character is either in the reverse table
  // or gets the default.
  if (dwFlags & ~(WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR |
                  WC_NO_BEST_FIT_CHARS)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  char defaultChar = lpDefaultChar ? *lpDefaultChar : '?';
  bool usedDefault = false;
  for (std::size_t i = 0; i < n; ++i) {
    char16_t c = lpWideCharStr[i];
    int b = rev[c];
    if (b < 0) {
      usedDefault = true;
      out.Put(defaultChar);
      // A surrogate pair is one character and gets one default character.
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && lpWideCharStr[i + 1] >= 0xDC00 &&
          lpWideCharStr[i + 1] <= 0xDFFF)
        ++i;
    } else {
      out.Put(static_cast<char>(b));
    }
  }
  // Written before Finish, so the caller learns of it from a size probe too, and also when the
  // buffer turns out too small.
  if (lpUsedDefaultChar) *lpUsedDefaultChar = usedDefault ? TRUE : FALSE;
  return Finish(out);
}
