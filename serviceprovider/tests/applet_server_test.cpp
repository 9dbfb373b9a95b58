// An applet connection attached to a server of the server list, over a transport that records
// what it is given: attach and detach, routing of sends, the login watch in both directions,
// documents pushed by the server, login errors, the login-key control and the check of files
// that a client names.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <sstream>
#include <thread>

#include "applet_fixture.h"
#include "fake_transport.h"
#include "serviceprovider/registry_tree.h"
#include "serviceprovider/server_cache.h"
#include "serviceprovider/server_connection.h"
#include "serviceprovider/server_manager.h"
#include "serviceprovider/smi_object.h"
#include "win32/handles.h"
#include "win32/pipe.h"

namespace {

using namespace front_door_test;
using tpx::wire::GetFieldText;
using tpx::wire::GetU32;
using tpx::wire::PutU32;

constexpr std::uint32_t kLogin = 31, kSessionStart = 55;

class AttachedApplet : public AppletTest {
 protected:
  void SetUp() override {
    AppletTest::SetUp();
    cache_ = std::make_unique<sp::ServerCache>(HKEY_LOCAL_MACHINE, sp::kTransportKey);
    manager_ = std::make_unique<sp::ServerManager>(*cache_, transport_);
    cache_->add_or_update(sp::ServerEntry::Parse("SRV@ZVK:TCPIP/h1:1107"), false);
    manager_->build_server_list();
    sp::set_server_manager(manager_.get());
    me_ = Account(::geteuid(), "alice");
  }
  void TearDown() override {
    requests_.reset();
    EXPECT_TRUE(sp::WaitForNoApplets(10000));
    sp::set_server_manager(nullptr);
    manager_.reset();
    cache_.reset();
    AppletTest::TearDown();
  }
  // Starts the applet and attaches it to SRV with the given Windows user.
  void Attach(const std::string& text = "unit|9.1", const std::string& windows_user = "alice") {
    Start(2, &me_, text);
    ASSERT_EQ(Ask(rec::AttachFrame("srv", windows_user)), 0u);
  }
  std::uint32_t Ask(const std::vector<std::uint8_t>& frame) {
    rec::FrameHeader head;
    if (!Send(frame) || !ReadHead(head)) return ~0u;
    EXPECT_EQ(head.frame_class, tpx::wire::GetU16(frame.data() + 2));
    return head.value;
  }
  std::uint32_t SendMessage(const std::uint8_t* message, std::size_t size) {
    return Ask(rec::SendFrame(message, size));
  }
  std::uint32_t SendMessage(const sp::CSmiHdr& header) {
    std::vector<std::uint8_t> flat(header.FlatSize());
    header.WriteFlat(flat.data(), flat.size());
    return SendMessage(flat.data(), flat.size());
  }
  // The last object the transport was given, as it went out.
  std::unique_ptr<sp::CSmiHdr> LastSent() {
    std::lock_guard hold(transport_.lock);
    if (transport_.sent.empty()) return nullptr;
    return std::make_unique<sp::CSmiHdr>(*transport_.sent.back().header);
  }
  sp::ServerConnection& Server() { return *manager_->find_server("SRV"); }
  // Hands a flat message to the server as if it came from the session.
  bool Deliver(std::uint32_t applet, const std::uint8_t* flat, std::size_t size) {
    auto header = sp::CSmiHdr::FromAppletFlat(flat, size);
    return Server().receive(applet, header);
  }

  sp_test::FakeTransport transport_;
  std::unique_ptr<sp::ServerCache> cache_;
  std::unique_ptr<sp::ServerManager> manager_;
  win32::PeerIdentity me_;
};

// A request or answer with one zeroed data object of `length` bytes.
SmiMessagePtr Message(std::uint32_t type, std::uint16_t mode, std::uint32_t call, std::uint32_t tag,
                      std::uint32_t length) {
  return SmiMessagePtr(SMI_GenHeader("ZVK:ME", "QEL:MTA", 0, type, mode, call, tag, length));
}
std::uint8_t* Data(const SmiMessagePtr& m) { return m.get() + SMI_HEADER_SIZE + SMI_OBJECT_HEAD_SIZE; }
std::size_t Size(std::uint32_t length) { return SMI_HEADER_SIZE + SMI_OBJECT_HEAD_SIZE + length; }
std::string Field(const sp::CSmiHdr& h, std::uint32_t tag, std::size_t offset, std::size_t size = 64) {
  const sp::CSmiObj* o = h.FindObject(tag);
  if (!o || o->payload().size() < offset + size) return "<none>";
  return GetFieldText(reinterpret_cast<const std::uint8_t*>(o->payload().data()) + offset, size);
}

TEST_F(AttachedApplet, SendsAreRoutedOnlyWhileAttached) {
  Attach();
  EXPECT_EQ(Ask(rec::AttachFrame("SRV", "alice")), 20005u);
  rec::ControlReply reply;
  ASSERT_TRUE(Control(rec::kControlOwnAddress, {}, reply));
  EXPECT_EQ(reply.result, 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(reply.reply.data())),
            "ZVK:TCPIP/127.0.0.1:8968;" + std::to_string(id_));
  ASSERT_TRUE(Control(rec::kControlServerAddress, {}, reply));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(reply.reply.data())), "ZVK:TCPIP/h1:1107");

  const std::size_t before = transport_.sent_count();
  auto request = Message(2, SMI_REQUEST, 5, SMI_OBJTAG_SEND, 10);
  EXPECT_EQ(SendMessage(request.get(), Size(10)), 0u);
  ASSERT_EQ(transport_.sent_count(), before + 1);
  EXPECT_EQ(transport_.sent.back().applet, id_);

  // Transactions for the provider itself are answered here; other event types are refused.
  auto transaction = SmiMessagePtr(SMI_GenHeader("ZVK:ME", "TPX:API", 0, 52, SMI_REQUEST, 6, 0, 0));
  EXPECT_EQ(SendMessage(transaction.get(), SMI_HEADER_SIZE), 0u);
  tpx::wire::PutU16(request.get(), 17);
  EXPECT_EQ(SendMessage(request.get(), Size(10)), 20002u);
  tpx::wire::PutU16(request.get(), EVENT_SMI);
  tpx::wire::PutU16(request.get() + 2, 3);
  EXPECT_EQ(SendMessage(request.get(), Size(10)), 20002u);
  EXPECT_EQ(SendMessage(request.get(), 100), 20002u);  // cut short
  EXPECT_EQ(transport_.sent_count(), before + 1);

  EXPECT_EQ(Ask(rec::DetachFrame()), 0u);
  EXPECT_EQ(Server().applet_count(), 0u);
  tpx::wire::PutU16(request.get() + 2, EVENT_CLASS_SF);
  EXPECT_EQ(SendMessage(request.get(), Size(10)), 67u);
}

// Bytes waiting in the reply pipe.
DWORD Waiting(HANDLE pipe) {
  DWORD available = 0;
  EXPECT_TRUE(PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr));
  return available;
}

// The answer to a send waits for the call's answer and goes out in front of it, while this
// applet's answers come within the hold time; it goes at once when the client writes meanwhile,
// and after a hold in vain until an answer comes in time again.
TEST_F(AttachedApplet, SendAnswerTravelsWithTheCallsAnswer) {
  sp::AppletConnection::set_answer_hold(600000);  // only the events here end a hold
  struct Restore {
    ~Restore() { sp::AppletConnection::set_answer_hold(2); }
  } restore;
  Attach();
  std::size_t sent = transport_.sent_count();
  auto send = [&](std::uint32_t call) {
    auto request = Message(2, SMI_REQUEST, call, SMI_OBJTAG_SEND, 10);
    ASSERT_TRUE(Send(rec::SendFrame(request.get(), Size(10))));
    ASSERT_TRUE(transport_.WaitForSent(++sent));
  };
  auto answer = [&](std::uint32_t call) {
    auto a = Message(2, SMI_ANSWER, call, SMI_OBJTAG_SEND, 10);
    ASSERT_TRUE(Deliver(id_, a.get(), Size(10)));
  };
  auto expect_send_answer = [&] {
    rec::FrameHeader head;
    ASSERT_TRUE(ReadHead(head));
    EXPECT_EQ(head.frame_class, rec::kSend);
    EXPECT_EQ(head.value, 0u);
  };
  auto expect_answer = [&](std::uint32_t call) {
    std::vector<std::uint8_t> got;
    ASSERT_TRUE(ReadMessage(got));
    EXPECT_EQ(GetU32(got.data() + 212), call);
  };

  send(21);
  EXPECT_EQ(Waiting(replies_), 0u);  // held
  answer(21);
  expect_send_answer();
  expect_answer(21);

  // The client asks something else while the answer is held: the hold ends.
  send(22);
  rec::ControlReply reply;
  ASSERT_TRUE(Send(rec::ControlFrame(rec::kControlProtocols, nullptr, 0)));
  expect_send_answer();
  std::uint8_t head[16];
  ASSERT_TRUE(Read(head, sizeof head));
  EXPECT_EQ(tpx::wire::GetU16(head + 2), rec::kControl);
  std::vector<std::uint8_t> text(GetU32(head + 12));
  ASSERT_TRUE(Read(text.data(), text.size()));

  // After a hold in vain the next answer goes at once; an answer in time brings the hold back.
  send(23);
  expect_send_answer();
  answer(22);
  expect_answer(22);
  answer(23);
  expect_answer(23);
  send(24);
  EXPECT_EQ(Waiting(replies_), 0u);
  answer(24);
  expect_send_answer();
  expect_answer(24);
}

// A call's answer that waits for room in the client's pipe does not hold up the applet's own
// thread: the client's next request goes to the server meanwhile, and the send answer still
// comes in front of the call's answer.
TEST_F(AttachedApplet, AnAnswerWaitingForThePipeDoesNotHoldUpTheNextRequest) {
  sp::AppletConnection::set_answer_hold(600000);  // only the events here end a hold
  struct Restore {
    ~Restore() { sp::AppletConnection::set_answer_hold(2); }
  } restore;
  Attach();
  std::size_t sent = transport_.sent_count();
  auto send = [&](std::uint32_t call) {
    auto request = Message(2, SMI_REQUEST, call, SMI_OBJTAG_SEND, 10);
    ASSERT_TRUE(Send(rec::SendFrame(request.get(), Size(10))));
  };
  auto answer = [&](std::uint32_t call) {
    auto a = Message(2, SMI_ANSWER, call, SMI_OBJTAG_SEND, 10);
    return Deliver(id_, a.get(), Size(10));
  };
  auto expect_send_answer = [&] {
    rec::FrameHeader head;
    ASSERT_TRUE(ReadHead(head));
    EXPECT_EQ(head.frame_class, rec::kSend);
  };
  auto expect_answer = [&](std::uint32_t call) {
    std::vector<std::uint8_t> got;
    ASSERT_TRUE(ReadMessage(got));
    EXPECT_EQ(GetU32(got.data() + 212), call);
  };

  send(41);
  ASSERT_TRUE(transport_.WaitForSent(++sent));
  // Two frames nobody waits for take three of the 16 KB pipe's four pages (a frame is a page
  // and 12 bytes): the call's answer, with its send answer in front, finds room for a page only.
  constexpr std::size_t kFrame = 12 + 4096;
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(answer(90 + i));
  std::future<bool> carried = std::async(std::launch::async, [&] { return answer(41); });
  // The carried write has begun once the pipe holds more than the two frames.
  while (Waiting(replies_) <= 2 * kFrame && carried.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    std::this_thread::yield();
  EXPECT_EQ(carried.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  send(42);  // ends the hold of 41, whose answer is being written
  // Not an assertion: the pipe is read below either way, so that the write comes to its end.
  EXPECT_TRUE(transport_.WaitForSent(++sent));

  for (int i = 0; i < 2; ++i) expect_answer(90 + i);
  expect_send_answer();
  expect_answer(41);
  EXPECT_TRUE(carried.get());
  ASSERT_TRUE(answer(42));
  expect_send_answer();
  expect_answer(42);
}

// Requests that arrive together are served in their order, whatever serves them: two sends and
// a control in one write get their answers in turn, and the sends reach the server in turn.
TEST_F(AttachedApplet, RequestsArrivingTogetherAreAnsweredInTheirOrder) {
  Attach();
  const std::size_t before = transport_.sent_count();
  auto first = Message(2, SMI_REQUEST, 31, SMI_OBJTAG_SEND, 10);
  auto second = Message(2, SMI_REQUEST, 32, SMI_OBJTAG_SEND, 10);
  std::vector<std::uint8_t> together = rec::SendFrame(first.get(), Size(10));
  for (const auto& frame : {rec::SendFrame(second.get(), Size(10)), rec::ControlFrame(rec::kControlProtocols, nullptr, 0)})
    together.insert(together.end(), frame.begin(), frame.end());
  ASSERT_TRUE(Send(together));
  for (int i = 0; i < 2; ++i) {
    rec::FrameHeader head;
    ASSERT_TRUE(ReadHead(head));
    EXPECT_EQ(head.frame_class, rec::kSend);
    EXPECT_EQ(head.value, 0u);
  }
  std::uint8_t head[16];
  ASSERT_TRUE(Read(head, sizeof head));
  EXPECT_EQ(tpx::wire::GetU16(head + 2), rec::kControl);
  std::vector<std::uint8_t> text(GetU32(head + 12));
  ASSERT_TRUE(Read(text.data(), text.size()));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text.data())), "ZVK:TCPIP,TCP/IP Protocol\n");
  std::lock_guard hold(transport_.lock);
  ASSERT_EQ(transport_.sent.size(), before + 2);
  EXPECT_EQ(transport_.sent[before].header->fields().call_id, 31u);
  EXPECT_EQ(transport_.sent[before + 1].header->fields().call_id, 32u);
}

// A send whose frame comes in two writes, the first taken from the pipe before the second is
// written: split in the frame's head, in its length, in the message and before its last byte.
TEST_F(AttachedApplet, ASendArrivingInPiecesGoesOutWhole) {
  Attach();
  const int fd = win32::LookupHandle(requests_)->NativeFd();
  ASSERT_GE(fd, 0);
  const auto taken = [fd] {
    for (int queued = 1; ::ioctl(fd, FIONREAD, &queued) == 0 && queued > 0;) std::this_thread::yield();
  };
  constexpr std::size_t kLength = tpx::sp::kRequestHeadSize;  // where the length field starts
  std::uint32_t call = 40;
  for (const std::size_t split : {std::size_t{2}, kLength + 2, kLength + 4 + 40, kLength + 4 + Size(200) - 1}) {
    SCOPED_TRACE(split);
    auto request = Message(2, SMI_REQUEST, ++call, SMI_OBJTAG_SEND, 200);
    for (std::size_t i = 0; i < 200; ++i) Data(request)[i] = static_cast<std::uint8_t>(i + call);
    const auto frame = rec::SendFrame(request.get(), Size(200));
    ASSERT_EQ(frame.size(), kLength + 4 + Size(200));
    ASSERT_TRUE(WriteAll(requests_, frame.data(), split));
    taken();
    ASSERT_TRUE(WriteAll(requests_, frame.data() + split, frame.size() - split));
    rec::FrameHeader head;
    ASSERT_TRUE(ReadHead(head));
    EXPECT_EQ(head.frame_class, rec::kSend);
    EXPECT_EQ(head.value, 0u);
    const auto sent = LastSent();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->fields().call_id, call);
    const sp::CSmiObj* o = sent->FindObject(SMI_OBJTAG_SEND);
    ASSERT_TRUE(o);
    ASSERT_EQ(o->payload().size(), 200u);
    EXPECT_EQ(std::memcmp(o->payload().data(), Data(request), 200), 0);
  }
}

// An applet waiting for its client's next request goes away when the provider closes it, and
// when its client ends between requests or in the middle of one; a part of a request is never
// passed on.
TEST_F(AttachedApplet, AnAppletBetweenRequestsEndsWhenClosedOrCutOff) {
  struct Case {
    const char* what;
    bool closed_by_provider;
    std::size_t part;  // bytes of a further send written before the end
  } cases[] = {{"closed by the provider", true, 0},
               {"client ends between requests", false, 0},
               {"client ends in the middle of a send", false, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Attach();
    const std::size_t before = transport_.sent_count();
    auto request = Message(2, SMI_REQUEST, 5, SMI_OBJTAG_SEND, 10);
    // Unanswered: the send answer comes once its hold runs out.
    EXPECT_EQ(SendMessage(request.get(), Size(10)), 0u);
    if (c.part) {
      const auto frame = rec::SendFrame(request.get(), Size(10));
      ASSERT_TRUE(WriteAll(requests_, frame.data(), c.part));
    }
    if (c.closed_by_provider)
      sp::AbortAllApplets();
    else
      requests_.reset();
    EXPECT_TRUE(sp::WaitForNoApplets(10000));
    EXPECT_EQ(transport_.sent_count(), before + 1);
    std::uint8_t byte;
    EXPECT_FALSE(Read(&byte, 1));  // the reply pipe has ended
  }
}

// A send that must wait for its server's connection holds up no applet of another server: the
// other's sends are answered meanwhile, and the waiting one is answered once connected.
TEST_F(AttachedApplet, ASendWaitingForItsConnectionHoldsUpNoOtherServersApplet) {
  cache_->add_or_update(sp::ServerEntry::Parse("OTHER@ZVK:TCPIP/h2:1107"), false);
  manager_->build_server_list();
  Attach();
  Handle waiting_requests = std::move(requests_), waiting_replies = std::move(replies_);
  Start(2, &me_);
  ASSERT_EQ(Ask(rec::AttachFrame("other", "alice")), 0u);
  {
    std::lock_guard hold(transport_.lock);
    transport_.connecting_session = Server().session_id();
  }
  struct Release {
    sp_test::FakeTransport& t;
    ~Release() { t.Connected(); }  // also when the test fails: nothing stays blocked
  } release{transport_};
  auto request = Message(2, SMI_REQUEST, 61, SMI_OBJTAG_SEND, 10);
  const auto frame = rec::SendFrame(request.get(), Size(10));
  ASSERT_TRUE(WriteAll(waiting_requests, frame.data(), frame.size()));
  ASSERT_TRUE(transport_.WaitForConnectionWaiters(1));
  // Guarded, so that a provider that waits fails here instead of hanging the test.
  for (std::uint32_t call : {62u, 63u}) {
    auto other = Message(2, SMI_REQUEST, call, SMI_OBJTAG_SEND, 10);
    ASSERT_TRUE(Send(rec::SendFrame(other.get(), Size(10))));
    ASSERT_EQ(win32::WaitForPipeData(replies_, 20000), WAIT_OBJECT_0) << call;
    rec::FrameHeader head;
    ASSERT_TRUE(ReadHead(head));
    EXPECT_EQ(head.frame_class, rec::kSend);
    EXPECT_EQ(head.value, 0u);
  }
  transport_.Connected();
  rec::FrameHeader head;
  std::uint8_t raw[rec::kFrameHeaderSize];
  ASSERT_TRUE(ReadAll(waiting_replies, raw, sizeof raw));
  ASSERT_TRUE(rec::FrameHeader::Read(raw, sizeof raw, head));
  EXPECT_EQ(head.frame_class, rec::kSend);
  EXPECT_EQ(head.value, 0u);
  std::lock_guard hold(transport_.lock);
  ASSERT_FALSE(transport_.sent.empty());
  EXPECT_EQ(transport_.sent.back().header->fields().call_id, 61u);
}

// The last applet's detach is answered before the server's session ends.
TEST_F(AttachedApplet, DetachIsAnsweredBeforeTheSessionEnds) {
  Attach();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  transport_.before_delete = [released] { released.wait_for(std::chrono::seconds(30)); };
  EXPECT_EQ(Ask(rec::DetachFrame()), 0u);
  EXPECT_EQ(Server().applet_count(), 0u);
  {
    std::lock_guard hold(transport_.lock);
    EXPECT_EQ(transport_.live_sessions, 1);
  }
  release.set_value();
  Server().wait_for_session_end();
  std::lock_guard hold(transport_.lock);
  EXPECT_EQ(transport_.live_sessions, 0);
  EXPECT_EQ(Server().session_id(), 0u);
}

TEST_F(AttachedApplet, LoginIsWatchedAndItsKeyServesOnlyTheSameAccount) {
  Attach("Zovaderoriviza|4.0");
  auto login = Message(kLogin, SMI_REQUEST, 9, SMI_OBJTAG_LOGIN, 132);
  std::memcpy(Data(login), "ALICE", 5);
  std::memcpy(Data(login) + 68, "client text", 11);
  PutU32(Data(login) + 64, 4711);
  ASSERT_EQ(SendMessage(login.get(), Size(132)), 0u);
  auto sent = LastSent();
  ASSERT_TRUE(sent);
  EXPECT_EQ(Field(*sent, SMI_OBJTAG_LOGIN, 68), "Zovaderoriviza." + std::to_string(id_));

  // A second login while one is pending goes out as the client wrote it.
  PutU32(login.get() + 212, 10);
  ASSERT_EQ(SendMessage(login.get(), Size(132)), 0u);
  EXPECT_EQ(Field(*LastSent(), SMI_OBJTAG_LOGIN, 68), "client text");

  // An unrelated answer does not settle the login; the login's answer does, its key zeroed.
  auto other = Message(5, SMI_ANSWER, 3, SMI_OBJTAG_DBAREAD, 8);
  ASSERT_TRUE(Deliver(id_, other.get(), Size(8)));
  std::vector<std::uint8_t> got;
  ASSERT_TRUE(ReadMessage(got));
  With([](sp::AppletConnection& a) { EXPECT_TRUE(a.login_pending()); });
  auto answer = Message(kLogin, SMI_ANSWER, 9, SMI_OBJTAG_LOGIN, 132);
  std::memcpy(Data(answer), "ALICE", 5);
  std::memcpy(Data(answer) + 68, "welcome", 7);
  PutU32(Data(answer) + 64, 4711);
  ASSERT_TRUE(Deliver(id_, answer.get(), Size(132)));
  ASSERT_TRUE(ReadMessage(got));
  ASSERT_EQ(got.size(), Size(132));
  EXPECT_EQ(GetU32(got.data() + SMI_HEADER_SIZE + SMI_OBJECT_HEAD_SIZE + 64), 0u);
  With([](sp::AppletConnection& a) {
    EXPECT_FALSE(a.login_pending());
    EXPECT_EQ(a.confirmed_user(), "ALICE");
    EXPECT_EQ(a.confirmed_text(), "welcome");
  });

  // The key goes to a process of the account that the query names, and only then.
  for (const auto& [asked, key] : {std::pair<const char*, std::uint32_t>{"alice", 4711}, {"bob", 0}}) {
    rec::LoginKeyQuery q;
    q.windows_user = asked;
    q.server = "SRV";
    q.user = "ALICE";
    rec::ControlReply reply;
    ASSERT_TRUE(Control(rec::kControlLoginKey, q.Write(), reply));
    rec::LoginKeyQuery back;
    ASSERT_TRUE(rec::LoginKeyQuery::Read(reply.reply.data(), reply.reply.size(), back));
    EXPECT_EQ(back.key, key) << asked;
  }

  // Documents the server pushes reach this main client only for its own user.
  for (const auto& [user, taken] : {std::pair<const char*, bool>{"ALICE", true}, {"BOB", false}}) {
    auto doc = Message(2, SMI_REQUEST, 0, SMI_OBJTAG_SEND, 2024);
    const std::string address = std::string("ZVK:SRV/") + user;
    std::memcpy(Data(doc) + 228, address.data(), address.size());
    EXPECT_EQ(Deliver(0, doc.get(), Size(2024)), taken) << user;
    if (taken) {
      ASSERT_TRUE(ReadMessage(got));
      EXPECT_EQ(got.size(), Size(2024));
    }
  }
  // Nothing else was written: the next frame answers this request.
  rec::ControlReply reply;
  ASSERT_TRUE(Control(rec::kControlProtocols, {}, reply));
  EXPECT_EQ(reply.code, rec::kControlProtocols);
}

// One pushed document goes to every main client of its user, with the same files: a client whose
// pipe broke must not take the files away from one that already holds them.
TEST_F(AttachedApplet, BrokenPipeOfOneClientLeavesAPushedDocumentsFilesToTheOthers) {
  const auto login = [&] {
    auto request = Message(kLogin, SMI_REQUEST, 9, SMI_OBJTAG_LOGIN, 132);
    std::memcpy(Data(request), "ALICE", 5);
    ASSERT_EQ(SendMessage(request.get(), Size(132)), 0u);
    auto answer = Message(kLogin, SMI_ANSWER, 9, SMI_OBJTAG_LOGIN, 132);
    std::memcpy(Data(answer), "ALICE", 5);
    ASSERT_TRUE(Deliver(id_, answer.get(), Size(132)));
    std::vector<std::uint8_t> got;
    ASSERT_TRUE(ReadMessage(got));
  };
  Attach("Zovaderoriviza|4.0");
  login();
  Handle first_requests = std::move(requests_), first_replies = std::move(replies_);
  const std::uint32_t first = id_;
  Attach("Zovaderoriviza|4.0");
  login();
  ASSERT_GT(id_, first);  // offered after the first one
  replies_.reset();       // the second client's pipe breaks

  const std::string path = (root() / "pushed.doc").string();
  std::FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_TRUE(f);
  std::fputs("document", f);
  std::fclose(f);
  auto doc = std::make_unique<sp::CSmiHdr>();
  doc->fields().mode = SMI_REQUEST;
  doc->fields().request_type = 2;
  std::string record(2024, '\0');
  record.replace(228, 12, "ZVK:SRV/ALICE");
  doc->AddObject(std::make_unique<sp::CSmiObj>(SMI_OBJTAG_SEND, SMI_OBJTYPE_DATA, record.data(), 2024));
  doc->AddObject(std::make_unique<sp::CSmiObj>(SMI_OBJTAG_DOC, SMI_OBJTYPE_FILE, path.c_str(), 8));
  EXPECT_TRUE(Server().receive(0, doc));
  EXPECT_TRUE(std::filesystem::exists(path));

  std::swap(requests_, first_requests);
  std::swap(replies_, first_replies);
  id_ = first;
  std::vector<std::uint8_t> got;
  ASSERT_TRUE(ReadMessage(got));
  EXPECT_EQ(GetFieldText(got.data() + SMI_HEADER_SIZE + SMI_OBJECT_HEAD_SIZE + 2024 + SMI_OBJECT_HEAD_SIZE,
                         SMI_FILENAME_SIZE),
            path);
  first_requests.reset();
}

TEST_F(AttachedApplet, SessionStartCarriesTheProvidersTextsAndKeepsTheSessionText) {
  Attach("mail tool|2.5");
  for (int round = 0; round < 2; ++round) {
    auto start = Message(kSessionStart, SMI_REQUEST, 20 + round, SMI_OBJTAG_SESSION_START, 500);
    std::memcpy(Data(start), "ALICE", 5);
    std::memcpy(Data(start) + 132, "profile", 7);
    ASSERT_EQ(SendMessage(start.get(), Size(500)), 0u);
    auto sent = LastSent();
    const std::string name = "mail tool." + std::to_string(id_);
    EXPECT_EQ(Field(*sent, SMI_OBJTAG_SESSION_START, 68), name);
    EXPECT_EQ(Field(*sent, SMI_OBJTAG_SESSION_START, 196), name);
    EXPECT_EQ(Field(*sent, SMI_OBJTAG_SESSION_START, 324), "2.5");
    EXPECT_NE(Field(*sent, SMI_OBJTAG_SESSION_START, 260), "");
    EXPECT_EQ(Field(*sent, SMI_OBJTAG_SESSION_START, 468, 32), round == 0 ? "" : "session-1");

    auto answer = Message(kSessionStart, SMI_ANSWER, 20 + round, SMI_OBJTAG_SESSION_START, 500);
    std::memcpy(Data(answer), "ALICE", 5);
    std::memcpy(Data(answer) + 468, "session-1", 9);
    PutU32(Data(answer) + 64, 99);
    ASSERT_TRUE(Deliver(id_, answer.get(), Size(500)));
    std::vector<std::uint8_t> got;
    ASSERT_TRUE(ReadMessage(got));
    EXPECT_EQ(GetU32(got.data() + SMI_HEADER_SIZE + SMI_OBJECT_HEAD_SIZE + 64), 0u);
  }
}

TEST_F(AttachedApplet, LostSessionAnswersThePendingLoginWithTheReason) {
  Attach();
  auto login = Message(kLogin, SMI_REQUEST, 41, SMI_OBJTAG_LOGIN, 132);
  std::memcpy(Data(login), "ALICE", 5);
  ASSERT_EQ(SendMessage(login.get(), Size(132)), 0u);
  Server().network_error(10054, false);
  std::vector<std::uint8_t> got;
  ASSERT_TRUE(ReadMessage(got));
  SmiHeader h;
  ASSERT_TRUE(SmiHeader::Read(got.data(), got.size(), h));
  EXPECT_EQ(SmiHeader::Text(h.recipient), "pindo");
  EXPECT_EQ(h.request_type, kLogin);
  EXPECT_EQ(h.mode, SMI_ANSWER);
  EXPECT_EQ(h.call_id, 41u);
  EXPECT_EQ(GetU32(got.data() + SMI_HEADER_SIZE + SMI_OBJECT_HEAD_SIZE + 64), 10054u);
  With([](sp::AppletConnection& a) { EXPECT_FALSE(a.login_pending()); });
}

TEST_F(AttachedApplet, FilesAreSentOnlyWhenTheClientsAccountMayReadThem) {
  const std::string path = (root() / "secret.txt").string();
  {
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs("content", f);
    std::fclose(f);
  }
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  const win32::PeerIdentity other = Account(::geteuid() + 4242, "mallory");
  const struct {
    const win32::PeerIdentity* peer;
    std::uint32_t result;
  } cases[] = {{&me_, 0}, {&other, 5}, {nullptr, 5}};
  for (const auto& c : cases) {
    Start(2, c.peer);
    ASSERT_EQ(Ask(rec::AttachFrame("SRV", "x")), 0u);
    sp::CSmiHdr message;
    message.fields().mode = SMI_REQUEST;
    message.fields().request_type = 2;
    message.AddObject(std::make_unique<sp::CSmiObj>(SMI_OBJTAG_DOC, SMI_OBJTYPE_FILE, path.c_str(), 7));
    const std::size_t before = transport_.sent_count();
    EXPECT_EQ(SendMessage(message), c.result);
    EXPECT_EQ(transport_.sent_count(), before + (c.result == 0 ? 1 : 0));
    requests_.reset();
    ASSERT_TRUE(sp::WaitForNoApplets(10000));
  }
}

// A client that swaps the name of a file it sent for a link, while the upload waits in the
// queue, gets the file it was checked for sent, and only that file removed when the name still
// leads to it.
TEST_F(AttachedApplet, FileIsSentAsCheckedEvenWhenItsNameIsSwappedForALink) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to play another account";
  const uid_t nobody = 65534;
  namespace fs = std::filesystem;
  const auto Save = [](const fs::path& p, const char* text, mode_t mode) {
    std::FILE* f = std::fopen(p.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs(text, f);
    std::fclose(f);
    ASSERT_EQ(::chmod(p.c_str(), mode), 0);
  };
  ASSERT_EQ(::chmod(root().c_str(), 0755), 0);
  const fs::path drop = root() / "drop", secret = root() / "secret";
  fs::create_directories(drop);
  ASSERT_EQ(::chown(drop.c_str(), nobody, nobody), 0);
  Save(secret, "SECRET", 0600);
  const win32::PeerIdentity other = Account(nobody, "nobody");
  for (const bool swapped : {false, true}) {
    SCOPED_TRACE(swapped ? "swapped" : "kept");
    const fs::path sent_file = drop / "upload.bin", moved = drop / "moved.bin";
    Save(sent_file, "PUBLIC", 0644);
    ASSERT_EQ(::chown(sent_file.c_str(), nobody, nobody), 0);
    Start(2, &other);
    ASSERT_EQ(Ask(rec::AttachFrame("SRV", "x")), 0u);
    sp::CSmiHdr message;
    message.fields().mode = SMI_REQUEST;
    message.fields().request_type = 2;
    message.AddObject(std::make_unique<sp::CSmiObj>(SMI_OBJTAG_DOC, SMI_OBJTYPE_FILE, sent_file.c_str(), 6));
    message.Object(0)->set_flags(SMI_OBJFLAG_TEMPFILE);
    ASSERT_EQ(SendMessage(message), 0u);
    auto queued = LastSent();
    ASSERT_TRUE(queued);
    if (swapped) {
      fs::rename(sent_file, moved);
      fs::create_symlink(secret, sent_file);
    }
    std::ostringstream out;
    queued->WriteStream(out);
    EXPECT_NE(out.str().find("PUBLIC"), std::string::npos);
    EXPECT_EQ(out.str().find("SECRET"), std::string::npos);
    EXPECT_TRUE(fs::exists(secret));
    // Removed after sending only while the name still leads to the file that was checked.
    EXPECT_EQ(fs::is_symlink(sent_file), swapped);
    EXPECT_EQ(fs::exists(moved), swapped);
    EXPECT_FALSE(!swapped && fs::exists(fs::symlink_status(sent_file)));
    fs::remove(sent_file);
    fs::remove(moved);
    requests_.reset();
    ASSERT_TRUE(sp::WaitForNoApplets(10000));
  }
}

}  // namespace
