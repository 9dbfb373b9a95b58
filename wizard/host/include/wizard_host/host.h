// The configurator's host: what the wizard's owner does with the configurator module. It reaches
// the module only by class id through the COM layer (the module shows its sheets from its own
// resources), logs in with a login profile and opens the users sheet, whose page is the object
// list of the server's users, over an owner window of its own.
#pragma once

#include <string>
#include <vector>

#include "win32/errors.h"
#include "win32/types.h"
#include "win32/winuser.h"

namespace wizard_host {

// Registers the configurator's classes: the shared object `module` (its DllRegisterServer), as
// an installation does. False with the reason in *error.
bool RegisterModule(const std::string& module, std::string* error);

struct SheetRun {
  HRESULT result = E_FAIL;          // the sheet's Show: S_OK for OK, S_FALSE when cancelled
  std::vector<std::string> users;   // the names of the users the sheet was opened on
  std::string error;                // what failed, when the sheet could not be shown
};

// Logs in with the login profile `profile` and shows the users sheet modally over `owner`.
// Needs COM initialised on the calling thread, which runs the sheet's message loop.
SheetRun ShowUsersSheet(HWND owner, const std::string& profile);
// The same with the calendar profiles sheet, as the main client's calendar menu opens it.
SheetRun ShowCalendarProfilesSheet(HWND owner, const std::string& profile);
// The same with the ACD groups sheet.
SheetRun ShowACDGroupsSheet(HWND owner, const std::string& profile);

}  // namespace wizard_host
