// The client's presence messages byte for byte, each read back through the transaction parser,
// and the values that would end a clause early refused before anything is built.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "client_presence/presence_protocol.h"
#include "client_shell/transaction.h"
#include "foundation/exception.h"

namespace {

// Checks the builders of presence message texts from both ends. Each text is compared with a
// literal, then parsed as a Transaction so that the verb and the user are read back. The richer
// notification and mobile location texts are also checked parameter by parameter. A second test
// hands the builders values that would break out of their clause and expects an exception. This
// reply address is shared by the builders and the parsed transactions.
const std::string kReply = "ZVK:SYS/ALICE";

TEST(PresenceProtocol, GoldenTextsRoundTripThroughTheParser) {
  UserPresenceInfo plain;
  plain.login_state = kLoginOn;
  plain.user_id = "ALICE";
  plain.watches = "BOB";
  // USERID is the user who asks, WATCHES the one being watched; the full request differs from the
  // plain one only in its phones and the GUI flag.
  UserPresenceInfo full = plain;
  full.phone1 = "+4930123";
  full.phone2 = "200";
  full.gui = true;

  // LANGUAGE and VERSION go out only with LOGIN; the other states drop the language passed in, and
  // state 0 is sent as LOGOUT. For state texts, kind 1 goes to STATE_CAL while 0 and 2 both go to
  // STATE_SEL. Monitoring is ended by the same message with OFF appended.
  struct Case {
    std::string text;
    const char* golden;
  } cases[] = {
      {PresenceSetLoginText("ALICE", kLoginOn, kReply, 1033),
       "PRESENCE-SETLOGIN USERID=\"ALICE\" LOGINSTATE=LOGIN REPLY=ZVK:SYS/ALICE LANGUAGE=1033 VERSION=2"},
      {PresenceSetLoginText("ALICE", kLoginIdle, kReply, 1033),
       "PRESENCE-SETLOGIN USERID=\"ALICE\" LOGINSTATE=IDLE REPLY=ZVK:SYS/ALICE"},
      {PresenceSetLoginText("ALICE", kLoginIdleLong, kReply, 7),
       "PRESENCE-SETLOGIN USERID=\"ALICE\" LOGINSTATE=IDLE_LONG REPLY=ZVK:SYS/ALICE"},
      {PresenceSetLoginText("ALICE", kLoginAppearOffline, kReply, 7),
       "PRESENCE-SETLOGIN USERID=\"ALICE\" LOGINSTATE=APPEAROFFLINE REPLY=ZVK:SYS/ALICE"},
      {PresenceSetLoginText("ALICE", 0, kReply, 7),
       "PRESENCE-SETLOGIN USERID=\"ALICE\" LOGINSTATE=LOGOUT REPLY=ZVK:SYS/ALICE"},
      {PresencePropertyText("ALICE", "COMMENT", "in a meeting"),
       "PRESENCE-PROPERTIES USERID=\"ALICE\" COMMENT=\"in a meeting\""},
      {PresencePropertyText("ALICE", "DIVERSION", ""), "PRESENCE-PROPERTIES USERID=\"ALICE\" DIVERSION=\"\""},
      {PresenceMobileLocationText("ALICE", "Berlin Mitte", "CAR"),
       "PRESENCE-PROPERTIES USERID=\"ALICE\" MOBILE-LOCATION=\"Berlin Mitte\" MOBILE-LOCATION-PROFILE=CAR"},
      {PresenceStateText("ALICE", 1, "<state>@HOME</state>"),
       "PRESENCE-PROPERTIES USERID=\"ALICE\" STATE_CAL=\"<state>@HOME</state>\""},
      {PresenceStateText("ALICE", 0, "<state>@WORK</state><from>202401011230</from><until>202401011330</until>"),
       "PRESENCE-PROPERTIES USERID=\"ALICE\" "
       "STATE_SEL=\"<state>@WORK</state><from>202401011230</from><until>202401011330</until>\""},
      {PresenceStateText("ALICE", 2, "<state>X</state>"), "PRESENCE-PROPERTIES USERID=\"ALICE\" STATE_SEL=\"<state>X</state>\""},
      // No phones and no GUI: the request text ends with a blank, so two blanks follow the word.
      {PresenceNotifyText(plain, false, kReply),
       "PRESENCE-NOTIFY USERID=\"ALICE\" WATCHES=\"BOB\" LOGINSTATE=LOGIN  REPLY=ZVK:SYS/ALICE"},
      {PresenceNotifyText(plain, true, kReply),
       "PRESENCE-NOTIFY USERID=\"ALICE\" WATCHES=\"BOB\" LOGINSTATE=LOGIN  REMOVE REPLY=ZVK:SYS/ALICE"},
      {PresenceNotifyText(full, false, kReply),
       "PRESENCE-NOTIFY USERID=\"ALICE\" WATCHES=\"BOB\" LOGINSTATE=LOGIN PHONE1=+4930123 PHONE2=200 GUI "
       "REPLY=ZVK:SYS/ALICE"},
      {PresenceMonitorText("BOB", kReply, true), "MONITORPRESENCE USERID=\"BOB\" REPLY=ZVK:SYS/ALICE"},
      {PresenceMonitorText("BOB", kReply, false), "MONITORPRESENCE USERID=\"BOB\" REPLY=ZVK:SYS/ALICE OFF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.golden, c.text);
    const Transaction t(kReply, PresenceAddress("ALICE"), c.text);
    // The verb is whatever stands before the first blank.
    EXPECT_EQ(c.text.substr(0, c.text.find(' ')), t.GetVerb());
    // A monitor message carries the watched user in USERID, all the others here the user they are
    // sent for.
    EXPECT_EQ(t.GetVerb() == "MONITORPRESENCE" ? "BOB" : "ALICE", t.GetParameter("USERID")) << c.text;
  }

  // What the receiving side reads back of the richest texts.
  const Transaction notify("a", "b", PresenceNotifyText(full, true, kReply));
  const UserPresenceInfo back = UserPresenceInfo::FromTransaction(notify);
  // SameRequest does not compare every field (the GUI flag, for one, is ignored), so the phones
  // and the flag are checked separately.
  EXPECT_TRUE(back.SameRequest(full));
  EXPECT_EQ("+4930123", back.phone1);
  EXPECT_EQ("200", back.phone2);
  EXPECT_TRUE(back.gui);
  // The text has no clause for the minutes, so 180 is the value a request has when none is sent.
  EXPECT_EQ(180, back.minutes);
  // REMOVE is a bare word without a value, so its presence is tested rather than its content.
  EXPECT_TRUE(notify.HasParameter("REMOVE"));
  EXPECT_EQ(kReply, notify.GetParameter("REPLY"));
  const Transaction mobile("a", "b", PresenceMobileLocationText("ALICE", "Berlin Mitte", "CAR"));
  // The location is quoted and keeps its blank; the profile goes out unquoted, which is why it may
  // hold neither a blank nor "=" in the test below.
  EXPECT_EQ("Berlin Mitte", mobile.GetParameter("MOBILE-LOCATION"));
  EXPECT_EQ("CAR", mobile.GetParameter("MOBILE-LOCATION-PROFILE"));
  EXPECT_EQ("ZVK:PRESENCE/ALICE", PresenceAddress("ALICE"));
}

TEST(PresenceProtocol, ValuesThatWouldAddClausesAreRefused) {
  UserPresenceInfo request;
  request.user_id = "ALICE";
  request.watches = "BOB";
  // The builders are stored as callables so that each one runs, and throws, inside EXPECT_THROW.
  // Quoted values are refused for a quote or a line break, unquoted ones for a blank or "=". The
  // first value, for example, would close COMMENT after x and add a BUSY clause of its own.
  const std::function<std::string()> refused[] = {
      [] { return PresencePropertyText("ALICE", "COMMENT", "x\" BUSY=\"<YES>"); },
      [] { return PresencePropertyText("ALICE", "LOCATION", "line\r\nPRESENCE-SETLOGIN"); },
      [] { return PresencePropertyText("AL\"ICE", "COMMENT", "x"); },
      [] { return PresenceMobileLocationText("ALICE", "x", "CAR USERID=\"EVE\""); },
      [] { return PresenceMobileLocationText("ALICE", "x", "A=B"); },
      [] { return PresenceStateText("ALICE", 0, "<state>\"</state>"); },
      [] { return PresenceMonitorText("BOB", "ZVK:SYS/ALICE OFF", true); },
      [&] {
        // Each case changes its own copy, so exactly one field is bad and the refusal can be put
        // down to it.
        UserPresenceInfo r = request;
        // PHONE1 is written without quotes, so the receiver would read the second word as the GUI
        // flag.
        r.phone1 = "200 GUI";
        return PresenceNotifyText(r, false, kReply);
      },
      [&] {
        UserPresenceInfo r = request;
        // This value would close WATCHES and append a second USERID.
        r.watches = "BOB\" USERID=\"EVE";
        return PresenceNotifyText(r, false, kReply);
      },
  };
  for (const auto& build : refused) EXPECT_THROW(build(), Vo::Exception);
  // Blanks, "=" and non-ASCII letters are fine inside quotes.
  EXPECT_NO_THROW(PresencePropertyText("ALICE", "COMMENT", "a = b \xE4"));
}

}  // namespace
