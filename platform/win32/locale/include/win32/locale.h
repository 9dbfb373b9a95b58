// Locales: identifiers and names of the supported locales, the user's, the system's and the
// thread's locale and interface language, locale information (GetLocaleInfo), comparison and
// mapping of strings (CompareString, LCMapString), number and currency texts and the
// enumerations of locales, date and time pictures and calendar names.
//
// The data are the family's own tables and ICU's (a fixed build dependency): no result depends
// on the locales installed on the machine. The user's settings come from the registry:
// HKCU\Control Panel\International "Locale" (hexadecimal LCID) or "LocaleName" chooses the
// user's locale and its s*/i* values override the locale's own items; the default value of
// HKLM\SYSTEM\CurrentControlSet\Control\Nls\Locale (hexadecimal LCID) chooses the system's.
// Without them both are the module family's default language (en-US unless $VELDRA_LANGID).
#pragma once

#include <optional>
#include <string>

#include "win32/resources.h"
#include "win32/types.h"

using LCTYPE = DWORD;
using CALID = DWORD;
using CALTYPE = DWORD;

// Identifiers.
inline constexpr WORD SORT_DEFAULT = 0x0;
inline constexpr LCID MAKELCID(WORD language, WORD sort) { return (DWORD(sort) << 16) | language; }
inline constexpr WORD LANGIDFROMLCID(LCID lcid) { return static_cast<WORD>(lcid & 0xFFFF); }
inline constexpr WORD SORTIDFROMLCID(LCID lcid) { return static_cast<WORD>((lcid >> 16) & 0xF); }
inline constexpr LCID LOCALE_NEUTRAL = 0x0000;
inline constexpr LCID LOCALE_INVARIANT = 0x007F;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
inline constexpr LCID LOCALE_CUSTOM_DEFAULT = 0x0C00;
inline constexpr int LOCALE_NAME_MAX_LENGTH = 85;
inline constexpr LPCWSTR LOCALE_NAME_INVARIANT = u"";
inline constexpr LPCWSTR LOCALE_NAME_USER_DEFAULT = nullptr;
inline constexpr LPCWSTR LOCALE_NAME_SYSTEM_DEFAULT = u"!x-sys-default-locale";
inline constexpr DWORD LOCALE_ALLOW_NEUTRAL_NAMES = 0x08000000;

// Flags of GetLocaleInfo and the formatting functions.
inline constexpr DWORD LOCALE_NOUSEROVERRIDE = 0x80000000;
inline constexpr DWORD LOCALE_USE_CP_ACP = 0x40000000;
inline constexpr DWORD LOCALE_RETURN_NUMBER = 0x20000000;
inline constexpr DWORD LOCALE_RETURN_GENITIVE_NAMES = 0x10000000;

// Date and time picture flags (GetDateFormat/GetTimeFormat and the enumerations).
inline constexpr DWORD DATE_SHORTDATE = 0x00000001;
inline constexpr DWORD DATE_LONGDATE = 0x00000002;
inline constexpr DWORD DATE_USE_ALT_CALENDAR = 0x00000004;
inline constexpr DWORD DATE_YEARMONTH = 0x00000008;
inline constexpr DWORD TIME_NOMINUTESORSECONDS = 0x00000001;
inline constexpr DWORD TIME_NOSECONDS = 0x00000002;
inline constexpr DWORD TIME_NOTIMEMARKER = 0x00000004;
inline constexpr DWORD TIME_FORCE24HOURFORMAT = 0x00000008;

// Locale items.
inline constexpr LCTYPE LOCALE_ILANGUAGE = 0x0001;
inline constexpr LCTYPE LOCALE_SLANGUAGE = 0x0002;
inline constexpr LCTYPE LOCALE_SABBREVLANGNAME = 0x0003;
inline constexpr LCTYPE LOCALE_SNATIVELANGNAME = 0x0004;
inline constexpr LCTYPE LOCALE_ICOUNTRY = 0x0005;
inline constexpr LCTYPE LOCALE_SCOUNTRY = 0x0006;
inline constexpr LCTYPE LOCALE_SABBREVCTRYNAME = 0x0007;
inline constexpr LCTYPE LOCALE_SNATIVECTRYNAME = 0x0008;
inline constexpr LCTYPE LOCALE_IDEFAULTLANGUAGE = 0x0009;
inline constexpr LCTYPE LOCALE_IDEFAULTCOUNTRY = 0x000A;
inline constexpr LCTYPE LOCALE_IDEFAULTCODEPAGE = 0x000B;
inline constexpr LCTYPE LOCALE_SLIST = 0x000C;
inline constexpr LCTYPE LOCALE_IMEASURE = 0x000D;
inline constexpr LCTYPE LOCALE_SDECIMAL = 0x000E;
inline constexpr LCTYPE LOCALE_STHOUSAND = 0x000F;
inline constexpr LCTYPE LOCALE_SGROUPING = 0x0010;
inline constexpr LCTYPE LOCALE_IDIGITS = 0x0011;
inline constexpr LCTYPE LOCALE_ILZERO = 0x0012;
inline constexpr LCTYPE LOCALE_SNATIVEDIGITS = 0x0013;
inline constexpr LCTYPE LOCALE_SCURRENCY = 0x0014;
inline constexpr LCTYPE LOCALE_SINTLSYMBOL = 0x0015;
inline constexpr LCTYPE LOCALE_SMONDECIMALSEP = 0x0016;
inline constexpr LCTYPE LOCALE_SMONTHOUSANDSEP = 0x0017;
inline constexpr LCTYPE LOCALE_SMONGROUPING = 0x0018;
inline constexpr LCTYPE LOCALE_ICURRDIGITS = 0x0019;
inline constexpr LCTYPE LOCALE_ICURRENCY = 0x001B;
inline constexpr LCTYPE LOCALE_INEGCURR = 0x001C;
inline constexpr LCTYPE LOCALE_SDATE = 0x001D;
inline constexpr LCTYPE LOCALE_STIME = 0x001E;
inline constexpr LCTYPE LOCALE_SSHORTDATE = 0x001F;
inline constexpr LCTYPE LOCALE_SLONGDATE = 0x0020;
inline constexpr LCTYPE LOCALE_ITIME = 0x0023;
inline constexpr LCTYPE LOCALE_S1159 = 0x0028;
inline constexpr LCTYPE LOCALE_S2359 = 0x0029;
// Day names: 1 Monday .. 7 Sunday.
inline constexpr LCTYPE LOCALE_SDAYNAME1 = 0x002A;
inline constexpr LCTYPE LOCALE_SDAYNAME2 = 0x002B;
inline constexpr LCTYPE LOCALE_SDAYNAME3 = 0x002C;
inline constexpr LCTYPE LOCALE_SDAYNAME4 = 0x002D;
inline constexpr LCTYPE LOCALE_SDAYNAME5 = 0x002E;
inline constexpr LCTYPE LOCALE_SDAYNAME6 = 0x002F;
inline constexpr LCTYPE LOCALE_SDAYNAME7 = 0x0030;
inline constexpr LCTYPE LOCALE_SABBREVDAYNAME1 = 0x0031;
inline constexpr LCTYPE LOCALE_SABBREVDAYNAME2 = 0x0032;
inline constexpr LCTYPE LOCALE_SABBREVDAYNAME3 = 0x0033;
inline constexpr LCTYPE LOCALE_SABBREVDAYNAME4 = 0x0034;
inline constexpr LCTYPE LOCALE_SABBREVDAYNAME5 = 0x0035;
inline constexpr LCTYPE LOCALE_SABBREVDAYNAME6 = 0x0036;
inline constexpr LCTYPE LOCALE_SABBREVDAYNAME7 = 0x0037;
inline constexpr LCTYPE LOCALE_SMONTHNAME1 = 0x0038;
inline constexpr LCTYPE LOCALE_SMONTHNAME2 = 0x0039;
inline constexpr LCTYPE LOCALE_SMONTHNAME3 = 0x003A;
inline constexpr LCTYPE LOCALE_SMONTHNAME4 = 0x003B;
inline constexpr LCTYPE LOCALE_SMONTHNAME5 = 0x003C;
inline constexpr LCTYPE LOCALE_SMONTHNAME6 = 0x003D;
inline constexpr LCTYPE LOCALE_SMONTHNAME7 = 0x003E;
inline constexpr LCTYPE LOCALE_SMONTHNAME8 = 0x003F;
inline constexpr LCTYPE LOCALE_SMONTHNAME9 = 0x0040;
inline constexpr LCTYPE LOCALE_SMONTHNAME10 = 0x0041;
inline constexpr LCTYPE LOCALE_SMONTHNAME11 = 0x0042;
inline constexpr LCTYPE LOCALE_SMONTHNAME12 = 0x0043;
inline constexpr LCTYPE LOCALE_SABBREVMONTHNAME1 = 0x0044;
inline constexpr LCTYPE LOCALE_SABBREVMONTHNAME2 = 0x0045;
inline constexpr LCTYPE LOCALE_SABBREVMONTHNAME3 = 0x0046;
inline constexpr LCTYPE LOCALE_SABBREVMONTHNAME4 = 0x0047;
inline constexpr LCTYPE LOCALE_SABBREVMONTHNAME5 = 0x0048;
inline constexpr LCTYPE LOCALE_SABBREVMONTHNAME6 = 0x0049;
inline constexpr LCTYPE LOCALE_SABBREVMONTHNAME7 = 0x004A;
inline constexpr LCTYPE LOCALE_SABBREVMONTHNAME8 = 0x004B;
inline constexpr LCTYPE LOCALE_SABBREVMONTHNAME9 = 0x004C;
inline constexpr LCTYPE LOCALE_SABBREVMONTHNAME10 = 0x004D;
inline constexpr LCTYPE LOCALE_SABBREVMONTHNAME11 = 0x004E;
inline constexpr LCTYPE LOCALE_SABBREVMONTHNAME12 = 0x004F;
inline constexpr LCTYPE LOCALE_SPOSITIVESIGN = 0x0050;
inline constexpr LCTYPE LOCALE_SNEGATIVESIGN = 0x0051;
inline constexpr LCTYPE LOCALE_SISO639LANGNAME = 0x0059;
inline constexpr LCTYPE LOCALE_SISO3166CTRYNAME = 0x005A;
inline constexpr LCTYPE LOCALE_SNAME = 0x005C;
inline constexpr LCTYPE LOCALE_SENGLANGUAGE = 0x1001;
inline constexpr LCTYPE LOCALE_SENGCOUNTRY = 0x1002;
inline constexpr LCTYPE LOCALE_STIMEFORMAT = 0x1003;
inline constexpr LCTYPE LOCALE_IDEFAULTANSICODEPAGE = 0x1004;
inline constexpr LCTYPE LOCALE_SYEARMONTH = 0x1006;
inline constexpr LCTYPE LOCALE_ICALENDARTYPE = 0x1009;
inline constexpr LCTYPE LOCALE_IFIRSTDAYOFWEEK = 0x100C;  // 0 Monday .. 6 Sunday
inline constexpr LCTYPE LOCALE_IFIRSTWEEKOFYEAR = 0x100D;
inline constexpr LCTYPE LOCALE_INEGNUMBER = 0x1010;
inline constexpr LCTYPE LOCALE_SENGLISHLANGUAGENAME = LOCALE_SENGLANGUAGE;
inline constexpr LCTYPE LOCALE_SENGLISHCOUNTRYNAME = LOCALE_SENGCOUNTRY;
inline constexpr LCTYPE LOCALE_SNATIVELANGUAGENAME = LOCALE_SNATIVELANGNAME;
inline constexpr LCTYPE LOCALE_SLOCALIZEDCOUNTRYNAME = LOCALE_SCOUNTRY;

// Identity and defaults. SetThreadLocale fails (ERROR_INVALID_PARAMETER) for an unknown locale.
LCID GetUserDefaultLCID();
LCID GetSystemDefaultLCID();
LCID GetThreadLocale();
BOOL SetThreadLocale(LCID locale);
// The thread's interface language is the language LoadString, FindResource and dialog creation
// pick on that thread (win32::SetThreadResourceLanguage). 0 goes back to the user's default.
// Returns the language set, 0 (ERROR_INVALID_PARAMETER) for an unknown one.
LANGID GetThreadUILanguage();
LANGID SetThreadUILanguage(LANGID language);
// The thread's preferred interface languages: a list of names ("de-DE", MUI_LANGUAGE_NAME) or of
// 4-digit hexadecimal ids ("0407", MUI_LANGUAGE_ID), each terminated, the list ended by an empty
// one. Setting a list makes its first language the thread's interface language; an empty or null
// list clears it (the interface language goes back to the user's). Without a list the thread's
// preferred languages are its interface language alone. *size is in characters with every
// terminator; a null buffer asks for it; a short one gives ERROR_INSUFFICIENT_BUFFER.
inline constexpr DWORD MUI_LANGUAGE_ID = 0x4;
inline constexpr DWORD MUI_LANGUAGE_NAME = 0x8;
inline constexpr DWORD MUI_THREAD_LANGUAGES = 0x40;
BOOL GetThreadPreferredUILanguages(DWORD flags, ULONG* numLanguages, LPWSTR languages, ULONG* size);
BOOL SetThreadPreferredUILanguages(DWORD flags, LPCWSTR languages, ULONG* numLanguages);
// Names are "ll-CC" (case ignored, '_' taken for '-'); a language alone ("de") stands for its
// first locale unless LOCALE_ALLOW_NEUTRAL_NAMES asks for the neutral identifier.
int LCIDToLocaleName(LCID locale, LPWSTR name, int cch, DWORD flags);
LCID LocaleNameToLCID(LPCWSTR name, DWORD flags);

// The item's text with its terminator; with cch 0 the count needed. LOCALE_RETURN_NUMBER gives
// a numeric item as a DWORD (2 characters). 0 on failure: ERROR_INSUFFICIENT_BUFFER,
// ERROR_INVALID_FLAGS (unknown item), ERROR_INVALID_PARAMETER (unknown locale, bad buffer).
// The user's overrides apply to the user's locale unless LOCALE_NOUSEROVERRIDE.
int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int cch);
int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int cch);
int GetLocaleInfoEx(LPCWSTR name, LCTYPE type, LPWSTR data, int cch);

// String comparison flags and results.
inline constexpr DWORD NORM_IGNORECASE = 0x00000001;
inline constexpr DWORD NORM_IGNORENONSPACE = 0x00000002;
inline constexpr DWORD NORM_IGNORESYMBOLS = 0x00000004;
inline constexpr DWORD SORT_DIGITSASNUMBERS = 0x00000008;
inline constexpr DWORD LINGUISTIC_IGNORECASE = 0x00000010;
inline constexpr DWORD LINGUISTIC_IGNOREDIACRITIC = 0x00000020;
inline constexpr DWORD SORT_STRINGSORT = 0x00001000;
inline constexpr DWORD NORM_IGNOREKANATYPE = 0x00010000;
inline constexpr DWORD NORM_IGNOREWIDTH = 0x00020000;
inline constexpr DWORD NORM_LINGUISTIC_CASING = 0x08000000;
inline constexpr int CSTR_LESS_THAN = 1;
inline constexpr int CSTR_EQUAL = 2;
inline constexpr int CSTR_GREATER_THAN = 3;
inline constexpr DWORD LCMAP_LOWERCASE = 0x00000100;
inline constexpr DWORD LCMAP_UPPERCASE = 0x00000200;
inline constexpr DWORD LCMAP_SORTKEY = 0x00000400;
inline constexpr DWORD LCMAP_BYTEREV = 0x00000800;
inline constexpr DWORD LCMAP_HIRAGANA = 0x00100000;
inline constexpr DWORD LCMAP_KATAKANA = 0x00200000;
inline constexpr DWORD LCMAP_HALFWIDTH = 0x00400000;
inline constexpr DWORD LCMAP_FULLWIDTH = 0x00800000;
inline constexpr DWORD LCMAP_LINGUISTIC_CASING = 0x01000000;

// Compares in the locale's collation; a count of -1 means up to the terminator. CSTR_* or 0 on
// failure (ERROR_INVALID_FLAGS, ERROR_INVALID_PARAMETER).
int CompareStringW(LCID locale, DWORD flags, LPCWSTR s1, int cch1, LPCWSTR s2, int cch2);
int CompareStringA(LCID locale, DWORD flags, LPCSTR s1, int cch1, LPCSTR s2, int cch2);
int CompareStringEx(LPCWSTR locale, DWORD flags, LPCWSTR s1, int cch1, LPCWSTR s2, int cch2,
                    void* version, void* reserved, LPARAM param);
// Word comparisons in the thread's locale: <0, 0, >0; lstrcmpi ignores case.
int lstrcmpW(LPCWSTR s1, LPCWSTR s2);
int lstrcmpiW(LPCWSTR s1, LPCWSTR s2);
// Case, width and kana mappings (dest in characters) or, with LCMAP_SORTKEY, a key of bytes
// (dest in bytes, terminated by a zero byte) whose byte order is CompareString's order under
// the same NORM_*/SORT_* flags. The count written, with cchDest 0 the count needed.
int LCMapStringW(LCID locale, DWORD flags, LPCWSTR src, int cchSrc, LPWSTR dest, int cchDest);
int LCMapStringEx(LPCWSTR locale, DWORD flags, LPCWSTR src, int cchSrc, LPWSTR dest, int cchDest,
                  void* version, void* reserved, LPARAM param);

// Numbers and amounts: value is "-?digits(.digits)?". A format replaces the locale's items and
// then flags must be 0.
struct NUMBERFMTW {
  UINT NumDigits;
  UINT LeadingZero;
  UINT Grouping;  // 3 = 123,456; 32 = 12,34,56,789; 0 = none
  LPWSTR lpDecimalSep;
  LPWSTR lpThousandSep;
  UINT NegativeOrder;  // 0 (1.1), 1 -1.1, 2 - 1.1, 3 1.1-, 4 1.1 -
};
struct CURRENCYFMTW {
  UINT NumDigits;
  UINT LeadingZero;
  UINT Grouping;
  LPWSTR lpDecimalSep;
  LPWSTR lpThousandSep;
  UINT NegativeOrder;  // 0..15 as LOCALE_INEGCURR
  UINT PositiveOrder;  // 0 $1.1, 1 1.1$, 2 $ 1.1, 3 1.1 $
  LPWSTR lpCurrencySymbol;
};
int GetNumberFormatW(LCID locale, DWORD flags, LPCWSTR value, const NUMBERFMTW* format,
                     LPWSTR out, int cch);
int GetCurrencyFormatW(LCID locale, DWORD flags, LPCWSTR value, const CURRENCYFMTW* format,
                       LPWSTR out, int cch);

// Enumerations: the callback returns FALSE to stop.
inline constexpr DWORD LCID_INSTALLED = 0x1;
inline constexpr DWORD LCID_SUPPORTED = 0x2;
inline constexpr CALID CAL_GREGORIAN = 1;
inline constexpr CALID ENUM_ALL_CALENDARS = 0xFFFFFFFF;
inline constexpr CALTYPE CAL_SSHORTDATE = 0x05;
inline constexpr CALTYPE CAL_SLONGDATE = 0x06;
inline constexpr CALTYPE CAL_SDAYNAME1 = 0x07;  // Monday .. CAL_SDAYNAME7 0x0D Sunday
inline constexpr CALTYPE CAL_SABBREVDAYNAME1 = 0x0E;
inline constexpr CALTYPE CAL_SMONTHNAME1 = 0x15;
inline constexpr CALTYPE CAL_SABBREVMONTHNAME1 = 0x21;
inline constexpr CALTYPE CAL_SYEARMONTH = 0x2F;
using LOCALE_ENUMPROCW = BOOL (*)(LPWSTR lcidText);
using DATEFMT_ENUMPROCW = BOOL (*)(LPWSTR picture);
using TIMEFMT_ENUMPROCW = BOOL (*)(LPWSTR picture);
using CALINFO_ENUMPROCW = BOOL (*)(LPWSTR text);
// Each locale as eight hexadecimal digits ("00000407").
BOOL EnumSystemLocalesW(LOCALE_ENUMPROCW proc, DWORD flags);
// The user's picture first when it overrides the locale's, then the locale's own pictures.
BOOL EnumDateFormatsW(DATEFMT_ENUMPROCW proc, LCID locale, DWORD flags);
BOOL EnumTimeFormatsW(TIMEFMT_ENUMPROCW proc, LCID locale, DWORD flags);
BOOL EnumCalendarInfoW(CALINFO_ENUMPROCW proc, LCID locale, CALID calendar, CALTYPE type);

namespace win32 {
// The text of a locale item as GetLocaleInfoW gives it (type may carry LOCALE_NOUSEROVERRIDE
// and LOCALE_RETURN_GENITIVE_NAMES); nothing for an unknown locale or item.
std::optional<std::u16string> LocaleText(LCID locale, LCTYPE type);
// The supported locale an identifier stands for (defaults resolved, a sort id dropped, a
// neutral or default sub-language taken as the language's first locale); 0 when unsupported.
LCID ResolveLocale(LCID locale);
// Hands a text out under the buffer rules of the locale functions: the count with the
// terminator, with cch 0 the count needed, 0 with ERROR_INSUFFICIENT_BUFFER when it does not fit
// or ERROR_INVALID_PARAMETER for a bad buffer. The narrow form converts to `codePage` first.
int CopyLocaleText(const std::u16string& text, LPWSTR out, int cch);
int CopyLocaleTextA(const std::u16string& text, LPSTR out, int cch, UINT codePage);
}  // namespace win32
