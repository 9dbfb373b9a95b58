// The corporate-network pre-processing rule.
#include "numberconversion/conversion_results.h"
#include "numberconversion/library_logger.h"
#include "numberconversion/location_admin.h"
#include "numberconversion/phone_number.h"
#include "numberconversion/prop_reference_set.h"
#include "numberconversion/rule.h"
#include "node_children.h"

namespace Vo::NumberConversion {

namespace {

// Sets the writable variable entry, or adds a new variable of that name.
void PreProcSetVariable(PropReferenceSet& refs, const Vo::String& name, const Vo::String& value) {
  // A writable entry keeps its identity and just gets a new value, so holders of that entry see
  // the change.
  if (refs.HasNonConstEntry(name)) {
    refs.GetNonConstProperty(name).SetValueString(value);
    return;
  }
  if (refs.HasEntry(name)) refs.RemoveProperty(name);  // a read-only entry of that name gives way
  auto variable = Vo::RefHolder<Variable>::Adopt(new Variable(name, value));
  refs.AddProperty(*variable);
}

// The location goes in as a read-only entry. One left under the same name by an earlier run is
// taken out first, so the new location replaces it.
void PreProcReplaceLocation(PropReferenceSet& refs, const Vo::String& name, const Location& location) {
  if (refs.HasEntry(name)) refs.RemoveProperty(name);
  refs.AddConstProperty(location, name);
}

}  // namespace

// The object type "RuleCNPreProc" is the text CreateRule looks for in the configuration, while
// GetTypeName reports "RuleMTPreProc". The two must not be mixed up.
RuleMTPreProc::RuleMTPreProc()
    : Rule(Vo::String(u"unnamed 'RuleCNPreProc'"), Vo::String(u"RuleCNPreProc")),
      m_condition(Vo::RefHolder<ConditionSet>::Adopt(new ConditionSet(Vo::String(u"ConditionSet"), true))),
      m_assignments(Vo::RefHolder<AssignmentSet>::Adopt(new AssignmentSet(Vo::String(u"unnamed 'AssignmentSet'")))) {}
RuleMTPreProc::RuleMTPreProc(const RuleMTPreProc& other)
    : Rule(other),
      m_condition(Vo::RefHolder<ConditionSet>::Adopt(new ConditionSet(Vo::String(u"ConditionSet"), true))),
      m_assignments(Vo::RefHolder<AssignmentSet>::Adopt(new AssignmentSet(Vo::String(u"unnamed 'AssignmentSet'")))) {}
RuleMTPreProc::~RuleMTPreProc() = default;
Vo::String RuleMTPreProc::GetTypeName() const { return Vo::String(u"RuleMTPreProc"); }
RuleMTPreProc* RuleMTPreProc::Clone() const { return new RuleMTPreProc(*this); }

// Works out the originator and destination sites and publishes them, with the prefix between them,
// as entries of refs for the stages that follow. The early returns come before any of these
// entries is written, so a rule that does not match leaves earlier values in place.
bool RuleMTPreProc::Apply(PropReferenceSet& refs, const Vo::String& ruleName, int purpose, bool normalize,
                          TestLogger* log) const {
  if (purpose != RulePurpose::PreProcess) {
    // The rule has no purpose child: its own purpose is always the pre-process stage.
    GetLibraryLogger().DbgWrn(
        "RuleMTPreProc: rule-purpose mismatch in sub-rule '%S' of rule '%S': '%S' differs from given purpose '%S'",
        GetKey().GetBuffer(), ruleName.GetBuffer(), PurposeToText(RulePurpose::PreProcess).GetBuffer(),
        PurposeToText(purpose).GetBuffer());
    return false;
  }
  if (log) {
    log->Print(u"%s (corporate network pre-processor)", GetKey().GetBuffer());
    log->Indent();
  }
  if (!IsCorporateNetworkLookupActive()) {
    if (log) {
      log->Print(u"corporate network not active");
      log->Unindent();
      log->Print(u"%s finished: not matched", GetKey().GetBuffer());
    }
    return false;
  }
  // Shared exit for the failures below. It undoes the Indent made above, which keeps the trace
  // level balanced; an exception bypasses it, and RuleSet::Apply then sets the level back itself.
  auto notMatched = [&] {
    if (log) {
      log->Print(u"no corporate network conversion");
      log->Unindent();
      log->Print(u"%s finished: not matched", GetKey().GetBuffer());
    }
    return false;
  };
  Vo::String originatorId;
  // Without a configured originator ID the rule falls back to the marker that makes
  // FindCNLocations use the "Location" entry of refs.
  if (!PropertyLookup::TranslateAliasToValue(Vo::String(u"CNOrgLocationID"), originatorId, refs, true, false, nullptr))
    originatorId = u"CNUseNCOLocation";
  Vo::String typeOfNumber;
  // The type of number is consulted just for numbers to be normalized. International or National
  // marks a public number, so the site lookup is skipped; with any other type, or none, it goes
  // ahead.
  if (normalize &&
      PropertyLookup::TranslateAliasToValue(Vo::String(u"TypeOfNumber"), typeOfNumber, refs, true, false, nullptr)) {
    const int type = TypeOfNumberFromText(typeOfNumber);
    if (type == TypeOfNumberValue::International || type == TypeOfNumberValue::National) {
      if (log) log->Print(u"type of number '%s' given -> this is no corporate network conversion", typeOfNumber.GetBuffer());
      return notMatched();
    }
  }
  const Location* originator = nullptr;
  const Location* destination = nullptr;
  Vo::String prefix;
  Vo::String publicId;
  if (!FindCNLocations(refs, originatorId, normalize, originator, destination, prefix, publicId, log))
    return notMatched();

  // Both pointers are set here, because FindCNLocations returns true just when it found both
  // sites.
  PreProcReplaceLocation(refs, Vo::String(u"CNOrgLocation"), *originator);
  PreProcReplaceLocation(refs, Vo::String(u"CNDestLocation"), *destination);
  PreProcSetVariable(refs, Vo::String(u"CNOrgToDestPrefix"), prefix);
  if (publicId.IsEmpty()) {
    // An ID left over from an earlier number would otherwise be taken for the public ID of this
    // destination.
    if (refs.HasEntry(Vo::String(u"CNDestPublicID"))) refs.RemoveProperty(Vo::String(u"CNDestPublicID"));
  } else {
    PreProcSetVariable(refs, Vo::String(u"CNDestPublicID"), publicId);
  }
  // The marker has one value, so an existing entry is left as it is.
  if (!refs.HasEntry(Vo::String(u"CNConversion"))) {
    auto marker = Vo::RefHolder<Variable>::Adopt(new Variable(u"CNConversion", u"true"));
    refs.AddProperty(*marker);
  }
  GetLibraryLogger().DbgInfo2(
      "%S: corporate network conversion: originator location: '%S', destination location: '%S', prefix: %S",
      ruleName.GetBuffer(), originator->GetKey().GetBuffer(), destination->GetKey().GetBuffer(), prefix.GetBuffer());
  if (log) {
    if (prefix.IsEmpty())
      log->Print(u"no prefix needed to destination");
    else
      log->Print(u"prefix to destination: %s", prefix.GetBuffer());
    log->Unindent();
    log->Print(u"%s finished: matched", GetKey().GetBuffer());
  }
  return true;
}

// Finds the originator first and from it the destination. The originator may be set even when the
// result is false, so callers must go by the return value. The prefix and public ID are not
// cleared here and must come in empty, since FindDestinationByPrefixes appends to the prefix.
bool RuleMTPreProc::FindCNLocations(PropReferenceSet& refs, const Vo::String& originatorId, bool normalize,
                                    const Location*& originator, const Location*& destination, Vo::String& prefix,
                                    Vo::String& destinationPublicId, TestLogger* log) const {
  originator = nullptr;
  destination = nullptr;
  const LocationAdmin* locations = GetEngineLocationAdmin();
  const Vo::String number = refs.GetProperty(Vo::String(u"NumberInput")).GetValueString();
  if (originatorId == u"CNUseNCOLocation") {
    // The cast gives null when the entry is no Location, which ends the search as not found.
    originator = dynamic_cast<const Location*>(&refs.GetProperty(Vo::String(u"Location")));
    if (!originator) return false;
    if (!originator->IsCorporateNetworkSite()) {
      if (log) log->Print(u"NCO location '%s' is NO corporate network site", originator->GetKey().GetBuffer());
      return false;
    }
    if (log) log->Print(u"originator location '%s': using NCO location", originator->GetKey().GetBuffer());
  } else if (originatorId == u"CNNoOrgLocation") {
    return false;
  } else {
    originator = locations ? locations->FindCNSite(originatorId) : nullptr;
    if (!originator) return false;
    if (log)
      log->Print(u"originator location '%s': given by location ID '%s'", originator->GetKey().GetBuffer(),
                 originatorId.GetBuffer());
  }
  // The "Location" branch above gets this far without a location administration, but both searches
  // below need one.
  if (!locations) return false;

  Vo::String identifier = number;
  if (normalize) {
    // The public ID is derived from the digits behind the prefix: with number "7012345" and prefix
    // "70" these are "12345". If the prefix uses up the whole number, the ID stays empty and the
    // destination still counts as found.
    if (FindDestinationByPrefixes(number, *originator, *locations, destination, prefix) && destination &&
        number.GetLength() > prefix.GetLength())
      destinationPublicId = destination->GetPublicIDForPrivateNumber(number.Mid(prefix.GetLength()));
  } else {
    Vo::StringList locPath;
    locPath.Add(Vo::String(u"Input"));
    locPath.Add(Vo::String(u"CNLoc"));
    // An explicit location identifier under Input/CNLoc takes precedence; without it the number
    // itself serves as the identifier.
    if (refs.HasProperty(locPath)) identifier = refs.GetValue(locPath);
    const Vo::String site = originator->GetMTLocationByLocID(identifier, locations->GetLocationSet());
    if (!site.IsEmpty()) {
      destination = &locations->GetLocation(site);
      // Staying within the originator's own site needs no prefix. For another site a missing
      // prefix entry ends the rule with an exception instead of false.
      prefix = site == originator->GetKey()
                   ? Vo::String()
                   : originator->GetCNPrefixList().GetItem(site).GetValueString();  // throws when missing
      destinationPublicId = destination->GetPublicID(PhoneNumber(identifier));
    }
  }
  if (log && destination)
    log->Print(u"destination location '%s': given by location identifier '%s', public ID '%s'",
               destination->GetKey().GetBuffer(), identifier.GetBuffer(), destinationPublicId.GetBuffer());
  return originator && destination;
}

// Follows prefixes from site to site and adds them up. For "8123456", if "8" leads to a first site
// and "12" from there to a second, the prefix becomes "812" and the second site is the
// destination, provided that it has no match for "3456".
bool RuleMTPreProc::FindDestinationByPrefixes(const Vo::String& number, const Location& originator,
                                              const LocationAdmin& locations, const Location*& destination,
                                              Vo::String& prefix) {
  destination = nullptr;
  if (!originator.IsCorporateNetworkSite()) return false;
  const LocationSet& sites = locations.GetLocationSet();
  Vo::String site = originator.GetMTLocationByPrefixedNumber(number, sites);
  if (site.IsEmpty()) return false;
  const Location* hop = &originator;
  while (!site.IsEmpty()) {
    // Every hop follows an entry with a non-empty prefix, so the walk ends with the number.
    const Vo::String step = hop->GetCNPrefixList().GetItem(site).GetValueString();
    destination = &sites.GetItem(site);
    prefix += step;
    hop = destination;
    // An empty step would look up the same digits again, and a prefix as long as the number leaves
    // no digits to look up.
    if (step.IsEmpty() || prefix.GetLength() >= number.GetLength()) break;
    site = hop->GetMTLocationByPrefixedNumber(number.Mid(prefix.GetLength()), sites);
  }
  return true;
}

}  // namespace Vo::NumberConversion
