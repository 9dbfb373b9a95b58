// Regular-expression rules and their assignments on one conversion's reference set.
#include <gtest/gtest.h>

#include <string>

#include "log_capture.h"
#include "nc_test_refs.h"
#include "numberconversion/conversion_results.h"
#include "numberconversion/rule.h"

using namespace Vo::NumberConversion;
using nc_test::LogCapture;
using nc_test::Narrow;
using nc_test::HasLine;
using nc_test::Refs;
using Vo::RefHolder;

namespace {

// The key matters to the tests as well: a purpose mismatch is logged with the rule's name,
// 'Rule[0]'. The purpose given here must equal the one passed to Apply, or the rule does not run.
RuleRegExp MakeRule(const char16_t* pattern, const char16_t* rightSide, int purpose = RulePurpose::ConvertIn) {
  RuleRegExp rule(purpose, pattern);
  rule.SetKey(u"Rule[0]");
  rule.GetAssignmentSet().Add(Assignment(u"NumberResult", rightSide));
  return rule;
}

// The conversion's writable result: a "Result" set and a "NumberResult" variable.
struct Conversion {
  explicit Conversion(const char16_t* number) {
    // The Client set exists for patterns with a placeholder: <Client.Area> becomes 89.
    refs.Var(u"NumberInput", number).Set(u"Result", u"", true).Set(u"Client", u"Area=89");
    refs->AddProperty(*numberResult, u"NumberResult");
  }
  std::string Result() const { return Narrow(numberResult->GetValueString()); }
  RefHolder<Variable> numberResult = RefHolder<Variable>::Adopt(new Variable(u"NumberResult", u"<none>"));
  Refs refs;
};

}  // namespace

TEST(RuleTest, PatternsMatchWholeNumbersAndFormatTheirGroups) {
  // The right sides follow the regex library's format syntax. In +49${1}9$3 the braces end the
  // group number, so the 9 is a literal and 089123 gives +49, 8, 9, 123. In $$$& the first two
  // signs make one dollar and $& is the whole match, so 01 gives $01. In the last row the pattern
  // becomes 089(.*) before it is matched, leaving 123.
  struct Case {
    const char16_t* pattern;
    const char16_t* number;
    const char16_t* rightSide;
    const char* result;  // "<none>": the rule did not match
  } cases[] = {
      {u".*", u"", u"x", "x"},
      {u"01", u"0123", u"x", "<none>"},
      {u"01.*", u"0123", u"x", "x"},
      {u"0(.*)", u"01", u"00$1", "001"},
      {u"0(8)(9)(.*)", u"089123", u"+49${1}9$3", "+4989123"},
      {u"0(.*)", u"01", u"(x)?", "(x)?"},             // no "$": stored unchanged
      {u"0(.*)", u"01", u"$1 (a)", "1 a"},             // parentheses group in a format
      {u"0(.*)", u"01", u"$1 \\(a\\)", "1 (a)"},       // escaped they stay
      {u"0(.*)", u"01", u"$$$&", "$01"},
      {u"0<Client.Area>(.*)", u"089123", u"$1", "123"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(Vo::String(c.pattern)) + " " + Narrow(Vo::String(c.number)));
    RuleRegExp rule = MakeRule(c.pattern, c.rightSide);
    Conversion conversion(c.number);
    bool matched = rule.Apply(*conversion.refs, u"Rules", RulePurpose::ConvertIn, true, nullptr);
    EXPECT_EQ(matched, std::string(c.result) != "<none>");
    EXPECT_EQ(conversion.Result(), c.result);
  }
}

TEST(RuleTest, PurposeStagesAndBrokenPatterns) {
  LogCapture capture;
  RuleRegExp wrongCase = MakeRule(u".*", u"x");
  // Purposes are compared with their case: "convertIn" is not "ConvertIn" and ends up as unknown.
  wrongCase.GetProperty(u"Purpose").SetValueString(u"convertIn");
  // Writing the property's text does not by itself settle the rule's purpose; Synchronize derives
  // it again from the fields.
  wrongCase.Synchronize();
  EXPECT_EQ(wrongCase.GetPurpose(), RulePurpose::PurposeUnknown);
  Conversion conversion(u"1");
  EXPECT_FALSE(wrongCase.Apply(*conversion.refs, u"Rules", RulePurpose::ConvertIn, true, nullptr));
  bool mismatchLogged = false;
  // The mismatch is reported in the log while Apply just returns false, so the test searches the
  // captured lines for it.
  for (const auto& line : capture.Take()) mismatchLogged |= line.find("purpose mismatch in sub-rule 'Rule[0]'") != std::string::npos;
  EXPECT_TRUE(mismatchLogged);

  RuleRegExp post = MakeRule(u".*", u"x", RulePurpose::PostProcess);
  Refs noResult;
  // There is an input number but no NumberResult. Post-processing works on the result of an
  // earlier stage, so the rule has nothing to match and returns false without throwing.
  noResult.Var(u"NumberInput", u"1");
  TestLogger log;
  EXPECT_FALSE(post.Apply(*noResult, u"Rules", RulePurpose::PostProcess, true, &log));
  EXPECT_TRUE(HasLine(log, "no number result present to apply post process rule to"));
  // The early return must close its trace level too.
  EXPECT_EQ(log.GetIndent(), 0);

  // Building the rule with an unclosed parenthesis is accepted; the pattern fails when it is
  // applied. SetRegExp below refuses its text at once, even though <A> is not resolved yet.
  RuleRegExp broken = MakeRule(u"0(.*", u"x");
  EXPECT_THROW(broken.Apply(*conversion.refs, u"Rules", RulePurpose::ConvertIn, true, nullptr),
               InvalidExpressionException);
  EXPECT_THROW(broken.SetRegExp(u"(<A>"), InvalidExpressionException);
}

TEST(RuleTest, AssignmentTargetsAndValues) {
  auto location = RefHolder<Location>::Adopt(new Location(u"Munich"));
  location->SetAreaCode(u"89");
  // Marks the shared location, so that the test can tell later whether an assignment wrote to it
  // or to a copy.
  location->GetVarSet().SetVariable(u"X", u"kept");
  Conversion conversion(u"0891234");
  conversion.refs.Loc(u"Location", *location);
  // Resolving first stands for what happens at load time. The effective right side is read after
  // that step, so it already holds the replaced text: 0<AreaCode> arrives at Apply as 089.
  auto run = [&](const char16_t* left, const char16_t* right, bool resolveFirst = false) {
    Assignment assignment(left, right);
    if (resolveFirst) assignment.TryToResolveRefs(*conversion.refs);
    assignment.Apply(*conversion.refs, assignment.GetEffectiveRightSide(), nullptr);
  };
  // Taken once and read after several assignments, so this also relies on the Result set being
  // changed in place and not replaced by a copy, unlike the location further down.
  const VariableSet& result = dynamic_cast<const VariableSet&>(conversion.refs->GetProperty(Vo::String(u"Result")));
  run(u"Result.Prefix", u"0<AreaCode>", true);
  EXPECT_EQ(Narrow(result.GetVariableValue(u"Prefix")), "089");
  // No entry is called Foo, so the value falls back to the Result set, under the first part of the
  // name; Bar is dropped. Without a dollar sign the parentheses stay as they are.
  run(u"Foo.Bar", u"plain (text)");
  EXPECT_EQ(Narrow(result.GetVariableValue(u"Foo")), "plain (text)");
  run(u"NumberResult", u"NumberInput");  // the name of a variable copies its value
  EXPECT_EQ(conversion.Result(), "0891234");
  // The shared location is never written: the conversion gets a copy of its own.
  run(u"Location.VarSet.X", u"changed");
  EXPECT_EQ(Narrow(location->GetVarSet().GetVariableValue(u"X")), "kept");
  EXPECT_EQ(Narrow(conversion.refs->GetValue(Vo::StringList(Vo::String(u"Location.VarSet.X"), Vo::String(u".")))),
            "changed");
  // Location is a known entry, so the fallback used for Foo.Bar must not have put a variable of
  // that name into the Result set.
  EXPECT_FALSE(result.HasVariable(u"Location"));
  // Without a Result set the fallback has nowhere to write, and an unknown target becomes an
  // exception.
  Refs noResult;
  Assignment orphan(u"Nowhere", u"1");
  EXPECT_THROW(orphan.Apply(*noResult, u"1", nullptr), MissingPropertyException);
}

TEST(RuleTest, RuleReadFromAFileAndCopied) {
  // The assignment's element is deliberately named Whatever: items of an AssignmentSet are read as
  // assignments whatever their element is called. The condition asks for at least five characters
  // in addition to the pattern.
  auto tree = nc_test::ReadXml(R"xml(<?xml version="1.0"?>
<ConfigArchive version="1.2">
 <RuleRegExp name="National" value="" description="national numbers">
  <ConditionSet name="Condition" value="">
   <Variable name="ANDLinked" value="true"/>
   <ConditionVector name="ConditionVector" value="Condition">
    <ConditionNumberLength name="Condition[0]" value="">
     <Variable name="Length" value="5"/><Variable name="CheckMode" value="greater or equal"/>
    </ConditionNumberLength>
   </ConditionVector>
  </ConditionSet>
  <Variable name="RegExp" value="0([1-9].*)"/>
  <AssignmentSet name="AssignmentSet" value="Assign">
   <Whatever name="Assign[0]" value="">
    <Variable name="LeftSide" value="NumberResult"/><Variable name="RightSide" value="+49$1"/>
   </Whatever>
  </AssignmentSet>
  <Variable name="Purpose" value="ConvertIn"/>
 </RuleRegExp>
</ConfigArchive>)xml");
  RuleRegExp rule;
  rule.SetKey(tree->GetKey());  // as the rule factory names it
  rule.Update(*tree);
  RefHolder<RuleRegExp> copy = RefHolder<RuleRegExp>::Adopt(rule.Clone());
  // The copy has to carry condition, pattern, assignments and purpose, so both rules go through
  // the same checks.
  for (const RuleRegExp* r : {&rule, copy.Get()}) {
    Conversion national(u"0891234");
    TestLogger log;
    EXPECT_TRUE(r->Apply(*national.refs, u"Rules", RulePurpose::ConvertIn, true, &log));
    EXPECT_EQ(national.Result(), "+49891234");
    EXPECT_EQ(log.GetIndent(), 0);
    EXPECT_TRUE(HasLine(log, "National finished: matched"));
    // 0891 would match the pattern 0([1-9].*), but its four characters miss the required length of
    // five, so the condition alone rejects it. 0891234 above has seven and becomes +49891234.
    Conversion shortNumber(u"0891");
    EXPECT_FALSE(r->Apply(*shortNumber.refs, u"Rules", RulePurpose::ConvertIn, true, nullptr));
  }
}

namespace {

// A rule that writes its name into Result.Trail when it matches.
RuleRegExp Tracing(const char16_t* name, const char16_t* pattern, int purpose) {
  RuleRegExp rule(purpose, pattern);
  rule.SetKey(name);
  // The right side reads the trail before it is written back, so names add up in the order the
  // rules matched: an empty trail becomes A, then AB if a second rule matches.
  rule.GetAssignmentSet().Add(Assignment(u"Result.Trail", (Vo::String(u"<Result.Trail>") + name).GetBuffer()));
  return rule;
}

}  // namespace

TEST(RuleSetTest, ConvertSetsStopAtTheFirstMatchOtherStagesRunEveryRule) {
  // The number is 0891. In the first row A fails, B matches and ends the set, so C is not tried
  // and the set's own assignment adds S. In the pre-process row A matches and writes its name, but
  // B runs too and fails; the set then counts as not matched and S is missing. In the row with
  // <Nope> the first two rules fail on a missing property, and C still gets its turn.
  struct Case {
    int purpose;
    const char16_t* patterns[3];
    bool matched;
    const char* trail;  // rules that matched, then "S" when the set's assignment ran
  } cases[] = {
      {RulePurpose::ConvertIn, {u"9.*", u"0.*", u".*"}, true, "BS"},
      {RulePurpose::ConvertOut, {u"9.*", u"8.*", u"7.*"}, false, ""},
      {RulePurpose::PreProcess, {u".*", u"9.*", nullptr}, false, "A"},  // the last result counts
      {RulePurpose::PostProcess, {u"9.*", u".*", nullptr}, true, "BS"},
      {RulePurpose::ConvertIn, {u"<Nope>", u"0<Nope>", u".*"}, true, "CS"},  // failing rules are skipped
      {RulePurpose::ConvertIn, {nullptr, nullptr, nullptr}, false, ""},
  };
  LogCapture capture;
  for (const auto& c : cases) {
    RuleSet set(c.purpose, u"Stage");
    const char16_t* names[] = {u"A", u"B", u"C"};
    for (int i = 0; i < 3; ++i)
      if (c.patterns[i]) set.AddRule(Tracing(names[i], c.patterns[i], c.purpose));
    // Belongs to the set, not to a rule, and runs after the rules when the set as a whole matched.
    set.GetAssignmentSet().Add(Assignment(u"Result.Trail", u"<Result.Trail>S"));
    Conversion conversion(u"0891");
    // Trail has to exist before the first rule runs, because the rules read it first; a missing
    // variable would make them fail like the <Nope> patterns.
    dynamic_cast<VariableSet&>(conversion.refs->GetNonConstProperty(Vo::String(u"Result"))).SetVariable(u"Trail", u"");
    // Running a clone checks in the same pass that rules, assignment and purpose are all copied.
    RefHolder<RuleSet> copy = RefHolder<RuleSet>::Adopt(set.Clone());
    TestLogger log;
    EXPECT_EQ(copy->Apply(*conversion.refs, u"Rules", c.purpose, true, &log), c.matched);
    EXPECT_EQ(Narrow(conversion.refs->GetValue(Vo::StringList(u"Result.Trail", u"."))), c.trail);
    EXPECT_EQ(log.GetIndent(), 0);
  }
  // The exception of a failing rule is caught by the set and logged with the names of the caller
  // and the set. The text searched for has two blanks after "exception" and must agree to the
  // character.
  bool twoBlanks = false;
  for (const auto& line : capture.Take())
    twoBlanks |= line.find("Caught 'missing property' exception  in rule 'Rules', sub-rule 'Stage'") != std::string::npos;
  EXPECT_TRUE(twoBlanks);
}

TEST(RuleSetTest, FactoryAndPurposeChecks) {
  // The first element differs from a valid type name just in its small r. It must be refused
  // without stopping the load of the second one.
  auto tree = nc_test::ReadXml(R"xml(<?xml version="1.0"?>
<ConfigArchive version="1.2">
 <RuleSet name="ConvertRules" value="">
  <RuleVector name="RuleVector" value="Rule">
   <ruleRegExp name="Rule[0]" value=""/>
   <RuleRegExp name="Rule[1]" value="">
    <Variable name="RegExp" value="0(.*)"/>
    <AssignmentSet name="AssignmentSet" value="Assign">
     <Assignment name="Assign[0]" value=""><Variable name="LeftSide" value="NumberResult"/><Variable name="RightSide" value="+4989$1"/></Assignment>
    </AssignmentSet>
    <Variable name="Purpose" value="ConvertIn"/>
   </RuleRegExp>
  </RuleVector>
  <Variable name="Purpose" value="ConvertIn"/>
 </RuleSet>
</ConfigArchive>)xml");
  LogCapture capture;
  RuleSet set;
  set.SetKey(tree->GetKey());
  set.Update(*tree);
  bool rejected = false;
  for (const auto& line : capture.Take()) rejected |= line.find("invalid object-type 'ruleRegExp'") != std::string::npos;
  EXPECT_TRUE(rejected);
  ASSERT_EQ(set.GetRuleCount(), 1u);
  // The file calls this rule Rule[1]; with the first one refused it takes position 0, and its key
  // follows the position.
  EXPECT_EQ(Narrow(set.GetRule(0).GetKey()), "Rule[0]");
  Conversion conversion(u"0123");
  EXPECT_TRUE(set.Apply(*conversion.refs, u"Rules", RulePurpose::ConvertIn, true, nullptr));
  EXPECT_EQ(conversion.Result(), "+4989123");
  // The set checks the purpose as well: a ConvertIn set does not run in the ConvertOut stage,
  // though its rule would match the number.
  EXPECT_FALSE(set.Apply(*conversion.refs, u"Rules", RulePurpose::ConvertOut, true, nullptr));
}
