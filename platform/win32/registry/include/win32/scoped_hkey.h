// The owner of an open registry key (see win32/scoped_generic.h).
#pragma once

#include "win32/registry.h"
#include "win32/scoped_generic.h"

namespace win32 {

struct HKeyTraits {
  static HKEY InvalidValue() { return nullptr; }
  static void Free(HKEY key) { RegCloseKey(key); }
};
using ScopedHKey = ScopedGeneric<HKEY, HKeyTraits>;

}  // namespace win32
