// Rule batches: patterns assembled from items, run as rules and as conditions.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "log_capture.h"
#include "nc_test_refs.h"
#include "numberconversion/condition.h"
#include "numberconversion/conversion_results.h"
#include "numberconversion/rule.h"
#include "testing/python_tool.h"

using namespace Vo::NumberConversion;
using nc_test::HasLine;
using nc_test::LogCapture;
using nc_test::Narrow;
using nc_test::Refs;
using Vo::RefHolder;

namespace {

// One item of a pattern: an expression with its repeat bounds, where a max of -1 means no upper
// limit.
struct ItemSpec {
  const char16_t* expression;
  int min;
  int max;
  bool store;
  bool greedy;
};

void AddItem(RuleBatchList& list, const ItemSpec& wanted) {
  RefHolder<RuleBatchItem> item = RefHolder<RuleBatchItem>::Adopt(RuleBatchItem::CreateInstance(u"item"));
  item->SetExpression(wanted.expression);
  item->SetRepeatMin(wanted.min);
  item->SetRepeatMax(wanted.max);
  item->SetStoreMatch(wanted.store);
  item->SetGreedy(wanted.greedy);
  list.Add(*item);
}

// Builds a batch with one assignment to NumberResult. Synchronize comes after the items are added
// because it assembles and compiles the pattern from them; a pattern that does not compile is
// logged there and the batch is still returned.
RuleBatch MakeBatch(const std::vector<ItemSpec>& items, const char16_t* rightSide,
                    int purpose = RulePurpose::ConvertIn) {
  RuleBatch batch(purpose);
  batch.SetKey(u"Batch");
  for (const ItemSpec& wanted : items) AddItem(batch.GetBatchList(), wanted);
  batch.GetAssignmentSet().Add(Assignment(u"NumberResult", rightSide));
  batch.Synchronize();
  return batch;
}

bool Logged(LogCapture& capture, const std::string& text) {
  for (const auto& line : capture.Take())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

struct BatchConversion {
  explicit BatchConversion(const char16_t* number) {
    refs.Var(u"NumberInput", number).Set(u"Result", u"", true);
    refs->AddProperty(*numberResult, u"NumberResult");
  }
  std::string Result() const { return Narrow(numberResult->GetValueString()); }
  // Created by its initializer before the constructor body runs, so it is ready when it is added
  // to refs.
  RefHolder<Variable> numberResult = RefHolder<Variable>::Adopt(new Variable(u"NumberResult", u"<none>"));
  Refs refs;
};

}  // namespace

// A fragment consists of the expression, escaped outside brackets, then its repeat count, then an
// outer capture group if the match is stored. A repeated expression longer than one character is
// first put into a non-capturing group, so that the count covers all of it and the numbering of
// $1, $2 is not disturbed.
TEST(RuleBatchTest, ItemFragments) {
  // The bounds choose the shortest form: 1 to 1 adds nothing, 0 to 1 gives "?", 0 to -1 gives "*",
  // 1 to -1 gives "+", 3 to -1 gives "{3,}" and 2 to 4 gives "{2,4}". A non-greedy item adds a
  // further "?" as in "0*?", but not for 0 to 1 or for equal bounds.
  struct Case {
    ItemSpec item;
    const char* fragment;
  } cases[] = {
      {{u"", 1, 1, true, true}, ""},
      {{u"+", 1, 1, false, true}, "\\+"},
      {{u"49", 1, 1, false, true}, "49"},
      {{u"[0-9]", 1, -1, true, true}, "((?:[0-9])+)"},
      {{u"[0-9]", 2, 4, true, false}, "((?:[0-9]){2,4}?)"},
      {{u"0", 0, 1, false, false}, "0?"},
      {{u"0", 0, 1, false, true}, "0?"},
      {{u"0", 0, -1, false, false}, "0*?"},
      {{u"00", 3, -1, false, true}, "(?:00){3,}"},
      {{u"00", 2, 2, false, false}, "(?:00){2,2}"},       // equal bounds: nothing to be lazy about
      {{u"7", -4, 1, true, true}, "(7)"},                  // a negative min counts as 1
      {{u"7", 1, -5, false, true}, "7"},                   // as does a negative max other than -1
      {{u"a(b)*$\\", 1, 1, false, true}, "a\\(b\\)\\*\\$\\\\"},
      {{u"[(*]x{", 1, 1, true, true}, "([(*]x\\{)"},       // kept as is inside brackets only
      {{u"[0-9]", 1, 1, true, true}, "([0-9])"},
  };
  for (const auto& c : cases) {
    // A new list for each case, so the item under test is at index 0.
    RuleBatchList list;
    AddItem(list, c.item);
    EXPECT_EQ(Narrow(list.GetItem(0).BuildFragment()), c.fragment) << Narrow(Vo::String(c.item.expression));
  }
}

TEST(RuleBatchTest, AssembledPatternMatchesAndCaptures) {
  RuleBatch batch = MakeBatch({{u"+", 1, 1, false, true}, {u"49", 1, 1, false, true}, {u"[0-9]", 1, -1, true, true}},
                              u"0$1");
  EXPECT_EQ(Narrow(batch.GetExpression()), "\\+49((?:[0-9])+)");
  BatchConversion german(u"+49891234");
  TestLogger log;
  // The pattern captures 891234 after "+49", and "0$1" turns that into 0891234.
  EXPECT_TRUE(batch.Apply(*german.refs, u"Rules", RulePurpose::ConvertIn, true, &log));
  EXPECT_EQ(german.Result(), "0891234");
  EXPECT_TRUE(HasLine(log, "Batch (rule regex batch, ConvertIn): ''"));
  EXPECT_TRUE(HasLine(log, "Batch finished: matched"));
  // The level is back at 0, so the run undid every indent it made in the caller's log.
  EXPECT_EQ(log.GetIndent(), 0);
  // Without a match the assignments do not run, and the result variable keeps its start value. The
  // log pointer may be null.
  BatchConversion french(u"+33123");
  EXPECT_FALSE(batch.Apply(*french.refs, u"Rules", RulePurpose::ConvertIn, true, nullptr));
  EXPECT_EQ(french.Result(), "<none>");

  // No items: every number matches; a right side without "$" is stored as written.
  RuleBatch empty = MakeBatch({}, u"(x)?");
  EXPECT_EQ(Narrow(empty.GetExpression()), ".*");
  BatchConversion any(u"123");
  EXPECT_TRUE(empty.Apply(*any.refs, u"Rules", RulePurpose::ConvertIn, true, nullptr));
  EXPECT_EQ(any.Result(), "(x)?");
}

TEST(RuleBatchTest, FailuresAreInvalidExpressions) {
  LogCapture capture;
  // A minimum of 3 with a maximum of 2 is passed on unchanged as "{3,2}", which the regex library
  // rejects. Synchronize only logs this; the exception comes when the batch is applied.
  RuleBatch reversed = MakeBatch({{u"[0-9]", 3, 2, false, true}}, u"x");
  EXPECT_TRUE(Logged(capture, "RuleBatch::Synchronize: Invalid regular expression: '(?:[0-9]){3,2}'"));
  BatchConversion conversion(u"123");
  for (int i = 0; i < 2; ++i)  // every run fails the same way
    EXPECT_THROW(reversed.Apply(*conversion.refs, u"Rules", RulePurpose::ConvertIn, true, nullptr),
                 InvalidExpressionException);

  // A missing variable in an assignment leaves the batch as an invalid expression.
  RuleBatch missing = MakeBatch({}, u"<Nowhere.Value>");
  try {
    missing.Apply(*conversion.refs, u"Rules", RulePurpose::ConvertIn, true, nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const InvalidExpressionException& e) {
    // Searching backwards from position 0 can only hit the very start, which makes this a test for
    // the prefix.
    EXPECT_EQ(Narrow(e.GetMessage()).rfind("Error: '", 0), 0u) << Narrow(e.GetMessage());
  }

  RuleBatch post = MakeBatch({}, u"x", RulePurpose::PostProcess);
  // Has an input but no NumberResult. A post-process rule works on a result, so the run ends with
  // false and a log line instead of an exception.
  Refs noResult;
  noResult.Var(u"NumberInput", u"1");
  TestLogger log;
  EXPECT_FALSE(post.Apply(*noResult, u"Rules", RulePurpose::PostProcess, true, &log));
  EXPECT_TRUE(HasLine(log, "no number result present to apply post process rule to"));

  // The batch was made for PostProcess and is asked to run as ConvertIn. That is a logged refusal,
  // not an exception.
  EXPECT_FALSE(post.Apply(*conversion.refs, u"Rules", RulePurpose::ConvertIn, true, nullptr));
  EXPECT_TRUE(Logged(capture, "RuleBatch: purpose mismatch in sub-rule 'Batch' of rule 'Rules'"));
}

TEST(RuleBatchTest, ReadFromAFileAsRuleAndAsCondition) {
  // The tree holds the same kind of batch twice, as a condition of the set and as its rule. The
  // condition's list contains an element named Anything, which is still read as an item, and a
  // second item without StoreMatch and Greedy, which ends up not stored and greedy. Together they
  // give "0.*".
  auto tree = nc_test::ReadXml(R"xml(<?xml version="1.0"?>
<ConfigArchive version="1.2">
 <RuleSet name="Rules" value="">
  <ConditionSet name="Condition" value=""><Variable name="ANDLinked" value="true"/>
   <ConditionVector name="ConditionVector" value="Condition">
    <ConditionRegExpBatch name="Condition[0]" value="" description="starts with 0">
     <RuleBatch name="RuleBatch" value="">
      <RuleBatchList name="BatchList" value="item">
       <Anything name="item[0]" value="">
        <Variable name="Expression" value="0"/><Variable name="RepeatMin" value="1"/>
        <Variable name="RepeatMax" value="1"/><Variable name="StoreMatch" value="FALSE"/>
        <Variable name="Greedy" value="true"/>
       </Anything>
       <RuleBatchItem name="item[1]" value="">
        <Variable name="Expression" value="."/><Variable name="RepeatMin" value="0"/>
        <Variable name="RepeatMax" value="-1"/>
       </RuleBatchItem>
      </RuleBatchList>
      <ConditionSet name="Condition" value=""><Variable name="ANDLinked" value="true"/>
       <ConditionVector name="ConditionVector" value="Condition"/></ConditionSet>
      <AssignmentSet name="AssignmentSet" value="Assign"/>
      <Variable name="Purpose" value="ConditionCheck"/>
     </RuleBatch>
    </ConditionRegExpBatch>
   </ConditionVector>
  </ConditionSet>
  <RuleVector name="RuleVector" value="Rule">
   <RuleBatch name="Rule[0]" value="">
    <RuleBatchList name="BatchList" value="item">
     <RuleBatchItem name="item[0]" value="">
      <Variable name="Expression" value="0"/><Variable name="RepeatMin" value="1"/><Variable name="RepeatMax" value="1"/>
      <Variable name="StoreMatch" value="false"/><Variable name="Greedy" value="true"/>
     </RuleBatchItem>
     <RuleBatchItem name="item[1]" value="">
      <Variable name="Expression" value="[1-9]"/><Variable name="RepeatMin" value="x"/><Variable name="RepeatMax" value="1"/>
      <Variable name="StoreMatch" value="true"/><Variable name="Greedy" value="true"/>
     </RuleBatchItem>
     <RuleBatchItem name="item[2]" value="">
      <Variable name="Expression" value="[0-9]"/><Variable name="RepeatMin" value="0"/><Variable name="RepeatMax" value="-1"/>
      <Variable name="StoreMatch" value="true"/><Variable name="Greedy" value="true"/>
     </RuleBatchItem>
    </RuleBatchList>
    <ConditionSet name="Condition" value=""><Variable name="ANDLinked" value="true"/>
     <ConditionVector name="ConditionVector" value="Condition"/></ConditionSet>
    <AssignmentSet name="AssignmentSet" value="Assign">
     <Assignment name="Assign[0]" value="">
      <Variable name="LeftSide" value="NumberResult"/><Variable name="RightSide" value="+49 $1 $2"/>
     </Assignment>
    </AssignmentSet>
    <Variable name="Purpose" value="ConvertIn"/>
   </RuleBatch>
  </RuleVector>
  <AssignmentSet name="AssignmentSet" value="Assign"/>
  <Variable name="Purpose" value="ConvertIn"/>
 </RuleSet>
</ConfigArchive>)xml");
  RuleSet set;
  set.SetKey(tree->GetKey());
  set.Update(*tree);
  // Must stop the test on failure, because the next line takes rule 0.
  ASSERT_EQ(set.GetRuleCount(), 1u);
  const RuleBatch* batch = set.GetRule(0).AsRuleBatch();
  ASSERT_NE(batch, nullptr);
  // "x" is not a number: the minimum reads as 1. The first item's "." stays a wildcard.
  EXPECT_EQ(Narrow(batch->GetExpression()), "0([1-9])((?:[0-9])*)");
  const auto& condition = set.GetCondition().GetConditionVector().GetItem(0);
  // The type name is checked first because the static_cast below does no check of its own.
  ASSERT_EQ(Narrow(condition.GetTypeName()), "ConditionRegExpBatch");
  EXPECT_EQ(Narrow(static_cast<const ConditionRegExpBatch&>(condition).GetRuleBatch().GetExpression()), "0.*");

  RefHolder<RuleSet> copy = RefHolder<RuleSet>::Adopt(set.Clone());
  // The same runs are made on the original and on its clone, so the clone must have a working
  // pattern and condition of its own.
  for (const RuleSet* s : {&set, copy.Get()}) {
    BatchConversion national(u"0891234");
    TestLogger log;
    EXPECT_TRUE(s->Apply(*national.refs, u"Top", RulePurpose::ConvertIn, true, &log));
    // In 0891234 the first item takes the 0 without storing it, $1 is the 8 and $2 the remaining
    // 91234.
    EXPECT_EQ(national.Result(), "+49 8 91234");
    EXPECT_TRUE(HasLine(log, "Condition[0]: condition 'batch regular expression', 'starts with 0'"));
    // Starts with "+", so the set's condition "0.*" already fails.
    BatchConversion international(u"+49891234");
    EXPECT_FALSE(s->Apply(*international.refs, u"Top", RulePurpose::ConvertIn, true, nullptr));
  }

  // A condition batch configured for another purpose never matches.
  ConditionRegExpBatch wrongPurpose;
  wrongPurpose.GetRuleBatch().GetProperty(u"Purpose").SetValueString(u"ConvertIn");
  // Synchronize carries the changed Purpose property over into the batch before the check runs.
  wrongPurpose.GetRuleBatch().Synchronize();
  BatchConversion any(u"1");
  EXPECT_FALSE(wrongPurpose.Check(*any.refs, nullptr));
  // The counterpart with its default purpose. It has no items either and does match, so the
  // refusal above comes from the purpose and not from the empty list.
  ConditionRegExpBatch plain;
  EXPECT_TRUE(plain.Check(*any.refs, nullptr));
}

// Python's re reads the assembled patterns as Boost does: same match, same first group.
TEST(RuleBatchTest, AssembledPatternsAgreeWithPythonRe) {
  // Includes "*", "(" and "$", which must be escaped, "." which stays a wildcard, and "[+*]",
  // which must be kept as written.
  const char16_t* expressions[] = {u"0", u"00", u"+", u"49", u"[0-9]", u"[1-9]", u".", u"*", u"(", u"$", u"[+*]", u"1"};
  const int bounds[][2] = {{1, 1}, {0, 1}, {0, -1}, {1, -1}, {2, 3}, {1, 3}, {3, -1}, {2, 2}};
  // A fixed seed makes each run test the same patterns. The generator's sequence is laid down by
  // the C++ standard, and taking remainders avoids the library's distributions, whose results may
  // differ between implementations.
  std::mt19937 random(20261217);
  std::ostringstream script;
  std::vector<std::string> expected;
  for (int n = 0; n < 60; ++n) {
    std::vector<ItemSpec> items;
    const int count = 1 + static_cast<int>(random() % 4);
    bool anyStored = false;
    for (int i = 0; i < count; ++i) {
      const auto& b = bounds[random() % std::size(bounds)];
      const bool store = random() % 2 == 0;
      anyStored |= store;
      // The two random calls in the braces are evaluated from left to right, so the sequence stays
      // the same with every compiler.
      items.push_back({expressions[random() % std::size(expressions)], b[0], b[1], store, random() % 2 == 0});
    }
    // "$1" is used only if some item stores its match; otherwise there is no group and "$&"
    // inserts the whole match. The brackets keep an empty match, "[]", apart from "-" for no
    // match.
    RuleBatch batch = MakeBatch(items, anyStored ? u"[$1]" : u"[$&]");
    const char16_t* numbers[] = {u"0", u"00049", u"+49123", u"0089", u"123*", u"(($", u"+*+", u"1111", u""};
    for (const char16_t* number : numbers) {
      BatchConversion conversion(number);
      const bool matched = batch.Apply(*conversion.refs, u"Rules", RulePurpose::ConvertIn, true, nullptr);
      expected.push_back(matched ? conversion.Result() : std::string("-"));
      // One line per run with pattern, number and group flag, separated by tabs. None of the
      // expressions or numbers contains a tab or line break, and the line is not blank even for
      // the empty number.
      script << Narrow(batch.GetExpression()) << '\t' << Narrow(Vo::String(number)) << '\t' << (anyStored ? 1 : 0)
             << '\n';
    }
  }
  // The script uses fullmatch because a batch has to match the whole number, not just part of it.
  // It prints in the same bracket form as the expected values, and a group that took no part
  // becomes empty text.
  const std::string out = testing_support::RunPython(
      "import re, sys\n"
      "for line in sys.stdin.read().split('\\n'):\n"
      "    if not line: continue\n"
      "    p, v, g = line.split('\\t')\n"
      "    m = re.fullmatch(p, v)\n"
      "    print('-' if m is None else '[' + ((m.group(1) or '') if g == '1' else m.group(0)) + ']')\n",
      script.str());
  std::istringstream lines(out);
  std::string line;
  std::size_t i = 0;
  std::istringstream inputs(script.str());
  std::string input;
  // Results and inputs are read in step, so a failure can show the pattern and number it belongs
  // to.
  while (std::getline(lines, line) && std::getline(inputs, input)) {
    ASSERT_LT(i, expected.size());
    EXPECT_EQ(expected[i], line) << input;
    ++i;
  }
  // Catches output that ends early, for which the loop above would simply stop: 60 patterns with 9
  // numbers each should give 540 lines.
  EXPECT_EQ(i, expected.size());
  // Requires more than ten real matches, because agreement on "-" alone would say nothing about
  // the captures.
  EXPECT_GT(std::count_if(expected.begin(), expected.end(), [](const std::string& r) { return r != "-"; }), 10);
}
