// The presence client against the test server's presence peer: a bottom handler carries the
// client's transactions over a socket to the server and hands its answers and unsolicited texts
// back through the shell's routing of received traffic. Login, monitoring, status, CAUSE
// DEAD, re-login, idle transitions and a failing answer, each checked on both sides.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client_presence/presence_client.h"
#include "client_shell/transaction_dispatch.h"
#include "client_shell/transaction_handler.h"
#include "foundation/exception.h"
#include "raw_client.h"
#include "testing_server/messaging_server.h"
#include "testing_server/presence_service.h"
#include "foundation/ref_holder.h"

namespace {

const std::string kScenarioAddress = "ZVK:TCPIP/127.0.0.1:41236;3";

// Sends each transaction as a transaction request of the wire; answers to the client's requests
// carry its transaction id, the server's own texts carry none.
class SocketTransactionHandler : public TransactionHandlerImpl {
 public:
  explicit SocketTransactionHandler(raw::Client& socket) : socket_(socket) {}
  std::string GetLocalNetworkAddress() override { return kScenarioAddress; }
  void SendTransaction(const Transaction& request) override {
    std::string record(1548, '\0');
    record.replace(8, request.GetSender().size(), request.GetSender());
    record.replace(72, request.GetRecipient().size(), request.GetRecipient());
    record.replace(1036, request.GetQuery().size(), request.GetQuery());
    raw::Message m;
    m.request_type = 52;
    m.recipient = request.GetRecipient();
    m.sender = kScenarioAddress;
    m.call_id = static_cast<std::uint32_t>(request.GetId());
    m.objects.push_back({40, 2, 0, record});
    if (!socket_.Send(m)) throw Vo::Exception(Vo::String("Function APL_TransactionSendA failed."));
  }
  void ReplyTransaction(const Transaction& reply) override { replies.push_back(reply.GetStatus()); }
  std::vector<int> replies;

 protected:
  ~SocketTransactionHandler() override = default;

 private:
  raw::Client& socket_;
};

class PresenceServerScenario : public testing::Test {
 protected:
  void SetUp() override {
    ClientUserPresence::SetMonitorSendPause(0);
    presence_.Serve(server_);
    ASSERT_TRUE(socket_.Connect(server_.Start()));
    bottom_ = Vo::RefHolder<SocketTransactionHandler>::Adopt(new SocketTransactionHandler(socket_));
    client_ = Vo::RefHolder<ClientUserPresenceImpl>::Adopt(
        new ClientUserPresenceImpl(bottom_.Get(), [](const std::string& user) { return user != "GHOST"; }));
  }
  void TearDown() override {
    client_->Shutdown();
    client_.Reset();
    bottom_.Reset();
    ClientUserPresence::SetMonitorSendPause(3);
  }
  // Hands the next message from the server to the presence client; false when none came.
  bool Deliver() {
    const auto m = socket_.Receive();
    if (!m || !m->Find(40)) return false;
    const std::string& record = m->Find(40)->data;
    const std::string query = raw::Text(record, 1036, 512);
    if (m->call_id != 0) {  // an answer to one of the client's requests
      Transaction reply(raw::Text(record, 72, 64), raw::Text(record, 8, 64), query, 0, nullptr, 0,
                        static_cast<std::int32_t>(m->call_id));
      reply.SetStatus(static_cast<std::int32_t>(raw::U32(record, 4)));
      DispatchReceivedReply(*client_, *bottom_, reply);
      return true;
    }
    DispatchReceivedQuery(*client_, *bottom_, Transaction(raw::Text(record, 8, 64), raw::Text(record, 72, 64), query));
    return true;
  }

  testing_server::PresenceService presence_;  // outlives the server's session threads
  testing_server::MessagingServer server_;
  raw::Client socket_;
  Vo::RefHolder<SocketTransactionHandler> bottom_;
  Vo::RefHolder<ClientUserPresenceImpl> client_;
};

TEST_F(PresenceServerScenario, LoginMonitorStatusDeadReloginIdle) {
  // Presence login as the session does it.
  client_->DropUsers();
  auto self = client_->GetUserPresence("ALICE", "", true);
  ASSERT_TRUE(Deliver());
  EXPECT_TRUE(self->IsMonitoring());
  AsyncTransactionRef login;
  self->BeginSetLoginState(login.Out(), kLoginOn, 1033, nullptr, nullptr);
  ASSERT_TRUE(Deliver());
  EXPECT_NO_THROW(self->End(login.Get(), 5000));
  client_->SetSelfPresence(self.Get());
  EXPECT_EQ("LOGIN", presence_.FindUser("ALICE")->login_state);

  // A colleague's status, then the server declares him dead.
  auto bob = client_->GetUserPresence("BOB", "", true);
  ASSERT_TRUE(Deliver());
  ASSERT_TRUE(presence_.Run("status BOB STATUS LOGINSTATE=IDLE COMMENT=\"at lunch\" PHONENR=\"\""));
  ASSERT_TRUE(Deliver());
  EXPECT_EQ(kLoginIdle, bob->GetProperties().GetLoginState());
  EXPECT_EQ("at lunch", bob->GetProperties().GetComment());
  EXPECT_TRUE(bob->IsMonitoring());
  ASSERT_TRUE(presence_.Run("dead BOB"));
  ASSERT_TRUE(Deliver());
  EXPECT_TRUE(bob->GetProperties().IsDead());
  EXPECT_EQ("", bob->GetProperties().GetComment());
  EXPECT_EQ((std::vector<int>{1, 1}), bottom_->replies);

  // The server asks for the login state again.
  self->GetProperties().SetProperty("LOGINSTATE", "LOGOUT");
  presence_.Run("fail PRESENCE-SETLOGIN 1");
  ASSERT_TRUE(presence_.Run("relogin ALICE"));
  ASSERT_TRUE(Deliver());  // the RELOGIN text
  ASSERT_TRUE(Deliver());  // the answer to the PRESENCE-SETLOGIN it caused
  EXPECT_EQ("LOGIN", presence_.FindUser("ALICE")->login_state);

  // Idle time on the session's tick: IDLE at 300 s, IDLE_LONG at 900 s, LOGIN on activity.
  for (int s = 1; s <= 300; ++s) self->SetIdleSeconds(s);
  ASSERT_TRUE(Deliver());
  EXPECT_EQ("IDLE", presence_.FindUser("ALICE")->login_state);
  for (int s = 301; s <= 900; ++s) self->SetIdleSeconds(s);
  ASSERT_TRUE(Deliver());
  EXPECT_EQ("IDLE_LONG", presence_.FindUser("ALICE")->login_state);
  self->SetIdleSeconds(0);
  ASSERT_TRUE(Deliver());
  EXPECT_EQ("LOGIN", presence_.FindUser("ALICE")->login_state);

  // A refused monitoring request empties the colleague's presence.
  presence_.Run("fail MONITORPRESENCE 8");
  bob->BeginMonitor(nullptr, true, nullptr, nullptr);
  ASSERT_TRUE(Deliver());
  EXPECT_EQ(8, bob->GetLastStatus());
  EXPECT_FALSE(bob->IsMonitoring());
  client_->SetSelfPresence(nullptr);
}

}  // namespace
