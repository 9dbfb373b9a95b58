/*
 * Checks that text written by TokenStream reads back unchanged, and what each reader consumes,
 * returns and leaves behind. The cases run on string streams. Calls on one stream depend on their
 * order, as each starts at the position and state left by the one before.
 */
#include "cutil/token_stream.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

std::string Written(const std::string& text, bool quote = true) {
  std::ostringstream out;
  TokenStream::WriteQuoted(out, text, quote);
  return out.str();
}

TEST(TokenStream, WritesIdentifiersBareAndQuotesTheRest) {
  EXPECT_EQ(Written("user@host_1"), "user@host_1");
  EXPECT_EQ(Written("_x"), "_x");
  EXPECT_EQ(Written("1abc"), "\"1abc\"");
  EXPECT_EQ(Written("a b"), "\"a b\"");
  EXPECT_EQ(Written(""), "\"\"");
  // The inner quote is doubled, so one character becomes four: the enclosing pair and two inside.
  EXPECT_EQ(Written("\""), "\"\"\"\"");
  EXPECT_EQ(Written("\xe4"), "\"\xe4\"");
  EXPECT_EQ(Written("a b", false), "a b");
}

TEST(TokenStream, ReadsBackWhatItWrote) {
  for (const std::string text : {"plain", "with \"quotes\"", "", "a,b}", "1x"}) {
    std::ostringstream out;
    TokenStream::WriteQuoted(out, text, true);
    // The tail ends a bare word such as plain and shows that reading stops before the comma.
    std::istringstream in(out.str() + " ,");
    std::string back = "unchanged";
    ASSERT_TRUE(TokenStream::ReadQuoted(in, back)) << out.str();
    EXPECT_EQ(back, text);
    EXPECT_TRUE(TokenStream::TryChar(in, ','));
  }
}

TEST(TokenStream, FailuresLeaveTextAndInput) {
  std::istringstream in(" ,x");
  std::string text = "keep";
  EXPECT_FALSE(TokenStream::ReadQuoted(in, text));
  EXPECT_EQ(text, "keep");
  // peek() gives end of file while a failure bit is set, so the bits are cleared first.
  in.clear();
  EXPECT_EQ(in.peek(), ',');

  std::istringstream open("\"never closed");
  EXPECT_FALSE(TokenStream::ReadQuoted(open, text));
  EXPECT_EQ(text, "keep");

  std::istringstream empty("   ");
  EXPECT_FALSE(TokenStream::ReadQuoted(empty, text));
  EXPECT_TRUE(empty.eof());

  std::istringstream last("word");
  EXPECT_TRUE(TokenStream::ReadQuoted(last, text));
  EXPECT_TRUE(last.eof());
}

TEST(TokenStream, WordsCharactersAndBlocks) {
  std::istringstream in("a-b:c  next");
  std::string w;
  TokenStream::ReadWord(in, w);
  EXPECT_EQ(w, "a-b:c");
  EXPECT_EQ(TokenStream::PeekChar(in), 'n');

  std::istringstream chars(" { x }");
  EXPECT_FALSE(TokenStream::TryChar(chars, '('));
  EXPECT_TRUE(TokenStream::ExpectChar(chars, '{'));
  // Unlike the failed TryChar above, a mismatch here puts the stream into its fail state.
  EXPECT_FALSE(TokenStream::ExpectChar(chars, ';'));
  EXPECT_TRUE(chars.fail());

  std::istringstream until("ab c ;rest");
  std::string u;
  TokenStream::ReadUntil(until, u, ";,");
  EXPECT_EQ(u, "abc");
  EXPECT_EQ(TokenStream::PeekChar(until), ';');

  std::istringstream b("1 0 2");
  bool v = false;
  EXPECT_TRUE(TokenStream::ReadBool(b, v));
  EXPECT_TRUE(v);
  EXPECT_TRUE(TokenStream::ReadBool(b, v));
  EXPECT_FALSE(v);
  EXPECT_FALSE(TokenStream::ReadBool(b, v));

  // ExpectChar takes the opening brace, so SkipBlock starts one level deep: the quoted brace does
  // not count, the pair around c balances, and the next one closes the block.
  std::istringstream block("a { b \"}\" { c } } d");
  std::string t;
  TokenStream::ReadQuoted(block, t);
  TokenStream::ExpectChar(block, '{');
  EXPECT_TRUE(TokenStream::SkipBlock(block));
  TokenStream::ReadQuoted(block, t);
  EXPECT_EQ(t, "d");
}

}  // namespace
