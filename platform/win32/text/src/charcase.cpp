/*
 * Implements the Win32 calls that change or classify character case. A pointer argument is first
 * tested for being a packed single character, which is mapped and packed again; otherwise it is
 * taken as text and changed in place through the runtime functions of crt_text.h. The Buff
 * variants map a counted run instead, so a zero inside the run does not end it. The narrow
 * classification calls widen their byte through the ANSI code page and then ask their wide
 * counterparts, which use ICU.
 */
#include "win32/charcase.h"

#include <unicode/uchar.h>

#include <cstdint>
#include <type_traits>

#include "win32/codepage.h"
#include "win32/crt_text.h"

namespace {

// A pointer argument whose high bits are zero carries one character in its low word.
bool IsPackedChar(const void* p) { return (reinterpret_cast<std::uintptr_t>(p) >> 16) == 0; }

template <class Ch>
Ch* PackChar(Ch c) {
  using U = std::make_unsigned_t<Ch>;
  // Going through the unsigned type keeps a byte such as 0xE4 from being sign-extended, which
  // would set the high bits and make the packed result look like a real pointer.
  return reinterpret_cast<Ch*>(static_cast<std::uintptr_t>(static_cast<U>(c)));
}

template <class Ch>
Ch UnpackChar(const Ch* p) {
  return static_cast<Ch>(reinterpret_cast<std::uintptr_t>(p) & 0xFFFF);
}

WCHAR Wide(CHAR ch) {
  const char16_t* table = win32::SingleByteTable(CP_ACP);
  auto b = static_cast<unsigned char>(ch);
  // Without a table the page is UTF-8, where a byte from 0x80 up is no character by itself. U+FFFD
  // then stands for it, which is neither a letter nor a digit.
  return table ? table[b] : (b < 0x80 ? b : 0xFFFD);
}

}  // namespace

LPSTR CharUpperA(LPSTR lpsz) {
  if (IsPackedChar(lpsz)) return PackChar(toupper_acp(UnpackChar(lpsz)));
  return _strupr(lpsz);
}

LPSTR CharLowerA(LPSTR lpsz) {
  if (IsPackedChar(lpsz)) return PackChar(tolower_acp(UnpackChar(lpsz)));
  return _strlwr(lpsz);
}

LPWSTR CharUpperW(LPWSTR lpsz) {
  if (IsPackedChar(lpsz)) return PackChar(towupper16(UnpackChar(lpsz)));
  return _wcsupr(lpsz);
}

LPWSTR CharLowerW(LPWSTR lpsz) {
  if (IsPackedChar(lpsz)) return PackChar(towlower16(UnpackChar(lpsz)));
  return _wcslwr(lpsz);
}

DWORD CharUpperBuffA(LPSTR lpsz, DWORD cchLength) {
  if (!lpsz) return 0;
  for (DWORD i = 0; i < cchLength; ++i) lpsz[i] = toupper_acp(lpsz[i]);
  return cchLength;
}

DWORD CharLowerBuffA(LPSTR lpsz, DWORD cchLength) {
  if (!lpsz) return 0;
  for (DWORD i = 0; i < cchLength; ++i) lpsz[i] = tolower_acp(lpsz[i]);
  return cchLength;
}

DWORD CharUpperBuffW(LPWSTR lpsz, DWORD cchLength) {
  if (!lpsz) return 0;
  for (DWORD i = 0; i < cchLength; ++i) lpsz[i] = towupper16(lpsz[i]);
  return cchLength;
}

DWORD CharLowerBuffW(LPWSTR lpsz, DWORD cchLength) {
  if (!lpsz) return 0;
  for (DWORD i = 0; i < cchLength; ++i) lpsz[i] = towlower16(lpsz[i]);
  return cchLength;
}

BOOL IsCharAlphaW(WCHAR ch) { return u_isalpha(ch) ? TRUE : FALSE; }
BOOL IsCharAlphaNumericW(WCHAR ch) { return u_isalnum(ch) ? TRUE : FALSE; }
BOOL IsCharUpperW(WCHAR ch) { return u_isupper(ch) ? TRUE : FALSE; }
BOOL IsCharLowerW(WCHAR ch) { return u_islower(ch) ? TRUE : FALSE; }
BOOL IsCharAlphaA(CHAR ch) { return IsCharAlphaW(Wide(ch)); }
BOOL IsCharAlphaNumericA(CHAR ch) { return IsCharAlphaNumericW(Wide(ch)); }
BOOL IsCharUpperA(CHAR ch) { return IsCharUpperW(Wide(ch)); }
BOOL IsCharLowerA(CHAR ch) { return IsCharLowerW(Wide(ch)); }
