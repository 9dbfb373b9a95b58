// Working copies of rule sets per rule, client, connect point and location.
#include <gtest/gtest.h>

#include <string>

#include "cn_network.h"
#include "log_capture.h"
#include "nc_test_refs.h"
#include "numberconversion/rule_admins.h"

using namespace Vo::NumberConversion;
using nc_test::LogCapture;
using nc_test::Narrow;
using nc_test::Refs;
using Vo::RefHolder;

namespace {

// A normalising rule set that records the location's code in the result and, when asked, also
// writes into the location's own variables.
RuleIn MarkingRuleIn(const char16_t* name) {
  // The result is assigned before Seen is overwritten: input 123 with Seen at "-" gives "-123" and
  // then leaves Seen at "x". A conversion that met the leftover of an earlier one would give
  // "x123".
  RuleIn rule(name);
  RuleRegExp convert(RulePurpose::ConvertIn, u"(.*)");
  convert.SetKey(u"Mark");
  convert.GetAssignmentSet().Add(Assignment(u"NumberResult", u"<Location.VarSet.Seen>$1"));
  convert.GetAssignmentSet().Add(Assignment(u"Location.VarSet.Seen", u"x"));
  rule.GetConvertRules().AddRule(convert);
  return rule;
}

class InstanceManagerTest : public testing::Test {
 protected:
  // Seen starts at "-" so that a test can tell the stored value from the "x" a conversion writes.
  // The rule set is registered as Germany, the only RuleIn name that resolves here.
  void SetUp() override {
    LogCapture quiet;
    locations->Update(*nc_test::ReadXml(nc_test::kCnNetwork));
    locations->GetLocation(u"Munich").GetVarSet().SetVariable(u"Seen", u"-");
    SetEngineLocationAdmin(locations.Get());
    admin.AddRuleIn(MarkingRuleIn(u"Germany"));
  }
  // The engine setting lives outside the fixture, so it is cleared before the fixture gives up its
  // locations.
  void TearDown() override { SetEngineLocationAdmin(nullptr); }

  // Each call brings its own reference set, so two calls returning the same object can only have
  // got it from the manager.
  RefHolder<RuleIn> Get(const char16_t* rule, const char16_t* client, const char16_t* cp, const char16_t* location) {
    Refs refs;
    return admin.GetInstance(rule, client, cp, location, *refs);
  }

  RefHolder<LocationAdmin> locations = RefHolder<LocationAdmin>::Adopt(new LocationAdmin());
  RuleInAdmin admin;
};

bool InstanceLogged(LogCapture& capture, const std::string& text) {
  for (const auto& line : capture.Take())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace

// While `first` holds its instance, that address cannot be given to a new object, which makes the
// pointer comparisons reliable, also after the cache is cleared.
TEST_F(InstanceManagerTest, InstancesPerKeyAndTheirFailures) {
  RefHolder<RuleIn> first = Get(u"Germany", u"Fax", u"Office", u"Munich");
  EXPECT_EQ(Get(u"Germany", u"Fax", u"Office", u"Munich").Get(), first.Get());  // reused
  EXPECT_NE(Get(u"Germany", u"Fax", u"Office", u"Berlin").Get(), first.Get());
  EXPECT_NE(Get(u"Germany", u"Fax", u"Lobby", u"Munich").Get(), first.Get());
  // Joined with a colon, both pairs would read "a:b:c", so the key has to keep client and connect
  // point apart.
  EXPECT_NE(Get(u"Germany", u"a:b", u"c", u"Munich").Get(), Get(u"Germany", u"a", u"b:c", u"Munich").Get());
  // Munich/Office, Berlin, Lobby and the two colon pairs make five; the repeated first call adds
  // none. They share two locations.
  EXPECT_EQ(admin.GetInstanceManager().GetInstanceCount(), 5u);
  EXPECT_EQ(admin.GetInstanceManager().GetLocationCount(), 2u);

  LogCapture capture;
  try {
    Get(u"Germany", u"Fax", u"Office", u"Atlantis");
    ADD_FAILURE() << "no exception";
  } catch (const MissingPropertyException& e) {
    EXPECT_EQ(Narrow(e.GetMessage()), "could not resolve reference to location 'Atlantis' ");
  }
  EXPECT_TRUE(InstanceLogged(capture, "InstanceManager Normalize: could not resolve reference to location 'Atlantis' -> aborting conversion"));
  try {
    // The location is resolved before the rule set, so this failing call still leaves Hamburg
    // cached but creates no instance.
    Get(u"France", u"Fax", u"Office", u"Hamburg");
    ADD_FAILURE() << "no exception";
  } catch (const MissingPropertyException& e) {
    EXPECT_EQ(Narrow(e.GetMessage()), "could not resolve reference to RuleIn 'France' ");
  }
  EXPECT_EQ(admin.GetInstanceManager().GetInstanceCount(), 5u);
  EXPECT_EQ(admin.GetInstanceManager().GetLocationCount(), 3u);  // Hamburg was fetched

  admin.ClearCache();
  EXPECT_NE(Get(u"Germany", u"Fax", u"Office", u"Munich").Get(), first.Get());

  // A bounded manager keeps the most recently used.
  InstanceManager<ConversionAdmin<RuleInSet, RuleIn, PhoneNumber>, RuleIn> small(&admin, u"Small", u"RuleIn", 2);
  Refs refs;
  RefHolder<RuleIn> kept = small.GetInstance(u"Germany", u"c1", u"cp", u"Munich", *refs);
  small.GetInstance(u"Germany", u"c2", u"cp", u"Munich", *refs);
  // Using c1 again makes c2 the oldest entry, so c3 pushes out c2. Without this call c1 would be
  // dropped and the last comparison would meet a new object.
  small.GetInstance(u"Germany", u"c1", u"cp", u"Munich", *refs);
  small.GetInstance(u"Germany", u"c3", u"cp", u"Munich", *refs);
  EXPECT_EQ(small.GetInstanceCount(), 2u);
  EXPECT_EQ(small.GetInstance(u"Germany", u"c1", u"cp", u"Munich", *refs).Get(), kept.Get());
}

// Both runs use the same key. A change that leaked into the shared location or survived in the
// cached instance would show in the second run.
TEST_F(InstanceManagerTest, ConversionsDoNotChangeTheSharedLocation) {
  for (int run = 0; run < 2; ++run) {
    Refs refs;
    refs.Var(u"NumberInput", u"123").Set(u"Result", u"", true);
    auto result = RefHolder<Variable>::Adopt(new Variable(u"NumberResult"));
    refs->AddProperty(*result, u"NumberResult");
    RefHolder<RuleIn> instance = admin.GetInstance(u"Germany", u"Fax", u"Office", u"Munich", *refs);
    ASSERT_TRUE(instance->Normalize(*refs, nullptr));
    EXPECT_EQ(Narrow(result->GetValueString()), "-123") << run;  // each conversion sees the original
    // The "x" is found in the location that this run's references hold, while the administration's
    // own location still has "-" after both runs.
    EXPECT_EQ(Narrow(refs->GetProperty(Vo::StringList(Vo::String(u"Location.VarSet.Seen"), Vo::String(u"."))).GetValueString()), "x");
  }
  EXPECT_EQ(Narrow(locations->GetLocation(u"Munich").GetVarSet().GetVariableValue(u"Seen")), "-");
}

// The alias is resolved to the configured checker, so the instance carries the key German and not
// the alias. GetInstance also enters the location in the caller's references under "Location".
TEST_F(InstanceManagerTest, TheMasterCheckerStandsForItsName) {
  CallTypeCheckAdmin checks;
  checks.AddCallTypeCheck(CallTypeCheck(u"German"));
  checks.SetMasterCallTypeCheck(u"German");
  Refs refs;
  RefHolder<CallTypeCheck> instance = checks.GetInstance(u"MasterCallTypeCheck", u"Fax", u"Office", u"Munich", *refs);
  EXPECT_EQ(Narrow(instance->GetKey()), "German");
  EXPECT_EQ(Narrow(refs->GetProperty(Vo::String(u"Location")).GetKey()), "Munich");
}
