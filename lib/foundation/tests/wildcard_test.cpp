/*
 * Checks case-blind wildcard comparison and the renaming of a name in its buffer from a source and
 * a target pattern. Both are driven by tables whose rows fix the exact results, including the
 * unusual ones. A last test covers the buffer limit.
 */
#include "foundation/wildcard.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct CompareCase {
  const char* a;
  const char* b;
  bool match;
};

// Either side may hold wildcards, so "x*" and "*y" match each other.
TEST(WildcardCompare, Table) {
  const CompareCase cases[] = {
      {"*.txt", "file.TXT", true},
      {"ab*", "abc", true},
      {"*", "", true},
      {"", "*", true},
      {"a?c", "ABC", true},
      {"a*", "xyz", false},
      {"abc", "ab", false},
      {"ab", "ab?", false},
      {"a*b*e", "aXXe", true},  // the 'b' between the stars is never compared
      {"", "?x", true},
      {"", "x", false},
      {"", "", true},
      {"report.doc", "REPORT.DOC", true},
      {"report.doc", "report.dot", false},
      {"x*", "*y", true},
      {"\xe4*", "\xc4", false},  // only a-z fold
      {"?????*", "xy", true},    // forward scan stops at the shorter text's end
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WildcardCompare(c.a, c.b), c.match) << '"' << c.a << "\" vs \"" << c.b << '"';
  }
}

struct RenameCase {
  const char* name;
  const char* source;
  const char* target;
  const char* result;
};

// The text under the source's star goes where the target has its star: "rep*.txt" leaves "ort",
// giving "newort.doc". A target without a star replaces the whole name, and a name shorter than
// the source's fixed text stays unchanged.
TEST(WildcardRename, Table) {
  const RenameCase cases[] = {
      {"report.txt", "*.txt", "*.bak", "report.bak"},
      {"report.txt", "rep*.txt", "new*.doc", "newort.doc"},
      {"report.txt", "*.txt", "fixed.dat", "fixed.dat"},
      {"a.b", "abcd*.txt", "*.x", "a.b"},
      {"a.b", "nostar", "plain", "plain"},
      {"x.txt", "*.txt", "*", "x"},
  };
  for (const auto& c : cases) {
    char buf[64];
    std::strcpy(buf, c.name);
    EXPECT_TRUE(WildcardRename(buf, sizeof buf, c.source, c.target));
    EXPECT_STREQ(buf, c.result) << c.name << " " << c.source << " " << c.target;
  }
}

TEST(WildcardRename, ResultThatDoesNotFitLeavesNameAlone) {
  char buf[12] = "report.txt";
  EXPECT_FALSE(WildcardRename(buf, sizeof buf, "*.txt", "long-prefix-*.bak"));
  EXPECT_STREQ(buf, "report.txt");
  // These 12 characters need 13 bytes with the terminator, one too many; the 11 below fill the
  // buffer exactly.
  EXPECT_FALSE(WildcardRename(buf, sizeof buf, "*", "0123456789ab"));
  EXPECT_STREQ(buf, "report.txt");
  EXPECT_TRUE(WildcardRename(buf, sizeof buf, "*", "0123456789a"));
  EXPECT_STREQ(buf, "0123456789a");
}

}  // namespace
