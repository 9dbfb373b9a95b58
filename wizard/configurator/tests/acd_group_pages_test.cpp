// The rules of the group pages that need no window: the time factor table's contiguous ranges
// and the placeholder menus built from a group's tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "configurator/acd_group_sheet.h"
#include "configurator_fakes.h"

namespace configurator {

// Found by the test framework's printer next to the type.
void PrintTo(const TimeFactorRow& r, std::ostream* os) { *os << "(" << r.factor << "," << r.start << "," << r.end << ")"; }

namespace {

using FactorRows = std::vector<TimeFactorRow>;

TEST(TimeFactorRules, RangesStayContiguousAndRefusedChangesLeaveTheRows) {
  // An end of -1 marks the open last range. Each case below changes one cell of this table; column
  // 0 is the factor, 1 the start and 2 the end.
  const FactorRows three{{0, 0, 9}, {1, 10, 19}, {2, 20, -1}};
  struct Case {
    const char* what;
    int row, column;
    const char16_t* text;
    bool accepted;
    FactorRows after;
  };
  // Accepted changes pull the neighbour along: a start of 5 in row 1 sets the end of row 0 to 4,
  // and an end of 30 sets the start of row 2 to 31. For refused changes the expected rows are the
  // original three.
  const Case cases[] = {
      {"a factor takes any number", 1, 0, u"7", true, {{0, 0, 9}, {7, 10, 19}, {2, 20, -1}}},
      {"a start moves the end before it", 1, 1, u"5", true, {{0, 0, 4}, {1, 5, 19}, {2, 20, -1}}},
      {"an end moves the start after it", 1, 2, u"30", true, {{0, 0, 9}, {1, 10, 30}, {2, 31, -1}}},
      {"the first start is fixed", 0, 1, u"1", false, three},
      {"the last end is fixed", 2, 2, u"99", false, three},
      {"digits only", 1, 0, u"-1", false, three},
      {"not empty", 1, 2, u"", false, three},
      {"a start not below its end", 1, 1, u"19", false, three},
      {"a start that leaves the row before no range", 1, 1, u"1", false, three},
      {"an end that overlaps the next range", 0, 2, u"18", false, three},
      {"the end before an open range may grow", 1, 2, u"1000", true, {{0, 0, 9}, {1, 10, 1000}, {2, 1001, -1}}},
  };
  for (const Case& c : cases) {
    // Each case works on a fresh copy, so no case depends on the one before.
    FactorRows rows = three;
    EXPECT_EQ(TimeFactorRules::Edit(rows, c.row, c.column, CString(c.text)), c.accepted) << c.what;
    EXPECT_EQ(rows, c.after) << c.what;
  }
}

// Create closes the open last range and adds a new open one behind it: {0,0,-1} becomes {0,0,1}
// and {1,2,-1}. Delete has to leave the ranges without a gap.
TEST(TimeFactorRules, CreateAndDeleteKeepOneTableOfAtMostSixRows) {
  FactorRows rows;
  ASSERT_TRUE(TimeFactorRules::Create(rows));
  EXPECT_EQ(rows, (FactorRows{{0, 0, -1}}));
  ASSERT_TRUE(TimeFactorRules::Create(rows));
  EXPECT_EQ(rows, (FactorRows{{0, 0, 1}, {1, 2, -1}}));
  // The third row makes the table 0-1, 2-3 and 4 to open, which the three deletions below start
  // from.
  ASSERT_TRUE(TimeFactorRules::Create(rows));
  // Deleting the middle row joins its range to the row before; the first gives its start on.
  FactorRows middle = rows;
  // Row 1 covered 2 to 3, so row 0 now ends at 3.
  ASSERT_TRUE(TimeFactorRules::Delete(middle, 1));
  EXPECT_EQ(middle, (FactorRows{{0, 0, 3}, {2, 4, -1}}));
  FactorRows first = rows;
  // There is no row before the first, so the next one takes over its start and runs from 0 to 3.
  ASSERT_TRUE(TimeFactorRules::Delete(first, 0));
  EXPECT_EQ(first, (FactorRows{{1, 0, 3}, {2, 4, -1}}));
  FactorRows last = rows;
  // The row before the deleted last one becomes the open range, so its end turns from 3 to -1.
  ASSERT_TRUE(TimeFactorRules::Delete(last, 2));
  EXPECT_EQ(last, (FactorRows{{0, 0, 1}, {1, 2, -1}}));
  FactorRows one{{0, 0, -1}};
  EXPECT_FALSE(TimeFactorRules::Delete(one, 0));  // never the only row
  while (rows.size() < 6) ASSERT_TRUE(TimeFactorRules::Create(rows));
  // A refused Create must also leave the six rows in place, which the size check confirms.
  EXPECT_FALSE(TimeFactorRules::Create(rows));
  EXPECT_EQ(rows.size(), 6u);
}

struct MenuItem {
  std::u16string text;
  UINT command;  // 0 for a submenu
  std::vector<MenuItem> items;
};

// Reads a menu into a tree, calling itself for each submenu. Entries are addressed by position
// because a submenu has no command id to find it by.
std::vector<MenuItem> Tree(HMENU menu) {
  std::vector<MenuItem> items;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    WCHAR text[128] = {};
    GetMenuStringW(menu, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
    MenuItem item{text, 0, {}};
    if (HMENU sub = GetSubMenu(menu, i))
      item.items = Tree(sub);
    else
      item.command = GetMenuItemID(menu, i);
    items.push_back(item);
  }
  return items;
}

// Writes the tree as one text so that a whole menu compares in one step. An entry reads
// "Group=32702;" and a submenu "ACD[...];" without a number, since its command is 0.
std::string Describe(const std::vector<MenuItem>& items) {
  std::string out;
  for (const MenuItem& item : items) {
    out += NarrowText(CComBSTR(item.text.c_str()));
    if (item.command) out += "=" + std::to_string(item.command);
    if (!item.items.empty()) out += "[" + Describe(item.items) + "]";
    out += ";";
  }
  return out;
}

class PlaceholderMenus : public ::testing::Test {
 protected:
  // The tests create COM objects, so each one gets an apartment that TearDown closes again.
  void SetUp() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  void TearDown() override { CoUninitialize(); }
};

// Tab = submenu: the ACD, caller, called and agent entries collect in their submenus in table
// order; entries without a tab stay at the top.
TEST_F(PlaceholderMenus, TheGroupsTablesGiveTheirMenuTrees) {
  CComPtr<IACDGroup> group;
  ASSERT_EQ(CreateACDGroup(&group), S_OK);
  // Each case pairs the getter of a placeholder table with the first command id of its menu and
  // the tree expected from it.
  struct Case {
    HRESULT (IACDGroup::*fields)(SAFEARRAY**);
    UINT base;
    std::string tree;
  };
  // Ids follow the order of the table, not of the menu: in the first tree the caller's name is
  // 32703, the called name 32704 and the caller's phone 32705, though they sit in two submenus.
  const Case cases[] = {
      {&IACDGroup::get_CallsQaUrlFields, 32700,
       "Call ID=32700;ACD[Transaction ID=32701;Group=32702;];Caller[Name=32703;Phone=32705;Waiting Time=32707;];"
       "Called[Name=32704;Phone=32706;];Agent[Name=32708;ID=32709;Phone=32710;User ID=32711;];Server Name=32712;"},
      {&IACDGroup::get_CampaignsQaUrlFields, 32600,
       "Call ID=32600;ACD[Transaction ID=32601;Group=32602;];Campaign=32603;Caller[Name=32604;Phone=32606;"
       "Waiting Time=32608;];Called[Name=32605;Phone=32607;];Agent[Name=32609;ID=32610;Phone=32611;User ID=32612;];"
       "Server Name=32613;"},
  };
  for (const Case& c : cases) {
    SAFEARRAY* table = nullptr;
    // The raw pointer is needed because the smart pointer offers no operator for calls through a
    // member pointer.
    ASSERT_EQ((group.p->*c.fields)(&table), S_OK);
    HMENU menu = BuildPlaceholderMenu(table, c.base);
    EXPECT_EQ(Describe(Tree(menu)), c.tree);
    // The index counts from 0 in table order, as the ids count from the base, so the first entry,
    // "Call ID", gives its placeholder.
    EXPECT_EQ(PlaceholderAt(table, 0), u"{CALLID}");
    // An index past the end of the table gives an empty text instead of failing.
    EXPECT_EQ(PlaceholderAt(table, 99), u"");
    DestroyMenu(menu);
    SafeArrayDestroy(table);
  }
}

}  // namespace
}  // namespace configurator
