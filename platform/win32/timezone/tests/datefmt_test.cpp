/*
 * Checks date and time formatting against fixed expected texts: the default forms of several
 * locales, custom pictures, flags, buffer sizes, error codes and the narrow-character variants.
 * Two helpers wrap the wide calls and return UTF-8, so most checks are plain string comparisons on
 * one fixed date. The size and error tests call the API directly, because they need its return
 * value and last error.
 */
#include "win32/datefmt.h"

#include <gtest/gtest.h>

#include "win32/errors.h"
#include "win32/utf.h"

namespace {

// The weekday field is left at 0, which would be Sunday; the expected "Tuesday" texts therefore
// show that the weekday is worked out from the date.
const SYSTEMTIME kDate{2024, 3, 0, 5, 14, 7, 9, 0};  // a Tuesday
const SYSTEMTIME kMorning{2024, 3, 0, 5, 0, 5, 0, 0};

// A null picture selects the locale's own format. A failed call gives "<error>", which equals none
// of the expected texts.
std::string Date(LCID lcid, DWORD flags, const char16_t* picture = nullptr,
                 const SYSTEMTIME& d = kDate) {
  char16_t buf[128];
  if (GetDateFormatW(lcid, flags, &d, picture, buf, 128) == 0) return "<error>";
  return win32::Utf16ToUtf8(buf);
}

std::string Time(LCID lcid, DWORD flags, const char16_t* picture = nullptr,
                 const SYSTEMTIME& t = kDate) {
  char16_t buf[128];
  if (GetTimeFormatW(lcid, flags, &t, picture, buf, 128) == 0) return "<error>";
  return win32::Utf16ToUtf8(buf);
}

// The rows differ in order, separators and zero padding: 1055 pads the month but not the day, 1043
// pads neither. The LCID is streamed so that a failure names its row.
TEST(DateFormat, ShortAndLongFormsOfTheProductLanguages) {
  const struct {
    LCID lcid;
    const char* short_date;
    const char* long_date;
    const char* time;
  } cases[] = {
      {1031, "05.03.2024", "Dienstag, 5. März 2024", "14:07:09"},
      {1033, "3/5/2024", "Tuesday, March 5, 2024", "2:07:09 PM"},
      {3082, "05/03/2024", "martes, 5 de marzo de 2024", "14:07:09"},
      {1036, "05/03/2024", "mardi 5 mars 2024", "14:07:09"},
      {1040, "05/03/2024", "martedì 5 marzo 2024", "14:07:09"},
      {1043, "5-3-2024", "dinsdag 5 maart 2024", "14:07:09"},
      {2070, "05/03/2024", "terça-feira, 5 de março de 2024", "14:07:09"},
      {1046, "05/03/2024", "terça-feira, 5 de março de 2024", "14:07:09"},
      {1049, "05.03.2024", "5 марта 2024 г.", "14:07:09"},
      {1055, "5.03.2024", "5 Mart 2024 Salı", "14:07:09"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Date(c.lcid, DATE_SHORTDATE), c.short_date) << c.lcid;
    EXPECT_EQ(Date(c.lcid, DATE_LONGDATE), c.long_date) << c.lcid;
    EXPECT_EQ(Time(c.lcid, 0), c.time) << c.lcid;
  }
  EXPECT_EQ(Date(1049, 0, u"MMMM yyyy"), "март 2024");  // no day number: nominative
}

TEST(DateFormat, Pictures) {
  EXPECT_EQ(Date(1033, 0, u"d dd ddd dddd M MM MMM MMMM y yy yyyy"),
            "5 05 Tue Tuesday 3 03 Mar March 24 24 2024");
  // Quoted text is copied literally, and a doubled quote gives one apostrophe both inside and
  // outside quotes; the x is no picture letter and stays as it is.
  EXPECT_EQ(Date(1033, 0, u"'day' d 'o''clock' ''x''", kDate), "day 5 o'clock 'x'");
  EXPECT_EQ(Time(1033, 0, u"h hh H HH m mm s ss t tt"), "2 02 14 14 7 07 9 09 P PM");
  // Hour 0 shows as 12 on the 12-hour clock.
  EXPECT_EQ(Time(1033, 0, u"hh:mm tt", kMorning), "12:05 AM");
  EXPECT_EQ(Time(1033, TIME_NOSECONDS), "2:07 PM");
  // Dropping a part also drops the separator before it, while the PM marker stays.
  EXPECT_EQ(Time(1033, TIME_NOMINUTESORSECONDS), "2 PM");
  EXPECT_EQ(Time(1033, TIME_NOTIMEMARKER), "2:07:09");
  // Forcing 24 hours removes the marker as well.
  EXPECT_EQ(Time(1033, TIME_FORCE24HOURFORMAT), "14:07:09");
  EXPECT_EQ(Time(1031, TIME_NOSECONDS), "14:07");
}

TEST(DateFormat, SizesErrorsAndNarrowText) {
  // A zero size only measures: 10 characters of "05.03.2024" plus the terminator.
  EXPECT_EQ(GetDateFormatW(1031, DATE_SHORTDATE, &kDate, nullptr, nullptr, 0), 11);
  char16_t small[5];
  EXPECT_EQ(GetDateFormatW(1031, DATE_SHORTDATE, &kDate, nullptr, small, 5), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  char16_t buf[64];
  EXPECT_EQ(GetDateFormatW(9999, DATE_SHORTDATE, &kDate, nullptr, buf, 64), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // A picture and a format flag exclude each other.
  EXPECT_EQ(GetDateFormatW(1031, DATE_SHORTDATE, &kDate, u"d", buf, 64), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
  // 2023 is not a leap year, so 29 February is invalid.
  const SYSTEMTIME bad{2023, 2, 0, 29, 0, 0, 0, 0};
  EXPECT_EQ(GetDateFormatW(1031, DATE_SHORTDATE, &bad, nullptr, buf, 64), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // A null date means today, so only success can be checked.
  EXPECT_GT(GetDateFormatW(1031, DATE_LONGDATE, nullptr, nullptr, buf, 64), 0);  // today

  char narrow[64];
  // "5 mars" is 6 characters, 7 with the terminator.
  ASSERT_EQ(GetDateFormatA(1036, 0, &kDate, "d MMMM", narrow, 64), 7);
  EXPECT_STREQ(narrow, "5 mars");
  const SYSTEMTIME feb{2024, 2, 0, 1, 0, 0, 0, 0};
  ASSERT_GT(GetDateFormatA(1036, DATE_LONGDATE, &feb, nullptr, narrow, 64), 0);
  // The é is the single byte E9 of the narrow code page, not the two bytes of UTF-8.
  EXPECT_STREQ(narrow, "jeudi 1 f\xe9vrier 2024");
  ASSERT_GT(GetTimeFormatA(1033, TIME_NOSECONDS, &kDate, nullptr, narrow, 64), 0);
  EXPECT_STREQ(narrow, "2:07 PM");
}

}  // namespace
