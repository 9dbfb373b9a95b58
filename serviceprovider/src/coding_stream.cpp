/*
 * Packs and unpacks bytes in the PackBits run-length format, as whole buffers and through stream
 * buffers. A writer's bytes gather in cobuf's put area; overflow has Flush encode the packets
 * already settled and move the open tail to the front, while sync and the destructor close that
 * tail too. cibuf goes the other way and decodes one packet into its area whenever the reader runs
 * dry. costream and cistream hand over their area before any traffic. In plain mode both buffers
 * pass bytes through unchanged.
 */
#include "serviceprovider/coding_stream.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace gen::ipc {

namespace {
constexpr std::size_t kMaxPacket = 128;

// Three equal bytes make a run; a pair stays in the literal, since a two-byte packet for it would
// save nothing.
bool RunStartsAt(const std::uint8_t* p, std::size_t i, std::size_t size) {
  return i + 2 < size && p[i] == p[i + 1] && p[i] == p[i + 2];
}
}  // namespace

// Appends at most one packet and returns how many input bytes it used. With final unset, 0 means
// the packet cannot be settled yet and the caller must keep the bytes; with final set, 0 comes
// back only for empty input, so the loops over it end.
std::size_t PackBitsEncodeBlock(const std::uint8_t* block, std::size_t size, bool final,
                                std::vector<std::uint8_t>& out) {
  if (size == 0 || (size <= 2 && !final)) return 0;
  if (RunStartsAt(block, 0, size)) {
    std::size_t count = 3;
    while (count < size && count < kMaxPacket && block[count] == block[0]) ++count;
    if (count == size && !final) return 0;  // the run may go on in the next bytes
    // The header is 1 - count: a run of 3 gives -2 (0xFE) and one of 128 gives -127, so -128 is
    // never written.
    out.push_back(static_cast<std::uint8_t>(1 - static_cast<int>(count)));
    out.push_back(block[0]);
    return count;
  }
  std::size_t count = 1;
  while (count < size && count < kMaxPacket && !RunStartsAt(block, count, size)) ++count;
  if (count == size && !final) return 0;  // the literal may go on, or a run may start at its end
  out.push_back(static_cast<std::uint8_t>(count - 1));
  out.insert(out.end(), block, block + count);
  return count;
}

std::vector<std::uint8_t> PackBitsEncode(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> out;
  std::size_t pos = 0;
  while (pos < size) pos += PackBitsEncodeBlock(data + pos, size - pos, true, out);
  return out;
}

bool PackBitsDecode(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out) {
  std::size_t pos = 0;
  while (pos < size) {
    const auto k = static_cast<std::int8_t>(data[pos++]);
    if (k == -128) continue;  // no-op by convention
    if (k < 0) {
      // A header without its byte fails the call; what was decoded before stays in out.
      if (pos >= size) return false;
      out.insert(out.end(), static_cast<std::size_t>(1 - k), data[pos++]);
    } else {
      const std::size_t n = static_cast<std::size_t>(k) + 1;
      if (size - pos < n) return false;
      out.insert(out.end(), data + pos, data + pos + n);
      pos += n;
    }
  }
  return true;
}

// ---- cobuf

cobuf::~cobuf() { Flush(true); }

bool cobuf::Flush(bool final) {
  if (pbase() == nullptr) return false;
  auto* base = reinterpret_cast<std::uint8_t*>(pbase());
  const std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
  if (mode_ == kCodingPlain) {
    if (pending > 0) target_.write(pbase(), static_cast<std::streamsize>(pending));
    setp(pbase(), epptr());
    return target_.good();
  }
  if (mode_ != kCodingPackBits) return false;

  std::size_t pos = 0;
  packet_.clear();
  for (;;) {
    const std::size_t used = PackBitsEncodeBlock(base + pos, pending - pos, false, packet_);
    if (used == 0) break;
    pos += used;
  }
  if (final) {
    while (pos < pending) pos += PackBitsEncodeBlock(base + pos, pending - pos, true, packet_);
  }
  if (!packet_.empty()) {
    target_.write(reinterpret_cast<const char*>(packet_.data()),
                  static_cast<std::streamsize>(packet_.size()));
  }
  const std::size_t tail = pending - pos;
  // Source and destination may overlap, hence memmove; the next bytes are appended behind the
  // tail.
  if (tail > 0) std::memmove(base, base + pos, tail);
  setp(pbase(), epptr());
  pbump(static_cast<int>(tail));
  return target_.good();
}

cobuf::int_type cobuf::overflow(int_type c) {
  if (pbase() == nullptr || !Flush(false)) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  // Flush may have held everything back: 128 bytes without a run stay open, so the put area must
  // be larger than that.
  if (pptr() == epptr()) return traits_type::eof();
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

std::streambuf* cobuf::setbuf(char_type* s, std::streamsize n) {
  setp(s, s + n);
  return this;
}

int cobuf::sync() {
  if (pbase() == nullptr) return -1;
  if (!Flush(true)) return -1;
  target_.flush();
  return target_.good() ? 0 : -1;
}

// ---- cibuf

std::streamsize cibuf::showmanyc() {
  if (area_ == nullptr) return 0;
  return egptr() - gptr();
}

cibuf::int_type cibuf::underflow() {
  if (area_ == nullptr)
    throw std::invalid_argument("isocketbuf::underflow() - unbuffered mode not supported");
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());

  if (mode_ == kCodingPlain) {
    source_.read(area_, static_cast<std::streamsize>(area_size_));
    const std::streamsize got = source_.gcount();
    if (got <= 0) return traits_type::eof();
    setg(area_, area_, area_ + got);
    return traits_type::to_int_type(*gptr());
  }
  if (mode_ != kCodingPackBits) return traits_type::eof();

  for (;;) {
    if (!source_.good()) return traits_type::eof();
    const int ch = source_.get();
    if (ch == std::char_traits<char>::eof()) return traits_type::eof();
    const auto k = static_cast<std::int8_t>(static_cast<std::uint8_t>(ch));
    if (k == -128) continue;  // no-op packet
    std::size_t n = 0;
    // Header 0, a literal of one byte, fits here too: 1 - 0 = 1 copy of the next byte.
    if (k <= 0) {
      const int b = source_.get();
      if (b == std::char_traits<char>::eof()) return traits_type::eof();
      n = static_cast<std::size_t>(1 - k);
      std::memset(area_, b, std::min(n, area_size_));
    } else {
      n = static_cast<std::size_t>(k) + 1;
      source_.read(area_, static_cast<std::streamsize>(std::min(n, area_size_)));
      n = static_cast<std::size_t>(source_.gcount());  // a packet cut short hands out what came
      if (n == 0) return traits_type::eof();
    }
    n = std::min(n, area_size_);
    setg(area_, area_, area_ + n);
    return traits_type::to_int_type(*gptr());
  }
}

std::streamsize cibuf::xsgetn(char_type* s, std::streamsize n) {
  std::streamsize copied = 0;
  while (copied < n) {
    if (gptr() == egptr() && traits_type::eq_int_type(underflow(), traits_type::eof())) break;
    const std::streamsize take = std::min<std::streamsize>(n - copied, egptr() - gptr());
    std::memcpy(s + copied, gptr(), static_cast<std::size_t>(take));
    gbump(static_cast<int>(take));
    copied += take;
  }
  return copied;
}

std::streambuf* cibuf::setbuf(char_type* s, std::streamsize n) {
  // Taken once, and only from 129 bytes up, so that the longest packet, 128 bytes, fits whole and
  // the min() calls in underflow cut nothing off.
  if (area_ == nullptr && s != nullptr && n >= static_cast<std::streamsize>(kMaxPacket + 1)) {
    area_ = s;
    area_size_ = static_cast<std::size_t>(n);
    setg(area_, area_, area_);
  }
  return this;
}

// ---- streams

costream::costream(std::ostream& target, int mode) : std::ostream(nullptr), buf_(target, mode) {
  buf_.pubsetbuf(area_.data(), static_cast<std::streamsize>(area_.size()));
  // Also clears the badbit left by the null buffer, which the base was given because buf_ did not
  // exist yet.
  rdbuf(&buf_);
}

// Closes the last packet and flushes the target while buf_ and area_ still exist.
costream::~costream() { flush(); }

cistream::cistream(std::istream& source, int mode) : std::istream(nullptr), buf_(source, mode) {
  buf_.pubsetbuf(area_.data(), static_cast<std::streamsize>(area_.size()));
  rdbuf(&buf_);
}

}  // namespace gen::ipc
