// Reads arbitrary bytes as token strings and separated lists: the first byte is the separator,
// the second the quote, the rest the text. Reading must end, and tokens written by the writer
// must read back as they were; multi-strings and separator lists are walked and split, and
// lists joined again split into the same pieces.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tpxclient/separated_lists.h"
#include "tpxclient/token_stream.h"

namespace {

void TokenStrings(const std::string& text, char separator, char quote) {
  std::vector<std::string> tokens;
  itokenstring in(text, separator, quote);
  for (std::string token; in >> token;) {
    tokens.push_back(token);
    if (tokens.size() > text.size() + 1) __builtin_trap();  // every token consumes input
  }
  std::uint32_t number = 0;
  itokenstring numbers(text, separator, quote);
  while (numbers >> number) {
  }

  // The writer's side: the pieces of the text cut at its NULs are tokens; they come back as
  // written as long as the last one is not empty (an empty last token cannot be told apart from
  // the end).
  if (separator == quote) return;
  std::vector<std::string> written;
  for (std::size_t start = 0;;) {
    const std::size_t zero = text.find('\0', start);
    written.push_back(text.substr(start, zero == std::string::npos ? std::string::npos : zero - start));
    if (zero == std::string::npos) break;
    start = zero + 1;
  }
  if (written.back().empty()) return;
  otokenstring out(separator, quote);
  for (const auto& token : written) out << token;
  itokenstring back(out.str(), separator, quote);
  std::vector<std::string> read;
  for (std::string token; back >> token;) read.push_back(token);
  if (read != written) __builtin_trap();
}

void Lists(const std::string& text, char separator) {
  // A multi-string: the text with the two closing zeros.
  std::string multi = text;
  multi.append(2, '\0');
  const std::size_t count = MultiSz_Count(multi.c_str());
  if (MultiSz_Size(multi.c_str()) > multi.size()) __builtin_trap();
  std::vector<const char*> items(count);
  MultiSz_ToArray(multi.c_str(), items.data(), count);
  for (std::size_t i = 0; i <= count; ++i) MultiSz_Item(multi.c_str(), i);
  std::vector<std::string> pieces;
  SplitList(multi.c_str(), pieces, 0);

  std::u16string wide;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    wide += static_cast<char16_t>(static_cast<unsigned char>(text[i]) | (static_cast<unsigned char>(text[i + 1]) << 8));
  wide.append(2, u'\0');
  const std::size_t wcount = MultiSzW_Count(wide.c_str());
  if (MultiSzW_Size(wide.c_str()) > wide.size()) __builtin_trap();
  std::vector<const char16_t*> witems(wcount);
  MultiSzW_ToArray(wide.c_str(), witems.data(), wcount);
  MultiSzW_Item(wide.c_str(), wcount);

  // Cut at the separator, then joined and cut again (separator 0 reads a multi-string, so it
  // gets the text with both closing zeros).
  pieces.clear();
  SplitList(separator == 0 ? multi.c_str() : text.c_str(), pieces, separator);
  std::vector<std::string> plain;
  for (const auto& p : pieces)
    if (!p.empty() && p.find(separator) == std::string::npos) plain.push_back(p);
  std::vector<char> buffer(JoinedSize(plain));
  if (!JoinList(plain, buffer.data(), buffer.size(), separator)) __builtin_trap();
  if (separator != 0 && JoinList(plain, buffer.data(), buffer.size() - 1, separator)) __builtin_trap();
  std::vector<std::string> again;
  SplitList(buffer.data(), again, separator);
  if (separator != 0 && again != plain) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const char separator = static_cast<char>(data[0]);
  const char quote = static_cast<char>(data[1]);
  const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
  TokenStrings(text, separator, quote);
  Lists(text, separator);
  return 0;
}
