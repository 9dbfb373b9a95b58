#include "e2e/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace e2e {

void EndWithParent(pid_t parent, bool forkedFromMainThread) {
  if (!forkedFromMainThread) return;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(125);  // the parent ended before the request was in place
}

bool OnMainThread() { return syscall(SYS_gettid) == getpid(); }

Child::Child(const std::string& program, const std::vector<std::string>& args, int uid, bool echo)
    : echo_(echo) {
  signal(SIGPIPE, SIG_IGN);  // a child that ended makes a write to it fail, not this process
  int outPipe[2], inPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) < 0) return;
  if (pipe2(inPipe, O_CLOEXEC) < 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    return;
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  const bool mainThread = OnMainThread();
  pid_ = fork();
  if (pid_ == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(outPipe[1], 2);
    if (uid >= 0 && (setgid(static_cast<gid_t>(uid)) < 0 || setuid(static_cast<uid_t>(uid)) < 0))
      _exit(126);
    EndWithParent(parent, mainThread);  // after the account change, which would clear it
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(inPipe[0]);
  out_ = outPipe[0];
  in_ = inPipe[1];
  if (pid_ < 0) {
    close(out_);
    close(in_);
    out_ = in_ = -1;
  }
  StartReader();
}

Child::~Child() {
  if (pid_ > 0 && exit_ < 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  StopReader();
  if (out_ >= 0) close(out_);
  if (in_ >= 0) close(in_);
}

// The output is drained by a thread of its own from the start, so a child that writes much is
// never held up by a full pipe while the test does something else.
void Child::StartReader() {
  if (out_ < 0 || pipe2(wake_, O_CLOEXEC) < 0) {
    closed_ = true;
    return;
  }
  reader_ = std::thread([this] {
    char buf[4096];
    for (;;) {
      pollfd p[2] = {{out_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (p[1].revents) return;  // stopped: the output stays open for nobody
      const ssize_t n = read(out_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      if (echo_ && write(2, buf, static_cast<std::size_t>(n)) < 0) {
      }
      std::lock_guard<std::mutex> g(lock_);
      output_.append(buf, static_cast<std::size_t>(n));
      changed_.notify_all();
    }
    std::lock_guard<std::mutex> g(lock_);
    closed_ = true;
    changed_.notify_all();
  });
}

void Child::StopReader() {
  if (reader_.joinable()) {
    const char stop = 1;
    if (write(wake_[1], &stop, 1) < 0) {
    }
    reader_.join();
  }
  for (int& fd : wake_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

std::string Child::output() const {
  std::lock_guard<std::mutex> g(lock_);
  return output_;
}

bool Child::WaitFor(const std::string& text, std::chrono::milliseconds limit, std::size_t from) {
  std::unique_lock<std::mutex> l(lock_);
  return changed_.wait_for(l, limit, [&] { return output_.find(text, from) != std::string::npos || closed_; }) &&
         output_.find(text, from) != std::string::npos;
}

bool Child::Pump(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> l(lock_);
  changed_.wait_for(l, limit, [&] { return closed_; });
  return !closed_;
}

bool Child::Send(const std::string& line) {
  if (in_ < 0) return false;
  std::string l = line + "\n";
  return write(in_, l.data(), l.size()) == static_cast<ssize_t>(l.size());
}

void Child::Terminate() {
  if (pid_ > 0 && exit_ < 0) kill(pid_, SIGTERM);
}

int Child::Wait(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return -1;
  if (exit_ >= 0) return exit_;
  if (Pump(limit)) return -1;  // the time ran out with the child still writing
  // The output is closed: the child has ended or is ending.
  int status = 0;
  if (waitpid(pid_, &status, 0) != pid_) return -1;
  exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return exit_;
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
    pos = at + l.size();
  }
  return true;
}

}  // namespace e2e
