// Correlation records, their text form and the two transactions that read and write them.
#include "tpxclient/correl.h"

#include <cstring>
#include <sstream>
#include <stdexcept>

#include "client_interfaces.h"
#include "cutil/token_stream.h"
#include "tpx_log.h"
#include "tpxclient/tpx_transactions.h"

namespace {

// The place goes into the exception text, for example "length error in correl_query::domain",
// which the transactions below write to the log.
void CorrelCheck(const std::string& value, std::size_t limit, const char* where) {
  if (value.size() > limit) throw std::length_error(std::string("length error in ") + where);
}

// The key is written as given, so the caller supplies the equals sign and the blank that separates
// it from the previous pair.
void CorrelWritePair(std::ostream& out, const char* key, const std::string& value) {
  out << key;
  TokenStream::WriteQuoted(out, value, true);
}

// Reads KEY=value pairs; `assign` takes a pair and returns false when its value is too long.
template <class Assign>
std::istream& CorrelReadPairs(std::istream& in, Assign assign) {
  // The sentry skips leading blanks and sets failbit when nothing is left, so an empty text is a
  // failed read and not an empty record.
  std::istream::sentry sentry(in);
  if (!sentry) return in;
  while (in.good()) {
    std::string key;
    if (!TokenStream::ReadQuoted(in, key)) break;
    in >> std::ws;
    const int c = in.get();
    if (c != '=') {
      // A word without an equals sign is skipped: the character goes back to start the next key
      // and failbit is removed. At the end of the input eofbit remains, which ends the loop
      // without an error.
      if (c != std::char_traits<char>::eof()) in.unget();
      in.clear(in.rdstate() & ~std::ios::failbit);
      continue;
    }
    std::string value;
    if (!TokenStream::ReadQuoted(in, value)) break;
    if (!assign(key, value)) {
      // failbit is how the caller learns of a value that is too long; the pairs read before it
      // stay assigned.
      in.setstate(std::ios::failbit);
      break;
    }
    // Input that ends right after a value is a complete read, so only eofbit may remain; with
    // failbit left set, the caller would reject a good record.
    if (in.peek() == std::char_traits<char>::eof()) {
      in.clear(in.rdstate() & ~std::ios::failbit);
      in.setstate(std::ios::eofbit);
      break;
    }
    in >> std::ws;
  }
  return in;
}

// Unknown keys are accepted and ignored, so additional pairs in an answer do no harm. The setters'
// length exception becomes false, the sign CorrelReadPairs expects.
bool CorrelAssignQuery(correl_query& q, const std::string& key, const std::string& value) {
  try {
    if (key == "DOMAIN") q.domain(value);
    else if (key == "CLASSNAME") q.classname(value);
    else if (key == "CLASS") q.classvalue(value);
    else if (key == "KEYNAME") q.keyname(value);
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

std::string CorrelText(const char* s) { return s ? s : ""; }

// Calls the correlation service; the answer text, or false.
bool CorrelCall(const std::string& request, std::string& answer) {
  if (!tpx::detail::TransactionInterfaceEnabled()) {
    tpx::detail::Log().error("APL_TransactionCallSimpleA: Can't send: transaction interface not enabled");
    return false;
  }
  std::uint32_t status = 0, timed_out = 0;
  // Zeroed and as large as a transaction's text field, so it can be read as a terminated string
  // after the call.
  char text[transaction_record::kQuerySize] = {};
  if (!APL_TransactionCallExA(CORREL_SERVICE_ADDRESS, 0, request.c_str(), 0, nullptr, 0, 0, &status, text,
                              &timed_out, nullptr, nullptr, nullptr))
    return false;
  answer = text;
  return true;
}

}  // namespace

correl_query::correl_query(const std::string& domain, const std::string& classname,
                           const std::string& classvalue, const std::string& keyname) {
  const char* where = "correl_query::correl_query";
  CorrelCheck(domain, kDomainMax, where);
  CorrelCheck(classname, kClassNameMax, where);
  CorrelCheck(classvalue, kClassValueMax, where);
  CorrelCheck(keyname, kKeyNameMax, where);
  domain_ = domain;
  classname_ = classname;
  classvalue_ = classvalue;
  keyname_ = keyname;
}

// The check runs before the assignment in each setter, so a refused value leaves the old one in
// place.
void correl_query::domain(const std::string& v) {
  CorrelCheck(v, kDomainMax, "correl_query::domain");
  domain_ = v;
}
void correl_query::classname(const std::string& v) {
  CorrelCheck(v, kClassNameMax, "correl_query::classname");
  classname_ = v;
}
void correl_query::classvalue(const std::string& v) {
  CorrelCheck(v, kClassValueMax, "correl_query::classvalue");
  classvalue_ = v;
}
void correl_query::keyname(const std::string& v) {
  CorrelCheck(v, kKeyNameMax, "correl_query::keyname");
  keyname_ = v;
}

// Checks all five parts itself instead of passing four to the base constructor, so that the
// exception names correl_record.
correl_record::correl_record(const std::string& domain, const std::string& classname,
                             const std::string& classvalue, const std::string& keyname,
                             const std::string& keyvalue) {
  const char* where = "correl_record::correl_record";
  CorrelCheck(domain, kDomainMax, where);
  CorrelCheck(classname, kClassNameMax, where);
  CorrelCheck(classvalue, kClassValueMax, where);
  CorrelCheck(keyname, kKeyNameMax, where);
  CorrelCheck(keyvalue, kKeyValueMax, where);
  domain_ = domain;
  classname_ = classname;
  classvalue_ = classvalue;
  keyname_ = keyname;
  keyvalue_ = keyvalue;
}

// The key value belonged to the previous query, so it is emptied rather than left beside the new
// names.
correl_record& correl_record::operator=(const correl_query& query) {
  static_cast<correl_query&>(*this) = query;
  keyvalue_.clear();
  return *this;
}

void correl_record::domain(const std::string& v) {
  CorrelCheck(v, kDomainMax, "correl_record::domain");
  domain_ = v;
}
void correl_record::classname(const std::string& v) {
  CorrelCheck(v, kClassNameMax, "correl_record::classname");
  classname_ = v;
}
void correl_record::classvalue(const std::string& v) {
  CorrelCheck(v, kClassValueMax, "correl_record::classvalue");
  classvalue_ = v;
}
void correl_record::keyname(const std::string& v) {
  CorrelCheck(v, kKeyNameMax, "correl_record::keyname");
  keyname_ = v;
}
void correl_record::keyvalue(const std::string& v) {
  CorrelCheck(v, kKeyValueMax, "correl_record::keyvalue");
  keyvalue_ = v;
}

// Writes the keywords that the reading operator knows, so the output can be read back. CLASSNAME
// carries the name of the class and CLASS its value.
std::ostream& operator<<(std::ostream& out, const correl_query& query) {
  if (!out.good()) return out;
  CorrelWritePair(out, "DOMAIN=", query.domain());
  CorrelWritePair(out, " CLASSNAME=", query.classname());
  CorrelWritePair(out, " CLASS=", query.classvalue());
  CorrelWritePair(out, " KEYNAME=", query.keyname());
  return out;
}

std::ostream& operator<<(std::ostream& out, const correl_record& record) {
  if (!out.good()) return out;
  out << static_cast<const correl_query&>(record);
  CorrelWritePair(out, " KEY=", record.keyvalue());
  return out;
}

// Only fields named in the text are set; the others keep what the object held before, so read into
// a fresh object when that matters.
std::istream& operator>>(std::istream& in, correl_query& query) {
  return CorrelReadPairs(in, [&](const std::string& k, const std::string& v) { return CorrelAssignQuery(query, k, v); });
}

std::istream& operator>>(std::istream& in, correl_record& record) {
  return CorrelReadPairs(in, [&](const std::string& k, const std::string& v) {
    // KEY exists only in the record; the remaining keys go to the function shared with the query.
    if (k != "KEY") return CorrelAssignQuery(record, k, v);
    try {
      record.keyvalue(v);
    } catch (const std::length_error&) {
      return false;
    }
    return true;
  });
}

// Sends CREAD with the four names and expects a number followed by a record, for example 0
// KEY=abc. Returns 1 only for code 0 and a key value below 64 characters. A non-null keyvalue must
// have 64 bytes and is written only on success; with null the call just tells whether the entry
// can be read.
int APL_TransactionCorrelReadEntry(const char* domain, const char* classname, const char* classvalue,
                                   const char* keyname, char* keyvalue) {
  std::ostringstream request;
  try {
    request << "CREAD "
            << correl_query(CorrelText(domain), CorrelText(classname), CorrelText(classvalue), CorrelText(keyname));
  } catch (const std::length_error& e) {
    tpx::detail::Log().error("APL_TransactionCorrelReadEntry: caught exception: %s", e.what());
    return 0;
  }
  std::string answer;
  if (!CorrelCall(request.str(), answer)) return 0;
  std::istringstream in(answer);
  long code = -1;
  correl_record record;
  in >> code;
  if (in.fail()) return 0;
  in >> record;
  // An answer of a bare "0" fails here, because reading a record from an exhausted stream sets
  // failbit.
  if (in.fail() || code != 0 || record.keyvalue().size() >= 64) return 0;
  if (keyvalue) {
    // The added byte is the terminator; with the limit above this copies at most 64 bytes.
    std::memcpy(keyvalue, record.keyvalue().c_str(), record.keyvalue().size() + 1);
  }
  return 1;
}

// Sends CWRITE with all five parts. Only the leading number of the answer is read, so unlike in
// the read transaction a bare "0" is a success and any text behind it is ignored.
int APL_TransactionCorrelWriteEntry(const char* domain, const char* classname, const char* classvalue,
                                    const char* keyname, const char* keyvalue) {
  std::ostringstream request;
  try {
    request << "CWRITE "
            << correl_record(CorrelText(domain), CorrelText(classname), CorrelText(classvalue), CorrelText(keyname),
                             CorrelText(keyvalue));
  } catch (const std::length_error& e) {
    tpx::detail::Log().error("APL_TransactionCorrelWriteEntry: caught exception: %s", e.what());
    return 0;
  }
  std::string answer;
  if (!CorrelCall(request.str(), answer)) return 0;
  std::istringstream in(answer);
  long code = -1;
  in >> code;
  return !in.fail() && code == 0 ? 1 : 0;
}
