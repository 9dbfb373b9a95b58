// The reading threads: nothing is posted after logout or stop, each update list is posted once to
// the frame and handed on the user-interface thread to the views that exist; the poll intervals.
#include <gtest/gtest.h>

#include "client_mailbox/reading_threads.h"
#include "mailbox_fixture.h"

namespace mailbox_test {
namespace {

using mailbox::Box;
using mailbox::JournalReadingThreads;
using veldra::Ev;

struct FakeViews : mailbox::JournalViews {
  std::vector<HWND> inbox, outbox;
  HWND correspondence = nullptr, deleted = nullptr;
  std::vector<HWND> InboxViews() override { return inbox; }
  std::vector<HWND> OutboxViews() override { return outbox; }
  HWND CorrespondenceView() override { return correspondence; }
  HWND DeletedItemsView() override { return deleted; }
};

class ReadingThreads : public MailboxTest {
 protected:
  // Runs one thread of the box to its end.
  void RunOnce(JournalReadingThreads& threads, Box box) {
    ASSERT_TRUE(box == Box::Inbox ? threads.StartInboxSync() : threads.StartOutboxSync());
    threads.Join();
    EXPECT_FALSE(threads.Running(box));
  }
};

// Logged out before the read, logging out during it, or stopped during it: no update list is
// posted (and after logout nothing at all).
TEST_F(ReadingThreads, NothingIsPostedAfterLogoutOrStop) {
  struct Case {
    const char* name;
    int when;  // 0 logged out before, 1 logout during the read, 2 stop during the read
    std::size_t requests;
  };
  const Case cases[] = {{"logged out before", 0, 0}, {"logout during", 1, 1}, {"stop during", 2, 1}};
  for (const Box box : {Box::Inbox, Box::Outbox}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (box == Box::Inbox ? " inbox" : " outbox"));
      auto session = std::make_shared<mailbox::MailboxSessionState>();
      session->SetUserAddress(kAlice);
      session->SetFirstSyncDone(true);
      session->SetLoggedIn(c.when != 0);
      requests_.clear();
      PostLog().clear();
      files_.clear();
      std::vector<DumpEntry> e = Entries(1, 2, 0);
      if (box == Box::Outbox) e[0].readFlags = 1;
      Script({{e}});
      JournalReadingThreads threads(session, frame_, Requester());
      onRequest_ = [&] {
        if (c.when == 1) session->SetLoggingOut(true);
        if (c.when == 2) threads.RequestStop();
      };
      RunOnce(threads, box);
      onRequest_ = nullptr;
      EXPECT_EQ(requests_.size(), c.requests);
      std::size_t lists = 0;
      for (const Posted& p : Posts(veldra::VeldraMessage()))
        if (p.code == static_cast<WPARAM>(mailbox::kJournalUpdates)) ++lists;
      EXPECT_EQ(lists, 0u);
      if (c.when != 2) { EXPECT_TRUE(Posts(veldra::VeldraMessage()).empty()); }
      EXPECT_EQ(session->DatabaseChecks(), 0);
    }
  }
}

// An inbox list goes to the frame once; the handler gives each entry to the inbox views that
// still have a window and to the correspondence view; the first-sync database check follows.
TEST_F(ReadingThreads, InboxListReachesTheViewsThatExist) {
  session_->SetFirstSyncDone(true);
  std::vector<DumpEntry> e = Entries(1, 2, 0);
  e[1].folder = 7;
  e[1].deletedBy = 2;  // deleted by the recipient: show 0
  Script({{e}});
  JournalReadingThreads threads(session_, frame_, Requester());
  RunOnce(threads, Box::Inbox);
  EXPECT_EQ(session_->BoxListUpdates(), 1);  // no counters yet
  EXPECT_EQ(session_->DatabaseChecks(), 1);
  const auto posts = Posts(veldra::VeldraMessage());
  ASSERT_EQ(UpdateLists().size(), 1u);
  EXPECT_EQ(UpdateLists()[0].box, Box::Inbox);
  EXPECT_EQ(UpdateLists()[0].updates.size(), 2u);
  std::vector<WPARAM> codes;
  for (const Posted& p : posts) codes.push_back(p.code);
  EXPECT_EQ(codes, (std::vector<WPARAM>{static_cast<WPARAM>(Ev::NewMail), static_cast<WPARAM>(mailbox::kJournalUpdates)}));

  FakeViews views;
  HWND live = MakeWindow(), gone = MakeWindow(), corr = MakeWindow();
  views.inbox = {gone, live};
  views.correspondence = corr;
  DestroyWindow(gone);
  PostLog().clear();
  mailbox::DeliverJournalUpdates(UpdateLists()[0], views);
  const auto notices = Posts(veldra::JournalMessage());
  ASSERT_EQ(notices.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    const Posted& n = notices[i];
    EXPECT_EQ(n.to, i % 2 == 0 ? live : corr);
    const bool first = i < 2;
    EXPECT_EQ(n.value, first ? 1001 : 1002);
    EXPECT_EQ(n.code, static_cast<WPARAM>(first ? veldra::JournalEv::Changed : veldra::JournalEv::AddOrUpdate));
    EXPECT_EQ(n.box, directory::kKindInbox);
    EXPECT_EQ(n.detail, first ? 0u : 7u);
  }
  EXPECT_TRUE(Posts(veldra::VeldraMessage()).empty());
}

// An empty inbox list posts nothing and starts no check; an empty outbox list is still posted and
// its delivery reloads the deleted-items view only.
TEST_F(ReadingThreads, EmptyListsPostOnlyTheOutboxReload) {
  session_->SetFirstSyncDone(true);
  session_->SetNewMailCounters({{0, 0, 0}});
  JournalReadingThreads threads(session_, frame_, Requester());
  RunOnce(threads, Box::Inbox);
  EXPECT_TRUE(Posts(veldra::VeldraMessage()).empty());
  EXPECT_EQ(session_->DatabaseChecks(), 0);
  EXPECT_EQ(session_->BoxListUpdates(), 0);

  // This time the frame's handler passes the list on as it arrives.
  FakeViews views;
  HWND outboxView = MakeWindow(), deleted = MakeWindow();
  views.outbox = {outboxView};
  views.deleted = deleted;
  FrameViews() = &views;
  RunOnce(threads, Box::Outbox);
  const auto posts = Posts(veldra::VeldraMessage());
  ASSERT_EQ(posts.size(), 2u);  // the list to the frame, then the reload: no new-mail event
  EXPECT_EQ(posts[0].to, frame_);
  EXPECT_EQ(posts[0].code, static_cast<WPARAM>(mailbox::kJournalUpdates));
  EXPECT_EQ(posts[0].updates, 1u);  // taken and delivered
  EXPECT_EQ(posts[1].to, deleted);
  EXPECT_EQ(posts[1].code, static_cast<WPARAM>(Ev::JournalReload));
  EXPECT_TRUE(Posts(veldra::JournalMessage()).empty());
}

// A second start while a run is going is refused; after it ends the thread starts again.
TEST_F(ReadingThreads, OneRunPerBoxAtATime) {
  std::mutex gate;
  gate.lock();
  onRequest_ = [&] {
    gate.lock();
    gate.unlock();
  };
  JournalReadingThreads threads(session_, frame_, Requester());
  ASSERT_TRUE(threads.StartOutboxSync());
  EXPECT_FALSE(threads.StartOutboxSync());
  EXPECT_TRUE(threads.Running(Box::Outbox));
  gate.unlock();
  threads.Join();
  onRequest_ = nullptr;
  EXPECT_TRUE(threads.StartOutboxSync());
  threads.Join();
  EXPECT_EQ(requests_.size(), 2u);
}

TEST(PollIntervals, ByRateAndIdleness) {
  struct Row {
    int rate;
    unsigned idle;
    int inbox, sync;
  };
  const Row rows[] = {{0, 0, 40, 40},     {1, 0, 60, 60},      {2, 0, 90, 120},     {2, 601, 90, 120},
                      {3, 0, 120, 480},   {3, 600, 120, 480},  {3, 601, 240, 1440}, {4, 0, 240, 720},
                      {4, 601, 480, 2160}, {-1, 601, 240, 1440}, {7, 601, 240, 1440}};
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << "rate " << r.rate << " idle " << r.idle);
    EXPECT_EQ(mailbox::InboxPollInterval(r.rate, r.idle), r.inbox);
    EXPECT_EQ(mailbox::SyncPollInterval(r.rate, r.idle), r.sync);
  }
}

}  // namespace
}  // namespace mailbox_test
