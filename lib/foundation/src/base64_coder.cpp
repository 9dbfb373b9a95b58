/*
 * Turns bytes into Base64 text and back with one of three alphabets, chosen when the coder is
 * built. The constructor also derives the reverse table that decoding looks characters up in, so
 * both directions share the same alphabet. Standard gives one shared coder for alphabet 0, created
 * on first use. Both directions replace the output buffer, apart from decoding a text of fewer
 * than two characters, which leaves it untouched.
 */
#include "foundation/base64_coder.h"

#include <cstring>

namespace {

constexpr const char* kAlphabets[3] = {
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/",
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_",
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,",
};
constexpr std::uint8_t kNone = 255;
constexpr std::size_t kGroupsPerLine = 19;  // 76 characters

}  // namespace

Base64Coder::Base64Coder(int alphabet)
    : alphabet_(kAlphabets[(alphabet >= 0 && alphabet <= 2) ? alphabet : 0]) {
  // Entries not filled by the loop stay kNone, which is how decoding recognises pads, line breaks
  // and other foreign characters.
  std::memset(decode_, kNone, sizeof decode_);
  for (int i = 0; i < 64; ++i) decode_[static_cast<unsigned char>(alphabet_[i])] = std::uint8_t(i);
}

const Base64Coder& Base64Coder::Standard() {
  static const Base64Coder coder(0);
  return coder;
}

void Base64Coder::Base64Encode(const void* bytes, std::size_t count, std::string& out,
                               bool lineBreaks, char pad) const {
  out.clear();
  if (count == 0 || !bytes) return;
  const auto* b = static_cast<const std::uint8_t*>(bytes);
  std::size_t chars = ((count - 1) / 3) * 4 + 4;
  if (lineBreaks) chars += 2 * (chars / 76);
  out.reserve(chars);

  const std::size_t groups = count / 3;
  for (std::size_t g = 0; g < groups; ++g) {
    const std::uint8_t b0 = b[3 * g], b1 = b[3 * g + 1], b2 = b[3 * g + 2];
    out += alphabet_[b0 >> 2];
    out += alphabet_[((b0 << 4) & 0x30) | (b1 >> 4)];
    out += alphabet_[((b1 << 2) & 0x3C) | (b2 >> 6)];
    out += alphabet_[b2 & 0x3F];
    // The break follows each full line, even when no data comes after it: 57 bytes give 76
    // characters and then a line feed pair.
    if (lineBreaks && (g + 1) % kGroupsPerLine == 0) out += "\r\n";
  }
  const std::size_t rest = count - 3 * groups;
  if (rest == 1) {
    const std::uint8_t b0 = b[3 * groups];
    out += alphabet_[b0 >> 2];
    // The two leftover bits move to the top of a six-bit value: the single byte 0x4D gives indexes
    // 19 and 16, so "TQ" and two pads.
    out += alphabet_[(b0 & 3) << 4];
    out += pad;
    out += pad;
  } else if (rest == 2) {
    const std::uint8_t b0 = b[3 * groups], b1 = b[3 * groups + 1];
    out += alphabet_[b0 >> 2];
    out += alphabet_[((b0 << 4) & 0x30) | (b1 >> 4)];
    out += alphabet_[(b1 & 0x0F) << 2];
    out += pad;
  }
}

std::size_t Base64Coder::Base64Decode(const std::string& text,
                                      std::vector<std::uint8_t>& out) const {
  if (text.size() < 2) return 0;
  // Room for the largest possible result, three bytes per started group of four characters; the
  // final resize cuts it to the bytes really written.
  out.resize(((text.size() - 1) / 4) * 3 + 3);
  std::size_t n = 0;
  // A character past the end of the text counts as outside the alphabet: the last group of a
  // text whose length is not a multiple of 4 is read only as far as the text goes.
  auto value = [&](std::size_t pos) {
    return pos < text.size() ? decode_[static_cast<unsigned char>(text[pos])] : kNone;
  };
  for (std::size_t pos = 0; pos < text.size(); pos += 4) {
    const std::uint8_t d0 = value(pos), d1 = value(pos + 1);
    // One character carries only six bits, so a byte needs at least two; a group lacking either
    // ends the decoding.
    if (d0 == kNone || d1 == kNone) break;
    out[n++] = std::uint8_t((d0 << 2) | (d1 >> 4));
    const std::uint8_t d2 = value(pos + 2);
    if (d2 == kNone) break;
    out[n++] = std::uint8_t((d1 << 4) | (d2 >> 2));
    const std::uint8_t d3 = value(pos + 3);
    if (d3 == kNone) break;
    out[n++] = std::uint8_t((d2 << 6) | d3);
  }
  out.resize(n);
  return n;
}
