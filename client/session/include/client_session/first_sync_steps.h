// The main frame's steps once every database of a login has been synchronised for the first time
// ("VELDRA!" code 35): the frame's title, the user's folder marker in the private database (once
// per process), the phone settings and time zone, the ACD menus, the reload of the views and the
// session's follow-up steps (fax stationeries, delivery route, group list, database check), the
// layouts fetch and the database windows. Runs on the user-interface thread; what only the frame
// can do (its title, menus, views and threads) goes through FirstSyncHost.
#pragma once

#include <string>
#include <vector>

#include "win32/types.h"
#include "win32/winuser.h"

class Connection;

namespace session {

inline constexpr UINT kCmdDatabaseWindowsSynced = 38234;
inline constexpr char kTitleProgram[] = "Zovaderoriviza";  // string 966

class FirstSyncHost {
 public:
  virtual ~FirstSyncHost() = default;
  virtual void SetTitle(const std::string& title) = 0;
  // Command 38192 to the active view of the deleted-items journal frame; then the reload (38217)
  // of every outbox, inbox and trash view, in this order, each repainted.
  virtual void ReloadBoxViews() = 0;
  // "ACD Agent" (command 38219) at position 3 of the main menu and a separator at 4, unless the
  // third popup has the command already.
  virtual void InsertAcdAgentMenu() = 0;
  // Logs the agent control in with the user name when the ACD agent frame hosts one.
  virtual void LoginAgentControl(const std::string& user) = 0;
  // The calendar-profiles command (38231, text 38232) at position 12 of the second-to-last popup,
  // unless it has the command already.
  virtual void InsertCalendarProfilesMenu() = 0;
  virtual void RefreshFolderTree() = 0;
  // The reload (38217) of every telephony journal view, each repainted.
  virtual void ReloadTelephonyViews() = 0;
  // Command 38222 to the contact list views.
  virtual void RefreshContactLists() = 0;
  // Starts the layouts-fetch thread; the frame keeps its handle.
  virtual void StartLayoutsFetch() = 0;
  // The open windows of the database viewer.
  virtual std::vector<HWND> DatabaseWindows() const = 0;
};

class FirstSyncSteps {
 public:
  FirstSyncSteps(Connection& connection, FirstSyncHost& host) : connection_(connection), host_(host) {}

  // The handler of code 35. Runs once per login, and only after the first synchronisation (the
  // mailbox's first-sync flag); false when it did nothing.
  bool SyncGroups();

  // The frame's title: "[<display name> - <node>] - Zovaderoriviza"; the user id stands in for a
  // user without a NAME.
  static std::string Title(const std::string& displayName, const std::string& node);

 private:
  void WriteFoldersMarker();

  Connection& connection_;
  FirstSyncHost& host_;
};

// Forgets that the folder marker has been written in this process (tests).
void ForgetFoldersMarkerWritten();

}  // namespace session
