/*
 * Checks CString formatting, resource loading, editing and code page conversion. Formatting is not
 * compared with fixed text in the first test: ExpectFormatAgrees gives the same arguments to
 * _snwprintf and to CString and requires equal output, for both Format and AppendFormat. The
 * resource test changes the global resource handle and must put it back for later tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "afx.h"
#include "mfc_test_util.h"
#include "win32/crt_printf.h"
#include "win32/resources.h"

namespace {

// CString::Format must print exactly what the platform's printf engine prints.
template <class... Args>
void ExpectFormatAgrees(const char16_t* format, const Args&... args) {
  WCHAR expected[512];
  // The limit of 511 leaves room for the terminator written below, even when the output fills the
  // whole limit. A negative result means the text did not fit, and the assertion then leaves this
  // helper before n is used as an index.
  const int n = _snwprintf(expected, 511, format, args...);
  ASSERT_GE(n, 0) << "reference output too long";
  expected[n] = 0;
  CString s;
  s.Format(format, args...);
  EXPECT_EQ(s, expected) << "format: " << CStringA(format).GetString();
  // The leading character shows that AppendFormat keeps the existing text.
  CString appended(u">");
  appended.AppendFormat(format, args...);
  EXPECT_EQ(appended, CString(u">") + expected);
}

TEST(CStringFormat, AgreesWithThePlatformPrintfEngine) {
  ExpectFormatAgrees(u"%d|%i|%u", -42, 17, 4000000000u);
  ExpectFormatAgrees(u"%5d|%-5d|%05d|%+d|% d", 42, 42, 42, 42, 42);
  ExpectFormatAgrees(u"%x|%X|%#x|%#o|%08X", 255, 255, 255, 8, 0xBEEFu);
  ExpectFormatAgrees(u"%I64d|%I64u|%lld|%I32d", -9000000000ll, 18000000000ull, 5ll, 7);
  // 70000 does not fit in 16 bits, so %hd and %hu both print 70000 - 65536 = 4464.
  ExpectFormatAgrees(u"%ld|%lu|%hd|%hu", 100000, 4000000000u, 70000, 70000);
  ExpectFormatAgrees(u"%f|%.2f|%10.3f|%-10.1f|", 3.14159, 2.005, -1.5, 0.25);
  ExpectFormatAgrees(u"%e|%E|%g|%G|%.3g", 12345.678, 0.000123, 0.0001, 1e20, 3.14159);
  ExpectFormatAgrees(u"%s|%10s|%-10s|%.3s", u"wide", u"right", u"left", u"truncate");
  ExpectFormatAgrees(u"%S|%hs|%ls|%ws", "narrow", "h-narrow", u"l-wide", u"w-wide");
  ExpectFormatAgrees(u"%c%c%C|%3c", u'a', u'\u00e4', 'n', u'z');
  // Each star takes an int from the arguments ahead of the value: width 6 for 1, width 6 for 2,
  // then precision 2 for 1.23456.
  ExpectFormatAgrees(u"%*d|%-*d|%.*f", 6, 1, 6, 2, 2, 1.23456);
  ExpectFormatAgrees(u"100%%|%s", static_cast<const char16_t*>(nullptr));
  ExpectFormatAgrees(u"%p", reinterpret_cast<void*>(0x1234));
}

TEST(CStringFormat, StringArgumentsResourcesAndNullFormat) {
  const CString name(u"Ada");
  const CStringA tag("x");
  CString s;
  s.Format(u"%s is %d (%S)", name, 36, tag);  // strings pass as their text
  EXPECT_EQ(s, u"Ada is 36 (x)");

  const HMODULE module = win32::RegisterResourceModule("core_string_test.dll");
  win32::RegisterStrings(module, {{901, 0x0409, u"%d file(s) in %s"}});
  // Saved so that the handle can be restored once the lookups are done.
  const HINSTANCE previous = AfxGetResourceHandle();
  EXPECT_EQ(previous, AfxGetInstanceHandle());
  AfxSetResourceHandle(module);  // string loads now come from the resource module
  {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());  // one process, one state: changes nothing
    EXPECT_EQ(AfxGetResourceHandle(), module);
  }
  // The unsigned first argument selects the overload that loads its format text from the string
  // resource with that ID.
  s.Format(901u, 3, u"Inbox");
  EXPECT_EQ(s, u"3 file(s) in Inbox");
  CString missing(u"kept");
  // A failed load returns false and leaves the string as it was.
  EXPECT_FALSE(missing.LoadString(902));
  EXPECT_EQ(missing, u"kept");
  CStringA narrow;
  EXPECT_TRUE(narrow.LoadString(901));
  EXPECT_EQ(narrow, "%d file(s) in %s");
  AfxSetResourceHandle(previous);

  // The cast picks the text overload, since a bare nullptr would not say which one is meant. s
  // still holds the Inbox text, so the check shows that a null format clears it.
  s.Format(static_cast<const char16_t*>(nullptr));
  EXPECT_TRUE(s.IsEmpty());
}

TEST(CStringEdits, CaseTokensSpansAndConversions) {
  CString s(u"Stra\u00dfe \u00c4pfel");
  s.MakeUpper();
  EXPECT_EQ(s, u"STRA\u00dfE \u00c4PFEL");  // simple mappings: sharp s stays
  s.MakeLower();
  EXPECT_EQ(s, u"stra\u00dfe \u00e4pfel");
  EXPECT_EQ(s.CompareNoCase(u"STRA\u00dfE \u00c4PFEL"), 0);
  EXPECT_LT(CString(u"abc").CompareNoCase(u"ABD"), 0);
  EXPECT_EQ(CString(u"abc").MakeReverse(), u"cba");

  CString list(u";;one;two;;three;");
  std::vector<CString> tokens;
  int pos = 0;
  // Tokenize skips runs of separators, so no empty tokens appear. It signals the end by setting
  // pos negative, which is why pos is tested after each call and before the token is stored.
  for (CString t = list.Tokenize(u";", pos); pos >= 0; t = list.Tokenize(u";", pos)) tokens.push_back(t);
  EXPECT_EQ(tokens, (std::vector<CString>{u"one", u"two", u"three"}));

  // Stops at the first character outside the set, whereas SpanExcluding stops at the first one
  // inside it.
  EXPECT_EQ(CString(u"123abc").SpanIncluding(u"0123456789"), u"123");
  EXPECT_EQ(CString(u"abc;def").SpanExcluding(u";,"), u"abc");
  EXPECT_EQ(CString(u"xx-yy-xx").Trim(u'x'), u"-yy-");
  // The argument is a set of characters, not a prefix: all of "--+" goes, and trimming stops at
  // the a.
  EXPECT_EQ(CString(u"--+a+--").TrimLeft(u"-+"), u"a+--");
  EXPECT_EQ(CString(u"--+a+--").TrimRight(u"-+"), u"--+a");

  // Conversions through the ANSI code page; a character it lacks becomes '?'.
  const mfc_test::AnsiCodePage1252 latin;
  const CStringA a(CStringW(u"caf\u00e9 \u4e2d"));
  EXPECT_EQ(a, "caf\xe9 ?");
  // The '?' stays after converting back, because the original character was lost on the way to the
  // code page.
  EXPECT_EQ(CStringW(a), u"caf\u00e9 ?");
  EXPECT_EQ(CStringW("plain"), u"plain");
}

}  // namespace
