// Texts longer than one directory value (up to 4096 characters under a name of up to 12), kept as
// the numbered pieces "$00<name>", "$01<name>", ... of one object, 63 characters each.
#pragma once

#include <cstddef>

namespace directory {
// Writes the pieces and deletes the pieces left over from a longer text. False for a name or text
// too long (nothing written) or a failed write (the pieces written so far stay).
bool WriteLongValue(const char* domain, const char* class_name, const char* class_value, const char* name,
                    const char* text);
// False when the text does not fit into the output (out_size characters with the terminator; the
// output is left untouched) or is empty.
bool ReadLongValue(const char* domain, const char* class_name, const char* class_value, const char* name, char* out,
                   std::size_t out_size);
}  // namespace directory
