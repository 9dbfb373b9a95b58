// The records the session keeps and the owned parts the session object is made of. Each part
// holds its own state behind its own lock (or atomics) and says which in its class comment; the
// session object (`Connection`) composes them and forwards the calls its callers make.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client_presence/presence_client.h"
#include "directory/privileges.h"
#include "directory/session.h"
#include "directory/signatures.h"
#include "foundation/ref_holder.h"
#include "win32/scoped_generic.h"
#include "win32/types.h"

// A pending send job of this session: the local message id and the library's 2024-byte send
// record (2028 bytes in all).
struct LOCALT_SEND {
  std::uint32_t mid = 0;
  directory::EntryBytes record{};
};

// A fax stationery: its name and the file of its logo. Entry 0 is always
// {"<No Fax Stationery>", "NOLOGO"}.
struct LOGODEF {
  std::string name;
  std::string file;
};

// The new-mail counter of one folder of the user.
struct BOX_NEW_MAILS {
  std::int32_t folderId = 0;
  std::int32_t count = 0;
  std::int32_t previousCount = 0;  // kept by the box reading code
  std::uint8_t seen = 0;           // seen in the last folder scan
};

// A locally stored message: its id and the file that holds it (the "MidList" section).
struct MIDFILECONNECTION {
  std::int32_t mid = 0;
  std::string file;
};

// One entry of the session's group list. Flags: 0 nested group, 1 group attribute object, 2 user
// that is a group, 16 distribution list; bit 2 (value 4) is added for groups that have a "SKILL".
struct SessionGroup {
  std::uint32_t flags = 0;
  std::uint8_t isPrivate = 0;
  std::string name;
  std::string displayName;
};

// Where the group list comes from: all groups, the main groups of the public (false) or private
// (true) database, the distribution lists. The default reads the directory.
struct GroupSource {
  std::function<std::vector<SessionGroup>()> allGroups;
  std::function<std::vector<SessionGroup>(bool isPrivate)> mainGroups;
  std::function<std::vector<SessionGroup>()> distributionLists;
};

// The number of databases the session keeps synchronised, and their process-wide flags (0 while a
// request is out, 1 once answered or when no request could be sent).
enum class SyncDb { CorrelSys, CorrelPrivate, Correl, Inbox, Outbox, CorrelPhone };
inline constexpr int kSyncDbCount = 6;
std::atomic<std::int32_t>& SyncFlag(SyncDb db);

// A worker thread of the session. The worker clears its slot when it ends; the handle stays open
// until the slot starts its next worker or is destroyed, so a waiter never waits on a closed one.
class WorkerSlot {
 public:
  WorkerSlot() = default;
  ~WorkerSlot();
  WorkerSlot(const WorkerSlot&) = delete;
  WorkerSlot& operator=(const WorkerSlot&) = delete;

  // False when the thread could not be started.
  bool Start(unsigned (*worker)(void*), void* argument);
  // The running worker's handle; null when none runs (or it has cleared its slot).
  HANDLE Handle() const;
  // Called by the worker as its last step.
  void Clear();
  // Waits for the worker (WAIT_OBJECT_0 at once when none runs); WAIT_TIMEOUT when it did not end.
  DWORD Wait(DWORD milliseconds) const;

 private:
  mutable std::mutex lock_;
  HANDLE running_ = nullptr;
  win32::ScopedHandle last_;  // the latest started worker's handle, closed at the next start
};

namespace session {
// The counters the polling step works on (the session's, or a test's own set).
struct PollCounters {
  std::atomic<std::int32_t> inboxCountdown{0};
  std::atomic<std::int32_t> inboxBurstCount{0};
  std::atomic<std::int32_t> outboxCountdown{0};
  std::atomic<std::int32_t> phoneJournalCountdown{0};
  std::atomic<std::int32_t> secondsCounter{0};
  std::atomic<std::int32_t> lastDayChange{0};
  std::atomic<std::int32_t> ringCountdown{0};
  std::atomic<std::int32_t> newMailSoundCountdown{0};
  std::atomic<std::int32_t> syncRetryCountdown{0};
  std::atomic<std::int32_t> idleSeconds{0};
  std::atomic<std::uint8_t> inboxPollMode{0};
};
}  // namespace session

// The session's workers: old-outbox reader, old-inbox reader, user-database thread, database
// check, the logout worker.
enum class ConnectionWorker { OutboxOld, InboxOld, UserDatabase, DatabaseCheck, Logout };
inline constexpr int kConnectionWorkerCount = 5;

// The state of the session's sequences: the polling counters, the start, login and logout flags
// and the worker slots.
//
// Lock: none of its own. The counters and flags are atomic (the polling step and the login run on
// the user-interface thread, workers read the logout flag); each worker slot has its own lock.
class SessionSequences {
 public:
  SessionSequences() = default;
  SessionSequences(const SessionSequences&) = delete;
  SessionSequences& operator=(const SessionSequences&) = delete;

  // The counters the polling step counts down and the delivery check resets.
  session::PollCounters& Counters() { return counters_; }
  const session::PollCounters& Counters() const { return counters_; }

  WorkerSlot& Worker(ConnectionWorker worker) { return workers_[static_cast<std::size_t>(worker)]; }
  const WorkerSlot& Worker(ConnectionWorker worker) const { return workers_[static_cast<std::size_t>(worker)]; }

  // Whether the client library's interface has still to be started.
  bool StartPending() const { return startPending_.load() != 0; }
  void SetStartPending(bool pending) { startPending_ = pending ? 1 : 0; }
  bool LoggingOut() const { return loggingOut_.load() != 0; }
  void SetLoggingOut(bool on) { loggingOut_ = on ? 1 : 0; }
  bool LoginInProgress() const { return loginInProgress_.load() != 0; }
  // The flag the login sequence sets at its command and clears when the login ends.
  std::atomic<std::uint8_t>& LoginInProgressFlag() { return loginInProgress_; }

 private:
  session::PollCounters counters_;
  std::array<WorkerSlot, kConnectionWorkerCount> workers_;
  std::atomic<std::uint8_t> startPending_{1};
  std::atomic<std::uint8_t> loggingOut_{0};
  std::atomic<std::uint8_t> loginInProgress_{0};
};

// The lists many windows share: the group list and where it comes from, the fax stationeries, the
// short-mask names of the server and the session's document numbers.
//
// Lock: one mutex over the lists; readers get copies. The group source is called by the session
// without the lock, and a new list is swapped in whole.
class SessionLists {
 public:
  SessionLists() = default;
  SessionLists(const SessionLists&) = delete;
  SessionLists& operator=(const SessionLists&) = delete;

  // The next document number of the session (1 after a reset).
  std::int32_t NextDocumentNumber() { return ++documentNumber_; }
  void ResetDocumentNumber() { documentNumber_ = 0; }

  GroupSource Source() const;
  void SetSource(GroupSource source);
  std::vector<SessionGroup> Groups() const;
  // The list read anew from the source: all groups, the main groups of the public and then the
  // private database, and the distribution lists when asked for; each of them sorted by name.
  void Rebuild(bool withDistributionLists);
  // The first shared (not private) group of exactly that name: its SKILL bit (flags & 4); index -1
  // and false when there is none.
  bool FindGroup(const std::string& name, int* index) const;
  // The flags word of the entry at an index (0 out of range) and its change (nothing out of range).
  std::uint32_t GroupFlags(int index) const;
  void SetGroupFlags(int index, std::uint32_t flags);

  std::vector<LOGODEF> FaxStationeries() const;
  void SetFaxStationeries(std::vector<LOGODEF> stationeries);

  std::vector<std::string> ShortMaskNames() const;
  // Also marks the names loaded.
  void SetShortMaskNames(std::vector<std::string> names);
  bool ShortMasksLoaded() const { return shortMasksLoaded_.load() != 0; }
  void ClearShortMasksLoaded() { shortMasksLoaded_ = 0; }

 private:
  mutable std::mutex lock_;
  std::vector<SessionGroup> groups_;
  GroupSource source_;
  std::vector<LOGODEF> stationeries_;
  std::vector<std::string> shortMasks_;
  std::atomic<std::uint8_t> shortMasksLoaded_{0};
  std::atomic<std::int32_t> documentNumber_{0};
};

// The load flags of the main frame: `Ready` is the one views test before they use the session's
// databases; `SystemDb` selects how privileges are read.
enum class SessionLoad { Ready, SystemDb, Inbox, Outbox, Groups, Layouts };
inline constexpr int kSessionLoadCount = 6;

// The mailbox side of the session: the pending send jobs, the new-mail counters per folder and the
// check that recounts them, the frame's load flags, whether the user's folders are there, the
// database check's first run and the delivery route.
//
// Lock: one mutex over the send jobs, the counters and the check; the flags are atomic (the
// user-database worker and the database check set theirs).
class SessionMailbox {
 public:
  SessionMailbox() = default;
  SessionMailbox(const SessionMailbox&) = delete;
  SessionMailbox& operator=(const SessionMailbox&) = delete;

  void AddPendingSend(const LOCALT_SEND& job);
  std::vector<LOCALT_SEND> PendingSends() const;
  // False when there is no job of that message id.
  bool FindPendingSend(std::uint32_t mid, directory::EntryBytes& record) const;
  bool RemovePendingSend(std::uint32_t mid);
  void ClearPendingSends();

  std::vector<BOX_NEW_MAILS> NewMailCounters() const;
  void SetNewMailCounters(std::vector<BOX_NEW_MAILS> counters);
  bool NoNewMailCounters() const;
  // One more new mail in the folder's counter (nothing for a folder without one).
  void CountNewMail(std::int32_t folderId);
  // The counters kept for the user's folders as they are now: those of folders gone are dropped,
  // new folders get a counter at 0, and the counter of folder 0 is always there.
  void MatchFolders(const std::vector<std::int32_t>& folderIds);

  std::function<void(bool first)> NewMailCheck() const;
  void SetNewMailCheck(std::function<void(bool first)> check);

  bool Loaded(SessionLoad flag) const { return loaded_[static_cast<std::size_t>(flag)].load() != 0; }
  void SetLoaded(SessionLoad flag, bool on) { loaded_[static_cast<std::size_t>(flag)] = on ? 1 : 0; }
  void ClearLoaded() {
    for (auto& flag : loaded_) flag = 0;
  }
  bool FoldersPresent() const { return foldersPresent_.load() != 0; }
  void SetFoldersPresent(bool present) { foldersPresent_ = present ? 1 : 0; }
  bool DatabaseCheckRun() const { return databaseCheckRun_.load() != 0; }
  // Marks the database check's run; true for the first one since the flag was cleared.
  bool MarkDatabaseCheckRun() { return databaseCheckRun_.exchange(1) == 0; }
  void ClearDatabaseCheckRun() { databaseCheckRun_ = 0; }
  // Whether mail comes to this PC directly (over "TCPIP" or "SPX") rather than through the mailbox.
  bool DirectDelivery() const { return directDelivery_.load() != 0; }
  void SetDirectDelivery(bool direct) { directDelivery_ = direct ? 1 : 0; }

 private:
  mutable std::mutex lock_;
  std::vector<LOCALT_SEND> sendJobs_;
  std::vector<BOX_NEW_MAILS> newMails_;
  std::function<void(bool first)> newMailCheck_;
  std::array<std::atomic<std::uint8_t>, kSessionLoadCount> loaded_{};
  std::atomic<std::uint8_t> foldersPresent_{0};
  std::atomic<std::uint8_t> databaseCheckRun_{0};
  std::atomic<std::int32_t> directDelivery_{0};
};

// What the session keeps of the user's own settings: the message-id map of the per-user settings
// file's "MidList" section, the signature settings ("SignatureInfo"), and the private inbox rules
// with their store. The settings file is named by the caller (none: only the memory changes).
//
// Lock: one mutex over the map, the signatures and the rules; a rules call runs under it, so two
// callers never share the rules object at once. The file is read and written outside it.
class SessionSettings {
 public:
  SessionSettings() = default;
  SessionSettings(const SessionSettings&) = delete;
  SessionSettings& operator=(const SessionSettings&) = delete;

  // The file's entries whose file exists join the map (replacing the id's file); the others are
  // removed from the file. Lines that are not message ids are left alone.
  void LoadMidList(const std::string& settingsFile);
  // Sets the file of an id in the file and the map.
  void SetMidFile(const std::string& settingsFile, std::int32_t mid, const std::string& path);
  // Removes the id from both sections of the file and from the map, and deletes the message's file:
  // `path` when given, else the one the map had.
  void RemoveMid(const std::string& settingsFile, std::int32_t mid, const char* path);
  std::vector<MIDFILECONNECTION> MidMap() const;
  // The entry's file; "" when the id has none.
  std::string MidFile(std::uint32_t mid) const;

  // The file's signature settings over the defaults (the defaults without a file).
  void LoadSignatures(const std::string& settingsFile, const directory::SignatureSettings& defaults);
  // False without a file or when it cannot be written.
  bool SaveSignatures(const std::string& settingsFile) const;
  directory::SignatureSettings Signatures() const;
  void SetSignatures(const directory::SignatureSettings& settings);

  // Where the rules are kept (the distribution service's store when never set); forgets the copy.
  void SetRulesStore(directory::RulesStore store);
  // Forgets the local copy of the rules (login start).
  void ForgetRules();
  // Runs a call on the user's rules, made for the user and temporary folder on first use.
  bool WithRules(const std::string& user, const std::string& tempFolder,
                 const std::function<bool(directory::PrivateRules&)>& call);

 private:
  mutable std::mutex lock_;
  std::vector<MIDFILECONNECTION> mids_;
  directory::SignatureSettings signatures_;
  void RememberMid(std::int32_t mid, const std::string& path);
  void MergeMids(std::vector<MIDFILECONNECTION> found);
  // Removes the id's entry and returns its file ("" when there was none).
  std::string TakeMid(std::int32_t mid);

  std::unique_ptr<directory::PrivateRules> rules_;
  std::optional<directory::RulesStore> rulesStore_;
};

// The names the session makes from the login and keeps: addresses, the database names, the local
// folders, the per-user settings file and the user's directory values.
enum class SessionName {
  OwnAddress,
  UserAddress,
  UserSettingsFile,
  MailboxAddress,
  Correl,
  CorrelSys,
  CorrelPrivate,
  CorrelPhone,
  OutboundFolder,
  InboundFolder,
  TempFolder,
  UserPath,
  Tenant,
  Alias,
  Layout,
  Phone,
  Voice,
  FaxChoice,
  FaxChoiceFile,
};
inline constexpr int kSessionNameCount = 19;

// The signed-in user as the session knows them: the names, the node and user set without a login
// record, where the local data folder comes from, the privilege flags, the own presence object,
// the time zone and the user's small state flags.
//
// Lock: one mutex over the names, the privileges and the presence; readers get copies, so a worker
// never sees a string half written, and names set together change together. The flags and the time
// zone are atomic. A replaced presence object is released outside the lock.
class SessionUser {
 public:
  SessionUser() = default;
  SessionUser(const SessionUser&) = delete;
  SessionUser& operator=(const SessionUser&) = delete;
  ~SessionUser();

  std::string Name(SessionName name) const;
  void SetName(SessionName name, std::string value);
  void SetNames(std::initializer_list<std::pair<SessionName, std::string>> names);

  // The node and user set directly (tests and programs without a login record); none unless set.
  void SetLoginNames(const std::string& node, const std::string& user);
  std::optional<std::string> LoginNode() const;
  std::optional<std::string> LoginUser() const;

  std::function<std::string()> UserPathSource() const;
  // Also forgets the user path read before.
  void SetUserPathSource(std::function<std::string()> source);

  directory::PrivilegeFlags Privileges() const;
  void SetPrivileges(const directory::PrivilegeFlags& flags);

  Vo::RefHolder<ClientUserPresence> Presence() const;
  void SetPresence(Vo::RefHolder<ClientUserPresence> presence);

  std::int32_t TimeZone() const { return timeZone_.load(); }
  void SetTimeZone(std::int32_t zone) { timeZone_ = zone; }
  // Set by the presence login until the server confirms it.
  bool PresenceLoginPending() const { return presenceLoginPending_.load() != 0; }
  void SetPresenceLoginPending(bool pending) { presenceLoginPending_ = pending ? 1 : 0; }
  bool AliasKnown() const { return aliasKnown_.load() != 0; }
  void SetAliasKnown(bool known) { aliasKnown_ = known ? 1 : 0; }
  // The user's "CTIJOURNAL" value is set ("X").
  bool CtiJournal() const { return ctiJournal_.load() != 0; }
  void SetCtiJournal(bool on) { ctiJournal_ = on ? 1 : 0; }
  bool TelephoneConnected() const { return telephoneConnected_.load() != 0; }
  void SetTelephoneConnected(bool connected) { telephoneConnected_ = connected ? 1 : 0; }

 private:
  mutable std::mutex lock_;
  std::array<std::string, kSessionNameCount> names_;
  std::string node_;
  std::string user_;
  bool loginNamesSet_ = false;
  std::function<std::string()> userPathSource_;
  directory::PrivilegeFlags privileges_;
  Vo::RefHolder<ClientUserPresence> presence_;
  std::atomic<std::int32_t> timeZone_{0};
  std::atomic<std::uint8_t> presenceLoginPending_{0};
  std::atomic<std::uint8_t> aliasKnown_{0};
  std::atomic<std::uint8_t> ctiJournal_{0};
  std::atomic<std::uint8_t> telephoneConnected_{0};
};
