// The editable list box in a host dialog, measured with a text-width function of 10 pixels a
// character and 16 high: rows at points, the scroll extent and ranges, the wheel, keyboard
// navigation with wrapping, range selection reporting each new row id once, a click on a value
// opening its editor and the notifications around it, and CMemDC on screen and printer DCs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/layout_res.h"
#include "testing/python_tool.h"
#include "testing/scratch_path.h"
#include "testing/root_fixture.h"
#include "ui_driver/driver.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_draw.h"
#include "win32/commctrl.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_window_dc.h"
#include "win32/syscolor.h"
#include "win32/tooltip.h"
#include "wizard/edit_list_box.h"

namespace {

// One notification as the host received it. The text is held in its own string, so checks made
// after the handler has returned do not depend on the sender's pointer.
struct Seen {
  UINT code;
  int id;
  std::u16string text;
  int rowId;
  RECT rect;
};

// Parent of the list that records what reaches it. The three list notifications, the commands and
// the key presses each go into their own vector, which the test bodies read after the driver has
// acted.
class CListHost : public CDialog {
 public:
  CListHost() : CDialog(IDD_HOST) {}
  std::vector<Seen> seen;
  std::vector<WPARAM> keys;
  std::vector<UINT> commands;

 protected:
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override {
    const auto* nm = reinterpret_cast<const NMEDITLISTBOX*>(lParam);
    // Every notification is cast to the list's record, but only the common hdr is read until the
    // code matches. Other senders' records go on to CDialog, because the fields after hdr would
    // not be theirs.
    if (nm->hdr.code == kEditListClicked || nm->hdr.code == kEditListEndEdit || nm->hdr.code == kEditListSelChange) {
      // A null text is stored as an empty string, so a record without text compares equal to u"".
      seen.push_back({nm->hdr.code, nm->id, nm->text ? std::u16string(nm->text) : u"", nm->rowId, nm->rect});
      return TRUE;
    }
    return CDialog::OnNotify(wParam, lParam, pResult);
  }
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    commands.push_back(LOWORD(wParam));
    // IDCANCEL is answered here after it has been recorded, so the base class does not handle it
    // and Escape leaves nothing but the entry in commands.
    return LOWORD(wParam) == IDCANCEL ? TRUE : CDialog::OnCommand(wParam, lParam);
  }
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override {
    // The key is noted and the message still takes its normal path. What lands here is a key the
    // list did not keep for itself.
    if (message == WM_KEYDOWN) keys.push_back(wParam);
    return CDialog::OnWndMsg(message, wParam, lParam, pResult);
  }
};

constexpr int kLine = 18;  // 16 + 2

// Fixture holding a visible host with an empty list of 200 by 100 pixels as its child. The host
// window must exist before the list is created in it, and TearDown destroys that window while both
// objects are still alive.
struct EditListBox : testing_support::RootTest {
  void SetUp() override {
    testing_support::RootTest::SetUp();
    ASSERT_TRUE(host.Create(IDD_HOST));
    host.ShowWindow(SW_SHOW);
    // Installed before any row is added, so widths do not depend on a font: "0049" measures 40
    // pixels, and every x coordinate below can be worked out by counting characters.
    list.SetTextExtentFunction([](CDC*, const CString& text) { return SIZE{10 * text.GetLength(), 16}; });
    ASSERT_TRUE(list.Create(WS_VISIBLE | WS_TABSTOP, RECT{0, 0, 200, 100}, &host, 77));
    list.UpdateWindow();
    driver.Pump();
  }
  void TearDown() override {
    host.DestroyWindow();
    testing_support::RootTest::TearDown();
  }
  // A row of runs: "s:text" static, "e:text:id" editable (in place).
  void AddRow(int rowId, std::vector<std::u16string> runs) {
    CEditListBoxRow row(rowId);
    for (const auto& r : runs) {
      if (r[0] == u's') {
        row.AddText(CString(r.substr(2).c_str()));
      } else {
        // Searching from the right lets the value itself contain a colon. For "e:0049:5" the last
        // colon is at index 6, so the value is the 4 characters from index 2 and the id is 5. An
        // editable run must end in a colon and a number, or std::stoi has nothing to parse and
        // throws.
        const auto colon = r.rfind(u':');
        row.AddItem(CString(r.substr(2, colon - 2).c_str()), std::stoi(std::string(r.begin() + colon + 1, r.end())), -1,
                    CString(u"tip"), true);
      }
    }
    list.AddRow(row);
  }
  // Turns a point in the list's client area into the screen point that the driver's mouse calls
  // take.
  POINT At(int x, int y) { return ui::Driver::ScreenPoint(list, POINT{x, y}); }
  std::pair<int, int> Current() const { return {list.CurrentRow(), list.CurrentRun()}; }

  ui::Driver driver;
  CListHost host;
  CEditListBox list;
};

TEST_F(EditListBox, MeasuresRowsAndSetsScrollRanges) {
  AddRow(0, {u"s:Calling parties starting with number ", u"e:0049:5"});
  EXPECT_EQ(list.LineHeight(), kLine);
  const auto& runs = list.Row(0).m_items;
  // The static text has 37 characters and so ends at 370. The value starts one pixel further on
  // and takes 40 more, which makes the row 411 wide. The extent is the widest row plus 4.
  EXPECT_EQ(runs[0].left, 0);
  EXPECT_EQ(runs[0].right, 370);
  EXPECT_EQ(runs[1].left, 371);
  EXPECT_EQ(runs[1].right, 411);
  EXPECT_EQ(list.Row(0).m_width, 411);
  EXPECT_EQ(list.Extent(), 415);
  EXPECT_EQ(list.Row(0).GetText(), CString(u"Calling parties starting with number 0049"));
  for (int i = 1; i < 10; ++i) AddRow(i, {u"s:x"});
  SCROLLINFO v{}, h{};
  v.cbSize = h.cbSize = sizeof v;
  list.GetScrollInfo(SB_VERT, &v);
  list.GetScrollInfo(SB_HORZ, &h);
  RECT cr{};
  list.GetClientRect(&cr);
  // The vertical bar counts rows: ten rows give a maximum of 9, the last index, and a page is the
  // number of whole lines that fit. The horizontal bar counts pixels, so its maximum is the extent
  // itself.
  EXPECT_EQ(v.nMax, 9);
  EXPECT_EQ(static_cast<int>(v.nPage), cr.bottom / kLine);
  EXPECT_EQ(h.nMax, 415);
  EXPECT_EQ(static_cast<int>(h.nPage), cr.right);

  // Rows at points count from the scroll position, two pixels early.
  for (auto [y, row] : {std::pair{0, 0}, {kLine - 3, 0}, {kLine - 2, 1}, {4 * kLine, 4}}) EXPECT_EQ(list.RowAtPoint(POINT{5, y}), row) << y;
  list.SetFocus();
  driver.Wheel(-WHEEL_DELTA, list.m_hWnd);
  // One notch moves three rows, which puts row 3 at the top. The point seven lines down would then
  // be row 10, past the last row 9, and gives -1.
  EXPECT_EQ(list.GetScrollPos(SB_VERT), 3);
  EXPECT_EQ(list.RowAtPoint(POINT{5, 0}), 3);
  EXPECT_EQ(list.RowAtPoint(POINT{5, 7 * kLine}), -1);

  // The steps are delta times setting divided by 120, so half a notch at 4 lines gives 2. A
  // setting of 0 counts as 3 lines, and the all-ones setting gives a page. The result keeps the
  // sign of the delta, although the notch above shows a negative delta raising the scroll
  // position.
  struct WheelCase {
    int delta;
    UINT setting;
    int steps;
  };
  for (const WheelCase& c : {WheelCase{120, 0, 3}, WheelCase{-240, 3, -6}, WheelCase{120, 5, 5}, WheelCase{60, 4, 2},
                             WheelCase{-120, 0xFFFFFFFFu, -CEditListBox::kWheelPage}})
    EXPECT_EQ(CEditListBox::WheelSteps(c.delta, c.setting), c.steps) << c.delta << " " << c.setting;
  // Removing every row leaves nothing current or selected.
  list.RemoveAllRows();
  EXPECT_EQ(list.RowCount(), 0);
  EXPECT_EQ(list.SelectionFirst(), -1);
}

TEST_F(EditListBox, KeyboardMovesAmongEditableValuesAndWraps) {
  EXPECT_EQ(list.SendMessage(WM_GETDLGCODE), 133);
  // Keys with no rows do nothing.
  list.SetFocus();
  driver.Press(VK_RIGHT);
  EXPECT_EQ(Current(), (std::pair{-1, -1}));
  AddRow(0, {u"s:when ", u"e:A:1"});
  AddRow(1, {u"s:nothing to edit"});
  AddRow(2, {u"e:B:2", u"s: and ", u"e:C:3"});
  // The list already has the focus from the part without rows. Moving it to the host and back
  // makes the list gain it again, now with rows to choose from, and that is what makes a value
  // current.
  host.SetFocus();
  list.SetFocus();
  driver.Pump();
  struct Step {
    int vk;
    std::pair<int, int> current;
  };
  // The stops are (0,1), (2,0) and (2,2); row 1 has no value and is skipped. Left and Right walk
  // through them and wrap. Down goes to the first value of the next row that has one, Up to the
  // last value of the previous one, so Up from (0,1) wraps to (2,2). Each step starts where the
  // one before it ended, so an inserted step changes the expectations after it.
  const Step steps[] = {
      {VK_RIGHT, {2, 0}}, {VK_RIGHT, {2, 2}}, {VK_RIGHT, {0, 1}}, {VK_LEFT, {2, 2}}, {VK_LEFT, {2, 0}},
      {VK_LEFT, {0, 1}},  {VK_DOWN, {2, 0}},  {VK_DOWN, {0, 1}},  {VK_UP, {2, 2}},   {VK_UP, {0, 1}},
      {VK_END, {2, 2}},   {VK_HOME, {0, 1}},  {VK_NEXT, {0, 1}},  {VK_PRIOR, {2, 2}},
  };
  EXPECT_EQ(Current(), (std::pair{0, 1}));  // the focus made the first value current
  for (const Step& s : steps) {
    driver.Press(s.vk);
    EXPECT_EQ(Current(), s.current) << s.vk;
  }
  // Other keys go on to the parent; Escape cancels the parent dialog.
  driver.Press('Q');
  ASSERT_FALSE(host.keys.empty());
  EXPECT_EQ(host.keys.back(), static_cast<WPARAM>('Q'));
  driver.Press(VK_ESCAPE);
  ASSERT_FALSE(host.commands.empty());
  EXPECT_EQ(host.commands.back(), static_cast<UINT>(IDCANCEL));
}

TEST_F(EditListBox, RangeSelectionReportsEachNewRowIdOnce) {
  // Rows and record ids differ: rows 0 and 1 share id 0, and rows 3 and 4 share id 2. Clicks name
  // rows, while the selection and its notifications name ids.
  const int ids[] = {0, 0, 1, 2, 2, 3, 4};
  for (int id : ids) AddRow(id, {u"s:record"});
  // Seven lines of 18 pixels need 126, more than the fixture's height of 100. The taller window
  // lets each row be clicked without scrolling.
  list.MoveWindow(0, 0, 200, 200);
  list.SetSelectionMode(2);
  // Clicks the middle of the line at x 100, to the right of the 60 pixels of "record", so the
  // whole line has to react and not just its text. Shift must be released again, or the next plain
  // click would extend the range.
  auto clickRow = [&](int row, bool shift) {
    if (shift) driver.KeyDown(VK_SHIFT);
    driver.Click(At(100, row * kLine + kLine / 2));
    if (shift) driver.KeyUp(VK_SHIFT);
  };
  // Returns the row ids reported since the last call and empties the host's record, so each
  // expectation covers one click only. A selection change carries id 0 and no text; the row id is
  // its whole content.
  auto reported = [&] {
    std::vector<int> r;
    for (const Seen& s : host.seen) {
      EXPECT_EQ(s.code, kEditListSelChange);
      EXPECT_EQ(s.id, 0);
      EXPECT_EQ(s.text, u"");
      r.push_back(s.rowId);
    }
    host.seen.clear();
    return r;
  };
  clickRow(3, false);
  EXPECT_EQ(reported(), (std::vector<int>{2}));
  // Row 6 has id 4, which extends the selection from 2 to 2..4. The new ids are reported from the
  // clicked end inwards, 4 and then 3, and 2 is not repeated.
  clickRow(6, true);
  EXPECT_EQ(reported(), (std::vector<int>{4, 3}));
  // The range grows downwards to 0..4 and keeps its upper end, so only 0 and 1 are new.
  clickRow(0, true);
  EXPECT_EQ(reported(), (std::vector<int>{0, 1}));
  EXPECT_EQ(list.SelectionFirst(), 0);
  EXPECT_EQ(list.SelectionLast(), 4);
  clickRow(4, true);  // inside the range: nothing
  EXPECT_EQ(reported(), (std::vector<int>{}));
  // Single mode keeps the first id; a plain click selects exactly one.
  list.SetSelectionMode(1);
  EXPECT_EQ(list.SelectionLast(), 0);
  // With mode 1 Shift no longer extends: row 5 has id 3, which replaces the old selection instead
  // of joining it.
  clickRow(5, true);
  EXPECT_EQ(reported(), (std::vector<int>{3}));
  EXPECT_EQ(list.SelectionFirst(), 3);
  EXPECT_EQ(list.SelectionLast(), 3);
}

TEST_F(EditListBox, ClickingAValueOpensItsEditorAndReportsTheEdit) {
  AddRow(7, {u"s:prefix ", u"e:0049:5"});
  // Over the value: the link cursor and the value's tooltip; over the text: the arrow.
  driver.MoveTo(At(2 + 80, kLine / 2));
  HWND tip = driver.TopLevelByClass(TOOLTIPS_CLASSW);
  ASSERT_TRUE(tip);
  char16_t tipText[32] = {};
  // The tooltip control finds a tool by window and id together. The list's handle serves as both
  // here, and a mismatch in either would leave the buffer empty.
  TTTOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.hwnd = list;
  ti.uId = reinterpret_cast<UINT_PTR>(list.m_hWnd);
  ti.lpszText = tipText;
  SendMessageW(tip, TTM_GETTEXTW, 32, reinterpret_cast<LPARAM>(&ti));
  EXPECT_EQ(std::u16string(tipText), u"tip");
  EXPECT_NE(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
  driver.MoveTo(At(20, kLine / 2));
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
  // "prefix " is 70 wide; the value spans 71..111 within the line, drawn 2 pixels in.
  driver.Click(At(2 + 80, kLine / 2));
  ASSERT_EQ(host.seen.size(), 1u);
  EXPECT_EQ(host.seen[0].code, kEditListClicked);
  EXPECT_EQ(host.seen[0].id, 5);
  EXPECT_EQ(host.seen[0].text, u"0049");
  EXPECT_EQ(host.seen[0].rowId, 7);
  // The reported rectangle is in line coordinates, without the 2 pixels by which the drawing is
  // shifted. That is why the clicks add 2 and these numbers do not.
  EXPECT_EQ(host.seen[0].rect.left, 71);
  EXPECT_EQ(host.seen[0].rect.right, 111);
  EXPECT_EQ(host.seen[0].rect.top, 0);
  EXPECT_EQ(host.seen[0].rect.bottom, kLine - 1);
  HWND editor = GetDlgItem(list, 1);
  ASSERT_TRUE(editor);
  EXPECT_EQ(GetFocus(), editor);
  RECT er{};
  GetWindowRect(editor, &er);
  list.ScreenToClient(&er);
  // The editor is a child of the list with control id 1. It reaches 3 pixels to the left of the
  // value and 4 to the right, so 71..111 becomes 68..115.
  EXPECT_EQ(er.left, 71 - 3);
  EXPECT_EQ(er.right, 111 + 4);
  // Opened by a click, the editor has its caret behind the text, so the digits are appended, and
  // the newline acts as Enter. The new value has 7 characters, which moves its right edge to 141
  // in the rectangle reported at the end.
  driver.Type(u"711\n");
  driver.Pump();
  ASSERT_EQ(host.seen.size(), 2u);
  EXPECT_EQ(host.seen[1].code, kEditListEndEdit);
  EXPECT_EQ(host.seen[1].text, u"0049711");
  EXPECT_EQ(host.seen[1].id, 5);
  EXPECT_EQ(host.seen[1].rowId, 7);
  EXPECT_EQ(host.seen[1].rect.right, 71 + 70);
  EXPECT_EQ(list.Row(0).m_items[1].text, CString(u"0049711"));
  EXPECT_FALSE(IsWindow(editor));
}

TEST_F(EditListBox, ChoicesOpenADropDownListAndKeysSelectAndEdit) {
  CEditListBoxRow row(3);
  row.AddText(CString(u"skill "));
  const std::vector<CString> skills{CString(u"French"), CString(u"German"), CString(u"Sales")};
  // Handing over a list of choices is what makes the editor a drop-down list; without one the
  // value gets an edit field.
  row.AddItem(CString(u"German"), 9, -1, CString(u"The skill"), true, &skills);
  list.AddRow(row);
  AddRow(4, {u"s:other record"});
  list.SetSelectionMode(1);
  list.SetFocus();
  driver.Pump();
  EXPECT_EQ(Current(), (std::pair{0, 1}));
  // Space selects the current row's record.
  driver.Press(VK_SPACE);
  ASSERT_EQ(host.seen.size(), 1u);
  EXPECT_EQ(host.seen[0].code, kEditListSelChange);
  EXPECT_EQ(host.seen[0].rowId, 3);
  // Enter opens the value's editor: a drop-down list over the value, the value chosen.
  driver.Press(VK_RETURN);
  HWND combo = GetDlgItem(list, 1);
  ASSERT_TRUE(combo);
  EXPECT_EQ(ui::Driver::ClassName(combo), u"ComboBox");
  EXPECT_EQ(GetWindowLongW(combo, GWL_STYLE) & 3, static_cast<LONG>(CBS_DROPDOWNLIST));
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
  // CB_SETCURSEL sends the parent no notification, so the choice alone does not end the editing.
  // Closing the list does, and the choice is read then.
  SendMessageW(combo, CB_SETCURSEL, 2, 0);
  SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
  driver.Pump();
  ASSERT_EQ(host.seen.size(), 2u);
  EXPECT_EQ(host.seen[1].code, kEditListEndEdit);
  EXPECT_EQ(host.seen[1].text, u"Sales");
  EXPECT_EQ(host.seen[1].id, 9);
  EXPECT_FALSE(IsWindow(combo));
  // SetItem changes the first run with the id and measures the row again.
  const CString longer(u"Key accounts");
  EXPECT_TRUE(list.SetItem(9, &longer));
  // "skill " takes 60, the gap 1 and the 12 new characters 120, so the row is 181 wide and the
  // extent 185. An id that no run has changes nothing and returns FALSE.
  EXPECT_EQ(list.Row(0).m_width, 6 * 10 + 1 + 12 * 10);
  EXPECT_EQ(list.Extent(), 6 * 10 + 1 + 12 * 10 + 4);
  EXPECT_FALSE(list.SetItem(99, &longer));
  list.SetColor(3, RGB(1, 2, 3));
  EXPECT_EQ(list.GetColor(3), RGB(1, 2, 3));

  // The picture: the current value on the highlight colour, the selected record's line too,
  // the other line on the window colour.
  const std::string png = testing_support::ScratchPath("edit_list_box.png");
  list.SetFocus();
  list.RedrawWindow();
  ASSERT_TRUE(driver.SavePng(host, png));
  RECT wr{};
  host.GetWindowRect(&wr);
  // The picture shows the whole host window, so a point in the list goes through screen
  // coordinates and is then taken relative to the window's corner.
  auto point = [&](LONG x, LONG y) {
    POINT p = ui::Driver::ScreenPoint(list, POINT{x, y});
    return "(" + std::to_string(p.x - wr.left) + "," + std::to_string(p.y - wr.top) + ")";
  };
  const COLORREF hi = GetSysColor(COLOR_HIGHLIGHT);
  // The sampled pixels avoid the glyphs. The value is drawn from 63, so 62 is the background just
  // before it; 190 lies to the right of the text in both lines. The third pixel is compared with
  // plain white, so the window colour has to be white.
  const std::string out = testing_support::RunPython(
      "from PIL import Image\n"
      "im = Image.open('" + png + "').convert('RGB')\n"
      "print(im.getpixel(" + point(2 + 61 - 1, 1) + "), im.getpixel(" + point(190, 3) + "), im.getpixel(" +
      point(190, kLine + 5) + "))\n");
  const std::string hiText = "(" + std::to_string(GetRValue(hi)) + ", " + std::to_string(GetGValue(hi)) + ", " +
                             std::to_string(GetBValue(hi)) + ")";
  EXPECT_EQ(out, hiText + " " + hiText + " (255, 255, 255)\n");
  if (!std::getenv("KEEP_PNG")) std::remove(png.c_str());
}

TEST_F(EditListBox, MemDcBuffersScreenDrawingAndDrawsStraightOnPrinters) {
  {
    win32::ScopedDC memory;
    win32::ScopedGdiObject bitmap;
    {
      const win32::ScopedGetDC screen(list);
      memory.reset(CreateCompatibleDC(screen.get()));
      // The bitmap is made from the screen DC because a new memory DC holds a monochrome bitmap,
      // and one made to match that could not keep the red tested below.
      bitmap.reset(CreateCompatibleBitmap(screen.get(), 40, 30));
    }
    // Declared after the DC and the bitmap, so it is destroyed before them and the bitmap is out
    // of the DC when it is deleted.
    const win32::ScopedSelectObject with_bitmap(memory.get(), bitmap.get());
    CDC* target = CDC::FromHandle(memory.get());
    {
      // The inner block matters: the buffer is copied to the target when dc is destroyed, so the
      // same pixel is read once before the closing brace and once after it.
      CMemDC dc(target);
      EXPECT_FALSE(dc.IsDirect());
      EXPECT_NE(dc.GetSafeHdc(), memory.get());
      dc.FillSolidRect(5, 5, 10, 10, RGB(200, 0, 0));
      EXPECT_NE(GetPixel(memory.get(), 7, 7), RGB(200, 0, 0));  // not yet on the target
    }
    EXPECT_EQ(GetPixel(memory.get(), 7, 7), RGB(200, 0, 0));
  }

  const win32::ScopedDC printer(CreateDCW(nullptr, u"PDF", nullptr, nullptr));
  ASSERT_TRUE(printer);
  {
    // For a printer the object hands out the printer's own handle instead of a buffer. It must
    // then leave that handle alone on destruction, since the caller still owns it.
    CMemDC dc(CDC::FromHandle(printer.get()));
    EXPECT_TRUE(dc.IsDirect());
    EXPECT_EQ(dc.GetSafeHdc(), printer.get());
  }
  EXPECT_EQ(GetDeviceCaps(printer.get(), TECHNOLOGY), DT_RASPRINTER);  // still usable: not freed
  // FromHandle made temporary wrappers for both DCs; this drops them so that none outlives its
  // handle.
  CDC::DeleteTempMap();
}

}  // namespace
