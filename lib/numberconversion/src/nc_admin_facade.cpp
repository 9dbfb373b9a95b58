// The conversion entry points of the admin: normalize, localize and the call-type check through
// the NCO that serves the request's client and connect point, with the history entries the
// client or connect point asks for, and the read-only lookups of the configuration.
#include <atomic>
#include <string>

#include "numberconversion/conversion_drivers.h"
#include "numberconversion/history_admin.h"
#include "numberconversion/library_logger.h"
#include "numberconversion/number_conversion_admin.h"

namespace Vo::NumberConversion {

namespace {

// Client and connect point whose NCO normalises numbers that reach localize or the call-type check
// unnormalised. The request's own client and connect point play no part in that step; they select
// the NCO for the conversion that follows.
constexpr char16_t kUpdateClient[] = u"Default";
constexpr char16_t kUpdateConnectPoint[] = u"Update";

// Unnormalised numbers reaching localize or the call-type check: the first two are warnings.
std::atomic<int> g_localizeWarnings{0};
// Kept apart from the localize counter, so unnormalised numbers in one operation do not use up the
// warnings of the other.
std::atomic<int> g_callTypeWarnings{0};

// The caller picks the counter and both texts; each text needs exactly one '%S' for the number.
// fetch_add returns the value before the increment, so the calls see 0, 1, 2 and so on: 0 and 1
// log the warning, and from 2 on the later text goes out at debug level. Because the increment is
// atomic, concurrent calls cannot both take the same place.
void FacadeWarnUnnormalised(std::atomic<int>& counter, const PhoneNumber& number, const char* warning,
                            const char* later) {
  // Counted whether or not the logger writes: the first two in the process are the warnings.
  const int seen = counter.fetch_add(1);
  Vo::Logging& log = GetLibraryLogger();
  if (!log.IsEnabled()) return;
  if (seen < 2)
    log.Warning(warning, number.GetText().GetBuffer());
  else
    log.DbgWrn(later, number.GetText().GetBuffer());
}

// The number normalised by the NCO of the updating client (for numbers stored unnormalised).
PhoneNumber FacadeNormaliseForUpdate(const NCMainTree& tree, const PhoneNumber& number) {
  // The caller must hold the read lock of the tree: GetNCO gives a reference here, not a copy as
  // in the public methods, and the NCO is used in place.
  const NCOAdmin& ncos = tree.GetNCOAdmin();
  const NumberConversionObject& nco = ncos.GetNCO(ncos.GetNCOFromClient(kUpdateClient, kUpdateConnectPoint));
  VariableSet results;
  // The variables of this extra normalisation are dropped and no steps are recorded, so they do
  // not mix with the variables of the caller's own conversion.
  return NormalizeWithNCO(nco, NormalizeParam(number.GetText()), results, nullptr);
}

// Leaves early when the logger is off, so the character-by-character copying is only paid for when
// someone can read it. Each tab of a step line becomes three spaces.
void FacadeWriteSteps(const TestLogger& steps) {
  Vo::Logging& log = GetLibraryLogger();
  if (!log.IsEnabled()) return;
  log.DbgInfo3("Detailed normalization steps:");
  const Vo::StringList& lines = steps.GetLines();
  for (unsigned i = 0; i < lines.GetCount(); ++i) {
    std::u16string line;
    for (const char16_t* c = lines.GetAt(i).GetBuffer(); *c; ++c) {
      if (*c == u'\t')
        line += u"   ";
      else
        line += *c;
    }
    // The line is passed as an argument and not as the format, so a percent sign in it is printed
    // and not interpreted.
    log.DbgInfo3("%S", line.c_str());
  }
}

}  // namespace

// Runs under the read lock its callers already hold, because it reads the client list of the main
// tree. The entry must be complete, NCO name included, before the call. A client that is not in
// the list gets no history at all, although its conversion was carried out.
void NumberConversionAdmin::WriteHistory(const ConvertParam& p, LogEntry& entry) {
  if (!m_historyAdmin) return;
  const ClientList& clients = m_mainTree->GetClientList();
  if (!clients.HasChild(p.GetClient())) return;
  const Client& client = clients.GetClient(p.GetClient());
  // The two switches are independent: with both on, the same entry goes to the client history and
  // to the connect point history; with only the connect point's on, the client history stays
  // untouched.
  if (client.GetWriteLog()) m_historyAdmin->LogClient(entry);
  const ConnectPointList& points = client.GetConnectPointList();
  if (points.HasChild(p.GetConnectPoint()) && points.GetItem(p.GetConnectPoint()).GetWriteLog())
    m_historyAdmin->LogConnectPoint(entry);
}

// Holds the read lock from the choice of the NCO to the history entry, so the whole request sees
// one state of the configuration. The returned number is the one stored in the result, and the
// variables found on the way are left there for the caller.
PhoneNumber NumberConversionAdmin::Normalize(const NormalizeParam& p, NormalizeResult& result) {
  Vo::GuardRead guard(m_mainTree->GetLock());
  const NCOAdmin& ncos = m_mainTree->GetNCOAdmin();
  const Vo::String ncoName = ncos.GetNCOFromClient(p.GetClient(), p.GetConnectPoint());
  Vo::RefHolder<NumberConversionObject> nco = ncos.GetNCOCopy(ncoName);
  TestLogger steps;
  // The result must be filled before the log entry is built, since the entry is constructed from
  // it.
  result.SetPhoneNumber(NormalizeWithNCO(*nco, p, result.GetVariables(), &steps));
  FacadeWriteSteps(steps);
  auto entry = Vo::RefHolder<LogEntry>::Adopt(new LogEntry(p, result));
  entry->SetNCO(ncoName);
  WriteHistory(p, *entry);
  return result.GetPhoneNumber();
}

// For callers that need only the number. The variables are discarded, while the step log and the
// history are written as in the full version.
PhoneNumber NumberConversionAdmin::Normalize(const NormalizeParam& p) {
  NormalizeResult result;
  return Normalize(p, result);
}

// Expects a normalised number. One that reports itself as external is first normalised and then
// localised with the request's own NCO, so two NCOs can take part in a single call.
Vo::String NumberConversionAdmin::Localize(const LocalizeParam& p, LocalizeResult& result) {
  Vo::GuardRead guard(m_mainTree->GetLock());
  const NCOAdmin& ncos = m_mainTree->GetNCOAdmin();
  const Vo::String ncoName = ncos.GetNCOFromClient(p.GetClient(), p.GetConnectPoint());
  Vo::RefHolder<NumberConversionObject> nco = ncos.GetNCOCopy(ncoName);
  Vo::String text;
  if (p.GetPhoneNumber().IsExternal()) {
    FacadeWarnUnnormalised(
        g_localizeWarnings, p.GetPhoneNumber(),
        "Passed a non-normalized number '%S' for localizing, trying to normalize the number first using the 'Update' NCO",
        "Found non-normalized number '%S', trying to normalize the number using the 'Update' NCO");
    // A copy takes the normalised number because the request is const and is needed unchanged
    // below: the history entry is built from the original request, with the number as the caller
    // passed it.
    LocalizeParam normalised(p);
    // Goes through the helper and not through Normalize, which would take the lock a second time
    // and write a history entry of its own.
    normalised.SetPhoneNumber(FacadeNormaliseForUpdate(*m_mainTree, p.GetPhoneNumber()));
    text = LocalizeWithNCO(*nco, normalised, result.GetVariables(), nullptr);
  } else {
    text = LocalizeWithNCO(*nco, p, result.GetVariables(), nullptr);
  }
  result.SetText(text);
  auto entry = Vo::RefHolder<LogEntry>::Adopt(new LogEntry(p, text));
  entry->SetNCO(ncoName);
  WriteHistory(p, *entry);
  return text;
}

Vo::String NumberConversionAdmin::Localize(const LocalizeParam& p) {
  LocalizeResult result;
  return Localize(p, result);
}

// Works like Localize but yields a call type: an external number is normalised on a copy of the
// request, then checked by the NCO of the request's client and connect point.
int NumberConversionAdmin::CheckCallType(const LocalizeParam& p) {
  Vo::GuardRead guard(m_mainTree->GetLock());
  const NCOAdmin& ncos = m_mainTree->GetNCOAdmin();
  const Vo::String ncoName = ncos.GetNCOFromClient(p.GetClient(), p.GetConnectPoint());
  Vo::RefHolder<NumberConversionObject> nco = ncos.GetNCOCopy(ncoName);
  int callType = CallTypeValue::NotSet;
  if (p.GetPhoneNumber().IsExternal()) {
    const char* text =
        "Passed a non-normalized number '%S' to the call type checker, trying to normalize the number first using the "
        "'master' NCO";
    FacadeWarnUnnormalised(g_callTypeWarnings, p.GetPhoneNumber(), text, text);
    LocalizeParam normalised(p);
    normalised.SetPhoneNumber(FacadeNormaliseForUpdate(*m_mainTree, p.GetPhoneNumber()));
    callType = CheckCallTypeWithNCO(*nco, normalised, nullptr);
  } else {
    callType = CheckCallTypeWithNCO(*nco, p, nullptr);
  }
  // Records the number text as it was passed in, not the normalised one, together with the call
  // type found.
  auto entry = Vo::RefHolder<LogEntry>::Adopt(
      new LogEntry(p.GetPhoneNumber().GetText(), p.GetClient(), p.GetConnectPoint(), callType,
                   ConversionAction::CallTypeCheck));
  entry->SetNCO(ncoName);
  WriteHistory(p, *entry);
  return callType;
}

// ---- Lookups.

Vo::RefHolder<NumberConversionObject> NumberConversionAdmin::GetNCO(const Vo::String& name) const {
  // The lookups hand out copies, so the caller can go on using the object after the lock is
  // released and the configuration has changed.
  Vo::GuardRead guard(m_mainTree->GetLock());
  return m_mainTree->GetNCOAdmin().GetNCOCopy(name);
}

Vo::RefHolder<NumberConversionObject> NumberConversionAdmin::GetNCOOfClient(const Vo::String& client,
                                                                            const Vo::String& connectPoint) const {
  // Resolving the name and copying the NCO share one lock, so an update cannot remove the NCO
  // between the two steps.
  Vo::GuardRead guard(m_mainTree->GetLock());
  const NCOAdmin& ncos = m_mainTree->GetNCOAdmin();
  return ncos.GetNCOCopy(ncos.GetNCOFromClient(client, connectPoint));
}

Vo::RefHolder<Location> NumberConversionAdmin::GetLocation(const Vo::String& name) const {
  Vo::GuardRead guard(m_mainTree->GetLock());
  return Vo::RefHolder<Location>::Adopt(m_mainTree->GetLocationAdmin().GetLocation(name).Clone());
}

// A location set at the connect point wins. Only when that is empty does the location referenced
// by the NCO of the client and connect point count.
Vo::String NumberConversionAdmin::GetLocationNameOfClient(const Vo::String& client,
                                                          const Vo::String& connectPoint) const {
  Vo::GuardRead guard(m_mainTree->GetLock());
  const NCOAdmin& ncos = m_mainTree->GetNCOAdmin();
  Vo::String name = ncos.GetConnectPointLocation(client, connectPoint);
  if (name.IsEmpty()) name = ncos.GetNCO(ncos.GetNCOFromClient(client, connectPoint)).GetLocationReference();
  return name;
}

Vo::RefHolder<Location> NumberConversionAdmin::GetLocationOfClient(const Vo::String& client,
                                                                   const Vo::String& connectPoint) const {
  // Each of the two calls takes and releases the read lock itself, so this method must not hold it
  // around them.
  return GetLocation(GetLocationNameOfClient(client, connectPoint));
}

Vo::RefHolder<CallTypeCheck> NumberConversionAdmin::GetCallTypeCheck(const Vo::String& name) const {
  Vo::GuardRead guard(m_mainTree->GetLock());
  const CallTypeCheckAdmin& checks = m_mainTree->GetCallTypeCheckAdmin();
  // The name is resolved first, and the copy is made of the item the resolved name stands for,
  // which need not be the name passed in.
  return checks.GetItemCopy(checks.ResolveItemName(name));
}

Vo::RefHolder<LocationSet> NumberConversionAdmin::GetLocationSet() const {
  Vo::GuardRead guard(m_mainTree->GetLock());
  Vo::RefHolder<Property> copy =
      Vo::RefHolder<Property>::Adopt(m_mainTree->GetLocationAdmin().GetLocationSet().Clone());
  // The clone comes back as a general property, so its type is checked at run time. A clone of
  // another type gives an empty holder, which the caller has to test for.
  auto* set = dynamic_cast<LocationSet*>(copy.Get());
  return set ? Vo::RefHolder<LocationSet>(set) : Vo::RefHolder<LocationSet>();
}

bool NumberConversionAdmin::IsClientRegistered(const Vo::String& client) const {
  Vo::GuardRead guard(m_mainTree->GetLock());
  return m_mainTree->GetNCOAdmin().IsClientRegistered(client);
}

namespace {

// Appends one entry for each child of type Item and skips the others. A rule without version
// information is still listed, with its name only and the other fields as RuleVersion initialises
// them.
template <class Set, class Item>
void FacadeAppendVersions(const Set& set, std::vector<RuleVersion>& out) {
  for (auto it = set.GetChildIterator(); !it.IsEnd(); it.Next()) {
    const auto* rule = dynamic_cast<const Item*>(&it.Current());
    if (!rule) continue;
    RuleVersion entry;
    entry.name = rule->GetKey();
    if (const VersionInfo* info = rule->GetVersionInfo()) {
      entry.version = info->GetVersion();
      entry.modified = info->IsModified();
    }
    out.push_back(entry);
  }
}

}  // namespace

// Appends to the list without clearing it, normalize rules first and then localize rules. Only
// name, version and modified flag are filled, so the two groups differ by position alone. The
// result is true even if no rule was found.
bool NumberConversionAdmin::GetRuleVersions(std::vector<RuleVersion>& out) const {
  Vo::GuardRead guard(m_mainTree->GetLock());
  FacadeAppendVersions<RuleInSet, RuleIn>(m_mainTree->GetRuleInAdmin().GetSet(), out);
  FacadeAppendVersions<RuleOutSet, RuleOut>(m_mainTree->GetRuleOutAdmin().GetSet(), out);
  return true;
}

namespace {

// Every key and text value below the node in the ANSI code page once (the conversion raises for
// a text it cannot take).
void FacadeCheckTexts(const Vo::Config::ConfigObject& object) {
  (void)Vo::ANSIString(object.GetKey().GetBuffer());
  // Values of other types are passed over; for them only the key is converted. Nodes are then
  // followed down recursively.
  if (object.GetType() == Vo::Config::TypeString) (void)Vo::ANSIString(object.GetValue().GetString().GetBuffer());
  if (const Vo::Config::ConfigNode* node = object.AsNode())
    for (auto it = node->GetChildIterator(); !it.IsEnd(); it.Next()) FacadeCheckTexts(it.Current());
}

}  // namespace

// There is no result to test: returning means every text could be converted, and the exception of
// the first one that could not goes on to the caller. The guard gives the lock back in both cases.
void NumberConversionAdmin::CheckLocationTexts() const {
  Vo::GuardRead guard(m_mainTree->GetLock());
  FacadeCheckTexts(m_mainTree->GetLocationAdmin().GetLocationSet());
}

}  // namespace Vo::NumberConversion
