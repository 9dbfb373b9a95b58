// A test process whose presence client sits on the shell's bottom handler, through the real
// client library and provider program against the test server's presence peer (the user GHOST
// is unknown to the directory). Deliver hands over what the library received, as the main frame
// does.
#pragma once
#ifdef TPX_PROGRAM

#include <gtest/gtest.h>

#include <optional>

#include "client_presence/presence_client.h"
#include "client_shell/c5_transaction_handler.h"
#include "client_shell/transaction_dispatch.h"
#include "e2e/provider_session.h"
#include "foundation/ref_holder.h"
#include "testing_server/presence_service.h"

namespace presence_test {

class PresenceLibraryTest : public e2e::ProviderSessionTest {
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

}  // namespace presence_test

#endif  // TPX_PROGRAM
