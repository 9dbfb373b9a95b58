// The shell's bottom handler through the real client library and provider program against the
// test server: what a request and an answer carry on the wire (text data, formatted query, a query
// longer than the record's field), a long answer joined again on receipt, a request of the
// server's answered through the handler, and the library's refusals thrown as the handler's.
#ifdef TPX_PROGRAM

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "client_shell/c5_transaction_handler.h"
#include "client_shell/transaction_dispatch.h"
#include "e2e/provider_session.h"
#include "foundation/exception.h"
#include "foundation/ref_holder.h"
#include "foundation/string.h"
#include "tpxclient/tpx_login.h"
#include "tpxclient/wire.h"

namespace {

std::string ThrownText(const std::function<void()>& f) {
  try {
    f();
  } catch (const Vo::Exception& e) {
    return Vo::ANSIString(e.GetMessage()).Str();
  }
  return "(nothing thrown)";
}

bool IsTransaction(const testing_server::Received& r) { return r.message.request_type() == SMI_TRANSACTION; }

struct Seen {
  std::string query;
  bool has_attachment = false;
  std::uint16_t type = 0;
  std::string attachment;
};

class C5HandlerOnTheWire : public e2e::ProviderSessionTest {
 protected:
  void SetUp() override {
    ProviderSessionTest::SetUp();
    // ECHO records what arrived; LONG answers with a text longer than the record's query field.
    server_->SetTransactionHandler("ECHO", [this](const testing_server::TransactionRequest& r) {
      std::lock_guard lock(mutex_);
      seen_.push_back({r.query, r.attachment != nullptr, r.attachment ? r.attachment->type : std::uint16_t(0),
                       r.attachment ? r.attachment->Content() : std::string()});
      return testing_server::TransactionReply{1, "DONE", std::nullopt};
    });
    server_->SetTransactionHandler("LONG", [](const testing_server::TransactionRequest&) {
      const std::string text = LongAnswer();
      return testing_server::TransactionReply{
          1, text.substr(0, 511), testing_server::Object::Data(0, text.substr(511) + std::string(1, '\0'))};
    });
    StartAttached("C5Test");
    replies_ = PostedCount({tpx::TPX_RECEIVED_TRANSACTION_REPLY});
    handler_ = Vo::RefHolder<C5TransactionHandlerImpl>::Adopt(new C5TransactionHandlerImpl(own_address_));
  }
  void TearDown() override {
    handler_ = {};
    ProviderSessionTest::TearDown();
  }

  static std::string LongAnswer() {
    std::string text = "RESULT LIST=\"";
    while (text.size() < 700) text += "entry" + std::to_string(text.size()) + ",";
    return text + "\"";
  }

  // Sends through the handler and waits for its reply; what the server saw of it.
  Seen SendAndWait(const Transaction& t) {
    const std::size_t before = replies_;
    handler_->SendTransaction(t);
    EXPECT_TRUE(AwaitPosted(tpx::TPX_RECEIVED_TRANSACTION_REPLY, ++replies_));
    last_reply_ = TakeReceivedReply();
    std::lock_guard lock(mutex_);
    return seen_.size() > before ? seen_.back() : Seen{};
  }

  Vo::RefHolder<C5TransactionHandlerImpl> handler_;
  std::optional<Transaction> last_reply_;
  std::size_t replies_ = 0;
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

TEST_F(C5HandlerOnTheWire, RequestsCarryTextDataFormattedQueriesAndLongQueries) {
  // Text data "abc" goes as data of kind 2 with its terminator: 4 bytes.
  Transaction text("", "ZVK:TESTSRV/CTI", "ECHO A=1");
  text.SetTextData("abc");
  Seen seen = SendAndWait(text);
  EXPECT_EQ("ECHO A=1", seen.query);
  ASSERT_TRUE(seen.has_attachment);
  EXPECT_EQ(SMI_OBJTYPE_DATA, seen.type);
  EXPECT_EQ(std::string("abc\0", 4), seen.attachment);
  ASSERT_TRUE(last_reply_);
  EXPECT_EQ(text.GetId(), last_reply_->GetId());
  EXPECT_EQ("DONE", last_reply_->GetQuery());

  // The text flag with empty text data sends the transaction's own data; a formatted query goes
  // in place of the plain one.
  const char bytes[] = {1, 2, 3};
  Transaction data("", "ZVK:TESTSRV/CTI", "ECHO PLAIN", APL_TRANSACTION_DATA, bytes, sizeof bytes);
  data.SetTextData("");
  data.SetFormattedQuery("ECHO FORMATTED");
  seen = SendAndWait(data);
  EXPECT_EQ("ECHO FORMATTED", seen.query);
  EXPECT_EQ(std::string(bytes, 3), seen.attachment);
  EXPECT_FALSE(SendAndWait(Transaction("", "ZVK:TESTSRV/CTI", "ECHO BARE")).has_attachment);

  // A query of 600 characters: its first 511 in the record, the rest as terminated text data; the
  // receiver's join gives it back whole.
  std::string query = "ECHO LIST=\"";
  while (query.size() < 599) query += static_cast<char>('a' + query.size() % 26);
  query += "\"";
  ASSERT_EQ(600u, query.size());
  seen = SendAndWait(Transaction("", "ZVK:TESTSRV/CTI", query));
  EXPECT_EQ(511u, seen.query.size());
  EXPECT_EQ(SMI_OBJTYPE_DATA, seen.type);
  ASSERT_FALSE(seen.attachment.empty());
  EXPECT_EQ('\0', seen.attachment.back());
  EXPECT_EQ(query, seen.query + seen.attachment.substr(0, seen.attachment.size() - 1));

  // A long query that has data of its own cannot be carried: refused, nothing sent.
  Transaction both("", "ZVK:TESTSRV/CTI", query);
  both.SetTextData("x");
  const std::uint64_t mark = server_->NextSequence();
  EXPECT_EQ("Function APL_TransactionSendA failed.", ThrownText([&] { handler_->SendTransaction(both); }));
  // The library's own refusal (an address it cannot parse) is thrown the same way.
  EXPECT_EQ("Function APL_TransactionSendA failed.",
            ThrownText([&] { handler_->SendTransaction(Transaction("", "no address", "ECHO")); }));
  EXPECT_FALSE(server_->WaitFor(IsTransaction, std::chrono::milliseconds(0), mark));
}

TEST_F(C5HandlerOnTheWire, ALongAnswerIsJoinedOnReceipt) {
  SendAndWait(Transaction("", "ZVK:TESTSRV/CTI", "LONG"));
  ASSERT_TRUE(last_reply_);
  EXPECT_TRUE(last_reply_->IsLongQuery());
  EXPECT_EQ(LongAnswer(), last_reply_->GetQuery());
  EXPECT_EQ(LongAnswer().substr(0, 511), last_reply_->GetQueryFirstPart());
  EXPECT_TRUE(last_reply_->HasParameter("LIST"));
}

TEST_F(C5HandlerOnTheWire, ServerRequestsAreAnsweredThroughTheHandler) {
  // A request of the server's arrives with its data; the answer carries status and text data.
  std::uint64_t mark = server_->NextSequence();
  const std::size_t requests = PostedCount({tpx::TPX_RECEIVED_TRANSACTION});
  auto request = testing_server::TransactionMessage("ZVK:TESTSRV/CTI", own_address_, "RING CALLER=\"12 34\"", 31);
  request.objects.push_back(testing_server::Object::Data(41, std::string("hello\0", 6)));
  ASSERT_TRUE(server_->Send(session_, request));
  ASSERT_TRUE(AwaitPosted(tpx::TPX_RECEIVED_TRANSACTION, requests + 1));
  std::optional<Transaction> query = TakeReceivedQuery();
  ASSERT_TRUE(query);
  EXPECT_EQ("RING", query->GetVerb());
  EXPECT_EQ("12 34", query->GetParameter("CALLER"));
  EXPECT_EQ(APL_TRANSACTION_DATA, query->GetDataType());
  EXPECT_EQ(std::string("hello\0", 6), std::string(query->GetData().begin(), query->GetData().end()));
  Transaction reply = query->MakeReply(4);
  reply.SetTextData("ok");
  EXPECT_TRUE(reply.GetData().empty());
  handler_->ReplyTransaction(reply);
  auto answer = server_->WaitFor(testing_server::IsAnswer(SMI_TRANSACTION), std::chrono::seconds(60), mark);
  ASSERT_TRUE(answer);
  const testing_server::Object* record = answer->message.Find(SMI_OBJTAG_TRANSACTION);
  ASSERT_TRUE(record);
  const auto* p = reinterpret_cast<const std::uint8_t*>(record->data.data());
  EXPECT_EQ(4u, tpx::wire::GetU32(p + transaction_record::kStatus));
  EXPECT_EQ(31u, answer->message.header.call_id);
  const testing_server::Object* text = answer->message.Find(SMI_OBJTAG_BINARYBLOB);
  ASSERT_TRUE(text);
  EXPECT_EQ(std::string("ok\0", 3), text->Content());

  // An answer the library refuses (data beyond its limit) throws; the handle is consumed all the
  // same (the leak check of the sanitizer run would tell).
  mark = server_->NextSequence();
  ASSERT_TRUE(server_->Send(session_, testing_server::TransactionMessage("ZVK:TESTSRV/CTI", own_address_, "RING", 32)));
  ASSERT_TRUE(AwaitPosted(tpx::TPX_RECEIVED_TRANSACTION, requests + 2));
  query = TakeReceivedQuery();
  ASSERT_TRUE(query);
  Transaction refused = query->MakeReply(1);
  refused.SetTextData(std::string(APL_TRANSACTION_DATA_MAX + 10, 'x'));
  EXPECT_EQ("Function APL_TransactionReplyA failed.", ThrownText([&] { handler_->ReplyTransaction(refused); }));
  // Without a handle there is nothing to answer.
  EXPECT_EQ("Function APL_TransactionReplyA failed.",
            ThrownText([&] { handler_->ReplyTransaction(Transaction("a", "b", "X").MakeReply(1)); }));
  EXPECT_FALSE(server_->WaitFor(IsTransaction, std::chrono::milliseconds(0), mark));
}

// Without an address of its own the handler answers with the program's address that the provider
// handed out at login: the address the server sees this program's transactions come from.
class C5HandlerAddress : public e2e::ProviderSessionTest {};

TEST_F(C5HandlerAddress, OwnAddressIsTheOneTheProviderGaveAtLogin) {
  server_->AddUser({"alice", testing_server::PasswordKey("secret"), "", ""});
  StartLibrary("C5Test");
  auto handler = Vo::RefHolder<C5TransactionHandlerImpl>::Adopt(new C5TransactionHandlerImpl());
  ASSERT_EQ(1, tpx::validate("TESTSRV", "alice", testing_server::PasswordKey("secret"), "", true)) << tpx::last_error();
  const std::string own = tpx::address();
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(own, handler->GetLocalNetworkAddress());
  const std::uint64_t mark = server_->NextSequence();
  handler->SendTransaction(Transaction("", "ZVK:TESTSRV/CTI", "WHOAMI"));
  const auto sent = server_->WaitFor(IsTransaction, std::chrono::seconds(60), mark);
  ASSERT_TRUE(sent);
  EXPECT_EQ(own, sent->message.sender());
}

}  // namespace

#endif  // TPX_PROGRAM
