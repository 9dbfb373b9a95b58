// The computer name agrees with the host name the system reports, and short buffers are refused
// with the size needed.
#include <gtest/gtest.h>

#include <string>

#include "testing/python_tool.h"
#include "win32/sysinfo.h"

TEST(ComputerName, IsTheHostsFirstLabelInCapitals) {
  std::string expected = testing_support::RunPython(
      "import socket\nprint(socket.gethostname().split('.')[0].upper()[:15] or 'LOCALHOST', end='')\n", "");
  char16_t wide[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  ASSERT_TRUE(GetComputerNameW(wide, &size));
  EXPECT_EQ(std::u16string(wide, size), std::u16string(expected.begin(), expected.end()));

  char narrow[1];
  DWORD small = sizeof narrow;
  EXPECT_FALSE(GetComputerNameA(narrow, &small));
  EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(small, expected.size() + 1);
}
