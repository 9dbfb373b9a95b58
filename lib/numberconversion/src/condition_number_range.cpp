/*
 * Decides whether a number, less an optional prefix, lies in a number range. The settings live as
 * text in child nodes; Synchronize reads them into members and prepares what holds no variables,
 * TryToResolveRefs prepares more from the property values it is given, and Check resolves what is
 * still open without storing it. The range comes from the condition's own text, from a variable or
 * from the ranges of a location. Check settles the range first, then has GetNumberToCheck fetch
 * the input and strip the prefix, and matches the rest.
 */
#include "foundation/string.h"
#include "numberconversion/condition.h"
#include "numberconversion/conversion_results.h"
#include "numberconversion/library_logger.h"
#include "numberconversion/location.h"
#include "numberconversion/prop_reference_set.h"
#include "regex_text.h"
#include "node_children.h"

namespace Vo::NumberConversion {

namespace {

// Child node names shared by the constructor, Update, Synchronize and the setters. A setting
// written under one name and read under another would be lost at the next Synchronize.
constexpr char16_t kInput[] = u"Input";
constexpr char16_t kRange[] = u"Range";
constexpr char16_t kToSkip[] = u"ToSkip";
constexpr char16_t kMode[] = u"Mode";
constexpr char16_t kAllowExcess[] = u"AllowExcess";
constexpr char16_t kToSkipIsRegExp[] = u"ToSkipIsRegExp";
constexpr char16_t kRangeToUse[] = u"RangeToUse";

// The added group takes whatever follows the prefix, which lets a whole-string match succeed. For
// the skip 00 the pattern becomes 00(.*), so 0049 matches and GetNumberToCheck reads 49 from group
// 1.
std::shared_ptr<const boost::wregex> CompileSkip(const Vo::String& skip) {
  return std::make_shared<const boost::wregex>(CompilePattern(skip + Vo::String(u"(.*)")));
}

}  // namespace

ConditionNumberRange::ConditionNumberRange(const Vo::String& range, int mode)
    : Condition(Vo::String(u"ConditionNumberRange"), Vo::String(u"ConditionNumberRange")) {
  AdoptChild(*this, new Variable(kInput, Vo::String(u"NumberInput")));
  AdoptChild(*this, new Variable(kRange, Vo::String()));
  AdoptChild(*this, new Variable(kToSkip, Vo::String()));
  AdoptChild(*this, new Variable(kMode, DirectionToText(mode)));
  AdoptChild(*this, new Variable(kAllowExcess, Vo::String(u"true")));
  AdoptChild(*this, new Variable(kToSkipIsRegExp, Vo::String(u"false")));
  AdoptChild(*this, new Variable(kRangeToUse, RangeToUseToText(RangeToUse::LocalRange)));
  Synchronize();
  // Must come after Synchronize, which sets m_rangeToUse; SetRange prepares the text only when
  // that member says LocalRange.
  if (!range.IsEmpty()) SetRange(range);
}
// The prepared range and skip are not taken from the other object but derived again from this
// object's own child nodes.
ConditionNumberRange::ConditionNumberRange(const ConditionNumberRange& other) : Condition(other) { Synchronize(); }
ConditionNumberRange::~ConditionNumberRange() = default;
Vo::String ConditionNumberRange::GetTypeName() const { return Vo::String(u"ConditionNumberRange"); }
ConditionNumberRange* ConditionNumberRange::Clone() const { return new ConditionNumberRange(*this); }

void ConditionNumberRange::Update(const ConfigNode& source) {
  UpdateObjectPart(source);
  for (const char16_t* key : {kInput, kRange, kToSkip, kMode, kToSkipIsRegExp, kRangeToUse, kAllowExcess}) {
    Vo::ANSIString missing;
    missing.Format("ConditionNumberRange::Update: missing node '%S'.", key);
    UpdateChildFrom(source, Vo::String(key), missing.GetBuffer());
  }
  // Runs once after the whole loop, because the skip can be prepared only when both its text and
  // its regular expression flag are up to date.
  Synchronize();
}

// Drops the prepared state first, since PrepareRange and PrepareSkip may return early without
// touching it and old values would then stay in use. The members are read before the two calls
// because these work on m_rangeToUse, m_range, m_skip and m_toSkipIsRegExp, not on the nodes.
void ConditionNumberRange::Synchronize() {
  m_rangePrepared = m_rangeHasVariables = false;
  m_effectiveRange.Clear();
  m_skipPrepared = m_skipHasVariables = false;
  m_effectiveSkip.Clear();
  m_skipPattern.reset();
  m_toSkipIsRegExp = ReadTrueFalse(ChildText(kToSkipIsRegExp), false);
  m_allowExcess = ReadTrueFalse(ChildText(kAllowExcess), true);
  m_input = ChildText(kInput);
  m_skip = ChildText(kToSkip);
  m_range = ChildText(kRange);
  m_mode = DirectionFromText(ChildText(kMode));
  m_rangeToUse = RangeToUseFromText(ChildText(kRangeToUse));
  PrepareRange();
  PrepareSkip();
}

void ConditionNumberRange::PrepareRange() {
  // With the other two sources the text is no range: it names a variable, which needs property
  // values, or is not consulted because the location supplies the ranges.
  if (m_rangeToUse != RangeToUse::LocalRange) return;
  m_rangeHasVariables = PropertyLookup::HasVariables(m_range);
  if (m_rangeHasVariables) return;
  m_effectiveRange = m_range;
  m_localRange.SetText(m_effectiveRange);
  m_rangePrepared = true;
}

// A skip without references is ready now; a pattern is compiled once here (a syntax error
// stays for Check to report).
void ConditionNumberRange::PrepareSkip() {
  m_skipHasVariables = PropertyLookup::HasVariables(m_skip);
  if (m_skipHasVariables) return;
  m_effectiveSkip = m_skip;
  m_skipPrepared = true;
  // On a syntax error m_skipPrepared stays true but the pattern is null. GetNumberToCheck goes by
  // the pattern in this case, so it compiles again and throws there.
  if (m_toSkipIsRegExp && !m_skip.IsEmpty()) {
    try {
      m_skipPattern = CompileSkip(m_skip);
    } catch (const boost::regex_error&) {
      m_skipPattern.reset();
    }
  }
}

// Resolves ahead of Check and passes no logger. Whatever can't be resolved is left marked as not
// prepared, and Check tries again with its own properties.
void ConditionNumberRange::TryToResolveRefs(const PropReferenceSet& refs) {
  if (m_rangeToUse == RangeToUse::LocalRange && m_rangeHasVariables) {
    m_rangePrepared = false;
    m_effectiveRange = PropertyLookup::ReplaceVariablesByValue(m_range, refs, false, false, nullptr);
    // An empty result counts as unresolved, so m_localRange is left alone and m_rangePrepared
    // stays false.
    if (!m_effectiveRange.IsEmpty()) {
      m_localRange.SetText(m_effectiveRange);
      m_rangePrepared = true;
    }
  } else if (m_rangeToUse == RangeToUse::RangeInVariable) {
    // Cleared before the lookup, so that a failed one can't leave the range of an earlier call in
    // use.
    m_rangePrepared = false;
    if (PropertyLookup::TranslateAliasToValue(m_range, m_effectiveRange, refs, false, false, nullptr)) {
      m_localRange.SetText(m_effectiveRange);
      m_rangePrepared = true;
    }
  }
  if (m_skipHasVariables) {
    m_skipPrepared = false;
    m_effectiveSkip.Clear();
    m_skipPattern.reset();
    Vo::String skip = PropertyLookup::ReplaceVariablesByValue(
        m_skip, refs, false, false, nullptr,
        m_toSkipIsRegExp ? PropertyLookup::Insert::AsPattern : PropertyLookup::Insert::AsText);
    if (skip.IsEmpty()) return;
    if (!m_toSkipIsRegExp) {
      m_effectiveSkip = skip;
      m_skipPrepared = true;
      return;
    }
    try {
      m_skipPattern = CompileSkip(skip);
      m_skipPrepared = true;
    } catch (const boost::regex_error& e) {
      // A bad pattern is only logged at this point; GetNumberToCheck finds no compiled pattern,
      // builds it again and throws InvalidExpressionException.
      GetLibraryLogger().DbgWrn("ConditionNumberRange: invalid regular expression '%S', '%s'.", skip.GetBuffer(),
                                e.what());
    }
  }
}

// Puts the input value into number and removes the prefix to skip. Returns false only when that
// prefix is not there, in which case number still holds the whole input; a skip pattern that can't
// be compiled or run throws InvalidExpressionException.
bool ConditionNumberRange::GetNumberToCheck(const PropReferenceSet& refs, TestLogger* log, Vo::String& number) const {
  PropertyLookup::TranslateAliasToValue(m_input, number, refs, true, true, log);
  // A prefix is stripped only when matching from left to right. In another mode, or with an empty
  // number or skip text, the input passes unchanged.
  if (m_mode != RangeDirection::LeftToRight || number.IsEmpty() || m_skip.IsEmpty()) return true;
  if (m_toSkipIsRegExp) {
    // A local pointer, so that a pattern compiled below serves this call alone and the const
    // method changes no member.
    std::shared_ptr<const boost::wregex> pattern = m_skipPattern;
    Vo::String skipText;
    if (!pattern) {
      skipText = PropertyLookup::ReplaceVariablesByValue(m_skip, refs, true, true, log, PropertyLookup::Insert::AsPattern);
      try {
        pattern = CompileSkip(skipText);
      } catch (const boost::regex_error& e) {
        throw InvalidExpressionException(Vo::String().Format(
            u"Caught exception from regular expression parser: '%s'.", Vo::String(e.what()).GetBuffer()));
      }
    }
    // Kept in a named variable because the match results hold iterators into it and are read after
    // regex_match returns.
    std::wstring text = ToRegexText(number);
    boost::wsmatch match;
    bool matched = false;
    try {
      matched = boost::regex_match(text, match, *pattern);
    } catch (const std::runtime_error& e) {
      throw InvalidExpressionException(Vo::String().Format(u"Skip pattern failed on '%s': %s", number.GetBuffer(),
                                                           Vo::String(e.what()).GetBuffer()));
    }
    if (!matched) {
      if (log) log->Print(u"false: failed to skip regular expression '%s' in input string", skipText.GetBuffer());
      return false;
    }
    number = FromRegexText(match[1].str());
    return true;
  }
  Vo::String skip = m_skipPrepared ? m_effectiveSkip
                                   : PropertyLookup::ReplaceVariablesByValue(m_skip, refs, true, true, log);
  if (number.Left(skip.GetLength()) != skip) {
    if (log)
      log->Print(u"false: failed to skip expression '%s' in input string '%s'", skip.GetBuffer(), number.GetBuffer());
    return false;
  }
  // With the skip text 00 and the number 0049711, the first two characters equal the skip text and
  // 49711 remains.
  number = number.Mid(skip.GetLength());
  return true;
}

bool ConditionNumberRange::Check(PropReferenceSet& refs, TestLogger* log) const {
  if (log) {
    log->Print(u"%s: condition 'in range', '%s'", GetKey().GetBuffer(), GetDescription().GetBuffer());
    log->Indent();
  }
  // Takes back the indent on each way out, including the early returns and the exceptions
  // GetNumberToCheck throws, so later log lines keep their level.
  struct Unindent {
    TestLogger* log;
    ~Unindent() {
      if (log) log->Unindent();
    }
  } unindent{log};

  const Location* location = nullptr;
  NumberRange resolvedRange;
  const NumberRange* range = nullptr;
  Vo::String rangeText;
  if (m_rangeToUse == RangeToUse::AnyRangeOfLocation) {
    // The cast to a reference throws std::bad_cast if the property is not a Location. From here on
    // a non-null location selects the loop over its ranges below, and range stays null.
    location = &dynamic_cast<const Location&>(refs.GetProperty(Vo::String(u"Location")));
    if (location->GetNumberRangeCount() == 0) {
      if (log) log->Print(u"false: location '%s' has no ranges defined", location->GetKey().GetBuffer());
      return false;
    }
    rangeText = u"any range of location";
  } else if (m_rangePrepared) {
    range = &m_localRange;
    rangeText = m_effectiveRange;
  } else {
    // Nothing was prepared, so the range is resolved for this call only. It goes into
    // resolvedRange, declared further up because range points to it until the match is done.
    Vo::String text;
    if (m_rangeToUse == RangeToUse::RangeInVariable)
      PropertyLookup::TranslateAliasToValue(m_range, text, refs, true, false, log);
    else
      text = PropertyLookup::ReplaceVariablesByValue(m_range, refs, true, false, log);
    // An unresolved range makes the condition false instead of raising an error.
    if (text.IsEmpty()) {
      if (log) log->Print(u"false: unable to resolve range from '%s'", m_range.GetBuffer());
      return false;
    }
    resolvedRange.SetText(text);
    range = &resolvedRange;
    rangeText = text;
  }

  Vo::String number;
  if (!GetNumberToCheck(refs, log, number)) return false;

  bool matched = false;
  if (location) {
    // Stops at the first range that matches, so with several fitting ranges the order in the
    // location decides which one is reported.
    for (std::uint32_t i = 0; i < location->GetNumberRangeCount() && !matched; ++i) {
      const NumberRangeLocation& candidate = location->GetNumberRange(i);
      if (candidate.Match(number, m_mode, m_allowExcess, &refs, log)) {
        matched = true;
        rangeText = Vo::String(u"location range:  ") + candidate.GetText();
      }
    }
  } else {
    matched = range->Match(number, m_mode, m_allowExcess, &refs, log);
  }
  const Vo::String& modeText = DirectionToText(m_mode);
  if (matched)
    GetLibraryLogger().DbgInfo2("%S matched: '%S' is part of the range '%S' (mode: '%S', allow excess: '%s')",
                                GetKey().GetBuffer(), number.GetBuffer(), rangeText.GetBuffer(), modeText.GetBuffer(),
                                m_allowExcess ? "true" : "false");
  if (log)
    log->Print(matched ? u"true: '%s' is part of range '%s' (mode: %s, allow excess: '%s')."
                       : u"false: '%s' is not part of the range '%s' (mode: %s, allow excess: '%s').",
               number.GetBuffer(), rangeText.GetBuffer(), modeText.GetBuffer(), TrueFalse(m_allowExcess));
  return matched;
}

void ConditionNumberRange::SetInput(const Vo::String& name) {
  SetChildText(kInput, name);
  m_input = name;
}
void ConditionNumberRange::SetMode(int mode) {
  SetChildText(kMode, DirectionToText(mode));
  // Goes through the text form so that the member equals what Synchronize would read back from the
  // node.
  m_mode = DirectionFromText(DirectionToText(mode));
}
void ConditionNumberRange::SetAllowExcess(bool allow) {
  SetChildText(kAllowExcess, Vo::String(TrueFalse(allow)));
  m_allowExcess = allow;
}
void ConditionNumberRange::SetToSkipIsRegExp(bool isRegExp) {
  SetChildText(kToSkipIsRegExp, Vo::String(TrueFalse(isRegExp)));
  // With the flag unchanged the prepared skip is still valid. A change means the same text must be
  // prepared anew, as plain text or as a pattern.
  if (m_toSkipIsRegExp == isRegExp) return;
  m_toSkipIsRegExp = isRegExp;
  m_skipPattern.reset();
  m_effectiveSkip.Clear();
  m_skipPrepared = false;
  PrepareSkip();
}
void ConditionNumberRange::SetRangeToUse(int rangeToUse) {
  SetChildText(kRangeToUse, RangeToUseToText(rangeToUse));
  m_rangeToUse = RangeToUseFromText(RangeToUseToText(rangeToUse));
}
void ConditionNumberRange::SetRange(const Vo::String& range) {
  SetChildText(kRange, range);
  m_range = range;
  // PrepareRange sets these only for a local range, so they are cleared here to keep nothing of
  // the former text.
  m_rangePrepared = m_rangeHasVariables = false;
  m_effectiveRange.Clear();
  PrepareRange();
}
void ConditionNumberRange::SetToSkip(const Vo::String& skip, bool isRegExp) {
  // Comes before any change, so an exception raised by this check would leave node and members as
  // they were.
  if (isRegExp) PropertyLookup::IsValidRegExpWithVariables(skip, true);
  SetChildText(kToSkip, skip);
  m_skip = skip;
  m_skipPattern.reset();
  m_effectiveSkip.Clear();
  m_skipPrepared = false;
  m_toSkipIsRegExp = !isRegExp;  // forces SetToSkipIsRegExp to prepare the new text
  SetToSkipIsRegExp(isRegExp);
}

}  // namespace Vo::NumberConversion
