/*
 * Finds the parts of a text that look like web or mail addresses, as half-open ranges in ascending
 * order without overlap. One left-to-right scan tries the prefixes wherever no word character
 * comes before, runs on to a stop character, then gives back trailing punctuation. The scan
 * resumes after each match.
 */
#include <cctype>
#include <string_view>
#include <vector>

#include "richedit_model.h"

namespace win32::richedit {
namespace {

// The caller keeps at within text, since the subtraction is unsigned, and prefix in lower case.
// Without the 128 test the cast would turn U+0168 into 0x68, 'h'.
bool UrlStartsWithNoCase(std::u16string_view text, size_t at, std::string_view prefix) {
  if (text.size() - at < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const char16_t c = text[at + i];
    if (c >= 128 || std::tolower(static_cast<unsigned char>(c)) != prefix[i]) return false;
  }
  return true;
}

bool UrlWordChar(char16_t c) { return c >= 128 || std::isalnum(static_cast<unsigned char>(c)); }

bool UrlStopChar(char16_t c) {
  return c <= u' ' || c == u'<' || c == u'>' || c == u'"' || c == u'{' || c == u'}' || c == u'|' || c == u'\\' ||
         c == u'^' || c == u'`' || c == 0x00A0 || c == kParaBreak || c == kLineBreak;
}

}  // namespace

std::vector<CHARRANGE> FindUrls(std::u16string_view text) {
  static constexpr std::string_view kPrefixes[] = {"http://", "https://", "ftp://", "mailto:", "file://",
                                                   "news:", "www."};
  std::vector<CHARRANGE> found;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i > 0 && UrlWordChar(text[i - 1])) continue;
    size_t prefix = 0;
    for (std::string_view p : kPrefixes)
      if (UrlStartsWithNoCase(text, i, p)) {
        prefix = p.size();
        break;
      }
    if (!prefix) continue;
    size_t j = i + prefix;
    while (j < text.size() && !UrlStopChar(text[j])) ++j;
    // Sentence punctuation after a URL is not part of it.
    while (j > i + prefix && std::u16string_view(u".,;:!?)'").find(text[j - 1]) != std::u16string_view::npos) --j;
    if (j == i + prefix) continue;
    found.push_back({static_cast<LONG>(i), static_cast<LONG>(j)});
    i = j;
  }
  return found;
}

}  // namespace win32::richedit
