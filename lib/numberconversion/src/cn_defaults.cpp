/*
 * Supplies the default corporate network rules for incoming and outgoing numbers and the matching
 * call type check. Each getter first tries to fill a fresh object from the XML file at the given
 * path. If the path is empty or loading fails, it builds the same kind of object in code from
 * batches of pattern items, conditions and assignments. The built-in rules and the check all
 * depend on the variable CNConversion being "true".
 */
#include "numberconversion/cn_defaults.h"

#include "foundation/config_archive.h"
#include "foundation/xml_source.h"
#include "numberconversion/call_type_check.h"
#include "numberconversion/library_logger.h"
#include "numberconversion/rule_in_out.h"

namespace Vo::NumberConversion {

namespace {

// One pattern element of a batch: an expression, its repeat limits, whether the matched text is
// stored, and whether matching is greedy.
struct CNBatchItem {
  const char16_t* expression;
  int min;
  int max;
  bool store;
  bool greedy;
};
constexpr CNBatchItem kCNItemA{u"<CNOrgToDestPrefix>", 1, 1, false, true};
// The only item that stores its match, so $1 in the assignments below stands for these digits and
// not for the prefix or public ID matched before them.
constexpr CNBatchItem kCNItemB{u"[0-9]", 1, -1, true, true};
constexpr CNBatchItem kCNItemC{u"+<CNDestPublicID>", 1, 1, false, false};
constexpr CNBatchItem kCNItemD{u"p", 1, 1, false, false};

ConditionVariable CNCondition(const char16_t* variable, int mode, const char16_t* value, const char16_t* description) {
  ConditionVariable condition(variable, mode, value);
  condition.SetDescription(description);
  return condition;
}

RuleBatch CNBatch(int purpose, const char16_t* description, const ConditionVariable* condition,
                  std::initializer_list<CNBatchItem> items,
                  std::initializer_list<std::pair<const char16_t*, const char16_t*>> assignments) {
  RuleBatch batch(purpose);
  batch.SetDescription(description);
  // A null condition leaves the batch's condition vector empty; the fallback batches for the
  // private number format use this.
  if (condition) batch.GetCondition().GetConditionVector().Add(*condition);
  for (const CNBatchItem& wanted : items) {
    Vo::RefHolder<RuleBatchItem> item = Vo::RefHolder<RuleBatchItem>::Adopt(RuleBatchItem::CreateInstance(u"item"));
    item->SetExpression(wanted.expression);
    item->SetRepeatMin(wanted.min);
    item->SetRepeatMax(wanted.max);
    item->SetStoreMatch(wanted.store);
    item->SetGreedy(wanted.greedy);
    batch.GetBatchList().Add(*item);
  }
  for (const auto& [left, right] : assignments) batch.GetAssignmentSet().Add(Assignment(left, right));
  // Comes last, after the condition, items and assignments have been added to the batch.
  batch.Synchronize();
  return batch;
}

// The one rule set of a built-in rule: it runs when the conversion is a corporate-network one.
void AddCNRuleSet(RuleInOut& rule, int purpose, const RuleBatch& first, const RuleBatch& second) {
  RuleSet set(purpose);
  set.SetDescription(u"default corporate network conversion");
  set.GetCondition().GetConditionVector().Add(
      CNCondition(u"CNConversion", CheckMode::Equal, u"true", u"is a corporate network conversion"));
  // Both callers pass the batch that requires a public ID first and the one without a condition
  // second.
  set.AddRule(first);
  set.AddRule(second);
  rule.GetConvertRules().AddRule(set);
}

// The object read from the file, or null (the failure logged) when the file cannot be read.
template <class T>
Vo::RefHolder<T> CNLoadFromFile(const Vo::String& path, Vo::RefHolder<T> object, const char* failureText) {
  // An empty path means that no file was asked for, so null is returned without a warning.
  if (path.IsEmpty()) return Vo::RefHolder<T>();
  try {
    auto source = Vo::RefHolder<Vo::Config::XMLFileSource>::Adopt(new Vo::Config::XMLFileSource(path, 1));
    Vo::Config::ConfigArchiveXML archive(source.Get());
    Vo::RefHolder<Vo::Config::ConfigNode> root = archive.Read();
    // Thrown so that an empty document takes the same path as a read error: logged below and
    // answered with null.
    if (!root) throw Vo::Exception(Vo::String(u"the file holds no node"));
    object->Update(*root);
    return object;
  } catch (const Vo::Exception& e) {
    GetLibraryLogger().DbgWrn(failureText, path.GetBuffer(), e.GetMessage().GetBuffer());
    return Vo::RefHolder<T>();
  }
}

}  // namespace

Vo::RefHolder<RuleIn> GetCNDefaultRuleIn(const Vo::String& path) {
  // Used twice: for the object the file is read into and, if that fails, for the built-in rule.
  auto make = [] {
    auto rule = Vo::RefHolder<RuleIn>::Adopt(new RuleIn(Vo::String(u"corporate network in")));
    rule->SetDescription(u"default corporate network conversion");
    return rule;
  };
  if (auto loaded = CNLoadFromFile(path, make(),
                                   "GetCNDefaultRuleIn: unable to load default corporate network rule in from file "
                                   "'%S', message: '%S'."))
    return loaded;
  // A file that failed half way may have changed the object: the built-in form starts afresh.
  auto rule = make();
  // The compare text is empty because the Exists mode looks only at whether the variable is there.
  const ConditionVariable publicId = CNCondition(u"CNDestPublicID", CheckMode::Exists, u"", u"public ID exists");
  // With prefix 99 and public ID 49123, the number 99456 matches as 99 plus the stored digits 456
  // and becomes +49123456. Without a public ID it becomes p456, followed by the CNLoc part with
  // the location name.
  AddCNRuleSet(*rule, RulePurpose::ConvertIn,
               CNBatch(RulePurpose::ConvertIn, u"public ID exists -> international number format", &publicId,
                       {kCNItemA, kCNItemB}, {{u"NumberResult", u"+<CNDestPublicID>$1"}}),
               CNBatch(RulePurpose::ConvertIn, u"public ID does not exist -> private number format", nullptr,
                       {kCNItemA, kCNItemB}, {{u"NumberResult", u"p$1;CNLoc=<CNDestLocation.Name>"}}));
  return rule;
}

Vo::RefHolder<RuleOut> GetCNDefaultRuleOut(const Vo::String& path) {
  auto make = [] {
    auto rule = Vo::RefHolder<RuleOut>::Adopt(new RuleOut(Vo::String(u"corporate network out")));
    rule->SetDescription(u"default corporate network conversion");
    return rule;
  };
  if (auto loaded = CNLoadFromFile(path, make(),
                                   "GetCNDefaultRuleOut: unable to load default corporate network rule out from file "
                                   "'%S', message: '%S'."))
    return loaded;
  auto rule = make();
  const ConditionVariable publicId = CNCondition(u"CNDestPublicID", CheckMode::Exists, u"", u"public ID exists");
  // Reverses the incoming rule. With prefix 99 and public ID 49123, +49123456 stores 456 and
  // becomes 99456; p456 gives 99456 as well. Both batches also set Result.AddExternalPrefix to
  // false, as the result already starts with the corporate network prefix.
  AddCNRuleSet(*rule, RulePurpose::ConvertOut,
               CNBatch(RulePurpose::ConvertOut, u"international number format and the public ID exists", &publicId,
                       {kCNItemC, kCNItemB},
                       {{u"NumberResult", u"<CNOrgToDestPrefix>$1"}, {u"Result.AddExternalPrefix", u"false"}}),
               CNBatch(RulePurpose::ConvertOut, u"private number format", nullptr, {kCNItemD, kCNItemB},
                       {{u"NumberResult", u"<CNOrgToDestPrefix>$1"}, {u"Result.AddExternalPrefix", u"false"}}));
  return rule;
}

Vo::RefHolder<CallTypeCheck> GetCNDefaultCallTypeItem(const Vo::String& path) {
  auto make = [] {
    auto check = Vo::RefHolder<CallTypeCheck>::Adopt(new CallTypeCheck(Vo::String(u"corporate network check")));
    check->SetDescription(u"checks for corporate network calls");
    return check;
  };
  if (auto loaded = CNLoadFromFile(path, make(),
                                   "GetCNDefaultCallTypeItem: unable to load default corporate network call type "
                                   "check item from file '%S', message: '%S'."))
    return loaded;
  auto check = make();
  // The built-in check has a single item, which yields Internal when CNConversion equals "true".
  // Its condition set is filled before the item is added to the list.
  CallTypeCheckItem item(CallTypeValue::Internal);
  item.GetConditionSet()->SetDescription(u"corporate network call");
  item.GetConditionSet()->GetConditionVector().Add(
      CNCondition(u"CNConversion", CheckMode::Equal, u"true", u"'CNConversion' = 'true'"));
  check->GetCheckItemList().Add(item);
  return check;
}

}  // namespace Vo::NumberConversion
