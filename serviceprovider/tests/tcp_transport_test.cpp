// The TCP/IP transport and its sessions against an in-test messaging server on 127.0.0.1:
// originator stamping and answer routing, large file objects plain and PackBits-coded, a
// dropped connection reported to the owner, a server connecting back to the listener, connect
// failures, settings and the endpoint control request.
#include "serviceprovider/tcp_transport.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <functional>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <signal.h>

#include "serviceprovider/hostdb.h"
#include "serviceprovider/tcp_session.h"
#include "smi_peer.h"
#include "serviceprovider/tls_tunnel.h"
#include "testing_server/browse_service.h"
#include "testing_server/tls_front.h"
#include "testing/root_fixture.h"
#include "tpxclient/registry_key.h"

namespace {

namespace fs = std::filesystem;
using sp::CSessionTcp;
using sp::CSmiHdr;
using sp::CSmiObj;
using sp::CTransportTcp;
using sp_test::SmiPeer;

constexpr auto kWait = std::chrono::seconds(30);  // only a broken transport waits this long

std::uint32_t Loopback() { return htonl(INADDR_LOOPBACK); }

std::string ReadWholeFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// What the transport hands to the server object that owns the session.
class Owner : public sp::SessionOwner {
 public:
  bool receive(std::uint32_t applet, std::unique_ptr<CSmiHdr>& header) override {
    std::lock_guard lock(mutex_);
    messages_.emplace_back(applet, std::move(header));
    cv_.notify_all();
    return true;
  }
  void network_error(std::uint32_t reason, bool down) override {
    std::lock_guard lock(mutex_);
    errors_.emplace_back(reason, down);
    cv_.notify_all();
  }
  bool progress(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override { return true; }

  // The next message and the applet it was for (null after the wait limit).
  std::pair<std::uint32_t, std::unique_ptr<CSmiHdr>> next() {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, kWait, [&] { return !messages_.empty(); })) return {0, nullptr};
    auto m = std::move(messages_.front());
    messages_.pop_front();
    return m;
  }
  std::pair<std::uint32_t, bool> next_error() {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, kWait, [&] { return !errors_.empty(); })) return {0, false};
    auto e = errors_.front();
    errors_.pop_front();
    return e;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::pair<std::uint32_t, std::unique_ptr<CSmiHdr>>> messages_;
  std::deque<std::pair<std::uint32_t, bool>> errors_;
};

std::unique_ptr<CSmiHdr> Message(const char* recipient, std::uint16_t mode, std::uint32_t call_id,
                                 const std::string& data = "payload") {
  auto h = std::make_unique<CSmiHdr>();
  SmiHeader::SetText(h->fields().recipient, recipient);
  h->fields().request_type = SMI_TRANSACTION;
  h->fields().mode = mode;
  h->fields().call_id = call_id;
  if (!data.empty())
    h->AddObject(std::make_unique<CSmiObj>(SMI_OBJTAG_TRANSACTION, SMI_OBJTYPE_DATA, data.data(), data.size()));
  return h;
}

std::string DataOf(const CSmiHdr& h) {
  CSmiObj* o = h.FindObject(SMI_OBJTAG_TRANSACTION);
  return o ? o->payload() : std::string();
}

class TcpTransportTest : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    listen_port_ = held_listen_port_.port();
    ASSERT_NE(listen_port_, 0);
    RegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, CTransportTcp::kSettingsKey, true));
    const std::uint32_t port = listen_port_;
    ASSERT_TRUE(key.SetValue("TpxListenPort", REG_DWORD, &port, sizeof port));
    fs::create_directories(root() / "inbound");
    sp::SmiSetTempPath((root() / "inbound").string(), "tpx");
    transport_ = std::make_unique<CTransportTcp>();
  }
  void TearDown() override {
    transport_.reset();
    sp::hostdb_set_resolver({});
    RootTest::TearDown();
  }
  std::string Originator(std::uint32_t applet) const {
    return "ZVK:TCPIP/127.0.0.1:" + std::to_string(listen_port_) + ";" + std::to_string(applet);
  }
  std::string PeerAddress(const SmiPeer& peer) const { return "127.0.0.1:" + std::to_string(peer.port()); }
  // Opens a session to `peer` and brings its connection up with a first request, which the peer
  // takes; a `read_limit_ms` other than 0 bounds the peer's reads from then on.
  void Connect(SmiPeer& peer, Owner& owner, std::uint32_t& id, int read_limit_ms = 0) {
    id = transport_->open_session(&owner, PeerAddress(peer));
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(transport_->send(id, 1, *Message("QEL:MTA", SMI_REQUEST, 1)));
    ASSERT_TRUE(peer.accept());
    if (read_limit_ms) peer.set_read_limit(read_limit_ms);
    ASSERT_TRUE(peer.read());
  }
  // A request with a file of `size` bytes, sparse so that it costs no disk.
  std::unique_ptr<CSmiHdr> RequestWithFile(std::uint32_t call_id, std::uint32_t size) const {
    const fs::path big = root() / "big.bin";
    { std::ofstream(big, std::ios::binary); }
    fs::resize_file(big, size);
    auto request = Message("QEL:MTA", SMI_REQUEST, call_id, "");
    request->AddObject(std::make_unique<CSmiObj>(SMI_OBJTAG_DOC, SMI_OBJTYPE_FILE, big.c_str(), size));
    return request;
  }
  // Browse answers for `peer` naming `tunnel_port` (0: none), and a transport made anew (it reads
  // its settings when made) that asks this service.
  std::unique_ptr<testing_server::BrowseService> Announce(const SmiPeer& peer, std::uint16_t tunnel_port) {
    auto browse = std::make_unique<testing_server::BrowseService>("SRV", peer.port(), tunnel_port);
    const std::uint16_t udp = browse->Start();
    EXPECT_NE(udp, 0);
    transport_ = std::make_unique<CTransportTcp>();
    transport_->set_browse_ports({udp});
    return browse;
  }

  sp_test::HeldPort held_listen_port_;  // the provider's listener port, held for the whole test
  std::uint16_t listen_port_ = 0;
  std::unique_ptr<CTransportTcp> transport_;
};

TEST_F(TcpTransportTest, RequestsCarryTheOriginatorAndAnswersReachTheirApplet) {
  SmiPeer peer;
  Owner owner;
  const auto id = transport_->open_session(&owner, PeerAddress(peer));
  ASSERT_NE(id, 0u);
  EXPECT_EQ(transport_->open_session(&owner, PeerAddress(peer)), id);
  EXPECT_EQ(transport_->reference_count(), 1u);

  ASSERT_TRUE(transport_->send(id, 17, *Message("QEL:MTA", SMI_REQUEST, 4711, "first")));
  ASSERT_TRUE(transport_->send(id, 3, *Message("QNX:DBA", SMI_REQUEST, 12, "second")));
  ASSERT_TRUE(peer.accept());
  auto first = peer.read();
  auto second = peer.read();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(SmiHeader::Text(first->fields().sender), Originator(17));
  EXPECT_EQ(SmiHeader::Text(second->fields().sender), Originator(3));
  EXPECT_EQ(first->fields().flags, 0x100);
  EXPECT_EQ(SmiHeader::Text(first->fields().recipient), "QEL:MTA");
  EXPECT_EQ(first->fields().call_id, 4711u);
  EXPECT_EQ(DataOf(*first), "first");
  EXPECT_EQ(DataOf(*second), "second");

  // Answers go back to the applet named after the last ';' of their recipient, in any order;
  // one without ';' is for the server object itself.
  struct Case {
    std::string recipient;
    std::uint32_t applet;
  } cases[] = {{Originator(3), 3}, {Originator(17), 17}, {"QEL:MTA", 0}, {"a;b;250", 250}};
  for (const auto& c : cases) {
    auto answer = Message(c.recipient.c_str(), SMI_ANSWER, c.applet, "answer " + c.recipient);
    ASSERT_TRUE(peer.write(*answer));
    auto [applet, got] = owner.next();
    ASSERT_TRUE(got) << c.recipient;
    EXPECT_EQ(applet, c.applet) << c.recipient;
    EXPECT_EQ(DataOf(*got), "answer " + c.recipient);
  }

  // A request from the server tells the coding in the high byte of its flags (an answer in its
  // low bits); the session codes what it sends from then on.
  auto push = Message("Zovaderoriviza.1", SMI_REQUEST, 0, "push");
  push->fields().flags = 0x0100;
  ASSERT_TRUE(peer.write(*push));
  EXPECT_EQ(owner.next().first, 0u);
  ASSERT_TRUE(transport_->send(id, 17, *Message("QEL:MTA", SMI_REQUEST, 4712, "coded")));
  auto coded = peer.read();
  ASSERT_TRUE(coded);
  EXPECT_EQ(coded->fields().flags, 0x101);
  EXPECT_EQ(DataOf(*coded), "coded");

  // The endpoint of this session as applets learn it.
  char endpoint[64];
  ASSERT_TRUE(transport_->ioctl(id, sp::TRAN_IOCTL_GET_LOCAL_ENDPOINT, 9, true, endpoint, sizeof endpoint));
  EXPECT_EQ(std::string(endpoint), Originator(9));

  transport_->close_session(id);
  EXPECT_TRUE(peer.at_end());
  EXPECT_EQ(transport_->reference_count(), 0u);
  EXPECT_FALSE(transport_->is_open());
}

// Content with long runs and random stretches, so that the coded form holds both kinds of
// PackBits packets.
std::string LargeContent(std::size_t size) {
  std::string s;
  s.reserve(size);
  std::mt19937 rng(7);
  while (s.size() < size) {
    const std::size_t n = std::min<std::size_t>(size - s.size(), 1 + rng() % 700);
    if (rng() % 2)
      s.append(n, static_cast<char>(rng()));
    else
      for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(rng()));
  }
  return s;
}

class FileObjectTest : public TcpTransportTest, public ::testing::WithParamInterface<std::uint16_t> {};

TEST_P(FileObjectTest, TenMegabyteFileCrossesUnchangedBothWays) {
  const std::uint16_t coding = GetParam();
  const std::string content = LargeContent(10 * 1024 * 1024);
  const fs::path original = root() / "original.bin";
  std::ofstream(original, std::ios::binary) << content;

  SmiPeer peer;
  Owner owner;
  const auto id = transport_->open_session(&owner, PeerAddress(peer));
  // The peer reads and compares 10 MB while the session waits for its answer: on a loaded machine
  // that can take longer than the silence limit, which is not what this test is about.
  transport_->find_session(id)->set_silence_limit(600000);
  ASSERT_TRUE(transport_->send(id, 1, *Message("QEL:MTA", SMI_REQUEST, 1)));
  ASSERT_TRUE(peer.accept());
  ASSERT_TRUE(peer.read());
  // The session takes the stream's coding from what the server sends (an answer's low bits).
  auto hello = Message(Originator(1).c_str(), SMI_ANSWER, 1);
  hello->fields().flags = coding;
  ASSERT_TRUE(peer.write(*hello));
  ASSERT_TRUE(owner.next().second);

  auto out = Message("QEL:MTA", SMI_REQUEST, 2, "");
  out->AddObject(std::make_unique<CSmiObj>(SMI_OBJTAG_DOC, SMI_OBJTYPE_FILE, original.c_str(), content.size()));
  ASSERT_TRUE(transport_->send(id, 9, *out));
  auto at_server = peer.read();
  ASSERT_TRUE(at_server);
  EXPECT_EQ(at_server->fields().flags, 0x100 | coding);
  CSmiObj* file = at_server->FindObject(SMI_OBJTAG_DOC);
  ASSERT_TRUE(file && file->is_file());
  EXPECT_EQ(file->length(), content.size());
  EXPECT_TRUE(ReadWholeFile(file->payload()) == content);

  auto back = Message(Originator(9).c_str(), SMI_ANSWER, 2, "");
  back->fields().flags = coding;
  back->AddObject(std::make_unique<CSmiObj>(SMI_OBJTAG_DOC, SMI_OBJTYPE_FILE, original.c_str(), content.size()));
  ASSERT_TRUE(peer.write(*back));
  auto [applet, at_provider] = owner.next();
  ASSERT_TRUE(at_provider);
  EXPECT_EQ(applet, 9u);
  file = at_provider->FindObject(SMI_OBJTAG_DOC);
  ASSERT_TRUE(file && file->is_file());
  EXPECT_NE(file->payload(), original.string());
  EXPECT_TRUE(ReadWholeFile(file->payload()) == content);
  transport_->close_session(id);
}

INSTANTIATE_TEST_SUITE_P(PlainAndCoded, FileObjectTest, ::testing::Values(0, 1));

TEST_F(TcpTransportTest, ABrokenConnectionIsReportedAndTheServerMayConnectBack) {
  SmiPeer peer;
  Owner owner;
  const auto id = transport_->open_session(&owner, PeerAddress(peer));
  ASSERT_TRUE(transport_->send(id, 17, *Message("QEL:MTA", SMI_REQUEST, 1)));
  ASSERT_TRUE(peer.accept());
  ASSERT_TRUE(peer.read());

  peer.drop();
  EXPECT_EQ(owner.next_error(), std::make_pair(10054u, false));

  // The watchdog opens the listener toward the server; the server's connection is adopted and
  // carries traffic both ways.
  ASSERT_TRUE(transport_->wait_for_listener(Loopback(), kWait));
  ASSERT_TRUE(peer.connect_back(listen_port_));
  ASSERT_TRUE(peer.write(*Message(Originator(23).c_str(), SMI_REQUEST, 5, "pushed")));
  auto [applet, pushed] = owner.next();
  ASSERT_TRUE(pushed);
  EXPECT_EQ(applet, 23u);
  EXPECT_EQ(DataOf(*pushed), "pushed");

  ASSERT_TRUE(transport_->send(id, 5, *Message("QEL:MTA", SMI_REQUEST, 6, "after")));
  auto after = peer.read();
  ASSERT_TRUE(after);
  EXPECT_EQ(DataOf(*after), "after");
  EXPECT_EQ(SmiHeader::Text(after->fields().sender), Originator(5));
  EXPECT_FALSE(peer.connection_waiting());  // no second, active connection was made

  // A second break of the adopted connection is reported as well.
  peer.drop();
  EXPECT_EQ(owner.next_error(), std::make_pair(10054u, false));
  transport_->close_session(id);
}

// A routing table in the kernel's text form; addresses as the kernel prints them (s_addr in hex).
std::string TransportRouteTable(std::initializer_list<std::array<std::uint32_t, 4>> routes) {
  std::string text = "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\tMTU\tWindow\tIRTT\n";
  char line[160];
  for (const auto& [destination, gateway, mask, metric] : routes) {
    std::snprintf(line, sizeof line, "eth0\t%08X\t%08X\t0003\t0\t0\t%u\t%08X\t0\t0\t0\n", destination, gateway,
                  metric, mask);
    text += line;
  }
  return text;
}

std::uint32_t TransportIp(const char* text) {
  in_addr a{};
  ::inet_pton(AF_INET, text, &a);
  return a.s_addr;
}

// Whether a route leaves through a gateway outside the destination's network, on tables in the
// kernel's text form: then the local address toward a server is unknown and the listener for its
// calls binds to every interface.
TEST_F(TcpTransportTest, RoutesThroughAGatewayAreTold) {
  const std::uint32_t any = 0, net8 = TransportIp("255.0.0.0"), net24 = TransportIp("255.255.255.0");
  const std::uint32_t server = TransportIp("10.1.2.3"), gateway = TransportIp("192.168.7.1");
  struct Case {
    const char* what;
    std::string table;
    bool through;
  } cases[] = {
      {"on the link", TransportRouteTable({{TransportIp("10.0.0.0"), 0, net8, 0}}), false},
      {"default route", TransportRouteTable({{0, gateway, any, 0}}), true},
      {"on-link route beats the default",
       TransportRouteTable({{0, gateway, any, 0}, {TransportIp("10.0.0.0"), 0, net8, 0}}), false},
      {"gateway outside the network", TransportRouteTable({{TransportIp("10.0.0.0"), gateway, net8, 0}}), true},
      {"gateway inside the network",
       TransportRouteTable({{TransportIp("10.0.0.0"), TransportIp("10.0.0.254"), net8, 0}}), false},
      {"longest mask wins",
       TransportRouteTable({{TransportIp("10.0.0.0"), 0, net8, 0}, {TransportIp("10.1.2.0"), gateway, net24, 0}}),
       true},
      {"lowest metric wins",
       TransportRouteTable({{TransportIp("10.0.0.0"), gateway, net8, 5}, {TransportIp("10.0.0.0"), 0, net8, 1}}),
       false},
      {"no route", TransportRouteTable({{TransportIp("172.16.0.0"), gateway, net24, 0}}), false},
  };
  const fs::path table = root() / "route";
  for (const Case& c : cases) {
    std::ofstream(table) << c.table;
    EXPECT_EQ(sp::routed_through_gateway(table.string(), server), std::optional<bool>(c.through)) << c.what;
  }
  EXPECT_EQ(sp::routed_through_gateway((root() / "missing").string(), server), std::nullopt);
}

TEST_F(TcpTransportTest, ConnectionsNoSessionCanTakeAreClosed) {
  SmiPeer peer, stranger, other;
  Owner owner;
  std::uint32_t id = 0;
  ASSERT_NO_FATAL_FAILURE(Connect(peer, owner, id));
  peer.drop();
  owner.next_error();
  ASSERT_TRUE(transport_->wait_for_listener(Loopback(), kWait));

  // Another host (127.0.0.2) has no session, although this one waits for its server.
  ASSERT_TRUE(stranger.connect_back(listen_port_, INADDR_LOOPBACK + 1));
  EXPECT_TRUE(stranger.at_end());
  // The session's own server is taken; a second connection while that one is up is not.
  ASSERT_TRUE(peer.connect_back(listen_port_));
  ASSERT_TRUE(peer.write(*Message(Originator(2).c_str(), SMI_ANSWER, 2)));
  EXPECT_EQ(owner.next().first, 2u);
  ASSERT_TRUE(other.connect_back(listen_port_));
  EXPECT_TRUE(other.at_end());
  transport_->close_session(id);
}

TEST_F(TcpTransportTest, AFullQueueRefusesAndStoppingEndsABlockedSender) {
  SmiPeer peer;
  peer.set_small_receive_buffer();
  Owner owner;
  const auto id = transport_->open_session(&owner, PeerAddress(peer));
  // A file far larger than the socket buffers.
  ASSERT_TRUE(transport_->send(id, 1, *RequestWithFile(1, 64u * 1024 * 1024)));
  ASSERT_TRUE(peer.accept());  // and never reads: the sender stays inside the first object
  for (std::uint32_t i = 2; i <= CSessionTcp::kQueueLimit; ++i)
    ASSERT_TRUE(transport_->send(id, 1, *Message("QEL:MTA", SMI_REQUEST, i))) << i;
  EXPECT_FALSE(transport_->send(id, 1, *Message("QEL:MTA", SMI_REQUEST, 257)));

  // Closing the session wakes the blocked sender, and the queued objects are dropped.
  transport_->close_session(id);
  EXPECT_FALSE(transport_->is_open());
}

// Sends requests from several threads at once, retrying any the full queue refuses, while
// the peer reads (`read_first` once the threads have started, then the requests): every
// thread's requests arrive whole and in its order, none lost.
void SendFromThreadsAndReadAll(CTransportTcp& transport, std::uint32_t id, SmiPeer& peer,
                               const std::function<void()>& read_first = {}) {
  constexpr int kThreads = 8, kEach = 150;
  auto payload = [](int thread, int call) { return std::string(1 + call * 37 % 3000, static_cast<char>('a' + thread)); };
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t)
    senders.emplace_back([&, t] {
      for (int call = 1; call <= kEach; ++call)
        while (!transport.send(id, 10 + t, *Message("QEL:MTA", SMI_REQUEST, call, payload(t, call))))
          std::this_thread::yield();
    });
  if (read_first) read_first();
  std::vector<int> last(kThreads, 0);
  for (int n = 0; n < kThreads * kEach; ++n) {
    auto got = peer.read();
    if (!got) {
      ADD_FAILURE() << "after " << n << " requests";
      break;
    }
    const std::uint32_t applet = CSessionTcp::applet_id_of(SmiHeader::Text(got->fields().sender).c_str());
    if (applet < 10 || applet >= 10 + kThreads) {
      ADD_FAILURE() << "applet " << applet;
      break;
    }
    const int t = static_cast<int>(applet - 10), call = static_cast<int>(got->fields().call_id);
    EXPECT_EQ(call, last[t] + 1) << "thread " << t;
    EXPECT_TRUE(DataOf(*got) == payload(t, call)) << "thread " << t << " call " << call;
    last[t] = call;
  }
  for (auto& s : senders) s.join();
}

TEST_F(TcpTransportTest, RequestsFromManyThreadsKeepTheirOrderBehindAFile) {
  SmiPeer peer;
  peer.set_small_receive_buffer();
  Owner owner;
  const auto id = transport_->open_session(&owner, PeerAddress(peer));
  // A file larger than the socket buffers holds the sender while the server does not read.
  const std::uint32_t size = 4u * 1024 * 1024;
  ASSERT_TRUE(transport_->send(id, 1, *RequestWithFile(1, size)));
  ASSERT_TRUE(peer.accept());
  peer.set_read_limit(20000);

  // Several threads send while the file is still going out and after it: whatever way each
  // request takes (written by its thread, handed to the thread writing, or queued), they come
  // behind the file.
  SendFromThreadsAndReadAll(*transport_, id, peer, [&] {
    auto first = peer.read();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->fields().call_id, 1u);
    ASSERT_TRUE(first->FindObject(SMI_OBJTAG_DOC));
    EXPECT_EQ(first->FindObject(SMI_OBJTAG_DOC)->length(), size);
  });
  transport_->close_session(id);
}

TEST_F(TcpTransportTest, RequestsWrittenByManyThreadsAtOnceArriveWholeAndInOrder) {
  // No file ahead: the threads write their requests themselves and hand them to whichever of
  // them writes at the moment. A request left behind by a writer that let go would never come.
  SmiPeer peer;
  Owner owner;
  std::uint32_t id = 0;
  ASSERT_NO_FATAL_FAILURE(Connect(peer, owner, id, 20000));
  SendFromThreadsAndReadAll(*transport_, id, peer);
  transport_->close_session(id);
}

TEST_F(TcpTransportTest, RequestsWrittenUnderASendBatchLeaveAtItsFlushInOrder) {
  SmiPeer peer;
  Owner owner;
  std::uint32_t id = 0;
  ASSERT_NO_FATAL_FAILURE(Connect(peer, owner, id, 20000));
  auto expect_calls = [&](std::initializer_list<std::uint32_t> calls) {
    for (std::uint32_t call : calls) {
      auto got = peer.read();
      ASSERT_TRUE(got) << call;
      EXPECT_EQ(got->fields().call_id, call);
    }
  };
  {
    sp::SendBatch batch;
    ASSERT_TRUE(transport_->send(id, 1, *Message("QEL:MTA", SMI_REQUEST, 2)));
    ASSERT_TRUE(transport_->send(id, 2, *Message("QEL:MTA", SMI_REQUEST, 3)));
    // On loopback a flushed request is at the peer when its send returns.
    EXPECT_EQ(peer.waiting(), 0u);
    batch.flush();
    expect_calls({2, 3});
    ASSERT_TRUE(transport_->send(id, 1, *Message("QEL:MTA", SMI_REQUEST, 4)));
    EXPECT_EQ(peer.waiting(), 0u);
  }
  expect_calls({4});
  // Without a batch every request leaves at once again.
  ASSERT_TRUE(transport_->send(id, 1, *Message("QEL:MTA", SMI_REQUEST, 5)));
  expect_calls({5});
  transport_->close_session(id);
}

// Requests of every shape arrive with each field and object as sent: without objects, with an
// empty one and with flags, and two large ones under a batch, the second of which does not fit
// beside the first in the connection's buffer.
TEST_F(TcpTransportTest, RequestsArriveWithEveryFieldAndObject) {
  SmiPeer peer;
  Owner owner;
  std::uint32_t id = 0;
  ASSERT_NO_FATAL_FAILURE(Connect(peer, owner, id, 20000));
  struct Object {
    std::uint32_t tag;
    std::uint16_t flags;
    std::string data;
  };
  std::vector<std::unique_ptr<CSmiHdr>> sent;
  const auto make = [&](std::uint32_t call, std::vector<Object> objects) {
    auto h = Message("QEL:MTA", SMI_REQUEST, call, "");
    h->fields().header_id = 0x1234;
    h->fields().value = 0xA5A5A5A5;
    h->fields().status = 7;
    SmiHeader::SetText(h->fields().third_address, "ZVK:THIRD");
    for (const Object& o : objects) {
      auto obj = std::make_unique<CSmiObj>(o.tag, SMI_OBJTYPE_DATA, o.data.data(),
                                           static_cast<std::uint32_t>(o.data.size()));
      obj->set_flags(o.flags);
      h->AddObject(std::move(obj));
    }
    sent.push_back(std::move(h));
    return sent.back().get();
  };
  const auto many = [](std::size_t count, char fill) {
    return std::vector<Object>(count, Object{SMI_OBJTAG_SEND, 2, std::string(4000, fill)});
  };
  ASSERT_TRUE(transport_->send(id, 5, *make(2, {})));
  ASSERT_TRUE(transport_->send(id, 5, *make(3, {{SMI_OBJTAG_DOC, 0, ""}, {SMI_OBJTAG_TRANSACTION, 0x8001, "two"}})));
  {
    sp::SendBatch batch;
    ASSERT_TRUE(transport_->send(id, 6, *make(4, many(10, 'x'))));
    ASSERT_TRUE(transport_->send(id, 6, *make(5, many(8, 'y'))));
  }
  for (const auto& want : sent) {
    SCOPED_TRACE(want->fields().call_id);
    auto got = peer.read();
    ASSERT_TRUE(got);
    const SmiHeader& g = got->fields();
    const SmiHeader& w = want->fields();
    EXPECT_EQ(g.call_id, w.call_id);
    EXPECT_EQ(g.header_id, w.header_id);
    EXPECT_EQ(g.flags, 0x100);
    EXPECT_EQ(g.value, w.value);
    EXPECT_EQ(g.status, w.status);
    EXPECT_EQ(g.request_type, w.request_type);
    EXPECT_EQ(g.mode, w.mode);
    EXPECT_EQ(SmiHeader::Text(g.third_address), "ZVK:THIRD");
    EXPECT_EQ(SmiHeader::Text(g.sender), Originator(w.call_id < 4 ? 5 : 6));
    ASSERT_EQ(got->object_count(), want->object_count());
    for (std::size_t i = 0; i < want->object_count(); ++i) {
      EXPECT_EQ(got->Object(i)->tag(), want->Object(i)->tag());
      EXPECT_EQ(got->Object(i)->flags(), want->Object(i)->flags());
      EXPECT_EQ(got->Object(i)->payload(), want->Object(i)->payload());
    }
  }
  transport_->close_session(id);
}

TEST_F(TcpTransportTest, ASilentServerIsProbedAndTakenAsBrokenWhenTheProbeGoesUnanswered) {
  // A server that takes requests and stays silent is probed after the silence limit: without an
  // answer the connection breaks with the network code; a server that answers is busy and its
  // late answer still arrives.
  for (const bool answers : {false, true}) {
    SCOPED_TRACE(answers ? "probe answered" : "probe unanswered");
    SmiPeer peer;
    Owner owner;
    const auto browse = Announce(peer, 0);
    browse->SetAnswering(answers);
    const auto id = transport_->open_session(&owner, PeerAddress(peer));
    transport_->find_session(id)->set_silence_limit(200);
    // An answered request leaves nothing waiting; the next one meets a server that stays silent.
    ASSERT_TRUE(transport_->send(id, 1, *Message("QEL:MTA", SMI_REQUEST, 1)));
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(peer.read());
    ASSERT_TRUE(peer.write(*Message(Originator(1).c_str(), SMI_ANSWER, 1)));
    ASSERT_TRUE(owner.next().second);
    ASSERT_TRUE(transport_->send(id, 1, *Message("QEL:MTA", SMI_REQUEST, 2)));
    ASSERT_TRUE(peer.read());
    if (!answers) {
      EXPECT_EQ(owner.next_error().first, WSAETIMEDOUT);
      EXPECT_TRUE(peer.at_end());
      EXPECT_GE(browse->Requests(), 1u);
    } else {
      while (browse->Requests() < 2) std::this_thread::yield();  // probed twice, still connected
      ASSERT_TRUE(peer.write(*Message(Originator(1).c_str(), SMI_ANSWER, 2)));
      const auto answer = owner.next();
      ASSERT_TRUE(answer.second);
      EXPECT_EQ(answer.second->fields().call_id, 2u);
    }
    transport_->close_session(id);
  }
}

TEST_F(TcpTransportTest, FailedConnectsRaiseNetworkErrors) {
  Owner owner;
  const sp_test::HeldPort unserved;
  const std::string nobody = "127.0.0.1:" + std::to_string(unserved.port());
  const auto id = transport_->open_session(&owner, nobody);
  ASSERT_NE(id, 0u);  // the session connects on its first send
  try {
    transport_->send(id, 1, *Message("QEL:MTA", SMI_REQUEST, 1));
    FAIL() << "no network error";
  } catch (const sp::network_error& e) {
    EXPECT_TRUE(e.code() == WSAECONNREFUSED || e.code() == WSAETIMEDOUT) << e.code();
    EXPECT_EQ(std::string(e.what()), "network_error " + std::to_string(e.code()));
  }

  // A name whose cached address fails is looked up again on the next connect.
  int lookups = 0;
  sp::hostdb_set_resolver([&](const std::string& name) -> std::optional<sp::HostEntry> {
    ++lookups;
    if (name != "server.test") return std::nullopt;
    return sp::HostEntry{name, {}, AF_INET, 4, {Loopback()}};
  });
  Owner named_owner;
  const auto named = transport_->open_session(&named_owner, "server.test:" + nobody.substr(nobody.find(':') + 1));
  for (int i = 0; i < 2; ++i)
    EXPECT_THROW(transport_->send(named, 1, *Message("QEL:MTA", SMI_REQUEST, 1)), sp::network_error);
  EXPECT_EQ(lookups, 2);
  Owner unknown_owner;
  const auto unknown = transport_->open_session(&unknown_owner, "unknown.test");
  try {
    transport_->send(unknown, 1, *Message("QEL:MTA", SMI_REQUEST, 1));
    FAIL() << "sent to an unknown host";
  } catch (const sp::network_error& e) {
    EXPECT_EQ(e.code(), WSAHOST_NOT_FOUND);  // never 0, which callers would take for success
  }
}

// Encryption switched on for the current user, through `program`, trusting `ca_file`; the
// session is a NAT client unless `nat` is false.
void SwitchEncryptionOn(const std::string& program, const std::string& ca_file, bool nat = true) {
  RegistryKey key;
  ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, CTransportTcp::kProviderKey, true));
  const std::uint32_t on = 1;
  ASSERT_TRUE(key.SetValue("UseEncryption", REG_DWORD, &on, sizeof on));
  ASSERT_TRUE(key.SetString("Tunnel", program));
  ASSERT_TRUE(key.SetString(sp::kTunnelCaFileValue, ca_file));
  RegistryKey tcp;
  ASSERT_TRUE(tcp.Open(HKEY_LOCAL_MACHINE, CTransportTcp::kSettingsKey, true));
  const std::uint32_t nat_value = nat ? 1 : 0;
  ASSERT_TRUE(tcp.SetValue("NatClient", REG_DWORD, &nat_value, sizeof nat_value));
}

TEST(TunnelConfigTest, TheTunnelChecksTheServersChainAndName) {
  struct Case {
    std::string host, check;
  } cases[] = {{"10.1.2.3", "checkIP = 10.1.2.3"}, {"server.example", "checkHost = server.example"}};
  for (const auto& c : cases) {
    sp::TunnelConfig config{"/run/tpx/", c.host, 50123, 8443, "/etc/tpx/ca.pem", "/run/tpx/" + c.host + ".pid"};
    EXPECT_EQ(sp::MakeTunnelConfig(config),
              "# automatically generated by Tpx\nforeground = quiet\npid = /run/tpx/" + c.host +
                  ".pid\nclient = yes\ndebug = 7\noutput = /run/tpx/tpxtunnel.log\nsslVersion = TLSv1.2\n\n"
                  "[tpx]\naccept = 127.0.0.1:50123\nconnect = " + c.host + ":8443\nverifyChain = yes\n"
                  "CAfile = /etc/tpx/ca.pem\n" + c.check + "\n");
  }
  for (const char* host : {"a\nCAfile = x", "", "-x", "a b", "a=b", "host/x"})
    EXPECT_FALSE(sp::TunnelHostIsSafe(host)) << host;
  EXPECT_TRUE(sp::TunnelHostIsSafe("srv-1.example_net"));
}

// With encryption on, every reason the tunnel cannot run fails the send with an error and the
// server is never connected to in plain text.
TEST_F(TcpTransportTest, EncryptedSessionsNeverFallBackToPlainText) {
  struct Case {
    const char* what;
    bool nat;
    std::uint16_t tunnel_port;  // in the browse answer
    std::string program;
    std::uint32_t code;
  } cases[] = {
      {"not a NAT client", false, 9443, "/usr/bin/stunnel4", WSAEOPNOTSUPP},
      {"no tunnel port in the answer", true, 0, "/usr/bin/stunnel4", WSAEOPNOTSUPP},
      {"no tunnel program", true, 9443, "", WSAEOPNOTSUPP},
      {"missing tunnel program", true, 9443, "/nonexistent/stunnel", WSAEOPNOTSUPP},
      {"tunnel program that ends at once", true, 9443, "/bin/false", WSAECONNREFUSED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SmiPeer peer;
    SwitchEncryptionOn(c.program, (root() / "ca.pem").string(), c.nat);
    const auto browse = Announce(peer, c.tunnel_port);
    Owner owner;
    const auto id = transport_->open_session(&owner, PeerAddress(peer));
    try {
      transport_->send(id, 1, *Message("QEL:MTA", SMI_REQUEST, 1));
      ADD_FAILURE() << "sent without encryption";
    } catch (const sp::network_error& e) {
      EXPECT_EQ(e.code(), c.code);
    }
    EXPECT_FALSE(peer.connection_waiting());
    transport_->close_session(id);
  }
}

// A real tunnel pair: our stunnel as client, a stunnel server in front of the server. The
// server's chain and name (an address or a host name) are checked; the child ends with the
// session.
TEST_F(TcpTransportTest, RequestsAndAnswersCrossTheTlsTunnel) {
  testing_server::TestCertificates certs;
  std::string error;
  ASSERT_TRUE(testing_server::MakeTestCertificates((root() / "certs").string(), "good", certs, error)) << error;
  SwitchEncryptionOn("/usr/bin/stunnel4", certs.ca_file);
  sp::hostdb_set_resolver([](const std::string& name) -> std::optional<sp::HostEntry> {
    if (name != "localhost") return std::nullopt;
    return sp::HostEntry{name, {}, AF_INET, 4, {Loopback()}};
  });
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    SmiPeer peer;
    testing_server::TlsFront front;
    ASSERT_TRUE(front.Start((root() / "certs").string(), certs.server_file, peer.port(), error)) << error;
    const auto browse = Announce(peer, front.port());
    Owner owner;
    const auto id = transport_->open_session(&owner, host + ":" + std::to_string(peer.port()));
    ASSERT_TRUE(transport_->send(id, 17, *Message("QEL:MTA", SMI_REQUEST, 4711, "through the tunnel")));
    ASSERT_TRUE(peer.accept()) << front.Log();
    auto got = peer.read();
    ASSERT_TRUE(got);
    EXPECT_EQ(DataOf(*got), "through the tunnel");
    ASSERT_TRUE(peer.write(*Message("ZVK:TCPIP/x;17", SMI_ANSWER, 4711, "answer")));
    auto [applet, answer] = owner.next();
    ASSERT_TRUE(answer);
    EXPECT_EQ(applet, 17u);
    EXPECT_EQ(DataOf(*answer), "answer");

    // The configuration is the account's own; the child ends with the session.
    fs::path config;
    for (const auto& e : fs::recursive_directory_iterator(root()))
      if (e.path().filename() == host + ".conf") config = e.path();
    ASSERT_FALSE(config.empty());
    EXPECT_EQ(fs::status(config).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const std::string pid_text = ReadWholeFile(config.parent_path() / (host + ".pid"));
    const pid_t pid = static_cast<pid_t>(std::atoi(pid_text.c_str()));
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(pid, 0), 0);
    transport_->close_session(id);
    EXPECT_EQ(::kill(pid, 0), -1);
  }
}

// A server whose certificate comes from another CA is never talked to: its caller gets the
// network error and not one byte reaches the server.
TEST_F(TcpTransportTest, AServerCertifiedByAnotherCaIsRefused) {
  testing_server::TestCertificates good, other;
  std::string error;
  ASSERT_TRUE(testing_server::MakeTestCertificates((root() / "certs").string(), "good", good, error)) << error;
  ASSERT_TRUE(testing_server::MakeTestCertificates((root() / "certs").string(), "other", other, error)) << error;
  SwitchEncryptionOn("/usr/bin/stunnel4", good.ca_file);
  SmiPeer peer;
  testing_server::TlsFront front;
  ASSERT_TRUE(front.Start((root() / "certs").string(), other.server_file, peer.port(), error)) << error;
  const auto browse = Announce(peer, front.port());
  Owner owner;
  const auto id = transport_->open_session(&owner, PeerAddress(peer));
  bool reported = false;
  try {
    transport_->send(id, 17, *Message("QEL:MTA", SMI_REQUEST, 1, "secret"));
  } catch (const sp::network_error&) {
    reported = true;
  }
  if (!reported) reported = owner.next_error().first != 0;
  EXPECT_TRUE(reported);
  EXPECT_FALSE(peer.accept(200)) << "the server was reached";
  transport_->close_session(id);
}

TEST_F(TcpTransportTest, EndpointControlRequest) {
  SmiPeer peer;
  Owner owner;
  const auto id = transport_->open_session(&owner, PeerAddress(peer));
  const std::string endpoint = "ZVK:TCPIP/0.0.0.0:" + std::to_string(listen_port_);
  struct Case {
    std::uint32_t session, code, in;
    bool has_in;
    std::size_t size;
    bool ok;
    std::string text;
  } cases[] = {
      {id, sp::TRAN_IOCTL_GET_LOCAL_ENDPOINT, 5, true, 64, true, endpoint + ";5"},  // not connected yet
      {999, sp::TRAN_IOCTL_GET_LOCAL_ENDPOINT, 5, true, 64, true, endpoint + ";5"},
      {id, sp::TRAN_IOCTL_GET_LOCAL_ENDPOINT, 5, false, 64, true, endpoint + ";0"},
      {id, sp::TRAN_IOCTL_GET_LOCAL_ENDPOINT, 5, true, endpoint.size() + 3, true, endpoint + ";5"},
      {id, sp::TRAN_IOCTL_GET_LOCAL_ENDPOINT, 5, true, endpoint.size() + 2, false, ""},  // no room for NUL
      {id, sp::TRAN_IOCTL_GET_LOCAL_ENDPOINT, 5, true, 0, false, ""},
      {id, 2, 5, true, 64, false, ""},
  };
  for (const auto& c : cases) {
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    const bool ok = transport_->ioctl(c.session, c.code, c.in, c.has_in, buffer, static_cast<std::uint32_t>(c.size));
    EXPECT_EQ(ok, c.ok) << c.text << " size " << c.size;
    if (ok) {
      EXPECT_EQ(std::string(buffer), c.text);
    }
  }
  EXPECT_FALSE(transport_->ioctl(id, sp::TRAN_IOCTL_GET_LOCAL_ENDPOINT, 5, true, nullptr, 64));
}

TEST_F(TcpTransportTest, NatClientUsesThePlaceholderAndTheListenPortAsSource) {
  RegistryKey key;
  ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, CTransportTcp::kSettingsKey, true));
  const std::uint32_t on = 1;
  ASSERT_TRUE(key.SetValue("NatClient", REG_DWORD, &on, sizeof on));
  SmiPeer peer;
  Owner owner;
  const auto id = transport_->open_session(&owner, PeerAddress(peer));
  ASSERT_TRUE(transport_->send(id, 7, *Message("QEL:MTA", SMI_REQUEST, 1)));
  ASSERT_TRUE(peer.accept());
  auto got = peer.read();
  ASSERT_TRUE(got);
  EXPECT_EQ(SmiHeader::Text(got->fields().sender), "ZVK:TCPIP/###.###.###.###:#####;7");
  EXPECT_EQ(peer.remote_port(), listen_port_);
  char buffer[64];
  ASSERT_TRUE(transport_->ioctl(id, sp::TRAN_IOCTL_GET_LOCAL_ENDPOINT, 4, true, buffer, sizeof buffer));
  EXPECT_EQ(std::string(buffer), "ZVK:TCPIP/###.###.###.###:#####;4");

  // After a break the listener holds the listen port too; the next connection still gets it.
  peer.drop();
  EXPECT_EQ(owner.next_error().first, 10054u);
  ASSERT_TRUE(transport_->wait_for_listener(Loopback(), kWait));
  ASSERT_TRUE(transport_->send(id, 7, *Message("QEL:MTA", SMI_REQUEST, 2)));
  ASSERT_TRUE(peer.accept());
  ASSERT_TRUE(peer.read());
  EXPECT_EQ(peer.remote_port(), listen_port_);
  transport_->close_session(id);
}

class TcpSettingsTest : public testing_support::RootTest {};

TEST_F(TcpSettingsTest, MissingValuesAreWrittenWithTheirDefaults) {
  CTransportTcp transport;
  ASSERT_TRUE(transport.try_open(nullptr));
  EXPECT_FALSE(transport.is_open());
  RegistryKey key;
  ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, CTransportTcp::kSettingsKey, false));
  const std::pair<const char*, std::uint32_t> dwords[] = {{"AplBrowseTimeout", 4}, {"TpxListenPort", 8968},
                                                          {"UseNameServer", 1},    {"VerifyShorthold", 0},
                                                          {"NatClient", 0}};
  for (auto [name, expected] : dwords) {
    std::uint32_t v = 12345;
    EXPECT_TRUE(key.QueryDWORD(name, v)) << name;
    EXPECT_EQ(v, expected) << name;
  }
  std::string bind;
  EXPECT_TRUE(key.QueryString("BindAddress", bind));
  EXPECT_EQ(bind, "0.0.0.0");
}

TEST_F(TcpSettingsTest, AnAddressThatCannotBeBoundFallsBackToAnyInterface) {
  const std::pair<const char*, const char*> cases[] = {
      {"127.0.0.1", "127.0.0.1"}, {"192.0.2.1", "0.0.0.0"}, {"no address", "0.0.0.0"}};
  for (auto [configured, used] : cases) {
    RegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, CTransportTcp::kSettingsKey, true));
    ASSERT_TRUE(key.SetString("BindAddress", configured));
    CTransportTcp transport;
    ASSERT_TRUE(transport.try_open(nullptr)) << configured;
    EXPECT_EQ(transport.settings().bind_address, used) << configured;
  }
}

TEST(TcpSessionTest, AddressesAndAppletIds) {
  const std::pair<const char*, const char*> addresses[] = {
      {"server1", "server1:1107"}, {"server1:0", "server1:1107"}, {"server1:8000", "server1:8000"},
      {"10.1.2.3:8968", "10.1.2.3:8968"}, {"server1:x", "server1:1107"}};
  for (auto [given, kept] : addresses) EXPECT_EQ(CSessionTcp::normalized_address(given), kept) << given;

  const std::pair<const char*, std::uint32_t> ids[] = {
      {"ZVK:TCPIP/1.2.3.4:8968;17", 17}, {"QEL:MTA", 0}, {"a;1;2", 2}, {"x;", 0},
      {"a;4294967295", 4294967295u}, {"a;4294967298", 0}, {"a;99999999999999999999999", 0}, {"a;-2", 0},
      {"a;0000000017", 17}, {"a;12x", 12}, {"a;+7", 7}, {"a;x9", 0}};
  for (auto [text, id] : ids) EXPECT_EQ(CSessionTcp::applet_id_of(text), id) << text;

  CTransportTcp transport;
  const std::pair<const char*, bool> checks[] = {
      {"10.1.2.3:8968", true}, {"host", true}, {"a/b", false}, {"a\\b", false}, {"a?", false}, {"*", false}};
  for (auto [text, ok] : checks) EXPECT_EQ(transport.accepts_address(text), ok) << text;
}

TEST(HostDbTest, NamesAreLookedUpOnceUntilForgotten) {
  int lookups = 0;
  sp::hostdb_set_resolver([&](const std::string& name) -> std::optional<sp::HostEntry> {
    ++lookups;
    return sp::HostEntry{name, {"a", "b", "c", "d", "e"}, AF_INET, 4, {Loopback(), 1, 2, 3, 4}};
  });
  auto first = sp::hostdb("cached.test");
  auto second = sp::hostdb("cached.test");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(lookups, 1);
  EXPECT_EQ(first->aliases.size(), 4u);
  EXPECT_EQ(first->addresses.size(), 4u);
  sp::hostdb_forget("cached.test");
  sp::hostdb("cached.test");
  EXPECT_EQ(lookups, 2);
  sp::hostdb_set_resolver({});

  // The system's own lookup.
  auto local = sp::hostdb("localhost");
  ASSERT_TRUE(local);
  EXPECT_EQ(local->addresses.front(), Loopback());
  EXPECT_EQ(sp::local_address_for(Loopback()), Loopback());
  EXPECT_EQ(sp::local_address_for(sp::kUnknownAddress), sp::kUnknownAddress);
}

}  // namespace
