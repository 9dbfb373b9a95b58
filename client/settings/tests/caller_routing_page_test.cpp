// The caller address routing page in a sheet, driven as a user drives it against the in-process
// test directory: the load order against `LC_ALL=C sort`, rules the page cannot show completely
// kept through Apply, new rules numbered above the highest, a rule moved to another group, the
// sentence refusing typing and a prefix that cannot be dialled.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../res/settings_res.h"
#include "client_doubles/recording_services.h"
#include "client_framework/services.h"
#include "client_settings/caller_routing_page.h"
#include "directory/address_solving.h"
#include "directory/session.h"
#include "directory_fixture.h"
#include "testing/run_command.h"
#include "list_helpers.h"
#include "ui_driver/driver.h"
#include "win32/commctrl.h"
#include "win32/utf.h"

namespace {

using namespace settings_test;


class CallerRouting : public dba_test::DirectoryTest {
 protected:
  void SetUp() override {
    DirectoryTest::SetUp();
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&icc);
    dirSession_.SetNames("SYS", "ALICE", "PRIV");
    dirSession_.SetFirstSyncDone(true);
    directory::RemoveCaches(true);
    Put("SYS", "GROUPATTR", "NORTH", "CEA", "1");
    Put("SYS", "GROUPATTR", "NORTH", "NAME", "North");
    Put("SYS", "GROUPATTR", "SOUTH", "CEA", "1");  // no NAME: shown by its key
    session.groups = {{0x5, false, u"Sales", u"SALES"}, {0x5, false, u"Support", u"SUPPORT"},
                      {0x1, false, u"Team", u"TEAM"}};
    services.syncCorrel = [this] { ++syncs; };
  }
  void TearDown() override {
    directory::RemoveCaches(true);
    DirectoryTest::TearDown();
  }
  std::map<std::string, std::string> Routes() {
    std::map<std::string, std::string> out;  // "class value/key" -> value
    for (const T_CORREL& r : directory_.Records())
      if (!(r.flags & 1) && !std::strcmp(r.classname, "AIDROUT"))
        out[std::string(r.classvalue) + "/" + r.keyname] = r.keyvalue;
    return out;
  }
  void ClickField(CDlgAID& page, std::size_t index) {
    CHoverRichEditCtrl& editor = page.Editor();
    ASSERT_LT(index, editor.Links().size());
    const CPoint p = editor.PosFromChar(editor.Links()[index].nStart + 1);
    driver.Click(ui::Driver::ScreenPoint(editor.m_hWnd, {p.x + 1, p.y + 4}));
  }
  // Adds a global rule with the prefix and the first skill.
  void AddGlobal(HWND page, CDlgAID& dlg, const char16_t* prefix) {
    driver.Click(GetDlgItem(page, IDC_ROUTING_ADD_GLOBAL));
    ClickField(dlg, 0);
    driver.Type(prefix);
    driver.Press(VK_RETURN);
    ClickField(dlg, 1);
    driver.Press(VK_DOWN);
  }
  void Run(CDlgAID& page, const std::function<void(HWND sheet, HWND page)>& act) {
    CPropertySheet sheet(u"Options");
    sheet.AddPage(&page);
    driver.ExpectDialog(u"Options", [&](HWND h) { act(h, PropSheet_GetCurrentPageHwnd(h)); });
    sheet.DoModal();
  }

  directory::SessionState dirSession_;
  directory::ScopedSession installed_{&dirSession_};
  ui::Driver driver;
  doubles::RecordingMainFrame frame;
  doubles::RecordingApp app;
  doubles::RecordingSession session;
  client::ScopedServices scoped{&frame, &app, &session};
  CallerRoutingServices services;
  int syncs = 0;
};

TEST_F(CallerRouting, LoadsSortedKeepsWhatItCannotShowAndWritesWhatChanged) {
  Put("SYS", "AIDROUT", "GLOBAL", "5", "0241|SALES");
  Put("SYS", "AIDROUT", "NORTH", "7", "089|SUPPORT");
  Put("SYS", "AIDROUT", "GLOBAL", "3", "+49");            // no "|": prefix "0", no skill
  Put("SYS", "AIDROUT", "GONE", "4", "*5|SALES");          // its group lost its "CEA"
  Put("SYS", "AIDROUT", "GLOBAL", "6", "0800|OLDSKILL");   // a skill no longer offered
  Put("SYS", "AIDROUT", "SOUTH", "2", "0049|SUPPORT");
  const auto stored = Routes();
  // What the list shows first: the prefixes as the C locale's sort orders them.
  const auto sorted = testing_support::RunCommand("printf '%s\\n' 0241 089 0 '*5' 0800 0049 | LC_ALL=C sort");
  ASSERT_EQ(sorted.first, 0);
  CDlgAID dlg(services);
  Run(dlg, [&](HWND h, HWND page) {
    HWND list = GetDlgItem(page, IDC_ROUTING_LIST);
    ASSERT_EQ(ListRowCount(list), 6);
    std::string prefixes;
    for (const auto& r : dlg.Rules()) prefixes += r.prefix + "\n";
    EXPECT_EQ(prefixes, sorted.second);
    EXPECT_EQ(ListCell(list, 0), u"Editing incoming calls within the ACD group '' starting with number '*5' requires the skill 'Sales'");

    // The sentence takes no typing.
    driver.Click(ListRowPoint(list, 3));  // "0241|SALES"
    ASSERT_EQ(dlg.Rules()[3].prefix, "0241");
    const std::u16string before = driver.Text(dlg.Editor().m_hWnd);
    driver.Click(ui::Driver::ScreenPoint(dlg.Editor().m_hWnd, {4, 6}));
    driver.Type(u"xy");
    EXPECT_EQ(driver.Text(dlg.Editor().m_hWnd), before);
    // A prefix with a blank is refused.
    driver.TakeBeeps();
    ClickField(dlg, 0);
    driver.Type(u"02 41");
    driver.Press(VK_RETURN);
    EXPECT_EQ(driver.TakeBeeps().size(), 1u);
    EXPECT_EQ(dlg.Rules()[3].prefix, "0241");

    // The North rule moves to the South group.
    int north = -1;
    for (std::size_t i = 0; i < dlg.Rules().size(); ++i)
      if (dlg.Rules()[i].groupKey == "NORTH") north = static_cast<int>(i);
    ASSERT_GE(north, 0);
    driver.Click(ListRowPoint(list, north));
    ClickField(dlg, 0);
    driver.Press(VK_DOWN);  // "North" -> "SOUTH"
    EXPECT_EQ(dlg.Rules()[static_cast<std::size_t>(north)].groupName, "SOUTH");

    AddGlobal(page, dlg, u"0221");
    AddGlobal(page, dlg, u"0228");
    EXPECT_TRUE(driver.SavePng(h, VELDRA_BINARY_DIR "/client_settings_caller_routing.png"));
    driver.Click(GetDlgItem(h, IDOK));
  });
  auto expected = stored;
  expected.erase("NORTH/7");
  expected["SOUTH/7"] = "089|SUPPORT";
  expected["GLOBAL/8"] = "0221|SALES";
  expected["GLOBAL/9"] = "0228|SALES";
  EXPECT_EQ(Routes(), expected);
  EXPECT_GE(syncs, 1);
}

TEST_F(CallerRouting, FirstNewRulesOnAnEmptyStoreAreTwoAndThree) {
  CDlgAID dlg(services);
  Run(dlg, [&](HWND h, HWND page) {
    AddGlobal(page, dlg, u"1");
    driver.Click(GetDlgItem(page, IDC_ROUTING_ADD_GROUP_RULE));  // left incomplete: not written
    AddGlobal(page, dlg, u"2");
    driver.Click(GetDlgItem(h, IDOK));
  });
  EXPECT_EQ(Routes(), (std::map<std::string, std::string>{{"GLOBAL/2", "1|SALES"}, {"GLOBAL/3", "2|SALES"}}));
}

}  // namespace
