/*
 * Pins down the wide String and the narrow ANSIString: construction, conversion through the ANSI
 * code page, number parsing, search and slicing, case changes, trimming, formatting and the
 * assigns. Each test builds its own strings. What they share is the ANSI code page: expectations
 * on bytes above 127 count on 1252, and one test switches to 1251 and sets it back. Failures show
 * in two ways: Vo::Exception for an unparsable text or a null message format, std::out_of_range
 * for a position past the end.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "foundation/exception.h"
#include "foundation/string.h"
#include "win32/codepage.h"

namespace {

using Vo::ANSIString;
using Vo::String;

// Expects Vo::Exception with the given message.
template <class F>
void ExpectVoError(F f, const char16_t* message) {
  try {
    f();
    // Records the failure without leaving the calling test, so a loop over several bad inputs
    // still tries the rest.
    ADD_FAILURE() << "no exception";
  } catch (const Vo::Exception& e) {
    EXPECT_EQ(String(message), e.GetMessage());
  }
}

TEST(String, ConstructionAndConversion) {
  // The casts choose between the narrow and the wide overload. A null pointer gives an empty
  // string even when a length such as 5 comes with it.
  EXPECT_TRUE(String(static_cast<const char16_t*>(nullptr)).IsEmpty());
  EXPECT_TRUE(String(static_cast<const char*>(nullptr)).IsEmpty());
  EXPECT_TRUE(ANSIString(static_cast<const char*>(nullptr), 5).IsEmpty());
  EXPECT_TRUE(String(static_cast<const char16_t*>(nullptr), 5).IsEmpty());
  EXPECT_EQ(String(u"ab"), String(u"abc", 2));
  EXPECT_EQ(String(u"true"), String(true));
  EXPECT_EQ(String(u"-17"), String(std::int32_t(-17)));
  // The unsigned overload must be the one used: with all 32 bits set, a signed reading would print
  // -1.
  EXPECT_EQ(String(u"4294967295"), String(std::uint32_t(0xFFFFFFFF)));
  EXPECT_EQ(String(u"1.500000e+00"), String(1.5f));
  EXPECT_EQ(ANSIString("1.500000e+00"), ANSIString(1.5f));
  // Narrow text (also a single character) goes through the ANSI code page.
  EXPECT_EQ(String(u"\u20AC"), String('\x80'));
  // In code page 1252 the bytes FC and DF are U+00FC and U+00DF; with a length of 3 the last byte
  // is left out.
  EXPECT_EQ(String(u"gr\u00FC\u00DF"), String("gr\xFC\xDF"));
  EXPECT_EQ(String(u"gr\u00FC"), String("gr\xFC\xDF", 3));
  // An explicit length wins over the terminator, so the zero in the middle is kept and the string
  // is 3 characters long.
  EXPECT_EQ(String(std::u16string(u"a\0b", 3)), String("a\0b", 3));
  EXPECT_TRUE(String("abc", 0).IsEmpty());
  // U+4E2D has no byte in code page 1252 and becomes '?', while the euro sign does have one, 0x80.
  EXPECT_EQ(ANSIString("a?\x80"), ANSIString(u"a\u4E2D\u20AC"));
  EXPECT_EQ(ANSIString("\xE9"), ANSIString(String(u"\u00E9")));
}

// ToANSI hands out a pointer to narrow text kept with the string, so a change such as += must make
// the next call convert afresh.
TEST(String, ToANSIFollowsChangesAndCodePage) {
  String s(u"caf\u00E9");
  EXPECT_STREQ("caf\xE9", s.ToANSI());
  s += u'!';
  EXPECT_STREQ("caf\xE9!", s.ToANSI());
  String copy(s);  // copies start without a cache
  EXPECT_STREQ("caf\xE9!", copy.ToANSI());

  // An assertion, since the next two checks mean nothing under another code page: byte C0 is
  // U+0410 in 1251 but U+00C0 in 1252.
  ASSERT_TRUE(win32::SetAnsiCodePage(1251));
  EXPECT_STREQ("\xC0", String(u"\u0410").ToANSI());
  EXPECT_EQ(String(u"\u0410"), String('\xC0'));
  // Must be set back, because other tests in the same process expect bytes such as E4 and C4 to be
  // a 1252 letter pair.
  win32::SetAnsiCodePage(1252);
}

TEST(String, ParsingNumbersAndBooleans) {
  EXPECT_TRUE(String(u"TRUE").ToBool());
  EXPECT_FALSE(String(u"False").ToBool());
  // Without a default, ToBool takes only the whole word, in either case: digits, a leading blank
  // and empty text all throw.
  for (const char16_t* bad : {u"1", u" true", u"", u"yes"})
    ExpectVoError([&] { String(bad).ToBool(); }, u"empty message");
  EXPECT_TRUE(String(u"maybe").ToBool(true));
  // ToInt skips leading blanks and stops at the first character that is no digit. It fails only
  // when no number stands at the start, and then a default, if given, is returned instead of a
  // throw.
  EXPECT_EQ(42, String(u"  42abc").ToInt());
  EXPECT_EQ(-17, String(u"-17x").ToInt());
  ExpectVoError([] { String(u"x17").ToInt(); }, u"empty message");
  EXPECT_EQ(5, String(u"x17").ToInt(5));
  EXPECT_EQ(4294967295u, String(u"4294967295").ToDWord());
  EXPECT_FLOAT_EQ(0.25f, String(u"2.5e-1").ToFloat());
  EXPECT_FLOAT_EQ(7.0f, String(u"?").ToFloat(7.0f));
  EXPECT_EQ(-17, ANSIString("-17x").ToInt());
  EXPECT_TRUE(ANSIString("tRuE").ToBool());
  EXPECT_EQ(9u, ANSIString("nine").ToDWord(9));
}

TEST(String, SearchAndSubstrings) {
  String abc(u"abc");
  EXPECT_EQ(String::npos, abc.FindFirstDifference(String(u"abc"), 0));
  EXPECT_EQ(2u, abc.FindFirstDifference(String(u"abd"), 0));
  // When one text is the head of the other, the difference lies at the shorter one's end, here 2.
  // A start past both ends comes back as it was given, as the 5 below shows.
  EXPECT_EQ(2u, String(u"ab").FindFirstDifference(abc, 0));
  EXPECT_EQ(5u, abc.FindFirstDifference(String(u"xyz"), 5));
  EXPECT_EQ(abc, abc.Right(10));
  EXPECT_EQ(String(u"bc"), abc.Right(2));
  EXPECT_TRUE(abc.Left(0).IsEmpty());
  // Position 3, just behind the last character, is a valid start for Mid and gives an empty
  // string; 4 throws. Reading a single character is stricter and refuses 3 already.
  EXPECT_THROW(abc.Mid(4), std::out_of_range);
  EXPECT_TRUE(abc.Mid(3).IsEmpty());
  EXPECT_THROW(abc[3], std::out_of_range);
  EXPECT_THROW(abc.GetAt(3), std::out_of_range);
  EXPECT_THROW(String(abc).Insert(4, String(u"x")), std::out_of_range);
  EXPECT_EQ(String(u"aXbc"), String(abc).Insert(1, String(u"X")));
  // A count that runs past the end is cut to what is there: of the 10 asked for, 2 are deleted.
  // The edits work on copies, so abc stays usable for the next line.
  EXPECT_EQ(String(u"a"), String(abc).Delete(1, 10));
  EXPECT_EQ(String(u"a--c"), String(abc).Replace(1, 1, String(u"--")));

  String text(u"one two one");
  EXPECT_EQ(8u, text.ReverseFind(String(u"one")));
  EXPECT_EQ(3u, text.FindFirstOf(String(u" ")));
  EXPECT_EQ(String::npos, text.Find(String(u"three")));
  char16_t buf[4];
  EXPECT_EQ(3u, text.Copy(buf, 3, 4));
  // Built from exactly the 3 copied characters, so the check does not count on Copy writing a
  // terminator.
  EXPECT_EQ(std::u16string(u"two"), std::u16string(buf, 3));
  EXPECT_THROW(text.Copy(buf, 1, 12), std::out_of_range);
}

TEST(String, CompareAndCase) {
  EXPECT_EQ(0, String(u"\u00C4bc").CompareNoCase(String(u"\u00E4BC")));
  // Compare goes by character code, not alphabet: 'B' is 0x42 and 'a' is 0x61.
  EXPECT_LT(String(u"B").Compare(String(u"a")), 0);
  EXPECT_TRUE(String(u"a") < String(u"b"));
  EXPECT_TRUE(String(u"x") == u"x");
  EXPECT_EQ(String(u"ab"), u"a" + String(u"b"));
  EXPECT_EQ(ANSIString("ab"), "a" + ANSIString("b"));
  // Case changes stop at an embedded zero.
  String z(std::u16string(u"ab\0cd", 5));
  z.MakeUpper();
  EXPECT_EQ(String(std::u16string(u"AB\0cd", 5)), z);
  // Reversing stops at the zero as well: AB becomes BA, while the cd behind it keeps its place.
  z.MakeReverse();
  EXPECT_EQ(String(std::u16string(u"BA\0cd", 5)), z);
  EXPECT_EQ(ANSIString("\xC4X"), ANSIString("\xE4x").MakeUpper());
  EXPECT_EQ(0, ANSIString("\xC4X").CompareNoCase(ANSIString("\xE4x")));
}

TEST(String, Trim) {
  EXPECT_EQ(String(u"a b"), String(u"  a b \t").Trim());
  EXPECT_EQ(String(u"a"), String(u"xyaxy").Trim(String(u"xy")));
  EXPECT_TRUE(String(u"xxx").TrimLeft(String(u"x")).IsEmpty());
  EXPECT_TRUE(String(u" \t ").TrimRight().IsEmpty());
  EXPECT_EQ(ANSIString("a b"), ANSIString("  a b \t").Trim());
  EXPECT_EQ(ANSIString("a"), ANSIString("xyaxy").Trim(ANSIString("xy")));
}

TEST(String, FormatGrowsAndFollowsMicrosoftRules) {
  String s;
  // In a wide format %s takes wide text and %S narrow text; in the narrow format further down the
  // two change roles. A swapped argument would be read with the wrong character size.
  s.Format(u"%s=%S %I64d", u"wide", "narrow", 12345678901LL);
  EXPECT_EQ(String(u"wide=narrow 12345678901"), s);

  // Results longer than the first buffer (2 x format + 256), and exactly its size.
  const char16_t* format = u"%s";
  std::u16string longText(1000, u'x');
  EXPECT_EQ(String(longText), String().Format(format, longText.c_str()));
  // The format has 2 characters, so the first buffer holds 2 * 2 + 256 = 260. A result of 260
  // leaves no room for the terminator and must make it grow, while the 259 below just fit.
  std::u16string exact(2 * 2 + 256, u'y');
  EXPECT_EQ(String(exact), String().Format(format, exact.c_str()));
  std::u16string minus1(2 * 2 + 255, u'z');
  EXPECT_EQ(String(minus1), String().Format(format, minus1.c_str()));

  ANSIString a;
  a.Format("%s/%S/%d", "n", u"w", 3);
  EXPECT_EQ(ANSIString("n/w/3"), a);
  std::string longNarrow(700, 'q');
  EXPECT_EQ(ANSIString(longNarrow), ANSIString().Format("%s", longNarrow.c_str()));
}

TEST(String, FormatMessage) {
  // Inserts are picked by number, not by order. One without a type is taken as a string, so the
  // integer needs !d! behind its number.
  EXPECT_EQ(String(u"b then a: 42"),
            String().FormatMessage(u"%2 then %1: %3!d!", u"a", u"b", 42));
  EXPECT_EQ(ANSIString("x\r\ny"), ANSIString().FormatMessage("%1%n%2", "x", "y"));
  // An empty format is valid and clears the old text, whereas a null one throws and leaves the
  // string as it was.
  EXPECT_TRUE(String(u"old").FormatMessage(u"").IsEmpty());
  String keep(u"old");
  ExpectVoError([&] { keep.FormatMessage(nullptr); }, u"empty message");
  EXPECT_EQ(String(u"old"), keep);
}

// Assign of every length from 0 to 40 over texts of every length, from outside the string and
// from its own storage (the whole text, a head, a tail, a middle part), equal to what
// std::u16string makes of the same.
TEST(String, AssignWritesEveryLengthAndOverlap) {
  std::u16string source;
  // Neighbours differ, so a copy shifted by one place shows up, and every third character lies
  // above 0xFF, so a lost high byte does too.
  for (int i = 0; i < 40; ++i) source.push_back(static_cast<char16_t>(u'A' + i % 26 + (i % 3 == 0 ? 0x100 : 0)));
  for (std::size_t before = 0; before <= 40; before += 3)
    for (std::size_t length = 0; length <= 40; ++length) {
      String text(source.substr(0, before));
      text.Reserve(before + 5);  // some growth stays within the storage
      text.Assign(std::u16string_view(source).substr(40 - length));
      EXPECT_EQ(text.Str(), source.substr(40 - length)) << before << " " << length;
      EXPECT_EQ(text.GetLength(), length);
      EXPECT_EQ(text.GetBuffer()[length], u'\0');
    }
  for (std::size_t length = 0; length <= 40; ++length)
    for (std::size_t from = 0; from <= length; from += 2)
      for (std::size_t count : {std::size_t{0}, (length - from) / 2, length - from}) {
        String text(source.substr(0, length));
        // Taken before the assign, because the view passed below points into the very storage that
        // is overwritten.
        const std::u16string expected = text.Str().substr(from, count);
        text.Assign(std::u16string_view(text.Str()).substr(from, count));
        EXPECT_EQ(text.Str(), expected) << length << " " << from << " " << count;
      }
  // Assign must also drop the narrow text kept by the first ToANSI call, or the second would still
  // give abc.
  String shown(u"abc");
  EXPECT_STREQ(shown.ToANSI(), "abc");
  shown.Assign(u"xyz");
  EXPECT_STREQ(shown.ToANSI(), "xyz");
}

// AssignLatin1 over a table of lengths (each widening step and its overlapping tail), into an
// empty string, into storage larger than the text (kept), into storage too small (grown), and
// from the string's own storage; bytes above 127 are the Latin-1 characters, not code page ones.
TEST(String, AssignLatin1WidensBytesOfEveryStepInto) {
  std::string bytes;
  // Mixes values below and above 127; the first is 0x80, which must become U+0080, where code page
  // 1252 would make it U+20AC.
  for (int i = 0; i < 40; ++i) bytes.push_back(static_cast<char>(i % 5 == 0 ? 0x80 + i * 3 : 'a' + i));
  const auto latin1 = [](std::string_view from) {
    std::u16string chars;
    // The cast to unsigned char comes first, since a signed char 0x80 would otherwise widen to
    // 0xFF80.
    for (const char c : from) chars.push_back(static_cast<unsigned char>(c));
    return chars;
  };
  for (const std::size_t length : {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 24, 40}) {
    const std::string_view part = std::string_view(bytes).substr(40 - length);
    String fresh;
    fresh.AssignLatin1(part.data(), length);
    EXPECT_EQ(fresh.Str(), latin1(part)) << length;
    EXPECT_EQ(fresh.GetBuffer()[length], u'\0');

    // 50 characters are more than the longest length, 40, so no round has a reason to move the
    // storage.
    String roomy(std::u16string(50, u'x'));
    const char16_t* storage = roomy.GetBuffer();
    roomy.AssignLatin1(part.data(), length);
    EXPECT_EQ(roomy.Str(), latin1(part)) << length;
    EXPECT_EQ(roomy.GetBuffer(), storage) << "the larger storage is reused, " << length;
    EXPECT_EQ(roomy.GetBuffer()[length], u'\0');

    String small(u"xy");
    small.AssignLatin1(part.data(), length);
    EXPECT_EQ(small.Str(), latin1(part)) << length;

    // The bytes of the string's own characters, read before any is written.
    String own(latin1(std::string_view(bytes).substr(0, 20)));
    // With room for 40 characters no growth is needed, so source and target share storage. Each
    // byte grows to two, so writing from the front would run over bytes not yet read.
    own.Reserve(40);
    // The 20 characters take up 40 bytes, just enough for the longest length in the table.
    const auto* ownBytes = reinterpret_cast<const char*>(own.GetBuffer());
    const std::string before(ownBytes, length);
    own.AssignLatin1(ownBytes, length);
    EXPECT_EQ(own.Str(), latin1(before)) << length;
  }
  String high(u"old");
  high.AssignLatin1("\xe9t\xe9\xff\x80", 5);
  EXPECT_EQ(high, String(u"\u00e9t\u00e9\u00ff\u0080"));
  EXPECT_TRUE(high.AssignLatin1(nullptr, 3).IsEmpty());
}

TEST(String, TypeNames) {
  EXPECT_EQ(String(u"String"), String().GetTypeName());
  EXPECT_EQ(String(u"ANSIString"), ANSIString().GetTypeName());
  EXPECT_EQ(String(u"Object"), Vo::Object().GetTypeName());
}

}  // namespace
