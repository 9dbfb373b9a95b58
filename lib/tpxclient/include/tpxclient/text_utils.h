// Small text functions of the client library that its programs share too: date and time texts
// in a format language of its own (day and month names in German or English), durations,
// keyword tables searched by binary search, backslash escapes and number readers, and the
// decoding of RFC 2047 encoded words in mail header texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

// --- Date and time texts ---------------------------------------------------------------------
//
// Format language: characters other than '%' are copied; after '%' an optional '-', a width of
// up to three digits below 64, optionally '.' and a precision of the same kind, then a letter:
// C century, D day, M month, Y year (two digits), h hour, m minute, s second (numbers, taken
// modulo 100), N month name in capitals, n month name, W weekday name, z the local offset from
// UTC as a sign and hhmm. A directive that breaks these rules is written out as collected,
// followed by the character. At most 96 characters are produced.

// Writes the time as local time into buffer (of `size` bytes; null: a buffer of the calling
// thread); format null means "%D.%02M.%02Y %h:%02m". An empty text when the time cannot be
// converted. Returns the buffer.
char* TimeText_Format(char* buffer, std::size_t size, const char* format, std::time_t time);
char* TimeText_FormatNow(char* buffer, std::size_t size, const char* format);

// Reads a date and time text by the same letters (the characters that follow a letter in the
// format delimit its field). Starts from the current local time with the month advanced by one
// and the time of day 0; when the text sets neither day nor month that start stays. A day or
// month read as 0 gives the local time of time value 0.
void TimeText_Parse(std::tm* out, const char* format, const char* text);
// mktime of TimeText_Parse's result; 0 when the text is empty or does not parse.
std::time_t TimeText_ParseToTime(std::time_t* out, const char* format, const char* text);

// 0 German (at start), 1 English; returns 0, or -1 (no change) for other values.
int TimeText_SetLanguage(int language);
// 1 to 12 by the first three letters of the English month name, any case; 0 otherwise.
int TimeText_MonthFromName(const char* text);
// Local midnight of the time's day.
std::time_t TimeText_StartOfDay(std::time_t time);

// --- Durations ---------------------------------------------------------------------------------

// "[days.]hours:minutes[:seconds]" in seconds; a text without ':' gives only the days.
long Duration_Parse(const char* text);
void Duration_Split(unsigned* days, unsigned* hours, unsigned* minutes, unsigned* seconds,
                    unsigned long total);
// "%u.%02u:%02u:%02u" with days, "%u:%02u:%02u" without; returns the buffer.
char* Duration_Format(char* buffer, std::size_t size, unsigned long seconds);

// The first character not in " \t\r\n".
const char* SkipBlanks(const char* text);

// --- Keyword tables (sorted for binary search) -----------------------------------------------

struct KeywordEntry {
  const char* keyword;
  std::uint16_t length;
  std::uint16_t code;
};

struct KeywordValueEntry {
  const char* text;
  std::uint32_t value;
};

inline constexpr std::uint16_t kKeywordNone = 0xFFFF;

// The entry whose keyword is a prefix of the key (case-sensitive or not).
std::uint16_t Keyword_FindCode(const KeywordEntry* table, std::size_t count, const char* key);
std::uint16_t Keyword_FindCodeNoCase(const KeywordEntry* table, std::size_t count,
                                     const char* key);
const KeywordEntry* Keyword_Find(const KeywordEntry* table, std::size_t count, const char* key);
const KeywordEntry* Keyword_FindNoCase(const KeywordEntry* table, std::size_t count,
                                       const char* key);
// The entry whose keyword is the whole key.
const KeywordEntry* Keyword_FindExact(const KeywordEntry* table, std::size_t count,
                                      const char* key);
const KeywordEntry* Keyword_FindExactNoCase(const KeywordEntry* table, std::size_t count,
                                            const char* key);
std::uint32_t Keyword_FindValueNoCase(const KeywordValueEntry* table, std::size_t count,
                                      const char* key);
// Prefix search at the cursor; the cursor moves past the keyword.
std::uint16_t Keyword_Consume(const KeywordEntry* table, std::size_t count, const char** cursor);
std::uint16_t Keyword_ConsumeNoCase(const KeywordEntry* table, std::size_t count,
                                    const char** cursor);
// Skips blanks, finds the keyword (any case) at the cursor and moves the cursor past the word:
// past the next blank and the blanks after it, else past the keyword and the letters that follow
// it, else to the end. Returns the entry's code (its index when the code is 0xFFFF), or 0xFFFF.
std::uint16_t Keyword_Scan(const KeywordEntry* table, std::size_t count, const char** cursor);

// --- Escapes and number readers ----------------------------------------------------------------

// Writes "\a" "\b" "\t" "\n" "\f" "\r" for 7, 8, 9, 10, 12, 13 and "\" with the octal digits of
// the value otherwise, when `room` allows (at most 4 characters); advances the cursor and returns
// the number of characters written (0 when they do not fit).
int Escape_Write(char** cursor, std::size_t room, unsigned char c);
// Reads the character after a backslash (the cursor stands after it): a b e f n r t, "x" and up
// to two hex digits, up to three octal digits, or the character itself.
int Escape_Read(const char** cursor);

// Value of a hexadecimal digit, 255 for any other byte.
unsigned char HexDigitValue(unsigned char c);
// Each reader stops at the first character that does not belong and leaves the cursor on it.
unsigned long ReadHex(const char** cursor);
unsigned long ReadHexDigits(const char** cursor, int maxDigits);
unsigned long ReadDecimal(const char** cursor);
unsigned long ReadOctal(const char** cursor);
unsigned long ReadOctalDigits(const char** cursor, int maxDigits);

// --- Encoded words -----------------------------------------------------------------------------

// Decodes the RFC 2047 encoded words of a header text into `out` (of `size` bytes, terminated),
// in the ANSI code page used for the word's charset; characters below a blank are dropped, a word
// without its closing "?=" ends the output before it. Returns the position of the terminator.
char* MimeDecodeWords(const char* text, char* out, std::size_t size);

// A process-wide integer that no part of the system reads; set returns the previous value.
int TextUtil_GetValue();
int TextUtil_SetValue(int value);
