// Presence records: words and codes, the state text's parts and time range (read, written and
// converted between UTC and local time, checked against Python's zoneinfo), notification
// requests and the display walk over the field list.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "client_presence/presence_records.h"
#include "dba/timezone_catalog.h"

namespace {

// Exercises the presence records from their smallest parts up: code words, date texts, the tagged
// state text, then notification requests and the display walk. A state is built into a text, set
// as a property and read back by GetState, optionally passing through a conversion between local
// time and UTC. That conversion is a process-wide hook, so the tests that replace it put the
// default back at their end. One test needs Python 3 with time zone data to compute its expected
// values.
TEST(PresenceRecords, WordsAndCodes) {
  // Codes 1 to 6 survive the trip through their word; 0 and the out-of-range 7 both come back as
  // kLoginOff.
  for (int code = 0; code <= 7; ++code) EXPECT_EQ(code == 0 || code == 7 ? kLoginOff : code, LoginStateCode(LoginStateText(code)));
  EXPECT_STREQ("LOGOUT", LoginStateText(0));
  EXPECT_EQ(kLoginOff, LoginStateCode("login"));  // case-sensitive
  EXPECT_EQ(kLoginOff, LoginStateCode(""));
  EXPECT_EQ(kLoginNoAccess, LoginStateCode("<NO-ACCESS>"));
  EXPECT_TRUE(IsOnlineLoginState(6));
  EXPECT_FALSE(IsOnlineLoginState(5));
  EXPECT_EQ(1, TriStateValue("<YES>"));
  EXPECT_EQ(0, TriStateValue("<NO>"));
  EXPECT_EQ(3, TriStateValue("<NO-ACCESS>"));
  // Matching is case-sensitive, and a text that is none of the three words gives 2.
  EXPECT_EQ(2, TriStateValue("<yes>"));
  // The call advances i itself and ends with a null pointer. A negative start ends the walk at
  // once instead of beginning at the first name.
  int i = 0;
  std::string names;
  while (const char* n = NextSettablePropertyName(i)) names += std::string(n) + " ";
  EXPECT_EQ("BUSY COMMENT PRIV_COMMENT LOCATION PHONENR DIVERSION ", names);
  i = -1;
  EXPECT_EQ(nullptr, NextSettablePropertyName(i));
}

TEST(PresenceRecords, FreshPropertiesAndTextBetween) {
  const PresenceProperties p("BOB");
  EXPECT_EQ(kLoginOff, p.GetLoginState());
  EXPECT_FALSE(p.IsOnline());
  // A user about whom nothing was received is logged off and not busy, rather than having an empty
  // busy value.
  EXPECT_EQ("<NO>", p.GetBusy());
  EXPECT_EQ("", p.GetComment());
  EXPECT_FALSE(p.IsDead());
  // The first pair of tags wins. A closing tag that is missing, or stands only before the opening
  // one, gives an empty text.
  EXPECT_EQ("b", TextBetween("<a>b</a><a>c</a>", "<a>", "</a>"));
  EXPECT_EQ("", TextBetween("</a>b<a>", "<a>", "</a>"));
  EXPECT_EQ("", TextBetween("<a>b", "<a>", "</a>"));
}

TEST(PresenceRecords, DateTimeTexts) {
  // Only 12 digits, or 14 with seconds, are accepted; 13 are refused. The values are checked too:
  // 29 February passes for 2024 but not for 2023, and hour 24 and minute 60 fail.
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"202401011230", true},   {"20240101133045", true}, {"2024010112300", false}, {"202402301230", false},
               {"202402291230", true},   {"202302291230", false},  {"202401012400", false},  {"20240101126000", false},
               {"2024010112a0", false},  {"", false}};
  for (const Case& c : cases) {
    // An unrelated starting value shows that a failed read leaves the output as it was.
    PresenceDateTime v = MakePresenceDateTime(1999, 9, 9, 9, 9, 9);
    const PresenceDateTime before = v;
    EXPECT_EQ(c.ok, ReadPresenceDateTime(c.text, v)) << c.text;
    if (!c.ok) { EXPECT_EQ(before, v) << c.text; }
  }
  // Seconds are dropped, not rounded: 12:30:45 is written as 1230.
  EXPECT_EQ("202401011230", WritePresenceDateTime(MakePresenceDateTime(2024, 1, 1, 12, 30, 45)));
  // Date and time are judged separately. 30 February blanks only the eight date digits, hour 24
  // only the four time digits.
  EXPECT_EQ("********1230", WritePresenceDateTime(MakePresenceDateTime(2024, 2, 30, 12, 30)));
  EXPECT_EQ("20240101****", WritePresenceDateTime(MakePresenceDateTime(2024, 1, 1, 24, 0)));
}

TEST(PresenceRecords, StatePartsAndTimeRange) {
  PresenceProperties p("BOB");
  PresenceProperties::StateValue s;
  p.SetProperty("STATE_SEL", "<state>@HOME</state>");
  // The first argument picks the property: 0 for STATE_SEL, 1 for STATE_CAL, 2 for PR_STATE. The
  // second asks for conversion to local time.
  ASSERT_TRUE(p.GetState(0, false, s));
  EXPECT_EQ("@HOME", s.name);
  // A text without a time range is valid and means no limit.
  EXPECT_TRUE(s.no_time_limit);
  p.SetProperty("STATE_CAL", "<state>@WORK</state><from>202401011230</from><until>20240101133045</until>");
  p.SetProperty("PR_EXPLICIT", "TRUE");
  ASSERT_TRUE(p.GetState(1, false, s));
  EXPECT_FALSE(s.no_time_limit);
  EXPECT_TRUE(s.is_explicit);
  EXPECT_EQ(MakePresenceDateTime(2024, 1, 1, 12, 30, 0), s.from);
  EXPECT_EQ(MakePresenceDateTime(2024, 1, 1, 13, 30, 45), s.until);
  // The 13-digit start makes the whole state unreadable; it is not taken as a state without a
  // limit.
  p.SetProperty("STATE_CAL", "<state>@WORK</state><from>2024010112300</from><until>202401011330</until>");
  EXPECT_FALSE(p.GetState(1, false, s));
  // A state with an empty name does not count as a state.
  p.SetProperty("PR_STATE", "<state></state>");
  EXPECT_FALSE(p.GetState(2, false, s));

  // With no time limit the times are ignored, so empty ones may be passed and no range is written.
  EXPECT_EQ("<state>@WORK</state>", *p.BuildStateText("@WORK", {}, {}, true, false));
  EXPECT_EQ("<state>@WORK</state><from>202401011230</from><until>202401011330</until>",
            *p.BuildStateText("@WORK", MakePresenceDateTime(2024, 1, 1, 12, 30, 59),
                              MakePresenceDateTime(2024, 1, 1, 13, 30), false, false));
}

TEST(PresenceRecords, FailedConversionInventsNoTime) {
  // The first function converts local time to UTC, the second UTC to local; both always fail here.
  SetPresenceZoneConversion({[](const std::string&, const PresenceDateTime&, PresenceDateTime&) { return false; },
                             [](const std::string&, const PresenceDateTime&, PresenceDateTime&) { return false; }});
  PresenceProperties p("BOB");
  // No text is produced at all, so an unconverted local time cannot go out as if it were UTC.
  EXPECT_FALSE(p.BuildStateText("@WORK", MakePresenceDateTime(2024, 1, 1, 12, 0), MakePresenceDateTime(2024, 1, 1, 13, 0),
                                false, true));
  p.SetProperty("STATE_SEL", "<state>@WORK</state><from>202401011200</from><until>202401011300</until>");
  PresenceProperties::StateValue s;
  EXPECT_FALSE(p.GetState(0, true, s));
  // The stored text itself is sound: read without conversion, the same state succeeds.
  EXPECT_TRUE(p.GetState(0, false, s));
  SetPresenceZoneConversion({});
}

// The catalog's conversion of state times both ways, compared with zoneinfo around DST changes.
TEST(PresenceRecords, StateTimesMatchZoneinfo) {
  // A missing interpreter fails the test instead of skipping it, so the comparison cannot drop out
  // unnoticed.
  if (!std::filesystem::exists("/usr/bin/python3")) FAIL() << "/usr/bin/python3 is missing: install python3";
  ASSERT_TRUE(UTC_EnsureInit());
  // The times lie close to clock changes but never inside a skipped or repeated hour, so each has
  // exactly one UTC value and can return unchanged. Berlin moves from 02:00 to 03:00 on 31 March
  // 2024: 01:30 is 00:30 UTC, while 03:30 is 01:30 UTC.
  const std::pair<const char*, const char*> cases[] = {
      {"Europe/Berlin", "202403310130"},    {"Europe/Berlin", "202403310330"},    {"Europe/Berlin", "202410270400"},
      {"Europe/Berlin", "202407151200"},    {"America/New_York", "202411030300"}, {"America/New_York", "202401151200"},
      {"Asia/Tokyo", "202406010000"},       {"Australia/Sydney", "202410060300"}};
  // The script uses only single quotes, since the shell command wraps it in double quotes. It
  // prints one UTC time per case, in the order of the cases.
  std::string script = "import datetime, zoneinfo\nfor z, s in [";
  for (const auto& [olson, local] : cases) script += std::string("('") + olson + "','" + local + "'),";
  script += "]:\n t = datetime.datetime.strptime(s, '%Y%m%d%H%M').replace(tzinfo=zoneinfo.ZoneInfo(z))\n"
            " print(t.astimezone(datetime.timezone.utc).strftime('%Y%m%d%H%M'))\n";
  FILE* pipe = popen(("/usr/bin/python3 -c \"" + script + "\"").c_str(), "r");
  ASSERT_NE(nullptr, pipe);
  std::vector<std::string> expected;
  char line[64];
  while (fgets(line, sizeof line, pipe)) expected.push_back(std::string(line).substr(0, 12));
  pclose(pipe);
  // The count must match before expected[i] is used; a failing script prints fewer lines.
  ASSERT_EQ(std::size(cases), expected.size()) << "zoneinfo gave no answer (python3 with tzdata)";

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& [olson, local_text] = cases[i];
    SCOPED_TRACE(std::string(olson) + " " + local_text);
    const std::int32_t zone = UTC_GetTimeZoneByOlsonName(olson);
    ASSERT_GE(zone, 0);
    // The hook ignores the zone name it is given and uses this case's zone, so the result does not
    // depend on the machine's or the user's settings.
    SetPresenceZoneConversion({[zone](const std::string&, const PresenceDateTime& l, PresenceDateTime& u) {
                                 return PresenceZoneLocalToUtc(zone, l, u);
                               },
                               [zone](const std::string&, const PresenceDateTime& u, PresenceDateTime& l) {
                                 return PresenceZoneUtcToLocal(zone, u, l);
                               }});
    PresenceDateTime local;
    ASSERT_TRUE(ReadPresenceDateTime(local_text, local));
    PresenceProperties p("BOB");
    // The same time serves as start and end, so checking the start is enough.
    const auto text = p.BuildStateText("@WORK", local, local, false, true);
    ASSERT_TRUE(text);
    EXPECT_EQ(expected[i], TextBetween(*text, "<from>", "</from>"));
    // Received in UTC, shown in local time again.
    p.SetProperty("STATE_SEL", *text);
    PresenceProperties::StateValue s;
    ASSERT_TRUE(p.GetState(0, true, s));
    EXPECT_EQ(local_text, WritePresenceDateTime(s.from));
  }
  SetPresenceZoneConversion({});
}

TEST(PresenceRecords, NotificationRequestsAndRequestText) {
  PresenceProperties p("ALICE");
  UserPresenceInfo a;
  a.login_state = kLoginOn;
  a.user_id = "ALICE";
  a.watches = "BOB";
  UserPresenceInfo b = a;
  b.watches = "CAROL";
  UserPresenceInfo a2 = a;
  // The GUI flag is not part of a request's identity, whereas the watched user is: b stands beside
  // a, but a2 takes the place of a.
  a2.gui = true;  // still the same request as a
  p.UpdateNotificationRequest(a, true);
  p.UpdateNotificationRequest(b, true);
  p.UpdateNotificationRequest(a2, true);  // replaces a and goes to the end
  auto list = p.NotificationRequests();
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ("CAROL", list[0].watches);
  EXPECT_TRUE(list[1].gui);
  // Passing false removes the matching request, leaving only the one for BOB.
  p.UpdateNotificationRequest(b, false);
  ASSERT_EQ(1u, p.NotificationRequests().size());
  UserPresenceInfo found;
  EXPECT_TRUE(p.FindNotificationRequest("BOB", found));
  EXPECT_FALSE(p.FindNotificationRequest("CAROL", found));
  // The trailing blank belongs to the text and is where the phone and GUI clauses would follow.
  EXPECT_EQ("USERID=\"ALICE\" WATCHES=\"BOB\" LOGINSTATE=LOGIN ", a.ToText());
}

TEST(PresenceRecords, DisplayFieldsSkipEmptyValuesButKeepPositions) {
  PresenceProperties p("BOB");
  // Fresh properties already report <NO> for BUSY, so they are cleared to let only the values set
  // here appear.
  p.ClearProperties();
  p.SetProperty("COMMENT", "hello");
  p.SetProperty("PHONENR", "200");
  p.SetProperty("BUSY1", "<YES>");  // a companion entry: never shown
  // The position counts entries of the whole field list, including those passed over. PHONENR is
  // the thirteenth entry, so the walk stands at 13 after it, though only two fields were returned.
  int position = 0;
  std::string name, label, value;
  ASSERT_TRUE(p.NextDisplayField(position, name, label, value, nullptr));
  EXPECT_EQ("COMMENT", name);
  EXPECT_EQ("hello", value);
  EXPECT_EQ(4, position);  // after PRIV_COMMENT, BUSY, BUSY1, COMMENT
  ASSERT_TRUE(p.NextDisplayField(position, name, label, value, nullptr));
  EXPECT_EQ("PHONENR", name);
  EXPECT_EQ(13, position);
  EXPECT_FALSE(p.NextDisplayField(position, name, label, value, nullptr));
}

}  // namespace
