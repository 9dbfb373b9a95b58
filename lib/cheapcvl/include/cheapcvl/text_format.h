// printf-style formatting into caller buffers, with the Microsoft C runtime's rules (the
// platform's formatter, not glibc's), and the small text utilities of the conversion library.
#pragma once

#include <cstdarg>
#include <cstddef>

// The runtime's bounded formatter: writes at most `size` characters; returns the length when the
// text is shorter than size (terminated), size when it fills the destination exactly (no
// terminator), -1 when it is longer (cut, no terminator).
int StrFormatN(char* dest, std::size_t size, const char* format, ...);
int StrFormatNV(char* dest, std::size_t size, const char* format, va_list args);

// Formats into dest, whose buffer holds `size` bytes, cut to size - 1 characters and always
// terminated (when size > 0); returns the position of the terminator, so that calls can be
// chained: p = StrAppendFormat(p, end - p, ...).
char* StrAppendFormat(char* dest, std::size_t size, const char* format, ...);
char* StrAppendFormatV(char* dest, std::size_t size, const char* format, va_list args);

// Formats at most size - 1 characters and always terminates the buffer (when size > 0); returns
// the formatter's result (-1 when the text was cut).
int cvl_FormatBounded(char* dest, std::size_t size, const char* format, ...);

// Copies length bytes, terminates, and returns the position of the terminator.
char* cvl_CopyBytes(char* target, const char* source, std::size_t length);

// Cuts the text at its first separator and returns it; *rest is the position after all the
// separators that follow, or null when the text holds no separator (or nothing follows them).
char* cvl_NextToken(char* text, const char* separators, char** rest);

// Compares without regard to case (ASCII letters), the first `count` characters when count > 0.
int cvl_CompareNoCase(const char* a, const char* b, std::size_t count);

// True when the text is at least as long as the ending and ends with it, any case; false for an
// empty ending.
bool cvl_EndsWithNoCase(const char* text, const char* ending);

// Empties the text when the flag is set; returns it.
char* cvl_ClearText(char* text, bool clear);

// The first character that is not a blank or tab; the second form also skips CR and LF.
const char* cvl_SkipBlanks(const char* text);
const char* cvl_SkipBlanksAndLines(const char* text);
