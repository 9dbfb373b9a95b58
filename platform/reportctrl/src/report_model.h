// The model behind the report list window: column definitions, row states and selection, the
// stored rows, and the record cache of owner-data mode. No window code: the window asks it and
// tells it; selection changes go through a sink that may refuse a row and hears each change.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "reportctrl/reportctrl.h"

namespace reportctrl {

struct Column {
  int id = 0;
  std::u16string caption;
  int width = 0;
  int minWidth = 0;
  int maxWidth = 0;  // 0: none
  UINT format = RVCF_TEXT;
  int image = -1;
  UINT exStyle = 0;
  bool excluded = false;

  int Clamp(int w) const;
};

// One cell of a row as answered by the owner or stored.
struct Cell {
  int column = 0;
  UINT mask = 0;  // RVIM_* the record answered
  std::u16string text;
  int textColor = -1;
  int bkColor = -1;
  int image = -1;
  int check = -1;
};

// A row's contents: the cells asked for so far, the state bits and preview height they gave.
struct RowRecord {
  int row = -1;
  UINT state = 0;
  int preview = 0;
  LPARAM param = 0;
  std::vector<Cell> cells;

  const Cell* Find(int column) const;
  Cell* Find(int column);
};

// Owner-data records: 128 slots, slot = row % 128; a slot is valid while it holds that row.
class RowCache {
 public:
  static constexpr int kSlots = 128;
  RowRecord* Find(int row);
  // The slot of row, emptied and given to row.
  RowRecord& Claim(int row);
  // Drops the record of row, or of every row for -2.
  void Invalidate(int row);
  // Drops the records of rows at or beyond count.
  void DropFrom(int count);

 private:
  std::array<RowRecord, kSlots> slots_{};
};

// Hears selection changes; Changing may refuse one row.
class SelectionSink {
 public:
  virtual bool Changing(int row, UINT oldState, UINT newState) = 0;
  virtual void Changed(int row, UINT oldState, UINT newState) = 0;

 protected:
  ~SelectionSink() = default;
};

class ReportModel {
 public:
  // ---- Columns. Shown columns are kept in display order.
  void DefineColumn(const Column& c);
  bool UndefineColumn(int id);
  Column* FindColumn(int id);
  const Column* FindColumn(int id) const;
  const std::vector<Column>& Columns() const { return columns_; }
  const std::vector<int>& Shown() const { return shown_; }
  void SetShown(std::vector<int> ids) { shown_ = std::move(ids); }
  bool IsShown(int id) const;
  // Defined, hidden and not excluded: what a column chooser offers.
  std::vector<int> ChooserColumns() const;
  int sortColumn = -1;
  bool sortAscending = true;

  // ---- Rows.
  bool ownerData = false;
  int Count() const { return static_cast<int>(states_.size()); }
  // Sets the count: new rows have state 0; the current row, anchor and selection are clamped and
  // cached records of rows beyond dropped.
  void SetCount(int count);
  // Inserts a row with state (without the selected and focused bits); rows after it move down.
  int InsertRow(int at, UINT state);
  // Stored rows (not owner data).
  int InsertStored(int at, const RVITEM& item);
  bool SetStoredCell(const RVITEM& item);
  const RowRecord* Stored(int row) const;
  // Removes a row (stored or not): states, selection, current row and anchor follow.
  bool RemoveRow(int row);
  void Clear();
  RowCache& Cache() { return cache_; }

  // ---- States and selection.
  UINT State(int row) const { return Valid(row) ? states_[static_cast<std::size_t>(row)] : 0; }
  // Sets the bits of mask; selection bookkeeping follows RVIS_SELECTED. Returns the old state.
  UINT SetState(int row, UINT state, UINT mask);
  bool IsSelected(int row) const { return (State(row) & RVIS_SELECTED) != 0; }
  int SelectedCount() const { return selectedCount_; }
  std::vector<int> SelectedRows() const;
  int NextWith(int after, UINT mask) const;
  bool Valid(int row) const { return row >= 0 && row < Count(); }

  // Selection algebra. Each asks the sink per row that would change; a refused row stays.
  // [from, to] (either order) becomes selected; with keepOthers the rest stays as it is,
  // else it is deselected.
  void SelectRange(int from, int to, bool keepOthers, SelectionSink& sink);
  void SelectOnly(int row, SelectionSink& sink) { SelectRange(row, row, false, sink); }
  void Toggle(int row, SelectionSink& sink);
  void ClearSelection(SelectionSink& sink);
  bool ChangeSelected(int row, bool selected, SelectionSink& sink);

  int current = -1;  // focused row
  int anchor = -1;   // start of range selection
  int focusColumn = -1;
  // Makes row current (RVIS_FOCUSED moves with it).
  void SetCurrent(int row);

 private:
  std::vector<Column> columns_;
  std::vector<int> shown_;
  std::vector<UINT> states_;
  std::vector<RowRecord> stored_;
  int selectedCount_ = 0;
  RowCache cache_;
};

}  // namespace reportctrl
