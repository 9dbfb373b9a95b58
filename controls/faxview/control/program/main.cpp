// VantorelFaxviewHost: the fax viewer control on its own, in a top-level window.
//
//     VantorelFaxviewHost [--edit] <fax file>
//
// opens the file in the control (--edit offers the annotation tools) and runs until the window
// is closed; closing asks to save changes. With a display named (VELDRA_DISPLAY or DISPLAY) the
// window shows there; "--headless" keeps it off any display.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "com/objbase.h"
#include "faxview/module.h"
#include "faxview_control/host_window.h"
#include "win32/desktop_program.h"
#include "win32/path_map.h"
#include "win32/utf.h"

namespace {

constexpr char kUsage[] =
    "usage: VantorelFaxviewHost [--edit] <fax file>\n"
    "  --edit   offers the annotation tools and the stamps\n";

class CFaxviewHostApp : public CVantorelFaxviewApp {
 public:
  std::u16string path;
  BOOL editMode = FALSE;
  BOOL InitInstance() override {
    if (!CVantorelFaxviewApp::InitInstance()) return FALSE;
    if (!COleObjectFactory::RegisterAll()) return FALSE;
    auto* host = new CFaxViewerHostWnd;
    if (!host->CreateHost(CRect(40, 40, 840, 700))) {
      delete host;
      return FALSE;
    }
    m_pMainWnd = host;
    host->OpenFax(path.c_str(), editMode);
    host->ShowWindow(SW_SHOWNORMAL);
    host->UpdateWindow();
    return TRUE;
  }
  int ExitInstance() override {
    COleObjectFactory::RevokeAll();
    return CVantorelFaxviewApp::ExitInstance();
  }
};

}  // namespace

int main(int argc, char** argv) {
  win32::StartDesktopProgram(argc, argv);
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const bool edit = argc == 3 && std::strcmp(argv[1], "--edit") == 0;
  if (argc != (edit ? 3 : 2) || argv[argc - 1][0] == '-') {
    std::fputs(kUsage, stderr);
    return 2;
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  CFaxviewHostApp app;
  // A path with a drive letter is the program's own already; any other one is of this file system.
  const std::string file = argv[argc - 1];
  const bool windowsPath = file.size() >= 2 && file[1] == ':';
  app.path = windowsPath ? win32::Utf8ToUtf16(file) : win32::NativeToWindows(std::filesystem::absolute(file).string());
  app.editMode = edit;
  const int code = app.WinMain(nullptr, u"", SW_SHOWNORMAL);
  CoUninitialize();
  win32::EndDesktopProgram();
  return code;
}
