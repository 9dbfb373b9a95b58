/*
 * Drives the tab control through window messages and injected mouse and key input, then checks the
 * answers, item rectangles, notifications and painted pixels. A test builds its control as a child
 * of the host window, acts on it, and compares what the control reports with sizes worked out from
 * the font and padding. Notifications collect in the shared Events() list, so setup noise has to
 * be cleared before the action under test. NotifyAnswer() is shared too: a refusal set for one
 * case lasts until it is reset to nullptr. The table-driven tests make a new control for each row,
 * so that no selection or size carries over.
 */
#include "win32/tabctrl.h"

#include <cstdio>
#include <functional>
#include <string>

#include "control_host.h"
#include "testing/python_tool.h"
#include "testing/scratch_path.h"
#include "ui_driver/driver.h"
#include "win32/syscolor.h"
#include "win32/tickclock.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_window_dc.h"

namespace {

using ctltest::Event;
using ctltest::Events;
using ctltest::HostTest;
using ctltest::SameRect;
using ctltest::NotifyAnswer;

// With the fixed 8-pixel font an item is 8 per character + 2 x 6 padding wide and a row 16 + 2 x 3
// high; items start 2 pixels in from the edge. The layout cases measure from the labels alone
// (minimum tab width 0); the default minimum has its own cases.
class TabTest : public HostTest {
 protected:
  // Builds a strip with one tab per name; the first one inserted becomes the selection. Pass
  // defaultMinimum as true to leave the control's own minimum tab width in force.
  HWND Make(DWORD style, std::initializer_list<const char16_t*> names, RECT r = {0, 0, 200, 100},
            bool defaultMinimum = false) {
    HWND t = Child(WC_TABCONTROLW, style, r, 300);
    UseFixedFont(t);
    // Must be off for the label arithmetic to hold: "Mail" is 4 x 8 + 12 = 44 wide, which the
    // default minimum would raise to 60.
    if (!defaultMinimum) SendMessageW(t, TCM_SETMINTABWIDTH, 0, 0);
    int i = 0;
    for (const char16_t* n : names) {
      TCITEMW it{};
      it.mask = TCIF_TEXT | TCIF_PARAM;
      it.pszText = const_cast<LPWSTR>(n);
      // The offset of 1000 keeps the parameter distinct from the index, so a test reading back
      // 1001 knows that it got item 1's own value.
      it.lParam = 1000 + i;
      EXPECT_EQ(SendMessageW(t, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it)), i);
      ++i;
    }
    // Drops whatever creation and insertion reported, so a test sees only the notifications its
    // own actions cause.
    Events().clear();
    return t;
  }
  // The rectangle is in the tab control's client coordinates; a control not at the host's origin
  // needs it mapped before pixels are compared. The message's answer is dropped here, so the rows
  // that test for a missing tab use rectOf instead.
  static RECT ItemRect(HWND t, int i) {
    RECT r{};
    SendMessageW(t, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
    return r;
  }
  // -1 when no tab is selected.
  static int Sel(HWND t) { return static_cast<int>(SendMessageW(t, TCM_GETCURSEL, 0, 0)); }
};


TEST_F(TabTest, RowsWrapFromTextWidthsAndTheSelectedRowMeetsThePage) {
  // Widths 44, 76, 76 | 52, 52: the first row fills 2..198 exactly; the second is stretched.
  HWND t = Make(TCS_MULTILINE, {u"Mail", u"Contacts", u"Calendar", u"Notes", u"Tasks"});
  // The first three tabs take 44 + 76 + 76 = 196 pixels, exactly the 200 less 2 at each side, so
  // "Notes" starts a second row.
  EXPECT_EQ(SendMessageW(t, TCM_GETROWCOUNT, 0, 0), 2);
  EXPECT_EQ(Sel(t), 0);
  // Tab 0 is selected, so its row lies next to the page: it starts below the other 22-pixel row,
  // at 2 + 22 = 24, and ends at 46.
  EXPECT_TRUE(SameRect(ItemRect(t, 0), {2, 24, 46, 46}));
  EXPECT_TRUE(SameRect(ItemRect(t, 2), {122, 24, 198, 46}));
  // The second row needs only 52 + 52 = 104 of 196 pixels; the 92 left over are shared equally,
  // making each tab 52 + 46 = 98 wide.
  EXPECT_TRUE(SameRect(ItemRect(t, 3), {2, 2, 100, 24}));
  EXPECT_TRUE(SameRect(ItemRect(t, 4), {100, 2, 198, 24}));
  RECT r{0, 0, 200, 100};
  SendMessageW(t, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&r));
  // The page starts 4 pixels under the two rows, at 2 + 2 x 22 + 4 = 50, and keeps 4 pixels from
  // the other three edges.
  EXPECT_TRUE(SameRect(r, {4, 50, 196, 96}));
  // TRUE goes the other way, from page to window. It takes the rectangle the previous call left in
  // r, so the pair checks a round trip.
  SendMessageW(t, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&r));
  EXPECT_TRUE(SameRect(r, {0, 0, 200, 100}));

  Click({50, 10});  // "Notes"
  EXPECT_EQ(Sel(t), 3);
  // The two rows have changed places: the row holding the new selection moves down to the page and
  // the old one goes to the top.
  EXPECT_EQ(ItemRect(t, 3).top, 24);
  EXPECT_EQ(ItemRect(t, 0).top, 2);
  std::vector<int> want{static_cast<int>(TCN_SELCHANGING), static_cast<int>(TCN_SELCHANGE), static_cast<int>(NM_CLICK)};
  std::vector<int> got;
  // The focus notification is left out so that the list holds only the selection and click codes,
  // in order; the focus itself is checked through GetFocus.
  for (const Event& e : Events())
    if (e.code != static_cast<int>(NM_SETFOCUS)) got.push_back(e.code);
  EXPECT_EQ(got, want);
  EXPECT_EQ(GetFocus(), t);

  // Single line: one row whatever the width.
  HWND s = Make(0, {u"Mail", u"Contacts", u"Calendar", u"Notes", u"Tasks"}, {0, 110, 200, 200});
  EXPECT_EQ(SendMessageW(s, TCM_GETROWCOUNT, 0, 0), 1);
  // The fifth tab starts at 250, past the control's 200 pixels: rectangles in a single row are
  // neither wrapped nor cut off at the edge.
  EXPECT_EQ(ItemRect(s, 4).left, 2 + 44 + 76 + 76 + 52);
}

TEST_F(TabTest, ASingleRowTooWideScrollsWithArrows) {
  win32::ManualTickClock clock;  // the tick clock stands still: no repeat between press and release
  // 44 + 76 + 76 + 52 + 52 = 300 pixels of tabs in 200: up-down arrows appear at the row's end.
  HWND t = Make(0, {u"Mail", u"Contacts", u"Calendar", u"Notes", u"Tasks"});
  // The arrows are an up-down control that is a child of the tab control, so its presence or
  // absence tells whether the strip is scrolling.
  HWND arrows = FindWindowExW(t, nullptr, UPDOWN_CLASSW, nullptr);
  ASSERT_NE(arrows, nullptr);
  RECT a;
  GetWindowRect(arrows, &a);
  EXPECT_EQ(a.right, 200);
  // Four pixels in from the right end falls on the right-hand arrow; the later click at a.left + 4
  // takes the left-hand one. One click scrolls by a whole tab.
  Click({a.right - 4, (a.top + a.bottom) / 2});  // the right arrow
  EXPECT_EQ(ItemRect(t, 1).left, 2) << "the second tab comes first";
  EXPECT_EQ(Sel(t), 0) << "scrolling does not select";
  Click({a.left + 4, (a.top + a.bottom) / 2});
  EXPECT_EQ(ItemRect(t, 0).left, 2);
  // Choosing a tab out of sight brings it into view.
  SetFocus(t);
  Key(VK_END);
  EXPECT_EQ(Sel(t), 4);
  // The chosen tab must lie wholly between the strip's left margin and the arrows, not merely be
  // partly visible.
  EXPECT_LE(ItemRect(t, 4).right, a.left - 0);
  EXPECT_GE(ItemRect(t, 4).left, 2);
  // Once everything fits, the arrows go.
  SendMessageW(t, TCM_DELETEITEM, 1, 0);
  // Indices close up after a deletion, so deleting 1 twice removes "Contacts" and then "Calendar".
  // After the first, 224 pixels still exceed the 196 available; after the second, 44 + 52 + 52 =
  // 148 fit.
  SendMessageW(t, TCM_DELETEITEM, 1, 0);
  EXPECT_EQ(FindWindowExW(t, nullptr, UPDOWN_CLASSW, nullptr), nullptr);
  EXPECT_EQ(ItemRect(t, 0).left, 2);
}

// One 200 x 100 control per style, checking where the first tab sits and what page area is left.
// At the bottom the tab spans 100 - 2 - 22 = 76 to 98 and the page ends 4 above it, at 72. Buttons
// have no page border, so the page starts right at 24. Vertical styles swap the tab's sides: 22
// wide and 44 high.
TEST_F(TabTest, PlacementStyles) {
  struct Case {
    const char* what;
    DWORD style;
    RECT item0;
    RECT display;
  } cases[] = {
      {"top", 0, {2, 2, 46, 24}, {4, 28, 196, 96}},
      {"bottom", TCS_BOTTOM, {2, 76, 46, 98}, {4, 4, 196, 72}},
      {"buttons", TCS_BUTTONS, {2, 2, 46, 24}, {0, 24, 200, 100}},
      {"vertical", TCS_VERTICAL, {2, 2, 24, 46}, {28, 4, 196, 96}},
      {"vertical right", TCS_VERTICAL | TCS_RIGHT, {176, 2, 198, 46}, {4, 4, 172, 96}},
  };
  for (const Case& c : cases) {
    HWND t = Make(c.style, {u"Mail", u"Notes"});
    EXPECT_TRUE(SameRect(ItemRect(t, 0), c.item0)) << c.what;
    RECT r{0, 0, 200, 100};
    SendMessageW(t, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&r));
    EXPECT_TRUE(SameRect(r, c.display)) << c.what << " " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    DestroyWindow(t);
  }
}

// Each case sends keys to a focused three-tab control and compares the selection, the focus tab
// and the exact order of notifications. Plain tabs select as the focus moves; with TCS_BUTTONS an
// arrow moves only the focus, and the space key then selects.
TEST_F(TabTest, KeysAndRefusal) {
  const int keydown = static_cast<int>(TCN_KEYDOWN), changing = static_cast<int>(TCN_SELCHANGING),
            change = static_cast<int>(TCN_SELCHANGE), focus = static_cast<int>(TCN_FOCUSCHANGE);
  struct Case {
    const char* what;
    DWORD style;
    int start;
    std::function<void()> act;
    // When true, the parent answers TCN_SELCHANGING with a nonzero value, which must stop the
    // change before TCN_SELCHANGE is sent.
    bool refuse;
    int sel;
    int focus;
    std::vector<int> codes;
  } cases[] = {
      {"right", 0, 0, [] { Key(VK_RIGHT); }, false, 1, 1, {keydown, changing, change}},
      {"left at the start", 0, 0, [] { Key(VK_LEFT); }, false, 0, 0, {keydown}},
      {"refused", 0, 0, [] { Key(VK_RIGHT); }, true, 0, 0, {keydown, changing}},
      {"end", 0, 0, [] { Key(VK_END); }, false, 2, 2, {keydown, changing, change}},
      {"ctrl+tab wraps", 0, 2,
       [] {
         // Control is held down around the Tab key and released afterwards so that it does not
         // affect later cases. Its own press is reported too, hence two keydown codes before the
         // change.
         win32::InjectKey(VK_CONTROL, true);
         Key(VK_TAB);
         win32::InjectKey(VK_CONTROL, false);
         win32::PumpUntilIdle();
       },
       false, 0, 0, {keydown, keydown, changing, change}},
      {"buttons: arrows move the focus", TCS_BUTTONS, 0, [] { Key(VK_RIGHT); }, false, 0, 1, {keydown, focus}},
      {"buttons: space selects", TCS_BUTTONS, 0, [] { Key(VK_RIGHT); Key(VK_SPACE); }, false, 1, 1,
       {keydown, focus, keydown, changing, change}},
  };
  for (const Case& c : cases) {
    HWND t = Make(c.style, {u"One", u"Two", u"Three"});
    SendMessageW(t, TCM_SETCURSEL, static_cast<WPARAM>(c.start), 0);
    SetFocus(t);
    // Cleared after taking the focus, because gaining it sends a notification that the expected
    // codes do not list.
    Events().clear();
    if (c.refuse) NotifyAnswer() = [](NMHDR* n) -> LRESULT { return n->code == TCN_SELCHANGING; };
    c.act();
    // Reset before the next case, which would otherwise have its selection changes refused as
    // well.
    NotifyAnswer() = nullptr;
    EXPECT_EQ(Sel(t), c.sel) << c.what;
    EXPECT_EQ(SendMessageW(t, TCM_GETCURFOCUS, 0, 0), c.focus) << c.what;
    EXPECT_EQ(Codes(), c.codes) << c.what;
    DestroyWindow(t);
  }
}

TEST_F(TabTest, ItemsSelectionAndSizes) {
  HWND t = Make(0, {u"A", u"B", u"C"});
  EXPECT_EQ(SendMessageW(t, TCM_SETCURSEL, 2, 0), 0);
  // An index with no tab answers -1 and leaves the selection on 2. The deletions at the end of the
  // test rely on that: removing tab 0 must move it to 1.
  EXPECT_EQ(SendMessageW(t, TCM_SETCURSEL, 7, 0), -1);
  EXPECT_TRUE(Events().empty()) << "TCM_SETCURSEL does not notify";
  char16_t buf[8];
  TCITEMW it{};
  it.mask = TCIF_TEXT | TCIF_PARAM | TCIF_IMAGE;
  it.pszText = buf;
  it.cchTextMax = 8;
  ASSERT_TRUE(SendMessageW(t, TCM_GETITEMW, 1, reinterpret_cast<LPARAM>(&it)));
  EXPECT_EQ(std::u16string(buf), u"B");
  EXPECT_EQ(it.lParam, 1001);
  // Make never sets an image, and an item without one reads back as -1.
  EXPECT_EQ(it.iImage, -1);
  it.mask = TCIF_TEXT;
  it.pszText = const_cast<LPWSTR>(u"Bravo");
  SendMessageW(t, TCM_SETITEMW, 1, reinterpret_cast<LPARAM>(&it));
  // Setting the text lays the strip out again: five characters give 40 + 12 = 52 pixels.
  EXPECT_EQ(ItemRect(t, 1).right - ItemRect(t, 1).left, 5 * 8 + 12);
  // The buffer goes back in before the next read because the control writes through this pointer,
  // even when the item does not exist, and it was left pointing at a string literal.
  it.pszText = buf;
  EXPECT_FALSE(SendMessageW(t, TCM_GETITEMW, 9, reinterpret_cast<LPARAM>(&it)));

  // The message answers the previous minimum, the 0 that Make set. "A" needs only 8 + 12 = 20
  // pixels, so the new minimum decides its width.
  EXPECT_EQ(SendMessageW(t, TCM_SETMINTABWIDTH, 0, 60), 0);
  EXPECT_EQ(ItemRect(t, 0).right - ItemRect(t, 0).left, 60);
  SendMessageW(t, TCM_SETMINTABWIDTH, 0, 0);
  SendMessageW(t, TCM_SETPADDING, 0, MAKELPARAM(2, 1));
  // Padding of 2 x 1 gives a width of 8 + 4 = 12 and a height of 16 + 2 = 18. This needs the
  // minimum back at 0, or the width would still be 60.
  EXPECT_TRUE(SameRect(ItemRect(t, 0), {2, 2, 14, 20}));

  // With the new padding "A" covers 2 to 14 and "Bravo" 14 to 58, so x = 20 falls on the label of
  // tab 1. The second point, at 190, is beyond the last tab.
  TCHITTESTINFO hit{{20, 10}, 0};
  EXPECT_EQ(SendMessageW(t, TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 1);
  EXPECT_EQ(hit.flags, TCHT_ONITEMLABEL);
  hit.pt = {190, 10};
  EXPECT_EQ(SendMessageW(t, TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), -1);
  EXPECT_EQ(hit.flags, TCHT_NOWHERE);

  // Deleting before the selection keeps it on its item; deleting it leaves none.
  EXPECT_TRUE(SendMessageW(t, TCM_DELETEITEM, 0, 0));
  EXPECT_EQ(Sel(t), 1);
  EXPECT_TRUE(SendMessageW(t, TCM_DELETEITEM, 1, 0));
  EXPECT_EQ(Sel(t), -1);
  EXPECT_FALSE(SendMessageW(t, TCM_DELETEITEM, 5, 0));
  SendMessageW(t, TCM_DELETEALLITEMS, 0, 0);
  EXPECT_EQ(SendMessageW(t, TCM_GETITEMCOUNT, 0, 0), 0);
  EXPECT_EQ(SendMessageW(t, TCM_GETROWCOUNT, 0, 0), 0);
}

// Item widths with the default minimum (6 average characters + 12 = 60 in the 8-pixel font),
// fixed widths (96 until TCM_SETITEMSIZE) and images (their width plus the padding).
TEST_F(TabTest, ItemSizesFromTheMinimumFixedWidthAndImages) {
  using ctltest::Send;
  using ctltest::Then;
  // No picture is added to the list: the cases measure only the 16-pixel image width it was
  // created with.
  HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32, 1, 1);
  // Returns an action for the table, so a width can be read as the last step of a sequence; the
  // rectangle is fetched only when the action runs.
  auto width = [](int i) { return [=](HWND t) { const RECT r = ItemRect(t, i); return LRESULT{r.right - r.left}; }; };
  auto height = [](HWND t) { const RECT r = ItemRect(t, 0); return LRESULT{r.bottom - r.top}; };
  // Gives the list to the control but an image only to tab 1, "Transactions": 12 x 8 + 12 + 16 + 6
  // = 130 pixels.
  auto withImage = [images](HWND t) {
    SendMessageW(t, TCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images));
    TCITEMW it{};
    it.mask = TCIF_IMAGE;
    it.iImage = 0;
    return SendMessageW(t, TCM_SETITEMW, 1, reinterpret_cast<LPARAM>(&it));
  };
  // Each action's answer is compared with want; for a Then sequence that is the answer of its last
  // step. For example, setting the minimum to 30 and then -1 answers 30, the value being replaced.
  // A fixed width of 0 is stored and answered as 0, yet the tabs are drawn at the minimum of 60.
  const struct {
    const char* what;
    DWORD style;
    std::function<LRESULT(HWND)> act;
    LRESULT want;
  } cases[] = {
      {"a short label is as wide as the minimum", 0, width(0), 60},
      {"a long label is wider", 0, width(1), 12 * 8 + 12},
      {"TCM_SETMINTABWIDTH answers the default minimum", 0, Send(TCM_SETMINTABWIDTH, 0, 30), 60},
      {"a smaller minimum", 0, Then({Send(TCM_SETMINTABWIDTH, 0, 30), width(0)}), 30},
      {"-1 restores the default and answers the old one", 0,
       Then({Send(TCM_SETMINTABWIDTH, 0, 30), Send(TCM_SETMINTABWIDTH, 0, -1)}), 30},
      {"the default is back", 0, Then({Send(TCM_SETMINTABWIDTH, 0, 30), Send(TCM_SETMINTABWIDTH, 0, -1), width(0)}), 60},
      {"an image adds its width and the padding", 0, Then({withImage, width(1)}), 12 * 8 + 12 + 16 + 6},
      {"and TCM_SETPADDING's padding", 0, Then({withImage, Send(TCM_SETPADDING, 0, MAKELPARAM(2, 3)), width(1)}),
       12 * 8 + 4 + 16 + 2},
      {"fixed-width tabs start 96 wide", TCS_FIXEDWIDTH, width(1), 96},
      {"TCM_SETITEMSIZE answers the old width and height", TCS_FIXEDWIDTH, Send(TCM_SETITEMSIZE, 0, MAKELPARAM(80, 30)),
       MAKELONG(96, 22)},
      {"and sets them", TCS_FIXEDWIDTH, Then({Send(TCM_SETITEMSIZE, 0, MAKELPARAM(80, 30)), width(0)}), 80},
      {"the height too", TCS_FIXEDWIDTH, Then({Send(TCM_SETITEMSIZE, 0, MAKELPARAM(80, 30)), height}), 30},
      {"a width of 0 is kept", TCS_FIXEDWIDTH,
       Then({Send(TCM_SETITEMSIZE, 0, MAKELPARAM(0, 30)), Send(TCM_SETITEMSIZE, 0, MAKELPARAM(80, 30))}),
       MAKELONG(0, 30)},
      {"and leaves the minimum", TCS_FIXEDWIDTH, Then({Send(TCM_SETITEMSIZE, 0, MAKELPARAM(0, 30)), width(0)}), 60},
  };
  for (const auto& c : cases) {
    HWND t = Make(c.style, {u"A", u"Transactions"}, {0, 0, 300, 100}, true);
    EXPECT_EQ(c.act(t), c.want) << c.what;
    DestroyWindow(t);
  }
  // Destroyed only after the loop, since the controls in the image cases use it while they exist.
  ImageList_Destroy(images);
}

TEST_F(TabTest, LabelsArePaintedWhereTheItemsSit) {
  HWND t = Make(0, {u"Mail", u"Contacts"}, {0, 0, 300, 120});
  UpdateWindow(host_);
  win32::PumpUntilIdle();
  RECT a = ItemRect(t, 0), b = ItemRect(t, 1);
  // Shrinking by 4 pixels leaves out the tab's border lines, so that dark pixels found inside come
  // from the label.
  InflateRect(&a, -4, -4);
  InflateRect(&b, -4, -4);
  EXPECT_TRUE(DarkIn(a));
  EXPECT_TRUE(DarkIn(b));
  EXPECT_FALSE(DarkIn({b.right + 10, a.top, 290, a.bottom})) << "nothing right of the last tab";
  EXPECT_FALSE(DarkIn({20, 40, 280, 100})) << "the page is empty";
}

// Without WM_SETFONT the strip uses the GUI font; the selected tab stands two pixels proud of
// the others (its top edge on row 0) and the strip follows a change of selection at once.
TEST_F(TabTest, TheStripIsPaintedInTheGuiFontAndFollowsTheSelection) {
  // Made without Make on purpose: that would set the fixed font and remove the minimum width, and
  // this test needs the control as it comes.
  HWND t = Child(WC_TABCONTROLW, 0, {0, 0, 300, 120}, 300);
  const char16_t* names[] = {u"Mail", u"Contacts", u"Calendar"};
  for (int i = 0; i < 3; ++i) {
    TCITEMW it{};
    it.mask = TCIF_TEXT;
    it.pszText = const_cast<LPWSTR>(names[i]);
    SendMessageW(t, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
  }
  SIZE label{};
  {
    // The inner block restores the DC's old font and then releases the DC, in that order, before
    // any painting is checked.
    const win32::ScopedGetDC dc(t);
    const win32::ScopedSelectObject with_font(dc.get(), GetStockObject(DEFAULT_GUI_FONT));
    GetTextExtentPoint32W(dc.get(), u"Contacts", 8, &label);
  }
  const RECT one = ItemRect(t, 1);
  EXPECT_EQ(one.right - one.left, label.cx + 12) << "label plus 6 pixels of padding each side";
  UpdateWindow(host_);
  win32::PumpUntilIdle();
  const COLORREF face = GetSysColor(COLOR_3DFACE);
  // Samples the middle of a tab's top edge at y = 0. Unselected tabs start at y = 2, so there the
  // strip's face colour shows; only the raised tab reaches this row.
  auto topEdge = [&](int i) {
    const RECT r = ItemRect(t, i);
    return PixelAt((r.left + r.right) / 2, 0);
  };
  EXPECT_NE(topEdge(0), face) << "the selected tab is raised";
  EXPECT_EQ(topEdge(1), face);
  SendMessageW(t, TCM_SETCURSEL, 1, 0);
  // Only messages are pumped here, with no forced update, so the control itself must have marked
  // both the old and the new tab for repainting.
  win32::PumpUntilIdle();
  EXPECT_EQ(topEdge(0), face);
  EXPECT_NE(topEdge(1), face) << "the strip is repainted for the new selection";
  // Too narrow for the row: the arrows appear and draw their glyphs.
  SetWindowPos(t, nullptr, 0, 0, 120, 120, SWP_NOMOVE | SWP_NOZORDER);
  win32::PumpUntilIdle();
  HWND arrows = FindWindowExW(t, nullptr, UPDOWN_CLASSW, nullptr);
  ASSERT_NE(arrows, nullptr);
  RECT a;
  GetWindowRect(arrows, &a);
  // GetWindowRect gives screen coordinates; treating the rectangle as two points converts both
  // corners to the host's, in which the pixels are read.
  MapWindowPoints(nullptr, host_, reinterpret_cast<POINT*>(&a), 2);
  EXPECT_EQ(a.right, 120);
  InflateRect(&a, -2, -2);
  EXPECT_TRUE(DarkIn(a)) << "arrow glyphs";
}

// The picture of a fixed-width strip above a default one: each label's ink lies inside its tab,
// the fixed tabs are 96 wide, and nothing is drawn right of the last tab (read from the PNG).
TEST_F(TabTest, PictureOfFixedAndDefaultTabs) {
  ui::Driver driver;
  HWND fixed = Make(TCS_FIXEDWIDTH, {u"Mail", u"Contacts", u"Calendar"}, {0, 0, 390, 60}, true);
  // Placed 70 pixels down, clear of the fixed strip, so both fit in one picture of the host.
  HWND plain = Make(0, {u"Mail", u"Contacts", u"Calendar"}, {0, 70, 390, 130}, true);
  SendMessageW(plain, TCM_SETCURSEL, 1, 0);
  UpdateWindow(host_);
  driver.Pump();
  const std::string png = testing_support::ScratchPath("tabs_fixed_and_default.png");
  ASSERT_TRUE(driver.SavePng(host_, png));
  std::string rects;
  for (HWND t : {fixed, plain})
    for (int i = 0; i < 3; ++i) {
      RECT r = ItemRect(t, i);
      // The picture shows the host, so the second strip's tabs must be shifted: its first tab goes
      // from 2..24 to 72..94 vertically.
      MapWindowPoints(t, host_, reinterpret_cast<POINT*>(&r), 2);
      if (t == fixed) {
        EXPECT_EQ(r.right - r.left, 96) << i;
      }
      // Builds text such as "2,2,98,24;98,2,194,24;", three tabs of the fixed strip and then three
      // of the plain one. The last semicolon leaves an empty piece, which the script skips.
      rects += std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
               std::to_string(r.bottom) + ";";
    }
  // The script prints one True per tab whose inside, 4 pixels in from its edges, holds a dark
  // pixel (red + green + blue below 250). It then adds one per strip if the area right of its last
  // tab, rects 2 and 5, has none: 6 + 2 = 8 values.
  const std::string script =
      "from PIL import Image\n"
      "im = Image.open('" + png + "').convert('RGB')\n"
      "rects = [tuple(int(v) for v in q.split(',')) for q in '" + rects + "'.split(';') if q]\n"
      "ink = lambda l, t, r, b: any(sum(im.getpixel((x, y))) < 250 for x in range(l, r) for y in range(t, b))\n"
      "out = [ink(l + 4, t + 4, r - 4, b - 4) for (l, t, r, b) in rects]\n"
      "for (l, t, r, b) in (rects[2], rects[5]):\n"
      "    out.append(not ink(r + 4, t + 2, 385, b - 2))\n"
      "print(out)\n";
  EXPECT_EQ(testing_support::RunPython(script), "[True, True, True, True, True, True, True, True]\n");
  std::remove(png.c_str());
}

// The documented tab control behaviour, one row each (tabs "One", "Two", "Three" unless the
// style is TCS_FOCUSNEVER, which here makes an empty control).
TEST_F(TabTest, DocumentedBehaviour) {
  using ctltest::Send;
  using ctltest::Then;
  // Clicks the centre of tab i. Item rectangles are in client coordinates and Click takes screen
  // ones, hence the conversion. It answers 0, which is what the click rows expect.
  auto clickTab = [](int i) {
    return [=](HWND t) {
      const RECT r = ItemRect(t, i);
      POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
      ClientToScreen(t, &p);
      Click(p);
      return LRESULT{0};
    };
  };
  // Used as a row's setup step. The answer it installs outlives the row and is removed when the
  // next control is made.
  auto refuseChange = [](HWND) {
    NotifyAnswer() = [](NMHDR* n) -> LRESULT { return n->code == static_cast<UINT>(TCN_SELCHANGING) ? TRUE : FALSE; };
    return LRESULT{0};
  };
  // Answers the message's own result and ignores the rectangle, because these rows ask only
  // whether the tab exists.
  auto rectOf = [](int i) {
    return [=](HWND t) {
      RECT r{};
      return SendMessageW(t, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
    };
  };
  // Doubles as a marker: the factory passed to CheckTable looks for this style bit and then
  // inserts no tabs.
  constexpr DWORD Empty = TCS_FOCUSNEVER;
  // A row holds its title, style, optional setup, action and expected answer, then follow-up
  // messages with their expected answers, and last the notification codes in order.
  const ctltest::Behaviour rows[] = {
      {"an empty control has no selection", Empty, {}, Send(TCM_GETCURSEL), -1, {{TCM_GETITEMCOUNT, 0, 0, 0}}, {}},
      {"the first tab inserted is selected", 0, {}, Send(TCM_GETCURSEL), 0, {{TCM_GETITEMCOUNT, 0, 0, 3}}, {}},
      {"TCM_SETCURSEL answers the old selection and sends no notification", 0, {}, Send(TCM_SETCURSEL, 2), 0,
       {{TCM_GETCURSEL, 0, 0, 2}}, {}},
      {"TCM_SETCURSEL of no tab answers -1", 0, {}, Send(TCM_SETCURSEL, 5), -1, {{TCM_GETCURSEL, 0, 0, 0}}, {}},
      {"a click on a tab: the focus (NM_SETFOCUS), TCN_SELCHANGING, TCN_SELCHANGE, then NM_CLICK", 0, {}, clickTab(1), 0,
       {{TCM_GETCURSEL, 0, 0, 1}}, {NM_SETFOCUS, TCN_SELCHANGING, TCN_SELCHANGE, NM_CLICK}},
      {"TRUE to TCN_SELCHANGING keeps the selection", 0, refuseChange, clickTab(1), 0, {{TCM_GETCURSEL, 0, 0, 0}},
       {NM_SETFOCUS, TCN_SELCHANGING, NM_CLICK}},
      {"TCM_DELETEITEM answers TRUE", 0, {}, Send(TCM_DELETEITEM, 1), TRUE, {{TCM_GETITEMCOUNT, 0, 0, 2}}, {}},
      {"TCM_DELETEITEM of no tab answers FALSE", 0, {}, Send(TCM_DELETEITEM, 7), FALSE, {{TCM_GETITEMCOUNT, 0, 0, 3}},
       {}},
      {"TCM_DELETEALLITEMS answers TRUE and leaves no selection", 0, {}, Send(TCM_DELETEALLITEMS), TRUE,
       {{TCM_GETITEMCOUNT, 0, 0, 0}, {TCM_GETCURSEL, 0, 0, -1}}, {}},
      {"TCM_GETITEMRECT of a tab answers TRUE", 0, {}, rectOf(2), TRUE, {}, {}},
      {"TCM_GETITEMRECT of no tab answers FALSE", 0, {}, rectOf(3), FALSE, {}, {}},
      {"TCM_GETROWCOUNT of tabs that fit is 1", 0, {}, Send(TCM_GETROWCOUNT), 1, {}, {}},
      {"TCM_SETITEMEXTRA once there are tabs answers FALSE", 0, {}, Send(TCM_SETITEMEXTRA, 8), FALSE, {}, {}},
      {"TCM_SETITEMEXTRA before any tab answers TRUE", Empty, {}, Send(TCM_SETITEMEXTRA, 8), TRUE, {}, {}},
      {"TCM_SETCURFOCUS moves the focus tab", 0, {}, Send(TCM_SETCURFOCUS, 2), 0, {{TCM_GETCURFOCUS, 0, 0, 2}},
       {TCN_SELCHANGING, TCN_SELCHANGE}},
      {"TCM_SETCURFOCUS -1 clears the focus", 0, {}, Send(TCM_SETCURFOCUS, static_cast<WPARAM>(-1)), 0,
       {{TCM_GETCURFOCUS, 0, 0, -1}, {TCM_GETCURSEL, 0, 0, 0}}, {}},
      {"TCM_SETCURFOCUS of no tab clears the focus", 0, {}, Send(TCM_SETCURFOCUS, 9), 0,
       {{TCM_GETCURFOCUS, 0, 0, -1}}, {}},
      {"buttons: TCM_SETCURFOCUS sends TCN_FOCUSCHANGE and keeps the selection", TCS_BUTTONS, {},
       Send(TCM_SETCURFOCUS, 2), 0, {{TCM_GETCURFOCUS, 0, 0, 2}, {TCM_GETCURSEL, 0, 0, 0}}, {TCN_FOCUSCHANGE}},
      {"TCM_SETCURSEL -1 deselects and answers the old selection", 0, {},
       Then({Send(TCM_SETCURSEL, 1), Send(TCM_SETCURSEL, static_cast<WPARAM>(-1))}), 1, {{TCM_GETCURSEL, 0, 0, -1}}, {}},
      {"TCM_GETITEM of no tab fails and clears what it was asked for", 0, {},
       [](HWND t) {
         // All three fields start with nonzero values so that clearing them shows. The row's
         // answer is 1 only if the call fails and the text, image and parameter all read back as
         // zero.
         char16_t buf[4] = u"xyz";
         TCITEMW it{};
         it.mask = TCIF_TEXT | TCIF_IMAGE | TCIF_PARAM;
         it.pszText = buf;
         it.cchTextMax = 4;
         it.iImage = 5;
         it.lParam = 7;
         const LRESULT r = SendMessageW(t, TCM_GETITEMW, 9, reinterpret_cast<LPARAM>(&it));
         return r == FALSE && buf[0] == 0 && it.iImage == 0 && it.lParam == 0 ? LRESULT{1} : LRESULT{0};
       },
       1, {}, {}},
      {"the selected tab reads as TCIS_BUTTONPRESSED", 0, {},
       [](HWND t) {
         TCITEMW it{};
         it.mask = TCIF_STATE;
         it.dwStateMask = TCIS_BUTTONPRESSED;
         SendMessageW(t, TCM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
         const DWORD selected = it.dwState;
         // Cleared so that the second read cannot pass on the first tab's state.
         it.dwState = 0;
         SendMessageW(t, TCM_GETITEMW, 1, reinterpret_cast<LPARAM>(&it));
         // Packs both states into one answer: the selected tab's bit stays at the bottom and the
         // other tab's moves up four places. Only "first pressed, second not" equals
         // TCIS_BUTTONPRESSED alone.
         return static_cast<LRESULT>(selected | (it.dwState << 4));
       },
       TCIS_BUTTONPRESSED, {}, {}},
      {"TCM_SETEXTENDEDSTYLE answers the old styles, within the mask", 0,
       Send(TCM_SETEXTENDEDSTYLE, 0, TCS_EX_FLATSEPARATORS),
       Send(TCM_SETEXTENDEDSTYLE, TCS_EX_REGISTERDROP, TCS_EX_REGISTERDROP | TCS_EX_FLATSEPARATORS), TCS_EX_FLATSEPARATORS,
       {{TCM_GETEXTENDEDSTYLE, 0, 0, TCS_EX_FLATSEPARATORS | TCS_EX_REGISTERDROP}}, {}},
  };
  CheckTable(rows, [&](DWORD style) {
    // Removes a refusal left by the previous row before the next control is built.
    NotifyAnswer() = nullptr;
    if (style & Empty) return Make(style, {});
    return Make(style, {u"One", u"Two", u"Three"});
  });
  NotifyAnswer() = nullptr;
}

}  // namespace
