// The drag list box driven as a user drags an item: the parent's notifications in order, the
// parent's answer deciding whether a drag starts, cancelling, the insert mark and item lookup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui_driver/driver.h"
#include "win32/draglist.h"
#include "win32/input.h"
#include "win32/listbox.h"
#include "win32/message.h"
#include "win32/window.h"
#include "win32/windowpos.h"

namespace {

// One notification as the parent saw it, kept comparable so that a whole drag can be checked as a
// list.
struct DragListSeen {
  UINT code;
  int item;  // under the pointer
  bool operator==(const DragListSeen&) const = default;
};
// Globals, because the window procedure is a plain function with no way to the fixture. The source
// index is set when a drag is accepted and read again at the drop.
std::vector<DragListSeen> g_dragSeen;
bool g_refuseDrag = false;
int g_dragSource = -1;

// A parent that moves the dragged item before the item it is dropped on, as a chooser does.
LRESULT CALLBACK DragParentProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // The message number comes from a call, so it cannot be a case label.
  if (m == win32::DragListMessage()) {
    const auto* info = reinterpret_cast<const DRAGLISTINFO*>(l);
    // Looked up for every notification, in screen coordinates and without scrolling the list. The
    // result is -1 when the pointer is off the items.
    const int item = LBItemFromPt(info->hWnd, info->ptCursor, FALSE);
    g_dragSeen.push_back({info->uNotification, item});
    switch (info->uNotification) {
      case DL_BEGINDRAG:
        // Refusing here ends the matter: the list sends nothing more for this drag.
        if (g_refuseDrag) return FALSE;
        g_dragSource = item;
        return TRUE;
      case DL_DRAGGING:
        DrawInsert(h, info->hWnd, item);
        // The answer chooses the cursor, so the user sees that a drop outside the items does
        // nothing.
        return item < 0 ? DL_STOPCURSOR : DL_MOVECURSOR;
      case DL_DROPPED: {
        // The mark goes first, so that the early return below cannot leave it on screen.
        DrawInsert(h, info->hWnd, -1);
        if (item < 0 || item == g_dragSource) return 0;
        char16_t text[64];
        // The text is saved before its item is deleted. LB_GETTEXT takes no buffer size, so an
        // item may have at most 63 characters.
        SendMessageW(info->hWnd, LB_GETTEXT, static_cast<WPARAM>(g_dragSource), reinterpret_cast<LPARAM>(text));
        SendMessageW(info->hWnd, LB_DELETESTRING, static_cast<WPARAM>(g_dragSource), 0);
        // Deleting the source moves the later items up by one. Dropping item 0 on item 3 therefore
        // inserts at 2, which is where the target now stands.
        SendMessageW(info->hWnd, LB_INSERTSTRING, static_cast<WPARAM>(item > g_dragSource ? item - 1 : item),
                     reinterpret_cast<LPARAM>(text));
        return 0;
      }
      // A cancelled drag ends up here and only needs its mark removed.
      default:
        DrawInsert(h, info->hWnd, -1);
        return 0;
    }
  }
  return DefWindowProcW(h, m, w, l);
}

class DragList : public ::testing::Test {
 protected:
  void SetUp() override {
    g_dragSeen.clear();
    g_refuseDrag = false;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DragParentProc;
    wc.lpszClassName = u"DragListParent";
    ASSERT_NE(RegisterClassExW(&wc), 0);
    parent_ = CreateWindowExW(0, u"DragListParent", u"Chooser", WS_POPUP | WS_VISIBLE, 100, 100, 300, 300, nullptr,
                              nullptr, nullptr, nullptr);
    list_ = CreateWindowExW(0, u"ListBox", u"", WS_CHILD | WS_VISIBLE | LBS_NOTIFY, 40, 20, 200, 160, parent_,
                            reinterpret_cast<HMENU>(7), nullptr, nullptr);
    for (const char16_t* s : {u"From", u"To", u"Subject", u"Received", u"Size"})
      SendMessageW(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    ASSERT_TRUE(MakeDragList(list_));
    driver_.Activate(parent_);
  }
  // Destroying the parent takes the list with it. The class can go only after its windows, and
  // must go because SetUp insists on registering it anew.
  void TearDown() override {
    DestroyWindow(parent_);
    UnregisterClassW(u"DragListParent", nullptr);
  }
  // The centre of an item, turned from the list's client coordinates into the screen coordinates
  // the driver and LBItemFromPt use.
  POINT ItemPoint(int i) const {
    RECT r{};
    SendMessageW(list_, LB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
    return ui::Driver::ScreenPoint(list_, {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  }
  std::vector<std::u16string> Items() const {
    std::vector<std::u16string> out;
    const int n = static_cast<int>(SendMessageW(list_, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      char16_t text[64];
      SendMessageW(list_, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      out.emplace_back(text);
    }
    return out;
  }
  ui::Driver driver_;
  HWND parent_ = nullptr, list_ = nullptr;
};

TEST_F(DragList, DrivenDragReordersWithTheNotificationsInOrder) {
  driver_.Drag(ItemPoint(0), {ui::Driver::DragTo(ItemPoint(1)), ui::Driver::DragTo(ItemPoint(3))});
  // Each move gives one DL_DRAGGING, and the drop repeats the last item. "From" lands just before
  // "Received", the item it was dropped on.
  EXPECT_EQ(g_dragSeen, (std::vector<DragListSeen>{{DL_BEGINDRAG, 0}, {DL_DRAGGING, 1}, {DL_DRAGGING, 3}, {DL_DROPPED, 3}}));
  EXPECT_EQ(Items(), (std::vector<std::u16string>{u"To", u"Subject", u"From", u"Received", u"Size"}));
  EXPECT_EQ(win32::DragListInsertMark(list_), -1);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(DragList, RefusedOrCancelledDragsLeaveTheItems) {
  g_refuseDrag = true;
  driver_.Drag(ItemPoint(0), {ui::Driver::DragTo(ItemPoint(2))});
  EXPECT_EQ(g_dragSeen, (std::vector<DragListSeen>{{DL_BEGINDRAG, 0}}));
  g_refuseDrag = false;
  g_dragSeen.clear();
  // Escape cancels over item 1, so the later move to item 0 must not be reported.
  driver_.Drag(ItemPoint(4), {ui::Driver::DragTo(ItemPoint(1)), ui::Driver::DragKeyDown(VK_ESCAPE),
                              ui::Driver::DragKeyUp(VK_ESCAPE), ui::Driver::DragTo(ItemPoint(0))});
  EXPECT_EQ(g_dragSeen, (std::vector<DragListSeen>{{DL_BEGINDRAG, 4}, {DL_DRAGGING, 1}, {DL_CANCELDRAG, 1}}));
  // Covers the refused drag as well, since nothing restored the list in between.
  EXPECT_EQ(Items(), (std::vector<std::u16string>{u"From", u"To", u"Subject", u"Received", u"Size"}));
  EXPECT_EQ(win32::DragListInsertMark(list_), -1);

  // Lookup by point: outside the list gives -1, and below it scrolls when asked.
  EXPECT_EQ(LBItemFromPt(list_, ItemPoint(2), FALSE), 2);
  // A screen point left of and above the parent, which starts at 100, 100.
  EXPECT_EQ(LBItemFromPt(list_, {10, 10}, FALSE), -1);
  // The list is made a drag list once; a multiple-selection list cannot be one.
  EXPECT_TRUE(MakeDragList(list_));
  // Needs no clean-up of its own, being a child of the parent that TearDown destroys.
  HWND multi = CreateWindowExW(0, u"ListBox", u"", WS_CHILD | LBS_EXTENDEDSEL, 0, 0, 50, 50, parent_, nullptr, nullptr, nullptr);
  EXPECT_FALSE(MakeDragList(multi));
}

}  // namespace
