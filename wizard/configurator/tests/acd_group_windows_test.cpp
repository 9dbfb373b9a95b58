// The groups sheet and a group's sheet driven as a user would, over the recording directory: a
// new group made in the wizard page by page, then finished or cancelled; renaming and deleting
// groups in the list.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "configurator/acd_group_sheet.h"
#include "configurator/acd_loop_dialog.h"
#include "configurator/resource.h"
#include "configurator_fakes.h"
#include "group_wizard_driving.h"
#include "testing/root_fixture.h"
#include "ui_driver/driver.h"
#include "win32/prsht.h"

namespace configurator {
namespace {

class GroupsTestApp : public CWinApp {
 public:
  GroupsTestApp() : CWinApp(u"Configurator") {}
};

// The player the waiting loop page hands a file to: records what it was asked.
struct RecordingPlayer : PromptPlayback {
  std::vector<std::string> played;
  void Play(CWnd*, const CString& login, const std::string& path) override {
    played.push_back(CStringA(login).GetString() + std::string(" ") + path);
  }
};

class GroupWindows : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    app_.SetRegistryKey(u"Veldra Test");
    Put("GROUPATTR", "support", "CEA", "cea");
    Put("GROUPATTR", "support", "NAME", "Support");
    Put("USER", "ops", "ISGROUP", "yes");
    Put("USER", "ops", "NAME", "Operators");
    Put("USER", "sales", "ISGROUP", "yes");
    Put("USER", "sales", "NAME", "Sales people");
    directory.privileges = {"SYS_SUPERVISOR"};
    library.listing = {"/userdata/Voice/Loop/welcome.wav", "/userdata/Voice/Loop/music.wav"};
    player_ = std::make_shared<RecordingPlayer>();
    SetPromptPlayback(player_);
  }
  void TearDown() override {
    SetPromptPlayback(nullptr);
    groups.Release();
    objects.Release();
    EXPECT_EQ(ACDGroup::LiveObjects(), 0);
    EXPECT_EQ(ACDGroupsSheet::OpenCount(), 0);
    CoUninitialize();
    RootTest::TearDown();
  }
  void Login() {
    CComPtr<ITpxLogin> login;
    ASSERT_EQ(TpxLogin::CreateInstance(&login), S_OK);
    ASSERT_EQ(login->Login(Bstr("Office"), &objects), S_OK);
    ASSERT_EQ(objects->GetACDGroups(&groups), S_OK);
    directory.calls.clear();
  }
  void Put(const std::string& cls, const std::string& cv, const std::string& key, const std::string& value) {
    directory.entries[{"SRV1", cls, cv, key}] = value;
  }
  std::string Stored(const std::string& cls, const std::string& cv, const std::string& key) {
    auto it = directory.entries.find({"SRV1", cls, cv, key});
    return it == directory.entries.end() ? "<none>" : it->second;
  }
  // The groups sheet shown modally while `act` runs on its page; closed with Close.
  void RunGroupsSheet(const std::function<void(HWND sheet, ACDGroupsListPage& page)>& act) {
    CComPtr<IConfigSheetSupport> support;
    ASSERT_EQ(groups->QueryInterface(IID_IConfigSheetSupport, reinterpret_cast<void**>(&support)), S_OK);
    CComPtr<IConfigSheet> sheet;
    ASSERT_EQ(support->get_ConfigSheet(0, &sheet.p), S_OK);
    bool ran = false;
    driver_.ExpectDialog(u"ACD Groups", [&](HWND h) {
      auto* window = dynamic_cast<ACDGroupsSheet*>(CWnd::FromHandlePermanent(h));
      ASSERT_TRUE(window);
      EXPECT_EQ(ACDGroupsSheet::OpenCount(), 1);
      EXPECT_EQ(ui::Driver::Text(GetDlgItem(h, IDOK)), u"Close");
      act(h, window->Page());
      ran = true;
      driver_.Click(GetDlgItem(h, IDOK));
    });
    sheet->Show();
    EXPECT_TRUE(ran);
  }
  // The entries that are new or changed since `before`, as "class name key=value".
  std::vector<std::string> Added(const std::map<FakeDirectory::Key, std::string>& before) {
    std::vector<std::string> added;
    for (const auto& [key, value] : directory.entries) {
      auto it = before.find(key);
      if (it == before.end() || it->second != value)
        added.push_back(std::get<1>(key) + " " + std::get<2>(key) + " " + std::get<3>(key) + "=" + value);
    }
    return added;
  }

  void MakeSales(HWND wizard, ACDGroupSheet& sheet, int end) {
    GroupWizardDriving(driver_).MakeSales(wizard, sheet, end, timesPng);
  }
  static std::vector<std::u16string> Rows(CReportCtrl& r, int column = 0) { return GroupWizardDriving::Rows(r, column); }

  GroupsTestApp app_;
  ui::Driver driver_;
  FakeLibrary library;
  FakeDirectory directory;
  UseFakes fakes{library, directory};
  CComPtr<IqelObjects> objects;
  CComPtr<IDynamicCollection> groups;
  std::shared_ptr<RecordingPlayer> player_;
  std::string timesPng = testing::TempDir() + "group_times_page.png";
};

TEST_F(GroupWindows, ANewGroupMadeInTheWizardIsStoredAtFinishWithOneSyncPerChange) {
  Login();
  const auto before = directory.entries;
  RunGroupsSheet([&](HWND, ACDGroupsListPage& page) {
    EXPECT_EQ(Rows(page.Report()), (std::vector<std::u16string>{u"Support"}));
    EXPECT_EQ(ui::Driver::Text(GetDlgItem(page.m_hWnd, IDC_OBJECTS_ADD)), u"Create...");
    driver_.ExpectDialog(u"New Group - ACD Group", [&](HWND h) {
      auto* sheet = dynamic_cast<ACDGroupSheet*>(CWnd::FromHandlePermanent(h));
      ASSERT_TRUE(sheet);
      MakeSales(h, *sheet, IDC_PROPSHEET_FINISH);
    });
    driver_.Click(GetDlgItem(page.m_hWnd, IDC_OBJECTS_ADD));
    EXPECT_EQ(Rows(page.Report()), (std::vector<std::u16string>{u"Support", u"Sales"}));
    EXPECT_EQ(player_->played, (std::vector<std::string>{"Office /userdata/Voice/Loop/welcome.wav"}));
  });
  // Exactly the group's record, its loop and its mailbox user, in their encodings.
  EXPECT_EQ(Added(before), (std::vector<std::string>{
                               "GROUPATTR #CEA-Sales ACD_LOOP=#CEA-Sales",
                               "GROUPATTR #CEA-Sales ACD_ROUTMODE=CYCLE",
                               "GROUPATTR #CEA-Sales CEA=cea",
                               "GROUPATTR #CEA-Sales ENTERWAITTIME=7",
                               "GROUPATTR #CEA-Sales NAME=Sales",
                               "GROUPATTR #CEA-Sales PRIO=5",
                               "GROUPATTR #CEA-Sales RANGEWAITTIME=90",
                               "GROUPATTR #CEA-Sales REQSKILLLEV=1",
                               "GROUPATTR #CEA-Sales SERVICELEVEL3=20",
                               "GROUPATTR #CEA-Sales SERVICELEVEL4=30",
                               "GROUPATTR #CEA-Sales SERVICELEVEL5=40",
                               "GROUPATTR #CEA-Sales SERVICELEVEL6=180",
                               "GROUPATTR #CEA-Sales SERVICELEVEL7=240",
                               "GROUPATTR #CEA-Sales SL1MODE= ",
                               "GROUPATTR #CEA-Sales SL2MODE= ",
                               "GROUPATTR #CEA-Sales SL3MODE=X",
                               "GROUPATTR #CEA-Sales SL4MODE=X",
                               "GROUPATTR #CEA-Sales SL5MODE=X",
                               "GROUPATTR #CEA-Sales SL6MODE= ",
                               "GROUPATTR #CEA-Sales SL7MODE= ",
                               "GROUPATTR #CEA-Sales SLEVELINTERVAL=300",
                               "LOOP #CEA-Sales ACD_DEVICE=4711",
                               "LOOP #CEA-Sales ACD_MAXCALLS=10*2T",
                               "LOOP #CEA-Sales NAME=Sales",
                               "LOOP #CEA-Sales PLAYBACKFILE1=welcome.wav,30,X, ",
                               "LOOP #CEA-Sales PLAYBACKFILE2=music.wav,30, , ",
                               "LOOP #CEA-Sales TIMEFACTOR1=0-3=0",
                               "LOOP #CEA-Sales TIMEFACTOR2=4-=2",
                               "USER #CEA-Sales ACD=#CEA-Sales",
                               "USER #CEA-Sales FAXG3#=0301",
                               "USER #CEA-Sales FAXG4#=0301",
                               "USER #CEA-Sales GROUP=sales",
                               "USER #CEA-Sales MAILBOX=#CEA-Sales",
                               "USER #CEA-Sales NAME=Sales",
                               "USER #CEA-Sales PASSWORD={PASSWORD:Sales}secret",
                               "USER #CEA-Sales PIN=1234",
                               "USER #CEA-Sales PREFERRED=ACD",
                               "USER #CEA-Sales VOICE#=0302",
                           }));
  int changes = 0, syncs = 0;
  for (const std::string& call : directory.calls) {
    if (call.rfind("sync", 0) == 0)
      ++syncs;
    else if (call.rfind("write", 0) == 0 || call.rfind("encoded", 0) == 0 || call.rfind("delete", 0) == 0)
      ++changes;
  }
  EXPECT_EQ(syncs, changes);
}

}  // namespace
}  // namespace configurator

namespace configurator {
namespace {

TEST_F(GroupWindows, CancellingTheSameRunLeavesTheDirectoryAsItWas) {
  Login();
  const auto before = directory.entries;
  RunGroupsSheet([&](HWND, ACDGroupsListPage& page) {
    driver_.ExpectDialog(u"New Group - ACD Group", [&](HWND h) {
      auto* sheet = dynamic_cast<ACDGroupSheet*>(CWnd::FromHandlePermanent(h));
      ASSERT_TRUE(sheet);
      MakeSales(h, *sheet, IDCANCEL);
    });
    driver_.Click(GetDlgItem(page.m_hWnd, IDC_OBJECTS_ADD));
    EXPECT_EQ(Rows(page.Report()), (std::vector<std::u16string>{u"Support"}));
  });
  EXPECT_EQ(directory.entries, before);
  long count = 0;
  groups->get_Count(&count);
  EXPECT_EQ(count, 1);
}

}  // namespace
}  // namespace configurator
