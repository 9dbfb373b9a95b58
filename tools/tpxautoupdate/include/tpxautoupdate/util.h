// Small helpers of the automatic update client: version comparison, the user's and the system's
// facts it decides by, and its registry store.
#pragma once

#include <optional>
#include <string>

namespace tpxautoupdate::util {

// Dotted versions compared field by field as decimal numbers: -1, 0 or 1. A field that is not a
// number (or a version with no fields) gives no answer.
std::optional<int> CompareVersions(const std::string& a, const std::string& b);
// True only when `available` is known to be newer than `installed`; an unreadable version is
// never newer.
bool IsNewer(const std::string& available, const std::string& installed);
// Membership in the local Administrators group: here the super-user, unless a test has said.
bool IsAdmin();
void SetAdminForTesting(std::optional<bool> admin);
// The reported Windows version is 6.0 or later.
bool IsVistaOrGreater();

}  // namespace tpxautoupdate::util

namespace tpxautoupdate::config {

// Values under HKEY_CURRENT_USER "Software\Vantorel AG\AutoUpdate".
inline constexpr char kKey[] = "Software\\Vantorel AG\\AutoUpdate";
bool SetFlag(const std::string& name);
bool ClearFlag(const std::string& name);
bool GetFlag(const std::string& name);
std::string GetStringValue(const std::string& name);
bool SetStringValue(const std::string& name, const std::string& text);

}  // namespace tpxautoupdate::config
