/*
 * Checks how the library names the operating system, detects Terminal Server and the global
 * namespace, and prepares shared-access attributes. The version cases hand a made-up version
 * record to the process through Report, and imported registry text supplies what that record
 * doesn't hold. The shared-access case depends on neither and runs without the fixture.
 */
#include "tpxclient/system_info.h"

#include <gtest/gtest.h>

#include <cstring>

#include "testing/root_fixture.h"
#include "tpxclient/shared_access.h"
#include "win32/osversion.h"
#include "win32/registry_text.h"

namespace {

class SystemInfo : public testing_support::RootTest {
 protected:
  void TearDown() override {
    // The reported version is process-wide, so it is withdrawn here, before the base class takes
    // its own setup down.
    win32::SetReportedVersion(nullptr);
    RootTest::TearDown();
  }
  static void Report(DWORD platform, DWORD major, DWORD minor, DWORD build, const char* sp, BYTE type,
                     WORD suite) {
    OSVERSIONINFOEXA v{};
    v.dwPlatformId = platform;
    v.dwMajorVersion = major;
    v.dwMinorVersion = minor;
    v.dwBuildNumber = build;
    // The record starts zeroed and the copy stops one byte short of the field, so the service pack
    // text always ends in a zero.
    std::strncpy(v.szCSDVersion, sp, sizeof v.szCSDVersion - 1);
    v.wProductType = type;
    v.wSuiteMask = suite;
    win32::SetReportedVersion(&v);
  }
};

TEST_F(SystemInfo, VersionTextFollowsTheTable) {
  struct Case {
    DWORD platform, major, minor, build;
    const char* sp;
    BYTE type;
    WORD suite;
    // Suite bits pick the edition: 0x0200 gives Home and 0x0400 Web, but 0x0402 gives Enterprise,
    // because bit 0x0002 is considered ahead of the Web bit. Only the low 16 bits of the build
    // number are printed: 0x1001DB1 leaves 0x1DB1, which is 7601.
    const char* text;
  } cases[] = {
      {2, 5, 1, 2600, "Service Pack 2", 1, 0, "Microsoft Windows XP Professional Service Pack 2 (Build 2600 )"},
      {2, 5, 1, 2600, "", 1, 0x0200, "Microsoft Windows XP Home Edition  (Build 2600 )"},
      {2, 5, 2, 3790, "", 3, 0x0400, "Microsoft Windows Server 2003, Web Edition  (Build 3790 )"},
      {2, 5, 2, 3790, "", 3, 0x0402, "Microsoft Windows Server 2003, Enterprise Edition  (Build 3790 )"},
      {2, 5, 0, 2195, "Service Pack 4", 2, 0x0080, "Microsoft Windows 2000 Datacenter Server Service Pack 4 (Build 2195 )"},
      {2, 4, 0, 1381, "Service Pack 6", 3, 0x0002, "Microsoft Windows NT Server 4.0, Enterprise Edition Service Pack 6 (Build 1381 )"},
      {2, 6, 1, 0x1001DB1, "", 1, 0, "Professional  (Build 7601 )"},
      {1, 4, 10, 2222, " A ", 0, 0, "Microsoft Windows 98 SE "},
      {1, 4, 0, 950, " C", 0, 0, "Microsoft Windows 95 OSR2 "},
      {0, 3, 1, 0, "", 0, 0, "Microsoft Win32s"},
  };
  for (const auto& c : cases) {
    Report(c.platform, c.major, c.minor, c.build, c.sp, c.type, c.suite);
    EXPECT_EQ(GetOSVersionText(), c.text);
  }
  // The Q246009 key alone, without values, turns Service Pack 6 into 6a. The lower-case input
  // shows that the service pack is compared without regard to case. The NT 4.0 row in the table
  // ran before the import and so kept the plain 6.
  Report(2, 4, 0, 1381, "service pack 6", 1, 0);
  ASSERT_EQ(win32::ImportRegistryText("[HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Hotfix\\Q246009]"), 0);
  EXPECT_EQ(GetOSVersionText(), "Microsoft Windows NT Workstation 4.0 Service Pack 6a (Build 1381 )");
}

TEST_F(SystemInfo, TerminalServerAndGlobalNamespace) {
  Report(2, 5, 0, 2195, "", 1, 0);
  EXPECT_TRUE(UseGlobalNamespace());  // Windows 2000 needs no Terminal Server suite
  EXPECT_FALSE(IsTerminalServer());
  Report(2, 5, 2, 3790, "", 3, 0x0010);
  EXPECT_TRUE(IsTerminalServer());
  // The same suite bit 0x0010 that counted on platform 2 has no effect on platform 1.
  Report(1, 4, 10, 2222, "", 0, 0x0010);
  EXPECT_FALSE(IsTerminalServer());
  EXPECT_FALSE(UseGlobalNamespace());

  Report(2, 4, 0, 1381, "", 3, 0);
  EXPECT_FALSE(UseGlobalNamespace());
  // For NT 4.0 the answer comes from the registry: the suite mask stays 0, and adding the
  // ProductSuite list is what changes the result.
  ASSERT_EQ(win32::ImportRegistryText("[HKLM\\System\\CurrentControlSet\\Control\\ProductOptions]\n"
                                      "\"ProductSuite\"=multi:\"Enterprise\",\"Terminal Server\""), 0);
  EXPECT_TRUE(HasProductSuite("Terminal Server"));
  // A list entry has to match as a whole; a prefix of one is not enough.
  EXPECT_FALSE(HasProductSuite("Terminal"));
  EXPECT_TRUE(UseGlobalNamespace());
}

TEST(SharedAccess, InitAllocatesOnce) {
  SharedAccessDescriptor sad;
  EXPECT_FALSE(sad.HasDescriptor());
  ASSERT_EQ(sad.Init(), 0u);
  void* first = sad.Attributes()->lpSecurityDescriptor;
  ASSERT_NE(first, nullptr);
  // A second Init succeeds without replacing the descriptor, so pointers handed out earlier stay
  // valid.
  EXPECT_EQ(sad.Init(), 0u);
  EXPECT_EQ(sad.Attributes()->lpSecurityDescriptor, first);
  EXPECT_FALSE(sad.Attributes()->bInheritHandle);
  const auto* d = static_cast<const SharedAccessDescriptor::Descriptor*>(first);
  EXPECT_EQ(d->entries[0].rights, GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE);
}

}  // namespace
