/*
 * Checks how calendar rules translate between stored keys, dates and display texts, and how
 * profile and rule objects turn edits into directory writes. The key and text tests call free
 * functions, with fixed tables or Python's babel as the judge. The object tests fill a recording
 * directory, log in through Start, edit the objects and compare both the recorded calls and the
 * stored entries. Entries needed at load time must be put before Start, which also clears the
 * calls made by loading. Reading Changes() uses up what was recorded, so a later check sees just
 * the newer calls.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "configurator/calendar_profiles.h"
#include "testing/python_tool.h"
#include "time_profiles_fixture.h"
#include "win32/resources.h"
#include "win32/codepage.h"

namespace configurator {
namespace {

using Strings = std::vector<std::string>;

// Days since 30 December 1899 (the automation date's day 0), as Python's datetime counts them.
constexpr DATE k20070131 = 39113, k20260131 = 46053, k20000229 = 36585, k20260210 = 46063, k20261224 = 46380,
               k20260303 = 46084;

// The carrier date must itself have the day that the key names, or the key could not be rebuilt
// from it. With 10 February 2026 as today, D05 becomes 5 February (46063 - 5 = 46058), but D31 has
// to go back to 31 January. Weekly keys use days 1 (Sunday) to 7 (Saturday), whatever today is.
TEST(CalendarRuleKey, ReadsEveryKindAndWritesTheSameKeyBack) {
  struct Case {
    const char* key;
    bool ok;
    long type;
    DATE date;  // the carrier date, with 10 February 2026 as today
  };
  const Case cases[] = {
      {"MO", true, kRuleWeekly, 2},  // Monday, 1 January 1900
      {"SU", true, kRuleWeekly, 1},
      {"SA", true, kRuleWeekly, 7},
      {"D05", true, kRuleMonthly, k20260210 - 5},
      {"D31", true, kRuleMonthly, k20260131},  // February has no 31st: January carries it
      {"1224", true, kRuleYearly, k20261224},
      {"0229", true, kRuleYearly, k20000229},  // 2026 has no 29 February: a leap year carries it
      {"20070131", true, kRuleDate, k20070131},
      {"OTHERWISE", true, kRuleOtherwise, 0},
      {"12345", false, 0, 0},
      {"", false, 0, 0},
      {"D", false, 0, 0},
      {"D00", false, 0, 0},
      {"D32", false, 0, 0},
      {"1332", false, 0, 0},
      {"0230", false, 0, 0},
      {"12ab", false, 0, 0},
      {"20070230", false, 0, 0},
      {"mo", false, 0, 0},
  };
  for (const Case& c : cases) {
    long type = -1;
    DATE date = 0;
    EXPECT_EQ(ParseRuleKey(c.key, type, date, k20260210), c.ok) << c.key;
    // After a refused key the two outputs are not looked at, so nothing is promised about them.
    if (!c.ok) continue;
    EXPECT_EQ(type, c.type) << c.key;
    EXPECT_EQ(date, c.date) << c.key;
    EXPECT_EQ(RuleKey(type, date), c.key);
  }
  // A weekly rule accepts dates other than the carriers 1 to 7: 46084 leaves 3 when divided by 7,
  // and day 3 is a Tuesday.
  EXPECT_EQ(RuleKey(kRuleWeekly, k20260303), "TU");
  // A type number that is no kind of rule gives an empty key.
  EXPECT_EQ(RuleKey(5, k20260303), "");
}

// Looser than ParseRuleKey, as it judges the shape at the start of the field. D05X and 1224abc
// pass because a letter ends the digits, while D055 and 12345 fail because one digit too many
// follows. Letter case counts: MO passes, Mo does not.
TEST(CalendarRuleKey, TheLoaderTakesOnlyRuleShapedFields) {
  for (const char* key : {"D05", "D05X", "MO", "OTHERWISE", "1224", "20070131", "1224abc"})
    EXPECT_TRUE(IsRuleKey(key)) << key;
  for (const char* key : {"D5", "D055", "12345", "NAME", "", "123", "Mo"}) EXPECT_FALSE(IsRuleKey(key)) << key;
}

// Our text of a rule, in UTF-8.
std::string DisplayText(LCID locale, long type, DATE date) {
  std::string text;
  // EXPECT is used because ASSERT needs a function returning void; after a failure the text is
  // still converted and returned.
  EXPECT_EQ(RuleDisplayText(locale, type, date, text), S_OK) << locale << " " << type << " " << date;
  // The text arrives in the ANSI code page and goes through UTF-16 to UTF-8, the encoding of the
  // expected literals and of the Python output, so umlauts compare equal.
  return win32::WideToMultiByte(win32::MultiByteToWide(text, CP_ACP), CP_UTF8);
}

TEST(CalendarRuleKey, TheModulesTextsFollowTheInterfaceLanguage) {
  struct Case {
    LANGID language;
    long type;
    DATE date;
    const char* text;
  };
  // The monthly text takes just the day from its date: 24 December gives "jeden 24. des Monats".
  // Type 9 is no kind of rule, and yields an empty text together with S_OK.
  const Case cases[] = {
      {0x0409, kRuleOtherwise, 0, "Default day"},
      {0x0409, kRuleMonthly, k20260210 - 5, "every 5. of the month"},
      {0x0407, kRuleOtherwise, 0, "Standardtag"},
      {0x0407, kRuleMonthly, k20261224, "jeden 24. des Monats"},
      {0x0407, 9, k20070131, ""},
  };
  for (const Case& c : cases) {
    // The language is set on the thread as well as passed as the locale, because these texts come
    // from the module's resources.
    win32::SetThreadResourceLanguage(c.language);
    EXPECT_EQ(DisplayText(c.language, c.type, c.date), c.text) << c.language;
  }
  // Put back so that later tests in the same process do not inherit German texts.
  win32::SetThreadResourceLanguage(0);
  std::string text;
  // As a weekly carrier, day 1 is a valid Sunday; as a whole date it is refused.
  EXPECT_EQ(RuleDisplayText(1033, kRuleDate, 1, text), E_FAIL);  // 31 December 1899
}

TEST(CalendarRuleKey, DayAndDateNamesAgreeWithBabel) {
  // Weekday carriers 1..7, month and day in a leap year (29 February, March's umlaut in German),
  // and whole dates.
  const std::vector<std::pair<long, DATE>> rules = {
      {kRuleWeekly, 1}, {kRuleWeekly, 2}, {kRuleWeekly, 3}, {kRuleWeekly, 4}, {kRuleWeekly, 5},
      {kRuleWeekly, 6}, {kRuleWeekly, 7}, {kRuleYearly, k20000229}, {kRuleYearly, k20260303},
      {kRuleYearly, k20261224}, {kRuleDate, k20070131}, {kRuleDate, k20260303}, {kRuleDate, k20261224},
  };
  std::string input;
  // One line per rule, such as "2 1" for a Sunday. The script branches on the type number and
  // prints the whole list in English before it repeats it in German.
  for (const auto& [type, date] : rules) input += std::to_string(type) + " " + std::to_string(long(date)) + "\n";
  // The judge: Python's datetime counts the days from 30 December 1899, babel (CLDR) names them.
  const std::string out = testing_support::RunPython(R"(
import sys, datetime
from babel.dates import format_date, format_skeleton
rules = [l.split() for l in sys.stdin.read().splitlines() if l]
for locale in ('en_US', 'de_DE'):
    for kind, days in rules:
        d = datetime.date(1899, 12, 30) + datetime.timedelta(days=int(days))
        if kind == '2':
            text = format_date(d, 'EEEE', locale=locale)
        elif kind == '3':
            text = format_skeleton('MMMMd', d.replace(year=2000), locale=locale)
        else:
            text = format_date(d, 'full', locale=locale)
        print(text)
)",
                                                     input);
  std::vector<std::string> judged;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) judged.push_back(line);
  // 13 rules in two languages make 26 lines. This must be an ASSERT, since the loop below indexes
  // the lines without a bounds check.
  ASSERT_EQ(judged.size(), 2 * rules.size()) << "needs python3-babel\n" << out;
  std::size_t i = 0;
  // 1033 is US English and 1031 German; the order must match the script's, because one running
  // index walks through its output.
  for (const LCID locale : {LCID(1033), LCID(1031)})
    for (const auto& [type, date] : rules) EXPECT_EQ(DisplayText(locale, type, date), judged[i++]) << locale;
}

// Seeds one profile with valid, dangling and malformed rule fields and one with just a name. Class
// values beginning with "#" are day profiles, the others calendar profiles. Loading is left to
// Start so that a test can add or erase entries first.
class CalendarTest : public TimeProfilesTest {
 protected:
  void SetUp() override {
    TimeProfilesTest::SetUp();
    Put("#A", "NAME", "A day");
    Put("#B", "NAME", "B day");
    Put("OFFICE", "NAME", "Office");
    Put("OFFICE", "SU", "#B");
    Put("OFFICE", "D01", "#A");
    Put("OFFICE", "MO", "#GONE");  // a day profile that no longer exists
    Put("OFFICE", "OTHERWISE", "#A");
    Put("OFFICE", "D5", "#A");
    Put("OFFICE", "12345", "#A");
    Put("SHOP", "NAME", "Shop");
  }
  void Start() {
    Login();
    ASSERT_EQ(objects->GetCalendarProfiles(&profiles), S_OK);
    // The getter hands over a reference, which Hold keeps for the fixture to release; the raw
    // pointers used in the tests rely on that.
    Hold(profiles);
    directory.calls.clear();
  }
  // Positions count from 1, so after Start OFFICE is 1 and SHOP is 2.
  ICalendarProfile* Profile(long i) { return At<ICalendarProfile>(profiles, i, IID_ICalendarProfile); }
  IDynamicCollection* RulesOf(ICalendarProfile* p) {
    IDynamicCollection* r = nullptr;
    EXPECT_EQ(p->get_CalendarRules(&r), S_OK);
    Hold(r);
    return r;
  }
  // Looks a rule up by its key instead of its position. The variant owns the BSTR and frees it on
  // return. If there is no such rule the result is null, and the optional argument receives the
  // error code.
  ICalendarRule* Rule(IDynamicCollection* rules, const char* key, HRESULT* result = nullptr) {
    CComVariant pos;
    pos.vt = VT_BSTR;
    pos.bstrVal = NewBstr(key);
    ICalendarRule* r = At<ICalendarRule>(rules, pos, IID_ICalendarRule, result);
    return r;
  }
  // Fetches the collection anew on each call, yet the same Id gives the same object, which the
  // identity checks below depend on.
  IDayProfile* Day(const char* id) {
    IDynamicCollection* days = nullptr;
    EXPECT_EQ(objects->GetDayProfiles(&days), S_OK);
    Hold(days);
    CComVariant pos;
    pos.vt = VT_BSTR;
    pos.bstrVal = NewBstr(id);
    IDayProfile* d = At<IDayProfile>(days, pos, IID_IDayProfile);
    return d;
  }
  IDynamicCollection* profiles = nullptr;
};

TEST_F(CalendarTest, ProfilesAndRulesLoadInTheirOrderWithTheirDayProfiles) {
  Start();
  EXPECT_EQ(Ids(profiles), (Strings{"OFFICE", "SHOP"}));
  ICalendarProfile* office = Profile(1);
  EXPECT_EQ(Text(office, &ICalendarProfile::get_Name), "Office");
  EXPECT_EQ(office->put_Id(Bstr("X")), E_UNEXPECTED);
  IDynamicCollection* rules = RulesOf(office);
  // D5 and 12345 are stored but not rule-shaped, so they are missing here, whereas MO is listed
  // although its day profile is gone. The order is not alphabetical: OTHERWISE comes before MO.
  EXPECT_EQ(Ids(rules), (Strings{"D01", "OTHERWISE", "MO", "SU"}));
  ICalendarRule* d01 = Rule(rules, "D01");
  IDayProfile* day = nullptr;
  ASSERT_EQ(d01->get_DayProfile(&day), S_OK);
  Hold(day);
  EXPECT_EQ(day, Day("#A"));  // the very object of the day profile collection
  EXPECT_EQ(Text(d01, &ICalendarRule::get_Name), "every 1. of the month");
  ICalendarRule* mo = Rule(rules, "MO");
  // A rule with a dangling day profile fails when the profile is asked for, with the same code as
  // the lookup of a missing rule below.
  EXPECT_EQ(mo->get_DayProfile(&day), static_cast<HRESULT>(0x80070490u));
  EXPECT_EQ(mo->put_Id(Bstr("TU")), E_UNEXPECTED);
  // Starts as S_OK so that the check below proves the lookup stored its error.
  HRESULT found = S_OK;
  EXPECT_EQ(Rule(rules, "TU", &found), nullptr);
  EXPECT_EQ(found, static_cast<HRESULT>(0x80070490u));
  EXPECT_TRUE(Changes().empty());
}

TEST_F(CalendarTest, ANewRuleIsWrittenOnceItHasAKindAndADay) {
  Start();
  IDynamicCollection* rules = RulesOf(Profile(2));  // SHOP: no rules yet
  ICalendarRule* weekly = New<ICalendarRule>(rules, IID_ICalendarRule);
  // A weekly type without a date gives no key yet. The date then makes it TU, and the day profile
  // completes the rule, which is when it is written.
  ASSERT_EQ(weekly->put_Type(kRuleWeekly), S_OK);
  EXPECT_TRUE(Changes().empty());
  ASSERT_EQ(weekly->put_Date(k20260303), S_OK);  // a Tuesday
  EXPECT_EQ(Text(weekly, &ICalendarRule::get_Id), "TU");
  ASSERT_EQ(weekly->put_DayProfile(Day("#B")), S_OK);
  EXPECT_EQ(Stored("SHOP", "TU"), "#B");
  EXPECT_EQ(weekly->put_DayProfile(nullptr), E_POINTER);

  ICalendarRule* other = New<ICalendarRule>(rules, IID_ICalendarRule);
  ASSERT_EQ(other->put_DayProfile(Day("#A")), S_OK);  // without a key: only held
  EXPECT_EQ(Stored("SHOP", "OTHERWISE"), "<none>");
  ASSERT_EQ(other->put_Type(kRuleOtherwise), S_OK);  // written at once, without a date
  EXPECT_EQ(Stored("SHOP", "OTHERWISE"), "#A");
  EXPECT_EQ(Text(other, &ICalendarRule::get_Name), "Default day");
  // A second rule with a key already in use is refused and changes nothing.
  ICalendarRule* twin = New<ICalendarRule>(rules, IID_ICalendarRule);
  ASSERT_EQ(twin->put_DayProfile(Day("#B")), S_OK);
  // The twin already holds a day profile, so the type alone would complete it and write it over
  // the first rule's entry; the refusal has to come before the write.
  EXPECT_EQ(twin->put_Type(kRuleOtherwise), kAlreadyExists);
  EXPECT_EQ(Stored("SHOP", "OTHERWISE"), "#A");
  EXPECT_EQ(twin->put_Type(7), S_OK);  // no kind of day: only stored
  // With a type that is no kind of rule, a date cannot form a key, so it is refused and the Id
  // stays empty.
  EXPECT_EQ(twin->put_Date(k20260303), E_INVALIDARG);
  EXPECT_EQ(Text(twin, &ICalendarRule::get_Id), "");
}

TEST_F(CalendarTest, AStoredRuleMovesToItsNewKeyAndNeverOverwritesAnother) {
  Put("SHOP", "MO", "#A");
  Put("SHOP", "D05", "#B");
  Start();
  IDynamicCollection* rules = RulesOf(Profile(2));
  ICalendarRule* mo = Rule(rules, "MO");
  ASSERT_EQ(mo->put_Date(k20260303), S_OK);  // to Tuesday
  // The new key is written before the old one is deleted, so the rule is in the directory under at
  // least one key throughout the move.
  EXPECT_EQ(Changes(), (Strings{"write SRV1/$SYSTEM TIMEPROFILE SHOP TU #A", "delete SRV1/$SYSTEM TIMEPROFILE SHOP MO"}));
  ASSERT_EQ(mo->put_Type(kRuleWeekly), S_OK);  // the same key: nothing to write or delete
  EXPECT_TRUE(Changes().empty());

  // D05 to weekly: with every weekday taken, the step through the weekday of the 5th is refused
  // whatever the month; once Tuesday is free, the one-step move takes it.
  for (const char* code : {"SU", "MO", "WE", "TH", "FR", "SA"}) Put("SHOP", code, "#A");
  // Six weekdays were put straight into the store after the rules had loaded, and the moved rule
  // holds Tuesday, so the check for a free key has to see the store as it is now.
  directory.calls.clear();
  ICalendarRule* d05 = Rule(rules, "D05");
  // Changing the type alone keeps the date, so the rule would first land on the weekday of its
  // 5th, whichever that is this month.
  EXPECT_EQ(d05->put_Type(kRuleWeekly), kAlreadyExists);
  EXPECT_TRUE(Changes().empty());
  EXPECT_EQ(Text(d05, &ICalendarRule::get_Id), "D05");
  ASSERT_EQ(Drop(rules, mo), S_OK);
  EXPECT_EQ(Changes(), Strings{"delete SRV1/$SYSTEM TIMEPROFILE SHOP TU"});
  // Type and date change together, so a single key, TU, is checked and written, with no stop at
  // another weekday.
  ASSERT_EQ(d05->SetTypeAndDate(kRuleWeekly, k20260303), S_OK);
  EXPECT_EQ(Changes(), (Strings{"write SRV1/$SYSTEM TIMEPROFILE SHOP TU #B", "delete SRV1/$SYSTEM TIMEPROFILE SHOP D05"}));
  for (const char* code : {"SU", "MO", "WE", "TH", "FR", "SA"}) EXPECT_EQ(Stored("SHOP", code), "#A") << code;
}

TEST_F(CalendarTest, AFailedDeleteOfTheOldKeyUndoesTheNewOne) {
  Put("SHOP", "MO", "#A");
  Start();
  ICalendarRule* mo = Rule(RulesOf(Profile(2)), "MO");
  // Makes the delete of the key MO fail after TU has been written, which is the one point where
  // both keys exist.
  directory.failDeletes = {"MO"};
  EXPECT_TRUE(FAILED(mo->put_Date(k20260303)));
  // The new key is taken back, and the failed delete of MO does not appear among the changes.
  EXPECT_EQ(Changes(), (Strings{"write SRV1/$SYSTEM TIMEPROFILE SHOP TU #A", "delete SRV1/$SYSTEM TIMEPROFILE SHOP TU"}));
  EXPECT_EQ(Text(mo, &ICalendarRule::get_Id), "MO");
  long type = 0;
  DATE date = 0;
  mo->get_Type(&type);
  mo->get_Date(&date);
  // The object has to return to its old type and date as well, or its next change would start from
  // a key that is not stored.
  EXPECT_EQ(RuleKey(type, date), "MO");
}

TEST_F(CalendarTest, NewProfilesAreNamedOnceAndRemovedWithAllTheirRules) {
  Start();
  ICalendarProfile* fresh = New<ICalendarProfile>(profiles, IID_ICalendarProfile);
  ASSERT_EQ(Drop(profiles, fresh), S_OK);  // never named: nothing to delete
  EXPECT_TRUE(Changes().empty());

  ICalendarProfile* p = New<ICalendarProfile>(profiles, IID_ICalendarProfile);
  // The first name fixes the Id, with the leading "#" taken off. The second call changes the NAME
  // entry under that same Id.
  ASSERT_EQ(p->put_Name(Bstr("#1 Holidays")), S_OK);
  ASSERT_EQ(p->put_Name(Bstr("Holidays")), S_OK);
  EXPECT_EQ(Text(p, &ICalendarProfile::get_Id), "1 Holidays");  // a "#" Id would make it a day profile
  EXPECT_EQ(Changes(), (Strings{"write SRV1/$SYSTEM TIMEPROFILE 1 Holidays NAME #1 Holidays",
                                "write SRV1/$SYSTEM TIMEPROFILE 1 Holidays NAME Holidays"}));

  unsigned long update = 0;
  unsigned int before = 0, after = 0;
  ASSERT_EQ(profiles->GetEntriesUpdateId(&update, &before), S_OK);
  // OFFICE has seven fields, counting D5 and 12345 although they are no rules, and the other two
  // have a NAME each: 7 + 1 + 1 = 9.
  EXPECT_EQ(before, 9u);  // the fields of OFFICE, SHOP and "1 Holidays"; day profiles not counted
  ICalendarRule* r = New<ICalendarRule>(RulesOf(p), IID_ICalendarRule);
  ASSERT_EQ(r->put_DayProfile(Day("#A")), S_OK);
  ASSERT_EQ(r->put_Type(kRuleOtherwise), S_OK);
  ASSERT_EQ(profiles->GetEntriesUpdateId(&update, &after), S_OK);
  EXPECT_EQ(after, before + 1);

  directory.calls.clear();
  ASSERT_EQ(Drop(profiles, Profile(1)), S_OK);  // OFFICE
  // Looks for "OFFICE " at the start of each stored key, so the fields that never loaded as rules
  // must be gone too.
  for (const std::string& key : StoredKeys()) EXPECT_NE(key.rfind("OFFICE ", 0), 0u) << key;
  EXPECT_EQ(Ids(profiles), (Strings{"SHOP", "1 Holidays"}));
  directory.calls.clear();
  // Cleared, profiles stay stored, and a refresh of the empty list loads them again.
  for (int i = 0; i < 2; ++i) ASSERT_EQ(Drop(profiles, Profile(1), true), S_OK);
  EXPECT_TRUE(Changes().empty());
  ASSERT_EQ(profiles->Refresh(), S_OK);
  // After the reload the new profile comes first, not last as when it was appended.
  EXPECT_EQ(Ids(profiles), (Strings{"1 Holidays", "SHOP"}));
}

TEST_F(CalendarTest, AProfileTransactionCommitsOrRollsBackTheNameAndTheRulesTogether) {
  directory.entries.erase({kDomain, "TIMEPROFILE", "OFFICE", "MO"});  // no dangling day profile
  Start();
  ICalendarProfile* office = Profile(1);
  ITransaction* t = TransactionOf(profiles);
  Hold(t);
  ASSERT_EQ(t->Begin(), S_OK);
  ASSERT_EQ(office->put_Name(Bstr("Head office")), S_OK);
  IDynamicCollection* rules = RulesOf(office);
  ICalendarRule* d01 = Rule(rules, "D01");
  ASSERT_EQ(d01->put_Date(k20260303), S_OK);  // the 3rd
  // Inside the transaction the rule keeps its old Id; the move to D03 happens at Commit.
  EXPECT_EQ(Text(d01, &ICalendarRule::get_Id), "D01");
  EXPECT_TRUE(Changes().empty());
  ASSERT_EQ(t->Rollback(), S_OK);
  EXPECT_EQ(Stored("OFFICE", "NAME"), "Office");

  ASSERT_EQ(t->Begin(), S_OK);
  ASSERT_EQ(office->put_Name(Bstr("Head office")), S_OK);
  // The rules are fetched again for the second transaction instead of reusing the objects that
  // were rolled back.
  rules = RulesOf(office);
  d01 = Rule(rules, "D01");
  ASSERT_EQ(d01->put_Date(k20260303), S_OK);
  directory.calls.clear();
  ASSERT_EQ(t->Commit(), S_OK);
  EXPECT_EQ(Changes(), (Strings{"write SRV1/$SYSTEM TIMEPROFILE OFFICE NAME Head office",
                                "write SRV1/$SYSTEM TIMEPROFILE OFFICE D03 #A",
                                "delete SRV1/$SYSTEM TIMEPROFILE OFFICE D01"}));  // the name first
  EXPECT_EQ(Stored("OFFICE", "NAME"), "Head office");
  EXPECT_EQ(Stored("OFFICE", "D03"), "#A");
  EXPECT_EQ(Stored("OFFICE", "D01"), "<none>");
}

TEST_F(CalendarTest, ADanglingRuleDoesNotStopATransactionAndCanBeGivenADayProfile) {
  Start();
  ITransaction* all = TransactionOf(profiles);
  Hold(all);
  ASSERT_EQ(all->Begin(), S_OK);  // OFFICE's MO names a day profile that is gone
  IDynamicCollection* rules = RulesOf(Profile(1));
  EXPECT_EQ(Ids(rules), (Strings{"D01", "OTHERWISE", "MO", "SU"}));
  ICalendarRule* mo = Rule(rules, "MO");
  ASSERT_NE(mo, nullptr);
  // MO holds no day profile because #GONE cannot be found, so it may be given one. D01 holds one
  // from loading, and MO does after this call, so both refuse another.
  ASSERT_EQ(mo->put_DayProfile(Day("#B")), S_OK);
  EXPECT_EQ(mo->put_DayProfile(Day("#A")), E_UNEXPECTED);  // a held day profile is not replaced
  EXPECT_EQ(Rule(rules, "D01")->put_DayProfile(Day("#B")), E_UNEXPECTED);
  EXPECT_TRUE(Changes().empty());
  ASSERT_EQ(all->Rollback(), S_OK);
  // Rollback leaves even the dangling reference as it was stored.
  EXPECT_EQ(Stored("OFFICE", "MO"), "#GONE");

  ASSERT_EQ(all->Begin(), S_OK);
  mo = Rule(RulesOf(Profile(1)), "MO");
  ASSERT_EQ(mo->put_DayProfile(Day("#B")), S_OK);
  ASSERT_EQ(all->Commit(), S_OK);
  // The key stays MO, so the commit is a single write with no delete, and untouched rules are not
  // written again.
  EXPECT_EQ(Changes(), Strings{"write SRV1/$SYSTEM TIMEPROFILE OFFICE MO #B"});
  IDayProfile* day = nullptr;
  ASSERT_EQ(mo->get_DayProfile(&day), S_OK);
  Hold(day);
  // After the commit the rule returns the collection's own object for #B, not a copy.
  EXPECT_EQ(day, Day("#B"));
}

}  // namespace
}  // namespace configurator
