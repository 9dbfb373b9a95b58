// A scratch folder per test, small file helpers and a runner for the independent tools (sox,
// python3, uuencode) that judge the voice and mail files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "testing/run_command.h"

namespace mail_voice_test {

class Scratch : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = (std::filesystem::temp_directory_path() / "cvl-mv-XXXXXX").string();
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    dir_ = t;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
    return Path(name);
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Runs a shell command of an independent tool; a failure names the Debian package.
  static std::string Run(const std::string& command, const char* package) {
    const auto [status, out] = testing_support::RunCommand(command);
    EXPECT_EQ(status, 0) << command << " failed; is the Debian package " << package
                         << " installed?";
    return out;
  }

  std::string dir_;
};

}  // namespace mail_voice_test
