// The agent panel's state machine driven by scripted server texts on a test clock: one table of
// scenarios, each with the requests sent, the agent state, the enabled commands and the messages
// shown; then the campaign items, their menus and the reschedule conversion.
#include "agentpanel/agent_panel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "agentpanel/agent_panel_window.h"
#include "../res/agentpanel_res.h"
#include "dba/timezone_catalog.h"
#include "testing/python_tool.h"
#include "ui_driver/driver.h"
#include "win32/button.h"
#include "win32/dialog.h"
#include "win32/edit.h"
#include "win32/gdi_bitmap.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_image.h"
#include "win32/gdi_objects.h"
#include "win32/scoped_gdi.h"
#include "win32/input.h"
#include "win32/listview.h"
#include "win32/menu.h"
#include "win32/message.h"
#include "win32/msgbox.h"
#include "win32/progress.h"
#include "win32/prsht.h"
#include "win32/scoped_hkey.h"
#include "win32/syscolor.h"
#include "win32/sysmsg.h"
#include "win32/updown.h"
#include "win32/window.h"
#include "win32/windowpos.h"
#include "win32/commctrl.h"
#include "win32/registry.h"
#include "win32/registry_text.h"
#include "win32/resources.h"
#include "win32/locale.h"
#include "win32/statusbar.h"
#include "win32/sysmetrics.h"
#include "win32/tabctrl.h"
#include "win32/tooltip.h"
#include "win32/combobox.h"
#include "afxwin.h"
#include "fake_agent_service.h"
#include "saved_picture.h"
#include "testing/root_fixture.h"
#include "testing_server/acd_var_block.h"

namespace agentpanel {
namespace {

using testing::FakeAgentClient;
using testing::FakeAgentDirectory;
using testing::FakeAgentNumbers;
using testing_server::AcdVarBlock;

struct RecordingView : AgentPanelView {
  std::vector<int> messages;  // message boxes and message-window texts, by id
  std::map<int, std::string> texts;
  std::vector<int> pages;
  bool minimised = false;
  int restored = 0;
  bool answer = false;
  std::vector<std::string> wrap_up;

  bool MessageBox(int id, const std::string& text, AgentMessageIcon) override {
    messages.push_back(id);
    texts[id] = text;
    return answer;
  }
  void ShowMessageWindow(int id, const std::string& text, bool) override {
    messages.push_back(id);
    texts[id] = text;
  }
  void SelectPage(int page) override { pages.push_back(page); }
  bool Minimised() override { return minimised; }
  void RestoreAndFocus() override { ++restored; }
  void WrapUpOpened(const CPostProcessingDlg& d) override {
    wrap_up.push_back("open " + std::to_string(d.TotalTenths()));
  }
  void WrapUpClosed() override { wrap_up.push_back("close"); }
  std::vector<std::string> urls;  // pages shown
  bool browser_works = true;
  bool NavigateBrowser(const std::string& url) override {
    if (browser_works) urls.push_back(url);
    return browser_works;
  }
};

// Variable numbers of the monitor set.
constexpr int kScea = 7, kLaid = 16, kLcea = 17, kNlwt = 18, kNwc = 19, kNcep = 20, kNsff = 22,
              kNws = 24, kAwt = 25, kNaca = 28;

class PanelFixture : public testing_support::RootTest {
 public:  // the scenario table's steps drive the fixture
  void SetUp() override {
    RootTest::SetUp();
    directory.fields["SRV1/ALICE/NAME"] = "Alice Agent";
    directory.fields["SRV1/ALICE/ACD_BRAFTERCALL"] = "30";
    directory.fields["SRV1/ALICE/ACD_PHONE"] = "+4989201";
    directory.fields["SRV1/BOB/NAME"] = "Bob Customer";
    directory.fields["SRV1/BOB/PHONE"] = "+4989777";
    directory.fields["SRV1/GROUPATTR:G1/NAME"] = "Hotline";
    tpx.emplace(client, directory, numbers, [this](const std::string& s) { log.push_back(s); });
    ASSERT_EQ(tpx->Start(0xC000, ""), 0);
    ASSERT_EQ(tpx->Login(), 0);
  }

  // Creates the panel, synchronises the user's database and grants the capabilities.
  // `windows`: the panel's view instead of the recording one, on the platform's clock.
  void Open(AgentPanelSettings settings = {}, AgentPanelView* windows = nullptr) {
    if (windows)
      panel.emplace(*tpx, *windows, std::move(settings));
    else
      panel.emplace(*tpx, view, std::move(settings), [this] { return now_ms; });
    client.dbsync = {{1, "SRV1", 0, 0}};
    panel->OnTpxApi(3, 0);
    client.replies = {{1, "QUERY CAPABILITIES", 0}};
    panel->OnTpxApi(5, 1);
    client.sent.clear();
  }

  // Opens the panel and loads the server's numbered texts (the system database synchronised).
  void OpenWithServiceTexts() {
    Open();
    client.dbsync = {{1, "SRV1/$SYSTEM", 0, 0}};
    panel->OnTpxApi(3, 0);
  }

  void Report(const std::string& rest, const std::string& block = {}) {
    client.transactions.push_back(
        {nullptr, "MONAGENTSTATUS USER=\"ALICE\" " + rest,
         std::vector<std::uint8_t>(block.begin(), block.end())});
    panel->OnTpxApi(4, 1);
  }
  void Transaction(const std::string& text) {
    client.transactions.push_back({nullptr, text, {}});
    panel->OnTpxApi(4, 1);
  }
  void Reply(const std::string& text, std::uint32_t context = 0, std::uint32_t status = 1) {
    client.replies.push_back({status, text, context});
    panel->OnTpxApi(5, 1);
  }
  void Ticks(int timer, int n) {
    for (int i = 0; i < n; ++i) panel->OnTimer(timer);
  }

  std::vector<std::string> Sent() const {
    std::vector<std::string> out;
    for (const auto& s : client.sent) out.push_back(std::get<2>(s));
    return out;
  }
  std::string Enabled() const {
    std::string out;
    for (int id : {kIdLogin, kIdLogout, kIdConfigure, kIdReady, kIdNotReady, kIdWrapUp,
                   kIdMessages, kIdCampaigns, kIdClassList, kIdClassSend}) {
      if (panel->CommandEnabled(id)) out += (out.empty() ? "" : " ") + std::to_string(id);
    }
    return out;
  }
  bool Logged(const std::string& line) const {
    return std::find(log.begin(), log.end(), line) != log.end();
  }

  FakeAgentClient client;
  FakeAgentDirectory directory;
  FakeAgentNumbers numbers;
  RecordingView view;
  std::vector<std::string> log;
  std::optional<CTpx> tpx;
  std::optional<CQueueAgentDlg> panel;
  std::uint32_t now_ms = 5000;
};

// A scenario's steps run against a panel opened with its settings; then its expectations.
struct Scenario {
  const char* name;
  AgentPanelSettings settings;
  std::function<void(PanelFixture&)> steps;
  std::vector<std::string> sent;
  int state;
  std::string enabled;
  std::vector<int> messages;
  std::function<void(const CQueueAgentDlg&, const RecordingView&)> check = {};
};

const char* const kAllStateCommands = "1006 1008 1015 1033 1034 1035 1099 1100";

AgentPanelSettings WithAutoLogin() {
  AgentPanelSettings s;
  s.auto_login = true;
  return s;
}
AgentPanelSettings WithAutoLogout() {
  AgentPanelSettings s;
  s.auto_logout = true;
  return s;
}
AgentPanelSettings WithAutoShowIcon() {
  AgentPanelSettings s;
  s.auto_show_icon = true;
  return s;
}
AgentPanelSettings WithWatchdog(int minutes) {
  AgentPanelSettings s;
  s.watchdog_timeout_minutes = minutes;
  return s;
}

std::string CallBlock(const std::vector<std::string>& laid, int priority) {
  AcdVarBlock b;
  b.List(kLaid, laid).Number(kNcep, priority).Text(kScea, "G1").Number(kNlwt, 12);
  return b.Bytes();
}

const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> table = {
      {"DeadThenAlive", {},
       [](PanelFixture& f) {
         f.Report("CAUSE=ALIVE DEVICE=+4989201 STATE=READY OFSTATE=ON CAMPSTATE=ON");
         f.Report("CAUSE=DEAD");
         EXPECT_EQ(f.Enabled(), "1015");  // only Configure while the server is down
         EXPECT_TRUE(f.panel->AcdServerDown());
         f.Report("CAUSE=ALIVE DEVICE=+4989201 STATE=READY OFSTATE=ON CAMPSTATE=ON");
       },
       {}, kAgentStateReady, kAllStateCommands, {1010, 1011}},
      {"AutoLoginAtTheFirstInitOnly", WithAutoLogin(),
       [](PanelFixture& f) {
         f.Report("CAUSE=INIT DEVICE=+4989201 STATE=LOGOUT");
         f.Report("CAUSE=INIT DEVICE=+4989201 STATE=LOGOUT");
       },
       {"AGENT USER=\"ALICE\" STATE=LOGIN"}, kAgentStateLogout, "1006 1015", {}},
      {"NoAutoLoginWithoutTheSetting", {},
       [](PanelFixture& f) { f.Report("CAUSE=INIT DEVICE=+4989201 STATE=LOGOUT"); },
       {}, kAgentStateLogout, "1006 1015", {}},
      {"AutomaticWrapUpCountsDownAndSendsTheStoredState", {},
       [](PanelFixture& f) {
         f.Report("CAUSE=ALIVE DEVICE=+4989201 STATE=READY OFSTATE=ON CAMPSTATE=ON");
         f.Report("CAUSE=ALIVE DEVICE=+4989201 STATE=WORKNOTREADY -BAC ");
         ASSERT_NE(f.panel->WrapUp(), nullptr);
         EXPECT_EQ(f.panel->WrapUp()->Remaining(), "30 seconds remaining");
         f.now_ms += 12'340;
         f.panel->OnTimer(4711);
         EXPECT_EQ(f.panel->WrapUp()->ElapsedTenths(), 123);
         EXPECT_EQ(f.panel->WrapUp()->Remaining(), "18 seconds remaining");
         f.panel->OnWrapUpFinished();
       },
       {"AGENT USER=\"ALICE\" STATE=READY"}, kAgentStateWorkNotReady, kAllStateCommands, {},
       [](const CQueueAgentDlg& p, const RecordingView& v) {
         EXPECT_EQ(p.WrapUp(), nullptr);
         EXPECT_EQ(v.wrap_up, (std::vector<std::string>{"open 300", "close"}));
       }},
      {"WrapUpClosesWhenTheTimeIsUpOrTheNextReportLacksTheFlag", {},
       [](PanelFixture& f) {
         f.Report("CAUSE=ALIVE DEVICE=+4989201 STATE=BREAK");
         f.Report("CAUSE=ALIVE DEVICE=+4989201 STATE=WORKNOTREADY -BAC ");
         f.Report("CAUSE=ALIVE DEVICE=+4989201 STATE=WORKNOTREADY -BAC ");  // unchanged
         f.now_ms += 30'000;
         f.panel->OnTimer(4711);  // time is up: the window closes itself
         f.Report("CAUSE=ALIVE DEVICE=+4989201 STATE=WORKNOTREADY -BAC ");
         f.Report("CAUSE=ALIVE DEVICE=+4989201 STATE=WORKNOTREADY");
         f.panel->OnCommand(kIdWrapUp);  // own wrap-up already: nothing sent
       },
       {}, kAgentStateWorkNotReady, kAllStateCommands, {},
       [](const CQueueAgentDlg& p, const RecordingView& v) {
         EXPECT_EQ(v.wrap_up, (std::vector<std::string>{"open 300", "close"}));
         EXPECT_EQ(p.AutoWrapUpState(), 0);
       }},
      {"DeviceErrorShownOnceAndItsEnd", {},
       [](PanelFixture& f) {
         f.Report("CAUSE=ALIVE DEVICE=+4989201 STATE=READY");
         f.Report("CAUSE=ALIVE DEVICE=+4989201 STATE=DEVERROR");
         f.Report("CAUSE=ALIVE DEVICE=+4989201 STATE=DEVERROR");
         EXPECT_EQ(f.Enabled(), "1006 1008 1015 1099 1100");  // not the state buttons
         f.Report("CAUSE=ALIVE DEVICE=+4989201 STATE=READY");
       },
       {}, kAgentStateReady, kAllStateCommands, {1006, 1014}},
      {"UnknownStatesAreReportedAndKeepTheState", {},
       [](PanelFixture& f) {
         f.Report("CAUSE=ALIVE DEVICE=+4989201 STATE=READY OFSTATE=ON CAMPSTATE=ON");
         f.Report("CAUSE=ALIVE DEVICE=+4989201 STATE=NAPPING OFSTATE=MAYBE CAMPSTATE=HALF");
       },
       {}, kAgentStateReady, kAllStateCommands, {1005, 1007, 1015},
       [](const CQueueAgentDlg& p, const RecordingView& v) {
         EXPECT_NE(v.texts.at(1005).find("'NAPPING'"), std::string::npos);
         EXPECT_TRUE(p.MessagesOn());
         EXPECT_TRUE(p.CampaignsOn());
       }},
      {"InactiveStopsMonitoring", {},
       [](PanelFixture& f) {
         f.Report("CAUSE=ALIVE DEVICE=+4989201 STATE=READY OFSTATE=ON CAMPSTATE=ON");
         f.Report("CAUSE=ALIVE DEVICE=+4989201 STATE=INACTIVE OFSTATE=OFF");
       },
       {"MONAGENT USER=\"ALICE\" REPLY=ZVK:SRV1/ALICE.QueueAgent OFF",
        "CAMPREG USER=\"ALICE\" REPLY=ZVK:SRV1/ALICE.QueueAgent OFF"},
       kAgentStateLogout, "1006 1015", {1016},
       [](const CQueueAgentDlg& p, const RecordingView&) { EXPECT_TRUE(p.MessagesOn()); }},
      {"LoggedOffSwitchesMessagesAndCampaignsOff", {},
       [](PanelFixture& f) {
         f.Report("CAUSE=ALIVE DEVICE=+4989201 STATE=LOGOUT OFSTATE=ON CAMPSTATE=ONPOWER");
       },
       {}, kAgentStateLogout, "1006 1015", {},
       [](const CQueueAgentDlg& p, const RecordingView&) {
         EXPECT_FALSE(p.MessagesOn());
         EXPECT_FALSE(p.CampaignsOn());
         EXPECT_EQ(p.Indicator(kIdFaxIndicator), IndicatorImage::kDisabled);
         EXPECT_EQ(p.Indicator(kIdAcdIndicator), IndicatorImage::kNotLoggedIn);
       }},
      {"NoDeviceWarnsOnce", {},
       [](PanelFixture& f) {
         f.Report("CAUSE=ALIVE STATE=READY");
         f.Report("CAUSE=ALIVE STATE=READY");
       },
       {}, kAgentStateReady, "1006 1008 1015 1099 1100", {1020}},
      {"ActiveCallFromLaidAndPriority", {},
       [](PanelFixture& f) {
         f.Report("CAUSE=ALIVE DEVICE=+4989201 STATE=READY",
                  CallBlock({"7,1,+4989777,+4989201,0,3", "8,2,+4989201,+4989777,0,4",
                             "9,1,+4989555,+4989201,0,2"},
                            7));
       },
       {}, kAgentStateReady, std::string(kAllStateCommands) + " 1121", {},
       [](const CQueueAgentDlg& p, const RecordingView& v) {
         EXPECT_EQ(p.Call().id, 8);
         EXPECT_EQ(p.Texts().caller_label, "Called party:");
         EXPECT_EQ(p.Texts().caller, "Bob Customer (089777)");
         EXPECT_EQ(p.Texts().priority, "Medium");
         EXPECT_EQ(p.Texts().priority_bar, 93);
         EXPECT_TRUE(p.Texts().priority_bar_visible);
         EXPECT_EQ(p.Texts().group, "Hotline");
         EXPECT_EQ(p.Texts().waiting_time, "12 sec");
         EXPECT_EQ(p.Page(), 1);
         EXPECT_EQ(v.pages, std::vector<int>{1});
       }},
      {"HighPriorityNumbersHideTheBarAndTheClass", {},
       [](PanelFixture& f) {
         f.Report("CAUSE=ALIVE DEVICE=+4989201 STATE=READY",
                  CallBlock({"7,1,,+4989201,0,3"}, 250));
       },
       {}, kAgentStateReady, kAllStateCommands, {},
       [](const CQueueAgentDlg& p, const RecordingView&) {
         EXPECT_EQ(p.Texts().caller, "<unknown>");
         EXPECT_EQ(p.Texts().caller_label, "Caller:");
         EXPECT_FALSE(p.Texts().priority_bar_visible);
         EXPECT_EQ(p.Texts().priority, "");  // no threshold reaches 250: the name stays
       }},
      {"PageReturnsWhenTheCallEnds", {},
       [](PanelFixture& f) {
         f.Report("CAUSE=ALIVE DEVICE=+4989201 STATE=READY", CallBlock({"7,1,1,2,0,3"}, 5));
         f.Report("CAUSE=ALIVE DEVICE=+4989201 STATE=READY", CallBlock({"7,1,1,2,0,0"}, 5));
       },
       {}, kAgentStateReady, kAllStateCommands, {},
       [](const CQueueAgentDlg& p, const RecordingView& v) {
         EXPECT_FALSE(p.Call().exists);
         EXPECT_EQ(p.Texts().caller, "");
         EXPECT_EQ(v.pages, (std::vector<int>{1, 0}));
       }},
      {"AutoShowIconRestoresTheWindowOncePerCall", WithAutoShowIcon(),
       [](PanelFixture& f) {
         f.view.minimised = true;
         f.Report("CAUSE=ALIVE DEVICE=+4989201 STATE=READY", CallBlock({"7,1,1,2,0,3"}, 5));
         f.Report("CAUSE=ALIVE DEVICE=+4989201 STATE=READY", CallBlock({"7,1,1,2,0,3"}, 5));
         f.Report("CAUSE=ALIVE DEVICE=+4989201 STATE=READY", CallBlock({"8,1,1,2,0,3"}, 5));
       },
       {}, kAgentStateReady, std::string(kAllStateCommands) + " 1121", {},
       [](const CQueueAgentDlg&, const RecordingView& v) { EXPECT_EQ(v.restored, 2); }},
      {"EndOfSessionLogsOutWithAutoLogout", WithAutoLogout(),
       [](PanelFixture& f) {
         f.Report("CAUSE=ALIVE DEVICE=+4989201 STATE=READY");
         EXPECT_FALSE(f.panel->OnQueryEndSession(false));
         EXPECT_TRUE(f.Sent().empty());
         EXPECT_TRUE(f.panel->OnQueryEndSession(true));
       },
       {"AGENT USER=\"ALICE\" STATE=LOGOUT",
        "MONAGENT USER=\"ALICE\" REPLY=ZVK:SRV1/ALICE.QueueAgent OFF",
        "CAMPREG USER=\"ALICE\" REPLY=ZVK:SRV1/ALICE.QueueAgent OFF"},
       kAgentStateLogout, "1006 1015", {}},
      {"WatchdogAsksForTheCapabilities", WithWatchdog(1),
       [](PanelFixture& f) {
         f.Ticks(kTimerSecond, 59);
         EXPECT_TRUE(f.Sent().empty());
         f.Ticks(kTimerSecond, 1);
       },
       {"QUERY CAPABILITIES"}, kAgentStateInactive, "1006 1015", {}},
      {"ResynchronisationEveryTenMinutes", WithWatchdog(30),
       [](PanelFixture& f) {
         f.Ticks(kTimerSecond, 599);
         EXPECT_TRUE(f.Sent().empty());
         f.Ticks(kTimerSecond, 1);
         EXPECT_TRUE(f.Logged("Database resyncronisation and resetting of monitor point"));
         EXPECT_TRUE(f.panel->TimerRunning(kTimerAnimation));
       },
       {"MONAGENT USER=\"ALICE\" REPLY=ZVK:SRV1/ALICE.QueueAgent "
        "VARVIEW=&SCEA&LCEA&NWC&NLWT&NCEP&LAID&NSFV&NSFF&NSFE&NWS&AWT&SCID&SCEI&NACA&SRDI "
        "VARPOLL=2"},
       kAgentStateInactive, "", {}},
      {"StateCommandsSendRequests", {},
       [](PanelFixture& f) {
         f.Report("CAUSE=ALIVE DEVICE=+4989201 STATE=READY OFSTATE=ON CAMPSTATE=OFF");
         f.panel->OnCommand(kIdReady);  // already READY: nothing
         f.panel->OnCommand(kIdBreak);
         f.panel->OnCommand(kIdFirstUserState + 9);  // USERDEF0
         f.panel->OnCommand(kIdWrapUp);
         f.panel->OnCommand(kIdMessages);
         f.panel->OnCommand(kIdCampaigns);
         f.panel->OnCommand(kIdLogout);
       },
       {"AGENT USER=\"ALICE\" STATE=BREAK", "AGENT USER=\"ALICE\" STATE=USERDEF0",
        "AGENT USER=\"ALICE\" STATE=WORKNOTREADY", "AGENT USER=\"ALICE\" OFSTATE=OFF",
        "AGENT USER=\"ALICE\" CAMPSTATE=ON", "AGENT USER=\"ALICE\" STATE=LOGOUT"},
       kAgentStateReady, kAllStateCommands, {}},
  };
  return table;
}

TEST_F(PanelFixture, Scenarios) {
  for (const Scenario& s : Scenarios()) {
    SCOPED_TRACE(s.name);
    panel.reset();
    tpx.reset();
    client = FakeAgentClient{};
    view = RecordingView{};
    log.clear();
    tpx.emplace(client, directory, numbers, [this](const std::string& l) { log.push_back(l); });
    ASSERT_EQ(tpx->Start(0xC000, ""), 0);
    ASSERT_EQ(tpx->Login(), 0);
    Open(s.settings);
    s.steps(*this);
    EXPECT_EQ(Sent(), s.sent);
    EXPECT_EQ(panel->State(), s.state);
    EXPECT_EQ(Enabled(), s.enabled);
    EXPECT_EQ(view.messages, s.messages);
    if (s.check) s.check(*panel, view);
  }
}

// Opening: the own database sets the title and phone; the capabilities start monitoring.
TEST_F(PanelFixture, OpeningStartsMonitoring) {
  panel.emplace(*tpx, view, AgentPanelSettings{}, [this] { return now_ms; });
  client.dbsync = {{1, "SRV1", 0, 0}};
  panel->OnTpxApi(3, 0);
  EXPECT_EQ(panel->Title(), "ACD Agent - Alice Agent");
  EXPECT_EQ(panel->Phone(), "+4989201");
  client.replies = {{1, "QUERY CAPABILITIES", 0}};
  panel->OnTpxApi(5, 1);
  EXPECT_EQ(Sent(), (std::vector<std::string>{
                        "QUERY CAPABILITIES",
                        "MONAGENT USER=\"ALICE\" REPLY=ZVK:SRV1/ALICE.QueueAgent "
                        "VARVIEW=&SCEA&LCEA&NWC&NLWT&NCEP&LAID&NSFV&NSFF&NSFE&NWS&AWT&SCID&SCEI&"
                        "NACA&SRDI VARPOLL=2",
                        "CAMPREG USER=\"ALICE\" REPLY=ZVK:SRV1/ALICE.QueueAgent LOGOUT"}));
  EXPECT_TRUE(panel->TimerRunning(kTimerSecond));
}

// The configurator keeps the device in "ACD_PHONE#": the panel reads it when "ACD_PHONE" is
// missing.
TEST_F(PanelFixture, PhoneFallsBackToTheConfiguratorsEntry) {
  directory.fields.erase("SRV1/ALICE/ACD_PHONE");
  directory.fields["SRV1/ALICE/ACD_PHONE#"] = "+4989333";
  Open();
  EXPECT_EQ(panel->Phone(), "+4989333");
}

// Figures of the General page and the indicators; the waiting-call alarm blinks above the
// threshold and stays steady below it.
TEST_F(PanelFixture, FiguresIndicatorsAndAlarm) {
  directory.fields["ACDPARA/GLOBAL/MAXWAITALARM"] = "3";
  Open();
  AcdVarBlock b;
  b.Number(kNwc, 3).Pair(kAwt, 0, 42).List(kLcea, {"G1", "G2"}).Number(kNsff, 2);
  Report("CAUSE=ALIVE DEVICE=+4989201 STATE=READY OFSTATE=ON CAMPSTATE=ON", b.Bytes());
  EXPECT_EQ(panel->Texts().groups, "Hotline, G2");
  EXPECT_EQ(panel->Texts().average_wait, "42 sec(s)");
  EXPECT_EQ(panel->Texts().unassigned_calls, "3");
  EXPECT_EQ(panel->Indicator(kIdFaxIndicator), IndicatorImage::kWaiting);
  EXPECT_EQ(panel->Indicator(kIdVoiceIndicator), IndicatorImage::kNone);
  EXPECT_EQ(panel->TooltipText(kIdFaxIndicator), "2 unassigned fax messages");
  EXPECT_EQ(panel->TooltipText(kIdAcdIndicator), "3 unassigned ACD calls");
  std::vector<IndicatorImage> seen;
  for (int i = 0; i < 4; ++i) {
    panel->OnTimer(kTimerSecond);
    seen.push_back(panel->Indicator(kIdAcdIndicator));
  }
  EXPECT_EQ(seen, (std::vector<IndicatorImage>{IndicatorImage::kAlarm, IndicatorImage::kWaiting,
                                                IndicatorImage::kAlarm, IndicatorImage::kWaiting}));
  AcdVarBlock two;
  two.Number(kNwc, 2);
  Report("CAUSE=ALIVE DEVICE=+4989201 STATE=READY", two.Bytes());
  for (int i = 0; i < 2; ++i) {
    panel->OnTimer(kTimerSecond);
    EXPECT_EQ(panel->Indicator(kIdAcdIndicator), IndicatorImage::kWaiting);
  }
}

// The numbered texts: call classes, Not Ready entries (USERDEF0 sends 17 whatever the count of
// numbered texts) and the Finished menu with server and user texts.
TEST_F(PanelFixture, ServiceTextsBuildListsAndMenus) {
  directory.fields["SERVICE/CALLCLASS1/ENGLISH"] = "Sales";
  directory.fields["SERVICE/CALLCLASS2/ENGLISH"] = "Support";
  directory.fields["SERVICE/USERDEF1/ENGLISH"] = "Lunch";
  directory.fields["SERVICE/USERDEF2/ENGLISH"] = "Meeting";
  directory.fields["SERVICE/USERDEF0/ENGLISH"] = "Training";
  directory.fields["SERVICE/CAMPREADY1/ENGLISH"] = "Sold";
  AgentPanelSettings s;
  s.campaign_ready = {"Call back"};
  Open(s);
  client.dbsync = {{1, "SRV1/$SYSTEM", 0, 0}};
  panel->OnTpxApi(3, 0);
  EXPECT_EQ(panel->CallClasses(), (std::vector<std::string>{"Not classified", "Sales", "Support"}));
  EXPECT_EQ(panel->NotReadyMenu(),
            (std::vector<MenuEntry>{{kIdBreak, "Break"}, {0, ""}, {1037, "Lunch"},
                                    {1038, "Meeting"}, {1046, "Training"}}));
  EXPECT_EQ(panel->FinishedMenu(),
            (std::vector<MenuEntry>{{1123, "Sold"}, {0, ""}, {1155, "Call back"}, {0, ""},
                                    {1187, "Customize..."}}));
  EXPECT_EQ(panel->FailedMenu(), (std::vector<MenuEntry>{{1252, "Customize..."}}));

  Report("CAUSE=ALIVE DEVICE=+4989201 STATE=USERDEF0");
  EXPECT_TRUE(panel->MenuChecked(1046));
  EXPECT_FALSE(panel->MenuChecked(kIdBreak));
  panel->OnCommand(1046);
  EXPECT_EQ(Sent().back(), "AGENT USER=\"ALICE\" STATE=USERDEF0");

  // Call class: allowed for an active call below priority 200, sent with the entry's index.
  Report("CAUSE=ALIVE DEVICE=+4989201 STATE=READY", CallBlock({"41,1,1,2,0,3"}, 10));
  EXPECT_FALSE(panel->CommandEnabled(kIdClassSend));
  panel->SelectCallClass(2);
  panel->OnCommand(kIdClassSend);
  EXPECT_EQ(Sent().back(), "CALLCLASS ID=41 CLASS=CALLCLASS2");
}

// Texts the agent typed that do not fit a request reach the agent as a message, never the server.
TEST_F(PanelFixture, RefusedRequestTextIsShownNotSent) {
  AgentPanelSettings s;
  s.campaign_failed = {"said \"no\""};
  Open(s);
  Report("CAUSE=ALIVE DEVICE=+4989201 STATE=READY CAMPSTATE=ONPOWER");
  Transaction("CAMPGET USER=ALICE CAMPAIGN=\"Spring\" ITEM=+4989777 MODE=POWER");
  panel->SelectCampaignItem(0);
  client.sent.clear();
  panel->OnCommand(kIdFailedUserFirst);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(view.messages, std::vector<int>{1021});
}

// Provider error: everything is reset and the connection logged out.
TEST_F(PanelFixture, ResetConnectionClearsThePanel) {
  Open();
  Report("CAUSE=ALIVE DEVICE=+4989201 STATE=READY OFSTATE=ON CAMPSTATE=ON",
         CallBlock({"7,1,1,2,0,3"}, 5));
  Transaction("CAMPGET USER=ALICE CAMPAIGN=\"Spring\" ITEM=+4989777");
  client.error_texts[5] = "Connection lost";
  panel->OnTpxApi(6, 5);
  EXPECT_EQ(view.messages, std::vector<int>{1018});
  EXPECT_EQ(panel->Title(), "ACD Agent");
  EXPECT_EQ(panel->State(), kAgentStateLogout);
  EXPECT_TRUE(panel->Items().empty());
  EXPECT_EQ(panel->Texts().caller, "");
  EXPECT_FALSE(panel->AcdAvailable());
  EXPECT_EQ(client.state, 1);
}

// Pixels of a control in the window's saved picture that `match` accepts.
int ControlPixels(const ui::Driver& driver, HWND window, int id,
                  const std::function<bool(COLORREF)>& match) {
  RECT control{};
  GetWindowRect(GetDlgItem(window, id), &control);
  const std::vector<COLORREF> px = testing::SavedPixels(driver, window, control);
  if (px.empty()) return -1;
  return static_cast<int>(std::count_if(px.begin(), px.end(), [&](COLORREF c) {
    return c != CLR_INVALID && match(c);
  }));
}

auto Colour(COLORREF want) {
  return [want](COLORREF c) { return c == want; };
}

// The panel's window shows the state and the group figures: the saved picture has text pixels in
// each filled control and none in an empty one.
TEST_F(PanelFixture, WindowShowsStateAndFiguresInItsPicture) {
  ui::Driver driver;
  Open();
  QueueAgentWindow window(*panel);
  ASSERT_TRUE(window.Create(20, 20));
  const HWND h = window.Handle();
  // Dark pixels inside a control, read back from the saved picture.
  auto dark_pixels = [&](int id) {
    return ControlPixels(driver, h, id, [](COLORREF c) { return GetRValue(c) + GetGValue(c) + GetBValue(c) < 300; });
  };
  driver.Pump();
  EXPECT_EQ(dark_pixels(1049), 0);  // no average waiting time yet
  EXPECT_EQ(ui::Driver::Text(GetDlgItem(h, kIdStateText)), u"INACTIVE");

  AcdVarBlock b;
  b.Number(kNwc, 4).Number(kNws, 2).Pair(kAwt, 0, 42).List(kLcea, {"G1", "G2"});
  Report("CAUSE=ALIVE DEVICE=+4989201 STATE=READY", b.Bytes());
  window.Sync();
  driver.Pump();
  EXPECT_EQ(ui::Driver::Text(GetDlgItem(h, kIdStateText)), u"READY");
  EXPECT_EQ(ui::Driver::Text(GetDlgItem(h, 1010)), u"Hotline, G2");
  EXPECT_EQ(ui::Driver::Text(GetDlgItem(h, 1048)), u"4");
  EXPECT_EQ(ui::Driver::Text(GetDlgItem(h, 1049)), u"42 sec(s)");
  EXPECT_EQ(ui::Driver::Text(h), u"ACD Agent - Alice Agent");
  EXPECT_EQ(ui::Driver::Text(GetDlgItem(h, 1073)), u"Groups:");
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(h, 1073)));
  for (int id : {kIdStateText, 1010, 1048, 1067, 1049}) EXPECT_GT(dark_pixels(id), 0) << id;
  if (const char* keep = std::getenv("VELDRA_KEEP_PNG")) { EXPECT_TRUE(driver.SavePng(h, keep)); }
}

// The state buttons act as the agent clicks them: Wrap-up sends its request; Not Ready drops
// the menu with the current state checked and sends the chosen entry's state; a click that
// chooses nothing sends nothing; without the server the buttons are disabled.
TEST_F(PanelFixture, StateButtonsAndTheNotReadyMenu) {
  ui::Driver driver;
  directory.fields["SERVICE/USERDEF1/ENGLISH"] = "Lunch";
  OpenWithServiceTexts();
  QueueAgentWindow window(*panel);
  ASSERT_TRUE(window.Create(20, 20));
  const HWND h = window.Handle();
  Report("CAUSE=ALIVE DEVICE=+4989201 STATE=BREAK");
  window.Sync();
  ASSERT_TRUE(IsWindowEnabled(GetDlgItem(h, kIdWrapUp)));
  client.sent.clear();
  driver.Click(GetDlgItem(h, kIdWrapUp));
  bool break_checked = false, lunch_checked = true;
  driver.ExpectPopupMenu([&](const win32::PopupMenuCall& call) -> UINT {
    break_checked = GetMenuState(call.menu, kIdBreak, MF_BYCOMMAND) & MF_CHECKED;
    lunch_checked = GetMenuState(call.menu, 1037, MF_BYCOMMAND) & MF_CHECKED;
    return 1037;
  });
  driver.Click(GetDlgItem(h, kIdNotReady));
  EXPECT_TRUE(break_checked);
  EXPECT_FALSE(lunch_checked);
  driver.ExpectPopupMenu(0u);
  driver.Click(GetDlgItem(h, kIdNotReady));
  EXPECT_EQ(Sent(), (std::vector<std::string>{"AGENT USER=\"ALICE\" STATE=WORKNOTREADY",
                                               "AGENT USER=\"ALICE\" STATE=USERDEF1"}));
  Report("CAUSE=DEAD");
  window.Sync();
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, kIdReady)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, kIdNotReady)));
}

// The about box of the panel's window menu: the framework's about box (template 17507) with the
// panel's title, version and notice, the title in the status-bar font doubled and bold. The saved
// picture, read back by PIL, shows the title's letters about twice as tall as the version's.
void ExpectAboutBox(ui::Driver& driver) {
  driver.ExpectDialog(17507, [&driver](HWND d) {
    constexpr int kTitle = 17508, kVersion = 17509, kLegal = 17510;
    EXPECT_EQ(ui::Driver::Text(GetDlgItem(d, kTitle)), u"ACD Agent");
    EXPECT_EQ(ui::Driver::Text(GetDlgItem(d, kVersion)), u"Version 1.00.0 (WIN-NT) Release Build 1");
    EXPECT_EQ(ui::Driver::Text(GetDlgItem(d, kLegal)), u"Part of the Veldra unified messaging client.");
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendDlgItemMessageW(d, kTitle, WM_GETFONT, 0, 0)), sizeof font, &font);
    EXPECT_EQ(font.lfHeight, metrics.lfStatusFont.lfHeight * 2);
    EXPECT_EQ(font.lfWeight, 700);
    EXPECT_EQ(std::u16string(font.lfFaceName), std::u16string(metrics.lfStatusFont.lfFaceName));

    const std::string png = VELDRA_BINARY_DIR "/agentpanel_about.png";
    driver.Pump();
    ASSERT_TRUE(driver.SavePng(d, png));
    RECT w{};
    GetWindowRect(d, &w);
    std::string rects;
    for (int id : {kTitle, kVersion}) {
      RECT r{};
      GetWindowRect(GetDlgItem(d, id), &r);
      rects += "(" + std::to_string(r.left - w.left) + "," + std::to_string(r.top - w.top) + "," +
               std::to_string(r.right - w.left) + "," + std::to_string(r.bottom - w.top) + "),";
    }
    // The rows of each text's rectangle that hold light (text) pixels: their span.
    const std::string out = testing_support::RunPython(
        "from PIL import Image\n"
        "im = Image.open('" + png + "').convert('RGB')\n"
        "for (l, t, r, b) in [" + rects + "]:\n"
        "    rows = [y for y in range(t, b) if any(min(im.getpixel((x, y))) > 200 for x in range(l, r))]\n"
        "    print(rows[-1] - rows[0] + 1 if rows else 0)\n");
    int title = 0, version = 0;
    ASSERT_EQ(std::sscanf(out.c_str(), "%d %d", &title, &version), 2) << out;
    EXPECT_GT(version, 0) << out;
    EXPECT_GE(title * 10, version * 17) << "title " << title << " rows, version " << version;
    driver.Click(GetDlgItem(d, IDOK));
  });
}

// The campaign page: the list shows the items; the selected item is dialled, its attempts show,
// and the Finished menu reports it with the chosen text; the done item leaves the list.
TEST_F(PanelFixture, CampaignPageDialsAndFinishesTheSelectedItem) {
  ui::Driver driver;
  directory.fields["SERVICE/CAMPREADY1/ENGLISH"] = "Sold";
  OpenWithServiceTexts();
  QueueAgentWindow window(*panel);
  ASSERT_TRUE(window.Create(20, 20));
  const HWND h = window.Handle();
  const HWND list = GetDlgItem(h, 1098);
  auto cell = [&](int row, int column) {
    char16_t text[128] = {};
    ListView_GetItemText(list, row, column, text, 128);
    return std::u16string(text);
  };
  Report("CAUSE=ALIVE DEVICE=+4989201 STATE=READY OFSTATE=ON CAMPSTATE=ON");
  Transaction("CAMPGET USER=ALICE CAMPAIGN=\"Spring\" ITEM=+4989777 COMMENT=\"new\"");
  window.Sync();
  ASSERT_EQ(ListView_GetItemCount(list), 1);
  EXPECT_EQ(cell(0, 0), u"0");
  EXPECT_EQ(cell(0, 1), u"Bob Customer (089777)");
  EXPECT_EQ(cell(0, 3), u"new");
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, kIdDial)));  // nothing selected

  ListView_SetItemState(list, 0, LVIS_SELECTED, LVIS_SELECTED);
  window.Sync();
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(h, kIdDial)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, kIdFinished)));  // not dialled yet
  client.sent.clear();
  driver.Click(GetDlgItem(h, kIdDial));
  ASSERT_EQ(client.sent.size(), 1u);
  Reply("PHONECALL DESCRIPTION=OK", std::get<1>(client.sent[0]));
  window.Sync();
  EXPECT_EQ(cell(0, 0), u"1");
  ASSERT_TRUE(IsWindowEnabled(GetDlgItem(h, kIdFinished)));

  driver.ExpectPopupMenu(1123u);
  driver.Click(GetDlgItem(h, kIdFinished));
  EXPECT_EQ(Sent().back(),
            "CAMPSTATE CAMPAIGN=\"Spring\" ITEM=+4989777 STATE=READY USER=\"ALICE\" STATUS=\"Sold\"");
  Reply("CAMPSTATE STATE=READY DESCRIPTION=OK", std::get<1>(client.sent[0]));
  window.Sync();
  EXPECT_EQ(ListView_GetItemCount(list), 0);

  // The window runs the panel's timers: a minute without messages from the provider wakes
  // the watchdog (WatchdogTimeout 10: ten minutes here).
  client.sent.clear();
  for (int i = 0; i < 599; ++i) driver.Advance(1000);
  EXPECT_TRUE(Sent().empty());
  driver.Advance(1000);
  EXPECT_EQ(Sent().back(), "QUERY CAPABILITIES");

  // The system menu: the about box, and no closing from it.
  const HMENU system = GetSystemMenu(h, FALSE);
  EXPECT_NE(GetMenuState(system, SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED, 0u);
  char16_t about[64] = {};
  GetMenuStringW(system, 16, about, 64, MF_BYCOMMAND);
  EXPECT_EQ(std::u16string(about), u"&About ACD Agent...");
  const std::size_t boxes = driver.MessageBoxes().size();
  ExpectAboutBox(driver);
  SendMessageW(h, WM_SYSCOMMAND, 16, 0);  // the entry chosen from the window menu
  EXPECT_EQ(driver.MessageBoxes().size(), boxes) << "no message box stands in for it";
  SendMessageW(h, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(IsWindow(h));
}

// The images come from the module's bitmap strips: the page tab shows one per page and the
// campaign list marks a power-dialling item with its own image (read back from the picture).
TEST_F(PanelFixture, CampaignListAndTabShowTheirImages) {
  ui::Driver driver;
  OpenWithServiceTexts();
  QueueAgentWindow window(*panel);
  ASSERT_TRUE(window.Create(20, 20));
  const HWND h = window.Handle();
  const HWND list = GetDlgItem(h, 1098);
  Report("CAUSE=ALIVE DEVICE=+4989201 STATE=READY OFSTATE=ON CAMPSTATE=ONPOWER");
  Transaction("CAMPGET USER=ALICE CAMPAIGN=\"Spring\" ITEM=+4989777 COMMENT=\"plain\"");
  window.Sync();
  SendMessageW(GetDlgItem(h, 1068), TCM_SETCURSEL, 2, 0);
  driver.Pump();
  auto bolt = [](COLORREF c) { return c == RGB(250, 170, 0); };
  auto handset = [](COLORREF c) { return c == RGB(0, 150, 60); };
  ASSERT_EQ(ListView_GetItemCount(list), 1);
  EXPECT_EQ(ControlPixels(driver, h, 1098, bolt), 0) << "an ordinary item";
  EXPECT_GT(ControlPixels(driver, h, 1098, [](COLORREF c) { return c == RGB(40, 80, 170); }), 10);
  Transaction("CAMPGET USER=ALICE CAMPAIGN=\"Spring\" ITEM=+4989778 MODE=POWER");
  window.Sync();
  driver.Pump();
  ASSERT_EQ(ListView_GetItemCount(list), 2);
  LVITEMW row{};
  row.mask = LVIF_IMAGE;
  row.iItem = 1;
  ASSERT_TRUE(SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&row)));
  EXPECT_EQ(row.iImage, 1);
  EXPECT_GT(ControlPixels(driver, h, 1098, bolt), 10) << "the power-dialling image";
  EXPECT_GT(ControlPixels(driver, h, 1068, handset), 5) << "the Active Call page's image";
  if (const char* keep = std::getenv("VELDRA_KEEP_ITEMS_PNG")) { EXPECT_TRUE(driver.SavePng(h, keep)); }
}

// The window's icons come from the icon resource: the caption's small icon in the saved picture is
// the 16-pixel image of res/panel.ico as Pillow reads it, its clear pixels showing the caption.
TEST_F(PanelFixture, CaptionShowsTheSmallIconOfTheResources) {
  std::istringstream in(testing_support::RunPython(
      "from PIL import Image\n"
      "im = Image.open('" VELDRA_SOURCE_DIR "/controls/agentpanel/res/panel.ico')\n"
      "im = im.ico.getimage((16, 16)).convert('RGBA')\n"
      "print(' '.join('%d,%d,%d,%d' % im.getpixel((x, y)) for y in range(16) for x in range(16)))\n"));
  struct Pixel {
    COLORREF colour;
    bool opaque;
  };
  std::vector<Pixel> icon;
  for (std::string word; in >> word;) {
    int r = 0, g = 0, b = 0, a = 0;
    ASSERT_EQ(std::sscanf(word.c_str(), "%d,%d,%d,%d", &r, &g, &b, &a), 4);
    icon.push_back({RGB(r, g, b), a >= 128});
  }
  ASSERT_EQ(icon.size(), 256u) << "needs the Debian package python3-pil";

  ui::Driver driver;
  Open();
  QueueAgentWindow window(*panel);
  ASSERT_TRUE(window.Create(20, 20));
  const HWND h = window.Handle();
  driver.Pump();
  const HICON small = reinterpret_cast<HICON>(SendMessageW(h, WM_GETICON, ICON_SMALL, 0));
  const HICON big = reinterpret_cast<HICON>(SendMessageW(h, WM_GETICON, ICON_BIG, 0));
  ICONINFO info{};
  BITMAP bm{};
  for (auto [handle, size] : {std::pair{small, 16}, std::pair{big, 32}}) {
    ASSERT_TRUE(GetIconInfo(handle, &info));
    const win32::ScopedGdiObject color(info.hbmColor), mask(info.hbmMask);
    GetObjectW(color.get(), sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, size);
  }
  // The icon sits at the caption's left: find where every opaque pixel of it is in the picture.
  constexpr int kArea = 40;
  RECT frame{};
  GetWindowRect(h, &frame);
  const std::vector<COLORREF> px =
      testing::SavedPixels(driver, h, {frame.left, frame.top, frame.left + kArea, frame.top + kArea});
  ASSERT_EQ(px.size(), static_cast<std::size_t>(kArea * kArea));
  auto at = [&](int x, int y) { return px[static_cast<std::size_t>(y * kArea + x)]; };
  int found_x = -1, found_y = -1;
  for (int oy = 1; oy + 16 <= kArea && found_x < 0; ++oy)
    for (int ox = 0; ox + 16 <= kArea && found_x < 0; ++ox) {
      bool all = true;
      for (int i = 0; i < 256 && all; ++i)
        if (icon[i].opaque) all = at(ox + i % 16, oy + i / 16) == icon[i].colour;
      if (all) found_x = ox, found_y = oy;
    }
  ASSERT_GE(found_x, 0) << "the small icon is not in the caption";
  // Clear pixels show the caption's colour of their column (its gradient runs left to right).
  int clear = 0;
  for (int i = 0; i < 256; ++i)
    if (!icon[i].opaque) {
      ++clear;
      EXPECT_EQ(at(found_x + i % 16, found_y + i / 16), at(found_x + i % 16, found_y - 1)) << i;
    }
  EXPECT_GT(clear, 0);
  if (const char* keep = std::getenv("VELDRA_KEEP_CAPTION_PNG")) { EXPECT_TRUE(driver.SavePng(h, keep)); }
}

// The panel's windows on the test clock: the wrap-up window counts down in tenths on its timer,
// is top-most and layered when asked, and Finished sends the stored state; the message window
// beeps and a second message replaces the first; the figures window follows the reports.
TEST_F(PanelFixture, WindowsOfTheWrapUpAndTheMessages) {
  ui::Driver driver;
  AgentPanelWindows windows;
  AgentPanelSettings s;
  s.transparent_auto_wrap_up = true;
  Open(s, &windows);
  QueueAgentWindow figures(*panel);
  ASSERT_TRUE(figures.Create(20, 20));
  windows.Bind(*panel, &figures);

  Report("CAUSE=ALIVE DEVICE=+4989201 STATE=READY");
  Report("CAUSE=ALIVE DEVICE=+4989201 STATE=WORKNOTREADY -BAC ");
  const HWND w = windows.WrapUpWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_NE(GetWindowLongW(w, GWL_EXSTYLE) & static_cast<LONG>(WS_EX_TOPMOST), 0);
  BYTE alpha = 0;
  ASSERT_TRUE(GetLayeredWindowAttributes(w, nullptr, &alpha, nullptr));
  EXPECT_EQ(alpha, 192);
  EXPECT_EQ(ui::Driver::Text(GetDlgItem(w, 1002)), u"30 seconds remaining");
  for (int i = 0; i < 617; ++i) driver.Advance(20);  // 12.34 s
  EXPECT_EQ(ui::Driver::Text(GetDlgItem(w, 1002)), u"18 seconds remaining");
  EXPECT_EQ(SendMessageW(GetDlgItem(w, 1003), PBM_GETPOS, 0, 0), 123);
  EXPECT_EQ(ui::Driver::Text(GetDlgItem(figures.Handle(), kIdStateText)), u"WORKNOTREADY");
  client.sent.clear();
  driver.Click(GetDlgItem(w, IDOK));
  EXPECT_EQ(windows.WrapUpWindow(), nullptr);
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(Sent(), std::vector<std::string>{"AGENT USER=\"ALICE\" STATE=READY"});

  driver.TakeBeeps();
  Report("CAUSE=DEAD");
  const HWND m = windows.MessageWindow();
  ASSERT_NE(m, nullptr);
  EXPECT_NE(GetWindowLongW(m, GWL_EXSTYLE) & static_cast<LONG>(WS_EX_TOPMOST), 0);
  EXPECT_EQ(driver.TakeBeeps(), std::vector<UINT>{MB_ICONEXCLAMATION});
  // The icons of res/exclamation.ico and res/information.ico: amber, then blue.
  const COLORREF amber = RGB(240, 176, 0), blue = RGB(0, 90, 200);
  EXPECT_GT(ControlPixels(driver, m, IDC_AGENT_MESSAGE_ICON, Colour(amber)), 300);
  EXPECT_EQ(ControlPixels(driver, m, IDC_AGENT_MESSAGE_ICON, Colour(blue)), 0);
  Report("CAUSE=ALIVE DEVICE=+4989201 STATE=WORKNOTREADY");
  EXPECT_EQ(windows.MessageWindow(), m);
  EXPECT_NE(ui::Driver::Text(GetDlgItem(m, 1004)).find(u"available again"), std::u16string::npos);
  EXPECT_GT(ControlPixels(driver, m, IDC_AGENT_MESSAGE_ICON, Colour(blue)), 300);
  EXPECT_EQ(ControlPixels(driver, m, IDC_AGENT_MESSAGE_ICON, Colour(amber)), 0);
  if (const char* keep = std::getenv("VELDRA_KEEP_MESSAGE_PNG")) { EXPECT_TRUE(driver.SavePng(m, keep)); }

  driver.ExpectMessageBox(IDOK, u"not supported");
  Report("CAUSE=ALIVE DEVICE=+4989201 STATE=NAPPING");
  ASSERT_EQ(driver.MessageBoxes().size(), 1u);
}

// Escape in the panel's window asks before closing, answered through the dialog as the agent
// would: only Yes closes; the "never" box switches the question off whatever the answer, and the
// next Escape then closes without asking.
TEST_F(PanelFixture, EscapeAsksBeforeClosing) {
  ui::Driver driver;
  const struct {
    const char* answer;
    int button;  // IDYES, IDNO, or 0 for Escape in the dialog
    bool never;
    bool closes;
  } rows[] = {
      {"yes", IDYES, false, true},
      {"no", IDNO, false, false},
      {"escape", 0, false, false},
      {"yes, never again", IDYES, true, true},
      {"no, never again", IDNO, true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.answer);
    AgentPanelWindows windows;
    Open({}, &windows);
    {
      QueueAgentWindow figures(*panel);
      ASSERT_TRUE(figures.Create(20, 20));
      windows.Bind(*panel, &figures);
      const HWND h = figures.Handle();
      bool asked = false;
      driver.ExpectDialog(IDD_AGENT_CONFIRM_CLOSE, [&](HWND d) {
        asked = true;
        EXPECT_EQ(ui::Driver::Text(d), u"Exit ACD Agent");
        EXPECT_FALSE(IsWindowEnabled(h));  // modal over the panel
        EXPECT_EQ(IsDlgButtonChecked(d, IDC_AGENT_NEVER_SHOW), static_cast<UINT>(BST_UNCHECKED));
        if (row.never) driver.Click(GetDlgItem(d, IDC_AGENT_NEVER_SHOW));
        if (row.never && row.closes) {
          const std::string shot = (std::filesystem::temp_directory_path() /
                                    ("veldra-agentpanel-confirm-" + std::to_string(getpid()) + ".png"))
                                       .string();
          EXPECT_TRUE(driver.SavePng(d, shot));
          EXPECT_GT(std::filesystem::file_size(shot), 0u);
          if (const char* keep = std::getenv("VELDRA_KEEP_CONFIRM_PNG")) std::filesystem::copy_file(
              shot, keep, std::filesystem::copy_options::overwrite_existing);
          std::filesystem::remove(shot);
        }
        if (row.button)
          driver.Click(GetDlgItem(d, row.button));
        else
          driver.Keys("Esc");
      });
      SetFocus(h);
      driver.Keys("Esc");
      EXPECT_TRUE(asked);
      EXPECT_EQ(IsWindow(h) == FALSE, row.closes);
      EXPECT_EQ(figures.Handle() == nullptr, row.closes);
      EXPECT_EQ(panel->Settings().confirm_close, !row.never);
      if (!row.closes && row.never) {
        // Honoured next time: no question, the window closes.
        SetFocus(h);
        driver.Keys("Esc");
        EXPECT_FALSE(IsWindow(h));
      }
      if (!row.closes && !row.never) { EXPECT_TRUE(IsWindowEnabled(h)); }
    }
    panel.reset();
  }
}

// The wrap-up window takes the focus (its Finished button) only when the panel had it; focus in
// another window stays there.
TEST_F(PanelFixture, WrapUpTakesTheFocusOnlyFromThePanel) {
  ui::Driver driver;
  for (const bool panel_focused : {true, false}) {
    SCOPED_TRACE(panel_focused ? "panel focused" : "other window focused");
    AgentPanelWindows windows;
    Open({}, &windows);
    {
      QueueAgentWindow figures(*panel);
      ASSERT_TRUE(figures.Create(20, 20));
      windows.Bind(*panel, &figures);
      const HWND other = CreateWindowExA(0, "STATIC", "other", WS_POPUP | WS_VISIBLE, 500, 20,
                                         100, 50, nullptr, nullptr, nullptr, nullptr);
      ASSERT_NE(other, nullptr);
      const HWND before = panel_focused ? GetDlgItem(figures.Handle(), kIdReady) : other;
      SetActiveWindow(GetAncestor(before, GA_ROOT));
      SetFocus(before);
      ASSERT_EQ(GetFocus(), before);
      Report("CAUSE=ALIVE DEVICE=+4989201 STATE=READY");
      Report("CAUSE=ALIVE DEVICE=+4989201 STATE=WORKNOTREADY -BAC ");
      const HWND w = windows.WrapUpWindow();
      ASSERT_NE(w, nullptr);
      driver.Pump();
      EXPECT_EQ(GetFocus(), panel_focused ? GetDlgItem(w, IDOK) : other);
      DestroyWindow(other);
    }
    panel.reset();
  }
}

// The reschedule window: the up-down's up arrow is an Up key in the date-time edit (the month
// here) and OK sends the time converted from the agent's zone; Cancel sends nothing.
TEST_F(PanelFixture, RescheduleWindowStepsTheDateAndSendsIt) {
  ui::Driver driver;
  ASSERT_TRUE(UTC_EnsureInit());
  AgentPanelWindows windows;
  Open({}, &windows);
  windows.Bind(*panel, nullptr);
  constexpr std::int32_t kZone = 0x6E;
  panel->SetUserZoneLookup([](const std::string&) { return kZone; });
  Report("CAUSE=ALIVE DEVICE=+4989201 STATE=READY OFSTATE=ON CAMPSTATE=ONPOWER");
  Transaction("CAMPGET USER=ALICE CAMPAIGN=\"Spring\" ITEM=+4989777 MODE=POWER");
  panel->SelectCampaignItem(0);

  panel->OnCommand(kIdReschedule);
  HWND w = windows.RescheduleWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(ui::Driver::Text(w), u"Reschedule Campaign Item");
  const HWND edit = GetDlgItem(w, 1119);
  SetWindowTextW(edit, u"07/14/2026 09:30:05");
  SendMessageW(edit, EM_SETSEL, 0, 0);
  driver.Click(ui::Driver::ScreenPoint(GetDlgItem(w, 1120), POINT{8, 4}));
  driver.Advance(600);  // the button comes up
  EXPECT_EQ(ui::Driver::Text(edit), u"08/14/2026 09:30:05");
  EXPECT_EQ(SendMessageW(GetDlgItem(w, 1120), UDM_GETPOS32, 0, 0), 50);  // its own stays
  client.sent.clear();
  driver.Click(GetDlgItem(w, IDOK));
  EXPECT_EQ(windows.RescheduleWindow(), nullptr);
  SmiDate utc{};
  ASSERT_TRUE(UTC_FromLocal(kZone, SmiDate{20, 26, 8, 14, 9, 30, 5, kSmiDateLocal}, utc));
  char expected[160];
  std::snprintf(expected, sizeof expected,
                "CAMPSTATE CAMPAIGN=\"Spring\" ITEM=\"+4989777\" STATE=SCHEDULED "
                "SCHEDULE=%d,%d,%d,%d,%d,%d,%d",
                utc.century, utc.year, utc.month, utc.day, utc.hour, utc.minute, utc.second);
  EXPECT_EQ(Sent(), std::vector<std::string>{expected});

  panel->OnCommand(kIdReschedule);
  w = windows.RescheduleWindow();
  ASSERT_NE(w, nullptr);
  client.sent.clear();
  driver.Click(GetDlgItem(w, IDCANCEL));
  EXPECT_EQ(windows.RescheduleWindow(), nullptr);
  EXPECT_TRUE(Sent().empty());
}

// The customise window edits the user's texts in place: Add edits a new entry, an entry left
// empty goes, Delete removes the selected ones, OK stores them and rebuilds the menu; a 33rd
// entry is not edited; closing leaves a fading copy that goes by itself.
TEST_F(PanelFixture, CustomizeWindowEditsTheUsersTexts) {
  ui::Driver driver;
  AgentPanelWindows windows;
  AgentPanelSettings s;
  s.campaign_ready = {"Sold", "Verkauf \x80"};  // the euro sign of code page 1252
  Open(s, &windows);
  windows.Bind(*panel, nullptr);
  panel->OnCommand(kIdFinishedCustomize);
  HWND w = windows.CustomizeWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(ui::Driver::Text(w), u"Customize user-defined 'Finished' states");
  const HWND list = GetDlgItem(w, 1256);
  ASSERT_EQ(ListView_GetItemCount(list), 2);
  // The column fills the list, also after the window's edge is dragged out and back in.
  auto list_width = [&] {
    RECT r{};
    GetClientRect(list, &r);
    return static_cast<int>(r.right);
  };
  const int before = list_width();
  EXPECT_EQ(ListView_GetColumnWidth(list, 0), before);
  driver.DragBorder(w, WMSZ_RIGHT, 120, 0);
  const int wider = list_width();
  EXPECT_GT(wider, before + 100);
  EXPECT_EQ(ListView_GetColumnWidth(list, 0), wider);
  driver.DragBorder(w, WMSZ_RIGHT, -60, 0);
  EXPECT_LT(list_width(), wider - 40);
  EXPECT_EQ(ListView_GetColumnWidth(list, 0), list_width());
  driver.Click(GetDlgItem(w, 1253));
  ASSERT_NE(ListView_GetEditControl(list), nullptr);
  driver.Type(u"Interested\n");
  driver.Click(GetDlgItem(w, 1253));
  driver.Keys("Esc");  // the new entry stays empty: it goes
  ASSERT_EQ(ListView_GetItemCount(list), 3);
  ListView_SetItemState(list, 0, LVIS_SELECTED, LVIS_SELECTED);
  driver.Click(GetDlgItem(w, 1255));
  driver.Click(GetDlgItem(w, IDOK));
  EXPECT_EQ(windows.CustomizeWindow(), nullptr);
  EXPECT_EQ(panel->Settings().campaign_ready,
            (std::vector<std::string>{"Verkauf \x80", "Interested"}));
  EXPECT_EQ(panel->FinishedMenu(),
            (std::vector<MenuEntry>{{1155, "Verkauf \x80"}, {1156, "Interested"}, {0, ""},
                                    {1187, "Customize..."}}));
  const HWND fade = FindWindowW(u"STATIC", nullptr);
  ASSERT_NE(fade, nullptr);
  for (int i = 0; i < 13; ++i) driver.Advance(16);
  EXPECT_FALSE(IsWindow(fade));

  std::vector<std::string> full;
  for (int i = 0; i < 32; ++i) full.push_back("text " + std::to_string(i));
  panel->SetUserCampaignTexts(false, full);
  panel->OnCommand(kIdFailedCustomize);
  w = windows.CustomizeWindow();
  ASSERT_NE(w, nullptr);
  driver.Click(GetDlgItem(w, 1253));
  EXPECT_EQ(ListView_GetEditControl(GetDlgItem(w, 1256)), nullptr);  // the 33rd: no edit
  driver.Click(GetDlgItem(w, IDCANCEL));
  for (int i = 0; i < 13; ++i) driver.Advance(16);
  EXPECT_EQ(panel->Settings().campaign_failed.size(), 32u);
}

// ---------------------------------------------------------------------------------------------
// Campaign items.

class CampaignFixture : public PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    Open();
    Report("CAUSE=ALIVE DEVICE=+4989201 STATE=READY OFSTATE=ON CAMPSTATE=ON");
    client.sent.clear();
  }
  void Item(const std::string& rest) { Transaction("CAMPGET USER=ALICE " + rest); }
};

TEST_F(CampaignFixture, ItemsAreKeptPerItemAndCampaign) {
  Item("CAMPAIGN=\"Spring\" ITEM=+4989777 COMMENT=\"first try\" SCHEDULE=20,26,3,1,9,30");
  Item("CAMPAIGN=\"Spring\" ITEM=+4989777 COMMENT=\"again\"");
  Item("CAMPAIGN=\"Autumn\" ITEM=+4989777");
  Item("CAMPAIGN=\"Spring\" ITEM=+4989555 SCHEDULE=20,26,3,1,9");
  Transaction("CAMPGET USER=BOB CAMPAIGN=\"Spring\" ITEM=+4989444");
  ASSERT_EQ(panel->Items().size(), 3u);
  const CampaignItem& first = panel->Items()[0];
  EXPECT_EQ(first.comment, "first try");
  EXPECT_EQ(first.display, "Bob Customer (089777)");
  EXPECT_NE(first.schedule.find("2026"), std::string::npos) << first.schedule;
  EXPECT_NE(first.schedule.find("9:30"), std::string::npos) << first.schedule;
  EXPECT_EQ(panel->Items()[2].display, "089555");
  EXPECT_EQ(panel->Items()[2].schedule, "");  // five numbers
  EXPECT_EQ(panel->Page(), 2);
  EXPECT_EQ(panel->Indicator(kIdCampaignIndicator), IndicatorImage::kWaiting);

  // CAMPCHN takes the first entry of that ITEM; an unknown one is logged.
  Transaction("CAMPCHN USER=ALICE ITEM=+4989777");
  Transaction("CAMPCHN USER=ALICE ITEM=+4989000");
  ASSERT_EQ(panel->Items().size(), 2u);
  EXPECT_EQ(panel->Items()[0].campaign, "Autumn");
  EXPECT_TRUE(Logged("campaign item '+4989777' deleted successfully"));
  EXPECT_TRUE(Logged("deletion of unknown campaign item '+4989000' failed"));

  // NACA above the count asks for the missing items again.
  AcdVarBlock b;
  b.Number(kNaca, 3);
  Report("CAUSE=ALIVE DEVICE=+4989201 STATE=READY", b.Bytes());
  EXPECT_EQ(Sent(), std::vector<std::string>{
                        "CAMPQUERY USER=\"ALICE\" REPLY=ZVK:SRV1/ALICE.QueueAgent"});

  // Campaigns switched off by the server empty the list.
  Report("CAUSE=ALIVE DEVICE=+4989201 STATE=READY CAMPSTATE=OFF");
  EXPECT_TRUE(panel->Items().empty());
  EXPECT_EQ(panel->Indicator(kIdCampaignIndicator), IndicatorImage::kDisabled);
}

TEST_F(CampaignFixture, DialCountsAttemptsAndFinishRemovesTheItem) {
  Item("CAMPAIGN=\"Spring\" ITEM=+4989777");
  panel->SelectCampaignItem(0);
  EXPECT_TRUE(panel->CommandEnabled(kIdDial));
  EXPECT_FALSE(panel->CommandEnabled(kIdReschedule));  // no attempt yet
  EXPECT_FALSE(panel->CommandEnabled(kIdFinishedCustomize - 1));
  panel->OnCommand(kIdDial);
  ASSERT_EQ(client.sent.size(), 1u);
  const auto& [address, context, text] = client.sent[0];
  EXPECT_EQ(address, "ZVK:CTI");
  EXPECT_EQ(text, "PHONECALL CALLER=+4989201 CALLEE=+4989777 OPTIONS=USESPEAKER");
  Reply("PHONECALL DESCRIPTION=OK", context);
  EXPECT_EQ(panel->Items()[0].attempts, 1);
  Reply("PHONECALL DESCRIPTION=BUSY", context);
  EXPECT_EQ(panel->Items()[0].attempts, 2);
  EXPECT_EQ(view.messages, std::vector<int>{1017});
  EXPECT_TRUE(panel->CommandEnabled(kIdReschedule));

  // A reply for an item no longer listed changes nothing.
  Reply("PHONECALL DESCRIPTION=OK", context + 100);
  Reply("CAMPSTATE STATE=READY DESCRIPTION=OK", context + 100);
  ASSERT_EQ(panel->Items().size(), 1u);
  EXPECT_EQ(panel->Items()[0].attempts, 2);

  panel->SetUserCampaignTexts(true, {"Sold", "", std::string(80, 'x')});
  EXPECT_EQ(panel->Settings().campaign_ready,
            (std::vector<std::string>{"Sold", std::string(64, 'x')}));
  client.sent.clear();
  panel->OnCommand(kIdFinishedUserFirst);
  EXPECT_EQ(Sent(), std::vector<std::string>{
                        "CAMPSTATE CAMPAIGN=\"Spring\" ITEM=+4989777 STATE=READY USER=\"ALICE\" "
                        "STATUS=\"Sold\""});
  Reply("CAMPSTATE STATE=READY DESCRIPTION=FAILED", context);
  EXPECT_EQ(panel->Items().size(), 1u);
  Reply("CAMPSTATE STATE=READY DESCRIPTION=OK", context);
  EXPECT_TRUE(panel->Items().empty());
  EXPECT_EQ(panel->Page(), 0);
}

TEST_F(CampaignFixture, PowerItemsStartWithOneAttemptAndCannotBeDialled) {
  Item("CAMPAIGN=\"Spring\" ITEM=+4989777 MODE=POWER");
  panel->SelectCampaignItem(0);
  EXPECT_EQ(panel->Items()[0].attempts, 1);
  EXPECT_FALSE(panel->CommandEnabled(kIdDial));
  EXPECT_TRUE(panel->CommandEnabled(kIdReschedule));
}

// Web pages the ACD sends: the logged-in user's pages go to the browser (case of the name
// ignored), another user's open nothing, and a page the browser cannot show is logged.
TEST_F(PanelFixture, UrlStatusOpensTheUsersPagesInTheBrowser) {
  Open();
  struct Case {
    const char* text;
    bool browser_works;
    std::vector<std::string> urls;
    const char* logged;
  } cases[] = {
      {"URLSTATUS USER=ALICE URL=\"http://127.0.0.1/q?call=7\"", true, {"http://127.0.0.1/q?call=7"},
       "URL status 'http://127.0.0.1/q?call=7' received "},
      {"URLSTATUS USER=alice URL=\"http://127.0.0.1/q?call=8\"", true, {"http://127.0.0.1/q?call=8"},
       "DispatchUrlStatus get url: http://127.0.0.1/q?call=8"},
      {"URLSTATUS USER=BOB URL=\"http://127.0.0.1/other\"", true, {}, nullptr},
      {"URLSTATUS USER=ALICE URL=\"http://127.0.0.1/down\"", false, {}, "Can't navigate browser to:[http://127.0.0.1/down]!"},
      {"URLSTATUS USER=ALICE", true, {}, "Can't navigate browser to:[]!"},
  };
  for (const Case& c : cases) {
    view.urls.clear();
    view.browser_works = c.browser_works;
    log.clear();
    Transaction(c.text);
    EXPECT_EQ(view.urls, c.urls) << c.text;
    if (c.logged) EXPECT_TRUE(Logged(c.logged)) << c.text;
    else EXPECT_FALSE(Logged("DispatchUrlStatus")) << c.text;
  }
}

TEST_F(CampaignFixture, CustomiseKeepsAtMost32Texts) {
  std::vector<std::string> many;
  for (int i = 0; i < 40; ++i) many.push_back("t" + std::to_string(i));
  panel->SetUserCampaignTexts(false, many);
  ASSERT_EQ(panel->Settings().campaign_failed.size(), 32u);
  EXPECT_EQ(panel->FailedMenu().size(), 34u);  // 32 texts, a separator and Customize
  EXPECT_EQ(panel->FailedMenu()[31].id, kIdFailedUserFirst + 31);
  EXPECT_EQ(panel->FailedMenu().back().id, kIdFailedCustomize);
}

// The reschedule converts the agent's local time to UTC in the agent's zone; Python's zoneinfo
// gives the expected UTC time. A time that cannot be converted sends nothing.
TEST_F(CampaignFixture, RescheduleConvertsFromTheAgentsZone) {
  ASSERT_TRUE(UTC_EnsureInit());
  constexpr std::int32_t kZone = 0x6E;  // a zone of central Europe
  std::string olson;
  ASSERT_TRUE(UTC_GetOlsonName(kZone, olson));
  std::string asked;
  panel->SetUserZoneLookup([&asked](const std::string& user) {
    asked = user;
    return kZone;
  });
  Item("CAMPAIGN=\"Spring\" ITEM=+4989777 MODE=POWER");
  panel->SelectCampaignItem(0);

  const std::string script =
      "import zoneinfo, datetime\n"
      "for y,mo,d,h,mi,s in [(2026,7,14,9,30,5),(2026,1,2,0,15,0)]:\n"
      "  t = datetime.datetime(y,mo,d,h,mi,s,tzinfo=zoneinfo.ZoneInfo('" + olson + "'))\n"
      "  u = t.astimezone(datetime.timezone.utc)\n"
      "  print(u.year//100, u.year%100, u.month, u.day, u.hour, u.minute, u.second)\n";
  FILE* pipe = popen(("/usr/bin/python3 -c \"" + script + "\"").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[512];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  ASSERT_EQ(pclose(pipe), 0) << out;
  std::istringstream lines(out);
  const SmiDate locals[] = {{20, 26, 7, 14, 9, 30, 5, 0}, {20, 26, 1, 2, 0, 15, 0, 0}};
  for (const SmiDate& local : locals) {
    int c, y, m, d, h, mi, s;
    ASSERT_TRUE(lines >> c >> y >> m >> d >> h >> mi >> s) << out;
    client.sent.clear();
    ASSERT_TRUE(panel->Reschedule(local));
    char expected[160];
    std::snprintf(expected, sizeof expected,
                  "CAMPSTATE CAMPAIGN=\"Spring\" ITEM=\"+4989777\" STATE=SCHEDULED "
                  "SCHEDULE=%d,%d,%d,%d,%d,%d,%d",
                  c, y, m, d, h, mi, s);
    EXPECT_EQ(Sent(), std::vector<std::string>{expected});
  }
  EXPECT_EQ(asked, "ALICE");

  client.sent.clear();
  EXPECT_FALSE(panel->Reschedule(SmiDate{}));  // no date
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(view.messages.back(), 1022);
}

// ---------------------------------------------------------------------------------------------
// The panel's window (dialog 2001), its settings record and URL registration.

constexpr char kSettingsKeyText[] =
    "[HKEY_CURRENT_USER\\software\\Vantorel AG\\QueueAgent\\Settings]\n";

// The settings record: the store's defaults, stored values of the right type only, the text
// lists split at line feeds without empty texts and at most 32; written back with the types
// and encodings of the record.
TEST_F(PanelFixture, SettingsRecordLoadsAndSaves) {
  const AgentPanelSettings d = LoadAgentPanelSettings();
  EXPECT_TRUE(d.always_on_top && d.auto_logout && d.auto_page_flip && d.auto_show_icon &&
              d.confirm_close && d.show_auto_wrap_up && d.fixed_profile);
  EXPECT_FALSE(d.auto_login || d.transparent_auto_wrap_up || d.position);
  EXPECT_EQ(d.watchdog_timeout_minutes, 10);

  std::string error;
  ASSERT_EQ(win32::ImportRegistryText(std::string(kSettingsKeyText) +
                                          "\"AutoLogin\"=dword:00000001\n"
                                          "\"ConfirmClose\"=dword:00000000\n"
                                          "\"AutoPageFlip\"=\"0\"\n"  // not a number: default
                                          "\"WatchdogTimeout\"=dword:00000003\n"
                                          "\"Position\"=\"120, 80\"\n"
                                          "\"Profile\"=\"Office\"\n"
                                          "\"ColumnWidth\"=\"40,150,90,200\"\n"
                                          "\"CampaignReady\"=hex(7):41,00,0a,00,0a,00,42,00\n"
                                          "\"CampaignFailed\"=\"Busy\"\n",  // not a text list
                                      &error),
            ERROR_SUCCESS)
      << error;
  const AgentPanelSettings s = LoadAgentPanelSettings();
  EXPECT_TRUE(s.auto_login);
  EXPECT_FALSE(s.confirm_close);
  EXPECT_TRUE(s.auto_page_flip);
  EXPECT_EQ(s.watchdog_timeout_minutes, 3);
  EXPECT_EQ(s.position, (std::pair{120, 80}));
  EXPECT_EQ(s.profile, "Office");
  EXPECT_EQ(s.column_widths, (std::vector<int>{40, 150, 90, 200}));
  EXPECT_EQ(s.campaign_ready, (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(s.campaign_failed.empty());

  AgentPanelSettings w = s;
  w.campaign_failed.clear();
  for (int i = 0; i < 40; ++i) w.campaign_failed.push_back("t" + std::to_string(i));
  ASSERT_TRUE(SaveAgentPanelSettings(w));
  EXPECT_EQ(LoadAgentPanelSettings().campaign_failed.size(), 32u);
  win32::ScopedHKey key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "software\\Vantorel AG\\QueueAgent\\Settings", 0,
                          KEY_READ, key.receive()),
            ERROR_SUCCESS);
  auto raw = [&](const char* name, DWORD& type) {
    char data[512] = {};
    DWORD size = sizeof data;
    if (RegQueryValueExA(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS)
      return std::string("<none>");
    return std::string(data, size);
  };
  DWORD type = 0;
  EXPECT_EQ(raw("CampaignReady", type), "A\nB");  // no terminating zero
  EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
  EXPECT_EQ(raw("Position", type), std::string("120, 80\0", 8));
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(raw("WatchdogTimeout", type), std::string("\3\0\0\0", 4));
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(raw("ColumnWidth", type), std::string("40,150,90,200\0", 14));
}

// "Never show this dialog again." outlives the panel: the panel writes its record when it goes,
// with the window's place and the list's column widths, and the next panel closes on Escape
// without asking.
TEST_F(PanelFixture, NeverAskIsKeptInTheSettingsRecord) {
  ui::Driver driver;
  {
    AgentPanelWindows windows;
    Open({}, &windows);
    panel->LoadSettings();
    {
      QueueAgentWindow figures(*panel);
      ASSERT_TRUE(figures.Create(30, 40));
      windows.Bind(*panel, &figures);
      driver.ExpectDialog(IDD_AGENT_CONFIRM_CLOSE, [&](HWND d) {
        driver.Click(GetDlgItem(d, IDC_AGENT_NEVER_SHOW));
        driver.Click(GetDlgItem(d, IDNO));
      });
      SetFocus(figures.Handle());
      driver.Keys("Esc");
      ASSERT_TRUE(IsWindow(figures.Handle()));
      EXPECT_TRUE(LoadAgentPanelSettings().confirm_close);  // written when the panel goes
      windows.Bind(*panel, nullptr);
    }
    panel.reset();
  }
  const AgentPanelSettings stored = LoadAgentPanelSettings();
  EXPECT_FALSE(stored.confirm_close);
  EXPECT_EQ(stored.position, (std::pair{30, 40}));
  // The columns as sized to their headers, the last one filling the list.
  EXPECT_EQ(stored.column_widths, (std::vector<int>{69, 43, 76, 245}));

  AgentPanelWindows windows;
  Open({}, &windows);
  panel->LoadSettings();
  QueueAgentWindow figures(*panel);
  ASSERT_TRUE(figures.Create(0, 0));
  windows.Bind(*panel, &figures);
  const HWND h = figures.Handle();
  RECT r{};
  GetWindowRect(h, &r);
  EXPECT_EQ(r.left, 30);
  EXPECT_EQ(r.top, 40);
  EXPECT_NE(GetWindowLongW(h, GWL_EXSTYLE) & static_cast<LONG>(WS_EX_TOPMOST), 0);  // AlwaysOnTop
  SetFocus(h);
  driver.Keys("Esc");  // an unexpected question would fail the test
  EXPECT_FALSE(IsWindow(h));
  panel.reset();
}

// A stored place off the screen is pushed back into the work area; one inside it is kept.
TEST_F(PanelFixture, StoredPlaceIsPushedIntoTheWorkArea) {
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const struct {
    const char* stored;
    bool left_edge, top_edge, right_edge, bottom_edge;
  } rows[] = {{"-5000, 10", true, false, false, false},
              {"99999, 99999", false, false, true, true},
              {"50, -70", false, true, false, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.stored);
    ASSERT_EQ(win32::ImportRegistryText(std::string(kSettingsKeyText) + "\"Position\"=\"" +
                                        row.stored + "\"\n"),
              ERROR_SUCCESS);
    Open();
    panel->LoadSettings();
    {
      QueueAgentWindow window(*panel);
      ASSERT_TRUE(window.Create(0, 0));
      RECT r{};
      GetWindowRect(window.Handle(), &r);
      if (row.left_edge) { EXPECT_EQ(r.left, work.left); }
      if (row.right_edge) { EXPECT_EQ(r.right, work.right); }
      if (row.top_edge) { EXPECT_EQ(r.top, work.top); }
      if (row.bottom_edge) { EXPECT_EQ(r.bottom, work.bottom); }
      if (!row.left_edge && !row.right_edge) { EXPECT_EQ(r.left, std::atoi(row.stored)); }
    }
    panel.reset();
  }
}

// The panel as the agent sees it: the tab switches the pages; a call flips to the Active Call
// page with its texts and priority bar; the button kit's pictures, the indicators and the
// Messages button follow the state (pixels of the saved picture); the class list and button
// send the call's class; the indicators' tooltips come from the panel; the status bar's pane
// runs the synchronisation animation on the clock.
TEST_F(PanelFixture, PanelWindowPagesPicturesAndTooltips) {
  ui::Driver driver;
  directory.fields["SERVICE/CALLCLASS1/ENGLISH"] = "Sales";
  OpenWithServiceTexts();
  QueueAgentWindow window(*panel);
  ASSERT_TRUE(window.Create(20, 20));
  const HWND h = window.Handle();
  auto visible = [&](int id) { return IsWindowVisible(GetDlgItem(h, id)) != FALSE; };
  driver.Pump();
  EXPECT_EQ(ui::Driver::Text(h), u"ACD Agent - Alice Agent");
  EXPECT_NE(SendMessageW(h, WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_NE(SendMessageW(h, WM_GETICON, ICON_SMALL, 0), 0);
  EXPECT_TRUE(visible(1073));
  EXPECT_FALSE(visible(1077));
  EXPECT_FALSE(visible(1098));

  // A click on the second tab shows the Active Call page.
  const HWND tab = GetDlgItem(h, 1068);
  RECT item{};
  ASSERT_TRUE(SendMessageW(tab, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&item)));
  driver.Click(ui::Driver::ScreenPoint(tab, {(item.left + item.right) / 2, (item.top + item.bottom) / 2}));
  EXPECT_EQ(panel->Page(), 1);
  EXPECT_TRUE(visible(1077));
  EXPECT_FALSE(visible(1073));
  EXPECT_FALSE(visible(1066));  // no call: no priority bar

  // Ready with two faxes, messages on; an outgoing call of priority 7.
  AcdVarBlock b;
  b.Number(kNsff, 2);
  Report("CAUSE=ALIVE DEVICE=+4989201 STATE=READY OFSTATE=ON CAMPSTATE=ON", b.Bytes());
  Report("CAUSE=ALIVE DEVICE=+4989201 STATE=READY OFSTATE=ON CAMPSTATE=ON",
         CallBlock({"7,1,+4989777,201,0,3", "8,2,201,+4989777,0,4"}, 7));
  window.Sync();
  driver.Pump();
  EXPECT_EQ(ui::Driver::Text(GetDlgItem(h, 1077)), u"Called party:");
  EXPECT_EQ(ui::Driver::Text(GetDlgItem(h, 1065)), u"Bob Customer (089777)");
  EXPECT_EQ(ui::Driver::Text(GetDlgItem(h, 1057)), u"Medium");
  EXPECT_TRUE(visible(1066));
  for (int id : {1078, 1079, 1080, 1106, 1107}) EXPECT_TRUE(visible(id)) << id;
  EXPECT_GT(ControlPixels(driver, h, 1078, Colour(RGB(0, 0, 0))), 10);  // "Group:"
  EXPECT_EQ(SendDlgItemMessageW(h, 1066, PBM_GETPOS, 0, 0), 93);
  const COLORREF light_on = RGB(0, 190, 0), waiting = RGB(0, 160, 0), none = RGB(70, 110, 170);
  EXPECT_GT(ControlPixels(driver, h, kIdReady, Colour(light_on)), 10);
  EXPECT_EQ(ControlPixels(driver, h, kIdWrapUp, Colour(light_on)), 0);
  EXPECT_GT(ControlPixels(driver, h, kIdFaxIndicator, Colour(waiting)), 10);
  EXPECT_EQ(ControlPixels(driver, h, kIdVoiceIndicator, Colour(waiting)), 0);
  EXPECT_GT(ControlPixels(driver, h, kIdVoiceIndicator, Colour(none)), 10);
  EXPECT_GT(ControlPixels(driver, h, kIdDirectionIcon, Colour(RGB(0, 90, 200))), 5);  // outgoing
  EXPECT_EQ(ControlPixels(driver, h, kIdDirectionIcon, Colour(RGB(0, 160, 0))), 0);
  EXPECT_EQ(ui::Driver::Text(GetDlgItem(h, kIdMessages)), u"On");
  const int ticked = ControlPixels(driver, h, kIdMessages, Colour(RGB(0, 0, 0)));
  if (const char* keep = std::getenv("VELDRA_KEEP_PANEL_PNG")) driver.SavePng(h, keep);

  // The class chosen in the list goes to the server with the class button.
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, kIdClassSend)));
  const HWND classes = GetDlgItem(h, kIdClassList);
  ASSERT_EQ(SendMessageW(classes, CB_GETCOUNT, 0, 0), 2);
  SendMessageW(classes, CB_SETCURSEL, 1, 0);
  SendMessageW(h, WM_COMMAND, MAKEWPARAM(kIdClassList, CBN_SELCHANGE), reinterpret_cast<LPARAM>(classes));
  ASSERT_TRUE(IsWindowEnabled(GetDlgItem(h, kIdClassSend)));
  client.sent.clear();
  driver.Click(GetDlgItem(h, kIdClassSend));
  EXPECT_EQ(Sent(), (std::vector<std::string>{"CALLCLASS ID=8 CLASS=CALLCLASS1"}));

  // Resting on the fax indicator shows the panel's text for it.
  driver.Hover(GetDlgItem(h, kIdFaxIndicator), GetDoubleClickTime() + 100);  // past the initial delay
  ASSERT_NE(window.Tooltip(), nullptr);
  EXPECT_TRUE(IsWindowVisible(window.Tooltip()));
  char16_t tip[128] = {};
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = h;
  tool.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(h, kIdFaxIndicator));
  tool.lpszText = reinterpret_cast<LPWSTR>(tip);
  SendMessageW(window.Tooltip(), TTM_GETTEXTW, 128, reinterpret_cast<LPARAM>(&tool));
  EXPECT_EQ(std::u16string(tip), u"2 unassigned fax messages");
  EXPECT_TRUE(Logged("tooltip requested for id 1059"));

  // Messages off: the button says so without its tick, the message indicators are crossed out.
  Report("CAUSE=ALIVE DEVICE=+4989201 STATE=READY OFSTATE=OFF CAMPSTATE=ON");
  window.Sync();
  EXPECT_EQ(ui::Driver::Text(GetDlgItem(h, kIdMessages)), u"Off");
  EXPECT_LT(ControlPixels(driver, h, kIdMessages, Colour(RGB(0, 0, 0))), ticked);
  EXPECT_GT(ControlPixels(driver, h, kIdFaxIndicator, Colour(RGB(160, 0, 0))), 3);

  // The resynchronisation after 600 s runs the animation: the pane's picture moves every 200 ms
  // and rests when the database is synchronised.
  const HWND status = GetDlgItem(h, IDC_AGENT_STATUS_BAR);
  RECT pane{};
  SendMessageW(status, SB_GETRECT, 1, reinterpret_cast<LPARAM>(&pane));
  auto pane_picture = [&] {
    RECT screen = pane;
    MapWindowPoints(status, nullptr, reinterpret_cast<POINT*>(&screen), 2);
    return testing::SavedPixels(driver, h, screen);
  };
  const auto resting = pane_picture();
  for (int i = 0; i < 600 && !panel->Synchronising(); ++i) driver.Advance(1000);
  ASSERT_TRUE(panel->Synchronising());
  const int frame = panel->AnimationFrame();
  driver.Advance(200);
  EXPECT_EQ(panel->AnimationFrame(), (frame + 1) % 8);
  const auto first = pane_picture();
  driver.Advance(200);
  const auto second = pane_picture();
  EXPECT_NE(first, second);
  EXPECT_NE(first, resting);
  client.dbsync = {{1, "SRV1", 0, 0}};
  panel->OnTpxApi(3, 0);
  driver.Advance(200);
  EXPECT_EQ(pane_picture(), resting);
}

// Dialog 2001 in each of the panel's languages: the English dialog's controls in the same order,
// translated texts, and the page names.
TEST_F(PanelFixture, PanelDialogInEveryLanguage) {
  using Items = std::vector<std::pair<int, std::u16string>>;
  const DLGPROC idle = [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; };
  InitCommonControls();
  auto items = [&] {
    Items out;
    HWND hwnd = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(IDD_AGENT_PANEL), nullptr, idle, 0);
    if (!hwnd) return out;
    out.emplace_back(0, ui::Driver::Text(hwnd));
    for (HWND c = GetWindow(hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
      if (ui::Driver::ClassName(c) != u"msctls_statusbar32")
        out.emplace_back(GetDlgCtrlID(c), ui::Driver::Text(c));
    DestroyWindow(hwnd);
    return out;
  };
  auto pages = [] {
    char16_t text[128] = {};
    const int n = LoadStringW(nullptr, IDS_AGENT_PAGES, text, 128);
    return std::u16string(text, n > 0 ? n : 0);
  };
  SetThreadUILanguage(0x0409);
  const Items english = items();
  ASSERT_GT(english.size(), 50u);
  EXPECT_EQ(pages(), u"General|Active Call|Campaign Items");
  for (LANGID lang : {0x0407, 0x040C, 0x0410, 0x0413, 0x0816, 0x0416, 0x0419, 0x041F, 0x0C0A}) {
    SCOPED_TRACE(lang);
    SetThreadUILanguage(lang);
    const Items got = items();
    ASSERT_EQ(got.size(), english.size());
    std::size_t translated = 0;
    for (std::size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].first, english[k].first);
      EXPECT_EQ(got[k].second.empty(), english[k].second.empty()) << "item " << k;
      translated += got[k].second != english[k].second;
    }
    EXPECT_GT(translated, english.size() / 3);
    const std::u16string names = pages();
    EXPECT_NE(names, u"General|Active Call|Campaign Items");
    EXPECT_EQ(std::count(names.begin(), names.end(), u'|'), 2);
  }
  SetThreadUILanguage(0x0407);
  EXPECT_EQ(items()[1].second, u"Anrufe");
  if (const char* keep = std::getenv("VELDRA_KEEP_PANEL_DE_PNG")) {
    ui::Driver driver;
    Open();
    Report("CAUSE=ALIVE DEVICE=+4989201 STATE=READY OFSTATE=ON CAMPSTATE=OFF");
    QueueAgentWindow window(*panel);
    ASSERT_TRUE(window.Create(20, 20));
    driver.Pump();
    EXPECT_TRUE(driver.SavePng(window.Handle(), keep));
  }
  SetThreadUILanguage(0);
}

// Web pages: monitoring registers with FORURL when the user's ACD_URLSUPPORT is "X"; stopping
// unregisters only a registration that was sent; the settings' box decides on its own.
TEST_F(PanelFixture, UrlRegistrationFollowsTheUsersSupport) {
  const std::string forurl = "FORURL USER=\"ALICE\" REPLY=ZVK:SRV1/ALICE.QueueAgent";
  const struct {
    const char* name;
    const char* field;  // ACD_URLSUPPORT, or null
    std::function<void(CQueueAgentDlg&)> act;
    std::vector<std::string> sent;  // the FORURL requests from opening on
  } rows[] = {
      {"supported: register, then unregister", "X", [](CQueueAgentDlg& p) { p.StopMonitoring(); },
       {forurl, forurl + " OFF"}},
      {"not supported: nothing", "", [](CQueueAgentDlg& p) { p.StopMonitoring(); }, {}},
      {"no field: nothing", nullptr, [](CQueueAgentDlg& p) { p.RegisterUrl(false, 0); }, {}},
      {"the settings' box on", nullptr, [](CQueueAgentDlg& p) { p.RegisterUrl(true, 1); },
       {forurl}},
      {"the box off after a registration", "X", [](CQueueAgentDlg& p) { p.RegisterUrl(false, 0); p.RegisterUrl(false, 0); },
       {forurl, forurl + " OFF"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.field)
      directory.fields["SRV1/ALICE/ACD_URLSUPPORT"] = row.field;
    else
      directory.fields.erase("SRV1/ALICE/ACD_URLSUPPORT");
    panel.emplace(*tpx, view, AgentPanelSettings{}, [this] { return now_ms; });
    client.sent.clear();
    client.dbsync = {{1, "SRV1", 0, 0}};
    panel->OnTpxApi(3, 0);
    client.replies = {{1, "QUERY CAPABILITIES", 0}};
    panel->OnTpxApi(5, 1);
    row.act(*panel);
    std::vector<std::string> urls;
    for (const std::string& s : Sent())
      if (s.starts_with("FORURL")) urls.push_back(s);
    EXPECT_EQ(urls, row.sent);
    EXPECT_EQ(panel->UrlRegistered(), row.sent.size() == 1);
    panel.reset();
  }
}

// The panel's other windows in each of its languages, as the agent meets them: the automatic
// wrap-up window, the reschedule and customise windows, the message window and a message box,
// the Not Ready menu's Break entry, the class button's tooltip and the campaign list's columns,
// each from the resource script in the thread's language. VELDRA_KEEP_DIALOG_PNG_DIR keeps a
// picture of each window per language.
TEST_F(PanelFixture, PanelWindowsAndTextsInEveryLanguage) {
  const struct {
    LANGID lang;
    const char16_t* wrap_up;     // caption of the wrap-up window
    const char16_t* remaining;   // its countdown at the start (30 s)
    const char16_t* reschedule;  // caption of the reschedule window
    const char16_t* customize;   // caption of the customise window (finished texts)
    const char16_t* dead;        // the start of the message when the ACD server goes
    const char16_t* unsupported; // the start of the message for an unknown state
    const char16_t* brk;         // the Not Ready menu's first entry
    const char16_t* column;      // the campaign list's first column
  } rows[] = {
      {0x0409, u"Automatic Wrap-Up", u"30 seconds remaining", u"Reschedule Campaign Item",
       u"Customize user-defined 'Finished' states", u"The ACD server is temporarily",
       u"The server reported state 'NAPPING'", u"Break", u"Attempts"},
      {0x0407, u"Automatische Nacharbeit", u"Noch 30 Sekunden", u"Kampagneneintrag verschieben",
       u"Benutzerdefinierte Zustände 'Erledigt' anpassen", u"Der ACD-Server ist vorübergehend",
       u"Der Server hat den Zustand 'NAPPING' gemeldet", u"Pause", u"Versuche"},
      {0x040C, u"Post-traitement automatique", u"30 secondes restantes",
       u"Replanifier l'élément de campagne", u"Personnaliser les états 'Terminé' de l'utilisateur",
       u"Le serveur ACD est temporairement", u"Le serveur a signalé l'état 'NAPPING'", u"Pause",
       u"Tentatives"},
      {0x0410, u"Post-elaborazione automatica", u"30 secondi rimanenti",
       u"Ripianifica elemento della campagna", u"Personalizza gli stati 'Completato' dell'utente",
       u"Il server ACD è temporaneamente", u"Il server ha segnalato lo stato 'NAPPING'", u"Pausa",
       u"Tentativi"},
      {0x0413, u"Automatische nawerktijd", u"Nog 30 seconden", u"Campagne-item verplaatsen",
       u"Eigen statussen 'Voltooid' aanpassen", u"De ACD-server is tijdelijk",
       u"De server meldde de status 'NAPPING'", u"Pauze", u"Pogingen"},
      {0x0816, u"Pós-atendimento automático", u"Faltam 30 segundos", u"Reagendar item da campanha",
       u"Personalizar os estados 'Concluído' do utilizador", u"O servidor ACD está temporariamente",
       u"O servidor indicou o estado 'NAPPING'", u"Pausa", u"Tentativas"},
      {0x0416, u"Pós-atendimento automático", u"Faltam 30 segundos", u"Reagendar item da campanha",
       u"Personalizar os estados 'Concluído' do usuário", u"O servidor ACD está temporariamente",
       u"O servidor informou o estado 'NAPPING'", u"Pausa", u"Tentativas"},
      {0x0419, u"Автоматическая обработка", u"Осталось секунд: 30", u"Перенести элемент кампании",
       u"Настроить свои состояния «Завершено»", u"Сервер ACD временно недоступен",
       u"Сервер сообщил состояние 'NAPPING'", u"Перерыв", u"Попытки"},
      {0x041F, u"Otomatik sonrası işlem", u"30 saniye kaldı", u"Kampanya öğesini yeniden planla",
       u"Kullanıcı tanımlı 'Tamamlandı' durumlarını özelleştir", u"ACD sunucusu geçici olarak",
       u"Sunucu 'NAPPING' durumunu bildirdi", u"Mola", u"Denemeler"},
      {0x0C0A, u"Posprocesamiento automático", u"Quedan 30 segundos",
       u"Reprogramar elemento de campaña", u"Personalizar los estados 'Terminado' del usuario",
       u"El servidor ACD no está disponible", u"El servidor informó del estado 'NAPPING'",
       u"Pausa", u"Intentos"},
  };
  ui::Driver driver;
  const char* keep = std::getenv("VELDRA_KEEP_DIALOG_PNG_DIR");
  const auto picture = [&](HWND h, LANGID lang, const char* name) {
    if (!keep) return;
    char file[64];
    std::snprintf(file, sizeof file, "/%04x-%s.png", lang, name);
    EXPECT_TRUE(driver.SavePng(h, std::string(keep) + file));
  };
  const auto starts = [](const std::u16string& text, const char16_t* start) {
    return text.starts_with(start);
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.lang);
    // A user of the language: its texts and its ANSI code page.
    SetThreadUILanguage(row.lang);
    SetThreadLocale(MAKELCID(row.lang, SORT_DEFAULT));
    AgentPanelWindows windows;
    Open({}, &windows);
    {
      QueueAgentWindow figures(*panel);
      ASSERT_TRUE(figures.Create(20, 20));
      windows.Bind(*panel, &figures);
      Report("CAUSE=ALIVE DEVICE=+4989201 STATE=READY OFSTATE=ON CAMPSTATE=ONPOWER");
      EXPECT_EQ(AgentWide(panel->NotReadyMenu().at(0).text), row.brk);
      char16_t column_text[64] = {};
      LVCOLUMNW column{};
      column.mask = LVCF_TEXT;
      column.pszText = column_text;
      column.cchTextMax = 64;
      SendDlgItemMessageW(figures.Handle(), 1098, LVM_GETCOLUMNW, 0,
                          reinterpret_cast<LPARAM>(&column));
      EXPECT_EQ(std::u16string(column_text), row.column);
      // The column is at least as wide as its header's text.
      const HWND campaigns = GetDlgItem(figures.Handle(), 1098);
      EXPECT_GT(ListView_GetColumnWidth(campaigns, 0), ListView_GetStringWidth(campaigns, column_text));

      Report("CAUSE=ALIVE DEVICE=+4989201 STATE=WORKNOTREADY -BAC ");
      const HWND wrap_up = windows.WrapUpWindow();
      ASSERT_NE(wrap_up, nullptr);
      EXPECT_EQ(ui::Driver::Text(wrap_up), row.wrap_up);
      EXPECT_EQ(ui::Driver::Text(GetDlgItem(wrap_up, IDC_AGENT_WRAP_UP_REMAINING)), row.remaining);
      driver.Pump();
      picture(wrap_up, row.lang, "wrapup");
      driver.Click(GetDlgItem(wrap_up, IDOK));
      EXPECT_EQ(windows.WrapUpWindow(), nullptr);

      Transaction("CAMPGET USER=ALICE CAMPAIGN=\"Spring\" ITEM=+4989777 MODE=POWER");
      panel->SelectCampaignItem(0);
      panel->OnCommand(kIdReschedule);
      const HWND reschedule = windows.RescheduleWindow();
      ASSERT_NE(reschedule, nullptr);
      EXPECT_EQ(ui::Driver::Text(reschedule), row.reschedule);
      driver.Pump();
      picture(reschedule, row.lang, "reschedule");
      driver.Click(GetDlgItem(reschedule, IDCANCEL));
      EXPECT_EQ(windows.RescheduleWindow(), nullptr);

      // The user's texts in the language go through the customise window's OK unchanged.
      const std::vector<std::string> own{AgentNarrow(row.brk), AgentNarrow(row.customize)};
      ASSERT_EQ(AgentWide(own[1]), row.customize);
      panel->SetUserCampaignTexts(true, own);
      panel->OnCommand(kIdFinishedCustomize);
      const HWND customize = windows.CustomizeWindow();
      ASSERT_NE(customize, nullptr);
      EXPECT_EQ(ui::Driver::Text(customize), row.customize);
      driver.Pump();
      picture(customize, row.lang, "customize");
      driver.Click(GetDlgItem(customize, IDOK));
      EXPECT_EQ(panel->Settings().campaign_ready, own);
      for (int i = 0; i < 13; ++i) driver.Advance(16);  // the fading copy goes

      Report("CAUSE=DEAD");
      const HWND message = windows.MessageWindow();
      ASSERT_NE(message, nullptr);
      EXPECT_TRUE(starts(ui::Driver::Text(GetDlgItem(message, IDC_AGENT_MESSAGE_TEXT)), row.dead))
          << ui::Driver::Text(GetDlgItem(message, IDC_AGENT_MESSAGE_TEXT)).size();
      driver.Pump();
      picture(message, row.lang, "message");
      driver.Click(GetDlgItem(message, IDCANCEL));
      EXPECT_EQ(windows.MessageWindow(), nullptr);

      const std::size_t boxes = driver.MessageBoxes().size();
      driver.ExpectMessageBox(IDOK, row.unsupported);
      Report("CAUSE=ALIVE DEVICE=+4989201 STATE=NAPPING");
      EXPECT_EQ(driver.MessageBoxes().size(), boxes + 1);
    }
    panel.reset();
  }
  SetThreadUILanguage(0);
  SetThreadLocale(LOCALE_USER_DEFAULT);
}

// The panel's window follows its size through the layout: the groups of the top row keep their
// size, the campaign list takes the room, its four buttons share one row below it, none wider
// than 140 pixels, the indicators and the status bar stay at the bottom; the smallest size is
// about the template's, and the window starts no smaller. The window's placement comes back
// through the program's profile ("Layout").
TEST_F(PanelFixture, PanelWindowFollowsItsSize) {
  struct ProfileApp : CWinApp {
    ProfileApp() : CWinApp(u"Agent") {}
  } app;
  app.SetRegistryKey(u"Veldra Test");
  ui::Driver driver;
  Open();
  Report("CAUSE=ALIVE DEVICE=+4989201 STATE=READY OFSTATE=ON CAMPSTATE=ON");
  Transaction("CAMPGET USER=ALICE CAMPAIGN=\"Spring\" ITEM=+4989777");
  const auto rect = [](HWND window, int id) {
    RECT r{};
    GetWindowRect(GetDlgItem(window, id), &r);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
    return r;
  };
  const auto width = [](const RECT& r) { return r.right - r.left; };
  const auto height = [](const RECT& r) { return r.bottom - r.top; };
  RECT grown_frame{};
  {
    QueueAgentWindow window(*panel);
    ASSERT_TRUE(window.Create(20, 20));
    const HWND h = window.Handle();
    EXPECT_NE(GetWindowLongW(h, GWL_STYLE) & static_cast<LONG>(WS_THICKFRAME), 0);
    RECT frame{};
    GetWindowRect(h, &frame);
    MINMAXINFO limits{};
    SendMessageW(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    EXPECT_LE(limits.ptMinTrackSize.x, width(frame));
    EXPECT_GE(limits.ptMinTrackSize.x, width(frame) * 9 / 10);
    EXPECT_LE(limits.ptMinTrackSize.y, height(frame));
    EXPECT_GE(limits.ptMinTrackSize.y, height(frame) * 9 / 10);

    const RECT group = rect(h, 1115), list = rect(h, 1098), indicator = rect(h, 1062);
    SetWindowPos(h, nullptr, 0, 0, width(frame) + 400, height(frame) + 200,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    panel->SetPage(2);
    window.Sync();
    driver.Pump();
    RECT client{};
    GetClientRect(h, &client);
    EXPECT_EQ(width(rect(h, 1115)), width(group));
    EXPECT_EQ(height(rect(h, 1115)), height(group));
    const RECT grown = rect(h, 1098);
    EXPECT_GE(width(grown), width(list) + 350);
    EXPECT_GE(height(grown), height(list) + 150);
    int left = grown.left - 1;
    for (int id : {1101, 1104, 1102, 1103}) {
      SCOPED_TRACE(id);
      const RECT b = rect(h, id);
      EXPECT_LE(width(b), 140);
      EXPECT_GT(width(b), 60);
      EXPECT_GT(b.left, left);  // left to right, one row below the list
      EXPECT_GE(b.top, grown.bottom);
      EXPECT_EQ(b.top, rect(h, 1101).top);
      left = b.right;
    }
    EXPECT_GE(rect(h, 1062).top, indicator.top + 150);
    EXPECT_EQ(rect(h, IDC_AGENT_STATUS_BAR).bottom, client.bottom);
    EXPECT_GE(rect(h, IDC_AGENT_STATUS_BAR).top, rect(h, 1062).bottom);
    if (const char* keep = std::getenv("VELDRA_KEEP_PANEL_GROWN_PNG")) {
      EXPECT_TRUE(driver.SavePng(h, keep));
    }
    GetWindowRect(h, &grown_frame);
  }
  QueueAgentWindow again(*panel);
  ASSERT_TRUE(again.Create(20, 20));
  RECT frame{};
  GetWindowRect(again.Handle(), &frame);
  EXPECT_EQ(width(frame), width(grown_frame));
  EXPECT_EQ(height(frame), height(grown_frame));
  EXPECT_GE(width(rect(again.Handle(), 1098)), 500);
}

// The wrap-up, message and customise windows come back where the agent left them (their
// sections of the program's profile); the customise window grows with its list, its buttons
// keeping their column at the right.
TEST_F(PanelFixture, OtherWindowsKeepTheirPlaces) {
  struct ProfileApp : CWinApp {
    ProfileApp() : CWinApp(u"Agent") {}
  } app;
  app.SetRegistryKey(u"Veldra Test");
  ui::Driver driver;
  AgentPanelWindows windows;
  Open({}, &windows);
  windows.Bind(*panel, nullptr);
  const auto frame = [](HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    return r;
  };
  const auto client_rect = [](HWND window, int id) {
    RECT r{};
    GetWindowRect(GetDlgItem(window, id), &r);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
    return r;
  };

  Report("CAUSE=ALIVE DEVICE=+4989201 STATE=READY");
  Report("CAUSE=ALIVE DEVICE=+4989201 STATE=WORKNOTREADY -BAC ");
  ASSERT_NE(windows.WrapUpWindow(), nullptr);
  SetWindowPos(windows.WrapUpWindow(), nullptr, 333, 222, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  driver.Click(GetDlgItem(windows.WrapUpWindow(), IDOK));
  ASSERT_EQ(windows.WrapUpWindow(), nullptr);
  Report("CAUSE=ALIVE DEVICE=+4989201 STATE=READY");
  Report("CAUSE=ALIVE DEVICE=+4989201 STATE=WORKNOTREADY -BAC ");
  ASSERT_NE(windows.WrapUpWindow(), nullptr);
  EXPECT_EQ(frame(windows.WrapUpWindow()).left, 333);
  EXPECT_EQ(frame(windows.WrapUpWindow()).top, 222);

  Report("CAUSE=DEAD");
  ASSERT_NE(windows.MessageWindow(), nullptr);
  SetWindowPos(windows.MessageWindow(), nullptr, 301, 252, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  driver.Click(GetDlgItem(windows.MessageWindow(), IDCANCEL));
  ASSERT_EQ(windows.MessageWindow(), nullptr);
  Report("CAUSE=ALIVE DEVICE=+4989201 STATE=READY");  // "available again"
  ASSERT_NE(windows.MessageWindow(), nullptr);
  EXPECT_EQ(frame(windows.MessageWindow()).left, 301);
  EXPECT_EQ(frame(windows.MessageWindow()).top, 252);

  panel->OnCommand(kIdFinishedCustomize);
  HWND w = windows.CustomizeWindow();
  ASSERT_NE(w, nullptr);
  const RECT before = frame(w), list = client_rect(w, 1256), ok = client_rect(w, IDOK);
  SetWindowPos(w, nullptr, 0, 0, before.right - before.left + 200,
               before.bottom - before.top + 100, SWP_NOMOVE | SWP_NOZORDER);
  RECT client{};
  GetClientRect(w, &client);
  const RECT grown = client_rect(w, 1256), moved_ok = client_rect(w, IDOK);
  EXPECT_GE(grown.right - grown.left, list.right - list.left + 180);
  EXPECT_GE(grown.bottom - grown.top, list.bottom - list.top + 80);
  EXPECT_EQ(moved_ok.right - moved_ok.left, ok.right - ok.left);
  EXPECT_EQ(client.right - moved_ok.right, list.left);  // the margin at the right stays
  EXPECT_GE(moved_ok.left, grown.right);
  EXPECT_EQ(client_rect(w, 1253).top, client_rect(w, 1256).top);
  EXPECT_GE(client_rect(w, IDCANCEL).bottom, client.bottom - 20);
  const RECT kept = frame(w);
  driver.Click(GetDlgItem(w, IDCANCEL));
  for (int i = 0; i < 13; ++i) driver.Advance(16);
  panel->OnCommand(kIdFinishedCustomize);
  w = windows.CustomizeWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(frame(w).right - frame(w).left, kept.right - kept.left);
  EXPECT_EQ(frame(w).bottom - frame(w).top, kept.bottom - kept.top);
  driver.Click(GetDlgItem(w, IDCANCEL));
  for (int i = 0; i < 13; ++i) driver.Advance(16);
}

// The settings sheet's OK, by the user's rights: an out-of-range wrap-up time or an empty phone
// number is refused with its message and changes nothing; a privileged user's ACD values are
// written to the directory and the normalised number sent; a roaming user sends only the
// number; any other user neither. The General page's flags are taken, TransparentAutoWrapUp
// stored at once, and Start with Windows follows its box.
TEST_F(PanelFixture, SettingsSheetAppliesByTheUsersRights) {
  const struct {
    const char* name;
    bool privileged, roaming;
    const char* phone;
    int wrap_up;
    int message;  // the refusal's text, 0 when applied
    bool device_sent, fields_written;
  } rows[] = {
      {"privileged", true, false, "089202", 45, 0, true, true},
      {"privileged, wrap-up too long", true, false, "089202", 301, 1023, false, false},
      {"privileged, no number", true, false, "", 45, 1003, false, false},
      {"roaming", false, true, "089202", 45, 0, true, false},
      {"roaming, no number", false, true, "", 45, 1003, false, false},
      {"neither", false, false, "089202", 45, 0, false, false},
      {"neither, no number", false, false, "", 45, 1020, false, false},
  };
  const std::string module = "/opt/veldra/lib/libagentpanel.so";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    directory.privileges["ALICE"] = row.privileged ? std::vector<std::string>{"SYS_ADVUSER"}
                                                   : std::vector<std::string>{};
    directory.fields["ACDPARA/GLOBAL/ROAMING_AGENTS"] = row.roaming ? "2" : "0";
    directory.fields["SRV1/ALICE/ACD_BRAFTERCALL"] = "30";
    directory.fields["SRV1/ALICE/ACD_DISPLAY"] = "";
    directory.fields["SRV1/ALICE/PHONE"] = "+4989201";
    ASSERT_TRUE(SetAgentStartsWithWindows(false, ""));
    view = RecordingView{};
    Open();
    Report("CAUSE=ALIVE DEVICE=+4989201 STATE=READY");
    client.sent.clear();

    AgentConfiguration c = panel->ReadConfiguration();
    ASSERT_TRUE(c.acd.has_value());
    EXPECT_EQ(c.acd->phone, "089201");
    EXPECT_EQ(c.acd->cti_text, "(Your CTI number is '089201')");
    EXPECT_EQ(c.acd->wrap_up_seconds, 30);
    EXPECT_EQ(c.acd->privileged, row.privileged);
    EXPECT_EQ(c.acd->roaming, row.roaming);
    EXPECT_FALSE(c.general.start_with_windows);
    c.general.always_on_top = !c.general.always_on_top;
    c.general.transparent_auto_wrap_up = true;
    c.general.start_with_windows = true;
    c.acd->phone = row.phone;
    c.acd->wrap_up_seconds = row.wrap_up;
    c.acd->display = true;
    const bool before_top = panel->Settings().always_on_top;

    EXPECT_EQ(panel->ApplyConfiguration(c, module), row.message == 0);
    if (row.message) {
      EXPECT_EQ(view.messages, std::vector<int>{row.message});
      EXPECT_EQ(panel->Settings().always_on_top, before_top);
      EXPECT_FALSE(AgentStartsWithWindows());
    } else {
      EXPECT_TRUE(view.messages.empty());
      EXPECT_NE(panel->Settings().always_on_top, before_top);
      EXPECT_TRUE(LoadAgentPanelSettings().transparent_auto_wrap_up);
      EXPECT_TRUE(AgentStartsWithWindows());
    }
    std::vector<std::string> devices;
    for (const std::string& s : Sent())
      if (s.find("DEVICE=") != std::string::npos) devices.push_back(s);
    EXPECT_EQ(devices, row.device_sent
                           ? std::vector<std::string>{"AGENT USER=\"ALICE\" DEVICE=\"+4989202\""}
                           : std::vector<std::string>{});
    EXPECT_EQ(directory.fields["SRV1/ALICE/ACD_BRAFTERCALL"], row.fields_written ? "45" : "30");
    EXPECT_EQ(directory.fields["SRV1/ALICE/ACD_DISPLAY"], row.fields_written ? "X" : "");
    panel.reset();
  }
  ASSERT_TRUE(SetAgentStartsWithWindows(true, module));
  win32::ScopedHKey run;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                          0, KEY_READ, run.receive()),
            ERROR_SUCCESS);
  char stored[128] = {};
  DWORD type = 0, size = sizeof stored;
  EXPECT_EQ(RegQueryValueExA(run.get(), "QueueAgent", nullptr, &type, reinterpret_cast<BYTE*>(stored),
                             &size),
            ERROR_SUCCESS);
  run.reset();
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(std::string(stored), module);
  ASSERT_TRUE(SetAgentStartsWithWindows(false, ""));
  EXPECT_FALSE(AgentStartsWithWindows());
}

// The settings sheet as the agent uses it (Configure): its pages show the panel's values; a user
// with the rights who enters a wrap-up time above 300 is told so and the sheet stays, then OK
// with a valid time writes the directory and sends the number; a user without them finds the ACD
// values and the number greyed, and OK sends nothing. The profile list holds the stored login
// profiles with the current one chosen; choosing another logs in again with it. The caption
// follows the language.
TEST_F(PanelFixture, SettingsSheetAsTheAgentUsesIt) {
  const struct {
    LANGID lang;
    const char16_t* caption;
    bool privileged;
  } rows[] = {{0x0409, u"Configuration", true}, {0x0407, u"Konfiguration", false}};
  const char* keep = std::getenv("VELDRA_KEEP_DIALOG_PNG_DIR");
  ui::Driver driver;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.lang);
    SetThreadUILanguage(row.lang);
    directory.privileges["ALICE"] = row.privileged ? std::vector<std::string>{"SYS_ADVUSER"}
                                                   : std::vector<std::string>{};
    directory.fields["SRV1/ALICE/ACD_BRAFTERCALL"] = "30";
    directory.fields["SRV1/ALICE/ACD_DISPLAY"] = "";
    client.stored_profiles = {"Office", "Default", "Home"};
    client.login_result = AgentServiceClient::LoginResult{"Default", "ALICE", "SRV1"};
    tpx->SetProfile("Default");
    AgentPanelWindows windows;
    Open({}, &windows);
    {
      QueueAgentWindow figures(*panel);
      ASSERT_TRUE(figures.Create(20, 20));
      windows.Bind(*panel, &figures);
      Report("CAUSE=ALIVE DEVICE=+4989201 STATE=READY");
      client.sent.clear();
      bool shown = false;
      driver.ExpectDialog(row.caption, [&](HWND sheet) {
        shown = true;
        // The sheet's tab is the panel's: drawn in the menu font.
        const HWND tab = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
        LOGFONTW tab_font{}, menu_font{};
        const win32::ScopedGdiObject menu(CreateMenuFont());
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(tab, WM_GETFONT, 0, 0)), sizeof tab_font, &tab_font);
        GetObjectW(menu.get(), sizeof menu_font, &menu_font);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(tab_font.lfFaceName)),
                  std::u16string(reinterpret_cast<const char16_t*>(menu_font.lfFaceName)));
        EXPECT_EQ(tab_font.lfHeight, menu_font.lfHeight);
        const HWND general = PropSheet_GetCurrentPageHwnd(sheet);
        EXPECT_EQ(IsDlgButtonChecked(general, 1258), static_cast<UINT>(BST_CHECKED));
        // The headings are separators: an etched line after the text, across most of the page.
        RECT heading{};
        GetWindowRect(GetDlgItem(general, 1030), &heading);
        const std::vector<COLORREF> px = testing::SavedPixels(driver, sheet, heading);
        EXPECT_GT(std::count(px.begin(), px.end(), GetSysColor(COLOR_BTNSHADOW)), (heading.right - heading.left) / 2);
        // OK and Cancel are flat: a one-pixel frame (dark for the default one), no raised edge.
        for (int id : {IDOK, IDCANCEL}) {
          RECT b{};
          GetWindowRect(GetDlgItem(sheet, id), &b);
          const std::vector<COLORREF> button = testing::SavedPixels(driver, sheet, b);
          ASSERT_FALSE(button.empty());
          EXPECT_EQ(std::count(button.begin(), button.end(), GetSysColor(COLOR_BTNHIGHLIGHT)), 0) << id;
          EXPECT_EQ(button.front(), GetSysColor(id == IDOK ? COLOR_3DDKSHADOW : COLOR_BTNSHADOW)) << id;
        }
        EXPECT_EQ(IsWindowEnabled(GetDlgItem(general, 1083)) != FALSE,
                  IsDlgButtonChecked(general, 1259) == BST_CHECKED);
        if (keep) {
          char file[64];
          std::snprintf(file, sizeof file, "/%04x-sheet-general.png", row.lang);
          EXPECT_TRUE(driver.SavePng(sheet, std::string(keep) + file));
        }
        PropSheet_SetCurSel(sheet, nullptr, 1);
        const HWND acd = PropSheet_GetCurrentPageHwnd(sheet);
        ASSERT_NE(acd, general);
        EXPECT_EQ(ui::Driver::Text(GetDlgItem(acd, 1047)), u"089201");
        EXPECT_EQ(IsWindowEnabled(GetDlgItem(acd, 1047)) != FALSE, row.privileged);
        EXPECT_EQ(IsWindowEnabled(GetDlgItem(acd, 1063)) != FALSE, row.privileged);
        const HWND profiles = GetDlgItem(acd, 1052);
        ASSERT_EQ(SendMessageW(profiles, CB_GETCOUNT, 0, 0), 3);
        EXPECT_EQ(SendMessageW(profiles, CB_GETCURSEL, 0, 0), 1);
        if (keep) {
          char file[64];
          std::snprintf(file, sizeof file, "/%04x-sheet-acd.png", row.lang);
          EXPECT_TRUE(driver.SavePng(sheet, std::string(keep) + file));
        }
        if (row.privileged) {
          SetDlgItemTextW(acd, 1054, u"301");
          driver.ExpectMessageBox(IDOK, u"300");
          driver.Click(GetDlgItem(sheet, IDOK));
          EXPECT_TRUE(IsWindow(sheet));  // refused: the sheet stays
          SetDlgItemTextW(acd, 1054, u"60");
          driver.Click(GetDlgItem(acd, 1063));
          driver.Click(GetDlgItem(acd, 1051));  // "Always log in with this profile:"
          EXPECT_TRUE(IsWindowEnabled(profiles));
          SendMessageW(profiles, CB_SETCURSEL, 2, 0);
          client.login_result = AgentServiceClient::LoginResult{"Home", "ALICE", "SRV1"};
        }
        client.calls.clear();
        driver.Click(GetDlgItem(sheet, IDOK));
      });
      panel->OnCommand(kIdConfigure);
      EXPECT_TRUE(shown);
      // A changed profile: logged out and in again with it; the same one synchronises.
      const std::vector<std::string> relogin{"logout", "login silent Home"}, same{"dbsync 1 SRV1", "dbsync 1 SRV1/$SYSTEM"};
      EXPECT_EQ(client.calls, row.privileged ? relogin : same);
      EXPECT_EQ(tpx->Profile(), row.privileged ? "Home" : "Default");
      std::vector<std::string> devices;
      for (const std::string& s : Sent())
        if (s.find("DEVICE=") != std::string::npos) devices.push_back(s);
      EXPECT_EQ(devices.size(), row.privileged ? 1u : 0u);
      EXPECT_EQ(directory.fields["SRV1/ALICE/ACD_BRAFTERCALL"], row.privileged ? "60" : "30");
      EXPECT_EQ(directory.fields["SRV1/ALICE/ACD_DISPLAY"], row.privileged ? "X" : "");
    }
    panel.reset();
  }
  SetThreadUILanguage(0);
}

}  // namespace
}  // namespace agentpanel
