// The administrations of the three conversion directions: their sets, the master checker and
// their caches.
#include <gtest/gtest.h>

#include <string>

#include "log_capture.h"
#include "nc_test_refs.h"
#include "numberconversion/rule_admins.h"

using namespace Vo::NumberConversion;
using nc_test::LogCapture;
using nc_test::Narrow;
using Vo::RefHolder;

namespace {

// Looks for the text anywhere in a line, so prefixes and unrelated log lines do not matter.
bool AdminLogged(LogCapture& capture, const std::string& text) {
  for (const auto& line : capture.Take())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// Wraps the body in the archive element that the reader expects. The returned holder is a
// temporary, but it lives until the end of the full expression, long enough for
// Update(*AdminXml(...)).
RefHolder<Vo::Config::ConfigNode> AdminXml(const std::string& body) {
  return nc_test::ReadXml("<?xml version=\"1.0\"?><ConfigArchive version=\"1.2\">" + body + "</ConfigArchive>");
}

}  // namespace

TEST(RuleAdminsTest, SetsFromFilesKeepTheirKindAndWhatIsMissing) {
  LogCapture capture;
  RuleOutAdmin out;
  // A RuleIn inside a RuleOutSet is logged and skipped, while its neighbour Germany is still
  // loaded, so one wrong child does not spoil the set.
  out.Update(*AdminXml(R"(<RuleOutAdmin name="RuleOutAdmin" value=""><RuleOutSet name="RuleOutSet" value="">
      <RuleOut name="Germany" value=""/><RuleIn name="Wrong" value=""/></RuleOutSet></RuleOutAdmin>)"));
  EXPECT_TRUE(AdminLogged(capture, "RuleOutSet::CreateChildObject: invalid object-type 'RuleIn'."));
  EXPECT_TRUE(out.HasRuleOut(u"Germany"));
  EXPECT_FALSE(out.HasRuleOut(u"Wrong"));
  out.Update(*AdminXml(R"(<RuleOutAdmin name="RuleOutAdmin" value=""/>)"));
  EXPECT_TRUE(AdminLogged(capture, "RuleOutAdmin::Update: missing node 'RuleOutSet'."));
  EXPECT_TRUE(out.HasRuleOut(u"Germany"));  // what was loaded stays
  EXPECT_THROW(out.GetRuleOut(u"France"), MissingPropertyException);
  EXPECT_ANY_THROW(out.Update(*AdminXml(R"(<RuleInAdmin name="RuleOutAdmin" value=""/>)")));  // another kind of node

  CallTypeCheckAdmin checks;
  checks.Update(*AdminXml(R"(<CallTypeCheckAdmin name="CallTypeCheckAdmin" value="">
      <CallTypeCheckSet name="CallTypeCheckSet" value=""><CallTypeCheck name="German" value=""/></CallTypeCheckSet>
      </CallTypeCheckAdmin>)"));
  EXPECT_TRUE(AdminLogged(capture, "CallTypeCheckAdmin::Update: missing node 'MasterCallTypeCheck'."));
  EXPECT_EQ(Narrow(checks.GetMasterCallTypeCheck()), "");
  EXPECT_FALSE(checks.HasCallTypeCheck(u"MasterCallTypeCheck"));  // an empty master misses
  // From here on the name MasterCallTypeCheck stands for the check called German. Asking for a
  // copy under that name returns a check with the key German.
  checks.SetMasterCallTypeCheck(u"German");
  EXPECT_TRUE(checks.HasCallTypeCheck(u"MasterCallTypeCheck"));
  EXPECT_EQ(Narrow(checks.GetCallTypeCheckCopy(u"MasterCallTypeCheck")->GetKey()), "German");

  RuleInAdmin in;
  in.AddRuleIn(RuleIn(u"MasterCallTypeCheck"));
  EXPECT_TRUE(in.HasRuleIn(u"MasterCallTypeCheck"));  // no special meaning here
  in.RemoveRuleIn(u"MasterCallTypeCheck");
  EXPECT_FALSE(in.HasRuleIn(u"MasterCallTypeCheck"));
}

TEST(RuleAdminsTest, CopiesStartWithEmptyCaches) {
  RuleInAdmin in;
  in.AddRuleIn(RuleIn(u"Germany"));
  VariableSet variables;
  variables.SetFromText(u"Domestic=yes");
  // Stores a number together with its variables under one key. The lookup below has to return
  // both.
  in.AddResult(u"c:cp:0891", PhoneNumber(u"+49891"), &variables);
  PhoneNumber result;
  VariableSet back;
  ASSERT_TRUE(in.GetResult(u"c:cp:0891", result, &back));
  EXPECT_EQ(Narrow(back.GetText()), "Domestic=yes");

  // The clone takes over the key and the rules but not the cached results, so the same lookup
  // misses in the copy.
  RefHolder<RuleInAdmin> copy = RefHolder<RuleInAdmin>::Adopt(in.Clone());
  EXPECT_EQ(Narrow(copy->GetKey()), "RuleInAdmin");
  EXPECT_TRUE(copy->HasRuleIn(u"Germany"));
  // The variables argument may be null when the caller wants just the number.
  EXPECT_FALSE(copy->GetResult(u"c:cp:0891", result, nullptr));

  in.ClearCache();
  EXPECT_FALSE(in.GetResult(u"c:cp:0891", result, nullptr));
  in.ClearCache();  // nothing to clear: nothing happens

  CallTypeCheckAdmin checks;
  // The settings are supplied through a callback rather than as a fixed value. With the first
  // field false, the AddResult below leaves nothing to find.
  checks.SetCacheSettings([] { return NumberCacheSettings{false, 10}; });
  checks.AddResult(u"k", CallTypeValue::Area, nullptr);
  int type = CallTypeValue::NotSet;
  EXPECT_FALSE(checks.GetResult(u"k", type, nullptr));  // the cache is switched off
}
