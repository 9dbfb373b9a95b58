// User accounts: users are objects of class "USER" whose class value is the user id (upper case).
// Credentials and PIN checks, the user behind an address, user keys with the tenant's value as
// fall-back, display names, aliases, the login counter and the walk over service entries.
//
// Checks that grant something (credentials, PINs, privileges) deny when a directory read fails,
// and log it; only a confirmed absence counts as "not there".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace dba {

// Answer of a privilege test. kFailed: the user's privileges could not be read.
enum class PrivilegeAnswer { kGranted, kDenied, kFailed };
using PrivilegeCheck = std::function<PrivilegeAnswer(const char* user, const char* privilege)>;
// Installs the client library's privilege test (user id, privilege name). Without one every
// privilege test fails (and so denies).
void SetPrivilegeCheck(PrivilegeCheck check);
// True only when the privilege is granted; a failed test is logged.
bool UserHasPrivilege(const char* user, const char* privilege);

}  // namespace dba

// The user has a PASSWORD, PIN or LMACCOUNT entry.
bool DBA_UserHasCredentials(const char* user);
// Has credentials and the privilege "SYS_USER".
bool DBA_IsSystemUser(const char* user);
// The stored PIN (as a decimal number) equals `number`, the user has "SYS_USER" and, when a
// privilege is named, that privilege too.
bool DBA_UserCheckPinNumber(const char* user, std::uint32_t number, const char* privilege);
// The same with a clear PIN verified against the stored form.
bool DBA_UserCheckPin(const char* user, const char* pin, const char* privilege);
// The key's value read as an unsigned decimal equals the number; false when the key is missing.
bool DBA_UserKeyEquals(const char* user, const char* key_name, std::uint32_t number);

// Upper-cases node and class of the address (64 bytes, in place) and encodes the user part under
// the properties of the USER key named like the node. Always true.
bool DBA_NormalizeAddress(char* address);
// The user id (64 bytes) behind an address: the user part when the node is the system name and
// the user exists, else the USER object whose key (the node) holds the user part.
bool DBA_UserFromAddress(const char* address, char* user);
bool DBA_DUserFromAddress(const char* address, const char* domain, char* user);
bool DBA_UserFromAddressA(const char* address, char* user);
// The address of the user behind `address` on `node` (no class); false (out = the address
// normalised without class) when no user is found. A "VOICE" address is retried as "PHONE".
bool DBA_ConvertAddress(const char* node, const char* address, char* out);
bool DBA_ConvertAddressA(const char* node, const char* address, char* out);

// The user's key (value 64 bytes), or else the key of the user's tenant; `user` (may be null)
// receives the user id. A key name equal to the system name yields the user id.
bool DBA_UserGetKey(const char* address, const char* key_name, char* value, char* user);
bool DBA_UserGetKeyA(const char* address, const char* key_name, char* value, char* user);
bool DBA_UserReadKey(const char* address, const char* key_name, char* value);
bool DBA_UserReadKeyA(const char* address, const char* key_name, char* value);
// The user's NAME in ANSI, else the user id, else "node fallback". `out` holds `size` bytes.
bool DBA_UserDisplayName(const char* address, const char* fallback, char* out, std::size_t size);
// The four parts (protocol, system, class, user) of the address of a user on this system.
bool DBA_UserAddressParts(const std::string& user, std::string parts[4]);
// The same for the user behind an address text.
bool DBA_AddressUserParts(const std::string& address, std::string parts[4]);

// The user's ALIAS (out: 12 bytes), or the proposal "%08lX" of the CRC-32 of the user id when no
// user holds it yet (the proposal is not written). With `must_exist` an unknown user gives false.
bool DBA_UserGetAlias(const char* user, char* out, bool must_exist);
bool DBA_UserGetAliasA(const char* user, char* out);

// Increments the LOGIN_STAT counter: "count, hh:mm:ss DD.MM.CCYY, text" (local time). Concurrent
// logins of one user may lose a count (the directory has no transactions; last writer wins).
bool DBA_UserCountLogin(const char* user, const char* text);

// Calls back for every SERVICE entry whose key name equals `key_name` (ignoring case), value in
// ANSI, until a callback returns false. Returns the number of calls.
using DBA_ServiceProc = bool (*)(const char* class_value, const char* value, void* data);
int DBA_ForEachService(const char* key_name, DBA_ServiceProc callback, void* data);
