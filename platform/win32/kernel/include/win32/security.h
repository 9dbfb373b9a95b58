// Access tokens: the process token's groups and privileges, and the security identifiers that
// name them. The token is built from the process's Linux identity:
// - groups: S-1-1-0 (Everyone) and S-1-5-32-545 (Users) for every process; S-1-22-2-<gid> for the
//   effective and every supplementary group; S-1-5-32-544 (Administrators) for the super-user
//   (enabled) and for a member of the system's administrative group "sudo", "wheel" or "admin"
//   (deny-only, as for an administrator whose token is not elevated);
// - user: S-1-22-1-<uid>; elevation: the effective user is the super-user;
// - privileges: SeShutdownPrivilege (CAP_SYS_BOOT) and SeSystemtimePrivilege (CAP_SYS_TIME) are
//   held when the process has the capability; each starts disabled.
#pragma once

#include <cstdint>
#include <string>
#include <optional>
#include <vector>

#include "win32/types.h"

using PSID = void*;

struct SID_IDENTIFIER_AUTHORITY {
  BYTE Value[6];
};
using PSID_IDENTIFIER_AUTHORITY = SID_IDENTIFIER_AUTHORITY*;

inline constexpr SID_IDENTIFIER_AUTHORITY SECURITY_WORLD_SID_AUTHORITY{{0, 0, 0, 0, 0, 1}};
inline constexpr SID_IDENTIFIER_AUTHORITY SECURITY_NT_AUTHORITY{{0, 0, 0, 0, 0, 5}};
inline constexpr SID_IDENTIFIER_AUTHORITY SECURITY_UNIX_AUTHORITY{{0, 0, 0, 0, 0, 22}};
inline constexpr DWORD SECURITY_BUILTIN_DOMAIN_RID = 32;
inline constexpr DWORD DOMAIN_ALIAS_RID_ADMINS = 544;
inline constexpr DWORD DOMAIN_ALIAS_RID_USERS = 545;

struct SID_AND_ATTRIBUTES {
  PSID Sid;
  DWORD Attributes;
};
inline constexpr DWORD SE_GROUP_MANDATORY = 0x1;
inline constexpr DWORD SE_GROUP_ENABLED_BY_DEFAULT = 0x2;
inline constexpr DWORD SE_GROUP_ENABLED = 0x4;
inline constexpr DWORD SE_GROUP_USE_FOR_DENY_ONLY = 0x10;

struct TOKEN_GROUPS {
  DWORD GroupCount;
  SID_AND_ATTRIBUTES Groups[1];  // GroupCount of them; the identifiers follow in the buffer
};
struct TOKEN_USER {
  SID_AND_ATTRIBUTES User;
};
struct TOKEN_ELEVATION {
  DWORD TokenIsElevated;
};

struct LUID {
  DWORD LowPart;
  LONG HighPart;
};
struct LUID_AND_ATTRIBUTES {
  LUID Luid;
  DWORD Attributes;
};
struct TOKEN_PRIVILEGES {
  DWORD PrivilegeCount;
  LUID_AND_ATTRIBUTES Privileges[1];
};
inline constexpr DWORD SE_PRIVILEGE_ENABLED_BY_DEFAULT = 0x1;
inline constexpr DWORD SE_PRIVILEGE_ENABLED = 0x2;
inline constexpr DWORD SE_PRIVILEGE_REMOVED = 0x4;
#define SE_SHUTDOWN_NAME "SeShutdownPrivilege"
#define SE_SYSTEMTIME_NAME "SeSystemtimePrivilege"

inline constexpr DWORD TOKEN_ASSIGN_PRIMARY = 0x1;
inline constexpr DWORD TOKEN_DUPLICATE = 0x2;
inline constexpr DWORD TOKEN_IMPERSONATE = 0x4;
inline constexpr DWORD TOKEN_QUERY = 0x8;
inline constexpr DWORD TOKEN_QUERY_SOURCE = 0x10;
inline constexpr DWORD TOKEN_ADJUST_PRIVILEGES = 0x20;
inline constexpr DWORD TOKEN_ADJUST_GROUPS = 0x40;
inline constexpr DWORD TOKEN_ADJUST_DEFAULT = 0x80;

enum TOKEN_INFORMATION_CLASS {
  TokenUser = 1,
  TokenGroups = 2,
  TokenPrivileges = 3,
  TokenElevation = 20,
};

inline constexpr DWORD ERROR_NOT_ALL_ASSIGNED = 1300;
inline constexpr DWORD ERROR_NO_SUCH_PRIVILEGE = 1313;

BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE subAuthorityCount, DWORD sub0, DWORD sub1,
                              DWORD sub2, DWORD sub3, DWORD sub4, DWORD sub5, DWORD sub6, DWORD sub7, PSID* sid);
PVOID FreeSid(PSID sid);
BOOL IsValidSid(PSID sid);
DWORD GetLengthSid(PSID sid);
BOOL EqualSid(PSID a, PSID b);

// Only the calling process's token can be opened (GetCurrentProcess()); others give
// ERROR_ACCESS_DENIED. The handle is closed with CloseHandle.
BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, HANDLE* token);
// ERROR_INSUFFICIENT_BUFFER with *returnLength the size needed when the buffer is too small.
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS informationClass, LPVOID information,
                         DWORD length, DWORD* returnLength);
// Enables or disables privileges of the token (TOKEN_ADJUST_PRIVILEGES). TRUE also when some are
// not held: the last error is then ERROR_NOT_ALL_ASSIGNED, else 0.
BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, TOKEN_PRIVILEGES* newState, DWORD bufferLength,
                           TOKEN_PRIVILEGES* previousState, DWORD* returnLength);
// A null system name is this system. ERROR_NO_SUCH_PRIVILEGE for an unknown name.
BOOL LookupPrivilegeValueA(LPCSTR systemName, LPCSTR name, LUID* luid);
// Whether the group is enabled in the token; a null token is the calling process's.
BOOL CheckTokenMembership(HANDLE token, PSID sid, BOOL* isMember);

// Ends the calling thread's acting for another account (ImpersonateNamedPipeClient): its
// file-system identity and supplementary groups are its own again. TRUE also when it acted for
// nobody.
BOOL RevertToSelf();

namespace win32 {

// Makes the calling thread act for an account: its file-system user and group and its
// supplementary groups become the account's, for this thread only (the process's other threads
// keep theirs), so the files it opens are checked, and those it creates owned, as the account's.
// False with ERROR_PRIVILEGE_NOT_HELD, acting for nobody, when the process may not take that
// identity (only a privileged process may act for an account other than its own). A thread
// started while acting begins with the acting identity (Linux threads inherit their creator's):
// start helpers before acting, or revert first.
bool ImpersonateAccount(unsigned uid, unsigned gid, const std::vector<unsigned>& groups);
// The account the calling thread acts for, or none.
std::optional<unsigned> ImpersonatedAccount();

// The identity the process token is built from; tests replace it (null restores the process's).
struct ProcessIdentity {
  unsigned uid = 0, euid = 0;
  std::vector<unsigned> gids;          // effective first, then the supplementary ones
  std::vector<std::string> groupNames;  // of the same groups
  std::uint64_t capabilities = 0;       // the effective capability set
};
void SetProcessIdentityForTesting(const ProcessIdentity* identity);

}  // namespace win32
