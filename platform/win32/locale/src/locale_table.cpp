/*
 * Serves constant locale data by LCID and keeps a cached view of the locale settings held in the
 * registry. ResolveSpecific and Find lead from an LCID to a table row, and NamesOf builds that
 * row's day and month names on first request, from a built-in table or from ICU. CurrentSettings
 * guards one process-wide snapshot filled by ReadSettings and replaces it when the root, the
 * change count or the hive files' stamps differ. CurrentUserSetting puts a per-thread copy of the
 * user's LCID in front of it. CurrentSettings also sets g_othersCounted, which tells CurrentStamp
 * whether the clock must be part of a stamp.
 */
#include "locale_table.h"

#include <sys/stat.h>
#include <time.h>

#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <cctype>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "win32/errors.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"

namespace win32::locale_detail {
namespace {

// Names kept from the product's own tables (the forms its languages have always shown); the
// other locales take theirs from ICU.
struct NameTable {
  // The rows are filled by position, so the order of these five arrays is also the order of the
  // braces in kNameTables.
  const char16_t* days[7];  // Sunday first
  const char16_t* shortDays[7];
  const char16_t* months[12];
  const char16_t* shortMonths[12];
  // Either all twelve are given or none: NamesFromTable tests the first pointer only and then
  // copies the whole array.
  const char16_t* genitiveMonths[12];  // null: none
};

// Expands to two initializers, the full and the short day names, so it must stand where a
// NameTable row begins.
#define LOCALE_TABLE_GERMAN_DAYS                                                                \
  {u"Sonntag", u"Montag", u"Dienstag", u"Mittwoch", u"Donnerstag", u"Freitag", u"Samstag"},     \
      {u"So", u"Mo", u"Di", u"Mi", u"Do", u"Fr", u"Sa"}
#define LOCALE_TABLE_GERMAN_MONTHS(january, jan)                                                \
  {january, u"Februar", u"M\u00e4rz", u"April", u"Mai", u"Juni", u"Juli", u"August",            \
   u"September", u"Oktober", u"November", u"Dezember"},                                         \
      {jan, u"Feb", u"M\u00e4r", u"Apr", u"Mai", u"Jun", u"Jul", u"Aug", u"Sep", u"Okt", u"Nov", \
       u"Dez"},                                                                                 \
  {                                                                                             \
  }

// The values are positions in kNameTables, kGerman being 0 and kTurkish 9. A new language has to
// take the same place in both lists, or locales would show another language's names.
enum NamesIndex { kGerman, kAustrian, kEnglish, kSpanish, kFrench, kItalian, kDutch, kPortuguese, kRussian, kTurkish };

// Indexed by NamesIndex. An empty last brace means that the language has no separate genitive
// months; the Russian row is the one that fills it.
const NameTable kNameTables[] = {
    {LOCALE_TABLE_GERMAN_DAYS, LOCALE_TABLE_GERMAN_MONTHS(u"Januar", u"Jan")},
    {LOCALE_TABLE_GERMAN_DAYS, LOCALE_TABLE_GERMAN_MONTHS(u"J\u00e4nner", u"J\u00e4n")},
    {{u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"},
     {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"},
     {u"January", u"February", u"March", u"April", u"May", u"June", u"July", u"August",
      u"September", u"October", u"November", u"December"},
     {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun", u"Jul", u"Aug", u"Sep", u"Oct", u"Nov",
      u"Dec"},
     {}},
    {{u"domingo", u"lunes", u"martes", u"mi\u00e9rcoles", u"jueves", u"viernes", u"s\u00e1bado"},
     {u"dom.", u"lun.", u"mar.", u"mi\u00e9.", u"jue.", u"vie.", u"s\u00e1b."},
     {u"enero", u"febrero", u"marzo", u"abril", u"mayo", u"junio", u"julio", u"agosto",
      u"septiembre", u"octubre", u"noviembre", u"diciembre"},
     {u"ene.", u"feb.", u"mar.", u"abr.", u"may.", u"jun.", u"jul.", u"ago.", u"sep.", u"oct.",
      u"nov.", u"dic."},
     {}},
    {{u"dimanche", u"lundi", u"mardi", u"mercredi", u"jeudi", u"vendredi", u"samedi"},
     {u"dim.", u"lun.", u"mar.", u"mer.", u"jeu.", u"ven.", u"sam."},
     {u"janvier", u"f\u00e9vrier", u"mars", u"avril", u"mai", u"juin", u"juillet", u"ao\u00fbt",
      u"septembre", u"octobre", u"novembre", u"d\u00e9cembre"},
     {u"janv.", u"f\u00e9vr.", u"mars", u"avr.", u"mai", u"juin", u"juil.", u"ao\u00fbt",
      u"sept.", u"oct.", u"nov.", u"d\u00e9c."},
     {}},
    {{u"domenica", u"luned\u00ec", u"marted\u00ec", u"mercoled\u00ec", u"gioved\u00ec",
      u"venerd\u00ec", u"sabato"},
     {u"dom", u"lun", u"mar", u"mer", u"gio", u"ven", u"sab"},
     {u"gennaio", u"febbraio", u"marzo", u"aprile", u"maggio", u"giugno", u"luglio", u"agosto",
      u"settembre", u"ottobre", u"novembre", u"dicembre"},
     {u"gen", u"feb", u"mar", u"apr", u"mag", u"giu", u"lug", u"ago", u"set", u"ott", u"nov",
      u"dic"},
     {}},
    {{u"zondag", u"maandag", u"dinsdag", u"woensdag", u"donderdag", u"vrijdag", u"zaterdag"},
     {u"zo", u"ma", u"di", u"wo", u"do", u"vr", u"za"},
     {u"januari", u"februari", u"maart", u"april", u"mei", u"juni", u"juli", u"augustus",
      u"september", u"oktober", u"november", u"december"},
     {u"jan", u"feb", u"mrt", u"apr", u"mei", u"jun", u"jul", u"aug", u"sep", u"okt", u"nov",
      u"dec"},
     {}},
    {{u"domingo", u"segunda-feira", u"ter\u00e7a-feira", u"quarta-feira", u"quinta-feira",
      u"sexta-feira", u"s\u00e1bado"},
     {u"dom", u"seg", u"ter", u"qua", u"qui", u"sex", u"s\u00e1b"},
     {u"janeiro", u"fevereiro", u"mar\u00e7o", u"abril", u"maio", u"junho", u"julho",
      u"agosto", u"setembro", u"outubro", u"novembro", u"dezembro"},
     {u"jan", u"fev", u"mar", u"abr", u"mai", u"jun", u"jul", u"ago", u"set", u"out", u"nov",
      u"dez"},
     {}},
    {{u"\u0432\u043e\u0441\u043a\u0440\u0435\u0441\u0435\u043d\u044c\u0435",
      u"\u043f\u043e\u043d\u0435\u0434\u0435\u043b\u044c\u043d\u0438\u043a",
      u"\u0432\u0442\u043e\u0440\u043d\u0438\u043a", u"\u0441\u0440\u0435\u0434\u0430",
      u"\u0447\u0435\u0442\u0432\u0435\u0440\u0433", u"\u043f\u044f\u0442\u043d\u0438\u0446\u0430",
      u"\u0441\u0443\u0431\u0431\u043e\u0442\u0430"},
     {u"\u0412\u0441", u"\u041f\u043d", u"\u0412\u0442", u"\u0421\u0440", u"\u0427\u0442",
      u"\u041f\u0442", u"\u0421\u0431"},
     {u"\u044f\u043d\u0432\u0430\u0440\u044c", u"\u0444\u0435\u0432\u0440\u0430\u043b\u044c",
      u"\u043c\u0430\u0440\u0442", u"\u0430\u043f\u0440\u0435\u043b\u044c", u"\u043c\u0430\u0439",
      u"\u0438\u044e\u043d\u044c", u"\u0438\u044e\u043b\u044c",
      u"\u0430\u0432\u0433\u0443\u0441\u0442", u"\u0441\u0435\u043d\u0442\u044f\u0431\u0440\u044c",
      u"\u043e\u043a\u0442\u044f\u0431\u0440\u044c", u"\u043d\u043e\u044f\u0431\u0440\u044c",
      u"\u0434\u0435\u043a\u0430\u0431\u0440\u044c"},
     {u"\u044f\u043d\u0432", u"\u0444\u0435\u0432", u"\u043c\u0430\u0440", u"\u0430\u043f\u0440",
      u"\u043c\u0430\u0439", u"\u0438\u044e\u043d", u"\u0438\u044e\u043b", u"\u0430\u0432\u0433",
      u"\u0441\u0435\u043d", u"\u043e\u043a\u0442", u"\u043d\u043e\u044f", u"\u0434\u0435\u043a"},
     {u"\u044f\u043d\u0432\u0430\u0440\u044f", u"\u0444\u0435\u0432\u0440\u0430\u043b\u044f",
      u"\u043c\u0430\u0440\u0442\u0430", u"\u0430\u043f\u0440\u0435\u043b\u044f",
      u"\u043c\u0430\u044f", u"\u0438\u044e\u043d\u044f", u"\u0438\u044e\u043b\u044f",
      u"\u0430\u0432\u0433\u0443\u0441\u0442\u0430",
      u"\u0441\u0435\u043d\u0442\u044f\u0431\u0440\u044f",
      u"\u043e\u043a\u0442\u044f\u0431\u0440\u044f", u"\u043d\u043e\u044f\u0431\u0440\u044f",
      u"\u0434\u0435\u043a\u0430\u0431\u0440\u044f"}},
    {{u"Pazar", u"Pazartesi", u"Sal\u0131", u"\u00c7ar\u015famba", u"Per\u015fembe", u"Cuma",
      u"Cumartesi"},
     {u"Paz", u"Pzt", u"Sal", u"\u00c7ar", u"Per", u"Cum", u"Cmt"},
     {u"Ocak", u"\u015eubat", u"Mart", u"Nisan", u"May\u0131s", u"Haziran", u"Temmuz",
      u"A\u011fustos", u"Eyl\u00fcl", u"Ekim", u"Kas\u0131m", u"Aral\u0131k"},
     {u"Oca", u"\u015eub", u"Mar", u"Nis", u"May", u"Haz", u"Tem", u"A\u011fu", u"Eyl", u"Eki",
      u"Kas", u"Ara"},
     {}},
};
#undef LOCALE_TABLE_GERMAN_DAYS
#undef LOCALE_TABLE_GERMAN_MONTHS

// Lies outside the range of NamesIndex, so NamesOf can tell it from a table position; it must be
// tested before kNameTables is indexed.
constexpr int kIcuNames = -1;
// The thousands separator of several locales. Being a no-break space, it keeps a number such as 1
// 234 from being split at a line end.
constexpr const char16_t* kNbsp = u"\u00a0";

// lcid, name, ICU id, abbreviation, ANSI and OEM code pages, telephone code, short date, long
// date, time, year-month, AM, PM, first day (0 Monday), measure, decimal, thousand, list,
// currency, international symbol, currency digits, positive and negative currency order,
// negative number order, names.
const Entry kEntries[] = {
    {0x007F, "", "", u"IVL", 1252, 437, 1, u"MM/dd/yyyy", u"dddd, dd MMMM yyyy", u"HH:mm:ss",
     u"yyyy MMMM", u"AM", u"PM", 6, 0, u".", u",", u",", u"\u00a4", u"XDR", 2, 0, 0, 1, kEnglish},
    {0x0405, "cs-CZ", "cs_CZ", u"CSY", 1250, 852, 420, u"dd.MM.yyyy", u"dddd d. MMMM yyyy",
     u"H:mm:ss", u"MMMM yyyy", u"dop.", u"odp.", 0, 0, u",", kNbsp, u";", u"K\u010d", u"CZK", 2,
     3, 8, 1, kIcuNames},
    {0x0406, "da-DK", "da_DK", u"DAN", 1252, 850, 45, u"dd-MM-yyyy", u"d. MMMM yyyy",
     u"HH:mm:ss", u"MMMM yyyy", u"", u"", 0, 0, u",", u".", u";", u"kr.", u"DKK", 2, 2, 12, 1,
     kIcuNames},
    {0x0407, "de-DE", "de_DE", u"DEU", 1252, 850, 49, u"dd.MM.yyyy", u"dddd, d. MMMM yyyy",
     u"HH:mm:ss", u"MMMM yyyy", u"", u"", 0, 0, u",", u".", u";", u"\u20ac", u"EUR", 2, 3, 8, 1,
     kGerman},
    {0x0409, "en-US", "en_US", u"ENU", 1252, 437, 1, u"M/d/yyyy", u"dddd, MMMM d, yyyy",
     u"h:mm:ss tt", u"MMMM yyyy", u"AM", u"PM", 6, 1, u".", u",", u",", u"$", u"USD", 2, 0, 0, 1,
     kEnglish},
    {0x040A, "es-ES_tradnl", "es_ES@collation=traditional", u"ESP", 1252, 850, 34, u"dd/MM/yyyy",
     u"dddd, d' de 'MMMM' de 'yyyy", u"H:mm:ss", u"MMMM' de 'yyyy", u"", u"", 0, 0, u",", u".",
     u";", u"\u20ac", u"EUR", 2, 3, 8, 1, kSpanish},
    {0x040B, "fi-FI", "fi_FI", u"FIN", 1252, 850, 358, u"d.M.yyyy", u"d. MMMM yyyy", u"H:mm:ss",
     u"MMMM yyyy", u"ap.", u"ip.", 0, 0, u",", kNbsp, u";", u"\u20ac", u"EUR", 2, 3, 8, 1,
     kIcuNames},
    {0x040C, "fr-FR", "fr_FR", u"FRA", 1252, 850, 33, u"dd/MM/yyyy", u"dddd d MMMM yyyy",
     u"HH:mm:ss", u"MMMM yyyy", u"", u"", 0, 0, u",", kNbsp, u";", u"\u20ac", u"EUR", 2, 3, 8, 1,
     kFrench},
    {0x040E, "hu-HU", "hu_HU", u"HUN", 1250, 852, 36, u"yyyy. MM. dd.", u"yyyy. MMMM d., dddd",
     u"H:mm:ss", u"yyyy. MMMM", u"de.", u"du.", 0, 0, u",", kNbsp, u";", u"Ft", u"HUF", 2, 3, 8,
     1, kIcuNames},
    {0x0410, "it-IT", "it_IT", u"ITA", 1252, 850, 39, u"dd/MM/yyyy", u"dddd d MMMM yyyy",
     u"HH:mm:ss", u"MMMM yyyy", u"", u"", 0, 0, u",", u".", u";", u"\u20ac", u"EUR", 2, 3, 8, 1,
     kItalian},
    {0x0411, "ja-JP", "ja_JP", u"JPN", 932, 932, 81, u"yyyy/MM/dd",
     u"yyyy'\u5e74'M'\u6708'd'\u65e5'", u"H:mm:ss", u"yyyy'\u5e74'M'\u6708'", u"\u5348\u524d",
     u"\u5348\u5f8c", 6, 0, u".", u",", u",", u"\u00a5", u"JPY", 0, 0, 1, 1, kIcuNames},
    {0x0413, "nl-NL", "nl_NL", u"NLD", 1252, 850, 31, u"d-M-yyyy", u"dddd d MMMM yyyy",
     u"HH:mm:ss", u"MMMM yyyy", u"", u"", 0, 0, u",", u".", u";", u"\u20ac", u"EUR", 2, 2, 12, 1,
     kDutch},
    {0x0414, "nb-NO", "nb_NO", u"NOR", 1252, 850, 47, u"dd.MM.yyyy", u"d. MMMM yyyy",
     u"HH:mm:ss", u"MMMM yyyy", u"", u"", 0, 0, u",", kNbsp, u";", u"kr", u"NOK", 2, 2, 12, 1,
     kIcuNames},
    {0x0415, "pl-PL", "pl_PL", u"PLK", 1250, 852, 48, u"dd.MM.yyyy", u"d MMMM yyyy",
     u"HH:mm:ss", u"MMMM yyyy", u"", u"", 0, 0, u",", kNbsp, u";", u"z\u0142", u"PLN", 2, 3, 8, 1,
     kIcuNames},
    {0x0416, "pt-BR", "pt_BR", u"PTB", 1252, 850, 55, u"dd/MM/yyyy",
     u"dddd, d' de 'MMMM' de 'yyyy", u"HH:mm:ss", u"MMMM' de 'yyyy", u"", u"", 6, 0, u",", u".",
     u";", u"R$", u"BRL", 2, 2, 9, 1, kPortuguese},
    {0x0419, "ru-RU", "ru_RU", u"RUS", 1251, 866, 7, u"dd.MM.yyyy", u"d MMMM yyyy '\u0433.'",
     u"H:mm:ss", u"MMMM yyyy", u"", u"", 0, 0, u",", kNbsp, u";", u"\u20bd", u"RUB", 2, 3, 8, 1,
     kRussian},
    {0x041D, "sv-SE", "sv_SE", u"SVE", 1252, 850, 46, u"yyyy-MM-dd", u"'den 'd MMMM yyyy",
     u"HH:mm:ss", u"MMMM yyyy", u"", u"", 0, 0, u",", kNbsp, u";", u"kr", u"SEK", 2, 3, 8, 1,
     kIcuNames},
    {0x041F, "tr-TR", "tr_TR", u"TRK", 1254, 857, 90, u"d.MM.yyyy", u"d MMMM yyyy dddd",
     u"HH:mm:ss", u"MMMM yyyy", u"\u00d6\u00d6", u"\u00d6S", 0, 0, u",", u".", u";", u"\u20ba",
     u"TRY", 2, 0, 1, 1, kTurkish},
    {0x0804, "zh-CN", "zh_CN", u"CHS", 936, 936, 86, u"yyyy/M/d",
     u"yyyy'\u5e74'M'\u6708'd'\u65e5'", u"H:mm:ss", u"yyyy'\u5e74'M'\u6708'", u"\u4e0a\u5348",
     u"\u4e0b\u5348", 0, 0, u".", u",", u",", u"\u00a5", u"CNY", 2, 0, 2, 1, kIcuNames},
    {0x0807, "de-CH", "de_CH", u"DES", 1252, 850, 41, u"dd.MM.yyyy", u"dddd, d. MMMM yyyy",
     u"HH:mm:ss", u"MMMM yyyy", u"", u"", 0, 0, u".", u"'", u";", u"CHF", u"CHF", 2, 2, 12, 1,
     kGerman},
    {0x0809, "en-GB", "en_GB", u"ENG", 1252, 850, 44, u"dd/MM/yyyy", u"dd MMMM yyyy",
     u"HH:mm:ss", u"MMMM yyyy", u"am", u"pm", 0, 0, u".", u",", u",", u"\u00a3", u"GBP", 2, 0, 1,
     1, kEnglish},
    {0x0810, "it-CH", "it_CH", u"ITS", 1252, 850, 41, u"dd.MM.yyyy", u"dddd, d MMMM yyyy",
     u"HH:mm:ss", u"MMMM yyyy", u"", u"", 0, 0, u".", u"'", u";", u"CHF", u"CHF", 2, 2, 12, 1,
     kItalian},
    {0x0816, "pt-PT", "pt_PT", u"PTG", 1252, 850, 351, u"dd/MM/yyyy",
     u"dddd, d' de 'MMMM' de 'yyyy", u"HH:mm:ss", u"MMMM' de 'yyyy", u"", u"", 6, 0, u",", kNbsp,
     u";", u"\u20ac", u"EUR", 2, 3, 8, 1, kPortuguese},
    {0x0C07, "de-AT", "de_AT", u"DEA", 1252, 850, 43, u"dd.MM.yyyy", u"dddd, d. MMMM yyyy",
     u"HH:mm:ss", u"MMMM yyyy", u"", u"", 0, 0, u",", u".", u";", u"\u20ac", u"EUR", 2, 2, 9, 1,
     kAustrian},
    {0x0C0A, "es-ES", "es_ES", u"ESN", 1252, 850, 34, u"dd/MM/yyyy",
     u"dddd, d' de 'MMMM' de 'yyyy", u"H:mm:ss", u"MMMM' de 'yyyy", u"", u"", 0, 0, u",", u".",
     u";", u"\u20ac", u"EUR", 2, 3, 8, 1, kSpanish},
    {0x100C, "fr-CH", "fr_CH", u"FRS", 1252, 850, 41, u"dd.MM.yyyy", u"dddd, d MMMM yyyy",
     u"HH:mm:ss", u"MMMM yyyy", u"", u"", 0, 0, u".", u"'", u";", u"CHF", u"CHF", 2, 2, 12, 1,
     kFrench},
};

// Copies by length, because the buffer of a UnicodeString need not end in a null. The result no
// longer depends on the ICU object.
std::u16string FromIcu(const icu::UnicodeString& s) {
  return std::u16string(s.getBuffer(), static_cast<std::size_t>(s.length()));
}

// Stand-alone forms name a day or month on its own (lists, headers); the format-context wide
// month is the genitive where the language declines it ("1 stycznia" beside "stycze\u0144").
std::unique_ptr<Names> NamesFromIcu(const Entry& e) {
  auto n = std::make_unique<Names>();
  // ICU calls do nothing when the status passed in already holds a failure, so it has to start as
  // U_ZERO_ERROR.
  UErrorCode status = U_ZERO_ERROR;
  const icu::DateFormatSymbols symbols(icu::Locale(e.icu), status);
  // On failure every name stays an empty string. NamesOf stores that result like any other, so the
  // load is not tried again for this locale.
  if (U_FAILURE(status)) return n;
  using S = icu::DateFormatSymbols;
  // Each getter below overwrites count with the length of the array it returns. Those arrays
  // belong to symbols, which is why every name is copied out before the function ends.
  int32_t count = 0;
  const icu::UnicodeString* days = symbols.getWeekdays(count, S::STANDALONE, S::WIDE);
  // ICU numbers weekdays from 1 (Sunday) and leaves element 0 unused, so its array has eight
  // elements. Reading at i + 1 puts Sunday at 0: days[1] goes to n->days[0] and days[7] to
  // n->days[6].
  for (int i = 0; i < 7 && i + 1 < count; ++i) n->days[i] = FromIcu(days[i + 1]);
  days = symbols.getWeekdays(count, S::STANDALONE, S::ABBREVIATED);
  for (int i = 0; i < 7 && i + 1 < count; ++i) n->shortDays[i] = FromIcu(days[i + 1]);
  const icu::UnicodeString* months = symbols.getMonths(count, S::STANDALONE, S::WIDE);
  // Months count from 0 in ICU, so no shift is needed here. The limit of 12 keeps a longer array
  // from running past the destination.
  for (int i = 0; i < 12 && i < count; ++i) n->months[i] = FromIcu(months[i]);
  months = symbols.getMonths(count, S::STANDALONE, S::ABBREVIATED);
  for (int i = 0; i < 12 && i < count; ++i) n->shortMonths[i] = FromIcu(months[i]);
  months = symbols.getMonths(count, S::FORMAT, S::WIDE);
  // Becomes true as soon as one month differs between the two contexts. It depends on n->months,
  // which must therefore be filled before this loop.
  bool genitive = false;
  for (int i = 0; i < 12 && i < count; ++i) {
    n->genitiveMonths[i] = FromIcu(months[i]);
    genitive = genitive || n->genitiveMonths[i] != n->months[i];
  }
  // With twelve equal pairs the format forms carry no information, so they are emptied, which is
  // how Names marks a language without genitives. A single difference keeps all twelve, including
  // the months whose two forms are the same.
  if (!genitive)
    for (auto& m : n->genitiveMonths) m.clear();
  return n;
}

// Copies the literals into strings, so that built-in names and ICU names reach callers in the same
// form.
std::unique_ptr<Names> NamesFromTable(const NameTable& t) {
  auto n = std::make_unique<Names>();
  for (int i = 0; i < 7; ++i) {
    n->days[i] = t.days[i];
    n->shortDays[i] = t.shortDays[i];
  }
  for (int i = 0; i < 12; ++i) {
    n->months[i] = t.months[i];
    n->shortMonths[i] = t.shortMonths[i];
    // The check is needed because a std::u16string cannot be assigned from a null pointer. Without
    // genitives the strings stay empty, as they do in NamesFromIcu.
    if (t.genitiveMonths[0]) n->genitiveMonths[i] = t.genitiveMonths[i];
  }
  return n;
}

// A file's change stamp: modification time and size, zero when it is absent.
struct Stamp {
  // Size is kept beside the time so that a write that leaves the modification time unchanged still
  // shows when it changes the length.
  long long sec = 0, nsec = 0, size = 0;
  // Also makes the vectors from RegistryStamps comparable as a whole in CurrentSettings.
  bool operator==(const Stamp&) const = default;
};
// Any failure of stat gives the zero stamp, so a file that appears or disappears between two looks
// counts as a change and needs no error path.
Stamp StampOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {};
  return {static_cast<long long>(st.st_mtim.tv_sec), static_cast<long long>(st.st_mtim.tv_nsec),
          static_cast<long long>(st.st_size)};
}

// Gives four stamps in a fixed order: the user hive, its "-wal" file, then the same two for the
// machine hive. The order matters because two results are compared element by element.
std::vector<Stamp> RegistryStamps() {
  std::vector<Stamp> stamps;
  for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    const std::string file = win32::RegistryHiveFile(hive);
    stamps.push_back(StampOf(file));
    // Stamped separately because a change may show in only one of the two files.
    stamps.push_back(StampOf(file + "-wal"));
  }
  return stamps;
}

// Changes ASCII letters only. The limit of 128 keeps the argument inside the range std::tolower
// accepts, and other characters pass through as they are.
std::u16string Lower(std::u16string s) {
  for (auto& c : s)
    if (c < 128) c = static_cast<char16_t>(std::tolower(c));
  return s;
}

// A locale written as eight (or fewer) hexadecimal digits; 0 when it is not one.
LCID ParseHexLcid(const std::u16string& text) {
  // Eight digits fill the 32 bits of an LCID; a ninth would push the first one out, so longer text
  // is refused rather than cut.
  if (text.empty() || text.size() > 8) return 0;
  LCID v = 0;
  for (char16_t c : text) {
    int d = c >= u'0' && c <= u'9' ? c - u'0'
            : c >= u'a' && c <= u'f' ? c - u'a' + 10
            : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                     : -1;
    // One foreign character rejects the whole text, including a space or the x of a "0x" prefix.
    // Since the text "0" also yields 0, callers cannot tell it from invalid input.
    if (d < 0) return 0;
    // For "00000407" the leading zeros leave v at 0, then it goes 4, 0x40, 0x407.
    v = v * 16 + static_cast<LCID>(d);
  }
  return v;
}

// Collects the string values of one key, not those of its subkeys. Names become lower case so that
// lookups can use fixed literals; if two names become equal, the later one wins.
std::map<std::u16string, std::u16string> ReadValues(HKEY root, LPCWSTR path) {
  std::map<std::u16string, std::u16string> values;
  win32::ScopedHKey key;
  // A key that cannot be opened looks the same to the caller as a key without string values.
  if (RegOpenKeyExW(root, path, 0, KEY_READ, key.receive()) != ERROR_SUCCESS) return values;
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    // The sizes are set again on each pass because RegEnumValueW replaces them with the lengths it
    // found; otherwise a short name would limit the room for the next one.
    DWORD cchName = 256, type = 0;
    BYTE data[1024];
    DWORD cbData = sizeof data - sizeof(WCHAR);
    const LSTATUS rc = RegEnumValueW(key.get(), i, name, &cchName, nullptr, &type, data, &cbData);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    // Skips numbers and binary data, and also values that do not fit the buffers, such as one with
    // more than 1022 bytes of data. REG_EXPAND_SZ text is kept as stored, with its variables
    // unexpanded.
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) continue;
    // cbData counts bytes and may include the terminator. "H:mm" stored with its null gives 10
    // bytes, so 5 units, and the loop below trims them to 4.
    std::u16string text(reinterpret_cast<const char16_t*>(data), cbData / sizeof(WCHAR));
    while (!text.empty() && text.back() == 0) text.pop_back();
    // A key's default value has an empty name and so is stored under the empty string, which is
    // where ReadSettings looks for the system locale.
    values[Lower(std::u16string(name, cchName))] = text;
  }
  return values;
}

// Builds a complete new snapshot without touching the cache. A locale that is absent, malformed or
// not in the table stays 0.
std::shared_ptr<const Settings> ReadSettings() {
  auto s = std::make_shared<Settings>();
  s->overrides = ReadValues(HKEY_CURRENT_USER, u"Control Panel\\International");
  auto it = s->overrides.find(u"locale");
  // The hexadecimal "locale" value comes first. For example "00000407" parses to 0x0407, which has
  // a row of its own and becomes the user's locale.
  if (it != s->overrides.end()) s->user = ResolveSpecific(ParseHexLcid(it->second));
  it = s->overrides.find(u"localename");
  // The name is consulted only when the number gave nothing usable. Searching backwards from
  // position 0 can match only at the start, so this passes over names that begin with "!".
  if (!s->user && it != s->overrides.end() && it->second.rfind(u"!", 0) != 0)
    s->user = ResolveSpecific(LocaleNameToLCID(it->second.c_str(), 0));
  auto system = ReadValues(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Nls\\Locale");
  it = system.find(u"");
  // The system locale has this one source; there is no fallback to a name as there is for the
  // user.
  if (it != system.end()) s->system = ResolveSpecific(ParseHexLcid(it->second));
  return s;
}

}  // namespace

// Writes through count unconditionally, so it must not be null. The array is constant and lives as
// long as the program.
const Entry* Entries(std::size_t* count) {
  *count = std::size(kEntries);
  return kEntries;
}

// Needs an exact match: a bare language such as 0x0007 is not found here and has to go through
// ResolveSpecific first. The pointer refers to the static table and is not the caller's to free.
const Entry* Find(LCID resolved) {
  for (const auto& e : kEntries)
    if (e.lcid == resolved) return &e;
  return nullptr;
}

LCID ResolveSpecific(LCID locale) {
  // Drops the sort bits above the low 16, so 0x00010407 is treated as 0x0407.
  const WORD lang = LANGIDFROMLCID(locale);
  if (Find(lang)) return lang;
  // Sublanguages above 1 name a particular region, so 0x0C09 gives 0 instead of another region's
  // English. Only sublanguages 0 and 1 reach the search below, and a neutral primary language has
  // nothing to search for.
  if (SUBLANGID(lang) > SUBLANG_DEFAULT || PRIMARYLANGID(lang) == LANG_NEUTRAL) return 0;
  // The order of the rows decides the answer: 0x0016 becomes 0x0416 (pt-BR) because that row
  // stands before 0x0816 (pt-PT). A row inserted earlier for the same language would change what
  // the bare language means.
  for (const auto& e : kEntries)  // a language alone: its first locale
    if (PRIMARYLANGID(static_cast<LANGID>(e.lcid)) == PRIMARYLANGID(lang)) return e.lcid;
  return 0;
}

const Names& NamesOf(const Entry& e) {
  static std::mutex lock;
  // Allocated and not freed, so the references handed out stay valid even while static objects are
  // destroyed at exit.
  static auto* built = new std::map<LCID, std::unique_ptr<Names>>;
  // Held while the names are built, so two threads asking for the same locale cannot both build
  // it. A first request for one locale also makes requests for others wait.
  std::lock_guard g(lock);
  // Looking up a new LCID inserts a null pointer, and null means not built yet. The key is the
  // LCID, not the table index, so de-DE and de-CH each get their own copy of the German names.
  auto& slot = (*built)[e.lcid];
  if (!slot) slot = e.namesIndex == kIcuNames ? NamesFromIcu(e) : NamesFromTable(kNameTables[e.namesIndex]);
  return *slot;
}

// Starts as false, so stamps include the coarse second until CurrentSettings has set up a watch.
std::atomic<bool> g_othersCounted{false};

// The settings are read again when the registry changed (this process's writes, and other
// processes' through the watch on the hive files) or the system root changed. Without a watch,
// the hive files' stamps are compared once a second.
std::shared_ptr<const Settings> CurrentSettings() {
  struct Cache {
    std::mutex lock;
    std::string root;
    std::uint64_t changes = 0;
    // The result of the last WatchRegistryHives call. While it is true the stamps are neither
    // taken nor compared.
    bool watched = false;
    std::vector<Stamp> stamps;
    long long checked = 0;  // coarse monotonic seconds
    std::shared_ptr<const Settings> settings;
  };
  // Not freed, so the mutex and the snapshot remain usable by code that runs during program exit.
  static auto* cache = new Cache;
  const char* rootVariable = std::getenv("VELDRA_ROOT");
  // Copied because the text behind getenv may change later, while the cache needs the old value to
  // compare with. An unset variable and an empty one count as the same root.
  const std::string root = rootVariable ? rootVariable : "";
  const std::uint64_t changes = win32::RegistryChangeCount();
  std::lock_guard g(cache->lock);
  long long now = 0;
  // The settings pointer is tested as well because a new cache has a change count of 0 and an
  // empty root, which could match the current values before anything was read.
  if (cache->settings && cache->changes == changes && cache->root == root) {
    if (cache->watched) return cache->settings;
    // The coarse clock costs a fraction of the precise one; a second is all that is needed here.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    now = static_cast<long long>(ts.tv_sec);
    // With checked at 10, calls at second 10 return at once and the first call at 11 looks at the
    // files.
    if (now - cache->checked < 1) return cache->settings;
    // Set before the comparison, so unchanged files are not looked at again until the next second.
    cache->checked = now;
    std::vector<Stamp> stamps = RegistryStamps();
    if (stamps == cache->stamps) return cache->settings;
  }
  // The watch first, then the count, then the values: a change while reading is counted after
  // what was read, so the next call reads again.
  if (!cache->watched || cache->root != root) cache->watched = win32::WatchRegistryHives();
  // The release store pairs with the acquire load in CurrentStamp. From here on stamps leave out
  // the second if the watch is in place, or keep it if not.
  g_othersCounted.store(cache->watched, std::memory_order_release);
  // If the count is 7 here and a write during ReadSettings makes it 8, the next call finds 7 and 8
  // unequal and reads again.
  cache->changes = win32::RegistryChangeCount();
  cache->root = root;
  // Taken before the values for the same reason: a file written between the two steps then differs
  // from its stored stamp at the next look.
  if (!cache->watched) cache->stamps = RegistryStamps();
  // Replaces the pointer and leaves the old snapshot unchanged, so callers still holding it can go
  // on reading it without the lock.
  cache->settings = ReadSettings();
  return cache->settings;
}

LCID CurrentUserSetting() {
  // The same conditions as CurrentSettings: the registry's changes and the root (and, without a
  // watch on the hive files, the coarse second).
  thread_local SettingsStamp stamp;
  // Valid only together with the stamp above. Both belong to the thread, so they need no lock.
  thread_local LCID user = 0;
  // Taken before the settings are read. A change in between leaves an older stamp beside a newer
  // value, which costs one more read; the opposite order could keep an outdated value under a
  // current stamp.
  const SettingsStamp now = CurrentStamp();
  // A new thread's stamp has a change count with all bits set, so its first call normally gets
  // here. When that call also establishes the watch, the next stamp has second -1 instead of the
  // clock's value, so the branch is taken once more before the result settles.
  if (!(now == stamp)) {
    user = CurrentSettings()->user;
    stamp = now;
  }
  return user;
}

// The returned name is a key for Settings::overrides, so the literals must be lower case to match
// what Lower produced in ReadValues.
const char16_t* OverrideName(LCTYPE type) {
  static const struct {
    LCTYPE type;
    const char16_t* name;
  } kOverrides[] = {
      {LOCALE_SSHORTDATE, u"sshortdate"},   {LOCALE_SLONGDATE, u"slongdate"},
      {LOCALE_STIMEFORMAT, u"stimeformat"}, {LOCALE_SYEARMONTH, u"syearmonth"},
      {LOCALE_SDATE, u"sdate"},             {LOCALE_STIME, u"stime"},
      {LOCALE_ITIME, u"itime"},             {LOCALE_S1159, u"s1159"},
      {LOCALE_S2359, u"s2359"},             {LOCALE_SDECIMAL, u"sdecimal"},
      {LOCALE_STHOUSAND, u"sthousand"},     {LOCALE_SGROUPING, u"sgrouping"},
      {LOCALE_IDIGITS, u"idigits"},         {LOCALE_ILZERO, u"ilzero"},
      {LOCALE_INEGNUMBER, u"inegnumber"},   {LOCALE_SNEGATIVESIGN, u"snegativesign"},
      {LOCALE_SPOSITIVESIGN, u"spositivesign"}, {LOCALE_SLIST, u"slist"},
      {LOCALE_IMEASURE, u"imeasure"},       {LOCALE_SCURRENCY, u"scurrency"},
      {LOCALE_SMONDECIMALSEP, u"smondecimalsep"}, {LOCALE_SMONTHOUSANDSEP, u"smonthousandsep"},
      {LOCALE_SMONGROUPING, u"smongrouping"}, {LOCALE_ICURRDIGITS, u"icurrdigits"},
      {LOCALE_ICURRENCY, u"icurrency"},     {LOCALE_INEGCURR, u"inegcurr"},
      {LOCALE_IFIRSTDAYOFWEEK, u"ifirstdayofweek"}, {LOCALE_IFIRSTWEEKOFYEAR, u"ifirstweekofyear"},
      {LOCALE_ICALENDARTYPE, u"icalendartype"},
  };
  // The comparison covers the whole value, so a caller has to remove flags such as
  // LOCALE_NOUSEROVERRIDE first; with one still set, the item is not found.
  for (const auto& o : kOverrides)
    if (o.type == type) return o.name;
  // Null means that the item has no registry override, so its value can come only from elsewhere,
  // such as the table row.
  return nullptr;
}

}  // namespace win32::locale_detail
