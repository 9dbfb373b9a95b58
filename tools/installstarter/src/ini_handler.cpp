/*
 * Reads a setup's whole configuration from one INI file while an IniHandler is being built. Load
 * settles the package name first, then the product and upgrade codes that may depend on it, and
 * after that the requirements, properties, command-line options, prerequisites and Outlook checks.
 * Lists that belong together sit in parallel vectors matched by index. Named variables come from
 * true-valued properties and from the Outlook checks, and AssignVariable can change them later.
 * Localize goes back to the file on each call, while PropertyString works from the stored lists.
 */
#include "installstarter/ini_handler.h"

#include <vector>

#include "installstarter/conditions.h"
#include "installstarter/outlook.h"
#include "installstarter/trace_log.h"
#include "msi/msi.h"
#include "win32/inifile.h"
#include "win32/resources.h"

namespace installstarter {
namespace {

constexpr DWORD kValueRoom = 65535;
constexpr DWORD kKeyListRoom = 4096;
constexpr DWORD kSectionListRoom = 65535;

// One function-local static serves both accessors below, so they share a single pointer. Only the
// address is kept; nothing here copies or deletes the handler.
IniHandler*& ActiveSlot() {
  static IniHandler* active = nullptr;
  return active;
}

// The length is the count the API reported, which may stop before the last NUL. With length 4,
// "A\0B\0" gives A and B inside the loop, while "A\0BC" gives A there and leaves BC to the step
// after it.
std::vector<std::u16string> SplitNulList(const std::vector<WCHAR>& buffer, DWORD length) {
  std::vector<std::u16string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (buffer[i] != u'\0') continue;
    if (i == start) break;
    out.emplace_back(buffer.data() + start, i - start);
    start = i + 1;
  }
  if (start < length) out.emplace_back(buffer.data() + start, length - start);
  return out;
}

// "*" or a plain braced code stays; a {%...%} marker or a text without braces asks for the
// bitness key.
bool KeepsCode(const std::u16string& code) {
  if (code == u"*") return true;
  if (code.size() < 2 || code.front() != u'{' || code.back() != u'}') return false;
  const std::u16string inner = code.substr(1, code.size() - 2);
  // {%P%} has the inner text %P% and gives false, while {} has an empty one and is kept. The
  // emptiness test has to come first because front() and back() need at least one character.
  return !(!inner.empty() && inner.front() == u'%' && inner.back() == u'%');
}

// The match is exact, so a spelling outside this list, such as tRUE, counts as not true.
bool IsTrueWord(const std::u16string& v) {
  return v == u"1" || v == u"true" || v == u"True" || v == u"TRUE" || v == u"yes" ||
         v == u"Yes" || v == u"YES";
}

}  // namespace

IniHandler* ActiveConfiguration() { return ActiveSlot(); }
void SetActiveConfiguration(IniHandler* handler) { ActiveSlot() = handler; }

IniHandler::IniHandler(std::u16string iniPath) : iniPath_(std::move(iniPath)) { Load(); }

// The default comes back when the section or key is absent. The returned count sets the length of
// the string, and a value longer than kValueRoom is cut.
std::u16string IniHandler::Read(const std::u16string& section, const std::u16string& key,
                                const std::u16string& defaultValue) const {
  std::vector<WCHAR> buffer(kValueRoom + 1);
  const DWORD n = GetPrivateProfileStringW(section.c_str(), key.c_str(), defaultValue.c_str(),
                                           buffer.data(), kValueRoom, iniPath_.c_str());
  return std::u16string(buffer.data(), n);
}

std::vector<std::u16string> IniHandler::KeyNames(const std::u16string& section) const {
  std::vector<WCHAR> buffer(kKeyListRoom + 1);
  // A null key name asks the API for all key names of the section, separated by NULs, instead of
  // one value.
  const DWORD n = GetPrivateProfileStringW(section.c_str(), nullptr, u"", buffer.data(),
                                           kKeyListRoom, iniPath_.c_str());
  return SplitNulList(buffer, n);
}

std::vector<std::u16string> IniHandler::SectionNames() const {
  std::vector<WCHAR> buffer(kSectionListRoom + 1);
  const DWORD n = GetPrivateProfileSectionNamesW(buffer.data(), kSectionListRoom, iniPath_.c_str());
  return SplitNulList(buffer, n);
}

void IniHandler::Load() {
  const std::vector<std::u16string> sections = SectionNames();
  const std::string lang = std::to_string(GetUserDefaultLangID());
  languageSection_ = u"LANG" + std::u16string(lang.begin(), lang.end());
  bool found = false;
  for (const auto& s : sections) found = found || s == languageSection_;
  // The section name carries the language id in decimal, for example LANG1031. Without a section
  // of exactly that name, messages are looked up in LANG1033.
  if (!found) languageSection_ = u"LANG1033";

  msiFileName_ = Read(u"MsiInfo", u"MsiFileName", u"default");
  upgradeCode_ = Read(u"MsiInfo", u"UpgradeCode", u"*");
  productCode_ = Read(u"MsiInfo", u"ProductCode", u"*");

  // A braced name points to a section that picks the package. With MsiFileName={Pick}, and
  // FileName={Platform} in [Pick], 64-bit Windows reads Platform64 from [Pick] and 32-bit Windows
  // reads Platform32. The size check ensures at least one character between the braces.
  if (msiFileName_.size() >= 3 && msiFileName_.front() == u'{' && msiFileName_.back() == u'}') {
    const std::u16string section = msiFileName_.substr(1, msiFileName_.size() - 2);
    msiFileName_ = Read(section, u"FileName", u"");
    auto choose = [&](const std::u16string& word, bool is64) {
      selectorSection_ = section;
      bitnessSuffix_ = is64 ? u"64" : u"32";
      msiFileName_ = Read(section, word + bitnessSuffix_, u"");
    };
    if (msiFileName_ == u"{Outlook}") choose(u"Outlook", IsOutlook64());
    else if (msiFileName_ == u"{Platform}") choose(u"Platform", IsWindows64());
  }
  // Both members are set only by choose, so the codes follow the bitness only when the package
  // did. A code that KeepsCode rejects is read again, for example from ProductCode64.
  if (!selectorSection_.empty() && !bitnessSuffix_.empty()) {
    if (!KeepsCode(productCode_))
      productCode_ = Read(selectorSection_, u"ProductCode" + bitnessSuffix_, u"*");
    if (!KeepsCode(upgradeCode_))
      upgradeCode_ = Read(selectorSection_, u"UpgradeCode" + bitnessSuffix_, u"");
  }
  // An open product code is looked up through the upgrade code, so this must follow the step that
  // settles upgradeCode_. No related product gives the marker firstrun; an error other than
  // ERROR_NO_MORE_ITEMS leaves the "*" in place. A braced GUID takes 38 characters plus a NUL,
  // which fits in 40.
  if (productCode_ == u"*") {
    WCHAR related[40] = {};
    const UINT rc = MsiEnumRelatedProductsW(upgradeCode_.c_str(), 0, 0, related);
    if (rc == ERROR_NO_MORE_ITEMS) productCode_ = u"firstrun";
    else if (rc == ERROR_SUCCESS) productCode_ = related;
  }
  // Called for its side effect: it stores firstRun_ from the codes as they now stand.
  IsFirstRun();
  forcePrerequisites_ = Read(u"MsiInfo", u"ForcePrerequisites", u"0");

  requirementNames_ = KeyNames(u"Requirements");
  for (const auto& name : requirementNames_) requirementValues_.push_back(Read(u"Requirements", name, u""));
  propertyNames_ = KeyNames(u"Properties");
  for (const auto& name : propertyNames_) {
    propertyValues_.push_back(Read(u"Properties", name, u""));
    // A property that isn't true gets no entry, and LookupVariable reads a missing entry as false.
    if (IsTrueWord(propertyValues_.back())) variables_[name] = true;
  }

  // Each option text brings its own surrounding spaces so that the parts can simply be joined. An
  // unlisted Display word leaves displayOption_ as it was.
  const std::u16string display = Read(u"Options", u"Display", u"Full");
  if (display == u"Full") displayOption_ = u" /qf ";
  else if (display == u"Reduced") displayOption_ = u" /qr ";
  else if (display == u"Basic") displayOption_ = u" /qb ";
  else if (display == u"None") displayOption_ = u" /qn ";
  // The log is named after the final package name, so this has to come after the selector step
  // above.
  logOption_ = u" /lvx* \"" + TempFolder() + msiFileName_ + u".log\" ";
  reinstallMode_ = Read(u"Options", u"ReinstallMode", u"vomus");
  if (auto t = Read(u"Options", u"CommandLine", u""); !t.empty()) commandLineOption_ = u" " + t;
  if (auto t = Read(u"Options", u"Transform", u""); !t.empty()) transformOption_ = u" /t " + t;
  if (auto t = Read(u"Options", u"LanguageId", u""); !t.empty()) languageOption_ = u" /g " + t;

  prerequisites_ = KeyNames(u"PreRequisites");
  for (const auto& name : prerequisites_) Trace() << name;
  for (auto& entry : prerequisites_) {
    // The entry is overwritten with the program to run two lines below, so the section name is
    // copied first for the later reads. Each pass adds one item to every list, which keeps index i
    // the same prerequisite in all of them.
    const std::u16string name = entry;
    conditions_.push_back(Read(u"PreRequisites", name, u"1"));
    entry = Read(name, u"Run", name);
    cmdOptions_.push_back(Read(name, u"CmdOptions", u""));
    runChecks_.push_back(Read(name, u"RunCheck", u"RunOnce"));
    failMessages_.push_back(Localize(Read(name, u"FailMessage", u"")));
    setVariables_.push_back(Read(name, u"SetVariable", u""));
    platforms_.push_back(Read(name, u"Platform", u"any"));
  }

  for (const auto& section : sections) {
    if (section.rfind(u"CheckOutlook", 0) != 0) continue;
    const std::u16string bitness = Read(section, u"Bitness", u"any");
    // A section applies when its bitness is any or fits the installed Outlook; with another word
    // it is skipped.
    if (bitness != u"any" && !(bitness == u"x64" && IsOutlook64()) &&
        !(bitness == u"x86" && !IsOutlook64()))
      continue;
    const std::u16string variable = Read(section, u"SetVariable", u"dummyvar");
    const std::u16string type = Read(section, u"Type", u"any");
    // This runs after the properties, so a check that sets the same name replaces the property's
    // value. OutlookTermTest throws ConfigurationError on a malformed term.
    variables_[variable] = EvaluateExpression(type, OutlookTermTest);
  }
  loadComplete_ = true;
}

// The marker firstrun settles the answer without asking the installer. If either code is still
// "*", the product state decides, and two definite codes mean it is not a first run.
bool IniHandler::IsFirstRun() {
  if (productCode_ == u"firstrun") firstRun_ = true;
  else if (upgradeCode_ == u"*" || productCode_ == u"*")
    firstRun_ = MsiQueryProductStateW(productCode_.c_str()) == INSTALLSTATE_UNKNOWN;
  else firstRun_ = false;
  return firstRun_;
}

// The folder is cached once it is non-empty and then ends in a backslash. While the variable is
// empty, each call reads the environment again and returns an empty text.
std::u16string IniHandler::TempFolder() {
  if (tempFolder_.empty()) {
    tempFolder_ = ReadEnvironment(u"temp");
    if (!tempFolder_.empty() && tempFolder_.back() != u'\\') tempFolder_ += u'\\';
  }
  return tempFolder_;
}

std::u16string IniHandler::PropertyString() const {
  std::u16string out;
  if (!loadComplete_) return out;
  for (std::size_t i = 0; i < propertyNames_.size() && i < propertyValues_.size(); ++i) {
    const std::u16string& name = propertyNames_[i];
    std::u16string value = propertyValues_[i];
    if (name.empty() || value.empty()) continue;
    bool quoted = false;
    if (value.find(u'"') != std::u16string::npos) {
      std::u16string escaped;
      for (char16_t c : value) {
        if (c == u'"') escaped += u'\\';
        escaped += c;
      }
      value = escaped;
      quoted = true;
    } else if (value.find(u' ') != std::u16string::npos) {
      quoted = true;
    }
    if (quoted) value = u"\"" + value + (value.back() == u'\\' ? u" \"" : u"\"");
    out += name + u"=" + value + u" ";
  }
  return out;
}

// One leading @ is dropped and the rest serves as both key and default. "@NoReq" looks up NoReq in
// the language section and comes back as NoReq if there is no such key.
std::u16string IniHandler::Localize(std::u16string_view message) const {
  if (!message.empty() && message.front() == u'@') message.remove_prefix(1);
  const std::u16string key(message);
  return Read(languageSection_, key, key);
}

bool IniHandler::LookupVariable(const std::u16string& name) const {
  // Uses find because operator[] would insert the name, which a const method can't do.
  const auto it = variables_.find(name);
  return it != variables_.end() && it->second;
}

void IniHandler::AssignVariable(const std::u16string& name, bool value) { variables_[name] = value; }

}  // namespace installstarter
