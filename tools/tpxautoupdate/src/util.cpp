// Version comparison, the user's and the system's facts, and the program's registry store.
#include "tpxautoupdate/util.h"


#include <charconv>
#include <cstring>
#include <vector>

#include "win32/osversion.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"
#include "win32/security.h"

namespace tpxautoupdate::util {

namespace {

// Orders dotted version numbers, answers whether the process is an elevated administrator on a
// system of major version 6 or later, and keeps named flags and strings under one key of the
// current user's registry hive. Versions pass a strict field parser first, so malformed text gets
// no order at all. The administrator answer yields to a process-wide override while one is set.
// The registry functions share no open key: the setters create it when missing, the others report
// false or empty text.
std::optional<std::vector<unsigned long long>> VersionFields(const std::string& text) {
  std::vector<unsigned long long> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view field(text.data() + start, (dot == std::string::npos ? text.size() : dot) - start);
    unsigned long long value = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    // from_chars may stop early or overflow, so "11b", "8..1", "8." and "" all give no result; no
    // sign or leading space is accepted either.
    if (field.empty() || ec != std::errc() || end != field.data() + field.size()) return std::nullopt;
    fields.push_back(value);
    if (dot == std::string::npos) return fields;
    start = dot + 1;
  }
}

std::optional<bool> g_adminOverride;

}  // namespace

// Fields compare as numbers, so "8.11.10" is above "8.11.9", which a text comparison would
// reverse.
std::optional<int> CompareVersions(const std::string& a, const std::string& b) {
  const auto fa = VersionFields(a);
  const auto fb = VersionFields(b);
  if (!fa || !fb) return std::nullopt;
  for (std::size_t i = 0; i < fa->size() && i < fb->size(); ++i)
    if ((*fa)[i] != (*fb)[i]) return (*fa)[i] < (*fb)[i] ? -1 : 1;
  if (fa->size() == fb->size()) return 0;
  // With the shared fields equal the longer version is higher: "8.11.0" ranks above "8.11".
  return fa->size() > fb->size() ? 1 : -1;
}

bool IsNewer(const std::string& available, const std::string& installed) {
  const auto order = CompareVersions(available, installed);
  // The optional is also true when it holds 0 or -1, so the value itself must be tested.
  return order && *order == 1;
}

bool IsAdmin() {
  if (g_adminOverride) return *g_adminOverride;
  // The administrators group enabled in the process token: an elevated administrator.
  PSID admins = nullptr;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins))
    return false;
  BOOL member = FALSE;
  const BOOL checked = CheckTokenMembership(nullptr, admins, &member);
  FreeSid(admins);
  // If the check itself failed, member carries no verdict, so the answer is no.
  return checked && member;
}
void SetAdminForTesting(std::optional<bool> admin) { g_adminOverride = admin; }

bool IsVistaOrGreater() {
  OSVERSIONINFOEXA info{};
  // GetVersionExA reads the size to tell which structure it was given, so it must be set before
  // the call.
  info.dwOSVersionInfoSize = sizeof info;
  return GetVersionExA(&info) && info.dwMajorVersion >= 6;
}

}  // namespace tpxautoupdate::util

namespace tpxautoupdate::config {

bool SetFlag(const std::string& name) {
  win32::ScopedHKey key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, key.receive(), nullptr) != ERROR_SUCCESS)
    return false;
  const DWORD one = 1;
  const bool ok = RegSetValueExA(key.get(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one) ==
                  ERROR_SUCCESS;
  return ok;
}

// The value is deleted, not set to 0, so false can also mean that the flag was not there.
bool ClearFlag(const std::string& name) {
  win32::ScopedHKey key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_WRITE, key.receive()) != ERROR_SUCCESS) return false;
  const bool ok = RegDeleteValueA(key.get(), name.c_str()) == ERROR_SUCCESS;
  return ok;
}

bool GetFlag(const std::string& name) {
  win32::ScopedHKey key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, key.receive()) != ERROR_SUCCESS) return false;
  DWORD value = 0, size = sizeof value, type = 0;
  // A missing value, another type, data over four bytes and a stored 0 all read as false.
  const bool ok = RegQueryValueExA(key.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                      ERROR_SUCCESS &&
                  type == REG_DWORD && value != 0;
  return ok;
}

std::string GetStringValue(const std::string& name) {
  win32::ScopedHKey key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, key.receive()) != ERROR_SUCCESS) return {};
  char buffer[1024] = {};
  // One zeroed byte is held back, so text stored without its NUL still ends. Over 1023 bytes the
  // query fails and the result is empty.
  DWORD size = sizeof buffer - 1, type = 0;
  std::string text;
  if (RegQueryValueExA(key.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS &&
      type == REG_SZ)
    text.assign(buffer, strnlen(buffer, size));
  return text;
}

bool SetStringValue(const std::string& name, const std::string& text) {
  win32::ScopedHKey key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, key.receive(), nullptr) != ERROR_SUCCESS)
    return false;
  // A REG_SZ size counts the terminating NUL, so "abc" is written as 4 bytes.
  const bool ok = RegSetValueExA(key.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
  return ok;
}

}  // namespace tpxautoupdate::config
