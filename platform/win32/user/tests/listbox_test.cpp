/*
 * Checks the list box control through the messages it answers, the notifications its parent
 * receives and the pixels it paints. MakeList builds a focused list and empties the notification
 * log g_notes, so what a test reads later through Codes comes from its own actions. Tests then act
 * by simulated clicks and keys or by LB_ messages and read the result back by message. Two of them
 * are tables: InputTable for sequences of input, DocumentedBehaviour for single calls and their
 * answers. Where the parent has to answer the list, a test installs g_ownerHook before the list
 * first needs it.
 */
#include "win32/listbox.h"

#include <functional>
#include <set>

#include "control_fixture.h"
#include "win32/syscolor.h"

namespace {

using ctltest::Codes;
using ctltest::g_notes;

// Typed as WORD, like the codes they are compared with.
constexpr WORD LbSel = LBN_SELCHANGE, LbDbl = LBN_DBLCLK;

class ListBox : public ctltest::ControlTest {
 protected:
  // Items are 16 pixels high (fixed metrics, default font).
  HWND MakeList(DWORD style, std::initializer_list<const char16_t*> items, RECT r = {10, 10, 150, 90}) {
    // The default rectangle is 140 by 80 pixels, which shows five items of 16.
    HWND l = Child(u"ListBox", style, r);
    for (auto* s : items) SendMessageW(l, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    // Focused so that simulated keys reach this list. Focus and pumping come before the log is
    // cleared, so nothing they report is counted against the test.
    SetFocus(l);
    win32::PumpUntilIdle();
    g_notes.clear();
    return l;
  }
  // Asks for each item in turn, which works for single and multiple selection alike. LB_ERR is
  // negative and so never counts as selected.
  static std::set<int> Selected(HWND l) {
    std::set<int> s;
    const int n = static_cast<int>(SendMessageW(l, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i)
      if (SendMessageW(l, LB_GETSEL, i, 0) > 0) s.insert(i);
    return s;
  }
  // i must be an existing item, since LB_ERR taken as a length would be huge. The length leaves
  // out the terminator that LB_GETTEXT writes, which lands on the string's own.
  static std::u16string ItemText(HWND l, int i) {
    std::u16string s(static_cast<std::size_t>(SendMessageW(l, LB_GETTEXTLEN, i, 0)), u'\0');
    SendMessageW(l, LB_GETTEXT, i, reinterpret_cast<LPARAM>(s.data()));
    return s;
  }
  // mods uses "+" for Shift and "^" for Ctrl, held during the click. i counts rows from the top
  // one shown, so it is the item's index only while the list is not scrolled. The click lands
  // mid-row: for i = 3 at y = 56.
  static void ClickItem(HWND l, int i, const char* mods = "") {
    std::string m(mods);
    if (m.find('+') != std::string::npos) win32::InjectKey(VK_SHIFT, true);
    if (m.find('^') != std::string::npos) win32::InjectKey(VK_CONTROL, true);
    Click(l, 20, i * 16 + 8);
    if (m.find('+') != std::string::npos) win32::InjectKey(VK_SHIFT, false);
    if (m.find('^') != std::string::npos) win32::InjectKey(VK_CONTROL, false);
    win32::PumpUntilIdle();
  }
};

// Runs each input sequence on a new list and checks the selected items, the caret and the
// notification codes.
TEST_F(ListBox, InputTable) {
  // act performs the input; the fields after it are the state expected at the end, with codes in
  // the order they were reported.
  struct Case {
    const char* name;
    DWORD style;
    std::function<void(HWND)> act;
    std::set<int> selected;
    LRESULT caret;
    std::vector<WORD> codes;
  };
  const Case cases[] = {
      {"click and arrows select one", LBS_NOTIFY,
       [](HWND l) {
         // The click selects 1, Down 2 and End 4; the second End changes nothing, so there are
         // three reports for four actions.
         ClickItem(l, 1);
         Press(VK_DOWN);
         Press(VK_END);
         Press(VK_END);  // already there: no change
       },
       {4}, 4, {LbSel, LbSel, LbSel}},
      {"without LBS_NOTIFY the selection still moves", 0, [](HWND l) { ClickItem(l, 2); }, {2}, 2, {}},
      {"double click", LBS_NOTIFY,
       [](HWND l) {
         // With the clock set by hand the two clicks are exactly 10 ms apart, and the second
         // counts as a double click.
         win32::ManualTickClock clock;
         ClickItem(l, 3);
         clock.Advance(10);
         ClickItem(l, 3);
       },
       {3}, 3, {LbSel, LbDbl}},
      {"multiple selection toggles", LBS_NOTIFY | LBS_MULTIPLESEL,
       [](HWND l) {
         // Items 0 and 2 go on, then 0 goes off again, leaving the caret at 0. Down takes it to 1
         // without a report and Space selects that item, so five actions give four reports.
         ClickItem(l, 0);
         ClickItem(l, 2);
         ClickItem(l, 0);
         Press(VK_DOWN);  // moves the caret only
         Press(VK_SPACE);
       },
       {1, 2}, 1, {LbSel, LbSel, LbSel, LbSel}},
      {"extended selection with shift and ctrl", LBS_NOTIFY | LBS_EXTENDEDSEL,
       [](HWND l) {
         // The steps select {1}, then {1, 2, 3}, then {1, 3} as Ctrl takes 2 out and makes it the
         // anchor. Shift+Down moves the caret to 3 and replaces the selection with the range 2 to
         // 3.
         ClickItem(l, 1);
         ClickItem(l, 3, "+");
         ClickItem(l, 2, "^");
         Press(VK_DOWN, "+");  // from the anchor (2) to the caret below it
       },
       {2, 3}, 3, {LbSel, LbSel, LbSel, LbSel}},
      {"type-ahead by prefix", LBS_NOTIFY,
       [](HWND l) {
         win32::ManualTickClock clock;
         Type(u"b");    // Banana
         Type(u"b");    // "bb" matches nothing: the next b, blueberry
         // The pause ends the prefix typed so far; without it the next letters would be added to
         // "bb". The "c" already reaches cherry and "ch" stays there, so the two letters give one
         // report.
         clock.Advance(2000);
         Type(u"ch");   // cherry ("ch" typed together)
       },
       {3}, 3, {LbSel, LbSel, LbSel}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Sorting ignores case and gives apple, Banana, blueberry, cherry, date, which are the indices
    // 0 to 4 used in the table.
    HWND l = MakeList(c.style | LBS_SORT, {u"cherry", u"apple", u"blueberry", u"Banana", u"date"});
    c.act(l);
    EXPECT_EQ(Selected(l), c.selected);
    EXPECT_EQ(SendMessageW(l, LB_GETCARETINDEX, 0, 0), c.caret);
    EXPECT_EQ(Codes(), c.codes);
    // Destroyed within the loop, so the next row's list doesn't share the parent with this one.
    DestroyWindow(l);
  }
}

// Follows one sorted list through inserting, finding and deleting, then checks calls with bad
// indices and those that need the other kind of selection.
TEST_F(ListBox, ItemsFindAndErrors) {
  HWND l = MakeList(LBS_SORT, {u"b", u"A", u"c", u"a"});
  EXPECT_EQ(ItemText(l, 0), u"A");  // equal texts keep the order they came in
  EXPECT_EQ(ItemText(l, 1), u"a");
  EXPECT_EQ(ItemText(l, 3), u"c");
  // The list is now A, Berry, a, b, c, which the indices in the searches below refer to.
  EXPECT_EQ(SendMessageW(l, LB_INSERTSTRING, 1, reinterpret_cast<LPARAM>(u"Berry")), 1);  // no sorting
  // With five items, 9 is past the end; the insertion fails and the list stays as it is.
  EXPECT_EQ(SendMessageW(l, LB_INSERTSTRING, 9, reinterpret_cast<LPARAM>(u"x")), LB_ERR);
  EXPECT_EQ(SendMessageW(l, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"BE")), 1);
  // The search begins after item 3, finds no match in c, goes on from the top and stops at Berry.
  // Item 3 itself, b, would be looked at last.
  EXPECT_EQ(SendMessageW(l, LB_FINDSTRING, 3, reinterpret_cast<LPARAM>(u"b")), 1);  // wraps
  // The whole text has to match, so Berry is passed over and b is found, case being ignored.
  EXPECT_EQ(SendMessageW(l, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"B")), 3);
  EXPECT_EQ(SendMessageW(l, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"be")), LB_ERR);
  EXPECT_EQ(SendMessageW(l, LB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"C")), 4);
  EXPECT_EQ(SendMessageW(l, LB_GETCURSEL, 0, 0), 4);
  EXPECT_EQ(SendMessageW(l, LB_SETITEMDATA, 4, 77), TRUE);
  // Answers the number of items left, not an index.
  EXPECT_EQ(SendMessageW(l, LB_DELETESTRING, 0, 0), 4);
  EXPECT_EQ(SendMessageW(l, LB_GETCURSEL, 0, 0), 3);  // follows its item
  // The data set on item 4 moved with it to index 3.
  EXPECT_EQ(SendMessageW(l, LB_GETITEMDATA, 3, 0), 77);
  // This deletes the selected item, and the selection is cleared instead of passing to a
  // neighbour.
  EXPECT_EQ(SendMessageW(l, LB_DELETESTRING, 3, 0), 3);
  EXPECT_EQ(SendMessageW(l, LB_GETCURSEL, 0, 0), LB_ERR);
  EXPECT_EQ(Codes(), std::vector<WORD>{});  // changes by message are not reported

  // Three items are left, so index 7 names none of them.
  for (UINT bad : {LB_GETTEXTLEN, LB_GETITEMDATA, LB_DELETESTRING, LB_GETSEL, LB_SETCARETINDEX})
    EXPECT_EQ(SendMessageW(l, bad, 7, 0), LB_ERR) << bad;
  EXPECT_EQ(SendMessageW(l, LB_SETCURSEL, 1, 0), 1);
  // LB_ERR is the answer here even though the call does its work, so only LB_GETCURSEL can show
  // that the selection was cleared.
  EXPECT_EQ(SendMessageW(l, LB_SETCURSEL, static_cast<WPARAM>(-1), 0), LB_ERR);  // and clears it
  EXPECT_EQ(SendMessageW(l, LB_GETCURSEL, 0, 0), LB_ERR);
  // This message and LB_SETSEL are meant for multiple-selection lists and fail in this one.
  EXPECT_EQ(SendMessageW(l, LB_GETSELCOUNT, 0, 0), LB_ERR);
  EXPECT_EQ(SendMessageW(l, LB_SETSEL, TRUE, 0), LB_ERR);

  HWND m = MakeList(LBS_EXTENDEDSEL, {u"0", u"1", u"2", u"3"}, {160, 10, 300, 90});
  // Selects 1 to 3, after which item 2 is taken out, leaving 1 and 3. LB_SETSEL has the flag in
  // wParam and the index in lParam.
  SendMessageW(m, LB_SELITEMRANGEEX, 1, 3);
  SendMessageW(m, LB_SETSEL, FALSE, 2);
  int items[8]{};
  // wParam is the room in the array; the answer is the number of indices written.
  EXPECT_EQ(SendMessageW(m, LB_GETSELITEMS, 8, reinterpret_cast<LPARAM>(items)), 2);
  EXPECT_EQ(items[0], 1);
  EXPECT_EQ(items[1], 3);
  EXPECT_EQ(SendMessageW(m, LB_GETSELCOUNT, 0, 0), 2);
  // The counterpart of the failures above: LB_SETCURSEL is refused by a multiple-selection list.
  EXPECT_EQ(SendMessageW(m, LB_SETCURSEL, 0, 0), LB_ERR);
  SendMessageW(m, LB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendMessageW(m, LB_GETCOUNT, 0, 0), 0);
}

// Checks row positions and scrolling with eight items in a view of five, then how the parent's
// answer steers the keys.
TEST_F(ListBox, GeometryScrollingAndKeyboardHook) {
  // 80 pixels show five items.
  HWND l = MakeList(LBS_NOTIFY, {u"0", u"1", u"2", u"3", u"4", u"5", u"6", u"7"});
  EXPECT_EQ(SendMessageW(l, LB_GETITEMHEIGHT, 0, 0), 16);
  RECT r{};
  SendMessageW(l, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r));
  EXPECT_EQ(r.top, 32);
  EXPECT_EQ(r.bottom, 48);
  Press(VK_END);
  // End goes to item 7, and for that to be the last of five rows the top must be 3.
  EXPECT_EQ(SendMessageW(l, LB_GETTOPINDEX, 0, 0), 3);
  // y = 20 is in the second row shown, which is item 3 + 1 = 4. The high word is 0 for a point
  // inside the client area and 1 outside it, as for y = 200 below.
  EXPECT_EQ(SendMessageW(l, LB_ITEMFROMPOINT, 0, MAKELPARAM(5, 20)), MAKELONG(4, 0));
  EXPECT_EQ(HIWORD(SendMessageW(l, LB_ITEMFROMPOINT, 0, MAKELPARAM(5, 200))), 1);
  Press(VK_PRIOR);
  // Page Up goes back four items, one less than the view holds: from 7 to 3.
  EXPECT_EQ(SendMessageW(l, LB_GETCURSEL, 0, 0), 3);
  SendMessageW(l, LB_SETTOPINDEX, 1, 0);
  EXPECT_EQ(SendMessageW(l, LB_GETTOPINDEX, 0, 0), 1);
  SendMessageW(l, LB_SETITEMHEIGHT, 0, 20);
  EXPECT_EQ(SendMessageW(l, LB_GETITEMHEIGHT, 0, 0), 20);
  // 300 is above the limit of 255 for an item's height.
  EXPECT_EQ(SendMessageW(l, LB_SETITEMHEIGHT, 0, 300), LB_ERR);

  // The parent takes the keys of a LBS_WANTKEYBOARDINPUT list: -2 handled, an index moves there.
  int answer = -2;
  // The hook refers to answer itself, so assigning to that variable changes what the parent
  // replies to the next key.
  ctltest::g_ownerHook = [&](UINT m, WPARAM, LPARAM) -> LRESULT { return m == WM_VKEYTOITEM ? answer : 0; };
  HWND k = MakeList(LBS_NOTIFY | LBS_WANTKEYBOARDINPUT, {u"a", u"b", u"c"}, {160, 10, 300, 90});
  Press(VK_DOWN);
  // The reply -2 says the parent has dealt with the key, so the list does nothing and still has no
  // selection.
  EXPECT_EQ(SendMessageW(k, LB_GETCURSEL, 0, 0), LB_ERR);
  answer = 2;
  Press(VK_DOWN);
  EXPECT_EQ(SendMessageW(k, LB_GETCURSEL, 0, 0), 2);
  // -1 asks for the default action, so Up moves from 2 to 1.
  answer = -1;
  Press(VK_UP);
  EXPECT_EQ(SendMessageW(k, LB_GETCURSEL, 0, 0), 1);
}

// Without strings the list keeps only the number given for each item and leaves ordering,
// measuring and drawing to its parent. The hook plays that parent and records what it is asked.
TEST_F(ListBox, OwnerDrawnItemsWithoutStrings) {
  std::vector<UINT> drawn, deleted;
  std::vector<std::pair<UINT, UINT>> drawnState;
  ctltest::g_ownerHook = [&](UINT m, WPARAM, LPARAM l) -> LRESULT {
    switch (m) {
      // Negative, zero or positive as the first item sorts before, equal to or after the second.
      // The same comparison serves the sorted insertion and the search by data.
      case WM_COMPAREITEM: {
        auto* c = reinterpret_cast<COMPAREITEMSTRUCT*>(l);
        EXPECT_EQ(c->CtlType, ODT_LISTBOX);
        return c->itemData1 < c->itemData2 ? -1 : (c->itemData1 > c->itemData2 ? 1 : 0);
      }
      case WM_MEASUREITEM: {
        auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
        // Makes the heights differ by item: 12 for data 1, 16 for 3 and 20 for 5.
        mi->itemHeight = static_cast<UINT>(mi->itemData * 2 + 10);
        return TRUE;
      }
      case WM_DRAWITEM: {
        auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(l);
        // Only the selected bit is kept, so the focus state and other flags don't affect the
        // comparison.
        drawnState.push_back({static_cast<UINT>(d->itemData), d->itemState & ODS_SELECTED});
        return TRUE;
      }
      case WM_DELETEITEM:
        deleted.push_back(static_cast<UINT>(reinterpret_cast<DELETEITEMSTRUCT*>(l)->itemData));
        return TRUE;
      default: return 0;
    }
  };
  // Made with Child, as MakeList adds strings. The height of 190 has room for all three items, 48
  // pixels in total.
  HWND l = Child(u"ListBox", LBS_OWNERDRAWVARIABLE | LBS_SORT | LBS_NOTIFY, {10, 10, 150, 200});
  // Each number is passed where a text pointer would go and becomes the item's data. Sorted by it,
  // the items are 1, 3, 5.
  for (LPARAM d : {5, 1, 3}) SendMessageW(l, LB_ADDSTRING, 0, d);
  EXPECT_EQ(SendMessageW(l, LB_GETITEMDATA, 0, 0), 1);
  EXPECT_EQ(SendMessageW(l, LB_GETITEMDATA, 2, 0), 5);
  EXPECT_EQ(SendMessageW(l, LB_GETITEMHEIGHT, 1, 0), 16);
  RECT r{};
  SendMessageW(l, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r));
  // The top of the third item is the sum of the heights before it, 28.
  EXPECT_EQ(r.top, 12 + 16);
  EXPECT_EQ(SendMessageW(l, LB_FINDSTRING, static_cast<WPARAM>(-1), 3), 1);  // by data
  // The second item covers y = 12 up to 28, so the click at 17 falls inside it.
  Click(l, 20, 12 + 5);  // inside the second item
  EXPECT_EQ(SendMessageW(l, LB_GETCURSEL, 0, 0), 1);
  // Clears what earlier paints recorded; the invalidation below then has the whole list drawn
  // again, and UpdateWindow does it at once.
  drawnState.clear();
  InvalidateRect(l, nullptr, TRUE);
  UpdateWindow(l);
  EXPECT_EQ(drawnState, (std::vector<std::pair<UINT, UINT>>{{1, 0}, {3, ODS_SELECTED}, {5, 0}}));
  SendMessageW(l, LB_DELETESTRING, 0, 0);
  // One item was deleted by message; the other two are reported as the list is destroyed. That
  // happens here, while the vectors the hook writes to still exist.
  DestroyWindow(l);
  EXPECT_EQ(deleted, (std::vector<UINT>{1, 3, 5}));
}

// Counts pixels by row instead of comparing an image, so the exact shapes of the letters don't
// matter.
TEST_F(ListBox, PaintsItemTextAndSelection) {
  HWND l = MakeList(0, {u"WWWW", u"", u"WWWW"});
  SendMessageW(l, LB_SETCURSEL, 2, 0);
  UpdateWindow(l);
  EXPECT_GT(DarkPixels(l, {0, 0, 60, 16}), 20);
  // The empty item shows that the dark pixels counted in the first row come from its text.
  EXPECT_EQ(DarkPixels(l, {0, 16, 60, 32}), 0);
  // The selected row is recognised by its background: more than 200 of its 960 pixels must have
  // the highlight colour.
  EXPECT_GT(PixelsOf(l, {0, 32, 60, 48}, GetSysColor(COLOR_HIGHLIGHT)), 200);
  // The parent is asked for the list's colours as part of painting.
  EXPECT_NE(std::find(g_notes.begin(), g_notes.end(), ctltest::Note{WM_CTLCOLORLISTBOX, 0}), g_notes.end());
}

// The documented list box behaviour, one row each (eight items "a".."h", five shown).
TEST_F(ListBox, DocumentedBehaviour) {
  using ctltest::Ask;
  using ctltest::Send;
  using ctltest::Then;
  constexpr DWORD Multi = LBS_MULTIPLESEL, Ext = LBS_EXTENDEDSEL, NoSel = LBS_NOSEL, Notify = LBS_NOTIFY;
  // These helpers return a function for the table to run later, so they capture by value. Input
  // has no answer of its own, hence the fixed 0, which the rows using them expect.
  auto click = [](int i, const char* mods = "") { return [=](HWND l) { ClickItem(l, i, mods); return LRESULT{0}; }; };
  auto key = [](int vk, const char* mods = "") { return [=](HWND l) { Press(vk, mods); return LRESULT{0}; }; };
  // The top of an item's rectangle, or LB_ERR as LB_GETITEMRECT answers.
  auto rectTop = [](int i) {
    // Gives the row one number to compare: the top edge on success, otherwise the message's own
    // answer. With item 3 on top, item 1 is at (1 - 3) * 16 = -32.
    return [=](HWND l) {
      RECT r{};
      const LRESULT ok = SendMessageW(l, LB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
      return ok == 1 ? LRESULT{r.top} : ok;
    };
  };
  // Both coordinates are packed as 16-bit words, read back with their sign, so points above the
  // client area such as y = -10 can be asked for.
  auto from = [](int x, int y) { return Send(LB_ITEMFROMPOINT, 0, MAKELPARAM(x, y)); };
  // A row holds its name, the list's style, an optional preparation, the action and the answer
  // expected from it. Then come messages to send afterwards, each with wParam, lParam and expected
  // answer, and last the notification codes expected.
  const ctltest::Behaviour rows[] = {
      // Adding, finding, deleting.
      {"LB_ADDSTRING answers the index, sorted under LBS_SORT", LBS_SORT, {},
       Send(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"bb")), 2, {{LB_GETCOUNT, 0, 0, 9}}, {}},
      {"LB_INSERTSTRING -1 appends; past the end fails", 0, {},
       Send(LB_INSERTSTRING, 9, reinterpret_cast<LPARAM>(u"x")), LB_ERR, {{LB_GETCOUNT, 0, 0, 8}}, {}},
      {"LB_DELETESTRING answers the items left", 0, {}, Send(LB_DELETESTRING, 0), 7, {}, {}},
      {"LB_DELETESTRING of no item fails", 0, {}, Send(LB_DELETESTRING, 8), LB_ERR, {}, {}},
      {"LB_FINDSTRING matches a prefix, ignoring case, after the start and wrapping", 0, {},
       Send(LB_FINDSTRING, 5, reinterpret_cast<LPARAM>(u"B")), 1, {}, {}},
      {"LB_FINDSTRINGEXACT needs the whole text", 0, {},
       Send(LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"")), LB_ERR, {}, {}},
      {"LB_GETTEXTLEN of no item fails", 0, {}, Send(LB_GETTEXTLEN, 8), LB_ERR, {}, {}},
      {"LB_SETITEMDATA answers TRUE and LB_GETITEMDATA returns the value", 0, {}, Send(LB_SETITEMDATA, 3, 42), TRUE,
       {{LB_GETITEMDATA, 3, 0, 42}}, {}},
      {"LB_RESETCONTENT empties the list", 0, {}, Send(LB_RESETCONTENT), LB_OKAY, {{LB_GETCOUNT, 0, 0, 0}}, {}},

      // Single selection.
      {"LB_SETCURSEL selects and answers the index; no notification", Notify, {}, Send(LB_SETCURSEL, 3), 3,
       {{LB_GETCURSEL, 0, 0, 3}, {LB_GETSEL, 3, 0, 1}, {LB_GETCARETINDEX, 0, 0, 3}}, {}},
      {"LB_SETCURSEL -1 clears the selection and answers LB_ERR", 0, Send(LB_SETCURSEL, 2),
       Send(LB_SETCURSEL, static_cast<WPARAM>(-1)), LB_ERR, {{LB_GETCURSEL, 0, 0, LB_ERR}}, {}},
      {"LB_GETSELCOUNT and LB_SETSEL fail in a single-selection list", 0, {}, Send(LB_SETSEL, TRUE, 1), LB_ERR,
       {{LB_GETSELCOUNT, 0, 0, LB_ERR}}, {}},
      {"a click selects and reports LBN_SELCHANGE under LBS_NOTIFY", Notify, {}, click(2), 0,
       {{LB_GETCURSEL, 0, 0, 2}}, {LBN_SELCHANGE}},
      {"a click without LBS_NOTIFY selects silently", 0, {}, click(2), 0, {{LB_GETCURSEL, 0, 0, 2}}, {}},
      {"LB_SELITEMRANGE fails in a single-selection list", 0, {}, Send(LB_SELITEMRANGE, TRUE, MAKELPARAM(0, 2)),
       LB_ERR, {}, {}},

      // LBS_NOSEL: items are shown but never selected.
      {"LBS_NOSEL: a click selects nothing and reports nothing", Notify | NoSel, {}, click(2), 0,
       {{LB_GETCURSEL, 0, 0, LB_ERR}, {LB_GETSEL, 2, 0, 0}}, {}},
      {"LBS_NOSEL: keys move the caret only", Notify | NoSel, {}, key(VK_DOWN), 0,
       {{LB_GETCURSEL, 0, 0, LB_ERR}, {LB_GETCARETINDEX, 0, 0, 1}, {LB_GETSEL, 1, 0, 0}}, {}},
      {"choice: LBS_NOSEL: LB_SETCURSEL fails", NoSel, {}, Send(LB_SETCURSEL, 1), LB_ERR,
       {{LB_GETCURSEL, 0, 0, LB_ERR}}, {}},
      {"LBS_NOSEL multiple: clicks and space select nothing", Multi | NoSel | Notify, {},
       Then({click(1), key(VK_SPACE)}), 0,
       {{LB_GETSELCOUNT, 0, 0, 0}, {LB_GETSEL, 1, 0, 0}, {LB_GETCURSEL, 0, 0, LB_ERR}}, {}},
      {"choice: LBS_NOSEL multiple: LB_SETSEL fails", Multi | NoSel, {}, Send(LB_SETSEL, TRUE, -1), LB_ERR,
       {{LB_GETSELCOUNT, 0, 0, 0}}, {}},

      // Anchor and caret.
      {"the anchor starts unset", Ext, {}, Send(LB_GETANCHORINDEX), LB_ERR, {}, {}},
      {"a click sets the anchor and caret of a single-selection list", 0, {}, click(2), 0,
       {{LB_GETANCHORINDEX, 0, 0, 2}, {LB_GETCARETINDEX, 0, 0, 2}}, {}},
      {"a key moves the anchor of a single-selection list", 0, Send(LB_SETCURSEL, 1), key(VK_DOWN), 0,
       {{LB_GETANCHORINDEX, 0, 0, 2}, {LB_GETCURSEL, 0, 0, 2}}, {}},
      {"LB_SETANCHORINDEX answers 0 for an item", Ext, {}, Send(LB_SETANCHORINDEX, 4), 0,
       {{LB_GETANCHORINDEX, 0, 0, 4}}, {}},
      {"LB_SETANCHORINDEX of no item fails", Ext, {}, Send(LB_SETANCHORINDEX, 8), LB_ERR,
       {{LB_GETANCHORINDEX, 0, 0, LB_ERR}}, {}},
      {"Shift-click extends from the anchor set by message", Ext | Notify, Send(LB_SETANCHORINDEX, 1),
       click(3, "+"), 0,
       {{LB_GETSELCOUNT, 0, 0, 3}, {LB_GETSEL, 0, 0, 0}, {LB_GETSEL, 1, 0, 1}, {LB_GETSEL, 3, 0, 1},
        {LB_GETANCHORINDEX, 0, 0, 1}, {LB_GETCARETINDEX, 0, 0, 3}},
       {LBN_SELCHANGE}},
      {"Shift+Down extends from the anchor, not the caret", Ext, Then({Send(LB_SETCARETINDEX, 4), Send(LB_SETANCHORINDEX, 6)}),
       key(VK_DOWN, "+"), 0, {{LB_GETSELCOUNT, 0, 0, 2}, {LB_GETSEL, 5, 0, 1}, {LB_GETSEL, 6, 0, 1}}, {}},
      {"choice: with no anchor, Shift-click extends from the caret", Ext, {}, click(2, "+"), 0,
       {{LB_GETSELCOUNT, 0, 0, 3}, {LB_GETANCHORINDEX, 0, 0, 0}}, {}},
      {"LB_SETCARETINDEX answers 0 and moves the focus item only", Multi, {}, Send(LB_SETCARETINDEX, 4), 0,
       {{LB_GETCARETINDEX, 0, 0, 4}, {LB_GETSELCOUNT, 0, 0, 0}, {LB_GETCURSEL, 0, 0, 4}}, {}},
      {"LB_GETCARETINDEX of an empty list is 0", 0, Send(LB_RESETCONTENT), Send(LB_GETCARETINDEX), 0, {}, {}},

      // Multiple selection and ranges.
      {"LB_SETSEL -1 selects every item", Multi, {}, Send(LB_SETSEL, TRUE, -1), LB_OKAY,
       {{LB_GETSELCOUNT, 0, 0, 8}}, {}},
      {"LB_SELITEMRANGE selects first..last", Ext, {}, Send(LB_SELITEMRANGE, TRUE, MAKELPARAM(2, 4)), LB_OKAY,
       {{LB_GETSELCOUNT, 0, 0, 3}, {LB_GETSEL, 4, 0, 1}}, {}},
      {"LB_SELITEMRANGE orders a reversed pair, then clips it to the items", Ext, {},
       Send(LB_SELITEMRANGE, TRUE, MAKELPARAM(10, 6)), LB_OKAY,
       {{LB_GETSELCOUNT, 0, 0, 2}, {LB_GETSEL, 6, 0, 1}, {LB_GETSEL, 7, 0, 1}}, {}},
      {"LB_SELITEMRANGE wholly past the items selects nothing (choice: and answers LB_OKAY)", Ext, {},
       Send(LB_SELITEMRANGE, TRUE, MAKELPARAM(9, 20)), LB_OKAY, {{LB_GETSELCOUNT, 0, 0, 0}}, {}},
      {"LB_SELITEMRANGEEX first > last deselects, clipped", Ext, Send(LB_SETSEL, TRUE, -1),
       Send(LB_SELITEMRANGEEX, 10, 6), LB_OKAY, {{LB_GETSELCOUNT, 0, 0, 6}, {LB_GETSEL, 6, 0, 0}}, {}},
      {"LB_SELITEMRANGEEX clips a range starting before the first item", Ext, {}, Send(LB_SELITEMRANGEEX, -3, 1),
       LB_OKAY, {{LB_GETSELCOUNT, 0, 0, 2}}, {}},
      {"LB_SELITEMRANGEEX wholly past the items selects nothing", Ext, {}, Send(LB_SELITEMRANGEEX, 8, 12), LB_OKAY,
       {{LB_GETSELCOUNT, 0, 0, 0}}, {}},
      {"LB_GETCURSEL of a multiple-selection list is the caret", Multi, Send(LB_SETCARETINDEX, 3),
       Send(LB_GETCURSEL), 3, {}, {}},
      {"LB_MULTIPLESEL: a click toggles one item", Multi | Notify, Send(LB_SETSEL, TRUE, 1), click(1), 0,
       {{LB_GETSELCOUNT, 0, 0, 0}}, {LBN_SELCHANGE}},

      // Geometry.
      {"LB_GETITEMRECT answers 1 for an item shown", 0, {}, rectTop(2), 32, {}, {}},
      {"LB_GETITEMRECT answers 1 for an item scrolled out of view", 0, {}, rectTop(6), 96, {}, {}},
      {"LB_GETITEMRECT of an item above the top lies above the client area", 0, Send(LB_SETTOPINDEX, 3), rectTop(1),
       -32, {}, {}},
      {"LB_GETITEMRECT of no item fails", 0, {}, rectTop(8), LB_ERR, {}, {}},
      {"LB_ITEMFROMPOINT inside an item", 0, {}, from(5, 20), MAKELONG(1, 0), {}, {}},
      {"LB_ITEMFROMPOINT right of the client area: that row, outside", 0, {}, from(500, 20), MAKELONG(1, 1), {}, {}},
      {"LB_ITEMFROMPOINT above the client area: the top item shown, outside", 0, Send(LB_SETTOPINDEX, 2),
       from(5, -10), MAKELONG(2, 1), {}, {}},
      {"LB_ITEMFROMPOINT below the client area: the last item shown, outside", 0, {}, from(5, 300),
       MAKELONG(4, 1), {}, {}},
      {"choice: LB_ITEMFROMPOINT below the items inside the client area is outside", 0,
       Then({Send(LB_DELETESTRING, 7), Send(LB_DELETESTRING, 6), Send(LB_DELETESTRING, 5), Send(LB_DELETESTRING, 4)}),
       from(5, 70), MAKELONG(3, 1), {}, {}},
      {"choice: LB_ITEMFROMPOINT on an empty list is item 0, outside", 0, Send(LB_RESETCONTENT), from(5, 5),
       MAKELONG(0, 1), {}, {}},
      {"LB_SETTOPINDEX scrolls; LB_GETTOPINDEX reads it", 0, {}, Send(LB_SETTOPINDEX, 3), LB_OKAY,
       {{LB_GETTOPINDEX, 0, 0, 3}}, {}},
      {"LB_SETITEMHEIGHT above 255 fails", 0, {}, Send(LB_SETITEMHEIGHT, 0, 256), LB_ERR,
       {{LB_GETITEMHEIGHT, 0, 0, 16}}, {}},
  };
  // The rows count on eight items, 0 to 7, so index 8 is the first that fails. For example, the
  // reversed range 10 to 6 becomes 6 to 10 and is cut to items 6 and 7. LB_SELITEMRANGEEX takes
  // the same order as a request to deselect, leaving 6 of 8. With the caret at 4 and the anchor at
  // 6, Shift+Down moves the caret to 5 and selects 5 and 6.
  CheckTable(rows, [&](DWORD style) {
    return MakeList(style, {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h"});
  });
}

}  // namespace
