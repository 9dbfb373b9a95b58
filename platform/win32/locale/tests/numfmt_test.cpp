/*
 * Runs tables of decimal texts through two helpers that return either the UTF-8 result or the last
 * error as text, so good and bad input share one table. Both tests go from the locales' own forms
 * to format records filled in by hand. The number test then changes user settings step by step, so
 * its later expectations depend on the earlier writes.
 */
#include <gtest/gtest.h>

#include <string>

#include "locale_fixture.h"
#include "win32/errors.h"

namespace {

std::string Number(LCID lcid, const char16_t* value, const NUMBERFMTW* f = nullptr, DWORD flags = 0) {
  WCHAR buf[64];
  if (GetNumberFormatW(lcid, flags, value, f, buf, 64) == 0) return "<error " + std::to_string(GetLastError()) + ">";
  return win32::Utf16ToUtf8(buf);
}

std::string Currency(LCID lcid, const char16_t* value, const CURRENCYFMTW* f = nullptr) {
  WCHAR buf[64];
  if (GetCurrencyFormatW(lcid, 0, value, f, buf, 64) == 0) return "<error " + std::to_string(GetLastError()) + ">";
  return win32::Utf16ToUtf8(buf);
}

TEST_F(LocaleTest, NumbersInTheLocalesForms) {
  // A half rounds away from zero, so 9.995 carries into a new digit and gives 10.00. Grouped and
  // exponent forms are refused as input, as are an empty text and a lone minus.
  const struct {
    LCID lcid;
    const char16_t* value;
    const char* text;
  } cases[] = {
      {0x0409, u"1234567.891", "1,234,567.89"},
      {0x0407, u"1234567.891", "1.234.567,89"},
      {0x040C, u"1234567.891", "1\xc2\xa0" "234\xc2\xa0" "567,89"},
      {0x0807, u"1234567.891", "1'234'567.89"},
      {0x0409, u"-1234.5", "-1,234.50"},
      {0x0409, u"9.995", "10.00"},
      {0x0409, u"-0.004", "0.00"},  // no negative zero
      {0x0409, u".5", "0.50"},
      {0x0409, u"-", "<error 87>"},
      {0x0409, u"1,000", "<error 87>"},
      {0x0409, u"1e5", "<error 87>"},
      {0x0409, u"", "<error 87>"},
      {0x9999, u"1", "<error 87>"},
  };
  for (const auto& c : cases) EXPECT_EQ(Number(c.lcid, c.value), c.text) << win32::Utf16ToUtf8(c.value);

  WCHAR dot[] = u".", comma[] = u",";
  // Grouping is read digit by digit: 32 means a group of three, then twos repeated (12,34,568),
  // while 30 means one group of three and the rest left whole (1234,567). Rounding comes before
  // grouping, so -999.5 gains a separator as 1,000. Negative orders end at 4, hence the error for
  // 5.
  const struct {
    NUMBERFMTW f;
    const char16_t* value;
    const char* text;
  } formats[] = {
      {{0, 0, 32, dot, comma, 0}, u"-1234567.5", "(12,34,568)"},
      {{2, 0, 30, dot, comma, 1}, u"1234567.25", "1234,567.25"},
      {{1, 0, 0, dot, comma, 3}, u"-0.25", ".3-"},
      {{0, 1, 3, dot, comma, 4}, u"-999.5", "1,000 -"},
      {{0, 1, 3, dot, comma, 5}, u"1", "<error 87>"},
      {{0, 1, 3, nullptr, comma, 1}, u"1", "<error 87>"},
  };
  for (const auto& c : formats) EXPECT_EQ(Number(0x0409, c.value, &c.f), c.text) << win32::Utf16ToUtf8(c.value);
  EXPECT_EQ(Number(0x0409, u"1", &formats[0].f, LOCALE_NOUSEROVERRIDE), "<error 1004>");

  SetIntl(u"sDecimal", u"/");  // the user's own sign, for the user's locale only
  EXPECT_EQ(Number(LOCALE_USER_DEFAULT, u"1.5"), "1/50");
  EXPECT_EQ(Number(LOCALE_USER_DEFAULT, u"1.5", nullptr, LOCALE_NOUSEROVERRIDE), "1.50");
  EXPECT_EQ(Number(0x0809, u"1.5"), "1.50");
  // 50 digits are cut to 9 and the unreadable order falls back to 0, the parentheses; the slash is
  // still there from the earlier write.
  SetIntl(u"iDigits", u"50");  // broken values are kept within their range
  SetIntl(u"iNegNumber", u"junk");
  EXPECT_EQ(Number(LOCALE_USER_DEFAULT, u"-1.5"), "(1/500000000)");
  // Starts at 7 so that the 0 expected below must come from the call; the size 2 is one DWORD
  // counted in WCHARs.
  DWORD order = 7;
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_INEGNUMBER | LOCALE_RETURN_NUMBER,
                           reinterpret_cast<LPWSTR>(&order), 2), 2);
  EXPECT_EQ(order, 0u);

  // Eight characters plus the terminator, so the buffer of eight below is one short.
  EXPECT_EQ(GetNumberFormatW(0x0809, 0, u"1000", nullptr, nullptr, 0), 9);  // "1,000.00"
  WCHAR small[8];
  EXPECT_EQ(GetNumberFormatW(0x0809, 0, u"1000", nullptr, small, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST_F(LocaleTest, CurrencyAmounts) {
  const struct {
    LCID lcid;
    const char16_t* value;
    const char* text;
  } cases[] = {
      {0x0409, u"1234.5", "$1,234.50"},
      {0x0409, u"-1234.5", "($1,234.50)"},
      {0x0407, u"1234.5", "1.234,50 \xe2\x82\xac"},
      {0x0407, u"-1234.5", "-1.234,50 \xe2\x82\xac"},
      {0x0411, u"1234.5", "\xc2\xa5" "1,235"},
      {0x0807, u"-5", "CHF -5.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(Currency(c.lcid, c.value), c.text) << c.lcid;

  WCHAR dot[] = u".", comma[] = u",", euro[] = u"EUR";
  const char* const negative[] = {"(EUR1.50)", "-EUR1.50",  "EUR-1.50",  "EUR1.50-",
                                  "(1.50EUR)", "-1.50EUR",  "1.50-EUR",  "1.50EUR-",
                                  "-1.50 EUR", "-EUR 1.50", "1.50 EUR-", "EUR 1.50-",
                                  "EUR -1.50", "1.50- EUR", "(EUR 1.50)", "(1.50 EUR)"};
  for (UINT order = 0; order < 16; ++order) {
    const CURRENCYFMTW f{2, 1, 3, dot, comma, order, 3, euro};
    EXPECT_EQ(Currency(0x0409, u"-1.5", &f), negative[order]) << order;
  }
  const CURRENCYFMTW positive{2, 1, 3, dot, comma, 0, 2, euro};
  EXPECT_EQ(Currency(0x0409, u"1.5", &positive), "EUR 1.50");
  // Negative order 16 is one past the last and is refused even though the amount is positive.
  const CURRENCYFMTW bad{2, 1, 3, dot, comma, 16, 0, euro};
  EXPECT_EQ(Currency(0x0409, u"1", &bad), "<error 87>");
}

}  // namespace
