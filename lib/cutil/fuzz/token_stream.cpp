// Reads arbitrary text with the token readers of the directory records' text form. The first
// eight bytes are a program (each byte one reader call, repeated while the stream lasts); the
// rest is the text. No reader may run away or read past the text, and a text written quoted must
// read back as it was.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "cutil/token_stream.h"

namespace {

constexpr std::size_t kProgram = 8;

void Run(const std::uint8_t* program, const std::string& text) {
  using namespace TokenStream;
  std::istringstream in(text);
  const std::size_t limit = 2 * text.size() + 16;  // every pass consumes or fails, but bound it
  for (std::size_t step = 0; step < limit && in; ++step) {
    const std::uint8_t op = program[step % kProgram];
    const char c = static_cast<char>("{}\"=,;:[]"[op % 9]);
    std::string token;
    bool flag = false;
    switch (op / 9 % 8) {
      case 0: ReadQuoted(in, token); break;
      case 1: ReadWord(in, token); break;
      case 2: TryChar(in, c); break;
      case 3: ExpectChar(in, c); break;
      case 4: PeekChar(in); break;
      case 5: ReadUntil(in, token, std::string(1, c) + ";"); break;
      case 6: ReadBool(in, flag); break;
      default: SkipBlock(in); break;
    }
  }
}

void RoundTrip(const std::string& text) {
  using namespace TokenStream;
  std::ostringstream out;
  WriteQuoted(out, text, true);
  out << ' ';
  WriteQuoted(out, text, true);
  std::istringstream in(out.str());
  std::string first, second;
  if (!ReadQuoted(in, first) || first != text) __builtin_trap();
  ReadQuoted(in, second);
  if (second != text) __builtin_trap();
  if (IsIdentifier(text) && out.str() != text + " " + text) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint8_t program[kProgram] = {};
  for (std::size_t i = 0; i < kProgram && i < size; ++i) program[i] = data[i];
  const std::string text = size > kProgram ? std::string(reinterpret_cast<const char*>(data) + kProgram, size - kProgram)
                                           : std::string();
  Run(program, text);
  RoundTrip(text);
  return 0;
}
