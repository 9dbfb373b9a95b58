// The session object as the main frame's windows see it: `client::SessionServices` over the one
// `Connection`. A small forwarding object, so the session object keeps its own names and types
// (narrow strings) while the windows get theirs (CString, the frame's enums).
//
// Values and where they come from: the login state and the profile name are the login record's;
// the user, node, databases, tenant, privileges, groups and the user data folder are the session
// object's; the private-directory tag is the user's alias (the name of the private database after
// the node; empty without one); the edition mode follows the installation's edition code
// (`EditionModeOf`); the session number is the process id, which tells two running clients' named
// events apart. The synchronisation calls and waits and the user activity go to the session's
// polling; a fetch goes to the frame's received-document logic once the frame has installed it.
//
// Threads: used on the user-interface thread (the frame's rule for its services), except the
// journal mutex, which workers take too.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "client_framework/about_dlg.h"
#include "client_framework/services.h"
#include "client_session/connection.h"

namespace mailbox {
class ReceivedDocuments;
}

namespace session {

// The edition mode of an edition code: the about box's table.
using client::EditionModeOf;

class FrameSession final : public client::SessionServices {
 public:
  explicit FrameSession(Connection& connection);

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
  // The directory library's unique-name rule in the user folder.
  CString MakeUniqueUserFileName(LPCWSTR ext) override;
  int EditionMode() const override;
  int SessionNumber() const override;
  std::mutex& JournalMutex() override { return journalMutex_; }

  bool IsPresenceActive() const override;
  bool IsPhoneAvailable() const override;
  // The user's TENANT read from the directory (none when the user has none).
  std::optional<CString> GetTenant() const override;
  CString GetDatabaseName(int index) const override;

  // The group list's entries map field by field: flags, private flag, name (the group's directory
  // name, which FindGroup compares) and, in `key`, its display name (NAME). FindGroup is true when
  // a shared group of exactly that name is listed (whatever its SKILL bit).
  bool FindGroup(LPCWSTR name, int* index) const override;
  DWORD GroupFlags(int index) const override;
  void SetGroupFlags(int index, DWORD flags) override;
  std::vector<client::GroupRecord> Groups() const override;
  void UpdateGroupList() override;

  // Public, System, Private and CallList are correl, correlsys, correlprivate and correlphone. The
  // call list has no wait of its own: its wait answers whether it has synchronised.
  void Sync(client::SyncTarget target) override;
  void SyncDatabase(LPCWSTR databaseName) override;
  bool WaitForSync(client::SyncTarget target) override;
  void SyncOutbox() override;
  void InboxPolling() override;
  // Deletes (deleteFolder) or renames the folder's references in the user's inbox rules.
  bool UpdateRulesForFolder(bool deleteFolder, LPCWSTR oldPath, LPCWSTR newPath) override;

  DWORD NewDocumentNumber() override;

  // Windows waiting for a fetched document (the frame relays "VELDRA!" codes 0 and 1 to the
  // windows of `FetchWindows`). A release removes one registration of the window.
  void RegisterFetchWindow(HWND window) override;
  void ReleaseFetchWindow(HWND window) override;
  // The fetch of a message of the journal caches or the server journal through the frame's
  // received-document logic; false without it, for an unknown message and when the request fails.
  bool RequestFetch(DWORD mid) override;

  void UserActivity() override;

  // The frame's received-document logic (null: none; the frame owns it).
  void SetReceivedDocuments(mailbox::ReceivedDocuments* received);
  std::vector<HWND> FetchWindows() const;

 private:
  Connection& c_;
  std::mutex journalMutex_;
  mutable std::mutex fetchLock_;
  std::vector<HWND> fetchWindows_;
  mailbox::ReceivedDocuments* received_ = nullptr;
};

// The frame's session over `Connection::Instance()` (one per process).
FrameSession& ConnectionFrameSession();
// Installs it as the frame's session (`client::InstallSession`); installing binds the calling
// thread as the user-interface thread, so call it there.
void InstallFrameSession();

}  // namespace session
