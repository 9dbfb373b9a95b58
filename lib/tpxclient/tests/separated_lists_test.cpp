/*
 * Pins down exact sizes and contents for two forms of text list: zero-separated strings closed by
 * an extra zero, in narrow and wide characters, and texts joined or split at a chosen separator.
 * Joining with separator 0 produces the first form, which links the two groups.
 */
#include "tpxclient/separated_lists.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(MultiSz, SizeCountAndItems) {
  const char list[] = "ab\0c\0";  // plus the array's zero
  // Counts the terminators too: a, b, zero, c, zero, zero. An empty list still counts two zeros.
  EXPECT_EQ(MultiSz_Size(list), 6u);
  EXPECT_EQ(MultiSz_Size(""), 2u);
  EXPECT_EQ(MultiSz_Count(list), 2u);
  EXPECT_STREQ(MultiSz_Item(list, 1), "c");
  EXPECT_EQ(MultiSz_Item(list, 2), nullptr);
  const char* items[2];
  MultiSz_ToArray(list, items, 2);
  EXPECT_STREQ(items[0], "ab");
  EXPECT_STREQ(items[1], "c");
  const char16_t wide[] = u"ab\0c\0";
  EXPECT_EQ(MultiSzW_Size(wide), 6u);
  EXPECT_EQ(MultiSzW_Count(wide), 2u);
  EXPECT_EQ(std::u16string(MultiSzW_Item(wide, 1)), u"c");
}

TEST(SeparatedLists, TokenLengthJoinAndSplit) {
  EXPECT_EQ(TokenLength("ab,c", ','), 2u);
  EXPECT_EQ(TokenLength(",ab,c", ','), 3u);  // a separator at the start belongs to the piece
  EXPECT_EQ(TokenLength("abc", ','), 3u);
  EXPECT_EQ(TokenLength("ab,c", 0), 4u);
  EXPECT_EQ(TokenLength(nullptr, ','), 0u);

  const std::vector<std::string> list = {"a", "bc"};
  // Each piece needs its length plus a separator, and one zero closes the list: 2 + 3 + 1 = 6.
  EXPECT_EQ(JoinedSize(list), 6u);
  char buf[6];
  std::memset(buf, 'Z', sizeof buf);
  // One byte short, so the join fails before writing anything and the fill byte survives.
  EXPECT_FALSE(JoinList(list, buf, 5, ','));
  EXPECT_EQ(buf[0], 'Z');
  ASSERT_TRUE(JoinList(list, buf, 6, ','));
  EXPECT_EQ(std::string(buf, 6), std::string("a,bc,\0", 6));
  ASSERT_TRUE(JoinList(list, buf, 6, 0));
  EXPECT_EQ(std::string(buf, 6), std::string("a\0bc\0\0", 6));

  std::vector<std::string> out{"kept"};
  // Pieces are appended after what the vector already holds, and the result counts just the new
  // ones.
  EXPECT_EQ(SplitList("a\nb\0", out, '\n'), 2);
  EXPECT_EQ(out, (std::vector<std::string>{"kept", "a", "b"}));
  out.clear();
  EXPECT_EQ(SplitList("\nx", out, '\n'), 1);
  EXPECT_EQ(out, std::vector<std::string>{"\nx"});
  out.clear();
  EXPECT_EQ(SplitList(buf, out, 0), 2);  // the multi-string just joined
  EXPECT_EQ(out, list);
  out.clear();
  // A text that ends without a separator stops at its own zero (nothing past it is read).
  const char exact[] = {'a', ',', 'b', '\0', 'X'};
  EXPECT_EQ(SplitList(exact, out, ','), 2);
  EXPECT_EQ(out, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
