// The main client's session object: who is logged in and everything that follows from it (the
// user's databases and folders, the per-user settings file, the lists that many windows share,
// the privilege flags, the polling counters and synchronisation flags, the own presence object
// and the own telephone). One process-wide instance, `Connection::Instance()`, which also serves
// as the directory code's session and the shell's.
//
// Threads: the user-interface thread changes the names, the lists and the settings; the session's
// workers (user-database thread, old-box readers, database check, logout) and the directory's
// list workers read them. Scalars shared with workers are atomic; names and lists sit behind one
// lock each and are read through copying accessors, so a worker never sees a string half written.
// Workers that produce a name or a list entry hand it over through the locked setters.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "client_presence/presence_client.h"
#include "client_shell/shell_session.h"
#include "directory/privileges.h"
#include "directory/session.h"
#include "directory/signatures.h"
#include "foundation/ref_holder.h"
#include "win32/types.h"

class COptions;

namespace telephony {
class CTelephone;
class PhoneMonitor;
class TelephonyHost;
}  // namespace telephony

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
  HANDLE last_ = nullptr;  // the latest started worker's handle, closed at the next start
};

class Connection : public ClientUserPresenceImplEvents,
                   public directory::DirectorySession,
                   public ShellSession {
 public:
  // The process-wide session; made on first use and installed as the directory code's and the
  // shell's session.
  static Connection& Instance();

  Connection();
  ~Connection() override;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // ---- Start-up and the user-database step --------------------------------------------------------
  // Starts the client library's interface once ("Zovaderoriviza", the main frame's window,
  // "VELDRA!", the user path); on failure posts "VELDRA!" code 10 with the library's error and stays
  // pending.
  void Startup();
  // The step after a successful login: names, presence login, time zone, the user-database thread,
  // local folders, the settings file, the message-id map, signatures and phone numbers.
  void GetDb();
  // What a login start resets: the load flags, the poll state, the privileges but the two kept
  // over logins, the presence, and the alias with the names made from it (a user without an alias
  // must not be given the one of the session before).
  void ResetForLogin();
  // Worker: the private database name from the user's ALIAS, the "USERINFO"/"FOLDERS" test that
  // starts the old-box readers, the correlsys request.
  static unsigned GetUserDatabaseThread(void* connection);
  // Worker: the box reading code's new-mail check (first run of the process, then later ones).
  static unsigned DatabaseCheckThread(void* connection);

  // ---- Names ------------------------------------------------------------------------------------
  std::string GetDatabaseName(bool isPrivate) const;
  std::string Correl() const;         // the node name
  std::string CorrelSys() const;      // "<node>/$SYSTEM"
  std::string CorrelPrivate() const;  // "<node>/<alias>", empty without an alias
  std::string CorrelPhone() const;    // "<node>/$CTIJOURNAL/<alias>"
  std::string MailboxAddress() const;  // "ZVK:<node>/<user>"
  std::string OwnAddress() const;
  std::string UserAddressText() const;
  std::string UserSettingsFile() const;  // "<user path>\<user>at<node>.usr"
  std::string OutboundFolder() const;
  std::string InboundFolder() const;
  std::string TenantText() const;
  std::string AliasText() const;
  std::string LayoutName() const;
  std::string PhoneNumber() const;
  std::string VoiceNumber() const;
  std::string FaxStationeryChoice() const;
  std::string FaxStationeryFile() const;
  void SetCorrelPrivate(const std::string& name);
  void SetCorrelPhone(const std::string& name);
  // Tests and programs without a login record: the node and user the names are built from (the
  // login record's when not set).
  void SetLoginNames(const std::string& node, const std::string& user);

  // ---- Lists ------------------------------------------------------------------------------------
  void NewDocumentNumber(std::int32_t& out);
  void UpdateGroupList();
  // The first shared (not private) group of exactly that name: its SKILL bit (flags & 4); index -1
  // and false when there is none.
  bool FindGroup(const std::string& name, int* index = nullptr) const;
  std::vector<SessionGroup> GroupList() const;
  // The flags word of the group list's entry at an index (0 out of range) and its change (nothing
  // out of range); the frame marks displayed groups so.
  std::uint32_t GroupFlags(int index) const;
  void SetGroupFlags(int index, std::uint32_t flags);
  void SetGroupSource(GroupSource source);
  void LoadFaxStationeries();
  std::vector<LOGODEF> FaxStationeries() const;
  void UpdateBoxList();
  void CountNewMail(std::int32_t folderId);
  std::vector<BOX_NEW_MAILS> NewMailCounters() const;
  void StartDatabaseCheck();
  void AddPendingSend(const LOCALT_SEND& job);
  std::vector<LOCALT_SEND> PendingSends() const;
  // Removes the pending send job of the message id; false when there is none.
  bool RemovePendingSend(std::uint32_t mid);
  void SetNewMailCounters(std::vector<BOX_NEW_MAILS> counters);
  // Installs the session as the mailbox code's (box readers, reading threads, received documents)
  // and the box reader's folder check as the database check's new-mail check.
  void InstallMailboxSessions();
  // The short-mask names of the server, filled once per session by the contact record dialogs.
  std::vector<std::string> ShortMaskNames() const;
  void SetShortMaskNames(std::vector<std::string> names);

  // ---- The per-user settings file ---------------------------------------------------------------
  void LoadMidList();
  void SetMidFile(std::int32_t mid, const std::string& path);
  void RemoveMid(std::int32_t mid, const char* path);
  // The entry's path cut to size-1 characters and terminated; "" when the id has none.
  void GetMidFile(std::int32_t mid, char* buffer, std::size_t size) const;
  std::vector<MIDFILECONNECTION> MidMap() const;

  // ---- Delivery route ---------------------------------------------------------------------------
  void SetPreferredDelivery(bool registerThisPc);
  void CheckPreferred();

  // ---- Privileges, signatures, user paths ---------------------------------------------------------
  void GetPriviliges();
  directory::PrivilegeFlags Privileges() const;
  void SetPrivileges(const directory::PrivilegeFlags& flags);
  bool CheckMaskAccess(const std::string& classValue, const std::string& key, bool* found = nullptr,
                       T_CORREL* record = nullptr) const;
  std::optional<std::string> GetTenant();
  bool SetCtiJournal(bool create);
  void LoadPhoneSettings();
  bool ReadUserLayout();
  void LoadSignatures();
  bool SaveSignatures();
  directory::SignatureSettings Signatures() const;
  void SetSignatures(const directory::SignatureSettings& settings);
  bool GetRulesFile(std::string& path);
  bool SetRulesFile(const std::string& path);
  bool RenameRulesFolder(const std::string& oldFolder, const std::string& newFolder);
  bool DeleteRulesFolder(const std::string& folder);
  std::string GetUserPath();
  void CreateFolder(const std::string& path);
  std::string GetTempPath();
  bool IsPresenceReady() const;
  bool IsPhoneAvailable() const;

  // ---- Login and logout (defined with the login sequence) ---------------------------------------
  void StartLogin();
  static unsigned LoginThread(void* unused);
  void PresenceLogin();
  void OnPresenceChanged(ClientUserPresence* presence);
  void ResetIdle();
  void Logout(bool closing);
  void WaitForThread(const WorkerSlot& worker);

  // ---- Polling (defined with the polling steps) -------------------------------------------------
  void OnTimer();
  void InboxPolling();
  void SyncOutbox();
  void SyncCorrel();
  void SyncCorrelSys();
  void SyncCorrelPrivate();
  void SyncCorrelPhone();
  std::int32_t GetInboxPollInterval() const;
  std::int32_t GetSyncPollInterval() const;
  void SyncDatabase(const std::string& name);
  bool WaitForCorrelSysSync();
  bool WaitForCorrelSync();
  bool WaitForCorrelPrivateSync();
  bool WaitForSync(const std::string& name);
  bool AllSynced() const;
  int SyncedDbCount() const;
  static int DbCount() { return kSyncDbCount; }
  void RequestSyncRetry();
  static unsigned GetInboxOld(void* connection);
  static unsigned GetOutboxOld(void* connection);

  // ---- ClientUserPresenceImplEvents --------------------------------------------------------------
  void OnPresenceEvent(ClientUserPresence* presence) override { OnPresenceChanged(presence); }

  // ---- directory::DirectorySession ---------------------------------------------------------------
  std::string DatabaseName(int index) const override;
  std::string NodeName() const override;
  std::string UserName() const override;
  bool HasPrivilege(client::Privilege privilege) const override;
  bool FirstSyncDone() const override;
  std::int32_t TimeZoneId() const override { return timeZone.load(); }
  bool IsAcdAgent() const override;
  bool FindPendingSend(std::uint32_t mid, directory::EntryBytes& record) const override;
  std::string GetMidFile(std::uint32_t mid) const override;
  void RemoveMid(std::uint32_t mid) override { RemoveMid(static_cast<std::int32_t>(mid), nullptr); }
  std::string Tenant() const override { return TenantText(); }
  bool LogoutBegun() const override { return loggingOut.load() != 0; }

  // ---- ShellSession -----------------------------------------------------------------------------
  bool HasPrivilege(const std::string& name) const override;
  std::string GetDatabaseName(int index) const override { return DatabaseName(index); }
  std::string GetTenant() const override { return TenantText(); }
  std::string GetUserId() const override { return UserName(); }
  bool IsPresenceActive() const override;
  bool IsSupervisor() const { return directory::DirectorySession::IsSupervisor(); }

  // ---- Collaborators ----------------------------------------------------------------------------
  // The application's options (a default set until the application installs its own).
  void SetOptions(const COptions* options);
  const COptions& Options() const;
  // The own presence object (null when none); set by the presence login, released at logout.
  Vo::RefHolder<ClientUserPresence> Presence() const;
  void SetPresence(Vo::RefHolder<ClientUserPresence> presence);
  // The telephony model's host, the own telephone and the monitored phone lines; they live as
  // long as the session and are used on the user-interface thread.
  telephony::TelephonyHost& TelephonyHostObject();
  telephony::CTelephone& Telephone();
  telephony::PhoneMonitor& PhoneLines();
  // The user-path source (tests): the registry's "UserPath" of "Internal" by default.
  void SetUserPathSource(std::function<std::string()> source);
  // Forgets the local data folder, so that the next GetUserPath reads it again.
  void ResetUserPath();
  // The main frame's window, the target of the session's posts from any thread (without it the
  // installed main frame's, asked on the user-interface thread).
  void SetMainWindow(HWND window);
  // The box reading code's new-mail check, run by the database check (first: its first run in
  // the process). None: the check does nothing.
  void SetNewMailCheck(std::function<void(bool first)> check);
  // Where the private inbox rules are kept (the distribution service's store by default).
  void SetRulesStore(directory::RulesStore store);
  // Forgets the local copy of the private inbox rules (login start).
  void ForgetRulesFile();

  // ---- Fields shared with workers (atomic) -------------------------------------------------------
  std::atomic<std::int32_t> idleSeconds{0};
  std::atomic<std::int32_t> timeZone{0};
  std::atomic<std::uint8_t> presenceLoginPending{0};
  std::atomic<std::uint8_t> transactionReceived{0};
  // The six load flags of the main frame; `ready` is the one views test before they use the
  // session's databases; `systemDbLoaded` selects how privileges are read.
  std::atomic<std::uint8_t> ready{0};
  std::atomic<std::uint8_t> systemDbLoaded{0};
  std::atomic<std::uint8_t> inboxLoaded{0};
  std::atomic<std::uint8_t> outboxLoaded{0};
  std::atomic<std::uint8_t> groupsLoaded{0};
  std::atomic<std::uint8_t> layoutsLoaded{0};
  std::atomic<std::uint8_t> foldersPresent{0};
  std::atomic<std::uint8_t> loggingOut{0};
  std::atomic<std::uint8_t> loginInProgress{0};
  std::atomic<std::uint8_t> databaseCheckRun{0};  // the database check's first run has happened
  std::atomic<std::int32_t> directDelivery{0};
  std::atomic<std::uint8_t> startPending{1};
  std::atomic<std::uint8_t> inboxPollMode{0};
  std::atomic<std::uint8_t> shortMasksLoaded{0};
  std::atomic<std::uint8_t> aliasKnown{0};
  std::atomic<std::uint8_t> ctiJournal{0};
  std::atomic<std::uint8_t> telephoneConnected{0};
  std::atomic<std::int32_t> documentNumber{0};
  // Two counters of the box reading code, and the 16-character telephony text of the phone code.
  std::atomic<std::int32_t> boxReadCount{0};
  std::atomic<std::int32_t> boxReadErrors{0};
  std::array<char, 17> telephonyText{};  // user-interface thread only

  // Poll counters (seconds).
  std::atomic<std::int32_t> inboxCountdown{0};
  std::atomic<std::int32_t> inboxBurstCount{0};
  std::atomic<std::int32_t> outboxCountdown{0};
  std::atomic<std::int32_t> phoneJournalCountdown{0};
  std::atomic<std::int32_t> secondsCounter{0};
  std::atomic<std::int32_t> lastDayChange{0};
  std::atomic<std::int32_t> ringCountdown{0};
  std::atomic<std::int32_t> newMailSoundCountdown{0};
  std::atomic<std::int32_t> syncRetryCountdown{0};

  // The workers: old-outbox reader, old-inbox reader, user-database thread, database check, the
  // logout worker.
  WorkerSlot outboxOldThread;
  WorkerSlot inboxOldThread;
  WorkerSlot userDatabaseThread;
  WorkerSlot databaseCheckThread;
  WorkerSlot logoutThread;

 private:
  struct Names;
  struct Lists;
  std::string MidKeyText(std::int32_t mid) const;
  void SetPreferred(const std::string& value);
  bool MakeFolder(const std::string& path, bool& created) const;

  mutable std::mutex namesLock_;
  std::unique_ptr<Names> names_;
  mutable std::mutex listsLock_;
  std::unique_ptr<Lists> lists_;
  mutable std::mutex privilegesLock_;
  directory::PrivilegeFlags privileges_;
  mutable std::mutex presenceLock_;
  Vo::RefHolder<ClientUserPresence> presence_;
  std::atomic<const COptions*> options_{nullptr};
  std::unique_ptr<telephony::TelephonyHost> telephonyHost_;
  std::unique_ptr<telephony::CTelephone> telephone_;
  std::unique_ptr<telephony::PhoneMonitor> phoneLines_;
};

// The group readers of the directory that the default GroupSource uses.
GroupSource DirectoryGroupSource();

// The user's privilege set as the server's correlation service has it (domain the node, class
// "USER"): with the group, the user's GROUP's "PRIVILEGES" first; then the user's own, ORed in.
// True when the user's own value was read, else whether the group's was.
bool ReadGroupPrivileges(const std::string& node, const std::string& user, std::uint8_t (&set)[32], bool withGroup);
