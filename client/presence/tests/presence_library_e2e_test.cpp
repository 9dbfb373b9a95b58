// The presence client on the shell's bottom handler, through the real client library and
// provider program against the test server's presence peer: its login and monitoring exchange,
// a colleague's status text answered through the library, and the server's idea of both.
#ifdef TPX_PROGRAM

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "client_presence/presence_client.h"
#include "client_shell/c5_transaction_handler.h"
#include "client_shell/transaction_dispatch.h"
#include "e2e/provider_session.h"
#include "testing_server/presence_service.h"
#include "foundation/ref_holder.h"

namespace {

class PresenceThroughTheLibrary : public e2e::ProviderSessionTest {
 protected:
  void SetUp() override {
    ProviderSessionTest::SetUp();
    ClientUserPresence::SetMonitorSendPause(0);
    presence_.Serve(*server_);
    StartAttached("Zovaclient");
    delivered_ = PostedCount({tpx::TPX_RECEIVED_TRANSACTION, tpx::TPX_RECEIVED_TRANSACTION_REPLY});
    handler_ = Vo::RefHolder<C5TransactionHandlerImpl>::Adopt(new C5TransactionHandlerImpl(own_address_));
    client_ = Vo::RefHolder<ClientUserPresenceImpl>::Adopt(
        new ClientUserPresenceImpl(handler_.Get(), [](const std::string& user) { return user != "GHOST"; }));
  }
  void TearDown() override {
    if (client_) {
      client_->SetSelfPresence(nullptr);
      client_->Shutdown();
      client_.Reset();
    }
    handler_.Reset();
    ClientUserPresence::SetMonitorSendPause(3);
    ProviderSessionTest::TearDown();
  }
  // Hands what the library received next (an answer or a text of the server's) to the client as
  // the main frame does; false when nothing came.
  bool Deliver() {
    if (!AwaitPosted({tpx::TPX_RECEIVED_TRANSACTION, tpx::TPX_RECEIVED_TRANSACTION_REPLY}, ++delivered_)) return false;
    if (std::optional<Transaction> reply = TakeReceivedReply()) {
      DispatchReceivedReply(*client_, *handler_, *reply);
      return true;
    }
    if (std::optional<Transaction> query = TakeReceivedQuery()) {
      DispatchReceivedQuery(*client_, *handler_, *query);
      return true;
    }
    return false;
  }

  testing_server::PresenceService presence_;
  Vo::RefHolder<C5TransactionHandlerImpl> handler_;
  Vo::RefHolder<ClientUserPresenceImpl> client_;
  std::size_t delivered_ = 0;
};

TEST_F(PresenceThroughTheLibrary, LoginMonitoringAndAStatusText) {
  client_->DropUsers();
  auto self = client_->GetUserPresence("ALICE", "", true);
  ASSERT_TRUE(Deliver());
  EXPECT_TRUE(self->IsMonitoring());
  AsyncTransactionRef login;
  self->BeginSetLoginState(login.Out(), kLoginOn, 1033, nullptr, nullptr);
  ASSERT_TRUE(Deliver());
  EXPECT_NO_THROW(self->End(login.Get(), 30000));
  client_->SetSelfPresence(self.Get());
  ASSERT_TRUE(presence_.FindUser("ALICE"));
  EXPECT_EQ("LOGIN", presence_.FindUser("ALICE")->login_state);
  // The server reaches this program at the address the handler gave as its own.
  EXPECT_EQ(own_address_, presence_.FindUser("ALICE")->login_address);

  auto bob = client_->GetUserPresence("BOB", "", true);
  ASSERT_TRUE(Deliver());
  EXPECT_TRUE(bob->IsMonitoring());
  EXPECT_EQ((std::vector<std::string>{own_address_}), presence_.Watchers("BOB"));
  const std::uint64_t mark = server_->NextSequence();
  ASSERT_TRUE(presence_.Run("status BOB STATUS LOGINSTATE=IDLE COMMENT=\"at lunch\" PHONENR=\"\""));
  ASSERT_TRUE(Deliver());
  EXPECT_EQ(kLoginIdle, bob->GetProperties().GetLoginState());
  EXPECT_EQ("at lunch", bob->GetProperties().GetComment());
  // The status text was answered through the library.
  EXPECT_TRUE(server_->WaitFor(testing_server::IsAnswer(SMI_TRANSACTION), std::chrono::seconds(60), mark));
}

}  // namespace

#endif  // TPX_PROGRAM
