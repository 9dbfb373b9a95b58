// The built-in corporate-network rules and checker, and their files.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "cn_network.h"
#include "log_capture.h"
#include "nc_test_refs.h"
#include "numberconversion/call_type_check.h"
#include "numberconversion/cn_defaults.h"
#include "numberconversion/location_admin.h"
#include "numberconversion/property_lookup.h"
#include "numberconversion/rule_in_out.h"
#include "testing/scoped_root.h"

using namespace Vo::NumberConversion;
using nc_test::LogCapture;
using nc_test::Narrow;
using nc_test::Refs;
using Vo::RefHolder;

namespace {

// Makes the small network the engine's location admin and switches the corporate-network lookup
// on. Both settings live outside the fixture, so each test has to undo them or later tests would
// run with them.
class CNDefaultsTest : public testing::Test {
 protected:
  // The archive is read before the admin is handed to the engine, so the lookup is switched on
  // with the locations already in place.
  void SetUp() override {
    LogCapture quiet;
    admin->Update(*nc_test::ReadXml(nc_test::kCnNetwork));
    SetEngineLocationAdmin(admin.Get());
    SetCorporateNetworkLookupActive(true);
  }
  void TearDown() override {
    SetCorporateNetworkLookupActive(false);
    // The engine was given a plain pointer. The admin member is released after TearDown, when the
    // fixture is destroyed, so the pointer is cleared here first.
    SetEngineLocationAdmin(nullptr);
  }

  // Runs the rule on a number with the corporate-network entries a pre-processing left:
  // `publicId` null leaves "CNDestPublicID" out. Gives NumberResult and Result.AddExternalPrefix.
  template <class R>
  std::pair<std::string, std::string> Run(const R& rule, const char16_t* number, const char16_t* publicId) {
    Refs refs;
    refs.Var(u"NumberInput", number).Set(u"Result", u"", true).Loc(u"Location", admin->GetLocation(u"Munich"));
    refs.Loc(u"CNDestLocation", admin->GetLocation(u"Berlin")).Loc(u"CNOrgLocation", admin->GetLocation(u"Munich"));
    // The dash marks "not written": a rule that does not apply leaves it in place. The value is
    // read back through this same object after the rule has run.
    auto result = RefHolder<Variable>::Adopt(new Variable(u"NumberResult", u"-"));
    refs->AddProperty(*result, u"NumberResult");
    // Zero is what Munich dials for Berlin in the network's prefix list, so the entries agree with
    // the two locations set above.
    auto prefix = RefHolder<Variable>::Adopt(new Variable(u"CNOrgToDestPrefix", u"0"));
    refs->AddProperty(*prefix);
    auto marker = RefHolder<Variable>::Adopt(new Variable(u"CNConversion", u"true"));
    refs->AddProperty(*marker);
    auto id = RefHolder<Variable>::Adopt(new Variable(u"CNDestPublicID", publicId ? publicId : u""));
    if (publicId) refs->AddProperty(*id);
    // Chosen at compile time, because an incoming rule is run with Normalize and an outgoing one
    // with Localize; a plain if would need both methods on both types.
    if constexpr (std::is_same_v<R, RuleIn>)
      rule.Normalize(*refs, nullptr);
    else
      rule.Localize(*refs, nullptr);
    // A reference cast throws if Result is no longer a variable set, so such a change ends the
    // test instead of reading a wrong object.
    const auto& set = dynamic_cast<const VariableSet&>(refs->GetProperty(Vo::String(u"Result")));
    return {Narrow(result->GetValueString()), Narrow(set.GetVariableValue(u"AddExternalPrefix"))};
  }

  RefHolder<LocationAdmin> admin = RefHolder<LocationAdmin>::Adopt(new LocationAdmin());
};

}  // namespace

TEST_F(CNDefaultsTest, BuiltInRules) {
  RefHolder<RuleIn> in = GetCNDefaultRuleIn(u"");
  EXPECT_EQ(Narrow(in->GetKey()), "corporate network in");
  // The prefix 0 is cut from 0123 and the public ID 4989 put in front of the remaining 123, giving
  // +4989123.
  EXPECT_EQ(Run(*in, u"0123", u"4989").first, "+4989123");
  // With no public ID there is no international form, so the rest is kept as a private number,
  // marked with p and tagged with the destination location.
  EXPECT_EQ(Run(*in, u"0123", nullptr).first, "p123;CNLoc=Berlin");
  EXPECT_EQ(Run(*in, u"9123", u"4989").first, "-");  // not behind the prefix

  RefHolder<RuleOut> out = GetCNDefaultRuleOut(u"");
  // The way back: +4989 is cut from +4989123 and the network prefix 0 put before 123.
  // AddExternalPrefix is false for the private form below as well.
  EXPECT_EQ(Run(*out, u"+4989123", u"4989"), (std::pair<std::string, std::string>{"0123", "false"}));
  EXPECT_EQ(Run(*out, u"p123", nullptr), (std::pair<std::string, std::string>{"0123", "false"}));
  EXPECT_EQ(Run(*out, u"+4930123", u"4989").first, "-");  // another public ID

  RefHolder<CallTypeCheck> check = GetCNDefaultCallTypeItem(u"");
  Refs refs;
  refs.Var(u"NumberInput", u"+493055512").Loc(u"Location", admin->GetLocation(u"Munich"));
  // The number starts with Berlin's public prefix 49 30 555 and leaves 12. No corporate-network
  // entries are supplied here, unlike in Run; the reference set holds just the number and the
  // calling location.
  EXPECT_EQ(check->Check(*refs, nullptr), CallTypeValue::Internal);  // Berlin through the network
  Refs outside;
  outside.Var(u"NumberInput", u"abc").Loc(u"Location", admin->GetLocation(u"Munich"));
  // A text that is no number gives NotSet, not External, so a caller can tell "no decision" from a
  // decision.
  EXPECT_EQ(check->Check(*outside, nullptr), CallTypeValue::NotSet);
}

TEST_F(CNDefaultsTest, FilesReplaceTheBuiltInForm) {
  testing_support::ScopedRoot root;
  const std::string broken = (root.path() / "broken.xml").string();
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the loader opens it. The text stops inside a tag and cannot be parsed.
  std::ofstream(broken) << "<ConfigArchive><CallTypeCheck";
  LogCapture capture;
  RefHolder<CallTypeCheck> fallback = GetCNDefaultCallTypeItem(Vo::String(broken.c_str()));
  // An unreadable file does not throw: the built-in check, with its single Internal item, comes
  // back and the log carries the warning searched for below.
  ASSERT_EQ(fallback->GetCheckItemList().GetCount(), 1u);
  EXPECT_EQ(fallback->GetCheckItemList().GetItem(0u).GetResultingCallType(), CallTypeValue::Internal);
  bool warned = false;
  for (const auto& line : capture.Take())
    warned |= line.find("GetCNDefaultCallTypeItem: unable to load default corporate network call type check item "
                        "from file") != std::string::npos;
  EXPECT_TRUE(warned);

  const std::string good = (root.path() / "good.xml").string();
  std::ofstream(good) << R"(<?xml version="1.0"?>
<ConfigArchive version="1.2">
 <CallTypeCheck name="corporate network check" value="">
  <CheckItemList name="CheckItemList" value="check">
   <CallTypeCheckItem name="check[0]" value=""><Variable name="ResultingCallType" value="External"/>
    <ConditionSet name="ConditionSet" value=""><Variable name="ANDLinked" value="true"/>
     <ConditionVector name="ConditionVector" value="Condition"/></ConditionSet>
   </CallTypeCheckItem>
  </CheckItemList>
 </CallTypeCheck>
</ConfigArchive>)";
  RefHolder<CallTypeCheck> fromFile = GetCNDefaultCallTypeItem(Vo::String(good.c_str()));
  ASSERT_EQ(fromFile->GetCheckItemList().GetCount(), 1u);
  // Both forms have one item, so the count alone would not show which was used. The file says
  // External where the built-in check says Internal.
  EXPECT_EQ(fromFile->GetCheckItemList().GetItem(0u).GetResultingCallType(), CallTypeValue::External);

  // A file that does not exist also ends in a usable rule, here with one conversion rule.
  RefHolder<RuleIn> missing = GetCNDefaultRuleIn(Vo::String((root.path() / "none.xml").string().c_str()));
  EXPECT_EQ(missing->GetConvertRules().GetRuleCount(), 1u);
}
