/*
 * Records which deputy a user has named, as entries of the USER object, and refuses a choice whose
 * chain of deputies runs into someone already on it. SetDeputy has DBA_MayWriteDeputyA walk that
 * chain, unless check is off, and then writes the entries that DBA_DeputyGetA reads back one step
 * at a time. Both of those pass the deputy text through DeputyResolveAddress, so it may be a user
 * id or a "ZVK:" address.
 */
#include "directory/deputies.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "cutil/trace_hook.h"
#include "dba/entries.h"
#include "tpxclient/address.h"

namespace {

constexpr int kDeputyTrace = 64;
// Bounds the walk in DBA_MayWriteDeputyA: its list starts with 2 ids and stops at 100, so at most
// 98 lookups are made.
constexpr std::size_t kDeputyChainLimit = 100;

bool DeputyReadUserKey(const char* user, const char* key, char* value) {
  return DBA_CorrelReadEntryA("USER", user, key, value, nullptr, 1);
}

// kNotAddress means the text itself is taken as a user id; kNobody means it is an address, but
// neither spelling has a holder.
enum class DeputyAddress { kNotAddress, kFound, kNobody };

// For a "ZVK:" address: the user id of the USER object holding its user part under the key named
// like its system (as given, then in lower case). `caller` names the function in the trace.
DeputyAddress DeputyResolveAddress(const char* text, const char* caller, char* holder) {
  std::string system, user_part;
  if (strncasecmp(text, "ZVK:", 4) != 0 || !Adress_ParseStrings(text, &system, nullptr, &user_part))
    return DeputyAddress::kNotAddress;
  CUtil_Trace(kDeputyTrace, nullptr, "%s(): could UTL_AddressParse,() seeking for <%s>/<%s>.", caller,
              system.c_str(), user_part.c_str());
  if (DBA_CorrelFindObjectA("USER", system.c_str(), user_part.c_str(), holder, nullptr, 1))
    return DeputyAddress::kFound;
  // Only the user part is lowered for the second try. The cast is needed because tolower is
  // undefined for negative char values.
  for (char& c : user_part) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return DBA_CorrelFindObjectA("USER", system.c_str(), user_part.c_str(), holder, nullptr, 1)
             ? DeputyAddress::kFound
             : DeputyAddress::kNobody;
}

}  // namespace

// Gives the direct deputy only, not that one's own deputy. The caller's buffer must hold 64 bytes
// and stays untouched when the result is false.
bool DBA_DeputyGetA(const char* user, char* deputy) {
  if (!user || !deputy) return false;
  char value[64] = {};
  if (!DeputyReadUserKey(user, "PREFERRED", value) || strcasecmp(value, "STAND-IN") != 0) {
    CUtil_Trace(kDeputyTrace, nullptr, "DBA_DeputyGetA(%s): user has Preferred!=Stand-In, returning false.", user);
    return false;
  }
  char stand_in[64] = {};
  if (!DeputyReadUserKey(user, "STAND-IN", stand_in) || !stand_in[0]) {
    CUtil_Trace(kDeputyTrace, nullptr, "DBA_DeputyGetA(%s): user has empty Stand-In, returning false.", user);
    return false;
  }
  char holder[64] = {};
  switch (DeputyResolveAddress(stand_in, "DBA_DeputyGetA", holder)) {
    case DeputyAddress::kNobody:
      CUtil_Trace(kDeputyTrace, nullptr, "DBA_DeputyGetA(%s): not found in DB, returning false.", user);
      return false;
    case DeputyAddress::kFound:
      std::snprintf(stand_in, sizeof stand_in, "%s", holder);
      break;
    case DeputyAddress::kNotAddress:
      break;
  }
  std::snprintf(deputy, 64, "%.63s", stand_in);
  CUtil_Trace(kDeputyTrace, nullptr, "DBA_DeputyGetA(%s): returning true, <%s>.", user, deputy);
  return true;
}

bool DBA_MayWriteDeputyA(const char* user, const char* deputy) {
  if (!user || !deputy) return false;
  CUtil_Trace(kDeputyTrace, nullptr, "DBA_MayWriteDeputyA(<%s>/<%s>): starting investigation.", user, deputy);
  if (strcasecmp(user, deputy) == 0) {
    CUtil_Trace(kDeputyTrace, nullptr, "DBA_MayWriteDeputyA(): dumb users there are ! returning false.");
    return false;
  }
  char holder[64] = {};
  switch (DeputyResolveAddress(deputy, "DBA_MayWriteDeputyA", holder)) {
    case DeputyAddress::kNobody:
      CUtil_Trace(kDeputyTrace, nullptr, "DBA_MayWriteDeputyA(): not found, return true.");
      return true;
    case DeputyAddress::kFound:
      // Starts again with the id found, so the self check also catches a user who enters their own
      // address.
      return DBA_MayWriteDeputyA(user, holder);
    case DeputyAddress::kNotAddress:
      break;
  }
  // User ids are compared without regard to case, as the directory keeps them: a deputy written
  // in another case is the same user.
  std::vector<std::string> visited = {user, deputy};
  char next[64] = {};
  // With B->C and C->A stored, user A asking for deputy B adds C, then meets A again and gets
  // false. A ring without the user, such as B->C->B, is refused too.
  while (visited.size() < kDeputyChainLimit && DBA_DeputyGetA(visited.back().c_str(), next)) {
    for (const std::string& member : visited) {
      if (strcasecmp(member.c_str(), next) == 0) {
        CUtil_Trace(kDeputyTrace, nullptr, "DBA_MayWriteDeputyA(): loop detected (<%s>), returning false.", next);
        return false;
      }
    }
    visited.emplace_back(next);
  }
  CUtil_Trace(kDeputyTrace, nullptr, "DBA_MayWriteDeputyA(): finished and all right, returning true.");
  return true;
}

namespace directory {

bool SetDeputy(const std::string& user, const std::string& deputy, bool check) {
  if (check && !DBA_MayWriteDeputyA(user.c_str(), deputy.c_str())) return false;
  char preferred[64] = {};
  if (DeputyReadUserKey(user.c_str(), "PREFERRED", preferred) && preferred[0] && strcasecmp(preferred, "STAND-IN") != 0 &&
      !DBA_CorrelWriteEntryA("USER", user.c_str(), "PREV_PREFERRED", preferred))
    return false;
  return DBA_CorrelWriteEntryA("USER", user.c_str(), "PREFERRED", "STAND-IN") &&
         DBA_CorrelWriteEntryA("USER", user.c_str(), "STAND-IN", deputy.c_str());
}

}  // namespace directory
