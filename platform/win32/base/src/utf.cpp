/*
 * Converts text between UTF-16 and UTF-8 and checks UTF-8. Both conversions accept any input: what
 * cannot be decoded becomes U+FFFD, so they never fail but may not round-trip. Decoding and
 * validation share DecodeUtf8, so they agree on what is malformed.
 */
#include "win32/utf.h"

#include <cstdint>

namespace win32 {

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    std::uint32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the low half is then skipped.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A surrogate without its partner has no valid UTF-8 form.
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

namespace {

// The code point of the UTF-8 sequence at s[i] and its length, or 0 for a byte that starts no
// valid sequence (truncated, overlong or surrogate encodings included).
int DecodeUtf8(std::string_view s, size_t i, std::uint32_t& c) {
  const auto b = static_cast<unsigned char>(s[i]);
  int extra;
  if (b < 0x80) { c = b; return 1; }
  if ((b & 0xE0) == 0xC0) { c = b & 0x1F; extra = 1; }
  else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; extra = 2; }
  else if ((b & 0xF8) == 0xF0) { c = b & 0x07; extra = 3; }
  else return 0;
  for (int k = 1; k <= extra; ++k) {
    // The bounds test comes first, so a truncated sequence never reads past the end.
    if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  }
  // Smallest value for each count of continuation bytes; C0 AF decodes to 0x2F, below 0x80, and is
  // refused as overlong.
  static constexpr std::uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
  if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return extra + 1;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    std::uint32_t c;
    const int n = DecodeUtf8(s, i, c);
    if (n == 0) {
      out += u'\uFFFD';
      // Skips one byte only, so a valid character right after a bad lead byte is still decoded.
      ++i;
      continue;
    }
    i += static_cast<size_t>(n);
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600: the top ten bits 0x3D give D83D, the low ten 0x200 give DE00.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

bool IsValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    std::uint32_t c;
    const int n = DecodeUtf8(s, i, c);
    if (n == 0) return false;
    i += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace win32
