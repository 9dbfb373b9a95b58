// Conditions: variable comparisons, AND/OR sets, NOT, number length, regular expressions and
// number ranges, read from configuration trees and evaluated on reference sets.
#include <gtest/gtest.h>

#include <string>

#include "log_capture.h"
#include "nc_test_refs.h"
#include "numberconversion/condition.h"
#include "numberconversion/conversion_results.h"

using namespace Vo::NumberConversion;
using nc_test::LogCapture;
using nc_test::Narrow;
using nc_test::HasLine;
using nc_test::Refs;
using Vo::RefHolder;

namespace {

// A condition with a fixed outcome that counts its evaluations.
class Fixed : public Condition {
 public:
  // The counter belongs to the test and is shared by pointer, so it must outlive this condition
  // and its clones.
  explicit Fixed(bool outcome, int* calls)
      : Condition(u"Fixed", u"Fixed"), m_outcome(outcome), m_calls(calls) {}
  // Copies the pointer and not the count. The tests pass temporaries to sets and to NOT, and
  // evaluations of the stored copies still show up in the test's own counter.
  Fixed* Clone() const override { return new Fixed(*this); }
  bool Check(PropReferenceSet&, TestLogger*) const override {
    // Check is const, but the int behind the pointer is not, so counting needs no mutable member.
    ++*m_calls;
    return m_outcome;
  }

 private:
  bool m_outcome;
  int* m_calls;
};

// Turns a result or one of two expected exceptions into a word, so that a table can hold all four
// outcomes in one column. Other exceptions pass through and fail the test.
std::string Outcome(const Condition& condition, PropReferenceSet& refs) {
  try {
    return condition.Check(refs, nullptr) ? "true" : "false";
  } catch (const InvalidExpressionException&) {
    return "invalid";
  } catch (const MissingPropertyException&) {
    return "missing";
  }
}

}  // namespace

TEST(ConditionTest, VariableModes) {
  Refs refs;
  refs.Set(u"Input", u"Dial=9;Empty=x").Var(u"PurposeOfNumber", u"Called.CalledParty");
  // A missing variable on the checked side gives a plain answer: false for Equal, true for
  // NotEqual against 8. A missing reference on the compare side throws instead. The name to check
  // may be written with or without angle brackets. The value Called.CalledParty is equal to Called
  // but not to Calling, so its first part is enough for a match.
  struct Case {
    const char16_t* variable;
    const char16_t* mode;
    const char16_t* compare;
    const char* expected;
  } cases[] = {
      {u"Input.Dial", u"Equal", u"9", "true"},
      {u"Input.Dial", u"Equal", u"8", "false"},
      {u"Input.Nope", u"Equal", u"", "false"},
      {u"Input.Dial", u"NotEqual", u"8", "true"},
      {u"Input.Nope", u"NotEqual", u"8", "true"},
      {u"Input.Nope", u"NotEqual", u"", "false"},
      {u"Input.Nope", u"NotEqualOrExists", u"8", "true"},
      {u"<Input.Dial>", u"Exists", u"", "true"},
      {u"Input.Nope", u"Exists", u"", "false"},
      {u"Input.Nope", u"NotExists", u"", "true"},
      {u"Input.Dial", u"NotExists", u"", "false"},
      {u"Input.Dial", u"FirstCheckMode", u"9", "false"},
      {u"Input.Dial", u"equal", u"8", "true"},  // unknown text reads as Exists
      {u"PurposeOfNumber", u"Equal", u"Called", "true"},
      {u"PurposeOfNumber", u"Equal", u"Calling", "false"},
      {u"Input.Dial", u"Equal", u"<Input.Dial>", "true"},
      {u"Input.Dial", u"Equal", u"<Input.Nope>", "missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(Vo::String(c.variable)) + " " + Narrow(Vo::String(c.mode)) + " " +
                 Narrow(Vo::String(c.compare)));
    ConditionVariable condition(c.variable, CheckMode::Equal, c.compare);
    // The mode goes in as raw text, the way a file supplies it, because several rows use names
    // that have no ordinary comparison behind them. Synchronize then makes the condition take up
    // the text. The row with lower-case equal shows the effect: compared as Equal, 9 against 8
    // would be false, but read as Exists it is true.
    condition.GetProperty(u"CheckMode").SetValueString(c.mode);
    condition.Synchronize();
    EXPECT_EQ(Outcome(condition, *refs), c.expected);
  }
  // NotEqualOrExists is stored under the text NotEqual, so the two cannot be told apart once
  // written out.
  ConditionVariable legacy(u"X", CheckMode::NotEqualOrExists, u"");
  EXPECT_EQ(Narrow(legacy.GetProperty(u"CheckMode").GetValueString()), "NotEqual");
}

TEST(ConditionTest, NotEqualOnMissingVariableExplainsItself) {
  Refs refs;
  refs.Set(u"Input", u"");
  ConditionVariable condition(u"Input.Nope", CheckMode::NotEqual, u"8");
  TestLogger log;
  EXPECT_TRUE(condition.Check(*refs, &log));
  // The log names the reason, a missing variable, so that the true result is not mistaken for a
  // real comparison with 8.
  EXPECT_TRUE(HasLine(log, "true: variable <Input.Nope> not exists -> not equal '8'"));
}

TEST(ConditionTest, SetsStopAsSoonAsTheOutcomeIsSettled) {
  Refs refs;
  // The expected number of calls is what proves the early stop: AND with a false first condition
  // and OR with a true first condition make one call, the other combinations two.
  struct Case {
    bool andLinked;
    bool first, second;
    bool expected;
    int expectedCalls;
  } cases[] = {
      {true, false, true, false, 1}, {true, true, false, false, 2}, {true, true, true, true, 2},
      {false, true, false, true, 1}, {false, false, true, true, 2}, {false, false, false, false, 2},
  };
  for (const auto& c : cases) {
    // Both conditions count into the same variable, and it starts at zero for each row, so calls
    // is the total for one run of the set.
    int calls = 0;
    ConditionSet set(u"Condition", c.andLinked);
    set.AddCondition(Fixed(c.first, &calls));
    set.AddCondition(Fixed(c.second, &calls));
    EXPECT_EQ(set.Check(*refs, nullptr), c.expected);
    EXPECT_EQ(calls, c.expectedCalls);
  }
  ConditionSet empty(u"Condition", false);
  TestLogger log;
  // An empty set is true even when OR-linked, where one might expect false, and it adds nothing to
  // the log.
  EXPECT_TRUE(empty.Check(*refs, &log));
  EXPECT_EQ(log.GetLines().GetCount(), 0u);
}

TEST(ConditionTest, NotNegatesOnlyTheFirstCondition) {
  Refs refs;
  int calls = 0;
  ConditionNOT none;
  TestLogger log;
  // With nothing to negate the result is true and not an exception; the error line in the log is
  // the sign that the configuration is incomplete.
  EXPECT_TRUE(none.Check(*refs, &log));
  EXPECT_TRUE(HasLine(log, "Error: no condition configured"));
  ConditionNOT negation(Fixed(true, &calls));
  EXPECT_FALSE(negation.Check(*refs, nullptr));
  // Adds a second condition straight to the vector inside the NOT, to show that it is ignored.
  negation.GetPropertyAs<ConditionVector>(u"Condition").Add(Fixed(false, &calls));
  EXPECT_FALSE(negation.Check(*refs, nullptr));
  // Two checks ran the first condition once each. Had the second condition been evaluated too, the
  // count would be 3.
  EXPECT_EQ(calls, 2);
}

TEST(ConditionTest, NumberLengthCountsFromFirstToLastDigit) {
  // Counts characters and not just digits: from the 4 to the last 3, the text 49 (30) 123 has 11
  // characters including blanks and brackets, while the leading plus is outside the span. Without
  // a digit the span is 0.
  EXPECT_EQ(ConditionNumberLength::DigitSpan(u"+49 (30) 123"), 11u);
  EXPECT_EQ(ConditionNumberLength::DigitSpan(u"+-"), 0u);
  Refs refs;
  refs.Var(u"NumberInput", u"+49 (30) 123").Set(u"Client", u"Len=11;Bad=x1");
  // The mode compares the number's span with the length, so Less with 12 means 11 < 12. Length
  // text written directly is read leniently: a leading blank, a plus and trailing letters are
  // accepted, and abc counts as 0, which makes Greater true. A length taken from a variable is
  // strict: x1 is invalid, and so is a missing variable, which here does not end as missing.
  struct Case {
    const char16_t* length;
    int mode;
    const char* expected;
  } cases[] = {
      {u"11", LengthCheckMode::Equal, "true"},        {u"11", LengthCheckMode::Less, "false"},
      {u"12", LengthCheckMode::Less, "true"},         {u"11", LengthCheckMode::LessOrEqual, "true"},
      {u"10", LengthCheckMode::Greater, "true"},      {u"11", LengthCheckMode::GreaterOrEqual, "true"},
      {u" +11abc", LengthCheckMode::Equal, "true"},   {u"abc", LengthCheckMode::Greater, "true"},  // reads as 0
      {u"<Client.Len>", LengthCheckMode::Equal, "true"}, {u"<Client.Bad>", LengthCheckMode::Equal, "invalid"},
      {u"<Client.Nope>", LengthCheckMode::Equal, "invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(Vo::String(c.length)));
    ConditionNumberLength condition(c.length, c.mode);
    EXPECT_EQ(Outcome(condition, *refs), c.expected);
  }
  LogCapture capture;
  ConditionNumberLength wrongCase;
  wrongCase.GetProperty(u"CheckMode").SetValueString(u"Equal");
  wrongCase.Synchronize();
  // The text Equal, which a variable condition understands, is not a mode name for the length
  // check, and the result is Less.
  EXPECT_EQ(wrongCase.GetCheckMode(), LengthCheckMode::Less);
}

TEST(ConditionTest, RegularExpressionOnResolvedText) {
  Refs refs;
  refs.Var(u"NumberInput", u"+49891234").Set(u"Client", u"Cc=49;Any=.*");
  // References are replaced before matching. With Cc=49 the second pattern becomes \+4989[0-9]+,
  // which fits +49891234. The value .* is inserted as literal characters by default, so the number
  // would have to contain a dot and a star; with the re: mark it acts as a pattern and takes the
  // rest of the number. An unclosed bracket gives invalid, an unknown variable missing.
  struct Case {
    const char16_t* pattern;
    const char16_t* toParse;
    const char* expected;
  } cases[] = {
      {u".*", u"", "true"},
      {u"\\+<Client.Cc>89[0-9]+", u"<NumberInput>", "true"},
      {u"\\+<Client.Cc>", u"<NumberInput>", "false"},              // whole text must match
      {u"\\+49<Client.Any>", u"<NumberInput>", "false"},           // the value is literal text
      {u"\\+49<re:Client.Any>", u"<NumberInput>", "true"},         // unless marked as pattern
      {u"([0-9]+", u"<NumberInput>", "invalid"},
      {u"<Client.Nope>", u"<NumberInput>", "missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(Vo::String(c.pattern)));
    LogCapture capture;
    ConditionRegExp condition(c.toParse, c.pattern);
    EXPECT_EQ(Outcome(condition, *refs), c.expected);
  }
  ConditionRegExp editor;
  // The setter rejects a malformed pattern at once, even though it still holds an unresolved
  // reference, and keeps the previous pattern .* unchanged.
  EXPECT_THROW(editor.SetRegExp(u"(<A>"), InvalidExpressionException);
  EXPECT_EQ(Narrow(editor.GetRegExp()), ".*");
}

// A rule instance is shared by every conversion of one client, connect point and location:
// what it resolves at load time must not depend on the first request's input.
TEST(ConditionTest, InstanceResolvesNothingFromTheFirstRequest) {
  ConditionVariable byInput(u"Input.Dial", CheckMode::Equal, u"9");
  ConditionRegExp byNumber(u"<NumberInput>", u"0<Input.Area>[0-9]+");
  Refs first;
  first.Set(u"Input", u"Dial=9;Area=89").Var(u"NumberInput", u"089123");
  // Load-time resolution runs with the first request's values at hand. Anything taken from Input
  // or NumberInput here would stay in the shared instance.
  byInput.TryToResolveRefs(*first);
  byNumber.TryToResolveRefs(*first);
  EXPECT_TRUE(byInput.Check(*first, nullptr));
  EXPECT_TRUE(byNumber.Check(*first, nullptr));
  Refs second;
  // The number stays the same and just Dial and Area change. Had 89 been fixed in the pattern,
  // 089123 would still match; with Area=30 the pattern asks for 030 and must fail. In the same way
  // a remembered Dial=9 would still equal 9.
  second.Set(u"Input", u"Dial=0;Area=30").Var(u"NumberInput", u"089123");
  EXPECT_FALSE(byInput.Check(*second, nullptr));
  EXPECT_FALSE(byNumber.Check(*second, nullptr));
}

TEST(ConditionTest, NumberRangeWithSkipsAndRangeSources) {
  // Supplies the ranges for the two AnyRangeOfLocation rows; the other rows bring their own range
  // or take it from a variable.
  auto location = RefHolder<Location>::Adopt(new Location(u"Munich"));
  location->SetCountryCode(u"49");
  location->SetAreaCode(u"89");
  location->SetSubscriberCode(u"7007");
  location->AddNumberRange(NumberRangeLocation(u"ExtensionCode=1000-1999"));
  location->AddNumberRange(NumberRangeLocation(u"ExtensionCode=5000-5999"));
  // Left to right, the skip is cut first: 004912345 without 0049 is 12345, which begins with the
  // range 12, while skip 0044 does not fit and gives false. Right to left, the end of the number
  // counts: 99991234 ends in 1234, inside 1000-1999. For the location, 498970075123 leaves 5123,
  // inside 5000-5999, but 498970073123 leaves 3123, inside neither range.
  struct Case {
    const char16_t* number;
    const char16_t* range;
    int rangeToUse;
    int mode;
    const char16_t* skip;
    bool skipIsRegExp;
    const char* expected;
  } cases[] = {
      {u"1234", u"1000-1999", RangeToUse::LocalRange, RangeDirection::RightToLeft, u"", false, "true"},
      {u"004912345", u"<Client.Range>", RangeToUse::LocalRange, RangeDirection::LeftToRight, u"0049", false, "true"},
      {u"004912345", u"<Client.Range>", RangeToUse::LocalRange, RangeDirection::LeftToRight, u"0044", false, "false"},
      {u"12345", u"<Client.Nope>", RangeToUse::LocalRange, RangeDirection::RightToLeft, u"", false, "false"},
      {u"12345", u"Client.Range", RangeToUse::RangeInVariable, RangeDirection::LeftToRight, u"", false, "true"},
      {u"12345", u"Client.Nope", RangeToUse::RangeInVariable, RangeDirection::LeftToRight, u"", false, "false"},
      // Right to left never strips the skip prefix.
      {u"99991234", u"1000-1999", RangeToUse::LocalRange, RangeDirection::RightToLeft, u"8", false, "true"},
      // A pattern skip: the number becomes group 1.
      {u"0089123", u"123", RangeToUse::LocalRange, RangeDirection::LeftToRight, u"0+89", true, "true"},
      {u"0089123", u"123", RangeToUse::LocalRange, RangeDirection::LeftToRight, u"0+(8)9", true, "false"},
      {u"0089123", u"123", RangeToUse::LocalRange, RangeDirection::LeftToRight, u"0+<Client.Area>", true, "true"},
      {u"0089123", u"123", RangeToUse::LocalRange, RangeDirection::LeftToRight, u"0+(89", true, "invalid"},
      {u"0089123", u"123", RangeToUse::LocalRange, RangeDirection::LeftToRight, u"<Client.Nope>", true, "missing"},
      {u"498970075123", u"", RangeToUse::AnyRangeOfLocation, RangeDirection::LeftToRight, u"49897007", false, "true"},
      {u"498970073123", u"", RangeToUse::AnyRangeOfLocation, RangeDirection::LeftToRight, u"49897007", false, "false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(Vo::String(c.number)) + " " + Narrow(Vo::String(c.range)) + " " + Narrow(Vo::String(c.skip)));
    Refs refs;
    // Range=12 and Area=89 are the same in all rows, so a row that names Client.Nope tests the
    // missing variable: as a range it gives false, as a pattern skip it throws.
    refs.Var(u"NumberInput", c.number).Set(u"Client", u"Range=12;Area=89").Loc(u"Location", *location);
    ConditionNumberRange condition;
    condition.SetRangeToUse(c.rangeToUse);
    condition.SetRange(c.range);
    condition.SetMode(c.mode);
    if (c.skipIsRegExp) {
      // An invalid pattern is refused by the setter; set it as a file would.
      condition.GetProperty(u"ToSkip").SetValueString(c.skip);
      // Upper-case TRUE switches the pattern on. In the row 0+89 it removes 0089 and leaves 123;
      // in 0+(8)9 the pattern's own bracket takes the place of group 1, so 8 is compared with 123
      // and fails.
      condition.GetProperty(u"ToSkipIsRegExp").SetValueString(u"TRUE");
      condition.Synchronize();
    } else {
      condition.SetToSkip(c.skip, false);
    }
    EXPECT_EQ(Outcome(condition, *refs), c.expected);
    // The same after load-time resolution (prepared ranges and skips).
    RefHolder<ConditionNumberRange> instance = RefHolder<ConditionNumberRange>::Adopt(condition.Clone());
    // This call is outside the try block in Outcome, so for rows that expect invalid or missing it
    // must leave the error to the later Check and not throw itself.
    instance->TryToResolveRefs(*refs);
    EXPECT_EQ(Outcome(*instance, *refs), c.expected);
  }
}

TEST(ConditionTest, AnyRangeOfLocationNamesTheRangeThatMatched) {
  auto location = RefHolder<Location>::Adopt(new Location(u"Munich"));
  location->AddNumberRange(NumberRangeLocation(u"ExtensionCode=1000-1999"));
  location->AddNumberRange(NumberRangeLocation(u"ExtensionCode=5000-5999"));
  Refs refs;
  refs.Var(u"NumberInput", u"5123").Loc(u"Location", *location);
  ConditionNumberRange condition;
  condition.SetRangeToUse(RangeToUse::AnyRangeOfLocation);
  TestLogger log;
  EXPECT_TRUE(condition.Check(*refs, &log));
  // 5123 is outside the first range and inside the second, so the log must name the range that
  // matched, not the first one tried.
  EXPECT_TRUE(HasLine(log, "part of range 'location range:  ExtensionCode=5000-5999'"));
  // Each indent opened while the ranges were tried has been closed again, so later log lines are
  // not shifted.
  EXPECT_EQ(log.GetIndent(), 0);
}

TEST(ConditionTest, ConditionSetReadsItsKindsFromAFile) {
  auto tree = nc_test::ReadXml(R"(<?xml version="1.0"?>
<ConfigArchive version="1.2">
 <ConditionSet name="Condition" value="">
  <Variable name="ANDLinked" value="True"/>
  <ConditionVector name="ConditionVector" value="Condition">
   <ConditionVariable name="Condition[0]" value="">
    <Variable name="VariableToCheck" value="Input.Dial"/>
    <Variable name="ValueToCompare" value="9"/>
    <Variable name="CheckMode" value="Equal"/>
   </ConditionVariable>
   <ConditionBogus name="Condition[1]" value=""/>
   <ConditionNumberLength name="Condition[2]" value="">
    <Variable name="Length" value="4"/>
   </ConditionNumberLength>
   <ConditionNOT name="Condition[3]" value="">
    <ConditionVector name="Condition" value="Condition">
     <ConditionRegExp name="Condition[0]" value="">
      <Variable name="RegExp" value="0.*"/>
      <Variable name="StringToParse" value="&lt;NumberInput&gt;"/>
     </ConditionRegExp>
    </ConditionVector>
   </ConditionNOT>
   <ConditionNumberRange name="Condition[4]" value="">
    <Variable name="Range" value="1000-1999"/>
   </ConditionNumberRange>
  </ConditionVector>
 </ConditionSet>
</ConfigArchive>)");
  LogCapture capture;
  ConditionSet set(u"Condition", true);
  set.Update(*tree);
  // The lines are taken once and kept, because two different messages are looked for in the same
  // list.
  auto lines = capture.Take();
  bool bogusLogged = false, missingModeLogged = false;
  for (const auto& line : lines) {
    bogusLogged |= line.find("invalid object-type 'ConditionBogus'") != std::string::npos;
    missingModeLogged |= line.find("ConditionNumberLength::Update: missing node 'CheckMode'.") != std::string::npos;
  }
  EXPECT_TRUE(bogusLogged);
  EXPECT_TRUE(missingModeLogged);
  // The set was constructed as AND, and the text True in the file still turns it into OR, so the
  // file's value replaces the constructor's.
  EXPECT_FALSE(set.IsANDLinked());  // only "true" exactly means AND
  const ConditionVector& conditions = set.GetConditionVector();
  // The file lists five entries; the unknown type is logged and left out, and the rest move up.
  // The number range, Condition[4] in the file, is therefore item 3.
  ASSERT_EQ(conditions.GetCount(), 4u);
  EXPECT_EQ(Narrow(conditions.GetItem(3).GetTypeName()), "ConditionNumberRange");
  // Back to AND, so that all four conditions have to hold in the checks that follow.
  set.SetANDLinked();
  Refs refs;
  refs.Set(u"Input", u"Dial=9").Var(u"NumberInput", u"1234");
  // Dial is 9, 1234 does not start with 0, it lies within 1000-1999, and the length condition,
  // although its mode is missing, accepts a span of 4 against length 4.
  EXPECT_TRUE(set.Check(*refs, nullptr));
  Refs other;
  // The leading 0 makes the inner pattern match, so the NOT turns false and the set with it. Under
  // OR, Dial=9 alone would have made the set true.
  other.Set(u"Input", u"Dial=9").Var(u"NumberInput", u"01234");
  EXPECT_FALSE(set.Check(*other, nullptr));
  RefHolder<ConditionSet> copy = RefHolder<ConditionSet>::Adopt(set.Clone());
  EXPECT_TRUE(copy->Check(*refs, nullptr));
}
