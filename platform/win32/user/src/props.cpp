// Window properties: handle-sized values by name (case-insensitive) or atom.
#include <algorithm>
#include <string>

#include "win32/codepage.h"
#include "win32/windowpos.h"
#include "window_table.h"

namespace {

using namespace win32::user;

// Stores properties as key and handle pairs in the window's own list, reading and changing it
// under the window lock. The wide and ANSI entry points build the same form of key, so a property
// set through one is found through the other. Each entry point rejects a null name before any key
// is built.
std::u16string Key(LPCWSTR name) {
  if (IS_INTRESOURCE(name)) {
    const auto atom = static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(name));
    // Atom 5 becomes a NUL followed by "5", which cannot match the key of a property named "5".
    std::u16string k(1, u'\0');  // no name string can hold a NUL
    for (char c : std::to_string(atom)) k += static_cast<char16_t>(c);
    return k;
  }
  return FoldedName(name);
}

std::u16string KeyA(LPCSTR name) {
  // An atom is a number in pointer form with no text to widen, so it goes on unconverted.
  if (IS_INTRESOURCE(name)) return Key(reinterpret_cast<LPCWSTR>(name));
  return FoldedName(win32::MultiByteToWide(name));
}

BOOL Set(HWND h, std::u16string key, HANDLE data) {
  std::lock_guard g(WindowLock());
  auto w = FindWinOrFail(h);
  if (!w) return FALSE;
  // Setting an existing key replaces its value, so a key occurs at most once in the list.
  auto it = std::find_if(w->props.begin(), w->props.end(), [&](auto& p) { return p.first == key; });
  if (it != w->props.end()) it->second = data;
  else w->props.emplace_back(std::move(key), data);
  return TRUE;
}

HANDLE Get(HWND h, const std::u16string& key, bool remove) {
  std::lock_guard g(WindowLock());
  auto w = FindWinOrFail(h);
  if (!w) return nullptr;
  auto it = std::find_if(w->props.begin(), w->props.end(), [&](auto& p) { return p.first == key; });
  if (it == w->props.end()) return nullptr;
  HANDLE v = it->second;
  if (remove) w->props.erase(it);
  return v;
}

// Without this check null would pass as an integer name and become atom 0.
bool BadName(const void* name) {
  if (name) return false;
  SetLastError(ERROR_INVALID_PARAMETER);
  return true;
}

}  // namespace

BOOL SetPropW(HWND h, LPCWSTR s, HANDLE d) { return BadName(s) ? FALSE : Set(h, Key(s), d); }
HANDLE GetPropW(HWND h, LPCWSTR s) { return BadName(s) ? nullptr : Get(h, Key(s), false); }
HANDLE RemovePropW(HWND h, LPCWSTR s) { return BadName(s) ? nullptr : Get(h, Key(s), true); }
BOOL SetPropA(HWND h, LPCSTR s, HANDLE d) { return BadName(s) ? FALSE : Set(h, KeyA(s), d); }
HANDLE GetPropA(HWND h, LPCSTR s) { return BadName(s) ? nullptr : Get(h, KeyA(s), false); }
HANDLE RemovePropA(HWND h, LPCSTR s) { return BadName(s) ? nullptr : Get(h, KeyA(s), true); }
