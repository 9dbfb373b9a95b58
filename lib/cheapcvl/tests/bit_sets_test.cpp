/*
 * Checks bit arrays whose members are numbered from 1, and bytes written as uppercase hexadecimal
 * text, where a bit set can also live directly in its hex digits. Small stack buffers are filled,
 * read back and compared byte by byte. Much of the weight lies on the edges: numbers past the end,
 * outputs one byte short, odd and invalid digits.
 */
#include "cheapcvl/bit_sets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(BitSets, NumberedFromOneLowestBitFirst) {
  std::uint8_t set[2] = {};
  BitSet(set, 1);
  BitSet(set, 9);
  EXPECT_EQ(set[0], 0x01);
  EXPECT_EQ(set[1], 0x01);
  EXPECT_TRUE(BitTest(set, 9));
  EXPECT_FALSE(BitTest(set, 2));
  BitArrayClear(set, 9);
  EXPECT_EQ(set[1], 0);
  EXPECT_FALSE(BitArrayTest(set, 2, 17));
  BitArraySet(set, 2, 17);  // out of range: nothing
  // Member 16 has index 15: byte 15 / 8 = 1, bit 15 % 8 = 7, hence 0x80.
  BitArraySet(set, 2, 16);
  EXPECT_EQ(set[1], 0x80);
  BitArrayClearChecked(set, 2, 16);
  EXPECT_EQ(set[1], 0);
}

TEST(BitSets, Merge) {
  const std::uint8_t source[1] = {0x02};
  std::uint8_t target[2] = {};
  EXPECT_TRUE(BitArrayMerge(source, 1, target, 2));
  EXPECT_EQ(target[0], 0x02);
  // False here means that nothing new was added, since the bit is already in the target.
  EXPECT_FALSE(BitArrayMerge(source, 1, target, 2));
  EXPECT_FALSE(BitArrayMerge(source, 0, target, 2));
}

TEST(HexText, EncodeAndDecode) {
  const std::uint8_t bytes[] = {0x00, 0xAB, 0x5F};
  char text[7];
  HexEncode(text, bytes, 3);
  EXPECT_STREQ(text, "00AB5F");
  char small[6] = "xxxxx";
  HexEncodeChecked(bytes, 3, small, sizeof small);
  EXPECT_STREQ(small, "xxxxx");
  char fits[7];
  HexEncodeChecked(bytes, 3, fits, sizeof fits);
  EXPECT_STREQ(fits, "00AB5F");

  std::uint8_t out[2] = {9, 9};
  // The missing fourth digit counts as 0, so C becomes 0xC0; HexDecode further down drops such a
  // digit instead.
  EXPECT_TRUE(HexDecodeChecked("ABC", out, 2));
  EXPECT_EQ(out[0], 0xAB);
  EXPECT_EQ(out[1], 0xC0);
  EXPECT_FALSE(HexDecodeChecked("AG", out, 2));
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  EXPECT_FALSE(HexDecodeChecked("ABCDEF", out, 2));

  std::uint8_t d[3] = {7, 7, 7};
  HexDecode(d, 3, "12a");
  EXPECT_EQ(d[0], 0x12);
  EXPECT_EQ(d[1], 0);  // odd last digit ignored
  EXPECT_EQ(d[2], 0);
}

TEST(HexText, PrivilegeSetBits) {
  EXPECT_TRUE(HexStringTestBit("01", 1));
  EXPECT_FALSE(HexStringTestBit("01", 9));
  // All digits are F, so the false result comes from the number 251 and not from the text.
  EXPECT_FALSE(HexStringTestBit(std::string(64, 'F').c_str(), 251));
  char set[65];
  std::memset(set, '0', 64);
  set[64] = '\0';
  HexStringSetBit(set, 256);
  EXPECT_EQ(std::string(set), std::string(62, '0') + "80");
  HexStringSetBit(set, 1);
  EXPECT_TRUE(HexStringTestBit(set, 1));
  HexStringClearBit(set, 256);
  EXPECT_EQ(std::string(set), "01" + std::string(62, '0'));
}

}  // namespace
