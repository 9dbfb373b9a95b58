/*
 * Runs the three conversions of a number-conversion object against the engine's main tree:
 * normalizing, localizing and checking the call type. A driver gathers the request's variables
 * into a property reference set, has the tree pick the rule for the chosen location, and reads
 * back what the rule wrote. ConvertCached sits in the middle of the three: it answers from a cache
 * of the tree or runs the rules under the tree's read lock and stores the outcome. Logging and
 * history come after it, so they cover cached answers too. SetEngineMainTree has to be called with
 * a tree first, otherwise the drivers throw MissingPropertyException.
 */
#include "numberconversion/conversion_drivers.h"

#include <atomic>
#include <cstring>

#include "numberconversion/conversion_results.h"
#include "numberconversion/history_admin.h"
#include "numberconversion/import_export_nco.h"
#include "numberconversion/library_logger.h"
#include "numberconversion/prop_reference_set.h"

namespace Vo::NumberConversion {

namespace {

// A plain pointer that this code neither creates nor deletes. The atomic protects the pointer and
// not the tree behind it, so a tree must outlive the conversions that have already picked it up.
std::atomic<NCMainTree*> g_engineMainTree{nullptr};

// The request's cache key in a buffer of the calling thread, kept from call to call so that a
// lookup allocates nothing. A conversion that misses copies the key before it runs rules.
std::u16string_view DriverCacheKey(const ConvertParam& request, const Vo::String& number) {
  // The returned view points into this buffer and is good until the next call on the same thread.
  // The key is made of variables, client, connect point and number, so a new request field that
  // changes a result has to enter the key as well.
  thread_local NumberCacheKeyBuffer keys;
  return keys.Build(request.GetVariablesOrNull(), request.GetClient(), request.GetConnectPoint(), number);
}

// The library logger while it writes, else null: log texts are built only when someone reads them.
[[gnu::always_inline]] inline Vo::Logging* EnabledDriverLog() {
  // The reference is fetched once, but IsEnabled is asked on each call, so switching the log on or
  // off takes effect at the next conversion.
  static Vo::Logging& logger = GetLibraryLogger();  // one object for the process
  return logger.IsEnabled() ? &logger : nullptr;
}

// The history log of an NCO that writes one, else null.
HistoryAdmin* DriverHistory(const NumberConversionObject& nco) {
  // Takes the object's own write-log flag as the condition. The result can still be whatever
  // GetEngineHistoryAdmin returns, so callers test it before use.
  return nco.GetWriteLog() ? GetEngineHistoryAdmin() : nullptr;
}

// Loads the pointer once into a local, so the value tested for null is the one returned even if
// another thread replaces the tree in between.
NCMainTree& DriverTree() {
  NCMainTree* tree = g_engineMainTree;
  if (!tree) throw MissingPropertyException(Vo::String(u"no number-conversion configuration is loaded"));
  return *tree;
}

// The request's variables as read-only entries: client and connect point (registered clients
// only), the global variables, and the input (merged with the number's own variables, the
// input winning, when a number carries some).
void CollectDriverVariables(NCMainTree& tree, const ConvertParam& request, const PhoneNumber* number,
                            PropReferenceSet& refs, Vo::RefHolder<VariableSet>& merged, TestLogger* log) {
  // The caller owns the holder in merged, because refs is still used after this function returns
  // and a merged set must live until the rule has run. Sets without children are not added.
  const NCOAdmin& ncos = tree.GetNCOAdmin();
  // The registration test comes before GetClient, so an unknown client name is no error here: the
  // conversion goes on without client and connect point variables. The connect point is looked up
  // through the client, so it is skipped along with it.
  if (!request.GetClient().IsEmpty() && ncos.IsClientRegistered(request.GetClient())) {
    const Client& client = ncos.GetClient(request.GetClient());
    if (client.GetVarSet().GetChildCount() > 0) {
      refs.AddConstProperty(client.GetVarSet(), Vo::String(u"Client"));
      if (log) log->Print(u"Client variables: %s", client.GetVarSet().GetText().GetBuffer());
    }
    const ConnectPoint& point = client.GetConnectPointToUse(request.GetConnectPoint());
    if (point.GetVarSet().GetChildCount() > 0) {
      refs.AddConstProperty(point.GetVarSet(), Vo::String(u"ConnectPoint"));
      if (log) log->Print(u"Connect point variables: %s", point.GetVarSet().GetText().GetBuffer());
    }
  }
  if (tree.GetGlobalVarSet().GetChildCount() > 0) refs.AddConstProperty(tree.GetGlobalVarSet(), Vo::String(u"Global"));
  const VariableSet& input = request.GetVariables();
  // The number is null when normalizing, since the input is then plain text. With input {A=1} and
  // number variables {A=2, B=3} the rule sees {A=1, B=3}; with an empty input it sees the number's
  // set directly and no copy is made.
  if (number && number->GetVariables().GetChildCount() > 0) {
    const VariableSet* entry = &number->GetVariables();
    const char16_t* line = u"Input variables (from phone number only): %s";
    if (input.GetChildCount() > 0) {
      // The copy is needed because the request is const and its variables also go into the cache
      // key and the history entry.
      merged = CopyVariableSet(input);
      for (auto it = number->GetVariables().GetPropertyIterator(); !it.IsEnd(); ++it)
        if (const Property* variable = it.Get())
          merged->AddPropertyCopy(*variable);  // a name the input has already is kept from the input
      entry = merged.Get();
      line = u"Input variables (input and phone number): %s";
    }
    refs.AddConstProperty(*entry, Vo::String(u"Input"));
    // The library logger takes narrow formats, where %S stands for wide text, while the test log
    // takes UTF-16 formats with %s. The two must not be swapped when a message is moved from one
    // to the other.
    if (Vo::Logging* lg = EnabledDriverLog()) lg->DbgInfo1("... input variables: %S.", entry->GetText().GetBuffer());
    if (log) log->Print(line, entry->GetText().GetBuffer());
  } else if (input.GetChildCount() > 0) {
    refs.AddConstProperty(input, Vo::String(u"Input"));
    if (Vo::Logging* lg = EnabledDriverLog()) lg->DbgInfo1("... input variables: %S.", input.GetText().GetBuffer());
    if (log) log->Print(u"Input variables: %s", input.GetText().GetBuffer());
  }
}

// The caller keeps the returned holder when it wants to read the value after the rule has run, as
// with NumberResult. For NumberInput it drops the holder, which relies on refs holding the
// variable itself.
Vo::RefHolder<Variable> AddDriverVariable(PropReferenceSet& refs, const char16_t* name, const Vo::String& value) {
  auto variable = Vo::RefHolder<Variable>::Adopt(new Variable(name, value));
  refs.AddProperty(*variable);
  return variable;
}

void LogResultVariables(Vo::Logging& log, const VariableSet& results) {
  if (results.GetChildCount() > 0) log.InfoExt("    Resulting variables = '%S'", results.GetText().GetBuffer());
}

// The location administration of the engine's main tree as it is now.
const LocationAdmin* DriverEngineLocations() {
  NCMainTree* current = g_engineMainTree;
  return current ? &current->GetLocationAdmin() : nullptr;
}

// The request's result from the direction's cache, else from `run(location)`, which writes it
// into `result` (and the variables into `results`), then stored. The lookup takes no tree lock
// (the cache is the tree's own and lives as long as the tree); rules run and their result is
// stored under the tree's read lock, so an update, which replaces rules and empties the caches
// under the write lock, is never followed by a result of the rules it replaced. With a test log
// the location choice is shown before the lookup.
template <class Result_T, class Run_T>
void ConvertCached(NCMainTree& tree, NumberCache<Result_T>& cache, const NumberConversionObject& nco,
                   const ConvertParam& request, const Vo::String& number, Result_T& result, VariableSet* results,
                   TestLogger* log, Run_T run) {
  // Without a test log the lookup is done first and a hit costs neither lock nor location choice.
  // With one, the location must be printed even for a hit, and choosing it reads the tree, so the
  // lookup moves under the lock.
  std::u16string_view lookupKey;
  if (!log) {
    lookupKey = DriverCacheKey(request, number);
    // A hit has filled result and, where given, results. Returning here goes back to the driver,
    // which still writes its log lines and history entry.
    if (cache.LookUp(lookupKey, result, results)) return;
  }
  Vo::GuardRead guard(tree.GetLock());
  Vo::String location;
  if (log) {
    location = SelectConversionLocation(tree, nco, request, log);
    // The key is built right before its use, after the location choice, because the view does not
    // survive another key built on this thread.
    lookupKey = DriverCacheKey(request, number);
    if (cache.LookUp(lookupKey, result, results)) return;
  }
  const Vo::String key{std::u16string(lookupKey)};  // the rules may convert on this thread too
  // On the path without a test log the location is chosen this late because it is needed for
  // running rules and not for a hit.
  if (!log) location = SelectConversionLocation(tree, nco, request, log);
  // An exception from run leaves before AddResult, so a failed conversion is not cached and the
  // same request runs the rules again next time. The guard releases the lock on the way out.
  run(location);
  cache.AddResult(key, result, results);
}

}  // namespace

// Passing null takes the engine out of service: later conversions throw in DriverTree and the
// location source is removed. The source is a function that reads the current pointer, so it
// follows a change from one tree to another.
void SetEngineMainTree(NCMainTree* tree) {
  g_engineMainTree = tree;
  SetEngineLocationAdminSource(tree ? DriverEngineLocations : nullptr);
}
NCMainTree* GetEngineMainTree() { return g_engineMainTree; }

// The first location that is not empty wins: the input variable "Location", then the one of the
// connect point, then the object's own. If the variable says "A" and the connect point "B", the
// result is "A"; an empty variable falls through to "B". The last case prints nothing to the test
// log. It reads the tree's administration, so ConvertCached calls it with the read lock held.
Vo::String SelectConversionLocation(const NCMainTree& tree, const NumberConversionObject& nco,
                                    const ConvertParam& request, TestLogger* log) {
  const Vo::String given = request.GetVariables().GetVariableValue(u"Location");
  if (!given.IsEmpty()) {
    if (log) log->Print(u"Using given location '%s' instead of NCO location", given.GetBuffer());
    return given;
  }
  const Vo::String ofPoint = tree.GetNCOAdmin().GetConnectPointLocation(request.GetClient(), request.GetConnectPoint());
  if (!ofPoint.IsEmpty()) {
    if (log) log->Print(u"Using location '%s' of connect point instead of NCO location", ofPoint.GetBuffer());
    return ofPoint;
  }
  return nco.GetLocationReference();
}

PhoneNumber NormalizeWithNCO(const NumberConversionObject& nco, const NormalizeParam& request, VariableSet& results,
                             TestLogger* log) {
  PhoneNumber result;
  NormalizeWithNCO(nco, request, result, results, log);
  return result;
}

namespace {

// Whether the request has input variables.
bool HasInputVariables(const ConvertParam& request) {
  const VariableSet* variables = request.GetVariablesOrNull();
  return variables && variables->GetChildCount() > 0;
}

// Kept out of line so that the short cached path in NormalizeWithNCO does not carry the logging,
// rule and history code with it.
[[gnu::noinline]] void NormalizeAny(const NumberConversionObject& nco, const NormalizeParam& request, PhoneNumber& result,
                                    VariableSet& results, TestLogger* log);

}  // namespace

void NormalizeWithNCO(const NumberConversionObject& nco, const NormalizeParam& request, PhoneNumber& result,
                      VariableSet& results, TestLogger* log) {
  // The usual repeated request, with nothing to log or to write to the history, is answered from
  // the cache by the key it keeps in bytes: the same key DriverCacheKey builds.
  if (!log && request.HasKeyTail() && request.GetKeyPrefixLength() > 0 && !nco.GetWriteLog()) {
    // The acquire load makes what was written to the tree before SetEngineMainTree visible to this
    // thread. A null tree is left to NormalizeAny, which raises the exception.
    NCMainTree* tree = g_engineMainTree.load(std::memory_order_acquire);
    // A results set that still holds variables must take the long way, because the clearing is
    // done there. Input variables do so too, since they have to be part of the key.
    if (tree && !EnabledDriverLog() && results.GetChildCount() == 0 && !HasInputVariables(request)) {
      // Prefix and tail lie one after the other in the same bytes, so the key length is their sum:
      // a prefix of 12 and a tail of 10 give 22.
      const NumberCacheKey key{request.GetKeyBytes(), request.GetKeyPrefixLength() + request.GetKeyTailLength(), true};
      if (tree->GetNormalizeCache().LookUp(key, result, &results)) return;
    }
  }
  NormalizeAny(nco, request, result, results, log);
}

namespace {

// The rule works through refs: it reads NumberInput and writes NumberResult and the "Result" set.
// The lambda captures by reference, which is sound because ConvertCached runs it before returning.
void NormalizeAny(const NumberConversionObject& nco, const NormalizeParam& request, PhoneNumber& result,
                  VariableSet& results, TestLogger* log) {
  const Vo::String& number = request.GetNumber();
  if (Vo::Logging* lg = EnabledDriverLog()) lg->DbgInfo1("Normalizing number '%S' with NCO '%S', client '%S', connect point '%S', input vars '%S'.",
                              number.GetBuffer(), nco.GetKey().GetBuffer(), request.GetClient().GetBuffer(),
                              request.GetConnectPoint().GetBuffer(), request.GetVariables().GetText().GetBuffer());
  if (log) log->Print(u"Normalizing number: %s", number.GetBuffer());
  // Must happen before the lookup and the rules. Variables left from an earlier call would
  // otherwise mix with the new ones and be stored in the cache with them.
  if (results.GetChildCount() > 0) results.RemoveAllProperties();
  NCMainTree& tree = DriverTree();
  ConvertCached(tree, tree.GetNormalizeCache(), nco, request, number, result, &results, log, [&](const Vo::String& location) {
    PropReferenceSet refs;
    AddDriverVariable(refs, u"NumberInput", number);
    // Starts empty and is filled by the rule. A rule that matches without writing it yields an
    // empty number and not an error.
    Vo::RefHolder<Variable> numberResult = AddDriverVariable(refs, u"NumberResult", Vo::String());
    // The caller's own set is handed to the rule, so the variables it writes need no copying back
    // and are in place when ConvertCached stores them.
    refs.AddProperty(results, Vo::String(u"Result"));
    Vo::RefHolder<VariableSet> merged;
    CollectDriverVariables(tree, request, nullptr, refs, merged, log);
    Vo::RefHolder<RuleIn> rule = tree.GetRuleInAdmin().GetInstance(nco.GetRuleInReference(), request.GetClient(),
                                                                   request.GetConnectPoint(), location, refs);
    if (!rule->Normalize(refs, log)) {
      if (Vo::Logging* lg = EnabledDriverLog()) lg->InfoExt("No rule matched to normalize number '%S' with NCO '%S'.", number.GetBuffer(),
                                 nco.GetKey().GetBuffer());
      const Vo::String text = Vo::String().Format(u"No rule matched to normalize number '%s' with NCO '%s'.",
                                                  number.GetBuffer(), nco.GetKey().GetBuffer());
      if (log) log->AddLine(text);
      // Leaves NormalizeAny as well, so a number without a matching rule gets neither a cached
      // result nor a history entry.
      throw NoRuleMatchedException(text);
    }
    result.SetText(numberResult->GetValueString());
  });
  if (Vo::Logging* lg = EnabledDriverLog()) {
    lg->InfoExt("Normalize: from external '%S' to internal '%S'.", number.GetBuffer(), result.GetText().GetBuffer());
    LogResultVariables(*lg, results);
  }
  // Runs for cached results as well as fresh ones. This is why the short path in NormalizeWithNCO
  // excludes objects that write the log.
  if (HistoryAdmin* history = DriverHistory(nco)) {
    auto entry = Vo::RefHolder<LogEntry>::Adopt(new LogEntry(ConversionAction::Normalize, nco.GetKey(), number,
                                                             request.GetVariables(), request.GetClient(), results,
                                                             result.GetText()));
    history->LogNCO(*entry);
  }
}

}  // namespace

Vo::String LocalizeWithNCO(const NumberConversionObject& nco, const LocalizeParam& request, VariableSet& results,
                           TestLogger* log) {
  // The number is used in two forms. GetText gives the cache key and the opening log lines, while
  // GetPrefixedNumber is what the rule sees as NumberInput and what the result line and the
  // history show.
  const PhoneNumber& number = request.GetPhoneNumber();
  const Vo::String full = number.GetText();
  if (Vo::Logging* lg = EnabledDriverLog()) lg->DbgInfo1("Localizing number '%S' with NCO '%S', client '%S', connect point '%S', input vars '%S'",
                              full.GetBuffer(), nco.GetKey().GetBuffer(), request.GetClient().GetBuffer(),
                              request.GetConnectPoint().GetBuffer(), request.GetVariables().GetText().GetBuffer());
  if (log) log->Print(u"Localizing number: %s", full.GetBuffer());
  if (results.GetChildCount() > 0) results.RemoveAllProperties();
  NCMainTree& tree = DriverTree();
  Vo::String result;
  ConvertCached(tree, tree.GetLocalizeCache(), nco, request, full, result, &results, log, [&](const Vo::String& location) {
    PropReferenceSet refs;
    AddDriverVariable(refs, u"NumberInput", number.GetPrefixedNumber());
    Vo::RefHolder<Variable> numberResult = AddDriverVariable(refs, u"NumberResult", Vo::String());
    refs.AddProperty(results, Vo::String(u"Result"));
    Vo::RefHolder<VariableSet> merged;
    // Unlike when normalizing, the number is passed along, so its own variables are merged with
    // the input before the rule runs.
    CollectDriverVariables(tree, request, &number, refs, merged, log);
    Vo::RefHolder<RuleOut> rule = tree.GetRuleOutAdmin().GetInstance(nco.GetRuleOutReference(), request.GetClient(),
                                                                     request.GetConnectPoint(), location, refs);
    if (!rule->Localize(refs, log)) {
      if (Vo::Logging* lg = EnabledDriverLog()) lg->InfoExt("No rule matched to localize number '%S' with NCO '%S'.",
                                 number.GetPrefixedNumber().GetBuffer(), nco.GetKey().GetBuffer());
      const Vo::String text = Vo::String().Format(u"No rule matched to localize number '%s' with NCO '%s'.",
                                                  number.GetPrefixedNumber().GetBuffer(), nco.GetKey().GetBuffer());
      if (log) log->AddLine(text);
      throw NoRuleMatchedException(text);
    }
    result = numberResult->GetValueString();
  });
  if (Vo::Logging* lg = EnabledDriverLog()) {
    lg->InfoExt("Localize: from internal '%S' to external '%S'.", number.GetPrefixedNumber().GetBuffer(),
                result.GetBuffer());
    LogResultVariables(*lg, results);
  }
  if (HistoryAdmin* history = DriverHistory(nco)) {
    auto entry = Vo::RefHolder<LogEntry>::Adopt(new LogEntry(ConversionAction::Localize, nco.GetKey(),
                                                             number.GetPrefixedNumber(), request.GetVariables(),
                                                             request.GetClient(), results, result));
    history->LogNCO(*entry);
  }
  return result;
}

// Produces a type and no text, so there is no NumberResult, no "Result" set and a null results
// pointer for the cache. There is also no exception for an unmatched rule: whatever Check returns
// is cached and returned.
int CheckCallTypeWithNCO(const NumberConversionObject& nco, const LocalizeParam& request, TestLogger* log) {
  const PhoneNumber& number = request.GetPhoneNumber();
  const Vo::String full = number.GetText();
  if (Vo::Logging* lg = EnabledDriverLog()) lg->DbgInfo1(
      "Checking call type for number '%S' with NCO '%S', client '%S', connect point '%S', input vars '%S'",
      full.GetBuffer(), nco.GetKey().GetBuffer(), request.GetClient().GetBuffer(),
      request.GetConnectPoint().GetBuffer(), request.GetVariables().GetText().GetBuffer());
  if (log) log->Print(u"Checking call type for number: %s", full.GetBuffer());
  NCMainTree& tree = DriverTree();
  int type = CallTypeValue::NotSet;
  ConvertCached(tree, tree.GetCallTypeCache(), nco, request, full, type, nullptr, log, [&](const Vo::String& location) {
    PropReferenceSet refs;
    AddDriverVariable(refs, u"NumberInput", number.GetPrefixedNumber());
    Vo::RefHolder<VariableSet> merged;
    CollectDriverVariables(tree, request, &number, refs, merged, log);
    Vo::RefHolder<CallTypeCheck> check = tree.GetCallTypeCheckAdmin().GetInstance(
        nco.GetCallTypeCheckRef(), request.GetClient(), request.GetConnectPoint(), location, refs);
    type = check->Check(refs, log);
  });
  if (HistoryAdmin* history = DriverHistory(nco)) {
    // Records the full text of the number, where LocalizeWithNCO records the prefixed form.
    auto entry = Vo::RefHolder<LogEntry>::Adopt(new LogEntry(type, nco.GetKey(), full, request.GetClient()));
    history->LogNCO(*entry);
  }
  return type;
}

void NumberConversionObject::CreateImportExportNCO(Vo::RefHolder<ImportExportNCO>& out) const {
  const NCMainTree& tree = DriverTree();
  // One read lock spans the four lookups and the construction, so location, rules and call type
  // check come from the same state of the tree. The out holder is assigned last and keeps its old
  // content if something throws before.
  Vo::GuardRead guard(tree.GetLock());
  const Location& location = tree.GetLocationAdmin().GetLocation(m_locationReference);
  const RuleIn& ruleIn = tree.GetRuleInAdmin().GetRuleIn(m_ruleInReference);
  const RuleOut& ruleOut = tree.GetRuleOutAdmin().GetRuleOut(m_ruleOutReference);
  const CallTypeCheck& callTypeCheck = tree.GetCallTypeCheckAdmin().GetCallTypeCheck(m_callTypeCheckRef);
  out = Vo::RefHolder<ImportExportNCO>::Adopt(new ImportExportNCO(GetKey(), location, ruleIn, ruleOut, callTypeCheck));
}

}  // namespace Vo::NumberConversion
