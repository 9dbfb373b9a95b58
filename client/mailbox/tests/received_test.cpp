// The frame's handling of fetched documents, reports and database notices, against a recording
// frame, a fake session and fake waiting windows: the free-space rule of fetching, two windows
// waiting for one message, the first-in-first-out matching of reports with the wait for the
// number conversion engine off the user-interface thread, and the synchronisation flags.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client_framework/veldra_events.h"
#include "client_doubles/recording_services.h"
#include "dba/user_settings_cache.h"
#include "directory/journal_cache.h"
#include "mailbox/received.h"
#include "mailbox/receiving_session.h"
#include "receiving_session_fake.h"
#include "win32/msgbox.h"
#include "win32/utf.h"
#include "win32/winuser.h"

namespace {

using mailbox::PendingSend;
using mailbox::ReceivedDocuments;
using mailbox::SyncedDb;

using mailbox_test::FakeReceivingSession;

// Drives a ReceivedDocuments object through the frame's calls and checks it by what the doubles
// recorded. ReceivedTest connects its outside contacts to recorders: log lines, fetch requests,
// free-space queries and message boxes land in vectors, host and session calls in the fakes, and
// posts stay in a real window queue until TakePosts drains them. Tests set the answers, such as
// free_, fetchResult_ and the pending jobs, before the call they affect. Synchronisation flags and
// journal maps live outside the fixture, so it resets them around each test.
class FakeHost : public mailbox::ReceivedHost {
 public:
  mailbox::WaitingDocument* PreviewDocument(std::uint32_t mid) override {
    // A record for another message must leave the preview alone: with the preview on 41, an
    // arrival of 43 gets null here.
    return preview && preview->Mid() == mid ? preview : nullptr;
  }
  bool UpdateOutboxViews(std::uint32_t mid) override {
    calls.push_back("UpdateOutboxViews " + std::to_string(mid));
    // True means a view showed the message and took the report, which ends its handling; false
    // lets the report go on to be matched with a pending job.
    return shownInViews.count(mid) != 0;
  }
  void ReplaceLocalEntry(std::uint32_t localMid, const t_send& report) override {
    calls.push_back("ReplaceLocalEntry " + std::to_string(localMid) + " " + std::to_string(report.mid()));
  }
  void SetJournalChangeHint(int hint) override { calls.push_back("Hint " + std::to_string(hint)); }
  std::vector<HWND> DatabaseWindows() const override { return databaseWindows; }
  void OnCorrelSysSynced() override { ++sysSteps; }
  void OnCorrelPhoneSynced() override { ++phoneSteps; }
  bool SystemDatabaseLoaded() const override { return systemLoaded; }
  void RefreshContactLists() override { calls.push_back("RefreshContactLists"); }
  void ResetProgressAnimation() override {}
  void StartInboxThread() override { calls.push_back("StartInboxThread"); }
  void StartOutboxThread() override { calls.push_back("StartOutboxThread"); }

  mailbox::WaitingDocument* preview = nullptr;
  std::set<std::uint32_t> shownInViews;
  std::vector<HWND> databaseWindows;
  bool systemLoaded = false;
  int sysSteps = 0, phoneSteps = 0;
  std::vector<std::string> calls;
};

class FakeDocument : public mailbox::WaitingDocument {
 public:
  FakeDocument(std::uint32_t mid, bool attachments = false) : mid_(mid), attachments_(attachments) {}
  std::uint32_t Mid() const override { return mid_; }
  bool WaitsForAttachments() const override { return attachments_; }
  void OpenFetched(const t_send& record) override { calls.push_back("OpenFetched " + record.filename()); }
  void ReloadFetched(const t_send& record) override { calls.push_back("ReloadFetched " + record.filename()); }
  std::vector<std::string> calls;

 private:
  std::uint32_t mid_;
  bool attachments_;
};

// Normalises "0<n>" to "+4989<n>".
class PrefixEngine : public dba::nco::Engine {
 public:
  dba::nco::VariableSet EmptyVariableSet() override { return {}; }
  std::string Normalize(const dba::nco::ConversionParams& p) override {
    // The empty test comes first because number[0] is read next. A number already in the "+" form
    // comes back unchanged, so normalising twice does no harm.
    return !p.number.empty() && p.number[0] == '0' ? "+4989" + p.number.substr(1) : p.number;
  }
  std::string Localize(const dba::nco::ConversionParams&) override { return {}; }
  int CallType(const dba::nco::ConversionParams&) override { return 0; }
  std::vector<std::string> ConnectPointNames(const std::string&) override { return {}; }
};

// A message-only window on the test thread: the frame's window and a database window.
HWND MakeWindow() {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "ReceivedTestWindow";
  // A second call in one process fails because the class exists already; the result is ignored, as
  // CreateWindowExA then uses the registered class.
  RegisterClassA(&wc);
  return CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

// The posts waiting for a window, as "VELDRA <code> <value>" or "COMMAND <id>".
std::vector<std::string> TakePosts(HWND window) {
  std::vector<std::string> posts;
  MSG msg;
  // PeekMessageW returns at once when nothing is queued, so a worker's post may not be there yet;
  // tests that expect one block in GetMessageW instead. Messages of other kinds are removed
  // without showing in the result.
  while (PeekMessageW(&msg, window, 0, 0, PM_REMOVE)) {
    if (msg.message == veldra::VeldraMessage())
      posts.push_back("VELDRA " + std::to_string(msg.wParam) + " " + std::to_string(msg.lParam));
    else if (msg.message == WM_COMMAND)
      posts.push_back("COMMAND " + std::to_string(msg.wParam));
  }
  return posts;
}

directory::JRNREC JournalRecord(std::uint32_t mid, std::uint32_t size) {
  directory::JRNREC r = directory::JRNREC::Ask();
  r.set_u32(directory::jrn::kMid, mid);
  r.set_u32(directory::jrn::kSize, size);
  return r;
}

// The report carries no local mid and no file name: a match has to come from its addresses, and
// the file name from the pending job.
t_send Report(std::uint32_t mid, const std::string& recipient, const std::string& orgRecipient = "") {
  t_send r;
  r.set_mid(mid);
  r.set_doc_type(TS_DOCTYPE_REPORT);
  r.set_recipient(recipient);
  r.set_text(tsend_offset::kOrgRecipient, tsend_offset::kAddressSize, orgRecipient);
  return r;
}

class ReceivedTest : public testing::Test {
 protected:
  void SetUp() override {
    veldra::RegisterEventMessages();
    frame_.window = MakeWindow();
    ASSERT_NE(nullptr, frame_.window);
    // Flags or journal entries left by an earlier test would change the counts and matches of this
    // one.
    mailbox::SyncFlags().Reset();
    directory::ClearJournalMaps();
    mailbox::InstallReceivingSession(&session_);
    // The lock is needed because the engine wait runs on a thread of its own while the test reads
    // lines_.
    received_.SetLogSink([this](const std::string& line) {
      std::lock_guard g(linesLock_);
      lines_.push_back(line);
    });
    received_.SetFetchSender([this](const std::string& address, std::uint32_t mid) {
      fetches_.push_back(address + " " + std::to_string(mid));
      return fetchResult_;
    });
    received_.SetFreeSpaceQuery([this](const std::string& folder) {
      folders_.push_back(folder);
      return free_;
    });
    win32::SetMessageBoxAnswerer([this](const win32::MessageBoxCall& call) {
      boxes_.push_back(win32::Utf16ToUtf8(call.text));
      return IDOK;
    });
  }
  void TearDown() override {
    // Stop comes first: a worker still in its engine wait could otherwise post to the window
    // destroyed below or call the lambdas that capture this fixture. A test may have called Stop
    // already, so a second call must do no harm.
    received_.Stop();
    win32::SetMessageBoxAnswerer(nullptr);
    mailbox::InstallReceivingSession(nullptr);
    mailbox::SyncFlags().Reset();
    directory::ClearJournalMaps();
    TakePosts(frame_.window);
    DestroyWindow(frame_.window);
  }
  std::vector<std::string> Lines() {
    std::lock_guard g(linesLock_);
    return std::exchange(lines_, {});
  }
  bool Logged(const std::string& line) {
    std::lock_guard g(linesLock_);
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
  }

  doubles::RecordingMainFrame frame_;
  doubles::RecordingApp app_;
  client::ScopedServices services_{&frame_, &app_, nullptr};
  FakeReceivingSession session_;
  FakeHost host_;
  std::mutex linesLock_;
  std::vector<std::string> lines_;
  // Declared after host_, which it is built on, and after the lock and lines its log sink uses, so
  // it is destroyed before these.
  ReceivedDocuments received_{host_};
  std::vector<std::string> fetches_, folders_, boxes_;
  bool fetchResult_ = true;
  // One tebibyte, far above the 10,000,300 bytes needed for a message of size 100, so tests that
  // leave it alone are not refused for space.
  std::optional<std::uint64_t> free_ = 1ull << 40;
};

// ---- Fetching ----------------------------------------------------------------------------------

TEST_F(ReceivedTest, FetchChecksFreeSpaceAgainstThreeTimesTheSizePlusTenMillion) {
  struct Case {
    const char* what;
    std::uint32_t mid, size;
    std::optional<std::uint64_t> free;
    bool fetchResult;
    bool result, fetched, refused;
  };
  const Case cases[] = {
      {"exactly enough", 7, 1000, 3 * 1000 + 10'000'000ull, true, true, true, false},
      {"one byte short", 7, 1000, 3 * 1000 + 10'000'000ull - 1, true, false, false, true},
      // Three times the size does not fit 32 bits: 6,010,000,000 needed, 5 GB free.
      {"large message", 8, 2'000'000'000u, 5'000'000'000ull, true, false, false, true},
      {"large message, room", 8, 2'000'000'000u, 6'010'000'000ull, true, true, true, false},
      {"free space unknown", 9, 1000, std::nullopt, true, true, true, false},
      {"request failed", 10, 1000, 1ull << 40, false, false, true, false},
      {"mid 0", 0, 1000, 0, true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    free_ = c.free;
    fetchResult_ = c.fetchResult;
    fetches_.clear();
    boxes_.clear();
    FakeDocument requester(c.mid);
    EXPECT_EQ(c.result, received_.FetchDocument(JournalRecord(c.mid, c.size), false, &requester));
    EXPECT_EQ(c.fetched ? std::vector<std::string>{"ZVK:TESTSRV/ALICE " + std::to_string(c.mid)}
                        : std::vector<std::string>{},
              fetches_);
    const std::vector<std::string> posts = TakePosts(frame_.window);
    if (c.refused) {
      ASSERT_EQ(1u, boxes_.size());
      EXPECT_EQ(
          "There is not enough free disk space on drive '/var/inbound'.\nPlease clear some space on this drive.\n"
          "You will be logged off.",
          boxes_[0]);
      EXPECT_EQ(std::vector<std::string>{"COMMAND 5410"}, posts);
    } else {
      EXPECT_TRUE(boxes_.empty());
      EXPECT_TRUE(posts.empty());
    }
    // Only a fetch under way keeps the mid and its window waiting.
    const bool underWay = c.fetched && c.fetchResult;
    EXPECT_EQ(underWay ? std::vector<std::uint32_t>{c.mid} : std::vector<std::uint32_t>{}, received_.FetchList());
    // Mid 0 is the exception: no request goes out and the fetch list stays empty, but its window
    // counts as waiting.
    EXPECT_EQ(underWay || c.mid == 0 ? 1u : 0u, received_.WaitingCount());
    // requester is local to this turn of the loop, so it leaves the waiting list before it goes
    // out of scope.
    received_.ForgetDocument(&requester);
    // The arrival takes the mid off the fetch list. Without it mid 7 of the first row would still
    // be listed in the second, which expects an empty list.
    if (underWay) {
      t_send arrived;
      arrived.set_mid(c.mid);
      received_.PrivReceiveFetchedDocument(arrived);
    }
  }
  EXPECT_EQ(std::vector<std::string>(6, "/var/inbound"), folders_);  // not for mid 0
}

// Three windows ask for message 41 but one request goes out; the later two join the wait and still
// get true. The arrival then reaches all three, by OpenFetched or ReloadFetched, and also the
// preview, which never asked.
TEST_F(ReceivedTest, EveryWindowWaitingForAMessageGetsIt) {
  FakeDocument first(41), second(41), reloading(41, true), other(42), preview(41);
  host_.preview = &preview;
  EXPECT_TRUE(received_.FetchDocument(JournalRecord(41, 100), false, &first));
  EXPECT_TRUE(received_.FetchDocument(JournalRecord(41, 100), false, &second));
  EXPECT_TRUE(received_.FetchDocument(JournalRecord(41, 100), false, &reloading));
  // With true the request goes out and 42 enters the fetch list, but the window is not kept: the
  // waiting count below is 0 while 42 is still listed.
  EXPECT_TRUE(received_.FetchDocument(JournalRecord(42, 100), true, &other));  // not listed
  EXPECT_EQ((std::vector<std::string>{"ZVK:TESTSRV/ALICE 41", "ZVK:TESTSRV/ALICE 42"}), fetches_);
  EXPECT_EQ((std::vector<std::string>{"Want fetching mid 41", "Fetching mid 41", "Want fetching mid 41",
                                      "Not fetching mid 41, because already fetching", "Want fetching mid 41",
                                      "Not fetching mid 41, because already fetching", "Want fetching mid 42",
                                      "Fetching mid 42"}),
            Lines());

  t_send record;
  record.set_mid(41);
  record.set_filename("/var/inbound/41.pmf");
  received_.PrivReceiveFetchedDocument(record);
  EXPECT_EQ(std::vector<std::string>{"OpenFetched /var/inbound/41.pmf"}, first.calls);
  EXPECT_EQ(std::vector<std::string>{"OpenFetched /var/inbound/41.pmf"}, second.calls);
  EXPECT_EQ(std::vector<std::string>{"ReloadFetched /var/inbound/41.pmf"}, reloading.calls);
  EXPECT_EQ(std::vector<std::string>{"OpenFetched /var/inbound/41.pmf"}, preview.calls);
  EXPECT_TRUE(other.calls.empty());
  EXPECT_EQ("/var/inbound/41.pmf", session_.midFiles[41]);
  EXPECT_EQ(std::vector<std::uint32_t>{42}, received_.FetchList());
  EXPECT_EQ(0u, received_.WaitingCount());
  EXPECT_EQ((std::vector<std::string>{"PrivReceiveFetchedDocument", "PrivReceiveFetchedDocument 41",
                                      "PrivReceiveFetchedDocument 41", "PrivReceiveFetchedDocument 41"}),
            Lines());

  // A message nobody waits for only records its file; a network path is refused.
  record.set_mid(43);
  record.set_filename("/var/inbound/43.pmf");
  received_.PrivReceiveFetchedDocument(record);
  EXPECT_EQ("/var/inbound/43.pmf", session_.midFiles[43]);
  record.set_mid(42);
  record.set_filename("\\\\server\\share\\42.pmf");
  received_.PrivReceiveFetchedDocument(record);
  // The refused record raises the box, records no file and leaves 42 on the fetch list. As the
  // only entry, the box also shows that the two earlier arrivals raised none.
  EXPECT_EQ(std::vector<std::string>{"Error in tpx"}, boxes_);
  EXPECT_EQ(0u, session_.midFiles.count(42));
  EXPECT_EQ(std::vector<std::uint32_t>{42}, received_.FetchList());
}

// ---- Reports -----------------------------------------------------------------------------------

TEST_F(ReceivedTest, ReportsMatchPendingJobsFirstInFirstOut) {
  received_.SetEngineReady([] { return true; });
  session_.AddPending(1, "ZVK:TESTSRV/BOB", "/var/outbound/1.pmf");
  session_.AddPending(2, "ZVK:TESTSRV/CAROL", "/var/outbound/2.pmf");
  session_.AddPending(3, "ZVK:TESTSRV/BOB", "/var/outbound/3.pmf");

  received_.PrivReceiveReport(Report(501, "ZVK:TESTSRV/BOB"));
  received_.PrivReceiveReport(Report(502, "ZVK:TESTSRV/DAN", "ZVK:TESTSRV/BOB"));  // the second address
  received_.PrivReceiveReport(Report(503, "ZVK:TESTSRV/ERIN"));                    // no job
  // No UpdateOutboxViews appears, because the views are asked only about a mid the journal cache
  // already holds.
  EXPECT_EQ((std::vector<std::string>{"ReplaceLocalEntry 1 501", "ReplaceLocalEntry 3 502"}), host_.calls);
  ASSERT_EQ(1u, session_.pending.size());
  EXPECT_EQ(2u, session_.pending[0].localMid);
  for (auto [mid, file] : {std::pair{501u, "/var/outbound/1.pmf"}, std::pair{502u, "/var/outbound/3.pmf"}}) {
    directory::JRNREC entry;
    ASSERT_TRUE(directory::FindJournalEntry(directory::JournalMap::Outbox, mid, entry));
    EXPECT_EQ(directory::kKindOutbox, entry.kind());
    // The outbox entry holds the send record from kEntry on. Its first number is the report's mid,
    // while the file name checked next is that of the matched job.
    EXPECT_EQ(mid, entry.u32(directory::jrn::kEntry));
    EXPECT_EQ(file, entry.text(directory::jrn::kEntry + tsend_offset::kFilename, tsend_offset::kFilenameSize));
  }
  EXPECT_FALSE(directory::JournalMapHolds(directory::JournalMap::Outbox, 503));
  EXPECT_TRUE(Logged("Deleting outgoing local-mid 1"));
  EXPECT_TRUE(Logged("Change local entry localmid (still not found): '3', Mid: '502'"));

  // A later report on a known message: the views that show it update it, nothing is matched.
  host_.calls.clear();
  host_.shownInViews = {501};
  session_.AddPending(4, "ZVK:TESTSRV/BOB", "/var/outbound/4.pmf");
  received_.PrivReceiveReport(Report(501, "ZVK:TESTSRV/BOB"));
  EXPECT_EQ((std::vector<std::string>{"UpdateOutboxViews 501", "Hint 4"}), host_.calls);
  EXPECT_TRUE(Logged("PrivReceiveReport already found, Mid 501"));
  // Jobs 2 and 4 remain: a view took the report, so Bob's new job was not used up.
  EXPECT_EQ(2u, session_.pending.size());
  // Known to the cache but shown by no view: matched as a new one.
  host_.calls.clear();
  host_.shownInViews.clear();
  received_.PrivReceiveReport(Report(502, "ZVK:TESTSRV/BOB"));
  EXPECT_EQ((std::vector<std::string>{"UpdateOutboxViews 502", "Hint 4", "ReplaceLocalEntry 4 502"}), host_.calls);
}

// Both sides are normalised. Report 901 turns 0301234 into +4989301234 to meet job 1, and for
// report 902 it is job 3 that is converted. Over SMTP the same two texts stay different, so 903
// matches nothing.
TEST_F(ReceivedTest, TelephonyAddressesMatchInTheirNormalisedForm) {
  PrefixEngine engine;
  dba::nco::SetEngine(&engine);
  received_.SetEngineReady([] { return true; });
  session_.AddPending(1, "ZVK:FAXG3/+4989301234", "");
  session_.AddPending(2, "ZVK:SMTP/0301234", "");  // not a telephony address: compared as it is
  session_.AddPending(3, "ZVK:VOICE/0301234", "");
  received_.PrivReceiveReport(Report(901, "ZVK:FAXG3/0301234"));
  received_.PrivReceiveReport(Report(902, "ZVK:VOICE/+4989301234"));
  received_.PrivReceiveReport(Report(903, "ZVK:SMTP/+4989301234"));
  // The engine is a local object, so it is withdrawn before the test returns.
  dba::nco::SetEngine(nullptr);
  EXPECT_EQ((std::vector<std::string>{"ReplaceLocalEntry 1 901", "ReplaceLocalEntry 3 902"}), host_.calls);
}

// The first report finds the engine not ready and is held while a worker waits. The worker only
// posts its result; the matching is done when this thread calls OnNumberEngineWaitEnded.
TEST_F(ReceivedTest, EngineWaitRunsOffTheInterfaceThreadAndKeepsTheOrder) {
  const std::thread::id ui = std::this_thread::get_id();
  std::atomic<int> looks{0}, looksOnUi{0};
  std::atomic<bool> ready{false};
  received_.SetEngineReady([&] {
    ++looks;
    if (std::this_thread::get_id() == ui) ++looksOnUi;
    return ready.load();
  });
  // The engine becomes ready at the worker's third pause; no time passes.
  std::atomic<int> pauses{0};
  received_.SetPause([&](std::chrono::milliseconds pause) {
    EXPECT_EQ(ReceivedDocuments::kEngineTryPause, pause);
    if (++pauses == 3) ready = true;
    return true;
  });
  session_.AddPending(1, "ZVK:TESTSRV/BOB", "/var/outbound/1.pmf");
  session_.AddPending(2, "ZVK:TESTSRV/BOB", "/var/outbound/2.pmf");

  received_.PrivReceiveReport(Report(601, "ZVK:TESTSRV/BOB"));
  EXPECT_EQ(1u, received_.HeldReports());
  // The frame's thread goes on; a report that comes meanwhile waits behind the first.
  MSG msg;
  // Blocks until the worker has posted, which is how the test waits for it; the filter lets only
  // the event message through.
  ASSERT_GT(GetMessageW(&msg, frame_.window, veldra::VeldraMessage(), veldra::VeldraMessage()), 0);
  EXPECT_EQ(static_cast<WPARAM>(veldra::Ev::NumberEngineWaitEnded), msg.wParam);
  EXPECT_EQ(1, msg.lParam);
  // The engine is ready by now, yet this report must queue: matched at once, it would take job 1,
  // which belongs to 601.
  received_.PrivReceiveReport(Report(602, "ZVK:TESTSRV/BOB"));
  EXPECT_EQ(2u, received_.HeldReports());
  EXPECT_TRUE(session_.pending.size() == 2 && host_.calls.empty());

  received_.OnNumberEngineWaitEnded(msg.lParam != 0);
  EXPECT_EQ((std::vector<std::string>{"ReplaceLocalEntry 1 601", "ReplaceLocalEntry 2 602"}), host_.calls);
  EXPECT_EQ(0u, received_.HeldReports());
  EXPECT_EQ(1, looksOnUi.load());  // the first report's own look
  // One look by the first report and four by the worker: three that fail, each followed by a
  // pause, and the one after the third pause that succeeds. Report 602 queued without looking.
  EXPECT_EQ(5, looks.load());
}

// The worker uses up its tries and posts 0 in lParam. The held report is then dropped with a log
// line, and job 1 stays pending because nothing was matched.
TEST_F(ReceivedTest, EngineThatNeverStartsDropsTheHeldReportsWithAnError) {
  std::atomic<int> looks{0};
  received_.SetEngineReady([&] {
    ++looks;
    return false;
  });
  received_.SetPause([](std::chrono::milliseconds) { return true; });
  session_.AddPending(1, "ZVK:TESTSRV/BOB", "");
  received_.PrivReceiveReport(Report(701, "ZVK:TESTSRV/BOB"));
  MSG msg;
  ASSERT_GT(GetMessageW(&msg, frame_.window, veldra::VeldraMessage(), veldra::VeldraMessage()), 0);
  EXPECT_EQ(0, msg.lParam);
  // The look made when the report arrived, plus kEngineTries looks by the worker.
  EXPECT_EQ(1 + ReceivedDocuments::kEngineTries, looks.load());
  received_.OnNumberEngineWaitEnded(false);
  EXPECT_TRUE(Logged("PrivReceiveReport error, Mid 701 : NumberConversionAdmin::GetInst() == NULL"));
  EXPECT_EQ(1u, session_.pending.size());
  EXPECT_TRUE(host_.calls.empty());
}

TEST_F(ReceivedTest, StopEndsTheEngineWaitWithoutAPost) {
  // The real pause: Stop must cut its wait short.
  received_.SetEngineReady([] { return false; });
  received_.PrivReceiveReport(Report(801, "ZVK:TESTSRV/BOB"));
  received_.PrivReceiveReport(Report(802, "ZVK:TESTSRV/BOB"));
  EXPECT_EQ(2u, received_.HeldReports());
  // Stop drops both held reports. The window's queue is read only after it returns, so a post made
  // by the ending worker would show up below.
  received_.Stop();
  EXPECT_EQ(0u, received_.HeldReports());
  EXPECT_TRUE(TakePosts(frame_.window).empty());
}

// ---- Database notices --------------------------------------------------------------------------

TEST_F(ReceivedTest, EachNoticeSetsItsFlagOnlyForTheExactName) {
  const HWND databaseWindow = MakeWindow();
  host_.databaseWindows = {databaseWindow};
  struct Case {
    int kind;
    const char* name;
    bool ignorePhone;
    std::optional<SyncedDb> flag;
    std::vector<std::string> framePosts;  // before the progress step
    std::vector<std::string> databaseWindowPosts;
    // The refresh countdown after the notice: 1 for the correlation and private databases,
    // otherwise the -1 set before the call.
    int countdown;
  };
  const Case cases[] = {
      {1, "TESTSRV/$SYSTEM", false, SyncedDb::System, {"VELDRA 36 0"}, {}, -1},
      {1, "TESTSRV", false, SyncedDb::Correl, {}, {"COMMAND 38221"}, 1},
      {1, "TESTSRV/PRIV", false, SyncedDb::Private, {}, {"COMMAND 38220"}, 1},
      {1, "TESTSRV/PHONE", false, SyncedDb::Phone, {"COMMAND 38001"}, {}, -1},
      {1, "TESTSRV/PHONE", true, SyncedDb::Phone, {}, {}, -1},
      {1, "testsrv/priv", false, std::nullopt, {}, {}, -1},
      {1, "ZVK:TESTSRV/ALICE", false, std::nullopt, {}, {}, -1},
      {2, "ZVK:TESTSRV/ALICE", false, SyncedDb::Inbound, {}, {}, -1},
      {3, "ZVK:TESTSRV/ALICE", false, SyncedDb::Outbound, {}, {}, -1},
      {2, "ZVK:TESTSRV/alice", false, std::nullopt, {}, {}, -1},
      {3, "zvk:testsrv/ALICE", false, std::nullopt, {}, {}, -1},
      {2, "TESTSRV", false, std::nullopt, {}, {}, -1},
      {4, "ZVK:TESTSRV/ALICE", false, std::nullopt, {}, {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + c.name);
    mailbox::SyncFlags().Reset();
    // The first-sync steps are done, so that only the notice's own effects show.
    mailbox::SyncFlags().firstSync = true;
    received_.SetRefreshCountdown(-1);
    received_.SetIgnoreNextPhoneSync(c.ignorePhone);
    host_.calls.clear();
    EXPECT_EQ(1, received_.PrivDbSync(c.kind, c.name));
    EXPECT_EQ(c.flag ? 1 : 0, mailbox::SyncFlags().SyncedDbCount());
    if (c.flag) { EXPECT_TRUE(mailbox::SyncFlags().IsSet(*c.flag)); }
    std::vector<std::string> framePosts = c.framePosts;
    framePosts.push_back("COMMAND 38002");
    EXPECT_EQ(framePosts, TakePosts(frame_.window));
    EXPECT_EQ(c.databaseWindowPosts, TakePosts(databaseWindow));
    EXPECT_EQ(c.countdown, received_.RefreshCountdown());
    // A phone notice under this mark still sets its flag but leaves out command 38001, and it
    // clears the mark, so the next phone notice counts again.
    EXPECT_FALSE(received_.IgnoreNextPhoneSync());
    // After the first synchronisation a journal notice starts its reading thread again.
    const std::vector<std::string> started =
        c.flag == SyncedDb::Inbound    ? std::vector<std::string>{"StartInboxThread"}
        : c.flag == SyncedDb::Outbound ? std::vector<std::string>{"StartOutboxThread"}
                                       : std::vector<std::string>{};
    EXPECT_EQ(started, host_.calls);
  }
  DestroyWindow(databaseWindow);
}

// The six flags fill up one by one, and the steps depend on how many are set: at five the contact
// lists are refreshed and SyncCorrel is called, at six 35 is posted and firstSync becomes true.
TEST_F(ReceivedTest, FirstSynchronisationOfALogin) {
  host_.systemLoaded = true;
  // Sends the last notice through SetCtiJournal; the fake then reports the alias as known, and the
  // private and phone correlation syncs follow.
  session_.aliasKnown = false;
  // Clears both call records first, so the checks after it show this notice alone; then confirms
  // that 38002 came last and strips it from the answer.
  const auto notice = [&](int kind, const char* name) {
    host_.calls.clear();
    session_.calls.clear();
    received_.PrivDbSync(kind, name);
    std::vector<std::string> posts = TakePosts(frame_.window);
    EXPECT_EQ("COMMAND 38002", posts.back());
    posts.pop_back();
    return posts;
  };
  EXPECT_EQ(std::vector<std::string>{"VELDRA 36 0"}, notice(1, "TESTSRV/$SYSTEM"));
  EXPECT_TRUE(host_.calls.empty());
  notice(2, "ZVK:TESTSRV/ALICE");
  EXPECT_EQ(std::vector<std::string>{"StartInboxThread"}, host_.calls);
  notice(3, "ZVK:TESTSRV/ALICE");
  EXPECT_EQ(std::vector<std::string>{"StartOutboxThread"}, host_.calls);
  notice(2, "ZVK:TESTSRV/ALICE");  // the thread is started once per login
  EXPECT_TRUE(host_.calls.empty());
  EXPECT_TRUE(notice(1, "TESTSRV/PRIV").empty());  // 38220 goes to the database windows only
  // Five of six: the contact lists are refreshed and the correlation database is asked for.
  EXPECT_EQ(std::vector<std::string>{"COMMAND 38001"}, notice(1, "TESTSRV/PHONE"));
  EXPECT_EQ(std::vector<std::string>{"RefreshContactLists"}, host_.calls);
  EXPECT_EQ(std::vector<std::string>{"SyncCorrel"}, session_.calls);
  EXPECT_FALSE(mailbox::SyncFlags().firstSync);
  // The last one: the correlation step, the CTI journal with the alias now known, and 35.
  EXPECT_EQ(std::vector<std::string>{"VELDRA 35 0"}, notice(1, "TESTSRV"));
  EXPECT_EQ(std::vector<std::string>{"RefreshContactLists"}, host_.calls);
  EXPECT_EQ((std::vector<std::string>{"SetCtiJournal 1", "SyncCorrelPrivate", "SyncCorrelPhone"}), session_.calls);
  EXPECT_TRUE(mailbox::SyncFlags().firstSync);
  EXPECT_TRUE(mailbox::SyncFlags().AllSynced());
  EXPECT_EQ(6, mailbox::DbSyncFlags::DbCount());
  // Once done, a repeated notice posts 35 no more and runs no first-sync step.
  EXPECT_TRUE(notice(1, "TESTSRV/PRIV").empty());
  EXPECT_TRUE(host_.calls.empty() && session_.calls.empty());
  // Eight notices were given; the eighth came after firstSync was true and adds nothing, which
  // leaves seven.
  EXPECT_EQ(7, host_.sysSteps);
  EXPECT_EQ(7, host_.phoneSteps);
}

TEST_F(ReceivedTest, ExportedDbSyncForwardsToTheFrameAndHidesItsPlainName) {
  EXPECT_EQ(0, APL_PrivDbSync(2, "ZVK:TESTSRV/ALICE"));
  mailbox::InstallReceivedDocuments(&received_);
  EXPECT_EQ(1, APL_PrivDbSync(2, "ZVK:TESTSRV/ALICE"));
  EXPECT_TRUE(mailbox::SyncFlags().IsSet(SyncedDb::Inbound));
  // The installed pointer refers to the fixture's object, so it is withdrawn before that object is
  // destroyed.
  mailbox::InstallReceivedDocuments(nullptr);
  // The client library looks the plain name up: it must not find it and queues the notices.
  EXPECT_EQ(nullptr, dlsym(RTLD_DEFAULT, "APL_PrivDbSync"));
}

}  // namespace
