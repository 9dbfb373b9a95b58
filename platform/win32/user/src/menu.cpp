// Menus: the menu table, items and their states, and menus loaded from MENU/MENUEX templates.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "menu_internal.h"
#include "user_internal.h"
#include "win32/codepage.h"
#include "win32/menu.h"
#include "win32/resources.h"
#include "win32/text_buffer.h"
#include "win32/window.h"
#include "window_table.h"

namespace win32::user {

namespace {

// Keeps menus in one process-wide table keyed by handle and implements the menu calls on top of
// it. Items name their submenus by handle rather than by pointer, so each step down a menu tree is
// another table lookup, and a stale handle is simply not found. The usual path of a call is to
// take MenuLock(), turn a position or command id into a MenuSpot with LocateItem, and work on the
// item there. MenuTemplateReader instead builds its menus through the exported calls, so it has to
// run without the lock, which is not recursive.
struct MenuTable {
  std::map<DWORD, std::unique_ptr<MenuData>> menus;
  DWORD next = 0x00400010;
};

// The table is allocated once and never deleted, so menu calls made while static objects are being
// destroyed still find it. Access to it is guarded by MenuLock(), which this function does not
// take.
MenuTable& Menus() {
  static auto* t = new MenuTable;
  return *t;
}

// Keeps the low 32 bits of the handle. NewMenu makes handles out of 32-bit keys, so the conversion
// loses nothing for them.
DWORD MenuKey(HMENU h) { return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(h)); }

HMENU NewMenu(bool popup) {
  std::lock_guard g(MenuLock());
  MenuTable& t = Menus();
  const DWORD key = t.next;
  // The counter only moves forward, so destroying a menu does not free its handle value for the
  // next one: the first two menus get 0x00400010 and 0x00400014 even if the first is already gone.
  t.next += 4;
  auto m = std::make_unique<MenuData>();
  m->popup = popup;
  t.menus.emplace(key, std::move(m));
  return reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(key));
}

// Searches the menu's own items before any submenu, so a direct item wins over one with the same
// id in a submenu that stands earlier. With items [popup containing id 5, item id 5] the result is
// index 1 of the outer menu. Popup items and separators never match by id. The depth limit bounds
// the recursion.
bool LocateByCommand(HMENU h, UINT cmd, MenuSpot* out, int depth) {
  MenuData* m = FindMenu(h);
  if (!m || depth > 32) return false;
  for (std::size_t i = 0; i < m->items.size(); ++i) {
    const MenuItem& it = m->items[i];
    if (!it.sub && it.id == cmd && !(it.type & MFT_SEPARATOR)) {
      *out = {m, h, i};
      return true;
    }
  }
  for (const MenuItem& it : m->items)
    if (it.sub && LocateByCommand(it.sub, cmd, out, depth + 1)) return true;
  return false;
}

// Follows the same search order as LocateByCommand but records the way down, one (menu, index)
// pair per level with the outermost first. Keep the two in step, or the path could lead to a
// different item than the lookup finds.
bool PathTo(HMENU h, UINT cmd, std::vector<std::pair<HMENU, UINT>>* path, int depth) {
  MenuData* m = FindMenu(h);
  if (!m || depth > 32) return false;
  for (std::size_t i = 0; i < m->items.size(); ++i) {
    const MenuItem& it = m->items[i];
    if (!it.sub && it.id == cmd && !(it.type & MFT_SEPARATOR)) {
      path->push_back({h, static_cast<UINT>(i)});
      return true;
    }
  }
  for (std::size_t i = 0; i < m->items.size(); ++i) {
    if (!m->items[i].sub) continue;
    // The step is pushed before descending so that outer levels come first, and popped again when
    // that branch does not hold the command.
    path->push_back({h, static_cast<UINT>(i)});
    if (PathTo(m->items[i].sub, cmd, path, depth + 1)) return true;
    path->pop_back();
  }
  return false;
}

// Destroys a menu and, through the handles in its items, its submenus. The caller already holds
// MenuLock(); calling DestroyMenu from such a place would lock the same mutex twice.
void DestroyMenuLocked(HMENU h, int depth) {
  auto& menus = Menus().menus;
  auto it = menus.find(MenuKey(h));
  if (it == menus.end() || depth > 32) return;
  // The menu leaves the table before its submenus are visited. The local pointer keeps the item
  // list alive during the loop, and a handle met a second time is no longer found, so nothing is
  // destroyed twice.
  std::unique_ptr<MenuData> m = std::move(it->second);
  menus.erase(it);
  for (const MenuItem& item : m->items)
    if (item.sub) DestroyMenuLocked(item.sub, depth + 1);
}

// Item fields from the MF_ flags and the value of AppendMenu/InsertMenu/ModifyMenu.
bool MenuItemFromFlags(UINT flags, UINT_PTR idOrSub, LPCWSTR value, MenuItem* item) {
  item->type = flags & (MF_BITMAP | MF_OWNERDRAW | MF_SEPARATOR | MF_MENUBARBREAK | MF_MENUBREAK |
                        MF_RIGHTJUSTIFY);
  item->state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT);
  if (flags & MF_POPUP) {
    HMENU sub = reinterpret_cast<HMENU>(idOrSub);
    // A popup item is refused unless its submenu exists. FindMenu has then set the error code, and
    // the callers drop the half-filled item.
    if (!FindMenu(sub)) return false;
    item->sub = sub;
    // For a popup the id holds the low 32 bits of the submenu handle. Lookups by command skip
    // items with a submenu, so this value is not matched there.
    item->id = static_cast<UINT>(idOrSub);
  } else {
    item->id = static_cast<UINT>(idOrSub);
  }
  if (item->type & MF_SEPARATOR) return true;
  // The same argument is opaque data, a bitmap handle or a string depending on the type bits, so
  // it may be read as text only after the other kinds are ruled out. A null string leaves the text
  // empty.
  if (item->type & MF_OWNERDRAW)
    item->data = reinterpret_cast<ULONG_PTR>(value);
  else if (item->type & MF_BITMAP)
    item->bitmap = reinterpret_cast<HBITMAP>(const_cast<LPWSTR>(value));
  else if (value)
    item->text = value;
  return true;
}

// Depth-first walk from one menu to another through submenu handles. The seen set makes each menu
// get expanded once, so submenus shared by several parents cost no repeated work and the walk ends
// even on a loop.
bool MenuReaches(HMENU from, HMENU target, std::set<DWORD>* seen) {
  if (from == target) return true;
  if (!seen->insert(MenuKey(from)).second) return false;
  MenuData* m = FindMenu(from);
  if (!m) return false;
  for (const MenuItem& it : m->items)
    if (it.sub && MenuReaches(it.sub, target, seen)) return true;
  return false;
}

// Hanging `sub` into `into` would make a menu its own submenu (directly or further down).
bool SubmenuMakesCycle(HMENU into, HMENU sub) {
  std::set<DWORD> seen;
  // The search runs downward from the submenu being attached. If A already holds B, hanging A into
  // B starts at A, reaches B and is refused; hanging a menu into itself matches at once. A null
  // sub attaches nothing and passes.
  if (!sub || !MenuReaches(sub, into, &seen)) return false;
  SetLastError(ERROR_INVALID_PARAMETER);
  return true;
}

std::u16string MenuAnsiToWide(LPCSTR s) { return s ? win32::MultiByteToWide(s) : std::u16string(); }

// The text argument of the A functions: a string only for string items.
bool MenuFlagsTakeString(UINT flags) { return !(flags & (MF_BITMAP | MF_OWNERDRAW | MF_SEPARATOR)); }

// Reads a MENU or MENUEX template, bounds-checked against `size`.
class MenuTemplateReader {
 public:
  MenuTemplateReader(const BYTE* data, std::size_t size) : d_(data), n_(size) {}

  // Reads the version and offset words, then hands the items to the reader for that version. A
  // null result means failure, and no partly built menu is left to the caller.
  HMENU Read() {
    WORD version = 0, offset = 0;
    if (!Word(&version) || !Word(&offset)) return nullptr;
    HMENU menu = CreateMenu();
    bool ok;
    if (version == 0) {
      // The offset counts from the end of the 4-byte header, where p_ already stands: an offset of
      // 4 puts the first item at byte 8. The extended branch computes the same position from
      // scratch.
      p_ += offset;
      ok = p_ <= n_ && Items(menu, 0);
    } else if (version == 1) {
      p_ = 4 + static_cast<std::size_t>(offset);
      ok = p_ <= n_ && ItemsEx(menu, 0);
    } else {
      ok = false;
    }
    if (!ok) {
      // Submenus already attached are destroyed along with the menu. A submenu that failed while
      // being read is not attached yet, so Items and ItemsEx destroy it themselves.
      DestroyMenu(menu);
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    return menu;
  }

 private:
  bool Word(WORD* v) {
    // When p_ is past the end the unsigned subtraction wraps to a large number, and the second
    // test is what catches that case.
    if (n_ - p_ < 2 || p_ > n_) return false;
    std::memcpy(v, d_ + p_, 2);
    p_ += 2;
    return true;
  }
  bool Dword(DWORD* v) {
    if (p_ > n_ || n_ - p_ < 4) return false;
    std::memcpy(v, d_ + p_, 4);
    p_ += 4;
    return true;
  }
  // Reads 16-bit units up to a zero unit, which is consumed but not stored. Running out of data
  // before the zero fails the whole template.
  bool Str(std::u16string* s) {
    s->clear();
    for (;;) {
      WORD c;
      if (!Word(&c)) return false;
      if (!c) return true;
      s->push_back(static_cast<char16_t>(c));
    }
  }
  // Reads one level of a MENU template, calling itself for each popup. The nesting limit keeps
  // template data from driving the recursion arbitrarily deep.
  bool Items(HMENU menu, int depth) {
    if (depth > 16) return false;
    for (;;) {
      WORD flags = 0, id = 0;
      if (!Word(&flags)) return false;
      // A popup entry has no id word; its text follows the flags directly, and the items of its
      // submenu come right after the text.
      if (!(flags & MF_POPUP) && !Word(&id)) return false;
      std::u16string text;
      if (!Str(&text)) return false;
      // MF_END only marks the last entry of a level in the template. It shares its bit with
      // MF_HILITE, so leaving it in would make the last item highlighted.
      UINT itemFlags = flags & ~(MF_END | MF_POPUP);
      UINT_PTR value = id;
      HMENU sub = nullptr;
      if (flags & MF_POPUP) {
        sub = CreatePopupMenu();
        if (!Items(sub, depth + 1)) {
          DestroyMenu(sub);
          return false;
        }
        itemFlags |= MF_POPUP;
        value = reinterpret_cast<UINT_PTR>(sub);
      } else if (id == 0 && text.empty()) {
        itemFlags |= MF_SEPARATOR;
      }
      AppendMenuW(menu, itemFlags, value, text.c_str());
      // The flags tested are those of this entry, not of its children. A popup carrying MF_END
      // first has its whole submenu read, and then ends its own level as well.
      if (flags & MF_END) return true;
    }
  }
  // Reads one level of a MENUEX template, where type, state and id are full DWORDs and the flags
  // word only tells about a submenu and the end of the level.
  bool ItemsEx(HMENU menu, int depth) {
    if (depth > 16) return false;
    for (;;) {
      DWORD type = 0, state = 0, id = 0, help = 0;
      WORD flags = 0;
      if (!Dword(&type) || !Dword(&state) || !Dword(&id) || !Word(&flags)) return false;
      std::u16string text;
      if (!Str(&text)) return false;
      // Entries are padded to a multiple of 4 counted from the start of the template. An item
      // starting at byte 8 with the text "A" has 14 bytes of fields and 4 of text, so it ends at
      // 26 and reading goes on at 28.
      p_ = (p_ + 3) & ~std::size_t{3};
      if (p_ > n_) return false;
      MENUITEMINFOW mi{};
      mi.cbSize = sizeof mi;
      mi.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING;
      mi.fType = type;
      mi.fState = state;
      mi.wID = id;
      mi.dwTypeData = text.data();
      if (flags & 0x01) {
        // The help id is present only for entries with a submenu and is not stored. It still has
        // to be read, or the first child would be taken from 4 bytes too early.
        if (!Dword(&help)) return false;
        HMENU sub = CreatePopupMenu();
        if (!ItemsEx(sub, depth + 1)) {
          DestroyMenu(sub);
          return false;
        }
        mi.fMask |= MIIM_SUBMENU;
        mi.hSubMenu = sub;
      }
      // For these types the text is not passed on, so the new item keeps an empty string.
      if (type & (MFT_SEPARATOR | MFT_BITMAP | MFT_OWNERDRAW)) mi.fMask &= ~MIIM_STRING;
      InsertMenuItemW(menu, static_cast<UINT>(-1), TRUE, &mi);
      if (flags & MF_END) return true;
    }
  }

  const BYTE* d_;
  std::size_t n_;
  std::size_t p_ = 0;
};

}  // namespace

// A plain mutex, so a thread that holds it must not call an exported menu function that locks
// again. Like the table, it is never deleted.
std::mutex& MenuLock() {
  static auto* m = new std::mutex;
  return *m;
}

// Takes no lock itself. The caller holds MenuLock() for the lookup and for as long as it uses the
// returned pointer, since destroying the menu frees the data behind it.
MenuData* FindMenu(HMENU h) {
  auto& menus = Menus().menus;
  auto it = menus.find(MenuKey(h));
  if (it == menus.end()) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return nullptr;
  }
  return it->second.get();
}

// By position only the given menu is considered; by command its submenus are searched too, so the
// spot may name a different menu than h. Callers must edit out->menu rather than the menu they
// passed in. The spot holds a pointer and an index, both good only while the lock is held and the
// items are not rearranged.
bool LocateItem(HMENU h, UINT item, bool byPosition, MenuSpot* out) {
  MenuData* m = FindMenu(h);
  if (!m) return false;
  if (byPosition) {
    if (item >= m->items.size()) {
      SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
      return false;
    }
    *out = {m, h, item};
    return true;
  }
  if (LocateByCommand(h, item, out, 0)) return true;
  SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
  return false;
}

// Gives the chain of menus and positions leading to a command, or an empty vector if it is not
// found. It takes no lock of its own.
std::vector<std::pair<HMENU, UINT>> CommandPath(HMENU top, UINT cmd) {
  std::vector<std::pair<HMENU, UINT>> path;
  if (!PathTo(top, cmd, &path, 0)) path.clear();
  return path;
}

HMENU WindowMenu(HWND h) {
  std::lock_guard g(WindowLock());
  auto w = FindWin(h);
  // The window's id field serves two purposes: for a child window it is not a menu handle, so
  // WS_CHILD windows report no menu.
  if (!w || (w->style & WS_CHILD)) return nullptr;
  return reinterpret_cast<HMENU>(w->id);
}

// Strips the markup from an item's text: it stops at the tab before the shortcut, drops single
// ampersands and turns a doubled one into one. "Save && E&xit\tAlt+F4" becomes "Save & Exit".
std::u16string MenuLabelOf(std::u16string_view text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size() && text[i] != u'\t'; ++i) {
    if (text[i] != u'&') out.push_back(text[i]);
    else if (i + 1 < text.size() && text[i + 1] == u'&') out.push_back(text[++i]);
  }
  return out;
}

// Returns the character after the first single ampersand, passed through FoldNameChar, or 0 if
// there is none before the tab. In "R&&D &Go" the doubled pair is skipped as a whole and the G is
// taken. An ampersand at the very end marks nothing.
char16_t MenuMnemonicOf(const std::u16string& text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == u'\t') break;
    if (text[i] != u'&') continue;
    if (text[i + 1] == u'&') {
      ++i;
      continue;
    }
    return FoldNameChar(text[i + 1]);
  }
  return 0;
}

}  // namespace win32::user

using namespace win32::user;

HMENU CreateMenu() { return NewMenu(false); }
HMENU CreatePopupMenu() { return NewMenu(true); }

BOOL DestroyMenu(HMENU hMenu) {
  std::lock_guard g(MenuLock());
  if (!FindMenu(hMenu)) return FALSE;
  DestroyMenuLocked(hMenu, 0);
  return TRUE;
}

BOOL IsMenu(HMENU hMenu) {
  std::lock_guard g(MenuLock());
  // Looks in the table directly instead of through FindMenu, so a negative answer does not set the
  // last error.
  return Menus().menus.count(MenuKey(hMenu)) ? TRUE : FALSE;
}

BOOL InsertMenuW(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem) {
  std::lock_guard g(MenuLock());
  MenuData* m = FindMenu(hMenu);
  if (!m) return FALSE;
  MenuItem item;
  if (!MenuItemFromFlags(uFlags, uIDNewItem, lpNewItem, &item)) return FALSE;
  if (uFlags & MF_BYPOSITION) {
    if (SubmenuMakesCycle(hMenu, item.sub)) return FALSE;
    // A position past the end is clamped to the end, which is how AppendMenuW's position of -1
    // works.
    const std::size_t at = uPosition >= m->items.size() ? m->items.size() : uPosition;
    m->items.insert(m->items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
    return TRUE;
  }
  MenuSpot spot;
  if (!LocateItem(hMenu, uPosition, false, &spot)) return FALSE;  // no item to insert before
  // The item found by command can sit in a nested submenu. The new item goes into that menu, so
  // the cycle test must use its handle and not hMenu.
  if (SubmenuMakesCycle(spot.handle, item.sub)) return FALSE;
  spot.menu->items.insert(spot.menu->items.begin() + static_cast<std::ptrdiff_t>(spot.index), std::move(item));
  return TRUE;
}

BOOL AppendMenuW(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem) {
  return InsertMenuW(hMenu, static_cast<UINT>(-1), uFlags | MF_BYPOSITION, uIDNewItem, lpNewItem);
}

BOOL AppendMenuA(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem) {
  // For bitmap, owner-drawn and separator items the argument is not text, so the pointer goes
  // through unchanged; converting it would read memory that need not be a string.
  if (!MenuFlagsTakeString(uFlags)) return AppendMenuW(hMenu, uFlags, uIDNewItem, reinterpret_cast<LPCWSTR>(lpNewItem));
  const std::u16string s = MenuAnsiToWide(lpNewItem);
  return AppendMenuW(hMenu, uFlags, uIDNewItem, s.c_str());
}

BOOL InsertMenuA(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem) {
  if (!MenuFlagsTakeString(uFlags))
    return InsertMenuW(hMenu, uPosition, uFlags, uIDNewItem, reinterpret_cast<LPCWSTR>(lpNewItem));
  const std::u16string s = MenuAnsiToWide(lpNewItem);
  return InsertMenuW(hMenu, uPosition, uFlags, uIDNewItem, s.c_str());
}

// Replaces the whole item: anything the flags and value do not supply falls back to a fresh item's
// defaults. SetMenuItemInfoW, in contrast, changes only the fields named in its mask.
BOOL ModifyMenuW(HMENU hMnu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem) {
  std::lock_guard g(MenuLock());
  MenuSpot spot;
  if (!LocateItem(hMnu, uPosition, (uFlags & MF_BYPOSITION) != 0, &spot)) return FALSE;
  MenuItem item;
  if (!MenuItemFromFlags(uFlags, uIDNewItem, lpNewItem, &item)) return FALSE;
  if (SubmenuMakesCycle(spot.handle, item.sub)) return FALSE;
  MenuItem& old = spot.menu->items[spot.index];
  // Saved before the assignment overwrites it. Passing the same submenu handle again keeps that
  // submenu alive.
  const HMENU oldSub = old.sub;
  old = std::move(item);
  // A replaced submenu goes with the item it hung from.
  if (oldSub && oldSub != old.sub) DestroyMenuLocked(oldSub, 0);
  return TRUE;
}

BOOL ModifyMenuA(HMENU hMnu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem) {
  if (!MenuFlagsTakeString(uFlags))
    return ModifyMenuW(hMnu, uPosition, uFlags, uIDNewItem, reinterpret_cast<LPCWSTR>(lpNewItem));
  const std::u16string s = MenuAnsiToWide(lpNewItem);
  return ModifyMenuW(hMnu, uPosition, uFlags, uIDNewItem, s.c_str());
}

namespace {

// MENUITEMINFO before hbmpItem was added is accepted as well.
bool MenuInfoSizeOk(UINT cbSize, std::size_t full) {
  // Two sizes are valid: the full structure and the one shorter by a bitmap handle. With 8-byte
  // handles, a full size of 80 also admits 72.
  if (cbSize == full || cbSize == full - sizeof(HBITMAP)) return true;
  SetLastError(ERROR_INVALID_PARAMETER);
  return false;
}

template <typename Info>
bool MenuInfoHasBitmap(const Info* mi) {
  // In the shorter structure hbmpItem lies beyond the caller's memory, so this must be checked
  // before the field is read or written.
  return mi->cbSize == sizeof(Info);
}

// Applies the fields of a MENUITEMINFO to an item; text is the string already widened.
bool ApplyMenuItemInfo(MenuItem* item, UINT mask, UINT type, UINT state, UINT id, HMENU sub,
                       HBITMAP chk, HBITMAP unchk, ULONG_PTR data, const std::u16string* text,
                       void* typeData, HBITMAP bmpItem, bool hasBitmap) {
  // Checked before any field is written, so a bad submenu handle leaves an existing item
  // untouched.
  if ((mask & MIIM_SUBMENU) && sub && !FindMenu(sub)) return false;
  if (mask & MIIM_TYPE) {
    item->type = type;
    if (type & MFT_BITMAP) item->bitmap = static_cast<HBITMAP>(typeData);
    else if (!(type & (MFT_SEPARATOR | MFT_OWNERDRAW)) && text) item->text = *text;
  }
  // A bitmap item stays one when only its type flags are set: 0x004 (MFT_BITMAP) with a new type
  // of 0x200 gives 0x204.
  if (mask & MIIM_FTYPE) item->type = (item->type & (MFT_BITMAP)) | type;
  if ((mask & MIIM_STRING) && text) item->text = *text;
  if (mask & MIIM_STATE) item->state = state;
  if (mask & MIIM_ID) item->id = id;
  // A null handle detaches the submenu. Only the link changes here; the menu it named stays in the
  // table.
  if (mask & MIIM_SUBMENU) item->sub = sub;
  if (mask & MIIM_CHECKMARKS) {
    item->checked = chk;
    item->unchecked = unchk;
  }
  if (mask & MIIM_DATA) item->data = data;
  if ((mask & MIIM_BITMAP) && hasBitmap) item->bitmap = bmpItem;
  return true;
}

template <typename Info>
bool MenuInfoText(const Info* mi, std::u16string* out) {
  // Text can be asked for by MIIM_STRING, or by the older MIIM_TYPE when the type is a plain
  // string. A null pointer counts as no text, which leaves an item's current string alone.
  const bool wantsText = (mi->fMask & MIIM_STRING) ||
                         ((mi->fMask & MIIM_TYPE) && !(mi->fType & (MFT_BITMAP | MFT_SEPARATOR | MFT_OWNERDRAW)));
  if (!wantsText || !mi->dwTypeData) return false;
  if constexpr (std::is_same_v<Info, MENUITEMINFOA>) *out = MenuAnsiToWide(mi->dwTypeData);
  else *out = mi->dwTypeData;
  return true;
}

// Shared body of the insert and set calls in both character widths. The caller's string is widened
// before the lock is taken. Insert fills a fresh item and then places it; set applies the masked
// fields to the existing item in place.
template <typename Info>
BOOL SetOrInsertMenuItem(HMENU hmenu, UINT item, BOOL byPos, const Info* mi, bool insert) {
  if (!mi || !MenuInfoSizeOk(mi->cbSize, sizeof(Info))) return FALSE;
  std::u16string text;
  const bool hasText = MenuInfoText(mi, &text);
  const bool hasBitmap = MenuInfoHasBitmap(mi);
  std::lock_guard g(MenuLock());
  MenuData* m = FindMenu(hmenu);
  if (!m) return FALSE;
  // hSubMenu counts only if the mask names it, so otherwise the cycle test gets null and passes.
  const HMENU newSub = (mi->fMask & MIIM_SUBMENU) ? mi->hSubMenu : nullptr;
  if (insert) {
    MenuItem n;
    if (!ApplyMenuItemInfo(&n, mi->fMask, mi->fType, mi->fState, mi->wID, mi->hSubMenu, mi->hbmpChecked,
                           mi->hbmpUnchecked, mi->dwItemData, hasText ? &text : nullptr, mi->dwTypeData,
                           hasBitmap ? mi->hbmpItem : nullptr, hasBitmap))
      return FALSE;
    if (byPos) {
      if (SubmenuMakesCycle(hmenu, newSub)) return FALSE;
      const std::size_t at = item >= m->items.size() ? m->items.size() : item;
      m->items.insert(m->items.begin() + static_cast<std::ptrdiff_t>(at), std::move(n));
      return TRUE;
    }
    MenuSpot spot;
    if (!LocateItem(hmenu, item, false, &spot) || SubmenuMakesCycle(spot.handle, newSub)) return FALSE;
    spot.menu->items.insert(spot.menu->items.begin() + static_cast<std::ptrdiff_t>(spot.index), std::move(n));
    return TRUE;
  }
  MenuSpot spot;
  if (!LocateItem(hmenu, item, byPos != FALSE, &spot) || SubmenuMakesCycle(spot.handle, newSub)) return FALSE;
  return ApplyMenuItemInfo(&spot.menu->items[spot.index], mi->fMask, mi->fType, mi->fState, mi->wID,
                           mi->hSubMenu, mi->hbmpChecked, mi->hbmpUnchecked, mi->dwItemData,
                           hasText ? &text : nullptr, mi->dwTypeData, hasBitmap ? mi->hbmpItem : nullptr,
                           hasBitmap)
             ? TRUE
             : FALSE;
}

// Copies text to a caller's buffer as GetMenuItemInfo does: cch in, characters copied out; a null
// buffer asks for the length only.
template <typename Info>
void MenuInfoCopyText(Info* mi, const std::u16string& text) {
  if constexpr (std::is_same_v<Info, MENUITEMINFOA>) {
    // Narrowed before measuring, because the A form counts bytes and their number can differ from
    // that of the UTF-16 units.
    const std::string s = win32::WideToMultiByte(text);
    if (!mi->dwTypeData || mi->cch == 0) {
      mi->cch = static_cast<UINT>(s.size());
      return;
    }
    const std::size_t n = win32::CopyToBuffer(mi->dwTypeData, mi->cch, s);
    mi->cch = static_cast<UINT>(n);
  } else {
    if (!mi->dwTypeData || mi->cch == 0) {
      mi->cch = static_cast<UINT>(text.size());
      return;
    }
    const std::size_t n = win32::CopyToBuffer(mi->dwTypeData, mi->cch, text);
    mi->cch = static_cast<UINT>(n);
  }
}

template <typename Info>
BOOL GetMenuItemInfoT(HMENU hmenu, UINT item, BOOL byPos, Info* mi) {
  if (!mi || !MenuInfoSizeOk(mi->cbSize, sizeof(Info))) return FALSE;
  MenuItem it;
  {
    std::lock_guard g(MenuLock());
    MenuSpot spot;
    if (!LocateItem(hmenu, item, byPos != FALSE, &spot)) return FALSE;
    // The item is copied so that the caller's structure and buffer are filled after the lock is
    // released.
    it = spot.menu->items[spot.index];
  }
  const UINT mask = mi->fMask;
  if (mask & (MIIM_TYPE | MIIM_FTYPE)) mi->fType = it.type;
  if (mask & MIIM_STATE) mi->fState = it.state;
  if (mask & MIIM_ID) mi->wID = it.id;
  if (mask & MIIM_SUBMENU) mi->hSubMenu = it.sub;
  if (mask & MIIM_CHECKMARKS) {
    mi->hbmpChecked = it.checked;
    mi->hbmpUnchecked = it.unchecked;
  }
  if (mask & MIIM_DATA) mi->dwItemData = it.data;
  if ((mask & MIIM_BITMAP) && MenuInfoHasBitmap(mi)) mi->hbmpItem = it.bitmap;
  const bool textItem = !(it.type & (MFT_BITMAP | MFT_SEPARATOR | MFT_OWNERDRAW));
  // MIIM_STRING takes precedence when both masks are set, so the text is copied once. The cch
  // field is capacity on the way in and length on the way out, and a second copy would take the
  // first length for its capacity.
  if (mask & MIIM_STRING) {
    // An owner-drawn item keeps the string it was given (its label and mnemonic).
    const bool hasString = !(it.type & (MFT_BITMAP | MFT_SEPARATOR));
    MenuInfoCopyText(mi, hasString ? it.text : std::u16string());
  } else if (mask & MIIM_TYPE) {
    if (textItem) MenuInfoCopyText(mi, it.text);
    else if (it.type & MFT_BITMAP) mi->dwTypeData = reinterpret_cast<decltype(mi->dwTypeData)>(it.bitmap);
    else mi->cch = 0;
  }
  return TRUE;
}

}  // namespace

BOOL InsertMenuItemW(HMENU hmenu, UINT item, BOOL fByPosition, LPCMENUITEMINFOW lpmi) {
  return SetOrInsertMenuItem(hmenu, item, fByPosition, lpmi, true);
}
BOOL InsertMenuItemA(HMENU hmenu, UINT item, BOOL fByPosition, LPCMENUITEMINFOA lpmi) {
  return SetOrInsertMenuItem(hmenu, item, fByPosition, lpmi, true);
}
BOOL SetMenuItemInfoW(HMENU hmenu, UINT item, BOOL fByPositon, LPCMENUITEMINFOW lpmii) {
  return SetOrInsertMenuItem(hmenu, item, fByPositon, lpmii, false);
}
BOOL SetMenuItemInfoA(HMENU hmenu, UINT item, BOOL fByPositon, LPCMENUITEMINFOA lpmii) {
  return SetOrInsertMenuItem(hmenu, item, fByPositon, lpmii, false);
}
BOOL GetMenuItemInfoW(HMENU hmenu, UINT item, BOOL fByPosition, LPMENUITEMINFOW lpmii) {
  return GetMenuItemInfoT(hmenu, item, fByPosition, lpmii);
}
BOOL GetMenuItemInfoA(HMENU hmenu, UINT item, BOOL fByPosition, LPMENUITEMINFOA lpmii) {
  return GetMenuItemInfoT(hmenu, item, fByPosition, lpmii);
}

namespace {

BOOL TakeMenuItem(HMENU hMenu, UINT uPosition, UINT uFlags, bool destroySub) {
  std::lock_guard g(MenuLock());
  MenuSpot spot;
  if (!LocateItem(hMenu, uPosition, (uFlags & MF_BYPOSITION) != 0, &spot)) return FALSE;
  // Read before the erase, which destroys the item. RemoveMenu leaves the submenu in the table,
  // still usable through its handle, while DeleteMenu destroys it.
  const HMENU sub = spot.menu->items[spot.index].sub;
  spot.menu->items.erase(spot.menu->items.begin() + static_cast<std::ptrdiff_t>(spot.index));
  if (destroySub && sub) DestroyMenuLocked(sub, 0);
  return TRUE;
}

}  // namespace

BOOL RemoveMenu(HMENU hMenu, UINT uPosition, UINT uFlags) { return TakeMenuItem(hMenu, uPosition, uFlags, false); }
BOOL DeleteMenu(HMENU hMenu, UINT uPosition, UINT uFlags) { return TakeMenuItem(hMenu, uPosition, uFlags, true); }

int GetMenuItemCount(HMENU hMenu) {
  std::lock_guard g(MenuLock());
  MenuData* m = FindMenu(hMenu);
  return m ? static_cast<int>(m->items.size()) : -1;
}

// Returns -1 for a popup as well as for a bad menu or position, and 0 for a separator whatever id
// it stores.
UINT GetMenuItemID(HMENU hMenu, int nPos) {
  std::lock_guard g(MenuLock());
  MenuData* m = FindMenu(hMenu);
  if (!m || nPos < 0 || static_cast<std::size_t>(nPos) >= m->items.size()) return static_cast<UINT>(-1);
  const MenuItem& it = m->items[static_cast<std::size_t>(nPos)];
  if (it.sub) return static_cast<UINT>(-1);
  return (it.type & MFT_SEPARATOR) ? 0 : it.id;
}

HMENU GetSubMenu(HMENU hMenu, int nPos) {
  std::lock_guard g(MenuLock());
  MenuData* m = FindMenu(hMenu);
  if (!m || nPos < 0 || static_cast<std::size_t>(nPos) >= m->items.size()) return nullptr;
  return m->items[static_cast<std::size_t>(nPos)].sub;
}

int GetMenuStringW(HMENU hMenu, UINT uIDItem, LPWSTR lpString, int cchMax, UINT flags) {
  std::u16string text;
  {
    std::lock_guard g(MenuLock());
    MenuSpot spot;
    if (!LocateItem(hMenu, uIDItem, (flags & MF_BYPOSITION) != 0, &spot)) return 0;
    const MenuItem& it = spot.menu->items[spot.index];
    if (!(it.type & (MFT_BITMAP | MFT_SEPARATOR))) text = it.text;
  }
  // Without a usable buffer the result is the full length, which GetMenuStringA relies on to size
  // its own.
  if (!lpString || cchMax <= 0) return static_cast<int>(text.size());
  return static_cast<int>(win32::CopyToBuffer(lpString, static_cast<std::size_t>(cchMax), text));
}

int GetMenuStringA(HMENU hMenu, UINT uIDItem, LPSTR lpString, int cchMax, UINT flags) {
  const int len = GetMenuStringW(hMenu, uIDItem, nullptr, 0, flags);
  // The wide buffer has one unit more than the length and is cut back afterwards: "Open" gives a
  // length of 4, a buffer of 5 and a string of 4. A failed lookup gives length 0 and ends as an
  // empty string.
  std::u16string w(static_cast<std::size_t>(len) + 1, u'\0');
  GetMenuStringW(hMenu, uIDItem, w.data(), len + 1, flags);
  w.resize(static_cast<std::size_t>(len));
  const std::string s = win32::WideToMultiByte(w);
  if (!lpString || cchMax <= 0) return static_cast<int>(s.size());
  return static_cast<int>(win32::CopyToBuffer(lpString, static_cast<std::size_t>(cchMax), s));
}

UINT GetMenuState(HMENU hMenu, UINT uId, UINT uFlags) {
  std::lock_guard g(MenuLock());
  MenuSpot spot;
  if (!LocateItem(hMenu, uId, (uFlags & MF_BYPOSITION) != 0, &spot)) return static_cast<UINT>(-1);
  const MenuItem& it = spot.menu->items[spot.index];
  UINT s = it.type | it.state;
  if (it.sub) {
    MenuData* sub = FindMenu(it.sub);
    const UINT count = sub ? static_cast<UINT>(sub->items.size()) : 0;
    // For a popup the item count sits in bits 8 to 15 above the low flag byte: a checked popup
    // with 3 items gives 0x318. Higher type bits are dropped to make room, and the count wraps at
    // 256.
    s = ((count & 0xFF) << 8) | (s & 0xFF) | MF_POPUP;
  }
  return s;
}

DWORD CheckMenuItem(HMENU hMenu, UINT uIDCheckItem, UINT uCheck) {
  std::lock_guard g(MenuLock());
  MenuSpot spot;
  if (!LocateItem(hMenu, uIDCheckItem, (uCheck & MF_BYPOSITION) != 0, &spot)) return static_cast<DWORD>(-1);
  MenuItem& it = spot.menu->items[spot.index];
  const DWORD old = it.state & MF_CHECKED;
  // Only the check bit is taken from uCheck, which also carries MF_BYPOSITION. The other state
  // bits of the item are kept.
  it.state = (it.state & ~MF_CHECKED) | (uCheck & MF_CHECKED);
  return old;
}

BOOL EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable) {
  std::lock_guard g(MenuLock());
  MenuSpot spot;
  if (!LocateItem(hMenu, uIDEnableItem, (uEnable & MF_BYPOSITION) != 0, &spot)) return -1;
  MenuItem& it = spot.menu->items[spot.index];
  // The previous bits are the return value, so 0 means the item was enabled, and -1 above means it
  // was not found. Enabling a grayed and checked item (0x9) returns 1 and leaves 0x8.
  const UINT old = it.state & (MF_GRAYED | MF_DISABLED);
  it.state = (it.state & ~(MF_GRAYED | MF_DISABLED)) | (uEnable & (MF_GRAYED | MF_DISABLED));
  return static_cast<BOOL>(old);
}

BOOL CheckMenuRadioItem(HMENU hmenu, UINT first, UINT last, UINT check, UINT flags) {
  std::lock_guard g(MenuLock());
  const bool byPos = (flags & MF_BYPOSITION) != 0;
  MenuSpot a, b;
  if (!LocateItem(hmenu, first, byPos, &a) || !LocateItem(hmenu, last, byPos, &b)) return FALSE;
  MenuSpot c;
  if (!LocateItem(hmenu, check, byPos, &c)) return FALSE;
  // Lookups by command may land in different submenus, so the indexes can be compared only after
  // all three spots prove to be in one menu. The chosen item must also lie within the range.
  if (a.menu != b.menu || a.menu != c.menu || a.index > b.index || c.index < a.index || c.index > b.index) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  for (std::size_t i = a.index; i <= b.index; ++i) {
    MenuItem& it = a.menu->items[i];
    if (it.sub || (it.type & MFT_SEPARATOR)) continue;
    if (i == c.index) {
      it.state |= MFS_CHECKED;
      it.type |= MFT_RADIOCHECK;
    } else {
      // Only the check goes; a radio mark set by an earlier call stays in the item's type.
      it.state &= ~MFS_CHECKED;
    }
  }
  return TRUE;
}

BOOL SetMenuDefaultItem(HMENU hMenu, UINT uItem, UINT fByPos) {
  std::lock_guard g(MenuLock());
  MenuData* m = FindMenu(hMenu);
  if (!m) return FALSE;
  // One past the last index stands for no item. With uItem of -1 it stays so, and the loop below
  // clears the default from every item.
  std::size_t index = m->items.size();
  if (uItem != static_cast<UINT>(-1)) {
    if (fByPos) {
      if (uItem >= m->items.size()) {
        SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
        return FALSE;
      }
      index = uItem;
    } else {
      // Unlike LocateItem, this looks only at the menu's own items, not into submenus.
      auto it = std::find_if(m->items.begin(), m->items.end(),
                             [&](const MenuItem& i) { return !i.sub && i.id == uItem; });
      if (it == m->items.end()) {
        SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
        return FALSE;
      }
      index = static_cast<std::size_t>(it - m->items.begin());
    }
  }
  for (std::size_t i = 0; i < m->items.size(); ++i) {
    if (i == index) m->items[i].state |= MFS_DEFAULT;
    else m->items[i].state &= ~MFS_DEFAULT;
  }
  return TRUE;
}

UINT GetMenuDefaultItem(HMENU hMenu, UINT fByPos, UINT gmdiFlags) {
  std::lock_guard g(MenuLock());
  for (int depth = 0; depth < 32; ++depth) {
    MenuData* m = FindMenu(hMenu);
    if (!m) return static_cast<UINT>(-1);
    auto it = std::find_if(m->items.begin(), m->items.end(),
                           [](const MenuItem& i) { return (i.state & MFS_DEFAULT) != 0; });
    if (it == m->items.end()) return static_cast<UINT>(-1);
    if ((it->state & MFS_GRAYED) && !(gmdiFlags & GMDI_USEDISABLED)) return static_cast<UINT>(-1);
    if (it->sub && (gmdiFlags & GMDI_GOINTOPOPUPS)) {
      MenuData* sub = FindMenu(it->sub);
      const bool subHasDefault = sub && std::any_of(sub->items.begin(), sub->items.end(),
                                                    [](const MenuItem& i) { return (i.state & MFS_DEFAULT) != 0; });
      // Descends only if the submenu has a default of its own; otherwise the popup item itself is
      // the answer. The next pass applies the grayed test again at the deeper level.
      if (subHasDefault) {
        hMenu = it->sub;
        continue;
      }
    }
    // A position is relative to the menu reached last, which after descending is not the one
    // passed in.
    return fByPos ? static_cast<UINT>(it - m->items.begin()) : it->id;
  }
  return static_cast<UINT>(-1);
}

BOOL HiliteMenuItem(HWND /*hWnd*/, HMENU hMenu, UINT uIDHiliteItem, UINT uHilite) {
  std::lock_guard g(MenuLock());
  MenuSpot spot;
  if (!LocateItem(hMenu, uIDHiliteItem, (uHilite & MF_BYPOSITION) != 0, &spot)) return FALSE;
  MenuItem& it = spot.menu->items[spot.index];
  // Changes just this item; a highlight on a neighbouring item is not cleared.
  it.state = (it.state & ~MF_HILITE) | (uHilite & MF_HILITE);
  return TRUE;
}

HMENU LoadMenuIndirectSized(const void* lpMenuTemplate, DWORD size) {
  if (!lpMenuTemplate) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return MenuTemplateReader(static_cast<const BYTE*>(lpMenuTemplate), size).Read();
}

HMENU LoadMenuIndirectW(const void* lpMenuTemplate) {
  // Without a size the template is trusted to be well formed, as on the system.
  return LoadMenuIndirectSized(lpMenuTemplate, 0x7FFFFFFF);
}

HMENU LoadMenuW(HINSTANCE hInstance, LPCWSTR lpMenuName) {
  HRSRC r = FindResourceW(hInstance, lpMenuName, RT_MENU);
  if (!r) return nullptr;
  HGLOBAL data = LoadResource(hInstance, r);
  const void* p = data ? LockResource(data) : nullptr;
  if (!p) return nullptr;
  // The resource's size bounds the reader, so a truncated template fails instead of being read
  // past its end.
  return LoadMenuIndirectSized(p, SizeofResource(hInstance, r));
}

HMENU LoadMenuA(HINSTANCE hInstance, LPCSTR lpMenuName) {
  // A value up to 0xFFFF is a numeric resource id carried in the pointer, such as 101, and must
  // not be read as a string.
  if (reinterpret_cast<ULONG_PTR>(lpMenuName) <= 0xFFFF)
    return LoadMenuW(hInstance, reinterpret_cast<LPCWSTR>(lpMenuName));
  const std::u16string name = MenuAnsiToWide(lpMenuName);
  return LoadMenuW(hInstance, name.c_str());
}

namespace win32 {

std::u16string MenuItemLabel(HMENU menu, UINT position) {
  std::lock_guard g(MenuLock());
  MenuSpot spot;
  if (!LocateItem(menu, position, true, &spot)) return {};
  return MenuLabelOf(spot.menu->items[spot.index].text);
}

std::u16string MenuLabel(std::u16string_view text) { return MenuLabelOf(text); }

}  // namespace win32
