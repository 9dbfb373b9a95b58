// Lists of texts in one buffer: multi-strings (each text ends in a zero, the list in an empty
// text, as in registry multi-string values) and texts cut at a separator character. The wide
// forms count in 16-bit characters.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Total length including every zero and the final one (an empty list gives 2).
std::size_t MultiSz_Size(const char* list);
std::size_t MultiSzW_Size(const char16_t* list);
// Number of texts before the first empty one.
std::size_t MultiSz_Count(const char* list);
std::size_t MultiSzW_Count(const char16_t* list);
// The text at `index`, or null when the list has no such text.
const char* MultiSz_Item(const char* list, std::size_t index);
const char16_t* MultiSzW_Item(const char16_t* list, std::size_t index);
// Fills `items` with the first `count` texts; the caller guarantees that the list has them.
void MultiSz_ToArray(const char* list, const char** items, std::size_t count);
void MultiSzW_ToArray(const char16_t* list, const char16_t** items, std::size_t count);

// Position of the first separator after position 0, else the whole length (0 for null; the
// separator 0 always gives the whole length).
std::size_t TokenLength(const char* text, char separator);
// Sum of (length + 1) over the texts, plus 1.
std::size_t JoinedSize(const std::vector<std::string>& list);
// Writes each text followed by the separator, then a zero (separator 0: a multi-string). False,
// writing nothing, when the buffer is smaller than JoinedSize.
bool JoinList(const std::vector<std::string>& list, char* buffer, std::size_t size, char separator);
// Appends the pieces of `text` to `list` and returns their number. Pieces end at the first empty
// one or at the end of the text; with separator 0 the text is read as a multi-string. A
// separator at the very start of the rest belongs to the piece.
int SplitList(const char* text, std::vector<std::string>& list, char separator);
