#include "date_names.h"

namespace veldra {

bool LoadDateName(int id, int language, char* buffer, std::size_t size) {
  if (size) buffer[0] = '\0';
  return false;
}

void UpperCaseAnsi(char* text) {
  for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p; ++p) {
    const unsigned char c = *p;
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) *p = c - 0x20;
    else if (c == 0x9A || c == 0x9C || c == 0x9E) *p = c - 0x10;
    else if (c == 0xFF) *p = 0x9F;
  }
}

}  // namespace veldra
