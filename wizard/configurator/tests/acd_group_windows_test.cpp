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
#include "testing/scratch_path.h"
#include "ui_driver/driver.h"
#include "win32/prsht.h"
#include "win32/sysmetrics.h"

namespace configurator {
namespace {

// An application object that each test owns through the fixture, whose SetUp gives it a registry
// key before a window is opened.
class GroupsTestApp : public CWinApp {
 public:
  GroupsTestApp() : CWinApp(u"Configurator") {}
};

// The player the waiting loop page hands a file to: records what it was asked.
struct RecordingPlayer : PromptPlayback {
  // One string per call, the login, a space and the path, such as "Office
  // /userdata/Voice/Loop/welcome.wav". A test can so check both who asked and which file was
  // handed over, and the order of the calls.
  std::vector<std::string> played;
  void Play(CWnd*, const CString& login, const std::string& path) override {
    played.push_back(CStringA(login).GetString() + std::string(" ") + path);
  }
};

// A directory whose writes of one key fail.
class KeyRefusingDirectory : public FakeDirectory {
 public:
  // The key is compared exactly and regardless of server, class and name. A test may set it while
  // a sheet is open and clear it again, so that the same save fails first and then succeeds.
  std::string refusedKey;
  bool Write(const std::string& d, const std::string& c, const std::string& v, const std::string& k,
             const std::string& value) override {
    // Returns before the base class is reached, so the refused value never gets into the stored
    // entries and the caller sees only the false.
    if (k == refusedKey) return false;
    return FakeDirectory::Write(d, c, v, k, value);
  }
};

// Holds one directory with a single group, "support", and opens the real windows over it. A test
// first finishes the directory's contents with Put, then calls Login, then runs a sheet; what was
// saved is read back from the directory entries, not from the objects.
class GroupWindows : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    // COM has to be up on this thread before Login creates the first object. The matching
    // CoUninitialize is in TearDown, after the interface pointers are gone.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    app_.SetRegistryKey(u"Veldra Test");
    Put("GROUPATTR", "support", "CEA", "cea");
    Put("GROUPATTR", "support", "NAME", "Support");
    // Users marked ISGROUP are what the mailbox page offers as the group to put its user in:
    // "sales" is shown there as "Sales people". They are not ACD groups, so the groups list still
    // holds only "Support".
    Put("USER", "ops", "ISGROUP", "yes");
    Put("USER", "ops", "NAME", "Operators");
    Put("USER", "sales", "ISGROUP", "yes");
    Put("USER", "sales", "NAME", "Sales people");
    // The default rights let a test create groups. A test about lesser rights replaces this set
    // before its Login.
    directory.privileges = {"SYS_SUPERVISOR"};
    library.listing = {"/userdata/Voice/Loop/welcome.wav", "/userdata/Voice/Loop/music.wav"};
    // The pointer is shared, so the test can read the recorded calls while the pages play through
    // the same object.
    player_ = std::make_shared<RecordingPlayer>();
    SetPromptPlayback(player_);
  }
  // The interface pointers are members and would otherwise live until the fixture is destroyed,
  // which is after CoUninitialize. Releasing them here also makes the count of live groups
  // meaningful: a reference still held somewhere keeps it above zero and fails the test that
  // caused it.
  void TearDown() override {
    SetPromptPlayback(nullptr);
    groups.Release();
    objects.Release();
    EXPECT_EQ(ACDGroup::LiveObjects(), 0);
    EXPECT_EQ(ACDGroupsSheet::OpenCount(), 0);
    CoUninitialize();
    RootTest::TearDown();
  }
  // Fills objects and groups for the office user. To log in a second time within a test, release
  // both pointers first: CComPtr asserts in its address operator that it is empty, and a fresh
  // login is what makes changed rights or settings count.
  void Login() {
    CComPtr<ITpxLogin> login;
    ASSERT_EQ(TpxLogin::CreateInstance(&login), S_OK);
    ASSERT_EQ(login->Login(Bstr("Office"), &objects), S_OK);
    ASSERT_EQ(objects->GetACDGroups(&groups), S_OK);
    // Drops what the login itself recorded, so that a test counts only the calls its own actions
    // cause.
    directory.calls.clear();
  }
  // Sets the entry directly in the map instead of calling Write, so it adds nothing to the
  // recorded calls and is not subject to refusedKey. The server is fixed to SRV1; entries under
  // "SRV1/$SYSTEM" have to be set in the map by hand.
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
    // The collection itself hands out the list sheet, just as a single group hands out its own
    // sheet in RunSupport.
    ASSERT_EQ(groups->QueryInterface(IID_IConfigSheetSupport, reinterpret_cast<void**>(&support)), S_OK);
    CComPtr<IConfigSheet> sheet;
    ASSERT_EQ(support->get_ConfigSheet(0, &sheet.p), S_OK);
    bool ran = false;
    // The expectation has to be set before Show, which is modal and returns only once the handler
    // has closed the sheet.
    driver_.ExpectDialog(u"ACD Groups", [&](HWND h) {
      // FromHandlePermanent gives only the object that is really attached to the handle, never a
      // temporary wrapper, so the cast reaches the live sheet and its page or yields null.
      auto* window = dynamic_cast<ACDGroupsSheet*>(CWnd::FromHandlePermanent(h));
      ASSERT_TRUE(window);
      EXPECT_EQ(ACDGroupsSheet::OpenCount(), 1);
      EXPECT_EQ(ui::Driver::Text(GetDlgItem(h, IDOK)), u"Close");
      act(h, window->Page());
      // Set only after `act` has returned. The check after Show then fails if the dialog never
      // came up, in which case none of the checks inside `act` would have run either.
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
      // Only entries present now are looked at, so a deleted one does not show up here. The map is
      // ordered by server, class, name and key, which gives the result a fixed order: GROUPATTR
      // before LOOP before USER, and keys sorted within each.
      auto it = before.find(key);
      if (it == before.end() || it->second != value)
        added.push_back(std::get<1>(key) + " " + std::get<2>(key) + " " + std::get<3>(key) + "=" + value);
    }
    return added;
  }

  // The last argument is the control that ends the wizard, Finish or Cancel. Both tests go through
  // the same pages with the same input, so the difference in the directory comes from that one
  // button.
  void MakeSales(HWND wizard, ACDGroupSheet& sheet, int end) {
    GroupWizardDriving(driver_).MakeSales(wizard, sheet, end, timesPng);
  }
  static std::vector<std::u16string> Rows(CReportCtrl& r, int column = 0) { return GroupWizardDriving::Rows(r, column); }

  GroupsTestApp app_;
  ui::Driver driver_;
  FakeLibrary library;
  KeyRefusingDirectory directory;
  // Declared after the two fakes it refers to, so it is built after them and destroyed before
  // them. Keep this order when adding members.
  UseFakes fakes{library, directory};
  CComPtr<IqelObjects> objects;
  CComPtr<IDynamicCollection> groups;
  std::shared_ptr<RecordingPlayer> player_;
  std::string timesPng = testing_support::ScratchPath("group_times_page.png");
};

TEST_F(GroupWindows, ANewGroupMadeInTheWizardIsStoredAtFinishWithOneSyncPerChange) {
  Login();
  // Taken after the login and before the sheet opens, so the seeded entries do not count as added.
  const auto before = directory.entries;
  RunGroupsSheet([&](HWND, ACDGroupsListPage& page) {
    EXPECT_EQ(Rows(page.Report()), (std::vector<std::u16string>{u"Support"}));
    EXPECT_EQ(ui::Driver::Text(GetDlgItem(page.m_hWnd, IDC_OBJECTS_ADD)), u"Create...");
    // Expected from within the handler of the list sheet, as the wizard opens on top of it. It
    // must be registered before the click on the create button, which does not return until the
    // wizard has closed.
    driver_.ExpectDialog(u"New Group - ACD Group", [&](HWND h) {
      auto* sheet = dynamic_cast<ACDGroupSheet*>(CWnd::FromHandlePermanent(h));
      ASSERT_TRUE(sheet);
      MakeSales(h, *sheet, IDC_PROPSHEET_FINISH);
    });
    driver_.Click(GetDlgItem(page.m_hWnd, IDC_OBJECTS_ADD));
    // The new row is there as soon as the click returns, while the list sheet is still open.
    EXPECT_EQ(Rows(page.Report()), (std::vector<std::u16string>{u"Support", u"Sales"}));
    // The list page never plays a file, so this one call comes from the wizard's loop page, with
    // the login name handed on.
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
  // Calls are told apart by how they begin: rfind with position 0 matches only at the start of the
  // string. Plain writes, encoded writes and deletes each count as one change; other calls are
  // ignored.
  int changes = 0, syncs = 0;
  for (const std::string& call : directory.calls) {
    if (call.rfind("sync", 0) == 0)
      ++syncs;
    else if (call.rfind("write", 0) == 0 || call.rfind("encoded", 0) == 0 || call.rfind("delete", 0) == 0)
      ++changes;
  }
  // Compares totals only. It would notice one sync for a whole batch or a change without a sync,
  // but not syncs that came in the wrong order.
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
  // Comparing the whole maps also catches entries that were removed, which Added would not report.
  EXPECT_EQ(directory.entries, before);
  long count = 0;
  groups->get_Count(&count);
  // The collection in memory has to forget the abandoned group too, leaving just "support"; the
  // directory alone would not show a leftover object.
  EXPECT_EQ(count, 1);
}

}  // namespace
}  // namespace configurator

namespace configurator {
namespace {

// An existing group's sheet (a plain property sheet), shown while `act` runs; ended by `act`.
class GroupSheetWindows : public GroupWindows {
 protected:
  void SetUp() override {
    GroupWindows::SetUp();
    Put("GROUPATTR", "support", "ENTERWAITTIME", "12");
    Put("GROUPATTR", "support", "RANGEWAITTIME", "2");
    // Skills are kept in the same class as groups but marked with SKILL instead of CEA. Their
    // keys, S1 to S3, are what a rule stores; the names are only for display.
    for (const char* skill : {"S1", "S2", "S3"}) Put("GROUPATTR", skill, "SKILL", "skill");
    Put("GROUPATTR", "S1", "NAME", "French");
    Put("GROUPATTR", "S2", "NAME", "Spanish");
    Put("GROUPATTR", "S3", "NAME", "Spanish");  // a name two skills share
    // A caller rule of the group: the number prefix, a bar and the key of the skill. The page
    // turns this one into the sentence with 0049 and French.
    Put("AIDROUT", "support", "1", "0049|S1");
  }
  // Opens the sheet of the existing group "support" through the same interfaces a caller would
  // use. Unlike RunGroupsSheet it does not press a closing button, so an `act` that ends neither
  // with OK nor with Cancel leaves Show waiting.
  void RunSupport(const std::function<void(HWND sheet, ACDGroupSheet& window)>& act) {
    CComVariant item;
    ASSERT_EQ(groups->Item(CComVariant(Bstr("support")), &item), S_OK);
    CComPtr<IConfigSheetSupport> support;
    // The variant holds the group's interface pointer and keeps the reference until it goes out of
    // scope at the end of this helper, after the sheet has been released.
    ASSERT_EQ(item.punkVal->QueryInterface(IID_IConfigSheetSupport, reinterpret_cast<void**>(&support)), S_OK);
    CComPtr<IConfigSheet> sheet;
    ASSERT_EQ(support->get_ConfigSheet(0, &sheet.p), S_OK);
    bool ran = false;
    driver_.ExpectDialog(u"Support - ACD Group", [&](HWND h) {
      auto* window = dynamic_cast<ACDGroupSheet*>(CWnd::FromHandlePermanent(h));
      ASSERT_TRUE(window);
      act(h, *window);
      ran = true;
    });
    sheet->Show();
    EXPECT_TRUE(ran);
  }
  // Call this before taking the m_hWnd of a page other than the first, because a property page
  // gets its window when it is first shown.
  void Show(ACDGroupSheet& sheet, CPropertyPage& page) { sheet.SetActivePage(&page); }
};

TEST_F(GroupSheetWindows, TheCallerRuleSentenceEditsTheRuleAndCreateCopyDeleteKeepTheList) {
  Login();
  // With six units per character the expected column widths can be worked out from the text
  // lengths, whatever font is installed. The replacement is not tied to this test, so it is taken
  // back at the end.
  SetRuleTextWidth([](CWnd*, const CString& text) { return 6 * text.GetLength(); });  // fixed metrics
  // The margin that the page adds to the text width, repeated here to work out the expected
  // values.
  const int border = 12 * GetSystemMetrics(SM_CXBORDER);
  RunSupport([&](HWND h, ACDGroupSheet& sheet) {
    ACDGroupCallerAddressPage& page = sheet.CallerRulesPage();
    Show(sheet, page);
    CReportCtrl& list = page.Report();
    const std::u16string known = u"Calling parties starting with number 0049 additionally require the skill French";
    const std::u16string fresh = u"Calling parties starting with number <?> additionally require the skill <?>";
    EXPECT_EQ(Rows(list), (std::vector<std::u16string>{known}));
    ASSERT_EQ(page.Description().RowCount(), 2);
    EXPECT_EQ(page.Description().Row(0).GetText(), CString(u"Calling parties starting with number 0049"));
    // The sentence is split over two rows, prefix and skill, and the skill is the last item of the
    // second. Both skills called Spanish are offered, so the list of choices is not reduced to
    // distinct names.
    EXPECT_EQ(page.Description().Row(1).m_items.back().choices,
              (std::vector<CString>{u"French", u"Spanish", u"Spanish"}));
    CRect client;
    list.GetClientRect(&client);
    RVCOLUMN column{};
    list.GetColumn(0, &column);
    // The column fills the control, or is as wide as the longest rule if that is more. The known
    // rule has 79 characters, so its text asks for 474 units plus the border.
    EXPECT_EQ(column.iWidth, std::max<int>(client.Width(), 6 * static_cast<int>(known.size()) + border));

    // The links: a new prefix, then a skill by its name (the first of two that share it).
    const auto link = [&](int id, const char16_t* text) {
      // Builds the message that the description control sends when an edit ends and delivers it to
      // the page directly. Id 1 is the prefix and id 2 the skill. SendMessage returns after the
      // page has handled it, so the structure may live on the stack.
      NMEDITLISTBOX nm{};
      nm.hdr.hwndFrom = page.Description().m_hWnd;
      nm.hdr.idFrom = IDC_GR_DESCRIPTION;
      nm.hdr.code = kEditListEndEdit;
      nm.id = id;
      nm.text = text;
      page.SendMessage(WM_NOTIFY, IDC_GR_DESCRIPTION, reinterpret_cast<LPARAM>(&nm));
    };
    link(1, u"0033123456789012345678901234567890123456789");
    link(2, u"Spanish");
    const std::u16string longRule =
        u"Calling parties starting with number 0033123456789012345678901234567890123456789 additionally require the "
        u"skill Spanish";
    // An edit changes the selected rule at once and the row in the list is made anew from it.
    EXPECT_EQ(Rows(list), (std::vector<std::u16string>{longRule}));
    list.GetColumn(0, &column);
    // The long rule has 119 characters: 714 units plus the border.
    EXPECT_EQ(column.iWidth, 6 * static_cast<int>(longRule.size()) + border);  // wider than the control
    EXPECT_TRUE(driver_.SavePng(h, testing_support::ScratchPath("group_caller_rules_page.png")));
    // A shorter prefix keeps the width; a size change fits the column anew, from the texts.
    link(1, u"0049");
    const std::u16string shortRule = u"Calling parties starting with number 0049 additionally require the skill Spanish";
    list.GetColumn(0, &column);
    // The new text has 80 characters and would need only 480 units, yet the column stays at 714
    // plus the border: an edit may widen it but does not narrow it.
    EXPECT_EQ(column.iWidth, 6 * static_cast<int>(longRule.size()) + border);
    // Dragging the right edge by 40 changes the size of the list, and that is what makes the page
    // measure the texts again.
    driver_.DragBorder(h, WMSZ_RIGHT, 40, 0);
    list.GetClientRect(&client);
    list.GetColumn(0, &column);
    EXPECT_EQ(column.iWidth, std::max<int>(client.Width(), 6 * static_cast<int>(shortRule.size()) + border));
    // Shows that the column really shrank. The check before it would also hold with a very wide
    // window, so this one additionally needs the client area to stay below the old width.
    EXPECT_LT(column.iWidth, 6 * static_cast<int>(longRule.size()) + border);
    // Puts the long text back, since the list checks that follow compare with it.
    link(1, u"0033123456789012345678901234567890123456789");

    // Create, copy the new one (no skill), delete down to none.
    driver_.Click(GetDlgItem(page.m_hWnd, IDC_GR_CREATE));
    // Copy acts on the selected rule, which is the one just created. The copy is as incomplete as
    // its source, with <?> in both places.
    driver_.Click(GetDlgItem(page.m_hWnd, IDC_GR_COPY));
    EXPECT_EQ(Rows(list), (std::vector<std::u16string>{longRule, fresh, fresh}));
    // Each delete leaves another rule selected, so the button can be pressed again without a click
    // in the list.
    for (int i = 0; i < 2; ++i) driver_.Click(GetDlgItem(page.m_hWnd, IDC_GR_DELETE));
    EXPECT_EQ(Rows(list), (std::vector<std::u16string>{longRule}));
    driver_.Click(GetDlgItem(page.m_hWnd, IDC_GR_DELETE));
    EXPECT_TRUE(Rows(list).empty());
    // With no rule left there is nothing to copy or delete, and the description has no sentence to
    // show.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page.m_hWnd, IDC_GR_COPY)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page.m_hWnd, IDC_GR_DELETE)));
    EXPECT_EQ(page.Description().RowCount(), 0);
    driver_.Click(GetDlgItem(page.m_hWnd, IDC_GR_CREATE));
    link(1, u"0711");
    link(2, u"Spanish");
    driver_.Click(GetDlgItem(h, IDOK));
  });
  SetRuleTextWidth(nullptr);
  std::vector<std::string> rules;
  // Collects every rule entry, whatever its group, so the old 0049 rule would appear as a second
  // element if saving had left it behind.
  for (const auto& [key, value] : directory.entries)
    if (std::get<1>(key) == "AIDROUT") rules.push_back(std::get<2>(key) + " " + value);
  // Spanish is stored as S2, the first skill with that name, and not S3. Only the rule present at
  // OK is written; those created and deleted in between leave no trace.
  EXPECT_EQ(rules, (std::vector<std::string>{"support 0711|S2"}));
}

TEST_F(GroupSheetWindows, AValueThatMustBeUniqueIsRefusedWithItsFieldAndNothingIsCommitted) {
  // Declares the SMTP value of users as unique. It belongs to the system settings, which is why
  // Put, with its fixed server, is not used.
  directory.entries[{"SRV1/$SYSTEM", "MASK", "USER", "SMTP"}] = "UNIQUE";
  Put("USER", "bob", "SMTP", "desk@example.org");
  Put("USER", "support", "NAME", "Support");
  // The user with ACD=support is the mailbox user of the group, so the mailbox page edits this
  // record.
  Put("USER", "support", "ACD", "support");
  Put("USER", "support", "PIN", "9999");
  Login();
  RunSupport([&](HWND h, ACDGroupSheet& sheet) {
    GroupWizardDriving run(driver_);
    // A valid change on another page. It shows whether the refusal holds back the whole sheet or
    // only the field at fault.
    run.TypeInto(GetDlgItem(sheet.GeneralPage().m_hWnd, IDC_GG_LOST), u"Lost");
    Show(sheet, sheet.MailboxPage());
    HWND page = sheet.MailboxPage().m_hWnd;
    run.TypeInto(GetDlgItem(page, IDC_GM_EMAIL), u"desk@example.org");
    driver_.ExpectMessageBox(IDOK, u"Saving of 'E-mail' field failed, the field value has to be unique.");
    driver_.Click(GetDlgItem(h, IDOK));
    EXPECT_TRUE(IsWindowVisible(h));
    // The valid change has not been written either, although it was made on a different page: OK
    // commits both or neither.
    EXPECT_EQ(Stored("GROUPATTR", "support", "LOSTCALLCAMP"), "<none>");
    // After the address is corrected, a second OK in the same sheet saves it together with the
    // change from the first page.
    run.TypeInto(GetDlgItem(page, IDC_GM_EMAIL), u"sales@example.org");
    driver_.Click(GetDlgItem(h, IDOK));
  });
  EXPECT_EQ(Stored("GROUPATTR", "support", "LOSTCALLCAMP"), "Lost");
  EXPECT_EQ(Stored("USER", "support", "SMTP"), "sales@example.org");
}

TEST_F(GroupSheetWindows, TheLoopExtensionIsShownAndStoredInNumberFormOnServersNewerThan5) {
  struct Case {
    const char* version;
    const char16_t* shown;
    std::string stored;
  };
  // With "6.1" the stored 0301 is shown as +49301, and the typed +49302 is stored as 0302. With
  // "5" and with "12" the number is shown as stored and stored as typed.
  const Case cases[] = {{"6.1", u"+49301", "0302"}, {"5", u"0301", "+49302"}, {"12", u"0301", "+49302"}};
  Put("GROUPATTR", "support", "ACD_LOOP", "support");
  for (const Case& c : cases) {
    directory.entries[{"SRV1/$SYSTEM", "GLOBAL", "SETTING", "DB_VERSION"}] = c.version;
    // Set again in each round because the round before has stored its own number here.
    Put("LOOP", "support", "ACD_DEVICE", "0301");
    Login();
    RunSupport([&](HWND h, ACDGroupSheet& sheet) {
      Show(sheet, sheet.LoopPage());
      HWND extension = GetDlgItem(sheet.LoopPage().m_hWnd, IDC_GL_EXT);
      EXPECT_EQ(ui::Driver::Text(extension), c.shown) << c.version;
      GroupWizardDriving(driver_).TypeInto(extension, u"+49302");
      driver_.Click(GetDlgItem(h, IDOK));
    });
    EXPECT_EQ(Stored("LOOP", "support", "ACD_DEVICE"), c.stored) << c.version;
    // Lets the next Login build new objects that read the changed version.
    groups.Release();
    objects.Release();
  }
}

TEST_F(GroupSheetWindows, ApplyCommitsAndBeginsAgainSoThatCancelTakesBackOnlyLaterChanges) {
  Put("USER", "support", "NAME", "Support");
  Put("USER", "support", "ACD", "support");
  Put("USER", "support", "PIN", "9999");
  Login();
  RunSupport([&](HWND h, ACDGroupSheet& sheet) {
    GroupWizardDriving run(driver_);
    HWND general = sheet.GeneralPage().m_hWnd;
    run.TypeInto(GetDlgItem(general, IDC_GG_LOST), u"First");
    // Apply saves while the sheet stays open, so the value is in the directory before any closing
    // button is pressed.
    driver_.Click(GetDlgItem(h, IDC_PROPSHEET_APPLYNOW));
    EXPECT_EQ(Stored("GROUPATTR", "support", "LOSTCALLCAMP"), "First");
    // The mailbox goes at once within the new transaction, which Cancel takes back.
    Show(sheet, sheet.MailboxPage());
    driver_.Click(GetDlgItem(sheet.MailboxPage().m_hWnd, IDC_GM_USE));
    Show(sheet, sheet.GeneralPage());
    run.TypeInto(GetDlgItem(general, IDC_GG_LOST), u"Second");
    driver_.Click(GetDlgItem(h, IDCANCEL));
  });
  // "Second" was typed after Apply and is gone, while "First" was already committed.
  EXPECT_EQ(Stored("GROUPATTR", "support", "LOSTCALLCAMP"), "First");
  EXPECT_EQ(Stored("USER", "support", "PIN"), "9999");
  // The second part needs objects read from the directory again, not those that have been through
  // the cancelled sheet.
  groups.Release();
  objects.Release();
  // Unchecked and confirmed, the mailbox user goes.
  Login();
  RunSupport([&](HWND h, ACDGroupSheet& sheet) {
    Show(sheet, sheet.MailboxPage());
    driver_.Click(GetDlgItem(sheet.MailboxPage().m_hWnd, IDC_GM_USE));
    driver_.Click(GetDlgItem(h, IDOK));
  });
  EXPECT_EQ(Stored("USER", "support", "PIN"), "<none>");
}

TEST_F(GroupSheetWindows, TheVogueLoopModeHidesTheDelayAndKeepsItsStoredValue) {
  directory.entries[{"SRV1/$SYSTEM", "ACDPARA", "GLOBAL", "LOOPMODE"}] = "VOGUE";
  Login();
  RunSupport([&](HWND h, ACDGroupSheet& sheet) {
    Show(sheet, sheet.TimesPage());
    HWND page = sheet.TimesPage().m_hWnd;
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, IDC_GT_DELAY)));
    EXPECT_EQ(ui::Driver::Text(GetDlgItem(page, IDC_GT_RANGE)), u"2");  // 120 seconds
    // The field and the entry use the same unit: 2 is shown as 2, and 3 is stored as 3.
    GroupWizardDriving(driver_).TypeInto(GetDlgItem(page, IDC_GT_RANGE), u"3");
    Show(sheet, sheet.LoopPage());
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(sheet.LoopPage().m_hWnd, IDC_GL_PLAYLIST)));
    driver_.Click(GetDlgItem(h, IDOK));
  });
  EXPECT_EQ(Stored("GROUPATTR", "support", "RANGEWAITTIME"), "3");
  // The hidden field must not be saved as empty or zero: the 12 from the setup survives a save in
  // which the page itself did change something.
  EXPECT_EQ(Stored("GROUPATTR", "support", "ENTERWAITTIME"), "12");
}

TEST_F(GroupSheetWindows, ARefusedCommitIsShownAndTheSheetStaysOpenWithItsChanges) {
  Login();
  RunSupport([&](HWND h, ACDGroupSheet& sheet) {
    GroupWizardDriving run(driver_);
    run.TypeInto(GetDlgItem(sheet.GeneralPage().m_hWnd, IDC_GG_LOST), u"Lost");
    // Set once the sheet is open and the text typed, so that just the commit runs into the
    // refusal.
    directory.refusedKey = "LOSTCALLCAMP";
    driver_.ExpectMessageBox(IDOK, u"ACD Group");
    driver_.Click(GetDlgItem(h, IDOK));
    EXPECT_TRUE(IsWindowVisible(h));
    EXPECT_EQ(ui::Driver::Text(GetDlgItem(sheet.GeneralPage().m_hWnd, IDC_GG_LOST)), u"Lost");
    directory.refusedKey.clear();
    // Nothing is typed again before this second OK. The value is stored only if the failed commit
    // kept the change pending.
    driver_.Click(GetDlgItem(h, IDOK));
  });
  EXPECT_EQ(Stored("GROUPATTR", "support", "LOSTCALLCAMP"), "Lost");
}

TEST_F(GroupSheetWindows, PlaceholdersGoToTheCaretAndApplyWritesTheWallDeviceAsIndexLessOne) {
  Login();
  RunSupport([&](HWND h, ACDGroupSheet& sheet) {
    HWND page = sheet.GeneralPage().m_hWnd;
    HWND url = GetDlgItem(page, IDC_GG_CALLS_URL);
    GroupWizardDriving(driver_).TypeInto(url, u"http://crm/?c=&x");
    // Position 14 is just behind the equals sign, ahead of "&x". Inserting there shows that the
    // placeholder goes to the caret and not to the end of the text.
    SendMessageW(url, EM_SETSEL, 14, 14);
    driver_.ExpectPopupMenu(u"Call ID");
    driver_.Click(GetDlgItem(page, IDC_GG_CALLS_MENU));
    EXPECT_EQ(ui::Driver::Text(url), u"http://crm/?c={CALLID}&x");
    // The inserted {CALLID} has eight characters, so it covers positions 14 to 22.
    SendMessageW(url, EM_SETSEL, 14, 22);  // a selection is replaced
    driver_.ExpectPopupMenu(u"Agent/ID");
    driver_.Click(GetDlgItem(page, IDC_GG_CALLS_MENU));
    ASSERT_EQ(driver_.Popups().size(), 2u);
    RECT button{};
    GetWindowRect(GetDlgItem(page, IDC_GG_CALLS_MENU), &button);
    // The menu opens at the top right corner of its button, in screen coordinates.
    EXPECT_EQ(driver_.Popups()[0].pt.x, button.right);
    EXPECT_EQ(driver_.Popups()[0].pt.y, button.top);
    EXPECT_EQ(ui::Driver::Text(url).find(u"{CALLID}"), std::u16string::npos);
    driver_.Click(GetDlgItem(h, IDOK));
  });
  EXPECT_EQ(Stored("GROUPATTR", "support", "WALLDEVICE"), "<none>");  // "(None)" stores no device
}

TEST_F(GroupSheetWindows, TheMailboxPageNeedsASecretAndAGroupAndWritesNumbersAsTyped) {
  Put("USER", "support", "NAME", "Support");
  Put("USER", "support", "ACD", "support");
  Put("USER", "support", "PIN", "9999");
  Put("USER", "support", "GROUP", "sales");
  Put("GROUPATTR", "support", "URLMSG1", "http://m");
  Login();
  RunSupport([&](HWND h, ACDGroupSheet& sheet) {
    Show(sheet, sheet.MailboxPage());
    HWND page = sheet.MailboxPage().m_hWnd;
    EXPECT_EQ(IsDlgButtonChecked(page, IDC_GM_USE), BST_CHECKED);
    EXPECT_EQ(ui::Driver::Text(GetDlgItem(page, IDC_GM_GROUP)), u"Sales people");  // the group holding the user
    // The page puts a placeholder in the PIN field, so the real PIN cannot be read from the
    // window. If the field is left alone the save has to recognise the placeholder, which the
    // stored 9999 at the end confirms.
    EXPECT_NE(ui::Driver::Text(GetDlgItem(page, IDC_GM_PIN)), u"9999");  // never shown
    GroupWizardDriving run(driver_);
    run.TypeInto(GetDlgItem(page, IDC_GM_FAX), u"0301");
    EXPECT_EQ(Stored("USER", "support", "FAXG3#"), "<none>");  // within the group's transaction
    run.TypeInto(GetDlgItem(page, IDC_GM_VOICE), u"0302");
    driver_.Click(GetDlgItem(h, IDC_PROPSHEET_APPLYNOW));
    EXPECT_EQ(Stored("USER", "support", "FAXG3#"), "0301");
    EXPECT_EQ(Stored("USER", "support", "VOICE#"), "0302");
    // Only the calls of the following save are of interest.
    directory.calls.clear();
    driver_.Click(GetDlgItem(h, IDOK));  // a second apply: the user is in the group already
  });
  EXPECT_EQ(Stored("USER", "support", "PIN"), "9999");  // untouched placeholders write nothing
  EXPECT_EQ(Stored("USER", "support", "GROUP"), "sales");
  // A save that simply wrote the membership again would leave the same entry behind, so the stored
  // value cannot show it. The recorded calls can.
  for (const std::string& call : directory.calls) EXPECT_EQ(call.find("GROUP sales"), std::string::npos) << call;
}

TEST_F(GroupWindows, TheMailboxCompletionRuleAsATable) {
  struct Case {
    bool use;
    const char16_t *password, *pin;
    int group;
    bool complete;
  };
  // An unused mailbox is complete as it is. A used one needs a password or a PIN, and a group as
  // well: "pw" without a group is refused, "12" as PIN with a group will do.
  const Case cases[] = {
      {false, u"", u"", -1, true},     {true, u"", u"", 0, false},    {true, u"pw", u"", -1, false},
      {true, u"pw", u"", 0, true},     {true, u"", u"12", 1, true},
  };
  Login();
  CComVariant item;
  // A group made by AddNew has not been stored, and its sheet is therefore the wizard and not the
  // plain property sheet.
  ASSERT_EQ(groups->AddNew(&item), S_OK);
  CComPtr<IConfigSheetSupport> support;
  ASSERT_EQ(item.punkVal->QueryInterface(IID_IConfigSheetSupport, reinterpret_cast<void**>(&support)), S_OK);
  CComPtr<IConfigSheet> sheet;
  ASSERT_EQ(support->get_ConfigSheet(0, &sheet.p), S_OK);
  driver_.ExpectDialog(u"New Group - ACD Group", [&](HWND h) {
    auto* window = dynamic_cast<ACDGroupSheet*>(CWnd::FromHandlePermanent(h));
    ASSERT_TRUE(window);
    GroupWizardDriving run(driver_);
    // Two steps, past the loop page to the mailbox page; both can be left without typing anything.
    driver_.Click(GetDlgItem(h, IDC_PROPSHEET_NEXT));
    driver_.Click(GetDlgItem(h, IDC_PROPSHEET_NEXT));
    HWND page = window->MailboxPage().m_hWnd;
    for (const Case& c : cases) {
      // A click toggles the box, so it is made only if the state differs from the one the case
      // wants.
      if ((IsDlgButtonChecked(page, IDC_GM_USE) == BST_CHECKED) != c.use) driver_.Click(GetDlgItem(page, IDC_GM_USE));
      run.TypeInto(GetDlgItem(page, IDC_GM_PASSWORD), c.password);
      run.TypeInto(GetDlgItem(page, IDC_GM_PIN), c.pin);
      if (c.group < 0)
        SendDlgItemMessageW(page, IDC_GM_GROUP, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
      else
        run.Choose(GetDlgItem(page, IDC_GM_GROUP), c.group);
      // CB_SETCURSEL does not send a notification to the parent. Without this message the page
      // would not learn of the cleared group and the Next button would keep the state of the case
      // before.
      SendMessageW(page, WM_COMMAND, MAKEWPARAM(IDC_GM_GROUP, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(page, IDC_GM_GROUP)));
      driver_.Pump();
      EXPECT_EQ(IsWindowEnabled(GetDlgItem(h, IDC_PROPSHEET_NEXT)) != FALSE, c.complete)
          << c.use << " " << NarrowText(CComBSTR(c.password)) << " " << c.group;
    }
    driver_.Click(GetDlgItem(h, IDCANCEL));
  });
  // S_FALSE tells the caller that the sheet was cancelled.
  EXPECT_EQ(sheet->Show(), S_FALSE);
  sheet.Release();
  support.Release();
  // The group came straight from AddNew and not through the list page, so the test takes it out of
  // the collection itself.
  groups->Remove(item);
}

TEST_F(GroupWindows, TheLoopPageShowsTheDynamicSizeAndRefusesBadEditsWithTheSound) {
  Login();
  CComVariant item;
  ASSERT_EQ(groups->AddNew(&item), S_OK);
  CComPtr<IConfigSheetSupport> support;
  ASSERT_EQ(item.punkVal->QueryInterface(IID_IConfigSheetSupport, reinterpret_cast<void**>(&support)), S_OK);
  CComPtr<IConfigSheet> sheet;
  ASSERT_EQ(support->get_ConfigSheet(0, &sheet.p), S_OK);
  driver_.ExpectDialog(u"New Group - ACD Group", [&](HWND h) {
    auto* window = dynamic_cast<ACDGroupSheet*>(CWnd::FromHandlePermanent(h));
    ASSERT_TRUE(window);
    GroupWizardDriving run(driver_);
    driver_.Click(GetDlgItem(h, IDC_PROPSHEET_NEXT));
    ACDGroupWaitLoopPage& loop = window->LoopPage();
    HWND page = loop.m_hWnd;
    struct Case {
      bool dynamic;
      int variable;
      bool sizeShown, factorsShown;
      const char16_t* button;
    };
    // The static size hides the operator, the factor and the table. With a dynamic size the first
    // variable brings operator and factor, and the second one the time factors too.
    const Case cases[] = {{false, 1, false, false, u"Dynamic >>>"},
                          {true, 0, true, false, u"<<< Static"},
                          {true, 1, true, true, u"<<< Static"}};
    for (const Case& c : cases) {
      // The label of the button names the mode it leads to, so "<<< Static" means that the size is
      // dynamic now.
      if ((ui::Driver::Text(GetDlgItem(page, IDC_GL_DYNAMIC)) == u"<<< Static") != c.dynamic)
        driver_.Click(GetDlgItem(page, IDC_GL_DYNAMIC));
      if (c.dynamic) run.Choose(GetDlgItem(page, IDC_GL_VARIABLE), c.variable);
      EXPECT_EQ(IsWindowVisible(GetDlgItem(page, IDC_GL_OPERATOR)) != FALSE, c.sizeShown);
      EXPECT_EQ(IsWindowVisible(GetDlgItem(page, IDC_GL_FACTOR)) != FALSE, c.sizeShown);
      EXPECT_EQ(IsWindowVisible(GetDlgItem(page, IDC_GL_TIMEFACTORS)) != FALSE, c.factorsShown);
      EXPECT_EQ(ui::Driver::Text(GetDlgItem(page, IDC_GL_DYNAMIC)), c.button);
    }
    EXPECT_TRUE(driver_.SavePng(h, testing_support::ScratchPath("group_loop_page.png")));
    // Six rows at most; a refused edit beeps and keeps the text.
    for (int i = 0; i < 6; ++i) driver_.Click(GetDlgItem(page, IDC_GL_TF_CREATE));
    EXPECT_EQ(loop.TimeFactors().GetItemCount(), 6);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, IDC_GL_TF_CREATE)));
    // The last range has no upper end, and its end cell cannot be opened for editing.
    EXPECT_FALSE(loop.TimeFactors().EditItem(5, 2));  // the open end
    // Throws away the sounds made so far, so that each check below counts only those of its own
    // edit.
    driver_.TakeBeeps();
    run.EditCell(loop.TimeFactors(), 2, 1, u"x");
    EXPECT_EQ(driver_.TakeBeeps(), (std::vector<UINT>{MB_ICONEXCLAMATION}));
    EXPECT_EQ(loop.TimeFactors().GetItemText(2, 1), CString(u"4"));
    run.EditCell(loop.TimeFactors(), 2, 1, u"3");  // joins the row before: its range would be empty
    EXPECT_EQ(driver_.TakeBeeps().size(), 1u);
    run.EditCell(loop.TimeFactors(), 2, 2, u"9");  // beyond the next range
    EXPECT_EQ(driver_.TakeBeeps().size(), 1u);
    // Column 1 is the start of a range and column 2 its end. Setting the end to 20 is accepted
    // here because the row below is open upwards: only its start has to move, to 21.
    run.EditCell(loop.TimeFactors(), 4, 2, u"20");  // the next range, open, starts after it
    EXPECT_TRUE(driver_.TakeBeeps().empty());
    EXPECT_EQ(loop.TimeFactors().GetItemText(5, 1), CString(u"21"));
    driver_.Click(GetDlgItem(h, IDCANCEL));
  });
  EXPECT_EQ(sheet->Show(), S_FALSE);
  sheet.Release();
  support.Release();
  groups->Remove(item);
}

TEST_F(GroupWindows, ThePlayListTakesAsManyFilesAsTheLoopKeepsAndMovesAndRemovesThem) {
  // Seven files, one more than a loop takes. The list is replaced before the login so that the
  // page finds only these.
  library.listing.clear();
  for (char c = 'a'; c <= 'g'; ++c) library.listing.push_back(std::string("/userdata/Voice/Loop/") + c + ".wav");
  Login();
  CComVariant item;
  ASSERT_EQ(groups->AddNew(&item), S_OK);
  CComPtr<IConfigSheetSupport> support;
  ASSERT_EQ(item.punkVal->QueryInterface(IID_IConfigSheetSupport, reinterpret_cast<void**>(&support)), S_OK);
  CComPtr<IConfigSheet> sheet;
  ASSERT_EQ(support->get_ConfigSheet(0, &sheet.p), S_OK);
  driver_.ExpectDialog(u"New Group - ACD Group", [&](HWND h) {
    auto* window = dynamic_cast<ACDGroupSheet*>(CWnd::FromHandlePermanent(h));
    ASSERT_TRUE(window);
    driver_.Click(GetDlgItem(h, IDC_PROPSHEET_NEXT));
    ACDGroupWaitLoopPage& loop = window->LoopPage();
    HWND page = loop.m_hWnd;
    // Seven chosen, six taken (what the loop reads back), the rest dropped with the sound.
    driver_.ExpectDialog(IDD_LOOP_FILES, [&](HWND files) {
      // Index -1 selects every row of the file list at once.
      SendMessageW(GetDlgItem(files, IDC_LOOP_FILES_LIST), RVM_SELECTITEM, static_cast<WPARAM>(-1), RVSI_SELECT);
      driver_.Click(GetDlgItem(files, IDOK));
    });
    driver_.TakeBeeps();
    driver_.Click(GetDlgItem(page, IDC_GL_ADD));
    EXPECT_EQ(driver_.TakeBeeps(), (std::vector<UINT>{MB_ICONEXCLAMATION}));
    EXPECT_EQ(Rows(loop.PlayList()),
              (std::vector<std::u16string>{u"a.wav", u"b.wav", u"c.wav", u"d.wav", u"e.wav", u"f.wav"}));
    // Six files fill the list, so no more can be added until one is removed.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, IDC_GL_ADD)));
    // The last row is selected: it moves up, not down.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, IDC_GL_MOVE_DOWN)));
    // Moves f.wav above e.wav, which gives a, b, c, d, f, e.
    driver_.Click(GetDlgItem(page, IDC_GL_MOVE_UP));
    GroupWizardDriving run(driver_);
    run.ClickRow(loop.PlayList(), 0);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, IDC_GL_MOVE_UP)));
    driver_.Click(GetDlgItem(page, IDC_GL_MOVE_DOWN));
    // The selection goes along with the moved row. After a.wav has gone down the order is b, a, c,
    // d, f, e, and Remove takes out a.wav and not b.wav, which is now at the top.
    driver_.Click(GetDlgItem(page, IDC_GL_REMOVE));
    EXPECT_EQ(Rows(loop.PlayList()), (std::vector<std::u16string>{u"b.wav", u"c.wav", u"d.wav", u"f.wav", u"e.wav"}));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, IDC_GL_ADD)));
    driver_.Click(GetDlgItem(h, IDCANCEL));
  });
  EXPECT_EQ(sheet->Show(), S_FALSE);
  sheet.Release();
  support.Release();
  groups->Remove(item);
}

TEST_F(GroupWindows, TheListCreatesOnlyForSupervisorsRenamesInPlaceAndDeletesAfterAsking) {
  directory.privileges = {"SYS_ACDRESTRICT"};
  // With the restricted privilege the user still sees the group through this object right, but may
  // not create one.
  directory.objectRights = {"CEA-support"};
  Login();
  RunGroupsSheet([&](HWND, ACDGroupsListPage& page) {
    EXPECT_EQ(Rows(page.Report()), (std::vector<std::u16string>{u"Support"}));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page.m_hWnd, IDC_OBJECTS_ADD)));
  });
  // The rights are looked at afresh with the next login, so the objects of the restricted user
  // have to go first.
  groups.Release();
  objects.Release();
  directory.privileges = {"SYS_ACDSUPER"};
  Put("GROUPATTR", "hotline", "CEA", "cea");
  Put("GROUPATTR", "hotline", "NAME", "Hotline");
  // The loop record is there so that deleting the group can be seen to remove it as well.
  Put("LOOP", "hotline", "NAME", "Hotline");
  Login();
  RunGroupsSheet([&](HWND, ACDGroupsListPage& page) {
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page.m_hWnd, IDC_OBJECTS_ADD)));
    GroupWizardDriving run(driver_);
    // Row 1 is "Support", because the list puts "Hotline" before it.
    run.ClickRow(page.Report(), 1);
    // What is typed, the key that ends the edit and the name stored afterwards. Escape drops
    // "Help", an empty name is not accepted even with Enter, and "Help desk" with Enter replaces
    // the old name.
    for (const auto& [typed, key, name] : std::vector<std::tuple<std::u16string, int, std::string>>{
             {u"Help", VK_ESCAPE, "Support"}, {u"", VK_RETURN, "Support"}, {u"Help desk", VK_RETURN, "Help desk"}}) {
      driver_.Click(GetDlgItem(page.m_hWnd, IDC_OBJECTS_EDIT));
      HWND editor = page.Report().GetEditor() ? page.Report().GetEditor()->m_hWnd : nullptr;
      ASSERT_TRUE(editor);
      // Clears the old name so that the typed text is the entire new one and is not added to it.
      SetWindowTextW(editor, u"");
      driver_.Type(typed);
      driver_.Press(key);
      EXPECT_EQ(Stored("GROUPATTR", "support", "NAME"), name);  // at once
    }
    // Delete asks first; No keeps the group.
    run.ClickRow(page.Report(), 0);
    driver_.ExpectMessageBox(IDNO, u"Are you sure you want to delete the selected group(s)?");
    driver_.Click(GetDlgItem(page.m_hWnd, IDC_OBJECTS_REMOVE));
    EXPECT_EQ(Rows(page.Report()), (std::vector<std::u16string>{u"Hotline", u"Help desk"}));
    driver_.ExpectMessageBox(IDYES);
    // No click in the list is needed: answering No left both the rows and the selection as they
    // were, so this again concerns "Hotline".
    driver_.Click(GetDlgItem(page.m_hWnd, IDC_OBJECTS_REMOVE));
    EXPECT_EQ(Rows(page.Report()), (std::vector<std::u16string>{u"Help desk"}));
  });
  EXPECT_EQ(Stored("GROUPATTR", "hotline", "CEA"), "<none>");
  // Deleting the group takes its loop along, so no record is left under the key of a group that is
  // gone.
  EXPECT_EQ(Stored("LOOP", "hotline", "NAME"), "<none>");
}

}  // namespace
}  // namespace configurator
