// The texts by which the number conversion names things: the enumerations with their text
// tables (an enumerator's value is its index; text to value compares exactly and falls back
// to a default per table), the object-type names stored in the configuration files, and the
// result codes of the flat call interface.
#pragma once

#include "foundation/string.h"

namespace Vo::NumberConversion {

struct ConversionAction {
  enum Value : int { Normalize = 0, Localize = 1, CallTypeCheck = 2 };
};

struct CallTypeValue {
  enum Value : int {
    International = 0,
    National = 1,
    Area = 2,
    Internal = 3,
    Unknown = 4,
    External = 5,
    NotSet = 6,
  };
};

struct CheckMode {
  enum Value : int {
    FirstCheckMode = 0,
    Equal = 1,
    NotEqual = 2,
    Exists = 3,
    NotExists = 4,
    NotEqualOrExists = 5,
    LastCheckMode = 6,
  };
};

struct PurposeValue {
  enum Value : int {
    Called = 0,
    CalledCalledParty = 1,
    CalledDiversionDestination = 2,
    CalledDivertedParty = 3,
    CalledMWIReceivingParty = 4,
    CalledCallCompletionDestination = 5,
    CalledCallTransferDestination = 6,
    CalledExtension = 7,
    Calling = 8,
    CallingCallingParty = 9,
    CallingRedirectingParty = 10,
    CallingDiversionActivator = 11,
    CallingMWIActivator = 12,
    CallingCallTransferOriginator = 13,
    CallingConnectedParty = 14,
    CallingExtension = 15,
    MonitorPoint = 16,
    NotSet = 17,
  };
};

struct DomainLevelType {
  enum Value : int {
    CountryCode = 0,
    AreaCode = 1,
    SubscriberCode = 2,
    RangeCode = 3,
    ExtensionCode = 4,
    TrunkCode = 5,
    InternationalPrefix = 6,
    NationalPrefix = 7,
    ExternalPrefix = 8,
    TrunkPrefix = 9,
    Unknown = 10,
  };
};

struct RangeToUse {
  enum Value : int { AnyRangeOfLocation = 0, RangeInVariable = 1, LocalRange = 2 };
};

struct RangeDirection {
  enum Value : int { LeftToRight = 0, RightToLeft = 1 };
};

struct RulePurpose {
  enum Value : int {
    PreProcess = 0,
    ConvertIn = 1,
    ConvertOut = 2,
    PostProcess = 3,
    ConditionCheck = 4,
    PurposeUnknown = 5,
  };
};

struct LengthCheckMode {
  enum Value : int { Less = 0, LessOrEqual = 1, GreaterOrEqual = 2, Greater = 3, Equal = 4 };
};

struct TypeOfNumberValue {
  enum Value : int {
    Unknown = 0,
    International = 1,
    National = 2,
    NetworkSpecific = 3,
    Subscriber = 4,
    Abbreviated = 5,
    NotSet = 6,
  };
};

// Value to text gives the empty text for a value outside its table.
const Vo::String& ActionToText(int action);
// An unknown text leaves the action as it was: the current value comes back.
int ActionFromText(const Vo::String& text, int current);
const Vo::String& CallTypeToText(int type);
int CallTypeFromText(const Vo::String& text);                // default NotSet
const Vo::String& CheckModeToText(int mode);
int CheckModeFromText(const Vo::String& text);               // default Exists
const Vo::String& PurposeOfNumberToText(int purpose);
int PurposeOfNumberFromText(const Vo::String& text);         // default NotSet
const Vo::String& LevelTypeText(int type);
int LevelTypeFromText(const Vo::String& text);               // default Unknown
const Vo::String& RangeToUseToText(int mode);
int RangeToUseFromText(const Vo::String& text);              // default LocalRange, logged
const Vo::String& DirectionToText(int direction);
int DirectionFromText(const Vo::String& text);               // default RightToLeft
const Vo::String& PurposeToText(int purpose);
int PurposeFromText(const Vo::String& text);                 // default PurposeUnknown
const Vo::String& LengthModeToText(int mode);
int LengthModeFromText(const Vo::String& text);              // default Less, logged
const Vo::String& TypeOfNumberToText(int type);
int TypeOfNumberFromText(const Vo::String& text);            // default NotSet

// Object types of the node classes, as the files store them in "objectType".
namespace ObjectTypes {
inline constexpr char16_t NCMainTree[] = u"NCMainTree";
inline constexpr char16_t Client[] = u"Client";
inline constexpr char16_t ConnectPoint[] = u"ConnectPoint";
inline constexpr char16_t ConnectPointList[] = u"ConnectPointList";
inline constexpr char16_t ClientList[] = u"ClientList";
inline constexpr char16_t Variable[] = u"Variable";
inline constexpr char16_t VariableSet[] = u"VariableSet";
inline constexpr char16_t PropertySet[] = u"PropertySet";
inline constexpr char16_t NCOAdmin[] = u"NCOAdmin";
inline constexpr char16_t NCOSet[] = u"NCOSet";
inline constexpr char16_t NumberConversionObject[] = u"NumberConversionObject";
inline constexpr char16_t LocationAdmin[] = u"LocationAdmin";
inline constexpr char16_t LocationSet[] = u"LocationSet";
inline constexpr char16_t Location[] = u"Location";
inline constexpr char16_t MultiTenantPrefix[] = u"MultiTenantPrefix";
inline constexpr char16_t DomainLevel[] = u"DomainLevel";
inline constexpr char16_t DomLevelContainer[] = u"DomLevelContainer";
inline constexpr char16_t CallTypeCheckAdmin[] = u"CallTypeCheckAdmin";
inline constexpr char16_t CallTypeCheckSet[] = u"CallTypeCheckSet";
inline constexpr char16_t CallTypeCheck[] = u"CallTypeCheck";
inline constexpr char16_t CheckItemList[] = u"CheckItemList";
inline constexpr char16_t CallTypeCheckItem[] = u"CallTypeCheckItem";
inline constexpr char16_t RuleOutAdmin[] = u"RuleOutAdmin";
inline constexpr char16_t RuleOutSet[] = u"RuleOutSet";
inline constexpr char16_t RuleOut[] = u"RuleOut";
inline constexpr char16_t RuleInAdmin[] = u"RuleInAdmin";
inline constexpr char16_t RuleInSet[] = u"RuleInSet";
inline constexpr char16_t RuleIn[] = u"RuleIn";
inline constexpr char16_t RuleVector[] = u"RuleVector";
inline constexpr char16_t RuleSet[] = u"RuleSet";
inline constexpr char16_t RuleBatch[] = u"RuleBatch";
inline constexpr char16_t RuleBatchList[] = u"RuleBatchList";
inline constexpr char16_t RuleBatchItem[] = u"RuleBatchItem";
inline constexpr char16_t RuleRegExp[] = u"RuleRegExp";
inline constexpr char16_t RuleMTPreProc[] = u"RuleCNPreProc";
inline constexpr char16_t Assignment[] = u"Assignment";
inline constexpr char16_t AssignmentSet[] = u"AssignmentSet";
inline constexpr char16_t ConditionVector[] = u"ConditionVector";
inline constexpr char16_t ConditionSet[] = u"ConditionSet";
inline constexpr char16_t ConditionVariable[] = u"ConditionVariable";
inline constexpr char16_t ConditionNOT[] = u"ConditionNOT";
inline constexpr char16_t ConditionRegExp[] = u"ConditionRegExp";
inline constexpr char16_t ConditionRegExpBatch[] = u"ConditionRegExpBatch";
inline constexpr char16_t ConditionNumberLength[] = u"ConditionNumberLength";
inline constexpr char16_t ConditionNumberRange[] = u"ConditionNumberRange";
inline constexpr char16_t ImportExportNCO[] = u"ImportExportNCO";
inline constexpr char16_t GlobalSettings[] = u"GlobalSettings";
}  // namespace ObjectTypes

// Result codes of the flat call interface.
enum ResultCode : int {
  ResultOk = 1,
  ResultCallTypeInternational = 2,
  ResultCallTypeNational = 3,
  ResultCallTypeArea = 4,
  ResultCallTypeInternal = 5,
  ResultCallTypeUnknown = 6,
  ResultCallTypeNotSet = 8,
  ResultErrorNotExists = -94,
  ResultErrorInvalidParameter = -95,
  ResultErrorVariableExists = -96,
  ResultErrorInvalidExpression = -97,
  ResultErrorMissingProperty = -98,
  ResultErrorNoRuleMatched = -99,
  ResultErrorUnknown = -100,
};

// "Ok", "CallTypeInternational", ..., "ErrorUnknown"; "None" for any other code.
const char* ResultName(int code);
// Call type + 2; External (and anything outside the table) has no code and gives ErrorUnknown.
int CallTypeToCode(int type);

}  // namespace Vo::NumberConversion
