// Multi-valued keys against the in-process directory service: list order and the sub-entry test,
// free numbers, adding, making a value the first one, deleting with companions.
#include "dba/multi_value.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dba/cursors.h"
#include "directory_fixture.h"

namespace {

using dba_test::DirectoryTest;
using dba_test::Sent;

// Fixture that gives three key names fixed properties, so the tests do not depend on property
// entries in the directory. PHONE is plainly multi-valued, FAX also carries a companion entry, and
// PIN must be unique.
class MultiValue : public DirectoryTest {
 protected:
  void SetUp() override {
    DirectoryTest::SetUp();
    // The lookup goes by the key name alone and ignores its second argument. Names not listed get
    // 0, which is why NAME serves below as a key without MULTI.
    dba::SetKeyFlagsLookup([](const char* key, const char*) -> std::uint32_t {
      if (std::strcmp(key, "PHONE") == 0) return dba::kKeyMulti;
      if (std::strcmp(key, "FAX") == 0) return dba::kKeyMulti | dba::kKeyCompanion;
      if (std::strcmp(key, "PIN") == 0) return dba::kKeyMulti | dba::kKeyUnique;
      return 0;
    });
  }
  // key name = value of every entry of the object, in key order.
  std::vector<std::string> Entries(const char* object = "ALICE") {
    std::vector<std::string> out;
    // The default-constructed cursor is the end mark. An object without entries gives an empty
    // list, which the deletion tests rely on.
    for (DBA_ObjectCursor c("SYS", "USER", object, nullptr), end; c != end; ++c)
      out.push_back(std::string(c->keyname) + "=" + c->keyvalue);
    return out;
  }
};

TEST_F(MultiValue, ListSkipsForeignNamesAndFindsTheFirstGap) {
  // PHONE.1 has one digit and PHONE.ABC has no number, so neither is a sub-entry of PHONE. Numbers
  // 1, 3 and 4 remain.
  for (const char* k : {"PHONE.01", "PHONE.03", "PHONE.1", "PHONE.ABC", "PHONE.04"}) Put("SYS", "USER", "ALICE", k, k);
  std::vector<std::string> names;
  for (DBA_MultiValueCursor c("SYS", "USER", "ALICE", "PHONE", true); !c.AtEnd(); ++c) names.push_back(c->keyname);
  EXPECT_EQ(names, (std::vector<std::string>{"PHONE.01", "PHONE.03", "PHONE.04"}));
  EXPECT_EQ(DBA_DCorrelMultiCount(nullptr, "USER", "ALICE", "PHONE", true), 3);
  // The lowest gap counts, not the highest number plus one: with 1, 3 and 4 taken the answer is 2.
  // The add below fills it, and the next free number is then 5.
  EXPECT_EQ(dba::NextFreeSubEntry(nullptr, "USER", "ALICE", "PHONE"), 2);
  ASSERT_TRUE(DBA_DCorrelMultiAdd(nullptr, "USER", "ALICE", "PHONE", "new", false, dba::kKeyMulti));
  // "new" was stored and "NEW" is found, so the lookup ignores case.
  EXPECT_TRUE(DBA_DCorrelMultiHasValue(nullptr, "USER", "ALICE", "PHONE", "NEW", false));
  EXPECT_EQ(dba::NextFreeSubEntry(nullptr, "USER", "ALICE", "PHONE"), 5);

  // A key without MULTI: nothing is sent.
  Sent().clear();
  EXPECT_FALSE(DBA_DCorrelMultiAdd(nullptr, "USER", "ALICE", "NAME", "x", false, 0));
  EXPECT_EQ(DBA_DCorrelMultiCount(nullptr, "USER", "ALICE", "NAME", true), 0);
  EXPECT_EQ(DBA_DCorrelFirstMultiEntry(nullptr, "USER", "ALICE", "NAME", nullptr, nullptr, true), nullptr);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(MultiValue, AddingRespectsCaseUniquenessAndTheLastNumber) {
  Put("SYS", "USER", "ALICE", "PHONE", "Home");
  Sent().clear();
  // Adding a value that differs only in case from a stored one succeeds without a write, so
  // success does not prove that an entry was created.
  EXPECT_TRUE(DBA_DCorrelMultiAdd(nullptr, "USER", "ALICE", "PHONE", "HOME", false, dba::kKeyMulti));
  for (const auto& s : Sent()) EXPECT_NE(s.request_type, SMI_DBA_WRITE);  // already there: nothing written

  // Takes all two-digit numbers from 01 to 99, so the add after the loop finds no free number and
  // has to fail.
  for (int i = 1; i <= 99; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "PHONE.%02d", i);
    Put("SYS", "USER", "ALICE", name, name);
  }
  EXPECT_FALSE(DBA_DCorrelMultiAdd(nullptr, "USER", "ALICE", "PHONE", "more", false, dba::kKeyMulti));

  Put("SYS", "USER", "BOB", "PIN.03", "4711");
  // BOB already holds 4711 under PIN.03, and that blocks the value for ALICE too. Only kKeyMulti
  // is passed, so the uniqueness has to come from the fixture's lookup.
  EXPECT_FALSE(DBA_DCorrelMultiAdd(nullptr, "USER", "ALICE", "PIN", "4711", false, dba::kKeyMulti));
  EXPECT_TRUE(DBA_DCorrelMultiAdd(nullptr, "USER", "ALICE", "PIN", "4712", true, dba::kKeyMulti));
  // PHONE sorts before PIN, and the base entry still reads "Home": adding "HOME" did not change
  // its spelling.
  EXPECT_EQ(Entries().front(), "PHONE=Home");
}

TEST_F(MultiValue, SetFirstSwapsOrReplaces) {
  Put("SYS", "USER", "ALICE", "PHONE", "old");
  Put("SYS", "USER", "ALICE", "PHONE.02", "new");
  // "NEW" matches the "new" in PHONE.02. The base entry takes the spelling passed in, and its
  // former value "old" moves to number 02.
  ASSERT_TRUE(DBA_DCorrelMultiSetFirst(nullptr, "USER", "ALICE", "PHONE", "NEW", true));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"PHONE=NEW", "PHONE.02=old"}));

  // No base entry: the sub-entry holding the value goes, the base entry is written.
  Put("SYS", "USER", "BOB", "PHONE.01", "a");
  Put("SYS", "USER", "BOB", "PHONE.02", "b");
  ASSERT_TRUE(DBA_DCorrelMultiSetFirst(nullptr, "USER", "BOB", "PHONE", "b", true));
  EXPECT_EQ(Entries("BOB"), (std::vector<std::string>{"PHONE=b", "PHONE.01=a"}));
}

TEST_F(MultiValue, DeleteTakesTheCompanionAlong) {
  // The companion's name puts # directly after the key and before the number, so FAX.03 belongs
  // with FAX#.03.
  Put("SYS", "USER", "ALICE", "FAX", "base");
  Put("SYS", "USER", "ALICE", "FAX#", "1");
  Put("SYS", "USER", "ALICE", "FAX.03", "third");
  Put("SYS", "USER", "ALICE", "FAX#.03", "3");
  ASSERT_TRUE(DBA_DCorrelMultiDelete(nullptr, "USER", "ALICE", "FAX", "THIRD", true));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"FAX=base", "FAX#=1"}));
  ASSERT_TRUE(DBA_DCorrelMultiDelete(nullptr, "USER", "ALICE", "FAX", "base", true));
  EXPECT_TRUE(Entries().empty());

  ASSERT_TRUE(DBA_DCorrelMultiAddNumbered(nullptr, "USER", "ALICE", "FAX", "x", "7", true));
  ASSERT_TRUE(DBA_DCorrelMultiAddNumbered(nullptr, "USER", "ALICE", "FAX", "y", "8", false));
  // "Y" matches the stored "y", so no third value appears: the value keeps its spelling and its
  // companion changes from 8 to 9. In the list below # sorts before the dot, which puts FAX#.01
  // ahead of FAX.01.
  ASSERT_TRUE(DBA_DCorrelMultiAddNumbered(nullptr, "USER", "ALICE", "FAX", "Y", "9", false));  // renumbered
  EXPECT_EQ(Entries(), (std::vector<std::string>{"FAX=x", "FAX#=7", "FAX#.01=9", "FAX.01=y"}));
  T_CORREL record, companion;
  // The first call fills both records and hands back a cursor for the following calls. It is
  // closed explicitly, even after the next call has reported the end.
  DBA_MultiValueCursor* c = DBA_DCorrelFirstMultiEntry(nullptr, "USER", "ALICE", "FAX", &record, &companion, true);
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(companion.keyvalue, "7");
  ASSERT_TRUE(DBA_DCorrelNextMultiEntry(c, &record, &companion));
  EXPECT_STREQ(record.keyname, "FAX.01");
  EXPECT_STREQ(companion.keyvalue, "9");
  EXPECT_FALSE(DBA_DCorrelNextMultiEntry(c, &record, &companion));
  DBA_DCorrelCloseMultiEntry(c);

  // A null value stands for all values of the key, so base entry, sub-entry and both companions
  // go.
  ASSERT_TRUE(DBA_DCorrelMultiDelete(nullptr, "USER", "ALICE", "FAX", nullptr, true));
  EXPECT_TRUE(Entries().empty());
}

}  // namespace
