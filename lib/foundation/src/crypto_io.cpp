/*
 * Turns byte vectors into Base64 text and back through an OpenSSL filter BIO, and packs two byte
 * blocks plus a payload stream into one envelope. WriteEnvelope emits the lengths of the two
 * encoded blocks, each closed by ';', then the three Base64 texts with nothing between them;
 * ReadEnvelope needs those lengths to cut the text apart again. The stream functions take in the
 * rest of their input in one go through ReadRest, so it is held in memory whole. Failures surface
 * as failbit on a stream, or as an Exception when the input cannot be read to its end.
 */
#include "foundation/crypto_io.h"

#include <algorithm>
#include <limits>
#include <sstream>

#include "foundation/crypto_algorithms.h"
#include "foundation/crypto_bio.h"

namespace Cryptography::IO {
namespace {

// Bounds the length given to one BIO call: it is passed as a signed 32-bit number, and 2^30
// (1,073,741,824) stays below the limit of 2,147,483,647. Longer data goes through in several
// rounds.
constexpr std::size_t kMaxWrite = 1u << 30;

template <class Container>
Container ReadRest(std::istream& in) {
  const std::int32_t length = RemainingLength(in);
  Container buffer;
  buffer.resize(static_cast<std::size_t>(length));
  if (length > 0) {
    in.read(reinterpret_cast<char*>(buffer.data()), length);
    buffer.resize(static_cast<std::size_t>(in.gcount()));
  }
  // RemainingLength answers 0 for a stream that cannot tell its position. The peek then separates
  // a stream that is really at its end from one with unread data, which throws instead of passing
  // for empty.
  if (in.peek() != std::char_traits<char>::eof())
    throw Exception(1, "Cryptography::IO: stream not read completely");
  return buffer;
}

// Reads an unsigned decimal number and the ';' after it.
bool ReadLength(std::istream& in, std::size_t& value) {
  value = 0;
  int digits = 0;
  for (;;) {
    const int c = in.peek();
    if (c < '0' || c > '9') break;
    in.get();
    value = value * 10 + static_cast<std::size_t>(c - '0');
    // Nine digits keep the value below 10^9, so the multiplication cannot overflow even a 32-bit
    // size_t.
    if (++digits > 9) return false;  // no text of that size is read whole anyway
  }
  return digits > 0 && in.get() == ';';
}

}  // namespace

bool EncodeBase64(const std::vector<unsigned char>& bytes, std::string& text) {
  // Leaves text as it was, so the result is empty only if the caller passes an empty string, as
  // the callers here do.
  if (bytes.empty()) return true;
  AutoBio bio;
  bio.Push(AutoBio::kBase64);
  for (std::size_t done = 0; done < bytes.size();) {
    const std::size_t part = std::min(kMaxWrite, bytes.size() - done);
    const int written = BIO_write(bio.GetBio(), bytes.data() + done, static_cast<int>(part));
    if (written <= 0) break;
    done += static_cast<std::size_t>(written);
  }
  (void)BIO_flush(bio.GetBio());
  // The flush has to come first, as it makes the filter emit its last incomplete group with
  // padding. Once the filter is popped, Read hands out the encoded characters instead of decoding
  // them again.
  bio.Pop();
  text.assign(bio.GetWritten(), '\0');
  std::size_t offset = 0;
  while (offset < text.size()) {
    const int got = bio.Read(text.data() + offset, static_cast<std::int32_t>(
                                                       std::min(kMaxWrite, text.size() - offset)));
    if (got <= 0) break;
    offset += static_cast<std::size_t>(got);
  }
  text.resize(offset);
  return true;
}

bool DecodeBase64(const std::string& text, std::vector<unsigned char>& bytes) {
  if (text.empty()) return true;
  // The length must fit the signed 32-bit count of the BIO. Longer text gives no bytes, which
  // DecodeBase64Stream reports as failbit.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    bytes.clear();
    return true;
  }
  AutoBio bio(text.data(), static_cast<std::int32_t>(text.size()));
  bio.Push(AutoBio::kBase64);
  // Four characters decode to at most three bytes, so the text's size is room enough; the vector
  // is cut to the real count below.
  bytes.assign(text.size(), 0);
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    const int got =
        bio.Read(bytes.data() + offset, static_cast<std::int32_t>(bytes.size() - offset));
    if (got <= 0) break;
    offset += static_cast<std::size_t>(got);
  }
  bytes.resize(offset);
  return true;
}

std::int32_t RemainingLength(std::istream& in) {
  const std::istream::pos_type here = in.tellg();
  if (here == std::istream::pos_type(-1)) return 0;
  in.seekg(0, std::ios::end);
  const std::istream::pos_type end = in.tellg();
  // Puts the caller's read position back, since measuring moved it to the end.
  in.seekg(here);
  if (end == std::istream::pos_type(-1) || end < here) return 0;
  const std::streamoff rest = end - here;
  if (rest > std::numeric_limits<std::int32_t>::max())
    throw Exception(1, "Cryptography::IO: stream not read completely");
  return static_cast<std::int32_t>(rest);
}

std::string ReadString(std::istream& in) { return ReadRest<std::string>(in); }
std::vector<char> ReadChars(std::istream& in) { return ReadRest<std::vector<char>>(in); }
std::vector<unsigned char> ReadBytes(std::istream& in) {
  return ReadRest<std::vector<unsigned char>>(in);
}

std::ostream& DecodeBase64Stream(std::istream& in, std::ostream& out) {
  if (in.fail() || out.fail()) {
    out.setstate(std::ios::failbit);
    return out;
  }
  std::vector<unsigned char> bytes;
  DecodeBase64(ReadString(in), bytes);
  if (bytes.empty()) {
    out.setstate(std::ios::failbit);
  } else {
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.flush();
  }
  return out;
}

std::ostream& EncodeBase64Stream(std::istream& in, std::ostream& out) {
  if (in.fail() || out.fail()) {
    out.setstate(std::ios::failbit);
    return out;
  }
  std::string text;
  EncodeBase64(ReadBytes(in), text);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  return out;
}

std::ostream& WriteEnvelope(const std::vector<unsigned char>& first,
                            const std::vector<unsigned char>& second, std::istream& payload,
                            std::ostream& out) {
  std::string text1, text2;
  std::ostringstream text3;
  EncodeBase64(first, text1);
  EncodeBase64(second, text2);
  EncodeBase64Stream(payload, text3);
  // Tested before the first write to out, so a payload that cannot be read leaves no partial
  // envelope there.
  if (text3.fail() || text3.bad()) {
    out.setstate(std::ios::failbit);
    return out;
  }
  out << text1.size() << ';' << text2.size() << ';';
  out.flush();
  out << text1;
  out.flush();
  out << text2 << text3.str();
  out.flush();
  return out;
}

std::istream& ReadEnvelope(std::istream& in, std::vector<unsigned char>& first,
                           std::vector<unsigned char>& second, std::ostream& payload) {
  std::size_t length1 = 0, length2 = 0;
  if (!ReadLength(in, length1) || !ReadLength(in, length2)) {
    in.setstate(std::ios::failbit);
    return in;
  }
  std::string rest = ReadString(in);
  if (rest.empty()) return in;
  // The lengths count the writer's LF line breaks. Text that went through a CR LF conversion is
  // brought back to that form before it is cut; Base64 has no use for '\r'.
  rest.erase(std::remove(rest.begin(), rest.end(), '\r'), rest.end());
  // The first test keeps the subtraction in the second from wrapping. With 12 characters left and
  // lengths 5 and 8, 8 > 7 rejects the envelope.
  if (length1 > rest.size() || length2 > rest.size() - length1) {
    in.setstate(std::ios::failbit);
    return in;
  }
  std::vector<unsigned char> block1, block2;
  DecodeBase64(rest.substr(0, length1), block1);
  DecodeBase64(rest.substr(length1, length2), block2);
  // Decoding into fresh vectors matters for a length of 0: DecodeBase64 then leaves its output
  // untouched, and the caller's old content is replaced by an empty block.
  first = std::move(block1);
  second = std::move(block2);
  std::istringstream body(rest.substr(length1 + length2));
  DecodeBase64Stream(body, payload);
  if (payload.fail() || payload.bad()) in.setstate(std::ios::failbit);
  return in;
}

}  // namespace Cryptography::IO
