// The extension points that later families use to make their objects waitable: a descriptor
// that poll() watches (pipes, sockets) and a re-check interval for state without one.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "wait_support.h"
#include "win32/synch.h"

using kernel_test::Handle;

namespace {

// Signalled while its pipe has data to read, like the read end of a pipe family's object.
class PipeReadable : public win32::KernelObject {
 public:
  explicit PipeReadable(int fd) : fd_(fd) {}
  const char* TypeName() const override { return "TestPipe"; }
  bool IsWaitable() const override { return true; }
  bool IsSignaled(DWORD) override {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }
  win32::WaitSource GetWaitSource() override { return {fd_, POLLIN, -1}; }

 private:
  int fd_;
};

// Signalled by a flag that no call of this process announces (shared memory of a named object).
class SharedFlag : public win32::KernelObject {
 public:
  const char* TypeName() const override { return "TestFlag"; }
  bool IsWaitable() const override { return true; }
  bool IsSignaled(DWORD) override { return flag.load(); }
  win32::WaitSource GetWaitSource() override { return {-1, 0, 5}; }
  std::atomic<bool> flag{false};
};

TEST(WaitSource, DescriptorWakesTheWait) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  Handle ev(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  Handle pipe(win32::InsertHandle(std::make_shared<PipeReadable>(fds[0])));
  HANDLE hs[] = {ev, pipe};
  EXPECT_EQ(WaitForMultipleObjects(2, hs, FALSE, 0), WAIT_TIMEOUT);
  std::thread writer([&] {
    kernel_test::AwaitWaiters(pipe, 1);
    EXPECT_EQ(::write(fds[1], "x", 1), 1);
  });
  EXPECT_EQ(WaitForMultipleObjects(2, hs, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
  writer.join();
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(WaitSource, RecheckIntervalFindsStateWithoutDescriptor) {
  auto flag = std::make_shared<SharedFlag>();
  Handle h(win32::InsertHandle(flag));
  EXPECT_EQ(WaitForSingleObject(h, 20), WAIT_TIMEOUT);
  std::thread setter([&] {
    kernel_test::AwaitWaiters(h, 1);
    flag->flag = true;  // no WakeWaiters: only the re-check can see it
  });
  EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
  setter.join();
}

}  // namespace
