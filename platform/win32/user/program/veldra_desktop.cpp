// veldra-desktop: the desktop of one system root and one user. It keeps the top-level windows of
// the processes that joined it, routes messages between them, numbers registered messages and
// clipboard formats, and holds the clipboard, so that its data outlives the process that set it.
//
//   veldra-desktop [--ready-fd N]
//
// It listens on run/desktop-u<uid>/socket (a folder of this user alone) and serves only peers of
// its own user. One instance per root and user holds run/desktop-u<uid>/lock; a second one
// reports '0' on the ready descriptor and ends (the first one's '1': it listens). It ends when its socket goes (the root was
// removed) or when no process has been joined for five minutes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "desktop_service.h"
#include "desktop_wire.h"
#include "win32/run_folders.h"

namespace {

namespace dw = win32::desktop;

ino_t InodeOf(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

int main(int argc, char** argv) {
  int readyFd = -1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--ready-fd") == 0 && i + 1 < argc) {
      readyFd = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: veldra-desktop [--ready-fd N]\n");
      return 2;
    }
  }
  auto ready = [&](char c) {
    if (readyFd < 0) return;
    while (::write(readyFd, &c, 1) < 0 && errno == EINTR) {
    }
    ::close(readyFd);
    readyFd = -1;
  };
  ::signal(SIGPIPE, SIG_IGN);
  const std::string folder = win32::PrivateRunFolder(dw::FolderName());
  if (folder.empty()) {
    std::perror("veldra-desktop: run folder");
    return 1;
  }
  const int lock = ::open(dw::LockPath(folder).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    ready('0');  // another instance serves this root
    return 0;
  }
  const std::string path = dw::SocketPath(folder);
  sockaddr_un addr{};
  if (!dw::FillAddress(path, addr)) {
    std::fprintf(stderr, "veldra-desktop: socket path too long\n");
    return 1;
  }
  ::unlink(path.c_str());  // a socket left by an instance that ended
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 64) != 0) {
    std::perror("veldra-desktop: listen");
    return 1;
  }
  const ino_t socketInode = InodeOf(path);
  ready('1');
  dw::ServiceSetSender([](int fd, std::uint8_t op, std::uint32_t seq, std::string_view fields) {
    return dw::SendFrame(fd, op, seq, fields);
  });
  std::set<int> clients;

  using Clock = std::chrono::steady_clock;
  auto lastClient = Clock::now();
  for (;;) {
    std::vector<pollfd> fds{{listener, POLLIN, 0}};
    for (int fd : clients) fds.push_back({fd, POLLIN, 0});
    const int n = ::poll(fds.data(), fds.size(), 1000);
    if (n < 0 && errno != EINTR) return 1;
    if (InodeOf(path) != socketInode) return 0;  // the root or its run folder went away
    if (!clients.empty()) lastClient = Clock::now();
    else if (Clock::now() - lastClient > std::chrono::minutes(5)) return 0;
    if (n <= 0) continue;
    if (fds[0].revents & POLLIN) {
      const int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) {
        if (!dw::PeerIsSameUser(c)) {
          ::close(c);
        } else {
          // A peer that stops reading is dropped rather than stalling everyone.
          timeval tv{10, 0};
          ::setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
          ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
          clients.insert(c);
          dw::ServiceJoin(c, static_cast<std::uint32_t>(dw::PeerPid(c)));
        }
      }
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      const int fd = fds[i].fd;
      dw::Frame f;
      if (!(fds[i].revents & POLLIN) || !dw::RecvFrame(fd, f)) {
        dw::ServiceLeave(fd);
        clients.erase(fd);
        ::close(fd);
        continue;
      }
      dw::ServiceHandle(fd, f);
    }
  }
}
