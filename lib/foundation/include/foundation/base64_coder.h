// Base64 coder with a choice of three alphabets: 0 the standard alphabet, 1 the URL-safe one,
// 2 the one of IMAP's modified UTF-7 (',' for '/'). The pad character and the CR LF line breaks
// (after every 76 characters) are chosen per call. A coder is read-only once made, so one coder
// may be shared by all threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class Base64Coder {
 public:
  // An alphabet number outside 0..2 selects the standard alphabet.
  explicit Base64Coder(int alphabet = 0);

  void Base64Encode(const void* bytes, std::size_t count, std::string& out, bool lineBreaks,
                    char pad) const;

  // Decodes up to the first character outside the alphabet (a pad, a line break, a blank or the
  // end of the text) and returns the number of bytes; a text of fewer than 2 characters gives 0
  // and leaves `out` alone.
  std::size_t Base64Decode(const std::string& text, std::vector<std::uint8_t>& out) const;

  const char* Alphabet() const { return alphabet_; }

  // The process-wide coder with the standard alphabet.
  static const Base64Coder& Standard();

 private:
  const char* alphabet_;
  std::uint8_t decode_[256];
};
