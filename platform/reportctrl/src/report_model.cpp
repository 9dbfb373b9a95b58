/*
 * Keeps rows, selection and columns consistent while rows come and go. A row's state bits sit in
 * one array for both modes; its contents come from a parallel array of stored records or, with
 * owner data, from a small cache that the window fills. Changes of row numbers therefore go
 * through the insert, remove and count methods, which also shift the current row and the anchor.
 * The selection methods end in ChangeSelected, which asks the sink, writes through SetState and
 * then reports, while SetState keeps the running count of selected rows.
 */
#include "report_model.h"

#include <algorithm>
#include <utility>

namespace reportctrl {

// The minimum is applied last and so wins over the maximum: with limits 50 and 30, a width of 40
// becomes 30 and then 50. The result is never negative.
int Column::Clamp(int w) const {
  if (maxWidth > 0) w = std::min(w, maxWidth);
  return std::max({w, minWidth, 0});
}

const Cell* RowRecord::Find(int column) const {
  for (const Cell& c : cells)
    if (c.column == column) return &c;
  return nullptr;
}

Cell* RowRecord::Find(int column) {
  for (Cell& c : cells)
    if (c.column == column) return &c;
  return nullptr;
}

// Rows 5 and 133 share slot 5, so the stored row number decides whether the slot answers. Negative
// rows are refused first, as -1 marks an empty slot.
RowRecord* RowCache::Find(int row) {
  if (row < 0) return nullptr;
  RowRecord& s = slots_[static_cast<std::size_t>(row % kSlots)];
  return s.row == row ? &s : nullptr;
}

// The previous holder of the slot is lost, and pointers to its record or cells must no longer be
// used. The row must not be negative, as it is used as an index unchecked.
RowRecord& RowCache::Claim(int row) {
  RowRecord& s = slots_[static_cast<std::size_t>(row % kSlots)];
  s.row = row;
  s.state = 0;
  s.preview = 0;
  s.param = 0;
  s.cells.clear();
  return s;
}

void RowCache::Invalidate(int row) {
  if (row == -2) {
    for (RowRecord& s : slots_) s.row = -1;
  } else if (RowRecord* s = Find(row)) {
    // Only the mark is cleared; the old cells stay in memory until Claim reuses the slot.
    s->row = -1;
  }
}

void RowCache::DropFrom(int count) {
  for (RowRecord& s : slots_)
    if (s.row >= count) s.row = -1;
}

// Redefining a column keeps its place and its excluded flag, whatever c says. A new column is not
// shown until SetShown lists it, and adding one may move the others, so earlier FindColumn
// pointers become invalid.
void ReportModel::DefineColumn(const Column& c) {
  if (Column* old = FindColumn(c.id)) {
    const bool excluded = old->excluded;
    *old = c;
    old->excluded = excluded;
  } else {
    columns_.push_back(c);
  }
}

bool ReportModel::UndefineColumn(int id) {
  const auto it = std::find_if(columns_.begin(), columns_.end(), [id](const Column& c) { return c.id == id; });
  if (it == columns_.end()) return false;
  columns_.erase(it);
  // Other members refer to columns by id, so the id is removed from them as well.
  shown_.erase(std::remove(shown_.begin(), shown_.end(), id), shown_.end());
  if (sortColumn == id) sortColumn = -1;
  if (focusColumn == id) focusColumn = -1;
  return true;
}

Column* ReportModel::FindColumn(int id) {
  for (Column& c : columns_)
    if (c.id == id) return &c;
  return nullptr;
}

const Column* ReportModel::FindColumn(int id) const {
  for (const Column& c : columns_)
    if (c.id == id) return &c;
  return nullptr;
}

bool ReportModel::IsShown(int id) const { return std::find(shown_.begin(), shown_.end(), id) != shown_.end(); }

std::vector<int> ReportModel::ChooserColumns() const {
  std::vector<int> ids;
  for (const Column& c : columns_)
    if (!c.excluded && !IsShown(c.id)) ids.push_back(c.id);
  return ids;
}

void ReportModel::SetCount(int count) {
  count = std::max(count, 0);
  if (count < Count()) {
    // Selected rows about to vanish are counted off while their states still exist. The sink hears
    // nothing of this.
    for (int r = count; r < Count(); ++r)
      if (states_[static_cast<std::size_t>(r)] & RVIS_SELECTED) --selectedCount_;
    cache_.DropFrom(count);
  }
  states_.resize(static_cast<std::size_t>(count), 0);
  if (!ownerData) stored_.resize(static_cast<std::size_t>(count));
  // With 10 rows and row 8 current, a count of 5 makes row 4 current and gives it the focused bit;
  // a count of 0 leaves -1.
  if (current >= count) {
    current = count - 1;
    if (current >= 0) states_[static_cast<std::size_t>(current)] |= RVIS_FOCUSED;
  }
  if (anchor >= count) anchor = count - 1;
}

// Returns the index really used, after clamping, or -2 in owner-data mode.
int ReportModel::InsertStored(int at, const RVITEM& item) {
  if (ownerData) return -2;
  at = std::clamp(at, 0, Count());
  RowRecord rec;
  rec.row = at;
  Cell cell;
  cell.column = item.iSubItem;
  cell.mask = item.nMask & (RVIM_TEXT | RVIM_TEXTCOLOR | RVIM_IMAGE | RVIM_CHECK | RVIM_BKCOLOR);
  if ((item.nMask & RVIM_TEXT) && item.lpszText) cell.text = item.lpszText;
  if (item.nMask & RVIM_TEXTCOLOR) cell.textColor = item.iTextColor;
  if (item.nMask & RVIM_IMAGE) cell.image = item.iImage;
  if (item.nMask & RVIM_CHECK) cell.check = item.iCheck;
  if (item.nMask & RVIM_BKCOLOR) cell.bkColor = item.iBkColor;
  rec.cells.push_back(std::move(cell));
  if (item.nMask & RVIM_PREVIEW) rec.preview = std::max(item.nPreview, 0);
  if (item.nMask & RVIM_LPARAM) rec.param = item.lParam;
  // The placeholder goes in before InsertRow, which then finds both arrays equally long and adds
  // no second record.
  stored_.insert(stored_.begin() + at, RowRecord{});
  InsertRow(at, (item.nMask & RVIM_STATE) ? item.nState : 0);
  stored_[static_cast<std::size_t>(at)] = std::move(rec);
  return at;
}

int ReportModel::InsertRow(int at, UINT state) {
  at = std::clamp(at, 0, Count());
  states_.insert(states_.begin() + at, state & ~(RVIS_SELECTED | RVIS_FOCUSED));
  if (!ownerData && stored_.size() < states_.size()) stored_.insert(stored_.begin() + at, RowRecord{});
  // Rows from here on have new numbers, so cached records could answer for the wrong row.
  cache_.Invalidate(-2);
  // A row pushed down stays current: inserting at 3 while row 3 is current makes it 4. A value of
  // -1 is left alone.
  if (current >= at) ++current;
  if (anchor >= at) ++anchor;
  return at;
}

// Changes just the fields named in nMask and adds the cell if the row has none for that column.
// State bits in the item are not applied here.
bool ReportModel::SetStoredCell(const RVITEM& item) {
  if (ownerData || !Valid(item.iItem)) return false;
  RowRecord& rec = stored_[static_cast<std::size_t>(item.iItem)];
  Cell* cell = rec.Find(item.iSubItem);
  if (!cell) {
    rec.cells.push_back(Cell{});
    cell = &rec.cells.back();
    cell->column = item.iSubItem;
  }
  if (item.nMask & RVIM_TEXT) cell->text = item.lpszText ? item.lpszText : u"";
  if (item.nMask & RVIM_TEXTCOLOR) cell->textColor = item.iTextColor;
  if (item.nMask & RVIM_IMAGE) cell->image = item.iImage;
  if (item.nMask & RVIM_CHECK) cell->check = item.iCheck;
  if (item.nMask & RVIM_BKCOLOR) cell->bkColor = item.iBkColor;
  // The mask accumulates, so it tells which fields have been set over time, not just in this call.
  cell->mask |= item.nMask & (RVIM_TEXT | RVIM_TEXTCOLOR | RVIM_IMAGE | RVIM_CHECK | RVIM_BKCOLOR);
  if (item.nMask & RVIM_PREVIEW) rec.preview = std::max(item.nPreview, 0);
  if (item.nMask & RVIM_LPARAM) rec.param = item.lParam;
  return true;
}

// The pointer goes into a vector and is valid only until rows are inserted, removed or resized.
const RowRecord* ReportModel::Stored(int row) const {
  if (ownerData || !Valid(row)) return nullptr;
  return &stored_[static_cast<std::size_t>(row)];
}

bool ReportModel::RemoveRow(int row) {
  if (!Valid(row)) return false;
  if (states_[static_cast<std::size_t>(row)] & RVIS_SELECTED) --selectedCount_;
  states_.erase(states_.begin() + row);
  if (!ownerData) stored_.erase(stored_.begin() + row);
  cache_.Invalidate(-2);
  // Count() is already the reduced one. With 5 rows and row 4 current, removing row 4 gives min(4,
  // 3) = 3, while removing row 2 also gives 3 as the row moves up. Removing the last remaining row
  // gives -1.
  const auto follow = [&](int& r) {
    if (r > row) --r;
    else if (r == row) r = std::min(row, Count() - 1);
  };
  follow(current);
  follow(anchor);
  // The focused bit went away with a removed current row, so its successor needs it set again.
  if (current >= 0) states_[static_cast<std::size_t>(current)] |= RVIS_FOCUSED;
  return true;
}

// Column definitions and their order survive.
void ReportModel::Clear() {
  states_.clear();
  stored_.clear();
  selectedCount_ = 0;
  current = anchor = -1;
  cache_.Invalidate(-2);
}

UINT ReportModel::SetState(int row, UINT state, UINT mask) {
  if (!Valid(row)) return 0;
  UINT& s = states_[static_cast<std::size_t>(row)];
  const UINT old = s;
  s = (old & ~mask) | (state & mask);
  // Only a real flip of the selected bit changes the count, so setting it twice does no harm.
  if ((old ^ s) & RVIS_SELECTED) selectedCount_ += (s & RVIS_SELECTED) ? 1 : -1;
  return old;
}

// Stops as soon as selectedCount_ rows are found. The list is a copy, so callers may change states
// while walking it.
std::vector<int> ReportModel::SelectedRows() const {
  std::vector<int> rows;
  rows.reserve(static_cast<std::size_t>(selectedCount_));
  for (int r = 0; r < Count() && static_cast<int>(rows.size()) < selectedCount_; ++r)
    if (states_[static_cast<std::size_t>(r)] & RVIS_SELECTED) rows.push_back(r);
  return rows;
}

// Pass -1 to start at the first row. A mask of 0xFFFF accepts any row, even one whose state is 0.
int ReportModel::NextWith(int after, UINT mask) const {
  for (int r = std::max(after + 1, 0); r < Count(); ++r)
    if (mask == 0xFFFF || (states_[static_cast<std::size_t>(r)] & mask)) return r;
  return -1;
}

// The sink is asked before the write and told after it; a row already in the wanted state does not
// reach the sink.
bool ReportModel::ChangeSelected(int row, bool selected, SelectionSink& sink) {
  if (!Valid(row) || IsSelected(row) == selected) return false;
  const UINT old = State(row);
  const UINT next = selected ? old | RVIS_SELECTED : old & ~RVIS_SELECTED;
  if (!sink.Changing(row, old, next)) return false;
  SetState(row, next, RVIS_SELECTED);
  sink.Changed(row, old, next);
  return true;
}

// Clips to the existing rows: with 10 rows, 12 to 7 selects 7 to 9. A range wholly outside selects
// nothing but still deselects the rest unless keepOthers is set, so SelectOnly(-1) clears the
// selection. Neither the current row nor the anchor moves.
void ReportModel::SelectRange(int from, int to, bool keepOthers, SelectionSink& sink) {
  if (Count() == 0) return;
  if (from > to) std::swap(from, to);
  from = std::max(from, 0);
  to = std::min(to, Count() - 1);
  if (!keepOthers)
    for (int r : SelectedRows())
      if (r < from || r > to) ChangeSelected(r, false, sink);
  for (int r = from; r <= to; ++r) ChangeSelected(r, true, sink);
}

void ReportModel::Toggle(int row, SelectionSink& sink) { ChangeSelected(row, !IsSelected(row), sink); }

void ReportModel::ClearSelection(SelectionSink& sink) {
  for (int r : SelectedRows()) ChangeSelected(r, false, sink);
}

// An invalid row leaves no row current. The old row loses the focused bit first, so the two rows
// may be the same.
void ReportModel::SetCurrent(int row) {
  if (!Valid(row)) row = -1;
  if (Valid(current)) SetState(current, 0, RVIS_FOCUSED);
  current = row;
  if (row >= 0) SetState(row, RVIS_FOCUSED, RVIS_FOCUSED);
}

}  // namespace reportctrl
