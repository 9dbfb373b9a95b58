/*
 * Checks how a number range definition is parsed, matched against digits and written back as text.
 * A table of cases drives Match from the left and from the right, with and without excess digits,
 * and compares both its result and the named codes it leaves in a reference set. Later tests pin
 * down what parsing logs when it drops a part, what happens to a name already in the set, and how
 * the location form keeps its codes in order while single ones are set, replaced or removed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_capture.h"
#include "numberconversion/conversion_results.h"
#include "numberconversion/number_range.h"
#include "numberconversion/prop_reference_set.h"

using namespace Vo::NumberConversion;
using nc_test::LogCapture;
using nc_test::Narrow;

namespace {

// A definition is a list of codes split by ":", the last part being the range, whose alternatives
// are split by ";". Each part may carry a name as "name=value", and only named parts can show up
// in variables.
struct RangeCase {
  const char* definition;
  const char* number;
  int mode;
  bool allowExcess;
  bool matches;
  const char* variables;  // "name=value" of what a match hands on, in name order
};

// GoogleTest finds this overload by argument-dependent lookup and labels a failing row with it;
// otherwise it would dump the struct as raw bytes. Mode 0 shows as L>R and every other value as
// R>L.
void PrintTo(const RangeCase& c, std::ostream* os) {
  *os << c.definition << " / " << c.number << (c.mode == 0 ? " L>R" : " R>L") << (c.allowExcess ? " excess" : "");
}

class NumberRangeMatch : public testing::TestWithParam<RangeCase> {};

constexpr int L = NumberRange::LeftToRight;
constexpr int R = NumberRange::RightToLeft;
constexpr const char* kMunich = "89:7007:0000-4999;6000-6999";
constexpr const char* kNamed = "AreaCode=89:SubscriberCode=7007:ExtensionCode=0000-4999;6000-6999";

// From the left the codes are used up first: "8970071234" loses 89 and 7007, and 1234 lies within
// 0000-4999. From the right the range takes the last four digits and the codes are compared
// backwards as far as digits remain, so "1234" alone matches. Excess covers only digits beyond the
// whole definition: "55" before 897007 passes, but "55" in the place of 89 does not.
const RangeCase kCases[] = {
    {kMunich, "8970071234", L, false, true, ""},
    {kMunich, "8970075500", L, false, false, ""},
    {kMunich, "897007123456", L, false, false, ""},
    {kMunich, "897007123456", L, true, true, ""},
    {kMunich, "89700712", L, false, true, ""},  // "12" lies between "0000" and "4999" as text
    {kMunich, "8870071234", L, true, false, ""},
    {kMunich, "1234", R, false, true, ""},
    {kMunich, "70071234", R, false, true, ""},
    {kMunich, "8970071234", R, false, true, ""},
    {kMunich, "558970071234", R, false, false, ""},
    {kMunich, "558970071234", R, true, true, ""},
    {kMunich, "5570071234", R, true, false, ""},
    {kMunich, "8870071234", R, true, false, ""},
    {kMunich, "123", R, false, false, ""},
    {kNamed, "8970076123", L, false, true, "AreaCode=89 ExtensionCode=6123 SubscriberCode=7007"},
    {kNamed, "70071234", R, false, true, "AreaCode=89 ExtensionCode=1234 SubscriberCode=7007"},
    {"AreaCode=89:ExtensionCode=0000-9999", "895555", L, false, true, "AreaCode=89 ExtensionCode=5555"},
    {"100-99", "100", L, false, false, ""},        // bounds of different length never match
    {"100-199-299", "150", L, false, true, ""},    // further bounds are ignored
    {"100-199-299", "250", L, false, false, ""},
    // The empty code matches any text from the right, but the digits before it must then be a
    // common code (there is none) unless excess is allowed.
    {"7;;8", "12", R, false, false, ""},
    {"7;;8", "12", R, true, true, ""},
    {"7;;8", "12", L, false, false, ""},
    {"7;;8", "12", L, true, true, ""},
    {"7;;8", "", L, false, true, ""},
    {"89:", "89", L, false, true, ""},             // a trailing ":" adds no part: 89 is the range
    {"89:", "8", L, false, false, ""},
    {"Tail=5", "5", L, false, true, "Tail=5"},
    {"49:89:X=1-3", "49892", R, false, true, "X=2"},  // unnamed codes are not handed on
};

// Every row becomes a test of its own, numbered from 0 by its position, so inserting a row
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Table, NumberRangeMatch, testing::ValuesIn(kCases));

}  // namespace

TEST_P(NumberRangeMatch, MatchesAndHandsOnCodes) {
  const RangeCase& c = GetParam();
  NumberRange range{Vo::String(c.definition)};
  // The set starts empty, so whatever the loop below finds in it was put there by Match.
  PropReferenceSet refs;
  EXPECT_EQ(range.Match(Vo::String(c.number), c.mode, c.allowExcess, &refs, nullptr), c.matches);
  std::string handed;
  // Iteration follows the names, not the order of the codes: SubscriberCode comes last although it
  // stands before ExtensionCode in the definition.
  for (auto it = refs.GetConstIterator(); !it.IsEnd(); ++it) {
    if (!handed.empty()) handed += ' ';
    handed += Narrow(it.GetName()) + "=" + Narrow(it->GetValueString());
  }
  EXPECT_EQ(handed, c.variables);
  // Collecting variables is optional, and passing a null set must not change the verdict.
  EXPECT_EQ(range.Match(Vo::String(c.number), c.mode, c.allowExcess, nullptr, nullptr), c.matches);
}

TEST(NumberRangeTest, ParsingLogsWhatItIgnoresAndKeepsPresentNames) {
  LogCapture log;
  // The second "=" makes the first part invalid, and an upper bound of 99 below 100 makes the
  // range invalid. Both are dropped, which leaves 89 as the common code.
  NumberRange range(u"a=b=c:89:100-99");
  EXPECT_EQ(Narrow(range.GetCommonCode()), "89");
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"NumberRange: ignoring invalid common code 'a=b=c'",
                                                  "NumberRange: ignoring invalid range '100-99'"}));

  NumberRange named(u"AreaCode=89:ExtensionCode=0000-9999");
  PropReferenceSet refs;
  auto existing = Vo::RefHolder<Variable>::Adopt(new Variable(u"AreaCode", u"30"));
  refs.AddProperty(*existing);
  TestLogger trace;
  EXPECT_TRUE(named.Match(u"891234", NumberRange::LeftToRight, false, &refs, &trace));
  // The value present before the match wins over the 89 of the definition; only the absent
  // ExtensionCode is added.
  EXPECT_EQ(Narrow(refs.GetProperty(Vo::String(u"AreaCode")).GetValueString()), "30");
  EXPECT_EQ(Narrow(refs.GetProperty(Vo::String(u"ExtensionCode")).GetValueString()), "1234");
  // A wrong count must stop the test, since the lines are fetched by index next. The trace reports
  // AreaCode with 89 even though the set kept 30.
  ASSERT_EQ(trace.GetLines().GetCount(), 2u);
  EXPECT_EQ(Narrow(trace.GetLines().GetAt(0)), "added variable <AreaCode> with value '89'.");
  EXPECT_EQ(Narrow(trace.GetLines().GetAt(1)), "added variable <ExtensionCode> with value '1234'.");

  NumberRange copy = named;
  EXPECT_EQ(Narrow(copy.GetText()), "AreaCode=89:ExtensionCode=0000-9999");
  EXPECT_EQ(Narrow(copy.GetName()), "ExtensionCode");
}

TEST(NumberRangeLocationTest, NamedCodesAndTheirOrder) {
  // A new code goes to its fixed place (country, area, subscriber, extension) wherever the
  // definition had the others, and an empty value removes the code. "AreaCode=89" alone stays an
  // area code here, and setting the extension appends to it.
  const struct {
    const char16_t* definition;
    char which;  // C country, A area, S subscriber, E extension range
    const char16_t* value;
    const char* expected;
  } cases[] = {
      {u"CountryCode=49:SubscriberCode=7007:ExtensionCode=0000-9999", 'A', u"30",
       "CountryCode=49:AreaCode=30:SubscriberCode=7007:ExtensionCode=0000-9999"},
      {u"AreaCode=89:ExtensionCode=0-9", 'C', u"49", "CountryCode=49:AreaCode=89:ExtensionCode=0-9"},
      {u"SubscriberCode=1:AreaCode=89:ExtensionCode=0-9", 'C', u"49",
       "CountryCode=49:AreaCode=89:SubscriberCode=1:ExtensionCode=0-9"},
      {u"CountryCode=49:AreaCode=89:ExtensionCode=0-9", 'A', u"", "CountryCode=49:ExtensionCode=0-9"},
      {u"CountryCode=49:AreaCode=89:ExtensionCode=0-9", 'A', u"30", "CountryCode=49:AreaCode=30:ExtensionCode=0-9"},
      {u"AreaCode=89", 'E', u"10-19", "AreaCode=89:ExtensionCode=10-19"},
      {u"AreaCode=89:ExtensionCode=0-9", 'E', u"10-19", "AreaCode=89:ExtensionCode=10-19"},
      {u"", 'E', u"1", "ExtensionCode=1"},
  };
  for (const auto& c : cases) {
    NumberRangeLocation range{Vo::String(c.definition)};
    switch (c.which) {
      case 'C': range.SetCountryCode(c.value); break;
      case 'A': range.SetAreaCode(c.value); break;
      case 'S': range.SetSubscriberCode(c.value); break;
      case 'E': range.SetExtensionRange(c.value); break;
    }
    EXPECT_EQ(Narrow(range.GetText()), c.expected) << Narrow(c.definition);
    // The rebuilt text parses to the same codes.
    NumberRangeLocation reparsed{range.GetText()};
    EXPECT_EQ(Narrow(reparsed.GetCommonCode()), Narrow(range.GetCommonCode())) << Narrow(c.definition);
  }
  // Without a definition the extension range defaults to all four-digit extensions, and no area
  // code is defined.
  NumberRangeLocation standard;
  EXPECT_EQ(Narrow(standard.GetExtensionRange()), "0000-9999");
  EXPECT_FALSE(standard.DefinesAreaCode());
  NumberRangeLocation berlin(u"CountryCode=49:AreaCode=30:ExtensionCode=0-4");
  EXPECT_TRUE(berlin.DefinesCountryCode());
  EXPECT_EQ(Narrow(berlin.GetAreaCode()), "30");
  // A code the definition lacks reads as empty text.
  EXPECT_EQ(Narrow(berlin.GetSubscriberCode()), "");
}
