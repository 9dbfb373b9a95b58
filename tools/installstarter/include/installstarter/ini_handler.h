// The bootstrapper's configuration file (setup.ini) read once into memory: the package and its
// codes, the msiexec switches, requirements, public properties, prerequisites, mail-program
// checks and message texts per language; and the table of named boolean variables.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace installstarter {

class IniHandler {
 public:
  // Loads everything; a missing file gives every default. Throws ConfigurationError for a
  // malformed version condition of a CheckOutlook section.
  explicit IniHandler(std::u16string iniPath);

  std::u16string msiFileName() const { return msiFileName_; }
  std::u16string displayOption() const { return displayOption_; }
  std::u16string logOption() const { return logOption_; }
  std::u16string reinstallMode() const { return reinstallMode_; }
  std::u16string productCode() const { return productCode_; }
  std::u16string upgradeCode() const { return upgradeCode_; }
  std::u16string transformOption() const { return transformOption_; }
  std::u16string languageOption() const { return languageOption_; }
  std::u16string commandLineOption() const { return commandLineOption_; }
  std::u16string forcePrerequisites() const { return forcePrerequisites_; }
  std::u16string languageSection() const { return languageSection_; }
  std::u16string selectorSection() const { return selectorSection_; }
  std::u16string bitnessSuffix() const { return bitnessSuffix_; }

  const std::vector<std::u16string>& propertyNames() const { return propertyNames_; }
  const std::vector<std::u16string>& propertyValues() const { return propertyValues_; }
  const std::vector<std::u16string>& requirementNames() const { return requirementNames_; }
  const std::vector<std::u16string>& requirementValues() const { return requirementValues_; }
  const std::vector<std::u16string>& prerequisites() const { return prerequisites_; }
  const std::vector<std::u16string>& platforms() const { return platforms_; }
  const std::vector<std::u16string>& setVariables() const { return setVariables_; }
  const std::vector<std::u16string>& runChecks() const { return runChecks_; }
  const std::vector<std::u16string>& conditions() const { return conditions_; }
  const std::vector<std::u16string>& cmdOptions() const { return cmdOptions_; }
  const std::vector<std::u16string>& failMessages() const { return failMessages_; }
  const std::map<std::u16string, bool>& variables() const { return variables_; }
  bool loadComplete() const { return loadComplete_; }

  bool IsFirstRun();
  std::u16string TempFolder();
  std::u16string PropertyString() const;
  std::u16string Localize(std::u16string_view message) const;
  bool LookupVariable(const std::u16string& name) const;
  void AssignVariable(const std::u16string& name, bool value);

  // Profile reads of this file with the handler's buffer sizes.
  std::u16string Read(const std::u16string& section, const std::u16string& key,
                      const std::u16string& defaultValue) const;
  std::vector<std::u16string> KeyNames(const std::u16string& section) const;
  std::vector<std::u16string> SectionNames() const;

 private:
  void Load();

  std::u16string selectorSection_, bitnessSuffix_, msiFileName_, iniPath_;
  std::u16string displayOption_, logOption_, reinstallMode_, productCode_, upgradeCode_;
  std::u16string commandLineOption_, transformOption_, languageOption_;
  std::u16string forcePrerequisites_, languageSection_, tempFolder_;
  std::vector<std::u16string> propertyNames_, propertyValues_, requirementNames_,
      requirementValues_;
  bool loadComplete_ = false, firstRun_ = false;
  std::vector<std::u16string> prerequisites_;
  std::map<std::u16string, bool> variables_;
  std::vector<std::u16string> platforms_, setVariables_, runChecks_, conditions_, cmdOptions_,
      failMessages_;
};

// The configuration the running bootstrapper loaded (null before).
IniHandler* ActiveConfiguration();
void SetActiveConfiguration(IniHandler* handler);

}  // namespace installstarter
