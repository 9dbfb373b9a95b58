// Per-user conversion settings: the cache serves from memory within its lifetime and reads the
// directory again after it (injected clock), group fall-back, free variables with user override,
// and the plain entry points' codes over a fake conversion engine.
#include "dba/user_settings_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "directory_fixture.h"
#include "read_failures.h"

namespace {

using dba_test::Sent;

// Records what it was asked and answers from the parameters.
class FakeEngine : public dba::nco::Engine {
 public:
  // Parameters of the latest call; a later call overwrites them, so a test looks at them right
  // after the call it means.
  dba::nco::ConversionParams last;
  dba::nco::VariableSet EmptyVariableSet() override { return {}; }
  std::string Normalize(const dba::nco::ConversionParams& p) override {
    // Stored before the exceptions below, so the parameters can be seen after a failed call too.
    last = p;
    if (p.number == "bad(") throw dba::nco::InvalidExpressionException("bad");
    if (p.number == "nowhere") throw dba::nco::NoRuleMatchedException("no rule");
    // Stands for an error outside the engine's own exception types, which the entry points are
    // expected to let through.
    if (p.number == "oops") throw std::logic_error("other");
    return "+49 " + p.number;
  }
  std::string Localize(const dba::nco::ConversionParams& p) override {
    last = p;
    // Lets a user without a connect point provoke the missing-property code.
    if (p.connect_point.empty()) throw dba::nco::MissingPropertyException("connect point");
    return p.connect_point + ":" + p.number;
  }
  int CallType(const dba::nco::ConversionParams& p) override {
    last = p;
    return 3;
  }
  std::vector<std::string> ConnectPointNames(const std::string& client) override { return {client + "-1", client + "-2"}; }
};

class UserSettings : public dba_test::DirectoryTest {
 protected:
  void SetUp() override {
    DirectoryTest::SetUp();
    // The cache outlives a case, so entries from an earlier one have to go before this directory
    // is used.
    dba::ClearUserSettingsCache();
    // The clock reads now_ at each call, so a case moves time by adding seconds. It refers to the
    // fixture and is taken out again in TearDown, as is the engine.
    dba::SetUserSettingsClock([this] { return now_.load(); });
    dba::nco::SetEngine(&engine_);
    Put("SYS", "USER", "ALICE", "GROUP", "SALES");
    Put("SYS", "USER", "ALICE", "NCO_TUI_CONN_PT", "DESK");
    Put("SYS", "USER", "ALICE", "NCO_VAR_1", "Area=089");
    // This value has no equals sign and the next one has two. Neither reaches the variable set; a
    // variable needs exactly one.
    Put("SYS", "USER", "ALICE", "NCO_VAR_2", "broken");
    Put("SYS", "USER", "ALICE", "NCO_VAR_3", "a=b=c");
    Put("SYS", "USER", "SALES", "NCO_GUI_CONN_PT", "OFFICE");
    Put("SYS", "USER", "SALES", "NCO_LOCATION", "Munich");
    Put("SYS", "USER", "SALES", "NCO_VAR_1", "Area=040");
    Put("SYS", "USER", "SALES", "NCO_VAR_2", "Trunk=0");
    Put("SYS", "USER", "BOB", "NCO_GUI_PREFIX", "9");
  }
  void TearDown() override {
    dba::nco::SetEngine(nullptr);
    dba::SetUserSettingsClock(nullptr);
    dba::ClearUserSettingsCache();
    DirectoryTest::TearDown();
  }
  // Atomic because one thread advances it while others read the clock.
  std::atomic<std::uint32_t> now_{1'000'000};
  FakeEngine engine_;
};

TEST_F(UserSettings, CacheServesWithinItsLifetimeAndRefreshesAfter) {
  char value[64];
  ASSERT_TRUE(dba::GetUserSetting("SALES", "NCO_LOCATION", value));
  EXPECT_STREQ(value, "Munich");
  EXPECT_FALSE(dba::GetUserSetting("SALES", "NCO_TUI_CONN_PT", value));  // absent: cached as empty
  // The directory changes behind the cache, which is not told, so old answers show that memory was
  // used.
  Put("SYS", "USER", "SALES", "NCO_LOCATION", "Berlin");
  Put("SYS", "USER", "SALES", "NCO_TUI_CONN_PT", "HALL");
  Sent().clear();
  now_ += 59;
  EXPECT_TRUE(dba::GetUserSetting("SALES", "NCO_LOCATION", value));
  EXPECT_STREQ(value, "Munich");
  EXPECT_FALSE(dba::GetUserSetting("SALES", "NCO_TUI_CONN_PT", value));
  // Both answers came without a request, also the one for the absent setting.
  EXPECT_TRUE(Sent().empty());
  // Names are compared byte for byte.
  EXPECT_FALSE(dba::GetUserSetting("sales", "NCO_LOCATION", value));
  Sent().clear();
  // 59 + 62 = 121 seconds have now passed.
  now_ += 62;  // 121 seconds after the first read: swept
  EXPECT_TRUE(dba::GetUserSetting("SALES", "NCO_LOCATION", value));
  EXPECT_STREQ(value, "Berlin");
  EXPECT_TRUE(dba::GetUserSetting("SALES", "NCO_TUI_CONN_PT", value));
  EXPECT_STREQ(value, "HALL");
  // One request for each of the two settings, so the old entries were dropped and read anew.
  EXPECT_EQ(Sent().size(), 2u);
}

TEST_F(UserSettings, FailedReadIsNotCached) {
  char value[64];
  // Unlike an absent setting, a failed read leaves nothing in the cache. The next call asks again
  // although the clock has not moved.
  dba_test::FailReadsMentioning(directory_, {"NCO_LOCATION"});
  EXPECT_FALSE(dba::GetUserSetting("SALES", "NCO_LOCATION", value));
  dba_test::FailNoReads(directory_);
  EXPECT_TRUE(dba::GetUserSetting("SALES", "NCO_LOCATION", value));
  EXPECT_STREQ(value, "Munich");
}

TEST_F(UserSettings, ConnectPointsAndVariablesFallBackOnTheGroup) {
  EXPECT_EQ(dba::nco::GetConnectPoint("GUI", "ALICE"), "OFFICE");  // the group's
  EXPECT_EQ(dba::nco::GetConnectPoint("TUI", "ALICE"), "DESK");    // her own
  // The client type becomes part of the key with its case kept, so "gui" does not find
  // NCO_GUI_CONN_PT.
  EXPECT_EQ(dba::nco::GetConnectPoint("gui", "ALICE"), "");
  EXPECT_EQ(dba::nco::GetConnectPoint("GUI", "BOB"), "");          // no group
  // A null group is looked up from the user's GROUP entry, here SALES. An empty group means none,
  // and an empty user gives nothing even when a group is named.
  EXPECT_EQ(dba::GetUserOrGroupSetting("NCO_LOCATION", "ALICE", nullptr), "Munich");
  EXPECT_EQ(dba::GetUserOrGroupSetting("NCO_LOCATION", "ALICE", ""), "");
  EXPECT_EQ(dba::GetUserOrGroupSetting("NCO_LOCATION", "", "SALES"), "");

  dba::nco::ConversionParams params;
  dba::nco::SetupConnectPointForUser("GUI", "ALICE", params);
  EXPECT_EQ(params.connect_point, "OFFICE");
  using Items = std::vector<std::pair<std::string, std::string>>;
  // ALICE's Area=089 replaces the group's 040 without adding a second Area, and Trunk comes from
  // SALES because her own NCO_VAR_2 is unusable.
  EXPECT_EQ(params.variables.Items(), (Items{{"Location", "Munich"}, {"Area", "089"}, {"Trunk", "0"}}));

  dba::nco::VariableSet bob;
  dba::nco::FillUserVariablesForUser("BOB", bob);
  // BOB's NCO_GUI_PREFIX appears under its variable name; settings he lacks, such as the location,
  // are left out.
  EXPECT_EQ(bob.Items(), (Items{{"GUIUserDialsExtPrefix", "9"}}));
}

TEST_F(UserSettings, NoFreeVariablesAnywhereSkipsTheWalks) {
  for (const char* object : {"ALICE", "SALES"})
    for (const char* key : {"NCO_VAR_1", "NCO_VAR_2", "NCO_VAR_3"}) DBA_CorrelDeleteEntry("USER", object, key, 1);
  dba::nco::VariableSet variables;
  // This first call fills the cache. The second, after the list of requests is cleared, must
  // manage without the directory.
  dba::nco::FillUserVariablesForUser("ALICE", variables);
  Sent().clear();
  dba::nco::FillUserVariablesForUser("ALICE", variables);
  EXPECT_TRUE(Sent().empty());  // settings cached, probe done
}

TEST_F(UserSettings, PlainEntryPointsTurnEngineExceptionsIntoCodes) {
  std::string phone, text;
  EXPECT_EQ(NCO_NormalizeForUser("GUI", "1234", "ALICE", &phone), 1);
  EXPECT_EQ(phone, "+49 1234");
  EXPECT_EQ(engine_.last.connect_point, "OFFICE");
  EXPECT_EQ(engine_.last.client_type, "GUI");
  EXPECT_NE(engine_.last.variables.Find("Area"), nullptr);
  // 1 means success. An invalid expression gives -97, a missing property -98 and an unmatched
  // number -99.
  EXPECT_EQ(NCO_NormalizeForUser("GUI", "bad(", "ALICE", &phone), -97);
  // BOB has no GUI connect point and no group, so the fake engine reports the missing property.
  EXPECT_EQ(NCO_LocalizeForUser("GUI", &phone, "BOB", &text), -98);
  EXPECT_EQ(NCO_NormalizeForUser("GUI", "nowhere", "ALICE", &phone), -99);
  EXPECT_THROW(NCO_NormalizeForUser("GUI", "oops", "ALICE", &phone), std::logic_error);
  // phone still holds "+49 1234" from the first call, because the failed conversions in between
  // left it alone.
  EXPECT_EQ(NCO_LocalizeForUser("TUI", &phone, "ALICE", &text), 1);
  EXPECT_EQ(text, "DESK:+49 1234");
  EXPECT_EQ(NCO_CallTypeForUser("TUI", &phone, "ALICE"), 3);
  EXPECT_EQ(dba::nco::GetConnectPointNames("GUI"), (std::vector<std::string>{"GUI-1", "GUI-2"}));
  dba::nco::SetEngine(nullptr);
  // A missing engine is not turned into a code; the exception reaches the caller.
  EXPECT_THROW(NCO_NormalizeForUser("GUI", "1", "ALICE", &phone), std::runtime_error);
}

// The in-process directory answers one request at a time; the cache itself runs concurrently.
bool SettingsSerializedCall(const void* request, void* answer, std::uint32_t timeout) {
  // One lock shared by all threads, held for the whole request, so two cache misses at once are
  // answered in turn.
  static std::mutex lock;
  std::lock_guard<std::mutex> g(lock);
  return dba_test::FakeCall(request, answer, timeout);
}

TEST_F(UserSettings, SharedByThreads) {
  dba::SetCallForTesting(&SettingsSerializedCall);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      char value[64];
      for (int i = 0; i < 50; ++i) {
        // One thread moves the clock, by 50 * 7 = 350 seconds in all, so entries expire several
        // times while the others read them.
        if (t == 0) now_ += 7;
        if (!dba::GetUserSetting("SALES", "NCO_LOCATION", value) || std::string(value) != "Munich") ++wrong;
        dba::nco::VariableSet variables;
        dba::nco::FillUserVariablesForUser("ALICE", variables);
        // ALICE's own value has to win in every round; seeing 040 would mean that a thread got the
        // group's value without her override.
        if (!variables.Find("Area") || *variables.Find("Area") != "089") ++wrong;
      }
    });
  // The threads use locals and the fixture by reference, so they must end before the count is read
  // and the fixture is taken down.
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
