// The exported dialogs of the connection settings applet module, for programs built without the
// library's own dialogs: the configuration sheet, and the login with profile selection.
#include "tpxclient/tpx_login.h"
#include "tpxdialogs/tpx_config.h"
#include "win32/module.h"

namespace {

void AppletConfigDlg() { tpx::configure(nullptr); }

unsigned char AppletLoginDlg(int silent, const char* profile, tpx::LoginRecord* record) {
  return tpx::login_binding(silent != 0, profile, record, true) ? 1 : 0;
}

}  // namespace

namespace tpxdlg {

void RegisterAppletExports() {
  HMODULE applet = win32::RegisterResourceModule("TpxCfg.cpl");
  win32::RegisterModuleExport(applet, "ConfigDlg", reinterpret_cast<FARPROC>(&AppletConfigDlg));
  win32::RegisterModuleExport(applet, "LoginDlg", reinterpret_cast<FARPROC>(&AppletLoginDlg));
}

}  // namespace tpxdlg
