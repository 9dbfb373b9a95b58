/*
 * Builds the time zone list in the registry, then checks it in two ways. A walk over all subkeys
 * tests what must hold for every zone, and one well-known zone is compared down to the bytes of
 * its TZI value. Those bytes are finally decoded again to test the reverse direction.
 */
#include "win32/timezone_registry.h"

#include <gtest/gtest.h>

#include <regex>

#include "testing/root_fixture.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"
#include "win32/utf.h"

namespace {

class TimeZoneDatabaseTest : public testing_support::RootTest {};

std::u16string Text(HKEY key, const char16_t* name) {
  char16_t buf[256] = {};
  // One character of the zeroed buffer is held back, so the text is terminated even if the stored
  // value is not.
  DWORD size = sizeof buf - sizeof(char16_t), type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ)
    return u"<missing>";
  return std::u16string(buf);
}

TEST_F(TimeZoneDatabaseTest, GeneratedFromTzdataOnFirstUse) {
  ASSERT_TRUE(win32::EnsureTimeZoneDatabase());
  ASSERT_TRUE(win32::EnsureTimeZoneDatabase());  // the second call finds it in place
  win32::ScopedHKey root;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, win32::kTimeZonesKey, 0, KEY_READ, root.receive()),
            ERROR_SUCCESS);
  const std::regex display(R"(\(UTC[+-]\d\d:\d\d\) .+)");
  DWORD count = 0;
  // The index doubles as the zone count; the first failed enumeration ends the loop.
  for (;; ++count) {
    char16_t name[256];
    // Set anew on each pass, because the call replaces it with the length of the name found.
    DWORD length = 256;
    if (RegEnumKeyExW(root.get(), count, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    win32::ScopedHKey zone;
    ASSERT_EQ(RegOpenKeyExW(root.get(), name, 0, KEY_READ, zone.receive()), ERROR_SUCCESS);
    const std::string text = win32::Utf16ToUtf8(Text(zone.get(), u"Display"));
    EXPECT_TRUE(std::regex_match(text, display)) << text;
    EXPECT_EQ(Text(zone.get(), u"Std"), std::u16string(name));
    // Larger than needed, so a value of the wrong length shows up in the size check.
    BYTE tzi[64];
    DWORD size = sizeof tzi, type = 0;
    EXPECT_EQ(RegQueryValueExW(zone.get(), u"TZI", nullptr, &type, tzi, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(size, 44u);
  }
  // A loose lower bound, as the exact number depends on the ICU and tzdata installed.
  EXPECT_GT(count, 120u);

  win32::ScopedHKey berlin;
  ASSERT_EQ(RegOpenKeyExW(root.get(), u"W. Europe Standard Time", 0, KEY_READ, berlin.receive()), ERROR_SUCCESS);
  EXPECT_EQ(Text(berlin.get(), u"Dlt"), u"W. Europe Daylight Time");
  EXPECT_EQ(Text(berlin.get(), u"Display").substr(0, 12), u"(UTC+01:00) ");
  BYTE bytes[44];
  DWORD size = sizeof bytes;
  ASSERT_EQ(RegQueryValueExW(berlin.get(), u"TZI", nullptr, nullptr, bytes, &size), ERROR_SUCCESS);
  // Bias -60, StandardBias 0, DaylightBias -60; October, last Sunday 03:00; March, 02:00.
  const BYTE expected[44] = {0xC4, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xC4, 0xFF, 0xFF, 0xFF,
                             0, 0, 10, 0, 0, 0, 5, 0, 3, 0, 0, 0, 0, 0, 0, 0,
                             0, 0, 3, 0, 0, 0, 5, 0, 2, 0, 0, 0, 0, 0, 0, 0};
  // Covers byte order and field order together: in each date the weekday word (0, Sunday) comes
  // before the week number 5.
  EXPECT_EQ(0, memcmp(bytes, expected, 44));
  TIME_ZONE_INFORMATION decoded;
  ASSERT_TRUE(win32::DecodeTzi(bytes, size, decoded));
  EXPECT_EQ(decoded.DaylightDate.wMonth, 3);
  // One byte short must be refused.
  EXPECT_FALSE(win32::DecodeTzi(bytes, 43, decoded));
  berlin.reset();
}

}  // namespace
