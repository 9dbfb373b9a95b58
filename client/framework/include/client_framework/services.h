// What the window framework and the message store views use of the client shell: the main
// frame's operations beyond the docking frame's own virtuals, the application object's settings
// and process-wide values, and the session. The shell installs one object of each; programs
// without a main frame (the connection applet, the ActiveX controls) install none or their own,
// and callers check for null. All three are used on the user-interface thread only (checked in
// debug builds, see ui_thread.h).
#pragma once

#include <cstdint>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "afxwin.h"

namespace client {

// ---- Main frame --------------------------------------------------------------------------------

class MainFrameServices {
 public:
  virtual ~MainFrameServices() = default;

  // The main frame's window: the target of "VELDRA!" posts.
  virtual HWND Window() const = 0;

  // Preview: the frame in the preview place when it is a message frame, else null; the kind of
  // document shown there (39 = web page); whether the entry is shown; command 1077 (clear).
  virtual CWnd* GetPreviewFrame() = 0;
  virtual int PreviewDocumentKind() const = 0;
  virtual bool IsShownInPreview(DWORD mid) const = 0;
  virtual void ClearPreview() = 0;
  // Shows the no-preview frame with the text of the string.
  virtual void ShowNoPreview(UINT stringId) = 0;

  // A view's popup menu into the main menu bar (position 3), and the preview's.
  virtual void InsertViewMenu(CWnd* view, UINT popupMenuId, LPCWSTR caption) = 0;
  virtual void InsertPreviewMenu(UINT menuId) = 0;

  // Opens the message of a journal entry in the preview or a new message frame; false (logged)
  // when it fails. `calendarDatabase` selects the journal store of an agenda entry, else null.
  virtual bool OpenJournalFile(int boxKindOrType, DWORD mid, bool previewOnly, bool check, bool newWindow,
                               LPCWSTR calendarDatabase) = 0;
  // Removes the row of that name (case-insensitive) from the main list frame's active view / the
  // server-folder list frame's.
  virtual void RemoveListItem(LPCWSTR name) = 0;
  virtual void RemoveServerListItem(LPCWSTR name) = 0;
  // A document just queued in the outbox / a server-journal entry, handed to every journal view.
  virtual void UpdateJournalEntry(DWORD documentNumber) = 0;
  virtual void AddTrashEntry(DWORD mid) = 0;
  // Marks the inbox list and the journal list for a refresh at the frame's next update.
  virtual void MarkListsForRefresh(bool inbox, bool journal) = 0;
  // The ids of messages that have an open send document: a document's id leaves when it closes.
  virtual void RemoveOpenMessage(DWORD mid) = 0;

  // Selects the tab of the frame in the dock node that holds it.
  virtual void ActivateFrame(CWnd* frame) = 0;
  // Opens the agenda of "ADMINISTRATOR" in a new extra frame (none free: nothing happens).
  virtual void OpenAgenda(bool dock) = 0;
  // Shows a URL or file in the preview or a browser frame, or opens it with the shell.
  virtual bool OpenBrowser(LPCWSTR urlOrFile, bool inPreview) = 0;
  // Command 38217 to every open list view (after synchronisation events).
  virtual void RefreshListViews() = 0;
  // Windows told (codes 0 and 1 relayed with the mid) when a document arrives.
  virtual void AddDocumentListener(HWND window) = 0;
  virtual void RemoveDocumentListener(HWND window) = 0;

  // Flags and values of the frame.
  virtual bool IsActive() const = 0;
  virtual void SetActive(bool active) = 0;
  virtual WINDOWPLACEMENT StoredPlacement() const = 0;
  virtual bool ClosingNormally() const = 0;
  virtual bool FrameBorder() const = 0;
  // The number in the names of the frame's mutexes and of the printing and forwarding events.
  virtual int MutexNumber() const = 0;
};

// ---- Application object ------------------------------------------------------------------------

// The application settings that the framework and the views read.
struct AppSettings {
  bool treeToolbar = true;              // tbTree
  bool communicationsBarAutoHide = false;  // bCommunicationsBarAutoHide
  bool startingUp = false;              // frames skip SetDockInfo
  int printFitMode = 0;
  int printOverlap = 0;
  int printInfoPosition = 0;
  int printLeftMargin = 0;
  DWORD sendOptions[4] = {};
  int standardControlHeight = 0;
  DWORD newMessageType = 4;             // 4, 11, 14, 64, 0x40000000 or 0xB2C000C0
  bool htmlAllowed = true;
  bool mergeCalls = false;
  bool showCorrespondenceOnCall = false;  // "Show Correspondence on Call"
  bool unreadPreview = false;
  bool readPreview = false;
  bool subjectInSecondLine = false;
  DWORD downloadThreshold = 0;
  bool deleteUnreadDocs = false;        // "DeleteUnreadDocs"
};

// The last format used in a message editor (written by the format bar).
struct EditorFormat {
  CString faceName;
  int sizeTwips = 0;
  int htmlSize = 3;  // 1-7
};

// The registered clipboard formats, in registration order.
enum class ClipFormat { EmbeddedObject, RichText, ObjectList, AgendaItem, AddressText, Text };

class AppServices {
 public:
  virtual ~AppServices() = default;

  virtual AppSettings Settings() const = 0;
  // The journal view options changed: views re-read them.
  virtual void JournalOptionsChanged() = 0;

  // Process-wide values.
  virtual bool IsClosing() const = 0;
  virtual bool StartupSyncDone() const = 0;
  virtual HFONT AgendaFont() const = 0;
  virtual int ScreenColorCount() const = 0;  // -1: more than 256 colours
  virtual int PlatformClass() const = 0;     // 1 ... 7
  virtual bool OldRichEdit() const = 0;
  virtual EditorFormat LastEditorFormat() const = 0;
  virtual void SetLastEditorFormat(const EditorFormat& format) = 0;
  virtual std::mutex& DelayedOpenMutex() = 0;
  virtual UINT ClipboardFormat(ClipFormat format) const = 0;

  // The record window of a directory name, or a new contact prefilled with address and group.
  virtual bool OpenContactWindow(LPCWSTR nameOrKey, bool isPrivate, LPCWSTR address, LPCWSTR group) = 0;
  // A new appointment form for the owner; a missing start or end is now plus one day.
  virtual bool NewAppointment(LPCWSTR owner, std::optional<std::time_t> start, std::optional<std::time_t> end) = 0;
  // Commands 32921, 32916, 32919: new text message, voice mail, SMS; the recipient is the entry
  // its To line starts with (empty: an unaddressed message).
  virtual void NewMessage(UINT command, const std::string& recipient) = 0;

  // Telephone numbers for a user through the number conversion engine (context "GUI"): the
  // display form and the normalized form, the number unchanged when the engine cannot convert it.
  // A program without the engine keeps numbers as typed.
  virtual std::string LocalizeNumberForUser(const std::string& number, const std::string& user) {
    (void)user;
    return number;
  }
  virtual std::string NormalizeNumberForUser(const std::string& number, const std::string& user) {
    (void)user;
    return number;
  }
  // The normalized number, or false after a message box owned by `owner` has said that the number
  // (of the named field, when given) cannot be normalized. An empty number is empty and true.
  virtual bool NormalizeNumberOrReport(const std::string& number, const std::string& user, HWND owner,
                                       std::string& normalized, const char* field) {
    (void)user;
    (void)owner;
    (void)field;
    normalized = number;
    return true;
  }
};

// ---- Session -----------------------------------------------------------------------------------

enum class Privilege {
  Supervisor,   // SYS_SUPERVISOR
  AcdSuper,     // SYS_ACDSUPER
  RemoteEdit,   // SYS_REDIT
  SystemEdit,   // SYS_SEDIT
  Service,      // SYS_SERVICE
  ServerFile,   // SYS_SERVERFILE
  LocalFile,    // SYS_LOCALFILE
  RemoteSend,   // SYS_RSEND
  AcdMask,      // the system database holds the ACD_ID mask
};

// One entry of the session's group list.
struct GroupRecord {
  DWORD flags = 0;  // 0x1 second category, 0x2 user group, 0x4 skill group, 0x10 hidden
  bool isPrivate = false;
  CString name;
  CString key;
};

// The databases that the synchronisation calls name.
enum class SyncTarget { Public, System, Private, CallList };

class SessionServices {
 public:
  virtual ~SessionServices() = default;

  virtual int LoginState() const = 0;  // 1 logged in, 0 logged out
  virtual bool LogoutInProgress() const = 0;
  virtual bool HasPrivilege(Privilege p) const = 0;
  bool IsSupervisor() const { return HasPrivilege(Privilege::Supervisor) || HasPrivilege(Privilege::AcdSuper); }
  // Re-reads the user's privileges.
  virtual void GetPriviliges() = 0;
  virtual bool CtiJournal() const = 0;
  virtual bool LayoutsFetched() const = 0;
  virtual CString ProfileName() const = 0;
  virtual CString UserName() const = 0;
  virtual CString NodeName() const = 0;
  virtual CString PrivateDirectoryTag() const = 0;
  virtual CString UserDataFolder() const = 0;
  // A new empty file "<ext>NNNNN.<ext>" (five random digits) in the user folder, created
  // exclusively so that no other thread or process gets the name; empty when none could be made.
  virtual CString MakeUniqueUserFileName(LPCWSTR ext) = 0;
  virtual int EditionMode() const = 0;
  // The number in the event name "Fetching%d".
  virtual int SessionNumber() const = 0;
  virtual std::mutex& JournalMutex() = 0;

  virtual bool IsPresenceActive() const = 0;
  virtual bool IsPhoneAvailable() const = 0;
  virtual std::optional<CString> GetTenant() const = 0;
  // 0: the public directory database, 1: the user's private one.
  virtual CString GetDatabaseName(int index) const = 0;

  // The group list: find a name (its index), read and write the flags word at an index, rebuild.
  virtual bool FindGroup(LPCWSTR name, int* index) const = 0;
  virtual DWORD GroupFlags(int index) const = 0;
  virtual void SetGroupFlags(int index, DWORD flags) = 0;
  virtual std::vector<GroupRecord> Groups() const = 0;
  virtual void UpdateGroupList() = 0;

  // Synchronisations and their waits (true when the database has synchronised).
  virtual void Sync(SyncTarget target) = 0;
  virtual void SyncDatabase(LPCWSTR databaseName) = 0;
  virtual bool WaitForSync(SyncTarget target) = 0;
  virtual void SyncOutbox() = 0;
  virtual void InboxPolling() = 0;
  virtual bool UpdateRulesForFolder(bool deleteFolder, LPCWSTR oldPath, LPCWSTR newPath) = 0;

  virtual DWORD NewDocumentNumber() = 0;

  // Windows waiting for a fetched document, and the fetch request.
  virtual void RegisterFetchWindow(HWND window) = 0;
  virtual void ReleaseFetchWindow(HWND window) = 0;
  virtual bool RequestFetch(DWORD mid) = 0;

  virtual void UserActivity() = 0;
};

// ---- The installed objects ---------------------------------------------------------------------

// Null when none is installed. Installing binds the user-interface thread to the caller.
MainFrameServices* MainFrame();
AppServices* App();
SessionServices* Session();
void InstallMainFrame(MainFrameServices* frame);
void InstallApp(AppServices* app);
void InstallSession(SessionServices* session);

// Installs the three for a scope and restores the previous ones after (tests).
class ScopedServices {
 public:
  ScopedServices(MainFrameServices* frame, AppServices* app, SessionServices* session);
  ~ScopedServices();
  ScopedServices(const ScopedServices&) = delete;
  ScopedServices& operator=(const ScopedServices&) = delete;

 private:
  MainFrameServices* frame_;
  AppServices* app_;
  SessionServices* session_;
};

}  // namespace client
