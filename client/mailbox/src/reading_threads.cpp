// The inbox and outbox reading threads and the delivery of their update lists.
#include "client_mailbox/reading_threads.h"

#include <utility>

#include "client_framework/ui_thread.h"
#include "directory/journal_cache.h"
#include "directory/journal_record.h"
#include "foundation/zyq_client.h"
#include "win32/message.h"
#include "win32/window.h"

namespace mailbox {
namespace {

CZyqClient& ThreadTrace() {
  static CZyqClient trace("global");
  return trace;
}

int ThreadSlot(Box box) { return box == Box::Inbox ? 0 : 1; }

struct PollRow {
  int inbox, sync;
};
// Base intervals per rate. A rate without a case of its own, 3 among them, gets the default row of
// 120 and 480.
PollRow PollRowOf(int rate) {
  switch (rate) {
    case 0: return {40, 40};
    case 1: return {60, 60};
    case 2: return {90, 120};
    case 4: return {240, 720};
    default: return {120, 480};
  }
}
// Exactly 600 does not count as idle yet. Rates 0 to 2 never slow down; the cast makes a negative
// rate a large number, so it counts as above 2.
bool PollIdle(int rate, unsigned idle) { return idle > 600 && static_cast<unsigned>(rate) > 2; }

}  // namespace

// Idle time doubles the inbox interval and triples the sync interval: rate 4 with idle 700 gives
// 480 here and 2160 below, against 240 and 720 when active.
int InboxPollInterval(int rate, unsigned idle) { return PollRowOf(rate).inbox * (PollIdle(rate, idle) ? 2 : 1); }
int SyncPollInterval(int rate, unsigned idle) { return PollRowOf(rate).sync * (PollIdle(rate, idle) ? 3 : 1); }

// Tells each open view of the box about each changed message, from the user-interface thread.
// Inbox changes also go to the correspondence view, while an outbox list ends with one reload of
// the deleted-items view, even when it holds no updates.
void DeliverJournalUpdates(const JournalUpdateList& list, JournalViews& views) {
  client::CheckUiThread("DeliverJournalUpdates");
  const bool inbox = list.box == Box::Inbox;
  const std::uint32_t kind = inbox ? directory::kKindInbox : directory::kKindOutbox;
  const std::vector<HWND> targets = inbox ? views.InboxViews() : views.OutboxViews();
  const auto notify = [&](HWND view, const JrnUpdateInfo& u) {
    // A view may have been closed since its handle was stored, so dead handles are passed over.
    if (!view || !IsWindow(view)) return;
    // Each post gets a notice of its own, because the notice is handed over with the message.
    veldra::PostJournal(view, u.show ? veldra::JournalEv::Changed : veldra::JournalEv::AddOrUpdate,
                        std::make_unique<veldra::JournalNotice>(veldra::JournalNotice{u.mid, kind, u.folder}));
  };
  for (const JrnUpdateInfo& u : list.updates) {
    for (HWND view : targets) notify(view, u);
    if (inbox) notify(views.CorrespondenceView(), u);
  }
  if (!inbox) {
    HWND deleted = views.DeletedItemsView();
    if (deleted && IsWindow(deleted)) veldra::PostVeldra<veldra::Ev::JournalReload>(deleted, 0);
  }
}

// Takes the list back out of the message parameter and owns it from here, so it is freed on
// return. False means that there was no list to take.
bool OnJournalUpdates(LPARAM lParam, JournalViews& views) {
  const std::unique_ptr<JournalUpdateList> list = veldra::TakeVeldra<kJournalUpdates>(lParam);
  if (!list) return false;
  DeliverJournalUpdates(*list, views);
  return true;
}

// The event messages are registered here, before a thread can be started that posts one.
JournalReadingThreads::JournalReadingThreads(std::shared_ptr<MailboxSession> session, HWND frame,
                                             JournalDumpRequester requester)
    : session_(std::move(session)), frame_(frame), requester_(std::move(requester)) {
  veldra::RegisterEventMessages();
}

// The threads run on this object, so they must have ended before its members go away.
JournalReadingThreads::~JournalReadingThreads() {
  RequestStop();
  Join();
}

bool JournalReadingThreads::StartInboxSync() { return Start(Box::Inbox); }
bool JournalReadingThreads::StartOutboxSync() { return Start(Box::Outbox); }

bool JournalReadingThreads::Running(Box box) const { return running_[ThreadSlot(box)]; }

// Only raises the flag; a read in progress runs to its end and then drops its result. Nothing here
// lowers the flag again, so Start refuses from then on.
void JournalReadingThreads::RequestStop() { stop_ = true; }

// Holding the lock keeps Start from replacing a thread during the join. Run does not take this
// lock, so the threads can finish while it is held.
void JournalReadingThreads::Join() {
  std::lock_guard g(lock_);
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
}

// Allows one run per box at a time and returns false when one is active or a stop was requested.
bool JournalReadingThreads::Start(Box box) {
  std::lock_guard g(lock_);
  const int slot = ThreadSlot(box);
  if (running_[slot] || stop_) return false;
  // A finished thread stays joinable until it is joined, and assigning over a joinable std::thread
  // would terminate the program.
  if (threads_[slot].joinable()) threads_[slot].join();  // the previous run has ended
  // Set before the thread exists; set afterwards, it could overwrite the false that a quick run
  // has already stored.
  running_[slot] = true;
  threads_[slot] = std::thread([this, box] { Run(box); });
  return true;
}

void JournalReadingThreads::Run(Box box) {
  if (box == Box::Inbox) InboxSyncThread();
  else OutboxSyncThread();
  // Stands here so that each early return in the two thread functions still frees the slot.
  running_[ThreadSlot(box)] = false;
}

// Reads the inbox updates under the map lock and hands them to the frame after the lock is
// released. Login is checked before the read and again after it, since the user may log off while
// it waits or reads.
void JournalReadingThreads::InboxSyncThread() {
  // The session stays alive for this run even when the login is reset meanwhile.
  const std::shared_ptr<MailboxSession> session = session_;
  BoxReader reader(session, frame_, requester_);
  auto list = std::make_unique<JournalUpdateList>();
  list->box = Box::Inbox;
  bool read;
  {
    ThreadTrace().info("InboxSyncThread() wait");
    directory::JournalMapLock lock(directory::JournalMap::Inbox);
    ThreadTrace().info("InboxSyncThread() doing");
    if (!session->LoggedIn() || session->LoggingOut()) {
      ThreadTrace().info("Inbox read stopped for log off");
      return;
    }
    // With no counters yet, the box list is loaded first.
    if (session->NewMailCounters().empty()) {
      ThreadTrace().info("InboxSyncThread(): empty m_boxmails");
      session->UpdateBoxList();
    }
    read = reader.ReadBoxUpdates(kListInbox, list->updates);
  }
  if (read) {
    if (!session->LoggedIn() || session->LoggingOut()) return;
    if (stop_) {
      ThreadTrace().info("Inbox filling stopped for shutdown 0");
      return;
    }
  }
  // Remembered now, because posting moves the list away and leaves the pointer null for the test
  // that follows.
  const bool any = !list->updates.empty();
  if (read && any && frame_) veldra::PostVeldra<kJournalUpdates>(frame_, std::move(list));
  // A read cut short by logout starts no check either.
  if (read && any && session->FirstSyncDone()) session->StartDatabaseCheck();
}

void JournalReadingThreads::OutboxSyncThread() {
  const std::shared_ptr<MailboxSession> session = session_;
  BoxReader reader(session, frame_, requester_);
  auto list = std::make_unique<JournalUpdateList>();
  list->box = Box::Outbox;
  {
    ThreadTrace().info("OutboxSyncThread() wait");
    directory::JournalMapLock lock(directory::JournalMap::Outbox);
    ThreadTrace().info("OutboxSyncThread() doing");
    if (!session->LoggedIn() || session->LoggingOut()) {
      ThreadTrace().info("OUTBOX READ STOPPED FOR LOG OFF");
      return;
    }
    // A failed read posts nothing, unlike a successful one that found no updates.
    if (!reader.ReadBoxUpdates(kListOutbox, list->updates)) return;
  }
  if (!session->LoggedIn() || session->LoggingOut()) return;
  if (stop_) {
    ThreadTrace().info("Outbox filling stopped for shutdown 0");
    return;
  }
  // Posted even when empty: the deleted-items view reloads after every outbox read.
  if (frame_) veldra::PostVeldra<kJournalUpdates>(frame_, std::move(list));
}

}  // namespace mailbox
