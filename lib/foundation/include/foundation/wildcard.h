// Comparison and renaming of narrow names with the wildcards '*' and '?'.
//
// WildcardCompare checks only the text before the first '*' and the text after the last '*' of
// either name (what lies between two stars is never compared); '?' equals any character, the
// terminating zero included, and letters a-z equal their capitals.
#pragma once

#include <cstddef>

bool WildcardCompare(const char* a, const char* b);

// Renames `name` (in place) by a pair of star patterns, as a copy of *.txt to *.bak would:
// the part of the name that the source pattern's first '*' covers replaces the target pattern's
// first '*'. A pattern without '*' makes the name the target pattern; a name shorter than the
// source pattern's fixed parts stays unchanged. `size` is the size of the name's buffer: a
// result that does not fit leaves the name unchanged and returns false.
bool WildcardRename(char* name, std::size_t size, const char* source, const char* target);
