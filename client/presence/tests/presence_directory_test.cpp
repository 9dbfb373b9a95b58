// The presence data of the directory against the in-process test directory: display texts with
// their fallback, privilege levels, numbered keys, profiles with long-text fields, locations,
// automatic-change settings, groups, and the choosers and state images built on them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_presence/presence_choices.h"
#include "client_presence/presence_directory.h"
#include "dba/long_text.h"
#include "dba/privileges.h"
#include "directory_fixture.h"

namespace {

// Tests the presence functions by writing raw directory entries and checking what the functions
// make of them. The fixture-based tests seed entries with Put, call functions that take a user
// name or a domain, and compare the results or the entries written back. The plain tests need no
// directory: they cover the field list, the privilege rule and the state and icon tables. Within a
// test the order of steps matters, because later expectations build on entries and choices left by
// earlier ones.
class PresenceDirectory : public dba_test::DirectoryTest {
 protected:
  // ALICE's alias A1 ties the two ways of addressing her together: tests write under SYS/A1, while
  // the functions are given only "ALICE" and must find the same entries.
  void SetUp() override {
    DirectoryTest::SetUp();
    Put("SYS", "USER", "ALICE", "PIN", "1234");
    Put("SYS", "USER", "ALICE", "ALIAS", "A1");
  }
  static constexpr const char* kDomain = "SYS/A1";
};

TEST(PresenceFields, TheFieldListHasTwentyEntries) {
  PresenceFieldList list;
  // The list is built without an object or language text, so the test sees only the fixed names,
  // order and flags.
  BuildPresenceFieldList(list, nullptr, false);
  std::vector<std::string> names, shown;
  for (const auto& f : list) {
    names.push_back(f.name);
    if (f.shown) shown.push_back(f.name);
  }
  // The order is part of the contract, since callers walk the list by position. PR_EXPLICIT stands
  // in it twice.
  EXPECT_EQ((std::vector<std::string>{"PRIV_COMMENT", "BUSY", "BUSY1", "COMMENT", "LOCATION", "LOGINSTATE", "PR_STATE",
                                      "NAME_PR_STATE", "STATE_SEL", "NAME_STATE_SEL", "STATE_CAL", "NAME_STATE_CAL",
                                      "PHONENR", "SINCE", "SINCE_ID", "DIVERSION", "DIVERSION_ERR", "CAL_DATA",
                                      "PR_EXPLICIT", "PR_EXPLICIT"}),
            names);
  // Twelve of the twenty entries are shown. The others include companions such as BUSY1 and
  // SINCE_ID, and one of the two PR_EXPLICIT entries.
  EXPECT_EQ((std::vector<std::string>{"PRIV_COMMENT", "BUSY", "COMMENT", "LOCATION", "LOGINSTATE", "PR_STATE",
                                      "STATE_CAL", "PHONENR", "SINCE", "DIVERSION", "CAL_DATA", "PR_EXPLICIT"}),
            shown);
  // The flags are independent of each other: STATE_SEL is known although it is not shown, and
  // PR_STATE is shown although it is unknown.
  EXPECT_TRUE(list[8].known);     // STATE_SEL
  EXPECT_TRUE(list[6].unknown);   // PR_STATE is not one of the client's own attributes
  EXPECT_FALSE(list[0].unknown);  // PRIV_COMMENT is
}

// Privilege numbers count from 1 and masks are hexadecimal, so privilege 3 is bit value 04. Level
// 0 means not granted, 1 granted by the user's own mask, and 2 granted through the supervisor bit
// or the inherited mask. With own "04" and inherited "01" the result is 2, so the higher level
// wins. Privilege 1, the supervisor bit itself, gives only level 1 from the own mask.
TEST(PresenceFields, PrivilegeLevels) {
  constexpr int s = 1;  // SYS_SUPERVISOR's bit
  struct Case {
    int index;
    const char* own;
    const char* inherited;
    int level;
  } cases[] = {
      {-1, "FF", nullptr, 0},  // an unknown privilege is never granted
      {1, "01", nullptr, 1},   {3, "01", nullptr, 2},  {3, "04", nullptr, 1}, {3, "00", "04", 2},
      {3, "04", "01", 2},      {3, "00", nullptr, 0},  {3, "00", "00", 0},    {2, "", nullptr, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.level, PrivilegeLevel(c.index, c.own, c.inherited, s)) << c.index << " " << c.own;
}

TEST_F(PresenceDirectory, TextsFallBackToTheName) {
  Put("SYS/$SYSTEM", "STRINGPRESENCE", "LOGOUT", "ENGLISH", "Logged off");
  Put("SYS/$SYSTEM", "STRINGPRESENCE", "NOTBUSY", "GERMAN", "Frei");
  std::string out;
  // With no language given, the ENGLISH entry is found.
  EXPECT_TRUE(PresenceText("LOGOUT", out, 64, nullptr));
  EXPECT_EQ("Logged off", out);
  // A missing text returns false but still fills the output with the name, first letter capital
  // and the rest small. The size counts a terminator, so 8 leaves seven characters: "No_acce".
  EXPECT_FALSE(PresenceText("NO_ACCESS_LOGIN", out, 8, nullptr));
  EXPECT_EQ("No_acce", out);
  // Appearing offline has no text of its own here; it shows the LOGOUT text, just as a logged-off
  // user would.
  EXPECT_EQ("Logged off", LoginStateDisplayText(kLoginAppearOffline, "ENGLISH"));
  EXPECT_EQ("No_access_login", LoginStateDisplayText(kLoginNoAccess, nullptr));
  EXPECT_EQ("Frei", BusyDisplayText("<NO>", "GERMAN"));
  // A value naming a group reads as busy even with the "not:" prefix; of the values tried here,
  // only <NO> takes the NOTBUSY text.
  EXPECT_EQ("Busy", BusyDisplayText("not:TEAM", nullptr));
  EXPECT_EQ("Busy", BusyDisplayText("<YES>", nullptr));
  Put("SYS/$SYSTEM", "MASK", "PROFILE", "ACD_ID", "x");
  EXPECT_TRUE(HasSystemMask("ACD_ID"));
  EXPECT_FALSE(HasSystemMask("FAXG3"));
}

TEST_F(PresenceDirectory, UserPrivilegesThroughTheCatalog) {
  // The catalog is reset before this test's numbers are written and again at the end, so numbers
  // from one test do not reach another.
  resetPrivilegeCatalog();
  Put("SYS/$SYSTEM", "PRIVILEGES", "SYS_SUPERVISOR", "1", "");
  Put("SYS/$SYSTEM", "PRIVILEGES", "PRES_EDIT", "3", "");
  // PRES_EDIT has number 3, hence bit value 04. BOSS holds only 01, the supervisor bit, and gets
  // PRES_EDIT through it.
  Put("SYS", "USER", "ALICE", "PRIVILEGES", "04");
  Put("SYS", "USER", "BOSS", "PRIVILEGES", "01");
  EXPECT_TRUE(HasUserPrivilege("ALICE", "PRES_EDIT"));
  EXPECT_FALSE(HasUserPrivilege("ALICE", "SYS_SUPERVISOR"));
  EXPECT_TRUE(HasUserPrivilege("BOSS", "PRES_EDIT"));
  EXPECT_FALSE(HasUserPrivilege("ALICE", "UNKNOWN"));
  EXPECT_FALSE(HasUserPrivilege("NOBODY", "PRES_EDIT"));
  // The lookup result for an unknown name can go straight into PrivilegeLevel: it gives 0 even
  // with every bit of "FF" set.
  EXPECT_EQ(0, PrivilegeLevel(DBA_GetPrivilegeIndex("UNKNOWN"), "FF", nullptr));
  resetPrivilegeCatalog();
}

TEST_F(PresenceDirectory, NextFreeKeyNumbers) {
  // Numbering starts at 9000000 when the field has no entries.
  EXPECT_EQ(9000000, NextFreeKeyNumber(kDomain, "GROUP", "TEAM"));
  Put(kDomain, "GROUP", "TEAM", "9000000", "BOB");
  Put(kDomain, "GROUP", "TEAM", "9000004", "CAROL");
  Put(kDomain, "GROUP", "TEAM", "G0000012", "PGRP:OLD");
  // The result is the highest number plus one, not the first gap: 9000000 and 9000004 give
  // 9000005, although 9000001 is free.
  EXPECT_EQ(9000005, NextFreeKeyNumber(kDomain, "GROUP", "TEAM"));
  // With a prefix only keys carrying it count, and G0000012 lies below the starting number, so the
  // answer is still 9000000.
  EXPECT_EQ(9000000, NextFreeKeyNumber(kDomain, "GROUP", "TEAM", "G"));
  Put(kDomain, "GROUP", "TEAM", "G9000010", "PGRP:NEW");
  EXPECT_EQ(9000011, NextFreeKeyNumber(kDomain, "GROUP", "TEAM", "G"));
  // G9000010 leaves the unprefixed sequence alone; the two number ranges grow independently.
  EXPECT_EQ(9000005, NextFreeKeyNumber(kDomain, "GROUP", "TEAM"));
}

TEST_F(PresenceDirectory, ProfilesAndTheirFields) {
  std::string meeting, work;
  // The key is derived from the state and the name. NO_STATE adds nothing, giving MEETING, while
  // @WORK must show up in the key along with LATE.
  ASSERT_TRUE(CreateProfile("ALICE", "NO_STATE", "Meeting", &meeting));
  ASSERT_TRUE(CreateProfile("ALICE", "@WORK", "Late", &work));
  EXPECT_EQ("MEETING", meeting);
  EXPECT_NE(std::string::npos, work.find("WORK")) << work;
  EXPECT_NE(std::string::npos, work.find("LATE")) << work;

  // Seventy characters are long enough to spill into a continuation entry, $01COMMENT, which the
  // field walk below must not report as a field.
  const std::string comment(70, 'c');
  // The return value tells a first write (1) from writing the field again (2). NAME is refused
  // with 0, and the caption checked below still begins with "Meeting".
  EXPECT_EQ(1, WriteProfileField("ALICE", meeting, "COMMENT", comment));
  EXPECT_EQ(2, WriteProfileField("ALICE", meeting, "COMMENT", comment));
  EXPECT_EQ(0, WriteProfileField("ALICE", meeting, "NAME", "Other"));
  std::vector<std::string> fields;
  std::string field, text, comment_back;
  T_CORREL cursor;
  while (NextProfileField("ALICE", meeting, field, &text, 4097, cursor)) {
    fields.push_back(field);
    if (field == "COMMENT") comment_back = text;
  }
  // BUSY was never written by this test, so it comes from CreateProfile.
  EXPECT_EQ((std::vector<std::string>{"BUSY", "COMMENT"}), fields);  // $01COMMENT and NAME skipped
  EXPECT_EQ(comment, comment_back);
  EXPECT_FALSE(ReadProfileField("ALICE", meeting, "COMMENT", text, 70));  // does not fit 69

  PresenceChoices choices;
  WriteProfileField("ALICE", work, "COMMENT", "back at " + std::string(50, '9'));
  FillProfileChoices("ALICE", choices, nullptr);
  ASSERT_EQ(2u, choices.values.size());
  // The loop finds each profile by its key, so the test does not depend on the order of the
  // choices.
  for (std::size_t i = 0; i < 2; ++i) {
    if (choices.values[i] == meeting) {
      // "Meeting, " and the comment make 79 characters; the caption keeps 50 and adds three dots,
      // 53 in all. The other comment alone has 58, so its caption is cut to 53 too.
      EXPECT_EQ(("Meeting, " + comment).substr(0, 50) + "...", choices.captions[i]);
    }
    if (choices.values[i] == work) { EXPECT_EQ(53u, choices.captions[i].size()); }
  }
  EXPECT_TRUE(DeleteProfile("ALICE", meeting));
  // Filling again replaces the earlier contents, so the deleted profile is gone from the same
  // object.
  FillProfileChoices("ALICE", choices, nullptr);
  EXPECT_EQ(std::vector<std::string>{work}, choices.values);
}

TEST_F(PresenceDirectory, LocationsSettingsAndGroups) {
  DBA_DCorrelWriteLongText(kDomain, "USERINFO", "ALICE", "LOCATION.A", "Berlin");
  DBA_DCorrelWriteLongText(kDomain, "USERINFO", "ALICE", "LOCATION.D", "Paris");
  std::vector<std::string> locations;
  std::string text;
  T_CORREL cursor;
  while (NextLocation("ALICE", text, 64, cursor)) locations.push_back(text);
  // Of the two entries only LOCATION.A is returned; LOCATION.D is left out of the walk.
  EXPECT_EQ(std::vector<std::string>{"Berlin"}, locations);

  PresenceAutoChange settings;
  settings.office = true;
  ReadAutoChangeSettings("ALICE", settings);
  EXPECT_TRUE(settings.office);  // missing: left as it was
  // Only the time of day matters in these settings; 1 January 2000 is a fixed carrier date. With
  // no entries the times stand at 12:00 and 17:00.
  EXPECT_EQ(MakePresenceDateTime(2000, 1, 1, 12, 0, 0), settings.pause_start);
  EXPECT_EQ(MakePresenceDateTime(2000, 1, 1, 17, 0, 0), settings.home_start);
  Put(kDomain, "USERINFO", "ALICE", "PAUSE_START", "0930");
  Put(kDomain, "USERINFO", "ALICE", "AUTO_OFFICE", "0");
  ReadAutoChangeSettings("ALICE", settings);
  EXPECT_FALSE(settings.office);
  EXPECT_EQ(MakePresenceDateTime(2000, 1, 1, 9, 30, 0), settings.pause_start);
  // Hour 25 is invalid. Writing still succeeds, but stores six asterisks in place of a time.
  settings.pause_end = MakePresenceDateTime(2000, 1, 1, 25, 0, 0);
  ASSERT_TRUE(WriteAutoChangeSettings("ALICE", settings));
  char value[64];
  ASSERT_TRUE(DBA_DCorrelReadEntryA(kDomain, "USERINFO", "ALICE", "PAUSE_START", value, nullptr, 0));
  // Four digits are accepted on reading, six are written: "0930" comes back as "093000".
  EXPECT_STREQ("093000", value);
  ASSERT_TRUE(DBA_DCorrelReadEntryA(kDomain, "USERINFO", "ALICE", "PAUSE_END", value, nullptr, 0));
  EXPECT_STREQ("******", value);

  Put(kDomain, "GROUP", "TEAM", "9000000", "BOB");
  Put(kDomain, "GROUP", "TEAM", "9000001", "CAROL");
  Put(kDomain, "GROUPATTR", "TEAM", "NAME", "My team");
  Put(kDomain, "GROUP", "ZOO", "9000000", "DAVE");
  PresenceChoices busy;
  FillBusyChoices("ALICE", busy);
  // After the two fixed values each group adds a pair, its key and the key with "not:". Captions
  // run parallel to values, so index 2 is TEAM and index 5 is not:ZOO.
  EXPECT_EQ((std::vector<std::string>{"<NO>", "<YES>", "TEAM", "not:TEAM", "ZOO", "not:ZOO"}), busy.values);
  // The caption uses the group's NAME attribute; ZOO has none and shows its key.
  EXPECT_EQ("'Do Not Disturb' for  My team", busy.captions[2]);
  EXPECT_EQ("Not busy for  ZOO", busy.captions[5]);
  // The entry is found by its value, not its key 9000001, so the second call finds nothing and
  // returns false.
  EXPECT_TRUE(DeleteEntryByValue(kDomain, "GROUP", "TEAM", "CAROL"));
  EXPECT_FALSE(DeleteEntryByValue(kDomain, "GROUP", "TEAM", "CAROL"));
  EXPECT_EQ("1234", ReadUserKey("ALICE", "PIN"));
  EXPECT_EQ("", ReadUserKey("ALICE", "NOPE"));
}

// Keywords match as case-sensitive prefixes: "@WORKSHOP" counts as @WORK with a suffix, while
// "@home" is no keyword. A name without a keyword counts as all suffix, even the empty one, which
// has its own image 9.
TEST(PresenceChoicesTables, StateNamesAndIcons) {
  struct Case {
    const char* name;
    int image;
    bool keyword;
    bool suffix;
    PresenceColour colour;
  } cases[] = {
      {"@WORK@HOME", 5, true, false, 0xFFFFFF}, {"@WORKSHOP", 0, true, true, 0xD5FFFF},
      {"@HOME", 4, true, false, 0xBCF4FF},      {"@HOME sweet", 4, true, true, 0xBCF4FF},
      {"@home", 8, false, true, 0xFFFFFF},      {"", 9, false, true, 0xFFFFFF},
      {"@HOLIDAY", 3, true, false, 0x97D4B3},   {"@BE_RIGHT_BACK", 7, true, false, 0xFFFFFF},
  };
  for (const Case& c : cases) {
    const PresenceStateClass k = ClassifyStateName(c.name);
    EXPECT_EQ(c.image, k.image) << c.name;
    EXPECT_EQ(c.keyword, k.is_keyword) << c.name;
    EXPECT_EQ(c.suffix, k.has_suffix) << c.name;
    EXPECT_EQ(c.colour, k.colour) << c.name;
  }
  // Rows are login states 0 to 6, columns not busy and busy. States 0 and 5 show the same icon
  // either way.
  const int icons[7][2] = {{2, 2}, {0, 3}, {5, 6}, {7, 8}, {1, 4}, {2, 2}, {1, 4}};
  for (int state = 0; state < 7; ++state)
    for (int busy = 0; busy < 2; ++busy) EXPECT_EQ(icons[state][busy], PresenceImageIndexOf(state, busy)) << state;
  // A missing presence looks like state 0 here, and like an empty state name in the next check.
  EXPECT_EQ(2, GetPresenceImageIndex(nullptr));
  EXPECT_EQ(9, GetPresenceStateImage(nullptr));
  // The limit applies to the kept text, not the result: 51 characters become 53 with the dots,
  // while exactly 50 stay untouched.
  EXPECT_EQ(std::string(50, 'x') + "...", CutPresenceCaption(std::string(51, 'x')));
  EXPECT_EQ(std::string(50, 'x'), CutPresenceCaption(std::string(50, 'x')));
}

}  // namespace
