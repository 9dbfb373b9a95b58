#include "client_shell/c5_transaction_handler.h"

#include "foundation/exception.h"
#include "foundation/string.h"
#include "tpxclient/address.h"
#include "tpxclient/tpx_transactions.h"
#include "win32/synch.h"

C5TransactionHandlerImpl::C5TransactionHandlerImpl(std::string local_address)
    : local_address_(std::move(local_address)) {}

Vo::String C5TransactionHandlerImpl::GetTypeName() const { return Vo::String("C5TransactionHandlerImpl"); }

std::string C5TransactionHandlerImpl::GetLocalNetworkAddress() {
  return local_address_.empty() ? tpx::user_address() : local_address_;
}

void C5TransactionHandlerImpl::SendTransaction(const Transaction& request) {
  int sent = 0;
  const std::string& query = request.GetQuery();
  const auto& data = request.GetData();
  const auto id = static_cast<std::uint32_t>(request.GetId());
  if (!request.IsLongQuery()) {
    sent = APL_TransactionSendA(request.GetRecipient().c_str(), id, query.c_str(), data.empty() ? 0 : request.GetDataType(),
                                data.empty() ? nullptr : data.data(), static_cast<std::uint32_t>(data.size()));
  } else if (data.empty()) {
    const std::string& rest = request.GetQueryOverflow();
    sent = APL_TransactionSendA(request.GetRecipient().c_str(), id, request.GetQueryFirstPart().c_str(),
                                APL_TRANSACTION_DATA, rest.data(), static_cast<std::uint32_t>(rest.size()));
  }
  // A long query that has data of its own cannot be carried: refused like any other failure.
  if (!sent) throw Vo::Exception(Vo::String("Function APL_TransactionSendA failed."));
}

void C5TransactionHandlerImpl::ReplyTransaction(const Transaction& reply) {
  if (!reply.reply_handle ||
      !APL_TransactionReplyA(reply.reply_handle, static_cast<std::uint32_t>(reply.GetStatus()),
                             reply.GetQueryFirstPart().c_str()))
    throw Vo::Exception(Vo::String("Function APL_TransactionReplyA failed."));
}

std::size_t C5TransactionHandlerImpl::WaitForPendingToDrain() {
  for (int i = 0; i < 4 && PendingCount() != 0; ++i) Sleep(500);
  return PendingCount();
}
