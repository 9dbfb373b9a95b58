#include "client_shell/transaction_dispatch.h"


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
  std::uint32_t type = 0, length = 0;
  if (!tpx::TransactionGetA(&handle, sender, recipient, query, &type, nullptr, &length)) return std::nullopt;
  Transaction t(sender, recipient, query);
  t.reply_handle = handle;
  return t;
}

std::optional<Transaction> TakeReceivedReply() {
  char answering[64] = {}, requesting[64] = {}, query[512] = {};
  std::uint32_t status = 0, call_id = 0, type = 0, length = 0;
  if (!tpx::TransactionGetReplyA(answering, requesting, &status, query, &call_id, &type, nullptr, &length))
    return std::nullopt;
  // The reply's sender is the service that answered; its id is the request's.
  Transaction t(answering, requesting, query, 0, nullptr, 0, static_cast<std::int32_t>(call_id));
  t.SetStatus(static_cast<std::int32_t>(status));
  return t;
}
