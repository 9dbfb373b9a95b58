// Per-user settings of the number conversion: the connect point of a client type, dialing
// prefixes, location and free variables ("NCO_VAR_name" = "name=value") are keys of the user's
// USER object, with the user's group as fall-back. A process-wide cache keeps every setting read
// (absent ones as empty values) for 60 to about 120 seconds, so that conversions cost no
// directory request while their settings are fresh.
//
// The conversion itself is the number conversion engine's. Until its facade is available here,
// the engine is reached through the narrow interface `dba::nco::Engine` below, which a program
// installs with `dba::nco::SetEngine`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace dba {

// Seconds since 1970; null restores the system clock.
using SettingsClock = std::function<std::uint32_t()>;
void SetUserSettingsClock(SettingsClock clock);
// Empties the cache and its probe flags.
void ClearUserSettingsCache();

// The setting (value: 64 bytes, ANSI) of the object (a user or a group name) from the cache or
// the directory; true when it is not empty. A failed directory read is not cached.
bool GetUserSetting(const char* object, const char* key_name, char* value);
// The user's setting, else that of the user's group (`group` null: the user's "GROUP"); empty
// when neither has it.
std::string GetUserOrGroupSetting(const char* key_name, const char* user, const char* group);

namespace nco {

// The variables of one conversion: names are unique.
class VariableSet {
 public:
  // False when a variable of that name exists already.
  bool Add(const std::string& name, const std::string& value);
  // False when there is no variable of that name.
  bool SetValue(const std::string& name, const std::string& value);
  const std::string* Find(const std::string& name) const;
  const std::vector<std::pair<std::string, std::string>>& Items() const { return items_; }

 private:
  std::vector<std::pair<std::string, std::string>> items_;
};

// What one conversion is given: the number text (normalizing) or the phone number's text
// (localizing, call type), the client type, the connect point and the variables.
struct ConversionParams {
  std::string number;
  std::string client_type;
  std::string connect_point;
  VariableSet variables;
};

// The engine's exceptions that the plain entry points turn into codes.
struct InvalidExpressionException : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct MissingPropertyException : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct NoRuleMatchedException : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr int kInvalidExpression = -97;
inline constexpr int kMissingProperty = -98;
inline constexpr int kNoRuleMatched = -99;

// The calls the per-user conversions make on the number conversion engine.
class Engine {
 public:
  virtual ~Engine() = default;
  // The engine's shared "empty variable set": the initial variables of every parameter object.
  virtual VariableSet EmptyVariableSet() = 0;
  // Normalization: the phone number (its text form) of the number text.
  virtual std::string Normalize(const ConversionParams& params) = 0;
  // Localization: the text shown for the phone number.
  virtual std::string Localize(const ConversionParams& params) = 0;
  // The call type check: the engine's call type code.
  virtual int CallType(const ConversionParams& params) = 0;
  // The names of the connect points of the client of the main tree, in the tree's order.
  virtual std::vector<std::string> ConnectPointNames(const std::string& client) = 0;
};

// Installs the engine (not owned; null: none). Without an engine the conversions throw
// std::runtime_error.
void SetEngine(Engine* engine);

// "GUI" or "TUI" (exactly): the connect point of that client type for the user; else empty.
std::string GetConnectPoint(const std::string& client_type, const std::string& user);
// Adds the user's (or group's) prefixes and location, then the group's and the user's free
// variables (the user's override the group's).
void FillUserVariables(const char* user, const char* group, VariableSet& variables);
void FillUserVariablesForUser(const std::string& user, VariableSet& variables);
void SetupConnectPointForUser(const std::string& client_type, const std::string& user, ConversionParams& params);
std::string NormalizeForUser(const std::string& client_type, const std::string& number, const std::string& user);
std::string LocalizeForUser(const std::string& client_type, const std::string& phone_number, const std::string& user);
int CallTypeForUser(const std::string& client_type, const std::string& phone_number, const std::string& user);
std::vector<std::string> GetConnectPointNames(const std::string& client);

}  // namespace nco
}  // namespace dba

// Plain entry points: 1 (or the call type code) on success, -97 / -98 / -99 for the engine's
// invalid-expression, missing-property and no-rule-matched exceptions; others pass through.
int NCO_NormalizeForUser(const char* client_type, const char* number, const char* user, std::string* phone_number);
int NCO_LocalizeForUser(const char* client_type, const std::string* phone_number, const char* user, std::string* text);
int NCO_CallTypeForUser(const char* client_type, const std::string* phone_number, const char* user);
