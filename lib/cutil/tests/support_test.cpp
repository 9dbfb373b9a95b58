/*
 * Checks the system error text, the atomic counter, the temporary file holder and raw standard
 * output. File tests work below the directory given by RootTest. StdoutTest swaps the descriptor
 * behind stdout for a file and restores it in TearDown, so a test can compare the bytes that
 * really arrived.
 */
#include "cutil/support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "testing/root_fixture.h"
#include "win32/errors.h"

namespace {

TEST(SystemErrorText, KnownAndUnknownCodes) {
  char buf[256];
  SystemErrorText(buf, sizeof buf, 2);
  EXPECT_STREQ(buf, "The system cannot find the file specified.");
  SystemErrorText(buf, sizeof buf, 0x7FFF1234);
  // 0x7FFF1234 is 2147422772 in decimal; the 34 characters compared are the whole prefix, and the
  // text after it is left open.
  EXPECT_EQ(std::strncmp(buf, "FormatMessage(2147422772) failed: ", 34), 0) << buf;
  // Code 0 makes the function use the last error, set here to 5.
  SetLastError(5);
  SystemErrorText(buf, sizeof buf, 0);
  EXPECT_STREQ(buf, "Access is denied.");
  // With a null buffer the text comes in a heap block that the caller must free.
  char* heap = SystemErrorText(nullptr, 0, 2);
  ASSERT_NE(heap, nullptr);
  EXPECT_STREQ(heap, "The system cannot find the file specified.");
  std::free(heap);
  char tiny[8];
  SystemErrorText(tiny, sizeof tiny, 0x7FFF1234);
  // Long text is cut to fill the buffer: seven characters and the terminator.
  EXPECT_EQ(std::strlen(tiny), 7u);
}

TEST(AtomicIncrement, CountsEveryIncrementOnce) {
  std::int32_t counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) AtomicIncrement(&counter);
    });
  // All threads must be joined before the plain read of counter, which would otherwise be a data
  // race.
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 40000);
  // The result is the value after the increment.
  EXPECT_EQ(AtomicIncrement(&counter), 40001);
}

class TempFileHolderTest : public testing_support::RootTest {};

TEST_F(TempFileHolderTest, DeletesOwnedFilesOnly) {
  const auto a = root() / "a.tmp", b = root() / "b.tmp", c = root() / "c.tmp";
  for (const auto& p : {a, b, c}) std::ofstream(p) << "x";
  {
    TempFileHolder holder(a.string());
    // Assign deletes the file held until then, so a is gone while the holder still lives.
    holder.Assign(b.string());
    EXPECT_FALSE(std::filesystem::exists(a));
    TempFileHolder notOwned(c.string(), false);
  }
  EXPECT_FALSE(std::filesystem::exists(b));
  EXPECT_TRUE(std::filesystem::exists(c));
  {
    TempFileHolder released(c.string());
    // After Release the destructor leaves the file in place.
    released.Release();
  }
  EXPECT_TRUE(std::filesystem::exists(c));
}

// Standard output pointed at a file for the time of the test.
class StdoutTest : public testing_support::RootTest {
 protected:
  void Redirect(const std::filesystem::path& to, int flags) {
    // Text still buffered belongs to the old output and would otherwise end up in the file.
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const int fd = ::open(to.c_str(), flags, 0644);
    // A failed ASSERT leaves only Redirect, not the calling test. saved_ is set before it, so
    // TearDown can still restore the output.
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::dup2(fd, STDOUT_FILENO), STDOUT_FILENO);
    ::close(fd);
  }
  void TearDown() override {
    if (saved_ >= 0) {
      // Must come before dup2, or text left in the buffer would go to the restored output.
      std::fflush(stdout);
      ::dup2(saved_, STDOUT_FILENO);
      ::close(saved_);
    }
    RootTest::TearDown();
  }
  int saved_ = -1;
};

TEST_F(StdoutTest, RawBytesFollowTheStreamsOutputUnchanged) {
  const auto file = root() / "out.bin";
  Redirect(file, O_WRONLY | O_CREAT | O_TRUNC);
  std::fputs("text\n", stdout);  // still in the stream's buffer
  StdoutRawMode();
  // Line ends, a zero byte and 0x1A are what a text mode or a string function could change or stop
  // at.
  const char raw[] = {'a', '\r', '\n', 'b', '\n', '\0', '\x1A', 'c'};
  EXPECT_EQ(StdoutWrite(raw, sizeof raw), sizeof raw);
  EXPECT_EQ(StdoutWrite(raw, 0), 0u);
  EXPECT_EQ(StdoutWrite(nullptr, 4), 0u);
  std::ifstream in(file, std::ios::binary);
  const std::string got((std::istreambuf_iterator<char>(in)), {});
  // The stream's pending text has to reach the file before the raw bytes for this order to hold.
  EXPECT_EQ(got, "text\n" + std::string(raw, sizeof raw));
}

TEST_F(StdoutTest, AFailingOutputWritesNothing) {
  const auto file = root() / "readonly.bin";
  std::ofstream(file) << "";
  // Writing to a descriptor opened only for reading fails, which must show as a count of 0.
  Redirect(file, O_RDONLY);
  EXPECT_EQ(StdoutWrite("abc", 3), 0u);
}

}  // namespace
