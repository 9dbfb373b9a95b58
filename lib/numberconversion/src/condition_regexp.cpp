/*
 * Holds two conditions: one matches a text against a regular expression, the other compares the
 * length of the dialed digits with a limit. Both keep their settings as text in child nodes, and
 * their Synchronize methods turn that text into members after construction, copying and Update.
 * Settings without variables are prepared there; the regular expression condition can also prepare
 * the rest in TryToResolveRefs. Check uses what is prepared and otherwise resolves the text for
 * that one call. Text that can't be resolved to a usable pattern or length ends in
 * InvalidExpressionException rather than a false result.
 */
#include <limits>

#include "numberconversion/condition.h"
#include "numberconversion/conversion_results.h"
#include "numberconversion/library_logger.h"
#include "numberconversion/prop_reference_set.h"
#include "regex_text.h"
#include "node_children.h"

namespace Vo::NumberConversion {

namespace {

constexpr char16_t kStringToParse[] = u"StringToParse";
constexpr char16_t kLength[] = u"Length";
constexpr char16_t kLengthCheckMode[] = u"CheckMode";

// Turns the narrow text of what() into a Vo::String, whose buffer fits the %s of the char16_t
// format strings used for the exceptions.
Vo::String Narrowed(const char* text) { return Vo::String(text); }

// Leading white space and one sign skipped, then the decimal digits up to the first other
// character (capped at the largest value); false when no digit follows.
bool ReadLeadingUnsigned(const Vo::String& text, std::uint32_t& value) {
  const std::u16string& s = text.Str();
  // For example " +12ab" gives 12 and "-5" gives 5, as the sign is passed over and not applied.
  std::size_t i = 0;
  while (i < s.size() && (s[i] == u' ' || (s[i] >= u'\t' && s[i] <= u'\r'))) ++i;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) ++i;
  // Leaves value untouched, so a caller's earlier content survives a failed read.
  if (i >= s.size() || s[i] < u'0' || s[i] > u'9') return false;
  // 64 bits hold the next step even from the cap: 4294967295 * 10 + 9 does not overflow. Thus
  // 4294967296 becomes 4294967295, and further digits keep it there.
  std::uint64_t result = 0;
  for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i)
    result = std::min<std::uint64_t>(result * 10 + (s[i] - u'0'), std::numeric_limits<std::uint32_t>::max());
  value = static_cast<std::uint32_t>(result);
  return true;
}

}  // namespace

// ---- ConditionRegExp

ConditionRegExp::ConditionRegExp(const Vo::String& toParse, const Vo::String& pattern)
    : Condition(Vo::String(u"ConditionRegExp"), Vo::String(u"ConditionRegExp")) {
  AdoptChild(*this, new Variable(kRegExp, pattern));
  AdoptChild(*this, new Variable(kStringToParse, toParse));
  Synchronize();
}
// The compiled pattern is not shared with the other object; Synchronize builds it again from this
// object's nodes.
ConditionRegExp::ConditionRegExp(const ConditionRegExp& other) : Condition(other) { Synchronize(); }
ConditionRegExp::~ConditionRegExp() = default;
Vo::String ConditionRegExp::GetTypeName() const { return Vo::String(u"ConditionRegExp"); }
ConditionRegExp* ConditionRegExp::Clone() const { return new ConditionRegExp(*this); }

void ConditionRegExp::Update(const ConfigNode& source) {
  UpdateObjectPart(source);
  UpdateChildFrom(source, kRegExp, "ConditionRegExp::Update: missing node 'RegExp'.");
  UpdateChildFrom(source, kStringToParse, "ConditionRegExp::Update: missing node 'ToParse'.");
  Synchronize();
}

// Rebuilds the members from the child nodes and forgets values resolved earlier. Afterwards a null
// m_compiled means the pattern has variables or a syntax error, and m_toParsePrepared is true
// exactly when the text has no variables.
void ConditionRegExp::Synchronize() {
  m_compiled.reset();
  m_effectivePattern.Clear();
  m_effectiveToParse.Clear();
  m_toParsePrepared = false;
  m_pattern = ChildText(kRegExp);
  m_toParse = ChildText(kStringToParse);
  m_patternHasVariables = PropertyLookup::HasVariables(m_pattern);
  m_toParseHasVariables = PropertyLookup::HasVariables(m_toParse);
  if (!m_patternHasVariables) {
    try {
      m_compiled = std::make_shared<const boost::wregex>(CompilePattern(m_pattern));
      // Set only after the compile succeeded, so the text shown in logs belongs to the compiled
      // pattern.
      m_effectivePattern = m_pattern;
    } catch (const boost::regex_error& e) {
      // Only a warning, so that an object with a bad pattern can still be built and updated.
      // m_compiled stays null, and Check compiles again and throws.
      GetLibraryLogger().DbgWrn(
          "ConditionRegExp::Synchronize: Invalid regular expression: '%S'. Message from parser: '%s'.",
          m_pattern.GetBuffer(), e.what());
    }
  }
  // Text without variables is final even when empty, so an empty string can be matched.
  if (!m_toParseHasVariables) {
    m_effectiveToParse = m_toParse;
    m_toParsePrepared = true;
  }
}

void ConditionRegExp::TryToResolveRefs(const PropReferenceSet& refs) {
  // Handled before the pattern, whose part may return early and would otherwise keep the text from
  // being resolved.
  if (m_toParseHasVariables) {
    m_effectiveToParse = PropertyLookup::ReplaceVariablesByValue(m_toParse, refs, false, false, nullptr);
    // An empty result is taken as unresolved here, and Check then replaces the variables itself.
    m_toParsePrepared = !m_effectiveToParse.IsEmpty();
  }
  if (m_patternHasVariables) {
    Vo::String pattern = PropertyLookup::ReplaceVariablesByValue(m_pattern, refs, false, false, nullptr,
                                                                 PropertyLookup::Insert::AsPattern);
    if (pattern.IsEmpty()) return;
    try {
      m_compiled = std::make_shared<const boost::wregex>(CompilePattern(pattern));
      m_effectivePattern = pattern;
    } catch (const boost::regex_error& e) {
      GetLibraryLogger().DbgWrn(
          "ConditionRegExp::TryToResolveRefs: Invalid regular expression: '%S'. Message from parser: '%s'.",
          pattern.GetBuffer(), e.what());
    }
  }
}

void ConditionRegExp::SetRegExp(const Vo::String& pattern) {
  // Runs before the node is written, so an exception raised by this check would leave the old
  // pattern in place.
  PropertyLookup::IsValidRegExpWithVariables(pattern, true);
  SetChildText(kRegExp, pattern);
  // Also drops values that TryToResolveRefs filled in, for the text as well as the pattern; until
  // it runs again, Check resolves them on each call.
  Synchronize();
}

void ConditionRegExp::SetStringToParse(const Vo::String& text) {
  SetChildText(kStringToParse, text);
  Synchronize();
}

// Returns whether the whole text matches. A pattern that can't be compiled or run raises
// InvalidExpressionException, so false always means a real mismatch.
bool ConditionRegExp::Check(PropReferenceSet& refs, TestLogger* log) const {
  if (log) log->Print(u"%s: condition 'regular expression', '%s'", GetKey().GetBuffer(), GetDescription().GetBuffer());
  std::shared_ptr<const boost::wregex> compiled = m_compiled;
  Vo::String patternText = m_effectivePattern;
  // Covers both an unresolved pattern and one that failed to compile earlier. The result stays
  // local, so this work is repeated at each call until the pattern is prepared.
  if (!compiled) {
    patternText = PropertyLookup::ReplaceVariablesByValue(m_pattern, refs, true, true, log,
                                                          PropertyLookup::Insert::AsPattern);
    try {
      compiled = std::make_shared<const boost::wregex>(CompilePattern(patternText));
    } catch (const boost::regex_error& e) {
      GetLibraryLogger().DbgWrn(
          "ConditionRegExp::Check: Couldn't parse regular expression string: '%S'. message from parser: '%s'.",
          patternText.GetBuffer(), e.what());
      throw InvalidExpressionException(
          Vo::String().Format(u"Couldn't parse regular expression string: '%s'. message from parser: '%s'.",
                              patternText.GetBuffer(), Narrowed(e.what()).GetBuffer()));
    }
  }
  Vo::String text = m_toParsePrepared ? m_effectiveToParse
                                      : PropertyLookup::ReplaceVariablesByValue(m_toParse, refs, true, true, log);
  bool result = false;
  try {
    // regex_match needs the pattern to cover the entire text: 00 does not match 0049, while 00.*
    // does. The temporary string is fine here because no match results referring to it are kept.
    result = boost::regex_match(ToRegexText(text), *compiled);
  } catch (const std::runtime_error& e) {
    // Boost gives up on patterns too complex for the text; that costs this condition only.
    throw InvalidExpressionException(Vo::String().Format(u"Regular expression '%s' failed on '%s': %s",
                                                         patternText.GetBuffer(), text.GetBuffer(),
                                                         Narrowed(e.what()).GetBuffer()));
  }
  if (result)
    GetLibraryLogger().DbgInfo2("%S matched: regular expression '%S'", GetKey().GetBuffer(), patternText.GetBuffer());
  if (log) {
    log->Indent();
    if (result)
      log->Print(u"true: regular expression '%s' matches string '%s'.", patternText.GetBuffer(), text.GetBuffer());
    else
      log->Print(u"false: regular expression '%s' does not match string '%s'.", patternText.GetBuffer(),
                 text.GetBuffer());
    log->Unindent();
  }
  return result;
}

// ---- ConditionNumberLength

ConditionNumberLength::ConditionNumberLength(const Vo::String& length, int mode)
    : Condition(Vo::String(u"ConditionNumberLength"), Vo::String(u"ConditionNumberLength")) {
  AdoptChild(*this, new Variable(kLength, length));
  AdoptChild(*this, new Variable(kLengthCheckMode, LengthModeToText(mode)));
  Synchronize();
}
ConditionNumberLength::ConditionNumberLength(const ConditionNumberLength& other) : Condition(other) { Synchronize(); }
ConditionNumberLength::~ConditionNumberLength() = default;
Vo::String ConditionNumberLength::GetTypeName() const { return Vo::String(u"ConditionNumberLength"); }
ConditionNumberLength* ConditionNumberLength::Clone() const { return new ConditionNumberLength(*this); }

void ConditionNumberLength::Update(const ConfigNode& source) {
  UpdateObjectPart(source);
  UpdateChildFrom(source, kLength, "ConditionNumberLength::Update: missing node 'Length'.");
  UpdateChildFrom(source, kLengthCheckMode, "ConditionNumberLength::Update: missing node 'CheckMode'.");
  Synchronize();
}

// Reads the limit and the mode from the child nodes. A length with variables stays unprepared,
// with m_length at 0, and is worked out in Check.
void ConditionNumberLength::Synchronize() {
  m_lengthText = ChildText(kLength);
  m_lengthHasVariables = PropertyLookup::HasVariables(m_lengthText);
  m_lengthPrepared = !m_lengthHasVariables;
  m_length = 0;
  // Fixed text without a leading number, such as "abc", counts as 0 and raises no error, whereas
  // text with variables that resolves to such a value makes Check throw.
  if (m_lengthPrepared && !ReadLeadingUnsigned(m_lengthText, m_length)) m_length = 0;
  m_checkMode = LengthModeFromText(ChildText(kLengthCheckMode));
}

void ConditionNumberLength::SetLength(const Vo::String& length) {
  SetChildText(kLength, length);
  Synchronize();
}

void ConditionNumberLength::SetCheckMode(int mode) {
  SetChildText(kLengthCheckMode, LengthModeToText(mode));
  m_checkMode = mode;
}

// Counts from the first to the last digit, including what stands between them but not what stands
// outside. For "+4971" the digits run from index 1 to 4, giving 4; for "+49 71" they run from 1 to
// 5, giving 5. Without a digit the result is 0.
std::uint32_t ConditionNumberLength::DigitSpan(const Vo::String& number) {
  const Vo::String digits(u"0123456789");
  auto first = number.FindFirstOf(digits);
  if (first == Vo::String::npos) return 0;
  return static_cast<std::uint32_t>(number.FindLastOf(digits) - first + 1);
}

bool ConditionNumberLength::Check(PropReferenceSet& refs, TestLogger* log) const {
  const Vo::String& modeText = LengthModeToText(m_checkMode);
  if (log)
    log->Print(u"%s: condition 'number length', mode: '%s', '%s'", GetKey().GetBuffer(), modeText.GetBuffer(),
               GetDescription().GetBuffer());
  std::uint32_t n = m_length;
  if (!m_lengthPrepared) {
    try {
      Vo::String text = PropertyLookup::ReplaceVariablesByValue(m_lengthText, refs, true, true, log);
      // Overwrites n, which until now holds the 0 that Synchronize left for a length with
      // variables.
      if (!ReadLeadingUnsigned(text, n))
        throw Vo::Exception(Vo::String().Format(u"Length '%s' is not a number.", text.GetBuffer()));
    } catch (const InvalidExpressionException&) {
      throw;
    } catch (const Vo::Exception& e) {
      throw InvalidExpressionException(e.GetMessage());
    }
  }
  // The input is fixed to this property; unlike the text of ConditionRegExp it can't be
  // configured.
  Vo::String number = refs.GetProperty(Vo::String(u"NumberInput")).GetValueString();
  std::uint32_t d = DigitSpan(number);
  bool result = false;
  // With a limit of 5, a span of 5 satisfies LessOrEqual, GreaterOrEqual and Equal, but neither
  // Less nor Greater. A mode outside these five yields false.
  switch (m_checkMode) {
    case LengthCheckMode::Less: result = d < n; break;
    case LengthCheckMode::LessOrEqual: result = d <= n; break;
    case LengthCheckMode::GreaterOrEqual: result = d >= n; break;
    case LengthCheckMode::Greater: result = d > n; break;
    case LengthCheckMode::Equal: result = d == n; break;
    default: break;
  }
  if (log) {
    log->Indent();
    if (result)
      log->Print(u"true: number '%s' '%s' %d digits.", number.GetBuffer(), modeText.GetBuffer(), n);
    else
      log->Print(u"false: number '%s' 'NOT %s' %d digits.", number.GetBuffer(), modeText.GetBuffer(), n);
    // n is the resolved value, so the original text is added to show where it came from.
    if (m_lengthHasVariables) log->Print(u"  (expression with variables: length: '%s')", m_lengthText.GetBuffer());
    log->Unindent();
  }
  return result;
}

}  // namespace Vo::NumberConversion
