/*
 * Reads strings from the running module's string table, either through LoadStringA or by walking
 * the raw resource block of a given language. ChooseStringLanguage picks a language id that can be
 * handed to LoadStringByLanguage. Both readers deliver text in the ANSI code page.
 */
#include "tpxclient/string_resources.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "win32/resources.h"

#include "win32/codepage.h"

namespace {

// One UTF-16 unit in the ANSI code page; characters it lacks become '?'.
char Narrow(char16_t c) {
  int b = win32::SingleByteFromWide(CP_ACP, c);
  return b >= 0 ? static_cast<char>(b) : '?';
}

}  // namespace

std::string loadstring(UINT id, bool throwIfMissing) {
  char buffer[512];
  int n = LoadStringA(GetModuleHandleW(nullptr), id, buffer, sizeof buffer);
  if (n <= 0) {
    if (throwIfMissing) throw std::runtime_error("resource not found in loadstring()");
    return std::string();
  }
  return std::string(buffer, static_cast<std::size_t>(n));
}

bool LoadStringByLanguage(LANGID language, UINT id, char* buffer, std::size_t size) {
  if (!buffer || size == 0) return false;
  HMODULE self = GetModuleHandleW(nullptr);
  // String resources lie in blocks of 16, numbered from 1: id 24993 is in block 24993 / 16 + 1 =
  // 1563, at index 1.
  LPCWSTR block = MAKEINTRESOURCEW(static_cast<WORD>(id / 16 + 1));
  HRSRC res = FindResourceExW(self, RT_STRING, block, language);
  if (!res) res = FindResourceExW(self, RT_STRING, block, LANG_NEUTRAL);
  if (!res) return false;
  const auto* p = static_cast<const WORD*>(LockResource(LoadResource(self, res)));
  if (!p) return false;
  const DWORD units = SizeofResource(self, res) / 2;
  const WORD* end = p + units;
  for (UINT i = 0; i < id % 16 && p < end; ++i) p += 1 + *p;  // skip the entries before it
  // Until here a failure leaves the buffer untouched. Clearing it also supplies the terminator,
  // and an absent entry gives true with an empty string.
  std::memset(buffer, 0, size);
  if (p >= end) return true;
  std::size_t len = *p++;
  len = std::min({len, std::size_t{255}, size - 1, static_cast<std::size_t>(end - p)});
  for (std::size_t i = 0; i < len; ++i) buffer[i] = Narrow(static_cast<char16_t>(p[i]));
  return true;
}

LANGID ChooseStringLanguage(LANGID language) {
  HMODULE self = GetModuleHandleW(nullptr);
  // Probes one block, so the answer says nothing about the others.
  LPCWSTR probe = MAKEINTRESOURCEW(24992 / 16 + 1);
  if (FindResourceExW(self, RT_STRING, probe, language)) return language;
  if (FindResourceExW(self, RT_STRING, probe, LANG_SYSTEM_DEFAULT)) return LANG_SYSTEM_DEFAULT;
  return 0;
}
