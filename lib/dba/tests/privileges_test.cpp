// Privileges over a directory in memory: the catalog's checks, effective sets with groups and the
// supervisor, the two text readers, and setting bits.
#ifdef TPX_TEST_SERVER

#include "dba/privileges.h"

#include <gtest/gtest.h>

#include "cheapcvl/bit_sets.h"
#include "directory_fixture.h"

namespace {

// Runs the privilege lookups against entries that the cases write into the in-memory directory
// first. The set-up fills the PRIVILEGES catalog with good, out-of-range, unparsable and duplicate
// numbers; the cases then add user and group sets through User and read the outcome through the
// class functions and their DBA_ counterparts. Catalog state is reset once the directory is up and
// again before it goes down, so no case sees another's numbers.
class Privileges : public dba_test::DirectoryTest {
 protected:
  void SetUp() override {
    DirectoryTest::SetUp();
    resetPrivilegeCatalog();
    for (auto [name, key] : std::vector<std::pair<const char*, const char*>>{
             {"SYS_SUPERVISOR", "1"}, {"MAIL_SEND", "2"}, {"FAX_SEND", "3"}, {"ZERO", "0"}, {"TOO_BIG", "F9"},
             {"LAST", "f8"}, {"NOT_HEX", "x1"}, {"AAA_OLD", "7"}, {"BBB_NEW", "7"}})
      Put("SYS/$SYSTEM", "PRIVILEGES", name, key, "");
  }
  void TearDown() override {
    resetPrivilegeCatalog();
    DirectoryTest::TearDown();
  }
  void User(const char* name, const char* key, const char* value) { Put("SYS", "USER", name, key, value); }
};

TEST_F(Privileges, CatalogRefusesBadNumbersAndKeepsTheLaterDuplicate) {
  EXPECT_EQ(getPrivilegeIndex("sys_supervisor"), 1);
  // Catalog numbers are hexadecimal: f8 is 15 * 16 + 8 = 248, the highest index accepted, so F9
  // (249) is refused just as 0 and x1 are.
  EXPECT_EQ(getPrivilegeIndex("LAST"), 248);
  EXPECT_EQ(getPrivilegeIndex("ZERO"), -1);
  EXPECT_EQ(getPrivilegeIndex("TOO_BIG"), -1);
  EXPECT_EQ(getPrivilegeIndex("NOT_HEX"), -1);
  // Both names carry 7. The later one keeps the index and the earlier becomes unknown, so a number
  // never answers to two names.
  EXPECT_EQ(getPrivilegeIndex("BBB_NEW"), 7);
  EXPECT_EQ(getPrivilegeIndex("AAA_OLD"), -1);
  EXPECT_EQ(DBA_GetPrivilegeIndex(nullptr), -1);
}

TEST_F(Privileges, EffectiveSetsGroupsAndSupervisor) {
  // carl: granted MAIL_SEND himself, denied it by his group.
  User("carl", "GROUP", "staff");
  // Index n is bit (n - 1) % 8 of byte (n - 1) / 8: MAIL_SEND (2) is 02 and FAX_SEND (3) is 04 in
  // the first byte.
  User("carl", "PRIVILEGES", "02");
  User("staff", "DENY_PRIVILEGES", "02");
  EXPECT_FALSE(hasPrivilege("carl", "MAIL_SEND"));
  EXPECT_FALSE(DBA_HasPrivilege("carl", "MAIL_SEND"));
  // sue: supervisor, denied FAX_SEND, still has it; denied the supervisor, she has nothing more.
  User("sue", "PRIVILEGES", "01");
  User("sue", "DENY_PRIVILEGES", "04");
  EXPECT_TRUE(hasPrivilege("sue", "FAX_SEND"));
  EXPECT_TRUE(DBA_HasPrivilege("sue", "FAX_SEND"));
  // 05 is 01 + 04, so the denial now takes the supervisor bit too, and sue has no grant of
  // FAX_SEND of her own.
  User("sue", "DENY_PRIVILEGES", "05");
  EXPECT_FALSE(hasPrivilege("sue", "FAX_SEND"));
  EXPECT_FALSE(DBA_HasPrivilege("sue", "FAX_SEND"));
  EXPECT_FALSE(hasPrivilege("sue", "UNKNOWN"));
}

TEST_F(Privileges, TextFormsOfBothReaders) {
  // 61 digits: the class reader takes the last digit as the high half, the procedural one drops it.
  const std::string text = std::string(60, '0') + "8";
  User("dan", "PRIVILEGES", text.c_str());
  // Index 248 is the top bit of byte 30, whose high digit stands at text offset 60.
  EXPECT_TRUE(readPrivilegeSet("dan", true).test(248));
  std::uint8_t bits[32] = {};
  ASSERT_TRUE(DBA_UserReadPrivilegeBits("dan", bits, false));
  EXPECT_FALSE(BitTest(bits, 248));
  // G is no hex digit. The strict reader throws, while the NoThrow form gives an empty set and so
  // grants nothing.
  User("eve", "PRIVILEGES", "0G");
  EXPECT_THROW(readPrivilegeSet("eve", true), PrivilegeError);
  EXPECT_TRUE(getEffectivePrivilegesNoThrow("eve").none());
  // A full set is 248 bits, 31 bytes or 62 digits; 64 digits are one byte too many.
  EXPECT_THROW(PrivilegeSet(std::string(64, '0')), PrivilegeError);
  EXPECT_THROW(PrivilegeSet().test(249), std::range_error);
  EXPECT_EQ(PrivilegeSet("0102").toString(), "0102" + std::string(58, '0'));
  EXPECT_EQ((~PrivilegeSet()).toString(), std::string(62, 'F'));
}

TEST_F(Privileges, SettingAndClearingBits) {
  ASSERT_TRUE(DBA_UserSetPrivilege("fay", "FAX_SEND", true));
  char value[64] = {};
  ASSERT_TRUE(DBA_CorrelReadEntry("USER", "fay", "PRIVILEGES", value, nullptr, 0));
  EXPECT_STREQ(value, "04");
  EXPECT_TRUE(DBA_UserClearPrivilege("fay", "FAX_SEND"));
  // The next read's result is not checked, so the old "04" has to go first; the comparison then
  // holds whether the entry is missing or empty.
  std::memset(value, 0, sizeof value);
  DBA_CorrelReadEntry("USER", "fay", "PRIVILEGES", value, nullptr, 0);
  EXPECT_STREQ(value, "");
  EXPECT_FALSE(DBA_UserSetPrivilege("fay", "NO_SUCH", true));
  EXPECT_FALSE(DBA_UserSetDenyPrivilege("", "FAX_SEND", true));

  ASSERT_TRUE(setUserDenyPrivilege("gus", "MAIL_SEND", true));
  // The second argument picks the entry: true reads the granted set, false the denied one.
  EXPECT_TRUE(readPrivilegeSet("gus", false).test("MAIL_SEND"));
  EXPECT_EQ(readPrivilegeSet("gus", false).toString().size(), 62u);
}

}  // namespace

#endif
