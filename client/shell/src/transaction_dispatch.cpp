#include "client_shell/transaction_dispatch.h"

#include <algorithm>
#include <cstring>
#include <vector>


#include "foundation/exception.h"
#include "foundation/zyq_client.h"
#include "tpxclient/tpx_transactions.h"

namespace {

CZyqClient& DispatchLog() {
  static CZyqClient log("Transactions");
  return log;
}

}  // namespace

bool DispatchReceivedQuery(TransactionHandler& top, TransactionHandler& bottom, const Transaction& query) {
  if (top.HandleQuery(query)) return true;
  try {
    bottom.ReplyTransaction(query.MakeReply(kTransactionNotHandled));
  } catch (const Vo::Exception&) {
    DispatchLog().error("Sending a reply transaction failed");
  }
  return false;
}

bool DispatchReceivedReply(TransactionHandler& top, TransactionHandler& bottom, const Transaction& reply) {
  if (reply.GetStatus() == 4 || reply.GetStatus() == 6) DispatchLog().debug("target busy");
  // The top handler usually forwards to the bottom already; the second delivery then finds nothing.
  const bool by_top = top.HandleReply(reply);
  const bool by_bottom = bottom.HandleReply(reply);
  return by_top || by_bottom;
}

std::optional<Transaction> TakeReceivedQuery() {
  TransactionHandle handle = nullptr;
  char sender[64] = {}, recipient[64] = {}, query[512] = {};
  std::uint32_t type = 0;
  std::uint32_t length = APL_TRANSACTION_DATA_MAX + 1;
  std::vector<char> data(length);
  if (!tpx::TransactionGetA(&handle, sender, recipient, query, &type, data.data(), &length)) return std::nullopt;
  return Transaction::ReceivedRequest(sender, recipient, query, type, data.data(),
                                      std::min<std::size_t>(length, data.size()), 0, 0, handle);
}

std::optional<Transaction> TakeReceivedReply() {
  char answering[64] = {}, requesting[64] = {}, query[512] = {};
  std::uint32_t status = 0, call_id = 0, type = 0;
  std::uint32_t length = APL_TRANSACTION_DATA_MAX + 1;
  std::vector<char> data(length);
  if (!tpx::TransactionGetReplyA(answering, requesting, &status, query, &call_id, &type, data.data(), &length))
    return std::nullopt;
  length = std::min<std::uint32_t>(length, static_cast<std::uint32_t>(data.size()));
  // A full query field with text data is a long reply: the data holds the rest of its text.
  const bool long_query = std::strlen(query) == Transaction::kQueryPartLength && type == Transaction::kTextData;
  // The reply's sender is the service that answered; its id is the request's.
  Transaction t = Transaction::ReceivedReply(answering, requesting, query, type, data.data(), length,
                                             static_cast<std::int32_t>(call_id), long_query);
  t.SetStatus(static_cast<std::int32_t>(status));
  return t;
}
