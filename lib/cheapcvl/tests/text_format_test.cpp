/*
 * Checks the bounded formatting calls and the small text helpers at their edges, such as exact
 * fit, overflow and empty arguments.
 */
#include "cheapcvl/text_format.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(StrFormatN, RuntimeBoundedRules) {
  char buf[8];
  std::memset(buf, 'z', sizeof buf);
  EXPECT_EQ(StrFormatN(buf, 8, "%d", 123), 3);
  EXPECT_STREQ(buf, "123");
  std::memset(buf, 'z', sizeof buf);
  EXPECT_EQ(StrFormatN(buf, 3, "%d", 123), 3);  // fills exactly: no terminator
  EXPECT_EQ(buf[3], 'z');
  EXPECT_EQ(StrFormatN(buf, 2, "%d", 123), -1);
  EXPECT_EQ(StrFormatN(buf, 8, "%S", u"ab"), 2);  // %S is the other width, as on Windows
  EXPECT_STREQ(buf, "ab");
}

TEST(StrAppendFormat, ChainsAndStaysBounded) {
  char buf[10];
  char* p = StrAppendFormat(buf, sizeof buf, "%s", "abc");
  EXPECT_EQ(p, buf + 3);
  // Seven bytes are left, enough for six digits and the terminator; the returned pointer stands on
  // that terminator, at 9, ready for another append.
  p = StrAppendFormat(p, sizeof buf - (p - buf), "%d", 123456789);
  EXPECT_STREQ(buf, "abc123456");
  EXPECT_EQ(p, buf + 9);
  char small[4];
  // Overflow returns -1 but still leaves the cut text terminated.
  EXPECT_EQ(cvl_FormatBounded(small, sizeof small, "%s", "abcdef"), -1);
  EXPECT_STREQ(small, "abc");
}

TEST(CvlText, SmallUtilities) {
  char t[] = "a,, b";
  char* rest = nullptr;
  // The whole run of delimiters after the token is skipped, so rest points at "b".
  EXPECT_STREQ(cvl_NextToken(t, ", ", &rest), "a");
  EXPECT_STREQ(rest, "b");
  char last[] = "only";
  cvl_NextToken(last, ",", &rest);
  EXPECT_EQ(rest, nullptr);
  EXPECT_EQ(cvl_CompareNoCase("ABCx", "abcy", 3), 0);
  // A count of 0 does not mean "compare nothing": the difference in the fourth character is found.
  EXPECT_NE(cvl_CompareNoCase("ABCx", "abcy", 0), 0);
  EXPECT_TRUE(cvl_EndsWithNoCase("file.TIF", ".tif"));
  // The text is shorter than the ending.
  EXPECT_FALSE(cvl_EndsWithNoCase("tif", ".tif"));
  EXPECT_FALSE(cvl_EndsWithNoCase("x", ""));
  char c[] = "text";
  EXPECT_STREQ(cvl_ClearText(c, false), "text");
  EXPECT_STREQ(cvl_ClearText(c, true), "");
  EXPECT_STREQ(cvl_SkipBlanks(" \tx"), "x");
  EXPECT_STREQ(cvl_SkipBlanks(" \r\nx"), "\r\nx");
  EXPECT_STREQ(cvl_SkipBlanksAndLines(" \r\nx"), "x");
  char dst[4];
  EXPECT_EQ(cvl_CopyBytes(dst, "abc", 2), dst + 2);
  EXPECT_STREQ(dst, "ab");
}

}  // namespace
