#include "cheapcvl/text_format.h"

#include <cctype>
#include <cstring>

#include "win32/crt_printf.h"

int StrFormatNV(char* dest, std::size_t size, const char* format, va_list args) {
  if (!format) return -1;
  return _vsnprintf(dest, size, format, args);
}

int StrFormatN(char* dest, std::size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = StrFormatNV(dest, size, format, args);
  va_end(args);
  return n;
}

char* StrAppendFormatV(char* dest, std::size_t size, const char* format, va_list args) {
  if (!dest || size == 0) return dest;
  const int n = StrFormatNV(dest, size - 1, format, args);
  const std::size_t len = (n < 0) ? size - 1 : static_cast<std::size_t>(n);
  dest[len] = '\0';
  return dest + len;
}

char* StrAppendFormat(char* dest, std::size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* end = StrAppendFormatV(dest, size, format, args);
  va_end(args);
  return end;
}

int cvl_FormatBounded(char* dest, std::size_t size, const char* format, ...) {
  if (!dest || size == 0) return -1;
  va_list args;
  va_start(args, format);
  const int n = StrFormatNV(dest, size - 1, format, args);
  va_end(args);
  dest[(n < 0) ? size - 1 : static_cast<std::size_t>(n)] = '\0';
  return n;
}

char* cvl_CopyBytes(char* target, const char* source, std::size_t length) {
  if (length) std::memcpy(target, source, length);
  target[length] = '\0';
  return target + length;
}

char* cvl_NextToken(char* text, const char* separators, char** rest) {
  char* next = nullptr;
  if (text) {
    char* hit = std::strpbrk(text, separators ? separators : "");
    if (hit) {
      *hit++ = '\0';
      hit += std::strspn(hit, separators);
      if (*hit) next = hit;
    }
  }
  if (rest) *rest = next;
  return text;
}

int cvl_CompareNoCase(const char* a, const char* b, std::size_t count) {
  return count ? strncasecmp(a, b, count) : strcasecmp(a, b);
}

bool cvl_EndsWithNoCase(const char* text, const char* ending) {
  if (!text || !ending || !*ending) return false;
  const std::size_t tl = std::strlen(text), el = std::strlen(ending);
  return tl >= el && strcasecmp(text + tl - el, ending) == 0;
}

char* cvl_ClearText(char* text, bool clear) {
  if (text && clear) text[0] = '\0';
  return text;
}

const char* cvl_SkipBlanks(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  return text;
}

const char* cvl_SkipBlanksAndLines(const char* text) {
  while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') ++text;
  return text;
}
