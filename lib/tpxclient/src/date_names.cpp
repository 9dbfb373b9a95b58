#include "date_names.h"

#include "win32/resources.h"

namespace veldra {
namespace {

// The string block of id in exactly this language, or null.
const WORD* FindBlock(UINT id, WORD language) {
  HMODULE program = win32::MainModule();
  HRSRC found = FindResourceExW(program, RT_STRING, MAKEINTRESOURCEW(static_cast<WORD>(id / 16 + 1)),
                                language);
  if (!found) return nullptr;
  HGLOBAL data = LoadResource(program, found);
  return data ? static_cast<const WORD*>(LockResource(data)) : nullptr;
}

}  // namespace

bool LoadDateName(int id, int language, char* buffer, std::size_t size) {
  if (!buffer || size == 0) return false;
  buffer[0] = '\0';
  const WORD* block = FindBlock(static_cast<UINT>(id), static_cast<WORD>(language));
  if (!block) block = FindBlock(static_cast<UINT>(id), LANG_NEUTRAL);
  if (!block) return false;
  // Sixteen entries, each a length and that many UTF-16 units.
  for (int entry = 0; entry < id % 16; ++entry) block += 1 + block[0];
  const std::size_t length = block[0];
  std::size_t i = 0;
  for (; i < length && i + 1 < size && i < 255; ++i) {
    // Narrow text: Latin-1 characters keep their code, others cannot be shown and become '?'.
    const WORD c = block[1 + i];
    buffer[i] = static_cast<char>(c < 0x100 ? c : '?');
  }
  buffer[i] = '\0';
  return true;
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
