// Registered window messages. The number is taken from a hash of the case-folded name, probing
// onwards on a clash, so that processes registering the same names agree on them unless two
// names happen to clash.
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "win32/codepage.h"
#include "win32/errors.h"
#include "win32/message.h"
#include "desktop_client.h"
#include "desktop_wire.h"
#include "user_internal.h"

namespace {

constexpr UINT kFirst = 0xC000;
constexpr UINT kCount = 0x4000;

std::mutex& RegMsgLock() {
  static auto* m = new std::mutex;
  return *m;
}
std::map<std::u16string, UINT>& Names() {
  static auto* n = new std::map<std::u16string, UINT>;
  return *n;
}
std::set<UINT>& Used() {
  static auto* u = new std::set<UINT>;
  return *u;
}

}  // namespace

UINT RegisterWindowMessageW(LPCWSTR lpString) {
  if (!lpString || !*lpString) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string key(lpString);
  for (auto& c : key) c = win32::user::FoldNameChar(c);
  {
    std::lock_guard g(RegMsgLock());
    if (auto it = Names().find(key); it != Names().end()) return it->second;
  }
  // On a desktop the service numbers names, so that every process of the root agrees.
  UINT shared = 0;
  if (win32::user::desktop::Joined()) {
    win32::desktop::Writer w;
    w.Text(lpString);
    std::string answer;
    if (!win32::user::desktop::Call(win32::desktop::kRegisterMessage, w.str(), answer)) return 0;
    shared = win32::desktop::Reader(answer).U32();
  }
  std::lock_guard g(RegMsgLock());
  if (auto it = Names().find(key); it != Names().end()) return it->second;
  if (shared) {
    Used().insert(shared);
    Names()[key] = shared;
    return shared;
  }
  if (Used().size() >= kCount) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  UINT n = win32::desktop::RegisteredMessageStart(key);
  while (Used().count(n)) n = n + 1 == kFirst + kCount ? kFirst : n + 1;
  Used().insert(n);
  Names()[key] = n;
  return n;
}

UINT RegisterWindowMessageA(LPCSTR lpString) {
  if (!lpString) return RegisterWindowMessageW(nullptr);
  std::u16string w = win32::MultiByteToWide(lpString);
  return RegisterWindowMessageW(w.c_str());
}
