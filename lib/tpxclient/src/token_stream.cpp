#include "tpxclient/token_stream.h"

#include <algorithm>

itokenstring::itokenstring(const std::string& text, char separator, char quote)
    : rest_(text), separator_(separator), quote_(quote) {}

void itokenstring::setend() { end_ = true; }

itokenstring& itokenstring::operator>>(std::string& out) {
  if (rest_.empty()) {
    setend();
    return *this;
  }
  if (rest_[0] == quote_) {
    // A quoted token ends at a single quote; a doubled quote inside it stands for one quote.
    std::string token;
    size_t i = 1;
    for (;;) {
      size_t q = rest_.find(quote_, i);
      if (q == std::string::npos) {  // no closing quote: the rest without the opening one
        token += rest_.substr(i);
        rest_.clear();
        break;
      }
      token += rest_.substr(i, q - i);
      if (q + 1 < rest_.size() && rest_[q + 1] == quote_) {
        token += quote_;
        i = q + 2;
        continue;
      }
      rest_.erase(0, std::min(rest_.size(), q + 2));  // closing quote and the separator after it
      break;
    }
    out = token;
    return *this;
  }
  size_t p = rest_.find(separator_);
  if (p == std::string::npos) {
    out = rest_;
    rest_.clear();
  } else {
    out = rest_.substr(0, p);
    rest_.erase(0, p + 1);
  }
  return *this;
}

itokenstring& itokenstring::operator>>(std::uint32_t& out) {
  std::string token;
  *this >> token;
  if (end_) return *this;
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t i = 0;
  while (i < token.size() && blank(token[i])) ++i;
  if (i < token.size() && token[i] == '+') ++i;
  const std::size_t digits = i;
  std::uint64_t v = 0;
  for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i)
    v = std::min<std::uint64_t>(v * 10 + static_cast<unsigned>(token[i] - '0'), 0xFFFFFFFFu);
  const bool number = i > digits;
  while (i < token.size() && blank(token[i])) ++i;
  if (!number || i != token.size()) {
    failed_ = true;
    out = 0;
  } else {
    out = static_cast<std::uint32_t>(v);
  }
  return *this;
}

otokenstring::otokenstring(char separator, char quote) : separator_(separator), quote_(quote) {}

void otokenstring::setend() { end_ = true; }

otokenstring& otokenstring::operator<<(const std::string& text) {
  // Every token after the first is preceded by the separator, also after empty ones, so that a
  // leading empty token is not lost.
  if (written_) text_ += separator_;
  written_ = true;
  if (text.find(separator_) != std::string::npos || (!text.empty() && text[0] == quote_)) {
    text_ += quote_;
    for (char c : text) {
      text_ += c;
      if (c == quote_) text_ += quote_;
    }
    text_ += quote_;
  } else {
    text_ += text;
  }
  return *this;
}

otokenstring& otokenstring::operator<<(const char* text) { return *this << std::string(text ? text : ""); }
otokenstring& otokenstring::operator<<(std::int32_t value) { return *this << std::to_string(value); }
otokenstring& otokenstring::operator<<(std::uint32_t value) { return *this << std::to_string(value); }
