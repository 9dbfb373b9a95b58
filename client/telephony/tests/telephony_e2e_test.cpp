// The phone model through the real client library and provider program against the test
// server's CTI peer: monitoring, a call that rings, is answered, held and cleared, and a failure
// status for the own phone.
#ifdef TPX_PROGRAM

#include "telephony_e2e_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace telephony {
namespace {

TEST_F(TelephonyEndToEnd, CallRingsIsAnsweredHeldAndCleared) {
  own_.SetDevice("200");
  own_.SetUsers("ALICE", "TESTSRV");
  ASSERT_TRUE(monitor_.ConnectPhone(&own_, nullptr, nullptr));
  Deliver(0, 2);  // the answers to QUERY CAPABILITIES and MONITOR
  EXPECT_EQ(monitor_.QueryFlags(), 0x1FFu);
  ASSERT_EQ(cti_.FindDevice("200")->monitor_address, host_.address);

  ASSERT_TRUE(cti_.Run("send 200 MONITORSTATUS DEVICE=200 STATE=IDLE"));
  Deliver(1, 0);
  ASSERT_EQ(own_.state, kStateIdle);
  EXPECT_TRUE(monitor_.TelephonyConfirmed());

  const std::uint32_t id = cti_.Ring("200", "301");
  ASSERT_NE(id, 0u);
  Deliver(1, 0);
  ASSERT_EQ(own_.calls.size(), 1u);
  EXPECT_EQ(own_.calls[0].number, "301");
  EXPECT_TRUE(host_.Has(kEventRing, id));
  EXPECT_TRUE(host_.Has(kEventIncomingCall, id));

  ASSERT_TRUE(Phone::AnswerCall(host_, own_, id));
  Deliver(1, 1);  // CONNECTED, then the command's answer
  EXPECT_EQ(GetCallState(own_, id), kStateConnected);
  EXPECT_TRUE(host_.Has(kEventCallEnded, 0));

  ASSERT_TRUE(Phone::Hold(host_, own_, id, false));
  Deliver(1, 1);
  EXPECT_EQ(HeldCallId(own_), id);

  ASSERT_TRUE(cti_.Clear("200", id));
  Deliver(1, 0);
  EXPECT_TRUE(own_.calls.empty());
  EXPECT_EQ(own_.state, kStateIdle);

  // The server refuses the next PHONESTATE: the own phone falls back to state 2, event 43.
  cti_.ScriptReply("PHONESTATE", 8);
  ASSERT_TRUE(Phone::Send(host_, own_, std::string("PHONESTATE DEVICE=200")));
  Deliver(0, 1);
  EXPECT_EQ(own_.state, kStateUnknown);
  EXPECT_TRUE(host_.Has(kEventMonitorFailed, 8));

  const std::vector<std::string> requests = cti_.Requests();
  ASSERT_GE(requests.size(), 5u);
  EXPECT_EQ(requests[0], "QUERY CAPABILITIES");
  EXPECT_EQ(requests[1], "MONITOR DEVICE=200 REPLY=" + host_.address);
  EXPECT_EQ(requests[2], "ANSWERCALL ID=" + std::to_string(id) + " COMPUTER=PC1");
}

}  // namespace
}  // namespace telephony

#endif  // TPX_PROGRAM
