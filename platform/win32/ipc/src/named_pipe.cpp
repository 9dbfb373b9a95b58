/*
 * Carries Win32 message pipes over Unix SOCK_SEQPACKET sockets, one record per message.
 * CreateNamedPipeW makes one listening socket per name and process, and the instances created for
 * that name share it; an flock on "<path>.lock" marks the name as served, to this process and to
 * others. Connect takes one client off that socket, after which Read and Write move whole
 * messages, with the unread tail of a long one kept in rest_. Two locks are in play: g_tableLock
 * guards the listener table and instance counts, while a pipe's lock_ guards its connection and
 * tail. Failures reach callers as FALSE, or INVALID_HANDLE_VALUE, with the last error set.
 */
#include "win32/named_pipe.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include "named_pipe_object.h"
#include "win32/errors.h"
#include "win32/security.h"
#include "win32/scoped_generic.h"
#include "win32/utf.h"

namespace win32::ipc {
namespace {

constexpr std::u16string_view kPipePrefix = u"\\\\.\\pipe\\";
constexpr DWORD kDefaultWaitMs = 5000;

// The socket path of a pipe name (names are not case-sensitive); empty with the error set.
std::string PipePath(std::u16string_view name) {
  // The name must be longer than the nine-character prefix, so "\\.\pipe\" with nothing after it
  // is an invalid name.
  bool prefixed = name.size() > kPipePrefix.size();
  for (std::size_t i = 0; prefixed && i < kPipePrefix.size(); ++i)
    prefixed = LowerAscii(name[i]) == LowerAscii(kPipePrefix[i]);
  if (!prefixed) {
    SetLastError(ERROR_INVALID_NAME);
    return {};
  }
  std::u16string bare(name.substr(kPipePrefix.size()));
  if (bare.size() > 256) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return {};
  }
  // Server and client must arrive at the same file, so case is folded before the key is made:
  // "\\.\PIPE\Demo" and "\\.\pipe\demo" share one path.
  for (auto& c : bare) c = LowerAscii(c);
  std::string dir = RunFolder("pipe");
  if (dir.empty()) return {};
  return dir + "/" + NameKey(Utf16ToUtf8(bare));
}

std::mutex g_tableLock;
// Listeners of this process by socket path. The entries are weak, so the server instances alone
// keep a listener alive, and an expired entry simply locks to null and is replaced by the next
// create. The map is never destroyed, which keeps it usable while the process exits. Hold
// g_tableLock around every use.
std::map<std::string, std::weak_ptr<PipeListener>>& Listeners() {
  static auto* m = new std::map<std::string, std::weak_ptr<PipeListener>>;
  return *m;
}

// True while a live process serves the pipe whose socket is at path.
bool Served(const std::string& path) {
  // The lock file stays on disk after its server ends, so its existence proves nothing; only a
  // held flock does. A lock won here is dropped again when probe closes.
  Fd probe = OpenExistingRunFile(path + ".lock");
  if (!probe) return false;
  if (::flock(probe.get(), LOCK_EX | LOCK_NB) == 0) return false;
  return errno == EWOULDBLOCK;
}

}  // namespace

// Without a restriction everyone is admitted. With one, root still passes even when the list does
// not name it.
bool PipeListener::Admits(uid_t uid) const {
  return !restricted || uid == 0 || std::find(accounts.begin(), accounts.end(), uid) != accounts.end();
}

PipeListener::~PipeListener() {
  // The members, the lock among them, are destroyed after this body, so the name is still ours
  // during the unlink and a successor's socket cannot be hit. An empty path means setup never
  // finished, and then the socket file may belong to another process.
  if (!path.empty()) ::unlink(path.c_str());
}

// Hands out the bare descriptor so that callers can wait on it without holding lock_. It stays
// owned by conn_, and Disconnect may close it during the wait.
int MessagePipe::Conn() {
  std::lock_guard g(lock_);
  return conn_.get();
}

// The kernel recorded these credentials when the connection was made, so they do not follow later
// changes in the client.
bool MessagePipe::Peer(ucred& c) {
  std::lock_guard g(lock_);
  socklen_t len = sizeof c;
  return conn_ && ::getsockopt(conn_.get(), SOL_SOCKET, SO_PEERCRED, &c, &len) == 0;
}

bool MessagePipe::PeerGroups(std::vector<gid_t>& groups) {
  std::lock_guard g(lock_);
  if (!conn_) return false;
  groups.assign(64, 0);
  for (;;) {
    socklen_t len = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
    if (::getsockopt(conn_.get(), SOL_SOCKET, SO_PEERGROUPS, groups.data(), &len) == 0) {
      groups.resize(len / sizeof(gid_t));
      return true;
    }
    // On ERANGE the kernel stores the size it needs in len. A peer with 100 groups overflows the
    // first 64 entries (256 bytes), len comes back as 400, and the retry has room for 100.
    // Requiring len to have grown keeps the loop from spinning.
    if (errno != ERANGE || len <= groups.size() * sizeof(gid_t)) return false;
    groups.resize(len / sizeof(gid_t));
  }
}

BOOL MessagePipe::Read(void* buffer, DWORD size, DWORD* done, LPOVERLAPPED) {
  *done = 0;
  {
    std::lock_guard g(lock_);
    // The tail of an earlier message goes out before the socket is looked at, so message order
    // holds and the tail can still be read after the peer has closed.
    if (!rest_.empty()) {
      std::size_t n = std::min<std::size_t>(size, rest_.size());
      std::memcpy(buffer, rest_.data(), n);
      rest_.erase(rest_.begin(), rest_.begin() + static_cast<std::ptrdiff_t>(n));
      *done = static_cast<DWORD>(n);
      return rest_.empty() ? TRUE : Fail(ERROR_MORE_DATA);
    }
  }
  int fd = Conn();
  if (fd < 0) return Fail(NotConnectedError());
  for (;;) {
    // The wait runs without lock_, otherwise Disconnect could not get in to end it. That is why
    // the connection is compared again once the lock is held.
    int w = wake_.WaitFor(fd, POLLIN);
    if (w == 0) return Fail(ERROR_OPERATION_ABORTED);
    if (w < 0) return FailFromErrno();
    std::lock_guard g(lock_);
    if (conn_.get() != fd) return Fail(ERROR_PIPE_NOT_CONNECTED);  // disconnected meanwhile
    // The whole length of the next message, without taking it.
    ssize_t len = ::recv(fd, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    // Another reader may have taken the message between the wake-up and the lock; that shows as
    // EAGAIN and means waiting again. From here to the receive lock_ stays held, so the length
    // peeked belongs to the message taken.
    if (len < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (len < 0) return errno == ECONNRESET ? Fail(ERROR_BROKEN_PIPE) : FailFromErrno();
    if (len == 0) {
      char none;
      ::recv(fd, &none, 0, MSG_DONTWAIT);
      return Fail(ERROR_BROKEN_PIPE);  // writes of nothing send nothing: this is the end
    }
    if (static_cast<std::size_t>(len) <= size) {
      ssize_t n = ::recv(fd, buffer, size, MSG_DONTWAIT);
      if (n < 0) return FailFromErrno();
      *done = static_cast<DWORD>(n);
      return TRUE;
    }
    // A short receive on this socket type would discard the rest of the record, so a message that
    // does not fit is taken whole and split. For 10 bytes read with size 4, this call gives 4 with
    // ERROR_MORE_DATA and keeps 6; the next gives 4 with the same error, and the third gives 2 and
    // succeeds.
    std::vector<char> whole(static_cast<std::size_t>(len));
    ssize_t n = ::recv(fd, whole.data(), whole.size(), MSG_DONTWAIT);
    if (n < 0) return FailFromErrno();
    std::memcpy(buffer, whole.data(), size);
    rest_.assign(whole.begin() + size, whole.begin() + n);
    *done = size;
    return Fail(ERROR_MORE_DATA);
  }
}

BOOL MessagePipe::Write(const void* buffer, DWORD size, DWORD* done, LPOVERLAPPED) {
  *done = 0;
  int fd = Conn();
  if (fd < 0) return Fail(NotConnectedError());
  // An empty record would look like the end of the connection to the reader, so a write of nothing
  // succeeds without sending.
  if (size == 0) return TRUE;
  for (;;) {
    int w = wake_.WaitFor(fd, POLLOUT);
    if (w == 0) return Fail(ERROR_OPERATION_ABORTED);
    if (w < 0) return FailFromErrno();
    // A record is sent whole or not at all, so a retry never repeats part of a message.
    // MSG_NOSIGNAL turns a vanished reader into EPIPE instead of a signal that would end the
    // process.
    ssize_t n = ::send(fd, buffer, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n < 0) {
      if (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN) return Fail(ERROR_NO_DATA);
      if (errno == EMSGSIZE) return Fail(ERROR_INVALID_PARAMETER);
      return FailFromErrno();
    }
    *done = static_cast<DWORD>(n);
    return TRUE;
  }
}

NamedPipeServer::~NamedPipeServer() {
  // The count is shared by all instances of the name and is checked and raised by CreateNamedPipeW
  // under this same lock.
  std::lock_guard g(g_tableLock);
  if (listener_->instances) --listener_->instances;
}

// Waits for a client on the shared listening socket. A client that opened the pipe earlier is
// already queued there, so the call then returns TRUE at once; ERROR_PIPE_CONNECTED means this
// instance already has its client.
BOOL NamedPipeServer::Connect() {
  {
    std::lock_guard g(lock_);
    if (conn_) return Fail(ERROR_PIPE_CONNECTED);
    if (hadClient_) return Fail(ERROR_NO_DATA);  // disconnect first
  }
  for (;;) {
    int w = wake_.WaitFor(listener_->sock.get(), POLLIN);
    if (w == 0) return Fail(ERROR_OPERATION_ABORTED);
    if (w < 0) return FailFromErrno();
    int c = ::accept4(listener_->sock.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    // Several instances may wake for one client; those that lose the race get EAGAIN and go back
    // to waiting.
    if (c < 0 && (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED)) continue;
    if (c < 0) return FailFromErrno();
    Fd conn(c);
    ucred peer;
    socklen_t plen = sizeof peer;
    if (::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &peer, &plen) != 0 || !listener_->Admits(peer.uid))
      continue;  // an account the access list does not admit: turned away unanswered
    std::lock_guard g(lock_);
    conn_ = std::move(conn);
    hadClient_ = true;
    return TRUE;
  }
}

BOOL NamedPipeServer::Disconnect() {
  std::lock_guard g(lock_);
  // Closing a descriptor does not wake a thread polling it, but shutdown does. A blocked Read then
  // finds conn_ changed and reports ERROR_PIPE_NOT_CONNECTED.
  if (conn_) ::shutdown(conn_.get(), SHUT_RDWR);
  conn_ = Fd();
  // Otherwise the next client's first read would return the previous client's bytes.
  rest_.clear();
  hadClient_ = false;
  return TRUE;
}

HANDLE OpenNamedPipeClient(std::u16string_view name) {
  std::string path = PipePath(name);
  sockaddr_un addr;
  socklen_t len;
  if (path.empty() || !SocketAddress(path, addr, len)) return INVALID_HANDLE_VALUE;
  Fd s(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!s) {
    FailFromErrno();
    return INVALID_HANDLE_VALUE;
  }
  if (::connect(s.get(), reinterpret_cast<sockaddr*>(&addr), len) < 0) {
    // EAGAIN means the listener's queue is full. Every other failure, such as a missing socket or
    // one left by a dead server, is reported as not found, so a caller that must tell "absent"
    // from "starting up" also asks Served.
    SetLastError(errno == EAGAIN ? ERROR_PIPE_BUSY : ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return InsertHandle(std::make_shared<NamedPipeClient>(std::move(s)));
}

}  // namespace win32::ipc

HANDLE CreateNamedPipeW(LPCWSTR name, DWORD openMode, DWORD pipeMode, DWORD maxInstances,
                        DWORD, DWORD, DWORD, LPSECURITY_ATTRIBUTES sa) {
  using namespace win32::ipc;
  if (!name || maxInstances == 0 || maxInstances > PIPE_UNLIMITED_INSTANCES ||
      (openMode & PIPE_ACCESS_DUPLEX) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // Records keep message boundaries, so byte-type pipes are refused, as is the non-blocking mode.
  if (!(pipeMode & PIPE_TYPE_MESSAGE) || (pipeMode & PIPE_NOWAIT)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
  }
  std::string path = PipePath(name);
  sockaddr_un addr;
  socklen_t len;
  if (path.empty() || !SocketAddress(path, addr, len)) return INVALID_HANDLE_VALUE;

  const win32::PipeAccessList* access = nullptr;
  if (sa && sa->lpSecurityDescriptor) {
    access = static_cast<const win32::PipeAccessList*>(sa->lpSecurityDescriptor);
    // The descriptor is an untyped pointer; the tag shows that it really is a PipeAccessList
    // before its accounts are used.
    if (access->tag != win32::PipeAccessList::kTag) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
    }
  }

  std::lock_guard g(g_tableLock);
  // The first instance fixes the access list and the instance limit for the name. Later calls that
  // find a live listener have their arguments checked but join it unchanged.
  std::shared_ptr<PipeListener> l = Listeners()[path].lock();
  if (l && (openMode & FILE_FLAG_FIRST_PIPE_INSTANCE)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  if (!l) {
    l = std::make_shared<PipeListener>();
    // A list of this account alone closes the socket (and its lock) to the others outright.
    const bool ownOnly = access && std::all_of(access->accounts.begin(), access->accounts.end(),
                                               [](uid_t u) { return u == ::getuid(); });
    // A link or FIFO planted under the lock's name is refused, never followed.
    bool created = false;
    l->lock = OpenRunFile(path + ".lock", ownOnly ? 0600 : 0666, created);
    if (!l->lock) return INVALID_HANDLE_VALUE;
    // This lock must come before the unlink below: holding it proves that no live server owns the
    // socket file, so only a leftover can be removed.
    if (::flock(l->lock.get(), LOCK_EX | LOCK_NB) < 0) {
      SetLastError(ERROR_ACCESS_DENIED);  // served by another process
      return INVALID_HANDLE_VALUE;
    }
    l->sock = Fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    ::unlink(path.c_str());  // left by a server that died
    if (!l->sock || ::bind(l->sock.get(), reinterpret_cast<sockaddr*>(&addr), len) < 0 ||
        ::listen(l->sock.get(), static_cast<int>(maxInstances)) < 0) {
      win32::FailFromErrno();
      return INVALID_HANDLE_VALUE;
    }
    // An empty list is restricted too: all_of holds for no accounts, so the files get mode 0600,
    // and Admits then lets in root alone.
    if (access) {
      l->restricted = true;
      l->accounts = access->accounts;
    }
    ::chmod(path.c_str(), ownOnly ? 0600 : 0666);
    // Set only after bind and listen have succeeded, because the destructor unlinks whatever path
    // names.
    l->path = path;
    l->maxInstances = maxInstances;
    Listeners()[path] = l;
  }
  // With a limit of 2, a third create fails while both instances live and works again once one of
  // them is destroyed.
  if (l->instances >= l->maxInstances) {
    SetLastError(ERROR_PIPE_BUSY);
    return INVALID_HANDLE_VALUE;
  }
  ++l->instances;
  SetLastError(ERROR_SUCCESS);
  return win32::InsertHandle(std::make_shared<NamedPipeServer>(l), sa && sa->bInheritHandle);
}

HANDLE CreateNamedPipeA(LPCSTR name, DWORD openMode, DWORD pipeMode, DWORD maxInstances,
                        DWORD outBufferSize, DWORD inBufferSize, DWORD defaultTimeout,
                        LPSECURITY_ATTRIBUTES sa) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // Narrow names are taken as UTF-8.
  return CreateNamedPipeW(win32::Utf8ToUtf16(name).c_str(), openMode, pipeMode, maxInstances,
                          outBufferSize, inBufferSize, defaultTimeout, sa);
}

BOOL ConnectNamedPipe(HANDLE pipe, LPOVERLAPPED ov) {
  if (ov) return win32::Fail(ERROR_NOT_SUPPORTED);
  auto p = win32::LookupHandleAs<win32::ipc::NamedPipeServer>(pipe);
  if (!p) return FALSE;
  return p->Connect();
}

BOOL DisconnectNamedPipe(HANDLE pipe) {
  auto p = win32::LookupHandleAs<win32::ipc::NamedPipeServer>(pipe);
  if (!p) return FALSE;
  return p->Disconnect();
}

// TRUE means that some process serves the name, not that an instance is free, so the open that
// follows can still report ERROR_PIPE_BUSY.
BOOL WaitNamedPipeW(LPCWSTR name, DWORD timeout) {
  if (!name) return win32::Fail(ERROR_INVALID_PARAMETER);
  std::string path = win32::ipc::PipePath(name);
  if (path.empty()) return FALSE;
  using Clock = std::chrono::steady_clock;
  DWORD ms = timeout == NMPWAIT_USE_DEFAULT_WAIT ? win32::ipc::kDefaultWaitMs : timeout;
  auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (win32::ipc::Served(path)) return TRUE;
    // The deadline is tested after the probe, so even the shortest timeout looks once. With 50 ms
    // the probes fall at about 0, 20, 40 and 60 ms, and the last one gives up. For an endless wait
    // the computed deadline is ignored.
    if (ms != NMPWAIT_WAIT_FOREVER && Clock::now() >= deadline) return win32::Fail(ERROR_SEM_TIMEOUT);
    // No descriptor announces a new server; look again shortly.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

BOOL WaitNamedPipeA(LPCSTR name, DWORD timeout) {
  if (!name) return win32::Fail(ERROR_INVALID_PARAMETER);
  return WaitNamedPipeW(win32::Utf8ToUtf16(name).c_str(), timeout);
}

BOOL SetNamedPipeHandleState(HANDLE pipe, LPDWORD mode, LPDWORD, LPDWORD) {
  auto p = win32::LookupHandleAs<win32::ipc::MessagePipe>(pipe);
  if (!p) return FALSE;
  // Blocking message reads are the only mode there is, so asking for it succeeds without changing
  // anything. A null mode is accepted as well.
  if (mode && *mode != (PIPE_READMODE_MESSAGE | PIPE_WAIT)) return win32::Fail(ERROR_NOT_SUPPORTED);
  return TRUE;
}

BOOL TransactNamedPipe(HANDLE pipe, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                       LPDWORD read, LPOVERLAPPED ov) {
  if (read) *read = 0;
  if (ov) return win32::Fail(ERROR_NOT_SUPPORTED);
  auto p = win32::LookupHandleAs<win32::ipc::MessagePipe>(pipe);
  if (!p) return FALSE;
  if ((!in && inSize) || (!out && outSize)) return win32::Fail(ERROR_INVALID_PARAMETER);
  DWORD done = 0;
  if (!p->Write(in, inSize, &done, nullptr)) return FALSE;
  // Takes the next message as the reply, so a tail left by an earlier long reply must be read out
  // first.
  BOOL ok = p->Read(out, outSize, &done, nullptr);
  // Stored on failure too: with ERROR_MORE_DATA the buffer is full and the rest of the reply waits
  // for a later Read on the same handle.
  if (read) *read = done;
  return ok;
}

BOOL CallNamedPipeW(LPCWSTR name, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                    LPDWORD read, DWORD timeout) {
  using Clock = std::chrono::steady_clock;
  if (read) *read = 0;
  if (!name) return win32::Fail(ERROR_INVALID_PARAMETER);
  const std::string path = win32::ipc::PipePath(name);
  if (path.empty()) return FALSE;
  const DWORD ms = timeout == NMPWAIT_USE_DEFAULT_WAIT ? win32::ipc::kDefaultWaitMs : timeout;
  // The deadline covers getting a connection only, not the exchange that follows.
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  win32::ScopedHandle h;
  // No server of the name: fails at once. A busy one (or one still setting up): waits.
  while (h.reset(win32::ipc::OpenNamedPipeClient(name)), !h) {
    const DWORD error = GetLastError();
    if (error != ERROR_PIPE_BUSY && (error != ERROR_FILE_NOT_FOUND || !win32::ipc::Served(path)))
      return FALSE;
    if (ms != NMPWAIT_WAIT_FOREVER && Clock::now() >= deadline) return win32::Fail(ERROR_SEM_TIMEOUT);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  BOOL ok = TransactNamedPipe(h.get(), in, inSize, out, outSize, read, nullptr);
  // Saved because closing the handle may change the last error. The close also drops any unread
  // tail, so after ERROR_MORE_DATA the rest of the reply is gone.
  const DWORD error = GetLastError();
  h.reset();
  SetLastError(ok ? ERROR_SUCCESS : error);
  return ok;
}

BOOL CallNamedPipeA(LPCSTR name, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                    LPDWORD read, DWORD timeout) {
  if (!name) return win32::Fail(ERROR_INVALID_PARAMETER);
  return CallNamedPipeW(win32::Utf8ToUtf16(name).c_str(), in, inSize, out, outSize, read, timeout);
}

BOOL GetNamedPipeClientProcessId(HANDLE pipe, ULONG* clientProcessId) {
  auto p = win32::LookupHandleAs<win32::ipc::NamedPipeServer>(pipe);
  if (!p) return FALSE;
  if (!clientProcessId) return win32::Fail(ERROR_INVALID_PARAMETER);
  ucred c;
  // The id is the one recorded at connect time, so it can name a process that has since ended.
  if (!p->Peer(c)) return win32::Fail(ERROR_PIPE_NOT_CONNECTED);
  *clientProcessId = static_cast<ULONG>(c.pid);
  return TRUE;
}

namespace {

// An account's groups from the system's group data: its primary group and those that list it.
std::vector<gid_t> AccountGroups(uid_t uid, gid_t gid) {
  passwd pw, *res = nullptr;
  char buf[2048];
  // A failed lookup falls back to the one group already known, here and below.
  if (getpwuid_r(uid, &pw, buf, sizeof buf, &res) != 0 || !res) return {gid};
  int n = 64;
  std::vector<gid_t> groups(64);
  // When the array is too small, n is set to the number needed: for an account in 80 groups the
  // first call fails with n at 80 and the second fills them.
  if (getgrouplist(pw.pw_name, gid, groups.data(), &n) < 0) {
    groups.resize(static_cast<std::size_t>(n));
    if (getgrouplist(pw.pw_name, gid, groups.data(), &n) < 0) return {gid};
  }
  groups.resize(static_cast<std::size_t>(std::max(n, 0)));
  return groups;
}

}  // namespace

BOOL ImpersonateNamedPipeClient(HANDLE pipe) {
  auto p = win32::LookupHandleAs<win32::ipc::NamedPipeServer>(pipe);
  if (!p) return FALSE;
  ucred c;
  if (!p->Peer(c)) return win32::Fail(ERROR_CANNOT_IMPERSONATE);
  std::vector<gid_t> groups;
  // The groups the client process really held come first; the account database, which may differ
  // from them, is asked only when the kernel cannot supply them.
  if (!p->PeerGroups(groups)) groups = AccountGroups(c.uid, c.gid);
  const std::vector<unsigned> list(groups.begin(), groups.end());
  return win32::ImpersonateAccount(c.uid, c.gid, list) ? TRUE : FALSE;
}
