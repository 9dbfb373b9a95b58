// The owned parts of the session object: their locked operations.
#include "client_session/session_parts.h"

#include <algorithm>
#include <cstddef>

namespace {

// Compares the names byte by byte, so upper case sorts before lower case: "Zoo" comes before
// "alpha".
bool GroupNameLess(const SessionGroup& a, const SessionGroup& b) { return a.name < b.name; }

// Appends the part and sorts only what was appended.
void AppendSorted(std::vector<SessionGroup>& list, std::vector<SessionGroup> part) {
  // Marks where the new part begins; with three groups already listed, sorting starts at index 3
  // and those three keep their places.
  const std::size_t start = list.size();
  for (SessionGroup& g : part) list.push_back(std::move(g));
  std::sort(list.begin() + static_cast<std::ptrdiff_t>(start), list.end(), GroupNameLess);
}

template <class List>
bool PartsIndexInRange(const List& list, int index) {
  // The answer holds only as long as the caller keeps the lock, since a rebuild may swap in a
  // shorter list.
  return index >= 0 && static_cast<std::size_t>(index) < list.size();
}

}  // namespace

// ---- SessionLists ---------------------------------------------------------------------------------

GroupSource SessionLists::Source() const {
  std::lock_guard lock(lock_);
  return source_;
}

void SessionLists::SetSource(GroupSource source) {
  std::lock_guard lock(lock_);
  source_ = std::move(source);
}

// Hands out a copy, so the caller can walk it without the lock but does not see later changes.
std::vector<SessionGroup> SessionLists::Groups() const {
  std::lock_guard lock(lock_);
  return groups_;
}

// The order is fixed by part: all groups, the two main group reads, then the distribution lists,
// sorted by name within each part. An index from FindGroup refers to this order and may point at
// another group after the next rebuild. When two rebuilds overlap, the later swap wins.
void SessionLists::Rebuild(bool withDistributionLists) {
  const GroupSource source = Source();
  // The directory is read without the lock; the list is swapped in whole.
  std::vector<SessionGroup> groups;
  if (source.allGroups) AppendSorted(groups, source.allGroups());
  if (source.mainGroups) {
    AppendSorted(groups, source.mainGroups(false));
    AppendSorted(groups, source.mainGroups(true));
  }
  if (source.distributionLists && withDistributionLists) AppendSorted(groups, source.distributionLists());
  std::lock_guard lock(lock_);
  groups_ = std::move(groups);
}

// Gives two separate answers: index is the position of the first non-private group with exactly
// this name, while the result tells whether bit 4 of its flags is set. A group with flags 5 gives
// true; one with flags 2 is found, with a valid index, and still gives false. An unknown name
// gives -1 and false. index may be null.
bool SessionLists::FindGroup(const std::string& name, int* index) const {
  std::lock_guard lock(lock_);
  for (std::size_t i = 0; i < groups_.size(); ++i) {
    const SessionGroup& g = groups_[i];
    if (g.isPrivate == 0 && g.name == name) {
      if (index) *index = static_cast<int>(i);
      return (g.flags & 4) != 0;
    }
  }
  if (index) *index = -1;
  return false;
}

// An index out of range gives 0, the same as a group without flags.
std::uint32_t SessionLists::GroupFlags(int index) const {
  std::lock_guard lock(lock_);
  return PartsIndexInRange(groups_, index) ? groups_[static_cast<std::size_t>(index)].flags : 0;
}

// An index out of range is ignored. The new flags last until the next Rebuild replaces the list.
void SessionLists::SetGroupFlags(int index, std::uint32_t flags) {
  std::lock_guard lock(lock_);
  if (PartsIndexInRange(groups_, index)) groups_[static_cast<std::size_t>(index)].flags = flags;
}

std::vector<LOGODEF> SessionLists::FaxStationeries() const {
  std::lock_guard lock(lock_);
  return stationeries_;
}

void SessionLists::SetFaxStationeries(std::vector<LOGODEF> stationeries) {
  std::lock_guard lock(lock_);
  stationeries_ = std::move(stationeries);
}

std::vector<std::string> SessionLists::ShortMaskNames() const {
  std::lock_guard lock(lock_);
  return shortMasks_;
}

void SessionLists::SetShortMaskNames(std::vector<std::string> names) {
  std::lock_guard lock(lock_);
  shortMasks_ = std::move(names);
  // Set under the same lock as the names, and for an empty list too, so loaded but empty differs
  // from not loaded yet.
  shortMasksLoaded_ = 1;
}

// ---- SessionMailbox -------------------------------------------------------------------------------

void SessionMailbox::AddPendingSend(const LOCALT_SEND& job) {
  std::lock_guard lock(lock_);
  // A mid that is already queued is not checked for; the lookups below then act on the oldest job
  // that has it.
  sendJobs_.push_back(job);
}

std::vector<LOCALT_SEND> SessionMailbox::PendingSends() const {
  std::lock_guard lock(lock_);
  return sendJobs_;
}

// Copies the record out under the lock; when no job matches, record is left as it was.
bool SessionMailbox::FindPendingSend(std::uint32_t mid, directory::EntryBytes& record) const {
  std::lock_guard lock(lock_);
  for (const LOCALT_SEND& job : sendJobs_)
    if (job.mid == mid) {
      record = job.record;
      return true;
    }
  return false;
}

bool SessionMailbox::RemovePendingSend(std::uint32_t mid) {
  std::lock_guard lock(lock_);
  for (auto it = sendJobs_.begin(); it != sendJobs_.end(); ++it)
    if (it->mid == mid) {
      // The erase invalidates the iterator, so the loop must end here. A second job with the same
      // mid stays queued.
      sendJobs_.erase(it);
      return true;
    }
  return false;
}

void SessionMailbox::ClearPendingSends() {
  std::lock_guard lock(lock_);
  sendJobs_.clear();
}

std::vector<BOX_NEW_MAILS> SessionMailbox::NewMailCounters() const {
  std::lock_guard lock(lock_);
  return newMails_;
}

void SessionMailbox::SetNewMailCounters(std::vector<BOX_NEW_MAILS> counters) {
  std::lock_guard lock(lock_);
  newMails_ = std::move(counters);
}

bool SessionMailbox::NoNewMailCounters() const {
  std::lock_guard lock(lock_);
  return newMails_.empty();
}

// A folder without a counter is ignored, not added; counters are created by MatchFolders or set as
// a whole.
void SessionMailbox::CountNewMail(std::int32_t folderId) {
  std::lock_guard lock(lock_);
  for (BOX_NEW_MAILS& entry : newMails_)
    if (entry.folderId == folderId) {
      ++entry.count;
      return;
    }
}

// Aligns the counters with the current folders by marking and sweeping, so that surviving folders
// keep their counts. With counters for 0, 300 and 301 and the ids 300 and 302, the entry for 300
// is kept, 302 is added with count 0 and 301 is erased.
void SessionMailbox::MatchFolders(const std::vector<std::int32_t>& folderIds) {
  std::lock_guard lock(lock_);
  std::vector<BOX_NEW_MAILS>& list = newMails_;
  // Folder 0 keeps its mark, so it can survive the sweep without being among the ids.
  for (BOX_NEW_MAILS& entry : list)
    if (entry.folderId != 0) entry.seen = 0;
  // Starts with seen at 1, or the sweep below would remove it again.
  if (list.empty()) list.push_back({0, 0, 0, 1});
  for (std::int32_t id : folderIds) {
    // Searches the entries added in this loop too, so an id given twice still gets one counter.
    auto it = std::find_if(list.begin(), list.end(), [&](const BOX_NEW_MAILS& e) { return e.folderId == id; });
    if (it != list.end())
      it->seen = 1;
    else
      list.push_back({id, 0, 0, 1});
  }
  list.erase(std::remove_if(list.begin(), list.end(), [](const BOX_NEW_MAILS& e) { return e.seen == 0; }),
             list.end());
}

// Returning a copy lets the caller run the check after the lock is released.
std::function<void(bool first)> SessionMailbox::NewMailCheck() const {
  std::lock_guard lock(lock_);
  return newMailCheck_;
}

void SessionMailbox::SetNewMailCheck(std::function<void(bool first)> check) {
  std::lock_guard lock(lock_);
  newMailCheck_ = std::move(check);
}

// ---- SessionSettings ------------------------------------------------------------------------------

std::vector<MIDFILECONNECTION> SessionSettings::MidMap() const {
  std::lock_guard lock(lock_);
  return mids_;
}

// Compares as unsigned, so a stored mid of -1 matches 0xFFFFFFFF. An unknown mid gives an empty
// string.
std::string SessionSettings::MidFile(std::uint32_t mid) const {
  std::lock_guard lock(lock_);
  for (const MIDFILECONNECTION& entry : mids_)
    if (static_cast<std::uint32_t>(entry.mid) == mid) return entry.file;
  return {};
}

// Keeps one entry per mid: a known mid gets the new path in place of its old one.
void SessionSettings::RememberMid(std::int32_t mid, const std::string& path) {
  std::lock_guard lock(lock_);
  for (MIDFILECONNECTION& entry : mids_)
    if (entry.mid == mid) {
      entry.file = path;
      return;
    }
  mids_.push_back({mid, path});
}

// The found entries win over stored ones with the same mid, and stored mids that are not in found
// stay. If found holds a mid twice, the later file wins, because the first has already been stored
// by then.
void SessionSettings::MergeMids(std::vector<MIDFILECONNECTION> found) {
  std::lock_guard lock(lock_);
  for (MIDFILECONNECTION& entry : found) {
    bool replaced = false;
    for (MIDFILECONNECTION& existing : mids_)
      if (existing.mid == entry.mid) {
        // Copied, not moved, because the loop goes on and updates any further entry with the same
        // mid.
        existing.file = entry.file;
        replaced = true;
      }
    if (!replaced) mids_.push_back(std::move(entry));
  }
}

std::string SessionSettings::TakeMid(std::int32_t mid) {
  std::lock_guard lock(lock_);
  for (auto it = mids_.begin(); it != mids_.end(); ++it)
    if (it->mid == mid) {
      // Moved out before the erase destroys the entry. The file on disk is not touched here.
      std::string file = std::move(it->file);
      mids_.erase(it);
      return file;
    }
  return {};
}

directory::SignatureSettings SessionSettings::Signatures() const {
  std::lock_guard lock(lock_);
  return signatures_;
}

void SessionSettings::SetSignatures(const directory::SignatureSettings& settings) {
  std::lock_guard lock(lock_);
  signatures_ = settings;
}

void SessionSettings::SetRulesStore(directory::RulesStore store) {
  std::lock_guard lock(lock_);
  rulesStore_ = std::move(store);
  // The rules object was built with the former store; dropping it makes the next WithRules build
  // one with the new store.
  rules_.reset();
}

void SessionSettings::ForgetRules() {
  std::lock_guard lock(lock_);
  rules_.reset();
}

// Builds the rules object on first use and keeps it. user and tempFolder count only at that
// moment: a later call for another user gets the existing object unless ForgetRules or
// SetRulesStore came in between. The callback runs with the lock held, so other threads using
// these settings wait until it returns.
bool SessionSettings::WithRules(const std::string& user, const std::string& tempFolder,
                                const std::function<bool(directory::PrivateRules&)>& call) {
  std::lock_guard lock(lock_);
  if (!rules_)
    rules_ = std::make_unique<directory::PrivateRules>(user, tempFolder,
                                                       rulesStore_ ? *rulesStore_ : directory::DistributionRulesStore());
  return call(*rules_);
}

// ---- SessionUser ----------------------------------------------------------------------------------

SessionUser::~SessionUser() {
  std::lock_guard lock(lock_);
  presence_ = {};
}

std::string SessionUser::Name(SessionName name) const {
  std::lock_guard lock(lock_);
  // The enumerator is used as the array index without a check, so each SessionName value must fit
  // in names_.
  return names_[static_cast<std::size_t>(name)];
}

void SessionUser::SetName(SessionName name, std::string value) {
  std::lock_guard lock(lock_);
  names_[static_cast<std::size_t>(name)] = std::move(value);
}

// Sets the whole group under one lock, so no other locked call can run between two of the names.
void SessionUser::SetNames(std::initializer_list<std::pair<SessionName, std::string>> names) {
  std::lock_guard lock(lock_);
  for (const auto& [name, value] : names) names_[static_cast<std::size_t>(name)] = value;
}

void SessionUser::SetLoginNames(const std::string& node, const std::string& user) {
  std::lock_guard lock(lock_);
  node_ = node;
  user_ = user;
  // One non-empty name is enough: the other is then reported as an empty string, not as absent.
  // Two empty strings withdraw both names.
  loginNamesSet_ = !node.empty() || !user.empty();
}

std::optional<std::string> SessionUser::LoginNode() const {
  std::lock_guard lock(lock_);
  if (!loginNamesSet_) return std::nullopt;
  return node_;
}

std::optional<std::string> SessionUser::LoginUser() const {
  std::lock_guard lock(lock_);
  if (!loginNamesSet_) return std::nullopt;
  return user_;
}

std::function<std::string()> SessionUser::UserPathSource() const {
  std::lock_guard lock(lock_);
  return userPathSource_;
}

void SessionUser::SetUserPathSource(std::function<std::string()> source) {
  std::lock_guard lock(lock_);
  userPathSource_ = std::move(source);
  // Clears the stored path so that one obtained from the former source does not linger.
  names_[static_cast<std::size_t>(SessionName::UserPath)].clear();
}

directory::PrivilegeFlags SessionUser::Privileges() const {
  std::lock_guard lock(lock_);
  return privileges_;
}

void SessionUser::SetPrivileges(const directory::PrivilegeFlags& flags) {
  std::lock_guard lock(lock_);
  privileges_ = flags;
}

Vo::RefHolder<ClientUserPresence> SessionUser::Presence() const {
  std::lock_guard lock(lock_);
  return presence_;
}

void SessionUser::SetPresence(Vo::RefHolder<ClientUserPresence> presence) {
  // Declared outside the block so that it outlives the lock: dropping the last reference runs a
  // destructor, and other callers should not wait for that.
  Vo::RefHolder<ClientUserPresence> previous;
  {
    std::lock_guard lock(lock_);
    previous = std::move(presence_);
    presence_ = std::move(presence);
  }
  // The previous object is released here, outside the lock.
}
