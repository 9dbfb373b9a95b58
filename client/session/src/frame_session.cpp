// The session object as the main frame's windows see it (client::SessionServices): each call
// forwards to the one Connection, its polling or the frame's received-document logic.
#include "client_session/frame_session.h"

#include <algorithm>

#include "afxstr.h"
#include "client_framework/login_state.h"
#include "client_framework/ui_thread.h"
#include "client_session/session_login.h"
#include "connection_state.h"
#include "directory/journal_cache.h"
#include "directory/privileges.h"
#include "mailbox/received.h"
#include "tpxclient/tpx_connection.h"
#include "win32/process.h"
#include "win32/utf.h"

namespace session {

// Every use is on the user-interface thread (checked in debug builds).
#define FRAME_UI(name) client::CheckUiThread(name)

namespace {

// The session's names are in the directory's code page, its paths in UTF-8.
CString FrameText(const std::string& text) { return CString(text.c_str()); }
// A null text becomes an empty string, so callers may pass optional arguments straight through.
// CStringA converts to the narrow code page that the session's names use.
std::string FrameNarrowText(LPCWSTR text) { return text ? std::string(CStringA(text).GetString()) : std::string(); }

}  // namespace

// Only the reference is kept, so the connection must outlive this object.
FrameSession::FrameSession(Connection& connection) : c_(connection) {}

int FrameSession::LoginState() const {
  FRAME_UI("Session::LoginState");
  // The state comes from the client framework's own record and not from the connection.
  return client::LoginState();
}
bool FrameSession::LogoutInProgress() const {
  FRAME_UI("Session::LogoutInProgress");
  return c_.Sequences().LoggingOut();
}
bool FrameSession::HasPrivilege(client::Privilege p) const {
  FRAME_UI("Session::HasPrivilege");
  return c_.HasPrivilege(p);
}
void FrameSession::GetPriviliges() {
  FRAME_UI("Session::GetPriviliges");
  c_.GetPriviliges();
}
bool FrameSession::CtiJournal() const {
  FRAME_UI("Session::CtiJournal");
  return c_.User().CtiJournal();
}
bool FrameSession::LayoutsFetched() const {
  FRAME_UI("Session::LayoutsFetched");
  return c_.Mailbox().Loaded(SessionLoad::Layouts);
}
CString FrameSession::ProfileName() const {
  FRAME_UI("Session::ProfileName");
  return FrameText(client::GetLoginProfile());
}
CString FrameSession::UserName() const {
  FRAME_UI("Session::UserName");
  return FrameText(c_.UserName());
}
CString FrameSession::NodeName() const {
  FRAME_UI("Session::NodeName");
  return FrameText(c_.NodeName());
}
CString FrameSession::PrivateDirectoryTag() const {
  FRAME_UI("Session::PrivateDirectoryTag");
  return FrameText(c_.AliasText());
}
CString FrameSession::UserDataFolder() const {
  FRAME_UI("Session::UserDataFolder");
  // Paths are UTF-8 and need this conversion; FrameText would read the bytes in the code page and
  // spoil any character outside ASCII.
  return CString(win32::Utf8ToUtf16(c_.GetUserPath()));
}
CString FrameSession::MakeUniqueUserFileName(LPCWSTR ext) {
  FRAME_UI("Session::MakeUniqueUserFileName");
  const std::string folder = session_detail::NativePath(c_.GetUserPath());
  // NativePath gives an empty text for a folder it cannot map. That case and a null extension both
  // end in an empty name, which callers must check for.
  if (folder.empty() || !ext) return CString();
  return CString(win32::Utf8ToUtf16(directory::MakeUniqueUserFileName(folder, win32::Utf16ToUtf8(ext))));
}
int FrameSession::EditionMode() const {
  FRAME_UI("Session::EditionMode");
  return EditionModeOf(tpx::product_flavor());
}
int FrameSession::SessionNumber() const {
  FRAME_UI("Session::SessionNumber");
  // The process id tells apart clients that run on the machine at the same time.
  return static_cast<int>(GetCurrentProcessId());
}

bool FrameSession::IsPresenceActive() const {
  FRAME_UI("Session::IsPresenceActive");
  return c_.IsPresenceActive();
}
bool FrameSession::IsPhoneAvailable() const {
  FRAME_UI("Session::IsPhoneAvailable");
  return c_.IsPhoneAvailable();
}
std::optional<CString> FrameSession::GetTenant() const {
  FRAME_UI("Session::GetTenant");
  // Each call reads the entry again and, on success, also updates the tenant the session
  // remembers. No value means the read failed.
  const std::optional<std::string> tenant = c_.GetTenant();
  if (!tenant) return std::nullopt;
  return FrameText(*tenant);
}
CString FrameSession::GetDatabaseName(int index) const {
  FRAME_UI("Session::GetDatabaseName");
  return FrameText(c_.DatabaseName(index));
}

bool FrameSession::FindGroup(LPCWSTR name, int* index) const {
  FRAME_UI("Session::FindGroup");
  // Starts at -1 so that a name not found is recognised without looking at FindGroup's own result.
  // The caller's index then receives -1 as well.
  int found = -1;
  c_.FindGroup(FrameNarrowText(name), &found);
  if (index) *index = found;
  return found >= 0;
}
DWORD FrameSession::GroupFlags(int index) const {
  FRAME_UI("Session::GroupFlags");
  return c_.GroupFlags(index);
}
void FrameSession::SetGroupFlags(int index, DWORD flags) {
  FRAME_UI("Session::SetGroupFlags");
  c_.SetGroupFlags(index, flags);
}
// Builds a separate copy in the order of the session's list, so later changes to the groups do not
// show in a vector already handed out.
std::vector<client::GroupRecord> FrameSession::Groups() const {
  FRAME_UI("Session::Groups");
  std::vector<client::GroupRecord> out;
  for (const SessionGroup& g : c_.GroupList())
    out.push_back({g.flags, g.isPrivate != 0, FrameText(g.name), FrameText(g.displayName)});
  return out;
}
void FrameSession::UpdateGroupList() {
  FRAME_UI("Session::UpdateGroupList");
  c_.UpdateGroupList();
}

// Maps each target to the request for its own database. WaitForSync takes the same targets and
// gives the matching result.
void FrameSession::Sync(client::SyncTarget target) {
  FRAME_UI("Session::Sync");
  switch (target) {
    case client::SyncTarget::Public: c_.SyncCorrel(); return;
    case client::SyncTarget::System: c_.SyncCorrelSys(); return;
    case client::SyncTarget::Private: c_.SyncCorrelPrivate(); return;
    case client::SyncTarget::CallList: c_.SyncCorrelPhone(); return;
  }
}
void FrameSession::SyncDatabase(LPCWSTR databaseName) {
  FRAME_UI("Session::SyncDatabase");
  c_.SyncDatabase(FrameNarrowText(databaseName));
}
bool FrameSession::WaitForSync(client::SyncTarget target) {
  FRAME_UI("Session::WaitForSync");
  switch (target) {
    case client::SyncTarget::Public: return c_.WaitForCorrelSync();
    case client::SyncTarget::System: return c_.WaitForCorrelSysSync();
    case client::SyncTarget::Private: return c_.WaitForCorrelPrivateSync();
    // The call list has no waiting call here: its flag is looked at once and the answer comes back
    // immediately. A flag of 0 gives false.
    case client::SyncTarget::CallList: return SyncFlag(SyncDb::CorrelPhone) > 0;
  }
  // Reached only by a value outside the four targets.
  return false;
}
void FrameSession::SyncOutbox() {
  FRAME_UI("Session::SyncOutbox");
  c_.SyncOutbox();
}
void FrameSession::InboxPolling() {
  FRAME_UI("Session::InboxPolling");
  c_.InboxPolling();
}
bool FrameSession::UpdateRulesForFolder(bool deleteFolder, LPCWSTR oldPath, LPCWSTR newPath) {
  FRAME_UI("Session::UpdateRulesForFolder");
  const std::string oldFolder = FrameNarrowText(oldPath);
  // For a deletion the new path is not used and may be null.
  return deleteFolder ? c_.DeleteRulesFolder(oldFolder) : c_.RenameRulesFolder(oldFolder, FrameNarrowText(newPath));
}

DWORD FrameSession::NewDocumentNumber() {
  FRAME_UI("Session::NewDocumentNumber");
  // Starts at 0, which is what the caller gets if the connection does not fill in a number.
  std::int32_t number = 0;
  c_.NewDocumentNumber(number);
  return static_cast<DWORD>(number);
}

// The list takes windows as they come: one registered twice is held twice and needs two releases.
void FrameSession::RegisterFetchWindow(HWND window) {
  FRAME_UI("Session::RegisterFetchWindow");
  std::lock_guard lock(fetchLock_);
  fetchWindows_.push_back(window);
}
void FrameSession::ReleaseFetchWindow(HWND window) {
  FRAME_UI("Session::ReleaseFetchWindow");
  std::lock_guard lock(fetchLock_);
  const auto it = std::find(fetchWindows_.begin(), fetchWindows_.end(), window);
  // Removes one entry at most, and releasing an unknown window does nothing.
  if (it != fetchWindows_.end()) fetchWindows_.erase(it);
}
// Returns a copy made under the lock, so the caller can go through it while windows register or
// leave. Unlike its neighbours it has no thread check, and the lock is what protects the list when
// another thread calls.
std::vector<HWND> FrameSession::FetchWindows() const {
  std::lock_guard lock(fetchLock_);
  return fetchWindows_;
}
// The pointer is borrowed, so the object must stay alive while it is set here. Null makes
// RequestFetch return false.
void FrameSession::SetReceivedDocuments(mailbox::ReceivedDocuments* received) { received_ = received; }
bool FrameSession::RequestFetch(DWORD mid) {
  FRAME_UI("Session::RequestFetch");
  // Mid 0 names no message: nothing would arrive for a waiting window.
  if (!received_ || mid == 0) return false;
  directory::JRNREC record = directory::JRNREC::Ask();
  // The journal must know the message first, since the fetch works from the record and not from
  // the bare number.
  if (!directory::GetJournalRecord(mid, record, 39)) return false;
  return received_->FetchDocument(record, true, nullptr);
}

void FrameSession::UserActivity() {
  FRAME_UI("Session::UserActivity");
  NoteInputActivity();
}

#undef FRAME_UI

// The static is built on the first call, which is also when Connection::Instance is asked for, and
// every later call gets the same object.
FrameSession& ConnectionFrameSession() {
  static FrameSession session(Connection::Instance());
  return session;
}

// The framework receives a plain pointer; it stays valid because the static object lives until the
// program ends.
void InstallFrameSession() { client::InstallSession(&ConnectionFrameSession()); }

}  // namespace session
