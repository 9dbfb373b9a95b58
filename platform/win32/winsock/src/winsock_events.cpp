/*
 * Ties a socket's poll state to a waitable event. WSAEventSelect stores the socket and mask in the
 * event object under the wait lock; the wait functions then test IsSignaled and take the
 * descriptor to poll from GetWaitSource. WSAEnumNetworkEvents polls again to tell which conditions
 * hold, and drops the one-time ones from the mask. Errors here go to SetLastError, not errno.
 */
#include "win32/winsock_events.h"

#include <poll.h>

#include <cerrno>

#include "win32/kernel_objects.h"

namespace {

// A manual-reset event that also counts as signalled while a selected socket condition holds.
class SocketEventObject : public win32::EventObject {
 public:
  SocketEventObject() : EventObject(true, false) {}

  // Under the wait lock.
  void Select(SOCKET s, long mask) {
    // Mask 0 drops the descriptor, leaving only the plain set/reset state.
    fd_ = mask ? s : -1;
    mask_ = mask;
  }
  long Mask() const { return mask_; }
  // Clears bits for good until the next Select: mask 0x31 (connect, read, close) becomes 0x21 once
  // FD_CONNECT is told.
  void Reported(long once) { mask_ &= ~once; }
  SOCKET Fd() const { return fd_; }

  bool IsSignaled(DWORD tid) override {
    // Two independent sources: resetting the event clears only the first, so unread data keeps a
    // selected FD_READ event signalled.
    return EventObject::IsSignaled(tid) || (fd_ >= 0 && Ready(fd_, mask_) != 0);
  }
  win32::WaitSource GetWaitSource() override {
    if (fd_ < 0) return {};
    return {fd_, PollEvents(mask_), -1};
  }

  static short PollEvents(long mask) {
    short ev = 0;
    if (mask & (FD_READ | FD_ACCEPT | FD_CLOSE)) ev |= POLLIN | POLLRDHUP;
    if (mask & (FD_WRITE | FD_CONNECT)) ev |= POLLOUT;
    if (mask & FD_OOB) ev |= POLLPRI;
    return ev;
  }
  // The selected events that hold for s now.
  static long Ready(SOCKET s, long mask) {
    pollfd p{s, PollEvents(mask), 0};
    // Zero timeout, so this never blocks, even under the wait lock. A failed poll counts as
    // nothing ready.
    if (::poll(&p, 1, 0) <= 0) return 0;
    const short r = p.revents;
    long ready = 0;
    if ((mask & FD_READ) && (r & POLLIN)) ready |= FD_READ;
    if ((mask & FD_ACCEPT) && (r & POLLIN)) ready |= FD_ACCEPT;
    if ((mask & FD_OOB) && (r & POLLPRI)) ready |= FD_OOB;
    if ((mask & FD_WRITE) && (r & POLLOUT)) ready |= FD_WRITE;
    // A failed connect also completes, so errors count here; poll reports POLLERR and POLLHUP
    // without being asked.
    if ((mask & FD_CONNECT) && (r & (POLLOUT | POLLERR | POLLHUP))) ready |= FD_CONNECT;
    if ((mask & FD_CLOSE) && (r & (POLLRDHUP | POLLHUP))) ready |= FD_CLOSE;
    return ready;
  }

 private:
  SOCKET fd_ = -1;
  long mask_ = 0;
};

std::shared_ptr<SocketEventObject> Lookup(WSAEVENT e) {
  // The shared_ptr keeps the object alive for the caller even if the handle is closed meanwhile.
  auto obj = win32::LookupHandleAs<SocketEventObject>(e);
  if (!obj) SetLastError(ERROR_INVALID_HANDLE);
  return obj;
}

}  // namespace

WSAEVENT WSACreateEvent() { return win32::InsertHandle(std::make_shared<SocketEventObject>()); }

// Lookup runs first, so a handle it rejects never reaches CloseHandle.
BOOL WSACloseEvent(WSAEVENT e) { return Lookup(e) ? CloseHandle(e) : FALSE; }
BOOL WSASetEvent(WSAEVENT e) { return Lookup(e) ? SetEvent(e) : FALSE; }
BOOL WSAResetEvent(WSAEVENT e) { return Lookup(e) ? ResetEvent(e) : FALSE; }

int WSAEventSelect(SOCKET s, WSAEVENT e, long mask) {
  auto obj = Lookup(e);
  if (!obj) return SOCKET_ERROR;
  u_long on = 1;
  // Done before the association, so a failure leaves the event's earlier selection intact. It also
  // runs for mask 0, so ending an association leaves the socket non-blocking.
  if (ioctlsocket(s, FIONBIO, &on) != 0) {
    SetLastError(win32::ErrnoToWsa(errno));
    return SOCKET_ERROR;
  }
  {
    auto lock = win32::LockWaitState();
    obj->Select(s, mask);
    win32::WakeWaiters(*obj);  // waiters pick up the new descriptor
  }
  return 0;
}

int WSAEnumNetworkEvents(SOCKET s, WSAEVENT e, LPWSANETWORKEVENTS events) {
  if (!events) {
    SetLastError(WSAEFAULT);
    return SOCKET_ERROR;
  }
  std::shared_ptr<SocketEventObject> obj;
  if (e) {
    obj = Lookup(e);
    if (!obj) return SOCKET_ERROR;
  }
  // Without an event, or with one tied to another socket, all six kinds are checked.
  long mask = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE;
  if (obj) {
    auto lock = win32::LockWaitState();
    if (obj->Fd() == s) mask = obj->Mask();
  }
  *events = {};
  events->lNetworkEvents = SocketEventObject::Ready(s, mask);
  if (events->lNetworkEvents & (FD_CONNECT | FD_CLOSE)) {
    // Reading SO_ERROR also clears it in the kernel, so it is fetched once and shared by both
    // slots; a refused connect yields WSAECONNREFUSED.
    int so_error = 0;
    socklen_t len = sizeof so_error;
    ::getsockopt(s, SOL_SOCKET, SO_ERROR, &so_error, &len);
    const int code = static_cast<int>(win32::ErrnoToWsa(so_error));
    if (events->lNetworkEvents & FD_CONNECT) events->iErrorCode[FD_CONNECT_BIT] = code;
    if (events->lNetworkEvents & FD_CLOSE) events->iErrorCode[FD_CLOSE_BIT] = code;
  }
  if (obj) {
    auto lock = win32::LockWaitState();
    // FD_READ, FD_WRITE, FD_OOB and FD_ACCEPT stay selected and can be reported again.
    obj->Reported(events->lNetworkEvents & (FD_CONNECT | FD_CLOSE));
  }
  if (obj) obj->Reset();
  return 0;
}

// The alertable flag is ignored; results pass through unchanged because the WSA_WAIT_* values
// equal the WAIT_* ones.
DWORD WSAWaitForMultipleEvents(DWORD count, const WSAEVENT* events, BOOL waitAll, DWORD timeout,
                               BOOL) {
  return WaitForMultipleObjects(count, events, waitAll, timeout);
}
