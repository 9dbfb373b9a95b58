/*
 * Checks how the disk limits are parsed and how Initialise reads, writes and repairs the
 * provider's registry values. The table test works on text alone; the fixture tests run install
 * and start against a fresh registry root and read the values back. A start depends on what an
 * earlier install, or a value written by the test, has left in the key.
 */
#include "tpxprogram/provider_settings.h"

#include <gtest/gtest.h>

#include "foundation/fs_operations.h"
#include "testing/root_fixture.h"
#include "tpxclient/registry_key.h"

namespace tpxprog {
namespace {

TEST(MinDiskFree, DefaultsBoundsAndRewrite) {
  struct Case {
    const char* text;  // null: missing
    std::uint32_t critical, low;
    bool rewrite;
  } cases[] = {
      {nullptr, 50, 25, true},  {"0,5000", 50, 4000, false}, {"60", 60, 25, true},
      {"10,5", 20, 10, false},  {"100,30", 100, 30, false},  {"abc", 50, 25, true},
      {"70,x", 70, 25, true},   {"70,30 ", 70, 30, false},   {"99999999999,1", 4000, 10, false},
      {"100, 30", 100, 30, false}, {"\"100\",\"30\"", 100, 30, false}, {" +100 , +30", 100, 30, false},
      {"-5,30", 50, 30, true},  {"", 50, 25, true},
  };
  // Numbers out of range are clamped without a rewrite: "10,5" becomes 20 and 10, and
  // "99999999999,1" becomes 4000 and 10. A zero takes the default, so "0,5000" gives 50 and 4000.
  // Only a missing or unreadable number asks for a rewrite, as in "60" or "70,x".
  for (const Case& c : cases) {
    std::string text = c.text ? c.text : "";
    // A null pointer means the value does not exist, which is distinct from an empty text, though
    // both end in the defaults.
    MinDiskFree m = ParseMinDiskFree(c.text ? &text : nullptr);
    EXPECT_EQ(m.critical, c.critical) << text;
    EXPECT_EQ(m.low, c.low) << text;
    EXPECT_EQ(m.rewrite, c.rewrite) << text;
  }
  EXPECT_EQ(FormatMinDiskFree(ParseMinDiskFree(nullptr)), "50,25");
  // The service's defaults (100 and 50) stand in for what is missing or 0.
  const std::string zeroLow = "300,0";
  EXPECT_EQ(FormatMinDiskFree(ParseMinDiskFree(nullptr, {100, 50})), "100,50");
  EXPECT_EQ(FormatMinDiskFree(ParseMinDiskFree(&zeroLow, {100, 50})), "300,50");
}

class Settings : public testing_support::RootTest {
 protected:
  // Gives an empty string when the key cannot be opened, so a test can compare with "" to show
  // that nothing was written there.
  std::string Read(HKEY root, const char* name) {
    RegistryKey k;
    std::string v;
    if (k.Open(root, kServiceProviderKey, false)) k.QueryString(name, v);
    return v;
  }
  void Write(HKEY root, const char* name, const std::string& value) {
    RegistryKey k;
    ASSERT_TRUE(k.Open(root, kServiceProviderKey, true));
    ASSERT_TRUE(k.SetString(name, value));
  }
  CZyqClient log_{"Tpx"};
};

TEST_F(Settings, StartNeedsAnInstallation) {
  ProviderSettings s;
  // The root is fresh and holds no provider key, so a start has nothing to read.
  EXPECT_FALSE(Initialise(InitMode::kStart, false, s, log_));
}

TEST_F(Settings, InstallWritesDefaultsAndStartReadsThem) {
  ProviderSettings s;
  ASSERT_TRUE(Initialise(InitMode::kInstall, false, s, log_));
  EXPECT_EQ(s.root, HKEY_LOCAL_MACHINE);
  EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, "Module"), ProgramPath());
  EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, "MinDiskFree"), "50,25");
  std::string inbound = Read(HKEY_LOCAL_MACHINE, "Inbound");
  EXPECT_NE(inbound.find("Vantorel\\Service Provider\\inbound"), std::string::npos) << inbound;
  EXPECT_TRUE(Vo::FsDirectoryExists(inbound.c_str()));
  // The stored numbers are decimal megabytes: 50 becomes 50 * 1000000 bytes, not 50 * 1048576.
  EXPECT_EQ(s.criticalBytes, 50000000u);
  EXPECT_EQ(s.lowBytes, 25000000u);

  // A stored value that is odd but readable stays as it was; a malformed one is written back.
  Write(HKEY_LOCAL_MACHINE, "MinDiskFree", "0,5000");
  ProviderSettings started;
  ASSERT_TRUE(Initialise(InitMode::kStart, false, started, log_));
  EXPECT_FALSE(started.moved);
  // The clamped 4000 is used for the limit in bytes while the registry keeps the 5000 as written.
  EXPECT_EQ(started.lowBytes, 4000000000u);
  EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, "MinDiskFree"), "0,5000");
  for (const char* written : {"100, 30", "\"100\",\"30\""}) {
    Write(HKEY_LOCAL_MACHINE, "MinDiskFree", written);
    ASSERT_TRUE(Initialise(InitMode::kStart, false, started, log_));
    EXPECT_EQ(started.criticalBytes, 100000000u) << written;
    EXPECT_EQ(started.lowBytes, 30000000u) << written;
    // The text must match to the character, so blanks and quotes survive a start.
    EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, "MinDiskFree"), written);
  }
  // The second number is missing, so the default of 25 is added and the pair is stored.
  Write(HKEY_LOCAL_MACHINE, "MinDiskFree", "60");
  ASSERT_TRUE(Initialise(InitMode::kStart, false, started, log_));
  EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, "MinDiskFree"), "60,25");
  CZyqClient::OpenLogFile(false, false);
}

TEST_F(Settings, MovedProgramRewritesModuleAndInbound) {
  Write(HKEY_LOCAL_MACHINE, "Module", "/elsewhere/Tpx");
  Write(HKEY_LOCAL_MACHINE, "Inbound", "/elsewhere/inbound");
  ProviderSettings s;
  ASSERT_TRUE(Initialise(InitMode::kStart, false, s, log_));
  CZyqClient::OpenLogFile(false, false);
  // The move is recognised from the stored Module path, which differs from the path of the running
  // program.
  EXPECT_TRUE(s.moved);
  EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, "Module"), ProgramPath());
  EXPECT_NE(Read(HKEY_LOCAL_MACHINE, "Inbound"), "/elsewhere/inbound");
}

TEST_F(Settings, UserInstallationTakesTheCurrentUsersRoot) {
  ProviderSettings s;
  ASSERT_TRUE(Initialise(InitMode::kInstall, true, s, log_));
  EXPECT_EQ(s.root, HKEY_CURRENT_USER);
  EXPECT_EQ(ChooseRegistryRoot(false), HKEY_CURRENT_USER);  // the key exists there now
  // A user installation leaves the machine-wide key without a Module value.
  EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, "Module"), "");
}

}  // namespace
}  // namespace tpxprog
