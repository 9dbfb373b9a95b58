/*
 * Implements the OLE Automation VARIANT operations: initialising, clearing, copying, following
 * references and converting between types. A conversion first resolves any reference into a
 * private copy, then deals with same-type copies and interface pointers directly. Other sources
 * are read into a neutral VariantValue, from which a routine for each family of targets makes an
 * integer, real, Boolean or text; an object is first replaced by its default property. Results are
 * built in a local VARIANT and moved to the destination only after its old content is released.
 * The destination must therefore be initialised beforehand, and a failed conversion leaves it as
 * it was.
 */
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "com/dispatch.h"
#include "com/oleauto.h"
#include "win32/utf.h"

namespace {

bool VariantScalarType(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_INT:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8: case VT_UINT:
    case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_BOOL: case VT_ERROR:
      return true;
    default:
      return false;
  }
}

bool VariantBaseType(VARTYPE vt) {
  return VariantScalarType(vt) || vt == VT_BSTR || vt == VT_UNKNOWN || vt == VT_DISPATCH;
}

// A type a VARIANT may hold.
bool VariantValidType(VARTYPE vt) {
  // Arrays are tested before references so that a reference to an array, which carries both flags,
  // is judged by its element type. VT_VARIANT is accepted only as an array element or behind a
  // reference, while VT_EMPTY and VT_NULL are accepted only bare.
  if (vt & VT_ARRAY) {
    VARTYPE base = vt & ~(VT_ARRAY | VT_BYREF);
    return VariantBaseType(base) || base == VT_VARIANT;
  }
  if (vt & VT_BYREF) {
    VARTYPE base = vt & ~VT_BYREF;
    return VariantBaseType(base) || base == VT_VARIANT;
  }
  return vt == VT_EMPTY || vt == VT_NULL || VariantBaseType(vt);
}

// Meaningful only for types that pass VariantScalarType, since everything unlisted reports 8.
// VariantCopyInd handles strings, interfaces, arrays and nested variants before it asks for a
// size.
std::size_t VariantScalarSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
    default: return 8;
  }
}

// ---- the value a scalar source stands for ----------------------------------------------------

enum class VariantKind { Int, UInt, Real, Bool, Cy, Text };

// The kind selects the one field that holds the value: u for UInt, r for Real, text for Text, and
// i for the rest. Bool keeps -1 or 0 in i, and Cy keeps the amount times 10000, so 1.5 is stored
// as 15000.
struct VariantValue {
  VariantKind kind = VariantKind::Int;
  long long i = 0;
  unsigned long long u = 0;
  double r = 0;
  std::u16string text;
};

std::u16string VariantAscii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The text form of a DATE: "M/D/YYYY", "h:mm:ss AM" or both.
std::u16string VariantDateText(DATE d) {
  SYSTEMTIME st;
  // The empty string reports a date that cannot be expressed; VariantToText turns it into
  // DISP_E_OVERFLOW.
  if (!VariantTimeToSystemTime(d, &st)) return {};
  char buf[64];
  std::string out;
  // Day zero counts as having no date, so 0.5 gives "12:00:00 PM" alone and 2.25 gives "1/1/1900
  // 6:00:00 AM". Zero itself has neither part, and the test below then prints the date so that the
  // text is not empty.
  bool hasDate = std::trunc(d) != 0, hasTime = st.wHour || st.wMinute || st.wSecond;
  if (hasDate || !hasTime) {
    std::snprintf(buf, sizeof buf, "%u/%u/%u", st.wMonth, st.wDay, st.wYear);
    out = buf;
  }
  if (hasTime) {
    // Hours 0 and 12 both show as 12, and 13 shows as 1; the AM or PM suffix tells them apart.
    unsigned h12 = st.wHour % 12 == 0 ? 12 : st.wHour % 12;
    std::snprintf(buf, sizeof buf, "%s%u:%02u:%02u %s", out.empty() ? "" : " ", h12, st.wMinute,
                  st.wSecond, st.wHour < 12 ? "AM" : "PM");
    out += buf;
  }
  return VariantAscii(out);
}

std::string VariantNarrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    if (c > 0x7F) return {};  // numbers and dates are ASCII; anything else fails to parse
    out += static_cast<char>(c);
  }
  return out;
}

std::string VariantTrim(const std::string& s) {
  // When the first search finds a character the second must too, so b needs no check of its own.
  std::size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// "[+-]digits[.digits][E[+-]digits]" in full; no hex, infinities or NaN.
bool VariantParseNumber(const std::u16string& text, VariantValue* v) {
  std::string s = VariantTrim(VariantNarrow(text));
  if (s.empty()) return false;
  std::size_t i = 0;
  if (s[i] == '+' || s[i] == '-') ++i;
  // Counts mantissa digits on both sides of the point, so "5." and ".5" are accepted while "." and
  // "+" are refused.
  std::size_t digits = 0;
  bool real = false;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    real = true;
    ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    real = true;
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t e = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++e;
    // An exponent mark needs at least one digit after it, so "1E+" is not a number.
    if (e == 0) return false;
  }
  if (i != s.size()) return false;
  // strtoll reports overflow only through errno, which has to be zeroed first because a successful
  // call does not reset it. An integer too large for long long, such as 9223372036854775808, falls
  // through and is read as a Real instead.
  errno = 0;
  if (!real) {
    char* end = nullptr;
    long long x = std::strtoll(s.c_str(), &end, 10);
    if (errno != ERANGE) {
      v->kind = VariantKind::Int;
      v->i = x;
      return true;
    }
    errno = 0;
  }
  v->kind = VariantKind::Real;
  v->r = std::strtod(s.c_str(), nullptr);
  return true;  // an infinite result is caught by the range checks as an overflow
}

// Dates as "M/D/YYYY[ h:mm[:ss][ AM|PM]]", "YYYY-MM-DD[ |T]hh:mm[:ss]" or a time alone.
bool VariantParseDate(const std::u16string& text, DATE* out) {
  std::string s = VariantTrim(VariantNarrow(text));
  if (s.empty()) return false;
  // The defaults are day zero of the DATE scale, so a time alone becomes a pure fraction: "6:00
  // PM" yields 0.75.
  unsigned y = 1899, mo = 12, d = 30, h = 0, mi = 0, sec = 0;
  std::size_t pos = 0;
  // Reads at most maxDigits digits at pos and fails if there are none. A digit beyond the limit
  // stays unread, so the separator check that follows rejects an overlong field.
  auto number = [&](unsigned* n, std::size_t maxDigits) {
    std::size_t start = pos;
    unsigned v = 0;
    while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos])) && pos - start < maxDigits)
      v = v * 10 + static_cast<unsigned>(s[pos++] - '0');
    *n = v;
    return pos > start;
  };
  unsigned a;
  // The first number may be a month, a year or an hour; the character after it decides which.
  if (!number(&a, 4)) return false;
  bool hasDate = false;
  if (pos < s.size() && s[pos] == '/') {
    unsigned b, c;
    ++pos;
    if (!number(&b, 2) || pos >= s.size() || s[pos] != '/') return false;
    ++pos;
    if (!number(&c, 4)) return false;
    mo = a, d = b, y = c, hasDate = true;
  } else if (pos < s.size() && s[pos] == '-') {
    unsigned b, c;
    ++pos;
    if (!number(&b, 2) || pos >= s.size() || s[pos] != '-') return false;
    ++pos;
    if (!number(&c, 2)) return false;
    y = a, mo = b, d = c, hasDate = true;
  } else {
    // No date separator followed, so the number was an hour. Rewinding lets the time code below
    // read it again under its two-digit limit.
    pos = 0;
  }
  if (hasDate) {
    if (pos == s.size()) goto done;
    // Once a separator follows the date a time is required, because the hour and colon checks
    // below no longer have a way out.
    if (s[pos] != ' ' && s[pos] != 'T') return false;
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == 'T')) ++pos;
  }
  if (!number(&h, 2) || pos >= s.size() || s[pos] != ':') return false;
  ++pos;
  if (!number(&mi, 2)) return false;
  if (pos < s.size() && s[pos] == ':') {
    ++pos;
    if (!number(&sec, 2)) return false;
  }
  while (pos < s.size() && s[pos] == ' ') ++pos;
  if (pos < s.size()) {
    std::string ampm = s.substr(pos);
    for (char& c : ampm) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Whatever remains must be exactly AM or PM, and the hour must then be on the twelve-hour
    // clock, so "13:00 PM" fails.
    if ((ampm != "AM" && ampm != "PM") || h < 1 || h > 12) return false;
    // The remainder maps 12 to 0 before the afternoon offset is added: 12 AM becomes 0, 12 PM
    // becomes 12 and 1 PM becomes 13.
    h = (h % 12) + (ampm == "PM" ? 12 : 0);
    pos = s.size();
  }
done:
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(mo);
  st.wDay = static_cast<WORD>(d);
  st.wHour = static_cast<WORD>(h);
  st.wMinute = static_cast<WORD>(mi);
  st.wSecond = static_cast<WORD>(sec);
  // Only upper limits are tested here; a combination that SystemTimeToVariantTime refuses also
  // ends as false.
  if (y > 9999 || mo > 12 || d > 31 || h > 23 || mi > 59 || sec > 59) return false;
  return SystemTimeToVariantTime(&st, out) != FALSE;
}

// Widens the source to its neutral form without loss. References, arrays, VT_NULL, VT_ERROR and
// interface pointers return false, which VariantConvertScalar reports as a type mismatch.
bool VariantRead(const VARIANT& s, VariantValue* v) {
  switch (s.vt) {
    case VT_I1: v->kind = VariantKind::Int; v->i = s.cVal; return true;
    case VT_I2: v->kind = VariantKind::Int; v->i = s.iVal; return true;
    case VT_I4: case VT_INT: v->kind = VariantKind::Int; v->i = s.lVal; return true;
    case VT_I8: v->kind = VariantKind::Int; v->i = s.llVal; return true;
    case VT_UI1: v->kind = VariantKind::UInt; v->u = s.bVal; return true;
    case VT_UI2: v->kind = VariantKind::UInt; v->u = s.uiVal; return true;
    case VT_UI4: case VT_UINT: v->kind = VariantKind::UInt; v->u = s.ulVal; return true;
    case VT_UI8: v->kind = VariantKind::UInt; v->u = s.ullVal; return true;
    case VT_R4: v->kind = VariantKind::Real; v->r = s.fltVal; return true;
    case VT_R8: case VT_DATE: v->kind = VariantKind::Real; v->r = s.dblVal; return true;
    case VT_BOOL: v->kind = VariantKind::Bool; v->i = s.boolVal ? -1 : 0; return true;
    case VT_CY: v->kind = VariantKind::Cy; v->i = s.cyVal.int64; return true;
    case VT_BSTR:
      v->kind = VariantKind::Text;
      // The length comes from the BSTR and not from a terminator, so embedded nulls survive. The
      // fallback literal keeps a null pointer out of assign.
      v->text.assign(s.bstrVal ? s.bstrVal : u"", SysStringLen(s.bstrVal));
      return true;
    case VT_EMPTY: v->kind = VariantKind::Int; v->i = 0; return true;
    default: return false;
  }
}

// Integer in [lo, hi] from any value; DISP_E_OVERFLOW outside, DISP_E_TYPEMISMATCH for text that
// is not a number.
HRESULT VariantToInteger(const VariantValue& v, long double lo, long double hi, bool isUnsigned,
                         long long* si, unsigned long long* ui) {
  long double x;
  switch (v.kind) {
    case VariantKind::Int: x = static_cast<long double>(v.i); break;
    case VariantKind::UInt: x = static_cast<long double>(v.u); break;
    case VariantKind::Bool:
      if (isUnsigned) {  // true is all bits set, as the system's conversions give
        *ui = v.i ? static_cast<unsigned long long>(hi) : 0;
        return S_OK;
      }
      x = static_cast<long double>(v.i);
      break;
    case VariantKind::Real:
      // This has to come before the range check, because comparisons with NaN are false and NaN
      // would pass as in range.
      if (!std::isfinite(v.r)) return DISP_E_OVERFLOW;
      x = std::nearbyint(static_cast<long double>(v.r));  // half to even
      break;
    case VariantKind::Cy:
      // Rounds as for reals, so 2.5, held as 25000, gives 2 and 3.5 gives 4.
      x = std::nearbyint(static_cast<long double>(v.i) / 10000.0L);
      break;
    case VariantKind::Text: {
      VariantValue parsed;
      if (!VariantParseNumber(v.text, &parsed)) return DISP_E_TYPEMISMATCH;
      // Recurses only once, since VariantParseNumber produces Int or Real and never Text.
      return VariantToInteger(parsed, lo, hi, isUnsigned, si, ui);
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
  // The check comes before the casts below because converting an out-of-range floating value to an
  // integer is undefined. When source and target share signedness, the original integer is used
  // instead of x, so precision does not depend on the width of long double.
  if (x < lo || x > hi) return DISP_E_OVERFLOW;
  if (isUnsigned) {
    *ui = v.kind == VariantKind::UInt ? v.u : static_cast<unsigned long long>(x);
  } else {
    *si = v.kind == VariantKind::Int ? v.i : static_cast<long long>(x);
  }
  return S_OK;
}

// Does no range check and may hand back an infinity, for instance from the text "1E999"; callers
// must test the result against their own target.
HRESULT VariantToReal(const VariantValue& v, double* out) {
  switch (v.kind) {
    case VariantKind::Int: case VariantKind::Bool: *out = static_cast<double>(v.i); return S_OK;
    case VariantKind::UInt: *out = static_cast<double>(v.u); return S_OK;
    case VariantKind::Real: *out = v.r; return S_OK;
    case VariantKind::Cy: *out = static_cast<double>(v.i) / 10000.0; return S_OK;
    case VariantKind::Text: {
      VariantValue parsed;
      if (!VariantParseNumber(v.text, &parsed)) return DISP_E_TYPEMISMATCH;
      return VariantToReal(parsed, out);
    }
  }
  return DISP_E_TYPEMISMATCH;
}

std::u16string VariantRealText(double r, int digits) {
  char buf[64];
  // %G drops trailing zeros and turns to exponent form once the exponent reaches the digit count.
  // With 15 digits, 1e14 prints in full and 1e15 prints as "1E+15".
  std::snprintf(buf, sizeof buf, "%.*G", digits, r);
  return VariantAscii(buf);
}

// The source type is needed as well as the value, because dates and both float widths all arrive
// as Real. A VT_R4 gets 7 digits so that 0.1f prints as "0.1"; 15 digits would expose its widening
// error as 0.100000001490116.
HRESULT VariantToText(const VariantValue& v, VARTYPE srcVt, USHORT flags, std::u16string* out) {
  switch (v.kind) {
    case VariantKind::Int: *out = VariantAscii(std::to_string(v.i)); return S_OK;
    case VariantKind::UInt: *out = VariantAscii(std::to_string(v.u)); return S_OK;
    case VariantKind::Bool:
      if (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL))
        *out = v.i ? u"True" : u"False";
      else
        *out = v.i ? u"-1" : u"0";
      return S_OK;
    case VariantKind::Real:
      if (srcVt == VT_DATE) {
        *out = VariantDateText(v.r);
        return out->empty() ? DISP_E_OVERFLOW : S_OK;
      }
      *out = VariantRealText(v.r, srcVt == VT_R4 ? 7 : 15);
      return S_OK;
    case VariantKind::Cy: {
      long long whole = v.i / 10000, frac = v.i % 10000;
      // Division truncates toward zero, so amounts between -1 and 0 have a whole part of 0 and
      // lose their sign. It is put back by hand: -5000 becomes "-0" plus ".5".
      std::string s = (v.i < 0 && whole == 0 ? "-" : "") + std::to_string(whole);
      if (frac) {
        char buf[8];
        // Padding to four digits keeps the leading zeros of the fraction: 10500 has frac 500,
        // written "0500" and trimmed to "05", which gives "1.05". As frac is not zero, the
        // trimming loop stops before the string is empty.
        std::snprintf(buf, sizeof buf, "%04lld", frac < 0 ? -frac : frac);
        std::string f = buf;
        while (f.back() == '0') f.pop_back();
        s += "." + f;
      }
      *out = VariantAscii(s);
      return S_OK;
    }
    case VariantKind::Text: *out = v.text; return S_OK;
  }
  return DISP_E_TYPEMISMATCH;
}

HRESULT VariantToBool(const VariantValue& v, bool* out) {
  if (v.kind == VariantKind::Text) {
    std::string s = VariantTrim(VariantNarrow(v.text));
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (s == "true" || s == "#true#") {
      *out = true;
      return S_OK;
    }
    if (s == "false" || s == "#false#") {
      *out = false;
      return S_OK;
    }
    // Text that is not one of the words must be a number and is judged by its value, so "0.0" is
    // false and "2" is true.
    VariantValue parsed;
    if (!VariantParseNumber(v.text, &parsed)) return DISP_E_TYPEMISMATCH;
    return VariantToBool(parsed, out);
  }
  switch (v.kind) {
    case VariantKind::Int: case VariantKind::Bool: case VariantKind::Cy: *out = v.i != 0; return S_OK;
    case VariantKind::UInt: *out = v.u != 0; return S_OK;
    case VariantKind::Real: *out = v.r != 0; return S_OK;
    default: return DISP_E_TYPEMISMATCH;
  }
}

// Expects out to be freshly initialised. On failure it may leave vt set and a placeholder value in
// the field; VariantConvert, its caller, resets them.
HRESULT VariantConvertScalar(const VARIANT& s, USHORT flags, VARTYPE vt, VARIANT* out) {
  VariantValue v;
  if (!VariantRead(s, &v)) return DISP_E_TYPEMISMATCH;
  long long si = 0;
  unsigned long long ui = 0;
  HRESULT hr = S_OK;
  auto signedRange = [&](long double lo, long double hi) {
    return VariantToInteger(v, lo, hi, false, &si, &ui);
  };
  auto unsignedRange = [&](long double hi) { return VariantToInteger(v, 0, hi, true, &si, &ui); };
  // Set before the conversion because the cleanup in VariantConvert looks at this tag. For VT_BSTR
  // it frees bstrVal, which must still be null if no string was allocated.
  out->vt = vt;
  switch (vt) {
    case VT_I1: hr = signedRange(-128, 127); out->cVal = static_cast<CHAR>(si); break;
    case VT_I2: hr = signedRange(-32768, 32767); out->iVal = static_cast<SHORT>(si); break;
    case VT_I4: case VT_INT: hr = signedRange(-2147483648.0L, 2147483647.0L); out->lVal = static_cast<LONG>(si); break;
    case VT_I8: hr = signedRange(-9223372036854775808.0L, 9223372036854775807.0L); out->llVal = si; break;
    case VT_UI1: hr = unsignedRange(255); out->bVal = static_cast<BYTE>(ui); break;
    case VT_UI2: hr = unsignedRange(65535); out->uiVal = static_cast<USHORT>(ui); break;
    case VT_UI4: case VT_UINT: hr = unsignedRange(4294967295.0L); out->ulVal = static_cast<ULONG>(ui); break;
    case VT_UI8: hr = unsignedRange(18446744073709551615.0L); out->ullVal = ui; break;
    case VT_ERROR:
      // Error codes are taken only from 32-bit integers, and their bits are reused unchanged: a
      // VT_UI4 of 4294967295 becomes -1.
      if (s.vt != VT_I4 && s.vt != VT_UI4 && s.vt != VT_INT) return DISP_E_TYPEMISMATCH;
      out->scode = s.lVal;
      break;
    case VT_R4: {
      double r = 0;
      hr = VariantToReal(v, &r);
      // Finite values too large for a float overflow here. The next check lets infinities and NaN
      // through only when the source was itself a float or double, so "1E999" is an overflow.
      if (SUCCEEDED(hr) && std::isfinite(r) && std::fabs(r) > FLT_MAX) hr = DISP_E_OVERFLOW;
      if (SUCCEEDED(hr) && !std::isfinite(r) && s.vt != VT_R4 && s.vt != VT_R8) hr = DISP_E_OVERFLOW;
      out->fltVal = static_cast<float>(r);
      break;
    }
    case VT_R8: {
      double r = 0;
      hr = VariantToReal(v, &r);
      if (SUCCEEDED(hr) && !std::isfinite(r) && s.vt != VT_R4) hr = DISP_E_OVERFLOW;
      out->dblVal = r;
      break;
    }
    case VT_DATE: {
      double r = 0;
      if (v.kind == VariantKind::Text) {
        // Date syntax is tried first, then a plain number taken as a day count: "1.5" is no date
        // and becomes day 1 at noon.
        if (!VariantParseDate(v.text, &r)) {
          hr = VariantToReal(v, &r);
          if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
        }
      } else {
        hr = VariantToReal(v, &r);
      }
      // Both limits are excluded, so 2958465.75 is accepted and 2958466 is not.
      if (SUCCEEDED(hr) && (!std::isfinite(r) || r <= -657435.0 || r >= 2958466.0)) hr = DISP_E_OVERFLOW;
      out->date = r;
      break;
    }
    case VT_CY: {
      double r = 0;
      if (v.kind == VariantKind::Int) {
        // Guards the multiplication below. The limit times 10000 is 9223372036854770000, which
        // fits in 64 bits; one unit more would overflow. Integers stay off the floating path so
        // that no digits are lost.
        if (v.i > 922337203685477LL || v.i < -922337203685477LL) return DISP_E_OVERFLOW;
        out->cyVal.int64 = v.i * 10000;
        break;
      }
      if (v.kind == VariantKind::Cy) {
        out->cyVal.int64 = v.i;
        break;
      }
      hr = VariantToReal(v, &r);
      if (FAILED(hr)) break;
      long double scaled = std::nearbyint(static_cast<long double>(r) * 10000.0L);
      // The upper test is >= because 2^63 is the first value that a signed 64-bit integer cannot
      // hold, while -2^63 still fits.
      if (!std::isfinite(r) || scaled < -9223372036854775808.0L || scaled >= 9223372036854775808.0L)
        return DISP_E_OVERFLOW;
      out->cyVal.int64 = static_cast<long long>(scaled);
      break;
    }
    case VT_BOOL: {
      bool b = false;
      hr = VariantToBool(v, &b);
      out->boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    }
    case VT_BSTR: {
      if (s.vt == VT_ERROR) return DISP_E_TYPEMISMATCH;
      std::u16string text;
      hr = VariantToText(v, s.vt, flags, &text);
      if (FAILED(hr)) break;
      out->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
      if (!out->bstrVal) hr = E_OUTOFMEMORY;
      break;
    }
    default:
      return DISP_E_BADVARTYPE;
  }
  if (s.vt == VT_ERROR && vt != VT_ERROR) return DISP_E_TYPEMISMATCH;
  return hr;
}

// Declared ahead because it and VariantObjectValue call each other.
HRESULT VariantConvert(const VARIANT& s, LCID lcid, USHORT flags, VARTYPE vt, VARIANT* out, int depth);

// An object stands for its DISPID_VALUE property.
HRESULT VariantObjectValue(const VARIANT& s, LCID lcid, USHORT flags, VARTYPE vt, VARIANT* out, int depth) {
  // An object's value may be another object, so depth bounds the chain. Depths 0 to 4 are allowed,
  // which makes at most five Invoke calls and stops an object that returns itself.
  if (s.vt != VT_DISPATCH || !s.pdispVal || (flags & VARIANT_NOVALUEPROP) || depth > 4)
    return DISP_E_TYPEMISMATCH;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT value;
  VariantInit(&value);
  HRESULT hr = s.pdispVal->Invoke(DISPID_VALUE, IID_NULL, lcid, DISPATCH_PROPERTYGET, &none, &value,
                                  nullptr, nullptr);
  if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
  // The property's value may have any type, so it goes through the full conversion again; the
  // result owns its own data, and value can then be cleared.
  hr = VariantConvert(value, lcid, flags, vt, out, depth + 1);
  VariantClear(&value);
  return hr;
}

HRESULT VariantConvert(const VARIANT& s, LCID lcid, USHORT flags, VARTYPE vt, VARIANT* out, int depth) {
  // Comes first so that arrays, VT_NULL and interfaces can be copied to their own type, which the
  // checks below would refuse. VariantCopy clears out, so out must be initialised by the caller.
  if (s.vt == vt) return VariantCopy(out, &s);
  if (vt == VT_EMPTY) return S_OK;
  if ((vt & VT_ARRAY) || (s.vt & VT_ARRAY)) return DISP_E_TYPEMISMATCH;
  switch (vt) {
    case VT_NULL:
      return DISP_E_TYPEMISMATCH;
    case VT_UNKNOWN:
      if (s.vt == VT_DISPATCH) {
        out->vt = VT_UNKNOWN;
        out->punkVal = s.pdispVal;
        // Both variants now hold the same pointer and each will release it, so the result needs
        // its own reference.
        if (out->punkVal) out->punkVal->AddRef();
        return S_OK;
      }
      return DISP_E_TYPEMISMATCH;
    case VT_DISPATCH:
      if (s.vt == VT_UNKNOWN) {
        out->vt = VT_DISPATCH;
        out->pdispVal = nullptr;
        // A null pointer converts to a null VT_DISPATCH and succeeds without a query.
        if (!s.punkVal) return S_OK;
        if (FAILED(s.punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&out->pdispVal)))) {
          // Resetting the tag keeps the caller's VariantClear from releasing a pointer that was
          // never obtained.
          out->vt = VT_EMPTY;
          return DISP_E_TYPEMISMATCH;
        }
        return S_OK;
      }
      return DISP_E_TYPEMISMATCH;
    default:
      break;
  }
  if (!VariantScalarType(vt) && vt != VT_BSTR) return DISP_E_BADVARTYPE;
  if (s.vt == VT_DISPATCH) return VariantObjectValue(s, lcid, flags, vt, out, depth);
  if (s.vt == VT_NULL || s.vt == VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
  // Must precede the scalar path, where VariantRead treats an empty variant as integer 0 and the
  // text would be "0".
  if (s.vt == VT_EMPTY && vt == VT_BSTR) {
    out->vt = VT_BSTR;
    out->bstrVal = SysAllocString(u"");
    return out->bstrVal ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT hr = VariantConvertScalar(s, flags, vt, out);
  if (FAILED(hr)) {
    // Frees any string and empties the tag, so that callers can clear a failed result without
    // touching half-written data.
    if (out->vt == VT_BSTR) SysFreeString(out->bstrVal);
    out->vt = VT_EMPTY;
  }
  return hr;
}

}  // namespace

void VariantInit(VARIANTARG* pvarg) {
  if (!pvarg) return;
  pvarg->vt = VT_EMPTY;
  pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
  // Zeroing the union also nulls its pointer members, which the conversion code relies on when it
  // cleans up before a value has been stored.
  pvarg->llVal = 0;
}

HRESULT VariantClear(VARIANTARG* pvarg) {
  if (!pvarg) return E_INVALIDARG;
  if (!VariantValidType(pvarg->vt)) return DISP_E_BADVARTYPE;
  // A reference does not own what it points at, so it is merely reset and the target stays alive.
  if (!(pvarg->vt & VT_BYREF)) {
    if (pvarg->vt & VT_ARRAY) {
      if (pvarg->parray) {
        HRESULT hr = SafeArrayDestroy(pvarg->parray);
        // Returns before the reset, so the variant still holds its array if the array could not be
        // destroyed.
        if (FAILED(hr)) return hr;
      }
    } else if (pvarg->vt == VT_BSTR) {
      SysFreeString(pvarg->bstrVal);
    } else if (pvarg->vt == VT_UNKNOWN || pvarg->vt == VT_DISPATCH) {
      if (pvarg->punkVal) pvarg->punkVal->Release();
    }
  }
  VariantInit(pvarg);
  return S_OK;
}

HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
  if (!pvargDest || !pvargSrc) return E_INVALIDARG;
  if (pvargDest == pvargSrc) return S_OK;
  if (!VariantValidType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  // Starts as a bitwise copy, which is enough for scalars and references; the branches below
  // replace or retain whatever the source owns. The destination is not touched until this has
  // worked, so running out of memory costs the caller nothing.
  VARIANT copy = *pvargSrc;
  if (!(copy.vt & VT_BYREF)) {
    if (copy.vt & VT_ARRAY) {
      copy.parray = nullptr;
      if (pvargSrc->parray) {
        HRESULT hr = SafeArrayCopy(pvargSrc->parray, &copy.parray);
        if (FAILED(hr)) return hr;
      }
    } else if (copy.vt == VT_BSTR && copy.bstrVal) {
      // Copies by byte count, which preserves embedded nulls and strings with an odd number of
      // bytes. A null BSTR skips this branch and stays null.
      copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(pvargSrc->bstrVal),
                                           SysStringByteLen(pvargSrc->bstrVal));
      if (!copy.bstrVal) return E_OUTOFMEMORY;
    } else if ((copy.vt == VT_UNKNOWN || copy.vt == VT_DISPATCH) && copy.punkVal) {
      copy.punkVal->AddRef();
    }
  }
  HRESULT hr = VariantClear(pvargDest);
  if (FAILED(hr)) {
    VariantClear(&copy);
    return hr;
  }
  *pvargDest = copy;
  return S_OK;
}

HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc) {
  if (!pvarDest || !pvargSrc) return E_INVALIDARG;
  if (!(pvargSrc->vt & VT_BYREF)) return VariantCopy(pvarDest, pvargSrc);
  if (!VariantValidType(pvargSrc->vt) || !pvargSrc->byref) return E_INVALIDARG;
  VARTYPE base = pvargSrc->vt & ~VT_BYREF;
  VARIANT value;
  VariantInit(&value);
  if (base == VT_VARIANT) {
    // Only one level of reference is followed; a referenced variant that is itself a reference is
    // refused.
    if (pvargSrc->pvarVal->vt & VT_BYREF) return E_INVALIDARG;
    value = *pvargSrc->pvarVal;
  } else if (base & VT_ARRAY) {
    value.vt = base;
    value.parray = *pvargSrc->pparray;
  } else if (base == VT_BSTR) {
    value.vt = base;
    value.bstrVal = *pvargSrc->pbstrVal;
  } else if (base == VT_UNKNOWN || base == VT_DISPATCH) {
    value.vt = base;
    value.punkVal = *pvargSrc->ppunkVal;
  } else {
    value.vt = base;
    // Copies only as many bytes as the referenced type has, since the caller's variable may be as
    // small as one byte. The members of the union share their start, so the bytes land in the
    // field that matches base.
    std::memcpy(&value.llVal, pvargSrc->byref, VariantScalarSize(base));
  }
  VARIANT copy;
  VariantInit(&copy);
  HRESULT hr = VariantCopy(&copy, &value);  // value only borrows; the copy owns
  if (FAILED(hr)) return hr;
  // The variant being replaced is a reference and owns nothing, so it can be overwritten without a
  // clear.
  if (pvarDest == pvargSrc) {
    *pvarDest = copy;
    return S_OK;
  }
  // Clearing waits until the copy exists, because the destination may own the very data that the
  // source refers to.
  hr = VariantClear(pvarDest);
  if (FAILED(hr)) {
    VariantClear(&copy);
    return hr;
  }
  *pvarDest = copy;
  return S_OK;
}

HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid, USHORT wFlags,
                            VARTYPE vt) {
  if (!pvargDest || !pvarSrc) return E_INVALIDARG;
  if (vt & VT_BYREF) return DISP_E_TYPEMISMATCH;
  if (!VariantValidType(pvarSrc->vt)) return DISP_E_BADVARTYPE;
  if (!VariantValidType(vt)) return DISP_E_BADVARTYPE;
  VARIANT source;
  VariantInit(&source);
  // Working from an owned, dereferenced copy lets source and destination be the same variant, and
  // VariantConvert then starts from a value that is not a reference.
  HRESULT hr = VariantCopyInd(&source, pvarSrc);
  if (FAILED(hr)) return hr;
  VARIANT result;
  VariantInit(&result);
  hr = VariantConvert(source, lcid, wFlags, vt, &result, 0);
  // Can be released before the outcome is checked, because the result holds its own strings,
  // arrays and references.
  VariantClear(&source);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  hr = VariantClear(pvargDest);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  *pvargDest = result;
  return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt) {
  // Supplies a fixed locale. It is only passed on to an object's Invoke; the number and date text
  // handled here has the same form for every locale.
  return VariantChangeTypeEx(pvargDest, pvarSrc, 0x0409, wFlags, vt);
}
