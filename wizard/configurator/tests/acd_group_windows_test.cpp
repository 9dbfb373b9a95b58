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
  static std::vector<std::u16string> Rows(CReportCtrl& r, int column = 0) {
    std::vector<std::u16string> rows;
    for (int i = 0; i < r.GetItemCount(); ++i) rows.push_back(r.GetItemText(i, column).GetString());
    return rows;
  }
  // A click on a row, `dx` pixels into its first column.
  void ClickRow(CReportCtrl& list, int row, int dx = 20) {
    RECT r{};
    SendMessageW(list.m_hWnd, RVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    driver_.Click(ui::Driver::ScreenPoint(list.m_hWnd, POINT{r.left + dx, (r.top + r.bottom) / 2}));
    driver_.Advance(1000);  // no double click with the next one
  }
  // Space on a cell of the current row: the focus moved there first.
  void SpaceOn(CReportCtrl& list, int column) {
    list.SetFocusColumn(column);
    driver_.Press(VK_SPACE);
  }
  // Replaces an edit's text as typed by the user.
  void TypeInto(HWND edit, std::u16string_view text) {
    driver_.Click(edit);
    SendMessageW(edit, EM_SETSEL, 0, -1);
    driver_.Press(VK_DELETE);
    driver_.Type(text);
  }
  // Chooses the entry of a drop-down list with the keyboard, from its top.
  void Choose(HWND combo, int index) {
    driver_.Click(combo);
    driver_.Press(VK_ESCAPE);
    driver_.Press(VK_HOME);
    for (int i = 0; i < index; ++i) driver_.Press(VK_DOWN);
  }
  // Edits a report cell in place: F2 on the focused cell, the text, Enter.
  void EditCell(CReportCtrl& list, int row, int column, std::u16string_view text) {
    ASSERT_TRUE(list.EditItem(row, column));
    HWND editor = list.GetEditor() ? list.GetEditor()->m_hWnd : nullptr;
    ASSERT_TRUE(editor);
    SetWindowTextW(editor, u"");
    driver_.Type(text);
    driver_.Press(VK_RETURN);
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
  // The new group's wizard, page by page, ended with `end` (Finish or Cancel).
  void MakeSales(HWND wizard, ACDGroupSheet& sheet, int end);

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

void GroupWindows::MakeSales(HWND wizard, ACDGroupSheet& sheet, int end) {
  HWND next = GetDlgItem(wizard, IDC_PROPSHEET_NEXT);
  // General: a name is needed to go on.
  HWND general = sheet.GeneralPage().m_hWnd;
  EXPECT_EQ(ui::Driver::Text(GetDlgItem(general, IDC_GG_NAME)), u"New Group");
  TypeInto(GetDlgItem(general, IDC_GG_NAME), u"");
  EXPECT_FALSE(IsWindowEnabled(next));
  TypeInto(GetDlgItem(general, IDC_GG_NAME), u"Sales");
  EXPECT_TRUE(IsWindowEnabled(next));
  Choose(GetDlgItem(general, IDC_GG_PRIORITY), 1);
  Choose(GetDlgItem(general, IDC_GG_ROUTING), 2);
  EXPECT_EQ(ui::Driver::Text(GetDlgItem(general, IDC_GG_ROUTING)), u"Cycle");
  driver_.Click(next);

  // Waiting loop: dynamic size over the time factor, three rows made and the middle one deleted.
  ACDGroupWaitLoopPage& loop = sheet.LoopPage();
  HWND page = loop.m_hWnd;
  TypeInto(GetDlgItem(page, IDC_GL_EXT), u"4711");
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, IDC_GL_TIMEFACTORS)));
  driver_.Click(GetDlgItem(page, IDC_GL_DYNAMIC));
  EXPECT_EQ(ui::Driver::Text(GetDlgItem(page, IDC_GL_DYNAMIC)), u"<<< Static");
  TypeInto(GetDlgItem(page, IDC_GL_SIZE), u"10");
  Choose(GetDlgItem(page, IDC_GL_OPERATOR), 2);
  TypeInto(GetDlgItem(page, IDC_GL_FACTOR), u"2");
  Choose(GetDlgItem(page, IDC_GL_VARIABLE), 1);
  ASSERT_TRUE(IsWindowVisible(GetDlgItem(page, IDC_GL_TIMEFACTORS)));
  EXPECT_EQ(Rows(loop.TimeFactors(), 2), (std::vector<std::u16string>{u"oo"}));  // a new loop's one range
  for (int i = 0; i < 2; ++i) driver_.Click(GetDlgItem(page, IDC_GL_TF_CREATE));
  EXPECT_EQ(Rows(loop.TimeFactors(), 2), (std::vector<std::u16string>{u"1", u"3", u"oo"}));
  ClickRow(loop.TimeFactors(), 1);
  driver_.Click(GetDlgItem(page, IDC_GL_TF_DELETE));
  EXPECT_EQ(Rows(loop.TimeFactors(), 1), (std::vector<std::u16string>{u"0", u"4"}));
  EXPECT_EQ(Rows(loop.TimeFactors(), 2), (std::vector<std::u16string>{u"3", u"oo"}));
  // Two playback files from the server's folder; the first repeats.
  driver_.ExpectDialog(IDD_LOOP_FILES, [&](HWND files) {
    HWND list = GetDlgItem(files, IDC_LOOP_FILES_LIST);
    SendMessageW(list, RVM_SELECTITEM, static_cast<WPARAM>(-1), RVSI_SELECT);
    driver_.Click(GetDlgItem(files, IDOK));
  });
  driver_.Click(GetDlgItem(page, IDC_GL_ADD));
  EXPECT_EQ(Rows(loop.PlayList()), (std::vector<std::u16string>{u"welcome.wav", u"music.wav"}));
  EXPECT_EQ(Rows(loop.PlayList(), 1), (std::vector<std::u16string>{u"30", u"30"}));
  ClickRow(loop.PlayList(), 0);
  SpaceOn(loop.PlayList(), 2);
  driver_.Click(GetDlgItem(page, IDC_GL_PLAY));
  EXPECT_EQ(player_->played, (std::vector<std::string>{"Office /userdata/Voice/Loop/welcome.wav"}));
  driver_.Click(next);

  // Mailbox: on, with password, PIN, user group and numbers.
  HWND mailbox = sheet.MailboxPage().m_hWnd;
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(mailbox, IDC_GM_PASSWORD)));
  driver_.Click(GetDlgItem(mailbox, IDC_GM_USE));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(mailbox, IDC_GM_PASSWORD)));
  EXPECT_FALSE(IsWindowEnabled(next));  // no secret and no user group yet
  TypeInto(GetDlgItem(mailbox, IDC_GM_PASSWORD), u"secret");
  TypeInto(GetDlgItem(mailbox, IDC_GM_PIN), u"1234");
  EXPECT_FALSE(IsWindowEnabled(next));
  Choose(GetDlgItem(mailbox, IDC_GM_GROUP), 1);
  EXPECT_TRUE(IsWindowEnabled(next));
  TypeInto(GetDlgItem(mailbox, IDC_GM_FAX), u"0301");
  TypeInto(GetDlgItem(mailbox, IDC_GM_VOICE), u"0302");
  driver_.Click(next);  // skills
  driver_.Click(next);  // agents
  driver_.Click(next);  // caller address rules
  driver_.Click(next);  // times

  // Times: variables 3 to 5 in use with their durations; 1 and 2 keep theirs.
  ACDGroupTimesPage& times = sheet.TimesPage();
  CReportCtrl& levels = times.Report();
  ASSERT_EQ(levels.GetItemCount(), 7);
  EXPECT_FALSE(levels.EditItem(1, 2));  // a fixed duration
  for (const auto& [row, duration] : std::vector<std::pair<int, std::u16string>>{{2, u"20"}, {3, u"30"}, {4, u"40"}}) {
    ClickRow(levels, row);
    RVITEM check{};
    check.nMask = RVIM_CHECK;
    check.iItem = row;
    levels.GetItem(&check);
    if (check.iCheck != 1) SpaceOn(levels, 0);
    EditCell(levels, row, 2, duration);
  }
  TypeInto(GetDlgItem(times.m_hWnd, IDC_GT_RANGE), u"90");
  EXPECT_TRUE(driver_.SavePng(wizard, timesPng));
  driver_.Click(GetDlgItem(wizard, end));
}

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
