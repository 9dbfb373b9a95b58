#include "win32/listbox.h"

#include <functional>
#include <set>

#include "control_fixture.h"
#include "win32/syscolor.h"

namespace {

using ctltest::Codes;
using ctltest::g_notes;

constexpr WORD LbSel = LBN_SELCHANGE, LbDbl = LBN_DBLCLK;

class ListBox : public ctltest::ControlTest {
 protected:
  // Items are 16 pixels high (fixed metrics, default font).
  HWND MakeList(DWORD style, std::initializer_list<const char16_t*> items, RECT r = {10, 10, 150, 90}) {
    HWND l = Child(u"ListBox", style, r);
    for (auto* s : items) SendMessageW(l, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    SetFocus(l);
    win32::PumpUntilIdle();
    g_notes.clear();
    return l;
  }
  static std::set<int> Selected(HWND l) {
    std::set<int> s;
    const int n = static_cast<int>(SendMessageW(l, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i)
      if (SendMessageW(l, LB_GETSEL, i, 0) > 0) s.insert(i);
    return s;
  }
  static std::u16string ItemText(HWND l, int i) {
    std::u16string s(static_cast<std::size_t>(SendMessageW(l, LB_GETTEXTLEN, i, 0)), u'\0');
    SendMessageW(l, LB_GETTEXT, i, reinterpret_cast<LPARAM>(s.data()));
    return s;
  }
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

TEST_F(ListBox, InputTable) {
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
         ClickItem(l, 1);
         Press(VK_DOWN);
         Press(VK_END);
         Press(VK_END);  // already there: no change
       },
       {4}, 4, {LbSel, LbSel, LbSel}},
      {"without LBS_NOTIFY the selection still moves", 0, [](HWND l) { ClickItem(l, 2); }, {2}, 2, {}},
      {"double click", LBS_NOTIFY,
       [](HWND l) {
         win32::ManualTickClock clock;
         ClickItem(l, 3);
         clock.Advance(10);
         ClickItem(l, 3);
       },
       {3}, 3, {LbSel, LbDbl}},
      {"multiple selection toggles", LBS_NOTIFY | LBS_MULTIPLESEL,
       [](HWND l) {
         ClickItem(l, 0);
         ClickItem(l, 2);
         ClickItem(l, 0);
         Press(VK_DOWN);  // moves the caret only
         Press(VK_SPACE);
       },
       {1, 2}, 1, {LbSel, LbSel, LbSel, LbSel}},
      {"extended selection with shift and ctrl", LBS_NOTIFY | LBS_EXTENDEDSEL,
       [](HWND l) {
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
         clock.Advance(2000);
         Type(u"ch");   // cherry ("ch" typed together)
       },
       {3}, 3, {LbSel, LbSel, LbSel}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HWND l = MakeList(c.style | LBS_SORT, {u"cherry", u"apple", u"blueberry", u"Banana", u"date"});
    c.act(l);
    EXPECT_EQ(Selected(l), c.selected);
    EXPECT_EQ(SendMessageW(l, LB_GETCARETINDEX, 0, 0), c.caret);
    EXPECT_EQ(Codes(), c.codes);
    DestroyWindow(l);
  }
}

TEST_F(ListBox, ItemsFindAndErrors) {
  HWND l = MakeList(LBS_SORT, {u"b", u"A", u"c", u"a"});
  EXPECT_EQ(ItemText(l, 0), u"A");  // equal texts keep the order they came in
  EXPECT_EQ(ItemText(l, 1), u"a");
  EXPECT_EQ(ItemText(l, 3), u"c");
  EXPECT_EQ(SendMessageW(l, LB_INSERTSTRING, 1, reinterpret_cast<LPARAM>(u"Berry")), 1);  // no sorting
  EXPECT_EQ(SendMessageW(l, LB_INSERTSTRING, 9, reinterpret_cast<LPARAM>(u"x")), LB_ERR);
  EXPECT_EQ(SendMessageW(l, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"BE")), 1);
  EXPECT_EQ(SendMessageW(l, LB_FINDSTRING, 3, reinterpret_cast<LPARAM>(u"b")), 1);  // wraps
  EXPECT_EQ(SendMessageW(l, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"B")), 3);
  EXPECT_EQ(SendMessageW(l, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"be")), LB_ERR);
  EXPECT_EQ(SendMessageW(l, LB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"C")), 4);
  EXPECT_EQ(SendMessageW(l, LB_GETCURSEL, 0, 0), 4);
  EXPECT_EQ(SendMessageW(l, LB_SETITEMDATA, 4, 77), TRUE);
  EXPECT_EQ(SendMessageW(l, LB_DELETESTRING, 0, 0), 4);
  EXPECT_EQ(SendMessageW(l, LB_GETCURSEL, 0, 0), 3);  // follows its item
  EXPECT_EQ(SendMessageW(l, LB_GETITEMDATA, 3, 0), 77);
  EXPECT_EQ(SendMessageW(l, LB_DELETESTRING, 3, 0), 3);
  EXPECT_EQ(SendMessageW(l, LB_GETCURSEL, 0, 0), LB_ERR);
  EXPECT_EQ(Codes(), std::vector<WORD>{});  // changes by message are not reported

  for (UINT bad : {LB_GETTEXTLEN, LB_GETITEMDATA, LB_DELETESTRING, LB_GETSEL, LB_SETCARETINDEX})
    EXPECT_EQ(SendMessageW(l, bad, 7, 0), LB_ERR) << bad;
  EXPECT_EQ(SendMessageW(l, LB_SETCURSEL, 1, 0), 1);
  EXPECT_EQ(SendMessageW(l, LB_SETCURSEL, static_cast<WPARAM>(-1), 0), LB_ERR);  // and clears it
  EXPECT_EQ(SendMessageW(l, LB_GETCURSEL, 0, 0), LB_ERR);
  EXPECT_EQ(SendMessageW(l, LB_GETSELCOUNT, 0, 0), LB_ERR);
  EXPECT_EQ(SendMessageW(l, LB_SETSEL, TRUE, 0), LB_ERR);

  HWND m = MakeList(LBS_EXTENDEDSEL, {u"0", u"1", u"2", u"3"}, {160, 10, 300, 90});
  SendMessageW(m, LB_SELITEMRANGEEX, 1, 3);
  SendMessageW(m, LB_SETSEL, FALSE, 2);
  int items[8]{};
  EXPECT_EQ(SendMessageW(m, LB_GETSELITEMS, 8, reinterpret_cast<LPARAM>(items)), 2);
  EXPECT_EQ(items[0], 1);
  EXPECT_EQ(items[1], 3);
  EXPECT_EQ(SendMessageW(m, LB_GETSELCOUNT, 0, 0), 2);
  EXPECT_EQ(SendMessageW(m, LB_SETCURSEL, 0, 0), LB_ERR);
  SendMessageW(m, LB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendMessageW(m, LB_GETCOUNT, 0, 0), 0);
}

TEST_F(ListBox, GeometryScrollingAndKeyboardHook) {
  // 80 pixels show five items.
  HWND l = MakeList(LBS_NOTIFY, {u"0", u"1", u"2", u"3", u"4", u"5", u"6", u"7"});
  EXPECT_EQ(SendMessageW(l, LB_GETITEMHEIGHT, 0, 0), 16);
  RECT r{};
  SendMessageW(l, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r));
  EXPECT_EQ(r.top, 32);
  EXPECT_EQ(r.bottom, 48);
  Press(VK_END);
  EXPECT_EQ(SendMessageW(l, LB_GETTOPINDEX, 0, 0), 3);
  EXPECT_EQ(SendMessageW(l, LB_ITEMFROMPOINT, 0, MAKELPARAM(5, 20)), MAKELONG(4, 0));
  EXPECT_EQ(HIWORD(SendMessageW(l, LB_ITEMFROMPOINT, 0, MAKELPARAM(5, 200))), 1);
  Press(VK_PRIOR);
  EXPECT_EQ(SendMessageW(l, LB_GETCURSEL, 0, 0), 3);
  SendMessageW(l, LB_SETTOPINDEX, 1, 0);
  EXPECT_EQ(SendMessageW(l, LB_GETTOPINDEX, 0, 0), 1);
  SendMessageW(l, LB_SETITEMHEIGHT, 0, 20);
  EXPECT_EQ(SendMessageW(l, LB_GETITEMHEIGHT, 0, 0), 20);
  EXPECT_EQ(SendMessageW(l, LB_SETITEMHEIGHT, 0, 300), LB_ERR);

  // The parent takes the keys of a LBS_WANTKEYBOARDINPUT list: -2 handled, an index moves there.
  int answer = -2;
  ctltest::g_ownerHook = [&](UINT m, WPARAM, LPARAM) -> LRESULT { return m == WM_VKEYTOITEM ? answer : 0; };
  HWND k = MakeList(LBS_NOTIFY | LBS_WANTKEYBOARDINPUT, {u"a", u"b", u"c"}, {160, 10, 300, 90});
  Press(VK_DOWN);
  EXPECT_EQ(SendMessageW(k, LB_GETCURSEL, 0, 0), LB_ERR);
  answer = 2;
  Press(VK_DOWN);
  EXPECT_EQ(SendMessageW(k, LB_GETCURSEL, 0, 0), 2);
  answer = -1;
  Press(VK_UP);
  EXPECT_EQ(SendMessageW(k, LB_GETCURSEL, 0, 0), 1);
}

TEST_F(ListBox, OwnerDrawnItemsWithoutStrings) {
  std::vector<UINT> drawn, deleted;
  std::vector<std::pair<UINT, UINT>> drawnState;
  ctltest::g_ownerHook = [&](UINT m, WPARAM, LPARAM l) -> LRESULT {
    switch (m) {
      case WM_COMPAREITEM: {
        auto* c = reinterpret_cast<COMPAREITEMSTRUCT*>(l);
        EXPECT_EQ(c->CtlType, ODT_LISTBOX);
        return c->itemData1 < c->itemData2 ? -1 : (c->itemData1 > c->itemData2 ? 1 : 0);
      }
      case WM_MEASUREITEM: {
        auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
        mi->itemHeight = static_cast<UINT>(mi->itemData * 2 + 10);
        return TRUE;
      }
      case WM_DRAWITEM: {
        auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(l);
        drawnState.push_back({static_cast<UINT>(d->itemData), d->itemState & ODS_SELECTED});
        return TRUE;
      }
      case WM_DELETEITEM:
        deleted.push_back(static_cast<UINT>(reinterpret_cast<DELETEITEMSTRUCT*>(l)->itemData));
        return TRUE;
      default: return 0;
    }
  };
  HWND l = Child(u"ListBox", LBS_OWNERDRAWVARIABLE | LBS_SORT | LBS_NOTIFY, {10, 10, 150, 200});
  for (LPARAM d : {5, 1, 3}) SendMessageW(l, LB_ADDSTRING, 0, d);
  EXPECT_EQ(SendMessageW(l, LB_GETITEMDATA, 0, 0), 1);
  EXPECT_EQ(SendMessageW(l, LB_GETITEMDATA, 2, 0), 5);
  EXPECT_EQ(SendMessageW(l, LB_GETITEMHEIGHT, 1, 0), 16);
  RECT r{};
  SendMessageW(l, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r));
  EXPECT_EQ(r.top, 12 + 16);
  EXPECT_EQ(SendMessageW(l, LB_FINDSTRING, static_cast<WPARAM>(-1), 3), 1);  // by data
  Click(l, 20, 12 + 5);  // inside the second item
  EXPECT_EQ(SendMessageW(l, LB_GETCURSEL, 0, 0), 1);
  drawnState.clear();
  InvalidateRect(l, nullptr, TRUE);
  UpdateWindow(l);
  EXPECT_EQ(drawnState, (std::vector<std::pair<UINT, UINT>>{{1, 0}, {3, ODS_SELECTED}, {5, 0}}));
  SendMessageW(l, LB_DELETESTRING, 0, 0);
  DestroyWindow(l);
  EXPECT_EQ(deleted, (std::vector<UINT>{1, 3, 5}));
}

TEST_F(ListBox, PaintsItemTextAndSelection) {
  HWND l = MakeList(0, {u"WWWW", u"", u"WWWW"});
  SendMessageW(l, LB_SETCURSEL, 2, 0);
  UpdateWindow(l);
  EXPECT_GT(DarkPixels(l, {0, 0, 60, 16}), 20);
  EXPECT_EQ(DarkPixels(l, {0, 16, 60, 32}), 0);
  EXPECT_GT(PixelsOf(l, {0, 32, 60, 48}, GetSysColor(COLOR_HIGHLIGHT)), 200);
  EXPECT_NE(std::find(g_notes.begin(), g_notes.end(), ctltest::Note{WM_CTLCOLORLISTBOX, 0}), g_notes.end());
}

}  // namespace
