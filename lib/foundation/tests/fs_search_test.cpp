/*
 * Exercises the Vo::Fs functions that search, walk and delete files, using real files on disk. The
 * fixture builds a small tree below drive_d in the test root, and the tests name the same files
 * through D: paths with either kind of slash. Results of searches and walks arrive through plain
 * callback functions that write to file-level globals, so a run whose records are checked must
 * start by clearing them. Deletion by age is compared with what find(1) selects from the same
 * tree, which is why touch and find must be installed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "foundation/fs_search.h"
#include "testing/root_fixture.h"
#include "win32/wallclock.h"

namespace fs = std::filesystem;

namespace {

// The names are chosen for their edge cases: extensions in both letter cases, "file(1).txt" beside
// "fileX1Y.txt", which tells an escaped parenthesis from a regex group, and a System Volume
// Information folder whose s.tmp must not turn up in a walk.
class FsSearch : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    for (const char* f : {"tmp/a.tmp", "tmp/B.TMP", "tmp/c.txt", "tmp/xyz", "tmp/xz", "tmp/file(1).txt",
                          "tmp/fileX1Y.txt", "tmp/sub/d.tmp", "tmp/sub/deep/e.tmp",
                          "tmp/System Volume Information/s.tmp"})
      Make(f);
  }
  fs::path D(const std::string& rel) { return root() / "drive_d" / rel; }
  // The default content is five bytes long, and FindFiles relies on that when it checks info.size.
  // The temporary stream closes at the end of its statement, so the file is complete on return.
  void Make(const std::string& rel, const std::string& content = "12345") {
    fs::create_directories(D(rel).parent_path());
    std::ofstream(D(rel)) << content;
  }
};

// Sets a file's time with touch(1), so that find(1) and the clean-up judge the same tree.
void Touch(const fs::path& p, const std::string& ago) {
  std::string cmd = "touch -d '" + ago + "' '" + p.string() + "'";
  // A failed ASSERT in a helper returns from the helper only; the calling test carries on with the
  // file's time unchanged.
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd << " (package coreutils)";
}

std::vector<std::string> g_seen;
// Collect compares this after adding an entry, when the size is at least 1, so 0 never matches and
// means no limit.
int g_stopAt = 0;

// Answering 0 ends the search, but the entry in hand is already recorded and counted: a limit of 3
// gives three names and a result of 3. The values 11 and 22 show that the caller's two arguments
// arrive unchanged and in order.
std::int32_t Collect(const Vo::FsFileInfo* info, std::int32_t a, std::int32_t b) {
  EXPECT_EQ(a, 11);
  EXPECT_EQ(b, 22);
  g_seen.push_back(info->name);
  return static_cast<std::int32_t>(g_seen.size()) == g_stopAt ? 0 : 1;
}

std::vector<std::string> Find(const char* search, int stopAt = 0, std::int32_t* answer = nullptr) {
  g_seen.clear();
  g_stopAt = stopAt;
  std::int32_t n = Vo::FsFindFiles(search, Collect, 11, 22);
  if (answer) *answer = n;
  EXPECT_EQ(static_cast<std::size_t>(n), g_seen.size()) << search;
  // Directory order is not fixed, so the names are sorted. This is byte order, with capitals
  // first: "B.TMP" comes before "a.tmp" in expected lists.
  std::sort(g_seen.begin(), g_seen.end());
  return g_seen;
}

TEST(FsWildcard, ToRegexEscapesAllButTheWildcards) {
  EXPECT_EQ(Vo::FsWildcardToRegex("*.txt"), ".*\\.txt");
  EXPECT_EQ(Vo::FsWildcardToRegex("x?z"), "x.?z");
  // The backslash in the input is escaped like the other special characters and so is the dot
  // after it, which makes three backslashes before "txt" in the expected text.
  EXPECT_EQ(Vo::FsWildcardToRegex("file(1)+[a]^$|{2}\\.txt"),
            "file\\(1\\)\\+\\[a\\]\\^\\$\\|\\{2\\}\\\\\\.txt");
}

TEST_F(FsSearch, FindFiles) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Find("D:\\tmp\\*.TMP"), (V{"B.TMP", "a.tmp"}));
  EXPECT_EQ(Find("D:/tmp/x?z"), (V{"xyz", "xz"}));  // '?' also matches no character
  EXPECT_EQ(Find("D:/tmp/file(1).txt"), (V{"file(1).txt"}));
  EXPECT_EQ(Find("D:/tmp/file(1)*"), (V{"file(1).txt"}));  // not "fileX1Y.txt"
  EXPECT_EQ(Find("D:\\tmp\\sub").size(), 2u);                // the folder's entries, "deep" too
  // Non-ASCII names (UTF-8 on disk) match ANSI patterns; '?' stands for the one character.
  Make("tmp/u/gr\u00FCn.txt");
  // On disk the letter takes two bytes, in the pattern and the result the single byte FC. A hex
  // escape runs on through any hex digits that follow, so the next character here must not be one;
  // '*' and 'n' are not.
  EXPECT_EQ(Find("D:\\tmp\\u\\gr\xFC*"), (V{"gr\xFCn.txt"}));
  EXPECT_EQ(Find("D:\\tmp\\u\\gr?n.txt"), (V{"gr\xFCn.txt"}));
  std::int32_t n = -1;
  EXPECT_EQ(Find("D:\\tmp\\c.txt", 1, &n), (V{"c.txt"}));
  EXPECT_EQ(n, 1);
  EXPECT_EQ(Find("D:\\tmp\\*", 3, &n).size(), 3u);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(Vo::FsFindFiles("D:\\missing\\*.tmp", Collect, 11, 22), 0);
  EXPECT_EQ(Vo::FsFindFiles(std::string(600, 'a').c_str(), Collect, 11, 22), 0);

  Vo::FsFileInfo info;
  // The time is set in UTC and the same hour, 5, is expected back. The year 2021 is split into
  // century 20 and year 21.
  Touch(D("tmp/c.txt"), "2021-03-04 05:00:00 UTC");
  Vo::FsGetFileInfo(info, "D:\\tmp\\c.txt");
  EXPECT_STREQ(info.name, "c.txt");
  EXPECT_EQ(info.size, 5);
  EXPECT_EQ(info.attributes, 8);
  EXPECT_EQ(info.modified.century, 20);
  EXPECT_EQ(info.modified.year, 21);
  EXPECT_EQ(info.modified.month, 3);
  EXPECT_EQ(info.modified.day, 4);
  EXPECT_EQ(info.modified.hour, 5);
  EXPECT_EQ(info.modified.mark, 0);
  EXPECT_EQ(0, std::memcmp(&info.created, &info.modified, sizeof(SmiDate)));
}

std::vector<std::string> g_walk;
// A non-zero kind marks a folder, recorded with a trailing slash. The walk's last argument arrives
// as value and is handed back as the answer, so each call chooses how the walk is answered.
std::int32_t Record(const boost::filesystem::path& p, std::int32_t kind, std::int32_t value) {
  std::string s = p.generic_string();
  g_walk.push_back(s.substr(s.find("tmp")) + (kind ? "/" : ""));
  return value;
}

TEST_F(FsSearch, WalkDirectory) {
  g_walk.clear();
  EXPECT_EQ(Vo::FsWalkDirectory("D:/tmp", 0, "*.tmp", Record, 5), 1);
  EXPECT_TRUE(g_walk.empty());

  // Depth -1 sets no limit, while 0 above made no callback at all and gave 1. The pattern filters
  // files only: "sub" and "deep" are reported although they do not match "*.tmp".
  EXPECT_EQ(Vo::FsWalkDirectory("D:/tmp", -1, "*.tmp", Record, 5), 5);
  std::set<std::string> all(g_walk.begin(), g_walk.end());
  EXPECT_EQ(all, (std::set<std::string>{"tmp/a.tmp", "tmp/B.TMP", "tmp/sub/", "tmp/sub/d.tmp",
                                        "tmp/sub/deep/", "tmp/sub/deep/e.tmp"}));
  // Gives the index of an entry, or g_walk.size() if it is absent; the check after the negative
  // answer uses the latter to show that "deep" was never reached.
  auto pos = [](const std::string& s) { return std::find(g_walk.begin(), g_walk.end(), s) - g_walk.begin(); };
  EXPECT_LT(pos("tmp/sub/deep/"), pos("tmp/sub/"));  // children first

  g_walk.clear();
  Vo::FsWalkDirectory("D:/tmp", -1, "*.tmp", true, Record, 5);
  EXPECT_GT(pos("tmp/sub/deep/"), pos("tmp/sub/"));  // parents first

  g_walk.clear();
  // Depth 1 reports the entries of tmp itself, including the folder "sub", but nothing inside
  // "sub".
  Vo::FsWalkDirectory("D:/tmp", 1, "*.tmp", Record, 5);
  all = std::set<std::string>(g_walk.begin(), g_walk.end());
  EXPECT_EQ(all, (std::set<std::string>{"tmp/a.tmp", "tmp/B.TMP", "tmp/sub/"}));

  // A folder's negative answer ends the walk before the folder is entered; a file's does not.
  g_walk.clear();
  EXPECT_EQ(Vo::FsWalkDirectory("D:/tmp", -1, "*.tmp", true, Record, -1), -1);
  EXPECT_EQ(pos("tmp/sub/deep/"), static_cast<long>(g_walk.size()));
  EXPECT_EQ(Vo::FsWalkDirectory("D:/missing", -1, "*", Record, 5), 0);
}

TEST_F(FsSearch, DeleteFiles) {
  EXPECT_EQ(Vo::FsDeleteFiles("D:/tmp/*.tmp"), 2);
  EXPECT_FALSE(fs::exists(D("tmp/a.tmp")));
  EXPECT_FALSE(fs::exists(D("tmp/B.TMP")));
  EXPECT_TRUE(fs::exists(D("tmp/sub/d.tmp")));
  EXPECT_EQ(Vo::FsDeleteFiles("D:\\tmp\\c.txt"), 1);
  EXPECT_EQ(Vo::FsDeleteFiles("D:\\tmp\\c.txt"), 0);
  EXPECT_EQ(Vo::FsDeleteFiles("D:\\tmp\\sub"), 1);  // files directly in it, no folder
  EXPECT_TRUE(fs::exists(D("tmp/sub/deep/e.tmp")));
  Make("tmp/u/gr\u00FCn.txt");
  EXPECT_EQ(Vo::FsDeleteFiles("D:/tmp/u/*\xFC*"), 1);
  EXPECT_FALSE(fs::exists(D("tmp/u/gr\u00FCn.txt")));
  EXPECT_EQ(Vo::FsDeleteFiles(""), 0);
  EXPECT_EQ(Vo::FsDeleteFiles(std::string(510, 'a').c_str()), 0);
}

// Returns the paths find prints, one per line, as a set, so their order does not matter. Error
// output is discarded, and a find that fails just gives an empty set; the caller therefore checks
// that something was expected.
std::set<std::string> RunFind(const std::string& args) {
  std::set<std::string> out;
  FILE* p = popen(("find " + args + " 2>/dev/null").c_str(), "r");
  if (!p) {
    ADD_FAILURE() << "find(1) is missing (package findutils)";
    return out;
  }
  char line[4096];
  while (fgets(line, sizeof line, p)) {
    std::string s(line);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    out.insert(s);
  }
  pclose(p);
  return out;
}

// The paths start with dir as given, as do those find prints for the same folder, so the two sets
// can be compared directly.
std::set<std::string> Files(const fs::path& dir) {
  std::set<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out.insert(e.path().string());
  return out;
}

TEST_F(FsSearch, DeleteOldFilesAgreesWithFind) {
  // The ages lie on both sides of the limit of 7 days. find drops the fraction of a day: 6 days 23
  // hours counts as 6 and fails "-mtime +6", 7 days 1 hour counts as 7 and passes. The hour to
  // spare keeps the running time of the test from mattering.
  const char* ages[] = {"1 day ago", "6 days ago 23 hours ago", "7 days ago 1 hour ago",
                        "10 days ago", "400 days ago"};
  fs::path tree = D("old");
  int i = 0;
  for (const char* dir : {"", "x", "x/y.z", "x/y.z/deep"})
    for (const char* ext : {".log", ".dat"})
      for (const char* age : ages) {
        fs::path f = tree / dir / ("f" + std::to_string(i++) + ext);
        fs::create_directories(f.parent_path());
        std::ofstream(f) << "x";
        Touch(f, age);
      }
  ASSERT_EQ(system("command -v find >/dev/null"), 0) << "find(1) is missing (package findutils)";

  struct Case {
    const char* path;
    std::int32_t recursion;
    std::string findArgs;
  } cases[] = {
      {"D:\\old\\*.LOG", 0, "-maxdepth 1 -type f -iname '*.log' -mtime +6"},
      {"D:\\old", 0, "-maxdepth 1 -type f -mtime +6"},
      {"D:/old", -1, "-type f -mtime +6"},
  };
  // The cases share one tree, so their order matters: the first removes 3 old .log files at the
  // top, the second the 3 .dat files left there, the third the 18 in the folders below. With the
  // widest case first, the others would find nothing to expect.
  for (const auto& c : cases) {
    std::set<std::string> expected = RunFind("'" + tree.string() + "' " + c.findArgs);
    std::set<std::string> before = Files(tree);
    // Counting must come before the real deletion, so that both calls see the same files.
    std::int32_t counted = Vo::FsDeleteOldFiles(c.path, 7, c.recursion, true);
    EXPECT_EQ(Files(tree), before) << c.path << ": test mode removes nothing";
    std::int32_t removed = Vo::FsDeleteOldFiles(c.path, 7, c.recursion, false);
    std::set<std::string> gone;
    std::set<std::string> after = Files(tree);
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                        std::inserter(gone, gone.end()));
    EXPECT_FALSE(expected.empty()) << c.path;
    EXPECT_EQ(gone, expected) << c.path;
    EXPECT_EQ(counted, static_cast<std::int32_t>(expected.size())) << c.path;
    EXPECT_EQ(removed, static_cast<std::int32_t>(expected.size())) << c.path;
  }
}

TEST_F(FsSearch, DeleteOldFileByName) {
  // Ages are judged against the wall clock, held here, so that the machine's date plays no part.
  const std::time_t now = 1816084800;  // 2027-07-20 12:00 UTC
  win32::FixedWallClock clock(now);
  Make("one/young.txt");
  Make("one/old.txt");
  // touch is a separate process and does not see the held clock, so the times are absolute seconds
  // derived from now: one day and nine days back, either side of the limit of 7.
  Touch(D("one/young.txt"), "@" + std::to_string(now - 86400));
  Touch(D("one/old.txt"), "@" + std::to_string(now - 9 * 86400));
  EXPECT_EQ(Vo::FsDeleteOldFiles("D:\\one\\young.txt", 7, 0, false), 0);
  EXPECT_EQ(Vo::FsDeleteOldFiles("D:\\one\\old.txt", 7, 0, false), 1);
  EXPECT_TRUE(fs::exists(D("one/young.txt")));
  EXPECT_FALSE(fs::exists(D("one/old.txt")));
}

}  // namespace
