// The CTI peer against a raw-socket client: command answers, scripted failures, and a device
// that rings, connects, holds and clears, reported to the monitoring address.
#include <gtest/gtest.h>

#include "raw_client.h"
#include "testing_server/cti_service.h"
#include "testing_server/messaging_server.h"

namespace {

// CtiCall compares recipients with this to recognise pushed reports, so MONITOR must register this
// very address.
const std::string kCtiStamp = "ZVK:TCPIP/127.0.0.1:41235;4";

// The recipient goes in twice, at offset 72 of the record and in the message itself, so that both
// name the same peer.
raw::Message CtiRequest(const std::string& recipient, const std::string& query) {
  std::string record(1548, '\0');
  record.replace(8, 17, "ZVK:TESTSRV/ALICE");
  record.replace(72, recipient.size(), recipient);
  record.replace(1036, query.size(), query);
  raw::Message m;
  m.request_type = 52;
  m.recipient = recipient;
  m.sender = kCtiStamp;
  m.call_id = 5;
  m.objects.push_back({40, 2, 0, record});
  return m;
}

struct CtiAnswer {
  std::uint32_t status = 0;
  std::string text;
};

// Sends a command and returns its answer; texts pushed before the answer are collected.
CtiAnswer CtiCall(raw::Client& c, const std::string& query, std::vector<std::string>* pushed,
                  const std::string& recipient = "ZVK:CTI/200") {
  EXPECT_TRUE(c.Send(CtiRequest(recipient, query)));
  // Ends without an answer when the connection gives no more or a message lacks object 40; both
  // count as a test failure.
  while (auto m = c.Receive()) {
    if (!m->Find(40)) break;
    const std::string text = raw::Text(m->Find(40)->data, 1036, 512);
    // The text is checked too, as the address is also the one the requests come from. The answer
    // "MONITOR DEVICE=200 ..." differs from the prefix at its eighth character and is returned as
    // an answer.
    if (m->recipient == kCtiStamp && text.rfind("MONITORSTATUS", 0) == 0) {
      // With a null list the reports are dropped silently.
      if (pushed) pushed->push_back(text);
      continue;
    }
    return {raw::U32(m->Find(40)->data, 4), text};
  }
  ADD_FAILURE() << "no answer to " << query;
  return {};
}

// Takes the next message unchecked, so it suits only places where no answer is due. The
// placeholder text makes a comparison fail readably instead of reading an empty result.
std::string CtiPushed(raw::Client& c) {
  auto m = c.Receive();
  if (!m || !m->Find(40)) return "(nothing)";
  return raw::Text(m->Find(40)->data, 1036, 512);
}

// Follows one call through its states, then an outgoing one, scripted answers and the end of
// monitoring. Each part relies on the device being idle and monitored as the part before left it.
TEST(CtiService, MonitorsAndReportsADeviceThatRingsConnectsHoldsAndClears) {
  testing_server::MessagingServer server;
  testing_server::CtiService cti;
  cti.AddDevice("200");
  cti.Serve(server);
  raw::Client c;
  ASSERT_TRUE(c.Connect(server.Start()));

  EXPECT_EQ(CtiCall(c, "QUERY CAPABILITIES", nullptr).text,
            "QUERY CONFERENCE ANSWERCALL ALTERNATE FORWARD CONSULTATION DEFLECT DISCONNECT HOLD "
            "HOLDOFF");
  // Device 999 was never added, so monitoring it fails with status 8.
  const CtiAnswer unknown = CtiCall(c, "MONITOR DEVICE=999 REPLY=" + kCtiStamp, nullptr,
                                    "ZVK:CTI/999");
  EXPECT_EQ(unknown.status, 8u);
  EXPECT_EQ(cti.Ring("200", "301"), 0u);  // not monitored yet
  const CtiAnswer monitor = CtiCall(c, "MONITOR DEVICE=200 REPLY=" + kCtiStamp, nullptr);
  EXPECT_EQ(monitor.status, 1u);
  EXPECT_EQ(monitor.text, "MONITOR DEVICE=200 REPLY=" + kCtiStamp);
  // IDLE also shows that the refused ring above left no call behind.
  EXPECT_EQ(CtiCall(c, "PHONESTATE DEVICE=200", nullptr).text, "PHONESTATE DEVICE=200 STATE=IDLE");

  const std::uint32_t id = cti.Ring("200", "301");
  ASSERT_NE(id, 0u);
  // Read here, or the next CtiCall would collect this report as well and the list compared below
  // would have four entries.
  EXPECT_EQ(CtiPushed(c), "MONITORSTATUS DEVICE=200 ID=" + std::to_string(id) +
                              " CALLER=301 CALLEE=200 STATE=ALERTING DEVCAPA=3e1");
  std::vector<std::string> pushed;
  EXPECT_EQ(CtiCall(c, "ANSWERCALL ID=" + std::to_string(id) + " COMPUTER=PC1", &pushed).status, 1u);
  EXPECT_EQ(CtiCall(c, "HOLD ID=" + std::to_string(id), &pushed).status, 1u);
  // A script line has no answer on the connection, so its report is read directly rather than
  // through CtiCall.
  ASSERT_TRUE(cti.Run("clear 200 " + std::to_string(id)));
  pushed.push_back(CtiPushed(c));
  const std::string prefix = "MONITORSTATUS DEVICE=200 ID=" + std::to_string(id) + " CALLER=301 CALLEE=200 STATE=";
  // One report for each step, in order: answered, held, cleared.
  EXPECT_EQ(pushed, (std::vector<std::string>{prefix + "CONNECTED DEVCAPA=3e1", prefix + "HOLD DEVCAPA=3e1",
                                              prefix + "IDLE DEVCAPA=3e1"}));
  EXPECT_TRUE(cti.FindDevice("200")->calls.empty());

  // An outgoing call dials; DISCONNECT of the device clears it.
  pushed.clear();
  EXPECT_EQ(CtiCall(c, "PHONECALL CALLER=200 CALLEE=302 COMPUTER=PC1", &pushed).status, 1u);
  EXPECT_EQ(CtiCall(c, "DISCONNECT DEVICE=200", &pushed).status, 1u);
  // Must hold before the two entries are indexed.
  ASSERT_EQ(pushed.size(), 2u);
  // Only part of the text is compared, because the test does not know the id the service chose for
  // this call.
  EXPECT_NE(pushed[0].find("CALLER=200 CALLEE=302 STATE=DIALING"), std::string::npos);
  EXPECT_NE(pushed[1].find("STATE=IDLE"), std::string::npos);

  // Scripted failure statuses are used once each, in order.
  cti.ScriptReply("PHONESTATE", 5);
  cti.ScriptReply("PHONESTATE", 8, "PHONESTATE ERROR=unknown");
  EXPECT_EQ(CtiCall(c, "PHONESTATE DEVICE=200", nullptr).status, 5u);
  const CtiAnswer second = CtiCall(c, "PHONESTATE DEVICE=200", nullptr);
  EXPECT_EQ(second.status, 8u);
  EXPECT_EQ(second.text, "PHONESTATE ERROR=unknown");
  // Both scripted replies are used up, so the service answers for itself again.
  EXPECT_EQ(CtiCall(c, "PHONESTATE DEVICE=200", nullptr).status, 1u);

  EXPECT_EQ(CtiCall(c, "MONITOR DEVICE=200 REPLY=" + kCtiStamp + " OFF", nullptr).status, 1u);
  // Without an address the ring is refused again, as it was before MONITOR.
  EXPECT_TRUE(cti.FindDevice("200")->monitor_address.empty());
  EXPECT_FALSE(cti.Run("ring 200 301"));
  EXPECT_FALSE(cti.Run("dance 200 1"));
}

// The same query that the service answers itself for ZVK:CTI/200 goes to the handler given to
// Serve when the recipient is ZVK:ACD, and it is not recorded among the service's requests.
TEST(CtiService, LeavesOtherPeersQueriesToTheirHandler) {
  testing_server::MessagingServer server;
  testing_server::CtiService cti;
  cti.Serve(server, [](const testing_server::TransactionRequest&) {
    return testing_server::TransactionReply{1, "ACD ANSWER", std::nullopt};
  });
  raw::Client c;
  ASSERT_TRUE(c.Connect(server.Start()));
  EXPECT_EQ(CtiCall(c, "QUERY CAPABILITIES", nullptr, "ZVK:ACD").text, "ACD ANSWER");
  EXPECT_TRUE(cti.Requests().empty());
}

}  // namespace
