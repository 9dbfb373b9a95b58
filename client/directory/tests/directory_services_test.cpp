// The client's small directory services against the in-process test directory.
#include <gtest/gtest.h>

#include "directory/address_solving.h"
#include "directory/dba_object.h"
#include "directory/session.h"
#include "directory_fixture.h"

namespace {

// Runs directory helpers as user ALICE, with SYS as the public and SYS/PRIV as the private
// database. The caches outlive a fixture object, so they are emptied before and after each test;
// otherwise one test could answer from another's entries.
class DirectoryServices : public dba_test::DirectoryTest {
 protected:
  void SetUp() override {
    DirectoryTest::SetUp();
    session_.SetNames("SYS", "ALICE", "PRIV");
    directory::RemoveCaches(true);
  }
  void TearDown() override {
    directory::RemoveCaches(true);
    DirectoryTest::TearDown();
  }
  directory::SessionState session_;
  // Declared after session_, so it is destroyed first and never refers to a session that is
  // already gone.
  directory::ScopedSession installed_{&session_};
};

TEST_F(DirectoryServices, UsersGroupsAndSystemTexts) {
  Put("SYS", "USER", "ALICE", "NAME", "Alice");
  Put("SYS", "USER", "ALICE", "GROUP", "SALES");
  Put("SYS", "USER", "AGENT7", "ACD_ID", "7");
  Put("SYS/PRIV", "USER", "ALICE", "NAME", "Alice (mine)");
  Put("SYS", "GROUP", "SALES", "000001,SL=10", "BOB");
  Put("SYS", "GROUP", "SALES", "000002,SL=10", "GRP:OTHERS");
  Put("SYS", "GROUP", "NESTED", "000003,SL=10", "PGRP:MINE");
  Put("SYS/$SYSTEM", "TEXT", "GREETING", "ENGLISH", "Gr\x81\x94\xE1 Gott");  // code page 850

  EXPECT_TRUE(directory::IsUserName("alice", 0));
  EXPECT_FALSE(directory::IsUserName("", 0));
  // Neither database has this number, so the checks below prove that the function set it.
  int database = -1;
  EXPECT_TRUE(directory::FindUserDatabase("ALICE", database));
  EXPECT_EQ(database, 1);  // the private database first
  EXPECT_TRUE(directory::FindUserDatabase("AGENT7", database));
  EXPECT_EQ(database, 0);
  EXPECT_FALSE(directory::FindUserDatabase("NOBODY", database));
  EXPECT_TRUE(directory::IsQueueAgent("AGENT7"));
  EXPECT_FALSE(directory::IsQueueAgent("ALICE"));
  std::string value;
  // Returns the public name although a private entry exists, unlike FindUserDatabase, which
  // prefers the private one.
  EXPECT_TRUE(directory::GetUserField("ALICE", "NAME", value));
  EXPECT_EQ(value, "Alice");

  // The first argument selects the question: 16 compares the current user's own GROUP field, 2
  // asks whether the group has a real member.
  EXPECT_TRUE(directory::IsInGroup(16, "SALES", 0));   // the user's GROUP
  EXPECT_FALSE(directory::IsInGroup(16, "OTHERS", 0));
  EXPECT_TRUE(directory::IsInGroup(2, "SALES", 0));    // BOB is a member
  EXPECT_FALSE(directory::IsInGroup(2, "NESTED", 0));  // only a group reference
  EXPECT_TRUE(directory::RemoveGroupMember("BOB", 0, "SALES"));
  // GRP:OTHERS is still listed in SALES, but a reference to another group does not count as a
  // member.
  EXPECT_FALSE(directory::IsInGroup(2, "SALES", 0));
  EXPECT_FALSE(directory::RemoveGroupMember("BOB", 0, "SALES"));

  std::string text;
  EXPECT_TRUE(directory::GetSystemText("TEXT", "GREETING", text));
  // The same three letters, converted from code page 850 to the Windows character set.
  EXPECT_EQ(text, "Gr\xFC\xF6\xDF Gott");
  // With no text stored, the key itself is made presentable: cut to 15 characters, first letter
  // kept, the rest in lower case.
  EXPECT_FALSE(directory::GetSystemText("TEXT", "FAREWELL_AND_GOODBYE", text));
  EXPECT_EQ(text, "Farewell_and_go");  // the key cut to 15 characters
}

TEST_F(DirectoryServices, FinishedJournalEntries) {
  struct Case {
    std::uint32_t kind, read;
    std::uint16_t state;
    bool finished;
  };
  // Kind 41 goes by the read flag and ignores the state; kind 42 ignores the flag and is finished
  // in states 2, 3 and 6, but not in 1 or 4.
  const Case cases[] = {{41, 1, 0, true}, {41, 0, 2, false}, {42, 1, 1, false}, {42, 0, 2, true},
                        {42, 0, 3, true}, {42, 0, 6, true},  {43, 0, 6, true},  {42, 0, 4, false}};
  for (const Case& c : cases) {
    directory::JRNREC r;
    r.set_kind(c.kind);
    r.set_u32(directory::jrn::kReadFlags, c.read);
    r.set_u16(directory::jrn::kTransportState, c.state);
    EXPECT_EQ(directory::IsJournalEntryFinished(r), c.finished) << c.kind << " " << c.read << " " << c.state;
  }
}

}  // namespace
