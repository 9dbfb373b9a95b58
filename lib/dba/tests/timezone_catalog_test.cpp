// The time-zone catalog against Python's zoneinfo, its Olson maps, local validity and order.
#include "dba/timezone_catalog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testing/root_fixture.h"
#ifdef TPX_TEST_SERVER
#include "../../dba/tests/directory_fixture.h"
#endif
#include "tpxclient/smi_date.h"
#include "win32/timezone.h"

namespace {

// Checks conversion between UTC and zone-local dates, the Olson name lookups, the enumeration
// order and, with the test server, the zones stored for users and groups. Dates are built from
// Unix seconds by FromEpoch and compared as text from Text, with the expected local times printed
// by one python3 process. The catalog has to be initialised before it is asked, so both fixtures
// do that in their set-up. The directory fixture also sets the process zone first and then
// initialises again, because its expected values rest on the system zone.
class TimeZoneCatalog : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    ASSERT_TRUE(UTC_EnsureInit());
  }
};

// Gives the UTC date for Unix second t. SecondsToSystemTime counts from 1601, so the 11644473600
// seconds from 1601 to 1970 are added first; 1705320000 becomes 2024-01-15 12:00:00.
SmiDate FromEpoch(long long t) {
  SYSTEMTIME st{};
  EXPECT_TRUE(SecondsToSystemTime(t + 11644473600LL, st));
  SmiDate d{};
  SmiDateFromSystemTime(st, d, kSmiDateUtc);
  return d;
}

// Formats a date like a line of the Python script, less the zone and second. Century and year are
// separate fields, so 20 and 24 print as 2024. The last digit is 1 just for the daylight mark; UTC
// and standard time both print 0.
std::string Text(const SmiDate& d) {
  char b[64];
  std::snprintf(b, sizeof b, "%02d%02d-%02d-%02d %02d:%02d:%02d %d", d.century, d.year, d.month, d.day, d.hour,
                d.minute, d.second, d.mark == kSmiDateLocalDaylight ? 1 : 0);
  return b;
}

// Zones whose first Olson name follows the same rules as the Windows zone in 2024 and 2025.
const std::vector<std::int32_t> kZones = {0x6E, 0x14, 0xA,  0x23, 0x3,   0x2,  0xF,  0xAF, 0xBE, 0xEB,
                                          0xE6, 0xFF, 0xFA, 0x122, 0x3C, 0x69, 0xA0, 0x41, 0xC1, 0x91};
// Around the 2024 changes in America, Europe, Australia and New Zealand, and between them.
const std::vector<long long> kInstants = {
    1705320000, 1710053940, 1710054060, 1710063000, 1711846740, 1711846800, 1712419140, 1712419200,
    1712411940, 1712412060, 1719792000, 1727531940, 1727532000, 1728143940, 1728144000, 1729990740,
    1729990800, 1730613540, 1730613600, 1730622600, 1735689599, 1740780000, 1750481130, 1762074000};

// Collects all zones and instants first and starts Python once, which prints one line for each of
// the 20 * 24 = 480 pairs.
TEST_F(TimeZoneCatalog, ToLocalAgreesWithZoneinfo) {
  std::string args;
  std::map<std::string, std::int32_t> zone_of;
  for (std::int32_t z : kZones) {
    std::string olson;
    ASSERT_TRUE(UTC_GetOlsonName(z, olson)) << z;
    // The output names zones by Olson name, so this map leads back to the id. The zones in kZones
    // need distinct names, or a later id would answer for an earlier one.
    zone_of[olson] = z;
    args += " " + olson;
  }
  std::string instants;
  for (long long t : kInstants) instants += " " + std::to_string(t);
  const std::string script =
      "import sys, zoneinfo, datetime\n"
      "zones, times = sys.argv[1].split(), sys.argv[2].split()\n"
      "for z in zones:\n"
      "  for t in times:\n"
      "    d = datetime.datetime.fromtimestamp(int(t), zoneinfo.ZoneInfo(z))\n"
      "    print(z, t, d.strftime('%Y-%m-%d %H:%M:%S'), 1 if d.dst() else 0)\n";
  // The script stands in double quotes for the shell because it contains single quotes itself. The
  // two lists become argv[1] and argv[2], and error output joins the pipe so that a failed run can
  // be shown in the assertion below.
  const std::string command = "/usr/bin/python3 -c \"" + script + "\" '" + args + "' '" + instants + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  const int status = pclose(pipe);
  ASSERT_EQ(status, 0) << "needs the Debian packages python3 and tzdata: " << out;

  std::istringstream lines(out);
  std::string olson, date, time;
  long long t = 0;
  int dst = 0, compared = 0;
  // The date and the time are separate words, so a line has five fields. Reading stops at the
  // first line that does not fit; the count after the loop catches such an early end.
  while (lines >> olson >> t >> date >> time >> dst) {
    SmiDate local{};
    ASSERT_TRUE(UTC_ToLocal(zone_of.at(olson), FromEpoch(t), local)) << olson << " " << t;
    const std::string expected = date.substr(0, 4) + date.substr(4) + " " + time + " " + std::to_string(dst);
    EXPECT_EQ(Text(local), expected) << olson << " at " << t;
    SmiDate back{};
    // The way back through a repeated hour works only because local carries the daylight mark: in
    // Central Europe 1729990740 is 02:59 daylight time, and 1729990800, a minute later, is 02:00
    // standard time.
    ASSERT_TRUE(UTC_FromLocal(zone_of.at(olson), local, back));
    EXPECT_EQ(Text(back), Text(FromEpoch(t))) << olson << " at " << t;
    ++compared;
  }
  EXPECT_EQ(compared, static_cast<int>(kZones.size() * kInstants.size())) << out;
}

TEST_F(TimeZoneCatalog, OlsonMapsAndSpecialIds) {
  // Several zones can share an Olson name, so the two lookups are not inverse: 0x96 gives
  // Asia/Kuwait, but that name gives 0x9E.
  EXPECT_EQ(UTC_GetTimeZoneByOlsonName("Asia/Kuwait"), 0x9E);  // its last row
  std::string olson;
  ASSERT_TRUE(UTC_GetOlsonName(0x96, olson));
  EXPECT_EQ(olson, "Asia/Kuwait");                              // its first row
  EXPECT_FALSE(UTC_GetOlsonName(-1, olson));
  // Olson names are matched with their case.
  EXPECT_EQ(UTC_GetTimeZoneByOlsonName("asia/kuwait"), -1);
  EXPECT_EQ(UTC_GetTimeZoneName(-2), "<SYSTEM DEFAULT TIME ZONE>");
  EXPECT_EQ(UTC_GetTimeZoneName(0x7FFF), "<INVALID TIME ZONE>");
  EXPECT_EQ(UTC_GetTimeZoneName(0x6E).substr(0, 12), "(UTC+01:00) ") << UTC_GetTimeZoneName(0x6E);
  SmiDate local{};
  EXPECT_FALSE(UTC_ToLocal(-2, FromEpoch(1705320000), local));  // callers resolve -2 themselves
  SmiDate already = FromEpoch(1705320000);
  // A date already marked local is refused, so a time cannot be shifted twice.
  already.mark = kSmiDateLocal;
  EXPECT_FALSE(UTC_ToLocal(0x6E, already, local));
  EXPECT_NE(UTC_GetSystemTimeZone(), -1);
}

TEST_F(TimeZoneCatalog, SkippedHourIsNotAValidLocalTime) {
  // Central Europe moved from 02:00 to 03:00 on 31 March 2024.
  auto at = [](int hour, int minute) { return SmiDate{20, 24, 3, 31, static_cast<std::int8_t>(hour),
                                                      static_cast<std::int8_t>(minute), 0, kSmiDateLocal}; };
  // 01:59 and 03:00 are the last minute before the gap and the first after it; 02:30 never
  // appeared on a clock there.
  EXPECT_TRUE(UTC_IsValidLocal(0x6E, at(1, 59)));
  EXPECT_FALSE(UTC_IsValidLocal(0x6E, at(2, 30)));
  EXPECT_TRUE(UTC_IsValidLocal(0x6E, at(3, 0)));
  EXPECT_TRUE(UTC_IsValidLocal(0xF, at(2, 30)));  // Arizona keeps standard time
  // The date is checked as well as the hour: there is no 30 February.
  EXPECT_FALSE(UTC_IsValidLocal(0x6E, SmiDate{20, 24, 2, 30, 12, 0, 0, kSmiDateLocal}));
}

TEST_F(TimeZoneCatalog, EnumerationRunsFromWestToEast) {
  struct Seen {
    std::vector<int> offsets;
  } seen;
  const int calls = UTC_EnumTimeZones(
      [](std::int32_t zone, const char*, void* user) {
        TIME_ZONE_INFORMATION tzi{};
        EXPECT_TRUE(UTC_GetZoneInformation(zone, tzi));
        // Windows bias is UTC minus local time in minutes, so the sign is turned: Central Europe's
        // -60 becomes 60. Rising values then run from west to east, and zones with equal offsets
        // may follow each other.
        static_cast<Seen*>(user)->offsets.push_back(-(tzi.Bias + tzi.StandardBias));
        return true;
      },
      &seen);
  EXPECT_GT(calls, 80);
  EXPECT_TRUE(std::is_sorted(seen.offsets.begin(), seen.offsets.end()));
  int stop_after = 0;
  // The callback returns true for 1 and 2 and false for 3. The call that stops the walk is
  // counted, hence 3.
  EXPECT_EQ(UTC_EnumTimeZones([](std::int32_t, const char*, void* user) { return ++*static_cast<int*>(user) < 3; },
                              &stop_after),
            3);
}

#ifdef TPX_TEST_SERVER

// Users' and groups' zones in the directory: the setting, the entries' forms, the fall-back from
// user to group to system, and what the setters refuse.
class ZoneEntries : public dba_test::DirectoryTest {
 protected:
  void SetUp() override {
    DirectoryTest::SetUp();
    ASSERT_TRUE(win32::SetProcessTimeZone("Europe/Berlin"));
    ASSERT_TRUE(UTC_EnsureInit());
    ASSERT_TRUE(UTC_Init());  // the zone set above, whichever an earlier case of the process left
  }
  void TearDown() override {
    win32::SetProcessTimeZone("");
    DirectoryTest::TearDown();
  }
  // Puts "(none)" in place of a missing entry, so that a cleared zone can be told from a stored
  // one.
  std::string Stored(const char* name) {
    char value[64] = {};
    return DBA_CorrelReadEntry("USER", name, "TIMEZONE", value, nullptr, 1) ? value : "(none)";  // live entries
  }
};

TEST_F(ZoneEntries, UsersFallBackToTheirGroupAndTheSystem) {
  const std::int32_t system = UTC_GetSystemTimeZone();
  // The cases below need a system zone that differs from the stored 0x23 and 0xA; otherwise a
  // fall-back would look like a direct hit.
  ASSERT_EQ(system, 0x6E);
  Put("SYS", "USER", "ann", "TIMEZONE", "23");
  Put("SYS", "USER", "bob", "TIMEZONE", "a");  // lower case reads as upper
  Put("SYS", "USER", "carl", "TIMEZONE", "zz");
  Put("SYS", "USER", "dora", "TIMEZONE", "7FFF");  // no such zone
  Put("SYS", "USER", "dora", "GROUP", "sales");
  Put("SYS", "USER", "sales", "TIMEZONE", "A");
  Put("SYS", "USER", "eve", "GROUP", "nozone");

  // Setting off: everybody has the system's zone and nothing is written.
  ASSERT_FALSE(UTC_TimeZonesEnabled());
  // ann's stored 23 is ignored as long as the setting is off.
  EXPECT_EQ(UTC_ReadUserTimeZone("ann"), system);
  EXPECT_EQ(UTC_GetUserTimeZone("ann"), system);
  EXPECT_FALSE(UTC_SetUserTimeZone("bob", 0x23));
  EXPECT_FALSE(UTC_SetGroupTimeZone("sales", 0x23));

  ASSERT_TRUE(UTC_EnableTimeZones());
  struct Case {
    const char* user;
    std::int32_t own, effective;
  } cases[] = {
      {"ann", 0x23, 0x23},
      {"bob", 0xA, 0xA},
      {"carl", UTC_GROUP_DEFAULT_ZONE, system},
      {"dora", UTC_GROUP_DEFAULT_ZONE, 0xA},  // the group's
      {"eve", UTC_GROUP_DEFAULT_ZONE, system},
      {"nobody", UTC_GROUP_DEFAULT_ZONE, system},
  };
  // The first call reports just the user's own entry, with the group default for a missing,
  // unreadable or uncatalogued zone. The second resolves that default: dora's 7FFF leads to sales
  // and 0xA, while eve's group has no zone and leads on to the system.
  for (const Case& c : cases) {
    EXPECT_EQ(UTC_ReadUserTimeZone(c.user), c.own) << c.user;
    EXPECT_EQ(UTC_GetUserTimeZone(c.user), c.effective) << c.user;
  }
  EXPECT_EQ(UTC_ReadGroupTimeZone("sales"), 0xA);
  // A group without an entry reports the system default, since nothing stands between a group and
  // the system.
  EXPECT_EQ(UTC_ReadGroupTimeZone("nozone"), UTC_SYSTEM_DEFAULT_ZONE);

  // Setters: catalog ids are written in hexadecimal, the special ids clear or are refused.
  EXPECT_TRUE(UTC_SetUserTimeZone("bob", 0x23));
  EXPECT_EQ(Stored("bob"), "23");
  for (std::int32_t refused : {UTC_INVALID_ZONE, UTC_SYSTEM_DEFAULT_ZONE, 0x7FFF}) {
    EXPECT_FALSE(UTC_SetUserTimeZone("bob", refused)) << refused;
    // Each of the two defaults is refused by one setter: users cannot take the system default,
    // groups cannot take the group default. The loop therefore swaps the value for the group call.
    EXPECT_FALSE(UTC_SetGroupTimeZone("sales", refused == UTC_SYSTEM_DEFAULT_ZONE ? UTC_GROUP_DEFAULT_ZONE : refused))
        << refused;
  }
  EXPECT_EQ(Stored("bob"), "23");
  // Choosing the group default removes the entry instead of writing an id.
  EXPECT_TRUE(UTC_SetUserTimeZone("bob", UTC_GROUP_DEFAULT_ZONE));
  EXPECT_EQ(Stored("bob"), "(none)");
  EXPECT_TRUE(UTC_SetUserTimeZone("nobody", UTC_GROUP_DEFAULT_ZONE));  // nothing to clear
  EXPECT_TRUE(UTC_SetGroupTimeZone("sales", 0x23));
  EXPECT_EQ(Stored("sales"), "23");
  // dora has no valid zone of her own, so a change to her group shows at once.
  EXPECT_EQ(UTC_GetUserTimeZone("dora"), 0x23);
  EXPECT_TRUE(UTC_SetGroupTimeZone("sales", UTC_SYSTEM_DEFAULT_ZONE));
  EXPECT_EQ(UTC_GetUserTimeZone("dora"), system);
  EXPECT_FALSE(UTC_SetUserTimeZone("", 0x23));
  ASSERT_TRUE(UTC_DisableTimeZones());
}

#endif

}  // namespace
