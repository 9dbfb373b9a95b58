/*
 * Converts text between the OEM and ANSI code pages one byte at a time, so the output has as many
 * bytes as the input. The exported functions settle length and direction, ConvertBuffer loops over
 * the bytes, and ConvertByteBestFit goes through UTF-16, trying an exact match, then a look-alike
 * from BestFit, then a question mark.
 */
#include "win32/oem_ansi.h"

#include <cstring>

#include "win32/codepage.h"
#include "win32/errors.h"

namespace {

// Best-fit substitutes for characters that a Western page lacks. Box drawing and the
// typographic marks of code page 1252 are the ones that occur between 1252 and 850.
char16_t BestFit(char16_t c) {
  // Horizontal lines become '-', double ones '=', verticals a broken bar, and what remains of the
  // block, such as corners and crossings, '+'. A result of 0 means there is no substitute.
  if (c >= 0x2500 && c <= 0x257F) {
    switch (c) {
      case 0x2500: case 0x2501: case 0x2504: case 0x2505: case 0x2508: case 0x2509:
      case 0x254C: case 0x254D: case 0x2574: case 0x2576: case 0x2578: case 0x257A:
      case 0x257C: case 0x257E:
        return u'-';
      case 0x2550:
        return u'=';
      case 0x2502: case 0x2503: case 0x2506: case 0x2507: case 0x250A: case 0x250B:
      case 0x254E: case 0x254F: case 0x2551: case 0x2575: case 0x2577: case 0x2579:
      case 0x257B: case 0x257D: case 0x257F:
        return 0x00A6;  // broken bar
      default:
        return u'+';
    }
  }
  switch (c) {
    case 0x0131: return u'i';
    case 0x2017: return u'_';
    case 0x201A: return u',';
    case 0x201E: case 0x201C: case 0x201D: return u'"';
    case 0x2018: case 0x2019: return u'\'';
    case 0x2026: return u'.';
    case 0x2020: case 0x2021: return u'+';
    case 0x02C6: return u'^';
    case 0x02DC: return u'~';
    case 0x2030: return u'%';
    case 0x2039: return u'<';
    case 0x203A: return u'>';
    case 0x2022: return 0x00B7;  // middle dot
    case 0x2013: case 0x2014: return u'-';
    case 0x2122: return u'T';
    case 0x0160: return u'S';
    case 0x0161: return u's';
    case 0x017D: return u'Z';
    case 0x017E: return u'z';
    case 0x0152: return u'O';
    case 0x0153: return u'o';
    case 0x0178: return u'Y';
    case 0x0192: return u'f';
    default: return 0;
  }
}

BOOL ConvertBuffer(LPCSTR src, LPSTR dst, DWORD length, UINT fromPage, UINT toPage) {
  if (!src || !dst) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The length alone ends the loop, so zero bytes inside the buffer are converted like others.
  // Each byte is read before its own position is written, so src and dst may be the same buffer.
  for (DWORD i = 0; i < length; ++i)
    dst[i] = static_cast<char>(
        win32::ConvertByteBestFit(static_cast<unsigned char>(src[i]), fromPage, toPage));
  return TRUE;
}

}  // namespace

namespace win32 {

unsigned char ConvertByteBestFit(unsigned char b, UINT fromPage, UINT toPage) {
  // Callers pass CP_ACP and CP_OEMCP, which must be resolved before a table can be looked up.
  fromPage = ResolveCodePage(fromPage);
  toPage = ResolveCodePage(toPage);
  const char16_t* table = SingleByteTable(fromPage);
  // A source page without a single-byte table leaves the byte unchanged.
  if (!table) return b;
  const char16_t wide = table[b];
  int out = SingleByteFromWide(toPage, wide);
  if (out < 0) {
    const char16_t fit = BestFit(wide);
    // The substitute must itself exist in the target page, otherwise the result is still '?'.
    out = fit ? SingleByteFromWide(toPage, fit) : -1;
  }
  return static_cast<unsigned char>(out < 0 ? '?' : out);
}

}  // namespace win32

BOOL OemToCharBuffA(LPCSTR src, LPSTR dst, DWORD cchDstLength) {
  return ConvertBuffer(src, dst, cchDstLength, CP_OEMCP, CP_ACP);
}

BOOL CharToOemBuffA(LPCSTR src, LPSTR dst, DWORD cchDstLength) {
  return ConvertBuffer(src, dst, cchDstLength, CP_ACP, CP_OEMCP);
}

BOOL OemToCharA(LPCSTR src, LPSTR dst) {
  if (!src || !dst) return FALSE;
  // Counts the terminator so that it is converted as well; dst needs room for strlen(src) + 1
  // bytes.
  const DWORD n = static_cast<DWORD>(std::strlen(src)) + 1;
  return ConvertBuffer(src, dst, n, CP_OEMCP, CP_ACP);
}

BOOL CharToOemA(LPCSTR src, LPSTR dst) {
  if (!src || !dst) return FALSE;
  const DWORD n = static_cast<DWORD>(std::strlen(src)) + 1;
  return ConvertBuffer(src, dst, n, CP_ACP, CP_OEMCP);
}
