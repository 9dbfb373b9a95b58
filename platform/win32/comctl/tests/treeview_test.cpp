/*
 * Exercises a tree view through its messages, simulated input and painted pixels, with the
 * parent's side of the conversation under the test's control. Every notification passes through
 * one handler, which first appends a TreeNote to the shared list and then asks the test's answer
 * function, so tests can check order and also refuse or supply data. The usual path is Make, Fill
 * or Add, clear the list, act, compare. An answer that captures locals must be reset before they
 * go out of scope, since a dying window still notifies.
 */
#include "win32/treeview.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "control_host.h"
#include "testing/python_tool.h"
#include "testing/scratch_path.h"
#include "ui_driver/driver.h"
#include "win32/edit.h"
#include "win32/gdi_bitmap.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_draw.h"
#include "win32/scrollbar.h"
#include "win32/syscolor.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_window_dc.h"

namespace {

using ctltest::Events;
using ctltest::HostTest;
using ctltest::NotifyAnswer;
using ctltest::SameRect;

// One notification as the parent saw it: the code and the items it names.
struct TreeNote {
  UINT code;
  HTREEITEM oldItem = nullptr;
  HTREEITEM newItem = nullptr;
  // Its meaning depends on the code: the action of a selection or expansion, the mask of a
  // display-info request, a virtual key, the new state-image bits or the draw stage.
  UINT action = 0;
  LPARAM param = 0;  // lParam of the item (new, else old)
  std::u16string text;  // label edits: the text given (or "<null>")
  // All fields take part, so an expected note has to give the unused ones their default values.
  bool operator==(const TreeNote&) const = default;
};

// Lets the test framework print notes in failed comparisons. The code is shown signed because
// notification codes are small negative numbers; the text is not shown.
std::ostream& operator<<(std::ostream& o, const TreeNote& n) {
  return o << "{" << static_cast<int>(n.code) << " old=" << n.oldItem << " new=" << n.newItem << " act=" << n.action
           << " p=" << n.param << "}";
}

// With the fixed 8-pixel font items are 18 pixels high (16 + 2) and a label is 8 pixels per
// character plus 2 x 2 padding; the indent is 19.
class TreeTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // Recording comes before answering, so notifications caused from inside an answer are listed
    // after the one that led to them. Without an answer function the parent returns 0 and lets
    // everything happen.
    NotifyAnswer() = [this](NMHDR* h) -> LRESULT {
      Record(h);
      return answer ? answer(h) : 0;
    };
  }

  // Copies out of the notification record what the tests compare, because the record and the
  // strings it points to need not outlive the call.
  void Record(NMHDR* h) {
    TreeNote n;
    n.code = h->code;
    switch (h->code) {
      case TVN_SELCHANGING:
      case TVN_SELCHANGED:
      case TVN_ITEMEXPANDING:
      case TVN_ITEMEXPANDED:
      case TVN_DELETEITEM:
      case TVN_BEGINDRAG:
      case TVN_BEGINRDRAG: {
        const auto* nm = reinterpret_cast<NMTREEVIEWW*>(h);
        n.oldItem = nm->itemOld.hItem;
        n.newItem = nm->itemNew.hItem;
        n.action = nm->action;
        // A deletion fills in the old item alone, so its data is found there; where both items are
        // given, the new one's wins.
        n.param = nm->itemNew.hItem ? nm->itemNew.lParam : nm->itemOld.lParam;
        break;
      }
      case TVN_GETDISPINFO:
      case TVN_BEGINLABELEDIT:
      case TVN_ENDLABELEDIT:
      case TVN_SETDISPINFO: {
        const auto* di = reinterpret_cast<NMTVDISPINFOW*>(h);
        n.newItem = di->item.hItem;
        n.action = di->item.mask;
        n.param = di->item.lParam;
        // For TVN_GETDISPINFO the text pointer is a buffer the parent has yet to fill, so it is
        // not read. A null text in a label edit means the edit was cancelled.
        if (h->code != TVN_GETDISPINFO) n.text = di->item.pszText ? std::u16string(di->item.pszText) : u"<null>";
        break;
      }
      case TVN_KEYDOWN:
        n.action = reinterpret_cast<NMTVKEYDOWN*>(h)->wVKey;
        break;
      case TVN_GETINFOTIP:
        n.newItem = reinterpret_cast<NMTVGETINFOTIPW*>(h)->hItem;
        n.param = reinterpret_cast<NMTVGETINFOTIPW*>(h)->lParam;
        break;
      case TVN_ITEMCHANGING:
      case TVN_ITEMCHANGED: {
        const auto* ch = reinterpret_cast<NMTVITEMCHANGE*>(h);
        n.newItem = ch->hItem;
        // Other state bits are masked out, which leaves the check box: 2 << 12 is a checked one.
        n.action = ch->uStateNew & TVIS_STATEIMAGEMASK;
        n.param = ch->lParam;
        break;
      }
      default:
        break;
    }
    if (h->code == NM_CUSTOMDRAW) {
      const auto* cd = reinterpret_cast<NMTVCUSTOMDRAW*>(h);
      n.action = cd->nmcd.dwDrawStage;
      // The item field is the tree item for item stages; the stages of the whole control are
      // expected to carry null.
      n.newItem = reinterpret_cast<HTREEITEM>(cd->nmcd.dwItemSpec);
    }
    notes.push_back(n);
  }

  HWND Make(DWORD style, RECT r = {0, 0, 200, 150}) {
    HWND t = Child(WC_TREEVIEWW, style, r, 400);
    UseFixedFont(t);
    // Creation and the font change may notify already; dropping those notes gives every test an
    // empty list.
    notes.clear();
    return t;
  }
  // Returns null when the control refuses the parent or the insert position, which some tests
  // expect.
  static HTREEITEM Add(HWND t, HTREEITEM parent, const char16_t* text, LPARAM param = 0,
                       HTREEITEM after = TVI_LAST) {
    TVINSERTSTRUCTW is{};
    is.hParent = parent;
    is.hInsertAfter = after;
    is.item.mask = TVIF_TEXT | TVIF_PARAM;
    is.item.pszText = const_cast<LPWSTR>(text);
    is.item.lParam = param;
    return TreeView_InsertItem(t, &is);
  }
  // Reads at most 63 characters. A handle the control refuses gives "<bad>", a text no test item
  // has, so refusal can be compared like any other text.
  static std::u16string Text(HWND t, HTREEITEM h) {
    char16_t buf[64] = {};
    TVITEMW it{};
    it.mask = TVIF_TEXT;
    it.hItem = h;
    it.pszText = buf;
    it.cchTextMax = 64;
    if (!TreeView_GetItem(t, &it)) return u"<bad>";
    return buf;
  }
  // The texts of parent's children in order.
  static std::u16string Children(HWND t, HTREEITEM parent) {
    std::u16string s;
    // Follows the sibling links one level deep; TVI_ROOT as the parent lists the top-level items.
    for (HTREEITEM c = TreeView_GetChild(t, parent); c; c = TreeView_GetNextSibling(t, c)) {
      if (!s.empty()) s += u",";
      s += Text(t, c);
    }
    return s;
  }
  // With label TRUE the rectangle covers the text alone, with FALSE the whole row. An item inside
  // a collapsed branch has none, which fails the test here.
  static RECT ItemRect(HWND t, HTREEITEM h, BOOL label = TRUE) {
    RECT r{};
    EXPECT_TRUE(TreeView_GetItemRect(t, h, &r, label));
    return r;
  }
  static POINT Mid(RECT r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
  // Codes of the notes, without focus, custom draw and display-info traffic.
  std::vector<UINT> NoteCodes() const {
    // Focus, paint and data requests come at times a test does not control, so they would make
    // exact sequences unstable.
    std::vector<UINT> c;
    for (const TreeNote& n : notes)
      if (n.code != NM_SETFOCUS && n.code != NM_KILLFOCUS && n.code != NM_CUSTOMDRAW && n.code != TVN_GETDISPINFO)
        c.push_back(n.code);
    return c;
  }
  // Returns copies in order of arrival, so the result stays valid when the list is cleared later.
  std::vector<TreeNote> Only(UINT code) const {
    std::vector<TreeNote> out;
    for (const TreeNote& n : notes)
      if (n.code == code) out.push_back(n);
    return out;
  }

  // A tree: Mail(1) { Inbox(2), Folders(3) { Work(4) }, Sent(5) }, People(6), Phone(7).
  struct Sample {
    HTREEITEM mail, inbox, folders, work, sent, people, phone;
  };
  // Item data counts up in order of insertion, so a note can be traced to its item even after the
  // handle is gone. Nothing is expanded yet, and the notes of the insertions are dropped.
  Sample Fill(HWND t) {
    Sample s{};
    s.mail = Add(t, TVI_ROOT, u"Mail", 1);
    s.inbox = Add(t, s.mail, u"Inbox", 2);
    s.folders = Add(t, s.mail, u"Folders", 3);
    s.work = Add(t, s.folders, u"Work", 4);
    s.sent = Add(t, s.mail, u"Sent", 5);
    s.people = Add(t, TVI_ROOT, u"People", 6);
    s.phone = Add(t, TVI_ROOT, u"Phone", 7);
    notes.clear();
    return s;
  }

  std::vector<TreeNote> notes;
  // Set by a test to play the parent; null means the parent accepts everything.
  std::function<LRESULT(NMHDR*)> answer;
};

// Says TRUE to one code, which is a refusal for the codes it is used with. A code of 0 matches no
// notification and so refuses nothing.
LRESULT Refuse(NMHDR* h, UINT code) { return h->code == code ? TRUE : FALSE; }

// The capacity counts the terminator: "Answer 77" into 5 characters becomes "Answ" and a zero. A
// null or empty buffer is left alone.
void CopyTextTo(const std::u16string& s, char16_t* buf, int cap) {
  if (!buf || cap <= 0) return;
  const std::size_t n = std::min<std::size_t>(s.size(), static_cast<std::size_t>(cap - 1));
  s.copy(buf, n);
  buf[n] = 0;
}

// The first part covers order, the second refusal. Sorting ignores case and puts an equal text
// behind the one already there, so "alpha" follows "Alpha".
TEST_F(TreeTest, InsertPositions) {
  HWND t = Make(0);
  struct Case {
    const char* what;
    std::vector<const char16_t*> texts;
    std::vector<int> after;  // 0 last, 1 first, 2 sort, 3+k after the k-th inserted item
    const char16_t* order;
  } cases[] = {
      {"last", {u"b", u"a", u"c"}, {0, 0, 0}, u"b,a,c"},
      {"first", {u"b", u"a", u"c"}, {1, 1, 1}, u"c,a,b"},
      {"sorted, case-insensitive", {u"delta", u"Alpha", u"charlie", u"Bravo", u"alpha"}, {2, 2, 2, 2, 2},
       u"Alpha,alpha,Bravo,charlie,delta"},
      {"after a sibling", {u"a", u"c", u"b"}, {0, 0, 3}, u"a,b,c"},
  };
  for (const Case& c : cases) {
    TreeView_DeleteAllItems(t);
    std::vector<HTREEITEM> made;
    for (std::size_t i = 0; i < c.texts.size(); ++i) {
      // Values from 3 index the items made so far: in the last row the third insertion has 3, so
      // "b" goes behind made[0], which is "a", giving a,b,c. The index must point to an item
      // inserted earlier.
      HTREEITEM after = c.after[i] == 0 ? TVI_LAST : c.after[i] == 1 ? TVI_FIRST : c.after[i] == 2 ? TVI_SORT
                                                                                       : made[c.after[i] - 3];
      made.push_back(Add(t, TVI_ROOT, c.texts[i], 0, after));
      ASSERT_NE(made.back(), nullptr) << c.what;
    }
    EXPECT_EQ(Children(t, TVI_ROOT), c.order) << c.what;
    EXPECT_EQ(TreeView_GetCount(t), c.texts.size()) << c.what;
  }
  // Handles that are not items of this tree are refused, never followed.
  const HTREEITEM a = TreeView_GetRoot(t);
  // Used as an insert-after item under the root below, where it is a real item but has the wrong
  // parent.
  const HTREEITEM child = Add(t, a, u"child");
  const auto bogus = reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(0x12345678));
  EXPECT_EQ(Add(t, bogus, u"x"), nullptr);
  EXPECT_EQ(Add(t, TVI_ROOT, u"x", 0, child), nullptr) << "insert-after item of another parent";
  EXPECT_FALSE(TreeView_DeleteItem(t, bogus));
  EXPECT_EQ(TreeView_GetNextSibling(t, bogus), nullptr);
  EXPECT_EQ(Text(t, bogus), u"<bad>");
  TVITEMW set{};
  set.mask = TVIF_TEXT;
  set.hItem = bogus;
  EXPECT_FALSE(TreeView_SetItem(t, &set));
  EXPECT_FALSE(TreeView_Expand(t, bogus, TVE_EXPAND));
  EXPECT_FALSE(TreeView_SelectItem(t, bogus));
  // A null record gives the null handle instead of being read.
  EXPECT_EQ(SendMessageW(t, TVM_INSERTITEMW, 0, 0), 0);
}

// Apart from TVGN_FIRSTVISIBLE, the visible codes mean not hidden in a collapsed branch, whether
// or not the row is inside the window: the last visible item is Phone in row 5, although four rows
// are shown.
TEST_F(TreeTest, NavigationCodes) {
  HWND t = Make(TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT, {0, 0, 200, 80});  // four rows
  const Sample s = Fill(t);
  TreeView_Expand(t, s.mail, TVE_EXPAND);
  // The caret, the selection and the drop target need an item each, or their codes would have
  // nothing to return.
  TreeView_SelectItem(t, s.inbox);
  TreeView_SelectDropTarget(t, s.people);
  struct Case {
    const char* what;
    UINT code;
    HTREEITEM from;
    HTREEITEM want;
  } cases[] = {
      {"root", TVGN_ROOT, nullptr, s.mail},
      {"next", TVGN_NEXT, s.inbox, s.folders},
      {"next of the last", TVGN_NEXT, s.sent, nullptr},
      {"previous", TVGN_PREVIOUS, s.folders, s.inbox},
      {"parent", TVGN_PARENT, s.work, s.folders},
      {"parent of a top item", TVGN_PARENT, s.mail, nullptr},
      {"child", TVGN_CHILD, s.mail, s.inbox},
      {"child of the root", TVGN_CHILD, TVI_ROOT, s.mail},
      {"first visible", TVGN_FIRSTVISIBLE, nullptr, s.mail},
      {"next visible skips a collapsed branch", TVGN_NEXTVISIBLE, s.folders, s.sent},
      {"next visible leaves the branch", TVGN_NEXTVISIBLE, s.sent, s.people},
      {"next visible of a hidden item", TVGN_NEXTVISIBLE, s.work, nullptr},
      {"previous visible to the parent", TVGN_PREVIOUSVISIBLE, s.inbox, s.mail},
      {"previous visible into a branch", TVGN_PREVIOUSVISIBLE, s.people, s.sent},
      {"last visible", TVGN_LASTVISIBLE, nullptr, s.phone},
      {"caret", TVGN_CARET, nullptr, s.inbox},
      {"drop target", TVGN_DROPHILITE, nullptr, s.people},
      {"next selected", TVGN_NEXTSELECTED, nullptr, s.inbox},
  };
  for (const Case& c : cases) EXPECT_EQ(TreeView_GetNextItem(t, c.from, c.code), c.want) << c.what;
  EXPECT_EQ(TreeView_GetItemState(t, s.people, TVIS_DROPHILITED), TVIS_DROPHILITED);
  EXPECT_TRUE(TreeView_SelectDropTarget(t, nullptr));
  EXPECT_EQ(TreeView_GetItemState(t, s.people, TVIS_DROPHILITED), 0u);
  // The window is 80 high and a row 18, so four rows fit whole and the remaining 8 pixels do not
  // count.
  EXPECT_EQ(TreeView_GetVisibleCount(t), 4u);
  // Scrolled by one row, the first visible item follows.
  SendMessageW(t, WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(TreeView_GetFirstVisible(t), s.inbox);
}

// Children are reported before their parent, so the parent item still exists while each child's
// notification runs. The selection is repaired after the deletions, when nothing can refer to a
// freed item any more.
TEST_F(TreeTest, DeleteNotifiesEveryItemChildrenFirst) {
  HWND t = Make(0);
  Sample s = Fill(t);
  TreeView_Expand(t, s.mail, TVE_EXPAND);
  TreeView_SelectItem(t, s.work);  // expands Folders on the way
  notes.clear();
  // During the notification the item is still there and can be read, and the rows the parent
  // walks hold no item already freed.
  std::vector<std::u16string> seen;
  answer = [&](NMHDR* h) -> LRESULT {
    if (h->code != TVN_DELETEITEM) return 0;
    seen.push_back(Text(t, reinterpret_cast<NMTREEVIEWW*>(h)->itemOld.hItem));
    // Walks the rows from inside the notification, at the moment when the tree is half taken
    // apart; then a paint is forced in the same state, which must cope with it too.
    for (HTREEITEM v = TreeView_GetFirstVisible(t); v; v = TreeView_GetNextVisible(t, v)) Text(t, v);
    InvalidateRect(t, nullptr, TRUE);
    UpdateWindow(t);
    return 0;
  };
  ASSERT_TRUE(TreeView_DeleteItem(t, s.folders));
  // The handler refers to a local list, and the later deletions must not add to it.
  answer = nullptr;
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"Work", u"Folders"}));
  // The selection was inside: it goes to the next sibling afterwards, naming no freed item.
  const std::vector<TreeNote> want{
      {TVN_DELETEITEM, s.work, nullptr, 0, 4, {}},
      {TVN_DELETEITEM, s.folders, nullptr, 0, 3, {}},
      {TVN_SELCHANGING, nullptr, s.sent, TVC_UNKNOWN, 5, {}},
      {TVN_SELCHANGED, nullptr, s.sent, TVC_UNKNOWN, 5, {}},
  };
  // The paints forced by the handler leave custom-draw notes between the expected ones; they are
  // dropped before comparing.
  std::vector<TreeNote> got;
  for (const TreeNote& n : notes)
    if (n.code != NM_CUSTOMDRAW) got.push_back(n);
  EXPECT_EQ(got, want);
  EXPECT_EQ(TreeView_GetSelection(t), s.sent);
  // Seven items less Work and Folders.
  EXPECT_EQ(TreeView_GetCount(t), 5u);
  EXPECT_EQ(Children(t, s.mail), u"Inbox,Sent");

  // All items: each top-level subtree children first; the selection is simply gone.
  notes.clear();
  ASSERT_TRUE(TreeView_DeleteAllItems(t));
  std::vector<LPARAM> params;
  for (const TreeNote& n : Only(TVN_DELETEITEM)) params.push_back(n.param);
  // Inbox, Sent and then Mail itself, followed by People and Phone; the numbers are the item data
  // given by Fill. No new selection is reported, because no item is left to take it.
  EXPECT_EQ(params, (std::vector<LPARAM>{2, 5, 1, 6, 7}));
  EXPECT_TRUE(Only(TVN_SELCHANGED).empty());
  EXPECT_EQ(TreeView_GetSelection(t), nullptr);
  EXPECT_EQ(TreeView_GetCount(t), 0u);

  // Destroying the control tells the parent of every item left.
  Fill(t);
  DestroyWindow(t);
  // The notes live in the fixture, so they can still be counted after the window is gone.
  EXPECT_EQ(Only(TVN_DELETEITEM).size(), 7u);
}

// TVIS_EXPANDEDONCE decides whether TVM_EXPAND notifies: while it is set, messages expand and
// collapse without a word to the parent, and a click on the button notifies all the same. Rows
// that need the quiet state expand Folders beforehand, outside the recording.
TEST_F(TreeTest, ExpandAndCollapse) {
  const UINT ing = TVN_ITEMEXPANDING, ed = TVN_ITEMEXPANDED, del = TVN_DELETEITEM, sching = TVN_SELCHANGING,
             sched = TVN_SELCHANGED;
  struct Case {
    const char* what;
    std::function<void(HWND, const Sample&)> before;  // not recorded
    std::function<BOOL(HWND, const Sample&)> act;
    UINT refuse;  // code the parent refuses
    BOOL result;
    UINT state;  // of Folders, TVIS_EXPANDED | TVIS_EXPANDEDONCE
    std::vector<UINT> codes;
  } cases[] = {
      {"expand", nullptr, [](HWND t, const Sample& s) { return TreeView_Expand(t, s.folders, TVE_EXPAND); }, 0, TRUE,
       TVIS_EXPANDED | TVIS_EXPANDEDONCE, {ing, ed}},
      {"expand refused", nullptr, [](HWND t, const Sample& s) { return TreeView_Expand(t, s.folders, TVE_EXPAND); },
       ing, FALSE, 0, {ing}},
      {"expanded once: messages stay quiet",
       [](HWND t, const Sample& s) {
         TreeView_Expand(t, s.folders, TVE_EXPAND);
         TreeView_Expand(t, s.folders, TVE_COLLAPSE);
       },
       [](HWND t, const Sample& s) { return TreeView_Expand(t, s.folders, TVE_TOGGLE); }, 0, TRUE,
       TVIS_EXPANDED | TVIS_EXPANDEDONCE, {}},
      {"collapse reset deletes the children and notifies again next time",
       [](HWND t, const Sample& s) { TreeView_Expand(t, s.folders, TVE_EXPAND); },
       [](HWND t, const Sample& s) {
         // The collapse sends no expanding codes, since Folders was expanded before. Deleting Work
         // is what the parent hears of, and the reset clears both state bits.
         TreeView_Expand(t, s.folders, TVE_COLLAPSE | TVE_COLLAPSERESET);
         // Without children and without cChildren the item cannot expand any more.
         return TreeView_Expand(t, s.folders, TVE_EXPAND);
       },
       0, FALSE, 0, {del}},
      {"collapse moves the selection up",
       [](HWND t, const Sample& s) { TreeView_SelectItem(t, s.work); },
       [](HWND t, const Sample& s) {
         SendMessageW(t, TVM_SETITEMW, 0, 0);  // a null record is refused quietly
         TVITEMW it{};
         it.mask = TVIF_STATE;
         it.hItem = s.folders;
         // The state field is zero, so naming the bit in the mask clears it.
         it.stateMask = TVIS_EXPANDEDONCE;  // as if never expanded: the collapse notifies
         TreeView_SetItem(t, &it);
         // Work is selected inside the closing branch, so the selection moves to Folders. That
         // happens between the two notifications of the collapse.
         return TreeView_Expand(t, s.folders, TVE_COLLAPSE);
       },
       0, TRUE, 0, {ing, sching, sched, ed}},
      {"a click on the button always notifies",
       [](HWND t, const Sample& s) {
         TreeView_Expand(t, s.folders, TVE_EXPAND);
         TreeView_Expand(t, s.folders, TVE_COLLAPSE);
       },
       [](HWND t, const Sample& s) {
         const RECT r = ItemRect(t, s.folders, FALSE);
         // Folders is on the second level, so its button cell spans x 19 to 38 and 29 is near its
         // middle. The click has no result of its own, hence the fixed TRUE.
         Click({2 * 19 - 9, Mid(r).y});  // button cell of a second-level item
         return TRUE;
       },
       0, TRUE, TVIS_EXPANDED | TVIS_EXPANDEDONCE, {ing, ed}},
  };
  for (const Case& c : cases) {
    HWND t = Make(TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT);
    const Sample s = Fill(t);
    TreeView_Expand(t, s.mail, TVE_EXPAND);
    if (c.before) c.before(t, s);
    // Everything up to here is preparation; the notes compared below begin with the action.
    notes.clear();
    const UINT refuse = c.refuse;
    answer = [refuse](NMHDR* h) { return Refuse(h, refuse); };
    EXPECT_EQ(c.act(t, s), c.result) << c.what;
    answer = nullptr;
    EXPECT_EQ(TreeView_GetItemState(t, s.folders, TVIS_EXPANDED | TVIS_EXPANDEDONCE), c.state) << c.what;
    std::vector<UINT> codes;
    // NM_CLICK comes from the button row alone and says nothing about expansion.
    for (UINT code : NoteCodes())
      if (code != static_cast<UINT>(NM_CLICK)) codes.push_back(code);
    EXPECT_EQ(codes, c.codes) << c.what;
    for (const TreeNote& n : notes)
      if (n.code == ing || n.code == ed) { EXPECT_EQ(n.newItem, s.folders) << c.what; }
    DestroyWindow(t);
  }
}

// The parent creates children when asked to expand, not before. One item asks about its children
// through the callback and gets two; the other claims to have some and gets none.
TEST_F(TreeTest, LazyChildrenAreAskedForAndFilledOnExpand) {
  HWND t = Make(TVS_HASBUTTONS | TVS_LINESATROOT);
  TVINSERTSTRUCTW is{};
  is.hParent = TVI_ROOT;
  is.hInsertAfter = TVI_LAST;
  is.item.mask = TVIF_TEXT | TVIF_CHILDREN | TVIF_PARAM;
  is.item.pszText = const_cast<LPWSTR>(u"Server");
  // The control does not store a child count but asks the parent whenever it needs one.
  is.item.cChildren = I_CHILDRENCALLBACK;
  is.item.lParam = 10;
  const HTREEITEM server = TreeView_InsertItem(t, &is);
  is.item.pszText = const_cast<LPWSTR>(u"Empty");
  is.item.cChildren = 1;  // claims children, gives none when asked
  is.item.lParam = 11;
  const HTREEITEM empty = TreeView_InsertItem(t, &is);
  notes.clear();
  int asked = 0;
  answer = [&](NMHDR* h) -> LRESULT {
    if (h->code == TVN_GETDISPINFO) {
      auto* di = reinterpret_cast<NMTVDISPINFOW*>(h);
      if (di->item.mask & TVIF_CHILDREN) {
        ++asked;
        di->item.cChildren = 1;
      }
    }
    if (h->code == TVN_ITEMEXPANDING) {
      auto* nm = reinterpret_cast<NMTREEVIEWW*>(h);
      // Fills Server alone, and only while it is empty, so a second expansion would not add the
      // children again. The inserts happen while the expansion is waiting for the answer.
      if (nm->itemNew.lParam == 10 && !TreeView_GetChild(t, nm->itemNew.hItem)) {
        Add(t, nm->itemNew.hItem, u"Public", 12);
        Add(t, nm->itemNew.hItem, u"Private", 13);
      }
    }
    return 0;
  };
  TVITEMW it{};
  it.mask = TVIF_CHILDREN;
  it.hItem = server;
  ASSERT_TRUE(TreeView_GetItem(t, &it));
  EXPECT_EQ(it.cChildren, 1);
  // One query from the caller leads to exactly one question to the parent.
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(TreeView_GetChild(t, server), nullptr) << "nothing is filled before the expansion";

  EXPECT_TRUE(TreeView_Expand(t, server, TVE_EXPAND));
  EXPECT_EQ(Children(t, server), u"Public,Private");
  EXPECT_EQ(TreeView_GetNextVisible(t, server), TreeView_GetChild(t, server));

  // The user clicks the button of the item that had nothing to give: it stays collapsed and loses
  // its button.
  const RECT r = ItemRect(t, empty, FALSE);
  notes.clear();
  // At the root level the button cell is the first 19 pixels, so x 9 is on the button. The row was
  // measured after Server opened, as its two children pushed Empty down.
  Click({9, Mid(r).y});
  EXPECT_EQ(TreeView_GetItemState(t, empty, TVIS_EXPANDED), 0u);
  EXPECT_EQ(Only(TVN_ITEMEXPANDING).size(), 1u);
  EXPECT_TRUE(Only(TVN_ITEMEXPANDED).empty());
  // The same pixel now counts as indent, which shows that the button is gone after the fruitless
  // expansion.
  TVHITTESTINFO hit{{9, Mid(r).y}, 0, nullptr};
  EXPECT_EQ(TreeView_HitTest(t, &hit), empty);
  EXPECT_EQ(hit.flags, TVHT_ONITEMINDENT);
  // The handler counts into a local variable.
  answer = nullptr;
}

// Each row starts with Mail selected and makes one change by message, mouse or key. The parent
// must hear one question naming the old item and the cause; the change is reported if it was
// allowed.
TEST_F(TreeTest, SelectionChangesAskFirstAndSayHow) {
  struct Case {
    const char* what;
    std::function<void(HWND, const Sample&)> act;
    bool refuse;
    int want;  // 0 Mail, 1 Inbox, 2 Work
    UINT action;
  } cases[] = {
      {"message", [](HWND t, const Sample& s) { TreeView_SelectItem(t, s.inbox); }, false, 1, TVC_UNKNOWN},
      {"message refused", [](HWND t, const Sample& s) { TreeView_SelectItem(t, s.inbox); }, true, 0, TVC_UNKNOWN},
      {"mouse", [](HWND t, const Sample& s) { Click(Mid(ItemRect(t, s.inbox))); }, false, 1, TVC_BYMOUSE},
      {"mouse refused", [](HWND t, const Sample& s) { Click(Mid(ItemRect(t, s.inbox))); }, true, 0, TVC_BYMOUSE},
      {"keyboard", [](HWND, const Sample&) { Key(VK_DOWN); }, false, 1, TVC_BYKEYBOARD},
      {"a hidden item is revealed", [](HWND t, const Sample& s) { TreeView_SelectItem(t, s.work); }, false, 2,
       TVC_UNKNOWN},
  };
  for (const Case& c : cases) {
    HWND t = Make(TVS_HASBUTTONS | TVS_LINESATROOT);
    const Sample s = Fill(t);
    TreeView_Expand(t, s.mail, TVE_EXPAND);
    TreeView_SelectItem(t, s.mail);
    // The keyboard row needs the focus here; it is set before the notes are cleared.
    SetFocus(t);
    notes.clear();
    answer = [&c](NMHDR* h) { return c.refuse ? Refuse(h, TVN_SELCHANGING) : FALSE; };
    c.act(t, s);
    answer = nullptr;
    // A refused change expects Mail, the item selected at the start.
    const HTREEITEM want = c.want == 0 ? s.mail : c.want == 1 ? s.inbox : s.work;
    EXPECT_EQ(TreeView_GetSelection(t), want) << c.what;
    EXPECT_EQ(TreeView_GetItemState(t, want, TVIS_SELECTED), TVIS_SELECTED) << c.what;
    const auto changing = Only(TVN_SELCHANGING), changed = Only(TVN_SELCHANGED);
    ASSERT_EQ(changing.size(), 1u) << c.what;
    EXPECT_EQ(changing[0].oldItem, s.mail) << c.what;
    EXPECT_EQ(changing[0].action, c.action) << c.what;
    EXPECT_EQ(changed.size(), c.refuse ? 0u : 1u) << c.what;
    // With a refusal there is no second note, so its fields may be read in this branch alone.
    if (!c.refuse) {
      EXPECT_EQ(changed[0].oldItem, s.mail) << c.what;
      EXPECT_EQ(changed[0].newItem, want) << c.what;
      EXPECT_EQ(TreeView_GetItemState(t, s.mail, TVIS_SELECTED), 0u) << c.what;
    }
    DestroyWindow(t);
  }
}

// Selecting an item opens it and closes the branch left behind, unless the parent's answer keeps
// one of the two as it is. A move to a child does not close the parent it sits in.
TEST_F(TreeTest, SingleExpandFollowsTheSelection) {
  struct Case {
    const char* what;
    std::function<void(HWND, const Sample&)> act;
    LRESULT answer;  // to TVN_SINGLEEXPAND
    bool mailExpanded, peopleExpanded;
  } cases[] = {
      {"the old branch closes, the new opens", [](HWND t, const Sample& s) { TreeView_SelectItem(t, s.people); }, 0,
       false, true},
      {"the parent keeps the old one open",
       [](HWND t, const Sample& s) { TreeView_SelectItem(t, s.people); }, TVNRET_SKIPOLD, true, true},
      {"the parent keeps the new one shut", [](HWND t, const Sample& s) { TreeView_SelectItem(t, s.people); },
       TVNRET_SKIPNEW, false, false},
      {"not for this selection",
       [](HWND t, const Sample& s) { TreeView_Select(t, s.people, TVGN_CARET | TVSI_NOSINGLEEXPAND); }, 0, true,
       false},
      {"a child keeps its parent open", [](HWND t, const Sample& s) { TreeView_SelectItem(t, s.inbox); }, 0, true,
       false},
  };
  for (const Case& c : cases) {
    HWND t = Make(TVS_SINGLEEXPAND | TVS_HASBUTTONS);
    const Sample s = Fill(t);
    // People has no children in the sample, and without one it could not expand.
    Add(t, s.people, u"Contacts");
    TreeView_SelectItem(t, s.mail);
    // The style has opened Mail on selection; the rows about closing it mean something only if
    // this holds.
    EXPECT_EQ(TreeView_GetItemState(t, s.mail, TVIS_EXPANDED), TVIS_EXPANDED) << c.what;
    const LRESULT a = c.answer;
    // Answers this one question and leaves the rest at 0, so selection and expansion are not
    // refused by accident.
    answer = [a](NMHDR* h) -> LRESULT { return h->code == TVN_SINGLEEXPAND ? a : 0; };
    c.act(t, s);
    answer = nullptr;
    EXPECT_EQ(TreeView_GetItemState(t, s.mail, TVIS_EXPANDED) != 0, c.mailExpanded) << c.what;
    EXPECT_EQ(TreeView_GetItemState(t, s.people, TVIS_EXPANDED) != 0, c.peopleExpanded) << c.what;
    DestroyWindow(t);
  }
}

// Each row gives the start item, the keys and the item where the selection must end. Folders'
// state is checked as well, as Right and Left first open or close a branch and then move into or
// out of it.
TEST_F(TreeTest, KeyboardNavigation) {
  // Rows from the start: Mail (expanded) > Inbox, Folders > Work (collapsed), Sent; People; Phone.
  struct Case {
    const char* what;
    std::vector<int> keys;
    int start;  // index into the sample: 0 mail 1 inbox 2 folders 3 work 4 sent 5 people 6 phone
    int want;
    bool foldersExpanded;
  } cases[] = {
      {"down", {VK_DOWN}, 0, 1, false},
      {"down over a collapsed branch", {VK_DOWN}, 2, 4, false},
      {"up into the previous branch", {VK_UP}, 5, 4, false},
      {"home", {VK_HOME}, 4, 0, false},
      {"end", {VK_END}, 1, 6, false},
      {"right expands", {VK_RIGHT}, 2, 2, true},
      {"right again goes to the first child", {VK_RIGHT, VK_RIGHT}, 2, 3, true},
      {"left goes to the parent", {VK_LEFT}, 1, 0, false},
      {"left collapses first", {VK_ADD, VK_LEFT}, 2, 2, false},
      {"backspace to the parent", {VK_BACK}, 4, 0, false},
      {"plus and minus", {VK_ADD, VK_SUBTRACT}, 2, 2, false},
      {"star expands everything below", {VK_MULTIPLY, VK_END}, 0, 6, true},
      {"page down stops at the last", {VK_NEXT}, 0, 6, false},
      {"a letter jumps to the next item starting with it", {'P'}, 0, 5, false},
  };
  for (const Case& c : cases) {
    // At 300 high all rows fit, so Page Down from the first one reaches the last.
    HWND t = Make(TVS_HASBUTTONS | TVS_LINESATROOT, {0, 0, 200, 300});
    const Sample s = Fill(t);
    const HTREEITEM items[] = {s.mail, s.inbox, s.folders, s.work, s.sent, s.people, s.phone};
    TreeView_Expand(t, s.mail, TVE_EXPAND);
    TreeView_SelectItem(t, items[c.start]);
    SetFocus(t);
    notes.clear();
    for (int k : c.keys) {
      // Capital letters go in as WM_CHAR without a key press. The virtual keys in the table all
      // lie outside the range 'A' to 'Z', so the two kinds cannot be confused.
      if (k >= 'A' && k <= 'Z') {
        SendMessageW(t, WM_CHAR, static_cast<WPARAM>(k), 0);
        continue;
      }
      Key(k);
    }
    EXPECT_EQ(TreeView_GetSelection(t), items[c.want]) << c.what;
    EXPECT_EQ(TreeView_GetItemState(t, s.folders, TVIS_EXPANDED) != 0, c.foldersExpanded) << c.what;
    // Every key is told to the parent first.
    const auto keys = Only(TVN_KEYDOWN);
    std::size_t typed = 0;
    // Letters are left out of the count, since they arrive as characters and bring no TVN_KEYDOWN.
    for (int k : c.keys) typed += (k >= 'A' && k <= 'Z') ? 0 : 1;
    EXPECT_EQ(keys.size(), typed) << c.what;
    DestroyWindow(t);
  }
}

// An item may leave its text and image to the parent, which is then asked on each use. With
// TVIF_DI_SETITEM in its answer, the parent hands the value over for good.
TEST_F(TreeTest, CallbackTextsAndImagesAreAskedFor) {
  HWND t = Make(0);
  TVINSERTSTRUCTW is{};
  is.hParent = TVI_ROOT;
  is.hInsertAfter = TVI_LAST;
  is.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_PARAM;
  is.item.pszText = LPSTR_TEXTCALLBACKW;
  is.item.iImage = -1;  // I_IMAGECALLBACK
  is.item.lParam = 77;
  const HTREEITEM h = TreeView_InsertItem(t, &is);
  EXPECT_TRUE(Only(TVN_GETDISPINFO).empty()) << "nothing is asked while the parent inserts";
  int asks = 0;
  bool keep = false;
  answer = [&](NMHDR* n) -> LRESULT {
    if (n->code != TVN_GETDISPINFO) return 0;
    auto* di = reinterpret_cast<NMTVDISPINFOW*>(n);
    ++asks;
    // Fills in what the mask asks for and nothing else; text and image may be requested together
    // or singly.
    if (di->item.mask & TVIF_TEXT) CopyTextTo(u"Answer 77", di->item.pszText, di->item.cchTextMax);
    if (di->item.mask & TVIF_IMAGE) di->item.iImage = 3;
    if (keep) di->item.mask |= TVIF_DI_SETITEM;
    return 0;
  };
  notes.clear();
  TVITEMW it{};
  // Room for four characters and the terminator.
  char16_t buf[5];
  it.mask = TVIF_TEXT | TVIF_IMAGE;
  it.hItem = h;
  it.pszText = buf;
  it.cchTextMax = 5;
  ASSERT_TRUE(TreeView_GetItem(t, &it));
  EXPECT_EQ(std::u16string(buf), u"Answ") << "cut to the caller's buffer";
  EXPECT_EQ(it.iImage, 3);
  // Text and image are requested in one notification, with the item's data so the parent can tell
  // which item is meant.
  ASSERT_EQ(Only(TVN_GETDISPINFO).size(), 1u);
  EXPECT_EQ(Only(TVN_GETDISPINFO)[0].action, TVIF_TEXT | TVIF_IMAGE);
  EXPECT_EQ(Only(TVN_GETDISPINFO)[0].param, 77);
  // Kept when the parent says so: no more questions.
  keep = true;
  EXPECT_EQ(Text(t, h), u"Answer 77");
  // The read before this one still asked, and its answer was stored; from here on a question would
  // be one too many.
  asks = 0;
  EXPECT_EQ(Text(t, h), u"Answer 77");
  EXPECT_EQ(asks, 0);
  answer = nullptr;
}

TEST_F(TreeTest, CheckBoxesToggleByClickAndSpace) {
  HWND t = Make(TVS_CHECKBOXES | TVS_LINESATROOT | TVS_HASBUTTONS);
  const HTREEITEM a = Add(t, TVI_ROOT, u"Alpha", 1), b = Add(t, TVI_ROOT, u"Beta", 2);
  ASSERT_NE(TreeView_GetImageList(t, TVSIL_STATE), nullptr);
  EXPECT_EQ(TreeView_GetCheckState(t, a), 0);
  // The box sits at the start of the item: 19 pixels in.
  const RECT r = ItemRect(t, a);
  // The box is 16 wide and stands between the indent and the label, so the label starts at 35. A
  // click at x 27 hits the middle of the box.
  EXPECT_EQ(r.left, 19 + 16);
  Click({19 + 8, Mid(r).y});
  EXPECT_EQ(TreeView_GetCheckState(t, a), 1);
  std::vector<TreeNote> got;
  for (const TreeNote& n : notes)
    if (n.code == TVN_ITEMCHANGING || n.code == TVN_ITEMCHANGED || n.code == NM_CLICK) got.push_back(n);
  // The parent is asked, then told, and hears of the click last.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].newItem, a);
  // The box is a state image held in the bits from 12 up: image 1 is empty and image 2 is checked.
  EXPECT_EQ(got[0].action, 2u << 12);
  EXPECT_EQ(got[1].code, TVN_ITEMCHANGED);
  EXPECT_EQ(got[2].code, NM_CLICK);
  EXPECT_EQ(TreeView_GetSelection(t), nullptr) << "the box does not select";
  // Space toggles the selection's box; a refusal keeps it.
  TreeView_SelectItem(t, b);
  SetFocus(t);
  Key(VK_SPACE);
  EXPECT_EQ(TreeView_GetCheckState(t, b), 1);
  answer = [](NMHDR* h) { return Refuse(h, TVN_ITEMCHANGING); };
  Key(VK_SPACE);
  answer = nullptr;
  // The refused toggle would have cleared the box, so it has to be still checked.
  EXPECT_EQ(TreeView_GetCheckState(t, b), 1);
  TreeView_SetCheckState(t, b, FALSE);
  EXPECT_EQ(TreeView_GetCheckState(t, b), 0);
}

// The rows share one course: start the edit, append " 2", end it in some way, and check what the
// parent was offered and what the item holds. The new text is kept only when the parent answers
// TRUE to the end notification and the edit was not cancelled.
TEST_F(TreeTest, LabelEditing) {
  struct Case {
    const char* what;
    UINT refuse;       // TVN_BEGINLABELEDIT refused
    LRESULT endAnswer;  // to TVN_ENDLABELEDIT
    int endKey;         // VK_RETURN, VK_ESCAPE, 0: TVM_ENDEDITLABELNOW, 1: a click elsewhere
    const char16_t* endText;  // text the end notification carries
    const char16_t* label;    // the item's text afterwards
  } cases[] = {
      {"accepted", 0, TRUE, VK_RETURN, u"Inbox 2", u"Inbox 2"},
      {"rejected by the parent", 0, FALSE, VK_RETURN, u"Inbox 2", u"Inbox"},
      {"cancelled with Esc", 0, TRUE, VK_ESCAPE, u"<null>", u"Inbox"},
      {"ended by message", 0, TRUE, 0, u"Inbox 2", u"Inbox 2"},
      {"ended by a click on another item", 0, TRUE, 1, u"Inbox 2", u"Inbox 2"},
      {"refused at the start", TVN_BEGINLABELEDIT, TRUE, -1, nullptr, u"Inbox"},
  };
  ui::Driver driver;
  for (const Case& c : cases) {
    HWND t = Make(TVS_EDITLABELS | TVS_HASBUTTONS | TVS_LINESATROOT);
    const Sample s = Fill(t);
    TreeView_Expand(t, s.mail, TVE_EXPAND);
    notes.clear();
    const Case* cp = &c;
    answer = [cp](NMHDR* h) -> LRESULT {
      // TRUE to the begin notification forbids the edit, while TRUE to the end one accepts the
      // text; the two answers have opposite senses.
      if (h->code == TVN_BEGINLABELEDIT) return cp->refuse == TVN_BEGINLABELEDIT;
      if (h->code == TVN_ENDLABELEDIT) return cp->endAnswer;
      return 0;
    };
    HWND edit = TreeView_EditLabel(t, s.inbox);
    // The refused row never gets an editor, so there is nothing to type into or to end.
    if (c.endKey < 0) {
      EXPECT_EQ(edit, nullptr) << c.what;
      EXPECT_EQ(TreeView_GetEditControl(t), nullptr) << c.what;
    } else {
      ASSERT_NE(edit, nullptr) << c.what;
      EXPECT_EQ(TreeView_GetEditControl(t), edit);
      EXPECT_EQ(GetFocus(), edit) << c.what;
      // The editor covers the label.
      RECT er;
      GetWindowRect(edit, &er);
      EXPECT_LE(er.left, ItemRect(t, s.inbox).left) << c.what;
      // Puts the caret behind the label first, so the typed text is appended and cannot replace
      // selected text.
      driver.Keys("End");
      driver.Type(u" 2");
      // 1 stands for a click on Sent, any other nonzero value for the key itself, and 0 for the
      // message, whose FALSE means the edit is not cancelled.
      if (c.endKey == 1) driver.Click(Mid(ItemRect(t, s.sent)));
      else if (c.endKey) driver.Press(c.endKey);
      else TreeView_EndEditLabelNow(t, FALSE);
      EXPECT_FALSE(IsWindow(edit)) << c.what;
      EXPECT_EQ(TreeView_GetEditControl(t), nullptr) << c.what;
      const auto ends = Only(TVN_ENDLABELEDIT);
      ASSERT_EQ(ends.size(), 1u) << c.what;
      EXPECT_EQ(ends[0].text, c.endText) << c.what;
      EXPECT_EQ(ends[0].newItem, s.inbox) << c.what;
    }
    const auto begins = Only(TVN_BEGINLABELEDIT);
    // The question is asked once, also when the answer is no, and carries the label as it was.
    ASSERT_EQ(begins.size(), 1u) << c.what;
    EXPECT_EQ(begins[0].text, u"Inbox") << c.what;
    EXPECT_EQ(Text(t, s.inbox), c.label) << c.what;
    answer = nullptr;
    DestroyWindow(t);
  }

  // A click on the label of the selected item starts editing after the double-click time.
  HWND t = Make(TVS_EDITLABELS);
  const HTREEITEM a = Add(t, TVI_ROOT, u"Alpha");
  driver.Click(t);  // focus
  TreeView_SelectItem(t, a);
  // Keeps the focusing click and the next one too far apart to form a double-click.
  driver.Advance(1000);
  driver.Click(Mid(ItemRect(t, a)));
  // The editor must wait, because a second click could still make this a double-click. One
  // millisecond past that time it opens.
  EXPECT_EQ(TreeView_GetEditControl(t), nullptr);
  driver.Advance(GetDoubleClickTime() + 1);
  EXPECT_NE(TreeView_GetEditControl(t), nullptr);
}

TEST_F(TreeTest, GeometryAndHitTests) {
  HWND t = Make(TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT, {0, 0, 200, 150});
  const Sample s = Fill(t);
  TreeView_Expand(t, s.mail, TVE_EXPAND);
  EXPECT_EQ(TreeView_GetItemHeight(t), 18);
  EXPECT_EQ(TreeView_GetIndent(t), 19u);
  // Mail: row 0, content at one indent (lines at the root); Inbox: row 1, two indents.
  EXPECT_TRUE(SameRect(ItemRect(t, s.mail), {19, 0, 19 + 4 * 8 + 4, 18}));
  // Inbox starts after two indents of 19 and is five characters wide: 38 + 40 + 4 gives 82, in the
  // row from 18 to 36.
  EXPECT_TRUE(SameRect(ItemRect(t, s.inbox), {38, 18, 38 + 5 * 8 + 4, 36}));
  RECT cr;
  GetClientRect(t, &cr);
  EXPECT_TRUE(SameRect(ItemRect(t, s.inbox, FALSE), {0, 18, cr.right, 36}));
  RECT r{};
  EXPECT_FALSE(TreeView_GetItemRect(t, s.work, &r, TRUE)) << "inside a collapsed branch";

  // The rows are Mail 0-18, Inbox 18-36, Folders 36-54 and so on to 108. The button cell of a
  // second-level item is x 19-38, so x 28 is the button for Folders but plain indent for the
  // childless Inbox, and x 5 lies in the cell before it.
  struct Case {
    const char* what;
    POINT p;
    HTREEITEM item;
    UINT flags;
  } cases[] = {
      {"button of Mail", {9, 9}, s.mail, TVHT_ONITEMBUTTON},
      {"button of Folders", {28, 45}, s.folders, TVHT_ONITEMBUTTON},
      {"indent of Inbox (no children, no button)", {28, 27}, s.inbox, TVHT_ONITEMINDENT},
      {"indent left of the button cell", {5, 45}, s.folders, TVHT_ONITEMINDENT},
      {"label", {45, 27}, s.inbox, TVHT_ONITEMLABEL},
      {"right of the label", {150, 27}, s.inbox, TVHT_ONITEMRIGHT},
      {"below the last item", {50, 140}, nullptr, TVHT_NOWHERE},
      {"above", {50, -5}, nullptr, TVHT_ABOVE},
      {"below and right", {500, 500}, nullptr, TVHT_BELOW | TVHT_TORIGHT},
  };
  for (const Case& c : cases) {
    TVHITTESTINFO hit{c.p, 0, nullptr};
    EXPECT_EQ(TreeView_HitTest(t, &hit), c.item) << c.what;
    EXPECT_EQ(hit.flags, c.flags) << c.what;
  }

  // Item height: odd heights round down to even; -1 goes back to the default.
  EXPECT_EQ(TreeView_SetItemHeight(t, 25), 18);
  EXPECT_EQ(TreeView_GetItemHeight(t), 24);
  EXPECT_EQ(ItemRect(t, s.inbox).top, 24);
  TreeView_SetItemHeight(t, -1);
  EXPECT_EQ(TreeView_GetItemHeight(t), 18);
  // Indent and an image list move the labels.
  TreeView_SetIndent(t, 30);
  HIMAGELIST il = ImageList_Create(16, 16, ILC_COLOR24, 1, 0);
  TreeView_SetImageList(t, il, TVSIL_NORMAL);
  EXPECT_EQ(TreeView_GetImageList(t, TVSIL_NORMAL), il);
  // Two indents of 30 and then the 16-pixel image. x 65 falls between 60 and 76, on the image.
  EXPECT_EQ(ItemRect(t, s.inbox).left, 60 + 16);
  TVHITTESTINFO hit{{65, 27}, 0, nullptr};
  EXPECT_EQ(TreeView_HitTest(t, &hit), s.inbox);
  EXPECT_EQ(hit.flags, TVHT_ONITEMICON);
  // The list is taken out of the control before it is destroyed, so no later paint can reach it.
  TreeView_SetImageList(t, nullptr, TVSIL_NORMAL);
  ImageList_Destroy(il);
}

// The item data numbers the children in alphabetical order, so sorting by data and by text can be
// told apart only by direction; the callback therefore sorts downwards.
TEST_F(TreeTest, SortChildren) {
  HWND t = Make(0);
  const HTREEITEM root = Add(t, TVI_ROOT, u"root");
  const HTREEITEM b = Add(t, root, u"bravo", 2);
  Add(t, root, u"Charlie", 3);
  Add(t, root, u"alpha", 1);
  Add(t, b, u"z", 26);
  Add(t, b, u"y", 25);
  EXPECT_TRUE(TreeView_SortChildren(t, root, FALSE));
  EXPECT_EQ(Children(t, root), u"alpha,bravo,Charlie");
  // Bravo's own children keep their order of insertion until the recursive sort.
  EXPECT_EQ(Children(t, b), u"z,y") << "not recursive";
  EXPECT_TRUE(TreeView_SortChildren(t, root, TRUE));
  EXPECT_EQ(Children(t, b), u"y,z");
  // By callback: descending item data.
  TVSORTCB cb{root, [](LPARAM a, LPARAM c, LPARAM sign) -> int { return static_cast<int>((a - c) * sign); }, -1};
  EXPECT_TRUE(TreeView_SortChildrenCB(t, &cb, FALSE));
  // The sign of -1 is handed to the comparison and turns 1, 2, 3 into 3, 2, 1.
  EXPECT_EQ(Children(t, root), u"Charlie,bravo,alpha");
  cb.lpfnCompare = nullptr;
  // Without a comparison function the call is refused.
  EXPECT_FALSE(TreeView_SortChildrenCB(t, &cb, FALSE));
  // The links stay whole: walking back gives the same order.
  std::u16string back;
  // Walks forward from the second child to the end, so the last text read must be that of the last
  // child. The check after it goes one link forward and one back and has to land on the first
  // child again.
  for (HTREEITEM c = TreeView_GetNextItem(t, TreeView_GetChild(t, root), TVGN_NEXT); c;
       c = TreeView_GetNextSibling(t, c))
    back = Text(t, c);
  EXPECT_EQ(back, u"alpha");
  EXPECT_EQ(Text(t, TreeView_GetPrevSibling(t, TreeView_GetNextSibling(t, TreeView_GetChild(t, root)))), u"Charlie");
}

// Five rows of 18 fit into the window. Twenty root items make twenty rows; the hidden child under
// item 15 becomes one more when its parent opens.
TEST_F(TreeTest, EnsureVisibleAndScrolling) {
  HWND t = Make(TVS_HASBUTTONS | TVS_LINESATROOT, {0, 0, 200, 90});  // five rows
  std::vector<HTREEITEM> items;
  for (int i = 0; i < 20; ++i) items.push_back(Add(t, TVI_ROOT, u"item", i));
  const HTREEITEM deep = Add(t, items[15], u"deep", 100);
  EXPECT_EQ(TreeView_GetVisibleCount(t), 5u);
  EXPECT_EQ(TreeView_GetFirstVisible(t), items[0]);
  // Only scrolling: nonzero.
  EXPECT_TRUE(TreeView_EnsureVisible(t, items[12]));
  // The list scrolls no further than needed: item 12 becomes the last of five rows, so 12 - 4 = 8
  // is the first.
  EXPECT_EQ(TreeView_GetFirstVisible(t), items[8]);
  EXPECT_EQ(ItemRect(t, items[12]).top, 4 * 18);
  // Expanding on the way: zero, but the item is shown.
  notes.clear();
  EXPECT_FALSE(TreeView_EnsureVisible(t, deep));
  EXPECT_EQ(TreeView_GetItemState(t, items[15], TVIS_EXPANDED), TVIS_EXPANDED);
  // The parent is told of the expansion although it was not asked for directly.
  EXPECT_EQ(Only(TVN_ITEMEXPANDING).size(), 1u);
  const RECT r = ItemRect(t, deep);
  EXPECT_GE(r.top, 0);
  EXPECT_LE(r.bottom, 90);
  // The scroll bar follows; scroll messages and the wheel move the rows.
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(t, SB_VERT, &si));
  // The range is counted from zero, so 21 rows give a maximum of 20.
  EXPECT_EQ(si.nMax, 20);
  EXPECT_EQ(si.nPage, 5u);
  SendMessageW(t, WM_VSCROLL, SB_TOP, 0);
  EXPECT_EQ(TreeView_GetFirstVisible(t), items[0]);
  SendMessageW(t, WM_VSCROLL, SB_PAGEDOWN, 0);
  EXPECT_EQ(TreeView_GetFirstVisible(t), items[5]);
  SendMessageW(t, WM_VSCROLL, SB_BOTTOM, 0);
  // The last page starts at row 21 - 5 = 16. Rows 0 to 15 are the items up to number 15, so row 16
  // is the child below it.
  EXPECT_EQ(TreeView_GetFirstVisible(t), deep) << "21 rows, 5 shown: the last five";
  SendMessageW(t, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
  EXPECT_EQ(TreeView_GetFirstVisible(t), items[13]) << "three rows up";
  EXPECT_TRUE(TreeView_SelectSetFirstVisible(t, items[2]));
  EXPECT_EQ(TreeView_GetFirstVisible(t), items[2]);
}

// A press is decided on release or on enough movement: 2 pixels still make a click that selects,
// while 10 pixels start a drag that leaves the selection alone. A plain right click does not
// select either.
TEST_F(TreeTest, DragsAndClicks) {
  struct Case {
    const char* what;
    DWORD style;
    bool right;
    int move;  // pixels moved with the button down
    std::vector<UINT> codes;
    bool selects;
  } cases[] = {
      {"click", 0, false, 0, {TVN_SELCHANGING, TVN_SELCHANGED, NM_CLICK}, true},
      {"small moves are still a click", 0, false, 2, {TVN_SELCHANGING, TVN_SELCHANGED, NM_CLICK}, true},
      {"drag", 0, false, 10, {TVN_BEGINDRAG}, false},
      {"drag disabled", TVS_DISABLEDRAGDROP, false, 10, {}, false},
      {"right drag", 0, true, 10, {TVN_BEGINRDRAG}, false},
      {"right click", 0, true, 0, {NM_RCLICK}, false},
  };
  for (const Case& c : cases) {
    HWND t = Make(c.style);
    const HTREEITEM a = Add(t, TVI_ROOT, u"Alpha", 1);
    const HTREEITEM b = Add(t, TVI_ROOT, u"Beta", 2);
    // Alpha is selected and Beta is pressed, so the final selection shows whether the press
    // counted as a click.
    TreeView_SelectItem(t, a);
    SetFocus(t);
    notes.clear();
    const POINT p = Mid(ItemRect(t, b));
    const POINT q{p.x + c.move, p.y};
    // Press and release are injected separately to allow a move between them. The queue is drained
    // after each, so the control has seen the press before the mouse moves.
    ASSERT_TRUE(win32::InjectMouseButton(c.right ? 1 : 0, true, p));
    win32::PumpUntilIdle();
    if (c.move) MoveTo(q);
    ASSERT_TRUE(win32::InjectMouseButton(c.right ? 1 : 0, false, q));
    win32::PumpUntilIdle();
    EXPECT_EQ(NoteCodes(), c.codes) << c.what;
    EXPECT_EQ(TreeView_GetSelection(t), c.selects ? b : a) << c.what;
    for (const TreeNote& n : notes)
      if (n.code == TVN_BEGINDRAG || n.code == TVN_BEGINRDRAG) {
        // The drag names the item under the press, not the selected one.
        EXPECT_EQ(n.newItem, b) << c.what;
        EXPECT_EQ(n.param, 2) << c.what;
      }
    DestroyWindow(t);
    Events().clear();
  }
  // A double-click on an item toggles it unless the parent handles NM_DBLCLK.
  HWND t = Make(TVS_HASBUTTONS);
  const HTREEITEM a = Add(t, TVI_ROOT, u"Alpha");
  Add(t, a, u"child");
  const POINT p = Mid(ItemRect(t, a));
  ui::Driver driver;
  driver.DoubleClick(p);
  EXPECT_EQ(TreeView_GetItemState(t, a, TVIS_EXPANDED), TVIS_EXPANDED);
  EXPECT_EQ(Only(NM_DBLCLK).size(), 1u);
  answer = [](NMHDR* h) { return Refuse(h, NM_DBLCLK); };
  // Separates the two double-clicks, so that the clicks of the second pair are not joined to the
  // first.
  driver.Advance(1000);
  driver.DoubleClick(p);
  answer = nullptr;
  // Toggling would have collapsed it, so an open branch shows that the parent's TRUE stopped the
  // default action.
  EXPECT_EQ(TreeView_GetItemState(t, a, TVIS_EXPANDED), TVIS_EXPANDED);
}

// The parent's answer to the first stage decides which stages follow. Gamma lies below the two
// rows shown and gets no stage, and skipping the default drawing also drops the item stages that
// were asked for.
TEST_F(TreeTest, CustomDrawStages) {
  HWND t = Make(TVS_HASLINES, {0, 0, 200, 36});  // two rows of three items
  const HTREEITEM a = Add(t, TVI_ROOT, u"Alpha"), b = Add(t, TVI_ROOT, u"Beta");
  Add(t, TVI_ROOT, u"Gamma");
  struct Case {
    const char* what;
    LRESULT pre;
    LRESULT item;
    std::vector<std::pair<DWORD, HTREEITEM>> stages;
  } cases[] = {
      {"default: only the first stage", CDRF_DODEFAULT, 0, {{CDDS_PREPAINT, nullptr}}},
      {"items of the rows shown",
       CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT,
       CDRF_NOTIFYPOSTPAINT,
       {{CDDS_PREPAINT, nullptr},
        {CDDS_ITEMPREPAINT, a},
        {CDDS_ITEMPOSTPAINT, a},
        {CDDS_ITEMPREPAINT, b},
        {CDDS_ITEMPOSTPAINT, b},
        {CDDS_POSTPAINT, nullptr}}},
      {"the parent draws everything", CDRF_SKIPDEFAULT | CDRF_NOTIFYITEMDRAW, 0, {{CDDS_PREPAINT, nullptr}}},
  };
  for (const Case& c : cases) {
    const Case* cp = &c;
    answer = [cp](NMHDR* h) -> LRESULT {
      if (h->code != NM_CUSTOMDRAW) return 0;
      const DWORD stage = reinterpret_cast<NMCUSTOMDRAW*>(h)->dwDrawStage;
      // Each stage gets its own answer; the later stages need none.
      return stage == CDDS_PREPAINT ? cp->pre : stage == CDDS_ITEMPREPAINT ? cp->item : 0;
    };
    // Marks the whole window for painting and then paints at once; the notes are cleared in
    // between, so one complete paint is recorded.
    InvalidateRect(t, nullptr, TRUE);
    notes.clear();
    UpdateWindow(t);
    answer = nullptr;
    std::vector<std::pair<DWORD, HTREEITEM>> got;
    for (const TreeNote& n : Only(NM_CUSTOMDRAW)) got.emplace_back(n.action, n.newItem);
    EXPECT_EQ(got, c.stages) << c.what;
  }
}

TEST_F(TreeTest, DragImageAndInsertMark) {
  HWND t = Make(0, {0, 0, 200, 100});
  const HTREEITEM a = Add(t, TVI_ROOT, u"Alpha"), b = Add(t, TVI_ROOT, u"Beta");
  HIMAGELIST il = ImageList_Create(16, 16, ILC_COLOR24, 1, 0);
  TreeView_SetImageList(t, il, TVSIL_NORMAL);
  // The returned list belongs to the caller, who destroys it below.
  HIMAGELIST drag = TreeView_CreateDragImage(t, a);
  ASSERT_NE(drag, nullptr);
  int cx = 0, cy = 0;
  ImageList_GetIconSize(drag, &cx, &cy);
  // 16 for the image and 5 x 8 + 4 for the label make 60, in a single picture one row high.
  EXPECT_EQ(cx, 16 + 5 * 8 + 4) << "image and label";
  EXPECT_EQ(cy, 18);
  EXPECT_EQ(ImageList_GetImageCount(drag), 1);
  ImageList_Destroy(drag);
  EXPECT_EQ(TreeView_CreateDragImage(t, reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(64))), nullptr);

  // The mark is a line along the bottom of Alpha's label (seen in the label's right padding).
  const RECT ra = ItemRect(t, a);
  const COLORREF red = RGB(255, 0, 0), window = GetSysColor(COLOR_WINDOW);
  TreeView_SetInsertMarkColor(t, red);
  UpdateWindow(t);
  // Taken before the mark is set, this shows that the pixel is not red for another reason.
  EXPECT_EQ(PixelAt(ra.right - 1, ra.bottom - 1), window);
  EXPECT_TRUE(TreeView_SetInsertMark(t, a, TRUE));
  UpdateWindow(t);
  EXPECT_EQ(PixelAt(ra.right - 1, ra.bottom - 1), red);
  // Higher up in the same column there is no red, so the mark is a line and not a filled label.
  EXPECT_EQ(PixelAt(ra.right - 1, ra.top + 4), window);
  TreeView_DeleteItem(t, a);  // the mark goes with its item
  UpdateWindow(t);
  const RECT rb = ItemRect(t, b);
  // Beta has moved up into Alpha's row; a mark that outlived its item would show here.
  EXPECT_EQ(PixelAt(rb.right - 1, rb.bottom - 1), window);
  EXPECT_FALSE(TreeView_SetInsertMark(t, a, TRUE)) << "a deleted item";
  TreeView_SetImageList(t, nullptr, TVSIL_NORMAL);
  ImageList_Destroy(il);
}

TEST_F(TreeTest, ButtonsAndLinesArePainted) {
  // Buttons are 9 x 9 around the middle of the indent cell (x 10 of 19, y 9 of 18 for the first
  // row); dotted lines join siblings through the same column, on pixels whose x + y is even.
  HWND t = Make(TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT);
  const HTREEITEM mail = Add(t, TVI_ROOT, u"Mail");
  Add(t, mail, u"Inbox");
  Add(t, TVI_ROOT, u"People");
  const COLORREF line = GetSysColor(COLOR_GRAYTEXT), window = GetSysColor(COLOR_WINDOW);
  UpdateWindow(t);
  // Each of these areas is a single pixel. The one above the middle row belongs to the upright,
  // which a plus has and a minus lacks; the one on the middle row belongs to the bar, which both
  // have.
  EXPECT_TRUE(DarkIn({10, 7, 11, 8})) << "the upright of the plus";
  EXPECT_TRUE(DarkIn({8, 9, 9, 10})) << "the bar";
  // People is in the second row, with its middle at y 27, so y 20 is on the way up to Mail. 10 +
  // 20 is even and is painted; 10 + 21 is odd and stays background.
  EXPECT_EQ(PixelAt(10, 20), line) << "from People up to Mail";
  EXPECT_EQ(PixelAt(10, 21), window) << "dotted";
  EXPECT_EQ(PixelAt(17, 27), line) << "across to People";
  TreeView_Expand(t, mail, TVE_EXPAND);
  UpdateWindow(t);
  EXPECT_FALSE(DarkIn({10, 7, 11, 8})) << "a minus once expanded";
  EXPECT_TRUE(DarkIn({8, 9, 9, 10}));
  // Inbox now takes the second row and People the third. The point lies just below Inbox's middle,
  // where the line would have ended if it did not run on to People.
  EXPECT_EQ(PixelAt(10, 28), line) << "Mail's line passes Inbox on the way to People";
  EXPECT_EQ(PixelAt(35, 27), line) << "Inbox's joint";
}

// Without TVS_INFOTIP a tip appears for labels that do not fit and repeats them. With the style
// the parent is asked and may extend the text, even when the label fits.
TEST_F(TreeTest, TipsShowCutLabelsOrTheParentsInfoTip) {
  ui::Driver driver;
  struct Case {
    const char* what;
    DWORD style;
    const char16_t* label;
    const char16_t* tip;  // null: no tip shows
  } cases[] = {
      {"a label that fits has no tip", 0, u"Inbox", nullptr},
      {"a cut label shows whole", 0, u"A rather long folder name", u"A rather long folder name"},
      {"info tip from the parent", TVS_INFOTIP, u"Inbox", u"Inbox: 3 unread"},
  };
  for (const Case& c : cases) {
    // At 120 wide the five characters of "Inbox" fit, while the 25 of the long name need 200
    // pixels for the text alone.
    HWND t = Make(c.style, {0, 0, 120, 100});
    const HTREEITEM item = Add(t, TVI_ROOT, c.label, 42);
    HWND tips = TreeView_GetToolTips(t);
    ASSERT_NE(tips, nullptr) << c.what;
    answer = [](NMHDR* h) -> LRESULT {
      if (h->code != TVN_GETINFOTIP) return 0;
      auto* tip = reinterpret_cast<NMTVGETINFOTIPW*>(h);
      // The buffer arrives with the label in it. The new text is built in a separate string first,
      // because it is written back over the same buffer.
      const std::u16string s = std::u16string(tip->pszText) + u": 3 unread";  // the label is given
      CopyTextTo(s, tip->pszText, tip->cchTextMax);
      return 0;
    };
    const RECT r = ItemRect(t, item);
    MoveTo({r.left + 4, Mid(r).y});
    // Longer than the tip's initial delay, so a tip that is still hidden stays hidden on purpose.
    driver.Advance(1000);
    EXPECT_EQ(IsWindowVisible(tips) != FALSE, c.tip != nullptr) << c.what;
    if (c.tip) {
      char16_t buf[80] = {};
      TTTOOLINFOW ti{};
      ti.cbSize = sizeof ti;
      ti.hwnd = t;
      // The tree registers its tool under its own window and id 1; both are needed to read the
      // text back.
      ti.uId = 1;
      ti.lpszText = buf;
      SendMessageW(tips, TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&ti));
      EXPECT_EQ(std::u16string(buf), c.tip) << c.what;
    }
    answer = nullptr;
    const auto asked = Only(TVN_GETINFOTIP);
    // The question may come more than once, so what counts is whether it came at all.
    EXPECT_EQ(asked.empty(), !(c.style & TVS_INFOTIP)) << c.what;
    for (const TreeNote& n : asked) EXPECT_EQ(n.newItem, item) << c.what;
    for (const TreeNote& n : asked) EXPECT_EQ(n.param, 42) << c.what;
    // Moves off the tree, so the next row's move enters the new window from outside.
    MoveTo({300, 290});
    DestroyWindow(t);
    // The tree owns its tip window and takes it along when destroyed.
    EXPECT_FALSE(IsWindow(tips)) << c.what;
  }
  HWND quiet = Make(TVS_NOTOOLTIPS);
  EXPECT_EQ(TreeView_GetToolTips(quiet), nullptr);
}

// Random operations with a parent that reads the tree inside its notifications: the items the
// parent was told about are exactly the items gone, the count matches a walk, and no freed item is
// touched (the address sanitizer watches).
TEST_F(TreeTest, RandomOperationsKeepTheTreeWhole) {
  HWND t = Make(TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_EDITLABELS | TVS_CHECKBOXES, {0, 0, 150, 90});
  // The test's own idea of which items exist. Insertions add to it below; removals happen in the
  // deletion notification alone.
  std::vector<HTREEITEM> live;
  // The seed is fixed, so a failing step can be repeated.
  std::mt19937 rng(20261217);
  // An empty list gives null instead of a remainder by zero, so the operations below also meet a
  // null item.
  auto pick = [&]() -> HTREEITEM { return live.empty() ? nullptr : live[rng() % live.size()]; };
  answer = [&](NMHDR* h) -> LRESULT {
    if (h->code == TVN_DELETEITEM) {
      const HTREEITEM gone = reinterpret_cast<NMTREEVIEWW*>(h)->itemOld.hItem;
      const auto it = std::find(live.begin(), live.end(), gone);
      EXPECT_NE(it, live.end()) << "told twice, or of an item never made";
      if (it != live.end()) live.erase(it);
      // Asks the control about the dying item and about its rows while the deletion is under way,
      // to reach links that are already being cut.
      TreeView_GetNextItem(t, gone, TVGN_PARENT);
      TreeView_GetFirstVisible(t);
    }
    // Scrolls, and perhaps expands, from inside the selection change; the new item may be null
    // when the selection is cleared.
    if (h->code == TVN_SELCHANGED) TreeView_EnsureVisible(t, reinterpret_cast<NMTREEVIEWW*>(h)->itemNew.hItem);
    return 0;
  };
  int walked = 0;
  // Counts the items by links alone, branch by branch and regardless of expansion, so that the
  // count does not rely on what the control reports.
  std::function<void(HTREEITEM)> walk = [&](HTREEITEM parent) {
    for (HTREEITEM c = TreeView_GetChild(t, parent); c; c = TreeView_GetNextSibling(t, c)) {
      ++walked;
      walk(c);
    }
  };
  const HTREEITEM positions[] = {TVI_FIRST, TVI_LAST, TVI_SORT};
  for (int step = 0; step < 600; ++step) {
    const HTREEITEM a = pick();
    switch (rng() % 10) {
      case 0:
      case 1:
      case 2: {
        // A third of the insertions go to the root, as do all of them while the tree is empty;
        // this keeps both wide and deep parts growing.
        const HTREEITEM parent = rng() % 3 == 0 ? TVI_ROOT : a;
        const std::u16string text(1, static_cast<char16_t>(u'a' + rng() % 26));
        const HTREEITEM made = Add(t, parent ? parent : TVI_ROOT, text.c_str(), step, positions[rng() % 3]);
        ASSERT_NE(made, nullptr);
        live.push_back(made);
        break;
      }
      case 3:
        // The list is not touched here: the notification removes the item and everything below it.
        if (a) { EXPECT_TRUE(TreeView_DeleteItem(t, a)); }
        break;
      case 4:
        // The values 1 to 3 are collapse, expand and toggle. One time in four the reset flag is
        // added, which can delete the children through a collapse.
        TreeView_Expand(t, a, (rng() % 3 + 1) | (rng() % 4 == 0 ? TVE_COLLAPSERESET : 0));
        break;
      case 5:
        TreeView_SelectItem(t, a);
        break;
      case 6:
        TreeView_SortChildren(t, rng() % 2 ? a : TVI_ROOT, TRUE);
        break;
      case 7:
        Key(static_cast<int>(std::vector<int>{VK_DOWN, VK_UP, VK_LEFT, VK_RIGHT, VK_MULTIPLY, VK_SPACE}[rng() % 6]));
        break;
      case 8:
        if (a && rng() % 4 == 0) {
          // The edit is ended in the same step, cancelled or not by chance, so no editor stays
          // open while other operations delete its item.
          TreeView_EditLabel(t, a);
          TreeView_EndEditLabelNow(t, rng() % 2);
        } else {
          TreeView_SelectDropTarget(t, a);
        }
        break;
      default:
        InvalidateRect(t, nullptr, TRUE);
        UpdateWindow(t);
        break;
    }
    // Walking the whole tree at every step would be slow, so it is compared after each hundred:
    // links, list and reported count have to agree.
    if (step % 100 == 99) {
      walked = 0;
      walk(TVI_ROOT);
      ASSERT_EQ(walked, static_cast<int>(live.size())) << "step " << step;
      ASSERT_EQ(TreeView_GetCount(t), live.size()) << "step " << step;
    }
  }
  // The remaining items are reported while the window goes down, and that has to empty the list.
  DestroyWindow(t);
  EXPECT_TRUE(live.empty());
  answer = nullptr;
}

// Two 16 x 16 images, red and blue.
HIMAGELIST TreeTestImages() {
  HIMAGELIST il = ImageList_Create(16, 16, ILC_COLOR24, 2, 0);
  win32::ScopedGdiObject strip;
  {
    // The block ends the selection before the bitmap is used again: a bitmap still selected into a
    // device context must not be handed to the image list.
    const win32::ScopedGetDC screen(nullptr);
    strip.reset(CreateCompatibleBitmap(screen.get(), 32, 16));
    const win32::ScopedDC dc(CreateCompatibleDC(screen.get()));
    const win32::ScopedSelectObject with_strip(dc.get(), strip.get());
    RECT a{0, 0, 16, 16}, b{16, 0, 32, 16};
    // The temporary brush lives until the end of the whole statement, so it outlasts the fill.
    FillRect(dc.get(), &a, win32::ScopedGdiObject(CreateSolidBrush(RGB(255, 0, 0))).get());
    FillRect(dc.get(), &b, win32::ScopedGdiObject(CreateSolidBrush(RGB(0, 0, 255))).get());
  }
  // A strip 32 wide gives two images of 16. The list keeps its own copy, so the bitmap may be
  // freed on return; the list itself is the caller's to destroy.
  ImageList_Add(il, strip.get(), nullptr);
  return il;
}

// The PNG of the window shows each item's image just left of the rectangle TVM_GETITEMRECT gives
// for its label, the label's ink inside that rectangle, and the selection in the highlight colour.
TEST_F(TreeTest, PaintedItemsSitWhereTheRectanglesSay) {
  ui::Driver driver;
  HWND t = Make(TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS, {10, 10, 210, 130});
  HIMAGELIST il = TreeTestImages();
  TreeView_SetImageList(t, il, TVSIL_NORMAL);
  TVINSERTSTRUCTW is{};
  is.hParent = TVI_ROOT;
  is.hInsertAfter = TVI_LAST;
  is.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  is.item.pszText = const_cast<LPWSTR>(u"Mail");
  // Normal and selected image are the same, so selecting Inbox does not change the colour that is
  // looked for.
  is.item.iImage = is.item.iSelectedImage = 0;
  const HTREEITEM mail = TreeView_InsertItem(t, &is);
  is.hParent = mail;
  is.item.pszText = const_cast<LPWSTR>(u"Inbox");
  is.item.iImage = is.item.iSelectedImage = 1;
  const HTREEITEM inbox = TreeView_InsertItem(t, &is);
  TreeView_Expand(t, mail, TVE_EXPAND);
  TreeView_SelectItem(t, inbox);
  // Takes the focus from the tree, which therefore paints its selection in the inactive colour;
  // TVS_SHOWSELALWAYS keeps it painted at all.
  SetFocus(host_);
  const std::string png = testing_support::ScratchPath("treeview_items.png");
  ASSERT_TRUE(driver.SavePng(host_, png));
  std::string args;
  for (HTREEITEM h : {mail, inbox}) {
    RECT r = ItemRect(t, h);
    // The picture shows the host, and the tree sits at (10,10) in it.
    OffsetRect(&r, 10, 10);  // host coordinates
    // Every rectangle ends with a semicolon, so splitting leaves an empty last piece that the
    // script skips.
    args += std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
            std::to_string(r.bottom) + ";";
  }
  const COLORREF hl = GetSysColor(COLOR_3DFACE);
  // Four tests per item: the image colour 8 pixels left of the label, another colour at 17, just
  // outside the 16-pixel image, ink within the label, and none to the right of it. The final value
  // is the colour one pixel inside Inbox's label, which is the selection.
  const std::string script =
      "from PIL import Image\n"
      "im = Image.open('" + png + "').convert('RGB')\n"
      "rects = [tuple(int(v) for v in s.split(',')) for s in '" + args + "'.split(';') if s]\n"
      "out = []\n"
      "for (l, t, r, b), colour in zip(rects, [(255, 0, 0), (0, 0, 255)]):\n"
      "    mid = (t + b) // 2\n"
      "    out.append(im.getpixel((l - 8, mid)) == colour)\n"
      "    out.append(im.getpixel((l - 17, mid)) != colour)\n"
      "    out.append(any(sum(im.getpixel((x, y))) < 250 for x in range(l, r) for y in range(t, b)))\n"
      "    out.append(not any(sum(im.getpixel((x, y))) < 250 for x in range(r + 2, r + 40) for y in range(t + 2, b - 2)))\n"
      "print(out, im.getpixel((rects[1][0] + 1, rects[1][1] + 1)))\n";
  const std::string out = testing_support::RunPython(script);
  const std::string wantColour = "(" + std::to_string(GetRValue(hl)) + ", " + std::to_string(GetGValue(hl)) + ", " +
                                 std::to_string(GetBValue(hl)) + ")";
  // Two items with four tests each give eight times True.
  EXPECT_EQ(out, "[True, True, True, True, True, True, True, True] " + wantColour + "\n");
  std::remove(png.c_str());
  DestroyWindow(t);
  ImageList_Destroy(il);
}

// The documented tree view behaviour, one row each, on roots A (children A1, A2, collapsed) and B.
TEST_F(TreeTest, DocumentedBehaviour) {
  using ctltest::Send;
  // Sends the plain message, so the rows check the protocol and not the convenience macros.
  auto next = [](HWND t, UINT how, HTREEITEM from) {
    return reinterpret_cast<HTREEITEM>(SendMessageW(t, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(from)));
  };
  // The table is built before any tree exists, so the helpers look items up in the window they are
  // given when a row runs.
  auto root = [=](HWND t) { return next(t, TVGN_ROOT, nullptr); };
  auto a1 = [=](HWND t) { return next(t, TVGN_CHILD, root(t)); };
  auto b = [=](HWND t) { return next(t, TVGN_NEXT, root(t)); };
  // A null text stands for no item, which lets one helper check both a found item and the end of a
  // chain.
  auto is = [](HWND t, HTREEITEM h, const char16_t* text) { return LRESULT{h ? Text(t, h) == text : text == nullptr}; };
  auto selectItem = [=](std::function<HTREEITEM(HWND)> which) {
    return [=](HWND t) { return SendMessageW(t, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(which(t))); };
  };
  auto expand = [=](std::function<HTREEITEM(HWND)> which, UINT how) {
    // The message promises nonzero, not a certain value, so the answer is reduced to 0 or 1.
    return [=](HWND t) { return LRESULT{SendMessageW(t, TVM_EXPAND, how, reinterpret_cast<LPARAM>(which(t))) != 0}; };
  };
  auto rectOf = [=](std::function<HTREEITEM(HWND)> which) {
    return [=](HWND t) {
      RECT r{};
      const HTREEITEM item = which(t);  // the message takes the item in the rectangle's first bytes
      std::memcpy(&r, &item, sizeof item);
      return SendMessageW(t, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r));
    };
  };
  auto expanded = [=](HWND t) {
    return LRESULT{(SendMessageW(t, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(root(t)), TVIS_EXPANDED) &
                    TVIS_EXPANDED) != 0};
  };
  // Used as the setup step of a row: it makes the parent refuse one code and touches nothing in
  // the tree.
  auto refuse = [this](UINT code) {
    return [=, this](HWND) {
      answer = [=](NMHDR* n) -> LRESULT { return n->code == code ? TRUE : FALSE; };
      return LRESULT{0};
    };
  };
  const ctltest::Behaviour rows[] = {
      {"TVM_GETCOUNT counts every item", 0, {}, Send(TVM_GETCOUNT), 4, {}, {}},
      {"TVGN_ROOT is the first root", 0, {}, [=](HWND t) { return is(t, root(t), u"A"); }, 1, {}, {}},
      {"TVGN_CHILD is the first child", 0, {}, [=](HWND t) { return is(t, a1(t), u"A1"); }, 1, {}, {}},
      {"TVGN_NEXT is the next sibling", 0, {}, [=](HWND t) { return is(t, b(t), u"B"); }, 1, {}, {}},
      {"TVGN_NEXT of the last sibling is NULL", 0, {}, [=](HWND t) { return is(t, next(t, TVGN_NEXT, b(t)), nullptr); },
       1, {}, {}},
      {"TVGN_PARENT of a root is NULL", 0, {}, [=](HWND t) { return is(t, next(t, TVGN_PARENT, root(t)), nullptr); }, 1,
       {}, {}},
      {"TVGN_PARENT of a child is its parent", 0, {}, [=](HWND t) { return is(t, next(t, TVGN_PARENT, a1(t)), u"A"); },
       1, {}, {}},
      {"nothing is selected at first", 0, {}, [=](HWND t) { return is(t, next(t, TVGN_CARET, nullptr), nullptr); }, 1,
       {}, {}},
      {"TVM_SELECTITEM answers TRUE: TVN_SELCHANGING, then TVN_SELCHANGED", 0, {}, selectItem(b), TRUE, {},
       {TVN_SELCHANGING, TVN_SELCHANGED}},
      {"TRUE to TVN_SELCHANGING keeps the old selection", 0, refuse(TVN_SELCHANGING), selectItem(b), FALSE, {},
       {TVN_SELCHANGING}},
      {"selecting a child of a collapsed parent expands the parent (choice: between TVN_SELCHANGING and "
       "TVN_SELCHANGED, so that a refused change expands nothing)",
       0, {}, selectItem(a1), TRUE, {}, {TVN_SELCHANGING, TVN_ITEMEXPANDING, TVN_ITEMEXPANDED, TVN_SELCHANGED}},
      {"TVM_EXPAND TVE_EXPAND answers nonzero: TVN_ITEMEXPANDING, TVN_ITEMEXPANDED", 0, {}, expand(root, TVE_EXPAND), 1,
       {}, {TVN_ITEMEXPANDING, TVN_ITEMEXPANDED}},
      {"TRUE to TVN_ITEMEXPANDING keeps the item collapsed", 0, refuse(TVN_ITEMEXPANDING), expand(root, TVE_EXPAND), 0,
       {}, {TVN_ITEMEXPANDING}},
      {"TVE_TOGGLE collapses an expanded item; once expanded (TVIS_EXPANDEDONCE) TVM_EXPAND notifies no more", 0,
       expand(root, TVE_EXPAND),
       [=](HWND t) {
         SendMessageW(t, TVM_EXPAND, TVE_TOGGLE, reinterpret_cast<LPARAM>(root(t)));
         // The answer is the state after the toggle and not the result of the message, so 0 means
         // collapsed.
         return expanded(t);
       },
       0, {}, {}},
      {"TVM_GETITEMRECT of an item shown answers TRUE", 0, {}, rectOf(b), TRUE, {}, {}},
      {"TVM_GETITEMRECT of an item inside a collapsed parent answers FALSE", 0, {}, rectOf(a1), FALSE, {}, {}},
      {"TVM_DELETEITEM of a parent deletes its children: TVN_DELETEITEM for each", 0, {},
       [=](HWND t) { return SendMessageW(t, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(root(t))); }, TRUE,
       {{TVM_GETCOUNT, 0, 0, 1}}, {TVN_DELETEITEM, TVN_DELETEITEM, TVN_DELETEITEM}},
      {"TVI_ROOT as the item to insert after puts the item first", 0, {},
       [=](HWND t) {
         const HTREEITEM z = Add(t, TVI_ROOT, u"Z", 0, TVI_ROOT);
         // Looks up the first root afresh, so the comparison shows where the new item really went.
         return LRESULT{z != nullptr && root(t) == z};
       },
       1, {{TVM_GETCOUNT, 0, 0, 5}}, {}},
      {"and first among a parent's children", 0, {},
       [=](HWND t) {
         const HTREEITEM z = Add(t, root(t), u"Z", 0, TVI_ROOT);
         return LRESULT{z != nullptr && a1(t) == z};
       },
       1, {}, {}},
      {"TVM_DELETEITEM TVI_ROOT deletes every item", 0, {}, Send(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT)),
       TRUE, {{TVM_GETCOUNT, 0, 0, 0}}, {TVN_DELETEITEM, TVN_DELETEITEM, TVN_DELETEITEM, TVN_DELETEITEM}},
  };
  auto keep = [](UINT code) {
    // Compares selection, expansion and deletion codes; focus and paint traffic would otherwise
    // turn up in the rows.
    return code == TVN_SELCHANGING || code == TVN_SELCHANGED || code == TVN_ITEMEXPANDING ||
           code == TVN_ITEMEXPANDED || code == TVN_DELETEITEM;
  };
  CheckTable(rows,
             [&](DWORD style) {
               // A refusal set by the previous row would still be in force, so it is removed
               // before the new tree is made.
               answer = nullptr;
               HWND t = Make(style | TVS_HASBUTTONS | TVS_LINESATROOT);
               HTREEITEM a = Add(t, TVI_ROOT, u"A");
               Add(t, a, u"A1");
               Add(t, a, u"A2");
               Add(t, TVI_ROOT, u"B");
               return t;
             },
             keep);
  // The last row's answer must not reach the notifications sent while the fixture is torn down.
  answer = nullptr;
}

}  // namespace
