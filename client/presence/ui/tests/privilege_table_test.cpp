// The privilege rows over (mode, own, target and deny sets): row states, images, what the boxes
// let change, and the sets given back, whose stored texts Python's int(s, 16) judges bit by bit.
#include "client_presence_ui/privilege_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "testing/python_tool.h"

namespace {

using namespace presence_ui;

// Checks the privilege rows and their bit sets without a window or a server. Each table test
// builds a PrivilegeTable from the one catalog and a choice of sets, may click boxes by row index,
// and then reads the row images or the sets that Collect returns. Rows are looked up by name, so
// the tests do not depend on their order. The stored texts are checked by a separate Python
// calculation, so that an error in the C++ bit order cannot confirm itself.
constexpr int kSup = 1;
// The bit numbers start at 1 and leave gaps: 9 is the first bit of the second byte and 200 the
// last bit of byte 25, so saved texts of different lengths arise. The two SFT_ entries are listed
// in the folder modes only.
const std::vector<PrivilegeCatalogEntry> kCatalog = {
    {"SYS_SUPERVISOR", 1, "Supervisor"}, {"SND_FAX", 2, "Send faxes"},  {"SND_SMS", 3, "Send SMS"},
    {"SFT_GROUP", 4, "Group folder"},    {"SFT_OWNER", 5, "Owner"},     {"SYS_ADMIN", 9, "Administer"},
    {"SYS_HIGH", 200, "High"},
};

PrivilegeBits Bits(std::initializer_list<int> bits) {
  PrivilegeBits b;
  for (int n : bits) b.Set(n);
  return b;
}

// An unknown name fails the test but still returns 0, so the caller goes on with the first row and
// later messages may be about that row.
std::size_t RowOf(const PrivilegeTable& t, const std::string& name) {
  for (std::size_t i = 0; i < t.rows().size(); ++i)
    if (t.rows()[i].name == name) return i;
  ADD_FAILURE() << "no row " << name;
  return 0;
}

struct Shown {
  const char* name;
  int allow, deny, effective;
};

// Only the rows named are checked; a case says nothing about the others. The allow image is worked
// out by the row from its state, while the deny and effect images are read as they stand.
void ExpectRows(const PrivilegeTable& t, const std::vector<Shown>& rows, const std::string& what) {
  for (const Shown& s : rows) {
    const PrivilegeRow& r = t.rows()[RowOf(t, s.name)];
    EXPECT_EQ(s.allow, r.AllowImage()) << what << ": " << s.name;
    EXPECT_EQ(s.deny, r.deny) << what << ": " << s.name;
    EXPECT_EQ(s.effective, r.effective) << what << ": " << s.name;
  }
}

TEST(PrivilegeTable, RowStatesAndImagesByModeAndSets) {
  struct Case {
    const char* what;
    PrivilegeMode mode;
    bool mayGrantSupervisor;
    // In order: the own allow set, the own deny set, the target's allow set and its deny set. In
    // Group mode the target sets are the ones edited; in User mode they are the group's and show
    // up grey.
    PrivilegeSets sets;
    std::vector<Shown> rows;
  } cases[] = {
      {"a supervisor group greys its other grants",
       PrivilegeMode::Group,
       true,
       {{}, {}, Bits({kSup, 2}), {}},
       {{"SYS_SUPERVISOR", kImageTick, kImageBox, kImageGreyTick},
        {"SND_FAX", kImageGreyTick, kImageBox, kImageGreyTick},
        {"SND_SMS", kImageBox, kImageBox, kImageGreyBox}}},
      {"an ungrantable supervisor row is grey and has no effect image",
       PrivilegeMode::Group,
       false,
       {{}, {}, Bits({2}), {}},
       {{"SYS_SUPERVISOR", kImageGreyBox, kImageBox, kImageNone}, {"SND_FAX", kImageTick, kImageBox, kImageGreyTick}}},
      {"a user sees the group's grants grey and the own ones ticked",
       PrivilegeMode::User,
       true,
       {Bits({3}), {}, Bits({2}), Bits({9})},
       {{"SND_FAX", kImageGreyTick, kImageBox, kImageGreyTick},
        {"SND_SMS", kImageTick, kImageBox, kImageGreyTick},
        {"SYS_ADMIN", kImageBox, kImageGreyTick, kImageGreyBox}}},
      {"a denied grant is not in effect",
       PrivilegeMode::Group,
       true,
       {{}, {}, Bits({3}), Bits({3})},
       {{"SND_SMS", kImageTick, kImageTick, kImageGreyBox}}},
      {"a denied supervisor greys every deny box",
       PrivilegeMode::Group,
       true,
       {{}, {}, Bits({2}), Bits({kSup})},
       {{"SYS_SUPERVISOR", kImageBox, kImageTick, kImageGreyBox},
        {"SND_FAX", kImageTick, kImageGreyTick, kImageGreyBox}}},
      {"presence privileges have no supervisor", PrivilegeMode::UserPresence, true, {Bits({kSup, 3}), {}, {}, {}},
       {{"SYS_SUPERVISOR", kImageTick, kImageNone, kImageNone}, {"SND_FAX", kImageBox, kImageNone, kImageNone}}},
  };
  for (const Case& c : cases) {
    const bool presence = IsPresenceMode(c.mode);
    // The presence modes pass -1 as the supervisor bit, which makes bit 1 a plain privilege. That
    // is why SND_FAX stays an empty box in the last case although SYS_SUPERVISOR is ticked.
    PrivilegeTable t(c.mode, presence ? -1 : kSup, c.mayGrantSupervisor);
    t.Build(kCatalog, c.sets);
    ExpectRows(t, c.rows, c.what);
  }
}

TEST(PrivilegeTable, FolderRightsAloneListTheFolderPrivileges) {
  for (PrivilegeMode mode : {PrivilegeMode::Group, PrivilegeMode::User, PrivilegeMode::GroupPresence,
                             PrivilegeMode::UserPresence, PrivilegeMode::FolderRead, PrivilegeMode::FolderWrite}) {
    PrivilegeTable t(mode, kSup, true);
    t.Build(kCatalog, {});
    std::vector<std::string> names;
    for (const auto& r : t.rows()) names.push_back(r.name);
    const bool folder = IsFolderMode(mode);
    EXPECT_EQ(folder, std::find(names.begin(), names.end(), "SFT_GROUP") != names.end());
    EXPECT_EQ(folder, std::find(names.begin(), names.end(), "SFT_OWNER") != names.end());
    // The catalog has seven entries; without the two SFT_ ones five remain. The highest bit is 200
    // in both cases, as SYS_HIGH is listed in every mode.
    EXPECT_EQ(folder ? 7u : 5u, names.size());
    EXPECT_EQ(200, t.HighestBit());
  }
}

TEST(PrivilegeTable, BoxesThatMayNotChangeRefuseTheClick) {
  PrivilegeTable group(PrivilegeMode::Group, kSup, false);
  group.Build(kCatalog, {{}, {}, Bits({2}), Bits({kSup})});
  EXPECT_FALSE(group.ClickAllow(RowOf(group, "SYS_SUPERVISOR")));  // fixed
  EXPECT_FALSE(group.ClickDeny(RowOf(group, "SND_FAX")));          // greyed by the denied supervisor
  // A denied supervisor locks the other deny boxes, not the allow boxes, so this grant can still
  // be changed.
  EXPECT_TRUE(group.ClickAllow(RowOf(group, "SND_SMS")));

  PrivilegeTable user(PrivilegeMode::User, kSup, true);
  user.Build(kCatalog, {{}, {}, Bits({2}), {}});
  EXPECT_FALSE(user.ClickAllow(RowOf(user, "SND_FAX")));  // the group's grant

  PrivilegeTable presence(PrivilegeMode::UserPresence, -1, true);
  presence.Build(kCatalog, {});
  // Presence rows have no deny box, so any row would do; the first is taken.
  EXPECT_FALSE(presence.ClickDeny(0));
}

TEST(PrivilegeTable, TheSupervisorRowCascades) {
  PrivilegeTable t(PrivilegeMode::Group, kSup, true);
  t.Build(kCatalog, {{}, {}, Bits({2}), {}});
  ASSERT_TRUE(t.ClickAllow(RowOf(t, "SYS_SUPERVISOR")));
  ExpectRows(t, {{"SND_FAX", kImageGreyTick, kImageBox, kImageGreyTick}, {"SND_SMS", kImageGreyTick, kImageBox, kImageGreyTick}},
             "supervisor on");
  // Stored: the supervisor right and the one own grant, not every privilege it implies.
  EXPECT_EQ(Bits({kSup, 2}), t.Collect().target_allow);
  // The second click takes the supervisor right away again. SND_FAX returns to its own tick and
  // SND_SMS to an empty box, so the cascade must not overwrite the rows' own grants.
  ASSERT_TRUE(t.ClickAllow(RowOf(t, "SYS_SUPERVISOR")));
  ExpectRows(t, {{"SND_FAX", kImageTick, kImageBox, kImageGreyTick}, {"SND_SMS", kImageBox, kImageBox, kImageGreyBox}},
             "supervisor off");
  EXPECT_EQ(Bits({2}), t.Collect().target_allow);

  ASSERT_TRUE(t.ClickDeny(RowOf(t, "SYS_SUPERVISOR")));
  // The allow tick stays and only the effect goes: denying the supervisor suspends the grant
  // without removing it, and the next click brings the effect back.
  ExpectRows(t, {{"SND_FAX", kImageTick, kImageGreyTick, kImageGreyBox}}, "supervisor denied");
  ASSERT_TRUE(t.ClickDeny(RowOf(t, "SYS_SUPERVISOR")));
  ExpectRows(t, {{"SND_FAX", kImageTick, kImageBox, kImageGreyTick}}, "supervisor allowed again");
}

// The texts the rows give back, judged by Python: int(s, 16) and bit n in byte (n - 1) / 8.
TEST(PrivilegeTable, SavedSetsAreTheShortestTextsThatHoldTheirBits) {
  struct Saved {
    std::string text;
    std::vector<int> bits;
  };
  std::vector<Saved> saved;
  // Pairs each text with the bits it must hold, for the Python run below. A set that has no stored
  // text ends the lambda before anything is added.
  auto keep = [&](const PrivilegeBits& b, std::vector<int> bits) {
    const auto text = b.StoredText();
    ASSERT_TRUE(text.has_value());
    saved.push_back({*text, bits});
  };

  // A user keeps the group's grant out of the own set; the own tick and a deny tick are stored.
  PrivilegeTable user(PrivilegeMode::User, kSup, true);
  user.Build(kCatalog, {Bits({3}), {}, Bits({2}), {}});
  ASSERT_TRUE(user.ClickAllow(RowOf(user, "SYS_ADMIN")));
  ASSERT_TRUE(user.ClickDeny(RowOf(user, "SYS_HIGH")));
  const PrivilegeSets u = user.Collect();
  // Bit 3 is 04 in the first byte and bit 9 is 01 in the second, so the text is "0401".
  keep(u.own_allow, {3, 9});
  keep(u.own_deny, {200});
  EXPECT_FALSE(u.own_allow.Test(2));

  // A group: cleared and added bits; bits outside the catalog are kept.
  PrivilegeTable group(PrivilegeMode::Group, kSup, true);
  // Bit 130 has no row. A table that rebuilt the set from its rows alone would drop it on saving.
  PrivilegeBits stored = Bits({2, 3, 130});
  group.Build(kCatalog, {{}, {}, stored, {}});
  // SND_FAX is ticked at the start, so this click clears bit 2, and the next one adds bit 200.
  ASSERT_TRUE(group.ClickAllow(RowOf(group, "SND_FAX")));
  ASSERT_TRUE(group.ClickAllow(RowOf(group, "SYS_HIGH")));
  keep(group.Collect().target_allow, {3, 130, 200});

  // The empty set must still give one zero byte, "00": Python takes the text as the first word of
  // the line and needs a number there.
  keep(Bits({}), {});
  // The next three sit on byte limits: 8 is the last bit of one byte, 9 the first that needs two,
  // and 248 the last of 31 bytes, which makes 62 digits.
  keep(Bits({8}), {8});
  keep(Bits({9}), {9});
  keep(Bits({248}), {248});
  // Bits 249 and 250 need 64 digits: more than a directory value holds.
  EXPECT_FALSE(Bits({250}).StoredText().has_value());
  EXPECT_FALSE(Bits({2, 249}).StoredText().has_value());

  // One line per set, the text first and then its bits, such as "0401 3 9".
  std::ostringstream input;
  for (const Saved& s : saved) {
    input << s.text;
    for (int n : s.bits) input << ' ' << n;
    input << '\n';
  }
  // The first two digits are byte 0, hence the shift by nbytes - 1 - k. A text counts as shortest
  // if its highest bit lies in the last byte: for bit 9 and two bytes, 8 < 9 <= 16.
  const std::string verdict = testing_support::RunPython(R"(
import sys
for line in sys.stdin:
    parts = line.split()
    s, want = parts[0], sorted(int(p) for p in parts[1:])
    v, nbytes = int(s, 16), len(s) // 2
    byte = lambda k: (v >> (8 * (nbytes - 1 - k))) & 0xFF
    got = [n for n in range(1, 8 * nbytes + 1) if byte((n - 1) // 8) >> ((n - 1) % 8) & 1]
    shortest = nbytes * 8 - 8 < (max(want) if want else 1) <= nbytes * 8
    if len(s) % 2 or got != want or not shortest or len(s) > 63:
        print("bad", s, got, want)
print("checked")
)",
                                                         input.str());
  // A wrong set puts a "bad" line in front, and a script that breaks off never prints "checked",
  // so both fail here.
  EXPECT_EQ("checked\n", verdict);
}

TEST(PrivilegeBits, StoredTextsAreReadAsTheDirectoryLibraryReadsThem) {
  // 64 digits are one more than a value may have, even if all of them are zero.
  EXPECT_FALSE(PrivilegeBits::Parse(std::string(64, '0')).has_value());
  EXPECT_FALSE(PrivilegeBits::Parse("0G").has_value());
  // The text has 63 digits. The last one has no partner and counts as the high half, so byte 31 is
  // 10 hex, which is bit 31 * 8 + 5 = 253.
  const auto odd = PrivilegeBits::Parse(std::string(62, '0') + "1");  // the high half of byte 31
  ASSERT_TRUE(odd.has_value());
  EXPECT_EQ(253, odd->Highest());  // beyond the catalog, but kept, so that a store does not cut it
  // Writing bit 253 in whole bytes would take 32 of them, thus 64 digits, so the set can be read
  // but not written back.
  EXPECT_FALSE(odd->StoredText().has_value());
  const auto empty = PrivilegeBits::Parse("");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->None());
  // Byte 0 is 01, which is bit 1; byte 1 is 02, which is bit 8 + 2 = 10.
  EXPECT_EQ(Bits({1, 10}), *PrivilegeBits::Parse("0102"));
}

}  // namespace
