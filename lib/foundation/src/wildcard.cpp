/*
 * Compares two strings that may both hold wildcards, ignoring ASCII case, and renames a string by
 * a pair of patterns. The comparison scans from both ends in one loop, each scan stopping at a
 * star; the rename keeps the text the source's star stands for.
 */
#include "foundation/wildcard.h"

#include <cstring>
#include <string>

namespace {

bool SameChar(char a, char b) {
  if (a == '?' || b == '?') return true;
  auto fold = [](unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; };
  return fold(static_cast<unsigned char>(a)) == fold(static_cast<unsigned char>(b));
}

bool IsJustStar(const char* s) { return s[0] == '*' && s[1] == '\0'; }

}  // namespace

// i runs forward, ea and eb run backward, and -1 marks a finished scan. For "a*c" and "abbc" the
// front matches a, the back matches c, both scans then meet the star, and the result is true.
bool WildcardCompare(const char* a, const char* b) {
  if (!a) a = "";
  if (!b) b = "";
  long i = 0;
  long ea = static_cast<long>(std::strlen(a)) - 1;
  long eb = static_cast<long>(std::strlen(b)) - 1;
  for (;;) {
    if (i != -1) {
      if (a[i] == '*' || b[i] == '*') {
        i = -1;
      } else {
        if (!SameChar(a[i], b[i])) return false;
        if (a[i] == '\0') return true;
        // A '?' of a has matched the end of b: the forward scan stops here instead of reading
        // past b's terminator.
        i = (b[i] == '\0') ? -1 : i + 1;
      }
    }
    // ea or eb alone is -1 only if that string was empty from the start; the other must then be a
    // lone star.
    if (ea == -1) {
      if (eb == -1) {
        if (i == -1) return true;
        continue;
      }
      return IsJustStar(b);
    }
    if (eb == -1) return IsJustStar(a);
    if (a[ea] == '*' || b[eb] == '*') {
      ea = eb = -1;
      continue;
    }
    if (!SameChar(a[ea], b[eb])) return false;
    // No star was met from the back, so both strings must run out together: "aa" against "aaa"
    // fails here.
    if (ea == 0) return eb == 0;
    if (eb == 0) return false;
    --ea;
    --eb;
  }
}

// Only the lengths around the source's star are used; its fixed text is not compared with name.
// With "*.txt" and "*.bak", "report.txt" has a suffix of 4 and a middle of 6, giving "report.bak".
bool WildcardRename(char* name, std::size_t size, const char* source, const char* target) {
  if (!name || !source || !target || size == 0) return false;
  constexpr std::size_t kPatternMax = 511;
  const std::string src(source, strnlen(source, kPatternMax));
  const std::string tgt(target, strnlen(target, kPatternMax));

  // size counts the terminator; a text that does not fit returns false and leaves name unchanged.
  auto assign = [&](const std::string& text) {
    if (text.size() + 1 > size) return false;
    std::memcpy(name, text.c_str(), text.size() + 1);
    return true;
  };

  const auto star = src.find('*');
  if (star == std::string::npos) return assign(tgt);
  const std::size_t prefix = star;
  const std::size_t suffix = src.size() - star - 1;
  const std::size_t len = strnlen(name, size);
  if (len < prefix + suffix) return true;  // too short for the pattern: unchanged
  const std::size_t middle = len - prefix - suffix;

  const auto tstar = tgt.find('*');
  if (tstar == std::string::npos) return assign(tgt);
  // Built in a separate string because the middle part is read from name, which assign overwrites.
  std::string result = tgt.substr(0, tstar);
  result.append(name + prefix, middle);
  result.append(tgt, tstar + 1);
  return assign(result);
}
