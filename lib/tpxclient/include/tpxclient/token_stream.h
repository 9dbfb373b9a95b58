// Token streams: pack a list of texts into one registry or wire string and read it back. Tokens
// are joined by a separator; a token holding the separator (or beginning with the quote) is
// enclosed in quotes, and a quote inside such a token is doubled so that every token
// round-trips. Texts written by earlier versions read the same.
#pragma once

#include <cstdint>
#include <string>

class itokenstring {
 public:
  itokenstring(const std::string& text, char separator, char quote);
  virtual ~itokenstring() = default;
  virtual void setend();

  // The next token into `out`; at the end sets the end flag and leaves `out` unchanged.
  itokenstring& operator>>(std::string& out);
  // The next token as an unsigned decimal number: blanks around it and a '+' sign are allowed, a
  // number above 32 bits reads as 0xFFFFFFFF. A token that is not such a number reads as 0 and
  // sets the failure flag.
  itokenstring& operator>>(std::uint32_t& out);
  bool atend() const { return end_; }
  bool failed() const { return failed_; }
  explicit operator bool() const { return !end_; }

 private:
  std::string rest_;
  char separator_;
  char quote_;
  bool end_ = false;
  bool failed_ = false;
};

class otokenstring {
 public:
  otokenstring(char separator, char quote);
  virtual ~otokenstring() = default;
  virtual void setend();

  otokenstring& operator<<(const std::string& text);
  otokenstring& operator<<(const char* text);
  otokenstring& operator<<(std::int32_t value);
  otokenstring& operator<<(std::uint32_t value);
  const std::string& str() const { return text_; }
  bool atend() const { return end_; }

 private:
  std::string text_;
  char separator_;
  char quote_;
  bool end_ = false;
  bool written_ = false;  // a token has been written
};
