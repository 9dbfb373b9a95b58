// The list view's model: index ranges, items, columns and the selection algebra.
#include "listview_model.h"

#include <algorithm>

namespace win32::comctl {

// Keeps selection, focus and anchor in step with the items while a list is edited, reordered or
// resized. The set methods sweep the sorted ranges once and rebuild or shift them, and the order
// they preserve is what lets Contains bisect: the last range starting at or before i is the only
// one that can hold it. LvApplySelect turns a click into a new state without touching the old one,
// so the two can be compared with Difference. LvModel's edits change the items first, then apply
// the same index shift to the selection, focus and anchor.
bool LvIndexSet::Contains(int i) const {
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), i, [](int v, const Range& r) { return v < r.first; });
  return it != ranges_.begin() && std::prev(it)->second >= i;
}

// Summed in long long because the size of a range reaching across the ints does not fit in an int.
long long LvIndexSet::Count() const {
  long long n = 0;
  for (const Range& r : ranges_) n += static_cast<long long>(r.second) - r.first + 1;
  return n;
}

// Absorbs every range that overlaps or touches the new one: with 1..3 present, adding 4..6 gives
// the single range 1..6. An inverted range adds nothing.
void LvIndexSet::Add(int first, int last) {
  if (first > last) return;
  std::vector<Range> out;
  out.reserve(ranges_.size() + 1);
  Range merged{first, last};
  bool placed = false;
  for (const Range& r : ranges_) {
    // Widened before the +1 so that a range ending at INT_MAX does not overflow.
    if (static_cast<long long>(r.second) + 1 < merged.first) {
      out.push_back(r);
    } else if (static_cast<long long>(merged.second) + 1 < r.first) {
      // The first range wholly beyond the merged one fixes its place; sorted input means no later
      // range can still join it.
      if (!placed) out.push_back(merged), placed = true;
      out.push_back(r);
    } else {
      merged = {std::min(r.first, merged.first), std::max(r.second, merged.second)};
    }
  }
  if (!placed) out.push_back(merged);
  ranges_ = std::move(out);
}

void LvIndexSet::Remove(int first, int last) {
  if (first > last) return;
  std::vector<Range> out;
  out.reserve(ranges_.size() + 1);
  for (const Range& r : ranges_) {
    if (r.second < first || r.first > last) {
      out.push_back(r);
      continue;
    }
    // A range may lose its middle and leave both ends: removing 4..6 from 2..9 keeps 2..3 and
    // 7..9.
    if (r.first < first) out.push_back({r.first, first - 1});
    if (r.second > last) out.push_back({last + 1, r.second});
  }
  ranges_ = std::move(out);
}

int LvIndexSet::Next(int after) const {
  for (const Range& r : ranges_)
    if (r.second > after) return std::max(r.first, after + 1);
  return -1;
}

int LvIndexSet::Previous(int before) const {
  // Walks backwards, so the first range starting below the limit holds the nearest member.
  for (auto it = ranges_.rbegin(); it != ranges_.rend(); ++it)
    if (it->first < before) return std::min(it->second, before - 1);
  return -1;
}

// The new item starts out unselected, so a range around it splits: 3..7 with an insert at 5
// becomes 3..4 and 6..8.
void LvIndexSet::InsertAt(int i) {
  std::vector<Range> out;
  for (const Range& r : ranges_) {
    if (r.second < i)
      out.push_back(r);
    else if (r.first >= i)
      out.push_back({r.first + 1, r.second + 1});
    else
      out.push_back({r.first, i - 1}), out.push_back({i + 1, r.second + 1});
  }
  ranges_ = std::move(out);
}

void LvIndexSet::EraseAt(int i) {
  // Item i must leave the set before the shift, or the ranges behind it would slide onto it.
  // Erasing 5 from 3..4 and 6..8 shifts the second to 5..7, and the pass below joins them as 3..7.
  Remove(i, i);
  for (Range& r : ranges_)
    if (r.first > i) --r.first, --r.second;
  // Ranges either side of i may now touch.
  std::vector<Range> out;
  for (const Range& r : ranges_) {
    if (!out.empty() && out.back().second + 1 >= r.first)
      out.back().second = std::max(out.back().second, r.second);
    else
      out.push_back(r);
  }
  ranges_ = std::move(out);
}

void LvIndexSet::Truncate(int count) {
  if (count <= 0) return Clear();
  // The last range ends at the largest member, so this covers the whole tail; max keeps the bounds
  // from inverting when the set already ends below count.
  Remove(count, ranges_.empty() ? count : std::max(count, ranges_.back().second));
}

std::vector<LvIndexSet::Range> LvIndexSet::Difference(const LvIndexSet& a, const LvIndexSet& b) {
  // Between two neighbouring cuts membership changes in neither set, so testing the first index
  // settles the whole slice. For 0..5 against 3..8 the cuts are 0, 3, 6 and 9, and the result is
  // 0..2 and 6..8.
  std::vector<long long> cuts;
  for (const LvIndexSet* s : {&a, &b})
    for (const Range& r : s->ranges_) cuts.push_back(r.first), cuts.push_back(static_cast<long long>(r.second) + 1);
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  std::vector<Range> out;
  for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
    const int first = static_cast<int>(cuts[k]), last = static_cast<int>(cuts[k + 1] - 1);
    if (a.Contains(first) == b.Contains(first)) continue;
    if (!out.empty() && out.back().second + 1 == first)
      out.back().second = last;
    else
      out.push_back({first, last});
  }
  return out;
}

LvSelectionState LvApplySelect(const LvSelectionState& s, LvSelectOp op, int i, bool single) {
  LvSelectionState n = s;
  if (single && (op == LvSelectOp::Range || op == LvSelectOp::AddRange)) op = LvSelectOp::Only;
  // With no anchor yet, a range operation starts and ends at i and so selects one item.
  const int anchor = s.anchor >= 0 ? s.anchor : i;
  switch (op) {
    case LvSelectOp::Only:
      n.selected.Clear();
      n.selected.Add(i, i);
      n.anchor = i;
      break;
    case LvSelectOp::Toggle: {
      const bool was = s.selected.Contains(i);
      // In single mode toggling a selected item leaves nothing selected, while toggling another
      // moves the selection to it.
      if (single) n.selected.Clear();
      if (was)
        n.selected.Remove(i, i);
      else
        n.selected.Add(i, i);
      n.anchor = i;
      break;
    }
    case LvSelectOp::Range:
      n.selected.Clear();
      n.selected.Add(std::min(anchor, i), std::max(anchor, i));
      n.anchor = anchor;
      break;
    case LvSelectOp::AddRange:
      n.selected.Add(std::min(anchor, i), std::max(anchor, i));
      n.anchor = anchor;
      break;
    case LvSelectOp::FocusOnly:
      break;
  }
  n.focus = i;
  return n;
}

int LvModel::InsertItem(int at, LvItem item) {
  // Clamped before use so that the items and the selection shift by the same index.
  at = std::clamp(at, 0, Count());
  items.insert(items.begin() + at, std::move(item));
  sel.selected.InsertAt(at);
  if (sel.focus >= at) ++sel.focus;
  if (sel.anchor >= at) ++sel.anchor;
  return at;
}

void LvModel::EraseItem(int i) {
  if (!Valid(i)) return;
  if (ownerData)
    --virtualCount;
  else
    items.erase(items.begin() + i);
  sel.selected.EraseAt(i);
  // An erased focus or anchor becomes unset; it does not pass to a neighbour.
  for (int* p : {&sel.focus, &sel.anchor}) {
    if (*p == i)
      *p = -1;
    else if (*p > i)
      --*p;
  }
}

void LvModel::EraseAll() {
  items.clear();
  virtualCount = 0;
  sel = {};
}

void LvModel::SetVirtualCount(int n) {
  virtualCount = std::max(n, 0);
  sel.selected.Truncate(virtualCount);
  if (sel.focus >= virtualCount) sel.focus = -1;
  if (sel.anchor >= virtualCount) sel.anchor = -1;
}

// newOrder must name each old index exactly once: items are moved out as they are read, and an
// omitted one is lost.
void LvModel::Permute(const std::vector<int>& newOrder) {
  std::vector<LvItem> next;
  next.reserve(items.size());
  LvSelectionState s;
  for (std::size_t k = 0; k < newOrder.size(); ++k) {
    const int old = newOrder[k];
    const int now = static_cast<int>(k);
    next.push_back(std::move(items[static_cast<std::size_t>(old)]));
    if (sel.selected.Contains(old)) s.selected.Add(now, now);
    if (sel.focus == old) s.focus = now;
    if (sel.anchor == old) s.anchor = now;
  }
  items = std::move(next);
  sel = std::move(s);
}

int LvModel::InsertColumn(int at, LvColumn c) {
  at = std::clamp(at, 0, static_cast<int>(columns.size()));
  columns.insert(columns.begin() + at, std::move(c));
  // Renumber before inserting, or the new entry would be bumped too. Order 2, 0, 1 with an insert
  // at 1 becomes 3, 0, 2 and then 3, 1, 0, 2.
  for (int& o : order)
    if (o >= at) ++o;
  order.insert(order.begin() + std::min<std::size_t>(static_cast<std::size_t>(at), order.size()), at);
  return at;
}

bool LvModel::EraseColumn(int i) {
  if (i < 0 || i >= static_cast<int>(columns.size())) return false;
  columns.erase(columns.begin() + i);
  order.erase(std::find(order.begin(), order.end(), i));
  for (int& o : order)
    if (o > i) --o;
  return true;
}

// Growing the vector moves its elements, so a returned pointer holds only until the item's
// sub-items or the item list change. Asking for sub-item 3 of an item with none, with make set,
// creates three.
LvSubItem* LvModel::Sub(int i, int sub, bool make) {
  if (!Valid(i) || ownerData || sub < 1) return nullptr;
  auto& subs = items[static_cast<std::size_t>(i)].subs;
  if (static_cast<std::size_t>(sub) > subs.size()) {
    if (!make) return nullptr;
    subs.resize(static_cast<std::size_t>(sub));
  }
  return &subs[static_cast<std::size_t>(sub - 1)];
}

}  // namespace win32::comctl
