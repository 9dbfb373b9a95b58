// The transaction record of the main client: one text transaction (query or reply) with its
// addresses, status, optional data and the parameters parsed from its query text.
//
// Query grammar: tokens separated by blanks (and other control characters); a token that starts
// with a double quote runs to the next double quote (nothing is escaped); "=" is a token of its
// own; any other token is a run of printable characters other than blank and "=". The first
// token is the verb; NAME=value pairs and bare NAME flags fill the parameter map. When a name
// occurs twice the first occurrence counts, so a value cannot be overridden by a later clause.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class Transaction {
 public:
  // Query texts of this length or more travel as their first kQueryPartLength characters plus
  // the rest as data.
  static constexpr std::size_t kLongQueryLength = 512;
  static constexpr std::size_t kQueryPartLength = 511;

  Transaction() = default;
  // id 0 takes the next number of a process-wide counter.
  Transaction(std::string sender, std::string recipient, std::string query, std::uint32_t data_type = 0,
              const void* data = nullptr, std::size_t data_length = 0, std::int32_t id = 0);
  // A request as received: id and status as the sender gave them, `reply_handle` the client
  // library's handle through which it is answered.
  static Transaction ReceivedRequest(std::string sender, std::string recipient, std::string query,
                                     std::uint32_t data_type, const void* data, std::size_t data_length,
                                     std::int32_t id, std::int32_t status, void* reply_handle = nullptr);

  std::int32_t GetId() const { return id_; }
  std::int32_t GetStatus() const { return status_; }
  void SetStatus(std::int32_t status) { status_ = status; }
  const std::string& GetSender() const { return sender_; }
  const std::string& GetRecipient() const { return recipient_; }
  const std::string& GetQuery() const { return query_; }
  const std::string& GetVerb() const { return verb_; }
  std::uint32_t GetDataType() const { return data_type_; }
  const std::vector<std::uint8_t>& GetData() const { return data_; }
  // The parts of a long query text; the first part is the whole text when it is short.
  bool IsLongQuery() const { return long_query_; }
  const std::string& GetQueryFirstPart() const { return query_first_; }
  const std::string& GetQueryOverflow() const { return query_overflow_; }
  // Splits a text into what the record's query field holds and the rest; false (first = the
  // whole text, rest empty) when it fits.
  static bool SplitLongQuery(const std::string& query, std::string& first, std::string& rest);

  // The query as it goes out when not empty (a protocol's formatted form); the query otherwise.
  const std::string& GetFormattedQuery() const { return formatted_query_; }
  void SetFormattedQuery(std::string text) { formatted_query_ = std::move(text); }
  // Text data: sent as a terminated text of data kind 2 in place of the data, when not empty.
  bool HasTextData() const { return text_flag_; }
  const std::string& GetTextData() const { return text_data_; }
  void SetTextData(std::string text) {
    text_data_ = std::move(text);
    text_flag_ = true;
  }
  std::int32_t extra1 = 0;
  std::int32_t extra2 = 0;
  // A received query: the client library's handle through which it is answered (owned by the
  // library until the answer is sent).
  void* reply_handle = nullptr;

  // The value, empty when absent.
  std::string GetParameter(const std::string& name) const;
  // Whether the name was present, as NAME=value or as a bare flag.
  bool HasParameter(const std::string& name) const;
  // False when absent or not a decimal number (optional sign, nothing after the digits).
  bool GetParameterInt(const std::string& name, std::int32_t& value) const;
  const std::map<std::string, std::string>& GetParameters() const { return parameters_; }

  // False when absent or not a whole unsigned decimal number that fits 32 bits: a server text
  // that is no number is reported, never thrown.
  bool GetParameterDWord(const std::string& name, std::uint32_t& value) const;

  // Data kind of attached text.
  static constexpr std::uint32_t kTextData = 2;
  // A reply as received: `query` is what the record's query field held. With the long-query
  // flag and text data that is exactly one terminated text of its length, the data (OEM code
  // page) is the rest of the query and is joined to it; otherwise the query stays as received.
  static Transaction ReceivedReply(std::string answering, std::string requesting, std::string query,
                                   std::uint32_t data_type, const void* data, std::size_t data_length,
                                   std::int32_t request_id, bool long_query);
  // On a reply: the id of the request it answers.
  std::int32_t GetRequestId() const { return request_id_; }
  void SetRequestId(std::int32_t id) { request_id_ = id; }

  // Sender and recipient exchanged, same query and id, the given status.
  Transaction MakeReply(std::int32_t status) const;

  // The tokens of a query text in order ("=" tokens included, quotes removed from quoted ones).
  struct Token {
    std::string text;
    bool quoted = false;
  };
  static std::vector<Token> Tokenize(const std::string& query);

 private:
  void Parse();

  std::int32_t id_ = 0;
  std::int32_t status_ = 0;
  std::int32_t request_id_ = 0;
  std::uint32_t data_type_ = 0;
  std::vector<std::uint8_t> data_;
  std::map<std::string, std::string> parameters_;
  std::string verb_;
  std::string sender_;
  std::string query_;
  std::string recipient_;
  std::string query_first_;
  std::string query_overflow_;
  bool long_query_ = false;
  std::string formatted_query_;
  std::string text_data_;
  bool text_flag_ = false;
};
