// Locations: one site of the telephone network with its codes and prefixes (levels of eleven
// types in two containers, "In" for codes and "Out" for prefixes), its number ranges, its
// corporate-network membership and prefixes to other sites, and site variables. From the
// levels a location derives its number ranges, public and local prefix and the maximum
// extension length; the editing operations keep the rules of how many levels of a type may
// exist and which conflict with number ranges.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "numberconversion/names.h"
#include "numberconversion/number_range.h"
#include "numberconversion/property_containers.h"
#include "numberconversion/variable.h"

namespace Vo::NumberConversion {

class LocationSet;
class PhoneNumber;

// One code or prefix of a location: children "Type" (the type's text) and "Number" (the
// digits, or the definition of a number range).
class DomainLevel : public Property {
 public:
  DomainLevel(const Vo::String& number, const Vo::String& typeText, const Vo::String& description);
  DomainLevel(const DomainLevel& other);
  ~DomainLevel() override;
  // A level of type Unknown with an empty number.
  static DomainLevel* CreateInstance(const Vo::String& key);

  Vo::String GetTypeName() const override;
  DomainLevel* Clone() const override;
  using Property::Update;
  // Reads "Type" and "Number" (a missing one is logged); a "Description" child's value
  // becomes the level's description.
  void Update(const ConfigNode& source) override;

  Vo::String GetNumber() const;
  void SetNumber(const Vo::String& number);
  Vo::String GetTypeText() const;
  int GetType() const { return LevelTypeFromText(GetTypeText()); }
  void SetType(int type);
  // An unrecognised text is stored as "Unknown".
  void SetTypeText(const Vo::String& text) { SetType(LevelTypeFromText(text)); }
};

// The ordered levels of one side of a location, keyed Level[0], Level[1], ...
class DomLevelContainer : public PropVector<DomainLevel> {
 public:
  explicit DomLevelContainer(const Vo::String& key);
  DomLevelContainer(const DomLevelContainer& other);
  ~DomLevelContainer() override;
  static DomLevelContainer* CreateInstance(const Vo::String& key);

  Vo::String GetTypeName() const override;
  DomLevelContainer* Clone() const override;
};

// An entry of a location's corporate-network prefix list: key = the site it leads to, value =
// the digits that, dialled here, lead there.
class MultiTenantPrefix : public Property {
 public:
  MultiTenantPrefix(const Vo::String& site, const Vo::String& prefix);
  MultiTenantPrefix(const MultiTenantPrefix& other);
  ~MultiTenantPrefix() override;
  static MultiTenantPrefix* CreateInstance(const Vo::String& key);

  Vo::String GetTypeName() const override;
  MultiTenantPrefix* Clone() const override;
  using Property::Update;
  void Update(const ConfigNode& source) override;
};

class MultiTenantPrefixList : public PropertySet<MultiTenantPrefix> {
 public:
  explicit MultiTenantPrefixList(const Vo::String& key = Vo::String(u"CNPrefixList"));
  MultiTenantPrefixList(const MultiTenantPrefixList& other);
  ~MultiTenantPrefixList() override;
  MultiTenantPrefixList* Clone() const override;
};

class Location : public Property {
 public:
  explicit Location(const Vo::String& name);
  Location(const Location& other);
  ~Location() override;
  static Location* CreateInstance(const Vo::String& key);

  Vo::String GetTypeName() const override;
  Location* Clone() const override;
  using Property::Update;
  // Reads "In", "Out", "IsCorporateNetworkSite", "CNPrefixList" and "VarSet" (a missing one
  // is logged and stays), then rebuilds the derived state.
  void Update(const ConfigNode& source) override;
  void Synchronize() override;

  DomLevelContainer& GetDomainIn();
  const DomLevelContainer& GetDomainIn() const;
  DomLevelContainer& GetDomainOut();
  const DomLevelContainer& GetDomainOut() const;
  VariableSet& GetVarSet();
  const VariableSet& GetVarSet() const;
  MultiTenantPrefixList& GetCNPrefixList();
  const MultiTenantPrefixList& GetCNPrefixList() const;
  // "true"/"false" in any letter case; any other text is false.
  bool IsCorporateNetworkSite() const;
  void SetCorporateNetworkSite(bool member);

  // The container a type's levels live in: "In" up to TrunkCode, "Out" above.
  static bool IsInType(int type) { return type <= DomainLevelType::TrunkCode; }
  std::uint32_t GetLevelCount(int type) const;
  // The n-th level of the type in container order, or null.
  DomainLevel* GetLevel(int type, std::uint32_t n);
  const DomainLevel* GetLevel(int type, std::uint32_t n) const;
  // Its number, or "".
  Vo::String GetLevelNumber(int type, std::uint32_t n) const;
  Vo::String GetCountryCode() const { return GetLevelNumber(DomainLevelType::CountryCode, 0); }
  Vo::String GetAreaCode() const { return GetLevelNumber(DomainLevelType::AreaCode, 0); }
  Vo::String GetSubscriberCode() const { return GetLevelNumber(DomainLevelType::SubscriberCode, 0); }
  Vo::String GetInternationalPrefix() const { return GetLevelNumber(DomainLevelType::InternationalPrefix, 0); }
  Vo::String GetNationalPrefix() const { return GetLevelNumber(DomainLevelType::NationalPrefix, 0); }
  Vo::String GetExternalPrefix() const { return GetLevelNumber(DomainLevelType::ExternalPrefix, 0); }
  Vo::String GetRangeCode(std::uint32_t n) const { return GetLevelNumber(DomainLevelType::RangeCode, n); }
  Vo::String GetExtensionCode(std::uint32_t n) const { return GetLevelNumber(DomainLevelType::ExtensionCode, n); }
  Vo::String GetTrunkCode(std::uint32_t n) const { return GetLevelNumber(DomainLevelType::TrunkCode, n); }
  Vo::String GetTrunkPrefix(std::uint32_t n) const { return GetLevelNumber(DomainLevelType::TrunkPrefix, n); }

  // Derived state.
  std::uint32_t GetNumberRangeCount() const { return static_cast<std::uint32_t>(m_ranges.size()); }
  // Raises InvalidArgumentException for an index not below the count.
  const NumberRangeLocation& GetNumberRange(std::uint32_t n) const;
  const Vo::String& GetPublicPrefix() const { return m_publicPrefix; }
  const Vo::String& GetLocalPrefix() const { return m_localPrefix; }
  std::uint32_t GetMaxExtensionLength() const { return m_maxExtensionLength; }
  std::uint32_t SetMaxExtensionLength(std::uint32_t length);

  // Editing; each keeps the derived state current (the prefix and trunk setters on an
  // existing level excepted: they leave it to the next Synchronize).
  bool AddLevel(int type, const Vo::String& number);
  bool SetCountryCode(const Vo::String& code);
  bool SetAreaCode(const Vo::String& code);
  bool SetSubscriberCode(const Vo::String& code);
  void SetInternationalPrefix(const Vo::String& prefix);
  void SetNationalPrefix(const Vo::String& prefix);
  void SetExternalPrefix(const Vo::String& prefix);
  void SetTrunkCode(const Vo::String& code, std::uint32_t n);
  void SetExtensionCode(const Vo::String& code, std::uint32_t n);
  void SetTrunkPrefix(const Vo::String& prefix, std::uint32_t n);
  bool AddNumberRange(const NumberRangeLocation& range);
  void SetNumberRange(const NumberRangeLocation& range, std::uint32_t n);
  void SetNumberRange(const Vo::String& definition, std::uint32_t n);
  bool RemoveLevel(int type, std::uint32_t n);
  bool RemoveRangeCode(std::uint32_t n) { return RemoveLevel(DomainLevelType::RangeCode, n); }

  // The value of a location alias: "Name", "HasRange", or a level type with an optional
  // 1-based ordinal ("AreaCode", "TrunkCode2", "TrunkCode.2"). False for other names, and,
  // unless resolveAll, for an empty area, subscriber or extension code of a location with
  // number ranges (that value is settled only by the range a number matches).
  bool GetAliasValue(const Vo::String& name, Vo::String& value, bool resolveAll) const;

  // Corporate-network lookups over this location's prefix list (walked in key order) and the
  // engine's location set `sites`. The first entry whose prefix begins the number wins (no
  // longest-prefix rule); the site found must be a corporate-network site. "" when none fits.
  Vo::String GetMTLocationByPrefixedNumber(const Vo::String& number, const LocationSet& sites) const;
  // A site named by the identifier in the prefix list, else the site the number (phone-number
  // text) belongs to: this location first, then the prefix list's sites.
  Vo::String GetMTLocationByLocID(const Vo::String& identifier, const LocationSet& sites) const;
  // Whether the number belongs here: "CNLoc" names this location, or (without ranges) a form-0
  // number starts with the public prefix, or the digits lie in one of the location's ranges
  // (form 0 behind the local prefix, from the left; form 1 from the right).
  bool IsLocalNumber(const PhoneNumber& number) const;
  // The public number prefix of the location for the number; "" when no range fits.
  Vo::String GetPublicID(const PhoneNumber& number) const;
  Vo::String GetPublicIDForPrivateNumber(const Vo::String& digits) const;

 private:
  Vo::String PublicIDOfRange(const NumberRangeLocation& range, bool withCountryCode) const;

  DomLevelContainer& ContainerOf(int type);
  const DomLevelContainer& ContainerOf(int type) const;
  // Position in the container of the n-th level of the type, or -1.
  std::int64_t PositionOf(int type, std::uint32_t n) const;
  bool AnyRange(bool (NumberRangeLocation::*defines)() const) const;
  bool IsRangeCompatible(const NumberRangeLocation& range) const;
  bool SetCode(int type, const Vo::String& code, bool (NumberRangeLocation::*defines)() const);
  void SetPrefix(int type, const Vo::String& prefix);
  void SetIndexed(int type, const Vo::String& text, std::uint32_t n, const char16_t* indexError);

  std::vector<std::unique_ptr<NumberRangeLocation>> m_ranges;
  Vo::String m_publicPrefix;
  Vo::String m_localPrefix;
  std::uint32_t m_maxExtensionLength = 6;
};

// A decimal text of digits only (white space around it allowed) that fits 32 bits.
bool ParseUnsignedDecimal(const Vo::String& text, std::uint32_t& value);

}  // namespace Vo::NumberConversion
