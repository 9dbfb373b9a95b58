// A stand-in of the Simple MAPI library for tests: registered as the module "MAPI32.DLL", it
// answers as scripted and records every call it gets.
#pragma once

#include <string>
#include <vector>

#include "mapi/mapi.h"

namespace mapi {

struct StandInScript {
  ULONG logonResult = SUCCESS_SUCCESS;  // a session (77) only on success
  ULONG sendResult = SUCCESS_SUCCESS;
};

// Registers "MAPI32.DLL" with MAPILogon, MAPISendMail and MAPILogoff (once) and scripts it; the
// calls recorded so far are dropped.
void InstallStandIn(const StandInScript& script);
// The calls since InstallStandIn, one line each:
//   "logon <profile> <password> <flags>" ("(null)" for a null text),
//   "send <session> <flags> subject=<s> text=<t> recips=<n> msgflags=<f>" and, per attachment,
//   " file=<path>|<name>|<position>",
//   "logoff <session>".
std::vector<std::string> StandInCalls();

}  // namespace mapi
