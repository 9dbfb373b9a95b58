// The texts a host program carries for the client library: report status texts (ids 25000 to
// 25521, placeholders %1 to %9) and weekday and month names (25226 to 25244). Every language the
// host offers carries the English texts until translations exist; the neutral table serves any
// other language.
#pragma once

#include "win32/types.h"

// German, English, Spanish, French, Italian, Dutch, Portuguese, Russian, Turkish, Portuguese
// (Brazil), and neutral.
inline constexpr LANGID kHostLanguages[] = {7, 9, 10, 12, 16, 19, 22, 25, 31, 1046, 0};

// Registers the texts in a module's string tables (null: the program's own module).
void RegisterHostStrings(HMODULE module = nullptr);
