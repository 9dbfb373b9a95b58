// A client for the test server's tests that writes and reads the SMI object stream byte by byte
// over a plain socket, with its own PackBits coder, so that the server's framing is checked
// against an independent reading of the format rather than against the code it is built on.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace raw {

// Type and data are independent here: Encode and Receive carry the bytes of a file object and a
// data object the same way. The length has no field because Encode takes it from data.size().
struct Object {
  std::uint32_t tag = 0;
  std::uint16_t type = 2;  // 1 file, 2 data
  std::uint16_t flags = 0;
  std::string data;        // data bytes or file content
};

struct Message {
  std::uint16_t flags = 0;
  std::string recipient, sender, third;
  std::uint32_t value = 0, request_type = 0;
  std::uint16_t mode = 1, status = 0;
  std::uint32_t call_id = 0;
  std::vector<Object> objects;

  // Returns the first match, so a later object with the same tag stays hidden. The pointer goes
  // into objects and ends with the message or with a change to that vector.
  const Object* Find(std::uint32_t tag) const {
    for (const auto& o : objects)
      if (o.tag == tag) return &o;
    return nullptr;
  }
};

// Low byte first, whatever the host's byte order: 4662 (0x1236) goes out as 36 12.
inline void PutU16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
inline void PutU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// A text as long as the field or longer fills it without a closing zero; a shorter one is padded
// with zeros, so the offsets behind it never move.
inline void PutField(std::string& out, const std::string& text, std::size_t size) {
  std::string f = text.substr(0, size);
  f.resize(size, '\0');
  out += f;
}
// The casts through uint8_t keep a byte from 0x80 up from being sign-extended into the other one.
// The caller must have made sure that at + 1 lies inside s.
inline std::uint16_t U16(const std::string& s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(s[at]) | (static_cast<std::uint8_t>(s[at + 1]) << 8));
}
inline std::uint32_t U32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(i)]);
  return v;
}
// Without a zero in the field, find gives npos and the whole field is the text, which matches what
// PutField writes for a full-length name.
inline std::string Text(const std::string& s, std::size_t at, std::size_t size) {
  std::string f = s.substr(at, size);
  return f.substr(0, f.find('\0'));
}

// PackBits with literal packets only: a valid coding that shares nothing with the run finder
// of the code under test.
inline std::string LiteralPackBits(const std::string& plain) {
  std::string out;
  for (std::size_t i = 0; i < plain.size(); i += 128) {
    const std::size_t n = std::min<std::size_t>(128, plain.size() - i);
    // The control byte is the literal count less one, and 127 is the highest literal control,
    // hence 128 bytes a packet. 300 bytes become packets of 128, 128 and 44 with controls 127, 127
    // and 43; an empty input gives no packet.
    out.push_back(static_cast<char>(n - 1));
    out += plain.substr(i, n);
  }
  return out;
}

inline std::string Encode(const Message& m) {
  std::string body;
  PutField(body, m.recipient, 64);
  PutField(body, m.sender, 64);
  PutField(body, m.third, 64);
  PutU32(body, m.value);
  PutU32(body, m.request_type);
  PutU16(body, m.mode);
  PutU16(body, m.status);
  PutU32(body, m.call_id);
  PutU32(body, static_cast<std::uint32_t>(m.objects.size()));
  for (const auto& o : m.objects) {
    // Each object starts with 16 bytes: this marker, tag, size, type and flags. Receive refuses
    // the message if the marker is not where the previous object's size says it should be.
    PutU32(body, 0x11223344);
    PutU32(body, o.tag);
    PutU32(body, static_cast<std::uint32_t>(o.data.size()));
    PutU16(body, o.type);
    PutU16(body, o.flags);
    body += o.data;
  }
  std::string out;
  PutU16(out, 16);
  PutU16(out, 1);
  PutU16(out, 4662);
  PutU16(out, m.flags);
  // The eight bytes of the head stay plain, since a reader needs the flags before it can decode.
  // Only the low flag byte selects the coding, so 0x0101 is coded too. The body is coded in one
  // piece, so a packet may cross from one object into the next.
  return out + ((m.flags & 0xFF) == 1 ? LiteralPackBits(body) : body);
}

// Owns its descriptor and closes it on destruction, which is why copying is ruled out. Reading
// goes from Receive through Take and Byte to RawByte, which share one read-ahead buffer and the
// decoder's counters.
class Client {
 public:
  Client() = default;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client() {
    if (fd_ >= 0) close(fd_);
  }

  // Adopts a connected socket (e.g. one accepted from the server's connect-back).
  explicit Client(int fd) : fd_(fd) { SetTimeout(); }

  bool Connect(std::uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect leaves the socket in fd_, where the destructor still closes it.
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    SetTimeout();
    return true;
  }

  bool SendBytes(const std::string& bytes) {
    // MSG_NOSIGNAL turns a write to a closed connection into a false result instead of a SIGPIPE
    // that would end the test process. A partial write counts as failure.
    return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  bool Send(const Message& m) { return SendBytes(Encode(m)); }

  // The next message; nothing when the connection ended (or a generous guard time passed, so
  // that a broken test fails instead of hanging).
  std::optional<Message> Receive() {
    // The head is always plain; without this reset, the head after a coded message would be run
    // through the decoder.
    coded_ = false;
    std::string head;
    if (!Take(head, 8)) return std::nullopt;
    if (U16(head, 0) != 16 || U16(head, 2) != 1 || U16(head, 4) != 4662) return std::nullopt;
    Message m;
    m.flags = U16(head, 6);
    coded_ = (m.flags & 0xFF) == 1;
    run_left_ = literal_left_ = 0;
    std::string h;
    // The fixed part is 212 bytes: three texts of 64, then 20 bytes of numbers from offset 192 on.
    if (!Take(h, 64 * 3 + 20)) return std::nullopt;
    m.recipient = Text(h, 0, 64);
    m.sender = Text(h, 64, 64);
    m.third = Text(h, 128, 64);
    m.value = U32(h, 192);
    m.request_type = U32(h, 196);
    m.mode = U16(h, 200);
    m.status = U16(h, 202);
    m.call_id = U32(h, 204);
    const std::uint32_t count = U32(h, 208);
    for (std::uint32_t i = 0; i < count; ++i) {
      std::string oh;
      // Take comes first so that U32 only looks at a complete object header.
      if (!Take(oh, 16) || U32(oh, 0) != 0x11223344) return std::nullopt;
      Object o;
      o.tag = U32(oh, 4);
      o.type = U16(oh, 12);
      o.flags = U16(oh, 14);
      if (!Take(o.data, U32(oh, 8))) return std::nullopt;
      m.objects.push_back(std::move(o));
    }
    if (coded_ && (run_left_ != 0 || literal_left_ != 0)) return std::nullopt;  // packet overran the message
    return m;
  }

  // True when the server closed the connection (after any unread messages).
  bool WaitClosed() {
    // Reads from the socket directly and discards what it gets, past any bytes still in buffer_,
    // so no Receive should follow. A reset counts as closed; running into the read timeout gives
    // false.
    char c;
    for (;;) {
      const ssize_t n = recv(fd_, &c, 1, 0);
      if (n == 0) return true;
      if (n < 0) return errno == ECONNRESET;
    }
  }

  // Counts bytes as they came off the socket, so still coded, and including any read ahead but not
  // yet consumed by Receive.
  std::size_t raw_bytes_read() const { return raw_read_; }
  int fd() const { return fd_; }

 private:
  void SetTimeout() {
    timeval tv{30, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }

  bool RawByte(std::uint8_t& b) {
    // Refills only when every buffered byte is used up; one recv may bring several messages, and
    // the rest waits here for the next Receive.
    if (pos_ == buffer_.size()) {
      buffer_.resize(65536);
      const ssize_t n = recv(fd_, buffer_.data(), buffer_.size(), 0);
      if (n <= 0) {
        // Emptying the buffer undoes the resize above, so that a later call tries recv again
        // instead of handing out its zeros.
        buffer_.clear();
        pos_ = 0;
        return false;
      }
      buffer_.resize(static_cast<std::size_t>(n));
      pos_ = 0;
      raw_read_ += static_cast<std::size_t>(n);
    }
    b = buffer_[pos_++];
    return true;
  }

  // Yields one decoded byte, fetching a new control byte once the current packet is used up.
  // Control 2 announces 3 literal bytes; control 0xFE is -2 and repeats the next byte 1 - (-2) = 3
  // times. -128 carries no data, so the loop goes on to the next control.
  bool Byte(std::uint8_t& b) {
    if (!coded_) return RawByte(b);
    for (;;) {
      if (literal_left_ > 0) {
        --literal_left_;
        return RawByte(b);
      }
      if (run_left_ > 0) {
        --run_left_;
        b = run_byte_;
        return true;
      }
      std::uint8_t control;
      if (!RawByte(control)) return false;
      const auto k = static_cast<std::int8_t>(control);
      if (k >= 0) {
        literal_left_ = static_cast<std::size_t>(k) + 1;
      } else if (k != -128) {
        if (!RawByte(run_byte_)) return false;
        run_left_ = static_cast<std::size_t>(1 - k);
      }
    }
  }

  bool Take(std::string& out, std::size_t n) {
    out.clear();
    out.reserve(n);
    std::uint8_t b;
    while (out.size() < n) {
      if (!Byte(b)) return false;
      out.push_back(static_cast<char>(b));
    }
    return true;
  }

  int fd_ = -1;
  std::vector<std::uint8_t> buffer_;
  std::size_t pos_ = 0;
  std::size_t raw_read_ = 0;
  bool coded_ = false;
  // Kept across calls of Take because a packet may span several fields; at most one of the two is
  // above zero at a time.
  std::size_t literal_left_ = 0, run_left_ = 0;
  std::uint8_t run_byte_ = 0;
};

}  // namespace raw
