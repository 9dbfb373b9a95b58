#include "date_names.h"

#include <algorithm>

#include "win32/charcase.h"
#include "win32/codepage.h"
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
  // Narrow text in the ANSI code page; characters it lacks become '?'.
  const int length = std::min<int>(block[0], 255);
  buffer[0] = '\0';
  if (length > 0) {
    char narrow[1024];
    const int written = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(block + 1),
                                            length, narrow, sizeof narrow, "?", nullptr);
    const std::size_t kept = std::min<std::size_t>(written > 0 ? written : 0, size - 1);
    std::copy(narrow, narrow + kept, buffer);
    buffer[kept] = '\0';
  }
  return true;
}

void UpperCaseAnsi(char* text) { CharUpperA(text); }

}  // namespace veldra
