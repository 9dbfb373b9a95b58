// The process token: its groups agree with what Python's os module reports of this process; the
// administrators group and the shutdown privilege follow the identity (super-user, administrative
// group, capability); refused accesses and short buffers.
#include "win32/security.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/python_tool.h"
#include "win32/errors.h"
#include "win32/handles.h"
#include "win32/process.h"

namespace {

// Opens this process's token and closes it at the end of the scope. By default it can be both read
// and adjusted; RefusedAccessesAndNames asks for one right alone to see the other operation
// refused.
struct Token {
  HANDLE h = nullptr;
  explicit Token(DWORD access = TOKEN_QUERY | TOKEN_ADJUST_PRIVILEGES) {
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), access, &h));
  }
  ~Token() { CloseHandle(h); }
};

// Reads in two calls: the first, without a buffer, must fail and report the size, the second fills
// a buffer of that size. Pointers in the result, such as the group SIDs, point into the buffer, so
// it must be kept while they are used.
std::vector<BYTE> Info(HANDLE token, TOKEN_INFORMATION_CLASS cls) {
  DWORD need = 0;
  EXPECT_FALSE(GetTokenInformation(token, cls, nullptr, 0, &need));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  std::vector<BYTE> buffer(need);
  EXPECT_TRUE(GetTokenInformation(token, cls, buffer.data(), need, &need));
  return buffer;
}

// The Unix group ids among the token's groups (S-1-22-2-<gid>), and the administrators group's
// attributes (0 when absent).
std::set<unsigned> UnixGroups(HANDLE token, DWORD* adminAttributes) {
  std::vector<BYTE> buffer = Info(token, TokenGroups);
  const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
  PSID admins = nullptr;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  // Builds S-1-5-32-544, the built-in administrators group, from its two sub-authorities. It is
  // allocated here and must be given back with FreeSid.
  EXPECT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                       &admins));
  std::set<unsigned> gids;
  *adminAttributes = 0;
  for (DWORD i = 0; i < groups->GroupCount; ++i) {
    // A binary SID holds its revision in byte 0, the number of sub-authorities in byte 1, the
    // authority in bytes 2 to 7 with the high byte first, and 32-bit sub-authorities from byte 8.
    const auto* sid = static_cast<const BYTE*>(groups->Groups[i].Sid);
    // For S-1-22-2-1000 byte 1 is 2, byte 7 is 22 and the sub-authorities are 2 and 1000; the
    // latter is the group id.
    if (sid[1] == 2 && sid[7] == 22 && reinterpret_cast<const DWORD*>(sid + 8)[0] == 2)
      gids.insert(reinterpret_cast<const DWORD*>(sid + 8)[1]);
    if (EqualSid(groups->Groups[i].Sid, admins)) *adminAttributes = groups->Groups[i].Attributes;
  }
  FreeSid(admins);
  return gids;
}

// Passes no token, so the caller's own identity is tested. Being listed in the token is not
// enough: a group marked deny-only does not count as membership.
bool IsAdminMember() {
  PSID admins = nullptr;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins);
  BOOL member = FALSE;
  EXPECT_TRUE(CheckTokenMembership(nullptr, admins, &member));
  FreeSid(admins);
  return member != FALSE;
}

// Enables the shutdown privilege; the last error after the call.
DWORD EnableShutdown(HANDLE token) {
  TOKEN_PRIVILEGES p{};
  p.PrivilegeCount = 1;
  EXPECT_TRUE(LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &p.Privileges[0].Luid));
  p.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  // The call succeeds even when the token lacks the privilege. The difference shows in the last
  // error alone: 0 when it was enabled, ERROR_NOT_ALL_ASSIGNED when not.
  EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &p, 0, nullptr, nullptr));
  return GetLastError();
}

TEST(ProcessToken, GroupsAndElevationAgreeWithPython) {
  // Prints 1 or 0 for the super-user and then the group ids, for example "0 27 1000". The
  // effective group is added because getgroups may leave it out.
  std::istringstream out(testing_support::RunPython(
      "import os\nprint(int(os.geteuid() == 0), *sorted(set(os.getgroups()) | {os.getegid()}))\n", ""));
  // Stays -1 if Python prints nothing, which matches neither elevation value.
  int elevated = -1;
  out >> elevated;
  std::set<unsigned> expected;
  for (unsigned gid; out >> gid;) expected.insert(gid);
  Token token;
  DWORD admin = 0;
  EXPECT_EQ(UnixGroups(token.h, &admin), expected);
  const std::vector<BYTE> elevation = Info(token.h, TokenElevation);
  EXPECT_EQ(static_cast<int>(reinterpret_cast<const TOKEN_ELEVATION*>(elevation.data())->TokenIsElevated), elevated);
  // For other users the answer depends on the machine's groups; the made-up identities in the next
  // test cover them.
  if (elevated == 1) {
    EXPECT_TRUE(IsAdminMember());
  }
}

TEST(ProcessToken, AdministratorsAndShutdownFollowTheIdentity) {
  // Linux numbers the capability CAP_SYS_BOOT 22, so this is its bit in a capability mask.
  constexpr std::uint64_t kSysBoot = 1ull << 22;
  // A member of an administrative group who is not the super-user has the administrators group in
  // the token as deny-only, so it is listed while membership is false. The capability alone grants
  // the shutdown privilege without any administrators group.
  const struct {
    const char* what;
    win32::ProcessIdentity identity;
    DWORD adminAttributes;
    bool member;
    DWORD shutdownError;
  } cases[] = {
      {"super-user", {0, 0, {0}, {"root"}, 0}, SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED,
       true, 0},
      {"administrative group", {1000, 1000, {1000, 27}, {"ann", "sudo"}, 0}, SE_GROUP_USE_FOR_DENY_ONLY, false,
       ERROR_NOT_ALL_ASSIGNED},
      {"plain user", {1000, 1000, {1000, 100}, {"ann", "users"}, 0}, 0, false, ERROR_NOT_ALL_ASSIGNED},
      {"user who may reboot", {1000, 1000, {1000}, {"ann"}, kSysBoot}, 0, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Must come before the token is opened, so that the token describes this identity.
    win32::SetProcessIdentityForTesting(&c.identity);
    Token token;
    DWORD admin = 99;
    UnixGroups(token.h, &admin);
    EXPECT_EQ(admin, c.adminAttributes);
    EXPECT_EQ(IsAdminMember(), c.member);
    EXPECT_EQ(EnableShutdown(token.h), c.shutdownError);
  }
  // Returns to the real identity for the tests that run later in this process.
  win32::SetProcessIdentityForTesting(nullptr);
}

TEST(ProcessToken, RefusedAccessesAndNames) {
  HANDLE h = nullptr;
  // An arbitrary number in place of a process handle is refused with ERROR_ACCESS_DENIED, not
  // ERROR_INVALID_HANDLE.
  EXPECT_FALSE(OpenProcessToken(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(1234)), TOKEN_QUERY, &h));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  Token queryOnly(TOKEN_QUERY);
  TOKEN_PRIVILEGES p{};
  EXPECT_FALSE(AdjustTokenPrivileges(queryOnly.h, TRUE, &p, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  Token adjustOnly(TOKEN_ADJUST_PRIVILEGES);
  DWORD need = 0;
  // The missing query right is reported rather than the missing buffer, so access has to be
  // checked before the size.
  EXPECT_FALSE(GetTokenInformation(adjustOnly.h, TokenGroups, nullptr, 0, &need));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  LUID luid{};
  EXPECT_FALSE(LookupPrivilegeValueA(nullptr, "SeNoSuchPrivilege", &luid));
  EXPECT_EQ(GetLastError(), ERROR_NO_SUCH_PRIVILEGE);
}

}  // namespace
