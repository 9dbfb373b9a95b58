// The binding to the connection settings applet: finding and loading its module, the
// configuration sheet, the first-run wizard, the password dialog, opening the applet through the
// control panel, and the login with profile selection and dialog that tpx::login runs.
#pragma once

#include <cstdint>
#include <string>

#include "tpxclient/tpx_login.h"
#include "win32/window.h"

namespace tpx {

inline constexpr std::uint32_t kConfigNotInstalled = kErrorAppletNotInstalled;
inline constexpr std::uint32_t kConfigCancelled = 20011;

// The path of the applet module, empty when none loads.
std::string find_config_dll();
// Null with the configuration error 20004 (empty path, not found) or the system's error.
HMODULE load_config_dll(const std::string& path);
// The configuration sheet (profiles, servers, advanced); true on OK. Needs a started API.
bool configure(HWND parent);
// The password change for a profile; true when the server took the new password, whose key and
// protected text are then given. Needs a started API.
bool password_dialog(const char* server, const char* user, const char* current_text, std::uint32_t* key_out,
                     std::string* text_out, HWND parent);
// Opens the applet through the control panel; false with 20004 when it is not found.
bool spawn_cpl();
// The profile selection of a login: silent with a stored password when it can, else the login
// dialog (when allowed); the first-run wizard when no profile exists.
bool login_binding(bool silent, const char* profile, LoginRecord* record, bool dialog);
std::uint32_t config_error();
void set_config_error(std::uint32_t code);

}  // namespace tpx

namespace tpxdlg {
// The applet module's exported dialogs for programs without the library's own (ConfigDlg: the
// configuration sheet; LoginDlg: the login's profile selection). Done once at start-up.
void RegisterAppletExports();
}  // namespace tpxdlg
