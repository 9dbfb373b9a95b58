// OemToChar/CharToOem: conversion of narrow text between the OEM code page and the ANSI code
// page. Characters that the target page lacks get Windows' best-fit substitutes where one exists
// (box-drawing lines become '-', '=', '|'-like or '+', typographic quotes and dashes their ASCII
// forms, letters with caron or ligatures their base letter); otherwise '?'.
#pragma once

#include "win32/types.h"

BOOL OemToCharA(LPCSTR src, LPSTR dst);
BOOL CharToOemA(LPCSTR src, LPSTR dst);
// Convert exactly cchDstLength bytes; source and destination may be the same buffer.
BOOL OemToCharBuffA(LPCSTR src, LPSTR dst, DWORD cchDstLength);
BOOL CharToOemBuffA(LPCSTR src, LPSTR dst, DWORD cchDstLength);

namespace win32 {

// The byte of `toPage` for byte `b` of `fromPage`, with the best-fit rule above.
unsigned char ConvertByteBestFit(unsigned char b, UINT fromPage, UINT toPage);

}  // namespace win32
