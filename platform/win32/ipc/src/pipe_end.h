// The kernel object behind one end of an anonymous pipe: a pipe(2) descriptor plus an eventfd
// that CloseHandle signals, so that a read or write blocked in another thread ends at once.
#pragma once

#include <pthread.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "run_dir.h"
#include "win32/handles.h"
#include "win32/stream.h"

namespace win32::ipc {

// Wakes the blocking calls on an object when one of its handles is closed.
class CloseWake {
 public:
  CloseWake();
  void Signal();
  // Whether a close has signalled (a cheap check before an I/O that need not wait).
  bool Signalled() const { return signalled_.load(std::memory_order_acquire); }
  int fd() const { return fd_.get(); }
  // Polls fd for events (and the wake). 1: ready; 0: woken by a close; -1: error (errno).
  int WaitFor(int fd, short events, int timeoutMs = -1) const;

 private:
  Fd fd_;
  std::atomic<bool> signalled_{false};
};

// The threads blocked in a plain read(2) or write(2) of one descriptor. A close marks the calls
// ended and interrupts those threads with a signal (its handler does nothing and restarts
// nothing) until each has left its call, so a read or write waits in the kernel alone, without
// a poll beside it.
class CallInterrupt {
 public:
  // Whether calls can be interrupted in this process (the signal is free for this use).
  static bool Available();
  // Registers the calling thread before its call; false once a close has ended the calls.
  bool Enter();
  // Unregisters the calling thread after its call; true when a close has ended the calls.
  bool Leave();
  // Ends the calls and returns once no thread is inside one any more.
  void Close();

 private:
  std::mutex mutex_;
  std::condition_variable left_;
  std::vector<pthread_t> threads_;
  bool closed_ = false;
};

class PipeEnd : public KernelObject, public Stream {
 public:
  Stream* AsStream() override { return this; }
  PipeEnd(Fd fd, bool readEnd) : fd_(std::move(fd)), readEnd_(readEnd) {}
  const char* TypeName() const override { return "Pipe"; }
  void OnHandleClosed() override {
    wake_.Signal();
    reads_.Close();
    writes_.Close();
  }
  int NativeFd() const override { return fd_.get(); }

  BOOL Read(void* buffer, DWORD size, DWORD* done, LPOVERLAPPED ov) override;
  BOOL Write(const void* buffer, DWORD size, DWORD* done, LPOVERLAPPED ov) override;
  // Writes what the pipe takes now without waiting (`written`, 0 when it is full). FALSE with
  // the last error, ERROR_NOT_SUPPORTED where the pipe cannot be written so.
  BOOL WriteNow(const void* buffer, std::size_t size, std::size_t& written);
  BOOL Peek(void* buffer, DWORD size, DWORD* read, DWORD* available);
  DWORD WaitForData(DWORD milliseconds);

  bool readEnd() const { return readEnd_; }
  // The checked credentials of the process that handed this end over, if it came from one.
  void SetPeer(const ucred& c) { peer_ = c; }
  const std::optional<ucred>& peer() const { return peer_; }

 private:
  std::optional<ucred> peer_;
  Fd fd_;
  bool readEnd_;
  CloseWake wake_;
  CallInterrupt reads_, writes_;
};

// Writes all of data to fd (a pipe or socket) with SIGPIPE held off; errno on failure. With
// `calls`, each write is a plain blocking one that the close interrupts (ECANCELED then); else
// with a wake, a write that cannot go on at once waits for room or for the wake (ECANCELED).
bool WriteNoSigpipe(int fd, const void* data, std::size_t size, std::size_t& written,
                    const CloseWake* wake, CallInterrupt* calls = nullptr);

}  // namespace win32::ipc
