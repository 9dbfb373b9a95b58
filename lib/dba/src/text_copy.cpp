// Bounded copy of a text into a caller's buffer.
#include <cstring>

#include "dba/text_conversion.h"

char* CopyTextN(char* out, const char* text, std::size_t size) {
  if (!out || size == 0) return out;
  const std::size_t n = text ? strnlen(text, size - 1) : 0;
  std::memcpy(out, text ? text : "", n);
  out[n] = '\0';
  return out;
}
