/*
 * Builds a message text and expands its inserts and percent escapes, serving narrow and UTF-16
 * callers through one template. FormatMessageImpl takes the text from the caller's string, a
 * module finder or the system table and hands it to Expand, which gathers the arguments and then
 * walks the text. Arguments are fetched before the walk because inserts may name them in any
 * order, while a va_list is read forwards. Unless inserts are ignored, an insert becomes a printf
 * directive that FormatInto writes into a growing string. The caller's buffer is written only once
 * that string is complete.
 */
#include "win32/formatmessage.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "printf_engine.h"
#include "win32/codepage.h"
#include "win32/errors.h"
#include "win32/localmem.h"

namespace {

using win32::detail::ArgKind;
using win32::detail::ArgSlot;

template <class Ch>
bool IsDigit(Ch c) {
  return c >= Ch('0') && c <= Ch('9');
}

// One insert: its number and printf directive (without '%'), and where the text after it
// begins. Returns false when p (just after '%') is not an insert.
template <class Ch>
bool ReadInsert(const Ch* p, int& number, std::basic_string<Ch>& spec, const Ch*& after) {
  // A leading zero is refused because %0 is the end-of-message escape, which Expand handles
  // itself.
  if (!IsDigit(*p) || *p == Ch('0')) return false;
  number = *p++ - Ch('0');
  // At most two digits are taken, so numbers run from 1 to 99 and %123 is insert 12 followed by
  // the text 3.
  if (IsDigit(*p)) number = number * 10 + (*p++ - Ch('0'));
  spec.assign(1, Ch('s'));
  if (*p == Ch('!')) {
    const Ch* end = p + 1;
    while (*end && *end != Ch('!')) ++end;
    // Without a closing '!' the opening one stays ordinary text and the directive remains plain s.
    if (*end == Ch('!')) {
      spec.assign(p + 1, end);
      p = end + 1;
    }
  }
  after = p;
  return true;
}

template <class Ch>
int StarCount(const std::basic_string<Ch>& spec) {
  return static_cast<int>(std::count(spec.begin(), spec.end(), Ch('*')));
}

// Fetches the inserts of a va_list in order, each with the kind its directive reads.
template <class Ch>
std::vector<ArgSlot> FetchVaList(const Ch* text, va_list* args) {
  // A number that no directive claims is still read, as a pointer, because the list must be
  // stepped past it: with %1 and %3 alone, slot 2 is fetched too.
  std::vector<ArgKind> kinds(100, ArgKind::kPointer);
  std::vector<bool> known(100, false);
  int highest = 0;
  for (const Ch* p = text; *p; ++p) {
    if (*p != Ch('%')) continue;
    int n;
    std::basic_string<Ch> spec;
    const Ch* after;
    if (!ReadInsert(p + 1, n, spec, after)) {
      if (p[1]) ++p;  // skip the escaped character ("%%1" is not an insert)
      continue;
    }
    std::vector<ArgKind> dk;
    win32::detail::DirectiveArgKinds(spec.c_str(), dk);
    int stars = StarCount(spec);
    // The directive reads its width/precision first; FormatMessage numbers them after it.
    for (int i = 0; i < static_cast<int>(dk.size()); ++i) {
      // For %1!*.*s! the kinds arrive as width, precision, string and go to slots 2, 3 and 1.
      int slot = i < stars ? n + 1 + i : n;
      // The first directive to name a slot settles its kind, since the list entry is read just
      // once.
      if (slot <= 99 && !known[slot]) {
        kinds[slot] = dk[i];
        known[slot] = true;
      }
      highest = std::max(highest, std::min(slot, 99));
    }
    // Steps back one because the loop's own increment follows.
    p = after - 1;
  }
  // Slot 0 stays unused so that insert numbers index directly.
  std::vector<ArgSlot> slots(static_cast<std::size_t>(highest) + 1);
  for (int i = 1; i <= highest; ++i) {
    ArgSlot& s = slots[i];
    s.u = 0;
    switch (kinds[i]) {
      case ArgKind::kInt32: s.u = static_cast<std::uint64_t>(va_arg(*args, int)); break;
      case ArgKind::kInt64: s.u = va_arg(*args, unsigned long long); break;
      case ArgKind::kDouble: s.d = va_arg(*args, double); break;
      case ArgKind::kLongDouble: s.d = static_cast<double>(va_arg(*args, long double)); break;
      case ArgKind::kPointer: s.p = va_arg(*args, const void*); break;
    }
  }
  return slots;
}

std::vector<ArgSlot> FetchArray(const DWORD_PTR* array, int highest) {
  std::vector<ArgSlot> slots(static_cast<std::size_t>(highest) + 1);
  // The caller's array starts at 0, so %1 reads array[0].
  for (int i = 1; i <= highest; ++i) slots[i].u = array[i - 1];
  return slots;
}

template <class Ch>
int HighestInsert(const Ch* text) {
  int highest = 0;
  for (const Ch* p = text; *p; ++p) {
    if (*p != Ch('%')) continue;
    int n;
    std::basic_string<Ch> spec;
    const Ch* after;
    if (!ReadInsert(p + 1, n, spec, after)) {
      if (p[1]) ++p;
      continue;
    }
    // Star arguments count too, as they take the numbers after the insert: %2!*d! needs entry 3.
    highest = std::max(highest, std::min(99, n + StarCount(spec)));
    p = after - 1;
  }
  return highest;
}

// The output buffer holds at most 64 KB, as on Windows; one unit more tells that a message
// did not fit.
template <class Ch>
constexpr std::size_t kMaxMessageUnits = 0x10000 / sizeof(Ch) - 1;

template <class Ch>
bool Expand(const Ch* text, DWORD flags, va_list* args, std::basic_string<Ch>& out) {
  constexpr std::size_t cap = kMaxMessageUnits<Ch> + 1;
  bool ignore = (flags & FORMAT_MESSAGE_IGNORE_INSERTS) != 0;
  std::vector<ArgSlot> slots;
  if (!ignore && args) {
    // With this flag the pointer is really the address of an array of DWORD_PTR values, not of a
    // va_list.
    if (flags & FORMAT_MESSAGE_ARGUMENT_ARRAY)
      slots = FetchArray(reinterpret_cast<const DWORD_PTR*>(args), HighestInsert(text));
    else
      slots = FetchVaList(text, args);
  }
  // The field is compared as a whole, so line joining needs all of its bits set.
  bool joinLines = (flags & FORMAT_MESSAGE_MAX_WIDTH_MASK) == FORMAT_MESSAGE_MAX_WIDTH_MASK;
  for (const Ch* p = text; *p && out.size() < cap;) {
    if (joinLines && (*p == Ch('\r') || *p == Ch('\n'))) {
      // A CR LF pair is taken as one break and gives one space, not two.
      if (*p == Ch('\r') && p[1] == Ch('\n')) ++p;
      ++p;
      out.push_back(Ch(' '));
      continue;
    }
    if (*p != Ch('%')) {
      out.push_back(*p++);
      continue;
    }
    int n;
    std::basic_string<Ch> spec;
    const Ch* after;
    if (ReadInsert(p + 1, n, spec, after)) {
      if (ignore) {
        out.append(p, after);
      } else {
        // Null arguments are an error only once an insert turns up; text without inserts formats
        // normally.
        if (!args) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return false;
        }
        int stars = StarCount(spec);
        // Puts the slots into the order in which the printf engine reads them: stars first, the
        // value last. A number beyond the fetched slots yields zero.
        std::vector<ArgSlot> ordered;
        for (int i = 0; i < stars; ++i)
          ordered.push_back(static_cast<std::size_t>(n + 1 + i) < slots.size() ? slots[n + 1 + i]
                                                                               : ArgSlot{0});
        ordered.push_back(static_cast<std::size_t>(n) < slots.size() ? slots[n] : ArgSlot{0});
        win32::detail::SlotArgs source(ordered.data(), ordered.size(), 0);
        std::basic_string<Ch> directive(1, Ch('%'));
        directive += spec;
        win32::detail::FormatInto(out, directive.c_str(), source, cap);
      }
      p = after;
      continue;
    }
    Ch c = p[1];
    // A lone '%' at the end of the text is dropped.
    if (c == Ch(0)) break;
    p += 2;
    // %0 ends the message, so text after it is not output.
    if (c == Ch('0')) break;
    if (c == Ch('n')) {
      out.push_back(Ch('\r'));
      out.push_back(Ch('\n'));
    } else if (c == Ch('r')) {
      out.push_back(Ch('\r'));
    } else if (c == Ch('t')) {
      out.push_back(Ch('\t'));
    } else {
      // Any other character stands for itself: %% gives one percent sign.
      out.push_back(c);
    }
  }
  return true;
}

std::atomic<win32::ModuleMessageFinder> g_moduleFinder{nullptr};

// The module's text as the function's characters: UTF-16 as it is, else in the ANSI code page.
template <class Ch>
bool ModuleText(LPCVOID module, DWORD id, DWORD lang, std::basic_string<Ch>& text) {
  // Loaded once so that the null test and the call see the same pointer even if another thread
  // replaces it.
  const win32::ModuleMessageFinder find = g_moduleFinder.load();
  std::u16string found;
  if (!find) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return false;
  }
  if (!find(module, id, lang, found)) return false;
  if constexpr (sizeof(Ch) == 2) text.assign(found.begin(), found.end());
  else text = win32::WideToMultiByte(found, CP_ACP);
  return true;
}

bool LanguageKnown(DWORD lang) {
  // The low ten bits hold the primary language. Neutral passes with any sublanguage, while English
  // passes only as exactly US English.
  WORD primary = lang & 0x3FF;
  return primary == LANG_NEUTRAL || lang == MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
}

template <class Ch>
DWORD FormatMessageImpl(DWORD flags, LPCVOID source, DWORD id, DWORD lang, Ch* buffer,
                        DWORD size, va_list* args) {
  std::basic_string<Ch> text;
  if (flags & FORMAT_MESSAGE_FROM_STRING) {
    if (!source) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    // A string source takes precedence over the other source flags and must be null-terminated; id
    // and lang play no part.
    text = static_cast<const Ch*>(source);
  } else if ((flags & FORMAT_MESSAGE_FROM_HMODULE) && ModuleText(source, id, lang, text)) {
    // the module's own text
  } else if ((flags & FORMAT_MESSAGE_FROM_HMODULE) && !(flags & FORMAT_MESSAGE_FROM_SYSTEM)) {
    return 0;  // the finder set the error
  } else if (flags & FORMAT_MESSAGE_FROM_SYSTEM) {
    if (!LanguageKnown(lang)) {
      SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
      return 0;
    }
    const char* system = win32::SystemMessageText(id);
    if (!system) {
      SetLastError(ERROR_MR_MID_NOT_FOUND);
      return 0;
    }
    for (const char* c = system; *c; ++c) text.push_back(static_cast<Ch>(*c));
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::basic_string<Ch> out;
  if (!Expand(text.c_str(), flags, args, out)) return 0;
  if (out.empty()) {
    SetLastError(ERROR_NO_DATA);
    return 0;
  }
  // Expand may run one unit past the limit, which is how an overlong message shows here: 65535
  // narrow units pass and 65536 fail.
  if (out.size() > kMaxMessageUnits<Ch>) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    // When allocating, size is a minimum: five characters with size 0 give 6 units, with size 100
    // they give 100. The terminator comes from the zero fill, and buffer is really the address of
    // the pointer that receives the block.
    std::size_t units = std::max<std::size_t>(out.size() + 1, size);
    auto* block = static_cast<Ch*>(LocalAlloc(LMEM_ZEROINIT, units * sizeof(Ch)));
    if (!block) return 0;
    std::copy(out.begin(), out.end(), block);
    *reinterpret_cast<Ch**>(buffer) = block;
  } else {
    // The terminator needs room too, so five characters require a size of 6; the returned count
    // leaves it out.
    if (out.size() + 1 > size) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::copy(out.begin(), out.end(), buffer);
    buffer[out.size()] = Ch(0);
  }
  return static_cast<DWORD>(out.size());
}

}  // namespace

namespace win32 {
// Storing null makes later module lookups fail with ERROR_RESOURCE_TYPE_NOT_FOUND.
void SetModuleMessageFinder(ModuleMessageFinder finder) { g_moduleFinder.store(finder); }
}  // namespace win32

DWORD FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                     LPSTR lpBuffer, DWORD nSize, va_list* Arguments) {
  return FormatMessageImpl<char>(dwFlags, lpSource, dwMessageId, dwLanguageId, lpBuffer, nSize,
                                 Arguments);
}

DWORD FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                     LPWSTR lpBuffer, DWORD nSize, va_list* Arguments) {
  return FormatMessageImpl<char16_t>(dwFlags, lpSource, dwMessageId, dwLanguageId, lpBuffer,
                                     nSize, Arguments);
}
