// The signed-in user's rights and personal settings in the session: the privilege flags (with the
// group privileges read through the server's correlation service), the mask test, the tenant, the
// alias with the private and telephony database names, the phone numbers, the layout name, the
// private inbox rules, the local data folder, the temporary folder and the presence and phone
// states.
#include <cstring>

#include "cheapcvl/bit_sets.h"
#include "client_framework/login_state.h"
#include "client_options/options.h"
#include "client_presence/presence_directory.h"
#include "client_session/connection.h"
#include "connection_state.h"
#include "cutil/trace_hook.h"
#include "dba/entries.h"
#include "dba/privileges.h"
#include "dba/user_accounts.h"
#include "directory/dba_object.h"
#include "directory/platform_services.h"
#include "telephony/phone.h"
#include "tpxclient/correl.h"
#include "uicommon/registry_keys.h"
#include "win32/environment.h"
#include "win32/file_system.h"
#include "win32/module.h"
#include "win32/msgbox.h"
#include "win32/registry.h"
#include "win32/utf.h"

namespace {

using session_detail::kSessionTrace;

constexpr std::size_t kUserTextSize = 256;

// One value read through the server's correlation service; false when it could not be read or is
// empty (an entry without a value does not exist).
bool UserServerValue(const std::string& domain, const char* className, const std::string& classValue,
                     const char* key, std::string& value) {
  char text[kUserTextSize] = {};
  if (APL_TransactionCorrelReadEntry(domain.c_str(), className, classValue.c_str(), key, text) != 1 || !text[0])
    return false;
  value = text;
  return true;
}

void UserOrSet(std::uint8_t (&set)[32], const std::string& hex) {
  std::uint8_t part[32] = {};
  HexDecode(part, sizeof part, hex.c_str());
  for (std::size_t i = 0; i < sizeof part; ++i) set[i] |= part[i];
}

std::string UserProgramDirectory() {
  char path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string text(path, n);
  const std::size_t cut = text.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : text.substr(0, cut);
}

std::string UserRegistryPath() {
  CAppKey key;
  CString value;
  if (!key.Open(HKEY_LOCAL_MACHINE, u"Internal", KEY_READ) || !key.GetString(value, u"UserPath")) return {};
  return win32::Utf16ToUtf8(value.GetString());
}

}  // namespace

bool ReadGroupPrivileges(const std::string& node, const std::string& user, std::uint8_t (&set)[32], bool withGroup) {
  std::memset(set, 0, sizeof set);
  bool groupRead = false;
  if (withGroup) {
    std::string group;
    std::string privileges;
    if (UserServerValue(node, "USER", user, "GROUP", group) && !group.empty() &&
        UserServerValue(node, "USER", group, "PRIVILEGES", privileges)) {
      UserOrSet(set, privileges);
      groupRead = true;
    }
  }
  std::string own;
  if (UserServerValue(node, "USER", user, "PRIVILEGES", own)) {
    UserOrSet(set, own);
    return true;
  }
  return groupRead;
}

// ---- Privileges ---------------------------------------------------------------------------------------

directory::PrivilegeFlags Connection::Privileges() const {
  std::lock_guard lock(privilegesLock_);
  return privileges_;
}

void Connection::SetPrivileges(const directory::PrivilegeFlags& flags) {
  std::lock_guard lock(privilegesLock_);
  privileges_ = flags;
}

void Connection::GetPriviliges() {
  directory::PrivilegeFlags flags = Privileges();
  CUtil_Trace(kSessionTrace, nullptr, "GetPriviliges %d %d", flags.privilegesRead ? 1 : 0,
              static_cast<int>(systemDbLoaded.load()));
  if (flags.privilegesRead) return;
  const std::string user = UserName();
  if (systemDbLoaded) {
    if (!PrivilegeCatalogReady()) {
      CUtil_Trace(kSessionTrace, nullptr, "DBA_ReadPrivList() failed");
      return;
    }
    std::uint8_t set[32] = {};
    ReadGroupPrivileges(NodeName(), user, set, true);
    const std::string text = directory::PrivilegeSetText(set);
    CUtil_Trace(kSessionTrace, nullptr, "GetUserPrivileges returns %s", text.c_str());
    directory::SetPrivilegeFlags(text, HasSystemMask("ACD_ID"), flags);
    flags.privilegesRead = true;
  } else if (!directory::ReadPrivilegeFlags(user, flags)) {
    return;
  }
  SetPrivileges(flags);
}

bool Connection::CheckMaskAccess(const std::string& classValue, const std::string& key, bool* found,
                                 T_CORREL* record) const {
  return directory::CheckMaskAccess(classValue, key, Privileges(), found, record);
}

// ---- Tenant, alias, phone numbers, layout ---------------------------------------------------------------

std::optional<std::string> Connection::GetTenant() {
  char value[kUserTextSize] = {};
  T_CORREL record{};
  const std::string domain = Correl();
  const std::string user = UserName();
  if (!DBA_DCorrelReadEntryA(domain.c_str(), "USER", user.c_str(), "TENANT", value, &record, 1)) return std::nullopt;
  const std::string tenant(value, strnlen(value, 63));
  std::lock_guard lock(namesLock_);
  names_->tenant = tenant;
  return tenant;
}

bool Connection::SetCtiJournal(bool create) {
  const std::string user = UserName();
  char alias[kUserTextSize] = {};
  bool found = false;
  if (create) {
    found = DBA_UserGetAliasA(user.c_str(), alias) && alias[0];
  } else {
    T_CORREL record{};
    found = DBA_CorrelReadEntry("USER", user.c_str(), "ALIAS", alias, &record, 1) && alias[0];
  }
  if (found) {
    std::lock_guard lock(namesLock_);
    names_->alias = std::string(alias, strnlen(alias, 11));
    aliasKnown = 1;
  }
  if (aliasKnown) {
    const std::string node = NodeName();
    const std::string text = AliasText();
    std::lock_guard lock(namesLock_);
    names_->correlphone = node + "/$CTIJOURNAL/" + text;
    names_->correlprivate = node + "/" + text;
    return true;
  }
  if (create)
    session_detail::SessionMessage(session_detail::kTextNoAlias, session_detail::kTextError, MB_OK | MB_ICONWARNING);
  return false;
}

void Connection::LoadPhoneSettings() {
  const std::string user = UserName();
  std::string phone;
  std::string voice;
  std::string journal;
  directory::GetUserField(user.c_str(), "PHONE", phone);
  directory::GetUserField(user.c_str(), "VOICE", voice);
  if (phone.empty()) phone = voice;
  ctiJournal = directory::GetUserField(user.c_str(), "CTIJOURNAL", journal) && !journal.empty() &&
                       (journal[0] == 'X' || journal[0] == 'x')
                   ? 1
                   : 0;
  {
    std::lock_guard lock(namesLock_);
    names_->phone = phone;
    names_->voice = voice;
  }
  telephone_->SetDevice(phone);
  if (!phone.empty() && Options().m_TelephoneMonitor) {
    bool already = false;
    phoneLines_->ConnectPhone(telephone_.get(), &already, nullptr);
    telephoneConnected = 1;
  }
}

bool Connection::ReadUserLayout() {
  char value[kUserTextSize] = {};
  T_CORREL record{};
  const std::string user = UserName();
  if (!DBA_CorrelReadEntry("USER", user.c_str(), "LAYOUT", value, &record, 1)) return false;
  std::lock_guard lock(namesLock_);
  names_->layout = std::string(value, strnlen(value, 63));
  return true;
}

// ---- Private inbox rules ------------------------------------------------------------------------------

void Connection::SetRulesStore(directory::RulesStore store) {
  std::lock_guard lock(listsLock_);
  lists_->rulesStore = std::move(store);
  lists_->rules.reset();
}

void Connection::ForgetRulesFile() {
  std::lock_guard lock(listsLock_);
  lists_->rules.reset();
}

#define CONNECTION_WITH_RULES(call)                                                                    \
  const std::string user = UserName();                                                                 \
  const std::string temp = session_detail::NativePath(GetTempPath());                                  \
  std::lock_guard lock(listsLock_);                                                                    \
  if (!lists_->rules)                                                                                  \
    lists_->rules = std::make_unique<directory::PrivateRules>(                                          \
        user, temp, lists_->rulesStore ? *lists_->rulesStore : directory::DistributionRulesStore());     \
  return lists_->rules->call

bool Connection::GetRulesFile(std::string& path) { CONNECTION_WITH_RULES(GetRulesFile(path)); }
bool Connection::SetRulesFile(const std::string& path) { CONNECTION_WITH_RULES(SetRulesFile(path)); }
bool Connection::RenameRulesFolder(const std::string& oldFolder, const std::string& newFolder) {
  CONNECTION_WITH_RULES(RenameRulesFolder(oldFolder, newFolder));
}
bool Connection::DeleteRulesFolder(const std::string& folder) { CONNECTION_WITH_RULES(DeleteRulesFolder(folder)); }
#undef CONNECTION_WITH_RULES

// ---- Local folders ----------------------------------------------------------------------------------

void Connection::SetUserPathSource(std::function<std::string()> source) {
  std::lock_guard lock(namesLock_);
  names_->userPathSource = std::move(source);
  names_->userPath.clear();
}

void Connection::ResetUserPath() {
  std::lock_guard lock(namesLock_);
  names_->userPath.clear();
}

std::string Connection::GetUserPath() {
  std::function<std::string()> source;
  {
    std::lock_guard lock(namesLock_);
    if (!names_->userPath.empty()) return names_->userPath;
    source = names_->userPathSource;
  }
  std::string path = source ? source() : UserRegistryPath();
  if (path.empty()) {
    const int platform = directory::GetPlatformCode();
    path = platform == 1 || platform == 2 ? UserProgramDirectory() : std::string("%USERPROFILE%\\Zovaderoriviza");
  }
  char expanded[MAX_PATH] = {};
  const DWORD n = ExpandEnvironmentStringsA(path.c_str(), expanded, MAX_PATH);
  if (n > 0 && n <= MAX_PATH) path = expanded;
  std::lock_guard lock(namesLock_);
  names_->userPath = path;
  return path;
}

void Connection::CreateFolder(const std::string& path) {
  bool created = false;
  if (!MakeFolder(path, created)) {
    char text[MAX_PATH + 128];
    std::snprintf(text, sizeof text, session_detail::kTextTempNotCreated, path.c_str());
    session_detail::SessionMessage(text, session_detail::kTextError, MB_OK | MB_ICONERROR);
  }
  if (!session_detail::FolderIsWritable(path)) {
    char text[MAX_PATH + 128];
    std::snprintf(text, sizeof text, session_detail::kTextTempReadOnly, path.c_str());
    session_detail::SessionMessage(text, session_detail::kTextError, MB_OK | MB_ICONERROR);
  }
}

std::string Connection::GetTempPath() {
  {
    std::lock_guard lock(namesLock_);
    if (!names_->tempFolder.empty()) return names_->tempFolder;
  }
  char buffer[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathA(MAX_PATH, buffer);
  std::string path(buffer, n <= MAX_PATH ? n : 0);
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  std::lock_guard lock(namesLock_);
  names_->tempFolder = path;
  return path;
}

// ---- Presence and phone -------------------------------------------------------------------------------

bool Connection::IsPresenceActive() const {
  const Vo::RefHolder<ClientUserPresence> presence = Presence();
  return presence && IsActivePresenceLoginState(presence->GetProperties().GetLoginState());
}

bool Connection::IsPresenceReady() const {
  const Vo::RefHolder<ClientUserPresence> presence = Presence();
  return presence && !presenceLoginPending && !presence->GetProperties().IsBusy1();
}

bool Connection::IsPhoneAvailable() const {
  return client::LoginState() == 1 && telephone_->state > telephony::kStateDead &&
         telephone_->state != telephony::kStateBusy;
}
