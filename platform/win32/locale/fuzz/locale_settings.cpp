// Reads arbitrary bytes as a user's locale setting and as strings: the first byte chooses a
// value of HKCU\Control Panel\International, the rest (UTF-16LE) is its text. Numbers, amounts,
// dates, enumerations, comparisons and mappings then run with it; nothing may crash or overread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "testing/scoped_root.h"
#include "win32/datefmt.h"
#include "win32/locale.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"

namespace {

// The first input byte modulo the 18 entries picks the name, so reordering or adding entries
// changes what saved inputs mean.
const char16_t* const kSettingNames[] = {
    u"Locale",     u"LocaleName", u"sShortDate", u"sLongDate", u"sTimeFormat", u"sDecimal",
    u"sThousand",  u"sGrouping",  u"iDigits",    u"iLZero",    u"iNegNumber",  u"sCurrency",
    u"iCurrency",  u"iNegCurr",   u"iCurrDigits", u"sMonGrouping", u"s1159",   u"iFirstDayOfWeek"};

// Returning TRUE lets an enumeration run through all its pictures.
BOOL LocaleFuzzIgnore(LPWSTR) { return TRUE; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Static, so that one root serves every input until the process ends.
  static testing_support::ScopedRoot root;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char16_t* name = kSettingNames[data[0] % std::size(kSettingNames)];
  std::u16string text;
  // Low byte first; an odd last byte is dropped. Nothing filters the units, so nulls and lone
  // surrogates get through.
  for (std::size_t i = 1; i + 1 < size; i += 2) text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));

  win32::ScopedHKey key;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Control Panel\\International", 0, nullptr, 0, KEY_ALL_ACCESS,
                      nullptr, key.receive(), nullptr) != 0)
    return 0;
  const std::u16string stored = text.c_str();  // a registry text ends at its first null
  // The size is in bytes and includes the terminator.
  RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(stored.c_str()),
                 static_cast<DWORD>((stored.size() + 1) * sizeof(WCHAR)));

  WCHAR out[300];
  // The stored text also serves as a number and may well be refused; the two well-formed values
  // make sure that formatting itself runs under the setting.
  for (const char16_t* value : {stored.c_str(), u"-1234567.891", u"0.5"}) {
    GetNumberFormatW(LOCALE_USER_DEFAULT, 0, value, nullptr, out, 300);
    GetCurrencyFormatW(LOCALE_USER_DEFAULT, 0, value, nullptr, out, 300);
    // Three characters are too few for most results, which exercises the short buffer path.
    GetNumberFormatW(LOCALE_USER_DEFAULT, 0, value, nullptr, out, 3);
  }
  const SYSTEMTIME when{2024, 3, 2, 5, 14, 7, 9, 0};
  GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &when, nullptr, out, 300);
  GetDateFormatW(LOCALE_USER_DEFAULT, DATE_LONGDATE, &when, nullptr, out, 300);
  GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &when, nullptr, out, 300);
  DWORD number = 0;
  // The buffer is counted in characters, and a DWORD fills two.
  GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IFIRSTDAYOFWEEK | LOCALE_RETURN_NUMBER,
                 reinterpret_cast<LPWSTR>(&number), 2);
  EnumDateFormatsW(LocaleFuzzIgnore, LOCALE_USER_DEFAULT, DATE_SHORTDATE);
  EnumTimeFormatsW(LocaleFuzzIgnore, LOCALE_USER_DEFAULT, TIME_NOSECONDS);

  // Five units split into two and three. The lengths are passed because the first half has no
  // terminator.
  const int half = static_cast<int>(text.size() / 2);
  // Bits 3 to 6 of the first byte become the four flags: 0x78 sets all of them, and also picks
  // entry 12, iCurrency.
  const DWORD flags = (data[0] >> 3) & (NORM_IGNORECASE | NORM_IGNORENONSPACE | NORM_IGNORESYMBOLS |
                                        SORT_DIGITSASNUMBERS);
  CompareStringW(LOCALE_USER_DEFAULT, flags | NORM_IGNOREWIDTH, text.data(), half, text.data() + half,
                 static_cast<int>(text.size()) - half);
  if (!text.empty()) {
    std::vector<WCHAR> mapped(text.size() * 8 + 8);
    LCMapStringW(0x041F, LCMAP_UPPERCASE | LCMAP_LINGUISTIC_CASING, text.data(), static_cast<int>(text.size()),
                 mapped.data(), static_cast<int>(mapped.size()));
    // For a sort key the destination is counted in bytes, for the case mapping above in
    // characters. Three units give a buffer of 32 characters, or 64 bytes.
    LCMapStringW(0x0407, LCMAP_SORTKEY | flags, text.data(), static_cast<int>(text.size()), mapped.data(),
                 static_cast<int>(mapped.size() * sizeof(WCHAR)));
  }

  // The root is shared between inputs, so a value left behind would make the next result depend on
  // this one.
  RegDeleteValueW(key.get(), name);
  return 0;
}
