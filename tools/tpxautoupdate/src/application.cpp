// The update flow: client table, server choice and login, switches, detection, inventory,
// version watch and download.
#include "tpxautoupdate/application.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>

#include "dba/entries.h"
#include "foundation/fs_operations.h"
#include "msi/msi.h"
#include "tpxautoupdate/select_server_form.h"
#include "tpxautoupdate/texts.h"
#include "tpxautoupdate/util.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/tpx_connection.h"
#include "tpxclient/tpx_distrib.h"
#include "tpxclient/tpx_login.h"
#include "tpxclient/tpx_softwareupdate.h"
#include "tpxdialogs/tpx_config.h"
#include "win32/environment.h"
#include "win32/file_system.h"
#include "win32/module.h"
#include "win32/msgbox.h"
#include "win32/osversion.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"
#include "win32/synch.h"
#include "win32/sysinfo.h"
#include "win32/utf.h"
#include "win32/version.h"

namespace tpxautoupdate {

namespace {

// The file version of a program ("major.minor.build.revision"), empty without a version record.
std::string AppFileVersion(const std::string& path) {
  // A file without a version record gives size 0 and so an empty string. SearchInstalledClients
  // still marks such a client installed, but an empty version cannot be compared, so no update is
  // ever found newer than it.
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
  if (!size) return {};
  std::string block(size, '\0');
  if (!GetFileVersionInfoA(path.c_str(), handle, size, block.data())) return {};
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(block.data(), "\\", reinterpret_cast<LPVOID*>(&info), &length) || !info) return {};
  // Each 32-bit half packs two 16-bit fields, high word first: 0x00050002 and 0x00010F3C read
  // "5.2.1.3900".
  return std::to_string(info->dwFileVersionMS >> 16) + "." + std::to_string(info->dwFileVersionMS & 0xFFFF) + "." +
         std::to_string(info->dwFileVersionLS >> 16) + "." + std::to_string(info->dwFileVersionLS & 0xFFFF);
}

// Changes only the ASCII letters, byte by byte, so the result does not depend on the locale and
// the bytes of a multi-byte character pass unchanged.
std::string AppUpper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The third comma-separated part of the first entry of the user's profiles, empty when none.
std::string AppProfileServer() {
  win32::ScopedHKey key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, tpx::kTpxKey, 0, KEY_READ, key.receive()) != ERROR_SUCCESS) return {};
  // The buffer is zeroed and the query is told of two bytes fewer, so the data ends in a null even
  // when the stored value lacks one. A value longer than 4094 bytes makes the query fail and gives
  // an empty result.
  std::string data(4096, '\0');
  DWORD size = static_cast<DWORD>(data.size() - 2), type = 0;
  const bool ok = RegQueryValueExA(key.get(), "UserProfiles", nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) ==
                      ERROR_SUCCESS &&
                  type == REG_MULTI_SZ;
  key.reset();
  if (!ok) return {};
  // A REG_MULTI_SZ holds null-separated strings, so building from c_str() stops after the first
  // entry.
  const std::string first(data.c_str());
  const std::size_t a = first.find(',');
  // Without a first comma, b becomes npos as well, so the one test below covers both missing
  // commas. For "a,b,SRV1,x" the commas are at 1, 3 and 8, and substr(4, 4) gives "SRV1"; without
  // a third comma the rest of the entry is taken.
  const std::size_t b = a == std::string::npos ? a : first.find(',', a + 1);
  if (b == std::string::npos) return {};
  const std::size_t c = first.find(',', b + 1);
  return first.substr(b + 1, c == std::string::npos ? std::string::npos : c - b - 1);
}

std::string AppWatchEntry(const Client& c) { return "/update/" + c.id + "/:VERSION"; }

}  // namespace

std::string MachineName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  // On input this is the room including the terminator, on output the length without it, which is
  // why the string is built from both.
  DWORD size = sizeof name;
  return GetComputerNameA(name, &size) ? std::string(name, size) : std::string();
}

std::string OsDescription() {
  OSVERSIONINFOEXA info{};
  // The call fails unless the structure's size is filled in first; the plain "Windows" below is
  // then the answer.
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExA(&info)) return "Windows";
  std::string text = "Windows NT " + std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) +
                     "." + std::to_string(info.dwBuildNumber);
  // The service pack text is added only when there is one, as in "Windows NT 6.1.7601 Service Pack
  // 1".
  if (info.szCSDVersion[0]) text += std::string(" ") + info.szCSDVersion;
  return text;
}

Application::Application() {
  zyq_.eventLog(true);
  char temp[MAX_PATH] = {};
  GetTempPathA(sizeof temp, temp);
  // A folder of its own: the client library downloads each package into a subfolder named by
  // its id, so the prefix followed by the id names that subfolder.
  tempPath_ = std::string(temp) + "TpxAutoUpdate-" + std::to_string(getpid()) + "-\\";
}

Application::~Application() = default;

Application& theApp() {
  // Made on the first call and never deleted, so its destructor does not run at program exit and a
  // late StatusReceive still finds a live object.
  static Application* app = new Application;
  return *app;
}

void Application::AddClientCodeToList(const std::string& id, const std::string& fullName,
                                      const std::string& productCode, const std::string& launchName) {
  Client c;
  c.id = id;
  c.fullName = fullName;
  c.productCode = productCode;
  c.launchName = launchName;
  Clients.push_back(std::move(c));
}

// Setting regPath is what sends the row down the registry branch of SearchInstalledClients: regKey
// names the value that holds the folder, and exeName the file looked for in it.
void Application::AddClientRegPathToList(const std::string& id, const std::string& fullName,
                                         const std::string& regPath, const std::string& regKey,
                                         const std::string& exeName, const std::string& launchName) {
  Client c;
  c.id = id;
  c.fullName = fullName;
  c.regPath = regPath;
  c.regKey = regKey;
  c.exeName = exeName;
  c.launchName = launchName;
  Clients.push_back(std::move(c));
}

// The path is kept in exeName and regPath stays empty, which selects the last branch of
// SearchInstalledClients. Environment variables in the path are expanded there at each search, not
// here.
void Application::AddClientPathToList(const std::string& id, const std::string& fullName, const std::string& path,
                                      const std::string& launchName) {
  Client c;
  c.id = id;
  c.fullName = fullName;
  c.exeName = path;
  c.launchName = launchName;
  Clients.push_back(std::move(c));
}

void Application::FillClientTable() {
  // Emptied first so that a second call does not double the rows. Several rows may share an id
  // because each product code is looked up on its own; rows that are not found are passed over by
  // the audit, the watchdog and the downloads.
  Clients.clear();
  AddClientCodeToList("Client", "Unified Messaging Client", "{6A1F0C20-8B11-4E6A-9C11-000000000001}", "Client.msi");
  AddClientCodeToList("Client", "Unified Messaging Client", "{6A1F0C20-8B11-4E6A-9C11-000000000002}", "Client.msi");
  AddClientCodeToList("Client", "Unified Messaging Client", "{6A1F0C20-8B11-4E6A-9C11-000000000003}", "Client.msi");
  AddClientCodeToList("ServiceProvider", "Service Provider", "{6A1F0C20-8B11-4E6A-9C11-000000000011}",
                      "ServiceProvider.msi");
  AddClientCodeToList("ServiceProvider", "Service Provider", "{6A1F0C20-8B11-4E6A-9C11-000000000012}",
                      "ServiceProvider.msi");
  AddClientCodeToList("AgentPanel", "Agent Panel", "{6A1F0C20-8B11-4E6A-9C11-000000000021}", "AgentPanel.msi");
  AddClientCodeToList("Presenter", "Presence Viewer", "{6A1F0C20-8B11-4E6A-9C11-000000000031}", "Presenter.msi");
  AddClientCodeToList("FaxViewer", "Fax Viewer", "{6A1F0C20-8B11-4E6A-9C11-000000000041}", "FaxViewer.msi");
  AddClientCodeToList("VoiceViewer", "Voice Player", "{6A1F0C20-8B11-4E6A-9C11-000000000051}", "VoiceViewer.msi");
  AddClientCodeToList("MailAddIn", "Mail Program Add-in", "{6A1F0C20-8B11-4E6A-9C11-000000000061}", "MailAddIn.msi");
  AddClientCodeToList("MailAddIn", "Mail Program Add-in", "{6A1F0C20-8B11-4E6A-9C11-000000000062}", "MailAddIn.msi");
  AddClientCodeToList("Launcher", "Fax Launcher", "{6A1F0C20-8B11-4E6A-9C11-000000000071}", "Launcher.msi");
  AddClientCodeToList("AutoUpdate", "Automatic Update Client", "{6A1F0C20-8B11-4E6A-9C11-000000000081}",
                      "AutoUpdate.msi");
  AddClientRegPathToList("QueueSupervisor", "Queue Supervisor", "SOFTWARE\\Vantorel AG\\QueueSupervisor",
                         "InstallPath", "QueueSupervisor.exe", "Setup.exe");
  AddClientPathToList("FaxPrinter", "Fax Printer", "%SystemRoot%\\system32\\FaxSpoolPort.dll", "Setup.exe");
}

// Looks at the first argument only and sets at most one switch. A missing, empty or unknown
// argument returns false and leaves the switches as they were.
bool Application::ParseArgs(int argc, const char* const* argv) {
  if (argc < 2 || !argv[1] || !*argv[1]) return false;
  std::string arg = argv[1];
  // One leading '-' or '/' is dropped and case is ignored, so "/DetectNow", "-detectnow" and
  // "detectnow" are the same; "--now" keeps a dash and is not recognised.
  if (arg[0] == '-' || arg[0] == '/') arg.erase(0, 1);
  for (char& c : arg)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (arg == "now" || arg == "detectnow" || arg == "show") {
    detect_now_ = true;
    zyq_.debug("/detectnow");
  } else if (arg == "boot") {
    boot_ = true;
    zyq_.debug("/boot");
  } else if (arg == "stop") {
    stop_ = true;
    zyq_.debug("/stop");
  } else if (arg == "gc") {
    gc_now_ = true;
    zyq_.debug("/gc");
  } else {
    return false;
  }
  return true;
}

bool Application::DoLogin() {
  if (!tpx::running()) {
    zyq_.debug("TPX is not running");
    // Both flags are dropped so that the next call, once TPX runs again, goes through startup and
    // login afresh instead of trusting the old session.
    connected_ = loggedIn_ = false;
    return false;
  }
  if (loggedIn_) return true;
  // The message box and the server choice below run message loops, so a timer tick or notice can
  // call DoLogin again while it waits. The inner call returns false here; every return after the
  // flag is set must clear it, or no later login could start.
  if (loggingIn_) return false;
  loggingIn_ = true;
  // connected_ outlasts a failed or cancelled login, so a retry skips startup and SuOpenInterface
  // and goes straight to the choice of server.
  if (!connected_) {
    connected_ = tpx::startup("tpxautoupdate", hwndMainForm_, WM_TPX_NOTIFY, nullptr);
    if (!connected_) {
      zyq_.warning("Failed to connect to TPX");
      loggingIn_ = false;
      return false;
    }
    // The version watch and the downloads report to the main window with the same message.
    tpx::MessageTarget target;
    target.window = hwndMainForm_;
    target.message = WM_TPX_NOTIFY;
    SuOpenInterface(nullptr, "tpxautoupdate", target, nullptr);
  }
  const std::string stored = config::GetStringValue("Server");
  serverName_ = stored;
  std::vector<std::string> offered;
  std::string first;
  int count = 0;
  bool matched = false;
  // Runs until serverenum has no further entry. An entry is 20 bytes: a name of up to 16 bytes,
  // which need not be terminated and is therefore measured with strnlen, then a 32-bit flag at
  // offset 16.
  for (std::uint32_t index = 0;; ++index) {
    unsigned char entry[20] = {};
    if (!tpx::serverenum(index, entry)) break;
    const std::string name(reinterpret_cast<const char*>(entry), strnlen(reinterpret_cast<const char*>(entry), 16));
    std::uint32_t valid = 0;
    std::memcpy(&valid, entry + 16, sizeof valid);
    zyq_.debug("Server <%s>", name.c_str());
    // Only servers with a nonzero flag are offered, while count and first take in each entry read;
    // the list shown to the user can therefore be shorter than count.
    if (valid) offered.push_back(name);
    if (index == 0) first = name;
    ++count;
    // The stored server ends the enumeration early. count is then incomplete, but it is used only
    // when nothing matched.
    if (valid && !stored.empty() && name == stored) {
      matched = true;
      break;
    }
  }
  // On a match serverName_ already holds the stored name. Otherwise it is replaced below: from the
  // user's profile when no server was enumerated, by the sole entry when there is one, or by a
  // choice.
  if (!matched) {
    if (count == 0) {
      // A name from the profile is not written to the "Server" value, so it is looked up again at
      // the next login for as long as the enumeration stays empty.
      serverName_ = AppProfileServer();
      if (serverName_.empty()) {
        const std::string text = Text("MsgNoUpdateServer.Text"), caption = Text("MainTitle.Text");
        if (notify_) notify_(text, caption);
        else MessageBoxA(hwndMainForm_, text.c_str(), caption.c_str(), MB_ICONINFORMATION);
        zyq_.info("No update server found. Launching applet for configuration");
        tpx::spawn_cpl();
        loggingIn_ = false;
        return false;
      }
    } else {
      if (count == 1) {
        serverName_ = first;
      } else {
        // A set chooseServer_ takes the place of the dialog, as notify_ does for the message box.
        // Both ways give an empty name when nothing is chosen.
        if (chooseServer_) {
          serverName_ = chooseServer_(offered);
        } else {
          SelectServerForm form;
          for (const std::string& name : offered) form.AddServer(name);
          serverName_ = form.ShowModal(hwndMainForm_) ? form.SelectedServer() : std::string();
        }
        // A cancelled choice leaves the stored server untouched, so the next login asks again.
        if (serverName_.empty()) {
          loggingIn_ = false;
          return false;
        }
      }
      // Stored before the login is tried, so a chosen server is remembered even when the login
      // then fails.
      config::SetStringValue("Server", serverName_);
    }
  }
  loggedIn_ = tpx::anon_login(serverName_.c_str());
  if (loggedIn_) zyq_.info("Using <%s> as update server", serverName_.c_str());
  else zyq_.warning("Failed to anonymously login to update server <%s>", serverName_.c_str());
  loggingIn_ = false;
  return loggedIn_;
}

// Only forgets the state; no call is made to the client library. The next DoLogin runs startup and
// login again.
void Application::DoLogout() { connected_ = loggedIn_ = false; }

bool Application::CheckIfEnabled() {
  if (!connected_ || !loggedIn_) return false;
  std::uint8_t flag = 0;
  // A flag that cannot be read counts as switched off, here and in the two checks below.
  if (!tpx::distrib::getflag("AutoUpdate", flag) || !flag) {
    zyq_.fatal("Auto update is not enabled on server");
    return false;
  }
  // The second flag is read only for users who are not administrators; it comes on top of
  // "AutoUpdate" and does not replace it.
  if (!util::IsAdmin() && (!tpx::distrib::getflag("AutoUpdateNoAdmin", flag) || !flag)) {
    zyq_.fatal("Auto update is not enabled for non-administrator users");
    return false;
  }
  // A missing notification flag does not stop the updates; it only leaves notificationEnabled_
  // false.
  notificationEnabled_ = tpx::distrib::getflag("AutoUpdateNotification", flag) && flag;
  return true;
}

void Application::SearchInstalledClients() {
  for (Client& c : Clients) {
    // Reset on each search, so a client removed since the last one drops out of the audit, the
    // watchdog and the downloads.
    c.installed = false;
    if (c.IsInstallerPackage()) {
      char16_t buffer[32] = {};
      // The size counts UTF-16 characters, not bytes, and includes the terminator. A version
      // string of 32 characters or more makes the call fail, and the client counts as not
      // installed.
      DWORD size = 32;
      const std::u16string code = win32::Utf8ToUtf16(c.productCode);
      if (MsiGetProductInfoW(code.c_str(), u"VersionString", buffer, &size) == ERROR_SUCCESS) {
        c.version = win32::Utf16ToUtf8(buffer);
        c.installed = true;
      }
    } else if (!c.regPath.empty()) {
      win32::ScopedHKey key;
      if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, c.regPath.c_str(), 0, KEY_READ, key.receive()) != ERROR_SUCCESS) continue;
      char folder[MAX_PATH] = {};
      // One byte of the zeroed buffer is held back because a registry string may be stored without
      // its terminator; strnlen below then stops at the null or at the stored size, whichever
      // comes first.
      DWORD size = sizeof folder - 1, type = 0;
      const bool read = RegQueryValueExA(key.get(), c.regKey.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(folder),
                                         &size) == ERROR_SUCCESS &&
                        type == REG_SZ;
      key.reset();
      if (!read) continue;
      const std::string path = std::string(folder, strnlen(folder, size)) + "\\" + c.exeName;
      if (Vo::FsFileExists(path.c_str())) {
        // The file's presence alone decides installed; the version may stay empty.
        c.version = AppFileVersion(path);
        c.installed = true;
      }
    } else {
      char path[MAX_PATH] = {};
      const DWORD n = ExpandEnvironmentStringsA(c.exeName.c_str(), path, sizeof path);
      // The call returns the size it needs, terminator included, so a value above the buffer's
      // size means that the path did not fit and must not be used.
      if (n == 0 || n > sizeof path) continue;
      if (Vo::FsFileExists(path)) {
        c.version = AppFileVersion(path);
        c.installed = true;
      }
    }
  }
  for (const Client& c : Clients)
    if (c.installed) zyq_.debug("Client detected <%s> version <%s>", c.fullName.c_str(), c.version.c_str());
}

void Application::Audit(bool keep) {
  if (!connected_ || !loggedIn_) return;
  const std::string domain = serverName_ + "/$AUDIT";
  const std::string machine = MachineName();
  // Unless keep is set, the machine's old entries go first, so clients that are no longer
  // installed do not linger in the inventory.
  if (!keep) tpx::distrib::clean_inventory(machine);
  for (const Client& c : Clients)
    if (c.installed)
      DBA_DCorrelWriteEntryA(domain.c_str(), "INVENTORY", machine.c_str(), AppUpper(c.id).c_str(), c.version.c_str());
  // Written even when no client was found, so an audited machine has at least its "OS" entry.
  DBA_DCorrelWriteEntryA(domain.c_str(), "INVENTORY", machine.c_str(), "OS", OsDescription().c_str());
  zyq_.info("Audit finished");
}

void Application::StartWatchdog() {
  for (Client& c : Clients) {
    if (!c.installed) continue;
    // Cleared so that StartDownloads decides again for this client; it skips rows where the mark
    // is still set.
    c.to_install = false;
    std::string value;
    if (tpx::distrib::getkey("/update/" + c.id, "VERSION", value)) {
      c.availVersion = value;
      zyq_.debug("<%s>: available version: <%s>, current version: <%s>", c.id.c_str(), value.c_str(),
                 c.version.c_str());
      // Only explains the outcome in the log: IsNewer is false for a version that cannot be read,
      // so such a client takes the branch that removes its watchdog.
      if (!util::CompareVersions(value, c.version))
        zyq_.warning("<%s>: version <%s> or <%s> is not a dotted number; not newer", c.id.c_str(), value.c_str(),
                     c.version.c_str());
      // Fields compare as numbers, not as text: "5.10.0" is newer than "5.9.3" because 10 is
      // greater than 9.
      if (util::IsNewer(value, c.version)) {
        zyq_.debug("Starting watchdog for <%s>", c.id.c_str());
        tpx::softwareupdate::add_watchdog(AppWatchEntry(c));
      } else {
        tpx::softwareupdate::remove_watchdog(c.id);
        zyq_.debug("The version on server <%s> for <%s> is the same or older than the installed <%s>. The client "
                   "will not be updated",
                   value.c_str(), c.id.c_str(), c.version.c_str());
      }
    } else {
      tpx::softwareupdate::remove_watchdog(c.id);
      zyq_.debug("There is no update folder with VERSION property for <%s>. The client will not be updated",
                 c.id.c_str());
    }
  }
  // Called once after the loop, when the entries of all installed clients have been added or
  // removed.
  tpx::softwareupdate::trigger_watchdog();
}

void Application::StopWatchdog() { tpx::softwareupdate::stop_watchdog(); }

void Application::StartDownloads() {
  for (Client& c : Clients) {
    // Rows already marked keep their mark, so a repeated call does not judge them again.
    if (!c.installed || c.to_install) continue;
    // A version reported by the software update interface replaces the one StartWatchdog read; an
    // empty answer leaves that one in force.
    const std::string fresh = tpx::softwareupdate::version(c.id);
    if (!fresh.empty()) {
      zyq_.debug("%s: new version: <%s>; installed version: <%s>", c.id.c_str(), fresh.c_str(), c.version.c_str());
      c.availVersion = fresh;
    }
    // The comparison is repeated because the version may have changed since StartWatchdog. A
    // client with nothing newer loses its watchdog before the download is triggered.
    if (!c.availVersion.empty() && util::IsNewer(c.availVersion, c.version)) c.to_install = true;
    else tpx::softwareupdate::remove_watchdog(c.id);
  }
  zyq_.debug("Start downloads to %s", tempPath_.c_str());
  tpx::softwareupdate::trigger_download(tempPath_);
}

}  // namespace tpxautoupdate

namespace tpxautoupdate {

void StatusReceive(std::uint32_t code, std::uint32_t error) {
  // Other codes and errors are ignored. For this pair both flags are dropped, so CheckIfEnabled
  // and Audit refuse to work until DoLogin has connected again.
  if (code == 6 && error == 232) {
    Application& app = theApp();
    app.zyq_.warning("Connection with TPX has been lost");
    app.connected_ = app.loggedIn_ = false;
  }
}

void RegisterStatusExport() {
  // Registers the function by name on the program's own module, which is what
  // GetModuleHandleA(nullptr) returns.
  win32::RegisterModuleExport(GetModuleHandleA(nullptr), "APL_PrivStatusReceive",
                              reinterpret_cast<FARPROC>(&StatusReceive));
}

}  // namespace tpxautoupdate
