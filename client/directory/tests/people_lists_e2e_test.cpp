// People and group lists through the real Tpx against the test server's directory: names by
// letter (with the code page's accented variants), numbers by digit, group members flat and deep,
// users of a user group, the tenant filter, access lists, groups, stopping workers, and the
// removal of a user from every group and list.
#ifdef TPX_PROGRAM

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dba/entries.h"
#include "directory/people_lists.h"
#include "directory/platform_services.h"
#include "foundation/char_table.h"
#include "testing/python_tool.h"
#include "testing_server/directory_fixture.h"
#include "tpx_directory_test.h"

namespace {

// Runs the people, group and access list functions against a directory filled with known records
// and compares each result, flattened to text rows, with a written-out expectation. The fixture
// first installs a key flag lookup and a number engine. A test then writes its records, from a
// shared seed, a generated fixture or its own loop, before it calls a list function. Tenant and
// logout state live in the session that the list functions read, so a test that changes them sets
// them back. Removal is checked on the directory's records themselves, batching on the requests
// the server received.
class MarkedNumbers : public directory::NumberEngine {
 public:
  // Puts both arguments into the text, so an expected row shows that the right number and user
  // reached the engine: "+4930111" for the session's user reads "local +4930111 for ALICE".
  std::string LocalizeForUser(const std::string& number, const std::string& user) override {
    return "local " + number + " for " + user;
  }
  // Returns the number as it is, so the seeded "4999" gains no "+" here. The phone case relies on
  // this: it expects "+4930111" and "+4940222" under the digit 4, but not "4999".
  std::string NormalizeForUser(const std::string& number, const std::string&) override { return number; }
};

// "id|name|value|P|Z": private and address flags as P and Z, "-" when clear.
std::string Row(const directory::UserNameId& e) {
  return e.userId + "|" + e.name + "|" + e.value + "|" + (e.isPrivate ? "P" : "-") + "|" + (e.address ? "Z" : "-");
}
// Keeps the order of the entries, since many expectations check it; a caller that doesn't care
// about order sorts the rows itself.
std::vector<std::string> Rows(const std::vector<directory::UserNameId>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(Row(e));
  return out;
}

class PeopleListsE2E : public directory_test::TpxDirectoryTest {
 protected:
  void SetUp() override {
    TpxDirectoryTest::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so without this check
    // the hooks would be installed on a half-built fixture.
    if (HasFatalFailure()) return;
    // PHONE is the one key with a nonzero flag word. In the expected rows its values carry the
    // localized text, while NAME values stay plain.
    dba::SetKeyFlagsLookup([](const char* key, const char*) -> std::uint32_t {
      return std::strcmp(key, "PHONE") == 0 ? 0x400 : 0;
    });
    // The engine is passed as a bare pointer to a member of this fixture, so it must be
    // uninstalled before the fixture object is destroyed.
    directory::InstallNumberEngine(&numbers_);
  }
  // gtest calls this even when SetUp stopped early, so both hooks are cleared whether or not they
  // were installed. They go before the base class takes down the environment they were added to.
  void TearDown() override {
    directory::InstallNumberEngine(nullptr);
    dba::SetKeyFlagsLookup(nullptr);
    TpxDirectoryTest::TearDown();
  }
  // A value given in the ANSI code page, stored as the directory keeps it (OEM).
  void PutAnsi(const char* domain, const char* cls, const std::string& cval, const char* key, const std::string& value) {
    // The conversion works in place and needs a writable buffer. snprintf terminates the text and
    // cuts a value longer than 63 bytes.
    char oem[64] = {};
    std::snprintf(oem, sizeof oem, "%s", value.c_str());
    CharTable::AnsiToOemInPlace(oem);
    Put(domain, cls, cval.c_str(), key, oem);
  }
  // The bytes of the ANSI code page that are "A" or "a", accented or not, by Python's decoder.
  static std::vector<unsigned char> LettersOfA() {
    // Python's decoder gives an expectation that doesn't depend on the C++ character tables. NFD
    // splits an accented letter into base letter and accent, so byte 0xC4 starts with "A" and
    // counts, while the ligature 0xC6 has no decomposition and is left out. Bytes that cp1252
    // doesn't define are skipped.
    const std::string out = testing_support::RunPython(
        "import unicodedata\n"
        "for b in range(256):\n"
        "    try:\n"
        "        c = bytes([b]).decode('cp1252')\n"
        "    except UnicodeDecodeError:\n"
        "        continue\n"
        "    if unicodedata.normalize('NFD', c)[0] in 'Aa':\n"
        "        print(b)\n");
    std::vector<unsigned char> bytes;
    std::istringstream in(out);
    // Reads into an int because extraction into an unsigned char would take one character, "6" of
    // "65", instead of the number.
    for (int b; in >> b;) bytes.push_back(static_cast<unsigned char>(b));
    return bytes;
  }

  // Users, groups, lists and an access list shared by the tests. Returns the ids of the users
  // whose NAME begins with a variant of "A".
  std::vector<std::string> Seed() {
    // Each id is "A" and the byte in two hex digits: 0x41 becomes "A41" with the name "Anton",
    // 0xC4 becomes "AC4". The ids are therefore unique and plain ASCII, and a test can get the
    // byte back from the id.
    std::vector<std::string> aUsers;
    for (unsigned char b : LettersOfA()) {
      char id[8];
      std::snprintf(id, sizeof id, "A%02X", b);
      PutAnsi(kPublic, "USER", id, "NAME", std::string(1, static_cast<char>(b)) + "nton");
      aUsers.push_back(id);
    }
    // The id begins with "A" though the name doesn't, so a letter search that went by id instead
    // of NAME would list this user and fail.
    PutAnsi(kPublic, "USER", "AEON", "NAME", "\xC6on");  // a ligature, not an "A"
    Put(kPublic, "USER", "BERT", "NAME", "Bert");
    struct User {
      const char* id;
      const char* name;
      const char* key;
      const char* value;
    };
    // Several rows are near misses. BOBBY begins like BOB, in id and in address, and SALESX begins
    // like SALES, so a prefix comparison where an exact one is needed changes a result.
    const User users[] = {
        {"PH1", "Phil One", "PHONE", "+4930111"}, {"PH2", "Phil Two", "PHONE", "+4940222"},
        {"PH3", "Phil Three", "PHONE", "4999"},   {"PH4", "Phil Four", "PHONE", "+5111"},
        {"BOB", "Bob Brown", "SMTP", "bob@example.org"}, {"CAROL", "Carol Cole", "SMTP", "carol@example.org"},
        {"DAN", "Dan Dale", "SMTP", "dan@example.org"},  {"ERIN", "Erin East", "SMTP", "erin@example.org"},
        {"BOBBY", "Bobby Blue", "SMTP", "bobby@example.org"},
        {"GINA", "Gina Green", "GROUP", "SALES"},  {"HANK", "Hank Hill", "GROUP", "SALES"},
        {"IVY", "Ivy Ink", "GROUP", "SALESX"},
    };
    // Each row becomes two records of the same user, the NAME and one further key.
    for (const User& u : users) {
      Put(kPublic, "USER", u.id, "NAME", u.name);
      Put(kPublic, "USER", u.id, u.key, u.value);
    }
    struct Entry {
      const char* domain;
      const char* cls;
      const char* object;
      const char* key;
      const char* value;
    };
    // Members stand in the value and the key gives their place; "GRP:" marks a nested group. TEAM,
    // SUB and NOBODY have no NAME in GROUPATTR, which exercises the fallback display names. MINE
    // is private while its members' names are public. CAROL is the one seeded user with a tenant.
    const Entry entries[] = {
        // TEAM: two users, an address, itself and SUB nested; SUB leads back to TEAM.
        {kPublic, "GROUP", "TEAM", "000001,SL=1", "BOB"},
        {kPublic, "GROUP", "TEAM", "000002,SL=1", "CAROL"},
        {kPublic, "GROUP", "TEAM", "000003,SL=1", "ZVK:SMTP/dan@example.org"},
        {kPublic, "GROUP", "TEAM", "000004,SL=1", "BOBBY"},
        {kPublic, "GROUP", "TEAM", "G1", "GRP:SUB"},
        {kPublic, "GROUP", "TEAM", "G2", "GRP:TEAM"},
        {kPublic, "GROUP", "SUB", "000001", "ERIN"},
        {kPublic, "GROUP", "SUB", "000002", "BOB"},
        {kPublic, "GROUP", "SUB", "G1", "GRP:TEAM"},
        {kPublic, "USER", "CAROL", "TENANT", "TENANT1"},
        {kPrivate, "USER", "PIA", "NAME", "Pia Private"},
        {kPrivate, "GROUP", "MINE", "000001", "BOB"},
        {kPrivate, "GROUP", "MINE", "000002", "CAROL"},
        // The access list of the class PHONE.
        {kPublic, "GROUP", "#PHONE", "AOWNER", "$OWNER"},
        {kPublic, "GROUP", "#PHONE", "R0001", "BOB"},
        {kPublic, "GROUP", "#PHONE", "A9000001", "$GROUP:SALES"},
        {kPublic, "GROUP", "#PHONE", "R9000002", "$GROUP:NOBODY"},
        {kPublic, "GROUP", "#PHONE", "GW9000002", "GRP:TEAM"},
        {kPublic, "GROUP", "#PHONE", "Z0001", "CAROL"},
        {kPublic, "GROUPATTR", "SALES", "NAME", "Sales Team"},
        {kPublic, "GROUPATTR", "SALES", "SKILL", "5"},
        {kPublic, "GROUPATTR", "SUPPORT", "NAME", "Support"},
        {kPublic, "GROUPATTR", "SUPPORT", "TENANT", "TENANT1"},
        {kPublic, "GROUPATTR", "#PHONE", "NAME", "Rights"},
        {kPrivate, "GROUPATTR", "MINE", "NAME", "My friends"},
        {kPublic, "USER", "TEAMU", "ISGROUP", "1"},
        {kPublic, "USER", "TEAMU", "NAME", "Team user group"},
        // A distribution list with the addresses of two users and of a name that only begins alike.
        {kPublic, "RUND", "NEWS", "GLIST", "1"},
        {kPublic, "RUNDATTR", "NEWS", "NAME", "Newsletter"},
        {kPublic, "GLIST", "NEWS", "1", "ZVK:SMTP/bob@example.org"},
        {kPublic, "GLIST", "NEWS", "2", "ZVK:SMTP/carol@example.org"},
        {kPublic, "GLIST", "NEWS", "3", "ZVK:SMTP/bobby@example.org"},
    };
    for (const Entry& e : entries) Put(e.domain, e.cls, e.object, e.key, e.value);
    return aUsers;
  }

  MarkedNumbers numbers_;
};

TEST_F(PeopleListsE2E, ListsTable) {
  const std::vector<std::string> aUsers = Seed();
  // Guards the letter case below: if Python delivered nothing, the expected and the listed names
  // could both be empty and still match.
  ASSERT_GE(aUsers.size(), 14u);  // "A", "a" and twelve accented forms
  testing_server::DirectoryFixtureOptions options;
  options.sharedDomain = kPublic;
  options.privateDomain = kPrivate;
  options.users = 8;
  // With no generated groups, lists or contacts, the group results further down come from the seed
  // alone.
  options.groups = options.privateGroups = options.lists = options.privateContacts = 0;
  const testing_server::DirectoryFixture fixture = testing_server::GenerateDirectoryFixture(directory_, options);

  // Every USER with a NAME in the public database, and those of TENANT1 (the fixture's only).
  std::vector<std::string> everybody, tenant1;
  // The value column is empty because these rows are compared with SearchPeopleNames, which leaves
  // it so; GetAllPeopleNames fills it with the key's value.
  for (const auto& u : fixture.users) {
    everybody.push_back(u.id + "|" + u.name + "||-|-");
    if (u.tenant == "TENANT1") tenant1.push_back(everybody.back());
  }
  tenant1.push_back("CAROL|Carol Cole||-|-");
  for (const std::string& id : aUsers) {
    // Skips the leading "A" and reads the rest as hex, so "AC4" gives the byte 0xC4 again.
    const unsigned char b = static_cast<unsigned char>(std::strtoul(id.c_str() + 1, nullptr, 16));
    everybody.push_back(id + "|" + std::string(1, static_cast<char>(b)) + "nton||-|-");
  }
  // The name is expected with its ANSI byte although it was stored as OEM, so reading must convert
  // it back. TEAMU is listed as a person because it is a USER with a NAME. PIA is missing because
  // she is in the private database.
  for (const char* row : {"AEON|\xC6on||-|-", "BERT|Bert||-|-", "PH1|Phil One||-|-", "PH2|Phil Two||-|-",
                          "PH3|Phil Three||-|-", "PH4|Phil Four||-|-", "BOB|Bob Brown||-|-",
                          "CAROL|Carol Cole||-|-", "DAN|Dan Dale||-|-", "ERIN|Erin East||-|-",
                          "BOBBY|Bobby Blue||-|-", "GINA|Gina Green||-|-", "HANK|Hank Hill||-|-",
                          "IVY|Ivy Ink||-|-", "TEAMU|Team user group||-|-"})
    everybody.push_back(row);
  std::vector<std::string> letterA;
  for (const std::string& id : aUsers) {
    const unsigned char b = static_cast<unsigned char>(std::strtoul(id.c_str() + 1, nullptr, 16));
    const std::string name = std::string(1, static_cast<char>(b)) + "nton";
    letterA.push_back(id + "|" + name + "|" + name + "|-|-");
  }

  using Fill = std::function<bool(std::vector<directory::UserNameId>&)>;
  // One call and its expected rows. The tenant is set on the session, whereas the filter flag is
  // an argument inside the call, so the table can vary the two separately.
  struct Case {
    const char* what;
    const char* tenant;  // the session's tenant
    Fill fill;
    std::vector<std::string> expected;
    bool ordered;  // false: compared as sets (values come in the directory's byte order)
  };
  // In the deep case nested groups come before a group's own members: SUB gives ERIN and BOB, its
  // link back to TEAM ends there, then TEAM adds CAROL, the address and BOBBY. BOB is not repeated
  // and keeps SUB's key 000002. "Phil T" lists PH3 before PH2 because the order goes by name,
  // "Three" before "Two". The filter narrows a list just when the flag is on and a tenant is set;
  // either one alone gives everybody.
  const Case cases[] = {
      {"names A to A", "",
       [](auto& out) { return directory::GetAllPeopleNames('A', 'A', out, 0, false, "NAME", nullptr); }, letterA,
       false},
      {"phone 4", "",
       [](auto& out) { return directory::GetAllPeopleNames('4', '4', out, 0, false, "PHONE", nullptr); },
       {"PH1|Phil One|+4930111    Localized: local +4930111 for ALICE|-|-",
        "PH2|Phil Two|+4940222    Localized: local +4940222 for ALICE|-|-"},
       true},
      {"names P to P in the private database", "",
       [](auto& out) { return directory::GetAllPeopleNames('P', 'P', out, 1, false, "NAME", nullptr); },
       {"PIA|Pia Private|Pia Private|P|-"}, true},
      {"search prefix Phil T", "",
       [](auto& out) { return directory::SearchPeopleNames("Phil T", out, 0, false, "NAME", nullptr); },
       {"PH3|Phil Three||-|-", "PH2|Phil Two||-|-"}, true},
      {"flat members", "",
       [](auto& out) { return directory::GetGroupMemberNames(out, "TEAM", false, false, nullptr); },
       {"BOB|Bob Brown|000001,SL=1|-|-", "CAROL|Carol Cole|000002,SL=1|-|-",
        "ZVK:SMTP/dan@example.org|Dan Dale|000003,SL=1|-|Z", "BOBBY|Bobby Blue|000004,SL=1|-|-"},
       true},
      {"deep members, TEAM nested in itself and through SUB", "",
       [](auto& out) { return directory::GetGroupMemberNamesDeep(out, "TEAM", false, false, nullptr); },
       {"ERIN|Erin East|000001|-|-", "BOB|Bob Brown|000002|-|-", "CAROL|Carol Cole|000002,SL=1|-|-",
        "ZVK:SMTP/dan@example.org|Dan Dale|000003,SL=1|-|Z", "BOBBY|Bobby Blue|000004,SL=1|-|-"},
       true},
      {"private group, names from the public database", "",
       [](auto& out) { return directory::GetNamesOfGroupForWorker(18, "MINE", false, false, nullptr, out); },
       {"BOB|Bob Brown|000001|P|-", "CAROL|Carol Cole|000002|P|-"}, true},
      {"users of the user group SALES", "",
       [](auto& out) { return directory::GetNamesOfGroupForWorker(16, "SALES", false, false, nullptr, out); },
       {"GINA|Gina Green|SALES|-|-", "HANK|Hank Hill|SALES|-|-"}, true},
      {"tenant filter on, no tenant set", "",
       [](auto& out) { return directory::SearchPeopleNames("", out, 0, true, "NAME", nullptr); }, everybody, false},
      {"tenant filter on, TENANT1", "TENANT1",
       [](auto& out) { return directory::SearchPeopleNames("", out, 0, true, "NAME", nullptr); }, tenant1, false},
      {"names C to C, TENANT1", "TENANT1",
       [](auto& out) { return directory::GetAllPeopleNames('C', 'C', out, 0, true, "NAME", nullptr); },
       {"CAROL|Carol Cole|Carol Cole|-|-"}, true},
      {"flat members, TENANT1", "TENANT1",
       [](auto& out) { return directory::GetGroupMemberNames(out, "TEAM", false, true, nullptr); },
       {"CAROL|Carol Cole|000002,SL=1|-|-"}, true},
      {"tenant filter off, TENANT1", "TENANT1",
       [](auto& out) { return directory::SearchPeopleNames("", out, 0, false, "NAME", nullptr); }, everybody, false},
  };
  for (const Case& c : cases) {
    session_.SetTenant(c.tenant);
    std::vector<directory::UserNameId> out;
    EXPECT_TRUE(c.fill(out)) << c.what;
    // The expectation is copied because the table is const and may need sorting.
    std::vector<std::string> rows = Rows(out), expected = c.expected;
    // Sorting both sides, rather than putting them into sets, still lets a duplicate row fail the
    // comparison.
    if (!c.ordered) {
      std::sort(rows.begin(), rows.end());
      std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(rows, expected) << c.what;
  }
  // The access list and the first group calls below expect results without a tenant.
  session_.SetTenant("");

  // Access list: "$GROUP:" grantees with their group's NAME and the letter that begins their key,
  // groups with the letter after their "G".
  std::vector<directory::ACCESSOBJECT> access;
  ASSERT_TRUE(directory::GetObjectAccessList("PHONE", "-", access));
  std::vector<std::string> grantees;
  for (const auto& a : access)
    grantees.push_back(a.name + "|" + a.displayName + "|" + std::to_string(a.group) + "|" +
                       (a.access ? std::string(1, a.access) : "0") + "|" + a.keyName);
  // Rows come in the byte order of their keys, so "A9000001" precedes "AOWNER". "Z0001" gives no
  // access letter, which is written as "0" to keep a zero byte out of the text. SALES shows its
  // NAME, NOBODY has none and shows "$NOBODY", and the "GRP:" of TEAM is stripped.
  EXPECT_EQ(grantees, (std::vector<std::string>{"$GROUP:SALES|Sales Team|1|A|A9000001", "$OWNER|$OWNER|0|A|AOWNER",
                                                "TEAM|TEAM|1|W|GW9000002", "BOB|Bob Brown|0|R|R0001",
                                                "$GROUP:NOBODY|$NOBODY|1|R|R9000002", "CAROL|Carol Cole|0|0|Z0001"}));
  // "-" stands for no suffix, any other second argument shown here is appended after a dash.
  EXPECT_EQ(directory::AccessListObject("PHONE", "-"), "#PHONE");
  EXPECT_EQ(directory::AccessListObject("FAX", "G3"), "#FAX-G3");
  // "#FAX-" and 70 characters would make a 75-character name; the result is empty, not a shortened
  // name that could denote another object.
  EXPECT_EQ(directory::AccessListObject("FAX", std::string(70, 'x')), "");

  // Groups: user groups, lists, main groups (SKILL flag, "#" objects left out, tenant), nested.
  std::vector<directory::Group> groups;
  // The calls share one vector and append to it, so the expectation below is their results in call
  // order.
  EXPECT_TRUE(directory::GetAllGroups(groups));
  EXPECT_TRUE(directory::GetAllDistributionLists(groups));
  EXPECT_TRUE(directory::GetMainGroups(groups, false, false));
  EXPECT_TRUE(directory::GetMainGroups(groups, true, false));
  session_.SetTenant("TENANT1");
  // SALES has no TENANT and drops out here, so SUPPORT alone is added, a second time.
  EXPECT_TRUE(directory::GetMainGroups(groups, false, true));
  session_.SetTenant("");
  EXPECT_TRUE(directory::GetNestedGroupsWithNames(groups, "TEAM", 0, true));
  std::vector<std::string> shown;
  for (const auto& g : groups)
    shown.push_back(std::to_string(g.flags) + "|" + std::to_string(g.isPrivate) + "|" + g.name + "|" +
                    g.displayName + "|" + std::to_string(g.valid));
  // SALES has flags 5, that is 1 for a main group plus 4 for its SKILL; SUPPORT has no SKILL and
  // shows 1. TEAM appears among its own nested groups because its key G2 names it.
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "2|0|TEAMU|Team user group|1", "16|0|NEWS|Newsletter|1", "5|0|SALES|Sales Team|1",
                       "1|0|SUPPORT|Support|1", "1|1|MINE|My friends|1", "1|0|SUPPORT|Support|1",
                       "0|0|SUB|SUB|1", "0|0|TEAM|TEAM|1"}));
}

// The test server's generated fixture keeps groups and lists the way the lists read them: names
// from GROUPATTR and RUNDATTR, members from GROUP keys, lists from RUND objects with GLIST.
TEST_F(PeopleListsE2E, GeneratedFixtureGroupsAndLists) {
  // Seed isn't called, so the groups and lists found are the generator's own.
  testing_server::DirectoryFixtureOptions options;
  options.sharedDomain = kPublic;
  options.privateDomain = kPrivate;
  options.users = 7;
  options.groups = options.lists = 2;
  options.privateGroups = 1;
  options.privateContacts = 0;
  const testing_server::DirectoryFixture fixture = testing_server::GenerateDirectoryFixture(directory_, options);
  std::vector<directory::Group> groups;
  EXPECT_TRUE(directory::GetAllDistributionLists(groups));
  EXPECT_TRUE(directory::GetMainGroups(groups, false, false));
  EXPECT_TRUE(directory::GetMainGroups(groups, true, false));
  std::vector<std::string> shown;
  // Bit 4, the one SKILL sets, is masked out, so this test doesn't depend on whether the generator
  // gives a group a SKILL.
  for (const auto& g : groups)
    shown.push_back(std::to_string(g.flags & ~4u) + "|" + std::to_string(g.isPrivate) + "|" + g.name + "|" +
                    g.displayName);
  EXPECT_EQ(shown, (std::vector<std::string>{"16|0|L000000|Mailing 1", "16|0|L000001|Mailing 2",
                                             "1|0|G000000|Team 1", "1|0|G000001|Team 2",
                                             "1|1|Q000000|Friends 1"}));
  // The member lists are references into the fixture, which must outlive this table.
  const struct {
    const char* group;
    bool isPrivate;
    const std::vector<std::string>& members;
  } cases[] = {{"G000000", false, fixture.groupMembers[0]},
               {"G000001", false, fixture.groupMembers[1]},
               {"Q000000", true, fixture.privateGroupMembers[0]}};
  for (const auto& c : cases) {
    std::vector<directory::UserNameId> out;
    EXPECT_TRUE(directory::GetGroupMemberNames(out, c.group, c.isPrivate, false, nullptr)) << c.group;
    std::vector<std::string> ids;
    for (const auto& e : out) ids.push_back(e.userId);
    // Without this check an empty group read as empty would pass.
    EXPECT_FALSE(c.members.empty()) << c.group;
    EXPECT_EQ(ids, c.members) << c.group;
  }
  // Pins one group to literal ids, so that a change in the generator is noticed and not merely
  // mirrored by the comparison above.
  EXPECT_EQ(fixture.groupMembers[0], (std::vector<std::string>{"U000000", "U000002", "U000004"}));
}

TEST_F(PeopleListsE2E, WorkersStopAtTheNextRecord) {
  const std::size_t aUsers = Seed().size();
  // The stop event set while the third entry is reported: the worker adds no fourth.
  {
    directory::ThreadGetAllPeopleNames worker('A', 'A', 0, false, "NAME");
    // Set before Start so that no entry is reported without the callback. The count includes the
    // entry just added, which is why stopping at 3 leaves exactly three.
    worker.onEntry = [&](std::size_t count) {
      if (count == 3) worker.RequestStop();
    };
    worker.Start();
    // Join returns false for a walk that was cut short and true for one that reached its end.
    EXPECT_FALSE(worker.Join());
    EXPECT_EQ(worker.Entries().size(), 3u);
  }
  {
    // Kind 17 with the third argument true walks deep, as the order shows: both entries come from
    // the nested SUB. The stop must end the outer walk of TEAM as well, or CAROL would follow.
    directory::ThreadGetAllNamesOfGroup worker(17, "TEAM", true, false);
    worker.onEntry = [&](std::size_t count) {
      if (count == 2) worker.RequestStop();
    };
    worker.Start();
    EXPECT_FALSE(worker.Join());
    EXPECT_EQ(Rows(worker.Entries()), (std::vector<std::string>{"ERIN|Erin East|000001|-|-", "BOB|Bob Brown|000002|-|-"}));
  }
  // Unstopped, the same workers walk to the end.
  {
    directory::ThreadGetAllPeopleNames worker('A', 'A', 0, false, "NAME");
    worker.Start();
    EXPECT_TRUE(worker.Join());
    // Equal to the seeded variants of "A", so neither AEON nor BERT is counted.
    EXPECT_EQ(worker.Entries().size(), aUsers);
  }
  // Once logout has begun every filler stops after its next entry, with a worker or without.
  session_.SetLogoutBegun(true);
  std::vector<directory::UserNameId> out;
  // No worker is passed, so the session alone stops the walk. The range holds many more names, and
  // one entry is still added because the check follows it.
  EXPECT_FALSE(directory::GetAllPeopleNames('A', 'B', out, 0, false, "NAME", nullptr));
  EXPECT_EQ(out.size(), 1u);
  // Cleared so that the next size counts the group call's entries alone.
  out.clear();
  EXPECT_FALSE(directory::GetGroupMemberNames(out, "TEAM", false, false, nullptr));
  EXPECT_EQ(out.size(), 1u);
  session_.SetLogoutBegun(false);
}

TEST_F(PeopleListsE2E, RemoveFromAllGroupsRemovesExactlyTheUsersEntries) {
  Seed();
  // A deleted record stays in Records() with nonzero flags, so live ones are picked by flags 0.
  // Each is named by domain, class, object and key.
  const auto live = [&] {
    std::set<std::string> out;
    for (const T_CORREL& r : directory_.Records())
      if (r.flags == 0) out.insert(std::string(r.domain) + "|" + r.classname + "|" + r.classvalue + "|" + r.keyname);
    return out;
  };
  const std::set<std::string> before = live();
  EXPECT_TRUE(directory::RemoveUserFromGroups("BOB"));
  const std::set<std::string> after = live();
  std::set<std::string> removed;
  // set_difference needs sorted ranges, which std::set provides.
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                      std::inserter(removed, removed.end()));
  // The list entry is found through BOB's SMTP address, not his id. BOBBY's entries stay, as do
  // CAROL's and BOB's own USER records, and the private group is cleaned along with the public
  // ones.
  EXPECT_EQ(removed, (std::set<std::string>{"TESTSRV/PRIV|GROUP|MINE|000001", "TESTSRV|GROUP|#PHONE|R0001",
                                            "TESTSRV|GROUP|SUB|000002", "TESTSRV|GROUP|TEAM|000001,SL=1",
                                            "TESTSRV|GLIST|NEWS|1"}));
  // Together with the exact set above, this shows that the removal added no record under a new
  // key.
  EXPECT_TRUE(std::includes(before.begin(), before.end(), after.begin(), after.end()));
  // Nothing of BOB is left to remove.
  EXPECT_TRUE(directory::RemoveUserFromGroups("BOB"));
  // A second removal finds nothing, still succeeds and changes nothing.
  EXPECT_EQ(live(), after);
}

// Deletions go in batches of at most 30 ids; a failed batch stops the rest.
TEST_F(PeopleListsE2E, DeleteRecordIdsInBatches) {
  std::vector<std::uint32_t> ids;
  // 61 is two full batches and one id more, the smallest count that needs a third request after
  // two full ones.
  for (int i = 0; i < 61; ++i) {
    const std::string key = "K" + std::to_string(i);
    Put(kPublic, "GROUP", "BIG", key.c_str(), "X");
  }
  for (const T_CORREL& r : directory_.Records()) ids.push_back(r.a_id);
  // Every record's id is collected, so this also proves that the directory held nothing but the 61
  // keys.
  ASSERT_EQ(ids.size(), 61u);
  // Counts the delete requests received so far; the test compares two readings, so earlier traffic
  // doesn't matter.
  const auto deletes = [&] {
    std::size_t n = 0;
    for (const auto& r : server_.ReceivedMessages()) n += r.message.request_type() == SMI_DBA_DELETE;
    return n;
  };
  const std::size_t before = deletes();
  EXPECT_TRUE(directory::DeleteRecordIds(ids));
  EXPECT_EQ(deletes() - before, 3u);  // 30 + 30 + 1
  std::size_t left = 0;
  for (const T_CORREL& r : directory_.Records()) left += r.flags == 0;
  EXPECT_EQ(left, 0u);
  // An empty list counts as success, so a caller needn't test for it first.
  EXPECT_TRUE(directory::DeleteRecordIds({}));
}

}  // namespace

#endif  // TPX_PROGRAM
