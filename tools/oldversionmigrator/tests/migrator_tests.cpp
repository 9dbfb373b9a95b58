/*
 * Runs the migrator against a registry and a Windows folder tree mapped onto native paths, with
 * real child processes standing as the old client's programs. The fixture plants the old client,
 * and the tests then check what was removed, what was kept and what was printed. One test covers a
 * full removal, one the refused folders, one the parsing of uninstall strings and one the exit
 * code of the built program.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "installstarter/conditions.h"
#include "oldversionmigrator/migrator.h"
#include "testing/root_fixture.h"
#include "testing/run_command.h"
#include "win32/path_map.h"
#include "win32/registry.h"
#include "win32/registry_text.h"
#include "win32/utf.h"

extern char** environ;

namespace {

constexpr const char16_t* kUninstall = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zovaderoriviza";
constexpr const char16_t* kShared = u"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

class MigratorTest : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    // StopProcess runs taskkill from the system folder, so the link must be in place before a test
    // calls MigratorMain.
    std::filesystem::create_symlink(TASKKILL_PROGRAM, Native("C:\\Windows\\System32\\taskkill"));
  }
  // Maps a Windows path to its native one and creates the folders above it, but not the last part.
  // Even a call made only to look at a path can therefore create its parents.
  static std::string Native(const std::string& windowsPath) {
    std::string native;
    EXPECT_TRUE(win32::MapPath(win32::Utf8ToUtf16(windowsPath), native));
    std::filesystem::create_directories(std::filesystem::path(native).parent_path());
    return native;
  }
  static void Touch(const std::string& windowsPath) { std::ofstream(Native(windowsPath)) << "x"; }
  // The old client: its folder, uninstall entry, shared-file counts and applet entry.
  static void OldClient(const std::string& uninstallString) {
    Touch("C:\\Old\\Client\\veldra.exe");
    Touch("C:\\Old\\Client\\sub\\deep\\a.txt");
    std::string escaped;
    // Registry text needs a backslash before quotes and backslashes, so C:\Old is written as
    // C:\\Old.
    for (char c : uninstallString) {
      if (c == '\\' || c == '"') escaped += '\\';
      escaped += c;
    }
    // The dword texts are hexadecimal, so 000000fa is 250. The counts cover a plain decrement (5),
    // results below 1 (1 and 0), a result above 100 (250) and a name without the maker's word (7).
    // ASSERT_EQ leaves only this helper, not the test that called it.
    ASSERT_EQ(win32::ImportRegistryText(
                  "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zovaderoriviza]\n"
                  "\"UninstallString\"=\"" + escaped + "\"\n"
                  "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs]\n"
                  "\"C:\\\\Old\\\\Client\\\\vantorel.dll\"=dword:00000005\n"
                  "\"D:\\\\Program Files\\\\Vantorel\\\\x.dll\"=dword:00000001\n"
                  "\"C:\\\\Shared\\\\VANTOREL2.dll\"=dword:000000fa\n"
                  "\"C:\\\\Shared\\\\vantorel0.dll\"=dword:00000000\n"
                  "\"C:\\\\other.dll\"=dword:00000007\n"
                  "[HKEY_LOCAL_MACHINE\\Software\\Vantorel AG\\Tpx\\Applets]\n"
                  "\"Zovaderoriviza\"=\"old\"\n\"Other\"=\"kept\"\n"),
              ERROR_SUCCESS);
  }
  // The migrator writes counts from 1 to 100 only, so -99 clearly shows a missing value.
  static int Count(const char16_t* name) {
    return installstarter::ReadDword(HKEY_LOCAL_MACHINE, kShared, name, -99, 0);
  }
  static bool UninstallEntryExists() { return installstarter::KeyExists(HKEY_LOCAL_MACHINE, kUninstall); }
  // Starts a copy of sleep named `windowsPath` (a long-running program of that name).
  static pid_t StartSleeper(const std::string& windowsPath) {
    const std::string program = Native(windowsPath);
    std::filesystem::copy_file("/bin/sleep", program);
    // The arguments are writable arrays because posix_spawn takes pointers to non-const char. The
    // 600 seconds outlast the test, yet let a leftover process end by itself.
    char arg0[] = "veldra", arg1[] = "600";
    char* args[] = {arg0, arg1, nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, args, environ), 0);
    return pid;
  }
};

TEST_F(MigratorTest, RemovesTheOldClientAndEndsOnlyItsProcesses) {
  OldClient("\"C:\\Old\\Client\\uninst.exe\" /S");
  const pid_t old = StartSleeper("C:\\Old\\Client\\veldra");
  const pid_t other = StartSleeper("C:\\Other\\veldra");
  // A launcher runs, but not from the old folder: it is no reason to stop one there.
  const pid_t otherLauncher = StartSleeper("C:\\Other\\launcher");
  std::ostringstream out;
  EXPECT_EQ(oldversionmigrator::MigratorMain(out), 0) << out.str();

  int status = 0;
  // Blocks until the old client's process has ended and collects its status; SIGKILL shows that it
  // was ended by force and did not simply run out.
  ASSERT_EQ(waitpid(old, &status, 0), old);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  for (const pid_t elsewhere : {other, otherLauncher}) {
    // With WNOHANG, waitpid returns 0 while the child still runs, so 0 is the proof that it was
    // spared. The test then ends and collects it itself, leaving no process behind.
    EXPECT_EQ(waitpid(elsewhere, &status, WNOHANG), 0) << "a process of the same name elsewhere was ended";
    kill(elsewhere, SIGKILL);
    waitpid(elsewhere, &status, 0);
  }

  EXPECT_NE(out.str().find("killing: veldra.exe\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("taskkill exit code: 0\n"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("killing: launcher.exe"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("path to kill: C:\\Old\\Client\n"), std::string::npos) << out.str();
  EXPECT_FALSE(std::filesystem::exists(Native("C:\\Old\\Client")));
  EXPECT_TRUE(std::filesystem::exists(Native("C:\\Old")));
  EXPECT_FALSE(UninstallEntryExists());
  EXPECT_EQ(Count(u"C:\\Old\\Client\\vantorel.dll"), 4);
  EXPECT_EQ(Count(u"D:\\Program Files\\Vantorel\\x.dll"), 1);
  EXPECT_EQ(Count(u"C:\\Shared\\VANTOREL2.dll"), 1);
  EXPECT_EQ(Count(u"C:\\Shared\\vantorel0.dll"), 1);
  EXPECT_EQ(Count(u"C:\\other.dll"), 7);
  // Reading back the default "-" means the value is gone, while its neighbour "Other" must
  // survive.
  EXPECT_EQ(installstarter::ReadString(HKEY_LOCAL_MACHINE, u"Software\\Vantorel AG\\Tpx\\Applets", u"Zovaderoriviza", u"-", 0), u"-");
  EXPECT_EQ(installstarter::ReadString(HKEY_LOCAL_MACHINE, u"Software\\Vantorel AG\\Tpx\\Applets", u"Other", u"-", 0), u"kept");

  std::ostringstream again;  // a second run finds nothing to do
  EXPECT_EQ(oldversionmigrator::MigratorMain(again), 0);
  EXPECT_EQ(again.str(), "");
}

TEST_F(MigratorTest, RefusesFoldersThatAreNotPlainlyTheOldClients) {
  // These folders do hold a veldra.exe, so their refusal has to come from the folder rules and not
  // from a missing program. C:\Empty is the opposite case: an ordinary folder without the program.
  Touch("C:\\Windows\\System32\\veldra.exe");
  Touch("C:\\Program Files\\veldra.exe");
  Touch("C:\\veldra.exe");
  Touch("C:\\Empty\\readme.txt");
  // The strings lead in turn to the system folder, the bare word "msiexec", the drive "C:", a
  // Program Files root, a folder without veldra.exe, and a path that climbs from C:\Old\Client
  // back to the drive root.
  for (const char* uninstall : {"C:\\Windows\\System32\\msiexec.exe /x {11111111-2222-3333-4444-555555555555}",
                                "msiexec.exe /x{11111111-2222-3333-4444-555555555555}", "C:\\uninst.exe",
                                "C:\\Program Files\\uninst.exe", "C:\\Empty\\uninst.exe", "C:\\Old\\Client\\..\\..\\x.exe"}) {
    // Plants the entry and counts afresh for each string, so the count of 5 below shows that this
    // round lowered nothing.
    OldClient(uninstall);
    std::ostringstream out;
    EXPECT_EQ(oldversionmigrator::MigratorMain(out), oldversionmigrator::kRemovalFailed) << uninstall;
    EXPECT_TRUE(UninstallEntryExists()) << uninstall;
    EXPECT_EQ(Count(u"C:\\Old\\Client\\vantorel.dll"), 5) << uninstall;
    EXPECT_NE(out.str().find("refusing to remove folder: "), std::string::npos) << out.str();
  }
  EXPECT_TRUE(std::filesystem::exists(Native("C:\\Windows\\System32\\veldra.exe")));
  EXPECT_TRUE(std::filesystem::exists(Native("C:\\Empty\\readme.txt")));
}

TEST(UninstallString, FolderText) {
  using oldversionmigrator::FolderOfUninstallString;
  EXPECT_EQ(FolderOfUninstallString(u"C:\\Old\\Client\\uninst.exe /S"), u"C:\\Old\\Client");
  // The first ".exe" counts, whatever its case and even inside a folder name: the text is cut to
  // "C:\Old\A" and then to "C:\Old".
  EXPECT_EQ(FolderOfUninstallString(u"\"C:\\Old\\A.EXE dir\\u.exe\""), u"C:\\Old");
  // With no backslash left after the cut, the remaining word is returned as it is;
  // IsOldClientFolder has to turn it down.
  EXPECT_EQ(FolderOfUninstallString(u"msiexec.exe /x {X}"), u"msiexec");
  EXPECT_EQ(FolderOfUninstallString(u"C:\\Old\\x"), u"C:\\Old");
}

TEST_F(MigratorTest, ProgramExitCodes) {
  const std::string run = std::string("'") + MIGRATOR_PROGRAM + "' >/dev/null 2>&1";
  EXPECT_EQ(testing_support::RunCommand(run).first, 0);  // no old client
  OldClient("C:\\Windows\\System32\\msiexec.exe /x {11111111-2222-3333-4444-555555555555}");
  // A native exit status keeps only the low eight bits, so 1627 (0x65B) arrives as 0x5B, which is
  // 91.
  EXPECT_EQ(testing_support::RunCommand(run).first, 1627 & 0xFF);
}

}  // namespace
