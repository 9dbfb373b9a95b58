// Code pages: MultiByteToWideChar/WideCharToMultiByte, GetACP/GetOEMCP.
//
// The ANSI code page is 1252 unless $VELDRA_ACP names another known page when it is first
// asked for, or win32::SetAnsiCodePage changes it; the OEM code page is 850 ($VELDRA_OEMCP,
// win32::SetOemCodePage). Known pages: UTF-8 (65001) and the single-byte pages 437, 850,
// 852, 866, 1250, 1251, 1252, 1253, 1254, 1257, 20866 (KOI8-R), 28591, 28592, 28595, 28597,
// 28599 and 28605 (ISO 8859-1, -2, -5, -7, -9, -15).
//
// Single-byte pages convert through tables generated from Python's codecs
// (tools/gen_codepage_tables.py). The five bytes that code page 1252 leaves undefined (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) map to U+0081 ... U+009D and back, as Windows does; the few
// undefined bytes of other pages map the same way. Wide characters
// without an exact mapping become the default character ('?' unless the caller gives one) and
// set *lpUsedDefaultChar; no best-fit substitutes are made.
#pragma once

#include <string>
#include <string_view>

#include "win32/types.h"

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_OEMCP = 1;
inline constexpr UINT CP_MACCP = 2;
inline constexpr UINT CP_THREAD_ACP = 3;
inline constexpr UINT CP_UTF8 = 65001;

inline constexpr DWORD MB_PRECOMPOSED = 0x00000001;
inline constexpr DWORD MB_COMPOSITE = 0x00000002;
inline constexpr DWORD MB_USEGLYPHCHARS = 0x00000004;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;
inline constexpr DWORD WC_COMPOSITECHECK = 0x00000200;
inline constexpr DWORD WC_DISCARDNS = 0x00000010;
inline constexpr DWORD WC_SEPCHARS = 0x00000020;
inline constexpr DWORD WC_DEFAULTCHAR = 0x00000040;
inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;
inline constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x00000400;

// Converts cbMultiByte bytes (-1: through the terminating zero, which is converted too).
// cchWideChar 0 asks for the size needed. Returns the units written, or 0 with
// ERROR_INVALID_PARAMETER (null text, length 0, unknown page), ERROR_INVALID_FLAGS,
// ERROR_INSUFFICIENT_BUFFER (the output is written up to the buffer's end) or, with
// MB_ERR_INVALID_CHARS on UTF-8, ERROR_NO_UNICODE_TRANSLATION. Invalid UTF-8 otherwise
// becomes U+FFFD.
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar);

// The reverse direction; the same size and error rules. For UTF-8, lpDefaultChar and
// lpUsedDefaultChar must be null (ERROR_INVALID_PARAMETER) and lone surrogates become U+FFFD
// (or fail with WC_ERR_INVALID_CHARS).
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        LPBOOL lpUsedDefaultChar);

UINT GetACP();
UINT GetOEMCP();
BOOL IsValidCodePage(UINT CodePage);

namespace win32 {

// Changes the process's ANSI / OEM code page; false (and no change) for an unknown page.
bool SetAnsiCodePage(UINT codePage);
bool SetOemCodePage(UINT codePage);
// The page CP_THREAD_ACP stands for in the calling thread (SetThreadLocale sets it to its
// locale's); 0 makes it the process's ANSI code page again. False for an unknown page.
bool SetThreadAnsiCodePage(UINT codePage);

// CP_ACP, CP_OEMCP and CP_THREAD_ACP resolved to the page they stand for.
UINT ResolveCodePage(UINT codePage);

// The 256-entry byte -> UTF-16 table of a single-byte page (CP_ACP/CP_OEMCP resolved),
// or null for UTF-8 and unknown pages.
const char16_t* SingleByteTable(UINT codePage);

// The byte of a single-byte page for a wide character, or -1 when it has none.
int SingleByteFromWide(UINT codePage, char16_t c);

// Whole-string conversions with the rules above (no flags, default character '?').
std::u16string MultiByteToWide(std::string_view text, UINT codePage = CP_ACP);
std::string WideToMultiByte(std::u16string_view text, UINT codePage = CP_ACP);

}  // namespace win32
