// The session object serves the mailbox code: one set of synchronisation flags (the notices set
// them, the polling code reads them), and the mailbox sessions answer from the session object.
#include <gtest/gtest.h>

#include "client_mailbox/mailbox_session.h"
#include "client_session/connection.h"
#include "fresh_session.h"
#include "mailbox/receiving_session.h"

TEST(ConnectionMailbox, NoticesAndPollingShareTheSyncFlags) {
  const FreshSession fresh;
  Connection& c = Connection::Instance();
  mailbox::SyncFlags().Reset();
  EXPECT_EQ(c.SyncedDbCount(), 0);
  // Each row pairs the notice side's name for a database with the polling side's name for the same
  // one. The two enums spell them differently, as with Inbound and Inbox, so a wrong pairing shows
  // up only here.
  const struct {
    mailbox::SyncedDb notice;
    SyncDb polled;
  } pairs[] = {{mailbox::SyncedDb::System, SyncDb::CorrelSys},  {mailbox::SyncedDb::Correl, SyncDb::Correl},
               {mailbox::SyncedDb::Private, SyncDb::CorrelPrivate}, {mailbox::SyncedDb::Phone, SyncDb::CorrelPhone},
               {mailbox::SyncedDb::Inbound, SyncDb::Inbox},     {mailbox::SyncedDb::Outbound, SyncDb::Outbox}};
  int set = 0;
  for (const auto& p : pairs) {
    // Cleared through the polling side and read through the notice side, then the reverse below,
    // so both directions of the sharing are checked.
    SyncFlag(p.polled) = 0;  // the request is out
    EXPECT_FALSE(mailbox::SyncFlags().IsSet(p.notice));
    mailbox::SyncFlags().Set(p.notice);  // its notice came
    EXPECT_EQ(SyncFlag(p.polled).load(), 1);
    // The count must rise by exactly one per row, reaching 6. If two rows led to the same flag,
    // the second would clear and set it again and the count would lag behind.
    EXPECT_EQ(c.SyncedDbCount(), ++set);
  }
  EXPECT_TRUE(c.AllSynced());
  // Having every database synchronised does not by itself mark the first synchronisation done;
  // that is a separate flag, which Reset clears along with the others.
  EXPECT_FALSE(c.FirstSyncDone());
  mailbox::SyncFlags().firstSync = true;
  EXPECT_TRUE(c.FirstSyncDone());
  mailbox::SyncFlags().Reset();
  EXPECT_FALSE(c.FirstSyncDone());
  EXPECT_EQ(c.SyncedDbCount(), 0);
}

TEST(ConnectionMailbox, MailboxSessionsAnswerFromTheSessionObject) {
  const FreshSession fresh;
  Connection& c = Connection::Instance();
  c.SetLoginNames("TESTSRV", "ALICE");
  const std::shared_ptr<mailbox::MailboxSession> box = mailbox::Session();
  mailbox::ReceivingSession* receiving = mailbox::InstalledReceivingSession();
  ASSERT_TRUE(box && receiving);
  EXPECT_EQ(box->UserAddress(), "ZVK:TESTSRV/ALICE");
  EXPECT_EQ(box->SettingsFile(), c.UserSettingsFile());
  EXPECT_EQ(receiving->MailboxDatabaseName(), "ZVK:TESTSRV/ALICE");
  EXPECT_EQ(receiving->CorrelDatabaseName(), c.Correl());
  EXPECT_EQ(receiving->SystemDatabaseName(), c.CorrelSys());

  LOCALT_SEND job;
  // The job is added on the session object, then listed through both mailbox sessions and removed
  // through one of them. The second removal returns false because the id is already gone.
  job.mid = 4711;
  job.record[0] = 0x5A;
  c.AddPendingSend(job);
  ASSERT_EQ(box->PendingSendIds(), std::vector<std::uint32_t>{4711});
  const std::vector<mailbox::PendingSend> pending = receiving->PendingSends();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].record.bytes[0], 0x5A);
  EXPECT_TRUE(receiving->RemovePendingSend(4711));
  EXPECT_FALSE(receiving->RemovePendingSend(4711));
  EXPECT_TRUE(box->PendingSendIds().empty());

  // Each entry is folder id, count, previous count: {256, 5, 0} reads back as folder 256 with 5,
  // and {0, 2, 1} gives previous 1.
  box->SetNewMailCounters({{0, 2, 1}, {256, 5, 0}});
  const std::vector<BOX_NEW_MAILS> counters = c.NewMailCounters();
  ASSERT_EQ(counters.size(), 2u);
  EXPECT_EQ(counters[1].folderId, 256);
  EXPECT_EQ(counters[1].count, 5);
  EXPECT_EQ(box->NewMailCounters()[0].previous, 1u);
}
