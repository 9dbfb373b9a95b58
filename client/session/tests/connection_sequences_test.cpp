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

}  // namespace
