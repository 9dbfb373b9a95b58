/*
 * Checks the Base64 coder against fixed texts and against Python's own encoders, in all three
 * alphabets. The two helpers build a fresh coder for each call, so no state passes between tests.
 * Fixed cases pin padding, line breaks and the point where decoding stops; the Python comparisons
 * need a working interpreter.
 */
#include "foundation/base64_coder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "testing/python_tool.h"

namespace {

std::string Encode(int alphabet, const std::string& data, bool breaks = false) {
  std::string out;
  Base64Coder(alphabet).Base64Encode(data.data(), data.size(), out, breaks, '=');
  return out;
}

std::string Decode(int alphabet, const std::string& text) {
  std::vector<std::uint8_t> out;
  const auto n = Base64Coder(alphabet).Base64Decode(text, out);
  // The returned count must agree with the bytes delivered, checked on every decode.
  EXPECT_EQ(n, out.size());
  return std::string(out.begin(), out.end());
}

TEST(Base64Coder, KnownTexts) {
  EXPECT_EQ(Encode(0, "abc"), "YWJj");
  EXPECT_EQ(Encode(0, "ab"), "YWI=");
  EXPECT_EQ(Encode(0, "a"), "YQ==");
  EXPECT_EQ(Encode(0, ""), "");
  // The bits of FB FF split into 62, 63 and 60, so this reaches both characters in which the
  // alphabets differ, then '8'.
  EXPECT_EQ(Encode(1, "\xfb\xff"), "-_8=");
  EXPECT_EQ(Encode(2, "\xff\xff"), ",,8=");
  std::string out;
  Base64Coder().Base64Encode("ab", 2, out, false, '*');
  EXPECT_EQ(out, "YWI*");
}

TEST(Base64Coder, LineBreaksAfterEvery19Groups) {
  // 57 bytes make 19 groups of 3, which is 76 characters, plus CR LF gives 78.
  const std::string e57 = Encode(0, std::string(57, 'x'), true);
  ASSERT_EQ(e57.size(), 78u);
  EXPECT_EQ(e57.substr(76), "\r\n");
  const std::string e58 = Encode(0, std::string(58, 'x'), true);
  EXPECT_EQ(e58.substr(76, 2), "\r\n");
  EXPECT_EQ(e58.substr(78), "eA==");
  // 56 bytes also give 76 characters, but the last group is padded, and only full groups count
  // towards a break.
  EXPECT_EQ(Encode(0, std::string(56, 'x'), true).find('\r'), std::string::npos);
}

TEST(Base64Coder, DecodeStopsOutsideTheAlphabet) {
  EXPECT_EQ(Decode(0, "YWJj"), "abc");
  EXPECT_EQ(Decode(0, "YWI="), "ab");
  EXPECT_EQ(Decode(0, "YQ=="), "a");
  // One character carries 6 bits, too few for a byte.
  EXPECT_EQ(Decode(0, "Y"), "");
  EXPECT_EQ(Decode(0, "YQ"), "a");     // short last group: nothing read past the end
  EXPECT_EQ(Decode(0, "YWJjZA"), "abcd");
  EXPECT_EQ(Decode(0, "YWJjZGU"), "abcde");
  // The space ends decoding after "YW", whose 12 bits hold one whole byte.
  EXPECT_EQ(Decode(0, "YW Jj"), "a");
  EXPECT_EQ(Decode(1, "-_8="), "\xfb\xff");
  EXPECT_EQ(Decode(0, "-_8="), "");  // not in the standard alphabet

  const std::string data(100, 'q');
  const std::string text = Encode(0, data, true);
  EXPECT_EQ(Decode(0, text), std::string(57, 'q'));  // stops at the first CR LF
}

TEST(Base64Coder, SameAsPythonForEveryAlphabet) {
  // The fixed seed makes a failing sample repeatable.
  std::mt19937 rng(7);
  std::string input;
  std::string script =
      "import base64,sys\n"
      "alt=[None,b'-_',b'+,']\n"
      "for line in sys.stdin.read().split('\\n'):\n"
      "    if not line: continue\n"
      "    data=bytes.fromhex(line)\n"
      "    print('|'.join(base64.b64encode(data,altchars=a).decode() if a else "
      "base64.b64encode(data).decode() for a in alt))\n";
  std::vector<std::string> samples;
  for (int len : {1, 2, 3, 4, 5, 56, 57, 58, 100, 255}) {
    std::string s(len, '\0');
    for (auto& c : s) c = char(rng());
    samples.push_back(s);
    static const char* hex = "0123456789abcdef";
    // Samples travel as one hex line each, so zero and newline bytes survive. The unsigned type
    // keeps the shift from giving a negative index.
    for (unsigned char c : s) {
      input += hex[c >> 4];
      input += hex[c & 15];
    }
    input += '\n';
  }
  const std::string out = testing_support::RunPython(script, input);
  std::size_t pos = 0;
  for (const auto& s : samples) {
    const auto end = out.find('\n', pos);
    ASSERT_NE(end, std::string::npos);
    const std::string line = out.substr(pos, end - pos);
    pos = end + 1;
    // '|' belongs to none of the alphabets, so it separates the three encodings unambiguously.
    EXPECT_EQ(line, Encode(0, s) + "|" + Encode(1, s) + "|" + Encode(2, s));
    for (int a = 0; a < 3; ++a) EXPECT_EQ(Decode(a, Encode(a, s)), s);
  }
}

TEST(Base64Coder, LineBreaksAsPythonMime) {
  // Python's MIME body encoder breaks after 76 characters too (with a final break).
  const std::string data(200, 'z');
  const std::string out = testing_support::RunPython(
      "import email.base64mime,sys\n"
      "sys.stdout.write(email.base64mime.body_encode(sys.stdin.buffer.read(),maxlinelen=76,eol='\\r\\n'))",
      data);
  std::string ours = Encode(0, data, true);
  // 200 bytes fill three lines of 57 and leave 29, so ours ends without a break while Python adds
  // one.
  EXPECT_EQ(ours + "\r\n", out);
}

}  // namespace
