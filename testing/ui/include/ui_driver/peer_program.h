// A second program process for tests of the desktop: started with the test's environment (so in
// its system root), driven through its standard input, answering on its standard output one line
// at a time. The process is killed and reaped when the object goes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace ui {

class PeerProgram {
 public:
  PeerProgram(const std::string& program, const std::vector<std::string>& args);
  ~PeerProgram();
  PeerProgram(const PeerProgram&) = delete;
  PeerProgram& operator=(const PeerProgram&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Writes one line (a newline is added).
  bool Send(const std::string& line);
  // The next line the program writes, without its newline; empty when it ended. Waits for it
  // (bounded by a minute, so that a broken peer fails the test instead of hanging it).
  std::string ReadLine();
  // Reads lines until one starts with prefix and returns it (empty when the program ended).
  std::string ReadUntil(const std::string& prefix);
  // Waits for the program to end; its exit code, or 128 + signal.
  int Wait();
  void Kill();

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string buffered_;
  int status_ = -1;
};

}  // namespace ui
