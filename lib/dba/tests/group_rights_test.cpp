// Group membership and group rights over a small directory of groups: allow and deny entries,
// nested groups, circular nesting, suffixed rights and their fall-back, the owner rule,
// delegation through group attributes, and reads that fail: every one of them denies.
#include "dba/group_rights.h"

#include <gtest/gtest.h>

#include <string>

#include "directory_fixture.h"
#include "read_failures.h"

namespace {

using dba_test::LogLines;

class GroupRights : public dba_test::DirectoryTest {
 protected:
  void SetUp() override {
    DirectoryTest::SetUp();
    Put("SYS", "GROUP", "#MAIL", "A1", "ALICE");
    Put("SYS", "GROUP", "#MAIL", "D1", "DAVE");
    Put("SYS", "GROUP", "#MAIL", "GA1", "GRP:STAFF");
    Put("SYS", "GROUP", "#MAIL", "GX", "GRP:GUESTS");  // not an allow group ("GA")
    Put("SYS", "GROUP", "STAFF", "M1", "BOB");
    Put("SYS", "GROUP", "STAFF", "M2", "DAVE");
    Put("SYS", "GROUP", "STAFF", "G1", "GRP:INTERNS");
    Put("SYS", "GROUP", "INTERNS", "M1", "ERIN");
    Put("SYS", "GROUP", "GUESTS", "M1", "GUS");
    Put("SYS", "GROUP", "LOOP1", "G1", "GRP:LOOP2");
    Put("SYS", "GROUP", "LOOP2", "G1", "GRP:LOOP1");
    Put("SYS", "GROUP", "#FAX", "A1", "ALICE");
    Put("SYS", "GROUP", "#FAX-REMOTE", "A1", "BOB");
    Put("SYS", "GROUP", "#DESK-7", "X", "$OWNER");
    Put("SYS", "USER", "ALICE", "DESK", "7");
    Put("SYS", "USER", "BOB", "DESK", "8");
    // Delegation: the owner of room 42 is in a group that holds ALICE.
    Put("SYS", "GROUP", "#ROOM-42", "X", "$GROUP:FLOOR");
    Put("SYS/$SYSTEM", "GROUPATTR", "ATTR1", "K", "FLOOR3");
    Put("SYS", "GROUP", "TEAM", "A", "ALICE");
    Put("SYS", "GROUP", "TEAM", "B", "BOB");
    Put("SYS", "USER", "BOB", "ROOM", "42");
  }
  static bool Has(const char* user, const char* right) {
    return DBA_UserHasGroupRight(user, right, kGroupRightVersion);
  }
  static bool Member(const char* user, const char* group) {
    std::set<std::string> visited;
    return DBA_IsGroupMember(user, group, visited);
  }
  static bool DenialLogged() {
    for (const auto& line : LogLines())
      if (line.find("access denied") != std::string::npos) return true;
    return false;
  }
};

TEST_F(GroupRights, Scenarios) {
  struct Case {
    const char* user;
    const char* right;
    bool granted;
  };
  const Case cases[] = {
      {"alice", "mail", true},          // allow entry; user and right upper-cased
      {"DAVE", "MAIL", false},          // deny entry wins over the nested allow group
      {"BOB", "MAIL", true},            // through the nested allow group STAFF
      {"ERIN", "MAIL", true},           // STAFF nests INTERNS
      {"GUS", "MAIL", false},           // GUESTS is nested under a key that does not allow
      {"CAROL", "MAIL", false},
      {"CAROL", "PRINT", true},         // no group guards PRINT
      {"ALICE", "FAX-LOCAL", true},     // #FAX-LOCAL absent: the right without suffix
      {"ALICE", "FAX-REMOTE", false},   // #FAX-REMOTE exists: no fall-back
      {"BOB", "FAX-REMOTE", true},
      {"ALICE", "DESK-7", true},        // $OWNER: her DESK key holds the suffix
      {"BOB", "DESK-7", false},
      {"ALICE", "ROOM-42", true},       // delegated through FLOOR and TEAM
      {"CAROL", "ROOM-42", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Has(c.user, c.right), c.granted) << c.user << " " << c.right;
  EXPECT_FALSE(DBA_UserHasGroupRight("ALICE", "MAIL", 0x10000001));
  EXPECT_FALSE(DBA_UserHasGroupRight("", "MAIL", kGroupRightVersion));
  EXPECT_FALSE(DBA_UserHasGroupRight("ALICE", "", kGroupRightVersion));
}

// Access lists of ACD objects: "#AGENT-<key>" for one agent, "#SKILL" for every skill.
TEST_F(GroupRights, ObjectRightsFollowTheObjectsAccessLists) {
  Put("SYS", "GROUP", "#AGENT-4711", "A9000000", "ALICE");
  Put("SYS", "GROUP", "#AGENT-4711", "GA9000001", "GRP:STAFF");
  Put("SYS", "GROUP", "#SKILL", "R9000000", "CAROL");
  struct Case {
    const char* user;
    const char* object;
    bool granted;
  };
  const Case cases[] = {
      {"alice", "agent-4711", true},  // listed; both texts upper-cased
      {"ERIN", "AGENT-4711", true},   // through a nested allow group
      {"CAROL", "AGENT-4711", false},
      {"CAROL", "AGENT-12", true},    // neither the agent nor its class has a list
      {"ALICE", "SKILL-3", false},    // the class's list decides; ALICE is not on it
      {"CAROL", "SKILL-3", false},    // a read entry is no full-access entry
      {"DAVE", "AGENT", true},        // no key: the class's own list, absent here
  };
  for (const Case& c : cases)
    EXPECT_EQ(DBA_UserHasObjectRight(c.user, c.object, kGroupRightVersion), c.granted) << c.user << " " << c.object;
  EXPECT_FALSE(DBA_UserHasObjectRight("ALICE", "AGENT-4711", 0x1));
  EXPECT_FALSE(DBA_UserHasObjectRight("", "AGENT-4711", kGroupRightVersion));
  dba_test::FailReadsMentioning(directory_, {"#AGENT-12"}, 6);
  EXPECT_FALSE(DBA_UserHasObjectRight("CAROL", "AGENT-12", kGroupRightVersion));
}

TEST_F(GroupRights, MembershipFollowsNestingAndEndsLoops) {
  EXPECT_TRUE(Member("ERIN", "STAFF"));
  EXPECT_FALSE(Member("ALICE", "STAFF"));
  EXPECT_FALSE(Member("ALICE", "LOOP1"));
  // Any key name counts for plain membership.
  EXPECT_TRUE(Member("DAVE", "#MAIL"));
}

TEST_F(GroupRights, FailedReadsDenyAndAreLogged) {
  struct Case {
    std::string failing;  // reads whose request mentions this fail
    std::uint16_t index;  // ... in this index (0: any)
    const char* user;
    const char* right;
  };
  const Case cases[] = {
      {"#PRINT", 6, "CAROL", "PRINT"},                      // the guard cannot be confirmed absent
      {"#FAX-LOCAL", 6, "ALICE", "FAX-LOCAL"},              // nor the suffixed guard
      {"#MAIL", 35, "ALICE", "MAIL"},                       // the user's own entry cannot be read
      {"STAFF", 0, "BOB", "MAIL"},                          // the nested group cannot be read
      {"INTERNS", 0, "ERIN", "MAIL"},                       // nor the group nested in it
      {std::string("\0DESK\0", 6), 6, "ALICE", "DESK-7"},  // the owner's own key cannot be read
      {"FLOOR", 35, "ALICE", "ROOM-42"},                    // the attribute search fails
      {"TEAM", 35, "ALICE", "ROOM-42"},                     // the delegated membership cannot be read
  };
  for (const Case& c : cases) {
    dba_test::FailNoReads(directory_);
    ASSERT_TRUE(Has(c.user, c.right)) << c.user << " " << c.right;
    LogLines().clear();
    dba_test::FailReadsMentioning(directory_, {c.failing}, c.index);
    EXPECT_FALSE(Has(c.user, c.right)) << c.failing;
    EXPECT_TRUE(DenialLogged()) << c.failing;
  }
  dba_test::FailReadsMentioning(directory_, {"INTERNS"});
  EXPECT_FALSE(Member("ERIN", "STAFF"));
}

}  // namespace
