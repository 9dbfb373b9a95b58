// The row model alone: how states, selection, current row and anchor follow row insertion,
// removal and a new count, and the record cache's slots.
#include <gtest/gtest.h>

#include <vector>

#include "report_model.h"

namespace {

using reportctrl::ReportModel;

// Drives the row model directly, with no window, to check that row indexes held as selection,
// current row and anchor stay right as rows come and go. TenRows builds the common starting state,
// and the tests that use it each change their own copy. Selection changes pass through the sink:
// Changing can veto one row, and Changed logs the reported rows in order. The default refuse of -1
// vetoes nothing, because rows count from 0. Later tests cover the record cache and the column
// definitions.
struct CountingSink : reportctrl::SelectionSink {
  int refuse = -1;
  std::vector<int> changed;
  bool Changing(int row, UINT, UINT) override { return row != refuse; }
  void Changed(int row, UINT, UINT) override { changed.push_back(row); }
};

// A model of 10 rows with rows 2, 5 and 9 selected, row 5 current and the anchor at 9.
ReportModel TenRows() {
  ReportModel m;
  m.ownerData = true;
  m.SetCount(10);
  CountingSink sink;
  for (int r : {2, 5, 9}) m.ChangeSelected(r, true, sink);
  m.SetCurrent(5);
  m.anchor = 9;
  return m;
}

TEST(ReportModelRows, SelectionCurrentAndAnchorFollowTheRows) {
  struct Case {
    const char* what;
    void (*change)(ReportModel&);
    std::vector<int> selected;
    int current, anchor, count;
  };
  // Rows at or after an insertion move up by one: inserting at 5 turns 2, 5, 9 into 2, 6, 10.
  // Removing row 5 moves 9 to 8, while current stays at index 5, now the former row 6 and not
  // selected. An index past a smaller count falls back to the last row (a count of 4 gives 3), and
  // to -1 when no rows are left.
  const Case cases[] = {
      {"insert before all", [](ReportModel& m) { m.InsertRow(0, 0); }, {3, 6, 10}, 6, 10, 11},
      {"insert at the current row", [](ReportModel& m) { m.InsertRow(5, 0); }, {2, 6, 10}, 6, 10, 11},
      {"insert after all", [](ReportModel& m) { m.InsertRow(10, 0); }, {2, 5, 9}, 5, 9, 11},
      {"remove a row before the current one", [](ReportModel& m) { m.RemoveRow(3); }, {2, 4, 8}, 4, 8, 9},
      {"remove the last selected row", [](ReportModel& m) { m.RemoveRow(9); }, {2, 5}, 5, 8, 9},
      {"remove the current row", [](ReportModel& m) { m.RemoveRow(5); }, {2, 8}, 5, 8, 9},
      {"shrink below the anchor", [](ReportModel& m) { m.SetCount(6); }, {2, 5}, 5, 5, 6},
      {"shrink below the current row", [](ReportModel& m) { m.SetCount(4); }, {2}, 3, 3, 4},
      {"grow", [](ReportModel& m) { m.SetCount(20); }, {2, 5, 9}, 5, 9, 20},
      {"empty", [](ReportModel& m) { m.SetCount(0); }, {}, -1, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReportModel m = TenRows();
    c.change(m);
    EXPECT_EQ(m.SelectedRows(), c.selected);
    EXPECT_EQ(m.SelectedCount(), static_cast<int>(c.selected.size()));
    EXPECT_EQ(m.current, c.current);
    EXPECT_EQ(m.anchor, c.anchor);
    EXPECT_EQ(m.Count(), c.count);
    // The emptied model has current -1 and so no row to read; otherwise the focus bit has to sit
    // on the current row.
    if (c.current >= 0) { EXPECT_TRUE(m.State(c.current) & RVIS_FOCUSED); }
  }
}

TEST(ReportModelRows, InsertedStateKeepsOwnerBitsButNeverSelectsOrFocuses) {
  ReportModel m = TenRows();
  m.InsertRow(1, RVIS_SELECTED | RVIS_FOCUSED | RVIS_BOLD | 0x10000);
  EXPECT_EQ(m.State(1), RVIS_BOLD | 0x10000u);
  EXPECT_EQ(m.SelectedCount(), 3);
}

TEST(ReportModelRows, NextWithFindsRowsSharingABit) {
  ReportModel m = TenRows();
  // Row 0 is neither selected nor focused here, yet the mask 0xFFFF is expected to find it. The
  // search begins after the given row, so -1 includes row 0, and -7 acts the same.
  EXPECT_EQ(m.NextWith(-1, 0xFFFF), 0);
  EXPECT_EQ(m.NextWith(-1, RVIS_SELECTED), 2);
  EXPECT_EQ(m.NextWith(2, RVIS_SELECTED), 5);
  EXPECT_EQ(m.NextWith(9, RVIS_SELECTED), -1);
  EXPECT_EQ(m.NextWith(-1, RVIS_FOCUSED), 5);
  EXPECT_EQ(m.NextWith(-7, 0xFFFF), 0);
  ReportModel empty;
  EXPECT_EQ(empty.NextWith(-1, 0xFFFF), -1);
}

TEST(ReportModelSelection, RefusedRowsStayAsTheyAre) {
  ReportModel m = TenRows();
  CountingSink sink;
  sink.refuse = 4;
  m.SelectRange(7, 3, false, sink);  // either order
  EXPECT_EQ(m.SelectedRows(), (std::vector<int>{3, 5, 6, 7}));
  // Rows 2 and 9, outside the range 3 to 7, are cleared and reported first, then the new rows in
  // ascending order. Refused row 4 is not reported.
  EXPECT_EQ(sink.changed, (std::vector<int>{2, 9, 3, 6, 7}));  // row 5 was selected already
  EXPECT_FALSE(m.IsSelected(2));
  EXPECT_FALSE(m.IsSelected(9));
}

TEST(ReportModelCache, SlotsAreRowModulo128) {
  reportctrl::RowCache cache;
  cache.Claim(5).cells.push_back({});
  EXPECT_NE(cache.Find(5), nullptr);
  // 133 % 128 is 5, so both rows share a slot, and Find has to compare the row number as well.
  EXPECT_EQ(cache.Find(133), nullptr);  // same slot, other row
  cache.Claim(133);
  EXPECT_EQ(cache.Find(5), nullptr);  // pushed out
  cache.Claim(6);
  cache.Claim(7);
  cache.Invalidate(6);
  EXPECT_EQ(cache.Find(6), nullptr);
  EXPECT_NE(cache.Find(7), nullptr);
  cache.DropFrom(100);
  EXPECT_EQ(cache.Find(133), nullptr);
  EXPECT_NE(cache.Find(7), nullptr);
  // A row number drops one entry, as with 6 above; -2 takes row 7 with it.
  cache.Invalidate(-2);
  EXPECT_EQ(cache.Find(7), nullptr);
}

TEST(ReportModelColumns, WidthLimitsAndTheChooser) {
  ReportModel m;
  reportctrl::Column a;
  a.id = 1;
  a.minWidth = 20;
  a.maxWidth = 100;
  m.DefineColumn(a);
  EXPECT_EQ(m.FindColumn(1)->Clamp(5), 20);
  EXPECT_EQ(m.FindColumn(1)->Clamp(500), 100);
  EXPECT_EQ(m.FindColumn(1)->Clamp(50), 50);
  reportctrl::Column b;
  b.id = 2;
  m.DefineColumn(b);
  reportctrl::Column c;
  c.id = 3;
  m.DefineColumn(c);
  m.FindColumn(3)->excluded = true;
  m.SetShown({1});
  // Column 1 is already shown and column 3 is excluded, which leaves only 2 to offer.
  EXPECT_EQ(m.ChooserColumns(), (std::vector<int>{2}));
  // Redefining keeps the exclusion.
  m.DefineColumn(c);
  EXPECT_TRUE(m.FindColumn(3)->excluded);
  m.sortColumn = 1;
  EXPECT_TRUE(m.UndefineColumn(1));
  // Undefining a column also clears the sort column and the shown list, so neither refers to an id
  // that is gone.
  EXPECT_EQ(m.sortColumn, -1);
  EXPECT_TRUE(m.Shown().empty());
}

}  // namespace
