// The session object: construction, the process-wide instance, the worker slots, the names, the
// start of the client library's interface, the user-database step and its worker, and the
// session interfaces of the directory code and the shell.
#include "client_session/connection.h"
#include "mailbox/receiving_session.h"

#include <cstdio>
#include <cstring>

#include "client_framework/login_state.h"
#include "client_framework/services.h"
#include "client_framework/ui_thread.h"
#include "client_framework/veldra_events.h"
#include "client_options/options.h"
#include "connection_state.h"
#include "cutil/trace_hook.h"
#include "dba/entries.h"
#include "dba/timezone_catalog.h"
#include "directory/privileges.h"
#include "foundation/fs_operations.h"
#include "telephony/phone.h"
#include "telephony/telephony_host.h"
#include "tpxclient/address.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/tpx_login.h"
#include "uicommon/temp_files.h"
#include "win32/file.h"
#include "win32/file_system.h"
#include "win32/msgbox.h"
#include "win32/path_map.h"
#include "win32/thread.h"
#include "win32/synch.h"
#include "win32/utf.h"

namespace session_detail {
namespace {
// A function-local static, so the cache is initialised on its first use from whichever thread
// comes first. It is atomic because worker threads read it through MainWindow while SetMainWindow
// stores it.
std::atomic<HWND>& CachedMainWindow() {
  static std::atomic<HWND> window{nullptr};
  return window;
}
}  // namespace

// The cached handle answers on every thread. Before one is set, only the user-interface thread may
// ask the main frame's services; other threads get null, so callers have to cope with a null
// window.
HWND MainWindow() {
  if (HWND cached = CachedMainWindow().load()) return cached;
  if (client::OnUiThread())
    if (client::MainFrameServices* frame = client::MainFrame()) return frame->Window();
  return nullptr;
}

// With no main window the owner is null and the box appears without an owner. The call returns
// only when the user has closed the box, so a step that reports an error here is held up until
// then.
void SessionMessage(const std::string& text, const char* title, unsigned type) {
  MessageBoxA(MainWindow(), text.c_str(), title, type);
}

// An unmappable path comes back as an empty string, which FolderIsWritable takes as "not
// writable".
std::string NativePath(const std::string& path) {
  std::string native;
  return win32::MapPath(win32::Utf8ToUtf16(path), native) ? native : std::string();
}

bool FolderIsWritable(const std::string& folder) {
  // A probe file created exclusively and removed again: nothing of another is touched.
  const std::string native = NativePath(folder);
  // The empty check keeps a failed path mapping from asking for a probe in an empty folder name;
  // both failures meet in the single test below.
  const std::string probe = native.empty() ? std::string() : directory::MakeUniqueUserFileName(native, "wrt");
  if (probe.empty()) return false;
  std::remove(probe.c_str());
  return true;
}
}  // namespace session_detail

namespace {

using session_detail::kSessionTrace;

// The telephony model's view of the session.
class SessionTelephonyHost : public telephony::TelephonyHost {
 public:
  // Only the reference is stored, because the Connection constructor passes itself while it is
  // still being built. Each getter asks the session at the time of the call, so a new login's
  // names or changed options show up without telling the telephony objects.
  explicit SessionTelephonyHost(Connection& session) : session_(session) {}
  // The event is posted, not sent, so a telephony thread never waits for the window to handle it.
  // Without a main window the event is dropped.
  void PostEvent(std::uint32_t code, std::uintptr_t value) override {
    if (HWND window = session_detail::MainWindow())
      PostMessageW(window, veldra::VeldraMessage(), code, static_cast<LPARAM>(value));
  }
  std::string SessionUser() const override { return session_.UserName(); }
  std::string SessionNode() const override { return session_.NodeName(); }
  std::string OwnPhoneNumber() const override { return session_.PhoneNumber(); }
  std::string VoiceBoxNumber() const override { return session_.VoiceNumber(); }
  bool TelephoneMonitorEnabled() const override { return session_.Options().m_TelephoneMonitor != FALSE; }
  bool IsPresenceActive() const override { return session_.IsPresenceActive(); }
  std::string PhoneDatabase() const override { return session_.CorrelPhone(); }

 private:
  Connection& session_;
};

}  // namespace

// The six flags are the mailbox's: its database notices set them, the polling code reads them.
std::atomic<std::int32_t>& SyncFlag(SyncDb db) {
  // The table is indexed by the numeric value of SyncDb, so its entries must stay in that
  // enumeration's order. Reordering either side would silently make a wait watch another
  // database's flag.
  static constexpr mailbox::SyncedDb kMailboxDb[kSyncDbCount] = {
      mailbox::SyncedDb::System,  mailbox::SyncedDb::Private,  mailbox::SyncedDb::Correl,
      mailbox::SyncedDb::Inbound, mailbox::SyncedDb::Outbound, mailbox::SyncedDb::Phone};
  return mailbox::SyncFlags().Flag(kMailboxDb[static_cast<int>(db)]);
}

// ---- WorkerSlot ----------------------------------------------------------------------------------

WorkerSlot::~WorkerSlot() {
  std::lock_guard lock(lock_);
  last_.reset();
}

bool WorkerSlot::Start(unsigned (*worker)(void*), void* argument) {
  // The lock is held while the thread starts, so a worker that ends at once clears a set slot.
  std::lock_guard lock(lock_);
  // The handle of the previous worker is given up before the new thread is tried. If the start
  // then fails, Handle() returns null and Wait() reports success at once, as for an empty slot.
  last_.reset();
  running_ = nullptr;
  // _beginthreadex returns 0 on failure, unlike _beginthread with its -1, so the plain zero test
  // below is enough. It also sets up the C runtime's per-thread data for the worker.
  const std::uintptr_t handle = _beginthreadex(nullptr, 0, worker, argument, 0, nullptr);
  if (!handle) return false;
  last_.reset(reinterpret_cast<HANDLE>(handle));
  // Two fields hold the same handle on purpose: last_ owns it, while running_ only says whether a
  // worker is active and can be cleared without closing anything.
  running_ = last_.get();
  return true;
}

HANDLE WorkerSlot::Handle() const {
  std::lock_guard lock(lock_);
  return running_;
}

// Called by the worker itself as its last step. Only the mark goes; last_ keeps the handle open,
// so a thread already blocked in Wait() on it is not left with a closed handle.
void WorkerSlot::Clear() {
  std::lock_guard lock(lock_);
  running_ = nullptr;
}

DWORD WorkerSlot::Wait(DWORD milliseconds) const {
  // The handle is copied under the lock but waited on outside it. Holding the lock during the wait
  // would block the worker in Clear() and make the wait run to its time-out.
  HANDLE handle = nullptr;
  {
    std::lock_guard lock(lock_);
    handle = last_.get();
    // A slot never started and one whose worker has called Clear() both count as finished. The
    // thread itself may still be returning at that moment.
    if (!running_) return WAIT_OBJECT_0;
  }
  return WaitForSingleObject(handle, milliseconds);
}

// ---- Construction ---------------------------------------------------------------------------------

Connection& Connection::Instance() {
  // Built on the first call, and only once even if several threads arrive together; it is
  // destroyed at process exit.
  static Connection session;
  return session;
}

Connection::Connection()
    : telephonyHost_(std::make_unique<SessionTelephonyHost>(*this)),
      telephone_(std::make_unique<telephony::CTelephone>(*telephonyHost_)),
      phoneLines_(std::make_unique<telephony::PhoneMonitor>(*telephonyHost_, *telephone_)) {
  // The telephony objects above depend on one another in order: the line monitor takes both the
  // host and the telephone, and the telephone takes the host.
  lists_.SetSource(DirectoryGroupSource());
  // Both countdowns need a positive start value: the one-second step decrements first and polls
  // only on exactly 0, so a countdown starting at 0 would go to -1 and never fire.
  const std::int32_t inboxInterval = GetInboxPollInterval();
  sequences_.Counters().inboxCountdown = inboxInterval;
  sequences_.Counters().outboxCountdown = GetSyncPollInterval();
  // The session is registered with the directory code and the shell only after its members and
  // counters are set, so whoever finds it there meets a usable object.
  directory::InstallSession(this);
  ShellSession::Set(this);
  InstallMailboxSessions();
}

Connection::~Connection() {
  // Each registration is withdrawn only if it still points to this object, so a session installed
  // later by someone else stays in place.
  if (directory::Session() == this) directory::InstallSession(nullptr);
  if (ShellSession::Get() == this) ShellSession::Set(nullptr);
  // Reverse order of construction: the line monitor refers to the telephone and the host, and the
  // telephone to the host, so the host must go last.
  phoneLines_.reset();
  telephone_.reset();
  telephonyHost_.reset();
  user_.SetPresence({});
}

// Only the pointer is kept. The options object must outlive its use here, and passing null brings
// back the defaults.
void Connection::SetOptions(const COptions* options) { options_ = options; }

// Never fails: before SetOptions the caller gets a shared default-constructed COptions. The
// pointer is loaded once, so the test and the dereference see the same object even if another
// thread replaces it in between.
const COptions& Connection::Options() const {
  static const COptions defaults;
  const COptions* options = options_.load();
  return options ? *options : defaults;
}

// From here on MainWindow() answers on worker threads too. Setting null returns it to asking the
// frame on the user-interface thread.
void Connection::SetMainWindow(HWND window) { session_detail::CachedMainWindow() = window; }

Vo::RefHolder<ClientUserPresence> Connection::Presence() const { return user_.Presence(); }

void Connection::SetPresence(Vo::RefHolder<ClientUserPresence> presence) { user_.SetPresence(std::move(presence)); }

telephony::TelephonyHost& Connection::TelephonyHostObject() { return *telephonyHost_; }
telephony::CTelephone& Connection::Telephone() { return *telephone_; }
telephony::PhoneMonitor& Connection::PhoneLines() { return *phoneLines_; }

// ---- Names ------------------------------------------------------------------------------------------

#define CONNECTION_NAME_GETTER(function, name) \
  std::string Connection::function() const { return user_.Name(SessionName::name); }
// Getter and SessionName entry do not always share a name: PhoneNumber reads Phone, for example,
// and FaxStationeryChoice reads FaxChoice. Each returns its own string, so the caller's copy does
// not change when a later login sets new names.
CONNECTION_NAME_GETTER(Correl, Correl)
CONNECTION_NAME_GETTER(CorrelSys, CorrelSys)
CONNECTION_NAME_GETTER(CorrelPrivate, CorrelPrivate)
CONNECTION_NAME_GETTER(CorrelPhone, CorrelPhone)
CONNECTION_NAME_GETTER(MailboxAddress, MailboxAddress)
CONNECTION_NAME_GETTER(OwnAddress, OwnAddress)
CONNECTION_NAME_GETTER(UserAddressText, UserAddress)
CONNECTION_NAME_GETTER(UserSettingsFile, UserSettingsFile)
CONNECTION_NAME_GETTER(OutboundFolder, OutboundFolder)
CONNECTION_NAME_GETTER(InboundFolder, InboundFolder)
CONNECTION_NAME_GETTER(TenantText, Tenant)
CONNECTION_NAME_GETTER(AliasText, Alias)
CONNECTION_NAME_GETTER(LayoutName, Layout)
CONNECTION_NAME_GETTER(PhoneNumber, Phone)
CONNECTION_NAME_GETTER(VoiceNumber, Voice)
CONNECTION_NAME_GETTER(FaxStationeryChoice, FaxChoice)
CONNECTION_NAME_GETTER(FaxStationeryFile, FaxChoiceFile)
#undef CONNECTION_NAME_GETTER

std::string Connection::GetDatabaseName(bool isPrivate) const { return isPrivate ? CorrelPrivate() : Correl(); }

// An empty name means that the user has no private database; the polling then sends no request for
// it and sets its flag to 1, so waits do not hang on it.
void Connection::SetCorrelPrivate(const std::string& name) { user_.SetName(SessionName::CorrelPrivate, name); }

void Connection::SetCorrelPhone(const std::string& name) { user_.SetName(SessionName::CorrelPhone, name); }

void Connection::SetLoginNames(const std::string& node, const std::string& user) { user_.SetLoginNames(node, user); }

// The fallback to the framework's login server applies only while no login node has been set; a
// node set to an empty string is returned as it is.
std::string Connection::NodeName() const {
  if (std::optional<std::string> node = user_.LoginNode()) return *node;
  return client::GetLoginServer();
}

std::string Connection::UserName() const {
  if (std::optional<std::string> user = user_.LoginUser()) return *user;
  return client::GetLoginUser();
}

// ---- The session interfaces ---------------------------------------------------------------------------

std::string Connection::DatabaseName(int index) const {
  // Index 0 is the node's database and 1 the private one. An empty result means either an index
  // out of range or a user without a private database.
  if (index == 0) return Correl();
  if (index == 1) return CorrelPrivate();
  return {};
}

bool Connection::HasPrivilege(client::Privilege privilege) const {
  // One copy of the flags is taken and tested; a value without a case below falls through to
  // false, so an unknown privilege is denied.
  const directory::PrivilegeFlags flags = Privileges();
  switch (privilege) {
    case client::Privilege::Supervisor: return flags.supervisor != 0;
    case client::Privilege::AcdSuper: return flags.acdSupervisor != 0;
    case client::Privilege::RemoteEdit: return flags.remoteEdit != 0;
    case client::Privilege::SystemEdit: return flags.serverEdit != 0;
    case client::Privilege::Service: return flags.service != 0;
    case client::Privilege::ServerFile: return flags.serverFile != 0;
    case client::Privilege::LocalFile: return flags.localFile != 0;
    case client::Privilege::RemoteSend: return flags.remoteSend != 0;
    // The same flag that IsAcdAgent() returns and that the lookup by name knows as "ACD_ID".
    case client::Privilege::AcdMask: return flags.acdAgent != 0;
  }
  return false;
}

// The names are compared exactly, including case, and an unknown name is denied. The table reaches
// further than the enumeration overload: the layout, broadcast, fax, logo, user and no-subject
// flags can be asked for only here.
bool Connection::HasPrivilege(const std::string& name) const {
  const directory::PrivilegeFlags f = Privileges();
  const struct {
    const char* name;
    std::uint8_t held;
  } table[] = {
      {"SYS_REDIT", f.remoteEdit},         {"SYS_SUPERVISOR", f.supervisor}, {"SYS_ACDSUPER", f.acdSupervisor},
      {"SYS_SEDIT", f.serverEdit},         {"SYS_NOSUBJECT", f.noSubject},   {"SYS_LOCALFILE", f.localFile},
      {"SYS_SERVICE", f.service},          {"SYS_USER", f.user},             {"SYS_EDITLOGO", f.editLogo},
      {"SYS_SERVERFILE", f.serverFile},    {"SYS_RSEND", f.remoteSend},      {"ACD_ID", f.acdAgent},
      {"SND_BROADCAST", f.broadcast},      {"SND_FAXG3REV", f.faxG3Reverse}, {"LAYOUT_MULTI", f.layoutMulti},
      {"LAYOUT_LOCAL", f.layoutLocal},     {"LAYOUT_CREATE", f.layoutCreate},
  };
  for (const auto& entry : table)
    if (name == entry.name) return entry.held != 0;
  return false;
}

bool Connection::IsAcdAgent() const { return Privileges().acdAgent != 0; }

bool Connection::FindPendingSend(std::uint32_t mid, directory::EntryBytes& record) const {
  return mailbox_.FindPendingSend(mid, record);
}

std::string Connection::GetMidFile(std::uint32_t mid) const {
  return settings_.MidFile(mid);
}

// ---- Start-up -----------------------------------------------------------------------------------------

void Connection::Startup() {
  // Makes repeated calls harmless: once the interface has started, the pending mark is gone and
  // nothing below runs again.
  if (!sequences_.StartPending()) return;
  veldra::RegisterEventMessages();
  // The start is attempted only from the not-started state; if the library is already past it, the
  // left side is true and startup() is not called a second time. Both cases count as success.
  if (tpx::state() != tpx::kNotStarted ||
      tpx::startup("Zovaderoriviza", session_detail::MainWindow(), veldra::VeldraMessage(), GetUserPath(), nullptr)) {
    sequences_.SetStartPending(false);
    return;
  }
  // After a failure the pending mark stays set, so a later call tries again. The main frame gets
  // the library's error code, provided there is a window to post to.
  if (HWND window = session_detail::MainWindow())
    veldra::PostVeldra<veldra::Ev::ServiceWarning>(window, static_cast<LPARAM>(tpx::last_error()));
}

// ---- The user-database step ---------------------------------------------------------------------------

void Connection::GetDb() {
  CUtil_Trace(kSessionTrace, nullptr, "Connection::GetDb()");
  // Node and user are read once, so all names built below belong to the same login.
  const std::string node = NodeName();
  const std::string user = UserName();
  {
    char address[64] = {};
    Adress_Build(address, node.c_str(), nullptr, user.c_str());
    // For node "N1" and user "ann" this gives "N1/$SYSTEM" for the system database, "ZVK:N1/ann"
    // for the mailbox and plain "N1" for the shared correlation database. The private name is
    // missing here because it needs the alias, which the worker started below looks up.
    user_.SetNames({{SessionName::CorrelSys, node + "/$SYSTEM"},
                    {SessionName::MailboxAddress, "ZVK:" + node + "/" + user},
                    {SessionName::Correl, node},
                    {SessionName::UserAddress, address},
                    {SessionName::OwnAddress, tpx::address()}});
  }

  PresenceLogin();

  // The option decides between the zone of the operating system and the one kept for the user.
  user_.SetTimeZone(Options().m_OsTimeZone ? UTC_GetSystemTimeZone() : UTC_GetUserTimeZone(user.c_str()));
  telephone_->SetUsers(user, node);

  // The lookup of the alias runs beside the rest of this step. If the thread does not start, the
  // login carries on, but without the private database name, the old-box reading and the first
  // correlsys request.
  if (!sequences_.Worker(ConnectionWorker::UserDatabase).Start(&Connection::GetUserDatabaseThread, this))
    CUtil_Trace(kSessionTrace, nullptr, "Connection::GetDb: the user-database thread did not start");

  lists_.ResetDocumentNumber();
  mailbox_.ClearPendingSends();

  // Local folders.
  const std::string userPath = GetUserPath();
  bool created = false;
  // Must come before the subfolders, since CreateDirectoryA makes only the last level of a path. A
  // failure is not reported here; it shows when the folders below cannot be made.
  MakeFolder(userPath, created);
  const std::string temp = userPath + "\\temp";
  user_.SetNames({{SessionName::TempFolder, temp},
                  {SessionName::OutboundFolder, userPath + "\\Outbound"},
                  {SessionName::InboundFolder, userPath + "\\Inbound"}});
  // A folder that fails is reported and the loop goes on to the next, so the login is not broken
  // off. The write test runs only on a folder that exists.
  for (const std::string& folder : {userPath + "\\Outbound", userPath + "\\Inbound"}) {
    if (!MakeFolder(folder, created)) {
      session_detail::SessionMessage(session_detail::kTextOutboundNotCreated, session_detail::kTextError,
                                     MB_OK | MB_ICONERROR);
    } else if (!session_detail::FolderIsWritable(folder)) {
      session_detail::SessionMessage(session_detail::kTextOutboundReadOnly, session_detail::kTextError,
                                     MB_OK | MB_ICONERROR);
    }
  }
  const bool multipleTemp = Options().m_MultipleTempPath != 0;
  const std::u16string temp16 = win32::Utf8ToUtf16(temp);
  SetTempFileDirectory(temp16.c_str(), multipleTemp ? TRUE : FALSE);
  CreateFolder(temp);
  // Makes temp\0 to temp\9, after the temp folder itself because they lie beneath it.
  if (multipleTemp)
    for (int i = 0; i <= 9; ++i) CreateFolder(temp + "\\" + std::to_string(i));

  // User and node are both part of the file name, so one user on two nodes has two settings files:
  // user "ann" on "N1" gets "annatN1.usr".
  user_.SetName(SessionName::UserSettingsFile, userPath + "\\" + user + "at" + node + ".usr");

  LoadMidList();
  LoadSignatures();
  LoadPhoneSettings();
}

// The result says whether the folder exists afterwards, while created is true only when this call
// made it. A folder that was already there gives true with created false.
bool Connection::MakeFolder(const std::string& path, bool& created) const {
  created = false;
  if (Vo::FsDirectoryExists(path.c_str())) return true;
  created = CreateDirectoryA(path.c_str(), nullptr) != FALSE;
  // The second look covers a folder that someone else made between the check and the creation:
  // CreateDirectoryA then fails, yet the folder is there.
  return created || Vo::FsDirectoryExists(path.c_str());
}

// Thread body in the form _beginthreadex wants; the argument is the session that GetDb passed.
unsigned Connection::GetUserDatabaseThread(void* argument) {
  Connection& session = *static_cast<Connection*>(argument);
  const std::string node = session.NodeName();
  const std::string user = session.UserName();
  char alias[64] = {};
  T_CORREL record{};
  std::string privateName;
  // An entry that exists but holds an empty alias counts as no alias; otherwise the private name
  // would end in a bare slash. With node "N1" and alias "an" it becomes "N1/an".
  if (DBA_CorrelReadEntry("USER", user.c_str(), "ALIAS", alias, &record, 1) && alias[0]) {
    privateName = node + "/" + alias;
    session.SetCorrelPrivate(privateName);
    CUtil_Trace(kSessionTrace, nullptr, "Private correlation name '%s'", privateName.c_str());
  }
  // A user without an alias has no private database: no name of an earlier session stays.
  if (privateName.empty()) session.SetCorrelPrivate({});
  // The FOLDERS entry is read from the private database, so without a private name the read is
  // skipped and the folders count as absent.
  char folders[64] = {};
  const bool present =
      !privateName.empty() &&
      DBA_DCorrelReadEntryA(privateName.c_str(), "USERINFO", user.c_str(), "FOLDERS", folders, &record, 1);
  session.mailbox_.SetFoldersPresent(present);
  if (present) {
    // Each old-box reader gets its own slot and thread, so a long inbox does not delay the outbox
    // or the synchronisation request below.
    session.Sequences().Worker(ConnectionWorker::InboxOld).Start(&Connection::GetInboxOld, &session);
    session.Sequences().Worker(ConnectionWorker::OutboxOld).Start(&Connection::GetOutboxOld, &session);
    CUtil_Trace(kSessionTrace, nullptr, "GetUserDatabaseThread::database is there");
  } else {
    CUtil_Trace(kSessionTrace, nullptr, "GetUserDatabaseThread::no database there!");
  }
  // The login may have been given up while the database reads were running; no new request is sent
  // then.
  if (!session.Sequences().LoggingOut()) session.SyncCorrelSys();
  // Has to stay the last step: from here on Wait() on this slot returns at once, so whoever waits
  // for the worker takes its work with the session as done.
  session.Sequences().Worker(ConnectionWorker::UserDatabase).Clear();
  return 0;
}
