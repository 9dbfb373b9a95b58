// The agent panel's connection end to end: this test process is the panel (client library in
// message mode, the panel's thread pumping the registered message), the real Tpx carries its
// requests to the test messaging server with its directory and ACD peer.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "agentpanel/acd_requests.h"
#include "agentpanel/agent_panel.h"
#include "agentpanel/library_adapters.h"
#include "agentpanel/tpx_events.h"
#include "dba/directory.h"
#include "e2e/provider_env.h"
#include "testing/root_fixture.h"
#include "testing_server/acd_service.h"
#include "testing_server/directory_service.h"
#include "testing_server/messaging_server.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/tpx_login.h"
#include "win32/message.h"
#include "win32/thread.h"
#include "win32/winuser.h"

namespace {

using namespace std::chrono_literals;
using agentpanel::CTransactionParser;
using agentpanel::CVarData;

constexpr UINT kTpxApi = WM_APP + 40;

// What the dispatch asks of the panel; capabilities granted start the monitor registration.
struct PanelRecorder : agentpanel::AgentPanelEvents {
  agentpanel::CTpx* tpx = nullptr;
  std::vector<std::string> events;
  std::optional<agentpanel::AgentOwnSettings> own;

  void OnOwnDatabaseSynced(const agentpanel::AgentOwnSettings& s) override { own = s; }
  void ReloadServiceTexts() override { events.push_back("reload texts"); }
  void ResetConnection() override { events.push_back("reset"); }
  bool ShowMessage(int id, const std::string&, agentpanel::AgentMessageIcon) override {
    events.push_back("message " + std::to_string(id));
    return false;
  }
  void StartMonitoring() override {
    events.push_back("monitor");
    auto text = agentpanel::acd_request::MonitorOn(tpx->UserName(), tpx->ReplyAddress());
    if (text) tpx->Send(*text);
  }
  void OnMonitorReply(const CTransactionParser& p) override {
    events.push_back("monitor reply " + p.GetValue("DESCRIPTION"));
  }
  void OnMonitorReport(const CTransactionParser& p, const CVarData&) override {
    events.push_back("report " + p.GetValue("CAUSE") + " " + p.GetValue("STATE"));
  }
};

class AgentPanelConnection : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    testing_server::User alice;
    alice.name = "ALICE";
    alice.key = testing_server::PasswordKey("secret");
    server_.AddUser(alice);
    Field("TESTSRV", "USER", "ALICE", "NAME", "Alice Agent");
    Field("TESTSRV", "USER", "ALICE", "ACD_BRAFTERCALL", "30");
    Field("TESTSRV", "USER", "ALICE", "ACD_PHONE", "201");
    directory_.Serve(server_);
    acd_.Serve(server_);
    const std::uint16_t port = server_.Start();
    provider_ = e2e::StartProvider(TPX_PROGRAM, port, (root() / "logs").string());
    ASSERT_TRUE(provider_);

    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // this thread's queue takes the reports
    client_ = std::make_unique<agentpanel::TpxAgentServiceClient>(nullptr, GetCurrentThreadId());
    tpx_ = std::make_unique<agentpanel::CTpx>(*client_, directory_fields_, numbers_,
                                              [this](const std::string& line) { log_.push_back(line); });
    panel_.tpx = tpx_.get();
    dispatch_ = std::make_unique<agentpanel::AgentEventDispatch>(*tpx_, panel_);
  }
  void TearDown() override {
    queue_panel_.reset();
    dispatch_.reset();
    tpx_.reset();  // logs out and shuts the library down
    DBA_Exit();
    if (tpx::state() != tpx::kNotStarted) tpx::cleanup();
    EXPECT_EQ(e2e::StopProvider(TPX_PROGRAM, provider_, HasFailure()), 0);
    server_.Stop();
    RootTest::TearDown();
  }

  // Starts the library through the panel and stores the login profile "Agent" for ALICE.
  void Start(const std::string& folder) {
    ASSERT_EQ(tpx_->Start(kTpxApi, folder), agentpanel::CTpx::kOk) << tpx::last_error();
    tpx::LoginProfile p("Agent", "ALICE", "TESTSRV", 0, "");
    p.SetPassword("secret");
    tpx::LoginRecord record{};
    std::snprintf(record.profile, sizeof record.profile, "%s", "Agent");
    ASSERT_TRUE(tpx::put_profile(&record, "TESTSRV", "ALICE", p.key(), p.text().c_str(), true))
        << tpx::profile_error();
  }

  void Field(const char* domain, const char* cls, const char* object, const char* key, const char* value) {
    T_CORREL r;
    std::strcpy(r.domain, domain);
    std::strcpy(r.classname, cls);
    std::strcpy(r.classvalue, object);
    std::strcpy(r.keyname, key);
    std::strcpy(r.keyvalue, value);
    directory_.Put(r);
  }

  // Dispatches the registered messages that arrive until `done` holds or the time runs out.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = e2e::kEventWait) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.message == kTpxApi) {
          const auto code = static_cast<std::uint32_t>(msg.wParam);
          const auto value = static_cast<std::uint32_t>(msg.lParam);
          if (queue_panel_)
            queue_panel_->OnTpxApi(code, value);
          else
            dispatch_->OnTpxApi(code, value);
        }
    }
    return true;
  }
  bool HasEvent(const std::string& e) const {
    return std::find(panel_.events.begin(), panel_.events.end(), e) != panel_.events.end();
  }

  // Number conversion is not part of this path: numbers pass unchanged.
  struct PlainNumbers : agentpanel::AgentNumberFormat {
    std::string Localize(const std::string& n) override { return n; }
    std::string Normalize(const std::string& n) override { return n; }
    std::string Canonical(const std::string& n) override { return n; }
  };

  testing_server::MessagingServer server_;
  testing_server::DirectoryService directory_;
  testing_server::AcdService acd_;
  std::unique_ptr<e2e::Child> provider_;
  agentpanel::DirectoryAgentFields directory_fields_;
  PlainNumbers numbers_;
  std::unique_ptr<agentpanel::TpxAgentServiceClient> client_;
  std::unique_ptr<agentpanel::CTpx> tpx_;
  PanelRecorder panel_;
  std::unique_ptr<agentpanel::AgentEventDispatch> dispatch_;
  std::unique_ptr<agentpanel::CQueueAgentDlg> queue_panel_;  // when set, it takes the reports
  std::vector<std::string> log_;
};

// Start, login with the stored profile, database synchronisation of the own node (code 3) reads
// the agent's settings from the directory and asks for the capabilities; the granted reply
// (code 5) starts the monitor registration; the ACD's unsolicited state report (code 4) reaches
// the panel and is acknowledged; logout.
TEST_F(AgentPanelConnection, ScriptedSessionThroughTheProvider) {
  ASSERT_NO_FATAL_FAILURE(Start(agentpanel::GetNumberConversionFolder()));
  ASSERT_EQ(tpx_->Login(std::string("Agent")), agentpanel::CTpx::kOk) << tpx::last_error();
  EXPECT_EQ(tpx_->Profile(), "Agent");
  EXPECT_EQ(tpx_->ServerNode(), "TESTSRV");
  EXPECT_FALSE(tpx_->ReplyAddress().empty());
  ASSERT_TRUE(DBA_Init("TESTSRV", 1));

  ASSERT_TRUE(tpx_->StartDbSync());
  ASSERT_TRUE(PumpUntil([&] { return panel_.own.has_value() && dispatch_->AcdAvailable(); }))
      << ::testing::PrintToString(log_);
  EXPECT_EQ(panel_.own->title, "ACD Agent - Alice Agent");
  EXPECT_EQ(panel_.own->wrap_up_seconds, 30);
  EXPECT_EQ(panel_.own->phone, "201");
  EXPECT_TRUE(tpx_->DbSynchronised());
  EXPECT_TRUE(HasEvent("monitor"));

  // The monitor registration reached the ACD with the client's own address.
  ASSERT_TRUE(PumpUntil([&] {
    auto a = acd_.FindAgent(tpx_->UserName());
    return a && !a->monitor_address.empty();
  }));
  EXPECT_EQ(acd_.FindAgent(tpx_->UserName())->monitor_address, tpx_->ReplyAddress());
  ASSERT_FALSE(acd_.Requests().empty());
  EXPECT_EQ(acd_.Requests().front(), "QUERY CAPABILITIES");

  acd_.SetAgentState(tpx_->UserName(), "READY");
  ASSERT_TRUE(acd_.PushMonitorStatus(tpx_->UserName(), "ALIVE"));
  ASSERT_TRUE(PumpUntil([&] { return HasEvent("report ALIVE READY"); })) << ::testing::PrintToString(panel_.events);

  EXPECT_EQ(tpx_->Logout(), agentpanel::CTpx::kOk);
  EXPECT_EQ(tpx_->ClientState(), tpx::kStarted);
  EXPECT_FALSE(tpx_->Send(agentpanel::acd_request::QueryCapabilities()));
}

// Capabilities refused: the panel is told once and does not start monitoring.
TEST_F(AgentPanelConnection, RefusedCapabilitiesStopBeforeMonitoring) {
  acd_.SetCapabilities(false);
  ASSERT_NO_FATAL_FAILURE(Start(""));
  ASSERT_EQ(tpx_->Login(std::string("Agent")), agentpanel::CTpx::kOk) << tpx::last_error();
  ASSERT_TRUE(DBA_Init("TESTSRV", 1));
  ASSERT_TRUE(tpx_->StartDbSync());
  ASSERT_TRUE(PumpUntil([&] { return HasEvent("message 1009"); })) << ::testing::PrintToString(log_);
  EXPECT_FALSE(dispatch_->AcdAvailable());
  EXPECT_FALSE(HasEvent("monitor"));
}

// The provider goes away: its error report (code 6) resets the panel's connection and shows the
// provider's message.
TEST_F(AgentPanelConnection, LostProviderResetsTheConnection) {
  ASSERT_NO_FATAL_FAILURE(Start(""));
  ASSERT_EQ(tpx_->Login(std::string("Agent")), agentpanel::CTpx::kOk) << tpx::last_error();
  provider_->Terminate();
  provider_->Wait();
  provider_.reset();
  ASSERT_TRUE(PumpUntil([&] { return HasEvent("reset"); })) << ::testing::PrintToString(log_);
  EXPECT_TRUE(HasEvent("message 1018") || HasEvent("message 1019"));
}

// A profile the library does not know fails the login and shuts the library down.
TEST_F(AgentPanelConnection, UnknownProfileFailsTheLogin) {
  ASSERT_NO_FATAL_FAILURE(Start(""));
  EXPECT_EQ(tpx_->Login(std::string("Nobody")), agentpanel::CTpx::kLoginFailed);
  EXPECT_EQ(tpx_->ClientState(), tpx::kNotStarted);
}

// The settings sheet's profiles through the real library: the stored login profiles in their
// stored order with the current one; applying another one (another user's) logs out and in again
// with it.
TEST_F(AgentPanelConnection, AnotherStoredProfileLogsInAgain) {
  testing_server::User bob;
  bob.name = "BOB";
  bob.key = testing_server::PasswordKey("other");
  server_.AddUser(bob);
  ASSERT_NO_FATAL_FAILURE(Start(""));
  tpx::LoginProfile desk("Desk", "BOB", "TESTSRV", 0, "");
  desk.SetPassword("other");
  tpx::LoginRecord record{};
  std::snprintf(record.profile, sizeof record.profile, "%s", "Desk");
  ASSERT_TRUE(tpx::put_profile(&record, "TESTSRV", "BOB", desk.key(), desk.text().c_str(), false));
  ASSERT_EQ(tpx_->Login(std::string("Agent")), agentpanel::CTpx::kOk) << tpx::last_error();
  ASSERT_TRUE(DBA_Init("TESTSRV", 1));
  agentpanel::AgentPanelView view;
  queue_panel_ = std::make_unique<agentpanel::CQueueAgentDlg>(*tpx_, view, agentpanel::AgentPanelSettings{});
  agentpanel::AgentConfiguration c = queue_panel_->ReadConfiguration();
  ASSERT_TRUE(c.acd.has_value());
  EXPECT_EQ(c.acd->profiles, (std::vector<std::string>{"Agent", "Desk"}));
  EXPECT_EQ(c.acd->profile, "Agent");
  c.acd->profile = "Desk";
  c.acd->prompt_profile = false;
  c.acd->phone = "201";
  ASSERT_TRUE(queue_panel_->ApplyConfiguration(c, ""));
  EXPECT_EQ(tpx_->ClientState(), tpx::kAttached) << tpx::last_error();
  EXPECT_EQ(tpx_->Profile(), "Desk");
  EXPECT_EQ(tpx::profile(), "Desk");
  EXPECT_EQ(tpx_->UserName(), "BOB");
}

// A whole working session of the panel: the agent logs in to the ACD, goes READY, switches
// campaigns on, takes a campaign item, dials it, reports it finished and logs out; the ACD's
// record of requests is the expected transcript.
TEST_F(AgentPanelConnection, AgentWorksACampaignItem) {
  using agentpanel::CQueueAgentDlg;
  acd_.SetPhoneOwner("201", "ALICE");
  acd_.SetAgentState("ALICE", "LOGOUT");  // known to the ACD, not logged in
  ASSERT_NO_FATAL_FAILURE(Start(""));
  ASSERT_EQ(tpx_->Login(std::string("Agent")), agentpanel::CTpx::kOk) << tpx::last_error();
  ASSERT_TRUE(DBA_Init("TESTSRV", 1));
  agentpanel::AgentPanelView view;
  agentpanel::AgentPanelSettings settings;
  settings.campaign_ready = {"Sold"};
  queue_panel_ = std::make_unique<CQueueAgentDlg>(*tpx_, view, settings);
  CQueueAgentDlg& panel = *queue_panel_;
  const std::string user = tpx_->UserName();
  auto agent_state = [&] { return acd_.FindAgent(user) ? acd_.FindAgent(user)->state : ""; };
  // Each step: a command, the ACD's answer, then its state report reaching the panel.
  auto step = [&](int command, const std::string& acd_state, int panel_state) {
    panel.OnCommand(command);
    EXPECT_TRUE(PumpUntil([&] { return agent_state() == acd_state; })) << acd_state;
    EXPECT_TRUE(acd_.PushMonitorStatus(user, "ALIVE"));
    EXPECT_TRUE(PumpUntil([&] { return panel.State() == panel_state; })) << panel_state;
  };

  ASSERT_TRUE(tpx_->StartDbSync());
  ASSERT_TRUE(PumpUntil([&] {
    auto a = acd_.FindAgent(user);
    return panel.AcdAvailable() && a && !a->monitor_address.empty();
  })) << ::testing::PrintToString(log_);
  EXPECT_EQ(panel.Title(), "ACD Agent - Alice Agent");

  step(agentpanel::kIdLogin, "LOGIN", agentpanel::kAgentStateLogin);
  step(agentpanel::kIdReady, "READY", agentpanel::kAgentStateReady);
  panel.OnCommand(agentpanel::kIdCampaigns);
  ASSERT_TRUE(PumpUntil([&] { return acd_.FindAgent(user)->campaigns == "ON"; }));
  ASSERT_TRUE(acd_.PushMonitorStatus(user, "ALIVE"));
  ASSERT_TRUE(PumpUntil([&] { return panel.CampaignsOn(); }));

  ASSERT_TRUE(acd_.PushCampaignItem(user, {"Spring", "202", "new customer", "", ""}));
  ASSERT_TRUE(PumpUntil([&] { return panel.Items().size() == 1; }));
  panel.SelectCampaignItem(0);
  panel.OnCommand(agentpanel::kIdDial);
  ASSERT_TRUE(PumpUntil([&] { return panel.Items()[0].attempts == 1; }));
  panel.OnCommand(agentpanel::kIdFinishedUserFirst);
  ASSERT_TRUE(PumpUntil([&] { return panel.Items().empty(); }));
  EXPECT_TRUE(acd_.CampaignItems(user).empty());
  step(agentpanel::kIdLogout, "LOGOUT", agentpanel::kAgentStateLogout);

  const std::string reply = tpx_->ReplyAddress();
  EXPECT_EQ(acd_.Requests(),
            (std::vector<std::string>{
                "QUERY CAPABILITIES",
                "MONAGENT USER=\"ALICE\" REPLY=" + reply + " VARVIEW=" + agentpanel::kMonitorVarView +
                    " VARPOLL=2",
                "CAMPREG USER=\"ALICE\" REPLY=" + reply + " LOGOUT",
                "AGENT USER=\"ALICE\" STATE=LOGIN",
                "AGENT USER=\"ALICE\" STATE=READY",
                "AGENT USER=\"ALICE\" CAMPSTATE=ON",
                "PHONECALL CALLER=201 CALLEE=202 OPTIONS=USESPEAKER",
                "CAMPSTATE CAMPAIGN=\"Spring\" ITEM=202 STATE=READY USER=\"ALICE\" STATUS=\"Sold\"",
                "AGENT USER=\"ALICE\" STATE=LOGOUT",
            }));
}

// An item the ACD assigned while the panel was not monitoring comes again: the monitor report's
// NACA counts more items than the panel holds, the panel asks with CAMPQUERY and the ACD sends
// the item again.
TEST_F(AgentPanelConnection, MissedCampaignItemComesAgainOnQuery) {
  using agentpanel::CQueueAgentDlg;
  acd_.SetPhoneOwner("201", "ALICE");
  acd_.SetAgentState("ALICE", "READY");
  EXPECT_FALSE(acd_.PushCampaignItem("ALICE", {"Spring", "202", "missed", "", ""}));  // not monitored
  ASSERT_NO_FATAL_FAILURE(Start(""));
  ASSERT_EQ(tpx_->Login(std::string("Agent")), agentpanel::CTpx::kOk) << tpx::last_error();
  ASSERT_TRUE(DBA_Init("TESTSRV", 1));
  agentpanel::AgentPanelView view;
  queue_panel_ = std::make_unique<CQueueAgentDlg>(*tpx_, view, agentpanel::AgentPanelSettings{});
  CQueueAgentDlg& panel = *queue_panel_;
  const std::string user = tpx_->UserName();
  ASSERT_TRUE(tpx_->StartDbSync());
  ASSERT_TRUE(PumpUntil([&] {
    auto a = acd_.FindAgent(user);
    return panel.AcdAvailable() && a && !a->monitor_address.empty();
  })) << ::testing::PrintToString(log_);
  ASSERT_TRUE(acd_.PushMonitorStatus(user, "ALIVE"));
  ASSERT_TRUE(PumpUntil([&] { return panel.State() == agentpanel::kAgentStateReady; }));
  panel.OnCommand(agentpanel::kIdCampaigns);
  ASSERT_TRUE(PumpUntil([&] { return acd_.FindAgent(user)->campaigns == "ON"; }));
  ASSERT_TRUE(acd_.PushMonitorStatus(user, "ALIVE"));
  ASSERT_TRUE(PumpUntil([&] { return panel.CampaignsOn(); }));
  ASSERT_TRUE(panel.Items().empty());

  ASSERT_TRUE(acd_.Run("vars " + user + " ALIVE NACA=1"));
  ASSERT_TRUE(PumpUntil([&] { return panel.Items().size() == 1; })) << ::testing::PrintToString(acd_.Requests());
  EXPECT_EQ(panel.Items()[0].item, "202");
  EXPECT_EQ(panel.Items()[0].comment, "missed");
  const std::vector<std::string> requests = acd_.Requests();
  EXPECT_EQ(std::count(requests.begin(), requests.end(),
                       "CAMPQUERY USER=\"ALICE\" REPLY=" + tpx_->ReplyAddress()),
            1);
}

}  // namespace
