// The login, the six database synchronisations and the logout against the real provider program
// and the test server: the requests the polling sends reach the server as six synchronisation
// series, their notices come back as posted messages, and the logout sequence detaches the program
// from the server after its trace lines.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "client_framework/login_state.h"
#include "client_presence/presence_client.h"
#include "client_shell/c5_transaction_handler.h"
#include "client_shell/transaction_dispatch.h"
#include "testing_server/presence_service.h"
#include "client_options/options.h"
#include "client_session/connection.h"
#include "fresh_session.h"
#include "client_session/session_login.h"
#include "alice_databases.h"
#include "client_session/session_polling.h"
#include "e2e/provider_session.h"
#include "foundation/ref_holder.h"
#include "foundation/zyq_client.h"
#include "testing_server/session_observer.h"
#include "tpxclient/tpx_dbsync.h"
#include "tpxclient/tpx_login.h"
#include "win32/synch.h"
#include "win32/systime.h"

namespace {

using namespace std::chrono_literals;

// The polling of the user alice with her alias "ali", through the client library.
class LibraryPollingHost : public session::PollingHost {
 public:
  std::atomic<std::int32_t> flags[kSyncDbCount] = {};

  bool LoggedIn() const override { return client::IsLoginState(1); }
  bool Ready() const override { return true; }
  session::PollSettings Settings() const override { return {}; }
  std::string DatabaseName(SyncDb db) const override { return AliceDatabaseName(db); }
  std::atomic<std::int32_t>& Flag(SyncDb db) override { return flags[static_cast<int>(db)]; }
  bool SendDbSync(std::uint32_t kind, const std::string& name) override {
    return client::SendDbSync(kind, name.c_str());
  }
  void PostDbProgress() override {}
  void PostDayChanged() override {}
  std::optional<session::LocalClockTime> LocalTime() const override { return std::nullopt; }
  void Sleep(std::uint32_t ms) override { ::Sleep(ms); }
};

// The login and logout through the client library's login code; posts are recorded.
class LibraryLoginHost : public session::LoginHost {
 public:
  std::mutex lock;
  std::condition_variable changed;
  std::vector<int> posted;

  bool LoggedIn() const override { return client::IsLoginState(1); }
  bool Startup() override { return true; }  // the fixture started the library
  bool LoginWithProfile(const std::string& profile) override {
    return client::ClientLogin(profile.empty() ? nullptr : profile.c_str()) == 1;
  }
  void LogoutFromProvider() override { client::ClientLogout(); }
  std::uint32_t LastError() const override { return tpx::last_error(); }
  std::size_t QueuedTransactions() const override { return 0; }
  std::string AutomaticLoginProfile() const override { return "Work"; }
  bool DeleteOnLogout() const override { return false; }
  std::string TempFolder() const override { return {}; }
  std::string OutboundFolder() const override { return {}; }
  std::string InboundFolder() const override { return {}; }
  void PostEvent(int code, std::uint32_t) override {
    {
      std::lock_guard<std::mutex> g(lock);
      posted.push_back(code);
    }
    changed.notify_all();
  }
  void PostCommand(unsigned) override {}
  void SetReloginFlag() override {}
  std::uint64_t NowMs() const override { return GetTickCount64(); }
  void Sleep(std::uint32_t ms) override { ::Sleep(ms); }

  bool AwaitPosted(int code) {
    std::unique_lock<std::mutex> g(lock);
    return changed.wait_for(g, 60s, [&] { return std::find(posted.begin(), posted.end(), code) != posted.end(); });
  }
};

class SessionProvider : public e2e::ProviderSessionTest {
 protected:
  void SetUp() override {
    ProviderSessionTest::SetUp();
    FreshSession::Reset();
    server_->AddUser({"alice", testing_server::PasswordKey("secret"), "", ""});
    trace_ = root() / "client.trace";
    oldTrace_ = CZyqClient::SetLogFileName(trace_.string());
    oldMask_ = CZyqClient::GetLevelMask();
    CZyqClient::SetLevelMask(0x1FF);
    ASSERT_TRUE(CZyqClient::OpenLogFile(true, true));
    StartLibrary("Zovaderoriviza");
    tpx::LoginProfile profile("Work", "alice", "TESTSRV", 0, "");
    profile.SetPassword("secret");
    tpx::LoginRecord stored{};
    std::snprintf(stored.profile, sizeof stored.profile, "Work");
    ASSERT_TRUE(tpx::put_profile(&stored, "TESTSRV", "alice", profile.key(), profile.text().c_str(), true));
  }
  void TearDown() override {
    client::ClientLogout();
    // A test may point the session's user path into this root; later tests must not call into
    // this fixture once it is gone.
    Connection::Instance().SetUserPathSource({});
    CZyqClient::OpenLogFile(false, false);
    CZyqClient::SetLevelMask(oldMask_);
    CZyqClient::SetLogFileName(oldTrace_);
    FreshSession::Reset();
    ProviderSessionTest::TearDown();
  }
  std::string Trace() const {
    std::ifstream in(trace_);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path trace_;
  std::string oldTrace_;
  unsigned oldMask_ = 0;
};

TEST_F(SessionProvider, LoginSyncsTheSixDatabasesAndLogoutEndsTheSession) {
  LibraryLoginHost loginHost;
  std::atomic<std::uint8_t> inProgress{0};
  session::SessionLogin login(loginHost, inProgress);
  login.LoginCommand();
  login.StartLogin();
  ASSERT_TRUE(loginHost.AwaitPosted(session::kEventUserDatabaseOpened)) << Trace();
  ASSERT_TRUE(client::IsLoginState(1));

  LibraryPollingHost pollingHost;
  session::PollCounters counters;
  session::SessionPolling<session::PollCounters> polling(pollingHost, counters);
  polling.SyncCorrelSys();
  polling.SyncCorrelPrivate();
  polling.SyncCorrel();
  polling.InboxPolling();
  polling.SyncOutbox();
  polling.SyncCorrelPhone();
  EXPECT_EQ(session::SyncedDbCount(pollingHost), 0) << "six requests out";

  // Seven series: the six databases and the private database's system part.
  const auto seen = testing_server::WaitForDbSyncs(*server_, 7, 60s);
  std::set<std::pair<std::uint32_t, std::string>> series;
  for (const auto& s : seen) series.insert({s.kind, s.name});
  const std::set<std::pair<std::uint32_t, std::string>> expected = {
      {1, "TESTSRV/$SYSTEM"}, {1, "TESTSRV/ali"},          {1, "TESTSRV/ali/$SYSTEM"}, {1, "TESTSRV"},
      {2, "ZVK:TESTSRV/alice"}, {3, "ZVK:TESTSRV/alice"}, {1, "TESTSRV/$CTIJOURNAL/ali"}};
  EXPECT_EQ(series, expected);

  // The notices come as posted messages (code 3) and set the flags.
  ASSERT_TRUE(AwaitPosted(tpx::TPX_RECEIVED_DBSYNC, 7));
  std::uint32_t kind = 0;
  char name[64] = {};
  while (tpx::DbSyncGet(&kind, name, nullptr, nullptr, nullptr))
    for (int i = 0; i < kSyncDbCount; ++i) {
      const auto db = static_cast<SyncDb>(i);
      const bool inboxOrOutbox = db == SyncDb::Inbox || db == SyncDb::Outbox;
      const std::uint32_t dbKind = db == SyncDb::Inbox    ? session::kSyncKindInbox
                                   : db == SyncDb::Outbox ? session::kSyncKindOutbox
                                                          : session::kSyncKindCorrelation;
      if (kind == dbKind && (inboxOrOutbox || pollingHost.DatabaseName(db) == name)) pollingHost.Flag(db) = 1;
    }
  EXPECT_TRUE(session::AllSynced(pollingHost));

  login.Logout(false);
  ASSERT_TRUE(loginHost.AwaitPosted(session::kEventLogoutFinished)) << Trace();
  // The workers outlive their posts by a few steps; the host they call lives on this frame.
  for (const auto slot : {session::SessionEpoch::Login, session::SessionEpoch::ProviderLogout}) {
    if (const auto worker = login.Epoch()->Worker(slot)) {
      ASSERT_TRUE(worker->WaitFor(60s));
    }
  }
  EXPECT_FALSE(client::IsLoginState(1));
  EXPECT_EQ(tpx::state(), tpx::kStarted) << "the program is detached from the server";
  const std::string trace = Trace();
  std::size_t at = 0;
  for (const char* line : {"LoginThread::con::login using AutomaticLoginProfile", "LoginThread::con::login OK",
                           "Start logout process................", "Logout 6", "con::logout(), queue: 0"}) {
    const std::size_t found = trace.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << trace;
    at = found;
  }
}

// The session object itself: the login command with the automatic profile, the user-database step
// (what the main frame does for code 28), its correlsys request and the polling's requests, then
// the logout.
TEST_F(SessionProvider, TheSessionObjectLogsInSynchronisesAndLogsOut) {
  Connection& c = Connection::Instance();
  COptions options;
  options.m_AutomaticPollInbox = 0;
  options.m_AutomaticLoginProfile = "Work";
  c.SetOptions(&options);
  c.SetUserPathSource([this] { return (root() / "userdata").string(); });
  c.ResetUserPath();
  c.Sequences().SetStartPending(false);  // the fixture started the library

  session::ConnectionLoginCommand();
  c.StartLogin();
  if (auto worker = session::ConnectionLoginEpoch()->Worker(session::SessionEpoch::Login)) {
    ASSERT_TRUE(worker->WaitFor(60s));
  }
  ASSERT_TRUE(client::IsLoginState(1)) << Trace();
  EXPECT_FALSE(c.Sequences().LoginInProgress());

  c.GetDb();
  ASSERT_EQ(c.Sequences().Worker(ConnectionWorker::UserDatabase).Wait(60000), WAIT_OBJECT_0);
  c.InboxPolling();
  c.SyncOutbox();
  c.SyncCorrel();
  c.SyncCorrelPhone();  // no alias: nothing to synchronise
  EXPECT_EQ(SyncFlag(SyncDb::CorrelPhone), 1);

  const auto seen = testing_server::WaitForDbSyncs(*server_, 4, 60s);
  std::set<std::pair<std::uint32_t, std::string>> series;
  for (const auto& s : seen) series.insert({s.kind, s.name});
  const std::string mailbox = c.MailboxAddress();
  const std::set<std::pair<std::uint32_t, std::string>> expected = {
      {1, "TESTSRV/$SYSTEM"}, {1, "TESTSRV"}, {2, mailbox}, {3, mailbox}};
  EXPECT_EQ(series, expected);

  c.Logout(false);
  if (auto worker = session::ConnectionLoginEpoch()->Worker(session::SessionEpoch::ProviderLogout)) {
    ASSERT_TRUE(worker->WaitFor(60s));
  }
  EXPECT_FALSE(client::IsLoginState(1));
  EXPECT_EQ(c.SyncedDbCount(), 0) << "the flags are cleared at logout";
  EXPECT_NE(Trace().find("Logout 6"), std::string::npos);
  c.SetOptions(nullptr);
}

// The presence login of the user-database step sets the own presence state 1 at the server; the
// logout sets 4.
TEST_F(SessionProvider, PresenceLoginAndLogoutReachTheServer) {
  testing_server::PresenceService presence;
  presence.Serve(*server_);
  ClientUserPresence::SetMonitorSendPause(0);
  auto handler = Vo::RefHolder<C5TransactionHandlerImpl>::Adopt(new C5TransactionHandlerImpl());
  auto client = Vo::RefHolder<ClientUserPresenceImpl>::Adopt(
      new ClientUserPresenceImpl(handler.Get(), [](const std::string&) { return true; }));
  ClientUserPresenceImpl::SetInstance(client.Get());
  Connection& c = Connection::Instance();
  COptions options;
  options.m_AutomaticPollInbox = 1;
  c.SetOptions(&options);
  c.SetUserPathSource([this] { return (root() / "userdata").string(); });
  c.ResetUserPath();
  ASSERT_EQ(client::ClientLogin("Work"), 1);

  // The step waits for the presence answers, which the test hands to the client as the main frame
  // would.
  auto step = std::async(std::launch::async, [&c] { c.GetDb(); });
  // Two answers: the monitoring of the own presence and the login state.
  for (std::size_t delivered = 1; delivered <= 2; ++delivered) {
    ASSERT_TRUE(AwaitPosted({tpx::TPX_RECEIVED_TRANSACTION, tpx::TPX_RECEIVED_TRANSACTION_REPLY}, delivered));
    if (std::optional<Transaction> reply = TakeReceivedReply())
      DispatchReceivedReply(*client, *handler, *reply);
    else if (std::optional<Transaction> query = TakeReceivedQuery())
      DispatchReceivedQuery(*client, *handler, *query);
  }
  step.get();
  ASSERT_EQ(c.Sequences().Worker(ConnectionWorker::UserDatabase).Wait(60000), WAIT_OBJECT_0);
  ASSERT_TRUE(presence.FindUser("alice")) << Trace();
  EXPECT_EQ(presence.FindUser("alice")->login_states, std::vector<std::string>{"LOGIN"});
  EXPECT_TRUE(c.User().PresenceLoginPending());

  const std::uint64_t mark = server_->NextSequence();
  c.Logout(true);
  if (auto worker = session::ConnectionLoginEpoch()->Worker(session::SessionEpoch::ProviderLogout)) {
    ASSERT_TRUE(worker->WaitFor(60s));
  }
  ASSERT_TRUE(server_->WaitFor(testing_server::IsRequest(SMI_TRANSACTION), 30s, mark));
  EXPECT_EQ(presence.FindUser("alice")->login_states, (std::vector<std::string>{"LOGIN", "LOGOUT"}));

  c.SetOptions(nullptr);
  ClientUserPresenceImpl::SetInstance(nullptr);
  client->Shutdown();
  client.Reset();
  handler.Reset();
  ClientUserPresence::SetMonitorSendPause(3);
}

}  // namespace
