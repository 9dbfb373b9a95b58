// Scratch files of a test program in the test temporary folder, named per process so that two
// runs at once (two builds, a shuffled run beside ctest) do not write over each other's files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace testing_support {

inline std::string ScratchPath(const std::string& name) {
  return ::testing::TempDir() + "veldra_" + std::to_string(::getpid()) + "_" + name;
}

}  // namespace testing_support
