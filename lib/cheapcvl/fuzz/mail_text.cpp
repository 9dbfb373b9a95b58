// Reads arbitrary bytes as the text encodings of mail: the first byte picks a character set and
// the escape character, the rest is quoted text, text in that character set and Base64. Every
// decoder must stay inside buffers of exactly the size it is given (ASan reports any other
// access) and keep its terminator, and Base64 output must decode back to its input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cheapcvl/mail_text.h"

namespace {

const char* const kCharsets[] = {"utf-8", "UTF-8", "iso-8859-2", "ISO-8859-9", "koi8-r", "us-ascii", ""};
const unsigned kPages[] = {0, 1252, 20866, 28592, 28599, 65001};

void Quoted(const std::string& text, const char* charset, char escape) {
  for (std::size_t outSize : {std::size_t(1), std::size_t(2), std::size_t(9), text.size() + 1}) {
    for (std::size_t inputMax : {text.size(), text.size() / 2}) {
      std::vector<char> out(outSize);
      if (cvl_DecodeQ(text.c_str(), inputMax, out.data(), out.size(), escape) >= outSize ||
          std::memchr(out.data(), 0, out.size()) == nullptr)
        __builtin_trap();
      if (cvl_DecodeQUtf8(text.c_str(), inputMax, out.data(), out.size(), escape) >= outSize)
        __builtin_trap();
      if (cvl_DecodeQCharset(text.c_str(), inputMax, out.data(), out.size(), charset) >= outSize)
        __builtin_trap();
    }
  }
}

void Pages(const std::string& text) {
  cvl_CharsetCodePage(text.c_str());
  for (unsigned page : kPages) {
    std::vector<char> buffer(text.begin(), text.end());
    if (cvl_ConvertToAnsi(page, buffer.data(), buffer.size()) > buffer.size()) __builtin_trap();
    cvl_ConvertCodePage(text, page ? page : 1252, 1252);
  }
}

void Base64(const std::string& text) {
  std::vector<std::uint8_t> decoded;
  const std::size_t n = cvl_Base64Decode(text, decoded);
  if (n != decoded.size()) __builtin_trap();
  for (std::size_t size : {std::size_t(0), std::size_t(3), n}) {
    std::vector<std::uint8_t> out(size);
    const std::size_t got = cvl_Base64DecodeToMax(text, out.data(), out.size());
    if (got > size || (got != 0 && got != n)) __builtin_trap();
  }
  // Decoding stops at the first character outside the alphabet, so of text with line breaks
  // only the first line (57 bytes) comes back.
  for (bool lineBreaks : {false, true}) {
    std::string encoded;
    cvl_Base64Encode(text.data(), text.size(), encoded, lineBreaks);
    std::vector<std::uint8_t> back;
    cvl_Base64Decode(encoded, back);
    const std::size_t expected = lineBreaks ? std::min<std::size_t>(text.size(), 57) : text.size();
    if (back != std::vector<std::uint8_t>(text.begin(), text.begin() + expected)) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char* charset = kCharsets[data[0] % (sizeof kCharsets / sizeof *kCharsets)];
  const char escape = (data[0] & 0x80) ? '%' : '=';
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  Quoted(text.c_str(), charset, escape);
  Pages(text);
  Base64(text);
  return 0;
}
