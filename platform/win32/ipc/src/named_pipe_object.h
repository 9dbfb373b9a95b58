// The kernel objects behind named-pipe handles: a server instance (which accepts on the name's
// listening socket, shared by the instances of one process) and a client end. Both carry one
// connected SOCK_SEQPACKET socket, one packet per message.
#pragma once

#include <sys/socket.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pipe_end.h"
#include "run_dir.h"
#include "win32/handles.h"
#include "win32/stream.h"

namespace win32::ipc {

class MessagePipe : public KernelObject, public Stream {
 public:
  Stream* AsStream() override { return this; }
  const char* TypeName() const override { return "NamedPipe"; }
  void OnHandleClosed() override { wake_.Signal(); }

  BOOL Read(void* buffer, DWORD size, DWORD* done, LPOVERLAPPED ov) override;
  BOOL Write(const void* buffer, DWORD size, DWORD* done, LPOVERLAPPED ov) override;
  // The checked credentials of the process at the other end; false when not connected.
  bool Peer(ucred& c);
  // The client's supplementary groups as the connection reported them; false when it did not.
  bool PeerGroups(std::vector<gid_t>& groups);

 protected:
  // The connected socket, or -1 (server instance between clients).
  int Conn();
  // The last error for a call on an unconnected end.
  virtual DWORD NotConnectedError() const { return ERROR_PIPE_NOT_CONNECTED; }

  std::mutex lock_;  // guards conn_ and rest_
  Fd conn_;
  std::vector<char> rest_;  // the unread part of a message larger than the last read's buffer
  CloseWake wake_;
};

// What the instances of one pipe name in this process share.
struct PipeListener {
  Fd sock, lock;
  std::string path;
  DWORD maxInstances = 1;
  DWORD instances = 0;  // under the table lock
  bool restricted = false;  // only root and the accounts below may connect
  std::vector<uid_t> accounts;
  bool Admits(uid_t uid) const;
  ~PipeListener();
};

class NamedPipeServer : public MessagePipe {
 public:
  explicit NamedPipeServer(std::shared_ptr<PipeListener> l) : listener_(std::move(l)) {}
  ~NamedPipeServer() override;
  BOOL Connect();
  BOOL Disconnect();

 protected:
  DWORD NotConnectedError() const override { return ERROR_PIPE_LISTENING; }

 private:
  std::shared_ptr<PipeListener> listener_;
  bool hadClient_ = false;
};

class NamedPipeClient : public MessagePipe {
 public:
  explicit NamedPipeClient(Fd sock) { conn_ = std::move(sock); }
};

HANDLE OpenNamedPipeClient(std::u16string_view name);

}  // namespace win32::ipc
