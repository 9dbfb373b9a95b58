/*
 * Reads and writes a simple token text on standard streams: bare words, quoted text with doubled
 * quotes, single characters, flags and brace blocks. Input functions skip leading white space and
 * mostly report trouble through the stream's fail bit. ReadQuoted and ReadWord share ReadToken and
 * differ in which characters may form a bare token. WriteQuoted produces the quoting that
 * ReadQuotedBody undoes.
 */
#include "cutil/token_stream.h"

#include <cctype>

namespace TokenStream {

namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsTokenChar(char c) {
  return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '@' || c == '_';
}
bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The next character without touching the stream's state (peek would set the fail bit once the
// end-of-file bit is set).
int NextRaw(std::istream& in) {
  return in.rdbuf() ? in.rdbuf()->sgetc() : std::char_traits<char>::eof();
}

// Skips white space; false (fail and eof set) at the end of input.
bool SkipSpace(std::istream& in) {
  // A token that ended the input has already set the end-of-file bit, so the next read fails here.
  if (!in.good()) {
    in.setstate(std::ios::failbit);
    return false;
  }
  int c = in.peek();
  while (c != std::char_traits<char>::eof() && IsBlank(c)) {
    in.get();
    c = in.peek();
  }
  if (c == std::char_traits<char>::eof()) {
    in.setstate(std::ios::failbit | std::ios::eofbit);
    return false;
  }
  return true;
}

// Reads a quoted token after its opening quote has been seen (not yet consumed).
std::istream& ReadQuotedBody(std::istream& in, std::string& text) {
  in.get();
  std::string token;
  for (;;) {
    const int c = in.get();
    if (c == std::char_traits<char>::eof()) {
      in.clear(in.rdstate() & ~std::ios::eofbit);
      in.setstate(std::ios::failbit | std::ios::eofbit);
      return in;
    }
    if (c == '"') {
      // A doubled quote stands for one quote character, so "a""b" reads as a"b; a single one ends
      // the token.
      if (NextRaw(in) == '"') {
        in.get();
        token += '"';
        continue;
      }
      break;
    }
    token += static_cast<char>(c);
  }
  // Assigned only after the closing quote was found, so a failed read leaves the caller's text
  // alone.
  text = token;
  if (NextRaw(in) == std::char_traits<char>::eof()) in.setstate(std::ios::eofbit);
  return in;
}

template <typename Pred>
std::istream& ReadToken(std::istream& in, std::string& text, Pred belongs) {
  if (!SkipSpace(in)) return in;
  if (in.peek() == '"') return ReadQuotedBody(in, text);
  std::string token;
  for (int c = NextRaw(in); c != std::char_traits<char>::eof() && belongs(static_cast<char>(c));
       c = NextRaw(in)) {
    token += static_cast<char>(in.get());
  }
  // The offending character stays in the stream. A quoted empty text does not come through here
  // and is a valid token.
  if (token.empty()) {
    in.setstate(std::ios::failbit);
    return in;
  }
  text = token;
  if (NextRaw(in) == std::char_traits<char>::eof()) in.setstate(std::ios::eofbit);
  return in;
}

}  // namespace

// Digits and '@' may follow but not lead, so "a9" is an identifier and "9a" is not.
bool IsIdentifier(const std::string& text) {
  if (text.empty() || !(IsAsciiLetter(text[0]) || text[0] == '_')) return false;
  for (char c : text)
    if (!IsTokenChar(c)) return false;
  return true;
}

std::ostream& WriteQuoted(std::ostream& out, const std::string& text, bool quote) {
  // Empty text is no identifier and is written as two quotes, which lets it be read back.
  if (!quote || IsIdentifier(text)) return out << text;
  out << '"';
  for (char c : text) {
    if (c == '"') out << '"';
    out << c;
  }
  return out << '"';
}

std::ostream& WriteText(std::ostream& out, const std::string& text) { return out << text; }

std::istream& ReadQuoted(std::istream& in, std::string& text) {
  return ReadToken(in, text, IsTokenChar);
}

std::istream& ReadWord(std::istream& in, std::string& text) {
  // Only a leading quote starts quoted text; inside a word it is an ordinary character.
  return ReadToken(in, text, [](char c) { return c != ' ' && !IsBlank(c); });
}

// A mismatch leaves the stream usable with only white space consumed, so another character can be
// tried. The end of input does set the fail bit.
bool TryChar(std::istream& in, char c) {
  if (!SkipSpace(in)) return false;
  // peek returns bytes as unsigned values, so a negative c would not match without the cast.
  if (in.peek() == static_cast<unsigned char>(c)) {
    in.get();
    return true;
  }
  return false;
}

bool ExpectChar(std::istream& in, char c) {
  if (TryChar(in, c)) return true;
  in.setstate(std::ios::failbit);
  return false;
}

// Consumes white space but not the returned character. Reaching the end gives 0 without setting
// the fail bit, unlike SkipSpace.
char PeekChar(std::istream& in) {
  if (!in.good()) return 0;
  int c = in.peek();
  while (c != std::char_traits<char>::eof() && IsBlank(c)) {
    in.get();
    c = in.peek();
  }
  return c == std::char_traits<char>::eof() ? 0 : static_cast<char>(c);
}

// Appends to text without clearing it, and leaves the terminator in the stream. PeekChar drops
// white space before each character, so "a b;" read up to ';' adds "ab".
std::istream& ReadUntil(std::istream& in, std::string& text, const std::string& terminators) {
  for (;;) {
    const char c = PeekChar(in);
    if (c == 0 || terminators.find(c) != std::string::npos) break;
    text += static_cast<char>(in.get());
  }
  return in;
}

std::istream& ReadBool(std::istream& in, bool& value) {
  long n = 0;
  if (!(in >> n)) return in;
  if (n == 0 || n == 1) {
    value = n == 1;
  } else {
    in.setstate(std::ios::failbit);
  }
  return in;
}

// The opening brace must already be consumed, hence depth 1. Quoted text is read as a whole so
// that braces inside it do not count.
std::istream& SkipBlock(std::istream& in) {
  int depth = 1;
  while (depth > 0) {
    const char next = PeekChar(in);
    if (next == 0) {
      in.setstate(std::ios::failbit);
      break;
    }
    if (next == '"') {
      std::string ignored;
      if (!ReadQuotedBody(in, ignored)) break;
      continue;
    }
    in.get();
    if (next == '{') ++depth;
    if (next == '}') --depth;
  }
  return in;
}

}  // namespace TokenStream
