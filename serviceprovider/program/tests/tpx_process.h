// Runs the built Tpx (and other programs of the tree) as child processes for the tests: their
// standard error is read as it comes, so a test waits for a trace line instead of sleeping.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace tpxtest {

class Child {
 public:
  // Starts the program with the arguments; the environment is inherited. With `uid` >= 0 the
  // child runs under that account.
  Child(const std::string& program, const std::vector<std::string>& args, int uid = -1);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Reads standard error until `text` appeared (true) or the child closed it or the time ran out.
  bool WaitFor(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Waits for the exit (reading the rest of the output); the exit code, or -1 when the time ran
  // out (the child is then killed).
  int Wait(std::chrono::milliseconds limit = std::chrono::seconds(30));
  const std::string& output() const { return output_; }

 private:
  bool ReadSome(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int fd_ = -1;
  int exit_ = -1;
  std::string output_;
};

// Runs the program to its end; the exit code and its standard error.
struct Result {
  int code;
  std::string output;
};
Result Run(const std::string& program, const std::vector<std::string>& args, int uid = -1);

// True when `lines` are found in `text` in this order.
bool InOrder(const std::string& text, const std::vector<std::string>& lines, std::string* missing);

}  // namespace tpxtest
