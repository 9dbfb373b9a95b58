/*
 * Answers locale queries and keeps the thread's locale and interface languages. A query resolves
 * its LCID to a table entry, takes the item's text from the user's overrides or from the entry
 * (with ICU for display names), and copies it out under one set of buffer rules. win32::LocaleText
 * is where overrides and own texts meet; GetLocaleInfoW and GetLocaleInfoA both reach it through
 * LocaleInfoLookup. Default locales come from the settings first and from the interface language
 * after that. Thread choices live in thread-local variables, where 0 or an empty list means that
 * no choice was made.
 */
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "locale_table.h"
#include "win32/codepage.h"
#include "win32/errors.h"
#include "win32/locale.h"
#include "win32/utf.h"

namespace {

namespace ld = win32::locale_detail;

thread_local LCID t_threadLocale = 0;  // 0: the user's default

// Widens char by char with no code page, so the input has to be ASCII, as locale names, digits and
// ISO codes are.
std::u16string LocaleInfoAscii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::u16string LocaleInfoDecimal(long long v) { return LocaleInfoAscii(std::to_string(v)); }

// The length is passed along because ICU's buffer need not end in a terminator.
std::u16string LocaleInfoIcu(const icu::UnicodeString& s) {
  return std::u16string(s.getBuffer(), static_cast<std::size_t>(s.length()));
}

// The locale whose language names the display names: the thread's interface language.
icu::Locale DisplayLocale() {
  // English serves both for a language without an entry and for an entry whose ICU name is empty.
  const ld::Entry* ui = ld::Find(win32::ResolveLocale(win32::ThreadResourceLanguage()));
  return icu::Locale(ui && *ui->icu ? ui->icu : "en");
}

// The first character of a picture that is neither an element letter nor quoted: the separator.
std::u16string LocaleInfoSeparator(const std::u16string& picture, const std::u16string& letters) {
  // "M/d/yyyy" with the letters "dMyg" gives "/". Spaces are passed over as well, and a picture
  // without a separator gives an empty text.
  bool quoted = false;
  for (char16_t c : picture) {
    if (c == u'\'') quoted = !quoted;
    else if (!quoted && letters.find(c) == std::u16string::npos && c != u' ') return std::u16string(1, c);
  }
  return u"";
}

// The items that LOCALE_RETURN_NUMBER may be combined with. A new item in OwnText whose text is a
// number has to be added here too, or LocaleInfoLookup refuses to return it as one.
bool NumericItem(LCTYPE type) {
  switch (type) {
    case LOCALE_ILANGUAGE: case LOCALE_ICOUNTRY: case LOCALE_IDEFAULTLANGUAGE:
    case LOCALE_IDEFAULTCOUNTRY: case LOCALE_IDEFAULTCODEPAGE: case LOCALE_IMEASURE:
    case LOCALE_IDIGITS: case LOCALE_ILZERO: case LOCALE_ICURRDIGITS: case LOCALE_ICURRENCY:
    case LOCALE_INEGCURR: case LOCALE_ITIME: case LOCALE_IDEFAULTANSICODEPAGE:
    case LOCALE_ICALENDARTYPE: case LOCALE_IFIRSTDAYOFWEEK: case LOCALE_IFIRSTWEEKOFYEAR:
    case LOCALE_INEGNUMBER:
      return true;
    default:
      return false;
  }
}

// The locale's own text of an item; nothing for an unknown item.
std::optional<std::u16string> OwnText(const ld::Entry& e, LCTYPE type, bool genitive) {
  const bool invariant = e.lcid == LOCALE_INVARIANT;
  const icu::Locale self(e.icu);
  // ICU's display name calls fill this string and return a reference to it, so LocaleInfoIcu has
  // to copy the text before the function ends.
  icu::UnicodeString u;
  // Windows numbers the days from Monday, while the names are stored from Sunday, hence the shift
  // by one: LOCALE_SDAYNAME1 gives index 1, and LOCALE_SDAYNAME7 gives (6 + 1) % 7 = 0.
  if (type >= LOCALE_SDAYNAME1 && type <= LOCALE_SDAYNAME7)
    return ld::NamesOf(e).days[(type - LOCALE_SDAYNAME1 + 1) % 7];
  if (type >= LOCALE_SABBREVDAYNAME1 && type <= LOCALE_SABBREVDAYNAME7)
    return ld::NamesOf(e).shortDays[(type - LOCALE_SABBREVDAYNAME1 + 1) % 7];
  if (type >= LOCALE_SMONTHNAME1 && type <= LOCALE_SMONTHNAME12) {
    const ld::Names& n = ld::NamesOf(e);
    const unsigned i = type - LOCALE_SMONTHNAME1;
    // A language without separate genitive forms leaves them empty, and the plain month name is
    // used even when the genitive was asked for.
    return genitive && !n.genitiveMonths[i].empty() ? n.genitiveMonths[i] : n.months[i];
  }
  if (type >= LOCALE_SABBREVMONTHNAME1 && type <= LOCALE_SABBREVMONTHNAME12)
    return ld::NamesOf(e).shortMonths[type - LOCALE_SABBREVMONTHNAME1];
  char hex[8];
  const std::string name = e.name;
  switch (type) {
    case LOCALE_ILANGUAGE:
    case LOCALE_IDEFAULTLANGUAGE:
      std::snprintf(hex, sizeof hex, "%04x", static_cast<unsigned>(e.lcid));
      return LocaleInfoAscii(hex);
    case LOCALE_SLANGUAGE:
      if (invariant) return u"Invariant Language (Invariant Country)";
      return LocaleInfoIcu(self.getDisplayName(DisplayLocale(), u));
    case LOCALE_SENGLANGUAGE:
      if (invariant) return u"Invariant Language";
      return LocaleInfoIcu(self.getDisplayLanguage(icu::Locale::getEnglish(), u));
    case LOCALE_SNATIVELANGNAME:
      if (invariant) return u"Invariant Language";
      return LocaleInfoIcu(self.getDisplayLanguage(self, u));
    case LOCALE_SCOUNTRY:
      if (invariant) return u"Invariant Country";
      return LocaleInfoIcu(self.getDisplayCountry(DisplayLocale(), u));
    case LOCALE_SENGCOUNTRY:
      if (invariant) return u"Invariant Country";
      return LocaleInfoIcu(self.getDisplayCountry(icu::Locale::getEnglish(), u));
    case LOCALE_SNATIVECTRYNAME:
      if (invariant) return u"Invariant Country";
      return LocaleInfoIcu(self.getDisplayCountry(self, u));
    case LOCALE_SABBREVLANGNAME: return e.abbrevLang;
    case LOCALE_SABBREVCTRYNAME: return invariant ? u"IVC" : LocaleInfoAscii(self.getISO3Country());
    // The two cuts are at fixed places and count on a two-letter language, a dash and a two-letter
    // country: "en-US" gives "en" from 0 and "US" from 3. The invariant locale is answered before
    // its name is cut.
    case LOCALE_SISO639LANGNAME: return invariant ? u"iv" : LocaleInfoAscii(name.substr(0, 2));
    case LOCALE_SISO3166CTRYNAME: return invariant ? u"IV" : LocaleInfoAscii(name.substr(3, 2));
    case LOCALE_SNAME: return LocaleInfoAscii(name);
    case LOCALE_ICOUNTRY:
    case LOCALE_IDEFAULTCOUNTRY: return LocaleInfoDecimal(e.countryCode);
    case LOCALE_IDEFAULTCODEPAGE: return LocaleInfoDecimal(e.oemCodePage);
    case LOCALE_IDEFAULTANSICODEPAGE: return LocaleInfoDecimal(e.ansiCodePage);
    case LOCALE_SLIST: return e.list;
    case LOCALE_IMEASURE: return LocaleInfoDecimal(e.measure);
    // Money shares its separators and grouping with plain numbers, so changing an entry's decimal
    // or thousand text changes both.
    case LOCALE_SDECIMAL:
    case LOCALE_SMONDECIMALSEP: return e.decimal;
    case LOCALE_STHOUSAND:
    case LOCALE_SMONTHOUSANDSEP: return e.thousand;
    case LOCALE_SGROUPING:
    case LOCALE_SMONGROUPING: return u"3;0";
    case LOCALE_IDIGITS: return u"2";
    case LOCALE_ILZERO: return u"1";
    case LOCALE_INEGNUMBER: return LocaleInfoDecimal(e.numberNegative);
    case LOCALE_SNATIVEDIGITS: return u"0123456789";
    case LOCALE_SCURRENCY: return e.currency;
    case LOCALE_SINTLSYMBOL: return e.intlSymbol;
    case LOCALE_ICURRDIGITS: return LocaleInfoDecimal(e.currencyDigits);
    case LOCALE_ICURRENCY: return LocaleInfoDecimal(e.currencyPositive);
    case LOCALE_INEGCURR: return LocaleInfoDecimal(e.currencyNegative);
    // The separators are derived from the entry's own pictures, so the table needs no field for
    // them that could fall out of step.
    case LOCALE_SDATE: return LocaleInfoSeparator(e.shortDate, u"dMyg");
    case LOCALE_STIME: return LocaleInfoSeparator(e.time, u"hHmst");
    case LOCALE_SSHORTDATE: return e.shortDate;
    case LOCALE_SLONGDATE: return e.longDate;
    case LOCALE_STIMEFORMAT: return e.time;
    case LOCALE_SYEARMONTH: return e.yearMonth;
    // An H in the time picture means a 24-hour clock: "HH:mm:ss" gives "1" and "h:mm:ss tt" gives
    // "0".
    case LOCALE_ITIME: return std::u16string(e.time).find(u'H') != std::u16string::npos ? u"1" : u"0";
    case LOCALE_S1159: return e.am;
    case LOCALE_S2359: return e.pm;
    case LOCALE_ICALENDARTYPE: return u"1";
    case LOCALE_IFIRSTDAYOFWEEK: return LocaleInfoDecimal(e.firstDay);
    case LOCALE_IFIRSTWEEKOFYEAR: return u"0";
    // An empty text is a valid answer, unlike the nullopt of an unknown item, which
    // LocaleInfoLookup turns into ERROR_INVALID_FLAGS.
    case LOCALE_SPOSITIVESIGN: return u"";
    case LOCALE_SNEGATIVESIGN: return u"-";
    default: return std::nullopt;
  }
}

// Copies a text with its terminator under the buffer rules shared by the locale functions.
template <class Char>
int LocaleInfoCopy(const std::basic_string<Char>& text, Char* out, int cch) {
  // The count includes the terminator: "en-US" needs 6. A cch of 0 asks for that size, and a cch
  // of 5 fails with nothing written, so a caller never sees a cut text. The buffer must have
  // passed LocaleInfoBadBuffer, since out is not checked here.
  const int needed = static_cast<int>(text.size()) + 1;
  if (cch == 0) return needed;
  if (cch < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = 0;
  return needed;
}

// True means the call must stop, with the last error already set. A null buffer is accepted only
// with a count of 0, the size query.
bool LocaleInfoBadBuffer(const void* out, int cch) {
  if (cch < 0 || (cch > 0 && !out)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return true;
  }
  return false;
}

// The shared path of GetLocaleInfoW and GetLocaleInfoA: the item's text (or number) and the
// entry it came from; 0 with the last error set.
const ld::Entry* LocaleInfoLookup(LCID locale, LCTYPE type, std::u16string& text, DWORD& number) {
  const ld::Entry* e = ld::Find(win32::ResolveLocale(locale));
  if (!e) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The modifier bits are removed so that the item can be compared by value; LocaleText still gets
  // the two that it reads itself.
  const LCTYPE base = type & ~(LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP | LOCALE_RETURN_NUMBER |
                               LOCALE_RETURN_GENITIVE_NAMES);
  auto value = win32::LocaleText(e->lcid, type & ~(LOCALE_USE_CP_ACP | LOCALE_RETURN_NUMBER));
  if (!value || ((type & LOCALE_RETURN_NUMBER) && !NumericItem(base))) {
    SetLastError(ERROR_INVALID_FLAGS);
    return nullptr;
  }
  text = *value;
  if (type & LOCALE_RETURN_NUMBER) {
    // The language items are written in hex: "0409" has to read as 0x0409, which is 1033, and not
    // as decimal 409.
    const bool hexItem = base == LOCALE_ILANGUAGE || base == LOCALE_IDEFAULTLANGUAGE;
    // A user's value that is no number (the registry holds text) reads as 0.
    number = static_cast<DWORD>(std::strtoul(win32::Utf16ToUtf8(text).c_str(), nullptr, hexItem ? 16 : 10));
  }
  return e;
}

}  // namespace

// Only the language part of the LCID counts, so a sort order in the upper bits is dropped:
// 0x00010407 is resolved as 0x0407. Callers take a result of 0 as an unknown locale.
LCID win32::ResolveLocale(LCID locale) {
  const LCID lang = LANGIDFROMLCID(locale);
  if (lang == LOCALE_NEUTRAL || lang == LOCALE_USER_DEFAULT || lang == LOCALE_CUSTOM_DEFAULT)
    return GetUserDefaultLCID();
  if (lang == LOCALE_SYSTEM_DEFAULT) return GetSystemDefaultLCID();
  return ld::ResolveSpecific(lang);
}

std::optional<std::u16string> win32::LocaleText(LCID locale, LCTYPE type) {
  const ld::Entry* e = ld::Find(ResolveLocale(locale));
  if (!e) return std::nullopt;
  const LCTYPE base = type & ~(LOCALE_NOUSEROVERRIDE | LOCALE_RETURN_GENITIVE_NAMES);
  if (!(type & LOCALE_NOUSEROVERRIDE)) {
    if (const char16_t* name = ld::OverrideName(base)) {
      // The settings are held in a local for as long as the iterator into their overrides is in
      // use.
      const auto settings = ld::CurrentSettings();
      // Overrides belong to the user's default locale alone, whether the caller named it by its
      // own LCID or as a default. Another locale gets its own text even when the user has changed
      // the item.
      if (e->lcid == GetUserDefaultLCID()) {
        auto it = settings->overrides.find(name);
        if (it != settings->overrides.end()) return it->second;
      }
    }
  }
  return OwnText(*e, base, (type & LOCALE_RETURN_GENITIVE_NAMES) != 0);
}

// Without a registry setting the locales follow the module family's default languages.
LCID GetUserDefaultLCID() {
  const LCID user = ld::CurrentUserSetting();
  if (user) return user;
  // The locale of a language does not change: the thread remembers the last one it resolved.
  thread_local LANGID language = 0;
  thread_local LCID fallback = 0;
  // The test of fallback makes the first call resolve even if the interface language is 0, which
  // is also the starting value of language. After that fallback is never 0, as 0x0409 replaces a
  // failed lookup.
  if (const LANGID ui = GetUserDefaultUILanguage(); ui != language || !fallback) {
    language = ui;
    fallback = ld::ResolveSpecific(ui);
    if (!fallback) fallback = 0x0409;
  }
  return fallback;
}

// Takes the same steps as the user's default but resolves the language anew on each call. It never
// returns 0 either.
LCID GetSystemDefaultLCID() {
  const LCID system = ld::CurrentSettings()->system;
  if (system) return system;
  const LCID fallback = ld::ResolveSpecific(GetSystemDefaultUILanguage());
  return fallback ? fallback : 0x0409;
}

LANGID GetUserDefaultLangID() { return LANGIDFROMLCID(GetUserDefaultLCID()); }
LANGID GetSystemDefaultLangID() { return LANGIDFROMLCID(GetSystemDefaultLCID()); }

LCID GetThreadLocale() { return t_threadLocale ? t_threadLocale : GetUserDefaultLCID(); }

BOOL SetThreadLocale(LCID locale) {
  // Resolving first means an unknown locale leaves the thread as it was. Defaults other than
  // LOCALE_USER_DEFAULT are stored as the locale they stand for now and do not follow later
  // changes.
  const LCID resolved = win32::ResolveLocale(locale);
  if (!resolved) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A thread set to the user's default follows it when the user changes it.
  t_threadLocale = LANGIDFROMLCID(locale) == LOCALE_USER_DEFAULT ? 0 : resolved;
  // CP_THREAD_ACP is the ANSI code page of the thread's locale.
  const ld::Entry* e = t_threadLocale ? ld::Find(resolved) : nullptr;
  // 0 is set both when the thread follows the user's default, where e is null, and when the
  // entry's code page is refused, so that the code page of an earlier locale does not stay behind.
  if (!e || !win32::SetThreadAnsiCodePage(e->ansiCodePage)) win32::SetThreadAnsiCodePage(0);
  return TRUE;
}

LANGID GetThreadUILanguage() { return win32::ThreadResourceLanguage(); }

LANGID SetThreadUILanguage(LANGID language) {
  // 0 drops the thread's own choice, and the language now in effect is returned, not 0, which
  // would mean failure.
  if (language == 0) {
    win32::SetThreadResourceLanguage(0);
    return win32::ThreadResourceLanguage();
  }
  const LCID resolved = win32::ResolveLocale(language);
  if (!resolved || resolved == LOCALE_INVARIANT) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // An explicit language is kept as given (resources may exist for it alone); the defaults
  // stand for the language they name now.
  const LANGID set = language == LANG_USER_DEFAULT || language == LANG_SYSTEM_DEFAULT
                         ? LANGIDFROMLCID(resolved)
                         : language;
  win32::SetThreadResourceLanguage(set);
  return set;
}

namespace {

// Empty until a list is set; GetThreadPreferredUILanguages then reports the thread's interface
// language alone.
thread_local std::vector<LANGID> t_preferredUiLanguages;

// Names are the form when neither is asked for. Asking for both forms, or for a flag other than
// MUI_THREAD_LANGUAGES beside them, is refused.
bool PreferredFormFlags(DWORD flags, DWORD& form) {
  form = flags & (MUI_LANGUAGE_ID | MUI_LANGUAGE_NAME);
  if (form == 0) form = MUI_LANGUAGE_NAME;
  return form != (MUI_LANGUAGE_ID | MUI_LANGUAGE_NAME) &&
         (flags & ~(MUI_LANGUAGE_ID | MUI_LANGUAGE_NAME | MUI_THREAD_LANGUAGES)) == 0;
}

}  // namespace

BOOL GetThreadPreferredUILanguages(DWORD flags, ULONG* numLanguages, LPWSTR languages, ULONG* size) {
  DWORD form = 0;
  if (!numLanguages || !size || !PreferredFormFlags(flags, form)) return win32::Fail(ERROR_INVALID_PARAMETER);
  std::vector<LANGID> list = t_preferredUiLanguages;
  if (list.empty()) list.push_back(GetThreadUILanguage());
  std::u16string text;
  for (LANGID id : list) {
    if (form == MUI_LANGUAGE_ID) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%04X", id);
      text.append(hex, hex + 4);
    } else {
      WCHAR name[LOCALE_NAME_MAX_LENGTH] = {};
      if (LCIDToLocaleName(MAKELCID(id, SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH, 0) <= 0) continue;
      text += name;
    }
    text.push_back(u'\0');
  }
  // A second terminator ends the list: "en-US" alone takes 7 units, five letters and two
  // terminators.
  text.push_back(u'\0');
  const ULONG need = static_cast<ULONG>(text.size());
  // Without a buffer the call is a size query and succeeds. With one that is too small, the needed
  // size is still stored so that the caller can try again.
  if (languages && *size < need) {
    *size = need;
    return win32::Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  if (languages) std::copy(text.begin(), text.end(), languages);
  *size = need;
  *numLanguages = static_cast<ULONG>(list.size());
  return TRUE;
}

BOOL SetThreadPreferredUILanguages(DWORD flags, LPCWSTR languages, ULONG* numLanguages) {
  DWORD form = 0;
  if (!PreferredFormFlags(flags, form)) return win32::Fail(ERROR_INVALID_PARAMETER);
  std::vector<LANGID> list;
  // Each step passes one text and its terminator, so the empty text at the end stops the loop. A
  // null pointer gives an empty list, which clears the thread's languages below.
  for (const WCHAR* p = languages; p && *p; p += std::char_traits<char16_t>::length(p) + 1) {
    LANGID id = 0;
    if (form == MUI_LANGUAGE_ID) {
      const std::u16string hex(p);
      // Checked before the conversion because std::stoul throws on text that is no number and
      // would take a form such as "0x1F".
      if (hex.size() != 4 || hex.find_first_not_of(u"0123456789abcdefABCDEF") != std::u16string::npos)
        return win32::Fail(ERROR_INVALID_PARAMETER);
      id = static_cast<LANGID>(std::stoul(std::string(hex.begin(), hex.end()), nullptr, 16));
    } else {
      id = LANGIDFROMLCID(LocaleNameToLCID(p, 0));
    }
    // The resolved locale only proves that the language is known; the list keeps the id as the
    // caller gave it.
    const LCID resolved = id ? win32::ResolveLocale(id) : 0;
    if (!resolved || resolved == LOCALE_INVARIANT) return win32::Fail(ERROR_INVALID_PARAMETER);
    list.push_back(id);
  }
  // Stored only after the whole list has been read, so one bad entry leaves the earlier languages
  // in place. The first language also becomes the thread's interface language.
  t_preferredUiLanguages = list;
  SetThreadUILanguage(list.empty() ? 0 : list.front());
  if (numLanguages) *numLanguages = static_cast<ULONG>(list.size());
  return TRUE;
}

int LCIDToLocaleName(LCID locale, LPWSTR name, int cch, DWORD flags) {
  if (LocaleInfoBadBuffer(name, cch)) return 0;
  if (flags & ~LOCALE_ALLOW_NEUTRAL_NAMES) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  const ld::Entry* e = ld::Find(win32::ResolveLocale(locale));
  if (!e) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string text = LocaleInfoAscii(e->name);
  const WORD lang = LANGIDFROMLCID(locale);
  // Cuts "en-US" to "en" when the LCID names a language without a country. The other two tests are
  // needed because the default locale and the invariant one also have a neutral sublanguage but
  // name no such language.
  if ((flags & LOCALE_ALLOW_NEUTRAL_NAMES) && SUBLANGID(lang) == SUBLANG_NEUTRAL &&
      PRIMARYLANGID(lang) != LANG_NEUTRAL && lang != LOCALE_INVARIANT)
    text = text.substr(0, text.find(u'-'));
  return LocaleInfoCopy(text, name, cch);
}

LCID LocaleNameToLCID(LPCWSTR name, DWORD flags) {
  if (!name || (flags & ~LOCALE_ALLOW_NEUTRAL_NAMES)) {
    SetLastError(!name ? ERROR_INVALID_PARAMETER : ERROR_INVALID_FLAGS);
    return 0;
  }
  std::u16string wanted(name);
  if (wanted == LOCALE_NAME_SYSTEM_DEFAULT) return GetSystemDefaultLCID();
  std::string key;
  for (char16_t c : wanted) {
    // Refused before the cast to a byte below, which would turn such a character into an unrelated
    // one.
    if (c >= 128) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    // Case and the kind of dash do not matter: "en_US" and "EN-us" both become "en-us".
    key += c == u'_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  std::size_t count;
  const ld::Entry* entries = ld::Entries(&count);
  auto lower = [](std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  for (std::size_t i = 0; i < count; ++i)
    if (lower(entries[i].name) == key) return entries[i].lcid;
  // The first entry that starts with the language wins, so the order of the table decides which
  // country "de" stands for. With LOCALE_ALLOW_NEUTRAL_NAMES the country is dropped: 0x0407
  // becomes 0x0007.
  if (key.size() == 2)  // a language alone
    for (std::size_t i = 0; i < count; ++i)
      if (lower(entries[i].name).rfind(key + "-", 0) == 0)
        return flags & LOCALE_ALLOW_NEUTRAL_NAMES ? PRIMARYLANGID(static_cast<LANGID>(entries[i].lcid))
                                                  : entries[i].lcid;
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int cch) {
  if (LocaleInfoBadBuffer(data, cch)) return 0;
  std::u16string text;
  DWORD number = 0;
  if (!LocaleInfoLookup(locale, type, text, number)) return 0;
  if (type & LOCALE_RETURN_NUMBER) {
    // The wide call counts in WCHARs even for a number, so a DWORD takes 4 / 2 = 2 of them.
    constexpr int kChars = sizeof(DWORD) / sizeof(WCHAR);
    if (cch == 0) return kChars;
    if (cch < kChars) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    // Copied as bytes because a WCHAR buffer need not be aligned for a DWORD.
    std::memcpy(data, &number, sizeof number);
    return kChars;
  }
  return LocaleInfoCopy(text, data, cch);
}

int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int cch) {
  if (LocaleInfoBadBuffer(data, cch)) return 0;
  std::u16string text;
  DWORD number = 0;
  const auto* e = LocaleInfoLookup(locale, type, text, number);
  if (!e) return 0;
  if (type & LOCALE_RETURN_NUMBER) {
    if (cch == 0) return sizeof(DWORD);
    if (cch < static_cast<int>(sizeof(DWORD))) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::memcpy(data, &number, sizeof number);
    return sizeof(DWORD);
  }
  // Converted before it is measured, so that the size counts bytes of the code page and not UTF-16
  // units.
  return LocaleInfoCopy(win32::WideToMultiByte(text, type & LOCALE_USE_CP_ACP ? CP_ACP : e->ansiCodePage),
                        data, cch);
}

LCID win32::locale_detail::LcidOfName(LPCWSTR name) {
  // Has to come first: LOCALE_NAME_USER_DEFAULT is the null pointer, and the next test reads
  // through name. An unknown name ends as 0 with the last error set by LocaleNameToLCID.
  if (name == LOCALE_NAME_USER_DEFAULT) return LOCALE_USER_DEFAULT;
  if (!*name) return LOCALE_INVARIANT;
  return LocaleNameToLCID(name, 0);
}

int GetLocaleInfoEx(LPCWSTR name, LCTYPE type, LPWSTR data, int cch) {
  const LCID lcid = ld::LcidOfName(name);
  if (!lcid) return 0;
  return GetLocaleInfoW(lcid, type, data, cch);
}

// Joins the two buffer helpers in the order they need, the check before the copy.
int win32::CopyLocaleText(const std::u16string& text, LPWSTR out, int cch) {
  if (LocaleInfoBadBuffer(out, cch)) return 0;
  return LocaleInfoCopy(text, out, cch);
}

int win32::CopyLocaleTextA(const std::u16string& text, LPSTR out, int cch, UINT codePage) {
  if (LocaleInfoBadBuffer(out, cch)) return 0;
  return LocaleInfoCopy(win32::WideToMultiByte(text, codePage), out, cch);
}
