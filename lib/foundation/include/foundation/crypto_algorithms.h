// The cryptography wrapper's exception and its fixed numbering of OpenSSL digests (ids 45-52)
// and ciphers (ids 1-43). Every failure of the wrapper is a Cryptography::Exception.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include <openssl/evp.h>

namespace Cryptography {

class Exception : public std::exception {
 public:
  // Code 0: a request named an unknown algorithm id; code 1: every other failure.
  Exception(std::int32_t code, std::string message) : code_(code), message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  std::int32_t Code() const noexcept { return code_; }

 private:
  std::int32_t code_;
  std::string message_;
};

// An accessor returns OpenSSL's description of one algorithm, or null when this OpenSSL does
// not offer it (SHA-0, DSS and DSS1 are gone from OpenSSL 3); users then fail visibly.
using DigestAccessor = const EVP_MD* (*)();
using CipherAccessor = const EVP_CIPHER* (*)();

// Throws Exception code 0 for an id outside the table.
DigestAccessor GetHash(std::int32_t id);
CipherAccessor GetCipher(std::int32_t id);

// Loads OpenSSL's "legacy" provider (MD4, DES, RC2, RC4, Blowfish, CAST5) beside "default".
// Called by the look-ups; returns false when the legacy provider is not available, in which case
// the legacy algorithms fail when they are used.
bool LoadProviders();

}  // namespace Cryptography
