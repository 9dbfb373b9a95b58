// Rule batches: a rule whose pattern is assembled from simple items instead of written by hand.
#include <climits>
#include <cstdint>

#include "numberconversion/conversion_results.h"
#include "numberconversion/library_logger.h"
#include "numberconversion/prop_reference_set.h"
#include "numberconversion/rule.h"
#include "node_children.h"
#include "pattern_rule.h"

namespace Vo::NumberConversion {

namespace {

constexpr char16_t kBatchExpression[] = u"Expression";
constexpr char16_t kBatchRepeatMin[] = u"RepeatMin";
constexpr char16_t kBatchRepeatMax[] = u"RepeatMax";
constexpr char16_t kBatchStoreMatch[] = u"StoreMatch";
constexpr char16_t kBatchGreedy[] = u"Greedy";
constexpr char16_t kBatchList[] = u"BatchList";

// A decimal integer as "%d" scans it: leading white space, an optional sign, digits up to the
// first other character (clamped to int); false when no digit follows.
bool BatchReadInt(const Vo::String& text, int& value) {
  const std::u16string& s = text.Str();
  std::size_t i = 0;
  while (i < s.size() && (s[i] == u' ' || (s[i] >= u'\t' && s[i] <= u'\r'))) ++i;
  bool negative = false;
  // Consumes the sign if there is one. A digit has to follow directly: " -3x" reads as -3, while
  // "- 3" is refused.
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
  // On failure the output value is left untouched.
  if (i >= s.size() || s[i] < u'0' || s[i] > u'9') return false;
  std::int64_t result = 0;
  // Adding stops once the result exceeds INT_MAX, while the remaining digits are still skipped, so
  // the 64-bit number cannot overflow. For "99999999999" it stops at 9999999999, which is then
  // clamped to 2147483647.
  for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i)
    if (result <= INT_MAX) result = result * 10 + (s[i] - u'0');
  if (negative) result = -result;
  value = static_cast<int>(result < INT_MIN ? INT_MIN : result > INT_MAX ? INT_MAX : result);
  return true;
}

// The text with the pattern characters * ? + ( ) { } $ \ quoted, except inside a bracket
// expression, so that "[0-9]" and "." keep their meaning.
Vo::String BatchEscape(const Vo::String& text) {
  // For example, "+49[0-9]" becomes "\+49[0-9]": the plus is quoted as a literal character and the
  // bracket expression stays as it is.
  std::u16string out;
  out.reserve(255);
  int open = 0;
  int close = 0;
  for (char16_t c : text.Str()) {
    // Taken before the current character is counted, so it tells whether the characters up to here
    // left a bracket open.
    const bool inBrackets = open != close;
    switch (c) {
      case u'*': case u'?': case u'+': case u'(': case u')': case u'{': case u'}': case u'$': case u'\\':
        if (!inBrackets) out.push_back(u'\\');
        break;
      default:
        break;
    }
    out.push_back(c);
    if (c == u'[') ++open;
    if (c == u']') ++close;
  }
  return Vo::String(std::move(out));
}

}  // namespace

// ---- RuleBatchItem

RuleBatchItem::RuleBatchItem(const Vo::String& key)
    : Property(key, Vo::String(u"RuleBatchItem"), Vo::String()) {
  // With these defaults an item that only has an expression matches it exactly once and does not
  // store it as a match group.
  AdoptChild(*this, new Variable(kBatchExpression, Vo::String()));
  AdoptChild(*this, new Variable(kBatchRepeatMin, Vo::String(u"1")));
  AdoptChild(*this, new Variable(kBatchRepeatMax, Vo::String(u"1")));
  AdoptChild(*this, new Variable(kBatchStoreMatch, Vo::String(u"false")));
  AdoptChild(*this, new Variable(kBatchGreedy, Vo::String(u"true")));
}
// Needs no synchronizing step, since an item caches nothing and its getters read the children on
// each call.
RuleBatchItem::RuleBatchItem(const RuleBatchItem& other) : Property(other) {}
RuleBatchItem::~RuleBatchItem() = default;
RuleBatchItem* RuleBatchItem::CreateInstance(const Vo::String& key) { return new RuleBatchItem(key); }
Vo::String RuleBatchItem::GetTypeName() const { return Vo::String(u"RuleBatchItem"); }
RuleBatchItem* RuleBatchItem::Clone() const { return new RuleBatchItem(*this); }

// The list reads every child node as an item, whatever its object type; the object part is
// taken only from a node of this type.
void RuleBatchItem::Update(const ConfigNode& source) {
  if (source.GetObjectType() == GetObjectType()) UpdateObjectPart(source);
  UpdateChildFrom(source, kBatchExpression, "RuleBatchItem::Update: missing node 'Expression'.");
  UpdateChildFrom(source, kBatchRepeatMin, "RuleBatchItem::Update: missing node 'RepeatMin'.");
  UpdateChildFrom(source, kBatchRepeatMax, "RuleBatchItem::Update: missing node 'RepeatMax'.");
  UpdateChildFrom(source, kBatchStoreMatch, "RuleBatchItem::Update: missing node 'StoreMatch'.");
  UpdateChildFrom(source, kBatchGreedy, "RuleBatchItem::Update: missing node 'Greedy'.");
}

Vo::String RuleBatchItem::GetExpression() const { return GetProperty(kBatchExpression).GetValueString(); }
// Text that does not start with a number counts as 1, the same value the constructor sets.
int RuleBatchItem::GetRepeatMin() const {
  int value = 1;
  return BatchReadInt(GetProperty(kBatchRepeatMin).GetValueString(), value) ? value : 1;
}
int RuleBatchItem::GetRepeatMax() const {
  int value = 1;
  return BatchReadInt(GetProperty(kBatchRepeatMax).GetValueString(), value) ? value : 1;
}
bool RuleBatchItem::GetStoreMatch() const { return ReadTrueFalse(GetProperty(kBatchStoreMatch).GetValueString(), false); }
bool RuleBatchItem::GetGreedy() const { return ReadTrueFalse(GetProperty(kBatchGreedy).GetValueString(), false); }

void RuleBatchItem::SetExpression(const Vo::String& text) { GetProperty(kBatchExpression).SetValueString(text); }
void RuleBatchItem::SetRepeatMin(int value) { GetProperty(kBatchRepeatMin).SetValueString(Vo::String().Format(u"%d", value)); }
void RuleBatchItem::SetRepeatMax(int value) { GetProperty(kBatchRepeatMax).SetValueString(Vo::String().Format(u"%d", value)); }
void RuleBatchItem::SetStoreMatch(bool value) { GetProperty(kBatchStoreMatch).SetValueString(Vo::String(TrueFalse(value))); }
void RuleBatchItem::SetGreedy(bool value) { GetProperty(kBatchGreedy).SetValueString(Vo::String(TrueFalse(value))); }

// Turns the item into a piece of a regular expression; an item without an expression adds nothing.
// The expression "[0-9]" with the range 1 to -1, greedy and stored, becomes "((?:[0-9])+)", and
// "0" with the range 0 to 1, not stored, becomes "0?".
Vo::String RuleBatchItem::BuildFragment() const {
  const Vo::String expression = GetExpression();
  if (expression.IsEmpty()) return Vo::String();
  int min = GetRepeatMin();
  int max = GetRepeatMax();
  if (min < 0) min = 1;
  // A maximum of -1 means "no upper limit" and has to survive this correction; other negative
  // values fall back to 1.
  if (max < 0 && max != -1) max = 1;
  const bool greedy = GetGreedy();
  Vo::String quantifier;
  // The order of the tests matters: the short forms are picked first, and exactly once leaves the
  // quantifier empty. Otherwise -1 selects an open range and the rest a closed one, such as
  // "{2,4}".
  if (min == 0 && max == 1) {
    quantifier = u"?";
  } else if (min == 1 && max == 1) {
  } else if (max == -1) {
    quantifier = min == 0 ? Vo::String(u"*") : min == 1 ? Vo::String(u"+") : Vo::String().Format(u"{%d,}", min);
    if (!greedy) quantifier += u"?";
  } else {
    quantifier = Vo::String().Format(u"{%d,%d}", min, max);
    // With equal bounds there is only one possible count, so a lazy marker would change nothing
    // and is left out.
    if (!greedy && min != max) quantifier += u"?";
  }
  const Vo::String text = BatchEscape(expression);
  // The length is taken from the unquoted expression: "+" becomes the two characters "\+" but is
  // still one unit. A longer text needs a group, because a quantifier on plain "ab" would repeat
  // only the "b".
  const bool single = expression.GetLength() == 1 || quantifier.IsEmpty();
  // The storing group encloses the quantifier, so it captures all repetitions and not just the
  // last. The inner "(?:" group takes no number, which means that $1 belongs to the first item
  // with StoreMatch, however many unstored items come before it.
  if (GetStoreMatch())
    return single ? Vo::String().Format(u"(%s%s)", text.GetBuffer(), quantifier.GetBuffer())
                  : Vo::String().Format(u"((?:%s)%s)", text.GetBuffer(), quantifier.GetBuffer());
  return single ? Vo::String().Format(u"%s%s", text.GetBuffer(), quantifier.GetBuffer())
                : Vo::String().Format(u"(?:%s)%s", text.GetBuffer(), quantifier.GetBuffer());
}

// ---- RuleBatchList

RuleBatchList::RuleBatchList(const Vo::String& key)
    : PropVector<RuleBatchItem>(key, Vo::String(u"item"), Vo::String(u"RuleBatchList")) {}
RuleBatchList::RuleBatchList(const RuleBatchList& other) : PropVector<RuleBatchItem>(other) {}
RuleBatchList::~RuleBatchList() = default;
Vo::String RuleBatchList::GetTypeName() const { return Vo::String(u"RuleBatchList"); }
RuleBatchList* RuleBatchList::Clone() const { return new RuleBatchList(*this); }

RuleBatchItem* RuleBatchList::CreateChildObject(const ConfigNode& source) {
  // Held until Update has succeeded, so an exception does not leak the item; the caller takes
  // ownership afterwards.
  Vo::RefHolder<RuleBatchItem> item = Vo::RefHolder<RuleBatchItem>::Adopt(RuleBatchItem::CreateInstance(source.GetKey()));
  item->Update(source);
  return item.Detach();
}

// ---- RuleBatch

RuleBatch::RuleBatch(int purpose, const Vo::String& key) : Rule(key, Vo::String(u"RuleBatch")) {
  // All children have to be in place before Synchronize, which builds the pattern from the list
  // and reads the purpose.
  AdoptChild(*this, new RuleBatchList(kBatchList));
  AdoptChild(*this, new ConditionSet(kCondition, true));
  AdoptChild(*this, new AssignmentSet(kAssignmentSet));
  AdoptChild(*this, new Variable(kPurpose, PurposeToText(purpose)));
  Synchronize();
}
// Assembles the pattern again from the copied items, so variables resolved in the source have to
// be resolved again for the copy.
RuleBatch::RuleBatch(const RuleBatch& other) : Rule(other) { Synchronize(); }
RuleBatch::~RuleBatch() = default;
Vo::String RuleBatch::GetTypeName() const { return Vo::String(u"RuleBatch"); }
RuleBatch* RuleBatch::Clone() const { return new RuleBatch(*this); }

void RuleBatch::Update(const ConfigNode& source) {
  UpdateObjectPart(source);
  UpdateChildFrom(source, kBatchList, "RuleBatch::Update: missing node 'BatchList'.");
  UpdateChildFrom(source, kCondition, "RuleBatch::Update: missing node 'Condition'.");
  UpdateChildFrom(source, kAssignmentSet, "RuleBatch::Update: missing node 'AssignSet'.");
  UpdateChildFrom(source, kPurpose, "RuleBatch::Update: missing node 'Purpose'.");
  Synchronize();
}

// Joins the fragments in list order into one pattern. An unstored "0" followed by a stored "[0-9]"
// with the range 1 to -1 gives "0((?:[0-9])+)", which matches "0123" with "123" as $1. The setters
// of an item do not reach this cached pattern, so a changed item takes effect only when
// Synchronize runs again.
void RuleBatch::Synchronize() {
  const RuleBatchList& list = GetBatchList();
  Vo::String expression;
  for (std::uint32_t i = 0; i < list.GetCount(); ++i) expression += list.GetItem(i).BuildFragment();
  // A batch without usable items matches any text on a line, including an empty one, which leaves
  // the decision to the rule's other parts.
  if (expression.IsEmpty()) expression = u".*";
  m_pattern.Set(expression, "RuleBatch");
  m_purpose = PurposeFromText(GetProperty(kPurpose).GetValueString());
  (void)GetCondition();
  (void)GetAssignmentSet();
}

// Resolves the cached pattern, not the items, so the next Synchronize replaces the result and this
// has to be called again.
void RuleBatch::TryToResolveRefs(const PropReferenceSet& refs) {
  m_pattern.Resolve(refs, "RuleBatch");
  GetAssignmentSet().TryToResolveRefs(refs);
  GetCondition().TryToResolveRefs(refs);
}

// Runs the assembled pattern through the same ApplyPatternRule as RuleRegExp, with its own
// constants in kKind. As there, the unnamed bool has no effect.
bool RuleBatch::Apply(PropReferenceSet& refs, const Vo::String& ruleName, int purpose, bool, TestLogger* log) const {
  static constexpr PatternRuleKind kKind{"RuleBatch", u"rule regex batch", true};
  return ApplyPatternRule(*this, kKind, m_pattern, refs, ruleName, purpose, log);
}

ConditionSet& RuleBatch::GetCondition() { return GetPropertyAs<ConditionSet>(kCondition); }
const ConditionSet& RuleBatch::GetCondition() const { return GetPropertyAs<ConditionSet>(kCondition); }
AssignmentSet& RuleBatch::GetAssignmentSet() { return GetPropertyAs<AssignmentSet>(kAssignmentSet); }
const AssignmentSet& RuleBatch::GetAssignmentSet() const { return GetPropertyAs<AssignmentSet>(kAssignmentSet); }
// Gives writable access to the items; changes made through it do not update the pattern by
// themselves.
RuleBatchList& RuleBatch::GetBatchList() { return GetPropertyAs<RuleBatchList>(kBatchList); }
const RuleBatchList& RuleBatch::GetBatchList() const { return GetPropertyAs<RuleBatchList>(kBatchList); }

}  // namespace Vo::NumberConversion
