// The report parser of the telephone half.
#include "wave/wave_reports.h"

#include <cctype>
#include <cstdlib>

namespace {

std::string Upper(std::string s) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // bytes above 0x7F become where char is signed.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A missing value and text without leading digits both give 0, so callers cannot tell them from a
// real 0. Where unsigned long has 64 bits, larger numbers are clamped: "4294967296" gives
// 4294967295.
std::uint32_t Unsigned(const std::optional<std::string>& v) {
  if (!v) return 0;
  const unsigned long n = std::strtoul(v->c_str(), nullptr, 10);
  return n > 0xFFFFFFFFul ? 0xFFFFFFFFu : static_cast<std::uint32_t>(n);
}

std::optional<std::string> Cut(std::optional<std::string> v, std::size_t limit) {
  if (v && v->size() > limit) v->resize(limit);
  return v;
}

}  // namespace

// Names come back in upper case, in report order, with duplicates kept. For example, `word addr="a
// b" open` gives (ADDR, "a b") and (OPEN, no value); the leading word is skipped.
std::vector<std::pair<std::string, std::optional<std::string>>> ParseReportPairs(const std::string& text) {
  std::vector<std::pair<std::string, std::optional<std::string>>> pairs;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && IsBlank(text[i])) ++i;
  while (i < n && !IsBlank(text[i])) ++i;  // the report's own word
  while (i < n) {
    while (i < n && IsBlank(text[i])) ++i;
    if (i >= n) break;
    const std::size_t start = i;
    while (i < n && !IsBlank(text[i]) && text[i] != '=') ++i;
    std::string name = Upper(text.substr(start, i - start));
    if (i < n && text[i] == '=') {
      ++i;
      std::string value;
      if (i < n && (text[i] == '"' || text[i] == '\'')) {
        const char quote = text[i++];
        // Inside quotes only the same quote character ends the value, and there is no escape for
        // it. Without a closing quote the value takes the rest of the text.
        const std::size_t end = text.find(quote, i);
        value = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
        i = end == std::string::npos ? n : end + 1;
      } else {
        const std::size_t from = i;
        while (i < n && !IsBlank(text[i])) ++i;
        value = text.substr(from, i - from);
      }
      // For a stray "=x" the value is still consumed, so the scan moves on, but the pair is
      // dropped because it has no name.
      if (!name.empty()) pairs.emplace_back(std::move(name), std::move(value));
    } else if (!name.empty()) {
      // A bare word carries nullopt, whereas "NAME=" carries an empty string.
      pairs.emplace_back(std::move(name), std::nullopt);
    }
  }
  return pairs;
}

// Unknown names are ignored, and when a name is repeated the last one wins. The flags depend on
// the name alone, whatever value follows it.
PlayWaveReport ParsePlayWave(const std::string& text) {
  PlayWaveReport r;
  for (auto& [name, value] : ParseReportPairs(text)) {
    // A name without a value is stored as an empty string, which keeps it distinct from a name
    // that never appeared.
    if (name == "ADDR") r.addr = Cut(value ? value : std::string(), 126);
    else if (name == "ERROR") r.error = Cut(value ? value : std::string(), 259);
    else if (name == "OUTFILE") r.outfile = Cut(value ? value : std::string(), 259);
    else if (name == "PROT") r.prot = Cut(value ? value : std::string(), 126);
    else if (name == "LENMS") r.lenms = Unsigned(value);
    else if (name == "POSMS") r.posms = Unsigned(value);
    else if (name == "CLOSE") r.close = true;
    else if (name == "ENDPLAY") r.endplay = true;
    else if (name == "EXIT") r.exit = true;
    else if (name == "OPEN") r.open = true;
    else if (name == "PAUSE") r.pause = true;
    else if (name == "PLAY") r.play = true;
    else if (name == "PUTPOS") r.putpos = true;
    else if (name == "RECORD") r.record = true;
    else if (name == "SEEK") r.seek = true;
  }
  return r;
}

// The key matches in any letter case. Unlike ParsePlayWave, the first match wins, and nullopt
// means that the name is absent.
std::optional<std::string> ReportValue(const std::string& text, const std::string& key, std::size_t limit) {
  const std::string wanted = Upper(key);
  for (auto& [name, value] : ParseReportPairs(text))
    if (name == wanted) return Cut(value ? value : std::string(), limit);
  return std::nullopt;
}

bool IsQuotableCommandValue(const std::string& value) {
  // Going through unsigned char keeps bytes from 0x80 up, such as UTF-8 sequences, from comparing
  // as negative and failing the 0x20 test. An empty value passes.
  for (unsigned char c : value)
    if (c == '"' || c < 0x20 || c == 0x7F) return false;
  return true;
}
