/*
 * Carries Base64 text and bytes between Base64Coder and the procedural interface's TextBuffer or a
 * plain memory block.
 */
#include "cutil/base64_buffer.h"

#include <cstring>
#include <string>
#include <vector>

#include "foundation/base64_coder.h"

void Base64EncodeToBuffer(int alphabet, const void* bytes, std::size_t count, TextBuffer& out,
                          bool lineBreaks, char pad) {
  std::string text;
  Base64Coder(alphabet).Base64Encode(bytes, count, text, lineBreaks, pad);
  out.Assign(text.c_str());
}

std::size_t Base64DecodeToBuffer(int alphabet, const TextBuffer& in, void* dest,
                                 std::size_t destSize) {
  std::vector<std::uint8_t> bytes;
  const std::size_t n =
      Base64Coder(alphabet).Base64Decode(std::string(in.GetText(), in.GetLength()), bytes);
  // The bytes are decoded into a vector first, so dest stays untouched when they do not fit.
  if (n > destSize || !dest) return 0;
  if (n) std::memcpy(dest, bytes.data(), n);
  return n;
}
