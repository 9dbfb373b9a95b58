/*
 * Keeps a location's dialling codes as a tree of properties and answers questions about them.
 * Levels are split by type between the In and Out containers, and AddLevel inserts them in
 * ascending type order after checking which types may stand together. Setters change a level that
 * is there or go through AddLevel. Synchronize derives the number ranges, the local and public
 * prefix and the extension limit from the tree; readers such as GetNumberRange and AnyRange use
 * these derived values, so they depend on it having run after a change.
 */
#include "numberconversion/location.h"

#include <boost/regex.hpp>

#include "foundation/exception.h"
#include "numberconversion/library_logger.h"
#include "node_children.h"
#include "regex_text.h"

namespace Vo::NumberConversion {

namespace {

constexpr char16_t kType[] = u"Type";
constexpr char16_t kNumber[] = u"Number";
constexpr char16_t kIn[] = u"In";
constexpr char16_t kOut[] = u"Out";
constexpr char16_t kCorporateNetworkSite[] = u"IsCorporateNetworkSite";
constexpr char16_t kCNPrefixList[] = u"CNPrefixList";
constexpr char16_t kMaxExtensionLength[] = u"MaxExtensionLength";
constexpr std::uint32_t kDefaultMaxExtensionLength = 6;

[[noreturn]] void ThrowInvalid(const Vo::String& message) { throw Vo::InvalidArgumentException(message); }

}  // namespace

// Accepts plain digits with surrounding blanks trimmed; a sign, an empty text or a value above 32
// bits gives false and leaves value untouched.
bool ParseUnsignedDecimal(const Vo::String& text, std::uint32_t& value) {
  Vo::String trimmed = text;
  trimmed.Trim();
  if (trimmed.IsEmpty()) return false;
  std::uint64_t result = 0;
  for (char16_t c : trimmed.Str()) {
    if (c < u'0' || c > u'9') return false;
    result = result * 10 + static_cast<std::uint64_t>(c - u'0');
    // Checked after each digit, so the 64-bit result stays far from overflow: 4294967295 passes,
    // 4294967296 is refused at its last digit.
    if (result > 0xFFFFFFFFull) return false;
  }
  value = static_cast<std::uint32_t>(result);
  return true;
}

DomainLevel::DomainLevel(const Vo::String& number, const Vo::String& typeText, const Vo::String& description)
    : Property(Vo::String(u"unnamed 'DomainLevel'"), Vo::String(ObjectTypes::DomainLevel), Vo::String()) {
  SetDescription(description);
  AdoptChild(*this, new Variable(kType, typeText));
  AdoptChild(*this, new Variable(kNumber, number));
}

DomainLevel::DomainLevel(const DomainLevel& other) : Property(other) {}
DomainLevel::~DomainLevel() = default;

DomainLevel* DomainLevel::CreateInstance(const Vo::String& key) {
  auto* level = new DomainLevel(Vo::String(), LevelTypeText(DomainLevelType::Unknown), Vo::String());
  level->SetKey(key);
  return level;
}

Vo::String DomainLevel::GetTypeName() const { return Vo::String(u"DomainLevel"); }
DomainLevel* DomainLevel::Clone() const { return new DomainLevel(*this); }

void DomainLevel::Update(const ConfigNode& source) {
  UpdateObjectPart(source);
  UpdateChildFrom(source, kType, "DomainLevel::Update: missing node 'Type'.");
  UpdateChildFrom(source, kNumber, "DomainLevel::Update: missing node 'Number'.");
  Vo::String descriptionKey(u"Description");
  // The description is optional: without it the present one stays, and a value of another type is
  // turned into text.
  if (source.HasChild(descriptionKey)) {
    const auto& value = source.GetChildObject(descriptionKey).GetValue();
    SetDescription(value.GetType() == Vo::Config::TypeString ? value.GetString() : value.ToString());
  }
}

Vo::String DomainLevel::GetNumber() const { return GetProperty(kNumber).GetValueString(); }
void DomainLevel::SetNumber(const Vo::String& number) { GetProperty(kNumber).SetValueString(number); }
Vo::String DomainLevel::GetTypeText() const { return GetProperty(kType).GetValueString(); }
// A level already in a container is not moved by this, although AddLevel places new levels by the
// types it finds there.
void DomainLevel::SetType(int type) { GetProperty(kType).SetValueString(LevelTypeText(type)); }

DomLevelContainer::DomLevelContainer(const Vo::String& key)
    : PropVector<DomainLevel>(key, Vo::String(u"Level"), Vo::String(ObjectTypes::DomLevelContainer)) {}
DomLevelContainer::DomLevelContainer(const DomLevelContainer& other) : PropVector<DomainLevel>(other) {}
DomLevelContainer::~DomLevelContainer() = default;
DomLevelContainer* DomLevelContainer::CreateInstance(const Vo::String& key) { return new DomLevelContainer(key); }
Vo::String DomLevelContainer::GetTypeName() const { return Vo::String(u"DomLevelContainer"); }
DomLevelContainer* DomLevelContainer::Clone() const { return new DomLevelContainer(*this); }

MultiTenantPrefix::MultiTenantPrefix(const Vo::String& site, const Vo::String& prefix)
    : Property(site, Vo::String(ObjectTypes::MultiTenantPrefix), prefix) {}
MultiTenantPrefix::MultiTenantPrefix(const MultiTenantPrefix& other) : Property(other) {}
MultiTenantPrefix::~MultiTenantPrefix() = default;
MultiTenantPrefix* MultiTenantPrefix::CreateInstance(const Vo::String& key) {
  return new MultiTenantPrefix(key, Vo::String());
}
Vo::String MultiTenantPrefix::GetTypeName() const { return Vo::String(u"MultiTenantPrefix"); }
MultiTenantPrefix* MultiTenantPrefix::Clone() const { return new MultiTenantPrefix(*this); }
void MultiTenantPrefix::Update(const ConfigNode& source) { UpdateObjectPart(source); }

MultiTenantPrefixList::MultiTenantPrefixList(const Vo::String& key)
    : PropertySet<MultiTenantPrefix>(key, Vo::String(ObjectTypes::PropertySet)) {}
MultiTenantPrefixList::MultiTenantPrefixList(const MultiTenantPrefixList& other)
    : PropertySet<MultiTenantPrefix>(other) {}
MultiTenantPrefixList::~MultiTenantPrefixList() = default;
MultiTenantPrefixList* MultiTenantPrefixList::Clone() const { return new MultiTenantPrefixList(*this); }

Location::Location(const Vo::String& name)
    : Property(name, Vo::String(ObjectTypes::Location), Vo::String()) {
  // The five children have to exist before Synchronize runs, since it reads levels from the
  // containers and the extension limit from the variable set.
  AdoptChild(*this, new DomLevelContainer(kIn));
  AdoptChild(*this, new DomLevelContainer(kOut));
  AdoptChild(*this, new Variable(kCorporateNetworkSite, Vo::String(u"false")));
  AdoptChild(*this, new MultiTenantPrefixList(kCNPrefixList));
  AdoptChild(*this, new VariableSet(kVarSet));
  Synchronize();
}

// The copied tree does not bring the derived members, which belong to Location itself, so they are
// built again; the ranges are held by unique_ptr and have no default copy anyway.
Location::Location(const Location& other) : Property(other) { Synchronize(); }
Location::~Location() = default;
Location* Location::CreateInstance(const Vo::String& key) { return new Location(key); }
Vo::String Location::GetTypeName() const { return Vo::String(u"Location"); }
Location* Location::Clone() const { return new Location(*this); }

void Location::Update(const ConfigNode& source) {
  UpdateObjectPart(source);
  UpdateChildFrom(source, kIn, "Location::Update: missing node 'DomainIn'.");
  UpdateChildFrom(source, kOut, "Location::Update: missing node 'DomainOut'.");
  UpdateChildFrom(source, kCorporateNetworkSite, "Location::Update: missing node 'IsCorporateNetworkSite'.");
  UpdateChildFrom(source, kCNPrefixList, "Location::Update: missing node 'CNPrefixList'.");
  UpdateChildFrom(source, kVarSet, "Location::Update: missing node 'VarSet'.");
  Synchronize();
}

void Location::Synchronize() {
  // Rebuilding destroys the old range objects, so a reference from GetNumberRange does not survive
  // this call.
  m_ranges.clear();
  for (std::uint32_t n = 0, count = GetLevelCount(DomainLevelType::RangeCode); n < count; ++n)
    m_ranges.push_back(std::make_unique<NumberRangeLocation>(GetRangeCode(n)));
  // Country code 49, area code 89 and subscriber code 722 give 4989722 as local prefix; a trunk
  // code 5 then makes the public prefix 49897225. With number ranges present the public prefix
  // stays empty.
  m_localPrefix = GetCountryCode() + GetAreaCode() + GetSubscriberCode();
  m_publicPrefix.Clear();
  if (m_ranges.empty()) {
    m_publicPrefix = m_localPrefix;
    for (std::uint32_t n = 0, count = GetLevelCount(DomainLevelType::TrunkCode); n < count; ++n)
      m_publicPrefix += GetTrunkCode(n);
  }
  // A missing limit is written into the variable set as 6 and so becomes part of the tree. A value
  // that is no valid number is left there as it is, and just m_maxExtensionLength falls back to 6.
  VariableSet& variables = GetVarSet();
  if (!variables.HasVariable(kMaxExtensionLength))
    variables.SetVariable(kMaxExtensionLength, Vo::String(kDefaultMaxExtensionLength));
  if (!ParseUnsignedDecimal(variables.GetVariableValue(kMaxExtensionLength), m_maxExtensionLength))
    m_maxExtensionLength = kDefaultMaxExtensionLength;
}

// The non-const getters hand out the tree's own nodes. A change made through them does not reach
// the derived members until the next Synchronize.
DomLevelContainer& Location::GetDomainIn() { return GetPropertyAs<DomLevelContainer>(kIn); }
const DomLevelContainer& Location::GetDomainIn() const { return GetPropertyAs<DomLevelContainer>(kIn); }
DomLevelContainer& Location::GetDomainOut() { return GetPropertyAs<DomLevelContainer>(kOut); }
const DomLevelContainer& Location::GetDomainOut() const { return GetPropertyAs<DomLevelContainer>(kOut); }
VariableSet& Location::GetVarSet() { return GetPropertyAs<VariableSet>(kVarSet); }
const VariableSet& Location::GetVarSet() const { return GetPropertyAs<VariableSet>(kVarSet); }
MultiTenantPrefixList& Location::GetCNPrefixList() { return GetPropertyAs<MultiTenantPrefixList>(kCNPrefixList); }
const MultiTenantPrefixList& Location::GetCNPrefixList() const {
  return GetPropertyAs<MultiTenantPrefixList>(kCNPrefixList);
}

bool Location::IsCorporateNetworkSite() const {
  return GetProperty(kCorporateNetworkSite).GetValueString().ToBool(false);
}

void Location::SetCorporateNetworkSite(bool member) {
  GetProperty(kCorporateNetworkSite).SetValueString(Vo::String(member));
}

DomLevelContainer& Location::ContainerOf(int type) { return IsInType(type) ? GetDomainIn() : GetDomainOut(); }
const DomLevelContainer& Location::ContainerOf(int type) const {
  return IsInType(type) ? GetDomainIn() : GetDomainOut();
}

// Turns the n-th level of a type, counted from 0, into its index in the container. For the types
// CountryCode, AreaCode, RangeCode, RangeCode, asking for RangeCode with n = 1 gives 3; -1 means
// there are not that many. The 64-bit result leaves room for -1 beside the 32-bit indexes.
std::int64_t Location::PositionOf(int type, std::uint32_t n) const {
  const DomLevelContainer& container = ContainerOf(type);
  std::uint32_t seen = 0;
  for (std::uint32_t i = 0, count = container.GetCount(); i < count; ++i) {
    if (!container.HasChild(container.ItemKey(i))) break;
    if (container.GetItem(i).GetType() != type) continue;
    if (seen++ == n) return i;
  }
  return -1;
}

std::uint32_t Location::GetLevelCount(int type) const {
  const DomLevelContainer& container = ContainerOf(type);
  std::uint32_t count = 0;
  for (std::uint32_t i = 0, total = container.GetCount(); i < total; ++i) {
    // Stops at the first missing item key, as PositionOf does, so an n below this count is found
    // there.
    if (!container.HasChild(container.ItemKey(i))) break;
    if (container.GetItem(i).GetType() == type) ++count;
  }
  return count;
}

DomainLevel* Location::GetLevel(int type, std::uint32_t n) {
  return const_cast<DomainLevel*>(std::as_const(*this).GetLevel(type, n));
}

const DomainLevel* Location::GetLevel(int type, std::uint32_t n) const {
  std::int64_t position = PositionOf(type, n);
  return position < 0 ? nullptr : &ContainerOf(type).GetItem(static_cast<std::uint32_t>(position));
}

Vo::String Location::GetLevelNumber(int type, std::uint32_t n) const {
  const DomainLevel* level = GetLevel(type, n);
  // Empty text stands for a missing level as well as for a level with an empty number; GetLevel
  // tells them apart.
  return level ? level->GetNumber() : Vo::String();
}

const NumberRangeLocation& Location::GetNumberRange(std::uint32_t n) const {
  if (n >= m_ranges.size()) {
    Vo::String message;
    message.Format(u"location '%s': unable to get number range at invalid index %d", GetKey().GetBuffer(),
                   static_cast<int>(n));
    ThrowInvalid(message);
  }
  return *m_ranges[n];
}

std::uint32_t Location::SetMaxExtensionLength(std::uint32_t length) {
  // The value goes through the variable set, so that Synchronize, which reads it from there, does
  // not undo it.
  GetVarSet().SetVariable(kMaxExtensionLength, Vo::String(length));
  Synchronize();
  return m_maxExtensionLength;
}

bool Location::AnyRange(bool (NumberRangeLocation::*defines)() const) const {
  for (const auto& range : m_ranges)
    if (((*range).*defines)()) return true;
  return false;
}

bool Location::IsRangeCompatible(const NumberRangeLocation& range) const {
  // A range can carry its own area or subscriber code, and then a separate level for the same code
  // must not exist beside it.
  if (range.DefinesAreaCode() && GetLevelCount(DomainLevelType::AreaCode) > 0) return false;
  if (range.DefinesSubscriberCode() && GetLevelCount(DomainLevelType::SubscriberCode) > 0) return false;
  return true;
}

// Adds one level, or refuses with a log line and false. The six types tested as single may occur
// once; others, such as trunk codes, may repeat. Extension codes and number ranges exclude each
// other, and an area or subscriber code may not stand beside a range that defines it.
bool Location::AddLevel(int type, const Vo::String& number) {
  Vo::Logging& log = GetLibraryLogger();
  const Vo::String& typeText = LevelTypeText(type);
  auto refuse = [this] {
    Synchronize();
    return false;
  };
  auto alreadyPresent = [&] {
    log.DbgWrn("Location: could not add level of type '%S', a level of that type is already present in the location.",
               typeText.GetBuffer());
  };
  if (!IsInType(type)) {
    bool single = type == DomainLevelType::InternationalPrefix || type == DomainLevelType::NationalPrefix ||
                  type == DomainLevelType::ExternalPrefix;
    if (single && GetLevelCount(type) > 0) {
      alreadyPresent();
      return refuse();
    }
  } else {
    // The first three checks just note the refusal, so several reasons can be logged for one call.
    bool refused = false;
    bool single = type == DomainLevelType::CountryCode || type == DomainLevelType::AreaCode ||
                  type == DomainLevelType::SubscriberCode;
    if (single && GetLevelCount(type) > 0) {
      alreadyPresent();
      refused = true;
    }
    if (type == DomainLevelType::ExtensionCode && GetLevelCount(DomainLevelType::RangeCode) > 0) {
      log.DbgWrn("Location: could not add 'ExtensionCode' while a 'RangeCode' is already present in the location.");
      refused = true;
    }
    if (type == DomainLevelType::RangeCode && GetLevelCount(DomainLevelType::ExtensionCode) > 0) {
      log.DbgWrn("Location: could not add 'RangeCode' while a 'ExtensionCode' is already present in the location.");
      refused = true;
    }
    if (type == DomainLevelType::AreaCode && AnyRange(&NumberRangeLocation::DefinesAreaCode)) {
      log.DbgWrn("Location: could not add 'AreaCode' while a number range defining an AreaCode is already present in the location.");
      return refuse();
    }
    if (type == DomainLevelType::SubscriberCode && AnyRange(&NumberRangeLocation::DefinesSubscriberCode)) {
      log.DbgWrn("Location: could not add 'SubscriberCode' while a number range defining an SubscriberCode is already present in the location.");
      return refuse();
    }
    if (refused) return refuse();
  }

  DomLevelContainer& container = ContainerOf(type);
  // The new level goes behind those of a lower or equal type, so levels of one type keep the order
  // in which they were added: with types 1, 2, 2, 4 a new 2 lands at position 3.
  std::uint32_t position = 0, count = container.GetCount();
  while (position < count && container.GetItem(position).GetType() <= type) ++position;
  container.InsertAt(position, DomainLevel(number, typeText, Vo::String()));
  if (type == DomainLevelType::RangeCode && !IsRangeCompatible(NumberRangeLocation(number))) {
    log.DbgWrn("Location: failed to add new number range '%S'", number.GetBuffer());
    // Nothing has moved since the insert, so position still names the new level.
    container.RemoveAt(position);
    return refuse();
  }
  Synchronize();
  return true;
}

bool Location::SetCode(int type, const Vo::String& code, bool (NumberRangeLocation::*defines)() const) {
  if (AnyRange(defines)) return false;
  if (DomainLevel* level = GetLevel(type, 0)) {
    level->SetNumber(code);
    Synchronize();
  } else {
    // The result can be ignored: with no level of this type and no range defining the code, none
    // of the refusals in AddLevel applies to the three codes set this way.
    AddLevel(type, code);
  }
  return true;
}

bool Location::SetCountryCode(const Vo::String& code) {
  return SetCode(DomainLevelType::CountryCode, code, &NumberRangeLocation::DefinesCountryCode);
}
bool Location::SetAreaCode(const Vo::String& code) {
  return SetCode(DomainLevelType::AreaCode, code, &NumberRangeLocation::DefinesAreaCode);
}
bool Location::SetSubscriberCode(const Vo::String& code) {
  return SetCode(DomainLevelType::SubscriberCode, code, &NumberRangeLocation::DefinesSubscriberCode);
}

void Location::SetPrefix(int type, const Vo::String& prefix) {
  if (DomainLevel* level = GetLevel(type, 0)) {
    // Synchronize derives nothing from the three prefixes set this way, so a changed number needs
    // no rebuild.
    level->SetNumber(prefix);
  } else {
    AddLevel(type, prefix);
  }
}

void Location::SetInternationalPrefix(const Vo::String& prefix) { SetPrefix(DomainLevelType::InternationalPrefix, prefix); }
void Location::SetNationalPrefix(const Vo::String& prefix) { SetPrefix(DomainLevelType::NationalPrefix, prefix); }
void Location::SetExternalPrefix(const Vo::String& prefix) { SetPrefix(DomainLevelType::ExternalPrefix, prefix); }

void Location::SetIndexed(int type, const Vo::String& text, std::uint32_t n, const char16_t* indexError) {
  if (DomainLevel* level = GetLevel(type, n)) {
    level->SetNumber(text);
    return;
  }
  // An index may name a present level or the next free place. With two levels, 0 and 1 replace, 2
  // appends and 3 throws.
  if (n != 0 && n != GetLevelCount(type)) {
    Vo::String message;
    message.Format(indexError, GetKey().GetBuffer(), text.GetBuffer(), static_cast<int>(n));
    ThrowInvalid(message);
  }
  // Of the types passed here, only ExtensionCode can be refused by AddLevel, when a range is
  // present.
  if (!AddLevel(type, text) && type == DomainLevelType::ExtensionCode) {
    Vo::String message;
    message.Format(u"location '%s': unable to add extension code '%s', a RangeCode is already present in the location",
                   GetKey().GetBuffer(), text.GetBuffer());
    ThrowInvalid(message);
  }
}

void Location::SetTrunkCode(const Vo::String& code, std::uint32_t n) {
  SetIndexed(DomainLevelType::TrunkCode, code, n, u"location '%s': unable to set trunk code '%s' at invalid index %d");
}
void Location::SetExtensionCode(const Vo::String& code, std::uint32_t n) {
  SetIndexed(DomainLevelType::ExtensionCode, code, n,
             u"location '%s': unable to set extension code '%s' at invalid index %d");
}
void Location::SetTrunkPrefix(const Vo::String& prefix, std::uint32_t n) {
  SetIndexed(DomainLevelType::TrunkPrefix, prefix, n, u"location '%s': unable to set trunk prefix '%s' at invalid index %d");
}

bool Location::AddNumberRange(const NumberRangeLocation& range) {
  return AddLevel(DomainLevelType::RangeCode, range.GetText());
}

void Location::SetNumberRange(const NumberRangeLocation& range, std::uint32_t n) {
  const Vo::String& definition = range.GetText();
  // Tested before anything changes, so a thrown conflict leaves the location as it was. It also
  // covers replacing a range, which does not go through AddLevel.
  if ((range.DefinesCountryCode() && GetLevelCount(DomainLevelType::CountryCode) > 0) ||
      (range.DefinesAreaCode() && GetLevelCount(DomainLevelType::AreaCode) > 0) ||
      (range.DefinesSubscriberCode() && GetLevelCount(DomainLevelType::SubscriberCode) > 0)) {
    Vo::String message;
    message.Format(u"location '%s': unable to add number range code '%s', either a AreaCode, SubscriberCode or "
                   u"ExtensionCode is already present in the location",
                   GetKey().GetBuffer(), definition.GetBuffer());
    ThrowInvalid(message);
  }
  if (DomainLevel* level = GetLevel(DomainLevelType::RangeCode, n)) {
    level->SetNumber(definition);
    Synchronize();
    return;
  }
  if (n != 0 && n != GetLevelCount(DomainLevelType::RangeCode)) {
    Vo::String message;
    message.Format(u"location '%s': unable to set number range'%s' at invalid index %d", GetKey().GetBuffer(),
                   definition.GetBuffer(), static_cast<int>(n));
    ThrowInvalid(message);
  }
  // The area and subscriber conflicts are ruled out above; an extension code in the location is
  // what still makes AddLevel refuse.
  if (!AddLevel(DomainLevelType::RangeCode, definition)) {
    Vo::String message;
    message.Format(u"location '%s': unable to add number range '%s', code conflicts with parts of the location",
                   GetKey().GetBuffer(), definition.GetBuffer());
    ThrowInvalid(message);
  }
}

void Location::SetNumberRange(const Vo::String& definition, std::uint32_t n) {
  SetNumberRange(NumberRangeLocation(definition), n);
}

bool Location::RemoveLevel(int type, std::uint32_t n) {
  std::int64_t position = PositionOf(type, n);
  if (position < 0) return false;
  // Later levels of the same type move down by one, so clearing a type means removing n = 0 until
  // the result is false.
  ContainerOf(type).RemoveAt(static_cast<std::uint32_t>(position));
  Synchronize();
  return true;
}

bool Location::GetAliasValue(const Vo::String& name, Vo::String& value, bool resolveAll) const {
  // Cleared up front, so that a false result comes with an empty value, not the caller's old text.
  value.Clear();
  if (name == u"Name") {
    value = GetKey();
    return true;
  }
  if (name == u"HasRange") {
    value = Vo::String(!m_ranges.empty());
    return true;
  }
  // The name is letters, then an optional dot and number: TrunkCode.2 and TrunkCode2 both split
  // into TrunkCode and 2. The whole name must match. The static keeps the pattern from being
  // compiled on each call.
  static const boost::wregex alias(L"([[:alpha:]]+)\\.?([0-9]*)");
  // Kept in a named variable because match holds iterators into it.
  std::wstring text = ToRegexText(name);
  boost::wsmatch match;
  if (!boost::regex_match(text, match, alias)) return false;
  int type = LevelTypeFromText(FromRegexText(match[1].str()));
  if (type == DomainLevelType::Unknown) return false;
  std::uint32_t ordinal = 0;
  if (match[2].length() > 0 && !ParseUnsignedDecimal(FromRegexText(match[2].str()), ordinal)) return false;
  // Numbers in aliases count from 1, so .2 reads index 1; no number and 0 both mean the first
  // level.
  value = GetLevelNumber(type, ordinal >= 1 ? ordinal - 1 : 0);
  bool dependsOnRange = type == DomainLevelType::AreaCode || type == DomainLevelType::SubscriberCode ||
                        type == DomainLevelType::ExtensionCode;
  // If the value is empty but ranges exist, an area, subscriber or extension code may come from
  // the range, so the alias counts as unresolved; resolveAll accepts the empty value instead.
  return !(!resolveAll && value.IsEmpty() && !m_ranges.empty() && dependsOnRange);
}

}  // namespace Vo::NumberConversion
