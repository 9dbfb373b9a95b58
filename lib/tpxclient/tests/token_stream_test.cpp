/*
 * Checks a reader and a writer of separated tokens, here with a comma and a double quote. ReadAll
 * drains a text into a vector, WriteAll joins a vector into a text, and the round-trip case feeds
 * the output of one to the other. The number cases use the streams directly to see values, end
 * flag and failure flag.
 */
#include "tpxclient/token_stream.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::string> ReadAll(const std::string& text, int* reads = nullptr) {
  itokenstring in(text, ',', '"');
  std::vector<std::string> out;
  int n = 0;
  for (;;) {
    // The end shows only when a read finds no further token, and that read must leave its target
    // alone. Three tokens therefore take four reads.
    std::string t = "unchanged";
    in >> t;
    ++n;
    if (in.atend()) {
      EXPECT_EQ(t, "unchanged");
      break;
    }
    out.push_back(t);
  }
  if (reads) *reads = n;
  return out;
}

std::string WriteAll(const std::vector<std::string>& tokens) {
  otokenstring out(',', '"');
  for (const auto& t : tokens) out << t;
  return out.str();
}

TEST(TokenStream, ReadsQuotedAndPlainTokens) {
  int reads = 0;
  EXPECT_EQ(ReadAll("a,\"b,c\",d", &reads), (std::vector<std::string>{"a", "b,c", "d"}));
  EXPECT_EQ(reads, 4);  // the fourth read sets the end flag
  // A quote that is never closed takes the rest of the text, commas included, as one token.
  EXPECT_EQ(ReadAll("\"open,rest"), std::vector<std::string>{"open,rest"});
  EXPECT_EQ(ReadAll("a,,b"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_TRUE(ReadAll("").empty());
}

TEST(TokenStream, WritesQuotesOnlyWhereNeeded) {
  EXPECT_EQ(WriteAll({"x,y", "z"}), "\"x,y\",z");
  EXPECT_EQ(WriteAll({"", "b", "c"}), ",b,c");  // a leading empty token keeps its place
  EXPECT_EQ(WriteAll({"a", "", "c"}), "a,,c");
  otokenstring out(',', '"');
  out << std::int32_t{-5} << std::uint32_t{4000000000u} << "t";
  EXPECT_EQ(out.str(), "-5,4000000000,t");
}

TEST(TokenStream, TokensWithQuotesRoundTrip) {
  const std::vector<std::vector<std::string>> cases = {
      {"DOMAIN\\user \"x\", jr", "plain"},
      {"\"starts", "a\"b", "ends\""},
      {"\"", "\"\"", ","},
      {"server", "a,b", "c"},
      {"", "", "after two empty ones"},
  };
  for (const auto& tokens : cases) {
    std::string text = WriteAll(tokens);
    EXPECT_EQ(ReadAll(text), tokens) << text;
  }
  // What needs no quoting is written exactly as before.
  EXPECT_EQ(WriteAll({"a\"b", "c"}), "a\"b,c");
}

TEST(TokenStream, ReadsUnsignedNumbers) {
  itokenstring in("50,x,25", ',', '"');
  std::uint32_t a = 9, b = 9, c = 9, d = 9;
  in >> a >> b >> c >> d;
  EXPECT_EQ(a, 50u);
  // A token that isn't a number stores 0 and sets the failure flag, but reading goes on. The read
  // past the end leaves d at 9.
  EXPECT_EQ(b, 0u);
  EXPECT_EQ(c, 25u);
  EXPECT_EQ(d, 9u);
  EXPECT_TRUE(in.atend());
  EXPECT_TRUE(in.failed());  // "x" was not a number

  // Blanks around a number are accepted, but not inside it, as "3 3" shows. Too large a number
  // ends at 0xFFFFFFFF without counting as a failure, while a negative one gives 0 and does. The
  // flag stays set when a later token is good.
  struct Case {
    const char* text;
    std::uint32_t first, second;
    bool failed;
  } cases[] = {
      {"100, 30", 100, 30, false},        {"\"100\",\"30\"", 100, 30, false}, {" +7 ,\t8\t", 7, 8, false},
      {"99999999999,0", 0xFFFFFFFFu, 0, false}, {"-5,3", 0, 3, true},           {"5,3 3", 5, 0, true},
      {"+,3", 0, 3, true},
  };
  for (const Case& c : cases) {
    itokenstring numbers(c.text, ',', '"');
    std::uint32_t first = 9, second = 9;
    numbers >> first >> second;
    EXPECT_EQ(first, c.first) << c.text;
    EXPECT_EQ(second, c.second) << c.text;
    EXPECT_EQ(numbers.failed(), c.failed) << c.text;
  }
}

}  // namespace
