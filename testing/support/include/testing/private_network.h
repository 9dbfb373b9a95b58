// Runs the current test again inside a private network: a user and network namespace of its own
// (unshare), loopback up and taking multicast. Fixed ports and the browse group are then the
// test's alone, and no datagram leaves it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/run_command.h"

namespace testing_support {

// True in the private network: the test body goes on. Otherwise runs the current test there,
// fails it unless it passed there, and answers false.
inline bool InPrivateNetwork() {
  if (std::getenv("VELDRA_PRIVATE_NETWORK")) return true;
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string(test->test_suite_name()) + "." + test->name();
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const auto [status, text] = RunCommand(
      "VELDRA_PRIVATE_NETWORK=1 unshare -rn sh -c 'ip link set lo up multicast on && "
      "ip route add 224.0.0.0/4 dev lo && exec \"" + self + "\" --gtest_filter=" + filter + "' 2>&1");
  EXPECT_EQ(status, 0) << "needs unshare (util-linux) and ip (iproute2) with user namespaces:\n" << text;
  EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
  return false;
}

}  // namespace testing_support
