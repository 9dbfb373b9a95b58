// Feeds arbitrary format texts, narrow and wide, to the printf entry points of the C runtime
// stand-in (bounded, counting and allocating forms). The first byte picks the output size of
// the bounded forms; the rest is the format, read as bytes and as UTF-16.
//
// The arguments are eight doubles and then pointers to one buffer that holds a short text both
// as narrow and as wide characters, so that every directive reads something valid whatever it
// consumes. The buffer lies at an address whose low 32 bits are zero: taken as an int (a '*'
// width or precision, %d) it is 0, so the output stays small. At most ten directives are
// formatted; each takes at most five slots (two '*' and a long double, which is 16-byte
// aligned on the stack), fewer than the 56 pointers passed.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "width_bound.h"
#include "win32/crt_printf.h"

namespace {

constexpr std::size_t kMaxDirectives = 10;
const void* g_text = nullptr;

// Keeps the format up to its eleventh '%'.
template <class Ch>
std::basic_string<Ch> Bounded(std::basic_string<Ch> format) {
  std::size_t percents = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == Ch('%') && ++percents > kMaxDirectives) {
      format.resize(i);
      break;
    }
  }
  return format;
}

#define FUZZ_DOUBLES 1.5, -0.0, 1e300, 5e-324, 123.456, 0.1, -2.5e-7, 65536.0
#define FUZZ_P g_text
#define FUZZ_P8 FUZZ_P, FUZZ_P, FUZZ_P, FUZZ_P, FUZZ_P, FUZZ_P, FUZZ_P, FUZZ_P
#define FUZZ_ARGS FUZZ_DOUBLES, FUZZ_P8, FUZZ_P8, FUZZ_P8, FUZZ_P8, FUZZ_P8, FUZZ_P8, FUZZ_P8

// The counting, bounded and allocating forms of one width agree on the text's length.
template <class Ch>
int Check(const std::basic_string<Ch>& format, std::size_t count, int (*counting)(const Ch*, ...),
          int (*bounded)(Ch*, std::size_t, const Ch*, ...),
          std::basic_string<Ch> (*allocating)(const Ch*, ...)) {
  const int length = counting(format.c_str(), FUZZ_ARGS);
  std::vector<Ch> buffer(count);
  const int written = bounded(buffer.data(), buffer.size(), format.c_str(), FUZZ_ARGS);
  if (length >= 0 && static_cast<std::size_t>(length) < count && written != length) __builtin_trap();
  const std::basic_string<Ch> whole = allocating(format.c_str(), FUZZ_ARGS);
  if (length >= 0 && whole.size() != static_cast<std::size_t>(length)) __builtin_trap();
  return length;
}

void Narrow(const std::string& format, std::size_t count) {
  Check<char>(format, count, &_scprintf, &_snprintf, &win32::FormatText);
}

void Wide(const std::u16string& format, std::size_t count) {
  const int length = Check<WCHAR>(format, count, &_scwprintf, &_snwprintf, &win32::FormatText);
  if (length >= 0) {
    std::vector<WCHAR> unbounded(static_cast<std::size_t>(length) + 1);
    if (_swprintf(unbounded.data(), format.c_str(), FUZZ_ARGS) != length) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (std::uintptr_t base = 0x300000000000; base < 0x310000000000; base += 0x100000000) {
    void* p = mmap(reinterpret_cast<void*>(base), 4096, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (p == MAP_FAILED) continue;
    if (p != reinterpret_cast<void*>(base)) {
      munmap(p, 4096);
      continue;
    }
    static const char text[] = "Ab\0\0xyz";  // "Ab" narrow, one character and its end wide
    std::copy(text, text + sizeof text, static_cast<char*>(p));
    g_text = p;
    return 0;
  }
  std::fprintf(stderr, "no free page for the argument text\n");
  std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t count = data[0] % 40;
  const char* text = reinterpret_cast<const char*>(data) + 1;
  const std::string narrow(text, size - 1);
  std::u16string wide;
  for (std::size_t i = 1; i + 1 < size; i += 2) wide += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  if (HasLongNumber(narrow.data(), narrow.size()) || HasLongNumber(wide.data(), wide.size())) return 0;
  Narrow(Bounded(std::string(narrow.c_str())), count);
  Wide(Bounded(std::u16string(wide.c_str())), count);
  return 0;
}
