#include "socket_stream.h"

#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>

namespace testing_server {

SocketInBuf::int_type SocketInBuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  for (;;) {
    const ssize_t n = recv(fd_, area_, sizeof area_, 0);
    if (n > 0) {
      setg(area_, area_, area_ + n);
      return traits_type::to_int_type(area_[0]);
    }
    if (n < 0 && errno == EINTR) continue;
    return traits_type::eof();
  }
}

SocketOutBuf::SocketOutBuf(int fd) : fd_(fd), area_(64 * 1024) {
  setp(area_.data(), area_.data() + area_.size());
}

SocketOutBuf::~SocketOutBuf() { SendPending(); }

bool SocketOutBuf::SendPending() {
  const char* p = pbase();
  std::size_t left = static_cast<std::size_t>(pptr() - pbase());
  bool ok = true;
  while (left > 0) {
    const ssize_t n = send(fd_, p, left, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  setp(area_.data(), area_.data() + area_.size());
  return ok;
}

SocketOutBuf::int_type SocketOutBuf::overflow(int_type c) {
  if (!SendPending()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int SocketOutBuf::sync() { return SendPending() ? 0 : -1; }

}  // namespace testing_server
