/*
 * Formats printf directives in the Windows dialect into narrow or UTF-16 strings, up to a given
 * total length. FormatIntoImpl copies plain text, has ParseSpec turn a directive into a Spec,
 * fills in star values from the argument source and calls the formatter for the type. The
 * formatters for numbers, characters, strings and pointers build a body and leave sign, padding
 * and the length limit to Emit. ArgKindsImpl uses the same parser to tell which arguments a
 * directive reads, so its order must match the order in which FormatIntoImpl and the formatters
 * fetch them.
 */
#include "printf_engine.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "win32/codepage.h"

namespace win32::detail {
namespace {

enum class Size { kNone, kHH, kH, kL, kLL, kW, kI32, kI64, kBigL };

// One parsed directive. With widthStar or precStar set, the number is unknown until FormatIntoImpl
// takes it from the arguments.
struct Spec {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  bool widthStar = false;
  int width = 0;
  bool hasPrec = false, precStar = false;
  int prec = 0;
  Size size = Size::kNone;
  char type = 0;
  // Units the whole output may reach: padding and zeros stop there, so a width or precision
  // of a billion costs no more than the destination can hold.
  std::size_t cap = SIZE_MAX;
};

template <class Ch>
bool IsDigit(Ch c) {
  return c >= Ch('0') && c <= Ch('9');
}

// Reads a directive after '%'. Returns the position after its type character, or null when
// it is not a directive this engine knows.
template <class Ch>
const Ch* ParseSpec(const Ch* p, Spec& s) {
  // Flags may come in any order and repeat. A zero counts as a flag only here, before the width,
  // so 010 means zero padding and width 10.
  for (;; ++p) {
    if (*p == Ch('-')) s.left = true;
    else if (*p == Ch('+')) s.plus = true;
    else if (*p == Ch(' ')) s.space = true;
    else if (*p == Ch('#')) s.alt = true;
    else if (*p == Ch('0')) s.zero = true;
    else break;
  }
  if (*p == Ch('*')) {
    s.widthStar = true;
    ++p;
  } else {
    while (IsDigit(*p)) {
      // The guard keeps the value within an int: the largest result is 99999999 * 10 + 9 =
      // 999999999. Further digits are skipped but no longer counted.
      if (s.width < 100000000) s.width = s.width * 10 + (*p - Ch('0'));
      ++p;
    }
  }
  if (*p == Ch('.')) {
    // A point without digits means precision 0, which is not the same as no precision.
    s.hasPrec = true;
    ++p;
    if (*p == Ch('*')) {
      s.precStar = true;
      ++p;
    } else {
      while (IsDigit(*p)) {
        if (s.prec < 100000000) s.prec = s.prec * 10 + (*p - Ch('0'));
        ++p;
      }
    }
  }
  switch (static_cast<char32_t>(*p)) {
    case U'h':
      ++p;
      if (*p == Ch('h')) {
        s.size = Size::kHH;
        ++p;
      } else {
        s.size = Size::kH;
      }
      break;
    case U'l':
      ++p;
      if (*p == Ch('l')) {
        s.size = Size::kLL;
        ++p;
      } else {
        s.size = Size::kL;
      }
      break;
    case U'w': s.size = Size::kW, ++p; break;
    case U'L': s.size = Size::kBigL, ++p; break;
    case U'j':
    case U'z':
    case U't': s.size = Size::kI64, ++p; break;
    case U'I':
      ++p;
      // I64 and I32 must be tested before the bare I, which would otherwise leave their digits to
      // be read as the type.
      if (p[0] == Ch('6') && p[1] == Ch('4')) {
        s.size = Size::kI64;
        p += 2;
      } else if (p[0] == Ch('3') && p[1] == Ch('2')) {
        s.size = Size::kI32;
        p += 2;
      } else {
        s.size = Size::kI64;  // pointer-sized
      }
      break;
    default: break;
  }
  char32_t t = static_cast<char32_t>(*p);
  // The range test comes first because strchr would cut a wide unit down to char. The test for 0
  // is needed because strchr also finds the terminator of its string.
  if (t > 0x7F || !std::strchr("diuoxXcCsSpeEfFgGaAn", static_cast<int>(t)) || t == 0)
    return nullptr;
  s.type = static_cast<char>(t);
  return p + 1;
}

int IntBits(Size size) {
  switch (size) {
    case Size::kHH: return 8;
    case Size::kH: return 16;
    case Size::kLL:
    case Size::kI64: return 64;
    // Plain, l, w and I32 sizes all mean 32 bits, as long has 32 bits on Windows.
    default: return 32;
  }
}

template <class Ch>
bool NativeWide() {
  return sizeof(Ch) == 2;
}

// Whether a %c/%s (lower case) or %C/%S (upper case) argument is wide.
template <class Ch>
bool WideArgument(const Spec& s) {
  // A size prefix outranks the letter's case. Without one, lower case means the output's own width
  // and upper case the other: %S reads wide text when the output is narrow.
  if (s.size == Size::kH || s.size == Size::kHH) return false;
  if (s.size == Size::kL || s.size == Size::kW) return true;
  bool upper = s.type == 'C' || s.type == 'S';
  return upper ? !NativeWide<Ch>() : NativeWide<Ch>();
}

template <class Ch>
void AppendAscii(std::basic_string<Ch>& out, std::string_view text) {
  // Going through unsigned char keeps a byte above 0x7F from being sign-extended in a wide unit.
  for (char c : text) out.push_back(static_cast<Ch>(static_cast<unsigned char>(c)));
}

// Converts narrow or wide source text to the output's width.
void AppendNarrow(std::string& out, std::string_view text) { out.append(text); }
void AppendNarrow(std::u16string& out, std::string_view text) {
  out.append(win32::MultiByteToWide(text, CP_ACP));
}
void AppendWide(std::string& out, std::u16string_view text) {
  out.append(win32::WideToMultiByte(text, CP_ACP));
}
void AppendWide(std::u16string& out, std::u16string_view text) { out.append(text); }

template <class Ch>
void Pad(std::basic_string<Ch>& out, std::size_t n, Ch c, std::size_t cap) {
  // Output already at or past the cap leaves no room, and the test avoids an unsigned wrap in the
  // subtraction.
  std::size_t room = out.size() < cap ? cap - out.size() : 0;
  out.append(std::min(n, room), c);
}

// Writes body (already in the output width) justified to the width; zero padding goes
// between the prefix (sign, 0x) and the digits.
template <class Ch>
void Emit(std::basic_string<Ch>& out, const Spec& s, std::string_view prefix,
          const std::basic_string<Ch>& body, bool zeroPad) {
  // The width covers prefix and body together: width 6 with prefix - and body 42 leaves a fill of
  // 3, giving -00042 with zero padding.
  std::size_t len = prefix.size() + body.size();
  std::size_t width = s.width > 0 ? static_cast<std::size_t>(s.width) : 0;
  std::size_t fill = width > len ? width - len : 0;
  if (s.left) {
    AppendAscii(out, prefix);
    out.append(body);
    Pad(out, fill, Ch(' '), s.cap);
  } else if (zeroPad) {
    AppendAscii(out, prefix);
    Pad(out, fill, Ch('0'), s.cap);
    out.append(body);
  } else {
    Pad(out, fill, Ch(' '), s.cap);
    AppendAscii(out, prefix);
    out.append(body);
  }
  // Pad limits only the fill, so an overlong prefix or body is cut here.
  if (out.size() > s.cap) out.resize(s.cap);
}

template <class Ch>
void FormatInteger(std::basic_string<Ch>& out, const Spec& s, ArgSource& args) {
  int bits = IntBits(s.size);
  bool isSigned = s.type == 'd' || s.type == 'i';
  bool negative = false;
  std::uint64_t mag;
  if (isSigned) {
    std::int64_t v = args.Signed(bits);
    negative = v < 0;
    // Negating as unsigned also works for the smallest 64-bit value, whose magnitude does not fit
    // in a signed integer.
    mag = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  } else {
    mag = args.Unsigned(bits);
  }
  int base = 10;
  if (s.type == 'o') base = 8;
  if (s.type == 'x' || s.type == 'X') base = 16;
  // Octal is the longest case, with 22 digits for 64 bits.
  char digits[32];
  auto res = std::to_chars(digits, digits + sizeof digits, mag, base);
  std::string text(digits, res.ptr);
  if (s.type == 'X')
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (s.hasPrec) {
    // Zero with an explicit precision of 0 prints no digits at all.
    if (s.prec == 0 && mag == 0) text.clear();
    std::size_t digits = std::min(static_cast<std::size_t>(s.prec), s.cap);
    // Precision is a minimum digit count: 42 with precision 5 becomes 00042.
    if (text.size() < digits) text.insert(0, digits - text.size(), '0');
  }
  std::string prefix;
  if (negative)
    prefix = "-";
  else if (isSigned && s.plus)
    prefix = "+";
  else if (isSigned && s.space)
    prefix = " ";
  if (s.alt && base == 16 && mag != 0) prefix += s.type == 'X' ? "0X" : "0x";
  // The octal mark is a leading zero, added only if the text lacks one. It also brings back a
  // digit when precision 0 has emptied the text.
  if (s.alt && base == 8 && (text.empty() || text[0] != '0')) text.insert(0, "0");
  std::basic_string<Ch> body;
  AppendAscii(body, text);
  // An explicit precision turns the zero flag off, so the width is then filled with blanks.
  Emit(out, s, prefix, body, s.zero && !s.left && !s.hasPrec);
}

std::string FixedDigits(double v, int prec) {
  // The largest double has 309 digits before the point; the extra 400 covers those and the point,
  // with prec for the fraction.
  std::vector<char> buf(static_cast<std::size_t>(prec) + 400);
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, prec);
  return std::string(buf.data(), r.ptr);
}

std::string ScientificDigits(double v, int prec) {
  std::vector<char> buf(static_cast<std::size_t>(prec) + 40);
  auto r =
      std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific, prec);
  return std::string(buf.data(), r.ptr);
}

// Removes trailing zeros of the fraction (and a bare point) before any exponent.
void StripZeros(std::string& t) {
  std::size_t e = t.find('e');
  std::string exp = e == std::string::npos ? "" : t.substr(e);
  std::string mant = e == std::string::npos ? t : t.substr(0, e);
  // Only text with a point is stripped, so 100 keeps its zeros while 1.500e+10 becomes 1.5e+10 and
  // 2.000 becomes 2.
  if (mant.find('.') != std::string::npos) {
    while (!mant.empty() && mant.back() == '0') mant.pop_back();
    if (!mant.empty() && mant.back() == '.') mant.pop_back();
  }
  t = mant + exp;
}

template <class Ch>
void FormatFloat(std::basic_string<Ch>& out, const Spec& s, ArgSource& args) {
  double v = args.Double(s.size == Size::kBigL);
  bool upper = s.type >= 'A' && s.type <= 'Z';
  char kind = static_cast<char>(std::tolower(static_cast<unsigned char>(s.type)));
  // The sign bit is read instead of comparing with zero so that -0.0 keeps its minus sign.
  bool negative = std::signbit(v);
  double a = std::fabs(v);
  std::string text;
  bool finite = std::isfinite(a);
  if (!finite) {
    text = std::isnan(a) ? "nan" : "inf";
  } else {
    int prec = s.hasPrec ? s.prec : 6;
    // Bounds the digit buffers, which are sized from the precision.
    if (prec > 100000) prec = 100000;
    if (kind == 'f') {
      text = FixedDigits(a, prec);
      if (s.alt && prec == 0) text += '.';
    } else if (kind == 'e') {
      text = ScientificDigits(a, prec);
      if (s.alt && prec == 0) text.insert(text.find('e'), ".");
    } else if (kind == 'g') {
      int p = prec == 0 ? 1 : prec;
      // The exponent is taken after rounding, as rounding can raise it: 999999.5 at precision 6
      // becomes 1.00000e+06, so x is 6 and the scientific form is kept.
      std::string sci = ScientificDigits(a, p - 1);
      int x = std::atoi(sci.c_str() + sci.find('e') + 1);
      // Precision counts significant digits here. For 1234.5 and precision 6, x is 3, so 6 - 1 - 3
      // = 2 decimals give 1234.50, which is stripped to 1234.5.
      if (p > x && x >= -4)
        text = FixedDigits(a, p - 1 - x);
      else
        text = sci;
      if (!s.alt)
        StripZeros(text);
      else if (text.find('.') == std::string::npos) {
        std::size_t e = text.find('e');
        text.insert(e == std::string::npos ? text.size() : e, ".");
      }
    } else {  // 'a'
      // Thirteen hex digits hold the 52 fraction bits of a double exactly.
      int p = s.hasPrec ? prec : 13;
      std::vector<char> buf(static_cast<std::size_t>(p) + 40);
      auto r = std::to_chars(buf.data(), buf.data() + buf.size(), a, std::chars_format::hex, p);
      text = "0x" + std::string(buf.data(), r.ptr);
    }
  }
  if (upper)
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string prefix = negative ? "-" : s.plus ? "+" : s.space ? " " : "";
  std::basic_string<Ch> body;
  AppendAscii(body, text);
  // Infinity and NaN are padded with blanks even if the zero flag is set.
  Emit(out, s, prefix, body, s.zero && !s.left && finite);
}

template <class Ch>
void FormatChar(std::basic_string<Ch>& out, const Spec& s, ArgSource& args) {
  std::basic_string<Ch> body;
  if (WideArgument<Ch>(s)) {
    // The view has a fixed length of one, so a null character is written too.
    char16_t c = static_cast<char16_t>(args.Unsigned(32));
    AppendWide(body, std::u16string_view(&c, 1));
  } else {
    char c = static_cast<char>(args.Signed(32));
    AppendNarrow(body, std::string_view(&c, 1));
  }
  Emit(out, s, "", body, s.zero && !s.left);
}

template <class Ch>
void FormatString(std::basic_string<Ch>& out, const Spec& s, ArgSource& args) {
  const void* p = args.Pointer();
  // Precision limits the units read from the source, before conversion. The limit is tested ahead
  // of each read, so text of at least that length needs no terminator.
  std::size_t limit = s.hasPrec ? static_cast<std::size_t>(s.prec) : std::size_t(-1);
  std::basic_string<Ch> body;
  if (!p) {
    std::string_view null = "(null)";
    // The precision applies to the placeholder as well: 3 leaves (nu.
    AppendAscii(body, null.substr(0, std::min(limit, null.size())));
  } else if (WideArgument<Ch>(s)) {
    const auto* w = static_cast<const char16_t*>(p);
    std::size_t n = 0;
    while (n < limit && w[n]) ++n;
    AppendWide(body, std::u16string_view(w, n));
  } else {
    const auto* c = static_cast<const char*>(p);
    std::size_t n = 0;
    while (n < limit && c[n]) ++n;
    AppendNarrow(body, std::string_view(c, n));
  }
  Emit(out, s, "", body, s.zero && !s.left);
}

template <class Ch>
void FormatPointer(std::basic_string<Ch>& out, const Spec& s, ArgSource& args) {
  auto v = reinterpret_cast<std::uintptr_t>(args.Pointer());
  char digits[17];
  // Fills from the last digit backwards, so the result has 16 upper-case digits with leading
  // zeros: 0x1F ends in 001F.
  for (int i = 15; i >= 0; --i, v >>= 4) digits[i] = "0123456789ABCDEF"[v & 0xF];
  std::basic_string<Ch> body;
  AppendAscii(body, std::string_view(digits, 16));
  Emit(out, s, "", body, false);
}

template <class Ch>
bool FormatIntoImpl(std::basic_string<Ch>& out, const Ch* format, ArgSource& args,
                    std::size_t cap) {
  const Ch* p = format;
  while (*p && out.size() < cap) {
    if (*p != Ch('%')) {
      out.push_back(*p++);
      continue;
    }
    if (p[1] == Ch('%')) {
      out.push_back(Ch('%'));
      p += 2;
      continue;
    }
    Spec s;
    const Ch* next = ParseSpec(p + 1, s);
    if (!next) {
      // An unknown directive ends formatting: it and the rest of the format are copied as they
      // stand, because the arguments it would read are unknown.
      out.append(p);
      if (out.size() > cap) out.resize(cap);
      return false;
    }
    s.cap = cap;
    if (s.widthStar) {
      // Star values must be fetched before the formatter runs, width first, since the source hands
      // out arguments in order.
      int w = static_cast<int>(args.Signed(32));
      if (w < 0) {
        s.left = true;
        // A negative width means left alignment. The smallest int cannot be negated, so the
        // largest one takes its place.
        w = w == INT32_MIN ? INT32_MAX : -w;
      }
      s.width = w;
    }
    if (s.precStar) {
      int pr = static_cast<int>(args.Signed(32));
      // A negative precision counts as none given, so floats go back to 6 digits.
      if (pr < 0)
        s.hasPrec = false;
      else
        s.prec = pr;
    }
    switch (s.type) {
      case 'd':
      case 'i':
      case 'u':
      case 'o':
      case 'x':
      case 'X': FormatInteger(out, s, args); break;
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A': FormatFloat(out, s, args); break;
      case 'c':
      case 'C': FormatChar(out, s, args); break;
      case 's':
      case 'S': FormatString(out, s, args); break;
      case 'p': FormatPointer(out, s, args); break;
      // The argument is consumed to keep later ones in step, but nothing is written through it.
      case 'n': args.Pointer(); break;
    }
    p = next;
  }
  return true;
}

template <class Ch>
void ArgKindsImpl(const Ch* spec, std::vector<ArgKind>& kinds) {
  Spec s;
  // An unknown directive adds no kinds, so an empty result tells the caller that no argument is
  // read.
  if (!ParseSpec(spec, s)) return;
  if (s.widthStar) kinds.push_back(ArgKind::kInt32);
  if (s.precStar) kinds.push_back(ArgKind::kInt32);
  switch (s.type) {
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      kinds.push_back(s.size == Size::kBigL ? ArgKind::kLongDouble : ArgKind::kDouble);
      break;
    case 's':
    case 'S':
    case 'p':
    case 'n': kinds.push_back(ArgKind::kPointer); break;
    // Integers of the h and hh sizes count as 32-bit because variadic calls promote them to int.
    default: kinds.push_back(IntBits(s.size) == 64 ? ArgKind::kInt64 : ArgKind::kInt32); break;
  }
}

}  // namespace

// The cap counts what out already holds, not just the text added by this call. A false result
// means an unknown directive was copied as text.
bool FormatInto(std::string& out, const char* format, ArgSource& args, std::size_t cap) {
  return FormatIntoImpl(out, format, args, cap);
}
bool FormatInto(std::u16string& out, const char16_t* format, ArgSource& args, std::size_t cap) {
  return FormatIntoImpl(out, format, args, cap);
}
void DirectiveArgKinds(const char* spec, std::vector<ArgKind>& kinds) { ArgKindsImpl(spec, kinds); }
void DirectiveArgKinds(const char16_t* spec, std::vector<ArgKind>& kinds) {
  ArgKindsImpl(spec, kinds);
}

}  // namespace win32::detail
