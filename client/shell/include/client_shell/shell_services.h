// Services of the client application shell: the Windows platform classifier (kept in the
// foundation library, below the controls that use it too) and the name=value reader of the voice
// playback protocol.
#pragma once

#include "client_shell/value_parser.h"
#include "foundation/windows_platform.h"  // GetWindowsPlatform

// Reads "NAME=value NAME='value' FLAG ..." items separated by blanks, tabs and line ends into the
// key table (sorted by name; names compared without regard to case over the entry's length);
// every destination is cleared first, names not in the table are skipped. Kinds used: kValueChars
// (cut to the destination's size less one), kValueUInt32 and kValueFlag. Returns the number of
// items recognised.
int ParseNameValues(const char* text, const ValueKey* table, int count);
