// Lists of people and groups read from the directory for the contact views, the address book, the
// group tree and the access dialogs: the users whose name (or number) begins with a letter, the
// members of a group (directly or through nested groups), the groups and distribution lists, the
// grantees of an object; and the removal of a deleted user from every group and list.
//
// The list fillers run on the views' worker threads as well as on the user-interface thread; each
// call fills only the array it is given. A filler given a worker asks the worker's stop event with
// a zero timeout after every entry and stops there; every filler also stops once logout has begun.
// The fillers answer true when they walked to the end, false when they stopped or a read failed
// (what was appended so far stays).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include <utility>

#include "win32/scoped_generic.h"
#include "win32/types.h"

namespace directory {

// One row of a people list.
struct UserNameId {
  std::string name;         // the display name
  std::string value;        // the value of the key searched, the group name or the member's key
  std::string userId;       // the class value of the USER object (or the member as written)
  std::string extra;        // a further text (not filled by these lists)
  bool isPrivate = false;   // found in the private database
  bool address = false;     // the member was given as a "ZVK:" address
};

// One entry of a group list (the session's group list holds these too).
inline constexpr std::uint32_t kGroupNested = 0;     // a nested group of a group
inline constexpr std::uint32_t kGroupAttribute = 1;  // a GROUPATTR object
inline constexpr std::uint32_t kGroupUser = 2;       // a USER object that stands for a group
inline constexpr std::uint32_t kGroupSkill = 4;      // added to groups that have a SKILL
inline constexpr std::uint32_t kGroupList = 16;      // a distribution list
struct Group {
  std::uint32_t flags = 0;
  std::uint8_t isPrivate = 0;
  std::string name;
  std::string displayName;
  std::uint8_t valid = 0;  // 1 for every entry filled here
};

// One grantee of an object's access list.
// `name` is the user's name, "$OWNER", "$GROUP:" and the name of a dynamic group, or a group's
// name; `access` the letter that begins the key ("A9000001"), for a group the one after its "G".
struct ACCESSOBJECT {
  std::string name;
  std::string displayName;
  std::uint8_t group = 0;  // a group grantee ("$GROUP:" or "GRP:")
  char access = 0;         // 'A', 'R' or 'W'; 0 when the key name begins with none of them
  std::string keyName;
};

// A worker that fills a list: its manual-reset stop event, asked with a zero timeout.
class ListWorker {
 public:
  ListWorker();
  virtual ~ListWorker();
  ListWorker(const ListWorker&) = delete;
  ListWorker& operator=(const ListWorker&) = delete;

  HANDLE StopEvent() const { return stop_.get(); }
  void RequestStop();
  bool StopRequested() const;
  // Called by a filler after each entry it appended, with the array's size (progress; tests).
  std::function<void(std::size_t)> onEntry;

 private:
  win32::ScopedHandle stop_;
};

// True when the worker (may be null) asks to stop or logout has begun.
bool ShouldStopFilling(const ListWorker* worker);

// Every user whose value of `key` ("NAME", "PHONE", ...) begins with a character from `first` to
// `last`: a letter stands for its accented variants of the code page, '?' for punctuation, a digit
// for itself (for a phone-number key for "+" and the digit). `database` 0 public, 1 private.
bool GetAllPeopleNames(char first, char last, std::vector<UserNameId>& out, int database, bool tenantFilter,
                       const char* key, ListWorker* worker);
// Every user whose value of `key` begins with the prefix (at most 63 characters, case-sensitive).
bool SearchPeopleNames(const std::string& prefix, std::vector<UserNameId>& out, int database, bool tenantFilter,
                       const char* key, ListWorker* worker);
// The users of the public database whose "GROUP" is the group.
bool GetPeopleNamesOfGroup(std::vector<UserNameId>& out, const std::string& group, bool tenantFilter,
                           ListWorker* worker);
// The direct members of a group (nested groups left out), each once.
bool GetGroupMemberNames(std::vector<UserNameId>& out, const std::string& group, bool isPrivate, bool tenantFilter,
                         ListWorker* worker);
// The members of the nested groups (depth first) and then the group's own; every group is walked
// once per call, so a group nested into itself ends there.
bool GetGroupMemberNamesDeep(std::vector<UserNameId>& out, const std::string& group, bool isPrivate,
                             bool tenantFilter, ListWorker* worker);
// The list of a worker: kind 16 the users of a user group, other kinds the deep or the flat member
// list (kind 18 of a private group).
bool GetNamesOfGroupForWorker(int kind, const std::string& group, bool deep, bool tenantFilter, ListWorker* worker,
                              std::vector<UserNameId>& out);

bool GetAllGroups(std::vector<Group>& out);
bool GetAllDistributionLists(std::vector<Group>& out);
bool GetMainGroups(std::vector<Group>& out, bool isPrivate, bool tenantFilter);
// The groups nested into a group ("GRP:" public, "PGRP:" private values of its "G" keys).
bool GetNestedGroups(std::vector<Group>& out, const std::string& group, int database);
// The same; with `names` each new entry's display name from its GROUPATTR "NAME", else its name.
bool GetNestedGroupsWithNames(std::vector<Group>& out, const std::string& group, int database, bool names);

// The GROUP object that holds the access list of an object: "#" + class name, followed by "-"
// and the class value unless the value is empty or "-". Empty when it does not fit a class value.
std::string AccessListObject(const std::string& className, const std::string& classValue);
// The objects of a class of the public database that have the key, in class-value order:
// (class value, NAME) pairs (the array is emptied first). An object without a NAME is left out,
// or with `keyAsName` listed under its class value.
bool GetNamedObjectsWithKey(const std::string& className, const std::string& key,
                            std::vector<std::pair<std::string, std::string>>& out, bool keyAsName = false);
// The grantees of an object (the array is emptied first).
bool GetObjectAccessList(const std::string& className, const std::string& classValue, std::vector<ACCESSOBJECT>& out);

// Deletes the user's entries of every group (public and private) and of every distribution list
// whose address resolves to the user. True when every walk ended and every batch was deleted.
bool RemoveFromAllGroups(const std::string& userId);
inline bool RemoveUserFromGroups(const std::string& userId) { return RemoveFromAllGroups(userId); }
// Deletes directory records in batches of at most 30; stops at the first failed batch.
bool DeleteRecordIds(const std::vector<std::uint32_t>& ids);

// The worker objects of the contact views: each fills its array on a thread of its own.
class ThreadGetAllPeopleNames : public ListWorker {
 public:
  ThreadGetAllPeopleNames(char first, char last, int database, bool tenantFilter, std::string key);
  ~ThreadGetAllPeopleNames() override;
  void Start();
  // Waits for the thread; the array and whether the walk ended.
  bool Join();
  const std::vector<UserNameId>& Entries() const { return entries_; }

 private:
  char first_, last_;
  int database_;
  bool tenantFilter_;
  std::string key_;
  std::vector<UserNameId> entries_;
  bool complete_ = false;
  std::thread thread_;
};

class ThreadGetAllNamesOfGroup : public ListWorker {
 public:
  ThreadGetAllNamesOfGroup(int kind, std::string group, bool deep, bool tenantFilter);
  ~ThreadGetAllNamesOfGroup() override;
  void Start();
  bool Join();
  const std::vector<UserNameId>& Entries() const { return entries_; }

 private:
  int kind_;
  std::string group_;
  bool deep_, tenantFilter_;
  std::vector<UserNameId> entries_;
  bool complete_ = false;
  std::thread thread_;
};

}  // namespace directory
