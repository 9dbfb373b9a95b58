// Weekday and month names of the host program's string table, for the date formatter.
#pragma once

#include <cstddef>

namespace veldra {

// Copies text id in the language (falling back to the neutral language) into the buffer, at
// most size - 1 characters; false when there is no such text.
bool LoadDateName(int id, int language, char* buffer, std::size_t size);

// Upper case under the Windows character rules (CharUpperA).
void UpperCaseAnsi(char* text);

}  // namespace veldra
