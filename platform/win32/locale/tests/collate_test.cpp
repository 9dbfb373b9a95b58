/*
 * Tests string comparison, sort keys and character mapping under different locales and flags. A
 * list of names is sorted twice, by direct comparison and by sort key, and both results must fit
 * the same expected groups, so the two ways of ordering are held to each other. Table tests then
 * go through flags, buffer sizes and refused arguments. The user's locale is set through the
 * fixture's registry helper and the thread's through SetThreadLocale, which the fixture resets
 * after the test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "locale_fixture.h"
#include "win32/errors.h"

namespace {

// Forty names with umlauts, accents, case and width differences; each expected order lists
// groups of names that compare equal without regard to case (and width).
const std::vector<std::u16string> kNames = {
    u"Zebra", u"\u00d6l", u"Aachen", u"Stra\u00dfe", u"\u00c4hre", u"Mueller", u"Ofen", u"Ahorn",
    u"\u00c4pfel", u"M\u00fcller", u"Osten", u"aachen", u"Apfel", u"MULL", u"M\u00dcLLER", u"Strasse",
    u"Strau\u00df", u"\u00c9clair", u"Eber", u"Ecke", u"\uff22\uff45\uff52\uff4c\uff49\uff4e", u"Berlin",
    u"berlin", u"B\u00e4r", u"Bar", u"Barsch", u"\u00dcbel", u"Ufer", u"Ulm", u"K\u00f6ln", u"Kohl",
    u"Konrad", u"G\u00f6ttingen", u"Gotha", u"G\u00fctersloh", u"Z\u00fcrich", u"Zug", u"D\u00fcrer",
    u"Duden", u"D\u00fcsseldorf"};

using Groups = std::vector<std::vector<std::u16string>>;

// German dictionary order: a letter with umlaut or accent sorts with its base letter, after it
// when the words are otherwise equal; \u00df as ss, after it.
const Groups kGerman = {
    {u"Aachen", u"aachen"}, {u"Ahorn"}, {u"\u00c4hre"}, {u"Apfel"}, {u"\u00c4pfel"}, {u"Bar"},
    {u"B\u00e4r"}, {u"Barsch"}, {u"\uff22\uff45\uff52\uff4c\uff49\uff4e", u"Berlin", u"berlin"},
    {u"Duden"}, {u"D\u00fcrer"}, {u"D\u00fcsseldorf"}, {u"Eber"}, {u"Ecke"}, {u"\u00c9clair"},
    {u"Gotha"}, {u"G\u00f6ttingen"}, {u"G\u00fctersloh"}, {u"Kohl"}, {u"K\u00f6ln"}, {u"Konrad"},
    {u"Mueller"}, {u"MULL"}, {u"M\u00fcller", u"M\u00dcLLER"}, {u"Ofen"}, {u"\u00d6l"}, {u"Osten"},
    {u"Strasse"}, {u"Stra\u00dfe"}, {u"Strau\u00df"}, {u"\u00dcbel"}, {u"Ufer"}, {u"Ulm"}, {u"Zebra"},
    {u"Zug"}, {u"Z\u00fcrich"}};

// Swedish: \u00e5, \u00e4, \u00f6 are letters of their own after z; \u00fc sorts as y.
const Groups kSwedish = {
    {u"Aachen", u"aachen"}, {u"Ahorn"}, {u"Apfel"}, {u"Bar"}, {u"Barsch"},
    {u"\uff22\uff45\uff52\uff4c\uff49\uff4e", u"Berlin", u"berlin"}, {u"B\u00e4r"}, {u"Duden"},
    {u"D\u00fcrer"}, {u"D\u00fcsseldorf"}, {u"Eber"}, {u"Ecke"}, {u"\u00c9clair"}, {u"Gotha"},
    {u"G\u00fctersloh"}, {u"G\u00f6ttingen"}, {u"Kohl"}, {u"Konrad"}, {u"K\u00f6ln"}, {u"Mueller"},
    {u"MULL"}, {u"M\u00fcller", u"M\u00dcLLER"}, {u"Ofen"}, {u"Osten"}, {u"Strasse"}, {u"Stra\u00dfe"},
    {u"Strau\u00df"}, {u"Ufer"}, {u"Ulm"}, {u"\u00dcbel"}, {u"Zebra"}, {u"Zug"}, {u"Z\u00fcrich"},
    {u"\u00c4hre"}, {u"\u00c4pfel"}, {u"\u00d6l"}};

// Returns the raw CSTR_ code, or 0 for failure, so callers compare with a named code and don't
// test the sign.
int Compare(LCID lcid, DWORD flags, const std::u16string& a, const std::u16string& b) {
  return CompareStringW(lcid, flags, a.c_str(), -1, b.c_str(), -1);
}

std::vector<BYTE> SortKey(LCID lcid, DWORD flags, const std::u16string& s) {
  // For a sort key, sizes count bytes although the parameter is an LPWSTR, hence the BYTE buffer
  // and the cast. The first call asks the size; the second must return the same n and leave a zero
  // byte at the end.
  const int n = LCMapStringW(lcid, LCMAP_SORTKEY | flags, s.c_str(), -1, nullptr, 0);
  std::vector<BYTE> key(static_cast<std::size_t>(n));
  EXPECT_EQ(LCMapStringW(lcid, LCMAP_SORTKEY | flags, s.c_str(), -1, reinterpret_cast<LPWSTR>(key.data()), n), n);
  EXPECT_EQ(key.back(), 0);
  return key;
}

// Checks a sorted list against the groups: the order of groups, equality inside a group.
void ExpectGroups(const std::vector<std::u16string>& sorted, const Groups& groups,
                  const std::function<bool(const std::u16string&, const std::u16string&)>& equal) {
  std::size_t i = 0;
  for (const auto& g : groups) {
    std::vector<std::u16string> got(sorted.begin() + static_cast<long>(i),
                                    sorted.begin() + static_cast<long>(std::min(sorted.size(), i + g.size())));
    std::vector<std::u16string> want = g;
    // Names in a group compare equal, so their order inside it depends on the input; sorting both
    // sides by code unit takes that out.
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(win32::Utf16ToUtf8(got.empty() ? u"" : got[0]), win32::Utf16ToUtf8(want[0])) << "at " << i;
    EXPECT_EQ(got, want) << "group at " << i;
    for (const auto& other : g) EXPECT_TRUE(equal(g[0], other)) << win32::Utf16ToUtf8(other);
    i += g.size();
  }
  // Catches names left over after the last group.
  EXPECT_EQ(i, sorted.size());
}

TEST_F(LocaleTest, NamesSortAsGermanAndSwedishUsersExpect) {
  ASSERT_EQ(kNames.size(), 40u);
  for (const auto& [locale, groups] : {std::pair{u"00000407", &kGerman}, std::pair{u"0000041D", &kSwedish}}) {
    // Writing the registry value is enough to switch what LOCALE_USER_DEFAULT means in the
    // comparisons below.
    SetIntl(u"Locale", locale);
    std::vector<std::u16string> names = kNames;
    // Testing for CSTR_LESS_THAN alone gives the strict ordering std::stable_sort needs; equal
    // pairs must answer false.
    std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
      return Compare(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a, b) == CSTR_LESS_THAN;
    });
    ExpectGroups(names, *groups, [](const auto& a, const auto& b) {
      return Compare(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a, b) == CSTR_EQUAL;
    });
    // The sort keys put the names in the same order and give equal names equal keys.
    std::vector<std::u16string> byKey = kNames;
    // Vectors of BYTE compare byte by byte as unsigned values, which is how sort keys are meant to
    // be compared. Both keys must be made with the same locale and flags.
    std::stable_sort(byKey.begin(), byKey.end(), [](const auto& a, const auto& b) {
      return SortKey(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a) < SortKey(LOCALE_USER_DEFAULT, NORM_IGNORECASE, b);
    });
    ExpectGroups(byKey, *groups, [](const auto& a, const auto& b) {
      return SortKey(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a) == SortKey(LOCALE_USER_DEFAULT, NORM_IGNORECASE, b);
    });
  }
}

TEST_F(LocaleTest, ComparisonFlags) {
  // Rows with the same pair show what a flag changes. "file9" follows "file10" as text because 9
  // is above 1, but precedes it when digits count as numbers, where "010" also equals "10".
  // "co-op" sorts before "coop" until symbols are ignored.
  const struct {
    DWORD flags;
    const char16_t* a;
    const char16_t* b;
    int result;
  } cases[] = {
      {0, u"a", u"A", CSTR_LESS_THAN},
      {NORM_IGNORECASE, u"a", u"A", CSTR_EQUAL},
      {LINGUISTIC_IGNORECASE, u"\u00e4", u"\u00c4", CSTR_EQUAL},
      {NORM_IGNORECASE, u"a", u"\u00e4", CSTR_LESS_THAN},
      {NORM_IGNORENONSPACE, u"r\u00e9sum\u00e9", u"resume", CSTR_EQUAL},
      {NORM_IGNORENONSPACE, u"Resume", u"resume", CSTR_GREATER_THAN},  // case still counts
      {NORM_IGNORENONSPACE | NORM_IGNORECASE, u"R\u00e9sum\u00e9", u"resume", CSTR_EQUAL},
      {0, u"co-op", u"coop", CSTR_LESS_THAN},
      {NORM_IGNORESYMBOLS, u"co-op", u"coop", CSTR_EQUAL},
      {SORT_STRINGSORT, u"co-op", u"coop", CSTR_LESS_THAN},
      {0, u"\uff21\uff22\uff23", u"ABC", CSTR_GREATER_THAN},
      {NORM_IGNOREWIDTH, u"\uff21\uff22\uff23", u"ABC", CSTR_EQUAL},
      {0, u"file9", u"file10", CSTR_GREATER_THAN},
      {SORT_DIGITSASNUMBERS, u"file9", u"file10", CSTR_LESS_THAN},
      {SORT_DIGITSASNUMBERS | NORM_IGNORECASE, u"File10", u"file010", CSTR_EQUAL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareStringW(0x0407, c.flags, c.a, -1, c.b, -1), c.result)
        << win32::Utf16ToUtf8(c.a) << " / " << win32::Utf16ToUtf8(c.b) << " flags " << std::hex << c.flags;
    // A sort key under the same flags orders the pair the same way.
    const auto ka = SortKey(0x0407, c.flags, c.a), kb = SortKey(0x0407, c.flags, c.b);
    // Turns the order of the two keys into the code expected from CompareStringW, so one expected
    // value serves both.
    EXPECT_EQ(ka < kb ? CSTR_LESS_THAN : ka == kb ? CSTR_EQUAL : CSTR_GREATER_THAN, c.result)
        << win32::Utf16ToUtf8(c.a) << " / " << win32::Utf16ToUtf8(c.b);
  }
  // An explicit length cuts the first string to "abc", while -1 reads the other up to its
  // terminator.
  EXPECT_EQ(CompareStringW(0x0407, 0, u"abcdef", 3, u"abc", -1), CSTR_EQUAL);
  EXPECT_EQ(CompareStringW(0x041D, 0, u"\u00e4", -1, u"z", -1), CSTR_GREATER_THAN);
  EXPECT_EQ(CompareStringEx(u"sv-SE", 0, u"\u00e4", -1, u"z", -1, nullptr, nullptr, 0), CSTR_GREATER_THAN);
  EXPECT_EQ(CompareStringA(0x0407, 0, "\xe4", -1, "z", -1), CSTR_LESS_THAN);  // code page 1252
  // The byte stands for the same letter as in the line above, so the locale alone turns the result
  // round; this time the lengths are given.
  EXPECT_EQ(CompareStringA(0x041D, 0, "\xe4", 1, "z", 1), CSTR_GREATER_THAN);

  // Failure is 0, distinct from the CSTR_ codes, and the last error tells a null string or unknown
  // locale from a refused flag.
  EXPECT_EQ(CompareStringW(0x0407, 0, nullptr, -1, u"a", -1), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(CompareStringW(0x0407, 0x40, u"a", -1, u"a", -1), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
  EXPECT_EQ(CompareStringW(0x9999, 0, u"a", -1, u"a", -1), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(LocaleTest, LstrcmpiUsesTheThreadLocale) {
  // No locale is set yet, so the fixture's en-US applies and ä sorts with a, before Z.
  EXPECT_LT(lstrcmpiW(u"\u00e4", u"Z"), 0);
  EXPECT_EQ(lstrcmpiW(u"\u00c4rger", u"\u00e4rger"), 0);
  EXPECT_LT(lstrcmpW(u"\u00e4rger", u"\u00c4rger"), 0);
  ASSERT_TRUE(SetThreadLocale(0x041D));
  // In Swedish ä is a letter after z, so the same pair changes sign.
  EXPECT_GT(lstrcmpiW(u"\u00e4", u"Z"), 0);
  EXPECT_GT(lstrcmpiW(u"a", nullptr), 0);  // null as empty
}

std::u16string Map(LCID lcid, DWORD flags, const std::u16string& s) {
  WCHAR buf[64];
  // Passing the exact length leaves the terminator out, so n is the number of mapped characters
  // and buf isn't terminated. The error text matches no row's expected output.
  const int n = LCMapStringW(lcid, flags, s.c_str(), static_cast<int>(s.size()), buf, 64);
  return n > 0 ? std::u16string(buf, static_cast<std::size_t>(n)) : u"<error>";
}

TEST_F(LocaleTest, MappingsAndTheirBuffers) {
  // Casing follows the Turkish dotted and dotless i only with LCMAP_LINGUISTIC_CASING, and that
  // flag changes nothing for a German i. LCMAP_BYTEREV swaps the two bytes of a character: 0x0102
  // becomes 0x0201.
  const struct {
    LCID lcid;
    DWORD flags;
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {0x0407, LCMAP_LOWERCASE, u"\u00c4BC", u"\u00e4bc"},
      {0x0407, LCMAP_UPPERCASE, u"stra\u00dfe", u"STRA\u00dfE"},  // the length stays
      {0x041F, LCMAP_UPPERCASE, u"i", u"I"},
      {0x041F, LCMAP_UPPERCASE | LCMAP_LINGUISTIC_CASING, u"i", u"\u0130"},
      {0x041F, LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING, u"I", u"\u0131"},
      {0x0407, LCMAP_UPPERCASE | LCMAP_LINGUISTIC_CASING, u"i", u"I"},
      {0x0411, LCMAP_FULLWIDTH, u"A1 ", u"\uff21\uff11\u3000"},
      {0x0411, LCMAP_HALFWIDTH, u"\uff21\uff11", u"A1"},
      {0x0411, LCMAP_KATAKANA, u"\u3042", u"\u30a2"},
      {0x0411, LCMAP_HIRAGANA, u"\u30a2", u"\u3042"},
      {0x0409, LCMAP_BYTEREV, u"\u0102", u"\u0201"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Map(c.lcid, c.flags, c.in), c.out) << win32::Utf16ToUtf8(c.in) << " " << std::hex << c.flags;

  WCHAR buf[8] = u"Abc";
  EXPECT_EQ(LCMapStringW(0x0409, LCMAP_UPPERCASE, buf, -1, nullptr, 0), 4);  // with the terminator
  EXPECT_EQ(LCMapStringW(0x0409, LCMAP_UPPERCASE, buf, -1, buf, 8), 4);      // in place
  EXPECT_EQ(std::u16string(buf), u"ABC");
  // A count of 3 is one short for "abc" and its terminator. Two opposite mappings, a sort key with
  // a case mapping, and no mapping at all are refused as flags although the count is 8.
  const struct {
    DWORD flags;
    int cchDest;
    DWORD error;
  } errors[] = {
      {LCMAP_UPPERCASE, 3, ERROR_INSUFFICIENT_BUFFER},
      {LCMAP_UPPERCASE | LCMAP_LOWERCASE, 8, ERROR_INVALID_FLAGS},
      {LCMAP_SORTKEY | LCMAP_LOWERCASE, 8, ERROR_INVALID_FLAGS},
      {LCMAP_HIRAGANA | LCMAP_KATAKANA, 8, ERROR_INVALID_FLAGS},
      {0, 8, ERROR_INVALID_FLAGS},
      {LCMAP_SORTKEY, 1, ERROR_INSUFFICIENT_BUFFER},
      {LCMAP_UPPERCASE, -1, ERROR_INVALID_PARAMETER},
  };
  for (const auto& e : errors) {
    // Cleared so that the code read afterwards comes from this call and not from the row before.
    SetLastError(0);
    EXPECT_EQ(LCMapStringW(0x0409, e.flags, u"abc", -1, buf, e.cchDest), 0) << std::hex << e.flags;
    EXPECT_EQ(GetLastError(), e.error) << std::hex << e.flags;
  }
}

}  // namespace
