// Cursor behaviour beyond the walk orders (which the end-to-end walks check against a model):
// copies continue on their own, values given in ANSI, exact update positions, single ranges.
#include "dba/cursors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "directory_fixture.h"

namespace {

using dba_test::DirectoryTest;
using dba_test::Sent;

TEST_F(DirectoryTest, CursorCopiesContinueOnTheirOwn) {
  for (const char* k : {"A", "B", "C"}) Put("SYS", "USER", "ALICE", k, k);
  DBA_ObjectCursor a("SYS", "USER", "ALICE", nullptr), end;
  DBA_ObjectCursor b = a;
  ++a;
  EXPECT_STREQ(a->keyname, "B");
  EXPECT_STREQ(b->keyname, "A");
  ++b;
  ++b;
  EXPECT_STREQ(b->keyname, "C");
  EXPECT_EQ(std::count_if(DBA_ObjectCursor("SYS", "USER", "ALICE", nullptr), end,
                          [](const T_CORREL& r) { return r.keyname[0] != 'B'; }),
            2);

  // All four fields: that entry alone, and the next step ends without a request.
  DBA_ObjectCursor one("SYS", "USER", "ALICE", "B");
  ASSERT_NE(one, end);
  EXPECT_TRUE(one.IsSingle());
  Sent().clear();
  ++one;
  EXPECT_EQ(one, end);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(DirectoryTest, ValueCursorTakesAnsiAndDeliversAnsi) {
  Put("SYS", "USER", "ALICE", "CITY", "K\x94ln");  // stored in OEM
  Put("SYS", "USER", "BOB", "CITY", "Bonn");
  DBA_ValueCursor c("SYS", "USER", "CITY", "K\xF6ln", nullptr), end;
  ASSERT_NE(c, end);
  EXPECT_STREQ(c->classvalue, "ALICE");
  EXPECT_STREQ(c->keyvalue, "K\xF6ln");
  DBA_ValueCursorRev r("SYS", "USER", "CITY", nullptr, nullptr);
  ASSERT_NE(r, DBA_ValueCursorRev());
  EXPECT_STREQ(r->classvalue, "ALICE");  // the greatest value first
  --r;
  EXPECT_STREQ(r->classvalue, "BOB");
}

TEST_F(DirectoryTest, UpdateCursorsExactAndDeleted) {
  const std::uint32_t a = Put("SYS", "USER", "ALICE", "A", "1");
  const std::uint32_t b = Put("SYS", "USER", "ALICE", "B", "2");
  Put("SYS", "USER", "ALICE", "C", "3");
  ASSERT_TRUE(DBA_DeleteRecord(1, b));  // b gets the newest change number, marked deleted
  const auto updates = [](auto c) {
    std::vector<std::string> keys;
    for (decltype(c) end; c != end; ++c) keys.push_back(c->keyname);
    return keys;
  };
  EXPECT_EQ(updates(DBA_UpdateCursor("SYS")), (std::vector<std::string>{"A", "C", "B"}));
  EXPECT_EQ(updates(DBA_UpdateCursorRev("SYS")), (std::vector<std::string>{"C", "A"}));
  const std::uint32_t ua = directory_.Get(a)->update;
  EXPECT_EQ(updates(DBA_UpdateCursorRev("SYS", ua, true)), (std::vector<std::string>{"A"}));
  EXPECT_EQ(updates(DBA_UpdateCursor("SYS", ua + 1, true)), (std::vector<std::string>{}));  // b's old number
  EXPECT_EQ(updates(DBA_UpdateCursor("SYS", ua + 1, false)), (std::vector<std::string>{"C", "B"}));
}

}  // namespace
