/*
 * Converts text between the OEM and ANSI code pages through two 256-byte tables that Windows fills
 * once, on first use. Every conversion fetches its table through Built(), which triggers that
 * build, and hands it to one of three helpers that differ in how they find the end of the text. A
 * process-wide switch turns the helpers into plain copies but leaves the tables as they are. The
 * remaining functions need neither table nor switch: they uppercase OEM text, fold ANSI bytes to
 * seven bits and exchange spaces with the DEL character.
 */
#include "foundation/char_table.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "win32/oem_ansi.h"

namespace {

struct Tables {
  unsigned char oemToAnsi[256];
  unsigned char ansiToOem[256];
};

Tables tables;
std::once_flag buildOnce;
std::atomic<std::int32_t> conversionOff{0};

const Tables& Built() {
  CharTable::Build();
  return tables;
}

// dest needs room for strlen(source) + 1 bytes. It may be source itself, because each byte is read
// before the same position is written.
char* ConvertText(const unsigned char* table, const char* source, char* dest) {
  if (!source || !dest) return dest;
  if (conversionOff.load() != 0) {
    // The extra byte carries the terminator, and memmove copes with overlapping buffers.
    if (source != dest) std::memmove(dest, source, std::strlen(source) + 1);
    return dest;
  }
  std::size_t i = 0;
  // Without the cast to unsigned char, bytes from 0x80 up would become negative indexes where char
  // is signed.
  for (; source[i]; ++i) dest[i] = static_cast<char>(table[static_cast<unsigned char>(source[i])]);
  dest[i] = '\0';
  return dest;
}

// size is the whole dest buffer, terminator included: size 4 turns "abcdef" into three converted
// bytes and a NUL.
char* ConvertN(const unsigned char* table, const char* source, char* dest, std::size_t size) {
  if (!source || !dest || size == 0) return dest;
  const std::size_t n = strnlen(source, size - 1);
  const bool off = conversionOff.load() != 0;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char b = static_cast<unsigned char>(source[i]);
    dest[i] = static_cast<char>(off ? b : table[b]);
  }
  dest[n] = '\0';
  return dest;
}

// Converts exactly count bytes and adds no terminator; a NUL is translated like other bytes, so
// source must be readable for the full count.
char* ConvertBytes(const unsigned char* table, const char* source, char* dest, std::size_t count) {
  if (!source || !dest) return dest;
  if (conversionOff.load() != 0) {
    if (source != dest) {
      // Measured before the move, since an overlapping dest may overwrite source. Bytes after the
      // first NUL are zeroed.
      const std::size_t n = strnlen(source, count);
      std::memmove(dest, source, n);
      std::memset(dest + n, 0, count - n);
    }
    return dest;
  }
  for (std::size_t i = 0; i < count; ++i)
    dest[i] = static_cast<char>(table[static_cast<unsigned char>(source[i])]);
  return dest;
}

}  // namespace

void CharTable::Build() {
  std::call_once(buildOnce, [] {
    // Each table starts as the identity, so converting it in place leaves the translation of byte
    // b at index b.
    for (int b = 0; b < 256; ++b) {
      tables.oemToAnsi[b] = static_cast<unsigned char>(b);
      tables.ansiToOem[b] = static_cast<unsigned char>(b);
    }
    OemToCharBuffA(reinterpret_cast<const char*>(tables.oemToAnsi),
                   reinterpret_cast<char*>(tables.oemToAnsi), 256);
    CharToOemBuffA(reinterpret_cast<const char*>(tables.ansiToOem),
                   reinterpret_cast<char*>(tables.ansiToOem), 256);
    // These pairs must follow the Windows calls, which would overwrite them. Each is set in both
    // directions, so 0xB3 goes to 0xFF and back.
    tables.ansiToOem[0xB3] = 0xFF;
    tables.oemToAnsi[0xFF] = 0xB3;
    tables.ansiToOem[0x80] = 0xFE;
    tables.oemToAnsi[0xFE] = 0x80;
  });
}

void CharTable::SetOemConversionOff(std::int32_t value) { conversionOff.store(value); }
std::int32_t CharTable::IsOemConversionOff() { return conversionOff.load(); }

char* CharTable::OemToAnsi(const char* source, char* dest) {
  return ConvertText(Built().oemToAnsi, source, dest);
}
char* CharTable::OemToAnsiInPlace(char* text) { return OemToAnsi(text, text); }
char* CharTable::AnsiToOem(const char* source, char* dest) {
  return ConvertText(Built().ansiToOem, source, dest);
}
char* CharTable::AnsiToOemInPlace(char* text) { return AnsiToOem(text, text); }
char* CharTable::OemToAnsiN(const char* source, char* dest, std::size_t size) {
  return ConvertN(Built().oemToAnsi, source, dest, size);
}
char* CharTable::AnsiToOemN(const char* source, char* dest, std::size_t size) {
  return ConvertN(Built().ansiToOem, source, dest, size);
}
char* CharTable::OemToAnsiBytes(const char* source, char* dest, std::size_t count) {
  return ConvertBytes(Built().oemToAnsi, source, dest, count);
}
char* CharTable::AnsiToOemBytes(const char* source, char* dest, std::size_t count) {
  return ConvertBytes(Built().ansiToOem, source, dest, count);
}
const unsigned char* CharTable::OemToAnsiTable() { return Built().oemToAnsi; }
const unsigned char* CharTable::AnsiToOemTable() { return Built().ansiToOem; }

char* OemStrUpper(char* text) {
  if (!text) return text;
  for (char* p = text; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 'a' && c <= 'z') {
      c = static_cast<unsigned char>(c - 'a' + 'A');
    } else {
      // Bytes without a case here stay unchanged.
      switch (c) {
        case 0x81: c = 0x9A; break;
        case 0x82: c = 0x90; break;
        case 0x84: c = 0x8E; break;
        case 0x86: c = 0x8F; break;
        case 0x87: c = 0x80; break;
        case 0x94: c = 0x99; break;
        case 0xA4: c = 0xA5; break;
        default: break;
      }
    }
    *p = static_cast<char>(c);
  }
  return text;
}

unsigned char CharToSevenBit(unsigned char c) {
  // Bytes 192..255 of the Western ANSI page.
  static const char fold[] =
      "AAAAAAACEEEEIIII"  // 192..207
      "DNOOOOOX0UUUUYpB"  // 208..223
      "aaaaaaaceeeeiiii"  // 224..239
      "dnooooo%0uuuuypy";  // 240..255
  // Example: 196 is neither below 128 nor below 192, so fold[4] gives 'A'.
  if (c < 128) return c;
  if (c < 192) return ' ';
  return static_cast<unsigned char>(fold[c - 192]);
}

int SpacesToDel(char* text) {
  // The test on p makes a null text a no-op that still returns 1.
  for (char* p = text; p && *p; ++p)
    if (*p == ' ') *p = '\x7f';
  return 1;
}

int DelToSpaces(char* text) {
  for (char* p = text; p && *p; ++p)
    if (*p == '\x7f') *p = ' ';
  return 1;
}

void SpacesToDel(std::string& text) {
  for (auto& c : text)
    if (c == ' ') c = '\x7f';
}

void DelToSpaces(std::string& text) {
  for (auto& c : text)
    if (c == '\x7f') c = ' ';
}
