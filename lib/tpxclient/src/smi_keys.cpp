/*
 * Computes two checksums and converts short texts to and from a scrambled hex form. That form is a
 * tilde, two key bytes and the text bytes, each byte written as two hex digits. The key bytes
 * travel in front of the text, so SMI_UnscrambleText rebuilds the same key sequence with
 * ScrambleKey and needs nothing else.
 */
#include "tpxclient/smi_keys.h"

#include <cstring>
#include <random>

std::uint32_t SMI_Crc32(std::size_t length, const void* bytes) {
  // The table is built on every call, as the protocol's reference does; the cost is small next to
  // the messages it checks.
  std::uint32_t table[256];
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i << 24;
    for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
    table[i] = c;
  }
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  // Starts at 0, takes the high bit first and has no final inversion, so results differ from the
  // common zlib CRC-32. Empty input gives 0, and the single byte 1 gives 0x04C11DB7.
  std::uint32_t crc = 0;
  for (std::size_t i = 0; i < length; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ p[i]) & 0xFF];
  return crc;
}

std::uint32_t SMI_NameHash(const char* text) {
  // The high half is a 16-bit CRC, the low half a sum rotated right before each byte. "A" gives
  // 0xB9150041; null and empty text both give 0xFFFF0000.
  std::uint16_t crc = 0xFFFF;
  std::uint16_t bsd = 0;
  if (text != nullptr) {
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
      crc ^= static_cast<std::uint16_t>(*p << 8);
      for (int k = 0; k < 8; ++k)
        crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                             : static_cast<std::uint16_t>(crc << 1);
      bsd = static_cast<std::uint16_t>((bsd >> 1) | ((bsd & 1) << 15));
      bsd = static_cast<std::uint16_t>(bsd + *p);
    }
  }
  return (std::uint32_t(crc) << 16) | bsd;
}

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// The result depends on the position as well as the key. With 0x10 and 0x20, position 0 gives 0x30
// and position 1 gives 0x4B ^ 0x60 = 0x2B.
std::uint8_t ScrambleKey(std::uint8_t r0, std::uint8_t r1, std::size_t i) {
  return static_cast<std::uint8_t>(((r0 + 0x3B * i) & 0xFF) ^ ((r1 * (2 * i + 1)) & 0xFF));
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

int HexByte(const char* p) {
  const int hi = HexValue(p[0]), lo = HexValue(p[1]);
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

void PutHex(char* out, std::uint8_t b) {
  out[0] = kHex[b >> 4];
  out[1] = kHex[b & 15];
}

}  // namespace

bool SMI_ScrambleTextWithKey(const char* text, std::uint8_t r0, std::uint8_t r1, char* out,
                             std::size_t out_size) {
  if (out == nullptr || out_size == 0) return false;
  // The output is cleared before the text is read, so the two must not overlap.
  out[0] = '\0';
  if (text == nullptr) return false;
  const std::size_t n = std::strlen(text);
  // One tilde, four key digits, two digits per character and the terminator. "A" with key bytes
  // 0x10 and 0x20 becomes ~102071 and takes 8 bytes.
  if (2 * n + 6 > out_size) return false;
  out[0] = '~';
  PutHex(out + 1, r0);
  PutHex(out + 3, r1);
  for (std::size_t i = 0; i < n; ++i)
    PutHex(out + 5 + 2 * i, static_cast<std::uint8_t>(text[i]) ^ ScrambleKey(r0, r1, i));
  out[5 + 2 * n] = '\0';
  return true;
}

bool SMI_ScrambleText(const char* text, char* out, std::size_t out_size) {
  std::random_device rd;
  const unsigned r = rd();
  return SMI_ScrambleTextWithKey(text, static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(r >> 8),
                                 out, out_size);
}

bool SMI_UnscrambleText(const char* text, char* out, std::size_t out_size) {
  if (out == nullptr || out_size == 0) return false;
  out[0] = '\0';
  if (text == nullptr) return false;
  const std::size_t len = std::strlen(text);
  // Text without the tilde counts as plain and is copied unchanged.
  if (text[0] != '~') {
    if (len + 1 > out_size) return false;
    std::memcpy(out, text, len + 1);
    return true;
  }
  // An odd number of digits is refused, so HexByte always has a full pair to read.
  if (len < 5 || (len - 5) % 2 != 0) return false;
  const int r0 = HexByte(text + 1), r1 = HexByte(text + 3);
  if (r0 < 0 || r1 < 0) return false;
  const std::size_t n = (len - 5) / 2;
  if (n + 1 > out_size) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const int s = HexByte(text + 5 + 2 * i);
    const std::uint8_t c =
        s < 0 ? 0
              : static_cast<std::uint8_t>(s ^ ScrambleKey(static_cast<std::uint8_t>(r0),
                                                          static_cast<std::uint8_t>(r1), i));
    // A zero byte cannot come from a scrambled text, so it marks damage, as does a bad hex digit.
    // What was decoded so far is dropped.
    if (c == 0) {
      out[0] = '\0';
      return false;
    }
    out[i] = static_cast<char>(c);
  }
  out[n] = '\0';
  return true;
}
