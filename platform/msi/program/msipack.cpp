// msipack: builds a package of the installer stand-in's form (see msiexec.cpp) from files.
//   msipack --out <folder> --name <file.msi> --product-code {...} --upgrade-code {...}
//           --product-name <text> --version <text> [--reboot]
//           [--component {code}=<key path>]... [--file <native file>=<Windows target path>]...
//           [--registry <native file of registry text>]
// The package and a copy of each file go into the output folder; msiexec installs each copy to
// its target.
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "msi/msi.h"
#include "win32/utf.h"

namespace {

constexpr const char* kUsage =
    "usage: msipack --out <folder> --name <file.msi> --product-code {code} --upgrade-code {code}\n"
    "               --product-name <text> --version <text> [--reboot]\n"
    "               [--component {code}=<key path>]... [--file <native file>=<Windows target>]...\n"
    "               [--registry <file of registry text>]\n";

// Returns 2, which main passes on as the exit code for a bad command line, while a failed copy or
// write exits with 1.
int Usage(const char* problem) {
  std::fprintf(stderr, "msipack: %s\n%s", problem, kUsage);
  return 2;
}

// A value written to a profile file must stay on one line and keep its leading and trailing text.
bool FitsProfile(const std::string& text) {
  // A CR or LF would end the line early, and the rest of the text would then stand in the package
  // as a line of its own. An empty text passes.
  return text.find_first_of("\r\n") == std::string::npos && text.find('\0') == std::string::npos;
}

}  // namespace

// All options except the --file targets are checked before the output folder is touched. The
// package itself is written last, after every copy has succeeded.
int main(int argc, char** argv) {
  std::string registry, out, name, productCode, upgradeCode, productName, version;
  bool reboot = false;
  std::vector<std::pair<std::string, std::string>> components, files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument and moves i onto it, so the loop's own ++i then passes it. It fails
    // only when the option comes last. A repeated single option keeps its last value.
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    auto pair = [&](std::vector<std::pair<std::string, std::string>>& into) {
      std::string v;
      if (!value(v)) return false;
      // Splits at the first '=', and neither side may be empty. {code}=C:\a=b gives {code} and
      // C:\a=b, so a source file name cannot hold an '=' while a key path can.
      const auto eq = v.find('=');
      if (eq == std::string::npos || eq == 0 || eq + 1 == v.size()) return false;
      into.emplace_back(v.substr(0, eq), v.substr(eq + 1));
      return true;
    };
    bool ok = true;
    if (a == "--help") {
      std::printf("%s", kUsage);
      return 0;
    } else if (a == "--out") ok = value(out);
    else if (a == "--name") ok = value(name);
    else if (a == "--product-code") ok = value(productCode);
    else if (a == "--upgrade-code") ok = value(upgradeCode);
    else if (a == "--product-name") ok = value(productName);
    else if (a == "--version") ok = value(version);
    else if (a == "--reboot") reboot = true;
    else if (a == "--registry") ok = value(registry);
    else if (a == "--component") ok = pair(components);
    else if (a == "--file") ok = pair(files);
    else return Usage(("unknown option " + a).c_str());
    if (!ok) return Usage(("bad value for " + a).c_str());
  }
  // A name without a slash or backslash keeps the package directly inside the output folder.
  if (out.empty() || name.empty() || name.find_first_of("/\\") != std::string::npos)
    return Usage("--out and a plain --name are required");
  // An empty product code fails this test, so --product-code is in effect required. The upgrade
  // code may be left out, and is checked only when given.
  if (!msi::IsPackageCode(win32::Utf8ToUtf16(productCode)) ||
      (!upgradeCode.empty() && !msi::IsPackageCode(win32::Utf8ToUtf16(upgradeCode))))
    return Usage("codes are {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}");
  for (const auto& [code, keyPath] : components)
    if (!msi::IsPackageCode(win32::Utf8ToUtf16(code)) || !FitsProfile(keyPath))
      return Usage("bad --component");
  if (!FitsProfile(productName) || !FitsProfile(version)) return Usage("texts must be one line");

  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  std::string fileLines;
  std::vector<std::string> copied;
  for (const auto& [source, target] : files) {
    std::string copy = std::filesystem::path(source).filename().string();
    // The copies share one folder, so equal file names must be told apart. Sources a/x.dll,
    // b/x.dll and c/x.dll become x.dll, 1_x.dll and 2_x.dll.
    for (int n = 1; std::find(copied.begin(), copied.end(), copy) != copied.end(); ++n)
      copy = std::to_string(n) + "_" + std::filesystem::path(source).filename().string();
    // The package line is target=copy, so a further '=' in either part would make it unclear where
    // to split.
    if (!FitsProfile(target) || target.find('=') != std::string::npos || copy.find('=') != std::string::npos)
      return Usage("bad --file");
    if (!std::filesystem::copy_file(source, std::filesystem::path(out) / copy,
                                    std::filesystem::copy_options::overwrite_existing, ec)) {
      std::fprintf(stderr, "msipack: cannot copy %s: %s\n", source.c_str(), ec.message().c_str());
      return 1;
    }
    copied.push_back(copy);
    // The order turns round here: the option gives source=target, while the package lists the
    // target first and then the name of the copy.
    fileLines += target + "=" + copy + "\n";
  }
  // The copy has a fixed name because the [Registry] section written below refers to registry.txt,
  // whatever the source was called.
  if (!registry.empty() && !std::filesystem::copy_file(registry, std::filesystem::path(out) / "registry.txt",
                                                       std::filesystem::copy_options::overwrite_existing, ec)) {
    std::fprintf(stderr, "msipack: cannot copy %s: %s\n", registry.c_str(), ec.message().c_str());
    return 1;
  }
  // Binary mode keeps each \n as written on every platform, and trunc drops the content of an
  // earlier package of the same name.
  std::ofstream package(std::filesystem::path(out) / name, std::ios::binary | std::ios::trunc);
  package << "[Product]\nProductCode=" << productCode << "\nUpgradeCode=" << upgradeCode
          << "\nName=" << productName << "\nVersion=" << version << "\nReboot=" << (reboot ? 1 : 0)
          << "\n[Components]\n";
  for (const auto& [code, keyPath] : components) package << code << "=" << keyPath << "\n";
  package << "[Files]\n" << fileLines;
  if (!registry.empty()) package << "[Registry]\nFile=registry.txt\n";
  package.close();
  // A failed open, write or closing flush leaves the stream in a failed state, so this one test
  // after close covers them all.
  if (!package) {
    std::fprintf(stderr, "msipack: cannot write the package\n");
    return 1;
  }
  return 0;
}
