/*
 * Tests for wildcard matching and folder listing. The first test calls WildcardMatch directly with
 * pattern and name pairs; the second creates a small folder and runs it through FindFirstFileW and
 * FindNextFileW, collected by List into strings that are easy to compare.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/root_fixture.h"
#include "win32/find_file.h"
#include "win32/utf.h"

namespace fs = std::filesystem;

namespace {

TEST(Wildcard, MatchesAsTheSystemDoes) {
  struct Case {
    const char16_t* pattern;
    const char16_t* name;
    bool match;
  } cases[] = {
      {u"*", u"abc", true},          {u"*", u"a.b.c", true},        {u"*.*", u"abc", true},
      {u"*.*", u"a.b", true},        {u"*.*", u".profile", true},   {u"*.txt", u"REPORT.TXT", true},
      {u"*.txt", u"a.txt.bak", false}, {u"*.txt", u"a.b.txt", true}, {u"*.", u"abc", true},
      {u"*.", u"abc.d", false},      {u"x?z", u"xyz", true},        {u"x?z", u"xz", false},
      {u"a?", u"a", true},           {u"a?.txt", u"a.txt", true},   {u"a?.txt", u"ab.txt", true},
      {u"a?.txt", u"abc.txt", false}, {u"a??", u"a.b", false},      {u"abc.*", u"abc", true},
      {u"abc.*", u"abc.def", true},  {u"abc", u"ABC", true},        {u"abc", u"abcd", false},
      {u"file(1).txt", u"file(1).txt", true}, {u"[ab].txt", u"a.txt", false},
      {u"*.log", u"x.log", true},    {u"tdc*.tmp", u"tdc1A2B.tmp", true}, {u"*a*b", u"xaxxb", true},
      {u"*", u"..", true},           {u"*.txt", u"..", false},
  };
  // Many stars against a long name that almost matches: decided without blowing up.
  EXPECT_FALSE(win32::WildcardMatch(u"*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", std::u16string(250, u'a')));
  // Without the final "b" the same name matches, so the refusal above is not due to its length.
  EXPECT_TRUE(win32::WildcardMatch(u"*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*", std::u16string(250, u'a')));
  for (const auto& c : cases)
    EXPECT_EQ(win32::WildcardMatch(c.pattern, c.name), c.match)
        << win32::Utf16ToUtf8(c.pattern) << " vs " << win32::Utf16ToUtf8(c.name);
}

class Find : public testing_support::RootTest {
 protected:
  // Folders get a trailing "/", and a failed search becomes a single "error N" entry, so one
  // comparison covers names, order, kind and error.
  std::vector<std::string> List(const char16_t* pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW d;
    HANDLE h = FindFirstFileW(pattern, &d);
    if (h == INVALID_HANDLE_VALUE) {
      names.push_back("error " + std::to_string(GetLastError()));
      return names;
    }
    do {
      std::string n = win32::Utf16ToUtf8(d.cFileName);
      if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) n += "/";
      names.push_back(n);
    } while (FindNextFileW(h, &d));
    // The loop must have ended because the entries ran out, not through another failure.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    return names;
  }
};

TEST_F(Find, ListsFoldersWithWildcards) {
  fs::path d = root() / "drive_d" / "Data";
  fs::create_directories(d / "Sub");
  for (const char* n : {"b.TXT", "a.txt", "c.log", "noext"}) std::ofstream(d / n) << "12345";
  using V = std::vector<std::string>;
  // Entries come sorted without regard to case: in byte order "Sub" would precede "a.txt".
  EXPECT_EQ(List(u"D:\\data\\*"), (V{"./", "../", "a.txt", "b.TXT", "c.log", "noext", "Sub/"}));
  EXPECT_EQ(List(u"D:\\data\\*.*"), (V{"./", "../", "a.txt", "b.TXT", "c.log", "noext", "Sub/"}));
  EXPECT_EQ(List(u"d:/DATA/*.txt"), (V{"a.txt", "b.TXT"}));
  EXPECT_EQ(List(u"D:\\data\\?.log"), (V{"c.log"}));
  EXPECT_EQ(List(u"D:\\data\\B.txt"), (V{"b.TXT"}));
  EXPECT_EQ(List(u"D:\\data\\sub"), (V{"Sub/"}));
  EXPECT_EQ(List(u"D:\\*"), (V{"Data/"}));  // a drive's root lists no "." or ".."
  // Error 2 means that the folder exists but nothing matches, and error 3 that the folder is
  // missing. A path ending in a backslash names no entry and gives 2.
  EXPECT_EQ(List(u"D:\\data\\*.xyz"), (V{"error 2"}));
  EXPECT_EQ(List(u"D:\\nodir\\*"), (V{"error 3"}));
  EXPECT_EQ(List(u"D:\\data\\"), (V{"error 2"}));

  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(u"D:\\data\\a.txt", &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(fd.nFileSizeLow, 5u);
  EXPECT_NE(fd.ftLastWriteTime.dwHighDateTime, 0u);
  FindClose(h);
}

}  // namespace
