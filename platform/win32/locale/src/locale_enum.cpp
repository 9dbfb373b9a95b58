/*
 * Lists system locales, date and time pictures and calendar texts through Win32 callbacks. A call
 * checks its callback, its locale if it takes one, and its flags or type, and only then gathers
 * the texts into a vector. LocaleEnumCall hands them on one at a time, so the callback runs after
 * the gathering is done. Pictures and calendar texts come from win32::LocaleText, which decides
 * whether a user's override applies, while the locales come straight from the locale table.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "locale_table.h"
#include "win32/errors.h"
#include "win32/locale.h"

namespace {

namespace ld = win32::locale_detail;

// Calls `proc` with each text until it returns FALSE.
template <class Proc>
BOOL LocaleEnumCall(Proc proc, const std::vector<std::u16string>& texts) {
  for (const auto& t : texts) {
    std::u16string copy = t;  // the callback may write into its argument
    if (!proc(copy.data())) break;
  }
  // A callback that ends the list early is no failure, so the result is TRUE then too, as it is
  // for an empty list.
  return TRUE;
}

// The picture the user chose (when it differs from the locale's) and then the locale's own.
std::vector<std::u16string> LocaleEnumPictures(LCID locale, LCTYPE type) {
  std::vector<std::u16string> out;
  // Where no override applies the two texts are equal, and the picture is listed once rather than
  // twice.
  const auto own = win32::LocaleText(locale, type | LOCALE_NOUSEROVERRIDE);
  const auto user = win32::LocaleText(locale, type);
  if (user && own && *user != *own) out.push_back(*user);
  if (own) out.push_back(*own);
  return out;
}

// A time picture without its seconds and the separator before them.
std::u16string LocaleEnumWithoutSeconds(const std::u16string& picture) {
  const auto s = picture.find(u's');
  if (s == std::u16string::npos) return picture;
  // Walks back to the nearest hour or minute letter so that the separator goes too. In "h:mm:ss
  // tt" the first s is at 5, start stops at 4 and end at 7, which leaves "h:mm" and " tt".
  std::size_t start = s;
  while (start > 0 && picture[start - 1] != u'm' && picture[start - 1] != u'h' &&
         picture[start - 1] != u'H')
    --start;
  std::size_t end = s;
  while (end < picture.size() && picture[end] == u's') ++end;
  return picture.substr(0, start) + picture.substr(end);
}

bool LocaleEnumCheck(const void* proc, LCID locale) {
  // ~LCID(0) marks a call that has no locale to check, such as EnumSystemLocalesW.
  if (!proc || (locale != ~LCID(0) && !ld::Find(win32::ResolveLocale(locale)))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

}  // namespace

BOOL EnumSystemLocalesW(LOCALE_ENUMPROCW proc, DWORD flags) {
  if (!LocaleEnumCheck(reinterpret_cast<const void*>(proc), ~LCID(0))) return FALSE;
  if (flags & ~(LCID_INSTALLED | LCID_SUPPORTED)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return FALSE;
  }
  std::size_t count;
  const ld::Entry* entries = ld::Entries(&count);
  std::vector<std::u16string> texts;
  for (std::size_t i = 0; i < count; ++i) {
    if (entries[i].lcid == LOCALE_INVARIANT) continue;
    char hex[16];
    // Eight hex digits without a prefix: 0x0409 is passed as "00000409".
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(entries[i].lcid));
    texts.emplace_back(hex, hex + 8);
  }
  return LocaleEnumCall(proc, texts);
}

BOOL EnumDateFormatsW(DATEFMT_ENUMPROCW proc, LCID locale, DWORD flags) {
  if (!LocaleEnumCheck(reinterpret_cast<const void*>(proc), locale)) return FALSE;
  flags &= ~LOCALE_NOUSEROVERRIDE;
  // The flags are compared whole, not bit by bit: two picture flags at once, or none, leave type
  // at 0 and are refused.
  const LCTYPE type = flags == DATE_SHORTDATE  ? LOCALE_SSHORTDATE
                      : flags == DATE_LONGDATE ? LOCALE_SLONGDATE
                      : flags == DATE_YEARMONTH ? LOCALE_SYEARMONTH
                                                : 0;
  if (!type) {
    SetLastError(ERROR_INVALID_FLAGS);
    return FALSE;
  }
  return LocaleEnumCall(proc, LocaleEnumPictures(locale, type));
}

BOOL EnumTimeFormatsW(TIMEFMT_ENUMPROCW proc, LCID locale, DWORD flags) {
  if (!LocaleEnumCheck(reinterpret_cast<const void*>(proc), locale)) return FALSE;
  if (flags & ~TIME_NOSECONDS) {
    SetLastError(ERROR_INVALID_FLAGS);
    return FALSE;
  }
  auto pictures = LocaleEnumPictures(locale, LOCALE_STIMEFORMAT);
  if (flags & TIME_NOSECONDS)
    for (auto& p : pictures) p = LocaleEnumWithoutSeconds(p);
  return LocaleEnumCall(proc, pictures);
}

BOOL EnumCalendarInfoW(CALINFO_ENUMPROCW proc, LCID locale, CALID calendar, CALTYPE type) {
  if (!LocaleEnumCheck(reinterpret_cast<const void*>(proc), locale)) return FALSE;
  if (calendar != CAL_GREGORIAN && calendar != ENUM_ALL_CALENDARS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const CALTYPE base = type & ~LOCALE_NOUSEROVERRIDE;
  // Calendar names are numbered like the locale's, so the offset carries over: CAL_SMONTHNAME1 + 4
  // becomes LOCALE_SMONTHNAME1 + 4, the fifth month. The upper bounds keep a thirteenth month from
  // running into another locale item; item stays 0 and the call fails.
  LCTYPE item = 0;
  if (base == CAL_SSHORTDATE) item = LOCALE_SSHORTDATE;
  else if (base == CAL_SLONGDATE) item = LOCALE_SLONGDATE;
  else if (base == CAL_SYEARMONTH) item = LOCALE_SYEARMONTH;
  else if (base >= CAL_SDAYNAME1 && base < CAL_SDAYNAME1 + 7) item = LOCALE_SDAYNAME1 + (base - CAL_SDAYNAME1);
  else if (base >= CAL_SABBREVDAYNAME1 && base < CAL_SABBREVDAYNAME1 + 7)
    item = LOCALE_SABBREVDAYNAME1 + (base - CAL_SABBREVDAYNAME1);
  else if (base >= CAL_SMONTHNAME1 && base < CAL_SMONTHNAME1 + 12) item = LOCALE_SMONTHNAME1 + (base - CAL_SMONTHNAME1);
  else if (base >= CAL_SABBREVMONTHNAME1 && base < CAL_SABBREVMONTHNAME1 + 12)
    item = LOCALE_SABBREVMONTHNAME1 + (base - CAL_SABBREVMONTHNAME1);
  if (!item) {
    SetLastError(ERROR_INVALID_FLAGS);
    return FALSE;
  }
  const auto text = win32::LocaleText(locale, item | (type & LOCALE_NOUSEROVERRIDE));
  return LocaleEnumCall(proc, {*text});
}
