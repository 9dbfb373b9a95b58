/*
 * Checks the profile functions against real files, by writing raw bytes for them to parse and by
 * comparing the exact bytes they leave behind. The fixture finds the native file through MapPath,
 * as the library does, so both sides work on the same one. The last test forks several writers to
 * exercise the lock.
 */
#include "win32/inifile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/root_fixture.h"
#include "win32/errors.h"
#include "win32/path_map.h"

namespace {

class IniFileTest : public testing_support::RootTest {
 protected:
  std::string Native(const char16_t* path) {
    std::string n;
    EXPECT_TRUE(win32::MapPath(path, n));
    return n;
  }
  void WriteRaw(const char16_t* path, const std::string& bytes) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the library opens it.
    std::ofstream(Native(path), std::ios::binary) << bytes;
  }
  std::string ReadRaw(const char16_t* path) {
    std::ifstream in(Native(path), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::u16string Get(const char16_t* app, const char16_t* key, const char16_t* def = u"dflt",
                     DWORD size = 256) {
    // The "#" filling makes characters that were counted but not written show up. Cutting by the
    // returned length keeps the NULs inside lists.
    std::u16string buf(size, u'#');
    DWORD n = GetPrivateProfileStringW(app, key, def, buf.data(), size, file);
    return buf.substr(0, n);
  }
  const char16_t* file = u"C:\\test.ini";
};

TEST_F(IniFileTest, ReadsValuesWithWindowsRules) {
  // The second section differs from the first only in case, so a lookup that ran on past the first
  // match would return its text.
  WriteRaw(file,
           "; comment\r\n[Main]\r\n  Name = Alice  \r\nQuoted=\"  spaced  \"\r\nEmpty=\r\n"
           "[main]\r\nName=second section ignored\r\n[Other]\nLF=unix line\n");
  struct {
    const char16_t *app, *key, *expect;
  } cases[] = {
      {u"Main", u"Name", u"Alice"},         {u"MAIN", u"name", u"Alice"},
      {u"Main", u"Quoted", u"  spaced  "},  {u"Main", u"Empty", u""},
      {u"Other", u"LF", u"unix line"},      {u"Main", u"Missing", u"dflt"},
      {u"Nope", u"Name", u"dflt"},
  };
  for (auto& c : cases) EXPECT_EQ(Get(c.app, c.key), c.expect) << (char)c.key[0];
  // Trailing blanks of the default are removed; a value that does not fit is cut to size - 1.
  EXPECT_EQ(Get(u"Main", u"x", u"def   "), u"def");
  EXPECT_EQ(Get(u"Main", u"Name", nullptr, 4), u"Ali");
}

TEST_F(IniFileTest, ListsSectionsAndKeysAsDoubleNulLists) {
  WriteRaw(file, "[A]\r\nk1=1\r\nk2=2\r\n[B]\r\n");
  std::u16string all = Get(nullptr, nullptr);
  // The explicit length is needed because a plain literal would end at its first NUL. It counts
  // the NUL after each name but not the one closing the list.
  EXPECT_EQ(all, std::u16string(u"A\0B\0", 4));
  EXPECT_EQ(Get(u"A", nullptr), std::u16string(u"k1\0k2\0", 6));
  // A list that does not fit is cut and reports size - 2, ending in two NULs.
  WCHAR small[5];
  EXPECT_EQ(GetPrivateProfileStringW(u"A", nullptr, u"", small, 5, file), 3u);
  EXPECT_EQ(small[3], 0);
  EXPECT_EQ(small[4], 0);
  char narrow[64];
  DWORD n = GetPrivateProfileSectionNamesA(narrow, sizeof narrow, "C:\\test.ini");
  EXPECT_EQ(std::string(narrow, n), std::string("A\0B\0", 4));
  n = GetPrivateProfileSectionA("A", narrow, sizeof narrow, "C:\\test.ini");
  EXPECT_EQ(std::string(narrow, n), std::string("k1=1\0k2=2\0", 10));
}

TEST_F(IniFileTest, WritesAppendReplaceAndDelete) {
  ASSERT_TRUE(WritePrivateProfileStringW(u"S1", u"a", u"1", file));  // creates the file
  ASSERT_TRUE(WritePrivateProfileStringW(u"S2", u"x", u"9", file));
  ASSERT_TRUE(WritePrivateProfileStringW(u"s1", u"b", u"2", file));  // end of its section
  ASSERT_TRUE(WritePrivateProfileStringW(u"S1", u"A", u"one", file));  // replaces, keeps name
  // "b" was added after "[S2]" already existed, yet must stand before it, and "a" keeps its lower
  // case although "A" was written.
  EXPECT_EQ(ReadRaw(file), "[S1]\r\na=one\r\nb=2\r\n[S2]\r\nx=9\r\n");
  ASSERT_TRUE(WritePrivateProfileStringW(u"S1", u"b", nullptr, file));  // deletes the key
  ASSERT_TRUE(WritePrivateProfileStringW(u"S2", nullptr, nullptr, file));  // deletes the section
  EXPECT_EQ(ReadRaw(file), "[S1]\r\na=one\r\n");
  // The literal's own terminator supplies the second NUL that ends the list.
  const char16_t body[] = u"p=1\0q=2\0";
  ASSERT_TRUE(WritePrivateProfileSectionW(u"S1", body, file));
  EXPECT_EQ(ReadRaw(file), "[S1]\r\np=1\r\nq=2\r\n");
  EXPECT_EQ(GetPrivateProfileIntW(u"S1", u"q", 7, file), 2u);
  EXPECT_EQ(GetPrivateProfileIntW(u"S1", u"none", 7, file), 7u);
  EXPECT_FALSE(WritePrivateProfileStringW(nullptr, u"k", u"v", file));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(IniFileTest, KeepsEncodingAndReadsAnsiThroughTheCodePage) {
  // The literal is split after \xDF because the hex escape would otherwise take in the "e" that
  // follows.
  WriteRaw(file, "[S]\r\nk=Gr\xFC\xDF" "e\r\n");  // cp1252
  EXPECT_EQ(Get(u"S", u"k"), u"Gr\u00FC\u00DFe");
  const char16_t* u16 = u"C:\\wide.ini";
  // Twelve bytes: 2 for the mark, 6 for "[S]" and 4 for CR LF. The length is given because the
  // text contains NULs.
  WriteRaw(u16, std::string("\xFF\xFE[\0S\0]\0\r\0\n\0", 12));
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"euro", u"\u20AC", u16));
  std::string raw = ReadRaw(u16);
  ASSERT_GE(raw.size(), 2u);
  EXPECT_EQ(raw.substr(0, 2), "\xFF\xFE");
  WCHAR buf[8];
  GetPrivateProfileStringW(u"S", u"euro", u"", buf, 8, u16);
  EXPECT_EQ(std::u16string(buf), u"\u20AC");
}

TEST_F(IniFileTest, MissingFileGivesDefaultAndFileNotFound) {
  // Cleared first, so that the code checked below must come from the call.
  SetLastError(0);
  EXPECT_EQ(Get(u"S", u"k", u"fallback"), u"fallback");
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A folder that does not exist cannot take a new file.
  EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"k", u"v", u"C:\\no\\such\\dir\\x.ini"));
}

TEST_F(IniFileTest, BareNameLivesInTheWindowsFolder) {
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"v", u"bare.ini"));
  WCHAR buf[8];
  // Reading by full path shows where the bare name was written; reading by the bare name again
  // would not.
  GetPrivateProfileStringW(u"S", u"k", u"", buf, 8, u"C:\\Windows\\bare.ini");
  EXPECT_EQ(std::u16string(buf), u"v");
}

TEST_F(IniFileTest, WritersInSeveralProcessesLoseNoKey) {
  // Creates the file and its section before the fork, so the children compete only in adding keys.
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"seed", u"0", file));
  constexpr int kChildren = 4, kKeys = 25;
  std::vector<pid_t> kids;
  for (int c = 0; c < kChildren; ++c) {
    pid_t pid = fork();
    if (pid == 0) {
      for (int k = 0; k < kKeys; ++k) {
        // The middle letter, a to d, names the child and the last, A to Y, the round, so the 100
        // keys differ even when case is ignored.
        std::u16string key = u"k" + std::u16string(1, char16_t(u'a' + c)) + char16_t(u'A' + k);
        if (!WritePrivateProfileStringW(u"S", key.c_str(), u"v", file)) _exit(1);
      }
      // _exit ends the child without running the exit handlers or flushing the buffers it
      // inherited from the test program.
      _exit(0);
    }
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // The list takes 5 characters for "seed" and 4 for each of 100 keys, 405 in all, which the
  // default buffer of 256 would cut.
  std::u16string keys = Get(u"S", nullptr, u"", 8192);
  // One NUL ends each key, so the count is 1 + 4 * 25 = 101; a lost update would make it smaller.
  EXPECT_EQ(std::count(keys.begin(), keys.end(), u'\0'), 1 + kChildren * kKeys);
}

}  // namespace
