// The binding to the connection settings applet: its module is found through the registry and
// made the current resource module while the library's sheet and dialogs run.
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "tpxclient/login_profiles.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/tpx_connection.h"
#include "tpxdialogs/tpx_config.h"
#include "tpxdialogs/tpx_dialogs.h"
#include "win32/module.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"
#include "win32/shellapi.h"

namespace {

// Finds the applet module, runs the settings sheet, the password dialog and the login on its
// resources, and reports how they ended through one configuration error code. An AppletModule
// spans each dialog run: building it loads the module and switches the resource handle, and its
// destructor copies the configuration error into the library's last error. Each path therefore
// sets that error before it returns, mostly through BindingFail. The sheet and the wizard fill the
// shared working copies when their pages are constructed and empty them after DoModal. A static
// initializer registers the login binding and the applet's exports before main runs.
std::atomic<std::uint32_t> g_config_error{0};

std::string BindingRegistryText(HKEY root, const char* path, const char* value) {
  win32::ScopedHKey key;
  if (RegOpenKeyExA(root, path, 0, KEY_READ, key.receive()) != ERROR_SUCCESS) return {};
  char buffer[1024] = {};
  // One byte is held back so that the buffer keeps a closing NUL. Stored text may come with or
  // without its own NUL, which is why strnlen sets the length; a value over 1023 bytes makes the
  // query fail and reads as empty.
  DWORD size = sizeof buffer - 1, type = 0;
  const LSTATUS rc = RegQueryValueExA(key.get(), value, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  key.reset();
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
  return std::string(buffer, strnlen(buffer, size));
}

// The applet module while a sheet or dialog runs: loaded, made the resource module, and both
// undone at the end; the configuration error then becomes the last error.
class AppletModule {
 public:
  // If loading fails, module_ stays null, the resource handle is left alone and load_config_dll
  // has already set the error, so callers just test the object and return false.
  AppletModule() : module_(tpx::load_config_dll(tpx::find_config_dll())) {
    if (module_) {
      previous_ = AfxGetResourceHandle();
      AfxSetResourceHandle(module_);
    }
  }
  ~AppletModule() {
    if (module_) {
      // The old handle goes back before the module is freed, so that the current resource handle
      // never names an unloaded module.
      AfxSetResourceHandle(previous_);
      FreeLibrary(module_);
    }
    // Runs after the return value has been worked out and overwrites the last error, so a function
    // holding an AppletModule has to report its outcome through set_config_error.
    tpx::set_last_error(tpx::config_error());
  }
  AppletModule(const AppletModule&) = delete;
  AppletModule& operator=(const AppletModule&) = delete;
  explicit operator bool() const { return module_ != nullptr; }

 private:
  HMODULE module_;
  HINSTANCE previous_ = nullptr;
};

CWnd* BindingParent(HWND parent) { return parent ? CWnd::FromHandle(parent) : AfxGetMainWnd(); }

bool BindingFail(std::uint32_t code) {
  // Both codes are set because some callers fail before they have an AppletModule, whose
  // destructor would otherwise copy the one into the other.
  tpx::set_config_error(code);
  tpx::set_last_error(code);
  return false;
}

// The first-run wizard: the server page, then the profile page (first when servers exist).
bool FirstRunWizard() {
  AppletModule applet;
  if (!applet) return false;
  if (AfxMessageBox(tpxdlg::Text(1101).GetString(), MB_OKCANCEL | MB_ICONINFORMATION) != IDOK)
    return BindingFail(tpx::kConfigCancelled);
  // The profile page must be constructed first although it is added second: its constructor loads
  // the hidden server names that CPropServer's constructor filters by.
  CPropProfile profiles;
  CPropServer servers;
  CDefaultFontPropertySheet sheet(tpxdlg::Text(3).GetString(), AfxGetMainWnd(),
                                  tpxdlg::Working().servers.empty() ? 0 : 1);
  sheet.AddPage(&servers);
  sheet.AddPage(&profiles);
  sheet.SetWizardMode();
  const INT_PTR result = sheet.DoModal();
  tpxdlg::Working() = {};
  // A wizard ends in ID_WIZFINISH, not IDOK, so any other result counts as cancelled.
  if (result != ID_WIZFINISH) return BindingFail(tpx::kConfigCancelled);
  tpx::set_config_error(0);
  return true;
}

void BindingFill(tpx::LoginRecord* record, const tpx::LoginProfile& profile, const std::string& user,
                 std::uint32_t key, const std::string& text, bool isDefault) {
  // Zeroing the record first gives each text field its closing NUL, since strncpy copies at most
  // size - 1 characters and adds none when it cuts a longer text.
  std::memset(record, 0, sizeof *record);
  std::strncpy(record->profile, profile.name().c_str(), sizeof record->profile - 1);
  std::strncpy(record->server, profile.server().c_str(), sizeof record->server - 1);
  std::strncpy(record->user, user.c_str(), sizeof record->user - 1);
  record->key = key;
  std::strncpy(record->text, text.c_str(), sizeof record->text - 1);
  record->is_default = isDefault ? 1 : 0;
}

const bool g_binding_installed = [] {
  tpx::SetLoginBinding(&tpx::login_binding);
  tpxdlg::RegisterAppletExports();
  return true;
}();

}  // namespace

extern "C" {
// Keeps this object (and with it the login binding) in every program that links the library.
int veldra_tpxdialogs_binding = 1;
}

namespace tpx {

std::uint32_t config_error() { return g_config_error.load(); }
void set_config_error(std::uint32_t code) { g_config_error.store(code); }

std::string find_config_dll() {
  // Listed in order of preference: the control panel's own registration, then the user's setting,
  // then the machine's, then the machine's 32-bit view. All four are read before the first one is
  // tried.
  const std::string candidates[] = {
      BindingRegistryText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Control Panel\\Cpls",
                          "TpxCfg"),
      BindingRegistryText(HKEY_CURRENT_USER, "SOFTWARE\\Vantorel AG\\Tpx\\ServiceProvider", "ConfigDll"),
      BindingRegistryText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantorel AG\\Tpx\\ServiceProvider", "ConfigDll"),
      BindingRegistryText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Wow6432Node\\Vantorel AG\\Tpx\\ServiceProvider", "ConfigDll"),
  };
  for (const std::string& path : candidates) {
    if (path.empty()) continue;
    // A trial load, so that a stale entry is passed over in favour of the next one. The module is
    // released again because the caller loads it by the returned path.
    if (HMODULE module = LoadLibraryA(path.c_str())) {
      FreeLibrary(module);
      return path;
    }
  }
  return {};
}

HMODULE load_config_dll(const std::string& path) {
  if (path.empty()) return set_config_error(kConfigNotInstalled), nullptr;
  HMODULE module = LoadLibraryA(path.c_str());
  if (!module) {
    const DWORD error = GetLastError();
    // A missing file, or a failure that left no error code, is reported as not installed; other
    // codes, such as that of a damaged module, are passed on unchanged.
    set_config_error(error == ERROR_MOD_NOT_FOUND || error == 0 ? kConfigNotInstalled : error);
    return nullptr;
  }
  set_config_error(0);
  return module;
}

// The API lock is not held while the sheet runs: the pages call the API themselves, and another
// thread of the program must not wait for a dialog the user may leave open.
bool configure(HWND parent) {
  if (state() == kNotStarted) return BindingFail(kErrorWrongState);
  AppletModule applet;
  if (!applet) return false;
  // Construction order matters here as in the wizard: CPropServer reads the hidden names that
  // CPropProfile loads into the working copies.
  CPropProfile profiles;
  CPropServer servers;
  CPropAdvanced advanced;
  CDefaultFontPropertySheet sheet(tpxdlg::Text(3).GetString(), BindingParent(parent));
  sheet.AddPage(&profiles);
  sheet.AddPage(&servers);
  sheet.AddPage(&advanced);
  const INT_PTR result = sheet.DoModal();
  // The pages have written their changes by now, or the user has cancelled. Emptying the copies
  // keeps unsaved edits from outliving the sheet.
  tpxdlg::Working() = {};
  if (result != IDOK) return BindingFail(kConfigCancelled);
  set_config_error(0);
  return true;
}

bool password_dialog(const char* server, const char* user, const char* current_text, std::uint32_t* key_out,
                     std::string* text_out, HWND parent) {
  (void)current_text;
  if (state() == kNotStarted) return BindingFail(kErrorWrongState);
  AppletModule applet;
  if (!applet) return false;
  CDlgPassword dialog(server ? server : "", "", user ? user : "", BindingParent(parent));
  if (dialog.DoModal() != IDOK) return BindingFail(kConfigCancelled);
  // Both outputs are optional and are written only after OK, so on failure or cancel the caller's
  // values stay as they were.
  if (key_out) *key_out = dialog.result_key();
  if (text_out) *text_out = dialog.result_text();
  set_config_error(0);
  return true;
}

bool spawn_cpl() {
  const std::string path = find_config_dll();
  if (path.empty()) return BindingFail(kConfigNotInstalled);
  const std::string parameters = "shell32.dll,Control_RunDLL " + path;
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteA(nullptr, "open", "rundll32", parameters.c_str(), nullptr, SW_SHOWNORMAL));
  // ShellExecute reports success by a value above 32. True means only that the runner was
  // launched; the sheet runs in that process and its outcome is not known here.
  return result > 32;
}

bool login_binding(bool silent, const char* profile_name, LoginRecord* record, bool dialog) {
  // The profile choice belongs to the connection settings applet: without it (none installed or
  // configured) there is no login, silent or not.
  AppletModule applet;
  if (!applet) return false;
  LoginRecord local{};
  LoginRecord* out = record ? record : &local;
  std::vector<LoginProfile> profiles;
  std::string default_name;
  getProfiles(profiles, default_name);
  if (profiles.empty()) {
    if (!FirstRunWizard()) return false;
    // The wizard saves through the profile store, so the list is read again; if it is still empty
    // there is nothing to log in with, which counts as cancelled.
    getProfiles(profiles, default_name);
    if (profiles.empty()) return BindingFail(kConfigCancelled);
  }
  const std::string wanted = profile_name ? profile_name : "";
  LoginProfile chosen;
  if (silent) {
    const LoginProfile* p = nullptr;
    for (const LoginProfile& q : profiles)
      if (!wanted.empty() && q.name() == wanted) p = &q;
    // A missing or incomplete wanted profile gives way to the default one. If no default matches
    // either, an incomplete wanted profile stays in p: it is not validated, but still fills in the
    // dialog.
    if (!p || p->IsIncomplete())
      for (const LoginProfile& q : profiles)
        if (q.name() == default_name) p = &q;
    if (p) {
      chosen = *p;
      // A silent login needs a stored key, unless the profile names no user at all; otherwise the
      // password has to be asked for. Bit 0x01 of the result marks success, and the record is
      // filled only then.
      if ((p->key() != 0 || p->user().empty()) && !p->IsIncomplete()) {
        const int result = validate(p->server().c_str(), p->user().c_str(), p->key(), p->text().c_str(), true);
        if (result & 0x01) {
          BindingFill(out, *p, user(false), p->key(), p->text(), p->name() == default_name);
          set_config_error(0);
          return true;
        }
      }
    }
  }
  if (!dialog) return BindingFail(kConfigCancelled);
  // With nothing chosen, the requested name is still passed on to the dialog; this is also the
  // normal case when the login is not silent.
  if (chosen.name().empty()) chosen.set_name(wanted);
  CDlgLogin login(profile_editing(), profiles, default_name, chosen, true, AfxGetMainWnd());
  if (login.DoModal() != IDOK) return BindingFail(kConfigCancelled);
  std::string text;
  const std::uint32_t key = login.GetResult(text);
  BindingFill(out, chosen, user(false), key, text, chosen.name() == default_name);
  // The record has its own copy by now, so the local one is wiped before the message box below can
  // keep this function open.
  tpxdlg::Wipe(text);
  if (login.validation_flags() & 0x40) AfxMessageBox(tpxdlg::Text(1117).GetString(), MB_OK | MB_ICONEXCLAMATION);
  set_config_error(0);
  return true;
}

}  // namespace tpx
