// Anonymous pipes: CreatePipe gives a read end and a write end whose handles work with ReadFile,
// WriteFile and CloseHandle, can be handed to a child as standard handles, and can be duplicated
// into another process (DuplicateHandle). A read returns what is there (possibly less than
// asked), fails with ERROR_BROKEN_PIPE once every write end is closed, and a read blocked in one
// thread ends with ERROR_OPERATION_ABORTED when another thread closes its handle. A write to a
// pipe whose read ends are all closed fails with ERROR_NO_DATA.
#pragma once

#include <cstddef>
#include <memory>

#include "win32/handles.h"
#include "win32/stream.h"
#include "win32/types.h"

// size: the buffer size wanted (0 for the system's default).
BOOL CreatePipe(PHANDLE readPipe, PHANDLE writePipe, LPSECURITY_ATTRIBUTES sa, DWORD size);

// Looks at a pipe's read end without taking anything: up to size bytes into buffer (if given),
// the number of bytes waiting in totalAvailable. bytesLeftThisMessage is always 0 (byte mode).
BOOL PeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD size, LPDWORD bytesRead,
                   LPDWORD totalAvailable, LPDWORD bytesLeftThisMessage);

namespace win32 {
namespace ipc {
class PipeEnd;
}

// Waits up to `milliseconds` (INFINITE: no limit) until a read of the pipe's read end would not
// block: data waits or no write end is left. WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED with
// the last error (ERROR_OPERATION_ABORTED once a handle of this end has been closed).
DWORD WaitForPipeData(HANDLE readPipe, DWORD milliseconds);

// A writer's hold on the write end of a pipe, for one that writes to it often: the end is looked
// up once, and each write goes to it without the handle table. The end stays open while held,
// also once its handle is closed (a close still ends a write that waits): Release() lets it go.
// Not for use from several threads at once.
class PipeWriter {
 public:
  // Holds the object behind `writeEnd`; false with ERROR_INVALID_HANDLE when it is no byte
  // stream (files and other streams are held too).
  bool Hold(HANDLE writeEnd);
  void Release();
  bool held() const { return stream_ != nullptr; }
  // Writes all of it as WriteFile does: waits for room while the reader is slow.
  BOOL Write(const void* data, DWORD size, DWORD* done);
  // Writes what the pipe takes now, without waiting: `written` bytes, 0 when it is full. FALSE
  // with the last error (ERROR_NO_DATA: no reader left). Only where writes_now(); the first
  // write that finds it cannot be done (an old system) writes nothing and answers TRUE, and
  // writes_now() is false from then on.
  bool writes_now() const { return writes_now_; }
  BOOL WriteNow(const void* data, std::size_t size, std::size_t& written);
  // Whether a write of `size` bytes goes through now without waiting (false also for an object
  // that is no pipe). On the safe side: a pipe keeps its bytes in pages, and a page may be part
  // full. Only this writer may write meanwhile for the answer to hold.
  bool Takes(std::size_t size);

 private:
  std::shared_ptr<KernelObject> object_;
  Stream* stream_ = nullptr;
  ipc::PipeEnd* pipe_ = nullptr;  // the write end of a pipe, else null
  bool writes_now_ = false;
  int fd_ = -1;       // the object's descriptor, or -1
  int capacity_ = 0;  // the pipe's size in bytes, once known
};
}  // namespace win32
