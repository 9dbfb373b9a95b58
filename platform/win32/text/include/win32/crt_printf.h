// printf-style formatting with the Microsoft C runtime's rules, for narrow (char) and wide
// (WCHAR = char16_t) text. glibc's printf does not know these rules and is not used for them.
//
// Directives: %[flags][width][.precision][size]type with flags - + space # 0, width and
// precision as digits or * (a negative * width means left-justify), and
//   sizes  hh h l ll w j z t L I I32 I64 (l is 32 bits as on Windows; I, z, t are 64 bits)
//   types  d i u o x X c C s S p e E f F g G a A n %
// Width of %s/%S/%c/%C: in a narrow format %s and %c are narrow and %S and %C wide; in a wide
// format %s and %c are wide and %S and %C narrow; h forces narrow, l and w force wide.
// Text of the other width is converted through the ANSI code page. A null string prints
// "(null)". %p prints the pointer as 16 upper-case hex digits. Floating point follows the C
// rules (two-digit minimum exponent, "inf", "nan"). %n is accepted and ignored (its pointer
// is consumed, nothing is written). A '0' flag also pads strings and characters with zeros.
#pragma once

#include <cstdarg>
#include <string>

#include "win32/types.h"

// Bounded forms: write at most count units. When the text fits with room for a terminator,
// it is terminated and its length returned; when it is exactly count long it is written
// without terminator and count returned; when it is longer, count units are written without
// terminator and -1 is returned. A null buffer with count 0 returns the length needed.
int _vsnprintf(char* buffer, std::size_t count, const char* format, va_list args);
int _snprintf(char* buffer, std::size_t count, const char* format, ...);
int _vsnwprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, va_list args);
int _snwprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, ...);

// Length of the formatted text, without terminator.
int _vscprintf(const char* format, va_list args);
int _scprintf(const char* format, ...);
int _vscwprintf(const WCHAR* format, va_list args);
int _scwprintf(const WCHAR* format, ...);

// Unbounded wide forms (the caller's buffer must be large enough); return the length.
int _vswprintf(WCHAR* buffer, const WCHAR* format, va_list args);
int _swprintf(WCHAR* buffer, const WCHAR* format, ...);

namespace win32 {

// The formatted text as a string.
std::string FormatTextV(const char* format, va_list args);
std::string FormatText(const char* format, ...);
std::u16string FormatTextV(const WCHAR* format, va_list args);
std::u16string FormatText(const WCHAR* format, ...);

}  // namespace win32
