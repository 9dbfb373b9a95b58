// The presence peer against a raw-socket client: answers with the request's text and a
// scriptable status, watchers registered by MONITORPRESENCE and removed by OFF, and unsolicited
// status, dead, re-login and notification texts sent to the registered addresses.
#include <gtest/gtest.h>

#include "raw_client.h"
#include "testing_server/messaging_server.h"
#include "testing_server/presence_service.h"

namespace {

// One address serves as the sender of the requests, the REPLY= value that watchers are registered
// under, and the recipient PresencePushed expects, so all three stay equal.
const std::string kPresenceStamp = "ZVK:TCPIP/127.0.0.1:41235;9";

// The record is zero-filled and its fields are overwritten in place. The text area runs from 1036
// to the end, 1548 - 1036 = 512 bytes; a longer query would make the record grow instead of being
// cut.
raw::Message PresenceRequest(const std::string& query) {
  std::string record(1548, '\0');
  record.replace(8, 17, "ZVK:TESTSRV/ALICE");
  record.replace(72, 18, "ZVK:PRESENCE/ALICE");
  record.replace(1036, query.size(), query);
  raw::Message m;
  m.request_type = 52;
  m.recipient = "ZVK:PRESENCE/ALICE";
  m.sender = kPresenceStamp;
  m.call_id = 5;
  m.objects.push_back({40, 2, 0, record});
  return m;
}

struct PresenceAnswer {
  std::uint32_t status = 0;
  std::string text;
};

// Takes the next message on the connection as the answer, so a pending push must be read first.
// When no answer comes it records a failure and returns status 0 with empty text.
PresenceAnswer PresenceCall(raw::Client& c, const std::string& query) {
  EXPECT_TRUE(c.Send(PresenceRequest(query)));
  auto a = c.Receive();
  if (!a || !a->Find(40)) {
    ADD_FAILURE() << "no answer to " << query;
    return {};
  }
  return {raw::U32(a->Find(40)->data, 4), raw::Text(a->Find(40)->data, 1036, 512)};
}

// The "(nothing)" result makes a missing push show up as a readable mismatch in the caller's
// comparison.
std::string PresencePushed(raw::Client& c) {
  auto m = c.Receive();
  if (!m || !m->Find(40)) return "(nothing)";
  EXPECT_EQ(kPresenceStamp, m->recipient);
  return raw::Text(m->Find(40)->data, 1036, 512);
}

TEST(PresenceService, AnswersWatchesAndPushes) {
  testing_server::PresenceService presence;  // outlives the server's session threads
  testing_server::MessagingServer server;
  presence.Serve(server);
  raw::Client c;
  ASSERT_TRUE(c.Connect(server.Start()));

  const std::string login =
      "PRESENCE-SETLOGIN USERID=\"ALICE\" LOGINSTATE=LOGIN REPLY=" + kPresenceStamp + " LANGUAGE=1033 VERSION=2";
  const PresenceAnswer a = PresenceCall(c, login);
  EXPECT_EQ(1u, a.status);
  EXPECT_EQ(login, a.text);
  EXPECT_EQ("LOGIN", presence.FindUser("ALICE")->login_state);

  EXPECT_EQ(0, presence.PushStatus("BOB", "STATUS"));  // nobody watches BOB yet
  const std::string monitor = "MONITORPRESENCE USERID=\"BOB\" REPLY=" + kPresenceStamp;
  EXPECT_EQ(1u, PresenceCall(c, monitor).status);
  EXPECT_EQ(std::vector<std::string>{kPresenceStamp}, presence.Watchers("BOB"));

  ASSERT_TRUE(presence.Run("status BOB STATUS LOGINSTATE=IDLE COMMENT=\"at lunch\""));
  EXPECT_EQ("PRESENCESTATUS USERID=\"BOB\" CAUSE=STATUS LOGINSTATE=IDLE COMMENT=\"at lunch\"", PresencePushed(c));
  ASSERT_TRUE(presence.Run("dead BOB"));
  EXPECT_EQ("PRESENCESTATUS USERID=\"BOB\" CAUSE=DEAD", PresencePushed(c));
  // Nobody watches ALICE here; the text still arrives at the stamp that her SETLOGIN gave as
  // REPLY.
  ASSERT_TRUE(presence.Run("relogin ALICE"));
  EXPECT_EQ("PRESENCESTATUS RELOGIN", PresencePushed(c));
  ASSERT_TRUE(presence.Run("notify ALICE BOB LOGIN gui"));
  EXPECT_EQ("PRESENCE-NOTIFICATION USERID=\"ALICE\" WATCHES=\"BOB\" LOGINSTATE=LOGIN GUI", PresencePushed(c));

  ASSERT_TRUE(presence.Run("fail PRESENCE-PROPERTIES 8"));
  // The scripted 8 changes only the status of the answer: the COMMENT property is stored all the
  // same.
  const PresenceAnswer failed = PresenceCall(c, "PRESENCE-PROPERTIES USERID=\"ALICE\" COMMENT=\"x y\"");
  EXPECT_EQ(8u, failed.status);
  EXPECT_EQ("x y", presence.FindUser("ALICE")->properties.at("COMMENT"));

  EXPECT_EQ(1u, PresenceCall(c, monitor + " OFF").status);
  EXPECT_TRUE(presence.Watchers("BOB").empty());
  // With the last watcher gone, a known command that reaches nobody returns false, just as the
  // unknown "dance" does.
  EXPECT_FALSE(presence.Run("dead BOB"));
  EXPECT_FALSE(presence.Run("dance BOB"));
  // The four are SETLOGIN, MONITORPRESENCE, PRESENCE-PROPERTIES and MONITORPRESENCE OFF; pushes do
  // not count.
  EXPECT_EQ(4u, presence.Requests().size());

  // Logging out of presence: every state the user set is kept in order.
  EXPECT_EQ(1u, PresenceCall(c, "PRESENCE-SETLOGIN USERID=\"ALICE\" LOGINSTATE=LOGOUT REPLY=" + kPresenceStamp).status);
  EXPECT_EQ((std::vector<std::string>{"LOGIN", "LOGOUT"}), presence.FindUser("ALICE")->login_states);
}

}  // namespace
