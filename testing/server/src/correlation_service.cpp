// The correlation service: "CREAD" answers "0 " and the entry's record text, or "1" for an
// unknown entry; "CWRITE" stores the entry and answers "0". Requests that do not parse are
// answered "2".
#include <sstream>

#include "server_impl.h"
#include "tpxclient/correl.h"

namespace testing_server {
namespace {

// Answers correlation queries from a map that the server keeps behind its mutex.
// InstallCorrelationService registers one handler per verb; a handler strips the verb, parses the
// rest with the stream operators of the client library's types, and reaches the map through
// SetCorrelation or Correlation. Those two take the lock themselves, so the handlers run without
// holding it.
std::string CorrelationKey(const std::string& domain, const std::string& classname, const std::string& classvalue,
                           const std::string& keyname) {
  // The unit separator cannot occur in the fields the client sends.
  return domain + '\x1f' + classname + '\x1f' + classvalue + '\x1f' + keyname;
}

// The text after the verb of a query.
std::string CorrelationArguments(const std::string& query) {
  const std::size_t blank = query.find(' ');
  // "CREAD a b" gives "a b"; a query that is a bare verb gives an empty string.
  return blank == std::string::npos ? std::string() : query.substr(blank + 1);
}

TransactionReply CorrelationRead(MessagingServer& server, const TransactionRequest& request) {
  std::istringstream in(CorrelationArguments(request.query));
  correl_query query;
  in >> query;
  if (in.fail()) return {2, "2", std::nullopt};
  const std::optional<std::string> value =
      server.Correlation(query.domain(), query.classname(), query.classvalue(), query.keyname());
  // An unknown entry still has status 0, because the request itself was handled; only the reply
  // text tells the client that nothing was found.
  if (!value) return {0, "1", std::nullopt};
  correl_record record;
  record = query;
  record.keyvalue(*value);
  std::ostringstream out;
  out << "0 " << record;
  return {0, out.str(), std::nullopt};
}

TransactionReply CorrelationWrite(MessagingServer& server, const TransactionRequest& request) {
  std::istringstream in(CorrelationArguments(request.query));
  correl_record record;
  in >> record;
  if (in.fail()) return {2, "2", std::nullopt};
  server.SetCorrelation(record.domain(), record.classname(), record.classvalue(), record.keyname(),
                        record.keyvalue());
  return {0, "0", std::nullopt};
}

}  // namespace

void MessagingServer::SetCorrelation(const std::string& domain, const std::string& classname,
                                     const std::string& classvalue, const std::string& keyname,
                                     const std::string& value) {
  {
    // The inner block ends the lock before the log call below, so logging runs without it.
    std::lock_guard<std::mutex> g(impl_->lock);
    // A second write under the same four fields replaces the earlier value.
    impl_->correlations[CorrelationKey(domain, classname, classvalue, keyname)] = value;
  }
  impl_->Log("correlation " + domain + "/" + classname + "/" + classvalue + "/" + keyname + " = " + value);
}

std::optional<std::string> MessagingServer::Correlation(const std::string& domain, const std::string& classname,
                                                        const std::string& classvalue,
                                                        const std::string& keyname) const {
  std::lock_guard<std::mutex> g(impl_->lock);
  const auto it = impl_->correlations.find(CorrelationKey(domain, classname, classvalue, keyname));
  if (it == impl_->correlations.end()) return std::nullopt;
  // The value is copied out while the lock is held, so a later write cannot change what the caller
  // got.
  return it->second;
}

void InstallCorrelationService(MessagingServer& server) {
  // The handlers keep a reference to the server, so it must outlive them.
  server.SetTransactionHandler("CREAD", [&server](const TransactionRequest& r) { return CorrelationRead(server, r); });
  server.SetTransactionHandler("CWRITE", [&server](const TransactionRequest& r) { return CorrelationWrite(server, r); });
}

}  // namespace testing_server
