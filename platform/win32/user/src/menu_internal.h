// What the menu files share: the menu table and item lookups (menu.cpp), used by tracking, the
// menu bar and accelerators (menu_track.cpp, accel.cpp).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "win32/menu.h"

namespace win32::user {

struct MenuItem {
  UINT type = MFT_STRING;
  UINT state = 0;
  UINT id = 0;
  HMENU sub = nullptr;
  ULONG_PTR data = 0;
  std::u16string text;
  HBITMAP bitmap = nullptr;
  HBITMAP checked = nullptr;
  HBITMAP unchecked = nullptr;
  SIZE measured{0, 0};  // owner-drawn size from WM_MEASUREITEM (0 until asked)
};

struct MenuData {
  bool popup = false;
  std::vector<MenuItem> items;
};

// Guards every menu; never held while a window procedure runs.
std::mutex& MenuLock();
// With MenuLock held.
MenuData* FindMenu(HMENU h);  // sets ERROR_INVALID_MENU_HANDLE when absent

// An item found by position or by command (searching submenus depth first).
struct MenuSpot {
  MenuData* menu = nullptr;
  HMENU handle = nullptr;
  std::size_t index = 0;
};
bool LocateItem(HMENU h, UINT item, bool byPosition, MenuSpot* out);

// The chain of (menu, position) from `top` down to the item with command `cmd`; empty when the
// command is not in the menu. With MenuLock held.
std::vector<std::pair<HMENU, UINT>> CommandPath(HMENU top, UINT cmd);

// The menu a top-level window shows as its bar (the window's id slot), or null.
HMENU WindowMenu(HWND h);

// Label without '&' marks and the accelerator text after a tab; the mnemonic (upper case) or 0.
std::u16string MenuLabelOf(std::u16string_view text);
char16_t MenuMnemonicOf(const std::u16string& text);

// Menu handling of DefWindowProc (menu_track.cpp): the menu bar by keyboard and mouse, the
// hit test of the bar, WM_SYSCOMMAND's menu and close commands. False when msg is not one.
bool DefaultMenuMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
// Paints the window's menu bar in its non-client area (after the frame).
void PaintMenuBar(HWND h);

// Sends WM_INITMENU for `top` and WM_INITMENUPOPUP for each popup on the path to `cmd`; returns
// whether the command is then an enabled item (accelerators and tracking use it).
bool PrepareMenuCommand(HWND owner, HMENU top, UINT cmd, bool sendInitMenu);

}  // namespace win32::user
