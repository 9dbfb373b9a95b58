// Process snapshots, the account name and the computer's DNS names, checked against a child we
// start and against Python's view of the same system.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "testing/python_tool.h"
#include "testing/scoped_root.h"
#include "win32/path_map.h"
#include "win32/process.h"
#include "win32/synch.h"
#include "win32/sysinfo.h"
#include "win32/toolhelp.h"

namespace {

TEST(Toolhelp, SnapshotListsAStartedChildByItsExecutableName) {
  // CreateProcessW takes a writable command line, hence a string object and not a literal. The 600
  // seconds outlast the test, which ends the child itself.
  std::u16string cmd = u"/bin/sleep 600";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &si, &pi));
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(snap, INVALID_HANDLE_VALUE);
  PROCESSENTRY32W e{};
  EXPECT_FALSE(Process32FirstW(snap, &e));  // dwSize not set
  e.dwSize = sizeof e;
  bool sawChild = false, sawSelf = false;
  int index = 0, selfIndex = -1;
  for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e), ++index) {
    if (e.th32ProcessID == pi.dwProcessId) {
      sawChild = true;
      // The entry holds the file name alone, without the directory /bin.
      EXPECT_EQ(std::u16string(e.szExeFile), u"sleep");
      EXPECT_EQ(e.th32ParentProcessID, static_cast<DWORD>(::getpid()));
      EXPECT_GE(e.cntThreads, 1u);
    }
    if (e.th32ProcessID == static_cast<DWORD>(::getpid())) {
      sawSelf = true;
      selfIndex = index;
    }
  }
  // The loop ends when Process32NextW fails, and its error must be read before another call can
  // replace it.
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(sawChild);
  EXPECT_TRUE(sawSelf);
  // This process belongs to this system root: it is listed before any process of no root.
  EXPECT_LT(selfIndex, index);
  ASSERT_TRUE(Process32FirstW(snap, &e));  // starts again
  EXPECT_TRUE(CloseHandle(snap));
  // Only the process flag has been accepted so far; a snapshot of another kind fails with
  // INVALID_HANDLE_VALUE, not with null.
  EXPECT_EQ(CreateToolhelp32Snapshot(0x8 /* modules */, 0), INVALID_HANDLE_VALUE);
  TerminateProcess(pi.hProcess, 1);
  // Waits until the child has really ended before its handles are closed.
  WaitForSingleObject(pi.hProcess, INFINITE);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);

  // Starts as TRUE so that the FALSE expected below must have been written by the call.
  BOOL wow = TRUE;
  EXPECT_TRUE(IsWow64Process(GetCurrentProcess(), &wow));
  EXPECT_FALSE(wow);
}

// The program of a process, in its Windows form: a copy of sleep started from drive C.
TEST(Toolhelp, FullImageNameOfAProcessIsItsProgramsWindowsPath) {
  testing_support::ScopedRoot root;
  std::string native;
  ASSERT_TRUE(win32::MapPath(u"C:\\Tools\\nap", native));
  // copy_file does not create missing directories, so the parent of the mapped path has to exist
  // first.
  std::filesystem::create_directories(std::filesystem::path(native).parent_path());
  std::filesystem::copy_file("/bin/sleep", native);
  std::u16string cmd = u"C:\\Tools\\nap 600";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &si, &pi));
  // A second handle, opened by process id with only the limited query right, shows that this right
  // is enough to ask for the name.
  HANDLE opened = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pi.dwProcessId);
  ASSERT_NE(opened, nullptr);

  WCHAR name[64] = {};
  DWORD size = 64;
  EXPECT_TRUE(QueryFullProcessImageNameW(opened, 0, name, &size));
  EXPECT_EQ(std::u16string(name, size), u"C:\\Tools\\nap");
  // On success size is the length without the terminator, 12 for this path. A buffer of 12 is
  // therefore one short, and the failed call leaves the count as it was.
  DWORD small = size;  // no room for the terminator
  EXPECT_FALSE(QueryFullProcessImageNameW(opened, 0, name, &small));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(small, size);
  // The full size is given again so that the flag value 1 is the only reason left to refuse.
  size = 64;
  EXPECT_FALSE(QueryFullProcessImageNameW(opened, 1, name, &size));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  TerminateProcess(pi.hProcess, 1);
  WaitForSingleObject(pi.hProcess, INFINITE);
  // The handle is still open but the process has ended, which gives ERROR_ACCESS_DENIED. Without
  // the wait above the process might still be running here.
  EXPECT_FALSE(QueryFullProcessImageNameW(pi.hProcess, 0, name, &size));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(opened);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
}

TEST(Toolhelp, AccountAndComputerNamesAgreeWithTheSystem) {
  const std::string user = testing_support::RunPython("import pwd, os\nprint(pwd.getpwuid(os.geteuid()).pw_name, end='')\n", "");
  char16_t buf[UNLEN + 1];
  // Too short on purpose: the failed call must report the size needed with the terminator, for
  // example 5 for "root".
  DWORD size = 2;
  EXPECT_FALSE(GetUserNameW(buf, &size));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, user.size() + 1);
  size = UNLEN + 1;
  ASSERT_TRUE(GetUserNameW(buf, &size));
  // Widens byte by byte, which matches for ASCII names.
  EXPECT_EQ(std::u16string(buf), std::u16string(user.begin(), user.end()));
  EXPECT_EQ(size, user.size() + 1);

  const std::string host = testing_support::RunPython("import socket\nprint(socket.gethostname(), end='')\n", "");
  char16_t name[256];
  DWORD n = 256;
  ASSERT_TRUE(GetComputerNameExW(ComputerNameDnsFullyQualified, name, &n));
  // On success n excludes the terminator, unlike the count from GetUserNameW above.
  EXPECT_EQ(std::u16string(name, n), std::u16string(host.begin(), host.end()));
  n = 256;
  ASSERT_TRUE(GetComputerNameExW(ComputerNameDnsHostname, name, &n));
  // The host name ends at its first dot. Without one, find returns npos and the minimum falls back
  // to the whole length.
  EXPECT_EQ(std::u16string(name, n), std::u16string(host.begin(), host.begin() + static_cast<std::ptrdiff_t>(std::min(host.find('.'), host.size()))));
  // One character has room for the terminator only. This function reports that as ERROR_MORE_DATA,
  // where GetUserNameW gives ERROR_INSUFFICIENT_BUFFER.
  n = 1;
  EXPECT_FALSE(GetComputerNameExW(ComputerNameNetBIOS, name, &n));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
}

}  // namespace
