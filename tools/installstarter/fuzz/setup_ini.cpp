// Reads arbitrary bytes as the bootstrapper's configuration file: the whole model is loaded
// (package choice, requirements, properties, prerequisites, mail-program checks) and the
// property string and a localised message are built from it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "installstarter/conditions.h"
#include "installstarter/ini_handler.h"
#include "testing/scoped_root.h"
#include "win32/path_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testing_support::ScopedRoot root;
  static const std::string native = [] {
    std::string path;
    win32::MapPath(u"C:\\setup.ini", path);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    return path;
  }();
  std::ofstream(native, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  try {
    installstarter::IniHandler ini(u"C:\\setup.ini");
    const std::u16string properties = ini.PropertyString();
    if (!properties.empty() && properties.back() != u' ') __builtin_trap();
    if (ini.prerequisites().size() != ini.runChecks().size()) __builtin_trap();
    ini.Localize(u"@FailMessage");
    ini.IsFirstRun();
  } catch (const installstarter::ConfigurationError&) {
    // a malformed version condition: refused, as intended
  }
  return 0;
}
