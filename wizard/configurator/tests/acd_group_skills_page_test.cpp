// The group's skills page driven as a user would, over the recording directory: skills added
// through a scripted chooser and removed reach the group's member list only when the group's
// transaction commits; a rename in place renames the skill itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "configurator/acd_group_members.h"
#include "configurator/acd_group_skills_page.h"
#include "configurator/resource.h"
#include "configurator_fakes.h"
#include "testing/root_fixture.h"
#include "ui_driver/driver.h"

namespace configurator {
namespace {

// Drives the skills page inside its property sheet with simulated clicks and keys, and reads the
// results back from the fake directory's entry map. SetUp fills that map and logs in; Group()
// makes a group and advises it of the connection object's interfaces, so that the page's changes
// can reach the map. The group's transaction is begun before the sheet opens and committed after
// it closes, which separates changes held back from changes written at once. The dialog script
// runs inside DoModal, and a flag tested afterwards proves that it ran to its end.
class SkillsPageApp : public CWinApp {
 public:
  SkillsPageApp() : CWinApp(u"Configurator") {}
};

class GroupSkillsPageTest : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    app_.SetRegistryKey(u"Veldra Test");
    directory.privileges = {"SYS_SUPERVISOR"};
    for (const auto& [id, name] : std::vector<std::pair<std::string, std::string>>{
             {"S1", "Sales"}, {"S2", "French"}, {"S3", "Billing"}}) {
      // Skills and groups share the class GROUPATTR: here a skill's record carries the key SKILL
      // and a group's the key CEA.
      Put("GROUPATTR", id, "SKILL", "skill");
      Put("GROUPATTR", id, "NAME", name);
    }
    for (const char* g : {"G1", "G2"}) Put("GROUPATTR", g, "CEA", "cea");
    Put("GROUPATTR", "G1", "NAME", "Hotline");
    // A member list has numbers as keys. A value "GRP:S1" refers to the skill S1, while "anna" is
    // a plain member that the page must leave alone.
    Put("GROUP", "G1", "1", "GRP:S1");
    Put("GROUP", "G1", "2", "anna");
    Put("GROUP", "G2", "3", "GRP:S2");
    CComPtr<ITpxLogin> login;
    ASSERT_EQ(TpxLogin::CreateInstance(&login), S_OK);
    ASSERT_EQ(login->Login(Bstr("Office"), &objects), S_OK);
  }
  // The chooser goes first because the test's lambda refers to locals that no longer exist. The
  // groups and the connection object are then released before the live counts are taken, and all
  // of it before COM is closed.
  void TearDown() override {
    SetSkillChooser(nullptr);
    groups.clear();
    objects.Release();
    EXPECT_EQ(ACDSkill::LiveObjects(), 0);
    EXPECT_EQ(ACDGroup::LiveObjects(), 0);
    CoUninitialize();
    RootTest::TearDown();
  }
  // The returned pointer is borrowed: the reference is kept in groups until TearDown, so callers
  // must not release it.
  IACDGroup* Group(const char* id) {
    CComPtr<IACDGroup> group;
    EXPECT_EQ(CreateACDGroup(&group), S_OK);
    EXPECT_EQ(group->put_Id(Bstr(id)), S_OK);
    for (const IID* iid : {&IID_ICorrelationDatabase, &IID_IqelObjects, &IID_ITpx}) {
      CComPtr<IUnknown> service;
      objects->QueryInterface(*iid, reinterpret_cast<void**>(&service));
      DWORD cookie = 0;
      // The group is the connection point container and the connection object is the sink, so this
      // hands the group one interface per pass. The cookie is dropped, as nothing here unadvises.
      EXPECT_EQ(AtlAdvise(group, service, *iid, &cookie), S_OK);
    }
    groups.push_back(group);
    return group;
  }
  void Put(const std::string& cls, const std::string& cv, const std::string& key, const std::string& value) {
    directory.entries[{"SRV1", cls, cv, key}] = value;
  }
  // Gives the object's entries as "key=value" in the order of the map, for example "2=anna". The
  // server part of the key is not compared.
  std::vector<std::string> Object(const std::string& cls, const std::string& cv) {
    std::vector<std::string> entries;
    for (const auto& [key, value] : directory.entries)
      if (std::get<1>(key) == cls && std::get<2>(key) == cv) entries.push_back(std::get<3>(key) + "=" + value);
    return entries;
  }
  static std::vector<std::u16string> Rows(CReportCtrl& r) {
    std::vector<std::u16string> rows;
    for (int i = 0; i < r.GetItemCount(); ++i) rows.push_back(r.GetItemText(i, 0).GetString());
    return rows;
  }
  // Clicks 20 pixels from the row's left edge at half its height: a row from 40 to 60 is hit at 60
  // + 40 halved, which is 50. Rows count from 0.
  void ClickRow(HWND list, int row) {
    RECT r{};
    SendMessageW(list, RVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    driver_.Click(ui::Driver::ScreenPoint(list, POINT{r.left + 20, (r.top + r.bottom) / 2}));
    driver_.Advance(1000);  // no double-click with the next one
  }

  SkillsPageApp app_;
  ui::Driver driver_;
  FakeLibrary library;
  FakeDirectory directory;
  // Declared after the two fakes it is given, so it is destroyed before them.
  UseFakes fakes{library, directory};
  CComPtr<IqelObjects> objects;
  std::vector<CComPtr<IACDGroup>> groups;
};

TEST_F(GroupSkillsPageTest, AddAndRemoveWaitForTheGroupsCommitAndARenameRenamesTheSkill) {
  IACDGroup* group = Group("G1");
  CComPtr<ITransaction> t;
  ASSERT_EQ(group->QueryInterface(IID_ITransaction, reinterpret_cast<void**>(&t)), S_OK);
  // Begun before the page exists, so that adding and removing on the page fall into this
  // transaction.
  ASSERT_EQ(t->Begin(), S_OK);

  // The chooser sees the group's skills first and the group's name; it picks French.
  std::vector<std::string> offered;
  CString title;
  // Stands in for the chooser dialog. It copies the Ids it is offered and the header into locals,
  // which are compared after the click and after the sheet has closed.
  SetSkillChooser([&](IDynamicCollection* all, IDynamicCollection* chosen, const CString& header, UINT finish,
                      UINT subtitle, HWND) {
    title = header;
    EXPECT_EQ(finish, static_cast<UINT>(IDS_ADD));
    EXPECT_EQ(subtitle, static_cast<UINT>(IDS_SKILLS_PICK_SUBTITLE));
    long count = 0;
    chosen->get_Count(&count);
    for (long i = 1; i <= count; ++i) {
      CComVariant item;
      ItemAt(chosen, i, &item);
      CComPtr<IACDSkill> skill;
      item.punkVal->QueryInterface(IID_IACDSkill, reinterpret_cast<void**>(&skill));
      OwnedBstr id;
      skill->get_Id(&id);
      offered.push_back(id.Narrow());
    }
    CComVariant french;
    // Looked up by Id and not by position, so the pick does not depend on the order of the
    // collection.
    EXPECT_EQ(all->Item(CComVariant(Bstr("S2")), &french), S_OK);
    return chosen->Add(french) == S_OK;
  });

  ACDGroupSkillsPage page;
  page.SetGroup(group);
  page.SetObjects(objects);
  // The sheet keeps a pointer to the page, so it is declared after it and destroyed first.
  AcdConfiguratorSheet sheet(IDS_SKILLS, nullptr, 0, IDB_AGENTS_HEADER, u"Layout\\Group");
  sheet.AddPage(&page);
  const std::vector<std::string> stored = Object("GROUP", "G1");
  std::string png = testing::TempDir() + "group_skills_page.png";
  bool ran = false;
  // Registered before DoModal, which does not return until the script has clicked OK.
  driver_.ExpectDialog(u"Skills", [&](HWND h) {
    EXPECT_EQ(ui::Driver::Text(GetDlgItem(page.m_hWnd, IDC_OBJECTS_LABEL)),
              u"The following skills are required by this group:");
    EXPECT_EQ(ui::Driver::Text(GetDlgItem(page.m_hWnd, IDC_OBJECTS_ADD)), u"Add...");
    EXPECT_EQ(ui::Driver::Text(GetDlgItem(page.m_hWnd, IDC_OBJECTS_MODIFY)), u"Modify...");
    EXPECT_EQ(ui::Driver::Text(GetDlgItem(page.m_hWnd, IDC_OBJECTS_REMOVE)), u"Remove");
    EXPECT_EQ(Rows(page.Report()), (std::vector<std::u16string>{u"Sales"}));

    driver_.Click(GetDlgItem(page.m_hWnd, IDC_OBJECTS_ADD));
    EXPECT_EQ(offered, (std::vector<std::string>{"S1"}));
    EXPECT_EQ(Rows(page.Report()), (std::vector<std::u16string>{u"Sales", u"French"}));

    HWND list = page.Report().m_hWnd;
    ClickRow(list, 0);
    driver_.Click(GetDlgItem(page.m_hWnd, IDC_OBJECTS_REMOVE));
    EXPECT_EQ(Rows(page.Report()), (std::vector<std::u16string>{u"French"}));
    EXPECT_EQ(Object("GROUP", "G1"), stored);  // nothing yet: the group's transaction holds it

    // In place: Escape and an empty name change nothing; a new name is the skill's at once.
    ClickRow(list, 0);
    // The three steps act on the same skill in turn, so "French" is still expected after the first
    // two and "Francais" after the third.
    for (const auto& [typed, key, name] : std::vector<std::tuple<std::u16string, int, std::string>>{
             {u"Spanish", VK_ESCAPE, "French"}, {u"", VK_RETURN, "French"}, {u"Francais", VK_RETURN, "Francais"}}) {
      driver_.Press(VK_F2);
      HWND editor = page.Report().GetEditor() ? page.Report().GetEditor()->m_hWnd : nullptr;
      ASSERT_TRUE(editor);
      // Emptied first so that the typed text replaces the old name; in the second step this leaves
      // the editor empty when Return is pressed.
      SetWindowTextW(editor, u"");
      driver_.Type(typed);
      driver_.Press(key);
      // Read from the skill's own record while the group's transaction is still open, which shows
      // that a rename does not wait for the commit.
      EXPECT_EQ(directory.entries[std::make_tuple("SRV1", "GROUPATTR", "S2", "NAME")], name);
    }
    EXPECT_EQ(Rows(page.Report()), (std::vector<std::u16string>{u"Francais"}));
    ASSERT_TRUE(driver_.SavePng(h, png));
    // A failed ASSERT above leaves just this lambda, so the flag would stay false and the check
    // after DoModal would stop the test.
    ran = true;
    driver_.Click(GetDlgItem(h, IDOK));
  });
  sheet.DoModal();
  ASSERT_TRUE(ran);
  EXPECT_EQ(std::string(CStringA(title).GetString()), "Hotline");
  EXPECT_EQ(Object("GROUP", "G1"), stored);

  {
    // The scripted tick 50 becomes the key of the new member entry. The inner block ends the
    // script right after the commit.
    ScriptedTicks ticks({50});
    ASSERT_EQ(t->Commit(), S_OK);
  }
  // The entry 1 for Sales is gone, anna keeps her number 2, and French has come in under 50.
  EXPECT_EQ(Object("GROUP", "G1"), (std::vector<std::string>{"2=anna", "50=GRP:S2"}));
  // The other group requiring the skill lists it under its new name.
  CComPtr<IDynamicCollection> other;
  ASSERT_EQ(Group("G2")->get_Skills(&other), S_OK);
  CComVariant item;
  ASSERT_EQ(ItemAt(other, 1, &item), S_OK);
  CComPtr<IACDSkill> skill;
  ASSERT_EQ(item.punkVal->QueryInterface(IID_IACDSkill, reinterpret_cast<void**>(&skill)), S_OK);
  OwnedBstr name;
  skill->get_Name(&name);
  EXPECT_EQ(name.Narrow(), "Francais");
}

}  // namespace
}  // namespace configurator
