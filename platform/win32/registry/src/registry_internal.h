// Helpers shared by the wide and narrow registry functions.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "registry_store.h"
#include "win32/registry.h"

namespace win32::reg {

// What an HKEY names: a hive, a key row and the rights of the handle.
struct Target {
  std::shared_ptr<Hive> hive;
  KeyId id = kRootKey;
  REGSAM access = 0;
};

// Resolves a handle (predefined or opened) and checks that it grants `needed`.
DWORD Resolve(HKEY key, REGSAM needed, Target* out);
// Splits a backslash-separated path into names; empty components are skipped.
DWORD SplitPath(LPCWSTR subKey, std::vector<std::string>* parts);
DWORD CopyName(const std::u16string& s, LPWSTR buf, LPDWORD cch);
DWORD CopyData(const std::vector<BYTE>& d, LPBYTE data, LPDWORD cb);

}  // namespace win32::reg
