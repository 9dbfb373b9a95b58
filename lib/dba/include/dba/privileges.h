// Privileges: named rights (numbers 1 to 248) whose names the directory's catalog holds, and the
// granted and denied sets of users and groups (hexadecimal text, two digits per byte, lowest
// privilege in the least significant bit). "SYS_SUPERVISOR" grants every privilege. The
// catalog is process-wide and safe to use from several threads.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <string>

inline constexpr int kPrivilegeMax = 248;

class PrivilegeError : public std::runtime_error {
 public:
  explicit PrivilegeError(const std::string& text) : std::runtime_error("PrivilegeError: " + text) {}
};

// Where diagnostics go: (time, level, text, topic). None by default.
using PrivilegeDiagnosticSink = std::function<void(std::time_t, int, const std::string&, const std::string&)>;
void SetPrivilegeDiagnosticSink(PrivilegeDiagnosticSink sink);

class PrivilegeSet {
 public:
  PrivilegeSet() = default;
  // The text form; throws PrivilegeError for a text of 64 or more characters or a pair that is
  // not hexadecimal. An odd last digit is the high half of its byte.
  explicit PrivilegeSet(const std::string& hex);
  // 62 digits.
  std::string toString() const;

  // Numbers outside 1..248 throw std::range_error.
  bool test(int n) const;
  void set(int n);
  void clear(int n);
  // By name; an unknown name is ignored (test gives false).
  bool test(const std::string& name) const;
  void set(const std::string& name);
  void clear(const std::string& name);

  PrivilegeSet operator|(const PrivilegeSet& o) const { return PrivilegeSet(bits_ | o.bits_); }
  PrivilegeSet operator&(const PrivilegeSet& o) const { return PrivilegeSet(bits_ & o.bits_); }
  PrivilegeSet operator~() const { return PrivilegeSet(~bits_); }
  bool operator==(const PrivilegeSet& o) const { return bits_ == o.bits_; }
  bool any() const { return bits_.any(); }
  bool none() const { return bits_.none(); }
  static const PrivilegeSet& all();

 private:
  explicit PrivilegeSet(const std::bitset<kPrivilegeMax>& b) : bits_(b) {}
  std::bitset<kPrivilegeMax> bits_;
};

// The catalog.
bool initializePrivilegeCatalog_();
void ensurePrivilegeCatalog();  // throws std::runtime_error when the catalog stays empty
bool PrivilegeCatalogReady();
int getPrivilegeIndex(const std::string& name);  // -1 when unknown
int DBA_GetPrivilegeIndex(const char* name);
// Empties the catalog (the next lookup reads it again).
void resetPrivilegeCatalog();

// Users and groups.
std::string getUserGroup(const std::string& user);
PrivilegeSet readPrivilegeSet(const std::string& name, bool granted);
PrivilegeSet readPrivilegeSetWithGroup(const std::string& user, bool granted, bool with_group);
bool writePrivilegeSet(const std::string& name, const PrivilegeSet& set, bool granted);
PrivilegeSet getEffectivePrivileges(const std::string& user);
PrivilegeSet getEffectivePrivilegesNoThrow(const std::string& user);
bool hasPrivilege(const std::string& user, const std::string& privilege);
bool setUserAllowPrivilege(const std::string& user, const std::string& privilege, bool set);
bool setUserDenyPrivilege(const std::string& user, const std::string& privilege, bool set);

// Procedural interface over 32-byte bit buffers.
bool DBA_UserReadPrivilegeBits(const char* user, std::uint8_t* bits, bool deny);
void DBA_PrivilegeBitsToText(char* text, const std::uint8_t* bits);  // text holds 65 characters
bool DBA_UserReadPrivileges(const char* user, std::uint8_t* granted, std::uint8_t* denied, bool with_group);
bool DBA_UserGetEffectivePrivileges(const char* user, std::uint8_t* bits);
bool DBA_UserWritePrivileges(const char* user, const std::uint8_t* granted, const std::uint8_t* denied);
bool DBA_HasPrivilege(const char* user, const char* privilege);
bool DBA_UserSetPrivilege(const char* user, const char* privilege, bool set);
bool DBA_UserSetDenyPrivilege(const char* user, const char* privilege, bool set);
bool DBA_UserClearPrivilege(const char* user, const char* privilege);
bool DBA_UserClearDenyPrivilege(const char* user, const char* privilege);
