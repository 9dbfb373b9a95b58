// Fuzz target: MENU and MENUEX templates from outside bytes, loaded with their size and then
// walked as a program would (items, texts, submenus).
#include <cstddef>
#include <cstdint>

#include "win32/menu.h"

namespace {

void WalkFuzzedMenu(HMENU m, int depth) {
  if (depth > 40) return;
  const int n = GetMenuItemCount(m);
  for (int i = 0; i < n; ++i) {
    WCHAR text[64];
    GetMenuStringW(m, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
    GetMenuState(m, static_cast<UINT>(i), MF_BYPOSITION);
    if (HMENU sub = GetSubMenu(m, i)) WalkFuzzedMenu(sub, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (HMENU m = LoadMenuIndirectSized(data, static_cast<DWORD>(size))) {
    WalkFuzzedMenu(m, 0);
    DestroyMenu(m);
  }
  return 0;
}
