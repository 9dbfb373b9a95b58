/*
 * Tests the queries about locales: identifiers and names, items such as day names and separators,
 * defaults, user overrides, buffer rules, enumerations and the settings kept for each thread.
 * Expected data comes from fixed tables and from Babel, run through Python, with the agreed
 * differences listed. Tests on the fixture start from an empty registry, and those about defaults
 * and overrides write a setting and read it back. Enumeration callbacks are plain function
 * pointers, so they collect results through static variables. Thread settings are checked against
 * a second thread or made on a thread of their own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "locale_fixture.h"
#include "testing/python_tool.h"
#include "testing/wait.h"
#include "win32/codepage.h"
#include "win32/datefmt.h"
#include "win32/errors.h"
#include "win32/resources.h"

namespace {

// Identifiers and names as the public documentation of the LCID constants gives them.
const struct {
  LCID lcid;
  const char* name;
} kDocumentedLocales[] = {
    {0x0409, "en-US"}, {0x0809, "en-GB"}, {0x0407, "de-DE"}, {0x0C07, "de-AT"}, {0x0807, "de-CH"},
    {0x040C, "fr-FR"}, {0x100C, "fr-CH"}, {0x0410, "it-IT"}, {0x0810, "it-CH"}, {0x0C0A, "es-ES"},
    {0x0413, "nl-NL"}, {0x0416, "pt-BR"}, {0x0415, "pl-PL"}, {0x0405, "cs-CZ"}, {0x0406, "da-DK"},
    {0x041D, "sv-SE"}, {0x0414, "nb-NO"}, {0x040B, "fi-FI"}, {0x040E, "hu-HU"}, {0x041F, "tr-TR"},
    {0x0419, "ru-RU"}, {0x0411, "ja-JP"}, {0x0804, "zh-CN"},
};

TEST_F(LocaleTest, IdentifiersAndNamesMatchTheDocumentedTable) {
  // The sub-language sits above the ten bits of the primary language: 3 * 0x400 + 7 is 0x0C07.
  static_assert(MAKELANGID(LANG_GERMAN, 3) == 0x0C07 && PRIMARYLANGID(0x0C07) == LANG_GERMAN &&
                SUBLANGID(0x0C07) == 3 && MAKELCID(0x0407, SORT_DEFAULT) == 0x0407);
  for (const auto& l : kDocumentedLocales) {
    WCHAR name[LOCALE_NAME_MAX_LENGTH];
    ASSERT_EQ(LCIDToLocaleName(l.lcid, name, LOCALE_NAME_MAX_LENGTH, 0),
              static_cast<int>(std::strlen(l.name)) + 1)
        << l.name;
    EXPECT_EQ(win32::Utf16ToUtf8(name), l.name);
    // Name to identifier and back must agree, as must the name put together from its ISO language
    // and country codes.
    EXPECT_EQ(LocaleNameToLCID(win32::Utf8ToUtf16(l.name).c_str(), 0), l.lcid) << l.name;
    EXPECT_EQ(Info(l.lcid, LOCALE_SNAME), l.name);
    EXPECT_EQ(Info(l.lcid, LOCALE_SISO639LANGNAME) + "-" + Info(l.lcid, LOCALE_SISO3166CTRYNAME), l.name);
  }
  // Case and an underscore for the hyphen don't matter. A language alone becomes its default
  // locale, 0x0407 for "de", unless neutral names are allowed, which gives 0x0007.
  EXPECT_EQ(LocaleNameToLCID(u"DE_at", 0), 0x0C07u);
  EXPECT_EQ(LocaleNameToLCID(u"de", 0), 0x0407u);
  EXPECT_EQ(LocaleNameToLCID(u"de", LOCALE_ALLOW_NEUTRAL_NAMES), 0x0007u);
  EXPECT_EQ(LocaleNameToLCID(u"", 0), LOCALE_INVARIANT);
  EXPECT_EQ(LocaleNameToLCID(u"xx-YY", 0), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Info(0x0407, LOCALE_SENGLANGUAGE), "German");
  EXPECT_EQ(Info(0x0407, LOCALE_SNATIVELANGNAME), "Deutsch");
  EXPECT_EQ(Info(0x0C07, LOCALE_SENGCOUNTRY), "Austria");
  EXPECT_EQ(Info(0x0407, LOCALE_SLANGUAGE), "German (Germany)");  // in the interface language
  EXPECT_EQ(Info(0x0C07, LOCALE_ILANGUAGE), "0c07");
  // The ANSI and the OEM code page are separate items: 1251 and 866 for Russian.
  EXPECT_EQ(Info(0x0419, LOCALE_IDEFAULTANSICODEPAGE), "1251");
  EXPECT_EQ(Info(0x0419, LOCALE_IDEFAULTCODEPAGE), "866");
  EXPECT_EQ(Info(0x0409, LOCALE_IMEASURE), "1");
  EXPECT_EQ(Info(0x0809, LOCALE_IMEASURE), "0");
  EXPECT_EQ(Info(0x0007, LOCALE_SNAME), "de-DE");  // a language alone: its first locale
  EXPECT_EQ(Info(0x4007, LOCALE_SNAME), "<error 87>");  // no such sub-language
}

// Babel's CLDR data is the judge of the names, the first day of the week and the separators.
// Where the locale keeps the form its users have always seen, the difference is listed here.
const struct {
  // Babel's form with an underscore, compared with the first cell of a row.
  const char* locale;
  // One of the row kinds the script below prints.
  const char* kind;
  const char* why;
} kKnownDifferences[] = {
    {"da_DK", "sdays", "ICU's newer CLDR adds a dot (s\u00f8n.) that babel's lacks"},
    {"de_CH", "grp", "apostrophe U+0027 for thousands, not CLDR's U+2019"},
    {"it_CH", "grp", "apostrophe U+0027 for thousands, not CLDR's U+2019"},
    {"fr_CH", "grp", "apostrophe U+0027 for thousands, not CLDR's U+202F"},
    {"fr_CH", "dec", "point as the decimal sign, as Swiss French amounts are written"},
    {"fr_FR", "grp", "no-break space U+00A0, not CLDR's narrow U+202F (fonts and code pages lack it)"},
    {"en_GB", "smonths", "Sep, not CLDR's Sept"},
    {"es_ES", "sdays", "abbreviations with a dot (lun.)"},
    {"es_ES", "smonths", "abbreviations with a dot (ene.), sep not sept"},
    {"nl_NL", "smonths", "abbreviations without a dot (jan, mrt)"},
    {"pt_BR", "sdays", "abbreviations without a dot (seg)"},
    {"pt_BR", "smonths", "abbreviations without a dot (fev)"},
    {"ru_RU", "sdays", "capitalised two-letter abbreviations (Пн)"},
    {"ru_RU", "smonths", "three letters without a dot (янв)"},
    {"zh_CN", "first", "Monday, the first day of the week in China's calendars"},
};

TEST_F(LocaleTest, NamesAndSeparatorsAgreeWithBabel) {
  std::ostringstream ids;
  for (const auto& l : kDocumentedLocales) {
    std::string id = l.name;
    // The names in the table start with a two-letter language, so the separator is at index 2.
    // Babel's parser expects an underscore there.
    id[2] = '_';
    ids << id << ' ';
  }
  // Prints one line for each locale and kind, as name|kind|value|value. Babel counts days from
  // Monday as 0, so (i + 6) % 7 starts the row with Sunday: i = 0 gives 6.
  const std::string out = testing_support::RunPython(
      "from babel import Locale\n"
      "for n in '" + ids.str() + "'.split():\n"
      "    l = Locale.parse(n)\n"
      "    sa, f = l.days['stand-alone'], l.months['format']\n"
      "    rows = {'days': [sa['wide'][(i + 6) % 7] for i in range(7)],\n"
      "            'sdays': [sa['abbreviated'][(i + 6) % 7] for i in range(7)],\n"
      "            'months': [l.months['stand-alone']['wide'][i] for i in range(1, 13)],\n"
      "            'smonths': [l.months['stand-alone']['abbreviated'][i] for i in range(1, 13)],\n"
      "            'gmonths': [f['wide'][i] for i in range(1, 13)],\n"
      "            'first': [str(l.first_week_day)],\n"
      "            'dec': [l.number_symbols['decimal']], 'grp': [l.number_symbols['group']]}\n"
      "    for k, v in rows.items(): print(n + '|' + k + '|' + '|'.join(v))\n");
  ASSERT_FALSE(out.empty()) << "needs python3-babel";
  // Differences found, listed or not, so that the last loop can spot a list entry that no longer
  // holds.
  std::set<std::pair<std::string, std::string>> differing;
  std::istringstream lines(out);
  std::string line;
  int rows = 0;
  while (std::getline(lines, line)) {
    std::vector<std::string> f;
    std::stringstream cells(line);
    for (std::string c; std::getline(cells, c, '|');) f.push_back(c);
    ASSERT_GE(f.size(), 3u) << line;
    std::string name = f[0];
    name[2] = '-';
    const LCID lcid = LocaleNameToLCID(win32::Utf8ToUtf16(name).c_str(), 0);
    const std::string& kind = f[1];
    std::vector<std::string> ours;
    // The first two cells are the name and kind, so value i stands in cell i + 2 and the loop asks
    // for as many items as Babel gave.
    for (std::size_t i = 0; i + 2 < f.size(); ++i) {
      const auto n = static_cast<LCTYPE>(i);
      // LOCALE_SDAYNAME1 is Monday, so the same shift starts with Sunday as in the script.
      if (kind == "days") ours.push_back(Info(lcid, LOCALE_SDAYNAME1 + (n + 6) % 7));
      if (kind == "sdays") ours.push_back(Info(lcid, LOCALE_SABBREVDAYNAME1 + (n + 6) % 7));
      if (kind == "months") ours.push_back(Info(lcid, LOCALE_SMONTHNAME1 + n));
      if (kind == "smonths") ours.push_back(Info(lcid, LOCALE_SABBREVMONTHNAME1 + n));
      if (kind == "gmonths") ours.push_back(Info(lcid, (LOCALE_SMONTHNAME1 + n) | LOCALE_RETURN_GENITIVE_NAMES));
      // Both sides count from Monday as 0, so Sunday reads "6".
      if (kind == "first") ours.push_back(Info(lcid, LOCALE_IFIRSTDAYOFWEEK));
      if (kind == "dec") ours.push_back(Info(lcid, LOCALE_SDECIMAL));
      if (kind == "grp") ours.push_back(Info(lcid, LOCALE_STHOUSAND));
    }
    ++rows;
    const std::vector<std::string> theirs(f.begin() + 2, f.end());
    if (ours == theirs) continue;
    differing.insert({f[0], kind});
    bool listed = false;
    for (const auto& d : kKnownDifferences) listed = listed || (f[0] == d.locale && kind == d.kind);
    std::string a, b;
    for (const auto& s : ours) a += s + " ";
    for (const auto& s : theirs) b += s + " ";
    EXPECT_TRUE(listed) << f[0] << " " << kind << ": ours " << a << "\n babel " << b;
  }
  // Eight kinds for 23 locales make 184 rows; fewer would mean that a locale or kind went
  // unchecked.
  EXPECT_EQ(rows, static_cast<int>(std::size(kDocumentedLocales)) * 8);
  for (const auto& d : kKnownDifferences)  // the list stays true
    EXPECT_TRUE(differing.count({d.locale, d.kind})) << d.locale << " " << d.kind << " agrees now";
}

TEST_F(LocaleTest, DefaultsComeFromTheRegistry) {
  // The registry is empty, so both come from the module defaults the fixture set.
  EXPECT_EQ(GetUserDefaultLCID(), 0x0409u);
  EXPECT_EQ(GetSystemDefaultLCID(), 0x0409u);
  SetIntl(u"Locale", u"00000407");
  EXPECT_EQ(GetUserDefaultLCID(), 0x0407u);
  EXPECT_EQ(GetUserDefaultLangID(), 0x0407);
  EXPECT_EQ(GetUserDefaultUILanguage(), 0x0409);  // the interface language is another setting
  EXPECT_EQ(Info(LOCALE_USER_DEFAULT, LOCALE_SDAYNAME1), "Montag");
  // LOCALE_NEUTRAL stands for the user's locale here, and a thread that has set none of its own
  // reports it as well.
  EXPECT_EQ(Info(LOCALE_NEUTRAL, LOCALE_SNAME), "de-DE");
  EXPECT_EQ(GetThreadLocale(), 0x0407u);
  SetIntl(u"Locale", u"not a number");  // a broken value falls back to the name
  SetIntl(u"LocaleName", u"sv-SE");
  EXPECT_EQ(GetUserDefaultLCID(), 0x041Du);
  // The system's locale has its own key under HKEY_LOCAL_MACHINE, so the Swedish value written for
  // the user has no part in it.
  SetIntl(u"", u"0000040C", HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Nls\\Locale");
  EXPECT_EQ(GetSystemDefaultLCID(), 0x040Cu);
  EXPECT_EQ(GetSystemDefaultLangID(), 0x040C);
  EXPECT_EQ(Info(LOCALE_SYSTEM_DEFAULT, LOCALE_SMONTHNAME2), "f\xc3\xa9vrier");
}

// Another process's writes reach this one without a write of its own: the user's locale (and a
// comparison in it, whose collator this thread keeps) and the system's.
TEST_F(LocaleTest, AnotherProcessChangingTheLocalesTakesEffect) {
  const std::string tool = VELDRA_REG_TOOL;
  SetIntl(u"Locale", u"00000407");
  SetIntl(u"", u"00000407", HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Nls\\Locale");
  // Reading the locale and comparing first makes the process work with the German state, which the
  // outside write then has to replace.
  ASSERT_EQ(GetUserDefaultLCID(), 0x0407u);
  // German sorts "ä" with "a", Swedish after "z".
  EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, u"\u00e4", -1, u"z", -1), CSTR_LESS_THAN);
  // Runs the registry tool as a separate process, so no registry write of this one announces the
  // change.
  ASSERT_EQ(std::system((tool + " set 'HKCU\\Control Panel\\International' Locale 0000041D").c_str()), 0);
  // Polled because the change may take a moment to be noticed; the comparison afterwards must
  // follow Swedish order without further waiting.
  EXPECT_TRUE(testing_support::PollUntil([] { return GetUserDefaultLCID() == 0x041Du; }));
  EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, u"\u00e4", -1, u"z", -1), CSTR_GREATER_THAN);
  EXPECT_EQ(GetSystemDefaultLCID(), 0x0407u);
  ASSERT_EQ(std::system((tool + " set 'HKLM\\SYSTEM\\CurrentControlSet\\Control\\Nls\\Locale' '' 0000040C").c_str()),
            0);
  EXPECT_TRUE(testing_support::PollUntil([] { return GetSystemDefaultLCID() == 0x040Cu; }));
}

TEST_F(LocaleTest, UserOverridesApplyToTheUsersLocaleOnly) {
  SetIntl(u"Locale", u"00000407");
  SetIntl(u"sShortDate", u"yyyy-MM-dd");
  SetIntl(u"iFirstDayOfWeek", u"6");
  EXPECT_EQ(Info(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE), "yyyy-MM-dd");
  EXPECT_EQ(Info(0x0407, LOCALE_SSHORTDATE), "yyyy-MM-dd");  // the user's locale by number too
  EXPECT_EQ(Info(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE | LOCALE_NOUSEROVERRIDE), "dd.MM.yyyy");
  // Austria isn't the user's locale, so its own pattern stands.
  EXPECT_EQ(Info(0x0C07, LOCALE_SSHORTDATE), "dd.MM.yyyy");
  EXPECT_EQ(Info(LOCALE_USER_DEFAULT, LOCALE_IFIRSTDAYOFWEEK), "6");

  // The fields run year, month, day of week, day, so this is 5 March 2024.
  const SYSTEMTIME date{2024, 3, 0, 5, 14, 7, 9, 0};
  WCHAR buf[64];
  ASSERT_GT(GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &date, nullptr, buf, 64), 0);
  EXPECT_EQ(std::u16string(buf), u"2024-03-05");
  ASSERT_GT(GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE | LOCALE_NOUSEROVERRIDE, &date, nullptr, buf, 64), 0);
  EXPECT_EQ(std::u16string(buf), u"05.03.2024");

  std::vector<std::u16string> seen;
  // The callback is a plain function pointer and can't capture seen, so it reaches the list
  // through a static pointer.
  static std::vector<std::u16string>* sink;
  sink = &seen;
  ASSERT_TRUE(EnumDateFormatsW([](LPWSTR p) { sink->push_back(p); return TRUE; }, LOCALE_USER_DEFAULT, DATE_SHORTDATE));
  // The override comes first, then the locale's own pattern.
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"yyyy-MM-dd", u"dd.MM.yyyy"}));
}

TEST_F(LocaleTest, BufferRulesAndErrors) {
  // With no buffer and a count of 0 the call returns the room needed: eight letters and the
  // terminator.
  const int needed = GetLocaleInfoW(0x0407, LOCALE_SDAYNAME3, nullptr, 0);  // "Mittwoch"
  EXPECT_EQ(needed, 9);
  WCHAR buf[16];
  DWORD number = 0;
  const struct {
    LCID lcid;
    LCTYPE type;
    LPWSTR out;
    // In WCHARs, also for a number: a DWORD fills two, so a count of 1 is too small.
    int cch;
    int result;
    // 0 where the call succeeds, since a success must leave the cleared last error as it was.
    DWORD error;
  } cases[] = {
      {0x0407, LOCALE_SDAYNAME3, buf, 9, 9, 0},
      {0x0407, LOCALE_SDAYNAME3, buf, 8, 0, ERROR_INSUFFICIENT_BUFFER},
      {0x0407, LOCALE_SDAYNAME3, buf, -1, 0, ERROR_INVALID_PARAMETER},
      {0x0407, LOCALE_SDAYNAME3, nullptr, 9, 0, ERROR_INVALID_PARAMETER},
      {0x0407, 0x7777, buf, 16, 0, ERROR_INVALID_FLAGS},
      {0x9999, LOCALE_SDAYNAME3, buf, 16, 0, ERROR_INVALID_PARAMETER},
      {0x0407, LOCALE_SDECIMAL | LOCALE_RETURN_NUMBER, buf, 16, 0, ERROR_INVALID_FLAGS},
      {0x0407, LOCALE_IFIRSTDAYOFWEEK | LOCALE_RETURN_NUMBER, nullptr, 0, 2, 0},
      {0x0407, LOCALE_IFIRSTDAYOFWEEK | LOCALE_RETURN_NUMBER, reinterpret_cast<LPWSTR>(&number), 1, 0,
       ERROR_INSUFFICIENT_BUFFER},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(GetLocaleInfoW(c.lcid, c.type, c.out, c.cch), c.result) << std::hex << c.type << " " << c.cch;
    EXPECT_EQ(GetLastError(), c.error) << std::hex << c.type << " " << c.cch;
  }
  // Text from the first row, still whole after the failed calls that got the same buffer.
  EXPECT_EQ(std::u16string(buf), u"Mittwoch");
  // A value that can't be the right answer, so a call that reports success without writing shows
  // up.
  number = 99;
  ASSERT_EQ(GetLocaleInfoW(0x0409, LOCALE_IFIRSTDAYOFWEEK | LOCALE_RETURN_NUMBER, reinterpret_cast<LPWSTR>(&number), 2), 2);
  EXPECT_EQ(number, 6u);
  ASSERT_EQ(GetLocaleInfoW(0x0C07, LOCALE_ILANGUAGE | LOCALE_RETURN_NUMBER, reinterpret_cast<LPWSTR>(&number), 2), 2);
  EXPECT_EQ(number, 0x0C07u);

  char narrow[16];  // the locale's ANSI code page: 1250 for Czech
  // Two bytes and the terminator; in code page 1250 the byte E8 is č.
  ASSERT_EQ(GetLocaleInfoA(0x0405, LOCALE_SCURRENCY, narrow, 16), 3);
  EXPECT_STREQ(narrow, "K\xe8");
  EXPECT_EQ(GetLocaleInfoA(0x0405, LOCALE_SCURRENCY, narrow, 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  ASSERT_EQ(GetLocaleInfoEx(u"sv-SE", LOCALE_SMONTHNAME1, buf, 16), 8);
  EXPECT_EQ(std::u16string(buf), u"januari");
  ASSERT_GT(GetLocaleInfoEx(LOCALE_NAME_INVARIANT, LOCALE_SSHORTDATE, buf, 16), 0);
  EXPECT_EQ(std::u16string(buf), u"MM/dd/yyyy");
  EXPECT_EQ(GetLocaleInfoEx(u"xx-XX", LOCALE_SSHORTDATE, buf, 16), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(LocaleTest, GenitiveMonthsFollowADayNumber) {
  // Polish has a second form of the month for use beside a day number; German has one form, so the
  // flag changes nothing there.
  EXPECT_EQ(Info(0x0415, LOCALE_SMONTHNAME1), "stycze\xc5\x84");
  EXPECT_EQ(Info(0x0415, LOCALE_SMONTHNAME1 | LOCALE_RETURN_GENITIVE_NAMES), "stycznia");
  EXPECT_EQ(Info(0x0407, LOCALE_SMONTHNAME1 | LOCALE_RETURN_GENITIVE_NAMES), "Januar");
  // 5 January 2024 was a Friday, yet the day of week is given as 0: the Austrian text below shows
  // that the name is worked out from the date.
  const SYSTEMTIME date{2024, 1, 0, 5, 0, 0, 0, 0};
  WCHAR buf[64];
  ASSERT_GT(GetDateFormatW(0x0415, DATE_LONGDATE, &date, nullptr, buf, 64), 0);
  EXPECT_EQ(win32::Utf16ToUtf8(buf), "5 stycznia 2024");
  ASSERT_GT(GetDateFormatW(0x0C07, DATE_LONGDATE, &date, nullptr, buf, 64), 0);
  EXPECT_EQ(win32::Utf16ToUtf8(buf), "Freitag, 5. J\xc3\xa4nner 2024");
}

TEST_F(LocaleTest, ThreadLocaleAndInterfaceLanguageStayOnTheirThread) {
  HMODULE self = win32::MainModule();
  win32::RegisterStrings(self, {{59001, 0x0409, u"Close"}, {59001, 0x0407, u"Schlie\u00dfen"}});
  // One byte each, so the value read back tells which language's dialog was found; observe gives 0
  // for none.
  static const BYTE kEnglish[] = {1}, kGerman[] = {2};
  const win32::ResourceEntry dialogs[] = {{RT_DIALOG, MAKEINTRESOURCEW(590), 0x0409, kEnglish, 1},
                                          {RT_DIALOG, MAKEINTRESOURCEW(590), 0x0407, kGerman, 1}};
  win32::RegisterResources(self, dialogs, 2);
  auto observe = [self](LCID& locale, std::u16string& text, BYTE& dialog) {
    locale = GetThreadLocale();
    WCHAR buf[32];
    LoadStringW(self, 59001, buf, 32);
    text = buf;
    HRSRC r = FindResourceW(self, MAKEINTRESOURCEW(590), RT_DIALOG);
    dialog = r ? *static_cast<const BYTE*>(LockResource(LoadResource(self, r))) : 0;
  };

  ASSERT_TRUE(SetThreadLocale(0x041D));
  EXPECT_EQ(SetThreadUILanguage(0x0407), 0x0407);
  EXPECT_EQ(GetThreadUILanguage(), 0x0407);
  LCID here, there;
  std::u16string hereText, thereText;
  BYTE hereDialog, thereDialog;
  observe(here, hereText, hereDialog);
  // Joined before the checks, so its results are complete. The new thread has set nothing and sees
  // the defaults.
  std::thread([&] { observe(there, thereText, thereDialog); }).join();
  EXPECT_EQ(here, 0x041Du);
  EXPECT_EQ(hereText, u"Schlie\u00dfen");
  EXPECT_EQ(hereDialog, 2);
  EXPECT_EQ(there, 0x0409u);
  EXPECT_EQ(thereText, u"Close");
  EXPECT_EQ(thereDialog, 1);
  EXPECT_EQ(Info(LOCALE_USER_DEFAULT, LOCALE_SNAME), "en-US");  // the user's default stays

  // A refused value returns failure and leaves the thread's Swedish locale in place.
  EXPECT_FALSE(SetThreadLocale(0x9999));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(SetThreadUILanguage(0x9999), 0);
  EXPECT_EQ(GetThreadLocale(), 0x041Du);

  // CP_THREAD_ACP follows the thread's locale; CP_ACP stays the process's page.
  const auto threadPage = [] {
    // The pair holds this thread's page and that of a fresh thread, which has set no locale.
    UINT page = 0;
    std::thread([&] { page = win32::ResolveCodePage(CP_THREAD_ACP); }).join();
    return std::make_pair(win32::ResolveCodePage(CP_THREAD_ACP), page);
  };
  for (const auto& [locale, page] : {std::pair<LCID, UINT>{0x0419, 1251}, {0x041F, 1254}, {0x041D, 1252}}) {
    ASSERT_TRUE(SetThreadLocale(locale));
    EXPECT_EQ(threadPage(), std::make_pair(page, GetACP())) << locale;
    // 0xCF is outside ASCII, so its meaning depends on the page: П in 1251, Ï in 1252.
    EXPECT_EQ(win32::MultiByteToWide("\xCF", CP_THREAD_ACP), win32::MultiByteToWide("\xCF", page)) << locale;
  }
  EXPECT_EQ(win32::ResolveCodePage(CP_ACP), GetACP());
  ASSERT_TRUE(SetThreadLocale(LOCALE_USER_DEFAULT));
  EXPECT_EQ(win32::ResolveCodePage(CP_THREAD_ACP), GetACP());
  // Registered for the main module and not tied to the fixture, so the test takes them out itself.
  win32::ClearResources(self);
  win32::ClearStrings(self);
}

TEST_F(LocaleTest, Enumerations) {
  static std::vector<std::u16string> seen;
  seen.clear();
  ASSERT_TRUE(EnumSystemLocalesW([](LPWSTR id) { seen.push_back(id); return TRUE; }, LCID_SUPPORTED));
  // More locales than the table's may be supported, so the table is a lower bound.
  EXPECT_GE(seen.size(), std::size(kDocumentedLocales));
  for (const auto& l : kDocumentedLocales) {
    char id[9];
    std::snprintf(id, sizeof id, "%08X", static_cast<unsigned>(l.lcid));
    EXPECT_NE(std::find(seen.begin(), seen.end(), win32::Utf8ToUtf16(id)), seen.end()) << id;
  }
  seen.clear();
  EnumSystemLocalesW([](LPWSTR id) { seen.push_back(id); return FALSE; }, LCID_INSTALLED);
  EXPECT_EQ(seen.size(), 1u);  // FALSE stops

  seen.clear();
  ASSERT_TRUE(EnumTimeFormatsW([](LPWSTR p) { seen.push_back(p); return TRUE; }, 0x0409, TIME_NOSECONDS));
  EXPECT_EQ(seen, std::vector<std::u16string>{u"h:mm tt"});
  seen.clear();
  // Both calendar calls append to one list. CAL_SDAYNAME1 is Monday, so adding 6 in the second
  // gives Sunday.
  ASSERT_TRUE(EnumCalendarInfoW([](LPWSTR p) { seen.push_back(p); return TRUE; }, 0x0C07, CAL_GREGORIAN,
                                CAL_SMONTHNAME1));
  ASSERT_TRUE(EnumCalendarInfoW([](LPWSTR p) { seen.push_back(p); return TRUE; }, 0x0407, ENUM_ALL_CALENDARS,
                                CAL_SDAYNAME1 + 6));
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"J\u00e4nner", u"Sonntag"}));

  EXPECT_FALSE(EnumDateFormatsW([](LPWSTR) { return TRUE; }, 0x0407, DATE_SHORTDATE | DATE_LONGDATE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
  EXPECT_FALSE(EnumTimeFormatsW([](LPWSTR) { return TRUE; }, 0x9999, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // 2 is refused as a calendar for the German locale, as a bad parameter and not as bad flags.
  EXPECT_FALSE(EnumCalendarInfoW([](LPWSTR) { return TRUE; }, 0x0407, 2, CAL_SMONTHNAME1));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace

// The thread's preferred interface languages in both forms, the first one as the interface
// language, the size asked first and a short buffer, and lists refused whole.
TEST(PreferredUiLanguages, ListsByNameAndIdOnTheirThread) {
  // A thread of its own, so the preferred list ends with it and other tests don't inherit it.
  std::thread([] {
    ULONG count = 0, size = 0;
    // The literal is split because \0 directly before 040C would be read as a longer octal escape.
    // The literal's own terminator ends the list.
    ASSERT_TRUE(SetThreadPreferredUILanguages(MUI_LANGUAGE_ID, u"0407\0" u"040C\0", &count));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(GetThreadUILanguage(), 0x0407);
    ASSERT_TRUE(GetThreadPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size));
    EXPECT_EQ(size, 13u);  // "de-DE", "fr-FR", each terminated, and the list's end
    WCHAR small[4];
    ULONG smallSize = 4;
    EXPECT_FALSE(GetThreadPreferredUILanguages(MUI_LANGUAGE_NAME, &count, small, &smallSize));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    WCHAR names[16];
    // size still holds 13 from the query, which is exactly enough.
    ASSERT_TRUE(GetThreadPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names, &size));
    // Built with a length, since the text contains terminators that would end a plain conversion.
    EXPECT_EQ(std::u16string(names, size), std::u16string(u"de-DE\0fr-FR\0\0", 13));
    WCHAR ids[16];
    size = 16;
    ASSERT_TRUE(GetThreadPreferredUILanguages(MUI_LANGUAGE_ID, &count, ids, &size));
    EXPECT_EQ(std::u16string(ids, size), std::u16string(u"0407\0" u"040C\0\0", 11));

    // An unknown name refuses the list even when a good one stands before it. Below, an identifier
    // needs its four digits, and the two forms can't be combined.
    for (const char16_t* bad : {u"xx-YY\0", u"de-DE\0nonsense\0"})
      EXPECT_FALSE(SetThreadPreferredUILanguages(MUI_LANGUAGE_NAME, bad, &count));
    EXPECT_FALSE(SetThreadPreferredUILanguages(MUI_LANGUAGE_ID, u"407\0", &count));
    EXPECT_FALSE(SetThreadPreferredUILanguages(MUI_LANGUAGE_ID | MUI_LANGUAGE_NAME, u"0407\0", &count));
    EXPECT_EQ(GetThreadUILanguage(), 0x0407);  // a refused list changes nothing

    // A null list clears the thread's choice, leaving a count of 0.
    ASSERT_TRUE(SetThreadPreferredUILanguages(MUI_LANGUAGE_NAME, nullptr, &count));
    EXPECT_EQ(count, 0u);
    size = 16;
    ASSERT_TRUE(GetThreadPreferredUILanguages(MUI_LANGUAGE_ID | MUI_THREAD_LANGUAGES, &count, ids, &size));
    EXPECT_EQ(count, 1u);  // the interface language alone
    char expected[8];
    // Formatted from GetThreadUILanguage, so the test holds whatever language the thread falls
    // back to.
    std::snprintf(expected, sizeof expected, "%04X", GetThreadUILanguage());
    EXPECT_EQ(std::u16string(ids, 4), std::u16string(expected, expected + 4));
  }).join();
}
