// The test server against a raw-socket client: login and session start, capabilities,
// transactions, store-and-forward jobs with their reports, pushed documents, dropped and
// connected-back sessions, a run-length coded session and a garbled stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <future>
#include <thread>

#include "raw_client.h"
#include "testing_server/messaging_server.h"
#include "tpxclient/smi_keys.h"

namespace {

using namespace std::chrono_literals;
using testing_server::MessagingServer;

// Upper limit for waits on events that must happen. Where a test needs a verdict at once it passes
// 0ms instead, after making sure the event would already be recorded.
constexpr auto kWait = 10s;
const std::string kStamp = "ZVK:TCPIP/127.0.0.1:41234;7";  // what a provider writes as sender

std::string Zeros(std::size_t n) { return std::string(n, '\0'); }

// Overwrites as many bytes as the text has, so the record keeps its size and later offsets stay
// valid as long as the text ends inside the record. No terminator is written; the fields rely on
// the zeros already there.
void Put(std::string& record, std::size_t at, const std::string& text) { record.replace(at, text.size(), text); }
// Encodes through raw::PutU32, so the number has the byte order that raw::U32 reads back. The four
// bytes at the offset must already exist, or the record would grow.
void PutU32At(std::string& record, std::size_t at, std::uint32_t v) {
  std::string b;
  raw::PutU32(b, v);
  record.replace(at, 4, b);
}

// Leaves the mode at the default of raw::Message; a test that plays the answering side sets it to
// 2 itself. The sender is kStamp, which is what the server's answers are expected to name as
// recipient.
raw::Message Request(std::uint32_t type, const std::string& recipient, std::uint32_t call_id) {
  raw::Message m;
  m.request_type = type;
  m.recipient = recipient;
  m.sender = kStamp;
  m.call_id = call_id;
  return m;
}

// The 132 bytes are a 64-byte name, a 4-byte key at 64 and a 64-byte text at 68. The name field is
// taken as given, so a caller can pass a scrambled one; beyond 64 bytes its tail would be
// overwritten by the key.
raw::Message LoginRequest(const std::string& name_field, std::uint32_t key) {
  std::string o = Zeros(132);
  Put(o, 0, name_field);
  PutU32At(o, 64, key);
  Put(o, 68, "TPX");
  raw::Message m = Request(31, "ZVK:MTA", 5);
  m.objects.push_back({16, 2, 0, o});
  return m;
}

// The query takes the last 512 bytes of the record, 1036 + 512 = 1548. A longer query would make
// the record grow past the size the tests expect. Not to be confused with
// testing_server::TransactionRequest, the type that handlers receive.
raw::Message TransactionRequest(const std::string& query, std::uint32_t call_id) {
  std::string record = Zeros(1548);
  Put(record, 8, "ZVK:TESTSRV/ALICE");
  Put(record, 72, "ZVK:PRESENCE");
  Put(record, 1036, query);
  raw::Message m = Request(52, "ZVK:PRESENCE", call_id);
  m.objects.push_back({40, 2, 0, record});
  return m;
}

// A t_send record: mid at 0, originator 100, recipient 292, document type 756, length 1196.
std::string SendRecord(std::uint16_t doc_type, std::uint32_t mid, std::size_t length) {
  std::string r = Zeros(2024);
  PutU32At(r, 0, mid);
  Put(r, 100, "ZVK:TESTSRV/ALICE");
  Put(r, 292, "ZVK:TESTSRV/BOB");
  // Sets only the low byte of the 16-bit field and leaves the byte at 757 zero, which is enough
  // for the types 1 (document) and 2 (report) used here.
  r[756] = static_cast<char>(doc_type);
  PutU32At(r, 1196, static_cast<std::uint32_t>(length));
  return r;
}

// Gives each test a running server with two known users. Clients are locals of the test, so they
// are gone before the fixture destroys server_. Tests that need other options call StartServer
// again and must then connect anew, because the server and port_ are replaced.
class ServerTest : public ::testing::Test {
 protected:
  // The assignment destroys a previous server before the new one is started. Users, handlers and
  // the journal do not carry over: a test sets its handlers after this call.
  void StartServer(testing_server::Options options = {}) {
    server_ = std::make_unique<MessagingServer>(options);
    server_->AddUser({"ALICE", testing_server::PasswordKey("secret"), "Alice Liddell", ""});
    // Has the key 0 and no second name. The login test signs this user in with a hash of the name
    // field as key and gets the user name back in place of the second name.
    server_->AddUser({"DOMAIN\\BOB", 0, "", ""});
    port_ = server_->Start();
  }
  void SetUp() override { StartServer(); }

  // Uses EXPECT because an ASSERT cannot return from a function that has a value. The client is
  // held by pointer so that a test can end the connection at a chosen moment with reset().
  std::unique_ptr<raw::Client> Connect() {
    auto c = std::make_unique<raw::Client>();
    EXPECT_TRUE(c->Connect(port_));
    return c;
  }
  // Sends and returns the next message the server sends back.
  raw::Message Call(raw::Client& c, const raw::Message& request) {
    // Takes whatever message comes next, without comparing call ids. Anything the server has sent
    // unasked, such as a pushed document or a report, must be received first, or it is mistaken
    // for the answer.
    EXPECT_TRUE(c.Send(request));
    auto answer = c.Receive();
    EXPECT_TRUE(answer.has_value());
    // On a lost connection the failure is already noted above; the empty message lets the caller
    // go on to its own checks instead of reading an empty optional.
    return answer.value_or(raw::Message{});
  }
  // Makes the session one of ALICE's, which PushDocument needs to find it by user name. A failing
  // ASSERT leaves only this helper: the test is marked failed but runs on.
  void Login(raw::Client& c) {
    const raw::Message a = Call(c, LoginRequest("ALICE", testing_server::PasswordKey("secret")));
    ASSERT_EQ(a.status, 1);
  }

  std::unique_ptr<MessagingServer> server_;
  std::uint16_t port_ = 0;
};

// All cases run on one connection, so the test also shows that a refused login leaves the session
// usable for the next one.
TEST_F(ServerTest, LoginAnswersKnownUsersAndRefusesOthers) {
  // The scrambled form of the name field is a byte 1 followed by each character passed through
  // SMI_LoginScrambleByte. The server must answer with the plain name.
  std::string scrambled(1, '\1');
  for (char ch : std::string("DOMAIN\\BOB")) scrambled.push_back(static_cast<char>(SMI_LoginScrambleByte(ch)));
  struct Case {
    std::string field;
    std::uint32_t key;
    bool accepted;
    std::string user, second;
  } cases[] = {
      {"ALICE", testing_server::PasswordKey("secret"), true, "ALICE", "Alice Liddell"},
      {"alice", testing_server::PasswordKey("SECRET"), true, "ALICE", "Alice Liddell"},
      {"ALICE", testing_server::PasswordKey("wrong"), false, "", ""},
      {"MALLORY", 0, false, "", ""},
      {scrambled, SMI_NameHash(scrambled.c_str()), true, "DOMAIN\\BOB", "DOMAIN\\BOB"},
  };
  auto c = Connect();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.field);
    const raw::Message a = Call(*c, LoginRequest(k.field, k.key));
    EXPECT_EQ(a.mode, 2);
    EXPECT_EQ(a.request_type, 31u);
    EXPECT_EQ(a.call_id, 5u);
    EXPECT_EQ(a.recipient, kStamp);  // routed back to the applet that asked
    EXPECT_EQ(a.status, k.accepted ? 1 : 2);  // 1 success, 2 failure
    const raw::Object* o = a.Find(16);
    ASSERT_NE(o, nullptr);
    // A refusal has the same 132 bytes as a success, but with the name, key and second name blank;
    // a success repeats the key that was sent.
    ASSERT_EQ(o->data.size(), 132u);
    EXPECT_EQ(raw::Text(o->data, 0, 64), k.user);
    EXPECT_EQ(raw::U32(o->data, 64), k.accepted ? k.key : 0u);
    EXPECT_EQ(raw::Text(o->data, 68, 64), k.second);
  }
  const auto session = server_->Session(1);
  ASSERT_TRUE(session);
  // Three logins were accepted, two of them for ALICE in different case, yet each user is listed
  // once and under the name the server knows.
  EXPECT_EQ(session->users, (std::vector<std::string>{"ALICE", "DOMAIN\\BOB"}));
  EXPECT_EQ(session->listener, "127.0.0.1:41234");
}

TEST_F(ServerTest, SessionStartAnswersResultAndSessionText) {
  auto c = Connect();
  for (const bool known : {true, false}) {
    // The object ends with the 32-byte text at 468, 468 + 32 = 500. The fields up to 132 lie as in
    // a login object, without the second name, which the server fills in.
    std::string o = Zeros(500);
    Put(o, 0, known ? "ALICE" : "NOBODY");
    PutU32At(o, 64, testing_server::PasswordKey("secret"));
    Put(o, 196, "Zovaderoriviza.3");
    raw::Message r = Request(55, "ZVK:MTA", 9);
    r.objects.push_back({44, 2, 0, o});
    const raw::Message a = Call(*c, r);
    const raw::Object* obj = a.Find(44);
    ASSERT_NE(obj, nullptr);
    ASSERT_EQ(obj->data.size(), 500u);
    if (known) {
      EXPECT_EQ(a.status, 1);
      EXPECT_EQ(raw::Text(obj->data, 0, 64), "ALICE");
      EXPECT_EQ(raw::Text(obj->data, 68, 64), "Alice Liddell");
      // The result is a text, not a number: "1" for the known user, "8" for the unknown one. It
      // comes in addition to the status in the message head.
      EXPECT_EQ(raw::Text(obj->data, 132, 64), "1");
      EXPECT_EQ(raw::Text(obj->data, 196, 64), "Zovaderoriviza.3");
      // The server makes up this text itself, as the request left it zero, so only its presence is
      // checked.
      EXPECT_FALSE(raw::Text(obj->data, 468, 32).empty());
    } else {
      EXPECT_EQ(a.status, 2);
      EXPECT_EQ(raw::Text(obj->data, 0, 64), "");
      EXPECT_EQ(raw::Text(obj->data, 132, 64), "8");
    }
  }
  // A login object too short to hold its fields is refused, the session goes on.
  raw::Message shortLogin = Request(31, "ZVK:MTA", 2);
  // Five bytes where the full object has 132: the name is there but the key at 64 is not. That an
  // answer arrives at all shows the session survived.
  shortLogin.objects.push_back({16, 2, 0, "ALICE"});
  EXPECT_EQ(Call(*c, shortLogin).status, 2);
}

TEST_F(ServerTest, CapabilitiesAnnounceTheHandledRequestTypes) {
  // Request type n has bit (n - 1) % 8 of byte 40 + (n - 1) / 8. For 55 that is 54 / 8 = 6 and 54
  // % 8 = 6, so bit 6 of byte 46; type 52 is bit 3 of the same byte.
  auto bit = [](const std::string& o, unsigned n) { return (o[40 + (n - 1) / 8] >> ((n - 1) % 8)) & 1; };
  auto c = Connect();
  const raw::Message a = Call(*c, Request(23, "QEL:MTA", 0));  // the provider's form: no object
  EXPECT_EQ(a.mode, 2);
  EXPECT_EQ(a.status, 1);  // every successful answer says 1
  const raw::Object* o = a.Find(12);
  ASSERT_NE(o, nullptr);
  ASSERT_EQ(o->data.size(), 1132u);
  EXPECT_EQ(bit(o->data, 55), 1);
  EXPECT_EQ(bit(o->data, 31), 1);
  EXPECT_EQ(bit(o->data, 52), 1);
  EXPECT_EQ(bit(o->data, 5), 1);  // the directory
  EXPECT_EQ(bit(o->data, 4), 0);  // no handler

  // Ends the first server and with it the connection of c, so the second half needs a client of
  // its own.
  server_.reset();
  testing_server::Options options;
  options.session_start = false;
  StartServer(options);
  auto d = Connect();
  const raw::Message b = Call(*d, Request(23, "ZVK:MTA", 4));
  ASSERT_NE(b.Find(12), nullptr);
  // Switching the option off must clear this bit, since a client reads from it whether it may send
  // a session start.
  EXPECT_EQ(bit(b.Find(12)->data, 55), 0);
  EXPECT_EQ(b.call_id, 4u);
}

TEST_F(ServerTest, TransactionsGoToTheHandlerOfTheirVerb) {
  // Registered in lower case while the query says PHONESTATE: the verb is the first word of the
  // query and is matched without regard to case.
  server_->SetTransactionHandler("phonestate", [](const testing_server::TransactionRequest& r) {
    // r.sender is the address inside the record, at offset 8, not the kStamp of the message head.
    // The expected text FOR=ZVK:TESTSRV/ALICE depends on that.
    testing_server::TransactionReply reply{0, "STATE=IDLE FOR=" + r.sender, std::nullopt};
    // The tag 0 is not what goes out: the server sends the attachment under tag 41, where the test
    // looks for it.
    if (r.attachment) reply.attachment = testing_server::Object::Data(0, "echo:" + r.attachment->Content());
    return reply;
  });
  auto c = Connect();
  raw::Message request = TransactionRequest("PHONESTATE DEVICE=100", 11);
  request.objects.push_back({41, 2, 0, "blob"});
  const raw::Message a = Call(*c, request);
  EXPECT_EQ(a.mode, 2);
  EXPECT_EQ(a.status, 1);
  EXPECT_EQ(a.request_type, 52u);
  EXPECT_EQ(a.call_id, 11u);
  EXPECT_EQ(a.recipient, kStamp);
  const raw::Object* record = a.Find(40);
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->data.size(), 1548u);
  // Offset 4 holds the result the handler returned. It is separate from the status in the head,
  // which tells only that the request was served.
  EXPECT_EQ(raw::U32(record->data, 4), 0u);
  EXPECT_EQ(raw::Text(record->data, 8, 64), "ZVK:TESTSRV/ALICE");  // record addresses kept
  EXPECT_EQ(raw::Text(record->data, 72, 64), "ZVK:PRESENCE");
  EXPECT_EQ(raw::Text(record->data, 1036, 512), "STATE=IDLE FOR=ZVK:TESTSRV/ALICE");
  ASSERT_NE(a.Find(41), nullptr);
  EXPECT_EQ(a.Find(41)->data, "echo:blob");

  const raw::Message unknown = Call(*c, TransactionRequest("DISCONNECT DEVICE=100", 12));
  ASSERT_NE(unknown.Find(40), nullptr);
  // An unknown verb is still answered with a full record: result 1 and an error text naming the
  // verb, without its parameters.
  EXPECT_EQ(raw::U32(unknown.Find(40)->data, 4), 1u);
  EXPECT_EQ(raw::Text(unknown.Find(40)->data, 1036, 512), "ERROR unknown transaction DISCONNECT");

  auto seen = server_->WaitFor(testing_server::IsRequest(52), kWait);
  ASSERT_TRUE(seen);
  // Two objects identify the first transaction, with its blob; the DISCONNECT request recorded
  // after it has only the record. The search therefore starts at the oldest message.
  EXPECT_EQ(seen->message.objects.size(), 2u);

  // A handler may leave a call unanswered: the next answer on the session is the next call's.
  server_->SetTransactionHandler("HOLD", [](const testing_server::TransactionRequest&) {
    testing_server::TransactionReply reply;
    reply.answer = false;
    return reply;
  });
  // Sent without waiting, since Call would block on an answer that never comes. If call 13 were
  // answered after all, the next line would receive id 13 instead of 14.
  ASSERT_TRUE(c->Send(TransactionRequest("HOLD", 13)));
  EXPECT_EQ(Call(*c, TransactionRequest("PHONESTATE", 14)).call_id, 14u);

  // The server's own transaction reaches the applet address it names; the answer is recorded.
  ASSERT_TRUE(server_->Send(1, testing_server::TransactionMessage("ZVK:TESTSRV/CTI", kStamp, "RING DEVICE=1", 21)));
  auto incoming = c->Receive();
  ASSERT_TRUE(incoming && incoming->Find(40));
  EXPECT_EQ(incoming->recipient, kStamp);
  EXPECT_EQ(incoming->mode, 1);
  EXPECT_EQ(raw::Text(incoming->Find(40)->data, 1036, 512), "RING DEVICE=1");
  // Starting from the received message keeps its record, request type and call id 21, by which the
  // answer can be matched to the server's request. Only the mode changes and the two addresses
  // trade places.
  raw::Message reply = *incoming;
  reply.mode = 2;
  std::swap(reply.recipient, reply.sender);
  ASSERT_TRUE(c->Send(reply));
  auto answered = server_->WaitFor(testing_server::IsAnswer(52), kWait);
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->message.header.call_id, 21u);
  // The last message the server sent is its own request: the client's answer is recorded but draws
  // no reply.
  EXPECT_EQ(server_->SentMessages().back().message.header.call_id, 21u);
}

TEST_F(ServerTest, JobsAreAcceptedAndReportedToTheirSender) {
  auto c = Connect();
  // 9 + 50000 + 4 = 50013 bytes, far over the 4096 a data object may hold, so the document travels
  // as an object of type 1, a file.
  const std::string document = "%PDF-1.4 " + std::string(50000, 'x') + " end";
  raw::Message job = Request(2, "ZVK:TESTSRV/BOB", 0);
  // The mid is left 0 for the server to assign; the test learns it from the report and compares it
  // with the job's.
  job.objects.push_back({1, 2, 0, SendRecord(1, 0, document.size())});
  job.objects.push_back({2, 1, 0, document});
  ASSERT_TRUE(c->Send(job));

  auto report = c->Receive();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->request_type, 2u);
  // The job is reported by a new request from the server, mode 1, and not by an answer. A
  // multi-send differs here: its report comes as the answer itself, with mode 2.
  EXPECT_EQ(report->mode, 1);
  EXPECT_EQ(report->recipient, kStamp);
  const raw::Object* record = report->Find(1);
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->data.size(), 2024u);
  EXPECT_EQ(raw::U16(record->data, 756), 2);  // a report
  EXPECT_EQ(raw::U16(record->data, 758), 1);  // success code
  EXPECT_NE(raw::Text(record->data, 796, 80), "");

  const auto accepted = server_->WaitForJob(kWait);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(raw::U32(record->data, 0), accepted->mid);
  EXPECT_EQ(accepted->document, document);
  EXPECT_EQ(accepted->record.recipient(), "ZVK:TESTSRV/BOB");

  // A further report on demand, then a report that the client sends: recorded, not a new job.
  ASSERT_TRUE(server_->SendReport(accepted->mid, 2, "delivered"));
  auto second = c->Receive();
  ASSERT_TRUE(second && second->Find(1));
  // The code given to SendReport appears unchanged at 758.
  EXPECT_EQ(raw::U16(second->Find(1)->data, 758), 2);
  EXPECT_FALSE(server_->SendReport(accepted->mid + 100, 2, "no such job"));

  raw::Message clientReport = Request(2, "ZVK:TESTSRV/ALICE", 0);
  // The document type 2 is what makes this a report rather than a job, although the request type
  // is the same. Its mid belongs to no job of this server.
  clientReport.objects.push_back({1, 2, 0, SendRecord(2, 4711, 0)});
  ASSERT_TRUE(c->Send(clientReport));
  EXPECT_TRUE(server_->WaitFor(testing_server::IsReportFor(4711), kWait));
  // Checked only after the wait above has seen the report recorded; right after sending, the count
  // could be 1 merely because the server had not read the message yet.
  EXPECT_EQ(server_->Jobs().size(), 1u);
}

TEST_F(ServerTest, MultiSendFetchAndStorno) {
  auto c = Connect();
  std::string list;
  // Each entry is a 4-byte number, a 64-byte address and 128 zero bytes, 196 bytes in all, and the
  // entries follow one another without a count.
  for (const char* to : {"ZVK:TESTSRV/BOB", "ZVK:TESTSRV/CAROL"}) {
    raw::PutU32(list, 0x12340000);
    raw::PutField(list, to, 64);
    list += Zeros(128);
  }
  raw::Message multi = Request(34, "QEL:MTA", 0);
  multi.objects.push_back({1, 2, 0, SendRecord(1, 0, 4)});
  multi.objects.push_back({2, 1, 0, "data"});
  multi.objects.push_back({18, 1, 1, list});
  const raw::Message answer = Call(*c, multi);  // answered by its report
  EXPECT_EQ(answer.mode, 2);
  EXPECT_EQ(answer.request_type, 34u);
  ASSERT_NE(answer.Find(1), nullptr);
  EXPECT_EQ(raw::U16(answer.Find(1)->data, 756), 2);
  const auto job = server_->WaitForJob(kWait);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->request_type, 34u);
  // The recipients come from the list, in its order, and not from the record, which names only
  // BOB.
  EXPECT_EQ(job->recipients, (std::vector<std::string>{"ZVK:TESTSRV/BOB", "ZVK:TESTSRV/CAROL"}));
  EXPECT_EQ(raw::U32(answer.Find(1)->data, 0), job->mid);

  // Fetch answers carry the call id (the mid) and the stored record and document.
  Login(*c);
  const std::uint32_t pushed = server_->PushDocument({"ALICE", "ZVK:TESTSRV/SYSTEM", "", "f", "pushed body"});
  // Takes the pushed document off the connection. Left there, it would be returned by the first
  // Call below as the answer to a fetch.
  ASSERT_TRUE(c->Receive());
  struct Case {
    std::uint32_t mid;
    std::string document;
  } cases[] = {{job->mid, "data"}, {pushed, "pushed body"}, {999999, ""}};
  for (const Case& k : cases) {
    // The mid goes out twice, as call id and as the body of object 13. The answer repeats it as
    // its call id, also when nothing is found.
    raw::Message fetch = Request(24, "QEL:SF", k.mid);
    std::string mid;
    raw::PutU32(mid, k.mid);
    fetch.objects.push_back({13, 2, 0, mid});
    const raw::Message a = Call(*c, fetch);
    EXPECT_EQ(a.call_id, k.mid);
    // An empty document in the table stands for a mid the server does not know: status 2 and no
    // objects at all.
    EXPECT_EQ(a.status, k.document.empty() ? 2 : 1);
    if (k.document.empty()) {
      EXPECT_EQ(a.objects.size(), 0u);
      continue;
    }
    ASSERT_TRUE(a.Find(1) && a.Find(2));
    EXPECT_EQ(raw::U32(a.Find(1)->data, 0), k.mid);
    EXPECT_EQ(a.Find(2)->data, k.document);
  }

  raw::Message storno = Request(25, "QEL:MTA", 0);
  std::string body;
  raw::PutU32(body, job->mid);
  raw::PutU16(body, 2);
  raw::PutU16(body, 0);
  storno.objects.push_back({14, 2, 0, body});
  // A cancellation is not answered, so it is sent without waiting. The capabilities request after
  // it serves as a barrier: once that is answered, the cancellation has been handled and the flag
  // can be read.
  ASSERT_TRUE(c->Send(storno));
  Call(*c, Request(23, "QEL:MTA", 0));  // a session's requests are handled in order
  EXPECT_TRUE(server_->Jobs().at(0).cancelled);
}

TEST_F(ServerTest, PasswordChangeChecksTheOldKey) {
  auto change = [](std::uint32_t old_key, std::uint32_t new_key) {
    // 260 bytes: the user name at 0, the result text at 64, the old key as a number at 128 and a
    // 64-byte text at 196. The new key is written there in decimal digits, followed by a comma and
    // a time.
    std::string o = Zeros(260);
    Put(o, 0, "ALICE");
    PutU32At(o, 128, old_key);
    Put(o, 196, std::to_string(new_key) + ",2026.12.16 22:00:00");
    raw::Message m = Request(56, "ZVK:MTA", 8);
    m.objects.push_back({45, 2, 0, o});
    return m;
  };
  auto c = Connect();
  const std::uint32_t next = testing_server::PasswordKey("next");
  // The wrong key is tried first: that "secret" is still accepted afterwards as the old key shows
  // that the refused change altered nothing.
  const raw::Message refused = Call(*c, change(testing_server::PasswordKey("guess"), next));
  ASSERT_NE(refused.Find(45), nullptr);
  EXPECT_EQ(raw::Text(refused.Find(45)->data, 64, 64), "1");
  const raw::Message done = Call(*c, change(testing_server::PasswordKey("secret"), next));
  ASSERT_NE(done.Find(45), nullptr);
  EXPECT_EQ(raw::Text(done.Find(45)->data, 64, 64), "0");
  // The result text alone would not prove the change. Logging in with both keys shows that the new
  // one is stored and the old one no longer works.
  EXPECT_EQ(Call(*c, LoginRequest("ALICE", next)).status, 1);
  EXPECT_EQ(Call(*c, LoginRequest("ALICE", testing_server::PasswordKey("secret"))).status, 2);
}

TEST_F(ServerTest, PushedDocumentsReachTheSessionsOfTheUser) {
  auto c = Connect();
  // The second connection, named below as session 2. It never logs in, so the push by user name
  // must not reach it.
  auto other = Connect();
  Login(*c);
  testing_server::Document doc;
  // Lower case on purpose: the user is found among the logged-in sessions without regard to case,
  // and the answer carries the name as ALICE.
  doc.user = "alice";
  doc.subject = "Hello";
  doc.content = "document body";
  const std::uint32_t mid = server_->PushDocument(doc);
  ASSERT_NE(mid, 0u);
  auto pushed = c->Receive();
  ASSERT_TRUE(pushed);
  EXPECT_EQ(pushed->request_type, 2u);
  EXPECT_EQ(pushed->mode, 1);
  EXPECT_EQ(pushed->recipient, "ZVK:TESTSRV/ALICE");  // the name the login answer gave
  EXPECT_EQ(pushed->recipient.find(';'), std::string::npos);  // no applet id: offered to all
  const raw::Object* record = pushed->Find(1);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(raw::U32(record->data, 0), mid);
  EXPECT_EQ(raw::U16(record->data, 756), 1);
  EXPECT_EQ(raw::Text(record->data, 228, 64), "ZVK:TESTSRV/ALICE");
  EXPECT_EQ(raw::Text(record->data, 1688, 80), "Hello");
  ASSERT_NE(pushed->Find(2), nullptr);
  // Type 1 even for 13 bytes: pushed content goes as a file object whatever its size.
  EXPECT_EQ(pushed->Find(2)->type, 1);
  EXPECT_EQ(pushed->Find(2)->data, "document body");

  doc.user = "BOB";
  // 0 means that no session took the document. BOB is a known user but has not logged in.
  EXPECT_EQ(server_->PushDocument(doc), 0u);  // not logged in anywhere
  // Naming the session skips the search by user, so the document arrives on a connection without
  // any login.
  EXPECT_NE(server_->PushDocument(2, doc), 0u);  // but a session may be named
  auto forced = other->Receive();
  ASSERT_TRUE(forced);
  EXPECT_EQ(forced->recipient, "ZVK:TESTSRV/BOB");
}

TEST_F(ServerTest, DroppedAndClosedSessionsEnd) {
  auto c = Connect();
  auto d = Connect();
  // Waits for a session with an id above 1, so both connections are registered before the first is
  // dropped. Without it, DropSession could run before the server has accepted anything.
  ASSERT_EQ(server_->WaitForSession(kWait, 1), 2u);
  EXPECT_TRUE(server_->DropSession(1));
  EXPECT_TRUE(c->WaitClosed());
  EXPECT_TRUE(server_->WaitForSessionClosed(1, kWait));
  // A second drop and a send to the closed session report false instead of acting on a connection
  // that is gone.
  EXPECT_FALSE(server_->DropSession(1));
  EXPECT_FALSE(server_->Send(1, testing_server::Message::Request(23, "A", "B")));

  d.reset();  // the client goes away
  EXPECT_TRUE(server_->WaitForSessionClosed(2, kWait));
  auto e = Connect();  // and the server goes on accepting
  EXPECT_EQ(Call(*e, Request(23, "QEL:MTA", 0)).mode, 2);
}

TEST_F(ServerTest, ConnectsBackToTheListenerTheProviderNamed) {
  // The port is left 0, so the system picks a free one at bind and getsockname reads it back for
  // the stamp. This keeps tests from colliding on a fixed port.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Must be listening before ConnectBack: the kernel then completes the connection from the
  // backlog, and accept can be called afterwards on the same thread without a deadlock.
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t len = sizeof a;
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  const std::string stamp = "ZVK:TCPIP/127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + ";3";

  auto c = Connect();
  raw::Message request = Request(23, "QEL:MTA", 0);
  request.sender = stamp;
  // Waiting for the answer makes sure that the server has read the sender stamp, and so knows the
  // listener, before the session is dropped.
  Call(*c, request);
  ASSERT_TRUE(server_->DropSession(1));
  ASSERT_TRUE(c->WaitClosed());

  std::string error;
  // Session 1 is already closed here: its listener address must outlive the connection.
  const std::uint32_t back = server_->ConnectBack(1, &error);
  ASSERT_NE(back, 0u) << error;
  // The client takes over the accepted descriptor. Closing the listening socket on the next line
  // does not affect this connection.
  raw::Client adopted(accept(listener, nullptr, nullptr));
  close(listener);
  EXPECT_TRUE(server_->Session(back)->outgoing);
  // The connection made by the server carries the protocol both ways like any other.
  Login(adopted);
  EXPECT_NE(server_->PushDocument({"ALICE", "ZVK:TESTSRV/SYSTEM", "s", "f.txt", "x"}), 0u);
  EXPECT_TRUE(adopted.Receive().has_value());

  // The two failing calls use different overloads: one looks up a session by id, the other takes a
  // host and port directly.
  EXPECT_EQ(server_->ConnectBack(back + 10, &error), 0u);  // no such session
  EXPECT_EQ(server_->ConnectBack("not-an-address", 1, &error), 0u);
  EXPECT_NE(error, "");
}

TEST_F(ServerTest, ConnectBackWaitsForAListenerThatIsNotYetOpen) {
  const int late = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(late, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);  // bound: connects are refused
  socklen_t len = sizeof a;
  getsockname(late, reinterpret_cast<sockaddr*>(&a), &len);
  const std::uint16_t port = ntohs(a.sin_port);
  std::string error;
  // Without a wait time a refused connect is final and returns at once. With kWait, as below, it
  // is tried again until the listener opens or the server stops.
  EXPECT_EQ(server_->ConnectBack("127.0.0.1", port, &error), 0u);
  EXPECT_NE(error.find("refused"), std::string::npos) << error;

  // Stopping the server ends the wait.
  auto stopped = std::async(std::launch::async, [&] { return server_->ConnectBack("127.0.0.1", port, &error, kWait); });
  // The other thread may not have begun its attempt when this runs; the result must be the same
  // either way, 0 and the stopping text.
  server_->Stop();
  // get() also orders the threads: error is written by the other one and may be read only after
  // this.
  EXPECT_EQ(stopped.get(), 0u);
  EXPECT_EQ(error, "the server is stopping");

  StartServer();
  auto connecting = std::async(std::launch::async, [&] { return server_->ConnectBack("127.0.0.1", port, nullptr, kWait); });
  // The order against the thread above does not matter: an early attempt is refused and repeated,
  // a late one finds the port open. Nobody accepts, since the kernel completes the connection from
  // the backlog.
  ASSERT_EQ(listen(late, 1), 0);
  EXPECT_NE(connecting.get(), 0u);
  close(late);
}

TEST_F(ServerTest, PackBitsSessionCodesBothWays) {
  server_.reset();
  testing_server::Options options;
  options.packbits = true;
  StartServer(options);
  server_->SetTransactionHandler("ECHO", [](const testing_server::TransactionRequest& r) {
    return testing_server::TransactionReply{0, r.query, testing_server::Object::File(0, r.attachment->Content())};
  });
  // Runs that PackBits shortens, and bytes that it cannot.
  std::string content(200000, 'A');
  // Breaks the run at every 997th byte, 201 places in all, mostly with a byte other than 'A'.
  for (std::size_t i = 0; i < content.size(); i += 997) content[i] = static_cast<char>(i * 7);
  auto c = Connect();
  raw::Message request = TransactionRequest("ECHO payload", 3);
  request.flags = 0x0101;  // coded, and coding wanted
  request.objects.push_back({41, 1, 0, content});
  // The counter covers the whole connection, so the difference measures this answer alone.
  const std::size_t before = c->raw_bytes_read();
  const raw::Message a = Call(*c, request);
  EXPECT_EQ(a.flags & 0xFF, 1);  // the answer says it is coded
  ASSERT_NE(a.Find(41), nullptr);
  EXPECT_EQ(a.Find(41)->type, 1);
  EXPECT_EQ(a.Find(41)->data, content);
  // The limit is 20000 bytes for 200000 of content. PackBits codes up to 128 equal bytes in two,
  // so a stretch of 997 needs about 18 bytes and the content near 3.6 KB; sent uncoded it could
  // not pass.
  EXPECT_LT(c->raw_bytes_read() - before, content.size() / 10);

  // The request arrived decoded, and the server's own requests ask for coding too.
  auto seen = server_->WaitFor(testing_server::IsRequest(52), kWait);
  ASSERT_TRUE(seen && seen->message.Find(41));
  EXPECT_EQ(seen->message.Find(41)->Content(), content);
  Login(*c);
  ASSERT_NE(server_->PushDocument({"ALICE", "ZVK:TESTSRV/SYSTEM", "", "f", content}), 0u);
  auto pushed = c->Receive();
  ASSERT_TRUE(pushed && pushed->Find(2));
  // A request of the server carries both parts of the flags, while for the answer above only the
  // low byte is checked.
  EXPECT_EQ(pushed->flags, 0x0101);
  EXPECT_EQ(pushed->Find(2)->data, content);
}

TEST_F(ServerTest, GarbledStreamEndsOnlyItsSession) {
  // The connections get the session ids 1, 2 and, for the one opened later, 3. The last is waited
  // for by number below.
  auto good = Connect();
  auto bad = Connect();
  std::string bytes;
  raw::PutU16(bytes, 0x50);  // a pipe frame, not an SMI message
  raw::PutU16(bytes, 6);
  bytes += Zeros(64);
  ASSERT_TRUE(bad->SendBytes(bytes));
  EXPECT_TRUE(bad->WaitClosed());
  // A message cut short by the peer's close is dropped without a record.
  auto cut = Connect();
  const std::string whole = raw::Encode(LoginRequest("ALICE", 0));
  // 100 bytes end inside the message head, so the server has neither a call id nor a user to
  // record.
  ASSERT_TRUE(cut->SendBytes(whole.substr(0, 100)));
  cut.reset();
  EXPECT_TRUE(server_->WaitForSessionClosed(3, kWait));
  // A wait of 0ms is enough because session 3 is known to have ended. No login has come whole up
  // to this point, so any recorded one would be the cut message.
  EXPECT_FALSE(server_->WaitFor(testing_server::IsRequest(31), 0ms));
  // The first session must still work after two others ended on bad input.
  Login(*good);
}

}  // namespace

namespace {

// A database sync pages the journal (progress notices of 100 records) before its completion;
// a journal delete removes exactly the mids it names, and a malformed one removes nothing.
TEST_F(ServerTest, DatabaseSyncPagesTheJournalAndJournalDeleteRemovesTheNamedRecords) {
  // The mids 1 to 250 give two full pages and a rest of 50, so the last, shorter notice is covered
  // too.
  std::vector<std::uint32_t> journal(250);
  for (std::uint32_t i = 0; i < 250; ++i) journal[i] = i + 1;
  server_->SetJournal(journal);
  auto c = Connect();
  // The request has 68 bytes, a number and a 64-byte name. The answers repeat these and add two
  // numbers, at 68 and 72, which makes 80.
  std::string request = Zeros(68);
  PutU32At(request, 0, 2);
  Put(request, 4, "JOURNAL");
  raw::Message sync = Request(28, "QEL:INFOSTOR", 1);
  sync.objects.push_back({30001, 2, 0, request});
  // Call would not do here, since one request brings several messages.
  ASSERT_TRUE(c->Send(sync));
  std::vector<std::uint32_t> pages;
  for (;;) {
    auto m = c->Receive();
    ASSERT_TRUE(m);
    const raw::Object* o = m->Find(30001);
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->data.size(), 80u);
    EXPECT_EQ(raw::Text(o->data, 4, 64), "JOURNAL");
    // Type 63 is a progress notice and keeps the loop going. Any other message must be the
    // completion with the request's own type, so the loop ends there or at a failed receive.
    if (m->request_type == 63) {
      EXPECT_EQ(m->recipient, kStamp);
      pages.push_back(raw::U32(o->data, 68));
      continue;
    }
    EXPECT_EQ(m->request_type, 28u);
    EXPECT_EQ(m->mode, 2);
    EXPECT_EQ(m->call_id, 1u);
    EXPECT_EQ(raw::U32(o->data, 68), 250u);
    EXPECT_NE(raw::U32(o->data, 72), 0u);
    break;
  }
  // The number at 68 is the running total, not the size of the page: 100, 200, then 250, the same
  // total the completion names.
  EXPECT_EQ(pages, (std::vector<std::uint32_t>{100, 200, 250}));

  // Builds eight 16-bit words and then the mids. With {3, 7, 9999} the count word is 3 and the
  // object has 16 + 12 = 28 bytes. The first word is a parameter so that a malformed object can be
  // made.
  const auto remove = [&](std::uint16_t mark, std::vector<std::uint32_t> mids) {
    std::string o;
    for (std::uint16_t v : {mark, std::uint16_t{1}, std::uint16_t{1}, std::uint16_t{4}, std::uint16_t{2024},
                            std::uint16_t{32}, static_cast<std::uint16_t>(mids.size()), std::uint16_t{0}})
      raw::PutU16(o, v);
    for (std::uint32_t m : mids) raw::PutU32(o, m);
    raw::Message del = Request(7, "QEL:MTA", 0);
    del.objects.push_back({8, 2, 0, o});
    ASSERT_TRUE(c->Send(del));
  };
  // 9999 is not in the journal and is passed over, while the two others are still removed: 250 - 2
  // = 248.
  remove(0x1011, {3, 7, 9999});
  remove(0x2022, {1, 2});  // not a journal delete
  // A session's requests are handled in order: both deletes are done once a later call is answered.
  Call(*c, TransactionRequest("PING", 4));
  // PING has no handler, but an unknown transaction is answered as well, so it serves as the
  // barrier.
  const std::vector<std::uint32_t> left = server_->Journal();
  EXPECT_EQ(left.size(), 248u);
  EXPECT_EQ(std::count(left.begin(), left.end(), 3u) + std::count(left.begin(), left.end(), 7u), 0);
  // Mid 1 was named only by the malformed delete, so its presence shows that this one was ignored.
  EXPECT_EQ(left.front(), 1u);
}

// With delivery reports on, a multi-send is answered by its accepted report and followed by one
// delivery report per recipient, each naming its recipient; a route is answered by a report.
TEST_F(ServerTest, DeliveryReportsPerRecipientAndRoute) {
  server_->Stop();
  testing_server::Options options;
  options.delivery_reports = true;
  StartServer(options);
  auto c = Connect();
  std::string list;
  const std::vector<std::string> to = {"ZVK:TESTSRV/BOB", "ZVK:TESTSRV/CAROL", "ZVK:TESTSRV/DAVE"};
  for (const auto& r : to) {
    raw::PutU32(list, 0x12340000);
    raw::PutField(list, r, 64);
    list += Zeros(128);
  }
  raw::Message multi = Request(34, "QEL:MTA", 0);
  multi.objects.push_back({1, 2, 0, SendRecord(1, 0, 4)});
  multi.objects.push_back({2, 1, 0, "data"});
  multi.objects.push_back({18, 1, 1, list});
  // Takes only the accepted report. The three delivery reports stay on the connection and are read
  // one by one in the loop.
  const raw::Message accepted = Call(*c, multi);
  EXPECT_EQ(accepted.request_type, 34u);
  std::vector<std::string> delivered;
  for (int i = 0; i < 3; ++i) {
    auto m = c->Receive();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->request_type, 2u);
    EXPECT_EQ(m->recipient, kStamp);
    const raw::Object* o = m->Find(1);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(raw::U16(o->data, 756), 2);  // a report
    EXPECT_EQ(raw::U16(o->data, 758), 2);  // delivered
    delivered.push_back(raw::Text(o->data, 292, 64));
  }
  // Compares order as well as names: the reports follow the order of the recipient list.
  EXPECT_EQ(delivered, to);

  // A route keeps the mid of its record: 4711 comes back in the report, where a new job with mid 0
  // would be given a number by the server.
  const raw::Message routed = Call(*c, [] {
    raw::Message m = Request(26, "ZVK:TESTSRV/BOB", 0);
    m.objects.push_back({1, 2, 0, SendRecord(1, 4711, 4)});
    return m;
  }());
  EXPECT_EQ(routed.request_type, 26u);
  EXPECT_EQ(routed.mode, 2);
  ASSERT_NE(routed.Find(1), nullptr);
  EXPECT_EQ(raw::U32(routed.Find(1)->data, 0), 4711u);
  EXPECT_EQ(raw::U16(routed.Find(1)->data, 756), 2);
}

// CWRITE stores an entry that CREAD gives back in the record's text form; an unknown entry
// reads as "1".
TEST_F(ServerTest, CorrelationEntries) {
  auto c = Connect();
  // Returns the text of the answer's record. Without a record it gives a text that equals none of
  // the expected ones, so the comparison fails with a readable message.
  const auto query = [&](const std::string& q) {
    const raw::Message a = Call(*c, TransactionRequest(q, 9));
    const raw::Object* o = a.Find(40);
    return o ? raw::Text(o->data, 1036, 512) : std::string("(no record)");
  };
  // Values with a blank need quotes in the query. They are stored without them, and CREAD puts
  // them back only where a value has a blank: users and APP come back bare.
  EXPECT_EQ(query("CWRITE DOMAIN=users CLASSNAME=APP CLASS=\"alice smith\" KEYNAME=VERSION KEY=\"2.1 beta\""), "0");
  EXPECT_EQ(server_->Correlation("users", "APP", "alice smith", "VERSION"), std::optional<std::string>("2.1 beta"));
  EXPECT_EQ(query("CREAD DOMAIN=users CLASSNAME=APP CLASS=\"alice smith\" KEYNAME=VERSION"),
            "0 DOMAIN=users CLASSNAME=APP CLASS=\"alice smith\" KEYNAME=VERSION KEY=\"2.1 beta\"");
  EXPECT_EQ(query("CREAD DOMAIN=users CLASSNAME=APP CLASS=bob KEYNAME=VERSION"), "1");
  // The 16-character class name is refused with "2", a result of its own beside "0" for stored and
  // "1" for an unknown entry.
  EXPECT_EQ(query("CWRITE DOMAIN=users CLASSNAME=" + std::string(16, 'C') + " CLASS=x KEYNAME=K KEY=v"), "2");
}

}  // namespace

TEST_F(ServerTest, RecordLimitKeepsTheNewestMessagesAndWaitForStillFindsThem) {
  testing_server::Options options;
  options.record_limit = 3;
  StartServer(options);
  auto c = Connect();
  for (int i = 0; i < 5; ++i) Login(*c);  // five requests, five answers
  const auto received = server_->ReceivedMessages();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received.front().sequence, 3u);  // the oldest two were dropped
  EXPECT_EQ(received.back().sequence, 5u);
  const auto sent = server_->SentMessages();
  ASSERT_GE(sent.size(), 1u);
  // The client can hold an answer before the server has recorded it, so the last one may be
  // missing here. With four recorded, 2 to 4 are kept; with all five, 3 to 5. In both cases the
  // first is above 1.
  EXPECT_LE(sent.size(), 3u);
  EXPECT_GT(sent.front().sequence, 1u);  // numbering goes on past the dropped ones
  EXPECT_EQ(server_->NextSequence(), 6u);
  // A sequence from before the window finds the oldest kept match; a later one waits for it.
  const auto kept = server_->WaitFor(testing_server::IsRequest(31), std::chrono::milliseconds(0), 1);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->sequence, 3u);
  // From here until join the client belongs to this thread alone; the main thread touches only the
  // server.
  std::thread later([&] { Login(*c); });
  const auto next = server_->WaitFor(testing_server::IsRequest(31), std::chrono::seconds(10), 6);
  // Joined before the ASSERT: if that returned from the test with the thread still joinable, its
  // destructor would end the whole program.
  later.join();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->sequence, 6u);
}

// At the limit a record entry takes the next message in the place of the oldest one: what is kept
// must be exactly the newest messages, whatever the shape of the ones they replaced.
TEST_F(ServerTest, RecordLimitKeepsEachNewestMessageWhole) {
  testing_server::Options options;
  options.record_limit = 2;
  StartServer(options);
  server_->SetTransactionHandler("ECHO", [](const testing_server::TransactionRequest& r) {
    testing_server::TransactionReply reply{0, r.query, std::nullopt};
    if (r.attachment) reply.attachment = testing_server::Object::Data(0, r.attachment->Content());
    return reply;
  });
  auto first = Connect();
  auto second = Connect();
  struct Case {
    raw::Client* client;
    std::string query;
    std::string blob;  // empty: no second object
  };
  // Long messages with a blob come first and short ones, partly without a blob, take their places.
  // A leftover of a longer query or of a second object would then show, and the alternating
  // clients would expose a stale session id.
  const std::vector<Case> cases = {
      {first.get(), "ECHO " + std::string(400, 'a'), std::string(3000, 'b')},
      {second.get(), "ECHO long " + std::string(200, 'c'), std::string(2000, 'd')},
      {first.get(), "ECHO x", ""},
      {second.get(), "ECHO y", "e"},
      {first.get(), "ECHO z", ""},
  };
  // The cases get the call ids 101 to 105, which the checks below use to find the case of a
  // message.
  std::uint32_t call = 100;
  for (const Case& k : cases) {
    raw::Message request = TransactionRequest(k.query, ++call);
    if (!k.blob.empty()) request.objects.push_back({41, 2, 0, k.blob});
    const raw::Message a = Call(*k.client, request);
    ASSERT_EQ(a.call_id, call);
  }
  const auto sessions = server_->Sessions();
  ASSERT_EQ(sessions.size(), 2u);
  // Assumes that Sessions() lists the connections in the order they were made.
  const auto sessionOf = [&](const Case& k) { return sessions[k.client == first.get() ? 0 : 1].id; };
  const auto expectCase = [&](const testing_server::Received& r, const Case& k, std::uint32_t call_id) {
    SCOPED_TRACE(k.query);
    EXPECT_EQ(r.session, sessionOf(k));
    EXPECT_EQ(r.message.header.call_id, call_id);
    ASSERT_EQ(r.message.objects.size(), k.blob.empty() ? 1u : 2u);
    const testing_server::Object* record = r.message.Find(SMI_OBJTAG_TRANSACTION);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->data.size(), 1548u);
    EXPECT_EQ(raw::Text(record->data, 1036, 512), k.query);
    if (!k.blob.empty()) {
      EXPECT_EQ(r.message.Find(SMI_OBJTAG_BINARYBLOB)->data, k.blob);
    }
  };
  // A request is recorded before it is answered.
  const auto received = server_->ReceivedMessages();
  ASSERT_EQ(received.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    // Five requests with a limit of 2 leave the sequences 4 and 5, which are cases[3] with call id
    // 104 and cases[4] with 105.
    EXPECT_EQ(received[i].sequence, 4u + i);
    EXPECT_EQ(received[i].message.header.mode, SMI_REQUEST);
    expectCase(received[i], cases[3 + i], 104 + static_cast<std::uint32_t>(i));
  }
  // An answer is recorded by the time a later message of its session is: a message that nothing
  // answers, recorded by each session after its answers, shows them recorded.
  for (raw::Client* client : {first.get(), second.get()}) {
    // These two push the requests 104 and 105 out of the received records, which is why those were
    // checked first. They add nothing to the sent records, since nothing answers type 4000 here.
    raw::Message unanswered = Request(4000, "ZVK:TESTSRV/CTI", client == first.get() ? 201 : 202);
    ASSERT_TRUE(client->Send(unanswered));
  }
  for (std::uint32_t id : {201u, 202u})
    ASSERT_TRUE(server_->WaitFor([id](const testing_server::Received& r) { return r.message.header.call_id == id; },
                                 kWait));
  const auto sent = server_->SentMessages();
  ASSERT_EQ(sent.size(), 2u);
  // The last two answers went out on different sessions, so their order in the records is not
  // fixed. The sequences are gathered in a set and each message finds its case by call id.
  std::set<std::uint64_t> sequences;
  for (const testing_server::Received& r : sent) {
    sequences.insert(r.sequence);
    EXPECT_EQ(r.message.header.mode, SMI_ANSWER);
    const std::uint32_t id = r.message.header.call_id;
    ASSERT_TRUE(id == 104 || id == 105) << id;
    // 104 - 101 = 3 and 105 - 101 = 4, the last two cases; the check before it keeps the index in
    // range.
    expectCase(r, cases[id - 101], id);
  }
  EXPECT_EQ(sequences, (std::set<std::uint64_t>{4, 5}));
}

// A message that cannot be written leaves the session's stream sound for the next one.
TEST_F(ServerTest, SendAfterAFailedSendGoesOut) {
  auto c = Connect();
  Login(*c);
  const std::uint32_t session = server_->Sessions().at(0).id;
  testing_server::Message broken = testing_server::Message::Request(52, "ZVK:TESTSRV/CTI", kStamp, 30);
  // A file object that claims 5 bytes but has no file behind it, so writing it fails once its
  // content is needed.
  testing_server::Object file = testing_server::Object::File(SMI_OBJTAG_BINARYBLOB, "");
  file.stored = std::make_shared<const testing_server::StoredFile>("", 5);  // content not kept
  broken.objects.push_back(file);
  EXPECT_FALSE(server_->Send(session, broken));
  ASSERT_TRUE(server_->Send(session, testing_server::TransactionMessage("ZVK:TESTSRV/CTI", kStamp, "RING DEVICE=2", 31)));
  const auto incoming = c->Receive();
  ASSERT_TRUE(incoming && incoming->Find(40));
  // The first message to arrive is 31: nothing of the failed message 30 reached the client,
  // neither as a message nor as stray bytes that would spoil the next one.
  EXPECT_EQ(incoming->call_id, 31u);
  EXPECT_EQ(raw::Text(incoming->Find(40)->data, 1036, 512), "RING DEVICE=2");
}

// Messages that come in one write are all answered, in order; a handler of the user's that waits
// for the peer finds the answers to the messages before it sent.
TEST_F(ServerTest, MessagesOfOneWriteAreAnsweredInOrderAndAWaitingHandlerFindsTheEarlierOnesSent) {
  server_->SetTransactionHandler("ECHO", [](const testing_server::TransactionRequest& r) {
    return testing_server::TransactionReply{0, r.query, std::nullopt};
  });
  std::promise<void> release;
  // A shared_future can be copied into the handler, which a plain future cannot.
  std::shared_future<void> released = release.get_future().share();
  server_->SetRequestHandler(4000, [released](const testing_server::Exchange& ex) {
    released.wait();
    ex.Send(testing_server::Message::AnswerTo(ex.request));
  });
  // Releases the waiting handler when the block below is left, also when an ASSERT in it returns
  // early.
  struct Release {
    std::promise<void>& promise;
    ~Release() { promise.set_value(); }
  };
  auto c = Connect();
  std::string bytes;
  for (std::uint32_t call : {1u, 2u}) bytes += raw::Encode(TransactionRequest("ECHO " + std::to_string(call), call));
  bytes += raw::Encode(Request(4000, "ZVK:TESTSRV/CTI", 3));
  bytes += raw::Encode(Request(4001, "ZVK:TESTSRV/CTI", 4));  // recorded only
  for (std::uint32_t call : {5u, 6u}) bytes += raw::Encode(TransactionRequest("ECHO " + std::to_string(call), call));
  ASSERT_TRUE(c->SendBytes(bytes));
  {
    Release at_end{release};
    // Both answers must arrive while the handler of call 3 is still blocked, as at_end lives until
    // the end of this block. A server that held them back to send them together with later ones
    // would fail here.
    for (std::uint32_t call : {1u, 2u}) {
      const auto a = c->Receive();
      ASSERT_TRUE(a && a->Find(40)) << call;
      EXPECT_EQ(a->call_id, call);
      EXPECT_EQ(raw::Text(a->Find(40)->data, 1036, 512), "ECHO " + std::to_string(call));
    }
  }
  // Call 4 is skipped because its type has no handler. Calls 5 and 6 were already sent in the same
  // write and must still be served after the wait.
  for (std::uint32_t call : {3u, 5u, 6u}) {
    const auto a = c->Receive();
    ASSERT_TRUE(a) << call;
    EXPECT_EQ(a->call_id, call);
    EXPECT_EQ(a->mode, SMI_ANSWER);
  }
  const auto received = server_->ReceivedMessages();
  ASSERT_EQ(received.size(), 6u);
  // All six are recorded in the order of the write, including call 4, which got no answer.
  for (std::size_t i = 0; i < received.size(); ++i) EXPECT_EQ(received[i].message.header.call_id, i + 1);
  const auto sent = server_->SentMessages();
  ASSERT_EQ(sent.size(), 5u);
  // The sent order is 1, 2, 3, 5, 6, so index 2 is the answer the handler sent itself after its
  // wait.
  EXPECT_EQ(sent[2].message.header.call_id, 3u);
}
