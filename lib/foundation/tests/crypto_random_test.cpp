/*
 * Checks that the seeded random generator returns exactly as many bytes as asked for, accepts a
 * count of zero and raises on a negative one.
 */
#include "foundation/crypto_random.h"

#include <gtest/gtest.h>

#include "foundation/crypto_algorithms.h"

TEST(CryptoRandom, FillsExactlyCountBytes) {
  Cryptography::NumberGeneratorHolder generator(reinterpret_cast<const unsigned char*>("seed"), 4);
  std::vector<unsigned char> bytes(20, 0);
  EXPECT_EQ(generator.Random(bytes, 10).size(), 10u);
  std::vector<unsigned char> other;
  generator.PseudoRandom(other, 10);
  EXPECT_NE(bytes, other);
  // Old content does not show up in the result of a zero request.
  std::vector<unsigned char> none{1, 2};
  EXPECT_TRUE(generator.Random(none, 0).empty());
  EXPECT_THROW(generator.Random(none, -1), Cryptography::Exception);
}
