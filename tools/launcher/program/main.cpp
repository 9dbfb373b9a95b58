// launcher: serves this user's fax pipe; "-kill" stops the running one.
#include <string>

#include "launcher/launcher.h"
#include "launcher/port_settings.h"
#include "launcher/send.h"
#include "win32/desktop_program.h"

int main(int argc, char** argv) {
  win32::StartDesktopProgram(argc, argv);
  std::string line;
  for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + std::string(argv[i]);
  launcher::InstallSendMethods();
  launcher::SetPortSettingsRoutine(launcher::EditPortSettings);
  return launcher::LauncherMain(line);
}
