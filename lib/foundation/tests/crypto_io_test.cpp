/*
 * Checks Base64 conversion in memory and between streams, the BIO chain, and an envelope that
 * carries two byte blocks and a payload. An envelope begins with two decimal lengths, each closed
 * by a semicolon, followed by Base64 text. The stream functions report trouble through the state
 * of a stream, so a caller has to look at it after the call: decoding marks the output stream, and
 * reading an envelope marks the input stream.
 */
#include "foundation/crypto_io.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "foundation/crypto_algorithms.h"
#include "foundation/crypto_bio.h"
#include "testing/root_fixture.h"

namespace {

std::vector<unsigned char> Bytes(size_t n, unsigned seed = 1) {
  std::vector<unsigned char> v(n);
  // The seed shifts the pattern, so that swapped blocks would be noticed: seed 1 starts 31, 228
  // and seed 2 starts 62.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>((i * 197 + seed * 31) & 0xFF);
  return v;
}

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class CryptoIoTest : public testing_support::RootTest {};

TEST_F(CryptoIoTest, Base64EqualsOpensslBase64AndRoundTrips) {
  ASSERT_EQ(system("command -v openssl >/dev/null 2>&1"), 0)
      << "the openssl tool is missing: install the Debian package openssl";
  // 1, 32 and 3 bytes need two, one and no padding signs. 48 bytes fill one line of 64 characters
  // exactly, and 49 start a second line.
  for (size_t size : {1, 3, 32, 48, 49, 1000, 2500}) {
    SCOPED_TRACE(size);
    const auto data = Bytes(size);
    const auto in = root() / "in", out = root() / "out";
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), size);
    ASSERT_EQ(system(("openssl base64 -in " + in.string() + " -out " + out.string()).c_str()), 0);
    std::string text;
    EXPECT_TRUE(Cryptography::IO::EncodeBase64(data, text));
    EXPECT_EQ(text, ReadFile(out));
    std::vector<unsigned char> back;
    EXPECT_TRUE(Cryptography::IO::DecodeBase64(ReadFile(out), back));
    EXPECT_EQ(back, data);
  }
}

TEST(CryptoIo, Base64Shapes) {
  std::string text;
  Cryptography::IO::EncodeBase64(Bytes(32), text);
  // 32 bytes make 11 groups of 4 characters, 44 in all, plus the newline. The last group holds
  // only 2 bytes and so ends in one "=".
  EXPECT_EQ(text.size(), 45u);
  EXPECT_EQ(text.substr(43), "=\n");
  Cryptography::IO::EncodeBase64(Bytes(49), text);
  // 48 bytes give 64 characters and a newline, and the last byte gives 4 characters and a newline:
  // 65 + 5 = 70.
  EXPECT_EQ(text.size(), 70u);
  EXPECT_EQ(text.substr(64, 1), "\n");
  EXPECT_EQ(text.substr(67), "==\n");

  // Empty input succeeds without touching the output, whereas the calls above replaced it. A
  // caller that wants an empty result must clear the target first.
  std::string kept = "kept";
  EXPECT_TRUE(Cryptography::IO::EncodeBase64({}, kept));
  EXPECT_EQ(kept, "kept");
  std::vector<unsigned char> kept_bytes{9};
  EXPECT_TRUE(Cryptography::IO::DecodeBase64("", kept_bytes));
  EXPECT_EQ(kept_bytes, std::vector<unsigned char>{9});
}

TEST(CryptoIo, StreamFunctions) {
  std::istringstream half("0123456789");
  // Reading starts at the current position and does not rewind.
  half.seekg(4);
  EXPECT_EQ(Cryptography::IO::ReadString(half), "456789");

  std::istringstream garbage("!!!!\n");
  std::ostringstream decoded;
  Cryptography::IO::DecodeBase64Stream(garbage, decoded);
  EXPECT_TRUE(decoded.fail());
  EXPECT_TRUE(decoded.str().empty());

  std::istringstream empty("");
  std::ostringstream encoded;
  Cryptography::IO::EncodeBase64Stream(empty, encoded);
  EXPECT_TRUE(encoded.good());
  EXPECT_TRUE(encoded.str().empty());
}

TEST(CryptoIo, BioChain) {
  Cryptography::BioHolder bio;
  EXPECT_FALSE(bio.Push(1));
  BIO* memory = bio.GetBio();
  EXPECT_TRUE(bio.Push(0));
  EXPECT_NE(bio.GetBio(), memory);
  // Three bytes do not fill a Base64 line, so OpenSSL's filter holds them back until it is
  // flushed. The complete text below proves that this happens before the filter is gone.
  bio.Write("abc", 3);
  bio.Pop();
  EXPECT_EQ(bio.GetBio(), memory);
  std::ostringstream out;
  out << bio;
  EXPECT_EQ(out.str(), "YWJj\n");
}

std::string Envelope(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b,
                     const std::vector<unsigned char>& payload) {
  std::istringstream in(std::string(payload.begin(), payload.end()));
  std::ostringstream out;
  Cryptography::IO::WriteEnvelope(a, b, in, out);
  EXPECT_TRUE(out.good());
  return out.str();
}

TEST(CryptoIo, EnvelopeRoundTripsWithLfAndCrLf) {
  // Block sizes around the 48-byte line boundary, where a length formula for CR LF text goes
  // wrong; a first block shorter than one line, where the CR cannot be seen at index 64.
  const struct {
    size_t first, second;
  } cases[] = {{128, 128}, {45, 46}, {47, 1}, {48, 96}, {10, 200}, {0, 5}};
  for (const auto& c : cases) {
    for (bool crlf : {false, true}) {
      SCOPED_TRACE(std::to_string(c.first) + "/" + std::to_string(c.second) +
                   (crlf ? " CR LF" : " LF"));
      const auto a = Bytes(c.first, 1), b = Bytes(c.second, 2), payload = Bytes(1000, 3);
      std::string text = Envelope(a, b, payload);
      if (crlf) {
        std::string converted;
        // Only the line ends change; the lengths at the front stay as they were written for LF
        // text.
        for (char ch : text) {
          if (ch == '\n') converted += '\r';
          converted += ch;
        }
        text = converted;
      }
      std::istringstream in(text);
      // The stray 7 shows that an empty first block, as in {0, 5}, still replaces the old content.
      std::vector<unsigned char> first{7}, second;
      std::ostringstream body;
      Cryptography::IO::ReadEnvelope(in, first, second, body);
      // fail() ignores the end-of-file flag, so reading up to the last byte is no error.
      EXPECT_FALSE(in.fail());
      EXPECT_EQ(first, a);
      EXPECT_EQ(second, b);
      EXPECT_EQ(body.str(), std::string(payload.begin(), payload.end()));
    }
  }
}

TEST(CryptoIo, MalformedEnvelopesFailWithoutCrashing) {
  // Covers missing numbers and separators, lengths that do not fit the data, a negative length and
  // a wrong separator. 4294967296 is 2^32, which would wrap to a harmless-looking 0 in 32 bits.
  const std::string texts[] = {"x1;2;abcd", "12", "12;", "99;1;QUJD\n",  "5;5;QUI=\n",
                               "1;2;", "4294967296;0;QUJD\n", "-1;0;QUJD\n", "3:4;QUJD"};
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    std::istringstream in(text);
    std::vector<unsigned char> first{1}, second{2};
    std::ostringstream body;
    Cryptography::IO::ReadEnvelope(in, first, second, body);
    if (text == "1;2;") {
      EXPECT_FALSE(in.fail());  // nothing after the lengths: nothing read
    } else {
      EXPECT_TRUE(in.fail());
    }
    // A refused envelope leaves both blocks as the caller passed them.
    EXPECT_EQ(first, std::vector<unsigned char>{1});
    EXPECT_EQ(second, std::vector<unsigned char>{2});
  }
}

}  // namespace
