// Bit sets numbered from 1 and their hexadecimal text form. Bit n is bit (n - 1) mod 8 of byte
// (n - 1) / 8, least significant bit first; the hex text holds two upper-case digits per byte in
// byte order. Privilege sets are 32 bytes (bits 1 to 256, 64 digits).
#pragma once

#include <cstddef>
#include <cstdint>

// Unchecked forms: the caller guarantees that bit n lies in the array.
bool BitTest(const std::uint8_t* bytes, unsigned n);
void BitSet(std::uint8_t* bytes, unsigned n);
void BitArrayClear(std::uint8_t* bytes, unsigned n);

// Checked forms: nothing happens (false) unless 1 <= n <= 8 * length.
bool BitArrayTest(const std::uint8_t* bytes, std::size_t length, unsigned n);
void BitArraySet(std::uint8_t* bytes, std::size_t length, unsigned n);
void BitArrayClearChecked(std::uint8_t* bytes, std::size_t length, unsigned n);

// Sets in the target every bit of the first 8 * min(lengths) bits that the source has; true when
// at least one bit was added; false at once when either length is 0.
bool BitArrayMerge(const std::uint8_t* source, std::size_t sourceLength, std::uint8_t* target,
                   std::size_t targetLength);

// The value of a hexadecimal digit (either case); -1 for any other character.
int HexDigitValue(char c);

// Writes 2 * length digits and a terminator; the text must hold 2 * length + 1 characters.
void HexEncode(char* text, const std::uint8_t* bytes, std::size_t length);
// As HexEncode after clearing the output, only when length and size are not 0 and size is at
// least 2 * length + 1; otherwise nothing is written.
void HexEncodeChecked(const std::uint8_t* bytes, std::size_t length, char* text, std::size_t size);

// Clears length bytes and fills them from pairs of digits, stopping at the end of the text (or
// at a pair's first non-digit character); an odd last digit is ignored.
void HexDecode(std::uint8_t* bytes, std::size_t length, const char* text);
// False when length is below half the text's length; clears the output and decodes pairs (a
// single last digit is read as that digit followed by 0); false, with the output cleared again,
// at the first pair that is not hexadecimal.
bool HexDecodeChecked(const char* text, std::uint8_t* bytes, std::size_t length);

// Privilege-set texts. HexStringTestBit: n from 1 to 250; false when out of range or when the
// text is too short to hold the bit's byte. Set/Clear decode 32 bytes, change bit n (1..256) and
// write the 64 digits back: the text must hold 65 characters.
bool HexStringTestBit(const char* text, unsigned n);
void HexStringSetBit(char* text, unsigned n);
void HexStringClearBit(char* text, unsigned n);
