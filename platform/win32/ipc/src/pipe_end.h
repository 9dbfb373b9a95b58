// The kernel object behind one end of an anonymous pipe: a pipe(2) descriptor plus an eventfd
// that CloseHandle signals, so that a read or write blocked in another thread ends at once.
#pragma once

#include <sys/socket.h>

#include <memory>
#include <optional>

#include "run_dir.h"
#include "win32/handles.h"
#include "win32/stream.h"

namespace win32::ipc {

// Wakes the blocking calls on an object when one of its handles is closed.
class CloseWake {
 public:
  CloseWake();
  void Signal();
  int fd() const { return fd_.get(); }
  // Polls fd for events (and the wake). 1: ready; 0: woken by a close; -1: error (errno).
  int WaitFor(int fd, short events, int timeoutMs = -1) const;

 private:
  Fd fd_;
};

class PipeEnd : public KernelObject, public Stream {
 public:
  PipeEnd(Fd fd, bool readEnd) : fd_(std::move(fd)), readEnd_(readEnd) {}
  const char* TypeName() const override { return "Pipe"; }
  void OnHandleClosed() override { wake_.Signal(); }
  int NativeFd() const override { return fd_.get(); }

  BOOL Read(void* buffer, DWORD size, DWORD* done, LPOVERLAPPED ov) override;
  BOOL Write(const void* buffer, DWORD size, DWORD* done, LPOVERLAPPED ov) override;
  BOOL Peek(void* buffer, DWORD size, DWORD* read, DWORD* available);

  bool readEnd() const { return readEnd_; }
  // The checked credentials of the process that handed this end over, if it came from one.
  void SetPeer(const ucred& c) { peer_ = c; }
  const std::optional<ucred>& peer() const { return peer_; }

 private:
  std::optional<ucred> peer_;
  Fd fd_;
  bool readEnd_;
  CloseWake wake_;
};

// Writes all of data to fd (a pipe or socket) with SIGPIPE held off; errno on failure.
bool WriteNoSigpipe(int fd, const void* data, std::size_t size, std::size_t& written,
                    const CloseWake* wake);

}  // namespace win32::ipc
