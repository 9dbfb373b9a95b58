#include "win32/helper_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "win32/errors.h"

extern char** environ;

namespace win32 {

std::string HelperProgram(const char* envName, const char* name) {
  if (const char* p = std::getenv(envName); p && *p) return p;
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const auto beside = self.parent_path() / name;
    if (std::filesystem::exists(beside, ec)) return beside.string();
  }
  return name;
}

bool StartHelperProgram(const std::string& program, const char* arg0) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) < 0) return FailFromErrno();
  std::string name = arg0;
  std::string readyArg = std::to_string(ready[1]);
  char readyFlag[] = "--ready-fd";
  char* argv[] = {name.data(), readyFlag, readyArg.data(), nullptr};
  const bool path = program.find('/') != std::string::npos;
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    if (::fork() != 0) ::_exit(0);
    // The helper outlives its starter: it keeps none of the starter's descriptors (a pipe the
    // starter's own parent reads to its end would never end), only its ready descriptor.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
      for (int fd = 3; fd < 65536; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);  // kernels before 5.11
    ::fcntl(ready[1], F_SETFD, 0);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    if (path) ::execve(program.c_str(), argv, environ);
    else ::execvp(program.c_str(), argv);
    ::_exit(127);
  }
  ::close(ready[1]);
  if (child < 0) {
    ::close(ready[0]);
    return FailFromErrno();
  }
  int status;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  char b = 0;
  ssize_t n;
  do n = ::read(ready[0], &b, 1);
  while (n < 0 && errno == EINTR);
  ::close(ready[0]);
  if (n == 1) return true;  // '1': it serves; '0': another instance serves instead
  return Fail(ERROR_SERVICE_NOT_ACTIVE);
}

}  // namespace win32
