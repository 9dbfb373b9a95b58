/*
 * Checks how day profiles and their time ranges are parsed, formatted and kept in the directory. A
 * range is one entry of its profile: the key is its time span, such as 0800-1159, and the value a
 * state with optional fields. The first two tests work on plain values; the others log in over
 * seeded entries and go from the profiles collection through a profile to its ranges. They compare
 * what is stored and what changed since Changes() was last asked, so the order of edits and checks
 * matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/oleauto.h"
#include "configurator/day_profiles.h"
#include "time_profiles_fixture.h"
#include "win32/resources.h"

namespace configurator {
namespace {

using Strings = std::vector<std::string>;

// The state stands before the bar, comma-separated name=value items after it. A name matches when
// it is a leading part of PLAYBACK, FORWARD or ROUTING in either case, so F and for both set the
// forward target, while PLAX and FORWARDS match nothing. In the row with A, B and C those unknown
// items use up the three places, and the fourth, PLA=late.wav, is dropped.
TEST(TimeRangeValue, FieldsAreReadByNamePrefixFromTheFirstThreeItems) {
  struct Case {
    const char* value;
    const char* state;
    const char* playback;
    const char* forward;
    // Number of the routing keyword: 1 for LONGESTIDLE, 2 for CYCLE, 3 for LINEAR, and 0 when it
    // is absent or not recognized.
    long routing;
  };
  const Case cases[] = {
      {"OPEN|PLA=welcome.wav,ROU=CYCLE", "OPEN", "welcome.wav", "", 2},
      {"CLOSED|for=300", "CLOSED", "", "300", 0},
      {"OPEN|ROU=cycle", "OPEN", "", "", 0},  // keywords are exact
      {"BREAK|ROUTING=LINEAR,PLAYBACK=b.wav,F=7", "BREAK", "b.wav", "7", 3},
      {"OPEN|PLAX=a,FORWARDS=b,R=LONGESTIDLE", "OPEN", "", "", 1},  // longer than the word: no match
      {"OPEN|A=1,B=2,C=3,PLA=late.wav", "OPEN", "", "", 0},          // only three items count
      {"OPEN", "OPEN", "", "", 0},
      {"", "", "", "", 0},
  };
  for (const Case& c : cases) {
    const TimeRangeValue v = ParseTimeRangeValue(c.value);
    EXPECT_EQ(v.state, c.state) << c.value;
    EXPECT_EQ(v.playback, c.playback) << c.value;
    EXPECT_EQ(v.forward, c.forward) << c.value;
    EXPECT_EQ(RoutingModeOf(v.routing), c.routing) << c.value;
  }
}

// Formatting puts playback, forward and routing in this fixed order and leaves out empty ones. A
// bar, comma or equals sign inside a part would be read back as structure, so the check refuses
// it. The 60-character file name fails on length: with OPEN|PLA= in front it makes 69 characters,
// more than the 63 an entry keeps.
TEST(TimeRangeValue, StoredTextAndRefusedParts) {
  struct Case {
    TimeRangeValue value;
    // Null for a refused value, whose formatted text is then not compared.
    const char* stored;
    HRESULT check;
  };
  const Case cases[] = {
      {{"OPEN", "welcome.wav", "", "CYCLE"}, "OPEN|PLA=welcome.wav,ROU=CYCLE", S_OK},
      {{"OPEN", "a.wav", "200", "LINEAR"}, "OPEN|PLA=a.wav,FOR=200,ROU=LINEAR", S_OK},
      {{"CLOSED", "", "", ""}, "CLOSED", S_OK},
      {{"", "a.wav", "200", "CYCLE"}, "", S_OK},  // no state, nothing stored
      {{"OPEN", "", "200,ROU=CYCLE", ""}, nullptr, E_INVALIDARG},
      {{"OPEN|X", "", "", ""}, nullptr, E_INVALIDARG},
      {{"OPEN", "a=b.wav", "", ""}, nullptr, E_INVALIDARG},
      {{"OPEN", std::string(60, 'f'), "", ""}, nullptr, E_INVALIDARG},  // longer than the directory keeps
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckTimeRangeValue(c.value), c.check) << c.value.forward << c.value.playback;
    if (c.stored) { EXPECT_EQ(FormatTimeRangeValue(c.value), c.stored); }
  }
  EXPECT_EQ(RoutingKeywordOf(0), "");
  EXPECT_EQ(RoutingKeywordOf(1), "LONGESTIDLE");
  // Numbers past 3 have no keyword, just like 0, so storing such a mode leaves the routing item
  // out.
  EXPECT_EQ(RoutingKeywordOf(4), "");
  EXPECT_TRUE(IsTimeRangeKey("0800-1159"));
  EXPECT_TRUE(IsTimeRangeKey("OTHERWISE"));
  // A key needs four digits, a hyphen and four digits, or the word OTHERWISE. 080-11590 has the
  // right length of nine but its hyphen is one place early; 0800-11590 has a digit too many.
  for (const char* bad : {"0800_1159", "080-11590", "08a0-1159", "NAME", "0800-11590"}) EXPECT_FALSE(IsTimeRangeKey(bad));
}

// Seeds #A with two timed ranges and a default, #B with nothing but a name, and OFFICE, which
// refers to #A. JUNK is no range key and OFFICE has no leading #, so neither may show up as a
// range or a day profile.
class DayProfilesTest : public TimeProfilesTest {
 protected:
  // The entries must exist before the login and the first fetch of the collection. Clearing the
  // calls comes last, so that a test sees just the changes it causes itself.
  void SetUp() override {
    TimeProfilesTest::SetUp();
    Put("#A", "NAME", "A early");
    Put("#A", "0800-1159", "OPEN|PLA=welcome.wav,ROU=CYCLE");
    Put("#A", "1200-1229", "BREAK");
    Put("#A", "OTHERWISE", "CLOSED");
    Put("#A", "JUNK", "x");
    Put("OFFICE", "NAME", "B office");  // a calendar profile
    Put("OFFICE", "MO", "#A");
    Put("#B", "NAME", "C late");
    Login();
    profiles = DayProfilesOf();
    directory.calls.clear();
  }
  IDayProfile* Profile(const char* id) {
    CComVariant pos;
    // Filled by hand, the variant owns the new string and frees it when it goes out of scope.
    pos.vt = VT_BSTR;
    pos.bstrVal = NewBstr(id);
    IDayProfile* p = At<IDayProfile>(profiles, pos, IID_IDayProfile);
    return p;
  }
  IDynamicCollection* RangesOf(IDayProfile* p) {
    IDynamicCollection* r = nullptr;
    EXPECT_EQ(p->get_TimeRanges(&r), S_OK);
    // Hold takes over the reference, so callers use the pointer without releasing it.
    Hold(r);
    return r;
  }
  // Searches by id from position 1 to the count, as the collection counts from one, and returns
  // null when no range has the key.
  ITimeRange* Range(IDynamicCollection* ranges, const std::string& key) {
    long count = 0;
    ranges->get_Count(&count);
    for (long i = 1; i <= count; ++i) {
      ITimeRange* r = At<ITimeRange>(ranges, i, IID_ITimeRange);
      if (Text(r, &ITimeRange::get_Id) == key) return r;
    }
    return nullptr;
  }
  IDynamicCollection* profiles = nullptr;
};

TEST_F(DayProfilesTest, LoadsOnlyHashIdsFindsThemByIdAndKeepsTheFirstId) {
  EXPECT_EQ(Ids(profiles), (Strings{"#A", "#B"}));
  IDayProfile* a = Profile("#A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(Text(a, &IDayProfile::get_Name), "A early");
  // A profile that has an id refuses another one, since the id is the key its entry is stored
  // under.
  EXPECT_EQ(a->put_Id(Bstr("#Z")), E_UNEXPECTED);
  EXPECT_EQ(Text(a, &IDayProfile::get_Id), "#A");
  HRESULT found = S_OK;
  CComVariant office;
  office.vt = VT_BSTR;
  office.bstrVal = NewBstr("OFFICE");
  // OFFICE is in the directory but was not loaded as a day profile, so looking it up gives the
  // not-found error and no object.
  EXPECT_EQ(At<IDayProfile>(profiles, office, IID_IDayProfile, &found), nullptr);
  EXPECT_EQ(found, static_cast<HRESULT>(0x80070490u));
  IDayProfiles* finder = nullptr;
  ASSERT_EQ(profiles->QueryInterface(IID_IDayProfiles, reinterpret_cast<void**>(&finder)), S_OK);
  Hold(finder);
  IDayProfile* b = nullptr;
  EXPECT_EQ(finder->FindById(Bstr("#B"), &b), S_OK);
  Hold(b);
  // Ids are compared with case: #b does not find #B.
  EXPECT_EQ(finder->FindById(Bstr("#b"), &b), static_cast<HRESULT>(0x80070490u));
  EXPECT_EQ(finder->FindById(Bstr("#B"), nullptr), E_POINTER);
  EXPECT_TRUE(Changes().empty());
}

// The first accepted name fixes the id, with # put in front: Weekend gives #Weekend. Later names
// rewrite the NAME field alone, so an entry that refers to the profile by its id, as OFFICE does
// to #A, still matches after a rename.
TEST_F(DayProfilesTest, ANewDayProfileIsStoredByItsFirstNameAndRenamedInPlace) {
  IDayProfile* p = New<IDayProfile>(profiles, IID_IDayProfile);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->get_Name(nullptr), E_POINTER);
  OwnedBstr name;
  // A profile without a name answers S_FALSE with an empty text, which is not a failure code.
  EXPECT_EQ(p->get_Name(&name), S_FALSE);
  EXPECT_EQ(name.Narrow(), "");
  EXPECT_TRUE(Changes().empty());
  // Its ranges exist in memory only until it is stored: nothing goes to an entry without Id.
  IDynamicCollection* ranges = RangesOf(p);
  EXPECT_EQ(Ids(ranges), (Strings{"OTHERWISE"}));
  ITimeRange* otherwise = Range(ranges, "OTHERWISE");
  EXPECT_EQ(otherwise->put_State(Bstr("CLOSED")), E_UNEXPECTED);
  EXPECT_TRUE(Changes().empty());

  EXPECT_EQ(p->put_Name(Bstr("")), E_INVALIDARG);
  ASSERT_EQ(p->put_Name(Bstr("Weekend")), S_OK);
  EXPECT_EQ(Text(p, &IDayProfile::get_Id), "#Weekend");
  ASSERT_EQ(p->put_Name(Bstr("Weekends")), S_OK);
  EXPECT_EQ(Text(p, &IDayProfile::get_Id), "#Weekend");
  EXPECT_EQ(p->put_Name(Bstr("")), E_INVALIDARG);  // would hide the stored profile
  EXPECT_EQ(Changes(), (Strings{"write SRV1/$SYSTEM TIMEPROFILE #Weekend NAME Weekend",
                                "write SRV1/$SYSTEM TIMEPROFILE #Weekend NAME Weekends"}));
  // Now its default range writes into its own entry.
  EXPECT_EQ(otherwise->put_State(Bstr("CLOSED")), S_OK);
  // The range pointer was obtained before the profile had an id, so a range has to pick up the id
  // its profile gains later.
  EXPECT_EQ(Stored("#Weekend", "OTHERWISE"), "CLOSED");
}

TEST_F(DayProfilesTest, RangesAreTheRangeKeysOfTheProfilesOwnEntry) {
  IDayProfile* a = Profile("#A");
  IDynamicCollection* ranges = RangesOf(a);
  // NAME and JUNK belong to the same entry but are not range keys, so they are left out.
  EXPECT_EQ(Ids(ranges), (Strings{"0800-1159", "1200-1229", "OTHERWISE"}));
  ITimeRange* morning = Range(ranges, "0800-1159");
  EXPECT_EQ(Text(morning, &ITimeRange::get_State), "OPEN");
  EXPECT_EQ(Text(morning, &ITimeRange::get_Playback), "welcome.wav");
  EXPECT_EQ(Text(morning, &ITimeRange::get_Name), "XXX");
  long routing = -1;
  EXPECT_EQ(morning->get_Routing(&routing), S_OK);
  EXPECT_EQ(routing, 2);
  DATE start = 0, end = 0;
  // S_FALSE still comes with a filled time, so callers must not take it for a missing value.
  EXPECT_EQ(morning->get_StartTime(&start), S_FALSE);
  EXPECT_EQ(morning->get_EndTime(&end), S_FALSE);
  EXPECT_EQ(SecondsOfDay(start), 8 * 3600);
  // The end minute counts in full: 1159 means 11:59:59, or 43199 seconds, one second before the
  // 1200 range begins.
  EXPECT_EQ(SecondsOfDay(end), 11 * 3600 + 59 * 60 + 59);
  ITimeRange* def = nullptr;
  ASSERT_EQ(a->get_DefaultTimeRange(&def), S_OK);
  Hold(def);
  EXPECT_EQ(Text(def, &ITimeRange::get_State), "CLOSED");

  // Each setter rewrites the whole value; a text that would change its structure is refused.
  EXPECT_EQ(morning->put_Forward(Bstr("200,ROU=LINEAR")), E_INVALIDARG);
  EXPECT_EQ(morning->put_Forward(Bstr("200")), S_OK);
  // Mode 7 has no keyword, so the call succeeds and the ROU item disappears from the stored value.
  EXPECT_EQ(morning->put_Routing(7), S_OK);
  EXPECT_EQ(Changes(), (Strings{"write SRV1/$SYSTEM TIMEPROFILE #A 0800-1159 OPEN|PLA=welcome.wav,FOR=200,ROU=CYCLE",
                                "write SRV1/$SYSTEM TIMEPROFILE #A 0800-1159 OPEN|PLA=welcome.wav,FOR=200"}));

  // A new start time moves the value: the new key is written first, the old one deleted after.
  EXPECT_EQ(morning->put_StartTime(TimeOfDay(7, 30, 0)), S_FALSE);
  // The id follows the times: the new start 7:30 and the unchanged end 11:59 give 0730-1159.
  EXPECT_EQ(Text(morning, &ITimeRange::get_Id), "0730-1159");
  EXPECT_EQ(Changes(), (Strings{"write SRV1/$SYSTEM TIMEPROFILE #A 0730-1159 OPEN|PLA=welcome.wav,FOR=200",
                                "delete SRV1/$SYSTEM TIMEPROFILE #A 0800-1159"}));
  // The same time again changes nothing.
  EXPECT_EQ(morning->put_StartTime(TimeOfDay(7, 30, 0)), S_FALSE);
  EXPECT_TRUE(Changes().empty());
}

// Moving the start from 8:00 to 7:00 writes a new key and then deletes the old one, and either
// step can fail. If the delete fails, the new key is removed again, as the range would otherwise
// be stored twice. After both failures the object and the directory must agree on 0800-1159.
TEST_F(DayProfilesTest, AFailedMoveKeepsTheOldKeyAndTimeAndIsReported) {
  ITimeRange* morning = Range(RangesOf(Profile("#A")), "0800-1159");
  struct Case {
    const char* what;
    const char* failWrite;
    const char* failDelete;
    // Refused calls do not count as changes: the first case lists nothing, the second the
    // successful write and the delete that undoes it.
    Strings changes;
  };
  const Case cases[] = {
      {"the new key cannot be written", "0700-1159", "", {}},
      {"the old key cannot be deleted, twice", "", "0800-1159",
       {"write SRV1/$SYSTEM TIMEPROFILE #A 0700-1159 OPEN|PLA=welcome.wav,ROU=CYCLE",
        "delete SRV1/$SYSTEM TIMEPROFILE #A 0700-1159"}},
  };
  // Both cases use the same range object, which works because a failed move leaves it as it was.
  for (const Case& c : cases) {
    directory.failWrites = {c.failWrite};
    directory.failDeletes = {c.failDelete};
    directory.calls.clear();
    EXPECT_TRUE(FAILED(morning->put_StartTime(TimeOfDay(7, 0, 0)))) << c.what;
    EXPECT_EQ(Changes(), c.changes) << c.what;
    EXPECT_EQ(Text(morning, &ITimeRange::get_Id), "0800-1159") << c.what;
    DATE start = 0;
    morning->get_StartTime(&start);
    EXPECT_EQ(SecondsOfDay(start), 8 * 3600) << c.what;
    EXPECT_EQ(Stored("#A", "0800-1159"), "OPEN|PLA=welcome.wav,ROU=CYCLE") << c.what;
    EXPECT_EQ(Stored("#A", "0700-1159"), "<none>") << c.what;
  }
}

TEST_F(DayProfilesTest, RoutingModesAndRemovingARange) {
  IDynamicCollection* ranges = RangesOf(Profile("#A"));
  ITimeRange* lunch = Range(ranges, "1200-1229");
  // The names come from the module's strings in the thread's interface language.
  struct Names {
    LANGID language;
    const char16_t* names[4];
  };
  const Names languages[] = {
      {0x0409, {u"(Server default)", u"Longest idle", u"Cycle", u"Linear"}},
      {0x0407, {u"(Serverstandard)", u"L\u00e4ngste Leerlaufzeit", u"Zyklisch", u"Linear"}},
  };
  for (const Names& l : languages) {
    win32::SetThreadResourceLanguage(l.language);
    SAFEARRAY* modes = nullptr;
    ASSERT_EQ(lunch->get_RoutingModes(&modes), S_OK);
    LONG lower = -1, upper = -1;
    // Dimension 1 chooses between text (0) and mode number (1); dimension 2 runs over the four
    // modes, 0 to 3.
    EXPECT_EQ(SafeArrayGetDim(modes), 2u);
    SafeArrayGetUBound(modes, 1, &upper);
    EXPECT_EQ(upper, 1);
    SafeArrayGetLBound(modes, 2, &lower);
    SafeArrayGetUBound(modes, 2, &upper);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 3);
    for (LONG i = 0; i < 4; ++i) {
      CComVariant text, mode;
      LONG at[2] = {0, i};
      ASSERT_EQ(SafeArrayGetElement(modes, at, &text), S_OK);
      at[0] = 1;
      ASSERT_EQ(SafeArrayGetElement(modes, at, &mode), S_OK);
      EXPECT_EQ(text.vt, VT_BSTR);
      EXPECT_EQ(std::u16string(text.bstrVal, SysStringLen(text.bstrVal)), l.names[i]) << l.language;
      EXPECT_EQ(mode.vt, VT_I4);
      EXPECT_EQ(mode.lVal, i);
    }
    SafeArrayDestroy(modes);
  }
  // The language belongs to the thread and outlasts the loop, so it is reset before other code
  // loads strings.
  win32::SetThreadResourceLanguage(0);

  ASSERT_EQ(Drop(ranges, lunch), S_OK);
  EXPECT_EQ(Changes(), Strings{"delete SRV1/$SYSTEM TIMEPROFILE #A 1200-1229"});
  EXPECT_EQ(Ids(ranges), (Strings{"0800-1159", "OTHERWISE"}));
}

// #B has no stored range, yet its collection and get_DefaultTimeRange both offer OTHERWISE with an
// empty state. Reading must not create the entry in the directory.
TEST_F(DayProfilesTest, AProfileWithoutDefaultRangeGetsOneInMemoryOnly) {
  IDayProfile* b = Profile("#B");
  IDynamicCollection* ranges = RangesOf(b);
  EXPECT_EQ(Ids(ranges), (Strings{"OTHERWISE"}));
  ITimeRange* def = nullptr;
  ASSERT_EQ(b->get_DefaultTimeRange(&def), S_OK);
  Hold(def);
  EXPECT_EQ(Text(def, &ITimeRange::get_State), "");
  EXPECT_EQ(Stored("#B", "OTHERWISE"), "<none>");
  EXPECT_TRUE(Changes().empty());
}

// The transaction is begun on the profiles collection but also covers the ranges reached through a
// profile: the new range and the new name stay in memory until Commit stores both.
TEST_F(DayProfilesTest, ANewRangeCommittedInAProfileTransactionReachesTheServerOnCommitOnly) {
  IDayProfile* b = Profile("#B");
  unsigned long update = 0;
  unsigned int before = 0, after = 0;
  ASSERT_EQ(profiles->GetEntriesUpdateId(&update, &before), S_OK);
  // #A has five fields (NAME, two timed ranges, OTHERWISE and JUNK) and #B has one. JUNK counts
  // here although it is no range.
  EXPECT_EQ(before, 6u);  // every field of #A and #B; OFFICE is no day profile

  ITransaction* t = TransactionOf(profiles);
  Hold(t);
  ASSERT_EQ(t->Begin(), S_OK);
  IDynamicCollection* ranges = nullptr;
  ASSERT_EQ(b->get_TimeRanges(&ranges), S_OK);  // the collection whose transaction was begun
  Hold(ranges);
  EXPECT_EQ(b->get_TimeRanges(nullptr), E_POINTER);
  ITimeRange* r = New<ITimeRange>(ranges, IID_ITimeRange);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->put_StartTime(TimeOfDay(9, 0, 0)), S_OK);
  EXPECT_EQ(r->put_EndTime(TimeOfDay(9, 59, 59)), S_OK);
  EXPECT_EQ(r->put_State(Bstr("OPEN")), S_OK);
  EXPECT_EQ(r->put_Playback(Bstr("x.wav")), S_OK);
  EXPECT_EQ(b->put_Name(Bstr("C later")), S_OK);
  // Five setters have succeeded by now, and the server must not have seen one of them.
  EXPECT_TRUE(Changes().empty());
  ASSERT_EQ(t->Commit(), S_OK);
  EXPECT_EQ(Stored("#B", "0900-0959"), "OPEN|PLA=x.wav");
  EXPECT_EQ(Stored("#B", "NAME"), "C later");
  EXPECT_EQ(Text(r, &ITimeRange::get_Id), "0900-0959");
  ASSERT_EQ(profiles->GetEntriesUpdateId(&update, &after), S_OK);
  // The commit adds one field, 0900-0959, and overwrites NAME in place, so the count goes from 6
  // to 7.
  EXPECT_EQ(after, before + 1);

  // Rolled back, an edit leaves the server as it was.
  ASSERT_EQ(t->Begin(), S_OK);
  EXPECT_EQ(b->put_Name(Bstr("never")), S_OK);
  ASSERT_EQ(t->Rollback(), S_OK);
  EXPECT_EQ(Stored("#B", "NAME"), "C later");
}

TEST_F(DayProfilesTest, RemovingAProfileDeletesItsWholeEntryAndClearingDeletesNothing) {
  ASSERT_EQ(Drop(profiles, Profile("#A")), S_OK);
  // The whole entry of #A is gone, JUNK included, while the MO field of OFFICE, which names #A,
  // stays untouched.
  EXPECT_EQ(StoredKeys(), (Strings{"#B NAME", "OFFICE MO", "OFFICE NAME"}));
  EXPECT_EQ(Ids(profiles), (Strings{"#B"}));
  directory.calls.clear();
  // With true the profile leaves the collection but not the directory, so no change is recorded.
  ASSERT_EQ(Drop(profiles, Profile("#B"), true), S_OK);
  EXPECT_TRUE(Changes().empty());
  EXPECT_EQ(Ids(profiles), Strings{});
  // Refresh reads the directory again and brings #B back, which shows that its entry was kept.
  ASSERT_EQ(profiles->Refresh(), S_OK);
  EXPECT_EQ(Ids(profiles), (Strings{"#B"}));
}

}  // namespace
}  // namespace configurator
