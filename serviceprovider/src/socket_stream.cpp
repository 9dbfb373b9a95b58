/*
 * Two stream buffers carry iostream data over a connected socket: osockbuf gathers written bytes
 * and sends them, isockbuf receives bytes for reading. Both work in memory handed in through
 * setbuf and keep only pointers to it, so that memory has to outlive their use of it. Output
 * leaves through send_all, whether from a flush, an overflow or a large write; input arrives
 * through underflow or is placed by preload. Both directions share WaitReady for sockets that
 * would block. Failed sends come back as return values, while failed receives throw
 * socket_exception.
 */
#include "serviceprovider/socket_stream.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace sp {

namespace {

constexpr std::size_t kSocketErrorTextMax = 511;

// Waits without limit until the socket is ready for `events` or reports an error or hang-up;
// false when the wait itself fails. With `alive`, false also once it answers false after a wait
// of `interval_ms`.
bool WaitReady(SOCKET s, short events, int interval_ms = -1,
               const std::function<bool()>& alive = {}) {
  // Without `alive` the timeout is infinite, so poll never returns 0 and the empty function is
  // never called. An interrupted wait starts again with the full interval.
  pollfd p{s, events, 0};
  for (;;) {
    int r = ::poll(&p, 1, alive ? interval_ms : -1);
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
    if (r == 0 && !alive()) {
      // A poll timeout leaves errno untouched, so it is set here to tell the caller why the wait
      // ended.
      errno = ETIMEDOUT;
      return false;
    }
  }
}

}  // namespace

socket_exception::socket_exception(const std::string& text) : text_(text.substr(0, kSocketErrorTextMax)) {}

socket_exception socket_exception::Format(const char* format, ...) {
  // One byte more than the limit leaves room for the terminator; vsnprintf cuts longer text at 511
  // characters.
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

// Pending bytes are sent before the old buffer is let go. A null buffer or a size of zero or less
// switches to unbuffered output.
std::streambuf* osockbuf::setbuf(char_type* buffer, std::streamsize size) {
  flush_pending();
  if (buffer && size > 0)
    setp(buffer, buffer + size);
  else
    setp(nullptr, nullptr);
  return this;
}

// Sends both ranges in order, as one gathered write where possible, and returns true only when
// every byte has been accepted. On false, some of the bytes may already have gone out.
bool osockbuf::send_all(const char* first, std::size_t first_size, const char* second,
                        std::size_t second_size) {
  iovec parts[2] = {{const_cast<char*>(first), first_size}, {const_cast<char*>(second), second_size}};
  iovec* part = parts;
  std::size_t count = 2;
  for (;;) {
    while (count > 0 && part->iov_len == 0) {
      ++part;
      --count;
    }
    if (count == 0) return true;
    msghdr message{};
    message.msg_iov = part;
    message.msg_iovlen = count;
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a SIGPIPE
    // that could end the process.
    const ssize_t n = ::sendmsg(socket_, &message, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Only a non-blocking socket says it is full; it is waited for then, never before.
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitReady(socket_, POLLOUT)) continue;
      return false;
    }
    auto sent = static_cast<std::size_t>(n);
    // Steps past what was sent. With parts of 10 and 20 bytes and 15 sent, the first is dropped, 5
    // remain, and the second continues at offset 5 with 15 bytes left.
    while (count > 0 && sent >= part->iov_len) {
      sent -= part->iov_len;
      ++part;
      --count;
    }
    if (count > 0) {
      part->iov_base = static_cast<char*>(part->iov_base) + sent;
      part->iov_len -= sent;
    }
  }
}

bool osockbuf::flush_pending() {
  const std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
  if (pending == 0) return true;
  const bool ok = send_all(pbase(), pending);
  // After a failure, part of the data may have been sent, so keeping it would risk sending it
  // twice.
  setp(pbase(), epptr());  // the put area is emptied either way
  return ok;
}

// An eof argument asks for a flush only. Otherwise the flush has made room for `c`, or without a
// buffer `c` is sent by itself.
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

std::streamsize osockbuf::xsputn(const char_type* data, std::streamsize n) {
  if (n <= 0) return 0;
  // The comparison is strict: 24 bytes into 24 free ones go straight to the socket together with
  // what is pending. Without a buffer the free space is 0, so every write takes that path.
  if (n < epptr() - pptr()) {
    std::memcpy(pptr(), data, static_cast<std::size_t>(n));
    pbump(static_cast<int>(n));
    return n;
  }
  const bool ok = send_all(pbase(), static_cast<std::size_t>(pptr() - pbase()), data, static_cast<std::size_t>(n));
  setp(pbase(), epptr());  // the put area is emptied either way
  return ok ? n : 0;
}

int osockbuf::sync() { return flush_pending() ? 0 : -1; }

// Gives direct access to `n` contiguous free bytes, flushing first if the tail is too short. The
// put pointer does not move here. Null with `failed` false means the buffer is absent or too small
// even when empty; null with `failed` true means the flush failed.
char* osockbuf::reserve(std::size_t n, bool& failed) {
  failed = false;
  if (pbase() == nullptr || n > static_cast<std::size_t>(epptr() - pbase())) return nullptr;
  if (n > static_cast<std::size_t>(epptr() - pptr()) && !flush_pending()) {
    failed = true;
    return nullptr;
  }
  return pptr();
}

// ---- isockbuf

std::streambuf* isockbuf::setbuf(char_type* buffer, std::streamsize size) {
  // Only the first usable buffer is accepted; later calls change nothing, so unread bytes are
  // never lost.
  if (buffer_ == nullptr && buffer && size > 0) {
    buffer_ = buffer;
    size_ = size;
    setg(buffer_, buffer_, buffer_);
  }
  return this;
}

std::streamsize isockbuf::showmanyc() { return buffer_ ? egptr() - gptr() : 0; }

void isockbuf::watch(int interval_ms, std::function<bool()> alive, std::function<void()> received) {
  interval_ms_ = interval_ms;
  alive_ = std::move(alive);
  received_ = std::move(received);
  wait_first_ = false;
  if (alive_ && interval_ms_ >= 0) {
    const int ms = std::max(interval_ms_, 1);  // a zero timeout would mean none
    // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000.
    timeval limit{ms / 1000, (ms % 1000) * 1000};
    // If the receive timeout cannot be set, underflow polls before each recv, so that a quiet
    // socket still leads to `alive_` being asked.
    wait_first_ = ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0;
  }
}

// Refuses while unread bytes remain, since they would be overwritten, and when the data exceeds
// the buffer. Accepted bytes are read before anything further from the socket.
bool isockbuf::preload(const char* data, std::size_t n) {
  if (buffer_ == nullptr || gptr() < egptr() || n > static_cast<std::size_t>(size_)) return false;
  if (n > 0) std::memcpy(buffer_, data, n);
  setg(buffer_, buffer_, buffer_ + n);
  return true;
}

isockbuf::int_type isockbuf::underflow() {
  if (buffer_ == nullptr) throw socket_exception("isockbuf::underflow() - unbuffered mode not supported");
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  auto fail = [] {
    return socket_exception::Format("isockbuf::underflow() - recv() failed (%u)",
                                    static_cast<unsigned>(WSAGetLastError()));
  };
  for (;;) {
    if (wait_first_ && !WaitReady(socket_, POLLIN, interval_ms_, alive_)) throw fail();
    const ssize_t n = ::recv(socket_, buffer_, static_cast<std::size_t>(size_), 0);
    if (n > 0) {
      // Runs once per successful recv, not for preloaded bytes.
      if (received_) received_();
      setg(buffer_, buffer_, buffer_ + n);
      return traits_type::to_int_type(*gptr());
    }
    // An empty receive is the peer's orderly shutdown: nothing more will come.
    if (n == 0) return traits_type::eof();
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) throw fail();
    // The receive timeout ran out (the watch's interval), or the socket does not block: the
    // watch is asked, then the socket waited for while it stays quiet.
    if (alive_ && !alive_()) {
      errno = ETIMEDOUT;
      throw fail();
    }
    if (!WaitReady(socket_, POLLIN, interval_ms_, alive_)) throw fail();
  }
}

// Delivers exactly `n` bytes or throws, even at an orderly shutdown; bytes copied before the throw
// are already consumed. For 10 bytes with 4 buffered, it copies 4, refills, then takes at most 6.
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
