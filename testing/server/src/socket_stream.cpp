/*
 * Moves SMI messages over a connected socket. The input buffer receives into a fixed area;
 * MessageReader scans that area for a plain message, copies it out directly, and gives anything
 * else to ReadMessage as a stream starting at the same unread byte. The output buffer gathers
 * small writes and sends them when full, on sync or on destruction. A close by the peer and a
 * socket error look alike to the reading side. The get and put pointers are plain shared state, so
 * each buffer needs one user at a time.
 */
#include <sys/socket.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "serviceprovider/smi_object.h"
#include "testing_server/smi_stream.h"

namespace testing_server {

namespace {
// Also the limit from which bulk reads and writes can skip the area.
constexpr std::size_t kSocketStreamArea = 64 * 1024;
}  // namespace

// send may take only part of the data, so the loop goes on from the first unsent byte.
// MSG_NOSIGNAL turns a closed peer into a false result instead of a SIGPIPE that would end the
// process. After false, part of the data may already be out.
bool SendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// ---- SocketInBuf

SocketInBuf::SocketInBuf(int fd) : fd_(fd), area_(kSocketStreamArea) {}

// Returns 0 for the peer's close and for an error, but also for n == 0, so callers must pass room
// for at least one byte.
std::size_t SocketInBuf::Receive(char* to, std::size_t n) {
  for (;;) {
    const ssize_t got = recv(fd_, to, n, 0);
    if (got > 0) return static_cast<std::size_t>(got);
    if (got < 0 && errno == EINTR) continue;
    return 0;
  }
}

SocketInBuf::int_type SocketInBuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  const std::size_t got = Receive(area_.data(), area_.size());
  if (got == 0) return traits_type::eof();
  setg(area_.data(), area_.data(), area_.data() + got);
  return traits_type::to_int_type(*gptr());
}

// Returns less than n only at the end of input. With 10000 bytes buffered and n = 100000, the
// 10000 are copied first, then 90000 is above the area size and is received straight into s; once
// fewer than 65536 are wanted, underflow refills the area again.
std::streamsize SocketInBuf::xsgetn(char_type* s, std::streamsize n) {
  std::streamsize done = 0;
  while (done < n) {
    std::streamsize buffered = egptr() - gptr();
    if (buffered == 0) {
      const std::size_t want = static_cast<std::size_t>(n - done);
      if (want >= area_.size()) {
        // Big reads skip the buffer: one copy fewer and one recv per arrival.
        const std::size_t got = Receive(s + done, want);
        if (got == 0) break;
        done += static_cast<std::streamsize>(got);
        continue;
      }
      if (traits_type::eq_int_type(underflow(), traits_type::eof())) break;
      buffered = egptr() - gptr();
    }
    const std::streamsize take = std::min(buffered, n - done);
    std::memcpy(s + done, gptr(), static_cast<std::size_t>(take));
    gbump(static_cast<int>(take));
    done += take;
  }
  return done;
}

// ---- MessageReader

MessageReader::MessageReader(int fd, FileContent files) : SocketInBuf(fd), files_(files) {
  // Starts with an empty get area at a real address, so the first scan sees zero bytes and asks
  // for more.
  setg(area_.data(), area_.data(), area_.data());
}

// Moves the unread bytes to the front to make room behind them, so pointers taken into the area
// before the call no longer fit; Next takes p anew on each round.
MessageReader::Fill MessageReader::More() {
  char* const base = area_.data();
  const std::size_t have = static_cast<std::size_t>(egptr() - gptr());
  if (have > 0 && gptr() != base) std::memmove(base, gptr(), have);
  setg(base, base, base + have);
  // Must come before Receive: a recv with no room would return 0 and pass for the end of input.
  if (have == area_.size()) return Fill::kFull;
  const std::size_t got = Receive(base + have, area_.size() - have);
  if (got == 0) return Fill::kEnd;
  setg(base, base, base + have + got);
  return Fill::kMore;
}

// Looks only at what is already buffered and never receives, so it cannot block; false does not
// mean that the peer has sent nothing more.
bool MessageReader::HasWhole() const {
  std::size_t length = 0;
  return sp::SmiScanPlain(reinterpret_cast<const std::uint8_t*>(gptr()), static_cast<std::size_t>(egptr() - gptr()),
                          length) == sp::SmiScan::kWhole;
}

// Reuses the storage of `message` for plain messages. False means the input ended, even in the
// middle of a message, or ReadMessage gave none.
bool MessageReader::Next(Message& message) {
  for (;;) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(gptr());
    std::size_t length = 0;
    const sp::SmiScan scan = sp::SmiScanPlain(p, static_cast<std::size_t>(egptr() - gptr()), length);
    if (scan == sp::SmiScan::kWhole) {
      SmiHeader::Read(p, SMI_HEADER_SIZE, message.header);
      message.objects.resize(message.header.object_count);
      std::size_t at = SMI_HEADER_SIZE;
      for (Object& o : message.objects) {
        const SmiObjectHead head = SmiObjectHead::Read(p + at);
        at += SMI_OBJECT_HEAD_SIZE;
        o.tag = head.tag;
        o.type = head.type;
        o.flags = head.flags;
        o.data.resize(head.length);  // the size of the last message's object, mostly: nothing to fill
        if (head.length > 0) std::memcpy(o.data.data(), p + at, head.length);
        // The object is reused, so what an earlier message left here must not carry over.
        o.stored.reset();
        at += head.length;
      }
      // Consumed only after the copying, since p points into the area. The length is at most 65536
      // and fits an int.
      gbump(static_cast<int>(length));
      return true;
    }
    if (scan == sp::SmiScan::kPart) {
      const Fill fill = More();
      if (fill == Fill::kMore) continue;
      if (fill == Fill::kEnd) return false;
      // A plain message larger than the buffer: the stream form reads it in pieces.
    }
    // The scan consumed nothing, so the stream starts at the message's first byte; what it leaves
    // unread stays in the area for the next call.
    std::istream in(this);
    std::optional<Message> read = ReadMessage(in, files_);
    if (!read) return false;
    message = std::move(*read);
    return true;
  }
}

// ---- SocketOutBuf

SocketOutBuf::SocketOutBuf(int fd) : fd_(fd), area_(kSocketStreamArea) {
  setp(area_.data(), area_.data() + area_.size());
}

// A failure here goes unnoticed; flush first where the result matters. The descriptor must still
// be open.
SocketOutBuf::~SocketOutBuf() { SendPending(); }

// Empties the area even when sending failed, so the lost bytes are not sent again later.
bool SocketOutBuf::SendPending() {
  const bool ok = SendAll(fd_, pbase(), static_cast<std::size_t>(pptr() - pbase()));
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

// With 60000 bytes pending, a write of 10000 finds 5536 free: the base class fills the area,
// overflow sends 65536 and 4464 stay pending.
std::streamsize SocketOutBuf::xsputn(const char_type* s, std::streamsize n) {
  const auto size = static_cast<std::size_t>(n);
  if (size <= static_cast<std::size_t>(epptr() - pptr())) {
    std::memcpy(pptr(), s, size);
    pbump(static_cast<int>(n));
    return n;
  }
  if (size < area_.size()) return std::streambuf::xsputn(s, n);
  // Big writes go out from the caller's memory, after what is pending.
  if (!SendPending() || !SendAll(fd_, s, size)) return 0;
  return n;
}

int SocketOutBuf::sync() { return SendPending() ? 0 : -1; }

}  // namespace testing_server
