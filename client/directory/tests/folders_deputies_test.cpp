// Folders, deputies and long values against the in-process test directory.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "cutil/trace_hook.h"
#include "directory/deputies.h"
#include "directory/folders.h"
#include "directory/long_values.h"
#include "directory_fixture.h"

namespace {

// Domain of the entries that belong to the system and not to a user: the well-known folders, their
// descriptions and each user's INBOX list.
constexpr const char* kSystem = "SYS/$SYSTEM";

// The trace hook is a plain function with no object to write to, so the lines live in a static
// that lasts across tests.
std::vector<std::string>& DeputyTraces() {
  static std::vector<std::string> lines;
  return lines;
}
// Puts the level in front of the text, so one comparison checks both. Longer lines are cut to 511
// characters by the buffer.
int CollectDeputyTrace(int level, void*, const char* format, va_list args) {
  char line[512];
  std::vsnprintf(line, sizeof line, format, args);
  DeputyTraces().push_back(std::to_string(level) + " " + line);
  return 0;
}

// Prepares four well-known folders, a user with credentials and a trace collector. Helpers turn
// the iterator and the raw records into containers that can be compared whole.
class FoldersAndDeputies : public dba_test::DirectoryTest {
 protected:
  void SetUp() override {
    DirectoryTest::SetUp();
    Put(kSystem, "FOLDER", "WELLKNOWN", "1", "$inbox");
    Put(kSystem, "FOLDER", "WELLKNOWN", "2", "$draft");
    Put(kSystem, "FOLDER", "WELLKNOWN", "3", "$trash");
    Put(kSystem, "FOLDER", "WELLKNOWN", "4", "$sent");
    // A key that is not a number; the iterator must pass over it.
    Put(kSystem, "FOLDER", "WELLKNOWN", "COMMENT", "not a folder");
    Put(kSystem, "FOLDERDESC", "1", "ENGLISH", "Inbox");
    Put("SYS", "USER", "ALICE", "PASSWORD", "x");
    // Lines from an earlier test would still be here, since the collector is static.
    DeputyTraces().clear();
    CUtil_SetTraceHook(&CollectDeputyTrace);
  }
  void TearDown() override {
    CUtil_SetTraceHook(nullptr);
    DirectoryTest::TearDown();
  }
  // Path -> number of every folder the iterator shows, in its order.
  std::vector<std::pair<std::string, long>> Folders(const std::string& user) {
    std::vector<std::pair<std::string, long>> out;
    // A default-constructed iterator serves as the end, so this loop also exercises the
    // comparison, where other tests use at_end.
    for (database::folder_iterator it(user); it != database::folder_iterator(); it.next())
      out.emplace_back(it.path(), it.number());
    return out;
  }
  // Live entries of an object, key -> value.
  std::map<std::string, std::string> Object(const char* domain, const char* cls, const char* cval) {
    std::map<std::string, std::string> out;
    // Records with flags set are not live and are left out, so a deleted entry is simply missing
    // from the result.
    for (const T_CORREL& r : directory_.Records())
      if (r.flags == 0 && !std::strcmp(r.domain, domain) && !std::strcmp(r.classname, cls) &&
          !std::strcmp(r.classvalue, cval))
        out[r.keyname] = r.keyvalue;
    return out;
  }
};

// The limit is 63 characters. The iterator throws beyond it, whereas CreateFolder turns the same
// condition into its ordinary failure value.
TEST_F(FoldersAndDeputies, UserIdLength) {
  const std::string ok(63, 'U'), too_long(64, 'U');
  EXPECT_NO_THROW(database::folder_iterator{ok});
  try {
    // The braces matter: with round ones this would declare a variable named too_long and test
    // nothing.
    database::folder_iterator{too_long};
    ADD_FAILURE() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "database::folder_iterator: userid too long");
  }
  EXPECT_THROW(database::folder_iterator(too_long, "a", true), std::invalid_argument);
  Put("SYS", "USER", too_long.c_str(), "PASSWORD", "x");
  EXPECT_EQ(directory::CreateFolder(too_long, "a"), 0);  // no exception leaves it
}

TEST_F(FoldersAndDeputies, CreateFolderNumbersAndRules) {
  // The first folder of a user without any gets 256.
  EXPECT_EQ(directory::CreateFolder("ALICE", "Projects"), 256);
  struct Case {
    const char* path;
    long number;  // 0: refused
  };
  Put(kSystem, "INBOX", "ALICE", "300", "#Old");
  // A path is stored with a leading "#", so 62 characters fill a value of 63 and one more no
  // longer fits.
  const std::string fits(62, 'p'), too_long(63, 'p');
  // The order counts, because each success takes the highest number plus one: 300 is present, so
  // Later gets 301 and $inbox/Work 302. Refused paths use up no number, which is why $draft/Ideas
  // follows with 303.
  const Case cases[] = {
      {"Later", 301},          {"$inbox/Work", 302},   {"$trash/Bin", 0},  {"$sent/Copy", 0},
      {"$draft/Ideas", 303},   {"Projects", 0},        {"$inbox", 0},      {"a//b", 0},
      {"$own", 0},             {"", 0},                {"Projects/Sub", 304},
      {fits.c_str(), 305},     {too_long.c_str(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(directory::CreateFolder("ALICE", c.path), c.number) << c.path;
  EXPECT_EQ(directory::CreateFolder("NOCRED", "Mine"), 0);  // a user without credentials

  const auto folders = Folders("ALICE");
  ASSERT_GE(folders.size(), 5u);
  // The well-known folders first, in key order, then the user folders.
  EXPECT_EQ(folders[0], (std::pair<std::string, long>("$inbox", 0)));
  EXPECT_EQ(folders[1], (std::pair<std::string, long>("$draft", 1)));
  EXPECT_EQ(folders[2], (std::pair<std::string, long>("$trash", -1)));
  // Index 4 is the first user folder because exactly four well-known ones precede it, the COMMENT
  // entry not counted.
  EXPECT_EQ(folders[4], (std::pair<std::string, long>("Projects", 256)));

  // The last argument asks for this exact path, so the iterator holds one folder and the next step
  // ends it.
  database::folder_iterator exact("ALICE", "$inbox/Work", true);
  ASSERT_FALSE(exact.at_end());
  EXPECT_EQ(exact.number(), 302);
  EXPECT_TRUE(exact.next().at_end());
  EXPECT_EQ(database::folder_iterator("ALICE", "$sent", true).number(), -1);
  EXPECT_TRUE(database::folder_iterator("ALICE", "Proj", true).at_end());
  int under_projects = 0;
  for (database::folder_iterator it("ALICE", "Projects", false); !it.at_end(); it.next()) ++under_projects;
  // Without the exact flag the folder itself and everything below it are shown: Projects and
  // Projects/Sub.
  EXPECT_EQ(under_projects, 2);
}

TEST_F(FoldersAndDeputies, RenameAndDeleteFolders) {
  Put(kSystem, "INBOX", "ALICE", "256", "#a");
  Put(kSystem, "INBOX", "ALICE", "257", "#a/b");
  Put(kSystem, "INBOX", "ALICE", "258", "#a/b/c");
  // Shares its first letter with folder a but does not lie below it, so neither the rename nor the
  // deletion may touch it.
  Put(kSystem, "INBOX", "ALICE", "259", "#ab");
  Put(kSystem, "INBOX", "ALICE", "260", "#x");

  EXPECT_TRUE(directory::RenameFolder("ALICE", "a", "z"));
  std::map<std::string, std::string> expected = {{"256", "#z"},   {"257", "#z/b"}, {"258", "#z/b/c"},
                                                 {"259", "#ab"},  {"260", "#x"}};
  EXPECT_EQ(Object(kSystem, "INBOX", "ALICE"), expected);

  struct Refused {
    const char* path;
    std::string name;
  };
  // In the last case the new path is 62 characters long and would fit by itself. Its child would
  // need 64, so the whole rename is refused and no folder is changed.
  const Refused refused[] = {
      {"z", "x"},                  // the new path exists
      {"$inbox", "mine"},          // well-known
      {"z", "$q"},                 // invalid new name
      {"z", "a/b"},                // invalid new name
      {"missing", "m"},            // no such folder
      {"z/b", std::string(60, 'n')},  // "z/" + 60 + "/c" would not fit
  };
  for (const Refused& r : refused) EXPECT_FALSE(directory::RenameFolder("ALICE", r.path, r.name)) << r.path;
  EXPECT_TRUE(directory::RenameFolder("ALICE", "z/b", "b"));  // same name: nothing written
  EXPECT_EQ(Object(kSystem, "INBOX", "ALICE"), expected);

  // The last argument permits deleting a folder together with its subfolders. Without it only a
  // folder with none below it can go, such as z/b/c.
  EXPECT_FALSE(directory::DeleteFolder("ALICE", "z", false));  // has subfolders
  EXPECT_FALSE(directory::DeleteFolder("ALICE", "$inbox", true));
  EXPECT_FALSE(directory::DeleteFolder("ALICE", "nothing", true));
  EXPECT_TRUE(directory::DeleteFolder("ALICE", "z/b/c", false));
  EXPECT_TRUE(directory::DeleteFolder("ALICE", "z", true));
  expected = {{"259", "#ab"}, {"260", "#x"}};
  EXPECT_EQ(Object(kSystem, "INBOX", "ALICE"), expected);
}

// Covers both directions of the well-known names: from the short name to its key, and from a path
// to the text shown to the user.
TEST_F(FoldersAndDeputies, WellKnownNamesAndDescriptions) {
  EXPECT_EQ(dba::wellknown_shortname("$draft"), "2");
  try {
    dba::wellknown_shortname("$nothing");
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "dba::wellknown_shortname: shortname does not exist");
  }
  std::string shown;
  // Only the first part of the path is replaced by its description; the rest is kept as it is.
  EXPECT_TRUE(database::folder_display_name("ENGLISH", "$inbox/Work/2026", shown));
  EXPECT_EQ(shown, "Inbox/Work/2026");
  EXPECT_TRUE(database::folder_display_name("ENGLISH", "$inbox", shown));
  EXPECT_EQ(shown, "Inbox");
  EXPECT_FALSE(database::folder_display_name("GERMAN", "$inbox", shown));    // no description
  EXPECT_FALSE(database::folder_display_name("ENGLISH", "$hidden", shown));  // not in the directory
  EXPECT_FALSE(database::folder_display_name("ENGLISH", "Work", shown));
}

TEST_F(FoldersAndDeputies, DeputyChecks) {
  const auto deputy = [&](const char* user, const char* who) {
    Put("SYS", "USER", user, "PREFERRED", "stand-in");
    Put("SYS", "USER", user, "STAND-IN", who);
  };
  deputy("ALICE", "BOB");
  deputy("BOB", "ZVK:SMTP/Carol@Example.org");  // an address, found in lower case
  Put("SYS", "USER", "CAROL", "SMTP", "carol@example.org");
  Put("SYS", "USER", "DAVE", "PREFERRED", "VOICE");
  Put("SYS", "USER", "DAVE", "STAND-IN", "ERIN");  // not active

  char out[64] = {};
  // The stored deputy is an address; the caller gets the user it belongs to.
  EXPECT_TRUE(DBA_DeputyGetA("BOB", out));
  EXPECT_STREQ(out, "CAROL");
  EXPECT_FALSE(DBA_DeputyGetA("DAVE", out));
  EXPECT_FALSE(DBA_DeputyGetA("CAROL", out));

  struct Case {
    const char* user;
    const char* deputy;
    bool allowed;
  };
  // The check follows active deputies onward from the proposed one. DAVE may name ALICE, since
  // ALICE, BOB, CAROL ends there. CAROL may name DAVE, whose own deputy is not active.
  const Case cases[] = {
      {"ALICE", "alice", false},                   // himself
      {"CAROL", "ALICE", false},                   // CAROL -> ALICE -> BOB -> CAROL
      {"CAROL", "ZVK:SMTP/bob-alias@x", true},     // an address of nobody
      {"CAROL", "ZVK:SMTP/CAROL@EXAMPLE.ORG", false},  // an address of CAROL herself
      {"CAROL", "DAVE", true},
      {"DAVE", "ALICE", true},
  };
  for (const Case& c : cases) EXPECT_EQ(DBA_MayWriteDeputyA(c.user, c.deputy), c.allowed) << c.user << " " << c.deputy;

  // Emptied so that the last line can only come from the call below.
  DeputyTraces().clear();
  EXPECT_FALSE(DBA_MayWriteDeputyA("CAROL", "ALICE"));
  ASSERT_FALSE(DeputyTraces().empty());
  EXPECT_EQ(DeputyTraces().back(), "64 DBA_MayWriteDeputyA(): loop detected (<CAROL>), returning false.");

  // A refused deputy writes nothing; an accepted one keeps the earlier preferred delivery.
  EXPECT_FALSE(directory::SetDeputy("CAROL", "ALICE", true));
  EXPECT_EQ(Object("SYS", "USER", "CAROL").count("STAND-IN"), 0u);
  EXPECT_TRUE(directory::SetDeputy("DAVE", "ALICE", true));
  const auto dave = Object("SYS", "USER", "DAVE");
  EXPECT_EQ(dave.at("PREFERRED"), "STAND-IN");
  EXPECT_EQ(dave.at("STAND-IN"), "ALICE");
  EXPECT_EQ(dave.at("PREV_PREFERRED"), "VOICE");
  EXPECT_TRUE(directory::SetDeputy("DAVE", "BOB", true));  // already STAND-IN: the saved value stays
  EXPECT_EQ(Object("SYS", "USER", "DAVE").at("PREV_PREFERRED"), "VOICE");
}

TEST_F(FoldersAndDeputies, LongValues) {
  std::string text;
  // 130 characters are two full pieces of 63 and a rest of 4. The running alphabet makes a shifted
  // or swapped piece visible.
  for (int i = 0; i < 130; ++i) text += static_cast<char>('a' + i % 26);
  ASSERT_TRUE(directory::WriteLongValue("SYS", "USER", "ALICE", "SIGNATURE", text.c_str()));
  auto pieces = Object("SYS", "USER", "ALICE");
  EXPECT_EQ(pieces.at("$00SIGNATURE"), text.substr(0, 63));
  EXPECT_EQ(pieces.at("$01SIGNATURE"), text.substr(63, 63));
  EXPECT_EQ(pieces.at("$02SIGNATURE"), text.substr(126));
  EXPECT_EQ(pieces.count("$03SIGNATURE"), 0u);

  char small[100];
  // Filled with a marker, because a failed read must leave the buffer alone and not hand over a
  // part of the value.
  std::memset(small, 'k', sizeof small);
  EXPECT_FALSE(directory::ReadLongValue("SYS", "USER", "ALICE", "SIGNATURE", small, sizeof small));
  EXPECT_EQ(small[0], 'k');  // untouched
  char big[200] = {};
  EXPECT_TRUE(directory::ReadLongValue("SYS", "USER", "ALICE", "SIGNATURE", big, sizeof big));
  EXPECT_EQ(std::string(big), text);

  // The shorter text needs one piece. The two old ones must go, or a reader would append them to
  // the new text.
  ASSERT_TRUE(directory::WriteLongValue("SYS", "USER", "ALICE", "SIGNATURE", text.substr(0, 10).c_str()));
  pieces = Object("SYS", "USER", "ALICE");
  EXPECT_EQ(pieces.at("$00SIGNATURE"), text.substr(0, 10));
  EXPECT_EQ(pieces.count("$01SIGNATURE") + pieces.count("$02SIGNATURE"), 0u);

  // The piece prefix takes three characters, so this 13-letter key would come to 16.
  EXPECT_FALSE(directory::WriteLongValue("SYS", "USER", "ALICE", "THIRTEENCHARS", "x"));
  EXPECT_FALSE(directory::WriteLongValue("SYS", "USER", "ALICE", "SIGNATURE", std::string(4097, 'x').c_str()));
  // Both refusals happened before anything was written: the earlier value is intact.
  EXPECT_EQ(Object("SYS", "USER", "ALICE").at("$00SIGNATURE"), text.substr(0, 10));
}

}  // namespace
