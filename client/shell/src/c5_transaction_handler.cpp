#include "client_shell/c5_transaction_handler.h"

#include <cstdlib>
#include <vector>

#include "foundation/exception.h"
#include "foundation/string.h"
#include "tpxclient/address.h"
#include "tpxclient/tpx_login.h"
#include "tpxclient/tpx_transactions.h"
#include "win32/oem_ansi.h"
#include "win32/synch.h"

namespace {

// What goes to the client library for one transaction: the query text, and the data with its
// kind. A query too long for the record's field goes as its first part, with the rest as
// terminated text data in the OEM code page (how a receiver joins it again).
struct Outgoing {
  std::string query;
  std::uint32_t kind = 0;
  std::vector<std::uint8_t> text;  // owned bytes of text data, when used
  const void* data = nullptr;
  std::uint32_t length = 0;
  bool carried = true;  // false: a long query that has data of its own
};

Outgoing Prepare(const Transaction& t) {
  Outgoing out;
  const std::string& whole = t.GetFormattedQuery().empty() ? t.GetQuery() : t.GetFormattedQuery();
  std::string rest;
  const bool long_query = Transaction::SplitLongQuery(whole, out.query, rest);
  if (t.HasTextData() && !t.GetTextData().empty()) {
    const std::string& text = t.GetTextData();
    out.text.assign(text.begin(), text.end());
    out.text.push_back(0);
    out.kind = Transaction::kTextData;
  } else if (!t.GetData().empty()) {
    out.kind = t.GetDataType();
    out.data = t.GetData().data();
    out.length = static_cast<std::uint32_t>(t.GetData().size());
  }
  if (long_query) {
    if (out.data || !out.text.empty()) {
      out.carried = false;
      return out;
    }
    out.text.assign(rest.size() + 1, 0);
    CharToOemBuffA(rest.c_str(), reinterpret_cast<char*>(out.text.data()), static_cast<DWORD>(rest.size()));
    out.kind = Transaction::kTextData;
  }
  if (!out.text.empty()) {
    out.data = out.text.data();
    out.length = static_cast<std::uint32_t>(out.text.size());
  }
  return out;
}

}  // namespace

C5TransactionHandlerImpl::C5TransactionHandlerImpl(std::string local_address)
    : local_address_(std::move(local_address)) {}

Vo::String C5TransactionHandlerImpl::GetTypeName() const { return Vo::String("C5TransactionHandlerImpl"); }

std::string C5TransactionHandlerImpl::GetLocalNetworkAddress() {
  if (!local_address_.empty()) return local_address_;
  const std::string own = tpx::address();
  return own.empty() ? tpx::user_address() : own;
}

void C5TransactionHandlerImpl::SendTransaction(const Transaction& request) {
  const Outgoing out = Prepare(request);
  if (!out.carried ||
      !APL_TransactionSendA(request.GetRecipient().c_str(), static_cast<std::uint32_t>(request.GetId()),
                            out.query.c_str(), out.kind, out.data, out.length))
    throw Vo::Exception(Vo::String("Function APL_TransactionSendA failed."));
}

void C5TransactionHandlerImpl::ReplyTransaction(const Transaction& reply) {
  const Outgoing out = Prepare(reply);
  // The library frees the request's handle with the answer, also when the answer fails; an
  // answer that cannot be carried ends the handle's life here in the same way.
  if (reply.reply_handle && !out.carried) std::free(reply.reply_handle);
  if (!reply.reply_handle || !out.carried ||
      !APL_TransactionReplyA(reply.reply_handle, static_cast<std::uint32_t>(reply.GetStatus()), out.query.c_str(),
                             out.kind, out.data, out.length))
    throw Vo::Exception(Vo::String("Function APL_TransactionReplyA failed."));
}

std::size_t C5TransactionHandlerImpl::WaitForPendingToDrain() {
  for (int i = 0; i < 4 && PendingCount() != 0; ++i) Sleep(500);
  return PendingCount();
}
