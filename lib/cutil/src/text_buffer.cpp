/*
 * Implements the growable text and the formatter that reads its arguments from an array of words.
 * Constructors, assignments, appends and Split put their characters in place through WriteAt,
 * which asks Grow for room and sets length and terminator together. Insert and AppendChar call
 * Grow themselves, and ReplaceAll builds a fresh block. FormatArgs takes a format apart, has
 * StrFormatN do one conversion at a time and appends each result to the target.
 */
#include "cutil/text_buffer.h"

#include <cstdlib>
#include <cstring>
#include <locale>
#include <new>
#include <string>

#include "cheapcvl/text_format.h"
#include "cutil/support.h"

namespace {

constexpr std::size_t kMax = TextBuffer::kMaxCapacity;

// The smallest power of two greater than n.
std::size_t PowerAbove(std::size_t n) {
  // Strictly greater, so that a terminator fits as well: 63 gives 64, but 64 gives 128.
  std::size_t p = 1;
  while (p <= n) p <<= 1;
  return p;
}

// An exact power of two is kept, unlike in CapacityForLength: 64 stays 64 and 65 gives 128. Above
// 32768 the result is 65535, because 65536 would not fit the 16-bit capacity.
std::size_t CapacityForRequest(std::size_t request) {
  if (request == 0) return 1;  // room for the terminator
  const bool power = (request & (request - 1)) == 0;
  const std::size_t cap = power ? request : PowerAbove(request);
  return cap < kMax ? cap : kMax;
}

std::size_t CapacityForLength(std::size_t n) {
  const std::size_t cap = PowerAbove(n);
  return cap < kMax ? cap : kMax;
}

// The zeroed block makes a new buffer a terminated empty text at once. It must come from the
// malloc family, since Grow reallocates it and the destructor frees it.
char* Allocate(std::size_t capacity) {
  char* block = static_cast<char*>(std::calloc(capacity, 1));
  if (!block) throw std::bad_alloc();
  return block;
}

// std::locale("") throws when the environment names a locale the system does not have; the classic
// one then serves. The choice is made at the first call and kept for the life of the process.
const std::ctype<char>& UserCtype() {
  static const std::locale userLocale = [] {
    try {
      return std::locale("");
    } catch (const std::exception&) {
      return std::locale::classic();
    }
  }();
  return std::use_facet<std::ctype<char>>(userLocale);
}

}  // namespace

// Overwrites text_ without freeing it, so it may be called only while the object holds no block,
// as in the constructors.
void TextBuffer::Reset(std::size_t capacity) {
  // A moved-from buffer has capacity 0; copying one arrives here and still needs a byte for the
  // terminator.
  if (capacity == 0) capacity = 1;
  text_ = Allocate(capacity);
  capacity_ = static_cast<std::uint16_t>(capacity);
  length_ = 0;
}

TextBuffer::TextBuffer() { Reset(64); }

TextBuffer::TextBuffer(int requestedCapacity) {
  Reset(CapacityForRequest(requestedCapacity > 0 ? std::size_t(requestedCapacity) : 0));
}

TextBuffer::TextBuffer(const char* text) : TextBuffer(text, static_cast<std::size_t>(-1)) {}

TextBuffer::TextBuffer(const char* text, std::size_t maxCount) {
  const std::size_t n = text ? strnlen(text, maxCount) : 0;
  // For 70000 characters this gives 65535, and WriteAt then cuts the text to 65534.
  Reset(CapacityForLength(n));
  WriteAt(text ? text : "", n, 0);
}

TextBuffer::TextBuffer(const TextBuffer& other) {
  Reset(other.capacity_);
  WriteAt(other.text_, other.length_, 0);
}

TextBuffer::TextBuffer(const TextBuffer& other, std::size_t position, std::size_t count) {
  Reset(64);
  AssignSub(other, position, count);
}

TextBuffer::TextBuffer(const TextBuffer& a, const TextBuffer& b) : TextBuffer(a) { Append(b); }
TextBuffer::TextBuffer(const TextBuffer& a, const char* b) : TextBuffer(a) { Append(b); }
TextBuffer::TextBuffer(const char* a, const TextBuffer& b) : TextBuffer(a) { Append(b); }

TextBuffer::TextBuffer(TextBuffer&& other) noexcept
    : length_(other.length_), capacity_(other.capacity_), text_(other.text_) {
  // The source is left without a block, length or capacity; the next write to it makes Grow
  // allocate a new one.
  other.text_ = nullptr;
  other.length_ = other.capacity_ = 0;
}

TextBuffer& TextBuffer::operator=(const TextBuffer& other) {
  if (this != &other) {
    // The copy is made first, so a failed allocation leaves this buffer as it was.
    TextBuffer copy(other);
    *this = std::move(copy);
  }
  return *this;
}

TextBuffer& TextBuffer::operator=(TextBuffer&& other) noexcept {
  if (this != &other) {
    std::free(text_);
    text_ = other.text_;
    length_ = other.length_;
    capacity_ = other.capacity_;
    other.text_ = nullptr;
    other.length_ = other.capacity_ = 0;
  }
  return *this;
}

TextBuffer::~TextBuffer() { std::free(text_); }

TextBuffer& TextBuffer::Clear() {
  if (text_) std::memset(text_, 0, length_);
  length_ = 0;
  return *this;
}

bool TextBuffer::Grow(std::size_t needed) {
  // Needs a capacity strictly above the character count, because the terminator takes one byte. A
  // capacity of 64 holds 63 characters; asking for 100 enlarges it to 128.
  if (text_ && needed < capacity_) return true;
  const std::size_t p = PowerAbove(needed);
  const std::size_t cap = p < kMax ? p : kMax;
  if (cap > capacity_ || !text_) {
    char* block = static_cast<char*>(std::realloc(text_, cap));
    // text_ is not yet changed here, so the old block still belongs to the buffer when the
    // exception leaves.
    if (!block) throw std::bad_alloc();
    // realloc leaves the added bytes undefined. For a buffer without a block capacity_ is 0, so
    // the whole block is zeroed.
    std::memset(block + capacity_, 0, cap - capacity_);
    text_ = block;
    capacity_ = static_cast<std::uint16_t>(cap);
  }
  return cap >= p;
}

TextBuffer& TextBuffer::WriteAt(const char* bytes, std::size_t count, std::size_t position) {
  if (!bytes) return *this;
  // A position behind the end would leave a gap of old bytes inside the text, so it becomes an
  // append.
  if (position > length_) position = length_;
  // The source may lie inside this buffer, which growing can move.
  std::string own;
  if (text_ && bytes >= text_ && bytes < text_ + capacity_) {
    own.assign(bytes, count);
    bytes = own.data();
  }
  std::size_t n = count;
  if (!Grow(position + count)) n = capacity_ - position - 1;
  if (n) std::memmove(text_ + position, bytes, n);
  length_ = static_cast<std::uint16_t>(position + n);
  // The text ends where the written bytes end: writing "XY" at position 1 of "abcdef" gives "aXY".
  text_[length_] = '\0';
  return *this;
}

// Null keeps the former text, whereas the constructor makes an empty one from null; to empty a
// buffer, pass "" or call Clear.
TextBuffer& TextBuffer::Assign(const char* text) {
  return text ? WriteAt(text, std::strlen(text), 0) : *this;
}

TextBuffer& TextBuffer::Assign(const char* text, std::size_t maxCount) {
  return text ? WriteAt(text, strnlen(text, maxCount), 0) : *this;
}

TextBuffer& TextBuffer::AssignSub(const TextBuffer& other, std::size_t position,
                                  std::size_t count) {
  if (position > other.length_) position = other.length_;
  // Compares with the remaining length instead of adding, which could overflow for a huge count:
  // length 5, position 3 and the largest count give 2.
  if (count > other.length_ - position) count = other.length_ - position;
  return WriteAt(other.text_ + position, count, 0);
}

TextBuffer& TextBuffer::Append(const char* text) {
  return text ? WriteAt(text, std::strlen(text), length_) : *this;
}

TextBuffer& TextBuffer::Append(const char* text, std::size_t maxCount) {
  return text ? WriteAt(text, strnlen(text, maxCount), length_) : *this;
}

TextBuffer& TextBuffer::Append(const TextBuffer& other) {
  return WriteAt(other.text_, other.length_, length_);
}

TextBuffer& TextBuffer::AppendChar(char c) {
  if (Grow(std::size_t(length_) + 1)) {
    text_[length_++] = c;
    text_[length_] = '\0';
  }
  return *this;
}

TextBuffer& TextBuffer::Insert(std::size_t position, const char* text) {
  if (!text || !*text) return *this;
  const std::string copy(text);  // the text may lie inside this buffer
  if (position > length_) position = length_;
  if (!Grow(length_ + copy.size())) return *this;
  // Opens the gap before filling it, and the extra 1 takes the terminator along. Inserting "cd" at
  // 2 into "abef" moves the three bytes of "ef" and its terminator from 2 to 4.
  std::memmove(text_ + position + copy.size(), text_ + position, length_ - position + 1);
  std::memcpy(text_ + position, copy.data(), copy.size());
  length_ = static_cast<std::uint16_t>(length_ + copy.size());
  return *this;
}

TextBuffer& TextBuffer::Insert(std::size_t position, const TextBuffer& other) {
  return Insert(position, other.text_);
}

TextBuffer& TextBuffer::Delete(std::size_t start, int count) {
  if (start >= length_) return *this;
  const std::size_t end = (start + static_cast<std::size_t>(count)) & 0xFFFF;
  if (count < 0 || end > length_ || end < start) {
    // Zeroing the cut part also puts the terminator at start.
    std::memset(text_ + start, 0, length_ - start);
    length_ = static_cast<std::uint16_t>(start);
    return *this;
  }
  // Deleting 2 characters at 1 from "abcdef" gives end 3; "def" and its terminator move to 1,
  // leaving "adef".
  std::memmove(text_ + start, text_ + end, length_ - end + 1);
  length_ = static_cast<std::uint16_t>(length_ - count);
  return *this;
}

TextBuffer& TextBuffer::Trim(const char* leftSet, const char* rightSet) {
  if (length_ == 0) return *this;
  // The right end goes first and is terminated, because strspn below relies on the terminator. A
  // text made up only of characters from rightSet is empty by then.
  if (rightSet && *rightSet) {
    std::size_t n = length_;
    while (n > 0 && std::strchr(rightSet, text_[n - 1])) --n;
    length_ = static_cast<std::uint16_t>(n);
    text_[n] = '\0';
  }
  if (leftSet && *leftSet) {
    const std::size_t skip = std::strspn(text_, leftSet);
    if (skip) {
      std::memmove(text_, text_ + skip, length_ - skip + 1);
      length_ = static_cast<std::uint16_t>(length_ - skip);
    }
  }
  return *this;
}

int TextBuffer::FindChar(char c) const {
  if (length_ == 0 || c == '\0') return -1;
  const char* hit = static_cast<const char*>(std::memchr(text_, c, length_));
  return hit ? static_cast<int>(hit - text_) : -1;
}

// An empty search text is found at 0, except in an empty buffer, where the result is -1.
int TextBuffer::FindText(const char* text) const {
  if (length_ == 0 || !text) return -1;
  const char* hit = std::strstr(text_, text);
  return hit ? static_cast<int>(hit - text_) : -1;
}

TextBuffer& TextBuffer::ReplaceChar(char c, char replacement) {
  if (c == '\0') return *this;
  for (std::size_t i = 0; i < length_; ++i)
    if (text_[i] == c) text_[i] = replacement;
  return *this;
}

TextBuffer& TextBuffer::ReplaceAll(const char* pattern, const char* replacement) {
  if (length_ == 0 || !pattern || !*pattern) return *this;
  if (!replacement) replacement = "";
  const std::size_t plen = std::strlen(pattern), rlen = std::strlen(replacement);
  std::string result;
  std::size_t cap = capacity_;
  std::size_t running = length_;
  const char* p = text_;
  bool replaced = false;
  for (const char* hit = std::strstr(p, pattern); hit; hit = std::strstr(p, pattern)) {
    // Length after this replacement, tested before anything is appended. Replacing "." by "--" in
    // "a.b.c" takes it from 5 to 6 and then 7. A shorter replacement cannot take it below zero,
    // since the pattern found is part of the counted text.
    const std::size_t next = running + rlen - plen;
    if (next >= cap) {
      const std::size_t grown = CapacityForLength(next);
      if (next + 1 > grown) break;  // even the largest block cannot hold it: stop replacing
      cap = grown;
    }
    running = next;
    result.append(p, hit);
    result.append(replacement, rlen);
    p = hit + plen;
    replaced = true;
  }
  if (!replaced) return *this;
  // Adds what follows the last replaced occurrence, including occurrences left alone after an
  // early stop.
  result.append(p);
  char* block = Allocate(cap);
  std::memcpy(block, result.c_str(), result.size() + 1);
  // The old block is freed only now, since pattern and replacement may point into it, and a failed
  // Allocate must leave the text intact.
  std::free(text_);
  text_ = block;
  capacity_ = static_cast<std::uint16_t>(cap);
  length_ = static_cast<std::uint16_t>(result.size());
  return *this;
}

TextBuffer& TextBuffer::MakeUpper() {
  // The mapping works on single bytes, so the length stays the same.
  UserCtype().toupper(text_, text_ + length_);
  return *this;
}

TextBuffer& TextBuffer::MakeLower() {
  UserCtype().tolower(text_, text_ + length_);
  return *this;
}

// Adjacent separators give empty pieces. "a,b,,c" split at "," into 3 pieces gives "a", "b" and
// "", and the rest is dropped. Null separators give the whole text as one piece. Pieces beyond the
// returned number keep their former text.
int TextBuffer::Split(TextBuffer* pieces, int count, const char* separators) const {
  if (!pieces || count <= 0) return 0;
  const char* p = text_;
  for (int i = 0; i < count; ++i) {
    const std::size_t n = std::strcspn(p, separators ? separators : "");
    pieces[i].WriteAt(p, n, 0);
    if (p[n] == '\0') return i + 1;
    p += n + 1;
  }
  return count;
}

TextBuffer& TextBuffer::AppendFormatV(const char* format, va_list args) {
  char buf[1024];
  const int n = StrFormatNV(buf, sizeof buf, format, args);
  if (n >= 0 && n <= 1023) WriteAt(buf, static_cast<std::size_t>(n), length_);
  return *this;
}

TextBuffer& TextBuffer::AppendFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  AppendFormatV(format, args);
  va_end(args);
  return *this;
}

TextBuffer& TextBuffer::FormatV(const char* format, va_list args) {
  // Zeroes the old text before formatting, so the arguments must not point into this buffer. A
  // result too long to append leaves it empty.
  Clear();
  return AppendFormatV(format, args);
}

TextBuffer& TextBuffer::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
  return *this;
}

TextBuffer& TextBuffer::AppendIpAddress(std::uint32_t address) {
  return AppendFormat("%u.%u.%u.%u", address & 0xFF, (address >> 8) & 0xFF,
                      (address >> 16) & 0xFF, (address >> 24) & 0xFF);
}

TextBuffer& TextBuffer::AssignSystemErrorText(std::uint32_t code) {
  char buf[512];
  SystemErrorText(buf, sizeof buf, code);
  return Assign(buf);
}

namespace {

// Reads the low word first and moves args past both. The casts drop the upper half of a 64-bit
// word, so a sign-extended low word cannot spill into the high part.
std::uint64_t TwoWords(const FormatArgWord*& args) {
  const std::uint64_t lo = static_cast<std::uint32_t>(*args++);
  const std::uint64_t hi = static_cast<std::uint32_t>(*args++);
  return lo | (hi << 32);
}

// Writes the value of a "*" as digits into the specification. A negative width thus becomes the
// "-" flag: -5 turns "%" into "%-5".
void AppendNumber(std::string& spec, std::int32_t value) {
  char buf[16];
  const int n = StrFormatN(buf, sizeof buf - 1, "%d", value);
  spec.append(buf, n < 0 ? 0 : std::size_t(n));
}

}  // namespace

int FormatArgs(TextBuffer& target, const char* format, const FormatArgWord* args) {
  if (!format) return -1;
  const char* p = format;
  for (;;) {
    const char* pct = std::strchr(p, '%');
    if (!pct) {
      target.Append(p);
      return static_cast<int>(target.GetLength());
    }
    target.Append(p, static_cast<std::size_t>(pct - p));
    // Rebuilds a single conversion with each "*" replaced by its number, so that StrFormatN needs
    // just one value. For "%-*d" with the words 5 and 42, spec becomes "%-5d" and the output is 42
    // followed by three blanks.
    std::string spec = "%";
    p = pct + 1;
    while (*p && std::strchr("-+0123456789 #", *p)) spec += *p++;
    if (*p == '\0') return -1;
    if (*p == '*') {
      AppendNumber(spec, static_cast<std::int32_t>(*args++));
      ++p;
    }
    if (*p == '.') {
      spec += *p++;
      if (*p == '*') {
        AppendNumber(spec, static_cast<std::int32_t>(*args++));
        ++p;
      } else {
        while (*p >= '0' && *p <= '9') spec += *p++;
      }
    }
    bool wide64 = false;
    if (*p == 'l') {
      spec += *p++;
      if (*p == 'l') {
        spec += *p++;
        wide64 = true;
      }
    }
    if (*p == '\0') return -1;
    const char conv = *p++;
    spec += conv;

    char buf[256];
    int n;
    // The type passed must match what the conversion reads, hence one call for each kind of
    // argument. The words must be consumed in the same order, or all later conversions would read
    // the wrong ones.
    if (wide64) {
      n = StrFormatN(buf, sizeof buf - 1, spec.c_str(), static_cast<long long>(TwoWords(args)));
    } else if (std::strchr("eEfFgGaA", conv)) {
      const std::uint64_t bits = TwoWords(args);
      double value;
      // Copies the bit pattern; a cast would convert the integer's value instead.
      std::memcpy(&value, &bits, sizeof value);
      n = StrFormatN(buf, sizeof buf - 1, spec.c_str(), value);
    } else if (std::strchr("sSpn", conv)) {
      n = StrFormatN(buf, sizeof buf - 1, spec.c_str(), reinterpret_cast<void*>(*args++));
    } else {
      n = StrFormatN(buf, sizeof buf - 1, spec.c_str(), static_cast<std::uint32_t>(*args++));
    }
    target.Append(buf, n < 0 ? sizeof buf - 1 : static_cast<std::size_t>(n));
  }
}

int FormatArgsToBuffer(char* dest, std::size_t size, const char* format,
                       const FormatArgWord* args) {
  TextBuffer text(256);
  const int n = FormatArgs(text, format, args);
  if (n >= 0 && static_cast<std::size_t>(n) < size) {
    std::memcpy(dest, text.GetText(), static_cast<std::size_t>(n) + 1);
    return n;
  }
  // Also reached when the format ended inside a conversion: dest then gets the text built so far,
  // and the result is still size. With size 4, "hello" gives "hel" and 4.
  if (dest && size > 0) {
    const std::size_t len = text.GetLength() < size - 1 ? text.GetLength() : size - 1;
    std::memcpy(dest, text.GetText(), len);
    dest[len] = '\0';
  }
  return static_cast<int>(size);
}

// Stores the bits low half first, as TwoWords reads them, and moves the caller's pointer on by
// two; the array must have room for both words.
void PushFormatArg(FormatArgWord*& words, double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  *words++ = static_cast<std::uint32_t>(bits);
  *words++ = static_cast<std::uint32_t>(bits >> 32);
}

// The value -2 becomes the words 0xFFFFFFFE and 0xFFFFFFFF, which TwoWords joins to -2 again.
void PushFormatArg(FormatArgWord*& words, long long value) {
  const auto bits = static_cast<std::uint64_t>(value);
  *words++ = static_cast<std::uint32_t>(bits);
  *words++ = static_cast<std::uint32_t>(bits >> 32);
}
