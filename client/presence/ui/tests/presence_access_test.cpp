// The access rights page as a user drives it: the contact group tree (blocked groups, members,
// links), privileges saved when the selection moves on (a refused store keeps the group), members
// and links added once and links that would close a loop refused, deletions of links and groups.
// And the link checks between groups on their own.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../res/presence_ui_res.h"
#include "client_presence_ui/presence_access.h"
#include "window_test_support.h"

namespace {

using presence_ui_test::FindRow;
using presence_ui_test::PngPath;
using presence_ui_test::RowPoint;
using presence_ui_test::Tree;
using presence_ui_test::TreeChild;
using presence_ui_test::TreeItemImage;
using presence_ui_test::TreeItemPoint;

using presence_ui_test::kAllowX;

class AccessRights : public presence_ui_test::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    Put("SYS/$SYSTEM", "PRESENCE_PRIVS", "LOCATION", "01", "");
    Put("SYS/$SYSTEM", "PRESENCE_PRIVS", "COMMENT", "03", "");
    Put("SYS/$SYSTEM", "FIELDDESC", "COMMENT", "ENGLISH", "Comment");
    Put("SYS/$SYSTEM", "FIELDDESC", "LOCATION", "ENGLISH", "Location");
    Put("SYS", "USER", "BOB", "NAME", "Bob Baker");
    Put("SYS", "USER", "BOB", "PASSWORD", "x");
    Put("SYS/A1", "GROUPATTR", "FRIENDS", "NAME", "Friends");
    Put("SYS/A1", "GROUPATTR", "FRIENDS", "PRESENCE_PRIVS", "01");
    Put("SYS/A1", "GROUP", "FRIENDS", "9000000", "BOB");
    Put("SYS/A1", "GROUP", "FRIENDS", "9000001", "CAROL");  // a private contact
    Put("SYS/A1", "USER", "CAROL", "NAME", "Carol (private)");
    Put("SYS/A1", "GROUPATTR", "OTHERS", "NAME", "Others");
    Put("SYS/A1", "GROUPATTR", "OTHERS", "PRESENCE_PRIVS", "00");
    Put("SYS/A1", "GROUPATTR", "TEAM", "NAME", "Team");  // no privileges: blocked
    Put("SYS/A1", "GROUP", "TEAM", "G9000000", "PGRP:FRIENDS");
  }

  void Run(const std::function<void(HWND sheet, HWND page, HWND tree)>& act) {
    CPresPrivsDlg page("ALICE");
    Vo::WizardSheet sheet(u"Presence Settings");
    sheet.AddPage(&page);
    driver().ExpectDialog(u"Presence Settings", [&](HWND h) {
      HWND p = PropSheet_GetCurrentPageHwnd(h);
      act(h, p, GetDlgItem(p, IDC_ACCESS_TREE));
      if (IsWindow(h)) driver().Click(GetDlgItem(h, IDOK));
    });
    sheet.DoModal();
  }
  // A single click each time: the clock moves past the double-click time first.
  void Select(HWND tree, HTREEITEM item) {
    driver().Advance(1000);
    driver().Click(TreeItemPoint(tree, item));
  }
  void Expand(HWND tree, HTREEITEM item) { SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item)); }
  // Runs the selection sheet that the button opens and picks the rows with these captions.
  void ChooseInSelection(HWND page, int button, const char16_t* caption, std::vector<std::u16string> rows) {
    driver().ExpectDialog(caption, [&, rows](HWND sel) {
      HWND list = GetDlgItem(PropSheet_GetCurrentPageHwnd(sel), IDC_USERSEL_LIST);
      for (const auto& row : rows) driver().Click(RowPoint(list, FindRow(list, 0, row), 20));
      driver().Click(GetDlgItem(sel, IDOK));
    });
    driver().Click(GetDlgItem(page, button));
  }
  int EntriesWithValue(const char* group, const char* value) const {
    int n = 0;
    for (const T_CORREL& r : directory_.Records())
      if (!std::strcmp(r.domain, "SYS/A1") && !std::strcmp(r.classname, "GROUP") && !std::strcmp(r.classvalue, group) &&
          !std::strcmp(r.keyvalue, value) && r.flags == 0)
        ++n;
    return n;
  }
};

TEST_F(AccessRights, TreeShowsGroupsWithTheirMembersLinksAndBlockedState) {
  Run([&](HWND sheet, HWND, HWND tree) {
    for (int root : {1, 2, 3}) Expand(tree, TreeChild(tree, root));
    const std::map<std::u16string, std::vector<std::u16string>> expected = {
        {u"Default privileges", {}},
        {u"Friends", {u"Bob Baker", u"Carol (private)"}},
        {u"Others (blocked contacts)", {}},
        {u"Team (blocked contacts)", {u"Friends"}},
    };
    EXPECT_EQ(expected, Tree(tree));
    const int images[] = {5, 0, 6, 6};
    for (int root = 0; root < 4; ++root) EXPECT_EQ(images[root], TreeItemImage(tree, TreeChild(tree, root))) << root;
    EXPECT_EQ(4, TreeItemImage(tree, TreeChild(tree, 1, 0)));
    EXPECT_EQ(2, TreeItemImage(tree, TreeChild(tree, 3, 0)));
    Select(tree, TreeChild(tree, 1));
    driver().SavePng(sheet, PngPath("access_rights.png"));
  });
}

TEST_F(AccessRights, SwitchingGroupsSavesTheFirstAndARefusedStoreKeepsIt) {
  Run([&](HWND, HWND page, HWND tree) {
    HWND list = GetDlgItem(page, IDC_PRIVS_LIST);
    Select(tree, TreeChild(tree, 1));  // Friends
    driver().Click(RowPoint(list, FindRow(list, 2, u"Comment"), kAllowX));
    directory_.FailWrites("GROUPATTR", "PRESENCE_PRIVS");
    driver().ExpectMessageBox(IDOK);
    Select(tree, TreeChild(tree, 3));  // Team: the store is refused
    EXPECT_EQ(1u, driver().MessageBoxes().size());
    EXPECT_EQ(TreeChild(tree, 1), TreeView_GetSelection(tree));
    EXPECT_EQ("01", Value("SYS/A1", "GROUPATTR", "FRIENDS", "PRESENCE_PRIVS"));
    directory_.AcceptWrites();
    Select(tree, TreeChild(tree, 3));  // now it goes through
    EXPECT_EQ(TreeChild(tree, 3), TreeView_GetSelection(tree));
  });
  EXPECT_EQ(1u, driver().MessageBoxes().size());
  EXPECT_EQ("05", Value("SYS/A1", "GROUPATTR", "FRIENDS", "PRESENCE_PRIVS"));
}

TEST_F(AccessRights, AUserAddedTwiceIsOneEntryAndALoopingLinkIsRefused) {
  Run([&](HWND, HWND page, HWND tree) {
    Select(tree, TreeChild(tree, 3));  // Team
    ChooseInSelection(page, IDC_ACCESS_ADD_USER, u"Add users", {u"Bob Baker"});
    ChooseInSelection(page, IDC_ACCESS_ADD_USER, u"Add users", {u"Bob Baker"});
    EXPECT_EQ(1, EntriesWithValue("TEAM", "BOB"));
    EXPECT_EQ(2u, Tree(tree)[u"Team (blocked contacts)"].size());

    Select(tree, TreeChild(tree, 1));  // Friends: Team already links it, and a group in itself
    ChooseInSelection(page, IDC_ACCESS_ADD_LINK, u"Add group link", {u"Team", u"Friends"});
    EXPECT_EQ(0, EntriesWithValue("FRIENDS", "PGRP:TEAM"));
    EXPECT_EQ(0, EntriesWithValue("FRIENDS", "PGRP:FRIENDS"));
    ChooseInSelection(page, IDC_ACCESS_ADD_LINK, u"Add group link", {u"Others"});
    EXPECT_EQ(1, EntriesWithValue("FRIENDS", "PGRP:OTHERS"));
  });
  EXPECT_TRUE(driver().MessageBoxes().empty());
}

TEST_F(AccessRights, DeletingALinkKeepsTheGroupAndDeletingAGroupTakesItsMembers) {
  Run([&](HWND, HWND page, HWND tree) {
    Expand(tree, TreeChild(tree, 3));
    Select(tree, TreeChild(tree, 3, 0));  // Team's link to Friends
    driver().Click(GetDlgItem(page, IDC_ACCESS_DELETE));
    EXPECT_EQ(0, EntriesWithValue("TEAM", "PGRP:FRIENDS"));
    EXPECT_EQ("Friends", Value("SYS/A1", "GROUPATTR", "FRIENDS", "NAME"));

    Select(tree, TreeChild(tree, 1));  // Friends
    driver().Click(GetDlgItem(page, IDC_ACCESS_DELETE));
    EXPECT_EQ(0, EntriesWithValue("FRIENDS", "BOB"));
    EXPECT_FALSE(Value("SYS/A1", "GROUPATTR", "FRIENDS", "NAME"));
    EXPECT_FALSE(Value("SYS/A1", "GROUPATTR", "FRIENDS", "PRESENCE_PRIVS"));
    EXPECT_EQ(0u, Tree(tree).count(u"Friends"));
  });
}

TEST_F(AccessRights, LinkChecks) {
  Put("SYS/A1", "GROUP", "OTHERS", "G9000000", "PGRP:TEAM");  // Others -> Team -> Friends
  Put("SYS", "GROUP", "SALES", "G1", "PGRP:OTHERS");          // a system group into the presence ones
  struct Case {
    const char* target;
    const char* linked;
    bool isPrivate;
    int result;
  } cases[] = {
      {"TEAM", "FRIENDS", true, 1},    // already there
      {"FRIENDS", "TEAM", true, 2},    // Team reaches Friends
      {"FRIENDS", "OTHERS", true, 2},  // through two links
      {"FRIENDS", "FRIENDS", true, 2}, // into itself
      {"FRIENDS", "SALES", false, 2},  // through the system group's link
      {"TEAM", "OTHERS", true, 2},
      {"OTHERS", "FRIENDS", true, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.result, CheckGroupLink("SYS/A1", c.target, c.linked, c.isPrivate)) << c.target << " " << c.linked;
}

}  // namespace
