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
// does not fit; a conversion cut off by the end of the format is copied as it stands.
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
