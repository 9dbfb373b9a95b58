/*
 * Drives combo boxes of the three styles with simulated clicks, keys and messages, and compares
 * the selection, the text, the dropped state and the notification codes. The codes gather in a
 * list shared with the control fixture, where their order counts, and it is cleared after setup
 * whose reports are not wanted. Two tests run tables of cases; the others follow combo boxes
 * through longer sequences, owner drawing or painting. The items are Apple, Banana, Cherry and
 * Date, with indexes 0 to 3.
 */
#include "win32/combobox.h"

#include <functional>

#include "control_fixture.h"
#include "win32/dialog.h"
#include "win32/edit.h"
#include "win32/listbox.h"
#include "win32/syscolor.h"
#include "win32/sysmetrics.h"

namespace {

using ctltest::Codes;
using ctltest::g_notes;

constexpr WORD CbSetfocus = CBN_SETFOCUS, CbKillfocus = CBN_KILLFOCUS, CbDrop = CBN_DROPDOWN,
               CbClose = CBN_CLOSEUP, CbOk = CBN_SELENDOK, CbCancel = CBN_SELENDCANCEL, CbSel = CBN_SELCHANGE,
               CbEupd = CBN_EDITUPDATE, CbEchg = CBN_EDITCHANGE;

class ComboBox : public ctltest::ControlTest {
 public:
  // Public because the case functions hold only a ComboBox pointer, and a class derived from it
  // cannot reach protected members through a pointer to the base.
  HWND Host() const { return host_; }

 protected:
  // For the styles that drop, the height of r is meant for the dropped list; the control sets the
  // height of its closed field itself. The notes are cleared last, so a test starts with four
  // items, no selection and no codes from creation or filling.
  HWND MakeCombo(DWORD style, RECT r = {10, 10, 160, 130}) {
    HWND c = Child(u"ComboBox", style | WS_TABSTOP, r);
    for (auto* s : {u"Apple", u"Banana", u"Cherry", u"Date"})
      SendMessageW(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    g_notes.clear();
    return c;
  }
  // cbSize must hold the structure's size or the call fails. The rectangles are a snapshot in the
  // combo's client coordinates, so they have to be fetched again after a resize.
  static COMBOBOXINFO Info(HWND c) {
    COMBOBOXINFO i{};
    i.cbSize = sizeof i;
    EXPECT_TRUE(GetComboBoxInfo(c, &i));
    return i;
  }
  static void ClickArrow(HWND c) {
    const RECT b = Info(c).rcButton;
    Click(c, (b.left + b.right) / 2, (b.top + b.bottom) / 2);
  }
  // A click on item i of the dropped (or simple) list; items are 16 pixels high.
  static void ClickItem(HWND c, int i) {
    HWND list = Info(c).hwndList;
    // The middle of the row: item 2 gives y = 2 * 16 + 8 = 40. The click is given relative to the
    // combo, so the point is mapped from the list's client area and may lie outside the combo's
    // own.
    POINT p{20, i * 16 + 8};
    MapWindowPoints(list, c, &p, 1);
    Click(c, p.x, p.y);
  }
};

TEST_F(ComboBox, InputTable) {
  // sel is -1 for no selection, and codes is the complete sequence since MakeCombo returned, so an
  // additional or missing report fails the row.
  struct Case {
    const char* name;
    DWORD style;
    std::function<void(ComboBox*, HWND)> act;
    LRESULT sel;
    std::u16string text;
    bool dropped;
    std::vector<WORD> codes;
  };
  const DWORD LIST = CBS_DROPDOWNLIST, DROPDOWN = CBS_DROPDOWN | CBS_AUTOHSCROLL;
  const Case cases[] = {
      {"a click on the arrow drops the list, a click on an item chooses it", LIST,
       [](ComboBox*, HWND c) {
         ClickArrow(c);
         EXPECT_TRUE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0));
         EXPECT_TRUE(IsWindowVisible(Info(c).hwndList));
         // Choosing by mouse closes the list first and reports CBN_SELCHANGE last, unlike a key
         // move in the dropped list, which reports it at once.
         ClickItem(c, 2);
       },
       2, u"Cherry", false, {CbSetfocus, CbDrop, CbOk, CbClose, CbSel}},
      {"escape cancels the dropped list", LIST,
       [](ComboBox*, HWND c) {
         ClickArrow(c);
         // Down moves from no selection to item 0 and reports it at once. Escape does not take
         // that back: the row expects Apple still selected, with CBN_SELENDCANCEL telling the
         // parent of the cancel.
         Press(VK_DOWN);
         Press(VK_ESCAPE);
       },
       0, u"Apple", false, {CbSetfocus, CbDrop, CbSel, CbCancel, CbClose}},
      {"a click outside cancels", LIST,
       [](ComboBox* t, HWND c) {
         ClickArrow(c);
         // The point is on the host, to the right of the combo and its list. The combo keeps the
         // focus, as no CBN_KILLFOCUS is expected.
         Click(t->Host(), 300, 250);
       },
       -1, u"", false, {CbSetfocus, CbDrop, CbCancel, CbClose}},
      {"typing selects by prefix", LIST,
       [](ComboBox*, HWND c) {
         SetFocus(c);
         Type(u"c");
         // The second letter starts a new search instead of extending the first to cb, so the
         // selection goes from Cherry to Banana with one report each.
         Type(u"b");
       },
       1, u"Banana", false, {CbSetfocus, CbSel, CbSel}},
      {"arrows select while closed; F4 drops, Alt+Down closes", LIST,
       [](ComboBox*, HWND c) {
         SetFocus(c);
         Press(VK_DOWN);
         Press(VK_DOWN);
         Press(0x73);  // F4
         EXPECT_TRUE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0));
         // Alt+Down accepts the current item: CBN_SELENDOK and CBN_CLOSEUP come without another
         // CBN_SELCHANGE, because the selection was 1 before the list dropped.
         Press(VK_DOWN, "%");
       },
       1, u"Banana", false, {CbSetfocus, CbSel, CbSel, CbDrop, CbOk, CbClose}},
      {"extended UI: down drops the list", LIST,
       [](ComboBox*, HWND c) {
         SendMessageW(c, CB_SETEXTENDEDUI, TRUE, 0);
         SetFocus(c);
         // With the extended interface this key opens the list where it would otherwise select
         // Apple; the list is left open for the clean-up below to close.
         Press(VK_DOWN);
       },
       -1, u"", true, {CbSetfocus, CbDrop}},
      {"typing goes to the edit; the list opens on the matching item", DROPDOWN,
       [](ComboBox*, HWND c) {
         Click(c, 10, 8);
         Type(u"ba");
         // Opening on the match reports no selection change; only Enter takes the item, turning
         // the typed ba into Banana, with CBN_SELCHANGE after the list has closed.
         Press(0x73);  // F4
         Press(VK_RETURN);
       },
       1, u"Banana", false, {CbSetfocus, CbEupd, CbEchg, CbEupd, CbEchg, CbDrop, CbOk, CbClose, CbSel}},
      {"a simple combo box chooses from its list at once", CBS_SIMPLE,
       [](ComboBox*, HWND c) { ClickItem(c, 3); },
       3, u"Date", false, {CbSetfocus, CbOk, CbSel}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HWND combo = MakeCombo(c.style);
    c.act(this, combo);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), c.sel);
    EXPECT_EQ(Text(combo), c.text);
    EXPECT_EQ(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0) != 0, c.dropped);
    EXPECT_EQ(Codes(), c.codes);
    // The clean-up comes after the comparison, so codes from closing and from losing the focus are
    // not counted. Moving the focus to the host first lets the next combo box report its own
    // CBN_SETFOCUS, and the pump delivers queued messages before the next row starts.
    SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
    SetFocus(host_);
    DestroyWindow(combo);
    win32::PumpUntilIdle();
  }
}

TEST_F(ComboBox, FocusLeavingTheComboAndItsEdit) {
  HWND c = MakeCombo(CBS_DROPDOWN);
  HWND other = Child(u"Edit", 0, {200, 10, 300, 34});
  g_notes.clear();
  Click(c, 10, 8);  // into the edit
  EXPECT_EQ(GetFocus(), Info(c).hwndItem);
  // The edit already has the focus inside the combo, so the arrow adds no second CBN_SETFOCUS and
  // no CBN_KILLFOCUS; the latter waits until the focus reaches the other edit.
  ClickArrow(c);
  Press(VK_ESCAPE);
  Click(other, 5, 5);
  // The other edit reports its focus too.
  EXPECT_EQ(Codes(), (std::vector<WORD>{CbSetfocus, CbDrop, CbCancel, CbClose, CbKillfocus, EN_SETFOCUS}));
}

TEST_F(ComboBox, MessagesAndChildren) {
  HWND c = MakeCombo(CBS_DROPDOWN | CBS_AUTOHSCROLL);
  const COMBOBOXINFO info = Info(c);
  EXPECT_EQ(GetWindowLongPtrW(info.hwndItem, GWLP_ID), kComboEditId);
  EXPECT_EQ(info.hwndCombo, c);
  EXPECT_EQ(GetParent(info.hwndItem), c);
  EXPECT_EQ(SendMessageW(c, CB_GETCOUNT, 0, 0), 4);
  // A start of -1 searches from the first item. Case is ignored in both searches, but the exact
  // one wants the whole string: cher finds Cherry only as a prefix.
  EXPECT_EQ(SendMessageW(c, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"cherry")), 2);
  EXPECT_EQ(SendMessageW(c, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"cher")), CB_ERR);
  EXPECT_EQ(SendMessageW(c, CB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"cher")), 2);
  EXPECT_EQ(SendMessageW(c, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"b")), 1);
  EXPECT_EQ(Text(c), u"Banana");
  EXPECT_EQ(SendMessageW(c, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"x")), CB_ERR);
  EXPECT_EQ(SendMessageW(c, CB_GETCURSEL, 0, 0), 1);  // unchanged
  EXPECT_EQ(SendMessageW(c, CB_SETCURSEL, 3, 0), 3);
  EXPECT_EQ(Text(c), u"Date");
  EXPECT_EQ(SendMessageW(c, CB_SETCURSEL, 9, 0), CB_ERR);
  EXPECT_EQ(SendMessageW(c, CB_SETITEMDATA, 2, 0x1234), TRUE);
  EXPECT_EQ(SendMessageW(c, CB_GETITEMDATA, 2, 0), 0x1234);
  EXPECT_EQ(SendMessageW(c, CB_GETLBTEXTLEN, 0, 0), 5);
  char16_t buf[16]{};
  EXPECT_EQ(SendMessageW(c, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(buf)), 6);
  EXPECT_EQ(std::u16string(buf), u"Banana");
  EXPECT_EQ(Codes(), std::vector<WORD>{});  // nothing of this is reported

  EXPECT_EQ(SendMessageW(c, CB_GETDROPPEDWIDTH, 0, 0), 150);
  EXPECT_EQ(SendMessageW(c, CB_SETDROPPEDWIDTH, 220, 0), 220);
  SendMessageW(c, CB_SHOWDROPDOWN, TRUE, 0);
  RECT lr{};
  GetWindowRect(info.hwndList, &lr);
  EXPECT_EQ(lr.right - lr.left, 220);
  RECT cr{};
  GetWindowRect(c, &cr);
  EXPECT_EQ(lr.top, cr.bottom);
  SendMessageW(c, CB_SHOWDROPDOWN, FALSE, 0);
  // Closing by message is neither a choice nor a cancel: no CBN_SELENDOK or CBN_SELENDCANCEL is
  // reported.
  EXPECT_EQ(Codes(), (std::vector<WORD>{CbDrop, CbClose}));

  // Resizing keeps the field's height and sets the dropped list's; the edit follows the width.
  RECT before{};
  GetWindowRect(c, &before);
  MoveWindow(c, 10, 10, 180, 200, TRUE);
  GetWindowRect(c, &cr);
  EXPECT_EQ(cr.bottom - cr.top, before.bottom - before.top);
  EXPECT_EQ(cr.right - cr.left, 180);
  RECT dropped{};
  SendMessageW(c, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
  EXPECT_EQ(dropped.bottom - dropped.top, 200);
  RECT er{};
  GetWindowRect(info.hwndItem, &er);
  // The button has moved with the new width, so its rectangle is read again; adding the window's
  // left edge turns its client position into a screen one, where the edit must end.
  EXPECT_EQ(er.right, Info(c).rcButton.left + cr.left);

  SendMessageW(c, CB_SETEDITSEL, 0, MAKELPARAM(1, 3));
  DWORD a = 0, b = 0;
  SendMessageW(c, CB_GETEDITSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 3u);
  SendMessageW(c, CB_LIMITTEXT, 2, 0);
  g_notes.clear();
  SetWindowTextW(c, u"");
  EXPECT_EQ(Codes(), std::vector<WORD>{});  // the program's text is no edit change
  SetFocus(c);
  Type(u"abc");
  EXPECT_EQ(Text(c), u"ab");
  SendMessageW(c, CB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendMessageW(c, CB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(Text(c), u"");

  HWND list = MakeCombo(CBS_DROPDOWNLIST, {10, 150, 160, 250});
  EXPECT_EQ(Info(list).hwndItem, list);
  EXPECT_EQ(SendMessageW(list, CB_LIMITTEXT, 5, 0), TRUE) << "always TRUE";
  EXPECT_EQ(SendMessageW(list, CB_GETEDITSEL, 0, 0), CB_ERR);
  // Without an edit, setting the text means selecting an item: date matches Date regardless of
  // case, while the prefix dat matches nothing and answers CB_ERR.
  EXPECT_EQ(SendMessageW(list, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"date")), TRUE);
  EXPECT_EQ(SendMessageW(list, CB_GETCURSEL, 0, 0), 3);
  EXPECT_EQ(SendMessageW(list, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"dat")), CB_ERR);
  COMBOBOXINFO wrong{};
  EXPECT_FALSE(GetComboBoxInfo(list, &wrong));
  EXPECT_FALSE(GetComboBoxInfo(host_, &wrong));
}

TEST_F(ComboBox, OwnerDrawnFieldAndItems) {
  std::vector<std::pair<UINT, UINT>> measured;  // item id, control type
  std::vector<std::pair<UINT, UINT>> drawn;     // item id, state
  // The hook is installed before the combo box exists, because the measuring messages come while
  // it is being made.
  ctltest::g_ownerHook = [&](UINT m, WPARAM, LPARAM l) -> LRESULT {
    if (m == WM_MEASUREITEM) {
      auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
      measured.push_back({mi->itemID, mi->CtlType});
      mi->itemHeight = mi->itemID == static_cast<UINT>(-1) ? 20 : 18;
      return TRUE;
    }
    if (m == WM_DRAWITEM) {
      auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(l);
      EXPECT_EQ(d->CtlType, ODT_COMBOBOX);
      EXPECT_EQ(d->CtlID, 100u);
      drawn.push_back({d->itemID, d->itemState & (ODS_COMBOBOXEDIT | ODS_SELECTED)});
      return TRUE;
    }
    return 0;
  };
  HWND c = MakeCombo(CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS);
  // With fixed-height drawing the field and the list rows are measured once each, not once for
  // each of the four items.
  EXPECT_EQ(measured, (std::vector<std::pair<UINT, UINT>>{{static_cast<UINT>(-1), ODT_COMBOBOX}, {0, ODT_COMBOBOX}}));
  EXPECT_EQ(SendMessageW(c, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0), 20);
  EXPECT_EQ(SendMessageW(c, CB_GETITEMHEIGHT, 0, 0), 18);
  RECT wr{};
  GetWindowRect(c, &wr);
  EXPECT_EQ(wr.bottom - wr.top, 24);
  SendMessageW(c, CB_SETCURSEL, 1, 0);
  SetFocus(c);
  drawn.clear();
  UpdateWindow(c);
  ASSERT_FALSE(drawn.empty());
  // The last drawing counts, since the field may be painted more than once; it shows item 1,
  // marked as the field part and as selected while the combo has the focus.
  EXPECT_EQ(drawn.back(), std::make_pair(1u, ODS_COMBOBOXEDIT | ODS_SELECTED));
  drawn.clear();
  SendMessageW(c, CB_SHOWDROPDOWN, TRUE, 0);
  UpdateWindow(Info(c).hwndList);
  EXPECT_EQ(drawn.size(), 4u);
  SendMessageW(c, CB_SHOWDROPDOWN, FALSE, 0);
}

TEST_F(ComboBox, PaintsTheSelectedText) {
  HWND c = MakeCombo(CBS_DROPDOWNLIST);
  const RECT item = Info(c).rcItem;
  UpdateWindow(c);
  EXPECT_EQ(DarkPixels(c, item), 0);
  SendMessageW(c, CB_SETCURSEL, 0, 0);
  UpdateWindow(c);
  EXPECT_GT(DarkPixels(c, item), 20);
  // The dropped list paints its items; the selected one highlighted.
  SendMessageW(c, CB_SHOWDROPDOWN, TRUE, 0);
  HWND list = Info(c).hwndList;
  UpdateWindow(list);
  // Apple is item 0, so the highlight is looked for in the first 16 pixels and dark text in the
  // three rows below, 16 to 64.
  EXPECT_GT(PixelsOf(list, {0, 0, 40, 16}, GetSysColor(COLOR_HIGHLIGHT)), 100);
  EXPECT_GT(DarkPixels(list, {0, 16, 60, 64}), 30);
  SendMessageW(c, CB_SHOWDROPDOWN, FALSE, 0);

  // A drop-down combo's edit asks the combo's parent for its colours.
  HWND dd = MakeCombo(CBS_DROPDOWN, {10, 150, 160, 250});
  g_notes.clear();
  InvalidateRect(Info(dd).hwndItem, nullptr, TRUE);
  UpdateWindow(Info(dd).hwndItem);
  EXPECT_NE(std::find(g_notes.begin(), g_notes.end(), ctltest::Note{WM_CTLCOLOREDIT, 0}), g_notes.end());
}

// The documented combo box behaviour, one row each (items Apple, Banana, Cherry, Date).
TEST_F(ComboBox, DocumentedBehaviour) {
  using ctltest::Send;
  using ctltest::Then;
  constexpr DWORD Drop = CBS_DROPDOWN, List = CBS_DROPDOWNLIST, Simple = CBS_SIMPLE;
  // Gives a function that reads the list's style when the row runs and keeps only the masked bits,
  // so a row can also state which bits must be missing: one row has WS_POPUP in the mask but not
  // in the expected value.
  auto listStyle = [](DWORD mask) {
    return [=](HWND c) { return static_cast<LRESULT>(GetWindowLongPtrW(Info(c).hwndList, GWL_STYLE) & mask); };
  };
  auto listTopmost = [](HWND c) {
    return static_cast<LRESULT>(GetWindowLongPtrW(Info(c).hwndList, GWL_EXSTYLE) & WS_EX_TOPMOST);
  };
  // A key press has no answer of its own, so 0 is returned and the rows that press keys expect 0.
  auto key = [](int vk, const char* mods = "") { return [=](HWND) { Press(vk, mods); return LRESULT{0}; }; };
  auto focus = [](HWND c) { SetFocus(c); return LRESULT{0}; };
  auto show = [](BOOL on) { return Send(CB_SHOWDROPDOWN, static_cast<WPARAM>(on)); };
  // A row gives its name, style, preparation, action, expected answer, further queries with their
  // answers, and the codes in order. Codes from the preparation do not count: the row that closes
  // the list drops it first, yet expects CBN_CLOSEUP alone. In a Then chain the last step gives
  // the answer. Blueberry sorts between Banana and Cherry, hence index 2.
  const ctltest::Behaviour rows[] = {
      // The list window.
      {"the drop-down list is a child of the desktop window, clipping its siblings", Drop, {},
       [](HWND c) {
         const HWND l = Info(c).hwndList;
         return LRESULT{GetAncestor(l, GA_PARENT) == GetDesktopWindow()};
       },
       1, {}, {}},
      {"the drop-down list has WS_CHILD and WS_CLIPSIBLINGS, not WS_POPUP", List, {},
       listStyle(WS_CHILD | WS_CLIPSIBLINGS | WS_POPUP), WS_CHILD | WS_CLIPSIBLINGS, {}, {}},
      {"the list has no WS_VSCROLL unless the combo box asks", List, {}, listStyle(WS_VSCROLL), 0, {}, {}},
      {"the list has WS_VSCROLL when the combo box has it", List | WS_VSCROLL, {}, listStyle(WS_VSCROLL), WS_VSCROLL,
       {}, {}},
      {"the scroll-bar styles go to the list: the field itself keeps none and its client area is whole",
       List | WS_VSCROLL | WS_HSCROLL, {},
       [](HWND c) {
         RECT client{}, window{};
         GetClientRect(c, &client);
         GetWindowRect(c, &window);
         const bool styled = (GetWindowLongPtrW(c, GWL_STYLE) & (WS_VSCROLL | WS_HSCROLL)) != 0;
         // A scroll bar or frame would make the client area smaller than the window, so equal
         // width and height show that nothing was taken from the field.
         return LRESULT{!styled && client.right == window.right - window.left && client.bottom == window.bottom - window.top};
       },
       1, {}, {}},
      {"the list has LBS_HASSTRINGS when the combo box has CBS_HASSTRINGS", List | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS,
       {}, listStyle(LBS_HASSTRINGS), LBS_HASSTRINGS, {}, {}},
      {"the list of a simple combo box is its child", Simple, {},
       [](HWND c) { return LRESULT{GetParent(Info(c).hwndList) == c}; }, 1, {}, {}},
      {"the closed list is not topmost", Drop, {}, listTopmost, 0, {}, {}},
      {"the dropped list is topmost", Drop, show(TRUE), listTopmost, WS_EX_TOPMOST, {{CB_GETDROPPEDSTATE, 0, 0, TRUE}},
       {}},
      {"closing the list ends its topmost state", Drop, show(TRUE), Then({show(FALSE), listTopmost}), 0,
       {{CB_GETDROPPEDSTATE, 0, 0, FALSE}}, {CBN_CLOSEUP}},
      {"CB_GETCOMBOBOXINFO gives the list window", List, {},
       [](HWND c) {
         char16_t cls[32]{};
         GetClassNameW(Info(c).hwndList, cls, 32);
         return LRESULT{std::u16string(cls) == u"ComboLBox"};
       },
       1, {}, {}},
      {"CB_GETCOMBOBOXINFO gives the edit as the item window", Drop, {},
       [](HWND c) { return LRESULT{Info(c).hwndItem == GetDlgItem(c, kComboEditId)}; }, 1, {}, {}},
      {"CB_GETCOMBOBOXINFO shows the button pressed while dropped", Drop, show(TRUE),
       [](HWND c) { return static_cast<LRESULT>(Info(c).stateButton); }, STATE_SYSTEM_PRESSED, {}, {}},
      {"CB_GETCOMBOBOXINFO: a simple combo box has no button", Simple, {},
       [](HWND c) { return static_cast<LRESULT>(Info(c).stateButton); }, STATE_SYSTEM_INVISIBLE, {}, {}},
      {"CB_GETCOMBOBOXINFO with a wrong cbSize fails", Drop, {},
       [](HWND c) {
         COMBOBOXINFO i{};
         return SendMessageW(c, CB_GETCOMBOBOXINFO, 0, reinterpret_cast<LPARAM>(&i));
       },
       FALSE, {}, {}},

      // Messages.
      {"CB_ADDSTRING answers the index, sorted under CBS_SORT", Drop | CBS_SORT, {},
       Send(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Blueberry")), 2, {{CB_GETCOUNT, 0, 0, 5}}, {}},
      {"CB_INSERTSTRING past the end fails", Drop, {}, Send(CB_INSERTSTRING, 9, reinterpret_cast<LPARAM>(u"x")),
       CB_ERR, {}, {}},
      {"CB_DELETESTRING answers the items left", Drop, {}, Send(CB_DELETESTRING, 0), 3, {}, {}},
      {"CB_SETCURSEL shows the item and reports nothing", Drop, {}, Send(CB_SETCURSEL, 2), 2,
       {{CB_GETCURSEL, 0, 0, 2}, {WM_GETTEXTLENGTH, 0, 0, 6}}, {}},
      {"CB_SETCURSEL -1 clears the selection and the field and answers CB_ERR", Drop, Send(CB_SETCURSEL, 1),
       Send(CB_SETCURSEL, static_cast<WPARAM>(-1)), CB_ERR, {{CB_GETCURSEL, 0, 0, CB_ERR}, {WM_GETTEXTLENGTH, 0, 0, 0}},
       {}},
      {"CB_GETLBTEXTLEN of no item fails", Drop, {}, Send(CB_GETLBTEXTLEN, 4), CB_ERR, {}, {}},
      {"CB_LIMITTEXT answers TRUE, also for a drop-down list (no edit to limit)", List, {}, Send(CB_LIMITTEXT, 3), TRUE,
       {}, {}},
      {"CB_SETEDITSEL of a drop-down list answers CB_ERR", List, {}, Send(CB_SETEDITSEL, 0, MAKELPARAM(0, 2)), CB_ERR,
       {}, {}},
      {"CB_LIMITTEXT limits the edit", Drop, {}, Send(CB_LIMITTEXT, 3), TRUE, {}, {}},
      {"CB_SHOWDROPDOWN answers TRUE and reports CBN_DROPDOWN", List, {}, show(TRUE), TRUE,
       {{CB_GETDROPPEDSTATE, 0, 0, TRUE}}, {CBN_DROPDOWN}},
      {"choice: CB_SHOWDROPDOWN of a simple combo box changes nothing", Simple, {}, show(TRUE), TRUE,
       {{CB_GETDROPPEDSTATE, 0, 0, FALSE}}, {}},
      {"CB_SETEXTENDEDUI is read back", List, {}, Send(CB_SETEXTENDEDUI, TRUE), CB_OKAY,
       {{CB_GETEXTENDEDUI, 0, 0, TRUE}}, {}},
      {"CB_RESETCONTENT empties the list", Drop, {}, Send(CB_RESETCONTENT), CB_OKAY, {{CB_GETCOUNT, 0, 0, 0}}, {}},

      // Notifications in order.
      {"the focus arriving reports CBN_SETFOCUS", List, {}, focus, 0, {}, {CBN_SETFOCUS}},
      {"Down on a closed drop-down list selects the next item: CBN_SELCHANGE", List,
       Then({focus, Send(CB_SETCURSEL, 0)}), key(VK_DOWN), 0, {{CB_GETCURSEL, 0, 0, 1}}, {CBN_SELCHANGE}},
      {"Alt+Down drops the list: CBN_DROPDOWN", List, focus, key(VK_DOWN, "%"), 0, {{CB_GETDROPPEDSTATE, 0, 0, TRUE}},
       {CBN_DROPDOWN}},
      {"Escape closes it without a choice: CBN_SELENDCANCEL, CBN_CLOSEUP", List, Then({focus, key(VK_DOWN, "%")}),
       key(VK_ESCAPE), 0, {{CB_GETDROPPEDSTATE, 0, 0, FALSE}}, {CBN_SELENDCANCEL, CBN_CLOSEUP}},
      {"choice: Enter after moving in the dropped list: CBN_SELCHANGE at the move, then CBN_SELENDOK, CBN_CLOSEUP",
       List, Then({focus, key(VK_DOWN, "%")}), Then({key(VK_DOWN), key(VK_RETURN)}), 0,
       {{CB_GETCURSEL, 0, 0, 0}, {CB_GETDROPPEDSTATE, 0, 0, FALSE}}, {CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}},
      {"typing in the edit reports CBN_EDITUPDATE then CBN_EDITCHANGE", Drop, focus,
       [](HWND) { Type(u"a"); return LRESULT{0}; }, 0, {}, {CBN_EDITUPDATE, CBN_EDITCHANGE}},
  };
  CheckTable(rows, [&](DWORD style) { return MakeCombo(style); });
}

}  // namespace
