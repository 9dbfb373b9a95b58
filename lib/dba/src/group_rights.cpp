// Group membership and group rights, failing closed on directory read failures.
#include "dba/group_rights.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "dba/cursors.h"
#include "dba/directory.h"
#include "dba/entries.h"
#include "dba/oem_case.h"

namespace {

// A check's answer; kFailed when a read it depends on failed.
enum class GroupAnswer { kYes, kNo, kFailed };

GroupAnswer GroupReadFailed(const char* what, const char* object) {
  DBA_Log(2, 0, "Group check: reading %s of %s failed, access denied", what, object);
  return GroupAnswer::kFailed;
}

// The outcome of the read just made, as a check answer.
GroupAnswer GroupAfterRead(bool found, const char* what, const char* object) {
  if (found) return GroupAnswer::kYes;
  if (dba::LastReadOutcome() == dba::ReadOutcome::kAbsent) return GroupAnswer::kNo;
  return GroupReadFailed(what, object);
}

// The group's entry whose value is the user; key name out (16 bytes).
GroupAnswer GroupFindValue(const char* group, const char* value, char* key_name) {
  T_CORREL record;
  const bool found = DBA_DCorrelFindByValue(DBA_GetSystemName(), "GROUP", value, group, key_name, &record, 1);
  return GroupAfterRead(found, "an entry", group);
}

// Calls `visit(key_name, value)` for the group's keys after "G" while they begin with "G";
// stops when visit answers kYes or kFailed and returns that answer.
template <typename Visit>
GroupAnswer GroupWalkNested(const char* group, Visit visit) {
  char key[dba::kKeyNameSize] = "G", value[dba::kValueSize] = {};
  while (DBA_DCorrelNextObjectKey(DBA_GetSystemName(), "GROUP", group, key, value, nullptr, 1)) {
    if (key[0] != 'G') return GroupAnswer::kNo;
    const GroupAnswer answer = visit(key, value);
    if (answer != GroupAnswer::kNo) return answer;
  }
  return GroupAfterRead(false, "the nested groups", group);
}

GroupAnswer GroupMember(const char* user, const char* group, std::set<std::string>& visited) {
  if (!visited.insert(group).second) return GroupAnswer::kNo;
  char key[dba::kKeyNameSize] = {};
  const GroupAnswer direct = GroupFindValue(group, user, key);
  if (direct != GroupAnswer::kNo) return direct;
  return GroupWalkNested(group, [&](const char*, const char* value) {
    if (std::strncmp(value, "GRP:", 4) != 0) return GroupAnswer::kNo;
    return GroupMember(user, value + 4, visited);
  });
}

// A cursor walk that ended: the end of its range, or a failed read.
GroupAnswer GroupCursorEnded(const char* what) { return GroupAfterRead(false, what, "GROUP"); }

// Rights delegated through group attributes: "$GROUP:attribute" entries of the right group.
GroupAnswer GroupDelegated(const char* user, const char* right_group, const char* name, const char* suffix) {
  for (DBA_ValueIndexCursor c(87, nullptr, "GROUP", "$GROUP:", nullptr, nullptr), end; c != end; ++c) {
    if (std::strcmp(c->classvalue, right_group) != 0) continue;
    const std::string attribute = c->keyvalue + 7;
    // The attribute object whose value begins with the attribute name.
    DBA_ValueIndexCursor attr(static_cast<std::uint32_t>(80 + attribute.size()), nullptr, "GROUPATTR",
                              attribute.c_str(), nullptr, nullptr);
    if (attr.AtEnd()) {
      if (GroupCursorEnded("group attributes") == GroupAnswer::kFailed) return GroupAnswer::kFailed;
      continue;
    }
    // The first group holding the user, at or after the attribute object's name.
    DBA_ValueIndexCursor member(144, nullptr, "GROUP", user, attr->classvalue, nullptr);
    if (member.AtEnd()) {
      if (GroupCursorEnded("memberships") == GroupAnswer::kFailed) return GroupAnswer::kFailed;
      continue;
    }
    const std::string member_group = member->classvalue;
    char owner[dba::kClassValueSize] = {};
    const GroupAnswer has_owner =
        GroupAfterRead(DBA_CorrelFindObject("USER", name, suffix, owner, nullptr, 1), "the owner", name);
    if (has_owner == GroupAnswer::kFailed) return has_owner;
    if (has_owner == GroupAnswer::kNo) continue;
    char key[dba::kKeyNameSize] = {};
    const GroupAnswer listed = GroupFindValue(member_group.c_str(), owner, key);
    if (listed != GroupAnswer::kNo) return listed;
  }
  return GroupCursorEnded("delegations");
}

GroupAnswer GroupRight(const char* user, const char* name, const char* suffix, bool has_suffix) {
  const std::string right_group = has_suffix ? "#" + std::string(name) + "-" + suffix : "#" + std::string(name);
  if (right_group.size() >= dba::kClassValueSize) return GroupAnswer::kNo;
  const char* group = right_group.c_str();

  char key[dba::kKeyNameSize] = {}, value[dba::kValueSize] = {};
  const GroupAnswer guarded = GroupAfterRead(
      DBA_DCorrelNextObjectKey(DBA_GetSystemName(), "GROUP", group, key, value, nullptr, 1), "the right group", group);
  if (guarded == GroupAnswer::kFailed) return guarded;
  if (guarded == GroupAnswer::kNo) {
    // Confirmed absent: an unguarded right, or the right without its suffix.
    return has_suffix ? GroupRight(user, name, nullptr, false) : GroupAnswer::kYes;
  }

  const GroupAnswer listed = GroupFindValue(group, user, key);
  if (listed == GroupAnswer::kFailed) return listed;
  if (listed == GroupAnswer::kYes) return key[0] == 'A' ? GroupAnswer::kYes : GroupAnswer::kNo;

  const GroupAnswer owner_rule = GroupFindValue(group, "$OWNER", key);
  if (owner_rule == GroupAnswer::kFailed) return owner_rule;
  if (owner_rule == GroupAnswer::kYes && has_suffix) {
    char own[dba::kValueSize] = {};
    const GroupAnswer read = GroupAfterRead(DBA_CorrelReadEntry("USER", user, name, own, nullptr, 1), name, user);
    if (read == GroupAnswer::kFailed) return read;
    if (read == GroupAnswer::kYes && strcasecmp(own, suffix) == 0) return GroupAnswer::kYes;
  }

  if (has_suffix) {
    const GroupAnswer delegated = GroupDelegated(user, group, name, suffix);
    if (delegated != GroupAnswer::kNo) return delegated;
  }

  std::set<std::string> visited{right_group};
  return GroupWalkNested(group, [&](const char* key_name, const char* nested) {
    if (std::strncmp(key_name, "GA", 2) != 0 || std::strncmp(nested, "GRP:", 4) != 0) return GroupAnswer::kNo;
    return GroupMember(user, nested + 4, visited);
  });
}

}  // namespace

bool DBA_IsGroupMember(const char* user, const char* group, std::set<std::string>& visited) {
  if (!user || !*user || !group || !*group) return false;
  return GroupMember(user, group, visited) == GroupAnswer::kYes;
}

bool DBA_CheckGroupRight(const char* user, const char* name, const char* suffix, bool has_suffix,
                         std::uint32_t version) {
  if (version != kGroupRightVersion || !user || !*user || !name || !*name) return false;
  if (has_suffix && !suffix) return false;
  return GroupRight(user, name, suffix, has_suffix) == GroupAnswer::kYes;
}

bool DBA_UserHasObjectRight(const char* user, const char* object, std::uint32_t flag) {
  // An object's access list is the guard group of the right named like the object.
  return DBA_UserHasGroupRight(user, object, flag);
}

bool DBA_UserHasGroupRight(const char* user, const char* right, std::uint32_t version) {
  if (!user || !*user || !right || !*right || version != kGroupRightVersion) return false;
  char user_copy[dba::kClassValueSize] = {};
  char right_copy[dba::kValueSize - 1] = {};
  std::strncpy(user_copy, user, sizeof user_copy - 1);
  std::strncpy(right_copy, right, sizeof right_copy - 1);
  dba::OemStrUpper(user_copy);
  dba::OemStrUpper(right_copy);
  char* dash = std::strchr(right_copy, '-');
  if (dash) *dash = '\0';
  return DBA_CheckGroupRight(user_copy, right_copy, dash ? dash + 1 : nullptr, dash != nullptr, version);
}
