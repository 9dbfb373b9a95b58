/*
 * Feeds numbered client notifications to AgentEventDispatch and checks what comes out on three
 * sides: calls on the panel, texts sent through CTpx, and log lines. A test queues data in the
 * client fake and then calls OnTpxApi, whose first argument selects the kind: 3 for database sync,
 * 4 for transactions, 5 for replies, 6 for provider errors, 10 for warnings. The dispatch fetches
 * the queued data itself and asks the panel to act. Agent replies are also passed straight to
 * HandleAgentReply, with a parser already bound to the text.
 */
#include "agentpanel/tpx_events.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fake_agent_service.h"

namespace agentpanel {
namespace {

using testing::FakeAgentClient;
using testing::FakeAgentDirectory;
using testing::FakeAgentNumbers;

// Records what the dispatch asks of the panel.
struct RecordingPanel : AgentPanelEvents {
  std::vector<std::string> events;
  std::vector<std::pair<int, std::string>> messages;
  // The answer given to any message, so a test sets it before the question is asked; false stands
  // for No.
  bool answer_yes = false;
  bool server_down = false;
  // Stays empty until the own database is reported as synchronised, so a test can tell "never
  // called" from default settings.
  std::optional<AgentOwnSettings> own;
  // Counts OnAnyEvent calls apart from the events list, so that they don't disturb checks on the
  // order or the last entry there.
  int any = 0;

  void OnAnyEvent() override { ++any; }
  bool ShowMessage(int id, const std::string& text, AgentMessageIcon) override {
    messages.emplace_back(id, text);
    return answer_yes;
  }
  void OnOwnDatabaseSynced(const AgentOwnSettings& s) override { own = s; }
  void ReloadServiceTexts() override { events.push_back("reload texts"); }
  void ResetConnection() override { events.push_back("reset"); }
  void StartMonitoring() override { events.push_back("monitor"); }
  bool AcdServerDown() override { return server_down; }
  // Joins a parameter of the text with variable 9 of the attached data, which shows that both
  // arrived together; -1 marks a report without that variable.
  void OnMonitorReport(const CTransactionParser& p, const CVarData& v) override {
    events.push_back("report " + p.GetValue("STATE") + " " +
                     std::to_string(v.GetNumber(9).value_or(-1)));
  }
  void OnCampaignItem(const CTransactionParser& p) override {
    events.push_back("item " + p.GetValue("ITEM"));
  }
  void OnUrl(const CTransactionParser& p) override { events.push_back("url " + p.GetValue("URL")); }
  void OnCampaignStateReply(std::uint32_t context, bool done) override {
    events.push_back("campstate " + std::to_string(context) + (done ? " done" : " open"));
  }
  void OnPhoneCallReply(std::uint32_t context, bool ok) override {
    events.push_back("dial " + std::to_string(context) + (ok ? " ok" : " error"));
  }
};

// Members are built up in order of use: the dispatch refers to tpx and the panel, and tpx to the
// fakes and the log, so the reverse order of destruction keeps what is still needed alive. SetUp
// leaves ALICE logged in on SRV1, and the tests rely on those two names.
struct DispatchFixture : ::testing::Test {
  FakeAgentClient client;
  FakeAgentDirectory directory;
  FakeAgentNumbers numbers;
  RecordingPanel panel;
  std::vector<std::string> log;
  std::optional<CTpx> tpx;
  std::optional<AgentEventDispatch> dispatch;

  void SetUp() override {
    tpx.emplace(client, directory, numbers, [this](const std::string& s) { log.push_back(s); });
    ASSERT_EQ(tpx->Start(0xC000, ""), 0);
    ASSERT_EQ(tpx->Login(), 0);
    dispatch.emplace(*tpx, panel);
  }
  std::vector<std::string> SentTexts() const {
    std::vector<std::string> out;
    for (const auto& s : client.sent) out.push_back(std::get<2>(s));
    return out;
  }
  // Compares whole lines, so a change in the wording of a log text fails the test.
  bool Logged(const std::string& line) const {
    return std::find(log.begin(), log.end(), line) != log.end();
  }
};

// One long session whose steps build on each other: the queues, the events and the log carry over,
// which is why later checks look only at the last entries.
TEST_F(DispatchFixture, ScriptedSession) {
  directory.fields["SRV1/ALICE/NAME"] = "Alice Agent";
  directory.fields["SRV1/ALICE/ACD_BRAFTERCALL"] = "30";
  directory.fields["SRV1/ALICE/ACD_POWERDIAL"] = "X";
  directory.fields["SRV1/ALICE/ACD_PHONE"] = "+4989201";
  directory.fields["ACDPARA/GLOBAL/MAXWAITALARM"] = "5";

  // Another node and a non-type-1 notice change nothing; the own node reads the settings and
  // asks for the capabilities; the system database reloads the texts.
  client.dbsync = {{1, "OTHER", 0, 0}, {2, "SRV1", 0, 0}, {1, "SRV1", 3, 9}, {1, "SRV1/$SYSTEM", 0, 0}};
  // A sync call takes one notice from the queue, so four calls are needed for the four entries.
  for (int i = 0; i < 4; ++i) dispatch->OnTpxApi(3, 0);
  // The queue is empty now; the call is logged as "unknown" and changes nothing else.
  dispatch->OnTpxApi(3, 0);
  EXPECT_TRUE(Logged(">>> OnTpxApi: TPX_RECEIVED_DBSYNC (SRV1, p: 3, id: 9)"));
  EXPECT_TRUE(Logged(">>> OnTpxApi: TPX_RECEIVED_DBSYNC (unknown)"));
  EXPECT_TRUE(Logged(" ACD phone number: +4989201"));
  ASSERT_TRUE(panel.own);
  EXPECT_EQ(panel.own->title, "ACD Agent - Alice Agent");
  EXPECT_EQ(panel.own->wrap_up_seconds, 30);
  EXPECT_TRUE(panel.own->power_dial);
  EXPECT_EQ(panel.own->max_wait_alarm, "5");
  EXPECT_TRUE(tpx->DbSynchronised());
  // One query for four notices: the other node, the type 2 notice and the system database send
  // none.
  EXPECT_EQ(SentTexts(), std::vector<std::string>{"QUERY CAPABILITIES"});
  EXPECT_EQ(panel.events, std::vector<std::string>{"reload texts"});

  // Capabilities granted: monitoring starts.
  client.replies = {{1, "QUERY CAPABILITIES", 0}};
  dispatch->OnTpxApi(5, 1);
  EXPECT_TRUE(dispatch->AcdAvailable());
  EXPECT_EQ(panel.events.back(), "monitor");

  // Received transactions: each handled by keyword and acknowledged, other users ignored,
  // a USER= inside a quoted value does not make the report ours.
  const std::vector<std::uint8_t> block = {0x78, 0x56, 0x34, 0x12, 1, 0, 0, 0, 9, 0, 1, 0, 42, 0, 0, 0};
  // Only the addresses matter: they serve as distinct handles by which the acknowledgements can be
  // matched to the transactions.
  int h[6];
  client.transactions = {
      {&h[0], "MONAGENTSTATUS USER=\"alice\" CAUSE=ALIVE STATE=READY", block},
      {&h[1], "MONAGENTSTATUS USER=\"BOB\" STATE=BREAK", {}},
      {&h[2], "CAMPGET COMMENT=\"USER=ALICE\" USER=EVE ITEM=9", {}},
      {&h[3], "CAMPGET USER=ALICE CAMPAIGN=\"Spring\" ITEM=17", {}},
      {&h[4], "URLSTATUS USER=ALICE URL=http://crm/17", {}},
      {&h[5], "HELLO THERE", {}},
  };
  // Unlike syncs and replies, a single call works through the whole queue of six.
  dispatch->OnTpxApi(4, 1);
  // Acknowledgement doesn't depend on the outcome: the transactions for BOB and EVE and the
  // unknown keyword are acknowledged too, in the order received.
  EXPECT_EQ(client.acknowledged, (std::vector<void*>{&h[0], &h[1], &h[2], &h[3], &h[4], &h[5]}));
  EXPECT_TRUE(Logged("The unknown agent <BOB> has been reported."));
  EXPECT_TRUE(Logged(">>> received transaction: HELLO THERE"));
  // The report for "alice" counts as ours although the login name is ALICE, so case is ignored.
  // ITEM=9 is missing here because its real USER is EVE.
  EXPECT_EQ(std::vector<std::string>(panel.events.end() - 3, panel.events.end()),
            (std::vector<std::string>{"report READY 42", "item 17", "url http://crm/17"}));

  // Replies by keyword.
  client.replies = {{1, "CAMPSTATE STATE=READY DESCRIPTION=ok", 17},
                    {1, "PHONECALL DESCRIPTION=BUSY", 18}};
  // One reply is taken per call, so two calls are needed; the contexts 17 and 18 come back with
  // the results and tell the panel which request was answered.
  dispatch->OnTpxApi(5, 1);
  dispatch->OnTpxApi(5, 1);
  EXPECT_EQ(std::vector<std::string>(panel.events.end() - 2, panel.events.end()),
            (std::vector<std::string>{"campstate 17 done", "dial 18 error"}));
  EXPECT_TRUE(Logged(">>> received reply: (1) PHONECALL DESCRIPTION=BUSY"));

  // A provider error resets the connection and shows its message.
  client.error_texts[1236] = "The connection was aborted.";
  dispatch->OnTpxApi(6, 1236);
  // Code 0 leads to message 1019 instead of 1018.
  dispatch->OnTpxApi(6, 0);
  EXPECT_EQ(panel.events.back(), "reset");
  ASSERT_EQ(panel.messages.size(), 2u);
  EXPECT_EQ(panel.messages[0].first, 1018);
  EXPECT_EQ(panel.messages[0].second,
            "The following error was reported by the Qel Service Provider:\n\n"
            "The connection was aborted.\nThe error code is 1236.");
  EXPECT_EQ(panel.messages[1].first, 1019);

  dispatch->OnTpxApi(10, 7);
  dispatch->OnTpxApi(42, 0);
  EXPECT_TRUE(Logged("TPX send a warning: 7"));
  EXPECT_TRUE(Logged("OnTpxApi: unhandled message 42"));
  // One count per OnTpxApi call: five syncs, the capabilities reply, the transaction batch, two
  // replies, two errors, and the warning with the unhandled message, 13 in all. Six transactions
  // in one call count once, and an unknown code counts as well.
  EXPECT_EQ(panel.any, 5 + 1 + 1 + 2 + 2 + 2);
}

TEST_F(DispatchFixture, CapabilitiesRefusedShowsOnceAndNotWhileServerDown) {
  panel.server_down = true;
  client.replies = {{0, "query capabilities", 0}};
  dispatch->OnTpxApi(5, 1);
  EXPECT_TRUE(panel.messages.empty());
  // The refusal during the outage must not use up the single message: the next one is still shown.
  panel.server_down = false;
  // Results 0 and 2 both count as a refusal; the second stays silent because the message has been
  // shown.
  client.replies = {{0, "QUERY CAPABILITIES", 0}, {2, "QUERY CAPABILITIES", 0}};
  dispatch->OnTpxApi(5, 1);
  dispatch->OnTpxApi(5, 1);
  ASSERT_EQ(panel.messages.size(), 1u);
  EXPECT_EQ(panel.messages[0].first, 1009);
  EXPECT_FALSE(dispatch->AcdAvailable());
}

TEST_F(DispatchFixture, AgentReplyNumberInUse) {
  directory.fields["SRV1/BOB/NAME"] = "Bob Builder";
  const std::string in_use =
      "AGENT DESCRIPTION=ERROR ERRORSTR=\"Telephone '+4989201' already in use by agent 'BOB'\" "
      "DEVICE=+4989201";
  // The same parser is bound again to further texts below; a new Match replaces the earlier text.
  CTransactionParser reply("AGENT");
  ASSERT_TRUE(reply.Match(in_use));

  // Without a privilege or roaming: refused with the display form of DEVICE.
  dispatch->HandleAgentReply(reply);
  ASSERT_EQ(panel.messages.size(), 1u);
  EXPECT_EQ(panel.messages[0].first, 1004);
  // The message shows the national form 089201, not the +4989201 that DEVICE carries.
  EXPECT_NE(panel.messages[0].second.find("'089201'"), std::string::npos);
  EXPECT_TRUE(client.sent.empty());

  // Roaming agents allowed: the question names Bob; No sends nothing, Yes takes the number.
  directory.fields["ACDPARA/GLOBAL/ROAMING_AGENTS"] = "2";
  // The setting was added after the first refusal and works at once, so it is read while the reply
  // is handled, not kept from an earlier call.
  dispatch->HandleAgentReply(reply);
  EXPECT_EQ(panel.messages.back(),
            std::make_pair(1260, std::string("The phone number '089201' has already been assigned\n"
                                             "to the user 'Bob Builder'.\n"
                                             "Do you want to assign this phone number to yourself?")));
  EXPECT_TRUE(client.sent.empty());
  panel.answer_yes = true;
  dispatch->HandleAgentReply(reply);
  // The order matters: BOB is logged out first, which frees the number, and then ALICE takes it.
  // The number goes out as +4989201, since the display form is for messages only.
  EXPECT_EQ(SentTexts(), (std::vector<std::string>{R"(AGENT USER="BOB" STATE=LOGOUT)",
                                                   R"(AGENT USER="ALICE" DEVICE="+4989201")"}));

  // A marker without a usable agent name sends nothing.
  client.sent.clear();
  // The agent's name lacks its closing apostrophe. Roaming is still allowed and the answer is
  // still Yes, so the name alone keeps the two texts from being sent.
  ASSERT_TRUE(reply.Match("AGENT ERRORSTR=\"Telephone '12' already in use by agent 'B\""));
  dispatch->HandleAgentReply(reply);
  EXPECT_TRUE(client.sent.empty());

  // Other errors are shown as they are; OK and an empty ERRORSTR do nothing.
  const auto shown = panel.messages.size();
  // DESCRIPTION=OK decides, even with an error text beside it.
  ASSERT_TRUE(reply.Match("AGENT DESCRIPTION=OK ERRORSTR=x"));
  dispatch->HandleAgentReply(reply);
  ASSERT_TRUE(reply.Match("AGENT DESCRIPTION=ok"));
  dispatch->HandleAgentReply(reply);
  EXPECT_EQ(panel.messages.size(), shown);
  // Without the "already in use" wording there is no question to ask: the text is shown under
  // message 1012 and logged.
  ASSERT_TRUE(reply.Match("AGENT DESCRIPTION=ERROR ERRORSTR=\"No such group\""));
  dispatch->HandleAgentReply(reply);
  EXPECT_EQ(panel.messages.back(),
            std::make_pair(1012, std::string("The server reported the following error:\n'No such group'")));
  EXPECT_TRUE(Logged("server reported error \"No such group\""));
}

}  // namespace
}  // namespace agentpanel
