/*
 * Fetches messages for documents that wait for them, matches incoming send reports to pending
 * sends, and acts on database sync notices. A fetch request enters the document in a waiting list,
 * and the arrival of the message empties that list for its id. Reports need the number engine:
 * until it is ready they queue up while one background thread polls for it, and its closing
 * message to the frame has the queue worked off in order. That thread shares only the fields
 * guarded by waitLock_; the lists and the queue have no lock and belong to the thread that calls
 * these methods.
 */
#include "mailbox/received.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "client_framework/services.h"
#include "client_framework/veldra_events.h"
#include "directory/journal_cache.h"
#include "foundation/zyq_client.h"
#include "mailbox/receiving_session.h"
#include "numberconversion/number_conversion_admin.h"
#include "tpxclient/tpx_store_forward.h"
#include "uicommon/address_number.h"
#include "win32/file_system.h"
#include "win32/msgbox.h"
#include "win32/utf.h"
#include "win32/winuser.h"

namespace mailbox {
namespace {

// Not owned. The exported function at the end reads it to find the object that handles sync
// notices.
std::atomic<ReceivedDocuments*> g_receivedDocuments{nullptr};

CZyqClient& ReceivedTrace() {
  static CZyqClient trace("global");
  return trace;
}

// No value means that the query failed, which is not the same as zero bytes free.
std::optional<std::uint64_t> ReceivedFreeSpace(const std::string& folder) {
  const std::u16string wide = win32::Utf8ToUtf16(folder);
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(reinterpret_cast<LPCWSTR>(wide.c_str()), &available, nullptr, nullptr)) return std::nullopt;
  return available.QuadPart;
}

bool ReceivedFetch(const std::string& address, std::uint32_t mid) {
  return APL_FetchDocument(address.c_str(), 0, mid) == 1;
}

bool ReceivedEngineStarted() { return Vo::NumberConversion::NumberConversionAdmin::IsSingletonCreated(); }

HWND ReceivedFrameWindow() {
  client::MainFrameServices* frame = client::MainFrame();
  return frame ? frame->Window() : nullptr;
}

void ReceivedPostCommand(HWND to, UINT command) {
  if (to) PostMessageW(to, WM_COMMAND, command, 0);
}

// An address in the form the report matching compares: the number of a telephony address
// normalised for the user's location (any other address, or a number the engine cannot
// convert, unchanged).
std::string ReceivedComparableAddress(const std::string& address, const std::string& user) {
  CString text(address.c_str());
  NormalizeAddressNumber(u"GUI", text, CString(user.c_str()));
  return CStringA(text).GetString();
}

}  // namespace

ReceivedDocuments::ReceivedDocuments(ReceivedHost& host) : host_(host) {}

ReceivedDocuments::~ReceivedDocuments() {
  Stop();
  // Clears the global pointer only if it still names this object, so one installed later stays in
  // place. The exchange needs a variable it can write to, hence the copy of this.
  ReceivedDocuments* self = this;
  g_receivedDocuments.compare_exchange_strong(self, nullptr);
}

void ReceivedDocuments::SetFreeSpaceQuery(FreeSpaceQuery query) { freeSpace_ = std::move(query); }
void ReceivedDocuments::SetFetchSender(FetchSender sender) { fetch_ = std::move(sender); }
// The wait thread copies the readiness check and the pause, so replacing them needs waitLock_.
void ReceivedDocuments::SetEngineReady(std::function<bool()> ready) {
  std::lock_guard g(waitLock_);
  engineReady_ = std::move(ready);
}
void ReceivedDocuments::SetPause(Pause pause) {
  std::lock_guard g(waitLock_);
  pause_ = std::move(pause);
}
void ReceivedDocuments::SetLogSink(std::function<void(const std::string&)> sink) {
  std::lock_guard g(waitLock_);
  sink_ = std::move(sink);
}

// Formats a line of at most 511 characters; longer ones are cut. It goes to the trace through
// "%s", so that a percent sign in a message text is not read as a format again.
void ReceivedDocuments::Emit(bool error, const char* format, va_list args) {
  char line[512];
  std::vsnprintf(line, sizeof line, format, args);
  if (error)
    ReceivedTrace().error("%s", line);
  else
    ReceivedTrace().info("%s", line);
  std::function<void(const std::string&)> sink;
  {
    // The sink is copied under the lock and called without it, so a sink may replace itself.
    std::lock_guard g(waitLock_);
    sink = sink_;
  }
  if (sink) sink(line);
}
void ReceivedDocuments::Log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Emit(false, format, args);
  va_end(args);
}
void ReceivedDocuments::LogError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Emit(true, format, args);
  va_end(args);
}

// ---- Fetching ----------------------------------------------------------------------------------

bool ReceivedDocuments::FetchDocument(const directory::JRNREC& record, bool noListing, WaitingDocument* requester) {
  const std::uint32_t mid = record.mid();
  Log("Want fetching mid %d", static_cast<int>(mid));
  // A request for a message that is already on its way joins that fetch: the document is listed
  // once and is served when the message arrives. With noListing it is not listed. Without a
  // requester neither list is touched.
  if (requester) {
    const bool fetching = std::find(fetchList_.begin(), fetchList_.end(), requester->Mid()) != fetchList_.end();
    if (!noListing && std::find(waiting_.begin(), waiting_.end(), requester) == waiting_.end())
      waiting_.push_back(requester);
    if (fetching) {
      Log("Not fetching mid %d, because already fetching", static_cast<int>(mid));
      return true;
    }
  }
  if (mid == 0) {
    Log("Not fetching mid %d, because already fetching", static_cast<int>(mid));
    return true;
  }

  ReceivingSession* session = InstalledReceivingSession();
  const std::string folder = session ? session->InboundFolder() : std::string();
  // Computed in 64 bits: the stored file may need three times the message's size.
  const std::uint64_t needed = 3ull * record.u32(directory::jrn::kSize) + kFetchSpareBytes;
  const std::optional<std::uint64_t> available = freeSpace_ ? freeSpace_(folder) : ReceivedFreeSpace(folder);
  if (!available) ReceivedTrace().warning("free space of '%s' unknown; fetching mid %u", folder.c_str(), mid);
  // Only a known shortage stops the fetch; when the free space is unknown the fetch goes ahead
  // with a warning. On a shortage the document is taken off the list, and the log-off command is
  // posted once the user has closed the message box.
  if (available && *available < needed) {
    std::erase(waiting_, requester);
    char text[512];
    std::snprintf(text, sizeof text,
                  "There is not enough free disk space on drive '%s'.\nPlease clear some space on this drive.\n"
                  "You will be logged off.",
                  folder.c_str());
    const std::u16string wide = win32::Utf8ToUtf16(text);
    HWND frame = ReceivedFrameWindow();
    MessageBoxW(frame, reinterpret_cast<LPCWSTR>(wide.c_str()), nullptr, MB_OK | MB_ICONERROR);
    ReceivedPostCommand(frame, kCmdLogOff);
    return false;
  }

  // Entered before the request is sent, so further requests for this message count as already
  // fetching; a failed send takes it out again.
  if (requester) fetchList_.push_back(mid);
  Log("Fetching mid %d", static_cast<int>(mid));
  const std::string address = session ? session->UserAddress() : std::string();
  const bool sent = fetch_ ? fetch_(address, mid) : ReceivedFetch(address, mid);
  if (!sent && requester) {
    // Nothing will arrive: a later request must ask again, and the requester is told now.
    if (auto it = std::find(fetchList_.begin(), fetchList_.end(), mid); it != fetchList_.end()) fetchList_.erase(it);
    std::erase(waiting_, requester);
  }
  return sent;
}

void ReceivedDocuments::PrivReceiveFetchedDocument(const t_send& record) {
  const std::uint32_t mid = record.mid();
  const std::string path = record.filename();
  // A path that starts with two backslashes is refused before anything is recorded or opened.
  if (path.rfind("\\\\", 0) == 0) {
    MessageBoxW(ReceivedFrameWindow(), u"Error in tpx", u"", MB_OK);
    return;
  }
  // The file is recorded before any document opens the message.
  if (ReceivingSession* session = InstalledReceivingSession()) session->SetMidFile(mid, path);
  Log("PrivReceiveFetchedDocument");

  if (WaitingDocument* preview = host_.PreviewDocument(mid)) preview->OpenFetched(record);

  // Taken off before the waiting documents open, so if one of them asks for this message again,
  // the request is really sent.
  if (auto it = std::find(fetchList_.begin(), fetchList_.end(), mid); it != fetchList_.end()) fetchList_.erase(it);

  // Taken out first: a document's open step may close another one, which then forgets itself.
  std::vector<WaitingDocument*> arrived;
  // Moves the documents for this message out in the order they were listed; erase returns the next
  // position, so the iterator advances by hand only when a document stays.
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    if ((*it)->Mid() == mid) {
      arrived.push_back(*it);
      it = waiting_.erase(it);
    } else {
      ++it;
    }
  }
  for (WaitingDocument* document : arrived) {
    Log("PrivReceiveFetchedDocument %d", static_cast<int>(mid));
    // A document that waits for attachments is already open and is only reloaded, and only when a
    // file name came with the record.
    if (!document->WaitsForAttachments())
      document->OpenFetched(record);
    else if (!path.empty())
      document->ReloadFetched(record);
  }
}

// The waiting list holds plain pointers, so a document must be removed here before it is
// destroyed.
void ReceivedDocuments::ForgetDocument(WaitingDocument* document) { std::erase(waiting_, document); }

// ---- Reports -----------------------------------------------------------------------------------

void ReceivedDocuments::PrivReceiveReport(const t_send& report) {
  const std::uint32_t mid = report.mid();
  Log("PrivReceiveReport, Mid %d", static_cast<int>(mid));
  // When the outbox already holds this message and a view shows it, there is no local entry left
  // to replace and the report is done.
  if (directory::JournalMapHolds(directory::JournalMap::Outbox, mid)) {
    Log("Journal change entry '%d'!", static_cast<int>(mid));
    const bool shown = host_.UpdateOutboxViews(mid);
    host_.SetJournalChangeHint(4);
    if (shown) {
      Log("PrivReceiveReport already found, Mid %d", static_cast<int>(mid));
      return;
    }
  }
  // A report behind held ones waits too, so that every report meets the jobs in its turn.
  std::function<bool()> ready;
  {
    std::lock_guard g(waitLock_);
    ready = engineReady_;
  }
  // The engine is asked only when nothing is held. Otherwise a new report could overtake older
  // ones and take a pending send that belongs to one of them.
  if (held_.empty() && (ready ? ready() : ReceivedEngineStarted())) {
    MatchReport(report);
    return;
  }
  // The queue keeps its own copy, so the caller's record need not outlive this call.
  held_.push_back(report);
  StartEngineWait();
}

// Turns the first pending send whose recipient equals the report's recipient or original recipient
// into a regular outbox entry. Addresses are normalised first, so two spellings of one number can
// match. With no session or no match nothing changes.
void ReceivedDocuments::MatchReport(const t_send& report) {
  ReceivingSession* session = InstalledReceivingSession();
  if (!session) return;
  const std::string user = session->UserName();
  const std::string first = ReceivedComparableAddress(report.text(tsend_offset::kRecipient, tsend_offset::kAddressSize), user);
  const std::string second =
      ReceivedComparableAddress(report.text(tsend_offset::kOrgRecipient, tsend_offset::kAddressSize), user);

  // Held in an optional so that it can be released before the function ends: removing the pending
  // send and storing the entry happen under one lock, and the host is called without it.
  std::optional<directory::JournalMapLock> outbox(std::in_place, directory::JournalMap::Outbox);
  for (const PendingSend& job : session->PendingSends()) {
    const std::string address =
        ReceivedComparableAddress(job.record.text(tsend_offset::kRecipient, tsend_offset::kAddressSize), user);
    if (address != first && address != second) continue;
    directory::JRNREC entry;
    entry.set_kind(directory::kKindOutbox);
    std::memcpy(entry.entry(), report.bytes.data(), t_send::kSize);
    // The entry takes its contents from the report but keeps the file name of the local send.
    std::memcpy(entry.entry() + tsend_offset::kFilename, job.record.field(tsend_offset::kFilename),
                tsend_offset::kFilenameSize);
    Log("Deleting outgoing local-mid %u", job.localMid);
    session->RemovePendingSend(job.localMid);
    directory::PutJournalEntry(directory::JournalMap::Outbox, entry);
    outbox.reset();
    Log("Change local entry localmid (still not found): '%d', Mid: '%d'", static_cast<int>(job.localMid),
        static_cast<int>(report.mid()));
    host_.ReplaceLocalEntry(job.localMid, report);
    return;
  }
}

void ReceivedDocuments::StartEngineWait() {
  std::lock_guard g(waitLock_);
  // The thread stays joinable after it has finished, until OnNumberEngineWaitEnded joins it, so no
  // second one starts while its closing message is under way.
  if (waiter_.joinable()) return;  // one wait serves every held report
  stopWait_ = false;
  // Taken here: the frame's services are the user-interface thread's.
  HWND frame = ReceivedFrameWindow();
  waiter_ = std::thread([this, frame] {
    bool ready = false;
    for (int attempt = 0; attempt < kEngineTries; ++attempt) {
      // Copied under the lock and called outside it, so a slow check does not block the setters or
      // a stop.
      std::function<bool()> check;
      {
        std::lock_guard g2(waitLock_);
        if (stopWait_) return;
        check = engineReady_;
      }
      // Leaves the loop as soon as the engine is ready. When every try fails, ready stays false
      // and the frame is told so with 0.
      if ((ready = check ? check() : ReceivedEngineStarted())) break;
      if (!PauseOrStop(kEngineTryPause)) return;
    }
    {
      // Looks at the stop flag once more, so that a wait stopped during the last check posts no
      // message.
      std::lock_guard g2(waitLock_);
      if (stopWait_) return;
    }
    if (frame) veldra::PostVeldra<veldra::Ev::NumberEngineWaitEnded>(frame, ready ? 1 : 0);
  });
}

// Returns true when the full pause has passed and the wait may go on, and false when it was
// stopped.
bool ReceivedDocuments::PauseOrStop(std::chrono::milliseconds pause) {
  Pause injected;
  {
    std::lock_guard g(waitLock_);
    injected = pause_;
  }
  // An installed pause replaces the timed wait and can end the polling itself by returning false;
  // a stop counts even if it returned true.
  if (injected) {
    const bool goOn = injected(pause);
    std::lock_guard g(waitLock_);
    return goOn && !stopWait_;
  }
  std::unique_lock lock(waitLock_);
  // wait_for returns the predicate's value, true when stopped, hence the negation. The predicate
  // also covers wake-ups without cause and a stop set before the wait began.
  return !waitChanged_.wait_for(lock, pause, [this] { return stopWait_; });
}

// The flag is set under the lock, so the thread cannot miss it between testing and falling asleep.
// The join comes after the lock is released, because the thread needs that lock to finish.
void ReceivedDocuments::JoinEngineWait() {
  {
    std::lock_guard g(waitLock_);
    stopWait_ = true;
  }
  waitChanged_.notify_all();
  if (waiter_.joinable()) waiter_.join();
}

// Joins first, which frees the thread slot for a later wait. The reports are then matched in order
// of arrival, or each is logged as an error and dropped when the engine never came.
void ReceivedDocuments::OnNumberEngineWaitEnded(bool ready) {
  JoinEngineWait();
  std::deque<t_send> reports;
  // Emptied before matching, so that a report coming in during the loop is not held back by those
  // being handled.
  reports.swap(held_);
  for (const t_send& report : reports) {
    if (ready)
      MatchReport(report);
    else
      LogError("PrivReceiveReport error, Mid %d : NumberConversionAdmin::GetInst() == NULL",
               static_cast<int>(report.mid()));
  }
}

// Reports still held are discarded without matching.
void ReceivedDocuments::Stop() {
  JoinEngineWait();
  held_.clear();
}

// ---- Database notices --------------------------------------------------------------------------

int ReceivedDocuments::PrivDbSync(int kind, const std::string& name) {
  // Kind 1 names a database, while kinds 2 and 3 stand for the inbound and outbound side of the
  // mailbox database. A notice for an unknown name, or without a session, sets no flag but still
  // goes through the steps at the end.
  DbSyncFlags& flags = SyncFlags();
  const auto logFlags = [&](int step) {
    Log("PrivDbSync %d: PhoneDb %d, InboundDb %d, OutbountDb %d, CorrelPriv %d, Correl %d, CorrelSys %d", step,
        flags.IsSet(SyncedDb::Phone), flags.IsSet(SyncedDb::Inbound), flags.IsSet(SyncedDb::Outbound),
        flags.IsSet(SyncedDb::Private), flags.IsSet(SyncedDb::Correl), flags.IsSet(SyncedDb::System));
  };
  Log("PrivDbSync 0: %d '%s'", kind, name.c_str());
  logFlags(1);

  ReceivingSession* session = InstalledReceivingSession();
  HWND frame = ReceivedFrameWindow();
  const auto postToDatabaseWindows = [&](UINT command) {
    for (HWND window : host_.DatabaseWindows()) ReceivedPostCommand(window, command);
  };
  if (session && kind == 1) {
    if (name == session->SystemDatabaseName()) {
      flags.Set(SyncedDb::System);
      if (frame) veldra::PostVeldra<veldra::Ev::SystemDbSynced>(frame);
    } else if (name == session->CorrelDatabaseName()) {
      flags.Set(SyncedDb::Correl);
      Log("SYNCED DB");
      refreshCountdown_ = 1;
      postToDatabaseWindows(kCmdCorrelDbSynced);
    } else if (name == session->PrivateDatabaseName()) {
      flags.Set(SyncedDb::Private);
      refreshCountdown_ = 1;
      postToDatabaseWindows(kCmdPrivateDbSynced);
    } else if (name == session->PhoneDatabaseName()) {
      flags.Set(SyncedDb::Phone);
      // One-shot: the flag swallows a single phone notice and clears itself; the database still
      // counts as synced.
      if (ignoreNextPhoneSync_)
        ignoreNextPhoneSync_ = false;
      else
        ReceivedPostCommand(frame, kCmdPhoneDbSynced);
    }
  } else if (session && (kind == 2 || kind == 3) && name == session->MailboxDatabaseName()) {
    flags.Set(kind == 2 ? SyncedDb::Inbound : SyncedDb::Outbound);
    // After the first sync each notice starts a new read of its box. Before that, the block
    // further down starts each box once.
    if (flags.firstSync) {
      if (kind == 2)
        host_.StartInboxThread();
      else
        host_.StartOutboxThread();
    }
  }
  logFlags(2);
  host_.ResetProgressAnimation();

  if (!flags.firstSync) {
    host_.OnCorrelSysSynced();
    host_.OnCorrelPhoneSynced();
    // exchange returns the old value, so only the first pass that finds the flag set starts the
    // thread, even if two passes run together.
    if (flags.IsSet(SyncedDb::Inbound) && !flags.inboxThreadStarted.exchange(true)) host_.StartInboxThread();
    if (flags.IsSet(SyncedDb::Outbound) && !flags.outboxThreadStarted.exchange(true)) host_.StartOutboxThread();
    if (flags.IsSet(SyncedDb::Correl) && !flags.correlStepDone) {
      host_.RefreshContactLists();
      flags.correlStepDone = true;
    }
    if (session && !session->AliasKnown() && host_.SystemDatabaseLoaded() && flags.correlStepDone) {
      session->SetCtiJournal(true);
      // Asked again because the call before may have made the alias known; only then are the two
      // syncs started.
      if (session->AliasKnown()) {
        session->SyncCorrelPrivate();
        session->SyncCorrelPhone();
      }
    }
    // Runs when one database is still missing. A synced Correl would have set correlStepDone just
    // above, so the missing one is Correl: with six databases this happens at a count of five, and
    // its sync is then requested.
    if (session && !flags.correlStepDone && flags.SyncedDbCount() + 1 == DbSyncFlags::DbCount()) {
      host_.RefreshContactLists();
      session->SyncCorrel();
    }
    // The exchange lets FirstSyncDone be posted at most once per first sync; the flag is set even
    // when there is no frame to tell.
    if (flags.AllSynced() && !flags.firstSync.exchange(true) && frame)
      veldra::PostVeldra<veldra::Ev::FirstSyncDone>(frame);
  }
  ReceivedPostCommand(frame, kCmdDbProgressStep);
  return 1;
}

// Stores the pointer without taking ownership; null uninstalls.
void InstallReceivedDocuments(ReceivedDocuments* received) { g_receivedDocuments = received; }

}  // namespace mailbox

// Entry point for sync notices: returns 0 when no object is installed and otherwise the handler's
// result. A null name is passed on as an empty one.
int APL_PrivDbSync(int kind, const char* name) {
  mailbox::ReceivedDocuments* received = mailbox::g_receivedDocuments.load();
  return received ? received->PrivDbSync(kind, name ? name : "") : 0;
}
