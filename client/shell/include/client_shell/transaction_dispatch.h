// How the main frame hands received transactions to the handler stack (events 4 and 5 of the
// registered message "VELDRA!"): a query goes to the top handler and, when nobody takes it, is
// answered with status 3 through the bottom handler; a reply goes to the top handler and then to
// the bottom handler, which completes the waiting request.
#pragma once

#include <optional>

#include "client_shell/transaction.h"
#include "client_shell/transaction_handler.h"

inline constexpr int kTransactionNotHandled = 3;

// True when a handler took the query.
bool DispatchReceivedQuery(TransactionHandler& top, TransactionHandler& bottom, const Transaction& query);
// True when the reply completed a waiting request (through either handler).
bool DispatchReceivedReply(TransactionHandler& top, TransactionHandler& bottom, const Transaction& reply);

// The oldest query / reply the client library holds for this program (message mode), as a record;
// nothing when none is queued. A query carries the library's handle for its answer.
std::optional<Transaction> TakeReceivedQuery();
std::optional<Transaction> TakeReceivedReply();
