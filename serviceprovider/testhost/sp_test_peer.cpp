// A misbehaving client of the front door, for tests that need a second process which fails in
// a particular way. Exit code 0 on success (for "stall", the number of exchanges the provider
// still holds open), 10 + step on failure.
//   sp_test_peer take-token                 take the accept token, then end without a request
//   sp_test_peer name PID HANDLE            write a request that names another process's handle
//   sp_test_peer stall COUNT READY REPORT   offer a handle service that never answers, write
//                                           COUNT requests naming this process, set event READY
//                                           once the provider has connected for each, wait for
//                                           event REPORT, then count those connections that the
//                                           provider still holds open
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tpxclient/sp_records.h"
#include "win32/file.h"
#include "win32/named_objects.h"
#include "win32/scoped_generic.h"
#include "win32/synch.h"
#include "win32/utf.h"

namespace {

std::u16string W(const std::string& s) { return win32::Utf8ToUtf16(s); }

bool TakeToken() {
  HANDLE token = CreateSemaphore(nullptr, 0, tpx::sp::kAcceptSemaphoreMaximum,
                                 W(tpx::sp::AcceptSemaphoreName()).c_str());
  return token && WaitForSingleObject(token, 60000) == WAIT_OBJECT_0;
}

bool WriteRecord(std::uint32_t pid, std::uint32_t handle) {
  if (!TakeToken()) return false;
  win32::ScopedHandle slot(CreateFileA(tpx::sp::kMailslotName, GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!slot) return false;
  tpx::sp::AcceptRequest rq;
  rq.process_id = pid;
  rq.reply_pipe = handle;
  const auto bytes = rq.Write();
  DWORD done = 0;
  return WriteFile(slot.get(), bytes.data(), bytes.size(), &done, nullptr) && done == bytes.size();
}

// A listener where the handle service of this process would be: connections queue and are
// never answered.
int StallingService() {
  const char* root = std::getenv("VELDRA_ROOT");
  if (!root) return -1;
  const std::string folder = std::string(root) + "/run/handles";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::string path = folder + "/" + std::to_string(::getpid());
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  ::unlink(path.c_str());
  if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 || ::listen(s, 64) < 0)
    return -1;
  return s;
}

// Waits for the next connection to the listener; -1 after a minute.
int NextConnection(int listener) {
  pollfd p{listener, POLLIN, 0};
  if (::poll(&p, 1, 60000) != 1) return -1;
  return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
}

// True while the other end has not closed the connection.
bool StillOpen(int c) {
  char buffer[256];
  ssize_t n;
  while ((n = ::recv(c, buffer, sizeof buffer, 0)) > 0) {
  }
  return n < 0 && errno == EAGAIN;
}

int Stall(int count, const char* ready, const char* report) {
  const int listener = StallingService();
  if (listener < 0) return 11;
  for (int i = 0; i < count; ++i)
    if (!WriteRecord(static_cast<std::uint32_t>(::getpid()), 1000 + static_cast<std::uint32_t>(i)))
      return 12;
  // Every exchange has reached this process before the test goes on.
  std::vector<int> held;
  for (int i = 0; i < count; ++i) {
    const int c = NextConnection(listener);
    if (c < 0) return 13;
    held.push_back(c);
  }
  HANDLE ready_event = OpenEvent(EVENT_MODIFY_STATE, FALSE, W(ready).c_str());
  HANDLE report_event = OpenEvent(SYNCHRONIZE, FALSE, W(report).c_str());
  if (!ready_event || !report_event || !SetEvent(ready_event)) return 14;
  if (WaitForSingleObject(report_event, 60000) != WAIT_OBJECT_0) return 15;
  int open = 0;
  for (int c : held) open += StillOpen(c) ? 1 : 0;
  return open;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "take-token" && argc == 2) return TakeToken() ? 0 : 11;
  if (cmd == "name" && argc == 4)
    return WriteRecord(static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)),
                       static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)))
               ? 0
               : 11;
  if (cmd == "stall" && argc == 5) return Stall(std::atoi(argv[2]), argv[3], argv[4]);
  return 2;
}
