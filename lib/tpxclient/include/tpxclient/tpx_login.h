// The user session of a client program: attaching to a messaging server and proving the user
// (the LOGIN form, or SESSION_START when the server announces it), logging out, changing the
// password, the login profile record and the session values read through small accessors.
//
// A user text may carry a password after its second '\' (a domain user typed as
// DOMAIN\user\password); such a text is never written to a log line beyond that backslash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tpx {

// Result and error codes of the session.
inline constexpr std::uint32_t kErrorWrongState = 20001;
inline constexpr std::uint32_t kErrorNoMemory = 20007;
inline constexpr std::uint32_t kErrorLoginRefused = 20012;
// The connection settings applet is not installed or not configured (no login binding to use).
inline constexpr std::uint32_t kErrorAppletNotInstalled = 20004;
inline constexpr std::uint32_t kErrorProfileNotStored = 20013;
inline constexpr std::uint32_t kErrorRefused8 = 20016;
inline constexpr std::uint32_t kErrorRefused16 = 20017;
inline constexpr std::uint32_t kErrorRefused32 = 20018;
inline constexpr std::uint32_t kErrorRefused128 = 20019;
inline constexpr std::uint32_t kErrorPasswordNotChanged = 20020;

// A login profile: name, user, server, the key of the password and its protected text.
class LoginProfile {
 public:
  LoginProfile() = default;
  LoginProfile(const char* name, const char* user, const char* server, std::uint32_t key,
               const char* text);
  LoginProfile(const std::string& name, const std::string& user, const std::string& server,
               std::uint32_t key, const std::string& text);

  // Empty password: key 0 and no protected text; otherwise both computed from user and password.
  void SetPassword(const std::string& password);
  void SetKey(std::uint32_t key, const std::string& text) {
    key_ = key;
    text_ = text;
  }
  void Clear();
  bool IsIncomplete() const { return name_.empty() || server_.empty(); }
  // Names equal, or users and servers equal.
  bool SameProfile(const LoginProfile& other) const;

  const std::string& name() const { return name_; }
  const std::string& user() const { return user_; }
  const std::string& server() const { return server_; }
  std::uint32_t key() const { return key_; }
  const std::string& text() const { return text_; }
  // True when the user is empty or a Windows account (contains '\').
  bool windows_account() const { return windows_account_; }
  void set_name(const std::string& name) { name_ = name; }
  void set_user(const std::string& user);
  void set_server(const std::string& server) { server_ = server; }

  bool operator==(const LoginProfile&) const = default;

 private:
  std::string name_, user_, server_;
  std::uint32_t key_ = 0;
  std::string text_;
  bool windows_account_ = true;
};

// The login record filled for the caller of login and get_profile (284 bytes).
struct LoginRecord {
  char profile[128];
  char server[16];
  char user[64];
  std::uint32_t key;
  char text[64];
  std::uint32_t is_default;
  std::uint32_t reserved;
};
static_assert(sizeof(LoginRecord) == 284);

// Key of a password or name: the name key of the text upper-cased in the OEM code page.
std::uint32_t PasswordKey(const std::string& text);
// Protected text of a password: the directory's password hash of user and password, or the
// scrambled password when the "SecurePassword" setting is 2.
std::string ProtectedPasswordText(const std::string& user, const std::string& password);
// The user text as it may appear in a log line: everything after its second '\' is masked.
std::string LoggableUser(const std::string& user);

// Proves the user at the server. user may be empty (single sign-on). finish: stay attached and
// set up the session. Returns 1 (accepted) or 2 (refused) for the LOGIN form, the result bits
// for SESSION_START, 0 on failure; the last error is set.
int validate(const char* server, const char* user, std::uint32_t key, const char* text, bool finish);
// The same for a Windows domain account ("DOMAIN\user") proven with a typed password: the password
// is an argument of its own; the form the provider's request carries ("DOMAIN\user\password") is
// made here for the request only, masked in every log line and overwritten afterwards.
int validate_domain(const char* server, const char* domain_user, const char* password, std::uint32_t key,
                    const char* text, bool finish);
// Logs in with a stored profile. With a login binding installed (the dialog library installs
// one), the binding selects the profile, runs the dialogs and validates; otherwise the named
// profile, else the default, else the only one is used silently, and a missing one fails with 259.
bool login(bool silent, const char* profile, LoginRecord* record, bool dialog);
// The binding fills the record and is logged in when it returns true; on false it has set the
// last error.
using LoginBindingFn = bool (*)(bool silent, const char* profile, LoginRecord* record, bool dialog);
void SetLoginBinding(LoginBindingFn binding);
bool anon_login(const char* server);
bool logout();
// 0 when changed; otherwise 20020 or the call's error. result_out: the server's policy bits.
std::uint32_t change_password(const char* server, const char* user, const char* new_password,
                              const char* repetition, const char* old_password,
                              std::string* text_out, std::uint32_t* key_out,
                              std::uint32_t* result_out);

// Session values (copies); the last error becomes 20001 while not attached.
std::string profile();
std::string user(bool log = true);
std::string server();
std::uint32_t user_key();
std::string address();
std::string login_name();

bool get_profile(std::uint32_t index, LoginRecord* record);
// The index-th stored login profile (from 0 upward; index 0 reads the store again) into the
// record; false with 20001 when the library is not started, 259 past the last profile.
bool enum_profile(std::uint32_t index, LoginRecord* record);
bool put_profile(const LoginRecord* record, const char* server, const char* user,
                 std::uint32_t key, const char* text, bool make_default);
bool add_server(const char* node, const char* rest, const char* name);
std::uint32_t profile_error();

// Where a Windows domain account and a NetWare name come from; replaced in tests.
struct LoginIdentity {
  // The network is reachable.
  std::function<bool()> network_alive;
  // Logon domain, user and computer name of the interactive user; false when unknown.
  std::function<bool(std::string& domain, std::string& user, std::string& computer)> domain_user;
  // The NetWare name of the user (upper case); false when there is none.
  std::function<bool(std::string& name)> netware_user;
};
// Installs the identity sources; a null function keeps the built-in one.
void SetLoginIdentity(const LoginIdentity& identity);
// The domain user "DOMAIN\USER" (upper case, at most 63 characters); false when it cannot be
// obtained or the logon domain is the computer itself.
bool get_domain_and_username(std::string& name);

}  // namespace tpx

namespace tpxapi_internal {
// The network policy check for the hosts.
bool perform_netware_login();
}  // namespace tpxapi_internal
