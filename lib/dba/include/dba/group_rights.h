// Group membership and rights granted through groups. Groups are objects of class "GROUP" in the
// system-name domain whose entries list user ids (key names beginning with "A" allow, others
// deny) and nested groups ("G..." = "GRP:name"). A right "NAME[-SUFFIX]" is guarded by the group
// "#NAME-SUFFIX" or "#NAME"; a right whose group is confirmed absent is granted.
//
// Every read inside these checks tells "absent" from "failed": a failed read denies and is
// logged, so an unreachable directory never grants a right.
#pragma once

#include <cstdint>
#include <set>
#include <string>

inline constexpr std::uint32_t kGroupRightVersion = 0x10000000;

// The user is listed in the group or in a group nested in it; `visited` ends circular nesting.
bool DBA_IsGroupMember(const char* user, const char* group, std::set<std::string>& visited);
bool DBA_CheckGroupRight(const char* user, const char* name, const char* suffix, bool has_suffix,
                         std::uint32_t version);
// False unless the version is kGroupRightVersion. User and right are upper-cased; the right is
// split at its first "-" into name and suffix.
bool DBA_UserHasGroupRight(const char* user, const char* right, std::uint32_t version);
// The right `flag` on a directory object named "CLASS-value" (an agent "AGENT-key", a skill
// "SKILL-key"): decided by the object's access list "#CLASS-value", else its class's "#CLASS";
// an object with neither is open to every user. False for any flag but kGroupRightVersion.
bool DBA_UserHasObjectRight(const char* user, const char* object, std::uint32_t flag);
