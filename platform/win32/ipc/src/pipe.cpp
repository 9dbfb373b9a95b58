#include "win32/pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "handle_service.h"
#include "pipe_end.h"
#include "win32/errors.h"

namespace win32::ipc {

CloseWake::CloseWake() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void CloseWake::Signal() {
  std::uint64_t one = 1;
  if (fd_) {
    while (::write(fd_.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
}

int CloseWake::WaitFor(int fd, short events, int timeoutMs) const {
  pollfd p[2] = {{fd, events, 0}, {fd_.get(), POLLIN, 0}};
  for (;;) {
    int rc = ::poll(p, fd_ ? 2 : 1, timeoutMs);
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return -1;
    if (fd_ && (p[1].revents & POLLIN)) return 0;
    if (rc == 0) {
      errno = ETIMEDOUT;
      return -1;
    }
    return 1;
  }
}

namespace {

// A pipe write to a closed reader is an error here, never a signal. When the program has left
// SIGPIPE at its default (ending the process), it is ignored once for the whole process; a
// program with its own handler keeps it, and each write then holds the signal off instead.
bool PipeSigpipeIgnored() {
  static const bool ignored = [] {
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) != 0) return false;
    if (current.sa_handler == SIG_IGN) return true;
    if (current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO)) return false;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    return sigaction(SIGPIPE, &ignore, nullptr) == 0;
  }();
  return ignored;
}

// The write loop itself: at most a page at a time after the wait when it can be cancelled.
bool PipeWriteLoop(int fd, const char* p, std::size_t size, std::size_t& written, const CloseWake* wake, int& err) {
  written = 0;
  while (written < size) {
    if (wake) {
      int w = wake->WaitFor(fd, POLLOUT);
      if (w == 0) {
        err = ECANCELED;
        return false;
      }
    }
    // After POLLOUT a pipe takes at least one page without blocking.
    std::size_t chunk = wake ? std::min<std::size_t>(size - written, 4096) : size - written;
    ssize_t n = ::write(fd, p + written, chunk);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      err = errno;
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool WriteNoSigpipe(int fd, const void* data, std::size_t size, std::size_t& written,
                    const CloseWake* wake) {
  const char* p = static_cast<const char*>(data);
  int err = 0;
  if (PipeSigpipeIgnored()) {
    const bool ok = PipeWriteLoop(fd, p, size, written, wake, err);
    errno = err;
    return ok;
  }
  sigset_t pipeSet, old;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  bool wasPending = sigismember(&pending, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  const bool ok = PipeWriteLoop(fd, p, size, written, wake, err);
  if (!ok && err == EPIPE && !wasPending) {
    timespec zero{0, 0};
    while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = err;
  return ok;
}

BOOL PipeEnd::Read(void* buffer, DWORD size, DWORD* done, LPOVERLAPPED) {
  *done = 0;
  if (!readEnd_) return Fail(ERROR_ACCESS_DENIED);
  if (size == 0) return TRUE;
  for (;;) {
    int w = wake_.WaitFor(fd_.get(), POLLIN);
    if (w == 0) return Fail(ERROR_OPERATION_ABORTED);
    if (w < 0) return FailFromErrno();
    ssize_t n = ::read(fd_.get(), buffer, size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return FailFromErrno();
    if (n == 0) return Fail(ERROR_BROKEN_PIPE);
    *done = static_cast<DWORD>(n);
    return TRUE;
  }
}

BOOL PipeEnd::Write(const void* buffer, DWORD size, DWORD* done, LPOVERLAPPED) {
  *done = 0;
  if (readEnd_) return Fail(ERROR_ACCESS_DENIED);
  std::size_t written = 0;
  bool ok = WriteNoSigpipe(fd_.get(), buffer, size, written, &wake_);
  *done = static_cast<DWORD>(written);
  if (ok) return TRUE;
  if (errno == EPIPE) return Fail(ERROR_NO_DATA);
  if (errno == ECANCELED) return Fail(ERROR_OPERATION_ABORTED);
  return FailFromErrno();
}

BOOL PipeEnd::Peek(void* buffer, DWORD size, DWORD* read, DWORD* available) {
  if (!readEnd_) return Fail(ERROR_ACCESS_DENIED);
  int n = 0;
  if (::ioctl(fd_.get(), FIONREAD, &n) < 0) return FailFromErrno();
  if (n == 0) {
    // Nothing waiting: tell a closed pipe from an empty one.
    pollfd p{fd_.get(), POLLIN, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP)) return Fail(ERROR_BROKEN_PIPE);
  }
  if (available) *available = static_cast<DWORD>(n);
  DWORD got = 0;
  if (buffer && size && n > 0) {
    // tee() copies what is waiting into a scratch pipe without taking it from this one.
    int scratch[2];
    if (::pipe2(scratch, O_CLOEXEC | O_NONBLOCK) < 0) return FailFromErrno();
    Fd r(scratch[0]), w(scratch[1]);
    ssize_t t = ::tee(fd_.get(), w.get(), size, SPLICE_F_NONBLOCK);
    if (t > 0) {
      ssize_t m = ::read(r.get(), buffer, static_cast<std::size_t>(t));
      if (m > 0) got = static_cast<DWORD>(m);
    }
  }
  if (read) *read = got;
  return TRUE;
}

}  // namespace win32::ipc

BOOL CreatePipe(PHANDLE readPipe, PHANDLE writePipe, LPSECURITY_ATTRIBUTES sa, DWORD size) {
  using namespace win32::ipc;
  if (!readPipe || !writePipe) return win32::Fail(ERROR_INVALID_PARAMETER);
  *readPipe = *writePipe = nullptr;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) < 0) return win32::FailFromErrno();
  Fd r(fds[0]), w(fds[1]);
  if (size > 0) ::fcntl(w.get(), F_SETPIPE_SZ, static_cast<int>(std::max<DWORD>(size, 4096)));
  bool inherit = sa && sa->bInheritHandle;
  // Another process may pull these ends out of this one, so its handle service must run.
  StartHandleService();
  *readPipe = win32::InsertHandle(std::make_shared<PipeEnd>(std::move(r), true), inherit);
  *writePipe = win32::InsertHandle(std::make_shared<PipeEnd>(std::move(w), false), inherit);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL PeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD size, LPDWORD bytesRead,
                   LPDWORD totalAvailable, LPDWORD bytesLeftThisMessage) {
  if (bytesRead) *bytesRead = 0;
  if (totalAvailable) *totalAvailable = 0;
  if (bytesLeftThisMessage) *bytesLeftThisMessage = 0;
  auto p = win32::LookupHandleAs<win32::ipc::PipeEnd>(pipe);
  if (!p) return FALSE;
  return p->Peek(buffer, size, bytesRead, totalAvailable);
}
