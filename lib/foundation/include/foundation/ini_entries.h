// INI-style settings kept in the registry: one key per section below
// HKEY_LOCAL_MACHINE\Vantorel AG\IniEntries\, read as narrow text values. No function throws or
// logs; absence shows as a null key, false or an unchanged buffer.
#pragma once

#include <string>

#include "win32/registry.h"

// The key of a section, opened (create false) or opened or created (create true); null for a
// null or empty name, a path longer than 511 bytes, or when the registry refuses.
HKEY IniEntries_Open(const char* section, bool create);
// Closes *key and sets it to null; false for a null key or a failed close.
bool IniEntries_Close(HKEY* key);
bool IniEntries_CloseKey(HKEY key);
// Reads REG_SZ value `name` into buffer (length bytes) and always leaves it terminated. Returns
// the text length, or `length` when the value was cut (one more than the characters kept); a
// missing value or one of another type leaves the buffer alone and returns the length of the
// text already in it.
unsigned IniEntries_ReadString(HKEY key, const char* name, char* buffer, unsigned length);
// Reads through a 16384-byte buffer into `value` when the read gives text; true when `value` is
// non-empty afterwards.
bool IniEntries_GetString(HKEY key, const std::string& name, std::string& value);
