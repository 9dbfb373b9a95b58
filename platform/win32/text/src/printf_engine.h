// The formatting engine behind the printf family and FormatMessage's %n!spec! inserts:
// Microsoft's directive rules over an argument source that is either a va_list or an
// array of argument slots.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace win32::detail {

class ArgSource {
 public:
  virtual ~ArgSource() = default;
  // An integer of the given width in bits (8, 16, 32, 64), sign- or zero-extended.
  virtual std::int64_t Signed(int bits) = 0;
  virtual std::uint64_t Unsigned(int bits) = 0;
  virtual double Double(bool longDouble) = 0;
  virtual const void* Pointer() = 0;
};

class VaListArgs final : public ArgSource {
 public:
  explicit VaListArgs(va_list args) { va_copy(ap_, args); }
  ~VaListArgs() override { va_end(ap_); }
  VaListArgs(const VaListArgs&) = delete;
  VaListArgs& operator=(const VaListArgs&) = delete;

  std::int64_t Signed(int bits) override {
    if (bits == 64) return va_arg(ap_, long long);
    int v = va_arg(ap_, int);
    if (bits == 8) return static_cast<signed char>(v);
    if (bits == 16) return static_cast<short>(v);
    return v;
  }
  std::uint64_t Unsigned(int bits) override {
    if (bits == 64) return va_arg(ap_, unsigned long long);
    unsigned v = va_arg(ap_, unsigned);
    if (bits == 8) return static_cast<unsigned char>(v);
    if (bits == 16) return static_cast<unsigned short>(v);
    return v;
  }
  double Double(bool longDouble) override {
    if (longDouble) return static_cast<double>(va_arg(ap_, long double));
    return va_arg(ap_, double);
  }
  const void* Pointer() override { return va_arg(ap_, const void*); }

 private:
  va_list ap_;
};

// One argument slot of 64 bits: an integer, a pointer or the bits of a double.
union ArgSlot {
  std::uint64_t u;
  double d;
  const void* p;
};

// Reads consecutive slots from a start index; a slot beyond the end reads as 0.
class SlotArgs final : public ArgSource {
 public:
  SlotArgs(const ArgSlot* slots, std::size_t count, std::size_t start)
      : slots_(slots), count_(count), next_(start) {}
  std::int64_t Signed(int bits) override {
    std::uint64_t v = Next().u;
    if (bits == 8) return static_cast<std::int8_t>(v);
    if (bits == 16) return static_cast<std::int16_t>(v);
    if (bits == 32) return static_cast<std::int32_t>(v);
    return static_cast<std::int64_t>(v);
  }
  std::uint64_t Unsigned(int bits) override {
    std::uint64_t v = Next().u;
    if (bits == 8) return static_cast<std::uint8_t>(v);
    if (bits == 16) return static_cast<std::uint16_t>(v);
    if (bits == 32) return static_cast<std::uint32_t>(v);
    return v;
  }
  double Double(bool) override { return Next().d; }
  const void* Pointer() override { return Next().p; }

 private:
  ArgSlot Next() {
    ArgSlot s;
    s.u = 0;
    if (next_ < count_) s = slots_[next_];
    ++next_;
    return s;
  }
  const ArgSlot* slots_;
  std::size_t count_;
  std::size_t next_;
};

// Appends the formatted text; returns false when the format has a directive it cannot
// read (the text up to it has been appended, the rest is copied as is). The output stops
// growing at cap units: a caller that passes its destination's size plus one learns from
// out.size() == cap that the text did not fit.
bool FormatInto(std::string& out, const char* format, ArgSource& args,
                std::size_t cap = SIZE_MAX);
bool FormatInto(std::u16string& out, const char16_t* format, ArgSource& args,
                std::size_t cap = SIZE_MAX);

// How a directive starting after '%' uses its arguments, for callers that must fetch the
// arguments before formatting (FormatMessage with a va_list).
enum class ArgKind { kInt32, kInt64, kDouble, kLongDouble, kPointer };
// Appends the kinds of the arguments the directive spec (without the '%') consumes, in order.
void DirectiveArgKinds(const char* spec, std::vector<ArgKind>& kinds);
void DirectiveArgKinds(const char16_t* spec, std::vector<ArgKind>& kinds);

}  // namespace win32::detail
