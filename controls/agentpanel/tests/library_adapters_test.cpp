#include "agentpanel/library_adapters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dba/user_settings_cache.h"
#include "foundation/fs_operations.h"
#include "testing/root_fixture.h"

namespace agentpanel {
namespace {

// Records what the per-user conversions hand the engine.
struct RecordingEngine : dba::nco::Engine {
  std::vector<std::string> calls;
  dba::nco::VariableSet EmptyVariableSet() override { return {}; }
  std::string Normalize(const dba::nco::ConversionParams& p) override {
    calls.push_back("normalize " + p.client_type + " " + p.number);
    if (p.number == "bad") throw dba::nco::NoRuleMatchedException("no rule");
    return "+49" + p.number;
  }
  std::string Localize(const dba::nco::ConversionParams& p) override {
    calls.push_back("localize " + p.client_type + " " + p.number);
    return "0" + p.number.substr(3);
  }
  int CallType(const dba::nco::ConversionParams&) override { return 0; }
  std::vector<std::string> ConnectPointNames(const std::string&) override { return {}; }
};

class Adapters : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    dba::nco::SetEngine(&engine_);
  }
  void TearDown() override {
    dba::nco::SetEngine(nullptr);
    RootTest::TearDown();
  }
  RecordingEngine engine_;
};

// Display and entry forms go through the user's graphical connect point; the conversion's
// failures reach the caller (CTpx keeps the input then).
TEST_F(Adapters, NumbersUseTheGraphicalConnectPoint) {
  UserNumberFormat numbers([] { return std::string("ALICE"); });
  EXPECT_EQ(numbers.Localize("+4989201"), "089201");
  EXPECT_EQ(numbers.Normalize("89201"), "+4989201");
  EXPECT_THROW(numbers.Normalize("bad"), dba::nco::NoRuleMatchedException);
  EXPECT_EQ(engine_.calls, (std::vector<std::string>{"localize GUI +4989201", "normalize GUI 89201",
                                                     "normalize GUI bad"}));
  // Without the conversion library the canonical form is the parsed number unchanged.
  EXPECT_EQ(numbers.Canonical("+4989201"), "+4989201");
}

TEST_F(Adapters, NumberConversionFolderIsMadeUnderTheCommonData) {
  const std::string folder = GetNumberConversionFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder.find("Vantorel\\QueueAgent\\NumberConversion"), std::string::npos);
  EXPECT_TRUE(Vo::FsDirectoryExists(folder.c_str()));
  EXPECT_EQ(GetNumberConversionFolder(), folder);  // an existing folder is kept
}

}  // namespace
}  // namespace agentpanel
