// CDragListBox reorders its items when the user drags one, with its data, and shows the insert
// mark while dragging.
#include <gtest/gtest.h>

#include "afxcmn.h"
#include "ui_driver/driver.h"

namespace {

// Drags one list item by scripted mouse moves and checks the resulting order, the item data and
// the insert mark. RecordingDragList notes each index before passing it to the base class, so the
// real mark is still drawn.
class RecordingDragList : public CDragListBox {
 public:
  void DrawInsert(int nItem) override {
    marks.push_back(nItem);
    CDragListBox::DrawInsert(nItem);
  }
  std::vector<int> marks;
};

TEST(DragListBox, DrivenDragMovesTheItemWithItsData) {
  ui::Driver driver;
  CWnd host;
  ASSERT_TRUE(host.CreateEx(0, nullptr, u"Columns", WS_POPUP | WS_VISIBLE, 100, 100, 300, 300, nullptr, nullptr));
  RecordingDragList list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE, CRect(40, 20, 240, 200), &host, 5));
  const char16_t* names[] = {u"From", u"To", u"Subject", u"Received"};
  // The data goes to the index AddString returned, so "Received" carries 103.
  for (int i = 0; i < 4; ++i) list.SetItemData(list.AddString(names[i]), static_cast<DWORD_PTR>(100 + i));
  auto itemPoint = [&](int i) {
    CRect r;
    list.GetItemRect(i, &r);
    return ui::Driver::ScreenPoint(list.m_hWnd, r.CenterPoint());
  };
  // "Received" goes before "To".
  driver.Drag(itemPoint(3), {ui::Driver::DragTo(itemPoint(2)), ui::Driver::DragTo(itemPoint(1))});
  CString text;
  list.GetText(1, text);
  EXPECT_EQ(text, CString(u"Received"));
  // 103 is what "Received" was given at index 3, so the data travelled with the text.
  EXPECT_EQ(list.GetItemData(1), 103u);
  list.GetText(3, text);
  EXPECT_EQ(text, CString(u"Subject"));
  EXPECT_EQ(list.GetCurSel(), 1);
  // One mark per row passed, then -1, which clears it after the drop.
  EXPECT_EQ(list.marks, (std::vector<int>{3, 2, 1, -1}));
  EXPECT_EQ(win32::DragListInsertMark(list.m_hWnd), -1);
  host.DestroyWindow();
}

}  // namespace
