// A bottom transaction handler that sends nothing: it records every query and reply handed to
// it, so that tests (and tools) can script the other side by calling HandleReply / HandleQuery.
// Thread-safe; sending can be made to fail.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "client_shell/transaction_handler.h"
#include "foundation/exception.h"
#include "foundation/string.h"

class RecordingTransactionHandler : public TransactionHandlerImpl {
 public:
  explicit RecordingTransactionHandler(std::string local_address = "ZVK:SYS/ALICE")
      : local_address_(std::move(local_address)) {}
  std::string GetLocalNetworkAddress() override { return local_address_; }
  void SendTransaction(const Transaction& request) override {
    if (fail_sends_) throw Vo::Exception(Vo::String("Function APL_TransactionSendA failed."));
    std::lock_guard<std::mutex> lock(lock_);
    sent_.push_back(request);
  }
  void ReplyTransaction(const Transaction& reply) override {
    std::lock_guard<std::mutex> lock(lock_);
    replies_.push_back(reply);
  }

  std::vector<Transaction> Sent() const {
    std::lock_guard<std::mutex> lock(lock_);
    return sent_;
  }
  std::vector<std::string> SentQueries() const {
    std::lock_guard<std::mutex> lock(lock_);
    std::vector<std::string> queries;
    for (const auto& t : sent_) queries.push_back(t.GetQuery());
    return queries;
  }
  std::vector<Transaction> Replies() const {
    std::lock_guard<std::mutex> lock(lock_);
    return replies_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(lock_);
    sent_.clear();
    replies_.clear();
  }
  void SetFailSends(bool fail) { fail_sends_ = fail; }

  // Answers the last sent transaction with the status, as the server would.
  bool ReplyToLast(int status) {
    Transaction reply;
    {
      std::lock_guard<std::mutex> lock(lock_);
      if (sent_.empty()) return false;
      reply = sent_.back().MakeReply(status);
    }
    return HandleReply(reply);
  }

 protected:
  ~RecordingTransactionHandler() override = default;

 private:
  std::atomic<bool> fail_sends_{false};
  const std::string local_address_;
  mutable std::mutex lock_;
  std::vector<Transaction> sent_;
  std::vector<Transaction> replies_;
};
