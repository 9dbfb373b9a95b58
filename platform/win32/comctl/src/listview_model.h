// The list view's model, apart from any window: items and sub-items, columns, and the selection
// with its focus and anchor. The selection is a set of index ranges so that an owner-data list of
// any size selects a range in one step; the selection algebra of clicks and keys is here too.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "win32/listview.h"

namespace win32::comctl {

// A set of item indexes kept as sorted, disjoint, non-adjacent inclusive ranges.
class LvIndexSet {
 public:
  using Range = std::pair<int, int>;  // first, last (inclusive)

  bool Contains(int i) const;
  bool Empty() const { return ranges_.empty(); }
  long long Count() const;
  void Add(int first, int last);
  void Remove(int first, int last);
  void Clear() { ranges_.clear(); }
  // The first member after `after` (-1: from the start); -1 when none.
  int Next(int after) const;
  // The last member before `before`; -1 when none.
  int Previous(int before) const;
  // An item was inserted at i (members at or after i move up) or erased at i (members after it
  // move down).
  void InsertAt(int i);
  void EraseAt(int i);
  // Drops the members at or beyond count.
  void Truncate(int count);
  const std::vector<Range>& Ranges() const { return ranges_; }
  // The ranges where a and b differ, ascending.
  static std::vector<Range> Difference(const LvIndexSet& a, const LvIndexSet& b);
  bool operator==(const LvIndexSet&) const = default;

 private:
  std::vector<Range> ranges_;
};

struct LvSubItem {
  std::u16string text;
  bool textCallback = false;
  int image = I_IMAGENONE;
};

struct LvItem {
  std::u16string text;
  bool textCallback = false;
  int image = 0;
  UINT state = 0;  // every state bit but LVIS_SELECTED and LVIS_FOCUSED (the model keeps those)
  LPARAM param = 0;
  int indent = 0;
  std::vector<LvSubItem> subs;  // sub-item k at subs[k - 1], grown on demand
};

struct LvColumn {
  int fmt = LVCFMT_LEFT;
  int width = 0;
  std::u16string text;
  int subItem = 0;
  int image = -1;
  int minWidth = 0;
};

// What a click or a navigation key does to the selection.
enum class LvSelectOp {
  Only,       // plain click or arrow: just this item; anchor moves here
  Toggle,     // Ctrl+click, Ctrl+Space: flip this item; anchor moves here
  Range,      // Shift+click or Shift+arrow: anchor..item only
  AddRange,   // Ctrl+Shift+click: anchor..item added to what is selected
  FocusOnly,  // Ctrl+arrow: focus moves, selection stays
};

// The selection, focus and anchor a list is in.
struct LvSelectionState {
  LvIndexSet selected;
  int focus = -1;
  int anchor = -1;
  bool operator==(const LvSelectionState&) const = default;
};

// The state after op on item i (single: LVS_SINGLESEL, where ranges become single items).
LvSelectionState LvApplySelect(const LvSelectionState& s, LvSelectOp op, int i, bool single);

class LvModel {
 public:
  bool ownerData = false;
  std::vector<LvItem> items;  // empty for owner data
  int virtualCount = 0;       // owner data: the item count
  std::vector<LvColumn> columns;
  std::vector<int> order;  // column indexes in display order
  LvSelectionState sel;

  int Count() const { return ownerData ? virtualCount : static_cast<int>(items.size()); }
  bool Valid(int i) const { return i >= 0 && i < Count(); }
  // Inserts at `at` (clamped); returns the index.
  int InsertItem(int at, LvItem item);
  void EraseItem(int i);
  void EraseAll();
  // Owner data: the new count; selection, focus and anchor beyond it go.
  void SetVirtualCount(int n);
  // Moves items into the given order (order[k] = old index of the item now at k); selection and
  // focus follow their items.
  void Permute(const std::vector<int>& order);
  int InsertColumn(int at, LvColumn c);
  bool EraseColumn(int i);
  // The sub-item of item i, made when asked for writing.
  LvSubItem* Sub(int i, int sub, bool make);
};

}  // namespace win32::comctl
