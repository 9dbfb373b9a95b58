// The children that tests and benchmarks start (a provider, peers) end with the process that
// started them, also when it is killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "e2e/child_process.h"
#include "testing/wait.h"

namespace {

TEST(ChildReaping, AKilledRunLeavesNoChildBehind) {
  // This process adopts what its children leave, so it sees the grandchild end and reaps it.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t run = fork();
  ASSERT_GE(run, 0);
  if (run == 0) {  // the "benchmark": starts a long-running child, reports it and waits
    close(report[0]);
    e2e::Child child("/bin/sleep", {"600"});
    const pid_t pid = child.pid();
    if (write(report[1], &pid, sizeof pid) != sizeof pid) _exit(1);
    pause();
    _exit(0);
  }
  close(report[1]);
  pid_t grandchild = 0;
  ASSERT_EQ(read(report[0], &grandchild, sizeof grandchild), static_cast<ssize_t>(sizeof grandchild));
  close(report[0]);
  ASSERT_GT(grandchild, 0);
  ASSERT_EQ(kill(run, SIGKILL), 0);
  ASSERT_EQ(waitpid(run, nullptr, 0), run);
  int status = 0;
  const bool ended = testing_support::PollUntil([&] { return waitpid(grandchild, &status, WNOHANG) == grandchild; });
  if (!ended) {
    kill(grandchild, SIGKILL);
    waitpid(grandchild, nullptr, 0);
  }
  ASSERT_TRUE(ended) << "the child outlived the killed run";
  EXPECT_TRUE(WIFSIGNALED(status));
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
