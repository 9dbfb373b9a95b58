/*
 * Installs and removes the provider, mostly by writing and deleting registry keys. Install reads
 * the settings, sets up the local database, creates the server key and then fills the transport
 * key with the server addresses from the options, logging each step. The first step that fails
 * ends it, and keys already written stay. Remove deletes the "Tpx" key below the vendor key under
 * both registry roots. Both refuse while another instance exists and do nothing when the service
 * variant is installed, though Install then returns true and Remove false.
 */
#include "tpxprogram/installer.h"

#include <cctype>
#include <vector>

#include "foundation/fs_operations.h"
#include "foundation/unified_log_cfg.h"
#include "foundation/zyq_client.h"
#include "serviceprovider/registry_tree.h"
#include "tpxclient/registry_key.h"
#include "tpxclient/system_info.h"
#include "tpxprogram/messages.h"
#include "tpxprogram/provider_settings.h"
#include "win32/scoped_hkey.h"

namespace tpxprog {
namespace {

constexpr int kTransportAttempts = 10;

// The list of addresses in a REG_MULTI_SZ value (empty when missing).
std::vector<std::string> ReadMultiString(RegistryKey& key, const char* name) {
  std::vector<std::string> out;
  DWORD size = 0, type = 0;
  if (!key.QueryValueSize(name, &size, &type) || type != REG_MULTI_SZ || size == 0) return out;
  // Two extra zero bytes end the last string even when the stored value lacks its terminators.
  std::vector<char> data(size + 2, '\0');
  if (!key.QueryValue(name, REG_MULTI_SZ, data.data(), &size)) return out;
  std::size_t pos = 0;
  while (pos < size && data[pos]) {
    std::string s(&data[pos]);
    pos += s.size() + 1;
    out.push_back(s);
  }
  return out;
}

}  // namespace

std::vector<std::string> ServerOptions(const std::string& options) {
  std::vector<std::string> out;
  const std::string tag = "server=";
  std::size_t pos = 0;
  while ((pos = options.find(tag, pos)) != std::string::npos) {
    // The tag counts only at the start or after a blank, so "myserver=x" is passed over.
    if (pos > 0 && options[pos - 1] != ' ') {
      pos += tag.size();
      continue;
    }
    std::size_t start = pos + tag.size();
    std::size_t end = options.find(' ', start);
    std::string address = options.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Protocol names are upper case ("zvk:tcpip/host" is "ZVK:TCPIP/host").
    std::size_t slash = address.find('/');
    // Without a slash the limit is npos and the whole address is raised: "server=abc" gives "ABC".
    for (std::size_t i = 0; i < slash && i < address.size(); ++i)
      address[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(address[i])));
    if (!address.empty()) out.push_back(address);
    pos = start;
  }
  return out;
}

bool SetupTransportKey(HKEY root, const std::string& options, CZyqClient& log) {
  RegistryKey transport;
  if (!transport.Open(root, sp::kTransportKey, true)) {
    log.error("Cannot create registry hive HKLM\\%s", sp::kTransportKey);
    return false;
  }
  RegistryKey tcp;
  if (!tcp.Open(root, sp::kTcpipKey, true)) {
    log.error("Cannot create registry hive HKLM\\%s", sp::kTcpipKey);
    return false;
  }
  // Stored addresses come first and new ones are appended; the list is read afresh on each call,
  // so a retry after a failed write does not add an address twice.
  std::vector<std::string> contact = ReadMultiString(transport, "_contact");
  for (const std::string& address : ServerOptions(options)) {
    log.debug("server <%s> will be contacted", address.c_str());
    contact.push_back(address);
  }
  if (!contact.empty() && !transport.SetMultiString("_contact", contact)) {
    log.error("Cannot write <_contact>");
    return false;
  }
  return true;
}

bool Install(bool userInstall, const std::string& options, bool otherInstance,
             const PartsFactory& factory) {
  if (ServiceVariantInstalled()) return true;
  if (otherInstance) {
    ShowMessage(kMsgAlreadyInstalled);
    return false;
  }
  CZyqClient log("Installation");
  if (IsTerminalServer()) {
    // Nobody to ask without a screen: the installation goes on, the advice stays in the log.
    log.warning("%s\n%s", MessageText(kMsgTerminalServer).c_str(),
                MessageText(kMsgTerminalServerContinue).c_str());
  }
  VoUnifiedLogCfg cfg;
  std::string folder = LogFolder(cfg.getLogPath());
  if (!folder.empty()) Vo::FsCreateDirectories(folder.c_str());
  std::string logFile = folder + "tpx.install.log";
  CZyqClient::SetLogFileName(logFile);
  CZyqClient::OpenLogFile(true, true);

  ProviderSettings settings;
  if (!Initialise(InitMode::kInstall, userInstall, settings, log)) {
    ShowMessage(kMsgInstallNoPrivileges);
    return false;
  }
  auto step = [&log](int id) { log.info("%s", MessageText(id).c_str()); };
  // ShowMessage also writes a trace line, so it runs before the second OpenLogFile call.
  auto failed = [&]() {
    ShowMessage(InsertIntoMessage(MessageText(kMsgInstallFailed), logFile));
    CZyqClient::OpenLogFile(false, false);
    return false;
  };
  step(kMsgInstallCreatingRegistry);
  step(kMsgInstallCreatingDatabase);
  // The parts are used here only for the database setup, so they get an empty context without an
  // instance event.
  std::unique_ptr<ProviderParts> parts = factory(settings, PartsContext{});
  if (!parts || !parts->DatabaseInitialSetup()) return failed();
  step(kMsgInstallServers);
  // create_server_key takes no root, so the chosen one is set first.
  sp::SetProviderRegistryRoot(settings.root);
  if (!sp::create_server_key()) return failed();
  step(kMsgInstallBrowsing);
  bool transportReady = false;
  for (int attempt = 0; attempt < kTransportAttempts && !transportReady; ++attempt)
    transportReady = SetupTransportKey(settings.root, options, log);
  if (!transportReady) return failed();
  step(kMsgInstallFinished);
  CZyqClient::OpenLogFile(false, false);
  return true;
}

bool Remove(bool quiet, bool otherInstance) {
  if (ServiceVariantInstalled()) {
    if (!quiet) ShowMessage(kMsgServiceCannotRemove);
    return false;
  }
  if (otherInstance) {
    if (!quiet) ShowMessage(kMsgRemoveRunning);
    return false;
  }
  // 1 means a key was deleted, -1 that a deletion failed, 0 that neither root's vendor key could
  // be opened. A success under either root wins: -1 from the machine root becomes 1 when the
  // user's key is deleted.
  int result = 0;
  win32::ScopedHKey machine;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kVendorKey, 0, KEY_ALL_ACCESS, machine.receive()) == ERROR_SUCCESS) {
    if (win32::ScopedHKey cpls;
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, kCplsKey, 0, KEY_ALL_ACCESS, cpls.receive()) == ERROR_SUCCESS)
      RegDeleteValueA(cpls.get(), "TpxCfg");
    result = SHDeleteKeyA(machine.get(), "Tpx") == ERROR_SUCCESS ? 1 : -1;
  }
  if (win32::ScopedHKey user;
      RegOpenKeyExA(HKEY_CURRENT_USER, kVendorKey, 0, KEY_ALL_ACCESS, user.receive()) == ERROR_SUCCESS) {
    if (SHDeleteKeyA(user.get(), "Tpx") == ERROR_SUCCESS)
      result = 1;
    else if (result == 0)
      result = -1;
  }
  if (!quiet)
    ShowMessage(result == 1 ? kMsgRemoved : result == 0 ? kMsgRemoveDenied : kMsgNotInstalled);
  return result == 1;
}

}  // namespace tpxprog
