/*
 * Splits a server text into parameters and flags for one keyword. A successful match stores the
 * text twice, as received and in upper case, and a failed one empties both. Lookups then walk the
 * upper-case copy afresh on each call and stop at the first hit, so a repeated name yields its
 * first value. Until a match succeeds they report nothing.
 */
#include "agentpanel/transaction_parser.h"

#include <cstddef>

namespace agentpanel {

std::string AcdUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Replaces byte for byte, so the length never changes; offsets found in the upper-case copy
    // rely on this to fit the original.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool AcdEqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && AcdUpper(a) == AcdUpper(b);
}

bool AcdStartsNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && AcdEqualNoCase(text.substr(0, prefix.size()), prefix);
}

CTransactionParser::CTransactionParser(std::string_view keyword) : keyword_(AcdUpper(keyword)) {
  // The blank makes the prefix test end at a word boundary: "AGENT " takes neither "AGENTX A=1"
  // nor a bare "AGENT".
  if (keyword_.empty() || keyword_.back() != ' ') keyword_ += ' ';
}

bool CTransactionParser::Match(std::string_view text) {
  if (!AcdStartsNoCase(text, keyword_)) {
    text_.clear();
    upper_.clear();
    return false;
  }
  text_ = std::string(text);
  upper_ = AcdUpper(text_);
  return true;
}

template <typename Visit>
void CTransactionParser::Walk(Visit&& visit) const {
  const std::string& s = upper_;
  std::size_t pos = keyword_.size();
  while (pos < s.size()) {
    if (s[pos] == ' ') {
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    // The name part of the token runs to "=", a blank or the end.
    while (pos < s.size() && s[pos] != '=' && s[pos] != ' ') ++pos;
    if (pos < s.size() && s[pos] == '=') {
      const std::string_view name(s.data() + start, pos - start);
      ++pos;
      std::size_t begin = pos;
      std::size_t end;
      if (pos < s.size() && s[pos] == '"') {
        // With AGENT USER="a b" the value starts at offset 12 and ends at 15, quotes excluded, and
        // the walk resumes at 16.
        begin = pos + 1;
        const std::size_t close = s.find('"', begin);
        end = close == std::string::npos ? s.size() : close;
        pos = close == std::string::npos ? s.size() : close + 1;
      } else {
        const std::size_t blank = s.find(' ', begin);
        end = blank == std::string::npos ? s.size() : blank;
        pos = end;
      }
      if (visit(name, begin, end, false, false)) return;
      // Anything glued to a closing quote belongs to this token.
      while (pos < s.size() && s[pos] != ' ') ++pos;
    } else {
      const std::string_view word(s.data() + start, pos - start);
      // A lone "-" is no flag, and "-X=1" was already taken above as a parameter named "-X".
      if (word.size() > 1 && word[0] == '-') {
        if (visit(word.substr(1), 0, 0, true, pos < s.size())) return;
      }
    }
  }
}

std::string CTransactionParser::GetValue(std::string_view name) const {
  if (text_.empty()) return {};
  const std::string wanted = AcdUpper(name);
  std::string value;
  Walk([&](std::string_view n, std::size_t b, std::size_t e, bool is_flag, bool) {
    if (is_flag || n != wanted) return false;
    // Cuts from the original text to keep its letter case.
    value = text_.substr(b, e - b);
    return true;
  });
  return value;
}

bool CTransactionParser::HasFlag(std::string_view name) const {
  if (text_.empty()) return false;
  const std::string wanted = AcdUpper(name);
  bool found = false;
  Walk([&](std::string_view n, std::size_t, std::size_t, bool is_flag, bool followed_by_blank) {
    // A flag that ends the text without a trailing blank does not count.
    if (is_flag && n == wanted && followed_by_blank) {
      found = true;
      return true;
    }
    return false;
  });
  return found;
}

}  // namespace agentpanel
