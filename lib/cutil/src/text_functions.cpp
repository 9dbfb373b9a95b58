/*
 * Helpers for zero-terminated strings: bounded copies, trimming, splitting, unquoting, searching,
 * replacing, and IPv4 text. The trimming and splitting functions write terminators into the
 * caller's buffer and return pointers into it, so their results live only as long as that buffer.
 * The char* search overloads forward to the const char* versions, which hold the logic. Two
 * thread_local variables carry state past a call: the resume point of StrTokenize and the fallback
 * buffer of IpAddressToText. Null handling differs by function; StrSplitAt, StrUnquote and the
 * unescaped and unquoted searches need a non-null text.
 */
#include "cutil/text_functions.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cheapcvl/text_format.h"

namespace {

// std::isspace is undefined for negative values other than EOF, so bytes from 0x80 up must be made
// unsigned first.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Where StrTokenize(nullptr, ...) resumes on this thread; null once the last token has been handed
// out.
thread_local char* tokenPosition = nullptr;
thread_local char ipText[16];

}  // namespace

// Returns the copied length, or -1 if the text was cut or there is no destination. A null src
// gives 0 and leaves dest as it was. With size 4, "hello" becomes "hel" and the result is -1.
int StrCopyTruncate(char* dest, std::size_t size, const char* src) {
  if (!src) return 0;
  if (size == 0 || !dest) return -1;
  const std::size_t len = std::strlen(src);
  if (len < size) {
    std::memcpy(dest, src, len + 1);
    return static_cast<int>(len);
  }
  std::memcpy(dest, src, size - 1);
  dest[size - 1] = '\0';
  return -1;
}

// The result replaces block and is released with free. On null the old block is still valid and
// still the caller's. src must not point into block, because realloc may move the block before the
// copy.
char* StrReallocCopy(char* block, const char* src) {
  if (!src) src = "";
  const std::size_t len = std::strlen(src);
  char* grown = static_cast<char*>(std::realloc(block, len + 1));
  if (!grown) return nullptr;
  std::memcpy(grown, src, len + 1);
  return grown;
}

// text[count] must be writable, since the terminator lands there when nothing is trimmed.
char* StrTrimRightN(char* text, std::size_t count) {
  if (!text) return text;
  std::size_t n = count;
  while (n > 0 && IsSpace(text[n - 1])) --n;
  text[n] = '\0';
  return text;
}

char* StrTrimRight(char* text) { return text ? StrTrimRightN(text, std::strlen(text)) : text; }

// The start is trimmed by moving the pointer, not the text, so the result may not be the address
// to free.
char* StrTrim(char* text) {
  if (!text) return text;
  while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') ++text;
  return StrTrimRight(text);
}

// Copies what lies between the first open and its matching close and returns the position after
// that close. In "f(a(b)e)d" the depth runs 1, 2, 1, 0, so dest gets "a(b)e" and the result points
// at "d".
const char* StrExtractBracketed(char* dest, std::size_t destSize, const char* text, char open,
                                char close) {
  if (!text) return nullptr;
  const char* start = std::strchr(text, open);
  // strchr finds the terminator when open is '\0', and a scan from start + 1 would then leave the
  // text.
  if (!start || open == '\0') return nullptr;
  int depth = 1;
  const char* p = start + 1;
  for (; *p; ++p) {
    if (*p == open) {
      ++depth;
    } else if (*p == close && --depth == 0) {
      break;
    }
  }
  if (*p == '\0') return nullptr;
  const std::size_t len = static_cast<std::size_t>(p - start - 1);
  // The extra 1 is the terminator: five characters need a destSize of 6. A short dest is emptied,
  // whereas a missing or unbalanced bracket leaves it untouched.
  if (!dest || len + 1 > destSize) {
    if (dest && destSize > 0) dest[0] = '\0';
    return nullptr;
  }
  std::memcpy(dest, start + 1, len);
  dest[len] = '\0';
  return p + 1;
}

// Without a hit the text itself comes back, not null.
const char* StrSkipPastAny(const char* text, const char* set) {
  if (!text) return text;
  const char* hit = std::strpbrk(text, set ? set : "");
  return hit ? hit + 1 : text;
}

char* StrSkipPastAny(char* text, const char* set) {
  return const_cast<char*>(StrSkipPastAny(static_cast<const char*>(text), set));
}

char* StrSplitAt(char* text, char c) {
  char* p = text;
  while (*p && *p != c) ++p;
  // Without a separator the result is the terminator, so callers get an empty remainder instead of
  // null.
  if (*p == '\0') return p;
  *p = '\0';
  return p + 1;
}

char* StrSplitAtUnescaped(char* text, char c) {
  char* p = text;
  while (*p && *p != c) {
    // An escaped character is stepped over together with its backslash, and both stay in the text.
    // The test of p[1] keeps a final backslash from carrying p past the terminator.
    if (*p == '\\' && p[1] != '\0') ++p;
    ++p;
  }
  if (*p == '\0') return p;
  *p = '\0';
  return p + 1;
}

// A null *rest means no separator was found, which keeps that case apart from an empty remainder
// after a trailing separator.
char* StrSplitAtAny(char* text, const char* set, char** rest) {
  char* hit = text ? std::strpbrk(text, set ? set : "") : nullptr;
  if (hit) {
    *hit = '\0';
    if (rest) *rest = hit + 1;
  } else if (rest) {
    *rest = nullptr;
  }
  return text;
}

// Adjacent separators give empty tokens: "a,,b" yields "a", "", "b" and then null. The text must
// stay alive and unmoved between calls, as only a pointer into it is kept.
char* StrTokenize(char* text, const char* set) {
  char* start = text ? text : tokenPosition;
  if (!start) return nullptr;
  char* hit = std::strpbrk(start, set ? set : "");
  if (hit) {
    *hit = '\0';
    tokenPosition = hit + 1;
  } else {
    tokenPosition = nullptr;
  }
  return start;
}

// Unquotes in place: out never overtakes in, so each character is read before its place is
// overwritten. Reading stops at the first unescaped quote after the optional opening one, and the
// result points behind it.
char* StrUnquote(char* text) {
  char* in = text;
  char* out = text;
  if (*in == '"') ++in;
  while (*in && *in != '"') {
    if (*in == '\\' && in[1] != '\0') ++in;
    *out++ = *in++;
  }
  char* after = (*in == '"') ? in + 1 : in;
  // `after` lies at or beyond `out`, so the rest of the text is not touched by the terminator
  // unless nothing was removed.
  *out = '\0';
  return after;
}

const char* StrFindUnescaped(const char* text, char c) {
  for (const char* p = text; *p; ++p) {
    // The match is tested before the escape, so a search for a backslash finds the first one.
    if (*p == c) return p;
    if (*p == '\\' && p[1] != '\0') ++p;
  }
  return nullptr;
}

char* StrFindUnescaped(char* text, char c) {
  return const_cast<char*>(StrFindUnescaped(static_cast<const char*>(text), c));
}

// Walks backwards from the character before pos; pos itself is not examined.
const char* StrFindLastOfBefore(const char* text, const char* pos, const char* set) {
  if (!text || !pos || !set) return nullptr;
  for (const char* p = pos; p > text;) {
    --p;
    for (const char* s = set; *s; ++s) {
      if (static_cast<unsigned char>(*s) == static_cast<unsigned char>(*p)) return p;
    }
  }
  return nullptr;
}

char* StrFindLastOfBefore(char* text, const char* pos, const char* set) {
  return const_cast<char*>(StrFindLastOfBefore(static_cast<const char*>(text), pos, set));
}

// set[0] opens and each further character of set closes. The depth is read from and written back
// to *depth, so a search can continue over several pieces of text. With depth 1, "x(y))z" counts
// 2, then 1, and returns the second ')' with depth 0.
const char* StrFindMatching(const char* text, const char* set, int* depth) {
  int d = depth ? *depth : 0;
  if (!text || !set || !*set) {
    if (depth) *depth = d;
    return nullptr;
  }
  const char open = set[0];
  for (const char* p = std::strpbrk(text, set); p; p = std::strpbrk(p + 1, set)) {
    if (*p == open) {
      ++d;
      continue;
    }
    if (d <= 1) {
      // A closing character with nothing open is also returned, with depth -1 to tell it apart
      // from a real match.
      d = (d == 1) ? 0 : -1;
      if (depth) *depth = d;
      return p;
    }
    --d;
  }
  if (depth) *depth = d;
  return nullptr;
}

char* StrFindMatching(char* text, const char* set, int* depth) {
  return const_cast<char*>(StrFindMatching(static_cast<const char*>(text), set, depth));
}

const char* StrFindUnquoted(const char* text, char c) {
  for (const char* p = text; *p; ++p) {
    if (*p == c) return p;
    if (*p == '"') {
      for (++p; *p != '"'; ++p) {
        // An unclosed quote hides the rest of the text, so there is no match.
        if (*p == '\0') return nullptr;
        if (*p == '\\' && p[1] != '\0') ++p;
      }
    } else if (*p == '\\' && p[1] != '\0') {
      ++p;
    }
  }
  return nullptr;
}

char* StrFindUnquoted(char* text, char c) {
  return const_cast<char*>(StrFindUnquoted(static_cast<const char*>(text), c));
}

namespace {

// The text with every non-overlapping occurrence of the needle replaced, left to right.
std::string ReplaceAll(const char* text, const char* needle, const char* replacement) {
  std::string result;
  const std::size_t nlen = std::strlen(needle);
  // strstr finds an empty needle at the same place again and again, so the loop would never
  // advance.
  if (nlen == 0) return text;
  const char* p = text;
  for (const char* hit = std::strstr(p, needle); hit; hit = std::strstr(p, needle)) {
    result.append(p, hit);
    result.append(replacement);
    p = hit + nlen;
  }
  result.append(p);
  return result;
}

}  // namespace

// The result is built aside, so dest is unchanged on false and may overlap text.
bool StrReplaceAllToBuffer(const char* text, const char* needle, const char* replacement,
                           char* dest, std::size_t size) {
  if (!text || !dest) return false;
  const std::string result = ReplaceAll(text, needle ? needle : "", replacement ? replacement : "");
  if (result.size() + 1 > size) return false;
  std::memcpy(dest, result.c_str(), result.size() + 1);
  return true;
}

void StrReplaceAllInPlace(char* text, std::size_t size, const char* pattern,
                          const char* replacement) {
  if (!text || !pattern || !*pattern || size == 0) return;
  if (!std::strstr(text, pattern)) return;
  const std::string result = ReplaceAll(text, pattern, replacement ? replacement : "");
  // All or nothing: a result that does not fit with its terminator leaves the text as it was,
  // without a report.
  if (result.size() >= size) return;
  std::memcpy(text, result.c_str(), result.size() + 1);
}

char* IpAddressToText(char* buffer, std::size_t size, std::uint32_t address) {
  if (!buffer) {
    buffer = ipText;
    size = sizeof ipText;
  }
  if (size == 0) return buffer;
  // Fifteen characters hold the longest address, and one byte stays free for the terminator: size
  // 8 gives limit 7.
  const std::size_t limit = size < 16 ? size - 1 : 15;
  const int n = StrFormatN(buffer, limit, "%u.%u.%u.%u", address & 0xFF, (address >> 8) & 0xFF,
                           (address >> 16) & 0xFF, (address >> 24) & 0xFF);
  buffer[(n < 0) ? limit : static_cast<std::size_t>(n)] = '\0';
  return buffer;
}
