// TextBuffer: the narrow, zero-terminated, growable text of the procedural interface. A small
// value object (16-bit length and capacity, one heap block) whose capacity grows in powers of two
// and never exceeds 65535 bytes, so a text holds at most 65534 characters. Growth beyond that is
// not reported: appends and inserts that do not fit change nothing, writes are cut at 65534
// characters. No lock: a buffer belongs to one thread at a time.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

class TextBuffer {
 public:
  static constexpr std::size_t kMaxCapacity = 65535;

  // Empty text, capacity 64.
  TextBuffer();
  // Empty text with the requested capacity (rounded up to a power of two; at least 1, so that
  // the terminator always has its byte).
  explicit TextBuffer(int requestedCapacity);
  // Copy of the text (null gives empty), capacity the smallest power of two above its length.
  explicit TextBuffer(const char* text);
  TextBuffer(const char* text, std::size_t maxCount);
  TextBuffer(const TextBuffer& other);
  TextBuffer(const TextBuffer& other, std::size_t position, std::size_t count);
  TextBuffer(const TextBuffer& a, const TextBuffer& b);
  TextBuffer(const TextBuffer& a, const char* b);
  TextBuffer(const char* a, const TextBuffer& b);
  TextBuffer(TextBuffer&& other) noexcept;
  TextBuffer& operator=(const TextBuffer& other);
  TextBuffer& operator=(TextBuffer&& other) noexcept;
  ~TextBuffer();

  std::size_t GetLength() const { return length_; }
  std::size_t GetCapacity() const { return capacity_; }
  const char* GetText() const { return text_; }
  const char* c_str() const { return text_; }

  // Length 0; the bytes of the former text are zeroed.
  TextBuffer& Clear();
  // Makes room for `needed` characters plus the terminator: true when the capacity now exceeds
  // `needed`. A failing grow still enlarges the block to the maximum.
  bool Grow(std::size_t needed);
  // Writes count bytes at the position (at most the length); the length becomes position +
  // count, cut to the capacity; whatever followed is dropped.
  TextBuffer& WriteAt(const char* bytes, std::size_t count, std::size_t position);

  TextBuffer& Assign(const char* text);
  TextBuffer& Assign(const char* text, std::size_t maxCount);
  TextBuffer& AssignSub(const TextBuffer& other, std::size_t position, std::size_t count);
  TextBuffer& Append(const char* text);
  TextBuffer& Append(const char* text, std::size_t maxCount);
  TextBuffer& Append(const TextBuffer& other);
  TextBuffer& AppendChar(char c);
  TextBuffer& Insert(std::size_t position, const char* text);
  TextBuffer& Insert(std::size_t position, const TextBuffer& other);
  // Removes count characters at start; a negative count, or one that runs past the end, cuts the
  // text at start.
  TextBuffer& Delete(std::size_t start, int count);
  // Cuts characters of `rightSet` at the right end, then of `leftSet` at the left end (null or
  // empty skips that end).
  TextBuffer& Trim(const char* leftSet, const char* rightSet);

  int FindChar(char c) const;
  int FindText(const char* text) const;
  TextBuffer& ReplaceChar(char c, char replacement);
  // Replaces every non-overlapping occurrence; stops replacing when the result would exceed the
  // maximum capacity (the rest stays as it was).
  TextBuffer& ReplaceAll(const char* pattern, const char* replacement);
  // Case mapping of the user's default locale.
  TextBuffer& MakeUpper();
  TextBuffer& MakeLower();
  // Assigns the pieces between separators to pieces[0..count-1]; returns the number filled.
  int Split(TextBuffer* pieces, int count, const char* separators) const;

  // Formats with the runtime's rules into a 1024-byte buffer; a result of at most 1023
  // characters is appended, a longer one is dropped.
  TextBuffer& AppendFormatV(const char* format, va_list args);
  TextBuffer& AppendFormat(const char* format, ...);
  TextBuffer& Format(const char* format, ...);
  TextBuffer& FormatV(const char* format, va_list args);
  // Appends the dotted form, lowest-order byte first (0x0100007F gives "127.0.0.1").
  TextBuffer& AppendIpAddress(std::uint32_t address);
  // Assigns the system's text for a Windows error code.
  TextBuffer& AssignSystemErrorText(std::uint32_t code);

 private:
  void Reset(std::size_t capacity);
  std::uint16_t length_ = 0;
  std::uint16_t capacity_ = 0;
  char* text_ = nullptr;
};

// Argument words of FormatArgs. A word is pointer-sized: a string or pointer argument ("s", "S",
// "p", "n") takes one word holding the pointer; a 64-bit ("ll") or floating-point (e, f, g, a)
// argument takes two words holding its low and high 32 bits; every other argument, "*" widths
// and precisions, and "%%" take one word whose low 32 bits are used.
using FormatArgWord = std::uintptr_t;

// Appends the format with its conversions filled from the argument words to the target. Returns
// the target's length, or -1 when the format ends inside a conversion (the text built so far
// stays).
int FormatArgs(TextBuffer& target, const char* format, const FormatArgWord* args);

// FormatArgs into a new buffer, copied to dest: the length when it fits (length < size),
// otherwise the text cut to size - 1 characters and terminated, and size is returned.
int FormatArgsToBuffer(char* dest, std::size_t size, const char* format,
                       const FormatArgWord* args);

// Helpers that put a value into argument words as FormatArgs reads it.
void PushFormatArg(FormatArgWord*& words, double value);
void PushFormatArg(FormatArgWord*& words, long long value);
