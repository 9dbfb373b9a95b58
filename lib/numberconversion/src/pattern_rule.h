// The run of a rule with a regular expression over a number, shared by the kinds of such rules.
#pragma once

#include "numberconversion/rule.h"

namespace Vo::NumberConversion {

// How one kind of pattern rule names itself.
struct PatternRuleKind {
  const char* className;      // in the purpose-mismatch line
  const char16_t* logLabel;   // in the test log's heading, e.g. "rule regex"
  // Whether failures after the condition (a missing variable, a bad format) are reported as
  // InvalidExpressionException "Error: '...'." so that the enclosing set skips the rule.
  bool wrapFailures;
};

// Runs a pattern rule: purpose check, condition, whole-number match, assignments on a match.
// The rule's configured purpose text (its child "Purpose") is read only for the log lines.
bool ApplyPatternRule(const Rule& rule, const PatternRuleKind& kind, const RulePattern& pattern,
                      PropReferenceSet& refs, const Vo::String& ruleName, int purpose, TestLogger* log);

}  // namespace Vo::NumberConversion
