// The list view: its messages, items, selection and columns.
#include "win32/listview.h"

#include <algorithm>
#include <iterator>
#include <numeric>

#include "listview_control.h"
#include "win32/crt_text.h"
#include "win32/gdi_bitmap.h"
#include "win32/header.h"
#include "win32/input.h"
#include "win32/scrollbar.h"
#include "win32/tooltip.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_window_dc.h"

namespace win32::comctl {

namespace {

// Turns window messages into changes of the model m_, which holds items, columns and the
// selection, and tells the parent window about them through WM_NOTIFY. Handle decodes each message
// and passes the larger jobs to the methods above it, which usually finish by refreshing the
// scroll bars and repainting. Cell contents are read through GetItem, which answers from m_ or
// asks the parent when the list is owner-data or the value is a callback. Selection and focus live
// in m_.sel, apart from the per-item state bits; SetStates and Select build a target copy that
// ApplySelection commits. Column changes go both to m_ and to the header child window, whose own
// notifications come back through HeaderNotify. The parent may alter the list while it handles a
// notification, so many paths check an index again after sending one.
bool LvIsCallbackText(LPCWSTR s) { return s == LPSTR_TEXTCALLBACKW; }

}  // namespace

// --- notifications

LRESULT ListView::NotifyListView(UINT code, int item, int sub, UINT newState, UINT oldState, UINT changed, POINT pt) {
  NMLISTVIEW nm{};
  nm.iItem = item;
  nm.iSubItem = sub;
  nm.uNewState = newState;
  nm.uOldState = oldState;
  nm.uChanged = changed;
  nm.ptAction = pt;
  // An item of -1 stands for the whole list and leaves lParam at zero, as does an owner-data list,
  // which has no stored param to report.
  if (!m_.ownerData && m_.Valid(item)) nm.lParam = m_.items[static_cast<std::size_t>(item)].param;
  // The parent's answer is passed back because LVN_ITEMCHANGING and LVN_DELETEALLITEMS give a
  // nonzero reply a meaning.
  return Notify(&nm.hdr, code);
}

// --- items

int ListView::SortedPosition(const std::u16string& text) {
  // Binary search, so the items must already be in the order that the sort style names. Comparison
  // ignores case and uses the text as shown, which may query the parent for callback items.
  const bool down = (Style() & LVS_SORTDESCENDING) != 0;
  int lo = 0, hi = m_.Count();
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    const int c = _wcsicmp(Shown(mid, 0).text.c_str(), text.c_str());
    // Equal texts send the search to the right, so a new item lands after its equals. Inserting
    // "b" into a, b, b, c: mid 2 is equal, lo becomes 3; mid 3 is greater, hi becomes 3; the
    // result is 3.
    if (down ? c >= 0 : c <= 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// Returns the index the item really got, which can differ from iItem in a sorted list, or -1 on
// refusal. Owner-data lists store no items, and sub-items are set through SetItem on an existing
// row.
int ListView::InsertItem(const LVITEMW& it) {
  if (m_.ownerData || it.iSubItem != 0 || it.iItem < 0) return -1;
  LvItem item;
  if (it.mask & LVIF_TEXT) {
    // The callback marker is a special pointer value and not the address of a string, so it has to
    // be recognised before pszText is read as text.
    if (LvIsCallbackText(it.pszText))
      item.textCallback = true;
    else if (it.pszText)
      item.text = it.pszText;
  }
  if (it.mask & LVIF_IMAGE) item.image = it.iImage;
  if (it.mask & LVIF_PARAM) item.param = it.lParam;
  if (it.mask & LVIF_INDENT) item.indent = it.iIndent;
  // Selection and focus are stripped here because m_.sel is their single home; a second copy in
  // item.state would go stale.
  if (it.mask & LVIF_STATE) item.state = it.state & it.stateMask & ~(LVIS_SELECTED | LVIS_FOCUSED);
  // With check boxes on, an item without a state image gets image 1, the unchecked box that
  // UseCheckBoxes adds first.
  if ((ex_ & LVS_EX_CHECKBOXES) && !(item.state & LVIS_STATEIMAGEMASK)) item.state |= INDEXTOSTATEIMAGEMASK(1);
  int at = it.iItem;
  // A sort style overrides the requested index. Callback items keep the requested one, since they
  // carry no text of their own to place them by.
  if ((Style() & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) && !item.textCallback) at = SortedPosition(item.text);
  at = m_.InsertItem(at, std::move(item));
  if (it.mask & LVIF_STATE) {
    const UINT bits = it.state & it.stateMask;
    if (bits & LVIS_SELECTED) {
      // Single-selection lists hold at most one selected index, so the old one goes before the new
      // one is added. These edits go straight into m_.sel and do not pass through ApplySelection.
      if (Single()) m_.sel.selected.Clear();
      m_.sel.selected.Add(at, at);
    }
    if (bits & LVIS_FOCUSED) m_.sel.focus = at;
  }
  // Sent once the item is in the model and its selection is set, so a parent that queries the list
  // from its handler finds the new row.
  NotifyListView(LVN_INSERTITEM, at, 0, 0, 0, 0);
  UpdateScrollBars();
  Redraw();
  return at;
}

bool ListView::DeleteItem(int i) {
  if (!m_.Valid(i)) return false;
  // The label edit belongs to the row that is about to vanish, so it is ended before the row is
  // announced as deleted.
  if (edit_ && editItem_ == i) EndEdit(false);
  // The item still exists at this point, which lets NotifyListView fill in lParam; a parent can
  // use it to release its own data.
  NotifyListView(LVN_DELETEITEM, i, 0, 0, 0, 0);
  if (!m_.Valid(i)) return false;  // the parent changed the list meanwhile
  m_.EraseItem(i);
  // Rows below the deleted one move up by one, and the row being edited must follow: deleting row
  // 2 while row 5 is edited makes it row 4.
  if (editItem_ > i) --editItem_;
  UpdateScrollBars();
  Redraw();
  return true;
}

void ListView::DeleteAll(bool destroying) {
  if (edit_) EndEdit(false);
  // A nonzero answer means the parent does not want a separate LVN_DELETEITEM for each row.
  // Owner-data lists skip those messages in either case.
  const bool quiet = NotifyListView(LVN_DELETEALLITEMS, -1, 0, 0, 0, 0) != 0;
  if (!quiet && !m_.ownerData)
    for (int i = 0; i < m_.Count(); ++i) NotifyListView(LVN_DELETEITEM, i, 0, 0, 0, 0);
  m_.EraseAll();
  // The remembered range would name rows that are gone, so it is reset to -1, meaning none.
  hintFrom_ = hintTo_ = -1;
  // A window being destroyed needs no new scroll range or repaint.
  if (destroying) return;
  scrollX_ = scrollY_ = 0;
  UpdateScrollBars();
  Redraw();
}

// Works in two stages: fields the control stores are filled at once, the rest are collected in ask
// and fetched with a single LVN_GETDISPINFOW. False means a null pointer or a bad index; a parent
// that leaves the request unanswered still gives true.
bool ListView::GetItem(LVITEMW* it) {
  if (!it || !m_.Valid(it->iItem) || it->iSubItem < 0) return false;
  const int i = it->iItem, sub = it->iSubItem;
  UINT ask = 0;  // what the parent supplies
  UINT askState = 0;
  // A null item marks an owner-data list, so the tests on it below route text, image, param and
  // indent to the parent.
  const LvItem* item = m_.ownerData ? nullptr : &m_.items[static_cast<std::size_t>(i)];
  // Passing false looks the cell up without creating it. A cell that was never set is null and
  // reads as empty text with no image.
  const LvSubItem* si = sub > 0 ? m_.Sub(i, sub, false) : nullptr;
  if (it->mask & LVIF_TEXT) {
    const bool callback = !item || (sub == 0 ? item->textCallback : si && si->textCallback);
    if (callback)
      ask |= LVIF_TEXT;
    else
      CopyText(sub == 0 ? item->text : (si ? si->text : std::u16string()), it->pszText, it->cchTextMax);
  }
  if (it->mask & LVIF_IMAGE) {
    const int image = !item ? I_IMAGECALLBACK : sub == 0 ? item->image : (si ? si->image : I_IMAGENONE);
    if (image == I_IMAGECALLBACK)
      ask |= LVIF_IMAGE;
    else
      it->iImage = image;
  }
  // Param, indent and state belong to the whole row. For a sub-item those mask bits are passed
  // over and the caller's fields stay as they were.
  if (sub == 0) {
    if (it->mask & LVIF_PARAM) {
      if (item)
        it->lParam = item->param;
      else
        ask |= LVIF_PARAM;
    }
    if (it->mask & LVIF_INDENT) {
      if (item && item->indent != I_INDENTCALLBACK)
        it->iIndent = item->indent;
      else
        ask |= LVIF_INDENT;
    }
    if (it->mask & LVIF_STATE) {
      // The live selection and focus are merged in here, because item->state does not hold them.
      const UINT own = (item ? item->state : 0) | SelFocusState(i);
      it->state = own & it->stateMask;
      // Bits in the callback mask come from the parent; owner data keeps no check state either.
      askState = callbackMask_ & it->stateMask & ~(LVIS_SELECTED | LVIS_FOCUSED);
      if (m_.ownerData && (ex_ & LVS_EX_CHECKBOXES)) askState |= it->stateMask & LVIS_STATEIMAGEMASK;
      if (askState) ask |= LVIF_STATE;
    }
  }
  if (!ask) return true;
  NMLVDISPINFOW di{};
  // The copy carries the caller's own text pointer and size, so the parent can write straight into
  // the final buffer. The mask is then narrowed to what is missing.
  di.item = *it;
  di.item.mask = ask;
  di.item.stateMask = askState;
  // Zeroed so that bits the parent does not answer read as clear.
  di.item.state = 0;
  // Without this, a parent that ignores the text request would leave the caller with whatever was
  // in the buffer before.
  if ((ask & LVIF_TEXT) && it->pszText && it->cchTextMax > 0) it->pszText[0] = 0;
  Notify(&di.hdr, LVN_GETDISPINFOW);
  // An answer through another pointer is copied to the caller's buffer. An answer written in place
  // gets a forced terminator in the last slot, in case the parent filled the buffer completely.
  if (ask & LVIF_TEXT) {
    // The parent may answer in our buffer or with a pointer of its own.
    if (di.item.pszText && di.item.pszText != it->pszText && !LvIsCallbackText(di.item.pszText))
      CopyText(std::u16string(di.item.pszText), it->pszText, it->cchTextMax);
    else if (it->pszText && it->cchTextMax > 0)
      it->pszText[it->cchTextMax - 1] = 0;
  }
  if (ask & LVIF_IMAGE) it->iImage = di.item.iImage;
  if (ask & LVIF_PARAM) it->lParam = di.item.lParam;
  if (ask & LVIF_INDENT) it->iIndent = di.item.iIndent;
  // Only the bits that were asked for are replaced. With own state 0x0002, askState 0xF000 and an
  // answer of 0x2000, the result is 0x2002.
  if (ask & LVIF_STATE) it->state = (it->state & ~askState) | (di.item.state & askState);
  // LVIF_DI_SETITEM: the parent asks us to keep what it gave.
  if ((di.item.mask & LVIF_DI_SETITEM) && !m_.ownerData && sub == 0) {
    LvItem& keep = m_.items[static_cast<std::size_t>(i)];
    // Clearing textCallback makes later reads come from the stored text and ends the requests for
    // this label.
    if ((ask & LVIF_TEXT) && it->pszText) keep.text = it->pszText, keep.textCallback = false;
    if (ask & LVIF_IMAGE) keep.image = it->iImage;
  }
  return true;
}

// Common reader of a cell for sorting, searching and measuring. Text is limited to 259 characters
// plus the terminator, and a cell that GetItem refuses comes back as a default LvShown.
LvShown ListView::Shown(int i, int sub) {
  WCHAR buf[260] = {};
  LVITEMW it{};
  // Only what is shown is asked for: owner-data parents keep no lParam or indent for the control.
  it.mask = LVIF_TEXT;
  if (sub == 0 || (ex_ & LVS_EX_SUBITEMIMAGES)) it.mask |= LVIF_IMAGE;
  if (sub == 0) it.mask |= LVIF_STATE | (m_.ownerData ? 0u : LVIF_PARAM | LVIF_INDENT);
  it.iItem = i;
  it.iSubItem = sub;
  it.pszText = buf;
  it.cchTextMax = 260;
  it.stateMask = ~0u;
  // Stays in place when the mask leaves the image out, so sub-items without LVS_EX_SUBITEMIMAGES
  // report no image.
  it.iImage = I_IMAGENONE;
  LvShown s;
  if (!GetItem(&it)) return s;
  s.text = buf;
  s.image = it.iImage;
  s.state = it.state;
  s.param = it.lParam;
  s.indent = it.iIndent;
  return s;
}

// State bits take their own route through SetStates, with its notifications; the remaining fields
// are stored directly. A change of state that the parent vetoes does not make this return false.
bool ListView::SetItem(const LVITEMW& it) {
  if (!m_.Valid(it.iItem) || it.iSubItem < 0) return false;
  const int i = it.iItem;
  if (it.mask & LVIF_STATE) SetStates(i, it.state, it.stateMask);
  if (m_.ownerData) return true;  // the parent keeps everything but the state
  const UINT changed = it.mask & (LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM | LVIF_INDENT);
  if (!changed) return true;
  // A nonzero answer is a veto and nothing but the state has been touched yet. Sub-item changes
  // are stored without asking or telling the parent.
  if (it.iSubItem == 0 && NotifyListView(LVN_ITEMCHANGING, i, 0, 0, 0, changed)) return false;
  // The handler may have deleted rows, so the index is tested again before it is used on the
  // vector.
  if (!m_.Valid(i)) return false;
  if (it.iSubItem == 0) {
    LvItem& item = m_.items[static_cast<std::size_t>(i)];
    if (it.mask & LVIF_TEXT) {
      item.textCallback = LvIsCallbackText(it.pszText);
      // Callback and null text are both stored as an empty string; the flag on the line above
      // tells them apart.
      item.text = item.textCallback || !it.pszText ? u"" : it.pszText;
    }
    if (it.mask & LVIF_IMAGE) item.image = it.iImage;
    if (it.mask & LVIF_PARAM) item.param = it.lParam;
    if (it.mask & LVIF_INDENT) item.indent = it.iIndent;
    // The reference item is not used after this call, as the parent's handler could reshape the
    // vector it points into.
    NotifyListView(LVN_ITEMCHANGED, i, 0, 0, 0, changed);
  } else {
    // Passing true creates the cell if this sub-item was never set, so there is something to write
    // to.
    LvSubItem* s = m_.Sub(i, it.iSubItem, true);
    if (it.mask & LVIF_TEXT) {
      s->textCallback = LvIsCallbackText(it.pszText);
      s->text = s->textCallback || !it.pszText ? u"" : it.pszText;
    }
    if (it.mask & LVIF_IMAGE) s->image = it.iImage;
  }
  Redraw();
  return true;
}

// An index of -1 addresses all items. The mask is split in two: selection and focus become a
// target for ApplySelection, the other bits are stored item by item below.
void ListView::SetStates(int i, UINT state, UINT mask) {
  if (i != -1 && !m_.Valid(i)) return;
  if (mask & (LVIS_SELECTED | LVIS_FOCUSED)) {
    // Edits are made on a copy, because ApplySelection works out what to announce from the
    // difference between this target and the live m_.sel.
    LvSelectionState t = m_.sel;
    if (mask & LVIS_SELECTED) {
      const bool on = (state & LVIS_SELECTED) != 0;
      if (i == -1) {
        t.selected.Clear();
        // Selecting all is one range, whatever the number of rows. In a single-selection list the
        // request leaves the target empty.
        if (on && !Single() && m_.Count() > 0) t.selected.Add(0, m_.Count() - 1);
      } else if (on) {
        if (Single()) t.selected.Clear();
        t.selected.Add(i, i);
      } else {
        t.selected.Remove(i, i);
      }
    }
    if (mask & LVIS_FOCUSED) {
      // Focus can be given to one real row but not to -1. Taking it away works for -1, or for the
      // row that holds it; clearing it on some other row changes nothing.
      if ((state & LVIS_FOCUSED) && i != -1)
        t.focus = i;
      else if (!(state & LVIS_FOCUSED) && (i == -1 || t.focus == i))
        t.focus = -1;
    }
    ApplySelection(t);
  }
  const UINT other = mask & ~(LVIS_SELECTED | LVIS_FOCUSED);
  if (!other || m_.ownerData) return;
  const int first = i == -1 ? 0 : i, last = i == -1 ? m_.Count() - 1 : i;
  // Count is read on each pass because handlers called in the loop can shorten the list.
  for (int k = first; k <= last && k < m_.Count(); ++k) {
    const UINT old = m_.items[static_cast<std::size_t>(k)].state;
    // Bits outside the mask survive. Ticking a check box uses other 0xF000 and state 0x2000, so
    // 0x1000 becomes 0x2000.
    const UINT next = (old & ~other) | (state & other);
    if (next == old) continue;
    // Selection and focus are added to both the old and the new value, so the parent sees complete
    // states that differ only in the bits being changed.
    const UINT sf = SelFocusState(k);
    // A veto applies to this row alone and the loop goes on with the next.
    if (NotifyListView(LVN_ITEMCHANGING, k, 0, next | sf, old | sf, LVIF_STATE)) continue;
    if (!m_.Valid(k)) break;
    m_.items[static_cast<std::size_t>(k)].state = next;
    NotifyListView(LVN_ITEMCHANGED, k, 0, next | sf, old | sf, LVIF_STATE);
  }
  Redraw();
}

// Moves m_.sel to the target and announces the differences. Owner-data lists take the whole target
// first and are then told about it, in ranges and without a veto. Stored items are asked and
// changed one at a time, so the result can fall short of the target.
void ListView::ApplySelection(const LvSelectionState& target) {
  // A copy is required, since m_.sel is overwritten below while the old selection and focus are
  // still needed.
  const LvSelectionState old = m_.sel;
  const auto changed = LvIndexSet::Difference(old.selected, target.selected);
  if (m_.ownerData) {
    // Narrowing a selection of many to one item or none reads as "all deselected" first.
    LvIndexSet base = old.selected;
    if (old.selected.Count() > 1 && target.selected.Count() <= 1) {
      NotifyListView(LVN_ITEMCHANGED, -1, 0, 0, LVIS_SELECTED, LVIF_STATE);
      // After the message for item -1 the parent counts all rows as deselected, so the comparison
      // restarts from nothing. Going from rows 2 to 5 to row 3 alone sends -1 and then one change
      // for row 3, with no selected bit in its old state.
      base.Clear();
    }
    // Committed before the row messages, so that SelFocusState returns the new state for them.
    m_.sel = target;
    m_.sel.selected.Truncate(m_.Count());
    // Old states are rebuilt from base and the old focus, because m_.sel already holds the new
    // ones.
    auto was = [&](int k) { return (base.Contains(k) ? LVIS_SELECTED : 0u) | (old.focus == k ? LVIS_FOCUSED : 0u); };
    // Rows already reported for a selection change. Their message included the focus bit, so the
    // focus step below must not report them again.
    std::vector<int> told;
    for (const auto& [first, last] : LvIndexSet::Difference(base, m_.sel.selected)) {
      // A single row gets an ordinary LVN_ITEMCHANGED. A longer range gets one LVN_ODSTATECHANGED,
      // so selecting a million rows costs one message.
      if (first == last) {
        NotifyListView(LVN_ITEMCHANGED, first, 0, SelFocusState(first), was(first), LVIF_STATE);
        told.push_back(first);
        continue;
      }
      NMLVODSTATECHANGE od{};
      od.iFrom = first;
      od.iTo = last;
      // The states for the range are read from its first row.
      od.uNewState = m_.sel.selected.Contains(first) ? LVIS_SELECTED : 0;
      od.uOldState = base.Contains(first) ? LVIS_SELECTED : 0;
      Notify(&od.hdr, LVN_ODSTATECHANGED);
    }
    if (old.focus != m_.sel.focus)
      for (int k : {old.focus, m_.sel.focus})
        if (m_.Valid(k) && std::find(told.begin(), told.end(), k) == told.end())
          NotifyListView(LVN_ITEMCHANGED, k, 0, SelFocusState(k), was(k), LVIF_STATE);
    Redraw();
    return;
  }
  std::vector<int> touched;
  // Ranges are spread into single indexes here, because each stored item can be vetoed separately.
  for (const auto& [first, last] : changed)
    for (int k = first; k <= last; ++k) touched.push_back(k);
  if (old.focus != target.focus) {
    if (old.focus >= 0) touched.push_back(old.focus);
    if (target.focus >= 0) touched.push_back(target.focus);
  }
  std::sort(touched.begin(), touched.end());
  // A row that changes both selection and focus was collected twice; after this it gets one pair
  // of messages carrying both bits.
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  for (int k : touched) {
    if (!m_.Valid(k)) continue;
    // Read from the live selection and not from old, since a handler called for an earlier row may
    // have moved it. If the row is already as wanted, the test below skips it.
    const UINT was = SelFocusState(k);
    const UINT now = (target.selected.Contains(k) ? LVIS_SELECTED : 0u) | (target.focus == k ? LVIS_FOCUSED : 0u);
    if (was == now) continue;
    // The row's remaining state bits are added to both sides, which gives the parent full states
    // to compare.
    const UINT rest = m_.items[static_cast<std::size_t>(k)].state;
    if (NotifyListView(LVN_ITEMCHANGING, k, 0, now | rest, was | rest, LVIF_STATE)) continue;
    if (!m_.Valid(k)) continue;
    if (now & LVIS_SELECTED)
      m_.sel.selected.Add(k, k);
    else
      m_.sel.selected.Remove(k, k);
    // Focus is dropped only while k still holds it. Otherwise, handling the old row could wipe the
    // focus that this loop has just given to a row with a lower index.
    if (now & LVIS_FOCUSED)
      m_.sel.focus = k;
    else if (m_.sel.focus == k)
      m_.sel.focus = -1;
    NotifyListView(LVN_ITEMCHANGED, k, 0, now | rest, was | rest, LVIF_STATE);
  }
  // The anchor changes without a notification, and one that no longer names a row becomes -1.
  m_.sel.anchor = m_.Valid(target.anchor) ? target.anchor : -1;
  Redraw();
}

void ListView::Select(LvSelectOp op, int i) {
  if (!m_.Valid(i)) return;
  // LvApplySelect works out the target from the current selection, and ApplySelection takes care
  // of the vetoes and messages, as it does for SetStates.
  ApplySelection(LvApplySelect(m_.sel, op, i, Single()));
}

int ListView::Find(int start, const LVFINDINFOW& f) {
  const int n = m_.Count();
  if (n == 0) return -1;
  // Large values of start are caught before the addition, so start + 1 cannot overflow. With 10
  // items, 3 gives 4, while 9 gives 10, which means wrap or give up.
  int from = start < 0 ? 0 : start >= n - 1 ? n : start + 1;  // the search starts after `start`
  if (from >= n) {
    if (!(f.flags & LVFI_WRAP)) return -1;
    from = 0;
  }
  if (m_.ownerData) {
    // The control has no texts to search, so the parent does the search. Its answer is accepted
    // only if it names an existing row.
    NMLVFINDITEMW nm{};
    nm.iStart = from;
    nm.lvfi = f;
    const LRESULT r = Notify(&nm.hdr, LVN_ODFINDITEMW);
    return m_.Valid(static_cast<int>(r)) ? static_cast<int>(r) : -1;
  }
  const std::u16string want = (f.flags & (LVFI_STRING | LVFI_PARTIAL | LVFI_SUBSTRING)) && f.psz ? f.psz : u"";
  // Both flags compare just the first want.size() characters, ignoring case. An empty search text
  // therefore matches any row in this mode.
  const bool partial = (f.flags & (LVFI_PARTIAL | LVFI_SUBSTRING)) != 0;
  auto matches = [&](int k) {
    // Matching by param takes precedence over text. With neither asked for, the first row examined
    // matches.
    if (f.flags & LVFI_PARAM) return m_.items[static_cast<std::size_t>(k)].param == f.lParam;
    if (f.flags & (LVFI_STRING | LVFI_PARTIAL | LVFI_SUBSTRING)) {
      const std::u16string t = Shown(k, 0).text;
      return (partial ? _wcsnicmp(t.c_str(), want.c_str(), want.size()) : _wcsicmp(t.c_str(), want.c_str())) == 0;
    }
    return true;
  };
  // The nearest search looks at all rows and takes no account of start.
  if (f.flags & LVFI_NEARESTXY) {
    int best = -1;
    long long bestD = 0;
    for (int k = 0; k < n; ++k) {
      const RECT r = Parts(k).bounds;
      // Squared distance to the top left corner, summed in 64 bits: 50000 pixels squared is
      // 2500000000, more than a signed 32-bit value holds. On a tie the lower index stays.
      const long long dx = r.left - f.pt.x, dy = r.top - f.pt.y, d = dx * dx + dy * dy;
      if (best < 0 || d < bestD) best = k, bestD = d;
    }
    return best;
  }
  for (int k = from; k < n; ++k)
    if (matches(k)) return k;
  // The second pass covers the rows before from, start itself included. With 10 items and start 3,
  // the order is 4 to 9 and then 0 to 3.
  if (f.flags & LVFI_WRAP)
    for (int k = 0; k < from; ++k)
      if (matches(k)) return k;
  return -1;
}

bool ListView::Sort(PFNLVCOMPARE compare, LPARAM sortParam, bool byIndex) {
  if (m_.ownerData || !compare) return false;
  // The edit is tied to a row by index, and sorting would put a different item at that index.
  if (edit_) EndEdit(false);
  std::vector<int> order(m_.items.size());
  std::iota(order.begin(), order.end(), 0);
  // The callback reads the list as it was: items move only once the order is known.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    // The two sort messages differ only here: one hands the callback row indexes, the other the
    // stored params. Rows that compare equal keep their relative order.
    const LPARAM x = byIndex ? a : m_.items[static_cast<std::size_t>(a)].param;
    const LPARAM y = byIndex ? b : m_.items[static_cast<std::size_t>(b)].param;
    return compare(x, y, sortParam) < 0;
  });
  // The callback is application code and could have added or removed items; an order of a
  // different length does not fit the list and is dropped.
  if (order.size() != m_.items.size()) return false;
  m_.Permute(order);
  Redraw();
  return true;
}

void ListView::ItemActivate(int i, POINT pt) {
  NMITEMACTIVATE nm{};
  nm.iItem = i;
  nm.ptAction = pt;
  nm.uKeyFlags = KeyFlags();
  // The message is sent even for an index that names no row, with state and lParam left at zero.
  if (m_.Valid(i)) {
    // Activation changes no state, so old and new are the same.
    nm.uNewState = nm.uOldState = SelFocusState(i);
    if (!m_.ownerData) nm.lParam = m_.items[static_cast<std::size_t>(i)].param;
  }
  Notify(&nm.hdr, LVN_ITEMACTIVATE);
}

// --- columns

void ListView::SyncHeaderItem(int i, UINT mask) {
  if (!header_) return;
  const LvColumn& c = m_.columns[static_cast<std::size_t>(i)];
  HDITEMW h{};
  h.mask = 0;
  // Only the fields named in the mask are sent, so the header keeps the rest.
  if (mask & LVCF_WIDTH) h.mask |= HDI_WIDTH, h.cxy = c.width;
  if (mask & LVCF_TEXT) h.mask |= HDI_TEXT, h.pszText = const_cast<LPWSTR>(c.text.c_str());
  if (mask & (LVCF_FMT | LVCF_IMAGE)) {
    // Format and image travel together, because HDF_IMAGE in the format decides whether the header
    // draws the image. The justification bits have the same values in both controls and are copied
    // unchanged.
    h.mask |= HDI_FORMAT | HDI_IMAGE;
    h.fmt = (c.fmt & LVCFMT_JUSTIFYMASK) | HDF_STRING | ((c.fmt & LVCFMT_IMAGE) ? HDF_IMAGE : 0);
    h.iImage = c.image;
  }
  SendMessageW(header_, HDM_SETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&h));
}

// The model gets the column first, then the header. Returns the final index, or -1 for a negative
// position.
int ListView::InsertColumn(int at, const LVCOLUMNW& c) {
  if (at < 0) return -1;
  LvColumn col;
  if (c.mask & LVCF_FMT) col.fmt = c.fmt;
  if (c.mask & LVCF_WIDTH) col.width = std::max(c.cx, 0);
  if ((c.mask & LVCF_TEXT) && c.pszText && !LvIsCallbackText(c.pszText)) col.text = c.pszText;
  if (c.mask & LVCF_IMAGE) col.image = c.iImage;
  if (c.mask & LVCF_MINWIDTH) col.minWidth = c.cxMin;
  // A position past the end means append: with 3 columns, 10 becomes 3.
  at = std::min(at, static_cast<int>(m_.columns.size()));
  // Unless the caller names one, the column shows the sub-item that matches its index at
  // insertion.
  col.subItem = (c.mask & LVCF_SUBITEM) ? c.iSubItem : at;
  if (at == 0) col.fmt &= ~LVCFMT_JUSTIFYMASK;  // the first column is always left-aligned
  // Read now, because col is moved from on the next line.
  const int width = col.width;
  at = m_.InsertColumn(at, std::move(col));
  if (header_) {
    HDITEMW h{};
    h.mask = HDI_WIDTH | HDI_TEXT | HDI_FORMAT | HDI_IMAGE;
    const LvColumn& made = m_.columns[static_cast<std::size_t>(at)];
    h.cxy = width;
    h.pszText = const_cast<LPWSTR>(made.text.c_str());
    h.fmt = (made.fmt & LVCFMT_JUSTIFYMASK) | HDF_STRING | ((made.fmt & LVCFMT_IMAGE) ? HDF_IMAGE : 0);
    h.iImage = made.image;
    if (c.mask & LVCF_ORDER) h.mask |= HDI_ORDER, h.iOrder = c.iOrder;
    SendMessageW(header_, HDM_INSERTITEMW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&h));
    std::vector<int> order(m_.columns.size());
    // The display order is taken from the header after the insertion, so both sides agree on where
    // the new column appears.
    if (SendMessageW(header_, HDM_GETORDERARRAY, order.size(), reinterpret_cast<LPARAM>(order.data())))
      m_.order = order;
  }
  UpdateScrollBars();
  Redraw();
  return at;
}

bool ListView::GetColumn(int i, LVCOLUMNW* c) const {
  if (!c || i < 0 || i >= static_cast<int>(m_.columns.size())) return false;
  const LvColumn& col = m_.columns[static_cast<std::size_t>(i)];
  if (c->mask & LVCF_FMT) c->fmt = col.fmt;
  if (c->mask & LVCF_WIDTH) c->cx = col.width;
  if (c->mask & LVCF_TEXT) CopyText(col.text, c->pszText, c->cchTextMax);
  if (c->mask & LVCF_SUBITEM) c->iSubItem = col.subItem;
  if (c->mask & LVCF_IMAGE) c->iImage = col.image;
  if (c->mask & LVCF_MINWIDTH) c->cxMin = col.minWidth;
  // m_.order lists column indexes from left to right, so the position of i in it is the display
  // order. With the order 2, 0, 1, column 0 reports 1.
  if (c->mask & LVCF_ORDER)
    c->iOrder = static_cast<int>(std::find(m_.order.begin(), m_.order.end(), i) - m_.order.begin());
  return true;
}

bool ListView::SetColumn(int i, const LVCOLUMNW& c) {
  if (i < 0 || i >= static_cast<int>(m_.columns.size())) return false;
  LvColumn& col = m_.columns[static_cast<std::size_t>(i)];
  // Justification is removed for column 0 here too, which keeps the rule that InsertColumn sets.
  if (c.mask & LVCF_FMT) col.fmt = i == 0 ? c.fmt & ~LVCFMT_JUSTIFYMASK : c.fmt;
  if (c.mask & LVCF_WIDTH) col.width = std::max(c.cx, 0);
  // Null or callback text clears the title; a column has no means of asking for its text later.
  if (c.mask & LVCF_TEXT) col.text = c.pszText && !LvIsCallbackText(c.pszText) ? c.pszText : u"";
  if (c.mask & LVCF_SUBITEM) col.subItem = c.iSubItem;
  if (c.mask & LVCF_IMAGE) col.image = c.iImage;
  if (c.mask & LVCF_MINWIDTH) col.minWidth = c.cxMin;
  SyncHeaderItem(i, c.mask);
  if (c.mask & LVCF_ORDER) {
    std::vector<int> order = m_.order;
    // Relies on m_.order being a permutation of the column indexes, so that i is found.
    order.erase(std::find(order.begin(), order.end(), i));
    // The limit is the size after the removal. Moving column 0 to place 2 in 0, 1, 2 leaves 1, 2
    // and then gives 1, 2, 0.
    order.insert(order.begin() + std::clamp(c.iOrder, 0, static_cast<int>(order.size())), i);
    m_.order = order;
    if (header_) SendMessageW(header_, HDM_SETORDERARRAY, order.size(), reinterpret_cast<LPARAM>(order.data()));
  }
  UpdateScrollBars();
  Redraw();
  return true;
}

int ListView::AutoWidth(int col, bool useHeader) {
  const LvColumn& c = m_.columns[static_cast<std::size_t>(col)];
  int first = 0, last = m_.Count() - 1;
  if (m_.ownerData) VisibleRange(&first, &last);  // the parent's items are measured where shown
  int widest = 0;
  for (int i = first; i <= last && i >= 0; ++i) {
    const LvShown s = Shown(i, c.subItem);
    int w = LabelWidth(s.text);
    if (c.subItem == 0) {
      if (images_[LVSIL_STATE]) w += StateIcon().cx;
      // Each indent level is one small icon wide, and the icon takes one more: a 16 pixel icon at
      // indent 2 adds 48. Negative indents count as none.
      if (images_[LVSIL_SMALL]) w += SmallIcon().cx * (1 + std::max(s.indent, 0));
    } else if ((ex_ & LVS_EX_SUBITEMIMAGES) && images_[LVSIL_SMALL] && s.image >= 0) {
      w += SmallIcon().cx;
    }
    widest = std::max(widest, w);
  }
  int width = widest + 2 * kLvCellPadding;
  if (useHeader) {
    width = std::max(width, LabelWidth(c.text) + 2 * kLvCellPadding + 6);
    // The last column fills what is left of the client area.
    if (!m_.order.empty() && m_.order.back() == col) {
      const RECT area = ClientArea();
      // The total includes this column, so its present width is taken out first. In a client area
      // of 400 with 250 used by the others, the last column gets at least 150.
      const int others = TotalColumnWidth() - c.width;
      width = std::max(width, static_cast<int>(area.right - area.left) - others);
    }
  }
  return width;
}

bool ListView::SetColumnWidth(int i, int cx) {
  // The list view has one width shared by its columns, so the index is ignored, and the automatic
  // widths, being negative, are refused.
  if (View() == LVS_LIST) {
    if (cx <= 0) return false;
    listColumnWidth_ = cx;
    UpdateScrollBars();
    Redraw();
    return true;
  }
  if (!Report() || i < 0 || i >= static_cast<int>(m_.columns.size())) return false;
  // The two automatic values are negative and must be resolved before the clamp below, which would
  // turn them into a width of 0.
  if (cx == LVSCW_AUTOSIZE || cx == LVSCW_AUTOSIZE_USEHEADER) cx = AutoWidth(i, cx == LVSCW_AUTOSIZE_USEHEADER);
  m_.columns[static_cast<std::size_t>(i)].width = std::max(cx, 0);
  SyncHeaderItem(i, LVCF_WIDTH);
  UpdateScrollBars();
  Redraw();
  return true;
}

LRESULT ListView::HeaderNotify(NMHDR* n, WPARAM wp, LPARAM lp) {
  auto* nm = reinterpret_cast<NMHEADERW*>(n);
  const HWND parent = Parent();
  // The header's parent is this control, so the application sees header messages only if they are
  // passed on with their original parameters.
  auto forward = [&] { return parent ? SendMessageW(parent, WM_NOTIFY, wp, lp) : 0; };
  switch (n->code) {
    case HDN_ITEMCLICKW: {
      forward();
      // The click also becomes a list-view message, with -1 as the item and the column in
      // iSubItem.
      if (!(Style() & LVS_NOSORTHEADER)) NotifyListView(LVN_COLUMNCLICK, -1, nm->iItem, 0, 0, 0);
      return 0;
    }
    case HDN_ITEMCHANGEDW:
      // The header has already taken the new width, so it is copied into the model and not sent
      // back, which would start another round of notifications.
      if (nm->pitem && (nm->pitem->mask & HDI_WIDTH) && nm->iItem >= 0 &&
          nm->iItem < static_cast<int>(m_.columns.size()))
        m_.columns[static_cast<std::size_t>(nm->iItem)].width = nm->pitem->cxy;
      forward();
      UpdateScrollBars();
      Redraw();
      return 0;
    case HDN_DIVIDERDBLCLICKW:
      forward();
      if (nm->iItem >= 0 && nm->iItem < static_cast<int>(m_.columns.size())) SetColumnWidth(nm->iItem, LVSCW_AUTOSIZE);
      return 0;
    case HDN_BEGINDRAG:
      // TRUE refuses the drag, so the parent does not hear of it.
      if (!(ex_ & LVS_EX_HEADERDRAGDROP)) return TRUE;
      return forward();
    case HDN_ENDDRAG: {
      // A nonzero answer from the parent cancels the move, and the model and header keep the old
      // order.
      if (forward() || !nm->pitem || nm->iItem < 0 || nm->iItem >= static_cast<int>(m_.columns.size())) return TRUE;
      std::vector<int> order = m_.order;
      order.erase(std::find(order.begin(), order.end(), nm->iItem));
      order.insert(order.begin() + std::clamp(nm->pitem->iOrder, 0, static_cast<int>(order.size())), nm->iItem);
      m_.order = order;
      SendMessageW(header_, HDM_SETORDERARRAY, order.size(), reinterpret_cast<LPARAM>(order.data()));
      Redraw();
      return TRUE;  // moved here already
    }
    default:
      return forward();
  }
}

// --- extended styles

void ListView::UseCheckBoxes(bool on) {
  // Builds the two-image state list on the first call and does nothing if it already exists.
  if (on && !checks_) {
    SIZE sz{16, 16};
    checks_ = ImageList_Create(sz.cx, sz.cy, ILC_COLOR24 | ILC_MASK, 2, 0);
    const win32::ScopedGetDC screen(nullptr);
    const win32::ScopedDC memory(CreateCompatibleDC(screen.get()));
    const HDC dc = memory.get();
    // The order of the images matters: the empty box comes first and becomes state image 1, the
    // ticked one becomes 2.
    for (UINT state : {0u, static_cast<UINT>(DFCS_CHECKED)}) {
      const win32::ScopedGdiObject bm(CreateCompatibleBitmap(screen.get(), sz.cx, sz.cy));
      {
        // The inner scope ends the selection before ImageList_AddMasked runs, as a bitmap still
        // selected into a device context cannot be used there.
        const win32::ScopedSelectObject with_bm(dc, bm.get());
        RECT all{0, 0, sz.cx, sz.cy};
        // Magenta fills the area around the box and is named as the mask colour below, which makes
        // that area transparent.
        FillRect(dc, &all, win32::ScopedGdiObject(CreateSolidBrush(RGB(255, 0, 255))).get());
        RECT box{1, 1, 14, 14};
        DrawFrameControl(dc, &box, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_FLAT | state);
      }
      ImageList_AddMasked(checks_, bm.get(), RGB(255, 0, 255));
    }
    images_[LVSIL_STATE] = checks_;
    // Items that already have a state image keep it; the others start unchecked.
    for (LvItem& it : m_.items)
      if (!(it.state & LVIS_STATEIMAGEMASK)) it.state |= INDEXTOSTATEIMAGEMASK(1);
  } else if (!on && checks_) {
    // The slot is cleared only if it still holds this list, because the application may have put
    // its own there.
    if (images_[LVSIL_STATE] == checks_) images_[LVSIL_STATE] = nullptr;
    ImageList_Destroy(checks_);
    checks_ = nullptr;
    for (LvItem& it : m_.items) it.state &= ~LVIS_STATEIMAGEMASK;
  }
}

void ListView::SetExStyle(DWORD mask, DWORD ex) {
  // A zero mask means that all bits are replaced. Otherwise only the masked ones change: 0x20 with
  // mask 0x4 and value 0x4 gives 0x24.
  if (!mask) mask = ~0u;
  const DWORD old = ex_;
  ex_ = (ex_ & ~mask) | (ex & mask);
  fontPx_ = -1;
  // The XOR leaves just the bits that flipped, so setting a style that is already on does not
  // rebuild anything.
  if ((old ^ ex_) & LVS_EX_CHECKBOXES) UseCheckBoxes((ex_ & LVS_EX_CHECKBOXES) != 0);
  if (((old ^ ex_) & LVS_EX_HEADERDRAGDROP) && header_) {
    const LONG s = GetWindowLongW(header_, GWL_STYLE);
    SetWindowLongW(header_, GWL_STYLE,
                   (ex_ & LVS_EX_HEADERDRAGDROP) ? s | HDS_DRAGDROP : s & ~static_cast<LONG>(HDS_DRAGDROP));
  }
  if ((old ^ ex_) & (LVS_EX_INFOTIP | LVS_EX_LABELTIP)) UseInfoTips((ex_ & (LVS_EX_INFOTIP | LVS_EX_LABELTIP)) != 0);
  UpdateScrollBars();
  Redraw();
}

// --- messages

LRESULT ListView::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE: {
      // Taken from the style at creation; the methods test this flag and not the style bit.
      m_.ownerData = (Style() & LVS_OWNERDATA) != 0;
      DWORD hs = WS_CHILD | HDS_HORZ | HDS_FULLDRAG | ((Style() & LVS_NOSORTHEADER) ? 0 : HDS_BUTTONS);
      header_ = CreateWindowExW(0, WC_HEADERW, u"", hs, 0, 0, 0, 0, hwnd_, nullptr, nullptr, nullptr);
      MeasureOwnerDrawn();
      Layout();
      return 0;
    }
    case WM_DESTROY:
      // Runs first, while the child windows and image lists still exist, so the parent can respond
      // to the delete messages.
      DeleteAll(true);
      if (edit_) DestroyWindow(edit_), edit_ = nullptr;
      if (tips_) DestroyWindow(tips_), tips_ = nullptr;
      // With LVS_SHAREIMAGELISTS the application owns the lists. Otherwise the control destroys
      // them, leaving checks_ to its own step below so that it is not destroyed twice.
      if (!(Style() & LVS_SHAREIMAGELISTS))
        for (int k = 0; k < 3; ++k) {
          const HIMAGELIST il = images_[k];
          // One list may serve several roles: destroy it once.
          if (il && il != checks_ && std::find(images_, images_ + k, il) == images_ + k) ImageList_Destroy(il);
        }
      std::fill(std::begin(images_), std::end(images_), nullptr);
      if (checks_) ImageList_Destroy(checks_), checks_ = nullptr;
      return Control::Handle(msg, wp, lp);
    case kMsgSetFont:
      // The handle is kept as given and also passed to the header, so both draw with the same
      // font.
      font_ = reinterpret_cast<HFONT>(wp);
      if (header_) SendMessageW(header_, kMsgSetFont, wp, lp);
      MeasureOwnerDrawn();
      Layout();
      if (LOWORD(lp)) Redraw();
      return 0;
    case WM_SIZE:
    case WM_STYLECHANGED:
      Layout();
      Redraw();
      return 0;
    case WM_NOTIFY: {
      auto* n = reinterpret_cast<NMHDR*>(lp);
      if (n && header_ && n->hwndFrom == header_) return HeaderNotify(n, wp, lp);
      if (n && tips_ && n->hwndFrom == tips_ && n->code == TTN_GETDISPINFOW) return TipText(n);
      return 0;
    }
    case WM_GETDLGCODE:
      // Inside a dialog this keeps arrow keys and typed characters coming to the list and not to
      // the dialog's own navigation.
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      NotifyCode(msg == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS);
      Redraw();
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
      return OnButtonDown(msg, wp, {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
    case WM_LBUTTONUP:
      OnButtonUp(msg, {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
      return 0;
    case WM_RBUTTONUP:
      // Zero means the release was not used up here. DefWindowProcW then turns it into
      // WM_CONTEXTMENU.
      if (OnButtonUp(msg, {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}) == 0) return DefWindowProcW(hwnd_, msg, wp, lp);
      return 0;
    case WM_MOUSEMOVE:
      OnMouseMove(wp, {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
      return 0;
    case WM_CAPTURECHANGED:
      // When another window takes the capture, the button release may never arrive here, so the
      // pressed state is dropped.
      if (reinterpret_cast<HWND>(lp) != hwnd_) pressed_ = rightPressed_ = false;
      return 0;
    case WM_KEYDOWN:
      OnKeyDown(wp, lp);
      return 0;
    case WM_CHAR:
      OnChar(static_cast<WCHAR>(wp));
      return 0;
    case WM_TIMER:
      if (wp == kLvEditTimer) {
        // Window timers repeat until killed, and this one must fire once. Editing starts only if
        // the list still has the keyboard focus and a focused row.
        KillTimer(hwnd_, kLvEditTimer);
        if (m_.Valid(m_.sel.focus) && GetFocus() == hwnd_) EditLabel(m_.sel.focus);
        return 0;
      }
      return Control::Handle(msg, wp, lp);
    case WM_VSCROLL:
    case WM_HSCROLL:
      // An open label edit is ended before the rows move out from under it.
      if (edit_) EndEdit(true);
      OnScroll(msg == WM_VSCROLL ? SB_VERT : SB_HORZ, LOWORD(wp));
      return 0;
    case WM_MOUSEWHEEL: {
      // The high word is signed: a delta of -240 gives -2 notches and six steps down. A delta
      // smaller than one notch divides to 0 and does not scroll.
      const int notches = static_cast<short>(HIWORD(wp)) / WHEEL_DELTA;
      for (int k = 0; k < std::abs(notches) * 3; ++k)
        OnScroll(View() == LVS_LIST ? SB_HORZ : SB_VERT, notches > 0 ? SB_LINEUP : SB_LINEDOWN);
      return 0;
    }

    case LVM_GETITEMCOUNT:
      return m_.Count();
    case LVM_SETITEMCOUNT:
      if (!m_.ownerData) {
        // For stored items the count is only a hint to reserve memory. Values of 16777216 and
        // above are ignored to avoid a huge allocation.
        if (wp < 1u << 24) m_.items.reserve(wp);
        return TRUE;
      }
      // Pixel positions of rows are 32-bit: counts beyond kLvMaxVirtualItems are refused.
      if (wp > static_cast<WPARAM>(kLvMaxVirtualItems)) return FALSE;
      m_.SetVirtualCount(static_cast<int>(wp));
      if (!(lp & LVSICF_NOSCROLL)) ScrollTo(scrollX_, scrollY_);
      UpdateScrollBars();
      if (!(lp & LVSICF_NOINVALIDATEALL)) hintFrom_ = hintTo_ = -1;
      Redraw();
      return TRUE;
    case LVM_INSERTITEMW:
      return lp ? InsertItem(*reinterpret_cast<const LVITEMW*>(lp)) : -1;
    case LVM_DELETEITEM:
      if (m_.ownerData) {
        const int i = static_cast<int>(wp);
        if (!m_.Valid(i)) return FALSE;
        NotifyListView(LVN_DELETEITEM, i, 0, 0, 0, 0);
        m_.EraseItem(i);
        UpdateScrollBars();
        Redraw();
        return TRUE;
      }
      return DeleteItem(static_cast<int>(wp));
    case LVM_DELETEALLITEMS:
      DeleteAll(false);
      return TRUE;
    case LVM_GETITEMW:
      return GetItem(reinterpret_cast<LVITEMW*>(lp));
    case LVM_SETITEMW:
      return lp ? SetItem(*reinterpret_cast<const LVITEMW*>(lp)) : FALSE;
    case LVM_GETITEMTEXTW: {
      auto* it = reinterpret_cast<LVITEMW*>(lp);
      if (!it || !it->pszText || it->cchTextMax <= 0) return 0;
      LVITEMW q = *it;
      q.mask = LVIF_TEXT;
      q.iItem = static_cast<int>(wp);
      if (!GetItem(&q)) return 0;
      // q shares the caller's buffer, so the text GetItem wrote is measured through it.
      return static_cast<LRESULT>(std::char_traits<char16_t>::length(it->pszText));
    }
    case LVM_SETITEMTEXTW: {
      auto* it = reinterpret_cast<const LVITEMW*>(lp);
      if (!it) return FALSE;
      LVITEMW q = *it;
      q.mask = LVIF_TEXT;
      q.iItem = static_cast<int>(wp);
      return !m_.ownerData && SetItem(q);
    }
    case LVM_SETITEMSTATE: {
      auto* it = reinterpret_cast<const LVITEMW*>(lp);
      const int i = static_cast<int>(wp);
      if (!it || (i != -1 && !m_.Valid(i))) return FALSE;
      SetStates(i, it->state, it->stateMask);
      return TRUE;
    }
    case LVM_GETITEMSTATE: {
      LVITEMW q{};
      q.mask = LVIF_STATE;
      q.iItem = static_cast<int>(wp);
      q.stateMask = static_cast<UINT>(lp);
      return GetItem(&q) ? q.state & q.stateMask : 0;
    }
    case LVM_GETNEXTITEM: {
      const int start = static_cast<int>(wp);
      const UINT flags = LOWORD(lp);
      if (flags & (LVNI_ABOVE | LVNI_BELOW | LVNI_TOLEFT | LVNI_TORIGHT)) {
        const int vk = (flags & LVNI_ABOVE)    ? VK_UP
                       : (flags & LVNI_BELOW)  ? VK_DOWN
                       : (flags & LVNI_TOLEFT) ? VK_LEFT
                                               : VK_RIGHT;
        return m_.Valid(start) ? Neighbour(start, vk) : -1;
      }
      // There is at most one focused row, so no scan is needed. It counts only if it comes after
      // start.
      if (flags == LVNI_FOCUSED) return m_.sel.focus > start ? m_.sel.focus : -1;
      if (flags == LVNI_SELECTED) return m_.sel.selected.Next(start);
      // Start values at or past the last row go straight to Count, which ends the search and
      // avoids overflowing start + 1.
      for (int k = start < 0 ? 0 : start >= m_.Count() - 1 ? m_.Count() : start + 1; k < m_.Count(); ++k) {
        UINT s = SelFocusState(k);
        if (!m_.ownerData) s |= m_.items[static_cast<std::size_t>(k)].state;
        // All the requested state bits must be present together. With none requested, the very
        // next row matches.
        if ((s & (flags & 0xFF)) == (flags & 0xFF)) return k;
        // Once no selected row follows k, nothing later can match, which spares a walk through a
        // long list.
        if ((flags & LVNI_SELECTED) && m_.sel.selected.Next(k) < 0) return -1;
      }
      return -1;
    }
    case LVM_GETSELECTEDCOUNT:
      return static_cast<LRESULT>(std::min<long long>(m_.sel.selected.Count(), 0x7FFFFFFF));
    case LVM_GETSELECTIONMARK:
      return m_.sel.anchor;
    case LVM_SETSELECTIONMARK: {
      const int old = m_.sel.anchor;
      m_.sel.anchor = m_.Valid(static_cast<int>(lp)) ? static_cast<int>(lp) : -1;
      return old;
    }
    case LVM_GETCALLBACKMASK:
      return callbackMask_;
    case LVM_SETCALLBACKMASK:
      callbackMask_ = static_cast<UINT>(wp);
      Redraw();
      return TRUE;
    case LVM_SORTITEMS:
    case LVM_SORTITEMSEX:
      return Sort(reinterpret_cast<PFNLVCOMPARE>(lp), static_cast<LPARAM>(wp), msg == LVM_SORTITEMSEX);
    case LVM_FINDITEMW:
      return lp ? Find(static_cast<int>(wp), *reinterpret_cast<const LVFINDINFOW*>(lp)) : -1;
    case LVM_GETISEARCHSTRINGW:
      // The message carries no buffer size, so the caller must have room for the whole string and
      // its terminator. A call with a null lp returns the length to allow for.
      if (lp) CopyText(search_, reinterpret_cast<LPWSTR>(lp), static_cast<int>(search_.size()) + 1);
      return static_cast<LRESULT>(search_.size());
    case LVM_HITTEST:
    case LVM_SUBITEMHITTEST:
      return lp ? HitTest(reinterpret_cast<LVHITTESTINFO*>(lp), msg == LVM_SUBITEMHITTEST) : -1;
    case LVM_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      const int i = static_cast<int>(wp);
      if (!r || !m_.Valid(i)) return FALSE;
      const LvParts p = Parts(i);
      // On entry r->left holds the code of the wanted part, so it is read before the rectangle is
      // written over it.
      switch (r->left) {
        case LVIR_BOUNDS:
          *r = p.bounds;
          break;
        case LVIR_ICON:
          *r = p.icon;
          break;
        case LVIR_LABEL:
          *r = p.label;
          break;
        case LVIR_SELECTBOUNDS:
          if (Report() && (ex_ & LVS_EX_FULLROWSELECT))
            *r = p.bounds;
          else
            UnionRect(r, &p.icon, &p.label);
          break;
        default:
          return FALSE;
      }
      return TRUE;
    }
    case LVM_GETSUBITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      const int i = static_cast<int>(wp);
      // The rectangle doubles as input: top carries the column and left the part.
      if (!r || !m_.Valid(i) || !Report() || r->top < 0 || r->top >= static_cast<int>(m_.columns.size())) return FALSE;
      *r = SubItemRect(i, r->top, r->left);
      return TRUE;
    }
    case LVM_GETITEMPOSITION: {
      auto* p = reinterpret_cast<POINT*>(lp);
      if (!p || !m_.Valid(static_cast<int>(wp))) return FALSE;
      const RECT b = Parts(static_cast<int>(wp)).bounds;
      *p = {b.left, b.top};
      return TRUE;
    }
    case LVM_SETITEMPOSITION:
      return FALSE;  // items are always arranged
    case LVM_ARRANGE:
    case LVM_UPDATE:
      Redraw();
      return TRUE;
    case LVM_REDRAWITEMS:
      Redraw();
      return TRUE;
    case LVM_ENSUREVISIBLE:
      return EnsureVisible(static_cast<int>(wp), lp != 0);
    case LVM_SCROLL: {
      // Amounts beyond any view are cut so that the arithmetic below cannot overflow.
      constexpr int kFar = 1 << 24;
      int dx = std::clamp(static_cast<int>(static_cast<INT_PTR>(wp)), -kFar, kFar);
      int dy = std::clamp(static_cast<int>(lp), -kFar, kFar);
      if (View() == LVS_LIST) dx *= ListColumnWidth();
      if (Report()) {
        const int h = RowHeight();
        // Report view scrolls by whole rows, rounding to the nearest. With rows of 17 pixels, 20
        // gives 17 and -30 gives -34. Negative amounts are negated first because integer division
        // rounds toward zero.
        dy = (dy >= 0 ? (dy + h / 2) / h : -((-dy + h / 2) / h)) * h;
      }
      ScrollTo(scrollX_ + dx, scrollY_ + dy);
      return TRUE;
    }
    case LVM_GETTOPINDEX:
      return TopIndex();
    case LVM_GETCOUNTPERPAGE:
      return CountPerPage();
    case LVM_GETORIGIN: {
      auto* p = reinterpret_cast<POINT*>(lp);
      if (!p || Report() || View() == LVS_LIST) return FALSE;
      *p = {scrollX_, scrollY_};
      return TRUE;
    }
    case LVM_GETVIEWRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      if (!r || Report() || View() == LVS_LIST) return FALSE;
      *r = {-scrollX_, -scrollY_, -scrollX_, -scrollY_};
      // The start rectangle is empty, and UnionRect disregards empty ones, so the result grows
      // from the first item. A list without items gives a zero-sized rectangle.
      for (int i = 0; i < m_.Count(); ++i) {
        const RECT b = Parts(i).bounds;
        UnionRect(r, r, &b);
      }
      return TRUE;
    }
    case LVM_GETSTRINGWIDTHW:
      return lp ? LabelWidth(reinterpret_cast<LPCWSTR>(lp)) : 0;
    case LVM_GETITEMSPACING: {
      const SIZE s = wp ? SIZE{ListColumnWidth(), RowHeight()} : IconCell();
      return MAKELONG(s.cx, s.cy);
    }
    case LVM_SETICONSPACING: {
      const SIZE old = IconCell();
      // The cast to short restores the sign, so a word of -1 is not read as 65535 and ends up
      // stored as 0.
      const int cx = static_cast<short>(LOWORD(lp)), cy = static_cast<short>(HIWORD(lp));
      iconSpacing_ = {cx > 0 ? cx : 0, cy > 0 ? cy : 0};
      UpdateScrollBars();
      Redraw();
      return MAKELONG(old.cx, old.cy);
    }
    case LVM_GETIMAGELIST:
      return wp < 3 ? reinterpret_cast<LRESULT>(images_[wp]) : 0;
    case LVM_SETIMAGELIST: {
      if (wp >= 3) return 0;
      const HIMAGELIST old = images_[wp];
      images_[wp] = reinterpret_cast<HIMAGELIST>(lp);
      // The built-in check images belong to the control, so they are destroyed when replaced and 0
      // is returned, not a dead handle. Any other old list goes back to the caller intact.
      if (wp == static_cast<WPARAM>(LVSIL_STATE) && old == checks_ && checks_) {
        ImageList_Destroy(checks_);
        checks_ = nullptr;
        Layout();
        Redraw();
        return 0;
      }
      Layout();
      Redraw();
      return reinterpret_cast<LRESULT>(old);
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
      return ex_;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      const DWORD old = ex_;
      SetExStyle(static_cast<DWORD>(wp), static_cast<DWORD>(lp));
      return old;
    }
    case LVM_GETBKCOLOR:
      return bk_ == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : bk_;
    case LVM_SETBKCOLOR:
      bk_ = static_cast<COLORREF>(lp);
      Redraw();
      return TRUE;
    case LVM_GETTEXTCOLOR:
      return text_ == CLR_DEFAULT ? GetSysColor(COLOR_WINDOWTEXT) : text_;
    case LVM_SETTEXTCOLOR:
      text_ = static_cast<COLORREF>(lp);
      Redraw();
      return TRUE;
    case LVM_GETTEXTBKCOLOR:
      return textBk_;
    case LVM_SETTEXTBKCOLOR:
      textBk_ = static_cast<COLORREF>(lp);
      Redraw();
      return TRUE;
    case LVM_GETHOTITEM:
      return hot_;
    case LVM_SETHOTITEM: {
      const int old = hot_;
      hot_ = static_cast<int>(wp);
      return old;
    }
    case LVM_SETVIEW:
      if (wp > LV_VIEW_LIST) return -1;
      // The LV_VIEW values for icon, details, small icon and list equal the matching style bits,
      // so wp can be put into the type field directly.
      SetWindowLongW(hwnd_, GWL_STYLE, static_cast<LONG>((Style() & ~LVS_TYPEMASK) | static_cast<DWORD>(wp)));
      Layout();
      Redraw();
      return 1;
    case LVM_GETVIEW:
      return View();
    case LVM_GETHEADER:
      return reinterpret_cast<LRESULT>(header_);
    case LVM_GETTOOLTIPS:
      return reinterpret_cast<LRESULT>(tips_);
    case LVM_SETTOOLTIPS: {
      const HWND old = tips_;
      tips_ = reinterpret_cast<HWND>(wp);
      return reinterpret_cast<LRESULT>(old);
    }
    case LVM_GETEDITCONTROL:
      return reinterpret_cast<LRESULT>(edit_);
    case LVM_EDITLABELW:
      return reinterpret_cast<LRESULT>(EditLabel(static_cast<int>(wp)));

    case LVM_INSERTCOLUMNW:
      return lp ? InsertColumn(static_cast<int>(wp), *reinterpret_cast<const LVCOLUMNW*>(lp)) : -1;
    case LVM_DELETECOLUMN: {
      const int i = static_cast<int>(wp);
      // The model checks the index, and the header is touched only after the model has accepted
      // the deletion.
      if (!m_.EraseColumn(i)) return FALSE;
      if (header_) SendMessageW(header_, HDM_DELETEITEM, wp, 0);
      UpdateScrollBars();
      Redraw();
      return TRUE;
    }
    case LVM_GETCOLUMNW:
      return GetColumn(static_cast<int>(wp), reinterpret_cast<LVCOLUMNW*>(lp));
    case LVM_SETCOLUMNW:
      return lp ? SetColumn(static_cast<int>(wp), *reinterpret_cast<const LVCOLUMNW*>(lp)) : FALSE;
    case LVM_GETCOLUMNWIDTH: {
      if (View() == LVS_LIST) return ListColumnWidth();
      const int i = static_cast<int>(wp);
      return i >= 0 && i < static_cast<int>(m_.columns.size()) ? m_.columns[static_cast<std::size_t>(i)].width : 0;
    }
    case LVM_SETCOLUMNWIDTH:
      // The low word is read as signed so that the negative automatic widths arrive as such.
      return SetColumnWidth(static_cast<int>(wp), static_cast<short>(LOWORD(lp)));
    case LVM_GETCOLUMNORDERARRAY: {
      auto* out = reinterpret_cast<int*>(lp);
      if (!out || wp != m_.order.size()) return FALSE;
      std::copy(m_.order.begin(), m_.order.end(), out);
      return TRUE;
    }
    case LVM_SETCOLUMNORDERARRAY: {
      const auto* in = reinterpret_cast<const int*>(lp);
      if (!in || wp != m_.order.size()) return FALSE;
      std::vector<int> next(in, in + wp), sorted = next;
      std::sort(sorted.begin(), sorted.end());
      // The new order must name each column exactly once. The order 0, 2, 2 fails at position 1,
      // where 2 is found in place of 1. SetColumn and HDN_ENDDRAG depend on this when they look a
      // column up.
      for (std::size_t k = 0; k < sorted.size(); ++k)
        if (sorted[k] != static_cast<int>(k)) return FALSE;
      m_.order = next;
      if (header_) SendMessageW(header_, HDM_SETORDERARRAY, wp, lp);
      Redraw();
      return TRUE;
    }
    default:
      return Control::Handle(msg, wp, lp);
  }
}

// CS_DBLCLKS is needed for Windows to send WM_LBUTTONDBLCLK, which Handle passes to OnButtonDown.
ControlClass ListViewClass() { return {ICC_LISTVIEW_CLASSES, WC_LISTVIEWW, ControlProc<ListView>, CS_DBLCLKS}; }

}  // namespace win32::comctl
