/*
 * Keeps sets of bits numbered from 1, either as bytes or as hexadecimal text with two digits per
 * byte, high digit first. The plain bit functions leave the upper bound to the caller, while the
 * checked ones ignore numbers outside the array. A change to a text set decodes it into 32 bytes,
 * alters one bit there and writes the whole text back.
 */
#include "cheapcvl/bit_sets.h"

#include <cstring>

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

namespace {

constexpr std::size_t kPrivilegeBytes = 32;

}  // namespace

// Bit 10 is in byte 1 under mask 0x02, since 9 / 8 = 1 and 9 % 8 = 1; number 0 is never set.
bool BitTest(const std::uint8_t* bytes, unsigned n) {
  return n >= 1 && (bytes[(n - 1) / 8] >> ((n - 1) % 8)) & 1;
}

void BitSet(std::uint8_t* bytes, unsigned n) {
  if (n >= 1) bytes[(n - 1) / 8] |= std::uint8_t(1u << ((n - 1) % 8));
}

void BitArrayClear(std::uint8_t* bytes, unsigned n) {
  if (n >= 1) bytes[(n - 1) / 8] &= std::uint8_t(~(1u << ((n - 1) % 8)));
}

bool BitArrayTest(const std::uint8_t* bytes, std::size_t length, unsigned n) {
  return n >= 1 && n <= 8 * length && BitTest(bytes, n);
}

void BitArraySet(std::uint8_t* bytes, std::size_t length, unsigned n) {
  if (n >= 1 && n <= 8 * length) BitSet(bytes, n);
}

void BitArrayClearChecked(std::uint8_t* bytes, std::size_t length, unsigned n) {
  if (n >= 1 && n <= 8 * length) BitArrayClear(bytes, n);
}

bool BitArrayMerge(const std::uint8_t* source, std::size_t sourceLength, std::uint8_t* target,
                   std::size_t targetLength) {
  if (sourceLength == 0 || targetLength == 0) return false;
  const std::size_t n = sourceLength < targetLength ? sourceLength : targetLength;
  bool added = false;
  for (std::size_t i = 0; i < n; ++i) {
    // Only bits the target lacks count as added: source 0x06 into target 0x05 gives 0x02, leaving
    // 0x07.
    const std::uint8_t add = source[i] & std::uint8_t(~target[i]);
    if (add) {
      target[i] |= add;
      added = true;
    }
  }
  return added;
}

void HexEncode(char* text, const std::uint8_t* bytes, std::size_t length) {
  static const char digits[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < length; ++i) {
    text[2 * i] = digits[bytes[i] >> 4];
    text[2 * i + 1] = digits[bytes[i] & 15];
  }
  text[2 * length] = '\0';
}

void HexEncodeChecked(const std::uint8_t* bytes, std::size_t length, char* text,
                      std::size_t size) {
  // Four bytes need a size of 9; a smaller buffer is left untouched.
  if (length == 0 || size == 0 || size < 2 * length + 1) return;
  std::memset(text, 0, size);
  HexEncode(text, bytes, length);
}

void HexDecode(std::uint8_t* bytes, std::size_t length, const char* text) {
  std::memset(bytes, 0, length);
  for (std::size_t i = 0; i < length; ++i) {
    const int hi = HexDigitValue(text[2 * i]);
    // The terminator is no digit either, so a short text ends here before its next character is
    // read, and the remaining bytes stay zero.
    if (hi < 0) break;
    const int lo = HexDigitValue(text[2 * i + 1]);
    if (lo < 0) break;
    bytes[i] = std::uint8_t(hi << 4 | lo);
  }
}

bool HexDecodeChecked(const char* text, std::uint8_t* bytes, std::size_t length) {
  const std::size_t tl = std::strlen(text);
  if (length < tl / 2) return false;
  std::memset(bytes, 0, length);
  for (std::size_t i = 0; 2 * i < tl; ++i) {
    const int hi = HexDigitValue(text[2 * i]);
    // An odd last digit becomes the high half of its byte: "ABC" gives AB C0.
    const int lo = (2 * i + 1 < tl) ? HexDigitValue(text[2 * i + 1]) : 0;
    if (hi < 0 || lo < 0 || i >= length) {
      std::memset(bytes, 0, length);
      return false;
    }
    bytes[i] = std::uint8_t(hi << 4 | lo);
  }
  return true;
}

bool HexStringTestBit(const char* text, unsigned n) {
  if (!text || n < 1 || n > 250) return false;
  const std::size_t pos = 2 * ((n - 1) / 8);
  // Both digits of the byte must exist: bit 17 starts at position 4 and needs six characters.
  if (strnlen(text, pos + 2) < pos + 2) return false;
  const int hi = HexDigitValue(text[pos]), lo = HexDigitValue(text[pos + 1]);
  if (hi < 0 || lo < 0) return false;
  return ((hi << 4 | lo) >> ((n - 1) % 8)) & 1;
}

// The buffer must hold 65 characters, because all 64 digits and the terminator are written even
// when the old text was shorter or n is out of range.
void HexStringSetBit(char* text, unsigned n) {
  std::uint8_t set[kPrivilegeBytes];
  HexDecode(set, sizeof set, text);
  BitArraySet(set, sizeof set, n);
  HexEncode(text, set, sizeof set);
}

void HexStringClearBit(char* text, unsigned n) {
  std::uint8_t set[kPrivilegeBytes];
  HexDecode(set, sizeof set, text);
  BitArrayClearChecked(set, sizeof set, n);
  HexEncode(text, set, sizeof set);
}
