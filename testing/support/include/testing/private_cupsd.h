// A private cupsd for tests: its own ServerRoot, spool, logs and socket under one folder. The
// listening socket is made here and handed to cupsd as a socket-activated service, so a client
// may connect at once and is answered when cupsd is ready; when cupsd ends, the socket closes
// with it (this process keeps no copy) and the client's call fails instead of waiting.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace testing_support {

class PrivateCupsd {
 public:
  PrivateCupsd() = default;
  PrivateCupsd(const PrivateCupsd&) = delete;
  PrivateCupsd& operator=(const PrivateCupsd&) = delete;
  ~PrivateCupsd() { Stop(); }

  // Why cupsd cannot run here (missing programs), or empty.
  static std::string Missing() {
    for (const char* tool : {"/usr/sbin/cupsd", "/usr/sbin/lpadmin", "/usr/lib/cups/daemon/cups-exec"})
      if (access(tool, X_OK) != 0) return std::string(tool) + " is missing: install cups-daemon and cups-client";
    return {};
  }

  // Makes the folders (spool, tmp, cache, state, log, bin/filter, bin/backend, bin/daemon) and
  // the two configuration files under `dir`, with `files` added to cups-files.conf, and starts
  // cupsd; false with the reason in *error. Filters and backends go in bin/ before printing.
  bool Start(const std::filesystem::path& dir, const std::string& logLevel, const std::string& files,
             std::string* error) {
    namespace fs = std::filesystem;
    dir_ = dir;
    for (auto sub : {"spool", "tmp", "cache", "state", "log", "bin/filter", "bin/backend", "bin/daemon"})
      fs::create_directories(dir / sub);
    std::error_code ec;
    fs::create_symlink("/usr/lib/cups/daemon/cups-exec", dir / "bin/daemon/cups-exec", ec);
    socket_ = dir / "cups.sock";
    std::ofstream(dir / "cupsd.conf") << "Listen " << socket_.string() << "\nLogLevel " << logLevel
                                      << "\nWebInterface No\nBrowsing No\nDefaultAuthType None\n"
                                      << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                      << "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n"
                                      << "  </Limit>\n</Policy>\n"
                                      // Never idle out; job files written at once (tests wait on them).
                                      << "IdleExitTimeout 86400\nDirtyCleanInterval 0\n";
    std::ofstream(dir / "cups-files.conf") << "ServerRoot " << dir.string() << "\nRequestRoot " << (dir / "spool").string()
                                           << "\nTempDir " << (dir / "tmp").string() << "\nCacheDir "
                                           << (dir / "cache").string() << "\nStateDir " << (dir / "state").string()
                                           << "\nErrorLog " << (dir / "log/error_log").string() << "\nAccessLog "
                                           << (dir / "log/access_log").string() << "\nPageLog "
                                           << (dir / "log/page_log").string() << "\nServerBin " << (dir / "bin").string()
                                           << "\nDataDir /usr/share/cups\n"
                                           << files;
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (listener < 0 || socket_.string().size() >= sizeof addr.sun_path) {
      if (listener >= 0) close(listener);
      *error = "no socket for cupsd";
      return false;
    }
    std::strcpy(addr.sun_path, socket_.c_str());
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 64) != 0) {
      *error = std::string("cannot listen on cupsd's socket: ") + std::strerror(errno);
      close(listener);
      return false;
    }
    chmod(socket_.c_str(), 0777);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(listener, 3);  // the copy keeps no close-on-exec
      setenv("LISTEN_FDS", "1", 1);
      setenv("LISTEN_PID", std::to_string(getpid()).c_str(), 1);
      // Ends with the test process, also when a timeout kills it.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      execl("/usr/sbin/cupsd", "cupsd", "-l", "-c", (dir / "cupsd.conf").c_str(), "-s",
            (dir / "cups-files.conf").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(listener);
    if (pid_ < 0) {
      *error = "cannot start cupsd";
      return false;
    }
    return true;
  }

  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

  const std::filesystem::path& socket() const { return socket_; }
  std::string Log() const {
    std::ifstream in(dir_ / "log/error_log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path dir_, socket_;
  pid_t pid_ = -1;
};

}  // namespace testing_support
