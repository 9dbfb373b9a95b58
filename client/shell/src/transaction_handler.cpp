/*
 * Sends transactions and matches incoming replies to the callers that wait for them. The base
 * handler forwards sending and answering to an inner handler and offers incoming queries to its
 * registered handlers. The implementing class keeps a table of pending transactions by request id:
 * Begin enters one and sends it, HandleReply takes it out and completes it, and completion sets
 * the event on which Wait and End block. Handlers and transactions are reference counted and
 * delete themselves when the count reaches zero.
 */
#include "client_shell/transaction_handler.h"

#include <algorithm>
#include <utility>

#include "foundation/exception.h"
#include "foundation/string.h"
#include "win32/errors.h"
#include "win32/message.h"
#include "win32/systime.h"
#include "win32/winuser.h"

// Waits for one of the handles while still dispatching this thread's window messages, so its
// windows keep responding. The result is that of the Windows wait call: the index of the signalled
// handle, a timeout or a failure.
DWORD WaitPumpingMessages(DWORD count, const HANDLE* handles, DWORD timeout_ms) {
  const DWORD start = GetTickCount();
  DWORD remaining = timeout_ms;
  for (;;) {
    const DWORD result = MsgWaitForMultipleObjects(count, handles, FALSE, remaining, QS_ALLINPUT);
    // The value just past the last handle index means that messages have arrived; every other
    // result ends the wait.
    if (result != WAIT_OBJECT_0 + count) return result;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    if (timeout_ms != INFINITE) {
      const DWORD elapsed = GetTickCount() - start;  // unsigned: correct across the wrap
      // Messages must not restart the full timeout: with 1000 ms and 300 ms elapsed, 700 ms
      // remain. At 0 the loop still checks the handles once more before it reports a timeout.
      remaining = elapsed >= timeout_ms ? 0 : timeout_ms - elapsed;
    }
  }
}

// --- AsyncTransaction ----------------------------------------------------------------------------

AsyncTransaction::AsyncTransaction(const Transaction& request, TransactionCallback* callback, void* user_data)
    : user_data_(user_data), callback_(callback), request_(request) {}

AsyncTransaction::~AsyncTransaction() = default;

Vo::String AsyncTransaction::GetTypeName() const { return Vo::String("AsyncTransaction"); }

int AsyncTransaction::AddRef() { return ++count_; }

int AsyncTransaction::Release() {
  // The count is kept in a local because the member is gone once the object has deleted itself.
  const int n = --count_;
  if (n == 0) delete this;
  return n;
}

bool AsyncTransaction::IsCompleted() { return completed_.Wait(0); }

bool AsyncTransaction::Wait(DWORD timeout_ms) {
  // Other messages are dispatched during this wait, so code in window procedures can run before it
  // returns. False means a timeout; a failed wait throws.
  const HANDLE handle = completed_.GetHandle().Get();
  const DWORD result = WaitPumpingMessages(1, &handle, timeout_ms);
  if (result == WAIT_OBJECT_0) return true;
  if (result == WAIT_TIMEOUT) return false;
  throw Vo::OSException(GetLastError());
}

int AsyncTransaction::SubtractCounter(int n) {
  counter_ -= n;
  return n;
}

// Returns a copy made under the lock, since Complete may store the reply from another thread.
Transaction AsyncTransaction::GetReply() const {
  std::lock_guard<std::mutex> lock(reply_lock_);
  return reply_;
}

void AsyncTransaction::SetCounterTag(int counter, int tag) {
  counter_ = counter;
  tag_ = tag;
}

void AsyncTransaction::Complete(const Transaction& reply) {
  {
    // The reply is stored before the event is set, so a thread woken by the event finds it in
    // place. The lock ends before the callback, which can therefore call GetReply.
    std::lock_guard<std::mutex> lock(reply_lock_);
    reply_ = reply;
  }
  completed_.Set();
  // The callback runs on the thread that delivered the reply, after waiting threads have been
  // released.
  if (callback_) callback_->OnTransactionComplete();
}

// --- TransactionHandler --------------------------------------------------------------------------

namespace {

[[noreturn]] void ThrowMustOverride(const char* function) {
  throw Vo::Exception(Vo::String((std::string("TransactionHandler::") + function +
                                  "() This function is required to overwrite!").c_str()));
}

// Holds a reference on the inner handler for the duration of a forwarded call.
using InnerHandlerCall = Vo::RefHolder<TransactionHandler>;

}  // namespace

TransactionHandler::TransactionHandler(TransactionHandler* inner) : inner_(inner) {}

TransactionHandler::~TransactionHandler() = default;

Vo::String TransactionHandler::GetTypeName() const { return Vo::String("TransactionHandler"); }

int TransactionHandler::AddRef() { return ++count_; }

int TransactionHandler::Release() {
  const int n = --count_;
  if (n == 0) delete this;
  return n;
}

void TransactionHandler::AddHandler(TransactionHandler* handler) {
  Vo::Guard guard(handlers_lock_);
  // The list holds plain pointers and takes no reference, so a handler must be removed before it
  // is destroyed. One added twice is listed twice, and a removal takes out one entry.
  handlers_.push_back(handler);
}

void TransactionHandler::RemoveHandler(TransactionHandler* handler) {
  Vo::Guard guard(handlers_lock_);
  const auto it = std::find(handlers_.begin(), handlers_.end(), handler);
  if (it != handlers_.end()) handlers_.erase(it);
}

std::size_t TransactionHandler::HandlerCount() const {
  Vo::Guard guard(handlers_lock_);
  return handlers_.size();
}

void TransactionHandler::Begin(AsyncTransaction** out, const Transaction& request, TransactionCallback* callback,
                               void* user_data, int tag, int counter) {
  // The holder keeps the inner handler alive until the forwarded call returns. Without an inner
  // handler the call throws, so a derived class must either have one or override the method.
  InnerHandlerCall inner(inner_);
  if (!inner) ThrowMustOverride("Begin");
  inner->Begin(out, request, callback, user_data, tag, counter);
}

Transaction TransactionHandler::CallTransaction(const Transaction& request) {
  InnerHandlerCall inner(inner_);
  if (!inner) ThrowMustOverride("CallTransaction");
  return inner->CallTransaction(request);
}

void TransactionHandler::End(AsyncTransaction* transaction, DWORD timeout_ms) {
  // The time limit covers only the wait. A reply that arrives in time must also have status 1, or
  // the call throws.
  if (!transaction->Wait(timeout_ms)) throw Vo::Exception(Vo::String("Timeout occured"));
  if (transaction->GetReply().GetStatus() != 1) throw Vo::Exception(Vo::String("Transaction failed"));
}

std::string TransactionHandler::GetLocalNetworkAddress() {
  InnerHandlerCall inner(inner_);
  if (!inner) ThrowMustOverride("GetLocalNetworkAddress");
  return inner->GetLocalNetworkAddress();
}

bool TransactionHandler::HandleQuery(const Transaction& query) {
  // The list is walked under its lock (re-entrant, so a handler may change it from this thread
  // without harm to the copy); other threads wait to add or remove until the walk is over.
  Vo::Guard guard(handlers_lock_);
  // The handlers are asked in the order they were added, and the first that accepts the query ends
  // the walk.
  const std::vector<TransactionHandler*> handlers = handlers_;
  for (TransactionHandler* handler : handlers)
    if (handler->HandleQuery(query)) return true;
  return false;
}

bool TransactionHandler::HandleReply(const Transaction& reply) {
  InnerHandlerCall inner(inner_);
  // Unlike the sending methods, a missing inner handler is no error here: the reply is reported as
  // not handled.
  return inner ? inner->HandleReply(reply) : false;
}

void TransactionHandler::SendTransaction(const Transaction& request) {
  InnerHandlerCall inner(inner_);
  if (!inner) ThrowMustOverride("SendTransaction");
  inner->SendTransaction(request);
}

void TransactionHandler::ReplyTransaction(const Transaction& reply) {
  InnerHandlerCall inner(inner_);
  if (!inner) ThrowMustOverride("ReplyTransaction");
  inner->ReplyTransaction(reply);
}

// --- TransactionHandlerImpl ----------------------------------------------------------------------

TransactionHandlerImpl::~TransactionHandlerImpl() = default;  // the table releases what is still pending

Vo::String TransactionHandlerImpl::GetTypeName() const { return Vo::String("TransactionHandlerImpl"); }

void TransactionHandlerImpl::Begin(AsyncTransaction** out, const Transaction& request, TransactionCallback* callback,
                                   void* user_data, int tag, int counter) {
  // Adopt takes over the reference that comes with the new object; the copy put into the table
  // holds a second one.
  auto transaction = Vo::RefHolder<AsyncTransaction>::Adopt(new AsyncTransaction(request, callback, user_data));
  transaction->SetCounterTag(counter, tag);
  {
    std::lock_guard<std::mutex> lock(pending_lock_);
    // An entry already pending under the same id is kept, as try_emplace does not replace it.
    pending_.try_emplace(request.GetId(), transaction);
  }
  // Registered before sending, so that a reply handled on another thread finds its entry.
  SendTransaction(request);
  // The caller receives the local reference and has to release it. Without an out pointer the
  // holder drops it, and the table entry alone keeps the transaction alive until the reply comes.
  if (out) *out = transaction.Detach();
}

bool TransactionHandlerImpl::HandleReply(const Transaction& reply) {
  Vo::RefHolder<AsyncTransaction> transaction;
  {
    std::lock_guard<std::mutex> lock(pending_lock_);
    const auto it = pending_.find(reply.GetId());
    if (it == pending_.end()) return false;
    // Taking the entry out under the lock ensures that one delivery completes the transaction; a
    // second reply with the same id finds nothing and returns false.
    transaction = std::move(it->second);
    pending_.erase(it);
  }
  // Completed outside the lock: the callback may begin further transactions.
  transaction->Complete(reply);
  return true;
}

std::size_t TransactionHandlerImpl::PendingCount() const {
  std::lock_guard<std::mutex> lock(pending_lock_);
  return pending_.size();
}

bool TransactionHandlerImpl::IsPending(std::int32_t id) const {
  std::lock_guard<std::mutex> lock(pending_lock_);
  return pending_.count(id) != 0;
}
