/*
 * Translates enumeration values to fixed texts and back, and names result codes. Each enumeration
 * has one table in which a text's position is its value, and both directions read that same table.
 * A value outside the table gives an empty text, and an unknown text gives a default chosen per
 * enumeration, in two cases with a warning in the log. The tables are built on first use and do
 * not change afterwards.
 */
#include "numberconversion/names.h"

#include <initializer_list>
#include <vector>

#include "numberconversion/library_logger.h"

namespace Vo::NumberConversion {

namespace {

// One enumeration's texts, indexed by value.
class TextTable {
 public:
  // The order of the list defines the values, so a text inserted in the middle shifts all later
  // ones and must match the enumeration.
  TextTable(std::initializer_list<const char16_t*> texts) {
    for (const char16_t* text : texts) m_texts.emplace_back(text);
  }
  // Returns a reference, so values out of range, such as -1 or the table size, get a static empty
  // string that outlives the call.
  const Vo::String& ToText(int value) const {
    static const Vo::String empty;
    return value >= 0 && value < static_cast<int>(m_texts.size()) ? m_texts[value] : empty;
  }
  // The first equal text's value (exact, case-sensitive); -1 when none is equal.
  int Find(const Vo::String& text) const {
    for (std::size_t i = 0; i < m_texts.size(); ++i)
      if (m_texts[i] == text) return static_cast<int>(i);
    return -1;
  }
  // The default is handed back unchecked and need not be a value in the table.
  int FromText(const Vo::String& text, int defaultValue) const {
    int value = Find(text);
    return value < 0 ? defaultValue : value;
  }

 private:
  std::vector<Vo::String> m_texts;
};

const TextTable& Actions() {
  // A local static is built on the first call, with initialisation guarded by the language, so it
  // is ready even for calls from other static initialisers.
  static const TextTable table{u"Normalize", u"Localize", u"CallTypeCheck"};
  return table;
}

const TextTable& CallTypes() {
  // External stands at 5, between Unknown and NotSet; CallTypeToCode has to leave out this one
  // position.
  static const TextTable table{u"International", u"National", u"Area", u"Internal",
                               u"Unknown",       u"External", u"NotSet"};
  return table;
}

const TextTable& CheckModes() {
  // The first and last entries are ordinary texts here: "Equal" is 1, not 0, and the value 0 gives
  // "FirstCheckMode".
  static const TextTable table{u"FirstCheckMode", u"Equal",    u"NotEqual",     u"Exists",
                               u"NotExists",      u"NotEqualOrExists", u"LastCheckMode"};
  return table;
}

const TextTable& Purposes() {
  // Dotted texts are compared whole. "Called.Extension" gives 7, while an unlisted "Called.Other"
  // gives NotSet and does not fall back to "Called".
  static const TextTable table{u"Called",
                               u"Called.CalledParty",
                               u"Called.DiversionDestination",
                               u"Called.DivertedParty",
                               u"Called.MWIReceivingParty",
                               u"Called.CallCompletionDestination",
                               u"Called.CallTransferDestination",
                               u"Called.Extension",
                               u"Calling",
                               u"Calling.CallingParty",
                               u"Calling.RedirectingParty",
                               u"Calling.DiversionActivator",
                               u"Calling.MWIActivator",
                               u"Calling.CallTransferOriginator",
                               u"Calling.ConnectedParty",
                               u"Calling.Extension",
                               u"MonitorPoint",
                               u"NotSet"};
  return table;
}

const TextTable& LevelTypes() {
  static const TextTable table{u"CountryCode",   u"AreaCode",        u"SubscriberCode",
                               u"RangeCode",     u"ExtensionCode",   u"TrunkCode",
                               u"InternationalPrefix", u"NationalPrefix", u"ExternalPrefix",
                               u"TrunkPrefix",   u"Unknown"};
  return table;
}

const TextTable& RangesToUse() {
  static const TextTable table{u"AnyRangeOfLocation", u"RangeInVariable", u"LocalRange"};
  return table;
}

const TextTable& Directions() {
  static const TextTable table{u"LeftToRight", u"RightToLeft"};
  return table;
}

const TextTable& RulePurposes() {
  static const TextTable table{u"PreProcess",  u"ConvertIn",      u"ConvertOut",
                               u"PostProcess", u"ConditionCheck", u"PurposeUnknown"};
  return table;
}

const TextTable& LengthModes() {
  // These texts are lower case with spaces, so "less or equal" gives 1 but "LessOrEqual" is not
  // found.
  static const TextTable table{u"less", u"less or equal", u"greater or equal", u"greater",
                               u"equal"};
  return table;
}

const TextTable& TypesOfNumber() {
  // Unknown at 0 and NotSet at 6 are different answers: the text "Unknown" gives the first, and an
  // unrecognised text the second.
  static const TextTable table{u"Unknown",    u"International", u"National", u"NetworkSpecific",
                               u"Subscriber", u"Abbreviated",   u"NotSet"};
  return table;
}

}  // namespace

const Vo::String& ActionToText(int action) { return Actions().ToText(action); }
// Here the caller supplies the fallback, so an unknown text keeps the current action. "localize"
// with current 0 gives 0, because the case differs from "Localize".
int ActionFromText(const Vo::String& text, int current) { return Actions().FromText(text, current); }
const Vo::String& CallTypeToText(int type) { return CallTypes().ToText(type); }
int CallTypeFromText(const Vo::String& text) {
  return CallTypes().FromText(text, CallTypeValue::NotSet);
}
const Vo::String& CheckModeToText(int mode) { return CheckModes().ToText(mode); }
int CheckModeFromText(const Vo::String& text) {
  // Unknown text becomes Exists, a working mode, so the caller cannot tell it from a text that
  // really said "Exists".
  return CheckModes().FromText(text, CheckMode::Exists);
}
const Vo::String& PurposeOfNumberToText(int purpose) { return Purposes().ToText(purpose); }
int PurposeOfNumberFromText(const Vo::String& text) {
  return Purposes().FromText(text, PurposeValue::NotSet);
}
const Vo::String& LevelTypeText(int type) { return LevelTypes().ToText(type); }
int LevelTypeFromText(const Vo::String& text) {
  return LevelTypes().FromText(text, DomainLevelType::Unknown);
}
const Vo::String& RangeToUseToText(int mode) { return RangesToUse().ToText(mode); }
int RangeToUseFromText(const Vo::String& text) {
  // Find is used instead of FromText so that an unknown text can be told from a valid "LocalRange"
  // and logged before the fallback.
  int value = RangesToUse().Find(text);
  if (value >= 0) return value;
  GetLibraryLogger().DbgWrn("ConditionNumberRange: invalid range to use mode '%S'", text.GetBuffer());
  return RangeToUse::LocalRange;
}
const Vo::String& DirectionToText(int direction) { return Directions().ToText(direction); }
int DirectionFromText(const Vo::String& text) {
  // Any text other than the exact "LeftToRight" ends up as RightToLeft.
  return Directions().FromText(text, RangeDirection::RightToLeft);
}
const Vo::String& PurposeToText(int purpose) { return RulePurposes().ToText(purpose); }
int PurposeFromText(const Vo::String& text) {
  return RulePurposes().FromText(text, RulePurpose::PurposeUnknown);
}
const Vo::String& LengthModeToText(int mode) { return LengthModes().ToText(mode); }
int LengthModeFromText(const Vo::String& text) {
  int value = LengthModes().Find(text);
  if (value >= 0) return value;
  GetLibraryLogger().DbgWrn("ConditionNumberLength: invalid check mode '%S'", text.GetBuffer());
  // As with the range mode, only an unknown text is logged; a genuine "less" returns above without
  // a warning.
  return LengthCheckMode::Less;
}
const Vo::String& TypeOfNumberToText(int type) { return TypesOfNumber().ToText(type); }
int TypeOfNumberFromText(const Vo::String& text) {
  return TypesOfNumber().FromText(text, TypeOfNumberValue::NotSet);
}

// A code without a case gives "None", which differs from "ErrorUnknown", a code of its own. The
// result is never null and points to a literal, so it needs no freeing.
const char* ResultName(int code) {
  switch (code) {
    case ResultOk: return "Ok";
    case ResultCallTypeInternational: return "CallTypeInternational";
    case ResultCallTypeNational: return "CallTypeNational";
    case ResultCallTypeArea: return "CallTypeArea";
    case ResultCallTypeInternal: return "CallTypeInternal";
    case ResultCallTypeUnknown: return "CallTypeUnknown";
    case ResultCallTypeNotSet: return "CallTypeNotSet";
    case ResultErrorNotExists: return "ErrorNotExists";
    case ResultErrorInvalidParameter: return "ErrorInvalidParameter";
    case ResultErrorVariableExists: return "ErrorVariableExists";
    case ResultErrorInvalidExpression: return "ErrorInvalidExpression";
    case ResultErrorMissingProperty: return "ErrorMissingProperty";
    case ResultErrorNoRuleMatched: return "ErrorNoRuleMatched";
    case ResultErrorUnknown: return "ErrorUnknown";
    default: return "None";
  }
}

// The call type result codes must stay two above the call type values: International, 0 in the
// table, gives 2, and NotSet, 6, gives 8. External would give 7, but there is no result name for
// it, so it is refused like a value out of range.
int CallTypeToCode(int type) {
  if (type < CallTypeValue::International || type > CallTypeValue::NotSet ||
      type == CallTypeValue::External)
    return ResultErrorUnknown;
  return type + 2;
}

}  // namespace Vo::NumberConversion
