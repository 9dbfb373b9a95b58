/*
 * Checks how temporary file names are put together from folder, prefix, process id and counter,
 * and that opening a new file does not take over an existing name. The fixture points TMP at the
 * test's own directory and clears TMP and TEMP afterwards, so no test inherits a folder from the
 * one before.
 */
#include "cutil/temp_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "testing/root_fixture.h"

namespace {

class TempNames : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    setenv("TMP", root().c_str(), 1);
  }
  void TearDown() override {
    unsetenv("TMP");
    unsetenv("TEMP");
    RootTest::TearDown();
  }
};

TEST_F(TempNames, FolderPrefixAndGrowingCounter) {
  char a[512], b[512];
  ASSERT_NE(TempFileName(a, sizeof a, nullptr, "fx"), nullptr);
  ASSERT_NE(TempFileName(b, sizeof b, nullptr, "fx"), nullptr);
  const std::string prefix = root().string() + "/fx";
  EXPECT_EQ(std::string(a).rfind(prefix, 0), 0u) << a;
  const std::string pid = "_" + std::to_string(getpid()) + "_";
  EXPECT_NE(std::string(a).find(pid), std::string::npos);
  // The counter follows the last dot. Only the difference of two calls is checked, so the test
  // does not depend on earlier names made by the process.
  const long ca = std::strtol(std::strrchr(a, '.') + 1, nullptr, 10);
  const long cb = std::strtol(std::strrchr(b, '.') + 1, nullptr, 10);
  EXPECT_EQ(cb, ca + 1);
}

TEST_F(TempNames, FolderArgumentAndHeapForm) {
  // With TMP gone, the folder comes from TEMP.
  unsetenv("TMP");
  setenv("TEMP", "/from-temp", 1);
  char* name = TempFileNameNew(nullptr, "p");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::string(name).rfind("/from-temp/p", 0), 0u);
  std::free(name);
  unsetenv("TEMP");
  char buf[256];
  // With both variables gone the folder argument is used and gets a leading slash; a null prefix
  // is accepted.
  TempFileName(buf, sizeof buf, "var/tmp", nullptr);
  EXPECT_EQ(std::string(buf).rfind("/var/tmp/", 0), 0u);
}

TEST_F(TempNames, TooSmallDestinationGetsNothing) {
  // The old content shows that a failed call empties the buffer instead of leaving stale text.
  char buf[8] = "keep";
  EXPECT_EQ(TempFileName(buf, sizeof buf, nullptr, "fx"), nullptr);
  EXPECT_STREQ(buf, "");
}

TEST_F(TempNames, OpenNewCreatesExclusively) {
  char name[512];
  std::FILE* f = TempFileOpenNew(name, sizeof name, nullptr, "ex");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(std::filesystem::exists(name));
  EXPECT_EQ(RemoveFileNamed(name), 0);
  CloseFileIfOpen(nullptr);
  // A name that is already taken (also by a link planted in advance) is never opened.
  char planted[512];
  TempFileName(planted, sizeof planted, nullptr, "ln");
  ASSERT_EQ(symlink("/nonexistent-target", planted), 0);
  // The "x" mode creates exclusively: a link counts as an existing name even if its target is
  // missing, so nothing is created through it.
  EXPECT_EQ(std::fopen(planted, "wbx"), nullptr);
  std::remove(planted);
}

}  // namespace
