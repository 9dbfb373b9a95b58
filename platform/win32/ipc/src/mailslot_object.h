// The kernel objects behind mailslot handles: the server's bound datagram socket and a client's
// socket connected to it. One datagram is one message.
#pragma once

#include <atomic>
#include <string>

#include "pipe_end.h"
#include "run_dir.h"
#include "win32/handles.h"
#include "win32/stream.h"

namespace win32::ipc {

class MailslotServer : public KernelObject, public Stream {
 public:
  Stream* AsStream() override { return this; }
  MailslotServer(Fd sock, Fd lock, std::string path, DWORD maxMessage, DWORD readTimeout)
      : sock_(std::move(sock)), lock_(std::move(lock)), path_(std::move(path)),
        maxMessage_(maxMessage), readTimeout_(readTimeout) {}
  ~MailslotServer() override;
  const char* TypeName() const override { return "Mailslot"; }
  void OnHandleClosed() override { wake_.Signal(); }

  BOOL Read(void* buffer, DWORD size, DWORD* done, LPOVERLAPPED ov) override;
  // Read, also giving the writer's process id (0 when the kernel sent no credentials).
  BOOL ReadFrom(void* buffer, DWORD size, DWORD* done, DWORD* senderPid);
  BOOL Write(const void* buffer, DWORD size, DWORD* done, LPOVERLAPPED ov) override;
  BOOL GetInfo(DWORD* maxMessage, DWORD* nextSize, DWORD* count, DWORD* readTimeout);
  void SetReadTimeout(DWORD ms) { readTimeout_ = ms; }

 private:
  Fd sock_, lock_;
  std::string path_;
  DWORD maxMessage_;
  std::atomic<DWORD> readTimeout_;
  CloseWake wake_;
};

class MailslotClient : public KernelObject, public Stream {
 public:
  Stream* AsStream() override { return this; }
  explicit MailslotClient(Fd sock) : sock_(std::move(sock)) {}
  const char* TypeName() const override { return "Mailslot"; }
  int NativeFd() const override { return sock_.get(); }

  BOOL Read(void* buffer, DWORD size, DWORD* done, LPOVERLAPPED ov) override;
  BOOL Write(const void* buffer, DWORD size, DWORD* done, LPOVERLAPPED ov) override;

 private:
  Fd sock_;
};

// CreateFile of "\\.\mailslot\<name>" for writing; null with the last error set.
HANDLE OpenMailslotClient(std::u16string_view name, DWORD access, DWORD disposition);

}  // namespace win32::ipc
