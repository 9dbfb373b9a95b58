// A login of the session object with the stored automatic profile against the real provider
// program and the test server, and what follows it: the old-box readers filling the journal maps
// through the box reader, the presence login, and the frame's steps after the first
// synchronisation (title, folder marker, menus, host calls in order).
#ifdef TPX_PROGRAM

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "client_framework/login_state.h"
#include "client_options/options.h"
#include "client_presence/presence_client.h"
#include "client_session/connection.h"
#include "client_session/first_sync_steps.h"
#include "client_session/session_login.h"
#include "client_shell/c5_transaction_handler.h"
#include "client_shell/transaction_dispatch.h"
#include "cutil/trace_hook.h"
#include "dba/directory.h"
#include "directory/journal_cache.h"
#include "e2e/provider_session.h"
#include "fresh_session.h"
#include "mailbox/receiving_session.h"
#include "testing_server/directory_service.h"
#include "testing_server/mailbox_service.h"
#include "testing_server/presence_service.h"
#include "testing_server/session_observer.h"
#include "tpxclient/tpx_login.h"
#include "win32/message.h"
#include "win32/msgbox.h"
#include "win32/utf.h"
#include "win32/window.h"
#include "win32/winuser.h"
#include "foundation/ref_holder.h"

namespace {

using namespace std::chrono_literals;

constexpr char kFirstSyncNode[] = "TESTSRV";
constexpr char kFirstSyncUser[] = "ALICE";
constexpr char kFirstSyncPrivate[] = "TESTSRV/A1B2C3D4";

std::mutex g_firstSyncTraceLock;
std::vector<std::string> g_firstSyncTraces;

int CollectFirstSyncTrace(int, void*, const char* format, va_list args) {
  char line[1024];
  std::vsnprintf(line, sizeof line, format, args);
  std::lock_guard lock(g_firstSyncTraceLock);
  g_firstSyncTraces.emplace_back(line);
  return 0;
}

int TraceCount(const std::string& text) {
  std::lock_guard lock(g_firstSyncTraceLock);
  return static_cast<int>(std::count(g_firstSyncTraces.begin(), g_firstSyncTraces.end(), text));
}

// The commands a database window got.
std::vector<WPARAM>& DatabaseWindowCommands() {
  static std::vector<WPARAM> commands;
  return commands;
}
LRESULT CALLBACK FirstSyncDatabaseWindowProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_COMMAND) {
    DatabaseWindowCommands().push_back(w);
    return 0;
  }
  return DefWindowProcW(h, msg, w, l);
}

// The frame's side of the steps, recorded in call order.
class FirstSyncFrame : public session::FirstSyncHost {
 public:
  std::vector<std::string> calls;
  std::string title;
  std::vector<HWND> databaseWindows;

  void SetTitle(const std::string& text) override {
    title = text;
    calls.push_back("title");
  }
  void ReloadBoxViews() override { calls.push_back("box views"); }
  void InsertAcdAgentMenu() override { calls.push_back("acd menu"); }
  void LoginAgentControl(const std::string& user) override { calls.push_back("agent login " + user); }
  void InsertCalendarProfilesMenu() override { calls.push_back("calendar menu"); }
  void RefreshFolderTree() override { calls.push_back("folder tree"); }
  void ReloadTelephonyViews() override { calls.push_back("telephony views"); }
  void RefreshContactLists() override { calls.push_back("contact lists"); }
  void StartLayoutsFetch() override { calls.push_back("layouts"); }
  std::vector<HWND> DatabaseWindows() const override { return databaseWindows; }
};

class FirstSyncE2E : public e2e::ProviderSessionTest {
 protected:
  void SetUp() override {
    ProviderSessionTest::SetUp();
    FreshSession::Reset();
    directory_.Serve(*server_);
    mailbox_.Serve(*server_);
    presence_.Serve(*server_);
    server_->AddUser({kFirstSyncUser, testing_server::PasswordKey("secret"), "", ""});
    Put(kFirstSyncNode, "USER", kFirstSyncUser, "ALIAS", "A1B2C3D4");
    CUtil_SetTraceHook(&CollectFirstSyncTrace);
    {
      std::lock_guard lock(g_firstSyncTraceLock);
      g_firstSyncTraces.clear();
    }
    StartLibrary("Zovaderoriviza");
    tpx::LoginProfile profile("Work", kFirstSyncUser, kFirstSyncNode, 0, "");
    profile.SetPassword("secret");
    tpx::LoginRecord stored{};
    std::snprintf(stored.profile, sizeof stored.profile, "Work");
    ASSERT_TRUE(tpx::put_profile(&stored, kFirstSyncNode, kFirstSyncUser, profile.key(), profile.text().c_str(), true));
    options_.m_AutomaticLoginProfile = "Work";
    options_.m_MultipleTempPath = 0;
    Session().SetOptions(&options_);
    Session().SetUserPathSource([this] { return (root() / "userdata").string(); });
    Session().ResetUserPath();
    Session().Sequences().SetStartPending(false);  // the fixture started the library
    session::ForgetFoldersMarkerWritten();
    directory::ClearJournalMaps();
    win32::SetMessageBoxAnswerer([this](const win32::MessageBoxCall& call) {
      boxes_.push_back(win32::Utf16ToUtf8(call.text));
      return IDOK;
    });
  }
  void TearDown() override {
    win32::SetMessageBoxAnswerer(nullptr);
    if (client::IsLoginState(1)) LogOut();
    if (presenceClient_) {
      ClientUserPresenceImpl::SetInstance(nullptr);
      presenceClient_->Shutdown();
      presenceClient_.Reset();
      presenceHandler_.Reset();
      ClientUserPresence::SetMonitorSendPause(3);
    }
    Session().SetOptions(nullptr);
    Session().SetUserPathSource({});  // it calls into this fixture, which goes now
    directory::ClearJournalMaps();
    DBA_Exit();
    CUtil_SetTraceHook(nullptr);
    FreshSession::Reset();
    ProviderSessionTest::TearDown();
  }

  static Connection& Session() { return Connection::Instance(); }

  void Put(const char* domain, const char* cls, const char* cval, const char* key, const char* value) {
    directory_.Put(testing_server::DirectoryRecord(domain, cls, cval, key, value));
  }
  std::string Stored(const char* domain, const char* cls, const char* cval, const char* key) const {
    for (const T_CORREL& r : directory_.Records())
      if ((r.flags & 1) == 0 && std::string(r.domain) == domain && std::string(r.classname) == cls &&
          std::string(r.classvalue) == cval && std::string(r.keyname) == key)
        return r.keyvalue;
    return {};
  }

  // The own presence through the presence peer (the presence login of the user-database step).
  void UsePresence() {
    ClientUserPresence::SetMonitorSendPause(0);
    presenceHandler_ = Vo::RefHolder<C5TransactionHandlerImpl>::Adopt(new C5TransactionHandlerImpl());
    presenceClient_ = Vo::RefHolder<ClientUserPresenceImpl>::Adopt(
        new ClientUserPresenceImpl(presenceHandler_.Get(), [](const std::string&) { return true; }));
    ClientUserPresenceImpl::SetInstance(presenceClient_.Get());
    options_.m_AutomaticPollInbox = 1;
  }

  // The login command with the automatic profile, then the user-database step the frame runs for
  // code 28, its worker and the old-box readers it starts ended.
  void LogIn() {
    session::ConnectionLoginCommand();
    Session().StartLogin();
    if (auto worker = session::ConnectionLoginEpoch()->Worker(session::SessionEpoch::Login)) {
      ASSERT_TRUE(worker->WaitFor(60s));
    }
    ASSERT_TRUE(client::IsLoginState(1));
    DBA_Exit();
    ASSERT_TRUE(DBA_Init(kFirstSyncNode, 1));
    auto step = std::async(std::launch::async, [] { Session().GetDb(); });
    if (presenceClient_) {
      // The monitoring of the own presence and the login state are answered; the test hands the
      // answers to the client as the main frame would.
      for (std::size_t delivered = 1; delivered <= 2; ++delivered) {
        ASSERT_TRUE(AwaitPosted({tpx::TPX_RECEIVED_TRANSACTION, tpx::TPX_RECEIVED_TRANSACTION_REPLY},
                                dispatched_ + delivered));
        if (std::optional<Transaction> reply = TakeReceivedReply())
          DispatchReceivedReply(*presenceClient_, *presenceHandler_, *reply);
        else if (std::optional<Transaction> query = TakeReceivedQuery())
          DispatchReceivedQuery(*presenceClient_, *presenceHandler_, *query);
      }
      dispatched_ += 2;
    }
    step.get();
    ASSERT_EQ(Session().Sequences().Worker(ConnectionWorker::UserDatabase).Wait(60000), WAIT_OBJECT_0);
    ASSERT_EQ(Session().Sequences().Worker(ConnectionWorker::InboxOld).Wait(60000), WAIT_OBJECT_0);
    ASSERT_EQ(Session().Sequences().Worker(ConnectionWorker::OutboxOld).Wait(60000), WAIT_OBJECT_0);
  }
  void LogOut() {
    Session().Sequences().Worker(ConnectionWorker::DatabaseCheck).Wait(60000);
    Session().Logout(false);
    if (auto worker = session::ConnectionLoginEpoch()->Worker(session::SessionEpoch::ProviderLogout)) {
      ASSERT_TRUE(worker->WaitFor(60s));
    }
    session::ConnectionLogoutFinished();
    ASSERT_FALSE(client::IsLoginState(1));
  }
  // All databases synchronised once (what the notices' handler sets before it posts code 35).
  static void FirstSyncNoticed() { mailbox::SyncFlags().firstSync = true; }

  testing_server::DirectoryService directory_;
  testing_server::MailboxService mailbox_;
  testing_server::PresenceService presence_;
  COptions options_;
  std::vector<std::string> boxes_;
  Vo::RefHolder<C5TransactionHandlerImpl> presenceHandler_;
  Vo::RefHolder<ClientUserPresenceImpl> presenceClient_;
  std::size_t dispatched_ = 0;
};

t_send FirstSyncSent(const std::string& originator, const std::string& recipient, const std::string& subject) {
  t_send r;
  r.set_mid(9001);
  r.set_originator(originator);
  r.set_text(36, 64, originator);  // the journal's originator, which names the outbox
  r.set_recipient(recipient);
  r.set_subject(subject);
  return r;
}

// A user whose private database has the folder marker: the login's old-box readers read both boxes
// through the box reader into the maps, and the presence login reaches the presence peer as LOGIN
// (state 1).
TEST_F(FirstSyncE2E, ALoginFillsBothBoxesThroughTheOldBoxReaders) {
  Put(kFirstSyncPrivate, "USERINFO", kFirstSyncUser, "FOLDERS", "1");
  const std::string alice = "ZVK:TESTSRV/ALICE";
  const std::uint32_t first = mailbox_.Put({kFirstSyncUser, "ZVK:TESTSRV/BOB", "Hello", "hello.txt", "hello"}, false);
  const std::uint32_t second = mailbox_.Put({kFirstSyncUser, "ZVK:TESTSRV/CAROL", "Agenda", "agenda.txt", "agenda"}, false);
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  mailbox_.Put({"BOB", "ZVK:TESTSRV/CAROL", "Not hers", "x.txt", "x"}, false);
  server_->AddJournalRecord(FirstSyncSent(alice, "ZVK:TESTSRV/BOB", "Sent by her"));
  UsePresence();

  LogIn();
  EXPECT_EQ(TraceCount("GetUserDatabaseThread::database is there"), 1);
  EXPECT_EQ(directory::JournalMapIds(directory::JournalMap::Inbox), (std::vector<std::uint32_t>{first, second}));
  EXPECT_EQ(directory::JournalMapIds(directory::JournalMap::Outbox), (std::vector<std::uint32_t>{9001}));
  directory::JRNREC r;
  ASSERT_TRUE(directory::FindJournalEntry(directory::JournalMap::Inbox, second, r));
  EXPECT_EQ(r.subject(), "Agenda");
  ASSERT_TRUE(presence_.FindUser(kFirstSyncUser));
  EXPECT_EQ(presence_.FindUser(kFirstSyncUser)->login_states, std::vector<std::string>{"LOGIN"});
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

// The steps after the first synchronisation: once per login and only after it; the folder marker
// written and the private database synchronised once per process; the host's calls in order.
TEST_F(FirstSyncE2E, SyncGroupsRunsOncePerLoginAndWritesTheMarkerOncePerProcess) {
  Put(kFirstSyncNode, "USER", kFirstSyncUser, "NAME", "Alice Example");
  FirstSyncFrame frame;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = FirstSyncDatabaseWindowProc;
  wc.lpszClassName = u"FirstSyncDatabaseWindow";
  RegisterClassExW(&wc);
  HWND databaseWindow = CreateWindowExW(0, u"FirstSyncDatabaseWindow", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                        nullptr, nullptr);
  ASSERT_TRUE(databaseWindow);
  frame.databaseWindows = {databaseWindow};
  DatabaseWindowCommands().clear();
  session::FirstSyncSteps steps(Session(), frame);

  LogIn();
  EXPECT_EQ(TraceCount("GetUserDatabaseThread::no database there!"), 1) << "no marker yet";
  EXPECT_FALSE(steps.SyncGroups()) << "before the first synchronisation";
  EXPECT_TRUE(frame.calls.empty());
  FirstSyncNoticed();
  const std::uint64_t mark = server_->NextSequence();
  ASSERT_TRUE(steps.SyncGroups());
  EXPECT_FALSE(steps.SyncGroups()) << "once per login";
  EXPECT_EQ(frame.title, "[Alice Example - TESTSRV] - Zovaderoriviza");
  EXPECT_EQ(frame.calls, (std::vector<std::string>{"title", "box views", "folder tree", "telephony views",
                                                   "contact lists", "layouts"}));
  win32::PumpUntilIdle();
  EXPECT_EQ(DatabaseWindowCommands(), std::vector<WPARAM>{session::kCmdDatabaseWindowsSynced});
  EXPECT_EQ(Stored(kFirstSyncPrivate, "USERINFO", kFirstSyncUser, "FOLDERS"), "1");
  EXPECT_EQ(TraceCount("Writing USERINFO, FOLDERS in database"), 1);
  EXPECT_EQ(TraceCount("stateSyncedAllTheFirstTime"), 1);
  EXPECT_EQ(TraceCount("TIMER: SyncGroups END"), 1);
  // The private database's synchronisation follows the write.
  EXPECT_TRUE(server_->WaitFor(
      [](const testing_server::Received& r) {
        testing_server::DbSyncSeen seen;
        return testing_server::IsDbSyncRead(r, &seen) && seen.kind == 1 && seen.name == kFirstSyncPrivate;
      },
      60s, mark));
  // The session's follow-up steps ran: the stationery list has its "none" entry.
  EXPECT_FALSE(Session().FaxStationeries().empty());
  LogOut();

  // The next login finds the marker (the old-box readers run) and does not write it again.
  Put(kFirstSyncPrivate, "USERINFO", kFirstSyncUser, "FOLDERS", "2");
  frame.calls.clear();
  LogIn();
  EXPECT_EQ(TraceCount("GetUserDatabaseThread::database is there"), 1);
  FirstSyncNoticed();
  ASSERT_TRUE(steps.SyncGroups()) << "a new login runs the steps again";
  EXPECT_EQ(Stored(kFirstSyncPrivate, "USERINFO", kFirstSyncUser, "FOLDERS"), "2");
  EXPECT_EQ(TraceCount("Writing USERINFO, FOLDERS in database"), 1);
  EXPECT_EQ(TraceCount("stateSyncedAllTheFirstTime"), 2);
  EXPECT_EQ(frame.calls.front(), "title");
  DestroyWindow(databaseWindow);
  UnregisterClassW(u"FirstSyncDatabaseWindow", nullptr);
}

// The title and the ACD menus follow the user: the user id without a NAME; the ACD agent menu only
// for a supervisor or a queue agent (the agent control logged in only for a queue agent); the
// calendar profiles only for a supervisor on a system with ACD.
TEST_F(FirstSyncE2E, TitleAndMenusFollowTheUser) {
  Put(kFirstSyncNode, "USER", "QAGENT", "NAME", "Queue Agent");
  Put(kFirstSyncNode, "USER", "QAGENT", "ACD_ID", "17");
  Put(kFirstSyncNode, "USER", "BOSS", "ACD_ID", "3");
  struct Case {
    const char* user;
    bool supervisor, acdSystem;
    const char* title;
    std::vector<std::string> menus;
  };
  const Case cases[] = {
      {"PLAIN", false, true, "[PLAIN - TESTSRV] - Zovaderoriviza", {}},
      {"QAGENT", false, true, "[Queue Agent - TESTSRV] - Zovaderoriviza", {"acd menu", "agent login QAGENT"}},
      {"SUPER", true, false, "[SUPER - TESTSRV] - Zovaderoriviza", {"acd menu"}},
      {"SUPER", true, true, "[SUPER - TESTSRV] - Zovaderoriviza", {"acd menu", "calendar menu"}},
      {"BOSS", true, true, "[BOSS - TESTSRV] - Zovaderoriviza", {"acd menu", "agent login BOSS", "calendar menu"}},
  };
  LogIn();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user + std::string(c.supervisor ? " supervisor" : "") + (c.acdSystem ? " acd" : ""));
    Session().SetLoginNames(kFirstSyncNode, c.user);
    directory::PrivilegeFlags flags;
    flags.supervisor = c.supervisor ? 1 : 0;
    flags.acdAgent = c.acdSystem ? 1 : 0;
    Session().SetPrivileges(flags);
    // Each case is a login of its own.
    mailbox::SyncFlags().Reset();
    FirstSyncNoticed();
    FirstSyncFrame frame;
    ASSERT_TRUE(session::FirstSyncSteps(Session(), frame).SyncGroups());
    EXPECT_EQ(frame.title, c.title);
    std::vector<std::string> menus;
    for (const std::string& call : frame.calls)
      if (call.find("menu") != std::string::npos || call.rfind("agent", 0) == 0) menus.push_back(call);
    EXPECT_EQ(menus, c.menus);
    Session().Sequences().Worker(ConnectionWorker::DatabaseCheck).Wait(60000);
  }
  Session().SetLoginNames("", "");
  Session().SetPrivileges(directory::PrivilegeFlags{});
}

}  // namespace

#endif  // TPX_PROGRAM
