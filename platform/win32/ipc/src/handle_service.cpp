/*
 * Copies handles within a process and moves pipe and mailslot-client descriptors between processes
 * over Unix stream sockets. A listener thread accepts connections and gives each to a short-lived
 * thread, which answers one request: a pull sends a descriptor out, a push takes one in.
 * DuplicateHandle first obtains the object, by local lookup or by pull, then inserts it here or
 * pushes it on, so a copy between two other processes passes through this one. Client and server
 * must agree on the fixed record layouts, and both look at the credentials that the kernel holds
 * for the socket. The rest reports who is at the other end of a pipe and which account runs a
 * process.
 */
#include "handle_service.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#include "mailslot_object.h"
#include "named_pipe_object.h"
#include "pipe_end.h"
#include "run_dir.h"
#include "win32/duplicate_handle.h"
#include "win32/errors.h"
#include "win32/process.h"
#include "win32/scoped_generic.h"

namespace win32::ipc {
namespace {

constexpr std::uint32_t kMagic = 0x31534856;  // "VHS1"
constexpr std::uint32_t kOpPull = 1, kOpPush = 2;
// Five 32-bit words are used: magic at 0, operation at 4, value at 8, options at 12, inherit at
// 16. The last four bytes stay zero. SendRequest and Serve must change together.
constexpr std::size_t kRequestSize = 24;
// Error code at 0, value at 4, last four bytes zero. The value is a TransferKind in the answer to
// a pull and the new handle value in the answer to a push.
constexpr std::size_t kReplySize = 12;
constexpr int kIoTimeoutMs = 5000;

std::string ServicePath(DWORD pid) {
  std::string dir = RunFolder("handles");
  if (dir.empty()) return {};
  return dir + "/" + std::to_string(pid);
}

// Same account, or root on either side.
bool Trusted(const ucred& c) {
  uid_t me = ::geteuid();
  // With effective uid 1000 here, peers 1000 and 0 pass and 1001 does not; when this process runs
  // as root, any uid passes.
  return c.uid == me || c.uid == 0 || me == 0;
}

// Reads what the kernel recorded for the connection, so the peer cannot choose these values by
// what it writes into a record.
bool PeerCred(int sock, ucred& c) {
  socklen_t len = sizeof c;
  return ::getsockopt(sock, SOL_SOCKET, SO_PEERCRED, &c, &len) == 0;
}

void SetTimeouts(int sock) {
  // Whole seconds only: 5000 gives 5 s. A constant below 1000 would give 0, which the socket
  // options take as no time-out at all, and a silent peer could then hold a serving thread for
  // good.
  timeval tv{kIoTimeoutMs / 1000, 0};
  ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Sends one record with an optional descriptor.
bool SendRecord(int sock, const unsigned char* data, std::size_t size, int fd) {
  iovec iov{const_cast<unsigned char*>(data), size};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  // Control data is attached only when there is a descriptor to send. The kernel gives the
  // receiver its own copy, so the caller keeps fd and still has to close it.
  if (fd >= 0) {
    std::memset(control, 0, sizeof control);
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
  }
  ssize_t n;
  // MSG_NOSIGNAL turns a vanished peer into an error return; without it the process would get
  // SIGPIPE.
  do n = ::sendmsg(sock, &msg, MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(size);
}

// Receives one record of exactly size bytes and at most one descriptor (into fd).
bool RecvRecord(int sock, unsigned char* data, std::size_t size, Fd& fd) {
  iovec iov{data, size};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  // There is room for four descriptors although one is expected, so that extras arrive and can be
  // closed below; when even more were sent, MSG_CTRUNC makes the record fail.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n;
  // The socket is a byte stream, so MSG_WAITALL is what asks for the whole record in one call. The
  // receive time-out can still cut it short, and the length test at the end catches that.
  do n = ::recvmsg(sock, &msg, MSG_CMSG_CLOEXEC | MSG_WAITALL);
  while (n < 0 && errno == EINTR);
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    // Payload length divided by the descriptor size: with a 16-byte aligned header and cmsg_len
    // 24, 8 / 4 gives two descriptors.
    std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int f;
      std::memcpy(&f, CMSG_DATA(c) + i * sizeof(int), sizeof f);
      if (!fd)
        fd = Fd(f);
      else
        ::close(f);  // more than was asked for
    }
  }
  // A descriptor may already be in fd when this is false; the caller's Fd closes it.
  return n == static_cast<ssize_t>(size) && !(msg.msg_flags & MSG_CTRUNC);
}

void Reply(int sock, DWORD error, std::uint32_t value, int fd = -1) {
  unsigned char r[kReplySize] = {};
  PutU32(r, error);
  PutU32(r + 4, value);
  SendRecord(sock, r, sizeof r, fd);
}

// Handles one request per connection. Records that are short or have the wrong magic get no
// answer, and the client then sees a failed receive; later refusals are sent as an error code.
void Serve(int sock) {
  SetTimeouts(sock);
  ucred peer;
  unsigned char rq[kRequestSize];
  Fd fd;
  if (!PeerCred(sock, peer) || !RecvRecord(sock, rq, sizeof rq, fd) || GetU32(rq) != kMagic)
    return;
  if (!Trusted(peer)) return Reply(sock, ERROR_ACCESS_DENIED, 0);
  std::uint32_t op = GetU32(rq + 4), value = GetU32(rq + 8), options = GetU32(rq + 12);
  bool inherit = GetU32(rq + 16) != 0;
  if (op == kOpPull) {
    HANDLE h = HandleFromValue(value);
    auto obj = LookupHandle(h);
    if (!obj) return Reply(sock, ERROR_INVALID_HANDLE, 0);
    TransferKind kind;
    // f still belongs to obj, and the local shared pointer keeps it open until the reply has been
    // sent, even if another thread closes the handle.
    int f = TransferableFd(obj, kind);
    if (f < 0) return Reply(sock, ERROR_NOT_SUPPORTED, 0);
    Reply(sock, 0, static_cast<std::uint32_t>(kind), f);
    // The source goes only once the taker confirms that it holds the copy.
    unsigned char ack[4];
    Fd none;
    // A taker that dies or stays silent past the time-out sends no ack, and the source handle then
    // stays open.
    if ((options & DUPLICATE_CLOSE_SOURCE) && RecvRecord(sock, ack, sizeof ack, none) &&
        GetU32(ack) == 0)
      CloseHandle(h);
    return;
  }
  if (op == kOpPush) {
    // The value is a number from the wire; the range 1 to 3 matches TransferKind and has to grow
    // with it before the cast below.
    if (!fd || value < 1 || value > 3) return Reply(sock, ERROR_INVALID_PARAMETER, 0);
    // Ownership of the descriptor passes to the new object. The peer goes along so that
    // GetPipePeer can later name the process that handed over a pipe end.
    auto obj = MakeTransferred(static_cast<TransferKind>(value), fd.release(), peer);
    HANDLE h = InsertHandle(std::move(obj), inherit);
    return Reply(sock, 0, HandleValue(h));
  }
  Reply(sock, ERROR_INVALID_FUNCTION, 0);
}

// Connections being served at once; a peer that connects and then stays silent holds one for
// at most the I/O time-out, and never the peers behind it.
constexpr int kMaxServing = 64;
std::atomic<int> g_serving{0};

void Listen(int listener) {
  for (;;) {
    int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    Fd conn(c);
    if (g_serving.load() >= kMaxServing) continue;  // closed unanswered: the peer sees a broken pipe
    // Counted before the thread starts, so the next turn of the loop already sees this connection.
    // The thread counts it off when it is done.
    ++g_serving;
    const int fd = conn.release();
    try {
      std::thread([fd] {
        Fd own(fd);
        Serve(own.get());
        --g_serving;
      }).detach();
    } catch (const std::system_error&) {
      ::close(fd);
      // No thread was started, so neither its Fd nor its decrement will run; both are made up for
      // here.
      --g_serving;
    }
  }
}

std::mutex g_startLock;
// Guarded by g_startLock and set only after the listener runs, so a failed start is tried again by
// the next call.
std::string g_servicePath;  // where the running listener is (the root may change, in tests)

// Connects to the handle service of process pid and checks who answers.
Fd Connect(DWORD pid, ucred& peer) {
  std::string path = ServicePath(pid);
  sockaddr_un addr;
  socklen_t len;
  if (path.empty() || !SocketAddress(path, addr, len)) return {};
  Fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s) {
    FailFromErrno();
    return {};
  }
  if (::connect(s.get(), reinterpret_cast<sockaddr*>(&addr), len) < 0) {
    // No service there: the process does not exist or never offered a handle.
    SetLastError(ERROR_INVALID_HANDLE);
    return {};
  }
  // The pid must match too: the path only says which process should be listening, while the
  // credentials say which one is.
  if (!PeerCred(s.get(), peer) || static_cast<DWORD>(peer.pid) != pid || !Trusted(peer)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return {};
  }
  SetTimeouts(s.get());
  return s;
}

bool SendRequest(int sock, std::uint32_t op, std::uint32_t value, DWORD options, bool inherit,
                 int fd) {
  unsigned char rq[kRequestSize] = {};
  PutU32(rq, kMagic);
  PutU32(rq + 4, op);
  PutU32(rq + 8, value);
  PutU32(rq + 12, options);
  PutU32(rq + 16, inherit ? 1 : 0);
  return SendRecord(sock, rq, sizeof rq, fd);
}

}  // namespace

bool StartHandleService() {
  std::lock_guard g(g_startLock);
  DWORD self = static_cast<DWORD>(::getpid());
  std::string path = ServicePath(self);
  // The path contains the process id, so a forked child that inherited this string does not match
  // it and starts its own listener. A socket file that has been removed also leads to a new start,
  // since nobody could connect any more.
  if (!path.empty() && path == g_servicePath) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return true;
  }
  sockaddr_un addr;
  socklen_t len;
  if (path.empty() || !SocketAddress(path, addr, len)) return false;
  Fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s) return FailFromErrno();
  ::unlink(path.c_str());  // left by an ended process that had this id
  if (::bind(s.get(), reinterpret_cast<sockaddr*>(&addr), len) < 0 || ::listen(s.get(), 16) < 0)
    return FailFromErrno();
  ::chmod(path.c_str(), 0666);  // peers are checked by their credentials
  std::thread(Listen, s.release()).detach();
  g_servicePath = path;
  return true;
}

// The returned descriptor is borrowed: obj must stay alive while it is used. With -1, kind is left
// unset.
int TransferableFd(const std::shared_ptr<KernelObject>& obj, TransferKind& kind) {
  if (auto p = std::dynamic_pointer_cast<PipeEnd>(obj)) {
    kind = p->readEnd() ? TransferKind::kPipeRead : TransferKind::kPipeWrite;
    return p->NativeFd();
  }
  if (auto m = std::dynamic_pointer_cast<MailslotClient>(obj)) {
    kind = TransferKind::kMailslotClient;
    return m->NativeFd();
  }
  return -1;
}

std::shared_ptr<KernelObject> MakeTransferred(TransferKind kind, int fd, const ucred& from) {
  // Only pipe ends remember the sender; for a mailslot client, from is not used.
  if (kind == TransferKind::kMailslotClient) return std::make_shared<MailslotClient>(Fd(fd));
  auto p = std::make_shared<PipeEnd>(Fd(fd), kind == TransferKind::kPipeRead);
  p->SetPeer(from);
  return p;
}

// Takes a copy of handle value out of process pid.
std::shared_ptr<KernelObject> Pull(DWORD pid, std::uint32_t value, DWORD options) {
  ucred peer;
  Fd s = Connect(pid, peer);
  if (!s) return nullptr;
  unsigned char r[kReplySize];
  Fd fd;
  if (!SendRequest(s.get(), kOpPull, value, options, false, -1) ||
      !RecvRecord(s.get(), r, sizeof r, fd)) {
    SetLastError(ERROR_BROKEN_PIPE);
    return nullptr;
  }
  DWORD err = GetU32(r);
  std::uint32_t kind = GetU32(r + 4);
  // A success reply without a descriptor, or with a kind outside the enum, must not reach the cast
  // below.
  if (err == 0 && (!fd || kind < 1 || kind > 3)) err = ERROR_INVALID_DATA;
  if (err) {
    SetLastError(err);
    return nullptr;
  }
  // Zero means that the copy has arrived. It is sent for every pull, but the service waits for it
  // only with DUPLICATE_CLOSE_SOURCE, so a failed send is no error here.
  unsigned char ack[4] = {};
  SendRecord(s.get(), ack, sizeof ack, -1);
  return MakeTransferred(static_cast<TransferKind>(kind), fd.release(), peer);
}

// Hands obj to process pid; its new handle value there.
bool Push(DWORD pid, const std::shared_ptr<KernelObject>& obj, bool inherit, std::uint32_t& value) {
  TransferKind kind;
  int f = TransferableFd(obj, kind);
  if (f < 0) return Fail(ERROR_NOT_SUPPORTED);
  ucred peer;
  Fd s = Connect(pid, peer);
  if (!s) return false;
  unsigned char r[kReplySize];
  Fd none;
  if (!SendRequest(s.get(), kOpPush, static_cast<std::uint32_t>(kind), 0, inherit, f) ||
      !RecvRecord(s.get(), r, sizeof r, none))
    return Fail(ERROR_BROKEN_PIPE);
  // value is written only on success; on failure the caller's variable keeps what it had.
  if (DWORD err = GetU32(r)) return Fail(err);
  value = GetU32(r + 4);
  return true;
}

}  // namespace win32::ipc

namespace {

// The process id behind a process handle (the pseudo-handle included), or 0.
DWORD ProcessIdOf(HANDLE process) {
  if (process == GetCurrentProcess()) return GetCurrentProcessId();
  return GetProcessId(process);
}

// A copy of obj for a second handle in this process. Pipe ends get their own descriptor, so
// that closing one handle does not end reads on the other.
std::shared_ptr<win32::KernelObject> LocalCopy(const std::shared_ptr<win32::KernelObject>& obj) {
  using namespace win32::ipc;
  if (auto p = std::dynamic_pointer_cast<PipeEnd>(obj)) {
    Fd fd(::fcntl(p->NativeFd(), F_DUPFD_CLOEXEC, 0));
    if (!fd) {
      win32::FailFromErrno();
      return nullptr;
    }
    auto copy = std::make_shared<PipeEnd>(std::move(fd), p->readEnd());
    // The copy answers GetPipePeer as the original does.
    if (p->peer()) copy->SetPeer(*p->peer());
    return copy;
  }
  // Other kinds share one object, so both handles see the same state.
  return obj;
}

}  // namespace

BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE sourceHandle, HANDLE targetProcess,
                     LPHANDLE targetHandle, DWORD, BOOL inheritHandle, DWORD options) {
  using namespace win32::ipc;
  // Cleared first, so that a failed call leaves no stale handle with the caller.
  if (targetHandle) *targetHandle = nullptr;
  DWORD self = GetCurrentProcessId();
  DWORD src = ProcessIdOf(sourceProcess);
  DWORD dst = ProcessIdOf(targetProcess);
  if (!src || !dst) return win32::Fail(ERROR_INVALID_HANDLE);
  // Started even for a purely local copy, so that other processes can reach this one's handles
  // from then on.
  if (!StartHandleService()) return FALSE;
  const bool closeSource = options & DUPLICATE_CLOSE_SOURCE;

  std::shared_ptr<win32::KernelObject> obj;
  if (src == self) {
    // The pseudo-handle stands for no table entry, so a real process handle is opened. It closes
    // at the end of this block, while obj keeps the object alive.
    if (sourceHandle == GetCurrentProcess()) {
      const win32::ScopedHandle real(OpenProcess(PROCESS_ALL_ACCESS, FALSE, self));
      obj = win32::LookupHandle(real.get());
    } else
      obj = win32::LookupHandle(sourceHandle);
    if (!obj) return FALSE;
  } else {
    // The options travel with the request because the source handle lives in the other process,
    // and its service does the closing.
    obj = Pull(src, HandleValue(sourceHandle), options);
    if (!obj) return FALSE;
  }

  if (dst == self) {
    // A pulled object already has a descriptor of its own and needs no second copy.
    if (src == self) {
      obj = LocalCopy(obj);
      if (!obj) return FALSE;
    }
    HANDLE h = win32::InsertHandle(std::move(obj), inheritHandle);
    if (targetHandle) *targetHandle = h;
  } else {
    std::uint32_t value = 0;
    if (!Push(dst, obj, inheritHandle, value)) return FALSE;
    if (targetHandle) *targetHandle = HandleFromValue(value);
  }
  // Last, so that a local source stays open when any step above fails. For a remote source the
  // pull has dealt with it.
  if (closeSource && src == self) CloseHandle(sourceHandle);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

namespace win32 {

namespace {
std::string UserName(uid_t uid) {
  passwd pw, *res = nullptr;
  char buf[4096];
  // A missing account gives return value 0 with res null, so both are tested; uid 54321 without an
  // entry yields "54321".
  if (::getpwuid_r(uid, &pw, buf, sizeof buf, &res) == 0 && res) return res->pw_name;
  return std::to_string(uid);
}
}  // namespace

bool GetPipePeer(HANDLE pipe, PeerIdentity& peer) {
  auto obj = LookupHandle(pipe);
  if (!obj) return false;
  ucred c;
  // An anonymous end has only the peer stored at its transfer, while a message pipe is asked for
  // its current connection.
  if (auto p = std::dynamic_pointer_cast<ipc::PipeEnd>(obj)) {
    if (!p->peer()) return Fail(ERROR_PIPE_NOT_CONNECTED);
    c = *p->peer();
  } else if (auto m = std::dynamic_pointer_cast<ipc::MessagePipe>(obj)) {
    if (!m->Peer(c)) return Fail(ERROR_PIPE_NOT_CONNECTED);
  } else {
    return Fail(ERROR_INVALID_HANDLE);
  }
  peer.processId = static_cast<DWORD>(c.pid);
  peer.uid = c.uid;
  peer.userName = UserName(c.uid);
  return true;
}

bool GetProcessIdentity(DWORD processId, PeerIdentity& identity) {
  std::ifstream status("/proc/" + std::to_string(processId) + "/status");
  std::string line;
  while (status && std::getline(status, line)) {
    // For a process that does not exist the file does not open, the loop never runs and the call
    // ends in the failure below.
    if (line.rfind("Uid:", 0) != 0) continue;
    std::istringstream in(line.substr(4));
    unsigned long uid;
    // The line lists real, effective, saved and file system uid; the first, real one is taken.
    // From "Uid: 1000 0 0 0" it reads 1000.
    if (!(in >> uid)) break;
    identity.processId = processId;
    identity.uid = static_cast<uid_t>(uid);
    identity.userName = UserName(identity.uid);
    return true;
  }
  return Fail(ERROR_INVALID_PARAMETER);
}

}  // namespace win32
