// An owned chain of OpenSSL BIOs: a memory buffer at the bottom (a growing sink, or a read-only
// source over the caller's buffer) with filters (Base64) pushed on top.
#pragma once

#include <cstdint>
#include <deque>
#include <istream>
#include <memory>
#include <ostream>

#include <openssl/bio.h>

namespace Cryptography {

class AutoBio {
 public:
  static constexpr std::int32_t kBase64 = 0;  // the only filter type

  AutoBio();                                          // writable sink
  AutoBio(const void* data, std::int32_t length);     // read-only source; data must outlive us
  ~AutoBio();
  AutoBio(const AutoBio&) = delete;
  AutoBio& operator=(const AutoBio&) = delete;

  bool Push(std::int32_t filter_type);
  void Pop();
  int Write(const void* data, std::int32_t length);  // writes through the top, then flushes
  int Read(void* buffer, std::int32_t length);
  std::uint32_t GetWritten() const;
  std::uint32_t GetRead() const;
  BIO* GetBio() const { return top_; }

 private:
  BIO* top_ = nullptr;
  std::deque<BIO*> filters_;
};

class BioHolder {
 public:
  BioHolder() : bio_(std::make_unique<AutoBio>()) {}
  BioHolder(const void* data, std::int32_t length)
      : bio_(std::make_unique<AutoBio>(data, length)) {}
  bool Push(std::int32_t filter_type) { return bio_->Push(filter_type); }
  void Pop() { bio_->Pop(); }
  int Write(const void* data, std::int32_t length) { return bio_->Write(data, length); }
  int Read(void* buffer, std::int32_t length) { return bio_->Read(buffer, length); }
  std::uint32_t GetWritten() const { return bio_->GetWritten(); }
  std::uint32_t GetRead() const { return bio_->GetRead(); }
  BIO* GetBio() const { return bio_->GetBio(); }

 private:
  std::unique_ptr<AutoBio> bio_;
};

// Everything readable from the chain, copied to the stream in chunks of 1024 bytes.
std::ostream& operator<<(std::ostream& out, BioHolder& bio);
// The rest of the stream, written into the chain.
std::istream& operator>>(std::istream& in, BioHolder& bio);

}  // namespace Cryptography
