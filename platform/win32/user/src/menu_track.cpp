// Popup tracking through the popup answerer, a frame's menu bar (layout, painting, keyboard and
// mouse entry) and DefWindowProc's menu and system commands.
#include <algorithm>
#include <mutex>

#include "menu_internal.h"
#include "user_internal.h"
#include "win32/gdi_bitmap.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_draw.h"
#include "win32/gdi_objects.h"
#include "win32/gdi_text.h"
#include "win32/input.h"
#include "win32/menu.h"
#include "win32/message.h"
#include "win32/paint.h"
#include "win32/rect.h"
#include "win32/syscolor.h"
#include "win32/sysmetrics.h"
#include "win32/window.h"
#include "win32/windowpos.h"
#include "window_table.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_window_dc.h"

namespace win32::user {

namespace {

// Shows popup menus and runs a window's menu bar, asking a registered callback for the choice
// instead of reading input itself. Mouse and keyboard messages reach DefaultMenuMessage, become
// WM_SYSCOMMAND, and from there open a bar item; TrackPopupMenuEx opens a popup directly. Both
// ways lead to RunPopup, which notifies the owner, measures and paints the items, calls the
// callback and checks its answer. Layout and painting work on copies of the items, because the
// owner's window procedure runs in between and may change the menu. Per-thread flags refuse a
// second menu and carry EndMenu's request to the running popup.
inline constexpr DWORD ERROR_POPUP_ALREADY_ACTIVE_CODE = 1446;
inline constexpr DWORD ERROR_CHILD_WINDOW_NOMENU_CODE = 1436;
inline constexpr int kMenuVkF4 = 0x73;

// Guards the callback slot below. Both objects are allocated once and not deleted, so they stay
// usable while other statics are being destroyed.
std::mutex& AnswererLock() {
  static auto* m = new std::mutex;
  return *m;
}
win32::PopupMenuAnswerer& PopupAnswerer() {
  static auto* a = new win32::PopupMenuAnswerer;
  return *a;
}

// Set while this thread has a menu open. TrackBarItem and TrackPopupMenuEx refuse to start another
// one then, unless TPM_RECURSE is given.
thread_local bool t_tracking = false;
// Raised by EndMenu while the callback runs; RunPopup reads it afterwards and drops the choice.
thread_local bool t_endMenu = false;
// True from the first Alt press until another system key or character arrives. Releasing Alt while
// it is still true activates the menu bar.
thread_local bool t_altAlone = false;

// A snapshot of one item for layout and painting (taken under the menu lock).
struct MenuItemView {
  UINT type, state, id;
  HMENU sub;
  ULONG_PTR data;
  std::u16string text;
  SIZE measured;
};

// Copies the items so that callers can send messages while walking them without holding the menu
// lock. An unknown menu gives an empty list.
std::vector<MenuItemView> MenuItemsOf(HMENU menu) {
  std::vector<MenuItemView> v;
  std::lock_guard g(MenuLock());
  if (MenuData* m = FindMenu(menu))
    for (const MenuItem& it : m->items) v.push_back({it.type, it.state, it.id, it.sub, it.data, it.text, it.measured});
  return v;
}

// Asks the owner for the size of owner-drawn items not measured yet.
void MeasureOwnerDrawn(HWND owner, HMENU menu) {
  const auto items = MenuItemsOf(menu);
  for (std::size_t i = 0; i < items.size(); ++i) {
    // A size other than 0 x 0 means the owner has already answered, so repeated painting does not
    // ask again.
    if (!(items[i].type & MFT_OWNERDRAW) || items[i].measured.cx || items[i].measured.cy) continue;
    // An item that opens a submenu is identified to the owner by the submenu's handle cut to 32
    // bits, other items by their command id. The height starts at the standard menu height, so an
    // owner that sets the width alone still gets a usable row.
    MEASUREITEMSTRUCT mis{ODT_MENU, 0, items[i].sub ? static_cast<UINT>(reinterpret_cast<ULONG_PTR>(items[i].sub)) : items[i].id,
                          0, static_cast<UINT>(GetSystemMetrics(SM_CYMENU)), items[i].data};
    SendMessageW(owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mis));
    std::lock_guard g(MenuLock());
    // The menu is looked up again because the owner may have destroyed or shortened it during the
    // message. Sizes are raised to at least 1, so an answer of 0 x 0 is stored as 1 x 1 and counts
    // as measured.
    if (MenuData* m = FindMenu(menu); m && i < m->items.size())
      m->items[i].measured = {static_cast<LONG>(std::max<UINT>(mis.itemWidth, 1)),
                              static_cast<LONG>(std::max<UINT>(mis.itemHeight, 1))};
  }
}

// Measures with the same stock font that PaintPopup and PaintMenuBar select; a different font here
// would make the rectangles disagree with the drawn text. MenuLabelOf removes the '&' marks and
// the accelerator text first.
int MenuTextWidth(const std::u16string& text) {
  const std::u16string label = MenuLabelOf(text);
  const win32::ScopedGetDC dc(nullptr);
  const win32::ScopedSelectObject with_font(dc.get(), GetStockObject(DEFAULT_GUI_FONT));
  SIZE sz{0, 0};
  GetTextExtentPoint32W(dc.get(), label.c_str(), static_cast<int>(label.size()), &sz);
  return sz.cx;
}

// The bar's rectangle in window coordinates, and its items' rectangles (single row).
bool BarLayout(HWND h, RECT* bar, std::vector<RECT>* items, std::vector<MenuItemView>* views) {
  HMENU menu = WindowMenu(h);
  if (!menu || !IsMenu(menu)) return false;
  RECT wr{}, cr{};
  GetWindowRect(h, &wr);
  GetClientRect(h, &cr);
  POINT o{0, 0};
  ClientToScreen(h, &o);
  // The client origin within the window marks the bar's lower edge. With the window at (100, 100),
  // the client area starting at (108, 150) and a menu height of 20, left is 8, top is 50 and the
  // bar spans y 30 to 50. The non-client layout must therefore have left that room above the
  // client area.
  const int left = o.x - wr.left, top = o.y - wr.top;
  const int cy = GetSystemMetrics(SM_CYMENU);
  *bar = {left, top - cy, left + cr.right, top};
  *views = MenuItemsOf(menu);
  items->clear();
  int x = bar->left;
  for (const MenuItemView& v : *views) {
    // A text item gets 16 pixels beyond its label, so a 30-pixel label takes 46. An owner-drawn
    // item is 0 wide until MeasureOwnerDrawn has run, which is why PaintMenuBar lays the bar out
    // twice.
    int w = 0;
    if (v.type & MFT_OWNERDRAW) w = v.measured.cx;
    else if (v.type & MFT_SEPARATOR) w = 6;
    else w = MenuTextWidth(v.text) + 16;
    // Items stop one pixel above the bar's bottom. There is no wrapping, so in a narrow window
    // later items can lie beyond bar->right.
    items->push_back({x, bar->top, x + w, bar->bottom - 1});
    x += w;
  }
  return true;
}

// A popup's items stacked inside a 3-pixel frame: their rectangles and the popup's size.
inline constexpr int kPopupFrame = 3;

// The first pass finds the widest item, the second stacks the rows at that common width. With a
// menu height of 20, an item, a separator and an item end at 3 + 20 + 8 + 20 = 51, and the lower
// frame makes the popup 54 high.
SIZE PopupLayout(const std::vector<MenuItemView>& views, std::vector<RECT>* rects) {
  int width = 0;
  for (const auto& v : views) {
    if (v.type & MFT_OWNERDRAW) {
      width = std::max(width, static_cast<int>(v.measured.cx));
      continue;
    }
    const auto tab = v.text.find(u'\t');
    int w = MenuTextWidth(v.text) + 40;
    // Label and accelerator share one row, so their widths add up: a 30-pixel label with a
    // 40-pixel accelerator needs 30 + 40 + 40 + 16 = 126 pixels, or 132 with the frame.
    if (tab != std::u16string::npos) w += MenuTextWidth(v.text.substr(tab + 1)) + 16;
    width = std::max(width, w);
  }
  rects->clear();
  int y = kPopupFrame;
  for (const auto& v : views) {
    const int h = (v.type & MFT_SEPARATOR) ? 8
                  : (v.type & MFT_OWNERDRAW) ? static_cast<int>(v.measured.cy)
                                             : GetSystemMetrics(SM_CYMENU);
    rects->push_back({kPopupFrame, y, kPopupFrame + width, y + h});
    y += h;
  }
  return {width + 2 * kPopupFrame, y + kPopupFrame};
}

// The MF_ and ODS_ bits have different values and must be mapped one by one: MF_GRAYED is 1 but
// ODS_GRAYED is 2, the value of MF_DISABLED.
UINT OwnerDrawState(UINT itemState) {
  UINT s = 0;
  if (itemState & MF_GRAYED) s |= ODS_GRAYED;
  if (itemState & MF_DISABLED) s |= ODS_DISABLED;
  if (itemState & MF_CHECKED) s |= ODS_CHECKED;
  if (itemState & MF_DEFAULT) s |= ODS_DEFAULT;
  return s;
}

// The popup as it would show: a bitmap with the plain items drawn and the owner-drawn ones
// drawn by the owner (WM_DRAWITEM).
HBITMAP PaintPopup(HWND owner, HMENU menu) {
  const auto views = MenuItemsOf(menu);
  std::vector<RECT> rects;
  const SIZE size = PopupLayout(views, &rects);
  win32::ScopedDC memory;
  HBITMAP bmp = nullptr;  // handed to the caller
  {
    // The bitmap is made from the screen DC, because a new memory DC holds a monochrome bitmap and
    // one compatible with it would have no colours.
    const win32::ScopedGetDC screen(nullptr);
    memory.reset(CreateCompatibleDC(screen.get()));
    // The size is kept at 1 x 1 or more, as GDI has no ordinary bitmap of zero width or height.
    bmp = CreateCompatibleBitmap(screen.get(), std::max<LONG>(size.cx, 1), std::max<LONG>(size.cy, 1));
  }
  const HDC dc = memory.get();
  // Declared after the memory DC, so it is undone first: the bitmap is out of the DC before the DC
  // is deleted and before the caller uses it.
  const win32::ScopedSelectObject with_bmp(dc, bmp);
  RECT all{0, 0, size.cx, size.cy};
  FillRect(dc, &all, GetSysColorBrush(COLOR_MENU));
  DrawEdge(dc, &all, EDGE_RAISED, BF_RECT);
  const win32::ScopedSelectObject with_font(dc, GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  for (std::size_t i = 0; i < views.size(); ++i) {
    const MenuItemView& v = views[i];
    RECT r = rects[i];
    if (v.type & MFT_SEPARATOR) {
      // A two-pixel line across the middle of the row. For a separator from y 23 to 31 the middle
      // is 27, so the line covers 26 to 28.
      RECT line{r.left + 1, (r.top + r.bottom) / 2 - 1, r.right - 1, (r.top + r.bottom) / 2 + 1};
      DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
      continue;
    }
    if (v.type & MFT_OWNERDRAW) {
      // For menus the hwndItem field carries the menu handle, not a window. The owner draws
      // straight into the popup's bitmap at the item's rectangle.
      DRAWITEMSTRUCT dis{ODT_MENU, 0, v.sub ? static_cast<UINT>(reinterpret_cast<ULONG_PTR>(v.sub)) : v.id,
                         ODA_DRAWENTIRE, OwnerDrawState(v.state), reinterpret_cast<HWND>(menu), dc, r, v.data};
      SendMessageW(owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis));
      continue;
    }
    SetTextColor(dc, GetSysColor((v.state & MF_GRAYED) ? COLOR_GRAYTEXT : COLOR_MENUTEXT));
    if (v.state & MF_CHECKED) {
      RECT mark{r.left + 4, r.top, r.left + 18, r.bottom};
      const char16_t* glyph = (v.type & MFT_RADIOCHECK) ? u"\u25CF" : u"\u2713";
      DrawTextW(dc, glyph, 1, &mark, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
    }
    const auto tab = v.text.find(u'\t');
    // Without a tab the position is npos and substr returns the whole text.
    const std::u16string label = v.text.substr(0, tab);
    // Label and accelerator are drawn into this same rectangle, one from the left and one from the
    // right. The 20 pixels on the left are kept for the check mark. The label lets DrawTextW turn
    // '&' into an underline, while the accelerator is drawn literally.
    RECT tr{r.left + 20, r.top, r.right - 8, r.bottom};
    DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &tr, DT_SINGLELINE | DT_VCENTER);
    if (tab != std::u16string::npos) {
      const std::u16string acc = v.text.substr(tab + 1);
      DrawTextW(dc, acc.c_str(), static_cast<int>(acc.size()), &tr, DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX);
    }
    if (v.sub) {
      RECT arrow{r.right - 14, r.top, r.right - 2, r.bottom};
      DrawTextW(dc, u"\u25B8", 1, &arrow, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
    }
  }
  return bmp;
}

// Checks the whole path, since a command inside a grayed submenu cannot be reached even if its own
// item is enabled. The lock is held across the path search and the state tests, so both see the
// same menu.
bool ItemChoosable(HMENU top, UINT cmd) {
  std::lock_guard g(MenuLock());
  const auto path = CommandPath(top, cmd);
  if (path.empty()) return false;
  for (const auto& [menu, pos] : path) {
    MenuData* m = FindMenu(menu);
    if (!m || pos >= m->items.size() || (m->items[pos].state & MFS_GRAYED)) return false;
  }
  return true;
}

// Builds the high word of WM_MENUSELECT from the item's type and state bits. A position that no
// longer exists gives 0.
UINT ItemMenuSelectFlags(HMENU menu, UINT pos) {
  std::lock_guard g(MenuLock());
  MenuData* m = FindMenu(menu);
  if (!m || pos >= m->items.size()) return 0;
  const MenuItem& it = m->items[pos];
  return (it.type & (MF_OWNERDRAW | MF_BITMAP | MF_SEPARATOR)) | (it.state & (MF_GRAYED | MF_DISABLED | MF_CHECKED)) |
         (it.sub ? MF_POPUP : 0) | MF_HILITE;
}

// Runs one popup: the owner's notifications, the answerer's choice, the submenus on the way to
// it. Returns the command chosen, or 0.
UINT RunPopup(HWND owner, HMENU popup, UINT flags, POINT pt, bool fromBar, int barPos, HMENU bar) {
  // TPM_NONOTIFY silences the loop, init and select messages. WM_MEASUREITEM and WM_DRAWITEM are
  // still sent, as the picture depends on them.
  const bool notify = !(flags & TPM_NONOTIFY);
  if (notify) {
    SendMessageW(owner, WM_ENTERMENULOOP, fromBar ? FALSE : TRUE, 0);
    SendMessageW(owner, WM_INITMENU, reinterpret_cast<WPARAM>(fromBar ? bar : popup), 0);
    if (fromBar)
      SendMessageW(owner, WM_MENUSELECT, MAKEWPARAM(barPos, ItemMenuSelectFlags(bar, static_cast<UINT>(barPos))),
                   reinterpret_cast<LPARAM>(bar));
    SendMessageW(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), MAKELPARAM(fromBar ? barPos : 0, FALSE));
  }
  // Must follow the init messages, in which the owner may add, remove or change items, and must
  // precede PaintPopup, which uses the sizes.
  MeasureOwnerDrawn(owner, popup);
  win32::PopupMenuAnswerer answerer;
  {
    std::lock_guard g(AnswererLock());
    // A copy is called, so the lock is free while the callback runs and the callback may itself
    // replace the registered one.
    answerer = PopupAnswerer();
  }
  UINT cmd = 0;
  t_endMenu = false;
  {
    // The picture is deleted at the end of this block, so the callback must copy it if it wants it
    // for longer.
    const win32::ScopedGdiObject picture(PaintPopup(owner, popup));
    // Without a callback cmd stays 0, as if the user had dismissed the menu.
    if (answerer) cmd = answerer(win32::PopupMenuCall{popup, owner, flags, pt, fromBar, barPos, picture.get()});
  }
  // EndMenu called while the popup was up overrides whatever the callback answered.
  if (t_endMenu) cmd = 0;
  std::vector<std::pair<HMENU, UINT>> path;
  if (cmd) {
    {
      std::lock_guard g(MenuLock());
      path = CommandPath(popup, cmd);
    }
    // Reaching the item opens each submenu on the way.
    for (std::size_t i = 0; i + 1 < path.size() && notify; ++i) {
      // The last path entry is the command itself, so the loop stops one short of it. For a path
      // of (popup, 2), (sub, 0) just one submenu is opened, at position 2.
      const HMENU sub = GetSubMenu(path[i].first, static_cast<int>(path[i].second));
      if (!sub) break;
      // For an item that opens a submenu the low word is its position; for the command further
      // down it is the command id.
      SendMessageW(owner, WM_MENUSELECT, MAKEWPARAM(path[i].second, ItemMenuSelectFlags(path[i].first, path[i].second)),
                   reinterpret_cast<LPARAM>(path[i].first));
      SendMessageW(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(sub), MAKELPARAM(path[i].second, FALSE));
      MeasureOwnerDrawn(owner, sub);
    }
    // Tested after the submenus' init messages, because owners commonly gray or enable items
    // there. An answer that is not in the menu or is grayed counts as no choice.
    if (path.empty() || !ItemChoosable(popup, cmd)) {
      cmd = 0;
    } else if (notify) {
      const auto& last = path.back();
      SendMessageW(owner, WM_MENUSELECT, MAKEWPARAM(cmd, ItemMenuSelectFlags(last.first, last.second)),
                   reinterpret_cast<LPARAM>(last.first));
    }
  }
  if (notify) {
    // Closes submenus from the innermost outwards. For a path of three entries i takes the values
    // 2 and 1; entry 0 is the popup itself, closed by the next send.
    for (std::size_t i = path.size(); i-- > 1;)
      SendMessageW(owner, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(path[i].first), 0);
    SendMessageW(owner, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(popup), 0);
    // Flags of 0xFFFF with a null menu tell the owner that the menu has closed, so it can clear a
    // status line.
    SendMessageW(owner, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    SendMessageW(owner, WM_EXITMENULOOP, fromBar ? FALSE : TRUE, 0);
  }
  return cmd;
}

// Opens the bar item at `pos` of h's menu: its popup through the answerer, or its command.
void TrackBarItem(HWND h, int pos) {
  HMENU bar = WindowMenu(h);
  if (!bar || pos < 0 || pos >= GetMenuItemCount(bar) || t_tracking) return;
  t_tracking = true;
  const HMENU sub = GetSubMenu(bar, pos);
  UINT cmd = 0;
  if (sub) {
    RECT r{};
    // For a bar item the rectangle comes back in screen coordinates; the popup is placed at its
    // lower left corner.
    GetMenuItemRect(h, bar, static_cast<UINT>(pos), &r);
    cmd = RunPopup(h, sub, 0, POINT{r.left, r.bottom}, true, pos, bar);
  } else {
    SendMessageW(h, WM_ENTERMENULOOP, FALSE, 0);
    SendMessageW(h, WM_INITMENU, reinterpret_cast<WPARAM>(bar), 0);
    // The state is read after WM_INITMENU so that changes the owner makes there count.
    // GetMenuState gives -1 if the item has gone in the meantime.
    const UINT state = GetMenuState(bar, static_cast<UINT>(pos), MF_BYPOSITION);
    if (state != static_cast<UINT>(-1) && !(state & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR))) {
      cmd = GetMenuItemID(bar, pos);
      SendMessageW(h, WM_MENUSELECT, MAKEWPARAM(cmd, ItemMenuSelectFlags(bar, static_cast<UINT>(pos))),
                   reinterpret_cast<LPARAM>(bar));
    }
    SendMessageW(h, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    SendMessageW(h, WM_EXITMENULOOP, FALSE, 0);
  }
  t_tracking = false;
  // Posted rather than sent, so the command is handled after tracking has ended and its handler
  // can open a menu of its own.
  if (cmd) PostMessageW(h, WM_COMMAND, MAKEWPARAM(cmd, 0), 0);
}

// Returns the first item whose mnemonic matches, so of two items with the same letter the later
// one is not reached by keyboard. The result is -1 when nothing matches or the menu is gone.
int BarItemByMnemonic(HMENU bar, char16_t ch) {
  const char16_t want = FoldNameChar(ch);
  std::lock_guard g(MenuLock());
  MenuData* m = FindMenu(bar);
  if (!m) return -1;
  for (std::size_t i = 0; i < m->items.size(); ++i)
    if (MenuMnemonicOf(m->items[i].text) == want) return static_cast<int>(i);
  return -1;
}

HWND MenuRootOf(HWND h) {
  HWND root = GetAncestor(h, GA_ROOT);
  return root ? root : h;
}

bool SystemCommand(HWND h, WPARAM wParam, LPARAM lParam) {
  // The low four bits of a system command carry other data. The mouse path sends SC_MOUSEMENU |
  // HTMENU, 0xF095, and the mask brings it back to 0xF090.
  const WPARAM sc = wParam & 0xFFF0;
  // A child has no menu bar, its id slot being used for the control id, so menu and close commands
  // go to the top-level window.
  if ((GetWindowLongW(h, GWL_STYLE) & WS_CHILD) && (sc == SC_KEYMENU || sc == SC_CLOSE)) {
    SendMessageW(MenuRootOf(h), WM_SYSCOMMAND, wParam, lParam);
    return true;
  }
  switch (sc) {
    case SC_KEYMENU: {
      HMENU bar = WindowMenu(h);
      const char16_t ch = static_cast<char16_t>(lParam);
      if (!bar || !IsMenu(bar)) {
        if (ch) MessageBeep(0);
        return true;
      }
      // No character means Alt was pressed alone, or F10: the first bar item opens.
      if (ch == 0) {
        TrackBarItem(h, 0);
        return true;
      }
      if (ch == u' ') return true;  // the window menu is not shown
      int pos = BarItemByMnemonic(bar, ch);
      if (pos < 0) {
        // The owner gets a chance to name an item for a character that no mnemonic matches. The
        // low word of its answer is a position, which TrackBarItem checks against the item count.
        const LRESULT r = SendMessageW(h, WM_MENUCHAR, MAKEWPARAM(ch, MF_POPUP), reinterpret_cast<LPARAM>(bar));
        if (HIWORD(static_cast<DWORD>(r)) == 2) pos = LOWORD(static_cast<DWORD>(r));  // MNC_EXECUTE
      }
      if (pos < 0) MessageBeep(0);
      else TrackBarItem(h, pos);
      return true;
    }
    case SC_MOUSEMENU: {
      RECT bar{};
      std::vector<RECT> items;
      std::vector<MenuItemView> views;
      if (!BarLayout(h, &bar, &items, &views)) return true;
      RECT wr{};
      GetWindowRect(h, &wr);
      // The click is in screen coordinates and the item rectangles are relative to the window. The
      // GET_ macros keep the sign, which matters on a monitor left of or above the primary one.
      const POINT pt{GET_X_LPARAM(lParam) - wr.left, GET_Y_LPARAM(lParam) - wr.top};
      for (std::size_t i = 0; i < items.size(); ++i)
        if (PtInRect(&items[i], pt) && !(views[i].type & MFT_SEPARATOR)) {
          TrackBarItem(h, static_cast<int>(i));
          break;
        }
      return true;
    }
    case SC_CLOSE:
      SendMessageW(h, WM_CLOSE, 0, 0);
      return true;
    case SC_MINIMIZE:
      ShowWindow(h, SW_MINIMIZE);
      return true;
    case SC_MAXIMIZE:
      ShowWindow(h, SW_MAXIMIZE);
      return true;
    case SC_RESTORE:
      ShowWindow(h, SW_RESTORE);
      return true;
    default:
      // Other system commands, such as SC_MOVE and SC_SIZE, are swallowed without effect.
      return true;
  }
}

}  // namespace

bool PrepareMenuCommand(HWND owner, HMENU top, UINT cmd, bool sendInitMenu) {
  std::vector<std::pair<HMENU, UINT>> path;
  {
    std::lock_guard g(MenuLock());
    path = CommandPath(top, cmd);
  }
  // An unknown command returns before any message is sent, so the owner is not disturbed.
  if (path.empty()) return false;
  if (sendInitMenu) SendMessageW(owner, WM_INITMENU, reinterpret_cast<WPARAM>(top), 0);
  for (std::size_t i = 0; i + 1 < path.size(); ++i)
    if (HMENU sub = GetSubMenu(path[i].first, static_cast<int>(path[i].second)))
      SendMessageW(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(sub), MAKELPARAM(path[i].second, FALSE));
  // Looked up afresh, because the owner may have changed the menu while handling the messages
  // above.
  return ItemChoosable(top, cmd);
}

bool DefaultMenuMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  *result = 0;
  switch (msg) {
    case WM_NCHITTEST: {
      RECT bar{};
      std::vector<RECT> items;
      std::vector<MenuItemView> views;
      if (!BarLayout(hWnd, &bar, &items, &views)) return false;
      RECT wr{};
      GetWindowRect(hWnd, &wr);
      const POINT pt{GET_X_LPARAM(lParam) - wr.left, GET_Y_LPARAM(lParam) - wr.top};
      if (!PtInRect(&bar, pt)) return false;
      *result = HTMENU;
      return true;
    }
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:  // a quick second click on the bar opens it again
      if (wParam != static_cast<WPARAM>(HTMENU)) return false;
      // Goes through WM_SYSCOMMAND instead of opening the menu directly, so a window procedure can
      // intercept it.
      SendMessageW(hWnd, WM_SYSCOMMAND, SC_MOUSEMENU | static_cast<WPARAM>(HTMENU), lParam);
      return true;
    case WM_RBUTTONUP: {
      // A right click asks for the window's context menu, at the click's screen point.
      POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ClientToScreen(hWnd, &pt);
      SendMessageW(hWnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hWnd), MAKELPARAM(pt.x, pt.y));
      return true;
    }
    case WM_CONTEXTMENU:
      // Unhandled, it goes to the parent.
      if ((GetWindowLongW(hWnd, GWL_STYLE) & WS_CHILD) && GetParent(hWnd))
        *result = SendMessageW(GetParent(hWnd), WM_CONTEXTMENU, wParam, lParam);
      return true;
    case WM_KEYUP:
      if (wParam != static_cast<WPARAM>(VK_APPS)) return false;
      // The point (-1, -1) marks a context menu asked for by keyboard, with no mouse position.
      SendMessageW(hWnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hWnd), MAKELPARAM(-1, -1));
      return true;
    // The menu keys become WM_SYSCOMMAND to the window that has them (the focus window), which a
    // control may act on; unhandled in a child, it goes on to the top-level window.
    case WM_SYSKEYDOWN: {
      // Bit 30 is set when the key was already down, so auto-repeat of a held Alt does not raise
      // the flag again after another key has cleared it.
      const bool repeat = (lParam & (1 << 30)) != 0;
      if (wParam == static_cast<WPARAM>(VK_MENU)) {
        if (!repeat) t_altAlone = true;
        return true;
      }
      t_altAlone = false;
      // Shift+F10 must be tested before plain F10, or it would open the menu bar instead of the
      // context menu.
      if (wParam == static_cast<WPARAM>(VK_F10) && GetKeyState(VK_SHIFT) < 0)
        SendMessageW(hWnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hWnd), MAKELPARAM(-1, -1));
      else if (wParam == static_cast<WPARAM>(VK_F10))
        SendMessageW(hWnd, WM_SYSCOMMAND, SC_KEYMENU, 0);
      else if (wParam == static_cast<WPARAM>(kMenuVkF4) && (lParam & (1 << 29)))
        SendMessageW(hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      return true;
    }
    case WM_SYSKEYUP:
      if (wParam == static_cast<WPARAM>(VK_MENU) && t_altAlone) {
        t_altAlone = false;
        SendMessageW(hWnd, WM_SYSCOMMAND, SC_KEYMENU, 0);
      }
      return true;
    case WM_SYSCHAR:
      t_altAlone = false;
      // Bit 29 tells that Alt was held with the character. The character travels in lParam, where
      // SystemCommand looks for the mnemonic.
      if (lParam & (1 << 29)) SendMessageW(hWnd, WM_SYSCOMMAND, SC_KEYMENU, wParam);
      return true;
    case WM_SYSCOMMAND:
      return SystemCommand(hWnd, wParam, lParam);
    case WM_NCDESTROY:
      // A window's menu bar goes with it.
      if (HMENU m = WindowMenu(hWnd)) DestroyMenu(m);
      // Returns false so that the rest of the default processing for this message still runs.
      return false;
    default:
      return false;
  }
}

void PaintMenuBar(HWND h) {
  RECT bar{};
  std::vector<RECT> items;
  std::vector<MenuItemView> views;
  if (!BarLayout(h, &bar, &items, &views)) return;
  HMENU menu = WindowMenu(h);
  MeasureOwnerDrawn(h, menu);
  // Laid out again, since measuring may have changed item widths and the owner may have changed
  // the menu.
  BarLayout(h, &bar, &items, &views);
  // A window DC has its origin at the window's corner, the same origin BarLayout uses, and it
  // reaches the non-client area where the bar lies.
  const win32::ScopedGetDC window_dc(h, GetWindowDC(h));
  const HDC dc = window_dc.get();
  if (!dc) return;
  FillRect(dc, &bar, GetSysColorBrush(COLOR_MENU));
  const win32::ScopedSelectObject with_font(dc, GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  for (std::size_t i = 0; i < views.size(); ++i) {
    const MenuItemView& v = views[i];
    RECT r = items[i];
    if (v.type & MFT_SEPARATOR) continue;
    if (v.type & MFT_OWNERDRAW) {
      DRAWITEMSTRUCT dis{ODT_MENU, 0, v.sub ? static_cast<UINT>(reinterpret_cast<ULONG_PTR>(v.sub)) : v.id,
                         ODA_DRAWENTIRE, OwnerDrawState(v.state), reinterpret_cast<HWND>(menu), dc, r, v.data};
      SendMessageW(h, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis));
      continue;
    }
    SetTextColor(dc, GetSysColor((v.state & MF_GRAYED) ? COLOR_GRAYTEXT : COLOR_MENUTEXT));
    std::u16string text = v.text;
    if (auto tab = text.find(u'\t'); tab != std::u16string::npos) text.resize(tab);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  }
}

}  // namespace win32::user

using namespace win32::user;

namespace win32 {

// Returns the previous callback so that the caller can put it back later.
PopupMenuAnswerer SetPopupMenuAnswerer(PopupMenuAnswerer answerer) {
  std::lock_guard g(AnswererLock());
  PopupMenuAnswerer old = std::move(PopupAnswerer());
  PopupAnswerer() = std::move(answerer);
  return old;
}

}  // namespace win32

HMENU GetMenu(HWND hWnd) { return WindowMenu(hWnd); }

BOOL SetMenu(HWND hWnd, HMENU hMenu) {
  if (hMenu && !IsMenu(hMenu)) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  {
    std::lock_guard g(WindowLock());
    auto w = FindWinOrFail(hWnd);
    if (!w) return FALSE;
    // A child's id slot holds its control id, which a menu handle would overwrite.
    if (w->style & WS_CHILD) {
      SetLastError(ERROR_CHILD_WINDOW_NOMENU_CODE);
      return FALSE;
    }
    w->id = reinterpret_cast<LONG_PTR>(hMenu);
  }
  // Called after the window lock is released, because it sends messages. SWP_FRAMECHANGED has the
  // non-client area worked out anew, so the client area gives up or regains the bar's height. The
  // previous menu is not destroyed here.
  SetWindowPos(hWnd, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return TRUE;
}

BOOL DrawMenuBar(HWND hWnd) {
  if (!IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (!GetMenu(hWnd)) return FALSE;
  // A wParam of 1 stands for the whole frame instead of an update region.
  SendMessageW(hWnd, WM_NCPAINT, 1, 0);
  return TRUE;
}

BOOL GetMenuItemRect(HWND hWnd, HMENU hMenu, UINT uItem, LPRECT lprcItem) {
  if (!lprcItem) return FALSE;
  if (hWnd && hMenu == GetMenu(hWnd)) {
    RECT bar{};
    std::vector<RECT> items;
    std::vector<MenuItemView> views;
    if (!BarLayout(hWnd, &bar, &items, &views) || uItem >= items.size()) return FALSE;
    RECT wr{};
    GetWindowRect(hWnd, &wr);
    *lprcItem = items[uItem];
    // Bar items are reported in screen coordinates, unlike the popup items below.
    OffsetRect(lprcItem, wr.left, wr.top);
    return TRUE;
  }
  // Items of a popup, relative to its top-left corner.
  const auto views = MenuItemsOf(hMenu);
  std::vector<RECT> rects;
  PopupLayout(views, &rects);
  if (uItem >= rects.size()) return FALSE;
  *lprcItem = rects[uItem];
  return TRUE;
}

HMENU GetSystemMenu(HWND hWnd, BOOL bRevert) {
  // One window menu per window, kept as a property so that it goes with the window's props.
  static const char16_t* const kProp = u"VeldraSystemMenu";
  HMENU m = static_cast<HMENU>(GetPropW(hWnd, kProp));
  if (bRevert) {
    if (m) {
      RemovePropW(hWnd, kProp);
      DestroyMenu(m);
    }
    return nullptr;
  }
  // A menu the program destroyed itself is still in the property; IsMenu notices that and a new
  // one is built.
  if (m && IsMenu(m)) return m;
  if (!IsWindow(hWnd)) return nullptr;
  m = CreatePopupMenu();
  AppendMenuW(m, MF_STRING, SC_RESTORE, u"&Restore");
  AppendMenuW(m, MF_STRING, SC_MOVE, u"&Move");
  AppendMenuW(m, MF_STRING, SC_SIZE, u"&Size");
  AppendMenuW(m, MF_STRING, SC_MINIMIZE, u"Mi&nimize");
  AppendMenuW(m, MF_STRING, SC_MAXIMIZE, u"Ma&ximize");
  AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(m, MF_STRING, SC_CLOSE, u"&Close\tAlt+F4");
  SetPropW(hWnd, kProp, m);
  return m;
}

BOOL TrackPopupMenuEx(HMENU hMenu, UINT uFlags, int x, int y, HWND hwnd, LPTPMPARAMS /*lptpm*/) {
  if (!IsMenu(hMenu)) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (t_tracking && !(uFlags & TPM_RECURSE)) {
    SetLastError(ERROR_POPUP_ALREADY_ACTIVE_CODE);
    return FALSE;
  }
  // With TPM_RECURSE a nested call leaves the flag alone, so the outer menu still counts as open
  // when the inner one returns.
  const bool outer = !t_tracking;
  t_tracking = true;
  const UINT cmd = RunPopup(hwnd, hMenu, uFlags, POINT{x, y}, false, -1, nullptr);
  if (outer) t_tracking = false;
  // With TPM_RETURNCMD the result is the command itself, 0 meaning no choice, and no WM_COMMAND is
  // posted.
  if (uFlags & TPM_RETURNCMD) return static_cast<BOOL>(cmd);
  if (cmd) PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(cmd, 0), 0);
  return TRUE;
}

BOOL TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int /*nReserved*/, HWND hWnd, const RECT* /*prcRect*/) {
  return TrackPopupMenuEx(hMenu, uFlags, x, y, hWnd, nullptr);
}

// Merely leaves a request on the calling thread; RunPopup acts on it once the callback returns.
BOOL EndMenu() {
  if (!t_tracking) return FALSE;
  t_endMenu = true;
  return TRUE;
}
