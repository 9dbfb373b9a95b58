/*
 * Test doubles for the main frame, the application and the session: queries answer from fields
 * that a test sets, commands write their name and arguments to the log, and some do both, logging
 * first and then returning a preset result. Apart from the mutex accessors and the number
 * conversions, the methods begin by passing their service and method name to
 * client::CheckUiThread. A few calls also change state that later queries read, such as the
 * preview set, the active flag, the group flags and the document number. MakeUniqueUserFileName is
 * the exception that works on the real disk.
 */
#include "client_doubles/recording_services.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "client_framework/ui_thread.h"
#include "win32/utf.h"

namespace doubles {
namespace {
// Case-insensitive comparison of group names (ASCII letters; the directory's names are).
bool RecordingSameName(const CString& a, LPCWSTR b) {
  // A null name counts as empty, so it matches only a group whose own name is empty.
  const std::u16string_view x(a.GetString()), y(b ? b : u"");
  // The form of std::equal with both end iterators also compares the lengths: "Sales" does not
  // match "Sales2", and neither view is read past its end.
  return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](char16_t p, char16_t q) {
    // Only a to z are shifted, so 'b' (98) becomes 'B' (66); an accented letter must match
    // exactly.
    auto up = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
    return up(p) == up(q);
  });
}
}  // namespace

// The label carries the service's name, not the class's. The macro is undefined again at the end,
// and the call sites supply the semicolon.
#define STANDIN_UI(name) client::CheckUiThread(name)

// ---- main frame

HWND RecordingMainFrame::Window() const { STANDIN_UI("MainFrame::Window"); return window; }
CWnd* RecordingMainFrame::GetPreviewFrame() { STANDIN_UI("MainFrame::GetPreviewFrame"); return previewFrame; }
int RecordingMainFrame::PreviewDocumentKind() const { STANDIN_UI("MainFrame::PreviewDocumentKind"); return previewKind; }
bool RecordingMainFrame::IsShownInPreview(DWORD mid) const {
  STANDIN_UI("MainFrame::IsShownInPreview");
  return previewMids.count(mid) != 0;
}
void RecordingMainFrame::ClearPreview() {
  STANDIN_UI("MainFrame::ClearPreview");
  // From here on IsShownInPreview answers false for every mid until the set is filled again.
  previewMids.clear();
  log.Add("ClearPreview");
}
void RecordingMainFrame::ShowNoPreview(UINT stringId) { STANDIN_UI("MainFrame::ShowNoPreview"); log.Add("ShowNoPreview", stringId); }
void RecordingMainFrame::InsertViewMenu(CWnd* view, UINT popupMenuId, LPCWSTR caption) {
  STANDIN_UI("MainFrame::InsertViewMenu");
  log.Add("InsertViewMenu", view, popupMenuId, caption);
}
void RecordingMainFrame::InsertPreviewMenu(UINT menuId) { STANDIN_UI("MainFrame::InsertPreviewMenu"); log.Add("InsertPreviewMenu", menuId); }
bool RecordingMainFrame::OpenJournalFile(int boxKindOrType, DWORD mid, bool previewOnly, bool check, bool newWindow,
                                         LPCWSTR calendarDatabase) {
  STANDIN_UI("MainFrame::OpenJournalFile");
  // Logged before the preset result is returned, so an open that is told to fail still leaves its
  // entry. previewMids is not touched: a test that wants IsShownInPreview to answer true must fill
  // the set itself.
  log.Add("OpenJournalFile", boxKindOrType, mid, previewOnly, check, newWindow, calendarDatabase);
  return openJournalResult;
}
void RecordingMainFrame::RemoveListItem(LPCWSTR name) { STANDIN_UI("MainFrame::RemoveListItem"); log.Add("RemoveListItem", name); }
void RecordingMainFrame::RemoveServerListItem(LPCWSTR name) {
  STANDIN_UI("MainFrame::RemoveServerListItem");
  log.Add("RemoveServerListItem", name);
}
void RecordingMainFrame::UpdateJournalEntry(DWORD documentNumber) {
  STANDIN_UI("MainFrame::UpdateJournalEntry");
  log.Add("UpdateJournalEntry", documentNumber);
}
void RecordingMainFrame::AddTrashEntry(DWORD mid) { STANDIN_UI("MainFrame::AddTrashEntry"); log.Add("AddTrashEntry", mid); }
void RecordingMainFrame::MarkListsForRefresh(bool inbox, bool journal) {
  STANDIN_UI("MainFrame::MarkListsForRefresh");
  log.Add("MarkListsForRefresh", inbox, journal);
}
void RecordingMainFrame::RemoveOpenMessage(DWORD mid) {
  STANDIN_UI("MainFrame::RemoveOpenMessage");
  log.Add("RemoveOpenMessage", mid);
}
void RecordingMainFrame::ActivateFrame(CWnd* frame) { STANDIN_UI("MainFrame::ActivateFrame"); log.Add("ActivateFrame", frame); }
void RecordingMainFrame::OpenAgenda(bool dock) { STANDIN_UI("MainFrame::OpenAgenda"); log.Add("OpenAgenda", dock); }
bool RecordingMainFrame::OpenBrowser(LPCWSTR urlOrFile, bool inPreview) {
  STANDIN_UI("MainFrame::OpenBrowser");
  log.Add("OpenBrowser", urlOrFile, inPreview);
  return openBrowserResult;
}
void RecordingMainFrame::RefreshListViews() { STANDIN_UI("MainFrame::RefreshListViews"); log.Add("RefreshListViews"); }
void RecordingMainFrame::AddDocumentListener(HWND h) {
  STANDIN_UI("MainFrame::AddDocumentListener");
  documentListeners.push_back(h);  // no test for duplicates, as the frame's array
}
void RecordingMainFrame::RemoveDocumentListener(HWND h) {
  STANDIN_UI("MainFrame::RemoveDocumentListener");
  auto it = std::find(documentListeners.begin(), documentListeners.end(), h);
  // Takes out the first match only, so a window added twice stays registered once after one
  // removal. An unknown handle is ignored; erasing end() would be undefined.
  if (it != documentListeners.end()) documentListeners.erase(it);
}
bool RecordingMainFrame::IsActive() const { STANDIN_UI("MainFrame::IsActive"); return active; }
// Leaves no log entry; the change shows only through the field and IsActive.
void RecordingMainFrame::SetActive(bool value) { STANDIN_UI("MainFrame::SetActive"); active = value; }
WINDOWPLACEMENT RecordingMainFrame::StoredPlacement() const { STANDIN_UI("MainFrame::StoredPlacement"); return placement; }
bool RecordingMainFrame::ClosingNormally() const { STANDIN_UI("MainFrame::ClosingNormally"); return closingNormally; }
bool RecordingMainFrame::FrameBorder() const { STANDIN_UI("MainFrame::FrameBorder"); return frameBorder; }
int RecordingMainFrame::MutexNumber() const { STANDIN_UI("MainFrame::MutexNumber"); return mutexNumber; }

// ---- application

client::AppSettings RecordingApp::Settings() const { STANDIN_UI("App::Settings"); return settings; }
void RecordingApp::JournalOptionsChanged() { STANDIN_UI("App::JournalOptionsChanged"); log.Add("JournalOptionsChanged"); }
bool RecordingApp::IsClosing() const { STANDIN_UI("App::IsClosing"); return closing; }
bool RecordingApp::StartupSyncDone() const { STANDIN_UI("App::StartupSyncDone"); return startupSyncDone; }
HFONT RecordingApp::AgendaFont() const { STANDIN_UI("App::AgendaFont"); return agendaFont; }
int RecordingApp::ScreenColorCount() const { STANDIN_UI("App::ScreenColorCount"); return screenColorCount; }
int RecordingApp::PlatformClass() const { STANDIN_UI("App::PlatformClass"); return platformClass; }
bool RecordingApp::OldRichEdit() const { STANDIN_UI("App::OldRichEdit"); return oldRichEdit; }
client::EditorFormat RecordingApp::LastEditorFormat() const { STANDIN_UI("App::LastEditorFormat"); return editorFormat; }
// Replaces the stored format without logging it; LastEditorFormat then hands out a copy of it.
void RecordingApp::SetLastEditorFormat(const client::EditorFormat& format) {
  STANDIN_UI("App::SetLastEditorFormat");
  editorFormat = format;
}
// Hands out the member itself, so that all callers lock the same mutex; locking is left to them,
// and the reference is good only as long as this object lives.
std::mutex& RecordingApp::DelayedOpenMutex() { return delayedOpen_; }  // shared with workers by design
UINT RecordingApp::ClipboardFormat(client::ClipFormat format) const {
  STANDIN_UI("App::ClipboardFormat");
  // A format without an entry answers 0, which is no valid clipboard format; looking it up adds
  // nothing to the map.
  auto it = clipboardFormats.find(format);
  return it == clipboardFormats.end() ? 0 : it->second;
}
bool RecordingApp::OpenContactWindow(LPCWSTR nameOrKey, bool isPrivate, LPCWSTR address, LPCWSTR group) {
  STANDIN_UI("App::OpenContactWindow");
  log.Add("OpenContactWindow", nameOrKey, isPrivate, address, group);
  return openContactResult;
}
bool RecordingApp::NewAppointment(LPCWSTR owner, std::optional<std::time_t> start, std::optional<std::time_t> end) {
  STANDIN_UI("App::NewAppointment");
  // An absent time is logged as "none", so it stays distinct from a time of 0, which is logged as
  // "0".
  log.Add("NewAppointment", owner, start ? std::to_string(*start) : std::string("none"),
          end ? std::to_string(*end) : std::string("none"));
  return newAppointmentResult;
}
void RecordingApp::NewMessage(UINT command, const std::string& recipient) {
  STANDIN_UI("App::NewMessage");
  // Without a recipient the entry holds the command alone, not the command and an empty string;
  // expected log entries must follow that.
  if (recipient.empty()) log.Add("NewMessage", command);
  else log.Add("NewMessage", command, recipient);
}
// The prefix shows a test that a number went through this conversion: "030" becomes "display:030".
// The user is logged but has no influence on the result.
std::string RecordingApp::LocalizeNumberForUser(const std::string& number, const std::string& user) {
  log.Add("LocalizeNumberForUser", number, user);
  return "display:" + number;
}
std::string RecordingApp::NormalizeNumberForUser(const std::string& number, const std::string& user) {
  log.Add("NormalizeNumberForUser", number, user);
  // A number listed as unconvertible comes back unchanged, with no other sign of failure. An empty
  // number that is not listed becomes "norm:", unlike in NormalizeNumberOrReport, which keeps it
  // empty.
  return unconvertibleNumbers.count(number) ? number : "norm:" + number;
}
bool RecordingApp::NormalizeNumberOrReport(const std::string& number, const std::string& user, HWND owner,
                                           std::string& normalized, const char* field) {
  // The owner is logged only as present or not, since a window handle's value would differ from
  // run to run. A null field name is logged as an empty string.
  log.Add("NormalizeNumberOrReport", number, user, owner != nullptr, field ? field : "");
  // On failure `normalized` keeps whatever the caller had in it, so the result must be checked
  // before it is used.
  if (unconvertibleNumbers.count(number)) return false;
  // An empty number is a success with an empty result, while "123" gives "norm:123".
  normalized = number.empty() ? number : "norm:" + number;
  return true;
}

// ---- session

int RecordingSession::LoginState() const { STANDIN_UI("Session::LoginState"); return loginState; }
bool RecordingSession::LogoutInProgress() const { STANDIN_UI("Session::LogoutInProgress"); return logoutInProgress; }
bool RecordingSession::HasPrivilege(client::Privilege p) const {
  STANDIN_UI("Session::HasPrivilege");
  return privileges.count(p) != 0;
}
// Only logs the request: `privileges` is not filled here, so HasPrivilege goes on answering from
// what the test put there.
void RecordingSession::GetPriviliges() { STANDIN_UI("Session::GetPriviliges"); log.Add("GetPriviliges"); }
bool RecordingSession::CtiJournal() const { STANDIN_UI("Session::CtiJournal"); return ctiJournal; }
bool RecordingSession::LayoutsFetched() const { STANDIN_UI("Session::LayoutsFetched"); return layoutsFetched; }
CString RecordingSession::ProfileName() const { STANDIN_UI("Session::ProfileName"); return profileName; }
CString RecordingSession::UserName() const { STANDIN_UI("Session::UserName"); return userName; }
CString RecordingSession::NodeName() const { STANDIN_UI("Session::NodeName"); return nodeName; }
CString RecordingSession::PrivateDirectoryTag() const { STANDIN_UI("Session::PrivateDirectoryTag"); return privateTag; }
CString RecordingSession::UserDataFolder() const { STANDIN_UI("Session::UserDataFolder"); return userDataFolder; }
// Reserves the name by creating the file, so the path returned belongs to an empty file that
// already exists. Nothing here deletes it.
CString RecordingSession::MakeUniqueUserFileName(LPCWSTR ext) {
  STANDIN_UI("Session::MakeUniqueUserFileName");
  const std::string folder = win32::Utf16ToUtf8(userDataFolder.GetString());
  const std::string e = win32::Utf16ToUtf8(ext ? ext : u"");
  // An empty folder skips the loop altogether; otherwise the path would begin at the file system's
  // root.
  for (int n = 1; n <= 99999 && !folder.empty(); ++n) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%05d", n);
    // The extension serves twice, as the start of the name and as its ending: "msg" with n = 1
    // gives "msg00001.msg" in the user's folder.
    const std::string name = folder + "/" + e + digits + "." + e;
    // O_EXCL makes the test for an existing file and its creation one step, so two callers, even
    // in different processes, cannot get the same name.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return CString(win32::Utf8ToUtf16(name));
    }
    // Only a name already taken is worth another number. Other errors, such as a missing folder,
    // would come back for each number, so they end the search.
    if (errno != EEXIST) break;
  }
  // Empty when there is no folder, when creation failed, or when all 99999 numbers are taken.
  return CString();
}
int RecordingSession::EditionMode() const { STANDIN_UI("Session::EditionMode"); return editionMode; }
int RecordingSession::SessionNumber() const { STANDIN_UI("Session::SessionNumber"); return sessionNumber; }
std::mutex& RecordingSession::JournalMutex() { return journal_; }  // shared with workers by design
bool RecordingSession::IsPresenceActive() const { STANDIN_UI("Session::IsPresenceActive"); return presenceActive; }
bool RecordingSession::IsPhoneAvailable() const { STANDIN_UI("Session::IsPhoneAvailable"); return phoneAvailable; }
std::optional<CString> RecordingSession::GetTenant() const { STANDIN_UI("Session::GetTenant"); return tenant; }
CString RecordingSession::GetDatabaseName(int index) const {
  STANDIN_UI("Session::GetDatabaseName");
  // Two names are held, at 0 and 1; another index, such as -1 or 2, gives an empty string instead
  // of reading outside them.
  return index == 0 || index == 1 ? databases[index] : CString();
}
// The first match wins if names repeat. `index` may be null, and it is left unwritten when no
// group matches; the value fits GroupFlags and SetGroupFlags as long as `groups` keeps its order.
bool RecordingSession::FindGroup(LPCWSTR name, int* index) const {
  STANDIN_UI("Session::FindGroup");
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (RecordingSameName(groups[i].name, name)) {
      if (index) *index = static_cast<int>(i);
      return true;
    }
  }
  return false;
}
DWORD RecordingSession::GroupFlags(int index) const {
  STANDIN_UI("Session::GroupFlags");
  // The sign is tested before the cast, which would turn -1 into a huge number. The answer 0 can
  // mean a group without flags or no such group.
  return index >= 0 && static_cast<std::size_t>(index) < groups.size() ? groups[index].flags : 0;
}
void RecordingSession::SetGroupFlags(int index, DWORD flags) {
  STANDIN_UI("Session::SetGroupFlags");
  // An index outside the list is ignored silently, with neither a change nor a log entry.
  if (index >= 0 && static_cast<std::size_t>(index) < groups.size()) groups[index].flags = flags;
}
// The caller gets a copy; flags changed in it do not reach the session, for which there is
// SetGroupFlags.
std::vector<client::GroupRecord> RecordingSession::Groups() const { STANDIN_UI("Session::Groups"); return groups; }
void RecordingSession::UpdateGroupList() { STANDIN_UI("Session::UpdateGroupList"); log.Add("UpdateGroupList"); }
// Logs the target without adding it to `synced`, so a Sync alone does not make WaitForSync
// succeed.
void RecordingSession::Sync(client::SyncTarget target) { STANDIN_UI("Session::Sync"); log.Add("Sync", target); }
void RecordingSession::SyncDatabase(LPCWSTR databaseName) {
  STANDIN_UI("Session::SyncDatabase");
  log.Add("SyncDatabase", databaseName);
}
// Does not wait: it answers at once whether the test listed the target in `synced`.
bool RecordingSession::WaitForSync(client::SyncTarget target) {
  STANDIN_UI("Session::WaitForSync");
  log.Add("WaitForSync", target);
  return synced.count(target) != 0;
}
void RecordingSession::SyncOutbox() { STANDIN_UI("Session::SyncOutbox"); log.Add("SyncOutbox"); }
void RecordingSession::InboxPolling() { STANDIN_UI("Session::InboxPolling"); log.Add("InboxPolling"); }
bool RecordingSession::UpdateRulesForFolder(bool deleteFolder, LPCWSTR oldPath, LPCWSTR newPath) {
  STANDIN_UI("Session::UpdateRulesForFolder");
  log.Add("UpdateRulesForFolder", deleteFolder, oldPath, newPath);
  return updateRulesResult;
}
// Counts up before answering, so a field preset to 100 gives 101 and then 102.
DWORD RecordingSession::NewDocumentNumber() { STANDIN_UI("Session::NewDocumentNumber"); return ++documentNumber; }
void RecordingSession::RegisterFetchWindow(HWND window) {
  STANDIN_UI("Session::RegisterFetchWindow");
  fetchWindows.push_back(window);
}
void RecordingSession::ReleaseFetchWindow(HWND window) {
  STANDIN_UI("Session::ReleaseFetchWindow");
  // Removes every entry of the window, however often it was registered, unlike
  // RemoveDocumentListener, which takes out one. An unknown window changes nothing.
  fetchWindows.erase(std::remove(fetchWindows.begin(), fetchWindows.end(), window), fetchWindows.end());
}
// Logs and answers the preset result; the windows in fetchWindows are not notified.
bool RecordingSession::RequestFetch(DWORD mid) {
  STANDIN_UI("Session::RequestFetch");
  log.Add("RequestFetch", mid);
  return fetchResult;
}
void RecordingSession::UserActivity() { STANDIN_UI("Session::UserActivity"); log.Add("UserActivity"); }

#undef STANDIN_UI

}  // namespace doubles
