// Requirement and run-check evaluation: condition expressions, the requirement check, run checks,
// platform keywords, and the small machine probes they rest on.
#pragma once

#include <array>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "win32/registry.h"

namespace installstarter {

using TermTest = std::function<bool(const std::u16string& term)>;
using VariableLookup = std::function<bool(const std::u16string& name)>;

// A configuration text that cannot be used (a number that is not a whole number, ...).
class ConfigurationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Terms joined by | and & folded strictly left to right; a leading ! negates a term; blanks are
// removed first (tabs are kept). Empty, or beginning with an operator: false.
bool EvaluateExpression(std::u16string_view text, const TermTest& termTest);

bool CheckRequirements(const std::vector<std::u16string>& names,
                       const std::vector<std::u16string>& values, const VariableLookup& lookup);
bool RequirementMet(const std::u16string& name, const std::u16string& value,
                    const VariableLookup& lookup);
// Throws ConfigurationError for a RegistryNumber( check whose number is not a whole number.
bool NeedsRun(const std::u16string& runCheck, bool forced, bool firstRun);
bool PlatformMatches(const std::u16string& platform);
bool ConditionHolds(const std::u16string& condition, const VariableLookup& lookup);

// Probes.
std::pair<HKEY, std::u16string> SplitRootKey(const std::u16string& path);
bool KeyExists(HKEY root, const std::u16string& subkey);
int32_t ReadDword(HKEY root, const std::u16string& subkey, const std::u16string& valueName,
                  int32_t defaultValue, DWORD viewFlag);
std::u16string ReadString(HKEY root, const std::u16string& subkey,
                          const std::u16string& valueName, const std::u16string& defaultValue,
                          DWORD viewFlag);
bool ServiceExists(const std::u16string& name);
bool ComponentRegistered(const std::u16string& componentCode);
int ProductState(const std::u16string& productCode);
bool IsWindows64();
// major, minor, build, revision; zeros when the file has no version.
using FileVersionNumbers = std::array<WORD, 4>;
FileVersionNumbers FileVersion(const std::u16string& path);
// Replaces the file-version reader (tests; an empty function restores the system's).
void SetFileVersionProbe(std::function<FileVersionNumbers(const std::u16string&)> probe);
std::u16string ReadEnvironment(const std::u16string& name);

// Cuts at every separator character; empty pieces are kept except an empty last one.
std::vector<std::u16string> SplitList(std::u16string_view text, std::u16string_view separators);

}  // namespace installstarter
