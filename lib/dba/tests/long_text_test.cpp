// Long texts against the in-process directory service: the piece layout at the piece and size
// limits, shrinking a text removes the pieces it no longer needs, and the length checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dba/entries.h"
#include "dba/long_text.h"
#include "directory_fixture.h"

namespace {

using dba_test::DirectoryTest;

// The letters repeat every 26 characters and a piece holds 63, so neighbouring pieces start
// differently: piece 0 with a, piece 1 with l. Swapped pieces would be noticed.
std::string LongTextSample(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

// Reads with mask 1, so a piece that is merely marked as deleted counts as gone.
bool LongTextPieceExists(int index) {
  char value[64];
  return DBA_DCorrelReadEntryA("SYS/ALIAS", "PROFILE", "@WORK", dba::LongTextPieceKey(index, "COMMENT").c_str(),
                               value, nullptr, 1);
}

TEST_F(DirectoryTest, LongTextPieceLayoutRoundTrips) {
  struct Case {
    std::size_t length;
    // The cases share one entry, so their order matters: 64 after 4096 must drop from 66 pieces to
    // 2. A piece holds 63 characters: 65 pieces cover 4095 and the last character needs a 66th,
    // while 126 fills two exactly.
    int pieces;
  } cases[] = {{0, 0}, {1, 1}, {63, 1}, {64, 2}, {126, 2}, {4096, 66}, {64, 2}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string text = LongTextSample(c.length);
    ASSERT_TRUE(DBA_DCorrelWriteLongText("SYS/ALIAS", "PROFILE", "@WORK", "COMMENT", text.c_str()));
    for (int i = 0; i < c.pieces; ++i) {
      char value[64] = {};
      ASSERT_TRUE(DBA_DCorrelReadEntryA("SYS/ALIAS", "PROFILE", "@WORK", dba::LongTextPieceKey(i, "COMMENT").c_str(),
                                        value, nullptr, 0));
      EXPECT_EQ(text.substr(i * 63, 63), value) << "piece " << i;
    }
    EXPECT_FALSE(LongTextPieceExists(c.pieces)) << "a piece beyond the text is left";
    std::string back;
    // An empty text has no pieces and reads as not found, with the result left empty.
    EXPECT_EQ(c.length != 0, dba::ReadLongText("SYS/ALIAS", "PROFILE", "@WORK", "COMMENT", back));
    EXPECT_EQ(text, back);
  }
}

TEST_F(DirectoryTest, LongTextReadRespectsTheBuffer) {
  const std::string text = LongTextSample(100);
  ASSERT_TRUE(DBA_DCorrelWriteLongText("SYS/ALIAS", "PROFILE", "@WORK", "COMMENT", text.c_str()));
  char out[101];
  std::strcpy(out, "unchanged");
  // 100 characters need 101 bytes with the terminator. A size of 100 is refused outright, with no
  // cut text written.
  EXPECT_FALSE(DBA_DCorrelReadLongText("SYS/ALIAS", "PROFILE", "@WORK", "COMMENT", out, 100));
  EXPECT_STREQ("unchanged", out);
  EXPECT_TRUE(DBA_DCorrelReadLongText("SYS/ALIAS", "PROFILE", "@WORK", "COMMENT", out, 101));
  EXPECT_EQ(text, out);
}

TEST_F(DirectoryTest, LongTextRefusesOverlongInputWithoutWriting) {
  EXPECT_FALSE(DBA_DCorrelWriteLongText("SYS/ALIAS", "PROFILE", "@WORK", "COMMENT", LongTextSample(4097).c_str()));
  // One character over the limit of 4096 is refused before the first piece is stored.
  EXPECT_FALSE(LongTextPieceExists(0));
  EXPECT_FALSE(DBA_DCorrelWriteLongText("SYS/ALIAS", "PROFILE", "@WORK", "THIRTEENCHARS", "x"));
}

}  // namespace
