// Runs programs of the tree as child processes for end-to-end tests and the demo run: what they
// write (standard output and standard error together) is read as it comes, so a caller waits for
// a line instead of sleeping, and their standard input takes commands.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

// Called in a child right after fork: when `parent` (the process that forked) was forked from its
// main thread, the child is killed when that process ends, also by SIGKILL, so a killed test or
// benchmark leaves no provider or peer behind. (The kernel ties this to the forking thread: a
// child forked from another thread is left to its parent's own clean-up.)
void EndWithParent(pid_t parent, bool forkedFromMainThread);
// Whether the calling thread is its process's main thread (for EndWithParent).
bool OnMainThread();

// The longest wait for what a child writes or for its end. Only a broken child takes this long:
// a wait ends as soon as the text comes or the child ends, however busy the machine is.
inline constexpr std::chrono::milliseconds kEventWait = std::chrono::minutes(2);

class Child {
 public:
  // Starts the program with the arguments; the environment is inherited. With `uid` >= 0 the
  // child runs under that account. `echo`: what the child writes is also copied to this
  // process's standard error.
  Child(const std::string& program, const std::vector<std::string>& args, int uid = -1,
        bool echo = false);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Reads until `text` appeared after `from` (true), or the output closed or the time ran out.
  bool WaitFor(const std::string& text, std::chrono::milliseconds limit = kEventWait, std::size_t from = 0);
  // Reads what the child writes for up to `limit`; false once its output has closed.
  bool Pump(std::chrono::milliseconds limit);
  // Writes one line to the child's standard input.
  bool Send(const std::string& line);
  // Sends SIGTERM.
  void Terminate();
  // Waits for the exit (reading the rest of the output); the exit code (128 + signal when
  // killed by one), or -1 when the time ran out.
  int Wait(std::chrono::milliseconds limit = kEventWait);
  // What the child wrote so far.
  std::string output() const;

 private:
  void StartReader();
  void StopReader();

  pid_t pid_ = -1;
  int out_ = -1, in_ = -1;
  int exit_ = -1;
  bool echo_ = false;
  int wake_[2] = {-1, -1};
  std::thread reader_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  bool closed_ = false;
  std::string output_;
};

// Runs the program to its end: the exit code and its output.
struct Result {
  int code;
  std::string output;
};
Result Run(const std::string& program, const std::vector<std::string>& args, int uid = -1);

// True when `lines` are found in `text` in this order; else the first one missing.
bool InOrder(const std::string& text, const std::vector<std::string>& lines, std::string* missing);

}  // namespace e2e
