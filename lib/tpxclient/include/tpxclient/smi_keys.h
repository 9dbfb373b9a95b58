// Checksums, name keys and text scrambling of the SMI protocol. Servers, the service provider, the
// directory library and the client library all compute these the same way, so each is defined
// once, here, and every component calls it.
#pragma once

#include <cstddef>
#include <cstdint>

// CRC-32 with the polynomial 0x04C11DB7, processed most significant bit first without
// reflection, initial value 0 and no final inversion ("abc" gives 0x2C17398C).
std::uint32_t SMI_Crc32(std::size_t length, const void* bytes);

// 32-bit key of a name or password. Over the bytes of the text (up to its terminator; a null text
// counts as empty):
//   high 16 bits: CRC-16 with polynomial 0x1021, MSB first, initial value 0xFFFF, no final
//                 inversion (the CCITT "FALSE" variant; "123456789" gives 0x29B1);
//   low 16 bits:  the BSD rotating checksum: for each byte, c = (c >> 1) | ((c & 1) << 15),
//                 then c = (c + byte) & 0xFFFF, starting from 0.
std::uint32_t SMI_NameHash(const char* text);
// SMI_NameHash of the text after conversion from the ANSI to the OEM code page.
std::uint32_t SMI_NameHashOem(const char* text);

// Reversible printable form of a text: "~", two random bytes r0 and r1 as four upper-case hex
// digits, then per character c at position i (from 0) two upper-case hex digits of
//   c XOR (((r0 + 0x3B * i) mod 256) XOR ((r1 * (2 * i + 1)) mod 256)).
// The result needs 2 * length + 6 bytes; false (output emptied) when it does not fit.
bool SMI_ScrambleText(const char* text, char* out, std::size_t out_size);
// The same with given key bytes instead of random ones.
bool SMI_ScrambleTextWithKey(const char* text, std::uint8_t r0, std::uint8_t r1, char* out,
                             std::size_t out_size);
// Restores a scrambled text. A text that does not begin with "~" is copied unchanged (true).
// False, with an empty output, when the scrambled text is shorter than five characters or not
// well formed (odd number of digits, a non-hex digit, a restored zero byte), or when the text
// does not fit the output.
bool SMI_UnscrambleText(const char* text, char* out, std::size_t out_size);

// The odd factor by which a domain user name in the LOGIN object is scrambled: each character
// is replaced by (character * factor) mod 256. Its inverse modulo 256 undoes it.
inline constexpr std::uint8_t SMI_LOGIN_SCRAMBLE_FACTOR = 0x9D;
inline constexpr std::uint8_t SMI_LOGIN_UNSCRAMBLE_FACTOR = 0xB5;  // 0x9D * 0xB5 = 1 mod 256
static_assert(std::uint8_t(SMI_LOGIN_SCRAMBLE_FACTOR * SMI_LOGIN_UNSCRAMBLE_FACTOR) == 1);

inline constexpr std::uint8_t SMI_LoginScrambleByte(std::uint8_t c) {
  return static_cast<std::uint8_t>(c * SMI_LOGIN_SCRAMBLE_FACTOR);
}
inline constexpr std::uint8_t SMI_LoginUnscrambleByte(std::uint8_t c) {
  return static_cast<std::uint8_t>(c * SMI_LOGIN_UNSCRAMBLE_FACTOR);
}
