/*
 * Finds the call type of a number by trying an ordered list of items, each of which pairs a call
 * type with a condition set. CallTypeCheck::Check takes the number and location from the reference
 * set, first marks the set when the call stays inside the corporate network, then asks the items
 * in turn until one answers something other than NotSet. NotSet therefore means "undecided"
 * throughout. Configuration arrives through Update, which refreshes the children and then calls
 * Synchronize to bring derived state back in line with them. Updates and checks of one
 * CallTypeCheck exclude each other through its lock.
 */
#include "numberconversion/call_type_check.h"

#include "numberconversion/conversion_results.h"
#include "numberconversion/library_logger.h"
#include "numberconversion/location_admin.h"
#include "numberconversion/prop_reference_set.h"
#include "numberconversion/property_lookup.h"
#include "node_children.h"

namespace Vo::NumberConversion {

namespace {

constexpr char16_t kResultingCallType[] = u"ResultingCallType";
constexpr char16_t kCheckConditionSet[] = u"ConditionSet";
constexpr char16_t kCheckItemList[] = u"CheckItemList";

// Builds a two-step path below "Input"; for u"CNLoc" the steps are "Input", then "CNLoc".
Vo::StringList CallTypeInputPath(const char16_t* name) {
  Vo::StringList path;
  path.Add(Vo::String(u"Input"));
  path.Add(Vo::String(name));
  return path;
}

}  // namespace

// ---- CallTypeCheckItem

CallTypeCheckItem::CallTypeCheckItem(int callType)
    : Property(Vo::String(u"CallTypeCheckItem"), Vo::String(u"CallTypeCheckItem"), Vo::String()) {
  // Both children must exist before Synchronize runs, because it reads the call type back from the
  // text of the first one.
  AdoptChild(*this, new Variable(kResultingCallType, CallTypeToText(callType)));
  AdoptChild(*this, new ConditionSet(kCheckConditionSet, true));
  Synchronize();
}
// The number in m_callType is worked out again from the copied text child.
CallTypeCheckItem::CallTypeCheckItem(const CallTypeCheckItem& other) : Property(other) { Synchronize(); }
CallTypeCheckItem::~CallTypeCheckItem() = default;
// The key is ignored: a new item starts with the fixed key of the constructor and the type NotSet
// until Update fills it.
CallTypeCheckItem* CallTypeCheckItem::CreateInstance(const Vo::String&) {
  return new CallTypeCheckItem(CallTypeValue::NotSet);
}
Vo::String CallTypeCheckItem::GetTypeName() const { return Vo::String(u"CallTypeCheckItem"); }
CallTypeCheckItem* CallTypeCheckItem::Clone() const { return new CallTypeCheckItem(*this); }

// The list reads every child node as an item; the object part is taken only from a node of this
// type.
void CallTypeCheckItem::Update(const ConfigNode& source) {
  if (source.GetObjectType() == GetObjectType()) UpdateObjectPart(source);
  UpdateChildFrom(source, kResultingCallType, "CallTypeCheckItem::Update: missing node 'ResultingCallTypeName'.");
  UpdateChildFrom(source, kCheckConditionSet, "CallTypeCheckItem::Update: missing node 'ConditionSetName'.");
  Synchronize();
}

// Keeps the call type as a number, so that Check need not parse the text each time. It has to run
// after each change of the text child that does not go through SetResultingCallType.
void CallTypeCheckItem::Synchronize() {
  m_callType = CallTypeFromText(GetProperty(kResultingCallType).GetValueString());
}

// Number and text are set together, since Check returns the one and logs the other.
void CallTypeCheckItem::SetResultingCallType(int callType) {
  m_callType = callType;
  GetProperty(kResultingCallType).SetValueString(CallTypeToText(callType));
}

// Null when the child is of another class, so callers test the pointer before using it.
ConditionSet* CallTypeCheckItem::GetConditionSet() {
  return dynamic_cast<ConditionSet*>(&GetProperty(kCheckConditionSet));
}
const ConditionSet* CallTypeCheckItem::GetConditionSet() const {
  return dynamic_cast<const ConditionSet*>(&GetProperty(kCheckConditionSet));
}

// Answers the configured type when the conditions hold, otherwise NotSet. An item configured as
// NotSet thus cannot end the search in CallTypeCheck::Check, even when its conditions hold.
int CallTypeCheckItem::Check(PropReferenceSet& refs, TestLogger* log) const {
  const Vo::String& typeText = GetProperty(kResultingCallType).GetValueString();
  if (log) {
    log->Print(u"check for call type '%s':", typeText.GetBuffer());
    log->Indent();
  }
  const ConditionSet* conditions = GetConditionSet();
  // A condition child of another class cannot hold: the item does not decide.
  bool matched = false;
  try {
    matched = conditions && conditions->Check(refs, log);
  } catch (...) {
    // Takes back the indentation made above before the exception passes on, so the caller's log
    // lines keep their level.
    if (log) log->Unindent();
    throw;
  }
  if (log) {
    log->Unindent();
    if (matched)
      log->Print(u"true: call type is '%s':", typeText.GetBuffer());
    else
      log->Print(u"false: call is not of type '%s':", typeText.GetBuffer());
  }
  return matched ? m_callType : static_cast<int>(CallTypeValue::NotSet);
}

// ---- CheckItemList

CheckItemList::CheckItemList(const Vo::String& key)
    : PropVector<CallTypeCheckItem>(key, Vo::String(u"check"), Vo::String(u"CheckItemList")) {}
CheckItemList::CheckItemList(const CheckItemList& other) : PropVector<CallTypeCheckItem>(other) {}
CheckItemList::~CheckItemList() = default;
Vo::String CheckItemList::GetTypeName() const { return Vo::String(u"CheckItemList"); }
CheckItemList* CheckItemList::Clone() const { return new CheckItemList(*this); }

// Each source node is read as an item, whatever its object type. The holder releases the item if
// Update throws; Detach hands it to the caller once it is filled.
CallTypeCheckItem* CheckItemList::CreateChildObject(const ConfigNode& source) {
  Vo::RefHolder<CallTypeCheckItem> item =
      Vo::RefHolder<CallTypeCheckItem>::Adopt(CallTypeCheckItem::CreateInstance(source.GetKey()));
  item->Update(source);
  return item.Detach();
}

// ---- CallTypeCheck

CallTypeCheck::CallTypeCheck(const Vo::String& key) : Property(key, Vo::String(u"CallTypeCheck"), Vo::String()) {
  AdoptChild(*this, new CheckItemList(kCheckItemList));
  Synchronize();
}
// The source's children are copied under its write lock, so a concurrent update cannot tear them.
CallTypeCheck::CallTypeCheck(const CallTypeCheck& other) : CallTypeCheck(other, Vo::GuardWrite(other.m_lock)) {}
// The unnamed guard is a temporary of the delegating call and lives until this constructor has
// finished, which keeps the source locked during the whole copy.
CallTypeCheck::CallTypeCheck(const CallTypeCheck& other, const Vo::GuardWrite&) : Property(other) { Synchronize(); }
CallTypeCheck::~CallTypeCheck() = default;
CallTypeCheck* CallTypeCheck::CreateInstance(const Vo::String& key) { return new CallTypeCheck(key); }
Vo::String CallTypeCheck::GetTypeName() const { return Vo::String(u"CallTypeCheck"); }
CallTypeCheck* CallTypeCheck::Clone() const { return new CallTypeCheck(*this); }

void CallTypeCheck::Update(const ConfigNode& source) {
  // Held over all steps, so a running Check sees the old list or the new one, not a mixture.
  // Synchronize takes the same lock again, so the lock has to allow nesting within one thread.
  Vo::GuardWrite guard(m_lock);
  UpdateObjectPart(source);
  UpdateChildFrom(source, kCheckItemList, "CallTypeCheck::Update: missing node 'CheckItemListName'.");
  Synchronize();
}

void CallTypeCheck::Synchronize() {
  Vo::GuardWrite guard(m_lock);
  (void)GetCheckItemList();  // a child of another class is a configuration error, raised here
}

CheckItemList& CallTypeCheck::GetCheckItemList() { return GetPropertyAs<CheckItemList>(kCheckItemList); }
const CheckItemList& CallTypeCheck::GetCheckItemList() const { return GetPropertyAs<CheckItemList>(kCheckItemList); }

// Passes the references on to the condition set of each item; items whose child is of another
// class are skipped.
void CallTypeCheck::TryToResolveRefs(const PropReferenceSet& refs) {
  CheckItemList& items = GetCheckItemList();
  for (std::uint32_t i = 0; i < items.GetCount(); ++i)
    if (ConditionSet* conditions = items.GetItem(i).GetConditionSet()) conditions->TryToResolveRefs(refs);
}

// True when an originating site is known and the number leads from it to a destination location;
// only then is the variable "CNConversion" added to refs. The originator is the location in refs
// for "CNUseNCOLocation", none for "CNNoOrgLocation", and for other texts the site found under
// that ID.
bool CallTypeCheck::MarkCorporateNetworkCall(PropReferenceSet& refs, TestLogger* log,
                                             const LocationAdmin* locations) const {
  if (!IsCorporateNetworkLookupActive()) return false;
  static const Vo::StringList orgPath = CallTypeInputPath(u"CNOrgLocationID");
  static const Vo::StringList locPath = CallTypeInputPath(u"CNLoc");
  // A request without this input is treated like one that says "CNUseNCOLocation".
  const Vo::String origin = refs.HasProperty(orgPath) ? refs.GetValue(orgPath) : Vo::String(u"CNUseNCOLocation");
  auto noConversion = [&] {
    if (log) log->Print(u"no corporate network conversion");
    return false;
  };
  if (origin == u"CNNoOrgLocation") {
    if (log) log->Print(u"originator location '%s' -> no corporate network conversion", origin.GetBuffer());
    return noConversion();
  }
  const Location* originator = nullptr;
  if (origin == u"CNUseNCOLocation") {
    // Null when the property is not a Location; the call is then handled like one from a location
    // that is no site, but without the log line naming it.
    originator = dynamic_cast<const Location*>(&refs.GetProperty(Vo::String(u"Location")));
    if (!originator || !originator->IsCorporateNetworkSite()) {
      if (log && originator)
        log->Print(u"NCO location '%s' is NO corporate network site", originator->GetKey().GetBuffer());
      return noConversion();
    }
    if (log) log->Print(u"originator location '%s': using NCO location", originator->GetKey().GetBuffer());
  } else {
    originator = locations ? locations->FindCNSite(origin) : nullptr;
    if (!originator) return noConversion();
    if (log)
      log->Print(u"originator location '%s': given by location ID '%s'", originator->GetKey().GetBuffer(),
                 origin.GetBuffer());
  }
  // Needed although an originator was found: the branch using the NCO location gets here without
  // looking at locations, whose set is read below.
  if (!locations) return noConversion();
  Vo::String number = refs.GetProperty(Vo::String(u"NumberInput")).GetValueString();
  // A "CNLoc" input takes precedence over the number being converted.
  if (refs.HasProperty(locPath)) number = refs.GetValue(locPath);
  const Vo::String destination = originator->GetMTLocationByLocID(number, locations->GetLocationSet());
  if (destination.IsEmpty()) return noConversion();
  auto marker = Vo::RefHolder<Variable>::Adopt(new Variable(u"CNConversion", u"true"));
  refs.AddProperty(*marker);
  GetLibraryLogger().DbgInfo2(
      "CallTypeCheck: corporate network call for number '%S': originator location: '%S', destination location: '%S'",
      number.GetBuffer(), originator->GetKey().GetBuffer(), destination.GetBuffer());
  if (log)
    log->Print(u"corporate network call: originator location: '%s', destination location: '%s'",
               originator->GetKey().GetBuffer(), destination.GetBuffer());
  return true;
}

// The read lock is held to the end, so the items cannot be replaced by Update during the walk.
int CallTypeCheck::Check(PropReferenceSet& refs, TestLogger* log) const {
  Vo::GuardRead guard(m_lock);
  const Vo::String number = refs.GetProperty(Vo::String(u"NumberInput")).GetValueString();
  const Vo::String locationKey = refs.GetProperty(Vo::String(u"Location")).GetKey();
  GetLibraryLogger().DbgInfo2("CallTypeCheck::Check: start to check number '%S' with location '%S'.",
                              number.GetBuffer(), locationKey.GetBuffer());
  int level = 0;
  if (log) {
    log->Print(u"%s: call type check", GetKey().GetBuffer());
    level = log->Indent();
  }
  // The answer is not needed here: the effect is the variable left in refs. It has to come before
  // the items, so that their conditions can see it.
  MarkCorporateNetworkCall(refs, log, GetEngineLocationAdmin());

  int result = CallTypeValue::NotSet;
  const CheckItemList& items = GetCheckItemList();
  // The order of the list decides: if the first item fails and the second matches, the third is
  // not asked.
  for (std::uint32_t i = 0; i < items.GetCount() && result == CallTypeValue::NotSet; ++i) {
    // Caught per item: after one of these two exceptions result is still NotSet, so the walk goes
    // on with the next item. Other exceptions end the check.
    try {
      result = items.GetItem(i).Check(refs, log);
    } catch (const InvalidExpressionException& e) {
      GetLibraryLogger().DbgWrn("Caught 'invalid expression' exception CallTypeChecker '%S': '%S'",
                                GetKey().GetBuffer(), e.GetMessage().GetBuffer());
      if (log) {
        log->Print(u"Error: caught 'invalid expression' exception, message: '%s'", e.GetMessage().GetBuffer());
        // Returns to the level noted before the walk, however deep the item was when it threw.
        log->SetIndent(level);
      }
    } catch (const MissingPropertyException& e) {
      GetLibraryLogger().DbgWrn("Caught 'missing property' exception CallTypeChecker '%S': '%S'",
                                GetKey().GetBuffer(), e.GetMessage().GetBuffer());
      if (log) {
        log->Print(u"Error: caught 'missing property' exception, message: '%s'", e.GetMessage().GetBuffer());
        log->SetIndent(level);
      }
    }
  }
  if (log) {
    log->Unindent();
    log->Print(u"%s: call type = '%s' for number '%s'", GetKey().GetBuffer(), CallTypeToText(result).GetBuffer(),
               number.GetBuffer());
  }
  GetLibraryLogger().DbgInfo1("CallTypeCheck: resulting call type: '%S', number: '%S', location '%S', .",
                              CallTypeToText(result).GetBuffer(), number.GetBuffer(), locationKey.GetBuffer());
  // Still NotSet when the list is empty or no item decided.
  return result;
}

}  // namespace Vo::NumberConversion
