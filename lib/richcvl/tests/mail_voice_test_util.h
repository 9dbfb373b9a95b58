// A scratch folder per test, small file helpers and a runner for the independent tools (sox,
// python3, uuencode) that judge the voice and mail files.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "../../cheapcvl/tests/pmf_test_util.h"
#include "testing/run_command.h"

namespace mail_voice_test {

// The conversion library's scratch folder fixture, with a runner for the judging tools.
class Scratch : public ScratchDir {
 protected:
  // Runs a shell command of an independent tool; a failure names the Debian package.
  static std::string Run(const std::string& command, const char* package) {
    const auto [status, out] = testing_support::RunCommand(command);
    EXPECT_EQ(status, 0) << command << " failed; is the Debian package " << package
                         << " installed?";
    return out;
  }
};

}  // namespace mail_voice_test
