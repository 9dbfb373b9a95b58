// The connection settings applet module's exports: the control-panel entry CPlApplet, the
// configuration sheet (ConfigDlg) and the login with profile selection (LoginDlg) for programs
// that call them directly, and the transaction callbacks that drop what arrives.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "foundation/zyq_client.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/tpx_connection.h"
#include "tpxclient/tpx_login.h"
#include "tpxdialogs/tpx_applet.h"
#include "tpxdialogs/tpx_config.h"
#include "win32/locale.h"
#include "win32/module.h"
#include "win32/msgbox.h"
#include "win32/osversion.h"
#include "win32/resources.h"
#include "win32/utf.h"
#include "win32/read_file.h"

namespace {

// Serves the control panel's messages and the directly called entry points of the applet.
// RegisterAppletExports registers the resource module in g_applet and then its entry points;
// RunControlPanelApplet plays the host, sending CPL_INIT first and CPL_EXIT last. A double-click
// reaches AppletConfigure, which checks that the service is there, opens an AppletSession and
// hands over to tpx::configure; the direct sheet entry goes the same way, the login entry to
// tpx::login_binding. CPL_INIT and CPL_EXIT form a pair over the saved languages and g_app, so
// what one sets up the other takes down on the same thread.
HMODULE g_applet = nullptr;
// The thread's preferred interface languages before CPL_INIT, put back at CPL_EXIT (empty:
// nothing saved).
std::u16string g_savedUiLanguages;
// Set only when CPL_INIT found no application object in the process, so CPL_EXIT deletes the
// applet's own object and leaves a host program's alone.
CTpxCfgApp* g_app = nullptr;
// Backs m_lpCmdLine, which points into this string; it must stay unchanged for as long as g_app
// lives.
std::u16string g_appCommandLine;

// The process's arguments after the program, as one command line (quoted where they hold blanks).
std::u16string ProcessArguments() {
  const std::string all = win32::ReadWholeFile("/proc/self/cmdline").value_or(std::string());
  std::string line;
  // Arguments in /proc/self/cmdline each end in a NUL, and the first one is the program, so the
  // walk starts at the first NUL. For prog, "a b" and c the file holds 11 bytes: the NUL at 4
  // starts "a b", the one at 8 starts c, and the one at 10 is the last byte, which ends the loop
  // with "a b" c.
  std::size_t at = all.find('\0');
  while (at != std::string::npos && at + 1 < all.size()) {
    const std::size_t end = all.find('\0', at + 1);
    const std::string arg = all.substr(at + 1, (end == std::string::npos ? all.size() : end) - at - 1);
    if (!line.empty()) line += ' ';
    line += arg.find(' ') != std::string::npos ? '"' + arg + '"' : arg;
    at = end;
  }
  return win32::Utf8ToUtf16(line);
}

CZyqClient& AppletLog() {
  // The log object is never deleted, so it can still be used while other static objects are being
  // destroyed at exit.
  static CZyqClient* log = new CZyqClient("TpxCfg");
  return *log;
}

std::u16string AppletText(UINT id) {
  char16_t buffer[512] = {};
  const int n = LoadStringW(g_applet, id, buffer, 512);
  return std::u16string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

int AppletBox(HWND owner, UINT textId, UINT icon, unsigned code = 0, bool withCode = false) {
  std::u16string text = AppletText(textId);
  if (withCode) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%u", code);
    // Only the first %u is replaced; a text without the placeholder is shown as it is, without the
    // code.
    const std::size_t at = text.find(u"%u");
    if (at != std::u16string::npos) text.replace(at, 2, win32::Utf8ToUtf16(digits));
  }
  return MessageBoxW(owner, text.c_str(), AppletText(tpxdlg::kAppletCaption).c_str(), MB_OK | icon);
}

bool AppletVistaOrLater() {
  OSVERSIONINFOEXA info{};
  info.dwOSVersionInfoSize = sizeof info;
  return GetVersionExA(&info) && info.dwMajorVersion >= 6;
}

// Starts the client library unless this process has it started already: one start serves the
// sheet, and only the caller that started it cleans it up.
class AppletSession {
 public:
  AppletSession(const char* applet, HMODULE host) {
    // Sessions nest: AppletConfigDlg opens one and AppletConfigure another inside it. The inner
    // one finds the library started, leaves started_ false and so does not clean up under the
    // outer one.
    if (tpx::state() != tpx::kNotStarted) {
      ok_ = true;
      return;
    }
    ok_ = started_ = tpx::startup(applet, host);
  }
  ~AppletSession() {
    if (started_) tpx::cleanup();
  }
  AppletSession(const AppletSession&) = delete;
  AppletSession& operator=(const AppletSession&) = delete;
  bool ok() const { return ok_; }
  bool started() const { return started_; }

 private:
  bool ok_ = false;
  bool started_ = false;
};

BOOL AppletConfigDlg() {
  AppletSession session(tpxdlg::CallingProgramName().c_str(), nullptr);
  if (!session.ok()) {
    AppletBox(nullptr, tpxdlg::kAppletCannotConnect, MB_ICONSTOP, tpx::last_error(), true);
    return FALSE;
  }
  AppletLog().debug("CPL_DBLCLK");
  AppletLog().debug("CPL_DBLCLK: calling configure()");
  return tpxdlg::AppletConfigure(nullptr, g_applet) ? TRUE : FALSE;
}

unsigned char AppletLoginDlg(int mode, const char* profile, tpx::LoginRecord* record) {
  AppletSession session(tpxdlg::CallingProgramName().c_str(), nullptr);
  if (!session.ok()) {
    AppletBox(nullptr, tpxdlg::kAppletCannotConnect, MB_ICONSTOP, tpx::last_error(), true);
    return 0;
  }
  // Any nonzero mode asks for a silent login first; the dialog is allowed in both modes, so a
  // silent attempt that fails still ends up asking the user.
  return tpx::login_binding(mode != 0, profile, record, true) ? 1 : 0;
}

BOOL AppletTransactionReceive(void*, void*, void*, void*) { return FALSE; }

}  // namespace

namespace tpxdlg {

std::string CallingProgramName() {
  char path[4096] = {};
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  // A return equal to the buffer size means the path was cut off; an empty name is returned rather
  // than a wrong one. Otherwise C:\Apps\Orders.exe gives Orders.
  if (n == 0 || n >= sizeof path) return {};
  std::string name(path, n);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.erase(dot);
  const std::size_t slash = name.find_last_of("\\/");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

bool AppletConfigure(HWND parent, HMODULE host) {
  CZyqClient& log = AppletLog();
  if (!tpx::installed()) {
    log.warning("configure: tpx not installed");
    AppletBox(parent, kAppletNotInstalled, MB_ICONINFORMATION);
    return false;
  }
  // Both checks come before the session so that the user gets a specific message for a service
  // that is not installed or is stopped, instead of a bare startup failure.
  if (tpx::is_service() && !tpx::running()) {
    log.debug("configure: TpxSvc not running");
    AppletBox(parent, kAppletServiceStopped, MB_ICONINFORMATION);
    return false;
  }
  log.debug("configure: TPX is already running; calling tpx::startup");
  AppletSession session("TpxCfg", host);
  if (!session.ok()) {
    log.warning("tpx::startup() failed; error=%u", tpx::last_error());
    return false;
  }
  // With a null parent the sheet takes the application's main window as its owner; parent serves
  // only the message boxes here.
  const bool shown = tpx::configure(nullptr);
  // Cancel is the user's choice; any other failure is told with its code.
  if (!shown && tpx::config_error() != tpx::kConfigCancelled)
    AppletBox(parent, kAppletSheetFailed, MB_ICONSTOP, tpx::config_error(), true);
  // The cleanup itself happens in the session's destructor on return, and only if this call
  // started the library.
  log.debug("configure: calling tpx::cleanup()");
  return shown;
}

LONG CALLBACK CPlApplet(HWND parent, UINT message, LPARAM lParam1, LPARAM lParam2) {
  CZyqClient& log = AppletLog();
  switch (message) {
    case CPL_INIT: {
      const LANGID language = LANGIDFROMLCID(GetUserDefaultLCID());
      if (AppletVistaOrLater()) {
        constexpr DWORD kFlags = MUI_LANGUAGE_NAME | MUI_THREAD_LANGUAGES;
        ULONG count = 0, size = 0;
        // The first call only asks for the length. The list is a run of NUL-separated names closed
        // by an extra NUL, so size counts those NULs too and the string must keep all of them for
        // CPL_EXIT to hand back.
        if (GetThreadPreferredUILanguages(kFlags, &count, nullptr, &size) && size > 0) {
          g_savedUiLanguages.assign(size, u'\0');
          if (!GetThreadPreferredUILanguages(kFlags, &count, g_savedUiLanguages.data(), &size))
            g_savedUiLanguages.clear();
        }
        SetThreadUILanguage(language);
      } else {
        SetThreadLocale(MAKELCID(language, SORT_DEFAULT));
      }
      log.debug("CPL_INIT");
      // Without an application object the dialogs have no MFC application to run under, so the
      // applet does the work of a program's start: the instance, command line and show state are
      // filled in before InitInstance, which may read them.
      if (!AfxGetApp()) {
        g_app = new CTpxCfgApp;
        g_app->m_hInstance = GetModuleHandleW(nullptr);
        g_appCommandLine = ProcessArguments();
        g_app->m_lpCmdLine = g_appCommandLine.data();
        g_app->m_nCmdShow = SW_HIDE;
        g_app->InitInstance();
      }
      return 1;
    }
    case CPL_GETCOUNT:
      log.debug("CPL_GETCOUNT");
      return 1;
    case CPL_INQUIRE: {
      log.debug("CPL_INQUIRE");
      // lParam1 is the zero-based applet number. CPL_GETCOUNT answers 1, so 0 is the only valid
      // one, and a nonzero reply says the message was not handled.
      if (lParam1 > 0) {
        log.warning("CPL_INQUIRE: lParm > 0");
        return 1;
      }
      auto* info = reinterpret_cast<CPLINFO*>(lParam2);
      if (info) {
        info->idIcon = kAppletIcon;
        info->idName = kAppletName;
        info->idInfo = kAppletDescription;
        info->lData = 0;
      }
      return 0;
    }
    case CPL_DBLCLK:
      log.debug("CPL_DBLCLK");
      if (lParam1 > 0) {
        log.warning("CPL_DBLCLK: lParam > 0");
        return 1;
      }
      log.debug("CPL_DBLCLK: calling configure()");
      AppletConfigure(parent, g_applet);
      return 0;
    case CPL_STOP:
      log.debug("CPL_STOP");
      if (lParam1 > 0) {
        log.warning("CPL_STOP: lParam > 0");
        return 1;
      }
      return 0;
    case CPL_EXIT:
      if (AppletVistaOrLater() && !g_savedUiLanguages.empty()) {
        ULONG count = 0;
        SetThreadPreferredUILanguages(MUI_LANGUAGE_NAME, g_savedUiLanguages.c_str(), &count);
        g_savedUiLanguages.clear();
      }
      log.debug("CPL_EXIT");
      if (g_app) {
        // ExitInstance has to run while the object still exists, and the pointer is cleared so
        // that a later CPL_INIT can build a new one.
        g_app->ExitInstance();
        delete g_app;  // hands the place AfxGetApp answers back
        g_app = nullptr;
      }
      return 0;
    default:
      return 0;
  }
}

void RegisterAppletExports() {
  // The handle must exist before the exports are registered on it; AppletText also loads its
  // strings through it.
  g_applet = win32::RegisterResourceModule("TpxCfg.cpl");
  win32::RegisterModuleExport(g_applet, "CPlApplet", reinterpret_cast<FARPROC>(&CPlApplet));
  win32::RegisterModuleExport(g_applet, "ConfigDlg", reinterpret_cast<FARPROC>(&AppletConfigDlg));
  win32::RegisterModuleExport(g_applet, "LoginDlg", reinterpret_cast<FARPROC>(&AppletLoginDlg));
  win32::RegisterModuleExport(g_applet, "APL_PrivTransactionReceive",
                              reinterpret_cast<FARPROC>(&AppletTransactionReceive));
  win32::RegisterModuleExport(g_applet, "APL_PrivTransactionReceiveReply",
                              reinterpret_cast<FARPROC>(&AppletTransactionReceive));
}

// Returns 2 if the module does not load, 3 if it has no CPlApplet, 4 if CPL_INIT answers 0, and
// otherwise 0, even when the sheet was cancelled. results gets the replies in sending order; for
// this applet that is 1, 1, 0, 0, 0, 0 for init, count, inquire, double-click, stop and exit.
int RunControlPanelApplet(const std::string& path, HWND parent, std::vector<LONG>* results) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (!module) return 2;
  const auto entry = reinterpret_cast<AppletProc>(GetProcAddress(module, "CPlApplet"));
  if (!entry) {
    FreeLibrary(module);
    return 3;
  }
  auto send = [&](UINT message, LPARAM a, LPARAM b) {
    const LONG r = entry(parent, message, a, b);
    if (results) results->push_back(r);
    return r;
  };
  int code = 0;
  if (send(CPL_INIT, 0, 0) == 0) {
    code = 4;
  } else {
    const LONG count = send(CPL_GETCOUNT, 0, 0);
    for (LONG i = 0; i < count; ++i) {
      CPLINFO info{};
      send(CPL_INQUIRE, i, reinterpret_cast<LPARAM>(&info));
    }
    if (count > 0) send(CPL_DBLCLK, 0, 0);
    for (LONG i = 0; i < count; ++i) send(CPL_STOP, i, 0);
  }
  // Sent after a refused CPL_INIT as well, and before FreeLibrary, while the entry's code is still
  // loaded.
  send(CPL_EXIT, 0, 0);
  FreeLibrary(module);
  return code;
}

}  // namespace tpxdlg
