/*
 * Checks checksums, name hashes and text scrambling against fixed values, then on random input
 * against Boost.CRC or by a round trip. The generators have fixed seeds, so a failure comes back
 * with the same data. Random texts passed as C strings avoid the zero byte, which would end them
 * early. The tests share no state and need no order.
 */
#include "tpxclient/smi_keys.h"

#include <gtest/gtest.h>

#include <boost/crc.hpp>
#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(SmiCrc32, KnownValues) {
  EXPECT_EQ(SMI_Crc32(3, "abc"), 0x2C17398Cu);
  EXPECT_EQ(SMI_Crc32(9, "123456789"), 0x89A1897Fu);
  // With initial value 0 and no final XOR, no input leaves the checksum at 0.
  EXPECT_EQ(SMI_Crc32(0, ""), 0u);
}

// Boost.CRC with the same parameters: width 32, polynomial 0x04C11DB7, initial 0, no final XOR,
// no reflection.
TEST(SmiCrc32, AgreesWithBoostCrc) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::vector<unsigned char> bytes(rng() % 5000);
    for (auto& b : bytes) b = static_cast<unsigned char>(rng());
    boost::crc_optimal<32, 0x04C11DB7, 0, 0, false, false> reference;
    reference.process_bytes(bytes.data(), bytes.size());
    EXPECT_EQ(SMI_Crc32(bytes.size(), bytes.data()), reference.checksum());
  }
}

TEST(SmiNameHash, HalvesAreTheDocumentedChecksums) {
  // CRC-16/CCITT-FALSE of "123456789" is 0x29B1.
  EXPECT_EQ(SMI_NameHash("123456789") >> 16, 0x29B1u);
  // The CRC half keeps its initial 0xFFFF and the sum half stays 0; a null name must hash the same
  // way.
  EXPECT_EQ(SMI_NameHash(""), 0xFFFF0000u);
  EXPECT_EQ(SMI_NameHash(nullptr), SMI_NameHash(""));
  std::mt19937 rng(11);
  for (int round = 0; round < 100; ++round) {
    std::string text(rng() % 80, ' ');
    for (char& c : text) c = static_cast<char>(1 + rng() % 255);
    boost::crc_optimal<16, 0x1021, 0xFFFF, 0, false, false> crc;
    crc.process_bytes(text.data(), text.size());
    std::uint16_t bsd = 0;
    // Rotates the 16-bit sum right by one, then adds the byte; the cast drops the carry and the
    // high bits of the shift. For "ab": 0x61 rotates to 0x8030, and adding 0x62 gives 0x8092.
    for (unsigned char c : text) bsd = static_cast<std::uint16_t>(((bsd >> 1) | (bsd << 15)) + c);
    EXPECT_EQ(SMI_NameHash(text.c_str()), (std::uint32_t(crc.checksum()) << 16) | bsd);
  }
  EXPECT_NE(SMI_NameHash("SMITH"), SMI_NameHash("SMITI"));
}

TEST(SmiScramble, RoundTripAndForm) {
  char out[64], back[64];
  ASSERT_TRUE(SMI_ScrambleTextWithKey("Secret", 0x12, 0xAB, out, sizeof out));
  EXPECT_EQ(std::strlen(out), 5u + 12);
  EXPECT_EQ(std::string(out, 5), "~12AB");
  // First character: 'S' (0x53) ^ (0x12 ^ 0xAB) = 0xEA.
  EXPECT_EQ(std::string(out + 5, 2), "EA");
  ASSERT_TRUE(SMI_UnscrambleText(out, back, sizeof back));
  EXPECT_STREQ(back, "Secret");

  std::mt19937 rng(3);
  for (int round = 0; round < 200; ++round) {
    // At most 28 characters, which need 2 * 28 + 6 = 62 of the 64 bytes in out.
    std::string text(rng() % 29, ' ');
    for (char& c : text) c = static_cast<char>(1 + rng() % 255);
    ASSERT_TRUE(SMI_ScrambleText(text.c_str(), out, sizeof out));
    for (const char* p = out; *p; ++p) EXPECT_TRUE(std::isxdigit(*p) || (p == out && *p == '~'));
    ASSERT_TRUE(SMI_UnscrambleText(out, back, sizeof back));
    EXPECT_EQ(text, back);
  }
}

TEST(SmiScramble, Limits) {
  char out[64];
  // 2 * length + 6 bytes are needed.
  EXPECT_TRUE(SMI_ScrambleTextWithKey("abc", 1, 2, out, 12));
  // One byte short: the mark, four key digits, six text digits and the terminator make 12. The
  // failed call must leave an empty string.
  EXPECT_FALSE(SMI_ScrambleTextWithKey("abc", 1, 2, out, 11));
  EXPECT_STREQ(out, "");

  // Text without the leading '~' is not scrambled and is copied as it stands.
  EXPECT_TRUE(SMI_UnscrambleText("plain text", out, sizeof out));
  EXPECT_STREQ(out, "plain text");
  EXPECT_FALSE(SMI_UnscrambleText("plain text", out, 5));
  EXPECT_TRUE(SMI_UnscrambleText("~1234", out, sizeof out));  // scrambled empty text
  EXPECT_STREQ(out, "");
  // In order: no key, two cuts within the key, half a character pair, a bad digit in the text and
  // a bad digit in the key.
  const char* malformed[] = {"~", "~12", "~123", "~12345", "~1234G0", "~ZZ1200"};
  for (const char* m : malformed) {
    std::strcpy(out, "x");
    EXPECT_FALSE(SMI_UnscrambleText(m, out, sizeof out)) << m;
    EXPECT_STREQ(out, "") << m;
  }
  char scrambled[64];
  ASSERT_TRUE(SMI_ScrambleTextWithKey("abcd", 9, 9, scrambled, sizeof scrambled));
  EXPECT_TRUE(SMI_UnscrambleText(scrambled, out, 5));
  EXPECT_FALSE(SMI_UnscrambleText(scrambled, out, 4));
}

TEST(SmiLoginScramble, FactorIsOddAndInvertible) {
  // An odd factor has an inverse modulo 256. With an even one, such as 2, the bytes 0 and 128
  // would both become 0.
  EXPECT_EQ(SMI_LOGIN_SCRAMBLE_FACTOR % 2, 1);
  for (int c = 0; c < 256; ++c)
    EXPECT_EQ(SMI_LoginUnscrambleByte(SMI_LoginScrambleByte(static_cast<std::uint8_t>(c))), c);
}

}  // namespace
