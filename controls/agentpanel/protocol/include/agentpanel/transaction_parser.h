// Reads the texts the server's ACD sends: a keyword, then blank-separated NAME=value parameters
// (a value in double quotes may hold blanks) and " -FLAG " flags. One parser per keyword.
//
// Names are matched as whole parameter names outside quoted values, so a value that itself
// contains "USER=x" never stands in for the real USER parameter.
#pragma once

#include <string>
#include <string_view>

namespace agentpanel {

class CTransactionParser {
 public:
  // The keyword is kept in upper case with one trailing blank.
  explicit CTransactionParser(std::string_view keyword);

  const std::string& Keyword() const { return keyword_; }

  // Binds the text when it begins with the keyword (any case, blank included); otherwise unbinds.
  bool Match(std::string_view text);

  // The value of the parameter `name` (upper case) in the bound text, letter case preserved;
  // empty when unbound or absent. A quoted value without its closing quote runs to the end.
  std::string GetValue(std::string_view name) const;

  // True when the bound text holds blank, "-", name, blank outside a quoted value.
  bool HasFlag(std::string_view name) const;

  bool Bound() const { return !text_.empty(); }
  const std::string& Text() const { return text_; }

 private:
  // Calls visit(name_upper, value_begin, value_end, is_flag, followed_by_blank) for each
  // parameter and flag after the keyword, until visit returns true.
  template <typename Visit>
  void Walk(Visit&& visit) const;

  std::string keyword_;
  std::string text_;
  std::string upper_;
};

// Upper case of ASCII letters; other bytes unchanged.
std::string AcdUpper(std::string_view text);
// Case-insensitive ASCII comparison.
bool AcdEqualNoCase(std::string_view a, std::string_view b);
// Case-insensitive ASCII prefix test.
bool AcdStartsNoCase(std::string_view text, std::string_view prefix);

}  // namespace agentpanel
