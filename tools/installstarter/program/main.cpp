// InstallStarter: installs the package its configuration file names, with its prerequisites.
#include <string>
#include <vector>

#include "installstarter/bootstrapper.h"
#include "win32/desktop_program.h"
#include "win32/module.h"
#include "win32/path_map.h"
#include "win32/process.h"
#include "win32/utf.h"

// The program name goes in as a plain first word so that JoinCommandLine quotes the real arguments
// again as one command line; it is then cut off with the blank after it. Without arguments nothing
// follows the name and the text stays empty.
int main(int argc, char** argv) {
  win32::StartDesktopProgram(argc, argv);
  std::vector<std::u16string> words{u"InstallStarter"};
  for (int i = 1; i < argc; ++i) words.push_back(win32::Utf8ToUtf16(argv[i]));
  const std::u16string line = win32::JoinCommandLine(words);
  const std::u16string arguments = line.size() > words[0].size() ? line.substr(words[0].size() + 1) : u"";
  std::vector<WCHAR> path(4096);
  // n is the length without the terminator, so only the filled part of the buffer is converted.
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), 4096);
  const std::u16string self = win32::NativeToWindows(win32::Utf16ToUtf8(std::u16string(path.data(), n)));
  ExitProcess(static_cast<UINT>(installstarter::BootstrapperMain(arguments, self)));
}
