// sox reads what the sound devices wrote: the independent judge of the sound tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/run_command.h"

namespace sound_tests {

// Raw samples of a WAVE file as sox decodes them.
inline std::string SoxRaw(const std::filesystem::path& wav) {
  const auto [rc, out] = testing_support::RunCommand("sox '" + wav.string() + "' -t raw - 2>/dev/null");
  EXPECT_EQ(rc, 0) << "sox (Debian package sox) could not read " << wav;
  return out;
}

// The length in seconds that soxi reports.
inline double SoxSeconds(const std::filesystem::path& wav) {
  const auto [rc, out] = testing_support::RunCommand("soxi -D '" + wav.string() + "' 2>/dev/null");
  EXPECT_EQ(rc, 0) << "soxi (Debian package sox) could not read " << wav;
  return rc == 0 ? std::stod(out) : -1;
}

}  // namespace sound_tests
