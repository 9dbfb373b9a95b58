// The shell's bottom transaction handler: sends queries and replies through the client library
// and keeps the pending table of the whole handler stack. One instance lives for the program.
#pragma once

#include <atomic>
#include <string>

#include "client_shell/transaction_handler.h"

class C5TransactionHandlerImpl : public TransactionHandlerImpl {
 public:
  // An empty address: at the time of each call, the program's own address that the provider
  // handed out at login, else (attached without a login) the client library's user address.
  explicit C5TransactionHandlerImpl(std::string local_address = {});
  Vo::String GetTypeName() const override;

  std::string GetLocalNetworkAddress() override;
  // Through APL_TransactionSendA; a query of 512 characters or more goes as its first 511
  // characters with the rest as data. Throws Vo::Exception "Function APL_TransactionSendA
  // failed." when the library refuses.
  void SendTransaction(const Transaction& request) override;
  // Answers a received query (its reply handle) with the reply's status and query text.
  void ReplyTransaction(const Transaction& reply) override;

  // At logout: waits up to four times 500 ms for the pending table to empty; returns what is
  // still pending.
  std::size_t WaitForPendingToDrain();

 protected:
  ~C5TransactionHandlerImpl() override = default;

 private:
  const std::string local_address_;
};
