// The presence client against a scripted bottom handler: the login sequence, monitoring and its
// renewal, status reports (values, empty clears, absent keeps, CAUSE DEAD), re-login requests,
// notification lists, idle transitions on a test clock, and the UI and timer threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client_presence/presence_client.h"
#include "client_presence/presence_protocol.h"
#include "client_shell/recording_transaction_handler.h"
#include "foundation/exception.h"
#include "foundation/ref_holder.h"

namespace {

class PresenceClientTest : public testing::Test {
 protected:
  void SetUp() override {
    ClientUserPresence::SetMonitorSendPause(0);
    bottom_ = Vo::RefHolder<RecordingTransactionHandler>::Adopt(new RecordingTransactionHandler("ZVK:SYS/ALICE"));
    client_ = Vo::RefHolder<ClientUserPresenceImpl>::Adopt(
        new ClientUserPresenceImpl(bottom_.Get(), [](const std::string& user) { return user != "GHOST"; }));
  }
  void TearDown() override {
    client_->Shutdown();
    client_.Reset();
    bottom_.Reset();
    ClientUserPresence::SetMonitorSendPause(3);
  }

  // A query from the presence service, as the shell hands it in.
  bool Receive(const std::string& query) {
    return client_->HandleQuery(Transaction("ZVK:PRESENCE/SYS", "ZVK:SYS/ALICE", query));
  }
  // The server's answer to the last request, through the presence client as the shell does it.
  bool AnswerLast(int status) {
    const auto sent = bottom_->Sent();
    if (!sent.empty()) last_ = sent.back();
    return client_->HandleReply(last_.MakeReply(status));
  }
  std::vector<std::string> TakeSent() {
    const auto sent = bottom_->Sent();
    if (!sent.empty()) last_ = sent.back();
    auto q = bottom_->SentQueries();
    bottom_->Clear();
    return q;
  }
  Transaction last_;
  int LastReplyStatus() const {
    const auto r = bottom_->Replies();
    return r.empty() ? -1 : r.back().GetStatus();
  }

  Vo::RefHolder<RecordingTransactionHandler> bottom_;
  Vo::RefHolder<ClientUserPresenceImpl> client_;
};

struct CountingSink : ClientUserPresenceImplEvents {
  std::atomic<int> events{0};
  std::atomic<int> last_kind{-1};
  void OnPresenceEvent(ClientUserPresence* p) override {
    ++events;
    last_kind = p->GetEventKind();
  }
};

TEST_F(PresenceClientTest, LoginMonitorStatusDeadRelogin) {
  // Presence login as the session does it.
  client_->DropUsers();
  auto self = client_->GetUserPresence("ALICE", "", true);
  ASSERT_TRUE(self);
  EXPECT_EQ(std::vector<std::string>{"MONITORPRESENCE USERID=\"ALICE\" REPLY=ZVK:SYS/ALICE"}, TakeSent());
  EXPECT_TRUE(AnswerLast(1));
  EXPECT_TRUE(self->IsMonitoring());

  AsyncTransactionRef login;
  self->BeginSetLoginState(login.Out(), kLoginOn, 1033, nullptr, nullptr);
  EXPECT_EQ(std::vector<std::string>{
                "PRESENCE-SETLOGIN USERID=\"ALICE\" LOGINSTATE=LOGIN REPLY=ZVK:SYS/ALICE LANGUAGE=1033 VERSION=2"},
            bottom_->SentQueries());
  EXPECT_TRUE(AnswerLast(1));
  EXPECT_NO_THROW(self->End(login.Get(), 5000));
  TakeSent();
  client_->SetSelfPresence(self.Get());
  CountingSink sink;
  self->AttachEventSink(&sink);

  // A status report: named fields are stored, empty ones cleared, absent ones kept.
  self->GetProperties().SetProperty("LOCATION", "Office");
  self->GetProperties().SetProperty("PHONENR", "100");
  ASSERT_TRUE(Receive("PRESENCESTATUS USERID=\"ALICE\" CAUSE=STATUS LOGINSTATE=LOGIN COMMENT=\"in a meeting\" "
                      "PHONENR=\"\" UNKNOWN=\"x\""));
  EXPECT_EQ(1, LastReplyStatus());
  EXPECT_EQ("in a meeting", self->GetProperties().GetComment());
  EXPECT_EQ("", self->GetProperties().GetPhoneNumber());
  EXPECT_TRUE(self->GetProperties().HasProperty("PHONENR"));
  EXPECT_EQ("Office", self->GetProperties().GetLocation());
  EXPECT_FALSE(self->GetProperties().HasProperty("UNKNOWN"));
  EXPECT_EQ(kLoginOn, self->GetProperties().GetLoginState());
  EXPECT_EQ(1, sink.events);
  EXPECT_EQ(ClientUserPresence::kStatusEvent, sink.last_kind);

  // CAUSE DEAD: properties gone, dead, not monitored.
  ASSERT_TRUE(Receive("PRESENCESTATUS USERID=\"ALICE\" CAUSE=DEAD"));
  EXPECT_TRUE(self->GetProperties().IsDead());
  EXPECT_FALSE(self->IsMonitoring());
  EXPECT_EQ("", self->GetProperties().GetComment());
  EXPECT_EQ(kLoginOff, self->GetProperties().GetLoginState());
  EXPECT_EQ(2, sink.events);

  // The server asks for a re-login (no USERID needed): the login state goes again as LOGIN.
  bottom_->Clear();
  ASSERT_TRUE(Receive("PRESENCESTATUS RELOGIN"));
  EXPECT_EQ(1, LastReplyStatus());
  const auto sent = TakeSent();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(0u, sent[0].find("PRESENCE-SETLOGIN USERID=\"ALICE\" LOGINSTATE=LOGIN REPLY=ZVK:SYS/ALICE LANGUAGE="));

  // Monitoring confirmed again clears the dead flag.
  self->BeginMonitor(nullptr, true, nullptr, nullptr);
  EXPECT_TRUE(AnswerLast(1));
  EXPECT_FALSE(self->GetProperties().IsDead());
  EXPECT_TRUE(self->IsMonitoring());
  self->DetachEventSink(&sink);
  client_->SetSelfPresence(nullptr);
}

TEST_F(PresenceClientTest, StatusQueriesForOthersAndUnknownVerbs) {
  ASSERT_TRUE(Receive("PRESENCESTATUS USERID=\"GHOST\" LOGINSTATE=LOGIN"));
  EXPECT_EQ(kPresenceStatusUnknownUser, LastReplyStatus());
  EXPECT_EQ(0u, client_->UserCount());
  // Not handled by the presence client: the shell answers 3.
  EXPECT_FALSE(Receive("PHONESTATE DEVICE=200"));

  auto bob = client_->GetUserPresence("BOB", "", false);
  bool handled = true;
  EXPECT_FALSE(bob->HandleStatusQuery(Transaction("s", "r", "PRESENCESTATUS USERID=\"CAROL\""), handled));
  EXPECT_TRUE(bob->HandleStatusQuery(Transaction("s", "r", "PRESENCE-OTHER USERID=\"BOB\""), handled));
  EXPECT_FALSE(handled);
  EXPECT_EQ(kPresenceStatusWrongVerb, LastReplyStatus());
  // A status for a user not yet in the map makes its object (without monitoring).
  ASSERT_TRUE(Receive("PRESENCESTATUS USERID=\"CAROL\" LOGINSTATE=IDLE"));
  auto carol = client_->FindUserPresence("CAROL");
  ASSERT_TRUE(carol);
  EXPECT_EQ(kLoginIdle, carol->GetProperties().GetLoginState());
}

TEST_F(PresenceClientTest, MonitoringRepliesAndDestruction) {
  {
    auto bob = client_->GetUserPresence("BOB", "", true);
    EXPECT_EQ(1u, TakeSent().size());
  }
  client_->ClearUsers();  // never confirmed: nothing more is sent
  EXPECT_TRUE(TakeSent().empty());

  auto bob = client_->GetUserPresence("BOB", "", true);
  ASSERT_TRUE(AnswerLast(1));
  TakeSent();
  bob->GetProperties().SetProperty("COMMENT", "x");
  // A failed renewal empties the properties and ends monitoring.
  bob->BeginMonitor(nullptr, true, nullptr, nullptr);
  ASSERT_TRUE(AnswerLast(4));
  EXPECT_FALSE(bob->IsMonitoring());
  EXPECT_EQ(4, bob->GetLastStatus());
  EXPECT_EQ("", bob->GetProperties().GetComment());
  bob->BeginMonitor(nullptr, true, nullptr, nullptr);
  ASSERT_TRUE(AnswerLast(1));
  // Confirmed: the last release sends OFF.
  bob = {};
  client_->ClearUsers();
  const auto sent = TakeSent();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ("MONITORPRESENCE USERID=\"BOB\" REPLY=ZVK:SYS/ALICE OFF", sent.back());
  // The OFF reply finds no object any more and changes nothing.
  EXPECT_TRUE(AnswerLast(1));
  EXPECT_EQ(0u, client_->UserCount());

  // DropUsers sends nothing even for confirmed users.
  auto carol = client_->GetUserPresence("CAROL", "", true);
  ASSERT_TRUE(AnswerLast(1));
  carol = {};
  TakeSent();
  client_->DropUsers();
  EXPECT_TRUE(TakeSent().empty());
}

TEST_F(PresenceClientTest, AliveDropsUnusedUsersAndRenewsTheOthers) {
  auto self = client_->GetUserPresence("ALICE", "", true);
  client_->SetSelfPresence(self.Get());
  client_->GetUserPresence("BOB", "", true);  // nobody but the map keeps BOB
  ASSERT_TRUE(AnswerLast(1));                  // BOB monitored
  auto carol = client_->GetUserPresence("CAROL", "", true);
  TakeSent();
  self->GetProperties().SetProperty("LOGINSTATE", "LOGOUT");
  client_->Alive();
  const auto sent = TakeSent();
  EXPECT_EQ(0u, sent[0].find("PRESENCE-SETLOGIN USERID=\"ALICE\" LOGINSTATE=LOGIN "));
  EXPECT_NE(std::find(sent.begin(), sent.end(), "MONITORPRESENCE USERID=\"BOB\" REPLY=ZVK:SYS/ALICE OFF"), sent.end());
  EXPECT_NE(std::find(sent.begin(), sent.end(), "MONITORPRESENCE USERID=\"CAROL\" REPLY=ZVK:SYS/ALICE"), sent.end());
  EXPECT_FALSE(client_->FindUserPresence("BOB"));
  EXPECT_TRUE(client_->FindUserPresence("CAROL"));

  // Re-login keeps IDLE, IDLE_LONG and APPEAROFFLINE; a failed send marks everybody dead.
  self->GetProperties().SetProperty("LOGINSTATE", "IDLE_LONG");
  client_->ReLogin();
  EXPECT_EQ(0u, TakeSent()[0].find("PRESENCE-SETLOGIN USERID=\"ALICE\" LOGINSTATE=IDLE_LONG "));
  bottom_->SetFailSends(true);
  client_->ReLogin();
  EXPECT_TRUE(carol->GetProperties().IsDead());
  bottom_->SetFailSends(false);
  client_->SetSelfPresence(nullptr);
}

TEST_F(PresenceClientTest, IdleSecondsOnATestClock) {
  auto self = client_->GetUserPresence("ALICE", "", true);
  ASSERT_TRUE(AnswerLast(1));
  TakeSent();
  // The session's one-second tick, driven by hand: count up, then activity.
  auto run = [&](int from, int to) {
    for (int s = from; s <= to; ++s) self->SetIdleSeconds(s);
  };
  auto words = [&] {
    std::vector<std::string> w;
    for (const auto& q : TakeSent()) w.push_back(Transaction("a", "b", q).GetParameter("LOGINSTATE"));
    return w;
  };
  run(1, 299);
  EXPECT_TRUE(words().empty());
  run(300, 901);
  EXPECT_EQ((std::vector<std::string>{"IDLE", "IDLE_LONG"}), words());
  self->SetIdleSeconds(0);
  EXPECT_EQ(std::vector<std::string>{"LOGIN"}, words());
  run(1, 300);
  self->SetIdleSeconds(0);  // after exactly 300 s: no LOGIN
  EXPECT_EQ(std::vector<std::string>{"IDLE"}, words());
  self->GetProperties().SetProperty("LOGINSTATE", "APPEAROFFLINE");
  run(1, 901);
  self->SetIdleSeconds(0);
  EXPECT_TRUE(words().empty());
}

TEST_F(PresenceClientTest, SyncOperationsAndNotificationLists) {
  auto self = client_->GetUserPresence("ALICE", "", false);
  // Replies come from another thread while the caller waits (as from the message loop).
  std::thread server([&] {
    for (int status : {1, 8}) {
      while (bottom_->Sent().size() < static_cast<std::size_t>(status == 1 ? 1 : 2)) std::this_thread::yield();
      AnswerLast(status);
    }
  });
  EXPECT_NO_THROW(self->SetDiversion("200"));
  try {
    self->SetComment("x");
    ADD_FAILURE() << "status 8 did not raise";
  } catch (const Vo::Exception& e) {
    EXPECT_EQ("Transaction failed", Vo::ANSIString(e.GetMessage()).Str());
  }
  server.join();
  EXPECT_EQ((std::vector<std::string>{"PRESENCE-PROPERTIES USERID=\"ALICE\" DIVERSION=\"200\"",
                                      "PRESENCE-PROPERTIES USERID=\"ALICE\" COMMENT=\"x\""}),
            TakeSent());
  EXPECT_THROW(self->SetComment("quote \" inside"), Vo::Exception);
  EXPECT_TRUE(TakeSent().empty());

  // A PRESENCE-SETLOGIN failure is kept as the user's last status.
  self->BeginSetLoginState(nullptr, kLoginOn, 1033, nullptr, nullptr);
  ASSERT_TRUE(AnswerLast(6));
  EXPECT_EQ(6, self->GetLastStatus());

  // Notification lists: BEGIN empties, later entries add; a GUI notification fires the event.
  ASSERT_TRUE(Receive("PRESENCE-NOTLIST USERID=\"ALICE\" WATCHES=\"BOB\" LOGINSTATE=LOGIN BEGIN"));
  ASSERT_TRUE(Receive("PRESENCE-NOTLIST USERID=\"ALICE\" WATCHES=\"CAROL\" LOGINSTATE=LOGIN GUI MINUTES=30"));
  auto requests = self->GetProperties().NotificationRequests();
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ(30, requests[1].minutes);
  ASSERT_TRUE(Receive("PRESENCE-NOTLIST USERID=\"ALICE\" WATCHES=\"DAVE\" LOGINSTATE=IDLE BEGIN"));
  EXPECT_EQ(1u, self->GetProperties().NotificationRequests().size());
  auto carol = client_->GetUserPresence("CAROL", "", false);
  CountingSink sink;
  carol->AttachEventSink(&sink);
  ASSERT_TRUE(Receive("PRESENCE-NOTIFICATION USERID=\"ALICE\" WATCHES=\"CAROL\" LOGINSTATE=LOGIN"));
  EXPECT_EQ(0, sink.events);
  ASSERT_TRUE(Receive("PRESENCE-NOTIFICATION USERID=\"ALICE\" WATCHES=\"CAROL\" LOGINSTATE=LOGIN GUI"));
  EXPECT_EQ(1, sink.events);
  EXPECT_EQ(ClientUserPresence::kNotificationEvent, sink.last_kind);
  EXPECT_EQ(1, LastReplyStatus());
  carol->DetachEventSink(&sink);
}

// Each Begin operation has its End: success for status 1, "Transaction failed" for another
// status, "Timeout occured" without a reply.
TEST_F(PresenceClientTest, EndOperationsCompleteTheirBegin) {
  auto self = client_->GetUserPresence("ALICE", "", false);
  using Begin = std::function<void(AsyncTransaction**)>;
  using End = void (ClientUserPresence::*)(AsyncTransaction*, DWORD);
  const std::pair<Begin, End> operations[] = {
      {[&](AsyncTransaction** t) { self->BeginSetLoginState(t, kLoginOn, 1033, nullptr, nullptr); },
       &ClientUserPresence::EndSetLoginState},
      {[&](AsyncTransaction** t) { self->BeginMonitor(t, true, nullptr, nullptr); }, &ClientUserPresence::EndMonitor},
      {[&](AsyncTransaction** t) { self->BeginSetLocation(t, "Office", nullptr, nullptr); },
       &ClientUserPresence::EndSetLocation},
      {[&](AsyncTransaction** t) { self->BeginSetMobileLocation(t, "car", "A1", nullptr, nullptr); },
       &ClientUserPresence::EndSetMobileLocation},
      {[&](AsyncTransaction** t) { self->BeginSetPrivateComment(t, "p", nullptr, nullptr); },
       &ClientUserPresence::EndSetPrivateComment},
      {[&](AsyncTransaction** t) { self->BeginSetComment(t, "c", nullptr, nullptr); },
       &ClientUserPresence::EndSetComment},
      {[&](AsyncTransaction** t) { self->BeginSetDiversion(t, "200", nullptr, nullptr); },
       &ClientUserPresence::EndSetDiversion},
      {[&](AsyncTransaction** t) { self->BeginSetBusy(t, "b", nullptr, nullptr); }, &ClientUserPresence::EndSetBusy},
      {[&](AsyncTransaction** t) { self->BeginSetState(t, 2, "AWAY", nullptr, nullptr); },
       &ClientUserPresence::EndSetState},
  };
  const auto raised = [&](const Begin& begin, End end, int status) -> std::string {
    AsyncTransactionRef t;
    begin(t.Out());
    if (status != 0) AnswerLast(status);
    try {
      ((*self).*end)(t.Get(), 0);
      return "";
    } catch (const Vo::Exception& e) {
      return Vo::ANSIString(e.GetMessage()).Str();
    }
  };
  for (std::size_t i = 0; i < std::size(operations); ++i) {
    const auto& [begin, end] = operations[i];
    EXPECT_EQ(raised(begin, end, 1), "") << i;
    EXPECT_EQ(raised(begin, end, 8), "Transaction failed") << i;
    EXPECT_EQ(raised(begin, end, 0), "Timeout occured") << i;
    AnswerLast(1);  // the unanswered one, so that nothing stays pending
  }
}

// The user-interface thread handles status traffic and creates/releases users while the alive
// timer's thread renews and drops them and the logout thread clears the map (run under TSan).
TEST_F(PresenceClientTest, UiAndTimerThreadsAtOnce) {
  auto self = client_->GetUserPresence("ALICE", "", true);
  client_->SetSelfPresence(self.Get());
  client_->StartAliveTimer(1);
  std::atomic<bool> stop{false};
  std::thread logout([&] {
    for (int i = 0; i < 100 && !stop; ++i) {
      client_->ClearUsers();
      std::this_thread::yield();
    }
  });
  std::thread timer([&] {
    for (int i = 0; i < 200 && !stop; ++i) client_->Alive();
  });
  CountingSink sink;
  for (int i = 0; i < 300; ++i) {
    const std::string user = "U" + std::to_string(i % 7);
    Receive("PRESENCESTATUS USERID=\"" + user + "\" LOGINSTATE=LOGIN COMMENT=\"c" + std::to_string(i) + "\"");
    if (auto p = client_->GetUserPresence(user, "", i % 2 == 0)) {
      p->AttachEventSink(&sink);
      AnswerLast(1);
      p->SetIdleSeconds(i % 3 == 0 ? 300 : 0);
      (void)p->GetProperties().GetComment();
      p->DetachEventSink(&sink);
    }
    Receive("PRESENCESTATUS USERID=\"ALICE\" CAUSE=" + std::string(i % 5 ? "STATUS" : "DEAD"));
    Receive("PRESENCESTATUS RELOGIN");
    bottom_->Clear();
  }
  stop = true;
  logout.join();
  timer.join();
  client_->StopAliveTimer();
  client_->SetSelfPresence(nullptr);
  SUCCEED();
}

}  // namespace
