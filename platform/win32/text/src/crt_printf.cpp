/*
 * Provides the runtime's printf functions that write to a buffer, count characters or return a
 * string, for narrow and wide text. The variadic functions collect their arguments in a va_list
 * and pass it to a v-function or straight to one of two templates: Bounded serves the counted
 * buffers, Render the counting functions, the unbounded _vswprintf and the string results. Both
 * leave the format to FormatInto and differ in where the text is collected and how its length is
 * reported.
 */
#include "win32/crt_printf.h"

#include <algorithm>

#include "printf_engine.h"

namespace {

template <class Ch>
std::basic_string<Ch> Render(const Ch* format, va_list args, std::size_t cap = SIZE_MAX) {
  std::basic_string<Ch> out;
  // A null format gives an empty string, so functions that must report it as an error test for it
  // before calling Render.
  if (!format) return out;
  win32::detail::VaListArgs source(args);
  win32::detail::FormatInto(out, format, source, cap);
  return out;
}

template <class Ch>
int Bounded(Ch* buffer, std::size_t count, const Ch* format, va_list args) {
  if (!format || (!buffer && count != 0)) return -1;
  // With a buffer, one unit past its end is enough to tell that the text did not fit. The text is
  // rendered into a per-thread string whose capacity stays, so a formatted line (every trace line
  // is one) allocates nothing once the thread has formatted a line of that length.
  thread_local std::basic_string<Ch> text;
  text.clear();
  win32::detail::VaListArgs source(args);
  win32::detail::FormatInto(text, format, source, buffer ? count + 1 : SIZE_MAX);
  // A rare huge text does not stay with the thread.
  struct Trim {
    // The destructor runs at each return below, after the text has been copied out. Swapping with
    // a fresh string gives the memory back, which clear() would not do.
    std::basic_string<Ch>& s;
    ~Trim() {
      if (s.capacity() > 65536) std::basic_string<Ch>().swap(s);
    }
  } trim{text};
  if (text.size() > 0x7FFFFFFF) return -1;
  // A null buffer, allowed with count 0, asks for the length alone.
  if (!buffer) return static_cast<int>(text.size());
  std::size_t n = std::min(text.size(), count);
  std::copy_n(text.data(), n, buffer);
  if (text.size() < count) {
    buffer[text.size()] = Ch(0);
    return static_cast<int>(text.size());
  }
  // No terminator fits here. With count 4, "abc" has returned 3 above with its zero, "abcd" fills
  // the buffer unterminated and returns 4, and "abcde" leaves "abcd" in it and returns -1.
  return text.size() == count ? static_cast<int>(count) : -1;
}

}  // namespace

int _vsnprintf(char* buffer, std::size_t count, const char* format, va_list args) {
  return Bounded(buffer, count, format, args);
}

int _snprintf(char* buffer, std::size_t count, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int r = Bounded(buffer, count, format, args);
  va_end(args);
  return r;
}

int _vsnwprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, va_list args) {
  return Bounded(buffer, count, format, args);
}

int _snwprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  int r = Bounded(buffer, count, format, args);
  va_end(args);
  return r;
}

int _vscprintf(const char* format, va_list args) {
  return format ? static_cast<int>(Render(format, args).size()) : -1;
}

int _scprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int r = _vscprintf(format, args);
  va_end(args);
  return r;
}

int _vscwprintf(const WCHAR* format, va_list args) {
  return format ? static_cast<int>(Render(format, args).size()) : -1;
}

int _scwprintf(const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  int r = _vscwprintf(format, args);
  va_end(args);
  return r;
}

int _vswprintf(WCHAR* buffer, const WCHAR* format, va_list args) {
  if (!buffer || !format) return -1;
  // There is no size to check against: the caller's buffer must hold the whole text and its
  // terminator.
  std::u16string text = Render(format, args);
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = u'\0';
  return static_cast<int>(text.size());
}

int _swprintf(WCHAR* buffer, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  int r = _vswprintf(buffer, format, args);
  va_end(args);
  return r;
}

namespace win32 {

std::string FormatTextV(const char* format, va_list args) { return Render(format, args); }

std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string r = Render(format, args);
  va_end(args);
  return r;
}

std::u16string FormatTextV(const WCHAR* format, va_list args) { return Render(format, args); }

std::u16string FormatText(const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  std::u16string r = Render(format, args);
  va_end(args);
  return r;
}

}  // namespace win32
