// Accelerator tables and TranslateAccelerator.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "menu_internal.h"
#include "win32/codepage.h"
#include "win32/input.h"
#include "win32/menu.h"
#include "win32/message.h"
#include "win32/resources.h"
#include "win32/window.h"

namespace {

// Keeps accelerator tables in one process-wide map from handle value to entries and turns matching
// key messages into WM_COMMAND. Tables given as an array and tables read from an RT_ACCELERATOR
// resource go through the same creation call, which masks the flags and hands out a number as the
// handle. The lock guards the map and the handle counter. Translation copies the entries out under
// that lock and matches against the copy, so the lock is free again while window procedures run.
struct AccelTable {
  std::mutex lock;
  std::map<DWORD, std::vector<ACCEL>> tables;
  DWORD next = 0x00600010;
};

// Allocated once and not deleted, so the tables stay usable while other static objects are
// destroyed at exit.
AccelTable& Accels() {
  static auto* t = new AccelTable;
  return *t;
}

// The handle is a number, not a pointer: its low 32 bits are the map key, and nothing is read
// through it.
DWORD AccelKey(HACCEL h) { return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(h)); }

bool AccelEntries(HACCEL h, std::vector<ACCEL>* out) {
  AccelTable& t = Accels();
  std::lock_guard g(t.lock);
  auto it = t.tables.find(AccelKey(h));
  if (it == t.tables.end()) {
    SetLastError(ERROR_INVALID_ACCEL_HANDLE);
    return false;
  }
  *out = it->second;
  return true;
}

bool AccelMatches(const ACCEL& a, const MSG& m) {
  const bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
  // Bit 29 of a key message's lParam is its context code, set when Alt was down; the key state is
  // the second source.
  const bool alt = (m.lParam & (1 << 29)) != 0 || GetKeyState(VK_MENU) < 0;
  if (a.fVirt & FVIRTKEY) {
    if (m.message != WM_KEYDOWN && m.message != WM_SYSKEYDOWN) return false;
    if (m.wParam != a.key) return false;
    // The modifiers must agree both ways: an entry for Ctrl+S does not match Ctrl+Shift+S, because
    // shift is true while FSHIFT is clear.
    return shift == ((a.fVirt & FSHIFT) != 0) && ctrl == ((a.fVirt & FCONTROL) != 0) &&
           alt == ((a.fVirt & FALT) != 0);
  }
  // Character entries match the character itself (case matters); Alt must agree.
  if (m.message != WM_CHAR && m.message != WM_SYSCHAR) return false;
  if (m.wParam != a.key) return false;
  // Shift and Ctrl are not compared, since the character already reflects them.
  return alt == ((a.fVirt & FALT) != 0);
}

}  // namespace

HACCEL CreateAcceleratorTableW(LPACCEL paccel, int cAccel) {
  if (!paccel || cAccel <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  AccelTable& t = Accels();
  std::lock_guard g(t.lock);
  // Handles go up by 4, so the first two are 0x00600010 and 0x00600014; destroying a table does
  // not give its number back.
  const DWORD key = t.next;
  t.next += 4;
  auto& v = t.tables[key];
  v.assign(paccel, paccel + cAccel);
  for (ACCEL& a : v) a.fVirt &= FVIRTKEY | FNOINVERT | FSHIFT | FCONTROL | FALT;
  return reinterpret_cast<HACCEL>(static_cast<ULONG_PTR>(key));
}

BOOL DestroyAcceleratorTable(HACCEL hAccel) {
  AccelTable& t = Accels();
  std::lock_guard g(t.lock);
  if (!t.tables.erase(AccelKey(hAccel))) {
    SetLastError(ERROR_INVALID_ACCEL_HANDLE);
    return FALSE;
  }
  return TRUE;
}

int CopyAcceleratorTableW(HACCEL hAccelSrc, LPACCEL lpAccelDst, int cAccelEntries) {
  std::vector<ACCEL> v;
  if (!AccelEntries(hAccelSrc, &v)) return 0;
  if (!lpAccelDst) return static_cast<int>(v.size());
  // A negative count becomes 0. With five entries and room for three, three are copied and 3 is
  // returned.
  const int n = std::min(static_cast<int>(v.size()), std::max(cAccelEntries, 0));
  std::copy_n(v.begin(), n, lpAccelDst);
  return n;
}

HACCEL LoadAcceleratorsW(HINSTANCE hInstance, LPCWSTR lpTableName) {
  HRSRC r = FindResourceW(hInstance, lpTableName, RT_ACCELERATOR);
  if (!r) return nullptr;
  HGLOBAL data = LoadResource(hInstance, r);
  const BYTE* p = data ? static_cast<const BYTE*>(LockResource(data)) : nullptr;
  const DWORD size = SizeofResource(hInstance, r);
  if (!p) return nullptr;
  // Entries of eight bytes: flags, key, command, padding; the last has flag 0x80.
  std::vector<ACCEL> v;
  // A trailing piece shorter than eight bytes is ignored: a size of 20 gives entries at offsets 0
  // and 8.
  for (DWORD off = 0; off + 8 <= size; off += 8) {
    WORD flags, key, cmd;
    std::memcpy(&flags, p + off, 2);
    std::memcpy(&key, p + off + 2, 2);
    std::memcpy(&cmd, p + off + 4, 2);
    v.push_back(ACCEL{static_cast<BYTE>(flags & 0x7F), key, cmd});
    if (flags & 0x80) break;
  }
  if (v.empty()) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  return CreateAcceleratorTableW(v.data(), static_cast<int>(v.size()));
}

HACCEL LoadAcceleratorsA(HINSTANCE hInstance, LPCSTR lpTableName) {
  // A value up to 0xFFFF is a resource number in pointer form and must not be read as a string.
  if (reinterpret_cast<ULONG_PTR>(lpTableName) <= 0xFFFF)
    return LoadAcceleratorsW(hInstance, reinterpret_cast<LPCWSTR>(lpTableName));
  const std::u16string name = win32::MultiByteToWide(lpTableName);
  return LoadAcceleratorsW(hInstance, name.c_str());
}

int TranslateAcceleratorW(HWND hWnd, HACCEL hAccTable, LPMSG lpMsg) {
  if (!lpMsg || !IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  std::vector<ACCEL> v;
  if (!AccelEntries(hAccTable, &v)) return 0;
  const UINT m = lpMsg->message;
  if (m != WM_KEYDOWN && m != WM_SYSKEYDOWN && m != WM_CHAR && m != WM_SYSCHAR) return 0;
  // The first matching entry decides, so the order of the table matters when two entries share a
  // key.
  for (const ACCEL& a : v) {
    if (!AccelMatches(a, *lpMsg)) continue;
    // A command on the window's menu is offered to the menu's update handlers first; a
    // disabled item keeps its command from being sent, though the key is still taken.
    HMENU menu = GetMenu(hWnd);
    bool send = true;
    bool onMenu = false;
    if (menu) {
      std::lock_guard g(win32::user::MenuLock());
      onMenu = !win32::user::CommandPath(menu, a.cmd).empty();
    }
    if (onMenu && !IsIconic(hWnd))
      send = win32::user::PrepareMenuCommand(hWnd, menu, a.cmd, true);
    // The high word 1 tells the window that the command came from an accelerator.
    if (send) SendMessageW(hWnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
    return 1;
  }
  return 0;
}
