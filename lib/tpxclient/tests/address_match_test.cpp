/*
 * Pins the result codes of exact and wildcard address matching in tables, and the case rules of
 * normalization, which rewrites its buffer in place.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tpxclient/address.h"

namespace {

struct MatchCase {
  const char* first;
  const char* second;
  int flags;
  int expected;
};

// The order of the two addresses matters: "ZVK:A/u" against "ZVK:A" gives 3, the reverse gives 4.
// Flags change the outcome for the same pair, as with the two classes C1 and C2, and a malformed
// or null address gives 0.
TEST(AdressMatch, Table) {
  const MatchCase cases[] = {
      {"ZVK:A/u", "ZVK:B/u", 0, 3},       {"ZVK:A/u", "ZVK:", 0, 3},
      {"ZVK:A.C/u", "ZVK:A.C/U", 0, 2},   {"ZVK:A/x", "ZVK:A/y", 0, 3},
      {"ZVK:A.C1/u", "ZVK:A.C2/u", 0, 3}, {"ZVK:A.C1/u", "ZVK:A.C2/u", 8, 2},
      {"ZVK:A/u", "ZVK:A", 0, 3},         {"ZVK:A", "ZVK:A/u", 0, 4},
      {"ZVK:A", "ZVK:A/u", 4, 3},         {"ZVK:A", "ZVK:A.C", 2, 3},
      {"ZVK:A", "ZVK:A.C", 0, 4},         {"ZVK:A.C", "ZVK:A", 1, 3},
      {"ZVK:A.C", "ZVK:A", 0, 4},         {"ZVK:A.C", "ZVK:A", 8, 2},
      {"bad", "ZVK:A", 0, 0},             {"ZVK:A", nullptr, 0, 0},
  };
  for (const MatchCase& c : cases)
    EXPECT_EQ(Adress_Match(c.first, c.second, c.flags), c.expected)
        << c.first << " | " << (c.second ? c.second : "null") << " flags " << c.flags;
}

// Here the first address is the pattern: "*" and "?" work in system and user, regardless of case.
TEST(AdressMatchWildcard, Table) {
  const MatchCase cases[] = {
      {"ZVK:FAX*/123", "ZVK:FAXG3/123", 0, 2}, {"ZVK:mail*/a?c", "ZVK:MAILBOX/abc", 0, 2},
      {"ZVK:A/u", "ZVK:B/u", 0, 3},           {"ZVK:A", "ZVK:A/u", 0, 4},
      {"ZVK:A", "ZVK:A/u", 8, 2},             {"ZVK:A.X", "ZVK:A.Y", 0, 3},
      {"ZVK:A.X", "ZVK:A.Y", 8, 2},           {"ZVK:A/u", "ZVK:", 0, 3},
      {"ZVK:A/x", "ZVK:A/y", 0, 3},           {"nonsense", "ZVK:A", 0, 0},
  };
  for (const MatchCase& c : cases)
    EXPECT_EQ(Adress_MatchWildcard(c.first, c.second, c.flags), c.expected)
        << c.first << " | " << c.second << " flags " << c.flags;
}

// Mode 0 upper-cases everything. Mode 1 always upper-cases the system, but the user part follows
// the comma-delimited list that names the system.
TEST(AdressNormalize, CaseRules) {
  char a[64];
  std::strcpy(a, "ZVK:mailbox.out/Smith");
  EXPECT_EQ(Adress_Normalize(a, 0, nullptr, nullptr), 1);
  EXPECT_STREQ(a, "ZVK:MAILBOX.OUT/SMITH");

  const char* upper = ",FAX,";
  const char* lower = ",MAILBOX,";
  std::strcpy(a, "ZVK:mailbox/Smith");
  EXPECT_EQ(Adress_Normalize(a, 1, upper, lower), 1);
  EXPECT_STREQ(a, "ZVK:MAILBOX/smith");
  std::strcpy(a, "ZVK:fax/abc");
  EXPECT_EQ(Adress_Normalize(a, 1, upper, lower), 1);
  EXPECT_STREQ(a, "ZVK:FAX/ABC");
  std::strcpy(a, "ZVK:mailbox/M\x9aLLER");  // OEM U-umlaut lower-cased too
  EXPECT_EQ(Adress_Normalize(a, 1, upper, lower), 1);
  EXPECT_STREQ(a, "ZVK:MAILBOX/m\x81ller");
  // A system in neither list keeps its user part as written.
  std::strcpy(a, "ZVK:other/MiX");
  EXPECT_EQ(Adress_Normalize(a, 1, upper, lower), 1);
  EXPECT_STREQ(a, "ZVK:OTHER/MiX");

  std::strcpy(a, "ZVK:x/m\x81ller");  // OEM u-umlaut
  EXPECT_EQ(Adress_Normalize(a, 0, nullptr, nullptr), 1);
  EXPECT_STREQ(a, "ZVK:X/M\x9aLLER");

  // A text that cannot be parsed is left untouched.
  std::strcpy(a, "nonsense");
  EXPECT_EQ(Adress_Normalize(a, 0, nullptr, nullptr), 0);
  EXPECT_STREQ(a, "nonsense");
}

}  // namespace
