#include "serviceprovider/socket_stream.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

namespace sp {

namespace {

constexpr std::size_t kSocketErrorTextMax = 511;

// Waits without limit until the socket is ready for `events` or reports an error or hang-up.
// False when the wait itself fails.
// Waits until the socket is ready; with an interval, false also once `alive` answers false
// after a wait of that length.
bool WaitReady(SOCKET s, short events, int interval_ms = -1,
               const std::function<bool()>& alive = {}) {
  pollfd p{s, events, 0};
  for (;;) {
    int r = ::poll(&p, 1, alive ? interval_ms : -1);
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
    if (r == 0 && !alive()) {
      errno = ETIMEDOUT;
      return false;
    }
  }
}

}  // namespace

socket_exception::socket_exception(const std::string& text) : text_(text.substr(0, kSocketErrorTextMax)) {}

socket_exception socket_exception::Format(const char* format, ...) {
  char text[kSocketErrorTextMax + 1];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return socket_exception(text);
}

network_error::network_error(std::uint32_t code)
    : code_(code), text_("network_error " + std::to_string(code)) {}

// ---- osockbuf

osockbuf::~osockbuf() { flush_pending(); }

std::streambuf* osockbuf::setbuf(char_type* buffer, std::streamsize size) {
  flush_pending();
  if (buffer && size > 0)
    setp(buffer, buffer + size);
  else
    setp(nullptr, nullptr);
  return this;
}

bool osockbuf::send_all(const char* data, std::size_t size) {
  while (size > 0) {
    if (!WaitReady(socket_, POLLOUT)) return false;
    ssize_t n = ::send(socket_, data, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool osockbuf::flush_pending() {
  const std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
  if (pending == 0) return true;
  const bool ok = send_all(pbase(), pending);
  setp(pbase(), epptr());  // the put area is emptied either way
  return ok;
}

osockbuf::int_type osockbuf::overflow(int_type c) {
  if (!flush_pending()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  if (pbase() == nullptr) {
    const char ch = traits_type::to_char_type(c);
    return send_all(&ch, 1) ? c : traits_type::eof();
  }
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

int osockbuf::sync() { return flush_pending() ? 0 : -1; }

// ---- isockbuf

std::streambuf* isockbuf::setbuf(char_type* buffer, std::streamsize size) {
  if (buffer_ == nullptr && buffer && size > 0) {
    buffer_ = buffer;
    size_ = size;
    setg(buffer_, buffer_, buffer_);
  }
  return this;
}

std::streamsize isockbuf::showmanyc() { return buffer_ ? egptr() - gptr() : 0; }

isockbuf::int_type isockbuf::underflow() {
  if (buffer_ == nullptr) throw socket_exception("isockbuf::underflow() - unbuffered mode not supported");
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  for (;;) {
    if (!WaitReady(socket_, POLLIN, interval_ms_, alive_))
      throw socket_exception::Format("isockbuf::underflow() - recv() failed (%u)",
                                     static_cast<unsigned>(WSAGetLastError()));
    ssize_t n = ::recv(socket_, buffer_, static_cast<std::size_t>(size_), 0);
    if (n > 0) {
      if (received_) received_();
      setg(buffer_, buffer_, buffer_ + n);
      return traits_type::to_int_type(*gptr());
    }
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      throw socket_exception::Format("isockbuf::underflow() - recv() failed (%u)",
                                     static_cast<unsigned>(WSAGetLastError()));
    }
    // An empty receive is the peer's orderly shutdown: nothing more will come.
    return traits_type::eof();
  }
}

std::streamsize isockbuf::xsgetn(char_type* dst, std::streamsize n) {
  std::streamsize done = 0;
  while (done < n) {
    std::streamsize avail = egptr() - gptr();
    if (avail == 0) {
      if (traits_type::eq_int_type(underflow(), traits_type::eof()))
        throw socket_exception("isockbuf::xsgetn() - underflow");
      avail = egptr() - gptr();
    }
    const std::streamsize take = std::min(avail, n - done);
    std::memcpy(dst + done, gptr(), static_cast<std::size_t>(take));
    gbump(static_cast<int>(take));
    done += take;
  }
  return done;
}

}  // namespace sp
