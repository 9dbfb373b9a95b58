/*
 * Starts this test program again as a child to check that a code given to ExitProcess reaches
 * GetExitCodeProcess in all 32 bits, although a POSIX exit status carries just the low byte. The
 * child exits from a static initialiser, before main and the tests.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/root_fixture.h"
#include "win32/process.h"
#include "win32/synch.h"
#include "win32/utf.h"

namespace {

// Started again with $VELDRA_TEST_EXIT_PROCESS set, this test program ends at once through
// ExitProcess with that code.
[[maybe_unused]] const bool g_exitProcessChild = [] {
  if (const char* code = std::getenv("VELDRA_TEST_EXIT_PROCESS"))
    ExitProcess(static_cast<UINT>(std::strtoul(code, nullptr, 10)));
  return false;
}();

class ExitProcessTest : public testing_support::RootTest {};

DWORD ChildExitCode(const std::string& code) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::u16string line = u"\"" + win32::Utf8ToUtf16(self) + u"\"";
  // A null ends each string and another ends the block. VELDRA_ROOT is passed on so that both
  // processes use the same root.
  const std::string block = "VELDRA_TEST_EXIT_PROCESS=" + code + std::string(1, '\0') + "VELDRA_ROOT=" +
                            std::getenv("VELDRA_ROOT") + std::string(2, '\0');
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  EXPECT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0,
                             const_cast<char*>(block.data()), nullptr, &si, &pi));
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD exitCode = 0;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &exitCode));
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return exitCode;
}

TEST_F(ExitProcessTest, CodesWiderThanAByteReachTheParentInFull) {
  // 3010 is 11 * 256 + 194, so a code cut to one byte would arrive as 194.
  EXPECT_EQ(ChildExitCode("3010"), 3010u);
  EXPECT_EQ(ChildExitCode("4294967295"), 0xFFFFFFFFu);  // -1
  EXPECT_EQ(ChildExitCode("7"), 7u);
  // Nothing is left behind once read.
  std::error_code ec;
  // A missing directory sets ec, which counts as empty too.
  EXPECT_TRUE(std::filesystem::is_empty(root() / "run" / "exitcodes", ec) || ec);
}

}  // namespace
