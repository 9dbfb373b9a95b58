// The selection windows as a user drives them: the "Add Users" page in its three modes, the
// doublets dialog over groups that link each other, and the "New Group" dialog.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../res/presence_ui_res.h"
#include "client_presence_ui/user_select.h"
#include "window_test_support.h"
#include "wizard/wizard_framework.h"

namespace {

using namespace presence_ui_test;

// Runs the selection page, the doublets dialog and the new-group dialog modally over directory
// records and checks what they list, return and write. Choose puts a selection page into a sheet,
// hands the open list to the test's handler and returns the page's result once the sheet is
// closed. The dialogs are driven directly through ExpectDialog, which has to come before DoModal
// because that call blocks until the handler ends the window. Records are written before a window
// opens, and a second fixture supplies the linked groups for the doublets tests.
class Selection : public WindowTest {
 protected:
  // Runs the page in a sheet; `act` gets the list and must end the sheet.
  std::vector<std::string> Choose(CDlgUserSelect& page, const std::function<void(HWND sheet, HWND list)>& act) {
    Vo::WizardSheet sheet(u"Add");
    sheet.AddPage(&page);
    driver().ExpectDialog(u"Add", [&](HWND h) { act(h, GetDlgItem(PropSheet_GetCurrentPageHwnd(h), IDC_USERSEL_LIST)); });
    sheet.DoModal();
    // The sheet's own return value is dropped, so a cancelled choice is recognised by an empty
    // result.
    return page.Result();
  }
  // Captions in row order, so comparing them checks the sorting as well as the content.
  static std::vector<std::u16string> Items(HWND list) {
    std::vector<std::u16string> out;
    for (int i = 0; i < RowCount(list); ++i) out.push_back(CellText(list, i, 0));
    return out;
  }
  void ClickItem(HWND list, int row) { driver().Click(RowPoint(list, row, 20)); }
};

TEST_F(Selection, UsersAndContactsLeaveOutSystemKeysGroupsAndOtherTenants) {
  Put("SYS", "USER", "ALICE", "TENANT", "NORTH");
  Put("SYS", "USER", "ALICE", "PASSWORD", "x");
  // Router is left out for the "#" at the start of its key, Staff for its ISGROUP entry; neither
  // may appear even in the unrestricted list.
  Put("SYS", "USER", "#ROUTER", "NAME", "Router");
  Put("SYS", "USER", "STAFF", "NAME", "Staff");
  Put("SYS", "USER", "STAFF", "ISGROUP", "1");
  Put("SYS", "USER", "BOB", "NAME", "Bob Brown");
  Put("SYS", "USER", "BOB", "TENANT", "NORTH");
  Put("SYS", "USER", "CAROL", "NAME", "Carol Clark");
  Put("SYS", "USER", "CAROL", "TENANT", "SOUTH");
  Put("SYS", "USER", "CAROL", "PIN", "1234");
  // Dan has no tenant at all, which the restricted list treats like a foreign one: he shows up
  // only when the restriction is off.
  Put("SYS", "USER", "DAN", "NAME", "Dan Dunn");
  struct Case {
    bool restricted;
    std::vector<std::u16string> items;
  } cases[] = {
      {true, {u"Alice Archer", u"Bob Brown"}},
      {false, {u"Alice Archer", u"Bob Brown", u"Carol Clark", u"Dan Dunn"}},
  };
  for (const Case& c : cases) {
    CDlgUserSelect page(CDlgUserSelect::UsersAndContacts, "ALICE", c.restricted);
    const auto chosen = Choose(page, [&](HWND sheet, HWND list) {
      EXPECT_EQ(c.items, Items(list)) << c.restricted;
      EXPECT_EQ(5, CellImage(list, FindRow(list, 0, u"Alice Archer"), 0));  // has credentials
      EXPECT_EQ(4, CellImage(list, FindRow(list, 0, u"Bob Brown"), 0));     // a contact
      // Carol is missing from the restricted list, where FindRow would report a failure. Her PIN
      // alone, without a password, is enough for the credentials image.
      if (!c.restricted) {
        EXPECT_EQ(5, CellImage(list, FindRow(list, 0, u"Carol Clark"), 0));
      }
      ClickItem(list, FindRow(list, 0, u"Bob Brown"));
      driver().Click(GetDlgItem(sheet, IDOK));
    });
    EXPECT_EQ(std::vector<std::string>{"BOB"}, chosen);
    EXPECT_EQ(u"Add users or contacts", std::u16string(page.GetTitle().GetString()));
  }
}

TEST_F(Selection, UsersNeedAPasswordAndAName) {
  Put("SYS", "USER", "ALICE", "PASSWORD", "x");
  // The counterpart to Bob: a password without a name is not listed either, so Alice alone meets
  // both conditions.
  Put("SYS", "USER", "NONAME", "PASSWORD", "x");
  Put("SYS", "USER", "BOB", "NAME", "Bob Brown");  // no password: a contact
  CDlgUserSelect page(CDlgUserSelect::Users, "ALICE");
  Choose(page, [&](HWND sheet, HWND list) {
    EXPECT_EQ(std::vector<std::u16string>{u"Alice Archer"}, Items(list));
    driver().Click(GetDlgItem(sheet, IDCANCEL));
  });
  EXPECT_TRUE(page.Result().empty());
}

TEST_F(Selection, GroupsOfThePresenceAndTheSystemDatabase) {
  Put("SYS/A1", "GROUPATTR", "FRIENDS", "NAME", "Friends");
  // TEAM has no NAME entry and is therefore listed under its key.
  Put("SYS/A1", "GROUPATTR", "TEAM", "PRESENCE_PRIVS", "01");
  Put("SYS", "GROUPATTR", "SALES", "NAME", "Sales");
  // "!" is 0x21 and "$" is 0x24, so this key falls below the limit and the group must not be
  // listed.
  Put("SYS", "GROUPATTR", "!OLD", "NAME", "Old");  // sorts before "$"
  CDlgUserSelect page(CDlgUserSelect::Groups, "ALICE");
  const auto chosen = Choose(page, [&](HWND sheet, HWND list) {
    EXPECT_EQ((std::vector<std::u16string>{u"Friends", u"Sales", u"TEAM"}), Items(list));
    ClickItem(list, 0);
    // Shift extends the selection from row 0 to row 2, taking in Sales between them. It is
    // released before OK so that the key does not affect that click.
    driver().KeyDown(VK_SHIFT);
    ClickItem(list, 2);
    driver().KeyUp(VK_SHIFT);
    driver().SavePng(sheet, PngPath("add_group_link.png"));
    driver().Click(GetDlgItem(sheet, IDOK));
  });
  // The prefix tells the databases apart: PGRP: for a group of the presence database, GRP: for one
  // of the system database.
  EXPECT_EQ((std::vector<std::string>{"PGRP:FRIENDS", "GRP:SALES", "PGRP:TEAM"}), chosen);
}

// Fixture with five groups that share members and link each other. In a GROUP record a numbered
// key holds a member and a key with G and a number holds a link to another group.
class Doublets : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    for (auto [key, name] : {std::pair{"A", "Alpha"}, {"B", "Beta"}, {"C", "Gamma"}})
      Put("SYS/A1", "GROUPATTR", key, "NAME", name);
    // A and B link each other; C links the system group SALES.
    Put("SYS/A1", "GROUP", "A", "1", "BOB");
    Put("SYS/A1", "GROUP", "A", "2", "CAROL");
    Put("SYS/A1", "GROUP", "A", "G1", "PGRP:B");
    Put("SYS/A1", "GROUP", "B", "1", "BOB");
    Put("SYS/A1", "GROUP", "B", "2", "DAN");
    Put("SYS/A1", "GROUP", "B", "G1", "PGRP:A");
    Put("SYS/A1", "GROUP", "C", "1", "BOB");
    Put("SYS/A1", "GROUP", "C", "G1", "GRP:SALES");
    // D has no attributes: its members are reached only through C's link.
    Put("SYS/A1", "GROUP", "C", "G2", "PGRP:D");
    Put("SYS/A1", "GROUP", "D", "1", "FRED");
    // Fred is also in D, so this second membership makes him a doublet; Carol and Erin are in one
    // group each and must not be listed.
    Put("SYS/A1", "GROUP", "A", "3", "FRED");
    Put("SYS", "GROUPATTR", "SALES", "NAME", "Sales");
    Put("SYS", "GROUP", "SALES", "1", "DAN");
    Put("SYS", "GROUP", "SALES", "2", "ERIN");
    Put("SYS", "USER", "BOB", "NAME", "Bob Brown");
    // Dan's name exists in the owner's database alone, while Bob's is in the system one, so both
    // places have to be searched. Fred has no name and appears under his key.
    Put("SYS/A1", "USER", "DAN", "NAME", "Dan (private)");
  }

  // The member hides the namespace function of the same name, hence the qualified call; without it
  // the function would call itself.
  static std::map<std::u16string, std::vector<std::u16string>> Tree(HWND tree) { return presence_ui_test::Tree(tree); }
  static HTREEITEM Child(HWND tree, int root, int child) { return presence_ui_test::TreeChild(tree, root, child); }
  void ClickTreeItem(HWND tree, HTREEITEM item) { driver().Click(presence_ui_test::TreeItemPoint(tree, item)); }
};

TEST_F(Doublets, ListsEachColleagueHeldTwiceOnceWithEveryGroup) {
  CDlgGroupDoublets dlg("ALICE");
  driver().ExpectDialog(IDD_GROUP_DOUBLETS, [&](HWND d) {
    HWND tree = GetDlgItem(d, IDC_DOUBLETS_TREE);
    const std::map<std::u16string, std::vector<std::u16string>> expected = {
        {u"Bob Brown", {u"Alpha", u"Beta", u"Gamma"}},
        {u"Dan (private)", {u"Beta", u"Sales"}},
        {u"FRED", {u"Alpha", u"D"}},
    };
    // Root captions are compared through a sorted map, so their order in the control is not
    // checked, but the order of the groups under each one is.
    EXPECT_EQ(expected, Tree(tree));
    driver().SavePng(d, PngPath("group_doublets.png"));
    driver().Click(GetDlgItem(d, IDCANCEL));
  });
  dlg.DoModal();
  std::vector<std::string> read;
  // The groups with attributes come first, then those reached through C's links G1 and G2. A and B
  // point at each other, so a group already read must not be read again or the walk would not end.
  for (const auto& g : dlg.Groups()) read.push_back(g.key + (g.presence ? "" : " (system)"));
  EXPECT_EQ((std::vector<std::string>{"A", "B", "C", "SALES (system)", "D"}), read);  // each once
  EXPECT_FALSE(dlg.Modified());
}

TEST_F(Doublets, RemovesOnlyFromTheOwnersGroupsAndBeepsOtherwise) {
  CDlgGroupDoublets dlg("ALICE");
  driver().ExpectDialog(IDD_GROUP_DOUBLETS, [&](HWND d) {
    HWND tree = GetDlgItem(d, IDC_DOUBLETS_TREE), remove = GetDlgItem(d, IDC_DOUBLETS_REMOVE);
    // Discards beeps from before this point, so that the comparisons below count just the ones
    // caused here.
    driver().TakeBeeps();
    ClickTreeItem(tree, Child(tree, 2, 1));  // Dan in the system group Sales
    EXPECT_FALSE(IsWindowEnabled(remove));
    // A disabled button passes on no click, so the command is sent to the dialog directly to show
    // that its handler refuses by itself.
    SendMessageW(d, WM_COMMAND, MAKEWPARAM(IDC_DOUBLETS_REMOVE, BN_CLICKED), reinterpret_cast<LPARAM>(remove));
    EXPECT_EQ(std::vector<UINT>{MB_OK}, driver().TakeBeeps());
    EXPECT_EQ(2u, Tree(tree)[u"Dan (private)"].size());

    ClickTreeItem(tree, Child(tree, 0, 1));  // Bob in Beta
    ASSERT_TRUE(IsWindowEnabled(remove));
    directory_.FailWrites("GROUP", "");
    driver().Click(remove);
    EXPECT_EQ(std::vector<UINT>{MB_OK}, driver().TakeBeeps());  // the directory refused
    directory_.AcceptWrites();
    // The same item is still selected after the refused try, so a second click is enough to repeat
    // the removal.
    driver().Click(remove);
    EXPECT_TRUE(driver().TakeBeeps().empty());
    EXPECT_EQ((std::vector<std::u16string>{u"Alpha", u"Gamma"}), Tree(tree)[u"Bob Brown"]);
    driver().Click(GetDlgItem(d, IDCANCEL));
  });
  dlg.DoModal();
  EXPECT_TRUE(dlg.Modified());
  // Only Bob's entry goes; Dan keeps key 2 in the same group, so the remaining members are not
  // renumbered.
  EXPECT_FALSE(Value("SYS/A1", "GROUP", "B", "1").has_value());
  EXPECT_EQ("DAN", Value("SYS/A1", "GROUP", "B", "2"));
  EXPECT_EQ("DAN", Value("SYS", "GROUP", "SALES", "1"));
}

TEST_F(Selection, NewGroupWaitsForAName) {
  CDlgNewGroup dlg;
  driver().ExpectDialog(IDD_NEW_GROUP, [&](HWND d) {
    HWND ok = GetDlgItem(d, IDOK);
    EXPECT_FALSE(IsWindowEnabled(ok));
    // Typed keys go to the window with the focus, so the name field must have it first.
    SetFocus(GetDlgItem(d, IDC_NEWGROUP_NAME));
    driver().Type(u"T");
    EXPECT_TRUE(IsWindowEnabled(ok));
    // Deleting the single letter empties the field again, which shows that OK follows the text in
    // both directions.
    driver().Press(VK_BACK);
    EXPECT_FALSE(IsWindowEnabled(ok));
    driver().Type(u"Team");
    driver().Click(ok);
  });
  EXPECT_EQ(IDOK, dlg.DoModal());
  EXPECT_EQ(u"Team", std::u16string(dlg.Name().GetString()));
}

}  // namespace
