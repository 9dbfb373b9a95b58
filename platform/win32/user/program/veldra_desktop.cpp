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
  // Each peer's bytes are read as they come, without blocking: a frame must be whole within
  // kFrameDeadline of its first byte, or its sender is dropped; the others are served meanwhile.
  using Clock = std::chrono::steady_clock;
  constexpr auto kFrameDeadline = std::chrono::seconds(10);
  struct Peer {
    std::string in;         // bytes of the frame(s) not yet whole
    Clock::time_point due;  // when the unfinished frame must be whole
  };
  std::map<int, Peer> clients;
  auto drop = [&](int fd) {
    dw::ServiceLeave(fd);
    clients.erase(fd);
    ::close(fd);
  };

  auto lastClient = Clock::now();
  std::vector<char> chunk(64 * 1024);
  for (;;) {
    std::vector<pollfd> fds{{listener, POLLIN, 0}};
    auto wake = Clock::now() + std::chrono::seconds(1);
    for (const auto& [fd, peer] : clients) {
      fds.push_back({fd, POLLIN, 0});
      if (!peer.in.empty()) wake = std::min(wake, peer.due);
    }
    const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now()).count();
    const int n = ::poll(fds.data(), fds.size(), static_cast<int>(std::clamp<long long>(waitMs, 0, 1000)));
    if (n < 0 && errno != EINTR) return 1;
    if (InodeOf(path) != socketInode) return 0;  // the root or its run folder went away
    if (!clients.empty()) lastClient = Clock::now();
    else if (Clock::now() - lastClient > std::chrono::minutes(5)) return 0;
    if (n > 0 && (fds[0].revents & POLLIN)) {
      const int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) {
        if (!dw::PeerIsSameUser(c)) {
          ::close(c);
        } else {
          // A peer that stops reading is dropped rather than stalling everyone.
          timeval tv{10, 0};
          ::setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
          clients[c];
          dw::ServiceJoin(c, static_cast<std::uint32_t>(dw::PeerPid(c)));
        }
      }
    }
    for (std::size_t i = 1; n > 0 && i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      const int fd = fds[i].fd;
      auto it = clients.find(fd);
      if (it == clients.end()) continue;
      const ssize_t r = (fds[i].revents & POLLIN) ? ::recv(fd, chunk.data(), chunk.size(), MSG_DONTWAIT) : 0;
      if (r < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (r <= 0) {
        drop(fd);
        continue;
      }
      if (it->second.in.empty()) it->second.due = Clock::now() + kFrameDeadline;
      it->second.in.append(chunk.data(), static_cast<std::size_t>(r));
      dw::Frame f;
      int taken;
      while ((taken = dw::TakeFrame(it->second.in, f)) == 1) {
        dw::ServiceHandle(fd, f);
        if (!it->second.in.empty()) it->second.due = Clock::now() + kFrameDeadline;
      }
      if (taken < 0) drop(fd);
    }
    const auto now = Clock::now();
    for (auto it = clients.begin(); it != clients.end();) {
      const int fd = it->first;
      const bool late = !it->second.in.empty() && now >= it->second.due;
      ++it;
      if (late) drop(fd);
    }
  }
}
