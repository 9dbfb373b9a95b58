// The ACD peer against a raw-socket client: request answers, the number held by another agent,
// and unsolicited monitor texts with their data block sent to the registered reply address.
#include <gtest/gtest.h>

#include "raw_client.h"
#include "testing_server/acd_service.h"
#include "testing_server/messaging_server.h"

namespace {

// Sender of the requests and also the REPLY address to register; pushed texts name it as recipient
// and arrive on the client's own connection.
const std::string kAcdStamp = "ZVK:TCPIP/127.0.0.1:41234;9";

// The query starts at 1036 of 1548 bytes, which leaves 512 for it; a longer one would lengthen the
// record. The replacements are as long as what they replace, so the offsets hold, and the zero
// fill ends shorter texts.
raw::Message AcdRequest(const std::string& query, std::uint32_t call_id) {
  std::string record(1548, '\0');
  record.replace(8, 17, "ZVK:TESTSRV/ALICE");
  record.replace(72, 7, "ZVK:ACD");
  record.replace(1036, query.size(), query);
  raw::Message m;
  m.request_type = 52;
  m.recipient = "ZVK:ACD";
  m.sender = kAcdStamp;
  m.call_id = call_id;
  m.objects.push_back({40, 2, 0, record});
  return m;
}

// The status is read at offset 4 of the answer's record, the text at 1036.
struct AcdAnswer {
  std::uint32_t status;
  std::string text;
};

// Takes the next message as the answer, whatever it is, so a test must read pushed texts before it
// calls this. Without an answer the status is 0, which a real answer can also have; the added
// failure tells them apart.
AcdAnswer AcdCall(raw::Client& c, const std::string& query) {
  EXPECT_TRUE(c.Send(AcdRequest(query, 3)));
  auto a = c.Receive();
  if (!a || !a->Find(40)) {
    ADD_FAILURE() << "no answer to " << query;
    return {};
  }
  return {raw::U32(a->Find(40)->data, 4), raw::Text(a->Find(40)->data, 1036, 512)};
}

// The steps build on each other: the phone must be given up before ALICE can have it, and she must
// be monitored before anything can be pushed to her.
TEST(AcdService, AnswersRequestsAndPushesMonitorTexts) {
  testing_server::MessagingServer server;
  testing_server::AcdService acd;
  acd.Serve(server);
  acd.SetPhoneOwner("201", "BOB");
  raw::Client c;
  ASSERT_TRUE(c.Connect(server.Start()));

  EXPECT_EQ(AcdCall(c, "QUERY CAPABILITIES").status, 1u);
  acd.SetCapabilities(false);
  // Switching the capabilities off changes the answer of a running server, with no new Serve or
  // Start.
  EXPECT_EQ(AcdCall(c, "QUERY CAPABILITIES").status, 0u);

  // Device 201 was given to BOB above, so the request is refused with his name in the error text.
  const AcdAnswer taken = AcdCall(c, R"(AGENT USER="ALICE" DEVICE="201")");
  EXPECT_EQ(taken.text,
            R"(AGENT DESCRIPTION=ERROR ERRORSTR="Telephone '201' already in use by agent 'BOB'" DEVICE=201)");
  // BOB's logout frees the phone: the same request that was refused before is now accepted.
  EXPECT_EQ(AcdCall(c, R"(AGENT USER="BOB" STATE=LOGOUT)").text, "AGENT DESCRIPTION=OK");
  EXPECT_EQ(AcdCall(c, R"(AGENT USER="ALICE" DEVICE="201")").text, "AGENT DESCRIPTION=OK");
  // User and state are sent in lower case, yet the agent is found as ALICE and the state reads
  // READY.
  EXPECT_EQ(AcdCall(c, R"(AGENT USER="alice" STATE=ready)").text, "AGENT DESCRIPTION=OK");
  EXPECT_EQ(acd.FindAgent("ALICE")->device, "201");
  EXPECT_EQ(acd.FindAgent("ALICE")->state, "READY");

  // Not monitored yet: nothing to push to.
  EXPECT_FALSE(acd.PushMonitorStatus("ALICE", "ALIVE"));
  // Registers the reply address; from here on pushes to ALICE succeed. The answer already carries
  // the READY set above.
  EXPECT_EQ(AcdCall(c, R"(MONAGENT USER="ALICE" REPLY=)" + kAcdStamp + " VARVIEW=&SCEA VARPOLL=2").text,
            "MONAGENT STATE=READY OFSTATE=ON CAMPSTATE=OFF");
  // Changes the state without sending a report: the first message read below is the ALIVE one. The
  // word `bac` comes back there as -BAC.
  ASSERT_TRUE(acd.Run("state ALICE BREAK bac"));
  ASSERT_TRUE(acd.PushMonitorStatus("ALICE", "ALIVE", std::string("\x78\x56\x34\x12", 4)));
  auto pushed = c.Receive();
  ASSERT_TRUE(pushed);
  EXPECT_EQ(pushed->recipient, kAcdStamp);
  ASSERT_NE(pushed->Find(40), nullptr);
  EXPECT_EQ(raw::Text(pushed->Find(40)->data, 1036, 512),
            R"(MONAGENTSTATUS USER="ALICE" CAUSE=ALIVE DEVICE="201" STATE=BREAK OFSTATE=ON CAMPSTATE=OFF -BAC )");
  // The four bytes given to PushMonitorStatus travel in an object of their own, next to the text
  // in object 40.
  ASSERT_NE(pushed->Find(41), nullptr);
  EXPECT_EQ(pushed->Find(41)->data.size(), 4u);

  ASSERT_TRUE(acd.Run("send ALICE URLSTATUS USER=ALICE URL=http://crm/1"));
  pushed = c.Receive();
  ASSERT_TRUE(pushed);
  EXPECT_EQ(raw::Text(pushed->Find(40)->data, 1036, 512), "URLSTATUS USER=ALICE URL=http://crm/1");
  EXPECT_FALSE(acd.Run("dance ALICE"));

  // OFF ends the monitoring, so the next push is refused just as it was before the registration.
  EXPECT_EQ(AcdCall(c, R"(MONAGENT USER="ALICE" REPLY=)" + kAcdStamp + " OFF").status, 1u);
  EXPECT_FALSE(acd.PushMonitorStatus("ALICE", "DEAD"));
  // Campaign S was never pushed to ALICE; the report is answered with OK all the same.
  EXPECT_EQ(AcdCall(c, R"(CAMPSTATE CAMPAIGN="S" ITEM=1 STATE=READY USER="ALICE")").text,
            "CAMPSTATE STATE=READY DESCRIPTION=OK");
  EXPECT_EQ(AcdCall(c, "PHONECALL CALLER=201 CALLEE=202 OPTIONS=USESPEAKER").text,
            "PHONECALL DESCRIPTION=OK");
  // Ten calls of AcdCall: two queries, four AGENT, two MONAGENT, one CAMPSTATE and one PHONECALL.
  // The refused one counts too; pushes and script lines do not.
  EXPECT_EQ(acd.Requests().size(), 10u);
}

// Campaign items stay with the agent until taken back or reported done; a scripted reply replaces
// one answer; script lines push items and monitor reports with a variable block.
TEST(AcdService, CampaignItemsAndScriptedReplies) {
  testing_server::MessagingServer server;
  testing_server::AcdService acd;
  acd.Serve(server);
  raw::Client c;
  ASSERT_TRUE(c.Connect(server.Start()));
  // ALICE sends no AGENT request in this test; being monitored is enough to receive items.
  EXPECT_EQ(AcdCall(c, R"(MONAGENT USER="ALICE" REPLY=)" + kAcdStamp + " VARVIEW=&SCEA VARPOLL=2").status, 1u);

  ASSERT_TRUE(acd.Run("item ALICE Spring 201 POWER"));
  // The empty fourth field is the mode: the text below has no MODE, while the Spring item, which
  // has one, shows no COMMENT or SCHEDULE.
  ASSERT_TRUE(acd.PushCampaignItem("alice", {"Autumn", "202", "call after 5", "", "20,26,3,1,9,30"}));
  auto pushed = c.Receive();
  ASSERT_TRUE(pushed);
  EXPECT_EQ(raw::Text(pushed->Find(40)->data, 1036, 512),
            R"(CAMPGET USER="ALICE" CAMPAIGN="Spring" ITEM=201 MODE=POWER)");
  pushed = c.Receive();
  ASSERT_TRUE(pushed);
  EXPECT_EQ(raw::Text(pushed->Find(40)->data, 1036, 512),
            R"(CAMPGET USER="ALICE" CAMPAIGN="Autumn" ITEM=202 COMMENT="call after 5" SCHEDULE=20,26,3,1,9,30)");
  ASSERT_EQ(acd.CampaignItems("ALICE").size(), 2u);

  // Reporting item 201 takes it from the agent, so only 202 is left of the two.
  EXPECT_EQ(AcdCall(c, R"(CAMPSTATE CAMPAIGN="Spring" ITEM=201 STATE=READY USER="ALICE")").text,
            "CAMPSTATE STATE=READY DESCRIPTION=OK");
  ASSERT_EQ(acd.CampaignItems("ALICE").size(), 1u);
  // CAMPQUERY sends the items still assigned again, before its answer.
  ASSERT_TRUE(c.Send(AcdRequest(R"(CAMPQUERY USER="alice" REPLY=)" + kAcdStamp, 3)));
  // Read by hand, because AcdCall would take the item sent again for the answer.
  pushed = c.Receive();
  ASSERT_TRUE(pushed);
  EXPECT_EQ(raw::Text(pushed->Find(40)->data, 1036, 512),
            R"(CAMPGET USER="ALICE" CAMPAIGN="Autumn" ITEM=202 COMMENT="call after 5" SCHEDULE=20,26,3,1,9,30)");
  pushed = c.Receive();
  ASSERT_TRUE(pushed);
  EXPECT_EQ(raw::Text(pushed->Find(40)->data, 1036, 512), "CAMPQUERY DESCRIPTION=OK");
  // Takes the item back from the service's side: the client is told with CAMPCHN and the list
  // becomes empty.
  ASSERT_TRUE(acd.Run("gone ALICE 202"));
  pushed = c.Receive();
  ASSERT_TRUE(pushed);
  EXPECT_EQ(raw::Text(pushed->Find(40)->data, 1036, 512), R"(CAMPCHN USER="ALICE" ITEM=202)");
  EXPECT_TRUE(acd.CampaignItems("ALICE").empty());

  // The scripted text serves one PHONECALL; the second identical call gets the usual answer again.
  ASSERT_TRUE(acd.Run("reply PHONECALL DESCRIPTION=BUSY"));
  EXPECT_EQ(AcdCall(c, "PHONECALL CALLER=201 CALLEE=202 OPTIONS=USESPEAKER").text, "PHONECALL DESCRIPTION=BUSY");
  EXPECT_EQ(AcdCall(c, "PHONECALL CALLER=201 CALLEE=202 OPTIONS=USESPEAKER").text, "PHONECALL DESCRIPTION=OK");
  EXPECT_EQ(AcdCall(c, "CALLCLASS ID=7 CLASS=CALLCLASS2").text, "CALLCLASS DESCRIPTION=OK");

  // The values are packed into object 41. Only a lower bound on its size is checked, not its
  // layout.
  ASSERT_TRUE(acd.Run("vars ALICE ALIVE NWC=3 LAID=7,1,201,202,0,3;8,2,201,203,0,4 SCEA=G1"));
  pushed = c.Receive();
  ASSERT_TRUE(pushed);
  ASSERT_NE(pushed->Find(41), nullptr);
  EXPECT_GT(pushed->Find(41)->data.size(), 40u);
  // An unknown variable name and an item line without its number are both refused.
  EXPECT_FALSE(acd.Run("vars ALICE ALIVE NOPE=1"));
  EXPECT_FALSE(acd.Run("item ALICE Spring"));
}

}  // namespace
