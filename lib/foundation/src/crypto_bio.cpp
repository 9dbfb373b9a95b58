/*
 * Wraps an OpenSSL BIO chain with memory at its end and optional base64 filters in front, and
 * connects it to C++ streams. Reads and writes enter at top_, which Push and Pop move.
 */
#include "foundation/crypto_bio.h"

#include <vector>

#include "foundation/crypto_algorithms.h"
#include "foundation/crypto_io.h"

namespace Cryptography {

AutoBio::AutoBio() : top_(BIO_new(BIO_s_mem())) {
  if (!top_) throw Exception(1, "AutoBio: failed to create BIO");
}

AutoBio::AutoBio(const void* data, std::int32_t length)
    : top_(length >= 0 ? BIO_new_mem_buf(data, length) : nullptr) {
  if (!top_) throw Exception(1, "AutoBio: failed to create BIO");
}

AutoBio::~AutoBio() { BIO_free_all(top_); }

bool AutoBio::Push(std::int32_t filter_type) {
  if (filter_type != kBase64) return false;
  BIO* filter = BIO_new(BIO_f_base64());
  if (!filter) return false;
  top_ = BIO_push(filter, top_);
  filters_.push_back(filter);
  return true;
}

void AutoBio::Pop() {
  if (filters_.empty()) return;
  BIO* filter = filters_.back();
  filters_.pop_back();
  // The last filter pushed is the head of the chain, so its successor becomes the new top.
  top_ = BIO_pop(filter);
  BIO_free(filter);
}

int AutoBio::Write(const void* data, std::int32_t length) {
  const int written = BIO_write(top_, data, length);
  (void)BIO_flush(top_);
  return written;
}

int AutoBio::Read(void* buffer, std::int32_t length) { return BIO_read(top_, buffer, length); }

std::uint32_t AutoBio::GetWritten() const {
  // The count belongs to the current top, so it starts from zero after a Push.
  return static_cast<std::uint32_t>(BIO_number_written(top_));
}

std::uint32_t AutoBio::GetRead() const { return static_cast<std::uint32_t>(BIO_number_read(top_)); }

std::ostream& operator<<(std::ostream& out, BioHolder& bio) {
  if (out.fail()) return out;
  char chunk[1024];
  for (;;) {
    // Reading consumes the content.
    const int got = bio.Read(chunk, sizeof chunk);
    if (got <= 0) break;
    out.write(chunk, got);
  }
  out.flush();
  return out;
}

std::istream& operator>>(std::istream& in, BioHolder& bio) {
  if (in.fail()) return in;
  const std::vector<unsigned char> bytes = IO::ReadBytes(in);
  if (!bytes.empty()) bio.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  return in;
}

}  // namespace Cryptography
