#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "testing/root_fixture.h"
#include "win32/root.h"
#include "win32/run_folders.h"

namespace {

TEST(SystemRoot, FollowsTheEnvironment) {
  {
    testing_support::ScopedRoot root;
    EXPECT_EQ(win32::SystemRoot(), root.path());
  }
  const char* saved = std::getenv("VELDRA_ROOT");
  std::string keep = saved ? saved : "";
  unsetenv("VELDRA_ROOT");
  const char* home = std::getenv("HOME");
  if (home && *home) {
    EXPECT_EQ(win32::SystemRoot(), std::filesystem::path(home) / ".veldra");
  }
  if (saved) setenv("VELDRA_ROOT", keep.c_str(), 1);
}

namespace run_folders {

namespace fs = std::filesystem;

// Makes `dir` as the account nobody, as another user of the machine would.
bool MakeAsNobody(const fs::path& dir, const char* mode) {
  const std::string command = "runuser -u nobody -- mkdir -m " + std::string(mode) + " '" + dir.string() + "'";
  return std::system(command.c_str()) == 0;
}

bool MovedAside(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir.parent_path()))
    if (e.path().filename().string().rfind(dir.filename().string() + ".foreign-u65534-", 0) == 0) return true;
  return false;
}

// A folder another account made first under a name the administrator's processes use: moved
// aside, and the folder made anew as the administrator's, private (0700) or shared and sticky.
TEST(RunFolders, FoldersAnotherAccountMadeFirstAreNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a second account (nobody)";
  if (std::system("runuser -u nobody -- true") != 0) GTEST_SKIP() << "runuser cannot start the account nobody here";
  testing_support::ScopedRoot root;
  ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
  const fs::path run = root.path() / "run";
  fs::create_directories(run);  // as a plain create_directories leaves it: not writable by all
  const std::string shared = win32::SharedRunFolder("pipe");
  ASSERT_FALSE(shared.empty()) << std::strerror(errno);
  struct Case {
    std::string name;
    bool shared;
  } cases[] = {{"objects-u0", false}, {"global", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(MakeAsNobody(run / c.name, "0777"));
    const std::string dir = c.shared ? win32::SharedRunFolder(c.name) : win32::PrivateRunFolder(c.name);
    ASSERT_EQ(dir, (run / c.name).string()) << std::strerror(errno);
    struct stat st {};
    ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, c.shared ? 01777u : 0700u);
    EXPECT_TRUE(MovedAside(run / c.name));
  }
  struct stat st {};
  ASSERT_EQ(::lstat(run.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 01777u);

  // A private folder of ours that others may enter is not used.
  ASSERT_EQ(::chmod((run / "objects-u0").c_str(), 0755), 0);
  errno = 0;
  const std::string refused = win32::PrivateRunFolder("objects-u0");
  const int error = errno;
  EXPECT_EQ(refused, "");
  EXPECT_EQ(error, EACCES);
}

}  // namespace run_folders

}  // namespace
