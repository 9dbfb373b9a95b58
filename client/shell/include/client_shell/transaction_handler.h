// The client's transaction framework: stackable handlers of text transactions
// (`TransactionHandler`), the base that keeps the table of pending transactions
// (`TransactionHandlerImpl`), the pending transaction a caller waits on (`AsyncTransaction`) and
// the message-pumping wait.
//
// Threads: `Begin` may run on any thread; replies are handed in on the user-interface thread,
// which may be the very thread that waits, so `Wait` dispatches that thread's messages. The
// pending table and the sub-handler list each have their own lock; a transaction is completed
// (event, callback) after the table lock is released, so a callback may begin new transactions.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "client_shell/transaction.h"
#include "foundation/event.h"
#include "foundation/lock.h"
#include "foundation/ref_holder.h"
#include "foundation/refcountable.h"
#include "win32/types.h"

// Waits for any of the handles while handling this thread's messages (PeekMessageA/PM_REMOVE +
// DispatchMessageA) as they arrive; the time-out (ms, INFINITE for none) covers the whole wait.
// Returns the object index, WAIT_TIMEOUT or WAIT_FAILED.
DWORD WaitPumpingMessages(DWORD count, const HANDLE* handles, DWORD timeout_ms);

// A critical section with a name, for trace lines of who locks what.
class LogCriticalSection : public Vo::CriticalSection {
 public:
  explicit LogCriticalSection(std::string name = {}) : name_(std::move(name)) {}
  void SetName(const std::string& name) { name_ = name; }
  void AppendName(const std::string& text) { name_ += "." + text; }
  const std::string& GetName() const { return name_; }

 private:
  std::string name_;
};

// The completion callback of a transaction: called once, on the thread that handled the reply.
class TransactionCallback {
 public:
  virtual ~TransactionCallback() = default;
  virtual void OnTransactionComplete() = 0;
};

class AsyncFunction : public Vo::RefCountable {
 public:
  virtual bool IsCompleted() = 0;
  // True when completed, false on time-out; a failed wait throws Vo::OSException.
  virtual bool Wait(DWORD timeout_ms) = 0;
};

class AsyncTransaction final : public AsyncFunction {
 public:
  AsyncTransaction(const Transaction& request, TransactionCallback* callback, void* user_data);
  Vo::String GetTypeName() const override;
  int AddRef() override;
  int Release() override;
  bool IsCompleted() override;
  bool Wait(DWORD timeout_ms) override;

  int SubtractCounter(int n);
  int GetCounter() const { return counter_; }
  Transaction GetReply() const;
  const Transaction& GetRequest() const { return request_; }
  int GetTag() const { return tag_; }
  void* GetUserData() const { return user_data_; }
  void SetCounterTag(int counter, int tag);
  // Stores the reply, sets the completion event, then calls the callback.
  void Complete(const Transaction& reply);

 private:
  ~AsyncTransaction() override;

  std::atomic<int> count_{1};
  void* user_data_;
  std::atomic<int> tag_{0};
  TransactionCallback* callback_;
  std::atomic<int> counter_{0};
  Vo::Event completed_{true, false};
  const Transaction request_;
  mutable std::mutex reply_lock_;
  Transaction reply_;
};

// Handlers are reference-counted (interlocked, starting at 1, deleted at 0) and destroyed only
// through Release.
class TransactionHandler : public Vo::RefCountable {
 public:
  // Takes a reference of its own on the inner handler (may be null).
  explicit TransactionHandler(TransactionHandler* inner = nullptr);
  TransactionHandler(const TransactionHandler&) = delete;
  TransactionHandler& operator=(const TransactionHandler&) = delete;
  Vo::String GetTypeName() const override;
  // The new count.
  int AddRef() override;
  int Release() override;
  // The current count, for an owner that must know whether anybody else still holds the handler.
  int UseCount() const { return count_.load(); }

  // Sub-handlers are asked in registration order; they are not reference-counted, so each one
  // removes itself before it goes.
  virtual void AddHandler(TransactionHandler* handler);
  virtual void RemoveHandler(TransactionHandler* handler);

  // Registers and sends; *out receives the transaction with a reference for the caller.
  virtual void Begin(AsyncTransaction** out, const Transaction& request, TransactionCallback* callback,
                     void* user_data, int tag, int counter);
  virtual Transaction CallTransaction(const Transaction& request);
  // Returns when the reply came with status 1; throws Vo::Exception "Transaction failed" for
  // another status and "Timeout occured" when no reply came in time (the entry stays pending).
  virtual void End(AsyncTransaction* transaction, DWORD timeout_ms);
  virtual std::string GetLocalNetworkAddress();
  // Offers the query to the sub-handlers in order; true at the first that takes it.
  virtual bool HandleQuery(const Transaction& query);
  virtual bool HandleReply(const Transaction& reply);
  virtual void SendTransaction(const Transaction& request);
  virtual void ReplyTransaction(const Transaction& reply);

  std::size_t HandlerCount() const;

 protected:
  ~TransactionHandler() override;
  TransactionHandler* Inner() const { return inner_.Get(); }

 private:
  std::atomic<int> count_{1};
  Vo::RefHolder<TransactionHandler> inner_;
  mutable Vo::CriticalSection handlers_lock_;  // re-entrant: a handler may (un)register while asked
  std::vector<TransactionHandler*> handlers_;
};

class TransactionHandlerImpl : public TransactionHandler {
 public:
  TransactionHandlerImpl() : TransactionHandler(nullptr) {}
  Vo::String GetTypeName() const override;

  void Begin(AsyncTransaction** out, const Transaction& request, TransactionCallback* callback, void* user_data,
             int tag, int counter) override;
  bool HandleReply(const Transaction& reply) override;

  std::size_t PendingCount() const;
  bool IsPending(std::int32_t id) const;

 protected:
  ~TransactionHandlerImpl() override;

 private:
  mutable std::mutex pending_lock_;
  std::map<std::int32_t, Vo::RefHolder<AsyncTransaction>> pending_;
};

// Holds one reference to an AsyncTransaction; `Out()` takes the one Begin hands out.
using AsyncTransactionRef = Vo::RefHolder<AsyncTransaction>;
