/*
 * Drives list view controls with injected mouse and key input and with messages, then compares
 * selection, geometry, pixels and the notifications the parent received. The main fixture builds a
 * list inside a host window and hooks NotifyAnswer, so a notification is first recorded in seen_
 * and can then be answered by a test's answer_ callback. Time is moved by hand through clock_,
 * which decides whether two clicks pair up, when a label edit starts and when a tip appears. Most
 * tests follow one order: build the list, clear seen_, act, let messages or painting run, compare.
 * Two tests at the start check the index ranges and selection rules without a window.
 */
#include "win32/listview.h"

#include <functional>
#include <string>
#include <vector>

#include "control_host.h"
#include "listview_model.h"
#include "testing/python_tool.h"
#include "testing/scratch_path.h"
#include "ui_driver/driver.h"
#include "win32/edit.h"
#include "win32/gdi_bitmap.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_draw.h"
#include "win32/syscolor.h"
#include "win32/header.h"
#include "win32/menu.h"
#include "win32/ownerdraw.h"
#include "win32/scrollbar.h"
#include "win32/sysmetrics.h"
#include "win32/tickclock.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_window_dc.h"

namespace {

using ctltest::Events;
using ctltest::HostTest;
using ctltest::NotifyAnswer;
using win32::comctl::LvApplySelect;
using win32::comctl::LvIndexSet;
using win32::comctl::LvSelectionState;
using win32::comctl::LvSelectOp;

// A notification as the parent saw it: code, item, and two values that depend on the code (new
// and old state for item changes, from and to for ranges, sub-item for clicks).
struct LvSeen {
  // Notification codes are small negative numbers held in an unsigned type, which is why the
  // stream operator below prints them as int: NM_CLICK shows as -2.
  UINT code;
  // It is -1 when the notification concerns no single item, such as a range, a key press or a
  // column click.
  int item;
  int a = 0;
  int b = 0;
  // All four fields take part, so a test that leaves a and b out of an expected entry asserts that
  // they were 0.
  bool operator==(const LvSeen&) const = default;
};

std::ostream& operator<<(std::ostream& o, const LvSeen& s) {
  return o << "{" << static_cast<int>(s.code) << ", " << s.item << ", " << s.a << ", " << s.b << "}";
}

// The preprocessor splits macro arguments at commas inside braces but not inside parentheses, so
// Ints({0, 1, 3}) can stand in EXPECT_EQ where a bare braced list could not.
std::vector<int> Ints(std::initializer_list<int> v) { return v; }

// Copies at most cap - 1 characters and always terminates when cap is positive: "asked" into a
// buffer of 4 gives "ask". With cap 0 nothing is written.
void LvCopy(LPWSTR to, const char16_t* from, int cap) {
  int k = 0;
  for (; from[k] && k + 1 < cap; ++k) to[k] = from[k];
  if (cap > 0) to[k] = 0;
}

constexpr int kLvVkF2Test = 0x71;

// Fixed metrics: rows are 19 pixels (16-pixel font + 3), the header 26; row i is centred at
// y = 26 + 19 i + 9 while the list is scrolled to the top.
constexpr int kRow = 19;
constexpr int kHeader = 26;
// Holds only in report view with the header shown; tests of other views work out their own
// positions. RowY(3) is 26 + 57 + 9 = 92.
int RowY(int i) { return kHeader + kRow * i + kRow / 2; }

// The fixture for most of the window tests. A test puts its list in list_ and may set veto_ or
// answer_; helpers that take a handle work on any list, which lets a test use a second one.
class ListViewTest : public HostTest {
 public:
  // A report list with columns Name 100, Size 60, Type 80 and `count` items "Item k" with sizes.
  HWND Make(DWORD style = 0, int count = 10, RECT r = {0, 0, 300, 200}) {
    HWND h = Child(WC_LISTVIEWW, LVS_REPORT | style, r, 300);
    // The fixed font comes first because the row height, the header height and the text widths the
    // tests expect depend on it.
    UseFixedFont(h);
    const std::pair<const char16_t*, int> cols[] = {{u"Name", 100}, {u"Size", 60}, {u"Type", 80}};
    // Serves as the column index and also picks the alignment: column 1, Size, is the one aligned
    // right.
    int c = 0;
    for (auto [text, width] : cols) {
      LVCOLUMNW col{};
      col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
      col.pszText = const_cast<LPWSTR>(text);
      col.cx = width;
      col.fmt = c == 1 ? LVCFMT_RIGHT : LVCFMT_LEFT;
      EXPECT_EQ(c, ListView_InsertColumn(h, c, &col));
      ++c;
    }
    // An owner-data list stores no items and refuses insertion, so count is ignored for it and the
    // test sets the item count itself. Otherwise item i gets lParam 100 + i, which lets a
    // notification be traced to its item after indexes have moved.
    if (!(style & LVS_OWNERDATA))
      for (int i = 0; i < count; ++i)
        Add(h, i, u"Item " + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)), 100 + i);
    // Recording starts after the columns and items are in, so the notifications of the set-up do
    // not appear in seen_.
    Watch();
    return h;
  }
  // Returns the index where the item landed, which in a sorted list can differ from at; the
  // sub-item text is therefore set through the returned index. The text must not be empty, since
  // its last character becomes the sub-item: "Item 3" gives "#3".
  static int Add(HWND h, int at, const std::u16string& text, LPARAM param) {
    LVITEMW it{};
    it.mask = LVIF_TEXT | LVIF_PARAM;
    it.iItem = at;
    it.pszText = const_cast<LPWSTR>(text.c_str());
    it.lParam = param;
    const int i = ListView_InsertItem(h, &it);
    ListView_SetItemText(h, i, 1, (u"#" + text.substr(text.size() - 1)).c_str());
    return i;
  }
  // Records list view notifications from now on; veto_ answers LVN_ITEMCHANGING for that item.
  void Watch() {
    seen_.clear();
    // The answer starts as what Record returns, and answer_ may overwrite it through the pointer.
    // The bool that answer_ returns is not looked at here, so an expression such as code == X &&
    // (*r = TRUE) works through its side effect.
    NotifyAnswer() = [this](NMHDR* n) -> LRESULT {
      LRESULT r = Record(n);
      if (answer_) answer_(n, &r);
      return r;
    };
  }
  // Returns nonzero in one case, to veto a change; the other notifications it knows or ignores are
  // answered with 0.
  LRESULT Record(NMHDR* n) {
    {
      switch (n->code) {
        case LVN_ITEMCHANGING:
        case LVN_ITEMCHANGED: {
          auto* nm = reinterpret_cast<NMLISTVIEW*>(n);
          // Changes of text, image or lParam also arrive under these codes and are left out, so
          // seen_ shows state changes alone.
          if (!(nm->uChanged & LVIF_STATE)) break;
          seen_.push_back({n->code, nm->iItem, static_cast<int>(nm->uNewState), static_cast<int>(nm->uOldState)});
          // TRUE in answer to LVN_ITEMCHANGING forbids the change. LVN_ITEMCHANGED comes after the
          // fact, so it is not answered with a veto.
          return n->code == LVN_ITEMCHANGING && nm->iItem == veto_;
        }
        case LVN_ODSTATECHANGED: {
          auto* nm = reinterpret_cast<NMLVODSTATECHANGE*>(n);
          seen_.push_back({n->code, -1, nm->iFrom, nm->iTo});
          break;
        }
        case LVN_ODCACHEHINT: {
          auto* nm = reinterpret_cast<NMLVCACHEHINT*>(n);
          seen_.push_back({n->code, -1, nm->iFrom, nm->iTo});
          break;
        }
        case NM_CLICK:
        case NM_DBLCLK:
        case NM_RCLICK:
        case LVN_ITEMACTIVATE: {
          // The click notifications and LVN_ITEMACTIVATE share this structure; only item and
          // sub-item are kept, not the point or the key flags.
          auto* nm = reinterpret_cast<NMITEMACTIVATE*>(n);
          seen_.push_back({n->code, nm->iItem, nm->iSubItem});
          break;
        }
        case LVN_BEGINDRAG:
        case LVN_BEGINRDRAG:
        case LVN_COLUMNCLICK:
        case LVN_INSERTITEM:
        case LVN_DELETEITEM:
        case LVN_DELETEALLITEMS: {
          auto* nm = reinterpret_cast<NMLISTVIEW*>(n);
          // lParam is the item's own value, so a drag of item 2 is recorded with 102. For a column
          // click the item is -1 and the sub-item is the column.
          seen_.push_back({n->code, nm->iItem, nm->iSubItem, static_cast<int>(nm->lParam)});
          break;
        }
        case LVN_KEYDOWN:
          // The virtual key goes into a, and the item is -1 because the key belongs to the list as
          // a whole.
          seen_.push_back({n->code, -1, reinterpret_cast<NMLVKEYDOWN*>(n)->wVKey});
          break;
        case NM_RETURN:
          seen_.push_back({n->code, -1});
          break;
        default:
          break;
      }
      return 0;
    }
  }
  // Only the notifications with the given codes.
  std::vector<LvSeen> Only(std::initializer_list<UINT> codes) const {
    // The order of arrival is kept across different codes, so one comparison can check both what
    // was sent and in which sequence.
    std::vector<LvSeen> out;
    for (const LvSeen& s : seen_)
      if (std::find(codes.begin(), codes.end(), s.code) != codes.end()) out.push_back(s);
    return out;
  }
  static std::vector<int> Selected(HWND h) {
    std::vector<int> out;
    // LVM_GETNEXTITEM looks after the given index, so -1 includes item 0 and passing i steps on.
    // The result is ascending and ends at the first -1.
    for (int i = ListView_GetNextItem(h, -1, LVNI_SELECTED); i >= 0; i = ListView_GetNextItem(h, i, LVNI_SELECTED))
      out.push_back(i);
    return out;
  }
  static std::u16string Text(HWND h, int i, int sub = 0) {
    // The zeroed buffer makes a failed query read as an empty text; longer texts are cut at 63
    // characters.
    WCHAR buf[64] = {};
    ListView_GetItemText(h, i, sub, buf, 64);
    return buf;
  }
  // A click that is never taken for the second half of a double click.
  void ClickAt(POINT p, std::initializer_list<int> keys = {}) {
    // Two seconds are well past the double-click time, so an earlier click at the same place
    // cannot pair with this one. Tests that want a double click call Click twice without moving
    // the clock.
    clock_.Advance(2000);
    // The modifiers stay down through press and release, since a selection may be settled at
    // either, and are let go before the queue is drained.
    for (int k : keys) win32::InjectKey(k, true);
    Click(p);
    for (int k : keys) win32::InjectKey(k, false);
    win32::PumpUntilIdle();
  }
  // Does for a key what ClickAt does for the mouse, but leaves the clock alone.
  void Chord(int vk, std::initializer_list<int> keys = {}) {
    for (int k : keys) win32::InjectKey(k, true);
    Key(vk);
    for (int k : keys) win32::InjectKey(k, false);
    win32::PumpUntilIdle();
  }
  void TearDown() override {
    // Many answers capture locals of the test body by reference. Those are gone by now, while
    // tearing down the windows can still send notifications, so the callback must be dropped
    // first.
    answer_ = nullptr;
    HostTest::TearDown();
  }

  win32::ManualTickClock clock_;
  std::vector<LvSeen> seen_;
  // Item whose state changes are refused; tests set it after Make.
  int veto_ = -1;
  std::function<bool(NMHDR*, LRESULT*)> answer_;
  // Lives in the fixture because the table cases are lambdas without captures that reach the
  // current list through their ListViewTest argument.
  HWND list_ = nullptr;
};

// --- the model's index ranges

TEST(ListViewIndexSet, RangesMergeSplitAndShift) {
  // Ranges include both ends. The expected lists show the form the set must keep: ascending,
  // without overlap, and with touching ranges merged into one.
  struct Case {
    const char* what;
    std::function<void(LvIndexSet&)> act;
    std::vector<LvIndexSet::Range> ranges;
  } cases[] = {
      {"adjacent ranges merge",
       [](LvIndexSet& s) {
         s.Add(1, 3);
         s.Add(4, 6);
       },
       {{1, 6}}},
      {"a bridge joins two",
       [](LvIndexSet& s) {
         s.Add(1, 2);
         s.Add(6, 7);
         s.Add(3, 5);
       },
       {{1, 7}}},
      {"removal splits",
       [](LvIndexSet& s) {
         // Removing from the middle leaves the part on each side: 0 to 9 without 3 and 4 is 0 to 2
         // and 5 to 9.
         s.Add(0, 9);
         s.Remove(3, 4);
       },
       {{0, 2}, {5, 9}}},
      {"insert inside a range splits it",
       [](LvIndexSet& s) {
         // The new index 3 starts unselected and the old 3 and 4 become 4 and 5, so the range
         // breaks apart around it.
         s.Add(2, 4);
         s.InsertAt(3);
       },
       {{2, 2}, {4, 5}}},
      {"insert before shifts",
       [](LvIndexSet& s) {
         s.Add(2, 4);
         s.InsertAt(0);
       },
       {{3, 5}}},
      {"erasing the gap joins",
       [](LvIndexSet& s) {
         // Erasing unselected 3 moves 4 and 5 down to 3 and 4; they now touch the range 1 to 2 and
         // must merge with it.
         s.Add(1, 2);
         s.Add(4, 5);
         s.EraseAt(3);
       },
       {{1, 4}}},
      {"erasing a member shrinks",
       [](LvIndexSet& s) {
         s.Add(1, 3);
         s.EraseAt(2);
       },
       {{1, 2}}},
      {"truncate",
       [](LvIndexSet& s) {
         // Truncate takes a count, not a last index: 10 keeps the indexes 0 to 9, so the range 8
         // to 20 becomes 8 to 9.
         s.Add(0, 3);
         s.Add(8, 20);
         s.Truncate(10);
       },
       {{0, 3}, {8, 9}}},
      {"huge ranges",
       [](LvIndexSet& s) {
         // The last index is one below the largest int, so end + 1 still fits. A set that stored
         // its members one by one could not cope with this size.
         s.Add(0, 0x7FFFFFFE);
         s.Remove(5, 5);
       },
       {{0, 4}, {6, 0x7FFFFFFE}}},
  };
  for (const Case& c : cases) {
    LvIndexSet s;
    c.act(s);
    EXPECT_EQ(s.Ranges(), c.ranges) << c.what;
  }
  LvIndexSet a, b;
  a.Add(0, 5);
  b.Add(3, 8);
  // The difference is symmetric, holding what is in exactly one of the sets. 0 to 5 against 3 to 8
  // share 3 to 5, which leaves 0 to 2 and 6 to 8, the items whose state would change.
  EXPECT_EQ(LvIndexSet::Difference(a, b), (std::vector<LvIndexSet::Range>{{0, 2}, {6, 8}}));
  // Next and Previous exclude the index they are given, and -1 means there is none.
  EXPECT_EQ(a.Next(2), 3);
  EXPECT_EQ(a.Next(5), -1);
  EXPECT_EQ(a.Previous(3), 2);
  EXPECT_EQ(b.Count(), 6);
}

TEST(ListViewSelectionAlgebra, OperationsFromAState) {
  LvSelectionState start;
  start.selected.Add(2, 2);
  start.focus = 2;
  start.anchor = 2;
  // Range runs from the anchor and leaves it in place, whereas Only and Toggle move the anchor
  // along with the focus. FocusOnly touches neither the selection nor the anchor. With single set,
  // Range and Toggle on another item both end as Only.
  struct Case {
    const char* what;
    LvSelectOp op;
    int item;
    bool single;
    std::vector<LvIndexSet::Range> selected;
    int focus, anchor;
  } cases[] = {
      {"only", LvSelectOp::Only, 5, false, {{5, 5}}, 5, 5},
      {"toggle adds", LvSelectOp::Toggle, 5, false, {{2, 2}, {5, 5}}, 5, 5},
      {"toggle removes", LvSelectOp::Toggle, 2, false, {}, 2, 2},
      {"range from the anchor", LvSelectOp::Range, 5, false, {{2, 5}}, 5, 2},
      {"range upwards", LvSelectOp::Range, 0, false, {{0, 2}}, 0, 2},
      {"focus only", LvSelectOp::FocusOnly, 7, false, {{2, 2}}, 7, 2},
      {"single select: range is only", LvSelectOp::Range, 5, true, {{5, 5}}, 5, 5},
      {"single select: toggle replaces", LvSelectOp::Toggle, 5, true, {{5, 5}}, 5, 5},
  };
  for (const Case& c : cases) {
    // The result is a new state, so each case begins again from item 2 selected, focused and
    // anchored.
    const LvSelectionState s = LvApplySelect(start, c.op, c.item, c.single);
    EXPECT_EQ(s.selected.Ranges(), c.selected) << c.what;
    EXPECT_EQ(s.focus, c.focus) << c.what;
    EXPECT_EQ(s.anchor, c.anchor) << c.what;
  }
  LvSelectionState other = start;
  other.selected.Add(8, 9);
  // Toggling 4 adds it and moves the anchor there; AddRange then adds 4 to 6. Unlike Range it
  // keeps what was selected elsewhere, here 2 and 8 to 9.
  const LvSelectionState added =
      LvApplySelect(LvApplySelect(other, LvSelectOp::Toggle, 4, false), LvSelectOp::AddRange, 6, false);
  EXPECT_EQ(added.selected.Ranges(), (std::vector<LvIndexSet::Range>{{2, 2}, {4, 6}, {8, 9}}));
  EXPECT_EQ(added.anchor, 4);
}

// --- selection through the mouse and keys

TEST_F(ListViewTest, ClicksAndKeysSelectWithFocusAndAnchor) {
  const int S = LVIS_SELECTED, F = LVIS_FOCUSED;
  // Each case runs on a new list of ten items, and act receives the fixture so that it can click
  // and press keys there.
  struct Case {
    const char* what;
    DWORD style;
    std::function<void(ListViewTest&)> act;
    std::vector<int> selected;
    int focus, anchor;
  } cases[] = {
      {"click",
       0,
       [](ListViewTest& t) {
         t.ClickAt({20, RowY(3)});
       },
       {3},
       3,
       3},
      {"click, ctrl+click",
       0,
       [](ListViewTest& t) {
         t.ClickAt({20, RowY(1)});
         // A ctrl+click moves the anchor as well as the focus, so a later shift+click would start
         // from 4.
         t.ClickAt({20, RowY(4)}, {VK_CONTROL});
       },
       {1, 4},
       4,
       4},
      {"ctrl+click twice deselects",
       0,
       [](ListViewTest& t) {
         t.ClickAt({20, RowY(1)});
         t.ClickAt({20, RowY(4)}, {VK_CONTROL});
         // The second ctrl+click deselects item 4 but still leaves focus and anchor on it, so
         // neither has to lie on a selected item.
         t.ClickAt({20, RowY(4)}, {VK_CONTROL});
       },
       {1},
       4,
       4},
      {"shift+click from the anchor",
       0,
       [](ListViewTest& t) {
         t.ClickAt({20, RowY(2)});
         t.ClickAt({20, RowY(5)}, {VK_SHIFT});
       },
       {2, 3, 4, 5},
       5,
       2},
      {"shift+click again narrows to the anchor",
       0,
       [](ListViewTest& t) {
         t.ClickAt({20, RowY(2)});
         t.ClickAt({20, RowY(5)}, {VK_SHIFT});
         // The range is built anew from anchor 2, not added to the old one: 3 to 5 drop out and 1
         // to 2 remain.
         t.ClickAt({20, RowY(1)}, {VK_SHIFT});
       },
       {1, 2},
       1,
       2},
      {"ctrl+shift+click adds a range",
       0,
       [](ListViewTest& t) {
         t.ClickAt({20, RowY(0)});
         t.ClickAt({20, RowY(3)}, {VK_CONTROL});
         // The ctrl+click before it moved the anchor to 3, so the added range is 3 to 5, and item
         // 0 stays selected because ctrl is held.
         t.ClickAt({20, RowY(5)}, {VK_CONTROL, VK_SHIFT});
       },
       {0, 3, 4, 5},
       5,
       3},
      {"shift+down from an anchor",
       0,
       [](ListViewTest& t) {
         t.ClickAt({20, RowY(4)});
         t.Chord(VK_DOWN, {VK_SHIFT});
         t.Chord(VK_DOWN, {VK_SHIFT});
       },
       {4, 5, 6},
       6,
       4},
      {"shift+up past the anchor",
       0,
       [](ListViewTest& t) {
         t.ClickAt({20, RowY(4)});
         // The selection goes from 4 to 5, back to 4 alone, then to 3 and 4: the range shrinks to
         // the anchor before it grows on the other side.
         t.Chord(VK_DOWN, {VK_SHIFT});
         t.Chord(VK_UP, {VK_SHIFT});
         t.Chord(VK_UP, {VK_SHIFT});
       },
       {3, 4},
       3,
       4},
      {"ctrl+arrow moves the focus only, ctrl+space selects",
       0,
       [](ListViewTest& t) {
         t.ClickAt({20, RowY(1)});
         // The two ctrl+down presses carry the focus from 1 to 3 while selection and anchor stay
         // at 1. Ctrl+space then adds item 3 and brings the anchor to it.
         t.Chord(VK_DOWN, {VK_CONTROL});
         t.Chord(VK_DOWN, {VK_CONTROL});
         t.Chord(VK_SPACE, {VK_CONTROL});
       },
       {1, 3},
       3,
       3},
      {"arrow replaces the selection",
       0,
       [](ListViewTest& t) {
         t.ClickAt({20, RowY(1)});
         t.ClickAt({20, RowY(3)}, {VK_SHIFT});
         // The step starts from the focus, 3, not from the anchor, 1.
         t.Key(VK_DOWN);
       },
       {4},
       4,
       4},
      {"home and end",
       0,
       [](ListViewTest& t) {
         t.ClickAt({20, RowY(3)});
         t.Chord(VK_END, {VK_SHIFT});
       },
       {3, 4, 5, 6, 7, 8, 9},
       9,
       3},
      {"click on empty space deselects, focus stays",
       0,
       [](ListViewTest& t) {
         t.ClickAt({20, RowY(2)});
         // x 270 is right of the columns, which end at 240, but still inside the 300-pixel list.
         t.ClickAt({270, RowY(2)});
       },
       {},
       2,
       2},
      {"ctrl+A selects all",
       0,
       [](ListViewTest& t) {
         t.ClickAt({20, RowY(2)});
         // Changes the selection alone; focus and anchor stay where the click put them.
         t.Chord('A', {VK_CONTROL});
       },
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
       2,
       2},
      {"single select ignores shift and ctrl+A",
       LVS_SINGLESEL,
       [](ListViewTest& t) {
         t.ClickAt({20, RowY(1)});
         // With a single selection the shift+click acts as a plain click and so moves the anchor
         // to 4 too.
         t.ClickAt({20, RowY(4)}, {VK_SHIFT});
         t.Chord('A', {VK_CONTROL});
       },
       {4},
       4,
       4},
      {"full-row select takes clicks on sub-items",
       LVS_SHOWSELALWAYS,
       [](ListViewTest& t) {
         ListView_SetExtendedListViewStyle(t.list_, LVS_EX_FULLROWSELECT);
         // x 180 lies in the third column, 160 to 240, where a click without full-row select would
         // hit no item.
         t.ClickAt({180, RowY(6)});
       },
       {6},
       6,
       6},
  };
  for (const Case& c : cases) {
    list_ = Make(c.style);
    c.act(*this);
    EXPECT_EQ(Selected(list_), c.selected) << c.what;
    EXPECT_EQ(ListView_GetNextItem(list_, -1, LVNI_FOCUSED), c.focus) << c.what;
    // The selection mark is the control's name for the anchor.
    EXPECT_EQ(ListView_GetSelectionMark(list_), c.anchor) << c.what;
    EXPECT_EQ(static_cast<int>(ListView_GetSelectedCount(list_)), static_cast<int>(c.selected.size())) << c.what;
    // Recording stops before the list is destroyed, and the next case installs it again through
    // Make.
    NotifyAnswer() = nullptr;
    DestroyWindow(list_);
  }
  // The notifications of one step: each item that changes, ascending, asked then told.
  list_ = Make();
  ClickAt({20, RowY(1)});
  seen_.clear();
  ClickAt({20, RowY(3)}, {VK_SHIFT});
  // Item 1 stays selected and loses only the focus, item 2 is selected, and item 3 gets both bits.
  // Each entry gives the new state, then the old one.
  EXPECT_EQ(Only({LVN_ITEMCHANGED}),
            (std::vector<LvSeen>{
                {LVN_ITEMCHANGED, 1, S, S | F}, {LVN_ITEMCHANGED, 2, S, 0}, {LVN_ITEMCHANGED, 3, S | F, 0}}));
  EXPECT_EQ(Only({LVN_ITEMCHANGING}).size(), 3u);
  EXPECT_EQ(Only({NM_CLICK}), (std::vector<LvSeen>{{NM_CLICK, 3, 0}}));
}

TEST_F(ListViewTest, AVetoedItemKeepsItsState) {
  list_ = Make();
  // Item 2 lies inside the range selected below, so the test shows that a refusal skips that item
  // alone and does not stop the rest of the range.
  veto_ = 2;
  ClickAt({20, RowY(0)});
  ClickAt({20, RowY(3)}, {VK_SHIFT});
  EXPECT_EQ(Selected(list_), Ints({0, 1, 3}));
  // Index -1 addresses all items; with state 0 and the selected bit in the mask it clears the
  // selection.
  ListView_SetItemState(list_, -1, 0, LVIS_SELECTED);
  EXPECT_EQ(Selected(list_), Ints({}));
  // The veto applies to a change asked for by message just as it does to one made with the mouse.
  ListView_SetItemState(list_, 2, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(Selected(list_), Ints({}));
}

TEST_F(ListViewTest, PressingASelectionKeepsItForADragAndNarrowsAtRelease) {
  list_ = Make();
  ClickAt({20, RowY(1)});
  ClickAt({20, RowY(3)}, {VK_SHIFT});
  seen_.clear();
  // Press does not move the clock as ClickAt does, so it is done here to keep this press from
  // counting as a double click.
  clock_.Advance(2000);
  Press({20, RowY(2)});
  EXPECT_EQ(Selected(list_), Ints({1, 2, 3}));
  const int drag = GetSystemMetrics(SM_CXDRAG);
  // Moving by exactly the system drag distance is enough to begin a drag.
  MoveTo({20 + drag, RowY(2)});
  Release({20 + drag, RowY(2)});
  // 102 is the lParam of item 2, the one under the button. A press that becomes a drag sends no
  // NM_CLICK when it is released, and the selection stays whole so that all three items can be
  // dragged.
  EXPECT_EQ(Only({LVN_BEGINDRAG, NM_CLICK}), (std::vector<LvSeen>{{LVN_BEGINDRAG, 2, 0, 102}}));
  EXPECT_EQ(Selected(list_), Ints({1, 2, 3}));
  // Without a drag the same press ends as a click, and the release narrows the selection to the
  // item clicked.
  ClickAt({20, RowY(2)});
  EXPECT_EQ(Selected(list_), Ints({2}));
}

TEST_F(ListViewTest, ClicksKeysAndActivation) {
  list_ = Make();
  ClickAt({150, RowY(2)});  // beside the first column without full-row select: nowhere
  // The click is still reported, with item -1 but with the column it fell in, since x 150 is
  // inside Size, 100 to 160.
  EXPECT_EQ(Only({NM_CLICK}), (std::vector<LvSeen>{{NM_CLICK, -1, 1}}));
  seen_.clear();
  clock_.Advance(2000);
  // No time passes between the two clicks, so they form a double click: the second one reports
  // NM_DBLCLK in place of NM_CLICK and then activates the item.
  Click({20, RowY(2)});
  Click({20, RowY(2)});
  EXPECT_EQ(Only({NM_CLICK, NM_DBLCLK, LVN_ITEMACTIVATE}),
            (std::vector<LvSeen>{{NM_CLICK, 2, 0}, {NM_DBLCLK, 2, 0}, {LVN_ITEMACTIVATE, 2, 0}}));
  seen_.clear();
  clock_.Advance(2000);
  // Button 1 is the right one. Its click also selects the item, which the Return key below relies
  // on for its target.
  ASSERT_TRUE(win32::InjectMouseButton(1, true, {20, RowY(5)}));
  ASSERT_TRUE(win32::InjectMouseButton(1, false, {20, RowY(5)}));
  win32::PumpUntilIdle();
  EXPECT_EQ(Only({NM_RCLICK}), (std::vector<LvSeen>{{NM_RCLICK, 5, 0}}));
  EXPECT_EQ(Selected(list_), Ints({5}));
  seen_.clear();
  Key(VK_RETURN);
  // The raw key comes first, then NM_RETURN, then the activation of the focused item 5.
  EXPECT_EQ(Only({LVN_KEYDOWN, NM_RETURN, LVN_ITEMACTIVATE}),
            (std::vector<LvSeen>{{LVN_KEYDOWN, -1, VK_RETURN}, {NM_RETURN, -1}, {LVN_ITEMACTIVATE, 5, 0}}));
}

// The host's context-menu requests, counted by a subclass of the host window.
int g_lvContextMenus = 0;
// The host's own window procedure, kept while one of the two subclasses below is installed. They
// forward to it what they do not handle themselves, so it must be set before they run and put back
// at the end of the test.
WNDPROC g_lvHostProc = nullptr;
// Counts and still forwards the message; WM_NOTIFY passes through as well, so recording into seen_
// goes on.
LRESULT CALLBACK LvCountContextMenus(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_CONTEXTMENU) ++g_lvContextMenus;
  return CallWindowProcW(g_lvHostProc, h, m, w, l);
}

TEST_F(ListViewTest, RightButtonClicksAskForAContextMenuAndDragsStartARightDrag) {
  list_ = Make();
  // The counter is a global and is cleared so that the test can also be repeated in one process.
  g_lvContextMenus = 0;
  g_lvHostProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(host_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(LvCountContextMenus)));
  // Must return void, because ASSERT_TRUE leaves a function with a plain return. A failure
  // therefore ends this helper, not the test.
  auto right = [](bool down, POINT p) {
    ASSERT_TRUE(win32::InjectMouseButton(1, down, p));
    win32::PumpUntilIdle();
  };
  clock_.Advance(2000);
  right(true, {20, RowY(3)});
  right(false, {20, RowY(3)});
  EXPECT_EQ(g_lvContextMenus, 1);
  // A parent that handles NM_RCLICK keeps the menu away.
  answer_ = [](NMHDR* n, LRESULT* r) { return n->code == NM_RCLICK && (*r = TRUE); };
  clock_.Advance(2000);
  right(true, {20, RowY(3)});
  right(false, {20, RowY(3)});
  EXPECT_EQ(g_lvContextMenus, 1);
  seen_.clear();
  clock_.Advance(2000);
  right(true, {20, RowY(4)});
  // The vertical drag distance counts just as the horizontal one does.
  MoveTo({20, RowY(4) + GetSystemMetrics(SM_CYDRAG)});
  right(false, {20, RowY(4) + GetSystemMetrics(SM_CYDRAG)});
  // The drag takes the place of the click, so NM_RCLICK is absent, and 104 is the lParam of item
  // 4. The press has already selected that item, as the next line checks.
  EXPECT_EQ(Only({LVN_BEGINRDRAG, NM_RCLICK}), (std::vector<LvSeen>{{LVN_BEGINRDRAG, 4, 0, 104}}));
  EXPECT_EQ(Selected(list_), Ints({4}));
  // Put back before the fixture tears down, so nothing after this test reaches the counting
  // procedure.
  SetWindowLongPtrW(host_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_lvHostProc));
}

// Owner-drawn rows: the host measures 30-pixel rows and records each WM_DRAWITEM.
std::vector<std::pair<int, UINT>> g_lvDrawn;  // item, state
LRESULT CALLBACK LvOwnerDrawHost(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_MEASUREITEM) {
    auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
    // Changes the height and leaves the other fields as the control filled them.
    if (mi->CtlType == ODT_LISTVIEW) mi->itemHeight = 30;
    return TRUE;
  }
  if (m == WM_DRAWITEM) {
    auto* di = reinterpret_cast<DRAWITEMSTRUCT*>(l);
    // A row drawn at the wrong height is not recorded, so such an error shows up below as a
    // missing entry.
    if (di->CtlType == ODT_LISTVIEW && di->rcItem.bottom - di->rcItem.top == 30)
      g_lvDrawn.push_back({static_cast<int>(di->itemID), di->itemState});
    return TRUE;
  }
  return CallWindowProcW(g_lvHostProc, h, m, w, l);
}

TEST_F(ListViewTest, OwnerDrawnRowsAreMeasuredAndDrawnByTheParent) {
  // The host is subclassed before the list exists, because a fixed-height owner-drawn control can
  // ask for its row height as early as its creation.
  g_lvHostProc =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(host_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(LvOwnerDrawHost)));
  // Without LVS_SHOWSELALWAYS a list that lacks the focus would not show the selection, and row 1
  // would then be drawn without ODS_SELECTED.
  list_ = Make(LVS_OWNERDRAWFIXED | LVS_SHOWSELALWAYS, 3);
  RECT r{};
  ASSERT_TRUE(ListView_GetItemRect(list_, 1, &r, LVIR_BOUNDS));
  EXPECT_EQ(r.bottom - r.top, 30);
  EXPECT_EQ(r.top, kHeader + 30);
  ListView_SetItemState(list_, 1, LVIS_SELECTED, LVIS_SELECTED);
  // Cleared after the state change, so that only the paint forced by UpdateWindow is counted.
  g_lvDrawn.clear();
  UpdateWindow(list_);
  EXPECT_EQ(g_lvDrawn, (std::vector<std::pair<int, UINT>>{{0, 0}, {1, ODS_SELECTED}, {2, 0}}));
  SetWindowLongPtrW(host_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_lvHostProc));
}

TEST_F(ListViewTest, HorizontalScrollingMovesTheHeaderWithTheCells) {
  list_ = Make(0, 3, {0, 0, 150, 120});
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(list_, SB_HORZ, &si));
  // The range is in pixels and its end is inclusive: columns of 100, 60 and 80 make 240, hence 0
  // to 239. With a page of 150 the furthest position is 90.
  EXPECT_EQ(si.nMax, 239);
  EXPECT_EQ(static_cast<int>(si.nPage), 150);
  ClickAt({20, RowY(0)});
  for (int k = 0; k < 20; ++k) Key(VK_RIGHT);  // as far as it goes
  RECT r{};
  ASSERT_TRUE(ListView_GetSubItemRect(list_, 0, 2, LVIR_BOUNDS, &r));
  // At the furthest position, 90, the last column ends at 240 - 90 = 150, the edge of the list.
  EXPECT_EQ(r.right, 150);
  HWND header = ListView_GetHeader(list_);
  RECT hr{};
  GetWindowRect(header, &hr);
  // The header window itself is moved left by 90 instead of scrolling its contents.
  EXPECT_EQ(hr.left, 150 - 240);
  // The header still answers where the cells are: a click on "Type" clicks column 2.
  ClickAt({120, 10});
  // Client x 120 is 210 in the scrolled row, which falls in column 2, 160 to 240.
  EXPECT_EQ(Only({LVN_COLUMNCLICK}), (std::vector<LvSeen>{{LVN_COLUMNCLICK, -1, 2}}));
  // The amount is relative and far too large; the position stops at 0, so column 2 starts at 100 +
  // 60 again.
  ListView_Scroll(list_, -1000, 0);
  ASSERT_TRUE(ListView_GetSubItemRect(list_, 0, 2, LVIR_BOUNDS, &r));
  EXPECT_EQ(r.left, 160);
}

TEST_F(ListViewTest, PagingScrollsAndKeepsTheFocusInView) {
  list_ = Make(0, 50);
  const int page = ListView_GetCountPerPage(list_);
  // Only rows that fit whole count: 174 pixels hold 9 rows of 19 and part of a tenth.
  EXPECT_EQ(page, (200 - kHeader) / kRow);
  ClickAt({20, RowY(0)});
  Key(VK_NEXT);
  // The first Page Down goes to the last whole row, 8, without scrolling.
  EXPECT_EQ(ListView_GetNextItem(list_, -1, LVNI_FOCUSED), page - 1);
  EXPECT_EQ(ListView_GetTopIndex(list_), 0);
  Key(VK_NEXT);
  // From the bottom row the next page keeps one row of overlap: old row 8 becomes the top and the
  // focus goes to 16, the new last whole row.
  EXPECT_EQ(ListView_GetNextItem(list_, -1, LVNI_FOCUSED), 2 * page - 2);
  EXPECT_EQ(ListView_GetTopIndex(list_), page - 1);
  Key(VK_END);
  EXPECT_EQ(ListView_GetTopIndex(list_), 50 - page);
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(list_, SB_VERT, &si));
  // The vertical bar counts items, unlike the horizontal one, so its end is 49 and its page 9.
  EXPECT_EQ(si.nMax, 49);
  EXPECT_EQ(static_cast<int>(si.nPage), page);
  EXPECT_EQ(si.nPos, 50 - page);
  Key(VK_HOME);
  EXPECT_EQ(ListView_GetTopIndex(list_), 0);
  // The distance is given in pixels but the list moves by whole rows: 62 / 19 is 3 and the 5
  // pixels left over are dropped, so row 3 sits exactly under the header.
  EXPECT_TRUE(ListView_Scroll(list_, 0, 3 * kRow + 5));
  EXPECT_EQ(ListView_GetTopIndex(list_), 3);
  RECT r{};
  ASSERT_TRUE(ListView_GetItemRect(list_, 3, &r, LVIR_BOUNDS));
  EXPECT_EQ(r.top, kHeader);
  EXPECT_TRUE(ListView_EnsureVisible(list_, 40, FALSE));
  // The list scrolls just far enough to make item 40 the last whole row: 40 - 9 + 1 = 32.
  EXPECT_EQ(ListView_GetTopIndex(list_), 40 - page + 1);
}

// --- items and columns

TEST_F(ListViewTest, ItemsSubItemsAndCallbacks) {
  list_ = Make(0, 3);
  EXPECT_EQ(Text(list_, 1), u"Item 1");
  EXPECT_EQ(Text(list_, 1, 1), u"#1");
  EXPECT_EQ(Text(list_, 1, 2), u"");
  // Texts and images the parent gives on demand.
  answer_ = [](NMHDR* n, LRESULT*) {
    if (n->code != LVN_GETDISPINFOW) return false;
    // The mask tells which values are wanted, and only those are filled in. Texts are written into
    // the control's buffer within cchTextMax.
    auto* di = reinterpret_cast<NMLVDISPINFOW*>(n);
    if (di->item.mask & LVIF_TEXT) LvCopy(di->item.pszText, di->item.iSubItem ? u"sub" : u"asked", di->item.cchTextMax);
    if (di->item.mask & LVIF_IMAGE) di->item.iImage = 7;
    return true;
  };
  LVITEMW it{};
  it.mask = LVIF_TEXT | LVIF_IMAGE;
  it.iItem = 3;
  // These markers store no value, so the parent is asked when text or image is read. Column 1 of
  // this item gets neither text nor marker.
  it.pszText = LPSTR_TEXTCALLBACKW;
  it.iImage = I_IMAGECALLBACK;
  EXPECT_EQ(ListView_InsertItem(list_, &it), 3);
  ListView_SetItemText(list_, 3, 2, LPSTR_TEXTCALLBACKW);
  EXPECT_EQ(Text(list_, 3), u"asked");
  EXPECT_EQ(Text(list_, 3, 2), u"sub");
  LVITEMW q{};
  q.mask = LVIF_IMAGE;
  q.iItem = 3;
  ASSERT_TRUE(ListView_GetItem(list_, &q));
  EXPECT_EQ(q.iImage, 7);
  // The rest of the test needs stored values and no answers from the parent.
  answer_ = nullptr;
  // Bad indexes fail; a text is cut to the buffer.
  q.iItem = 9;
  EXPECT_FALSE(ListView_GetItem(list_, &q));
  WCHAR small[4];
  ListView_GetItemText(list_, 0, 0, small, 4);
  // The size of 4 counts the terminator, so three characters fit.
  EXPECT_EQ(std::u16string(small), u"Ite");
  LVITEMW bad{};
  bad.mask = LVIF_TEXT;
  bad.iItem = -1;
  EXPECT_EQ(ListView_InsertItem(list_, &bad), -1);
  // State bits other than selection: overlay, cut and the state image.
  ListView_SetItemState(list_, 0, INDEXTOOVERLAYMASK(2) | LVIS_CUT, LVIS_OVERLAYMASK | LVIS_CUT);
  // The answer holds just the bits asked for that are set; the selected bit is in the mask but is
  // missing from the result, because the item is not selected.
  EXPECT_EQ(ListView_GetItemState(list_, 0, LVIS_OVERLAYMASK | LVIS_CUT | LVIS_SELECTED),
            INDEXTOOVERLAYMASK(2) | LVIS_CUT);
  EXPECT_EQ(ListView_GetNextItem(list_, -1, LVNI_CUT), 0);
  // Indexes and amounts at the ends of their types.
  EXPECT_EQ(ListView_GetNextItem(list_, -1, LVNI_ALL), 0);
  // A search after the largest int must end with no item instead of wrapping round to the start.
  EXPECT_EQ(ListView_GetNextItem(list_, 0x7FFFFFFF, LVNI_ALL), -1);
  // Both amounts are cut to what can be scrolled. Three rows and 240 pixels of columns fit in the
  // view, so the list stays at the top.
  EXPECT_TRUE(ListView_Scroll(list_, static_cast<int>(0x80000000u), 0x7FFFFFFF));
  EXPECT_EQ(ListView_GetTopIndex(list_), 0);
}

TEST_F(ListViewTest, InsertAndDeleteNotifyAndMoveTheSelection) {
  list_ = Make(0, 4);
  ListView_SetItemState(list_, 2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  seen_.clear();
  // Inserting above the selected item moves selection and focus from 2 to 3: they belong to the
  // item, not to the index.
  EXPECT_EQ(Add(list_, 0, u"New", 7), 0);
  EXPECT_EQ(Only({LVN_INSERTITEM}), (std::vector<LvSeen>{{LVN_INSERTITEM, 0, 0, 7}}));
  EXPECT_EQ(Selected(list_), Ints({3}));
  EXPECT_EQ(ListView_GetNextItem(list_, -1, LVNI_FOCUSED), 3);
  seen_.clear();
  // Index 1 is now the old "Item 0", hence the 100 in the notification. The failed deletion after
  // it reports nothing.
  EXPECT_TRUE(ListView_DeleteItem(list_, 1));
  EXPECT_FALSE(ListView_DeleteItem(list_, 9));
  EXPECT_EQ(Only({LVN_DELETEITEM}), (std::vector<LvSeen>{{LVN_DELETEITEM, 1, 0, 100}}));
  EXPECT_EQ(Selected(list_), Ints({2}));
  EXPECT_EQ(Text(list_, 2), u"Item 2");
  // Deleting all: one LVN_DELETEITEM per item unless the parent answers LVN_DELETEALLITEMS.
  seen_.clear();
  EXPECT_TRUE(ListView_DeleteAllItems(list_));
  // Four items are left after one insertion and one deletion, and the notification for the whole
  // list makes five.
  EXPECT_EQ(Only({LVN_DELETEALLITEMS, LVN_DELETEITEM}).size(), 5u);
  for (int i = 0; i < 3; ++i) Add(list_, i, u"x" + std::u16string(1, u'0' + i), i);
  seen_.clear();
  answer_ = [](NMHDR* n, LRESULT* r) { return n->code == LVN_DELETEALLITEMS && (*r = TRUE); };
  ListView_DeleteAllItems(list_);
  // Answering TRUE stops the notifications per item; the list is emptied either way.
  EXPECT_EQ(Only({LVN_DELETEALLITEMS, LVN_DELETEITEM}), (std::vector<LvSeen>{{LVN_DELETEALLITEMS, -1}}));
  EXPECT_EQ(ListView_GetItemCount(list_), 0);
}

TEST_F(ListViewTest, SortedStylesAndSortCallbacks) {
  HWND sorted = Child(WC_LISTVIEWW, LVS_REPORT | LVS_SORTASCENDING, {0, 0, 200, 100}, 301);
  // Each item is inserted at index 0 and the style decides where it goes.
  for (const char16_t* t : {u"pear", u"Apple", u"fig", u"banana"}) Add(sorted, 0, t, 0);
  EXPECT_EQ(Text(sorted, 0), u"Apple");
  EXPECT_EQ(Text(sorted, 1), u"banana");
  EXPECT_EQ(Text(sorted, 3), u"pear");
  DestroyWindow(sorted);

  list_ = Make(0, 5);  // lParams 100..104
  ListView_SetItemState(list_, 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  // The comparison gives a sign and not a difference, which could be cut when an LPARAM is
  // narrowed to int.
  auto descending = [](LPARAM a, LPARAM b, LPARAM) -> int { return a > b ? -1 : a < b ? 1 : 0; };
  EXPECT_TRUE(ListView_SortItems(list_, descending, 0));
  EXPECT_EQ(Text(list_, 0), u"Item 4");
  // Reversing five items moves "Item 1" from index 1 to index 3.
  EXPECT_EQ(Selected(list_), Ints({3}));  // the selection follows its item
  EXPECT_EQ(ListView_GetNextItem(list_, -1, LVNI_FOCUSED), 3);
  // By index: the callback reads the texts of the list as it was.
  static HWND g_list;
  g_list = list_;
  // LVM_SORTITEMSEX passes indexes instead of lParams, so the order must not change under the
  // callback until sorting is done.
  auto byText = [](LPARAM a, LPARAM b, LPARAM) -> int {
    const std::u16string x = Text(g_list, static_cast<int>(a)), y = Text(g_list, static_cast<int>(b));
    return x < y ? -1 : x > y ? 1 : 0;
  };
  EXPECT_TRUE(ListView_SortItemsEx(list_, byText, 0));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Text(list_, i), u"Item " + std::u16string(1, u'0' + i));
  // A sort without a callback fails.
  EXPECT_FALSE(ListView_SortItems(list_, nullptr, 0));
}

TEST_F(ListViewTest, FindItem) {
  list_ = Make(0, 4);
  Add(list_, 4, u"Other", 55);
  // The search begins after start, so -1 covers the whole list and 1 first looks at 2. Without
  // LVFI_WRAP it stops at the end. LVFI_PARTIAL alone already means a search by text, and a start
  // beyond the last item must not overflow.
  struct Case {
    const char* what;
    int start;
    UINT flags;
    const char16_t* text;
    LPARAM param;
    int found;
  } cases[] = {
      {"exact, case ignored", -1, LVFI_STRING, u"item 2", 0, 2},
      {"exact needs the whole text", -1, LVFI_STRING, u"Item", 0, -1},
      {"partial", -1, LVFI_PARTIAL | LVFI_STRING, u"oth", 0, 4},
      {"starts after start", 1, LVFI_PARTIAL, u"Item", 0, 2},
      {"no wrap", 3, LVFI_PARTIAL, u"Item", 0, -1},
      {"wrap", 3, LVFI_PARTIAL | LVFI_WRAP, u"Item", 0, 0},
      {"param", -1, LVFI_PARAM, nullptr, 55, 4},
      {"param missing", -1, LVFI_PARAM, nullptr, 56, -1},
      {"start far beyond the end", 0x7FFFFFFF, LVFI_PARTIAL, u"Item", 0, -1},
      {"start far beyond the end, wrapping", 0x7FFFFFFF, LVFI_PARTIAL | LVFI_WRAP, u"Item", 0, 0},
  };
  for (const Case& c : cases) {
    LVFINDINFOW f{};
    f.flags = c.flags;
    f.psz = c.text;
    f.lParam = c.param;
    EXPECT_EQ(ListView_FindItem(list_, c.start, &f), c.found) << c.what;
  }
  // Type-ahead selects by prefix; a pause starts a new search.
  SetFocus(list_);
  Key('O');
  EXPECT_EQ(Selected(list_), Ints({4}));
  // Lets the typed prefix expire. Without the pause the next key would extend it to "oi", which
  // matches no item.
  clock_.Advance(2000);
  win32::PumpUntilIdle();
  // The focus is on item 4, the last, so the search wraps round to item 0.
  Key('I');
  EXPECT_EQ(Selected(list_), Ints({0}));
  Key('I');  // the same letter again steps on
  EXPECT_EQ(Selected(list_), Ints({1}));
}

TEST_F(ListViewTest, ColumnsHeaderAndAutoSize) {
  list_ = Make(0, 3);
  HWND header = ListView_GetHeader(list_);
  ASSERT_NE(header, nullptr);
  EXPECT_TRUE(IsWindowVisible(header));
  EXPECT_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 3);
  LVCOLUMNW c{};
  c.mask = LVCF_FMT | LVCF_WIDTH | LVCF_SUBITEM;
  ASSERT_TRUE(ListView_GetColumn(list_, 1, &c));
  // Reads back what Make set: column 1 is right-aligned, and its sub-item follows its index
  // although Make never gave one.
  EXPECT_EQ(c.fmt, LVCFMT_RIGHT);
  EXPECT_EQ(c.cx, 60);
  EXPECT_EQ(c.iSubItem, 1);
  // Auto-size: "Item 0" is 48 pixels plus padding; with the header the last column fills the view.
  EXPECT_TRUE(ListView_SetColumnWidth(list_, 0, LVSCW_AUTOSIZE));
  // Six characters of 8 pixels each in the fixed font, plus 12 of padding.
  EXPECT_EQ(ListView_GetColumnWidth(list_, 0), 48 + 12);
  EXPECT_TRUE(ListView_SetColumnWidth(list_, 2, LVSCW_AUTOSIZE_USEHEADER));
  // The last column takes what the first two leave of the 300-pixel view: 180.
  EXPECT_EQ(ListView_GetColumnWidth(list_, 2), 300 - 60 - 60);
  HDITEMW hi{};
  hi.mask = HDI_WIDTH;
  // The header holds the same width as the list, so a change through the list must reach it.
  SendMessageW(header, HDM_GETITEMW, 0, reinterpret_cast<LPARAM>(&hi));
  EXPECT_EQ(hi.cxy, 60);
  // A repaint of the list leaves its header alone.
  win32::PumpUntilIdle();
  const COLORREF face = PixelAt(50, 2);
  // Makes the check below mean something: the header pixel differs from the list background, so a
  // repaint over the header would show.
  EXPECT_NE(face, GetSysColor(COLOR_WINDOW));
  InvalidateRect(list_, nullptr, TRUE);
  UpdateWindow(list_);
  EXPECT_EQ(PixelAt(50, 2), face);
  // Column order moves the cells; sub-item rectangles follow.
  const int order[] = {2, 0, 1};
  EXPECT_TRUE(ListView_SetColumnOrderArray(list_, 3, order));
  RECT r{};
  ASSERT_TRUE(ListView_GetSubItemRect(list_, 0, 1, LVIR_BOUNDS, &r));
  // In the order 2, 0, 1 the columns stand as Type 180, Name 60, Size 60, so Size begins at 240.
  // Sub-item numbers do not change when the display order does.
  EXPECT_EQ(r.left, 180 + 60);
  int back[3] = {};
  ASSERT_TRUE(SendMessageW(header, HDM_GETORDERARRAY, 3, reinterpret_cast<LPARAM>(back)));
  EXPECT_EQ(std::vector<int>(back, back + 3), Ints({2, 0, 1}));
  // Column 0 appears twice and column 2 is missing, so this is not a permutation and is refused.
  const int bad[] = {0, 0, 1};
  EXPECT_FALSE(ListView_SetColumnOrderArray(list_, 3, bad));
  EXPECT_TRUE(ListView_DeleteColumn(list_, 2));
  EXPECT_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 2);
  EXPECT_FALSE(ListView_DeleteColumn(list_, 5));
  // LVS_NOCOLUMNHEADER hides the header and rows start at the top.
  SetWindowLongW(list_, GWL_STYLE, GetWindowLongW(list_, GWL_STYLE) | LVS_NOCOLUMNHEADER);
  EXPECT_FALSE(IsWindowVisible(header));
  ASSERT_TRUE(ListView_GetItemRect(list_, 0, &r, LVIR_BOUNDS));
  // With the header gone the rows move up by its 26 pixels.
  EXPECT_EQ(r.top, 0);
}

TEST_F(ListViewTest, HeaderClicksAndDragsReachTheList) {
  list_ = Make(0, 3);
  ClickAt({130, 10});
  EXPECT_EQ(Only({LVN_COLUMNCLICK}), (std::vector<LvSeen>{{LVN_COLUMNCLICK, -1, 1}}));
  // Dragging a header item reorders only with LVS_EX_HEADERDRAGDROP.
  auto drag = [&] {
    // Keeps this press from pairing with an earlier click on the header.
    clock_.Advance(2000);
    // Picks up Name, 0 to 100, and drops it in the right half of Type, 160 to 240, which puts it
    // after the last column.
    Press({50, 10});
    MoveTo({200, 10});
    MoveTo({230, 10});
    Release({230, 10});
  };
  int order[3] = {};
  // The first drag runs without the style and must change nothing; the second is the same and now
  // reorders.
  drag();
  ListView_GetColumnOrderArray(list_, 3, order);
  EXPECT_EQ(std::vector<int>(order, order + 3), Ints({0, 1, 2}));
  ListView_SetExtendedListViewStyleEx(list_, LVS_EX_HEADERDRAGDROP, LVS_EX_HEADERDRAGDROP);
  drag();
  ListView_GetColumnOrderArray(list_, 3, order);
  EXPECT_EQ(std::vector<int>(order, order + 3), Ints({1, 2, 0}));
  RECT r{};
  ListView_GetSubItemRect(list_, 0, 1, LVIR_BOUNDS, &r);
  EXPECT_EQ(r.left, 0);
  // A divider drag changes the column width.
  clock_.Advance(2000);
  // Size now stands first and is 60 wide, so its divider is at x 60. Moving it by 20 gives 80.
  Press({60, 10});
  MoveTo({80, 10});
  Release({80, 10});
  EXPECT_EQ(ListView_GetColumnWidth(list_, 1), 80);
}

TEST_F(ListViewTest, HitTestsAndRectangles) {
  list_ = Make();
  // The list contains no pictures, but its 16-pixel width alone reserves room for an icon before
  // the label.
  HIMAGELIST small = ImageList_Create(16, 16, ILC_COLOR24, 1, 0);
  ListView_SetImageList(list_, small, LVSIL_SMALL);
  // Gives sub-items room for an icon too, so the label of column 1 starts at 116 and not at 100.
  ListView_SetExtendedListViewStyle(list_, LVS_EX_SUBITEMIMAGES);
  // The same point (130, row 2) gives two answers: a plain hit test knows only the first column,
  // while the sub-item test finds column 1. Past the last column, at x 250, neither kind finds an
  // item.
  struct Case {
    POINT pt;
    bool sub;
    UINT flags;
    int item, subItem;
  } cases[] = {
      {{5, RowY(2)}, false, LVHT_ONITEMICON, 2, 0},
      {{40, RowY(2)}, false, LVHT_ONITEMLABEL, 2, 0},
      {{130, RowY(2)}, false, LVHT_NOWHERE, -1, 0},
      {{130, RowY(2)}, true, LVHT_ONITEMLABEL, 2, 1},
      {{200, RowY(7)}, true, LVHT_ONITEMLABEL, 7, 2},
      {{250, RowY(3)}, true, LVHT_NOWHERE, -1, 0},
      {{5, -3}, false, LVHT_ABOVE, -1, 0},
      {{5, 500}, false, LVHT_BELOW, -1, 0},
      {{-2, 50}, false, LVHT_TOLEFT, -1, 0},
  };
  for (const Case& c : cases) {
    LVHITTESTINFO h{};
    h.pt = c.pt;
    const int got = c.sub ? ListView_SubItemHitTest(list_, &h) : ListView_HitTest(list_, &h);
    // The return value and iItem must agree, including -1 for no item.
    EXPECT_EQ(got, c.item) << c.pt.x << "," << c.pt.y;
    EXPECT_EQ(h.iItem, c.item) << c.pt.x << "," << c.pt.y;
    EXPECT_EQ(h.flags, c.flags) << c.pt.x << "," << c.pt.y;
    EXPECT_EQ(h.iSubItem, c.subItem) << c.pt.x << "," << c.pt.y;
  }
  RECT r{};
  ASSERT_TRUE(ListView_GetItemRect(list_, 2, &r, LVIR_ICON));
  // Row 2 runs from 26 + 38 = 64 to 83. The 16-pixel icon space takes the left part and the label
  // the rest of the 100-pixel column.
  EXPECT_TRUE(ctltest::SameRect(r, {0, kHeader + 2 * kRow, 16, kHeader + 3 * kRow}));
  ASSERT_TRUE(ListView_GetItemRect(list_, 2, &r, LVIR_LABEL));
  EXPECT_TRUE(ctltest::SameRect(r, {16, kHeader + 2 * kRow, 100, kHeader + 3 * kRow}));
  ASSERT_TRUE(ListView_GetItemRect(list_, 2, &r, LVIR_BOUNDS));
  // The bounds cover all three columns, although a plain click counts only in the first.
  EXPECT_TRUE(ctltest::SameRect(r, {0, kHeader + 2 * kRow, 240, kHeader + 3 * kRow}));
  ASSERT_TRUE(ListView_GetSubItemRect(list_, 2, 1, LVIR_LABEL, &r));
  EXPECT_TRUE(ctltest::SameRect(r, {116, kHeader + 2 * kRow, 160, kHeader + 3 * kRow}));
  // The first index past the end: ten items make 10 invalid, and three columns make sub-item 3
  // invalid.
  EXPECT_FALSE(ListView_GetItemRect(list_, 10, &r, LVIR_BOUNDS));
  EXPECT_FALSE(ListView_GetSubItemRect(list_, 0, 3, LVIR_BOUNDS, &r));
}

// The row height is kept between queries: a later font or image list must be seen.
TEST_F(ListViewTest, RowHeightFollowsTheFontAndTheImageList) {
  list_ = Make();
  const auto rowHeight = [&] {
    RECT r{};
    EXPECT_TRUE(ListView_GetItemRect(list_, 1, &r, LVIR_BOUNDS));
    return static_cast<int>(r.bottom - r.top);
  };
  EXPECT_EQ(rowHeight(), kRow);
  // A negative height asks for a character height of 30 pixels, and the row adds 3.
  const win32::ScopedGdiObject big(CreateFontW(-30, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial"));
  SendMessageW(list_, 0x0030 /*WM_SETFONT*/, reinterpret_cast<WPARAM>(big.get()), FALSE);
  EXPECT_EQ(rowHeight(), 30 + 3);
  // The fixed font returns before big goes out of scope, so the list does not hold a deleted font.
  UseFixedFont(list_);
  EXPECT_EQ(rowHeight(), kRow);
  ListView_SetImageList(list_, ImageList_Create(24, 24, ILC_COLOR24, 1, 0), LVSIL_SMALL);
  // An image adds 1 pixel, so 24 + 1 = 25 now exceeds the 19 of the text and sets the height. A
  // 16-pixel image would need only 17 and change nothing.
  EXPECT_EQ(rowHeight(), 24 + 1);
}

TEST_F(ListViewTest, OtherViewsPlaceAndNavigate) {
  list_ = Make(0, 10, {0, 0, 300, 100});
  // List view: columns of rows, top to bottom; 100 pixels hold 5 rows of 19.
  ListView_SetView(list_, LV_VIEW_LIST);
  EXPECT_EQ(ListView_GetView(list_), LV_VIEW_LIST);
  ListView_SetColumnWidth(list_, 0, 90);
  POINT p{};
  ASSERT_TRUE(ListView_GetItemPosition(list_, 7, &p));
  // Five rows to a column put item 7 in column 1, row 2: x 90, y 38. List view has no header, so y
  // starts at 0.
  EXPECT_EQ(p.x, 90);
  EXPECT_EQ(p.y, 2 * kRow);
  // Three columns of 90 pixels fit whole in 300.
  EXPECT_EQ(ListView_GetCountPerPage(list_), 5 * 3);
  ClickAt({95, 2 * kRow + 5});
  EXPECT_EQ(Selected(list_), Ints({7}));
  // Left goes one column back, which is five items: 7 to 2.
  Key(VK_LEFT);
  EXPECT_EQ(Selected(list_), Ints({2}));
  // Icon view: cells left to right, wrapping at the width.
  ListView_SetView(list_, LV_VIEW_ICON);
  SendMessageW(list_, LVM_SETICONSPACING, 0, MAKELPARAM(80, 70));
  ASSERT_TRUE(ListView_GetItemPosition(list_, 4, &p));
  RECT r{};
  ListView_GetItemRect(list_, 4, &r, LVIR_ICON);
  // Three cells of 80 fit in 300, so item 4 is in the second row and column. A 32-pixel icon is
  // centred in its cell: 80 + 24 = 104.
  EXPECT_EQ(r.left, 80 + (80 - 32) / 2);
  EXPECT_EQ(r.top, 70 + 2);
  LVHITTESTINFO h{};
  h.pt = {r.left + 3, r.top + 3};
  EXPECT_EQ(ListView_HitTest(list_, &h), 4);
  EXPECT_EQ(h.flags, LVHT_ONITEMICON);
  ClickAt(h.pt);
  // Down moves by a row of three cells, from 4 to 7.
  Key(VK_DOWN);
  EXPECT_EQ(Selected(list_), Ints({7}));
  Key(VK_RIGHT);
  EXPECT_EQ(Selected(list_), Ints({8}));
  ListView_SetView(list_, LV_VIEW_SMALLICON);
  ListView_GetItemRect(list_, 4, &r, LVIR_BOUNDS);
  EXPECT_EQ(r.top, kRow);
}

// --- owner data

TEST_F(ListViewTest, OwnerDataAsksForWhatIsShownAndSelectsRanges) {
  list_ = Make(LVS_OWNERDATA | LVS_SHOWSELALWAYS);
  // The answer below captures these counters by reference, so they can be reset between steps.
  int asked = 0, askedBeyondShown = 0;
  std::vector<int> findStarts;
  answer_ = [&](NMHDR* n, LRESULT* r) {
    if (n->code == LVN_GETDISPINFOW) {
      auto* di = reinterpret_cast<NMLVDISPINFOW*>(n);
      ++asked;
      // Drawing needs neither lParam nor indent, so a request for either is counted as one too
      // many.
      if (di->item.mask & (LVIF_PARAM | LVIF_INDENT)) ++askedBeyondShown;
      if (di->item.mask & LVIF_TEXT) {
        const std::u16string t = u"Row " + std::u16string(1, u'0' + di->item.iItem % 10);
        LvCopy(di->item.pszText, t.c_str(), di->item.cchTextMax);
      }
      return true;
    }
    if (n->code == LVN_ODFINDITEMW) {
      auto* f = reinterpret_cast<NMLVFINDITEMW*>(n);
      findStarts.push_back(f->iStart);
      *r = f->lvfi.psz && f->lvfi.psz[0] == u'r' ? 70000 : -1;
      return true;
    }
    return false;
  };
  // A negative count is refused and leaves the list empty.
  EXPECT_FALSE(SendMessageW(list_, LVM_SETITEMCOUNT, static_cast<WPARAM>(-1), 0));
  EXPECT_EQ(ListView_GetItemCount(list_), 0);
  ListView_SetItemCountEx(list_, 100000, 0);
  EXPECT_EQ(ListView_GetItemCount(list_), 100000);
  UpdateWindow(list_);
  // Rounded up, unlike the page size: 174 pixels show 9 whole rows and part of one more, so 10.
  const int rows = (200 - kHeader + kRow - 1) / kRow;  // partly shown rows count
  EXPECT_EQ(Only({LVN_ODCACHEHINT}), (std::vector<LvSeen>{{LVN_ODCACHEHINT, -1, 0, rows - 1}}));
  EXPECT_GT(asked, 0);
  // The bound is 10 rows by 3 columns, 30 requests, for a list of 100000 items.
  EXPECT_LE(asked, rows * 3);  // the cells of the rows in view, nothing more
  EXPECT_EQ(askedBeyondShown, 0);
  // Scrolling far asks for the new range only.
  seen_.clear();
  asked = 0;
  EXPECT_TRUE(ListView_EnsureVisible(list_, 50000, FALSE));
  UpdateWindow(list_);
  const int top = ListView_GetTopIndex(list_);
  // Item 50000 becomes the last whole row, and the hint must cover one row more than the page for
  // the partly shown one.
  EXPECT_EQ(top, 50000 - ListView_GetCountPerPage(list_) + 1);
  EXPECT_EQ(Only({LVN_ODCACHEHINT}), (std::vector<LvSeen>{{LVN_ODCACHEHINT, -1, top, top + rows - 1}}));
  EXPECT_LE(asked, rows * 3);
  // Selection: single changes by LVN_ITEMCHANGED, ranges by one LVN_ODSTATECHANGED.
  ListView_EnsureVisible(list_, 0, FALSE);
  seen_.clear();
  const int S = LVIS_SELECTED, F = LVIS_FOCUSED;
  ClickAt({20, RowY(1)});
  ClickAt({20, RowY(6)}, {VK_SHIFT});
  // LVN_ITEMCHANGING is in the filter to show that it is not sent. The shift+click reports items 2
  // to 6 as one range, then the focus leaving item 1 and arriving at item 6.
  EXPECT_EQ(Only({LVN_ITEMCHANGED, LVN_ODSTATECHANGED, LVN_ITEMCHANGING}),
            (std::vector<LvSeen>{{LVN_ITEMCHANGED, 1, S | F, 0},
                                 {LVN_ODSTATECHANGED, -1, 2, 6},
                                 {LVN_ITEMCHANGED, 1, S, S | F},
                                 {LVN_ITEMCHANGED, 6, S | F, 0}}));
  seen_.clear();
  Chord(VK_END, {VK_SHIFT});
  // Items 1 to 99999 are selected. Since 1 to 6 already were, the range reported is only the new
  // part, 7 to 99999.
  EXPECT_EQ(ListView_GetSelectedCount(list_), 99999u);
  EXPECT_EQ(ListView_GetNextItem(list_, 50, LVNI_SELECTED), 51);
  EXPECT_EQ(Only({LVN_ODSTATECHANGED}), (std::vector<LvSeen>{{LVN_ODSTATECHANGED, -1, 7, 99999}}));
  seen_.clear();
  Key(VK_HOME);
  // Clearing the whole selection is one notification with item -1, not one for each of the 99999
  // items.
  EXPECT_EQ(Only({LVN_ITEMCHANGED}).front(), (LvSeen{LVN_ITEMCHANGED, -1, 0, S}));
  EXPECT_EQ(Selected(list_), Ints({0}));
  // Type-ahead and LVM_FINDITEM ask the parent.
  Key('R');
  EXPECT_EQ(Selected(list_), Ints({70000}));
  LVFINDINFOW f{};
  f.flags = LVFI_STRING;
  f.psz = u"x";
  EXPECT_EQ(ListView_FindItem(list_, 10, &f), -1);
  // iStart is the first index to look at, while the start given to LVM_FINDITEM is excluded:
  // type-ahead from focus 0 gives 1, and 10 gives 11.
  EXPECT_EQ(findStarts, Ints({1, 11}));
  // A shrinking count drops the selection beyond it.
  ListView_SetItemCountEx(list_, 100, LVSICF_NOSCROLL);
  // Item 70000 held both selection and focus, and neither may outlive the item.
  EXPECT_EQ(ListView_GetSelectedCount(list_), 0u);
  EXPECT_EQ(ListView_GetNextItem(list_, -1, LVNI_FOCUSED), -1);
  LVITEMW it{};
  it.mask = LVIF_TEXT;
  it.pszText = const_cast<LPWSTR>(u"x");
  // The parent owns the items, so the control can neither insert nor sort them.
  EXPECT_EQ(ListView_InsertItem(list_, &it), -1);
  EXPECT_FALSE(ListView_SortItems(
      list_, [](LPARAM, LPARAM, LPARAM) { return 0; }, 0));
}

// --- editing, check boxes, tips

TEST_F(ListViewTest, LabelEditing) {
  list_ = Make(LVS_EDITLABELS, 3);
  struct Case {
    const char* what;
    bool refuseBegin;
    int key;
    LRESULT accept;
    const char16_t* text;
    bool endText;  // LVN_ENDLABELEDIT carried a text
  } cases[] = {
      {"enter keeps an accepted text", false, VK_RETURN, TRUE, u"Renamed", true},
      {"the parent refuses the text", false, VK_RETURN, FALSE, u"Item 1", true},
      {"escape cancels", false, VK_ESCAPE, TRUE, u"Item 1", false},
      {"the parent refuses to edit", true, 0, TRUE, u"Item 1", false},
  };
  for (const Case& c : cases) {
    // Puts back the label an earlier case may have changed, so the cases do not depend on each
    // other.
    ListView_SetItemText(list_, 1, 0, u"Item 1");
    std::vector<UINT> codes;
    bool endText = false;
    answer_ = [&](NMHDR* n, LRESULT* r) {
      // TRUE in answer to LVN_BEGINLABELEDIT means refusal, whereas TRUE for LVN_ENDLABELEDIT
      // accepts the text. The comma joins both actions under one if.
      if (n->code == LVN_BEGINLABELEDITW)
        codes.push_back(n->code), *r = c.refuseBegin;
      else if (n->code == LVN_ENDLABELEDITW) {
        codes.push_back(n->code);
        // A null text is how the parent learns that the edit was cancelled.
        endText = reinterpret_cast<NMLVDISPINFOW*>(n)->item.pszText != nullptr;
        *r = c.accept;
      } else {
        return false;
      }
      return true;
    };
    HWND edit = ListView_EditLabel(list_, 1);
    EXPECT_EQ(edit != nullptr, !c.refuseBegin) << c.what;
    if (edit) {
      EXPECT_EQ(ListView_GetEditControl(list_), edit);
      EXPECT_EQ(GetFocus(), edit);
      // The typed characters replace the old label instead of extending it, as the expected
      // "Renamed" shows. The key after them goes to the focus, which is the editor.
      for (char16_t ch : std::u16string(u"Renamed")) SendMessageW(edit, WM_CHAR, ch, 0);
      Key(c.key);
      EXPECT_EQ(ListView_GetEditControl(list_), nullptr) << c.what;
      EXPECT_FALSE(IsWindow(edit)) << c.what;
    }
    EXPECT_EQ(Text(list_, 1), c.text) << c.what;
    EXPECT_EQ(endText, c.endText) << c.what;
    // A refused edit ends after the first notification, so no end notification may follow.
    EXPECT_EQ(codes.size(), c.refuseBegin ? 1u : 2u) << c.what;
    answer_ = nullptr;
  }
  // The editor stays on top when the list repaints beneath it.
  HWND shown = ListView_EditLabel(list_, 1);
  ASSERT_NE(shown, nullptr);
  win32::PumpUntilIdle();
  RECT er{};
  GetWindowRect(shown, &er);
  const int midY = (er.top + er.bottom) / 2;
  // One pixel inside the editor's right edge. It is compared with itself after the repaint and
  // with its outer neighbour, which shows that it really is the border.
  const COLORREF border = PixelAt(er.right - 1, midY);
  InvalidateRect(list_, nullptr, TRUE);
  UpdateWindow(list_);
  EXPECT_EQ(PixelAt(er.right - 1, midY), border);
  EXPECT_NE(border, PixelAt(er.right, midY));
  Key(VK_ESCAPE);
  // A second click on the selected item edits after the double-click time; F2 edits at once.
  ClickAt({20, RowY(2)});
  // ClickAt leaves two seconds between the clicks, so this is a second single click on a selected
  // item and not a double click.
  ClickAt({20, RowY(2)});
  EXPECT_EQ(ListView_GetEditControl(list_), nullptr);
  // The edit waits until a double click can no longer follow, so it must not have started before
  // this step.
  clock_.Advance(GetDoubleClickTime() + 1);
  win32::PumpUntilIdle();
  HWND edit = ListView_GetEditControl(list_);
  ASSERT_NE(edit, nullptr);
  ClickAt({20, RowY(0)});  // a click elsewhere ends the edit, keeping the text
  EXPECT_EQ(ListView_GetEditControl(list_), nullptr);
  Key(kLvVkF2Test);
  EXPECT_NE(ListView_GetEditControl(list_), nullptr);
  Key(VK_ESCAPE);
}

TEST_F(ListViewTest, CheckBoxesToggleByClickAndSpace) {
  list_ = Make(0, 3);
  ListView_SetExtendedListViewStyle(list_, LVS_EX_CHECKBOXES);
  // The extended style makes the control supply its own state images.
  ASSERT_NE(ListView_GetImageList(list_, LVSIL_STATE), nullptr);
  EXPECT_FALSE(ListView_GetCheckState(list_, 1));
  RECT st{};
  ListView_GetItemRect(list_, 1, &st, LVIR_BOUNDS);
  // Eight pixels in from the row's left edge is the middle of a 16-pixel box.
  ClickAt({st.left + 8, RowY(1)});
  EXPECT_TRUE(ListView_GetCheckState(list_, 1));
  EXPECT_EQ(Selected(list_), Ints({}));  // the box toggles without selecting
  // This click falls on the label, so it selects and focuses item 2, which Space then toggles.
  ClickAt({40, RowY(2)});
  Key(VK_SPACE);
  EXPECT_TRUE(ListView_GetCheckState(list_, 2));
  ListView_SetCheckState(list_, 2, FALSE);
  EXPECT_FALSE(ListView_GetCheckState(list_, 2));
  // Setting 0 clears the style and must also remove the state images.
  ListView_SetExtendedListViewStyle(list_, 0);
  EXPECT_EQ(ListView_GetImageList(list_, LVSIL_STATE), nullptr);
}

TEST_F(ListViewTest, InfoTipAsksTheParentForTheItemUnderTheMouse) {
  list_ = Make(0, 3);
  ListView_SetExtendedListViewStyle(list_, LVS_EX_INFOTIP);
  HWND tips = ListView_GetToolTips(list_);
  ASSERT_NE(tips, nullptr);
  std::vector<LvSeen> asked;
  answer_ = [&](NMHDR* n, LRESULT*) {
    if (n->code != LVN_GETINFOTIPW) return false;
    auto* t = reinterpret_cast<NMLVGETINFOTIPW*>(n);
    asked.push_back({n->code, t->iItem, t->iSubItem, static_cast<int>(t->dwFlags)});
    LvCopy(t->pszText, u"More about it", t->cchTextMax);
    return true;
  };
  MoveTo({20, RowY(2)});
  MoveTo({22, RowY(2)});
  // Longer than the tip's delay; pumping afterwards lets its timer run and the request go out.
  clock_.Advance(3000);
  win32::PumpUntilIdle();
  // Two moves over one item lead to one request.
  ASSERT_EQ(asked, (std::vector<LvSeen>{{LVN_GETINFOTIPW, 2, 0, static_cast<int>(LVGIT_UNFOLDED)}}));
  WCHAR buf[64] = {};
  TTTOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.hwnd = list_;
  // The tool is registered under the list's own handle, so the text is asked for with that id.
  ti.uId = reinterpret_cast<UINT_PTR>(list_);
  ti.lpszText = buf;
  SendMessageW(tips, TTM_GETTEXTW, 64, reinterpret_cast<LPARAM>(&ti));
  EXPECT_EQ(std::u16string(buf), u"More about it");
}

// --- painting

TEST_F(ListViewTest, CustomDrawStagesAndColours) {
  list_ = Make(0, 3);
  std::vector<std::pair<DWORD, int>> stages;
  // Asks for a stage for each cell. Item 1 gets CDRF_SKIPDEFAULT instead, so no cell stages may
  // follow for it.
  LRESULT itemAnswer = CDRF_NOTIFYSUBITEMDRAW;
  answer_ = [&](NMHDR* n, LRESULT* r) {
    if (n->code != NM_CUSTOMDRAW) return false;
    auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(n);
    const DWORD stage = cd->nmcd.dwDrawStage;
    // Packs item and column into one number: item 2, column 1 is 21. Stages of the whole list are
    // marked -1.
    stages.push_back({stage, stage & CDDS_ITEM ? static_cast<int>(cd->nmcd.dwItemSpec) * 10 + cd->iSubItem : -1});
    if (stage == CDDS_PREPAINT)
      *r = CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
    else if (stage == CDDS_ITEMPREPAINT)
      *r = cd->nmcd.dwItemSpec == 1 ? CDRF_SKIPDEFAULT : itemAnswer;
    else if (stage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM)) {
      if (cd->nmcd.dwItemSpec == 2 && cd->iSubItem == 1) cd->clrTextBk = RGB(0, 0, 200);
      *r = CDRF_DODEFAULT;
    }
    return true;
  };
  InvalidateRect(list_, nullptr, TRUE);
  UpdateWindow(list_);
  // A parent hears of the later stages only as far as it asks: the list's post-paint stage was
  // asked for, the items' was not, so the latter is absent.
  const std::vector<std::pair<DWORD, int>> want = {{CDDS_PREPAINT, -1},
                                                   {CDDS_ITEMPREPAINT, 0},
                                                   {CDDS_ITEMPREPAINT | CDDS_SUBITEM, 0},
                                                   {CDDS_ITEMPREPAINT | CDDS_SUBITEM, 1},
                                                   {CDDS_ITEMPREPAINT | CDDS_SUBITEM, 2},
                                                   {CDDS_ITEMPREPAINT, 10},
                                                   {CDDS_ITEMPREPAINT, 20},
                                                   {CDDS_ITEMPREPAINT | CDDS_SUBITEM, 20},
                                                   {CDDS_ITEMPREPAINT | CDDS_SUBITEM, 21},
                                                   {CDDS_ITEMPREPAINT | CDDS_SUBITEM, 22},
                                                   {CDDS_POSTPAINT, -1}};
  EXPECT_EQ(stages, want);
  // Row 2 starts at y 64, and y 66 lies above the glyphs. The text of column 1 is right-aligned,
  // so x 105 shows plain background.
  EXPECT_EQ(PixelAt(105, RowY(2) - 7), RGB(0, 0, 200));  // the answered background of cell (2, 1)
  EXPECT_EQ(PixelAt(105, RowY(0) - 7), GetSysColor(COLOR_WINDOW));
}

// Report view with images from a small image list, saved as a PNG through the driver and read
// back by Pillow: each item's image lies inside its LVIR_ICON rectangle, the selected row is
// painted in the highlight colour and grid lines separate the rows.
class ListViewPngTest : public HostTest {
 protected:
  // Captures the host window to a file. This fixture does not derive from ListViewTest, so
  // notifications are neither recorded nor answered.
  ui::Driver driver_;
};

win32::ScopedGdiObject LvTestSolidBitmap(int w, int h, COLORREF c) {
  const win32::ScopedGetDC screen(nullptr);
  const win32::ScopedDC dc(CreateCompatibleDC(screen.get()));
  win32::ScopedGdiObject bm(CreateCompatibleBitmap(screen.get(), w, h));
  // Declared after bm and dc, so the bitmap is deselected when the function ends. The caller needs
  // that, since a bitmap still selected into a DC cannot be added to an image list.
  const win32::ScopedSelectObject with_bm(dc.get(), bm.get());
  RECT r{0, 0, w, h};
  FillRect(dc.get(), &r, win32::ScopedGdiObject(CreateSolidBrush(c)).get());
  return bm;
}

TEST_F(ListViewPngTest, ReportImagesLieInsideTheirItemRects) {
  // The list sits at (10, 10) in the host, which is why 10 is added to each coordinate below.
  // LVS_SHAREIMAGELISTS leaves the image list to the test, which destroys it after the window.
  HWND list = Child(WC_LISTVIEWW, LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS, {10, 10, 310, 210}, 300);
  UseFixedFont(list);
  ListView_SetExtendedListViewStyle(list, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
  HIMAGELIST il = ImageList_Create(16, 16, ILC_COLOR24, 2, 0);
  for (COLORREF c : {RGB(255, 0, 0), RGB(0, 200, 0)}) {
    // The image list copies the pixels, so the temporary bitmap may go at the end of the
    // statement.
    ImageList_Add(il, LvTestSolidBitmap(16, 16, c).get(), nullptr);
  }
  ListView_SetImageList(list, il, LVSIL_SMALL);
  LVCOLUMNW col{};
  col.mask = LVCF_TEXT | LVCF_WIDTH;
  col.pszText = const_cast<LPWSTR>(u"Name");
  col.cx = 120;
  ListView_InsertColumn(list, 0, &col);
  col.pszText = const_cast<LPWSTR>(u"Size");
  ListView_InsertColumn(list, 1, &col);
  for (int i = 0; i < 4; ++i) {
    LVITEMW it{};
    it.mask = LVIF_TEXT | LVIF_IMAGE;
    it.iItem = i;
    // Red for even items and green for odd ones; the script picks the colour it expects by the
    // same rule.
    it.iImage = i % 2;
    it.pszText = const_cast<LPWSTR>(u"File");
    ListView_InsertItem(list, &it);
  }
  ListView_SetItemState(list, 3, LVIS_SELECTED, LVIS_SELECTED);
  std::string rects;
  for (int i = 0; i < 4; ++i) {
    RECT r{};
    ASSERT_TRUE(ListView_GetItemRect(list, i, &r, LVIR_ICON));
    // Builds Python tuples in host coordinates; the comma after the last one is legal in a Python
    // list.
    rects += "(" + std::to_string(r.left + 10) + "," + std::to_string(r.top + 10) + "," + std::to_string(r.right + 10) +
             "," + std::to_string(r.bottom + 10) + "),";
  }
  RECT row3{};
  ListView_GetItemRect(list, 3, &row3, LVIR_BOUNDS);
  // A focused list paints its selection in the highlight colour that the script's last pixel is
  // compared with.
  SetFocus(list);
  win32::PumpUntilIdle();
  const std::string png = testing_support::ScratchPath("listview_report.png");
  ASSERT_TRUE(driver_.SavePng(host_, png));
  const COLORREF hl = GetSysColor(COLOR_HIGHLIGHT);
  // For each item the script counts pixels of the exact colour inside its icon rectangle, and
  // those outside it in a band reaching 2 pixels above and below. It then reads one pixel of the
  // selected row, at x 60, past icon and label.
  const std::string script =
      "from PIL import Image\n"
      "im = Image.open('" +
      png +
      "').convert('RGB')\n"
      "rects = [" +
      rects +
      "]\n"
      "colours = [(255, 0, 0), (0, 200, 0)]\n"
      "out = []\n"
      "for k, (l, t, r, b) in enumerate(rects):\n"
      "    want = colours[k % 2]\n"
      "    inside = sum(1 for x in range(l, r) for y in range(t, b) if im.getpixel((x, y)) == want)\n"
      "    outside = sum(1 for x in range(0, im.width) for y in range(t - 2, b + 2)\n"
      "                  if not (l <= x < r and t <= y < b) and im.getpixel((x, y)) == want)\n"
      "    out.append('%d:%d' % (inside, outside))\n"
      "print(' '.join(out))\n"
      "print(im.getpixel((" +
      std::to_string(row3.left + 10 + 60) + ", " + std::to_string(row3.top + 10 + 2) + ")))\n";
  const std::string out = testing_support::RunPython(script);
  // A 16 by 16 image has 256 pixels, so each must appear unscaled and unblended, even in the
  // selected row, with none outside.
  EXPECT_EQ(out, "256:0 256:0 256:0 256:0\n(" + std::to_string(GetRValue(hl)) + ", " + std::to_string(GetGValue(hl)) +
                     ", " + std::to_string(GetBValue(hl)) + ")\n");
  std::remove(png.c_str());
  DestroyWindow(list);
  ImageList_Destroy(il);
}

// The documented list view behaviour, one row each (a report list of three items "Item 0".."Item 2";
// notifications of the list itself, drawing and display-text requests left out).
TEST_F(ListViewTest, DocumentedBehaviour) {
  using ctltest::Send;
  using ctltest::Then;
  // The helpers here return lambdas that run later, so those copy the arguments instead of
  // referring to them.
  auto insertAt = [](int i) {
    return [=](HWND h) {
      LVITEMW it{};
      it.mask = LVIF_TEXT;
      it.iItem = i;
      it.pszText = const_cast<LPWSTR>(u"New");
      return SendMessageW(h, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
    };
  };
  auto setState = [](int i, UINT state, UINT mask) {
    return [=](HWND h) {
      LVITEMW it{};
      it.stateMask = mask;
      it.state = state;
      // Index -1 becomes the largest WPARAM, which the message takes as all items.
      return SendMessageW(h, LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
    };
  };
  auto select = [&](int i) { return setState(i, LVIS_SELECTED, LVIS_SELECTED); };
  // The default start of -1 searches from the first item.
  auto find = [](UINT flags, const char16_t* s, int start = -1) {
    return [=](HWND h) {
      LVFINDINFOW fi{};
      fi.flags = flags;
      fi.psz = s;
      return SendMessageW(h, LVM_FINDITEMW, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(&fi));
    };
  };
  auto hitTest = [](POINT p) {
    return [=](HWND h) {
      LVHITTESTINFO info{};
      info.pt = p;
      return SendMessageW(h, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info));
    };
  };
  auto textLength = [](int i) {
    return [=](HWND h) {
      char16_t buf[32] = {};
      LVITEMW it{};
      it.iSubItem = 0;
      it.pszText = buf;
      it.cchTextMax = 32;
      return SendMessageW(h, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
    };
  };
  const LRESULT none = -1;
  // A row gives a title, the extra style, a step done beforehand, the step under test, its answer,
  // messages with the answers expected afterwards, and the notifications in order. The
  // LVS_SINGLESEL row lists two pairs, for the item deselected and the one selected; its first
  // selection is preparation and is not listed.
  const ctltest::Behaviour rows[] = {
      {"LVM_INSERTITEM answers the new item's index", 0, {}, insertAt(1), 1, {{LVM_GETITEMCOUNT, 0, 0, 4}},
       {LVN_INSERTITEM}},
      {"LVM_INSERTITEM past the end appends", 0, {}, insertAt(50), 3, {{LVM_GETITEMCOUNT, 0, 0, 4}}, {LVN_INSERTITEM}},
      {"LVM_DELETEITEM answers TRUE and reports LVN_DELETEITEM", 0, {}, Send(LVM_DELETEITEM, 1), TRUE,
       {{LVM_GETITEMCOUNT, 0, 0, 2}}, {LVN_DELETEITEM}},
      {"LVM_DELETEITEM of no item answers FALSE", 0, {}, Send(LVM_DELETEITEM, 9), FALSE, {{LVM_GETITEMCOUNT, 0, 0, 3}},
       {}},
      {"LVM_DELETEALLITEMS reports LVN_DELETEALLITEMS, then LVN_DELETEITEM for each when the parent answers FALSE", 0,
       {}, Send(LVM_DELETEALLITEMS), TRUE, {{LVM_GETITEMCOUNT, 0, 0, 0}},
       {LVN_DELETEALLITEMS, LVN_DELETEITEM, LVN_DELETEITEM, LVN_DELETEITEM}},
      {"nothing is selected at first", 0, {}, Send(LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), none,
       {{LVM_GETSELECTEDCOUNT, 0, 0, 0}}, {}},
      {"LVM_SETITEMSTATE selects: LVN_ITEMCHANGING, then LVN_ITEMCHANGED", 0, {}, select(1), TRUE,
       {{LVM_GETSELECTEDCOUNT, 0, 0, 1}, {LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED, 1},
        {LVM_GETITEMSTATE, 1, LVIS_SELECTED, LVIS_SELECTED}},
       {LVN_ITEMCHANGING, LVN_ITEMCHANGED}},
      {"LVM_SETITEMSTATE of item -1 applies to every item (choice: a changing/changed pair per item)", 0, {},
       select(-1), TRUE, {{LVM_GETSELECTEDCOUNT, 0, 0, 3}},
       {LVN_ITEMCHANGING, LVN_ITEMCHANGED, LVN_ITEMCHANGING, LVN_ITEMCHANGED, LVN_ITEMCHANGING, LVN_ITEMCHANGED}},
      {"LVS_SINGLESEL: selecting one item deselects the other", LVS_SINGLESEL, select(0), select(2), TRUE,
       {{LVM_GETSELECTEDCOUNT, 0, 0, 1}, {LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED, 2}},
       {LVN_ITEMCHANGING, LVN_ITEMCHANGED, LVN_ITEMCHANGING, LVN_ITEMCHANGED}},
      {"LVM_FINDITEM LVFI_STRING matches the whole label, ignoring case", 0, {}, find(LVFI_STRING, u"item 2"), 2, {},
       {}},
      {"LVM_FINDITEM LVFI_STRING does not match a prefix", 0, {}, find(LVFI_STRING, u"Item"), none, {}, {}},
      {"LVM_FINDITEM LVFI_PARTIAL matches a prefix after the start item", 0, {}, find(LVFI_PARTIAL, u"Item", 0), 1, {},
       {}},
      {"LVM_GETITEMTEXT answers the length copied", 0, {}, textLength(1), 6, {}, {}},
      {"LVM_SETCOLUMNWIDTH answers TRUE; LVM_GETCOLUMNWIDTH reads it", 0, {}, Send(LVM_SETCOLUMNWIDTH, 1, 90), TRUE,
       {{LVM_GETCOLUMNWIDTH, 1, 0, 90}}, {}},
      {"LVM_DELETECOLUMN answers TRUE", 0, {}, Send(LVM_DELETECOLUMN, 2), TRUE, {{LVM_GETCOLUMNWIDTH, 2, 0, 0}}, {}},
      {"LVM_HITTEST where there is no item answers -1", 0, {}, hitTest({10, 190}), none, {}, {}},
      {"LVM_ENSUREVISIBLE of an item answers TRUE", 0, {}, Send(LVM_ENSUREVISIBLE, 2, FALSE), TRUE,
       {{LVM_GETTOPINDEX, 0, 0, 0}}, {}},
  };
  // The filter names what to keep, so notifications that depend on painting or timing cannot
  // disturb the expected lists.
  auto keep = [](UINT code) {
    return code == LVN_ITEMCHANGING || code == LVN_ITEMCHANGED || code == LVN_INSERTITEM || code == LVN_DELETEITEM ||
           code == LVN_DELETEALLITEMS || code == NM_CLICK || code == LVN_COLUMNCLICK;
  };
  // Lists are made with three items, the number the expected counts rest on: 4 after an insertion,
  // 2 after a deletion.
  CheckTable(rows, [&](DWORD style) { return Make(style, 3); }, keep);
}

}  // namespace
