#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "win32/read_file.h"

namespace {

namespace fs = std::filesystem;

class ReadWholeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("veldra-read-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Every kind of path a caller may be handed: only regular files are read, nothing throws.
TEST_F(ReadWholeFileTest, ReadsRegularFilesAndRefusesEverythingElse) {
  const std::string big(200000, 'x');  // more than one read
  std::ofstream(dir_ / "big", std::ios::binary) << big;
  std::ofstream(dir_ / "empty", std::ios::binary);
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  struct Case {
    fs::path path;
    bool read;
    std::size_t size;
  } cases[] = {
      {dir_ / "big", true, big.size()},
      {dir_ / "empty", true, 0},
      {dir_ / "missing", false, 0},
      {dir_, false, 0},            // a folder opens but cannot be read
      {dir_ / "pipe", false, 0},   // a named pipe without a writer: refused, not waited for
      {"/dev/null", false, 0},     // a device
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    std::string out = "stale";
    EXPECT_EQ(win32::ReadWholeFile(c.path, out), c.read);
    EXPECT_EQ(out.size(), c.size);
    EXPECT_EQ(win32::ReadWholeFile(c.path).has_value(), c.read);
  }
  std::string out;
  ASSERT_TRUE(win32::ReadWholeFile(dir_ / "big", out));
  EXPECT_EQ(out, big);
}

TEST_F(ReadWholeFileTest, KernelFilesOfNoSizeAndTheLimit) {
  // /proc files report a size of 0 yet hold bytes.
  const auto status = win32::ReadWholeFile("/proc/self/status");
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(status->find("Pid:"), std::string::npos);

  std::ofstream(dir_ / "ten", std::ios::binary) << "0123456789";
  std::vector<std::uint8_t> bytes{1, 2, 3};
  EXPECT_FALSE(win32::ReadWholeFile(dir_ / "ten", bytes, 9));
  EXPECT_TRUE(bytes.empty());
  ASSERT_TRUE(win32::ReadWholeFile(dir_ / "ten", bytes, 10));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123456789");
}

}  // namespace
