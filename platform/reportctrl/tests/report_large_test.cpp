// An owner-data list of 100,000 rows driven as a user would: scrolling, sorting by a header click
// and selecting a range with Shift+click, while the owner is asked only for the rows on screen.
#include <algorithm>
#include <set>
#include <vector>

#include "report_host.h"
#include "win32/header.h"
#include "win32/input.h"
#include "win32/scrollbar.h"
#include "win32/sysmetrics.h"

namespace rvtest {
namespace {

constexpr int kLargeRows = 100000;

TEST_F(ReportTest, HundredThousandRowsScrollSortAndSelectARange) {
  // The owner's data: row k shows the number k (ascending) or count - 1 - k (descending).
  bool descending = false;
  HostState::Get().cell = [&](int row, int column) {
    const int value = descending ? kLargeRows - 1 - row : row;
    return column == 10 ? u"item " + ToText(value) : ToText(value * 7 % 1000);
  };
  // The owner sorts on a header click and shows the indicator.
  HWND rep = nullptr;
  HostState::Get().answer = [&](const NMHDR* n) -> LRESULT {
    if (n->code == RVN_HEADERCLICK && reinterpret_cast<const NMREPORTVIEW*>(n)->iSubItem == 10) {
      BOOL asc = TRUE;
      const int col = static_cast<int>(SendMessageW(rep, RVM_GETSORTCOLUMN, 0, reinterpret_cast<LPARAM>(&asc)));
      const bool ascending = col == 10 ? !asc : true;
      descending = !ascending;
      SendMessageW(rep, RVM_SETSORTCOLUMN, 10, ascending);
      SendMessageW(rep, RVM_INVALIDATEITEM, static_cast<WPARAM>(-2), 0);
    }
    return 0;
  };
  rep = MakeReport(RVS_OWNERDATA, kLargeRows);
  SendMessageW(rep, RVM_SETSORTCOLUMN, 10, TRUE);
  std::vector<int>& asked = HostState::Get().asked;
  const auto cellText = [&](int row) {
    char16_t buf[32] = {};
    RVITEM it{};
    it.nMask = RVIM_TEXT;
    it.iItem = row;
    it.iSubItem = 10;
    it.lpszText = buf;
    it.iTextMax = 32;
    SendMessageW(rep, RVM_GETITEM, 0, reinterpret_cast<LPARAM>(&it));
    return std::u16string(buf);
  };

  // Scrolling: the End key, then a page back with the scroll bar.
  SetFocus(rep);
  asked.clear();
  driver_.Keys("End");
  const int top = static_cast<int>(SendMessageW(rep, RVM_GETTOPINDEX, 0, 0));
  const int visible = static_cast<int>(SendMessageW(rep, RVM_GETVISIBLECOUNT, 0, 0));
  EXPECT_EQ(top + visible, kLargeRows);
  EXPECT_EQ(GetScrollPos(rep, SB_VERT), top);
  EXPECT_EQ(SendMessageW(rep, RVM_GETCURSEL, 0, 0), kLargeRows - 1);
  EXPECT_LT(std::set<int>(asked.begin(), asked.end()).size(), 64u) << "only rows near the screen are asked for";
  SendMessageW(rep, WM_VSCROLL, SB_PAGEUP, 0);
  EXPECT_EQ(SendMessageW(rep, RVM_GETTOPINDEX, 0, 0), top - (visible - 1));

  // A click on the scroll bar's down arrow scrolls one row and leaves no capture behind.
  driver_.Keys("Home");
  RECT wr;
  GetWindowRect(rep, &wr);
  const int arrow = GetSystemMetrics(SM_CXVSCROLL);
  const POINT down{wr.right - arrow / 2, wr.bottom - arrow / 2};
  ASSERT_TRUE(win32::InjectMouseButton(0, true, down));  // released after the press was handled
  driver_.Pump();
  ASSERT_TRUE(win32::InjectMouseButton(0, false, down));
  driver_.Pump();
  EXPECT_EQ(SendMessageW(rep, RVM_GETTOPINDEX, 0, 0), 1);
  EXPECT_EQ(GetCapture(), nullptr);
  driver_.Advance(2000);
  EXPECT_EQ(SendMessageW(rep, RVM_GETTOPINDEX, 0, 0), 1) << "no repeating after the release";
  driver_.Keys("Home");

  // Sorting: a click on the Name header reverses the order and the indicator.
  POINT head{40, 10};
  ClientToScreen(rep, &head);
  driver_.Click(head);
  driver_.Advance(2000);
  HWND header = reinterpret_cast<HWND>(SendMessageW(rep, RVM_GETHEADER, 0, 0));
  HDITEMW hi{};
  hi.mask = HDI_FORMAT;
  SendMessageW(header, HDM_GETITEMW, 0, reinterpret_cast<LPARAM>(&hi));
  EXPECT_EQ(hi.fmt & (HDF_SORTUP | HDF_SORTDOWN), HDF_SORTDOWN);
  EXPECT_EQ(cellText(0), u"item 99999");
  driver_.Pump();
  EXPECT_EQ(cellText(0), u"item 99999") << "the repaint asked again after the owner invalidated";

  // A range: click row 2, scroll to the end with the scroll bar, Shift+click the last row.
  ClickWith(rep, 2, 0);
  Notes().clear();
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_POS;
  for (int k = 0; k < 3; ++k) SendMessageW(rep, WM_VSCROLL, SB_BOTTOM, 0);
  driver_.Pump();
  GetScrollInfo(rep, SB_VERT, &si);
  const int lastTop = static_cast<int>(SendMessageW(rep, RVM_GETTOPINDEX, 0, 0));
  EXPECT_EQ(si.nPos, lastTop);
  RECT last{};
  ASSERT_TRUE(SendMessageW(rep, RVM_GETITEMRECT, kLargeRows - 1, reinterpret_cast<LPARAM>(&last)));
  driver_.KeyDown(VK_SHIFT);
  driver_.Click(ui::Driver::ScreenPoint(rep, {30, (last.top + last.bottom) / 2}));
  driver_.KeyUp(VK_SHIFT);
  EXPECT_EQ(SendMessageW(rep, RVM_GETSELECTEDCOUNT, 0, 0), kLargeRows - 2);
  EXPECT_EQ(SendMessageW(rep, RVM_GETNEXTITEM, static_cast<WPARAM>(-1), RVIS_SELECTED), 2);
  EXPECT_EQ(SendMessageW(rep, RVM_GETANCHOR, 0, 0), 2);
  const std::vector<int> codes = Codes();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), static_cast<int>(RVN_SELECTIONCHANGED)), kLargeRows - 3);
}

}  // namespace
}  // namespace rvtest
