// Services of the client application shell that the controls use as well: the Windows platform
// classifier and the name=value reader of the voice playback protocol.
#pragma once

#include "client_shell/value_parser.h"

// The running Windows version: 1 Windows 95, 2 Windows 98 or ME, 3 Windows NT before version 5,
// 4 Windows 2000, 5 Windows XP, 6 other version 5 systems, 7 version 6 and later. 0 when the
// version cannot be read.
int GetWindowsPlatform();

// Reads "NAME=value NAME='value' FLAG ..." items separated by blanks, tabs and line ends into the
// key table (sorted by name; names compared without regard to case over the entry's length);
// every destination is cleared first, names not in the table are skipped. Kinds used: kValueChars
// (cut to the destination's size less one), kValueUInt32 and kValueFlag. Returns the number of
// items recognised.
int ParseNameValues(const char* text, const ValueKey* table, int count);
