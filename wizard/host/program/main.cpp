// AcdConfiguratorHost: the configurator as its owner runs it.
//
//     AcdConfiguratorHost --register <module>   registers the configurator module's classes
//     AcdConfiguratorHost <login profile>       logs in and opens the users sheet
//     AcdConfiguratorHost --calendar <login profile>
//                                               logs in and opens the calendar profiles sheet
//     AcdConfiguratorHost --groups <login profile>
//                                               logs in and opens the ACD groups sheet
//
// The sheet forms show the owner window "Acd Configurator" and over it their sheet; they print
// how the sheet ended (the users sheet also the users it lists), and exit with 0 after OK, 1
// after Cancel, 2 when the sheet could not be shown.
#include <cstdio>
#include <cstring>
#include <string>

#include "com/objbase.h"
#include "wizard_host/host.h"
#include "win32/desktop_program.h"
#include "win32/syscolor.h"
#include "win32/window.h"
#include "win32/winuser.h"

#ifdef VELDRA_LINKED_CONFIGURATOR
#include "configurator/module.h"
#include "win32/module.h"
#endif

namespace {

constexpr char kUsage[] =
    "usage: AcdConfiguratorHost --register <module> | <login profile> | --calendar <login profile> |\n"
    "                           --groups <login profile>\n"
    "  --register <module>          registers the configurator module's classes\n"
    "  <login profile>              logs in and opens the users sheet\n"
    "  --calendar <login profile>   logs in and opens the calendar profiles sheet\n"
    "  --groups <login profile>     logs in and opens the ACD groups sheet\n";

HWND MakeOwner() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_APPWORKSPACE + 1));
  wc.lpszClassName = u"AcdConfiguratorHost";
  RegisterClassW(&wc);
  return CreateWindowExW(0, u"AcdConfiguratorHost", u"Acd Configurator", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40,
                         640, 480, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  win32::StartDesktopProgram(argc, argv);
#ifdef VELDRA_LINKED_CONFIGURATOR
  // Without shared objects the configurator is linked in, served under its module's name.
  const HMODULE linked = win32::RegisterResourceModule("AcdConfigurator.dll");
  configurator::ModuleInit(linked);
  win32::RegisterModuleExport(linked, "DllRegisterServer", reinterpret_cast<FARPROC>(&configurator::ModuleRegisterServer));
  com::RegisterLinkedServer(u"AcdConfigurator.dll", configurator::ModuleGetClassObject,
                            configurator::ModuleCanUnloadNow);
#endif
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const bool registering = argc >= 2 && std::strcmp(argv[1], "--register") == 0;
  const bool calendar = argc >= 2 && std::strcmp(argv[1], "--calendar") == 0;
  const bool groups = argc >= 2 && std::strcmp(argv[1], "--groups") == 0;
  const bool optioned = registering || calendar || groups;
  if (argc != 2 + (optioned ? 1 : 0) || (!optioned && argv[1][0] == '-')) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int code = 2;
  if (registering) {
    std::string error;
    code = wizard_host::RegisterModule(argv[2], &error) ? 0 : 1;
    if (code != 0) std::fprintf(stderr, "AcdConfiguratorHost: %s\n", error.c_str());
  } else {
    const HWND owner = MakeOwner();
    const wizard_host::SheetRun run = calendar ? wizard_host::ShowCalendarProfilesSheet(owner, argv[2])
                                      : groups   ? wizard_host::ShowACDGroupsSheet(owner, argv[2])
                                                 : wizard_host::ShowUsersSheet(owner, argv[1]);
    const char* sheet = calendar ? "calendar profiles sheet" : groups ? "ACD groups sheet" : "users sheet";
    for (const std::string& user : run.users) std::printf("user: %s\n", user.c_str());
    if (run.error.empty()) {
      std::printf("%s: %s\n", sheet, run.result == S_OK ? "OK" : "Cancel");
      code = run.result == S_OK ? 0 : 1;
    } else {
      std::fprintf(stderr, "AcdConfiguratorHost: %s\n", run.error.c_str());
    }
    std::fflush(stdout);
    DestroyWindow(owner);
  }
  CoUninitialize();
  return code;
}
