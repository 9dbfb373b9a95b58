// Password policy: the violation bits as a table of cases, the user's display name read from the
// directory, and the stored forms handed out for an accepted password.
#include "dba/password_policy.h"

#include <gtest/gtest.h>

#include <string>

#include "dba/password_hash.h"
#include "directory_fixture.h"

namespace {

using dba_test::DirectoryTest;

// Builds a policy in one expression for the table below. The nine numbers share one type, so
// swapped arguments would compile without notice; their order is that of the assignments, after
// the words.
DBA_PasswordPolicy PolicyOf(std::int32_t min_length, std::int32_t upper, std::int32_t lower, std::int32_t digits,
                            std::int32_t special, std::int32_t repeat, std::int32_t sequence, std::int32_t names,
                            std::int32_t difference, std::vector<std::string> words = {}) {
  DBA_PasswordPolicy p;
  p.forbidden_words = std::move(words);
  p.min_length = min_length;
  p.min_upper = upper;
  p.min_lower = lower;
  p.min_digits = digits;
  p.min_special = special;
  p.max_repeat = repeat;
  p.max_sequence = sequence;
  p.name_test = names;
  p.min_difference = difference;
  return p;
}

class PasswordPolicy : public DirectoryTest {};

TEST_F(PasswordPolicy, ViolationTable) {
  // NAME is the display name that the name test reads from the directory. Just the cases with
  // names set to 1 depend on it.
  Put("SYS", "USER", "ALICE", "NAME", "Wonderland");
  struct Case {
    const char* what;
    const char* user;
    const char* password;
    const char* confirmation;
    const char* old_password;
    DBA_PasswordPolicy policy;
    std::uint32_t bits;
  };
  // The minimum length is 1 and not 0, because 0 would be replaced by 8 and reject the short
  // passwords used in the table.
  const DBA_PasswordPolicy none = PolicyOf(1, 0, 0, 0, 0, 0, 0, 0, 0);
  // The bits add up, so a case lists all that it expects. In the last case "aaaa" is shorter than
  // 8 (0x2), has no upper-case letter (0x4), repeats one character four times where three are
  // allowed (0x8000) and is one change away from "aaab" where two are required (0x40000). A limit
  // of 0 switches off its check, except for the minimum length. A null confirmation or old
  // password leaves out that comparison.
  const Case cases[] = {
      {"no user", "", "whatever1", nullptr, nullptr, none, 0x1},
      {"empty password", "ALICE", "", nullptr, nullptr, none, 0x100},
      {"empty confirmation", "ALICE", "whatever1", "", nullptr, none, 0x200},
      {"confirmation differs in case", "ALICE", "whatever1", "Whatever1", nullptr, none, 0x400},
      {"all limits 0: minimum 8", "ALICE", "x", nullptr, nullptr, PolicyOf(0, 0, 0, 0, 0, 0, 0, 0, 0), 0x2},
      {"long enough", "ALICE", "xxxxxxxx", "xxxxxxxx", nullptr, PolicyOf(0, 0, 0, 0, 0, 0, 0, 0, 0), 0},
      {"classes missing", "ALICE", "abcxyz", nullptr, nullptr, PolicyOf(1, 1, 1, 1, 1, 0, 0, 0, 0), 0x4 | 0x10 | 0x20},
      {"classes present", "ALICE", "aB3!", nullptr, nullptr, PolicyOf(1, 1, 1, 1, 1, 0, 0, 0, 0), 0},
      {"umlauts are special", "ALICE", "aB3\x94", nullptr, nullptr, PolicyOf(1, 1, 1, 1, 1, 0, 0, 0, 0), 0},
      {"slash, caret, backquote, blank are not", "ALICE", "aB3!/^` ", nullptr, nullptr,
       PolicyOf(1, 1, 1, 1, 1, 0, 0, 0, 0), 0x80},
      {"too few lower", "ALICE", "ABC1!", nullptr, nullptr, PolicyOf(1, 0, 2, 0, 0, 0, 0, 0, 0), 0x8},
      {"run of three, two allowed", "ALICE", "abbbc", nullptr, nullptr, PolicyOf(1, 0, 0, 0, 0, 2, 0, 0, 0), 0x8000},
      {"run of two", "ALICE", "abbc", nullptr, nullptr, PolicyOf(1, 0, 0, 0, 0, 2, 0, 0, 0), 0},
      {"runs are case-sensitive", "ALICE", "aAaA", nullptr, nullptr, PolicyOf(1, 0, 0, 0, 0, 1, 0, 0, 0), 0},
      {"keyboard row of four", "ALICE", "xQwEr9", nullptr, nullptr, PolicyOf(1, 0, 0, 0, 0, 0, 3, 0, 0), 0x10000},
      {"keyboard row backwards", "ALICE", "x7rewq", nullptr, nullptr, PolicyOf(1, 0, 0, 0, 0, 0, 3, 0, 0), 0x10000},
      {"keyboard row of three", "ALICE", "qwe7asd", nullptr, nullptr, PolicyOf(1, 0, 0, 0, 0, 0, 3, 0, 0), 0},
      {"alphabet of four", "ALICE", "xabcd", nullptr, nullptr, PolicyOf(1, 0, 0, 0, 0, 0, 3, 0, 0), 0x10000},
      {"digits counting down", "ALICE", "x9876", nullptr, nullptr, PolicyOf(1, 0, 0, 0, 0, 0, 3, 0, 0), 0x10000},
      {"direction change restarts", "ALICE", "abcba", nullptr, nullptr, PolicyOf(1, 0, 0, 0, 0, 0, 3, 0, 0), 0},
      {"punctuation breaks a run", "ALICE", "x+,-.", nullptr, nullptr, PolicyOf(1, 0, 0, 0, 0, 0, 3, 0, 0), 0},
      {"user name", "ALICE", "my-alice-pw", nullptr, nullptr, PolicyOf(1, 0, 0, 0, 0, 0, 0, 1, 0), 0x20000},
      {"user name reversed, any case", "ALICE", "xEcIlA9", nullptr, nullptr, PolicyOf(1, 0, 0, 0, 0, 0, 0, 1, 0),
       0x20000},
      {"display name", "ALICE", "wonderland!", nullptr, nullptr, PolicyOf(1, 0, 0, 0, 0, 0, 0, 1, 0), 0x20000},
      {"display name reversed", "ALICE", "dnalrednow", nullptr, nullptr, PolicyOf(1, 0, 0, 0, 0, 0, 0, 1, 0),
       0x20000},
      {"name test off", "ALICE", "alice", nullptr, nullptr, none, 0},
      {"forbidden word", "ALICE", "mySecret", nullptr, nullptr, PolicyOf(1, 0, 0, 0, 0, 0, 0, 0, 0, {"x1", "Secret"}),
       0x80000},
      {"forbidden words are case-sensitive", "ALICE", "mysecret", nullptr, nullptr,
       PolicyOf(1, 0, 0, 0, 0, 0, 0, 0, 0, {"Secret", ""}), 0},
      {"one character from the old", "ALICE", "garden12", nullptr, "garden13", PolicyOf(1, 0, 0, 0, 0, 0, 0, 0, 3),
       0x40000},
      {"far from the old", "ALICE", "garden12", nullptr, "tulip999", PolicyOf(1, 0, 0, 0, 0, 0, 0, 0, 3), 0},
      {"several at once", "ALICE", "aaaa", nullptr, "aaab", PolicyOf(8, 1, 0, 0, 0, 3, 0, 0, 2),
       0x2 | 0x4 | 0x8000 | 0x40000},
  };
  for (const Case& c : cases) {
    // The check may change the policy it is given, so it works on a copy and the table keeps its
    // values.
    DBA_PasswordPolicy policy = c.policy;
    // Both outputs start with old text, so a rejected password shows that they are cleared and not
    // just left alone.
    std::string secure = "stale", legacy = "stale";
    EXPECT_EQ(DBA_CheckPasswordPolicy(c.user, c.password, c.confirmation, c.old_password, &secure, &legacy, &policy),
              c.bits)
        << c.what;
    // Forms only for an accepted password.
    EXPECT_EQ(secure.empty(), c.bits != 0) << c.what;
    // The legacy form follows the same rule as the secure one: empty as soon as a single bit is
    // set.
    EXPECT_EQ(legacy.empty(), c.bits != 0) << c.what;
    // The default of 8 is written back, so the caller can see the minimum that was applied.
    if (c.policy.min_length <= 0) { EXPECT_EQ(policy.min_length, 8) << c.what; }
  }
}

TEST_F(PasswordPolicy, AcceptedPasswordComesBackInBothForms) {
  // SYM selects the form that starts with "{1}".
  Put("SYS", "DATABASE", "SETTINGS", "PWD_TYPE", "SYM");
  DBA_PasswordPolicy policy = PolicyOf(4, 0, 0, 0, 0, 0, 0, 0, 0);
  std::string secure, legacy;
  // The ANSI call takes u umlaut as 0xFC in both password and confirmation, and the forms it
  // returns verify through the ANSI verifier below.
  ASSERT_EQ(DBA_CheckPasswordPolicyA("ALICE", "gr\xFCn42", "gr\xFCn42", nullptr, &secure, &legacy, &policy), 0u);
  EXPECT_EQ(secure.rfind("{1}", 0), 0u);
  EXPECT_NE(legacy.find(','), std::string::npos);
  // The form has 3 characters of prefix and 40 of base64 for its 30 bytes. With the 20 characters
  // of a time stamp that makes 63, so the cut loses nothing.
  EXPECT_TRUE(DBA_VerifyPasswordA("ALICE", "gr\xFCn42", secure.substr(0, 63).c_str()));
  EXPECT_TRUE(DBA_VerifyPasswordA("ALICE", "gr\xFCn42", legacy.c_str()));
  // A plain u must not pass for the umlaut.
  EXPECT_FALSE(DBA_VerifyPasswordA("ALICE", "grun42", secure.substr(0, 63).c_str()));

  // An unknown password type: accepted, but no secure form can be made.
  Put("SYS", "DATABASE", "SETTINGS", "PWD_TYPE", "ROT13");
  // The strings still hold the forms of the first call. The secure one has to come back empty,
  // while the legacy form does not depend on the password type. The result is 0 all the same, so
  // callers have to look at the string itself.
  EXPECT_EQ(DBA_CheckPasswordPolicy("ALICE", "tulip999", nullptr, nullptr, &secure, &legacy, &policy), 0u);
  EXPECT_TRUE(secure.empty());
  EXPECT_FALSE(legacy.empty());
}

TEST(PasswordPolicyParts, EditDistanceAndSequences) {
  // Two replacements, k by s and e by i, and a g added at the end.
  EXPECT_EQ(dba::EditDistance("kitten", "sitting"), 3u);
  EXPECT_EQ(dba::EditDistance("", "abc"), 3u);
  // Dropping the f and adding an n takes two steps, where comparing position by position would
  // count four differences.
  EXPECT_EQ(dba::EditDistance("flaw", "lawn"), 2u);
  // A single character is a sequence of length 1, so the result is 1 and not 0 when no neighbours
  // follow each other.
  EXPECT_EQ(dba::LongestPasswordSequence("x"), 1);
  // The whole text lies along one keyboard row, so all six characters count.
  EXPECT_EQ(dba::LongestPasswordSequence("asdfgh"), 6);
  EXPECT_EQ(dba::LongestPasswordSequence("mnbv"), 4);  // keyboard row backwards
  // Letters and digits alternate, so no two adjacent characters continue a run, although a and b
  // or 1 and 2 would.
  EXPECT_EQ(dba::LongestPasswordSequence("a1b2"), 1);
}

}  // namespace
