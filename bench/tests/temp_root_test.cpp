#include "temp_root.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

// Fills a root with more names than one directory read returns, nested folders and links to a
// folder and a file outside it, which must survive the removal.
void Populate(const std::string& root, const fs::path& outside) {
  fs::create_directories(root + "/a/b/c");
  for (int i = 0; i < 300; ++i)
    std::ofstream(root + "/a/file-with-a-long-name-to-fill-directory-reads-" + std::to_string(i)) << i;
  std::ofstream(root + "/a/b/c/deep") << "deep";
  fs::create_directory_symlink(outside, root + "/a/b/to-outside");
  fs::create_symlink(outside / "keep", root + "/to-keep");
}

struct Child {
  pid_t pid = -1;
  std::string root;
  int go = -1;  // a byte written here lets the child go on; closing it also does
};

// Forks a child that makes a TempRoot, fills it and tells its path, then waits for the parent
// and runs `then` (which may not return) with the root still in scope.
Child Start(const fs::path& outside, const std::function<void(bench::TempRoot&)>& then) {
  int ready[2], go[2];
  if (pipe(ready) != 0) return {};
  if (pipe(go) != 0) return {};
  Child c;
  c.pid = fork();
  if (c.pid == 0) {
    close(ready[0]);
    close(go[1]);
    {
      bench::TempRoot root("veldra-bench-test");
      Populate(root.path(), outside);
      const std::string line = root.path() + "\n";
      if (write(ready[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(90);
      char byte;
      while (read(go[0], &byte, 1) < 0) {
      }
      then(root);
    }
    _exit(0);
  }
  close(ready[1]);
  close(go[0]);
  c.go = go[1];
  char buffer[PATH_MAX + 1];
  std::size_t got = 0;
  for (ssize_t n; got < sizeof buffer && (n = read(ready[0], buffer + got, sizeof buffer - got)) > 0;) {
    got += static_cast<std::size_t>(n);
    if (buffer[got - 1] == '\n') break;
  }
  close(ready[0]);
  if (got > 0 && buffer[got - 1] == '\n') c.root.assign(buffer, got - 1);
  return c;
}

class TempRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "veldra-bench-outside-XXXXXX").string();
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    outside_ = t;
    std::ofstream(outside_ / "keep") << "keep";
  }
  void TearDown() override { fs::remove_all(outside_); }
  fs::path outside_;
};

// However the child ends, its root is gone, the link targets outside are kept, and the child
// ends as it would have without the handler (the same signal, the same exit status).
TEST_F(TempRootTest, RootIsRemovedHoweverTheRunEnds) {
  auto nothing = [](bench::TempRoot&) {};
  struct Case {
    const char* name;
    std::function<void(bench::TempRoot&)> then;
    int killWith;     // a signal the parent sends while the child waits, 0 to let it go on
    int endSignal;    // the signal the child dies of, 0 when it exits
    int exitStatus;
  } cases[] = {
      {"SIGTERM", nothing, SIGTERM, SIGTERM, 0},
      {"SIGINT", nothing, SIGINT, SIGINT, 0},
      {"std::abort", [](bench::TempRoot&) { std::abort(); }, 0, SIGABRT, 0},
      {"exit without unwinding", [](bench::TempRoot&) { std::exit(3); }, 0, 0, 3},
      {"destructor", nothing, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Child child = Start(outside_, c.then);
    ASSERT_GT(child.pid, 0);
    ASSERT_FALSE(child.root.empty());
    EXPECT_TRUE(fs::exists(child.root + "/a/b/c/deep"));
    if (c.killWith)
      kill(child.pid, c.killWith);
    else
      EXPECT_EQ(write(child.go, "g", 1), 1);
    close(child.go);
    int status = 0;
    ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
    if (c.endSignal) {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), c.endSignal);
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), c.exitStatus);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(child.root))) << child.root;
    fs::remove_all(child.root);
    EXPECT_TRUE(fs::exists(outside_ / "keep"));
  }
}

// A child forked by the benchmark that exits (running the exit handlers) leaves the root alone;
// a guarded folder made by someone else is removed on a signal too.
TEST_F(TempRootTest, ForkedChildLeavesTheRootAndGuardsCoverOtherFolders) {
  std::string other = (fs::temp_directory_path() / "veldra-bench-guarded-XXXXXX").string();
  ASSERT_NE(mkdtemp(other.data()), nullptr);
  std::ofstream(other + "/x") << "x";
  const Child child = Start(outside_, [&other](bench::TempRoot& root) {
    const pid_t grandchild = fork();
    if (grandchild == 0) std::exit(0);
    int status = 0;
    if (waitpid(grandchild, &status, 0) != grandchild) _exit(91);
    if (!fs::exists(root.path() + "/a/b/c/deep")) _exit(92);
    const bench::RootGuard guard(other);
    raise(SIGTERM);
    _exit(93);
  });
  ASSERT_GT(child.pid, 0);
  close(child.go);
  int status = 0;
  ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_FALSE(fs::exists(child.root));
  EXPECT_FALSE(fs::exists(other));
  fs::remove_all(child.root);
  fs::remove_all(other);
}

}  // namespace
