// The engine behind the client library's session hooks and the directory library's per-user
// conversions, and the directory library behind the flat interface's user functions.
#include "numberconversion/client_bindings.h"

#include "dba/user_settings_cache.h"
#include "numberconversion/ncflat_records.h"
#include "numberconversion/number_conversion_admin.h"
#include "numberconversion/property_lookup.h"
#include "tpxclient/ncolib.h"

namespace Vo::NumberConversion {

namespace {

// Goes through c_str(), so the text ends at the first NUL character even if the std::string is
// longer.
Vo::String BindingWide(const std::string& text) { return Vo::String(Vo::ANSIString(text.c_str())); }
std::string BindingNarrow(const Vo::String& text) { return text.ToANSI(); }

// Builds the engine's variable set from the directory library's narrow one, converting names and
// values alike.
VariableSet BindingVariables(const dba::nco::VariableSet& given) {
  VariableSet set;
  for (const auto& [name, value] : given.Items()) set.SetVariable(BindingWide(name), BindingWide(value));
  return set;
}

// The engine's three conversion failures as the directory library names them; others pass.
template <class F>
auto BindingTranslate(F&& call) {
  // Only the exception type and its text cross over, with the message turned into narrow text for
  // the other library's callers.
  try {
    return call();
  } catch (const InvalidExpressionException& e) {
    throw dba::nco::InvalidExpressionException(BindingNarrow(e.GetMessage()));
  } catch (const MissingPropertyException& e) {
    throw dba::nco::MissingPropertyException(BindingNarrow(e.GetMessage()));
  } catch (const NoRuleMatchedException& e) {
    throw dba::nco::NoRuleMatchedException(BindingNarrow(e.GetMessage()));
  }
}

// Adapter that lets the directory library call the conversion engine. It converts the narrow
// parameters to wide ones, calls the NumberConversionAdmin singleton and converts the result back.
// It holds no state of its own.
class BindingEngine : public dba::nco::Engine {
 public:
  dba::nco::VariableSet EmptyVariableSet() override { return {}; }

  std::string Normalize(const dba::nco::ConversionParams& params) override {
    return BindingTranslate([&] {
      // The parameters are built inside the lambda, so a conversion exception thrown while
      // building them is translated too.
      const NormalizeParam p(BindingWide(params.number), BindingWide(params.client_type),
                             BindingWide(params.connect_point), BindingVariables(params.variables));
      return BindingNarrow(NumberConversionAdmin::GetSingletonInst().Normalize(p).GetText());
    });
  }

  std::string Localize(const dba::nco::ConversionParams& params) override {
    return BindingTranslate([&] {
      // Localize starts from a PhoneNumber, while Normalize above takes the plain text and
      // delivers an object whose text is returned.
      const LocalizeParam p(PhoneNumber(BindingWide(params.number)), BindingWide(params.client_type),
                            BindingWide(params.connect_point), BindingVariables(params.variables));
      return BindingNarrow(NumberConversionAdmin::GetSingletonInst().Localize(p));
    });
  }

  int CallType(const dba::nco::ConversionParams& params) override {
    return BindingTranslate([&] {
      const LocalizeParam p(PhoneNumber(BindingWide(params.number)), BindingWide(params.client_type),
                            BindingWide(params.connect_point), BindingVariables(params.variables));
      return NumberConversionAdmin::GetSingletonInst().CheckCallType(p);
    });
  }

  std::vector<std::string> ConnectPointNames(const std::string& client) override {
    std::vector<std::string> names;
    // The holder is declared before the guard, so on return the lock is released first and the
    // tree reference last.
    Vo::RefHolder<NCMainTree> tree = NumberConversionAdmin::GetSingletonInst().GetMainTree();
    Vo::GuardRead guard(tree->GetLock());
    const NCOAdmin& ncos = tree->GetNCOAdmin();
    const Vo::String name = BindingWide(client);
    // An unregistered client gives an empty list; GetClient is reached only for a name known to be
    // registered.
    if (!ncos.IsClientRegistered(name)) return names;
    const ConnectPointList& points = ncos.GetClient(name).GetConnectPointList();
    for (auto it = points.GetChildIterator(); !it.IsEnd(); it.Next()) names.push_back(BindingNarrow(it.Current().GetKey()));
    return names;
  }
};

// Adapter for the opposite direction: the engine asks for user data and the directory library
// answers.
class BindingUserDirectory : public UserDirectory {
 public:
  Vo::String GetConnectPoint(const Vo::String& clientType, const Vo::String& user) override {
    return BindingWide(dba::nco::GetConnectPoint(BindingNarrow(clientType), BindingNarrow(user)));
  }
  void GetUserVariables(const Vo::String& user, VariableSet& variables) override {
    // The values are collected in a separate narrow set and then written one by one, so variables
    // the caller set under other names stay.
    dba::nco::VariableSet found;
    dba::nco::FillUserVariablesForUser(BindingNarrow(user), found);
    for (const auto& [name, value] : found.Items()) variables.SetVariable(BindingWide(name), BindingWide(value));
  }
};

BindingEngine& Engine() {
  // A function-local static is built on first use and lives until program exit, so the pointer
  // given to SetEngine stays valid.
  static BindingEngine engine;
  return engine;
}

}  // namespace

dba::nco::Engine& DirectoryEngine() { return Engine(); }

// Connects the libraries in both directions: the session hooks and the directory library reach the
// engine, and the engine reaches the user directory. Conversions that depend on these links need
// this call first.
void BindClientLibraries() {
  tpx::SetNcoLibEntryPoints({[](const std::u16string& application, const std::u16string& root, bool start) {
                               return InitNCOLib(Vo::String(application.c_str()), Vo::String(root.c_str()), nullptr, 0,
                                                 start);
                             },
                             [] { ReleaseNCOLib(); }});
  dba::nco::SetEngine(&Engine());
  // Static because SetUserDirectory is given its address, which has to outlast this function.
  static BindingUserDirectory directory;
  SetUserDirectory(&directory);
}

}  // namespace Vo::NumberConversion
