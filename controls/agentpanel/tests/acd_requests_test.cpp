/*
 * Pins down the request texts sent to the ACD server, the values the builders must refuse, and the
 * mapping between state names and numbers. The expected texts are compared byte for byte, so a
 * change in spacing, quoting or parameter order fails here.
 */
#include "agentpanel/acd_requests.h"

#include <gtest/gtest.h>

namespace agentpanel {
namespace {

// Some flags read the other way round from their output: true as the first flag of AgentMessages
// or AgentCampaigns gives OFF. The second flag of AgentCampaigns matters only when the first is
// false and chooses between ONPOWER and ON. ITEM is unquoted in CampaignItemDone but quoted in
// CampaignReschedule, and both forms are intended to stay.
TEST(AcdRequests, EveryFormatByteExact) {
  namespace r = acd_request;
  const std::pair<std::optional<std::string>, const char*> cases[] = {
      {r::AgentState("ALICE", "READY"), R"(AGENT USER="ALICE" STATE=READY)"},
      {r::AgentMessages("ALICE", true), R"(AGENT USER="ALICE" OFSTATE=OFF)"},
      {r::AgentMessages("ALICE", false), R"(AGENT USER="ALICE" OFSTATE=ON)"},
      {r::AgentCampaigns("ALICE", true, true), R"(AGENT USER="ALICE" CAMPSTATE=OFF)"},
      {r::AgentCampaigns("ALICE", false, true), R"(AGENT USER="ALICE" CAMPSTATE=ONPOWER)"},
      {r::AgentCampaigns("ALICE", false, false), R"(AGENT USER="ALICE" CAMPSTATE=ON)"},
      {r::AgentDevice("ALICE", "+49 89 123"), R"(AGENT USER="ALICE" DEVICE="+49 89 123")"},
      {r::AgentLogoutOther("BOB"), R"(AGENT USER="BOB" STATE=LOGOUT)"},
      {r::MonitorOn("ALICE", "ZVK:SRV/ALICE.7"),
       R"(MONAGENT USER="ALICE" REPLY=ZVK:SRV/ALICE.7 VARVIEW=&SCEA&LCEA&NWC&NLWT&NCEP&LAID&NSFV&NSFF&NSFE&NWS&AWT&SCID&SCEI&NACA&SRDI VARPOLL=2)"},
      {r::MonitorOff("ALICE", "R1"), R"(MONAGENT USER="ALICE" REPLY=R1 OFF)"},
      {r::CampaignRegister("ALICE", "R1"), R"(CAMPREG USER="ALICE" REPLY=R1 LOGOUT)"},
      {r::CampaignUnregister("ALICE", "R1"), R"(CAMPREG USER="ALICE" REPLY=R1 OFF)"},
      {r::UrlRegister("ALICE", "R1"), R"(FORURL USER="ALICE" REPLY=R1)"},
      {r::UrlUnregister("ALICE", "R1"), R"(FORURL USER="ALICE" REPLY=R1 OFF)"},
      {r::CampaignQuery("ALICE", "R1"), R"(CAMPQUERY USER="ALICE" REPLY=R1)"},
      {r::CampaignItemDone("Spring", "17", CampaignOutcome::kReady, "ALICE", std::nullopt),
       R"(CAMPSTATE CAMPAIGN="Spring" ITEM=17 STATE=READY USER="ALICE")"},
      {r::CampaignItemDone("Spring", "17", CampaignOutcome::kFailed, "ALICE", "no answer"),
       R"(CAMPSTATE CAMPAIGN="Spring" ITEM=17 STATE=FAILED USER="ALICE" STATUS="no answer")"},
      {r::CampaignReschedule("Spring", "17", {20, 26, 3, 1, 9, 30, 0}),
       R"(CAMPSTATE CAMPAIGN="Spring" ITEM="17" STATE=SCHEDULED SCHEDULE=20,26,3,1,9,30,0)"},
      {r::CallClass(4711, 2), "CALLCLASS ID=4711 CLASS=CALLCLASS2"},
      {r::QueryCapabilities(), "QUERY CAPABILITIES"},
      {r::PhoneCall("201", "+4989555"), "PHONECALL CALLER=201 CALLEE=+4989555 OPTIONS=USESPEAKER"},
  };
  for (const auto& [got, want] : cases) {
    // Has to be an assertion that ends the test, because the next line dereferences the optional.
    // The expected text is printed to show which case failed.
    ASSERT_TRUE(got.has_value()) << want;
    EXPECT_EQ(*got, want);
  }
}

TEST(AcdRequests, ValuesThatWouldInjectParametersAreRefused) {
  namespace r = acd_request;
  // The quote in the value would close DEVICE early and turn the rest into a second USER
  // parameter.
  EXPECT_FALSE(r::AgentDevice("ALICE", R"(1" USER="BOB)"));
  EXPECT_FALSE(r::AgentState("AL\"ICE", "READY"));
  // STATE is written without quotes, so a blank is enough to start a new parameter; REPLY, ITEM
  // and CALLEE below follow the same rule.
  EXPECT_FALSE(r::AgentState("ALICE", "READY USER=BOB"));
  EXPECT_FALSE(r::MonitorOff("ALICE", "R1 X=1"));
  EXPECT_FALSE(r::CampaignItemDone("C", "17 USER=BOB", CampaignOutcome::kReady, "ALICE", {}));
  EXPECT_FALSE(r::CampaignItemDone("C", "17", CampaignOutcome::kReady, "ALICE", "a\"b"));
  EXPECT_FALSE(r::PhoneCall("201", "555 OPTIONS=X"));
  // Quotes do not make a line break acceptable, although they do allow blanks.
  EXPECT_FALSE(r::AgentDevice("ALICE", "1\n2"));
  // Blanks inside quoted values are fine; the 511-character limit holds for the whole text.
  EXPECT_TRUE(r::CampaignItemDone("C", "17", CampaignOutcome::kReady, "ALICE", "not reached"));
  // The prefix already holds both quotes around the number and is 28 characters long, so 483
  // digits make exactly 511 and pass, while 484 make 512 and are refused.
  const std::string prefix = R"(AGENT USER="ALICE" DEVICE="")";
  EXPECT_TRUE(r::AgentDevice("ALICE", std::string(511 - prefix.size(), '1')));
  EXPECT_FALSE(r::AgentDevice("ALICE", std::string(512 - prefix.size(), '1')));
}

TEST(AcdRequests, StateNames) {
  // Names match in any case. USERDEF1 to USERDEF9 map to 8 to 16, with USERDEF0 after them as 17.
  // Unknown or empty names give 0, and USERDEF10 shows that a longer name is not accepted for its
  // beginning.
  const std::pair<const char*, int> cases[] = {
      {"INACTIVE", 1}, {"logout", 2},    {"Login", 3},     {"READY", 4},
      {"BREAK", 5},    {"WORKNOTREADY", 6}, {"DEVERROR", 7}, {"USERDEF1", 8},
      {"USERDEF9", 16}, {"USERDEF0", 17}, {"USERDEF10", 0}, {"", 0}, {"PAUSE", 0}};
  for (const auto& [name, value] : cases) EXPECT_EQ(AgentStateFromName(name), value) << name;
  // Runs each number through its name and back, which fails if two states share a name or one has
  // none.
  for (int s = 1; s <= 17; ++s) EXPECT_EQ(AgentStateFromName(AgentStateName(s)), s);
  EXPECT_EQ(AgentStateName(0), "");
  EXPECT_EQ(AgentStateName(18), "");
}

}  // namespace
}  // namespace agentpanel
