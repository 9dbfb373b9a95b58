// Texts of the host program's string tables: by id, and by id in a chosen Windows language.
#pragma once

#include <cstddef>
#include <string>

#include "win32/types.h"

// Text `id` of the program's string table (at most 511 characters). Missing: throws
// std::runtime_error("resource not found in loadstring()") when asked to, else returns "".
std::string loadstring(UINT id, bool throwIfMissing = false);

// Text `id` from the string-table block of the id in `language`, else in the neutral language,
// in the ANSI code page: at most 255 characters and size - 1 in all, the rest of the buffer
// zeroed. False when neither block exists.
bool LoadStringByLanguage(LANGID language, UINT id, char* buffer, std::size_t size);

// `language` when the program has string block 1563 (ids 24992 to 25007) in it, else 0x0800
// when it has that block in the system's default language, else 0.
LANGID ChooseStringLanguage(LANGID language);
