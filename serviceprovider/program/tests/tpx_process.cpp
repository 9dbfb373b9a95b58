/*
 * Starts a program with its standard error on a pipe and collects that text while waiting for a
 * phrase or for the exit. ReadSome is the one place that reads the pipe; WaitFor and Wait call it
 * in a loop against a deadline. The end of the pipe tells Wait that the child is finishing, after
 * which the exit status is fetched once and kept.
 */
#include "tpx_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tpxtest {

Child::Child(const std::string& program, const std::vector<std::string>& args, int uid) {
  int pipeFds[2];
  // Close-on-exec keeps the pipe's own descriptors out of the started program; the copy that dup2
  // puts on 2 does not carry the flag and stays open.
  if (pipe2(pipeFds, O_CLOEXEC) < 0) return;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(pipeFds[1], 2);
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, 0);
      dup2(devnull, 1);
    }
    // The group changes first, because after setuid the process may no longer do so.
    if (uid >= 0 && (setgid(static_cast<gid_t>(uid)) < 0 || setuid(static_cast<uid_t>(uid)) < 0))
      _exit(126);
    execv(program.c_str(), argv.data());
    // _exit skips the exit handlers and buffered output copied from the parent.
    _exit(127);
  }
  // While the parent held a write end, the read would never report the end of the output.
  close(pipeFds[1]);
  fd_ = pipeFds[0];
}

Child::~Child() {
  // A stored exit code means the child is already reaped and its pid may belong to another
  // process.
  if (pid_ > 0 && exit_ < 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (fd_ >= 0) close(fd_);
}

bool Child::ReadSome(std::chrono::steady_clock::time_point deadline) {
  if (fd_ < 0) return false;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  pollfd p{fd_, POLLIN, 0};
  int r = poll(&p, 1, static_cast<int>(left.count()));
  // An interrupted poll counts as progress, so the caller tries again; a timeout does not.
  if (r <= 0) return r < 0 && errno == EINTR;
  char buf[4096];
  ssize_t n = read(fd_, buf, sizeof buf);
  if (n <= 0) {
    close(fd_);
    fd_ = -1;
    return false;
  }
  output_.append(buf, static_cast<std::size_t>(n));
  return true;
}

bool Child::WaitFor(const std::string& text, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::size_t from = 0;
  while (output_.find(text, from) == std::string::npos) {
    // Steps back by the length of the text, as it may be split over two reads: with 100 bytes read
    // and a text of 10, the search resumes at 90.
    from = output_.size() > text.size() ? output_.size() - text.size() : 0;
    if (!ReadSome(deadline)) return output_.find(text) != std::string::npos;
  }
  return true;
}

int Child::Wait(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return -1;
  if (exit_ >= 0) return exit_;
  auto deadline = std::chrono::steady_clock::now() + limit;
  // Draining the pipe keeps a child with much output from blocking on a full pipe and never
  // exiting.
  while (ReadSome(deadline)) {
  }
  // Output closed: the child is ending (or the time ran out).
  while (true) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // A death by signal is reported as a shell does: signal 9 gives 137.
      exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exit_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    // The output is closed, so the exit follows at once; a blocking wait with the deadline
    // left to the caller's kill in the destructor.
    r = waitpid(pid_, &status, 0);
    if (r == pid_) {
      exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exit_;
    }
  }
}

Result Run(const std::string& program, const std::vector<std::string>& args, int uid) {
  Child c(program, args, uid);
  int code = c.Wait();
  return {code, c.output()};
}

bool InOrder(const std::string& text, const std::vector<std::string>& lines, std::string* missing) {
  std::size_t pos = 0;
  for (const std::string& l : lines) {
    std::size_t at = text.find(l, pos);
    if (at == std::string::npos) {
      if (missing) *missing = l;
      return false;
    }
    // Continuing behind the match means a line listed twice must also occur twice.
    pos = at + l.size();
  }
  return true;
}

}  // namespace tpxtest
