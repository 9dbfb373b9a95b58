// Random bytes from OpenSSL's process-wide generator (password salts and the like).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace Cryptography {

class NumberGenerator {
 public:
  // Both throw Exception code 1 when the generator is not sufficiently seeded.
  NumberGenerator();
  NumberGenerator(const unsigned char* seed, std::int32_t length);

  // Mixes the bytes into the generator's state.
  void Seed(const unsigned char* seed, std::int32_t length);
  // Resize to count and fill with strong random bytes; Exception code 1 on failure.
  std::vector<unsigned char>& Random(std::vector<unsigned char>& out, std::int32_t count);
  std::vector<unsigned char>& PseudoRandom(std::vector<unsigned char>& out, std::int32_t count);
};

class NumberGeneratorHolder {
 public:
  NumberGeneratorHolder() : generator_(std::make_unique<NumberGenerator>()) {}
  NumberGeneratorHolder(const unsigned char* seed, std::int32_t length)
      : generator_(std::make_unique<NumberGenerator>(seed, length)) {}
  void Seed(const unsigned char* seed, std::int32_t length) { generator_->Seed(seed, length); }
  std::vector<unsigned char>& Random(std::vector<unsigned char>& out, std::int32_t count) {
    return generator_->Random(out, count);
  }
  std::vector<unsigned char>& PseudoRandom(std::vector<unsigned char>& out, std::int32_t count) {
    return generator_->PseudoRandom(out, count);
  }

 private:
  std::unique_ptr<NumberGenerator> generator_;
};

}  // namespace Cryptography
