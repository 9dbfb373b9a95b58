#include "foundation/crypto_hash.h"

#include "foundation/crypto_algorithms.h"

#include <algorithm>

namespace Cryptography {

Hash::Hash(std::int32_t id) {
  context_ = EVP_MD_CTX_new();
  if (!context_) throw Exception(1, "Hash::Hash: Failed to create context");
  try {
    const EVP_MD* md = GetHash(id)();
    if (!md || EVP_DigestInit_ex(context_, md, nullptr) != 1)
      throw Exception(1, "Hash::Hash: Failed to create initialize context");
  } catch (...) {
    EVP_MD_CTX_free(context_);
    throw;
  }
}

Hash::~Hash() { EVP_MD_CTX_free(context_); }

bool Hash::Feed(const void* data, std::size_t size) {
  // A finished context takes no more data: the digest is fixed by the first Final.
  if (finished_) return false;
  return EVP_DigestUpdate(context_, data, size) == 1;
}

std::int32_t Hash::Update(const std::string& text) { return Feed(text.data(), text.size()) ? 1 : 0; }

const std::vector<unsigned char>& Hash::Update(std::istream& in, std::int32_t length) {
  if (!in.good() || length < -1) return digest_;
  // One buffer per call: 1024 bytes for the whole rest, else the requested length (bounded, so
  // that a huge length does not allocate a huge buffer).
  const std::size_t chunk =
      length == -1 ? 1024 : std::min<std::size_t>(static_cast<std::size_t>(length), 1u << 20);
  std::vector<char> buffer(chunk);
  std::int64_t total = 0;
  while (total != length) {
    std::size_t want = buffer.size();
    if (length != -1) want = std::min<std::size_t>(want, static_cast<std::size_t>(length - total));
    in.read(buffer.data(), static_cast<std::streamsize>(want));
    const std::streamsize got = in.gcount();
    if (got > 0) Feed(buffer.data(), static_cast<std::size_t>(got));
    total += got;
    if (!in.good()) break;
    if (length != -1 && total >= length) break;
  }
  if (in.eof()) return Final();
  return digest_;
}

const std::vector<unsigned char>& Hash::Digest(const std::vector<unsigned char>& bytes) {
  if (!Feed(bytes.data(), bytes.size())) return digest_;
  return Final();
}

const std::vector<unsigned char>& Hash::Final() {
  if (finished_ || !digest_.empty()) return digest_;
  digest_.resize(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context_, digest_.data(), &size) == 1) {
    digest_.resize(size);
    finished_ = true;
  } else {
    digest_.clear();
  }
  return digest_;
}

}  // namespace Cryptography
