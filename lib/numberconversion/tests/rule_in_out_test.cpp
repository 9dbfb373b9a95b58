// A normalising rule tree for a Munich location, checked against libphonenumber's reading of
// the same German numbers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_capture.h"
#include "nc_test_refs.h"
#include "numberconversion/rule_in_out.h"
#include "testing/run_command.h"

using namespace Vo::NumberConversion;
using nc_test::HasLine;
using nc_test::LogCapture;
using nc_test::Narrow;
using nc_test::Refs;
using Vo::RefHolder;

namespace {

// Rule patterns have to cover the whole number, so each pattern passed here describes a complete
// dial string and its group carries the part that survives. The right side reaches NumberResult
// only when the pattern matched.
RuleRegExp Convert(const char16_t* name, const char16_t* pattern, const char16_t* rightSide) {
  RuleRegExp rule(RulePurpose::ConvertIn, pattern);
  rule.SetKey(name);
  rule.GetAssignmentSet().Add(Assignment(u"NumberResult", rightSide));
  return rule;
}

// International prefix 00, national prefix 0, Munich 49 89; the location's codes enter the
// rules at load time.
RefHolder<RuleIn> MunichNormalize(const Location& munich) {
  auto tree = RefHolder<RuleIn>::Adopt(new RuleIn(u"Germany"));
  RuleSet& convert = tree->GetConvertRules();
  // The four patterns exclude each other: after a leading 0 the National rule wants a digit from 1
  // to 9, so 004930123456 can match International alone. A new pattern that overlaps one of these
  // would make the order matter, because a convert set stops at its first match.
  convert.AddRule(Convert(u"International", u"00([1-9][0-9]+)", u"+$1"));
  // The group leaves out the national prefix: 0891234567 gives $1 = 891234567 and, with the
  // country code 49, the result +49891234567.
  convert.AddRule(Convert(u"National", u"0([1-9][0-9]+)", u"+<CountryCode>$1"));
  convert.AddRule(Convert(u"Local", u"([1-9][0-9]+)", u"+<CountryCode><AreaCode>$1"));
  convert.AddRule(Convert(u"Normalised", u"\\+([0-9]+)", u"+$1"));
  RuleSet& post = tree->GetPostProcessRules();
  // A post-processing rule is matched against the number result, not the dialled text. That is how
  // 0891234567 gets its mark although it does not start with +49 itself.
  RuleRegExp mark(RulePurpose::PostProcess, u"\\+49.*");
  mark.SetKey(u"Domestic");
  mark.GetAssignmentSet().Add(Assignment(u"Result.Domestic", u"yes"));
  post.AddRule(mark);
  // This set holds nothing but the location, enough for <CountryCode> and <AreaCode>; $1 stays
  // open until a number is matched.
  Refs load;
  load.Loc(u"Location", munich);
  tree->TryToResolveRefs(*load);
  return tree;
}

struct Outcome {
  bool matched;
  std::string number;
  std::string domestic;
};

Outcome Normalize(const RuleIn& tree, const Location& munich, const std::string& number, TestLogger* log = nullptr) {
  Refs refs;
  refs.Var(u"NumberInput", Vo::String(number.c_str()).GetBuffer()).Set(u"Result", u"", true).Loc(u"Location", munich);
  // The holder stays here so that the text the rules write through the reference set can be read
  // back after the run.
  auto result = RefHolder<Variable>::Adopt(new Variable(u"NumberResult"));
  refs->AddProperty(*result, u"NumberResult");
  bool matched = tree.Normalize(*refs, log);
  // The cast is to a reference, so an entry that is not a variable set would throw instead of
  // giving a null pointer.
  const auto& resultSet = dynamic_cast<const VariableSet&>(refs->GetProperty(Vo::String(u"Result")));
  return {matched, Narrow(result->GetValueString()), Narrow(resultSet.GetVariableValue(u"Domestic"))};
}

}  // namespace

TEST(RuleInOutTest, MunichNumbersNormaliseAsLibphonenumberReadsThem) {
  auto munich = RefHolder<Location>::Adopt(new Location(u"Munich"));
  munich->SetCountryCode(u"49");
  munich->SetAreaCode(u"89");
  auto tree = MunichNormalize(*munich);
  // National and international forms: libphonenumber is the judge.
  std::vector<std::string> numbers = {"0891234567", "03012345678", "004930123456", "+4940123456",
                                      "00441632960961", "0015417543010", "+33123456789"};
  std::string args;
  // The single quotes keep the shell from touching the arguments; the numbers hold just digits and
  // a plus sign, so nothing in them can end a quote.
  for (const auto& n : numbers) args += " '" + n + "'";
  auto [status, out] = testing_support::RunCommand(
      "/usr/bin/python3 -c 'import sys, phonenumbers as p\n"
      "for x in sys.argv[1:]: print(p.format_number(p.parse(x, \"DE\"), p.PhoneNumberFormat.E164))'" + args);
  ASSERT_EQ(status, 0) << "python3-phonenumbers is needed";
  std::vector<std::string> expected;
  // Splits the output at its line ends, one E.164 number per line in the order of the arguments.
  // Text after the last line end would be dropped.
  for (std::size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
    expected.push_back(out.substr(start, end - start));
  // Has to stop the test on a mismatch, since the loop below indexes both lists with the same i.
  ASSERT_EQ(expected.size(), numbers.size());
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    Outcome outcome = Normalize(*tree, *munich, numbers[i]);
    EXPECT_TRUE(outcome.matched) << numbers[i];
    EXPECT_EQ(outcome.number, expected[i]) << numbers[i];
    // rfind with start position 0 is a prefix test: +4940123456 expects "yes", +441632960961 an
    // empty text.
    EXPECT_EQ(outcome.domestic, expected[i].rfind("+49", 0) == 0 ? "yes" : "") << numbers[i];
  }
  // Local numbers take Munich's area code, which libphonenumber cannot know.
  EXPECT_EQ(Normalize(*tree, *munich, "1234567").number, "+49891234567");
  // A lone 0 fits no rule, because National asks for at least two more digits and Local cannot
  // start with 0.
  Outcome none = Normalize(*tree, *munich, "0");
  EXPECT_FALSE(none.matched);
  EXPECT_EQ(none.domestic, "");  // no post-processing without a match
}

TEST(RuleInOutTest, StagesAndTrace) {
  auto munich = RefHolder<Location>::Adopt(new Location(u"Munich"));
  munich->SetCountryCode(u"49");
  munich->SetAreaCode(u"89");
  auto tree = MunichNormalize(*munich);
  // The clone is taken after the codes were resolved, so the run below also shows that a copy
  // carries the resolved rules.
  RefHolder<RuleIn> copy = RefHolder<RuleIn>::Adopt(tree->Clone());
  TestLogger log;
  EXPECT_TRUE(Normalize(*copy, *munich, "0891234", &log).matched);
  EXPECT_TRUE(HasLine(log, "Rule Germany: ''"));
  EXPECT_TRUE(HasLine(log, "Germany finished: matched"));
  EXPECT_FALSE(HasLine(log, "PreProcessRules"));  // an empty pre-process stage is not entered
  // A localising tree runs its convert set with ConvertOut: these ConvertIn rules never match.
  auto out = RefHolder<RuleOut>::Adopt(new RuleOut(u"Germany"));
  // The pattern accepts any number, so the false result below can come from the purpose alone.
  out->GetConvertRules().AddRule(Convert(u"In", u".*", u"x"));
  Refs refs;
  refs.Var(u"NumberInput", u"+49891234");
  LogCapture quiet;
  EXPECT_FALSE(out->Localize(*refs, nullptr));
}
