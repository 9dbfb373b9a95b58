// What ReadFile and WriteFile need of the object behind a handle. Files implement it; other
// byte streams (pipes, mailslots) implement it beside their own kernel-object base, and return
// themselves from KernelObject::AsStream.
#pragma once

#include "win32/types.h"

typedef struct _OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  union {
    struct {
      DWORD Offset;
      DWORD OffsetHigh;
    };
    PVOID Pointer;
  };
  HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

namespace win32 {

class Stream {
 public:
  virtual ~Stream() = default;
  // Both answer FALSE with the last error set; `done` is always written.
  virtual BOOL Read(void* buffer, DWORD size, DWORD* done, LPOVERLAPPED ov) = 0;
  virtual BOOL Write(const void* buffer, DWORD size, DWORD* done, LPOVERLAPPED ov) = 0;
  virtual BOOL Flush() { return TRUE; }
};

}  // namespace win32

BOOL ReadFile(HANDLE h, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED ov);
BOOL WriteFile(HANDLE h, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED ov);
BOOL FlushFileBuffers(HANDLE h);
