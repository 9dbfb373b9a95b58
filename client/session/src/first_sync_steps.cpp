// The frame's steps after the first synchronisation of a login.
#include "client_session/first_sync_steps.h"

#include <atomic>
#include <mutex>
#include <string>

#include "client_options/options.h"
#include "client_session/connection.h"
#include "connection_state.h"
#include "cutil/trace_hook.h"
#include "dba/entries.h"
#include "dba/timezone_catalog.h"
#include "directory/dba_object.h"
#include "mailbox/receiving_session.h"
#include "win32/message.h"
#include "win32/winuser.h"

namespace session {
namespace {

using session_detail::kSessionTrace;

// The folder marker is written once per process; a failed write is tried again at the next login.
std::mutex g_markerLock;
// Read and changed only under g_markerLock.
bool g_markerWritten = false;

}  // namespace

void ForgetFoldersMarkerWritten() {
  std::lock_guard g(g_markerLock);
  g_markerWritten = false;
}

// For Ann on node N1 the title starts with "[Ann - N1] - ", followed by the program title.
std::string FirstSyncSteps::Title(const std::string& displayName, const std::string& node) {
  return "[" + displayName + " - " + node + "] - " + kTitleProgram;
}

// The lock is held through the database write, so two callers cannot both find the marker missing
// and write it twice.
void FirstSyncSteps::WriteFoldersMarker() {
  std::lock_guard g(g_markerLock);
  if (g_markerWritten) return;
  const std::string privateName = connection_.CorrelPrivate();
  const std::string user = connection_.UserName();
  // A user without an alias has no private database to hold the marker.
  if (privateName.empty() || user.empty()) return;
  if (!DBA_DCorrelWriteEntryA(privateName.c_str(), "USERINFO", user.c_str(), "FOLDERS", "1")) {
    CUtil_Trace(kSessionTrace, nullptr, "Writing USERINFO, FOLDERS in database failed");
    return;
  }
  // Set only after a successful write; the early returns leave it false, so a later call tries
  // again.
  g_markerWritten = true;
  connection_.SyncCorrelPrivate();
  CUtil_Trace(kSessionTrace, nullptr, "Writing USERINFO, FOLDERS in database");
}

bool FirstSyncSteps::SyncGroups() {
  mailbox::DbSyncFlags& flags = mailbox::SyncFlags();
  // The order matters: firstSync is tested before the exchange, so a call that comes too early
  // does not use up the single run. The exchange lets just one caller through until
  // firstSyncStepsDone is reset.
  if (!flags.firstSync || flags.firstSyncStepsDone.exchange(true)) return false;
  Connection& c = connection_;
  CUtil_Trace(kSessionTrace, nullptr, "stateSyncedAllTheFirstTime");

  const std::string user = c.UserName();
  std::string name;
  // The user name replaces a missing or empty display name.
  if (!directory::GetUserField(user.c_str(), "NAME", name) || name.empty()) name = user;
  host_.SetTitle(Title(name, c.NodeName()));

  WriteFoldersMarker();

  host_.ReloadBoxViews();

  c.LoadPhoneSettings();
  if (!c.Options().m_OsTimeZone) c.User().SetTimeZone(UTC_GetUserTimeZone(user.c_str()));

  const directory::PrivilegeFlags privileges = c.Privileges();
  const bool queueAgent = directory::IsQueueAgent(user.c_str());
  // A supervisor who is no queue agent gets the menu but no agent login; a queue agent gets both.
  if (privileges.supervisor || queueAgent) {
    host_.InsertAcdAgentMenu();
    if (queueAgent) host_.LoginAgentControl(user);
  }
  if (privileges.supervisor && privileges.acdAgent) host_.InsertCalendarProfilesMenu();

  host_.RefreshFolderTree();
  host_.ReloadTelephonyViews();
  host_.RefreshContactLists();
  c.LoadFaxStationeries();
  c.CheckPreferred();
  c.UpdateGroupList();
  c.StartDatabaseCheck();
  CUtil_Trace(kSessionTrace, nullptr, "TIMER: SyncGroups END");

  host_.StartLayoutsFetch();
  // Posted rather than sent, so the loop does not wait for the windows to handle it.
  for (HWND window : host_.DatabaseWindows()) PostMessageW(window, WM_COMMAND, kCmdDatabaseWindowsSynced, 0);
  return true;
}

}  // namespace session
