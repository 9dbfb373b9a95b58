/*
 * Exercises address parsing and building, the process-wide user address with its per-thread
 * copies, and the qel_address class. The user address is shared state, so the tests that set it
 * clear it again before they end.
 */
#include "tpxclient/address.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

struct ParseCase {
  const char* text;
  int result;
  const char* system;
  const char* klass;
  const char* user;
};

// The user part starts after the first slash and may itself hold slashes or dots, so "123/4" stays
// whole. The prefix is case-sensitive, and a failed parse leaves all three outputs empty.
TEST(AdressParse, Table) {
  const ParseCase cases[] = {
      {"ZVK:MAILBOX/smith", 1, "MAILBOX", "", "smith"},
      {"ZVK:FAXG3.OUT/123/4", 1, "FAXG3", "OUT", "123/4"},
      {"ZVK:MAILBOX/a.b", 1, "MAILBOX", "", "a.b"},
      {"ZVK:MTA", 1, "MTA", "", ""},
      {"ZVK:SYS.CLS", 1, "SYS", "CLS", ""},
      {"zvk:MAILBOX/x", 0, "", "", ""},
      {"TPX:API", 0, "", "", ""},
  };
  for (const ParseCase& c : cases) {
    // Filled with "?" so that an output the parser did not write would show up.
    char s[64] = "?", k[64] = "?", u[64] = "?";
    EXPECT_EQ(Adress_Parse(c.text, s, k, u), c.result) << c.text;
    EXPECT_STREQ(s, c.system) << c.text;
    EXPECT_STREQ(k, c.klass) << c.text;
    EXPECT_STREQ(u, c.user) << c.text;
  }
  EXPECT_EQ(Adress_Parse(nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(Adress_Parse("ZVK:MTA/x", nullptr, nullptr, nullptr), 1);

  // A text longer than 63 characters is read as its first 63.
  const std::string long_text = "ZVK:SYS/" + std::string(70, 'u');
  char u[128];
  EXPECT_EQ(Adress_Parse(long_text.c_str(), nullptr, nullptr, u), 1);
  // The prefix "ZVK:SYS/" takes 8 of the 63 characters, which leaves 55 for the user.
  EXPECT_EQ(std::strlen(u), 63u - 8);

  std::string sys, cls, usr;
  EXPECT_EQ(Adress_ParseStrings("ZVK:FAXG3.OUT/9", &sys, &cls, &usr), 1);
  EXPECT_EQ(sys + "|" + cls + "|" + usr, "FAXG3|OUT|9");
}

// An empty class or user counts as absent and leaves out its separator. A part that is too long is
// cut and the result is 0, yet the shortened address is still written.
TEST(AdressBuild, FormsAndTruncation) {
  char b[64];
  EXPECT_EQ(Adress_Build(b, "MTA", nullptr, nullptr), 1);
  EXPECT_STREQ(b, "ZVK:MTA");
  EXPECT_EQ(Adress_Build(b, "FAXG3", "OUT", "123"), 1);
  EXPECT_STREQ(b, "ZVK:FAXG3.OUT/123");
  EXPECT_EQ(Adress_Build(b, "FAXG3", "OUT", ""), 1);
  EXPECT_STREQ(b, "ZVK:FAXG3.OUT");
  EXPECT_EQ(Adress_Build(b, "MAILBOX", "", "smith"), 1);
  EXPECT_STREQ(b, "ZVK:MAILBOX/smith");

  // Twenty letters are cut to 15, the limit for a system; the class below has the same limit.
  EXPECT_EQ(Adress_Build(b, "ABCDEFGHIJKLMNOPQRST", nullptr, nullptr), 0);
  EXPECT_STREQ(b, "ZVK:ABCDEFGHIJKLMNO");
  EXPECT_EQ(Adress_Build(b, "S", "ABCDEFGHIJKLMNOPQ", nullptr), 0);
  EXPECT_STREQ(b, "ZVK:S.ABCDEFGHIJKLMNO");

  // The user is cut so that the whole address has 63 characters: 55 of the 70 remain after
  // "ZVK:MTA/", and 53 after "ZVK:MTA.C/".
  const std::string user70(70, 'u');
  EXPECT_EQ(Adress_Build(b, "MTA", nullptr, user70.c_str()), 0);
  EXPECT_EQ(std::strlen(b), 63u);
  EXPECT_EQ(Adress_Build(b, "MTA", "C", user70.c_str()), 0);
  EXPECT_EQ(std::strlen(b), 63u);
  EXPECT_EQ(std::string(b, 10), "ZVK:MTA.C/");

  EXPECT_EQ(Adress_Build(b, "", nullptr, nullptr), 0);
  EXPECT_EQ(Adress_Build(b, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(Adress_Build(nullptr, "MTA", nullptr, nullptr), 0);
}

TEST(UserAddress, SetAndClear) {
  tpx::set_user_address("SRV1", "ANONYMOUS");
  EXPECT_EQ(tpx::user_address(), "ZVK:SRV1/ANONYMOUS");
  tpx::clear_user_address();
  EXPECT_EQ(tpx::user_address(), "");
}

// Each thread keeps a copy of the user address for its calls: the copy follows every change,
// whichever thread makes it, and the length it gives is the text's.
TEST(UserAddress, ThreadCopyFollowsChanges) {
  const auto copy = [] {
    char out[ADDRESS_SIZE];
    // Without this fill, a missing terminator could go unnoticed in a buffer that happened to hold
    // zeros.
    std::memset(out, 'x', sizeof out);
    const std::size_t length = tpx::copy_user_address(out);
    EXPECT_EQ(length, std::strlen(out));
    return std::string(out);
  };
  tpx::set_user_address("SRV1", "ALICE");
  EXPECT_EQ(copy(), "ZVK:SRV1/ALICE");
  // Joining at once makes sure the change is complete before this thread copies again.
  std::thread([] { tpx::set_user_address("SRV2", "BOB"); }).join();
  EXPECT_EQ(copy(), "ZVK:SRV2/BOB");

  // A thread that took its copy before a change made here sees the change at its next copy.
  std::promise<void> changed;
  // The two promises fix the order: the other thread copies first, this one then clears the
  // address and signals, and only then does the other copy again.
  std::promise<std::string> before;
  std::future<std::string> seenBefore = before.get_future();
  std::string after;
  std::thread other([&, done = changed.get_future()]() mutable {
    before.set_value(copy());
    done.wait();
    after = copy();
  });
  EXPECT_EQ(seenBefore.get(), "ZVK:SRV2/BOB");
  tpx::clear_user_address();
  changed.set_value();
  // The join must come before "after" is read, as the other thread writes it.
  other.join();
  EXPECT_EQ(after, "");
  EXPECT_EQ(copy(), "");
  tpx::set_user_address("SRV2", "BOB");  // the same text again after a clear
  EXPECT_EQ(copy(), "ZVK:SRV2/BOB");
  tpx::clear_user_address();
}

// Construction upper-cases system and class but keeps the case of the user. An empty user is
// accepted unless the caller requires one.
TEST(QelAddress, ConstructAndText) {
  qel_address a("ZVK:mailbox.out/Smith");
  EXPECT_EQ(a.text(), "ZVK:MAILBOX.OUT/Smith");
  EXPECT_EQ(a.user(), "Smith");

  qel_address b("ZVK:MAILBOX/");
  EXPECT_EQ(b.system(), "MAILBOX");
  EXPECT_EQ(b.user(), "");

  struct Bad {
    const char* text;
    bool user_required;
    const char* message;
  };
  const Bad bad[] = {
      {"ZVK:MAILBOX/", true, "qel_address: invalid qel address (missing user): ZVK:MAILBOX/"},
      {"XVK:MAILBOX/a", false, "qel_address: invalid qel address (bad prefix): XVK:MAILBOX/a"},
      {"ZVK:/a", false, "qel_address: invalid qel address (missing protocol): ZVK:/a"},
      {"ZVK:ABCDEFGHIJKLMNOP/a", false,
       "qel_address: invalid qel address (protocol too long): ZVK:ABCDEFGHIJKLMNOP/a"},
  };
  for (const Bad& c : bad) {
    try {
      qel_address x(c.text, c.user_required);
      // Reached only if the constructor fails to throw.
      ADD_FAILURE() << c.text;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // Six characters plus 60 make 66, more than an address can hold.
  const std::string long_text = "ZVK:A/" + std::string(60, 'u');
  EXPECT_FALSE(qel_address::is_valid(long_text));
  EXPECT_TRUE(qel_address::is_valid("ZVK:A/u", true));
}

// A class missing on one side matches any class, two different classes do not match, and the user
// is compared with its case.
TEST(QelAddress, SettersAndComparison) {
  qel_address a("ZVK:MAILBOX/a");
  EXPECT_TRUE(qel_address("ZVK:MAILBOX.X/a").equals(a));
  EXPECT_FALSE(qel_address("ZVK:MAILBOX.X/a").equals(qel_address("ZVK:MAILBOX.Y/a")));
  EXPECT_FALSE(qel_address("ZVK:MAILBOX/A").equals(a));
  EXPECT_TRUE(qel_address::matches("ZVK:mailbox/a", a));
  EXPECT_FALSE(qel_address::matches(a, "nonsense"));

  EXPECT_TRUE(a.set_class("out"));
  EXPECT_EQ(a.text(), "ZVK:MAILBOX.OUT/a");
  // A system name must have 1 to 15 characters; this one is empty and the next has 16.
  EXPECT_FALSE(a.set_system(""));
  EXPECT_FALSE(a.set_system("ABCDEFGHIJKLMNOP"));
  EXPECT_TRUE(a.set_system("fax"));
  // An overlong user is dropped without an error, so the text below still ends in "/a".
  a.set_user(std::string(64, 'x'));  // ignored
  EXPECT_EQ(a.text(), "ZVK:FAX.OUT/a");
  a.clear_class();
  EXPECT_EQ(a.text(), "ZVK:FAX/a");
  a.clear();
  EXPECT_EQ(a.system(), "");
}

}  // namespace
