/*
 * Exercises a location's code levels, its number ranges and the values derived from them. Levels
 * are sorted into an incoming and an outgoing container, and the prefixes and the longest
 * extension length follow from the levels and a variable. Some changes refresh the derived values
 * at once, others wait for Synchronize, so the order of calls matters in the first test. Refusals
 * are checked through return values, exact log lines or exception texts, and container contents
 * are compared as one line of text. The remaining tests cover alias lookup, the corporate-network
 * flag and merging a difference tree.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/cfg_diff_tree_builder.h"
#include "log_capture.h"
#include "numberconversion/location.h"

using namespace Vo::NumberConversion;
using nc_test::LogCapture;
using nc_test::Narrow;
using Vo::RefHolder;
using T = DomainLevelType;

namespace {

RefHolder<Location> NewLocation(const char16_t* name = u"Munich") {
  return RefHolder<Location>::Adopt(new Location(name));
}

// "Type=Number" of each level of the container, in order.
std::string Levels(const DomLevelContainer& container) {
  // An empty container gives an empty string, and the order of the levels is part of every
  // comparison made with this text.
  std::string text;
  for (unsigned i = 0; i < container.GetCount(); ++i) {
    if (i) text += ' ';
    text += Narrow(container.GetItem(i).GetTypeText()) + "=" + Narrow(container.GetItem(i).GetNumber());
  }
  return text;
}

// Only InvalidArgumentException is turned into text; another exception type escapes and fails the
// test. A call that does not throw gives "no exception", which matches none of the expected
// messages.
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Vo::InvalidArgumentException& e) {
    return Narrow(e.GetMessage());
  }
  return "no exception";
}

}  // namespace

TEST(LocationTest, DerivedStateFollowsTheLevels) {
  auto location = NewLocation();
  EXPECT_EQ(Narrow(location->GetPublicPrefix()), "");
  EXPECT_EQ(location->GetMaxExtensionLength(), 6u);
  // The levels arrive out of order on purpose. AddLevel sorts them by type and keeps equal types
  // in order of arrival, so trunk code 1 stays before 2, and the national prefix lands in the
  // outgoing container.
  for (auto [type, number] : {std::pair{T::TrunkCode, u"1"}, std::pair{T::SubscriberCode, u"7007"},
                              std::pair{T::CountryCode, u"49"}, std::pair{T::AreaCode, u"89"},
                              std::pair{T::TrunkCode, u"2"}, std::pair{T::NationalPrefix, u"0"}})
    EXPECT_TRUE(location->AddLevel(type, number));
  EXPECT_EQ(Levels(location->GetDomainIn()),
            "CountryCode=49 AreaCode=89 SubscriberCode=7007 TrunkCode=1 TrunkCode=2");
  EXPECT_EQ(Levels(location->GetDomainOut()), "NationalPrefix=0");
  // The public prefix joins 49, 89, 7007 and both trunk codes, 1 and 2; the local prefix stops
  // before the trunk codes.
  EXPECT_EQ(Narrow(location->GetPublicPrefix()), "4989700712");
  EXPECT_EQ(Narrow(location->GetLocalPrefix()), "49897007");

  // With a range present there is no single public prefix, so it becomes empty, while the local
  // prefix stays. Removing the range brings the old value back without a Synchronize.
  EXPECT_TRUE(location->AddLevel(T::RangeCode, u"ExtensionCode=0000-4999"));
  EXPECT_EQ(Narrow(location->GetPublicPrefix()), "");
  EXPECT_EQ(Narrow(location->GetLocalPrefix()), "49897007");
  EXPECT_EQ(location->GetNumberRangeCount(), 1u);
  EXPECT_TRUE(location->RemoveRangeCode(0));
  EXPECT_FALSE(location->RemoveRangeCode(0));
  EXPECT_EQ(Narrow(location->GetPublicPrefix()), "4989700712");

  // Changing an existing trunk code leaves the prefix to the next Synchronize.
  location->SetTrunkCode(u"3", 1);
  EXPECT_EQ(Narrow(location->GetPublicPrefix()), "4989700712");
  location->Synchronize();
  EXPECT_EQ(Narrow(location->GetPublicPrefix()), "4989700713");

  // The value counts only if the whole text, apart from surrounding blanks, is a number that fits
  // 32 bits; 4294967296 is one too large. Anything else gives the default 6 and not the previous
  // length, as "-5" right after 12 shows.
  const struct {
    const char16_t* text;
    std::uint32_t length;
  } lengths[] = {{u"4", 4}, {u" 12 ", 12}, {u"-5", 6}, {u"12abc", 6}, {u"4294967296", 6}, {u"", 6}};
  for (const auto& l : lengths) {
    location->GetVarSet().SetVariable(u"MaxExtensionLength", l.text);
    location->Synchronize();
    EXPECT_EQ(location->GetMaxExtensionLength(), l.length) << Narrow(l.text);
  }
  // The setter also writes the variable, which is where Synchronize reads the length from.
  EXPECT_EQ(location->SetMaxExtensionLength(5), 5u);
  EXPECT_EQ(Narrow(location->GetVarSet().GetVariableValue(u"MaxExtensionLength")), "5");

  // The clone has its derived prefix without a Synchronize of its own. The casts select the
  // comparison of the configuration base class.
  auto copy = RefHolder<Location>::Adopt(location->Clone());
  EXPECT_TRUE(static_cast<const Vo::Config::ConfigObject&>(*copy) == static_cast<const Vo::Config::ConfigObject&>(*location));
  EXPECT_EQ(Narrow(copy->GetPublicPrefix()), "4989700713");
}

// A second area code or national prefix is refused, while trunk prefixes, unknown levels and
// ranges may repeat. Extension codes and ranges exclude each other. A range carrying an area or
// subscriber code blocks a level of that type, but one carrying a country code does not block a
// country code.
TEST(LocationTest, AddLevelRefusals) {
  const struct {
    const char* name;
    std::vector<std::pair<int, const char16_t*>> before;
    int type;
    const char16_t* number;
    bool added;
    // Compared as a whole list, so an empty one demands that nothing is logged.
    std::vector<std::string> log;
  } cases[] = {
      {"second area code", {{T::AreaCode, u"89"}}, T::AreaCode, u"30", false,
       {"Location: could not add level of type 'AreaCode', a level of that type is already present in the location."}},
      {"second national prefix", {{T::NationalPrefix, u"0"}}, T::NationalPrefix, u"1", false,
       {"Location: could not add level of type 'NationalPrefix', a level of that type is already present in the location."}},
      {"second trunk prefix", {{T::TrunkPrefix, u"0"}}, T::TrunkPrefix, u"1", true, {}},
      {"second unknown", {{T::Unknown, u"0"}}, T::Unknown, u"1", true, {}},
      {"extension beside range", {{T::RangeCode, u"ExtensionCode=0-9"}}, T::ExtensionCode, u"1", false,
       {"Location: could not add 'ExtensionCode' while a 'RangeCode' is already present in the location."}},
      {"range beside extension", {{T::ExtensionCode, u"1"}}, T::RangeCode, u"ExtensionCode=0-9", false,
       {"Location: could not add 'RangeCode' while a 'ExtensionCode' is already present in the location."}},
      {"area beside a range with an area", {{T::RangeCode, u"AreaCode=30:ExtensionCode=0-9"}}, T::AreaCode, u"89", false,
       {"Location: could not add 'AreaCode' while a number range defining an AreaCode is already present in the location."}},
      {"subscriber beside a range with one", {{T::RangeCode, u"SubscriberCode=7:ExtensionCode=0-9"}}, T::SubscriberCode,
       u"7", false,
       {"Location: could not add 'SubscriberCode' while a number range defining an SubscriberCode is already present in the location."}},
      {"country beside a range with one", {{T::RangeCode, u"CountryCode=49:ExtensionCode=0-9"}}, T::CountryCode, u"49",
       true, {}},
      {"range with an area beside an area", {{T::AreaCode, u"89"}}, T::RangeCode, u"AreaCode=30:ExtensionCode=0-9", false,
       {"Location: failed to add new number range 'AreaCode=30:ExtensionCode=0-9'"}},
      {"second range", {{T::RangeCode, u"ExtensionCode=0-4"}}, T::RangeCode, u"ExtensionCode=5-9", true, {}},
  };
  for (const auto& c : cases) {
    auto location = NewLocation();
    for (const auto& [type, number] : c.before) ASSERT_TRUE(location->AddLevel(type, number)) << c.name;
    std::string in = Levels(location->GetDomainIn()), out = Levels(location->GetDomainOut());
    // Capturing starts after the preparing levels are in, so only the call under test can add
    // lines.
    LogCapture log;
    EXPECT_EQ(location->AddLevel(c.type, c.number), c.added) << c.name;
    EXPECT_EQ(log.Take(), c.log) << c.name;
    // A refused level must leave both containers exactly as they were.
    if (!c.added) {
      EXPECT_EQ(Levels(location->GetDomainIn()), in) << c.name;
      EXPECT_EQ(Levels(location->GetDomainOut()), out) << c.name;
    }
    // A range exists both as a level and as an entry in the range list, and the two counts must
    // agree after refusals as well.
    EXPECT_EQ(location->GetNumberRangeCount(), location->GetLevelCount(T::RangeCode)) << c.name;
  }
}

TEST(LocationTest, IndexedSettersAndRangeSetters) {
  auto location = NewLocation();
  // Indexes start at 0, and an index equal to the current count appends. With one trunk code
  // present, index 1 is therefore valid and index 3 throws.
  location->SetTrunkCode(u"1", 0);
  EXPECT_EQ(MessageOf([&] { location->SetTrunkCode(u"3", 3); }),
            "location 'Munich': unable to set trunk code '3' at invalid index 3");
  location->SetTrunkCode(u"2", 1);
  EXPECT_EQ(Narrow(location->GetTrunkCode(1)), "2");
  EXPECT_TRUE(location->SetAreaCode(u"89"));
  // Unlike AddLevel, which refuses a second area code, the setter replaces the existing one.
  EXPECT_TRUE(location->SetAreaCode(u"30"));
  EXPECT_EQ(Narrow(location->GetAreaCode()), "30");
  location->SetNationalPrefix(u"0");
  location->SetNationalPrefix(u"00");
  EXPECT_EQ(Narrow(location->GetNationalPrefix()), "00");

  // The range brings its own area code and so clashes with the 30 already set. The next one
  // defines only subscriber and extension codes and is accepted.
  EXPECT_EQ(MessageOf([&] { location->SetNumberRange(u"AreaCode=89:ExtensionCode=0-9", 0); }),
            "location 'Munich': unable to add number range code 'AreaCode=89:ExtensionCode=0-9', either a AreaCode, "
            "SubscriberCode or ExtensionCode is already present in the location");
  location->SetNumberRange(u"SubscriberCode=7007:ExtensionCode=0-9", 0);
  EXPECT_EQ(MessageOf([&] { location->SetNumberRange(u"ExtensionCode=0-9", 2); }),
            "location 'Munich': unable to set number range'ExtensionCode=0-9' at invalid index 2");
  // Replacing range 0 is not blocked by the subscriber code of the range being replaced.
  location->SetNumberRange(u"SubscriberCode=7008:ExtensionCode=0-9", 0);
  EXPECT_EQ(Narrow(location->GetNumberRange(0).GetSubscriberCode()), "7008");
  // This conflict with the range's subscriber code is reported by the return value, whereas the
  // extension code below throws.
  EXPECT_FALSE(location->SetSubscriberCode(u"1"));
  EXPECT_EQ(MessageOf([&] { location->SetExtensionCode(u"5", 0); }),
            "location 'Munich': unable to add extension code '5', a RangeCode is already present in the location");
  // With one range, index 1 would append in the setter, but the getter has nothing to return and
  // throws.
  EXPECT_EQ(MessageOf([&] { location->GetNumberRange(1); }),
            "location 'Munich': unable to get number range at invalid index 1");

  // Levels read in any order: a new trunk code goes behind the last level not above it.
  auto unordered = NewLocation(u"Loaded");
  // Adding to the container directly skips the sorting that AddLevel does, which is how the trunk
  // code can stand before the area code. The area code does not rank above a trunk code, so the
  // new one goes behind it, at the end.
  DomLevelContainer& in = unordered->GetDomainIn();
  in.Add(DomainLevel(u"49", u"CountryCode", u""));
  in.Add(DomainLevel(u"1", u"TrunkCode", u""));
  in.Add(DomainLevel(u"89", u"AreaCode", u""));
  unordered->AddLevel(T::TrunkCode, u"2");
  EXPECT_EQ(Levels(in), "CountryCode=49 TrunkCode=1 AreaCode=89 TrunkCode=2");
}

// A trailing number counts from 1, with or without one dot before it; no number and 0 both mean
// the first level. A known name without a level, such as TrunkCode3, is found with an empty value,
// while a number too large to read makes the name unknown. Names are case-sensitive.
TEST(LocationTest, AliasValues) {
  auto location = NewLocation();
  location->SetCountryCode(u"49");
  location->SetAreaCode(u"89");
  location->SetTrunkCode(u"1", 0);
  location->SetTrunkCode(u"2", 1);
  const struct {
    const char16_t* name;
    bool found;
    const char* value;
  } cases[] = {
      {u"Name", true, "Munich"},      {u"HasRange", true, "false"},   {u"AreaCode", true, "89"},
      {u"TrunkCode", true, "1"},      {u"TrunkCode1", true, "1"},     {u"TrunkCode.1", true, "1"},
      {u"TrunkCode0", true, "1"},     {u"TrunkCode.2", true, "2"},    {u"TrunkCode2", true, "2"},
      {u"TrunkCode3", true, ""},      {u"Unknown", false, ""},        {u"Trunk-Code", false, ""},
      {u"1AreaCode", false, ""},      {u"areacode", false, ""},       {u"TrunkCode..1", false, ""},
      {u"NationalPrefix", true, ""},  {u"TrunkCode99999999999", false, ""},
  };
  for (const auto& c : cases) {
    // The old content shows that a failed lookup empties the value instead of leaving it alone.
    Vo::String value(u"stale");
    EXPECT_EQ(location->GetAliasValue(c.name, value, false), c.found) << Narrow(c.name);
    EXPECT_EQ(Narrow(value), c.value) << Narrow(c.name);
  }

  auto ranged = NewLocation(u"Berlin");
  ranged->AddLevel(T::RangeCode, u"AreaCode=30:ExtensionCode=0-9");
  Vo::String value;
  // The area code is defined only inside the range, so the lookup fails unless the last argument
  // allows it, and then the value is empty. The country code, which the range does not define, is
  // found either way.
  EXPECT_FALSE(ranged->GetAliasValue(u"AreaCode", value, false));
  EXPECT_TRUE(ranged->GetAliasValue(u"AreaCode", value, true));
  EXPECT_EQ(Narrow(value), "");
  EXPECT_TRUE(ranged->GetAliasValue(u"CountryCode", value, false));
  EXPECT_TRUE(ranged->GetAliasValue(u"HasRange", value, false));
  EXPECT_EQ(Narrow(value), "true");
}

// Any text other than "true" in some casing counts as no member, including "yes" and "1". The
// setter writes the lower-case form.
TEST(LocationTest, CorporateNetworkFlagReadsTrueOrFalseInAnyCase) {
  auto location = NewLocation();
  const struct {
    const char16_t* text;
    bool member;
  } cases[] = {{u"TRUE", true}, {u"true", true}, {u"yes", false}, {u"False", false}, {u"1", false}};
  for (const auto& c : cases) {
    location->GetProperty(Vo::String(u"IsCorporateNetworkSite")).SetValueString(c.text);
    EXPECT_EQ(location->IsCorporateNetworkSite(), c.member) << Narrow(c.text);
  }
  location->SetCorporateNetworkSite(true);
  EXPECT_EQ(Narrow(location->GetProperty(Vo::String(u"IsCorporateNetworkSite")).GetValueString()), "true");
}

// A difference merge adds and removes levels through the containers and rebuilds the derived
// state once it is done.
TEST(LocationTest, DifferenceMergeUpdatesLevelsAndDerivedState) {
  auto original = NewLocation();
  original->SetCountryCode(u"49");
  original->SetAreaCode(u"89");
  original->SetTrunkCode(u"1", 0);
  auto changed = RefHolder<Location>::Adopt(original->Clone());
  // The builder has to be created before the edits, because it needs the unchanged state to find
  // the differences later.
  Vo::Config::CfgDiffTreeBuilder builder(*changed, true);
  changed->RemoveLevel(T::TrunkCode, 0);
  changed->AddLevel(T::RangeCode, u"SubscriberCode=7007:ExtensionCode=0-9");
  changed->SetNationalPrefix(u"0");
  auto diff = builder.BuildDiffTree(*changed);

  // No Synchronize follows, so the range count and the prefixes checked below show that the merge
  // rebuilt them itself. The public prefix, 49891 before, is empty now that a range is present.
  original->UpdateDiff(*diff);
  EXPECT_TRUE(static_cast<const Vo::Config::ConfigObject&>(*original) == static_cast<const Vo::Config::ConfigObject&>(*changed));
  EXPECT_EQ(original->GetNumberRangeCount(), 1u);
  EXPECT_EQ(Narrow(original->GetPublicPrefix()), "");
  EXPECT_EQ(Narrow(original->GetNationalPrefix()), "0");
  EXPECT_EQ(Levels(original->GetDomainIn()), Levels(changed->GetDomainIn()));
}
