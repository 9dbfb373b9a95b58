// The client's report lists driven as a user drives them: a list view of owner-data rows clicked
// with and without Shift and Ctrl, rows inserted and removed under a selection, type-ahead on the
// virtual clock, columns sized, the wheel; and the drop-down list under an edit field.
#include "client_framework/virtual_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "invalid_argument.h"
#include "ui_driver/driver.h"
#include "win32/gdi_text.h"
#include "win32/sysmetrics.h"
#include "win32/scoped_gdi.h"

namespace {

std::u16string Text(const std::string& s) { return std::u16string(s.begin(), s.end()); }


// A list view over names (column 10, the sort column) and a number (column 11). It answers the
// item requests, counts them by row, and records what its control hands on to it.
class CNamesView : public CVirtualReportView {
 public:
  std::vector<std::string> names;
  std::vector<int> asked;
  std::vector<int> selectedAtPress;  // the selection the forwarded press found
  int releases = 0;
  std::vector<UINT> keys;
  std::vector<std::pair<int, int>> menus;  // context-menu notices: code and row

  void OnRvnItemCallback(NMHDR* n, LRESULT* result) override {
    RVITEM& item = reinterpret_cast<NMRVITEMCALLBACK*>(n)->item;
    asked.push_back(item.iItem);
    if (item.nMask & RVIM_TEXT) {
      const std::string t = item.iSubItem == 10 ? names.at(static_cast<std::size_t>(item.iItem))
                                                : std::to_string(item.iItem);
      const std::u16string w = Text(t);
      const std::size_t k = std::min(w.size(), static_cast<std::size_t>(item.iTextMax - 1));
      std::copy_n(w.data(), k, item.lpszText);
      item.lpszText[k] = 0;
    }
    m_wndReport.FillItemState(item);
    *result = 0;
  }
  std::vector<int> Selected() {
    std::vector<int> rows(static_cast<std::size_t>(m_wndReport.GetSelectedCount()));
    m_wndReport.GetSelectedItems(rows.data(), static_cast<int>(rows.size()));
    return rows;
  }

 protected:
  BOOL OnNotify(WPARAM w, LPARAM l, LRESULT* result) override {
    auto* n = reinterpret_cast<NMHDR*>(l);
    if (n->code == RVN_ITEMCALLBACK) {
      OnRvnItemCallback(n, result);
      return TRUE;
    }
    if (n->code == RVN_ITEMRCLICK || n->code == RVN_HEADERRCLICK) {
      menus.emplace_back(static_cast<int>(n->code), reinterpret_cast<NMREPORTVIEW*>(n)->iItem);
      *result = 0;
      return TRUE;
    }
    return CVirtualReportView::OnNotify(w, l, result);
  }
  afx_msg void OnLButtonDown(UINT, CPoint) { selectedAtPress = Selected(); }
  afx_msg void OnLButtonUp(UINT, CPoint) { ++releases; }
  afx_msg void OnKeyDown(UINT key, UINT, UINT) { keys.push_back(key); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CNamesView, CVirtualReportView)
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_WM_KEYDOWN()
END_MESSAGE_MAP()

class VirtualReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldFixed_ = SetFixedFontMetrics(true);
    host_.CreateEx(0, AfxRegisterWndClass(0), u"Lists", WS_POPUP | WS_VISIBLE, 0, 0, 420, 320, nullptr, nullptr);
    font_.reset(CreateFontW(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial"));
  }
  void TearDown() override {
    if (host_.m_hWnd) host_.DestroyWindow();
    font_.reset();
    SetFixedFontMetrics(oldFixed_);
    driver_.Pump();
  }
  // A view of 400 x 300 over `names`, sorted by name; rows are 20 pixels under a 26-pixel header.
  CNamesView* MakeView(std::vector<std::string> names, bool sorted = true) {
    auto* view = new CNamesView;  // deletes itself with its window
    view->names = std::move(names);
    EXPECT_TRUE(view->Create(nullptr, u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 400, 300), &host_, 1));
    CVirtualReportCtrl& c = view->GetReportCtrl();
    c.SetFont(CFont::FromHandle(static_cast<HFONT>(font_.get())));
    c.DefineColumn(10, u"Name", 100);
    c.DefineColumn(11, u"Number", 80);
    c.ActivateColumn(10);
    c.ActivateColumn(11);
    if (sorted) c.CReportCtrl::SetSortColumn(10);
    c.SetItemCount(static_cast<int>(view->names.size()), true);
    view->SetFocus();
    driver_.Pump();
    return view;
  }
  POINT RowPoint(CNamesView* v, int row) const {
    return ui::Driver::ScreenPoint(v->GetReportCtrl().m_hWnd, {50, 26 + row * 20 + 10});
  }
  void ClickWith(CNamesView* v, int row, int keys) {
    if (keys & MK_SHIFT) driver_.KeyDown(VK_SHIFT);
    if (keys & MK_CONTROL) driver_.KeyDown(VK_CONTROL);
    driver_.Click(RowPoint(v, row));
    if (keys & MK_CONTROL) driver_.KeyUp(VK_CONTROL);
    if (keys & MK_SHIFT) driver_.KeyUp(VK_SHIFT);
    driver_.Advance(2000);  // no double-clicks between steps
  }
  static std::vector<std::string> Numbered(int n) {
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) v.push_back("row" + std::to_string(100 + i));
    return v;
  }

  ui::Driver driver_;
  CWnd host_;
  win32::ScopedGdiObject font_;
  bool oldFixed_ = false;
};

TEST_F(VirtualReportTest, ClicksSelectAsTheKeysSayAndAPressKeepsAMultipleSelection) {
  struct Step {
    int row, keys;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<int> atLastPress, selected;
    int current;
  };
  const Case cases[] = {
      {"plain", {{2, 0}, {4, 0}}, {4}, {4}, 4},
      {"shift ranges from the anchor", {{2, 0}, {5, MK_SHIFT}}, {2, 3, 4, 5}, {2, 3, 4, 5}, 5},
      {"ctrl toggles", {{2, 0}, {5, MK_CONTROL}, {2, MK_CONTROL}}, {5}, {5}, 2},
      {"ctrl and shift add a range", {{1, 0}, {4, MK_CONTROL}, {6, MK_SHIFT | MK_CONTROL}}, {1, 4, 5, 6}, {1, 4, 5, 6}, 6},
      {"a press into the selection keeps it, the release reduces it", {{2, 0}, {5, MK_SHIFT}, {3, 0}}, {2, 3, 4, 5}, {3}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CNamesView* v = MakeView(Numbered(10));
    for (const Step& s : c.steps) ClickWith(v, s.row, s.keys);
    EXPECT_EQ(v->selectedAtPress, c.atLastPress);  // the parent heard each press
    EXPECT_EQ(v->Selected(), c.selected);
    EXPECT_EQ(v->GetReportCtrl().GetCurrentItem(), c.current);
    EXPECT_EQ(v->releases, static_cast<int>(c.steps.size()));
    v->DestroyWindow();
  }
}

TEST_F(VirtualReportTest, InsertedAndRemovedRowsKeepSelectionAndCurrentRowOnTheirRows) {
  CNamesView* v = MakeView(Numbered(8));
  CVirtualReportCtrl& c = v->GetReportCtrl();
  ClickWith(v, 2, 0);
  ClickWith(v, 5, MK_CONTROL);  // current 5, selected 2 and 5
  c.SetPreviewMode(5, CVirtualReportCtrl::kPreviewOneLine);
  v->names.insert(v->names.begin() + 1, "new");
  c.InsertRow(1, RVIS_SELECTED, CVirtualReportCtrl::kPreviewNone);
  EXPECT_EQ(v->Selected(), (std::vector<int>{1, 3, 6}));
  EXPECT_EQ(c.GetCurrentItem(), 6);
  EXPECT_EQ(c.GetPreviewMode(6), CVirtualReportCtrl::kPreviewOneLine);
  EXPECT_EQ(c.GetItemCount(), 9);
  // Removing a row before the current one moves it up; a removed selected row leaves the selection.
  c.RemoveRow(3, true);
  EXPECT_EQ(v->Selected(), (std::vector<int>{1, 5}));
  EXPECT_EQ(c.GetCurrentItem(), 5);
  c.RemoveRow(8 - 1, true);  // the last row
  EXPECT_EQ(c.GetItemCount(), 7);
  // A smaller count drops the rows beyond from the selection and clamps the current row.
  c.SetItemCount(3, false);
  EXPECT_EQ(v->Selected(), (std::vector<int>{1}));
  EXPECT_LE(c.ClampCurrentItem(), 2);
  EXPECT_TRUE(InvalidArgument([&] { c.GetPreviewMode(3); }));
  c.ResetItems(4);
  EXPECT_TRUE(v->Selected().empty());
  v->DestroyWindow();
}

// The row state word and its edges: the default record (-1), no row (-2), rows beyond the count,
// the owner's bits in the item records, the preview heights (16-pixel lines).
TEST_F(VirtualReportTest, RowStatesPreviewHeightsAndTheirEdges) {
  CNamesView* v = MakeView(Numbered(4));
  CVirtualReportCtrl& c = v->GetReportCtrl();
  c.SetItemState(-1, 0x100, 0x100);
  EXPECT_EQ(c.GetDefaultState(), 0x100u);
  c.SetItemState(-2, 0x100, 0x100);
  c.SetItemState(9, 0x100, 0x100);  // beyond: nothing
  EXPECT_TRUE(InvalidArgument([&] { c.SetItemState(-3, 0, 0); }));
  c.SetItemState(1, 0x104, 0xFFFF);
  EXPECT_EQ(c.GetItemState(1), 0x104u);
  EXPECT_EQ(c.GetItemState(1, 0x100), 0x100u);
  EXPECT_EQ(c.GetRecordState(1) & 0x104u, 0x104u);  // the owner's bits reach the record
  EXPECT_EQ(c.GetNextItem(-1, 0xFFFF), 0);
  EXPECT_EQ(c.GetNextItem(-1, 0x100), 1);
  EXPECT_EQ(c.GetNextItem(1, 0x100), -1);
  c.SetPreviewMode(2, CVirtualReportCtrl::kPreviewFourLines);
  RVITEM item{};
  item.iItem = 2;
  c.FillItemState(item);
  EXPECT_EQ(item.nMask & RVIM_PREVIEW, RVIM_PREVIEW);
  EXPECT_EQ(item.nPreview, 4 * 16 + 2);
  EXPECT_EQ(c.GetPreviewHeight(), 16 + 2);
  EXPECT_EQ(c.SetColor(kReportPaletteSize, RGB(1, 2, 3)), 0);
  EXPECT_EQ(c.SetColor(2, RGB(1, 2, 3)), 2);
  c.DeleteAllItems(false);
  EXPECT_EQ(c.GetNextItem(-1, 0xFFFF), -1);
  item.iItem = 0;
  c.FillItemState(item);  // an empty list: nothing
  v->DestroyWindow();
}

TEST_F(VirtualReportTest, TypeAheadFindsThePrefixOnTheSortColumnWithinASecond) {
  CNamesView* v = MakeView({"Carl", "abel", "Abner", "Bert", "Abby", "Zoe"});
  CVirtualReportCtrl& c = v->GetReportCtrl();
  driver_.Type(u"a");
  EXPECT_EQ(v->Selected(), std::vector<int>{1});
  driver_.Advance(999);
  driver_.Type(u"b");  // "ab"
  EXPECT_EQ(v->Selected(), std::vector<int>{1});
  driver_.Type(u"n");  // "abn"
  EXPECT_EQ(v->Selected(), std::vector<int>{2});
  driver_.Advance(1000);
  driver_.Type(u"b");  // a new search: "b"
  EXPECT_EQ(v->Selected(), std::vector<int>{3});
  EXPECT_TRUE(driver_.TakeBeeps().empty());
  driver_.Type(u"q");  // "bq": no row, a beep, and the next character starts anew
  EXPECT_EQ(driver_.TakeBeeps().size(), 1u);
  driver_.Type(u"z");
  EXPECT_EQ(v->Selected(), std::vector<int>{5});
  EXPECT_EQ(c.GetCurrentItem(), 5);
  // Switched off by the property, and without a sort column, keys select nothing.
  c.SetProperty(CReportCtrlEx::kPropertyTypeAhead, 0);
  driver_.Type(u"c");
  EXPECT_EQ(v->Selected(), std::vector<int>{5});
  v->DestroyWindow();
  CNamesView* unsorted = MakeView({"Carl", "abel"}, false);
  driver_.Type(u"a");
  EXPECT_TRUE(unsorted->Selected().empty());
  EXPECT_TRUE(driver_.TakeBeeps().empty());
  unsorted->DestroyWindow();
}

// Fixed metrics: 8 pixels a character of the normal font, bold wider; margins of 2.
TEST_F(VirtualReportTest, AutoSizeMeasuresEveryRowWithinTheColumnLimits) {
  CNamesView* v = MakeView({"ab", "abcdefghijklmnop", "abc"});
  CVirtualReportCtrl& c = v->GetReportCtrl();
  c.DefineColumn(12, u"Fixed", 30);
  RVCOLUMN fixed{12, u"Fixed", 30, 0, 0, RVCF_TEXT, -1, RVCFEX_FIXEDWIDTH};
  c.CReportCtrl::DefineColumn(fixed);
  c.ActivateColumn(12);
  const int plain = c.AutoSizeColumn(10);
  EXPECT_GT(plain, 100);  // the long name needs more than the column had
  c.SetColumnWidth(10, 50);
  c.SetItemState(1, RVIS_BOLD, RVIS_BOLD);
  const int bold = c.AutoSizeColumn(10);
  EXPECT_GT(bold, plain);
  // Never narrower than it is; within its maximum; a fixed column keeps its width.
  c.SetColumnWidth(10, 400);
  EXPECT_EQ(c.AutoSizeColumn(10), 400);
  RVCOLUMN limited{11, u"Number", 20, 0, 25, RVCF_TEXT, -1, 0};
  c.CReportCtrl::DefineColumn(limited);
  v->names[0] = "0";
  EXPECT_LE(c.AutoSizeColumn(11), 25);
  EXPECT_EQ(c.AutoSizeColumn(12), 30);
  EXPECT_EQ(c.AutoSizeColumn(99), -1);
  // A double-click on the divider after the first column sizes it too.
  c.SetColumnWidth(10, 40);
  CFlatHeaderCtrl* header = c.GetHeaderCtrl();
  driver_.DoubleClick(ui::Driver::ScreenPoint(header->m_hWnd, {40, 10}));
  RVCOLUMN got{};
  c.GetColumn(10, &got);
  EXPECT_EQ(got.iWidth, bold);
  v->DestroyWindow();
}

// The rows' menu beside the rows names the anchor row; switched off, the control sends none.
TEST_F(VirtualReportTest, ContextMenusOfRowsAndHeaderAreNotified) {
  CNamesView* v = MakeView(Numbered(5));
  ClickWith(v, 2, 0);
  driver_.RightClick(RowPoint(v, 3));
  driver_.RightClick(ui::Driver::ScreenPoint(v->GetReportCtrl().m_hWnd, {50, 250}));
  driver_.RightClick(ui::Driver::ScreenPoint(v->GetReportCtrl().m_hWnd, {50, 10}));
  const int row = static_cast<int>(RVN_ITEMRCLICK), header = static_cast<int>(RVN_HEADERRCLICK);
  EXPECT_EQ(v->menus, (std::vector<std::pair<int, int>>{{row, 3}, {row, 3}, {header, -1}}));
  v->menus.clear();
  v->GetReportCtrl().m_bContextMenuNotify = false;
  driver_.RightClick(RowPoint(v, 1));
  EXPECT_TRUE(v->menus.empty());
  v->DestroyWindow();
}

TEST_F(VirtualReportTest, AWheelNotchScrollsThreeLines) {
  CNamesView* v = MakeView(Numbered(50));
  driver_.Wheel(-WHEEL_DELTA, v->GetReportCtrl().m_hWnd);
  EXPECT_EQ(v->GetReportCtrl().GetTopIndex(), 3);
  driver_.Press(VK_DOWN);
  EXPECT_EQ(v->keys, std::vector<UINT>{VK_DOWN});  // keys reach the parent after the control
  v->DestroyWindow();
}

TEST_F(VirtualReportTest, AHundredThousandRowsAskOnlyForTheVisibleOnes) {
  CNamesView* v = MakeView(Numbered(100000));
  v->asked.clear();
  v->GetReportCtrl().InvalidateItem(-2);
  v->GetReportCtrl().UpdateWindow();
  ASSERT_FALSE(v->asked.empty());
  const int visible = (300 - 26 + 19) / 20;  // rows that show at least partly
  EXPECT_LE(*std::max_element(v->asked.begin(), v->asked.end()), visible);
  std::vector<int> rows = v->asked;
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  EXPECT_EQ(rows.size(), v->asked.size() / 2);  // once per row for each of the two columns
  v->DestroyWindow();
}

// ---- The drop-down list.

// An edit field's owner: records the drop-down's choices and its closing.
class CDropOwner : public CWnd {
 public:
  std::vector<std::string> names;
  std::vector<int> chosen;
  int closed = 0;
  int clicks = 0;

 protected:
  // The drop-down's rows come from here.
  BOOL OnNotify(WPARAM, LPARAM l, LRESULT* result) override {
    const auto* n = reinterpret_cast<const NMDROPDOWN*>(l);
    if (n->hdr.code == RVN_ITEMCALLBACK) {
      RVITEM& item = reinterpret_cast<NMRVITEMCALLBACK*>(l)->item;
      const std::u16string t = Text(names.at(static_cast<std::size_t>(item.iItem)));
      std::copy_n(t.data(), t.size(), item.lpszText);
      item.lpszText[t.size()] = 0;
      *result = 0;
      return TRUE;
    }
    if (n->hdr.code != CDropDownView::kNotifyChosen) return FALSE;
    chosen.push_back(n->iItem);
    *result = 0;
    return TRUE;
  }
  BOOL OnCommand(WPARAM w, LPARAM) override {
    if (LOWORD(w) == CDropDownView::kCmdClosed) ++closed;
    return TRUE;
  }
  afx_msg void OnLButtonDown(UINT, CPoint) { ++clicks; }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CDropOwner, CWnd)
  ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

class DropDownTest : public VirtualReportTest {
 protected:
  void SetUp() override {
    VirtualReportTest::SetUp();
    owner_.CreateEx(0, AfxRegisterWndClass(0), u"Owner", WS_POPUP | WS_VISIBLE, 40, 400, 300, 60, nullptr, nullptr);
    owner_.SetActiveWindow();
    driver_.Pump();
  }
  void TearDown() override {
    if (drop_ && ::IsWindow(dropHwnd_)) drop_->DestroyWindow();
    owner_.DestroyWindow();
    VirtualReportTest::TearDown();
  }
  // A drop-down of `rows` rows, 14 rows high, below the owner; 16-pixel rows without a header.
  CDropDownView* Open(int rows) {
    drop_ = new CDropDownView;
    owner_.names = Numbered(rows);
    EXPECT_TRUE(drop_->CreateDropDown(CRect(40, 100, 240, 100 + 14 * 20 + 2), &owner_, 77, WS_EX_TOPMOST));
    dropHwnd_ = drop_->m_hWnd;
    CVirtualReportCtrl& c = drop_->GetReportCtrl();
    c.ModifyStyle(0, RVS_NOHEADER | RVS_SINGLESELECT);
    c.SetFont(CFont::FromHandle(static_cast<HFONT>(font_.get())));
    c.DefineColumn(1, u"", 180);
    c.ActivateColumn(1);
    c.SetItemCount(rows, true);
    drop_->ShowWindow(SW_SHOWNOACTIVATE);
    driver_.Pump();
    return drop_;
  }
  POINT DropRow(int row, int x = 30) const { return ui::Driver::ScreenPoint(dropHwnd_, {x, row * 20 + 10}); }

  CDropOwner owner_;
  CDropDownView* drop_ = nullptr;
  HWND dropHwnd_ = nullptr;
};

TEST_F(DropDownTest, FifteenRowsLeaveAStripForTheScrollBarFourteenDoNot) {
  CRect client;
  for (int rows : {14, 15}) {
    SCOPED_TRACE(rows);
    CDropDownView* d = Open(rows);
    d->GetClientRect(&client);
    const CRect usable = d->GetUsableRect();
    EXPECT_EQ(client.Width() - usable.Width(), rows > 14 ? GetSystemMetrics(SM_CYVTHUMB) : 0);
    d->DestroyWindow();
  }
}

TEST_F(DropDownTest, TheRowUnderThePointerIsChosenByAClick) {
  CDropDownView* d = Open(20);
  driver_.MoveTo(DropRow(3));
  EXPECT_EQ(d->GetReportCtrl().CReportCtrl::GetNextItem(-1, RVIS_SELECTED), 3);
  driver_.MoveTo(DropRow(5));
  driver_.SaveScreenPng(VELDRA_BINARY_DIR "/client_framework_drop_down.png");
  driver_.Click(DropRow(5));
  EXPECT_EQ(owner_.chosen, std::vector<int>{5});
  EXPECT_EQ(owner_.closed, 0);
  EXPECT_TRUE(::IsWindow(dropHwnd_));  // its user closes it after a choice
  // The focus stays where it was.
  EXPECT_NE(::GetFocus(), d->GetReportCtrl().m_hWnd);
}

TEST_F(DropDownTest, AClickOutsideClosesItAndReachesTheWindowUnderThePointer) {
  Open(5);
  driver_.Click(ui::Driver::ScreenPoint(owner_.m_hWnd, {150, 30}));
  EXPECT_FALSE(::IsWindow(dropHwnd_));
  EXPECT_EQ(owner_.closed, 1);
  EXPECT_EQ(owner_.clicks, 1);
  EXPECT_TRUE(owner_.chosen.empty());
  // Another program taking the activation closes it too.
  Open(5);
  driver_.Deactivate();
  EXPECT_FALSE(::IsWindow(dropHwnd_));
}

// A frame's view for the drop-down to be opened from.
class CPlainView : public CView {
 protected:
  void OnDraw(CDC*) override {}
};

TEST_F(DropDownTest, TakingTheFocusLeavesTheOwnersFrameItsActiveView) {
  CFrameWnd frameWnd;
  CFrameWnd* frame = &frameWnd;
  ASSERT_TRUE(frame->Create(nullptr, u"Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 300, 200)));
  auto* view = new CPlainView;
  ASSERT_TRUE(view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 100), frame, AFX_IDW_PANE_FIRST,
                           nullptr));
  frame->SetActiveView(view);
  auto* drop = new CDropDownView;
  ASSERT_TRUE(drop->CreateDropDown(CRect(40, 100, 240, 200), view, 77, WS_EX_TOPMOST));
  drop->ShowWindow(SW_SHOWNOACTIVATE);
  drop->SetFocus();
  EXPECT_EQ(::GetFocus(), drop->GetReportCtrl().m_hWnd);
  EXPECT_EQ(frame->GetActiveView(), view);
  drop->DestroyWindow();
  EXPECT_EQ(frame->GetActiveView(), view);
  frame->DestroyWindow();
}

}  // namespace
