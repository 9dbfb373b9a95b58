// Normalize, localize and call-type checks through an NCO on a main tree built from the team's
// Munich rule files: the location choice, the result cache and the failures.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "cn_network.h"
#include "log_capture.h"
#include "nc_test_refs.h"
#include "numberconversion/conversion_drivers.h"
#include "numberconversion/history_admin.h"
#include "testing/scoped_root.h"

using namespace Vo::NumberConversion;
using nc_test::HasLine;
using nc_test::LogCapture;
using nc_test::Narrow;
using Vo::RefHolder;

namespace {

// Runs whole conversions against a tree that SetUp fills with locations, a normalize rule, a
// localize rule and a call-type check, tied together by the NCO named MunichNCO and the client
// Fax. The drivers take the NCO as an argument but find the rest of the tree through the
// engine-wide pointer, which therefore has to be set before a conversion. The tests tell a rule
// run from a cached answer by the lines in a TestLogger or by the hit count of the cache. The last
// test follows the conversions into the history file.
RefHolder<Vo::Config::ConfigNode> DriverFixture(const char* name) {
  return nc_test::ReadXml(nc_test::FixtureText(name));
}

class ConversionDrivers : public testing::Test {
 protected:
  void SetUp() override {
    LogCapture quiet;
    tree.GetLocationAdmin().Update(*nc_test::ReadXml(nc_test::kCnNetwork));
    RuleIn in(u"Munich normalize");
    in.Update(*DriverFixture("munich_normalize.xml"));
    tree.GetRuleInAdmin().AddRuleIn(in);
    RuleOut out(u"Munich localize");
    out.Update(*DriverFixture("munich_localize.xml"));
    tree.GetRuleOutAdmin().AddRuleOut(out);
    CallTypeCheck check(u"German");
    // With Munich's codes 49 and 89 this pattern fits +49891234567, and so does the national one
    // below. The tests expect Area for that number, so this item is added ahead of National.
    CallTypeCheckItem area(CallTypeValue::Area);
    area.GetConditionSet()->GetConditionVector().Add(
        ConditionRegExp(u"<NumberInput>", u"\\+<CountryCode><AreaCode>[0-9]+"));
    check.GetCheckItemList().Add(area);
    CallTypeCheckItem national(CallTypeValue::National);
    national.GetConditionSet()->GetConditionVector().Add(ConditionRegExp(u"<NumberInput>", u"\\+49[0-9]+"));
    check.GetCheckItemList().Add(national);
    tree.GetCallTypeCheckAdmin().AddCallTypeCheck(check);
    tree.GetCallTypeCheckAdmin().SetMasterCallTypeCheck(u"German");
    // The NCO asks for the master check instead of naming "German"; the SetMasterCallTypeCheck
    // call above is what links the two.
    tree.GetNCOAdmin().AddNCO(
        NumberConversionObject(u"MunichNCO", u"Munich", u"Munich normalize", u"Munich localize", u"MasterCallTypeCheck"));
    tree.GetNCOAdmin().AddClient(u"Fax", u"MunichNCO");
    // This connect point has a location of its own. "Office", the default in Normalize, is never
    // added, so requests from it use the NCO's location.
    tree.GetClientList().GetClient(u"Fax").AddConnectPoint(u"Berlin desk", u"MunichNCO", u"Berlin", u"");
    SetEngineMainTree(&tree);
  }
  // Runs before the fixture's members are destroyed, so the engine never keeps a pointer to a dead
  // tree.
  void TearDown() override { SetEngineMainTree(nullptr); }

  const NumberConversionObject& Nco() { return tree.GetNCOAdmin().GetNCO(u"MunichNCO"); }
  // The input text becomes the variables of the request, for example "Location=Hamburg". Result
  // variables are thrown away; tests that need them call the driver directly.
  std::string Normalize(const char16_t* number, const char16_t* cp = u"Office", const char16_t* input = u"",
                        TestLogger* log = nullptr) {
    VariableSet variables, results;
    variables.SetFromText(input);
    return Narrow(NormalizeWithNCO(Nco(), NormalizeParam(number, u"Fax", cp, variables), results, log).GetText());
  }

  // googletest builds a new fixture object for each test, so caches and hit counts start afresh.
  NCMainTree tree;
};

}  // namespace

// The first number brings Munich's area code behind a 0, the second has neither code and gets 49
// and 89 from the location; both end as +49891234567. Localizing goes the other way: a Munich
// number loses both codes, while +4930123456 keeps its 30 behind a 0.
TEST_F(ConversionDrivers, RoundTripAndCallTypeThroughTheNCO) {
  EXPECT_EQ(Normalize(u"0891234567"), "+49891234567");
  EXPECT_EQ(Normalize(u"1234567"), "+49891234567");  // the NCO's location, Munich
  VariableSet results;
  EXPECT_EQ(Narrow(LocalizeWithNCO(Nco(), LocalizeParam(PhoneNumber(u"+49891234567"), u"Fax", u"Office", VariableSet()),
                                   results, nullptr)),
            "1234567");
  EXPECT_EQ(Narrow(LocalizeWithNCO(Nco(), LocalizeParam(PhoneNumber(u"+4930123456"), u"Fax", u"Office", VariableSet()),
                                   results, nullptr)),
            "030123456");
  EXPECT_EQ(CheckCallTypeWithNCO(Nco(), LocalizeParam(PhoneNumber(u"+49891234567")), nullptr), CallTypeValue::Area);
  EXPECT_EQ(CheckCallTypeWithNCO(Nco(), LocalizeParam(PhoneNumber(u"+4930123456")), nullptr), CallTypeValue::National);
  // Fits neither pattern: it does not begin with +49, so no item decides and the type stays
  // NotSet.
  EXPECT_EQ(CheckCallTypeWithNCO(Nco(), LocalizeParam(PhoneNumber(u"+33123456")), nullptr), CallTypeValue::NotSet);
}

// The order of precedence is the request's Location variable, then the connect point's location,
// then the NCO's. The first call supplies all three, the second leaves out the variable.
TEST_F(ConversionDrivers, LocationChoice) {
  TestLogger given;
  EXPECT_EQ(Normalize(u"1234", u"Berlin desk", u"Location=Hamburg", &given), "+1234");  // Hamburg has no codes
  EXPECT_TRUE(HasLine(given, "Using given location 'Hamburg' instead of NCO location"));
  TestLogger ofPoint;
  // Berlin's codes 49 and 30 go in front of 1234.
  EXPECT_EQ(Normalize(u"1234", u"Berlin desk", u"", &ofPoint), "+49301234");
  EXPECT_TRUE(HasLine(ofPoint, "Using location 'Berlin' of connect point instead of NCO location"));
}

TEST_F(ConversionDrivers, CacheHitsSkipTheRulesAndFailuresAreNotCached) {
  TestLogger first, second;
  EXPECT_EQ(Normalize(u"0301234", u"Office", u"", &first), "+49301234");
  // This line is logged when a rule runs, so its absence in the second log shows that the rules
  // were skipped.
  EXPECT_TRUE(HasLine(first, "finished: matched"));
  EXPECT_EQ(Normalize(u"0301234", u"Office", u"", &second), "+49301234");
  EXPECT_FALSE(HasLine(second, "finished: matched"));  // answered from the cache
  EXPECT_TRUE(HasLine(second, "Normalizing number: 0301234"));

  LogCapture quiet;
  // The same request fails twice with the full message; had the failure been stored, the second
  // round would be answered from the cache instead of throwing.
  for (int i = 0; i < 2; ++i) {
    try {
      Normalize(u"abc");
      ADD_FAILURE() << "no exception";
    } catch (const NoRuleMatchedException& e) {
      EXPECT_EQ(Narrow(e.GetMessage()), "No rule matched to normalize number 'abc' with NCO 'MunichNCO'.");
    }
  }
  // The entry for 0301234 was stored above, yet with the cache switched off the same request has
  // to run the rules again.
  tree.GetGlobalSettings().SetEnableNumberCache(false);
  TestLogger off;
  EXPECT_EQ(Normalize(u"0301234", u"Office", u"", &off), "+49301234");
  EXPECT_TRUE(HasLine(off, "finished: matched"));

  // Nco() still works because it reads the fixture's tree directly; it is the driver that misses
  // the engine's tree and throws.
  SetEngineMainTree(nullptr);
  EXPECT_THROW(Normalize(u"0301234"), MissingPropertyException);
}

// Into the caller's number: the same answer on the run and on the hit, whatever the number
// held; a failure leaves it as it was.
TEST_F(ConversionDrivers, NormalizingIntoTheCallersNumber) {
  const NormalizeParam request(u"0301234", u"Fax", u"Office", VariableSet());
  VariableSet results;
  // The first start value holds a variable and no international number, the second is longer than
  // the result. Leftovers of either would show in the checks below.
  for (const char16_t* before : {u"p1;Old=1", u"+4930123456789012345678901234567890"}) {
    PhoneNumber number(before);
    NormalizeWithNCO(Nco(), request, number, results, nullptr);
    EXPECT_EQ(Narrow(number.GetText()), "+49301234");
    EXPECT_EQ(Narrow(number.GetNumber()), "49301234");
    EXPECT_TRUE(number.IsInternational());
    EXPECT_FALSE(number.HasVariables());
  }
  // The first pass ran the rules and stored the answer, the second was the hit.
  EXPECT_EQ(tree.GetRuleInAdmin().GetCache().GetHitCount(), 1u);

  LogCapture quiet;
  PhoneNumber kept(u"p5;A=1");
  EXPECT_THROW(NormalizeWithNCO(Nco(), NormalizeParam(u"abc"), kept, results, nullptr), NoRuleMatchedException);
  EXPECT_EQ(Narrow(kept.GetText()), "p5;A=1");
}

// One request object changed between conversions: each hit answers the request as it now
// stands, never the entry of its earlier parts.
TEST_F(ConversionDrivers, AHitAnswersTheRequestAsItNowStands) {
  NumberCache<PhoneNumber>& cache = tree.GetRuleInAdmin().GetCache();
  NormalizeParam request(u"1234", u"Fax", u"Office", VariableSet());
  VariableSet results;
  PhoneNumber number;
  const auto normalize = [&] {
    NormalizeWithNCO(Nco(), request, number, results, nullptr);
    return Narrow(number.GetText());
  };
  // The steps build on each other, and hits is the running total after each. Berlin desk is new in
  // the third step, so the total stays at 1. Going back to Office finds the first entry (2), 5678
  // is new, 1234 is found again (3). The last step assigns a whole new request and finds the entry
  // the third step stored (4).
  const struct {
    std::function<void()> change;
    const char* result;
    std::uint64_t hits;
  } steps[] = {
      {[] {}, "+49891234", 0},                                          // the NCO's location, Munich
      {[] {}, "+49891234", 1},                                          // the hit
      {[&] { request.SetConnectPoint(u"Berlin desk"); }, "+49301234", 1},  // the point's location
      {[&] { request.SetConnectPoint(u"Office"); }, "+49891234", 2},
      {[&] { request.SetNumber(u"5678"); }, "+49895678", 2},
      {[&] { request.SetNumber(u"1234"); }, "+49891234", 3},
      {[&] { request = NormalizeParam(u"1234", u"Fax", u"Berlin desk", VariableSet()); }, "+49301234", 4},
  };
  for (const auto& step : steps) {
    step.change();
    EXPECT_EQ(normalize(), step.result);
    EXPECT_EQ(cache.GetHitCount(), step.hits) << step.result;
  }
}

TEST_F(ConversionDrivers, AnNCOWithWriteLogPostsEveryConversionToItsHistoryFile) {
  testing_support::ScopedRoot root;
  HistoryAdmin history(u"C:\\Share\\NCO", true);
  SetEngineHistoryAdmin(&history);
  // Locals are destroyed in reverse order, so the engine's pointer is cleared before history goes,
  // also when an ASSERT leaves the test early.
  struct ClearHistory {
    ~ClearHistory() { SetEngineHistoryAdmin(nullptr); }
  } clear;
  tree.GetNCOAdmin().GetNCO(u"MunichNCO").SetWriteLog(true);
  EXPECT_EQ(Normalize(u"0891234567"), "+49891234567");
  EXPECT_EQ(Normalize(u"0891234567"), "+49891234567");  // a cache hit is written too
  VariableSet results;
  LocalizeWithNCO(Nco(), LocalizeParam(PhoneNumber(u"+4930123456"), u"Fax", u"Office", VariableSet()), results, nullptr);
  const LocalizeParam check(PhoneNumber(u"+4930123456"), u"Fax", u"Office", VariableSet());
  CheckCallTypeWithNCO(Nco(), check, nullptr);
  CheckCallTypeWithNCO(Nco(), check, nullptr);
  // The conversion after this must leave no trace: six calls are made, five lines are expected.
  tree.GetNCOAdmin().GetNCO(u"MunichNCO").SetWriteLog(false);
  Normalize(u"0891234567");
  // Entries are queued and written later; only after the flush is the file complete enough to
  // read.
  ASSERT_TRUE(history.Flush());

  // Drive C: of the history path is the folder drive_c below the test root. Binary mode leaves the
  // line ends as they were written.
  std::ifstream in(root.path() / "drive_c" / "Share" / "NCO" / "NCOHistory" / "NCO" / "MunichNCO.log", std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const struct {
    int action;
    const char* input;
    const char* result;
  } expected[] = {{ConversionAction::Normalize, "0891234567", "+49891234567"},
                  {ConversionAction::Normalize, "0891234567", "+49891234567"},
                  {ConversionAction::Localize, "+4930123456", "030123456"},
                  {ConversionAction::CallTypeCheck, "+4930123456", ""},
                  {ConversionAction::CallTypeCheck, "+4930123456", ""}};
  // Asserted, because the loop uses the same index for both arrays.
  ASSERT_EQ(lines.size(), std::size(expected));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    ASSERT_FALSE(lines[i].empty());
    // getline removes only the LF, so the CR of each line end is still there.
    EXPECT_EQ(lines[i].back(), '\r');
    auto entry = RefHolder<LogEntry>::Adopt(new LogEntry());
    entry->FromString(Vo::String(lines[i]));
    EXPECT_EQ(entry->GetAction(), expected[i].action);
    EXPECT_EQ(Narrow(entry->GetNCO()), "MunichNCO");
    EXPECT_EQ(Narrow(entry->GetClient()), "Fax");
    EXPECT_EQ(Narrow(entry->GetNumberInput()), expected[i].input);
    EXPECT_EQ(Narrow(entry->GetNumberResult()), expected[i].result);
  }
}
