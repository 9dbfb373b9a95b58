/*
 * Converts mail text between code pages and decodes or encodes quoted and Base64 content. Code
 * page conversions pass through UTF-16, and quoted text is first turned into raw bytes by
 * DecodeQuoted and then, for UTF-8, converted to code page 1252. The functions that fill a
 * caller's text buffer cut or refuse what does not fit, whereas the string versions size their
 * result themselves. No state is kept here, but the ANSI page comes from GetACP and one default
 * from CharTable.
 */
#include "cheapcvl/mail_text.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "cheapcvl/bit_sets.h"
#include "foundation/base64_coder.h"
#include "foundation/char_table.h"
#include "win32/codepage.h"

namespace {

// Picks the target page for cvl_ConvertToAnsi from the source page; pages not listed go to the
// system's ANSI page.
unsigned AnsiPageFor(unsigned codePage) {
  switch (codePage) {
    case 20866:
      return 1251;
    case 28592:
    case 65001:
      return 1252;
    case 28599:
      return 1254;
    default:
      return GetACP();
  }
}

// Quoted decoding into bytes; stops at NUL, after inputMax characters or at `limit` bytes.
std::string DecodeQuoted(const char* text, std::size_t inputMax, std::size_t limit, char escape) {
  std::string out;
  if (!text) return out;
  std::size_t i = 0;
  while (i < inputMax && text[i] != '\0' && out.size() < limit) {
    const char c = text[i];
    if (c == escape) {
      // An escape cut off by the input's end or limit consumes what is there and gives nothing.
      const int hi = (i + 1 < inputMax) ? HexDigitValue(text[i + 1]) : -1;
      // The second digit is looked at only after a valid first one, so a NUL right after the
      // escape is not read past.
      const int lo = (hi >= 0 && i + 2 < inputMax) ? HexDigitValue(text[i + 2]) : -1;
      std::size_t used = 1;
      if (i + 1 < inputMax && text[i + 1] != '\0') {
        used = 2;
        if (i + 2 < inputMax && text[i + 2] != '\0') used = 3;
      }
      // "=41" gives 4 << 4 | 1 = 65, the letter A. "=00" and "=G1" give nothing, yet all three
      // characters are consumed. Leaving out zero bytes keeps the result usable as a C string.
      if (hi >= 0 && lo >= 0 && (hi << 4 | lo) != 0) out += static_cast<char>(hi << 4 | lo);
      i += used;
      continue;
    }
    if (c == '_') {
      out += ' ';
    } else if (static_cast<unsigned char>(c) >= 32) {
      // Control characters, line ends and tabs included, are dropped. The cast keeps bytes from
      // 0x80 up from counting as negative.
      out += c;
    }
    ++i;
  }
  return out;
}

// Cuts the text to outSize - 1 bytes, always adds the NUL and answers the length without it.
std::size_t Store(const std::string& text, char* out, std::size_t outSize) {
  if (!out || outSize == 0) return 0;
  const std::size_t n = text.size() < outSize ? text.size() : outSize - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return n;
}

}  // namespace

// Answers 0 for a null or unlisted name; the comparison ignores letter case.
unsigned cvl_CharsetCodePage(const char* charset) {
  static const struct {
    const char* name;
    unsigned codePage;
  } table[] = {{"iso-8859-2", 28592}, {"iso-8859-9", 28599}, {"koi8-r", 20866}, {"utf-8", 65001}};
  if (!charset) return 0;
  for (const auto& e : table)
    if (strcasecmp(charset, e.name) == 0) return e.codePage;
  return 0;
}

std::string cvl_Utf8ToAnsi(const std::string& text) { return cvl_ConvertCodePage(text, CP_UTF8, GetACP()); }
std::string cvl_AnsiToUtf8(const std::string& text) { return cvl_ConvertCodePage(text, GetACP(), CP_UTF8); }
std::u16string cvl_AnsiToWide(const std::string& text) { return win32::MultiByteToWide(text, GetACP()); }
std::string cvl_WideToAnsi(std::u16string_view text) { return win32::WideToMultiByte(text, GetACP()); }

// Each step asks for the needed size first and then converts into a buffer of that size. An empty
// result stands for empty input as well as for a failed conversion.
std::string cvl_ConvertCodePage(const std::string& text, unsigned fromCodePage,
                                unsigned toCodePage) {
  if (text.empty()) return {};
  const int wlen = MultiByteToWideChar(fromCodePage, 0, text.data(), int(text.size()), nullptr, 0);
  if (wlen <= 0) return {};
  std::u16string wide(static_cast<std::size_t>(wlen), u'\0');
  MultiByteToWideChar(fromCodePage, 0, text.data(), int(text.size()), wide.data(), wlen);
  const int blen = WideCharToMultiByte(toCodePage, 0, wide.data(), wlen, nullptr, 0, nullptr,
                                       nullptr);
  if (blen <= 0) return {};
  std::string out(static_cast<std::size_t>(blen), '\0');
  WideCharToMultiByte(toCodePage, 0, wide.data(), wlen, out.data(), blen, nullptr, nullptr);
  return out;
}

// Converts in place and never writes past `length`, so a longer result is cut. If the conversion
// yields nothing, the text stays as it was and its old length is returned.
std::size_t cvl_ConvertToAnsi(unsigned codePage, char* text, std::size_t length) {
  if (!text || length == 0) return length;
  if (codePage == 0) {
    // Without a given page, the number from CharTable serves as the source page, and 0 there means
    // the text is left alone.
    codePage = static_cast<unsigned>(CharTable::IsOemConversionOff());
    if (codePage == 0) return length;
  }
  const std::string converted =
      cvl_ConvertCodePage(std::string(text, length), codePage, AnsiPageFor(codePage));
  if (converted.empty()) return length;
  const std::size_t n = converted.size() < length ? converted.size() : length;
  std::memcpy(text, converted.data(), n);
  // The NUL is written only when the result got shorter. At full length there is no room for it,
  // so callers must go by the returned length.
  if (n < length) text[n] = '\0';
  return n;
}

std::size_t cvl_DecodeQ(const char* text, std::size_t inputMax, char* out, std::size_t outSize,
                        char escape) {
  if (!out || outSize == 0) return 0;
  // The limit of outSize - 1 stops decoding as soon as the buffer is full, leaving a byte for the
  // NUL.
  return Store(DecodeQuoted(text, inputMax, outSize - 1, escape), out, outSize);
}

std::size_t cvl_DecodeQUtf8(const char* text, std::size_t inputMax, char* out,
                            std::size_t outSize, char escape) {
  if (!out || outSize == 0) return 0;
  // Every character of 1252 takes at least one UTF-8 byte, so decoding input up to the input's
  // own bound and converting afterwards never needs more output than the bytes decoded.
  const std::string bytes = DecodeQuoted(text, inputMax, static_cast<std::size_t>(-1), escape);
  const std::u16string wide = win32::MultiByteToWide(bytes, CP_UTF8);
  return Store(win32::WideToMultiByte(wide, 1252), out, outSize);
}

std::size_t cvl_DecodeQCharset(const char* text, std::size_t inputMax, char* out,
                               std::size_t outSize, const char* charset) {
  // Only "utf-8" is converted; for any other or a null charset the decoded bytes are passed on in
  // their own code page.
  if (charset && strcasecmp(charset, "utf-8") == 0)
    return cvl_DecodeQUtf8(text, inputMax, out, outSize, '=');
  return cvl_DecodeQ(text, inputMax, out, outSize, '=');
}

void cvl_Base64Encode(const void* data, std::size_t length, std::string& out, bool lineBreaks) {
  Base64Coder::Standard().Base64Encode(data, length, out, lineBreaks, '=');
}

std::size_t cvl_Base64Decode(const std::string& text, std::vector<std::uint8_t>& out) {
  out.clear();
  return Base64Coder::Standard().Base64Decode(text, out);
}

// All or nothing: content larger than `size` copies no byte and answers 0, which is also the
// answer for empty content. No NUL is added.
std::size_t cvl_Base64DecodeToMax(const std::string& text, void* out, std::size_t size) {
  std::vector<std::uint8_t> bytes;
  const std::size_t n = cvl_Base64Decode(text, bytes);
  if (n > size || !out) return 0;
  if (n) std::memcpy(out, bytes.data(), n);
  return n;
}

bool cvl_Base64EncodeTo(const void* data, std::size_t length, char* out, std::size_t size,
                        bool lineBreaks) {
  if (!out || size == 0) return false;
  std::string text;
  cvl_Base64Encode(data, length, text, lineBreaks);
  // The terminating NUL needs a place too: three bytes encode to four characters and so need a
  // size of at least 5. When it does not fit, the buffer becomes an empty string.
  if (text.size() >= size) {
    out[0] = '\0';
    return false;
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

// Decodes to a C string. The buffer is emptied before the null check, so it is a valid string on
// every return that had room for one.
std::size_t cvl_Base64DecodeText(const char* text, char* out, std::size_t size) {
  if (!out || size == 0) return 0;
  out[0] = '\0';
  if (!text) return 0;
  while (*text == ' ' || *text == '\t') ++text;
  std::vector<std::uint8_t> bytes;
  // Cut to leave room for the NUL. Zero bytes at the end of the content are then stripped, so the
  // answer can be shorter than the decoded data.
  std::size_t n = std::min(cvl_Base64Decode(text, bytes), size - 1);
  while (n > 0 && bytes[n - 1] == 0) --n;
  if (n) std::memcpy(out, bytes.data(), n);
  out[n] = '\0';
  return n;
}
