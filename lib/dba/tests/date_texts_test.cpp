// Date functions and directory date texts, in the zone of Berlin with a fixed clock.
#ifdef TPX_TEST_SERVER

#include "dba/date_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dba/timezone_catalog.h"
#include "directory_fixture.h"
#include "win32/systime.h"
#include "win32/timezone.h"
#include "win32/wallclock.h"

namespace {

// The year is split into century and two digits, as 2024 into 20 and 24. Nothing is checked, which
// lets tests build impossible dates such as 30 February.
SmiDate Utc(int y, int mo, int d, int h, int mi, int s) {
  return SmiDate{static_cast<std::int8_t>(y / 100), static_cast<std::int8_t>(y % 100), static_cast<std::int8_t>(mo),
                 static_cast<std::int8_t>(d),       static_cast<std::int8_t>(h),       static_cast<std::int8_t>(mi),
                 static_cast<std::int8_t>(s),       kSmiDateUtc};
}
// All bytes count, the mark included: the same clock reading marked local is not the same date.
bool Same(const SmiDate& a, const SmiDate& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class DateTexts : public dba_test::DirectoryTest {
 protected:
  void SetUp() override {
    DirectoryTest::SetUp();
    ASSERT_TRUE(win32::SetProcessTimeZone("Europe/Berlin"));
    ASSERT_TRUE(UTC_EnsureInit());
    ASSERT_TRUE(UTC_Init());  // the zone set above, whichever an earlier case of the process left
    // The later tests pass this number wherever they mean the Berlin zone.
    ASSERT_EQ(UTC_GetSystemTimeZone(), 0x6E);
    UTC_SetClock([] { return std::time_t{1719835200}; });  // 2024-07-01 12:00:00 UTC
  }
  void TearDown() override {
    // Clock and zone outlive the fixture object, so both are undone here; otherwise a later case
    // would still run at the fixed time.
    UTC_SetClock(nullptr);
    win32::SetProcessTimeZone("");
    DirectoryTest::TearDown();
  }
};

TEST_F(DateTexts, ParsesEveryForm) {
  struct Case {
    const char* text;
    SmiDate utc;
  };
  // A text without UTC is read as Berlin time, so 11.20 in January is 10:20 UTC and 12:20:30 in
  // July is 10:20:30 UTC. Seconds missing from the text become 0.
  for (const Case& c : std::vector<Case>{
           {"2024.01.15 10:20:30 UTC", Utc(2024, 1, 15, 10, 20, 30)},
           {"15.01.2024 11.20", Utc(2024, 1, 15, 10, 20, 0)},         // local, winter
           {"12:20:30 15.07.14", Utc(2014, 7, 15, 10, 20, 30)},       // two-digit year 14, summer
           {"12:20:30 15.07.61", Utc(1961, 7, 15, 10, 20, 30)},       // 61 is 1961, under the zone's rules of today
           {"2024.07.15-12:20:30", Utc(2024, 7, 15, 10, 20, 30)},
           {"2024-07-15-12-20", Utc(2024, 7, 15, 10, 20, 0)}}) {
    SmiDate d{};
    EXPECT_TRUE(UTC_ParseText(c.text, d)) << c.text;
    EXPECT_TRUE(Same(d, c.utc)) << c.text;
  }
  SmiDate d{};
  EXPECT_FALSE(UTC_ParseText("2024", d));
  EXPECT_FALSE(UTC_ParseText("hello world", d));
}

TEST_F(DateTexts, EntryTextsReadBackWithTimeZonesOffAndOn) {
  const SmiDate when = Utc(2024, 7, 15, 10, 20, 30);
  char text[64];
  for (const char* key : {"CREATEDON", "VM_LAST_LOGIN", "LOGIN_STAT", "OTHER"}) {
    ASSERT_TRUE(UTC_FormatEntry(when, key, text, sizeof text)) << key;
    SmiDate back{};
    ASSERT_TRUE(UTC_ParseText(text, back)) << key << " " << text;
    SmiDate expected = when;
    // The text forms of these two keys end at the minute, so 10:20:30 reads back as 10:20:00.
    if (std::string(key) == "CREATEDON" || std::string(key) == "VM_LAST_LOGIN") expected.second = 0;
    EXPECT_TRUE(Same(back, expected)) << key << " " << text;
  }
  ASSERT_TRUE(UTC_FormatEntry(when, "CREATEDON", text, sizeof text));
  EXPECT_STREQ(text, "15.07.2024 12.20");
  ASSERT_TRUE(UTC_EnableTimeZones());
  ASSERT_TRUE(UTC_FormatEntry(when, "LOGIN_STAT", text, sizeof text));
  EXPECT_STREQ(text, "2024.07.15 10:20:30 UTC");
  SmiDate local = when;
  local.mark = kSmiDateLocal;
  // The formatter takes UTC dates only; one marked local is refused, not converted.
  EXPECT_FALSE(UTC_FormatEntry(local, "X", text, sizeof text));
}

TEST_F(DateTexts, ArithmeticAndSeconds) {
  SmiDate d = Utc(2000, 3, 1, 0, 0, 0);
  // 2000 is a leap year, so one day before 1 March is 29 February. That is day 60 of the year, and
  // 60 days less gives 31 December 1999, which also changes the century field.
  ASSERT_TRUE(UTC_AddSeconds(d, -86400));
  EXPECT_TRUE(Same(d, Utc(2000, 2, 29, 0, 0, 0)));
  ASSERT_TRUE(UTC_AddDays(d, -60));
  EXPECT_TRUE(Same(d, Utc(1999, 12, 31, 0, 0, 0)));
  // Calendar days are counted, not spans of 24 hours: these two times are only two minutes apart.
  EXPECT_EQ(UTC_DiffDays(Utc(2024, 1, 1, 23, 59, 0), Utc(2024, 1, 2, 0, 1, 0)), 1);
  EXPECT_EQ(UTC_DiffSeconds(Utc(2024, 1, 1, 0, 0, 0), Utc(2024, 1, 1, 1, 0, 5)), 3605);
  // The first date is subtracted from the second. Here that is -3605 seconds, cut towards zero to
  // -1 hour, not rounded down to -2.
  EXPECT_EQ(UTC_DiffHours(Utc(2024, 1, 1, 1, 0, 5), Utc(2024, 1, 1, 0, 0, 0)), -1);
  EXPECT_EQ(UTC_DayOfWeek(Utc(2024, 7, 1, 0, 0, 0)), 1);  // a Monday
  EXPECT_EQ(UTC_DayOfWeek(Utc(2024, 2, 30, 0, 0, 0)), -1);
  std::int32_t s = 5;
  // A time before 1970 is refused, and the output is overwritten with -1.
  EXPECT_FALSE(UTC_ToTime(Utc(1969, 12, 31, 23, 59, 59), s));
  EXPECT_EQ(s, -1);
  ASSERT_TRUE(UTC_ToTime(Utc(2024, 7, 1, 12, 0, 0), s));
  EXPECT_EQ(s, 1719835200);
  SmiDate now{};
  ASSERT_TRUE(UTC_Now(now));
  EXPECT_TRUE(Same(now, Utc(2024, 7, 1, 12, 0, 0)));
  // Local arithmetic across the change to winter time keeps the wall clock.
  SmiDate local{20, 24, 10, 26, 12, 0, 0, kSmiDateLocal};
  // 12:00 summer time is 10:00 UTC. One day later it is 10:00 UTC again, which Berlin shows as
  // 11:00 winter time, so the step is 24 elapsed hours and the mark changes with the hour.
  ASSERT_TRUE(UTC_AddDaysLocal(0x6E, local, 1));
  EXPECT_EQ(local.day, 27);
  EXPECT_EQ(local.hour, 11);
  EXPECT_EQ(local.mark, kSmiDateLocalStandard);
}

// The local-zone side functions: now in a zone, a difference between two zones' wall clocks, and
// seconds added on a wall clock across the change to winter time.
TEST_F(DateTexts, LocalClockFunctions) {
  SmiDate now{};
  ASSERT_TRUE(UTC_LocalNow(0x6E, now));
  EXPECT_EQ(std::vector<int>({now.day, now.hour, now.minute}), std::vector<int>({1, 14, 0}));  // summer, +2
  SmiDate eastern{};
  ASSERT_TRUE(UTC_LocalNow(0x23, eastern));
  EXPECT_EQ(eastern.hour, 8);  // New York, summer, -4
  std::int64_t diff = 0;
  // Each wall clock is taken back to UTC by its own zone first: 14:00 less 2 hours and 8:00 plus 4
  // hours are both 12:00.
  ASSERT_TRUE(UTC_DiffLocal(0x6E, now, 0x23, eastern, diff));
  EXPECT_EQ(diff, 0);  // the same instant on two wall clocks
  SmiDate later = eastern;
  ASSERT_TRUE(UTC_AddSecondsLocal(0x23, later, 90));
  ASSERT_TRUE(UTC_DiffLocal(0x6E, now, 0x23, later, diff));
  EXPECT_EQ(diff, 90);
  // 01:30 summer time plus two hours in Berlin on 27 October 2024 is 02:30 winter time.
  SmiDate night{20, 24, 10, 27, 1, 30, 0, kSmiDateLocal};
  // 01:30 summer time is 23:30 UTC on the 26th, and two hours more is 01:30 UTC. 02:30 occurs
  // twice that night, so only the mark tells that the second one is meant.
  ASSERT_TRUE(UTC_AddSecondsLocal(0x6E, night, 2 * 3600));
  EXPECT_EQ(std::vector<int>({night.hour, night.minute, night.mark}),
            std::vector<int>({2, 30, kSmiDateLocalStandard}));
}

TEST_F(DateTexts, DateEntriesWriteTheEntryTextAndReadItBack) {
  ASSERT_TRUE(UTC_DisableTimeZones());  // the local forms
  const SmiDate when = Utc(2024, 7, 15, 10, 20, 30);
  ASSERT_TRUE(UTC_WriteDateEntry("SYS", "USER", "ann", "VM_PIN_UPDATED", when));
  std::string stored;
  // Looks at the raw records, so the stored text itself is checked and not just that writer and
  // reader agree.
  for (const T_CORREL& r : directory_.Records())
    if (std::string(r.keyname) == "VM_PIN_UPDATED") stored = r.keyvalue;
  EXPECT_EQ(stored, "2024-07-15-12-20");  // Berlin wall clock, minutes
  SmiDate back{};
  ASSERT_TRUE(UTC_ReadDateEntry("SYS", "USER", "ann", "VM_PIN_UPDATED", back));
  SmiDate expected = when;
  expected.second = 0;
  EXPECT_TRUE(Same(back, expected));
  EXPECT_FALSE(UTC_ReadDateEntry("SYS", "USER", "ann", "MISSING", back));
  SmiDate local = when;
  local.mark = kSmiDateLocal;
  EXPECT_FALSE(UTC_WriteDateEntry("SYS", "USER", "ann", "OTHER", local));  // only UTC dates are stored
}

TEST_F(DateTexts, LoginStatistics) {
  // Without an entry the result is 0, and both outputs may be null.
  EXPECT_EQ(UTC_ReadLoginStat("ann", nullptr, nullptr), 0);
  ASSERT_TRUE(UTC_UpdateLoginStat("ann", "from PC1"));
  ASSERT_TRUE(UTC_UpdateLoginStat("ann", "from PC2"));
  SmiDate when{};
  char text[64] = {};
  EXPECT_EQ(UTC_ReadLoginStat("ann", &when, text), 2);
  EXPECT_TRUE(Same(when, Utc(2024, 7, 1, 12, 0, 0)));
  EXPECT_STREQ(text, "from PC2");
  // An entry with a date alone gives 1, and the text left over from ann must be emptied.
  Put("SYS", "USER", "bob", "LOGIN_STAT", "2024.07.01 10:00:00 UTC");
  EXPECT_EQ(UTC_ReadLoginStat("bob", &when, text), 1);
  EXPECT_STREQ(text, "");
}

TEST_F(DateTexts, RecordFieldsToLocalMarkEveryDate) {
  // The conversion gets only a pointer and no length, so the buffer has to cover the whole record,
  // not just the dates set here.
  std::vector<std::uint8_t> record(2024, 0);
  const SmiDate summer = Utc(2024, 7, 1, 10, 0, 0);
  std::memcpy(record.data() + 12, &summer, 8);
  SmiDate broken = Utc(2024, 2, 31, 10, 0, 0);
  std::memcpy(record.data() + 764, &broken, 8);
  UTC_RecordToLocal(record.data());
  SmiDate d{};
  std::memcpy(&d, record.data() + 12, 8);
  EXPECT_EQ(d.hour, 12);
  EXPECT_EQ(d.mark, kSmiDateLocal);
  std::memcpy(&d, record.data() + 764, 8);
  EXPECT_EQ(d.mark, kSmiDateLocal);  // marked although it could not be converted
  std::memcpy(&d, record.data() + 20, 8);
  EXPECT_EQ(d.mark, 0);  // empty fields stay empty
  // The way back must restore both hour and mark: 10:00 UTC became 12:00 local and is 10:00 UTC
  // again.
  UTC_RecordFromLocal(record.data());
  std::memcpy(&d, record.data() + 12, 8);
  EXPECT_TRUE(Same(d, summer));
}

TEST_F(DateTexts, UserTextsUseTheUsersLanguage) {
  Put("SYS", "USER", "ann", "LANGUAGE_ID", "1031");
  const SmiDate when = Utc(2024, 7, 1, 10, 5, 9);
  struct Case {
    const char* user;
    std::uint32_t language;
  } cases[] = {{"ann", 1031}, {"bob", 0x409}};  // bob has none: the default
  std::string long_dates[2];
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    char by_user[80], by_language[80];
    ASSERT_TRUE(UTC_FormatUserDate(when, c.user, true, nullptr, by_user, sizeof by_user)) << c.user;
    // The expected text comes from the function that takes a language, so the test does not depend
    // on the wording of any language.
    ASSERT_TRUE(FormatDateText(when, c.language, true, nullptr, by_language, sizeof by_language));
    EXPECT_STREQ(by_user, by_language) << c.user;
    long_dates[i] = by_user;
    ASSERT_TRUE(UTC_FormatUserTime(when, c.user, true, nullptr, by_user, sizeof by_user));
    ASSERT_TRUE(FormatTimeText(when, c.language, true, nullptr, by_language, sizeof by_language));
    EXPECT_STREQ(by_user, by_language) << c.user;
    ASSERT_TRUE(UTC_FormatUserDateTime(when, c.user, false, false, nullptr, nullptr, " / ", by_user, sizeof by_user));
    ASSERT_TRUE(UTC_FormatDateTime(when, c.language, false, false, nullptr, nullptr, " / ", by_language,
                                   sizeof by_language));
    EXPECT_STREQ(by_user, by_language) << c.user;
  }
  // Without this, the comparisons above would also pass if the language had no effect at all.
  EXPECT_NE(long_dates[0], long_dates[1]);

  char small[4] = "xyz";
  // A buffer too small gives an empty string, not a shortened date.
  EXPECT_FALSE(UTC_FormatUserDate(when, "ann", true, nullptr, small, sizeof small));
  EXPECT_STREQ(small, "");
  char out[80];
  // The separator between date and time is required; null makes the call fail.
  EXPECT_FALSE(UTC_FormatUserDateTime(when, "ann", true, true, nullptr, nullptr, nullptr, out, sizeof out));
  EXPECT_FALSE(UTC_FormatUserTime(when, "ann", true, nullptr, nullptr, 0));
}

TEST_F(DateTexts, SettingTheClock) {
  // The time set is read back through GetSystemTime, because the clock given to UTC_SetClock stays
  // fixed.
  win32::FixedWallClock clock(1719835200);
  SmiDate christmas = Utc(2024, 12, 24, 18, 30, 15);
  christmas.mark = kSmiDateLocal;  // Berlin, winter: one hour ahead of UTC
  ASSERT_TRUE(UTC_SetSystemTime(christmas));
  SYSTEMTIME st{};
  GetSystemTime(&st);
  EXPECT_EQ(std::vector<int>({st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond}),
            std::vector<int>({2024, 12, 24, 17, 30, 15}));
  ASSERT_TRUE(UTC_SetSystemTime(Utc(2025, 1, 2, 3, 4, 5)));  // UTC as it is
  GetSystemTime(&st);
  EXPECT_EQ(std::vector<int>({st.wYear, st.wMonth, st.wDay, st.wHour}), std::vector<int>({2025, 1, 2, 3}));
  // An impossible date is rejected before the clock is touched, so the time set just before must
  // still stand.
  EXPECT_FALSE(UTC_SetSystemTime(Utc(2025, 2, 31, 0, 0, 0)));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  GetSystemTime(&st);
  EXPECT_EQ(st.wYear, 2025);  // unchanged
  EXPECT_EQ(st.wDay, 2);
}

}  // namespace

#endif
