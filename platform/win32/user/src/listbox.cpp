// The ListBox control: items with text and data, single, multiple and extended selection,
// sorting (case-insensitive, or WM_COMPAREITEM for owner data), owner drawing, keyboard and
// mouse selection, type-ahead by prefix. The same procedure serves the list of a combo box
// ("ComboLBox"), which reports to its combo box instead of its parent.
#include "win32/listbox.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "control_util.h"
#include "list_controls_internal.h"
#include "user_internal.h"
#include "win32/charcase.h"
#include "win32/gdi_draw.h"
#include "win32/input.h"
#include "win32/message.h"
#include "win32/notify.h"
#include "win32/paint.h"
#include "win32/rect.h"
#include "win32/syscolor.h"
#include "win32/systime.h"
#include "win32/windowpos.h"

namespace win32::user {

namespace {

// A pause longer than this, in milliseconds, between typed characters makes the next one start a
// new prefix.
constexpr DWORD kListTypeAheadMs = 1000;

// One row. In a list that keeps strings, text is the caption and data is a separate value set with
// LB_SETITEMDATA; in a list without strings, text stays empty and data holds the value passed when
// the row was inserted.
struct ListItem {
  std::u16string text;
  ULONG_PTR data = 0;
  // Read by multiple-selection lists; in single selection it is kept in step with curSel, which is
  // what painting and LB_GETSEL use there.
  bool selected = false;
  int height = 0;  // owner-draw variable only
};

// State of one list window, handed to every helper below. curSel, caret, anchor and top are
// indexes into items, so whatever inserts or removes a row must shift them too. caret and top are
// 0 in an empty list, so check Valid or items.empty() before indexing with them.
struct ListState {
  HWND hwnd = nullptr;
  HWND combo = nullptr;  // set when the list belongs to a combo box
  std::vector<ListItem> items;
  int curSel = -1;  // single selection
  // The row with the focus rectangle, from which keys and type-ahead move. In a multiple-selection
  // list it can move without selecting anything.
  int caret = 0;
  int anchor = -1;  // none until a click, a key or LB_SETANCHORINDEX sets it
  // First row drawn. Scrolling is by whole rows, so the vertical position is this index and not a
  // pixel offset.
  int top = 0;
  // Height of each row unless the list is LBS_OWNERDRAWVARIABLE, where every item carries its own.
  int itemHeight = 16;
  // In pixels; widens the row rectangles when it is larger than the client area.
  int horizontalExtent = 0;
  bool focused = false;
  bool tracking = false;
  // Set when a press or drag altered the selection; the button release turns it into a single
  // LBN_SELCHANGE.
  bool changedWhileTracking = false;
  HFONT font = nullptr;
  ControlMeasureDc measure;
  // The prefix typed so far; typedAt is the tick count of its last character.
  std::u16string typed;
  DWORD typedAt = 0;

  // Read from the window on each call and not cached, so a style changed later takes effect at
  // once.
  DWORD Style() const { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }
  bool Multi() const { return (Style() & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }
  bool Extended() const { return (Style() & LBS_EXTENDEDSEL) != 0; }
  bool NoSel() const { return (Style() & LBS_NOSEL) != 0; }
  bool OwnerDraw() const { return (Style() & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0; }
  bool Variable() const { return (Style() & LBS_OWNERDRAWVARIABLE) != 0; }
  // An owner-drawn list keeps strings only when LBS_HASSTRINGS asks for it; otherwise inserting,
  // finding and reading text all work on the data value.
  bool HasStrings() const { return !OwnerDraw() || (Style() & LBS_HASSTRINGS); }
  int Count() const { return static_cast<int>(items.size()); }
  bool Valid(INT_PTR i) const { return i >= 0 && i < Count(); }
  int HeightOf(int i) const { return Variable() && Valid(i) ? items[static_cast<std::size_t>(i)].height : itemHeight; }
  int ClientHeight() const {
    RECT c{};
    GetClientRect(hwnd, &c);
    return c.bottom - c.top;
  }
  // Items that fit wholly from top down (at least one).
  int PageSize() const {
    // With 16-pixel rows and a 50-pixel client area the sums run 16, 32, 48, 64, so the result is
    // 3. The n > 0 test lets a first row taller than the window still count.
    int n = 0, y = 0;
    for (int i = top; i < Count(); ++i) {
      y += HeightOf(i);
      if (y > ClientHeight() && n > 0) break;
      ++n;
    }
    return std::max(1, n);
  }
  // The rectangle is in client coordinates measured from top, so rows scrolled away upwards get
  // negative ones: with top 5 and 16-pixel rows, row 3 spans -32 to -16.
  RECT ItemRect(int i) const {
    RECT c{};
    GetClientRect(hwnd, &c);
    int y = 0;
    if (i >= top)
      for (int k = top; k < i; ++k) y += HeightOf(k);
    else
      for (int k = i; k < top; ++k) y -= HeightOf(k);
    return {0, y, std::max<LONG>(c.right, horizontalExtent), y + HeightOf(i)};
  }
  // The item at a client point (clamped to the items), and whether the point is outside.
  int ItemAt(POINT p, bool* outside) const {
    RECT c{};
    GetClientRect(hwnd, &c);
    if (outside) *outside = p.x < c.left || p.x >= c.right || p.y < c.top || p.y >= c.bottom;
    if (items.empty()) return -1;
    int y = 0;
    // A point above the client area gives the row just before the first one shown, so dragging
    // upwards scrolls one row at a time.
    if (p.y < 0) return std::max(0, top - 1);
    // The walk does not stop at the bottom of the client area, so a captured drag below the window
    // still finds the row that would lie there.
    for (int i = top; i < Count(); ++i) {
      y += HeightOf(i);
      if (p.y < y) return i;
    }
    // Below the last row counts as outside even when the point is within the client area; the last
    // row is still returned for drags.
    if (outside) *outside = true;
    return Count() - 1;
  }
  // The last item shown, wholly or in part.
  int LastVisible() const {
    // Unlike PageSize this includes a row that is cut off: with 16-pixel rows in 50 pixels and top
    // 0 it returns 3, the fourth row, while PageSize gives 3 whole rows.
    int i = top, y = 0;
    while (i + 1 < Count() && y + HeightOf(i) < ClientHeight()) y += HeightOf(i++);
    return i;
  }
};


// Takes a copy and upper-cases it in place, so the stored text keeps its case. Sorting and
// searching both compare folded text.
std::u16string ListFold(std::u16string s) {
  if (!s.empty()) CharUpperBuffW(s.data(), static_cast<DWORD>(s.size()));
  return s;
}

// The window that receives owner-draw messages, and the id and type it knows the items by.
HWND ListOwner(const ListState& l) { return GetParent(l.combo ? l.combo : l.hwnd); }
UINT ListCtlId(const ListState& l) {
  return static_cast<UINT>(GetWindowLongPtrW(l.combo ? l.combo : l.hwnd, GWLP_ID));
}
UINT ListCtlType(const ListState& l) { return l.combo ? ODT_COMBOBOX : ODT_LISTBOX; }

// Tells the parent (or the combo box); false when the list did not survive it.
bool ListNotify(ListState& l, WORD code) {
  const HWND h = l.hwnd;
  if (l.combo) {
    SendMessageW(l.combo, kComboListNotify, code, reinterpret_cast<LPARAM>(h));
  } else {
    // The focus and out-of-space codes go out without LBS_NOTIFY; selection changes and double
    // clicks need that style. A combo box gets every code whatever the style.
    const bool always = code == LBN_SETFOCUS || code == LBN_KILLFOCUS || code == LBN_ERRSPACE;
    if (always || (l.Style() & LBS_NOTIFY)) SendCommandToParent(h, code);
  }
  return IsWindow(h) != FALSE;
}

void ListRedraw(ListState& l) {
  if (!(l.Style() & LBS_NOREDRAW)) InvalidateRect(l.hwnd, nullptr, TRUE);
}

// Negative, zero or positive as item a sorts before, with or after an item with text/data b.
int ListCompare(ListState& l, int index, const std::u16string& text, ULONG_PTR data) {
  const ListItem& it = l.items[static_cast<std::size_t>(index)];
  if (l.HasStrings()) {
    // The folded strings are compared by code unit, not by language rules: "apple" sorts before
    // "Banana" because APPLE is less than BANANA, and "_" sorts after the letters A to Z.
    const std::u16string a = ListFold(it.text), b = ListFold(text);
    return a < b ? -1 : (a == b ? 0 : 1);
  }
  COMPAREITEMSTRUCT cis{};
  cis.CtlType = ListCtlType(l);
  cis.CtlID = ListCtlId(l);
  cis.hwndItem = l.combo ? l.combo : l.hwnd;
  cis.itemID1 = static_cast<UINT>(index);
  cis.itemData1 = it.data;
  // The new item has no place in the list yet, so its index is given as -1.
  cis.itemID2 = static_cast<UINT>(-1);
  cis.itemData2 = data;
  return static_cast<int>(SendMessageW(ListOwner(l), WM_COMPAREITEM, cis.CtlID, reinterpret_cast<LPARAM>(&cis)));
}

// Asks the owner for a row height. A valid index stores the answer in that item; any other index,
// such as -1, stores it as the common height. The current common height is the default if the
// owner leaves the field alone, and the result is kept at 1 or more so that rows never collapse.
void ListMeasure(ListState& l, int index) {
  MEASUREITEMSTRUCT mis{};
  mis.CtlType = ListCtlType(l);
  mis.CtlID = ListCtlId(l);
  mis.itemID = static_cast<UINT>(std::max(index, 0));
  mis.itemHeight = static_cast<UINT>(l.itemHeight);
  if (l.Valid(index)) mis.itemData = l.items[static_cast<std::size_t>(index)].data;
  SendMessageW(ListOwner(l), WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
  if (l.Valid(index)) l.items[static_cast<std::size_t>(index)].height = std::max<int>(1, static_cast<int>(mis.itemHeight));
  else l.itemHeight = std::max<int>(1, static_cast<int>(mis.itemHeight));
}

// Returns the new row's index or LB_ERR. With sorted set the index argument is ignored; otherwise
// -1 appends and an index equal to the count is also accepted.
LRESULT ListInsert(ListState& l, INT_PTR index, LPARAM value, bool sorted) {
  ListItem item;
  if (l.HasStrings()) {
    const auto* s = reinterpret_cast<const char16_t*>(value);
    // A null pointer is stored as an empty string.
    item.text = s ? s : u"";
  } else {
    item.data = static_cast<ULONG_PTR>(value);
  }
  if (sorted) {
    int lo = 0, hi = l.Count();
    // Binary search, so it relies on the rows already being in order; LB_INSERTSTRING places rows
    // without sorting and can break that. Inserting b into a, b, b, c tests row 2 (equal, lo = 3),
    // then row 3 (greater, hi = 3), and gives index 3.
    while (lo < hi) {  // after equal items, as the list would append them
      const int mid = (lo + hi) / 2;
      if (ListCompare(l, mid, item.text, item.data) <= 0) lo = mid + 1;
      else hi = mid;
      // Each comparison may have run the owner's WM_COMPAREITEM handler, which can destroy the
      // list.
      if (!IsWindow(l.hwnd)) return LB_ERR;
    }
    index = lo;
  } else if (index == -1) {
    index = l.Count();
  } else if (index < 0 || index > l.Count()) {
    return LB_ERR;
  }
  const int i = static_cast<int>(index);
  l.items.insert(l.items.begin() + i, std::move(item));
  // Rows at or after i moved down by one, so the indexes follow their rows. The value -1 is below
  // any i and stays as it is.
  if (l.curSel >= i) ++l.curSel;
  // The count already includes the new row, so the test leaves the caret on row 0 when the first
  // row goes into an empty list.
  if (l.caret >= i && l.Count() > 1) ++l.caret;
  if (l.anchor >= i && l.Count() > 1) ++l.anchor;
  // Must follow the insertion, because the height is written into the item at index i.
  if (l.Variable()) ListMeasure(l, i);
  ListRedraw(l);
  return i;
}

// Lets the owner free what the item's data refers to. An ordinary list sends this only for items
// with non-zero data; an owner-drawn one sends it for each item.
void ListDeleteNotice(ListState& l, int i) {
  const ListItem& it = l.items[static_cast<std::size_t>(i)];
  if (!l.OwnerDraw() && it.data == 0) return;
  DELETEITEMSTRUCT dis{};
  dis.CtlType = ListCtlType(l);
  dis.CtlID = ListCtlId(l);
  dis.itemID = static_cast<UINT>(i);
  dis.hwndItem = l.combo ? l.combo : l.hwnd;
  dis.itemData = it.data;
  if (HWND owner = ListOwner(l)) SendMessageW(owner, WM_DELETEITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
}

LRESULT ListDelete(ListState& l, INT_PTR index) {
  if (!l.Valid(index)) return LB_ERR;
  const int i = static_cast<int>(index);
  ListDeleteNotice(l, i);
  // The owner may have destroyed the list or removed rows while handling WM_DELETEITEM, so both
  // are checked again before erasing.
  if (!IsWindow(l.hwnd) || !l.Valid(i)) return LB_ERR;
  l.items.erase(l.items.begin() + i);
  if (l.curSel == i) l.curSel = -1;
  else if (l.curSel > i) --l.curSel;
  // A caret on the deleted row stays at the same index and so lands on the following row. Deleting
  // the last of 5 rows with the caret on it (4) leaves 4 rows, and the caret drops to 3.
  if (l.caret > i || l.caret >= l.Count()) l.caret = std::max(0, l.caret - 1);
  if (l.anchor > i || l.anchor >= l.Count()) l.anchor = std::max(0, l.anchor - 1);
  // The line above can leave 0 here; an empty list has no anchor.
  if (l.items.empty()) l.anchor = -1;
  l.top = std::clamp(l.top, 0, std::max(0, l.Count() - 1));
  ListRedraw(l);
  return l.Count();
}

// The notices go out before the items are cleared, since each one reads the item it reports.
void ListReset(ListState& l) {
  for (int i = 0; i < l.Count(); ++i) ListDeleteNotice(l, i);
  l.items.clear();
  l.curSel = -1;
  l.caret = l.top = 0;
  l.anchor = -1;
  ListRedraw(l);
}

LRESULT ListFind(ListState& l, INT_PTR start, LPARAM value, bool exact) {
  const int n = l.Count();
  if (n == 0) return LB_ERR;
  // The search begins after start and wraps around, so start itself is tried last: with 5 rows and
  // start 2 the order is 3, 4, 0, 1, 2. A start of -1 or past the end begins at row 0.
  const int first = start < 0 || start >= n ? 0 : static_cast<int>(start) + 1;
  const std::u16string want = l.HasStrings() ? ListFold(reinterpret_cast<const char16_t*>(value) ? reinterpret_cast<const char16_t*>(value) : u"") : u"";
  for (int k = 0; k < n; ++k) {
    const int i = (first + k) % n;
    const ListItem& it = l.items[static_cast<std::size_t>(i)];
    // Without strings the search value is matched against the item data itself, and exact makes no
    // difference.
    if (!l.HasStrings()) {
      if (it.data == static_cast<ULONG_PTR>(value)) return i;
      continue;
    }
    const std::u16string have = ListFold(it.text);
    // A prefix search with an empty string matches the first row tried.
    if (exact ? have == want : have.compare(0, want.size(), want) == 0) return i;
  }
  return LB_ERR;
}

// Scrolls by the least amount that shows row i. PageSize is computed anew at each step because
// rows may differ in height; the l.top < i test ends the loop when row i alone is taller than the
// window.
void ListEnsureVisible(ListState& l, int i) {
  if (!l.Valid(i)) return;
  if (i < l.top) {
    l.top = i;
  } else {
    while (i >= l.top + l.PageSize() && l.top < i) ++l.top;
  }
}

// Single selection: selects i (-1 none), which becomes the caret and the anchor; a LBS_NOSEL
// list only moves its caret. Returns whether the selection changed.
bool ListSelectSingle(ListState& l, int i) {
  // Done before the early returns, so choosing the row that is already selected still brings the
  // caret and anchor to it. With -1 both stay where they are.
  if (l.Valid(i)) l.caret = l.anchor = i;
  if (l.NoSel()) {
    ListRedraw(l);
    return false;
  }
  if (l.curSel == i) return false;
  if (l.Valid(l.curSel)) l.items[static_cast<std::size_t>(l.curSel)].selected = false;
  l.curSel = i;
  if (l.Valid(i)) l.items[static_cast<std::size_t>(i)].selected = true;
  ListRedraw(l);
  return true;
}

// Multiple selection: sets [a, b] (either order) to on, others untouched unless exclusive.
bool ListSelectRange(ListState& l, int a, int b, bool on, bool exclusive) {
  if (l.NoSel()) return false;
  if (a > b) std::swap(a, b);
  bool changed = false;
  for (int i = 0; i < l.Count(); ++i) {
    const bool inside = i >= a && i <= b;
    bool& sel = l.items[static_cast<std::size_t>(i)].selected;
    // Outside the range a row keeps its state, or is cleared when exclusive. Comparing before
    // writing makes the result true only for a real change, which decides whether LBN_SELCHANGE is
    // sent.
    const bool want = inside ? on : (exclusive ? false : sel);
    if (sel != want) sel = want, changed = true;
  }
  if (changed) ListRedraw(l);
  return changed;
}

// Moves the caret as the keyboard or the mouse does, selecting per style; returns whether the
// selection changed.
bool ListMoveTo(ListState& l, int i, bool shift, bool ctrl) {
  if (!l.Valid(i)) return false;
  bool changed = false;
  if (!l.Multi()) {
    changed = ListSelectSingle(l, i);
  } else if (l.Extended()) {
    // Shift selects from the anchor to i and clears the rest, or adds to the rest with Ctrl; the
    // anchor stays, so with anchor 2, going to 5 and then back to 3 leaves 2 to 3 selected. A
    // plain move selects i alone and sets the anchor there. Ctrl alone moves only the caret, as
    // does any move in an LBS_MULTIPLESEL list.
    if (shift) {
      if (!l.Valid(l.anchor)) l.anchor = l.caret;  // no anchor yet: the extension starts at the caret
      changed = ListSelectRange(l, l.anchor, i, true, !ctrl);
    } else if (!ctrl) {
      changed = ListSelectRange(l, i, i, true, true);
      l.anchor = i;
    }
  }
  // Set after the selection step, which may have needed the old caret as its anchor.
  l.caret = i;
  ListEnsureVisible(l, i);
  ListRedraw(l);
  return changed;
}

void ListTypeAhead(ListState& l, char16_t c) {
  const DWORD now = GetTickCount();
  // The unsigned subtraction stays correct when the tick count wraps around to zero.
  if (now - l.typedAt > kListTypeAheadMs) l.typed.clear();
  l.typedAt = now;
  l.typed += c;
  if (!l.HasStrings() || l.items.empty()) return;
  // A repeated first letter steps to the next item; a longer prefix may stay on the caret.
  const INT_PTR from = l.typed.size() > 1 ? l.caret - 1 : l.caret;
  LRESULT i = ListFind(l, from, reinterpret_cast<LPARAM>(l.typed.c_str()), false);
  // Typing "a" twice quickly makes "aa"; if no row starts with that, the prefix falls back to "a"
  // and the search starts after the caret, so the key steps through the rows beginning with a.
  if (i == LB_ERR && l.typed.size() > 1) {
    l.typed.assign(1, c);
    i = ListFind(l, l.caret, reinterpret_cast<LPARAM>(l.typed.c_str()), false);
  }
  if (i == LB_ERR) return;
  if (ListMoveTo(l, static_cast<int>(i), false, false)) ListNotify(l, LBN_SELCHANGE);
}

void ListKey(ListState& l, int vk) {
  const bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
  if (l.Style() & LBS_WANTKEYBOARDINPUT && !l.combo) {
    // The parent may answer -2 when it has handled the key itself, a row index to move to, or -1
    // to get the default handling below.
    const LRESULT r = SendMessageW(GetParent(l.hwnd), WM_VKEYTOITEM, MAKEWPARAM(vk, l.caret), reinterpret_cast<LPARAM>(l.hwnd));
    if (!IsWindow(l.hwnd) || r == -2) return;
    if (r >= 0) {
      if (ListMoveTo(l, static_cast<int>(r), false, false)) ListNotify(l, LBN_SELCHANGE);
      return;
    }
  }
  int to = l.caret;
  const int page = l.PageSize();
  switch (vk) {
    case VK_UP: to = l.caret - 1; break;
    case VK_DOWN: to = l.caret + 1; break;
    // A page is one row less than what fits, so one row stays in view for orientation: with 10
    // rows shown the caret moves 9. The step is at least 1.
    case VK_PRIOR: to = l.caret - (page - 1 > 0 ? page - 1 : 1); break;
    case VK_NEXT: to = l.caret + (page - 1 > 0 ? page - 1 : 1); break;
    case VK_HOME: to = 0; break;
    case VK_END: to = l.Count() - 1; break;
    case VK_SPACE:
      // In an extended list Space toggles only with Ctrl held; in a single-selection list it does
      // nothing.
      if (l.Multi() && !l.NoSel() && l.Valid(l.caret) && (!l.Extended() || ctrl)) {
        bool& sel = l.items[static_cast<std::size_t>(l.caret)].selected;
        sel = !sel;
        l.anchor = l.caret;
        ListRedraw(l);
        ListNotify(l, LBN_SELCHANGE);
      }
      return;
    default: return;
  }
  if (l.items.empty()) return;
  // The steps above may run past either end; clamping here keeps the caret on the first or last
  // row.
  to = std::clamp(to, 0, l.Count() - 1);
  if ((l.Multi() && !l.Extended()) || l.NoSel()) {  // the caret moves alone
    l.caret = to;
    ListEnsureVisible(l, to);
    ListRedraw(l);
    return;
  }
  if (ListMoveTo(l, to, shift, ctrl)) ListNotify(l, LBN_SELCHANGE);
}

void ListMouseDown(ListState& l, POINT p, WPARAM keys, bool dbl) {
  const HWND h = l.hwnd;
  // A combo box's list leaves the focus to the combo box (and its edit).
  const HWND focus = GetFocus();
  const HWND takes = l.combo ? l.combo : h;
  // The focus is left alone if the combo box or one of its children already has it. SetFocus runs
  // focus handlers, so the list is checked again afterwards.
  if (focus != takes && !(l.combo && focus && IsChild(l.combo, focus))) {
    SetFocus(takes);
    if (!IsWindow(h)) return;
  }
  bool outside = false;
  const int i = l.ItemAt(p, &outside);
  if (i < 0 || outside) return;
  bool changed = false;
  if (l.NoSel()) {
    l.caret = i;
    ListRedraw(l);
  } else if (l.Multi() && !l.Extended()) {
    bool& sel = l.items[static_cast<std::size_t>(i)].selected;
    sel = !sel;
    l.caret = l.anchor = i;
    changed = true;
    ListRedraw(l);
  } else if (l.Extended() && (keys & MK_CONTROL) && !(keys & MK_SHIFT)) {
    bool& sel = l.items[static_cast<std::size_t>(i)].selected;
    sel = !sel;
    l.caret = l.anchor = i;
    changed = true;
    ListRedraw(l);
  } else {
    changed = ListMoveTo(l, i, (keys & MK_SHIFT) != 0, (keys & MK_CONTROL) != 0);
  }
  // A double click reports at once and starts no drag: first the selection change, if there was
  // one, then LBN_DBLCLK.
  if (dbl) {
    if (changed && !ListNotify(l, LBN_SELCHANGE)) return;
    ListNotify(l, LBN_DBLCLK);
    return;
  }
  // For a single press the notification waits for the button release, so a drag over many rows
  // reports once. Capture keeps the mouse messages coming when the pointer leaves the list.
  l.tracking = true;
  l.changedWhileTracking = changed;
  SetCapture(h);
}

void ListMouseMove(ListState& l, POINT p) {
  // A drag does nothing in an LBS_MULTIPLESEL list, where each click toggles one row.
  if (!l.tracking || (l.Multi() && !l.Extended())) return;
  const int i = l.ItemAt(p, nullptr);
  if (i < 0 || i == l.caret) return;
  // In an extended list a drag acts as Shift and stretches the selection from the anchor set by
  // the press; in a single-selection list the selection follows the pointer.
  if (ListMoveTo(l, i, l.Extended(), false)) l.changedWhileTracking = true;
}

void ListMouseUp(ListState& l) {
  if (!l.tracking) return;
  // Cleared before the capture is released, because ReleaseCapture sends WM_CAPTURECHANGED back
  // into this procedure. That handler leaves changedWhileTracking alone, so it can still be tested
  // below.
  l.tracking = false;
  if (GetCapture() == l.hwnd) ReleaseCapture();
  if (l.changedWhileTracking) {
    l.changedWhileTracking = false;
    ListNotify(l, LBN_SELCHANGE);
  }
}

void ListPaint(ListState& l) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(l.hwnd, &ps);
  if (!dc) return;
  RECT client{};
  GetClientRect(l.hwnd, &client);
  HBRUSH bg = ControlColorBrush(l.combo ? l.combo : l.hwnd, dc, WM_CTLCOLORLISTBOX);
  FillRect(dc, &client, bg);
  HGDIOBJ oldFont = SelectObject(dc, l.font ? l.font : ControlDefaultFont());
  const bool enabled = !(l.Style() & WS_DISABLED);
  // Read after the WM_CTLCOLORLISTBOX step, so a text colour set in the device context there is
  // used for the unselected rows.
  const COLORREF text = enabled ? GetTextColor(dc) : GetSysColor(COLOR_GRAYTEXT);
  SetBkMode(dc, TRANSPARENT);
  for (int i = l.top; i < l.Count(); ++i) {
    RECT r = l.ItemRect(i);
    if (r.top >= client.bottom) break;
    const ListItem& it = l.items[static_cast<std::size_t>(i)];
    const bool selected = l.Multi() ? it.selected : i == l.curSel;
    const bool focus = l.focused && i == l.caret;
    if (l.OwnerDraw()) {
      DRAWITEMSTRUCT dis{};
      dis.CtlType = ListCtlType(l);
      dis.CtlID = ListCtlId(l);
      dis.itemID = static_cast<UINT>(i);
      dis.itemAction = ODA_DRAWENTIRE;
      dis.itemState = (selected ? ODS_SELECTED : 0) | (focus ? ODS_FOCUS : 0) | (enabled ? 0 : ODS_DISABLED);
      dis.hwndItem = l.hwnd;
      dis.hDC = dc;
      dis.rcItem = r;
      dis.itemData = it.data;
      SendMessageW(ListOwner(l), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
      // The owner's drawing code may have destroyed the list.
      if (!IsWindow(l.hwnd)) return;
      continue;
    }
    if (selected) {
      FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
      SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    } else {
      // Set again for each row, since a selected row before it leaves the highlight colour behind.
      SetTextColor(dc, text);
    }
    TextOutW(dc, r.left + 2, r.top, it.text.c_str(), static_cast<int>(it.text.size()));
    if (focus) DrawFocusRect(dc, &r);
  }
  SelectObject(dc, oldFont);
  EndPaint(l.hwnd, &ps);
}

// Selects or deselects the items from a to b (either order), the part of them that exists.
void ListSelectClipped(ListState& l, int a, int b, bool on) {
  if (a > b) std::swap(a, b);
  // A range wholly before or after the items is dropped; one that overlaps is cut to the rows that
  // exist, so -3 to 2 acts on 0 to 2.
  if (b < 0 || a >= l.Count()) return;
  ListSelectRange(l, std::max(a, 0), std::min(b, l.Count() - 1), on, false);
}

// The item nearest a client point, with the high word 1 when the point lies outside the client
// area or below the items; a point outside answers the nearest item shown.
LRESULT ListItemFromPoint(const ListState& l, POINT p) {
  RECT c{};
  GetClientRect(l.hwnd, &c);
  if (l.items.empty()) return MAKELONG(0, 1);
  bool outside = !PtInRect(&c, p);
  // Moves the point to the nearest client pixel before the lookup, so a point above the window
  // yields the top row and not the one scrolled off before it. The inner max keeps the clamp
  // bounds in order when the client area is empty.
  const POINT inside{std::clamp<LONG>(p.x, c.left, std::max(c.left, c.right - 1)),
                     std::clamp<LONG>(p.y, c.top, std::max(c.top, c.bottom - 1))};
  bool below = false;
  const int i = std::min(l.ItemAt(inside, &below), l.LastVisible());
  outside = outside || below;
  return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(i), outside ? 1 : 0));
}

// Writes the selected indexes in ascending order, at most max of them, and returns how many. The
// caller's buffer must hold max ints; with a null buffer they are only counted, still up to max.
LRESULT ListGetSelItems(ListState& l, WPARAM max, LPARAM buffer) {
  if (!l.Multi()) return LB_ERR;
  auto* out = reinterpret_cast<int*>(buffer);
  LRESULT n = 0;
  for (int i = 0; i < l.Count() && static_cast<WPARAM>(n) < max; ++i)
    if (l.items[static_cast<std::size_t>(i)].selected) {
      if (out) out[n] = i;
      ++n;
    }
  return n;
}

LRESULT ListMessage(ListState& l, UINT m, WPARAM w, LPARAM lp) {
  const HWND h = l.hwnd;
  // Going through int makes a 32-bit -1 (0xFFFFFFFF) in wParam a true -1 on 64-bit builds as well.
  const auto index = static_cast<INT_PTR>(static_cast<int>(w));
  switch (m) {
    case WM_PAINT: ListPaint(l); return 0;
    // ListPaint fills the whole client area, so erasing first would only flicker.
    case WM_ERASEBKGND: return 1;
    case WM_SETFONT:
      l.font = reinterpret_cast<HFONT>(w);
      l.measure.SetFont(l.font);
      // Owner-drawn rows keep the height their owner gave them.
      if (!l.OwnerDraw()) l.itemHeight = std::max<int>(1, l.measure.Metrics().tmHeight);
      if (LOWORD(static_cast<DWORD>(lp))) ListRedraw(l);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(l.font);
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
      l.focused = true;
      ListRedraw(l);
      ListNotify(l, LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      l.focused = false;
      ListRedraw(l);
      ListNotify(l, LBN_KILLFOCUS);
      return 0;
    case WM_SIZE: case WM_ENABLE: ListRedraw(l); return 0;
    case WM_KEYDOWN: ListKey(l, static_cast<int>(w)); return 0;
    case WM_CHAR:
      // Leaves out control characters and the space, which ListKey handles as a toggle; a typed
      // prefix therefore cannot contain a space.
      if (w > 0x20) ListTypeAhead(l, static_cast<char16_t>(w));
      return 0;
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK:
      ListMouseDown(l, {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}, w, m == WM_LBUTTONDBLCLK);
      return 0;
    case WM_MOUSEMOVE: ListMouseMove(l, {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}); return 0;
    case WM_LBUTTONUP: ListMouseUp(l); return 0;
    case WM_CAPTURECHANGED: l.tracking = false; return 0;
    case WM_MOUSEWHEEL: {
      // Turning the wheel away from the user scrolls up three rows, towards the user down three,
      // whatever the size of the turn.
      const int by = static_cast<SHORT>(HIWORD(w)) > 0 ? -3 : 3;
      l.top = std::clamp(l.top + by, 0, std::max(0, l.Count() - 1));
      ListRedraw(l);
      return 0;
    }
    // Gives the owner its WM_DELETEITEM messages for the remaining items while the window still
    // exists.
    case WM_DESTROY: ListReset(l); return 0;
    case LB_ADDSTRING: return ListInsert(l, -1, lp, (l.Style() & LBS_SORT) != 0);
    case LB_INSERTSTRING: return ListInsert(l, index, lp, false);
    case LB_DELETESTRING: return ListDelete(l, index);
    case LB_RESETCONTENT: ListReset(l); return LB_OKAY;
    case LB_GETCOUNT: return l.Count();
    case LB_INITSTORAGE:
      l.items.reserve(l.items.size() + w);
      return static_cast<LRESULT>(l.items.capacity());
    case LB_GETTEXT: case LB_GETTEXTLEN: {
      if (!l.Valid(index)) return LB_ERR;
      const ListItem& it = l.items[static_cast<std::size_t>(index)];
      if (!l.HasStrings()) {
        // Without strings the caller's buffer receives the data value, and the length reported is
        // its size in bytes.
        if (m == LB_GETTEXT && lp) *reinterpret_cast<ULONG_PTR*>(lp) = it.data;
        return sizeof(ULONG_PTR);
      }
      if (m == LB_GETTEXT && lp) {
        // No length is passed in, so the buffer must have room for the text and its terminator;
        // LB_GETTEXTLEN gives the length without the terminator.
        auto* buf = reinterpret_cast<char16_t*>(lp);
        std::copy(it.text.begin(), it.text.end(), buf);
        buf[it.text.size()] = 0;
      }
      return static_cast<LRESULT>(it.text.size());
    }
    case LB_GETITEMDATA:
      return l.Valid(index) ? static_cast<LRESULT>(l.items[static_cast<std::size_t>(index)].data) : LB_ERR;
    case LB_SETITEMDATA:
      if (!l.Valid(index)) return LB_ERR;
      l.items[static_cast<std::size_t>(index)].data = static_cast<ULONG_PTR>(lp);
      return TRUE;
    case LB_FINDSTRING: return ListFind(l, index, lp, false);
    case LB_FINDSTRINGEXACT: return ListFind(l, index, lp, true);
    case LB_SELECTSTRING: {
      const LRESULT i = ListFind(l, index, lp, false);
      if (i == LB_ERR || l.NoSel()) return LB_ERR;
      // In a multiple-selection list only the caret moves to the match; no row is selected.
      if (l.Multi()) l.caret = static_cast<int>(i);
      else ListSelectSingle(l, static_cast<int>(i));
      ListEnsureVisible(l, static_cast<int>(i));
      return i;
    }
    case LB_SETCURSEL:
      if (l.Multi() || l.NoSel()) return LB_ERR;
      // Clearing the selection returns LB_ERR even though it succeeds.
      if (index == -1) {
        ListSelectSingle(l, -1);
        return LB_ERR;
      }
      if (!l.Valid(index)) return LB_ERR;
      ListSelectSingle(l, static_cast<int>(index));
      ListEnsureVisible(l, static_cast<int>(index));
      return index;
    case LB_GETCURSEL:
      if (l.NoSel()) return LB_ERR;
      // With multiple selection this is the caret row, which need not be selected.
      if (l.Multi()) return l.items.empty() ? LB_ERR : l.caret;
      return l.curSel;
    case LB_SETSEL: {
      if (!l.Multi() || l.NoSel()) return LB_ERR;
      const auto i = static_cast<INT_PTR>(static_cast<int>(lp));
      // An index of -1 applies the state to every row and leaves caret and anchor where they are.
      if (i == -1) {
        ListSelectRange(l, 0, l.Count() - 1, w != 0, false);
        return LB_OKAY;
      }
      if (!l.Valid(i)) return LB_ERR;
      ListSelectRange(l, static_cast<int>(i), static_cast<int>(i), w != 0, false);
      l.caret = l.anchor = static_cast<int>(i);
      return LB_OKAY;
    }
    case LB_GETSEL:
      if (!l.Valid(index)) return LB_ERR;
      return l.Multi() ? (l.items[static_cast<std::size_t>(index)].selected ? 1 : 0) : (index == l.curSel ? 1 : 0);
    case LB_GETSELCOUNT:
      if (!l.Multi()) return LB_ERR;
      return std::count_if(l.items.begin(), l.items.end(), [](const ListItem& it) { return it.selected; });
    case LB_GETSELITEMS: return ListGetSelItems(l, w, lp);
    case LB_SELITEMRANGE:
      if (!l.Multi() || l.NoSel()) return LB_ERR;
      ListSelectClipped(l, LOWORD(static_cast<DWORD>(lp)), HIWORD(static_cast<DWORD>(lp)), w != 0);
      return LB_OKAY;
    case LB_SELITEMRANGEEX: {
      if (!l.Multi() || l.NoSel()) return LB_ERR;
      const int a = static_cast<int>(w), b = static_cast<int>(lp);
      // For example, 2 and 5 select rows 2 to 5, while 5 and 2 clear the same rows.
      ListSelectClipped(l, a, b, a <= b);  // first after last deselects the range
      return LB_OKAY;
    }
    case LB_GETTOPINDEX: return l.top;
    case LB_SETTOPINDEX:
      // Index 0 is accepted for an empty list, although it names no row.
      if (!l.Valid(index) && !(index == 0 && l.items.empty())) return LB_ERR;
      l.top = static_cast<int>(index);
      ListRedraw(l);
      return LB_OKAY;
    case LB_GETITEMRECT: {  // any item, shown or scrolled away
      auto* r = reinterpret_cast<RECT*>(lp);
      if (!l.Valid(index) || !r) return LB_ERR;
      *r = l.ItemRect(static_cast<int>(index));
      return 1;
    }
    case LB_ITEMFROMPOINT: return ListItemFromPoint(l, {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
    case LB_GETITEMHEIGHT: return l.Variable() ? (l.Valid(index) ? l.HeightOf(static_cast<int>(index)) : LB_ERR) : l.itemHeight;
    case LB_SETITEMHEIGHT: {
      const int height = static_cast<int>(LOWORD(static_cast<DWORD>(lp)));
      if (height <= 0 || height > 255) return LB_ERR;
      if (l.Variable()) {
        if (!l.Valid(index)) return LB_ERR;
        l.items[static_cast<std::size_t>(index)].height = height;
      } else {
        l.itemHeight = height;
      }
      ListRedraw(l);
      return LB_OKAY;
    }
    case LB_GETHORIZONTALEXTENT: return l.horizontalExtent;
    case LB_SETHORIZONTALEXTENT: l.horizontalExtent = static_cast<int>(w); return 0;
    case LB_GETCARETINDEX: return l.items.empty() ? 0 : l.caret;
    case LB_SETCARETINDEX:
      if (!l.Valid(index)) return LB_ERR;
      l.caret = static_cast<int>(index);
      ListEnsureVisible(l, l.caret);
      ListRedraw(l);
      return LB_OKAY;
    case LB_GETANCHORINDEX: return l.Valid(l.anchor) ? l.anchor : LB_ERR;
    case LB_SETANCHORINDEX:
      if (!l.Valid(index)) return LB_ERR;
      l.anchor = static_cast<int>(index);
      return LB_OKAY;
    case kListAttachCombo:
      l.combo = reinterpret_cast<HWND>(lp);
      return 0;
    case kListTrackAt: {  // the combo box tracks the mouse over its dropped list
      bool outside = false;
      const int i = l.ItemAt({GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}, &outside);
      if (outside || i < 0) return LB_ERR;
      // No LBN_SELCHANGE is sent from here; the combo box learns the row from the return value.
      // The test spares a redraw for each mouse move within the same row.
      if (i != l.curSel) ListMoveTo(l, i, false, false);
      return i;
    }
    default: break;
  }
  return DefWindowProcW(h, m, w, lp);
}

}  // namespace

LRESULT CALLBACK ListBoxWndProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  LRESULT result = 0;
  ListState* s = ControlStateFor<ListState>(h, m, w, l, &result);
  if (!s) return result;
  if (m == WM_CREATE) {
    const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(l);
    // Starting height from the measuring context, until WM_SETFONT, LB_SETITEMHEIGHT or the owner
    // sets another.
    s->itemHeight = std::max<int>(1, s->measure.Metrics().tmHeight);
    // The creation parameter is taken as the combo box's window only when the list has the
    // LBS_COMBOBOX style.
    if (cs && (cs->style & LBS_COMBOBOX) && cs->lpCreateParams)
      s->combo = static_cast<HWND>(cs->lpCreateParams);
    // Must come after combo is set, because the combo decides which window is asked and under what
    // control type and id. Variable-height lists are measured row by row on insertion instead.
    if (s->Style() & LBS_OWNERDRAWFIXED) ListMeasure(*s, -1);
    return 0;
  }
  return ListMessage(*s, m, w, l);
}

}  // namespace win32::user
