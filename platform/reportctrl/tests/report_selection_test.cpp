// Mouse and keyboard selection, type-ahead, wheel and the notifications the parent receives.
#include <algorithm>
#include <string>
#include <vector>

#include "report_host.h"
#include "win32/input.h"
#include "win32/scrollbar.h"

namespace rvtest {
namespace {

// Sends injected mouse and keyboard input to a report window and compares the resulting selection,
// anchor, current row and parent notifications with what is expected. A Step is one click on a row
// with its modifier keys, and a list of them replays a sequence from a fresh window. Input is
// followed by a Pump where a test injects it itself, so the list has handled it before it is
// queried. The host logs notifications as Notes and can answer them through a hook, which lets the
// tests veto a click or a single row.
struct Step {
  int row;
  int keys;  // MK_SHIFT, MK_CONTROL
};

TEST_F(ReportTest, ClickSelectionAlgebra) {
  struct Case {
    const char* what;
    DWORD style;
    std::vector<Step> steps;
    std::vector<int> selected;
    int anchor, current;
  };
  // Plain and Ctrl clicks move the anchor, and Shift clicks leave it. After 2 and Ctrl+5 the
  // anchor is 5, so Shift+7 selects 5 to 7 and drops 2, while Ctrl+Shift+7 keeps 2 and moves the
  // anchor to 7. Row 12 of 10 is empty space: it clears the selection but leaves anchor and
  // current alone.
  const Case cases[] = {
      {"click", 0, {{2, 0}}, {2}, 2, 2},
      {"click another", 0, {{2, 0}, {5, 0}}, {5}, 5, 5},
      {"shift+click down", 0, {{2, 0}, {5, MK_SHIFT}}, {2, 3, 4, 5}, 2, 5},
      {"shift+click up", 0, {{5, 0}, {2, MK_SHIFT}}, {2, 3, 4, 5}, 5, 2},
      {"shift+click twice keeps the anchor", 0, {{2, 0}, {5, MK_SHIFT}, {3, MK_SHIFT}}, {2, 3}, 2, 3},
      {"ctrl+click adds", 0, {{2, 0}, {5, MK_CONTROL}}, {2, 5}, 5, 5},
      {"ctrl+click toggles off", 0, {{2, 0}, {5, MK_CONTROL}, {2, MK_CONTROL}}, {5}, 2, 2},
      {"shift after ctrl ranges from the new anchor", 0, {{2, 0}, {5, MK_CONTROL}, {7, MK_SHIFT}}, {5, 6, 7}, 5, 7},
      {"ctrl+shift adds a range", 0, {{2, 0}, {5, MK_CONTROL}, {7, MK_SHIFT | MK_CONTROL}}, {2, 5, 6, 7}, 7, 7},
      {"click in a selection reduces on release", 0, {{2, 0}, {5, MK_SHIFT}, {3, 0}}, {3}, 3, 3},
      {"click below the rows clears", 0, {{2, 0}, {5, MK_SHIFT}, {12, 0}}, {}, 2, 5},
      {"single selection ignores shift", RVS_SINGLESELECT, {{2, 0}, {5, MK_SHIFT}}, {5}, 5, 5},
      {"single selection ctrl+click replaces", RVS_SINGLESELECT, {{2, 0}, {5, MK_CONTROL}}, {5}, 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HWND rep = MakeReport(RVS_OWNERDATA | c.style, 10);
    for (const Step& s : c.steps) ClickWith(rep, s.row, s.keys);
    EXPECT_EQ(Selected(rep), c.selected);
    EXPECT_EQ(SendMessageW(rep, RVM_GETANCHOR, 0, 0), c.anchor);
    EXPECT_EQ(SendMessageW(rep, RVM_GETCURSEL, 0, 0), c.current);
    // The focus bit follows the current row even when nothing is selected, as after the click
    // below the rows.
    EXPECT_EQ(SendMessageW(rep, RVM_GETITEMSTATE, static_cast<WPARAM>(c.current), RVIS_FOCUSED), RVIS_FOCUSED);
    DestroyWindow(rep);
  }
}

TEST_F(ReportTest, ClickNotificationsCarryRowColumnAndStates) {
  HWND rep = MakeReport(RVS_OWNERDATA, 10);
  ClickWith(rep, 2, 0, 150);  // column 11 (x 100..180)
  ClickWith(rep, 3, MK_SHIFT, 20);
  const int cl = static_cast<int>(RVN_ITEMCLICK), ing = static_cast<int>(RVN_SELECTIONCHANGING),
            ed = static_cast<int>(RVN_SELECTIONCHANGED);
  const UINT sel = RVIS_SELECTED;
  // Fields are code, row, column, new state, old state and keys. The click comes first, then
  // changing and changed for each altered row. Row 2 is selected already when Shift+click extends
  // to 3, so only row 3 is reported.
  const std::vector<Note> want = {
      {cl, 2, 11, 0, 0, MK_LBUTTON},
      {ing, 2, 11, sel, 0, MK_LBUTTON},
      {ed, 2, 11, sel, 0, MK_LBUTTON},
      {cl, 3, 10, 0, 0, MK_LBUTTON | MK_SHIFT},
      {ing, 3, 10, sel, 0, MK_LBUTTON | MK_SHIFT},
      {ed, 3, 10, sel, 0, MK_LBUTTON | MK_SHIFT},
  };
  EXPECT_EQ(Notes(), want);
  // The last click was at x 20, inside column 10, and so moved the focus column there from 11.
  EXPECT_EQ(SendMessageW(rep, RVM_GETFOCUSCOLUMN, 0, 0), 10);
}

TEST_F(ReportTest, ParentAnswersKeepRowsOrTakeTheClick) {
  HWND rep = MakeReport(RVS_OWNERDATA, 10);
  ClickWith(rep, 1, 0);
  // A non-zero answer to the click leaves everything as it was.
  HostState::Get().answer = [](const NMHDR* n) { return n->code == RVN_ITEMCLICK ? 1 : 0; };
  ClickWith(rep, 4, 0);
  EXPECT_EQ(Selected(rep), std::vector<int>{1});
  EXPECT_EQ(SendMessageW(rep, RVM_GETCURSEL, 0, 0), 1);
  // A non-zero answer to "changing" keeps that row as it is.
  HostState::Get().answer = [](const NMHDR* n) {
    // Refuses row 3 alone. The vetoed click on 4 left the anchor at 1, so Shift+click on 5 covers
    // 1 to 5 without 3.
    return n->code == RVN_SELECTIONCHANGING && reinterpret_cast<const NMREPORTVIEW*>(n)->iItem == 3 ? 1 : 0;
  };
  ClickWith(rep, 5, MK_SHIFT);
  EXPECT_EQ(Selected(rep), (std::vector<int>{1, 2, 4, 5}));
}

TEST_F(ReportTest, PressOnASelectedRowKeepsTheSelectionUntilRelease) {
  HWND rep = MakeReport(RVS_OWNERDATA, 10);
  ClickWith(rep, 2, 0);
  ClickWith(rep, 4, MK_SHIFT);
  // Press and release are sent apart, so the selection can be read in between. Reducing on the
  // press would make it impossible to drag several rows.
  ASSERT_TRUE(win32::InjectMouseButton(0, true, RowPoint(rep, 3)));
  driver_.Pump();
  EXPECT_EQ(Selected(rep), (std::vector<int>{2, 3, 4}));
  ASSERT_TRUE(win32::InjectMouseButton(0, false, RowPoint(rep, 3)));
  driver_.Pump();
  EXPECT_EQ(Selected(rep), std::vector<int>{3});
}

TEST_F(ReportTest, DraggingASelectionSendsBeginDragOnceAndKeepsIt) {
  HWND rep = MakeReport(RVS_OWNERDATA, 10);
  ClickWith(rep, 2, 0);
  ClickWith(rep, 4, MK_SHIFT);
  // Drops the notes of the two clicks, so that the counts below cover the drag alone.
  Notes().clear();
  const POINT p = RowPoint(rep, 3);
  ASSERT_TRUE(win32::InjectMouseButton(0, true, p));
  driver_.Pump();
  ASSERT_TRUE(win32::InjectMouseMove({p.x + 3, p.y}));  // within the drag rectangle
  driver_.Pump();
  const std::vector<int> early = Codes();
  EXPECT_EQ(std::count(early.begin(), early.end(), static_cast<int>(RVN_BEGINDRAG)), 0);
  // All three moves are beyond the drag rectangle, but only the first may start a drag.
  for (int dx : {10, 20, 30}) {
    ASSERT_TRUE(win32::InjectMouseMove({p.x + dx, p.y + dx}));
    driver_.Pump();
  }
  ASSERT_TRUE(win32::InjectMouseButton(0, false, {p.x + 30, p.y + 30}));
  driver_.Pump();
  const std::vector<int> codes = Codes();
  // Has to be an ASSERT: the iterator from find_if below is dereferenced without a check against
  // end().
  ASSERT_EQ(std::count(codes.begin(), codes.end(), static_cast<int>(RVN_BEGINDRAG)), 1);
  const auto drag = std::find_if(Notes().begin(), Notes().end(), [](const Note& n) { return n.code == static_cast<int>(RVN_BEGINDRAG); });
  EXPECT_EQ(drag->row, 3);
  EXPECT_EQ(Selected(rep), (std::vector<int>{2, 3, 4}));  // a drag does not reduce the selection
}

TEST_F(ReportTest, ArrowKeysMoveAndExtendFromTheAnchor) {
  HWND rep = MakeReport(RVS_OWNERDATA, 30);
  ClickWith(rep, 2, 0);
  driver_.Keys("Shift+Down");
  driver_.Keys("Shift+Down");
  EXPECT_EQ(Selected(rep), (std::vector<int>{2, 3, 4}));
  // The current row goes from 4 up to 1, past the anchor at 2, so the range shrinks to one row and
  // then grows upwards to 1 and 2.
  for (int k = 0; k < 3; ++k) driver_.Keys("Shift+Up");
  EXPECT_EQ(Selected(rep), (std::vector<int>{1, 2}));
  EXPECT_EQ(SendMessageW(rep, RVM_GETANCHOR, 0, 0), 2);
  driver_.Keys("Ctrl+Down");  // moves the focus only
  EXPECT_EQ(Selected(rep), (std::vector<int>{1, 2}));
  // Ctrl+Down moved the current row from 1 to 2 without touching the selection, which is why the
  // plain Down after it lands on 3.
  EXPECT_EQ(SendMessageW(rep, RVM_GETCURSEL, 0, 0), 2);
  driver_.Keys("Down");
  EXPECT_EQ(Selected(rep), std::vector<int>{3});
  driver_.Keys("End");
  EXPECT_EQ(Selected(rep), std::vector<int>{29});
  EXPECT_GT(SendMessageW(rep, RVM_GETTOPINDEX, 0, 0), 0);  // scrolled to show it
  RECT r{};
  EXPECT_TRUE(SendMessageW(rep, RVM_GETITEMRECT, 29, reinterpret_cast<LPARAM>(&r)));
  RECT cr;
  GetClientRect(rep, &cr);
  // Being scrolled into view means the whole last row, not just its top edge.
  EXPECT_LE(r.bottom, cr.bottom);
  driver_.Keys("Ctrl+A");
  EXPECT_EQ(SendMessageW(rep, RVM_GETSELECTEDCOUNT, 0, 0), 30);
}

TEST_F(ReportTest, TypeAheadSearchesTheSortColumn) {
  const std::vector<std::u16string> names = {u"delta", u"Alpha", u"abacus", u"ABBA", u"beta", u"Beth"};
  // Captures names by value because the host keeps the callback and calls it whenever the list
  // needs a cell.
  HostState::Get().cell = [names](int row, int column) { return column == 10 ? names[static_cast<std::size_t>(row)] : u""; };
  HWND rep = MakeReport(RVS_OWNERDATA, static_cast<int>(names.size()));
  SendMessageW(rep, RVM_SETTYPEAHEAD, TRUE, 0);
  SetFocus(rep);
  driver_.Type(u"a");
  EXPECT_EQ(Selected(rep), std::vector<int>{}) << "no sort column: no search";
  SendMessageW(rep, RVM_SETSORTCOLUMN, 10, TRUE);
  struct Case {
    const char16_t* typed;
    unsigned long long after;  // ms before typing
    std::vector<int> selected;
    bool beep;
  };
  // Letters typed less than 1000 ms apart build one prefix, compared without regard to case; at
  // exactly 1000 ms a new one starts. A row that still matches the longer prefix stays selected,
  // as beta does for BET. A prefix without a match keeps the selection, beeps and is thrown away,
  // so the d that follows searches afresh.
  const Case cases[] = {
      {u"a", 2000, {1}, false},    // Alpha
      {u"b", 999, {2}, false},     // AB: abacus
      {u"b", 999, {3}, false},     // ABB: ABBA
      {u"b", 1000, {4}, false},    // a second later: B starts anew
      {u"et", 10, {4}, false},     // BET: beta stays
      {u"h", 10, {5}, false},      // BETH
      {u"z", 10, {5}, true},       // BETHZ: no row, a beep
      {u"d", 10, {0}, false},      // after the beep a new prefix: delta
      {u"!", 10, {0}, false},      // not a search character
  };
  for (const Case& c : cases) {
    // Narrows each char16_t to char, which is enough for the ASCII letters used here.
    SCOPED_TRACE(std::string(c.typed, c.typed + std::char_traits<char16_t>::length(c.typed)));
    driver_.Advance(c.after);
    driver_.Type(c.typed);
    EXPECT_EQ(Selected(rep), c.selected);
    EXPECT_EQ(!win32::TakeBeeps().empty(), c.beep);
  }
}

TEST_F(ReportTest, WheelNotchScrollsThreeRows) {
  HWND rep = MakeReport(RVS_OWNERDATA, 100);
  SetFocus(rep);
  ASSERT_TRUE(win32::InjectMouseWheel(-120, RowPoint(rep, 1)));
  driver_.Pump();
  EXPECT_EQ(SendMessageW(rep, RVM_GETTOPINDEX, 0, 0), 3);
  ASSERT_TRUE(win32::InjectMouseWheel(-240, RowPoint(rep, 1)));
  driver_.Pump();
  // Two notches add 6 rows to the 3 already scrolled.
  EXPECT_EQ(SendMessageW(rep, RVM_GETTOPINDEX, 0, 0), 9);
  ASSERT_TRUE(win32::InjectMouseWheel(480, RowPoint(rep, 1)));
  driver_.Pump();
  // Four notches up would be 12 rows from row 9, so the list has to stop at 0 and the scroll bar
  // with it.
  EXPECT_EQ(SendMessageW(rep, RVM_GETTOPINDEX, 0, 0), 0);
  EXPECT_EQ(GetScrollPos(rep, SB_VERT), 0);
}

TEST_F(ReportTest, ContextMenusOnRowsAndHeader) {
  HWND rep = MakeReport(RVS_OWNERDATA, 10);
  ClickWith(rep, 1, 0);
  driver_.RightClick(RowPoint(rep, 3));
  EXPECT_EQ(Selected(rep), std::vector<int>{3});
  // Calling back() on an empty vector is undefined, so the test stops here if nothing arrived.
  ASSERT_FALSE(Notes().empty());
  EXPECT_EQ(Notes().back().code, static_cast<int>(RVN_ITEMRCLICK));
  EXPECT_EQ(Notes().back().row, 3);
  POINT h{120, 10};
  // The driver takes screen coordinates, while the point in the header is given in client ones.
  ClientToScreen(rep, &h);
  driver_.RightClick(h);
  EXPECT_EQ(Notes().back().code, static_cast<int>(RVN_HEADERRCLICK));
  // Below the rows the anchor stands for the row.
  driver_.RightClick(RowPoint(rep, 12));
  EXPECT_EQ(Notes().back().code, static_cast<int>(RVN_ITEMRCLICK));
  // The right click on row 3 had made it the anchor.
  EXPECT_EQ(Notes().back().row, 3);
}

TEST_F(ReportTest, DoubleClickNotifiesTheRow) {
  HWND rep = MakeReport(RVS_OWNERDATA, 10);
  driver_.DoubleClick(RowPoint(rep, 4));
  // Only the last note is checked, since the clicks that make up a double click may send notes of
  // their own first.
  EXPECT_EQ(Notes().back().code, static_cast<int>(RVN_ITEMDBCLICK));
  EXPECT_EQ(Notes().back().row, 4);
}

}  // namespace
}  // namespace rvtest
