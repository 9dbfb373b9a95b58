// The installer program of the stand-in. It takes msiexec's command-line syntax:
//   /i <package> | /x <package or product code>, /q[n|b|r|f][+|-], /l<flags> <log file>,
//   /t <transforms>, /g <language id>, PROPERTY=value ...
// and installs a package of the stand-in's own form: a profile file with
//   [Product]    ProductCode, UpgradeCode, Name, Version, Reboot (1 asks for a restart)
//   [Components] <component code>=<key path>
//   [Files]      <target Windows path>=<source file beside the package>
//   [Registry]   File=<file beside the package> in the registry text form (win32/registry_text.h)
//   [Product] Languages=<id>,<id>... (optional) names the languages the package offers; the first
//   is the default. [Files.<id>] and [Registry.<id>] hold what only that language installs.
// /t names transforms, separated by semicolons (a name without a folder lies beside the package):
// files of the same form applied over the package in order. A transform's [Product] values replace
// the package's, its [Files] and [Components] entries are added or replace those of the same key
// (its files taken from beside the transform), and its registry file is applied after the
// package's. /g chooses the language among those offered; the product records it ("Language").
// It records the product and its components in the store (msi/msi.h), writes its log and exits
// 0, 3010 (restart needed), 1603 (failure), 1605 (unknown product) or 1639 (bad command line).
// The command line is split by the C run-time rules, so inside a quoted value \" is a quote.
//
// For tests: $VELDRA_MSIEXEC_RECORD (a native file) gets each call appended: a line "call" and
// one line "arg:<text>" per argument; $VELDRA_MSIEXEC_SCRIPT (a native file) holds lines
// "<package or program file name>=<exit code>" ("*" for any): a scripted call installs nothing
// and exits with that code. Started under another name (a copy named like a setup program), the
// program only records its call and exits as scripted for that name (0 when none is).
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "msi/msi.h"
#include "win32/file.h"
#include "win32/inifile.h"
#include "win32/path_map.h"
#include "win32/process.h"
#include "win32/registry_text.h"
#include "win32/utf.h"
#include "win32/read_file.h"

namespace {

std::string Lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string BaseName(const std::string& path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

void RecordCall(int argc, char** argv) {
  const char* record = std::getenv("VELDRA_MSIEXEC_RECORD");
  if (!record || !*record) return;
  std::ofstream out(record, std::ios::app | std::ios::binary);
  out << "call " << BaseName(argv[0]) << "\n";
  for (int i = 1; i < argc; ++i) out << "arg:" << argv[i] << "\n";
}

// The scripted exit code for a file name, if any.
bool ScriptedExit(const std::string& name, int& code) {
  const char* script = std::getenv("VELDRA_MSIEXEC_SCRIPT");
  if (!script || !*script) return false;
  std::ifstream in(script);
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.rfind('=');
    if (eq == std::string::npos) continue;
    const std::string key = Lower(line.substr(0, eq));
    if (key == Lower(name) || key == "*") {
      code = std::atoi(line.c_str() + eq + 1);
      return true;
    }
  }
  return false;
}

struct Request {
  char action = 0;  // 'i' or 'x'
  std::string target, logFile, transforms, language;
  std::vector<std::string> properties;
};

bool Parse(int argc, char** argv, Request& r) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const std::string l = Lower(a);
    const bool sw = !a.empty() && (a[0] == '/' || a[0] == '-');
    auto next = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    if (sw && (l.size() == 2 && (l[1] == 'i' || l[1] == 'x'))) {
      r.action = l[1];
      if (!next(r.target)) return false;
    } else if (sw && l.size() >= 2 && l[1] == 'q') {
      // display level: nothing to show here
    } else if (sw && l.size() >= 2 && l[1] == 'l') {
      if (!next(r.logFile)) return false;
    } else if (sw && l == "/t") {
      if (!next(r.transforms)) return false;
    } else if (sw && l == "/g") {
      if (!next(r.language)) return false;
      // A language id: a decimal number of 1 to 65535.
      if (r.language.empty() || r.language.size() > 5 ||
          r.language.find_first_not_of("0123456789") != std::string::npos || std::stoul(r.language) == 0 ||
          std::stoul(r.language) > 65535)
        return false;
      r.language = std::to_string(std::stoul(r.language));
    } else if (!sw && a.find('=') != std::string::npos && a.find('=') > 0) {
      r.properties.push_back(a);
    } else {
      return false;
    }
  }
  return r.action != 0;
}

class Log {
 public:
  explicit Log(const std::string& windowsPath) {
    std::string native;
    if (windowsPath.empty() || !win32::MapPath(win32::Utf8ToUtf16(windowsPath), native)) return;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(native).parent_path(), ec);
    out_.open(native, std::ios::app);
  }
  void Line(const std::string& text) {
    if (out_) out_ << text << "\n";
  }

 private:
  std::ofstream out_;
};

// One profile value of a file, or none when the key is absent.
std::optional<std::u16string> ProfileValue(const std::u16string& file, const std::u16string& section,
                                          const WCHAR* key) {
  static const std::u16string kAbsent = u"\x01";
  std::vector<WCHAR> buffer(32768);
  const DWORD n = GetPrivateProfileStringW(section.c_str(), key, kAbsent.c_str(), buffer.data(),
                                           static_cast<DWORD>(buffer.size()), file.c_str());
  std::u16string value(buffer.data(), n);
  if (value == kAbsent) return std::nullopt;
  return value;
}

std::vector<std::u16string> ProfileKeys(const std::u16string& file, const std::u16string& section) {
  std::vector<WCHAR> buffer(32768);
  const DWORD n = GetPrivateProfileStringW(section.c_str(), nullptr, u"", buffer.data(),
                                           static_cast<DWORD>(buffer.size()), file.c_str());
  std::vector<std::u16string> keys;
  for (DWORD i = 0; i < n;) {
    std::u16string k(buffer.data() + i);
    if (k.empty()) break;
    i += static_cast<DWORD>(k.size()) + 1;
    keys.push_back(std::move(k));
  }
  return keys;
}

// The package and its transforms in the order they apply: a later source's value of a key
// replaces an earlier one's; a section's keys are those of every source in first-seen order.
struct Source {
  std::u16string file;            // Windows path
  std::filesystem::path folder;   // native folder its file names are relative to
};

class Sources {
 public:
  void Add(Source source) { list_.push_back(std::move(source)); }
  const std::vector<Source>& List() const { return list_; }
  // The value and the source that gave it.
  std::optional<std::pair<std::u16string, const Source*>> Find(const std::u16string& section,
                                                               const std::u16string& key) const {
    for (auto it = list_.rbegin(); it != list_.rend(); ++it)
      if (auto v = ProfileValue(it->file, section, key.c_str())) return std::make_pair(*v, &*it);
    return std::nullopt;
  }
  std::u16string Value(const std::u16string& section, const std::u16string& key) const {
    auto found = Find(section, key);
    return found ? found->first : std::u16string();
  }
  std::vector<std::u16string> Keys(const std::u16string& section) const {
    std::vector<std::u16string> keys;
    for (const Source& s : list_)
      for (auto& k : ProfileKeys(s.file, section))
        if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(std::move(k));
    return keys;
  }

 private:
  std::vector<Source> list_;
};

std::vector<std::string> SplitList(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find(separator, at), text.size());
    std::string part = text.substr(at, end - at);
    while (!part.empty() && part.front() == ' ') part.erase(part.begin());
    while (!part.empty() && part.back() == ' ') part.pop_back();
    if (!part.empty()) parts.push_back(std::move(part));
    at = end + 1;
  }
  return parts;
}

bool ApplyRegistryFile(const Source& source, const std::u16string& section, Log& log) {
  const std::string registry = win32::Utf16ToUtf8(ProfileValue(source.file, section, u"File").value_or(u""));
  if (registry.empty()) return true;
  std::string text;
  std::string error;
  if (registry.find("..") != std::string::npos || !win32::ReadWholeFile(source.folder / registry, text) ||
      win32::ImportRegistryText(text, &error) != ERROR_SUCCESS) {
    log.Line("registry values not applied: " + registry + " " + error);
    return false;
  }
  log.Line("registry: " + registry);
  return true;
}

int Install(const Request& r, Log& log) {
  const std::u16string package = win32::Utf8ToUtf16(r.target);
  std::string nativePackage;
  std::error_code ec;
  if (!win32::MapPath(package, nativePackage) || !std::filesystem::is_regular_file(nativePackage, ec)) {
    log.Line("package not found: " + r.target);
    return ERROR_INSTALL_FAILURE;
  }
  Sources sources;
  sources.Add({package, std::filesystem::path(nativePackage).parent_path()});
  const std::size_t cut = r.target.find_last_of('\\');
  const std::string packageFolder = cut == std::string::npos ? std::string() : r.target.substr(0, cut + 1);
  for (const std::string& name : SplitList(r.transforms, ';')) {
    const bool hasFolder = name.find_first_of("\\/:") != std::string::npos;
    const std::u16string file = win32::Utf8ToUtf16(hasFolder ? name : packageFolder + name);
    std::string native;
    if (!win32::MapPath(file, native) || !std::filesystem::is_regular_file(native, ec)) {
      log.Line("transform not found: " + name);
      return ERROR_INSTALL_TRANSFORM_FAILURE;
    }
    sources.Add({file, std::filesystem::path(native).parent_path()});
    log.Line("transform: " + name);
  }
  msi::Product product;
  product.productCode = sources.Value(u"Product", u"ProductCode");
  product.upgradeCode = sources.Value(u"Product", u"UpgradeCode");
  product.name = sources.Value(u"Product", u"Name");
  product.version = sources.Value(u"Product", u"Version");
  if (!msi::IsPackageCode(product.productCode)) {
    log.Line("package has no valid product code: " + r.target);
    return ERROR_INSTALL_FAILURE;
  }
  const std::vector<std::string> offered =
      SplitList(win32::Utf16ToUtf8(sources.Value(u"Product", u"Languages")), ',');
  std::string language = r.language;
  if (language.empty() && !offered.empty()) language = offered.front();
  if (!r.language.empty() && !offered.empty() &&
      std::find(offered.begin(), offered.end(), r.language) == offered.end()) {
    log.Line("language not offered: " + r.language);
    return ERROR_INSTALL_LANGUAGE_UNSUPPORTED;
  }
  const std::u16string wideLanguage = win32::Utf8ToUtf16(language);
  std::vector<std::u16string> fileSections{u"Files"}, registrySections{u"Registry"};
  if (!language.empty()) {
    fileSections.push_back(u"Files." + wideLanguage);
    registrySections.push_back(u"Registry." + wideLanguage);
  }
  for (const auto& section : fileSections)
    for (const auto& target : sources.Keys(section)) {
      const auto found = sources.Find(section, target);
      const std::string source = win32::Utf16ToUtf8(found->first);
      std::string nativeTarget;
      if (source.find("..") != std::string::npos || !win32::MapPath(target, nativeTarget)) {
        log.Line("bad file entry: " + win32::Utf16ToUtf8(target));
        return ERROR_INSTALL_FAILURE;
      }
      std::filesystem::create_directories(std::filesystem::path(nativeTarget).parent_path(), ec);
      if (!std::filesystem::copy_file(found->second->folder / source, nativeTarget,
                                      std::filesystem::copy_options::overwrite_existing, ec)) {
        log.Line("cannot copy " + source + ": " + ec.message());
        return ERROR_INSTALL_FAILURE;
      }
      log.Line("file: " + win32::Utf16ToUtf8(target));
    }
  for (const auto& section : registrySections)
    for (const Source& source : sources.List())
      if (!ApplyRegistryFile(source, section, log)) return ERROR_INSTALL_FAILURE;
  for (const auto& component : sources.Keys(u"Components"))
    msi::RecordComponent(component, sources.Value(u"Components", component), product.productCode);
  product.state = INSTALLSTATE_DEFAULT;
  if (!msi::RecordProduct(product) || !msi::RecordProductLanguage(product.productCode, wideLanguage))
    return ERROR_INSTALL_FAILURE;
  log.Line("installed: " + win32::Utf16ToUtf8(product.productCode) + " " +
           win32::Utf16ToUtf8(product.version) + (language.empty() ? "" : " language " + language));
  return sources.Value(u"Product", u"Reboot") == u"1" ? 3010 : 0;
}

int Remove(const Request& r, Log& log) {
  std::u16string code = win32::Utf8ToUtf16(r.target);
  if (!msi::IsPackageCode(code)) code = ProfileValue(code, u"Product", u"ProductCode").value_or(u"");
  if (!msi::FindProduct(code)) {
    log.Line("product not installed: " + r.target);
    return ERROR_UNKNOWN_PRODUCT;
  }
  msi::RemoveProduct(code);
  log.Line("removed: " + win32::Utf16ToUtf8(code));
  return 0;
}

}  // namespace

namespace {

int Run(int argc, char** argv) {
  RecordCall(argc, argv);
  const std::string self = Lower(BaseName(argv[0]));
  int code = 0;
  if (self.rfind("msiexec", 0) != 0) return ScriptedExit(self, code) ? code : 0;

  Request request;
  if (!Parse(argc, argv, request)) return ERROR_INVALID_COMMAND_LINE;
  Log log(request.logFile);
  for (const auto& p : request.properties) log.Line("property: " + p);
  if (ScriptedExit(BaseName(request.target), code)) {
    log.Line("scripted exit: " + std::to_string(code));
    return code;
  }
  code = request.action == 'i' ? Install(request, log) : Remove(request, log);
  log.Line("exit: " + std::to_string(code));
  return code;
}

}  // namespace

// The code goes out in full (3010, 1603): see ExitProcess.
int main(int argc, char** argv) { ExitProcess(static_cast<UINT>(Run(argc, argv))); }
