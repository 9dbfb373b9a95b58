// The corporate-network pre-processing rule over a small network of sites.
#include <gtest/gtest.h>

#include <string>

#include "cn_network.h"
#include "log_capture.h"
#include "nc_test_refs.h"
#include "numberconversion/location_admin.h"
#include "numberconversion/phone_number.h"
#include "numberconversion/property_lookup.h"
#include "numberconversion/rule.h"

using namespace Vo::NumberConversion;
using nc_test::HasLine;
using nc_test::LogCapture;
using nc_test::Narrow;
using nc_test::Refs;
using Vo::RefHolder;

namespace {

// A dials B with 8, B dials C with 12; C has no numbers of its own.
const char kChain[] = R"(<?xml version="1.0"?>
<ConfigArchive version="1.2">
 <LocationAdmin name="LocationAdmin" value="">
  <LocationSet name="LocationSet" value="">
   <Location name="A" value=""><Variable name="IsCorporateNetworkSite" value="true"/>
    <PropertySet name="CNPrefixList" value=""><MultiTenantPrefix name="B" value="8"/></PropertySet></Location>
   <Location name="B" value=""><Variable name="IsCorporateNetworkSite" value="true"/>
    <PropertySet name="CNPrefixList" value=""><MultiTenantPrefix name="C" value="12"/></PropertySet></Location>
   <Location name="C" value=""><Variable name="IsCorporateNetworkSite" value="true"/></Location>
  </LocationSet>
  <Variable name="MasterLocation" value="A"/>
 </LocationAdmin>
</ConfigArchive>)";

// The rule finds its network through engine-wide settings, not through arguments. The fixture
// therefore installs a location admin and switches the corporate network lookup on before each
// test, and takes both back afterwards.
class RuleMTPreProcTest : public testing::Test {
 protected:
  // May be called again within a test to change the network. The new admin has to be registered
  // each time, or the engine would go on with the one before; conversions for the new network are
  // built after the call.
  void Load(const char* xml) {
    LogCapture quiet;
    admin = RefHolder<LocationAdmin>::Adopt(new LocationAdmin());
    admin->Update(*nc_test::ReadXml(xml));
    SetEngineLocationAdmin(admin.Get());
  }
  void SetUp() override {
    Load(nc_test::kCnNetwork);
    SetCorporateNetworkLookupActive(true);
  }
  // Both settings outlive the fixture object, so they are reset here; otherwise the next test in
  // this process would start with the lookup on and an admin that belongs to this one.
  void TearDown() override {
    SetCorporateNetworkLookupActive(false);
    SetEngineLocationAdmin(nullptr);
  }
  // A conversion at `site` of `number`, with further variables in the "Input" set.
  struct Conversion {
    // The input text has the form Name=Value, for example TypeOfNumber=National, and becomes the
    // variables of the "Input" set. The default leaves that set empty.
    Conversion(const LocationAdmin& admin, const char16_t* site, const char16_t* number, const char16_t* input = u"") {
      refs.Var(u"NumberInput", number).Set(u"Input", input).Loc(u"Location", admin.GetLocation(site));
    }
    std::string Value(const char16_t* entry) {
      // A missing entry reads as "-", which keeps it apart from an entry that is present but
      // empty. The tests need the difference: an empty CNOrgToDestPrefix means that no prefix is
      // needed.
      return refs->HasEntry(entry) ? Narrow(refs->GetProperty(Vo::String(entry)).GetValueString()) : "-";
    }
    // For entries that stand for a location the key is the site's name, so this is what the tests
    // compare for CNOrgLocation and CNDestLocation.
    std::string Key(const char16_t* entry) {
      return refs->HasEntry(entry) ? Narrow(refs->GetProperty(Vo::String(entry)).GetKey()) : "-";
    }
    Refs refs;
  };
  // With normalize true the dialled digits are followed through the prefixes; with false the
  // number is a public one and is localized for the site.
  bool Run(Conversion& c, bool normalize, TestLogger* log = nullptr) {
    return rule.Apply(*c.refs, u"PreProcess", RulePurpose::PreProcess, normalize, log);
  }

  RefHolder<LocationAdmin> admin;
  RuleMTPreProc rule;
};

}  // namespace

TEST_F(RuleMTPreProcTest, NormalisationFollowsThePrefixes) {
  // Munich reaches Berlin with the prefix 0, so 055512 splits into 0 and the private number 55512,
  // from which the Berlin location makes the public ID.
  Conversion berlin(*admin, u"Munich", u"055512");
  TestLogger log;
  ASSERT_TRUE(Run(berlin, true, &log));
  EXPECT_EQ(berlin.Key(u"CNOrgLocation"), "Munich");
  EXPECT_EQ(berlin.Key(u"CNDestLocation"), "Berlin");
  EXPECT_EQ(berlin.Value(u"CNOrgToDestPrefix"), "0");
  EXPECT_EQ(berlin.Value(u"CNDestPublicID"),
            Narrow(admin->GetLocation(u"Berlin").GetPublicIDForPrivateNumber(u"55512")));
  EXPECT_EQ(berlin.Value(u"CNConversion"), "true");
  EXPECT_TRUE(HasLine(log, "prefix to destination: 0"));
  EXPECT_TRUE(HasLine(log, "unnamed 'RuleCNPreProc' finished: matched"));
  // Back at zero, the trace has closed every level it opened, so later output is not shifted.
  EXPECT_EQ(log.GetIndent(), 0);

  // The same reference set converted again: the entries are replaced, not added.
  berlin.refs->RemoveProperty(Vo::String(u"NumberInput"));
  berlin.refs.Var(u"NumberInput", u"+498970071234");
  ASSERT_TRUE(Run(berlin, false));
  EXPECT_EQ(berlin.Key(u"CNDestLocation"), "Munich");
  EXPECT_EQ(berlin.Value(u"CNOrgToDestPrefix"), "");
  EXPECT_EQ(berlin.Value(u"CNDestPublicID"),
            Narrow(admin->GetLocation(u"Munich").GetPublicID(PhoneNumber(u"+498970071234"))));

  Load(kChain);
  // Prefixes are followed from site to site: 8 leads from A to B, 12 from B to C, so the prefix
  // collected is 812 and 34567 is left over. C counts as the destination although it has no
  // numbers.
  Conversion chain(*admin, u"A", u"81234567");
  ASSERT_TRUE(Run(chain, true));
  EXPECT_EQ(chain.Key(u"CNDestLocation"), "C");
  EXPECT_EQ(chain.Value(u"CNOrgToDestPrefix"), "812");
  // A has no prefix starting with 9, so the rule does not match and leaves CNConversion unwritten.
  Conversion outside(*admin, u"A", u"91234567");
  EXPECT_FALSE(Run(outside, true));
  EXPECT_EQ(outside.Value(u"CNConversion"), "-");
}

TEST_F(RuleMTPreProcTest, WhenThereIsNoConversion) {
  struct Case {
    const char16_t* input;
    bool normalize;
    bool converted;
  } cases[] = {
      {u"TypeOfNumber=National", true, false},
      {u"TypeOfNumber=International", true, false},
      {u"TypeOfNumber=Subscriber", true, true},
      {u"TypeOfNumber=Unknown", true, true},
      {u"CNOrgLocationID=CNNoOrgLocation", true, false},
      {u"CNOrgLocationID=Vienna", true, false},  // not a site
      {u"CNOrgLocationID=Munich", true, true},
  };
  for (const auto& c : cases) {
    // Site and number are the same in all rows and would convert on their own, so the Input text
    // alone decides the outcome.
    Conversion conversion(*admin, u"Munich", u"055512", c.input);
    EXPECT_EQ(Run(conversion, c.normalize), c.converted) << Narrow(Vo::String(c.input));
    EXPECT_EQ(conversion.Value(u"CNConversion") == "true", c.converted);
  }
  // A localization ignores the type of number.
  Conversion local(*admin, u"Munich", u"+493055512", u"TypeOfNumber=National");
  EXPECT_TRUE(Run(local, false));

  SetCorporateNetworkLookupActive(false);
  Conversion off(*admin, u"Munich", u"055512");
  TestLogger log;
  EXPECT_FALSE(Run(off, true, &log));
  EXPECT_TRUE(HasLine(log, "corporate network not active"));
  // The rule gives up before it records the originating site, not just before the conversion.
  EXPECT_EQ(off.Value(u"CNOrgLocation"), "-");

  LogCapture capture;
  // The lookup is still off here, so the false result alone would prove little; the logged line
  // shows that the purpose was what stopped the rule. With no trace logger passed, the message is
  // looked for in the captured log.
  EXPECT_FALSE(rule.Apply(*off.refs, u"Rules", RulePurpose::ConvertIn, true, nullptr));
  bool logged = false;
  for (const auto& line : capture.Take())
    logged |= line.find("'PreProcess' differs from given purpose 'ConvertIn'") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(RuleMTPreProcTest, LocalizationByIdentifier) {
  // The number belongs to the site that localizes it. That is still a match, with the site as its
  // own destination and an empty prefix.
  Conversion own(*admin, u"Munich", u"+498970071234");
  TestLogger log;
  ASSERT_TRUE(Run(own, false, &log));
  EXPECT_EQ(own.Key(u"CNDestLocation"), "Munich");
  EXPECT_EQ(own.Value(u"CNOrgToDestPrefix"), "");
  EXPECT_TRUE(HasLine(log, "no prefix needed to destination"));

  // +4930 is Berlin's code, yet the CNLoc entry sends the conversion to Hamburg, which Munich
  // reaches with 01.
  Conversion named(*admin, u"Munich", u"+493055512", u"CNLoc=Hamburg");
  ASSERT_TRUE(Run(named, false));
  EXPECT_EQ(named.Key(u"CNDestLocation"), "Hamburg");
  EXPECT_EQ(named.Value(u"CNOrgToDestPrefix"), "01");

  // The factory returns a plain pointer by type name, and Adopt takes it over. The purpose is
  // already PreProcess without anyone setting it.
  RefHolder<Rule> made = RefHolder<Rule>::Adopt(CreateRule(u"RuleCNPreProc"));
  ASSERT_NE(made.Get(), nullptr);
  EXPECT_NE(made->AsRuleMTPreProc(), nullptr);
  EXPECT_EQ(made->GetPurpose(), RulePurpose::PreProcess);
}
