// Recording objects of the main frame, application and session services: a test sets their
// state through the public fields, installs them (client::ScopedServices) and reads the calls
// they received. Every operation checks the user-interface thread first.
#pragma once

#include <map>
#include <set>

#include "client_framework/services.h"
#include "client_standins/call_log.h"

namespace doubles {

// A fresh object describes a frame with no window, no preview and no listeners, whose open calls
// are set to succeed; a test changes only the fields its case depends on.
class RecordingMainFrame : public client::MainFrameServices {
 public:
  // State the answers come from.
  HWND window = nullptr;
  // A plain pointer, like the window handle above: the class has no destructor that would release
  // either, so the test that created them also destroys them.
  CWnd* previewFrame = nullptr;
  int previewKind = 0;
  // A set, so several messages can count as shown at the same time.
  std::set<DWORD> previewMids;
  // These results start as true; a test sets one to false to lead the calling code into its
  // failure branch.
  bool openJournalResult = true;
  bool openBrowserResult = true;
  bool active = false;
  // The braces zero the structure, its length member included, so a test that needs a real
  // placement fills in all of it.
  WINDOWPLACEMENT placement{};
  bool closingNormally = false;
  bool frameBorder = false;
  int mutexNumber = 0;
  // Unlike a set, a vector keeps the order of its entries and can hold the same window twice, so a
  // test can tell a repeated registration from a single one.
  std::vector<HWND> documentListeners;
  // Belongs to this object; the application and session objects have their own. It is not mutable,
  // so the const queries below have only const access to it.
  standins::CallLog log;

  // From here on each method overrides one of the service interface, so a signature changed there
  // stops the build here instead of leaving a method that nobody calls.
  HWND Window() const override;
  CWnd* GetPreviewFrame() override;
  int PreviewDocumentKind() const override;
  bool IsShownInPreview(DWORD mid) const override;
  void ClearPreview() override;
  void ShowNoPreview(UINT stringId) override;
  void InsertViewMenu(CWnd* view, UINT popupMenuId, LPCWSTR caption) override;
  void InsertPreviewMenu(UINT menuId) override;
  bool OpenJournalFile(int boxKindOrType, DWORD mid, bool previewOnly, bool check, bool newWindow,
                       LPCWSTR calendarDatabase) override;
  void RemoveListItem(LPCWSTR name) override;
  void RemoveServerListItem(LPCWSTR name) override;
  void UpdateJournalEntry(DWORD documentNumber) override;
  void AddTrashEntry(DWORD mid) override;
  void MarkListsForRefresh(bool inbox, bool journal) override;
  void RemoveOpenMessage(DWORD mid) override;
  void ActivateFrame(CWnd* frame) override;
  void OpenAgenda(bool dock) override;
  bool OpenBrowser(LPCWSTR urlOrFile, bool inPreview) override;
  void RefreshListViews() override;
  void AddDocumentListener(HWND h) override;
  void RemoveDocumentListener(HWND h) override;
  bool IsActive() const override;
  void SetActive(bool value) override;
  WINDOWPLACEMENT StoredPlacement() const override;
  bool ClosingNormally() const override;
  bool FrameBorder() const override;
  int MutexNumber() const override;
};

// Holds a mutex and so can be neither copied nor moved; code that uses it has to refer to this one
// object.
class RecordingApp : public client::AppServices {
 public:
  client::AppSettings settings;
  bool closing = false;
  bool startupSyncDone = false;
  HFONT agendaFont = nullptr;
  int screenColorCount = -1;
  int platformClass = 7;
  bool oldRichEdit = false;
  client::EditorFormat editorFormat;
  // Starts empty, so a test enters the formats its code will ask for. ClipboardFormat is const and
  // cannot add an entry while looking one up.
  std::map<client::ClipFormat, UINT> clipboardFormats;
  bool openContactResult = true;
  bool newAppointmentResult = true;
  // Numbers: the display form is "display:" + number, the normalized form "norm:" + number; a
  // number listed here cannot be normalized.
  std::set<std::string> unconvertibleNumbers;
  standins::CallLog log;

  // Returned by value: a caller keeps a snapshot, and a later change to the settings field reaches
  // it only when it asks again.
  client::AppSettings Settings() const override;
  void JournalOptionsChanged() override;
  bool IsClosing() const override;
  bool StartupSyncDone() const override;
  HFONT AgendaFont() const override;
  int ScreenColorCount() const override;
  int PlatformClass() const override;
  bool OldRichEdit() const override;
  client::EditorFormat LastEditorFormat() const override;
  void SetLastEditorFormat(const client::EditorFormat& format) override;
  // Handed out by reference, so that all callers lock the same mutex; this object must outlive
  // every lock taken on it.
  std::mutex& DelayedOpenMutex() override;
  UINT ClipboardFormat(client::ClipFormat format) const override;
  bool OpenContactWindow(LPCWSTR nameOrKey, bool isPrivate, LPCWSTR address, LPCWSTR group) override;
  // An absent start or end is distinct from time 0, which is a valid time.
  bool NewAppointment(LPCWSTR owner, std::optional<std::time_t> start, std::optional<std::time_t> end) override;
  void NewMessage(UINT command, const std::string& recipient) override;
  std::string LocalizeNumberForUser(const std::string& number, const std::string& user) override;
  std::string NormalizeNumberForUser(const std::string& number, const std::string& user) override;
  // Success comes back as the result and the number through normalized: "123" becomes "norm:123"
  // unless it is listed in unconvertibleNumbers. Callers should look at the result before using
  // the text.
  bool NormalizeNumberOrReport(const std::string& number, const std::string& user, HWND owner,
                               std::string& normalized, const char* field) override;

 private:
  std::mutex delayedOpen_;
};

// Starts with login state 1 and layouts fetched, but without privileges, groups or synchronised
// databases. Like the application object, it cannot be copied because of its mutex.
class RecordingSession : public client::SessionServices {
 public:
  int loginState = 1;
  bool logoutInProgress = false;
  // Empty at first, so a test grants each privilege that the code under test asks for.
  std::set<client::Privilege> privileges;
  bool ctiJournal = false;
  bool layoutsFetched = true;
  // The user data folder is where MakeUniqueUserFileName creates real files, so a test points it
  // at an existing, writable directory before such a call.
  CString profileName, userName, nodeName, privateTag, userDataFolder;
  int editionMode = 0;
  int sessionNumber = 1;
  bool presenceActive = false;
  bool phoneAvailable = false;
  // No value and an empty name are two different answers, and a test can set up either.
  std::optional<CString> tenant;
  // Only the indices 0 and 1 exist.
  CString databases[2] = {u"correl", u""};
  std::vector<client::GroupRecord> groups;
  // The databases that count as synchronised (the waits answer from it).
  std::set<client::SyncTarget> synced;
  bool updateRulesResult = true;
  bool fetchResult = true;
  DWORD documentNumber = 0;
  std::vector<HWND> fetchWindows;
  standins::CallLog log;

  int LoginState() const override;
  bool LogoutInProgress() const override;
  bool HasPrivilege(client::Privilege p) const override;
  void GetPriviliges() override;
  bool CtiJournal() const override;
  bool LayoutsFetched() const override;
  CString ProfileName() const override;
  CString UserName() const override;
  CString NodeName() const override;
  CString PrivateDirectoryTag() const override;
  CString UserDataFolder() const override;
  // "<ext>NNNNN.<ext>" in userDataFolder, numbered from 1 on, created exclusively.
  CString MakeUniqueUserFileName(LPCWSTR ext) override;
  int EditionMode() const override;
  int SessionNumber() const override;
  std::mutex& JournalMutex() override;
  bool IsPresenceActive() const override;
  bool IsPhoneAvailable() const override;
  std::optional<CString> GetTenant() const override;
  CString GetDatabaseName(int index) const override;
  // The index stands for a position in the group list and is what GroupFlags and SetGroupFlags
  // take, so it loses its meaning once the list is reordered or shortened.
  bool FindGroup(LPCWSTR name, int* index) const override;
  DWORD GroupFlags(int index) const override;
  void SetGroupFlags(int index, DWORD flags) override;
  // Gives a copy; changing flags in it leaves the session's own records as they were, which is
  // what SetGroupFlags is for.
  std::vector<client::GroupRecord> Groups() const override;
  void UpdateGroupList() override;
  void Sync(client::SyncTarget target) override;
  void SyncDatabase(LPCWSTR databaseName) override;
  // The outcome depends on the synced set rather than on a real synchronisation, so a test decides
  // it by putting the target in or leaving it out before the call.
  bool WaitForSync(client::SyncTarget target) override;
  void SyncOutbox() override;
  void InboxPolling() override;
  bool UpdateRulesForFolder(bool deleteFolder, LPCWSTR oldPath, LPCWSTR newPath) override;
  DWORD NewDocumentNumber() override;
  void RegisterFetchWindow(HWND window) override;
  void ReleaseFetchWindow(HWND window) override;
  bool RequestFetch(DWORD mid) override;
  void UserActivity() override;

 private:
  // The object behind JournalMutex, one for each session object, so two sessions in a test do not
  // block each other.
  std::mutex journal_;
};

}  // namespace doubles
