// The session object's polling and login members on the process's session: without the client
// library's synchronisation interface every request counts as answered at once, nothing runs
// while logged out, and the poll intervals follow the options.
#include <gtest/gtest.h>

#include "client_framework/login_state.h"
#include "client_options/options.h"
#include "client_session/connection.h"
#include "client_session/session_polling.h"
#include "fresh_session.h"

namespace {

TEST(ConnectionPolling, RequestsWithoutTheLibraryCountAsAnswered) {
  const FreshSession fresh;
  Connection& c = Connection::Instance();
  ASSERT_FALSE(client::IsLoginState(1));
  c.SetLoginNames("TESTSRV", "alice");
  for (int i = 0; i < kSyncDbCount; ++i) SyncFlag(static_cast<SyncDb>(i)) = 0;
  c.SyncCorrel();
  c.SyncCorrelSys();
  c.SyncCorrelPrivate();
  c.SyncCorrelPhone();
  EXPECT_EQ(c.SyncedDbCount(), 4);
  // Inbox and outbox requests and the step need a login.
  c.InboxPolling();
  c.SyncOutbox();
  c.OnTimer();
  EXPECT_EQ(c.SyncedDbCount(), 4);
  EXPECT_EQ(c.Sequences().Counters().secondsCounter, 0);
  EXPECT_EQ(c.GetInboxPollInterval(), session::InboxPollInterval(c.Options().m_ServerPollRate, c.Sequences().Counters().idleSeconds));
}

// A login start clears what the last login left in every part of the session (a flag forgotten
// there would carry one user's state into the next login) and keeps the user's tenant.
TEST(ConnectionPolling, ALoginStartClearsWhatTheLastLoginLeft) {
  const FreshSession fresh;
  Connection& c = Connection::Instance();
  for (int i = 0; i < kSessionLoadCount; ++i) c.Mailbox().SetLoaded(static_cast<SessionLoad>(i), true);
  c.Mailbox().SetFoldersPresent(true);
  c.Mailbox().MarkDatabaseCheckRun();
  c.User().SetAliasKnown(true);
  c.User().SetPresenceLoginPending(true);
  c.User().SetNames({{SessionName::Alias, "A1"}, {SessionName::CorrelPrivate, "N/A1"},
                     {SessionName::CorrelPhone, "N/$CTIJOURNAL/A1"}, {SessionName::Tenant, "Blue"}});
  session::PollCounters& counters = c.Sequences().Counters();
  counters.inboxPollMode = 1;
  counters.syncRetryCountdown = 3;
  counters.idleSeconds = 700;
  counters.secondsCounter = 59;

  c.ResetForLogin();

  for (int i = 0; i < kSessionLoadCount; ++i) EXPECT_FALSE(c.Mailbox().Loaded(static_cast<SessionLoad>(i))) << i;
  EXPECT_FALSE(c.Mailbox().FoldersPresent());
  EXPECT_FALSE(c.Mailbox().DatabaseCheckRun());
  EXPECT_FALSE(c.User().AliasKnown());
  EXPECT_FALSE(c.User().PresenceLoginPending());
  for (SessionName name : {SessionName::Alias, SessionName::CorrelPrivate, SessionName::CorrelPhone})
    EXPECT_EQ(c.User().Name(name), "") << static_cast<int>(name);
  EXPECT_EQ(c.TenantText(), "Blue");
  EXPECT_EQ(counters.inboxPollMode, 0);
  EXPECT_EQ(counters.syncRetryCountdown, 0);
  EXPECT_EQ(counters.idleSeconds, 0);
  EXPECT_EQ(counters.secondsCounter, 0);
  // The countdowns start from the intervals of a user who was not idle.
  EXPECT_EQ(counters.inboxCountdown, session::InboxPollInterval(c.Options().m_ServerPollRate, 0));
  c.User().SetName(SessionName::Tenant, {});
}

}  // namespace
