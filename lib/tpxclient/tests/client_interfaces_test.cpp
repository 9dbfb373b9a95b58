// The receive queues, and the transaction, store-and-forward and database-sync interfaces fed
// with received messages directly (the provider-facing paths run in the real-process tests).
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "client_interfaces.h"
#include "provider_fixture.h"
#include "testing/root_fixture.h"
#include "tpxclient/address.h"
#include "tpxclient/correl.h"
#include "tpxclient/smi.h"
#include "tpxclient/sp_records.h"
#include "tpxclient/tpx_dbsync.h"
#include "tpxclient/tpx_store_forward.h"
#include "tpxclient/tpx_transactions.h"
#include "tpxclient/wire.h"
#include "win32/message.h"
#include "win32/module.h"
#include "win32/path_map.h"
#include "win32/thread.h"

namespace {

using tpx::detail::ReceiveQueue;
namespace txr = transaction_record;

// WM_APP starts the range that Windows leaves to applications, so this number cannot clash with a
// system message and IfacePosted can filter on it.
constexpr UINT kIfaceEvent = WM_APP + 7;

// Message mode on the test's own thread: posts land in its queue.
tpx::MessageTarget IfaceOwnThread() {
  MSG msg;
  // Peeking without removing makes the system create this thread's message queue; a post to a
  // thread that has no queue yet would fail.
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  tpx::MessageTarget t;
  t.thread_id = GetCurrentThreadId();
  t.message = kIfaceEvent;
  return t;
}

// The (code, value) pairs posted so far.
std::vector<std::pair<std::uint32_t, std::uint32_t>> IfacePosted() {
  // Drains the whole queue, so a second call returns just what was posted since. Messages with
  // another number are removed and dropped. The tear-downs call it for this effect alone and
  // ignore the result.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    if (msg.message == kIfaceEvent)
      out.emplace_back(static_cast<std::uint32_t>(msg.wParam), static_cast<std::uint32_t>(msg.lParam));
  return out;
}

// Takes over a heap message: its bytes are copied into a zeroed block of fixed size and the
// original is freed, so the caller must not use the pointer again. Whatever lies behind the
// message in the block stays zero.
ReceiveQueue::Block IfaceBlock(std::uint8_t* message) {
  ReceiveQueue::Block b{};
  std::memcpy(b.data(), message, SMI_Size(message, SMI_MAX_SIZE));
  std::free(message);
  return b;
}

// Builds a received transaction message. `mode` tells a request from an answer, and `data`, if
// given, becomes a second object with the attachment.
ReceiveQueue::Block IfaceTransaction(std::uint16_t mode, const std::string& query, std::uint32_t status = 0,
                                const std::string* data = nullptr) {
  // The descriptors below hold bare pointers into this buffer and into `data`, so both must live
  // until SMI_GenObject has run.
  std::vector<std::uint8_t> record(txr::kSize, 0);
  tpx::wire::PutU32(record.data() + txr::kStatus, status);
  tpx::wire::PutFieldText(record.data() + txr::kSender, 64, "ZVK:SRV1/alice");
  tpx::wire::PutFieldText(record.data() + txr::kRecipient, 64, "ZVK:CTI/phone");
  tpx::wire::PutFieldText(record.data() + txr::kQuery, 512, query);
  SMI_OBJDESC d[2];
  d[0].tag = SMI_OBJTAG_TRANSACTION;
  d[0].length = txr::kSize;
  d[0].data = record.data();
  if (data) {
    d[1].tag = SMI_OBJTAG_BINARYBLOB;
    d[1].length = static_cast<std::uint32_t>(data->size());
    d[1].data = data->data();
  }
  // Without an attachment d[1] was never filled in, so the object count must then be 1. The 42 is
  // the call id that TransactionGetReply hands back later.
  return IfaceBlock(SMI_GenObject("ZVK:SRV1/alice", "ZVK:CTI/phone", 0, SMI_TRANSACTION, mode, 42, data ? 2 : 1, d));
}

// --- Receive queues -------------------------------------------------------------------------

TEST(ReceiveQueue, EveryQueuedMessageIsDeliveredInOrderWithoutALaterArrival) {
  // These are declared before the queue because its callback captures them by reference; they are
  // destroyed after it, too.
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::vector<std::uint32_t> seen;
  ReceiveQueue queue("TestQue", [&](ReceiveQueue::Block& b) {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return release; });  // the host is busy while the messages pile up
    seen.push_back(tpx::wire::GetU32(b.data()));
    cv.notify_all();
  });
  ASSERT_TRUE(queue.Start());
  // Each message carries its own index in its first four bytes, so a lost, doubled or swapped
  // delivery shows up as seen[i] != i.
  for (std::uint32_t i = 0; i < 300; ++i) {
    std::uint8_t message[8] = {};
    tpx::wire::PutU32(message, i);
    queue.Push(message, sizeof message);
  }
  {
    std::unique_lock lock(m);
    release = true;
    cv.notify_all();
    // Waiting gives up the mutex, which the callback needs to go on. The time limit turns a
    // message that stays stuck in the queue into a failed test instead of a hang.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return seen.size() == 300; }));
  }
  for (std::uint32_t i = 0; i < 300; ++i) ASSERT_EQ(seen[i], i);
  queue.Cleanup();
}

// Five messages are pushed and the first is held inside the callback while Cleanup runs. The other
// four must be dropped, so the delivery count ends at 1.
TEST(ReceiveQueue, CleanupWaitsForTheRunningDeliveryAndDropsTheRest) {
  std::mutex m;
  std::condition_variable cv;
  bool inside = false, release = false;
  int delivered = 0;
  ReceiveQueue queue("TestQue", [&](ReceiveQueue::Block&) {
    std::unique_lock lock(m);
    inside = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
    ++delivered;
  });
  ASSERT_TRUE(queue.Start());
  std::uint8_t message[4] = {};
  for (int i = 0; i < 5; ++i) queue.Push(message, sizeof message);
  {
    std::unique_lock lock(m);
    // Cleanup may start only after the first delivery has begun; otherwise it could drop all five
    // messages and the count would be 0.
    cv.wait(lock, [&] { return inside; });
  }
  // The delivery goes on once the clean-up has dropped the rest (it is no longer running then):
  // released earlier, the queue's thread could take the next message first.
  std::thread releaser([&] {
    while (queue.Running()) std::this_thread::yield();
    // Setting the flag under the mutex keeps the callback from missing the wake-up between testing
    // `release` and going to sleep. This needs a thread of its own, since the test's thread is
    // blocked in Cleanup until the callback returns.
    std::lock_guard lock(m);
    release = true;
    cv.notify_all();
  });
  queue.Cleanup();  // returns only once the running delivery is over
  releaser.join();
  EXPECT_EQ(delivered, 1);
  EXPECT_FALSE(queue.Running());
  queue.Push(message, sizeof message);  // no thread: dropped
  EXPECT_EQ(queue.Pending(), 0u);
}

// --- Transactions ----------------------------------------------------------------------------

class TransactionDelivery : public ::testing::Test {
 protected:
  // Closing leaves queued requests in place, so they are fetched one by one and their handles
  // freed; otherwise they would turn up in the next test. The export and the posted messages
  // outlive a test in the same way and are cleared here too.
  void TearDown() override {
    tpx::AplCloseTransactionInterface();
    while (tpx::TransactionGet(&handle_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) std::free(handle_);
    win32::UnregisterExport("APL_PrivTransactionReceive");
    IfacePosted();
  }
  // A handle fetched into this field belongs to the test, which must free it or pass it to a reply
  // before the end. TearDown overwrites the field without looking at its old value.
  TransactionHandle handle_ = nullptr;
};

TEST_F(TransactionDelivery, MessageModeQueuesRequestsAndAnswers) {
  ASSERT_TRUE(tpx::AplOpenTransactionInterface(nullptr, IfaceOwnThread()));
  // The explicit length is needed because of the zero byte in the middle: built from the bare
  // literal, the string would end after two bytes.
  const std::string data("\x01\x02\x00\x03", 4);
  ReceiveQueue::Block request = IfaceTransaction(SMI_REQUEST, "DIAL 1234", 0, &data);
  ReceiveQueue::Block answer = IfaceTransaction(SMI_ANSWER, "OK", 7);
  tpx::detail::AplTransaction(request);
  tpx::detail::AplTransaction(answer);
  // The request is announced with code 4 and the answer with code 5, in the order in which they
  // were dispatched.
  EXPECT_EQ(IfacePosted(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{4, 1}, {5, 1}}));

  char sender[64], recipient[64], query[512];
  // `length` works both ways: it goes in as the capacity of `attachment`, 16, and comes back as
  // the size of the data, 4.
  std::uint32_t type = 0, length = 16;
  char attachment[16] = {};
  ASSERT_TRUE(tpx::TransactionGet(&handle_, sender, recipient, query, &type, attachment, &length));
  EXPECT_STREQ(sender, "ZVK:SRV1/alice");
  EXPECT_STREQ(recipient, "ZVK:CTI/phone");
  EXPECT_STREQ(query, "DIAL 1234");
  EXPECT_EQ(type, SMI_OBJTYPE_DATA);
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(std::string(attachment, 4), data);
  ASSERT_NE(handle_, nullptr);
  // The handle is itself a complete message on the heap, as long as the one received, which is why
  // it is released with free.
  EXPECT_EQ(SMI_Size(handle_, SMI_MAX_SIZE), SMI_Size(request.data(), request.size()));
  std::free(handle_);
  // Fetching took the request out of its queue. The answer still waiting does not count here, as
  // it is fetched through TransactionGetReply.
  EXPECT_FALSE(tpx::TransactionGet(&handle_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));

  std::uint32_t status = 0, call_id = 0;
  char answering[64];
  // The first text is filled from the record's recipient field, not from its sender field. The
  // status 7 and the call id 42 are those given to IfaceTransaction, and the type is 0 because
  // this answer has no attachment.
  ASSERT_TRUE(tpx::TransactionGetReply(answering, nullptr, &status, query, &call_id, &type, nullptr, nullptr));
  EXPECT_STREQ(answering, "ZVK:CTI/phone");
  EXPECT_EQ(status, 7u);
  EXPECT_STREQ(query, "OK");
  EXPECT_EQ(call_id, 42u);
  EXPECT_EQ(type, 0u);
}

// The callback is a plain function pointer and cannot capture anything, so it counts in a global
// that the test resets before use.
int g_iface_requests = 0;
int IfaceOnlyRequests(TransactionHandle handle, const char*, const char*, const char* query, std::uint32_t,
                 const void*, std::uint32_t) {
  ++g_iface_requests;
  EXPECT_STREQ(query, "PING");
  std::free(handle);  // the host owns the handle
  return 0;
}

// A host exporting only the request callback gets answers queued; closing removes queued answers
// but keeps queued requests.
TEST_F(TransactionDelivery, OneExportedCallbackAndCloseKeepsRequests) {
  // The cast to FARPROC drops the signature, so the compiler cannot check the parameters of
  // IfaceOnlyRequests against the library's call; they must be kept in step by hand.
  win32::RegisterExport("APL_PrivTransactionReceive", reinterpret_cast<FARPROC>(&IfaceOnlyRequests));
  g_iface_requests = 0;
  ASSERT_TRUE(tpx::AplOpenTransactionInterface(nullptr, IfaceOwnThread()));
  ReceiveQueue::Block request = IfaceTransaction(SMI_REQUEST, "PING");
  ReceiveQueue::Block answer = IfaceTransaction(SMI_ANSWER, "PONG");
  tpx::detail::AplTransaction(request);
  tpx::detail::AplTransaction(answer);
  EXPECT_EQ(g_iface_requests, 1);
  // The request went to the callback and posted nothing. The answer has no exported callback, so
  // it falls back to the queue and its message with code 5.
  EXPECT_EQ(IfacePosted(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{5, 1}}));
  tpx::AplCloseTransactionInterface();
  EXPECT_FALSE(tpx::TransactionGetReply(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

// A reply that fails still consumes its handle, as does one whose handle holds no transaction
// (the leak checker of the build catches a handle left behind).
TEST_F(TransactionDelivery, AFailedReplyStillReleasesItsHandle) {
  ASSERT_TRUE(tpx::AplOpenTransactionInterface(nullptr, IfaceOwnThread()));
  ReceiveQueue::Block request = IfaceTransaction(SMI_REQUEST, "PING");
  tpx::detail::AplTransaction(request);
  ASSERT_TRUE(tpx::TransactionGet(&handle_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  // The query field has 512 bytes including the terminator, so 511 characters are the most it
  // takes and this text is one too long.
  const std::string long_query(512, 'q');
  // The call consumes the handle although it returns 0. From here on handle_ points to released
  // memory and must be neither freed nor used again.
  EXPECT_EQ(APL_TransactionReply(handle_, 0, long_query.c_str()), 0);
  // A zeroed buffer of full message size holds no transaction. It has to come from the heap,
  // because the reply frees it as it would a real handle.
  auto* bogus = static_cast<std::uint8_t*>(std::calloc(1, SMI_MAX_SIZE));
  EXPECT_EQ(APL_TransactionReply(bogus, 0, "x"), 0);
}

// --- Argument checks of a send, against a provider that acknowledges every send ----------------

class TransactionSend : public tpx_test::ProviderTest {
 protected:
  // The base class comes first, since it creates the root and registers the provider program that
  // attach needs.
  void SetUp() override {
    ProviderTest::SetUp();
    ASSERT_TRUE(tpx::startup("tester", GetCurrentThreadId(), kIfaceEvent, nullptr)) << tpx::last_error();
    ASSERT_TRUE(tpx::attach("SRV1")) << tpx::last_error();
    tpx::set_user_address("SRV1", "alice");
  }
  // The queue is drained last, so that messages posted while the base class shuts the library down
  // do not reach the next test.
  void TearDown() override {
    tpx::clear_user_address();
    ProviderTest::TearDown();
    IfacePosted();
  }
};

TEST_F(TransactionSend, ChecksRecipientQueryAndAttachment) {
  const auto file = root() / "attachment.bin";
  // The stream is a temporary that is closed at the end of this statement, so the bytes are on
  // disk before the send reads them.
  std::ofstream(file, std::ios::binary) << "bytes";
  // These lengths sit on the field limits: 511 characters and a terminator fill the 512 bytes of a
  // query, 512 are one too many, and 64 are one too many for a recipient field of 64 bytes.
  const std::string q511(511, 'q'), q512(512, 'q'), r64(64, 'R');
  const std::string d2296(2296, 'd'), d3000(3000, 'd');
  // In the table, mode 0 sends no attachment, mode 1 takes `attachment` as a file path and gets by
  // with length 0, and mode 2 takes it as `length` bytes in memory. Mode 3 is refused.
  const struct {
    const char* recipient;
    const char* query;
    std::uint32_t mode;
    const void* attachment;
    std::uint32_t length;
    int result;
  } cases[] = {
      {"ZVK:CTI/phone", "DIAL 1", 0, nullptr, 0, 1},
      {"TPX:not an address", "X", 0, nullptr, 0, 1},  // provider addresses pass unparsed
      {"CTI/phone", "X", 0, nullptr, 0, 0},
      {nullptr, "X", 0, nullptr, 0, 0},
      {r64.c_str(), "X", 0, nullptr, 0, 0},
      {"ZVK:CTI", q511.c_str(), 0, nullptr, 0, 1},
      {"ZVK:CTI", q512.c_str(), 0, nullptr, 0, 0},
      {"ZVK:CTI", "", 0, nullptr, 0, 0},
      {"ZVK:CTI", nullptr, 0, nullptr, 0, 0},
      {"ZVK:CTI", "X", 2, d2296.data(), 2296, 1},
      {"ZVK:CTI", "X", 2, d3000.data(), 3000, 0},  // passes the length check, does not fit
      {"ZVK:CTI", "X", 2, d3000.data(), 3001, 0},
      {"ZVK:CTI", "X", 2, nullptr, 10, 0},
      {"ZVK:CTI", "X", 1, file.c_str(), 0, 1},
      {"ZVK:CTI", "X", 1, "/no/such/file", 0, 0},
      {"ZVK:CTI", "X", 3, nullptr, 0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(APL_TransactionSend(c.recipient, 1, c.query, c.mode, c.attachment, c.length), c.result)
        << (c.recipient ? c.recipient : "(null)") << " / " << (c.query ? std::strlen(c.query) : 0) << " / mode "
        << c.mode << " / " << c.length;
}

// The service variant sends a copy of the document that the provider takes over; a send that
// fails removes that copy, and a failed multi-send its list as well.
TEST_F(TransactionSend, FailedSendsLeaveNoTemporaryFiles) {
  // TMP is pointed at a directory of the test's own, so that counting its entries shows exactly
  // the temporary files made by the sends.
  const auto temp = root() / "temp";
  std::filesystem::create_directories(temp);
  const char* old_tmp = std::getenv("TMP");
  // The text is copied because setenv may invalidate the pointer that getenv returned. After that,
  // old_tmp serves just to tell whether the variable was set.
  const std::string saved = old_tmp ? old_tmp : "";
  setenv("TMP", temp.c_str(), 1);
  tpx_test::SetProviderDword(HKEY_LOCAL_MACHINE, "Service", 1);
  const auto file = root() / "letter.txt";
  std::ofstream(file) << "Dear Bob";
  t_send record;
  record.set_originator("ZVK:SRV1/alice");
  record.set_recipient("ZVK:SRV1/bob");
  record.set_filename(file.string());
  // The 8 is the size of the file's text, "Dear Bob".
  record.set_length(8);
  const auto count = [&] {
    return std::distance(std::filesystem::directory_iterator(temp), std::filesystem::directory_iterator());
  };
  // With the library detached from the provider the sends below must fail, which brings them to
  // the path that removes their files.
  ASSERT_TRUE(tpx::detach(false));
  EXPECT_EQ(APL_SendDocument(&record), 0);
  // The recipient list has no count, so the null pointer at the end marks where it stops.
  const char* to[] = {"ZVK:SRV1/bob", "ZVK:SRV1/carol", nullptr};
  EXPECT_EQ(APL_MultiSendDocument(&record, to), 0);
  EXPECT_EQ(count(), 0);
  ASSERT_TRUE(tpx::attach("SRV1"));
  EXPECT_EQ(APL_SendDocument(&record), 1);
  // That one file appears here also shows that the copies really go to this directory, so the
  // count of 0 above means something.
  EXPECT_EQ(count(), 1);  // the copy now belongs to the provider
  if (old_tmp)
    setenv("TMP", saved.c_str(), 1);
  else
    unsetenv("TMP");
}

// --- Database sync ---------------------------------------------------------------------------

ReceiveQueue::Block IfaceDbSyncNotice(std::uint32_t type, std::uint32_t counter, bool full) {
  // The values come back from DbSyncGet in this order: type 2, the name, `counter` as processed,
  // 77 as update and 5 as error. With `full` false the shorter form is written, which leaves the
  // three counters out.
  const tpx::sp::DbSyncRecord r{2, "JOURNAL", counter, 77, 5};
  const std::vector<std::uint8_t> bytes = r.Write(full);
  SMI_OBJDESC d;
  d.tag = SMI_OBJTAG_DBSYNC;
  d.length = static_cast<std::uint32_t>(bytes.size());
  d.data = bytes.data();
  return IfaceBlock(SMI_GenObject("QEL:INFOSTOR", "TPX:DBSYNC", 0, type, SMI_ANSWER, 1, 1, &d));
}

TEST(DbSyncDelivery, CompletionsAndProgressAndNothingGrowsWhileClosed) {
  const tpx::MessageTarget target = IfaceOwnThread();
  // Closed: progress is dropped (nobody could ever take it).
  tpx::detail::AplDbSyncProgress(IfaceDbSyncNotice(SMI_DBSYNC_PROGRESS, 10, true));
  EXPECT_FALSE(tpx::DbSyncProgressGet(nullptr, nullptr, nullptr));

  ASSERT_TRUE(tpx::AplOpenDbSyncInterface(nullptr, target));
  tpx::detail::AplDbSyncProgress(IfaceDbSyncNotice(SMI_DBSYNC_PROGRESS, 100, true));
  tpx::detail::AplDbSyncComplete(IfaceDbSyncNotice(SMI_DBA_SYNC, 250, true));
  tpx::detail::AplDbSyncComplete(IfaceDbSyncNotice(SMI_DBA_SYNC, 250, false));  // 68 bytes: counters 0
  // Progress is posted with code 12 and a completion with code 3. The notice dispatched while the
  // interface was closed has left no message behind.
  EXPECT_EQ(IfacePosted(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{12, 1}, {3, 1}, {3, 1}}));
  std::uint32_t type = 0, progress = 0, processed = 0, update = 0, error = 0;
  char name[64];
  ASSERT_TRUE(tpx::DbSyncProgressGet(&type, name, &progress));
  EXPECT_EQ(progress, 100u);
  // Progress and completions are fetched by separate calls. Completions come out oldest first, so
  // this is the full record and the short one follows.
  ASSERT_TRUE(tpx::DbSyncGet(&type, name, &processed, &update, &error));
  EXPECT_EQ(type, 2u);
  EXPECT_STREQ(name, "JOURNAL");
  EXPECT_EQ(std::vector<std::uint32_t>({processed, update, error}), std::vector<std::uint32_t>({250, 77, 5}));
  ASSERT_TRUE(tpx::DbSyncGet(&type, name, &processed, &update, &error));
  // The variables still held 250, 77 and 5 from the call before, so the zeros show that a short
  // record overwrites them.
  EXPECT_EQ(std::vector<std::uint32_t>({processed, update, error}), std::vector<std::uint32_t>({0, 0, 0}));
  tpx::AplCloseDbSyncInterface();
}

// --- Store-and-forward -----------------------------------------------------------------------

class StoreForwardDelivery : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    // Opened after the base class has set up the root; TearDown goes the opposite way and closes
    // the interface before the root is removed.
    ASSERT_TRUE(tpx::AplOpenStoreForwardInterface(nullptr, IfaceOwnThread()));
  }
  void TearDown() override {
    tpx::AplCloseStoreForwardInterface();
    IfacePosted();
    RootTest::TearDown();
  }
};

TEST_F(StoreForwardDelivery, ReportsFetchAnswersAndDocumentsWithTheirFiles) {
  t_send report;
  report.set_mid(501);
  // The document type decides where a received send ends up: a report is announced with code 2 and
  // fetched with ReportGet, a document with code 0 and fetched with DocumentGet.
  report.set_doc_type(TS_DOCTYPE_REPORT);
  SMI_OBJDESC d;
  d.tag = SMI_OBJTAG_SEND;
  d.length = t_send::kSize;
  d.data = report.bytes.data();
  ReceiveQueue::Block r = IfaceBlock(SMI_GenObject("ZVK:S/x", "ZVK:S/y", 0, SMI_SEND, SMI_REQUEST, 0, 1, &d));
  tpx::detail::AplStoreForwardDispatch(r);
  // A fetch answer without a record: a zero record named by the call id.
  ReceiveQueue::Block f = IfaceBlock(SMI_GenHeader("QEL:SF", "TPX:SF", 0, SMI_FETCH, SMI_ANSWER, 777, 0, 0));
  tpx::detail::AplStoreForwardDispatch(f);

  const auto spool = root() / "in.txt";
  std::ofstream(spool) << "document";
  t_send doc;
  doc.set_mid(502);
  doc.set_doc_type(TS_DOCTYPE_DOCUMENT);
  SMI_OBJDESC two[2];
  // Copying `d` takes over tag and length, which are the same for each send record; then just the
  // data pointer is turned to the new one.
  two[0] = d;
  two[0].data = doc.bytes.data();
  two[1].tag = SMI_OBJTAG_DOC;
  // With the file type the data is the path of a spool file and not the content. The length of 8
  // is the size of that file's text, "document".
  two[1].type = SMI_OBJTYPE_FILE;
  two[1].length = 8;
  two[1].data = spool.c_str();
  ReceiveQueue::Block m = IfaceBlock(SMI_GenObject("ZVK:S/x", "ZVK:S/y", 0, SMI_SEND, SMI_REQUEST, 0, 2, two));
  tpx::detail::AplStoreForwardDispatch(m);
  // The second number is the document's id, which for the fetch answer is its call id 777.
  EXPECT_EQ(IfacePosted(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{2, 501}, {1, 777}, {0, 502}}));

  t_send got;
  ASSERT_TRUE(tpx::ReportGet(got));
  EXPECT_EQ(got.mid(), 501u);
  ASSERT_TRUE(tpx::FetchedDocumentGet(got));
  EXPECT_EQ(got.mid(), 777u);
  // `got` held the report before, so a type of 0 shows that the whole record was replaced.
  EXPECT_EQ(got.doc_type(), 0u);
  const auto target = root() / "kept.txt";
  // Given a target path, the call moves the spool file there: the old path is gone afterwards and
  // the record names the new one.
  ASSERT_TRUE(tpx::DocumentGet(got, target.string()));
  EXPECT_EQ(got.filename(), target.string());
  EXPECT_FALSE(std::filesystem::exists(spool));
  std::ifstream in(target);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "document");
  EXPECT_FALSE(tpx::DocumentGet(got));
}

// --- Correlation records ---------------------------------------------------------------------

TEST(CorrelRecord, TextFormRoundTripsAndQuotesWhatIsNoIdentifier) {
  const correl_record r("users", "APP", "alice smith", "VERSION", "say \"hi\"");
  std::ostringstream out;
  out << r;
  // The blank in "alice smith" forces quotes around it. In the last value each inner quote is
  // doubled, so hi\" at its end becomes hi, two quotes for the inner one and a third that closes
  // the value.
  EXPECT_EQ(out.str(), "DOMAIN=users CLASSNAME=APP CLASS=\"alice smith\" KEYNAME=VERSION KEY=\"say \"\"hi\"\"\"");
  // The leading OTHER=1 is a name the record does not know; reading must skip it and still find
  // the rest.
  std::istringstream in("OTHER=1 " + out.str());
  correl_record back;
  in >> back;
  EXPECT_FALSE(in.fail());
  EXPECT_EQ(back.classvalue(), "alice smith");
  EXPECT_EQ(back.keyvalue(), "say \"hi\"");
  EXPECT_EQ(back.keyname(), "VERSION");

  correl_query q;
  // A class name of 16 characters is too long. Reading it from a stream reports that through the
  // fail state, whereas the constructor below throws.
  std::istringstream too_long("CLASSNAME=" + std::string(16, 'C'));
  too_long >> q;
  EXPECT_TRUE(too_long.fail());
  EXPECT_THROW(correl_query("", std::string(16, 'C'), "", ""), std::length_error);
  try {
    correl_record x;
    x.keyvalue(std::string(64, 'v'));
    FAIL();
  } catch (const std::length_error& e) {
    EXPECT_STREQ(e.what(), "length error in correl_record::keyvalue");
  }
  correl_record assigned = r;
  // A query has no key value, so assigning one to a record clears the value the record had instead
  // of keeping \"hi\" under a different key.
  assigned = correl_query("d", "c", "v", "k");
  EXPECT_EQ(assigned.keyvalue(), "");
  EXPECT_EQ(assigned.domain(), "d");
}

}  // namespace
