// The bootstrapper's entry: its command line, the requirement check, the prerequisite loop and
// the start of msiexec for the main package.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "win32/types.h"

namespace instlib::cmd {
namespace detail {

// Splits a text into tokens at separators outside quotes; with stripQuotes a token that begins
// with quote characters loses them and the quote characters at its end.
template <typename Char>
class _parser {
 public:
  virtual ~_parser() = default;
  std::vector<std::basic_string<Char>> Split(std::basic_string_view<Char> text) {
    tokens.clear();
    current.clear();
    inToken = inSingleQuote = inDoubleQuote = false;
    for (Char c : text) {
      const bool separator = c == separator1() || c == separator2();
      if (!inToken && !separator) inToken = true;
      if (!inToken) continue;
      if (c == quote1() && !inDoubleQuote) inSingleQuote = !inSingleQuote;
      else if (c == quote2() && !inSingleQuote) inDoubleQuote = !inDoubleQuote;
      if (separator && !inSingleQuote && !inDoubleQuote) {
        Close();
        continue;
      }
      current += c;
    }
    Close();
    return tokens;
  }

  bool inToken = false, inSingleQuote = false, inDoubleQuote = false, stripQuotes = true;
  std::vector<std::basic_string<Char>> tokens;
  std::basic_string<Char> current;

 protected:
  virtual Char quote1() const = 0;
  virtual Char quote2() const = 0;
  virtual Char separator1() const = 0;
  virtual Char separator2() const = 0;

 private:
  bool IsQuote(Char c) const { return c == quote1() || c == quote2(); }
  void Close() {
    inToken = false;
    if (stripQuotes && !current.empty() && IsQuote(current.front())) {
      std::size_t b = 0, e = current.size();
      while (b < e && IsQuote(current[b])) ++b;
      while (e > b && IsQuote(current[e - 1])) --e;
      current = current.substr(b, e - b);
    }
    if (!current.empty()) tokens.push_back(current);
    current.clear();
  }
};

}  // namespace detail

class wparser : public detail::_parser<char16_t> {
 protected:
  char16_t quote1() const override { return u'\''; }
  char16_t quote2() const override { return u'"'; }
  char16_t separator1() const override { return u' '; }
  char16_t separator2() const override { return u'\t'; }
};

}  // namespace instlib::cmd

namespace installstarter {

class CommandLineParser {
 public:
  explicit CommandLineParser(std::u16string_view argumentText);
  virtual ~CommandLineParser() = default;
  bool IsSilent();
  std::u16string PassthroughValue() const;
  const std::vector<std::u16string>& tokens() const { return tokens_; }

 private:
  int16_t silentState_ = 1;
  std::vector<std::u16string> tokens_;
};

// The system folder, where msiexec.exe and taskkill.exe are started from.
inline constexpr const char16_t* kSystemFolder = u"C:\\Windows\\System32\\";

// Starts "program" args and waits; returns 0 when the exit code could be read, else the error.
DWORD RunProcess(const std::u16string& program, const std::u16string& arguments,
                 const std::u16string& workingFolder, DWORD timeout, DWORD& exitCode);
bool RunPrerequisite(const std::u16string& runPath, const std::u16string& arguments,
                     const std::u16string& workingFolder, DWORD& exitCode);

// The whole run: `programPath` is the bootstrapper's own Windows path (its folder holds the
// configuration file). Returns the exit code: 0, -1, 1 or 3010.
int BootstrapperMain(std::u16string_view argumentText, const std::u16string& programPath);

// The configuration file for a program path: name.ini beside it, else setup.ini there.
std::u16string ConfigurationPath(const std::u16string& programPath);

}  // namespace installstarter
