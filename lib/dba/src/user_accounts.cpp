// User accounts: credentials, PINs, addresses, user keys, aliases, login counter, services.
#include "dba/user_accounts.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "dba/directory.h"
#include "dba/entries.h"
#include "dba/key_properties.h"
#include "dba/oem_case.h"
#include "dba/password_hash.h"
#include "dba/text_conversion.h"
#include "tpxclient/address.h"
#include "tpxclient/smi_keys.h"

namespace {

// Function-local static, so the lock exists from its first use, even when another file's static
// initializer installs the privilege check before this file's globals are set up.
std::mutex& AccountPrivilegeLock() {
  static std::mutex lock;
  return lock;
}
dba::PrivilegeCheck& AccountPrivilegeCheck() {
  static dba::PrivilegeCheck check;
  return check;
}

// The user id upper-cased, at most 63 characters.
std::string AccountUpper(const char* user) {
  char copy[dba::kClassValueSize] = {};
  CopyTextN(copy, user, sizeof copy);
  dba::OemStrUpper(copy);
  return copy;
}

// Reads the user's key; an unreadable key is logged (the caller denies).
dba::ReadOutcome AccountRead(const char* user, const char* key, char* value) {
  // The read reports only true or false, so the reason has to be fetched from LastReadOutcome at
  // once, before another directory call can replace it. An absent key is a normal answer and is
  // not logged.
  if (DBA_CorrelReadEntry("USER", user, key, value, nullptr, 1)) return dba::ReadOutcome::kFound;
  const dba::ReadOutcome outcome = dba::LastReadOutcome();
  if (outcome == dba::ReadOutcome::kFailed) DBA_Log(2, 0, "Reading %s of user %s failed, access denied", key, user);
  return outcome;
}

// Compares as numbers, so a stored "0042" equals 42. Text that does not start with a number, the
// empty text included, matches nothing.
bool AccountNumberEquals(const char* text, std::uint32_t number) {
  unsigned long stored = 0;
  return std::sscanf(text, "%lu", &stored) == 1 && stored == number;
}

// SYS_USER is required in every case. The extra privilege is asked for only when the caller names
// one, so null and "" both mean that SYS_USER is enough.
bool AccountPinPrivileges(const std::string& user, const char* privilege) {
  return dba::UserHasPrivilege(user.c_str(), "SYS_USER") &&
         (!privilege || !*privilege || dba::UserHasPrivilege(user.c_str(), privilege));
}

// Address parts (64 bytes each); false when the text does not parse.
struct AccountAddress {
  // The zeroed fields let callers test a part with *parts.user and read it as an empty string.
  char node[64] = {}, klass[64] = {}, user[64] = {};
  bool Parse(const char* address) { return address && Adress_Parse(address, node, klass, user) == 1; }
};

// Shared lookup behind the two address-to-user functions. For an address with node PHONE and user
// part 123 it finds the USER object whose PHONE key holds 123. With by_system, an address on our
// own system is taken as naming the user id directly.
bool AccountUserFromAddress(const char* address, const char* domain, bool by_system, char* user) {
  if (user) user[0] = '\0';
  if (!DBA_CheckInit() || !address) return false;
  char normal[ADDRESS_SIZE] = {};
  // Normalizing edits the text in place, so it runs on a copy. It has to come before the search
  // because it encodes the user part by the flags of the node's key.
  CopyTextN(normal, address, sizeof normal);
  DBA_NormalizeAddress(normal);
  AccountAddress parts;
  if (!parts.Parse(normal) || !*parts.user) return false;
  char found[dba::kClassValueSize] = {};
  if (by_system && strcasecmp(parts.node, DBA_GetSystemName()) == 0) {
    const std::string id = AccountUpper(parts.user);
    char key[dba::kKeyNameSize] = {}, value[dba::kValueSize] = {};
    // No particular key is wanted here: finding any key proves that the USER object exists, and
    // the key and value read are dropped.
    if (!DBA_CorrelNextObjectKey("USER", id.c_str(), key, value, nullptr, 1)) return false;
    CopyTextN(user, id.c_str(), dba::kClassValueSize);
    return true;
  }
  // The USER object whose key (the node) holds the user part; the search falls back on the
  // numbered values of a multi-valued key.
  if (!DBA_DCorrelFindObject(domain, "USER", parts.node, parts.user, found, nullptr, 1)) return false;
  CopyTextN(user, found, dba::kClassValueSize);
  return true;
}

}  // namespace

void dba::SetPrivilegeCheck(PrivilegeCheck check) {
  std::lock_guard<std::mutex> g(AccountPrivilegeLock());
  AccountPrivilegeCheck() = std::move(check);
}

bool dba::UserHasPrivilege(const char* user, const char* privilege) {
  // The check is copied under the lock and called after its release, so a slow check does not
  // block other threads and a check that calls SetPrivilegeCheck does not deadlock.
  PrivilegeCheck check;
  {
    std::lock_guard<std::mutex> g(AccountPrivilegeLock());
    check = AccountPrivilegeCheck();
  }
  // With no check installed the answer counts as failed, so privileges are denied and logged until
  // SetPrivilegeCheck has been called.
  const PrivilegeAnswer answer = check ? check(user, privilege) : PrivilegeAnswer::kFailed;
  if (answer == PrivilegeAnswer::kFailed)
    DBA_Log(2, 0, "Privilege %s of user %s could not be checked, access denied", privilege, user);
  return answer == PrivilegeAnswer::kGranted;
}

// --- Credentials and PINs -------------------------------------------------------------------------

bool DBA_UserHasCredentials(const char* user) {
  if (!user || !*user) return false;
  // One key that is found is enough. An absent key leads on to the next one, but a failed read
  // ends the search with false, even if a later key could have been found.
  for (const char* key : {"PASSWORD", "PIN", "LMACCOUNT"}) {
    char value[dba::kValueSize] = {};
    const dba::ReadOutcome outcome = AccountRead(user, key, value);
    if (outcome == dba::ReadOutcome::kFound) return true;
    if (outcome == dba::ReadOutcome::kFailed) return false;
  }
  return false;
}

bool DBA_IsSystemUser(const char* user) {
  // Credentials come first, so the privilege check is not bothered for a user that has none.
  return DBA_UserHasCredentials(user) && dba::UserHasPrivilege(user, "SYS_USER");
}

bool DBA_UserCheckPinNumber(const char* user, std::uint32_t number, const char* privilege) {
  if (!user || !*user) return false;
  const std::string id = AccountUpper(user);
  char stored[dba::kValueSize] = {};
  // Absent and failed reads both deny; only a PIN that was really read goes on to the comparison.
  if (AccountRead(id.c_str(), "PIN", stored) != dba::ReadOutcome::kFound) return false;
  return AccountNumberEquals(stored, number) && AccountPinPrivileges(id, privilege);
}

bool DBA_UserCheckPin(const char* user, const char* pin, const char* privilege) {
  if (!user || !*user || !pin) return false;
  const std::string id = AccountUpper(user);
  char stored[dba::kValueSize] = {};
  if (AccountRead(id.c_str(), "PIN", stored) != dba::ReadOutcome::kFound) return false;
  // The comparison is left to DBA_VerifyPassword instead of the numeric one in
  // DBA_UserCheckPinNumber. Privileges are asked for only after the PIN has matched.
  return DBA_VerifyPassword(user, pin, stored) && AccountPinPrivileges(id, privilege);
}

// Tests any numeric key of the user. Unlike the PIN checks it asks for no privilege, so a caller
// that needs one must check it separately.
bool DBA_UserKeyEquals(const char* user, const char* key_name, std::uint32_t number) {
  if (!user || !key_name) return false;
  const std::string id = AccountUpper(user);
  char value[dba::kValueSize] = {};
  return AccountRead(id.c_str(), key_name, value) == dba::ReadOutcome::kFound && AccountNumberEquals(value, number);
}

// --- Addresses ------------------------------------------------------------------------------------

bool DBA_NormalizeAddress(char* address) {
  AccountAddress parts;
  // Null or unparsable text is left as it is and still counts as success, so the result does not
  // tell whether anything was changed.
  if (!parts.Parse(address)) return true;
  dba::OemStrUpper(parts.node);
  dba::OemStrUpper(parts.klass);
  char encoded[dba::kValueSize] = {};
  // The node doubles as the name of a USER key, and that key's flags decide the encoding. If
  // encoding fails, the user part stays as parsed.
  if (*parts.user && DBA_EncodeKeyValue(nullptr, parts.user, DBA_GetKeyFlags(parts.node, "USER"), encoded))
    CopyTextN(parts.user, encoded, sizeof parts.user);
  // Rebuilt over the input, which is possible because the parts were copied out first. No size is
  // passed, so the buffer must have room for a full address; callers here use ADDRESS_SIZE bytes.
  // Empty parts go in as null.
  Adress_Build(address, parts.node, *parts.klass ? parts.klass : nullptr, *parts.user ? parts.user : nullptr);
  return true;
}

bool DBA_UserFromAddress(const char* address, char* user) {
  return AccountUserFromAddress(address, nullptr, true, user);
}

bool DBA_DUserFromAddress(const char* address, const char* domain, char* user) {
  // Here by_system is false, so an address whose node is our own system name is also searched as a
  // key, within the given domain.
  return AccountUserFromAddress(address, domain, false, user);
}

bool DBA_UserFromAddressA(const char* address, char* user) {
  // Refused rather than cut, since a shortened address could match a different user. In this case
  // the output is not touched, whereas DBA_UserFromAddress clears it.
  if (!address || std::strlen(address) >= ADDRESS_SIZE) return false;
  char oem[ADDRESS_SIZE] = {};
  AnsiToOemN(address, oem, sizeof oem);
  if (!DBA_UserFromAddress(oem, user)) return false;
  OemToAnsiN(user, user, dba::kClassValueSize);
  return true;
}

// Rewrites an address as the same user's address on another node. True means that a user was
// found; on false, out may still hold the normalized input, so callers must look at the result and
// not only at the text.
bool DBA_ConvertAddress(const char* node, const char* address, char* out) {
  if (!out) return false;
  out[0] = '\0';
  if (!address) return false;
  char user[dba::kClassValueSize] = {};
  if (DBA_UserFromAddress(address, user)) return Adress_Build(out, node, nullptr, user), true;
  AccountAddress parts;
  // A VOICE address that belongs to nobody is tried again as PHONE with the same user part, so
  // VOICE with 123 finds the user whose PHONE key holds 123.
  if (parts.Parse(address) && strcasecmp(parts.node, "VOICE") == 0) {
    char phone[ADDRESS_SIZE] = {};
    Adress_Build(phone, "PHONE", nullptr, parts.user);
    if (DBA_UserFromAddress(phone, user)) return Adress_Build(out, node, nullptr, user), true;
  }
  char normal[ADDRESS_SIZE] = {};
  CopyTextN(normal, address, sizeof normal);
  DBA_NormalizeAddress(normal);
  AccountAddress cut;
  // Fallback when no user matches: the normalized address without its class part. Unparsable input
  // leaves out empty.
  if (cut.Parse(normal)) Adress_Build(out, cut.node, nullptr, *cut.user ? cut.user : nullptr);
  return false;
}

bool DBA_ConvertAddressA(const char* node, const char* address, char* out) {
  if (!address || !out || std::strlen(address) >= ADDRESS_SIZE) return false;
  char oem[ADDRESS_SIZE] = {};
  AnsiToOemN(address, oem, sizeof oem);
  const bool found = DBA_ConvertAddress(node, oem, out);
  // Converted even when no user was found, because out may then carry the fallback address.
  OemToAnsiN(out, out, ADDRESS_SIZE);
  return found;
}

// --- User keys ------------------------------------------------------------------------------------

bool DBA_UserGetKey(const char* address, const char* key_name, char* value, char* user) {
  if (value) value[0] = '\0';
  char id[dba::kClassValueSize] = {};
  if (!key_name || !value || !DBA_UserFromAddress(address, id)) return false;
  // Handed out before the key is read, so the caller learns the user id even when the key is
  // missing. DBA_UserDisplayName depends on this order.
  CopyTextN(user, id, dba::kClassValueSize);
  char key[dba::kKeyNameSize] = {};
  CopyTextN(key, key_name, sizeof key);
  dba::OemStrUpper(key);
  // Our own system name used as a key stands for the user id itself, so no entry is read.
  if (strcasecmp(key, DBA_GetSystemName()) == 0) return CopyTextN(value, id, dba::kValueSize), true;
  if (DBA_CorrelReadEntry("USER", id, key, value, nullptr, 1)) return true;
  // A key the user lacks is taken from the tenant: the user's TENANT value names a TENANT object
  // in our system's domain, and the same key is read there.
  char tenant[dba::kValueSize] = {};
  if (!DBA_CorrelReadEntry("USER", id, "TENANT", tenant, nullptr, 1) || !*tenant) return false;
  return DBA_DCorrelReadEntry(DBA_GetSystemName(), "TENANT", tenant, key, value, nullptr, 1);
}

bool DBA_UserGetKeyA(const char* address, const char* key_name, char* value, char* user) {
  if (!address || std::strlen(address) >= ADDRESS_SIZE) return false;
  char oem[ADDRESS_SIZE] = {};
  AnsiToOemN(address, oem, sizeof oem);
  // Returns before any conversion, so on failure a user id already filled in stays in the OEM
  // character set.
  if (!DBA_UserGetKey(oem, key_name, value, user)) return false;
  OemToAnsiN(value, value, dba::kValueSize);
  if (user) OemToAnsiN(user, user, dba::kClassValueSize);
  return true;
}

bool DBA_UserReadKey(const char* address, const char* key_name, char* value) {
  return DBA_CheckInit() && DBA_UserGetKey(address, key_name, value, nullptr);
}

bool DBA_UserReadKeyA(const char* address, const char* key_name, char* value) {
  return DBA_CheckInit() && DBA_UserGetKeyA(address, key_name, value, nullptr);
}

// Picks the first that is available: the NAME key, the user id, then a text made from the address
// itself. A long result is cut to size.
bool DBA_UserDisplayName(const char* address, const char* fallback, char* out, std::size_t size) {
  if (!address || !out || size == 0) return false;
  char name[dba::kValueSize] = {}, id[dba::kClassValueSize] = {};
  if (DBA_UserGetKey(address, "NAME", name, id)) {
    OemToAnsiN(name, name, sizeof name);
    CopyTextN(out, name, size);
    return true;
  }
  // The id is set if the address led to a user who merely has no NAME.
  if (*id) return CopyTextN(out, id, size), true;
  AccountAddress parts;
  parts.Parse(address);
  if (!fallback) {
    // For an address on our own system without a fallback, the user part alone is shown; otherwise
    // the node goes in front, as in "PHONE 123".
    if (strcasecmp(parts.node, DBA_GetSystemName()) == 0) return CopyTextN(out, parts.user, size), true;
    fallback = parts.user;
  }
  std::snprintf(out, size, "%s %s", parts.node, fallback);
  return true;
}

bool DBA_UserAddressParts(const std::string& user, std::string parts[4]) {
  if (!parts) return false;
  try {
    qel_address address;
    if (!address.set_system(DBA_GetSystemName())) return false;
    address.set_user(user);
    const std::string& text = address.text();
    const std::size_t colon = text.find(':');
    // The first part is the text before the first colon. Without a colon it stays empty and the
    // function returns false, although the other three parts have been filled.
    parts[0] = colon == std::string::npos ? std::string() : text.substr(0, colon);
    parts[1] = address.system();
    parts[2] = address.klass();
    parts[3] = address.user();
    return !parts[0].empty();
  } catch (const std::exception&) {
    return false;
  }
}

bool DBA_AddressUserParts(const std::string& address, std::string parts[4]) {
  char user[dba::kClassValueSize] = {};
  if (!DBA_UserFromAddressA(address.c_str(), user)) return false;
  return DBA_UserAddressParts(user, parts);
}

// --- Alias, login counter, services ---------------------------------------------------------------

bool DBA_UserGetAlias(const char* user, char* out, bool must_exist) {
  if (!out) return false;
  // The caller's buffer must hold 12 bytes: up to 11 characters and the terminator.
  std::memset(out, 0, 12);
  if (!user) return false;
  char value[dba::kValueSize] = {};
  if (DBA_CorrelReadEntry("USER", user, "ALIAS", value, nullptr, 1)) return CopyTextN(out, value, 12), true;
  // A failed read must not look like a missing alias, or a proposal would be returned for a user
  // who already has one.
  if (dba::LastReadOutcome() == dba::ReadOutcome::kFailed) return false;
  char key[dba::kKeyNameSize] = {};
  if (must_exist && !DBA_CorrelNextObjectKey("USER", user, key, value, nullptr, 1)) return false;
  char proposal[12] = {};
  // Eight hex digits, zero-padded, so a checksum of 1A2B gives "00001A2B". It is computed from the
  // id's bytes as passed, and it is only returned, not written to the directory.
  std::snprintf(proposal, sizeof proposal, "%08lX", static_cast<unsigned long>(SMI_Crc32(std::strlen(user), user)));
  char holder[dba::kClassValueSize] = {};
  // Proposed only when the directory confirms that no user holds it.
  if (DBA_CorrelFindObject("USER", "ALIAS", proposal, holder, nullptr, 1) ||
      dba::LastReadOutcome() != dba::ReadOutcome::kAbsent)
    return false;
  std::memcpy(out, proposal, sizeof proposal);
  return true;
}

bool DBA_UserGetAliasA(const char* user, char* out) {
  if (!DBA_UserGetAlias(user, out, true)) return false;
  OemToAnsiN(out, out, 12);
  return true;
}

bool DBA_UserCountLogin(const char* user, const char* text) {
  if (!user || !*user) return false;
  char value[dba::kValueSize] = {};
  unsigned long count = 0;
  if (DBA_CorrelReadEntry("USER", user, "LOGIN_STAT", value, nullptr, 1)) {
    // Only the leading number is read back: "41, ..." gives 41 and 42 is written. A value without
    // a number starts the count again at 1.
    if (std::sscanf(value, "%lu", &count) != 1) count = 0;
  } else if (dba::LastReadOutcome() == dba::ReadOutcome::kFailed) {
    return false;  // writing now would restart the counter
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The counter stands first, so a long text is cut at the end and the next call can still read
  // the number. tm_mon counts from 0 and tm_year from 1900, hence the additions.
  std::snprintf(value, sizeof value, "%lu, %02d:%02d:%02d %02d.%02d.%04d, %s", count + 1, local.tm_hour, local.tm_min,
                local.tm_sec, local.tm_mday, local.tm_mon + 1, local.tm_year + 1900, text ? text : "");
  return DBA_CorrelWriteEntry("USER", user, "LOGIN_STAT", value);
}

int DBA_ForEachService(const char* key_name, DBA_ServiceProc callback, void* data) {
  if (!key_name || !callback) return 0;
  int calls = 0;
  char class_value[dba::kClassValueSize] = {}, key[dba::kKeyNameSize] = {}, value[dba::kValueSize] = {};
  // The class value and key buffers carry the position from one call to the next, so the loop must
  // not change them. The value is converted into a separate buffer.
  while (DBA_CorrelNextClassKey("SERVICE", class_value, key, value, nullptr, 1)) {
    if (strcasecmp(key, key_name) != 0) continue;
    char ansi[dba::kValueSize] = {};
    OemToAnsiN(value, ansi, sizeof ansi);
    // Counted before the call, so the service at which the callback stops the walk is included in
    // the result.
    ++calls;
    if (!callback(class_value, ansi, data)) break;
  }
  return calls;
}
