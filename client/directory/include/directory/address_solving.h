// Address solving of the main client: a server address ("ZVK:" protocol ["." class] "/" user
// part) turned into the directory object behind it (a user, a group or a distribution list, in
// the public or the private database), through one process-wide solver (dba/address_solver.h)
// over the installed session's databases, whose four caches keep every answer until
// RemoveCaches, because list views ask for the same few addresses for every painted row. The
// functions may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "dba/address_solver.h"

namespace directory {

// The cached answers and the outcome of one solving (the shared solver's).
using dba::CAddress;
using dba::CName;
using dba::SolvedAddress;

// The process-wide solver over the installed session's databases, behind the functions below.
dba::AddressSolver& Solver();

// The solver's look-ups (dba::AddressSolver says what each does): SolveAddress and
// FindUserByKeys read without a cache, the others through the solver's caches.
void SolveAddress(const char* address, SolvedAddress& out);
bool FindUserByKeys(const char* value, const char* const* keys, int keyCount, std::string& id, std::string* key,
                    bool& isPrivate);
bool SolveAddressOrName(const char* address, std::string& id, bool& isPrivate, bool& group, bool& list,
                        std::string* protocol = nullptr, std::string* user = nullptr);
bool GetAddressDisplayName(const char* address, std::string& name);
bool GetRealNameCached(const char* id, std::string& name);
bool SolveRealName(const char* name, std::string& id, bool& isPrivate);
bool SolvePhoneNumber(const char* number, std::string& id, bool& isPrivate, std::string* key = nullptr);

// One directory value: from the server until the first synchronisation of this login is done,
// then from the local copy (a user's TIMEZONE from the zone catalog).
bool ReadDirectoryValue(const char* domain, const char* className, const char* classValue, const char* keyName,
                        std::string& value);

// The user part of an address in display form: SMTP lower-cased, phone-number keys localised
// for the user; other protocols and unparseable addresses leave the text alone.
void FormatAddressText(std::string& text, const char* address);

// Empties the four caches, and with `journalToo` the three journal record maps.
void RemoveCaches(bool journalToo);

// Statistics of SolveAddress: lookups counted and their milliseconds summed.
using dba::SolveStatistics;
SolveStatistics GetSolveStatistics();

// The millisecond clock of the statistics (null: the system's tick count).
void SetSolveClock(std::function<std::uint64_t()> clock);

// The node name given at login, the login user, and the names of the two databases come from
// the installed session (directory/session.h).

}  // namespace directory
