/*
 * Checks the hash wrappers and the algorithm tables behind them, taking the openssl command-line
 * tool as the reference for digests. Algorithms are chosen by number: a number that the lookup
 * does not know raises with code 0, while a digest that is listed but cannot be set up raises with
 * code 1. Data enters a hash through Update, and Final closes it; later updates no longer change
 * the digest.
 */
#include "foundation/crypto_hash.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "foundation/crypto_algorithms.h"
#include "testing/root_fixture.h"

namespace {

// Writes the high four bits first, so the byte 0xA5 becomes "a5", the lower-case form that openssl
// prints.
std::string Hex(const std::vector<unsigned char>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Returns what the command writes to standard output. A pipe that cannot be opened gives an empty
// string, which the caller's check for an empty digest turns into a test failure.
std::string Capture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[512];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  pclose(pipe);
  return out;
}

bool HaveOpenssl() { return system("command -v openssl >/dev/null 2>&1") == 0; }

class HashTest : public testing_support::RootTest {};

TEST_F(HashTest, DigestsEqualOpensslDgst) {
  ASSERT_TRUE(HaveOpenssl()) << "the openssl tool is missing: install the Debian package openssl";
  struct Algo {
    int id;
    const char* option;
  } algos[] = {{45, "-provider legacy -provider default -md4"},
               {46, "-md5"},
               {48, "-sha1"},
               {49, "-sha256"},
               {52, "-ripemd160"}};
  // The digests work on 64-byte blocks: the sizes give no data, whole blocks (1024 = 16 * 64) and
  // a last block that is only partly filled (2500 = 39 * 64 + 4).
  for (size_t size : {0, 1024, 2500}) {
    const auto file = root() / ("data" + std::to_string(size));
    std::string data;
    // Starts 7, 138, 18. As 251 is prime, 251 steps in a row give each value from 0 to 250 once,
    // including the zero byte that would cut off a C string.
    for (size_t i = 0; i < size; ++i) data += static_cast<char>((i * 131 + 7) % 251);
    std::ofstream(file, std::ios::binary) << data;
    for (const auto& algo : algos) {
      SCOPED_TRACE("id " + std::to_string(algo.id) + ", " + std::to_string(size) + " bytes");
      // With -r the digest comes first, followed by a space and the file name, so the cut at the
      // first space leaves the hex text. Because of 2>&1 an error text lands in the line too and
      // makes the comparison fail.
      const std::string line =
          Capture("openssl dgst " + std::string(algo.option) + " -r " + file.string() + " 2>&1");
      const std::string expected = line.substr(0, line.find(' '));
      ASSERT_FALSE(expected.empty()) << line;

      // The same data goes in as a stream, a string and a byte vector, each through a fresh
      // object, as a finished one takes no more data.
      std::ifstream in(file, std::ios::binary);
      Cryptography::HashHolder streamed(algo.id);
      EXPECT_EQ(Hex(streamed.Digest(in)), expected);

      Cryptography::HashHolder text(algo.id);
      EXPECT_EQ(Hex(text.Update(data).Final()), expected);

      Cryptography::Hash bytes(algo.id);
      EXPECT_EQ(Hex(bytes.Digest(std::vector<unsigned char>(data.begin(), data.end()))), expected);
    }
  }
}

TEST(CryptoAlgorithms, UnknownIdsRaiseCodeZero) {
  // 44 lies between the last cipher, 43, and the first digest, 45, so both lookups must refuse it.
  for (int id : {44, 0, 53, -1}) {
    try {
      Cryptography::GetHash(id);
      ADD_FAILURE() << id;
    } catch (const Cryptography::Exception& e) {
      EXPECT_EQ(e.Code(), 0);
      EXPECT_STREQ(e.what(), "GetHash: invalid/unknown algorithm requested");
    }
  }
  for (int id : {44, 45, 0}) {
    try {
      Cryptography::GetCipher(id);
      ADD_FAILURE() << id;
    } catch (const Cryptography::Exception& e) {
      EXPECT_EQ(e.Code(), 0);
      EXPECT_STREQ(e.what(), "GetCipher: invalid/unknown algorithm requested");
    }
  }
  EXPECT_THROW(Cryptography::HashHolder(44), Cryptography::Exception);
}

TEST(CryptoAlgorithms, EveryCipherIdIsAvailable) {
  // The legacy provider must be loaded for DES, RC2, RC4, Blowfish and CAST5.
  ASSERT_TRUE(Cryptography::LoadProviders());
  for (int id = 1; id <= 43; ++id) {
    const EVP_CIPHER* cipher = Cryptography::GetCipher(id)();
    ASSERT_NE(cipher, nullptr) << id;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // One pair of buffers fits all ciphers: EVP allows keys of up to 64 bytes and IVs of up to 16.
    unsigned char key[64] = {1, 2, 3}, iv[32] = {};
    // OpenSSL 3 hands out a cipher pointer even when no provider implements it; only the
    // initialisation shows that it can be used.
    EXPECT_EQ(EVP_EncryptInit_ex(ctx, cipher, nullptr, key, iv), 1) << "cipher id " << id;
    EVP_CIPHER_CTX_free(ctx);
  }
}

TEST(CryptoAlgorithms, DigestsMissingFromOpenssl3FailVisibly) {
  // SHA-0, DSS and DSS1 exist in the table but not in OpenSSL 3: no silent substitute.
  for (int id : {47, 50, 51}) {
    try {
      // The lookup accepts these ids, and the failure comes from setting up the context, hence
      // code 1 and not 0.
      Cryptography::Hash hash(id);
      ADD_FAILURE() << id;
    } catch (const Cryptography::Exception& e) {
      EXPECT_EQ(e.Code(), 1);
      EXPECT_STREQ(e.what(), "Hash::Hash: Failed to create initialize context");
    }
  }
}

TEST(CryptoHash, FinalIsFixedOnce) {
  Cryptography::Hash hash(49);
  const auto empty = hash.Final();
  EXPECT_EQ(Hex(empty), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // After Final, Update reports 0 and the next Final returns the same bytes again.
  EXPECT_EQ(hash.Update("more"), 0);
  EXPECT_EQ(hash.Final(), empty);
  EXPECT_EQ(Cryptography::Hash(49).Digest({}), empty);
}

TEST(CryptoHash, StreamUpdateByLength) {
  const std::string data(2500, 'x');
  std::string whole;
  {
    Cryptography::Hash reference(48);
    reference.Update(data);
    whole = Hex(reference.Final());
  }
  std::istringstream in(data);
  Cryptography::Hash hash(48);
  EXPECT_TRUE(hash.Update(in, 0).empty());      // reads nothing, does not finish
  EXPECT_TRUE(hash.Update(in, 1000).empty());   // exactly 1000 bytes, not finished
  // Reading further ahead than asked would lose bytes for whoever uses the stream next.
  EXPECT_EQ(in.tellg(), 1000);
  // A length of -1 reads to the end: the 1500 remaining bytes complete the digest of all 2500.
  EXPECT_EQ(Hex(hash.Update(in, -1)), whole);   // the rest, finished at the end
  std::istringstream bad("abc");
  // A stream that has already failed gives an empty result, not the digest of empty data.
  bad.setstate(std::ios::failbit);
  Cryptography::Hash untouched(48);
  EXPECT_TRUE(untouched.Update(bad, -1).empty());
}

}  // namespace
