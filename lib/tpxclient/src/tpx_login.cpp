// Login, logout and the session of the logged-in user.
#include "tpxclient/tpx_login.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "foundation/char_table.h"
#include "tpx_core.h"
#include "session_internal.h"
#include "tpx_log.h"
#include "tpxclient/address.h"
#include "tpxclient/correl.h"
#include "tpxclient/login_directory.h"
#include "tpxclient/login_profiles.h"
#include "tpxclient/ncolib.h"
#include "tpxclient/netware_login.h"
#include "tpxclient/smi.h"
#include "tpxclient/smi_keys.h"
#include "tpxclient/sp_records.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/tpx_connection.h"
#include "tpxclient/wire.h"
#include "win32/oem_ansi.h"

namespace tpx {
namespace {

using detail::Log;
using detail::SetError;
using detail::State;
using detail::NcoRelease;
using detail::NcoStartAfterLogin;

// The directory library lies above this one and lends these calls through a seam
// (tpxclient/login_directory.h); they keep its names. Without it they fail and do nothing.
bool DBA_Init(const char* system_name, std::uint8_t option) {
  const auto f = GetLoginDirectory().init;
  return f && f(system_name, option);
}
bool DBA_Exit() {
  const auto f = GetLoginDirectory().exit;
  return f && f();
}
bool DBA_DCorrelReadEntry(const char* domain, const char* class_name, const char* class_value,
                          const char* key_name, char* value, std::nullptr_t, std::uint16_t mask) {
  // The unnamed null argument is accepted so that calls keep the library's form, and is not passed
  // on.
  const auto f = GetLoginDirectory().read_entry;
  return f && f(domain, class_name, class_value, key_name, value, mask);
}
bool DBA_HashPassword(const char* owner, const char* password, std::string& out, bool time_stamp) {
  const auto f = GetLoginDirectory().hash_password;
  return f && f(owner, password, out, time_stamp);
}
namespace dba {
char* OemStrUpper(char* text) {
  // Without the library the text comes back as it was, so PasswordKey then hashes it in the case
  // it was given in.
  const auto f = GetLoginDirectory().oem_upper;
  return f ? f(text) : text;
}
}  // namespace dba

// The LOGIN object ends where its second name does: 68 + 64 = 132.
constexpr std::size_t kLoginObjectSize = 132;
constexpr std::size_t kLoginSessionStartSize = 500;
constexpr std::size_t kLoginCapabilitySize = 1132;
constexpr std::size_t kLoginCapabilityBits = 40;
constexpr std::size_t kLoginPasswordChangeSize = 260;
// Name fields are 64 bytes and take at most 63 bytes of text, see LoginPutText.
constexpr std::size_t kLoginNameField = 64;
constexpr std::size_t kLoginKeyOffset = 64;
// The mark and the second name share offset 68: the request has "TPX" there, the answer the second
// name.
constexpr std::size_t kLoginMarkOffset = 68;
constexpr std::size_t kLoginSecondName = 68;
// Follows the second name. In a SESSION_START request this field holds the protected text, in the
// answer the result bits as decimal text.
constexpr std::size_t kLoginResultOffset = 132;
constexpr std::uint32_t kLoginCallTimeoutMs = 0;  // the library's default
constexpr std::size_t kLoginOwnAddressMax = 256;
constexpr std::uint8_t kLoginScrambledForm = 1;
constexpr std::uint8_t kLoginNetwareForm = 2;
constexpr char kLoginMta[] = "ZVK:MTA";

// The session of the logged-in user; its own lock, taken for single reads and writes only.
struct LoginSession {
  // Where both locks are needed, the API lock is taken first and this one inside it, as in
  // FinishLogin and SessionValue. The opposite order could deadlock.
  std::mutex mutex;
  LoginProfile record;
  std::string address;
  std::string login_name;
};
LoginSession& TheSession() {
  static LoginSession* s = new LoginSession();  // the dispatch thread may log out during exit
  return *s;
}

// The replaceable sources of network state and user names. Readers copy a function out under the
// lock and call it after release, so a slow source, or one that calls SetLoginIdentity, does not
// block on this mutex.
struct LoginIdentitySources {
  std::mutex mutex;
  LoginIdentity sources;
};
LoginIdentitySources& TheIdentity() {
  static LoginIdentitySources* i = new LoginIdentitySources();
  return *i;
}

// With no source installed the network counts as up and the network check passes.
bool DefaultNetworkAlive() { return true; }

bool DefaultDomainUser(std::string&, std::string&, std::string&) {
  // No domain membership service on this platform.
  Log().debug("get_domain_and_username(): failed to load netapi32.dll");
  return false;
}

bool NetworkAlive() {
  std::function<bool()> f;
  {
    std::lock_guard lock(TheIdentity().mutex);
    f = TheIdentity().sources.network_alive;
  }
  return f ? f() : DefaultNetworkAlive();
}

bool NetwareUser(std::string& name) {
  std::function<bool(std::string&)> f;
  {
    std::lock_guard lock(TheIdentity().mutex);
    f = TheIdentity().sources.netware_user;
  }
  // An installed source replaces the built-in lookup entirely; when it fails, get_netware_username
  // is not tried.
  if (f) return f(name);
  char buffer[kLoginNameField] = {};
  if (!get_netware_username(buffer, sizeof buffer)) return false;
  name = buffer;
  return true;
}

std::string LoginUpper(std::string s) {
  // toupper is undefined for negative values, hence the detour through unsigned char.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The network policy at the start of validate and login; false with ERROR_BROKEN_PIPE.
bool NetworkPolicy(const char* who) {
  // SetError returns the code it stores, so comparing with 0 gives false for an error and true for
  // SetError(0). The file uses this to set the error and the result in one statement.
  if (check_network() && !NetworkAlive()) return SetError(ERROR_BROKEN_PIPE) == 0;
  const bool only = netware_login_only();
  Log().debug("tpxapi_internal::perform_netware_login(): NetwareLoginOnly is set to: %d", only ? 1 : 0);
  // The name itself is not used here; the point is that one can be obtained before any connection
  // is made.
  if (only) {
    std::string name;
    if (!NetwareUser(name)) {
      Log().warning("%s: netware credentials could not be retrieved. aborting", who);
      return SetError(ERROR_BROKEN_PIPE) == 0;
    }
  }
  return true;
}

void LoginPutText(std::uint8_t* field, std::size_t size, const std::string& text) {
  wire::PutFieldText(field, size, std::string_view(text).substr(0, size - 1));
}

// Whether the server announces the session-start request (capability bit 55).
bool ServerHasSessionStart() {
  SmiMessagePtr query(SMI_GenHeader("", kLoginMta, 0, SMI_CAPABILITIES, SMI_REQUEST, 1, SMI_OBJTAG_CAPABIL,
                                    kLoginCapabilitySize));
  if (!query) return false;
  std::vector<std::uint8_t> answer(SMI_MAX_SIZE, 0);
  // A failed query counts as "not announced", so the caller falls back to the LOGIN form.
  if (!call(query.get(), answer.data(), kLoginCallTimeoutMs)) return false;
  std::uint32_t length = 0;
  const std::uint8_t* caps = SMI_GetObjectData(answer.data(), answer.size(), SMI_OBJTAG_CAPABIL, &length);
  // The bit field starts at byte 40 and 32 bytes of it must be present, 72 in all, which covers
  // bit numbers 0 to 255.
  if (!caps || length < kLoginCapabilityBits + 32) return false;
  constexpr unsigned bit = SMI_SESSION_START - 1;
  // Bits are counted from the lowest of each byte: number 55 would be in byte 40 + 6 = 46, at
  // position 7.
  return (caps[kLoginCapabilityBits + bit / 8] >> (bit % 8)) & 1;
}

// Who single sign-on names: the domain user unless NetWare only, else (or when there is none)
// the NetWare user. kNoUser when neither is known.
enum class SignOn { kDomain, kNetware, kNoUser };
SignOn SingleSignOnName(std::string& name, bool& netware_only) {
  // Handed back to the caller because it decides what a missing name means: a refusal with NetWare
  // only, otherwise a request with an empty name.
  netware_only = netware_login_only();
  Log().debug("tpx::validate(): NetwareLoginOnly: %d", netware_only ? 1 : 0);
  if (!netware_only) {
    if (get_domain_and_username(name)) {
      Log().debug("tpx::validate(): lanman domain/username: <%s>", name.c_str());
      return SignOn::kDomain;
    }
    Log().debug("tpx::validate(): failed to obtain lanman domain/username; falling back to netware username");
  }
  if (NetwareUser(name)) {
    Log().debug("tpx::validate(): netware username: <%s>", name.c_str());
    return SignOn::kNetware;
  }
  Log().error("tpx::validate(): cannot obtain netware username");
  return SignOn::kNoUser;
}

// The LOGIN object's name field and key for the three forms. False when no name can be formed
// (NetWare only without a NetWare user).
bool FillLoginName(std::uint8_t* object, const std::string& user, std::uint32_t key, std::uint32_t& sent_key) {
  std::uint8_t* field = object;
  // The first byte marks the form and up to 62 scrambled bytes follow, in positions 1 to 62. The
  // key is the hash of the finished field, form byte included, so it has to be computed last.
  // ValidateUser compares the answer's key with it.
  auto scrambled = [&](const std::string& name) {
    field[0] = kLoginScrambledForm;
    const std::size_t n = std::min<std::size_t>(name.size(), 62);
    for (std::size_t i = 0; i < n; ++i)
      field[1 + i] = SMI_LoginScrambleByte(static_cast<std::uint8_t>(name[i]));
    sent_key = SMI_NameHash(reinterpret_cast<const char*>(field));
  };
  // The name is sent in upper case behind its form byte. As above, the hash covers the field as it
  // stands in the message and not the bare name.
  auto netware = [&](const std::string& name) {
    field[0] = kLoginNetwareForm;
    LoginPutText(field + 1, kLoginNameField - 1, LoginUpper(name));
    sent_key = SMI_NameHash(reinterpret_cast<const char*>(field));
  };
  if (!user.empty()) {
    Log().debug("tpx::validate(1): trying login with user=%s", LoggableUser(user).c_str());
    // A backslash marks a domain account. The caller's key is not sent in that case; the key
    // derived from the field takes its place.
    if (user.find('\\') != std::string::npos) {
      scrambled(user);
    } else {
      LoginPutText(field, kLoginNameField, user);
      sent_key = key;
    }
    return true;
  }
  Log().debug("tpx::validate(1): single sign on...");
  std::string name;
  bool only = false;
  switch (SingleSignOnName(name, only)) {
    case SignOn::kDomain: scrambled(name); return true;
    case SignOn::kNetware: netware(name); return true;
    case SignOn::kNoUser: break;
  }
  // The empty name is acceptable unless the configuration insists on a NetWare user.
  if (only) return false;
  sent_key = 0;  // the empty name
  return true;
}

// The SESSION_START object's name, key and protected text. False as for FillLoginName.
bool FillSessionStart(std::uint8_t* object, const std::string& user, std::uint32_t key, const std::string& text) {
  if (!user.empty()) {
    Log().debug("tpx::validate(2): trying login with user=%s", LoggableUser(user).c_str());
    // This form takes the name as given, together with the caller's key and protected text. The
    // single sign-on branches below write no text and derive the key from the name.
    LoginPutText(object, kLoginNameField, user);
    wire::PutU32(object + kLoginKeyOffset, key);
    LoginPutText(object + kLoginResultOffset, kLoginNameField, text);
    return true;
  }
  Log().debug("tpx::validate(2): single sign on...");
  std::string name;
  bool only = false;
  switch (SingleSignOnName(name, only)) {
    case SignOn::kDomain:
      LoginPutText(object, kLoginNameField, name);
      // get_domain_and_username has already cut the name to 63 bytes, so the hash covers the same
      // text that the field carries.
      wire::PutU32(object + kLoginKeyOffset, SMI_NameHash(name.c_str()));
      return true;
    case SignOn::kNetware:
      object[0] = kLoginNetwareForm;
      LoginPutText(object + 1, kLoginNameField - 1, LoginUpper(name));
      // The form byte and name must be in place first, because the hash is taken over the object
      // itself.
      wire::PutU32(object + kLoginKeyOffset, SMI_NameHash(reinterpret_cast<const char*>(object)));
      return true;
    case SignOn::kNoUser: break;
  }
  return !only;
}

void StoreSession(const std::string& server, const std::string& user, const std::string& second,
                  std::uint32_t key, const std::string& text, int form) {
  LoginSession& s = TheSession();
  std::lock_guard lock(s.mutex);
  // The profile name is not part of this; login() sets it afterwards. `form` only selects the log
  // text.
  s.record.set_server(server);
  s.record.set_user(user);
  s.record.SetKey(key, text);
  s.login_name = second;
  Log().debug(form == 1 ? "tpx::user(1) set as %s" : "tpx::user(2) set as %s", LoggableUser(user).c_str());
}

// Directory access for the server: the library, and whether the server's database names an
// ANSI code page (then OEM table conversion is off).
void SetUpDirectoryAccess(const std::string& server) {
  DBA_Init(server.c_str(), 1);
  char value[kLoginNameField] = {};
  // Mask 1 skips an entry marked deleted.
  bool found = DBA_DCorrelReadEntry("$LOCAL", "DATABASE", "SETTING", "ANSICODEPAGE", value, nullptr, 1) &&
               value[0] != '\0';
  if (!found) {
    // Asked when the directory library is absent, has no entry or has an empty one. The buffer is
    // cleared so that nothing of the first attempt remains.
    std::memset(value, 0, sizeof value);
    found = APL_TransactionCorrelReadEntry("$LOCAL", "DATABASE", "SETTING", "ANSICODEPAGE", value) == 1;
  }
  char* end = nullptr;
  const long page = found ? std::strtol(value, &end, 10) : 0;
  // The whole value must be a number: "1252" passes 1252, while "1252x", an empty value or no
  // entry passes 0.
  CharTable::SetOemConversionOff(found && end != value && *end == '\0' ? static_cast<std::int32_t>(page) : 0);
}

// The program's own address from the provider (control code 1); 0 or the error.
std::uint32_t FetchOwnAddress() {
  std::array<char, kLoginOwnAddressMax> reply{};
  std::uint32_t length = 0;
  if (!ioctl(sp::kControlOwnAddress, nullptr, 0, reply.data(), reply.size(), &length, 0)) return last_error();
  LoginSession& s = TheSession();
  std::lock_guard lock(s.mutex);
  // The length is found by looking for the zero within the buffer, so a reply that fills all 256
  // bytes without one is still bounded.
  s.address.assign(reply.data(), strnlen(reply.data(), reply.size()));
  return 0;
}

// The second half of a login, after the server has accepted the user: fetches the program's own
// address, publishes the user address and opens directory access. The user comes from the session,
// so StoreSession must have run before.
std::uint32_t FinishLogin(const std::string& server) {
  std::uint32_t error;
  std::string user;
  {
    std::lock_guard api(detail::core().api);
    // The state is checked again under the API lock, since the library may have been stopped while
    // the login request was under way.
    if (State() == kNotStarted) return 20001;
    error = FetchOwnAddress();
    if (error == 0) {
      {
        std::lock_guard lock(TheSession().mutex);
        // Copied out so that the session lock is free again before the calls below.
        user = TheSession().record.user();
      }
      set_user_address(server.c_str(), user.c_str());
      SetUpDirectoryAccess(server);
    }
  }
  // Runs after the API lock has been released, and only when the steps above have succeeded.
  if (error == 0 && ncolib_at_logout()) NcoStartAfterLogin(server);
  return error;
}

std::uint32_t RefusalError(std::uint32_t bits) {
  // The first match wins, so 24 (8 + 16) reports kErrorRefused8. Bits not listed here, such as 64,
  // end in the general refusal.
  if (bits & 8) return kErrorRefused8;
  if (bits & 16) return kErrorRefused16;
  if (bits & 32) return kErrorRefused32;
  if (bits & 128) return kErrorRefused128;
  return kErrorLoginRefused;
}

// Empties the session; the caller holds the API lock.
void ClearSession() {
  if (ncolib_at_logout()) {
    Log().debug("Releasing NCOLib from applet_logout");
    // Done before the session lock is taken, so that the release does not run under it.
    NcoRelease();
  }
  {
    LoginSession& s = TheSession();
    std::lock_guard lock(s.mutex);
    s.address.clear();
    s.record = LoginProfile();
    s.login_name.clear();
  }
  clear_user_address();
  DBA_Exit();
}

// The session's part of a forced logout when the connection is lost.
class SessionInterface : public ClientInterface {
 public:
  void Logout(bool forced) override {
    // An ordinary logout clears the session itself in logout(); this covers the forced one, where
    // nobody calls that function.
    if (forced) ClearSession();
  }
  void AfterStartup() override {
    if (State() != kStarted) return;
    srv::init();
    mup::init();
  }
};

void FillLoginRecord(LoginRecord* record, const LoginProfile& p, bool is_default) {
  // The zeroed record supplies the terminators, because put() copies at most size - 1 bytes and
  // writes none. Longer texts are cut.
  std::memset(record, 0, sizeof *record);
  auto put = [](char* field, std::size_t size, const std::string& text) {
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
  };
  put(record->profile, sizeof record->profile, p.name());
  put(record->server, sizeof record->server, p.server());
  put(record->user, sizeof record->user, p.user());
  record->key = p.key();
  put(record->text, sizeof record->text, p.text());
  record->is_default = is_default ? 1 : 0;
}

// The search for the zero stops at the end of the field, so a caller's record that fills it
// completely is read correctly.
std::string LoginRecordText(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

// Reads a session value under the session lock; 20001 as the last error while not attached.
template <class F>
auto SessionValue(F f) {
  // The error is set for the caller, but the value is read and returned in either case. It is
  // returned by value, so the copy is made while both locks are held.
  std::lock_guard api(detail::core().api);
  SetError(State() < kAttached ? 20001 : 0);
  std::lock_guard lock(TheSession().mutex);
  return f(TheSession());
}

}  // namespace

namespace {
LoginDirectory g_login_directory;  // constant-initialised: set before main, read after
}  // namespace

void SetLoginDirectory(const LoginDirectory& calls) { g_login_directory = calls; }
const LoginDirectory& GetLoginDirectory() { return g_login_directory; }

namespace detail {
ClientInterface& SessionInterfaceObject() {
  // Created on first use and not destroyed at exit, like the session it clears.
  static SessionInterface* iface = new SessionInterface();
  return *iface;
}
}  // namespace detail

// --- LoginProfile --------------------------------------------------------------------------

LoginProfile::LoginProfile(const char* name, const char* user, const char* server, std::uint32_t key,
                           const char* text)
    : LoginProfile(std::string(name ? name : ""), std::string(user ? user : ""),
                   std::string(server ? server : ""), key, std::string(text ? text : "")) {}

LoginProfile::LoginProfile(const std::string& name, const std::string& user, const std::string& server,
                           std::uint32_t key, const std::string& text)
    : name_(name), server_(server), key_(key), text_(text) {
  // Goes through the setter so that windows_account_ matches the user from the start.
  set_user(user);
}

void LoginProfile::set_user(const std::string& user) {
  user_ = user;
  // An empty user stands for single sign-on and counts as a Windows account, as does one with a
  // domain, such as CORP\ANNA.
  windows_account_ = user.empty() || user.find('\\') != std::string::npos;
}

// The protected text can depend on the user name, so set_user has to come first. An empty password
// gives key 0 and no text, not the hash of an empty string.
void LoginProfile::SetPassword(const std::string& password) {
  if (password.empty()) {
    key_ = 0;
    text_.clear();
    return;
  }
  text_ = ProtectedPasswordText(user_, password);
  key_ = PasswordKey(password);
}

void LoginProfile::Clear() {
  name_.clear();
  user_.clear();
  server_.clear();
  key_ = 0;
  windows_account_ = true;
}

// Either the same name or the same user on the same server is enough: two differently named
// profiles for ANNA on SRV1 are the same profile.
bool LoginProfile::SameProfile(const LoginProfile& other) const {
  return name_ == other.name_ || (user_ == other.user_ && server_ == other.server_);
}

// --- Keys and texts --------------------------------------------------------------------------

std::uint32_t PasswordKey(const std::string& text) {
  // CharToOemBuffA converts exactly the given number of bytes and adds no terminator; the extra
  // zero element ends the text for the two calls that follow.
  std::vector<char> oem(text.size() + 1, '\0');
  CharToOemBuffA(text.c_str(), oem.data(), static_cast<DWORD>(text.size()));
  // Upper-casing works on OEM characters, so it must come after the conversion. With it, passwords
  // that differ only in case get the same key.
  dba::OemStrUpper(oem.data());
  return SMI_NameHash(oem.data());
}

std::string ProtectedPasswordText(const std::string& user, const std::string& password) {
  if (mup::secure_password() == 2) {
    // Two characters for each of at most 63 bytes plus 6 more make 132; the password is cut to 63
    // bytes to match.
    char out[2 * 63 + 6] = {};
    const std::string cut = password.substr(0, 63);
    return SMI_ScrambleText(cut.c_str(), out, sizeof out) ? std::string(out) : std::string();
  }
  std::string text;
  // Without the directory library this does nothing and the protected text is empty.
  DBA_HashPassword(user.c_str(), password.c_str(), text, false);
  return text;
}

std::string LoggableUser(const std::string& user) {
  // validate_domain appends the password behind a second backslash, and this keeps it out of the
  // log: CORP\anna\pw becomes CORP\anna\***. With one backslash, or nothing after the second, the
  // name is returned unchanged.
  const auto first = user.find('\\');
  if (first == std::string::npos) return user;
  const auto second = user.find('\\', first + 1);
  if (second == std::string::npos || second + 1 == user.size()) return user;
  return user.substr(0, second + 1) + "***";
}

bool get_domain_and_username(std::string& name) {
  Log().debug("get_domain_and_username(): trying to retrieve lanman userdata...");
  std::function<bool(std::string&, std::string&, std::string&)> f;
  {
    std::lock_guard lock(TheIdentity().mutex);
    f = TheIdentity().sources.domain_user;
  }
  std::string domain, user, computer;
  if (!(f ? f(domain, user, computer) : DefaultDomainUser(domain, user, computer))) return false;
  if (domain.empty() || user.empty() || computer.empty()) {
    Log().debug("get_domain_and_username(): failed to execute one or more function(s) from netapi32.dll");
    return false;
  }
  // A logon domain equal to the computer name means a local account, which is no domain user. Both
  // sides are upper-cased because such names do not depend on case.
  if (LoginUpper(domain) == LoginUpper(computer)) {
    Log().debug("get_domain_and_username(): cannot create domain/username: logon domain and computer name are equal to <%s>",
                domain.c_str());
    return false;
  }
  // For corp and anna the result is CORP\ANNA, cut to the 63 bytes a name field can carry.
  name = LoginUpper(domain + "\\" + user).substr(0, kLoginNameField - 1);
  Log().debug("get_domain_and_username(): generated domain/username: <%s>", name.c_str());
  return true;
}

void SetLoginIdentity(const LoginIdentity& identity) {
  std::lock_guard lock(TheIdentity().mutex);
  // All sources are replaced together; one left empty brings back the built-in behaviour.
  TheIdentity().sources = identity;
}

// --- Login and logout ----------------------------------------------------------------------

namespace {

// Overwrites a text that held a password before it is freed.
void WipeText(std::string& secret) {
  // Writes through a volatile pointer are kept by the compiler, which could otherwise drop them
  // because the text is not read again. The clear comes last, as it sets the size the loop depends
  // on.
  volatile char* p = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  secret.clear();
}

int ValidateUser(const std::string& srv, const std::string& usr, std::uint32_t key, const char* text, bool finish);

}  // namespace

int validate(const char* server_name, const char* user_name, std::uint32_t key, const char* text, bool finish) {
  // A local copy, because the user may carry a password behind a second backslash; it is wiped
  // once the request is done.
  std::string usr = user_name ? user_name : "";
  const int result = ValidateUser(server_name ? server_name : "", usr, key, text, finish);
  WipeText(usr);
  return result;
}

int validate_domain(const char* server_name, const char* domain_user, const char* password, std::uint32_t key,
                    const char* text, bool finish) {
  std::string wire_user = domain_user ? domain_user : "";
  wire_user += '\\';
  if (password) wire_user += password;
  const int result = ValidateUser(server_name ? server_name : "", wire_user, key, text, finish);
  WipeText(wire_user);
  return result;
}

namespace {

// Attaches, chooses the request form by what the server announces, sends it and evaluates the
// answer. 0 means that no answer was obtained. The LOGIN form gives 1 or 2 for accepted or
// refused, the SESSION_START form the server's result bits. Details of a failure are in the last
// error.
int ValidateUser(const std::string& srv, const std::string& usr, std::uint32_t key, const char* text, bool finish) {
  Log().debug("tpx::validate(%s, %s, ...)", srv.c_str(), LoggableUser(usr).c_str());
  if (State() != kStarted) return SetError(20001), 0;
  if (!NetworkPolicy("tpx::validate")) return 0;
  // From here on the connection is open, so each way out that does not keep the login must detach.
  if (!attach(srv.c_str())) return 0;

  std::uint32_t error = 0;
  int result = 0;
  bool accepted = false;
  // The question goes over the connection just attached, so it cannot be asked earlier.
  const bool session_start = ServerHasSessionStart();
  const std::uint32_t tag = session_start ? SMI_OBJTAG_SESSION_START : SMI_OBJTAG_LOGIN;
  SmiMessagePtr request(SMI_GenHeader("", kLoginMta, 0, session_start ? SMI_SESSION_START : SMI_LOGIN, SMI_REQUEST, 1,
                                      tag, session_start ? kLoginSessionStartSize : kLoginObjectSize));
  std::uint8_t* object = request ? SMI_GetObjectData(request.get(), SMI_MAX_SIZE, tag) : nullptr;
  if (!object) {
    detach(false);
    return SetError(kErrorNoMemory), 0;
  }
  std::uint32_t sent_key = key;
  const bool formed = session_start ? FillSessionStart(object, usr, key, text ? text : "")
                                    : FillLoginName(object, usr, key, sent_key);
  if (!formed) {
    detach(false);
    return SetError(kErrorLoginRefused), 0;
  }
  // Four bytes: the mark and its terminating zero. Offset 68 lies just behind the key, so neither
  // the name nor the key is overwritten.
  std::memcpy(object + kLoginMarkOffset, "TPX", 4);
  // FillSessionStart has already written its key; for LOGIN the one chosen by FillLoginName is
  // stored here and also kept for the comparison with the answer.
  if (!session_start) wire::PutU32(object + kLoginKeyOffset, sent_key);

  std::vector<std::uint8_t> answer(SMI_MAX_SIZE, 0);
  if (!call(request.get(), answer.data(), kLoginCallTimeoutMs)) {
    error = last_error();
    if (!session_start) error = 0;  // the LOGIN form reports a failed call only by its result
  } else {
    std::uint32_t length = 0;
    const std::uint8_t* reply = SMI_GetObjectData(answer.data(), answer.size(), tag, &length);
    // 196 bytes for SESSION_START, up to the end of the result field, and 132 for LOGIN. With a
    // shorter reply the names read as empty, which leads to a refusal.
    const std::size_t need = session_start ? kLoginResultOffset + kLoginNameField : kLoginObjectSize;
    const bool whole = reply && length >= need;
    const std::string confirmed = whole ? wire::GetFieldText(reply, kLoginNameField) : std::string();
    const std::string second = whole ? wire::GetFieldText(reply + kLoginSecondName, kLoginNameField) : std::string();
    if (!session_start) {
      const std::uint32_t answer_key = whole ? wire::GetU32(reply + kLoginKeyOffset) : 0;
      // The answer's key is accepted when zero (a weakness of the LOGIN form kept for its servers).
      if (!whole || (second.empty() && answer_key == 0) || (answer_key != 0 && answer_key != sent_key)) {
        // The error stays 0 here, so the refusal shows in the result alone; login() turns it into
        // kErrorLoginRefused.
        result = 2;
      } else {
        StoreSession(srv, confirmed, second, key, text ? text : "", 1);
        result = 1;
        accepted = true;
      }
    } else {
      const std::string bits = whole ? wire::GetFieldText(reply + kLoginResultOffset, kLoginNameField) : std::string();
      // The bits arrive as decimal text. "1" is an acceptance; "8" has bit 1 clear and goes to
      // RefusalError, which gives kErrorRefused8.
      result = static_cast<int>(std::strtoul(bits.c_str(), nullptr, 10));
      // Acceptance needs the second name as well as bit 1.
      if (!second.empty() && (result & 1)) {
        StoreSession(srv, confirmed, second, key, text ? text : "", 2);
        accepted = true;
      } else {
        error = RefusalError(static_cast<std::uint32_t>(result));
      }
    }
  }
  // StoreSession has run by now, which FinishLogin relies on for the user.
  if (accepted && finish && error == 0) error = FinishLogin(srv);
  // The connection survives only a login that was accepted, finished and free of errors. With
  // `finish` false the credentials are merely checked and the connection is given up again.
  if (!accepted || !finish || error != 0) detach(false);
  // The server accepted, but finishing failed: the session stored above is taken back so that no
  // user appears logged in.
  if (accepted && error != 0) {
    std::lock_guard lock(TheSession().mutex);
    TheSession().record = LoginProfile();
    TheSession().login_name.clear();
    TheSession().address.clear();
    clear_user_address();
  }
  // Set after detach, so the caller sees the error of the login and not one left by the clean-up.
  SetError(error);
  return result;
}

// Atomic because the binding may be installed by one thread while another is in login().
std::atomic<LoginBindingFn> g_login_binding{nullptr};

}  // namespace

void SetLoginBinding(LoginBindingFn binding) { g_login_binding.store(binding); }

// Lets an installed binding carry out the login, and otherwise picks a stored profile and passes
// it to validate(). Whenever it returns false, the last error is not 0.
bool login(bool silent, const char* profile_name, LoginRecord* record, bool dialog) {
  if (State() != kStarted) return SetError(20001) == 0;
  if (!NetworkPolicy("tpx::login")) return false;
  LoginRecord local{};
  // Callers may pass no record; the rest of the function then works on a local one.
  LoginRecord* out = record ? record : &local;
  std::memset(out, 0, sizeof *out);
  if (LoginBindingFn binding = g_login_binding.load()) {
    if (binding(silent, profile_name, out, dialog)) {
      std::lock_guard lock(TheSession().mutex);
      TheSession().record.set_name(out->profile);
      return SetError(0) == 0;
    }
    // Without the connection settings applet (none installed or configured) the library logs in
    // from the stored profiles by itself, as it does without the dialogs.
    if (last_error() != kErrorAppletNotInstalled) {
      // A binding that fails without an error would otherwise look like success to a caller who
      // reads only the last error.
      if (last_error() == 0) SetError(kErrorLoginRefused);
      return false;
    }
    // Removes whatever the binding may have filled in before it gave up.
    std::memset(out, 0, sizeof *out);
  }
  std::vector<LoginProfile> profiles;
  std::string default_name;
  getProfiles(profiles, default_name);
  const std::string wanted = profile_name && *profile_name ? profile_name : default_name;
  const LoginProfile* chosen = nullptr;
  // There is no break, so among profiles of the same name the last one is taken.
  for (const LoginProfile& p : profiles)
    if (!wanted.empty() && p.name() == wanted) chosen = &p;
  // With neither a requested nor a default name, a single stored profile is unambiguous and is
  // used. A name that is not found does not fall back to it.
  if (!chosen && wanted.empty() && profiles.size() == 1) chosen = &profiles.front();
  if (!chosen) return SetError(259) == 0;
  const int result = validate(chosen->server().c_str(), chosen->user().c_str(), chosen->key(),
                              chosen->text().c_str(), true);
  if (result != 1) {
    if (last_error() == 0) SetError(kErrorLoginRefused);
    return false;
  }
  // Filled only now, so that after a failed login the caller's record is still all zero.
  FillLoginRecord(out, *chosen, chosen->name() == default_name);
  {
    std::lock_guard lock(TheSession().mutex);
    // validate() knows no profile name, so it is added to the stored session here.
    TheSession().record.set_name(chosen->name());
  }
  return SetError(0) == 0;
}

bool anon_login(const char* server_name) {
  const std::string srv = server_name ? server_name : "";
  if (State() != kStarted) return SetError(20001) == 0;
  if (check_network() && !NetworkAlive()) return SetError(ERROR_BROKEN_PIPE) == 0;
  // The address is published before attaching and withdrawn if that fails. No session record is
  // stored, so an anonymous login leaves user() and the other session values as they were.
  set_user_address(srv.c_str(), "ANONYMOUS");
  if (!attach(srv.c_str())) {
    clear_user_address();
    return false;
  }
  {
    // SetUpDirectoryAccess runs under the API lock, as it does in FinishLogin.
    std::lock_guard api(detail::core().api);
    SetUpDirectoryAccess(srv);
  }
  return SetError(0) == 0;
}

bool logout() {
  Log().debug("tpx::logout()");
  {
    std::lock_guard api(detail::core().api);
    if (State() != kAttached) return SetError(20001) == 0;
    // Requires the API lock, which the block releases again before detach is called.
    ClearSession();
  }
  return detach(false);
}

std::uint32_t change_password(const char* server_name, const char* user_name, const char* new_password,
                              const char* repetition, const char* old_password, std::string* text_out,
                              std::uint32_t* key_out, std::uint32_t* result_out) {
  (void)repetition;
  if (result_out) *result_out = 0;
  // The value that remains when the server answers with result bits other than 0; result_out then
  // has the bits.
  std::uint32_t rc = kErrorPasswordNotChanged;
  bool attached_here = false;
  const int s = State();
  // Works with or without a login: an existing connection is used and left open, while one opened
  // here is closed at the end.
  if (s == kStarted) {
    if (!attach(server_name ? server_name : "")) return kErrorPasswordNotChanged;
    attached_here = true;
  } else if (s != kAttached) {
    SetError(20001);
    return kErrorPasswordNotChanged;
  }
  const std::string usr = user_name ? user_name : "";
  const std::string fresh = new_password ? new_password : "";
  const std::string old = old_password ? old_password : "";
  const std::string new_text = ProtectedPasswordText(usr, fresh);
  const std::uint32_t new_key = PasswordKey(fresh);

  SmiMessagePtr request(SMI_GenHeader("", kLoginMta, 0, SMI_PWD_CHANGE, SMI_REQUEST, 1, SMI_OBJTAG_PWD_CHANGE,
                                      kLoginPasswordChangeSize));
  std::uint8_t* object = request ? SMI_GetObjectData(request.get(), SMI_MAX_SIZE, SMI_OBJTAG_PWD_CHANGE) : nullptr;
  if (!object) {
    rc = SetError(kErrorNoMemory);
  } else {
    // Layout of the object: user at 0, new protected text at 64, old key at 128, old protected
    // text at 132, new key at 196. The last field ends at 196 + 64 = 260, the size requested
    // above.
    LoginPutText(object, kLoginNameField, usr);
    LoginPutText(object + 64, kLoginNameField, new_text);
    wire::PutU32(object + 128, PasswordKey(old));
    LoginPutText(object + 132, kLoginNameField, ProtectedPasswordText(usr, old));
    // The new key travels as decimal text with a time stamp appended, unlike the old key, which is
    // sent as a 32-bit number.
    std::string stamped = std::to_string(new_key);
    SMI_AppendTimestamp(stamped);
    LoginPutText(object + 196, kLoginNameField, stamped);
    std::vector<std::uint8_t> answer(SMI_MAX_SIZE, 0);
    if (!call(request.get(), answer.data(), kLoginCallTimeoutMs)) {
      rc = last_error();
    } else {
      std::uint32_t length = 0;
      const std::uint8_t* reply = SMI_GetObjectData(answer.data(), answer.size(), SMI_OBJTAG_PWD_CHANGE, &length);
      const std::string text = reply && length >= 128 ? wire::GetFieldText(reply + 64, kLoginNameField) : std::string();
      const auto bits = static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
      if (result_out) *result_out = reply ? bits : 0;
      if (reply && bits == 0) {
        // The new text and key are handed out on success only, so a stored profile can be updated
        // from them without overwriting valid values after a refusal.
        if (text_out) *text_out = new_text;
        if (key_out) *key_out = new_key;
        rc = 0;
      }
    }
  }
  if (attached_here) detach(false);
  // Follows the detach, so the last error and the return value agree.
  SetError(rc);
  return rc;
}

// --- Accessors -----------------------------------------------------------------------------

std::string profile() {
  std::string v = SessionValue([](LoginSession& s) { return s.record.name(); });
  Log().debug("tpx::profile(): %s", v.c_str());
  return v;
}

std::string user(bool log) {
  std::string v = SessionValue([](LoginSession& s) { return s.record.user(); });
  // Shortened for the log only; the caller gets the name in full. Passing false keeps the call out
  // of the log.
  if (log) Log().debug("tpx::user(): %s", LoggableUser(v).c_str());
  return v;
}

std::string server() {
  std::string v = SessionValue([](LoginSession& s) { return s.record.server(); });
  Log().debug("tpx::server(): %s", v.c_str());
  return v;
}

std::uint32_t user_key() {
  return SessionValue([](LoginSession& s) { return s.record.key(); });
}

std::string address() {
  // Filled by FetchOwnAddress, so it is empty until a login has been finished and after
  // ClearSession.
  return SessionValue([](LoginSession& s) { return s.address; });
}

std::string login_name() {
  // The second name from the server's answer, which can differ from the confirmed user that user()
  // returns.
  return SessionValue([](LoginSession& s) { return s.login_name; });
}

// --- Profiles --------------------------------------------------------------------------------

bool get_profile(std::uint32_t index, LoginRecord* record) {
  if (!record) return SetError(87) == 0;
  // Cleared before the remaining checks, so every later failure leaves an empty record and not old
  // data.
  std::memset(record, 0, sizeof *record);
  if (State() == kNotStarted) return SetError(20001) == 0;
  LoginProfile p;
  bool is_default = false;
  if (!getProfile(index, p, &is_default)) return SetError(259) == 0;
  FillLoginRecord(record, p, is_default);
  return SetError(0) == 0;
}

bool enum_profile(std::uint32_t index, LoginRecord* record) { return get_profile(index, record); }

bool put_profile(const LoginRecord* record, const char* server_name, const char* user_name, std::uint32_t key,
                 const char* text, bool make_default) {
  if (State() == kNotStarted) return SetError(20001) == 0;
  // The record contributes just the profile name; server, user, key and text come from the
  // separate arguments, even if the record has its own.
  const std::string name = record ? LoginRecordText(record->profile, sizeof record->profile) : std::string();
  const std::string srv = server_name ? server_name : "";
  if (name.empty() || srv.empty()) return SetError(87) == 0;
  const LoginProfile p(name, user_name ? user_name : "", srv, key, text ? text : "");
  if (!addProfile(p, make_default)) return SetError(kErrorProfileNotStored) == 0;
  return SetError(0) == 0;
}

bool add_server(const char* node, const char* rest, const char* name) {
  ServerRecord r;
  // Null arguments become empty texts here; whether such an entry is accepted is up to
  // addListedServer.
  r.name = name ? name : "";
  r.first = AddressPair(node ? node : "", rest ? rest : "");
  return addListedServer(r);
}

std::uint32_t profile_error() { return server_error(); }

}  // namespace tpx

namespace tpxapi_internal {

bool perform_netware_login() {
  using tpx::detail::SetError;
  // Differs from NetworkPolicy: with the network check switched off this returns true at once,
  // while NetworkPolicy still asks for the NetWare user.
  if (!tpx::check_network()) return true;
  if (!tpx::NetworkAlive()) return SetError(ERROR_BROKEN_PIPE) == 0;
  const bool only = tpx::netware_login_only();
  tpx::detail::Log().debug("tpxapi_internal::perform_netware_login(): NetwareLoginOnly is set to: %d", only ? 1 : 0);
  std::string name;
  if (only && !tpx::NetwareUser(name)) return SetError(ERROR_BROKEN_PIPE) == 0;
  return true;
}

}  // namespace tpxapi_internal
