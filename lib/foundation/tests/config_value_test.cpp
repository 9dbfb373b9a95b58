/*
 * Fixes how a configuration value turns into text, which type it reports, and how reads,
 * assignment and equality depend on that type. A value begins unset or takes its type from the
 * constructor; the first assignment to an unset value gives it a type, and later assignments must
 * match it. Setters may change the type freely, while typed reads raise on a mismatch. The last
 * tests do the same for the names and the object type of an attribute. Messages are compared word
 * for word, so rewording an exception breaks these tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "config_test_util.h"
#include "foundation/config_attrib.h"
#include "foundation/config_value.h"

using namespace config_test;
using namespace Vo::Config;

TEST(ConfigValue, TextForms) {
  Vo::StringList ab = Path({u"a", u"b"});
  struct Case {
    ConfigValue value;
    const char* text;
    const char* typeName;
  } cases[] = {
      {ConfigValue(), "", "notSet"},
      {ConfigValue(std::int32_t{-17}), "-17", "int"},
      {ConfigValue(true), "true", "bool"},
      {ConfigValue(false), "false", "bool"},
      {ConfigValue(u"x y"), "x y", "string"},
      {ConfigValue(0.5f), "0.500000", "float"},
      {ConfigValue(std::uint32_t{4294967295u}), "-1", "dword"},
      {ConfigValue(std::uint32_t{7}), "7", "dword"},
      {ConfigValue(ab), "a/b", "stringlist"},
      {ConfigValue(Vo::StringList()), "", "stringlist"},
  };
  // The text alone cannot tell the types apart, as an unset value and an empty list both give "",
  // so the type name is checked too. A dword prints as a signed number: 4294967295 has all 32 bits
  // set and comes out as -1, while 7 stays 7.
  for (const Case& c : cases) {
    EXPECT_EQ(Narrow(c.value.ToString()), c.text) << c.typeName;
    EXPECT_EQ(Narrow(c.value.GetValueTypeName()), c.typeName);
  }
  // A number that belongs to no type gives an empty name instead of raising.
  EXPECT_EQ(Narrow(ConfigValue::ValueTypeName(7)), "");
}

TEST(ConfigValue, StringListStorage) {
  // An empty element between two others keeps its place: three elements go in and three come out.
  ConfigValue list(Path({u"a", u"", u"c"}));
  EXPECT_EQ(list.GetStringList(), Path({u"a", u"", u"c"}));
  // One empty element is stored as the empty text and reads back as no element.
  ConfigValue single(Path({u""}));
  EXPECT_EQ(single.GetStringList().GetCount(), 0u);
  EXPECT_EQ(single, ConfigValue(Vo::StringList()));
  // A single element shorter than the internal separator is kept.
  EXPECT_EQ(ConfigValue(Path({u"de"})).GetStringList(), Path({u"de"}));
}

TEST(ConfigValue, TypedReadsRaiseOnOtherTypes) {
  ConfigValue dword(std::uint32_t{5});
  // Nothing is converted, not even dword to int, and a refused read leaves the value as it was.
  EXPECT_EQ(MessageOf([&] { dword.GetInt(); }), "Unexpected value type mismatch.");
  EXPECT_EQ(MessageOf([&] { dword.GetStringList(); }), "Unexpected value type mismatch.");
  EXPECT_EQ(dword.GetDWord(), 5u);
}

TEST(ConfigValue, SettersChangeTypeAndKeepStaleContent) {
  ConfigValue value(u"text");
  // Unlike assignment, a setter may change the type. The number does not overwrite the text, which
  // is why the text can come back below.
  value.SetInt(5);
  EXPECT_EQ(value.GetType(), TypeInt);
  EXPECT_EQ(value.GetInt(), 5);
  value.SetType(TypeString);  // the old text was never cleared
  EXPECT_EQ(Narrow(value.GetString()), "text");
}

TEST(ConfigValue, AssignmentKeepsTypes) {
  ConfigValue target;
  target = ConfigValue(std::int32_t{3});
  EXPECT_EQ(target.GetType(), TypeInt);
  EXPECT_EQ(target.GetInt(), 3);

  // The message names the target's type first. An unset source is refused as well, so assignment
  // cannot reset a typed value.
  EXPECT_EQ(MessageOf<Vo::InvalidArgumentException>([&] { target = ConfigValue(); }),
            "ConfigValue::operator=(): Value type mismatch: 'int' != 'notSet'.");
  EXPECT_EQ(MessageOf<Vo::InvalidArgumentException>([&] { target = ConfigValue(u"x"); }),
            "ConfigValue::operator=(): Value type mismatch: 'int' != 'string'.");
  // A refused assignment leaves the old number in place.
  EXPECT_EQ(target.GetInt(), 3);

  ConfigValue unset;
  unset = ConfigValue();
  EXPECT_EQ(unset.GetType(), TypeNotSet);
}

TEST(ConfigValue, Equality) {
  // Floats follow the usual IEEE rule, under which NaN differs even from itself.
  float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_NE(ConfigValue(nan), ConfigValue(nan));
  EXPECT_EQ(ConfigValue(1.5f), ConfigValue(1.5f));
  // The type takes part in the comparison, so 1 as int is not 1 as dword.
  EXPECT_NE(ConfigValue(std::int32_t{1}), ConfigValue(std::uint32_t{1}));
  EXPECT_NE(ConfigValue(u"a"), ConfigValue(u"A"));
  ConfigValue stale(u"old");
  stale.SetType(TypeNotSet);
  EXPECT_EQ(stale, ConfigValue());
}

TEST(ConfigValue, NamesParseExactly) {
  struct {
    const char16_t* name;
    ValueType type;
  } types[] = {{u"int", TypeInt},       {u"dword", TypeDWord},   {u"bool", TypeBool},
               {u"float", TypeFloat},   {u"string", TypeString}, {u"stringlist", TypeStringList},
               {u"Int", TypeNotSet},    {u"notSet", TypeNotSet}, {u"", TypeNotSet}};
  // Case matters, and an unknown name gives TypeNotSet. The result for "notSet" therefore cannot
  // be told from that for a misspelt name.
  for (const auto& t : types) EXPECT_EQ(ConfigValue::ValueTypeFromName(t.name), t.type);

  struct {
    const char16_t* name;
    std::int32_t state;
  } states[] = {{u"added", 1}, {u"deleted", 2}, {u"unmodified", 0}, {u"modified", 3}, {u"Added", 4}};
  // The known states are 0 to 3; a name that does not match exactly gives 4.
  for (const auto& s : states) EXPECT_EQ(ConfigAttrib::StateFromName(s.name), s.state);
  EXPECT_EQ(Narrow(ConfigAttrib::StateName(9)), "invalid");
}

TEST(ConfigAttrib, ObjectTypeIsSetOnce) {
  ConfigAttrib attrib;
  attrib.SetObjectType(u"Rule");
  // What counts is that a type is already present, not that the new one differs, so even the same
  // name raises.
  EXPECT_EQ(MessageOf([&] { attrib.SetObjectType(u"Rule"); }),
            "Unable to change object type from 'Rule' to 'Rule'.");
  EXPECT_EQ(Narrow(attrib.GetObjectType()), "Rule");
  // Equality looks at the object type only.
  EXPECT_EQ(ConfigAttrib(u"Rule", StateAdded), ConfigAttrib(u"Rule", StateDeleted));
  EXPECT_NE(ConfigAttrib(u"Rule"), ConfigAttrib(u"rule"));
}
