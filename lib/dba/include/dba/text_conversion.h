// Text routines of the directory library that other libraries call too: OEM/ANSI conversion of
// texts stored in the directory (through the foundation's tables and switch), ANSI case folding,
// conversion between code pages through UTF-16, the text conversion of the 2024-byte journal
// record, the 64-bit printf length modifier of the platform's printf engine, word arrays and the
// platform queries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Every byte up to the NUL; source and destination may be the same. Returns the destination.
char* AnsiToOem(const char* source, char* destination);
char* OemToAnsi(const char* source, char* destination);
// At most n - 1 bytes, then the NUL (nothing for n 0).
char* AnsiToOemN(const char* source, char* destination, std::size_t n);
char* OemToAnsiN(const char* source, char* destination, std::size_t n);
// At most size - 1 bytes of the text, then the NUL (nothing for a null out or size 0); a null
// text counts as empty. Returns out.
char* CopyTextN(char* out, const char* text, std::size_t size);
// CharLowerA / CharUpperA in place.
char* AnsiStrLower(char* text);
char* AnsiStrUpper(char* text);

// The text converted from one code page to another through UTF-16 (0 = the ANSI code page,
// 1 = the OEM one, 65001 = UTF-8); empty when the conversion yields nothing.
std::string ConvertCodePage(const std::string& text, unsigned source_page, unsigned target_page);
std::string Utf8ToAnsi(const std::string& text);

// The text fields of the journal record (2024 bytes), converted in place and each cut to its
// width - 1 characters; the field at 1360 only when the word at 1356 is 5915.
inline constexpr std::size_t kJournalRecordSize = 2024;
void JournalRecordOemToAnsi(std::uint8_t* record);
void JournalRecordAnsiToOem(std::uint8_t* record);

// The 64-bit length modifier of the platform's printf engine ("I64"; Microsoft rules).
const char* FormatI64Modifier();
// Copies the format into the destination (its size given) with every "ll" length modifier of a
// conversion replaced by "I64". False (destination emptied when it has room) when the result
// does not fit. A format whose last conversion is cut off by its end is copied unchanged,
// conversions before it included.
bool FormatToI64(char* destination, std::size_t size, const char* format);

// Every "\" replaced by "/", in place.
char* BackslashToSlash(char* text);

std::uint16_t FillShorts(std::uint16_t* array, std::uint16_t value, std::size_t count);
std::uint32_t FillWords(std::uint32_t* array, std::uint32_t value, std::size_t count);
// 0 equal, else -1 or 1 by the first differing word (unsigned).
int CompareWords(const std::uint32_t* a, const std::uint32_t* b, std::size_t count);
bool EqualWords(const std::uint32_t* a, const std::uint32_t* b, std::size_t count);
bool AllZeroWords(const std::uint32_t* a, std::size_t count);

// Platform queries, answered by the platform layer's reported version.
bool IsRunningOnWow64();
// True for version 6.1 and every later version (6.2, 6.3, 10, ...).
bool IsWindows61OrLater();

// Fax page geometry of a fax file header ("FX": u16 0x5846, format code at 4, page-size code at
// 6, orientation at 7; "F4": u16 0x3446, page-size code at 5) and an optional explicit size
// (0 x 0: none). 0 with width and height in pixels, or 65 with both 0. `header_size` bounds the
// reads.
int FaxPageSize(const std::uint8_t* header, std::size_t header_size, std::uint16_t explicit_width,
                std::uint16_t explicit_height, std::uint32_t* width, std::uint32_t* height);
// An "FX" header whose format code is 2 or 4.
bool FaxIsDoubleLine(const std::uint8_t* header, std::size_t header_size);
// An "FX" header whose format code is neither 4 nor 5.
bool FaxIsNotFormat45(const std::uint8_t* header, std::size_t header_size);
// width / 8 x height for a positive width, else -1.
std::int64_t BitmapByteSize(std::int32_t width, std::int32_t height);
// The 32-bit word at offset 10 of a BMP file image (the offset of its pixels); 0 when too short.
std::uint32_t BitmapBitsOffset(const std::uint8_t* image, std::size_t image_size);
