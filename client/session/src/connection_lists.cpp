// The lists the session keeps for many windows: the group list, the fax stationeries, the new-mail
// counters per folder, the pending send jobs and the short-mask names; and the database check.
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

// Every object of the class that has the key, in class-value order.
template <class Visit>
void ListsObjectsWithKey(const std::string& domain, const char* className, const char* key, Visit visit) {
  // Both buffers stay outside the loop, so each step is handed the class value the step before it
  // left there, and the walk goes on from that place.
  char classValue[kListsTextSize] = {};
  char value[kListsTextSize] = {};
  T_CORREL record{};
  std::string previous;
  // Needed because previous starts out empty: without the flag, a first object whose class value
  // is empty would look like a step that did not move on and end the walk.
  bool first = true;
  while (DBA_DCorrelNextObjectWithKeyA(domain.c_str(), className, classValue, key, value, &record, 1)) {
    // A step that does not move on ends the walk.
    if (!first && previous == classValue) break;
    first = false;
    previous = classValue;
    // The visitor gets copies, since the next step overwrites both buffers.
    visit(std::string(classValue), std::string(value));
  }
}

// The session's entries of the directory's group records.
std::vector<SessionGroup> SessionGroupsOf(const std::vector<directory::Group>& groups) {
  std::vector<SessionGroup> out;
  out.reserve(groups.size());
  // The braces fill SessionGroup by position, so this order has to follow the order of its
  // members.
  for (const directory::Group& g : groups) out.push_back({g.flags, g.isPrivate, g.name, g.displayName});
  return out;
}

}  // namespace

// Nothing is read here. Each of the three functions asks the directory when it is called, and none
// captures anything, so the source can be stored and used for as long as the session likes.
GroupSource DirectoryGroupSource() {
  GroupSource source;
  source.allGroups = [] {
    std::vector<directory::Group> groups;
    directory::GetAllGroups(groups);
    return SessionGroupsOf(groups);
  };
  source.mainGroups = [](bool isPrivate) {
    std::vector<directory::Group> groups;
    // Without a database name for the wanted side, the directory is not asked and the result is an
    // empty list.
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

void Connection::NewDocumentNumber(std::int32_t& out) { out = lists_.NextDocumentNumber(); }

void Connection::SetGroupSource(GroupSource source) { lists_.SetSource(std::move(source)); }

// Hands over the remoteSend privilege as it stands now; a later change of privileges reaches the
// list with the next call.
void Connection::UpdateGroupList() {
  lists_.Rebuild(Privileges().remoteSend != 0);
  CUtil_Trace(session_detail::kSessionTrace, nullptr, "UpdateGroupList end");
}

bool Connection::FindGroup(const std::string& name, int* index) const { return lists_.FindGroup(name, index); }

std::vector<SessionGroup> Connection::GroupList() const { return lists_.Groups(); }

std::uint32_t Connection::GroupFlags(int index) const { return lists_.GroupFlags(index); }

void Connection::SetGroupFlags(int index, std::uint32_t flags) { lists_.SetGroupFlags(index, flags); }

// Builds the list in a local vector and stores it in one go, then stores the user's choice as a
// name and its file. A choice without a matching FAXDEF2 entry keeps its name and gets an empty
// file name.
void Connection::LoadFaxStationeries() {
  // The "no stationery" entry comes first and does not depend on the directory, so the list has at
  // least this one entry.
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
    // Drops whatever the read left behind, so both names are stored as empty and a choice from an
    // earlier load does not live on.
    choice.clear();
  }
  lists_.SetFaxStationeries(std::move(stationeries));
  user_.SetNames({{SessionName::FaxChoice, choice}, {SessionName::FaxChoiceFile, choiceFile}});
}

std::vector<LOGODEF> Connection::FaxStationeries() const { return lists_.FaxStationeries(); }

void Connection::UpdateBoxList() {
  // The user's folders are read first, without the lock.
  std::vector<std::int32_t> ids;
  // An exception ends the walk but not the update: the ids collected up to then still go to
  // MatchFolders.
  try {
    for (database::folder_iterator it(UserName()); !it.at_end(); it.next())
      if (it.number() != -1) ids.push_back(static_cast<std::int32_t>(it.number()));
  } catch (const std::exception& e) {
    CUtil_Trace(session_detail::kSessionTrace, nullptr, "UpdateBoxList: %s", e.what());
  }
  mailbox_.MatchFolders(ids);
}

void Connection::CountNewMail(std::int32_t folderId) { mailbox_.CountNewMail(folderId); }

std::vector<BOX_NEW_MAILS> Connection::NewMailCounters() const { return mailbox_.NewMailCounters(); }

void Connection::SetNewMailCheck(std::function<void(bool first)> check) { mailbox_.SetNewMailCheck(std::move(check)); }

// When there are no counters yet, they are set up on the calling thread, before the worker starts
// and can need them.
void Connection::StartDatabaseCheck() {
  if (mailbox_.NoNewMailCounters()) UpdateBoxList();
  sequences_.Worker(ConnectionWorker::DatabaseCheck).Start(&Connection::DatabaseCheckThread, this);
}

unsigned Connection::DatabaseCheckThread(void* argument) {
  Connection& session = *static_cast<Connection*>(argument);
  // A copy of the function, so that setting another check during the run does not change the one
  // in use.
  const std::function<void(bool)> check = session.mailbox_.NewMailCheck();
  // Marked even when no check is installed. ResetForLogin clears the mark, so the first run after
  // a new login counts as the first again.
  const bool first = session.mailbox_.MarkDatabaseCheckRun();
  if (check) check(first);
  // Has to be the last step: logout waits for workers whose slot still has a handle, and clearing
  // it earlier would let logout pass while the check is still running.
  session.Sequences().Worker(ConnectionWorker::DatabaseCheck).Clear();
  return 0;
}

void Connection::AddPendingSend(const LOCALT_SEND& job) { mailbox_.AddPendingSend(job); }

std::vector<LOCALT_SEND> Connection::PendingSends() const { return mailbox_.PendingSends(); }

std::vector<std::string> Connection::ShortMaskNames() const { return lists_.ShortMaskNames(); }

void Connection::SetShortMaskNames(std::vector<std::string> names) { lists_.SetShortMaskNames(std::move(names)); }
