/*
 * Sorts numbers and names to corporate network sites and builds public IDs from number ranges. A
 * LocationAdmin owns the location set and the name of a master location, and its by-name calls
 * pass through ResolveLocationName so that an alias reaches the master. Searches turn text into a
 * PhoneNumber and ask Location::IsLocalNumber, which decides by the CNLoc variable, the public
 * prefix or the ranges. The public ID methods work the other way, from a matching range back to
 * its full digits. Two process-wide atomics at the end hand one LocationAdmin to any caller.
 */
#include "numberconversion/location_admin.h"

#include <atomic>

#include "numberconversion/condition.h"
#include "numberconversion/library_logger.h"
#include "numberconversion/phone_number.h"
#include "numberconversion/prop_reference_set.h"
#include "node_children.h"

namespace Vo::NumberConversion {

namespace {

constexpr char16_t kLocationSet[] = u"LocationSet";
constexpr char16_t kMasterLocation[] = u"MasterLocation";

// An empty prefix matches every text, so a caller that needs a real prefix has to test for
// emptiness itself.
bool StartsWith(const Vo::String& text, const Vo::String& prefix) {
  return text.Left(prefix.GetLength()) == prefix;
}

}  // namespace

// ---- LocationSet

LocationSet::LocationSet(const Vo::String& key) : PropertySet<Location>(key, Vo::String(ObjectTypes::LocationSet)) {}
LocationSet::LocationSet(const LocationSet& other) : PropertySet<Location>(other) {}
LocationSet::~LocationSet() = default;
LocationSet* LocationSet::CreateInstance(const Vo::String& key) { return new LocationSet(key); }
Vo::String LocationSet::GetTypeName() const { return Vo::String(u"LocationSet"); }
LocationSet* LocationSet::Clone() const { return new LocationSet(*this); }

// Null covers three cases: no such child, a child that is no Location, and a location that is no
// corporate network site. Callers that must tell a missing entry from a non-site ask HasChild
// first.
const Location* LocationSet::FindSite(const Vo::String& name) const {
  if (!HasChild(name)) return nullptr;
  const auto* location = dynamic_cast<const Location*>(&GetChildObject(name));
  return location && location->IsCorporateNetworkSite() ? location : nullptr;
}

// ---- LocationAdmin

LocationAdmin::LocationAdmin(const Vo::String& key) : Property(key, Vo::String(ObjectTypes::LocationAdmin), Vo::String()) {
  AdoptChild(*this, new LocationSet(kLocationSet));
  AdoptChild(*this, new Variable(kMasterLocation));
}
// The copy gets the fixed key whatever key the source had, and so does each Clone.
LocationAdmin::LocationAdmin(const LocationAdmin& other) : Property(other) { SetKey(Vo::String(u"LocationAdmin")); }
LocationAdmin::~LocationAdmin() = default;
Vo::String LocationAdmin::GetTypeName() const { return Vo::String(u"LocationAdmin"); }
LocationAdmin* LocationAdmin::Clone() const { return new LocationAdmin(*this); }

void LocationAdmin::Update(const ConfigNode& source) {
  UpdateObjectPart(source);
  UpdateChildFrom(source, kLocationSet, "LocationAdmin::Update: missing node 'LocationSet'.");
  UpdateChildFrom(source, kMasterLocation, "LocationAdmin::Update: missing node 'MasterLocation'.");
}

LocationSet& LocationAdmin::GetLocationSet() { return GetPropertyAs<LocationSet>(kLocationSet); }
const LocationSet& LocationAdmin::GetLocationSet() const { return GetPropertyAs<LocationSet>(kLocationSet); }
Vo::String LocationAdmin::GetMasterLocationName() const { return GetProperty(kMasterLocation).GetValueString(); }
void LocationAdmin::SetMasterLocationName(const Vo::String& name) { GetProperty(kMasterLocation).SetValueString(name); }

// "MasterLocation" is an alias: with a master name of "North", a lookup of "MasterLocation" goes
// to "North", while other names pass unchanged. The result is not resolved a second time.
Vo::String LocationAdmin::ResolveLocationName(const Vo::String& name) const {
  return name == kMasterLocation ? GetMasterLocationName() : name;
}

bool LocationAdmin::HasLocation(const Vo::String& name) const { return GetLocationSet().HasChild(ResolveLocationName(name)); }
Location& LocationAdmin::GetLocation(const Vo::String& name) { return GetLocationSet().GetItem(ResolveLocationName(name)); }
const Location& LocationAdmin::GetLocation(const Vo::String& name) const {
  return GetLocationSet().GetItem(ResolveLocationName(name));
}
Vo::RefHolder<Location> LocationAdmin::CloneLocation(const Vo::String& name) const {
  return Vo::RefHolder<Location>::Adopt(GetLocation(name).Clone());
}
bool LocationAdmin::AddLocation(const Location& location) { return GetLocationSet().AddItemCopy(location); }
// Given the alias, this removes the location the master name points to; the stored master name
// stays as it is.
void LocationAdmin::RemoveLocation(const Vo::String& name) { GetLocationSet().RemoveProperty(ResolveLocationName(name)); }

// Tries the text as a site name, then the number's CNLoc variable, then each site's own number
// test. In the last step the first match in iteration order wins.
const Location* LocationAdmin::FindCNSite(const Vo::String& text) const {
  const LocationSet& set = GetLocationSet();
  if (const Location* site = set.FindSite(text)) return site;
  PhoneNumber number(text);
  const VariableSet& variables = number.GetVariables();
  // If CNLoc names no site, the loop below finds none either, because IsLocalNumber then only
  // compares CNLoc with each location's key.
  if (variables.HasVariable(Vo::String(u"CNLoc")))
    if (const Location* site = set.FindSite(variables.GetVariableValue(Vo::String(u"CNLoc")))) return site;
  if (number.IsExternal()) return nullptr;
  for (auto it = set.GetPropertyIterator(); !it.IsEnd(); ++it) {
    const auto* location = dynamic_cast<const Location*>(it.Get());
    if (location && location->IsCorporateNetworkSite() && location->IsLocalNumber(number)) return location;
  }
  return nullptr;
}

// ---- Location lookups

Vo::String Location::GetMTLocationByPrefixedNumber(const Vo::String& number, const LocationSet& sites) const {
  // In this list an entry's key is a site name and its value that site's prefix. The first fitting
  // entry decides, not the longest prefix: for "7123", an entry with "7" wins over a later one
  // with "71".
  for (auto it = GetCNPrefixList().GetPropertyIterator(); !it.IsEnd(); ++it) {
    const Vo::String prefix = it->GetValueString();
    const Vo::String& site = it->GetKey();
    // An empty prefix would fit every number, so it is skipped, as is an entry whose site is not
    // in the set.
    if (prefix.IsEmpty() || !StartsWith(number, prefix) || !sites.HasChild(site)) continue;
    if (sites.FindSite(site)) return site;
    GetLibraryLogger().DbgWrn(
        "GetMTLocationByPrefixedNumber: location '%S' is member of the corporate network prefix list of location "
        "'%S' but it is no corporate network site.",
        site.GetBuffer(), GetKey().GetBuffer());
    // A fitting prefix of a non-site ends the search; later entries are not tried.
    return Vo::String();
  }
  return Vo::String();
}

Vo::String Location::GetMTLocationByLocID(const Vo::String& identifier, const LocationSet& sites) const {
  // The identifier is read first as a key of the prefix list and then as a number. A listed
  // location that is no site only causes a warning, and the number test still follows.
  const MultiTenantPrefixList& prefixes = GetCNPrefixList();
  if (prefixes.HasChild(identifier) && sites.HasChild(identifier)) {
    if (sites.FindSite(identifier)) return identifier;
    GetLibraryLogger().DbgWrn(
        "GetMTLocationByLocID: location '%S' is member of the corporate network prefix list of location '%S' but "
        "it is no corporate network site.",
        identifier.GetBuffer(), GetKey().GetBuffer());
  }
  PhoneNumber number(identifier);
  if (number.IsExternal()) return Vo::String();
  // This location is asked before the listed ones, so it wins when both would accept the number.
  if (IsCorporateNetworkSite() && IsLocalNumber(number)) return GetKey();
  for (auto it = prefixes.GetPropertyIterator(); !it.IsEnd(); ++it) {
    const Vo::String& site = it->GetKey();
    if (!sites.HasChild(site)) {
      GetLibraryLogger().DbgWrn("GetMTLocationByLocID: ignoring invalid location entry '%S' in prefix list of location '%S'",
                                site.GetBuffer(), GetKey().GetBuffer());
      continue;
    }
    const Location* location = sites.FindSite(site);
    if (location && location->IsLocalNumber(number)) return site;
  }
  return Vo::String();
}

// The tests run from cheap and decisive to costly. A CNLoc variable settles the answer alone, even
// when the digits would fit a range; without ranges, only an international number starting with
// the public prefix is local.
bool Location::IsLocalNumber(const PhoneNumber& number) const {
  const Vo::String& digits = number.GetNumber();
  if (digits.IsEmpty() || number.IsExternal()) return false;
  const VariableSet& variables = number.GetVariables();
  if (variables.HasVariable(Vo::String(u"CNLoc"))) return variables.GetVariableValue(Vo::String(u"CNLoc")) == GetKey();
  if (GetNumberRangeCount() == 0) return number.IsInternational() && StartsWith(digits, GetPublicPrefix());
  try {
    ConditionNumberRange condition;
    condition.SetRangeToUse(RangeToUse::AnyRangeOfLocation);
    condition.SetInput(Vo::String(u"NumberInput"));
    // International digits are matched from the left, with the local prefix given as the part to
    // skip; other numbers are matched from the right.
    if (number.IsInternational()) {
      condition.SetMode(RangeDirection::LeftToRight);
      condition.SetToSkip(GetLocalPrefix(), false);
    } else {
      condition.SetMode(RangeDirection::RightToLeft);
    }
    // The condition finds its operands by name, so "NumberInput" here must equal the name given to
    // SetInput. The holder keeps the variable alive until Check returns.
    PropReferenceSet refs;
    refs.AddConstProperty(*this, Vo::String(u"Location"));
    auto input = Vo::RefHolder<Variable>::Adopt(new Variable(Vo::String(u"NumberInput"), digits));
    refs.AddConstProperty(*input, Vo::String(u"NumberInput"));
    return condition.Check(refs, nullptr);
  } catch (const Vo::Exception& e) {
    GetLibraryLogger().DbgWrn("%S", e.GetMessage().GetBuffer());
  } catch (const std::exception& e) {
    GetLibraryLogger().DbgWrn("%s", e.what());
  }
  return false;
}

// Each location part is followed by the range's part of the same level, then come all trunk codes
// in index order. With country "49", area "89", subscriber "722" and nothing else, the result is
// "4989722", or "89722" without the country code.
Vo::String Location::PublicIDOfRange(const NumberRangeLocation& range, bool withCountryCode) const {
  Vo::String id;
  if (withCountryCode) id = GetCountryCode() + range.GetCountryCode();
  id += GetAreaCode() + range.GetAreaCode() + GetSubscriberCode() + range.GetSubscriberCode();
  for (std::uint32_t n = 0, count = GetLevelCount(DomainLevelType::TrunkCode); n < count; ++n) id += GetTrunkCode(n);
  return id;
}

Vo::String Location::GetPublicID(const PhoneNumber& number) const {
  if (GetNumberRangeCount() == 0) return GetPublicPrefix();
  if (number.IsPrivate()) return GetPublicIDForPrivateNumber(number.GetNumber());
  if (!number.IsInternational()) return Vo::String();
  const Vo::String& digits = number.GetNumber();
  const Vo::String& local = GetLocalPrefix();
  // A number no longer than the local prefix leaves no digits to match. With prefix "4989",
  // "4989722100" leaves "722100".
  if (!StartsWith(digits, local) || digits.GetLength() <= local.GetLength()) return Vo::String();
  Vo::String rest = digits.Mid(local.GetLength());
  for (std::uint32_t i = 0; i < GetNumberRangeCount(); ++i)
    if (GetNumberRange(i).Match(rest, NumberRange::LeftToRight, true, nullptr, nullptr))
      return PublicIDOfRange(GetNumberRange(i), true);
  return Vo::String();
}

Vo::String Location::GetPublicIDForPrivateNumber(const Vo::String& digits) const {
  if (GetNumberRangeCount() == 0) return GetPublicPrefix();
  // Empty digits take the first range, which exists because the count was tested just before.
  if (digits.IsEmpty()) return PublicIDOfRange(GetNumberRange(0), false);
  for (std::uint32_t i = 0; i < GetNumberRangeCount(); ++i)
    if (GetNumberRange(i).Match(digits, NumberRange::RightToLeft, true, nullptr, nullptr))
      return PublicIDOfRange(GetNumberRange(i), false);
  return Vo::String();
}

namespace {
std::atomic<const LocationAdmin*> g_engineLocationAdmin{nullptr};
std::atomic<const LocationAdmin* (*)()> g_engineLocationSource{nullptr};
}  // namespace

// Only the pointer is stored, so the caller must keep the object alive while others may still
// fetch it.
void SetEngineLocationAdmin(const LocationAdmin* admin) { g_engineLocationAdmin = admin; }
void SetEngineLocationAdminSource(const LocationAdmin* (*source)()) { g_engineLocationSource = source; }
const LocationAdmin* GetEngineLocationAdmin() {
  // A source function takes precedence over the stored pointer, even when it returns null. Loading
  // it once keeps the tested and the called pointer the same if another thread resets it.
  if (auto source = g_engineLocationSource.load()) return source();
  return g_engineLocationAdmin;
}

}  // namespace Vo::NumberConversion
