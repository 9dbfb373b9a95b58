// A server folder's rights on the privileges page, through the real client library and provider
// program against the test server: the rights are read and stored as the folder's key (by setkey,
// the path quoted for its blank), and a refused store is reported and keeps the sheet open.
#ifdef TPX_PROGRAM

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>
#include <memory>

#include "../res/presence_ui_res.h"
#include "client_presence_ui/privs_list_ctrl.h"
#include "dba/directory.h"
#include "dba/privileges.h"
#include "e2e/provider_session.h"
#include "testing_server/directory_service.h"
#include "testing_server/distribution_service.h"
#include "window_test_support.h"
#include "wizard/wizard_framework.h"

namespace {

using presence_ui_test::CellImage;
using presence_ui_test::FindRow;
using presence_ui_test::RowPoint;

// Opens the privileges page on a folder held by the test server, whose four privileges come from
// directory records and whose rights are a hex text under the key WRITEPRIVS. Run shows the page
// in a modal sheet and hands the test the sheet and the list, and the test has to close the sheet
// for Run to return. The page belongs to the test and outlives the sheet. What was stored is read
// from distribution_, not from the page.
class FolderRights : public e2e::ProviderSessionTest {
 protected:
  void SetUp() override {
    ProviderSessionTest::SetUp();
    directory_.Serve(*server_);
    distribution_.Serve(*server_);
    StartAttached("PresenceUi");
    DBA_Exit();
    ASSERT_TRUE(DBA_Init("TESTSRV", 1));
    // Drops any catalog already loaded, so that the page works with the records put below;
    // TearDown does the same so that these entries do not reach later tests.
    resetPrivilegeCatalog();
    for (auto [name, bit, text] : {std::tuple{"SYS_SUPERVISOR", "01", "Supervisor"}, {"SND_FAX", "02", "Send faxes"},
                                   {"SND_SMS", "03", "Send SMS"}, {"SFT_GROUP", "04", "Group folders"}})
      directory_.Put(testing_server::DirectoryRecord("TESTSRV/$SYSTEM", "PRIVILEGES", name, bit, text));
    distribution_.AddFile("reports/Q1 2026", "plan.txt", "x");
    // 02 has only bit 2 set, the bit of SND_FAX, so the page must open with "Send faxes" alone
    // ticked.
    distribution_.SetKey("reports/Q1 2026", "WRITEPRIVS", "02");
    driver_ = std::make_unique<ui::Driver>();
  }
  void TearDown() override {
    driver_.reset();
    resetPrivilegeCatalog();
    DBA_Exit();
    ProviderSessionTest::TearDown();
  }

  void Run(CPriviligesDlg& page, const std::function<void(HWND sheet, HWND list)>& act) {
    Vo::WizardSheet sheet(u"Folder Rights");
    sheet.AddPage(&page);
    driver_->ExpectDialog(u"Folder Rights", [&](HWND h) {
      act(h, GetDlgItem(PropSheet_GetCurrentPageHwnd(h), IDC_PRIVS_LIST));
    });
    sheet.DoModal();
  }

  testing_server::DirectoryService directory_;
  testing_server::DistributionService distribution_;
  std::unique_ptr<ui::Driver> driver_;
};

TEST_F(FolderRights, AreReadAndStoredAsTheFoldersKey) {
  CPriviligesDlg page;
  page.List().SetFolder("reports/Q1 2026", "Q1 2026", true);
  Run(page, [&](HWND sheet, HWND list) {
    EXPECT_EQ(u"Privileges on folder Q1 2026", std::u16string(page.GetTitle().GetString()));
    EXPECT_EQ(1, CellImage(list, FindRow(list, 2, u"Send faxes"), 0));
    const int folders = FindRow(list, 2, u"Group folders");  // a folder privilege
    // OK must be available before any change is made.
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(sheet, IDOK)));
    driver_->Click(RowPoint(list, folders, 12));
    driver_->Click(GetDlgItem(sheet, IDOK));
  });
  // Bit 2 is 02 and the added bit 4 is 08, together 0A: the click adds to the rights read from the
  // server and does not replace them.
  EXPECT_EQ("0A", distribution_.Key("reports/Q1 2026", "WRITEPRIVS"));
  const auto commands = distribution_.Commands();
  EXPECT_NE(std::find(commands.begin(), commands.end(), "setkey \"reports/Q1 2026\""), commands.end());
}

TEST_F(FolderRights, ARefusedStoreIsReportedAndKeepsTheSheetOpen) {
  // Only setkey on this folder is refused, so the page still loads its rights normally.
  distribution_.Refuse("setkey", "reports/Q1 2026");
  CPriviligesDlg page;
  page.List().SetFolder("reports/Q1 2026", "Q1 2026", true);
  Run(page, [&](HWND sheet, HWND list) {
    driver_->Click(RowPoint(list, FindRow(list, 2, u"Send SMS"), 12));
    // Has to be announced before the click on OK, since the box appears while that click is being
    // handled.
    driver_->ExpectMessageBox(IDOK, u"could not be stored");
    driver_->Click(GetDlgItem(sheet, IDOK));
    // ASSERT, because the Cancel click below needs a living sheet.
    ASSERT_TRUE(IsWindow(sheet));
    // The edit still counts as unsaved after the refusal, so it is not taken for stored.
    EXPECT_TRUE(page.List().IsModified());
    driver_->Click(GetDlgItem(sheet, IDCANCEL));
  });
  // One box in all: the refusal is reported once, and Cancel adds no question about the unsaved
  // change.
  EXPECT_EQ(1u, driver_->MessageBoxes().size());
  EXPECT_EQ("02", distribution_.Key("reports/Q1 2026", "WRITEPRIVS"));
}

}  // namespace

#endif  // TPX_PROGRAM
