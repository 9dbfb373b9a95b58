// The lists the session keeps for many windows: the group list, the fax stationeries, the new-mail
// counters per folder, the pending send jobs and the short-mask names; and the database check.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "client_options/options.h"
#include "client_session/connection.h"
#include "connection_state.h"
#include "cutil/trace_hook.h"
#include "dba/entries.h"
#include "directory/dba_object.h"
#include "directory/folders.h"
#include "directory/people_lists.h"

namespace {

// Buffers of the directory's stepping calls (a class value or key value and its terminator).
constexpr std::size_t kListsTextSize = 256;

bool GroupNameLess(const SessionGroup& a, const SessionGroup& b) { return a.name < b.name; }

// Appends the part and sorts only what was appended.
void AppendSorted(std::vector<SessionGroup>& list, std::vector<SessionGroup> part) {
  const std::size_t start = list.size();
  for (SessionGroup& g : part) list.push_back(std::move(g));
  std::sort(list.begin() + static_cast<std::ptrdiff_t>(start), list.end(), GroupNameLess);
}

// Every object of the class that has the key, in class-value order.
template <class Visit>
void ListsObjectsWithKey(const std::string& domain, const char* className, const char* key, Visit visit) {
  char classValue[kListsTextSize] = {};
  char value[kListsTextSize] = {};
  T_CORREL record{};
  std::string previous;
  bool first = true;
  while (DBA_DCorrelNextObjectWithKeyA(domain.c_str(), className, classValue, key, value, &record, 1)) {
    // A step that does not move on ends the walk.
    if (!first && previous == classValue) break;
    first = false;
    previous = classValue;
    visit(std::string(classValue), std::string(value));
  }
}

// The session's entries of the directory's group records.
std::vector<SessionGroup> SessionGroupsOf(const std::vector<directory::Group>& groups) {
  std::vector<SessionGroup> out;
  out.reserve(groups.size());
  for (const directory::Group& g : groups) out.push_back({g.flags, g.isPrivate, g.name, g.displayName});
  return out;
}

}  // namespace

GroupSource DirectoryGroupSource() {
  GroupSource source;
  source.allGroups = [] {
    std::vector<directory::Group> groups;
    directory::GetAllGroups(groups);
    return SessionGroupsOf(groups);
  };
  source.mainGroups = [](bool isPrivate) {
    std::vector<directory::Group> groups;
    if (!Connection::Instance().GetDatabaseName(isPrivate).empty())
      directory::GetMainGroups(groups, isPrivate, false);
    return SessionGroupsOf(groups);
  };
  source.distributionLists = [] {
    std::vector<directory::Group> lists;
    directory::GetAllDistributionLists(lists);
    return SessionGroupsOf(lists);
  };
  return source;
}

void Connection::NewDocumentNumber(std::int32_t& out) { out = ++documentNumber; }

void Connection::SetGroupSource(GroupSource source) {
  std::lock_guard lock(listsLock_);
  lists_->groupSource = std::move(source);
}

void Connection::UpdateGroupList() {
  GroupSource source;
  {
    std::lock_guard lock(listsLock_);
    source = lists_->groupSource;
  }
  // The directory is read without the lock; the list is swapped in whole.
  std::vector<SessionGroup> groups;
  if (source.allGroups) AppendSorted(groups, source.allGroups());
  if (source.mainGroups) {
    AppendSorted(groups, source.mainGroups(false));
    AppendSorted(groups, source.mainGroups(true));
  }
  if (source.distributionLists && Privileges().remoteSend) AppendSorted(groups, source.distributionLists());
  {
    std::lock_guard lock(listsLock_);
    lists_->groups = std::move(groups);
  }
  CUtil_Trace(session_detail::kSessionTrace, nullptr, "UpdateGroupList end");
}

bool Connection::FindGroup(const std::string& name, int* index) const {
  std::lock_guard lock(listsLock_);
  for (std::size_t i = 0; i < lists_->groups.size(); ++i) {
    const SessionGroup& g = lists_->groups[i];
    if (g.isPrivate == 0 && g.name == name) {
      if (index) *index = static_cast<int>(i);
      return (g.flags & 4) != 0;
    }
  }
  if (index) *index = -1;
  return false;
}

std::vector<SessionGroup> Connection::GroupList() const {
  std::lock_guard lock(listsLock_);
  return lists_->groups;
}

void Connection::LoadFaxStationeries() {
  std::vector<LOGODEF> stationeries{{session_detail::kTextNoFaxStationery, "NOLOGO"}};
  const std::string system = CorrelSys();
  ListsObjectsWithKey(system, "FAXDEF2", "0", [&](const std::string& name, const std::string& file) {
    stationeries.push_back({name, file});
  });
  std::string choice;
  std::string choiceFile;
  const std::string user = UserName();
  if (directory::GetUserField(user.c_str(), "FAXSTATIONARY", choice) && !choice.empty()) {
    char file[kListsTextSize] = {};
    T_CORREL record{};
    if (DBA_DCorrelReadEntryA(system.c_str(), "FAXDEF2", choice.c_str(), "0", file, &record, 1)) choiceFile = file;
  } else {
    choice.clear();
  }
  {
    std::lock_guard lock(listsLock_);
    lists_->stationeries = std::move(stationeries);
  }
  std::lock_guard lock(namesLock_);
  names_->faxChoice = choice;
  names_->faxChoiceFile = choiceFile;
}

std::vector<LOGODEF> Connection::FaxStationeries() const {
  std::lock_guard lock(listsLock_);
  return lists_->stationeries;
}

void Connection::UpdateBoxList() {
  // The user's folders are read first, without the lock.
  std::vector<std::int32_t> ids;
  try {
    for (database::folder_iterator it(UserName()); !it.at_end(); it.next())
      if (it.number() != -1) ids.push_back(static_cast<std::int32_t>(it.number()));
  } catch (const std::exception& e) {
    CUtil_Trace(session_detail::kSessionTrace, nullptr, "UpdateBoxList: %s", e.what());
  }
  std::lock_guard lock(listsLock_);
  std::vector<BOX_NEW_MAILS>& list = lists_->newMails;
  for (BOX_NEW_MAILS& entry : list)
    if (entry.folderId != 0) entry.seen = 0;
  if (list.empty()) list.push_back({0, 0, 0, 1});
  for (std::int32_t id : ids) {
    auto it = std::find_if(list.begin(), list.end(), [&](const BOX_NEW_MAILS& e) { return e.folderId == id; });
    if (it != list.end())
      it->seen = 1;
    else
      list.push_back({id, 0, 0, 1});
  }
  list.erase(std::remove_if(list.begin(), list.end(), [](const BOX_NEW_MAILS& e) { return e.seen == 0; }),
             list.end());
}

void Connection::CountNewMail(std::int32_t folderId) {
  std::lock_guard lock(listsLock_);
  for (BOX_NEW_MAILS& entry : lists_->newMails)
    if (entry.folderId == folderId) {
      ++entry.count;
      return;
    }
}

std::vector<BOX_NEW_MAILS> Connection::NewMailCounters() const {
  std::lock_guard lock(listsLock_);
  return lists_->newMails;
}

void Connection::SetNewMailCheck(std::function<void(bool first)> check) {
  std::lock_guard lock(listsLock_);
  lists_->newMailCheck = std::move(check);
}

void Connection::StartDatabaseCheck() {
  bool empty = false;
  {
    std::lock_guard lock(listsLock_);
    empty = lists_->newMails.empty();
  }
  if (empty) UpdateBoxList();
  databaseCheckThread.Start(&Connection::DatabaseCheckThread, this);
}

unsigned Connection::DatabaseCheckThread(void* argument) {
  Connection& session = *static_cast<Connection*>(argument);
  std::function<void(bool)> check;
  {
    std::lock_guard lock(session.listsLock_);
    check = session.lists_->newMailCheck;
  }
  const bool first = session.databaseCheckRun.exchange(1) == 0;
  if (check) check(first);
  session.databaseCheckThread.Clear();
  return 0;
}

void Connection::AddPendingSend(const LOCALT_SEND& job) {
  std::lock_guard lock(listsLock_);
  lists_->sendJobs.push_back(job);
}

std::vector<LOCALT_SEND> Connection::PendingSends() const {
  std::lock_guard lock(listsLock_);
  return lists_->sendJobs;
}

std::vector<std::string> Connection::ShortMaskNames() const {
  std::lock_guard lock(listsLock_);
  return lists_->shortMasks;
}

void Connection::SetShortMaskNames(std::vector<std::string> names) {
  std::lock_guard lock(listsLock_);
  lists_->shortMasks = std::move(names);
  shortMasksLoaded = 1;
}
