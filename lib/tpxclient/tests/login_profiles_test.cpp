// Login profiles: the profile line and its sealed text, the registry store with its machine
// seed, duplicates and replacement, use from several threads; the user text in log lines; the
// NetWare name lookup.
#include "tpxclient/login_profiles.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "provider_fixture.h"
#include "testing/root_fixture.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/netware_login.h"
#include "tpxclient/registry_key.h"
#include "tpxclient/token_stream.h"
#include "tpxclient/tpx_connection.h"
#include "tpxclient/tpx_login.h"

namespace {

using tpx::LoginProfile;

// Each test gets its own root and thus an empty profile store. The secure-password setting is put
// back to 0 because it belongs to the process and not to the root.
class ProfileStore : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    tpx::mup::set_secure_password(0);
  }
  // Splits a profile line as the library's reader would: at commas, except for those inside double
  // quotes.
  std::vector<std::string> Tokens(const std::string& line) {
    itokenstring in(line, ',', '"');
    std::vector<std::string> out;
    // The comma operator reads a token first and then tests for the end, so the read that runs
    // into the end adds nothing to the list.
    for (std::string t; in >> t, !in.atend();) out.push_back(t);
    return out;
  }
};

TEST_F(ProfileStore, LineSealsTheProtectedTextAndReadsBack) {
  // The name and the user both contain a comma, so the line reads back correctly only if such
  // fields are quoted.
  LoginProfile p("Work, main", "DOM\\al,ice", "TESTSRV", 0, "");
  p.SetPassword("secret");
  ASSERT_NE(p.key(), 0u);
  const std::string line = tpx::ProfileLine(p, 0);
  const auto tokens = Tokens(line);
  // The five fields are name, user, server, key and sealed text.
  ASSERT_EQ(tokens.size(), 5u) << line;
  EXPECT_EQ(tokens[0], "Work, main");
  EXPECT_EQ(tokens[1], "DOM\\al,ice");
  EXPECT_EQ(tokens[3], std::to_string(p.key()));
  EXPECT_EQ(line.find(p.text()), std::string::npos) << "protected text in clear: " << line;
  LoginProfile back;
  ASSERT_TRUE(tpx::ReadProfileLine(line, back));
  EXPECT_EQ(back, p);
  EXPECT_TRUE(back.windows_account());

  // Key 0: three tokens. SecurePassword set: the key is written as 1.
  EXPECT_EQ(Tokens(tpx::ProfileLine(LoginProfile("A", "u", "S", 0, "t"), 0)).size(), 3u);
  EXPECT_EQ(Tokens(tpx::ProfileLine(LoginProfile("A", "u", "S", 2, "t"), 1))[3], "1");
  // A line written with the text in the plain form still reads.
  ASSERT_TRUE(tpx::ReadProfileLine("B,bob,S2,77,plainText", back));
  EXPECT_EQ(back.text(), "plainText");
  EXPECT_EQ(back.key(), 77u);
  // A name made up of blanks does not count as a name, and the line is refused.
  EXPECT_FALSE(tpx::ReadProfileLine(" ,bob,S2", back));
}

TEST_F(ProfileStore, MachineSeedIsCopiedAndSealed) {
  {
    RegistryKey machine;
    ASSERT_TRUE(machine.Open(HKEY_LOCAL_MACHINE, tpx::kTpxKey, true));
    // The seed holds its text in the plain form, and in the machine's part of the registry.
    ASSERT_TRUE(machine.SetMultiString("UserProfiles", std::vector<std::string>{"Seed,carol,SRV,12,seedText"}));
  }
  std::vector<LoginProfile> profiles;
  std::string def;
  // Reading is what triggers the copy: the user's store is still empty here, so the profiles are
  // taken from the machine and written to the user's key, where the code below looks for them.
  ASSERT_TRUE(tpx::getProfiles(profiles, def));
  ASSERT_EQ(profiles.size(), 1u);
  // No profile was marked as default, yet the single one is reported as such.
  EXPECT_EQ(def, "Seed");
  EXPECT_EQ(profiles[0].text(), "seedText");
  RegistryKey user;
  ASSERT_TRUE(user.Open(HKEY_CURRENT_USER, tpx::kTpxKey, false));
  DWORD size = 0;
  ASSERT_TRUE(user.QueryValueSize("UserProfiles", &size));
  std::vector<char> data(size + 2);
  ASSERT_TRUE(user.QueryValue("UserProfiles", REG_MULTI_SZ, data.data(), &size));
  const std::string stored(data.data(), size);
  EXPECT_EQ(stored.find("seedText"), std::string::npos);
  // Just the text is sealed: name, user, server and key 12 are stored as they stood in the seed.
  EXPECT_NE(stored.find("Seed,carol,SRV,12,"), std::string::npos);
}

TEST_F(ProfileStore, DuplicatesAndReplacement) {
  {
    RegistryKey user;
    ASSERT_TRUE(user.Open(HKEY_CURRENT_USER, tpx::kTpxKey, true));
    // \"Two\" repeats user and server of the first line and the second \"One\" repeats its name,
    // so either match makes a duplicate. The earlier line wins, which leaves \"One\" and
    // \"Three\".
    ASSERT_TRUE(user.SetMultiString("UserProfiles",
                                    std::vector<std::string>{"One,ann,S", "Two,ann,S", "One,bob,T", "Three,cy,U"}));
  }
  std::vector<LoginProfile> profiles;
  std::string def;
  tpx::getProfiles(profiles, def);
  ASSERT_EQ(profiles.size(), 2u);
  EXPECT_EQ(profiles[0].name(), "One");
  EXPECT_EQ(profiles[1].name(), "Three");
  ASSERT_TRUE(tpx::addProfile(LoginProfile("One", "dan", "V", 0, ""), true));
  tpx::getProfiles(profiles, def);
  ASSERT_EQ(profiles.size(), 2u);
  EXPECT_EQ(profiles[1].user(), "dan");  // replaced and moved to the end
  EXPECT_EQ(def, "One");
  bool is_default = false;
  LoginProfile p;
  // After the replacement the order is Three, One, so index 1 is the new default and index 2 lies
  // past the end.
  EXPECT_TRUE(tpx::getProfile(1, p, &is_default));
  EXPECT_TRUE(is_default);
  EXPECT_FALSE(tpx::getProfile(2, p, &is_default));
}

// The profiles share one registry value, so adding one means reading the list and writing it back
// whole. If two threads did that at the same time, one addition would be lost and fewer than 4 * 5
// = 20 would remain.
TEST_F(ProfileStore, ProfilesAddedFromSeveralThreadsAllArrive) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 5; ++i) {
        // The suffix goes into name and user alike, because profiles with the same user and server
        // would be dropped as duplicates.
        const std::string n = std::to_string(t) + "-" + std::to_string(i);
        tpx::addProfile(LoginProfile("P" + n, "u" + n, "S", 0, ""), false);
      }
    });
  for (auto& th : threads) th.join();
  std::vector<LoginProfile> profiles;
  std::string def;
  tpx::getProfiles(profiles, def);
  EXPECT_EQ(profiles.size(), 20u);
}

// The stored profiles one by one from index 0 until the call fails, through a started library;
// index 0 reads the store again, so a profile stored meanwhile shows on the next pass.
class StartedLibrary : public tpx_test::ProviderTest {};

TEST_F(StartedLibrary, EnumProfileListsTheStoredProfilesUntilItFails) {
  tpx::LoginRecord record{};
  EXPECT_FALSE(tpx::enum_profile(0, &record));
  // The three failures are told apart by their codes: 20001 before startup, 259 (no more items) at
  // the end of the list and 87 (invalid parameter) for a null record.
  EXPECT_EQ(tpx::last_error(), 20001u);  // not started
  ASSERT_TRUE(tpx::startup("tester", nullptr)) << tpx::last_error();
  EXPECT_FALSE(tpx::enum_profile(0, &record));
  EXPECT_EQ(tpx::last_error(), 259u);  // none stored
  ASSERT_TRUE(tpx::addProfile(LoginProfile("Office", "alice", "TESTSRV", 0, ""), false));
  ASSERT_TRUE(tpx::addProfile(LoginProfile("Home", "alice", "HOMESRV", 0, ""), true));
  auto names = [] {
    std::vector<std::string> out;
    tpx::LoginRecord r{};
    for (std::uint32_t i = 0; tpx::enum_profile(i, &r); ++i)
      out.push_back(std::string(r.profile) + (r.is_default ? " (default)" : "") + " " + r.server);
    // The loop ends at any failure, so the code is checked to make sure that it was the end of the
    // list.
    EXPECT_EQ(tpx::last_error(), 259u);
    return out;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"Office TESTSRV", "Home (default) HOMESRV"}));
  ASSERT_TRUE(tpx::addProfile(LoginProfile("Road", "alice", "ROADSRV", 0, ""), false));
  EXPECT_EQ(names().size(), 3u);
  EXPECT_FALSE(tpx::enum_profile(0, nullptr));
  EXPECT_EQ(tpx::last_error(), 87u);
}

TEST(LoginTexts, UserTextIsCutAfterItsSecondBackslash) {
  // For \"DOM\\alice\\pw\\x\" the text after the second backslash is replaced by three stars. If
  // nothing follows that backslash there is nothing to hide, and no stars are added.
  for (const auto& [user, logged] : std::vector<std::pair<std::string, std::string>>{
           {"alice", "alice"}, {"DOM\\alice", "DOM\\alice"}, {"DOM\\alice\\pw\\x", "DOM\\alice\\***"},
           {"DOM\\alice\\", "DOM\\alice\\"}, {"", ""}})
    EXPECT_EQ(tpx::LoggableUser(user), logged) << user;
  // Key: case-insensitive; the protected text depends on user and password.
  EXPECT_EQ(tpx::PasswordKey("Secret"), tpx::PasswordKey("SECRET"));
  EXPECT_NE(tpx::ProtectedPasswordText("a", "pw"), tpx::ProtectedPasswordText("b", "pw"));
  EXPECT_EQ(tpx::ProtectedPasswordText("a", "pw").size(), 43u);
}

// Stands in for the directory service. The name \"!\" makes whoAmI throw, which lets a test reach
// the error path.
class FakeNds : public tpx::NdsDirectory {
 public:
  explicit FakeNds(std::string name, bool authenticated = true) : name_(std::move(name)), auth_(authenticated) {}
  bool isAuthenticated() override { return auth_; }
  std::string whoAmI() override {
    if (name_ == "!") throw tpx::NdsError("NdsContext::whoAmI: NWDSWhoAmI failed", 0x8996);
    return name_;
  }

 private:
  std::string name_;
  bool auth_;
};

TEST(NetwareLogin, CommonNameOfTheUser) {
  std::string v;
  EXPECT_TRUE(tpx::extractNameValue("CN=jdoe.OU=sales.O=corp", "CN", v));
  EXPECT_EQ(v, "jdoe");
  // The label is found at any position in the name, but its case must match, as the lower-case
  // \"cn\" below shows.
  EXPECT_TRUE(tpx::extractNameValue("OU=sales.CN=x.O=corp", "CN", v));
  EXPECT_EQ(v, "x");
  EXPECT_FALSE(tpx::extractNameValue("OU=sales.O=corp", "CN", v));
  EXPECT_FALSE(tpx::extractNameValue("cn=jdoe.O=corp", "CN", v));

  // Five bytes are just enough for the four letters of the name and the terminator; a capacity of
  // 4 must be refused.
  char buffer[5] = {};
  FakeNds jdoe("CN=jdoe.OU=sales.O=corp");
  EXPECT_FALSE(tpx::get_netware_username(jdoe, buffer, 4));  // capacity equal to the length
  EXPECT_TRUE(tpx::get_netware_username(jdoe, buffer, 5));
  EXPECT_STREQ(buffer, "JDOE");
  // Without a buffer the call merely tells whether there is a user name.
  EXPECT_TRUE(tpx::get_netware_username(jdoe, nullptr, 0));
  // Three ways to have no name: not logged in, a lookup that throws, and a name without a CN part.
  // Callers see false for each of them, and the exception does not get through.
  FakeNds out("CN=jdoe", false), failing("!"), nameless("OU=sales.O=corp");
  EXPECT_FALSE(tpx::get_netware_username(out, buffer, 5));
  EXPECT_FALSE(tpx::get_netware_username(failing, buffer, 5));
  EXPECT_FALSE(tpx::get_netware_username(nameless, buffer, 5));
  // No NetWare client on this machine.
  EXPECT_FALSE(tpx::get_netware_username(buffer, sizeof buffer));
  // The code is appended in decimal and in hexadecimal, 255 and 0xFF.
  EXPECT_EQ(tpx::NdsError("x", 255).what(), std::string("x (error code: 255/0xFF)"));
}

}  // namespace
