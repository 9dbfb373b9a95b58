// The toolbar: layout, sizes, wrapping, button states and data, clicks, drop-downs, hot items,
// tooltips and custom draw, observed through its messages and at its notify window.
#include "win32/toolbar.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "control_host.h"
#include "data/propsheet_res.h"
#include "testing/python_tool.h"
#include "testing/scratch_path.h"
#include "ui_driver/driver.h"
#include "toolbar_fixture.h"
#include "win32/resources.h"
#include "win32/tickclock.h"
#include "win32/tooltip.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_window_dc.h"

namespace {

using tbtest::Btn;
using tbtest::Rec;
using tbtest::ToolbarFixture;
using tbtest::Records;
using tbtest::Answer;

// Turns off the divider, self-resizing and docking to the parent, so a toolbar keeps the size
// given to Make and its first button starts at 0,0. The expected rects in the tests rely on that
// origin.
constexpr DWORD kFixed = CCS_NODIVIDER | CCS_NORESIZE | CCS_NOPARENTALIGN;

// One row of the layout table. `rects` runs parallel to `buttons`: entry i is what TB_GETITEMRECT
// must report for button i, so a new row needs one rect per button, with separators and hidden
// buttons included.
struct LayoutCase {
  const char* name;
  DWORD style;
  DWORD ex;
  std::vector<TBBUTTON> buttons;
  std::vector<RECT> rects;  // an empty rect: no rect (hidden)
};

// Checks geometry through TB_GETITEMRECT alone, one fresh toolbar per row. Several rows pass state
// 0, which leaves a button disabled; its room does not depend on being enabled.
TEST_F(ToolbarFixture, LayoutPlacesButtonsByStyleTextAndDropDown) {
  // The widths add up from a plain button of 23. A separator takes 8 (46 to 54) unless its bitmap
  // field gives a width, as 12 does for 77 to 89. A split arrow adds 14 (23 + 14 = 37) and a whole
  // drop-down adds 10 (33). With texts the widest one sets the width of both buttons, unless mixed
  // buttons size themselves: 59 with a text shown, 23 with it left out.
  const LayoutCase cases[] = {
      {"plain with separators", 0, 0,
       {Btn(10), Btn(11), Btn(0, BTNS_SEP), Btn(12), Btn(0, BTNS_SEP, 0, 12), Btn(13)},
       {{0, 0, 23, 22}, {23, 0, 46, 22}, {46, 0, 54, 22}, {54, 0, 77, 22}, {77, 0, 89, 22}, {89, 0, 112, 22}}},
      {"split drop-down arrow", 0, TBSTYLE_EX_DRAWDDARROWS,
       {Btn(10, BTNS_DROPDOWN), Btn(11), Btn(12, BTNS_WHOLEDROPDOWN)},
       {{0, 0, 37, 22}, {37, 0, 60, 22}, {60, 0, 93, 22}}},
      {"drop-down without the extended style", 0, 0, {Btn(10, BTNS_DROPDOWN), Btn(11)},
       {{0, 0, 23, 22}, {23, 0, 46, 22}}},
      {"texts below, as wide as the widest", 0, 0,
       {Btn(10, BTNS_BUTTON, 0, 0, u"Open"), Btn(11, BTNS_BUTTON, 0, 0, u"Save as")},
       {{0, 0, 62, 40}, {62, 0, 124, 40}}},
      {"list style", TBSTYLE_LIST, 0,
       {Btn(10, BTNS_BUTTON, 0, 0, u"Open"), Btn(11, BTNS_BUTTON, 0, 0, u"Save as")},
       {{0, 0, 83, 23}, {83, 0, 166, 23}}},
      {"mixed buttons: texts only where asked", TBSTYLE_LIST, TBSTYLE_EX_MIXEDBUTTONS,
       {Btn(10, BTNS_SHOWTEXT | BTNS_AUTOSIZE, 0, 0, u"Open"), Btn(11, BTNS_AUTOSIZE, 0, 0, u"Save")},
       {{0, 0, 59, 23}, {59, 0, 82, 23}}},
      {"hidden button takes no room", 0, 0, {Btn(10), Btn(11, BTNS_BUTTON, TBSTATE_HIDDEN), Btn(12)},
       {{0, 0, 23, 22}, {}, {23, 0, 46, 22}}},
      {"wrap state ends the row", 0, 0, {Btn(10, BTNS_BUTTON, TBSTATE_WRAP), Btn(11)},
       {{0, 0, 23, 22}, {0, 22, 23, 44}}},
      {"divider above the buttons", TBSTYLE_FLAT, 0, {Btn(10)}, {{0, 2, 23, 24}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The flat row must keep its divider, so CCS_NODIVIDER is left out for it alone. The divider
    // takes two pixels, which is why that row expects its button from y 2 to 24 and not from 0 to
    // 22.
    const DWORD nodivider = (c.style & TBSTYLE_FLAT) ? CCS_NORESIZE | CCS_NOPARENTALIGN : kFixed;
    HWND tb = Make(c.style | nodivider, c.ex, c.buttons);
    for (std::size_t i = 0; i < c.rects.size(); ++i) {
      RECT r{};
      const bool has = SendMessageW(tb, TB_GETITEMRECT, i, reinterpret_cast<LPARAM>(&r)) != 0;
      // An empty expected rect asks for the opposite answer: the message must fail. The contents
      // of `r` are not looked at then, since a failed call gives no rect to compare.
      if (IsRectEmpty(&c.rects[i])) {
        EXPECT_FALSE(has) << "button " << i;
      } else {
        EXPECT_TRUE(has) << "button " << i;
        EXPECT_TRUE(ctltest::SameRect(r, c.rects[i])) << "button " << i << ": " << r.left << "," << r.top << ","
                                                       << r.right << "," << r.bottom;
      }
    }
    DestroyWindow(tb);
  }
}

// Follows one rule through several image sizes: a button without text is its image plus 7 pixels
// each way. The default 16 x 15 image gives 23 x 22, 24 x 24 gives 31 x 31, and 20 x 18 gives 27 x
// 25. The steps share one toolbar, so their order matters.
TEST_F(ToolbarFixture, ButtonAndBitmapSizes) {
  HWND tb = Make(kFixed, 0, {Btn(10), Btn(11), Btn(0, BTNS_SEP), Btn(12)});
  // The size comes back packed in one value, width in the low word and height in the high word,
  // hence MAKELONG(width, height) in the comparisons.
  EXPECT_EQ(SendMessageW(tb, TB_GETBUTTONSIZE, 0, 0), MAKELONG(23, 22));
  SIZE max{};
  ASSERT_TRUE(SendMessageW(tb, TB_GETMAXSIZE, 0, reinterpret_cast<LPARAM>(&max)));
  // Three buttons and a default separator: 3 * 23 + 8 = 77.
  EXPECT_EQ(max.cx, 77);
  EXPECT_EQ(max.cy, 22);

  SendMessageW(tb, TB_SETBITMAPSIZE, 0, MAKELONG(24, 24));
  EXPECT_EQ(SendMessageW(tb, TB_GETBUTTONSIZE, 0, 0), MAKELONG(31, 31));
  // A button size below what the image needs is raised to it; reading and writing back is stable.
  SendMessageW(tb, TB_SETBUTTONSIZE, 0, MAKELONG(40, 20));
  const LRESULT size = SendMessageW(tb, TB_GETBUTTONSIZE, 0, 0);
  // The two dimensions are raised separately: the width 40 is above the needed 31 and stays, while
  // the height 20 is below it and becomes 31.
  EXPECT_EQ(size, MAKELONG(40, 31));
  SendMessageW(tb, TB_SETBUTTONSIZE, 0, size);
  EXPECT_EQ(SendMessageW(tb, TB_GETBUTTONSIZE, 0, 0), size);

  // An image list brings its image size.
  HIMAGELIST il = ImageList_Create(20, 18, ILC_COLOR32, 1, 1);
  // The answer is the list that was set before, and 0 means there was none. The toolbar does not
  // take ownership of the new list, so the test destroys it after the window that uses it.
  EXPECT_EQ(SendMessageW(tb, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(il)), 0);
  // Clears the width of 40 asked for above. With 0 x 0 requested both dimensions rise to what the
  // image needs, 20 + 7 by 18 + 7; without this step the old request could still widen the button.
  SendMessageW(tb, TB_SETBUTTONSIZE, 0, 0);
  EXPECT_EQ(SendMessageW(tb, TB_GETBUTTONSIZE, 0, 0), MAKELONG(27, 25));
  EXPECT_EQ(SendMessageW(tb, TB_GETIMAGELIST, 0, 0), reinterpret_cast<LRESULT>(il));

  SendMessageW(tb, TB_SETINDENT, 5, 0);
  RECT r{};
  SendMessageW(tb, TB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
  // The indent shifts the start of the row, so the first button's left edge equals it.
  EXPECT_EQ(r.left, 5);
  DestroyWindow(tb);
  ImageList_Destroy(il);

  // No text rows: texts neither show nor take room.
  tb = Make(kFixed, 0, {Btn(10, BTNS_BUTTON, TBSTATE_ENABLED, 0, u"Open")});
  EXPECT_EQ(SendMessageW(tb, TB_GETBUTTONSIZE, 0, 0), MAKELONG(38, 40));
  // With no text rows the button falls back from 38 x 40 to the size of one that has no text,
  // although its text is still set.
  SendMessageW(tb, TB_SETMAXTEXTROWS, 0, 0);
  EXPECT_EQ(SendMessageW(tb, TB_GETBUTTONSIZE, 0, 0), MAKELONG(23, 22));
  DestroyWindow(tb);
}

// Covers the two ways to get rows: the toolbar breaks them itself at its width, or the caller asks
// for a number of rows. In both, a row is 22 high, so row n starts at n * 22.
TEST_F(ToolbarFixture, WrappingAtTheWidthAndByRowCount) {
  // A wrapping toolbar 60 pixels wide holds two 23-pixel buttons a row.
  HWND tb = Make(TBSTYLE_WRAPABLE | kFixed, 0, {Btn(10), Btn(11), Btn(12), Btn(13), Btn(14)}, 60);
  // Two buttons take 46 of the 60 pixels and a third would need 69, so five buttons fall into rows
  // of 2, 2 and 1.
  EXPECT_EQ(SendMessageW(tb, TB_GETROWS, 0, 0), 3);
  // The break is stored as TBSTATE_WRAP on the last button of a row, here command 11 at index 1,
  // and not on the first button of the next row.
  EXPECT_TRUE(SendMessageW(tb, TB_GETSTATE, 11, 0) & TBSTATE_WRAP);
  EXPECT_TRUE(ctltest::SameRect(ItemRect(tb, 2), RECT{0, 22, 23, 44}));
  EXPECT_TRUE(ctltest::SameRect(ItemRect(tb, 4), RECT{0, 44, 23, 66}));
  DestroyWindow(tb);

  // A separator where the row ends takes no room at the start of the next.
  tb = Make(TBSTYLE_WRAPABLE | kFixed, 0, {Btn(10), Btn(11), Btn(0, BTNS_SEP), Btn(12)}, 50);
  EXPECT_TRUE(SendMessageW(tb, TB_GETSTATE, 0, 0) & TBSTATE_WRAP) << "the separator (id 0) ends the row";
  EXPECT_TRUE(ctltest::SameRect(ItemRect(tb, 3), RECT{0, 22, 23, 44}));
  DestroyWindow(tb);

  // TB_SETROWS arranges six buttons in two rows of three and reports the bounds.
  tb = Make(kFixed, 0, {Btn(10), Btn(11), Btn(12), Btn(13), Btn(14), Btn(15)});
  RECT bounds{};
  // The low word of wParam is the wanted number of rows; the high word, FALSE here, says that more
  // rows than asked are not wanted. Three buttons of 23 by two rows of 22 give the bounds 69 x 44.
  SendMessageW(tb, TB_SETROWS, MAKEWPARAM(2, FALSE), reinterpret_cast<LPARAM>(&bounds));
  EXPECT_EQ(SendMessageW(tb, TB_GETROWS, 0, 0), 2);
  EXPECT_TRUE(ctltest::SameRect(bounds, RECT{0, 0, 69, 44}));
  EXPECT_TRUE(ctltest::SameRect(ItemRect(tb, 3), RECT{0, 22, 23, 44}));
  DestroyWindow(tb);
}

// Without the no-resize and no-align styles a toolbar takes its parent's width and docks to an
// edge. The toolbar starts 120 wide, so an expected width of 400 proves that TB_AUTOSIZE refitted
// it.
TEST_F(ToolbarFixture, FitsItsParentByTheBarStyles) {
  struct {
    DWORD style;
    // Expected window rect in screen coordinates, which match the parent's client coordinates
    // because the host's client area starts at the screen origin. Heights are 22 for the row plus
    // 2 for a divider; at the bottom of a 300 high parent that gives 300 - 24 = 276.
    RECT window;
  } cases[] = {{0, {0, 0, 400, 24}}, {CCS_NODIVIDER, {0, 0, 400, 22}}, {CCS_BOTTOM, {0, 276, 400, 300}}};
  for (const auto& c : cases) {
    HWND tb = Make(c.style, 0, {Btn(10), Btn(11)}, 120);
    SendMessageW(tb, TB_AUTOSIZE, 0, 0);
    RECT wr;
    GetWindowRect(tb, &wr);
    EXPECT_TRUE(ctltest::SameRect(wr, c.window)) << c.style << ": " << wr.left << "," << wr.top << "," << wr.right << "," << wr.bottom;
    DestroyWindow(tb);
  }
}

// The steps run in order on one toolbar and their effects pile up, so moving or removing a row can
// change what later rows and the checks after the loop see.
TEST_F(ToolbarFixture, StateMessagesAndQueries) {
  HWND tb = Make(kFixed, 0,
                 {Btn(10), Btn(11, BTNS_CHECK), Btn(12, BTNS_CHECKGROUP), Btn(13, BTNS_CHECKGROUP),
                  Btn(14, BTNS_CHECKGROUP)});
  // A step sends `set` to button `id` and then compares the answer of `query` for `queryId`. The
  // two ids differ where a change to one button must show on another, as when checking 14 clears
  // 12.
  struct {
    UINT set;  // 0: none
    int id;
    BOOL on;
    UINT query;
    int queryId;
    LRESULT expected;
  } steps[] = {
      {TB_ENABLEBUTTON, 10, FALSE, TB_ISBUTTONENABLED, 10, FALSE},
      {TB_ENABLEBUTTON, 10, TRUE, TB_ISBUTTONENABLED, 10, TRUE},
      {TB_CHECKBUTTON, 11, TRUE, TB_ISBUTTONCHECKED, 11, TRUE},
      {TB_PRESSBUTTON, 10, TRUE, TB_ISBUTTONPRESSED, 10, TRUE},
      {TB_HIDEBUTTON, 10, TRUE, TB_ISBUTTONHIDDEN, 10, TRUE},
      {TB_INDETERMINATE, 11, TRUE, TB_ISBUTTONINDETERMINATE, 11, TRUE},
      {TB_MARKBUTTON, 11, TRUE, TB_ISBUTTONHIGHLIGHTED, 11, TRUE},
      // Checking one button of a group unchecks the others.
      {TB_CHECKBUTTON, 12, TRUE, TB_ISBUTTONCHECKED, 12, TRUE},
      {TB_CHECKBUTTON, 14, TRUE, TB_ISBUTTONCHECKED, 12, FALSE},
      {0, 0, 0, TB_ISBUTTONCHECKED, 14, TRUE},
      // Unknown ids.
      {TB_ENABLEBUTTON, 99, TRUE, TB_ISBUTTONCHECKED, 99, -1},
      {0, 0, 0, TB_GETSTATE, 99, -1},
  };
  for (const auto& s : steps) {
    // A `set` of 0 makes the row a pure query, used to look at a second button after one change.
    // The setters answer FALSE only for 99, the one id in the table that no button has.
    if (s.set) { EXPECT_EQ(SendMessageW(tb, s.set, s.id, MAKELONG(s.on, 0)), s.id == 99 ? FALSE : TRUE); }
    EXPECT_EQ(SendMessageW(tb, s.query, s.queryId, 0), s.expected) << "query " << s.query << " of " << s.queryId;
  }
  // TB_SETSTATE replaces the whole state; hiding a button moves the next one left.
  EXPECT_TRUE(SendMessageW(tb, TB_SETSTATE, 10, MAKELONG(TBSTATE_ENABLED, 0)));
  // By now the steps have left button 10 pressed and hidden. Reading back exactly TBSTATE_ENABLED
  // shows that both flags were dropped and not merged with the new state.
  EXPECT_EQ(SendMessageW(tb, TB_GETSTATE, 10, 0), TBSTATE_ENABLED);
  SendMessageW(tb, TB_HIDEBUTTON, 10, TRUE);
  EXPECT_EQ(ItemRect(tb, 1).left, 0);
  DestroyWindow(tb);
}

// Builds one toolbar up from empty and then takes it apart. Indexes shift on the way: after the
// insertion the commands stand as 9, 10, 11; after the deletion as 9, 11; and after the move as
// 11, 9.
TEST_F(ToolbarFixture, ButtonsStringsAndButtonInfo) {
  HWND tb = Make(kFixed, 0, {});
  // A list of strings ends with an empty one. The literal's own terminator supplies it after the
  // explicit \0, so both must be there. The answer is the pool index of the first string added: 0
  // here, and 2 for the next call because New and Open took 0 and 1.
  EXPECT_EQ(SendMessageW(tb, TB_ADDSTRINGW, 0, reinterpret_cast<LPARAM>(u"New\0Open\0")), 0);
  EXPECT_EQ(SendMessageW(tb, TB_ADDSTRINGW, 0, reinterpret_cast<LPARAM>(u"Print\0")), 2);
  // Shows the two sources of a button's text: command 10 refers to pool index 1, which is Open,
  // while command 11 brings its own string.
  const std::vector<TBBUTTON> buttons{Btn(10, BTNS_BUTTON, TBSTATE_ENABLED, 0, nullptr, 1),
                                      Btn(11, BTNS_BUTTON, TBSTATE_ENABLED, 0, u"Send")};
  ASSERT_TRUE(SendMessageW(tb, TB_ADDBUTTONSW, buttons.size(), reinterpret_cast<LPARAM>(buttons.data())));
  TBBUTTON first = Btn(9, BTNS_CHECK, TBSTATE_ENABLED, 4);
  first.dwData = 77;
  ASSERT_TRUE(SendMessageW(tb, TB_INSERTBUTTONW, 0, reinterpret_cast<LPARAM>(&first)));
  EXPECT_EQ(SendMessageW(tb, TB_BUTTONCOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessageW(tb, TB_COMMANDTOINDEX, 11, 0), 2);
  EXPECT_EQ(SendMessageW(tb, TB_COMMANDTOINDEX, 99, 0), -1);

  char16_t text[32] = {};
  // The answer is the length without the terminator, and -1 for an unknown command. With a null
  // buffer the same message gives just the length, so a caller can size its buffer first.
  EXPECT_EQ(SendMessageW(tb, TB_GETBUTTONTEXTW, 10, reinterpret_cast<LPARAM>(text)), 4);
  EXPECT_EQ(std::u16string(text), u"Open") << "from the string pool";
  EXPECT_EQ(SendMessageW(tb, TB_GETBUTTONTEXTW, 11, 0), 4);
  EXPECT_EQ(SendMessageW(tb, TB_GETBUTTONTEXTW, 99, 0), -1);

  TBBUTTON got{};
  ASSERT_TRUE(SendMessageW(tb, TB_GETBUTTON, 0, reinterpret_cast<LPARAM>(&got)));
  EXPECT_EQ(got.idCommand, 9);
  EXPECT_EQ(got.iBitmap, 4);
  EXPECT_EQ(got.fsStyle, BTNS_CHECK);
  EXPECT_EQ(got.dwData, 77u);
  // Three buttons have the indexes 0 to 2, so 3 is the first one out of range.
  EXPECT_FALSE(SendMessageW(tb, TB_GETBUTTON, 3, reinterpret_cast<LPARAM>(&got)));

  // Button info by command and by index; a wrong structure size is refused.
  TBBUTTONINFOW info{};
  // cbSize tells the toolbar which layout the caller uses and must be set before the message is
  // sent. dwMask then selects which fields are read or filled; the others are ignored.
  info.cbSize = sizeof info;
  info.dwMask = TBIF_TEXT | TBIF_SIZE | TBIF_LPARAM;
  info.pszText = const_cast<LPWSTR>(u"Forward");
  info.cx = 50;
  info.lParam = 5;
  EXPECT_TRUE(SendMessageW(tb, TB_SETBUTTONINFOW, 11, reinterpret_cast<LPARAM>(&info)));
  EXPECT_EQ(ItemRect(tb, 2).right - ItemRect(tb, 2).left, 50);
  char16_t buf[8] = {};
  TBBUTTONINFOW back{};
  back.cbSize = sizeof back;
  // TBIF_BYINDEX makes wParam an index instead of a command. The call answers with the button's
  // index, so 2 means success here and -1 means failure.
  back.dwMask = TBIF_BYINDEX | TBIF_TEXT | TBIF_COMMAND | TBIF_LPARAM;
  back.pszText = buf;
  // The count includes the terminator, so 5 leaves room for four characters of Forward. The array
  // is larger on purpose: the cut must come from this field.
  back.cchText = 5;
  EXPECT_EQ(SendMessageW(tb, TB_GETBUTTONINFOW, 2, reinterpret_cast<LPARAM>(&back)), 2);
  EXPECT_EQ(back.idCommand, 11);
  EXPECT_EQ(back.lParam, 5u);
  EXPECT_EQ(std::u16string(buf), u"Forw") << "cut to the buffer";
  back.cbSize = sizeof back - 4;
  EXPECT_EQ(SendMessageW(tb, TB_GETBUTTONINFOW, 2, reinterpret_cast<LPARAM>(&back)), -1);

  // Deleting tells the notify window which button goes; moving reorders.
  Records().clear();
  EXPECT_TRUE(SendMessageW(tb, TB_DELETEBUTTON, 1, 0));
  // Deletion goes by index but the notification carries the command: index 1 is button 10.
  EXPECT_EQ(Records(), (std::vector<Rec>{{WM_NOTIFY, static_cast<int>(TBN_DELETINGBUTTON), 10}}));
  EXPECT_FALSE(SendMessageW(tb, TB_DELETEBUTTON, 5, 0));
  EXPECT_TRUE(SendMessageW(tb, TB_MOVEBUTTON, 0, 1));
  EXPECT_EQ(SendMessageW(tb, TB_COMMANDTOINDEX, 9, 0), 1);
  DestroyWindow(tb);
}

// One row of the click table. `act` gets the fixture so that it can drive the mouse itself, and
// `records` lists in order what the notify window must have received: message, notification code
// (0 for a command), and the button's command.
struct ClickCase {
  const char* name;
  std::function<void(ToolbarFixture&)> act;
  std::vector<Rec> records;
  std::vector<int> checked;  // the checked commands afterwards
};

TEST_F(ToolbarFixture, ClicksCommandsAndCheckGroups) {
  // 10 0-23, 11 check 23-46, separator 46-54, 12 and 13 a group 54-100, 14 disabled 100-123.
  const int kClick = static_cast<int>(NM_CLICK), kRClick = static_cast<int>(NM_RCLICK);
  // NM_CLICK comes before WM_COMMAND and is sent even where no command follows. Its item is -1
  // when the mouse is released over a separator or over no button. A second click on a checked
  // group button still sends its command but leaves the button checked, unlike a plain check
  // button, which toggles.
  const ClickCase cases[] = {
      {"plain button", [](ToolbarFixture& f) { f.Click({10, 10}); }, {{WM_NOTIFY, kClick, 10}, {WM_COMMAND, 0, 10}}, {}},
      {"check button toggles", [](ToolbarFixture& f) { f.Click({30, 10}); },
       {{WM_NOTIFY, kClick, 11}, {WM_COMMAND, 0, 11}}, {11}},
      {"and back", [](ToolbarFixture& f) { f.Click({30, 10}); f.Click({30, 10}); },
       {{WM_NOTIFY, kClick, 11}, {WM_COMMAND, 0, 11}, {WM_NOTIFY, kClick, 11}, {WM_COMMAND, 0, 11}}, {}},
      {"group keeps one checked", [](ToolbarFixture& f) { f.Click({60, 10}); f.Click({80, 10}); f.Click({80, 10}); },
       {{WM_NOTIFY, kClick, 12}, {WM_COMMAND, 0, 12}, {WM_NOTIFY, kClick, 13}, {WM_COMMAND, 0, 13},
        {WM_NOTIFY, kClick, 13}, {WM_COMMAND, 0, 13}},
       {13}},
      {"separator", [](ToolbarFixture& f) { f.Click({50, 10}); }, {{WM_NOTIFY, kClick, -1}}, {}},
      {"disabled button", [](ToolbarFixture& f) { f.Click({110, 10}); }, {{WM_NOTIFY, kClick, 14}}, {}},
      {"right click", [](ToolbarFixture& f) { f.RightClick({10, 10}); }, {{WM_NOTIFY, kRClick, 10}}, {}},
      {"released elsewhere: no command",
       [](ToolbarFixture& f) {
         // The press lands on check button 11, and x 150 lies past the last button, which ends at
         // 123. The button must end up unchecked, because toggling belongs to a completed click
         // and not to the press.
         f.Press({30, 10});
         f.MoveTo({150, 10});
         f.Release({150, 10});
       },
       {{WM_NOTIFY, kClick, -1}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HWND tb = Make(CCS_NODIVIDER, 0,
                   {Btn(10), Btn(11, BTNS_CHECK), Btn(0, BTNS_SEP), Btn(12, BTNS_CHECKGROUP), Btn(13, BTNS_CHECKGROUP),
                    Btn(14, BTNS_BUTTON, 0)});
    Records().clear();
    c.act(*this);
    EXPECT_EQ(Records(), c.records);
    std::vector<int> checked;
    // A query for an unknown command answers -1, which would count as checked in this test. The
    // list must therefore name only commands that the toolbar really has.
    for (int id : {10, 11, 12, 13, 14})
      if (SendMessageW(tb, TB_ISBUTTONCHECKED, id, 0)) checked.push_back(id);
    EXPECT_EQ(checked, c.checked);
    EXPECT_FALSE(SendMessageW(tb, TB_ISBUTTONPRESSED, 11, 0)) << "no button stays pressed";
    EXPECT_TRUE(ctltest::Events().empty()) << "everything went to the window set by TB_SETPARENT";
    DestroyWindow(tb);
  }
}

// Compares where the click lands, how the button is styled and what the parent answers.
// TBN_DROPDOWN comes first, then NM_CLICK, and WM_COMMAND follows for the main part of a split
// button or for the answer TBDDRET_TREATPRESSED. A whole drop-down sends no command even with that
// answer.
TEST_F(ToolbarFixture, DropDownButtonsAskTheParent) {
  const int kDrop = static_cast<int>(TBN_DROPDOWN), kClick = static_cast<int>(NM_CLICK);
  struct {
    const char* name;
    DWORD ex;
    BYTE style;
    LRESULT answer;
    // Where to click. With the arrow drawn the split button spans 0 to 37 and its arrow starts at
    // 23, so 30 hits the arrow and 10 the main part.
    int x;
    std::vector<Rec> records;
  } cases[] = {
      {"arrow part", TBSTYLE_EX_DRAWDDARROWS, BTNS_DROPDOWN, TBDDRET_DEFAULT, 30, {{WM_NOTIFY, kDrop, 20}, {WM_NOTIFY, kClick, 20}}},
      {"main part of a split button", TBSTYLE_EX_DRAWDDARROWS, BTNS_DROPDOWN, TBDDRET_DEFAULT, 10,
       {{WM_NOTIFY, kClick, 20}, {WM_COMMAND, 0, 20}}},
      {"whole button without arrow part", 0, BTNS_DROPDOWN, TBDDRET_DEFAULT, 10,
       {{WM_NOTIFY, kDrop, 20}, {WM_NOTIFY, kClick, 20}}},
      {"answer: treat as pressed", 0, BTNS_DROPDOWN, TBDDRET_TREATPRESSED, 10,
       {{WM_NOTIFY, kDrop, 20}, {WM_NOTIFY, kClick, 20}, {WM_COMMAND, 0, 20}}},
      {"whole drop-down", TBSTYLE_EX_DRAWDDARROWS, BTNS_WHOLEDROPDOWN, TBDDRET_TREATPRESSED, 5,
       {{WM_NOTIFY, kDrop, 20}, {WM_NOTIFY, kClick, 20}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HWND tb = Make(CCS_NODIVIDER, c.ex, {Btn(20, c.style), Btn(21)});
    const RECT item = ItemRect(tb, 0);
    RECT reported{};
    bool pressedMeanwhile = false;
    // Runs inside the toolbar's notification, while the click is still being handled. That is the
    // moment to ask whether the button is pressed, since it is released again once the handler has
    // answered.
    Answer() = [&](NMHDR* h) -> LRESULT {
      if (h->code != TBN_DROPDOWN) return 0;
      reported = reinterpret_cast<NMTOOLBARW*>(h)->rcButton;
      pressedMeanwhile = SendMessageW(tb, TB_ISBUTTONPRESSED, 20, 0) != 0;
      return c.answer;
    };
    Records().clear();
    Click({c.x, 10});
    EXPECT_EQ(Records(), c.records);
    // The main-part row sends no drop-down, so `reported` stays empty and there is nothing to
    // compare. In the other rows the reported rect is the whole button, with the arrow part
    // included, even if just the arrow was clicked.
    if (c.records.front().code == kDrop) {
      EXPECT_TRUE(ctltest::SameRect(reported, item));
      EXPECT_TRUE(pressedMeanwhile);
    }
    EXPECT_FALSE(SendMessageW(tb, TB_ISBUTTONPRESSED, 20, 0));
    // The handler captures locals of this iteration by reference, so it is removed before they go
    // out of scope and before the toolbar is destroyed.
    Answer() = nullptr;
    DestroyWindow(tb);
  }
}

// Buttons 10, 11 and the disabled 12 span 0 to 23, 23 to 46 and 46 to 69. TBN_HOTITEMCHANGE speaks
// in commands, with 0 for no button, while TB_GETHOTITEM and TB_SETHOTITEM speak in indexes, with
// -1 for none.
TEST_F(ToolbarFixture, HotItemFollowsTheMouseOnFlatToolbars) {
  // Time moves only when the test advances this clock, so the check that notices the mouse has
  // left cannot run early.
  win32::ManualTickClock clock;
  HWND tb = Make(TBSTYLE_FLAT | CCS_NODIVIDER, 0, {Btn(10), Btn(11), Btn(12, BTNS_BUTTON, 0)});
  std::vector<NMTBHOTITEM> seen;
  LRESULT veto = 0;
  Answer() = [&](NMHDR* h) -> LRESULT {
    if (h->code != TBN_HOTITEMCHANGE) return 0;
    // Copied, because the pointer is good only during the notification and the entries are
    // compared later.
    seen.push_back(*reinterpret_cast<NMTBHOTITEM*>(h));
    return veto;
  };
  MoveTo({5, 5});
  MoveTo({30, 5});
  MoveTo({50, 5});  // the disabled button is never hot
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].idOld, 0);
  EXPECT_EQ(seen[0].idNew, 10);
  // ENTERING marks a change from no hot item, and LEAVING a change to none. A move straight from
  // one button to the next carries neither flag, as the second entry shows.
  EXPECT_EQ(seen[0].dwFlags, HICF_MOUSE | HICF_ENTERING);
  EXPECT_EQ(seen[1].idOld, 10);
  EXPECT_EQ(seen[1].idNew, 11);
  EXPECT_EQ(seen[1].dwFlags, HICF_MOUSE);
  EXPECT_EQ(seen[2].idNew, 0);
  EXPECT_EQ(seen[2].dwFlags, HICF_MOUSE | HICF_LEAVING);
  EXPECT_EQ(SendMessageW(tb, TB_GETHOTITEM, 0, 0), -1);

  veto = 1;  // the parent keeps the hot item where it is
  MoveTo({5, 5});
  // Nothing was hot before the move, so a nonzero answer from the parent leaves it at -1 although
  // the mouse is over button 10.
  EXPECT_EQ(SendMessageW(tb, TB_GETHOTITEM, 0, 0), -1);
  veto = 0;
  // Answers with the previous hot index, hence -1 and not the 1 that was just set.
  EXPECT_EQ(SendMessageW(tb, TB_SETHOTITEM, 1, 0), -1);
  EXPECT_EQ(SendMessageW(tb, TB_GETHOTITEM, 0, 0), 1);

  // Leaving the toolbar clears the hot item at the next check.
  MoveTo({30, 5});
  MoveTo({300, 200});
  // The point is outside the toolbar, so the toolbar gets no mouse message and still holds the old
  // hot item. It lets go once the clock has advanced and the pump has delivered the timed check.
  EXPECT_EQ(SendMessageW(tb, TB_GETHOTITEM, 0, 0), 1);
  seen.clear();
  clock.Advance(100);
  win32::PumpUntilIdle();
  EXPECT_EQ(SendMessageW(tb, TB_GETHOTITEM, 0, 0), -1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].dwFlags, HICF_MOUSE | HICF_LEAVING);
  Answer() = nullptr;
  DestroyWindow(tb);

  // A raised toolbar has no hot items.
  tb = Make(CCS_NODIVIDER, 0, {Btn(10)});
  seen.clear();
  MoveTo({5, 5});
  EXPECT_TRUE(seen.empty());
  DestroyWindow(tb);
}

// Follows a tip from hovering to its text: the tooltip asks for the text when it is about to show,
// and the request reaches the notify window, where the handler supplies it.
TEST_F(ToolbarFixture, TooltipsAskTheNotifyWindowForButtonTexts) {
  win32::ManualTickClock clock;
  HWND tb = Make(TBSTYLE_TOOLTIPS | CCS_NODIVIDER, 0, {Btn(10), Btn(0, BTNS_SEP), Btn(11)});
  const auto tip = reinterpret_cast<HWND>(SendMessageW(tb, TB_GETTOOLTIPS, 0, 0));
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 2) << "one tool per button, none for separators";
  UINT_PTR asked = 0;
  Answer() = [&](NMHDR* h) -> LRESULT {
    if (h->code == TTN_GETDISPINFOW) {
      asked = h->idFrom;
      auto* di = reinterpret_cast<NMTTDISPINFOW*>(h);
      // Only a pointer is handed over, so the text must outlive the handler. A string literal
      // does; a local buffer would not.
      di->lpszText = const_cast<LPWSTR>(u"Send now");
    }
    return 0;
  };
  // The separator spans 23 to 31, so x 40 lies in the second button, command 11. The tip then
  // waits for its delay, which the clock step below covers without real waiting.
  MoveTo({40, 10});
  clock.Advance(600);
  win32::PumpUntilIdle();
  EXPECT_EQ(asked, 11u) << "idFrom is the button's command";
  EXPECT_TRUE(IsWindowVisible(tip));
  char16_t text[80] = {};
  TTTOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  // A tool is identified by its window together with its id, and the toolbar registers its buttons
  // under their commands. Both fields must be set before the text can be read back.
  ti.hwnd = tb;
  ti.uId = 11;
  ti.lpszText = text;
  SendMessageW(tip, TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&ti));
  EXPECT_EQ(std::u16string(text), u"Send now");
  Answer() = nullptr;
  DestroyWindow(tb);
  EXPECT_FALSE(IsWindow(tip)) << "the toolbar's own tooltip goes with it";
}

// The return value for one stage decides which stages follow, so the handler's answers and the
// expected sequence below must be changed together.
TEST_F(ToolbarFixture, CustomDrawAsksPerButtonAndCanSkipOne) {
  HWND tb = Make(CCS_NODIVIDER, 0, {Btn(10, BTNS_BUTTON, TBSTATE_ENABLED, 0), Btn(0, BTNS_SEP), Btn(11, BTNS_BUTTON, TBSTATE_ENABLED, 1)});
  SetImages(tb, 2);
  std::vector<std::pair<DWORD, DWORD_PTR>> stages;
  Answer() = [&](NMHDR* h) -> LRESULT {
    if (h->code != NM_CUSTOMDRAW) return 0;
    const auto* cd = reinterpret_cast<NMTBCUSTOMDRAW*>(h);
    stages.emplace_back(cd->nmcd.dwDrawStage, cd->nmcd.dwItemSpec);
    // Without CDRF_NOTIFYITEMDRAW no per-button stage would arrive, and without
    // CDRF_NOTIFYPOSTPAINT the final stage would be missing.
    if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
    if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT && cd->nmcd.dwItemSpec == 11) return CDRF_SKIPDEFAULT;
    return CDRF_DODEFAULT;
  };
  InvalidateRect(tb, nullptr, TRUE);
  UpdateWindow(tb);
  // The item stages carry the button's command and the whole-toolbar stages carry 0. The separator
  // between the buttons gets no stage of its own.
  const std::vector<std::pair<DWORD, DWORD_PTR>> expected{
      {CDDS_PREPAINT, 0}, {CDDS_ITEMPREPAINT, 10}, {CDDS_ITEMPREPAINT, 11}, {CDDS_POSTPAINT, 0}};
  EXPECT_EQ(stages, expected);
  EXPECT_TRUE(HasColour(ItemRect(tb, 0), tbtest::ImageColour(0)));
  EXPECT_FALSE(HasColour(ItemRect(tb, 2), tbtest::ImageColour(1))) << "the parent drew button 11";
  Answer() = nullptr;
  DestroyWindow(tb);
}

// A button's image index is looked up in whichever list fits its state, so image 1 has colour 1 in
// the normal list and colour 7 in the hot one. Without a disabled list the toolbar derives a grey
// shape from the normal image.
TEST_F(ToolbarFixture, ImagesComeFromTheNormalHotAndDisabledLists) {
  HWND tb = Make(TBSTYLE_FLAT | CCS_NODIVIDER, 0, {Btn(10, BTNS_BUTTON, 0, 0), Btn(11, BTNS_BUTTON, TBSTATE_ENABLED, 1)});
  SetImages(tb, 2);
  UpdateWindow(tb);
  EXPECT_FALSE(HasColour(ItemRect(tb, 0), tbtest::ImageColour(0)));
  EXPECT_TRUE(HasColour(ItemRect(tb, 0), GetSysColor(COLOR_3DSHADOW))) << "the image's shape in shadow colour";
  EXPECT_TRUE(HasColour(ItemRect(tb, 1), tbtest::ImageColour(1)));

  HIMAGELIST disabled = tbtest::MakeImages(2, 16, 4);  // colours 4 and 5
  SendMessageW(tb, TB_SETDISABLEDIMAGELIST, 0, reinterpret_cast<LPARAM>(disabled));
  EXPECT_EQ(SendMessageW(tb, TB_GETDISABLEDIMAGELIST, 0, 0), reinterpret_cast<LRESULT>(disabled));
  // UpdateWindow paints only what is already invalid. The test does not invalidate anything
  // itself, so the new colour shows up only if setting the list made the toolbar ask for a
  // repaint.
  UpdateWindow(tb);
  EXPECT_TRUE(HasColour(ItemRect(tb, 0), tbtest::ImageColour(4)));

  // The hot button shows its image from the hot list; a check button may switch its image.
  HIMAGELIST hot = tbtest::MakeImages(2, 16, 6);  // colours 6 and 7
  SendMessageW(tb, TB_SETHOTIMAGELIST, 0, reinterpret_cast<LPARAM>(hot));
  MoveTo({30, 10});
  UpdateWindow(tb);
  EXPECT_TRUE(HasColour(ItemRect(tb, 1), tbtest::ImageColour(7)));
  EXPECT_FALSE(HasColour(ItemRect(tb, 1), tbtest::ImageColour(1)));
  MoveTo({300, 200});
  EXPECT_TRUE(SendMessageW(tb, TB_CHANGEBITMAP, 11, MAKELONG(0, 0)));
  EXPECT_EQ(SendMessageW(tb, TB_GETBITMAP, 11, 0), 0);
  // Moving the mouse away does not clear the hot item at once, so it is cleared by hand. Otherwise
  // button 11 could still be drawn from the hot list, and image 0 would show colour 6 instead of
  // colour 0.
  SendMessageW(tb, TB_SETHOTITEM, static_cast<WPARAM>(-1), 0);
  UpdateWindow(tb);
  EXPECT_TRUE(HasColour(ItemRect(tb, 1), tbtest::ImageColour(0)));
  DestroyWindow(tb);
  ImageList_Destroy(disabled);
  ImageList_Destroy(hot);
}

// The documented toolbar behaviour, one row each: buttons 10 (push), 11 (check), 12 and 13 (a
// check group, 12 checked), 14 (disabled). The codes are what the owner heard: 0 for the
// WM_COMMAND of a button, else the notification.
TEST_F(ToolbarFixture, StringResourcesAndThePool) {
  const HINSTANCE inst = GetModuleHandleW(nullptr);
  // The first character of a framed string is its separator, so the slashes divide the items and
  // are not part of their texts. Print has no such frame and stays whole.
  win32::RegisterStrings(inst, {{4701, 0, u"/New/Open/Save//"}, {4702, 0, u"Print"}});
  HWND tb = Make(kFixed, 0, {});
  EXPECT_EQ(SendMessageW(tb, TB_ADDSTRINGW, reinterpret_cast<WPARAM>(inst), 4701), 0) << "split at the separator";
  EXPECT_EQ(SendMessageW(tb, TB_ADDSTRINGW, reinterpret_cast<WPARAM>(inst), 4702), 3) << "one unframed item";
  EXPECT_EQ(SendMessageW(tb, TB_ADDSTRINGW, reinterpret_cast<WPARAM>(inst), 4799), -1) << "no such string";
  // An id with no instance is a resource of the main module, never read as an address.
  EXPECT_EQ(SendMessageW(tb, TB_ADDSTRINGW, 0, 4702), 4);
  EXPECT_EQ(SendMessageW(tb, TB_ADDSTRINGW, 0, 1), -1);
  const struct {
    int index;
    int cap;
    LRESULT want;
    // Expected buffer contents. `cap` counts the terminator, so 3 leaves two characters of Print
    // and the answer is the 2 copied. Index 5 is one past the pool: the answer is -1 and the
    // zeroed buffer stays empty.
    const char16_t* text;
  } reads[] = {{0, 16, 3, u"New"}, {2, 16, 4, u"Save"}, {3, 3, 2, u"Pr"}, {5, 16, -1, u""}};
  for (const auto& r : reads) {
    char16_t buf[16] = {};
    EXPECT_EQ(SendMessageW(tb, TB_GETSTRINGW, MAKEWPARAM(r.cap, r.index), reinterpret_cast<LPARAM>(buf)), r.want)
        << r.index;
    EXPECT_EQ(std::u16string(buf), r.text) << r.index;
  }
  EXPECT_EQ(SendMessageW(tb, TB_GETSTRINGW, MAKEWPARAM(0, 1), 0), 4) << "the length without a buffer";
  DestroyWindow(tb);
  // The strings were registered for the main module and not for this toolbar, so they would
  // otherwise outlast the test.
  win32::ClearStrings(inst);
}

// Keeps a running count of images: three from the strip, none for repeats, then four more. The
// answer to TB_ADDBITMAP is the index of the bitmap's first image, which is what buttons use to
// refer to it.
TEST_F(ToolbarFixture, AddedBitmapsGrowTheListOnce) {
  // A strip of four 16 x 15 images.
  win32::ScopedGdiObject strip, other;
  {
    const win32::ScopedGetDC screen(nullptr);
    strip.reset(CreateCompatibleBitmap(screen.get(), 64, 15));
    other.reset(CreateCompatibleBitmap(screen.get(), 32, 15));
  }
  HWND tb = Make(kFixed, 0, {Btn(10)});
  TBADDBITMAP ab{nullptr, reinterpret_cast<UINT_PTR>(strip.get())};
  TBADDBITMAP ob{nullptr, reinterpret_cast<UINT_PTR>(other.get())};
  EXPECT_EQ(SendMessageW(tb, TB_ADDBITMAP, 3, reinterpret_cast<LPARAM>(&ab)), 0);
  // Asks the toolbar for its list on each call instead of keeping a handle, so the count stays
  // right if the toolbar replaces the list, for instance when the bitmap size changes.
  auto images = [&] { return ImageList_GetImageCount(reinterpret_cast<HIMAGELIST>(SendMessageW(tb, TB_GETIMAGELIST, 0, 0))); };
  EXPECT_EQ(images(), 3) << "as many images as the caller says the bitmap holds";
  EXPECT_EQ(SendMessageW(tb, TB_ADDBITMAP, 3, reinterpret_cast<LPARAM>(&ab)), 0) << "the same bitmap again";
  EXPECT_EQ(images(), 3);
  // This bitmap is 32 wide and holds two images, but the caller claims four. The claimed number is
  // reserved, so the count goes from 3 to 7 and later bitmaps would start at 7.
  EXPECT_EQ(SendMessageW(tb, TB_ADDBITMAP, 4, reinterpret_cast<LPARAM>(&ob)), 3) << "padded to four";
  EXPECT_EQ(images(), 7);
  // A bitmap already added is recognised by its handle, and its first index is answered whatever
  // count is passed, here 0.
  EXPECT_EQ(SendMessageW(tb, TB_ADDBITMAP, 0, reinterpret_cast<LPARAM>(&ob)), 3) << "already there";
  TBADDBITMAP none{nullptr, 0};
  EXPECT_EQ(SendMessageW(tb, TB_ADDBITMAP, 1, reinterpret_cast<LPARAM>(&none)), -1);

  // Changing the size after bitmaps were added must keep the indexes valid, because buttons store
  // them. The images become 20 x 20, there are still seven, and the button grows to 20 + 7 each
  // way.
  EXPECT_TRUE(SendMessageW(tb, TB_SETBITMAPSIZE, 0, MAKELONG(20, 20)));
  int cx = 0, cy = 0;
  ImageList_GetIconSize(reinterpret_cast<HIMAGELIST>(SendMessageW(tb, TB_GETIMAGELIST, 0, 0)), &cx, &cy);
  EXPECT_EQ(cx, 20);
  EXPECT_EQ(cy, 20);
  EXPECT_EQ(images(), 7) << "the added bitmaps keep their places";
  EXPECT_EQ(SendMessageW(tb, TB_GETBUTTONSIZE, 0, 0), MAKELONG(27, 27));
  DestroyWindow(tb);
}

// The picture of a toolbar whose images come from TB_ADDBITMAP: a resource strip of three
// (red, green, blue) and a bitmap handle of one (yellow); each button shows its image's colour
// at its centre (read from the PNG).
TEST_F(ToolbarFixture, PictureOfAddedBitmaps) {
  ui::Driver driver;
  win32::ScopedGdiObject yellow;
  {
    const win32::ScopedGetDC screen(nullptr);
    const win32::ScopedDC mem(CreateCompatibleDC(screen.get()));
    yellow.reset(CreateCompatibleBitmap(screen.get(), 16, 16));
    // Declared last so that it is undone first: the bitmap leaves the memory DC before that DC is
    // deleted. The block also ends before the toolbar gets the bitmap, as a bitmap can be selected
    // into only one DC at a time.
    const win32::ScopedSelectObject with_yellow(mem.get(), yellow.get());
    FillSolidRect(mem.get(), {0, 0, 16, 16}, RGB(230, 200, 0));
  }
  HWND tb = Make(kFixed, 0, {});
  SendMessageW(tb, TB_SETBITMAPSIZE, 0, MAKELONG(16, 16));
  TBADDBITMAP strip{GetModuleHandleW(nullptr), IDB_TB_STRIP};
  TBADDBITMAP handle{nullptr, reinterpret_cast<UINT_PTR>(yellow.get())};
  // The strip takes indexes 0 to 2 and the single bitmap index 3, and the buttons below are built
  // on those numbers. These are ASSERTs because the picture means nothing if the indexes are off.
  ASSERT_EQ(SendMessageW(tb, TB_ADDBITMAP, 3, reinterpret_cast<LPARAM>(&strip)), 0);
  ASSERT_EQ(SendMessageW(tb, TB_ADDBITMAP, 1, reinterpret_cast<LPARAM>(&handle)), 3);
  const std::vector<TBBUTTON> buttons{Btn(10, BTNS_BUTTON, TBSTATE_ENABLED, 0), Btn(11, BTNS_BUTTON, TBSTATE_ENABLED, 1),
                                      Btn(12, BTNS_BUTTON, TBSTATE_ENABLED, 2), Btn(0, BTNS_SEP),
                                      Btn(13, BTNS_BUTTON, TBSTATE_ENABLED, 3)};
  ASSERT_TRUE(SendMessageW(tb, TB_ADDBUTTONSW, buttons.size(), reinterpret_cast<LPARAM>(buttons.data())));
  UpdateWindow(host_);
  driver.Pump();
  const std::string png = testing_support::ScratchPath("toolbar_added_bitmaps.png");
  ASSERT_TRUE(driver.SavePng(host_, png));
  std::string centres;
  // Index 3 is the separator, which has no image to sample; index 4 is the button with the yellow
  // image. The points are written as x,y pairs that each end in a semicolon, starting with 11,11
  // for a button of 23 x 23.
  for (int i : {0, 1, 2, 4}) {
    const RECT r = ItemRect(tb, i);
    centres += std::to_string((r.left + r.right) / 2) + "," + std::to_string((r.top + r.bottom) / 2) + ";";
  }
  // The trailing semicolon leaves an empty last piece after the split, which the `if q` drops.
  // Converting to RGB gives three numbers per pixel whatever format the PNG has, so the printed
  // list can be compared as text.
  const std::string script =
      "from PIL import Image\n"
      "im = Image.open('" + png + "').convert('RGB')\n"
      "pts = [tuple(int(v) for v in q.split(',')) for q in '" + centres + "'.split(';') if q]\n"
      "print([im.getpixel(p) for p in pts])\n";
  EXPECT_EQ(testing_support::RunPython(script), "[(200, 0, 0), (0, 160, 0), (0, 0, 200), (230, 200, 0)]\n");
  std::remove(png.c_str());
  DestroyWindow(tb);
}

// Table-driven: a row gets a fresh toolbar with the same five buttons, performs one action, and is
// judged by the action's answer, by follow-up queries and by the codes the owner heard.
TEST_F(ToolbarFixture, DocumentedBehaviour) {
  using ctltest::Send;
  using tbtest::Btn;
  const std::vector<TBBUTTON> buttons = {Btn(10), Btn(11, BTNS_CHECK), Btn(12, BTNS_CHECKGROUP, TBSTATE_ENABLED | TBSTATE_CHECKED),
                                         Btn(13, BTNS_CHECKGROUP), Btn(14, BTNS_BUTTON, 0)};
  // Clicks the middle of the button as the toolbar reports it, not a fixed point, because these
  // rows have style 0 and a divider pushes the buttons down. It returns a constant 0, so what a
  // click row really checks is in its queries and codes.
  auto click = [](int index) {
    return [=](HWND tb) {
      const RECT r = ItemRect(tb, index);
      POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
      ClientToScreen(tb, &p);
      Click(p);
      return LRESULT{0};
    };
  };
  auto rectOf = [](int index) {
    return [=](HWND tb) {
      RECT r{};
      return SendMessageW(tb, TB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
    };
  };
  // Folds success and content into one number: the command that was filled in, or -1 if the
  // message failed. For index 3 that is 13.
  auto getButton = [](int index) {
    return [=](HWND tb) {
      TBBUTTON b{};
      const LRESULT ok = SendMessageW(tb, TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&b));
      return ok ? LRESULT{b.idCommand} : -1;
    };
  };
  auto insert = [](int at) {
    return [=](HWND tb) {
      const TBBUTTON b = Btn(20);
      return SendMessageW(tb, TB_INSERTBUTTONW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&b));
    };
  };
  const ctltest::Behaviour rows[] = {
      {"TB_BUTTONCOUNT", 0, {}, Send(TB_BUTTONCOUNT), 5, {}, {}},
      {"TB_INSERTBUTTON answers TRUE", 0, {}, insert(1), TRUE,
       {{TB_BUTTONCOUNT, 0, 0, 6}, {TB_COMMANDTOINDEX, 20, 0, 1}}, {}},
      {"TB_DELETEBUTTON answers TRUE and reports TBN_DELETINGBUTTON", 0, {}, Send(TB_DELETEBUTTON, 0), TRUE,
       {{TB_BUTTONCOUNT, 0, 0, 4}}, {TBN_DELETINGBUTTON}},
      {"TB_DELETEBUTTON of no button answers FALSE", 0, {}, Send(TB_DELETEBUTTON, 9), FALSE,
       {{TB_BUTTONCOUNT, 0, 0, 5}}, {}},
      {"TB_COMMANDTOINDEX of an unknown command is -1", 0, {}, Send(TB_COMMANDTOINDEX, 99), -1, {}, {}},
      {"TB_GETBUTTON of a button answers TRUE and fills it", 0, {}, getButton(3), 13, {}, {}},
      {"TB_GETBUTTON of no button answers FALSE", 0, {}, getButton(9), -1, {}, {}},
      {"TB_CHECKBUTTON answers TRUE; TB_ISBUTTONCHECKED reads it", 0, {}, Send(TB_CHECKBUTTON, 11, TRUE), TRUE,
       {{TB_ISBUTTONCHECKED, 11, 0, TRUE}}, {}},
      {"TB_CHECKBUTTON of an unknown command answers FALSE", 0, {}, Send(TB_CHECKBUTTON, 99, TRUE), FALSE, {}, {}},
      {"TB_ISBUTTONCHECKED of an unknown command is -1", 0, {}, Send(TB_ISBUTTONCHECKED, 99), -1, {}, {}},
      {"TB_ISBUTTONENABLED of an unknown command is -1", 0, {}, Send(TB_ISBUTTONENABLED, 99), -1, {}, {}},
      {"TB_ISBUTTONHIDDEN of an unknown command is -1", 0, {}, Send(TB_ISBUTTONHIDDEN, 99), -1, {}, {}},
      {"TB_ENABLEBUTTON FALSE disables it", 0, {}, Send(TB_ENABLEBUTTON, 10, FALSE), TRUE,
       {{TB_ISBUTTONENABLED, 10, 0, FALSE}}, {}},
      {"TB_HIDEBUTTON hides it", 0, {}, Send(TB_HIDEBUTTON, 10, TRUE), TRUE, {{TB_ISBUTTONHIDDEN, 10, 0, TRUE}}, {}},
      {"TB_GETSTATE of an unknown command is -1", 0, {}, Send(TB_GETSTATE, 99), -1, {}, {}},
      {"TB_SETSTATE answers TRUE and sets the state", 0, {}, Send(TB_SETSTATE, 10, TBSTATE_ENABLED | TBSTATE_PRESSED),
       TRUE, {{TB_GETSTATE, 10, 0, TBSTATE_ENABLED | TBSTATE_PRESSED}}, {}},
      {"TB_GETITEMRECT of a button answers TRUE", 0, {}, rectOf(4), TRUE, {}, {}},
      {"TB_GETITEMRECT of no button answers FALSE", 0, {}, rectOf(5), FALSE, {}, {}},
      {"a click on a button sends its WM_COMMAND (choice: after NM_CLICK)", 0, {}, click(0), 0, {},
       {static_cast<UINT>(NM_CLICK), 0}},
      {"a click on a BTNS_CHECK button checks it", 0, {}, click(1), 0, {{TB_ISBUTTONCHECKED, 11, 0, TRUE}},
       {static_cast<UINT>(NM_CLICK), 0}},
      {"a click in a check group checks that button and clears the other", 0, {}, click(3), 0,
       {{TB_ISBUTTONCHECKED, 13, 0, TRUE}, {TB_ISBUTTONCHECKED, 12, 0, FALSE}}, {static_cast<UINT>(NM_CLICK), 0}},
      {"a button outside the group style stays inside a check group: only a separator ends it", 0,
       [](HWND tb) {
         // The row becomes 10, 11, 12, 13, 14, 15, 16, separator, 17. Checking 16 must clear 12
         // across the plain buttons 14 and 15, while 17 stays checked because it lies beyond the
         // separator.
         const TBBUTTON more[] = {Btn(15), Btn(16, BTNS_CHECKGROUP), Btn(0, BTNS_SEP), Btn(17, BTNS_CHECKGROUP, TBSTATE_ENABLED | TBSTATE_CHECKED)};
         return SendMessageW(tb, TB_ADDBUTTONSW, 4, reinterpret_cast<LPARAM>(more));
       },
       Send(TB_CHECKBUTTON, 16, TRUE), TRUE,
       {{TB_ISBUTTONCHECKED, 16, 0, TRUE}, {TB_ISBUTTONCHECKED, 12, 0, FALSE}, {TB_ISBUTTONCHECKED, 17, 0, TRUE}},
       {}},
      {"TB_GETBUTTONINFO with a larger cbSize fails", 0, {},
       [](HWND tb) {
         TBBUTTONINFOW info{};
         // The size must match exactly: a structure claimed to be 4 bytes larger is refused,
         // although command 10 exists and the mask is valid.
         info.cbSize = sizeof info + 4;
         info.dwMask = TBIF_COMMAND;
         return SendMessageW(tb, TB_GETBUTTONINFOW, 10, reinterpret_cast<LPARAM>(&info));
       },
       -1, {}, {}},
      {"choice: a click on a disabled button sends no command", 0, {}, click(4), 0, {}, {static_cast<UINT>(NM_CLICK)}},
  };
  for (const ctltest::Behaviour& b : rows) {
    SCOPED_TRACE(b.what);
    HWND tb = Make(b.style, 0, buttons);
    if (b.setup) b.setup(tb);
    // Comes after the setup and right before the action, so notifications caused by building the
    // toolbar do not count towards the expected codes.
    Records().clear();
    EXPECT_EQ(b.act(tb), b.result);
    // Lets posted messages arrive before the state and the records are read; otherwise a late one
    // would be missing from the codes.
    win32::PumpUntilIdle();
    for (const ctltest::Ask& a : b.after) EXPECT_EQ(SendMessageW(tb, a.msg, a.w, a.l), a.want) << a.msg;
    std::vector<UINT> codes;
    // Reduces a record to one number, with 0 standing for WM_COMMAND, so a click that sends its
    // command reads as NM_CLICK followed by 0.
    for (const tbtest::Rec& r : Records()) codes.push_back(r.msg == WM_COMMAND ? 0u : static_cast<UINT>(r.code));
    EXPECT_EQ(codes, b.codes);
    DestroyWindow(tb);
    // Empties the queue after the window is gone, so nothing left over from this row can reach the
    // records of the next.
    win32::PumpUntilIdle();
  }
}

}  // namespace
