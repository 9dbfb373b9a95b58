// The main client's session object: who is logged in and everything that follows from it (the
// user's databases and folders, the per-user settings file, the lists that many windows share,
// the privilege flags, the polling counters and synchronisation flags, the own presence object
// and the own telephone). One process-wide instance, `Connection::Instance()`, which also serves
// as the directory code's session and the shell's.
//
// The state lives in five owned parts, each behind its own lock (see session_parts.h): the user
// (names, privileges, presence), the sequences (poll counters, start/login/logout flags, workers),
// the lists, the mailbox side and the user's settings. The session's members combine them and the
// interfaces it serves forward to them; the parts are also reachable for the frame and for tests.
//
// Threads: the user-interface thread changes the names, the lists and the settings; the session's
// workers (user-database thread, old-box readers, database check, logout) and the directory's
// list workers read them. Every part's readers get copies, so a worker never sees a string half
// written; workers that produce a name or a list entry hand it over through the parts' setters.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "client_presence/presence_client.h"
#include "client_session/session_parts.h"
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
  std::int32_t TimeZoneId() const override { return user_.TimeZone(); }
  bool IsAcdAgent() const override;
  bool FindPendingSend(std::uint32_t mid, directory::EntryBytes& record) const override;
  std::string GetMidFile(std::uint32_t mid) const override;
  void RemoveMid(std::uint32_t mid) override { RemoveMid(static_cast<std::int32_t>(mid), nullptr); }
  std::string Tenant() const override { return TenantText(); }
  bool LogoutBegun() const override { return sequences_.LoggingOut(); }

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

  // ---- The owned parts --------------------------------------------------------------------------
  // The polling counters, the start, login and logout flags and the workers.
  SessionSequences& Sequences() { return sequences_; }
  const SessionSequences& Sequences() const { return sequences_; }
  // The names, the privileges, the own presence object and the user's state flags.
  SessionUser& User() { return user_; }
  const SessionUser& User() const { return user_; }
  // The group list, the fax stationeries, the short-mask names and the document numbers.
  SessionLists& Lists() { return lists_; }
  const SessionLists& Lists() const { return lists_; }
  // The pending send jobs, the new-mail counters, the load flags and the delivery route.
  SessionMailbox& Mailbox() { return mailbox_; }
  const SessionMailbox& Mailbox() const { return mailbox_; }
  // The message-id map, the signature settings and the private inbox rules.
  SessionSettings& Settings() { return settings_; }
  const SessionSettings& Settings() const { return settings_; }

 private:
  void SetPreferred(const std::string& value);
  bool MakeFolder(const std::string& path, bool& created) const;
  bool WithRules(const std::function<bool(directory::PrivateRules&)>& call);

  SessionUser user_;
  SessionSequences sequences_;
  SessionLists lists_;
  SessionMailbox mailbox_;
  SessionSettings settings_;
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
