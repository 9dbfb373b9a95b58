/*
 * Checks the string functions at their edges: exact and short buffers, missing separators,
 * escapes, unclosed quotes and null arguments. Many expected results are offsets into the input,
 * which proves the position and not just the text found there. Inputs that get split or trimmed
 * are arrays, because the functions write into them. Two tests run a second thread to its end
 * while the first still holds state, to show that the state is kept per thread.
 */
#include "cutil/text_functions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

TEST(StrCopyTruncate, CutsAndReports) {
  char buf[8] = "zzzzzzz";
  EXPECT_EQ(StrCopyTruncate(buf, 4, "hello"), -1);
  EXPECT_STREQ(buf, "hel");
  EXPECT_EQ(StrCopyTruncate(buf, 6, "hello"), 5);
  EXPECT_STREQ(buf, "hello");
  // With size 0 there is no room even for a terminator, so the old content must stay.
  EXPECT_EQ(StrCopyTruncate(buf, 0, "hello"), -1);
  EXPECT_STREQ(buf, "hello");
  EXPECT_EQ(StrCopyTruncate(buf, sizeof buf, nullptr), 0);
  EXPECT_STREQ(buf, "hello");
}

TEST(StrReallocCopy, GrowsTheBlock) {
  char* block = StrReallocCopy(nullptr, "ab");
  ASSERT_NE(block, nullptr);
  // The old block is handed over to be resized, so only the last pointer is freed.
  block = StrReallocCopy(block, "a much longer text");
  EXPECT_STREQ(block, "a much longer text");
  std::free(block);
}

TEST(StrTrim, TrimsBothEndsWithoutMoving) {
  char text[] = "\t ab \n";
  char* kept = StrTrim(text);
  EXPECT_EQ(kept, text + 2);
  EXPECT_STREQ(kept, "ab");
  char t2[] = "abc  \t";
  // The count covers only the first of the two spaces, so the terminator goes to index 3.
  EXPECT_STREQ(StrTrimRightN(t2, 4), "abc");
  char t3[] = "x\xa0";  // 0xA0 is not white space in the C locale
  EXPECT_STREQ(StrTrimRight(t3), "x\xa0");
}

TEST(StrExtractBracketed, NestedAndBounded) {
  char dest[16];
  const char text[] = "f(a(b)e)d";
  const char* after = StrExtractBracketed(dest, sizeof dest, text, '(', ')');
  ASSERT_NE(after, nullptr);
  EXPECT_STREQ(dest, "a(b)e");
  EXPECT_EQ(*after, 'd');
  // The bracket is never closed, so the depth is still 1 at the end of the text.
  EXPECT_EQ(StrExtractBracketed(dest, sizeof dest, "f(a", '(', ')'), nullptr);
  EXPECT_EQ(StrExtractBracketed(dest, sizeof dest, "none", '(', ')'), nullptr);
  char small[5] = "zzzz";
  EXPECT_EQ(StrExtractBracketed(small, sizeof small, text, '(', ')'), nullptr);  // 5 + 1 > 5
  EXPECT_STREQ(small, "");
  // Five characters and the terminator fit exactly.
  char exact[6];
  EXPECT_NE(StrExtractBracketed(exact, sizeof exact, text, '(', ')'), nullptr);
  EXPECT_STREQ(exact, "a(b)e");
}

TEST(StrSplit, AtCharactersAndSets) {
  // The text is a\,b,e: the first comma is escaped, so the split happens at the second.
  char t1[] = "a\\,b,e";
  char* rest = StrSplitAtUnescaped(t1, ',');
  EXPECT_STREQ(t1, "a\\,b");
  EXPECT_STREQ(rest, "e");
  char t2[] = "key=value";
  EXPECT_STREQ(StrSplitAt(t2, '='), "value");
  EXPECT_STREQ(t2, "key");
  char t3[] = "none";
  char* end = StrSplitAt(t3, '=');
  // The result is the terminator of the unsplit text, not null.
  EXPECT_EQ(end, t3 + 4);
  char t4[] = "a;b,c";
  char* r = nullptr;
  EXPECT_STREQ(StrSplitAtAny(t4, ",;", &r), "a");
  EXPECT_STREQ(r, "b,c");
  char t5[] = "abc";
  // r still points into t4 from the call above, so the null shows that it was reset.
  StrSplitAtAny(t5, ",;", &r);
  EXPECT_EQ(r, nullptr);
  EXPECT_STREQ(StrSkipPastAny("ab:c", ":;"), "c");
  EXPECT_STREQ(StrSkipPastAny("abc", ":;"), "abc");
}

TEST(StrTokenize, KeepsEmptyTokensAndIsPerThread) {
  char text[] = "a,,b";
  EXPECT_STREQ(StrTokenize(text, ","), "a");
  // Another thread's tokenizing does not disturb this thread's position.
  std::thread([] {
    char other[] = "x;y";
    EXPECT_STREQ(StrTokenize(other, ";"), "x");
    EXPECT_STREQ(StrTokenize(nullptr, ";"), "y");
    EXPECT_EQ(StrTokenize(nullptr, ";"), nullptr);
  }).join();
  // Resumes after the first comma, where the second one follows at once and gives an empty token.
  EXPECT_STREQ(StrTokenize(nullptr, ","), "");
  EXPECT_STREQ(StrTokenize(nullptr, ","), "b");
  EXPECT_EQ(StrTokenize(nullptr, ","), nullptr);
}

TEST(StrUnquote, RemovesQuotesAndEscapes) {
  char text[] = "\"a\\\"b\" rest";
  char* after = StrUnquote(text);
  // The escaped quote is kept without its backslash and does not end the text.
  EXPECT_STREQ(text, "a\"b");
  EXPECT_STREQ(after, " rest");
  char open[] = "\"abc";
  char* end = StrUnquote(open);
  EXPECT_STREQ(open, "abc");
  EXPECT_EQ(*end, '\0');
  // A final backslash has nothing to escape and is kept.
  char trailing[] = "ab\\";
  StrUnquote(trailing);
  EXPECT_STREQ(trailing, "ab\\");
}

TEST(StrFind, EscapesQuotesAndBrackets) {
  const char* t = "a\\;b;c";
  // The semicolon at index 2 is escaped, so the one at 4 is found.
  EXPECT_EQ(StrFindUnescaped(t, ';'), t + 4);
  const char* bs = "a\\b";
  EXPECT_EQ(StrFindUnescaped(bs, '\\'), bs + 1);

  const char* q = "a\"b;e\";d";
  // The semicolon at index 3 lies between the quotes and is skipped.
  EXPECT_EQ(StrFindUnquoted(q, ';'), q + 6);
  EXPECT_EQ(StrFindUnquoted("a\"b;e;d", ';'), nullptr);
  const char* qe = "\"x\\\";\";y";
  // The escaped quote at index 3 does not close the text, so the semicolon at 4 is still inside.
  EXPECT_EQ(StrFindUnquoted(qe, ';'), qe + 6);

  const char* m = "x(y))z";
  // Starts as if one bracket were already open: the pair inside goes to 2 and back to 1, and the
  // second ')' closes the outer one.
  int depth = 1;
  EXPECT_EQ(StrFindMatching(m, "()", &depth), m + 4);
  EXPECT_EQ(depth, 0);
  const char* close = "a)b";
  depth = 0;
  EXPECT_EQ(StrFindMatching(close, "()", &depth), close + 1);
  EXPECT_EQ(depth, -1);
  depth = 0;
  EXPECT_EQ(StrFindMatching("((", "()", &depth), nullptr);
  // The two open brackets are reported, so a search in a following piece of text could go on from
  // there.
  EXPECT_EQ(depth, 2);

  const char* u = "ab\xe4x\xe4y";
  EXPECT_EQ(StrFindLastOfBefore(u, u + 5, "\xe4"), u + 4);
  // The byte at index 2 is pos itself and does not count.
  EXPECT_EQ(StrFindLastOfBefore(u, u + 2, "\xe4"), nullptr);
}

TEST(StrReplaceAll, ToBufferAndInPlace) {
  char dest[16];
  EXPECT_TRUE(StrReplaceAllToBuffer("a-b-c", "-", "--", dest, sizeof dest));
  EXPECT_STREQ(dest, "a--b--c");
  std::strcpy(dest, "keep");
  // The result would be 13 characters, too long for 8 bytes, and dest keeps its content.
  EXPECT_FALSE(StrReplaceAllToBuffer("a-b-c", "-", "-----", dest, 8));
  EXPECT_STREQ(dest, "keep");
  EXPECT_TRUE(StrReplaceAllToBuffer("abc", "", "x", dest, sizeof dest));
  EXPECT_STREQ(dest, "abc");

  char text[10] = "aaa";
  // Nine characters need ten bytes with the terminator, so size 9 changes nothing and size 10
  // succeeds.
  StrReplaceAllInPlace(text, 9, "a", "xyz");
  EXPECT_STREQ(text, "aaa");
  StrReplaceAllInPlace(text, 10, "a", "xyz");
  EXPECT_STREQ(text, "xyzxyzxyz");
  StrReplaceAllInPlace(text, 10, "xyz", "");
  EXPECT_STREQ(text, "");
}

TEST(IpAddressToText, LowestByteFirstAndPerThreadBuffer) {
  char buf[16];
  EXPECT_STREQ(IpAddressToText(buf, sizeof buf, 0x0100007F), "127.0.0.1");
  EXPECT_STREQ(IpAddressToText(buf, sizeof buf, 0xFFFFFFFF), "255.255.255.255");
  char small[8];
  // Cut to seven characters, which leaves the eighth byte for the terminator.
  EXPECT_STREQ(IpAddressToText(small, sizeof small, 0xFFFFFFFF), "255.255");
  char* mine = IpAddressToText(nullptr, 0, 0x04030201);
  std::string otherText;
  // The text is copied to a string inside the thread because the thread's buffer ends with it.
  std::thread([&] { otherText = IpAddressToText(nullptr, 0, 0x08070605); }).join();
  EXPECT_STREQ(mine, "1.2.3.4");
  EXPECT_EQ(otherText, "5.6.7.8");
}

}  // namespace
