// Address solving and its caches.
#include "directory/address_solving.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "client_framework/services.h"
#include "dba/entries.h"
#include "dba/object_ops.h"
#include "dba/timezone_catalog.h"
#include "directory/journal_cache.h"
#include "directory/platform_services.h"
#include "directory/session.h"
#include "foundation/zyq_client.h"
#include "tpxclient/address.h"
#include "tpxclient/correl.h"
#include "win32/systime.h"

namespace directory {
namespace {

// Answers who stands behind an address, name or number, through one shared solver that holds the
// caches for the whole client. The free functions hand their arguments to that solver, which gets
// its databases from the current session. ReadDirectoryValue works without the solver and picks
// its source by the state of the first synchronisation. RemoveCaches empties the solver's caches
// and, on request, the journal maps.
CZyqClient& DbaTrace() {
  static CZyqClient trace("dba");
  return trace;
}

std::string SolveLower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

}  // namespace

dba::AddressSolver& Solver() {
  // The session's databases: the default domain for a missing public one, none for a missing
  // private one; the node given at login.
  static dba::AddressSolver solver([] {
    dba::SolverDatabases d;
    if (DirectorySession* s = Session()) {
      d.shared = s->DatabaseName(0);
      d.privateDb = s->DatabaseName(1);
      d.node = s->NodeName();
    }
    return d;
  });
  return solver;
}

bool FindUserByKeys(const char* value, const char* const* keys, int keyCount, std::string& id, std::string* key,
                    bool& isPrivate) {
  return Solver().FindUserByKeys(value, keys, keyCount, id, key, isPrivate);
}

void SolveAddress(const char* address, SolvedAddress& out) { Solver().SolveAddress(address, out); }

bool SolveAddressOrName(const char* address, std::string& id, bool& isPrivate, bool& group, bool& list,
                        std::string* protocol, std::string* user) {
  return Solver().SolveAddressOrName(address, id, isPrivate, group, list, protocol, user);
}

bool GetRealNameCached(const char* id, std::string& name) { return Solver().GetRealNameCached(id, name); }

bool GetAddressDisplayName(const char* address, std::string& name) {
  return Solver().GetAddressDisplayName(address, name);
}

bool SolveRealName(const char* name, std::string& id, bool& isPrivate) {
  return Solver().SolveRealName(name, id, isPrivate);
}

bool SolvePhoneNumber(const char* number, std::string& id, bool& isPrivate, std::string* key) {
  return Solver().SolvePhoneNumber(number, id, isPrivate, key);
}

bool ReadDirectoryValue(const char* domain, const char* className, const char* classValue, const char* keyName,
                        std::string& value) {
  // Cleared first, so that a failing read leaves no earlier value behind.
  value.clear();
  if (!className || !classValue || !keyName) return false;
  DirectorySession* session = Session();
  // Until the first synchronisation is done, the value is read by a transaction instead of from
  // the local entries, which may still be incomplete. Only a result of 1 counts as found.
  if (!session || !session->FirstSyncDone()) {
    char buffer[64] = {};
    if (APL_TransactionCorrelReadEntry(domain, className, classValue, keyName, buffer) != 1) return false;
    value = buffer;
    return true;
  }
  if (std::string(keyName) == "TIMEZONE" && std::string(className) == "USER") {
    char hex[16];
    // The time zone is not read as an entry but formatted from its number, in the hexadecimal form
    // that SetDirectoryField parses: 26 gives "1A", and -60 gives "FFFFFFC4".
    std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(UTC_GetUserTimeZone(classValue)));
    value = hex;
    return true;
  }
  char buffer[64] = {};
  if (!DBA_DCorrelReadEntryA(domain, className, classValue, keyName, buffer, nullptr, 1)) return false;
  value = buffer;
  return true;
}

// Adapts a text for display by the system part of `address`, which is itself not changed. Mail
// addresses become lower case, systems flagged as phone numbers are localised for the session's
// user, and others leave the text alone.
void FormatAddressText(std::string& text, const char* address) {
  if (!address) return;
  qel_address parsed;
  try {
    parsed = qel_address(address, true);
  } catch (const std::exception&) {
    // An address that cannot be parsed leaves the text as it was.
    return;
  }
  if (parsed.system() == "SMTP") {
    text = SolveLower(text);
    return;
  }
  if (dba::KeyFlags(parsed.system().c_str(), "USER") & (dba::kKeyCompanion | 0x400)) {
    DirectorySession* session = Session();
    // Cut to 63 characters, the longest text that fits a directory value buffer.
    text = LocalizeNumberForUser(text, session ? session->UserName() : std::string()).substr(0, 63);
  }
}

void RemoveCaches(bool journalToo) {
  DbaTrace().debug("Removing cashes");
  Solver().RemoveCaches();
  // The journal maps are costlier to lose than to keep when only directory data changed, so the
  // caller decides.
  if (journalToo) ClearJournalMaps();
  DbaTrace().debug("Removing cashes done");
}

SolveStatistics GetSolveStatistics() { return Solver().Statistics(); }

void SetSolveClock(std::function<std::uint64_t()> clock) { Solver().SetClock(std::move(clock)); }

}  // namespace directory
