/*
 * Checks the growth, length limit, editing and formatting of TextBuffer, and the FormatArgs
 * functions, which take their arguments from an array of words. Capacity counts the terminator and
 * length does not, so the largest capacity, 65535, holds 65534 characters. Editing calls can be
 * chained, and many checks do so on a temporary, whose c_str() is valid until the end of the full
 * expression.
 */
#include "cutil/text_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextBuffer, CapacityRules) {
  EXPECT_EQ(TextBuffer().GetCapacity(), 64u);
  // Requests are rounded up to a power of two, 100 to 128, and stop at 65535.
  EXPECT_EQ(TextBuffer(100).GetCapacity(), 128u);
  EXPECT_EQ(TextBuffer(128).GetCapacity(), 128u);
  EXPECT_EQ(TextBuffer(100000).GetCapacity(), 65535u);
  // Capacity 0 still gives the terminator its byte.
  TextBuffer zero(0);
  EXPECT_EQ(zero.GetCapacity(), 1u);
  EXPECT_STREQ(zero.c_str(), "");
  zero.Append("abc");
  EXPECT_STREQ(zero.c_str(), "abc");

  EXPECT_EQ(TextBuffer("").GetCapacity(), 1u);
  // Three characters and the terminator fit 4 exactly; a fourth character needs 5 bytes and moves
  // the capacity to 8.
  EXPECT_EQ(TextBuffer("abc").GetCapacity(), 4u);
  EXPECT_EQ(TextBuffer("abcd").GetCapacity(), 8u);
  EXPECT_EQ(TextBuffer(std::string(64, 'x').c_str()).GetCapacity(), 128u);
  EXPECT_STREQ(TextBuffer(static_cast<const char*>(nullptr)).c_str(), "");

  TextBuffer grow("");
  grow.AppendChar('x');
  EXPECT_EQ(grow.GetCapacity(), 2u);
}

TEST(TextBuffer, NeverExceeds65534Characters) {
  const std::string big(70000, 'a');
  TextBuffer b(big.c_str());
  EXPECT_EQ(b.GetLength(), 65534u);
  EXPECT_EQ(b.GetCapacity(), 65535u);
  b.AppendChar('x');
  EXPECT_EQ(b.GetLength(), 65534u);
  b.Append("more");
  EXPECT_EQ(b.GetLength(), 65534u);
  // A full buffer has no room, so the insertion must leave the front as it was.
  b.Insert(0, "zz");
  EXPECT_EQ(b.c_str()[0], 'a');
  TextBuffer copy(b);
  EXPECT_EQ(copy.GetLength(), 65534u);
}

TEST(TextBuffer, Constructors) {
  TextBuffer a("abc"), b("def");
  EXPECT_STREQ(TextBuffer(a, b).c_str(), "abcdef");
  EXPECT_STREQ(TextBuffer(a, "xy").c_str(), "abcxy");
  EXPECT_STREQ(TextBuffer("xy", a).c_str(), "xyabc");
  EXPECT_STREQ(TextBuffer(a, static_cast<const char*>(nullptr)).c_str(), "abc");
  EXPECT_STREQ(TextBuffer("abcdef", 3).c_str(), "abc");
  // The length is clipped to the text: from index 2 only four characters remain. A start behind
  // the end, as below, gives an empty text.
  TextBuffer sub(TextBuffer("abcdef"), 2, 10);
  EXPECT_STREQ(sub.c_str(), "cdef");
  EXPECT_EQ(sub.GetCapacity(), 64u);
  EXPECT_STREQ(TextBuffer(TextBuffer("abc"), 9, 2).c_str(), "");
}

TEST(TextBuffer, AppendingItsOwnText) {
  TextBuffer b("abc");
  // The source lies inside the buffer, and growing from 4 bytes to at least 7 must not lose it.
  b.Append(b.c_str());
  EXPECT_STREQ(b.c_str(), "abcabc");
  // Inserting "abcabc" after the first character gives "a" + "abcabc" + "bcabc", although the
  // insertion moves part of its own source.
  b.Insert(1, b.c_str());
  EXPECT_STREQ(b.c_str(), "aabcabcbcabc");
  b.Append(b);
  EXPECT_EQ(b.GetLength(), 24u);
}

TEST(TextBuffer, DeleteTrimFind) {
  EXPECT_STREQ(TextBuffer("abcdef").Delete(2, 10).c_str(), "ab");
  EXPECT_STREQ(TextBuffer("abcdef").Delete(1, 2).c_str(), "adef");
  // A count of -1 deletes up to the end, and a count that is too large is clipped.
  EXPECT_STREQ(TextBuffer("abcdef").Delete(3, -1).c_str(), "abc");
  EXPECT_STREQ(TextBuffer("abcdef").Delete(6, 1).c_str(), "abcdef");
  // The first set applies to the left end and the second to the right; a null set leaves its end
  // untrimmed.
  EXPECT_STREQ(TextBuffer("  x..").Trim(" ", ".").c_str(), "x");
  EXPECT_STREQ(TextBuffer("....").Trim(" ", ".").c_str(), "");
  EXPECT_STREQ(TextBuffer("  x  ").Trim(nullptr, " ").c_str(), "  x");
  TextBuffer t("hello");
  EXPECT_EQ(t.FindChar('l'), 2);
  EXPECT_EQ(t.FindChar('z'), -1);
  EXPECT_EQ(t.FindText("llo"), 2);
  EXPECT_EQ(TextBuffer("").FindChar('a'), -1);
  EXPECT_STREQ(t.ReplaceChar('l', 'L').c_str(), "heLLo");
  TextBuffer c("abc");
  c.Clear();
  EXPECT_EQ(c.GetLength(), 0u);
  EXPECT_STREQ(c.c_str(), "");
}

TEST(TextBuffer, ReplaceAll) {
  EXPECT_STREQ(TextBuffer("banana").ReplaceAll("a", "bb").c_str(), "bbbnbbnbb");
  TextBuffer same("abc");
  same.ReplaceAll("xy", "z");
  EXPECT_STREQ(same.c_str(), "abc");
  // Without a hit the buffer is not enlarged.
  EXPECT_EQ(same.GetCapacity(), 4u);
  EXPECT_STREQ(TextBuffer("aXbXc").ReplaceAll("X", "").c_str(), "abc");
  // Replacing stops where the result would pass the maximum; the rest stays as it was.
  TextBuffer big(std::string(40000, 'a').c_str());
  // Each replacement adds one character, so 25534 of them take 40000 to the limit of 65534.
  big.ReplaceAll("a", "aa");
  EXPECT_EQ(big.GetLength(), 65534u);
}

TEST(TextBuffer, Split) {
  TextBuffer text("a,,b");
  TextBuffer pieces[5];
  EXPECT_EQ(text.Split(pieces, 5, ","), 3);
  EXPECT_STREQ(pieces[0].c_str(), "a");
  EXPECT_STREQ(pieces[1].c_str(), "");
  EXPECT_STREQ(pieces[2].c_str(), "b");
  TextBuffer two[2];
  // Two places take "a" and the empty piece; the "b" is dropped and not joined to the last piece.
  // The source text is unchanged, so it can be split again.
  EXPECT_EQ(text.Split(two, 2, ","), 2);
  EXPECT_STREQ(two[0].c_str(), "a");
  EXPECT_STREQ(two[1].c_str(), "");
}

TEST(TextBuffer, CaseMapping) {
  EXPECT_STREQ(TextBuffer("Hello").MakeUpper().c_str(), "HELLO");
  EXPECT_STREQ(TextBuffer("Hello").MakeLower().c_str(), "hello");
}

TEST(TextBuffer, FormatUsesTheRuntimeRules) {
  TextBuffer b("x");
  // %I64d takes a 64-bit integer; 1 << 40 would not survive being read as 32 bits.
  b.AppendFormat("%d-%s-%I64d", 5, "y", static_cast<long long>(1) << 40);
  EXPECT_STREQ(b.c_str(), "x5-y-1099511627776");
  // %S takes 16-bit characters here and converts them to narrow text.
  b.Format("%S", u"wide");
  EXPECT_STREQ(b.c_str(), "wide");
  TextBuffer fits;
  fits.AppendFormat("%s", std::string(1023, 'q').c_str());
  // The longest formatted piece is 1023 characters; one more is dropped whole, not cut.
  EXPECT_EQ(fits.GetLength(), 1023u);
  TextBuffer drops("k");
  drops.AppendFormat("%s", std::string(1024, 'q').c_str());
  EXPECT_STREQ(drops.c_str(), "k");
  TextBuffer ip;
  EXPECT_STREQ(ip.AppendIpAddress(0x0100007F).c_str(), "127.0.0.1");
}

TEST(TextBuffer, SystemErrorText) {
  TextBuffer t;
  t.AssignSystemErrorText(2);
  EXPECT_GT(t.GetLength(), 0u);
  EXPECT_NE(t.c_str()[t.GetLength() - 1], '\n');
}

TEST(FormatArgs, WordsOfEachKind) {
  FormatArgWord words[8];
  FormatArgWord* w = words;
  *w++ = 2;
  // The '*' takes the word 2 as precision and the double follows it. PushFormatArg moves w past
  // what it stores, so more words can be added after it.
  PushFormatArg(w, 1.5);
  TextBuffer out;
  EXPECT_EQ(FormatArgs(out, "x=%5.*f", words), 7);
  EXPECT_STREQ(out.c_str(), "x= 1.50");

  // Pointers take one pointer-sized word, also in a 64-bit build.
  const char* name = "name";
  w = words;
  *w++ = reinterpret_cast<FormatArgWord>(name);
  *w++ = 42;
  PushFormatArg(w, -5000000000LL);
  *w++ = 0xFFFFFFFFu;
  TextBuffer s;
  // %d reads the word 0xFFFFFFFF as a 32-bit signed number, hence -1.
  FormatArgs(s, "<%-6s|%04x|%lld|%d|%%>", words);
  EXPECT_STREQ(s.c_str(), "<name  |002a|-5000000000|-1|%>");

  TextBuffer bad("pre");
  // An unfinished conversion gives -1, but the text before it has already been appended.
  EXPECT_EQ(FormatArgs(bad, "a%-", words), -1);
  EXPECT_STREQ(bad.c_str(), "prea");
  TextBuffer plain;
  // Without conversions no argument is read, so the word array may be null.
  EXPECT_EQ(FormatArgs(plain, "no conversions", nullptr), 14);
}

TEST(FormatArgs, ToBuffer) {
  FormatArgWord words[] = {123};
  char dest[8];
  EXPECT_EQ(FormatArgsToBuffer(dest, sizeof dest, "n=%d", words), 5);
  EXPECT_STREQ(dest, "n=123");
  // A result equal to the size reports failure: here the text was cut to three characters, and
  // below the format is bad.
  EXPECT_EQ(FormatArgsToBuffer(dest, 4, "n=%d", words), 4);
  EXPECT_STREQ(dest, "n=1");
  EXPECT_EQ(FormatArgsToBuffer(dest, sizeof dest, "bad%", words), 8);
  EXPECT_STREQ(dest, "bad");
}

}  // namespace
