// The inbox wizard driven as a user drives it, over the in-process test directory's folders and a
// session double's groups: rules built through the hot spots, the question about incomplete
// rules, a folder that is gone, and an upload the server refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../res/settings_res.h"
#include "addressing_fake_directory.h"
#include "client_doubles/recording_services.h"
#include "client_framework/services.h"
#include "client_settings/inbox_rules_dlg.h"
#include "directory/address_solving.h"
#include "directory/dba_object.h"
#include "directory/session.h"
#include "directory_fixture.h"
#include "list_helpers.h"
#include "ui_driver/driver.h"
#include "win32/commctrl.h"
#include "win32/richedit.h"
#include "win32/utf.h"

namespace {

using namespace settings_test;

constexpr const char* kSystem = "SYS/$SYSTEM";

std::string ReadBytes(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}



class InboxWizard : public dba_test::DirectoryTest {
 protected:
  void SetUp() override {
    DirectoryTest::SetUp();
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&icc);
    dirSession_.SetNames("SYS", "ALICE", "PRIV");
    directory::RemoveCaches(true);
    Put(kSystem, "FOLDER", "WELLKNOWN", "1", "$inbox");
    Put(kSystem, "FOLDER", "WELLKNOWN", "3", "$trash");
    Put(kSystem, "FOLDER", "WELLKNOWN", "4", "$sent");
    Put(kSystem, "FOLDERDESC", "1", "ENGLISH", "Inbox");
    Put(kSystem, "FOLDERDESC", "3", "ENGLISH", "Deleted Messages");
    Put(kSystem, "INBOX", "ALICE", "300", "#$inbox/Work");
    Put("SYS", "USER", "ALICE", "PASSWORD", "x");
    session.groups = {{0x1, false, u"Sales", u"SALES"}, {0x2, false, u"Users", u"USERS"}};
    rulesPath = (root() / "current.rul").string();
    services.getRulesFile = [this](std::string& path) {
      path = rulesPath;
      return std::filesystem::exists(path);
    };
    services.saveRulesFile = [this](const std::string& path) {
      saved.push_back(path);
      return storeAccepts;
    };
    services.newLocalFile = [this] { return (root() / ("new" + std::to_string(saved.size()) + ".rul")).string(); };
    services.user = "ALICE";
    services.addressing.directory = people.get();
    services.addressing.search = people;
  }
  void TearDown() override {
    directory::RemoveCaches(true);
    DirectoryTest::TearDown();
  }
  // Clicks hot spot `index` of the wizard.
  void ClickHotSpot(CDlgIRules& dlg, std::size_t index) {
    CHoverRichEditCtrl& wizard = dlg.Wizard();
    ASSERT_LT(index, wizard.Links().size());
    const CPoint p = wizard.PosFromChar(wizard.Links()[index].nStart + 1);
    driver.Click(ui::Driver::ScreenPoint(wizard.m_hWnd, {p.x + 1, p.y + 4}));
  }
  // Opens hot spot `index` and moves its chooser one row down.
  void PickNext(CDlgIRules& dlg, std::size_t index) {
    ClickHotSpot(dlg, index);
    driver.Press(VK_DOWN);
  }
  // The control reads its line breaks back as CR LF.
  std::u16string WizardText(CDlgIRules& dlg) { return driver.Text(dlg.Wizard().m_hWnd); }

  directory::SessionState dirSession_;
  directory::ScopedSession installed_{&dirSession_};
  ui::Driver driver;
  doubles::RecordingMainFrame frame;
  doubles::RecordingApp app;
  doubles::RecordingSession session;
  client::ScopedServices scoped{&frame, &app, &session};
  std::shared_ptr<veldra::addressing::testing::WindowTestDirectory> people =
      std::make_shared<veldra::addressing::testing::WindowTestDirectory>();
  InboxRulesServices services;
  std::string rulesPath;
  std::vector<std::string> saved;
  bool storeAccepts = true;
};

TEST_F(InboxWizard, RulesBuiltThroughTheHotSpotsAreSavedAndIncompleteOnesAsked) {
  std::ofstream(rulesPath, std::ios::binary)
      << "KEEP THIS LINE\r\n"
         "ZVK:*.*/*[ORG=ZVK:SYS/OLD;FOLDER=INBOX]=ZVK:*.*/*[FOLDER=Gone]\r\n";
  CDlgIRules dlg(services);
  driver.ExpectDialog(IDD_INBOX_RULES, [&](HWND d) {
    HWND list = GetDlgItem(d, IDC_RULES_LIST);
    ASSERT_EQ(ListRowCount(list), 2);
    EXPECT_EQ(ListRowImage(list, 0), 8);  // a line of its own: no icon
    EXPECT_EQ(ListRowImage(list, 1), 1);  // its folder is gone: invalid

    // A folder rule from a group into a folder below the inbox.
    driver.Click(GetDlgItem(d, IDC_RULES_NEW_FOLDER_RULE));
    ASSERT_EQ(ListRowCount(list), 3);
    EXPECT_EQ(dlg.CurrentRule(), 2);
    EXPECT_EQ(WizardText(dlg), u"\r\nMove a message from the contact\r\nnamed <?>\r\ninto folder <?>");
    ClickHotSpot(dlg, 0);
    driver.Press(VK_UP);  // "a contact out of the group"
    PickNext(dlg, 1);     // the group chooser: "Sales" (user-record groups are not offered)
    PickNext(dlg, 2);     // folders: Inbox, Deleted Messages, Inbox/Work
    PickNext(dlg, 2);
    PickNext(dlg, 2);
    EXPECT_EQ(WizardText(dlg), u"\r\nMove a message from a contact out of the group\r\nnamed Sales\r\ninto folder Inbox/Work");
    EXPECT_EQ(ListRowImage(list, 2), 0);

    // A flag rule from an address typed in the entry.
    driver.Click(GetDlgItem(d, IDC_RULES_NEW_FLAG_RULE));
    ClickHotSpot(dlg, 0);
    driver.Press(VK_UP);  // the read flag
    ClickHotSpot(dlg, 2);
    driver.Type(u"zvk:sys/anna");
    driver.Press(VK_RETURN);
    EXPECT_EQ(WizardText(dlg), u"\r\nSet the 'Read' flag\r\non a message from the contact\r\nnamed zvk:sys/anna.");
    EXPECT_EQ(ListRowImage(list, 3), 4);

    // One left open: OK asks; Yes goes back, No saves the others.
    driver.Click(GetDlgItem(d, IDC_RULES_NEW_FOLDER_RULE));
    EXPECT_EQ(ListRowImage(list, 4), 1);
    EXPECT_TRUE(driver.SavePng(d, VELDRA_BINARY_DIR "/client_settings_inbox_wizard.png"));
    driver.ExpectMessageBox(IDYES, u"Invalid rules will not be saved!");
    driver.Click(GetDlgItem(d, IDOK));
    ASSERT_TRUE(IsWindow(d));
    EXPECT_TRUE(saved.empty());
    driver.ExpectMessageBox(IDNO, u"Invalid rules will not be saved!");
    driver.Click(GetDlgItem(d, IDOK));
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(ReadBytes(saved[0]),
            "KEEP THIS LINE\r\n"
            "ZVK:*.*/*[GROUP(ORG)=SALES;FOLDER=INBOX]=ZVK:*.*/*[FOLDER=INBOX/Work]\r\n"
            "ZVK:*.*/*[ORG=ZVK:SYS/ANNA]=ZVK:*.*/*[FLAG=READ]\r\n");
}

TEST_F(InboxWizard, RefusedUploadKeepsTheDialogAndTheWrittenRules) {
  std::ofstream(rulesPath, std::ios::binary) << "ZVK:*.*/*[ORG=ZVK:SYS/BOB]=ZVK:*.*/*[FLAG=FLAGGED]\r\n";
  storeAccepts = false;
  CDlgIRules dlg(services);
  driver.ExpectDialog(IDD_INBOX_RULES, [&](HWND d) {
    HWND list = GetDlgItem(d, IDC_RULES_LIST);
    ASSERT_EQ(ListRowCount(list), 1);
    // Moving the only rule is refused with a beep; deleting and adding work on the selection.
    driver.TakeBeeps();
    driver.Click(GetDlgItem(d, IDC_RULES_NEW_FOLDER_RULE));
    driver.Click(GetDlgItem(d, IDC_RULES_DELETE));
    EXPECT_EQ(ListRowCount(list), 1);
    driver.ExpectMessageBox(IDOK, u"Saving of document failed.");
    driver.Click(GetDlgItem(d, IDOK));
    ASSERT_TRUE(IsWindow(d)) << "a refused upload does not close the dialog as saved";
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(ReadBytes(saved[0]), "ZVK:*.*/*[ORG=ZVK:SYS/BOB]=ZVK:*.*/*[FLAG=FLAGGED]\r\n");
    storeAccepts = true;
    driver.Click(GetDlgItem(d, IDOK));
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(saved.size(), 2u);
}

}  // namespace
