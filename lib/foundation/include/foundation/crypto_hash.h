// Message digests by algorithm id (see crypto_algorithms.h): fed from strings, byte vectors or
// streams, finished once. The directory access library hashes passwords with HashHolder.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>

namespace Cryptography {

class Hash {
 public:
  explicit Hash(std::int32_t id);  // throws Exception (code 0 unknown id, code 1 otherwise)
  ~Hash();
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;

  // Feeds the string's characters; OpenSSL's answer (1 success, 0 failure; 0 once finished).
  std::int32_t Update(const std::string& text);
  // Feeds length bytes of the stream (-1: the rest) in chunks; returns Final when the stream
  // reached its end, otherwise the (unfinished) digest field.
  const std::vector<unsigned char>& Update(std::istream& in, std::int32_t length);
  const std::vector<unsigned char>& Digest(const std::vector<unsigned char>& bytes);
  // Finishes once; later calls return the same bytes. Empty when finishing failed.
  const std::vector<unsigned char>& Final();

 private:
  bool Feed(const void* data, std::size_t size);

  EVP_MD_CTX* context_ = nullptr;
  std::vector<unsigned char> digest_;
  bool finished_ = false;
};

class HashHolder {
 public:
  explicit HashHolder(std::int32_t id) : hash_(std::make_unique<Hash>(id)) {}
  HashHolder& Update(const std::string& text) {
    hash_->Update(text);
    return *this;
  }
  HashHolder& Update(std::istream& in, std::int32_t length) {
    hash_->Update(in, length);
    return *this;
  }
  const std::vector<unsigned char>& Digest(std::istream& in) { return hash_->Update(in, -1); }
  const std::vector<unsigned char>& Digest(const std::vector<unsigned char>& bytes) {
    return hash_->Digest(bytes);
  }
  const std::vector<unsigned char>& Final() { return hash_->Final(); }

 private:
  std::unique_ptr<Hash> hash_;
};

}  // namespace Cryptography
