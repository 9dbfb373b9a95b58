// Servers and applets together: real applet connections over in-process pipes, the TCP/IP
// transport and the test messaging server on 127.0.0.1. One session per server shared by its
// applets, answers routed by applet id, pushed documents with their delivery report, network
// errors at the applets, and the routing rules that keep requests local.
#include "serviceprovider/server_connection.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <deque>
#include <fstream>
#include <sstream>
#include <future>
#include <thread>
#include <tuple>
#include <filesystem>

#include "fake_transport.h"
#include "foundation/zyq_client.h"
#include "front_door_client.h"
#include "serviceprovider/accept.h"
#include "serviceprovider/db_sync.h"
#include "serviceprovider/local_store.h"
#include "serviceprovider/registry_tree.h"
#include "serviceprovider/server_cache.h"
#include "serviceprovider/server_manager.h"
#include "serviceprovider/smi_object.h"
#include "serviceprovider/tcp_transport.h"
#include "smi_peer.h"
#include "testing/root_fixture.h"
#include "testing_server/directory_service.h"
#include "testing_server/messaging_server.h"
#include "tpxclient/registry_key.h"
#include "tpxclient/tsend.h"

namespace {

namespace fs = std::filesystem;
namespace rec = tpx::sp;
using front_door_test::Handle;
using testing_server::MessagingServer;
using tpx::wire::GetU32;

constexpr auto kWait = std::chrono::seconds(30);  // only a broken provider waits this long

struct Frame {
  rec::FrameHeader head;
  std::vector<std::uint8_t> rest;

  std::uint16_t frame_class() const { return head.frame_class; }
  // The SMI message of a class-7 frame.
  std::vector<std::uint8_t> message() const {
    std::vector<std::uint8_t> whole(rec::kFrameHeaderSize, 0);
    head.Write(whole.data());
    whole.insert(whole.end(), rest.begin(), rest.end());
    std::vector<std::uint8_t> m;
    EXPECT_TRUE(rec::ReadReceivedFrame(whole.data(), whole.size(), m));
    return m;
  }
};

// The client side of one applet: writes requests and reads the provider's frames. Frames that
// arrive unasked (received messages, status) while an answer is awaited are kept for Next().
class Client {
 public:
  Client(const std::string& startup_text, const win32::PeerIdentity* peer = nullptr) {
    HANDLE request_read, request_write, reply_read, reply_write;
    EXPECT_TRUE(CreatePipe(&request_read, &request_write, nullptr, 16384));
    EXPECT_TRUE(CreatePipe(&reply_read, &reply_write, nullptr, 16384));
    requests_.reset(request_write);
    replies_.reset(reply_read);
    EXPECT_TRUE(sp::spawn_applet(request_read, reply_write, 2, peer));
    EXPECT_TRUE(Write(rec::StartupFrame(static_cast<std::uint32_t>(getpid()), startup_text)));
    EXPECT_EQ(Await(rec::kStartup).head.value, 0u);
  }

  bool Write(const std::vector<std::uint8_t>& frame) {
    return front_door_test::WriteAll(requests_, frame.data(), frame.size());
  }
  // The next frame the provider wrote.
  Frame Next() {
    if (!unasked_.empty()) {
      Frame f = std::move(unasked_.front());
      unasked_.pop_front();
      return f;
    }
    return Read();
  }
  // The answer of that class; unasked frames before it are kept.
  Frame Await(std::uint16_t frame_class) {
    for (;;) {
      Frame f = Read();
      if (f.frame_class() == frame_class || f.head.type != rec::EVENT_TPX) return f;
      unasked_.push_back(std::move(f));
    }
  }
  std::uint32_t Attach(const std::string& server, const std::string& context = "winuser") {
    Write(rec::AttachFrame(server, context));
    return Await(rec::kAttach).head.value;
  }
  std::uint32_t Detach() {
    Write(rec::DetachFrame());
    return Await(rec::kDetach).head.value;
  }
  std::uint32_t Send(const std::uint8_t* message) {
    Write(rec::SendFrame(message, SMI_Size(message, SMI_MAX_SIZE)));
    return Await(rec::kSend).head.value;
  }
  rec::ControlReply Control(std::uint32_t code, const std::vector<std::uint8_t>& input = {}) {
    Write(rec::ControlFrame(code, input.data(), input.size()));
    Frame f = Await(rec::kControl);
    std::vector<std::uint8_t> whole(rec::kFrameHeaderSize, 0);
    f.head.Write(whole.data());
    whole.insert(whole.end(), f.rest.begin(), f.rest.end());
    rec::ControlReply reply;
    EXPECT_TRUE(rec::ReadControlAnswer(whole.data(), whole.size(), reply));
    return reply;
  }
  // Ends the connection as a client that goes away: the provider's reader sees the pipe close.
  void Close() { requests_.reset(); }

 private:
  Frame Read() {
    Frame f;
    std::uint8_t head[rec::kFrameHeaderSize];
    if (!front_door_test::ReadAll(replies_, head, sizeof head)) {
      ADD_FAILURE() << "the provider closed the reply pipe";
      f.head.type = 0;
      return f;
    }
    rec::FrameHeader::Read(head, sizeof head, f.head);
    std::size_t more = 0;
    switch (f.head.frame_class) {
      case rec::kServerEnum: more = rec::kServerEntrySize; break;
      case rec::kReceived: more = 4 + rec::kMessageBufferSize; break;
      case rec::kControl: more = 8; break;
      case rec::kStatus: more = 4; break;
      case rec::kKeepAlive: more = 12; break;
      default: break;
    }
    f.rest.resize(more);
    EXPECT_TRUE(front_door_test::ReadAll(replies_, f.rest.data(), more));
    if (f.head.frame_class == rec::kControl) {
      const std::size_t data = GetU32(f.rest.data() + 4);
      f.rest.resize(8 + data);
      EXPECT_TRUE(front_door_test::ReadAll(replies_, f.rest.data() + 8, data));
    }
    return f;
  }

  Handle requests_, replies_;
  std::deque<Frame> unasked_;
};

using MessagePtr = std::unique_ptr<std::uint8_t, SmiFree>;

MessagePtr Login(const std::string& user, std::uint32_t key, std::uint32_t call_id) {
  std::string object(132, '\0');
  object.replace(0, user.size(), user);
  for (int i = 0; i < 4; ++i) object[64 + i] = static_cast<char>(key >> (8 * i));
  SMI_OBJDESC d;
  d.tag = SMI_OBJTAG_LOGIN;
  d.length = 132;
  d.data = object.data();
  return MessagePtr(SMI_GenObject("", "ZVK:TESTSRV", 0, SMI_LOGIN, SMI_REQUEST, call_id, 1, &d));
}

MessagePtr Request(std::uint32_t request_type, std::uint32_t call_id) {
  return MessagePtr(SMI_GenHeader("", "QNX:DBA", 0, request_type, SMI_REQUEST, call_id, 0, 0));
}

// The login object of a received message: user name and the key field.
std::pair<std::string, std::uint32_t> LoginOf(const std::vector<std::uint8_t>& m) {
  std::uint32_t size = 0;
  const std::uint8_t* o = SMI_GetObjectData(m.data(), m.size(), SMI_OBJTAG_LOGIN, &size);
  if (!o || size < 132) return {"<none>", 0};
  return {std::string(reinterpret_cast<const char*>(o)), GetU32(o + 64)};
}

win32::PeerIdentity Account(const std::string& name) {
  win32::PeerIdentity p;
  p.processId = static_cast<DWORD>(getpid());
  p.uid = getuid();
  p.userName = name;
  return p;
}

// The provider's servers and transport with one server in the list, and the clients of a test.
class RoadTest : public testing_support::RootTest {
 protected:
  void SetUpRoad(const std::string& server, std::uint16_t server_port) {
    RegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, sp::CTransportTcp::kSettingsKey, true));
    const std::uint32_t port = listen_port_.port();
    ASSERT_NE(port, 0u);
    ASSERT_TRUE(key.SetValue("TpxListenPort", REG_DWORD, &port, sizeof port));
    fs::create_directories(inbound());
    sp::SmiSetTempPath(inbound().string(), "tpx");
    transport_ = std::make_unique<sp::CTransportTcp>();
    cache_ = std::make_unique<sp::ServerCache>(HKEY_LOCAL_MACHINE, sp::kTransportKey);
    cache_->add_or_update(sp::ServerEntry(server, "ZVK:TCPIP", "127.0.0.1:" + std::to_string(server_port)), false);
    manager_ = std::make_unique<sp::ServerManager>(*cache_, *transport_);
    manager_->build_server_list();
    sp::set_server_manager(manager_.get());
  }
  void TearDownRoad() {
    clients_.clear();
    EXPECT_TRUE(sp::WaitForNoApplets(30000));
    sp::set_server_manager(nullptr);
    manager_.reset();
    cache_.reset();
    transport_.reset();
  }
  fs::path inbound() const { return root() / "inbound"; }

  sp_test::HeldPort listen_port_;  // the provider's listener port, held for the whole test
  std::unique_ptr<sp::CTransportTcp> transport_;
  std::unique_ptr<sp::ServerCache> cache_;
  std::unique_ptr<sp::ServerManager> manager_;
  std::vector<std::unique_ptr<Client>> clients_;
};

class ServerRoadTest : public RoadTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    server_.AddUser({"anna", 0, "", ""});
    server_.AddUser({"bert", 0, "", ""});
    SetUpRoad("TESTSRV", server_.Start());
  }
  void TearDown() override {
    TearDownRoad();
    server_.Stop();
    RootTest::TearDown();
  }

  std::size_t InboundFiles() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(inbound()), fs::directory_iterator()));
  }
  Client& NewClient(const std::string& text, const win32::PeerIdentity* peer = nullptr) {
    clients_.push_back(std::make_unique<Client>(text, peer));
    return *clients_.back();
  }
  sp::ServerConnection& Server() { return *manager_->find_server("TESTSRV"); }
  // Logs the client in as `user` and returns the answer's login object.
  std::pair<std::string, std::uint32_t> LogIn(Client& c, const std::string& user, std::uint32_t key,
                                              std::uint32_t call_id) {
    EXPECT_EQ(c.Send(Login(user, key, call_id).get()), 0u);
    Frame f = c.Next();
    EXPECT_EQ(f.frame_class(), rec::kReceived);
    std::vector<std::uint8_t> m = f.message();
    SmiHeader h;
    EXPECT_TRUE(SmiHeader::Read(m.data(), m.size(), h));
    EXPECT_EQ(h.call_id, call_id);
    EXPECT_EQ(h.mode, SMI_ANSWER);
    return LoginOf(m);
  }

  MessagingServer server_;
};

TEST_F(ServerRoadTest, AppletsShareOneSessionAndGetTheirOwnAnswers) {
  const win32::PeerIdentity account = Account("winuser");
  Client& a = NewClient("Zovaderoriviza|7.1", &account);
  Client& b = NewClient("Tool|1.0");
  EXPECT_EQ(a.Attach("testsrv"), 0u);
  EXPECT_EQ(b.Attach("TESTSRV"), 0u);
  EXPECT_EQ(a.Attach("TESTSRV"), 20005u);
  const std::uint32_t session = Server().session_id();
  ASSERT_NE(session, 0u);
  EXPECT_EQ(Server().applet_count(), 2u);

  // Both logins travel on one connection; each answer reaches the applet that asked.
  EXPECT_EQ(LogIn(b, "bert", 0x22, 9), std::make_pair(std::string("bert"), 0u));
  EXPECT_EQ(LogIn(a, "anna", 0x11, 9), std::make_pair(std::string("anna"), 0u));  // key zeroed
  ASSERT_EQ(server_.Sessions().size(), 1u);
  const std::uint32_t server_session = server_.Sessions()[0].id;

  // The login key is found for the applet's account and confirmed user only.
  rec::LoginKeyQuery q;
  q.windows_user = "winuser";
  q.server = "TESTSRV";
  q.user = "anna";
  rec::LoginKeyQuery answer;
  rec::ControlReply r = a.Control(rec::kControlLoginKey, q.Write());
  ASSERT_TRUE(rec::LoginKeyQuery::Read(r.reply.data(), r.reply.size(), answer));
  EXPECT_EQ(answer.key, 0x11u);
  EXPECT_EQ(manager_->find_login_key("winuser", "TESTSRV", "bert"), 0x22u);
  EXPECT_EQ(manager_->find_login_key("other", "TESTSRV", "anna"), 0u);

  // The applet's own address names the session's local end and the applet.
  r = a.Control(rec::kControlOwnAddress);
  const std::string own(r.reply.begin(), r.reply.end() - 1);
  EXPECT_EQ(own.rfind("ZVK:TCPIP/127.0.0.1:", 0), 0u) << own;
  r = a.Control(rec::kControlAppletName);
  const std::string name(r.reply.begin(), r.reply.end() - 1);
  EXPECT_EQ(own.substr(own.rfind(';') + 1), name.substr(name.rfind('.') + 1));

  // Detaching the first keeps the session, detaching the second closes it.
  EXPECT_EQ(a.Detach(), 0u);
  EXPECT_EQ(Server().session_id(), session);
  EXPECT_TRUE(server_.Session(server_session)->open);
  b.Close();
  EXPECT_TRUE(server_.WaitForSessionClosed(server_session, kWait));
  EXPECT_EQ(Server().session_id(), 0u);

  // A new attach opens a new session, which connects with its first message.
  EXPECT_EQ(a.Attach("TESTSRV"), 0u);
  EXPECT_NE(Server().session_id(), 0u);
  LogIn(a, "anna", 0x11, 10);
  EXPECT_NE(server_.WaitForSession(kWait, server_session), 0u);
}

// Whether the client's next frame is the answer to a request made now: no document or status
// was written to it before. The request goes through the server's applet lock, which every
// delivery holds while it writes.
void ExpectNothingPending(Client& c) {
  c.Write(rec::ControlFrame(rec::kControlOwnAddress, nullptr, 0));
  EXPECT_EQ(c.Next().frame_class(), rec::kControl);
}

TEST_F(ServerRoadTest, PushedDocumentGoesOnlyToTheMainClientOfItsUser) {
  Client& anna_main = NewClient("Zovaderoriviza|7.1");
  Client& anna_tool = NewClient("Tool|1.0");
  Client& bert_main = NewClient("Zovaderoriviza|7.1");
  for (Client* c : {&anna_main, &anna_tool, &bert_main}) ASSERT_EQ(c->Attach("TESTSRV"), 0u);
  LogIn(anna_main, "anna", 1, 1);
  LogIn(anna_tool, "anna", 1, 1);
  LogIn(bert_main, "bert", 2, 1);

  testing_server::Document doc;
  doc.user = "anna";
  doc.subject = "hello";
  doc.content = "the document";
  const std::uint32_t mid = server_.PushDocument(doc);
  ASSERT_NE(mid, 0u);

  Frame f = anna_main.Next();
  ASSERT_EQ(f.frame_class(), rec::kReceived);
  std::vector<std::uint8_t> m = f.message();
  SmiHeader h;
  ASSERT_TRUE(SmiHeader::Read(m.data(), m.size(), h));
  EXPECT_EQ(h.request_type, SMI_SEND);
  EXPECT_EQ(h.mode, SMI_REQUEST);
  std::uint32_t size = 0;
  const std::uint8_t* record = SMI_GetObjectData(m.data(), m.size(), SMI_OBJTAG_SEND, &size);
  ASSERT_TRUE(record != nullptr && size == t_send::kSize);
  EXPECT_EQ(GetU32(record), mid);
  ExpectNothingPending(anna_tool);
  ExpectNothingPending(bert_main);

  // The server got the delivery report at once, and the document's file stays for the client.
  auto report = server_.WaitFor(testing_server::IsReportFor(mid), kWait);
  ASSERT_TRUE(report);
  const testing_server::Object* o = report->message.Find(SMI_OBJTAG_SEND);
  ASSERT_TRUE(o != nullptr && o->data.size() == t_send::kSize);
  t_send r;
  std::copy(o->data.begin(), o->data.end(), r.bytes.begin());
  EXPECT_EQ(r.doc_type(), TS_DOCTYPE_REPORT);
  EXPECT_EQ(r.u16(tsend_offset::kSuccessCode), 6);
  EXPECT_EQ(r.date(tsend_offset::kTRec).mark, kSmiDateLocal);
  EXPECT_EQ(InboundFiles(), 1u);
}

TEST_F(ServerRoadTest, DocumentForAnotherUserIsReportedAndItsFilesDeleted) {
  Client& anna = NewClient("Zovaderoriviza|7.1");
  ASSERT_EQ(anna.Attach("TESTSRV"), 0u);
  LogIn(anna, "anna", 1, 1);
  ASSERT_EQ(server_.Sessions().size(), 1u);
  const std::uint32_t session = server_.Sessions()[0].id;

  testing_server::Document other;
  other.user = "carl";
  other.content = "not for anna";
  const std::uint32_t mid = server_.PushDocument(session, other);
  ASSERT_NE(mid, 0u);
  EXPECT_TRUE(server_.WaitFor(testing_server::IsReportFor(mid), kWait));

  // A second document, for anna, arrives after the first was dealt with on the same session:
  // then only its file is left.
  testing_server::Document mine;
  mine.user = "anna";
  mine.content = "for anna";
  ASSERT_NE(server_.PushDocument(session, mine), 0u);
  EXPECT_EQ(anna.Next().frame_class(), rec::kReceived);
  EXPECT_EQ(InboundFiles(), 1u);
}

TEST_F(ServerRoadTest, BrokenConnectionAnswersPendingLoginsAndADownServerEndsTheApplets) {
  Client& waiting = NewClient("Zovaderoriviza|7.1");
  Client& idle = NewClient("Tool|1.0");
  ASSERT_EQ(waiting.Attach("TESTSRV"), 0u);
  ASSERT_EQ(idle.Attach("TESTSRV"), 0u);
  LogIn(waiting, "anna", 1, 1);  // confirmed user anna

  // The server takes the next login and never answers it; then it drops the connection.
  server_.SetRequestHandler(SMI_LOGIN, [](const testing_server::Exchange&) {});
  const std::uint64_t from = server_.NextSequence();
  ASSERT_EQ(waiting.Send(Login("anna", 1, 42).get()), 0u);
  ASSERT_TRUE(server_.WaitFor(testing_server::IsRequest(SMI_LOGIN), kWait, from));
  ASSERT_TRUE(server_.DropSession(server_.Sessions()[0].id));

  Frame f = waiting.Next();
  ASSERT_EQ(f.frame_class(), rec::kReceived);
  std::vector<std::uint8_t> m = f.message();
  SmiHeader h;
  ASSERT_TRUE(SmiHeader::Read(m.data(), m.size(), h));
  EXPECT_EQ(h.mode, SMI_ANSWER);
  EXPECT_EQ(h.request_type, SMI_LOGIN);
  EXPECT_EQ(h.call_id, 42u);
  EXPECT_EQ(SmiHeader::Text(h.recipient), "pindo");
  const auto [user, reason] = LoginOf(m);
  EXPECT_EQ(user, "anna");
  EXPECT_NE(reason, 0u);
  ExpectNothingPending(idle);
  EXPECT_EQ(Server().applet_count(), 2u);  // the applets stay attached

  // When the server is down as well, every applet is told with status 0 and the reason.
  ASSERT_NE(Server().session_id(), 0u);
  transport_->_recv_error(Server().session_id(), 10060, true);
  for (Client* c : {&waiting, &idle}) {
    Frame s = c->Next();
    ASSERT_EQ(s.frame_class(), rec::kStatus);
    EXPECT_EQ(s.head.value, 10060u);
    EXPECT_EQ(GetU32(s.rest.data()), rec::kStatusConnectionLost);
  }
}

// The answer a client got for a request: header fields of the next received message.
SmiHeader AnswerOf(Client& c) {
  Frame f = c.Next();
  SmiHeader h;
  EXPECT_EQ(f.frame_class(), rec::kReceived);
  if (f.frame_class() != rec::kReceived) return h;
  std::vector<std::uint8_t> m = f.message();
  EXPECT_TRUE(SmiHeader::Read(m.data(), m.size(), h));
  EXPECT_EQ(h.mode, SMI_ANSWER);
  return h;
}

TEST_F(ServerRoadTest, BrokenConnectionAnswersRequestsInFlightWithTheReason) {
  Client& a = NewClient("Tool|1.0");
  Client& b = NewClient("Tool|1.0");
  ASSERT_EQ(a.Attach("TESTSRV"), 0u);
  ASSERT_EQ(b.Attach("TESTSRV"), 0u);
  // Route requests are answered with status 1, except call id 7, which is never answered.
  server_.SetRequestHandler(SMI_ROUTINFO, [](const testing_server::Exchange& ex) {
    if (ex.request.header.call_id != 7) ex.Send(testing_server::Message::AnswerTo(ex.request, 1));
  });
  // An answered request is no longer in flight.
  ASSERT_EQ(b.Send(Request(SMI_ROUTINFO, 5).get()), 0u);
  EXPECT_EQ(AnswerOf(b).status, 1u);

  const std::uint64_t from = server_.NextSequence();
  ASSERT_EQ(a.Send(Request(SMI_ROUTINFO, 7).get()), 0u);
  ASSERT_TRUE(server_.WaitFor(testing_server::IsRequest(SMI_ROUTINFO), kWait, from));
  ASSERT_TRUE(server_.DropSession(server_.Sessions()[0].id));
  // Sent at once after the drop, before the provider can have seen it: this request reaches
  // the server over a new connection or fails with the network error; it is never left waiting.
  ASSERT_EQ(a.Send(Request(SMI_ROUTINFO, 8).get()), 0u);

  SmiHeader dropped = AnswerOf(a);
  EXPECT_EQ(dropped.call_id, 7u);
  EXPECT_EQ(dropped.request_type, SMI_ROUTINFO);
  EXPECT_EQ(dropped.status, 2u);
  EXPECT_NE(dropped.value, 0u);  // the network reason
  SmiHeader next = AnswerOf(a);
  EXPECT_EQ(next.call_id, 8u);
  if (next.status == 2)
    EXPECT_NE(next.value, 0u);
  else
    EXPECT_EQ(next.status, 1u);
  ExpectNothingPending(b);  // b had nothing in flight

  // Later requests go over the new connection.
  ASSERT_EQ(a.Send(Request(SMI_ROUTINFO, 9).get()), 0u);
  SmiHeader later = AnswerOf(a);
  EXPECT_EQ(later.call_id, 9u);
  EXPECT_EQ(later.status, 1u);
}

TEST_F(ServerRoadTest, LocalRequestsStayAndListControlsReachTheApplets) {
  Client& c = NewClient("Zovaderoriviza|7.1");
  Client& other = NewClient("Tool|1.0");
  ASSERT_EQ(c.Attach("TESTSRV"), 0u);
  ASSERT_EQ(other.Attach("TESTSRV"), 0u);

  // Without a local database a delete has nothing to do and a sync cannot be served; neither
  // reaches the server, while the request after them does.
  EXPECT_EQ(c.Send(Request(SMI_DBA_DELETE, 5).get()), 0u);
  EXPECT_EQ(c.Send(Request(SMI_DBA_SYNC, 6).get()), 109u);
  LogIn(c, "anna", 1, 7);  // answered: everything sent before it has arrived
  for (const auto& r : server_.ReceivedMessages()) {
    EXPECT_NE(r.message.request_type(), SMI_DBA_DELETE);
    EXPECT_NE(r.message.request_type(), SMI_DBA_SYNC);
  }

  // Warnings of the main thread and upload progress from the session reach the applets.
  manager_->warn_all_applets(112);
  manager_->clear_all_warnings(112);
  for (Client* x : {&c, &other}) {
    for (std::uint32_t status : {rec::kStatusWarning, rec::kStatusWarningCleared}) {
      Frame s = x->Next();
      ASSERT_EQ(s.frame_class(), rec::kStatus);
      EXPECT_EQ(s.head.value, 112u);
      EXPECT_EQ(GetU32(s.rest.data()), status);
    }
  }
  rec::ControlReply r = c.Control(rec::kControlAppletName);
  const std::string name_text(r.reply.begin(), r.reply.end() - 1);
  const auto id = static_cast<std::uint32_t>(std::stoul(name_text.substr(name_text.rfind('.') + 1)));
  EXPECT_TRUE(transport_->_recv_progress(Server().session_id(), id, 77, 1000, 9000));
  EXPECT_FALSE(transport_->_recv_progress(Server().session_id(), 0, 77, 1000, 9000));
  Frame p = c.Next();
  ASSERT_EQ(p.frame_class(), rec::kKeepAlive);
  EXPECT_EQ(GetU32(p.rest.data()), 77u);
  EXPECT_EQ(GetU32(p.rest.data() + 8), 9000u);

  // Closing the server's applets logs both off with reason 232.
  const std::vector<std::uint8_t> server_name{'t', 'e', 's', 't', 's', 'r', 'v', 0};
  EXPECT_EQ(c.Control(rec::kControlCloseServer, server_name).result, 0u);
  for (Client* x : {&c, &other}) {
    Frame s = x->Next();
    ASSERT_EQ(s.frame_class(), rec::kStatus);
    EXPECT_EQ(s.head.value, 232u);
  }
}

// A local store that answers reads of the record id 1 and counts what it is asked.
class CountingDatabase : public sp::ServerDatabase {
 public:
  std::uint16_t attach(sp::ServerConnection&) override { ++attached; return 3; }
  void detach(sp::ServerConnection&) override { ++detached; }
  std::unique_ptr<sp::CSmiHdr> read_out(std::uint16_t index, const sp::CSmiHdr& request) override {
    EXPECT_EQ(index, 3);
    if (request.fields().call_id != 1) return nullptr;
    auto answer = std::make_unique<sp::CSmiHdr>(request);
    answer->fields().mode = SMI_ANSWER;
    return answer;
  }
  bool delete_out(std::uint16_t, const sp::CSmiHdr&) override { return true; }
  bool sync_request(sp::ServerConnection&, sp::AppletConnection&, const sp::CSmiHdr&) override { return true; }
  void server_answer(sp::ServerConnection&, const sp::CSmiHdr&) override {}
  void drop_applet(sp::AppletConnection&) override { ++dropped; }
  void network_error(std::uint32_t) override {}

  std::atomic<int> attached{0}, detached{0}, dropped{0};
};

// The same servers over a transport whose sessions the test scripts.
class ScriptedServerTest : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    cache_ = std::make_unique<sp::ServerCache>(HKEY_LOCAL_MACHINE, sp::kTransportKey);
    manager_ = std::make_unique<sp::ServerManager>(*cache_, transport_);
    manager_->add_server_entry(sp::ServerEntry("S1", "ZVK:TCPIP", "h1:1107"));
    sp::set_server_manager(manager_.get());
  }
  void TearDown() override {
    clients_.clear();
    EXPECT_TRUE(sp::WaitForNoApplets(30000));
    sp::set_server_manager(nullptr);
    manager_.reset();
    cache_.reset();
    RootTest::TearDown();
  }
  Client& NewClient() {
    clients_.push_back(std::make_unique<Client>("Tool|1.0"));
    return *clients_.back();
  }
  sp::ServerConnection& S1() { return *manager_->find_server("S1"); }

  sp_test::FakeTransport transport_;
  std::unique_ptr<sp::ServerCache> cache_;
  std::unique_ptr<sp::ServerManager> manager_;
  std::vector<std::unique_ptr<Client>> clients_;
};

TEST_F(ScriptedServerTest, FailedAttachLeavesNoSessionAndNoApplet) {
  Client& c = NewClient();
  struct Case {
    const char* what;
    std::function<void(sp_test::FakeTransport&)> set;
    std::uint32_t error;
  } cases[] = {
      {"session not made", [](auto& t) { t.sessions_ok = false; }, 89},
      {"capabilities not queued", [](auto& t) { t.send_ok = false; }, 109},
      {"capabilities hit a network error", [](auto& t) { t.send_error = 10061; }, 10061},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    transport_.sessions_ok = transport_.send_ok = true;
    transport_.send_error = 0;
    k.set(transport_);
    EXPECT_EQ(c.Attach("S1"), k.error);
    EXPECT_EQ(S1().applet_count(), 0u);
    EXPECT_EQ(S1().session_id(), 0u);
    EXPECT_EQ(transport_.live_sessions, 0);
  }
  // The cache's address is taken at attach; one the transport refuses is an invalid address.
  cache_->add_or_update(sp::ServerEntry("S1", "ZVK:TCPIP", "h1/x"), false);
  transport_.send_error = 0;
  EXPECT_EQ(c.Attach("S1"), 1214u);
  EXPECT_EQ(S1().entry().address, "h1/x");
}

TEST_F(ScriptedServerTest, CapabilitiesAreAskedUntilAnswered) {
  Client& a = NewClient();
  Client& b = NewClient();
  ASSERT_EQ(a.Attach("S1"), 0u);
  ASSERT_EQ(transport_.sent_count(), 1u);
  const SmiHeader& h = transport_.sent[0].header->fields();
  EXPECT_EQ(SmiHeader::Text(h.recipient), "QEL:MTA");
  EXPECT_EQ(h.request_type, SMI_CAPABILITIES);
  EXPECT_EQ(h.mode, SMI_REQUEST);
  EXPECT_EQ(transport_.sent[0].applet, 0u);

  // A second attach before the answer asks again; a failure then keeps the first applet's session.
  transport_.send_error = 10054;
  EXPECT_EQ(b.Attach("S1"), 10054u);
  EXPECT_EQ(transport_.live_sessions, 1);
  EXPECT_EQ(S1().applet_count(), 1u);
  transport_.send_error = 0;

  auto answer = std::make_unique<sp::CSmiHdr>(*transport_.sent[0].header);
  answer->fields().mode = SMI_ANSWER;
  EXPECT_TRUE(transport_._recv_object(S1().session_id(), 0, answer));
  ASSERT_EQ(b.Attach("S1"), 0u);
  EXPECT_EQ(transport_.sent_count(), 1u);  // answered: not asked again
  EXPECT_EQ(transport_.addresses, std::vector<std::string>{"h1:1107"});

  // An answer for an applet that is not attached is refused; the session then drops it.
  auto stray = std::make_unique<sp::CSmiHdr>(*transport_.sent[0].header);
  EXPECT_FALSE(transport_._recv_object(S1().session_id(), 4242, stray));
}

TEST_F(ScriptedServerTest, LocalStoreAnswersReadsAndFollowsTheFirstAndLastApplet) {
  auto db = std::make_shared<CountingDatabase>();
  manager_->set_database_factory([&](const sp::ServerEntry&) { return db; });
  manager_->add_server_entry(sp::ServerEntry("S2", "ZVK:TCPIP", "h2"));
  Client& a = NewClient();
  Client& b = NewClient();
  ASSERT_EQ(a.Attach("S2"), 0u);
  ASSERT_EQ(b.Attach("S2"), 0u);
  EXPECT_EQ(db->attached, 1);
  const std::size_t sent = transport_.sent_count();

  // A read the store answers comes back at once and never reaches the server; others go on.
  EXPECT_EQ(a.Send(Request(SMI_DBA_READ, 1).get()), 0u);
  Frame f = a.Next();
  ASSERT_EQ(f.frame_class(), rec::kReceived);
  EXPECT_EQ(transport_.sent_count(), sent);
  EXPECT_EQ(a.Send(Request(SMI_DBA_READ, 2).get()), 0u);
  EXPECT_EQ(a.Send(Request(SMI_DBA_DELETE, 3).get()), 0u);  // kept local by the store
  EXPECT_EQ(a.Send(Request(SMI_DBA_SYNC, 4).get()), 0u);
  ASSERT_EQ(transport_.sent_count(), sent + 1);
  EXPECT_EQ(transport_.sent.back().header->fields().call_id, 2u);

  EXPECT_EQ(a.Detach(), 0u);
  EXPECT_EQ(db->detached, 0);
  EXPECT_EQ(b.Detach(), 0u);
  manager_->find_server("S2")->wait_for_session_end();  // the session ends after the detach's answer
  EXPECT_EQ(db->detached, 1);
  EXPECT_EQ(db->dropped, 2);
  EXPECT_EQ(transport_.live_sessions, 0);
}


// An applet that attaches while the last one's session is still ending keeps the session and the
// database: attached once, detached once when that applet is gone too. The detach is answered
// while the attach holds the server.
TEST_F(ScriptedServerTest, AttachWhileTheLastSessionEndsKeepsSessionAndDatabase) {
  auto db = std::make_shared<CountingDatabase>();
  manager_->set_database_factory([&](const sp::ServerEntry&) { return db; });
  manager_->add_server_entry(sp::ServerEntry("S2", "ZVK:TCPIP", "h2"));
  sp::ServerConnection& s2 = *manager_->find_server("S2");
  Client& a = NewClient();
  Client& b = NewClient();
  ASSERT_EQ(a.Attach("S2"), 0u);
  // b's attach stops in its capabilities request, holding the server, until a has detached.
  auto sending = std::make_shared<std::promise<void>>();
  std::future<void> holding = sending->get_future();
  std::promise<void> detached;
  std::shared_future<void> go = detached.get_future().share();
  transport_.before_send = [sending, go]() mutable {
    if (!sending) return;  // the first send only
    sending->set_value();
    sending.reset();
    go.wait_for(kWait);
  };
  b.Write(rec::AttachFrame("S2", "winuser"));
  holding.wait();
  EXPECT_EQ(a.Detach(), 0u);
  detached.set_value();
  EXPECT_EQ(b.Await(rec::kAttach).head.value, 0u);
  s2.wait_for_session_end();
  EXPECT_EQ(db->attached, 1);
  EXPECT_EQ(db->detached, 0);
  EXPECT_NE(s2.session_id(), 0u);
  EXPECT_EQ(b.Detach(), 0u);
  s2.wait_for_session_end();
  EXPECT_EQ(db->attached, 1);
  EXPECT_EQ(db->detached, 1);
  std::lock_guard hold(transport_.lock);
  EXPECT_EQ(transport_.live_sessions, 0);
}

// The servers with a local store over the real transport, a test server with a directory, and a
// clock the test moves.
class DbSyncRoadTest : public ServerRoadTest {
 protected:
  void SetUp() override {
    ServerRoadTest::SetUp();
    directory_.Serve(server_);
    store_ = std::make_shared<sp::LocalStore>();
    fs::create_directories(root() / "database");
    store_->storage().Init((root() / "database").string());
    sp::set_server_manager(nullptr);
    manager_ = std::make_unique<sp::ServerManager>(*cache_, *transport_);
    manager_->set_database_factory([this](const sp::ServerEntry&) {
      sp::ServerSyncOptions o;
      o.tick = [this] { return clock_.load(); };
      sync_ = std::make_shared<sp::ServerSync>(store_, o);
      return sync_;
    });
    manager_->build_server_list();
    sp::set_server_manager(manager_.get());
  }
  // Directory records 1..n of a domain, change numbers 1..n.
  void FillDomain(const char* domain, int n) {
    for (int i = 0; i < n; ++i) {
      T_CORREL r{};
      std::snprintf(r.domain, sizeof r.domain, "%s", domain);
      std::snprintf(r.classname, sizeof r.classname, "USER");
      std::snprintf(r.classvalue, sizeof r.classvalue, "u%04d", i);
      std::snprintf(r.keyname, sizeof r.keyname, "NAME");
      std::snprintf(r.keyvalue, sizeof r.keyvalue, "Name %d", i);
      ASSERT_NE(directory_.Put(r), 0u);
    }
  }
  static MessagePtr SyncRequest(std::uint32_t type, const std::string& name, std::uint32_t call_id) {
    const std::vector<std::uint8_t> object = rec::DbSyncRecord{type, name}.Write(false);
    SMI_OBJDESC d;
    d.tag = SMI_OBJTAG_DBSYNC;
    d.length = static_cast<std::uint32_t>(object.size());
    d.data = object.data();
    return MessagePtr(SMI_GenObject("", "ZVK:TESTSRV", 0, SMI_DBA_SYNC, SMI_REQUEST, call_id, 1, &d));
  }
  // The next DbSync notice a client gets: request type, call id and the notice.
  static std::tuple<std::uint32_t, std::uint32_t, rec::DbSyncRecord> Notice(Client& c) {
    Frame f = c.Next();
    EXPECT_EQ(f.frame_class(), rec::kReceived);
    const std::vector<std::uint8_t> m = f.message();
    SmiHeader h;
    EXPECT_TRUE(SmiHeader::Read(m.data(), m.size(), h));
    std::uint32_t size = 0;
    const std::uint8_t* o = SMI_GetObjectData(m.data(), m.size(), SMI_OBJTAG_DBSYNC, &size);
    rec::DbSyncRecord r;
    EXPECT_TRUE(o && rec::DbSyncRecord::Read(o, size, r));
    return {h.request_type, h.call_id, r};
  }
  // The DBA_READ requests of the synchronisation the server received (not the GUID request).
  std::vector<testing_server::Message> PageRequests() const {
    std::vector<testing_server::Message> out;
    for (const auto& r : server_.ReceivedMessages())
      if (r.message.request_type() == SMI_DBA_READ && SmiHeader::Text(r.message.header.third_address) != "$TPX")
        out.push_back(r.message);
    return out;
  }

  testing_server::DirectoryService directory_;
  std::shared_ptr<sp::LocalStore> store_;
  std::shared_ptr<sp::ServerSync> sync_;
  std::atomic<std::uint32_t> clock_{1000};
};

TEST_F(DbSyncRoadTest, DomainArrivesInPagesAndIdenticalRequestsShareTheSeries) {
  FillDomain("ORG/SALES", 250);
  FillDomain("ORG/OTHER", 5);
  // The first page waits until the second applet has asked too; the clock then moves on, so
  // that the series reports its progress before the next page.
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  const testing_server::RequestHandler read = server_.GetRequestHandler(SMI_DBA_READ);
  std::atomic<int> pages{0};
  server_.SetRequestHandler(SMI_DBA_READ, [&, read, open](const testing_server::Exchange& ex) {
    if (SmiHeader::Text(ex.request.header.third_address) != "$TPX" && pages++ == 0) {
      open.wait();
      clock_ += 600;
    }
    read(ex);
  });

  Client& a = NewClient("Tool|1.0");
  Client& b = NewClient("Other|1.0");
  ASSERT_EQ(a.Attach("TESTSRV"), 0u);
  ASSERT_EQ(b.Attach("TESTSRV"), 0u);
  ASSERT_NE(Server().database_index(), sp::ServerConnection::kNoDatabase);
  EXPECT_EQ(a.Send(SyncRequest(1, "ORG/SALES", 1).get()), 0u);
  clock_ += 44000;  // within the merge window
  EXPECT_EQ(b.Send(SyncRequest(1, "ORG/SALES", 7).get()), 0u);
  EXPECT_EQ(sync_->pending(), 1u);
  gate.set_value();

  // a (call id 1) gets one progress notice and the completion; b only the completion.
  auto [type, call, progress] = Notice(a);
  EXPECT_EQ(type, SMI_DBSYNC_PROGRESS);
  EXPECT_EQ(call, 1u);
  EXPECT_EQ(progress.counter, 100u);
  for (auto* c : {&a, &b}) {
    auto [t, id, done] = Notice(*c);
    EXPECT_EQ(t, SMI_DBA_SYNC);
    EXPECT_EQ(id, c == &a ? 1u : 7u);
    EXPECT_EQ(done.db_type, 1u);
    EXPECT_EQ(done.db_name, "ORG/SALES");
    EXPECT_EQ(done.counter, 250u);
    EXPECT_EQ(done.update_id, 250u);
    EXPECT_EQ(done.error, 0u);
  }

  // Pages of 100, 100 and 50, each asked from the update id the one before reached.
  const auto requests = PageRequests();
  ASSERT_EQ(requests.size(), 3u);
  const std::uint32_t expected_from[] = {0, 100, 200};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(requests[i].Find(SMI_OBJTAG_DBAREAD)->data.data());
    EXPECT_EQ(tpx::wire::GetU16(p + 12), 100u);
    EXPECT_EQ(tpx::wire::GetU16(p + 16), 0xA2u);
    EXPECT_EQ(GetU32(p + 84), expected_from[i]);
  }
  std::vector<std::uint16_t> counts;
  for (const auto& m : server_.SentMessages())
    if (m.message.request_type() == SMI_DBA_READ && m.message.Find(SMI_OBJTAG_DBAREAD)->is_file())
      counts.push_back(tpx::wire::GetU16(reinterpret_cast<const std::uint8_t*>(m.message.Find(SMI_OBJTAG_DBAREAD)->data.data()) + 4));
  EXPECT_EQ(counts, (std::vector<std::uint16_t>{100, 100, 50}));

  // The anchor, and the records in the store.
  RegistryKey key;
  ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantorel AG\\Tpx\\Server\\TESTSRV", false));
  std::uint32_t anchor = 0;
  EXPECT_TRUE(key.QueryDWORD("1;ORG/SALES", anchor));
  EXPECT_EQ(anchor, 250u);
  EXPECT_EQ(store_->max_update_id("ORG/SALES", 1), 250u);
  EXPECT_EQ(store_->max_update_id("ORG/OTHER", 1), 0u);

  // The next synchronisation asks from the anchor: one empty page, nothing new.
  EXPECT_EQ(a.Send(SyncRequest(1, "ORG/SALES", 9).get()), 0u);
  auto [t2, id2, again] = Notice(a);
  EXPECT_EQ(t2, SMI_DBA_SYNC);
  EXPECT_EQ(id2, 9u);
  EXPECT_EQ(again.counter, 0u);
  EXPECT_EQ(again.update_id, 250u);
  EXPECT_EQ(PageRequests().size(), 4u);
  EXPECT_EQ(InboundFiles(), 0u) << "page files are removed once applied";
  EXPECT_EQ(a.Detach(), 0u);
  EXPECT_EQ(b.Detach(), 0u);
}

TEST_F(DbSyncRoadTest, RequestOlderThanTheMergeWindowEndsAndAStaleAnchorIsLowered) {
  // An anchor above what the store holds is lowered at the first attach.
  {
    RegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantorel AG\\Tpx\\Server\\TESTSRV", true));
    const std::uint32_t stale = 500;
    ASSERT_TRUE(key.SetValue("2;ZVK:TESTSRV/ANNA", REG_DWORD, &stale, sizeof stale));
  }
  // Journal records of anna, update ids 10, 20, ... 600.
  std::vector<t_send> journal;
  for (std::uint32_t i = 1; i <= 60; ++i) {
    t_send r;
    r.set_mid(i);
    r.set_u32(4, i * 10);
    r.set_text(tsend_offset::kOwnerRecipient, 64, "ZVK:TESTSRV/ANNA");
    journal.push_back(r);
  }
  server_.SetJournalRecords(journal);
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  const testing_server::RequestHandler read = server_.GetRequestHandler(SMI_DBA_READ);
  std::atomic<int> pages{0};
  server_.SetRequestHandler(SMI_DBA_READ, [&, read, open](const testing_server::Exchange& ex) {
    if (SmiHeader::Text(ex.request.header.third_address) != "$TPX" && pages++ == 0) open.wait();
    read(ex);
  });

  Client& a = NewClient("Tool|1.0");
  ASSERT_EQ(a.Attach("TESTSRV"), 0u);
  {
    RegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantorel AG\\Tpx\\Server\\TESTSRV", false));
    std::uint32_t anchor = 1;
    EXPECT_TRUE(key.QueryDWORD("2;ZVK:TESTSRV/ANNA", anchor));
    EXPECT_EQ(anchor, 0u);
  }
  EXPECT_EQ(a.Send(SyncRequest(2, "ZVK:TESTSRV/ANNA", 3).get()), 0u);
  clock_ += 46000;
  EXPECT_EQ(a.Send(SyncRequest(2, "ZVK:TESTSRV/ANNA", 4).get()), 0u);
  auto [t, id, old] = Notice(a);
  EXPECT_EQ(t, SMI_DBA_SYNC);
  EXPECT_EQ(id, 3u);
  EXPECT_EQ(old.error, 20009u);
  gate.set_value();
  // The new series reads the journal in pages of 50: 60 records.
  auto [t2, id2, done] = Notice(a);
  EXPECT_EQ(id2, 4u);
  EXPECT_EQ(done.error, 0u);
  EXPECT_EQ(done.counter, 60u);
  EXPECT_EQ(done.update_id, 600u);
  EXPECT_EQ(store_->max_update_id("ZVK:TESTSRV/ANNA", 2), 600u);
  EXPECT_EQ(a.Detach(), 0u);
}

// A file-size limit below what the synchronisation stores: the store's writes fail (the signal of
// a write beyond the limit is ignored, as the store does in the provider), the series ends with
// the disk-full code, keeps its position and traces why; with the limit lifted the next
// synchronisation stores everything.
TEST_F(DbSyncRoadTest, AStoreWriteThatFailsFailsTheSeriesWhichCompletesLater) {
  FillDomain("ORG/BIG", 2000);  // 268-byte records: 536 kB
  std::vector<t_send> journal;  // 2024-byte records: 405 kB
  for (std::uint32_t i = 1; i <= 200; ++i) {
    t_send r;
    r.set_mid(i);
    r.set_u32(4, i);
    r.set_text(tsend_offset::kOwnerRecipient, 64, "ZVK:TESTSRV/ANNA");
    journal.push_back(r);
  }
  server_.SetJournalRecords(journal);
  const fs::path trace = root() / "trace.log";
  const std::string old_trace = CZyqClient::SetLogFileName(trace.string());
  const unsigned old_mask = CZyqClient::GetLevelMask();
  CZyqClient::SetLevelMask(CZyqClient::kFatal | CZyqClient::kError | CZyqClient::kWarning);
  ASSERT_TRUE(CZyqClient::OpenLogFile(true, true));

  Client& a = NewClient("Tool|1.0");
  ASSERT_EQ(a.Attach("TESTSRV"), 0u);
  struct Case {
    std::uint32_t type;
    const char* name;
    std::uint32_t records;
  } cases[] = {{1, "ORG/BIG", 2000}, {2, "ZVK:TESTSRV/ANNA", 200}};
  std::uint32_t call = 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string anchor_name = std::to_string(c.type) + ";" + c.name;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 256 * 1024;
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_EQ(a.Send(SyncRequest(c.type, c.name, ++call).get()), 0u);
    auto [t, id, failed] = Notice(a);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(t, SMI_DBA_SYNC);
    EXPECT_EQ(id, call);
    EXPECT_EQ(failed.error, 112u);
    std::uint32_t anchor = 0;
    {
      RegistryKey key;
      EXPECT_FALSE(key.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantorel AG\\Tpx\\Server\\TESTSRV", false) &&
                   key.QueryDWORD(anchor_name.c_str(), anchor))
          << "the position moved to " << anchor;
    }

    EXPECT_EQ(a.Send(SyncRequest(c.type, c.name, ++call).get()), 0u);
    auto [t2, id2, done] = Notice(a);
    EXPECT_EQ(id2, call);
    EXPECT_EQ(done.error, 0u);
    EXPECT_EQ(done.counter, c.records);
    EXPECT_EQ(done.update_id, c.records);
    EXPECT_EQ(store_->max_update_id(c.name, c.type), c.records);
    RegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantorel AG\\Tpx\\Server\\TESTSRV", false));
    EXPECT_TRUE(key.QueryDWORD(anchor_name.c_str(), anchor));
    EXPECT_EQ(anchor, c.records);
  }
  EXPECT_EQ(a.Detach(), 0u);
  CZyqClient::OpenLogFile(false, false);
  CZyqClient::SetLevelMask(old_mask);
  CZyqClient::SetLogFileName(old_trace);
  std::ifstream in(trace);
  std::stringstream text;
  text << in.rdbuf();
  for (const char* line : {"dbsync request 1;ORG/BIG failed: the local db could not be written",
                           "dbsync request 2;ZVK:TESTSRV/ANNA failed: the local db could not be written"})
    EXPECT_NE(text.str().find(line), std::string::npos) << line << " in\n" << text.str();
}

// The stream form of a message, as a server writes it.
std::string StreamOf(sp::CSmiHdr& h) {
  std::ostringstream out;
  h.WriteStream(out);
  return out.str();
}

// Waits (bounded) until `done` holds; false when it never does.
template <class Pred>
bool WaitUntil(Pred done) {
  const auto limit = std::chrono::steady_clock::now() + kWait;
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::yield();
  }
  return true;
}

// Applets of a server that the test plays byte by byte: what becomes of the server's answers
// however they arrive, read by the applet loop or handed to the session's receiver thread.
class PeerRoadTest : public RoadTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    SetUpRoad("PEER", peer_.port());
  }
  void TearDown() override {
    peer_.drop();
    TearDownRoad();
    RootTest::TearDown();
  }

  // A client attached to the peer; the first one's attach brings the connection.
  Client& Attached() {
    clients_.push_back(std::make_unique<Client>("Tool|1.0"));
    EXPECT_EQ(clients_.back()->Attach("PEER"), 0u);
    if (clients_.size() == 1) {
      EXPECT_TRUE(peer_.accept());
      peer_.set_read_limit(30000);
    }
    return *clients_.back();
  }
  // The client's request `call` as the peer reads it (the capabilities requests of the attaches
  // are passed over).
  std::unique_ptr<sp::CSmiHdr> Ask(Client& c, std::uint32_t call) {
    EXPECT_EQ(c.Send(Request(SMI_ROUTINFO, call).get()), 0u);
    return NextRequest();
  }
  // The next request the peer reads, capability exchanges passed over; null when none comes.
  std::unique_ptr<sp::CSmiHdr> NextRequest() {
    for (;;) {
      std::unique_ptr<sp::CSmiHdr> h = peer_.read();
      if (!h || h->fields().request_type != SMI_CAPABILITIES) return h;
    }
  }
  // Answers c's calls 1 to 3 with a page each and waits until the loop has passed them on: the
  // third fits c's 16 KB pipe only in part (the pipe keeps its bytes in pages, and each answer's
  // frame takes a little more than one). The loop's counts from before the answers.
  sp::CSessionTcp::LoopCounts AnswerThreePages(Client& c) {
    std::string answers;
    for (std::uint32_t call = 1; call <= 3; ++call) answers += StreamOf(*AnswerTo(*Ask(c, call), 3800, 'b'));
    const sp::CSessionTcp::LoopCounts before = sp::CSessionTcp::loop_counts();
    EXPECT_TRUE(peer_.write_bytes(answers));
    EXPECT_TRUE(WaitUntil([&] { return sp::CSessionTcp::loop_counts().passed >= before.passed + 3; }));
    return before;
  }
  // The answer to `request` with one data object of `size` bytes, each `fill`.
  static std::unique_ptr<sp::CSmiHdr> AnswerTo(const sp::CSmiHdr& request, std::size_t size, char fill) {
    auto a = std::make_unique<sp::CSmiHdr>();
    a->fields() = request.fields();
    a->fields().mode = SMI_ANSWER;
    a->fields().status = 1;
    a->fields().flags = 0;
    a->fields().recipient = request.fields().sender;
    SmiHeader::SetText(a->fields().sender, "ZVK:PEER");
    const std::string data(size, fill);
    a->AddObject(std::make_unique<sp::CSmiObj>(SMI_OBJTAG_SEND, SMI_OBJTYPE_DATA, data.data(),
                                               static_cast<std::uint32_t>(size)));
    return a;
  }
  // The client's next frame is the answer to `call` with its data object of `size` bytes `fill`.
  static void ExpectAnswer(Client& c, std::uint32_t call, std::size_t size, char fill) {
    Frame f = c.Next();
    ASSERT_EQ(f.frame_class(), rec::kReceived);
    const std::vector<std::uint8_t> m = f.message();
    SmiHeader h;
    ASSERT_TRUE(SmiHeader::Read(m.data(), m.size(), h));
    EXPECT_EQ(h.mode, SMI_ANSWER);
    EXPECT_EQ(h.call_id, call);
    EXPECT_EQ(h.status, 1u);
    std::uint32_t length = 0;
    const std::uint8_t* data = SMI_GetObjectData(m.data(), m.size(), SMI_OBJTAG_SEND, &length);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), length), std::string(size, fill));
  }

  sp_test::SmiPeer peer_;
};

// An answer that comes in pieces (inside the event head, inside the header, one byte short) is
// kept between the loop's wake-ups and passed on whole; answers of several applets that come in
// one send each reach their own applet, in their order.
TEST_F(PeerRoadTest, AnswersInPiecesAndTogetherReachTheirAppletsWhole) {
  Client& a = Attached();
  Client& b = Attached();
  const std::string whole = StreamOf(*AnswerTo(*Ask(a, 1), 3000, 'a'));
  const std::size_t cuts[] = {3, 100, whole.size() - 1};
  std::size_t from = 0;
  for (const std::size_t cut : cuts) {
    const std::uint64_t parts = sp::CSessionTcp::loop_counts().parts;
    ASSERT_TRUE(peer_.write_bytes(whole.substr(from, cut - from)));
    ASSERT_TRUE(WaitUntil([&] { return sp::CSessionTcp::loop_counts().parts > parts; })) << cut;
    from = cut;
  }
  const sp::CSessionTcp::LoopCounts before = sp::CSessionTcp::loop_counts();
  ASSERT_TRUE(peer_.write_bytes(whole.substr(from)));
  ExpectAnswer(a, 1, 3000, 'a');

  // Two answers for a and one for b in one send, the last one's first part with them.
  auto a2 = Ask(a, 2), a3 = Ask(a, 3), b1 = Ask(b, 1);
  const std::string last = StreamOf(*AnswerTo(*a3, 10, 'z'));
  ASSERT_TRUE(peer_.write_bytes(StreamOf(*AnswerTo(*a2, 3800, 'x')) + StreamOf(*AnswerTo(*b1, 0, 'b')) +
                                last.substr(0, 50)));
  ExpectAnswer(a, 2, 3800, 'x');
  ExpectAnswer(b, 1, 0, 'b');
  ASSERT_TRUE(peer_.write_bytes(last.substr(50)));
  ExpectAnswer(a, 3, 10, 'z');
  // The loop counts a message once it has written it: the client may have it before the count.
  EXPECT_TRUE(WaitUntil([&] { return sp::CSessionTcp::loop_counts().passed - before.passed >= 4; }));
  const sp::CSessionTcp::LoopCounts after = sp::CSessionTcp::loop_counts();
  EXPECT_EQ(after.passed - before.passed, 4u);  // none of them needed the receiver thread
  EXPECT_EQ(after.handed_back, before.handed_back);
}

// Two answers in one send each reach the client with only their own header and objects: one with
// two objects, then one with a single object and another status and third address (the first
// fills the client's pipe, so the second is read into a header and written by the receiver).
TEST_F(PeerRoadTest, EachAnswerCarriesOnlyItsOwnObjects) {
  Client& a = Attached();
  auto two = AnswerTo(*Ask(a, 1), 300, 't');
  const std::string doc(40, 'd');
  two->AddObject(std::make_unique<sp::CSmiObj>(SMI_OBJTAG_DOC, SMI_OBJTYPE_DATA, doc.data(),
                                               static_cast<std::uint32_t>(doc.size())));
  SmiHeader::SetText(two->fields().third_address, "ZVK:THIRD");
  auto one = AnswerTo(*Ask(a, 2), 5, 'o');
  one->fields().status = 3;
  ASSERT_TRUE(peer_.write_bytes(StreamOf(*two) + StreamOf(*one)));
  struct Expected {
    std::uint32_t call, objects;
    std::uint16_t status;
    bool doc;
    const char* third;
  } expected[] = {{1, 2, 1, true, "ZVK:THIRD"}, {2, 1, 3, false, ""}};
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.call);
    Frame f = a.Next();
    ASSERT_EQ(f.frame_class(), rec::kReceived);
    const std::vector<std::uint8_t> m = f.message();
    SmiHeader h;
    ASSERT_TRUE(SmiHeader::Read(m.data(), m.size(), h));
    EXPECT_EQ(h.call_id, e.call);
    EXPECT_EQ(h.object_count, e.objects);
    EXPECT_EQ(h.status, e.status);
    EXPECT_EQ(SmiHeader::Text(h.third_address), e.third);
    EXPECT_EQ(SMI_FindObject(m.data(), m.size(), SMI_OBJTAG_DOC) != nullptr, e.doc);
  }
}

// What the loop does not pass on itself goes to the session's receiver thread, with the bytes
// the loop has read already; the answers behind it come in their order.
TEST_F(PeerRoadTest, MessagesTheLoopLeavesToTheReceiverKeepTheirPlace) {
  Client& a = Attached();
  const std::string content(70000, 'f');
  const fs::path source = root() / "attachment.bin";
  std::ofstream(source, std::ios::binary) << content;
  struct Case {
    const char* what;
    std::function<void(sp::CSmiHdr&)> make;
    bool reaches_client;
  } cases[] = {
      {"a file object",
       [&](sp::CSmiHdr& h) {
         h.AddObject(std::make_unique<sp::CSmiObj>(SMI_OBJTAG_DOC, SMI_OBJTYPE_FILE, source.c_str(),
                                                   static_cast<std::uint32_t>(content.size())));
       },
       true},
      {"run-length coded", [](sp::CSmiHdr& h) { h.fields().flags = 1; }, true},
      // Larger than the loop reads at once; too large for a frame, so the client never sees it.
      {"larger than the loop's buffer",
       [](sp::CSmiHdr& h) {
         const std::string data(4000, 'l');
         for (int i = 0; i < 20; ++i)
           h.AddObject(std::make_unique<sp::CSmiObj>(SMI_OBJTAG_SEND, SMI_OBJTYPE_DATA, data.data(), 4000));
       },
       false},
  };
  std::uint32_t call = 10;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto odd = AnswerTo(*Ask(a, ++call), 5, 'o');
    k.make(*odd);
    auto next = AnswerTo(*Ask(a, ++call), 6, 'n');
    const std::uint64_t handed = sp::CSessionTcp::loop_counts().handed_back;
    ASSERT_TRUE(peer_.write_bytes(StreamOf(*odd) + StreamOf(*next)));
    if (k.reaches_client) {
      Frame f = a.Next();
      ASSERT_EQ(f.frame_class(), rec::kReceived);
      std::vector<std::uint8_t> m = f.message();
      SmiHeader h;
      ASSERT_TRUE(SmiHeader::Read(m.data(), m.size(), h));
      EXPECT_EQ(h.call_id, call - 1);
      if (const std::uint8_t* file = SMI_FindObject(m.data(), m.size(), SMI_OBJTAG_DOC)) {
        const std::string path = tpx::wire::GetFieldText(file + SMI_OBJECT_HEAD_SIZE, SMI_FILENAME_SIZE);
        std::ifstream in(path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
        fs::remove(path);
      }
    }
    ExpectAnswer(a, call, 6, 'n');
    EXPECT_GT(sp::CSessionTcp::loop_counts().handed_back, handed);
  }
}

// A client that does not read its answers fills its pipe: its answers then wait on the session's
// receiver thread, and the loop goes on serving the other applets' requests meanwhile.
TEST_F(PeerRoadTest, AClientThatDoesNotReadHoldsUpNoOtherAppletsRequests) {
  Client& a = Attached();
  Client& b = Attached();
  // Five answers of a page each overfill b's 16 KB pipe.
  std::string answers;
  for (std::uint32_t call = 1; call <= 5; ++call) answers += StreamOf(*AnswerTo(*Ask(b, call), 3800, 'b'));
  const std::uint64_t handed = sp::CSessionTcp::loop_counts().handed_back;
  ASSERT_TRUE(peer_.write_bytes(answers));
  ASSERT_TRUE(WaitUntil([&] { return sp::CSessionTcp::loop_counts().handed_back > handed; }));
  auto request = Ask(a, 1);  // reaches the peer while b's answers wait
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->fields().call_id, 1u);
  for (std::uint32_t call = 1; call <= 5; ++call) ExpectAnswer(b, call, 3800, 'b');
  ASSERT_TRUE(peer_.write_bytes(StreamOf(*AnswerTo(*request, 7, 'a'))));
  ExpectAnswer(a, 1, 7, 'a');
}

// The loop writes what the pipe takes of an answer and leaves the rest to a thread that may
// wait: with no message after it, the rest still comes once the client reads, in its place, and
// the loop serves the other applets meanwhile.
TEST_F(PeerRoadTest, AnAnswerWrittenInPartIsFinishedWithoutAnotherMessage) {
  Client& a = Attached();
  Client& b = Attached();
  const sp::CSessionTcp::LoopCounts before = AnswerThreePages(b);
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(sp::CSessionTcp::loop_counts().handed_back, before.handed_back);
  auto request = Ask(a, 1);
  ASSERT_NE(request, nullptr);
  ASSERT_TRUE(peer_.write_bytes(StreamOf(*AnswerTo(*request, 7, 'a'))));
  ExpectAnswer(a, 1, 7, 'a');
  for (std::uint32_t call = 1; call <= 3; ++call) ExpectAnswer(b, call, 3800, 'b');
}

// A client that sends again without reading what it was sent: the loop cannot write the send's
// answer into its full pipe now, leaves it to the applet's own thread, and serves the others.
TEST_F(PeerRoadTest, AClientThatSendsWithoutReadingHoldsUpNoOtherApplet) {
  Client& a = Attached();
  Client& b = Attached();
  AnswerThreePages(b);
  ASSERT_FALSE(HasFailure());
  const MessagePtr fourth = Request(SMI_ROUTINFO, 4);
  ASSERT_TRUE(b.Write(rec::SendFrame(fourth.get(), SMI_Size(fourth.get(), SMI_MAX_SIZE))));
  const std::unique_ptr<sp::CSmiHdr> from_b = NextRequest();
  ASSERT_NE(from_b, nullptr);
  EXPECT_EQ(from_b->fields().call_id, 4u);
  auto request = Ask(a, 1);  // a's send and its answer go through while b reads nothing
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->fields().call_id, 1u);
  ASSERT_TRUE(peer_.write_bytes(StreamOf(*AnswerTo(*request, 7, 'a'))));
  ExpectAnswer(a, 1, 7, 'a');
  for (std::uint32_t call = 1; call <= 3; ++call) ExpectAnswer(b, call, 3800, 'b');
  EXPECT_EQ(b.Await(rec::kSend).head.value, 0u);  // after what came before it
}

// The connection ends while the loop holds the first part of an answer: the part is dropped and
// the call is answered with the network error, as any call in flight at a break.
TEST_F(PeerRoadTest, AConnectionEndingMidAnswerAnswersTheCallWithTheError) {
  Client& a = Attached();
  const std::string whole = StreamOf(*AnswerTo(*Ask(a, 7), 100, 'p'));
  const std::uint64_t parts = sp::CSessionTcp::loop_counts().parts;
  ASSERT_TRUE(peer_.write_bytes(whole.substr(0, whole.size() / 2)));
  ASSERT_TRUE(WaitUntil([&] { return sp::CSessionTcp::loop_counts().parts > parts; }));
  peer_.drop();
  SmiHeader dropped = AnswerOf(a);
  EXPECT_EQ(dropped.call_id, 7u);
  EXPECT_EQ(dropped.status, 2u);
  EXPECT_NE(dropped.value, 0u);  // the network reason
}

}  // namespace
