/*
 * Fills byte vectors from OpenSSL's random generators and turns each failure into an Exception.
 * Both constructors refuse to finish unless the library reports itself seeded, and both output
 * methods share Fill, differing in the source function and the error text. The state lies in
 * OpenSSL, so a seed given to one object serves the whole process.
 */
#include "foundation/crypto_random.h"

#include <openssl/rand.h>

#include "foundation/crypto_algorithms.h"

namespace Cryptography {
namespace {

void CheckStatus() {
  if (RAND_status() != 1) throw Exception(1, "failed to initialize Cryptography::NumberGenerator");
}

// Resizes (new elements '0' first, as the buffer is then overwritten) and fills through source.
std::vector<unsigned char>& Fill(std::vector<unsigned char>& out, std::int32_t count,
                                 int (*source)(unsigned char*, int), const char* failure) {
  // Tested before the resize, so a negative count leaves out unchanged. A count of 0 empties it
  // without calling the source.
  if (count < 0) throw Exception(1, failure);
  out.resize(static_cast<std::size_t>(count), '0');
  if (count == 0) return out;
  if (source(out.data(), count) != 1) throw Exception(1, failure);
  return out;
}

}  // namespace

NumberGenerator::NumberGenerator() { CheckStatus(); }

NumberGenerator::NumberGenerator(const unsigned char* seed, std::int32_t length) {
  // The seed goes in before the status check, so that it can count towards it.
  Seed(seed, length);
  CheckStatus();
}

void NumberGenerator::Seed(const unsigned char* seed, std::int32_t length) {
  if (seed && length > 0) RAND_seed(seed, length);
}

std::vector<unsigned char>& NumberGenerator::Random(std::vector<unsigned char>& out,
                                                    std::int32_t count) {
  return Fill(out, count, &RAND_priv_bytes, "failed to create random number");
}

std::vector<unsigned char>& NumberGenerator::PseudoRandom(std::vector<unsigned char>& out,
                                                          std::int32_t count) {
  return Fill(out, count, &RAND_bytes, "failed to create pseudo random number");
}

}  // namespace Cryptography
