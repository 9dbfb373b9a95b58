/*
 * Checks opening, reading and closing of named sections that are stored as registry keys below
 * HKEY_LOCAL_MACHINE. The fixture creates one section and writes its values directly with
 * RegSetValueExA, so that the reading functions meet data of known type and byte size. The tests
 * read through the shared key_, which is closed before the base fixture is torn down.
 */
#include "foundation/ini_entries.h"

#include <gtest/gtest.h>

#include <cstring>

#include "testing/root_fixture.h"

namespace {

class IniEntries : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    key_ = IniEntries_Open("Qel Globals", true);
    ASSERT_NE(key_, nullptr);
    Set("Five", "hello", 6);
    Set("Bare", "hello", 5);  // stored without its terminator
    const DWORD n = 3;
    ASSERT_EQ(RegSetValueExA(key_, "Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), 4), ERROR_SUCCESS);
  }
  void TearDown() override {
    IniEntries_Close(&key_);
    RootTest::TearDown();
  }
  // The size is stored as given: 6 bytes hold "hello" with its terminator, 5 leave it out.
  void Set(const char* name, const char* text, DWORD size) {
    ASSERT_EQ(RegSetValueExA(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), size), ERROR_SUCCESS);
  }
  HKEY key_ = nullptr;
};

TEST_F(IniEntries, OpenComposesTheSectionPathBelowTheMachine) {
  EXPECT_EQ(IniEntries_Open("", true), nullptr);
  EXPECT_EQ(IniEntries_Open(nullptr, true), nullptr);
  EXPECT_EQ(IniEntries_Open("Missing", false), nullptr);
  EXPECT_EQ(IniEntries_Open(std::string(600, 'x').c_str(), true), nullptr);  // path over 512 bytes
  HKEY again = IniEntries_Open("qel globals", false);
  ASSERT_NE(again, nullptr);
  HKEY direct = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Vantorel AG\\IniEntries\\Qel Globals", 0, KEY_READ, &direct),
            ERROR_SUCCESS);
  EXPECT_TRUE(IniEntries_CloseKey(direct));
  EXPECT_TRUE(IniEntries_Close(&again));
  EXPECT_EQ(again, nullptr);
  // The first close set the handle to null, so a second one reports false instead of closing the
  // key twice.
  EXPECT_FALSE(IniEntries_Close(&again));
  EXPECT_FALSE(IniEntries_CloseKey(nullptr));
}

TEST_F(IniEntries, ReadStringTerminatesAndCuts) {
  struct Case {
    const char* name;
    unsigned length;
    unsigned result;
    const char* text;
  } cases[] = {
      {"Five", 16, 5, "hello"},
      {"Five", 6, 5, "hello"},
      {"Five", 4, 4, "hel"},     // cut: one more than the characters kept
      {"Bare", 16, 5, "hello"},  // terminator added
      {"Bare", 5, 5, "hell"},    // exactly full: the last character gives way
      {"Number", 16, 3, "old"},  // other type: buffer untouched
      {"Nope", 16, 3, "old"},
      {"", 16, 3, "old"},
  };
  for (const auto& c : cases) {
    char buf[16];
    // The filler makes a missing terminator show up as trailing Z characters in the comparison.
    std::memset(buf, 'Z', sizeof buf);
    std::strcpy(buf, "old");
    // When nothing can be read, the result is the length of the text already in the buffer, 3 for
    // "old".
    EXPECT_EQ(IniEntries_ReadString(key_, c.name, buf, c.length), c.result) << c.name << " " << c.length;
    EXPECT_STREQ(buf, c.text) << c.name << " " << c.length;
  }
  char buf[4] = "abc";
  EXPECT_EQ(IniEntries_ReadString(nullptr, "Five", buf, 4), 3u);
}

TEST_F(IniEntries, GetStringKeepsANonEmptyOutputOnFailure) {
  std::string out;
  EXPECT_FALSE(IniEntries_GetString(key_, "NcoDirectory", out));
  EXPECT_TRUE(out.empty());
  Set("NcoDirectory", "\\\\server\\nco", 13);
  EXPECT_TRUE(IniEntries_GetString(key_, "NcoDirectory", out));
  EXPECT_EQ(out, "\\\\server\\nco");
  // The same kind of miss gave false above, when the output was empty; now the earlier text stays
  // and the answer is true.
  EXPECT_TRUE(IniEntries_GetString(key_, "Missing", out));
  EXPECT_EQ(out, "\\\\server\\nco");
}

}  // namespace
