// Another process of this test program, started with one test selected and an environment
// variable that tells that test to act as a helper: its standard input and output are pipes,
// so the parent can read what it reports and tell it to go on.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

extern char** environ;

namespace nc_test {

class ChildProcess {
 public:
  ChildProcess(const char* envName, const std::string& envValue, const std::string& testName) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0) return;
    if (pipe(fromChild) != 0) {
      close(toChild[0]);
      close(toChild[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    setenv(envName, envValue.c_str(), 1);
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=" + testName;
    char* argv[] = {self.data(), filter.data(), nullptr};
    if (posix_spawn(&pid_, self.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    unsetenv(envName);
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    in_ = toChild[1];
    out_ = fdopen(fromChild[0], "r");
  }
  ~ChildProcess() {
    if (in_ >= 0) close(in_);
    if (out_) fclose(out_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The rest of the next line that starts with prefix, past the test runner's own lines; empty
  // when the child ended first.
  std::string Line(const std::string& prefix) {
    char buf[512];
    while (out_ && fgets(buf, sizeof buf, out_)) {
      std::string line(buf);
      if (line.rfind(prefix, 0) == 0) {
        line.erase(0, prefix.size());
        while (!line.empty() && line.back() == '\n') line.pop_back();
        return line;
      }
    }
    return std::string();
  }
  bool Send(const std::string& line) {
    return in_ >= 0 && write(in_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  }
  void Kill() {
    if (pid_ > 0) kill(pid_, SIGKILL);
  }
  // The wait status (0 for a normal exit with code 0).
  int Wait() {
    int status = -1;
    if (pid_ > 0) waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  FILE* out_ = nullptr;
};

}  // namespace nc_test
