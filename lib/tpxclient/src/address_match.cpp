// Normalising and comparing address texts; split from address.cpp because these need the OEM
// upper-case table and the wildcard comparison of the foundation.
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/char_table.h"
#include "foundation/wildcard.h"
#include "tpxclient/address.h"
#include "trace.h"
#include "win32/charcase.h"

using tpx::detail::kTraceWarning;

namespace {

// The three parts of one address; each array could hold a whole address text, so the parser cannot
// overrun it.
struct Parts {
  char system[ADDRESS_SIZE] = {};
  char klass[ADDRESS_SIZE] = {};
  char user[ADDRESS_SIZE] = {};
  bool Parse(const char* text) { return Adress_Parse(text, system, klass, user) == 1; }
};

// Lower case of an OEM text through the ANSI code page (OEM to ANSI, lower case, back to OEM).
void LowerOem(char* text) {
  CharTable::OemToAnsiInPlace(text);
  CharLowerA(text);
  CharTable::AnsiToOemInPlace(text);
}

// The name comes framed by commas, so HOST is not found inside ",HOST2,". The list itself
// therefore needs a comma before its first and after its last name, and upper-case names, since
// the search respects case.
bool InList(const char* list, const std::string& framed) {
  return list != nullptr && std::strstr(list, framed.c_str()) != nullptr;
}

}  // namespace

// Rewrites the address in place, so the buffer must have ADDRESS_SIZE bytes. With case_by_lists
// set, a user whose system is in neither list keeps its case; a system in both lists ends in lower
// case, because that step runs last.
int Adress_Normalize(char* address, int case_by_lists, const char* upper_list,
                     const char* lower_list) {
  Parts p;
  if (address == nullptr || !p.Parse(address)) {
    CUtil_Trace(kTraceWarning, nullptr, "Illegal adressing syntax, <%s> is no valid address",
                address ? address : "(null)");
    return 0;
  }
  OemStrUpper(p.system);
  OemStrUpper(p.klass);
  if (!case_by_lists) {
    OemStrUpper(p.user);
  } else {
    const std::string framed = std::string(",") + p.system + ",";
    if (InList(upper_list, framed)) OemStrUpper(p.user);
    if (InList(lower_list, framed)) LowerOem(p.user);
  }
  Adress_Build(address, p.system, p.klass, p.user);
  return 1;
}

// Returns 0 for an unparsable address, 3 for no match, 2 for equal parts and 4 for a match with
// parts left open; with flag 8 an open match also returns 2. The comparison is one-sided: ZVK:A
// against ZVK:A/JOE gives 4, but the reverse gives 3, because a user in the first address must be
// present in the second.
int Adress_Match(const char* first, const char* second, int flags) {
  Parts a, b;
  if (!a.Parse(first) || !b.Parse(second)) return 0;
  OemStrUpper(a.user);
  OemStrUpper(b.user);
  auto eq = [](const char* x, const char* y) { return std::strcmp(x, y) == 0; };
  const bool a_sys = a.system[0], b_sys = b.system[0];
  const bool a_cls = a.klass[0], b_cls = b.klass[0];
  const bool a_usr = a.user[0], b_usr = b.user[0];
  if (a_sys && b_sys && !eq(a.system, b.system)) return 3;
  // Stands before the equality test, so two bare prefixes give 3 and not 2.
  if (!b_sys && !b_cls && !b_usr) return 3;
  if (eq(a.system, b.system) && eq(a.klass, b.klass) && eq(a.user, b.user)) return 2;
  if (a_usr && b_usr && !eq(a.user, b.user)) return 3;
  // Flag 8 lifts only this test of two differing classes; flags 2 and 1 below still demand
  // equality when the second or the first address names a class.
  if (!(flags & 8) && a_cls && b_cls && !eq(a.klass, b.klass)) return 3;
  if ((flags & 4) && !eq(a.user, b.user)) return 3;
  if ((flags & 2) && b_cls && !eq(a.klass, b.klass)) return 3;
  if ((flags & 1) && a_cls && !eq(a.klass, b.klass)) return 3;
  if (a_usr && !eq(a.user, b.user)) return 3;
  return (flags & 8) ? 2 : 4;
}

int Adress_MatchWildcard(const char* first, const char* second, int flags) {
  if (first == nullptr || second == nullptr) return 0;
  char fa[ADDRESS_SIZE] = {}, fb[ADDRESS_SIZE] = {};
  std::strncpy(fa, first, ADDRESS_SIZE - 1);
  std::strncpy(fb, second, ADDRESS_SIZE - 1);
  // The whole text is raised, prefix included, before parsing, because the parser's prefix test
  // respects case. Adress_Match raises only the users.
  OemStrUpper(fa);
  OemStrUpper(fb);
  Parts a, b;
  if (!a.Parse(fa) || !b.Parse(fb)) return 0;
  const bool a_sys = a.system[0], b_sys = b.system[0];
  const bool a_cls = a.klass[0], b_cls = b.klass[0];
  const bool a_usr = a.user[0], b_usr = b.user[0];
  if (!b_sys && !b_cls && !b_usr) return 3;
  const bool sys_match = WildcardCompare(a.system, b.system);
  const bool cls_match = WildcardCompare(a.klass, b.klass);
  const bool usr_match = WildcardCompare(a.user, b.user);
  if (sys_match && cls_match && usr_match) return 2;
  if (a_sys && b_sys && !sys_match) return 3;
  // The same conditions as in Adress_Match with wildcard results in place of equality, except that
  // flag 4 is not consulted here.
  const bool ok = (!a_usr || !b_usr || usr_match) &&
                  ((flags & 8) || !a_cls || !b_cls || cls_match) &&
                  (!(flags & 2) || !b_cls || cls_match) &&
                  (!(flags & 1) || !a_cls || cls_match) && (!a_usr || usr_match);
  if (ok) return (flags & 8) ? 2 : 4;
  return 3;
}
