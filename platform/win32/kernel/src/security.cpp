// The process token from the process's Linux identity (see win32/security.h).
#include "win32/security.h"

#include <grp.h>
#include <sys/fsuid.h>
#include <sys/syscall.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "win32/errors.h"
#include "win32/handles.h"
#include "win32/process.h"

namespace {

// An identifier in Windows' layout: revision 1, the count of sub-authorities, the six bytes of
// the authority, then the sub-authorities of 32 bits each.
constexpr std::size_t kSidHead = 8;
constexpr BYTE kMaxSubAuthorities = 15;

// Two sub-authorities take 8 + 4 * 2 = 16 bytes.
std::size_t SidSize(BYTE count) { return kSidHead + 4u * count; }

std::vector<BYTE> MakeSid(const SID_IDENTIFIER_AUTHORITY& authority, std::initializer_list<DWORD> subs) {
  std::vector<BYTE> sid(SidSize(static_cast<BYTE>(subs.size())));
  sid[0] = 1;
  sid[1] = static_cast<BYTE>(subs.size());
  std::memcpy(&sid[2], authority.Value, 6);
  std::size_t at = kSidHead;
  for (DWORD s : subs) {
    std::memcpy(&sid[at], &s, 4);
    at += 4;
  }
  return sid;
}

// Privileges by their identifier (LUID low part, as Windows numbers them) and capability.
struct PrivilegeName {
  const char* name;
  DWORD luid;
  int capability;  // CAP_SYS_BOOT 22, CAP_SYS_TIME 25
};
constexpr PrivilegeName kPrivileges[] = {{SE_SYSTEMTIME_NAME, 12, 25}, {SE_SHUTDOWN_NAME, 19, 22}};

std::mutex g_identityLock;
// When set, it replaces the real identity for tokens created from then on; a token already open
// keeps the copy it was built with.
std::optional<win32::ProcessIdentity> g_identityOverride;

std::uint64_t EffectiveCapabilities() {
  std::ifstream status("/proc/self/status");
  std::string line;
  // The value is in hexadecimal after the 7-character label, and strtoull skips the blank between
  // them. A missing file or line gives 0, which means no capabilities.
  while (std::getline(status, line))
    if (line.rfind("CapEff:", 0) == 0) return std::strtoull(line.c_str() + 7, nullptr, 16);
  return 0;
}

win32::ProcessIdentity CurrentIdentity() {
  {
    std::lock_guard lock(g_identityLock);
    if (g_identityOverride) return *g_identityOverride;
  }
  win32::ProcessIdentity id;
  id.uid = getuid();
  id.euid = geteuid();
  // The effective group goes first. The system may or may not repeat it among the supplementary
  // groups, so the loop below leaves it out.
  id.gids.push_back(getegid());
  const int n = getgroups(0, nullptr);
  if (n > 0) {
    std::vector<gid_t> groups(static_cast<std::size_t>(n));
    // May return -1 if the groups changed since they were counted; the loop then adds none.
    const int got = getgroups(n, groups.data());
    for (int i = 0; i < got; ++i)
      if (groups[i] != getegid()) id.gids.push_back(groups[i]);
  }
  for (unsigned gid : id.gids) {
    group entry{}, *found = nullptr;
    std::vector<char> buffer(16384);
    // A group without a name still adds an empty string, so groupNames[i] keeps belonging to
    // gids[i].
    id.groupNames.push_back(getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found
                                ? found->gr_name
                                : "");
  }
  id.capabilities = EffectiveCapabilities();
  return id;
}

// A snapshot of an identity, turned into Windows groups, a user and privileges when the token is
// made. Later changes to the process's ids or groups do not show in it. Only the enabled flags in
// held_ change afterwards, through AdjustTokenPrivileges.
class TokenObject : public win32::KernelObject {
 public:
  TokenObject(DWORD access, const win32::ProcessIdentity& id) : access_(access), identity_(id) {
    const auto add = [this](std::vector<BYTE> sid, DWORD attributes) { groups_.push_back({std::move(sid), attributes}); };
    constexpr DWORD kOn = SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED;
    add(MakeSid(SECURITY_WORLD_SID_AUTHORITY, {0}), kOn);
    add(MakeSid(SECURITY_NT_AUTHORITY, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS}), kOn);
    bool administers = false;
    for (std::size_t i = 0; i < id.gids.size(); ++i) {
      // The leading 2 marks a group and the 1 used for user_ marks a user, so uid 1000 and gid
      // 1000 get different identifiers.
      add(MakeSid(SECURITY_UNIX_AUTHORITY, {2, id.gids[i]}), kOn);
      const std::string name = i < id.groupNames.size() ? id.groupNames[i] : "";
      administers = administers || name == "sudo" || name == "wheel" || name == "admin";
    }
    // Root is a full member of the administrators. A user who could become one through a listed
    // group gets the same identifier for deny checks only, as Windows does for an administrator
    // who is not elevated, so CheckTokenMembership answers FALSE.
    if (id.euid == 0)
      add(MakeSid(SECURITY_NT_AUTHORITY, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}), kOn);
    else if (administers)
      add(MakeSid(SECURITY_NT_AUTHORITY, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}),
          SE_GROUP_USE_FOR_DENY_ONLY);
    user_ = MakeSid(SECURITY_UNIX_AUTHORITY, {1, id.uid});
    // A privilege is held by root or by a process with the matching capability bit, and starts
    // disabled. One that is absent from the map cannot be enabled later.
    for (const PrivilegeName& p : kPrivileges)
      if (id.euid == 0 || (id.capabilities >> p.capability & 1)) held_[p.luid] = false;
  }
  const char* TypeName() const override { return "Token"; }

  struct Group {
    std::vector<BYTE> sid;
    DWORD attributes;
  };
  DWORD access_;
  win32::ProcessIdentity identity_;
  std::vector<Group> groups_;
  std::vector<BYTE> user_;
  // Guards held_, which threads sharing the token may read and change at the same time.
  std::mutex lock_;
  std::map<DWORD, bool> held_;  // privilege -> enabled
};

std::shared_ptr<TokenObject> LookupToken(HANDLE token, DWORD access) {
  auto t = win32::LookupHandleAs<TokenObject>(token);
  if (!t) return nullptr;
  // All requested rights must have been asked for when the token was opened; having some of them
  // is not enough.
  if ((t->access_ & access) != access) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return t;
}

// Copies identifiers and their attributes into a SID_AND_ATTRIBUTES array with the identifiers
// after it; the size needed.
DWORD WriteSidArray(const std::vector<std::pair<const std::vector<BYTE>*, DWORD>>& sids, std::size_t head,
                    BYTE* out, DWORD length, SID_AND_ATTRIBUTES* array) {
  // The layout is head, entries, then identifiers. With an 8-byte head, 16-byte entries and
  // identifiers of 12 and 16 bytes, the need is 8 + 32 + 28 = 68, and the identifiers start at
  // offsets 40 and 52.
  std::size_t need = head + sids.size() * sizeof(SID_AND_ATTRIBUTES);
  for (const auto& s : sids) need += s.first->size();
  // A call with no buffer only measures, so array may be null then. Nothing is written when the
  // buffer is too short.
  if (!out || length < need) return static_cast<DWORD>(need);
  std::size_t at = head + sids.size() * sizeof(SID_AND_ATTRIBUTES);
  for (std::size_t i = 0; i < sids.size(); ++i) {
    std::memcpy(out + at, sids[i].first->data(), sids[i].first->size());
    // Points into the caller's own buffer, so the result holds good only while that buffer stays
    // where it is.
    array[i].Sid = out + at;
    array[i].Attributes = sids[i].second;
    at += sids[i].first->size();
  }
  return static_cast<DWORD>(need);
}

}  // namespace

namespace win32 {

void SetProcessIdentityForTesting(const ProcessIdentity* identity) {
  std::lock_guard lock(g_identityLock);
  if (identity) g_identityOverride = *identity;
  else g_identityOverride.reset();
}

}  // namespace win32

BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD s0, DWORD s1, DWORD s2,
                              DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7, PSID* sid) {
  // The interface has eight sub-authority parameters, so the limit here is lower than the 15 that
  // IsValidSid accepts.
  if (!authority || !sid || count == 0 || count > 8) return win32::Fail(ERROR_INVALID_PARAMETER);
  const DWORD subs[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
  // Comes from calloc, so it must be given back through FreeSid, which calls free.
  auto* p = static_cast<BYTE*>(std::calloc(1, SidSize(count)));
  if (!p) return win32::Fail(ERROR_NOT_ENOUGH_MEMORY);
  p[0] = 1;
  p[1] = count;
  std::memcpy(p + 2, authority->Value, 6);
  std::memcpy(p + kSidHead, subs, 4u * count);
  *sid = p;
  return TRUE;
}

PVOID FreeSid(PSID sid) {
  std::free(sid);
  return nullptr;
}

BOOL IsValidSid(PSID sid) {
  const auto* p = static_cast<const BYTE*>(sid);
  // Reads just the first two bytes, so the caller must pass at least that much memory; null is
  // refused.
  return p && p[0] == 1 && p[1] <= kMaxSubAuthorities;
}

DWORD GetLengthSid(PSID sid) {
  return IsValidSid(sid) ? static_cast<DWORD>(SidSize(static_cast<const BYTE*>(sid)[1])) : 0;
}

BOOL EqualSid(PSID a, PSID b) {
  if (!IsValidSid(a) || !IsValidSid(b)) return win32::Fail(ERROR_INVALID_PARAMETER);
  // FALSE can mean either different or failed. Clearing the error lets the caller tell the two
  // apart with GetLastError.
  SetLastError(0);
  const DWORD n = GetLengthSid(a);
  // The lengths are compared first, so memcmp does not read past the shorter identifier.
  return n == GetLengthSid(b) && std::memcmp(a, b, n) == 0;
}

BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, HANDLE* token) {
  if (!token) return win32::Fail(ERROR_INVALID_PARAMETER);
  if (process != GetCurrentProcess()) return win32::Fail(ERROR_ACCESS_DENIED);
  *token = win32::InsertHandle(std::make_shared<TokenObject>(desiredAccess, CurrentIdentity()));
  return *token ? TRUE : FALSE;
}

BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS cls, LPVOID information, DWORD length,
                         DWORD* returnLength) {
  auto t = LookupToken(token, TOKEN_QUERY);
  if (!t) return FALSE;
  auto* out = static_cast<BYTE*>(information);
  DWORD need = 0;
  switch (cls) {
    case TokenGroups: {
      std::vector<std::pair<const std::vector<BYTE>*, DWORD>> sids;
      for (const auto& g : t->groups_) sids.emplace_back(&g.sid, g.attributes);
      const std::size_t head = offsetof(TOKEN_GROUPS, Groups);
      // Measured first, so that need is known for returnLength even when the buffer is missing or
      // too small.
      need = WriteSidArray(sids, head, nullptr, 0, nullptr);
      if (out && length >= need) {
        auto* groups = reinterpret_cast<TOKEN_GROUPS*>(out);
        groups->GroupCount = static_cast<DWORD>(sids.size());
        WriteSidArray(sids, head, out, length, groups->Groups);
      }
      break;
    }
    case TokenUser: {
      const std::vector<std::pair<const std::vector<BYTE>*, DWORD>> sids{{&t->user_, 0}};
      need = WriteSidArray(sids, 0, nullptr, 0, nullptr);
      if (out && length >= need) WriteSidArray(sids, 0, out, length, &reinterpret_cast<TOKEN_USER*>(out)->User);
      break;
    }
    case TokenPrivileges: {
      // Held through both measuring and writing, so the count, the size and the flags belong to
      // the same moment.
      std::lock_guard lock(t->lock_);
      need = static_cast<DWORD>(offsetof(TOKEN_PRIVILEGES, Privileges) + t->held_.size() * sizeof(LUID_AND_ATTRIBUTES));
      if (out && length >= need) {
        auto* p = reinterpret_cast<TOKEN_PRIVILEGES*>(out);
        p->PrivilegeCount = static_cast<DWORD>(t->held_.size());
        DWORD i = 0;
        for (const auto& [luid, enabled] : t->held_) p->Privileges[i++] = {{luid, 0}, enabled ? SE_PRIVILEGE_ENABLED : 0u};
      }
      break;
    }
    case TokenElevation:
      need = sizeof(TOKEN_ELEVATION);
      if (out && length >= need) reinterpret_cast<TOKEN_ELEVATION*>(out)->TokenIsElevated = t->identity_.euid == 0;
      break;
    default:
      return win32::Fail(ERROR_INVALID_PARAMETER);
  }
  // Set before the size check, so a caller can ask with no buffer, get ERROR_INSUFFICIENT_BUFFER
  // along with the size, and call again.
  if (returnLength) *returnLength = need;
  if (!out || length < need) return win32::Fail(ERROR_INSUFFICIENT_BUFFER);
  SetLastError(0);
  return TRUE;
}

// Switches the enabled flags of privileges the token already holds; it cannot add one. This is
// bookkeeping in the token and leaves the process's Linux capabilities as they are.
BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, TOKEN_PRIVILEGES* newState, DWORD bufferLength,
                           TOKEN_PRIVILEGES* previousState, DWORD* returnLength) {
  auto t = LookupToken(token, TOKEN_ADJUST_PRIVILEGES);
  if (!t) return FALSE;
  if (!disableAll && !newState) return win32::Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard lock(t->lock_);
  std::vector<LUID_AND_ATTRIBUTES> previous;
  bool allAssigned = true;
  if (disableAll) {
    for (auto& [luid, enabled] : t->held_) {
      // Only privileges that really change are recorded, so one that was already disabled is not
      // listed as previous state.
      if (enabled) previous.push_back({{luid, 0}, SE_PRIVILEGE_ENABLED});
      enabled = false;
    }
  } else {
    for (DWORD i = 0; i < newState->PrivilegeCount; ++i) {
      const LUID_AND_ATTRIBUTES& p = newState->Privileges[i];
      // The known identifiers fit in the low part, so a nonzero high part is treated as a
      // privilege not held.
      auto it = p.Luid.HighPart == 0 ? t->held_.find(p.Luid.LowPart) : t->held_.end();
      if (it == t->held_.end()) {
        allAssigned = false;
        continue;
      }
      const bool enable = (p.Attributes & SE_PRIVILEGE_ENABLED) != 0;
      if (it->second != enable) previous.push_back({{it->first, 0}, it->second ? SE_PRIVILEGE_ENABLED : 0u});
      it->second = enable;
    }
  }
  if (previousState) {
    const DWORD need =
        static_cast<DWORD>(offsetof(TOKEN_PRIVILEGES, Privileges) + previous.size() * sizeof(LUID_AND_ATTRIBUTES));
    if (returnLength) *returnLength = need;
    if (bufferLength >= need) {
      previousState->PrivilegeCount = static_cast<DWORD>(previous.size());
      for (std::size_t i = 0; i < previous.size(); ++i) previousState->Privileges[i] = previous[i];
    }
  }
  // The call succeeds even if some privileges are not held, so the caller has to check
  // GetLastError as well as the result. Those that are held have been changed by then.
  SetLastError(allAssigned ? 0 : ERROR_NOT_ALL_ASSIGNED);
  return TRUE;
}

BOOL LookupPrivilegeValueA(LPCSTR systemName, LPCSTR name, LUID* luid) {
  if (!name || !luid) return win32::Fail(ERROR_INVALID_PARAMETER);
  (void)systemName;  // every system answers as this one
  // Names are compared without regard to case; a name outside the table fails below.
  for (const PrivilegeName& p : kPrivileges)
    if (strcasecmp(p.name, name) == 0) {
      *luid = {p.luid, 0};
      return TRUE;
    }
  return win32::Fail(ERROR_NO_SUCH_PRIVILEGE);
}

BOOL CheckTokenMembership(HANDLE token, PSID sid, BOOL* isMember) {
  if (!isMember || !IsValidSid(sid)) return win32::Fail(ERROR_INVALID_PARAMETER);
  std::shared_ptr<TokenObject> t;
  if (token) {
    t = LookupToken(token, TOKEN_QUERY);
    if (!t) return FALSE;
  } else {
    // Without a token, a temporary one is built from the current identity and dropped on return.
    t = std::make_shared<TokenObject>(TOKEN_QUERY, CurrentIdentity());
  }
  *isMember = FALSE;
  // A match needs equal length, equal bytes and the enabled attribute, so a deny-only group does
  // not count as membership.
  const DWORD n = GetLengthSid(sid);
  for (const auto& g : t->groups_)
    if (g.sid.size() == n && std::memcmp(g.sid.data(), sid, n) == 0 && (g.attributes & SE_GROUP_ENABLED))
      *isMember = TRUE;
  return TRUE;
}

namespace {

// What a thread acting for another account gives back at RevertToSelf.
struct ThreadSelf {
  bool acting = false;
  unsigned actingFor = 0;
  uid_t fsuid = 0;
  gid_t fsgid = 0;
  std::vector<gid_t> groups;
};
// One per thread, since the file-system ids and the raw group call also act on a single thread.
thread_local ThreadSelf t_self;

// The calling thread's supplementary groups, set for it alone: the raw call, not the C
// library's, which sets them for every thread of the process.
bool SetThreadGroups(const std::vector<gid_t>& groups) {
  return ::syscall(SYS_setgroups, groups.size(), groups.empty() ? nullptr : groups.data()) == 0;
}

std::vector<gid_t> ThreadGroups() {
  // A failed count is taken as 0, and the resize below trims the list if fewer groups come back
  // than were counted.
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
  const int n = ::getgroups(static_cast<int>(groups.size()), groups.data());
  groups.resize(static_cast<std::size_t>(std::max(n, 0)));
  return groups;
}

// Sets the thread's file-system identity; true when both took (an invalid id only answers the
// current one).
bool SetFsIdentity(uid_t uid, gid_t gid) {
  ::setfsgid(gid);
  ::setfsuid(uid);
  // setfsuid and setfsgid report no errors, only the previous id. Passing -1 changes nothing and
  // returns the id now in force, which shows whether the change was made.
  return static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) == uid &&
         static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1))) == gid;
}

}  // namespace

namespace win32 {

bool ImpersonateAccount(unsigned uid, unsigned gid, const std::vector<unsigned>& groups) {
  // Saved only on the first switch. When a thread goes from one account straight to another,
  // RevertToSelf must still lead back to its own identity, not to the first account.
  if (!t_self.acting) {
    t_self.fsuid = static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1)));
    t_self.fsgid = static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1)));
    t_self.groups = ThreadGroups();
  }
  const std::vector<gid_t> wanted(groups.begin(), groups.end());
  // Both lists are sorted copies, so groups 4, 27 and 27, 4 count as equal and no privileged call
  // is made.
  std::vector<gid_t> now = ThreadGroups(), sortedWanted = wanted;
  std::sort(now.begin(), now.end());
  std::sort(sortedWanted.begin(), sortedWanted.end());
  // Groups first: once the file-system user is another, the thread may hold no right to change
  // them. An unprivileged thread acting for its own account keeps its groups.
  const bool groupsOk = now == sortedWanted || SetThreadGroups(wanted) || uid == t_self.fsuid;
  if (!groupsOk || !SetFsIdentity(uid, gid)) {
    // Failure puts the thread back to its own identity, even if it was acting for another account
    // before this call, and so acting is cleared.
    SetThreadGroups(t_self.groups);
    SetFsIdentity(t_self.fsuid, t_self.fsgid);
    t_self.acting = false;
    SetLastError(ERROR_PRIVILEGE_NOT_HELD);
    return false;
  }
  t_self.acting = true;
  t_self.actingFor = uid;
  return true;
}

std::optional<unsigned> ImpersonatedAccount() {
  // Tells "not acting" apart from acting for uid 0, which actingFor alone could not.
  if (!t_self.acting) return std::nullopt;
  return t_self.actingFor;
}

}  // namespace win32

BOOL RevertToSelf() {
  // Makes an extra call harmless: with nothing saved, the zeros in t_self must not be applied as
  // ids.
  if (!t_self.acting) return TRUE;
  // The user first, so that the thread holds its rights again to set its groups back.
  SetFsIdentity(t_self.fsuid, t_self.fsgid);
  SetThreadGroups(t_self.groups);
  // Cleared so that the next ImpersonateAccount saves the thread's identity afresh.
  t_self.acting = false;
  return TRUE;
}
