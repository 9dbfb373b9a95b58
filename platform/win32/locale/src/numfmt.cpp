/*
 * Turns a decimal string such as "-1234.5" into number or currency text for a locale. Both entry
 * points check the arguments, fill a layout from the caller's format or from the locale's items,
 * and pass it with the value to NumberBody, which parses, rounds and groups. The digits stay text
 * throughout, so no binary rounding creeps in. The sign is then placed by a pattern picked with an
 * order index, which must be in range before the lookup. A refused argument gives 0 and sets the
 * last error.
 */
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "locale_table.h"
#include "win32/errors.h"
#include "win32/locale.h"
#include "win32/utf.h"

namespace {

namespace ld = win32::locale_detail;

// The parts of a formatted amount common to numbers and currencies.
struct NumberLayout {
  UINT digits;
  bool leadingZero;
  UINT grouping;  // as NUMBERFMTW::Grouping
  std::u16string decimal;
  std::u16string thousand;
};

// LOCALE_SGROUPING ("3;0", "3;2;0", "3") as NUMBERFMTW::Grouping (3, 32, 30).
UINT NumberGroupingValue(const std::u16string& text) {
  std::vector<UINT> parts;
  UINT v = 0;
  // The added ";" closes the last number too, so "3;2;0" leaves 3, 2, 0 in parts. Empty text
  // leaves a single 0, which is dropped below, and the resulting value 0 means no groups.
  for (char16_t c : text + u";") {
    if (c == u';') {
      parts.push_back(v);
      v = 0;
    } else if (c >= u'0' && c <= u'9') {
      v = v * 10 + (c - u'0');
    }
  }
  if (!parts.empty() && parts.back() == 0) parts.pop_back();  // ";0": the last group repeats
  else parts.push_back(0);                                   // no ";0": it does not
  UINT value = 0;
  for (UINT p : parts) value = value * 10 + p;
  return value;
}

// Parses "-?digits(.digits)?"; false for anything else.
bool NumberParse(LPCWSTR value, bool& negative, std::string& whole, std::string& fraction) {
  if (!value) return false;
  const char16_t* p = value;
  negative = *p == u'-';
  if (negative) ++p;
  for (; *p >= u'0' && *p <= u'9'; ++p) whole += static_cast<char>(*p);
  if (*p == u'.')
    for (++p; *p >= u'0' && *p <= u'9'; ++p) fraction += static_cast<char>(*p);
  // Either side of the point may be missing, so "5." and ".5" pass, while "", "-", ".", "+1" and
  // "1e3" fail.
  return *p == 0 && !(whole.empty() && fraction.empty());
}

// Rounds half away from zero to `digits` places, pads with zeros.
void NumberRound(std::string& whole, std::string& fraction, UINT digits) {
  if (fraction.size() > digits) {
    // The first dropped digit alone decides, as half goes up in size whatever the sign: 2.45 at
    // one place gives 2.5.
    const bool up = fraction[digits] >= '5';
    fraction.resize(digits);
    if (up) {
      // Joining both parts lets the carry cross the point. 9.995 at two places: "999" becomes
      // "000", a 1 goes in front, and "1000" splits into "10" and "00".
      std::string all = whole + fraction;
      int i = static_cast<int>(all.size()) - 1;
      for (; i >= 0 && all[static_cast<std::size_t>(i)] == '9'; --i) all[static_cast<std::size_t>(i)] = '0';
      if (i < 0) all.insert(all.begin(), '1');
      else ++all[static_cast<std::size_t>(i)];
      whole = all.substr(0, all.size() - digits);
      fraction = all.substr(all.size() - digits);
    }
  }
  fraction.resize(digits, '0');
  // Leading zeros go, so a whole part of zero ends up empty; NumberBody relies on that to apply
  // leadingZero.
  const auto first = whole.find_first_not_of('0');
  whole = first == std::string::npos ? "" : whole.substr(first);
}

// Cuts the digits from the right. 1234567 with "," becomes 1,234,567 for grouping 3, 12,34,567 for
// 32 and 1234,567 for 30.
std::u16string NumberGroup(const std::string& whole, UINT grouping, const std::u16string& sep) {
  std::vector<UINT> sizes;
  // Taking digits from the low end and inserting in front keeps their order, so 32 gives {3, 2},
  // with the group next to the point first.
  for (UINT g = grouping; g > 0; g /= 10) sizes.insert(sizes.begin(), g % 10);
  bool repeat = !sizes.empty() && sizes.back() != 0;
  if (!repeat && !sizes.empty()) sizes.pop_back();
  std::u16string out;
  std::size_t end = whole.size(), group = 0;
  while (end > 0) {
    UINT size = group < sizes.size() ? sizes[group] : (repeat ? sizes.back() : 0);
    // Size 0 means no more separators: the rest goes out as one group. The same clamp takes the
    // short leftmost group.
    if (size == 0 || size >= end) size = static_cast<UINT>(end);
    std::u16string part(whole.begin() + static_cast<long>(end - size), whole.begin() + static_cast<long>(end));
    out = end == whole.size() ? part : part + sep + out;
    end -= size;
    ++group;
  }
  return out;
}

// The unsigned amount as the layout shows it, and whether it is below zero after rounding.
bool NumberBody(LPCWSTR value, const NumberLayout& l, std::u16string& body, bool& negative) {
  std::string whole, fraction;
  if (!NumberParse(value, negative, whole, fraction)) return false;
  NumberRound(whole, fraction, l.digits);
  // Must follow the rounding: -0.004 at two places is now zero and loses its sign, while -0.005
  // has become 0.01 and keeps it.
  if (whole.find_first_not_of('0') == std::string::npos && fraction.find_first_not_of('0') == std::string::npos)
    negative = false;  // no "-0.00"
  // An empty whole part means zero, so 0.5 at one place shows as 0.5 or .5 depending on
  // leadingZero.
  body = whole.empty() ? (l.leadingZero ? u"0" : u"") : NumberGroup(whole, l.grouping, l.thousand);
  if (l.digits > 0) body += l.decimal + std::u16string(fraction.begin(), fraction.end());
  return true;
}

// Fills a pattern: N the amount, S the symbol, '-' the negative sign.
std::u16string NumberPattern(const char16_t* pattern, const std::u16string& body,
                             const std::u16string& symbol, const std::u16string& minus) {
  std::u16string out;
  for (const char16_t* p = pattern; *p; ++p) {
    if (*p == u'N') out += body;
    else if (*p == u'S') out += symbol;
    else if (*p == u'-') out += minus;
    else out += *p;
  }
  return out;
}

std::u16string NumberItem(LCID locale, LCTYPE type, DWORD flags) {
  return win32::LocaleText(locale, type | (flags & LOCALE_NOUSEROVERRIDE)).value_or(u"");
}
// A numeric item, at most `limit` (a user's value in the registry may be anything).
UINT NumberItemValue(LCID locale, LCTYPE type, DWORD flags, UINT limit) {
  const std::string text = win32::Utf16ToUtf8(NumberItem(locale, type, flags));
  // strtoul gives 0 for text without a number. The cap keeps an order value inside the pattern
  // tables that the entry points index with it.
  return std::min(static_cast<UINT>(std::strtoul(text.c_str(), nullptr, 10)), limit);
}

// Checks what the two functions share; false with the last error set.
bool NumberCheck(LCID locale, DWORD flags, const void* format, LPWSTR out, int cch) {
  if (cch < 0 || (cch > 0 && !out)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // A caller's format excludes flags altogether; without one, LOCALE_NOUSEROVERRIDE alone is
  // allowed.
  if (format ? flags != 0 : (flags & ~LOCALE_NOUSEROVERRIDE) != 0) {
    SetLastError(ERROR_INVALID_FLAGS);
    return false;
  }
  // Needed even with a caller's format, because the negative sign still comes from the locale.
  if (!ld::Find(win32::ResolveLocale(locale))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

bool NumberInvalid() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return false;
}

}  // namespace

int GetNumberFormatW(LCID locale, DWORD flags, LPCWSTR value, const NUMBERFMTW* format,
                     LPWSTR out, int cch) {
  if (!NumberCheck(locale, flags, format, out, cch)) return 0;
  NumberLayout l;
  UINT order;
  if (format) {
    // kNegative below has five patterns, so a NegativeOrder above 4 would index past its end.
    if (!format->lpDecimalSep || !format->lpThousandSep || format->NegativeOrder > 4 ||
        format->LeadingZero > 1)
      return NumberInvalid();
    l = {format->NumDigits, format->LeadingZero != 0, format->Grouping, format->lpDecimalSep,
         format->lpThousandSep};
    order = format->NegativeOrder;
  } else {
    l = {NumberItemValue(locale, LOCALE_IDIGITS, flags, 9), NumberItemValue(locale, LOCALE_ILZERO, flags, 1) != 0,
         NumberGroupingValue(NumberItem(locale, LOCALE_SGROUPING, flags)),
         NumberItem(locale, LOCALE_SDECIMAL, flags), NumberItem(locale, LOCALE_STHOUSAND, flags)};
    order = NumberItemValue(locale, LOCALE_INEGNUMBER, flags, 4);
  }
  std::u16string body;
  bool negative;
  // Items are capped at 9 digits, so the first test catches a caller's NumDigits. Once NumberBody
  // succeeds, negative has been set and may be read.
  if (l.digits > 9 || !NumberBody(value, l, body, negative)) return NumberInvalid();
  static const char16_t* const kNegative[] = {u"(N)", u"-N", u"- N", u"N-", u"N -"};
  const std::u16string text =
      negative ? NumberPattern(kNegative[order], body, u"", NumberItem(locale, LOCALE_SNEGATIVESIGN, flags)) : body;
  return win32::CopyLocaleText(text, out, cch);
}

int GetCurrencyFormatW(LCID locale, DWORD flags, LPCWSTR value, const CURRENCYFMTW* format,
                       LPWSTR out, int cch) {
  if (!NumberCheck(locale, flags, format, out, cch)) return 0;
  NumberLayout l;
  UINT positive, negativeOrder;
  std::u16string symbol;
  if (format) {
    // The bounds match the 16 negative and 4 positive patterns indexed below.
    if (!format->lpDecimalSep || !format->lpThousandSep || !format->lpCurrencySymbol ||
        format->NegativeOrder > 15 || format->PositiveOrder > 3 || format->LeadingZero > 1)
      return NumberInvalid();
    l = {format->NumDigits, format->LeadingZero != 0, format->Grouping, format->lpDecimalSep,
         format->lpThousandSep};
    positive = format->PositiveOrder;
    negativeOrder = format->NegativeOrder;
    symbol = format->lpCurrencySymbol;
  } else {
    l = {NumberItemValue(locale, LOCALE_ICURRDIGITS, flags, 9), NumberItemValue(locale, LOCALE_ILZERO, flags, 1) != 0,
         NumberGroupingValue(NumberItem(locale, LOCALE_SMONGROUPING, flags)),
         NumberItem(locale, LOCALE_SMONDECIMALSEP, flags), NumberItem(locale, LOCALE_SMONTHOUSANDSEP, flags)};
    positive = NumberItemValue(locale, LOCALE_ICURRENCY, flags, 3);
    negativeOrder = NumberItemValue(locale, LOCALE_INEGCURR, flags, 15);
    symbol = NumberItem(locale, LOCALE_SCURRENCY, flags);
  }
  std::u16string body;
  bool negative;
  if (l.digits > 9 || !NumberBody(value, l, body, negative)) return NumberInvalid();
  static const char16_t* const kPositive[] = {u"SN", u"NS", u"S N", u"N S"};
  static const char16_t* const kNegative[] = {u"(SN)", u"-SN",   u"S-N",   u"SN-",   u"(NS)",  u"-NS",
                                              u"N-S",  u"NS-",   u"-N S",  u"-S N",  u"N S-",  u"S N-",
                                              u"S -N", u"N- S",  u"(S N)", u"(N S)"};
  // With order 8, "-N S", body "1,50", symbol "kr" and sign "-", this gives "-1,50 kr".
  const std::u16string text =
      NumberPattern(negative ? kNegative[negativeOrder] : kPositive[positive], body, symbol,
                    NumberItem(locale, LOCALE_SNEGATIVESIGN, flags));
  return win32::CopyLocaleText(text, out, cch);
}
