/*
 * Checks how NormalizeAddressNumber rewrites the number part of an address through a replaceable
 * number engine. The fixture installs a fake engine, the table sends addresses through the
 * function, and the engine's answer decides whether the text changes. An address must stay as it
 * was when its service is not a telephony one, when it has no number, or when the conversion
 * throws or gives too long a result.
 */
#include "uicommon/address_number.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "dba/user_settings_cache.h"
#include "testing/root_fixture.h"

namespace {

// Normalizes "0<n>" to "+4989<n>" and fails on numbers starting with "x"; records each request.
class FakeEngine : public dba::nco::Engine {
 public:
  dba::nco::VariableSet EmptyVariableSet() override { return {}; }
  std::string Normalize(const dba::nco::ConversionParams& p) override {
    requests.push_back(p.client_type + "|" + p.number);
    // The exception must be absorbed by the function under test, which then reports FALSE.
    if (!p.number.empty() && p.number[0] == 'x') throw std::runtime_error("no rule");
    // The 45-digit number in the table takes this branch and comes back with 70 digits.
    if (p.number.size() > 40) return std::string(70, '9');
    // Drops the leading zero: "0123" becomes "+4989123". Other numbers come back unchanged.
    return p.number[0] == '0' ? "+4989" + p.number.substr(1) : p.number;
  }
  std::string Localize(const dba::nco::ConversionParams&) override { return {}; }
  int CallType(const dba::nco::ConversionParams&) override { return 0; }
  std::vector<std::string> ConnectPointNames(const std::string&) override { return {}; }
  std::vector<std::string> requests;
};

class AddressNumberTest : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    dba::nco::SetEngine(&engine_);
  }
  void TearDown() override {
    // The engine is installed by pointer to a member, so it is taken out before the fixture is
    // destroyed.
    dba::nco::SetEngine(nullptr);
    RootTest::TearDown();
  }
  FakeEngine engine_;
};

TEST_F(AddressNumberTest, TelephonyServicesGetTheNormalizedNumber) {
  const std::string longNumber(45, '1');
  struct Case {
    std::u16string in;
    BOOL rewritten;
    const char16_t* out;
  } cases[] = {
      {u"ZVK:FAXG3/0123", TRUE, u"ZVK:FAXG3/+4989123"},
      {u"ZVK:VOICE.HOME/0555", TRUE, u"ZVK:VOICE.HOME/+4989555"},
      {u"ZVK:SMS/0170", TRUE, u"ZVK:SMS/+4989170"},
      {u"ZVK:EFTREV/0999", TRUE, u"ZVK:EFTREV/+4989999"},
      {u"ZVK:SMTP/0123", FALSE, u"ZVK:SMTP/0123"},           // not a telephony service
      {u"ZVK:FAXG4", FALSE, u"ZVK:FAXG4"},                   // no number
      {u"ZVK:FAXG4/+4989123", FALSE, u"ZVK:FAXG4/+4989123"},  // already normal
      {u"ZVK:FAXG3/x12", FALSE, u"ZVK:FAXG3/x12"},           // the conversion fails
      {u"ZVK:FAXG3/" + std::u16string(longNumber.begin(), longNumber.end()), FALSE, nullptr},  // result too long
      {u"SMTP:someone", FALSE, u"SMTP:someone"},
  };
  for (const auto& c : cases) {
    CString address(c.in);
    EXPECT_EQ(NormalizeAddressNumber(u"GUI", address, u"anna"), c.rewritten) << CStringA(c.in.c_str()).GetString();
    // A null out stands for the input itself, which must be unchanged.
    EXPECT_EQ(address, CString(c.out ? std::u16string(c.out) : c.in)) << CStringA(c.in.c_str()).GetString();
  }
  ASSERT_FALSE(engine_.requests.empty());
  // The engine receives the client type and the bare number, without the service prefix.
  EXPECT_EQ(engine_.requests[0], "GUI|0123");
}

}  // namespace
