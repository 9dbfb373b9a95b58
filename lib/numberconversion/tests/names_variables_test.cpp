#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "log_capture.h"
#include "numberconversion/names.h"
#include "numberconversion/variable.h"

using namespace Vo::NumberConversion;
using nc_test::LogCapture;
using nc_test::Narrow;

TEST(NamesTest, TextLookupsUseExactTextsAndTheTableDefaults) {
  const struct {
    const char* table;
    std::function<int(const Vo::String&)> fromText;
    const char16_t* text;
    int value;
    std::size_t logLines;
  } cases[] = {
      {"check mode", CheckModeFromText, u"exists", CheckMode::Exists, 0},
      {"check mode", CheckModeFromText, u"NotEqual", CheckMode::NotEqual, 0},
      {"call type", CallTypeFromText, u"international", CallTypeValue::NotSet, 0},
      {"call type", CallTypeFromText, u"External", CallTypeValue::External, 0},
      {"purpose", PurposeOfNumberFromText, u"called", PurposeValue::NotSet, 0},
      {"purpose", PurposeOfNumberFromText, u"Calling.MWIActivator", PurposeValue::CallingMWIActivator, 0},
      {"level type", LevelTypeFromText, u"Unknown", DomainLevelType::Unknown, 0},
      {"level type", LevelTypeFromText, u"TrunkPrefix", DomainLevelType::TrunkPrefix, 0},
      {"range to use", RangeToUseFromText, u"Any", RangeToUse::LocalRange, 1},
      {"range to use", RangeToUseFromText, u"RangeInVariable", RangeToUse::RangeInVariable, 0},
      {"direction", DirectionFromText, u"leftToRight", RangeDirection::RightToLeft, 0},
      {"rule purpose", PurposeFromText, u"ConvertOut", RulePurpose::ConvertOut, 0},
      {"rule purpose", PurposeFromText, u"", RulePurpose::PurposeUnknown, 0},
      {"length", LengthModeFromText, u"less or equal", LengthCheckMode::LessOrEqual, 0},
      {"length", LengthModeFromText, u"Less", LengthCheckMode::Less, 1},
      {"type of number", TypeOfNumberFromText, u"Subscriber", TypeOfNumberValue::Subscriber, 0},
      {"type of number", TypeOfNumberFromText, u"subscriber", TypeOfNumberValue::NotSet, 0},
  };
  for (const auto& c : cases) {
    LogCapture log;
    EXPECT_EQ(c.fromText(Vo::String(c.text)), c.value) << c.table << " " << Narrow(c.text);
    EXPECT_EQ(log.Take().size(), c.logLines) << c.table << " " << Narrow(c.text);
  }
  EXPECT_EQ(ActionFromText(u"normalize", ConversionAction::Localize), ConversionAction::Localize);
  EXPECT_EQ(ActionFromText(u"CallTypeCheck", ConversionAction::Localize), ConversionAction::CallTypeCheck);

  // The last entry of each table.
  EXPECT_EQ(Narrow(CheckModeToText(CheckMode::LastCheckMode)), "LastCheckMode");
  EXPECT_EQ(Narrow(PurposeOfNumberToText(PurposeValue::NotSet)), "NotSet");
  EXPECT_EQ(Narrow(LevelTypeText(DomainLevelType::Unknown)), "Unknown");
  EXPECT_EQ(Narrow(PurposeToText(RulePurpose::PurposeUnknown)), "PurposeUnknown");
  EXPECT_EQ(Narrow(LengthModeToText(LengthCheckMode::Equal)), "equal");
  EXPECT_EQ(Narrow(DirectionToText(RangeDirection::RightToLeft)), "RightToLeft");
  EXPECT_EQ(Narrow(CallTypeToText(7)), "");
}

TEST(NamesTest, ResultCodesAndCallTypeCodes) {
  EXPECT_STREQ(ResultName(7), "None");
  EXPECT_STREQ(ResultName(-94), "ErrorNotExists");
  EXPECT_STREQ(ResultName(ResultCallTypeNotSet), "CallTypeNotSet");
  const int codes[] = {2, 3, 4, 5, 6, -100, 8};
  for (int type = 0; type <= CallTypeValue::NotSet; ++type) EXPECT_EQ(CallTypeToCode(type), codes[type]) << type;
}

TEST(VariableSetTest, TextFormSplitsAtSemicolonAndEqualsSign) {
  const struct {
    const char16_t* text;
    const char* expected;
    std::size_t malformed;
  } cases[] = {
      {u"a=1;b=2", "a=1;b=2", 0},  {u"b=2;a=1", "a=1;b=2", 0}, {u"a=1;b", "a=1", 1},
      {u"a=1=2", "", 1},           {u"a=1;a=2", "a=1", 0},     {u"", "", 0},
      {u"a=1;;b=2", "a=1;b=2", 1}, {u"a=1;", "a=1", 0},        {u"x=", "", 1},
  };
  for (const auto& c : cases) {
    LogCapture log;
    VariableSet set;
    set.SetVariable(u"old", u"gone");
    set.SetFromText(c.text);
    EXPECT_EQ(Narrow(set.GetText()), c.expected) << Narrow(c.text);
    EXPECT_EQ(log.Take().size(), c.malformed) << Narrow(c.text);
  }
  LogCapture log;
  VariableSet set;
  set.SetFromText(u"a=1;b");
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"VariableSet: could not add mal-formed entry 'b'"}));
}

TEST(VariableSetTest, CopiesAreIndependent) {
  VariableSet set;
  set.SetFromText(u"a=1");
  auto copy = Vo::RefHolder<VariableSet>::Adopt(set.Clone());
  copy->SetVariable(u"a", u"2");
  copy->SetVariable(u"b", u"3");
  EXPECT_EQ(Narrow(set.GetText()), "a=1");
  EXPECT_EQ(Narrow(copy->GetText()), "a=2;b=3");
  EXPECT_EQ(Narrow(copy->GetTypeName()), "VariableSet");
  EXPECT_EQ(Narrow(copy->GetProperty(Vo::String(u"a")).GetTypeName()), "PropVariable");
}
