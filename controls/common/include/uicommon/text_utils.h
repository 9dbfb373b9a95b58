// Small text, number and file-name functions shared by the user interfaces. The buffer forms
// exist for narrow (char, ANSI code page) and wide (WCHAR) text; each writes at most the size it
// is given, always with a terminator (size 0 writes nothing).
#pragma once

#include <cstddef>

#include "afx.h"

// Copies the text, cut to size - 1 characters. Returns dest.
template <class Ch>
Ch* StrCopyTrunc(Ch* dest, const Ch* text, std::size_t size);
template <class Ch>
Ch* StrCopyN(Ch* dest, const Ch* text, std::size_t size);

// Before the first digit, blanks and "+" are skipped and "-" makes the number negative; digits
// are read up to the first other character. No digit gives 0; a value beyond LONG saturates.
template <class Ch>
LONG ParseDecimal(const Ch* text);
// The same for hexadecimal digits with an optional "0x" prefix; an "x" after a non-zero digit
// gives 0.
template <class Ch>
LONG ParseHex(const Ch* text);

// width 0: the plain number; above 0: right-aligned in width columns with blanks; below 0:
// padded with zeros to -width columns. Returns the length written, -1 when it did not fit.
template <class Ch>
int FormatPaddedNumber(Ch* buffer, std::size_t size, int width, long number);

// An "@" that is not the first character, and a "." somewhere after it.
template <class Ch>
BOOL IsEmailAddress(const Ch* text);
// Begins (any case) with "http://www.", "http://www2.", "www." or "www2.".
template <class Ch>
BOOL IsWebAddress(const Ch* text);
// Copies the text without blanks, "/" and "\", at most length characters (the buffer holds
// length + 1), in upper case.
template <class Ch>
Ch* StripToKey(const Ch* text, Ch* buffer, std::size_t length);

// One character in lower or upper case (ANSI code page for narrow characters).
char ToLowerChar(char c);
char ToUpperChar(char c);
WCHAR ToLowerChar(WCHAR c);
WCHAR ToUpperChar(WCHAR c);

// The text cut to length characters or padded at its end with fill.
CString FitString(LPCTSTR text, int length, TCHAR fill);

// The part after the last "\" or "/" (the whole path without one).
template <class Ch>
const Ch* FileNamePart(const Ch* path);
// The part after the last "\", else after the last ":", else the whole path, into the buffer.
template <class Ch>
Ch* FileNameOnly(Ch* buffer, std::size_t size, const Ch* path);
// The part after the last ".", or empty, into the buffer.
template <class Ch>
Ch* FileExtensionPart(Ch* buffer, std::size_t size, const Ch* path);
// The file name without directory ("\" or "/") and without its last extension.
CString FileTitle(LPCTSTR path);
// The file name's extension without the dot, or empty.
CString FileExtension(LPCTSTR path);
