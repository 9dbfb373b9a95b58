// The automatic update client: its table of the maker's client packages, the server choice and
// anonymous login, the server's update switches, the detection of installed packages, the
// inventory written to the server's directory, the version watch and download, and the
// installation of downloaded packages.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/zyq_client.h"
#include "win32/winuser.h"
#include "win32/scoped_generic.h"

namespace tpxautoupdate {

// Window messages of the main window.
inline constexpr UINT WM_TPX_NOTIFY = 2992;
inline constexpr UINT WM_STOP_NOW = 2993;
inline constexpr UINT WM_DETECT_NOW = 2994;
inline constexpr UINT WM_GC_NOW = 2995;

struct Client {
  std::string id;
  std::string fullName;
  std::string regPath;
  std::string regKey;
  std::string exeName;
  std::string productCode;
  std::string version;
  std::string availVersion;
  std::string launchName;
  bool installed = false;
  int index = -1;
  bool to_install = false;

  bool IsInstallerPackage() const { return !productCode.empty(); }
};

// One line of an installation run.
struct InstallTask {
  std::string id;
  std::string line;  // display name and "  ...", "  succeeded" or "  failed"
  bool succeeded = false;
};

struct InstallRun {
  std::vector<InstallTask> tasks;
  int failures = 0;
  bool rebootRequired = false;
};

class Application {
 public:
  Application();
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The fifteen rows in their fixed order.
  void FillClientTable();
  void AddClientCodeToList(const std::string& id, const std::string& fullName, const std::string& productCode,
                           const std::string& launchName);
  void AddClientRegPathToList(const std::string& id, const std::string& fullName, const std::string& regPath,
                              const std::string& regKey, const std::string& exeName, const std::string& launchName);
  void AddClientPathToList(const std::string& id, const std::string& fullName, const std::string& path,
                           const std::string& launchName);

  bool ParseArgs(int argc, const char* const* argv);

  bool DoLogin();
  void DoLogout();
  bool CheckIfEnabled();
  void SearchInstalledClients();
  void Audit(bool keep);
  void StartWatchdog();
  void StopWatchdog();
  void StartDownloads();
  // Installs one downloaded package (see package_check.h for what runs). True on success.
  bool LaunchUpdate(const Client& client, bool& rebootRequired);
  // Installs the rows whose list item is checked, in table order; keeps "Installing" set while
  // it runs and sets "RebootRequired" when a restart is pending. `step` (may be empty) is called
  // before each row with its ordinal (from 1) and whenever a task line changes.
  using InstallStep = std::function<void(int ordinal, const InstallRun& sofar)>;
  InstallRun InstallChecked(const std::vector<bool>& checked, const InstallStep& step);
  bool Reboot();

  // The installer's program and argument text for a package found at `packagePath`.
  std::string MsiexecProgram() const;
  std::string MsiexecArguments(const Client& client, const std::string& packagePath) const;
  // The download folder of a package (prefix and id) and where its checked copy goes.
  std::string DownloadFolder(const Client& client) const { return tempPath_ + client.id; }
  std::string VerifiedFolder(const Client& client) const { return tempPath_ + client.id + ".verified"; }

  // The user chooses among several servers (the selection form); empty for Cancel.
  using ServerChooser = std::function<std::string(const std::vector<std::string>& servers)>;
  void SetServerChooser(ServerChooser chooser) { chooseServer_ = std::move(chooser); }
  // The message box of a missing update server (text, caption).
  using Notifier = std::function<void(const std::string& text, const std::string& caption)>;
  void SetNotifier(Notifier notifier) { notify_ = std::move(notifier); }

  std::vector<Client> Clients;
  CZyqClient zyq_{"tpxautoupdate"};
  std::string tempPath_;
  bool notificationEnabled_ = false;
  bool connected_ = false;
  bool loggedIn_ = false;
  bool loggingIn_ = false;
  bool isAdmin_ = false;
  HWND hwndMainForm_ = nullptr;
  std::string serverName_;
  bool detect_now_ = false;
  bool stop_ = false;
  bool boot_ = false;
  bool gc_now_ = false;
  win32::ScopedHandle instance_;  // the single-instance mutex, held by the running instance

 private:
  ServerChooser chooseServer_;
  Notifier notify_;
};

Application& theApp();

// The machine's name and the operating system's description as the inventory reports them.
std::string MachineName();
std::string OsDescription();

// The status events of the client library (its export "APL_PrivStatusReceive"): a lost
// connection to the service provider (6, 232) clears the connected and logged-in state.
void StatusReceive(std::uint32_t code, std::uint32_t error);
// Registers StatusReceive as the program's export, where the client library looks it up.
void RegisterStatusExport();

}  // namespace tpxautoupdate
