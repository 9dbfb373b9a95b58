// User32's character case functions: CharUpper/CharLower (in place, or one character packed
// into the pointer's low word), their counted Buff forms and the IsChar* tests. Narrow text
// is in the ANSI code page; the rules are those of win32/crt_text.h (Unicode simple case
// mappings; a narrow character whose changed form has no byte keeps its byte).
#pragma once

#include "win32/types.h"

LPSTR CharUpperA(LPSTR lpsz);
LPSTR CharLowerA(LPSTR lpsz);
LPWSTR CharUpperW(LPWSTR lpsz);
LPWSTR CharLowerW(LPWSTR lpsz);
DWORD CharUpperBuffA(LPSTR lpsz, DWORD cchLength);
DWORD CharLowerBuffA(LPSTR lpsz, DWORD cchLength);
DWORD CharUpperBuffW(LPWSTR lpsz, DWORD cchLength);
DWORD CharLowerBuffW(LPWSTR lpsz, DWORD cchLength);

BOOL IsCharAlphaA(CHAR ch);
BOOL IsCharAlphaW(WCHAR ch);
BOOL IsCharAlphaNumericA(CHAR ch);
BOOL IsCharAlphaNumericW(WCHAR ch);
BOOL IsCharUpperA(CHAR ch);
BOOL IsCharUpperW(WCHAR ch);
BOOL IsCharLowerA(CHAR ch);
BOOL IsCharLowerW(WCHAR ch);
