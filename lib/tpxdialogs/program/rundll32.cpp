// The control panel's runner: "rundll32 shell32.dll,Control_RunDLL <applet module>" loads the
// applet module and runs its control-panel entry as the control panel does.
#include <cstdio>
#include <string>

#include "tpxdialogs/tpx_applet.h"
#include "win32/desktop_program.h"

int main(int argc, char** argv) {
  win32::StartDesktopProgram(argc, argv);
  if (argc < 3 || std::string(argv[1]) != "shell32.dll,Control_RunDLL") {
    std::fprintf(stderr, "usage: rundll32 shell32.dll,Control_RunDLL <applet module>\n");
    return 1;
  }
  std::string path = argv[2];
  for (int i = 3; i < argc; ++i) path += std::string(" ") + argv[i];
  return tpxdlg::RunControlPanelApplet(path, nullptr, nullptr);
}
