/*
 * Turns a query text such as OPEN id=5 name="A B" into a verb and named parameters, and builds the
 * requests and replies that carry it. The constructor copies the data, splits a long query and
 * parses the whole text. The factory methods start from that constructor and then overwrite what a
 * received message dictates, such as its id, its status or the way its text was split. Numbers for
 * requests without an id come from an atomic counter shared by the process.
 */
#include "client_shell/transaction.h"

#include <atomic>
#include <charconv>
#include <cstring>

#include "win32/oem_ansi.h"

namespace {

std::atomic<std::int32_t> g_transaction_counter{0};

std::int32_t NextTransactionId() {
  std::int32_t id = ++g_transaction_counter;
  while (id == 0) id = ++g_transaction_counter;  // 0 means "take the next number"
  return id;
}

// The unsigned parameter matters: bytes from 0x80 up compare as large values and count as token
// characters, where a signed char would be negative and be dropped.
bool TransactionTokenChar(unsigned char c) { return c > 0x20 && c != 0x7F && c != '='; }

}  // namespace

Transaction::Transaction(std::string sender, std::string recipient, std::string query, std::uint32_t data_type,
                         const void* data, std::size_t data_length, std::int32_t id)
    : id_(id ? id : NextTransactionId()),
      data_type_(data_type),
      sender_(std::move(sender)),
      query_(std::move(query)),
      recipient_(std::move(recipient)) {
  if (data && data_length) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    data_.assign(bytes, bytes + data_length);
  }
  // The split fills separate members, while query_ stays whole, so Parse also sees parameters that
  // lie beyond the first part.
  long_query_ = SplitLongQuery(query_, query_first_, query_overflow_);
  Parse();
}

// Returns whether the query was split. The length that triggers the split and the length of the
// first part are separate constants; joining first and rest gives back the query in both cases.
bool Transaction::SplitLongQuery(const std::string& query, std::string& first, std::string& rest) {
  if (query.size() < kLongQueryLength) {
    first = query;
    rest.clear();
    return false;
  }
  first = query.substr(0, kQueryPartLength);
  rest = query.substr(kQueryPartLength);
  return true;
}

Transaction Transaction::ReceivedRequest(std::string sender, std::string recipient, std::string query,
                                         std::uint32_t data_type, const void* data, std::size_t data_length,
                                         std::int32_t id, std::int32_t status, void* reply_handle) {
  // A received id of 0 stays 0: the counter numbers only this program's own requests.
  Transaction request(std::move(sender), std::move(recipient), std::move(query), data_type, data, data_length, 1);
  request.id_ = id;
  request.status_ = status;
  request.reply_handle = reply_handle;
  return request;
}

std::vector<Transaction::Token> Transaction::Tokenize(const std::string& query) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  const std::size_t n = query.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(query[i]);
    if (c == '"') {
      const std::size_t close = query.find('"', i + 1);
      // An unclosed quote takes everything up to the end of the text as its token.
      const std::size_t end = close == std::string::npos ? n : close;
      // The quoted flag lets Parse tell a literal "=" in quotes from the separator. Empty quotes
      // still give a token, so name="" has an explicit empty value.
      tokens.push_back({query.substr(i + 1, end - i - 1), true});
      i = close == std::string::npos ? n : close + 1;
    } else if (c == '=') {
      tokens.push_back({"=", false});
      ++i;
    } else if (TransactionTokenChar(c)) {
      std::size_t end = i;
      while (end < n && TransactionTokenChar(static_cast<unsigned char>(query[end]))) ++end;
      tokens.push_back({query.substr(i, end - i), false});
      i = end;
    } else {
      ++i;  // blank or control character
    }
  }
  return tokens;
}

void Transaction::Parse() {
  parameters_.clear();
  verb_.clear();
  const std::vector<Token> tokens = Tokenize(query_);
  std::size_t i = 0;
  // The first token is the verb, unless it is a bare "="; then the verb stays empty and the loop
  // below skips that token.
  if (!tokens.empty() && !(tokens[0].text == "=" && !tokens[0].quoted)) {
    verb_ = tokens[0].text;
    i = 1;
  }
  auto is_equals = [&](std::size_t k) { return k < tokens.size() && !tokens[k].quoted && tokens[k].text == "="; };
  while (i < tokens.size()) {
    if (is_equals(i)) {  // a stray "=" names nothing
      ++i;
      continue;
    }
    // After the verb, A=1 B C="x y" gives A the value 1, B an empty value and C the value x y.
    // Blanks around "=" make no difference, because the tokens no longer contain them.
    const std::string name = tokens[i].text;
    std::string value;
    if (is_equals(i + 1)) {
      if (i + 2 < tokens.size() && !is_equals(i + 2)) {
        value = tokens[i + 2].text;
        i += 3;
      } else {
        // The name has "=" but no value: either the text ends or another "=" follows. That second
        // "=" is left for the next round, which skips it as stray.
        i += 2;
      }
    } else {
      ++i;
    }
    parameters_.emplace(name, std::move(value));  // the first occurrence stays
  }
}

std::string Transaction::GetParameter(const std::string& name) const {
  const auto it = parameters_.find(name);
  return it == parameters_.end() ? std::string() : it->second;
}

bool Transaction::HasParameter(const std::string& name) const { return parameters_.count(name) != 0; }

bool Transaction::GetParameterInt(const std::string& name, std::int32_t& value) const {
  const auto it = parameters_.find(name);
  // A missing and an empty parameter are both refused, and value is left as it was on every
  // failure, so a caller can preset a default.
  if (it == parameters_.end() || it->second.empty()) return false;
  const std::string& text = it->second;
  const char* first = text.data();
  // std::from_chars accepts a minus sign but no plus sign, so a leading plus is stepped over here.
  if (*first == '+') ++first;
  std::int32_t parsed = 0;
  const auto [end, error] = std::from_chars(first, text.data() + text.size(), parsed);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  value = parsed;
  return true;
}

bool Transaction::GetParameterDWord(const std::string& name, std::uint32_t& value) const {
  const auto it = parameters_.find(name);
  if (it == parameters_.end() || it->second.empty()) return false;
  const std::string& text = it->second;
  std::uint32_t parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // The whole text must be a decimal number that fits: 12x stops before the end, and 4294967296 is
  // out of range. A minus sign fails as well, because the target type is unsigned.
  if (error != std::errc() || end != text.data() + text.size()) return false;
  value = parsed;
  return true;
}

Transaction Transaction::ReceivedReply(std::string answering, std::string requesting, std::string query,
                                       std::uint32_t data_type, const void* data, std::size_t data_length,
                                       std::int32_t request_id, bool long_query) {
  const char* text = static_cast<const char*>(data);
  // The data counts as the rest of the query only if it is text with exactly one terminator, at
  // its last byte. Otherwise the query stays as received and the data is left to the caller.
  const bool joined = long_query && data_type == kTextData && text && data_length > 0 &&
                      text[data_length - 1] == '\0' && std::strlen(text) + 1 == data_length;
  std::string whole = query;
  std::string rest;
  if (joined) {
    rest.assign(data_length - 1, '\0');
    OemToCharBuffA(text, rest.data(), static_cast<DWORD>(data_length - 1));
    whole += rest;
  }
  Transaction reply(std::move(answering), std::move(requesting), whole, data_type, data, data_length, request_id);
  reply.request_id_ = request_id;
  // The constructor has already split the joined text by its own length rule; these lines replace
  // that with the parts as they were received.
  reply.long_query_ = joined;
  reply.query_first_ = joined ? query : whole;
  reply.query_overflow_ = rest;
  return reply;
}

Transaction Transaction::MakeReply(std::int32_t status) const {
  // Starting from a copy keeps the id and the reply handle, which ReplyTransaction needs to answer
  // the request.
  Transaction reply = *this;
  std::swap(reply.sender_, reply.recipient_);
  reply.status_ = status;
  // The answer carries the request's text, none of its data.
  reply.data_type_ = 0;
  reply.data_.clear();
  reply.formatted_query_.clear();
  reply.text_data_.clear();
  reply.text_flag_ = false;
  return reply;
}
