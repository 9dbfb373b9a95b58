/*
 * Wraps a batch of rules as a single condition. The batch is a child node that the constructor
 * creates; Update refreshes it, and both TryToResolveRefs and Check hand their work to it through
 * GetRuleBatch.
 */
#include "numberconversion/condition.h"
#include "numberconversion/conversion_results.h"
#include "numberconversion/library_logger.h"
#include "numberconversion/rule.h"
#include "node_children.h"

namespace Vo::NumberConversion {

namespace {
constexpr char16_t kConditionRuleBatch[] = u"RuleBatch";
}  // namespace

ConditionRegExpBatch::ConditionRegExpBatch()
    : Condition(Vo::String(u"ConditionRegExpBatch"), Vo::String(u"ConditionRegExpBatch")) {
  // The node name has to equal the one GetRuleBatch looks up, and the purpose the one Check passes
  // to Apply.
  AdoptChild(*this, new RuleBatch(RulePurpose::ConditionCheck, Vo::String(kConditionRuleBatch)));
  Synchronize();
}
ConditionRegExpBatch::ConditionRegExpBatch(const ConditionRegExpBatch& other) : Condition(other) { Synchronize(); }
ConditionRegExpBatch::~ConditionRegExpBatch() = default;
Vo::String ConditionRegExpBatch::GetTypeName() const { return Vo::String(u"ConditionRegExpBatch"); }
ConditionRegExpBatch* ConditionRegExpBatch::Clone() const { return new ConditionRegExpBatch(*this); }

void ConditionRegExpBatch::Update(const ConfigNode& source) {
  UpdateObjectPart(source);
  UpdateChildFrom(source, kConditionRuleBatch, "ConditionRegExpBatch::Update: missing node 'RuleBatchName'.");
  Synchronize();
}

void ConditionRegExpBatch::TryToResolveRefs(const PropReferenceSet& refs) { GetRuleBatch().TryToResolveRefs(refs); }

bool ConditionRegExpBatch::Check(PropReferenceSet& refs, TestLogger* log) const {
  if (log)
    log->Print(u"%s: condition 'batch regular expression', '%s'", GetKey().GetBuffer(), GetDescription().GetBuffer());
  // The outcome of the batch is the outcome of the condition. Its key goes along as an argument,
  // and refs is handed on as modifiable.
  const bool matched = GetRuleBatch().Apply(refs, GetKey(), RulePurpose::ConditionCheck, true, log);
  if (matched) GetLibraryLogger().DbgInfo2("%S matched (see log above for details)", GetKey().GetBuffer());
  return matched;
}

// Looks the child up by name at each call instead of keeping a pointer, so there is none to
// correct after a copy or an Update.
RuleBatch& ConditionRegExpBatch::GetRuleBatch() { return GetPropertyAs<RuleBatch>(kConditionRuleBatch); }
const RuleBatch& ConditionRegExpBatch::GetRuleBatch() const { return GetPropertyAs<RuleBatch>(kConditionRuleBatch); }
RuleBatchList& ConditionRegExpBatch::GetBatchList() { return GetRuleBatch().GetBatchList(); }
const RuleBatchList& ConditionRegExpBatch::GetBatchList() const { return GetRuleBatch().GetBatchList(); }

}  // namespace Vo::NumberConversion
