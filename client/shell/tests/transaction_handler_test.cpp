// Scripted exchanges through a recording bottom handler: success, a failure status, time-out with
// a late reply, a reply that arrives as a posted window message while the caller waits, the
// handler stack's forwarding and dispatch, and Begin from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client_shell/recording_transaction_handler.h"
#include "client_shell/transaction_dispatch.h"
#include "client_shell/transaction_handler.h"
#include "foundation/exception.h"
#include "foundation/ref_holder.h"
#include "foundation/string.h"
#include "win32/message.h"
#include "win32/window.h"

namespace {

using Bottom = Vo::RefHolder<RecordingTransactionHandler>;

Bottom MakeBottom() { return Bottom::Adopt(new RecordingTransactionHandler()); }

std::string ExceptionText(const std::function<void()>& f) {
  try {
    f();
  } catch (const Vo::Exception& e) {
    return Vo::ANSIString(e.GetMessage()).Str();
  }
  return "(nothing thrown)";
}

// A stacked handler that takes (or declines) every query itself.
class StackedHandler : public TransactionHandler {
 public:
  explicit StackedHandler(TransactionHandler* inner, bool takes_queries = false)
      : TransactionHandler(inner), takes_(takes_queries) {}
  bool HandleQuery(const Transaction&) override {
    ++asked;
    return takes_;
  }
  std::atomic<int> asked{0};

 private:
  bool takes_;
};

// A stacked handler that keeps the base dispatch of queries to its sub-handlers.
using DispatchingHandler = TransactionHandler;

// Holds the reference a fresh handler starts with.
template <class T>
Vo::RefHolder<T> Own(T* fresh) {
  return Vo::RefHolder<T>::Adopt(fresh);
}

TEST(TransactionHandler, EndReportsSuccessFailureAndTimeout) {
  Bottom bottom = MakeBottom();
  struct Case {
    int status;  // 0: no reply
    const char* thrown;
  } cases[] = {{1, "(nothing thrown)"}, {8, "Transaction failed"}, {0, "Timeout occured"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    AsyncTransactionRef t;
    bottom->Begin(t.Out(), Transaction("ZVK:SYS/ALICE", "ZVK:X/Y", "PING"), nullptr, nullptr, 0, 0);
    EXPECT_TRUE(bottom->IsPending(t->GetRequest().GetId()));
    if (c.status) { EXPECT_TRUE(bottom->ReplyToLast(c.status)); }
    EXPECT_EQ(c.thrown, ExceptionText([&] { bottom->End(t.Get(), 20); }));
    EXPECT_EQ(c.status == 0, bottom->IsPending(t->GetRequest().GetId()));
  }
  // The late reply of the timed-out request still completes it and leaves the table.
  ASSERT_EQ(1u, bottom->PendingCount());
  EXPECT_TRUE(bottom->ReplyToLast(1));
  EXPECT_EQ(0u, bottom->PendingCount());
  // A second delivery, or a reply nobody waits for, finds nothing.
  EXPECT_FALSE(bottom->ReplyToLast(1));
}

TEST(TransactionHandler, CallbackMayBeginAnotherTransaction) {
  Bottom bottom = MakeBottom();
  struct Chain : TransactionCallback {
    RecordingTransactionHandler* handler;
    void OnTransactionComplete() override {
      handler->Begin(nullptr, Transaction("a", "b", "SECOND"), nullptr, nullptr, 0, 0);
    }
  } chain;
  chain.handler = bottom.Get();
  AsyncTransactionRef t;
  bottom->Begin(t.Out(), Transaction("a", "b", "FIRST"), &chain, nullptr, 0, 0);
  ASSERT_TRUE(bottom->ReplyToLast(1));  // would deadlock if completion ran under the table lock
  EXPECT_TRUE(t->IsCompleted());
  EXPECT_EQ((std::vector<std::string>{"FIRST", "SECOND"}), bottom->SentQueries());
}

TEST(TransactionHandler, SendFailureReachesTheCallerAndLeavesTheEntry) {
  Bottom bottom = MakeBottom();
  bottom->SetFailSends(true);
  AsyncTransactionRef t;
  EXPECT_EQ("Function APL_TransactionSendA failed.",
            ExceptionText([&] { bottom->Begin(t.Out(), Transaction("a", "b", "X"), nullptr, nullptr, 0, 0); }));
  EXPECT_EQ(nullptr, t.Get());
  EXPECT_EQ(1u, bottom->PendingCount());
}

// Replies reach the client as window messages on the thread that waits: the wait must handle them.
constexpr UINT kReplyMessage = WM_APP + 7;
RecordingTransactionHandler* g_reply_target = nullptr;

LRESULT CALLBACK ReplyWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == kReplyMessage) {
    std::unique_ptr<Transaction> reply(reinterpret_cast<Transaction*>(lparam));
    g_reply_target->HandleReply(*reply);
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

TEST(TransactionHandler, WaitHandlesTheReplyPostedToItsOwnThread) {
  Bottom bottom = MakeBottom();
  g_reply_target = bottom.Get();
  WNDCLASSA wc = {};
  wc.lpfnWndProc = ReplyWindowProc;
  wc.lpszClassName = "TransactionReplyTestWindow";
  RegisterClassA(&wc);
  HWND window = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, window);

  AsyncTransactionRef t;
  bottom->Begin(t.Out(), Transaction("a", "b", "PING"), nullptr, nullptr, 0, 0);
  const Transaction reply = t->GetRequest().MakeReply(1);
  // Posted from another thread while this one is already inside End.
  std::thread poster([&] { PostMessageA(window, kReplyMessage, 0, reinterpret_cast<LPARAM>(new Transaction(reply))); });
  EXPECT_NO_THROW(bottom->End(t.Get(), 10000));
  poster.join();
  EXPECT_EQ(0u, bottom->PendingCount());
  EXPECT_EQ(1, t->GetReply().GetStatus());
  DestroyWindow(window);
  g_reply_target = nullptr;
}

TEST(TransactionHandler, StackForwardsAndDispatches) {
  // Without an inner handler the forwarding slots name themselves.
  auto lone = Own(new StackedHandler(nullptr));
  EXPECT_EQ("TransactionHandler::SendTransaction() This function is required to overwrite!",
            ExceptionText([&] { lone->SendTransaction(Transaction("a", "b", "X")); }));
  EXPECT_EQ("TransactionHandler::CallTransaction() This function is required to overwrite!",
            ExceptionText([&] { lone->CallTransaction(Transaction("a", "b", "X")); }));
  EXPECT_FALSE(lone->HandleReply(Transaction("a", "b", "X")));
  EXPECT_FALSE(lone->HandleQuery(Transaction("a", "b", "X")));

  Bottom bottom = MakeBottom();
  auto top = Own(new DispatchingHandler(bottom.Get()));
  EXPECT_EQ("ZVK:SYS/ALICE", top->GetLocalNetworkAddress());
  AsyncTransactionRef t;
  top->Begin(t.Out(), Transaction("a", "b", "VIA-TOP"), nullptr, nullptr, 0, 0);
  EXPECT_EQ(std::vector<std::string>{"VIA-TOP"}, bottom->SentQueries());
  EXPECT_TRUE(top->HandleReply(t->GetRequest().MakeReply(1)));  // reaches the bottom's table

  auto first = Own(new StackedHandler(bottom.Get(), true));
  auto second = Own(new StackedHandler(bottom.Get(), true));
  top->AddHandler(first.Get());
  top->AddHandler(second.Get());
  top->RemoveHandler(Own(new StackedHandler(nullptr, true)).Get());  // never added: nothing changes
  EXPECT_TRUE(top->HandleQuery(Transaction("a", "b", "Q")));
  EXPECT_EQ(1, first->asked);
  EXPECT_EQ(0, second->asked);
  top->RemoveHandler(first.Get());
  EXPECT_TRUE(top->HandleQuery(Transaction("a", "b", "Q")));
  EXPECT_EQ(1, second->asked);
  top->RemoveHandler(second.Get());
}

TEST(TransactionHandler, ConcurrentBeginsAndRepliesKeepTheTableConsistent) {
  Bottom bottom = MakeBottom();
  constexpr int kPerThread = 200;
  std::vector<std::thread> threads;
  std::atomic<int> completed{0};
  for (int k = 0; k < 3; ++k)
    threads.emplace_back([&] {
      for (int i = 0; i < kPerThread; ++i) {
        AsyncTransactionRef t;
        bottom->Begin(t.Out(), Transaction("a", "b", "X"), nullptr, nullptr, 0, 0);
        if (bottom->HandleReply(t->GetRequest().MakeReply(1)) && t->IsCompleted()) ++completed;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(3 * kPerThread, completed);
  EXPECT_EQ(0u, bottom->PendingCount());
}

}  // namespace

namespace {

// The main frame's routing of received traffic: queries nobody takes are answered with status 3;
// replies reach the top handler and then complete the waiting request at the bottom.
TEST(TransactionDispatch, QueriesAndRepliesTakeTheStack) {
  Bottom bottom = MakeBottom();
  auto top = Own(new DispatchingHandler(bottom.Get()));
  auto taker = Own(new StackedHandler(bottom.Get(), true));

  EXPECT_FALSE(DispatchReceivedQuery(*top, *bottom, Transaction("ZVK:X/S", "ZVK:SYS/ALICE", "UNKNOWN A=1")));
  ASSERT_EQ(1u, bottom->Replies().size());
  EXPECT_EQ(kTransactionNotHandled, bottom->Replies()[0].GetStatus());
  EXPECT_EQ("ZVK:X/S", bottom->Replies()[0].GetRecipient());
  top->AddHandler(taker.Get());
  EXPECT_TRUE(DispatchReceivedQuery(*top, *bottom, Transaction("ZVK:X/S", "ZVK:SYS/ALICE", "KNOWN")));
  EXPECT_EQ(1u, bottom->Replies().size());

  AsyncTransactionRef t;
  top->Begin(t.Out(), Transaction("a", "b", "PING"), nullptr, nullptr, 0, 0);
  EXPECT_TRUE(DispatchReceivedReply(*top, *bottom, t->GetRequest().MakeReply(4)));
  EXPECT_TRUE(t->IsCompleted());
  EXPECT_FALSE(DispatchReceivedReply(*top, *bottom, t->GetRequest().MakeReply(1)));
  // Nothing queued in the client library: nothing taken.
  EXPECT_FALSE(TakeReceivedQuery());
  EXPECT_FALSE(TakeReceivedReply());
  top->RemoveHandler(taker.Get());
}

}  // namespace
