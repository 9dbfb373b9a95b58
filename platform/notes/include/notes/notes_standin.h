// A stand-in of "nnotes.dll" for tests: it answers as scripted and records every call it gets.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "notes/notes_api.h"

namespace notes {

struct StandInScript {
  std::string userName = "Anna Muster/Zelbrin";
  // Items of the location note ("MailFile", "MailType", "MailServer").
  std::map<std::string, std::string> location;
  TIMEDATE replica{};
  UNID view{}, note{};
  // Functions that answer with an error (status 1).
  std::set<std::string> failing;
  // Called inside NotesInitIni, with the number of sessions open at the time (this one included).
  std::function<void(int sessions)> onInit;
};

// Registers the stand-in as the module "nnotes.dll" (once) and scripts it; the calls recorded
// so far are dropped.
void InstallStandIn(const StandInScript& script);
// The calls since InstallStandIn, one line each ("NSFDbOpen <path>", ...).
std::vector<std::string> StandInCalls();
// The most sessions (NotesInitIni without NotesTerm) that were open at once.
int StandInMaxSessions();

}  // namespace notes
