/*
 * Collects independent helpers for windows, menus, toolbars, drag and drop, and fonts. They share
 * no state and need no order of calls; each works on the handles, objects or buffers passed to it.
 * Those with an output pointer mostly accept null and then do nothing or skip that result.
 */
#include "uicommon/window_utils.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "win32/clipboard.h"
#include "win32/globalmem.h"
#include "win32/gdi_text.h"
#include "win32/module.h"
#include "win32/scoped_gdi.h"
#include "win32/sysmetrics.h"
#include "win32/toolbar.h"
#include "win32/window.h"

void GetTrayNotifyRect(RECT* rect) {
  if (!rect) return;
  if (HWND tray = FindWindowW(u"Shell_TrayWnd", nullptr)) {
    if (HWND notify = FindWindowExW(tray, nullptr, u"TrayNotifyWnd", nullptr)) {
      if (GetWindowRect(notify, rect)) return;
    }
  }
  // Without a tray window, a 40 by 20 area in the bottom right corner stands in: on a 1920 by 1080
  // screen it is 1880, 1060, 1920, 1080.
  const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  *rect = RECT{cx - 40, cy - 20, cx, cy};
}

// On success the list is a calloc block that the caller must release with free. The outputs are
// cleared first, so they hold null and 0 after a failure.
BOOL GetDroppedFiles(COleDataObject* data, LPTSTR* list, int* count) {
  if (list) *list = nullptr;
  if (count) *count = 0;
  if (!data || !list) return FALSE;
  HGLOBAL block = data->GetGlobalData(CF_HDROP);
  if (!block) return FALSE;
  std::vector<std::u16string> names;
  const UINT n = DragQueryFileW(block, 0xFFFFFFFFu, nullptr, 0);
  // Starts at 2 so that the zeroed block ends in extra terminators, even with no names. "a" and
  // "bc" need 2 + 2 + 3 = 7 characters.
  std::size_t total = 2;
  for (UINT i = 0; i < n; ++i) {
    const UINT length = DragQueryFileW(block, i, nullptr, 0);
    // DragQueryFileW also writes a terminator, so the string gets one extra character, cut off
    // again below.
    std::u16string name(length + 1, u'\0');
    DragQueryFileW(block, i, name.data(), length + 1);
    name.resize(length);
    total += length + 1;
    names.push_back(std::move(name));
  }
  // The names are copied by now, and freeing here also covers the return after a failed calloc.
  GlobalFree(block);
  auto* out = static_cast<WCHAR*>(std::calloc(total, sizeof(WCHAR)));
  if (!out) return FALSE;
  WCHAR* p = out;
  for (const auto& name : names) {
    std::memcpy(p, name.data(), name.size() * sizeof(WCHAR));
    p += name.size() + 1;
  }
  *list = out;
  if (count) *count = static_cast<int>(names.size());
  return TRUE;
}

LPCTSTR RegisterNamedWndClass(UINT style, HCURSOR cursor, HBRUSH background, HICON icon, LPCTSTR className) {
  HINSTANCE instance = AfxGetInstanceHandle();
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  // An existing class is kept as it is, so style, cursor, brush and icon count only at the first
  // registration. The returned pointer is the caller's own.
  if (GetClassInfoExW(instance, className, &existing)) return className;
  WNDCLASSW wc{};
  wc.style = style;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = instance;
  wc.hIcon = icon;
  wc.hCursor = cursor;
  wc.hbrBackground = background;
  wc.lpszClassName = className;
  if (!RegisterClassW(&wc)) AfxThrowResourceException();
  return className;
}

// The position is the index of the first item in range, taken before any removal. TRUE means such
// an item was found, even if it was the kept first one and nothing was removed.
BOOL DeleteMenuItemRange(CMenu* menu, UINT first, UINT last, BOOL includeFirst, int* position) {
  if (position) *position = -1;
  if (!menu) return FALSE;
  BOOL found = FALSE;
  for (int i = 0; i < static_cast<int>(menu->GetMenuItemCount());) {
    const UINT id = menu->GetMenuItemID(i);
    // Separators report ID 0 and submenus 0xFFFFFFFF, so neither can match a range.
    const bool inRange = id != 0 && id != 0xFFFFFFFFu && id >= first && id <= last;
    if (inRange && !found) {
      found = TRUE;
      if (position) *position = i;
    }
    // For 100 to 102 without includeFirst, 100 stays and 101 and 102 go.
    const bool remove = inRange && (id > first || (includeFirst && id == first));
    if (!remove) {
      ++i;
      continue;
    }
    // Later items move down one place, so i stays put to test the item that has moved in.
    menu->RemoveMenu(i, MF_BYPOSITION);
    if (i > 0 && menu->GetMenuItemID(i - 1) == 0) {  // the separator before it
      menu->RemoveMenu(i - 1, MF_BYPOSITION);
      --i;
    }
  }
  return found;
}

void CalcTextRect(RECT* rect, LPCTSTR text, CFont* font) {
  if (!rect) return;
  *rect = RECT{0, 0, 0, 0};
  const win32::ScopedDC dc(CreateCompatibleDC(nullptr));
  HGDIOBJ old = font ? SelectObject(dc.get(), font->GetSafeHandle()) : nullptr;
  DrawTextW(dc.get(), text ? text : u"", -1, rect, DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS);
  // The old font goes back before the DC is destroyed, so the caller's font is not left selected
  // in it.
  if (old) SelectObject(dc.get(), old);
}

void SetToolbarDropDown(CToolBarCtrl& toolbar, UINT buttonId) {
  toolbar.SetExtendedStyle(toolbar.GetExtendedStyle() | TBSTYLE_EX_DRAWDDARROWS);
  TBBUTTONINFOW info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_STYLE;
  // The current style is read first so that adding the drop-down bit keeps the others.
  toolbar.GetButtonInfo(static_cast<int>(buttonId), &info);
  info.fsStyle |= BTNS_DROPDOWN;
  toolbar.SetButtonInfo(static_cast<int>(buttonId), &info);
}

void LogFontToCharFormat(const LOGFONTW& font, CHARFORMATW* format, COLORREF color) {
  if (!format) return;
  // The mask also covers effects that are off, so a font that is not bold clears bold in the
  // target text.
  format->dwMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_SIZE | CFM_COLOR | CFM_FACE;
  format->dwEffects = (font.lfWeight >= FW_BOLD ? CFE_BOLD : 0) | (font.lfItalic ? CFE_ITALIC : 0) |
                      (font.lfUnderline ? CFE_UNDERLINE : 0) | (font.lfStrikeOut ? CFE_STRIKEOUT : 0);
  // yHeight is in twips, 20 to a point, so lfHeight has to be a positive size in points: 10 gives
  // 200.
  format->yHeight = font.lfHeight * 20;
  format->crTextColor = color;
  format->bCharSet = 255;
  format->bPitchAndFamily = 0;
  static_assert(sizeof format->szFaceName >= sizeof font.lfFaceName);
  std::memcpy(format->szFaceName, font.lfFaceName, sizeof font.lfFaceName);
  format->szFaceName[LF_FACESIZE - 1] = 0;
}
