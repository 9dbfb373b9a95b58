// The C runtime's text functions for WCHAR (char16_t) strings, and the narrow ones whose
// rules depend on the code page, under the runtime's names.
//
// Case rules: wide characters use Unicode's simple upper/lower mappings (so 'Ä' and 'ä'
// match); narrow characters are mapped through the ANSI code page (GetACP) and keep their
// byte when the changed character has no byte there. Case-insensitive compares compare the
// lower-case forms, as the Microsoft runtime does. Collation is the ordinal order of the "C"
// locale, the runtime's locale when a program does not set another.
// The character classes are named with a "16" suffix (iswspace16 ...): Linux's iswspace
// and towupper take wint_t and an overload would make calls with int ambiguous.
#pragma once

#include <cstdint>

#include "win32/types.h"

// Functions whose runtime names glibc already uses for wchar_t live in namespace crt
// (crt::wcslen(u"...")): overloading them globally breaks the standard library's use of them.
namespace crt {

// Length, copy and search of zero-terminated wide text.
std::size_t wcslen(const WCHAR* s);
std::size_t wcsnlen(const WCHAR* s, std::size_t max);
int wcscmp(const WCHAR* a, const WCHAR* b);
int wcsncmp(const WCHAR* a, const WCHAR* b, std::size_t n);
WCHAR* wcscpy(WCHAR* dst, const WCHAR* src);
WCHAR* wcsncpy(WCHAR* dst, const WCHAR* src, std::size_t n);
WCHAR* wcscat(WCHAR* dst, const WCHAR* src);
const WCHAR* wcschr(const WCHAR* s, WCHAR c);
WCHAR* wcschr(WCHAR* s, WCHAR c);
const WCHAR* wcsrchr(const WCHAR* s, WCHAR c);
const WCHAR* wcsstr(const WCHAR* s, const WCHAR* find);
int wcscoll(const WCHAR* a, const WCHAR* b);

// Number parsing as wcstol and friends: leading white space, sign, base prefix (base 0 or
// 16), *end at the first unused character; out-of-range values clamp (errno ERANGE).
// long is 32 bits, as on Windows.
std::int32_t wcstol(const WCHAR* s, WCHAR** end, int base);
std::uint32_t wcstoul(const WCHAR* s, WCHAR** end, int base);
long long wcstoll(const WCHAR* s, WCHAR** end, int base);
unsigned long long wcstoull(const WCHAR* s, WCHAR** end, int base);
double wcstod(const WCHAR* s, WCHAR** end);

}  // namespace crt

// Case-insensitive and collating compares; <0, 0, >0.
int _wcsicmp(const WCHAR* a, const WCHAR* b);
int _wcsnicmp(const WCHAR* a, const WCHAR* b, std::size_t n);
int _stricmp(const char* a, const char* b);
int _strnicmp(const char* a, const char* b, std::size_t n);
int _wcsicoll(const WCHAR* a, const WCHAR* b);
int _stricoll(const char* a, const char* b);

// In-place case change and reversal of the zero-terminated text; return s.
WCHAR* _wcslwr(WCHAR* s);
WCHAR* _wcsupr(WCHAR* s);
WCHAR* _wcsrev(WCHAR* s);
char* _strlwr(char* s);
char* _strupr(char* s);
char* _strrev(char* s);

// Single characters.
WCHAR towupper16(WCHAR c);
WCHAR towlower16(WCHAR c);
bool iswspace16(WCHAR c);  // Unicode white space, as iswspace
bool iswdigit16(WCHAR c);  // '0'..'9' only
bool iswalpha16(WCHAR c);
bool iswalnum16(WCHAR c);
char toupper_acp(char c);  // upper/lower case of a byte of the ANSI code page
char tolower_acp(char c);

// Number parsing (see crt::wcstol).
std::int64_t _wcstoi64(const WCHAR* s, WCHAR** end, int base);
std::uint64_t _wcstoui64(const WCHAR* s, WCHAR** end, int base);
int _wtoi(const WCHAR* s);  // 32-bit, as on Windows
std::int32_t _wtol(const WCHAR* s);
std::int64_t _wtoi64(const WCHAR* s);
double _wtof(const WCHAR* s);

// Number to text in radix 2..36 with lower-case digits, into buffer (which must hold the
// digits, a sign and the terminator; 33 / 65 characters always do); return buffer. A
// negative value gets a '-' only in radix 10 (_itoa, _ltoa, _i64toa); other radixes write
// the value's bits unsigned, as the runtime does. An invalid radix gives an empty text.
char* _itoa(int value, char* buffer, int radix);
char* _ltoa(std::int32_t value, char* buffer, int radix);
char* _ultoa(std::uint32_t value, char* buffer, int radix);
char* _i64toa(std::int64_t value, char* buffer, int radix);
char* _ui64toa(std::uint64_t value, char* buffer, int radix);
WCHAR* _itow(int value, WCHAR* buffer, int radix);
WCHAR* _ltow(std::int32_t value, WCHAR* buffer, int radix);
WCHAR* _ultow(std::uint32_t value, WCHAR* buffer, int radix);
WCHAR* _i64tow(std::int64_t value, WCHAR* buffer, int radix);
WCHAR* _ui64tow(std::uint64_t value, WCHAR* buffer, int radix);

// Heap copies (free with free()); null when out of memory.
char* _strdup(const char* s);
WCHAR* _wcsdup(const WCHAR* s);

namespace win32 {

// The scanner's single conversions "%d", "%u" and "%e" (what swscanf/sscanf report as one
// converted field): white space is skipped and the longest number read; the rest is ignored.
// "%d"/"%u" keep the low 32 bits of a longer number; "%u" accepts a sign. false when no
// number starts there.
bool ScanInt32(const WCHAR* s, std::int32_t& value);
bool ScanInt32(const char* s, std::int32_t& value);
bool ScanUInt32(const WCHAR* s, std::uint32_t& value);
bool ScanUInt32(const char* s, std::uint32_t& value);
bool ScanFloat(const WCHAR* s, float& value);
bool ScanFloat(const char* s, float& value);

}  // namespace win32
