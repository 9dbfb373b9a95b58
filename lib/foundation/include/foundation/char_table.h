// Conversion of narrow text between the OEM code page (in which texts travel to the server) and
// the ANSI code page (of the user interface) through two 256-byte tables built once per process,
// with a process-wide switch that turns the conversion into a plain copy. Beside them: upper case
// for OEM text, folding of ANSI letters to 7-bit ASCII, and the exchange of blanks with DEL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CharTable {
 public:
  // Builds both tables once, from the system's OEM<->ANSI conversion plus two pairs that must
  // convert both ways (ANSI 0xB3 <-> OEM 0xFF, ANSI 0x80 <-> OEM 0xFE). Safe to call from several
  // threads; every conversion calls it first.
  static void Build();

  // The switch: 0 converts; any other value copies instead. Other libraries also read a non-zero
  // value as the code page of mail text.
  static void SetOemConversionOff(std::int32_t value);
  static std::int32_t IsOemConversionOff();

  // Zero-terminated forms: convert up to the source's terminator and terminate; source and
  // destination may be the same buffer, which must hold the whole text.
  static char* OemToAnsi(const char* source, char* dest);
  static char* OemToAnsiInPlace(char* text);
  static char* AnsiToOem(const char* source, char* dest);
  static char* AnsiToOemInPlace(char* text);
  static char* AnsiToOemString(const char* source, char* dest) { return AnsiToOem(source, dest); }

  // Bounded forms: convert at most size - 1 characters and terminate (nothing for size 0).
  static char* OemToAnsiN(const char* source, char* dest, std::size_t size);
  static char* AnsiToOemN(const char* source, char* dest, std::size_t size);

  // Counted forms: exactly count bytes, zeros included, no terminator added. With the switch set
  // they copy as strncpy does (up to a zero byte, the rest of count filled with zeros).
  static char* OemToAnsiBytes(const char* source, char* dest, std::size_t count);
  static char* AnsiToOemBytes(const char* source, char* dest, std::size_t count);
  static char* OemToAnsi(const char* source, char* dest, std::size_t count) {
    return OemToAnsiBytes(source, dest, count);
  }
  static char* AnsiToOem(const char* source, char* dest, std::size_t count) {
    return AnsiToOemBytes(source, dest, count);
  }

  // The tables themselves (built on first use), for tests and bulk users.
  static const unsigned char* OemToAnsiTable();
  static const unsigned char* AnsiToOemTable();
};

// Upper-cases an OEM text in place through a fixed table (a-z and the OEM letters u-umlaut,
// e-acute, a-umlaut, a-ring, c-cedilla, o-umlaut, n-tilde); other bytes stay.
char* OemStrUpper(char* text);

// Below 128 unchanged; 128..191 a blank; 192..255 folded to a 7-bit letter (ANSI Western page).
unsigned char CharToSevenBit(unsigned char c);

// Blanks to DEL (127) and back, in place; the text forms return 1.
int SpacesToDel(char* text);
int DelToSpaces(char* text);
void SpacesToDel(std::string& text);
void DelToSpaces(std::string& text);
