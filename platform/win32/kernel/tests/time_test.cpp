/*
 * Checks the kernel family's time functions: conversion between SYSTEMTIME and FILETIME, the local
 * zone, the system clock and the tick counters. A FILETIME counts 100 ns units from 1601, so
 * 10000000 is one second throughout. Tests that need a known time put a FixedWallClock or
 * ManualTickClock in an inner block, and the real clock is read again once that block has ended.
 * The zone and the replaced clocks are state of the whole process, so each change is tied to an
 * object's scope.
 */
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "win32/systime.h"
#include "win32/tickclock.h"
#include "win32/wallclock.h"

namespace {

SYSTEMTIME Make(WORD y, WORD mo, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0, WORD ms = 0) {
  // The third member is wDayOfWeek, left 0 here. The conversion to FILETIME must not depend on it,
  // and the way back has to compute it, which is why the cases carry their own dayOfWeek.
  return SYSTEMTIME{y, mo, 0, d, h, mi, s, ms};
}

// Expected values computed with Python's datetime (years past 9999 shifted by 400-year cycles).
TEST(FileTime, KnownInstantsBothWays) {
  struct {
    SYSTEMTIME st;
    ULONGLONG ft;
    WORD dayOfWeek;
  } cases[] = {
      {Make(1601, 1, 1), 0, 1},
      {Make(1970, 1, 1), 116444736000000000ull, 4},
      {Make(2000, 2, 29, 12, 34, 56, 789), 125963012967890000ull, 2},
      {Make(2038, 1, 19, 3, 14, 8), 137919572480000000ull, 2},
      {Make(30827, 12, 31, 23, 59, 59, 999), 0x7FFF35F4F06C58F0ull, 5},
  };
  // Each case goes to a FILETIME and back, so an error in one direction cannot hide in the other.
  // The 789 ms of the 2000 case are the last 7890000 units of its value.
  for (auto& c : cases) {
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&c.st, &ft)) << c.st.wYear;
    EXPECT_EQ(win32::FileTimeToU64(ft), c.ft) << c.st.wYear;
    SYSTEMTIME back{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_EQ(back.wYear, c.st.wYear);
    EXPECT_EQ(back.wMonth, c.st.wMonth);
    EXPECT_EQ(back.wDay, c.st.wDay);
    EXPECT_EQ(back.wDayOfWeek, c.dayOfWeek) << c.st.wYear;
    EXPECT_EQ(back.wHour, c.st.wHour);
    EXPECT_EQ(back.wMinute, c.st.wMinute);
    EXPECT_EQ(back.wSecond, c.st.wSecond);
    EXPECT_EQ(back.wMilliseconds, c.st.wMilliseconds);
  }
}

TEST(FileTime, InvalidDatesAreRefused) {
  SYSTEMTIME bad[] = {Make(2001, 2, 29), Make(1900, 2, 29), Make(2000, 13, 1), Make(2000, 4, 31),
                      Make(2000, 1, 0),  Make(1600, 12, 31), Make(30828, 1, 1), Make(2000, 1, 1, 24),
                      Make(2000, 1, 1, 0, 60), Make(2000, 1, 1, 0, 0, 60), Make(2000, 1, 1, 0, 0, 0, 1000)};
  for (auto& st : bad) {
    // The values 1 and 2 are markers: a refused conversion that still wrote its output would
    // change the 1 checked below.
    FILETIME ft{1, 2};
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ft.dwLowDateTime, 1u);  // output untouched
  }
  // The top bit is set, which as a signed 64-bit number would be negative. Such a time is refused.
  FILETIME tooLarge = win32::U64ToFileTime(0x8000000000000000ull);
  SYSTEMTIME st{};
  EXPECT_FALSE(FileTimeToSystemTime(&tooLarge, &st));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // The counterpart to the refused 29 February of 2001 and 1900: 2000 is divisible by 400 and so
  // is a leap year.
  SYSTEMTIME leap = Make(2000, 2, 29);
  FILETIME ft;
  EXPECT_TRUE(SystemTimeToFileTime(&leap, &ft));
}

// Sets TZ for one test and restores it afterwards.
class ScopedTz {
 public:
  explicit ScopedTz(const char* tz) {
    // The old value is copied before setenv, which may invalidate the pointer getenv returned.
    // had_ tells an unset TZ from an empty one, so that the destructor removes the variable
    // instead of setting it to nothing.
    if (const char* old = std::getenv("TZ")) old_ = old, had_ = true;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTz() {
    if (had_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
    // The C library keeps the zone it last read, so it must read TZ again after the restore as
    // well.
    tzset();
  }

 private:
  std::string old_;
  bool had_ = false;
};

TEST(FileTime, LocalConversionUsesTheProcessZone) {
  ScopedTz tz("XST-2");  // two hours east of UTC, no daylight saving
  FILETIME utc = win32::U64ToFileTime(116444736000000000ull), local{}, back{};
  ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
  // Two hours are 7200 seconds, or 72000000000 units.
  EXPECT_EQ(win32::FileTimeToU64(local) - win32::FileTimeToU64(utc), 2ull * 3600 * 10000000);
  ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
  EXPECT_EQ(win32::FileTimeToU64(back), win32::FileTimeToU64(utc));

  FILETIME zero{0, 0};
  // Taking two hours from local time 0 would give a negative UTC time, which a FILETIME cannot
  // hold.
  EXPECT_FALSE(LocalFileTimeToFileTime(&zero, &back));  // before 1601
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(SystemTime, ClocksAgree) {
  SYSTEMTIME st{};
  FILETIME ft{}, now{};
  // This clock is read first, so b may fall behind a only by the milliseconds that SYSTEMTIME cuts
  // off. The bounds below allow one second behind and two seconds ahead.
  GetSystemTimeAsFileTime(&now);
  GetSystemTime(&st);
  ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
  ULONGLONG a = win32::FileTimeToU64(now), b = win32::FileTimeToU64(ft);
  EXPECT_LE(a / 10000000 * 10000000, b + 10000000);  // within a second (ms truncation)
  EXPECT_GE(b + 10000000, a);
  EXPECT_LE(b, a + 20000000);

  // With a zone of offset zero, local time and the UTC reading in st can be compared directly.
  ScopedTz tz("UTC0");
  SYSTEMTIME local{};
  GetLocalTime(&local);
  EXPECT_EQ(local.wYear, st.wYear);

  LARGE_INTEGER f{}, c1{}, c2{};
  EXPECT_TRUE(QueryPerformanceFrequency(&f));
  // A frequency of 1000000000 means that one count is one nanosecond.
  EXPECT_EQ(f.QuadPart, 1000000000);
  QueryPerformanceCounter(&c1);
  QueryPerformanceCounter(&c2);
  EXPECT_LE(c1.QuadPart, c2.QuadPart);
}

TEST(SystemTime, WallClockCanBeFixed) {
  {
    win32::FixedWallClock fixed(1816084800);  // 2027-07-20 12:00:00 UTC
    EXPECT_EQ(win32::WallClockTime(), 1816084800);
    SYSTEMTIME st{};
    GetSystemTime(&st);
    EXPECT_EQ(std::vector<WORD>({st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond}),
              std::vector<WORD>({2027, 7, 20, 12, 0, 0}));
    // Declared after the fixed clock, so the zone is restored first and the clock second.
    ScopedTz tz("UTC0");
    GetLocalTime(&st);
    EXPECT_EQ(st.wDay, 20);
  }
  // Released, the clock is the real one again: its reading lies between two of the system's.
  const std::time_t before = std::time(nullptr);
  const std::time_t read = win32::WallClockTime();
  EXPECT_LE(before, read);
  EXPECT_LE(read, std::time(nullptr));
}

// Under a replacement clock only that clock moves; a process without the right to set the
// system clock is refused (checked in a child that gives the right up first, so that the
// machine's clock is never touched).
TEST(SystemTime, SettingTheClock) {
  {
    win32::FixedWallClock fixed(1816084800);
    // 2028 is a leap year, so this 29 February is valid, while the same day in 2027 below is not.
    const SYSTEMTIME later = Make(2028, 2, 29, 23, 59, 58);
    ASSERT_TRUE(SetSystemTime(&later));
    SYSTEMTIME st{};
    GetSystemTime(&st);
    EXPECT_EQ(std::vector<WORD>({st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond}),
              std::vector<WORD>({2028, 2, 29, 23, 59, 58}));
    const SYSTEMTIME invalid = Make(2027, 2, 29);
    EXPECT_FALSE(SetSystemTime(&invalid));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(SetSystemTime(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }

  // Dropped capabilities cannot be regained, so a child gives them up and the test process keeps
  // its own. The child reports by exit code: 10 to 12 for a failed preparation, 1 for a wrong
  // answer, 0 for the expected refusal. It leaves with _exit so that it does not run the test
  // program's exit handlers.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the interface uses two structures of 32 capabilities each. CAP_SYS_TIME is
    // below 32 and so is found in the first.
    __user_cap_data_struct caps[2] = {};
    if (::syscall(SYS_capget, &header, caps) != 0) ::_exit(10);
    for (auto& c : caps) c.effective = c.permitted = c.inheritable = 0;
    if (::syscall(SYS_capset, &header, caps) != 0 || ::syscall(SYS_capget, &header, caps) != 0) ::_exit(11);
    if (caps[0].effective & (1u << CAP_SYS_TIME)) ::_exit(12);  // never try with the right kept
    SYSTEMTIME now{};
    GetSystemTime(&now);
    // The error is read only after SetSystemTime has failed, as && evaluates from left to right.
    const bool refused = !SetSystemTime(&now) && GetLastError() == ERROR_PRIVILEGE_NOT_HELD;
    ::_exit(refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit code has a meaning only if the child ended by itself and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(TickClock, ReplaceableAndWrapping) {
  {
    win32::ManualTickClock clock(5000);
    EXPECT_EQ(GetTickCount(), 5000u);
    clock.Advance(250);
    EXPECT_EQ(GetTickCount64(), 5250u);
    clock.Set(0x100000005ull);
    // 0x100000005 is 2^32 + 5, and the low 32 bits leave 5.
    EXPECT_EQ(GetTickCount(), 5u);  // 32-bit count wraps
    EXPECT_EQ(GetTickCount64(), 0x100000005ull);
  }
  ULONGLONG a = GetTickCount64(), b = GetTickCount64();
  EXPECT_LE(a, b);
  // Still reading the manual value here would mean that the replacement had outlived its block.
  EXPECT_NE(a, 0x100000005ull);
}

}  // namespace
