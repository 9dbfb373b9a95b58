/*
 * Prepares the regular expression of a pattern rule and runs the rule over a number. An expression
 * without variables is compiled when it is set, one with variables when its references are
 * resolved; if nothing is prepared by the time of a run, the run fills in and compiles the
 * expression for itself. A run reads its number from the reference set, and a match lets the
 * rule's assignments work on the same set. Preparing logs a bad expression, while a run throws for
 * it.
 */
#include "pattern_rule.h"

#include "numberconversion/conversion_results.h"
#include "numberconversion/library_logger.h"
#include "numberconversion/prop_reference_set.h"
#include "regex_text.h"

namespace Vo::NumberConversion {

// Keeps m_compiled and m_effective in step: both are set, or both are empty after a pattern that
// does not parse. The parser's error is logged and goes no further, so a bad expression does not
// stop the caller.
void RulePattern::Compile(const Vo::String& pattern, const char* owner, const char* where) {
  try {
    m_compiled = std::make_shared<const boost::wregex>(CompilePattern(pattern));
    m_effective = pattern;
  } catch (const boost::regex_error& e) {
    GetLibraryLogger().DbgWrn("%s::%s: Invalid regular expression: '%S'. Message from parser: '%s'.", owner, where,
                              pattern.GetBuffer(), e.what());
    m_compiled.reset();
    m_effective.Clear();
  }
}

void RulePattern::Set(const Vo::String& expression, const char* owner) {
  // Cleared first, so that an expression with variables does not keep the compiled pattern of the
  // one before it.
  m_compiled.reset();
  m_effective.Clear();
  m_expression = expression;
  m_hasVariables = PropertyLookup::HasVariables(expression);
  if (!m_hasVariables) Compile(expression, owner, "Synchronize");
}

void RulePattern::Resolve(const PropReferenceSet& refs, const char* owner) {
  // Without variables, Set has already compiled the expression.
  if (!m_hasVariables) return;
  m_compiled.reset();
  m_effective.Clear();
  Vo::String pattern = PropertyLookup::ReplaceVariablesByValue(m_expression, refs, false, false, nullptr,
                                                               PropertyLookup::Insert::AsPattern);
  // An empty result is not compiled and leaves the rule unprepared.
  if (!pattern.IsEmpty()) Compile(pattern, owner, "TryToResolveRefs");
}

// Answers the filled-in text without storing it, so the values of one call do not stay in the
// rule.
Vo::String RulePattern::ResolveForCall(PropReferenceSet& refs, TestLogger* log) const {
  return PropertyLookup::ReplaceVariablesByValue(m_expression, refs, true, true, log,
                                                 PropertyLookup::Insert::AsPattern);
}

namespace {

// Runs f; with `wrap`, a failure is reported as InvalidExpressionException "Error: '...'.".
template <class F>
auto PatternRuleStep(bool wrap, F&& f) -> decltype(f()) {
  // Unwrapped, exceptions reach the caller with their own type. The return type follows f, so one
  // helper serves both the step that gives a text and the one that gives a bool.
  if (!wrap) return f();
  try {
    return f();
  } catch (const Vo::Exception& e) {
    throw InvalidExpressionException(Vo::String().Format(u"Error: '%s'.", e.GetMessage().GetBuffer()));
  } catch (const std::exception& e) {
    throw InvalidExpressionException(Vo::String().Format(u"Error: '%s'.", Vo::String(e.what()).GetBuffer()));
  }
}

// The part of a pattern rule's run after its condition held: the match and the assignments.
bool MatchAndAssign(const Rule& rule, const PatternRuleKind& kind, const RulePattern& pattern,
                    const Vo::String& number, PropReferenceSet& refs, TestLogger* log) {
  // This shared pointer keeps the expression alive during the match, even if the rule's own is
  // replaced meanwhile.
  std::shared_ptr<const boost::wregex> compiled = pattern.Prepared();
  Vo::String patternText = pattern.PreparedText();
  if (!compiled) {
    patternText = PatternRuleStep(kind.wrapFailures, [&] { return pattern.ResolveForCall(refs, log); });
    try {
      compiled = std::make_shared<const boost::wregex>(CompilePattern(patternText));
    } catch (const boost::regex_error& e) {
      // A parse failure is reported as this exception whatever wrapFailures says.
      throw InvalidExpressionException(
          Vo::String().Format(u"Couldn't parse regular expression: '%s'. message from parser: '%s'.",
                              patternText.GetBuffer(), Vo::String(e.what()).GetBuffer()));
    }
  }
  // The match and the assignments form one step, so that a failing assignment is wrapped in the
  // same way as a failing match.
  const bool matched = PatternRuleStep(kind.wrapFailures, [&] {
    // Needs a name and must outlive the assignments: the match result holds iterators into this
    // text, not copies of the groups.
    std::wstring text = ToRegexText(number);
    boost::wsmatch match;
    try {
      // The whole number has to fit: the expression "49" does not match "4989".
      if (!boost::regex_match(text, match, *compiled)) return false;
    } catch (const std::runtime_error& e) {
      // Boost throws a runtime_error when a match grows too complex; the message then names both
      // the expression and the number.
      throw InvalidExpressionException(Vo::String().Format(u"Regular expression '%s' failed on '%s': %s",
                                                           patternText.GetBuffer(), number.GetBuffer(),
                                                           Vo::String(e.what()).GetBuffer()));
    }
    if (log) {
      log->Print(u"Matched regular expression '%s' with number '%s'.", patternText.GetBuffer(), number.GetBuffer());
      if (pattern.HasVariables()) log->Print(u"(expression with variables '%s')", pattern.Expression().GetBuffer());
      log->Indent();
    }
    GetLibraryLogger().DbgInfo2("%S matched: description: '%S', expression: '%S'", rule.GetKey().GetBuffer(),
                                rule.GetDescription().GetBuffer(), patternText.GetBuffer());
    // Takes the indent back even when an assignment throws.
    struct Unindent {
      TestLogger* log;
      ~Unindent() {
        if (log) log->Unindent();
      }
    } unindent{log};
    RunAssignments(rule.GetAssignmentSet(), match, refs, log);
    return true;
  });
  if (!matched && log) {
    log->Print(u"Mismatched regular expression '%s' with number '%s'.", patternText.GetBuffer(), number.GetBuffer());
    if (pattern.HasVariables()) log->Print(u"  (expression with variables: '%s')", pattern.Expression().GetBuffer());
  }
  return matched;
}

}  // namespace

bool ApplyPatternRule(const Rule& rule, const PatternRuleKind& kind, const RulePattern& pattern,
                      PropReferenceSet& refs, const Vo::String& ruleName, int purpose, TestLogger* log) {
  auto purposeText = [&rule] { return rule.GetProperty(Vo::String(u"Purpose")).GetValueString(); };
  if (purpose != rule.GetPurpose()) {
    GetLibraryLogger().DbgWrn("%s: purpose mismatch in sub-rule '%S' of rule '%S': '%S' differs from given purpose '%S'",
                              kind.className, rule.GetKey().GetBuffer(), ruleName.GetBuffer(),
                              purposeText().GetBuffer(), PurposeToText(purpose).GetBuffer());
    // Leaves before the heading is logged and before Finish exists, so the test log shows nothing
    // of this rule.
    return false;
  }
  if (log) {
    log->Print(u"%s (%s, %s): '%s'", rule.GetKey().GetBuffer(), kind.logLabel, purposeText().GetBuffer(),
               rule.GetDescription().GetBuffer());
    log->Indent();
  }
  // Closes the log section on every way out from here on. Since matched starts as false and is set
  // only after MatchAndAssign returns, an exception is logged as "not matched".
  struct Finish {
    const Rule& rule;
    TestLogger* log;
    bool matched = false;
    ~Finish() {
      if (!log) return;
      log->Unindent();
      log->Print(u"%s finished: %s", rule.GetKey().GetBuffer(), matched ? u"matched" : u"not matched");
    }
  } finish{rule, log};

  // A post-process rule works on the result of an earlier step, any other rule on the input;
  // without a result there is nothing to match.
  Vo::String numberEntry(u"NumberInput");
  if (rule.GetPurpose() == RulePurpose::PostProcess) {
    numberEntry = u"NumberResult";
    if (!refs.HasEntry(numberEntry)) {
      if (log) log->Print(u"no number result present to apply post process rule to");
      return false;
    }
  }
  // Copied before the condition and the assignments run, so assignments that change the entry do
  // not alter the text being matched.
  const Vo::String number = refs.GetProperty(numberEntry).GetValueString();
  if (!rule.GetCondition().Check(refs, log)) return false;

  finish.matched = MatchAndAssign(rule, kind, pattern, number, refs, log);
  return finish.matched;
}

}  // namespace Vo::NumberConversion
