// The test server against the service provider's own TCP/IP transport: answers reach the
// applet that asked, a pushed document arrives without applet id, the coding the server asks for
// is taken up, a dropped session is reported and a connection back to the provider's listener
// is adopted.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>

#include "serviceprovider/smi_object.h"
#include "serviceprovider/tcp_session.h"
#include "serviceprovider/tcp_transport.h"
#include "testing/held_port.h"
#include "testing/root_fixture.h"
#include "testing_server/messaging_server.h"
#include "tpxclient/registry_key.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
constexpr auto kPeerWait = 30s;  // only a broken peer waits this long

class Owner : public sp::SessionOwner {
 public:
  bool receive(std::uint32_t applet, std::unique_ptr<sp::CSmiHdr>& header) override {
    std::lock_guard lock(mutex_);
    messages_.emplace_back(applet, std::move(header));
    cv_.notify_all();
    return true;
  }
  void network_error(std::uint32_t reason, bool) override {
    std::lock_guard lock(mutex_);
    errors_.push_back(reason);
    cv_.notify_all();
  }
  bool progress(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override { return true; }

  std::pair<std::uint32_t, std::unique_ptr<sp::CSmiHdr>> next() {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, kPeerWait, [&] { return !messages_.empty(); })) return {0, nullptr};
    auto m = std::move(messages_.front());
    messages_.pop_front();
    return m;
  }
  std::uint32_t next_error() {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, kPeerWait, [&] { return !errors_.empty(); })) return 0;
    const auto e = errors_.front();
    errors_.pop_front();
    return e;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::pair<std::uint32_t, std::unique_ptr<sp::CSmiHdr>>> messages_;
  std::deque<std::uint32_t> errors_;
};

std::unique_ptr<sp::CSmiHdr> Request(std::uint32_t type, const char* recipient, std::uint32_t call_id) {
  auto h = std::make_unique<sp::CSmiHdr>();
  SmiHeader::SetText(h->fields().recipient, recipient);
  h->fields().request_type = type;
  h->fields().mode = SMI_REQUEST;
  h->fields().call_id = call_id;
  return h;
}

std::string FileContent(const sp::CSmiHdr& h, std::uint32_t tag) {
  const sp::CSmiObj* o = h.FindObject(tag);
  if (o == nullptr || !o->is_file()) return "<no file object>";
  std::ifstream f(o->payload(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

class ProviderInteropTest : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    listen_port_ = held_listen_port_.port();
    ASSERT_NE(listen_port_, 0);
    RegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, sp::CTransportTcp::kSettingsKey, true));
    const std::uint32_t port = listen_port_;
    ASSERT_TRUE(key.SetValue("TpxListenPort", REG_DWORD, &port, sizeof port));
    fs::create_directories(root() / "inbound");
    sp::SmiSetTempPath((root() / "inbound").string(), "tpx");
    transport_ = std::make_unique<sp::CTransportTcp>();
  }
  void TearDown() override {
    transport_.reset();
    server_.reset();
    sp::SmiSetTempPath("", "tpx");  // the folder goes with the root; later readers use the default
    RootTest::TearDown();
  }
  std::uint32_t Open(testing_server::Options options = {}) {
    server_ = std::make_unique<testing_server::MessagingServer>(options);
    server_->AddUser({"ALICE", 0, "", ""});
    const auto port = server_->Start();
    return transport_->open_session(&owner_, "127.0.0.1:" + std::to_string(port));
  }

  testing_support::HeldPort held_listen_port_;  // the provider's listener port, held for the whole test
  std::uint16_t listen_port_ = 0;
  Owner owner_;
  std::unique_ptr<sp::CTransportTcp> transport_;
  std::unique_ptr<testing_server::MessagingServer> server_;
};

TEST_F(ProviderInteropTest, AnswersPushesDropAndConnectBack) {
  const auto id = Open();
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(transport_->send(id, 0, *Request(SMI_CAPABILITIES, "QEL:MTA", 0)));
  auto login = Request(SMI_LOGIN, "ZVK:MTA", 1);
  std::string object(132, '\0');
  object.replace(0, 5, "ALICE");
  login->AddObject(std::make_unique<sp::CSmiObj>(SMI_OBJTAG_LOGIN, SMI_OBJTYPE_DATA, object.data(), 132));
  ASSERT_TRUE(transport_->send(id, 5, *login));

  auto [capability_applet, capabilities] = owner_.next();
  ASSERT_TRUE(capabilities);
  EXPECT_EQ(capability_applet, 0u);
  EXPECT_EQ(capabilities->fields().request_type, SMI_CAPABILITIES);
  EXPECT_EQ(capabilities->fields().mode, SMI_ANSWER);
  auto [login_applet, answer] = owner_.next();
  ASSERT_TRUE(answer && answer->FindObject(SMI_OBJTAG_LOGIN));
  EXPECT_EQ(login_applet, 5u);
  EXPECT_EQ(answer->fields().status, 1);
  EXPECT_EQ(server_->Session(1)->listener, "127.0.0.1:" + std::to_string(listen_port_));

  const std::uint32_t mid = server_->PushDocument({"ALICE", "ZVK:TESTSRV/SYSTEM", "s", "a.txt", "document"});
  ASSERT_NE(mid, 0u);
  auto [push_applet, pushed] = owner_.next();
  ASSERT_TRUE(pushed);
  EXPECT_EQ(push_applet, 0u);
  EXPECT_EQ(pushed->fields().request_type, SMI_SEND);
  EXPECT_EQ(FileContent(*pushed, SMI_OBJTAG_DOC), "document");

  ASSERT_TRUE(server_->DropSession(1));
  EXPECT_EQ(owner_.next_error(), 10054u);
  std::string error;
  const std::uint32_t back = server_->ConnectBack(1, &error, kPeerWait);
  ASSERT_NE(back, 0u) << error;
  ASSERT_NE(server_->PushDocument(back, {"ALICE", "ZVK:TESTSRV/SYSTEM", "", "b.txt", "again"}), 0u);
  auto [again_applet, again] = owner_.next();
  ASSERT_TRUE(again);
  EXPECT_EQ(FileContent(*again, SMI_OBJTAG_DOC), "again");
  // The adopted connection carries the provider's requests too.
  const auto before = server_->NextSequence();
  ASSERT_TRUE(transport_->send(id, 5, *Request(SMI_CAPABILITIES, "QEL:MTA", 2)));
  auto seen = server_->WaitFor(testing_server::IsRequest(SMI_CAPABILITIES), kPeerWait, before);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->session, back);
  transport_->close_session(id);
}

TEST_F(ProviderInteropTest, TheProviderTakesUpTheCodingTheServerAsksFor) {
  testing_server::Options options;
  options.packbits = true;
  const auto id = Open(options);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(transport_->send(id, 3, *Request(SMI_CAPABILITIES, "QEL:MTA", 1)));
  auto [applet, answer] = owner_.next();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->fields().flags & 0xFF, 1);

  // After a coded answer the provider codes its requests; a coded file object crosses intact.
  std::string content(300000, 'z');
  for (std::size_t i = 0; i < content.size(); i += 1013) content[i] = static_cast<char>(i);
  const fs::path file = root() / "upload.bin";
  std::ofstream(file, std::ios::binary) << content;
  auto job = Request(SMI_SEND, "ZVK:TESTSRV/BOB", 0);
  t_send record;
  record.set_doc_type(TS_DOCTYPE_DOCUMENT);
  record.set_recipient("ZVK:TESTSRV/BOB");
  job->AddObject(std::make_unique<sp::CSmiObj>(SMI_OBJTAG_SEND, SMI_OBJTYPE_DATA, record.bytes.data(),
                                               static_cast<std::uint32_t>(t_send::kSize)));
  job->AddObject(std::make_unique<sp::CSmiObj>(SMI_OBJTAG_DOC, SMI_OBJTYPE_FILE, file.c_str(),
                                               static_cast<std::uint32_t>(content.size())));
  ASSERT_TRUE(transport_->send(id, 3, *job));
  const auto accepted = server_->WaitForJob(kPeerWait);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->document, content);
  auto received = server_->WaitFor(testing_server::IsRequest(SMI_SEND), kPeerWait);
  ASSERT_TRUE(received);
  EXPECT_EQ(received->message.header.flags, 0x0101);
  // Its report reaches the applet that sent it.
  auto [report_applet, report] = owner_.next();
  ASSERT_TRUE(report);
  EXPECT_EQ(report_applet, 3u);
  EXPECT_EQ(report->fields().request_type, SMI_SEND);
  transport_->close_session(id);
}

}  // namespace

// A session closed while its receiver hands an answer to a server object that sends at once
// (as the delivery report of a pushed document does): the receiver must not wait for the
// connection lock the closing thread holds while it waits for the receiver, nor connect again.
TEST_F(ProviderInteropTest, ClosingWhileTheReceiverSendsEndsPromptlyAndDoesNotReconnect) {
  server_ = std::make_unique<testing_server::MessagingServer>();
  const auto port = server_->Start();
  struct SendingOwner : Owner {
    sp::CTransportTcp* transport = nullptr;
    testing_server::MessagingServer* server = nullptr;
    std::uint32_t id = 0, server_session = 0;
    std::atomic<bool> sent{false}, returned{false};
    std::promise<void> entered;
    bool receive(std::uint32_t applet, std::unique_ptr<sp::CSmiHdr>& header) override {
      entered.set_value();
      // Sends only once the closing has shut the connection down.
      if (server->WaitForSessionClosed(server_session, kPeerWait)) {
        try {
          transport->send(id, 0, *Request(SMI_CAPABILITIES, "QEL:MTA", 0));
        } catch (const sp::network_error&) {
        }
        sent = true;
      }
      const bool taken = Owner::receive(applet, header);
      returned = true;
      return taken;
    }
  };
  for (std::uint32_t cycle = 1; cycle <= 2; ++cycle) {
    SendingOwner owner;
    owner.transport = transport_.get();
    owner.server = server_.get();
    owner.server_session = cycle;  // the server numbers its sessions from 1
    owner.id = transport_->open_session(&owner, "127.0.0.1:" + std::to_string(port));
    ASSERT_NE(owner.id, 0u);
    ASSERT_TRUE(transport_->send(owner.id, 0, *Request(SMI_CAPABILITIES, "QEL:MTA", 0)));
    ASSERT_EQ(owner.entered.get_future().wait_for(kPeerWait), std::future_status::ready);
    ASSERT_EQ(server_->WaitForSession(kPeerWait, cycle - 1), cycle);
    transport_->close_session(owner.id);
    // The close waited for the receiver to end rather than giving up on it after its wait.
    EXPECT_TRUE(owner.returned) << "cycle " << cycle;
    EXPECT_TRUE(owner.sent) << "cycle " << cycle;
    // No connection was made again for the closed session.
    EXPECT_EQ(server_->WaitForSession(std::chrono::milliseconds(0), cycle), 0u) << "cycle " << cycle;
  }
}
