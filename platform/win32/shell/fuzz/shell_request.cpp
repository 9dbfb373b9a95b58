// Feeds arbitrary text to the ShellExecute table as "verb|file|parameters|registered command"
// (UTF-16): it must answer or refuse cleanly, and a command it chooses must survive the trip
// through a command line unchanged. The same bytes, as a program file, go to the executable
// type reader.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/scoped_root.h"
#include "win32/path_map.h"
#include "win32/process.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"
#include "win32/shell_model.h"

namespace {

// Cuts at the first three bars only, so the last field keeps any later ones: "open|a.fz||x|y"
// gives "open", "a.fz", "" and "x|y".
std::vector<std::u16string> FuzzFields(const std::u16string& text) {
  std::vector<std::u16string> fields;
  std::size_t start = 0;
  while (fields.size() < 3) {
    const std::size_t bar = text.find(u'|', start);
    if (bar == std::u16string::npos) break;
    fields.push_back(text.substr(start, bar - start));
    start = bar + 1;
  }
  fields.push_back(text.substr(start));
  // Pads short input with empty fields, since the caller reads f[0] to f[3] unchecked.
  fields.resize(4);
  return fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static testing_support::ScopedRoot root;
  // Runs once per process. The document has to exist, or a request for it would end as a missing
  // file before its association is looked up.
  static const bool ready = [] {
    std::string native;
    if (!win32::MapPath(u"C:\\docs\\f.fz", native)) return false;
    std::filesystem::create_directories(std::filesystem::path(native).parent_path());
    std::ofstream(native) << "x";
    win32::ScopedHKey ext;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, u".fz", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, ext.receive(), nullptr) != ERROR_SUCCESS)
      return false;
    // 14 bytes: six letters and the null, two bytes each.
    RegSetValueExW(ext.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(u"fzfile"), 14);
    return true;
  }();
  if (!ready) __builtin_trap();

  std::u16string text;
  // Low byte first; an odd last byte is dropped. Writing i + 1 < size, not i < size - 1, keeps
  // empty input from wrapping around.
  for (std::size_t i = 0; i + 1 < size; i += 2) text += char16_t(data[i] | (data[i + 1] << 8));
  const std::vector<std::u16string> f = FuzzFields(text);
  win32::ScopedHKey key;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, u"fzfile\\shell\\open\\command", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.receive(),
                      nullptr) == ERROR_SUCCESS) {
    // The key outlives the call, so every input overwrites the command, with an empty one if need
    // be, and none is left from the input before.
    RegSetValueExW(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(f[3].c_str()),
                   static_cast<DWORD>((f[3].size() + 1) * sizeof(char16_t)));
    key.reset();
  }

  win32::ShellExecuteRequest request;
  request.verb = f[0];
  request.file = f[1];
  request.parameters = f[2];
  request.directory = u"C:\\docs";
  win32::ShellCommand command;
  if (win32::ResolveShellRequest(request, command) == ERROR_SUCCESS && command.target != win32::ShellTarget::Print) {
    if (command.program.empty() && command.target != win32::ShellTarget::Refused) __builtin_trap();
    std::vector<std::u16string> argv{command.program};
    argv.insert(argv.end(), command.arguments.begin(), command.arguments.end());
    const std::u16string line = win32::JoinCommandLine(argv);
    // The program takes part as argv[0], so a space or quote in any element must not split or
    // merge arguments.
    if (!line.empty() && win32::SplitCommandLine(line) != argv) __builtin_trap();
  }

  std::string exe;
  if (!win32::MapPath(u"C:\\docs\\p.exe", exe)) __builtin_trap();
  // The temporary stream closes at the end of this statement, so the bytes are on file before the
  // type is read.
  std::ofstream(exe, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  SHGetFileInfoW(u"C:\\docs\\p.exe", 0, nullptr, 0, SHGFI_EXETYPE);
  return 0;
}
