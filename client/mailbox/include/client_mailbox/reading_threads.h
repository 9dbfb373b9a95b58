// The main frame's journal logic: the inbox and outbox reading threads started on a change
// notice of the user's journal, the hand-over of their update lists to the views, and the
// poll intervals of the session.
//
// A thread reads the updates of its box under the box's mutex and posts its update list once to
// the main window ("VELDRA!" kJournalUpdates); the frame's handler, on the user-interface thread,
// hands every entry to the journal views that exist at that moment (DeliverJournalUpdates). The
// threads keep the session by shared ownership and stop cooperatively: the stop flag and the
// session's logout state are checked between steps, and nothing is posted after either.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "client_framework/veldra_events.h"
#include "client_mailbox/box_reader.h"
#include "client_mailbox/mailbox_session.h"

namespace mailbox {

// The update list of one run of a reading thread.
struct JournalUpdateList {
  Box box = Box::Inbox;
  std::vector<JrnUpdateInfo> updates;
};

// "VELDRA!" code of a posted update list (the frame takes it with veldra::TakeVeldra).
inline constexpr veldra::Ev kJournalUpdates = veldra::Ev::JournalUpdates;

}  // namespace mailbox

namespace veldra {
template <>
struct EvPayload<mailbox::kJournalUpdates> {
  using type = mailbox::JournalUpdateList;
};
}  // namespace veldra

namespace mailbox {

// What the frame knows of its journal views, asked on the user-interface thread.
class JournalViews {
 public:
  virtual ~JournalViews() = default;
  virtual std::vector<HWND> InboxViews() = 0;
  virtual std::vector<HWND> OutboxViews() = 0;
  // The active view of the correspondence frame, null when there is none.
  virtual HWND CorrespondenceView() = 0;
  // The active view of the deleted-items journal frame, null when there is none.
  virtual HWND DeletedItemsView() = 0;
};

// The frame's handler of kJournalUpdates: each entry to every inbox (outbox) view that still has
// its window, and to the correspondence view for the inbox ("VELDRAJOURNAL!" code 2 for a shown
// entry, else 1, with {mid, 41 or 42, folder}); after an outbox list the deleted-items view gets
// "VELDRA!" 75.
void DeliverJournalUpdates(const JournalUpdateList& list, JournalViews& views);
// The frame's dispatcher entry for kJournalUpdates: takes the posted list and delivers it; false
// when lParam carries no list.
bool OnJournalUpdates(LPARAM lParam, JournalViews& views);

class JournalReadingThreads {
 public:
  // Made on the user-interface thread: `frame` is the main window the lists are posted to.
  JournalReadingThreads(std::shared_ptr<MailboxSession> session, HWND frame, JournalDumpRequester requester = nullptr);
  // Stops and joins both threads.
  ~JournalReadingThreads();
  JournalReadingThreads(const JournalReadingThreads&) = delete;
  JournalReadingThreads& operator=(const JournalReadingThreads&) = delete;

  // Start the thread of a box unless its previous run is still going (false then).
  bool StartInboxSync();
  bool StartOutboxSync();
  bool Running(Box box) const;
  // Sets the stop flag (program or login ending); running threads end at their next check.
  void RequestStop();
  // Waits for both threads to end.
  void Join();

  // The thread bodies (run on the worker threads; public for tests that run them in place).
  void InboxSyncThread();
  void OutboxSyncThread();

 private:
  bool Start(Box box);
  void Run(Box box);
  std::shared_ptr<MailboxSession> session_;
  HWND frame_;
  JournalDumpRequester requester_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_[2] = {false, false};
  std::mutex lock_;
  std::thread threads_[2];
};

// The poll intervals in seconds by the ServerPollRate setting and the idle seconds of the user:
// 0: 40/40, 1: 60/60, 2: 90/120, 4: 240/720, other: 120/480; above 600 idle seconds with a rate
// above 2 (compared unsigned) the inbox interval doubles and the synchronisation one triples.
int InboxPollInterval(int serverPollRate, unsigned idleSeconds);
int SyncPollInterval(int serverPollRate, unsigned idleSeconds);

}  // namespace mailbox
