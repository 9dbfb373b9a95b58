/*
 * Checks directory helpers that look up objects by the leading digits of a number, add missing
 * mask fields and write a value together with its attached twin. Each test fills a fake directory
 * in memory, calls one helper and compares the returned text or the exact write calls. Some tests
 * run a table of cases with a fresh directory for each, so no case sees the writes of another. The
 * trace test also records messages through a global hook, which it removes before comparing them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "configurator/value_operations.h"
#include "configurator_fakes.h"
#include "cutil/trace_hook.h"

namespace configurator {
namespace {

std::vector<std::string> g_traces;  // "<level> <line>"
// Formats the message inside the call, because the argument list is valid only until the hook
// returns. Text beyond 511 characters is cut off.
int RecordTrace(int level, void*, const char* format, va_list args) {
  char line[512];
  std::vsnprintf(line, sizeof line, format, args);
  g_traces.push_back(std::to_string(level) + " " + line);
  return 0;
}

// The class is a parameter so that the same objects can serve as users or as groups. ADA and ZOE
// match 49 under the plain key and CAL under the .01 key, while BEN's 5000 does not match.
FakeDirectory VanityDirectory(const std::string& cls) {
  FakeDirectory dir;
  auto put = [&](const char* cv, const char* key, const char* value) { dir.entries[{"S", cls, cv, key}] = value; };
  put("ZOE", "VM_VANITY", "4930");
  put("ADA", "VM_VANITY", "4911");
  put("BEN", "VM_VANITY", "5000");
  put("CAL", "VM_VANITY.01", "4977");
  put("DAN", "VM_VANITY.03", "4999");  // not read: VM_VANITY.02 holds no number with the digits
  put("ADA", "DEPT", "sales");
  put("ZOE", "DEPT", "Support");
  put("CAL", "LOCKED", "1");
  return dir;
}

TEST(VanityLookup, FindsObjectsByLeadingDigitsWithRestrictionsAndExclusions) {
  struct Case {
    const char* what;
    const char* cls;
    std::string restrictKey, restrictValue, excludeKey, before, expected;
  };
  // CAL is found under a later key than ZOE but is expected before her, so the names are sorted
  // after the search. For the restriction to SALES, ADA's "sales" matches, ZOE's "Support" does
  // not, and CAL has no DEPT at all.
  const Case cases[] = {
      {"all matches of both keys, sorted", "USER", "", "", "", "", "ADA;CAL;ZOE;"},
      {"appended to the given text", "USER", "", "", "", "x;", "x;ADA;CAL;ZOE;"},
      {"a restriction key must be held", "USER", "DEPT", "", "", "", "ADA;ZOE;"},
      {"and match its value ignoring case", "USER", "DEPT", "SALES", "", "", "ADA;"},
      {"an exclusion key must not be held", "USER", "", "", "LOCKED", "", "ADA;ZOE;"},
      {"groups are named GRP:", "GROUPATTR", "DEPT", "", "", "", "GRP:ADA;GRP:ZOE;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDirectory dir = VanityDirectory(c.cls);
    std::string result = c.before;
    // Only the first 2 characters of the number count, so "49xx" searches for 49.
    EXPECT_TRUE(VanityLookup(dir, "S", c.cls, "49xx", 2, c.restrictKey, c.restrictValue, c.excludeKey, &result));
    EXPECT_EQ(result, c.expected);
  }
}

TEST(VanityLookup, TracesEachKeyNameAndEachCandidatesChecks) {
  FakeDirectory dir = VanityDirectory("USER");
  std::string result;
  g_traces.clear();
  CUtil_SetTraceHook(RecordTrace);
  EXPECT_TRUE(VanityLookup(dir, "S", "USER", "49", 2, "", "", "LOCKED", &result));
  // A null result is refused before any key is read; it adds just the last expected line.
  EXPECT_FALSE(VanityLookup(dir, "S", "USER", "49", 2, "", "", "", nullptr));
  CUtil_SetTraceHook(nullptr);
  EXPECT_EQ(result, "ADA;ZOE;");
  // Each line starts with its trace level. The candidates come key by key, and the search ends at
  // VM_VANITY.02, which has no match, so the .03 key is never traced.
  const std::vector<std::string> expected{
      "32 VanityLookup: Class <USER> Key Name <VM_VANITY> (step 1)",
      "64 VanityLookup: Class <USER> Key Name <VM_VANITY> used",
      "64 VanityLookup: check a second given restriction <LOCKED>",
      "64 VanityLookup: ... extended parameter required Class Name <USER> Class <ADA> Key Name - ex <LOCKED>",
      "64 VanityLookup: Valid user <ADA> extended parameter <LOCKED> not found",
      "256 VanityLookup: possible match...",
      "64 VanityLookup: check a second given restriction <LOCKED>",
      "64 VanityLookup: ... extended parameter required Class Name <USER> Class <ZOE> Key Name - ex <LOCKED>",
      "64 VanityLookup: Valid user <ZOE> extended parameter <LOCKED> not found",
      "256 VanityLookup: possible match...",
      "64 VanityLookup: Class <USER> Key Name <VM_VANITY.01> used",
      "64 VanityLookup: check a second given restriction <LOCKED>",
      "64 VanityLookup: ... extended parameter required Class Name <USER> Class <CAL> Key Name - ex <LOCKED>",
      "8 VanityLookup: Invalid user <CAL> extended parameter <LOCKED> found",
      "64 VanityLookup: Class <USER> Key Name <VM_VANITY.02> used",
      "16 Result var not allocatted",
  };
  EXPECT_EQ(g_traces, expected);
}

// The limit is checked after a name has been added, so 11 of the 15 matches are returned. Each
// name ends in one semicolon, which makes the semicolons a count of the names.
TEST(VanityLookup, StopsOnceMoreThanTenAreFound) {
  FakeDirectory dir;
  for (int i = 0; i < 15; ++i) dir.entries[{"S", "USER", "U" + std::to_string(10 + i), "VM_VANITY"}] = "49";
  std::string result;
  ASSERT_TRUE(VanityLookup(dir, "S", "USER", "49", 2, "", "", "", &result));
  EXPECT_EQ(std::count(result.begin(), result.end(), ';'), 11);
}

// The fourth part of a mask entry is its position. The highest one present is 7, so the new fields
// get 8 and 9, in name order rather than in the order given.
TEST(MaskFields, AddsOnlyMissingFieldsAtTheNextPositions) {
  FakeDirectory dir;
  dir.entries[{"SYS/$SYSTEM", "MASK", "USER", "NAME"}] = "Name;20;x;4;0";
  dir.entries[{"SYS/$SYSTEM", "MASK", "USER", "PHONE"}] = "Phone;20;x;7;0";
  int width = 5;
  EXPECT_FALSE(DBA_AddMaskFields(dir, "SYS", "USER", {"NAME", "ROOMNUMBER", "A", "SIXTEEN_CHARS_XX"}, width, "t", "L"));
  // The width grows from 5 to 11, one more than the 10 letters of ROOMNUMBER. The entry for A
  // already carries 11, so the width is settled before the first write. The 16-character name
  // neither widens it nor gets an entry.
  EXPECT_EQ(width, 11);
  EXPECT_EQ(dir.calls, (std::vector<std::string>{"write SYS/$SYSTEM MASK USER A L;11;t;8;0",
                                                 "write SYS/$SYSTEM MASK USER ROOMNUMBER L;11;t;9;0"}));
  dir.calls.clear();
  EXPECT_TRUE(DBA_AddMaskFields(dir, "SYS", "USER", {"NAME", "PHONE"}, width, "t", "L"));
  EXPECT_TRUE(dir.calls.empty());
}

// The twin's key puts # after the base name and keeps the index: the partner of TEL.01 is TEL#.01,
// and that of plain TEL is TEL#.
TEST(MultiEntryPair, WritesTheAttachedValueBesideItsValue) {
  struct Case {
    const char* what;
    std::uint32_t properties;
    std::string value;
    bool replaceFirst;
    bool result;
    std::vector<std::string> calls;
  };
  const std::uint32_t multi = kKeyMultiValue | kKeyLocalized;
  const Case cases[] = {
      {"a present value gets its twin", multi, "222", false, true, {"write S USER u1 TEL#.01 att"}},
      {"a new value goes to the next index", multi, "333", false, true,
       {"write S USER u1 TEL.02 333", "write S USER u1 TEL#.02 att"}},
      {"or replaces the first", multi, "333", true, true, {"write S USER u1 TEL 333", "write S USER u1 TEL# att"}},
      {"a value of another object is refused", multi, "999", false, false, {}},
      {"a key without both properties is refused", kKeyMultiValue, "222", false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDirectory dir;
    dir.properties["TEL"] = c.properties;
    dir.entries[{"S", "USER", "u1", "TEL"}] = "111";
    dir.entries[{"S", "USER", "u1", "TEL.01"}] = "222";
    // Another user holds 999 here, so giving it to u1 must be refused without a single write.
    dir.entries[{"S", "USER", "u2", "TEL.05"}] = "999";
    EXPECT_EQ(DBA_DCorrelSetMultiEntryPair(dir, "S", "USER", "u1", "TEL", c.value, "att", c.replaceFirst), c.result);
    EXPECT_EQ(dir.calls, c.calls);
  }
  // A new value fills the first free index: a gap keeps the value after it.
  FakeDirectory gap;
  gap.properties["TEL"] = multi;
  gap.entries[{"S", "USER", "u1", "TEL"}] = "111";
  gap.entries[{"S", "USER", "u1", "TEL.02"}] = "333";
  EXPECT_TRUE(DBA_DCorrelSetMultiEntryPair(gap, "S", "USER", "u1", "TEL", "444", "att", false));
  EXPECT_EQ(gap.calls, (std::vector<std::string>{"write S USER u1 TEL.01 444", "write S USER u1 TEL#.01 att"}));
  EXPECT_EQ((gap.entries[{"S", "USER", "u1", "TEL.02"}]), "333");
  // All 100 indexes held: refused.
  FakeDirectory full;
  full.properties["TEL"] = multi;
  for (int i = 0; i < 100; ++i) {
    char name[8];
    // The plain key is index 0, followed by TEL.01 to TEL.99. Their values run from 1000 to 1099,
    // so 444 is new and would need a free index.
    std::snprintf(name, sizeof name, i ? "TEL.%02d" : "TEL", i);
    full.entries[{"S", "USER", "u1", name}] = std::to_string(1000 + i);
  }
  EXPECT_FALSE(DBA_DCorrelSetMultiEntryPair(full, "S", "USER", "u1", "TEL", "444", "att", false));
}

}  // namespace
}  // namespace configurator
