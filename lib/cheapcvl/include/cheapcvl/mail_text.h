// Text encodings of mail: quoted text of encoded words, MIME character sets and their conversion
// into the ANSI code page, and Base64 over the foundation's coder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Windows code page of a MIME charset name ("iso-8859-2", "iso-8859-9", "koi8-r", "utf-8", any
// case); 0 for every other name.
unsigned cvl_CharsetCodePage(const char* charset);

// Converts `length` bytes of text in place from the code page into the ANSI code page used for
// it: 1251 for KOI8-R (20866), 1252 for ISO 8859-2 (28592) and UTF-8 (65001), 1254 for ISO 8859-9
// (28599), the system ANSI page for any other. Code page 0 means the character-set setting (the
// value of CharTable::IsOemConversionOff); when that is 0 too, or the text is empty, it stays as
// it is. Characters without a mapping become '?'. The result is never longer than `length`; it is
// terminated when the buffer has room (length + 1 bytes). Returns the new length, or the old one
// when the text could not be converted.
std::size_t cvl_ConvertToAnsi(unsigned codePage, char* text, std::size_t length);

// The text converted from one code page into another through UTF-16; empty when the conversion
// yields nothing.
std::string cvl_ConvertCodePage(const std::string& text, unsigned fromCodePage,
                                unsigned toCodePage);

// Fixed forms between the system ANSI code page, UTF-8 and UTF-16.
std::string cvl_Utf8ToAnsi(const std::string& text);
std::string cvl_AnsiToUtf8(const std::string& text);
std::u16string cvl_AnsiToWide(const std::string& text);
std::string cvl_WideToAnsi(std::u16string_view text);

// Decodes quoted text: the escape character and two hexadecimal digits (any case) give that
// byte (a result of 0 or invalid digits give nothing; the three characters are consumed), "_"
// gives a blank, other characters below 32 are dropped, every other character is copied.
// Decoding stops at a NUL, after `inputMax` input characters, or when the output (of `outSize`
// bytes, terminator included) is full. Returns the output length; the output is terminated.
std::size_t cvl_DecodeQ(const char* text, std::size_t inputMax, char* out, std::size_t outSize,
                        char escape);
// The same for text whose decoded bytes are UTF-8: the characters are written in code page 1252,
// '?' for a character that page lacks or an invalid sequence.
std::size_t cvl_DecodeQUtf8(const char* text, std::size_t inputMax, char* out,
                            std::size_t outSize, char escape);
// cvl_DecodeQUtf8 for the charset "utf-8" (any case), else cvl_DecodeQ; "=" is the escape.
std::size_t cvl_DecodeQCharset(const char* text, std::size_t inputMax, char* out,
                               std::size_t outSize, const char* charset);

// Base64 with the standard alphabet and "=" padding (CR LF after every 76 characters when asked).
void cvl_Base64Encode(const void* data, std::size_t length, std::string& out, bool lineBreaks);
std::size_t cvl_Base64Decode(const std::string& text, std::vector<std::uint8_t>& out);
// Decodes into a buffer of `size` bytes; 0, with nothing copied, when the result does not fit.
std::size_t cvl_Base64DecodeToMax(const std::string& text, void* out, std::size_t size);
// Decodes into a caller's array; its size bounds the result as with cvl_Base64DecodeToMax.
template <std::size_t N>
std::size_t cvl_Base64DecodeTo(const std::string& text, std::uint8_t (&out)[N]) {
  return cvl_Base64DecodeToMax(text, out, N);
}
// Encodes into a caller's buffer of `size` bytes (terminated); false, with the buffer emptied,
// when the text does not fit.
bool cvl_Base64EncodeTo(const void* data, std::size_t length, char* out, std::size_t size,
                        bool lineBreaks);
// Decodes a text after its leading blanks, at most size - 1 bytes, drops trailing NUL bytes and
// terminates the result; returns its length.
std::size_t cvl_Base64DecodeText(const char* text, char* out, std::size_t size);
