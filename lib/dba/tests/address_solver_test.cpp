// The address solver shared by the main client and the addressing control: addresses, numbers
// and names over a shared and a private database, and its caches.
#include "dba/address_solver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "directory_fixture.h"

namespace {

// Fills a shared database, SYS, and a private one, PRIV, with overlapping entries, then puts
// addresses, numbers and names to one solver. The id and the private flag of an answer show which
// database it came from. Numbers and names search the two in opposite order, so the same overlap
// gives different winners. The last tests write entries between two equal questions to show which
// misses are remembered and which are looked up again.
class AddressSolverTest : public dba_test::DirectoryTest {
 protected:
  void SetUp() override {
    DirectoryTest::SetUp();
    Put("SYS", "USER", "ALICE", "NAME", "Alice Smith");
    Put("SYS", "USER", "ALICE", "PHONE", "0301");
    Put("SYS", "USER", "ALICE", "SMTP", "ALICE@EXAMPLE.COM");
    Put("SYS", "USER", "ALICE", "FAXG3", "0309");
    // The name Bob and the number 0302 exist in both databases under different ids. Solving the
    // number must give BOB, solving the name BOBP.
    Put("SYS", "USER", "BOB", "NAME", "Bob");
    Put("SYS", "USER", "BOB", "PHONE", "0302");
    Put("PRIV", "USER", "BOBP", "NAME", "Bob");
    Put("PRIV", "USER", "BOBP", "PRIVTEL", "0302");
    // DORA's number is stored under PRIVTEL and not under PHONE, so it is found only if that key
    // is searched too.
    Put("PRIV", "USER", "DORA", "PRIVTEL", "0303");
    Put("PRIV", "USER", "DORA", "SMTP", "dora@example.com");
    Put("SYS", "USER", "CAROL", "NAME", "Carol");
    Put("SYS", "USER", "CAROL2", "NAME", "Carol");
    // A group keeps its address whole, with prefix and protocol, while a user's SMTP entry holds
    // only the part after the slash.
    Put("SYS", "GROUPATTR", "SALES", "ADDRESS", "ZVK:SMTP/sales@example.com");
    Put("SYS", "GROUPATTR", "SALES", "NAME", "Sales team");
  }
  dba::AddressSolver solver{[] { return dba::SolverDatabases{"SYS", "PRIV", "Node1"}; }};
};

TEST_F(AddressSolverTest, AddressesByTheirProtocol) {
  struct Case {
    const char* address;
    const char* id;
    // found is true for users only: a group or list sets its own flag and the id but leaves found
    // false, so found alone does not tell whether an address was understood.
    bool found, isPrivate, group, list;
    const char* key;
  } cases[] = {
      {"ZVK:NODE1/GRP:TEAM", "TEAM", false, false, true, false, ""},  // groups and lists read nothing
      {"ZVK:NODE1/PGRP:MINE", "MINE", false, true, true, false, ""},
      {"ZVK:NODE1/LST:NEWS", "NEWS", false, false, false, true, ""},
      {"ZVK:VOICE/0301", "ALICE", true, false, false, false, "PHONE"},
      {"ZVK:VOICE/0302", "BOB", true, false, false, false, "PHONE"},  // the shared database first
      {"ZVK:PHONE/0303", "DORA", true, true, false, false, "PRIVTEL"},
      {"ZVK:SMS/0399", "", false, false, false, false, ""},
      {"ZVK:SMTP/Alice@Example.com", "ALICE", true, false, false, false, ""},  // upper case
      {"ZVK:SMTP/DORA@EXAMPLE.COM", "DORA", true, true, false, false, ""},   // then lower case
      {"ZVK:SMTP/sales@example.com", "SALES", false, false, true, false, ""},  // then a group's address
      {"ZVK:MAILBOX/ANYONE", "ANYONE", true, false, false, false, ""},        // no read
      {"ZVK:NODE1/ZED", "ZED", true, false, false, false, ""},                // the session's node
      {"ZVK:FAXG3/0309", "ALICE", true, false, false, false, ""},             // any key by its name
      {"ZVK:FAXG3/0000", "", false, false, false, false, ""},
      {"no address", "", false, false, false, false, ""},
  };
  for (const Case& c : cases) {
    // A new result for each row keeps flags of the previous address from hiding a field the solver
    // did not set. The solver itself, with its caches, stays the same.
    dba::SolvedAddress s;
    solver.SolveAddress(c.address, s);
    EXPECT_EQ(s.id, c.id) << c.address;
    EXPECT_EQ(s.found, c.found) << c.address;
    EXPECT_EQ(s.isPrivate, c.isPrivate) << c.address;
    EXPECT_EQ(s.group, c.group) << c.address;
    EXPECT_EQ(s.list, c.list) << c.address;
    EXPECT_EQ(s.key, c.key) << c.address;
  }
}

TEST_F(AddressSolverTest, NamesPrivateFirstAndTheirChoice) {
  std::string id;
  bool isPrivate = false;
  EXPECT_TRUE(solver.SolveRealName("Bob", id, isPrivate));
  EXPECT_EQ(id, "BOBP");
  EXPECT_TRUE(isPrivate);
  // isPrivate is still true from Bob, so the solver must write false for a hit in the shared
  // database.
  EXPECT_TRUE(solver.SolveRealName("Alice Smith", id, isPrivate));
  EXPECT_EQ(id, "ALICE");
  EXPECT_FALSE(isPrivate);
  EXPECT_EQ(solver.UsersNamed("Carol"), (std::vector<std::string>{"CAROL", "CAROL2"}));
  EXPECT_EQ(solver.UsersNamed("Bob"), std::vector<std::string>{"BOB"});  // the shared database's only
  // A miss is not kept: the name is found once it exists.
  EXPECT_FALSE(solver.SolveRealName("Erin", id, isPrivate));
  Put("SYS", "USER", "ERIN", "NAME", "Erin");
  EXPECT_TRUE(solver.SolveRealName("Erin", id, isPrivate));
  EXPECT_EQ(id, "ERIN");
  std::string name;
  EXPECT_TRUE(solver.GetAddressDisplayName("ZVK:SMTP/sales@example.com", name));
  EXPECT_EQ(name, "Sales team");
  // A failed lookup still writes its output: the id asked for replaces the name left by the call
  // before.
  EXPECT_FALSE(solver.GetRealNameCached("NOSUCH", name));
  EXPECT_EQ(name, "NOSUCH");
}

TEST_F(AddressSolverTest, CachedAnswersStayUntilRemoved) {
  std::string id, key;
  bool isPrivate = false, group = false, list = false;
  // These two misses go in by different ways, as a bare number and as a full address, and both
  // must be remembered.
  EXPECT_FALSE(solver.SolvePhoneNumber("0404", id, isPrivate, &key));
  EXPECT_FALSE(solver.SolveAddressOrName("ZVK:FAXG3/0404", id, isPrivate, group, list));
  Put("PRIV", "USER", "FRED", "GSM", "0404");
  Put("PRIV", "USER", "FRED", "FAXG3", "0404");
  // Misses are kept too, until the caches go.
  EXPECT_FALSE(solver.SolvePhoneNumber("0404", id, isPrivate, &key));
  EXPECT_FALSE(solver.SolveAddressOrName("ZVK:FAXG3/0404", id, isPrivate, group, list));
  solver.RemoveCaches();
  EXPECT_TRUE(solver.SolvePhoneNumber("0404", id, isPrivate, &key));
  EXPECT_EQ(id, "FRED");
  EXPECT_TRUE(isPrivate);
  EXPECT_EQ(key, "GSM");
  std::string protocol, user;
  // The two optional outputs give the parts of the address around the slash, so user is 0404 as
  // written, while id is the user it belongs to.
  EXPECT_TRUE(solver.SolveAddressOrName("ZVK:FAXG3/0404", id, isPrivate, group, list, &protocol, &user));
  EXPECT_EQ(id, "FRED");
  EXPECT_EQ(protocol, "FAXG3");
  EXPECT_EQ(user, "0404");
}

}  // namespace
