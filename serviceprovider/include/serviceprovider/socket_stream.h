// Stream buffers over a connected socket, through which a TCP session reads and writes the SMI
// object stream, and the two exceptions of the socket layer.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <streambuf>
#include <string>

#include "win32/winsock.h"

namespace sp {

// A failure inside the socket layer; the text is cut to 511 characters.
class socket_exception : public std::exception {
 public:
  explicit socket_exception(const std::string& text);
  static socket_exception Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

// A network failure carrying its Winsock error code; the text is "network_error <code>".
class network_error : public std::exception {
 public:
  explicit network_error(std::uint32_t code);
  std::uint32_t code() const { return code_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::uint32_t code_;
  std::string text_;
};

// A request met a connection whose break was being reported and was not sent: the report may
// have answered it among the requests in flight, so the caller decides whether to hand it again.
class break_reported : public network_error {
 public:
  using network_error::network_error;
};

// Output buffer: bytes collect in the put area given with setbuf and go to the socket on sync,
// on overflow and at destruction; a write that does not fit the put area goes out together with
// the pending bytes in one gathered send, without being copied. A blocking socket is written
// straight away; a non-blocking one is waited for when it cannot take more. Writing keeps going
// until every pending byte has been sent, so nothing is lost either way.
class osockbuf : public std::streambuf {
 public:
  explicit osockbuf(SOCKET s) : socket_(s) {}
  ~osockbuf() override;
  osockbuf(const osockbuf&) = delete;
  osockbuf& operator=(const osockbuf&) = delete;

  // Room for `n` bytes in the put area, for a writer that fills it in place and then commits
  // them: what the area holds is sent first when the rest of it is too small. Null when the area
  // is smaller than `n` (nothing sent) or the send failed (`failed` tells).
  char* reserve(std::size_t n, bool& failed);
  void commit(std::size_t n) { pbump(static_cast<int>(n)); }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char_type* data, std::streamsize n) override;
  std::streambuf* setbuf(char_type* buffer, std::streamsize size) override;
  int sync() override;

 private:
  bool flush_pending();
  // Sends `first` and then `second` (either may be empty) whole.
  bool send_all(const char* first, std::size_t first_size, const char* second = nullptr,
                std::size_t second_size = 0);

  SOCKET socket_;
};

// Input buffer: the get area given with setbuf (the first call only) is refilled from the
// socket, one receive per refill. An empty receive is the peer's orderly shutdown and ends the
// stream. xsgetn raises socket_exception when the stream ends before all bytes came.
class isockbuf : public std::streambuf {
 public:
  explicit isockbuf(SOCKET s) : socket_(s) {}
  ~isockbuf() override = default;
  isockbuf(const isockbuf&) = delete;
  isockbuf& operator=(const isockbuf&) = delete;

  // While waiting for bytes, asks `alive` every `interval_ms`; when it answers false the read
  // fails as at the end of the connection. `received` is told of every arrival. The interval
  // becomes the socket's receive timeout, so that a receive returns to ask without a wait of
  // its own before every read.
  void watch(int interval_ms, std::function<bool()> alive, std::function<void()> received);
  // Bytes that another reader took from the socket come first, ahead of the socket's next ones;
  // false (nothing taken) when the get area is not empty or too small for them.
  bool preload(const char* data, std::size_t n);

 protected:
  std::streamsize showmanyc() override;
  int_type underflow() override;
  std::streamsize xsgetn(char_type* dst, std::streamsize n) override;
  std::streambuf* setbuf(char_type* buffer, std::streamsize size) override;

 private:
  SOCKET socket_;
  char* buffer_ = nullptr;
  std::streamsize size_ = 0;
  int interval_ms_ = -1;
  bool wait_first_ = false;  // the receive timeout could not be set: wait before every receive
  std::function<bool()> alive_;
  std::function<void()> received_;
};

}  // namespace sp
