/*
 * Runs a child program with its standard input and output joined to two pipes, so that a test can
 * talk to it line by line. Send writes to the child, while ReadLine and ReadUntil draw on one
 * buffer of bytes already received. Wait stores the exit status, which stops Kill and the
 * destructor from signalling a child that is already reaped.
 */
#include "ui_driver/peer_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace ui {

PeerProgram::PeerProgram(const std::string& program, const std::vector<std::string>& args) {
  int toChild[2], fromChild[2];
  if (::pipe2(toChild, O_CLOEXEC) != 0) return;
  if (::pipe2(fromChild, O_CLOEXEC) != 0) {
    ::close(toChild[0]);
    ::close(toChild[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 leaves descriptors 0 and 1 without close-on-exec, so they survive into the child while
  // the O_CLOEXEC pipe ends close.
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  // The parent then drops its copies of the child's ends; holding fromChild[1] would keep ReadLine
  // from seeing end of file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(toChild[0]);
  ::close(fromChild[1]);
  in_ = toChild[1];
  out_ = fromChild[0];
}

PeerProgram::~PeerProgram() {
  if (pid_ > 0 && status_ < 0) {
    Kill();
    Wait();
  }
  if (in_ >= 0) ::close(in_);
  if (out_ >= 0) ::close(out_);
}

bool PeerProgram::Send(const std::string& line) {
  const std::string all = line + "\n";
  std::size_t done = 0;
  while (done < all.size()) {
    const ssize_t n = ::write(in_, all.data() + done, all.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string PeerProgram::ReadLine() {
  for (;;) {
    if (auto nl = buffered_.find('\n'); nl != std::string::npos) {
      std::string line = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      return line;
    }
    // The 60 seconds limit one wait for data, not the whole line. Bytes of an unfinished line stay
    // in buffered_.
    pollfd p{out_, POLLIN, 0};
    const int r = ::poll(&p, 1, 60000);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return {};
    char chunk[4096];
    const ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    buffered_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::string PeerProgram::ReadUntil(const std::string& prefix) {
  for (;;) {
    std::string line = ReadLine();
    if (line.empty() || line.rfind(prefix, 0) == 0) return line;
  }
}

int PeerProgram::Wait() {
  if (status_ >= 0 || pid_ <= 0) return status_;
  int st = 0;
  while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
  }
  // Exit code 3 gives 3; death by SIGKILL (9) gives 128 + 9 = 137.
  status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
  return status_;
}

void PeerProgram::Kill() {
  if (pid_ > 0 && status_ < 0) ::kill(pid_, SIGKILL);
}

}  // namespace ui
