// The record cache of owner-data mode, columns in the header, stored rows, previews and the
// in-place editors.
#include <algorithm>
#include <set>
#include <vector>

#include "report_host.h"
#include "win32/combobox.h"
#include "win32/commctrl.h"
#include "win32/header.h"
#include "win32/listbox.h"
#include "win32/paint.h"
#include "win32/scrollbar.h"
#include "win32/tooltip.h"

namespace rvtest {
namespace {

// Drops order and repeats from the ask log, so a test can compare which rows were asked for. How
// often a row was asked has to be counted on the raw log.
std::set<int> Rows(const std::vector<int>& asked) { return {asked.begin(), asked.end()}; }

// Both ends belong to the set, so Range(0, 13) holds 14 rows; a from above to gives an empty set.
std::set<int> Range(int from, int to) {
  std::set<int> s;
  for (int r = from; r <= to; ++r) s.insert(r);
  return s;
}

// Drives one control through a chain of changes and reads from the host's log which rows the cache
// had to fetch again. The cases share the cache: the repaint that ends one case refills the
// visible rows, so the next starts with them cached.
TEST_F(ReportTest, CacheAsksAgainOnlyForInvalidatedRows) {
  HWND rep = MakeReport(RVS_OWNERDATA, 1000);
  std::vector<int>& asked = HostState::Get().asked;
  // 300 - 26 pixels of rows of 20: rows 0..13 on screen; each is asked once per column.
  asked.clear();
  // Invalidating and then pumping forces a real paint. Had a visible cell been missing from the
  // cache, that paint would have put its row into the log.
  InvalidateRect(rep, nullptr, FALSE);
  driver_.Pump();
  EXPECT_TRUE(asked.empty()) << "a repaint is served from the cache";

  struct Case {
    const char* what;
    std::function<void()> act;
    std::set<int> askedAgain;
  };
  const Case cases[] = {
      {"one row", [&] { SendMessageW(rep, RVM_INVALIDATEITEM, 3, 0); }, {3}},
      {"all rows", [&] { SendMessageW(rep, RVM_INVALIDATEITEM, static_cast<WPARAM>(-2), 0); }, Range(0, 13)},
      {"a row of the same slot read", [&] {
         // Rows 130 and 2 share a slot, so this read pushes row 2 out. The read asks for row 130
         // once, for column 10 only; the repaint then asks for row 2 once for each of its three
         // columns.
         RVITEM it{};
         it.nMask = RVIM_TEXT;
         it.iItem = 130;  // slot 2
         it.iSubItem = 10;
         char16_t buf[32];
         it.lpszText = buf;
         it.iTextMax = 32;
         ASSERT_TRUE(SendMessageW(rep, RVM_GETITEM, 0, reinterpret_cast<LPARAM>(&it)));
         EXPECT_EQ(std::u16string(buf), u"r130c10");
       }, {130, 2}},
      {"a row off screen", [&] { SendMessageW(rep, RVM_INVALIDATEITEM, 500, 0); }, {}},
      {"a shorter count keeps the rows below it", [&] { SendMessageW(rep, RVM_SETITEMCOUNT, 900, 0); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The log is emptied before the action and not after it, because an action may ask by itself,
    // as the read of row 130 does.
    asked.clear();
    c.act();
    InvalidateRect(rep, nullptr, FALSE);
    driver_.Pump();
    // The set comparison shows that no other row was asked for, but it hides repeats, which the
    // count below checks.
    EXPECT_EQ(Rows(asked), c.askedAgain);
    // Every asked row is asked once per shown column, no more.
    for (int r : c.askedAgain) EXPECT_EQ(std::count(asked.begin(), asked.end(), r), r == 130 ? 1 : 3) << r;
  }
}

// Follows one cell from the host's answer through RVM_GETITEM to the caller's record, then uses
// hit tests to show that the answered preview height and check box also shape the layout.
TEST_F(ReportTest, RequestsCarryTheColumnAndAnswersReachTheReader) {
  // Runs on the answers of the host. The image depends on the row (row 1 gives 1 % 4 = 1) and the
  // check box on the column, so an answer kept for the wrong cell would show up below.
  HostState::Get().extra = [](RVITEM& it) {
    it.iImage = it.iItem % 4;
    it.iCheck = it.iSubItem == 11 ? 1 : -1;
    if (it.iItem == 1) {
      // State and preview are added to the mask for row 1 alone, which makes it the only bold and
      // the only taller row.
      it.nMask |= RVIM_STATE | RVIM_PREVIEW;
      it.nState = RVIS_BOLD;
      it.nPreview = 20;
    }
  };
  HWND rep = MakeReport(RVS_OWNERDATA, 10);
  RVITEM it{};
  char16_t buf[8];
  it.nMask = RVIM_TEXT | RVIM_IMAGE | RVIM_CHECK | RVIM_STATE | RVIM_PREVIEW;
  it.iItem = 1;
  it.iSubItem = 11;
  it.lpszText = buf;
  // The limit counts the terminator: "r1c11" has five characters, so four of them and the null
  // fit.
  it.iTextMax = 5;  // cut to the buffer
  ASSERT_TRUE(SendMessageW(rep, RVM_GETITEM, 0, reinterpret_cast<LPARAM>(&it)));
  EXPECT_EQ(std::u16string(buf), u"r1c1");
  EXPECT_EQ(it.iImage, 1);
  EXPECT_EQ(it.iCheck, 1);
  EXPECT_EQ(it.nState, RVIS_BOLD);
  EXPECT_EQ(it.nPreview, 20);
  // With ten rows the last index is 9, so 10 is the first one that must fail.
  it.iItem = 10;
  EXPECT_FALSE(SendMessageW(rep, RVM_GETITEM, 0, reinterpret_cast<LPARAM>(&it)));
  // Row 1 is 40 pixels high: its lower half is its preview area, and row 2 starts below it.
  RVHITTESTINFO h{{20, kHeader + kRow + 30}, 0, 0, 0};
  // Row 1 starts at kHeader + 20. The point lies 30 pixels into it, past the 20 pixels of text and
  // inside the 20 of preview.
  EXPECT_EQ(SendMessageW(rep, RVM_HITTEST, 0, reinterpret_cast<LPARAM>(&h)), 1);
  EXPECT_EQ(h.nFlags, RVHT_ONITEMPREVIEW);
  // Row 0 takes one kRow and row 1 two, so row 2 starts at kHeader + 3 * kRow. Without the preview
  // this point would fall in row 3.
  h.point.y = kHeader + 3 * kRow + 5;
  EXPECT_EQ(SendMessageW(rep, RVM_HITTEST, 0, reinterpret_cast<LPARAM>(&h)), 2);
  EXPECT_EQ(h.nFlags, RVHT_ONITEMTEXT);
  EXPECT_EQ(h.iSubItem, 10);
  h.point = {110, kHeader + 5};  // column 11 begins with its check box
  SendMessageW(rep, RVM_HITTEST, 0, reinterpret_cast<LPARAM>(&h));
  EXPECT_EQ(h.nFlags, RVHT_ONITEMCHECK);
  // A y of 10 is above kHeader. The answer is then no row (-1), and the flags alone tell that the
  // header was hit.
  h.point = {20, 10};
  EXPECT_EQ(SendMessageW(rep, RVM_HITTEST, 0, reinterpret_cast<LPARAM>(&h)), -1);
  EXPECT_EQ(h.nFlags, RVHT_ONHEADER);
}

// Sends a table of requests with a missing row, column or record to one control and checks the
// refusal value of each. The selection and current row set up first serve as witnesses: the checks
// after the loop would show a refused request that still changed something.
TEST_F(ReportTest, BadArgumentsAreRefusedAndChangeNothing) {
  HWND rep = MakeReport(RVS_OWNERDATA, 10);
  // Row 4 is made both selected and current, a state that differs from the defaults and so would
  // reveal an unwanted reset.
  SendMessageW(rep, RVM_SELECTITEM, 4, RVSI_SELECT);
  SendMessageW(rep, RVM_SETCURSEL, 4, TRUE);
  RVITEM item{};
  item.iItem = 10;  // one past the last row
  item.iSubItem = 10;
  RECT rect{};
  RVCOLUMN col{};
  struct Case {
    const char* what;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    LRESULT want;
  };
  // The refusal value depends on the message: FALSE for yes-or-no requests, -1 where an index,
  // width or colour is returned, -2 for the current row, where -1 could not be told from "none".
  // An unknown view mode is answered with the report mode, which is still in effect.
  const Case cases[] = {
      {"get item without a record", RVM_GETITEM, 0, 0, FALSE},
      {"get item past the end", RVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item), FALSE},
      {"set a stored cell in owner data", RVM_SETITEM, 0, reinterpret_cast<LPARAM>(&item), FALSE},
      {"delete past the end", RVM_DELETEITEM, 10, 0, FALSE},
      {"delete below -1", RVM_DELETEITEM, static_cast<WPARAM>(-3), 0, FALSE},
      {"state of a missing row", RVM_SETITEMSTATE, 10, reinterpret_cast<LPARAM>(&item), FALSE},
      {"state of row -2", RVM_SETITEMSTATE, static_cast<WPARAM>(-2), reinterpret_cast<LPARAM>(&item), FALSE},
      {"select a missing row", RVM_SELECTITEM, 10, RVSI_SELECT | RVSI_EXCLUSIVE, FALSE},
      {"current row past the end", RVM_SETCURSEL, 10, TRUE, -2},
      {"insert a row beyond the end", RVM_INSERTROW, 11, 0, -1},
      {"ensure a missing row visible", RVM_ENSUREVISIBLE, 10, 0, FALSE},
      {"edit a missing row", RVM_EDITITEM, 10, 10, FALSE},
      {"edit a missing column", RVM_EDITITEM, 1, 99, FALSE},
      {"define without a record", RVM_DEFINECOLUMN, 0, 0, FALSE},
      {"show an unknown column", RVM_ACTIVATECOLUMN, 99, -1, -1},
      {"width of an unknown column", RVM_SETCOLUMNWIDTH, 99, 50, -1},
      {"read an unknown column", RVM_GETCOLUMN, 99, reinterpret_cast<LPARAM>(&col), FALSE},
      {"sort by an unknown column", RVM_SETSORTCOLUMN, 99, TRUE, FALSE},
      {"exclude an unknown column", RVM_EXCLUDECOLUMN, 99, TRUE, FALSE},
      {"focus an unknown column", RVM_SETFOCUSCOLUMN, 99, 0, FALSE},
      {"hit test without a record", RVM_HITTEST, 0, 0, -1},
      {"rectangle without a record", RVM_GETITEMRECT, 1, 0, FALSE},
      {"rectangle of a missing row", RVM_GETITEMRECT, 10, reinterpret_cast<LPARAM>(&rect), FALSE},
      {"unknown property", RVM_SETPROPERTY, 3, 1, FALSE},
      {"palette index outside", RVM_SETCOLOR, kReportPaletteSize, 0, -1},
      {"unknown view mode", RVM_SETVIEWMODE, 7, 0, static_cast<LRESULT>(RVV_REPORT)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SendMessageW(rep, c.msg, c.wp, c.lp), c.want);
  }
  // RVM_GETCELLRECT takes the column id in the rectangle's left member and overwrites the
  // rectangle with its answer. Row 1 exists, so the refusal can only come from column 99.
  RECT cell{99, 0, 0, 0};
  EXPECT_FALSE(SendMessageW(rep, RVM_GETCELLRECT, 1, reinterpret_cast<LPARAM>(&cell)));
  EXPECT_EQ(SendMessageW(rep, RVM_GETITEMCOUNT, 0, 0), 10);
  EXPECT_EQ(Selected(rep), std::vector<int>{4});
  EXPECT_EQ(SendMessageW(rep, RVM_GETCURSEL, 0, 0), 4);
  EXPECT_EQ(SendMessageW(rep, RVM_GETEDITOR, 0, 0), 0);
  // The buffer has room for one column more than the control shows, so the returned 3 is the
  // number of columns and not the size of the buffer.
  int order[4] = {};
  EXPECT_EQ(SendMessageW(rep, RVM_GETCOLUMNORDER, 4, reinterpret_cast<LPARAM>(order)), 3);
  EXPECT_EQ(SendMessageW(rep, RVM_GETSORTCOLUMN, 0, 0), -1);
}

// Contrasts the two kinds of control: stored rows move their texts and selection on insertion and
// deletion, while owner data refuses a stored item and accepts only a bare row, which shifts the
// selection and the current row.
TEST_F(ReportTest, StoredRowsAndOwnerDataInsertion) {
  HWND stored = MakeReport(0, 3);
  RVITEM it{};
  std::u16string t = u"new";
  it.nMask = RVIM_TEXT | RVIM_STATE;
  it.iItem = 1;
  it.iSubItem = 10;
  it.lpszText = t.data();
  it.nState = RVIS_SELECTED;
  EXPECT_EQ(SendMessageW(stored, RVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&it)), 1);
  EXPECT_EQ(SendMessageW(stored, RVM_GETITEMCOUNT, 0, 0), 4);
  EXPECT_EQ(Selected(stored), std::vector<int>{1});
  char16_t buf[16];
  RVITEM get{};
  get.nMask = RVIM_TEXT;
  // The new row took index 1, so the former row 1 must now answer at index 2 with its old text.
  get.iItem = 2;
  get.iSubItem = 10;
  get.lpszText = buf;
  get.iTextMax = 16;
  ASSERT_TRUE(SendMessageW(stored, RVM_GETITEM, 0, reinterpret_cast<LPARAM>(&get)));
  EXPECT_EQ(std::u16string(buf), u"r1c10");
  EXPECT_TRUE(SendMessageW(stored, RVM_DELETEITEM, 1, 0));
  EXPECT_EQ(Selected(stored), std::vector<int>{});
  EXPECT_TRUE(HostState::Get().asked.empty()) << "stored rows never ask";

  HWND virt = MakeReport(RVS_OWNERDATA, 5);
  // A stored item is refused with -2 here, distinct from the -1 that RVM_INSERTROW gives for a bad
  // position.
  EXPECT_EQ(SendMessageW(virt, RVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&it)), -2);
  // Selection and current row are set separately, since each has to follow the insertion: a row
  // put in at 1 moves both from 3 to 4.
  SendMessageW(virt, RVM_SELECTITEM, 3, RVSI_SELECT);
  SendMessageW(virt, RVM_SETCURSEL, 3, TRUE);
  // Selecting row 3 may have left notes of its own; clearing them here makes the later check speak
  // of the insertion alone.
  Notes().clear();
  EXPECT_EQ(SendMessageW(virt, RVM_INSERTROW, 1, RVIS_SELECTED | RVIS_BOLD), 1);
  EXPECT_EQ(Selected(virt), (std::vector<int>{1, 4}));
  EXPECT_EQ(SendMessageW(virt, RVM_GETCURSEL, 0, 0), 4);
  EXPECT_EQ(SendMessageW(virt, RVM_GETITEMSTATE, 1, 0xFFFF), RVIS_SELECTED | RVIS_BOLD);
  EXPECT_TRUE(Notes().empty()) << "insertion selects without notifications";
  // The insertion raised the count from 5 to 6, so 7 lies beyond even the place after the last
  // row.
  EXPECT_EQ(SendMessageW(virt, RVM_INSERTROW, 7, 0), -1);
}

// Reads the column id that the report keeps in the header item's lParam. The index is the header's
// item index, which can differ from the position on screen once columns are reordered.
int HeaderItemId(HWND header, int index) {
  HDITEMW it{};
  it.mask = HDI_LPARAM;
  SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&it));
  return static_cast<int>(it.lParam);
}

// Returns the whole format word, text alignment included, so callers mask out the sort bits before
// comparing.
int HeaderFormat(HWND header, int index) {
  HDITEMW it{};
  it.mask = HDI_FORMAT;
  SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&it));
  return it.fmt;
}

// Asks the report and not the header. The result of the message is not checked, so pass only a
// defined column.
int Width(HWND rep, int id) {
  RVCOLUMN c{};
  SendMessageW(rep, RVM_GETCOLUMN, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&c));
  return c.iWidth;
}

// Ties the header to the report: items map to column ids, a click on an item comes back as a note
// with the id, and the sort arrow follows the sort column.
TEST_F(ReportTest, HeaderItemsCarryColumnIdsAndTheSortIndicator) {
  HWND rep = MakeReport(RVS_OWNERDATA, 10);
  HWND header = reinterpret_cast<HWND>(SendMessageW(rep, RVM_GETHEADER, 0, 0));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(HeaderItemId(header, 0), 10);
  EXPECT_EQ(HeaderItemId(header, 2), 12);
  EXPECT_EQ(SendMessageW(rep, RVM_FINDCOLUMNINDEX, 12, 0), 2);
  EXPECT_EQ(SendMessageW(rep, RVM_FINDCOLUMNINDEX, 99, 0), -1);
  POINT p{140, 10};  // column 11
  ClientToScreen(rep, &p);
  driver_.Click(p);
  ASSERT_FALSE(Notes().empty());
  EXPECT_EQ(Notes().back().code, static_cast<int>(RVN_HEADERCLICK));
  EXPECT_EQ(Notes().back().column, 11);
  // lParam is the direction: FALSE sorts descending and shows the down arrow, TRUE ascending and
  // the up arrow.
  SendMessageW(rep, RVM_SETSORTCOLUMN, 11, FALSE);
  EXPECT_EQ(HeaderFormat(header, 1) & (HDF_SORTUP | HDF_SORTDOWN), HDF_SORTDOWN);
  SendMessageW(rep, RVM_SETSORTCOLUMN, 10, TRUE);
  EXPECT_EQ(HeaderFormat(header, 0) & (HDF_SORTUP | HDF_SORTDOWN), HDF_SORTUP);
  // Moving the sort to column 10 must also take the arrow off column 11; otherwise two columns
  // would claim the order.
  EXPECT_EQ(HeaderFormat(header, 1) & (HDF_SORTUP | HDF_SORTDOWN), 0);
  // Starts as FALSE, so a TRUE afterwards proves that the control wrote the direction.
  BOOL asc = FALSE;
  EXPECT_EQ(SendMessageW(rep, RVM_GETSORTCOLUMN, 0, reinterpret_cast<LPARAM>(&asc)), 10);
  EXPECT_TRUE(asc);
  EXPECT_FALSE(SendMessageW(rep, RVM_SETSORTCOLUMN, 99, TRUE));
}

// Checks that the same limits hold for both ways of setting a width, the message and a drag of the
// header divider.
TEST_F(ReportTest, ColumnWidthsKeepTheirLimits) {
  HWND rep = MakeReport(RVS_OWNERDATA, 10);
  Define(rep, 10, u"Name", 100, RVCF_TEXT, 50, 150);
  Define(rep, 11, u"Size", 80, RVCF_TEXT, 0, 0, RVCFEX_FIXEDWIDTH);
  struct Case {
    const char* what;
    int id, width, want;
  };
  // The order matters: the last case leaves column 10 at 120 pixels, which is where the first drag
  // below takes hold of its divider.
  for (const Case& c : {Case{"below the minimum", 10, 20, 50}, Case{"above the maximum", 10, 400, 150},
                        Case{"inside", 10, 120, 120}}) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SendMessageW(rep, RVM_SETCOLUMNWIDTH, static_cast<WPARAM>(c.id), c.width), c.want);
    EXPECT_EQ(Width(rep, c.id), c.want);
  }
  // Dragging the divider of column 10 (now 120 wide) far left stops at the minimum.
  const auto drag = [&](int fromX, int toX) {
    POINT a{fromX, 10}, b{toX, 10};
    ClientToScreen(rep, &a);
    ClientToScreen(rep, &b);
    ASSERT_TRUE(win32::InjectMouseButton(0, true, a));
    driver_.Pump();
    ASSERT_TRUE(win32::InjectMouseMove(b));
    driver_.Pump();
    ASSERT_TRUE(win32::InjectMouseButton(0, false, b));
    driver_.Pump();
    driver_.Advance(2000);
  };
  // The drag asks for a width of 10 and gets 50. The divider then stands at x = 50, where the next
  // drag must start; that one asks for 300 and gets 150.
  drag(120, 10);
  EXPECT_EQ(Width(rep, 10), 50);
  drag(50, 300);
  EXPECT_EQ(Width(rep, 10), 150);
  // Column 11 (150..230) has a fixed width.
  drag(230, 300);
  EXPECT_EQ(Width(rep, 11), 80);
}

// Auto-sizing has to measure cells in the font they are drawn with. In the regular font "r11c10"
// would be 6 x 8 = 48 pixels, and the bold text of 54 would be cut.
TEST_F(ReportTest, AutoSizeWidensToTheWidestCell) {
  // Row 11 is bold (characters 9 pixels instead of 8); column 12 cells have a check box.
  HostState::Get().extra = [](RVITEM& it) {
    if (it.iItem == 11) {
      it.nMask |= RVIM_STATE;
      it.nState = RVIS_BOLD;
    }
    // 0 is an unchecked box, which still takes space, and -1 means no box. Only column 12
    // therefore needs the extra 2 + 13 pixels: 75 against 60 for column 10.
    it.iCheck = it.iSubItem == 12 ? 0 : -1;
  };
  HWND rep = MakeReport(RVS_OWNERDATA, 12);
  struct Case {
    const char* what;
    int id, width, min, max;
    UINT ex;
    int want;
  };
  // Widest cell: "r11c10" bold = 6 x 9; width = 2 margins + margin + text (+ margin + 13 for a check box).
  const Case cases[] = {
      {"narrow column grows", 10, 20, 0, 0, 0, 2 * 2 + 2 + 54},
      {"wide column keeps its width", 10, 150, 0, 0, 0, 150},
      {"maximum limits", 10, 20, 0, 40, 0, 40},
      {"fixed width never changes", 10, 20, 0, 0, RVCFEX_FIXEDWIDTH, 20},
      {"check boxes count", 12, 20, 0, 0, 0, 2 * 2 + 2 + 54 + 2 + 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Redefining the column gives each case its own starting width and limits, so nothing carries
    // over from the case before. A maximum of 0 sets no limit, as the column that stays at 150
    // shows.
    Define(rep, c.id, u"X", c.width, RVCF_TEXT, c.min, c.max, c.ex);
    EXPECT_EQ(SendMessageW(rep, RVM_AUTOSIZECOLUMN, static_cast<WPARAM>(c.id), 0), c.want);
    EXPECT_EQ(Width(rep, c.id), c.want);
    RVCOLUMN got{};
    SendMessageW(rep, RVM_GETCOLUMN, static_cast<WPARAM>(c.id), reinterpret_cast<LPARAM>(&got));
    // The column is marked as auto-sized even when its width did not change; a fixed-width column
    // never gets the mark.
    EXPECT_EQ((got.nExStyle & RVCFEX_AUTOWIDTH) != 0, !(c.ex & RVCFEX_FIXEDWIDTH));
  }
  // A hidden column has no width to fit, so sizing it answers -1 although it is still defined.
  SendMessageW(rep, RVM_DEACTIVATECOLUMN, 11, 0);
  EXPECT_EQ(SendMessageW(rep, RVM_AUTOSIZECOLUMN, 11, 0), -1);
  // A double-click on the divider of column 10 (right edge at 20) sizes it.
  Define(rep, 10, u"Name", 20);
  POINT d{20, 10};
  ClientToScreen(rep, &d);
  driver_.DoubleClick(d);
  EXPECT_EQ(Width(rep, 10), 2 * 2 + 2 + 54);
}

// Makes the same drag with and without RVS_ALLOWCOLUMNREMOVAL, so the style alone decides whether
// column 11 goes. The removable round continues with exclusion and showing the column again.
TEST_F(ReportTest, ColumnsDraggedOutOfTheHeaderAreHidden) {
  for (const DWORD style : {static_cast<DWORD>(RVS_OWNERDATA | RVS_ALLOWCOLUMNREMOVAL), static_cast<DWORD>(RVS_OWNERDATA)}) {
    SCOPED_TRACE(style);
    HWND rep = MakeReport(style, 10);
    POINT a{140, 10}, b{140, 200};
    ClientToScreen(rep, &a);
    ClientToScreen(rep, &b);
    ASSERT_TRUE(win32::InjectMouseButton(0, true, a));
    driver_.Pump();
    // This step already leaves the header (y = 10 + 40 is below its 26 pixels) before the pointer
    // goes on to the drop point, so the drag is under way at the release.
    ASSERT_TRUE(win32::InjectMouseMove({a.x + 10, a.y + 40}));
    driver_.Pump();
    ASSERT_TRUE(win32::InjectMouseMove(b));
    driver_.Pump();
    ASSERT_TRUE(win32::InjectMouseButton(0, false, b));
    driver_.Pump();
    const bool removable = (style & RVS_ALLOWCOLUMNREMOVAL) != 0;
    EXPECT_EQ(SendMessageW(rep, RVM_ISCOLUMNACTIVE, 11, 0) != 0, !removable);
    int ids[4] = {};
    // The chooser columns are those hidden but not excluded, so a column dragged out appears here
    // at once.
    const int n = static_cast<int>(SendMessageW(rep, RVM_GETCHOOSERCOLUMNS, 4, reinterpret_cast<LPARAM>(ids)));
    EXPECT_EQ(n, removable ? 1 : 0);
    if (removable) {
      EXPECT_EQ(ids[0], 11);
      EXPECT_EQ(Notes().back().code, static_cast<int>(RVN_LAYOUTCHANGED));
      // Excluded columns are neither offered nor shown.
      SendMessageW(rep, RVM_EXCLUDECOLUMN, 11, TRUE);
      SendMessageW(rep, RVM_EXCLUDECOLUMN, 12, TRUE);
      EXPECT_EQ(SendMessageW(rep, RVM_GETCHOOSERCOLUMNS, 4, reinterpret_cast<LPARAM>(ids)), 0);
      EXPECT_FALSE(SendMessageW(rep, RVM_ISCOLUMNACTIVE, 12, 0));
      EXPECT_EQ(SendMessageW(rep, RVM_ACTIVATECOLUMN, 11, -1), -1);
      SendMessageW(rep, RVM_EXCLUDECOLUMN, 11, FALSE);
      // Columns 11 and 12 have gone from the header, leaving 10 as item 0. Column 11 becomes item
      // 1, the returned index, while the requested position 0 puts it first on screen.
      EXPECT_EQ(SendMessageW(rep, RVM_ACTIVATECOLUMN, 11, 0), 1);  // header index; shown first
      int order[4] = {};
      EXPECT_EQ(SendMessageW(rep, RVM_GETCOLUMNORDER, 4, reinterpret_cast<LPARAM>(order)), 2);
      EXPECT_EQ(order[0], 11);
      EXPECT_EQ(order[1], 10);
    }
    // Both rounds share the host's notes, so the window goes first and the notes are cleared after
    // it; notes sent while it is destroyed do not reach the next round either.
    DestroyWindow(rep);
    Notes().clear();
  }
}

// LB_GETTEXT takes no buffer size, so entries must stay below 64 characters. A failed count is -1
// and yields an empty list.
std::vector<std::u16string> ListTexts(HWND list) {
  std::vector<std::u16string> texts;
  const int n = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
  for (int k = 0; k < n; ++k) {
    char16_t buf[64] = {};
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(k), reinterpret_cast<LPARAM>(buf));
    texts.emplace_back(buf);
  }
  return texts;
}

// Gives the ids of the shown columns from left to right, at most eight. Hidden and excluded
// columns are absent.
std::vector<int> Order(HWND rep) {
  int ids[8] = {};
  const int n = static_cast<int>(SendMessageW(rep, RVM_GETCOLUMNORDER, 8, reinterpret_cast<LPARAM>(ids)));
  return {ids, ids + n};
}

// Ties a plain list box to the report and moves a column through it: hiding fills the list, while
// a drop on the header or a double-click empties it again.
TEST_F(ReportTest, ColumnChooserOffersHiddenColumnsAndShowsThemWhereDropped) {
  HWND rep = MakeReport(RVS_OWNERDATA, 5, {0, 0, 300, 300});
  HWND list = CreateWindowExW(0, WC_LISTBOXW, u"", WS_CHILD | WS_VISIBLE | LBS_NOTIFY, 300, 0, 100, 300, host_,
                              reinterpret_cast<HMENU>(8), nullptr, nullptr);
  SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
  SendMessageW(rep, RVM_SETCOLUMNCHOOSER, 0, reinterpret_cast<LPARAM>(list));
  EXPECT_TRUE(ListTexts(list).empty());
  SendMessageW(rep, RVM_DEACTIVATECOLUMN, 11, 0);
  SendMessageW(rep, RVM_EXCLUDECOLUMN, 12, TRUE);
  // Column 12 is hidden as well, but excluded, so "Size" is the only entry.
  ASSERT_EQ(ListTexts(list), std::vector<std::u16string>{u"Size"});
  // Drag "Size" onto the left half of the Name header item: it is shown first.
  RECT ir{};
  SendMessageW(list, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&ir));
  const POINT from = ui::Driver::ScreenPoint(list, {20, (ir.top + ir.bottom) / 2});
  // Name spans 0 to 100, so x = 20 is in its left half and the drop inserts before it.
  const POINT to = ui::Driver::ScreenPoint(rep, {20, 10});
  ASSERT_TRUE(win32::InjectMouseButton(0, true, from));
  driver_.Pump();
  ASSERT_TRUE(win32::InjectMouseMove({from.x - 40, from.y + 5}));
  driver_.Pump();
  ASSERT_TRUE(win32::InjectMouseMove(to));
  driver_.Pump();
  ASSERT_TRUE(win32::InjectMouseButton(0, false, to));
  driver_.Pump();
  driver_.Advance(2000);
  EXPECT_EQ(Order(rep), (std::vector<int>{11, 10}));
  EXPECT_TRUE(ListTexts(list).empty());
  EXPECT_EQ(Notes().back().code, static_cast<int>(RVN_LAYOUTCHANGED));
  // Hidden again, a double-click shows it at the end.
  SendMessageW(rep, RVM_DEACTIVATECOLUMN, 11, 0);
  // The item rectangle measured earlier still fits, because "Size" is again the first entry. A
  // double-click has no drop point, so the column goes to the end.
  driver_.DoubleClick(ui::Driver::ScreenPoint(list, {20, (ir.top + ir.bottom) / 2}));
  EXPECT_EQ(Order(rep), (std::vector<int>{10, 11}));
  // A list that goes unties itself.
  DestroyWindow(list);
  // Hiding a column normally refills the chooser. With the list destroyed, the report must no
  // longer send to that window and still has to hide the column.
  SendMessageW(rep, RVM_DEACTIVATECOLUMN, 11, 0);
  EXPECT_EQ(Order(rep), std::vector<int>{10});
}

// The tooltip window exists only while the property is on, and its tools must be rebuilt whenever
// columns move or go.
TEST_F(ReportTest, HeaderTooltipsNameTheColumns) {
  HWND rep = MakeReport(RVS_OWNERDATA, 5);
  EXPECT_EQ(driver_.TopLevelByClass(TOOLTIPS_CLASSW), nullptr);
  ASSERT_TRUE(SendMessageW(rep, RVM_SETPROPERTY, RVP_TOOLTIPS, 1));
  HWND tips = driver_.TopLevelByClass(TOOLTIPS_CLASSW);
  ASSERT_NE(tips, nullptr);
  EXPECT_EQ(SendMessageW(tips, TTM_GETTOOLCOUNT, 0, 0), 3);
  HWND header = reinterpret_cast<HWND>(SendMessageW(rep, RVM_GETHEADER, 0, 0));
  // Finds the tool under a header point, then asks for its text. The hit test fills in the tool's
  // identity, which the text request needs, so the buffer is set only after it. No tool gives an
  // empty string.
  const auto tipAt = [&](int x) -> std::u16string {
    TTHITTESTINFOW hit{};
    hit.hwnd = header;
    hit.pt = {x, 5};
    hit.ti.cbSize = sizeof hit.ti;
    if (!SendMessageW(tips, TTM_HITTESTW, 0, reinterpret_cast<LPARAM>(&hit))) return u"";
    char16_t buf[32] = {};
    hit.ti.lpszText = buf;
    SendMessageW(tips, TTM_GETTEXTW, 32, reinterpret_cast<LPARAM>(&hit.ti));
    return buf;
  };
  EXPECT_EQ(tipAt(120), u"Size");
  // The tools follow the layout.
  SendMessageW(rep, RVM_DEACTIVATECOLUMN, 10, 0);
  EXPECT_EQ(SendMessageW(tips, TTM_GETTOOLCOUNT, 0, 0), 2);
  EXPECT_EQ(tipAt(20), u"Size");
  // With Name gone, Size covers 0 to 80 and Kind 80 to 160, so the point that named Size before
  // now names Kind.
  EXPECT_EQ(tipAt(120), u"Kind");
  SendMessageW(rep, RVM_SETPROPERTY, RVP_TOOLTIPS, 0);
  EXPECT_FALSE(IsWindow(tips));
}

// Header, hit testing and cell rectangles must all use the same scroll offset; if one lagged,
// clicks would land in a different column from the one seen.
TEST_F(ReportTest, HorizontalScrollMovesHeaderAndCellsTogether) {
  HWND rep = MakeReport(RVS_OWNERDATA, 5, {0, 0, 200, 200});  // 260 pixels of columns in 200
  HWND header = reinterpret_cast<HWND>(SendMessageW(rep, RVM_GETHEADER, 0, 0));
  SendMessageW(rep, WM_HSCROLL, SB_LINERIGHT, 0);
  RECT hr;
  GetWindowRect(header, &hr);
  POINT origin{0, 0};
  ClientToScreen(rep, &origin);
  EXPECT_EQ(hr.left - origin.x, -16);
  // One line is 16 pixels, so column 11 now begins at 84 and the point lies at 86. Unscrolled,
  // that would still be column 10.
  RVHITTESTINFO h{{100 - 16 + 2, kHeader + 5}, 0, 0, 0};
  SendMessageW(rep, RVM_HITTEST, 0, reinterpret_cast<LPARAM>(&h));
  EXPECT_EQ(h.iSubItem, 11);
  RECT cell{11, 0, 0, 0};
  ASSERT_TRUE(SendMessageW(rep, RVM_GETCELLRECT, 0, reinterpret_cast<LPARAM>(&cell)));
  EXPECT_EQ(cell.left, 100 - 16);
  // Far right stops where the last column ends at the right edge.
  SendMessageW(rep, WM_HSCROLL, SB_RIGHT, 0);
  RECT cr;
  GetClientRect(rep, &cr);
  // The previous call replaced the rectangle with its answer, so the column id has to be put into
  // left again before each request.
  cell = {12, 0, 0, 0};
  ASSERT_TRUE(SendMessageW(rep, RVM_GETCELLRECT, 0, reinterpret_cast<LPARAM>(&cell)));
  EXPECT_EQ(cell.right, cr.right);
  SendMessageW(rep, WM_HSCROLL, SB_LEFT, 0);
  cell = {10, 0, 0, 0};
  ASSERT_TRUE(SendMessageW(rep, RVM_GETCELLRECT, 0, reinterpret_cast<LPARAM>(&cell)));
  EXPECT_EQ(cell.left, 0);
}

// The fixed column keeps its 80 pixels and the other two share the rest of the client width,
// without leaving a gap or needing a scroll bar.
TEST_F(ReportTest, FitColumnsFillsTheWidthButKeepsFixedColumns) {
  HWND rep = MakeReport(RVS_OWNERDATA, 5);  // 5 rows: no vertical scroll bar
  Define(rep, 12, u"Kind", 80, RVCF_TEXT, 0, 0, RVCFEX_FIXEDWIDTH);
  SendMessageW(rep, RVM_SETPROPERTY, RVP_FITCOLUMNS, 1);
  RECT cr;
  GetClientRect(rep, &cr);
  EXPECT_EQ(Width(rep, 10) + Width(rep, 11) + Width(rep, 12), cr.right);
  EXPECT_EQ(Width(rep, 12), 80);
  EXPECT_GT(Width(rep, 10), Width(rep, 11));  // shares follow the old widths
  EXPECT_FALSE(SendMessageW(rep, RVM_SETPROPERTY, 2, 1));
  EXPECT_EQ(SendMessageW(rep, RVM_GETPROPERTY, RVP_FITCOLUMNS, 0), 1);
}

// The first click focuses the cell and the second opens the editor. Each of the three keys must
// close it with exactly one note, destroy the editor and return the focus to the report.
TEST_F(ReportTest, SecondClickOnTheFocusedCellEditsIt) {
  HWND rep = MakeReport(RVS_OWNERDATA | RVS_EDITONSECONDCLICK, 10);
  struct Case {
    const char* keys;
    UINT key;
  };
  for (const Case& c : {Case{"Enter", VK_RETURN}, Case{"Esc", VK_ESCAPE}, Case{"Tab", VK_TAB}}) {
    SCOPED_TRACE(c.keys);
    // x = 130 lies in column 11, the column that the closing note reports.
    ClickWith(rep, 1, 0, 130);
    EXPECT_EQ(SendMessageW(rep, RVM_GETEDITOR, 0, 0), 0) << "the first click only focuses the cell";
    ClickWith(rep, 1, 0, 130);
    HWND ed = reinterpret_cast<HWND>(SendMessageW(rep, RVM_GETEDITOR, 0, 0));
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(GetFocus(), ed);
    EXPECT_EQ(Notes().back().code, static_cast<int>(RVN_BEGINITEMEDIT));
    driver_.Type(u"xy");  // replaces the selected cell text
    Notes().clear();
    driver_.Keys(c.keys);
    ASSERT_EQ(Notes().size(), 1u);
    // The typed text is reported for Esc too. The control does not discard it; the key in the note
    // lets the owner tell a cancel from an accept.
    EXPECT_EQ(Notes()[0], (Note{static_cast<int>(RVN_ENDITEMEDIT), 1, 11, 0, 0, 0, c.key, u"xy"}));
    EXPECT_EQ(SendMessageW(rep, RVM_GETEDITOR, 0, 0), 0);
    EXPECT_FALSE(IsWindow(ed));
    EXPECT_EQ(GetFocus(), rep);
    ClickWith(rep, 5, 0);  // another cell, so the next round starts afresh
  }
  // Without the style a second click does not edit.
  HWND plain = MakeReport(RVS_OWNERDATA, 10);
  ClickWith(plain, 1, 0, 130);
  ClickWith(plain, 1, 0, 130);
  EXPECT_EQ(SendMessageW(plain, RVM_GETEDITOR, 0, 0), 0);
}

TEST_F(ReportTest, ComboEditorFilledByTheOwnerAndEndedByFocusLoss) {
  HWND rep = MakeReport(RVS_OWNERDATA, 10);
  Define(rep, 12, u"Kind", 80, RVCF_TEXT | RVCF_EDITCOMBO);
  // The owner gets the combo box while the edit is beginning and fills it there. A nonzero answer
  // refuses the edit, and other notifications get 0 so that they proceed as usual.
  HostState::Get().answer = [](const NMHDR* n) -> LRESULT {
    if (n->code != RVN_BEGINITEMEDIT) return 0;
    const auto* e = reinterpret_cast<const NMRVITEMEDIT*>(n);
    if (e->iItem == 0) return 1;  // row 0 may not be edited
    SendMessageW(e->hEditor, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"one"));
    SendMessageW(e->hEditor, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"two"));
    return 0;
  };
  EXPECT_FALSE(SendMessageW(rep, RVM_EDITITEM, 0, 12));
  EXPECT_EQ(SendMessageW(rep, RVM_GETEDITOR, 0, 0), 0);
  ASSERT_TRUE(SendMessageW(rep, RVM_EDITITEM, 2, 12));
  HWND combo = reinterpret_cast<HWND>(SendMessageW(rep, RVM_GETEDITOR, 0, 0));
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(ui::Driver::ClassName(combo), u"ComboBox");
  EXPECT_EQ(ui::Driver::Text(combo), u"r2c12");
  SendMessageW(combo, CB_SETCURSEL, 1, 0);
  Notes().clear();
  // Clicking another row takes the focus away and so ends the edit. Its note must be the first,
  // before those of the new selection, and carries key 0 because no key ended it.
  ClickWith(rep, 6, 0);  // the focus leaves the editor
  ASSERT_FALSE(Notes().empty());
  EXPECT_EQ(Notes()[0], (Note{static_cast<int>(RVN_ENDITEMEDIT), 2, 12, 0, 0, 0, 0, u"two"}));
  EXPECT_FALSE(IsWindow(combo));
  EXPECT_EQ(Selected(rep), std::vector<int>{6});
  // Non-editable columns refuse.
  Define(rep, 10, u"Name", 100, RVCF_TEXT | RVCF_NOTEDITABLE);
  EXPECT_FALSE(SendMessageW(rep, RVM_EDITITEM, 2, 10));
}

// A column that cannot take the focus is refused on a click and by message, and the arrow keys
// step over it: Right goes from 10 to 12, stays there at the end, and Left returns to 10.
TEST_F(ReportTest, FocusedColumnSkipsColumnsThatAreNotFocusable) {
  HWND rep = MakeReport(RVS_OWNERDATA | RVS_FOCUSSUBITEMS, 10);
  Define(rep, 11, u"Size", 80, RVCF_TEXT | RVCF_NOTFOCUSABLE);
  ClickWith(rep, 1, 0, 130);
  EXPECT_EQ(SendMessageW(rep, RVM_GETFOCUSCOLUMN, 0, 0), -1);
  ClickWith(rep, 1, 0, 20);
  EXPECT_EQ(SendMessageW(rep, RVM_GETFOCUSCOLUMN, 0, 0), 10);
  driver_.Keys("Right");
  EXPECT_EQ(SendMessageW(rep, RVM_GETFOCUSCOLUMN, 0, 0), 12);
  driver_.Keys("Right");
  EXPECT_EQ(SendMessageW(rep, RVM_GETFOCUSCOLUMN, 0, 0), 12);
  driver_.Keys("Left");
  EXPECT_EQ(SendMessageW(rep, RVM_GETFOCUSCOLUMN, 0, 0), 10);
  EXPECT_FALSE(SendMessageW(rep, RVM_SETFOCUSCOLUMN, 11, 0));
}

// The owner hears of every stored row that goes, with its data, and of keys before the control
// acts on them; an owner that takes a key keeps the control from acting.
TEST_F(ReportTest, DeletedRowsAndKeysReachTheOwner) {
  HostState& s = HostState::Get();
  HWND rep = MakeReport(0, 3);
  for (int row = 0; row < 3; ++row) {
    RVITEM it{};
    it.nMask = RVIM_LPARAM;
    it.iItem = row;
    it.iSubItem = 10;
    // The rows carry 11, 22 and 33, so a deletion note shows by its data which row went, even
    // after the indexes have shifted.
    it.lParam = 11 * (row + 1);
    SendMessageW(rep, RVM_SETITEM, 0, reinterpret_cast<LPARAM>(&it));
  }
  SendMessageW(rep, RVM_DELETEITEM, 1, 0);
  EXPECT_EQ(s.deleted, (std::vector<std::pair<int, LPARAM>>{{1, 22}}));
  SendMessageW(rep, RVM_DELETEALLITEMS, 0, 0);
  // The former row 2 is reported as row 1, its index after the first deletion. Clearing the list
  // reports the rows from the top down with their indexes unshifted.
  EXPECT_EQ(s.deleted, (std::vector<std::pair<int, LPARAM>>{{1, 22}, {0, 11}, {1, 33}}));
  RVITEM it{};
  it.nMask = RVIM_TEXT | RVIM_LPARAM;
  it.iSubItem = 10;
  it.lpszText = const_cast<LPWSTR>(u"x");
  it.lParam = 44;
  SendMessageW(rep, RVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&it));
  it.lParam = 55;
  SendMessageW(rep, RVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&it));

  SetFocus(rep);
  SendMessageW(rep, RVM_SETCURSEL, 0, TRUE);
  // While the host takes keys, Down reaches it but the current row stays at 0. Once it lets them
  // pass, the same key moves to row 1, and the log holds both presses.
  s.takeKeys = true;
  driver_.Keys("Down");
  EXPECT_EQ(SendMessageW(rep, RVM_GETCURSEL, 0, 0), 0);
  s.takeKeys = false;
  driver_.Keys("Down");
  EXPECT_EQ(SendMessageW(rep, RVM_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(s.keys, (std::vector<WORD>{VK_DOWN, VK_DOWN}));

  // Earlier deletions are dropped from the log, so the two entries afterwards can only be the rows
  // that went with the window.
  s.deleted.clear();
  DestroyWindow(rep);
  EXPECT_EQ(s.deleted.size(), 2u);
}

}  // namespace
}  // namespace rvtest
