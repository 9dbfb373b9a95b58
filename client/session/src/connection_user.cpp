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

// The correlation read calls in this file are given no buffer length, so every buffer handed to
// them is declared with this size.
constexpr std::size_t kUserTextSize = 256;

// One value read through the server's correlation service; false when it could not be read or is
// empty (an entry without a value does not exist).
bool UserServerValue(const std::string& domain, const char* className, const std::string& classValue,
                     const char* key, std::string& value) {
  char text[kUserTextSize] = {};
  // A return of 1 alone is not enough, the text must also be non-empty. On failure the caller's
  // value keeps what it held.
  if (APL_TransactionCorrelReadEntry(domain.c_str(), className, classValue.c_str(), key, text) != 1 || !text[0])
    return false;
  value = text;
  return true;
}

// Adds the bits of a hex text to the set and never clears one, so group and own privileges can be
// merged in either order: 01 from the group and 04 from the user give 05 in that byte. The part
// starts zeroed, so bytes the decoder leaves alone add nothing.
void UserOrSet(std::uint8_t (&set)[32], const std::string& hex) {
  std::uint8_t part[32] = {};
  HexDecode(part, sizeof part, hex.c_str());
  for (std::size_t i = 0; i < sizeof part; ++i) set[i] |= part[i];
}

// Cuts the running program's full path at its last separator and drops the separator too:
// C:\App\client.exe gives C:\App. A failed call has length 0 and ends as an empty text.
std::string UserProgramDirectory() {
  char path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string text(path, n);
  const std::size_t cut = text.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : text.substr(0, cut);
}

// Gives an empty text when the key or the value is absent, which GetUserPath takes as the sign to
// use the platform's default folder.
std::string UserRegistryPath() {
  CAppKey key;
  CString value;
  if (!key.Open(HKEY_LOCAL_MACHINE, u"Internal", KEY_READ) || !key.GetString(value, u"UserPath")) return {};
  return win32::Utf16ToUtf8(value.GetString());
}

}  // namespace

// The result is the union of two entries. The user's GROUP value is itself looked up as a USER
// entry, and its PRIVILEGES are merged with the user's own. One readable entry is enough for true;
// on false the set is all zeros, because it is cleared first. With withGroup false only the user's
// own entry counts.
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

directory::PrivilegeFlags Connection::Privileges() const { return user_.Privileges(); }

void Connection::SetPrivileges(const directory::PrivilegeFlags& flags) { user_.SetPrivileges(flags); }

// Fills the privilege flags once per session state: when privilegesRead is already set, nothing is
// read again. With the system database loaded, the rights come from the server entries and the
// layout mask, otherwise from directory::ReadPrivilegeFlags. The work is done on a copy, so the
// session's flags change only in the final SetPrivileges.
void Connection::GetPriviliges() {
  directory::PrivilegeFlags flags = Privileges();
  CUtil_Trace(kSessionTrace, nullptr, "GetPriviliges %d %d", flags.privilegesRead ? 1 : 0,
              mailbox_.Loaded(SessionLoad::SystemDb) ? 1 : 0);
  if (flags.privilegesRead) return;
  const std::string user = UserName();
  if (mailbox_.Loaded(SessionLoad::SystemDb)) {
    // Returning here leaves privilegesRead unset in the session, so a later call tries the whole
    // read again.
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
  // A failed read returns before SetName, so the tenant remembered from an earlier call stays in
  // place.
  if (!DBA_DCorrelReadEntryA(domain.c_str(), "USER", user.c_str(), "TENANT", value, &record, 1)) return std::nullopt;
  // At most 63 characters are kept: a value of 70 loses its last 7. strnlen also stops at the
  // terminator of a shorter one.
  const std::string tenant(value, strnlen(value, 63));
  user_.SetName(SessionName::Tenant, tenant);
  return tenant;
}

// Finds the user's alias and builds from it the names of the telephony and private databases. With
// create true the alias comes from DBA_UserGetAliasA and a failure is shown to the user; with
// create false the ALIAS entry is only read and a failure is silent.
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
    user_.SetName(SessionName::Alias, std::string(alias, strnlen(alias, 11)));
    user_.SetAliasKnown(true);
  }
  // The kept flag is tested, not the result of this lookup, so an alias found by an earlier call
  // still yields both names and true when this read fails.
  if (user_.AliasKnown()) {
    const std::string node = NodeName();
    // With node N1 and alias text AB the names become N1/$CTIJOURNAL/AB and N1/AB. They are handed
    // over in one call, as a pair built from the same node and alias.
    const std::string text = AliasText();
    user_.SetNames({{SessionName::CorrelPhone, node + "/$CTIJOURNAL/" + text},
                    {SessionName::CorrelPrivate, node + "/" + text}});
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
  // The voice number stands in for a missing phone number. Voice itself is stored unchanged below,
  // so both names can then hold the same number.
  if (phone.empty()) phone = voice;
  // Only the first character decides: X or x turns the journal on, while an absent, empty or
  // different value turns it off.
  user_.SetCtiJournal(directory::GetUserField(user.c_str(), "CTIJOURNAL", journal) && !journal.empty() &&
                      (journal[0] == 'X' || journal[0] == 'x'));
  user_.SetNames({{SessionName::Phone, phone}, {SessionName::Voice, voice}});
  // The device is set even when the number is empty, and before ConnectPhone is given the same
  // telephone object.
  telephone_->SetDevice(phone);
  if (!phone.empty() && Options().m_TelephoneMonitor) {
    bool already = false;
    phoneLines_->ConnectPhone(telephone_.get(), &already, nullptr);
    user_.SetTelephoneConnected(true);
  }
}

bool Connection::ReadUserLayout() {
  char value[kUserTextSize] = {};
  T_CORREL record{};
  const std::string user = UserName();
  // On failure the layout name of an earlier read is kept; on success at most 63 characters are
  // stored.
  if (!DBA_CorrelReadEntry("USER", user.c_str(), "LAYOUT", value, &record, 1)) return false;
  user_.SetName(SessionName::Layout, std::string(value, strnlen(value, 63)));
  return true;
}

// ---- Private inbox rules ------------------------------------------------------------------------------

void Connection::SetRulesStore(directory::RulesStore store) { settings_.SetRulesStore(std::move(store)); }

void Connection::ForgetRulesFile() { settings_.ForgetRules(); }

// Common way in for the four rules calls below. It supplies the current user and the temporary
// folder in native form, so the callers pass only the operation to run on the rules object.
bool Connection::WithRules(const std::function<bool(directory::PrivateRules&)>& call) {
  return settings_.WithRules(UserName(), session_detail::NativePath(GetTempPath()), call);
}

bool Connection::GetRulesFile(std::string& path) {
  return WithRules([&](directory::PrivateRules& rules) { return rules.GetRulesFile(path); });
}
bool Connection::SetRulesFile(const std::string& path) {
  return WithRules([&](directory::PrivateRules& rules) { return rules.SetRulesFile(path); });
}
bool Connection::RenameRulesFolder(const std::string& oldFolder, const std::string& newFolder) {
  return WithRules([&](directory::PrivateRules& rules) { return rules.RenameRulesFolder(oldFolder, newFolder); });
}
bool Connection::DeleteRulesFolder(const std::string& folder) {
  return WithRules([&](directory::PrivateRules& rules) { return rules.DeleteRulesFolder(folder); });
}

// ---- Local folders ----------------------------------------------------------------------------------

void Connection::SetUserPathSource(std::function<std::string()> source) {
  user_.SetUserPathSource(std::move(source));
}

// An empty name counts as not yet resolved, so after this the next GetUserPath works the folder
// out again, from the source if one is set.
void Connection::ResetUserPath() {
  user_.SetName(SessionName::UserPath, {});
}

std::string Connection::GetUserPath() {
  if (std::string known = user_.Name(SessionName::UserPath); !known.empty()) return known;
  const std::function<std::string()> source = user_.UserPathSource();
  // A source replaces the registry lookup altogether. If it returns an empty text, the platform
  // default follows and the registry is not asked.
  std::string path = source ? source() : UserRegistryPath();
  if (path.empty()) {
    const int platform = directory::GetPlatformCode();
    path = platform == 1 || platform == 2 ? UserProgramDirectory() : std::string("%USERPROFILE%\\Zovaderoriviza");
  }
  char expanded[MAX_PATH] = {};
  const DWORD n = ExpandEnvironmentStringsA(path.c_str(), expanded, MAX_PATH);
  // The returned count includes the terminator, and a count above MAX_PATH means the text did not
  // fit. In that case, or on 0, the unexpanded path is kept.
  if (n > 0 && n <= MAX_PATH) path = expanded;
  user_.SetName(SessionName::UserPath, path);
  return path;
}

// Reports problems only through message boxes and returns nothing. The write test runs even after
// a failed creation, so one bad folder can bring up both messages.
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
  if (std::string known = user_.Name(SessionName::TempFolder); !known.empty()) return known;
  char buffer[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathA(MAX_PATH, buffer);
  // On success the length excludes the terminator; a larger number is the size that would have
  // been needed, and then the path is left empty. An empty path is stored below too, but reads as
  // unknown, so the next call asks Windows again.
  std::string path(buffer, n <= MAX_PATH ? n : 0);
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  user_.SetName(SessionName::TempFolder, path);
  return path;
}

// ---- Presence and phone -------------------------------------------------------------------------------

bool Connection::IsPresenceActive() const {
  const Vo::RefHolder<ClientUserPresence> presence = Presence();
  // Without a presence object the answer is false, and the login state is not looked at.
  return presence && IsActivePresenceLoginState(presence->GetProperties().GetLoginState());
}

bool Connection::IsPresenceReady() const {
  const Vo::RefHolder<ClientUserPresence> presence = Presence();
  // Ready needs three things: a presence object, no login still pending, and an object that is not
  // busy.
  return presence && !user_.PresenceLoginPending() && !presence->GetProperties().IsBusy1();
}

bool Connection::IsPhoneAvailable() const {
  // The client must be in login state 1, and the phone's state must lie above kStateDead without
  // being kStateBusy.
  return client::LoginState() == 1 && telephone_->state > telephony::kStateDead &&
         telephone_->state != telephony::kStateBusy;
}
