/*
 * Checks the runtime-style text functions: case-insensitive comparison, case conversion, number
 * parsing and number formatting, in narrow and wide forms. Narrow literals are bytes of code page
 * 1252, so the expected results hold only while that is the ANSI page.
 */
#include <gtest/gtest.h>

#include "win32/codepage.h"
#include "win32/crt_text.h"

namespace {

TEST(CrtText, CaseRules) {
  EXPECT_EQ(0, _wcsicmp(u"Stra\u00DFe \u00C4rger", u"STRA\u00DFE \u00E4RGER"));
  // The underscore (0x5F) sorts below a (0x61) but above A (0x41), so comparing upper-case forms
  // would reverse the sign.
  EXPECT_LT(_wcsicmp(u"_", u"a"), 0);  // compares lower-case forms, as the runtime does
  EXPECT_LT(_wcsnicmp(u"abcX", u"ABCy", 4), 0);
  EXPECT_EQ(0, _wcsnicmp(u"abcX", u"ABCy", 3));
  EXPECT_EQ(0, _stricmp("\xC4rger", "\xE4RGER"));  // Ä/ä in 1252
  char narrow[] = "\xE4x\xB5\xFF";
  EXPECT_STREQ("\xC4X\xB5\x9F", _strupr(narrow));  // µ (capital Greek Mu) has no byte in 1252
  char16_t wide[] = u"\u00E4b\u0434";
  EXPECT_EQ(std::u16string(u"\u00C4B\u0414"), std::u16string(_wcsupr(wide)));
  EXPECT_EQ(std::u16string(u"\u0434b\u00E4"), std::u16string(_wcsrev(_wcslwr(wide))));
  EXPECT_TRUE(iswspace16(u'\u3000'));
  EXPECT_FALSE(iswspace16(u'x'));
}

TEST(CrtText, NumberParsing) {
  char16_t* end = nullptr;
  const char16_t* text = u"  -42xyz";
  EXPECT_EQ(-42, crt::wcstol(text, &end, 10));
  // Two spaces, the sign and two digits are consumed, so parsing stops at x.
  EXPECT_EQ(text + 5, end);
  EXPECT_EQ(INT32_MAX, crt::wcstol(u"99999999999", nullptr, 10));
  EXPECT_EQ(0xFFu, crt::wcstoul(u"0xff", nullptr, 16));
  EXPECT_EQ(4294967295u, crt::wcstoul(u"-1", nullptr, 10));
  EXPECT_DOUBLE_EQ(1.5e3, crt::wcstod(u"1.5e3", nullptr));
  EXPECT_EQ(INT64_C(12345678901), _wtoi64(u"12345678901"));

  std::int32_t i;
  EXPECT_TRUE(win32::ScanInt32(u"  42abc", i));
  EXPECT_EQ(42, i);
  // Scanning keeps the low 32 bits, giving -1, where wcstol above clamps to the largest value.
  EXPECT_TRUE(win32::ScanInt32("4294967295", i));
  EXPECT_EQ(-1, i);
  EXPECT_FALSE(win32::ScanInt32(u"x17", i));
  std::uint32_t u;
  EXPECT_TRUE(win32::ScanUInt32("-1", u));
  EXPECT_EQ(4294967295u, u);
  float f;
  EXPECT_TRUE(win32::ScanFloat(u" 2.5e2q", f));
  EXPECT_FLOAT_EQ(250.0f, f);
  // An e without digits is no exponent, so the value is the 3 before it.
  EXPECT_TRUE(win32::ScanFloat("3e", f));
  EXPECT_FLOAT_EQ(3.0f, f);
  EXPECT_FALSE(win32::ScanFloat(".", f));
}

}  // namespace

#include "win32/charcase.h"

namespace {

TEST(CrtText, NumberToText) {
  // The longest result is 64 binary digits plus the terminator, 65 bytes.
  char buf[72];
  EXPECT_STREQ("-42", _itoa(-42, buf, 10));
  EXPECT_STREQ("ffffffd6", _itoa(-42, buf, 16));  // other radixes write the bits
  EXPECT_STREQ("4294967295", _ultoa(0xFFFFFFFFu, buf, 10));
  EXPECT_STREQ("-9223372036854775808", _i64toa(INT64_MIN, buf, 10));
  EXPECT_STREQ("1111111111111111111111111111111111111111111111111111111111111111",
               _ui64toa(UINT64_MAX, buf, 2));
  // Radix 36 is the highest the digits and letters can express; 37 yields an empty string.
  EXPECT_STREQ("", _itoa(5, buf, 37));
  char16_t wbuf[40];
  EXPECT_EQ(std::u16string(u"z"), std::u16string(_itow(35, wbuf, 36)));
}

TEST(CharCase, InPlaceAndPackedCharacter) {
  // The literal is split after \xDF because a hex escape would otherwise take the following e as
  // another digit.
  char text[] = "stra\xDF" "e \xE4\x9A";  // ß stays, ä -> Ä, š -> Š (1252)
  EXPECT_EQ(text, CharUpperA(text));
  EXPECT_STREQ("STRA\xDF" "E \xC4\x8A", text);
  // Only the first three characters change, so the A after them stays upper case.
  EXPECT_EQ(3u, CharLowerBuffA(text, 3));
  EXPECT_STREQ("strA\xDF" "E \xC4\x8A", text);
  // A pointer whose high word is zero carries one character.
  LPSTR packed = CharLowerA(reinterpret_cast<LPSTR>(static_cast<std::uintptr_t>(0xC4)));
  EXPECT_EQ(0xE4u, reinterpret_cast<std::uintptr_t>(packed));
  char16_t wide[] = u"\u0434\u00DF";
  CharUpperW(wide);
  EXPECT_EQ(std::u16string(u"\u0414\u00DF"), std::u16string(wide));
  EXPECT_TRUE(IsCharAlphaA('\xE4'));
  EXPECT_FALSE(IsCharAlphaA('1'));
  EXPECT_TRUE(IsCharUpperW(u'\u0414'));
}

}  // namespace
