#include "win32/pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <ctime>

#include "handle_service.h"
#include "pipe_end.h"
#include "win32/errors.h"

namespace win32::ipc {

CloseWake::CloseWake() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void CloseWake::Signal() {
  signalled_.store(true, std::memory_order_release);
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

// A write that never waits (pwritev2 with RWF_NOWAIT). The thread sanitizer takes a write to a
// descriptor as a release that the reader's read acquires, but does not know this call: in such
// builds a write of nothing, which it knows and which changes nothing, comes first.
ssize_t WriteNoWait(int fd, const void* data, std::size_t size) {
#if defined(__SANITIZE_THREAD__)
  [[maybe_unused]] const ssize_t none = ::write(fd, data, 0);
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
  [[maybe_unused]] const ssize_t none = ::write(fd, data, 0);
#endif
#endif
  iovec piece{const_cast<void*>(data), size};
  return ::pwritev2(fd, &piece, 1, -1, RWF_NOWAIT);
}

// Waits until fd takes data or the wake comes: true to go on, false with err set.
bool PipeWaitForRoom(int fd, const CloseWake& wake, int& err) {
  const int w = wake.WaitFor(fd, POLLOUT);
  if (w > 0) return true;
  err = w == 0 ? ECANCELED : errno;
  return false;
}

// The write loop itself. With interruptible calls, each write is a plain blocking one: the
// kernel waits for room as the reader takes data, and a close interrupts it. Else with a wake,
// each write takes what fits without blocking (RWF_NOWAIT) and only a full pipe waits, for
// room or for the wake; where the descriptor does not know RWF_NOWAIT, every write waits for
// room first and then writes at most a page, which a pipe with room takes without blocking.
bool PipeWriteLoop(int fd, const char* p, std::size_t size, std::size_t& written, const CloseWake* wake,
                   CallInterrupt* calls, int& err) {
  written = 0;
  bool nowait = true;
  // With interruptible calls, what the pipe takes at once goes first without registering the
  // thread (a write that cannot block needs no interrupt): usually the whole of it.
  bool first = calls && wake;
  while (written < size) {
    ssize_t n;
    if (first) {
      first = false;
      if (wake->Signalled()) {
        err = ECANCELED;
        return false;
      }
      n = WriteNoWait(fd, p, size);
      if (n < 0 && (errno == EAGAIN || errno == EOPNOTSUPP)) continue;
    } else if (calls) {
      if (!calls->Enter()) {
        err = ECANCELED;
        return false;
      }
      n = ::write(fd, p + written, size - written);
      const int writeErrno = errno;
      const bool ended = calls->Leave();
      if (ended && !(n > 0 && written + static_cast<std::size_t>(n) == size)) {
        // Closed meanwhile: what the write took stays counted, the rest is not written.
        if (n > 0) written += static_cast<std::size_t>(n);
        err = ECANCELED;
        return false;
      }
      if (n < 0 && writeErrno == EAGAIN && wake) {
        // A descriptor another program made non-blocking: wait for room instead.
        if (!PipeWaitForRoom(fd, *wake, err)) return false;
        continue;
      }
      errno = writeErrno;
    } else if (!wake) {
      n = ::write(fd, p + written, size - written);
    } else if (wake->Signalled()) {
      err = ECANCELED;
      return false;
    } else if (nowait) {
      n = WriteNoWait(fd, p + written, size - written);
      if (n < 0 && errno == EAGAIN) {
        if (!PipeWaitForRoom(fd, *wake, err)) return false;
        continue;
      }
      if (n < 0 && errno == EOPNOTSUPP) {
        nowait = false;
        continue;
      }
    } else {
      if (!PipeWaitForRoom(fd, *wake, err)) return false;
      n = ::write(fd, p + written, std::min<std::size_t>(size - written, 4096));
    }
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      err = errno;
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

// The signal that interrupts a blocked read or write; its handler does nothing.
int PipeCallSignal() { return SIGRTMIN + 4; }
void PipeCallSignalHandler(int) {}

}  // namespace

bool CallInterrupt::Available() {
  static const bool available = [] {
    struct sigaction current {};
    if (sigaction(PipeCallSignal(), nullptr, &current) != 0) return false;
    if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == &PipeCallSignalHandler) return true;
    // A program that uses the signal itself keeps it; reads then wait in poll beside the wake.
    if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL) return false;
    struct sigaction mine {};
    mine.sa_handler = &PipeCallSignalHandler;
    sigemptyset(&mine.sa_mask);
    mine.sa_flags = 0;  // no SA_RESTART: the read returns EINTR
    return sigaction(PipeCallSignal(), &mine, nullptr) == 0;
  }();
  return available;
}

bool CallInterrupt::Enter() {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  threads_.push_back(pthread_self());
  return true;
}

bool CallInterrupt::Leave() {
  std::lock_guard lock(mutex_);
  const auto self = std::find_if(threads_.begin(), threads_.end(),
                                 [](pthread_t t) { return pthread_equal(t, pthread_self()); });
  if (self != threads_.end()) threads_.erase(self);
  // Only a close waits for the last thread to leave.
  if (closed_ && threads_.empty()) left_.notify_all();
  return closed_;
}

void CallInterrupt::Close() {
  std::unique_lock lock(mutex_);
  closed_ = true;
  // A signal that lands just before a thread enters read() is lost on it: repeat until every
  // thread has left.
  while (!threads_.empty()) {
    for (pthread_t t : threads_) pthread_kill(t, PipeCallSignal());
    left_.wait_for(lock, std::chrono::milliseconds(1));
  }
}

namespace {

// Runs `write` (false with `err` set on failure) with SIGPIPE held off.
template <class Write>
bool HoldingSigpipe(Write&& write, int& err) {
  if (PipeSigpipeIgnored()) return write();
  sigset_t pipeSet, old;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  bool wasPending = sigismember(&pending, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  const bool ok = write();
  if (!ok && err == EPIPE && !wasPending) {
    timespec zero{0, 0};
    while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

}  // namespace

bool WriteNoSigpipe(int fd, const void* data, std::size_t size, std::size_t& written,
                    const CloseWake* wake, CallInterrupt* calls) {
  const char* p = static_cast<const char*>(data);
  int err = 0;
  const bool ok = HoldingSigpipe([&] { return PipeWriteLoop(fd, p, size, written, wake, calls, err); }, err);
  errno = err;
  return ok;
}

BOOL PipeEnd::WriteNow(const void* buffer, std::size_t size, std::size_t& written) {
  written = 0;
  if (readEnd_) return Fail(ERROR_ACCESS_DENIED);
  if (wake_.Signalled()) return Fail(ERROR_OPERATION_ABORTED);
  int err = 0;
  const bool ok = HoldingSigpipe(
      [&] {
        for (;;) {
          const ssize_t n = WriteNoWait(fd_.get(), buffer, size);
          if (n >= 0) {
            written = static_cast<std::size_t>(n);
            return true;
          }
          if (errno == EINTR) continue;
          if (errno == EAGAIN) return true;
          err = errno;
          return false;
        }
      },
      err);
  if (ok) return TRUE;
  if (err == EPIPE) return Fail(ERROR_NO_DATA);
  if (err == EOPNOTSUPP) return Fail(ERROR_NOT_SUPPORTED);
  errno = err;
  return FailFromErrno();
}

BOOL PipeEnd::Read(void* buffer, DWORD size, DWORD* done, LPOVERLAPPED) {
  *done = 0;
  if (!readEnd_) return Fail(ERROR_ACCESS_DENIED);
  if (size == 0) return TRUE;
  const bool interruptible = CallInterrupt::Available();
  for (;;) {
    ssize_t n;
    if (interruptible) {
      // A plain blocking read; a close interrupts it.
      if (!reads_.Enter()) return Fail(ERROR_OPERATION_ABORTED);
      n = ::read(fd_.get(), buffer, size);
      const int readErrno = errno;
      const bool ended = reads_.Leave();
      if (n < 0 && readErrno == EINTR && ended) return Fail(ERROR_OPERATION_ABORTED);
      errno = readErrno;
    } else {
      int w = wake_.WaitFor(fd_.get(), POLLIN);
      if (w == 0) return Fail(ERROR_OPERATION_ABORTED);
      if (w < 0) return FailFromErrno();
      n = ::read(fd_.get(), buffer, size);
    }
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
  bool ok = WriteNoSigpipe(fd_.get(), buffer, size, written, &wake_,
                           CallInterrupt::Available() ? &writes_ : nullptr);
  *done = static_cast<DWORD>(written);
  if (ok) return TRUE;
  if (errno == EPIPE) return Fail(ERROR_NO_DATA);
  if (errno == ECANCELED) return Fail(ERROR_OPERATION_ABORTED);
  return FailFromErrno();
}

DWORD PipeEnd::WaitForData(DWORD milliseconds) {
  if (!readEnd_) {
    SetLastError(ERROR_ACCESS_DENIED);
    return WAIT_FAILED;
  }
  const int timeout = milliseconds == INFINITE ? -1 : static_cast<int>(std::min<DWORD>(milliseconds, INT_MAX));
  const int w = wake_.WaitFor(fd_.get(), POLLIN, timeout);
  if (w > 0) return WAIT_OBJECT_0;
  if (w < 0 && errno == ETIMEDOUT) return WAIT_TIMEOUT;
  if (w == 0)
    SetLastError(ERROR_OPERATION_ABORTED);
  else
    win32::FailFromErrno();
  return WAIT_FAILED;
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

DWORD win32::WaitForPipeData(HANDLE readPipe, DWORD milliseconds) {
  auto p = win32::LookupHandleAs<win32::ipc::PipeEnd>(readPipe);
  if (!p) return WAIT_FAILED;
  return p->WaitForData(milliseconds);
}

bool win32::PipeWriter::Hold(HANDLE writeEnd) {
  Release();
  std::shared_ptr<KernelObject> object = LookupHandle(writeEnd);
  Stream* const stream = object ? object->AsStream() : nullptr;
  if (!stream) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  fd_ = object->NativeFd();
  pipe_ = dynamic_cast<win32::ipc::PipeEnd*>(object.get());
  if (pipe_ && pipe_->readEnd()) pipe_ = nullptr;
  writes_now_ = pipe_ != nullptr;
  object_ = std::move(object);
  stream_ = stream;
  return true;
}

void win32::PipeWriter::Release() {
  stream_ = nullptr;
  pipe_ = nullptr;
  writes_now_ = false;
  fd_ = -1;
  capacity_ = 0;
  object_.reset();
}

BOOL win32::PipeWriter::Write(const void* data, DWORD size, DWORD* done) {
  *done = 0;
  if (!stream_) return Fail(ERROR_INVALID_HANDLE);
  return stream_->Write(data, size, done, nullptr);
}

BOOL win32::PipeWriter::WriteNow(const void* data, std::size_t size, std::size_t& written) {
  written = 0;
  if (!writes_now_) return Fail(ERROR_NOT_SUPPORTED);
  if (pipe_->WriteNow(data, size, written)) return TRUE;
  if (GetLastError() != ERROR_NOT_SUPPORTED) return FALSE;
  writes_now_ = false;  // nothing was written; the caller writes it in the way that waits
  return TRUE;
}

bool win32::PipeWriter::Takes(std::size_t size) {
  if (fd_ < 0) return false;
  if (capacity_ <= 0) capacity_ = ::fcntl(fd_, F_GETPIPE_SZ);
  int queued = 0;
  if (capacity_ <= 0 || ::ioctl(fd_, FIONREAD, &queued) != 0 || queued < 0) return false;
  // The pages in use are estimated from the bytes on the safe side (up to two pages for each
  // page of bytes, and one more), and the write may need one more page than its bytes fill.
  static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const auto pages = [](std::size_t bytes) { return (bytes + page - 1) / page; };
  const std::size_t slots = static_cast<std::size_t>(capacity_) / page;
  const std::size_t used = queued == 0 ? 0 : 2 * pages(static_cast<std::size_t>(queued)) + 1;
  return used < slots && slots - used >= pages(size) + (queued == 0 ? 0 : 1);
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
