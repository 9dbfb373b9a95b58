// The report list wrappers: columns by id, owner-data rows answered by the parent, selection,
// sorting and the column chooser's list, stored rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "afxreport.h"
#include "ui_driver/driver.h"

namespace {

// Drives the report list in its two modes. With RVS_OWNERDATA the control holds only a row count
// and asks its parent for each cell, which CReportHost answers from the row and column numbers;
// without it the control stores the texts itself. The host is created in SetUp before any report,
// since it is both the parent and the receiver of the notifications.
constexpr UINT kReportId = 50;
// Column ids, unlike positions: an id mistaken for the index 0 or 1 shows at once.
constexpr int kName = 10, kSize = 11;

// The report's parent answers each cell as "row/column".
class CReportHost : public CWnd {
 protected:
  // Fills the text only when it is asked for, straight into the buffer the notification supplies.
  // iSubItem carries the column id, so row 5 under kSize gives "5/11".
  afx_msg void OnItemCallback(NMHDR* pNMHDR, LRESULT* pResult) {
    RVITEM& item = reinterpret_cast<NMRVITEMCALLBACK*>(pNMHDR)->item;
    if (item.nMask & RVIM_TEXT) {
      const std::string s = std::to_string(item.iItem) + "/" + std::to_string(item.iSubItem);
      const std::u16string text(s.begin(), s.end());
      std::copy(text.begin(), text.end(), item.lpszText);
      item.lpszText[text.size()] = 0;
    }
    *pResult = 0;
  }
  DECLARE_MESSAGE_MAP()
};
// Bound to kReportId alone; the stored-rows report uses the next id, so its cells are not answered
// here.
BEGIN_MESSAGE_MAP(CReportHost, CWnd)
  ON_NOTIFY(RVN_ITEMCALLBACK, kReportId, OnItemCallback)
END_MESSAGE_MAP()

class ReportWrappers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.CreateEx(0, nullptr, u"Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr));
  }
  void TearDown() override { host.DestroyWindow(); }
  ui::Driver driver;
  CReportHost host;
};

TEST_F(ReportWrappers, OwnerDataColumnsSelectionAndSorting) {
  CReportCtrl report;
  ASSERT_TRUE(report.Create(WS_CHILD | WS_VISIBLE | RVS_OWNERDATA, CRect(0, 0, 380, 260), &host, kReportId));
  ASSERT_TRUE(report.DefineColumn(kName, u"Name", 120));
  ASSERT_TRUE(report.DefineColumn(kSize, u"Size", 60, RVCF_RIGHT | RVCF_TEXT, 40));
  // Defining a column does not show it; activation does, and returns its position.
  EXPECT_EQ(report.ActivateColumn(kName), 0);
  EXPECT_EQ(report.ActivateColumn(kSize), 1);
  CFlatHeaderCtrl* header = report.GetHeaderCtrl();
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->GetItemCount(), 2);
  EXPECT_EQ(header->GetColumnId(1), kSize);
  EXPECT_EQ(header->GetColumnId(5), -1);
  EXPECT_EQ(header->GetReportCtrl(), &report);
  RVCOLUMN column{};
  ASSERT_TRUE(report.GetColumn(kSize, &column));
  EXPECT_EQ(column.iMinWidth, 40);
  EXPECT_EQ(report.SetColumnWidth(kSize, 10), 40);  // clamped to the minimum

  EXPECT_TRUE(report.SetItemCount(1000));
  EXPECT_EQ(report.GetItemCount(), 1000);
  EXPECT_EQ(report.GetItemText(5, kSize), CString(u"5/11"));
  EXPECT_EQ(report.InsertItem(0, u"stored"), -2);  // owner data keeps no rows

  EXPECT_TRUE(report.SelectItem(3, RVSI_SELECT | RVSI_EXCLUSIVE));
  // Without RVSI_EXCLUSIVE row 3 stays selected.
  EXPECT_TRUE(report.SelectItem(7));
  EXPECT_EQ(report.GetSelectedCount(), 2);
  EXPECT_EQ(report.GetNextItem(3, RVIS_SELECTED), 7);
  int rows[4] = {};
  EXPECT_EQ(report.GetSelectedItems(rows, 4), 2);
  EXPECT_EQ(rows[1], 7);
  // Row -1 addresses every row; state 0 under the mask clears the selection.
  EXPECT_TRUE(report.SetItemState(-1, 0, RVIS_SELECTED));
  EXPECT_EQ(report.GetSelectedCount(), 0);
  report.SetCurSel(4);
  EXPECT_EQ(report.GetCurSel(), 4);
  EXPECT_EQ(report.SetCurSel(5000), -2);

  EXPECT_TRUE(report.SetSortColumn(kSize, FALSE));
  // Starts as TRUE so that the call has to write FALSE.
  BOOL ascending = TRUE;
  EXPECT_EQ(report.GetSortColumn(&ascending), kSize);
  EXPECT_FALSE(ascending);

  // Hidden columns are offered to the chooser unless excluded.
  EXPECT_TRUE(report.DeactivateColumn(kName));
  EXPECT_FALSE(report.IsColumnActive(kName));
  int ids[4] = {};
  ASSERT_EQ(report.GetChooserColumns(ids, 4), 1);
  EXPECT_EQ(ids[0], kName);
  EXPECT_TRUE(report.ExcludeColumn(kName));
  EXPECT_EQ(report.GetChooserColumns(ids, 4), 0);
  // With Name hidden, Size moves up from position 1 to 0.
  EXPECT_EQ(report.FindColumnIndex(kSize), 0);
}

TEST_F(ReportWrappers, StoredRowsKeepTheirTexts) {
  CReportCtrl report;
  ASSERT_TRUE(report.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 380, 260), &host, kReportId + 1));
  ASSERT_TRUE(report.DefineColumn(kName, u"Name", 120));
  report.ActivateColumn(kName);
  EXPECT_EQ(report.InsertItem(0, u"first"), 0);
  EXPECT_EQ(report.InsertItem(1, u"second"), 1);
  EXPECT_TRUE(report.SetItemText(1, kName, u"renamed"));
  EXPECT_EQ(report.GetItemText(1, kName), CString(u"renamed"));
  EXPECT_TRUE(report.DeleteItem(0));
  EXPECT_EQ(report.GetItemCount(), 1);
  // The second row moved up to index 0 with its changed text.
  EXPECT_EQ(report.GetItemText(0, kName), CString(u"renamed"));
  // A row that does not exist reads as empty.
  EXPECT_EQ(report.GetItemText(9, kName), CString());
}

}  // namespace
