/*
 * Checks how journal entries become a call list, a list of recent numbers and a redial. An
 * in-memory journal takes the place of the phone database, and LoadCallList walks it from the
 * newest key to the oldest. State carries over between loads: a later load stops at the newest key
 * of the one before, and SetUsers empties the lists without losing what counts as already seen.
 * SetUsers has to come before the first load, because without a user nothing is read.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "telephony/call_list.h"
#include "telephony/phone.h"
#include "telephony_fake_host.h"

namespace telephony {
namespace {

// The phone database as the directory orders it: by class, class value and key. A read below
// the first key of the user's object returns the neighbouring object's entry, as the directory
// does.
struct FakeJournal : PhoneJournal {
  using Id = std::tuple<std::string, std::string, std::string>;

  // Adding an existing key replaces its value and also gives it a new record id.
  void Add(const std::string& user, const std::string& key, const std::string& value) {
    entries[{"USER", user, key}] = {value, next_id++};
  }
  // Finds the greatest entry strictly below the key: lower_bound gives the first entry not below
  // it, and one step back is the predecessor. The key itself need not exist.
  std::optional<Entry> ReadPreviousKey(const std::string& database, const std::string& user,
                                       const std::string& key) override {
    // Counted before the database check, so reads that find nothing count too.
    ++reads;
    if (database != "correlphone") return std::nullopt;
    auto it = entries.lower_bound({"USER", user, key});
    if (it == entries.begin()) return std::nullopt;
    --it;
    const auto& [cls, value_of_class, k] = it->first;
    return Entry{cls, value_of_class, k, it->second.first};
  }
  std::optional<std::uint32_t> ReadRecordId(const std::string&, const std::string& user,
                                            const std::string& key) override {
    const auto it = entries.find({"USER", user, key});
    if (it == entries.end()) return std::nullopt;
    return it->second.second;
  }

  std::map<Id, std::pair<std::string, std::uint32_t>> entries;
  std::uint32_t next_id = 100;
  int reads = 0;
};

class CallListTest : public ::testing::Test {
 protected:
  CallListTest() {
    own.SetDevice("200");
    journal.Add("ALICE", "260101120000001", "SO|999|x|1");  // another user's object before ours
    // S sorts after the digits, so this entry lies above the date keys. The three reads counted in
    // the reload test leave no room for it.
    journal.Add("ME", "STATE", "whatever");
  }
  FakeTelephonyHost host;
  CTelephone own{host};
  FakeJournal journal;
};

TEST(CallListEntryTest, FieldsCodesAndTwoDigitYears) {
  struct Case {
    const char* key;
    const char* value;
    std::int32_t incoming, kind;
    const char* number;
    std::uint32_t extra;
    std::uint8_t century, year;
  };
  // The code before the first bar gives direction and kind: UI is 1 and 0, SI 1 and 1, UO 0 and 2,
  // SO 0 and 3; an unlisted code or an empty value also gives 0 and 3. The century turns at 90:
  // year 89 is 2089, year 90 is 1990. An extra field that is no number gives 0, and text after a
  // further bar is ignored.
  const Case cases[] = {
      {"050317084500123", "UI|301|x|42", 1, 0, "301", 42, 20, 5},
      {"951231235959000", "SI|302", 1, 1, "302", 0, 19, 95},
      {"890101000000000", "UO|303|x|7|more", 0, 2, "303", 7, 20, 89},
      {"900101000000000", "SO|304|x|nope", 0, 3, "304", 0, 19, 90},
      {"000229120000000", "XX|305|x|5", 0, 3, "305", 5, 20, 0},
      {"261301000000000", "UI", 1, 0, "", 0, 0, 0},  // month 13: no date
      {"short", "", 0, 3, "", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // The third argument is the last-seen key. Sixteen nines sort above a fifteen-digit key, so
    // the digit keys here cannot count as newer.
    const CallListEntry e = MakeCallListEntry(c.key, c.value, std::string(16, '9'));
    EXPECT_EQ(e.incoming, c.incoming);
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.number, c.number);
    EXPECT_EQ(e.value, c.extra);
    EXPECT_EQ(e.date[0], c.century);
    EXPECT_EQ(e.date[1], c.year);
    EXPECT_FALSE(e.is_new);
  }
  const CallListEntry e = MakeCallListEntry("050317084512123", "UI|1", "050317084500000");
  // The last three digits of the key, 123, do not reach the date; its eighth element stays 0.
  EXPECT_EQ((std::vector<int>{e.date[2], e.date[3], e.date[4], e.date[5], e.date[6], e.date[7]}),
            (std::vector<int>{3, 17, 8, 45, 12, 0}));
  // New takes both a key above the last-seen one and the code UI; the same key with SI is not new.
  EXPECT_TRUE(e.is_new);
  EXPECT_FALSE(MakeCallListEntry("050317084512123", "SI|1", "050317084500000").is_new);
}

TEST_F(CallListTest, EmptyJournalAndMissingSessionData) {
  own.LoadCallList(journal, true);  // no user yet: nothing read
  EXPECT_EQ(journal.reads, 0);
  EXPECT_FALSE(own.CallListLoaded());

  own.SetUsers("ME", "NODE");
  own.LoadCallList(journal, true);
  // Stepping below the user's keys returns ALICE's entry here, so the empty list shows that the
  // load checks whose object it was given.
  EXPECT_TRUE(own.CallList().empty());
  // A load that finds no calls still counts as done.
  EXPECT_TRUE(own.CallListLoaded());
  EXPECT_EQ(own.NewestKey(), std::string(15, '9'));
}

TEST_F(CallListTest, LoadsThenReloadsOnlyNewCalls) {
  journal.Add("ME", "260101100000001", "SO|301|x|1");
  journal.Add("ME", "260101110000001", "UI|302|x|2");
  journal.Add("ME", "260101120000001", "UO|301|x|3");
  journal.Add("ME", "260101130000001", "SI||x|4");
  own.SetUsers("ME", "NODE");
  own.LoadCallList(journal, true);
  EXPECT_EQ(own.CallList().size(), 4u);
  EXPECT_EQ(own.NewestKey(), "260101130000001");
  EXPECT_EQ(own.LastLoadKeys(), (std::vector<std::string>{"260101130000001", "260101120000001",
                                                          "260101110000001", "260101100000001"}));
  // Going back from the newest: 13:00 has no number and is skipped, 12:00 gives 301, 11:00 gives
  // 302, and 10:00 repeats 301.
  EXPECT_EQ(own.RecentNumbers(), (std::vector<std::string>{"301", "302"}));
  // The first load after program start marks nothing as new.
  for (const auto& [key, entry] : own.CallList()) EXPECT_FALSE(entry.is_new) << key;

  journal.Add("ME", "260101140000001", "UI|303|x|5");
  journal.Add("ME", "260101150000001", "SO|304|x|6");
  journal.reads = 0;
  own.LoadCallList(journal, true);
  EXPECT_EQ(journal.reads, 3);  // two new entries, then the newest of the last load
  EXPECT_EQ(own.CallList().size(), 6u);
  EXPECT_EQ(own.LastLoadKeys(),
            (std::vector<std::string>{"260101150000001", "260101140000001"}));
  // New numbers go in front of those kept from the first load, the newest of them first.
  EXPECT_EQ(own.RecentNumbers(), (std::vector<std::string>{"304", "303", "301", "302"}));

  // A new login: the last-seen key is the newest loaded, so only newer missed calls are new.
  own.SetUsers("ME", "NODE");
  EXPECT_TRUE(own.CallList().empty());
  EXPECT_TRUE(own.RecentNumbers().empty());
  journal.Add("ME", "260101160000001", "UI|305|x|7");
  own.LoadCallList(journal, false);
  // With false the load keeps no list of its keys, though the entries themselves arrive.
  EXPECT_TRUE(own.LastLoadKeys().empty());
  EXPECT_TRUE(own.CallList().at("260101160000001").is_new);
  // Also a UI call, but its key lies below 260101150000001, the newest of the previous load.
  EXPECT_FALSE(own.CallList().at("260101140000001").is_new);
  EXPECT_EQ(own.CallList().size(), 7u);
}

TEST_F(CallListTest, RecentNumbersHoldSixteenDistinctNewestFirst) {
  for (int i = 0; i < 20; ++i) {
    // Fifteen digits and the terminating NUL: 4 for 2601, 2 for the day, 9 for the rest.
    char key[16];
    std::snprintf(key, sizeof key, "2601%02d100000001", i + 1);
    journal.Add("ME", key, "SO|" + std::to_string(300 + i % 18) + "|x|0");
  }
  own.SetUsers("ME", "NODE");
  own.LoadCallList(journal, false);
  // Twenty calls use the 18 numbers 300 to 317. From the last day back the list takes 301, 300 and
  // then 317 down to 304, which makes sixteen; 303 and 302 no longer fit.
  ASSERT_EQ(own.RecentNumbers().size(), 16u);
  EXPECT_EQ(own.RecentNumbers().front(), "301");  // day 20: 300 + 19 % 18
  journal.Add("ME", "260201100000001", "SO|555|x|0");
  journal.Add("ME", "260202100000001", "SO|301|x|0");  // already listed: stays where it is
  own.LoadCallList(journal, false);
  ASSERT_EQ(own.RecentNumbers().size(), 16u);
  EXPECT_EQ(own.RecentNumbers()[0], "555");
  // Had 301 moved up for its newer call, it would stand before 555.
  EXPECT_EQ(own.RecentNumbers()[1], "301");
}

TEST_F(CallListTest, RecordIdsRemovalAndRedial) {
  journal.Add("ME", "260101100000001", "SO|301|x|1");
  journal.Add("ME", "260101110000001", "UO|301|x|1");
  journal.Add("ME", "260101120000001", "SO|301|x|1");
  journal.Add("ME", "260101130000001", "SO|302|x|1");
  own.SetUsers("ME", "NODE");
  own.LoadCallList(journal, false);

  const auto id = [&](const char* key) { return *journal.ReadRecordId("", "ME", key); };
  EXPECT_EQ(own.FindCallListRecords(journal, "260101100000001", false),
            (std::vector<std::uint32_t>{id("260101100000001")}));
  // True takes in the entries with the same number and code: 10:00 and 12:00 are both SO with 301,
  // while 11:00 is UO and stays out.
  EXPECT_EQ(own.FindCallListRecords(journal, "260101100000001", true),
            (std::vector<std::uint32_t>{id("260101100000001"), id("260101120000001")}));
  EXPECT_TRUE(own.FindCallListRecords(journal, "missing", true).empty());

  own.RemoveCallListEntries("260101120000001", true);
  // The 10:00 entry went along with the 12:00 one, leaving UO 301 and SO 302.
  EXPECT_EQ(own.CallList().size(), 2u);
  EXPECT_TRUE(own.CallList().count("260101110000001"));

  // Redial: the newest entry, through Phone::Call on an idle phone.
  own.state = kStateIdle;
  EXPECT_TRUE(own.RedialLast(nullptr));
  EXPECT_EQ(host.Texts(),
            (std::vector<std::string>{"PHONECALL CALLER=200 CALLEE=302 COMPUTER=PC1"}));
  own.RemoveCallListEntries("260101130000001", false);
  EXPECT_FALSE(own.RedialLast(nullptr));
}

TEST_F(CallListTest, PartyNamesFollowTheDirection) {
  host.user_phones = {{"BOB", "301"}};
  host.real_names = {{"BOB", "Bob Miller"}, {"ME", "Me Myself"}};
  CallListEntry in = MakeCallListEntry("260101100000001", "SI|301", "");
  CallListEntry out = MakeCallListEntry("260101100000001", "SO|777", "");
  // For an incoming call the caller is the other party, found as BOB through 301, and the callee
  // is the user.
  EXPECT_EQ(CallerName(host, own, in, false), "Bob Miller");
  EXPECT_EQ(CalleeName(host, in), "Me Myself");
  EXPECT_EQ(CallerNumber(host, own, in, false), "301");
  EXPECT_EQ(CalleeNumber(own, in), "200");
  // An outgoing call swaps the roles. No user has 777, so the callee has a number but no name.
  EXPECT_EQ(CallerName(host, own, out, false), "Me Myself");
  EXPECT_EQ(CalleeName(host, out), "");
  EXPECT_FALSE(CalleeUserId(host, out.incoming, out.number).solved);
  EXPECT_EQ(CalleeNumber(own, out), "777");

  CallListEntry unknown = MakeCallListEntry("260101100000001", "UI| ", "");
  // With true a blank number becomes Unknown, and a number without a user is shown in place of the
  // name.
  EXPECT_EQ(CallerName(host, own, unknown, true), "Unknown");
  EXPECT_EQ(CallerNumber(host, own, unknown, true), "Unknown");
  unknown.number = "888";
  EXPECT_EQ(CallerName(host, own, unknown, true), "888");
  EXPECT_EQ(PartyText(host, "  x ", true), "x");
  EXPECT_EQ(PartyText(host, "  ", false), "  ");
}

}  // namespace
}  // namespace telephony
