// The platform classifier over reported versions, and the voice playback reply reader over a
// report that spans lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "client_shell/shell_services.h"
#include "win32/osversion.h"

namespace {

TEST(ShellServices, PlatformClassOfEachVersion) {
  struct Case {
    DWORD platform, major, minor;
    int expected;
  } cases[] = {
      {VER_PLATFORM_WIN32_WINDOWS, 4, 0, 1},  {VER_PLATFORM_WIN32_WINDOWS, 4, 10, 2},
      {VER_PLATFORM_WIN32_WINDOWS, 4, 90, 2}, {VER_PLATFORM_WIN32_NT, 4, 0, 3},
      {VER_PLATFORM_WIN32_NT, 5, 0, 4},       {VER_PLATFORM_WIN32_NT, 5, 1, 5},
      {VER_PLATFORM_WIN32_NT, 5, 2, 6},       {VER_PLATFORM_WIN32_NT, 6, 1, 7},
      {VER_PLATFORM_WIN32s, 3, 1, 0},
  };
  for (const auto& c : cases) {
    OSVERSIONINFOEXA info{};
    info.dwOSVersionInfoSize = sizeof info;
    info.dwPlatformId = c.platform;
    info.dwMajorVersion = c.major;
    info.dwMinorVersion = c.minor;
    win32::SetReportedVersion(&info);
    EXPECT_EQ(GetWindowsPlatform(), c.expected) << c.platform << " " << c.major << "." << c.minor;
  }
  win32::SetReportedVersion(nullptr);
  EXPECT_EQ(GetWindowsPlatform(), 5);  // the layer's default system
}

TEST(ShellServices, NameValuesAcrossLinesQuotesAndFlags) {
  char addr[8] = "old";
  char outfile[32] = "old";
  std::uint32_t posms = 7, lenms = 7;
  std::int32_t play = 7, pause = 7;
  // Sorted by name, as the reader searches by bisection.
  const ValueKey table[] = {
      {"ADDR", 4, kValueChars, sizeof addr, addr},
      {"LENMS", 5, kValueUInt32, 0, &lenms},
      {"OUTFILE", 7, kValueChars, sizeof outfile, outfile},
      {"PAUSE", 5, kValueFlag, sizeof pause, &pause},
      {"PLAY", 4, kValueFlag, sizeof play, &play},
      {"POSMS", 5, kValueUInt32, 0, &posms},
  };
  const int n = static_cast<int>(std::size(table));
  EXPECT_EQ(ParseNameValues("PROT=PLAYWAVE addr=ZVK:PORT/17\r\nposms=1500\nPLAY\tOUTFILE='/userdata/a b\nc.wav' X=1",
                            table, n),
            4);
  EXPECT_STREQ(addr, "ZVK:POR");  // cut to the destination's size less one
  EXPECT_EQ(posms, 1500u);
  EXPECT_EQ(play, 1);
  EXPECT_STREQ(outfile, "/userdata/a b\nc.wav");  // a quoted line end stays in the value
  EXPECT_EQ(lenms, 0u);                           // cleared, not given
  EXPECT_EQ(pause, 0);
  EXPECT_EQ(ParseNameValues(nullptr, table, n), 0);
  EXPECT_STREQ(addr, "");
}

}  // namespace
